#include "resources/icon_file.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

namespace lp::res::detail {
namespace {

quint16 U16(const QByteArray& b, qsizetype at) {
  return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(b.constData()) + at);
}
quint32 U32(const QByteArray& b, qsizetype at) {
  return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData()) + at);
}

constexpr int kInfoHeaderSize = 40;

}  // namespace

std::optional<IconDirectory> ParseIconDirectory(const QByteArray& file) {
  if (file.size() < 6 || U16(file, 0) != 0) return std::nullopt;
  const int type = U16(file, 2);
  const int count = U16(file, 4);
  if ((type != 1 && type != 2) || count == 0 || file.size() < 6 + 16 * count) return std::nullopt;
  IconDirectory dir;
  dir.cursor = type == 2;
  for (int i = 0; i < count; ++i) {
    const qsizetype at = 6 + 16 * i;
    IconEntry e;
    e.width = uchar(file[at]) ? uchar(file[at]) : 256;
    e.height = uchar(file[at + 1]) ? uchar(file[at + 1]) : 256;
    e.hotSpot = QPoint(U16(file, at + 4), U16(file, at + 6));
    e.bytes = U32(file, at + 8);
    e.offset = U32(file, at + 12);
    if (e.bytes < kInfoHeaderSize || e.offset > quint64(file.size()) ||
        e.bytes > quint64(file.size()) - e.offset)
      return std::nullopt;
    e.depth = U16(file, e.offset + 14);
    dir.entries.append(e);
  }
  return dir;
}

QImage ReadIconImage(const QByteArray& file, const IconDirectory& dir, int index) {
  if (index < 0 || index >= dir.entries.size()) return {};
  QBuffer buffer;
  buffer.setData(file);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "ico");
  if (!reader.jumpToImage(index)) return {};
  QImage image = reader.read();
  if (image.isNull()) return {};
  image.convertTo(QImage::Format_ARGB32);

  // 32-bit images carry their own alpha; below that the AND mask decides.
  const IconEntry& e = dir.entries[index];
  const int bpp = e.depth;
  if (bpp >= 32 || bpp == 0 || U32(file, e.offset) != kInfoHeaderSize) return image;
  const int w = image.width(), h = image.height();
  const quint32 clrUsed = U32(file, e.offset + 32);
  const quint32 palette = bpp <= 8 ? 4 * (clrUsed ? clrUsed : 1u << bpp) : 0;
  const quint32 colourBytes = quint32((w * bpp + 31) / 32 * 4 * h);
  const quint32 maskStride = quint32((w + 31) / 32 * 4);
  const quint32 maskAt = e.offset + kInfoHeaderSize + palette + colourBytes;
  if (quint64(maskAt) + quint64(maskStride) * h > quint64(e.offset) + e.bytes) return image;
  const auto* mask = reinterpret_cast<const uchar*>(file.constData()) + maskAt;
  for (int y = 0; y < h; ++y) {
    const uchar* row = mask + std::size_t(h - 1 - y) * maskStride;  // stored bottom-up
    auto* px = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x)
      if (row[x / 8] & (0x80 >> (x % 8))) px[x] = 0;
  }
  return image;
}

}  // namespace lp::res::detail
