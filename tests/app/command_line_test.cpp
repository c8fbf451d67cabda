// The window program's command line: a FILE is taken as the open dialog takes a confirmed file;
// --help, --version and bad usage are answered before any display is needed.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/main_window.h"
#include "controls/xp_label.h"
#include "convert/conversion_run.h"
#include "convert/errors.h"
#include "preview/preview_pane.h"
#include "version.h"

using lp::MainWindow;

class CommandLineTests : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void fileTakenAsChosen_data();
  void fileTakenAsChosen();
  void fileThatCannotBeRead();
  void answeredWithoutDisplay_data();
  void answeredWithoutDisplay();
};

void CommandLineTests::initTestCase() {
  MainWindow::captionFlightMs = 0;
}

void CommandLineTests::fileTakenAsChosen_data() {
  QTest::addColumn<QString>("given");  // relative to the working folder, the temporary one
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("dest");
  QTest::newRow("name") << "notes.txt"
                        << "notes.txt"
                        << "notes.htm";
  QTest::newRow("in a subfolder, with dots") << "./sub/../sub/memo.wri"
                                             << "sub/memo.wri"
                                             << "sub/memo.htm";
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
  for (const char* name : {"notes.txt", "sub/memo.wri", "sub/README"}) {
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("text of ") + name);
  }
  const QString before = QDir::currentPath();
  QVERIFY(QDir::setCurrent(dir.path()));
  MainWindow form;
  form.show();
  form.destEdit->setText(dir.filePath("mine.htm"));
  form.openFile(given);
  QDir::setCurrent(before);

  QCOMPARE(form.sourceEdit->text(), dir.filePath(source));
  QCOMPARE(form.sourceDialog->selectedFiles().value(0), dir.filePath(source));
  QCOMPARE(form.destEdit->text(), dir.filePath(dest));
  QCOMPARE(form.preview->toPlainText(), "text of " + source);
  QCOMPARE(form.statusLabel->caption(), QString::fromUtf8(lp::texts::kStatusIdle));
}

// As with a confirmed name that does not exist: the fields take it and the preview's failure
// goes to the error report (the program wraps the call in it).
void CommandLineTests::fileThatCannotBeRead() {
  QTemporaryDir dir;
  const QString gone = dir.filePath("gone.txt");
  MainWindow form;
  form.show();
  form.preview->setPlainText("old");
  QVERIFY_THROWS_EXCEPTION(lp::FileOpenError, form.openFile(gone));
  QCOMPARE(form.sourceEdit->text(), gone);
  QCOMPARE(form.sourceDialog->selectedFiles().value(0), gone);
  QCOMPARE(form.destEdit->text(), dir.filePath("gone.htm"));
  QCOMPARE(form.preview->toPlainText(), QString("old"));
  QCOMPARE(form.statusLabel->caption(), QString::fromUtf8(lp::texts::kStatusIdle));
}

void CommandLineTests::answeredWithoutDisplay_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("out");  // start of standard output
  QTest::addColumn<QString>("err");  // all of standard error
  const QString usage = "Usage: leafpress [--help] [--version] [FILE]\n";
  const QString version =
      QStringLiteral("leafpress (LeafPress) %1\nLicence: MIT\n").arg(lp::kVersion);
  QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: leafpress [FILE]\n"
                          << "";
  QTest::newRow("-h after a file")
      << QStringList{"notes.txt", "-h"} << 0 << "Usage: leafpress [FILE]\n"
      << "";
  QTest::newRow("--version") << QStringList{"--version"} << 0 << version << "";
  QTest::newRow("-V") << QStringList{"-V"} << 0 << version << "";
  QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "" << usage;
  QTest::newRow("unknown short option") << QStringList{"-x", "notes.txt"} << 2 << "" << usage;
  QTest::newRow("two files") << QStringList{"a.txt", "b.txt"} << 2 << "" << usage;
  QTest::newRow("a file after --, then another")
      << QStringList{"--", "-a.txt", "b.txt"} << 2 << "" << usage;
  QTest::newRow("empty name") << QStringList{""} << 2 << "" << usage;
  QTest::newRow("standard input") << QStringList{"-"} << 2 << "" << usage;
  QTest::newRow("a toolkit option") << QStringList{"-platform", "offscreen"} << 2 << "" << usage;
}

void CommandLineTests::answeredWithoutDisplay() {
  QFETCH(QStringList, args);
  QFETCH(int, status);
  QFETCH(QString, out);
  QFETCH(QString, err);
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.insert("QT_QPA_PLATFORM", "xcb");  // any attempt at a window fails
  p.setProcessEnvironment(env);
  p.start(LP_WINDOW_PROGRAM, args);
  QVERIFY(p.waitForFinished(30000));
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QCOMPARE(p.exitCode(), status);
  const QString stdoutText = QString::fromUtf8(p.readAllStandardOutput());
  QVERIFY2(out.isEmpty() ? stdoutText.isEmpty() : stdoutText.startsWith(out),
           qPrintable(stdoutText));
  QCOMPARE(QString::fromUtf8(p.readAllStandardError()), err);
}

QTEST_MAIN(CommandLineTests)
#include "command_line_test.moc"
