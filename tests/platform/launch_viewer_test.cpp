// The outside viewers get the path as one whole argument, never through a shell.
#include "platform/launch_viewer.h"

#include "platform/desktop_associations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <unistd.h>

namespace {

// One launch as LaunchViewer handed it to the launcher that init installs: the program, the
// argument list and the working folder. Nothing is started.
struct Call {
  // For the opener this is the bare name "xdg-open", and for the editor it is editor_'s full path,
  // so the cases compare it as passed, not as found on PATH.
  QString program;
  QStringList args;
  // Empty when LaunchViewer was given no folder, which hostilePathsArriveWhole checks. Otherwise
  // it is the folder as given.
  QString dir;
};

// A script that writes its arguments, NUL-separated, to record-<its name> beside bin/.
const char kRecorder[] =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/../record-$(basename \"$0\")\"\n"
    "printf '%s\\0' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";

// Makes the parent folders first, so a case can write "config/gnome-mimeapps.list" or
// "sys/applications/mimeinfo.cache" into folders initTestCase never made. The QFile destructor
// closes the file, so the text is on disk when this returns.
void WriteFile(const QString& path, const QByteArray& text) {
  QVERIFY(QDir().mkpath(QFileInfo(path).path()));
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(text);
}

// Files written for one case, relative to the test's folder, and their contents.
using Files = QList<QPair<QString, QByteArray>>;

// Closes the file before changing its mode to owner read, write and execute. The folder must
// already exist, because this helper makes none.
void WriteExecutable(const QString& path, const QByteArray& text) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(text);
  f.close();
  QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

}  // namespace

// Each private slot is one QtTest case, and init and cleanup run around every case. The
// environment set in initTestCase points every lookup at tmp_ for the whole run.
class LaunchViewerTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();
  // Each _data slot adds rows, and QtTest runs the slot of the same name once per row with that
  // row's columns.
  void hostilePathsArriveWhole_data();
  void hostilePathsArriveWhole();
  void relativePathResolvesAgainstDirectory();
  void emptyPath();
  void eventsGoOnWhileEditorIsLookedUp();
  void editorFallsBackToOpener_data();
  void editorFallsBackToOpener();
  void desktopExecLines_data();
  void desktopExecLines();
  void realStartRunsNothingElse_data();
  void realStartRunsNothingElse();
  void failureIsOneLineOnStderr_data();
  void failureIsOneLineOnStderr();
  void ownDefaultGivesWayToNextEditor_data();
  void ownDefaultGivesWayToNextEditor();
  void registeredOrder_data();
  void registeredOrder();

private:
  // Returns the arguments one recorder script last wrote, or an empty list if the script never
  // ran.
  QStringList readRecord(const QString& name);
  void SetAnswer(const QByteArray& answer);

  // Removed with everything in it when the test object is destroyed. It holds bin/, data/, answer,
  // hold and the record files.
  QTemporaryDir tmp_;
  // Put first on PATH, so the scripts here are found before the machine's xdg-open and xdg-mime.
  QString bin_;
  QString editor_;
  // Appended to by the launcher from init and cleared before each case.
  QList<Call> calls_;
};

