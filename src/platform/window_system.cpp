#include "platform/window_system.h"

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>

#ifdef LP_HAVE_XCB
#include <xcb/xcb.h>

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

void SetDesktopIdentity(QGuiApplication& app) {
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
#ifdef LP_HAVE_XCB
  if (IsX11()) app.installEventFilter(new WindowClassSetter(&app));
#else
  Q_UNUSED(app);
#endif
}

}  // namespace lp
