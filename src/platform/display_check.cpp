#include "platform/display_check.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#ifdef LP_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace lp {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Whether a compositor listens where libwayland would connect for this WAYLAND_DISPLAY.
bool WaylandReachable(const std::string& name) {
  if (!Env("WAYLAND_SOCKET").empty()) return true;  // a connection handed over by the parent
  if (name.empty()) return false;
  std::string path = name;
  if (name.front() != '/') {
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    path = runtime + '/' + name;
  }
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

bool XReachable(const std::string& display) {
  if (display.empty()) return false;
#ifdef LP_HAVE_XCB
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const bool ok = xcb_connection_has_error(c) == 0;
  xcb_disconnect(c);
  return ok;
#else
  return true;
#endif
}

std::string Named(const char* var, const std::string& value, const char* what) {
  if (value.empty()) return std::string(var) + " is not set";
  return std::string("no ") + what + " at " + var + "=" + value;
}

}  // namespace

std::string SettleDisplay() {
  // A Wayland compositor is tried when QT_QPA_PLATFORM is unset or lists it; X11 always, as
  // the fallback of a Wayland session too.
  bool allowWayland = true;
  const std::string requested = Env("QT_QPA_PLATFORM");
  if (!requested.empty()) {
    allowWayland = false;
    std::string_view rest = requested;
    bool first = true;
    while (!rest.empty()) {
      const size_t end = rest.find(';');
      std::string_view name = rest.substr(0, end);
      name = name.substr(0, name.find(':'));  // "xcb:option=value"
      if (name.starts_with("wayland"))
        allowWayland = true;
      else if (name != "xcb" && first)
        return {};  // offscreen, vnc, eglfs ...: Qt's own affair
      first = false;
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  const std::string wayland = Env("WAYLAND_DISPLAY"), x = Env("DISPLAY");
  if (allowWayland && WaylandReachable(wayland)) return {};
  // Where the compositor is gone, the session's X server (Xwayland or another) still serves.
  if (XReachable(x)) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return {};
  }
  if (!allowWayland) return "cannot open a window: " + Named("DISPLAY", x, "X server");
  if (wayland.empty() && x.empty())
    return "cannot open a window: neither DISPLAY nor WAYLAND_DISPLAY is set";
  return "cannot open a window: " + Named("WAYLAND_DISPLAY", wayland, "Wayland compositor") + ", " +
         Named("DISPLAY", x, "X server");
}

}  // namespace lp
