#pragma once
// The pixel work behind a zoomed view: the reduced copy of a picture in one of the
// zoom styles (area averaging, power-of-two boxes, pixel dropping) and the screen
// pixels of a magnified picture, computed for the visible part only.
#include "image/isb.h"
#include "image/mbitmap.h"
#include "support/geometry.h"
#include "views/view_geometry.h"

namespace velmora {

enum class TZoomStyle { zsScale, zsFastDown, zsFastDownDrop, zsStretchBlt1, zsStretchBlt2 };

// One direction of a power-of-two reduction: boxes of 2·half pixels (one pixel
// when half is 0) whose sums are shifted right by `shift`.
struct ReductionAxis {
  int half = 0;
  int shift = 0;
  int Box() const { return half > 0 ? 2 * half : 1; }
  friend bool operator==(const ReductionAxis&, const ReductionAxis&) = default;
};

// The reduction factor of one direction: (target − 1) / (source − 1), or
// target / source where either side is one pixel.
double ReductionFactor(int sourceExtent, int targetExtent);
// The box for a reduction ratio (source / target) over a source extent; raises
// rsReduceBadWidth or rsReduceImageTooSmall when the extent cannot hold a box.
ReductionAxis ReductionBoxFor(double ratio, int sourceExtent);

// Reduces the source descriptor into the target one (both bitmap memory, 1 or 3
// colours): each target pixel is the average of its box (`drop` false) or the
// source pixel at the box start (`drop` true). Only target pixels inside `part`
// are written; an empty part means all. Raises the rsReduce… texts.
void FastReduce(const TISB& source, const TISB& target, bool drop, TRect part = {});

// The pictures below are 8-bit descriptors of 1, 3 or 4 colours (a bitmap's ISB
// or another owner's memory); copies and screen parts are bitmaps of as many colours.
// The reduced copy for a zoom below the zoom centre: round(width · zoom) ×
// round(height · zoom), filled by the style.
void BuildReducedCopy(const TISB& picture, double zoom, TZoomStyle style, TMBitmap& copy);
// After the picture changed inside `imageRect`: refreshes the pixels of the copy
// that depend on it and returns their rectangle in the copy. Area-averaging styles
// rebuild the whole copy (and return all of it).
TRect UpdateReducedCopy(const TISB& picture, TZoomStyle style, TMBitmap& copy, const TRect& imageRect);

// The picture's pixels UpdateReducedCopy reads for a change inside `imageRect`
// (all of them for the area-averaging styles).
TRect ReducedCopySource(const TISB& picture, TZoomStyle style, const TMBitmap& copy, const TRect& imageRect);
// The styles whose reduced copy picks source pixels instead of averaging them.
bool DropsPixels(TZoomStyle style);

// The screen pixels of `part` (client coordinates) of a magnified picture shown
// at `image`: `out` becomes part-sized in the picture's format. zsScale and
// zsStretchBlt1 interpolate (area averaging), zsStretchBlt2 repeats pixels; the
// fast styles draw nothing (false).
bool RenderMagnifiedPart(const TISB& picture, const ViewRect& image, TZoomStyle style, const TRect& part,
                         TMBitmap& out);

// The part of a and b both cover; empty (zero size) when they do not meet.
TRect Intersect(const TRect& a, const TRect& b);
inline bool IsEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

}  // namespace velmora
