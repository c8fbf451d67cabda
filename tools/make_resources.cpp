// Draws LeafPress's pictures, icons and cursors and writes them in their stored formats.
//   lp_make_resources OUT_DIR [PREVIEW_DIR]
//   lp_make_resources --icons DIR NAME    (the program icon for desktop icon themes)
// Everything is drawn from code with fixed palettes, so a rerun gives the same bytes.
// With PREVIEW_DIR it also reads the written files back and renders enlarged PNG sheets.
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgGenerator>
#include <QTransform>

#include <cmath>
#include <cstdio>

#include "image_files.h"
#include "resources/icon_file.h"

using lptools::IconImage;

namespace {

// ---- palettes ---------------------------------------------------------------------------

QVector<QRgb> Vga16() {
  return {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
          qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
          qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
          qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

// The 6x6x6 colour cube, the remaining sixteen system colours and a grey ramp.
QVector<QRgb> Web256() {
  QVector<QRgb> p;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) p.append(qRgb(r * 51, g * 51, b * 51));
  for (QRgb c : Vga16())
    if (!p.contains(c)) p.append(c);
  for (int v = 7; p.size() < 256 && v < 255; v += 7) {
    const QRgb g = qRgb(v, v, v);
    if (!p.contains(g)) p.append(g);
  }
  if (p.size() != 256) qFatal("web palette has %d colours", int(p.size()));
  return p;
}

// Colours evenly spread along a polyline through the stops.
QVector<QRgb> Ramp(int n, const QVector<QRgb>& stops) {
  QVector<QRgb> out;
  for (int i = 0; i < n; ++i) {
    const double t = double(i) / (n - 1) * (stops.size() - 1);
    const int k = std::min(int(t), int(stops.size()) - 2);
    const double f = t - k;
    auto mix = [&](int a, int b) { return int(std::lround(a + (b - a) * f)); };
    out.append(qRgb(mix(qRed(stops[k]), qRed(stops[k + 1])),
                    mix(qGreen(stops[k]), qGreen(stops[k + 1])),
                    mix(qBlue(stops[k]), qBlue(stops[k + 1]))));
  }
  return out;
}

// Index 0 is the key colour, white; nothing else in the palette is white.
QVector<QRgb> MainPalette() {
  QVector<QRgb> p{qRgb(255, 255, 255)};
  p += Ramp(72, {qRgb(12, 0, 2), qRgb(70, 0, 10), qRgb(128, 8, 16), qRgb(176, 48, 56),
                 qRgb(224, 140, 140), qRgb(248, 220, 210)});
  p += Ramp(72, {qRgb(0, 0, 14), qRgb(0, 4, 70), qRgb(16, 24, 136), qRgb(56, 80, 196),
                 qRgb(140, 160, 236), qRgb(220, 228, 252)});
  p += Ramp(16, {qRgb(30, 0, 30), qRgb(72, 8, 80), qRgb(110, 40, 120)});
  p += Ramp(24, {qRgb(0, 0, 0), qRgb(232, 232, 232)});
  p += Ramp(32, {qRgb(60, 36, 0), qRgb(150, 100, 10), qRgb(220, 170, 40), qRgb(255, 230, 140),
                 qRgb(255, 248, 215)});
  p += Ramp(12, {qRgb(100, 16, 8), qRgb(200, 96, 30)});
  p += Ramp(12, {qRgb(40, 48, 72), qRgb(150, 160, 190)});
  for (QRgb c : Vga16())
    if (c != qRgb(255, 255, 255)) p.append(c);
  if (p.size() != 256) qFatal("main palette has %d colours", int(p.size()));
  return p;
}

QVector<QRgb> GoldPalette() {
  return {qRgb(0, 0, 0),       qRgb(40, 24, 0),     qRgb(64, 38, 0),     qRgb(96, 60, 0),
          qRgb(128, 82, 4),    qRgb(156, 104, 10),  qRgb(182, 128, 18),  qRgb(206, 152, 30),
          qRgb(226, 176, 46),  qRgb(240, 198, 70),  qRgb(248, 214, 100), qRgb(252, 228, 136),
          qRgb(255, 238, 172), qRgb(255, 246, 206), qRgb(255, 252, 234), qRgb(255, 255, 255)};
}

QVector<QRgb> SilverPalette() {
  QVector<QRgb> p{qRgb(0, 0, 0)};
  p += Ramp(15, {qRgb(28, 30, 36), qRgb(110, 114, 124), qRgb(190, 194, 202), qRgb(252, 252, 255)});
  return p;
}

// ---- drawing helpers ----------------------------------------------------------------------

QImage Canvas(int w, int h, QRgb fill = 0) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(fill);
  return img;
}

// A light edge on the top left and a dark one on the bottom right, inside the path: the
// path's own outline, shifted inwards and clipped to the path.
void Bevel(QPainter& p, const QPainterPath& path, QColor light, QColor dark, double width) {
  p.save();
  p.setClipPath(path, Qt::IntersectClip);
  p.setBrush(Qt::NoBrush);
  const double d = width / 2;
  p.strokePath(path.translated(d, d), QPen(light, width));
  p.strokePath(path.translated(-d, -d), QPen(dark, width));
  p.restore();
}

void Outline(QPainter& p, const QPainterPath& path, QColor c, double width) {
  p.save();
  p.setClipPath(path, Qt::IntersectClip);
  p.setPen(QPen(c, 2 * width));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
  p.restore();
}

QPainterPath RoundRect(const QRectF& r, double radius) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}

