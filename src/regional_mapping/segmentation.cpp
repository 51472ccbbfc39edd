#include "regional_mapping/segmentation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "image/bitmap_stats.h"
#include "image/isb.h"
#include "regional_mapping/mask_model.h"
#include "support/exception.h"
#include "support/near.h"
#include "support/parallel.h"

namespace velmora {

namespace {

// Neighbour offsets: east, south-east, south, south-west, west, north-west,
// north, north-east. The orthogonal ones sit at the even positions.
constexpr std::array<int, 8> kDx{1, 1, 0, -1, -1, -1, 0, 1};
constexpr std::array<int, 8> kDy{0, 1, 1, 1, 0, -1, -1, -1};

// The border list starts with 20000 pairs and grows by 30000 when fewer than
// ten free pairs remain.
constexpr std::size_t kBorderInitialPairs = 160000 / sizeof(PointColour);
constexpr std::size_t kBorderGrowPairs = 240000 / sizeof(PointColour);

// The inverse of PixelValue.
constexpr TColor ColourOfPixelValue(std::uint32_t v) {
  return ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
}

inline std::uint32_t ReadPixel(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
}
inline void WritePixel(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
}

void Require24Bit(const TMBitmap& bitmap, const char* op) {
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit)
    throw Exception(std::string(op) + ": bitmap is not 24-bit");
  if (bitmap.Width() > kMaxImageDimension || bitmap.Height() > kMaxImageDimension)
    throw Exception(std::string(op) + ": image too large");
}

// Top-left pixel and the byte step from one row to the next one down.
struct RowWalk {
  std::uint8_t* top;
  std::ptrdiff_t step;
};
RowWalk Rows(TMBitmap& bitmap) {
  const TISB& isb = bitmap.ISB();
  return {isb.Plane[2], isb.YStep};
}

void FillBitmap(TMBitmap& bitmap, std::uint32_t pixel) {
  const int w = bitmap.Width(), h = bitmap.Height();
  for (int y = 0; y < h; ++y) {
    std::uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3) WritePixel(p, pixel);
  }
}

void PrepareLists(GrowLists& lists, std::size_t pixels) {
  if (lists.Pixels.size() < pixels) {
    lists.Pixels.clear();
    lists.Pixels.shrink_to_fit();
    lists.Pixels.resize(pixels);
  }
  if (lists.Border.size() < kBorderInitialPairs) lists.Border.resize(kBorderInitialPairs);
  lists.PixelCount = 0;
  lists.BorderCount = 0;
}

}  // namespace

