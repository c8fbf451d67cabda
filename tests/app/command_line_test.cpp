// The window program's command line: a FILE is taken as the open dialog takes a confirmed file;
// --help, --version and bad usage are answered before any display is needed.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "app/main_window.h"
#include "controls/xp_label.h"
#include "convert/errors.h"
#include "preview/preview_pane.h"
#include "resources/resources.h"
#include "version.h"

using lp::MainWindow;

// Two tests call MainWindow::openFile in process, while answeredWithoutDisplay and the Wayland
// test start the built program LP_WINDOW_PROGRAM as a child process, with an environment each row
// controls.
class CommandLineTests : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void fileTakenAsChosen_data();
  void fileTakenAsChosen();
  void fileThatCannotBeRead();
  void answeredWithoutDisplay_data();
  void answeredWithoutDisplay();
  void waylandWithoutCompositorFallsBackToX11_data();
  void waylandWithoutCompositorFallsBackToX11();
};

void CommandLineTests::initTestCase() {
  // Zeroed once, before any MainWindow is built, because QTest runs initTestCase ahead of every
  // other slot.
  MainWindow::captionFlightMs = 0;
}

void CommandLineTests::fileTakenAsChosen_data() {
  QTest::addColumn<QString>("given");  // relative to the working folder, the temporary one
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("dest");
  QTest::newRow("name") << "notes.txt"
                        << "notes.txt"
                        << "notes.htm";
  // The dots are resolved before the name is stored: "./sub/../sub/memo.wri" becomes the absolute
  // path of sub/memo.wri in the temporary folder.
  QTest::newRow("in a subfolder, with dots") << "./sub/../sub/memo.wri"
                                             << "sub/memo.wri"
                                             << "sub/memo.htm";
  // A name without an extension gets ".htm" appended rather than replacing anything, so sub/README
  // becomes sub/README.htm.
  QTest::newRow("no extension") << "sub/README"
                                << "sub/README"
                                << "sub/README.htm";
}

void CommandLineTests::fileTakenAsChosen() {
  QFETCH(QString, given);
  QFETCH(QString, source);
  QFETCH(QString, dest);
  QTemporaryDir dir;
  QVERIFY(QDir(dir.path()).mkdir("sub"));
  // Each file holds "text of " plus its own name, so the preview check below shows which file was
  // actually read.
  for (const char* name : {"notes.txt", "sub/memo.wri", "sub/README"}) {
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("text of ") + name);
  }
  const QString before = QDir::currentPath();
  // The given names are relative, so they must resolve against the temporary folder while openFile
  // runs.
  QVERIFY(QDir::setCurrent(dir.path()));
  MainWindow form;
  form.show();
  // A destination set beforehand is replaced by the one derived from the source, as the check on
  // destEdit shows.
  form.destEdit->setText(dir.filePath("mine.htm"));
  form.openFile(given);
  // Restored before any check, because a failing QCOMPARE returns at once and would otherwise
  // leave the process inside a folder that QTemporaryDir removes.
  QDir::setCurrent(before);

  QCOMPARE(form.sourceEdit->text(), dir.filePath(source));
  // The open dialog's selection is updated too, just as a confirmed choice in that dialog would
  // leave it.
  QCOMPARE(form.sourceDialog->selectedFiles().value(0), dir.filePath(source));
  QCOMPARE(form.destEdit->text(), dir.filePath(dest));
  QCOMPARE(form.preview->toPlainText(), "text of " + source);
  QCOMPARE(form.statusLabel->caption(), lp::res::RunStageText(lp::RunStage::Idle));
}

// As with a confirmed name that does not exist: the fields take it and the preview's failure
// goes to the error report (the program wraps the call in it).
void CommandLineTests::fileThatCannotBeRead() {
  QTemporaryDir dir;
  const QString gone = dir.filePath("gone.txt");
  MainWindow form;
  form.show();
  form.preview->setPlainText("old");
  // The fields are filled before the read fails, so the source and destination already show the
  // missing file while the preview keeps "old".
  QVERIFY_THROWS_EXCEPTION(lp::FileOpenError, form.openFile(gone));
  QCOMPARE(form.sourceEdit->text(), gone);
  QCOMPARE(form.sourceDialog->selectedFiles().value(0), gone);
  QCOMPARE(form.destEdit->text(), dir.filePath("gone.htm"));
  QCOMPARE(form.preview->toPlainText(), QString("old"));
  QCOMPARE(form.statusLabel->caption(), lp::res::RunStageText(lp::RunStage::Idle));
}

