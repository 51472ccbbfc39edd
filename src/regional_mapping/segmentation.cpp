#include "regional_mapping/segmentation.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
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
    lists.Border[static_cast<std::size_t>(lists.BorderCount++)] =
        PointColour{MakePoint(nx, ny), ColourOfPixelValue(v)};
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
  return GrowRegionAt(TMBitmap(bitmap), point, tolerance);
}

std::vector<PackedPoint> GrowRegionAt(TMBitmap&& bitmap, PackedPoint point, int tolerance) {
  GrowLists lists;
  const int count =
      GrowRegion(bitmap, point, tolerance, true, kFillMarker, kBorderMarker, kVisitedMarker, lists);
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

namespace {

// The smoothing with a caller's work buffer of 3 * width * height samples.
void Smooth(TMBitmap& bitmap, int threshold, float strength, std::uint16_t* work) {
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
  auto row = [&](int y) { return work + static_cast<std::size_t>(y) * rowSamples; };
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
      for (std::size_t i = from; i < to; ++i)
        cur[i] = static_cast<std::uint16_t>(cur[i] + T[prev[i] - cur[i]]);
    }
  });
  // Along every row from the left, then from the right, and back to bytes.
  const int rowsPerItem = std::max(1, static_cast<int>(kStrip * 64 / rowSamples));
  ParallelRows(0, h, rowsPerItem, threads, [&](int top, int bottom, int) {
    for (int y = top; y < bottom; ++y) {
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

}  // namespace

void SmoothForSegmentation(TMBitmap& bitmap, int threshold, float strength) {
  Require24Bit(bitmap, "SmoothForSegmentation");
  const std::size_t samples =
      3 * static_cast<std::size_t>(bitmap.Width()) * static_cast<std::size_t>(bitmap.Height());
  // Every sample is written before it is read: no need to clear the buffer.
  const auto work = std::make_unique_for_overwrite<std::uint16_t[]>(samples);
  Smooth(bitmap, threshold, strength, work.get());
}

namespace {

// Cells of the split picture, one byte a pixel inside a frame of one cell, so
// that the growth needs no bounds checks.
enum : std::uint8_t { kCellBright = 1, kCellTaken = 2, kCellBorder = 4, kCellFrame = 8 };

// One buffer for a level's work, allocated once for all levels: first the
// smoothing's samples (6 bytes a pixel), then the two growths' pixel queues
// (4 bytes a pixel together) and their two cell planes. Fresh memory costs a
// page fault per page, so the level's big structures share it.
class LevelBuffer {
 public:
  void Prepare(int w, int h) {
    w_ = w;
    h_ = h;
    const std::size_t need = 3 * Pixels() + 2 * (static_cast<std::size_t>(w) + h + 2) + 8;
    if (size_ < need) {
      data_.reset();
      data_ = std::make_unique_for_overwrite<std::uint16_t[]>(need);
      size_ = need;
    }
  }
  std::size_t Pixels() const { return static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_); }
  std::uint16_t* Samples() const { return data_.get(); }
  // Pixel queues: (x, y) pairs, `first` pixels' room, then the rest.
  std::uint16_t* Queue(std::size_t firstPixels, int which) const {
    return data_.get() + (which == 0 ? 0 : 2 * firstPixels);
  }
  std::size_t PlaneCells() const {
    return static_cast<std::size_t>(w_ + 2) * static_cast<std::size_t>(h_ + 2);
  }
  std::uint8_t* Plane(int which) const {
    return reinterpret_cast<std::uint8_t*>(data_.get() + 2 * Pixels()) + (which == 0 ? 0 : PlaneCells());
  }

 private:
  std::unique_ptr<std::uint16_t[]> data_;
  std::size_t size_ = 0;
  int w_ = 0, h_ = 0;
};

// The split at the mean brightness, as Binarize makes it, written as cells
// into both planes (the second only when `both`). Returns the bright cells.
std::size_t SplitIntoCells(const TMBitmap& picture, std::uint8_t* first, std::uint8_t* second, int threads) {
  const int w = picture.Width(), h = picture.Height();
  int mR, mG, mB;
  GetMediaContrastRGB(picture, mR, mG, mB);
  const int threshold = (21 * mR + 71 * mG + 7 * mB) / 100;
  const std::size_t W = static_cast<std::size_t>(w) + 2;
  auto frameRow = [&](std::size_t Y) {
    std::memset(first + Y * W, kCellFrame, W);
    if (second) std::memset(second + Y * W, kCellFrame, W);
  };
  frameRow(0);
  frameRow(static_cast<std::size_t>(h) + 1);
  constexpr int kRowsPerItem = 64;
  const int items = (h + kRowsPerItem - 1) / kRowsPerItem;
  std::vector<std::size_t> bright(static_cast<std::size_t>(items), 0);
  ParallelRows(0, h, kRowsPerItem, threads, [&](int top, int bottom, int item) {
    std::size_t count = 0;
    for (int y = top; y < bottom; ++y) {
      const std::uint8_t* p = picture.ScanLine(y);
      std::uint8_t* c = first + (static_cast<std::size_t>(y) + 1) * W;
      c[0] = kCellFrame;
      c[w + 1] = kCellFrame;
      for (int x = 0; x < w; ++x, p += 3) {
        const bool isBright = GreyLevel(p[2], p[1], p[0]) >= threshold;
        c[x + 1] = isBright ? kCellBright : 0;
        count += isBright;
      }
      if (second) std::memcpy(second + (static_cast<std::size_t>(y) + 1) * W, c, W);
    }
    bright[static_cast<std::size_t>(item)] = count;
  });
  std::size_t total = 0;
  for (const std::size_t n : bright) total += n;
  return total;
}

// The 8-connected components of the cells of one colour (0 or kCellBright) in
// reading order, grown layer by layer as GrowRegion grows them, each with its
// border: the neighbours of the other colour. Stops after maxRegions + 1.
// Cells of other components of the colour are marked taken; a component never
// touches another, so they are never met again.
RegionList PlaneComponents(std::uint8_t* cells, int w, int h, std::uint8_t colour, std::uint16_t* queue,
                           std::size_t maxRegions) {
  static_assert(sizeof(PackedPoint) == 2 * sizeof(std::uint16_t) && offsetof(PackedPoint, y) == 2);
  const std::ptrdiff_t W = w + 2;
  std::array<std::ptrdiff_t, 8> offset{};
  for (std::size_t n = 0; n < 8; ++n) offset[n] = kDy[n] * W + kDx[n];
  const std::uint8_t taken = colour | kCellTaken;
  RegionList list;
  std::vector<PackedPoint> border;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = cells + (y + 1) * W + 1;
    for (int x = 0; x < w; ++x) {
      if (row[x] != colour) continue;
      row[x] = taken;
      queue[0] = static_cast<std::uint16_t>(x);
      queue[1] = static_cast<std::uint16_t>(y);
      std::size_t count = 1;
      border.clear();
      for (std::size_t i = 0; i < count; ++i) {
        const int cx = queue[2 * i], cy = queue[2 * i + 1];
        std::uint8_t* const c = cells + (cy + 1) * W + cx + 1;
        for (std::size_t n = 0; n < 8; ++n) {
          std::uint8_t& v = c[offset[n]];
          if (v == colour) {
            v = taken;
            queue[2 * count] = static_cast<std::uint16_t>(cx + kDx[n]);
            queue[2 * count + 1] = static_cast<std::uint16_t>(cy + kDy[n]);
            ++count;
          } else if (v != taken && (v & (kCellBorder | kCellFrame)) == 0) {
            v |= kCellBorder;
            border.push_back(MakePoint(cx + kDx[n], cy + kDy[n]));
          }
        }
      }
      for (const PackedPoint p : border) cells[(p.y + 1) * W + p.x + 1] &= ~kCellBorder;

      auto region = std::make_unique<TRDsc>();
      region->Seed = TISBPoint{x, y};
      region->Pixels.resize(count);
      std::memcpy(region->Pixels.data(), queue, count * sizeof(PackedPoint));
      region->Count = static_cast<std::int32_t>(count);
      region->Connected = true;
      region->Border = border;
      region->Color = RGBColor(0, 0, 0);
      list.push_back(std::move(region));
      if (list.size() > maxRegions) return list;
    }
  }
  return list;
}

void BuildLevel(const TMBitmap& picture, int level, TMBitmap& scratch, LevelBuffer& buffer,
                RegionList& regions, RunProgress& progress) {
  regions.clear();
  Require24Bit(picture, "BuildRegionsAtLevel");
  scratch = picture;
  if (progress.Report(Res(rsMaskLevelCaption) + std::to_string(level), 0.1)) return;

  const int w = scratch.Width(), h = scratch.Height();
  buffer.Prepare(w, h);
  Smooth(scratch, 8, 4.0f, buffer.Samples());
  if (level > 0) Smooth(scratch, 2 * level + 8, static_cast<float>(level + 4), buffer.Samples());

  if (progress.Report(Res(rsMaskLevelCaption) + std::to_string(level), 0.25)) return;
  // The dark and the bright components are searched at the same time when
  // there are threads for it, each on a plane of its own; one thread searches
  // the bright ones on the plane the dark search left behind.
  const int threads = ThreadsFor(static_cast<long long>(w) * h, 1 << 16);
  const std::size_t brightCells =
      SplitIntoCells(scratch, buffer.Plane(0), threads > 1 ? buffer.Plane(1) : nullptr, threads);
  const std::size_t darkCells = buffer.Pixels() - brightCells;

  if (progress.Report(Res(rsMaskLevelCaption) + std::to_string(level), 0.4)) return;
  constexpr std::size_t limit = kLevelRegionLimit;
  RegionList bright;
  if (threads > 1) {
    ParallelFor(2, 2, [&](int item, int) {
      if (item == 0)
        regions = PlaneComponents(buffer.Plane(0), w, h, 0, buffer.Queue(darkCells, 0), limit);
      else
        bright = PlaneComponents(buffer.Plane(1), w, h, kCellBright, buffer.Queue(darkCells, 1), limit);
    });
  } else {
    regions = PlaneComponents(buffer.Plane(0), w, h, 0, buffer.Queue(darkCells, 0), limit);
    if (regions.size() <= limit)
      bright = PlaneComponents(buffer.Plane(0), w, h, kCellBright, buffer.Queue(darkCells, 1),
                               limit - regions.size());
  }
  SortRegionsByCount(regions);
  if (regions.size() > limit) return;  // this level is discarded anyway

  // The bright search ends where it would have ended on its own share of the limit.
  const std::size_t share = limit - regions.size();
  if (bright.size() > share + 1) bright.resize(share + 1);
  SortRegionsByCount(bright);
  for (auto it = bright.rbegin(); it != bright.rend(); ++it) regions.push_back(std::move(*it));
  SortRegionsByCount(regions);

  progress.Report(Res(rsMaskLevelCaption) + std::to_string(level), 0.6);
}

}  // namespace