int GrowRegion(TMBitmap& bitmap, PackedPoint seed, int tolerance, bool eightConnected, TColor fillMarker,
               TColor borderMarker, TColor visitedMarker, GrowLists& lists) {
  Require24Bit(bitmap, "GrowRegion");
  const int w = bitmap.Width(), h = bitmap.Height();
  PrepareLists(lists, static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  if (seed.x < 0 || seed.y < 0 || seed.x >= w || seed.y >= h) return 0;

  const RowWalk rows = Rows(bitmap);
  const std::uint32_t fill = PixelValue(fillMarker), border = PixelValue(borderMarker),
                      visited = PixelValue(visitedMarker);
  auto at = [&](int x, int y) { return rows.top + y * rows.step + x * 3; };

  std::uint8_t* s = at(seed.x, seed.y);
  const int sB = s[0], sG = s[1], sR = s[2];
  WritePixel(s, fill);
  PackedPoint* pixels = lists.Pixels.data();
  int count = 0;
  pixels[count++] = seed;

  const int step = eightConnected ? 1 : 2;
  auto addBorder = [&](std::uint8_t* p, int nx, int ny, std::uint32_t v) {
    if (static_cast<std::size_t>(lists.BorderCount) + 10 > lists.Border.size())
      lists.Border.resize(lists.Border.size() + kBorderGrowPairs);
    lists.Border[static_cast<std::size_t>(lists.BorderCount++)] = PointColour{MakePoint(nx, ny), ColourOfPixelValue(v)};
    WritePixel(p, border);
  };
  // Byte steps to the neighbours of a pixel away from the edges, which need no
  // bounds check.
  std::array<std::ptrdiff_t, 8> offset{};
  for (int n = 0; n < 8; ++n) offset[n] = kDy[n] * rows.step + kDx[n] * 3;
  // The pixel list doubles as the queue: taking it in order visits the pixels
  // of one layer before those of the next.
  for (int i = 0; i < count; ++i) {
    const int cx = pixels[i].x, cy = pixels[i].y;
    const bool inner = cx > 0 && cy > 0 && cx < w - 1 && cy < h - 1;
    std::uint8_t* const c = inner ? at(cx, cy) : nullptr;
    for (int n = 0; n < 8; n += step) {
      const int nx = cx + kDx[n], ny = cy + kDy[n];
      std::uint8_t* p;
      if (inner) {
        p = c + offset[static_cast<std::size_t>(n)];
      } else {
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        p = at(nx, ny);
      }
      const std::uint32_t v = ReadPixel(p);
      if (v == fill || v == border || v == visited) continue;
      if (std::abs(p[0] - sB) < tolerance && std::abs(p[1] - sG) < tolerance &&
          std::abs(p[2] - sR) < tolerance) {
        WritePixel(p, fill);
        pixels[count++] = MakePoint(nx, ny);
      } else {
        addBorder(p, nx, ny, v);
      }
    }
  }
  lists.PixelCount = count;
  return count;
}

std::vector<PackedPoint> GrowRegionAt(const TMBitmap& bitmap, PackedPoint point, int tolerance) {
  TMBitmap copy(bitmap);
  GrowLists lists;
  const int count =
      GrowRegion(copy, point, tolerance, true, kFillMarker, kBorderMarker, kVisitedMarker, lists);
  lists.Pixels.resize(static_cast<std::size_t>(count));
  lists.Pixels.shrink_to_fit();
  return std::move(lists.Pixels);
}

RegionList FindComponents(TMBitmap& bitmap, TColor target, TColor repaint, GrowLists& lists,
                          std::size_t maxRegions) {
  Require24Bit(bitmap, "FindComponents");
  RegionList list;
  const int w = bitmap.Width(), h = bitmap.Height();
  const std::uint32_t targetValue = PixelValue(target), repaintValue = PixelValue(repaint);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = bitmap.ScanLine(y);  // growth repaints pixels, never moves rows
    for (int x = 0; x < w; ++x) {
      if (ReadPixel(row + 3 * x) != targetValue) continue;
      const int count = GrowRegion(bitmap, MakePoint(x, y), kSegmentationTolerance, true, kFillMarker,
                                   kBorderMarker, kVisitedMarker, lists);
      auto region = std::make_unique<TRDsc>();
      region->Seed = TISBPoint{x, y};
      region->Pixels.assign(lists.Pixels.begin(), lists.Pixels.begin() + count);
      region->Count = count;
      region->Border.resize(static_cast<std::size_t>(lists.BorderCount));
      for (int i = 0; i < lists.BorderCount; ++i)
        region->Border[static_cast<std::size_t>(i)] = lists.Border[static_cast<std::size_t>(i)].Point;
      region->Color = target;
      RestorePoints(bitmap, lists.Border.data(), lists.BorderCount);
      PaintPoints(bitmap, region->Pixels.data(), count, repaintValue);
      list.push_back(std::move(region));
      if (list.size() > maxRegions) {
        SortRegionsByCount(list);
        return list;
      }
    }
  }
  SortRegionsByCount(list);
  return list;
}

