#pragma once
// What the window system lets a program do with its windows, and the name the desktop knows the
// program by.
#include <QString>

class QGuiApplication;
class QWidget;

namespace lp {

// The name of the desktop entry, the Wayland application id and the X11 window class.
inline constexpr const char* kDesktopId = "org.leafpress.LeafPress";

// True on X11 (and the off-screen test platform): a program places its own top-level windows
// and is told when one is minimised. False on Wayland, where the compositor places every window
// and never reports minimising.
bool ProgramPlacesWindows();

// True where the program talks to an X server.
bool IsX11();

// True where that X server is a Wayland compositor's Xwayland: its windows reach the screen
// through the compositor.
bool IsXwayland();

// Minimises the window. On X11, where the window manager may not minimise it (weston's Xwayland
// never does) or none runs, a window still on the screen a moment later is put back in its
// normal state, so that it does not count as minimised while it shows.
void Minimise(QWidget* window);

// Where window flags without minimise and maximise buttons are not enough for a frame with a close
// box alone, asks for it otherwise; call before the window is first shown. openbox keeps the
// minimise box of every window type but a toolbar's, whatever the flags and Motif hints say: there
// the window is announced as a toolbar, which openbox otherwise treats as it treats the utility
// window Qt makes of a tool.
void AskForCloseBoxOnly(QWidget* window);

// Names the program for the desktop: its desktop entry (the Wayland application id) and, on X11,
// the class of every window it creates.
void SetDesktopIdentity(QGuiApplication& app);

}  // namespace lp
