#pragma once
// Histograms, level points and level tables: the three steps by which both
// enhancement methods correct an area (a grid cell, a region): count the area's
// values per channel, find a dark and a bright point per channel from two
// percentages, and stretch the range between them to 0..255 through a lookup
// table. All bitmaps are 24-bit TMBitmaps (bytes B, G, R).
#include <array>
#include <cstdint>

#include "image/iebitmap.h"
#include "image/mbitmap.h"
#include "support/geometry.h"
#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsInvalidHistogram, "111 invalid histogram");

// Column indices of histogram and table rows.
inline constexpr int kChR = 0;
inline constexpr int kChG = 1;
inline constexpr int kChB = 2;
inline constexpr int kChL = 3;

// One row of a histogram: counters R, G, B, L in this order.
using HistogramRow = std::array<std::uint32_t, 4>;

// 256 rows, row v for the sample value v. A new histogram is all zero.
struct ChannelHistogram {
  std::array<HistogramRow, 256> Rows{};

  HistogramRow& operator[](int v) { return Rows[static_cast<std::size_t>(v)]; }
  const HistogramRow& operator[](int v) const { return Rows[static_cast<std::size_t>(v)]; }
  void Clear() { Rows = {}; }
};

// One row of a level table: outputs R, G, B, L in this order.
using LevelRow = std::array<std::int32_t, 4>;

// 256 rows, row v for the input value v. Row v's R entry is the new red sample
// for an old red sample v, and so on; L = (21 R + 71 G + 8 B) div 100 of the
// row's outputs. A new table is the identity.
struct LevelTable {
  std::array<LevelRow, 256> Rows;

  LevelTable() { SetIdentity(); }
  LevelRow& operator[](int v) { return Rows[static_cast<std::size_t>(v)]; }
  const LevelRow& operator[](int v) const { return Rows[static_cast<std::size_t>(v)]; }
  void SetIdentity();
  // Fills every row's L entry from its R, G and B entries (unsigned division).
  void FillLuminance();
};

// One level point, integer form: B, G, R in this order. Method 1's points may
// leave 0..255 after its contrast limit.
struct LevelPoint {
  std::int32_t B = 0;
  std::int32_t G = 0;
  std::int32_t R = 0;
  friend bool operator==(const LevelPoint&, const LevelPoint&) = default;
};

// The dark and the bright point.
struct LevelPoints {
  LevelPoint Dark;
  LevelPoint Bright{255, 255, 255};
};

// Byte form of a level point, packed like a pixel: R in bits 16-23, G in bits
// 8-15, B in bits 0-7.
using PackedLevelPoint = std::uint32_t;
inline constexpr PackedLevelPoint PackLevelPoint(int r, int g, int b) {
  return (static_cast<std::uint32_t>(r & 0xFF) << 16) | (static_cast<std::uint32_t>(g & 0xFF) << 8) |
         static_cast<std::uint32_t>(b & 0xFF);
}
inline constexpr PackedLevelPoint PackLevelPoint(const LevelPoint& p) {
  return PackLevelPoint(p.R, p.G, p.B);
}
inline constexpr LevelPoint UnpackLevelPoint(PackedLevelPoint p) {
  return LevelPoint{static_cast<std::int32_t>(p & 0xFF), static_cast<std::int32_t>((p >> 8) & 0xFF),
                    static_cast<std::int32_t>((p >> 16) & 0xFF)};
}

// Whether a rectangle's histogram counts the L column. FindLevelPoints never
// reads it, so a caller that only wants the points leaves it all zero.
enum class LuminanceColumn { Counted, Zero };

// Counts the pixels of the rectangle (clipped to the bitmap) into the
// histogram, which is cleared first; L = (30 R + 59 G + 11 B) div 100. With a
// mask (24-bit, same size and coordinates) only pixels whose mask pixel equals
// keyColour (pixel-packed: R in bits 16-23, G 8-15, B 0-7) are counted. A bitmap
// that is not 24-bit leaves the histogram untouched.
void RectHistogram(const TMBitmap& bitmap, const TRect& rect, const TMBitmap* mask, std::uint32_t keyColour,
                   ChannelHistogram& histogram, LuminanceColumn luminance = LuminanceColumn::Counted);
// The same for a 24-bit TIEBitmap (R, G, B in that order), without a mask.
void RectHistogram(const TIEBitmap& bitmap, const TRect& rect, ChannelHistogram& histogram,
                   LuminanceColumn luminance = LuminanceColumn::Counted);

// Counts the listed pixels into the histogram, which is cleared first;
// L = (21 R + 71 G + 8 B) div 100. Points outside the bitmap are skipped; a
// bitmap that is not 24-bit leaves the histogram untouched.
void PointHistogram(const TMBitmap& bitmap, const PackedPoint* points, std::size_t count,
                    ChannelHistogram& histogram);

// Dark and bright point from the histogram's rows 5..250 (percentages in
// percent, 3.0 meaning 3 %), with the colour-cast reduction. Returns false and
// writes nothing when those rows hold no pixel ("invalid histogram").
bool FindLevelPoints(const ChannelHistogram& histogram, float darkPercentage, float brightPercentage,
                     LevelPoint& dark, LevelPoint& bright);
bool FindLevelPoints(const ChannelHistogram& histogram, float darkPercentage, float brightPercentage,
                     LevelPoints& points);

// Stretches dark..bright to 0..255 per channel. Points equal in all three
// channels leave the table untouched. Integer form: points may lie outside
// 0..255 (rows outside 0..255 are skipped). Byte form: packed points.
void BuildLevelTable(LevelTable& table, const LevelPoint& dark, const LevelPoint& bright);
void BuildLevelTable(LevelTable& table, PackedLevelPoint dark, PackedLevelPoint bright);

// Re-derives one channel (0 R, 1 G, 2 B) of target from source with the region
// panel's shifts (-255..255). lowMoved: the low slider was the one moved. With
// apply false only the indices are computed. Outputs: the overlap (how far the
// points crossed, 0 when they did not) and the new bright and dark indices.
// The other columns of target and its L column are not touched.
void ShiftLevelChannel(const LevelTable& source, LevelTable& target, int channel, bool lowMoved, bool apply,
                       int loShift, int hiShift, int& overlap, int& brightIndex, int& darkIndex);

}  // namespace velmora
