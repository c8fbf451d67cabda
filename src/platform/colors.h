/*
 * Converts TColor values to QColor and names a few colours in the same layout.
 */
#pragma once
// TColor (0x00BBGGRR) to QColor.
#include <QColor>

#include "convert/conversion_run.h"

namespace lp {

inline QColor ToQColor(TColor c) {
  // Red sits in the low byte: clMaroon, 0x000080, gives red 128, green 0 and blue 0.
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clCream = 0xF0FBFF;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;

}  // namespace lp
