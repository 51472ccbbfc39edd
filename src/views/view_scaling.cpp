/*
 * Makes what the zoom view paints from an 8-bit pixel descriptor: a reduced copy for zooms up to 1
 * and the visible part for larger zooms. A reduced copy is filled in one of two ways. ScaleISB
 * always redoes the whole copy for the area-averaging styles. FastReduce either averages a box of
 * source pixels or picks single pixels, following a plan built from ReductionFactor,
 * ReductionBoxFor and BoxStarts. UpdateReducedCopy redoes only the part of the copy that a changed
 * image rectangle reaches, and ReducedCopySource gives the source pixels that part reads.
 * RenderMagnifiedPart fills one client rectangle, using the nearest pixel for zsStretchBlt2 or a
 * weighted average of two pixels in each direction otherwise.
 */
#include "views/view_scaling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/exception.h"
#include "support/near.h"
#include "views/view_strings.h"

namespace velmora {
namespace {

// FastReduce rejects a descriptor whose ID is neither of these two values.
bool BitmapBacked(const TISB& d) { return d.ID == 2 || d.ID == 3; }

// Formats a factor for the error text, for example 1.5 as "1.5".
std::string OneDecimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Source start of every target position of one direction.
std::vector<int> BoxStarts(int targetExtent, int sourceExtent, double factor, const ReductionAxis& axis,
                           bool drop) {
  // Positions are in fixed point with 10 fraction bits. A factor of 0.5 gives unit 2048, so target
  // k starts at source 2k.
  const std::int64_t unit = Near(1024.0 / factor);
  const int box = axis.Box();
  std::vector<int> starts(static_cast<std::size_t>(targetExtent));
  for (int k = 0; k < targetExtent; ++k) {
    int s = static_cast<int>((k * unit) >> 10);
    // A box reaches the last source pixel at most, so a side that keeps its size
    // keeps its last row or column.
    s = drop ? std::min(s, sourceExtent - 1) : std::max(std::min(s, sourceExtent - box), 0);
    starts[static_cast<std::size_t>(k)] = s;
  }
  return starts;
}

TRect Whole(const TMBitmap& b) { return TRect{0, 0, b.Width(), b.Height()}; }
TRect Whole(const TISB& b) { return TRect{0, 0, b.Width, b.Height}; }

// The bitmap format of a copy of an 8-bit descriptor's pixels.
TPixelFormat FormatOf(const TISB& picture) {
  // One plane makes an 8-bit copy, four a 32-bit one, and any other count a 24-bit one.
  return picture.ColorsPerPixel == 1   ? TPixelFormat::pf8bit
         : picture.ColorsPerPixel == 4 ? TPixelFormat::pf32bit
                                       : TPixelFormat::pf24bit;
}

// The descriptor's planes in bitmap byte order (B, G, R, A; grey: one).
std::array<int, 4> BitmapPlaneOrder(const TISB& picture) {
  // A grey picture reads plane 0 for every channel. A colour picture's planes 2, 1, 0 and 3 give
  // the bitmap's B, G, R and A bytes.
  if (picture.ColorsPerPixel == 1) return {0, 0, 0, 0};
  return {2, 1, 0, 3};
}

// The source pixels under each screen pixel of a magnified line: `first` is the
// first screen position relative to the image's edge, `extent` the zoomed extent.
struct Tap {
  int i0 = 0, i1 = 0;
  // i1 gets the remaining 256 − w0. With the default of 256 only i0 counts.
  unsigned w0 = 256;  // share of i0 in 1/256
  friend bool operator==(const Tap&, const Tap&) = default;
};
std::vector<Tap> MagnifyTaps(int first, int count, int sourceExtent, int extent) {
  std::vector<Tap> taps(static_cast<std::size_t>(std::max(count, 0)));
  const double step = static_cast<double>(sourceExtent) / extent;  // source pixels per screen pixel
  for (int k = 0; k < count; ++k) {
    // Screen pixel k covers the source interval [a, b), which is less than one source pixel wide
    // when the picture is magnified.
    const double a = (first + k) * step, b = a + step;
    Tap t;
    const double fa = std::floor(a);
    t.i0 = static_cast<int>(fa);
    t.i1 = t.i0;
    // Only an interval that goes past the next source pixel's start takes two pixels. For example,
    // step 0.3 and a = 0.9 gives i0 0, i1 1 and w0 = Near(0.1 / 0.3 · 256) = 85.
    if (std::floor(b) > fa && b > fa + 1) {
      t.i1 = t.i0 + 1;
      t.w0 = static_cast<unsigned>(Near((fa + 1 - a) / step * 256));
    }
    // Screen pixels past the picture's edges reuse the nearest edge pixel.
    t.i0 = std::clamp(t.i0, 0, sourceExtent - 1);
    t.i1 = std::clamp(t.i1, 0, sourceExtent - 1);
    taps[static_cast<std::size_t>(k)] = t;
  }
  return taps;
}

}  // namespace

TRect Intersect(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
  // Each empty result is returned as the same default rectangle.
  if (IsEmpty(r)) return TRect{};
  return r;
}

double ReductionFactor(int sourceExtent, int targetExtent) {
  // For extents above 1 the first and last pixels map onto each other, so 1000 → 500 gives 499 /
  // 999. An extent of 1 on either side uses the plain ratio.
  if (sourceExtent == 1 || targetExtent == 1) return static_cast<double>(targetExtent) / sourceExtent;
  return static_cast<double>(targetExtent - 1) / (sourceExtent - 1);
}

ReductionAxis ReductionBoxFor(double ratio, int sourceExtent) {
  ReductionAxis a;
  // The box grows with the reduction ratio, from none at ratio 1 or below to the largest band
  // above 24.
  if (ratio <= 1)
    a = {0, 0};
  else if (ratio <= 3)
    a = {1, 1};
  else if (ratio <= 6)
    a = {2, 2};
  else if (ratio <= 12)
    a = {4, 3};
  else if (ratio <= 24)
    a = {8, 4};
  else
    a = {16, 5};
  // A box too large for a small side is halved, and its shift is lowered with it. Example: ratio 8
  // gives {4, 3}, and a side of 3 turns it into {2, 2}. Halving past shift 0 throws with the
  // extent in the text.
  while (a.half > 0 && a.half >= sourceExtent) {
    a.half /= 2;
    if (--a.shift < 0) throw Exception(Res(rsReduceBadWidth) + std::to_string(sourceExtent));
  }
  if (sourceExtent < a.half || sourceExtent < 1) throw Exception(Res(rsReduceImageTooSmall));
  return a;
}

namespace {

// Boxes and box starts of a reduction from one size to another; raises the
// rsReduce… texts for factors above 1 and extents too small for a box.
struct ReductionPlan {
  ReductionAxis ax, ay;
  std::vector<int> xs, ys;
};
ReductionPlan PlanReduction(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight, bool drop) {
  const double fx = ReductionFactor(sourceWidth, targetWidth);
  const double fy = ReductionFactor(sourceHeight, targetHeight);
  // A factor above 1 would enlarge the picture. It is refused, and both factors go into the
  // message.
  if (fx > 1 || fy > 1)
    throw Exception(Res(rsReduceInvalidFactors) + "\r\n" + OneDecimal(fx) + ", " + OneDecimal(fy));
  ReductionPlan plan;
  plan.ax = ReductionBoxFor(1 / fx, sourceWidth);
  plan.ay = ReductionBoxFor(1 / fy, sourceHeight);
  plan.xs = BoxStarts(targetWidth, sourceWidth, fx, plan.ax, drop);
  plan.ys = BoxStarts(targetHeight, sourceHeight, fy, plan.ay, drop);
  return plan;
}

// The target pixels of the copy whose boxes may reach into the picture's rectangle
// (boxes span 32 source pixels at most).
TRect ReducedPartOf(const TISB& picture, const TMBitmap& copy, const TRect& imageRect) {
  const double zx = static_cast<double>(copy.Width()) / picture.Width;
  const double zy = static_cast<double>(copy.Height()) / picture.Height;
  // The rectangle is widened by 32 source pixels to the left and above, because a box that starts
  // that far away can still reach it. One more target pixel is added on each side before the
  // result is clipped to the copy.
  return Intersect(TRect{static_cast<int>(std::floor((imageRect.Left - 32) * zx)) - 1,
                         static_cast<int>(std::floor((imageRect.Top - 32) * zy)) - 1,
                         static_cast<int>(std::ceil(imageRect.Right * zx)) + 1,
                         static_cast<int>(std::ceil(imageRect.Bottom * zy)) + 1},
                   Whole(copy));
}

bool AreaAveraging(TZoomStyle style) {
  // These styles rescale through ScaleISB and always cover the whole copy.
  return style == TZoomStyle::zsScale || style == TZoomStyle::zsStretchBlt1;
}

}  // namespace

bool DropsPixels(TZoomStyle style) {
  return style == TZoomStyle::zsFastDownDrop || style == TZoomStyle::zsStretchBlt2;
}

void FastReduce(const TISB& source, const TISB& target, bool drop, TRect part) {
  if (source.Width <= 0 || source.Height <= 0) throw Exception(Res(rsReduceSourceTooSmall));
  if (target.Width <= 0 || target.Height <= 0) throw Exception(Res(rsReduceTargetTooSmall));
  // Only one or three planes of 8 bits are accepted, and the two descriptors must have the same
  // number of planes.
  if ((source.ColorsPerPixel != 1 && source.ColorsPerPixel != 3) ||
      target.ColorsPerPixel != source.ColorsPerPixel || source.BitsPerColor != 8 || target.BitsPerColor != 8)
    throw Exception(Res(rsReducePlanes));
  if (!BitmapBacked(source) || !BitmapBacked(target)) throw Exception(Res(rsReduceInvalidId));

  const TRect all{0, 0, target.Width, target.Height};
  // An empty part means the whole target; any other part is clipped to the target.
  part = IsEmpty(part) ? all : Intersect(part, all);
  if (IsEmpty(part)) return;
  // With equal sizes no reduction is needed, and the part is copied as it is.
  if (source.Width == target.Width && source.Height == target.Height) {
    CopyISB(source, TISBRegion{part.Left, part.Top, part.Width(), part.Height()}, target,
            TISBPoint{part.Left, part.Top});
    return;
  }
  const ReductionPlan plan = PlanReduction(source.Width, source.Height, target.Width, target.Height, drop);
  const std::vector<int>& xs = plan.xs;
  const std::vector<int>& ys = plan.ys;
  // The sum of a box is divided by shifting right by both axes' shifts together.
  const int bw = plan.ax.Box(), bh = plan.ay.Box(), shift = plan.ax.shift + plan.ay.shift;
  const int planes = source.ColorsPerPixel;

  for (int ty = part.Top; ty < part.Bottom; ++ty) {
    const int sy = ys[static_cast<std::size_t>(ty)];
    // Each plane is handled on its own; out follows the target pixels of that plane in XStep
    // bytes.
    for (int p = 0; p < planes; ++p) {
      std::uint8_t* out = ISBPixelAddr(target, part.Left, ty, p);
      if (drop) {
        const std::uint8_t* row = ISBPixelAddr(source, 0, sy, p);
        // When dropping, each target pixel takes the one source pixel at the start of its column.
        for (int tx = part.Left; tx < part.Right; ++tx, out += target.XStep)
          *out = row[static_cast<std::ptrdiff_t>(xs[static_cast<std::size_t>(tx)]) * source.XStep];
        continue;
      }
      for (int tx = part.Left; tx < part.Right; ++tx, out += target.XStep) {
        const int sx = xs[static_cast<std::size_t>(tx)];
        unsigned sum = 0;
        for (int j = 0; j < bh; ++j) {
          const std::uint8_t* in = ISBPixelAddr(source, sx, sy + j, p);
          for (int i = 0; i < bw; ++i, in += source.XStep) sum += *in;
        }
        *out = static_cast<std::uint8_t>(sum >> shift);
      }
    }
  }
}

void BuildReducedCopy(const TISB& picture, double zoom, TZoomStyle style, TMBitmap& copy) {
  // The copy is cleared and resized only when its size or format changes, so rebuilding at the
  // same zoom reuses its memory.
  const int w = ZoomedExtent(picture.Width, zoom), h = ZoomedExtent(picture.Height, zoom);
  if (copy.Width() != w || copy.Height() != h || copy.PixelFormat() != FormatOf(picture)) {
    copy.Clear();
    copy.SetRawPixelFormat(FormatOf(picture));
    copy.SetSize(w, h);
  }
  if (copy.Empty() || picture.Empty()) return;
  // A full build is an update with the whole picture as the changed rectangle.
  UpdateReducedCopy(picture, style, copy, Whole(picture));
}

TRect UpdateReducedCopy(const TISB& picture, TZoomStyle style, TMBitmap& copy, const TRect& imageRect) {
  const TRect whole = Whole(copy);
  // The return value is the part of the copy that was rewritten. It is empty when nothing was
  // written.
  if (copy.Empty() || picture.Empty()) return TRect{};
  switch (style) {
    case TZoomStyle::zsFastDown:
    case TZoomStyle::zsFastDownDrop:
    case TZoomStyle::zsStretchBlt2: {
      const TRect part = ReducedPartOf(picture, copy, imageRect);
      if (IsEmpty(part)) return TRect{};
      FastReduce(picture, copy.ISB(), style != TZoomStyle::zsFastDown, part);
      return part;
    }
    case TZoomStyle::zsScale:
    case TZoomStyle::zsStretchBlt1:
      // This style ignores imageRect and redoes the whole copy, which is why the whole copy is
      // returned.
      ScaleISB(picture, TISBRegion{}, copy.ISB(), TISBRegion{});
      return whole;
  }
  return TRect{};
}

TRect ReducedCopySource(const TISB& picture, TZoomStyle style, const TMBitmap& copy, const TRect& imageRect) {
  const TRect all = Whole(picture);
  // Area averaging reads the whole picture, and so do an empty copy and an empty picture.
  if (copy.Empty() || picture.Empty() || AreaAveraging(style)) return all;
  const TRect part = ReducedPartOf(picture, copy, imageRect);
  if (IsEmpty(part)) return TRect{};
  if (copy.Width() == picture.Width && copy.Height() == picture.Height) return part;
  const bool drop = DropsPixels(style);
  const ReductionPlan plan = PlanReduction(picture.Width, picture.Height, copy.Width(), copy.Height(), drop);
  const auto at = [](const std::vector<int>& starts, int k) { return starts[static_cast<std::size_t>(k)]; };
  // The source runs from the first target pixel's box start to the end of the last one's box,
  // which is one pixel long when dropping.
  return Intersect(TRect{at(plan.xs, part.Left), at(plan.ys, part.Top),
                         at(plan.xs, part.Right - 1) + (drop ? 1 : plan.ax.Box()),
                         at(plan.ys, part.Bottom - 1) + (drop ? 1 : plan.ay.Box())},
                   all);
}

bool RenderMagnifiedPart(const TISB& picture, const ViewRect& image, TZoomStyle style, const TRect& part,
                         TMBitmap& out) {
  // These styles have no magnified rendering; false is returned and out is left untouched.
  if (style == TZoomStyle::zsFastDown || style == TZoomStyle::zsFastDownDrop) return false;
  if (out.Width() != part.Width() || out.Height() != part.Height() ||
      out.PixelFormat() != FormatOf(picture)) {
    out.Clear();
    out.SetRawPixelFormat(FormatOf(picture));
    out.SetSize(part.Width(), part.Height());
  }
  // out already has the part's size here, even when nothing is drawn into it.
  if (out.Empty() || picture.Empty() || image.width <= 0 || image.height <= 0) return true;
  const int bpp = out.BytesPerPixel();
  const std::array<int, 4> planes = BitmapPlaneOrder(picture);
  // The picture's pixel x of row y, channel c in the output's byte order.
  const auto sample = [&](int x, int y, int c) { return *ISBPixelAddr(picture, x, y, planes[c]); };
  if (style == TZoomStyle::zsStretchBlt2) {
    std::vector<int> columns(static_cast<std::size_t>(part.Width()));
    for (int x = 0; x < part.Width(); ++x) {
      // 64-bit arithmetic keeps the product from overflowing. Example: a picture 100 wide shown
      // 400 wide maps client offset 7 to 7 · 100 / 400 = 1. Offsets left of the image are clamped
      // to 0.
      const std::int64_t sx =
          static_cast<std::int64_t>(part.Left + x - image.left) * picture.Width / image.width;
      columns[static_cast<std::size_t>(x)] =
          static_cast<int>(std::clamp<std::int64_t>(sx, 0, picture.Width - 1));
    }
    for (int y = 0; y < part.Height(); ++y) {
      const std::int64_t sy =
          static_cast<std::int64_t>(part.Top + y - image.top) * picture.Height / image.height;
      const int row = static_cast<int>(std::clamp<std::int64_t>(sy, 0, picture.Height - 1));
      std::uint8_t* o = out.ScanLine(y);
      for (int x = 0; x < part.Width(); ++x)
        for (int c = 0; c < bpp; ++c) *o++ = sample(columns[static_cast<std::size_t>(x)], row, c);
    }
    return true;
  }
  // Area averaging of a magnified picture: a screen pixel covers at most two source
  // pixels per direction, weighted by how much of it each covers.
  const std::vector<Tap> columns =
      MagnifyTaps(part.Left - image.left, part.Width(), picture.Width, image.width);
  const std::vector<Tap> rows =
      MagnifyTaps(part.Top - image.top, part.Height(), picture.Height, image.height);
  const std::size_t rowBytes = static_cast<std::size_t>(part.Width()) * static_cast<std::size_t>(bpp);
  for (int y = 0; y < part.Height(); ++y) {
    const Tap& ty = rows[static_cast<std::size_t>(y)];
    std::uint8_t* o = out.ScanLine(y);
    // Screen rows over the same source rows are the same row.
    if (y > 0 && ty == rows[static_cast<std::size_t>(y) - 1]) {
      std::memcpy(o, out.ScanLine(y - 1), rowBytes);
      continue;
    }
    const bool oneRow = ty.w0 == 256 || ty.i0 == ty.i1;
    for (int x = 0; x < part.Width(); ++x) {
      const Tap& tx = columns[static_cast<std::size_t>(x)];
      // When both directions use a single pixel, the source pixel is copied without weighting.
      if (oneRow && tx.w0 == 256) {
        for (int c = 0; c < bpp; ++c) *o++ = sample(tx.i0, ty.i0, c);
        continue;
      }
      for (int c = 0; c < bpp; ++c) {
        const unsigned top = sample(tx.i0, ty.i0, c) * tx.w0 + sample(tx.i1, ty.i0, c) * (256u - tx.w0);
        const unsigned bottom = sample(tx.i0, ty.i1, c) * tx.w0 + sample(tx.i1, ty.i1, c) * (256u - tx.w0);
        *o++ = static_cast<std::uint8_t>((top * ty.w0 + bottom * (256u - ty.w0) + 32768u) >> 16);
      }
    }
  }
  return true;
}

}  // namespace velmora
