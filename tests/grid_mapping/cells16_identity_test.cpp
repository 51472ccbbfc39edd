// The 16-bit cell analysis must give the same numbers however it is computed.
// A plain full-histogram analysis written here from the rules, sharing no code
// with the engine, is the reference for single cells, and checksums recorded
// from that straightforward form guard the whole engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "grid_mapping/filters.h"
#include "grid_mapping/grid_cells.h"
#include "grid_mapping/grid_mapping.h"
#include "support/near.h"

namespace velmora {
namespace {

// Deterministic 64-bit generator: each call advances `state` by a fixed step and mixes it, so the
// same seed always yields the same images and therefore the same checksums.
std::uint64_t SplitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// ---- Reference: every row of a full 65536-row histogram, scanned plainly ----

constexpr int kB = 0, kG = 1, kR = 2, kL = 3;

// Rounds a / b to the nearest integer, ties to even: 7 / 2 gives q = 3, r2 = 2 = b and q odd, so
// 4; 5 / 2 gives q = 2, even, so it stays 2. b must be nonzero, which RefMeans ensures by calling
// it only with count > 0.
std::uint64_t RefNearDiv(std::uint64_t a, std::uint64_t b) {
  std::uint64_t q = a / b;
  const std::uint64_t r2 = 2 * (a % b);
  if (r2 > b || (r2 == b && (q & 1))) ++q;
  return q;
}

// Clips the rect to the bitmap, so a rect partly or wholly outside only counts the pixels inside,
// or none. Each pixel adds one to its R, G and B rows and to the luminance row (30 r + 59 g + 11
// b) / 100, truncated; 65535 in all three stays at 65535.
void RefHistogram(const TIEBitmap& bitmap, CellRect rect, ChannelHistogram16& h) {
  h.fill({0, 0, 0, 0});
  const int left = std::max(rect.left, 0), top = std::max(rect.top, 0);
  const int right = std::min(rect.right, bitmap.Width()), bottom = std::min(rect.bottom, bitmap.Height());
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      std::uint32_t r, g, b;
      if (bitmap.PixelFormat() == TIEPixelFormat::ie48RGB) {
        const std::uint16_t* p = bitmap.ScanLine16(y) + 3 * x;
        r = p[0], g = p[1], b = p[2];
      } else {
        const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
        // 8-bit samples become the high byte, so 255 lands in row 65280 and 24-bit images only
        // fill rows that are multiples of 256.
        r = p[0] << 8, g = p[1] << 8, b = p[2] << 8;
      }
      ++h[r].R;
      ++h[g].G;
      ++h[b].B;
      ++h[(30 * r + 59 * g + 11 * b) / 100].L;
    }
}

// The means array is R, G, B, L in the order of c[], not the kB..kL order of the points.
void RefMeans(const ChannelHistogram16& h, std::array<std::int32_t, 4>& means) {
  std::array<bool, 4> found{};
  means = {0, 0, 0, 0};
  // A channel takes its mean from the first range in which it has samples; `found` keeps later
  // ranges from overwriting it.
  auto accumulate = [&](int from, int to, int channels) {
    std::array<std::uint64_t, 4> sum{}, count{};
    for (int v = from; v <= to; ++v) {
      const std::uint32_t c[4] = {h[v].R, h[v].G, h[v].B, h[v].L};
      for (int i = 0; i < channels; ++i) {
        sum[i] += static_cast<std::uint64_t>(v) * c[i];
        count[i] += c[i];
      }
    }
    for (int i = 0; i < channels; ++i)
      if (!found[i] && count[i] > 0) {
        means[i] = static_cast<std::int32_t>(RefNearDiv(sum[i], count[i]));
        found[i] = true;
      }
  };
  accumulate(5, 65530, 4);
  // The fallbacks only cover the three colours, so L stays 0 when rows 5..65530 are empty; rows 5
  // and 65530 belong to two ranges, and a channel with no samples at all keeps 0.
  if (!found[0] || !found[1] || !found[2]) accumulate(0, 5, 3);
  if (!found[0] || !found[1] || !found[2]) accumulate(65530, 65535, 3);
}

// Each channel's point is the first row, walking from the dark or the bright end, where its
// running count exceeds round(total × percentage / 100): total 1000 at 5 % gives 50, so the row
// that brings the count to 51 or more.
void RefScan(const ChannelHistogram16& h, const std::array<std::uint64_t, 4>& totals, float percentage,
             bool upwards, std::array<float, 4>& points) {
  constexpr int slot[4] = {kR, kG, kB, kL};
  std::array<std::int64_t, 4> threshold;
  for (int i = 0; i < 4; ++i) threshold[i] = Near(static_cast<double>(totals[i]) * percentage / 100.0);
  std::array<std::uint64_t, 4> running{};
  std::array<bool, 4> done{};
  for (int step = 0; step <= 65530 - 5; ++step) {
    const int v = upwards ? 5 + step : 65530 - step;
    // Rows without luminance samples are skipped whole, so their colour counts never join the
    // running sums.
    if (h[v].L == 0) continue;
    const std::uint32_t c[4] = {h[v].R, h[v].G, h[v].B, h[v].L};
    for (int i = 0; i < 4; ++i) {
      running[i] += c[i];
      // With 100 % the threshold equals the total and is never exceeded, so the point keeps its
      // starting 0 or 65535; a negative percentage makes the first row with luminance samples the
      // point.
      if (!done[i] && static_cast<std::int64_t>(running[i]) > threshold[i]) {
        points[slot[i]] = static_cast<float>(v);
        done[i] = true;
      }
    }
  }
}

// Pulls each colour point toward L: w is the fourth root of the colour distance, halved and
// divided by castDivisor, at least 1. With R 256 below L and G, B equal to L, the distance is 256,
// w = 2 at divisor 1, and R moves to L − 128.
void RefReduceCast(std::array<float, 4>& point, float castDivisor) {
  const double p = point[kL];
  const double dg = p - point[kG], dr = p - point[kR], db = p - point[kB];
  float w = static_cast<float>(std::sqrt(std::sqrt(dg * dg + dr * dr + db * db)) / 2.0 / castDivisor);
  if (w < 1.0f) w = 1.0f;
  for (int c : {kB, kG, kR}) {
    const float diff = point[kL] - point[c];
    const double v = p - static_cast<double>(Near(diff / static_cast<double>(w)));
    point[c] = static_cast<float>(std::clamp(v, 0.0, 65535.0));
  }
}

// Totals cover rows 5..65530 only; with no luminance samples there, dark and bright are left as
// the caller had them.
void RefLevelPoints(const ChannelHistogram16& h, float low, float high, float castDivisor,
                    std::array<float, 4>& dark, std::array<float, 4>& bright) {
  std::array<std::uint64_t, 4> totals{};
  for (int v = 5; v <= 65530; ++v) {
    totals[0] += h[v].R;
    totals[1] += h[v].G;
    totals[2] += h[v].B;
    totals[3] += h[v].L;
  }
  if (totals[3] == 0) return;
  for (int i = 0; i < 3; ++i)
    if (totals[i] == 0) totals[i] = 1;
  dark = {0, 0, 0, 0};
  bright = {65535, 65535, 65535, 65535};
  RefScan(h, totals, low, true, dark);
  RefScan(h, totals, high, false, bright);
  RefReduceCast(dark, castDivisor);
  RefReduceCast(bright, castDivisor);
}

// A stretch steeper than the limit becomes the limit, with the channel's mean
// mapping to itself: low = mean - mean / s, high = mean + (65535 - mean) / s.
void RefLimitSlope(float& slope, float& low, float& high, std::int32_t mean, float limit) {
  constexpr double kTop = 65535;
  // Example: low 1000, high 17383 span 16383 for slope about 4; with limit 3 and mean 10000, d =
  // −20000, low becomes 6666.7 and high 28511.7, and (10000 − 6666.7) × 3 = 10000. A high below
  // low gives a negative slope, under any positive limit, and is kept.
  slope = high == low ? limit + 1.0f : static_cast<float>(kTop / (static_cast<double>(high) - low));
  if (slope <= limit) return;
  slope = limit;
  const double d = mean - static_cast<double>(limit) * mean;
  low = static_cast<float>(-d / limit);
  high = static_cast<float>((kTop - d) / limit);
}

// Entry k of a channel maps the sample 8 k: 0 below the rounded dark point lo,
// 65535 above the bright point hi, the straight line between; a channel with
// hi <= lo is lo throughout, and three such channels with hi = lo leave the
// table zero.
void RefLevelTable(const std::array<float, 4>& dark, const std::array<float, 4>& bright,
                   TCellTable16& table) {
  constexpr int slot[3] = {kR, kG, kB};
  std::array<std::int64_t, 3> lo, hi;
  for (int i = 0; i < 3; ++i) {
    lo[i] = Near(std::clamp(static_cast<double>(dark[slot[i]]), 0.0, 65535.0));
    hi[i] = Near(std::clamp(static_cast<double>(bright[slot[i]]), 0.0, 65535.0));
  }
  table.fill(CellTable16Entry{0, 0, 0});
  // Compares the three rounded pairs as whole arrays, so only all three channels equal leave the
  // zero table.
  if (lo == hi) return;
  for (int i = 0; i < 3; ++i) {
    const float scale = hi[i] > lo[i] ? static_cast<float>(65535.0 / static_cast<double>(hi[i] - lo[i])) : 0;
    for (int k = 0; k < kCellTable16Size; ++k) {
      std::int64_t v = lo[i];
      if (hi[i] > lo[i]) {
        // With lo 800 and hi 8800, scale is 65535 / 8000; entries below 100 are 0, above 1100 are
        // 65535, and entry 300 maps (2400 − 800) × scale = 13107. The max guards entry lo / 8 when
        // lo is no multiple of 8, where 8 k − lo is negative.
        if (k < lo[i] / 8)
          v = 0;
        else if (k > hi[i] / 8)
          v = 65535;
        else
          v = std::max<std::int64_t>(0, Near(static_cast<double>(8 * k - lo[i]) * scale));
      }
      std::uint16_t& entry = i == 0 ? table[k].R : i == 1 ? table[k].G : table[k].B;
      entry = static_cast<std::uint16_t>(v);
    }
  }
}

// The cell's point and slope arrays are indexed by kB..kL while its means are R, G, B, which is
// why blue takes means[2]; h is caller-owned scratch and is overwritten.
void RefCell(const TIEBitmap& bitmap, CellRect rect, const Cell16Params& params, ChannelHistogram16& h,
             TGridCell16& cell, TCellTable16& table) {
  cell = TGridCell16{};
  RefHistogram(bitmap, rect, h);
  RefMeans(h, cell.means);
  RefLevelPoints(h, params.lowShift, params.highShift, params.castDivisor, cell.dark, cell.bright);
  // means are R, G, B
  RefLimitSlope(cell.slope[kB], cell.dark[kB], cell.bright[kB], cell.means[2], params.contrastLimit);
  RefLimitSlope(cell.slope[kR], cell.dark[kR], cell.bright[kR], cell.means[0], params.contrastLimit);
  RefLimitSlope(cell.slope[kG], cell.dark[kG], cell.bright[kG], cell.means[1], params.contrastLimit);
  RefLevelTable(cell.dark, cell.bright, table);
}

// ---- Inputs ----

enum class Kind { Photo, Clustered, Extremes, Photo24 };

// Photo: gradients with a colour cast and noise. Clustered: few distinct values
// per region. Extremes: many samples in 0..5 and 65530..65535, where rows are
// left out of the sums and the means fall back.
TIEBitmap MakeImage(Kind kind, int width, int height, std::uint64_t seed) {
  // Photo24 uses the Photo formula but stores only the high byte of each sample.
  const bool narrow = kind == Kind::Photo24;
  TIEBitmap b(width, height, narrow ? TIEPixelFormat::ie24RGB : TIEPixelFormat::ie48RGB);
  std::uint64_t s = seed;
  std::uint16_t palette[8][3];
  for (auto& p : palette)
    for (auto& v : p) v = static_cast<std::uint16_t>(SplitMix(s));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint64_t r = SplitMix(s);
      int v[3];
      for (int c = 0; c < 3; ++c) {
        // Twelve bits of r per channel give noise in −2048..2047, scaled by 1 to 4 in column bands
        // 37 wide.
        const int noise = static_cast<int>((r >> (16 * c)) & 0xFFF) - 0x800;
        switch (kind) {
          case Kind::Photo:
          case Kind::Photo24:
            v[c] = 60000 * x / width / (c + 1) + 30000 * y / height + 3000 * c + noise * (1 + (x / 37) % 4);
            break;
          case Kind::Clustered: {
            // Blocks 23 × 19 fall into eight regions; the top bit of r sometimes takes the next
            // palette entry and one low bit adds 1, so each region holds a few close values.
            const int region = ((x / 23) + 3 * (y / 19)) % 8;
            v[c] = palette[(region + ((r >> 60) & 1)) % 8][c] + static_cast<int>((r >> (48 + c)) & 1);
            break;
          }
          case Kind::Extremes: {
            // pick 0..9: three in ten samples lie in 0..5, three in 65530..65535, the rest in
            // diagonal stripes 30 wide alternating between 0..11 and 20000..28999.
            const int pick = static_cast<int>((r >> (20 * c + 8)) % 10);
            v[c] = pick < 3                  ? static_cast<int>((r >> (20 * c)) % 6)
                   : pick < 6                ? 65530 + static_cast<int>((r >> (20 * c)) % 6)
                   : ((x + y) / 30) % 2 == 0 ? static_cast<int>((r >> (20 * c)) % 12)
                                             : 20000 + static_cast<int>((r >> (20 * c)) % 9000);
            break;
          }
        }
      }
      for (int c = 0; c < 3; ++c) {
        // Photo gradients plus noise can leave 0..65535, so the values are clamped before storing.
        const int clamped = std::clamp(v[c], 0, 65535);
        if (narrow)
          b.ScanLine(y)[3 * x + c] = static_cast<std::uint8_t>(clamped >> 8);
        else
          b.ScanLine16(y)[3 * x + c] = static_cast<std::uint16_t>(clamped);
      }
    }
  return b;
}

