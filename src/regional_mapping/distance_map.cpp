// The border distance map: zones around each region's contours, sampled on a
// coarse grid and filled in from the samples.
#include "regional_mapping/distance_map.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>

#include "regional_mapping/contours.h"
#include "regional_mapping/flood_fill.h"
#include "support/exception.h"
#include "support/near.h"
#include "support/parallel.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsAnalyzeCaption, "analyze");
VELMORA_RESOURCE_STRING(rsTooManyRegionsForMap, "too many regions for the distance map");

namespace {

constexpr int kGridStep = 5;
constexpr int kFirstSearchStep = 50;
// Coarse points per box of the first pass.
constexpr int kCoarseRun = 8;

// States of a zone cell.
enum : std::uint8_t { kZoneRed, kZoneBlue, kZoneBlack, kZoneGreen, kZoneSampled };

// The 32-bit map: distance in the low, region index in the high half.
class MapAccess {
 public:
  explicit MapAccess(TMBitmap& map)
      : row0_(map.ScanLine(0)), stride_(-static_cast<std::ptrdiff_t>(map.RowBytes())) {}
  std::uint32_t Get(int x, int y) const {
    std::uint32_t v;
    std::memcpy(&v, row0_ + y * stride_ + 4 * static_cast<std::ptrdiff_t>(x), 4);
    return v;
  }
  void Set(int x, int y, std::uint32_t v) const {
    std::memcpy(row0_ + y * stride_ + 4 * static_cast<std::ptrdiff_t>(x), &v, 4);
  }

 private:
  std::uint8_t* row0_;
  std::ptrdiff_t stride_;
};

constexpr std::uint32_t Entry(std::uint32_t distance, std::uint32_t region) {
  return distance | (region << 16);
}

// A contour with its every kFirstSearchStep-th point side by side: the
// search's first and longest pass then reads consecutive memory.
struct SearchContour {
  const PackedPoint* points;
  int count;
  std::vector<std::int32_t> coarseX, coarseY;
  // The box round each run of kCoarseRun coarse points.
  struct Box {
    std::int32_t left, top, right, bottom;
  };
  std::vector<Box> boxes;
};

std::vector<SearchContour> SearchContours(const TRDsc& region) {
  std::vector<SearchContour> contours;
  for (const TBrdrDsc& contour : region.Contours) {
    const int n = static_cast<int>(std::min<std::size_t>(std::max(contour.Count, 0), contour.Points.size()));
    if (n == 0) continue;
    SearchContour& c = contours.emplace_back();
    c.points = contour.Points.data();
    c.count = n;
    for (int k = 0; k < n; k += kFirstSearchStep) {
      const PackedPoint p = contour.Points[static_cast<std::size_t>(k)];
      if (c.coarseX.size() % kCoarseRun == 0) c.boxes.push_back({p.x, p.y, p.x, p.y});
      SearchContour::Box& box = c.boxes.back();
      box.left = std::min<std::int32_t>(box.left, p.x);
      box.right = std::max<std::int32_t>(box.right, p.x);
      box.top = std::min<std::int32_t>(box.top, p.y);
      box.bottom = std::max<std::int32_t>(box.bottom, p.y);
      c.coarseX.push_back(p.x);
      c.coarseY.push_back(p.y);
    }
  }
  return contours;
}

// Coarse-to-fine search along each contour for the point nearest to (x, y).
void Nearest(int x, int y, const std::vector<SearchContour>& contours, const MapAccess& map,
             std::uint32_t regionIndex) {
  for (const SearchContour& contour : contours) {
    const int n = contour.count;
    const PackedPoint* pts = contour.points;
    // The first of equal distances wins, so a run whose box is no nearer
    // than the best so far cannot change the result and is passed over.
    const std::int32_t* cx = contour.coarseX.data();
    const std::int32_t* cy = contour.coarseY.data();
    const int coarse = static_cast<int>(contour.coarseX.size());
    int best = 0;
    std::int64_t bestD2 = std::numeric_limits<std::int64_t>::max();
    for (std::size_t run = 0; run < contour.boxes.size(); ++run) {
      const SearchContour::Box& box = contour.boxes[run];
      const std::int64_t bx = std::max({box.left - x, x - box.right, 0});
      const std::int64_t by = std::max({box.top - y, y - box.bottom, 0});
      if (bx * bx + by * by >= bestD2) continue;
      const int end = std::min(coarse, static_cast<int>(run + 1) * kCoarseRun);
      for (int j = static_cast<int>(run) * kCoarseRun; j < end; ++j) {
        const std::int64_t dx = cx[j] - x;
        const std::int64_t dy = cy[j] - y;
        const std::int64_t d2 = dx * dx + dy * dy;
        if (d2 < bestD2) {
          bestD2 = d2;
          best = j;
        }
      }
    }
    best *= kFirstSearchStep;
    for (int e = kFirstSearchStep; e >= 2;) {
      const int a = std::max(best - e, 0);
      const int b = std::min(best + e, n);
      e /= 2;
      for (int k = a; k < b; k += e) {
        const std::int64_t dx = pts[k].x - x;
        const std::int64_t dy = pts[k].y - y;
        const std::int64_t d2 = dx * dx + dy * dy;
        if (d2 < bestD2) {
          bestD2 = d2;
          best = k;
        }
      }
    }
    const std::uint32_t d = static_cast<std::uint32_t>(Near(std::sqrt(static_cast<double>(bestD2))));
    if (d < (map.Get(x, y) & 0xFFFF)) map.Set(x, y, Entry(d, regionIndex));
  }
}

// An inclusive box of zone cells; empty when X1 < X0.
struct ZoneBox {
  int X0 = 0, Y0 = 0, X1 = -1, Y1 = -1;
  bool Empty() const { return X1 < X0; }
};

// The blending zone of one region at a time, in work coordinates: image pixel
// (x, y) at (x + 1, y + 1), one cell of margin all round.
class Zone {
 public:
  Zone(int w, int h, int radius)
      : w_(w),
        h_(h),
        W_(w + 2),
        H_(h + 2),
        radius_(radius),
        byRow_(CircleOffsets(radius)),
        // Each region's box is filled before it is read, and only boxes are
        // read: the zone starts uncleared, and pages outside every box are
        // never touched.
        cells_(std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(W_) *
                                                              static_cast<std::size_t>(H_))) {
    std::sort(byRow_.begin(), byRow_.end(),
              [](const CircleOffset& a, const CircleOffset& b) { return a.dy < b.dy; });
  }

