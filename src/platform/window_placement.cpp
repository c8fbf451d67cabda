#include "platform/window_placement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/window_system.h"

#ifdef LP_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>

#include <QtGui/qguiapplication_platform.h>
#endif

namespace lp {
namespace {

#ifdef LP_HAVE_XCB
xcb_connection_t* XcbConnection() {
  if (QGuiApplication::platformName() != u"xcb") return nullptr;
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t FrameExtentsAtom(xcb_connection_t* c) {
  static xcb_atom_t atom = XCB_ATOM_NONE;
  if (atom == XCB_ATOM_NONE) {
    static const char kName[] = "_NET_FRAME_EXTENTS";
    const auto cookie = xcb_intern_atom(c, 0, sizeof kName - 1, kName);
    if (xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookie, nullptr)) {
      atom = r->atom;
      free(r);
    }
  }
  return atom;
}

// _NET_FRAME_EXTENTS of the window (left, right, top, bottom) in device pixels.
std::optional<QMargins> ReadFrameExtents(const QWidget* window) {
  xcb_connection_t* c = XcbConnection();
  if (!c || !window->windowHandle()) return std::nullopt;
  const auto id = static_cast<xcb_window_t>(window->windowHandle()->winId());
  const auto cookie = xcb_get_property(c, 0, id, FrameExtentsAtom(c), XCB_ATOM_CARDINAL, 0, 4);
  xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr);
  if (!r) return std::nullopt;
  std::optional<QMargins> out;
  if (r->type == XCB_ATOM_CARDINAL && r->format == 32 && xcb_get_property_value_length(r) == 16) {
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
    out = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
  }
  free(r);
  return out;
}

// A window's ConfigureNotify: its place or size as the window manager has set or reported it.
bool IsConfigureOf(const xcb_generic_event_t* e, xcb_window_t window) {
  if ((e->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY) return false;
  const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
  return c->window == window && c->event == window;
}
#endif

// Whether a pointer button is held anywhere on the screen, a drag of the window's frame by the
// window manager included, which the program itself is not told of.
bool PointerButtonDown(const QWidget* window) {
#ifdef LP_HAVE_XCB
  xcb_connection_t* c = XcbConnection();
  if (c && window->windowHandle()) {
    const auto id = static_cast<xcb_window_t>(window->windowHandle()->winId());
    if (xcb_query_pointer_reply_t* r =
            xcb_query_pointer_reply(c, xcb_query_pointer(c, id), nullptr)) {
      const bool down = r->mask & (XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 |
                                   XCB_KEY_BUT_MASK_BUTTON_3 | XCB_KEY_BUT_MASK_BUTTON_4 |
                                   XCB_KEY_BUT_MASK_BUTTON_5);
      free(r);
      return down;
    }
  }
#else
  Q_UNUSED(window);
#endif
  return QGuiApplication::mouseButtons() != Qt::NoButton;
}

// The window's own (client) rectangle of the given size that centres it, frame m included, on
// mainWindow (on the screen without one); empty when there is nowhere to centre it.
QRect CentredRect(const QWidget* window, QSize size, const QMargins& m, const QWidget* mainWindow) {
  QRect area;
  if (mainWindow)
    area = mainWindow->frameGeometry();
  else if (QScreen* s = window->screen() ? window->screen() : QApplication::primaryScreen())
    area = s->availableGeometry();
  if (area.isNull()) return {};
  const QSize outer = size.grownBy(m);
  // The client's own corner, so that no cached idea of the frame comes into it.
  const QPoint corner =
      area.center() - QPoint(outer.width() / 2, outer.height() / 2) + QPoint(m.left(), m.top());
  return {corner, size};
}

// Long enough for the window manager's answers to every request made while it frames a window,
// on a busy machine too; short enough that a move by the keyboard is soon the user's own.
constexpr int kSettleMs = 2000;

}  // namespace

std::optional<QMargins> AnnouncedFramePixels(const QWidget* window) {
#ifdef LP_HAVE_XCB
  return ReadFrameExtents(window);
#else
  Q_UNUSED(window);
  return std::nullopt;
#endif
}

std::optional<QMargins> AnnouncedFrame(const QWidget* window) {
  // The server counts device pixels; Qt's geometry is in its own, scaled units.
  if (const auto pixels = AnnouncedFramePixels(window))
    return FrameInUnits(*pixels, window->devicePixelRatioF());
  return std::nullopt;
}

void KeepUntilQuit(QWidget* window, QWidget* owner) {
  if (!owner) QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, &QObject::deleteLater);
}

