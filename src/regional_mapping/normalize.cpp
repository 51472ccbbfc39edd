// Level normalisation with border blending.
#include "regional_mapping/normalize.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "regional_mapping/contours.h"
#include "regional_mapping/distance_map.h"
#include "support/exception.h"
#include "support/near.h"
#include "support/parallel.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsNormalizeCaption, "normalize");
VELMORA_RESOURCE_STRING(rsRegionIndexOutOfRange, "region index out of range");

namespace {

constexpr std::size_t kPixelsPerSlice = 1 << 16;
// Pixel lists come in growth order, far from reading order: the pixel and its
// map entry a few points on are fetched while this one is mapped.
constexpr std::size_t kPrefetchAhead = 16;

// Ends the progress report on every way out of Normalize.
class EndReport {
 public:
  explicit EndReport(const Progress& progress) : progress_(progress) {}
  ~EndReport() {
    if (!progress_) return;
    try {
      progress_(std::string(), -1);
    } catch (...) {
    }
  }
  EndReport(const EndReport&) = delete;
  EndReport& operator=(const EndReport&) = delete;

 private:
  const Progress& progress_;
};

}  // namespace

WeightCurve MakeWeightCurve(int radius, float x, bool linear) {
  if (radius > kMaxRadius) throw Exception(Res(rsRadiusTooLarge));
  WeightCurve w{};
  if (radius <= 0) return w;
  if (linear) {
    for (int k = 0; k <= radius; ++k)
      w[static_cast<std::size_t>(k)] =
          static_cast<std::uint32_t>(Near((1.0 - static_cast<double>(k) / radius) * 512.0));
  } else {
    if (!(x > 0.0f && x <= 1.0f)) throw Exception(Res(rsInterpolationFactor));
    const float falloff = static_cast<float>(-std::log(static_cast<double>(x)) / radius);
    for (int k = 0; k <= radius; ++k)
      w[static_cast<std::size_t>(k)] =
          static_cast<std::uint32_t>(Near(512.0 * std::exp(-static_cast<double>(k) * falloff)));
  }
  return w;
}

