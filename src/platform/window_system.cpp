#include "platform/window_system.h"

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <array>

#ifdef LP_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include <QtGui/qguiapplication_platform.h>
#endif

namespace lp {
namespace {

#ifdef LP_HAVE_XCB
// Gives each new X window the class of the desktop entry before it is mapped, so that docks and
// task bars match the window with the entry's StartupWMClass.
class WindowClassSetter : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::PlatformSurface && watched->isWindowType() &&
        static_cast<QPlatformSurfaceEvent*>(e)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceCreated)
      setClass(static_cast<QWindow*>(watched));
    return QObject::eventFilter(watched, e);
  }

private:
  static void setClass(QWindow* window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return;
    // Instance and class, each ending in a NUL.
    const QByteArray value = QByteArray("leafpress") + '\0' + kDesktopId + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                        XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, static_cast<uint32_t>(value.size()),
                        value.constData());
  }
};

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  xcb_atom_t atom = XCB_ATOM_NONE;
  if (r) atom = r->atom;
  free(r);
  return atom;
}

// A property of a window, up to 64 bytes of it; empty where there is none of that type.
QByteArray Property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                    xcb_atom_t type) {
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 16), nullptr);
  QByteArray value;
  if (r && r->type == type)
    value = QByteArray(static_cast<const char*>(xcb_get_property_value(r)),
                       xcb_get_property_value_length(r));
  free(r);
  return value;
}

// The name the running window manager gives itself on the X server; empty without one.
QByteArray WindowManagerName(xcb_connection_t* c) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const QByteArray check = Property(c, root, Atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
  if (check.size() != sizeof(xcb_window_t)) return {};
  xcb_window_t wm = 0;
  memcpy(&wm, check.constData(), sizeof wm);
  return Property(c, wm, Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING"));
}

// Announces a widget's X window as a toolbar each time Qt creates it: Qt writes the window's
// types then, never when it maps it. (Creating the window early with winId() to write them once
// sent the main window's next drag astray under openbox.) The utility type stays second, for
// anything that does not know a toolbar.
class ToolbarTypeSetter : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::WinIdChange) {
      auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
      const auto id = static_cast<xcb_window_t>(static_cast<QWidget*>(watched)->internalWinId());
      if (xcb_connection_t* c = x11 ? x11->connection() : nullptr; c && id) {
        const std::array<xcb_atom_t, 2> types = {Atom(c, "_NET_WM_WINDOW_TYPE_TOOLBAR"),
                                                 Atom(c, "_NET_WM_WINDOW_TYPE_UTILITY")};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, Atom(c, "_NET_WM_WINDOW_TYPE"),
                            XCB_ATOM_ATOM, 32, uint32_t(types.size()), types.data());
      }
    }
    return QObject::eventFilter(watched, e);
  }
};
#endif

}  // namespace

void AskForCloseBoxOnly(QWidget* window) {
#ifdef LP_HAVE_XCB
  auto* x11 = IsX11() ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 && WindowManagerName(x11->connection()) == "Openbox")
    window->installEventFilter(new ToolbarTypeSetter(window));
#else
  Q_UNUSED(window);
#endif
}

bool ProgramPlacesWindows() {
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool IsX11() {
  return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool IsXwayland() {
  static const bool xwayland = [] {
    if (!IsX11()) return false;
    // Xwayland names its RandR outputs so; from version 23.1 it also offers an extension.
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (std::any_of(screens.begin(), screens.end(), [](const QScreen* s) {
          return s->name().startsWith(QLatin1String("XWAYLAND"));
        }))
      return true;
#ifdef LP_HAVE_XCB
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return false;
    static const char kName[] = "XWAYLAND";
    xcb_query_extension_reply_t* r =
        xcb_query_extension_reply(c, xcb_query_extension(c, sizeof kName - 1, kName), nullptr);
    const bool present = r && r->present;
    free(r);
    return present;
#else
    return false;
#endif
  }();
  return xwayland;
}

void Minimise(QWidget* window) {
  window->showMinimized();
  if (!IsX11()) return;  // Wayland never says whether it did
  // Long enough for a window manager on a busy machine: openbox unmaps at once.
  constexpr int kAnswerMs = 1000;
  QTimer::singleShot(kAnswerMs, window, [window] {
    const QWindow* handle = window->windowHandle();
    if (window->isMinimized() && handle && handle->isExposed())
      window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  });
}

void SetDesktopIdentity(QGuiApplication& app) {
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
#ifdef LP_HAVE_XCB
  if (IsX11()) app.installEventFilter(new WindowClassSetter(&app));
#else
  Q_UNUSED(app);
#endif
}

}  // namespace lp