void SmoothForSegmentation(TMBitmap& bitmap, int threshold, float strength) {
  Require24Bit(bitmap, "SmoothForSegmentation");
  const int w = bitmap.Width(), h = bitmap.Height();
  if (w == 0 || h == 0) return;

  // T(d) = Near(k * clamp(d, -4t, 4t)) with k = 1 - 1/s, evaluated as
  // (s - 1) * c / s: the product is exact and the quotient correctly rounded,
  // so a true tie such as 7.5 stays a tie.
  std::array<std::int16_t, 2048> table{};
  const double s = strength;
  const int limit = 4 * threshold;
  for (int d = -1024; d < 1024; ++d) {
    const int c = std::clamp(d, -limit, limit);
    table[static_cast<std::size_t>(d + 1024)] = static_cast<std::int16_t>(Near((s - 1.0) * c / s));
  }
  const std::int16_t* T = table.data() + 1024;

  // The filter works on 10-bit samples (v * 4), in the bitmap's own B, G, R
  // order (each channel is filtered on its own); rows are top-down.
  const std::size_t rowSamples = 3 * static_cast<std::size_t>(w);
  std::vector<std::uint16_t> work(rowSamples * static_cast<std::size_t>(h));
  auto row = [&](int y) { return work.data() + static_cast<std::size_t>(y) * rowSamples; };
  const int threads = ThreadsFor(static_cast<long long>(w) * h, 1 << 16);

  // Down every column, each row following the row above it, then up: columns
  // are independent, so strips of them go to the threads. The down pass reads
  // the bytes as it goes.
  constexpr std::size_t kStrip = 512;
  const int strips = static_cast<int>((rowSamples + kStrip - 1) / kStrip);
  ParallelFor(strips, threads, [&](int strip, int) {
    const std::size_t from = static_cast<std::size_t>(strip) * kStrip;
    const std::size_t to = std::min(rowSamples, from + kStrip);
    {
      const std::uint8_t* in = bitmap.ScanLine(0);
      std::uint16_t* cur = row(0);
      for (std::size_t i = from; i < to; ++i) cur[i] = static_cast<std::uint16_t>(in[i] << 2);
    }
    for (int y = 1; y < h; ++y) {
      const std::uint8_t* in = bitmap.ScanLine(y);
      std::uint16_t* cur = row(y);
      const std::uint16_t* prev = row(y - 1);
      for (std::size_t i = from; i < to; ++i) {
        const int v = in[i] << 2;
        cur[i] = static_cast<std::uint16_t>(v + T[prev[i] - v]);
      }
    }
    for (int y = h - 2; y >= 0; --y) {
      std::uint16_t* cur = row(y);
      const std::uint16_t* prev = row(y + 1);
      for (std::size_t i = from; i < to; ++i) cur[i] = static_cast<std::uint16_t>(cur[i] + T[prev[i] - cur[i]]);
    }
  });
  // Along every row from the left, then from the right, and back to bytes.
  const int rowsPerItem = std::max(1, static_cast<int>(kStrip * 64 / rowSamples));
  ParallelFor((h + rowsPerItem - 1) / rowsPerItem, threads,
              [&](int item, int) {
                const int y1 = std::min(h, (item + 1) * rowsPerItem);
                for (int y = item * rowsPerItem; y < y1; ++y) {
                  std::uint16_t* r = row(y);
                  const int n = static_cast<int>(rowSamples);
                  for (int i = 3; i < n; ++i) r[i] = static_cast<std::uint16_t>(r[i] + T[r[i - 3] - r[i]]);
                  for (int i = n - 4; i >= 0; --i) r[i] = static_cast<std::uint16_t>(r[i] + T[r[i + 3] - r[i]]);
                  std::uint8_t* out = bitmap.ScanLine(y);
                  for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(r[i] >> 2);
                }
              });
  bitmap.Changed();
}

void BuildRegionsAtLevel(const TMBitmap& picture, int level, TMBitmap& scratch, RegionList& regions,
                         RunProgress& progress) {
  regions.clear();
  Require24Bit(picture, "BuildRegionsAtLevel");
  scratch = picture;
  if (progress.Report("mask #" + std::to_string(level), 0.1)) return;

  SmoothForSegmentation(scratch, 8, 4.0f);
  if (level > 0) SmoothForSegmentation(scratch, 2 * level + 8, static_cast<float>(level + 4));

  if (progress.Report("mask #" + std::to_string(level), 0.25)) return;
  Binarize(scratch);

  if (progress.Report("mask #" + std::to_string(level), 0.4)) return;
  const std::size_t pixels =
      static_cast<std::size_t>(scratch.Width()) * static_cast<std::size_t>(scratch.Height());
  GrowLists lists;
  lists.Pixels.resize(pixels);

  constexpr TColor black = RGBColor(0, 0, 0), white = RGBColor(255, 255, 255);
  constexpr std::size_t limit = kLevelRegionLimit;
  regions = FindComponents(scratch, black, white, lists, limit);
  if (regions.size() > limit) return;  // this level is discarded anyway

  // What was white after the split becomes the target of the second search.
  FillBitmap(scratch, PixelValue(black));
  for (const auto& region : regions)
    PaintPoints(scratch, region->Pixels.data(), region->Count, PixelValue(white));
  RegionList bright = FindComponents(scratch, black, white, lists, limit - regions.size());
  for (auto it = bright.rbegin(); it != bright.rend(); ++it) regions.push_back(std::move(*it));
  SortRegionsByCount(regions);

  progress.Report("mask #" + std::to_string(level), 0.6);
}

int BuildRegions(const TMBitmap& picture, RegionList& regions, RunProgress& progress) {
  TMBitmap scratch;
  for (int level = 0;; ++level) {
    BuildRegionsAtLevel(picture, level, scratch, regions, progress);
    if (progress.Stopped() || regions.size() <= static_cast<std::size_t>(kLevelRegionLimit)) return level;
    regions.clear();
  }
}

