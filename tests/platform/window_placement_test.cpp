// The outer size of a framed window at a high-DPI scale: the inside chosen in whole units against
// a frame the window manager draws in device pixels.
#include <QTest>

#include "platform/window_placement.h"

class WindowPlacementTest : public QObject {
  Q_OBJECT
private slots:
  void insideSize_data();
  void insideSize();
  void frameInUnits_data();
  void frameInUnits();
};

void WindowPlacementTest::insideSize_data() {
  QTest::addColumn<qreal>("scale");
  QTest::addColumn<int>("side1");  // the two sides of one axis, device pixels
  QTest::addColumn<int>("side2");
  QTest::addColumn<int>("outer");  // units
  QTest::addColumn<int>("inside");
  // Each row also says the outer length the window manager shows, in device pixels: the inside is
  // whole pixels (Qt rounds halves up) and, above scale 1, a multiple of Qt's resize step, 2 px at
  // 1.5 and at 2, to which openbox cuts it down.
  QTest::newRow("1x, no frame") << 1.0 << 0 << 0 << 360 << 360;         // 360
  QTest::newRow("1x, 1+1") << 1.0 << 1 << 1 << 360 << 358;              // 360
  QTest::newRow("1x, 20+1") << 1.0 << 20 << 1 << 110 << 89;             // 110
  QTest::newRow("1x, 4+4") << 1.0 << 4 << 4 << 360 << 352;              // 360
  QTest::newRow("2x, no frame") << 2.0 << 0 << 0 << 360 << 360;         // 720
  QTest::newRow("2x, 1+1") << 2.0 << 1 << 1 << 360 << 359;              // 720
  QTest::newRow("2x, 2+2") << 2.0 << 2 << 2 << 360 << 358;              // 720
  QTest::newRow("2x, 4+4") << 2.0 << 4 << 4 << 360 << 356;              // 720
  QTest::newRow("2x, 1+0") << 2.0 << 1 << 0 << 360 << 360;              // 721: 719 cannot be had
  QTest::newRow("2x, 20+1") << 2.0 << 20 << 1 << 110 << 100;            // 221: nor 220
  QTest::newRow("2x, 20+1, About") << 2.0 << 20 << 1 << 210 << 200;     // 421
  QTest::newRow("1.5x, no frame") << 1.5 << 0 << 0 << 360 << 360;       // 540
  QTest::newRow("1.5x, no frame, odd") << 1.5 << 0 << 0 << 110 << 110;  // 164 (165 asked)
  QTest::newRow("1.5x, 1+1") << 1.5 << 1 << 1 << 360 << 359;            // 540 (539 asked, 538)
  QTest::newRow("1.5x, 2+2") << 1.5 << 2 << 2 << 360 << 357;            // 540
  QTest::newRow("1.5x, 4+4") << 1.5 << 4 << 4 << 360 << 355;            // 540 (533 asked, 532)
  QTest::newRow("1.5x, 1+0") << 1.5 << 1 << 0 << 360 << 359;            // 539: 539 inside is odd
  QTest::newRow("1.5x, 20+1") << 1.5 << 20 << 1 << 110 << 96;           // 165
  QTest::newRow("1.5x, 20+1, About") << 1.5 << 20 << 1 << 210 << 196;   // 315
}

void WindowPlacementTest::insideSize() {
  QFETCH(qreal, scale);
  QFETCH(int, side1);
  QFETCH(int, side2);
  QFETCH(int, outer);
  QFETCH(int, inside);
  // The same arithmetic across (left, right) and down (top, bottom).
  QCOMPARE(lp::InsideSize(QSize(outer, 50), QMargins(side1, 0, side2, 0), scale).width(), inside);
  QCOMPARE(lp::InsideSize(QSize(50, outer), QMargins(0, side1, 0, side2), scale).height(), inside);
}

void WindowPlacementTest::frameInUnits_data() {
  QTest::addColumn<qreal>("scale");
  QTest::addColumn<QMargins>("pixels");
  QTest::addColumn<QSize>("total");  // left + right, top + bottom
  QTest::newRow("1x") << 1.0 << QMargins(1, 20, 1, 1) << QSize(2, 21);
  QTest::newRow("2x") << 2.0 << QMargins(1, 20, 1, 1) << QSize(1, 11);
  QTest::newRow("2x, 2 and 4") << 2.0 << QMargins(2, 4, 2, 4) << QSize(2, 4);
  QTest::newRow("1.5x") << 1.5 << QMargins(1, 20, 1, 1) << QSize(1, 14);
  QTest::newRow("1.5x, 4") << 1.5 << QMargins(4, 4, 4, 4) << QSize(5, 5);
}

void WindowPlacementTest::frameInUnits() {
  QFETCH(qreal, scale);
  QFETCH(QMargins, pixels);
  QFETCH(QSize, total);
  const QMargins m = lp::FrameInUnits(pixels, scale);
  QCOMPARE(QSize(m.left() + m.right(), m.top() + m.bottom()), total);
  QVERIFY(m.left() >= 0 && m.right() >= 0 && m.top() >= 0 && m.bottom() >= 0);
}

QTEST_APPLESS_MAIN(WindowPlacementTest)
#include "window_placement_test.moc"
