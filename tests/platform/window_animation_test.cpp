// The caption flight: blocks for its length, travels between the corner and the window, and
// leaves nothing behind.
#include "platform/window_animation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

QWidget* FindBar() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "captionFlight") return w;
  return nullptr;
}

// Runs the flight and samples the bar's geometry while it flies.
struct Flight {
  QList<QRect> frames;
  qint64 elapsedMs = 0;
  bool barTakesInput = false;
};

template <typename Fn>
Flight Record(Fn fly) {
  Flight f;
  QTimer sampler;
  sampler.setInterval(5);
  QObject::connect(&sampler, &QTimer::timeout, [&f] {
    if (QWidget* bar = FindBar(); bar && bar->isVisible()) {
      f.frames << bar->geometry();
      f.barTakesInput = !bar->windowFlags().testFlag(Qt::WindowTransparentForInput);
    }
  });
  sampler.start();
  QElapsedTimer clock;
  clock.start();
  fly();
  f.elapsedMs = clock.elapsed();
  return f;
}

}  // namespace

class WindowAnimationTest : public QObject {
  Q_OBJECT

private slots:
  void opening();
  void closing();
  void zeroDurationSkips();
};

void WindowAnimationTest::opening() {
  QWidget window;
  window.setWindowFlags(Qt::FramelessWindowHint);
  window.setGeometry(300, 200, 495, 320);
  const QPoint corner = QApplication::primaryScreen()->geometry().topLeft();

  const Flight f = Record([&] { lp::AnimateWindowOpening(&window, 300); });
  QVERIFY2(f.elapsedMs >= 290 && f.elapsedMs < 3000, qPrintable(QString::number(f.elapsedMs)));
  QVERIFY(f.frames.size() >= 5);
  QVERIFY(!f.barTakesInput);
  // Starts near the corner, grows, and lands as the window's caption strip.
  QVERIFY(f.frames.first().left() - corner.x() < 150);
  for (qsizetype i = 1; i < f.frames.size(); ++i) {
    QVERIFY(f.frames[i].width() >= f.frames[i - 1].width());
    QVERIFY(f.frames[i].height() <= 18);
  }
  const QRect last = f.frames.last();
  QVERIFY(qAbs(last.left() - 300) <= 30 && qAbs(last.top() - 200) <= 30);
  QVERIFY(last.width() >= 440);
  QCOMPARE(last.height(), 18);
  QVERIFY(!FindBar());  // gone once the call returns
}

void WindowAnimationTest::closing() {
  QWidget window;
  window.setWindowFlags(Qt::FramelessWindowHint);
  window.setGeometry(300, 200, 495, 320);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));

  const Flight f = Record([&] { lp::AnimateWindowClosing(&window, 200); });
  QVERIFY(f.elapsedMs >= 190);
  QVERIFY(f.frames.size() >= 3);
  QVERIFY(f.frames.first().width() >= 440);
  for (qsizetype i = 1; i < f.frames.size(); ++i)
    QVERIFY(f.frames[i].width() <= f.frames[i - 1].width());
  QVERIFY(f.frames.last().width() < 150);
  QVERIFY(!FindBar());
  QVERIFY(window.isVisible());  // the window itself is the caller's to close
}

void WindowAnimationTest::zeroDurationSkips() {
  const Flight f = Record([] { lp::AnimateCaption(QRect(), QRect(10, 10, 400, 300), 0); });
  QVERIFY(f.elapsedMs < 50);
  QVERIFY(f.frames.isEmpty());
}

QTEST_MAIN(WindowAnimationTest)
#include "window_animation_test.moc"
