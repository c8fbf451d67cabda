#pragma once
// A picture drawn at its natural size from the top-left corner; optionally the colour of its
// bottom-left pixel is not drawn. Can also hold an icon.
#include <QIcon>
#include <QPixmap>
#include <QWidget>

namespace lp {

class Picture : public QWidget {
  Q_OBJECT
public:
  explicit Picture(QWidget* parent = nullptr);

  void setPicture(const QImage& image, bool transparent);
  QPixmap pixmap() const { return pixmap_; }

  void setIcon(const QIcon& icon);
  QIcon icon() const { return icon_; }

signals:
  void mouseDown(QMouseEvent* e);  // any button
  void clicked();                  // left button released over the picture

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

private:
  QPixmap pixmap_;
  QIcon icon_;
  bool leftDown_ = false;
};

}  // namespace lp