  // A box round the region, one cell beyond every circle: outside it
  // everything would stay red and be flooded green, so it is left alone.
  ZoneBox BoxOf(const TRDsc& region) const {
    int minX = w_, minY = h_, maxX = -1, maxY = -1;
    auto extend = [&](PackedPoint p) {
      minX = std::min<int>(minX, p.x);
      maxX = std::max<int>(maxX, p.x);
      minY = std::min<int>(minY, p.y);
      maxY = std::max<int>(maxY, p.y);
    };
    for (std::size_t k = 0, count = PixelsInUse(region); k < count; ++k) extend(region.Pixels[k]);
    for (const TBrdrDsc& contour : region.Contours)
      for (const PackedPoint& p : contour.Points) extend(p);
    if (maxX < 0) return {};
    return {std::max(minX - radius_, 0), std::max(minY - radius_, 0), std::min(maxX + radius_ + 2, W_ - 1),
            std::min(maxY + radius_ + 2, H_ - 1)};
  }

  // Steps 1 to 3: the box's cells black where they belong to the zone.
  void Mark(const TRDsc& region, const ZoneBox& b, int threads) {
    const int bands = 4 * threads;
    // 1. Red everywhere, the region blue.
    ParallelBands(b.Y0, b.Y1 + 1, bands, threads, [&](int top, int bottom, int) {
      for (int Y = top; Y < bottom; ++Y)
        std::memset(&Cell(b.X0, Y), kZoneRed, static_cast<std::size_t>(b.X1 - b.X0 + 1));
    });
    for (std::size_t k = 0, count = PixelsInUse(region); k < count; ++k)
      Cell(region.Pixels[k].x + 1, region.Pixels[k].y + 1) = kZoneBlue;

    // 2. A circle round every contour point, kept inside the image. With the
    // offsets in row order, the ones landing in a band are a run.
    ParallelBands(b.Y0, b.Y1 + 1, bands, threads, [&](int top, int bottom, int) {
      for (const TBrdrDsc& contour : region.Contours) {
        for (const PackedPoint& p : contour.Points) {
          if (p.y + 1 + radius_ < top || p.y + 1 - radius_ >= bottom) continue;
          auto rowOf = [&](const CircleOffset& o) { return std::clamp(p.y + 1 + o.dy, 1, h_); };
          const auto first = std::partition_point(byRow_.begin(), byRow_.end(),
                                                  [&](const CircleOffset& o) { return rowOf(o) < top; });
          const auto last = std::partition_point(first, byRow_.end(),
                                                 [&](const CircleOffset& o) { return rowOf(o) < bottom; });
          for (auto o = first; o != last; ++o) {
            std::uint8_t& c = Cell(std::clamp(p.x + 1 + o->dx, 1, w_), rowOf(*o));
            if (c == kZoneRed) c = kZoneBlack;
          }
        }
      }
    });

    // 3. What the outside flood cannot reach lies between the circles or
    // inside the region: that, with the circles, is the zone.
    detail::FloodFill(
        b.X0, b.Y0, b.X1 + 1, b.Y1 + 1, b.X0, b.Y1, false,
        [&](int X, int Y) { return Cell(X, Y) == kZoneRed; }, [&](int X, int Y) { Cell(X, Y) = kZoneGreen; },
        stack_);
    ParallelBands(b.Y0, b.Y1 + 1, bands, threads, [&](int top, int bottom, int) {
      for (int Y = top; Y < bottom; ++Y) {
        std::uint8_t* row = &Cell(0, Y);
        for (int X = b.X0; X <= b.X1; ++X)
          if (row[X] == kZoneRed) row[X] = kZoneBlack;
      }
    });
  }

