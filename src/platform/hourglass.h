#pragma once
// The hourglass over the whole application. Like a screen-wide cursor setting: turning it on
// twice and off once leaves the normal cursor.

namespace lp {

void SetHourglass(bool on);
bool HourglassOn();

}  // namespace lp
