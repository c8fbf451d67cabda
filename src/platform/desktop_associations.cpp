/*
 * Resolves a MIME type to desktop ids by the XDG folder search: Folders builds a home folder plus
 * a colon-separated list, MimeAppsLists crosses config and data folders with desktop-specific file
 * names, ReadGroups pulls one type's ids out of a file, and MimeApplications merges them in
 * precedence order. FindDesktopEntry maps an id back to a file in the data folders.
 */
#include "platform/desktop_associations.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

namespace lp {
namespace {

QStringList Folders(const char* homeVar, const QString& homeDefault, const char* dirsVar,
                    const QString& dirsDefault) {
  QString home = qEnvironmentVariable(homeVar);
  if (home.isEmpty()) home = homeDefault;
  QString dirs = qEnvironmentVariable(dirsVar);
  if (dirs.isEmpty()) dirs = dirsDefault;
  // Home always comes first and empty entries are dropped; with XDG_DATA_DIRS unset, the data
  // folders are ~/.local/share, /usr/local/share and /usr/share.
  return QStringList{home} + dirs.split(u':', Qt::SkipEmptyParts);
}

QStringList DataFolders() {
  return Folders("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"),
                 "XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
}

// Every mimeapps.list in precedence order; a desktop's own list comes before the common one.
QStringList MimeAppsLists() {
  QStringList names;
  for (const QString& d :
       qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
    names << d.toLower() + QStringLiteral("-mimeapps.list");
  names << QStringLiteral("mimeapps.list");
  QStringList folders = Folders("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"),
                                "XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
  for (const QString& d : DataFolders()) folders << d + QStringLiteral("/applications");
  QStringList files;
  for (const QString& folder : folders)
    for (const QString& name : names) files << folder + u'/' + name;
  return files;
}

// The ids listed for mimeType in each group of an ini-style file, by group name.
QHash<QString, QStringList> ReadGroups(const QString& path, const QString& mimeType) {
  QHash<QString, QStringList> groups;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return groups;
  QString group;
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    if (line.startsWith(u'[')) {
      // The group name keeps its brackets; lines before any header go under the empty name.
      group = line;
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0 || line.left(eq).trimmed() != mimeType) continue;
    for (const QString& id : line.mid(eq + 1).split(u';', Qt::SkipEmptyParts))
      if (!id.trimmed().isEmpty()) groups[group] << id.trimmed();
  }
  return groups;
}

}  // namespace

QStringList MimeApplications(const QString& mimeType) {
  struct List {
    QStringList defaults, added;
    QSet<QString> removed;  // by this file and every one before it
  };
  QList<List> lists;
  QSet<QString> removed;
  for (const QString& path : MimeAppsLists()) {
    const auto groups = ReadGroups(path, mimeType);
    // A file that says nothing about the type adds no list and no removals.
    if (groups.isEmpty()) continue;
    for (const QString& id : groups.value(QStringLiteral("[Removed Associations]"))) removed << id;
    // Each list keeps a copy of the removals made so far, so a removal reaches only this file and
    // the ones after it.
    lists.append({groups.value(QStringLiteral("[Default Applications]")),
                  groups.value(QStringLiteral("[Added Associations]")), removed});
  }

  QStringList ids;
  auto take = [&ids](const QString& id, const QSet<QString>& gone) {
    if (!gone.contains(id) && !ids.contains(id)) ids << id;
  };
  for (const List& l : lists)
    for (const QString& id : l.defaults) take(id, {});
  for (const List& l : lists)
    for (const QString& id : l.added) take(id, l.removed);
  for (const QString& d : DataFolders()) {
    const auto cache = ReadGroups(d + QStringLiteral("/applications/mimeinfo.cache"), mimeType);
    // Cache entries are checked against the removals of every list.
    for (const QString& id : cache.value(QStringLiteral("[MIME Cache]"))) take(id, removed);
  }
  return ids;
}

QString FindDesktopEntry(const QString& id) {
  // A slash is refused so the lookup stays inside each applications folder; the first data folder
  // that holds the file wins.
  if (id.isEmpty() || id.contains(u'/')) return {};
  for (const QString& d : DataFolders()) {
    QString p = d + QStringLiteral("/applications/") + id;
    if (QFile::exists(p)) return p;
  }
  return {};
}

}  // namespace lp