QMargins FrameInUnits(const QMargins& pixels, qreal scale) {
  const auto units = [scale](int px) { return int(std::lround(px / scale)); };
  // Rounded side by side, a 1-pixel frame at scale 2 would count as two whole units.
  const int left = units(pixels.left());
  const int top = units(pixels.top());
  return {left, top, units(pixels.left() + pixels.right()) - left,
          units(pixels.top() + pixels.bottom()) - top};
}

QSize InsideSize(QSize outer, const QMargins& frame, qreal scale) {
  // Qt's resize step above scale 1: one unit, in whole pixels.
  const int step = std::max(1, qRound(scale));
  const auto inside = [scale, step](int outerUnits, int framePx) {
    const qreal wanted = outerUnits * scale - framePx;  // the inside in device pixels
    const auto asked = [scale](int units) { return qRound(units * scale); };
    const auto given = [&](int units) { return asked(units) - asked(units) % step; };
    // Nearest as shown; then nearest as asked, which Qt reads back as the same units; then the
    // roomier.
    const auto worse = [&](int a, int b) {
      const qreal ga = std::abs(given(a) - wanted), gb = std::abs(given(b) - wanted);
      if (ga != gb) return ga > gb;
      const qreal aa = std::abs(asked(a) - wanted), ab = std::abs(asked(b) - wanted);
      return aa != ab ? aa > ab : a < b;
    };
    const int near = qRound(wanted / scale);
    int best = near;
    for (int units : {near - 1, near + 1})
      if (worse(best, units)) best = units;
    return std::max(0, best);
  };
  return {inside(outer.width(), frame.left() + frame.right()),
          inside(outer.height(), frame.top() + frame.bottom())};
}

QMargins FrameMargins(const QWidget* window) {
  if (const auto announced = AnnouncedFrame(window)) return *announced;
  const QWindow* handle = window->windowHandle();
  return handle && window->isVisible() ? handle->frameMargins() : QMargins();
}

void CentreOn(QWidget* window, QWidget* mainWindow) {
  const QRect r = CentredRect(window, window->size(), FrameMargins(window), mainWindow);
  if (!r.isEmpty()) window->setGeometry(r);
}

OuterSizeKeeper::OuterSizeKeeper(QWidget* window, QSize outer, QWidget* mainWindow,
                                 std::function<QSize()> least)
    : window_(window), outer_(outer), least_(std::move(least)), main_(mainWindow), settling_(0) {}