// The scripts and desktop entries are written before the environment points at them, and the
// answer file exists before the first lookup.
void LaunchViewerTest::initTestCase() {
  QVERIFY(tmp_.isValid());
  bin_ = tmp_.filePath("bin");
  QVERIFY(QDir().mkpath(bin_));
  QVERIFY(QDir().mkpath(tmp_.filePath("data/applications")));
  editor_ = bin_ + "/fake-editor";
  WriteExecutable(editor_, kRecorder);
  // xdg-open is a recorder too. It runs only in the cases that clear the launcher.
  WriteExecutable(bin_ + "/xdg-open", kRecorder);
  // Answers with the file "answer"; holds the answer back while the file "hold" exists.
  const QByteArray dir = QFile::encodeName(tmp_.path());
  // The script polls every 20 ms while "hold" exists. It then prints the answer file only for the
  // exact arguments "query default text/plain", and prints nothing for any other query.
  WriteExecutable(bin_ + "/xdg-mime", "#!/bin/sh\nwhile [ -e '" + dir +
                                          "/hold' ]; do /bin/sleep 0.02; done\n"
                                          "[ \"$*\" = 'query default text/plain' ] && "
                                          "/bin/cat '" +
                                          dir + "/answer'\n");
  // Every case that changes the answer sets this default back afterwards.
  SetAnswer("fakeedit.desktop\n");
  // The desktop's text editor, as a desktop entry with a quoted program and an option.
  QFile entry(tmp_.filePath("data/applications/fakeedit.desktop"));
  QVERIFY(entry.open(QIODevice::WriteOnly));
  // Only the [Desktop Entry] group's Exec may count. The action's "Exec=wrong" must be ignored,
  // because the cases expect editor_ with --new-window.
  entry.write("[Desktop Entry]\nType=Application\nName=Fake editor\nExec=\"" +
              QFile::encodeName(editor_) + "\" --new-window %U\n[Desktop Action x]\nExec=wrong\n");
  entry.close();
  // /usr/bin and /bin stay on PATH so that dirname, basename, printf and mv in the scripts still
  // resolve.
  qputenv("PATH", QFile::encodeName(bin_) + ":/usr/bin:/bin");
  // Every XDG folder lies inside tmp_, so none of the machine's lists, caches or entries are read.
  // The sys, config and etc folders come into being only when a case writes into them.
  qputenv("XDG_DATA_HOME", QFile::encodeName(tmp_.filePath("data")));
  qputenv("XDG_DATA_DIRS", QFile::encodeName(tmp_.filePath("sys")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp_.filePath("config")));
  qputenv("XDG_CONFIG_DIRS", QFile::encodeName(tmp_.filePath("etc")));
  // Unset so that no desktop-specific list is read, except in the registeredOrder row that sets
  // it.
  qunsetenv("XDG_CURRENT_DESKTOP");
  // More entries the desktop may list: another editor, LeafPress's own entry (here starting a
  // program that would serve, so only its id marks it) and LeafPress saved under another id.
  WriteFile(tmp_.filePath(QString("data/applications/") + lp::kOwnDesktopId),
            "[Desktop Entry]\nType=Application\nExec=" + QFile::encodeName(editor_) +
                " --leafpress %f\n");
  // The entry that ownDefaultGivesWayToNextEditor expects to be started once LeafPress is passed
  // over. It is recognised by its --other option.
  WriteFile(
      tmp_.filePath("data/applications/other.desktop"),
      "[Desktop Entry]\nType=Application\nExec=" + QFile::encodeName(editor_) + " --other %f\n");
  // Its Exec runs this test's own executable. The row that names it expects it to be passed over
  // even though its id is not kOwnDesktopId.
  WriteFile(tmp_.filePath("data/applications/userapp-leafpress.desktop"),
            "[Desktop Entry]\nType=Application\nExec=" +
                QFile::encodeName(QCoreApplication::applicationFilePath()) + " %f\n");
}

// Truncates the file and writes it anew. An empty answer makes xdg-mime print nothing, as the "no
// default" row needs.
void LaunchViewerTest::SetAnswer(const QByteArray& answer) {
  QFile f(tmp_.filePath("answer"));
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(answer);
}

// Records each launch and reports success, so the cases check the arguments without starting
// anything.
void LaunchViewerTest::init() {
  calls_.clear();
  lp::SetViewerLauncher([this](const QString& p, const QStringList& a, const QString& d) {
    calls_.append({p, a, d});
    return true;
  });
}

// realStartRunsNothingElse clears the launcher in the same way to get real starts.
void LaunchViewerTest::cleanup() {
  lp::SetViewerLauncher({});
}

