// The window outline: MakeWindowRegion on small pictures written as real BMP files, and on
// the background picture itself.
#include <QBuffer>
#include <QElapsedTimer>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <queue>

#include "resources/resources.h"

namespace {

// Colours of the character maps: '.' is the key, '#' opaque, 'o' the key off by one in red.
constexpr QRgb kKey = qRgb(255, 255, 255);
// 'o' is the key changed by one in red. The region must therefore use exact colour matches,
// because a tolerant match would drop those pixels. Any character not listed, such as '#', gives
// dark red.
QRgb ColourOf(char c) {
  switch (c) {
    case '.':
      return kKey;
    case 'o':
      return qRgb(254, 255, 255);
    case 'b':
      return qRgb(0, 0, 128);
    default:
      return qRgb(128, 0, 0);
  }
}

// BMP headers are little-endian, so both writers store the low byte first whatever the host order.
void Put16(QByteArray& out, quint16 v) {
  uchar b[2];
  qToLittleEndian(v, b);
  out.append(reinterpret_cast<char*>(b), 2);
}
void Put32(QByteArray& out, qint32 v) {
  uchar b[4];
  qToLittleEndian(v, b);
  out.append(reinterpret_cast<char*>(b), 4);
}

// A 24-bit BMP of the map, its rows stored top-down (negative height) or bottom-up.
QByteArray WriteBmp24(const QStringList& map, bool bottomUp) {
  // Pixel rows are padded to a multiple of four bytes. For w = 5, 15 bytes round up to a stride of
  // 16.
  const int h = int(map.size()), w = int(map[0].size()), stride = (w * 3 + 3) / 4 * 4;
  QByteArray out("BM");
  // The file size is the 54 header bytes plus the padded rows. 54 is the 14-byte file header plus
  // the 40-byte info header, and it is also the pixel data offset.
  Put32(out, 54 + stride * h);
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, w);
  // A negative height marks rows stored top-down. A positive height means the last displayed row
  // is stored first.
  Put32(out, bottomUp ? h : -h);
  Put16(out, 1);
  Put16(out, 24);
  // Compression, image size, both resolutions and both palette counts are left at zero for
  // uncompressed 24-bit data.
  for (int i = 0; i < 6; ++i) Put32(out, 0);
  for (int i = 0; i < h; ++i) {
    // For bottom-up files, file row 0 is displayed row h - 1.
    const QString& row = map[bottomUp ? h - 1 - i : i];
    QByteArray bytes(stride, '\0');
    for (int x = 0; x < w; ++x) {
      const QRgb c = ColourOf(row[x].toLatin1());
      // Each pixel is stored as blue, green, red.
      bytes[3 * x] = char(qBlue(c));
      bytes[3 * x + 1] = char(qGreen(c));
      bytes[3 * x + 2] = char(qRed(c));
    }
    out.append(bytes);
  }
  return out;
}

// The pixels that must stay: every one whose colour differs from the top-left one.
QRegion Expected(const QStringList& map) {
  // The key is the displayed top-left colour. That is why the "non-white key" map expects the 'b'
  // pixels removed and the '.'-free cells kept.
  QRegion r;
  for (int y = 0; y < map.size(); ++y)
    for (int x = 0; x < map[y].size(); ++x)
      if (ColourOf(map[y][x].toLatin1()) != ColourOf(map[0][0].toLatin1())) r += QRect(x, y, 1, 1);
  return r;
}

QString Describe(const QRegion& r) {
  QStringList parts;
  for (const QRect& rc : r)
    parts << QString("(%1,%2 %3x%4)").arg(rc.x()).arg(rc.y()).arg(rc.width()).arg(rc.height());
  return parts.join(' ');
}

}  // namespace

class RegionTest : public QObject {
  Q_OBJECT

private slots:
  void syntheticPictures_data();
  void syntheticPictures();
  void mainOutlineIsItsNonKeyPixels();
  void mainHasNoHoles();
  void mainCoversTheControls_data();
  void mainCoversTheControls();
  void benchmarkMain();
};

void RegionTest::syntheticPictures_data() {
  QTest::addColumn<QStringList>("map");
  QTest::addColumn<bool>("bottomUp");
  // Each map becomes two rows, one per orientation, so a region that is flipped vertically fails
  // half of them.
  const QList<QPair<const char*, QStringList>> cases{
      {"margins on both sides", {"..####..", ".######.", "..####.."}},
      {"row wholly of the key", {"..##..", "......", ".####."}},
      {"run reaching the right edge", {"..##....", "####....", ".......#"}},
      {"one-pixel hole", {".....", ".###.", ".#.#.", ".###.", "....."}},
      {"one off the key stays", {"..o..", ".ooo.", "oo.oo"}},
      {"every pixel the key", {"....", "....", "...."}},
      {"no key at all but the corner", {".###", "####"}},
      {"key taken from the top-left as displayed", {"...#", "#..#", "##.b"}},
      {"non-white key", {"bb##b", "b#b#b", "bbbbb"}},
      {"single pixel", {"."}},
  };
  for (const auto& [name, map] : cases) {
    QTest::newRow(qPrintable(QString("%1, top-down").arg(name))) << map << false;
    QTest::newRow(qPrintable(QString("%1, bottom-up").arg(name))) << map << true;
  }
}

