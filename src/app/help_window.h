#pragma once
// The help window: a small modeless tool window with the help text and a close button.
#include <QCursor>
#include <QFont>
#include <QString>

#include <functional>

class QWidget;

namespace lp {

inline constexpr int kHelpWindowWidth = 360;
inline constexpr int kHelpWindowHeight = 110;
inline constexpr int kHelpButtonTop = 60;     // the button's place, when the text leaves it free
inline constexpr int kHelpTextGap = 6;        // at least this between the text and the button
inline constexpr int kHelpBottomMargin = 3;   // at least this under the button
inline constexpr int kHelpWindowCursor = 66;  // numbers in the screen's cursor table
inline constexpr int kHelpButtonCursor = 22;

struct HelpWindowSetup {
  QString caption;                     // window caption
  QString text;                        // the label's text
  QString closeCaption;                // the button's caption, "&" before its accelerator
  QFont font;                          // the window's font (unset: the application's)
  std::function<QCursor(int)> cursor;  // cursor by its number; empty: the default arrow
  std::function<void()> onHelpKey;     // F1 without Shift, Ctrl or Alt inside the window
};

// Makes a new help window kept by owner (without one, the application deletes it when the
// program ends), centred on mainWindow, and shows it modelessly. The window is shown even when a
// step of its set-up throws; the exception then goes on to the caller. Its button and its close box
// hide it; Escape does not.
QWidget* ShowHelpWindow(const HelpWindowSetup& setup, QWidget* owner, QWidget* mainWindow);

}  // namespace lp
