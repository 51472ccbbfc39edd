// Contour tracing: Moore boundary tracing of every part of every region.
#include "regional_mapping/contours.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "regional_mapping/flood_fill.h"
#include "support/exception.h"
#include "support/parallel.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsBorderCaption, "border");

namespace {

// Points are appended in blocks of this many entries.
constexpr std::size_t kPointBlock = 30000;

// Direct access to the pixels of a 24-bit bitmap (rows bottom-up in memory).
class Raster24 {
 public:
  explicit Raster24(const TMBitmap& b)
      : row0_(const_cast<std::uint8_t*>(b.ScanLine(0))),
        stride_(-static_cast<std::ptrdiff_t>(b.RowBytes())),
        w_(b.Width()),
        h_(b.Height()) {}
  int Width() const { return w_; }
  int Height() const { return h_; }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }
  std::uint8_t* At(int x, int y) const { return row0_ + y * stride_ + 3 * static_cast<std::ptrdiff_t>(x); }
  std::uint32_t Get(int x, int y) const {
    const std::uint8_t* p = At(x, y);
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
  }
  void Set(int x, int y, std::uint32_t c) const {
    std::uint8_t* p = At(x, y);
    p[0] = static_cast<std::uint8_t>(c);
    p[1] = static_cast<std::uint8_t>(c >> 8);
    p[2] = static_cast<std::uint8_t>(c >> 16);
  }
  // Columns [left, right) of rows [top, bottom) become white.
  void FillWhite(int left, int top, int right, int bottom) const {
    for (int y = top; y < bottom; ++y)
      std::memset(At(left, y), 0xFF, 3 * static_cast<std::size_t>(right - left));
  }

 private:
  std::uint8_t* row0_;
  std::ptrdiff_t stride_;
  int w_;
  int h_;
};

// One byte a pixel, rows top-down: the tracing's own state in the low bits
// (0 is white) and whether the pixel belongs to the region being traced. A
// third of a 24-bit bitmap's memory and traffic, and one load for both.
class RasterPlane {
 public:
  static constexpr std::uint8_t kMember = 8;

  RasterPlane(int w, int h)
      : cells_(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0), w_(w), h_(h) {}
  int Width() const { return w_; }
  int Height() const { return h_; }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }
  std::uint32_t Get(int x, int y) const { return cells_[Index(x, y)] & (kMember - 1); }
  void Set(int x, int y, std::uint32_t c) {
    std::uint8_t& cell = cells_[Index(x, y)];
    cell = static_cast<std::uint8_t>((cell & kMember) | c);
  }
  // Columns [left, right) of rows [top, bottom) become white; members stay members.
  void FillWhite(int left, int top, int right, int bottom) {
    for (int y = top; y < bottom; ++y) {
      std::uint8_t* row = &cells_[Index(left, y)];
      for (int x = 0; x < right - left; ++x) row[x] &= kMember;
    }
  }
  // A member of the region that is still white.
  bool WhiteMember(int x, int y) const { return cells_[Index(x, y)] == kMember; }
  void Join(PackedPoint p) { cells_[Index(p.x, p.y)] |= kMember; }
  void Join(PackedPoint p, std::uint32_t c) {
    cells_[Index(p.x, p.y)] = static_cast<std::uint8_t>(kMember | c);
  }
  // Back to a white non-member.
  void Clear(PackedPoint p) { cells_[Index(p.x, p.y)] = 0; }

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x);
  }
  std::vector<std::uint8_t> cells_;
  int w_;
  int h_;
};

// The states of a RasterPlane.
constexpr std::uint32_t kPlaneWhite = 0, kPlaneMagenta = 1, kPlaneBlue = 2, kPlaneCyan = 3, kPlaneRed = 4,
                        kPlaneVisited = 5;