QPainterPath Ellipse(const QRectF& r) {
  QPainterPath path;
  path.addEllipse(r);
  return path;
}

QLinearGradient Vertical(const QRectF& r, QColor top, QColor bottom) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  return g;
}

// A sunken well: darker face, dark edge above and left, light edge below and right.
void Well(QPainter& p, const QPainterPath& path, QColor face, QColor dark, QColor light) {
  p.fillPath(path, face);
  Bevel(p, path, dark, light, 1.2);
}

// ---- the background picture --------------------------------------------------------------

constexpr int kMainW = 487, kMainH = 306;

// The opaque areas, each a pixel-exact span when filled without antialiasing.
const QRectF kPanel(4, 6, 356, 238);
const QRectF kTabs[4] = {QRectF(361, 24, 120, 29), QRectF(361, 71, 120, 28),
                         QRectF(361, 117, 120, 27), QRectF(361, 162, 120, 27)};
const QRectF kStatusBar(33, 240, 274, 48);
const QRectF kBigDisc(334, 205, 66, 66);
const QRectF kSmallDiscs[2] = {QRectF(413, 225, 31, 30), QRectF(449, 225, 31, 30)};
const QRectF kDiscBridge(422, 219, 48, 12);

QPainterPath StatusBarPath() {
  // Square top corners: the bar hangs from the panel.
  QPainterPath path = RoundRect(kStatusBar, 14);
  path.addRect(kStatusBar.adjusted(0, 0, 0, -24));
  path.setFillRule(Qt::WindingFill);
  return path.simplified();
}

QList<QPainterPath> MainShapes() {
  QList<QPainterPath> shapes{RoundRect(kPanel, 14)};
  for (const QRectF& t : kTabs) shapes.append(RoundRect(t, 8));
  shapes.append(StatusBarPath());
  shapes.append(Ellipse(kBigDisc));
  shapes.append(RoundRect(kDiscBridge, 6));
  for (const QRectF& d : kSmallDiscs) shapes.append(Ellipse(d));
  return shapes;
}

QPainterPath LeafPath(QPointF base, QPointF tip, double width) {
  const QPointF axis = tip - base;
  const QPointF normal(-axis.y(), axis.x());
  const double len = std::hypot(axis.x(), axis.y());
  const QPointF n = normal / len * width;
  QPainterPath leaf(base);
  leaf.cubicTo(base + axis * 0.25 + n, base + axis * 0.75 + n * 0.9, tip);
  leaf.cubicTo(base + axis * 0.75 - n * 0.9, base + axis * 0.25 - n, base);
  return leaf;
}

