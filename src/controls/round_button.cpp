#include "controls/round_button.h"

#include <QAction>
#include <QPainter>

namespace lp {

RoundButton::RoundButton(QWidget* parent) : QPushButton(parent) {
  setAutoDefault(true);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (action_) action_->trigger();
  });
}

void RoundButton::setFaceColor(const QColor& color) {
  face_ = color;
  update();
}

QColor RoundButton::faceColor() const {
  if (face_.isValid()) return face_;
  return parentWidget() ? parentWidget()->palette().color(QPalette::Window)
                        : palette().color(QPalette::Button);
}

void RoundButton::setAction(QAction* action) {
  if (action_ == action) return;
  if (action_) disconnect(action_, nullptr, this, nullptr);
  action_ = action;
  if (action_) connect(action_, &QAction::changed, this, &RoundButton::syncFromAction);
  syncFromAction();
}

void RoundButton::syncFromAction() {
  if (!action_) return;
  setText(action_->text());
  // Named by what it does: the action's tip (its text when it has none), whatever its caption.
  setAccessibleName(action_->toolTip());
  setEnabled(action_->isEnabled());
  update();
}

QSize RoundButton::sizeHint() const {
  const QFontMetrics fm = fontMetrics();
  const int side = qMax(fm.horizontalAdvance(text()), fm.height()) * 5 / 3 + 4;
  return {side, side};
}

void RoundButton::resizeEvent(QResizeEvent* e) {
  QPushButton::resizeEvent(e);
  setMask(QRegion(rect(), QRegion::Ellipse));
}

void RoundButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor face = faceColor();
  QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(Qt::NoPen);
  p.setBrush(face);
  p.drawEllipse(r);
  p.setBrush(Qt::NoBrush);

  if (isDefault() || hasFocus()) {
    p.setPen(QPen(Qt::black, 1));
    p.drawEllipse(r);
    r.adjust(1, 1, -1, -1);
  }
  const QColor shadow = face.darker(170);
  if (isDown()) {
    p.setPen(QPen(shadow, 1));
    p.drawEllipse(r);
  } else {
    // Angles in 1/16 degree, counter-clockwise from 3 o'clock: 225..405 is the lower right.
    p.setPen(QPen(Qt::black, 1));
    p.drawArc(r, 225 * 16, 180 * 16);
    const QRectF ring = r.adjusted(1, 1, -1, -1);
    p.setPen(QPen(Qt::white, 1));
    p.drawArc(ring, 45 * 16, 180 * 16);
    p.setPen(QPen(shadow, 1));
    p.drawArc(ring, 225 * 16, 180 * 16);
  }

  p.setRenderHint(QPainter::Antialiasing, false);
  QRect caption = rect().adjusted(width() / 5, height() / 5, -width() / 5, -height() / 5);
  if (isDown()) caption.adjust(2, 2, 0, 0);
  p.setPen(palette().color(QPalette::ButtonText));
  p.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip, text());
  if (hasFocus()) {
    p.setPen(QPen(palette().color(QPalette::ButtonText), 1, Qt::DotLine));
    p.drawRect(caption.adjusted(0, 0, -1, -1));
  }
}

}  // namespace lp
