/*
 * Builds the mask editor's display, which is the mask blended over a clean picture, lazily in
 * 128-pixel tiles. It also edits the mask with brush dabs and region fills. PendingBlend keeps one
 * waiting flag per tile: MarkAll sizes the grid, and Complete turns each run of waiting tiles that
 * a rectangle meets into one ComposeMaskRect call. The brush and the fills report what they
 * touched, either a rectangle or points that BoundsOf reduces to one, so only that part needs
 * showing again.
 */
#include "views/mask_edit.h"

#include <algorithm>
#include <cmath>

#include "image/bitmap_utils.h"
#include "regional_mapping/mask_model.h"
#include "regional_mapping/segmentation.h"

namespace velmora {

void ComposeMaskRect(TMBitmap& picture, const TISB& clean, const TMBitmap& mask, int mergePercent,
                     const TRect& rect) {
  // The clean pixels are copied back first, clipped to the smaller of the two extents, so every
  // blend starts from the clean picture rather than from an earlier blend.
  const TRect r = Intersect(
      rect, TRect{0, 0, std::min(picture.Width(), clean.Width), std::min(picture.Height(), clean.Height)});
  if (IsEmpty(r)) return;
  CopyISB(clean, TISBRegion{r.Left, r.Top, r.Width(), r.Height()}, picture.ISB(), TISBPoint{r.Left, r.Top});
  BlendBitmaps(picture, mask, mergePercent, rect);
}

void PendingBlend::MarkAll(int width, int height) {
  // Rounded up: a width of 300 gives (300 + 127) / 128 = 3 columns, and negative sizes count as 0.
  columns_ = (std::max(width, 0) + kTile - 1) / kTile;
  rows_ = (std::max(height, 0) + kTile - 1) / kTile;
  tiles_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), 1);
  waiting_ = columns_ * rows_;
}

void PendingBlend::Clear() {
  tiles_.clear();
  columns_ = rows_ = waiting_ = 0;
}

void PendingBlend::Complete(TMBitmap& picture, const TISB& clean, const TMBitmap& mask, int mergePercent,
                            const TRect& rect) {
  if (waiting_ == 0 || IsEmpty(rect) || rect.Right <= 0 || rect.Bottom <= 0) return;
  // The tiles met are clipped to the grid: Left 100 and Right 300 give columns 0 through 299 / 128
  // = 2. A rectangle lying past the grid gives left > right, so there is no work.
  const int left = std::max(rect.Left, 0) / kTile, right = std::min((rect.Right - 1) / kTile, columns_ - 1);
  const int top = std::max(rect.Top, 0) / kTile, bottom = std::min((rect.Bottom - 1) / kTile, rows_ - 1);
  for (int row = top; row <= bottom; ++row) {
    std::uint8_t* tile = tiles_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_);
    // Neighbouring waiting tiles of a row are blended as one rectangle.
    for (int c = left; c <= right;) {
      if (!tile[c]) {
        ++c;
        continue;
      }
      const int first = c;
      while (c <= right && tile[c]) tile[c++] = 0;
      // Here c stands one past the run: if tiles 0 and 1 of a row are waiting, they blend as the
      // single rectangle from x 0 to 256.
      waiting_ -= c - first;
      ComposeMaskRect(picture, clean, mask, mergePercent,
                      TRect{first * kTile, row * kTile, c * kTile, (row + 1) * kTile});
    }
  }
}

void ComposeReducedCopy(const TISB& clean, const TMBitmap& mask, int mergePercent, double zoom,
                        TZoomStyle style, TMBitmap& copy, TMBitmap& scratch) {
  BuildReducedCopy(clean, zoom, style, copy);
  BuildReducedCopy(mask.ISB(), zoom, style, scratch);
  BlendBitmaps(copy, scratch, mergePercent, TRect{0, 0, copy.Width(), copy.Height()});
}