void DrawLeafEmblem(QPainter& p) {
  // Two gold leaves on a stem, the program's mark, in the free corner of the panel.
  const QPointF stem(330, 25);
  const QPainterPath big = LeafPath(stem, QPointF(350, 9), 6.5);
  const QPainterPath small = LeafPath(stem, QPointF(316, 13), 4.5);
  for (const QPainterPath& leaf : {small, big}) {
    QLinearGradient g(leaf.boundingRect().topLeft(), leaf.boundingRect().bottomRight());
    g.setColorAt(0, QColor(255, 232, 140));
    g.setColorAt(0.5, QColor(222, 170, 44));
    g.setColorAt(1, QColor(130, 84, 6));
    p.fillPath(leaf, g);
    p.strokePath(leaf, QPen(QColor(70, 36, 0), 1.0));
  }
  p.setPen(QPen(QColor(96, 56, 0), 1.0));
  p.drawLine(QPointF(331, 24), QPointF(347, 11.5));
  p.drawLine(QPointF(329, 24), QPointF(318, 14.5));
  p.setPen(QPen(QColor(70, 36, 0), 1.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(330, 25), QPointF(327, 29));
}

// An engraved groove: a dark line with a light line below it.
void Groove(QPainter& p, QPointF a, QPointF b) {
  p.setPen(QPen(QColor(58, 0, 8), 1.0));
  p.drawLine(a, b);
  p.setPen(QPen(QColor(196, 86, 90), 1.0));
  p.drawLine(a + QPointF(0, 1), b + QPointF(0, 1));
}

void DrawMainArt(QPainter& p) {
  const QColor edge(24, 0, 8);

  // Panel: maroon, lit from the top left.
  const QPainterPath panel = RoundRect(kPanel, 14);
  QLinearGradient pg = Vertical(kPanel, QColor(164, 30, 42), QColor(84, 0, 10));
  pg.setColorAt(0.5, QColor(128, 10, 20));
  p.fillPath(panel, pg);
  Bevel(p, panel, QColor(230, 130, 128), QColor(44, 0, 6), 2.0);
  Outline(p, panel, edge, 1.0);

  // Wells behind the two path fields and the preview.
  const QColor wellFace(62, 0, 10), wellDark(30, 0, 4), wellLight(208, 104, 104);
  Well(p, RoundRect(QRectF(13, 25, 343, 27), 4), wellFace, wellDark, wellLight);
  Well(p, RoundRect(QRectF(13, 71, 343, 27), 4), wellFace, wellDark, wellLight);
  Well(p, RoundRect(QRectF(13, 125, 311, 111), 5), wellFace, wellDark, wellLight);
  // The grooves start clear of the field captions, which run wider with fonts other than the
  // original.
  Groove(p, QPointF(262, 18.5), QPointF(310, 18.5));
  Groove(p, QPointF(252, 64.5), QPointF(352, 64.5));
  Groove(p, QPointF(76, 116.5), QPointF(320, 116.5));
  DrawLeafEmblem(p);

  // Navy wells for the two arrows.
  for (double cy : {144.5, 200.5}) {
    const QRectF r(340.5 - 15, cy - 15, 30, 30);
    QRadialGradient g(r.center() + QPointF(-4, -5), 20);
    g.setColorAt(0, QColor(60, 84, 200));
    g.setColorAt(1, QColor(4, 6, 64));
    const QPainterPath well = Ellipse(r);
    p.fillPath(well, g);
    Bevel(p, well, QColor(40, 0, 6), QColor(222, 128, 126), 1.2);
  }

  // Tabs behind the push buttons: navy, each with a gold rivet in its left margin.
  for (const QRectF& t : kTabs) {
    const QPainterPath tab = RoundRect(t, 8);
    p.fillPath(tab, Vertical(t, QColor(54, 70, 178), QColor(6, 8, 80)));
    Bevel(p, tab, QColor(156, 176, 244), QColor(0, 0, 32), 1.5);
    Outline(p, tab, QColor(0, 0, 22), 1.0);
    const QPointF c(364.5, t.center().y());
    QRadialGradient g(c + QPointF(-0.6, -0.6), 2.4);
    g.setColorAt(0, QColor(255, 240, 170));
    g.setColorAt(1, QColor(150, 100, 10));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, 1.9, 1.9);
  }

  // Status bar: navy, with a sunken groove for the progress bar.
  const QPainterPath bar = StatusBarPath();
  p.fillPath(bar, Vertical(kStatusBar, QColor(40, 54, 160), QColor(4, 6, 70)));
  Bevel(p, bar, QColor(150, 170, 240), QColor(0, 0, 30), 1.5);
  Outline(p, bar, QColor(0, 0, 22), 1.0);
  p.setPen(QPen(QColor(226, 176, 46), 1.0));
  p.drawLine(QPointF(38, 241.5), QPointF(302, 241.5));
  Well(p, RoundRect(QRectF(37, 261, 265, 22), 4), QColor(2, 4, 40), QColor(0, 0, 16),
       QColor(120, 140, 226));

  // The large disc: navy, a gold ring round the maroon viewer button.
  const QPainterPath disc = Ellipse(kBigDisc);
  QRadialGradient dg(kBigDisc.center() + QPointF(-10, -12), 44);
  dg.setColorAt(0, QColor(84, 106, 214));
  dg.setColorAt(1, QColor(2, 4, 56));
  p.fillPath(disc, dg);
  Bevel(p, disc, QColor(170, 186, 246), QColor(0, 0, 26), 1.6);
  Outline(p, disc, QColor(0, 0, 22), 1.0);
  const QRectF button(344, 216, 49, 49);
  p.setPen(QPen(QColor(236, 188, 60), 1.6));
  p.setBrush(QColor(70, 0, 10));
  p.drawEllipse(button.adjusted(-2.5, -2.5, 2.5, 2.5));

  // Bridge and small discs: maroon behind the navy minimise and close buttons.
  const QPainterPath bridge = RoundRect(kDiscBridge, 6);
  p.fillPath(bridge, Vertical(kDiscBridge, QColor(196, 60, 64), QColor(90, 0, 12)));
  Outline(p, bridge, edge, 1.0);
  p.setPen(QPen(QColor(236, 188, 60), 1.0));
  p.drawLine(QPointF(430, 221.5), QPointF(462, 221.5));
  for (const QRectF& d : kSmallDiscs) {
    const QPainterPath small = Ellipse(d);
    QRadialGradient g(d.center() + QPointF(-5, -6), 22);
    g.setColorAt(0, QColor(210, 70, 72));
    g.setColorAt(1, QColor(70, 0, 10));
    p.fillPath(small, g);
    Bevel(p, small, QColor(240, 150, 140), QColor(30, 0, 4), 1.4);
    Outline(p, small, edge, 1.0);
  }
}