void ColourRegionsByRank(TMBitmap& maskLayer, int width, int height, TColor fillColour, RegionList& regions) {
  if (maskLayer.Width() != width || maskLayer.Height() != height ||
      maskLayer.PixelFormat() != TPixelFormat::pf24bit)
    maskLayer = TMBitmap(width, height, TPixelFormat::pf24bit);
  FillBitmap(maskLayer, PixelValue(fillColour));
  PaintRegionsByRank(maskLayer, regions);
}

void PaintRegionsByRank(TMBitmap& maskLayer, RegionList& regions) {
  const int n = static_cast<int>(regions.size());
  if (static_cast<int>(RegionPalette().size()) < n) BuildPalette(n + 10);
  const TRegionPalette& palette = RegionPalette();
  for (int i = 0; i < n; ++i) {
    TRDsc& region = *regions[static_cast<std::size_t>(i)];
    const PaletteEntry& entry = palette[static_cast<std::size_t>(n - 1 - i)];
    region.Color = entry.Colour();
    PaintPoints(maskLayer, region.Pixels.data(), region.Count, entry.Pixel());
  }
  maskLayer.Changed();
}

void MergeRegions(const TMBitmap& maskLayer, RegionList& regions, std::int64_t imagePixels,
                  int regionsToKeep) {
  if (regionsToKeep <= 0 || regions.empty()) return;
  Require24Bit(maskLayer, "MergeRegions");
  const int n = static_cast<int>(regions.size());
  const int limit = n - regionsToKeep - 1;
  const int entries = static_cast<int>(RegionPalette().size());
  const int w = maskLayer.Width(), h = maskLayer.Height();

  // The first region of each palette colour. The mask is not repainted while
  // merging, so a merged region's colour stays in it; `redirect` leads from such
  // a colour to the region that took its pixels, and a region that would end up
  // in no region at all stays as it is instead of losing its pixels.
  std::vector<int> owner(static_cast<std::size_t>(entries), -1);
  for (int j = 0; j < n; ++j) {
    const int e = PaletteIndexOf(regions[static_cast<std::size_t>(j)]->Color, entries);
    if (e >= 0 && owner[static_cast<std::size_t>(e)] < 0) owner[static_cast<std::size_t>(e)] = j;
  }
  std::vector<int> redirect(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) redirect[static_cast<std::size_t>(j)] = j;
  auto resolve = [&](int j) {
    while (redirect[static_cast<std::size_t>(j)] != j) j = redirect[static_cast<std::size_t>(j)];
    return j;
  };

  std::vector<std::uint32_t> hits(static_cast<std::size_t>(entries), 0);
  std::vector<int> touched;
  for (int i = 0; i < n; ++i) {
    TRDsc& region = *regions[static_cast<std::size_t>(i)];
    if (IsSignificantRegion(region.Count, imagePixels) && i > limit) continue;

    touched.clear();
    for (const PackedPoint p : region.Border) {
      if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h) continue;
      const std::uint8_t* px = maskLayer.ScanLine(p.y) + 3 * p.x;
      const int e = PaletteIndexOf(RGBColor(px[2], px[1], px[0]), entries);
      if (e < 0) continue;
      if (hits[static_cast<std::size_t>(e)]++ == 0) touched.push_back(e);
    }
    // Most hits wins, the lower entry on equal counts.
    int best = -1, receiver = -1;
    std::uint32_t bestHits = 0;
    for (const int e : touched) {
      const std::uint32_t c = hits[static_cast<std::size_t>(e)];
      hits[static_cast<std::size_t>(e)] = 0;
      const int o = owner[static_cast<std::size_t>(e)];
      if (o < 0) continue;
      const int r = resolve(o);
      if (r == i) continue;
      if (best < 0 || c > bestHits || (c == bestHits && e < best)) {
        best = e;
        bestHits = c;
        receiver = r;
      }
    }
    if (receiver < 0) continue;  // nothing around it: kept as it is

    TRDsc& target = *regions[static_cast<std::size_t>(receiver)];
    target.Pixels.resize(static_cast<std::size_t>(target.Count));
    target.Pixels.insert(target.Pixels.end(), region.Pixels.begin(), region.Pixels.begin() + region.Count);
    target.Count += region.Count;
    regions[static_cast<std::size_t>(i)].reset();
    redirect[static_cast<std::size_t>(i)] = receiver;
  }
  std::erase_if(regions, [](const std::unique_ptr<TRDsc>& r) { return r == nullptr; });
}

}  // namespace velmora
