#include "controls/xp_label.h"

#include <QAccessible>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "controls/accessibility.h"

namespace lp {

XPLabel::XPLabel(QWidget* parent) : QLabel(parent) {
  InstallControlsAccessibility();
  setAttribute(Qt::WA_TranslucentBackground);
  fitToCaption();
}

void XPLabel::setCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  fitToCaption();
  update();
  nameBuddy();
  // A screen reader announces the new text, as it does a stock label's.
  if (accessibleName().isEmpty()) {
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

void XPLabel::setBuddy(QWidget* buddy) {
  QLabel::setBuddy(buddy);
  nameBuddy();
}

void XPLabel::nameBuddy() {
  if (buddy()) buddy()->setAccessibleName(caption_);
}

QSize XPLabel::sizeHint() const {
  return fontMetrics().size(0, caption_) + QSize(kOffset, kOffset);
}

void XPLabel::fitToCaption() {
  if (size() != sizeHint()) resize(sizeHint());
}

void XPLabel::changeEvent(QEvent* e) {
  QLabel::changeEvent(e);
  if (e->type() == QEvent::FontChange) fitToCaption();
}

void XPLabel::paintEvent(QPaintEvent*) {
  fitToCaption();
  QPainter p(this);
  const QRect r = rect().adjusted(0, 0, -kOffset, -kOffset);
  p.setPen(kBackgroundColor);
  p.drawText(r.translated(kOffset, kOffset), Qt::AlignLeft | Qt::AlignTop, caption_);
  p.setPen(kForegroundColor);
  p.drawText(r, Qt::AlignLeft | Qt::AlignTop, caption_);
}

// A press on the label is the label's, never the window's below it.
void XPLabel::mousePressEvent(QMouseEvent* e) {
  e->accept();
}

void XPLabel::mouseMoveEvent(QMouseEvent* e) {
  emit mouseMoved(e);
  e->accept();
}

}  // namespace lp