// Scans columns [clip.Left, clip.Right) of rows from pos.y to clip.Bottom.
template <class Raster>
bool FindStartIn(const Raster& r, PackedPoint& pos, PackedPoint& outside, std::uint32_t outsideC,
                 std::uint32_t regionC, const TRect& clip) {
  const int w = r.Width();
  int x0 = pos.y < clip.Top ? clip.Left : std::max<int>(pos.x, clip.Left);
  for (int y = std::max<int>(pos.y, clip.Top); y < clip.Bottom; ++y, x0 = clip.Left) {
    for (int x = x0; x < clip.Right; ++x) {
      const std::uint32_t c = r.Get(x, y);
      if (c == regionC) {
        if (x == 0 || x == w - 1) {
          pos = MakePoint(x, y);
          outside = MakePoint(-1, -1);
          return true;
        }
        if (r.Get(x + 1, y) == outsideC) {
          pos = MakePoint(x, y);
          outside = MakePoint(x + 1, y);
          return true;
        }
      } else if (c == outsideC && x > 0 && r.Get(x - 1, y) == regionC) {
        pos = MakePoint(x - 1, y);
        outside = MakePoint(x, y);
        return true;
      }
    }
  }
  return false;
}

void Append(std::vector<PackedPoint>& points, int x, int y) {
  if (points.size() == points.capacity()) points.reserve(points.capacity() + kPointBlock);
  points.push_back(MakePoint(x, y));
}

// A pixel of the region, traced or not.
template <class Raster>
bool RegionLike(const Raster& r, int x, int y, std::uint32_t regionC, std::uint32_t tracedC) {
  const std::uint32_t c = r.Get(x, y);
  return c == regionC || c == tracedC;
}

// The start of a walk and its first neighbour outside the region (direction
// s): an interior start is moved right along its row, then left of where it
// began. False when the row has none.
template <class Raster>
bool StartDirection(const Raster& r, PackedPoint start, std::uint32_t regionC, std::uint32_t tracedC, int& sx,
                    int& s, PackedPoint& outside) {
  const int w = r.Width();
  const int sy = start.y;
  sx = start.x;
  int step = 1;
  for (;;) {
    if (sx >= 0 && sx < w) {
      for (int d = 0; d < 8; ++d) {
        const int nx = sx + kDirX[d];
        const int ny = sy + kDirY[d];
        if (!r.Inside(nx, ny)) {
          s = d;
          outside = MakePoint(-1, -1);
          return true;
        }
        if (!RegionLike(r, nx, ny, regionC, tracedC)) {
          s = d;
          outside = MakePoint(nx, ny);
          return true;
        }
      }
    }
    sx += step;
    if (step > 0 && sx >= w) {
      step = -1;
      sx = start.x - 1;
    }
    if (step < 0 && sx < 0) return false;
  }
}

// Whether the start has an untraced neighbour; without one it is a contour of its own.
template <class Raster>
bool HasUntracedNeighbour(const Raster& r, int sx, int sy, int s, std::uint32_t regionC) {
  for (int k = 0; k < 8; ++k) {
    const int d = (s + k) & 7;
    const int nx = sx + kDirX[d];
    const int ny = sy + kDirY[d];
    if (r.Inside(nx, ny) && r.Get(nx, ny) == regionC) return true;
  }
  return false;
}

// The other end of the contour at the start: the walk that comes back through
// it has closed the contour; coming back any other way makes the start a
// junction. False when there is none.
template <class Raster>
bool OtherEnd(const Raster& r, int sx, int sy, int s, std::uint32_t regionC, std::uint32_t tracedC, int& ex,
              int& ey) {
  for (int k = 0; k < 8; ++k) {
    const int d = (s - k) & 7;
    const int nx = sx + kDirX[d];
    const int ny = sy + kDirY[d];
    if (r.Inside(nx, ny) && RegionLike(r, nx, ny, regionC, tracedC)) {
      ex = nx;
      ey = ny;
      return true;
    }
  }
  return false;
}

