#pragma once
// The text file the window proposes when it starts.
#include <QString>

namespace lp {

// Convert.txt beside the program where there is one (a build folder). Otherwise the installed
// sample, copied once into the user's data folder so that its page can be written beside it by
// the user who converts it; the installed sample itself when no copy can be made; and the name
// beside the program when nothing is installed either.
QString ProposedSource();

// The same, with the folders given: the program's, the installed sample's and the user's copy's.
QString ProposedSource(const QString& programDir, const QString& sampleDir, const QString& userDir);

}  // namespace lp