// Each row holds shell metacharacters, option-like dashes, field codes, a newline or edge blanks.
// Each must reach the viewer as one argument, changed only by being made absolute.
void LaunchViewerTest::hostilePathsArriveWhole_data() {
  QTest::addColumn<QString>("path");
  QTest::newRow("spaces") << "my notes/a b.txt";
  QTest::newRow("quotes") << "a\"b'c`d.txt";
  QTest::newRow("semicolon") << "x; touch pwned";
  QTest::newRow("substitution") << "$(touch pwned).txt";
  QTest::newRow("newline") << "line\nbreak.txt";
  QTest::newRow("leading dash") << "-rf";
  QTest::newRow("long option") << "--help";
  QTest::newRow("url-like") << "http://example.com/x.htm";
  // Must not be expanded as field codes, because here it is the file's name.
  QTest::newRow("field code") << "%f %U.txt";
  QTest::newRow("absolute") << "/srv/-x y/page.htm";
  QTest::newRow("trailing blanks") << " padded.txt  ";
  // 296 letters plus ".txt" make 300 characters.
  QTest::newRow("300 characters") << QString(296, u'n') + ".txt";
}

void LaunchViewerTest::hostilePathsArriveWhole() {
  QFETCH(QString, path);
  // A relative path is joined to the current folder with one slash. For example, "-rf" becomes
  // "<cwd>/-rf", which no program reads as an option.
  const QString whole = path.startsWith('/') ? path : QDir::currentPath() + '/' + path;

  lp::LaunchViewer(lp::Viewer::TextEditor, path, QString());
  // The editor waits for xdg-mime's answer, so QTRY_COMPARE spins the event loop until the call
  // arrives or its timeout passes.
  QTRY_COMPARE(calls_.size(), 1);  // once the desktop has named its editor
  // The opener needs no lookup and is recorded before LaunchViewer returns.
  lp::LaunchViewer(lp::Viewer::PageOpener, path, QString());
  QCOMPARE(calls_.size(), 2);
  QCOMPARE(calls_[0].program, editor_);
  QCOMPARE(calls_[0].args, QStringList({"--new-window", whole}));
  QCOMPARE(calls_[1].program, QString("xdg-open"));
  QCOMPARE(calls_[1].args, QStringList{whole});
  QCOMPARE(calls_[1].dir, QString());
}

void LaunchViewerTest::relativePathResolvesAgainstDirectory() {
  // The folder need not exist, because the launcher only records.
  lp::LaunchViewer(lp::Viewer::PageOpener, "-a b.htm", "/srv/docs");
  QCOMPARE(calls_.size(), 1);
  QCOMPARE(calls_[0].args, QStringList{"/srv/docs/-a b.htm"});
  QCOMPARE(calls_[0].dir, QString("/srv/docs"));
}

void LaunchViewerTest::emptyPath() {
  // The editor starts with no file; the opener shows the folder, as the shell's would.
  lp::LaunchViewer(lp::Viewer::TextEditor, QString(), QString());
  QTRY_COMPARE(calls_.size(), 1);
  lp::LaunchViewer(lp::Viewer::PageOpener, QString(), QString());
  QCOMPARE(calls_.size(), 2);
  // %U with no file gives nothing, not an empty argument.
  QCOMPARE(calls_[0].args, QStringList{"--new-window"});
  QCOMPARE(calls_[1].args, QStringList{QDir::currentPath()});
}

