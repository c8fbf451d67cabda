#include "controls/xp_button.h"

#include <QLinearGradient>
#include <QPainter>

namespace lp {

namespace {
constexpr int kFocusRectOffset = 3;
const QColor kFrame(0, 60, 116);
const QColor kHoverFrame(248, 179, 48);
const QColor kFocusFrame(105, 130, 238);
const QColor kDisabledFrame(201, 199, 186);
const QColor kDisabledFace(245, 244, 234);
const QColor kDisabledText(161, 161, 146);
}  // namespace

XPButton::XPButton(QWidget* parent) : QPushButton(parent) {
  setAutoDefault(true);  // Enter presses the focused button outside dialogs too
  setAttribute(Qt::WA_Hover);
}

QSize XPButton::sizeHint() const {
  const QFontMetrics fm = fontMetrics();
  QString shown = text();
  shown.remove(QLatin1Char('&'));
  return {fm.horizontalAdvance(shown) + 16, fm.height() + 10};
}

void XPButton::enterEvent(QEnterEvent* e) {
  QPushButton::enterEvent(e);
  update();
}

void XPButton::leaveEvent(QEvent* e) {
  QPushButton::leaveEvent(e);
  update();
}

void XPButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QRectF inner = outer.adjusted(1.5, 1.5, -1.5, -1.5);
  const int flags = Qt::AlignCenter | Qt::TextShowMnemonic;

  if (!isEnabled()) {
    p.setPen(kDisabledFrame);
    p.setBrush(kDisabledFace);
    p.drawRoundedRect(outer, 3, 3);
    p.setPen(kDisabledText);
    p.drawText(rect(), flags, text());
    return;
  }

  QLinearGradient face(0, 0, 0, height());
  if (isDown()) {
    face.setColorAt(0, QColor(205, 205, 195));
    face.setColorAt(1, QColor(226, 226, 218));
  } else {
    face.setColorAt(0, Qt::white);
    face.setColorAt(1, QColor(214, 208, 197));
  }
  p.setPen(kFrame);
  p.setBrush(face);
  p.drawRoundedRect(outer, 3, 3);

  const bool hover = underMouse() && !isDown();
  if (hover || hasFocus() || isDefault()) {
    p.setPen(QPen(hover ? kHoverFrame : kFocusFrame, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(inner, 2, 2);
  }

  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::black);
  p.drawText(rect(), flags, text());
  if (hasFocus()) {
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.drawRect(rect().adjusted(kFocusRectOffset, kFocusRectOffset, -kFocusRectOffset - 1,
                               -kFocusRectOffset - 1));
  }
}

}  // namespace lp
