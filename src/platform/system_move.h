#pragma once
// Moving a frameless window by the window manager, as its title bar would.
class QWindow;

namespace lp {

// Hands the window's move to the window manager, which follows the pointer until the left
// button is released; false where none takes it.
bool StartSystemMove(QWindow* window);

// Ends a move handed over that is still waiting for its release: one that came before the
// window manager took the pointer (a press and release with no time between, as a touchpad
// tap sends) never reaches it, and it would keep the window on the pointer and the keyboard
// grabbed until the next click. Nothing happens where no such move is under way.
void CancelSystemMove(QWindow* window);

}  // namespace lp