// While "hold" exists, xdg-mime loops. Five ticks of a 5 ms timer, at least about 25 ms, with no
// call show that LaunchViewer returned and the loop keeps running. Removing the file lets the
// script answer within one 20 ms poll.
void LaunchViewerTest::eventsGoOnWhileEditorIsLookedUp() {
  QFile hold(tmp_.filePath("hold"));
  QVERIFY(hold.open(QIODevice::WriteOnly));
  hold.close();
  int ticks = 0;
  QTimer timer;
  connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  timer.start(5);
  lp::LaunchViewer(lp::Viewer::TextEditor, "a.txt", QString());
  // The desktop has not answered yet, and the event loop runs on meanwhile.
  QCOMPARE(calls_.size(), 0);
  QTRY_VERIFY(ticks >= 5);
  QCOMPARE(calls_.size(), 0);
  QVERIFY(hold.remove());
  QTRY_COMPARE(calls_.size(), 1);
  QCOMPARE(calls_[0].program, editor_);
  QCOMPARE(calls_[0].args, QStringList({"--new-window", QDir::currentPath() + "/a.txt"}));
}

// Three ways the default cannot be used: its entry's program /no/such/editor is missing, xdg-mime
// prints nothing, or it names an entry with no file.
void LaunchViewerTest::editorFallsBackToOpener_data() {
  QTest::addColumn<QByteArray>("answer");
  QTest::newRow("default program missing") << QByteArray("broken.desktop\n");
  QTest::newRow("no default") << QByteArray();
  QTest::newRow("entry not found") << QByteArray("nowhere.desktop\n");
}

void LaunchViewerTest::editorFallsBackToOpener() {
  QFETCH(QByteArray, answer);
  // Written for every row. It stays in data/applications for the rest of the run.
  QFile entry(tmp_.filePath("data/applications/broken.desktop"));
  QVERIFY(entry.open(QIODevice::WriteOnly));
  entry.write("[Desktop Entry]\nType=Application\nExec=/no/such/editor %U\n");
  entry.close();
  SetAnswer(answer);
  // Only our own programs on the path, so no editor of the machine's is found instead.
  const QByteArray path = qgetenv("PATH");
  // PATH is narrowed only around the lookup, then restored together with the answer so later cases
  // see the usual default.
  qputenv("PATH", QFile::encodeName(bin_));
  lp::LaunchViewer(lp::Viewer::TextEditor, "a.txt", QString());
  QTRY_COMPARE(calls_.size(), 1);
  qputenv("PATH", path);
  SetAnswer("fakeedit.desktop\n");
  // The fallback opener gets only the absolute path, with no --new-window.
  QCOMPARE(calls_[0].program, QString("xdg-open"));
  QCOMPARE(calls_[0].args, QStringList{QDir::currentPath() + "/a.txt"});
}

void LaunchViewerTest::desktopExecLines_data() {
  QTest::addColumn<QString>("exec");
  QTest::addColumn<QString>("file");
  QTest::addColumn<QStringList>("expected");
  // The space, semicolon and $( ) show that the file stays one element.
  const QString f = "/t/a b;$(x).txt";
  QTest::newRow("plain") << "gedit %U" << f << QStringList{"gedit", f};
  QTest::newRow("no field code") << "mousepad" << f << QStringList{"mousepad", f};
  QTest::newRow("quoted program") << R"("/opt/My Editor/bin/ed" -n %f)" << f
                                  << QStringList{"/opt/My Editor/bin/ed", "-n", f};
  QTest::newRow("escapes in quotes")
      << R"(ed "a\"b\\c\$d" %u)" << f << QStringList{"ed", "a\"b\\c$d", f};
  // %i, %c and %k give nothing, and %F gives the file once.
  QTest::newRow("other codes dropped")
      << "kate -b %i %c %k %F" << f << QStringList{"kate", "-b", f};
  // "%%" becomes "%" and %f becomes f, giving {"ed", "--tab=100%", f}.
  QTest::newRow("percent") << "ed --tab=100%% %f" << f << QStringList{"ed", "--tab=100%", f};
  // Inside another argument a field code is never expanded, so sh cannot read the path.
  QTest::newRow("code inside argument")
      << R"(sh -c "ed %f")" << f << QStringList{"sh", "-c", "ed ", f};
  QTest::newRow("no file") << "gedit %U" << QString() << QStringList{"gedit"};
  // An empty Exec gives no argument list at all, not just the file.
  QTest::newRow("empty exec") << "" << f << QStringList{};
}

