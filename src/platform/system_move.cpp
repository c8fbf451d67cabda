#include "platform/system_move.h"

#include <QCursor>
#include <QGuiApplication>
#include <QWindow>

#ifdef LP_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>

#include <QtGui/qguiapplication_platform.h>
#endif

namespace lp {

bool StartSystemMove(QWindow* window) {
  return window && window->startSystemMove();
}

void CancelSystemMove(QWindow* window) {
#ifdef LP_HAVE_XCB
  // Wayland's compositor sees the release itself; X's window managers learn of it only from
  // the pointer grab they took too late.
  if (!window || QGuiApplication::platformName() != u"xcb") return;
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return;
  static const char kName[] = "_NET_WM_MOVERESIZE";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
  if (!atom) return;
  constexpr quint32 kMoveResizeCancel = 11;
  constexpr quint32 kSourceApplication = 1;
  const QPoint at = QCursor::pos(window->screen());
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(window->winId());
  event.type = atom->atom;
  event.data.data32[0] = quint32(at.x());
  event.data.data32[1] = quint32(at.y());
  event.data.data32[2] = kMoveResizeCancel;
  event.data.data32[3] = 1;  // the left button
  event.data.data32[4] = kSourceApplication;
  free(atom);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_send_event(c, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(c);
#else
  Q_UNUSED(window);
#endif
}

}  // namespace lp
