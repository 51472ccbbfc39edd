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

// Each parallel task maps up to 65536 pixels of one region's list; a round gives one slice to each
// thread.
constexpr std::size_t kPixelsPerSlice = 1 << 16;
// Pixel lists come in growth order, far from reading order: the pixel and its
// map entry a few points on are fetched while this one is mapped.
constexpr std::size_t kPrefetchAhead = 16;

// Ends the progress report on every way out of Normalize.
class EndReport {
 public:
  explicit EndReport(const Progress& progress) : progress_(progress) {}
  // Sends an empty caption with -1 as the end report. Anything the callback throws is swallowed,
  // because destructors are noexcept by default and an escaping exception would terminate the
  // program.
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
  // This is a reference, so the Progress must outlive this object; Normalize meets this by
  // creating it as its first local.
  const Progress& progress_;
};

// Maps a region's pixels through its table, blended within the radius of a
// border with the table of the neighbour the distance map names.
class RegionBlender {
 public:
  // map: null for no blending (radius -1).
  RegionBlender(TMBitmap& picture, const TMBitmap* map, int radius, const WeightCurve& curve,
                const RegionList& regions)
      : row0_(picture.ScanLine(0)),
        stride_(-static_cast<std::ptrdiff_t>(picture.RowBytes())),
        mapRow0_(map ? map->ScanLine(0) : nullptr),
        mapStride_(map ? -static_cast<std::ptrdiff_t>(map->RowBytes()) : 0),
        radius_(radius),
        curve_(curve),
        neighbours_(regions.size()) {
    // Neighbour indices come from the map; one not in the list blends with nothing.
    for (std::size_t i = 0; i < regions.size(); ++i) neighbours_[i] = regions[i].get();
  }

  // Pixels [from, to) of the region's list.
  void Map(const TRDsc& region, std::size_t from, std::size_t to) const {
    const LevelTable& own = region.Table;
    const PackedPoint* pixels = region.Pixels.data();
    // Locals, so that the byte stores below do not make the compiler read
    // the members again.
    std::uint8_t* const row0 = row0_;
    const std::ptrdiff_t stride = stride_;
    const std::uint8_t* const mapRow0 = mapRow0_;
    const std::ptrdiff_t mapStride = mapStride_;
    const int radius = radius_;
    const std::uint32_t* const curve = curve_.data();
    const TRDsc* const* const neighbours = neighbours_.data();
    const auto n = static_cast<std::uint32_t>(neighbours_.size());
    for (std::size_t k = from; k < to; ++k) {
      const PackedPoint p = pixels[k];
      // The look-ahead stays below to, so prefetching never reads past this slice; the picture
      // pixel is fetched for writing.
      if (k + kPrefetchAhead < to) {
        const PackedPoint q = pixels[k + kPrefetchAhead];
        __builtin_prefetch(row0 + q.y * stride + 3 * static_cast<std::ptrdiff_t>(q.x), 1);
        if (radius >= 0) __builtin_prefetch(mapRow0 + q.y * mapStride + 4 * static_cast<std::ptrdiff_t>(q.x));
      }
      // Row y is reached as ScanLine(0) minus y row lengths, so rows must lie at falling addresses
      // as y grows.
      std::uint8_t* px = row0 + p.y * stride + 3 * static_cast<std::ptrdiff_t>(p.x);
      int d = radius + 1;
      std::uint32_t entry = 0;
      if (radius >= 0) {
        std::memcpy(&entry, mapRow0 + p.y * mapStride + 4 * static_cast<std::ptrdiff_t>(p.x), 4);
        const int distance = static_cast<int>(entry & 0xFFFF);
        // With radius 10, a distance of 4 gives d 4, a distance of 30 gives 10 and kNoDistance
        // gives 11; without a map, d stays radius + 1.
        d = distance == kNoDistance ? radius + 1 : std::min(distance, radius);
      }
      const std::uint8_t b = px[0];
      const std::uint8_t g = px[1];
      const std::uint8_t r = px[2];
      const TRDsc* neighbour = nullptr;
      // The test is strict, so a pixel at the clamped distance keeps its own table and curve is
      // read only at indices up to radius - 1; radius 0 never blends.
      if (d < radius) {
        const std::uint32_t j = entry >> 16;
        // An index past the list, or a null list entry, leaves the pixel unblended.
        if (j < n) neighbour = neighbours[j];
      }
      if (neighbour) {
        // A negative Percent counts as 0, and the weight is capped at 1024: curve 512 with Percent
        // 1024 gives m 512, an even mix.
        const std::int64_t percent = std::max(neighbour->Percent, 0);
        const std::int64_t m = std::min<std::int64_t>(curve[d] * percent / 1024, 1024);
        const LevelTable& other = neighbour->Table;
        // Integer weighted mean out of 1024: a = 100 and c = 200 with m = 512 give (51200 +
        // 102400) / 1024 = 150.
        auto blend = [m](std::int32_t a, std::int32_t c) {
          return static_cast<std::uint8_t>(
              (static_cast<std::int64_t>(a) * (1024 - m) + static_cast<std::int64_t>(c) * m) / 1024);
        };
        // Byte 0 is looked up in the B column, byte 1 in G and byte 2 in R, each through its own
        // value.
        px[0] = blend(own[b][kChB], other[b][kChB]);
        px[1] = blend(own[g][kChG], other[g][kChG]);
        px[2] = blend(own[r][kChR], other[r][kChR]);
      } else {
        px[0] = static_cast<std::uint8_t>(own[b][kChB]);
        px[1] = static_cast<std::uint8_t>(own[g][kChG]);
        px[2] = static_cast<std::uint8_t>(own[r][kChR]);
      }
    }
  }

