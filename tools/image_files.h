#pragma once
// Byte writers for the picture formats Qt cannot write with a chosen depth: palettized BMP,
// and ICO / CUR files whose images each keep their own depth (and, for cursors, a hot spot).
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRgb>
#include <QVector>

namespace lptools {

// One image of an icon or cursor file. `indices` is Format_Indexed8 over `palette` for depths
// 1, 4 and 8; for 24 and 32 bits `pixels` (ARGB32) is used instead. `clear` marks the
// transparent pixels (written to the AND mask, and as alpha 0 at 32 bits).
struct IconImage {
  int bpp = 8;
  QImage indices;
  QVector<QRgb> palette;
  QImage pixels;
  QVector<bool> clear;  // row-major, width * height
  QPoint hotSpot;       // cursors only
};

// An uncompressed bottom-up BMP of depth 1, 4 or 8 with a full palette of 2^bpp entries.
QByteArray WriteBmp(const QImage& indices, const QVector<QRgb>& palette, int bpp);

// An ICO (cursor == false) or CUR file with the images in the given order.
QByteArray WriteIconFile(const QList<IconImage>& images, bool cursor);

// Nearest colour of the palette by squared RGB distance; `skip` (if >= 0) is never chosen.
int NearestIndex(QRgb c, const QVector<QRgb>& palette, int skip = -1);

// Maps every pixel of an ARGB image to its nearest palette entry (pixels with alpha < 128
// are marked clear and get index 0).
IconImage Quantize(const QImage& argb, const QVector<QRgb>& palette, int bpp);

// A true-colour image (24 or 32 bits); pixels with alpha < 128 are clear. At 32 bits every
// pixel is stored fully opaque or fully clear.
IconImage TrueColour(const QImage& argb, int bpp);

}  // namespace lptools