QImage DrawMain() {
  // Which pixels are opaque comes from the shapes filled without antialiasing; the art is
  // drawn antialiased over a dark ground, so its edge pixels are dark, never near the key.
  QImage mask = Canvas(kMainW, kMainH);
  {
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const QPainterPath& s : MainShapes()) p.fillPath(s, Qt::black);
  }
  QImage art = Canvas(kMainW, kMainH, qRgb(24, 0, 8));
  {
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing, true);
    DrawMainArt(p);
  }
  const QVector<QRgb> palette = MainPalette();
  QImage out(kMainW, kMainH, QImage::Format_Indexed8);
  out.setColorTable(palette);
  for (int y = 0; y < kMainH; ++y) {
    uchar* row = out.scanLine(y);
    for (int x = 0; x < kMainW; ++x)
      row[x] = qAlpha(mask.pixel(x, y)) ? uchar(lptools::NearestIndex(art.pixel(x, y), palette, 0))
                                        : uchar(0);
  }
  return out;
}

// ---- arrow glyphs -----------------------------------------------------------------------

QImage DrawArrowGlyph(bool up) {
  QPolygonF arrow{{15.5, 4},  {27, 15.5},   {20.5, 15.5}, {20.5, 27},
                  {10.5, 27}, {10.5, 15.5}, {4, 15.5}};
  if (!up) arrow = QTransform(1, 0, 0, -1, 0, 31).map(arrow);
  QImage img = Canvas(32, 32, qRgb(192, 192, 192));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(128, 128, 128));
  p.drawPolygon(arrow.translated(2, 2));  // drop shadow
  p.setBrush(QColor(255, 255, 0));
  p.setPen(QPen(Qt::black, 1));
  p.drawPolygon(arrow);
  // Olive lower half gives the arrow some body.
  p.setClipRect(QRect(16, 0, 16, 32));
  p.setBrush(QColor(128, 128, 0));
  p.drawPolygon(arrow);
  p.end();
  return img;
}

// ---- icon frames ------------------------------------------------------------------------

// The 16 x 16 page shared by the frames: a sheet with its top right corner folded.
QPolygon PagePolygon() {
  return QPolygon({{2, 0}, {10, 0}, {13, 3}, {13, 15}, {2, 15}});
}