void BuildRegionsAtLevel(const TMBitmap& picture, int level, TMBitmap& scratch, RegionList& regions,
                         RunProgress& progress) {
  LevelBuffer buffer;
  BuildLevel(picture, level, scratch, buffer, regions, progress);
}

EngineOutcome BuildRegions(const TMBitmap& picture, RegionList& regions, const Progress& progress,
                           int* lastLevel) {
  RunProgress run(progress);
  TMBitmap scratch;
  LevelBuffer buffer;
  for (int level = 0;; ++level) {
    BuildLevel(picture, level, scratch, buffer, regions, run);
    if (run.Stopped() || regions.size() <= static_cast<std::size_t>(kLevelRegionLimit)) {
      if (lastLevel) *lastLevel = level;
      return {run.Stopped() ? RunOutcome::Stopped : RunOutcome::Done};
    }
    regions.clear();
  }
}

void ColourRegionsByRank(TMBitmap& maskLayer, int width, int height, TColor fillColour, RegionList& regions) {
  if (maskLayer.Width() != width || maskLayer.Height() != height ||
      maskLayer.PixelFormat() != TPixelFormat::pf24bit)
    maskLayer = TMBitmap(width, height, TPixelFormat::pf24bit);
  const std::uint32_t fill = PixelValue(fillColour);
  constexpr int kRowsPerItem = 64;
  ParallelRows(0, height, kRowsPerItem, ThreadsFor(static_cast<long long>(width) * height, 1 << 20),
               [&](int top, int bottom, int) {
                 for (int y = top; y < bottom; ++y) {
                   std::uint8_t* p = maskLayer.ScanLine(y);
                   for (int x = 0; x < width; ++x, p += 3) WritePixel(p, fill);
                 }
               });
  PaintRegionsByRank(maskLayer, regions);
}

