#pragma once
// The two file dialogs of the main window (the text file to convert, the page to write) and
// the page name proposed for a chosen text file.
#include <QString>
#include <QStringList>

class QFileDialog;

namespace lp {

// The filters as "text|patterns|text|patterns...", patterns separated by ";".
inline constexpr char16_t kSourceFilter[] =
    u"Текстовые файлы  (*.txt;*.wri)|*.txt;*.wri|Text files (*.txt;*.wri)|*.txt;*.wri|"
    u"Все файлы  (*.*)|*.*|All files (*.*)|*.*";
inline constexpr char16_t kDestFilter[] =
    u"Файлы / Files   -  HTML |*.htm;*.html|Все файлы / All files   -   *.*|*.*";

// One Qt name filter per entry: the entry's text with its patterns in Qt's form
// ("*.txt *.wri"; "*.*" becomes "*", which also matches names without a dot).
QStringList QtNameFilters(const QString& filter);

// The open dialog: any name is accepted, even of a file that does not exist; the first
// filter is selected and fileName is preset.
void SetUpSourceDialog(QFileDialog& dialog, const QString& fileName);
// Takes fileName as the file last confirmed: the open dialog comes back with it, in its folder.
void ConfirmSourceFile(QFileDialog& dialog, const QString& fileName);
// The save dialog: ".htm" is added to a name without extension; an existing file is not
// questioned (the conversion asks before it overwrites).
void SetUpDestDialog(QFileDialog& dialog);

// Shows the dialog modally; on OK stores the chosen path in *fileName and returns true.
// The open dialog comes back with the last confirmed file; the save dialog opens with an
// empty name in the working folder every time.
bool RunSourceDialog(QFileDialog& dialog, QString* fileName);
bool RunDestDialog(QFileDialog& dialog, QString* fileName);

// The page proposed for a text file: its extension replaced by ".htm".
QString DeriveDestination(const QString& source);

}  // namespace lp
