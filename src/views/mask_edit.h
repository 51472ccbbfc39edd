#pragma once
// The pixel work of the mask editor: showing the mask blended over the clean
// picture, a brush dab and the tolerance fill. Free of widgets.
#include <cstdint>
#include <vector>

#include "image/mbitmap.h"
#include "support/geometry.h"
#include "views/view_scaling.h"

namespace velmora {

// The shown picture inside `rect`: the clean copy with the mask blended over it,
// picture · percent / 100 + mask · (100 − percent) / 100 per channel, rounded.
// Picture and mask are 24-bit bitmaps, the clean copy an 8-bit, 3-colour
// descriptor (a bitmap's or another owner's memory), all of one size.
void ComposeMaskRect(TMBitmap& picture, const TISB& clean, const TMBitmap& mask, int mergePercent,
                     const TRect& rect);

// The shown picture's parts that still wait for the blend. A new blend (editing
// starts, the share changes) only marks the picture; each square tile of it is
// blended when a part of it is first needed, so the cost follows what is shown.
class PendingBlend {
 public:
  static constexpr int kTile = 128;
  // The whole picture waits.
  void MarkAll(int width, int height);
  void Clear();
  bool Any() const { return waiting_ > 0; }
  // Blends every waiting tile that meets `rect` (ComposeMaskRect) and marks it done.
  void Complete(TMBitmap& picture, const TISB& clean, const TMBitmap& mask, int mergePercent,
                const TRect& rect);

 private:
  int columns_ = 0, rows_ = 0;
  std::vector<std::uint8_t> tiles_;  // 1 = waiting
  int waiting_ = 0;
};

// The reduced copy of the blend of clean copy and mask for a pixel-dropping zoom
// style, made at the copy's size: dropping picks pixels, so the reduction of the
// blend is the blend of the reductions, byte for byte. `scratch` holds the reduced
// mask. Clean copy (as in ComposeMaskRect) and mask are of one size.
void ComposeReducedCopy(const TISB& clean, const TMBitmap& mask, int mergePercent, double zoom,
                        TZoomStyle style, TMBitmap& copy, TMBitmap& scratch);

// Paints a filled disc (or square) in the colour (TColor order) into a 24-bit
// mask: the shape inscribed in the corners (x − u, y − u) and (x + u, y + u), the
// right and bottom corner excluded as on the platform canvas. Returns the
// rectangle of the mask that was touched (clipped; empty for u ≤ 0).
TRect PaintBrushDab(TMBitmap& mask, TPoint centre, int u, bool square, TColor colour);

// The pixels a fill at `seed` covers: with `maskRegion` the connected area of the
// seed's colour in the mask itself, otherwise the 8-connected pixels of the clean
// copy whose channels each differ from the seed's by less than `range`.
// The clean copy is described as in ComposeMaskRect.
std::vector<PackedPoint> FillSelection(const TISB& clean, const TMBitmap& mask, TPoint seed, int range,
                                       bool maskRegion);

// The smallest rectangle holding every point (empty for none).
TRect BoundsOf(const std::vector<PackedPoint>& points);

// Paints the selection into the mask in the colour (TColor order).
void PaintSelection(TMBitmap& mask, const std::vector<PackedPoint>& points, TColor colour);

}  // namespace velmora
