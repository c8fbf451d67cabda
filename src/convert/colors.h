#pragma once
// Colours as 0x00BBGGRR, the one form every layer passes around; the window turns them into its
// toolkit's colour type with ToColor.
#include <cstdint>

namespace lp {

using TColor = std::uint32_t;

inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clCream = 0xF0FBFF;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;

constexpr int RedOf(TColor c) {
  return static_cast<int>(c & 0xFF);
}
constexpr int GreenOf(TColor c) {
  return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int BlueOf(TColor c) {
  return static_cast<int>((c >> 16) & 0xFF);
}

// Any colour type built from red, green and blue, e.g. ToColor<QColor>(clNavy); the engine
// stays free of the toolkit.
template <class Color>
Color ToColor(TColor c) {
  return Color(RedOf(c), GreenOf(c), BlueOf(c));
}

}  // namespace lp