const Cell16Params kParams[] = {
    {5.0f, 3.0f, 3.0f, 1.0f},     // the defaults
    {99.0f, 0.0f, 0.0f, 1.0f},    // extreme rows, hardly any limit
    {1.5f, 10.0f, 50.0f, 4.0f},   // strong limit and shifts, weak cast pull
    {5.0f, 100.0f, -2.0f, 0.5f},  // thresholds nothing or everything passes
};

// Folds the eight bytes of v into h, low byte first, by xor then multiply.
std::uint64_t Fnv(std::uint64_t h, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
  return h;
}

// ---- Single cells against the reference ----

void ExpectSameCell(const TGridCell16& a, const TGridCell16& b, const TCellTable16& ta,
                    const TCellTable16& tb) {
  for (int i = 0; i < 4; ++i) {
    // Floats are compared by bit pattern, so even 0 against −0 counts as a difference.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.dark[i]), std::bit_cast<std::uint32_t>(b.dark[i])) << i;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.bright[i]), std::bit_cast<std::uint32_t>(b.bright[i])) << i;
  }
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.slope[i]), std::bit_cast<std::uint32_t>(b.slope[i]));
  EXPECT_EQ(a.means, b.means);
  // ASSERT ends the comparison at the first differing table entry instead of reporting every
  // entry.
  for (int k = 0; k < kCellTable16Size; ++k)
    ASSERT_TRUE(ta[k].R == tb[k].R && ta[k].G == tb[k].G && ta[k].B == tb[k].B) << "entry " << k;
}

