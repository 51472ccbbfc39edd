#pragma once
// The border distance map: for every pixel near a region boundary, the distance
// to the nearest contour of the neighbouring region and that region's index.
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/mbitmap.h"
#include "regional_mapping/region_types.h"
#include "support/progress.h"
#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsRadiusTooLarge, "444 Radius > MaxRadius");

// Largest radius of a zone (and of border blending).
inline constexpr int kMaxRadius = 251;
// Distance of a map entry that has no neighbour within reach.
inline constexpr std::uint16_t kNoDistance = 65535;

// One map entry. In the 32-bit map bitmap the distance is the low and the
// region index the high 16 bits of the pixel.
struct DistanceEntry {
  std::uint16_t Distance = kNoDistance;
  std::uint16_t Region = kNoDistance;
};

inline DistanceEntry DistanceAt(const TMBitmap& map, int x, int y) {
  std::uint32_t v;
  std::memcpy(&v, map.ScanLine(y) + static_cast<std::size_t>(x) * 4, 4);
  return DistanceEntry{static_cast<std::uint16_t>(v & 0xFFFF), static_cast<std::uint16_t>(v >> 16)};
}

struct CircleOffset {
  int dx = 0;
  int dy = 0;
  friend bool operator==(const CircleOffset&, const CircleOffset&) = default;
};

// The offsets of a circle of that radius (0..kMaxRadius), one per whole degree
// 0..360 with repeats of the previous offset left out (at most 361).
std::vector<CircleOffset> CircleOffsets(int radius);

// Builds the map (replaced by a 32-bit bitmap of the mask's size) from the
// regions' contours: for every region from the last to the first, the zone of
// the radius around its contours outside the region gets the distance to the
// region's nearest contour point where that is smaller than the entry so far.
// Only the mask's size is used. Reports "analyze" after every region. Stopped:
// the report asked to stop (the map then holds what was built so far). Raises
// rsRadiusTooLarge above kMaxRadius; a negative radius gives an empty map.
EngineOutcome BuildDistanceMap(const TMBitmap& mask, const RegionList& regions, int radius, TMBitmap& map,
                               const Progress& progress);

// Distance from image pixel (x, y) to the nearest point of each of the
// region's contours (coarse-to-fine search along the contour); stores
// (distance, regionIndex) in the map where the distance is smaller.
void NearestContourDistance(int x, int y, const TRDsc& region, TMBitmap& map, int regionIndex);

}  // namespace velmora
