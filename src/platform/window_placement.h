#pragma once
// Placing the small windows: their outer size with the frame, centred on the main window, and
// kept until the program ends.
#include <QAbstractNativeEventFilter>
#include <QDeadlineTimer>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

class QWindow;

namespace lp {

// Without an owner, the window is deleted when the application quits.
void KeepUntilQuit(QWidget* window, QWidget* owner);

// The frame a window manager has put around a top-level window, as it announces it on the X
// server (asked afresh each time), in the window's own units at a high-DPI scale; none before it
// has framed the window, without one, and off X11.
std::optional<QMargins> AnnouncedFrame(const QWidget* window);

// The same frame in device pixels.
std::optional<QMargins> AnnouncedFramePixels(const QWidget* window);

// The announced frame; without one, Qt's idea of it (on Wayland, the frame Qt draws itself).
QMargins FrameMargins(const QWidget* window);

// A frame of device pixels in units of `scale` pixels, the two sides of an axis rounded together,
// so that the frame's width and height are as near to whole units as can be.
QMargins FrameInUnits(const QMargins& pixels, qreal scale);

// The inside size, in units, of a window whose outer size with a frame of device pixels comes
// nearest to `outer` units at `scale`. The window gets whole device pixels and, at a scale other
// than 1, a multiple of Qt's resize step (one unit in whole pixels), which the window manager
// keeps it to.
QSize InsideSize(QSize outer, const QMargins& frame, qreal scale);

// Places a window centred on mainWindow (on the screen without one), its frame included.
void CentreOn(QWidget* window, QWidget* mainWindow);

// Holds a window at an outer size, frame included (a side <= 0 stays as the window sets it),
// and centres it on mainWindow whenever its frame changes. The window calls fit() after its
// own handling of show, layout, move and resize events; the keeper also fits when the window
// manager announces a new frame, whenever that comes, so it never depends on when Qt learns it.
//
// While the window manager settles a newly framed window, the place is the keeper's: answers to
// earlier requests can report a place the window has already left, and Qt sends such a place
// back to the window manager with its next resize. A move away from the centre in that time is
// put right, unless a pointer button is down (the user dragging the frame), which ends it.
//
// Where the content needs more room inside than the outer size leaves (a large font, a deep
// frame), the window grows to hold it: `least` gives that inside size.
//
// Where the compositor places windows (Wayland), only the size is kept: a window with a parent is
// placed over it by the compositor.
class OuterSizeKeeper : public QObject, public QAbstractNativeEventFilter {
public:
  OuterSizeKeeper(QWidget* window, QSize outer, QWidget* mainWindow,
                  std::function<QSize()> least = {});
  void fit();

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

private:
  void fitLater();
  QSize innerSize(const QMargins& m, const std::optional<QMargins>& pixels) const;
  void place(const QRect& target);
  void holdSize(QSize size);

  QWidget* window_;
  QSize outer_;
  std::function<QSize()> least_;
  QPointer<QWidget> main_;
  QMargins frame_;
  std::optional<QMargins> framePixels_;
  bool placed_ = false;
  bool busy_ = false;
  QDeadlineTimer settling_;
  QPointer<QWindow> handle_;
};

}  // namespace lp
