#pragma once
// How the hand-drawn controls show to assistive technology: as the stock widgets they stand in
// for (a label reads as a label with its caption).

namespace lp {

// Makes the interfaces of this library's controls known to Qt; called by their constructors.
void InstallControlsAccessibility();

}  // namespace lp