void OuterSizeKeeper::fit() {
  if (busy_) return;  // its own moves and resizes come back here
  if (!handle_ && window_->windowHandle()) {
    handle_ = window_->windowHandle();
    handle_->installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  busy_ = true;
  const std::optional<QMargins> pixels = AnnouncedFramePixels(window_);
  const QMargins m =
      pixels ? FrameInUnits(*pixels, window_->devicePixelRatioF()) : FrameMargins(window_);
  const QSize size = innerSize(m, pixels);
  if (!ProgramPlacesWindows()) {
    frame_ = m;
    framePixels_ = pixels;
    holdSize(size);
  } else if (!placed_ || m != frame_ || pixels != framePixels_) {
    placed_ = true;
    frame_ = m;
    framePixels_ = pixels;
    settling_.setRemainingTime(kSettleMs);
    place(CentredRect(window_, size, m, main_));
  } else if (!settling_.hasExpired()) {
    const QRect target = CentredRect(window_, size, m, main_);
    const QRect now = handle_ ? handle_->geometry() : window_->geometry();
    if (now.topLeft() != target.topLeft() && PointerButtonDown(window_)) {
      settling_ = QDeadlineTimer(0);  // the user is moving it: the place is theirs from now on
      holdSize(size);
    } else if (now != target || window_->geometry() != target) {
      place(target);
    }
  } else {
    holdSize(size);
  }
  busy_ = false;
}

QSize OuterSizeKeeper::innerSize(const QMargins& m, const std::optional<QMargins>& pixels) const {
  // A frame the window manager announces is whole device pixels, finer than units at a scale.
  const QSize fixed =
      pixels ? InsideSize(outer_, *pixels, window_->devicePixelRatioF()) : outer_.shrunkBy(m);
  // A free side is left to the window, which sizes it itself; it is never read back here,
  // where it may be caught half-way through a change.
  QSize size = window_->size();
  if (outer_.width() > 0) size.setWidth(fixed.width());
  if (outer_.height() > 0) size.setHeight(fixed.height());
  return least_ ? size.expandedTo(least_()) : size;
}

void OuterSizeKeeper::place(const QRect& target) {
  if (target.isEmpty()) {
    holdSize(innerSize(frame_, framePixels_));
    return;
  }
  // Every request from here on carries the new place. A resize sent first would carry the old
  // one, the window manager's answer to it would report the old place once the window had left
  // it, and Qt would send that place back with the window's next resize.
  if (handle_ && handle_->position() != target.topLeft())
    handle_->setGeometry(QRect(target.topLeft(), window_->size()));
  holdSize(target.size());
  window_->setGeometry(target);
  // The widget may hold the target already while Qt's window holds a place reported since.
  if (handle_ && handle_->geometry() != target) handle_->setGeometry(target);
}

void OuterSizeKeeper::holdSize(QSize size) {
  const QSize low = window_->minimumSize();
  const QSize high = window_->maximumSize();
  QSize newLow = low;
  QSize newHigh = high;
  if (outer_.width() > 0) {
    newLow.setWidth(size.width());
    newHigh.setWidth(size.width());
  }
  if (outer_.height() > 0) {
    newLow.setHeight(size.height());
    newHigh.setHeight(size.height());
  }
  if (newLow == low && newHigh == high) return;
  // Both bounds reach the window manager together: a window it may resize, even for a moment,
  // gets a resize grip and a deeper frame from openbox.
  if (newLow == newHigh) {
    window_->setFixedSize(newLow);
  } else if (newLow.height() < window_->height() || newLow.width() < window_->width()) {
    window_->setMinimumSize(newLow);  // shrinking: the lower bound first resizes nothing
    window_->setMaximumSize(newHigh);
  } else {
    window_->setMaximumSize(newHigh);
    window_->setMinimumSize(newLow);
  }
}

void OuterSizeKeeper::fitLater() {
  QTimer::singleShot(0, this, [this] {
    if (window_->isVisible()) fit();
  });
}

bool OuterSizeKeeper::eventFilter(QObject* watched, QEvent* e) {
  // Mapped: a frame may have come with it.
  if (watched == handle_ && e->type() == QEvent::Expose && window_->isVisible()) fitLater();
  return QObject::eventFilter(watched, e);
}

bool OuterSizeKeeper::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
#ifdef LP_HAVE_XCB
  if (type != "xcb_generic_event_t" || !handle_) return false;
  const auto* e = static_cast<const xcb_generic_event_t*>(message);
  const auto id = static_cast<xcb_window_t>(handle_->winId());
  // Qt may take a reported place without telling the widget: look once it has.
  if (IsConfigureOf(e, id)) {
    if (!settling_.hasExpired()) fitLater();
    return false;
  }
  if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
  const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
  // The window manager has (re)framed the window: fit once Qt is done with this event.
  if (p->window == id && XcbConnection() && p->atom == FrameExtentsAtom(XcbConnection()))
    fitLater();
#else
  Q_UNUSED(type);
  Q_UNUSED(message);
#endif
  return false;
}

}  // namespace lp