void LaunchViewerTest::desktopExecLines() {
  QFETCH(QString, exec);
  QFETCH(QString, file);
  QFETCH(QStringList, expected);
  QCOMPARE(lp::ExpandDesktopExec(exec, file), expected);
}

// The recorder writes to a .tmp file and renames it, so a record that exists is complete.
QStringList LaunchViewerTest::readRecord(const QString& name) {
  QFile f(tmp_.filePath("record-" + name));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList args;
  for (const QByteArray& a : f.readAll().split('\0')) args << QFile::decodeName(a);
  // Splitting "a\0b\0" gives {"a", "b", ""}. With no arguments, the empty file gives {""}, which
  // becomes {}.
  args.removeLast();  // after the last NUL
  return args;
}

void LaunchViewerTest::realStartRunsNothingElse_data() {
  QTest::addColumn<lp::Viewer>("viewer");
  QTest::addColumn<QString>("recorder");
  QTest::addColumn<QString>("name");
  // Each "../pwned" path is relative to the work folder, so a shell run there would create it in
  // tmp_, where the case looks.
  const QString bait = "x $(touch ../pwned1) `touch ../pwned2`; touch ../pwned3 \"q\"\n-z";
  QTest::newRow("editor") << lp::Viewer::TextEditor << "fake-editor" << bait;
  // The leading dash also tests a name that looks like an option.
  QTest::newRow("opener") << lp::Viewer::PageOpener << "xdg-open"
                          << "-" + bait;
}

void LaunchViewerTest::realStartRunsNothingElse() {
  QFETCH(lp::Viewer, viewer);
  QFETCH(QString, recorder);
  QFETCH(QString, name);
  // With the launcher cleared, the recorder scripts really run from PATH. The old record is
  // removed so a stale one cannot pass.
  lp::SetViewerLauncher({});
  const QString work = tmp_.filePath("work");
  QVERIFY(QDir().mkpath(work));
  QFile::remove(tmp_.filePath("record-" + recorder));

  lp::LaunchViewer(viewer, name, work);
  // A real process start gets 10 seconds.
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(tmp_.filePath("record-" + recorder)), 10000);
  QStringList expected{work + '/' + name};
  if (recorder == "fake-editor") expected.prepend("--new-window");
  QCOMPARE(readRecord(recorder), expected);
  for (const char* p : {"pwned1", "pwned2", "pwned3"}) QVERIFY(!QFile::exists(tmp_.filePath(p)));
}

void LaunchViewerTest::failureIsOneLineOnStderr_data() {
  QTest::addColumn<lp::Viewer>("viewer");
  // "none" names no folder under tmp_, so nothing at all can be found. "bin" holds only the
  // scripts.
  QTest::addColumn<QString>("bin");     // the only folder on the path
  QTest::addColumn<QString>("failed");  // what the window is told; empty: no viewer found
  QTest::newRow("opener cannot start") << lp::Viewer::PageOpener << "none"
                                       << "xdg-open";
  // xdg-open is there, but would hand the text to LeafPress.
  QTest::newRow("no editor but LeafPress") << lp::Viewer::TextEditor << "bin"
                                           << "";
}

