#pragma once
// The caption flight shown when a window opens or closes: a title-bar strip that travels
// between an empty rectangle in the screen's top-left corner and the window's rectangle.
#include <QRect>

class QWidget;

namespace lp {

// Length of the flight the window uses, in milliseconds.
inline constexpr int kCaptionFlightMs = 200;

// Flies a caption bar from `from` to `to` (screen coordinates) and returns when it lands.
// The bar ignores input and the wait lets no user input through. durationMs <= 0 skips it, and
// so does a window system that places windows itself (Wayland) or shows them late (Xwayland).
void AnimateCaption(const QRect& from, const QRect& to, int durationMs = kCaptionFlightMs);

// From the screen's corner to the window's frame (opening), and back (closing).
void AnimateWindowOpening(QWidget* window, int durationMs = kCaptionFlightMs);
void AnimateWindowClosing(QWidget* window, int durationMs = kCaptionFlightMs);

}  // namespace lp
