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
#include "image/pixel_memory.h"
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

// The smoothing's rows of samples (3 a pixel), top-down, in one block or in
// two: the first `rowsInFirst` rows, then the rest.
struct SampleRows {
  std::uint16_t* first;
  std::uint16_t* second;
  int rowsInFirst;
  std::size_t rowSamples;
  std::uint16_t* operator()(int y) const {
    return y < rowsInFirst ? first + static_cast<std::size_t>(y) * rowSamples
                           : second + static_cast<std::size_t>(y - rowsInFirst) * rowSamples;
  }
};

// The smoothing's passes down and up the sample columns [a, b), reading the
// bitmap's bytes (FromBytes) or the buffer's own samples cut to bytes.
template <bool FromBytes>
void SmoothColumns(const TMBitmap* from, const SampleRows& row, int h, const std::int16_t* T, std::size_t a,
                   std::size_t b) {
  auto input = [from](int y, const std::uint16_t* cur) {
    if constexpr (FromBytes) {
      const std::uint8_t* in = from->ScanLine(y);
      return [in](std::size_t i) { return in[i] << 2; };
    } else {
      return [cur](std::size_t i) { return cur[i] & ~3; };
    }
  };
  {
    std::uint16_t* cur = row(0);
    const auto v = input(0, cur);
    for (std::size_t i = a; i < b; ++i) cur[i] = static_cast<std::uint16_t>(v(i));
  }
  for (int y = 1; y < h; ++y) {
    std::uint16_t* cur = row(y);
    const std::uint16_t* prev = row(y - 1);
    const auto in = input(y, cur);
    for (std::size_t i = a; i < b; ++i) {
      const int v = in(i);
      cur[i] = static_cast<std::uint16_t>(v + T[prev[i] - v]);
    }
  }
  for (int y = h - 2; y >= 0; --y) {
    std::uint16_t* cur = row(y);
    const std::uint16_t* prev = row(y + 1);
    for (std::size_t i = a; i < b; ++i) cur[i] = static_cast<std::uint16_t>(cur[i] + T[prev[i] - cur[i]]);
  }
}

// The smoothing on 10-bit samples (v * 4) in a caller's rows of them, in the
// bitmap's own B, G, R order (each channel is
// filtered on its own), rows top-down. With `from` the samples are read from
// its bytes; without, the buffer holds a previous pass's result, which is
// read cut to bytes as a bitmap would have held it. rowSums, when given,
// receives every row's channel sums of the result cut to bytes.
void Smooth(const TMBitmap* from, int w, int h, int threshold, float strength, const SampleRows& row,
            RowChannelSums* rowSums) {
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

  const std::size_t rowSamples = row.rowSamples;
  const int threads = ThreadsFor(static_cast<long long>(w) * h, 1 << 16);

  // Down every column, each row following the row above it, then up: columns
  // are independent, so strips of them go to the threads. The down pass reads
  // the input as it goes.
  constexpr std::size_t kStrip = 512;
  const int strips = static_cast<int>((rowSamples + kStrip - 1) / kStrip);
  ParallelFor(strips, threads, [&](int strip, int) {
    const std::size_t a = static_cast<std::size_t>(strip) * kStrip;
    const std::size_t b = std::min(rowSamples, a + kStrip);
    if (from)
      SmoothColumns<true>(from, row, h, T, a, b);
    else
      SmoothColumns<false>(nullptr, row, h, T, a, b);
  });
  // Along every row from the left, then from the right.
  const int rowsPerItem = std::max(1, static_cast<int>(kStrip * 64 / rowSamples));
  ParallelRows(0, h, rowsPerItem, threads, [&](int top, int bottom, int) {
    for (int y = top; y < bottom; ++y) {
      std::uint16_t* r = row(y);
      const int n = static_cast<int>(rowSamples);
      for (int i = 3; i < n; ++i) r[i] = static_cast<std::uint16_t>(r[i] + T[r[i - 3] - r[i]]);
      for (int i = n - 4; i >= 0; --i) r[i] = static_cast<std::uint16_t>(r[i] + T[r[i + 3] - r[i]]);
      if (!rowSums) continue;
      RowChannelSums sums;
      for (int i = 0; i < n; i += 3) sums.b += r[i] >> 2, sums.g += r[i + 1] >> 2, sums.r += r[i + 2] >> 2;
      rowSums[y] = sums;
    }
  });
}