void LaunchViewerTest::failureIsOneLineOnStderr() {
  QFETCH(lp::Viewer, viewer);
  QFETCH(QString, bin);
  QFETCH(QString, failed);
  lp::SetViewerLauncher({});
  // No editor of the machine's can be found; the desktop, asked, names LeafPress.
  SetAnswer(lp::kOwnDesktopId);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(tmp_.filePath(bin)));
  QTemporaryFile capture;
  QVERIFY(capture.open());
  // stderr is flushed before each swap so buffered text lands on the right side. It is then
  // pointed into capture and restored from the saved descriptor.
  fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  QVERIFY(saved >= 0);
  QCOMPARE(dup2(capture.handle(), STDERR_FILENO), STDERR_FILENO);
  QStringList told;
  lp::LaunchViewer(viewer, "a.txt", QString(), [&told](const QString& p) { told << p; });
  QTRY_COMPARE(told.size(), 1);
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  qputenv("PATH", path);
  SetAnswer("fakeedit.desktop\n");
  QCOMPARE(told.value(0), failed);
  capture.seek(0);
  const QByteArray text = capture.readAll();
  // The failure must be exactly one line, naming xdg-open or, when no viewer is found, the file's
  // absolute path.
  QCOMPARE(text.count('\n'), 1);
  QVERIFY(text.endsWith('\n'));
  QVERIFY(text.contains(failed.isEmpty() ? "/a.txt" : "xdg-open"));
}

// Four places where LeafPress's own id can come first. Each row expects other.desktop, found next,
// to be started.
void LaunchViewerTest::ownDefaultGivesWayToNextEditor_data() {
  QTest::addColumn<QByteArray>("answer");  // the desktop's default, as xdg-mime names it
  QTest::addColumn<Files>("files");
  const QByteArray own = lp::kOwnDesktopId;
  QTest::newRow("next default") << own + "\n"
                                << Files{{"config/mimeapps.list",
                                          "[Default Applications]\ntext/plain=" + own +
                                              ";other.desktop;\n"}};
  // This answer has no trailing newline, unlike the first row, so both forms must be read alike.
  QTest::newRow("added association")
      << own
      << Files{{"data/applications/mimeapps.list",
                "[Added Associations]\ntext/plain=" + own + ";other.desktop\n"}};
  QTest::newRow("installed entries")
      << own
      << Files{{"sys/applications/mimeinfo.cache",
                "[MIME Cache]\ntext/plain=" + own + ";other.desktop;\n"}};
  // The default names the entry that runs this test's executable, and the added list begins with
  // the own id. Both are passed over, leaving other.desktop.
  QTest::newRow("LeafPress under another id")
      << QByteArray("userapp-leafpress.desktop")
      << Files{{"config/mimeapps.list",
                "[Default Applications]\ntext/plain=userapp-leafpress.desktop;\n"
                "[Added Associations]\ntext/plain=" +
                    own + ";userapp-leafpress.desktop;other.desktop;\n"}};
}

void LaunchViewerTest::ownDefaultGivesWayToNextEditor() {
  QFETCH(QByteArray, answer);
  QFETCH(Files, files);
  for (const auto& [name, text] : files) WriteFile(tmp_.filePath(name), text);
  SetAnswer(answer);
  lp::LaunchViewer(lp::Viewer::TextEditor, "a.txt", QString());
  QTRY_COMPARE(calls_.size(), 1);
  SetAnswer("fakeedit.desktop\n");
  // The files are removed so that later rows and cases do not read them.
  for (const auto& file : files) QFile::remove(tmp_.filePath(file.first));
  QCOMPARE(calls_[0].program, editor_);
  QCOMPARE(calls_[0].args, QStringList({"--other", QDir::currentPath() + "/a.txt"}));
}