// The walk round the region from the start (sx, sy) in direction s, appending
// every pixel it leaves. Every pixel is entered from at most eight sides on
// each of the two turning directions; the bound only guards against a bitmap
// changed under the walk.
template <class Raster>
void Walk(const Raster& r, int sx, int sy, int s, std::uint32_t regionC, std::uint32_t tracedC,
          TBrdrDsc& contour) {
  int ex = -1;
  int ey = -1;
  bool haveE = OtherEnd(r, sx, sy, s, regionC, tracedC, ex, ey);
  const std::int64_t limit = 16 * static_cast<std::int64_t>(r.Width()) * r.Height() + 16;
  int t = 1;
  int u = s;
  int cx = sx;
  int cy = sy;
  for (std::int64_t guard = 0; guard < limit; ++guard) {
    bool reached = false;
    int nx = -1;
    int ny = -1;
    for (int k = 0; k < 8; ++k) {
      const int d = (u + k * t) & 7;
      const int tx = cx + kDirX[d];
      const int ty = cy + kDirY[d];
      if (!r.Inside(tx, ty)) continue;
      if (tx == sx && ty == sy) {
        if (haveE && cx == ex && cy == ey) haveE = false;
        reached = true;
        nx = tx;
        ny = ty;
        u = d;
        break;
      }
      if (RegionLike(r, tx, ty, regionC, tracedC)) {
        nx = tx;
        ny = ty;
        u = d;
        break;
      }
    }
    if (nx < 0) return;  // nowhere to go: the walk is over
    Append(contour.Points, cx, cy);
    cx = nx;
    cy = ny;
    if (reached) {
      if (!haveE) return;
      // A junction: the start closes two loops; walk the other one the other way round.
      t = -1;
      haveE = false;
      u = s;
      continue;
    }
    u = (contour.Points.size() > 2 && (u & 1) == 0) ? (u + 6 * t) & 7 : (u + 5 * t) & 7;
  }
}

template <class Raster>
bool TraceIn(Raster& r, std::uint32_t regionC, std::uint32_t startC, TBrdrDsc& contour, PackedPoint start,
             std::uint32_t tracedC) {
  if (!r.Inside(start.x, start.y)) throw Exception(Res(rsNotAContourPoint));
  contour.Points.clear();
  contour.Count = 0;
  int sx = 0, s = -1;
  if (!StartDirection(r, start, regionC, tracedC, sx, s, contour.Outside)) return false;
  const int sy = start.y;
  // The start is marked while the walk goes round.
  if (r.Get(sx, sy) != regionC) throw Exception(Res(rsNotAContourPoint));
  r.Set(sx, sy, startC);
  Append(contour.Points, sx, sy);
  if (HasUntracedNeighbour(r, sx, sy, s, regionC)) Walk(r, sx, sy, s, regionC, tracedC, contour);
  r.Set(sx, sy, regionC);
  contour.Points.shrink_to_fit();
  contour.Count = static_cast<std::int32_t>(contour.Points.size());
  return true;
}

struct Part {
  PackedPoint First;  // first pixel in reading order
  int Left;
  int Top;
  int Right;   // inclusive
  int Bottom;  // inclusive

  void Extend(int x, int y) {
    if (y < First.y || (y == First.y && x < First.x)) First = MakePoint(x, y);
    Left = std::min(Left, x);
    Right = std::max(Right, x);
    Top = std::min(Top, y);
    Bottom = std::max(Bottom, y);
  }
};

}  // namespace

bool FindContourStart(const TMBitmap& bitmap, PackedPoint& searchPos, PackedPoint& outside,
                      TColor outsideColour, TColor regionColour) {
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit || bitmap.Empty()) return false;
  if (searchPos.y < 0) searchPos = MakePoint(0, 0);
  if (searchPos.x < 0) searchPos.x = 0;
  const Raster24 r(bitmap);
  const TRect all{0, 0, bitmap.Width(), bitmap.Height()};
  return FindStartIn(r, searchPos, outside, PixelValue(outsideColour), PixelValue(regionColour), all);
}