// The smoothed samples back to the bitmap's bytes.
void StoreSmoothed(const SampleRows& row, TMBitmap& bitmap) {
  const int w = bitmap.Width(), h = bitmap.Height();
  const std::size_t rowSamples = row.rowSamples;
  ParallelRows(0, h, 64, ThreadsFor(static_cast<long long>(w) * h, 1 << 16), [&](int top, int bottom, int) {
    for (int y = top; y < bottom; ++y) {
      const std::uint16_t* r = row(y);
      std::uint8_t* out = bitmap.ScanLine(y);
      for (std::size_t i = 0; i < rowSamples; ++i) out[i] = static_cast<std::uint8_t>(r[i] >> 2);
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
  const SampleRows rows{work.get(), nullptr, bitmap.Height(), 3 * static_cast<std::size_t>(bitmap.Width())};
  Smooth(&bitmap, bitmap.Width(), bitmap.Height(), threshold, strength, rows, nullptr);
  StoreSmoothed(rows, bitmap);
}

namespace {

// Cells of the split picture, one byte a pixel inside a frame of one cell, so
// that the growth needs no bounds checks.
enum : std::uint8_t { kCellBright = 1, kCellTaken = 2, kCellBorder = 4, kCellFrame = 8 };

// A level's work space, allocated once for all levels: first the smoothing's
// samples (6 bytes a pixel), then the two growths' pixel queues (4 bytes a
// pixel together) and their two cell planes. Fresh memory costs a page fault
// per page, so the level's big structures share it. It comes in two blocks:
// the queues' block, which holds the upper rows' samples before, and one of a
// picture's size for the other rows and later the planes. The picture memory
// serves the second from the picture it keeps (the handed-over original's),
// and keeps it again afterwards for the mask layer.
class LevelBuffer {
 public:
  void Prepare(const TMBitmap& picture) {
    w_ = picture.Width();
    h_ = picture.Height();
    const std::size_t rowSamples = 3 * static_cast<std::size_t>(w_);
    // Sizes in samples (two bytes): the queues take two a pixel, two planes
    // of a byte a cell one a cell.
    const std::size_t queues = 2 * Pixels();
    rowsInFirst_ = rowSamples == 0 ? h_ : static_cast<int>(std::min<std::size_t>(h_, queues / rowSamples));
    const std::size_t rest = static_cast<std::size_t>(h_ - rowsInFirst_) * rowSamples;
    const std::size_t pictureSize = (static_cast<std::size_t>(picture.RowBytes()) * h_ + 1) / 2;
    const std::size_t second = std::max({rest, PlaneCells(), pictureSize});
    if (second_.size() < second) {
      second_.clear();
      second_.shrink_to_fit();
      second_.resize(second);
    }
    if (firstSize_ < queues) {
      first_.reset();
      first_ = std::make_unique_for_overwrite<std::byte[]>(2 * queues);
      firstSize_ = queues;
    }
  }
  std::size_t Pixels() const { return static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_); }
  SampleRows Samples() {
    return {reinterpret_cast<std::uint16_t*>(first_.get()), second_.data(), rowsInFirst_,
            3 * static_cast<std::size_t>(w_)};
  }
  // Pixel queues: `first` pixels' room, then the rest.
  PackedPoint* Queue(std::size_t firstPixels, int which) {
    return reinterpret_cast<PackedPoint*>(first_.get()) + (which == 0 ? 0 : firstPixels);
  }
  std::size_t PlaneCells() const {
    return static_cast<std::size_t>(w_ + 2) * static_cast<std::size_t>(h_ + 2);
  }
  std::uint8_t* Plane(int which) {
    return reinterpret_cast<std::uint8_t*>(second_.data()) + (which == 0 ? 0 : PlaneCells());
  }

 private:
  // Bytes, so that samples and later queue points may live in them. The
  // heap's own: once freed it takes the merged regions' lists.
  std::unique_ptr<std::byte[]> first_;
  std::size_t firstSize_ = 0;
  std::vector<std::uint16_t, PixelAllocator<std::uint16_t>> second_;
  int w_ = 0, h_ = 0, rowsInFirst_ = 0;
};

// The split of the smoothed samples at their mean brightness, as Binarize
// makes it on the bytes they stand for, written as cells into both planes (the
// second only when `both`). The planes share the buffer with the samples, so
// the split is taken as bits first. Returns the bright cells.
std::size_t SplitIntoCells(LevelBuffer& buffer, const std::vector<RowChannelSums>& rowSums, int w, int h,
                           bool both, int threads) {
  int mR = 128, mG = 128, mB = 128;
  if (w > 0 && h > 0) MediaContrastOfRowSums(rowSums.data(), w, h, mR, mG, mB);
  const int threshold = (21 * mR + 71 * mG + 7 * mB) / 100;
  const SampleRows samples = buffer.Samples();
  const std::size_t words = (static_cast<std::size_t>(w) + 63) / 64;
  std::vector<std::uint64_t> bits(words * static_cast<std::size_t>(h));
  constexpr int kRowsPerItem = 64;
  const int items = (h + kRowsPerItem - 1) / kRowsPerItem;
  std::vector<std::size_t> bright(static_cast<std::size_t>(items), 0);
  ParallelRows(0, h, kRowsPerItem, threads, [&](int top, int bottom, int item) {
    std::size_t count = 0;
    for (int y = top; y < bottom; ++y) {
      const std::uint16_t* p = samples(y);
      std::uint64_t* b = &bits[static_cast<std::size_t>(y) * words];
      for (int x = 0; x < w; ++x, p += 3) {
        const bool isBright = GreyLevel(p[2] >> 2, p[1] >> 2, p[0] >> 2) >= threshold;
        b[x >> 6] |= std::uint64_t{isBright} << (x & 63);
        count += isBright;
      }
    }
    bright[static_cast<std::size_t>(item)] = count;
  });

  std::uint8_t* first = buffer.Plane(0);
  std::uint8_t* second = both ? buffer.Plane(1) : nullptr;
  const std::size_t W = static_cast<std::size_t>(w) + 2;
  auto frameRow = [&](std::size_t Y) {
    std::memset(first + Y * W, kCellFrame, W);
    if (second) std::memset(second + Y * W, kCellFrame, W);
  };
  frameRow(0);
  frameRow(static_cast<std::size_t>(h) + 1);
  ParallelRows(0, h, kRowsPerItem, threads, [&](int top, int bottom, int) {
    for (int y = top; y < bottom; ++y) {
      const std::uint64_t* b = &bits[static_cast<std::size_t>(y) * words];
      std::uint8_t* c = first + (static_cast<std::size_t>(y) + 1) * W;
      c[0] = kCellFrame;
      c[w + 1] = kCellFrame;
      for (int x = 0; x < w; ++x) c[x + 1] = static_cast<std::uint8_t>((b[x >> 6] >> (x & 63)) & kCellBright);
      if (second) std::memcpy(second + (static_cast<std::size_t>(y) + 1) * W, c, W);
    }
  });
  std::size_t total = 0;
  for (const std::size_t n : bright) total += n;
  return total;
}

// The 8-connected components of the cells of one colour (0 or kCellBright) in
// reading order, grown layer by layer as GrowRegion grows them, each with its
// border: the neighbours of the other colour. Stops after maxRegions + 1.
// Cells of other components of the colour are marked taken; a component never
// touches another, so they are never met again. Each component's pixels stay
// in the queue, one after the other from its start in `starts`; the regions'
// lists are made from them by TakePixels.
RegionList PlaneComponents(std::uint8_t* cells, int w, int h, std::uint8_t colour, PackedPoint* queue,
                           std::size_t maxRegions, std::vector<std::size_t>& starts) {
  const std::ptrdiff_t W = w + 2;
  std::array<std::ptrdiff_t, 8> offset{};
  for (std::size_t n = 0; n < 8; ++n) offset[n] = kDy[n] * W + kDx[n];
  const std::uint8_t taken = colour | kCellTaken;
  RegionList list;
  starts.clear();
  std::vector<PackedPoint> border;
  std::size_t start = 0;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = cells + (y + 1) * W + 1;
    for (int x = 0; x < w; ++x) {
      if (row[x] != colour) continue;
      row[x] = taken;
      PackedPoint* const q = queue + start;
      q[0] = MakePoint(x, y);
      std::size_t count = 1;
      border.clear();
      for (std::size_t i = 0; i < count; ++i) {
        const int cx = q[i].x, cy = q[i].y;
        std::uint8_t* const c = cells + (cy + 1) * W + cx + 1;
        for (std::size_t n = 0; n < 8; ++n) {
          std::uint8_t& v = c[offset[n]];
          if (v == colour) {
            v = taken;
            q[count++] = MakePoint(cx + kDx[n], cy + kDy[n]);
          } else if (v != taken && (v & (kCellBorder | kCellFrame)) == 0) {
            v |= kCellBorder;
            border.push_back(MakePoint(cx + kDx[n], cy + kDy[n]));
          }
        }
      }
      for (const PackedPoint p : border) cells[(p.y + 1) * W + p.x + 1] &= ~kCellBorder;

      auto region = std::make_unique<TRDsc>();
      region->Seed = TISBPoint{x, y};
      region->Count = static_cast<std::int32_t>(count);
      region->Connected = true;
      region->Border = border;
      region->Color = RGBColor(0, 0, 0);
      list.push_back(std::move(region));
      starts.push_back(start);
      start += count;
      if (list.size() > maxRegions) return list;
    }
  }
  return list;
}

// The pixel lists of PlaneComponents' regions, copied out of the queue. Made
// by the calling thread, so that they come from its own memory, where the
// level's buffer is freed to.
void TakePixels(RegionList& list, const std::vector<std::size_t>& starts, const PackedPoint* queue) {
  for (std::size_t k = 0; k < list.size(); ++k) {
    const PackedPoint* first = queue + starts[k];
    list[k]->Pixels.assign(first, first + list[k]->Count);
  }
}

// One level; `scratch`, when given, receives the smoothed picture.
void BuildLevel(const TMBitmap& picture, int level, TMBitmap* scratch, LevelBuffer& buffer,
                RegionList& regions, RunProgress& progress) {
  regions.clear();
  Require24Bit(picture, "BuildRegionsAtLevel");
  if (progress.Report(Res(rsMaskLevelCaption) + std::to_string(level), 0.1)) return;

  // The smoothed picture stays in the buffer's samples: no copy of the
  // picture is made for it.
  const int w = picture.Width(), h = picture.Height();
  buffer.Prepare(picture);
  std::vector<RowChannelSums> rowSums(static_cast<std::size_t>(h));
  Smooth(&picture, w, h, 8, 4.0f, buffer.Samples(), level > 0 ? nullptr : rowSums.data());
  if (level > 0)
    Smooth(nullptr, w, h, 2 * level + 8, static_cast<float>(level + 4), buffer.Samples(), rowSums.data());
  if (scratch) {
    *scratch = picture;
    StoreSmoothed(buffer.Samples(), *scratch);
  }

  if (progress.Report(Res(rsMaskLevelCaption) + std::to_string(level), 0.25)) return;
  // The dark and the bright components are searched at the same time when
  // there are threads for it, each on a plane of its own; one thread searches
  // the bright ones on the plane the dark search left behind.
  const int threads = ThreadsFor(static_cast<long long>(w) * h, 1 << 16);
  const std::size_t brightCells = SplitIntoCells(buffer, rowSums, w, h, threads > 1, threads);
  const std::size_t darkCells = buffer.Pixels() - brightCells;

  if (progress.Report(Res(rsMaskLevelCaption) + std::to_string(level), 0.4)) return;
  constexpr std::size_t limit = kLevelRegionLimit;
  RegionList bright;
  std::vector<std::size_t> darkStarts, brightStarts;
  if (threads > 1) {
    ParallelFor(2, 2, [&](int item, int) {
      if (item == 0)
        regions = PlaneComponents(buffer.Plane(0), w, h, 0, buffer.Queue(darkCells, 0), limit, darkStarts);
      else
        bright = PlaneComponents(buffer.Plane(1), w, h, kCellBright, buffer.Queue(darkCells, 1), limit,
                                 brightStarts);
    });
  } else {
    regions = PlaneComponents(buffer.Plane(0), w, h, 0, buffer.Queue(darkCells, 0), limit, darkStarts);
    if (regions.size() <= limit)
      bright = PlaneComponents(buffer.Plane(0), w, h, kCellBright, buffer.Queue(darkCells, 1),
                               limit - regions.size(), brightStarts);
  }
  TakePixels(regions, darkStarts, buffer.Queue(darkCells, 0));
  TakePixels(bright, brightStarts, buffer.Queue(darkCells, 1));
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
  BuildLevel(picture, level, &scratch, buffer, regions, progress);
}

EngineOutcome BuildRegions(const TMBitmap& picture, RegionList& regions, const Progress& progress,
                           int* lastLevel) {
  RunProgress run(progress);
  LevelBuffer buffer;
  for (int level = 0;; ++level) {
    BuildLevel(picture, level, nullptr, buffer, regions, run);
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

  // The merges are decided on the counts first and the pixels moved after,
  // in the same order: a receiver's list then grows once to the most it will
  // hold, instead of doubling (and copying) again and again on the way.
  std::vector<std::int64_t> count(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j)
    count[static_cast<std::size_t>(j)] = regions[static_cast<std::size_t>(j)]->Count;
  std::vector<std::int64_t> most(static_cast<std::size_t>(n), 0);
  struct Merge {
    int from, into;
  };
  std::vector<Merge> merges;
  std::vector<std::uint32_t> hits(static_cast<std::size_t>(entries), 0);
  std::vector<int> touched;
  for (int i = 0; i < n; ++i) {
    TRDsc& region = *regions[static_cast<std::size_t>(i)];
    if (IsSignificantRegion(count[static_cast<std::size_t>(i)], imagePixels) && i > limit) continue;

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
    count[static_cast<std::size_t>(receiver)] += count[static_cast<std::size_t>(i)];
    most[static_cast<std::size_t>(receiver)] = count[static_cast<std::size_t>(receiver)];
    // A region only ever joins a neighbour: one part stays one part.
    target.Connected = target.Connected && region.Connected;
    redirect[static_cast<std::size_t>(i)] = receiver;
    merges.push_back({i, receiver});
  }
  // The largest lists first: each then takes the front of the largest gap
  // the heap has (the segmentation's buffer), and the smaller ones fit behind.
  std::vector<int> receivers;
  for (int j = 0; j < n; ++j)
    if (most[static_cast<std::size_t>(j)] > 0) receivers.push_back(j);
  std::stable_sort(receivers.begin(), receivers.end(), [&](int a, int b) {
    return most[static_cast<std::size_t>(a)] > most[static_cast<std::size_t>(b)];
  });
  for (const int j : receivers)
    regions[static_cast<std::size_t>(j)]->Pixels.reserve(
        static_cast<std::size_t>(most[static_cast<std::size_t>(j)]));
  for (const Merge& m : merges) {
    TRDsc& region = *regions[static_cast<std::size_t>(m.from)];
    TRDsc& target = *regions[static_cast<std::size_t>(m.into)];
    target.Pixels.resize(static_cast<std::size_t>(target.Count));
    target.Pixels.insert(target.Pixels.end(), region.Pixels.begin(), region.Pixels.begin() + region.Count);
    target.Count += region.Count;
    regions[static_cast<std::size_t>(m.from)].reset();
  }
  std::erase_if(regions, [](const std::unique_ptr<TRDsc>& r) { return r == nullptr; });
}

}  // namespace velmora