QImage DrawPageFrame(int bands, bool web) {
  QImage img = Canvas(16, 16);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPolygon(PagePolygon());
  // Bands rise from the bottom; the text lines on them take the band's darker colour.
  struct Band {
    int top, bottom;
    QColor face, ink;
  };
  const Band bandList[4] = {{11, 14, QColor(255, 0, 0), QColor(128, 0, 0)},
                            {8, 10, QColor(255, 255, 0), QColor(128, 128, 0)},
                            {5, 7, QColor(0, 255, 0), QColor(0, 128, 0)},
                            {1, 4, QColor(0, 255, 255), QColor(0, 128, 128)}};
  QPainterPath inside;
  inside.addPolygon(QPolygonF(PagePolygon()));
  p.setClipPath(inside);
  for (int i = 0; i < bands; ++i)
    p.fillRect(QRect(3, bandList[i].top, 10, bandList[i].bottom - bandList[i].top + 1),
               bandList[i].face);
  auto inkAt = [&](int y) {
    for (int i = 0; i < bands; ++i)
      if (y >= bandList[i].top && y <= bandList[i].bottom) return bandList[i].ink;
    return QColor(128, 128, 128);
  };
  if (web) {
    p.fillRect(QRect(3, 1, 8, 2), QColor(0, 51, 204));
    p.fillRect(QRect(3, 3, 10, 1), QColor(0, 51, 204));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(QColor(51, 102, 255));
    p.setPen(QPen(QColor(0, 0, 128), 0.8));
    p.drawEllipse(QRectF(3.5, 5.5, 4.5, 4.5));
    p.setPen(QPen(QColor(0, 153, 0), 1.0));
    p.drawPoint(QPointF(5.2, 7.2));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(9, 6, 3, 1), QColor(128, 128, 128));
    p.fillRect(QRect(9, 8, 2, 1), QColor(128, 128, 128));
    p.fillRect(QRect(4, 11, 7, 1), QColor(0, 0, 255));  // a link, underlined below
    p.fillRect(QRect(4, 12, 7, 1), QColor(102, 153, 255));
    p.fillRect(QRect(4, 13, 5, 1), QColor(128, 128, 128));
  } else {
    const int lines[5][2] = {{4, 8}, {6, 7}, {8, 8}, {10, 6}, {12, 8}};
    for (const auto& l : lines) p.fillRect(QRect(4, l[0], l[1], 1), inkAt(l[0]));
  }
  p.setClipping(false);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::black, 1));
  p.drawPolygon(PagePolygon());
  p.setBrush(QColor(192, 192, 192));
  p.drawPolygon(QPolygon({{10, 0}, {10, 3}, {13, 3}}));
  p.end();
  return img;
}

QImage DrawOk() {
  static const char* const rows[] = {
      "................", "................", "................", ".#####..##...##.",
      "##...##.##..##..", "##...##.##.##...", "##...##.####....", "##...##.###.....",
      "##...##.####....", "##...##.##.##...", "##...##.##..##..", ".#####..##...##.",
      "................", "................", "................", "................"};
  QImage img = Canvas(16, 16);
  auto at = [&](int x, int y) { return x >= 0 && y >= 0 && x < 16 && y < 16 && rows[y][x] == '#'; };
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      if (at(x, y))
        img.setPixel(x, y,
                     y <= 4    ? qRgb(255, 102, 102)
                     : y >= 10 ? qRgb(204, 0, 0)
                               : qRgb(255, 0, 0));
      else if (at(x - 1, y - 1))
        img.setPixel(x, y, qRgb(128, 0, 0));  // shadow down and right
    }
  return img;
}

// ---- program icon: a web-page document -------------------------------------------------