bool TraceContour(TMBitmap& bitmap, TColor regionColour, TColor startColour, TBrdrDsc& contour,
                  PackedPoint start, TColor tracedColour) {
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit) throw Exception(Res(rsTracingBitmapFormat));
  const Raster24 r(bitmap);
  return TraceIn(r, PixelValue(regionColour), PixelValue(startColour), contour, start,
                 PixelValue(tracedColour));
}

void RequirePointsInside(const PackedPoint* points, std::size_t count, int w, int h) {
  for (std::size_t k = 0; k < count; ++k) {
    const PackedPoint p = points[k];
    if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h) throw Exception(Res(rsRegionPointOutside));
  }
}

namespace {

// One thread's tracing: a white bitmap, the member bits of the region being
// traced and scratch lists.
struct Tracer {
  Tracer(int width, int height) : r(width, height), w(width), h(height) {}
  RasterPlane r;
  int w, h;
  std::vector<Part> parts;
  std::vector<detail::FillSeed> stack;
  // The region's contours: the plane is white and holds no member before and after.
  void Trace(TRDsc& region) {
    region.Contours.clear();
    const PackedPoint* pixels = region.Pixels.data();
    const std::size_t count = PixelsInUse(region);
    parts.clear();
    if (region.Connected && count > 0) {
      // One part as it was grown: its first pixel and box come from the list,
      // and the members turn magenta at once, as the fill below would leave them.
      Part part{pixels[0], pixels[0].x, pixels[0].y, pixels[0].x, pixels[0].y};
      for (std::size_t k = 0; k < count; ++k) {
        r.Join(pixels[k], kPlaneMagenta);
        part.Extend(pixels[k].x, pixels[k].y);
      }
      parts.push_back(part);
    } else {
      FindParts(pixels, count);
    }
    TraceParts(region);
    for (std::size_t k = 0; k < count; ++k) r.Clear(pixels[k]);
  }

  // The region's 8-connected parts, each traced on its own: a flood that
  // turned the space around one part red would hide the others' outer
  // boundaries. The members are left magenta where one part fills them.
  void FindParts(const PackedPoint* pixels, std::size_t count) {
    auto whiteMember = [&](int x, int y) { return r.WhiteMember(x, y); };
    for (std::size_t k = 0; k < count; ++k) r.Join(pixels[k]);
    for (std::size_t k = 0; k < count; ++k) {
      const int px = pixels[k].x;
      const int py = pixels[k].y;
      if (r.Get(px, py) != kPlaneWhite) continue;
      Part part{pixels[k], px, py, px, py};
      detail::FloodFill(
          0, 0, w, h, px, py, true, whiteMember,
          [&](int x, int y) {
            r.Set(x, y, kPlaneVisited);
            part.Extend(x, y);
          },
          stack);
      parts.push_back(part);
    }
    std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
      return a.First.y != b.First.y ? a.First.y < b.First.y : a.First.x < b.First.x;
    });
    // A region of one part (the usual case) is its members: they turn magenta
    // at once instead of white and then magenta again by a fill.
    const std::uint32_t unfilled = parts.size() == 1 ? kPlaneMagenta : kPlaneWhite;
    for (std::size_t k = 0; k < count; ++k) r.Set(pixels[k].x, pixels[k].y, unfilled);
  }

  // Each part's contours in turn; a lone part's members are magenta already,
  // several are filled one at a time.
  void TraceParts(TRDsc& region) {
    auto whiteMember = [&](int x, int y) { return r.WhiteMember(x, y); };
    const bool filled = parts.size() == 1;
    for (const Part& part : parts) {
      if (!filled)
        detail::FloodFill(
            0, 0, w, h, part.First.x, part.First.y, true, whiteMember,
            [&](int x, int y) { r.Set(x, y, kPlaneMagenta); }, stack);
      // Nothing outside the part's box and a one-pixel ring around it can
      // change what is traced: the ring is white and joins the whole exterior.
      const TRect clip{std::max(part.Left - 1, 0), std::max(part.Top - 1, 0), std::min(part.Right + 2, w),
                       std::min(part.Bottom + 2, h)};
      PackedPoint pos = MakePoint(clip.Left, clip.Top);
      PackedPoint outside{-1, -1};
      while (FindStartIn(r, pos, outside, kPlaneWhite, kPlaneMagenta, clip)) {
        region.Contours.emplace_back();
        TBrdrDsc& contour = region.Contours.back();
        if (!TraceIn(r, kPlaneMagenta, kPlaneCyan, contour, pos, kPlaneBlue)) {
          region.Contours.pop_back();
          break;
        }
        for (const PackedPoint& p : contour.Points) r.Set(p.x, p.y, kPlaneBlue);
        if (outside.x >= 0) {
          detail::FloodFill(
              clip.Left, clip.Top, clip.Right, clip.Bottom, outside.x, outside.y, false,
              [&](int x, int y) { return r.Get(x, y) == kPlaneWhite; },
              [&](int x, int y) { r.Set(x, y, kPlaneRed); }, stack);
        }
      }
      r.FillWhite(clip.Left, clip.Top, clip.Right, clip.Bottom);
    }
  }
};

