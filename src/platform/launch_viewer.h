#pragma once
// Opening a file in an outside program: the text editor or the desktop's opener. Programs are
// started detached and without a shell; the path is always one argument of its own.
#include <QString>
#include <QStringList>

#include <functional>

namespace lp {

enum class Viewer {
  TextEditor,  // an application registered for text/plain, never LeafPress itself
  PageOpener,  // xdg-open, which hands a page to the browser
};

// The desktop id under which LeafPress itself is registered.
inline constexpr const char* kOwnDesktopId = "org.leafpress.LeafPress.desktop";

// Starts program with args in workingDirectory (empty: ours) and returns whether it started.
using ViewerLauncher = std::function<bool(const QString& program, const QStringList& args,
                                          const QString& workingDirectory)>;

// Replaces the starter (an empty one restores QProcess::startDetached); returns the previous.
ViewerLauncher SetViewerLauncher(ViewerLauncher launcher);

// Told the program that could not be started, or an empty name when no viewer was found.
using ViewerFailure = std::function<void(const QString& program)>;

// Opens path (taken whole and untrimmed) with the viewer. The path is made absolute against
// directory (or the working folder) so that no viewer reads it as an option or a URL. An empty
// path starts the editor with no file, and has the opener show the folder.
// The editor is looked up in a process of its own and started when the desktop has answered,
// so the call returns at once and the window goes on handling events. The desktop's default
// for text/plain is taken unless it is LeafPress or cannot serve; then the next application
// registered for text/plain, then a common editor, and xdg-open last (never when LeafPress is
// the default, as it would open LeafPress). Nothing waits for the viewer; when none starts, one
// line goes to standard error and onFailure is called, possibly after this returned.
void LaunchViewer(Viewer viewer, const QString& path, const QString& directory,
                  const ViewerFailure& onFailure = {});

// Arguments of a desktop entry's Exec line with the file put in place of %f/%F/%u/%U (or
// appended when there is none). Only a field code that forms a whole argument is expanded.
QStringList ExpandDesktopExec(const QString& exec, const QString& file);

}  // namespace lp