// Paints the icon at size pixels square; below 24 and 32 pixels details are left out.
void PaintWebDocument(QPainter& p, int size, bool antialias) {
  p.setRenderHint(QPainter::Antialiasing, antialias);
  const double s = size / 48.0;
  p.scale(s, s);
  const double line = std::max(1.0, 1.3 / s);
  const QPolygonF page{{7, 1.5}, {32, 1.5}, {42.5, 12}, {42.5, 46.5}, {7, 46.5}};
  // Without antialiasing (the 16-colour image) the fills are flat system colours.
  const bool flat = !antialias;
  QLinearGradient g(QPointF(7, 1.5), QPointF(42.5, 46.5));
  g.setColorAt(0, QColor(255, 255, 255));
  g.setColorAt(1, QColor(214, 220, 232));
  if (flat)
    p.setBrush(Qt::white);
  else
    p.setBrush(g);
  p.setPen(QPen(QColor(40, 40, 56), line));
  p.drawPolygon(page);
  // Header band of the page.
  p.setPen(Qt::NoPen);
  if (flat)
    p.setBrush(QColor(0, 0, 255));
  else
    p.setBrush(Vertical(QRectF(10, 14, 30, 7), QColor(40, 100, 230), QColor(0, 40, 150)));
  p.drawRect(QRectF(10, 14, 30, 6.5));
  if (size >= 24) p.fillRect(QRectF(10, 5, 20, 5), flat ? QColor(0, 0, 128) : QColor(0, 60, 180));
  // Globe.
  const QRectF globe(10.5, 24, 13, 13);
  QRadialGradient gg(globe.center() + QPointF(-2, -2.5), 9);
  gg.setColorAt(0, QColor(120, 180, 255));
  gg.setColorAt(1, QColor(0, 60, 190));
  if (flat)
    p.setBrush(QColor(0, 0, 255));
  else
    p.setBrush(gg);
  p.setPen(QPen(QColor(0, 30, 110), line));
  p.drawEllipse(globe);
  p.setPen(Qt::NoPen);
  p.setBrush(flat ? QColor(0, 255, 0) : QColor(40, 170, 60));
  p.drawEllipse(QRectF(13, 26.5, 5, 4));
  p.drawEllipse(QRectF(17, 31, 4.5, 4));
  if (size >= 32) {
    p.setPen(QPen(QColor(0, 30, 110), line * 0.7));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(14, 24, 6, 13));
    p.drawLine(QPointF(10.5, 30.5), QPointF(23.5, 30.5));
  }
  // Text and links.
  const double t = std::max(1.0 / s, 1.6);
  auto bar = [&](double x0, double y, double x1, QColor c) {
    p.fillRect(QRectF(x0, y, x1 - x0, t), c);
  };
  const QColor grey = flat ? QColor(128, 128, 128) : QColor(120, 124, 136);
  const QColor link(0, 0, 238);
  bar(27, 25, 39, grey);
  bar(27, 30, 37, grey);
  if (size >= 24) {
    bar(27, 35, 39, link);
    bar(10.5, 40.5, 36, link);
  } else {
    bar(10.5, 39, 36, link);
  }
}

QImage DrawWebDocument(int size, bool antialias) {
  QImage img = Canvas(size, size);
  QPainter p(&img);
  PaintWebDocument(p, size, antialias);
  p.end();
  return img;
}

// The same drawing as a scalable picture, with every detail.
QByteArray WebDocumentSvg() {
  QBuffer buffer;
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  svg.setSize(QSize(256, 256));
  svg.setViewBox(QRect(0, 0, 256, 256));
  svg.setTitle(QStringLiteral("LeafPress"));
  QPainter p(&svg);
  PaintWebDocument(p, 256, true);
  p.end();
  return buffer.data();
}

// ---- cursors -----------------------------------------------------------------------------

QPolygonF ArrowPolygon() {
  return QPolygonF{{0, 0}, {0, 22}, {5.5, 17}, {9.5, 26}, {13, 24.5}, {9, 15.5}, {16, 15.5}};
}