void LaunchViewerTest::registeredOrder_data() {
  QTest::addColumn<QString>("desktop");  // XDG_CURRENT_DESKTOP
  QTest::addColumn<Files>("files");
  QTest::addColumn<QStringList>("expected");
  QTest::newRow("nothing registered") << "" << Files{} << QStringList{};
  // b comes first although its file is read after config's, because defaults come before added
  // associations.
  QTest::newRow("defaults before added associations, in any file")
      << ""
      << Files{{"config/mimeapps.list", "[Added Associations]\ntext/plain=a.desktop\n"},
               {"data/applications/mimeapps.list",
                "[Default Applications]\ntext/plain=b.desktop\n"}}
      << QStringList{"b.desktop", "a.desktop"};
  // The expected order is c from XDG_CONFIG_HOME, e from XDG_CONFIG_DIRS, d from XDG_DATA_HOME, s
  // from XDG_DATA_DIRS, and the cache's z last.
  QTest::newRow("the user's lists before the system's, caches last")
      << ""
      << Files{{"sys/applications/mimeinfo.cache", "[MIME Cache]\ntext/plain=z.desktop;\n"},
               {"sys/applications/mimeapps.list", "[Added Associations]\ntext/plain=s.desktop\n"},
               {"etc/mimeapps.list", "[Added Associations]\ntext/plain=e.desktop\n"},
               {"data/applications/mimeapps.list", "[Added Associations]\ntext/plain=d.desktop\n"},
               {"config/mimeapps.list", "[Added Associations]\ntext/plain=c.desktop\n"}}
      << QStringList{"c.desktop", "e.desktop", "d.desktop", "s.desktop", "z.desktop"};
  // "X-Extra" has no list, and "GNOME" gives gnome-mimeapps.list, which is read before
  // mimeapps.list in the same folder.
  QTest::newRow("the desktop's own list first")
      << "X-Extra:GNOME"
      << Files{{"config/mimeapps.list", "[Default Applications]\ntext/plain=m.desktop\n"},
               {"config/gnome-mimeapps.list", "[Default Applications]\ntext/plain=g.desktop\n"}}
      << QStringList{"g.desktop", "m.desktop"};
  // config removes x, which hides it in etc and the cache. etc's removal of y does not reach the
  // higher config list, so the result is y, w, v.
  QTest::newRow("a removal hides lower lists only")
      << ""
      << Files{{"config/mimeapps.list",
                "[Added Associations]\ntext/plain=y.desktop\n"
                "[Removed Associations]\ntext/plain=x.desktop;\n"},
               {"etc/mimeapps.list",
                "[Added Associations]\ntext/plain=x.desktop;w.desktop\n"
                "[Removed Associations]\ntext/plain=y.desktop\n"},
               {"sys/applications/mimeinfo.cache",
                "[MIME Cache]\ntext/plain=x.desktop;v.desktop\n"}}
      << QStringList{"y.desktop", "w.desktop", "v.desktop"};
  // text/html and text/plain-x, the comment line and the [Other] group are ignored. Blanks around
  // "=" are accepted, empty ids are skipped, and a repeated id is kept once: b as the default,
  // then a.
  QTest::newRow("other types and groups ignored, each id once")
      << ""
      << Files{{"sys/applications/mimeinfo.cache",
                "[MIME Cache]\ntext/html=h.desktop;\ntext/plain-x=q.desktop\n"
                "text/plain = a.desktop;b.desktop;;a.desktop;\n"},
               {"config/mimeapps.list",
                "# text/plain=c.desktop\n[Other]\ntext/plain=o.desktop\n"
                "[Default Applications]\ntext/plain=b.desktop\n"}}
      << QStringList{"b.desktop", "a.desktop"};
}

void LaunchViewerTest::registeredOrder() {
  QFETCH(QString, desktop);
  QFETCH(Files, files);
  QFETCH(QStringList, expected);
  for (const auto& [name, text] : files) WriteFile(tmp_.filePath(name), text);
  // The variable is set only around the call, and the files are removed before the comparison so a
  // failure leaves nothing behind.
  qputenv("XDG_CURRENT_DESKTOP", desktop.toUtf8());
  const QStringList ids = lp::MimeApplications("text/plain");
  qunsetenv("XDG_CURRENT_DESKTOP");
  for (const auto& file : files) QFile::remove(tmp_.filePath(file.first));
  QCOMPARE(ids, expected);
}

// Makes a QCoreApplication, so QTRY and QTimer have an event loop. The .moc include supplies
// Q_OBJECT's code for this class.
QTEST_GUILESS_MAIN(LaunchViewerTest)
#include "launch_viewer_test.moc"
