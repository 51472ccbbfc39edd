#pragma once
// Plain integer points and rectangles shared by the layers that know nothing of a window system.
#include <cstdint>

namespace velmora {

struct TPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// A rectangle in image coordinates (y from the top); Right and Bottom are
// exclusive, as on the platform canvas.
struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  std::int32_t Width() const { return Right - Left; }
  std::int32_t Height() const { return Bottom - Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};
inline constexpr TRect Bounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
  return TRect{left, top, left + width, top + height};
}

// A 32-bit point: x (signed 16-bit) in the low half, y (signed 16-bit) in the
// high half; image coordinates, y counted from the top.
struct PackedPoint {
  std::int16_t x;
  std::int16_t y;
  friend bool operator==(const PackedPoint&, const PackedPoint&) = default;
};
static_assert(sizeof(PackedPoint) == 4);

inline constexpr PackedPoint MakePoint(int x, int y) {
  return PackedPoint{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
}
// The 32-bit value: x in bits 0-15, y in bits 16-31.
inline constexpr std::uint32_t PointValue(PackedPoint p) {
  return static_cast<std::uint16_t>(p.x) |
         (static_cast<std::uint32_t>(static_cast<std::uint16_t>(p.y)) << 16);
}
inline constexpr PackedPoint PointFromValue(std::uint32_t v) {
  return PackedPoint{static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)),
                     static_cast<std::int16_t>(static_cast<std::uint16_t>(v >> 16))};
}

}  // namespace velmora