void RequireRegionsInside(const RegionList& regions, int w, int h) {
  for (const auto& region : regions)
    if (region) RequirePointsInside(region->Pixels.data(), PixelsInUse(*region), w, h);
}

// The regions' contours once their pixels are known to lie inside.
EngineOutcome TraceInside(int w, int h, RegionList& regions, const Progress& progress) {
  // A region's tracing starts and ends on a white plane and touches nothing
  // of the others, so regions go to the threads, each with a plane of its own.
  // Progress is reported after each round, and
  // a stop leaves the regions after the one reported as they were.
  const int n = static_cast<int>(regions.size());
  const int threads = std::min(n, ThreadsFor(static_cast<long long>(w) * h, 1 << 18));
  // The planes are made here rather than by the workers: in the calling
  // thread's memory they reuse what the segmentation freed.
  std::vector<std::unique_ptr<Tracer>> tracers(static_cast<std::size_t>(std::max(threads, 0)));
  for (std::unique_ptr<Tracer>& tracer : tracers) tracer = std::make_unique<Tracer>(w, h);
  std::vector<std::vector<TBrdrDsc>> previous(static_cast<std::size_t>(threads));
  for (int i = n - 1; i >= 0; i -= threads) {
    const int inRound = std::min(threads, i + 1);
    ParallelFor(inRound, threads, [&](int item, int worker) {
      Tracer* tracer = tracers[static_cast<std::size_t>(worker)].get();
      TRDsc* region = regions[static_cast<std::size_t>(i - item)].get();
      if (!region) return;
      previous[static_cast<std::size_t>(item)] = std::move(region->Contours);
      tracer->Trace(*region);
    });
    for (int item = 0; item < inRound; ++item) {
      const int k = i - item;
      if (ReportProgress(progress, Res(rsBorderCaption), static_cast<double>(n - k - 1) / n)) {
        for (int later = item + 1; later < inRound; ++later)
          if (TRDsc* region = regions[static_cast<std::size_t>(i - later)].get())
            region->Contours = std::move(previous[static_cast<std::size_t>(later)]);
        return {RunOutcome::Stopped};
      }
    }
  }
  return {RunOutcome::Done};
}

}  // namespace

EngineOutcome TraceBorders(TMBitmap& tracing, RegionList& regions, const Progress& progress) {
  if (tracing.PixelFormat() != TPixelFormat::pf24bit) throw Exception(Res(rsTracingBitmapFormat));
  const int w = tracing.Width();
  const int h = tracing.Height();
  RequireRegionsInside(regions, w, h);
  Raster24(tracing).FillWhite(0, 0, w, h);
  return TraceInside(w, h, regions, progress);
}

EngineOutcome TraceBorders(int w, int h, RegionList& regions, const Progress& progress) {
  RequireRegionsInside(regions, w, h);
  return TraceInside(w, h, regions, progress);
}

}  // namespace velmora
