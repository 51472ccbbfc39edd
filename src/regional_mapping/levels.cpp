// Histograms, level points and level tables.
#include "regional_mapping/levels.h"

#include "regional_mapping/region_types.h"
#include "support/exception.h"

namespace velmora {

// Row v sends value v to v in all four channels, so the table leaves every pixel as it is.
void LevelTable::SetIdentity() {
  for (int v = 0; v < 256; ++v) Rows[v] = {v, v, v, v};
}

// Overwrites each row's luminance column from its R, G and B entries, which must already be set.
// The weights add up to 100, so a grey row of 200 gives 20000 / 100 = 200, and pure red 255 gives
// 5355 / 100 = 53, truncated.
void LevelTable::FillLuminance() {
  for (auto& row : Rows) {
    const std::uint32_t sum = static_cast<std::uint32_t>(21 * row[kChR] + 71 * row[kChG] + 8 * row[kChB]);
    row[kChL] = static_cast<std::int32_t>(sum / 100u);
  }
}

void RectHistogram(const TMBitmap&, const TRect&, const TMBitmap*, std::uint32_t, ChannelHistogram&) {
  throw Exception("RectHistogram: not built yet");
}
void RegionHistogram(const TMBitmap&, TRDsc&) { throw Exception("RegionHistogram: not built yet"); }
bool FindLevelPoints(const ChannelHistogram&, float, float, LevelPoint&, LevelPoint&) {
  throw Exception("FindLevelPoints: not built yet");
}
// Hands the struct's Dark and Bright members to the overload above as its two outputs.
bool FindLevelPoints(const ChannelHistogram& histogram, float darkPercentage, float brightPercentage,
                     LevelPoints& points) {
  return FindLevelPoints(histogram, darkPercentage, brightPercentage, points.Dark, points.Bright);
}
void BuildLevelTable(LevelTable&, const LevelPoint&, const LevelPoint&) {
  throw Exception("BuildLevelTable: not built yet");
}
// Unpacks both points and builds through the LevelPoint overload.
void BuildLevelTable(LevelTable& table, PackedLevelPoint dark, PackedLevelPoint bright) {
  BuildLevelTable(table, UnpackLevelPoint(dark), UnpackLevelPoint(bright));
}
void RegionLevels(const TMBitmap&, TRDsc&, float, float) { throw Exception("RegionLevels: not built yet"); }
void ShiftLevelChannel(const LevelTable&, LevelTable&, int, bool, bool, int, int, int&, int&, int&) {
  throw Exception("ShiftLevelChannel: not built yet");
}

}  // namespace velmora