 private:
  std::uint8_t* row0_;
  std::ptrdiff_t stride_;
  const std::uint8_t* mapRow0_;
  std::ptrdiff_t mapStride_;
  int radius_;
  WeightCurve curve_;
  std::vector<const TRDsc*> neighbours_;
};

}  // namespace

// Gives weights out of 512 for distances 0 to radius, and all zeros for radius 0 or less; linear
// with radius 4 gives 512, 384, 256, 128, 0.
WeightCurve MakeWeightCurve(int radius, float x, bool linear) {
  if (radius > kMaxRadius) throw Exception(Res(rsRadiusTooLarge));
  WeightCurve w{};
  if (radius <= 0) return w;
  if (linear) {
    for (int k = 0; k <= radius; ++k)
      w[static_cast<std::size_t>(k)] =
          static_cast<std::uint32_t>(Near((1.0 - static_cast<double>(k) / radius) * 512.0));
  } else {
    // The negated test also rejects NaN; x = 1 gives a flat curve of 512.
    if (!(x > 0.0f && x <= 1.0f)) throw Exception(Res(rsInterpolationFactor));
    // Chosen so the weight at distance radius is 512 * x: x = 0.5 and radius 4 give 512 at
    // distance 0 and 256 at distance 4.
    const float falloff = static_cast<float>(-std::log(static_cast<double>(x)) / radius);
    for (int k = 0; k <= radius; ++k)
      w[static_cast<std::size_t>(k)] =
          static_cast<std::uint32_t>(Near(512.0 * std::exp(-static_cast<double>(k) * falloff)));
  }
  return w;
}

EngineOutcome Normalize(TMBitmap& picture, const TMBitmap* map, const RegionList& regions,
                        const NormalizeParams& params, const Progress& progress) {
  // Constructed before the checks, so the end report is sent even when one of them throws.
  const EndReport endReport(progress);
  if (picture.PixelFormat() != TPixelFormat::pf24bit) throw Exception(Res(rsPictureNot24Bit));
  if (params.radius > kMaxRadius) throw Exception(Res(rsRadiusTooLarge));
  // Any negative radius means no blending, and then no map is required.
  const int radius = params.radius < 0 ? -1 : params.radius;
  const int w = picture.Width();
  const int h = picture.Height();
  if (radius >= 0 &&
      (!map || map->PixelFormat() != TPixelFormat::pf32bit || map->Width() != w || map->Height() != h))
    throw Exception(Res(rsDistanceMapMismatch));
  const int n = static_cast<int>(regions.size());
  // -1 selects every region; any other value must name one list entry.
  if (params.regionIndex < -1 || params.regionIndex >= n) throw Exception(Res(rsRegionIndexOutOfRange));
  const int first = params.regionIndex < 0 ? 0 : params.regionIndex;
  const int last = params.regionIndex < 0 ? n - 1 : params.regionIndex;

  // Checked before any pixel changes, so that bad input loses nothing.
  std::int64_t total = 0;
  for (int i = first; i <= last; ++i) {
    const TRDsc* region = regions[static_cast<std::size_t>(i)].get();
    // Null entries are skipped here and in the mapping loop; only the PixelsInUse pixels are
    // checked and counted.
    if (!region) continue;
    const std::size_t count = PixelsInUse(*region);
    RequirePointsInside(region->Pixels.data(), count, w, h);
    total += static_cast<std::int64_t>(count);
  }

  // The map is passed only when blending is on, and a curve is built only for a positive radius;
  // radius 0 reads the map, but d < 0 never holds.
  const RegionBlender blender(
      picture, radius >= 0 ? map : nullptr, radius,
      radius > 0 ? MakeWeightCurve(radius, params.interpolation, params.linear) : WeightCurve{}, regions);
  // Every pixel is mapped on its own, so slices of a region's pixel list go to
  // the threads; progress is reported between rounds of slices.
  std::int64_t processed = 0;
  const int threads = ThreadsFor(total, kPixelsPerSlice);
  // With 4 threads a round is 262144 pixels: a 600000-pixel region runs rounds of 262144, 262144
  // and 75712, split into 4, 4 and 2 slices.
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
        blender.Map(*region, from, std::min(end, from + kPixelsPerSlice));
      });
      processed += static_cast<std::int64_t>(end - start);
      // Checked after each round, so a stop leaves the rounds already mapped changed and the rest
      // untouched.
      if (ReportProgress(progress, Res(rsNormalizeCaption),
                         static_cast<double>(processed) / static_cast<double>(total)))
        return {RunOutcome::Stopped};
    }
  }
  return {RunOutcome::Done};
}

}  // namespace velmora