void PaintRegionsByRank(TMBitmap& maskLayer, RegionList& regions) {
  const int n = static_cast<int>(regions.size());
  if (static_cast<int>(RegionPalette().size()) < n) BuildPalette(n + 10);
  const TRegionPalette& palette = RegionPalette();  // this thread's
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(n));
  long long total = 0;
  for (int i = 0; i < n; ++i) {
    TRDsc& region = *regions[static_cast<std::size_t>(i)];
    const PaletteEntry& entry = palette[static_cast<std::size_t>(n - 1 - i)];
    region.Color = entry.Colour();
    pixels[static_cast<std::size_t>(i)] = entry.Pixel();
    total += region.Count;
  }
  // Each thread paints the rows of its band, every region in list order, so a
  // pixel listed twice takes the later region's colour as in one pass.
  const int h = maskLayer.Height();
  const int threads = std::min(h, ThreadsFor(total, 1 << 20));
  ParallelBands(0, h, threads, threads, [&](int top, int bottom, int) {
    for (int i = 0; i < n; ++i) {
      const TRDsc& region = *regions[static_cast<std::size_t>(i)];
      PaintPointsInRows(maskLayer, region.Pixels.data(), region.Count, pixels[static_cast<std::size_t>(i)],
                        top, bottom);
    }
  });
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
    // A region only ever joins a neighbour: one part stays one part.
    target.Connected = target.Connected && region.Connected;
    regions[static_cast<std::size_t>(i)].reset();
    redirect[static_cast<std::size_t>(i)] = receiver;
  }
  std::erase_if(regions, [](const std::unique_ptr<TRDsc>& r) { return r == nullptr; });
}

}  // namespace velmora