TRect PaintBrushDab(TMBitmap& mask, TPoint centre, int u, bool square, TColor colour) {
  if (u <= 0 || mask.Empty()) return TRect{};
  const TRect box{std::max(centre.x - u, 0), std::max(centre.y - u, 0), std::min(centre.x + u, mask.Width()),
                  std::min(centre.y + u, mask.Height())};
  if (box.Right <= box.Left || box.Bottom <= box.Top) return TRect{};
  std::uint8_t b, g, r;
  SplitColour(colour, b, g, r);
  const int bpp = mask.BytesPerPixel();
  // Pixel centres (x + ½, y + ½) inside the circle of radius u around the corner
  // point (cx, cy): (2x + 1 − 2cx)² + (2y + 1 − 2cy)² ≤ 4u².
  const std::int64_t limit = 4LL * u * u;
  // Example: u = 1 at (5, 5) gives limit 4 and box rows 4 and 5; in row 4, dy = −1, rest = 3 and d
  // = 0, so pixels 4 and 5 are painted, making a 2 × 2 disc.
  for (int y = box.Top; y < box.Bottom; ++y) {
    int left = box.Left, right = box.Right;
    if (!square) {
      const std::int64_t dy = 2LL * y + 1 - 2LL * centre.y;
      const std::int64_t rest = limit - dy * dy;
      if (rest < 0) continue;
      // Largest d with (2d + 1)² ≤ rest: pixels cx − 1 − d … cx + d.
      if (rest < 1) continue;
      // The square root only estimates d; the two loops correct floating-point rounding in either
      // direction.
      std::int64_t d = static_cast<std::int64_t>((std::sqrt(static_cast<double>(rest)) - 1) / 2);
      while (d > 0 && (2 * d + 1) * (2 * d + 1) > rest) --d;
      while ((2 * d + 3) * (2 * d + 3) <= rest) ++d;
      left = std::max<int>(left, static_cast<int>(centre.x - 1 - d));
      right = std::min<int>(right, static_cast<int>(centre.x + d + 1));
    }
    std::uint8_t* p = mask.ScanLine(y) + static_cast<std::ptrdiff_t>(left) * bpp;
    for (int x = left; x < right; ++x, p += bpp) {
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  }
  return box;
}

std::vector<PackedPoint> FillSelection(const TISB& clean, const TMBitmap& mask, TPoint seed, int range,
                                       bool maskRegion) {
  const PackedPoint p = MakePoint(seed.x, seed.y);
  // Range 1 lets in only channels that differ by less than 1, so only the seed's exact colour
  // joins.
  if (maskRegion) return GrowRegionAt(mask, p, 1);
  // The growth marks the pixels it visits: it works on a copy.
  TMBitmap copy(clean.Width, clean.Height, TPixelFormat::pf24bit);
  CopyISB(clean, TISBRegion{}, copy.ISB(), TISBPoint{});
  return GrowRegionAt(std::move(copy), p, range);
}

TRect BoundsOf(const std::vector<PackedPoint>& points) {
  if (points.empty()) return TRect{};
  // Seeded with the first point as a 1 × 1 rectangle: points (3, 4) and (7, 2) give Left 3, Top 2,
  // Right 8, Bottom 5.
  TRect r{points[0].x, points[0].y, points[0].x + 1, points[0].y + 1};
  for (const PackedPoint p : points) {
    r.Left = std::min<std::int32_t>(r.Left, p.x);
    r.Top = std::min<std::int32_t>(r.Top, p.y);
    r.Right = std::max<std::int32_t>(r.Right, p.x + 1);
    r.Bottom = std::max<std::int32_t>(r.Bottom, p.y + 1);
  }
  return r;
}

void PaintSelection(TMBitmap& mask, const std::vector<PackedPoint>& points, TColor colour) {
  PaintPoints(mask, points.data(), static_cast<int>(points.size()), SwapRB(colour));
}

}  // namespace velmora