void RegionTest::syntheticPictures() {
  QFETCH(QStringList, map);
  QFETCH(bool, bottomUp);
  QImage image = QImage::fromData(WriteBmp24(map, bottomUp), "BMP");
  QVERIFY(!image.isNull());
  // The file reads back as drawn, so orientation mistakes lie in the region code alone.
  QCOMPARE(image.pixel(0, 0), ColourOf(map[0][0].toLatin1()));
  QCOMPARE(image.pixel(0, int(map.size()) - 1), ColourOf(map.last()[0].toLatin1()));

  const QRegion region = lp::MakeWindowRegion(image);
  const QRegion expected = Expected(map);
  QVERIFY2(region.xored(expected).isEmpty(),
           qPrintable("got " + Describe(region) + " want " + Describe(expected)));
  // MakeWindowRegion is expected to convert its argument to 24 bits in place, which is why image
  // is not const.
  QCOMPARE(image.depth(), 24);  // converted in place
}

void RegionTest::mainOutlineIsItsNonKeyPixels() {
  QImage main = lp::res::LoadBitmap("MAIN");
  QCOMPARE(main.format(), QImage::Format_Indexed8);
  // The copy is taken before MakeWindowRegion may convert main. pixel() on the indexed copy
  // resolves each index through the palette, independently of the code under test.
  const QImage original = main;
  const QRegion region = lp::MakeWindowRegion(main);

  // Independent construction: the white pixels through the palette, pixel by pixel.
  QList<QRect> opaque;
  for (int y = 0; y < original.height(); ++y)
    for (int x = 0; x < original.width(); ++x)
      if (original.pixel(x, y) != qRgb(255, 255, 255)) opaque << QRect(x, y, 1, 1);
  QRegion expected;
  expected.setRects(opaque.constData(), int(opaque.size()));
  QVERIFY(!expected.isEmpty());
  QVERIFY2(region.xored(expected).isEmpty(),
           qPrintable(Describe(region.xored(expected)).left(400)));
  // The region must fit inside the 487x306 picture, leave out the key-coloured top-left corner,
  // and include a point in the body of the window.
  QVERIFY(QRect(0, 0, 487, 306).contains(region.boundingRect()));
  QVERIFY(!region.contains(QPoint(0, 0)));
  QVERIFY(region.contains(QPoint(180, 120)));
}

