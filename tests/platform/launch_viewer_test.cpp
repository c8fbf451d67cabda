// The outside viewers get the path as one whole argument, never through a shell.
#include "platform/launch_viewer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

namespace {

struct Call {
  QString program;
  QStringList args;
  QString dir;
};

// A script that writes its arguments, NUL-separated, to record-<its name> beside bin/.
const char kRecorder[] =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/../record-$(basename \"$0\")\"\n"
    "printf '%s\\0' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";

void WriteExecutable(const QString& path, const QByteArray& text) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(text);
  f.close();
  QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

}  // namespace

class LaunchViewerTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();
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
  void failureIsOneLineOnStderr();

private:
  QStringList readRecord(const QString& name);
  void SetAnswer(const QByteArray& answer);

  QTemporaryDir tmp_;
  QString bin_;
  QString editor_;
  QList<Call> calls_;
};

void LaunchViewerTest::initTestCase() {
  QVERIFY(tmp_.isValid());
  bin_ = tmp_.filePath("bin");
  QVERIFY(QDir().mkpath(bin_));
  QVERIFY(QDir().mkpath(tmp_.filePath("data/applications")));
  editor_ = bin_ + "/fake-editor";
  WriteExecutable(editor_, kRecorder);
  WriteExecutable(bin_ + "/xdg-open", kRecorder);
  // Answers with the file "answer"; holds the answer back while the file "hold" exists.
  const QByteArray dir = QFile::encodeName(tmp_.path());
  WriteExecutable(bin_ + "/xdg-mime", "#!/bin/sh\nwhile [ -e '" + dir +
                                          "/hold' ]; do /bin/sleep 0.02; done\n"
                                          "[ \"$*\" = 'query default text/plain' ] && "
                                          "/bin/cat '" +
                                          dir + "/answer'\n");
  SetAnswer("fakeedit.desktop\n");
  // The desktop's text editor, as a desktop entry with a quoted program and an option.
  QFile entry(tmp_.filePath("data/applications/fakeedit.desktop"));
  QVERIFY(entry.open(QIODevice::WriteOnly));
  entry.write("[Desktop Entry]\nType=Application\nName=Fake editor\nExec=\"" +
              QFile::encodeName(editor_) + "\" --new-window %U\n[Desktop Action x]\nExec=wrong\n");
  entry.close();
  qputenv("PATH", QFile::encodeName(bin_) + ":/usr/bin:/bin");
  qputenv("XDG_DATA_HOME", QFile::encodeName(tmp_.filePath("data")));
  qputenv("XDG_DATA_DIRS", QFile::encodeName(tmp_.filePath("none")));
}

void LaunchViewerTest::SetAnswer(const QByteArray& answer) {
  QFile f(tmp_.filePath("answer"));
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(answer);
}

void LaunchViewerTest::init() {
  calls_.clear();
  lp::SetViewerLauncher([this](const QString& p, const QStringList& a, const QString& d) {
    calls_.append({p, a, d});
    return true;
  });
}

void LaunchViewerTest::cleanup() {
  lp::SetViewerLauncher({});
}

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
  QTest::newRow("field code") << "%f %U.txt";
  QTest::newRow("absolute") << "/srv/-x y/page.htm";
  QTest::newRow("trailing blanks") << " padded.txt  ";
  QTest::newRow("300 characters") << QString(296, u'n') + ".txt";
}

void LaunchViewerTest::hostilePathsArriveWhole() {
  QFETCH(QString, path);
  const QString whole = path.startsWith('/') ? path : QDir::currentPath() + '/' + path;

  lp::LaunchViewer("NOTEPAD.EXE", path, QString(), 5);
  QTRY_COMPARE(calls_.size(), 1);  // once the desktop has named its editor
  lp::LaunchViewer("Explorer.EXE", path, QString(), 5);
  QCOMPARE(calls_.size(), 2);
  QCOMPARE(calls_[0].program, editor_);
  QCOMPARE(calls_[0].args, QStringList({"--new-window", whole}));
  QCOMPARE(calls_[1].program, QString("xdg-open"));
  QCOMPARE(calls_[1].args, QStringList{whole});
  QCOMPARE(calls_[1].dir, QString());
}

void LaunchViewerTest::relativePathResolvesAgainstDirectory() {
  lp::LaunchViewer("explorer.exe", "-a b.htm", "/srv/docs", 5);
  QCOMPARE(calls_.size(), 1);
  QCOMPARE(calls_[0].args, QStringList{"/srv/docs/-a b.htm"});
  QCOMPARE(calls_[0].dir, QString("/srv/docs"));
}

void LaunchViewerTest::emptyPath() {
  // The editor starts with no file; the opener shows the folder, as the shell's would.
  lp::LaunchViewer("NOTEPAD.EXE", QString(), QString(), 5);
  QTRY_COMPARE(calls_.size(), 1);
  lp::LaunchViewer("Explorer.EXE", QString(), QString(), 5);
  QCOMPARE(calls_.size(), 2);
  QCOMPARE(calls_[0].args, QStringList{"--new-window"});
  QCOMPARE(calls_[1].args, QStringList{QDir::currentPath()});
}

void LaunchViewerTest::eventsGoOnWhileEditorIsLookedUp() {
  QFile hold(tmp_.filePath("hold"));
  QVERIFY(hold.open(QIODevice::WriteOnly));
  hold.close();
  int ticks = 0;
  QTimer timer;
  connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  timer.start(5);
  lp::LaunchViewer("NOTEPAD.EXE", "a.txt", QString(), 5);
  // The desktop has not answered yet, and the event loop runs on meanwhile.
  QCOMPARE(calls_.size(), 0);
  QTRY_VERIFY(ticks >= 5);
  QCOMPARE(calls_.size(), 0);
  QVERIFY(hold.remove());
  QTRY_COMPARE(calls_.size(), 1);
  QCOMPARE(calls_[0].program, editor_);
  QCOMPARE(calls_[0].args, QStringList({"--new-window", QDir::currentPath() + "/a.txt"}));
}

