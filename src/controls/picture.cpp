#include "controls/picture.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>

namespace lp {

Picture::Picture(QWidget* parent) : QWidget(parent) {}

void Picture::setPicture(const QImage& image, bool transparent) {
  pixmap_ = QPixmap::fromImage(image);
  if (transparent && !image.isNull()) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb key = rgb.pixel(0, rgb.height() - 1);
    pixmap_.setMask(QBitmap::fromImage(rgb.createMaskFromColor(key, Qt::MaskInColor)));
  }
  update();
}

void Picture::setIcon(const QIcon& icon) {
  icon_ = icon;
  update();
}

void Picture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!pixmap_.isNull())
    p.drawPixmap(0, 0, pixmap_);
  else if (!icon_.isNull())
    icon_.paint(&p, QRect(QPoint(0, 0), QSize(16, 16)), Qt::AlignLeft | Qt::AlignTop);
}

void Picture::mousePressEvent(QMouseEvent* e) {
  e->accept();
  if (e->button() == Qt::LeftButton) leftDown_ = true;
  emit mouseDown(e);
}

void Picture::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  if (e->button() != Qt::LeftButton || !leftDown_) return;
  leftDown_ = false;
  if (rect().contains(e->position().toPoint())) emit clicked();
}

}  // namespace lp