void RegionTest::mainHasNoHoles() {
  // Every key pixel is reached from the picture's border through key pixels, so no hole
  // opens inside an opaque area.
  const QImage main = lp::res::LoadBitmap("MAIN").convertToFormat(QImage::Format_RGB32);
  // Flood fill from every border pixel through white pixels. A white pixel it never reaches lies
  // enclosed by opaque ones and would become a hole in the window.
  const int w = main.width(), h = main.height();
  auto isKey = [&](int x, int y) { return main.pixel(x, y) == qRgb(255, 255, 255); };
  QList<bool> seen(w * h, false);
  std::queue<QPoint> todo;
  for (int x = 0; x < w; ++x)
    for (int y : {0, h - 1}) todo.push({x, y});
  for (int y = 0; y < h; ++y)
    for (int x : {0, w - 1}) todo.push({x, y});
  while (!todo.empty()) {
    const QPoint p = todo.front();
    todo.pop();
    // Neighbours are queued without bounds checks, and ones outside the picture are dropped here
    // when taken from the queue.
    if (p.x() < 0 || p.y() < 0 || p.x() >= w || p.y() >= h) continue;
    if (seen[p.y() * w + p.x()] || !isKey(p.x(), p.y())) continue;
    seen[p.y() * w + p.x()] = true;
    for (QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) todo.push(p + d);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (isKey(x, y) && !seen[y * w + x])
        QFAIL(qPrintable(QString("enclosed key pixel at %1,%2").arg(x).arg(y)));
}

void RegionTest::mainCoversTheControls_data() {
  // Control rectangles are in picture coordinates. Round controls are checked as the ellipse
  // inscribed in the rectangle, shrunk by inset on every side.
  QTest::addColumn<QRect>("bounds");
  QTest::addColumn<bool>("round");
  QTest::addColumn<int>("inset");
  QTest::newRow("sourceLabel") << QRect(16, 14, 178, 14) << false << 0;
  QTest::newRow("sourceEdit") << QRect(16, 28, 337, 21) << false << 0;
  QTest::newRow("destLabel") << QRect(16, 60, 170, 14) << false << 0;
  QTest::newRow("destEdit") << QRect(16, 74, 337, 21) << false << 0;
  QTest::newRow("previewLabel") << QRect(16, 112, 52, 14) << false << 0;
  QTest::newRow("preview") << QRect(16, 128, 305, 105) << false << 0;
  QTest::newRow("lineUpPicture") << QRect(324, 128, 33, 33) << false << 0;
  QTest::newRow("lineDownPicture") << QRect(324, 184, 33, 33) << false << 0;
  QTest::newRow("chooseSourceButton") << QRect(368, 25, 105, 27) << false << 0;
  QTest::newRow("chooseDestButton") << QRect(368, 72, 105, 26) << false << 0;
  QTest::newRow("convertButton") << QRect(368, 118, 105, 25) << false << 0;
  QTest::newRow("aboutButton") << QRect(368, 163, 105, 25) << false << 0;
  QTest::newRow("statusLabel") << QRect(40, 248, 75, 14) << false << 0;
  QTest::newRow("progressBar") << QRect(40, 264, 259, 16) << false << 0;
  QTest::newRow("viewerButton") << QRect(344, 216, 49, 49) << true << 0;
  // The small buttons (33 across, one pixel further right and down) are larger than their
  // discs (31 across): up to three pixels of their rim are cut off, their face must not be.
  QTest::newRow("minimiseButton") << QRect(413, 224, 33, 33) << true << 3;
  QTest::newRow("closeButton") << QRect(449, 224, 33, 33) << true << 3;
}

void RegionTest::mainCoversTheControls() {
  QFETCH(QRect, bounds);
  QFETCH(bool, round);
  QFETCH(int, inset);
  QImage main = lp::res::LoadBitmap("MAIN");
  const QRegion outline = lp::MakeWindowRegion(main);
  // For the 33-pixel small buttons, inset 3 gives 27 across, so the outermost three pixels of rim
  // may fall outside the outline.
  const QRect r = bounds.adjusted(inset, inset, -inset, -inset);
  const QRegion control(r, round ? QRegion::Ellipse : QRegion::Rectangle);
  // Any part of the control shape not covered by the outline fails the row and is listed.
  const QRegion uncovered = control.subtracted(outline);
  QVERIFY2(uncovered.isEmpty(), qPrintable("cut away under the control: " + Describe(uncovered)));
}

void RegionTest::benchmarkMain() {
  const QImage main = lp::res::LoadBitmap("MAIN");
  // An odd count makes kRuns / 2 = 20 the exact median of the 41 sorted times.
  constexpr int kRuns = 41;
  QList<qint64> perRun, perRowRects;
  QRegion last;
  for (int i = 0; i < kRuns; ++i) {
    QImage copy = main;  // the conversion to 24 bits is part of the work
    QElapsedTimer t;
    t.start();
    last = lp::MakeWindowRegion(copy);
    perRun << t.nsecsElapsed();
  }
  // For comparison: the same pixel set from the opaque runs, set in one go.
  for (int i = 0; i < kRuns; ++i) {
    QImage copy = main;
    QElapsedTimer t;
    t.start();
    // The comparison converts itself and takes the key from the first three bytes of the top-left
    // pixel, matching MakeWindowRegion's rule for the key.
    copy.convertTo(QImage::Format_RGB888);
    QList<QRect> rects;
    const uchar* key = copy.constScanLine(0);
    const uchar k0 = key[0], k1 = key[1], k2 = key[2];
    for (int y = 0; y < copy.height(); ++y) {
      const uchar* row = copy.constScanLine(y);
      int start = -1;
      // x runs up to width inclusive, where opaque is false, so a run reaching the right edge is
      // still closed and recorded.
      for (int x = 0; x <= copy.width(); ++x) {
        const bool opaque =
            x < copy.width() && !(row[3 * x] == k0 && row[3 * x + 1] == k1 && row[3 * x + 2] == k2);
        if (opaque && start < 0) start = x;
        if (!opaque && start >= 0) {
          rects << QRect(start, y, x - start, 1);
          start = -1;
        }
      }
    }
    QRegion r;
    r.setRects(rects.constData(), int(rects.size()));
    perRowRects << t.nsecsElapsed();
    // Only the first timed build is checked against the region from the last MakeWindowRegion
    // call, so the two measure the same pixel set.
    if (i == 0) QVERIFY(r.xored(last).isEmpty());
  }
  std::sort(perRun.begin(), perRun.end());
  std::sort(perRowRects.begin(), perRowRects.end());
  // Sorting puts the minimum first, the maximum last and the median at index kRuns / 2. Times in
  // nanoseconds are divided by 1e6 to print milliseconds.
  qInfo("MakeWindowRegion(MAIN 487x306): median %.3f ms, min %.3f ms, max %.3f ms over %d runs",
        perRun[kRuns / 2] / 1e6, perRun.first() / 1e6, perRun.last() / 1e6, kRuns);
  qInfo("opaque runs + setRects, same pixels: median %.3f ms", perRowRects[kRuns / 2] / 1e6);
}

QTEST_MAIN(RegionTest)
#include "region_test.moc"