void CommandLineTests::answeredWithoutDisplay_data() {
  QTest::addColumn<QStringList>("env");  // set after DISPLAY and WAYLAND_DISPLAY are removed
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("out");  // start of standard output
  QTest::addColumn<QString>("err");  // all of standard error
  // Only error answers print this full usage line, on standard error; --help prints a shorter one
  // on standard output.
  const QString usage = "Usage: leafpress [--help] [--version] [FILE]\n";
  const QString version =
      QStringLiteral("leafpress (LeafPress) %1\nLicence: MIT\n").arg(lp::kVersion);
  const QStringList x11{"QT_QPA_PLATFORM=xcb"};  // any attempt at a window fails
  // Only the start of standard output is compared, so the help text may go on after the usage
  // line.
  QTest::newRow("--help") << x11 << QStringList{"--help"} << 0 << "Usage: leafpress [FILE]\n"
                          << "";
  // A help option after a file name is still answered, with status 0, and no window is tried.
  QTest::newRow("-h after a file")
      << x11 << QStringList{"notes.txt", "-h"} << 0 << "Usage: leafpress [FILE]\n"
      << "";
  QTest::newRow("--version") << x11 << QStringList{"--version"} << 0 << version << "";
  QTest::newRow("-V") << x11 << QStringList{"-V"} << 0 << version << "";
  // getopt_long accepts an unambiguous prefix of a long option, so "--vers" counts as --version.
  QTest::newRow("--version abbreviated") << x11 << QStringList{"--vers"} << 0 << version << "";
  QTest::newRow("unknown option") << x11 << QStringList{"--bogus"} << 2 << ""
                                  << "leafpress: unrecognized option '--bogus'\n" + usage;
  QTest::newRow("unknown short option") << x11 << QStringList{"-x", "notes.txt"} << 2 << ""
                                        << "leafpress: invalid option -- 'x'\n" + usage;
  QTest::newRow("two files") << x11 << QStringList{"a.txt", "b.txt"} << 2 << "" << usage;
  // After "--", "-a.txt" is read as a file name, so "b.txt" makes a second file and gets the usage
  // answer.
  QTest::newRow("a file after --, then another")
      << x11 << QStringList{"--", "-a.txt", "b.txt"} << 2 << "" << usage;
  QTest::newRow("empty name") << x11 << QStringList{""} << 2 << "" << usage;
  QTest::newRow("standard input") << x11 << QStringList{"-"} << 2 << "" << usage;
  // Toolkit options are not passed through: getopt reads "-platform" as a cluster of short options
  // and rejects its first letter, 'p'.
  QTest::newRow("a toolkit option") << x11 << QStringList{"-platform", "offscreen"} << 2 << ""
                                    << "leafpress: invalid option -- 'p'\n" + usage;
  // No window can open: one line naming what is missing, never the toolkit's abort.
  QTest::newRow("no display at all")
      << QStringList{} << QStringList{} << 1 << ""
      << "leafpress: cannot open a window: neither DISPLAY nor WAYLAND_DISPLAY is set\n";
  // The runtime folder does not exist, so no compositor socket named wayland-none can be found
  // there.
  QTest::newRow("no compositor, no X display")
      << QStringList{"WAYLAND_DISPLAY=wayland-none", "XDG_RUNTIME_DIR=/nonexistent"}
      << QStringList{"notes.txt"} << 1 << ""
      << "leafpress: cannot open a window: no Wayland compositor at WAYLAND_DISPLAY=wayland-none, "
         "DISPLAY is not set\n";
  QTest::newRow("no X server")
      << QStringList{"DISPLAY=:4095"} << QStringList{} << 1 << ""
      << "leafpress: cannot open a window: WAYLAND_DISPLAY is not set, no X server at "
         "DISPLAY=:4095\n";
  // When X11 is requested, WAYLAND_DISPLAY is ignored and the message names DISPLAY alone.
  QTest::newRow("X11 asked for, no X display")
      << QStringList{"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=wayland-none"} << QStringList{} << 1
      << ""
      << "leafpress: cannot open a window: DISPLAY is not set\n";
}

