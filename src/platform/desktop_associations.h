#pragma once
// Which applications the desktop has registered for a MIME type, read from the files the
// freedesktop.org desktop keeps: mimeapps.list and the mimeinfo.cache that
// update-desktop-database writes.
#include <QString>
#include <QStringList>

namespace lp {

// Desktop ids registered for mimeType, most preferred first: the default applications of every
// mimeapps.list in precedence order, then their added associations, then each data folder's
// mimeinfo.cache. An id removed in a mimeapps.list is left out of that file's and every
// lower-precedence list; each id appears once.
QStringList MimeApplications(const QString& mimeType);

// The path of the desktop entry with this id in the data folders, or empty.
QString FindDesktopEntry(const QString& id);

}  // namespace lp
