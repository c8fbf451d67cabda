#include "platform/window_system.h"

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#ifdef LP_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>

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
#endif

}  // namespace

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
