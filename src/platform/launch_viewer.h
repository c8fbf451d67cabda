#pragma once
// Opening a file in an outside program: the text editor ("NOTEPAD.EXE") or the desktop's
// opener ("Explorer.EXE"). Programs are started detached and without a shell; the path is
// always one argument of its own.
#include <QString>
#include <QStringList>

#include <functional>

namespace lp {

// Starts program with args in workingDirectory (empty: ours) and returns whether it started.
using ViewerLauncher = std::function<bool(const QString& program, const QStringList& args,
                                          const QString& workingDirectory)>;

// Replaces the starter (an empty one restores QProcess::startDetached); returns the previous.
ViewerLauncher SetViewerLauncher(ViewerLauncher launcher);

// Opens the file named by parameters (one path, taken whole and untrimmed) with the viewer
// named by file: "NOTEPAD.EXE" is the default text/plain application, "Explorer.EXE" is
// xdg-open, any other name is started as a program. The path is made absolute against
// directory (or the working folder) so that no viewer reads it as an option or a URL.
// An empty path starts the editor with no file, and has the opener show the folder.
// showCommand is accepted for the callers' sake; the desktop places the window.
// The editor is looked up in a process of its own and started when the desktop has answered,
// so the call returns at once and the window goes on handling events; a default entry whose
// program is missing gives way to a common editor, and xdg-open is the last resort.
// Nothing waits for the viewer; when none starts, one line goes to standard error.
void LaunchViewer(const QString& file, const QString& parameters, const QString& directory,
                  int showCommand);

// Arguments of a desktop entry's Exec line with the file put in place of %f/%F/%u/%U (or
// appended when there is none). Only a field code that forms a whole argument is expanded.
QStringList ExpandDesktopExec(const QString& exec, const QString& file);

}  // namespace lp