  // 4. Exact distances on the coarse grid.
  void Sample(const ZoneBox& b, const std::vector<SearchContour>& search, const MapAccess& m,
              std::uint32_t index, int threads) {
    const int firstSampleRow = (b.Y0 + kGridStep - 1) / kGridStep * kGridStep;
    const int sampleRows = b.Y1 < firstSampleRow ? 0 : (b.Y1 - firstSampleRow) / kGridStep + 1;
    ParallelFor(sampleRows, threads, [&](int item, int) {
      const int Y = firstSampleRow + item * kGridStep;
      std::uint8_t* row = &Cell(0, Y);
      for (int X = (b.X0 + kGridStep - 1) / kGridStep * kGridStep; X <= b.X1; X += kGridStep) {
        if (row[X] != kZoneBlack) continue;
        row[X] = kZoneSampled;
        Nearest(X - 1, Y - 1, search, m, index);
      }
    });
  }

  // 5. Every other zone pixel takes the mean of the samples around it when
  // they agree on the region, or is measured itself.
  void FillIn(const ZoneBox& b, const std::vector<SearchContour>& search, const MapAccess& m,
              std::uint32_t index, int threads) {
    constexpr int kRowsPerItem = 8;
    ParallelRows(b.Y0, b.Y1 + 1, kRowsPerItem, threads, [&](int top, int bottom, int) {
      for (int Y = top; Y < bottom; ++Y) {
        const std::uint8_t* row = &Cell(0, Y);
        const int gy = Y / kGridStep * kGridStep;
        for (int X = b.X0; X <= b.X1; ++X) {
          if (row[X] != kZoneBlack) continue;
          const int gx = X / kGridStep * kGridStep;
          int samples = 0;
          std::uint32_t sum = 0;
          std::uint32_t sampleRegion = 0;
          bool agree = true;
          for (int sy = gy; sy <= gy + 2 * kGridStep && sy <= b.Y1; sy += kGridStep) {
            for (int sx = gx; sx <= gx + 2 * kGridStep && sx <= b.X1; sx += kGridStep) {
              if (sx < b.X0 || sy < b.Y0 || Cell(sx, sy) != kZoneSampled) continue;
              const std::uint32_t e = m.Get(sx - 1, sy - 1);
              if (samples > 0 && (e >> 16) != sampleRegion) agree = false;
              sampleRegion = e >> 16;
              sum += e & 0xFFFF;
              ++samples;
            }
          }
          if (samples == 0 || !agree) {
            Nearest(X - 1, Y - 1, search, m, index);
          } else {
            const std::uint32_t mean =
                static_cast<std::uint32_t>(Near(static_cast<double>(sum) / static_cast<double>(samples)));
            if (mean < (m.Get(X - 1, Y - 1) & 0xFFFF)) m.Set(X - 1, Y - 1, Entry(mean, sampleRegion));
          }
        }
      }
    });
  }

