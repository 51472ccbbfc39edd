// Byte checksums of both methods' results, recorded from the straightforward
// single-threaded engines before any speed work: every faster form (blocked
// loops, vector code, threads, bounding boxes) has to reproduce them exactly.
// Images: the sample photograph, resampled copies of odd sizes and small
// synthetic pictures; cell widths, radii, filters and the drawn grid vary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/grid_codes.h"
#include "grid_mapping/filters.h"
#include "grid_mapping/grid_mapping.h"
#include "image/conversions.h"
#include "imaging/image_io.h"
#include "support/near.h"
#include "support/parallel.h"
#include "workflow/regional_run.h"

namespace velmora {
namespace {

struct Hash {
  std::uint64_t h = 0xCBF29CE484222325ull;
  void Bytes(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  }
};

std::uint64_t Checksum(const TMBitmap& b) {
  Hash hash;
  for (int y = 0; y < b.Height(); ++y) hash.Bytes(b.ScanLine(y), static_cast<std::size_t>(b.Width()) * 3);
  return hash.h;
}

std::uint64_t Checksum(const TIEBitmap& b) {
  Hash hash;
  for (int y = 0; y < b.Height(); ++y) hash.Bytes(b.ScanLine(y), static_cast<std::size_t>(b.Width()) * 6);
  return hash.h;
}

std::string Hex(std::uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(v));
  return text;
}

const TIEBitmap& Photograph() {
  static const TIEBitmap photo = [] {
    const char* dir = std::getenv("VELMORA_RESOURCES");
    TIEBitmap b;
    ImageParams params;
    LoadImageFile(std::string(dir ? dir : "resources") + "/winter.jpg", b, params);
    return b;
  }();
  return photo;
}

// Box average of the photograph in integers (exact on every machine).
TIEBitmap Shrunk(const TIEBitmap& src, int width, int height) {
  TIEBitmap out(width, height, TIEPixelFormat::ie24RGB);
  for (int y = 0; y < height; ++y) {
    const int y0 = static_cast<int>(static_cast<std::int64_t>(y) * src.Height() / height);
    const int y1 =
        std::max(y0 + 1, static_cast<int>(static_cast<std::int64_t>(y + 1) * src.Height() / height));
    for (int x = 0; x < width; ++x) {
      const int x0 = static_cast<int>(static_cast<std::int64_t>(x) * src.Width() / width);
      const int x1 =
          std::max(x0 + 1, static_cast<int>(static_cast<std::int64_t>(x + 1) * src.Width() / width));
      for (int c = 0; c < 3; ++c) {
        unsigned sum = 0;
        for (int yy = y0; yy < y1; ++yy)
          for (int xx = x0; xx < x1; ++xx) sum += src.ScanLine(yy)[3 * xx + c];
        const unsigned n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
        out.ScanLine(y)[3 * x + c] = static_cast<std::uint8_t>((sum + n / 2) / n);
      }
    }
  }
  return out;
}

// Gradients, a few flat blocks and pseudo-random texture.
TIEBitmap Synthetic(int width, int height, std::uint32_t seed, bool wide) {
  TIEBitmap b(width, height, wide ? TIEPixelFormat::ie48RGB : TIEPixelFormat::ie24RGB);
  std::uint32_t state = seed;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        state = state * 1664525u + 1013904223u;
        int v = (x * 160) / width + (y * 60) / height + c * 12 + static_cast<int>((state >> 24) % 24);
        if ((x / 23 + y / 19) % 5 == 0) v = 30 + c * 40;
        if (x > width * 2 / 3 && y < height / 3) v = 200 + static_cast<int>((state >> 20) % 40);
        v = std::clamp(v, 0, 255);
        if (wide)
          b.ScanLine16(y)[3 * x + c] =
              static_cast<std::uint16_t>(v * 256 + static_cast<int>((state >> 8) & 0xFF));
        else
          b.ScanLine(y)[3 * x + c] = static_cast<std::uint8_t>(v);
      }
  return b;
}

enum class Picture { Photo, Photo1001, Photo517, Synth173, Synth64, Synth173Wide, Synth230Wide };

