#pragma once
// Region boundaries traced into ordered contours. Every 8-connected part of a
// region is traced on its own: its outer boundary first, then its holes, each
// as a closed walk of 8-adjacent pixels.
#include <cstddef>
#include <cstdint>

#include "image/mbitmap.h"
#include "regional_mapping/region_types.h"
#include "support/progress.h"
#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsNotAContourPoint, "not a contour point");
VELMORA_RESOURCE_STRING(rsRegionPointOutside, "region point outside the image");
VELMORA_RESOURCE_STRING(rsTracingBitmapFormat, "the tracing bitmap must be 24-bit");

// Neighbour directions, clockwise from north (y grows downwards); arithmetic modulo 8.
inline constexpr int kDirX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
inline constexpr int kDirY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

// Raises rsRegionPointOutside unless each of the points lies in a w x h image.
void RequirePointsInside(const PackedPoint* points, std::size_t count, int w, int h);

// Fills every region's Contours (from the last region to the first) using the
// 24-bit tracing bitmap as scratch (any contents; white when the call returns
// normally). Reports "border" after each region. Stopped: the report asked to
// stop; the regions traced so far keep their contours. Raises
// rsRegionPointOutside for a region pixel outside the bitmap.
EngineOutcome TraceBorders(TMBitmap& tracing, RegionList& regions, const Progress& progress);
// The same for a w x h image without a bitmap of its own.
EngineOutcome TraceBorders(int w, int h, RegionList& regions, const Progress& progress);

// Searches a 24-bit bitmap in reading order from searchPos (the first row from
// its x, later rows from x = 0) for a contour start: a pixel of regionColour in
// the first or last column (outside (-1, -1)), or one whose right neighbour has
// outsideColour (outside: that neighbour). On success searchPos becomes the
// start. Colours in TColor order.
bool FindContourStart(const TMBitmap& bitmap, PackedPoint& searchPos, PackedPoint& outside,
                      TColor outsideColour, TColor regionColour);

// Moore boundary tracing of one contour from start in a 24-bit bitmap; pixels
// of regionColour or tracedColour belong to the region, startColour marks the
// start while tracing. Fills contour (Points, Count, Outside). Returns false
// when no start pixel with a neighbour outside the region is found along the
// start's row; raises rsNotAContourPoint when the start is not of regionColour.
bool TraceContour(TMBitmap& bitmap, TColor regionColour, TColor startColour, TBrdrDsc& contour,
                  PackedPoint start, TColor tracedColour);

}  // namespace velmora
