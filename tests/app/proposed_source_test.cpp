// The text proposed at the window's start: the build folder's sample, or the installed one
// copied once to where the user can write its page.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/proposed_source.h"

class ProposedSourceTests : public QObject {
  Q_OBJECT
private slots:
  void proposed_data();
  void proposed();
};

namespace {

void Write(const QString& path, const QByteArray& bytes) {
  QVERIFY(QDir().mkpath(QFileInfo(path).path()));
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

void ProposedSourceTests::proposed_data() {
  // Folders under a temporary one: "bin" the program's, "share" the installed sample's, "user"
  // the user's data folder ("blocked/user" cannot be made: "blocked" is a file).
  QTest::addColumn<QStringList>("present");  // files that exist before, each with its own text
  QTest::addColumn<QString>("userDir");
  QTest::addColumn<QString>("expected");
  QTest::addColumn<QString>("text");  // of the proposed file afterwards, "" to leave unchecked
  QTest::newRow("build folder") << QStringList{"bin/Convert.txt", "share/Convert.txt"} << "user"
                                << "bin/Convert.txt"
                                << "bin/Convert.txt";
  QTest::newRow("first start after installing") << QStringList{"share/Convert.txt"} << "user"
                                                << "user/Convert.txt"
                                                << "share/Convert.txt";
  QTest::newRow("user's copy kept as left")
      << QStringList{"share/Convert.txt", "user/Convert.txt"} << "user"
      << "user/Convert.txt"
      << "user/Convert.txt";
  QTest::newRow("no copy possible") << QStringList{"share/Convert.txt", "blocked"} << "blocked/user"
                                    << "share/Convert.txt"
                                    << "share/Convert.txt";
  QTest::newRow("nothing installed") << QStringList{} << "user"
                                     << "bin/Convert.txt"
                                     << "";
}

void ProposedSourceTests::proposed() {
  QFETCH(QStringList, present);
  QFETCH(QString, userDir);
  QFETCH(QString, expected);
  QFETCH(QString, text);
  QTemporaryDir tmp;
  QVERIFY(QDir().mkpath(tmp.filePath("bin")));
  for (const QString& name : present) Write(tmp.filePath(name), "text of " + name.toUtf8());
  // Installed read-only, as a package installs it.
  QFile::setPermissions(tmp.filePath("share/Convert.txt"),
                        QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);

  const QString proposed =
      lp::ProposedSource(tmp.filePath("bin"), tmp.filePath("share"), tmp.filePath(userDir));
  QCOMPARE(proposed, tmp.filePath(expected));
  if (!text.isEmpty()) QCOMPARE(Read(proposed), "text of " + text.toUtf8());
  // The user's copy is the user's to change.
  if (expected.startsWith("user/"))
    QVERIFY(QFileInfo(proposed).permissions().testFlag(QFile::WriteOwner));
  // The installed sample is never changed, and nothing is copied beside a build folder's.
  if (present.contains("share/Convert.txt"))
    QCOMPARE(Read(tmp.filePath("share/Convert.txt")), QByteArray("text of share/Convert.txt"));
  if (expected.startsWith("bin/")) QVERIFY(!QFile::exists(tmp.filePath("user/Convert.txt")));
}

QTEST_GUILESS_MAIN(ProposedSourceTests)
#include "proposed_source_test.moc"
