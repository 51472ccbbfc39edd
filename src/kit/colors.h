#pragma once
// Colours as the kit's callers give them: TColor order (red in bits 0-7, green 8-15,
// blue 16-23), so that the numbers of the window designs can be used as they stand.
#include <QColor>
#include <cstdint>

namespace velmora {

using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clSilver = 0xC0C0C0;

inline constexpr int RedOf(TColor c) { return static_cast<int>(c & 0xFF); }
inline constexpr int GreenOf(TColor c) { return static_cast<int>((c >> 8) & 0xFF); }
inline constexpr int BlueOf(TColor c) { return static_cast<int>((c >> 16) & 0xFF); }
inline constexpr TColor MakeTColor(int r, int g, int b) {
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}

inline QColor ToQColor(TColor c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }
inline TColor FromQColor(const QColor& c) { return MakeTColor(c.red(), c.green(), c.blue()); }

// Each channel round((1 - t)·a + t·b), t clamped to 0..1 (a negative t gives a).
TColor BlendColor(TColor a, TColor b, double t);
QColor BlendColor(const QColor& a, const QColor& b, double t);

// Each channel (a + b) / 2, rounded: the message box buttons' pressed colour.
TColor MixColor(TColor a, TColor b);

// A highlighted colour item of a menu: 50 more per channel, a channel above 255
// mirrored back (510 - value).
TColor BrightenColor(TColor c);

}  // namespace velmora
