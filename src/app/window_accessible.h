#pragma once
// The main window as assistive technology sees it: a window whose helpers that never show (the
// hidden menu bar, the hidden line buttons, the icon frames) are left out.
namespace lp {

// Makes the main window's interface known to Qt; called by its constructor.
void InstallWindowAccessibility();

}  // namespace lp
