#pragma once
// Round push button: clipped to the ellipse of its rectangle, filled with its face colour and
// ringed in 3-D. Its caption can come from a bound action, which a click then triggers; the
// action's tip then names it to assistive technology.
#include <QColor>
#include <QPointer>
#include <QPushButton>

class QAction;

namespace lp {

class RoundButton : public QPushButton {
  Q_OBJECT
public:
  explicit RoundButton(QWidget* parent = nullptr);

  // Invalid: the parent's window colour.
  void setFaceColor(const QColor& color);
  QColor faceColor() const;

  void setAction(QAction* action);
  QAction* action() const { return action_; }

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  void syncFromAction();
  QColor face_;
  QPointer<QAction> action_;
};

}  // namespace lp
