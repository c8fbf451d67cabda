#pragma once
// Placing the small windows: their outer size with the frame, centred on the main window, and
// kept until the program ends.
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

class QWindow;

namespace lp {

// Without an owner, the window is deleted when the application quits.
void KeepUntilQuit(QWidget* window, QWidget* owner);

// Places a window of the given outer size centred on mainWindow (on the screen without one).
void CentreOn(QWidget* window, QWidget* mainWindow);

// Holds a window at an outer size, frame included (a side <= 0 stays as the window sets it),
// and centres it on mainWindow whenever its frame changes. The window manager frames a
// window only after mapping it, so the window calls fit() after its own handling of show,
// layout, move and resize events, and the keeper fits again once the window is exposed.
class OuterSizeKeeper : public QObject {
public:
  OuterSizeKeeper(QWidget* window, QSize outer, QWidget* mainWindow);
  void fit();

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  QWidget* window_;
  QSize outer_;
  QPointer<QWidget> main_;
  QSize frame_;  // as last seen; invalid until the first fit
  QPointer<QWindow> handle_;
};

}  // namespace lp
