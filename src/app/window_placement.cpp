#include "app/window_placement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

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

// _NET_FRAME_EXTENTS of the window: left, right, top, bottom.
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
#endif

}  // namespace

std::optional<QMargins> AnnouncedFrame(const QWidget* window) {
#ifdef LP_HAVE_XCB
  return ReadFrameExtents(window);
#else
  Q_UNUSED(window);
  return std::nullopt;
#endif
}

void KeepUntilQuit(QWidget* window, QWidget* owner) {
  if (!owner) QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, &QObject::deleteLater);
}

QMargins FrameMargins(const QWidget* window) {
  if (const auto announced = AnnouncedFrame(window)) return *announced;
  const QWindow* handle = window->windowHandle();
  return handle && window->isVisible() ? handle->frameMargins() : QMargins();
}

void CentreOn(QWidget* window, QWidget* mainWindow) {
  QRect area;
  if (mainWindow)
    area = mainWindow->frameGeometry();
  else if (QScreen* s = window->screen() ? window->screen() : QApplication::primaryScreen())
    area = s->availableGeometry();
  if (area.isNull()) return;
  const QMargins m = FrameMargins(window);
  const QSize outer = window->size().grownBy(m);
  // The client's own corner, so that no cached idea of the frame comes into it.
  const QPoint corner =
      area.center() - QPoint(outer.width() / 2, outer.height() / 2) + QPoint(m.left(), m.top());
  window->setGeometry(QRect(corner, window->size()));
}

OuterSizeKeeper::OuterSizeKeeper(QWidget* window, QSize outer, QWidget* mainWindow)
    : window_(window), outer_(outer), main_(mainWindow) {}

void OuterSizeKeeper::fit() {
  if (!handle_ && window_->windowHandle()) {
    handle_ = window_->windowHandle();
    handle_->installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  const QMargins m = FrameMargins(window_);
  // A free side is left to the window, which sizes it itself; it is never read back here,
  // where it may be caught half-way through a change.
  if (outer_.width() > 0) {
    const int w = outer_.width() - m.left() - m.right();
    if (window_->minimumWidth() != w || window_->maximumWidth() != w) window_->setFixedWidth(w);
  }
  if (outer_.height() > 0) {
    const int h = outer_.height() - m.top() - m.bottom();
    if (window_->minimumHeight() != h || window_->maximumHeight() != h) window_->setFixedHeight(h);
  }
  if (!placed_ || m != frame_) {
    placed_ = true;
    frame_ = m;
    CentreOn(window_, main_);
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
  if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
  const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
  // The window manager has (re)framed the window: fit once Qt is done with this event.
  if (p->window == static_cast<xcb_window_t>(handle_->winId()) && XcbConnection() &&
      p->atom == FrameExtentsAtom(XcbConnection()))
    fitLater();
#else
  Q_UNUSED(type);
  Q_UNUSED(message);
#endif
  return false;
}

}  // namespace lp