QImage DrawMonoArrow() {
  QImage img = Canvas(32, 32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setBrush(Qt::white);
  p.setPen(QPen(Qt::black, 1));
  p.drawPolygon(ArrowPolygon());
  p.end();
  return img;
}

QImage DrawMetalArrow(QColor light, QColor mid, QColor dark, QColor edge) {
  QImage img = Canvas(32, 32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  const QPolygonF arrow = ArrowPolygon().translated(0.5, 0.5);
  QLinearGradient g(QPointF(0, 0), QPointF(14, 20));
  g.setColorAt(0, light);
  g.setColorAt(0.5, mid);
  g.setColorAt(1, dark);
  p.setBrush(g);
  p.setPen(QPen(edge, 1.1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.drawPolygon(arrow);
  // A highlight along the left edge.
  p.setPen(QPen(light.lighter(115), 1.0));
  p.drawLine(QPointF(1.8, 4), QPointF(1.8, 18));
  p.end();
  // The hot spot pixel belongs to the arrow's tip.
  img.setPixel(0, 0, edge.rgba());
  return img;
}

QImage DrawHand() {
  QImage img = Canvas(32, 32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  // Drawn with the finger up, tip at the origin, then turned to point up and left, the tip's
  // round a pixel or two in from the corner so that the outline can go all round it.
  p.translate(2.6, 1.6);
  p.rotate(-28);
  const QColor ink(16, 16, 24);
  const QPen pen(ink, 1.15);
  auto glove = [&](const QRectF& r) {
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(255, 255, 255));
    g.setColorAt(1, QColor(196, 204, 222));
    return QBrush(g);
  };
  p.setPen(pen);
  // Thumb.
  p.save();
  p.translate(-3.5, 17);
  p.rotate(-35);
  const QRectF thumb(-6.5, -2.6, 9, 5.2);
  p.setBrush(glove(thumb));
  p.drawRoundedRect(thumb, 2.6, 2.6);
  p.restore();
  // Palm.
  const QRectF palm(-3, 11, 16.5, 13);
  p.setBrush(glove(palm));
  p.drawRoundedRect(palm, 4, 4);
  // Folded fingers.
  for (double x : {2.5, 6.5, 10.0}) {
    const QRectF f(x, 9.5, 4, 6.5);
    p.setBrush(glove(f));
    p.drawRoundedRect(f, 2, 2);
  }
  // Index finger.
  const QRectF finger(-2.6, 0, 5.2, 16);
  p.setBrush(glove(finger));
  p.drawRoundedRect(finger, 2.6, 2.6);
  // Cuff.
  const QRectF cuff(-2.2, 23.5, 15, 4.5);
  p.setBrush(Vertical(cuff, QColor(120, 150, 230), QColor(20, 40, 140)));
  p.drawRoundedRect(cuff, 1.5, 1.5);
  p.end();
  // A solid dark ring round the whole hand, so that the near-white glove keeps its shape on
  // near-white faces, and a dark pixel at the hot spot (0, 0) leading into it.
  const QImage shape = img.copy();
  auto inside = [&shape](int x, int y) {
    return x >= 0 && y >= 0 && x < shape.width() && y < shape.height() &&
           qAlpha(shape.pixel(x, y)) >= 160;
  };
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      if (inside(x, y)) continue;
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy)
        for (int dx = -1; dx <= 1 && !edge; ++dx) edge = inside(x + dx, y + dy);
      if (edge) img.setPixel(x, y, ink.rgba());
    }
  for (int i = 0; i < img.width() && !inside(i, i); ++i) img.setPixel(i, i, ink.rgba());
  return img;
}

// ---- files -------------------------------------------------------------------------------

bool Save(const QString& dir, const QString& name, const QByteArray& bytes) {
  QFile f(dir + "/" + name);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
    return false;
  }
  return true;
}

IconImage Cursor(IconImage im) {
  im.hotSpot = QPoint(0, 0);
  return im;
}

// Enlarged views of everything written, read back through Qt's own readers.
void WritePreviews(const QString& outDir, const QString& previewDir) {
  QImage main(outDir + "/MAIN.bmp");
  main.save(previewDir + "/main.png");
  main.scaled(main.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation)
      .save(previewDir + "/main_x2.png");

  QList<QImage> tiles;
  for (const char* n : {"LINEUP.bmp", "LINEDOWN.bmp"}) tiles.append(QImage(outDir + "/" + n));
  // Read as the program reads them, masks applied.
  auto iconImages = [](const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    QList<QImage> images;
    if (const auto dir = lp::res::detail::ParseIconDirectory(bytes))
      for (int i = 0; i < dir->entries.size(); ++i)
        images.append(lp::res::detail::ReadIconImage(bytes, *dir, i));
    return images;
  };
  for (int i = 1; i <= 7; ++i) tiles += iconImages(outDir + QString("/LOG%1.ico").arg(i));
  tiles += iconImages(outDir + "/MAINICON.ico");
  for (const char* n : {"VESK_22.cur", "VESK_44.cur", "VESK_66.cur", "VESK_88.cur"})
    tiles += iconImages(outDir + "/" + n);
  const int scale = 6, cell = 48 * scale + 12;
  QImage sheet(cell * 6, cell * 4, QImage::Format_RGB32);
  QPainter p(&sheet);
  for (int y = 0; y < sheet.height(); y += 8)
    for (int x = 0; x < sheet.width(); x += 8)
      p.fillRect(x, y, 8, 8, ((x + y) / 8) % 2 ? QColor(150, 150, 150) : QColor(110, 110, 110));
  for (int i = 0; i < tiles.size(); ++i) {
    const QImage& t = tiles[i];
    const QPoint at((i % 6) * cell + 6, (i / 6) * cell + 6);
    p.drawImage(QRect(at, t.size() * scale), t);
  }
  p.end();
  sheet.save(previewDir + "/sheet.png");
}

// The program icon for desktops: PNGs in the icon theme's sizes and an SVG, in DIR/hicolor.
bool WriteThemeIcons(const QString& dir, const QString& name) {
  bool ok = true;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString sub = QString("%1/hicolor/%2x%2/apps").arg(dir).arg(size);
    QDir().mkpath(sub);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    ok &= DrawWebDocument(size, true).save(&png, "PNG") && Save(sub, name + ".png", png.data());
  }
  const QString scalable = dir + "/hicolor/scalable/apps";
  QDir().mkpath(scalable);
  return Save(scalable, name + ".svg", WebDocumentSvg()) && ok;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);  // painting needs no screen; offscreen is enough
  if (argc == 4 && QByteArray(argv[1]) == "--icons")
    return WriteThemeIcons(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])) ? 0
                                                                                             : 1;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR [PREVIEW_DIR]\n       %s --icons DIR NAME\n", argv[0],
                 argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  bool ok = true;

  const QImage main = DrawMain();
  ok &= Save(out, "MAIN.bmp", lptools::WriteBmp(main, main.colorTable(), 8));
  for (bool up : {true, false}) {
    const IconImage glyph = lptools::Quantize(DrawArrowGlyph(up), Vga16(), 4);
    ok &=
        Save(out, up ? "LINEUP.bmp" : "LINEDOWN.bmp", lptools::WriteBmp(glyph.indices, Vga16(), 4));
  }

  for (int frame = 0; frame < 5; ++frame)
    ok &= Save(out, QString("LOG%1.ico").arg(frame + 1),
               lptools::WriteIconFile({lptools::Quantize(DrawPageFrame(frame, false), Vga16(), 4)},
                                      false));
  ok &=
      Save(out, "LOG6.ico",
           lptools::WriteIconFile({lptools::Quantize(DrawPageFrame(0, true), Web256(), 8)}, false));
  ok &= Save(out, "LOG7.ico",
             lptools::WriteIconFile({lptools::Quantize(DrawOk(), Web256(), 8)}, false));

  QList<IconImage> program;
  for (int size : {48, 32, 24, 16}) {
    const QImage art = DrawWebDocument(size, true);
    program.append(size == 32 ? lptools::Quantize(DrawWebDocument(size, false), Vga16(), 4)
                              : lptools::Quantize(art, Web256(), 8));
    program.append(lptools::TrueColour(art, 24));
  }
  ok &= Save(out, "MAINICON.ico", lptools::WriteIconFile(program, false));

  ok &= Save(out, "VESK_22.cur",
             lptools::WriteIconFile({Cursor(lptools::TrueColour(DrawHand(), 32))}, true));
  ok &= Save(
      out, "VESK_44.cur",
      lptools::WriteIconFile(
          {Cursor(lptools::Quantize(DrawMonoArrow(), {qRgb(0, 0, 0), qRgb(255, 255, 255)}, 1))},
          true));
  ok &=
      Save(out, "VESK_66.cur",
           lptools::WriteIconFile(
               {Cursor(lptools::Quantize(DrawMetalArrow(QColor(255, 244, 190), QColor(232, 180, 48),
                                                        QColor(150, 100, 8), QColor(60, 34, 0)),
                                         GoldPalette(), 4))},
               true));
  ok &= Save(
      out, "VESK_88.cur",
      lptools::WriteIconFile(
          {Cursor(lptools::Quantize(DrawMetalArrow(QColor(252, 252, 255), QColor(184, 188, 198),
                                                   QColor(104, 108, 118), QColor(28, 30, 36)),
                                    SilverPalette(), 4))},
          true));

  if (ok && argc > 2) {
    QDir().mkpath(QString::fromLocal8Bit(argv[2]));
    WritePreviews(out, QString::fromLocal8Bit(argv[2]));
  }
  return ok ? 0 : 1;
}