TIEBitmap PictureOf(Picture p) {
  switch (p) {
    case Picture::Photo:
      return Photograph();
    case Picture::Photo1001:
      return Shrunk(Photograph(), 1001, 667);
    case Picture::Photo517:
      return Shrunk(Photograph(), 517, 345);
    case Picture::Synth173:
      return Synthetic(173, 131, 11, false);
    case Picture::Synth64:
      return Synthetic(64, 48, 5, false);
    case Picture::Synth173Wide:
      return Synthetic(173, 131, 12, true);
    case Picture::Synth230Wide:
      return Synthetic(230, 157, 3, true);
  }
  return {};
}

TMBitmap Bitmap24(const TIEBitmap& b) {
  TMBitmap m;
  IEBitmapToMBitmap(b, m);
  return m;
}

struct Method1Case {
  Picture picture;
  int cellWidth, radius, filter;
  bool drawGrid;
  float contrastLimit, highShift, lowShift, castDivisor;
};

const Method1Case kMethod1Cases[] = {
    {Picture::Photo, 100, 2, kSplineFilter, false, 5.0f, 3.0f, 3.0f, 1.0f},
    {Picture::Photo, 37, 2, kSplineFilter, true, 5.0f, 3.0f, 3.0f, 1.0f},
    {Picture::Photo1001, 10, 2, kSplineFilter, false, 3.0f, 1.0f, 5.0f, 2.0f},
    {Picture::Photo1001, 55, 1, 1, true, 8.0f, 0.0f, 0.0f, 1.0f},
    {Picture::Photo1001, 90, 2, 8, false, 2.0f, 10.0f, 2.5f, 1.0f},
    {Picture::Photo517, 17, 2, 3, false, 99.0f, 3.0f, 3.0f, 0.5f},
    {Picture::Photo517, 23, 4, 6, true, 5.0f, 3.0f, 3.0f, 1.0f},
    {Picture::Synth173, 10, 2, kSplineFilter, true, 5.0f, 3.0f, 3.0f, 1.0f},
    {Picture::Synth173, 17, 2, 2, false, 1.5f, 20.0f, 40.0f, 4.0f},
    {Picture::Synth173, 13, 1, 5, false, 5.0f, 3.0f, 3.0f, 1.0f},
    {Picture::Synth64, 7, 1, 7, true, 5.0f, 3.0f, 3.0f, 1.0f},
    {Picture::Synth173Wide, 11, 2, kSplineFilter, false, 5.0f, 3.0f, 3.0f, 1.0f},
    {Picture::Synth230Wide, 19, 3, 8, true, 4.0f, 2.0f, 6.0f, 3.0f},
};

// Recorded before the engines were reworked for speed.
const std::uint64_t kGrid24[] = {
    0xb2db2d0111244422ull, 0xc72b751f9c54d962ull, 0x1179b02ae3acfb38ull, 0xcfd9f1cb47430751ull,
    0xe4a75eb485ea14a3ull, 0x3c2c9787bb340b29ull, 0x40b165e0ca196617ull, 0x26ed107f55a8681aull,
    0x83b5ea36e87f6050ull, 0x311560175b59c75aull, 0x133ff480aff8d518ull, 0x101d06e6350bba29ull,
    0xccfae84c2b83df3aull,
};
const std::uint64_t kGrid48[] = {
    0x22c48d7f9262c7b6ull, 0xf33c041db672b4c9ull, 0xfb6c574cef3f475aull, 0xbec20842ca5cbc9dull,
    0x4968b97f9f9719e6ull, 0xbbf90506c748f83dull, 0xd7e19f07bf8e7165ull, 0x3ac5dd2c756d1a8bull,
    0xdf6972b1cc2da026ull, 0x8c0fbbd1f947ed64ull, 0xc420f94d6e1c2390ull, 0xe439a6e1d8dc8aebull,
    0xb10b523bc96664e2ull,
};

// The engine parameters of a case; the 16-bit engine takes its own radius.
GridParams Params(const Method1Case& c, int radius) {
  return GridParams{.cellWidth = c.cellWidth,
                    .radius = radius,
                    .contrastLimit = c.contrastLimit,
                    .highShift = c.highShift,
                    .lowShift = c.lowShift,
                    .filterNumber = c.filter};
}