void CommandLineTests::answeredWithoutDisplay() {
  QFETCH(QStringList, env);
  QFETCH(QStringList, args);
  QFETCH(int, status);
  QFETCH(QString, out);
  QFETCH(QString, err);
  QProcess p;
  QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
  // The session's display settings are all cleared, so the outcome depends only on the row's env
  // entries.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"})
    pe.remove(name);
  pe.insert("LC_ALL", "C.UTF-8");  // getopt's messages in English
  // section splits at the first '=' only: "DISPLAY=:4095" gives the name DISPLAY and the value
  // ":4095", and any later '=' stays in the value.
  for (const QString& e : env) pe.insert(e.section('=', 0, 0), e.section('=', 1));
  p.setProcessEnvironment(pe);
  p.start(LP_WINDOW_PROGRAM, args);
  QVERIFY(p.waitForFinished(30000));
  // A crash or an abort from the toolkit would show up here as CrashExit, before the exit code is
  // even checked.
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QCOMPARE(p.exitCode(), status);
  const QString stdoutText = QString::fromUtf8(p.readAllStandardOutput());
  // An empty expectation requires nothing at all on standard output, not just any output.
  QVERIFY2(out.isEmpty() ? stdoutText.isEmpty() : stdoutText.startsWith(out),
           qPrintable(stdoutText));
  QCOMPARE(QString::fromUtf8(p.readAllStandardError()), err);
}

void CommandLineTests::waylandWithoutCompositorFallsBackToX11_data() {
  QTest::addColumn<QString>("platform");  // QT_QPA_PLATFORM, empty: unset
  // With QT_QPA_PLATFORM unset, Qt picks the platform itself from the session variables.
  QTest::newRow("platform left to Qt") << "";
  QTest::newRow("Wayland asked for") << "wayland";
}

// A Wayland session whose compositor is gone: the window opens on the X server instead.
void CommandLineTests::waylandWithoutCompositorFallsBackToX11() {
  QFETCH(QString, platform);
  const QString xvfb = QStandardPaths::findExecutable("Xvfb");
  const QString xwininfo = QStandardPaths::findExecutable("xwininfo");
  if (xvfb.isEmpty() || xwininfo.isEmpty()) QSKIP("needs Xvfb and xwininfo");
  QProcess server;
  // -noreset: the display check's connection may be the server's last client for a moment.
  server.start(xvfb,
               {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "640x480x24"});
  // With -displayfd 1, Xvfb writes the display number it picked to its standard output, so this
  // waits for that line and the next line turns it into ":N".
  QVERIFY(server.waitForReadyRead(15000));
  const QString display = ":" + QString::fromLatin1(server.readLine()).trimmed();
  // An empty runtime folder, so the wayland-gone socket is certainly absent.
  QTemporaryDir runtime;

  QProcess window;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QT_QPA_PLATFORM");
  if (!platform.isEmpty()) env.insert("QT_QPA_PLATFORM", platform);
  env.insert("XDG_SESSION_TYPE", "wayland");
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  env.insert("WAYLAND_DISPLAY", "wayland-gone");
  env.insert("DISPLAY", display);
  window.setProcessEnvironment(env);
  window.start(LP_WINDOW_PROGRAM);
  // Lists the X server's whole window tree and looks for the program's window title in it.
  auto windowShown = [&] {
    QProcess info;
    info.start(xwininfo, {"-display", display, "-root", "-tree"});
    return info.waitForFinished(5000) && info.readAllStandardOutput().contains("LEAFPRESS");
  };
  // Stops as soon as the window appears, or the program exits without showing it.
  QTRY_VERIFY_WITH_TIMEOUT(windowShown() || window.state() == QProcess::NotRunning, 20000);
  // Reached only if the wait succeeded, so a program that is still running means the window was
  // found.
  const bool shown = window.state() == QProcess::Running;
  window.kill();
  window.waitForFinished(5000);
  server.kill();
  server.waitForFinished(5000);
  // Read after the kill, so it holds everything the program wrote up to then.
  const QByteArray err = window.readAllStandardError();
  QVERIFY2(shown, err.constData());
  // Not even tried: the toolkit's complaints about the missing compositor are absent.
  QVERIFY2(!err.contains("wayland"), err.constData());
}

QTEST_MAIN(CommandLineTests)
#include "command_line_test.moc"