TEST(Cells16Identity, EveryCellMatchesThePlainFullHistogramAnalysis) {
  // Heap buffers: a 65536-row histogram of four counts is large for the stack.
  auto refHistogram = std::make_unique<ChannelHistogram16>();
  auto histogram = std::make_unique<ChannelHistogram16>();
  auto refTable = std::make_unique<TCellTable16>();
  auto table = std::make_unique<TCellTable16>();
  auto analyserTable = std::make_unique<TCellTable16>();
  // Reusing one analyser proves that whatever it keeps between cells never changes a later cell's
  // result.
  Cell16Analyser analyser;  // one for all cells, as in the engine
  for (Kind kind : {Kind::Photo, Kind::Clustered, Kind::Extremes, Kind::Photo24}) {
    const TIEBitmap image = MakeImage(kind, 110, 80, 7 + static_cast<int>(kind));
    // 17 divides neither side and 100 exceeds the height, so clipped edge cells are tested with
    // every parameter set.
    for (int f : {10, 17, 100}) {
      for (const Cell16Params& params : kParams) {
        for (int top = 0; top < image.Height(); top += f)
          for (int left = 0; left < image.Width(); left += f) {
            const CellRect rect{left, top, left + f, top + f};
            TGridCell16 ref, cell, analysed;
            RefCell(image, rect, params, *refHistogram, ref, *refTable);
            ComputeCell16(image, rect, params, *histogram, cell, *table);
            analyser.Compute(image, rect, params, analysed, *analyserTable);
            SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << " f " << f << " cell "
                                            << left << "," << top << " limit " << params.contrastLimit);
            ExpectSameCell(ref, cell, *refTable, *table);
            ExpectSameCell(ref, analysed, *refTable, *analyserTable);
            // Stops at the first failing cell so one fault doesn't flood the output.
            if (testing::Test::HasFailure()) return;
          }
      }
    }
  }
}

