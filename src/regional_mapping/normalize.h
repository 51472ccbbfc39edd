#pragma once
// Level normalisation: every region's pixels are mapped through the region's
// level table, blended near a border with the neighbouring region's table.
#include <array>
#include <cstdint>

#include "image/mbitmap.h"
#include "regional_mapping/region_types.h"
#include "support/progress.h"
#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsInterpolationFactor, "the interpolation factor must lie between 0 and 1");
VELMORA_RESOURCE_STRING(rsDistanceMapMismatch, "the distance map does not fit the picture");
VELMORA_RESOURCE_STRING(rsPictureNot24Bit, "the picture must be 24-bit");

// The neighbour's share in 1/1024 by distance 0..251 (at most 512).
using WeightCurve = std::array<std::uint32_t, 252>;

// Entries 0..radius of the curve (the rest 0): linear, 512 falling to 0 at the
// radius, or exponential, 512 falling to 512 * x at the radius. A radius below
// 1 gives an all-zero curve. Raises rsRadiusTooLarge (distance_map.h) above 251 and
// rsInterpolationFactor for an exponential curve with x outside (0, 1].
WeightCurve MakeWeightCurve(int radius, float x, bool linear);

struct NormalizeParams {
  float interpolation = 0.005f;  // the exponential curve's share at the radius (x)
  bool linear = false;           // a linear curve instead
  int regionIndex = -1;          // -1: every region
  int radius = -1;               // blending reach; -1: no map, no blending
};

// Maps the pixels of all regions (regionIndex -1) or of region regionIndex of
// the 24-bit picture in place through their tables, blending within radius of a
// border with the neighbour the distance map names (map may be null without
// blending). Reports "normalize" after every slice of pixels (the caller
// decides how many of these reach the screen) and the end (-1) on every way
// out. Stopped: the report asked to stop; the pixels done so far changed and
// the rest untouched. Pixels of no region are not touched. Bad input raises an
// Exception before any pixel changes.
EngineOutcome Normalize(TMBitmap& picture, const TMBitmap* map, const RegionList& regions,
                        const NormalizeParams& params, const Progress& progress);

}  // namespace velmora
