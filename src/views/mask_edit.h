#pragma once
// The pixel work of the mask editor: showing the mask blended over the clean
// picture, a brush dab and the tolerance fill. Free of widgets.
#include <vector>

#include "image/mbitmap.h"
#include "support/geometry.h"

namespace velmora {

// The shown picture inside `rect`: the clean copy with the mask blended over it,
// picture · percent / 100 + mask · (100 − percent) / 100 per channel, rounded.
// All three are 24-bit bitmaps of one size.
void ComposeMaskRect(TMBitmap& picture, const TMBitmap& clean, const TMBitmap& mask, int mergePercent,
                     const TRect& rect);

// Paints a filled disc (or square) in the colour (TColor order) into a 24-bit
// mask: the shape inscribed in the corners (x − u, y − u) and (x + u, y + u), the
// right and bottom corner excluded as on the platform canvas. Returns the
// rectangle of the mask that was touched (clipped; empty for u ≤ 0).
TRect PaintBrushDab(TMBitmap& mask, TPoint centre, int u, bool square, TColor colour);

// The pixels a fill at `seed` covers: with `maskRegion` the connected area of the
// seed's colour in the mask itself, otherwise the 8-connected pixels of the clean
// copy whose channels each differ from the seed's by less than `range`.
std::vector<PackedPoint> FillSelection(const TMBitmap& clean, const TMBitmap& mask, TPoint seed, int range,
                                       bool maskRegion);

// The smallest rectangle holding every point (empty for none).
TRect BoundsOf(const std::vector<PackedPoint>& points);

// Paints the selection into the mask in the colour (TColor order).
void PaintSelection(TMBitmap& mask, const std::vector<PackedPoint>& points, TColor colour);

}  // namespace velmora
