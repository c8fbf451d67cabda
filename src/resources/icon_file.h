#pragma once
// Reading ICO and CUR files: the directory (which for cursors holds the hot spots) and the
// images with their AND masks applied.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>

#include <optional>

namespace lp::res::detail {

struct IconEntry {
  int width = 0;
  int height = 0;
  QPoint hotSpot;  // cursors: the directory's planes and bit-count fields
  int depth = 0;   // bits per pixel, from the image's own header
  quint32 bytes = 0;
  quint32 offset = 0;
};

struct IconDirectory {
  bool cursor = false;
  QList<IconEntry> entries;
};

// The directory of an ICO (type 1) or CUR (type 2) file; nothing when the bytes are not one
// or an entry points outside the file.
std::optional<IconDirectory> ParseIconDirectory(const QByteArray& file);

// Image `index` of the file as ARGB: the colour bitmap decoded by Qt's reader, transparent
// where the AND mask says so (Qt 6.4 drops the mask of 24-bit images). Null on failure.
QImage ReadIconImage(const QByteArray& file, const IconDirectory& dir, int index);

}  // namespace lp::res::detail
