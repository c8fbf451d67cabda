#pragma once
// Caption drawn twice on a clear background: a dark shadow moved by Offset, then the text in
// white. Sizes itself to its caption plus Offset. Reads as a label to assistive technology, and
// names its buddy by its caption. A QLabel underneath, though it paints none of QLabel's text, so
// that its buddy reads as labelled by it, as a stock label's does.
#include <QColor>
#include <QLabel>

namespace lp {

class XPLabel : public QLabel {
  Q_OBJECT
public:
  explicit XPLabel(QWidget* parent = nullptr);

  QString caption() const { return caption_; }
  void setCaption(const QString& caption);
  QSize sizeHint() const override;

  // The control this label names.
  void setBuddy(QWidget* buddy);

  static constexpr int kOffset = 1;
  static inline const QColor kBackgroundColor{0x10, 0x1C, 0x88};  // 0x881C10
  static inline const QColor kForegroundColor{Qt::white};

signals:
  void mouseMoved(QMouseEvent* e);

protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

private:
  void fitToCaption();
  void nameBuddy();
  QString caption_;
};

}  // namespace lp
