#pragma once
// Push button painted in the Windows XP style; "&" in the caption marks the Alt accelerator.
#include <QPushButton>

namespace lp {

class XPButton : public QPushButton {
  Q_OBJECT
public:
  explicit XPButton(QWidget* parent = nullptr);
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
};

}  // namespace lp