void LaunchViewerTest::editorFallsBackToOpener_data() {
  QTest::addColumn<QByteArray>("answer");
  QTest::newRow("default program missing") << QByteArray("broken.desktop\n");
  QTest::newRow("no default") << QByteArray();
  QTest::newRow("entry not found") << QByteArray("nowhere.desktop\n");
}

void LaunchViewerTest::editorFallsBackToOpener() {
  QFETCH(QByteArray, answer);
  QFile entry(tmp_.filePath("data/applications/broken.desktop"));
  QVERIFY(entry.open(QIODevice::WriteOnly));
  entry.write("[Desktop Entry]\nType=Application\nExec=/no/such/editor %U\n");
  entry.close();
  SetAnswer(answer);
  // Only our own programs on the path, so no editor of the machine's is found instead.
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(bin_));
  lp::LaunchViewer("NOTEPAD.EXE", "a.txt", QString(), 5);
  QTRY_COMPARE(calls_.size(), 1);
  qputenv("PATH", path);
  SetAnswer("fakeedit.desktop\n");
  QCOMPARE(calls_[0].program, QString("xdg-open"));
  QCOMPARE(calls_[0].args, QStringList{QDir::currentPath() + "/a.txt"});
}

void LaunchViewerTest::desktopExecLines_data() {
  QTest::addColumn<QString>("exec");
  QTest::addColumn<QString>("file");
  QTest::addColumn<QStringList>("expected");
  const QString f = "/t/a b;$(x).txt";
  QTest::newRow("plain") << "gedit %U" << f << QStringList{"gedit", f};
  QTest::newRow("no field code") << "mousepad" << f << QStringList{"mousepad", f};
  QTest::newRow("quoted program") << R"("/opt/My Editor/bin/ed" -n %f)" << f
                                  << QStringList{"/opt/My Editor/bin/ed", "-n", f};
  QTest::newRow("escapes in quotes")
      << R"(ed "a\"b\\c\$d" %u)" << f << QStringList{"ed", "a\"b\\c$d", f};
  QTest::newRow("other codes dropped")
      << "kate -b %i %c %k %F" << f << QStringList{"kate", "-b", f};
  QTest::newRow("percent") << "ed --tab=100%% %f" << f << QStringList{"ed", "--tab=100%", f};
  // Inside another argument a field code is never expanded, so sh cannot read the path.
  QTest::newRow("code inside argument")
      << R"(sh -c "ed %f")" << f << QStringList{"sh", "-c", "ed ", f};
  QTest::newRow("no file") << "gedit %U" << QString() << QStringList{"gedit"};
  QTest::newRow("empty exec") << "" << f << QStringList{};
}

void LaunchViewerTest::desktopExecLines() {
  QFETCH(QString, exec);
  QFETCH(QString, file);
  QFETCH(QStringList, expected);
  QCOMPARE(lp::ExpandDesktopExec(exec, file), expected);
}

QStringList LaunchViewerTest::readRecord(const QString& name) {
  QFile f(tmp_.filePath("record-" + name));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList args;
  for (const QByteArray& a : f.readAll().split('\0')) args << QFile::decodeName(a);
  args.removeLast();  // after the last NUL
  return args;
}

void LaunchViewerTest::realStartRunsNothingElse_data() {
  QTest::addColumn<QString>("viewer");
  QTest::addColumn<QString>("recorder");
  QTest::addColumn<QString>("name");
  const QString bait = "x $(touch ../pwned1) `touch ../pwned2`; touch ../pwned3 \"q\"\n-z";
  QTest::newRow("editor") << "NOTEPAD.EXE"
                          << "fake-editor" << bait;
  QTest::newRow("opener") << "Explorer.EXE"
                          << "xdg-open"
                          << "-" + bait;
}

void LaunchViewerTest::realStartRunsNothingElse() {
  QFETCH(QString, viewer);
  QFETCH(QString, recorder);
  QFETCH(QString, name);
  lp::SetViewerLauncher({});
  const QString work = tmp_.filePath("work");
  QVERIFY(QDir().mkpath(work));
  QFile::remove(tmp_.filePath("record-" + recorder));

  lp::LaunchViewer(viewer, name, work, 5);
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(tmp_.filePath("record-" + recorder)), 10000);
  QStringList expected{work + '/' + name};
  if (recorder == "fake-editor") expected.prepend("--new-window");
  QCOMPARE(readRecord(recorder), expected);
  for (const char* p : {"pwned1", "pwned2", "pwned3"}) QVERIFY(!QFile::exists(tmp_.filePath(p)));
}

void LaunchViewerTest::failureIsOneLineOnStderr() {
  lp::SetViewerLauncher({});
  QTemporaryFile capture;
  QVERIFY(capture.open());
  fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  QVERIFY(saved >= 0);
  QCOMPARE(dup2(capture.handle(), STDERR_FILENO), STDERR_FILENO);
  lp::LaunchViewer("no-such-viewer-at-all", "a.txt", QString(), 5);
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  capture.seek(0);
  const QByteArray text = capture.readAll();
  QCOMPARE(text.count('\n'), 1);
  QVERIFY(text.endsWith('\n'));
  QVERIFY(text.contains("no-such-viewer-at-all"));
}

QTEST_GUILESS_MAIN(LaunchViewerTest)
#include "launch_viewer_test.moc"
