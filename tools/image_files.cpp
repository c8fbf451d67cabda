/*
 * Builds little-endian BMP and ICO/CUR byte streams and turns ARGB pictures into the IconImage
 * form those writers take. Both writers share the 40-byte info header, a palette of
 * blue-green-red-zero entries, and pixel rows stored bottom-up with each row padded to four bytes.
 * WriteIconFile packs every image into its own blob before writing the directory, because each
 * directory entry needs its blob's size and offset. Quantize and TrueColour fill the clear flags
 * that become the AND mask.
 */
#include "image_files.h"

#include <cstdint>
#include <stdexcept>

namespace lptools {
namespace {

// Low byte first; only the low 16 bits of v are kept.
void Put16(QByteArray& out, uint32_t v) {
  out.append(char(v & 0xff));
  out.append(char((v >> 8) & 0xff));
}

void Put32(QByteArray& out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

int RowBytes(int width, int bpp) {
  // Bits per row are rounded up to a multiple of 32, then turned into bytes: width 10 at 4 bpp is
  // 40 bits, giving 2 words or 8 bytes; width 3 at 24 bpp is 72 bits, giving 12 bytes.
  return ((width * bpp + 31) / 32) * 4;
}

void PutInfoHeader(QByteArray& out, int width, int height, int bpp, uint32_t imageBytes) {
  // The first field is the header's own size. Then come width, height, one plane, depth,
  // compression, data size and resolution; the two trailing zeros leave the colour counts to the
  // depth.
  Put32(out, 40);
  Put32(out, uint32_t(width));
  Put32(out, uint32_t(height));
  Put16(out, 1);
  Put16(out, uint32_t(bpp));
  Put32(out, 0);  // BI_RGB
  Put32(out, imageBytes);
  Put32(out, 2835);  // 72 dpi
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
}

void PutPalette(QByteArray& out, const QVector<QRgb>& palette, int bpp) {
  // All 2^bpp entries are always written, padded with black. A palette longer than that throws
  // instead of being cut short.
  const int entries = 1 << bpp;
  if (palette.size() > entries) throw std::invalid_argument("palette larger than the depth allows");
  for (int i = 0; i < entries; ++i) {
    const QRgb c = i < palette.size() ? palette[i] : qRgb(0, 0, 0);
    out.append(char(qBlue(c)));
    out.append(char(qGreen(c)));
    out.append(char(qRed(c)));
    out.append(char(0));
  }
}

// Rows bottom-up, each padded to four bytes.
QByteArray PackIndices(const QImage& indices, int bpp) {
  const int w = indices.width(), h = indices.height(), stride = RowBytes(w, bpp);
  QByteArray bits(stride * h, '\0');
  for (int y = 0; y < h; ++y) {
    const uchar* src = indices.constScanLine(y);
    // Source row y lands at row h-1-y, so the top row of the picture is written last.
    auto* dst = reinterpret_cast<uchar*>(bits.data()) + (h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      const int bit = x * bpp;
      // The leftmost pixel takes the high bits. At 4 bpp, x=0 shifts by 4 and x=1 by 0; at 1 bpp,
      // x=3 shifts by 4.
      const int shift = 8 - bpp - bit % 8;
      // Masking to bpp bits keeps a larger index from spilling into its neighbours.
      dst[bit / 8] |= uchar((src[x] & ((1 << bpp) - 1)) << shift);
    }
  }
  return bits;
}

QByteArray PackTrueColour(const QImage& argb, const QVector<bool>& clear, int bpp) {
  const int w = argb.width(), h = argb.height(), stride = RowBytes(w, bpp);
  QByteArray bits(stride * h, '\0');
  for (int y = 0; y < h; ++y) {
    auto* dst = reinterpret_cast<uchar*>(bits.data()) + (h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      const bool isClear = clear[y * w + x];
      // Clear pixels are stored as black. At 32 bpp they also get alpha 0, and every other pixel
      // gets 255.
      const QRgb c = isClear ? 0 : argb.pixel(x, y);
      uchar* p = dst + x * (bpp / 8);
      p[0] = uchar(qBlue(c));
      p[1] = uchar(qGreen(c));
      p[2] = uchar(qRed(c));
      if (bpp == 32) p[3] = isClear ? 0 : 255;
    }
  }
  return bits;
}

// A set bit marks a transparent pixel, with the leftmost pixel in bit 0x80: x=9 sets 0x40 in byte
// 1.
QByteArray PackMask(const QVector<bool>& clear, int w, int h) {
  const int stride = RowBytes(w, 1);
  QByteArray bits(stride * h, '\0');
  for (int y = 0; y < h; ++y) {
    auto* dst = reinterpret_cast<uchar*>(bits.data()) + (h - 1 - y) * stride;
    for (int x = 0; x < w; ++x)
      if (clear[y * w + x]) dst[x / 8] |= uchar(0x80 >> (x % 8));
  }
  return bits;
}

int Width(const IconImage& im) {
  // Chooses the same image that the matching Pack routine reads.
  return im.bpp > 8 ? im.pixels.width() : im.indices.width();
}
int Height(const IconImage& im) {
  return im.bpp > 8 ? im.pixels.height() : im.indices.height();
}

}  // namespace

QByteArray WriteBmp(const QImage& indices, const QVector<QRgb>& palette, int bpp) {
  const QByteArray bits = PackIndices(indices, bpp);
  // 14-byte file header, 40-byte info header and 4 bytes per palette entry: at 8 bpp this is 1078.
  const uint32_t offset = 14 + 40 + (4u << bpp);
  QByteArray out;
  out.append("BM");
  // File size, then a zero reserved field, then where the pixel data starts.
  Put32(out, offset + uint32_t(bits.size()));
  Put32(out, 0);
  Put32(out, offset);
  PutInfoHeader(out, indices.width(), indices.height(), bpp, uint32_t(bits.size()));
  PutPalette(out, palette, bpp);
  out.append(bits);
  return out;
}

QByteArray WriteIconFile(const QList<IconImage>& images, bool cursor) {
  QList<QByteArray> blobs;
  for (const IconImage& im : images) {
    const int w = Width(im), h = Height(im);
    const QByteArray colour =
        im.bpp > 8 ? PackTrueColour(im.pixels, im.clear, im.bpp) : PackIndices(im.indices, im.bpp);
    const QByteArray mask = PackMask(im.clear, w, h);
    QByteArray blob;
    // The height of an icon image counts the colour bitmap and the AND mask.
    PutInfoHeader(blob, w, 2 * h, im.bpp, uint32_t(colour.size() + mask.size()));
    if (im.bpp <= 8) PutPalette(blob, im.palette, im.bpp);
    blob.append(colour);
    blob.append(mask);
    blobs.append(blob);
  }
  QByteArray out;
  // Directory header: a reserved zero, type 1 for an icon or 2 for a cursor, then the image count.
  Put16(out, 0);
  Put16(out, cursor ? 2 : 1);
  Put16(out, uint32_t(images.size()));
  // The first blob starts after the 6-byte header and 16 bytes per entry; with two images that is
  // 38.
  uint32_t offset = 6 + 16 * uint32_t(images.size());
  for (int i = 0; i < images.size(); ++i) {
    const IconImage& im = images[i];
    const int w = Width(im), h = Height(im);
    // The one-byte size fields store 256 or more as 0.
    out.append(char(w >= 256 ? 0 : w));
    out.append(char(h >= 256 ? 0 : h));
    // The colour count is given only below 8 bpp (4 bpp gives 16); deeper images store 0.
    out.append(char(im.bpp < 8 ? (1 << im.bpp) : 0));
    out.append(char(0));
    // Cursor entries hold the hot spot where icon entries hold planes and depth.
    if (cursor) {
      Put16(out, uint32_t(im.hotSpot.x()));
      Put16(out, uint32_t(im.hotSpot.y()));
    } else {
      Put16(out, 1);
      Put16(out, uint32_t(im.bpp));
    }
    Put32(out, uint32_t(blobs[i].size()));
    Put32(out, offset);
    // The offsets build up in the same order in which the blobs are appended below.
    offset += uint32_t(blobs[i].size());
  }
  for (const QByteArray& b : blobs) out.append(b);
  return out;
}

// Returns -1 when no entry besides skip exists. On a tie the strict comparison keeps the earlier
// index. Example: for (200,0,0), (255,0,0) scores 3·55²=9075 and (128,0,0) scores 3·72²=15552, so
// the first is chosen.
int NearestIndex(QRgb c, const QVector<QRgb>& palette, int skip) {
  int best = -1;
  long bestDist = 0;
  for (int i = 0; i < palette.size(); ++i) {
    if (i == skip) continue;
    const long dr = qRed(c) - qRed(palette[i]);
    const long dg = qGreen(c) - qGreen(palette[i]);
    const long db = qBlue(c) - qBlue(palette[i]);
    // Green weighs most for the eye; keeps the shading ramps smooth.
    const long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
    if (best < 0 || d < bestDist) {
      best = i;
      bestDist = d;
    }
  }
  return best;
}

IconImage Quantize(const QImage& argb, const QVector<QRgb>& palette, int bpp) {
  // Converting to non-premultiplied ARGB32 lets the alpha test and the colour distances see
  // straight values.
  const QImage src = argb.convertToFormat(QImage::Format_ARGB32);
  IconImage im;
  im.bpp = bpp;
  im.palette = palette;
  // Indices are kept as 8 bits per pixel at any depth; PackIndices narrows them to bpp when
  // writing.
  im.indices = QImage(src.size(), QImage::Format_Indexed8);
  im.indices.setColorTable(palette);
  im.clear.resize(src.width() * src.height());
  for (int y = 0; y < src.height(); ++y) {
    uchar* dst = im.indices.scanLine(y);
    for (int x = 0; x < src.width(); ++x) {
      const QRgb c = src.pixel(x, y);
      // Clear pixels get index 0 whatever their colour.
      const bool isClear = qAlpha(c) < 128;
      im.clear[y * src.width() + x] = isClear;
      dst[x] = uchar(isClear ? 0 : NearestIndex(c, palette));
    }
  }
  return im;
}

IconImage TrueColour(const QImage& argb, int bpp) {
  IconImage im;
  im.bpp = bpp;
  // Converting to ARGB32 lets pixel() return straight alpha for the threshold and for the opaque
  // rewrite.
  im.pixels = argb.convertToFormat(QImage::Format_ARGB32);
  im.clear.resize(argb.width() * argb.height());
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x) {
      const QRgb c = im.pixels.pixel(x, y);
      im.clear[y * argb.width() + x] = qAlpha(c) < 128;
      // Half-covered edge pixels keep their colour but lose the translucency.
      if (qAlpha(c) >= 128) im.pixels.setPixel(x, y, c | 0xff000000u);
    }
  return im;
}

}  // namespace lptools
