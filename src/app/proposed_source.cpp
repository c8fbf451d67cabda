#include "app/proposed_source.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace lp {
namespace {

constexpr QLatin1String kSampleName("Convert.txt");

}  // namespace

QString ProposedSource(const QString& programDir, const QString& sampleDir,
                       const QString& userDir) {
  QString beside = QDir(programDir).filePath(kSampleName);
  if (QFile::exists(beside)) return beside;
  QString installed = QDir(sampleDir).filePath(kSampleName);
  if (!QFile::exists(installed)) return beside;
  // The user's copy is kept as the user left it, edits and all.
  QString copy = QDir(userDir).filePath(kSampleName);
  if (QFile::exists(copy)) return copy;
  if (!QDir().mkpath(userDir) || !QFile::copy(installed, copy)) return installed;
  QFile::setPermissions(copy, QFile::permissions(copy) | QFile::WriteOwner | QFile::ReadOwner);
  return copy;
}

QString ProposedSource() {
  const QString programDir = QCoreApplication::applicationDirPath();
  QString userDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (!userDir.isEmpty()) userDir += QStringLiteral("/leafpress");
  return ProposedSource(programDir, QDir(programDir).filePath(QStringLiteral(LP_SAMPLE_DIR)),
                        userDir);
}

}  // namespace lp
