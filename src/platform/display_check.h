#pragma once
// The windowing system the window will use, settled before Qt starts: a display that cannot be
// reached is one line and status 1 instead of Qt's abort, and a Wayland socket with no
// compositor behind it gives way to X11.
#include <string>

namespace lp {

// Checks the Wayland compositor (WAYLAND_DISPLAY) and the X server (DISPLAY) the environment
// names, as far as QT_QPA_PLATFORM allows each (unset: both). When the Wayland one cannot be
// reached and the X one can, sets QT_QPA_PLATFORM to xcb. Returns an empty string when the
// window can open, else the problem in one line, naming the variables. Platforms other than
// Wayland and X11 (offscreen, vnc, ...) are left to Qt.
std::string SettleDisplay();

}  // namespace lp