// ---- Whole engine: checksums recorded from the plain analysis ----

TEST(Cells16Identity, EngineOutputChecksumsStayTheSame) {
  struct Case {
    Kind kind;
    int width, height, f, params;
  };
  const Case cases[] = {
      {Kind::Photo, 173, 131, 10, 0},     {Kind::Photo, 173, 131, 17, 1},
      {Kind::Photo, 701, 655, 100, 0},    {Kind::Clustered, 173, 131, 10, 2},
      {Kind::Clustered, 190, 150, 17, 0}, {Kind::Clustered, 701, 655, 100, 3},
      {Kind::Extremes, 173, 131, 10, 3},  {Kind::Extremes, 190, 150, 17, 2},
      {Kind::Extremes, 701, 655, 100, 1}, {Kind::Photo24, 173, 131, 10, 1},
      {Kind::Photo24, 190, 150, 17, 3},   {Kind::Photo24, 701, 655, 100, 2},
  };
  const std::uint64_t expected[] = {
      0xae755ff4f7b2d4e4ull, 0x3a56eed6f9e37ae7ull, 0x74f67c56dccb031bull, 0xe1013f7c95f3db4eull,
      0xecc7008a822bd017ull, 0x942220a832490087ull, 0x65ecb178ec8f4993ull, 0xa8ab6da910f9a9c3ull,
      0xa04695027bafe969ull, 0x12abf94cc055093aull, 0xe14edcf91dcc9813ull, 0xbba6ca0cefa574adull,
  };
  int i = 0;
  for (const Case& c : cases) {
    // The seed differs per case, so no two cases share an image.
    const TIEBitmap source = MakeImage(c.kind, c.width, c.height, 1000 + i);
    // The target is 48-bit for every case, the 24-bit Photo24 sources included.
    TIEBitmap target(c.width, c.height, TIEPixelFormat::ie48RGB);
    const Cell16Params& p = kParams[c.params];
    GridMapping48Stats stats;
    ASSERT_EQ(GridMapping48(source, target,
                            GridParams{.cellWidth = c.f,
                                       .radius = 2,
                                       .contrastLimit = p.contrastLimit,
                                       .highShift = p.highShift,
                                       .lowShift = p.lowShift,
                                       .filterNumber = kSplineFilter},
                            {}, Grid48Options{.castDivisor = p.castDivisor, .stats = &stats}),
              RunOutcome::Done);
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < 3 * c.width; ++x) h = Fnv(h, target.ScanLine16(y)[x]);
    // Adding the computed cell count makes the checksum change too when the engine computes a
    // different number of cells.
    h = Fnv(h, static_cast<std::uint64_t>(stats.cellsComputed));
    // The message prints the actual sum in the form of the expected literals.
    EXPECT_EQ(h, expected[i]) << "case " << i << ": 0x" << std::hex << h << "ull";
    ++i;
  }
}

}  // namespace
}  // namespace velmora