// Method-1 case i through both engines, against the recorded checksums.
void ExpectRecordedMethod1Bytes(std::size_t i, const Progress& progress) {
  const Method1Case& c = kMethod1Cases[i];
  const TIEBitmap picture = PictureOf(c.picture);
  const TMBitmap source = Bitmap24(picture);
  TMBitmap target = source;
  ASSERT_EQ(
      GridMapping24(source, target, Params(c, c.radius), progress, Grid24Options{.drawGrid = c.drawGrid}),
      RunOutcome::Done);
  EXPECT_EQ(Hex(Checksum(target)), Hex(kGrid24[i])) << "24";

  TIEBitmap wide(picture.Width(), picture.Height(), TIEPixelFormat::ie48RGB);
  ASSERT_EQ(GridMapping48(picture, wide, Params(c, (2 * c.radius + 1) / 2), progress,
                          Grid48Options{.castDivisor = c.castDivisor}),
            RunOutcome::Done);
  EXPECT_EQ(Hex(Checksum(wide)), Hex(kGrid48[i])) << "48";
}

TEST(EngineChecksums, GridMapping24And48ResultsStayByteIdentical) {
  static_assert(std::size(kMethod1Cases) == std::size(kGrid24) &&
                std::size(kMethod1Cases) == std::size(kGrid48));
  for (std::size_t i = 0; i < std::size(kMethod1Cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    ExpectRecordedMethod1Bytes(i, {});
  }
}

// Threads share out rows and strips of cells; the AVX-512 (with and without
// VNNI), AVX2 and portable code compute the same sums: every combination gives
// the recorded bytes, also when progress reports cut the rows into blocks. Code
// the processor lacks is reported as skipped.
class GridMappingCodePath : public test::PerGridCode {};

TEST_P(GridMappingCodePath, SameForAnyThreadCount) {
  for (const int threads : {1, 2, 7}) {
    const ScopedEngineThreads scoped(threads);
    for (const std::size_t i : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) {
      SCOPED_TRACE(testing::Message() << "case " << i << ", " << threads << " threads");
      ExpectRecordedMethod1Bytes(
          i, i % 2 ? Progress{} : Progress([](const std::string&, double) { return false; }));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EngineChecksums, GridMappingCodePath, test::kEveryGridCode, test::GridCodeTestName);

// The 8-bit engine may map a picture in place: the same bytes as into a copy,
// also with the grid drawn and with threads.
TEST(EngineChecksums, GridMapping24InPlaceGivesTheSameBytes) {
  for (const std::size_t i : {std::size_t{2}, std::size_t{6}, std::size_t{7}}) {
    const Method1Case& c = kMethod1Cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i);
    TMBitmap picture = Bitmap24(PictureOf(c.picture));
    ASSERT_EQ(GridMapping24(picture, picture, Params(c, c.radius), {}, Grid24Options{.drawGrid = c.drawGrid}),
              RunOutcome::Done);
    EXPECT_EQ(Hex(Checksum(picture)), Hex(kGrid24[i]));
  }
}

// A stop requested at 50 % leaves every row after the reported one as it was,
// however many threads mapped the rows before it.
TEST(EngineChecksums, GridMappingStopWithManyThreadsLeavesLaterRowsAlone) {
  const ScopedEngineThreads scoped(7);
  const TMBitmap source = Bitmap24(PictureOf(Picture::Photo517));
  TMBitmap full = source;
  ASSERT_EQ(GridMapping24(source, full,
                          GridParams{.cellWidth = 17,
                                     .radius = 2,
                                     .contrastLimit = 5.0f,
                                     .highShift = 3.0f,
                                     .lowShift = 3.0f,
                                     .filterNumber = kSplineFilter},
                          {}),
            RunOutcome::Done);
  TMBitmap stopped = source;
  double at = 0;
  const Progress stopAtHalf = [&](const std::string&, double f) {
    at = f;
    return f >= 0.5;
  };
  ASSERT_EQ(GridMapping24(source, stopped,
                          GridParams{.cellWidth = 17,
                                     .radius = 2,
                                     .contrastLimit = 5.0f,
                                     .highShift = 3.0f,
                                     .lowShift = 3.0f,
                                     .filterNumber = kSplineFilter},
                          stopAtHalf),
            RunOutcome::Stopped);
  EXPECT_EQ(at, 0.5);
  const int h = source.Height(), w = source.Width();
  int lastMapped = -1;
  for (int y = 0; y < h; ++y)
    if (Near(static_cast<double>(y) / h * 100.0) >= 50) {
      lastMapped = y;
      break;
    }
  for (int y = 0; y < h; ++y) {
    const TMBitmap& expected = y <= lastMapped ? full : source;
    ASSERT_EQ(std::memcmp(stopped.ScanLine(y), expected.ScanLine(y), static_cast<std::size_t>(w) * 3), 0)
        << "row " << y << " of " << h << ", last mapped " << lastMapped;
  }
}

struct Method2Case {
  Picture picture;
  int regions, distance;
};

const Method2Case kMethod2Cases[] = {
    {Picture::Photo, 2, 140},   {Picture::Photo1001, 3, 60}, {Picture::Photo517, 2, 140},
    {Picture::Synth173, 4, 20}, {Picture::Synth64, 2, 9},
};

// Per case: result and mask of the run, the result after a shift change, after
// a distance change and after switching to the linear curve.
const std::uint64_t kMethod2[][5] = {
    {0x9b0b0014b7aedf02ull, 0xfa6d61504bdf7609ull, 0xbfd3e21b6b7e071eull, 0x4de8daa302f61f4bull,
     0x200639cf0f694221ull},
    {0x730480b3068a2e29ull, 0xefd7c99b6b8240eeull, 0x4d26456b16032226ull, 0xb9d70a9d0ad290f2ull,
     0x0f58be9260ea49faull},
    {0x20e46c4c4b622bb1ull, 0xa790d4edefc9e99aull, 0xf3f9abca575e0a90ull, 0xcccf2e9b10a86ce4ull,
     0x4413783b0e65b9a2ull},
    {0x204b0acef78c8b20ull, 0x39eac1ccb2657e4aull, 0xa7335e3fe196a18aull, 0x4f005abf8e140e7cull,
     0x6f2fe34e59d9b03aull},
    {0x57fd7c805ba404c5ull, 0x6768a000332866bfull, 0xbabe5d55a44f6754ull, 0x3a6b62357fc3c08cull,
     0xa3a5c4d9fd657f99ull},
};

// The run, its mask and the re-runs after a shift change, a distance change and
// the switch to the linear curve, against the recorded checksums of case i.
void ExpectRecordedRegionalRuns(std::size_t i) {
  const Method2Case& c = kMethod2Cases[i];
  RegionSession session;
  session.SetSource(Bitmap24(PictureOf(c.picture)));
  session.Params.Regions = c.regions;
  session.Params.Distance = c.distance;
  StartRegionalMapping(session);
  const TMBitmap* mask = session.NamedImage(kMaskImageName);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(Hex(Checksum(session.ResultPicture)), Hex(kMethod2[i][0])) << "run";
  EXPECT_EQ(Hex(Checksum(*mask)), Hex(kMethod2[i][1])) << "mask";

  session.Params.HiShift = 12;
  session.Params.LoShift = 55;
  ReapplyParameter(session, RegionalControl::HiShift);
  EXPECT_EQ(Hex(Checksum(session.ResultPicture)), Hex(kMethod2[i][2])) << "shifts";

  session.Params.Distance = c.distance / 2 + 3;
  ReapplyParameter(session, RegionalControl::Distance);
  EXPECT_EQ(Hex(Checksum(session.ResultPicture)), Hex(kMethod2[i][3])) << "distance";

  session.Params.LinPol = true;
  ReapplyParameter(session, RegionalControl::LinPol);
  EXPECT_EQ(Hex(Checksum(session.ResultPicture)), Hex(kMethod2[i][4])) << "linear";
}

TEST(EngineChecksums, RegionalRunAndItsRerunsStayByteIdentical) {
  static_assert(std::size(kMethod2Cases) == std::size(kMethod2));
  for (std::size_t i = 0; i < std::size(kMethod2Cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    ExpectRecordedRegionalRuns(i);
  }
}

// The smoothing, the tracing, the distance map and the normalisation share
// their work out to the threads: one thread or seven, the same bytes.
TEST(EngineChecksums, RegionalRunSameForAnyThreadCount) {
  for (const int threads : {1, 7}) {
    const ScopedEngineThreads scoped(threads);
    for (const std::size_t i : {std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(testing::Message() << "case " << i << ", " << threads << " threads");
      ExpectRecordedRegionalRuns(i);
    }
  }
}

}  // namespace
}  // namespace velmora
