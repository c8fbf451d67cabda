#include "platform/window_animation.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>

#include "platform/window_system.h"

namespace lp {
namespace {

constexpr int kBarHeight = 18;

class CaptionBar : public QWidget {
public:
  CaptionBar()
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                             Qt::WindowTransparentForInput) {
    setObjectName(QStringLiteral("captionFlight"));
    setAttribute(Qt::WA_ShowWithoutActivating);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(0, 0, width(), 0);
    g.setColorAt(0, QColor(0x00, 0x54, 0xE3));
    g.setColorAt(1, QColor(0x3D, 0x95, 0xFF));
    p.fillRect(rect(), g);
  }
};

QRect ScreenCorner(QWidget* window) {
  QScreen* s = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  return QRect(s ? s->geometry().topLeft() : QPoint(0, 0), QSize(0, 0));
}

}  // namespace

void AnimateCaption(const QRect& from, const QRect& to, int durationMs) {
  // Where the compositor places every window, the bar would land anywhere but on the window.
  // Under Xwayland it shows each place with the picture of an earlier size, and the last
  // picture stays on the window's corner for about a second after the bar is gone.
  if (durationMs <= 0 || !ProgramPlacesWindows() || IsXwayland()) return;
  CaptionBar bar;
  QVariantAnimation anim;
  anim.setStartValue(from);
  anim.setEndValue(to);
  anim.setDuration(durationMs);
  const auto place = [&bar](const QRect& r) {
    if (r.width() <= 0 || r.height() <= 0) {
      bar.hide();
      return;
    }
    bar.setGeometry(r.x(), r.y(), r.width(), std::min(kBarHeight, r.height()));
    if (!bar.isVisible()) bar.show();
  };
  QObject::connect(&anim, &QVariantAnimation::valueChanged, &bar,
                   [&place](const QVariant& v) { place(v.toRect()); });
  // The animation does not report its start value, so the first frame is drawn here.
  place(from);
  QEventLoop loop;
  QObject::connect(&anim, &QVariantAnimation::finished, &loop, &QEventLoop::quit);
  anim.start();
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void AnimateWindowOpening(QWidget* window, int durationMs) {
  if (window) AnimateCaption(ScreenCorner(window), window->frameGeometry(), durationMs);
}

void AnimateWindowClosing(QWidget* window, int durationMs) {
  if (window) AnimateCaption(window->frameGeometry(), ScreenCorner(window), durationMs);
}

}  // namespace lp