 private:
  std::uint8_t& Cell(int X, int Y) {
    return cells_[static_cast<std::size_t>(Y) * static_cast<std::size_t>(W_) + static_cast<std::size_t>(X)];
  }

  int w_, h_, W_, H_, radius_;
  std::vector<CircleOffset> byRow_;
  std::unique_ptr<std::uint8_t[]> cells_;
  std::vector<detail::FillSeed> stack_;
};

}  // namespace

std::vector<CircleOffset> CircleOffsets(int radius) {
  if (radius > kMaxRadius) throw Exception(Res(rsRadiusTooLarge));
  std::vector<CircleOffset> offsets;
  if (radius < 0) return offsets;
  offsets.reserve(361);
  const double r = radius;
  const double c = radius + 5;
  for (int a = 0; a <= 360; ++a) {
    const float angle = static_cast<float>(a * std::numbers::pi / 180.0);
    const CircleOffset o{static_cast<int>(Near(r * std::cos(static_cast<double>(angle)) + c) - radius - 5),
                         static_cast<int>(Near(r * std::sin(static_cast<double>(angle)) + c) - radius - 5)};
    if (offsets.empty() || !(offsets.back() == o)) offsets.push_back(o);
  }
  return offsets;
}

void NearestContourDistance(int x, int y, const TRDsc& region, TMBitmap& map, int regionIndex) {
  if (map.PixelFormat() != TPixelFormat::pf32bit || x < 0 || y < 0 || x >= map.Width() || y >= map.Height())
    return;
  Nearest(x, y, SearchContours(region), MapAccess(map), static_cast<std::uint32_t>(regionIndex) & 0xFFFF);
}

EngineOutcome BuildDistanceMap(const TMBitmap& mask, const RegionList& regions, int radius, TMBitmap& map,
                               const Progress& progress) {
  if (radius > kMaxRadius) throw Exception(Res(rsRadiusTooLarge));
  if (regions.size() > 65536) throw Exception(Res(rsTooManyRegionsForMap));
  const int w = mask.Width();
  const int h = mask.Height();
  for (const auto& region : regions) {
    if (!region) continue;
    RequirePointsInside(region->Pixels.data(), PixelsInUse(*region), w, h);
    for (const TBrdrDsc& contour : region->Contours)
      RequirePointsInside(contour.Points.data(), contour.Points.size(), w, h);
  }

  // The map is built in place: the one-pixel margin of the zone never holds an
  // entry, so the map needs none.
  TMBitmap built(w, h, TPixelFormat::pf32bit);
  for (int y = 0; y < h; ++y) std::memset(built.ScanLine(y), 0xFF, 4 * static_cast<std::size_t>(w));
  if (radius < 0 || w == 0 || h == 0) {
    map = std::move(built);
    return {RunOutcome::Done};
  }
  Zone zone(w, h, radius);
  const MapAccess m(built);
  bool stopped = false;
  const int n = static_cast<int>(regions.size());
  for (int i = n - 1; i >= 0 && !stopped; --i) {
    const TRDsc* region = regions[static_cast<std::size_t>(i)].get();
    if (region && !region->Contours.empty()) {
      const ZoneBox box = zone.BoxOf(*region);
      if (!box.Empty()) {
        // Steps 1 to 3 change only zone cells, each to a value that does not
        // depend on the order of the writes, so bands of rows go to the
        // threads; steps 4 and 5 write only the map entry of the pixel they
        // look at, so rows go to the threads.
        const int threads =
            ThreadsFor(static_cast<long long>(box.X1 - box.X0 + 1) * (box.Y1 - box.Y0 + 1), 1 << 15);
        zone.Mark(*region, box, threads);
        const std::vector<SearchContour> search = SearchContours(*region);
        const auto index = static_cast<std::uint32_t>(i);
        zone.Sample(box, search, m, index, threads);
        zone.FillIn(box, search, m, index, threads);
      }
    }
    if (ReportProgress(progress, Res(rsAnalyzeCaption), static_cast<double>(n - i) / n)) stopped = true;
  }
  map = std::move(built);
  return {stopped ? RunOutcome::Stopped : RunOutcome::Done};
}

}  // namespace velmora