bool Normalize(TMBitmap& picture, const TMBitmap* map, const Progress& progress, float x, bool linear,
               int regionIndex, int radius, const RegionList& regions) {
  const EndReport endReport(progress);
  if (picture.PixelFormat() != TPixelFormat::pf24bit) throw Exception(Res(rsPictureNot24Bit));
  if (radius > kMaxRadius) throw Exception(Res(rsRadiusTooLarge));
  if (radius < 0) radius = -1;
  const int w = picture.Width();
  const int h = picture.Height();
  if (radius >= 0 &&
      (!map || map->PixelFormat() != TPixelFormat::pf32bit || map->Width() != w || map->Height() != h))
    throw Exception(Res(rsDistanceMapMismatch));
  const int n = static_cast<int>(regions.size());
  if (regionIndex < -1 || regionIndex >= n) throw Exception(Res(rsRegionIndexOutOfRange));
  const int first = regionIndex < 0 ? 0 : regionIndex;
  const int last = regionIndex < 0 ? n - 1 : regionIndex;

  // Checked before any pixel changes, so that bad input loses nothing.
  std::int64_t total = 0;
  for (int i = first; i <= last; ++i) {
    const TRDsc* region = regions[static_cast<std::size_t>(i)].get();
    if (!region) continue;
    const std::size_t count = PixelsInUse(*region);
    RequirePointsInside(region->Pixels.data(), count, w, h);
    total += static_cast<std::int64_t>(count);
  }

  const WeightCurve curve = radius > 0 ? MakeWeightCurve(radius, x, linear) : WeightCurve{};
  // Neighbour indices come from the map; one not in the list blends with nothing.
  std::vector<const TRDsc*> neighbours(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    neighbours[static_cast<std::size_t>(i)] = regions[static_cast<std::size_t>(i)].get();

  std::uint8_t* const row0 = picture.ScanLine(0);
  const std::ptrdiff_t stride = -static_cast<std::ptrdiff_t>(picture.RowBytes());
  const std::uint8_t* const mapRow0 = radius >= 0 ? map->ScanLine(0) : nullptr;
  const std::ptrdiff_t mapStride = radius >= 0 ? -static_cast<std::ptrdiff_t>(map->RowBytes()) : 0;

  // Every pixel is mapped on its own, so slices of a region's pixel list go to
  // the threads; progress is reported between rounds of slices.
  auto mapPixels = [&](const TRDsc& region, std::size_t from, std::size_t to) {
    const LevelTable& own = region.Table;
    const PackedPoint* pixels = region.Pixels.data();
    for (std::size_t k = from; k < to; ++k) {
      const PackedPoint p = pixels[k];
      if (k + kPrefetchAhead < to) {
        const PackedPoint q = pixels[k + kPrefetchAhead];
        __builtin_prefetch(row0 + q.y * stride + 3 * static_cast<std::ptrdiff_t>(q.x), 1);
        if (radius >= 0) __builtin_prefetch(mapRow0 + q.y * mapStride + 4 * static_cast<std::ptrdiff_t>(q.x));
      }
      std::uint8_t* px = row0 + p.y * stride + 3 * static_cast<std::ptrdiff_t>(p.x);
      int d = radius + 1;
      std::uint32_t entry = 0;
      if (radius >= 0) {
        std::memcpy(&entry, mapRow0 + p.y * mapStride + 4 * static_cast<std::ptrdiff_t>(p.x), 4);
        const int distance = static_cast<int>(entry & 0xFFFF);
        d = distance == kNoDistance ? radius + 1 : std::min(distance, radius);
      }
      const std::uint8_t b = px[0];
      const std::uint8_t g = px[1];
      const std::uint8_t r = px[2];
      const TRDsc* neighbour = nullptr;
      if (d < radius) {
        const std::uint32_t j = entry >> 16;
        if (j < static_cast<std::uint32_t>(n)) neighbour = neighbours[j];
      }
      if (neighbour) {
        const std::int64_t percent = std::max(neighbour->Percent, 0);
        const std::int64_t m =
            std::min<std::int64_t>(curve[static_cast<std::size_t>(d)] * percent / 1024, 1024);
        const LevelTable& other = neighbour->Table;
        auto blend = [m](std::int32_t a, std::int32_t c) {
          return static_cast<std::uint8_t>(
              (static_cast<std::int64_t>(a) * (1024 - m) + static_cast<std::int64_t>(c) * m) / 1024);
        };
        px[0] = blend(own[b][kChB], other[b][kChB]);
        px[1] = blend(own[g][kChG], other[g][kChG]);
        px[2] = blend(own[r][kChR], other[r][kChR]);
      } else {
        px[0] = static_cast<std::uint8_t>(own[b][kChB]);
        px[1] = static_cast<std::uint8_t>(own[g][kChG]);
        px[2] = static_cast<std::uint8_t>(own[r][kChR]);
      }
    }
  };

  std::int64_t processed = 0;
  const int threads = ThreadsFor(total, kPixelsPerSlice);
  const std::size_t round = static_cast<std::size_t>(threads) * kPixelsPerSlice;

  for (int i = first; i <= last; ++i) {
    const TRDsc* region = regions[static_cast<std::size_t>(i)].get();
    if (!region) continue;
    const std::size_t count = PixelsInUse(*region);
    for (std::size_t start = 0; start < count; start += round) {
      const std::size_t end = std::min(count, start + round);
      const int slices = static_cast<int>((end - start + kPixelsPerSlice - 1) / kPixelsPerSlice);
      ParallelFor(slices, threads, [&](int slice, int) {
        const std::size_t from = start + static_cast<std::size_t>(slice) * kPixelsPerSlice;
        mapPixels(*region, from, std::min(end, from + kPixelsPerSlice));
      });
      processed += static_cast<std::int64_t>(end - start);
      if (ReportProgress(progress, Res(rsNormalizeCaption),
                         static_cast<double>(processed) / static_cast<double>(total)))
        return false;
    }
  }
  return true;
}

}  // namespace velmora
