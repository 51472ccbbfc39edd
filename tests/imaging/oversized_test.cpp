// Small files that claim huge pictures: refused from what the data can hold, or
// from the memory limit, before anything picture-sized is allocated.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/peak_memory.h"
#include "imaging/image_io.h"
#include "imaging_helpers.h"
#include "support/exception.h"
#include "support/memory_limit.h"

namespace velmora {
namespace {

using test::TempDir;

// A TIFF whose one strip holds a few bytes of "compressed" data for the whole picture.
void WriteClaimingTiff(const std::string& path, std::uint32_t w, std::uint32_t h, int compression, int bits,
                       int samples) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
  std::vector<std::uint8_t> data(64, 0);
  TIFFWriteRawStrip(tif, 0, data.data(), static_cast<tmsize_t>(data.size()));
  TIFFClose(tif);
}

// A real 16 x 16 JPEG, then comment segments, then the frame header made to
// claim w x h.
std::vector<std::uint8_t> PaddedJpeg(const std::string& scratch, int w, int h, std::size_t padding) {
  SaveImageFile(scratch, test::Pattern(16, 16, TIEPixelFormat::ie24RGB), ImageParams{});
  std::vector<std::uint8_t> jpeg = test::ReadBytes(scratch);
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<std::uint8_t>(h >> 8), jpeg[i + 6] = static_cast<std::uint8_t>(h);
      jpeg[i + 7] = static_cast<std::uint8_t>(w >> 8), jpeg[i + 8] = static_cast<std::uint8_t>(w);
      break;
    }
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  for (std::size_t done = 0; done < padding; done += 65533) {
    out.insert(out.end(), {0xFF, 0xFE, 0xFF, 0xFF});
    out.insert(out.end(), 65533, ' ');
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

std::string LoadError(const std::string& path) {
  TIEBitmap bitmap;
  ImageParams params;
  try {
    LoadImageFile(path, bitmap, params);
  } catch (const Exception& e) {
    return e.what();
  }
  return "loaded " + std::to_string(bitmap.Width()) + " x " + std::to_string(bitmap.Height());
}

TEST(Oversized, DataThatCannotFillTheClaimedPictureIsRefusedAtOnce) {
  TempDir dir;
  struct Case {
    const char* name;
    int compression, bits, samples;
  };
  const Case cases[] = {
      {"g4.tif", COMPRESSION_CCITTFAX4, 1, 1},          {"g3.tif", COMPRESSION_CCITTFAX3, 1, 1},
      {"lzma16.tif", COMPRESSION_LZMA, 16, 3},          {"zstd16.tif", COMPRESSION_ZSTD, 16, 3},
      {"deflate.tif", COMPRESSION_ADOBE_DEFLATE, 8, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteClaimingTiff(dir / c.name, 30000, 30000, c.compression, c.bits, c.samples);
    EXPECT_EQ(LoadError(dir / c.name),
              std::string("Unable to load image: ") + c.name +
                  " (the file is too small for the 30000 x 30000 pixels its header claims)");
    // Refused before the 2.7 GB picture was made.
    const long grownMb = test::PeakGrowthMb([&] { LoadError(dir / c.name); });
    EXPECT_GE(grownMb, 0);
    EXPECT_LT(grownMb, 100);
  }

  // Comments in front of the picture data are no picture data.
  test::WriteAll(dir / "padded.jpg", PaddedJpeg(dir / "small.jpg", 30000, 30000, 2'000'000));
  EXPECT_EQ(LoadError(dir / "padded.jpg"),
            "Unable to load image: padded.jpg (the file is too small for the 30000 x 30000 pixels its header "
            "claims)");
}

// Found by fuzzing: a 219-byte PNG whose text chunk claims 1.4 GB made libpng
// allocate and clear all of it before finding the data missing.
TEST(Oversized, PngChunkClaimingMoreThanTheFileHolds) {
  TempDir dir;
  SaveImageFile(dir / "small.png", test::Pattern(12, 9, TIEPixelFormat::ie24RGB), ImageParams{});
  std::vector<std::uint8_t> png = test::ReadBytes(dir / "small.png");
  const std::vector<std::uint8_t> chunk = {0x58, 0x33, 0x46, 0x5a, 'z', 'T', 'X',
                                           't',  'R',  'a',  'w',  ' ', 'p'};
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // right after the header chunk
  test::WriteAll(dir / "claim.png", png);
  EXPECT_EQ(
      LoadError(dir / "claim.png"),
      "Unable to load image: claim.png (damaged PNG data (a chunk claims more bytes than the file holds))");
  const long grownMb = test::PeakGrowthMb([&] { LoadError(dir / "claim.png"); });
  EXPECT_GE(grownMb, 0);
  EXPECT_LT(grownMb, 100);
}

TEST(Oversized, TheMemoryLimitRefusesWhatTheRunCannotHold) {
  TempDir dir;
  SaveImageFile(dir / "p.png", test::Pattern(400, 300, TIEPixelFormat::ie24RGB), ImageParams{});
  SaveImageFile(dir / "p.tif", test::Pattern(400, 300, TIEPixelFormat::ie48RGB), ImageParams{});
  SaveImageFile(dir / "p.jpg", test::Pattern(400, 300, TIEPixelFormat::ie24RGB), ImageParams{});
  SaveImageFile(dir / "p.bmp", test::Pattern(400, 300, TIEPixelFormat::ie24RGB), ImageParams{});
  const std::uint64_t old = ImageMemoryLimit();
  SetImageMemoryLimit(1'000'000);
  for (const char* name : {"p.png", "p.tif", "p.jpg", "p.bmp"}) {
    // Alone, each picture fits; with a run that needs 20 bytes a pixel it does not.
    EXPECT_EQ(LoadError(dir / name).rfind("loaded", 0), 0u) << name;
    const ImageMemoryRun run(20);
    const std::string error = LoadError(dir / name);
    EXPECT_EQ(
        error.rfind(std::string("Unable to load image: ") + name + " (not enough memory for 400 \u00d7 300 (",
                    0),
        0u)
        << error;
    EXPECT_EQ(ImageMemoryInUse(), 0u);
  }
  SetImageMemoryLimit(old);
}

// An AVIF whose grid repeats one 1024² tile 16 × 16 times and whose crop shows
// 128 × 128 of it: libheif decodes the whole grid before it crops, so the
// reservation is for the grid. The tile's coded data is never reached.
std::string CroppedGridAvif() {
  auto be = [](std::uint64_t v, int bytes) {
    std::string out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
    return out;
  };
  auto box = [&](const char* type, const std::string& body) { return be(8 + body.size(), 4) + type + body; };
  auto full = [&](const char* type, int version, const std::string& body) {
    return box(type, be(version, 1) + be(0, 3) + body);
  };
  const std::string grid = be(0, 2) + be(15, 1) + be(15, 1) + be(16384, 2) + be(16384, 2);
  const std::string tile(64, '\x12');
  auto infe = [&](int id, const char* type) { return full("infe", 2, be(id, 2) + be(0, 2) + type + '\0'); };
  std::string references = be(1, 2) + be(256, 2);
  for (int i = 0; i < 256; ++i) references += be(2, 2);
  const std::string ipco =
      box("ispe", be(0, 4) + be(16384, 4) + be(16384, 4)) +
      box("ispe", be(0, 4) + be(1024, 4) + be(1024, 4)) + box("av1C", std::string("\x81\x00\x0C\x00", 4)) +
      box("clap", be(128, 4) + be(1, 4) + be(128, 4) + be(1, 4) + be(0, 4) + be(1, 4) + be(0, 4) + be(1, 4));
  const std::string ipma = full("ipma", 0,
                                be(2, 4) + be(1, 2) + be(2, 1) + be(0x01, 1) + be(0x84, 1) + be(2, 2) +
                                    be(2, 1) + be(0x02, 1) + be(0x83, 1));
  const std::string ftyp = box("ftyp", std::string("avif") + be(0, 4) + "avifmif1miaf");
  auto meta = [&](std::uint64_t dataAt) {
    const std::string iloc = full("iloc", 0,
                                  be(0x44, 1) + be(0, 1) + be(2, 2) + be(1, 2) + be(0, 2) + be(1, 2) +
                                      be(dataAt, 4) + be(grid.size(), 4) + be(2, 2) + be(0, 2) + be(1, 2) +
                                      be(dataAt + grid.size(), 4) + be(tile.size(), 4));
    return full("meta", 0,
                full("hdlr", 0, be(0, 4) + "pict" + std::string(12, '\0') + '\0') +
                    full("pitm", 0, be(1, 2)) +
                    full("iinf", 0, be(2, 2) + infe(1, "grid") + infe(2, "av01")) +
                    full("iref", 0, box("dimg", references)) + box("iprp", box("ipco", ipco) + ipma) + iloc);
  };
  const std::uint64_t dataAt = ftyp.size() + meta(0).size() + 8;
  return ftyp + meta(dataAt) + box("mdat", grid + tile);
}

TEST(Oversized, CroppedGridIsReservedAtItsFullSize) {
  TempDir dir;
  std::ofstream(dir / "grid.avif", std::ios::binary) << CroppedGridAvif();
  const std::uint64_t old = ImageMemoryLimit();
  SetImageMemoryLimit(200ull << 20);
  std::string error;
  const long grownMb = test::PeakGrowthMb([&] { error = LoadError(dir / "grid.avif"); });
  error = LoadError(dir / "grid.avif");
  EXPECT_NE(error.find("not enough memory for 16384 \u00d7 16384"), std::string::npos) << error;
  EXPECT_GE(grownMb, 0);
  EXPECT_LT(grownMb, 50);
  SetImageMemoryLimit(old);
}

// A lossy WebP codes two bits of fixed probability for every macroblock, so a
// 154-byte file cannot hold 16383 x 16383 pixels: refused before the 800 MB
// picture is made (it was allocated, cleared and decoded until the data ran out).
TEST(Oversized, LossyWebpClaimingMoreThanItsDataCanHold) {
  TempDir dir;
  SaveImageFile(dir / "small.webp", test::Smooth(64, 48), ImageParams{});
  std::vector<std::uint8_t> webp = test::ReadBytes(dir / "small.webp");
  const std::vector<std::uint8_t> start = {0x9D, 0x01, 0x2A};  // the VP8 key frame's start code
  const auto at = std::search(webp.begin(), webp.end(), start.begin(), start.end());
  ASSERT_NE(at, webp.end());
  for (int k = 0; k < 2; ++k) at[3 + 2 * k] = 0xFF, at[4 + 2 * k] = 0x3F;  // 16383, no scaling
  test::WriteAll(dir / "claim.webp", webp);
  EXPECT_EQ(LoadError(dir / "claim.webp"),
            "Unable to load image: claim.webp (the file is too small for the 16383 x 16383 pixels its header "
            "claims)");
  const long grownMb = test::PeakGrowthMb([&] { LoadError(dir / "claim.webp"); });
  EXPECT_GE(grownMb, 0);
  EXPECT_LT(grownMb, 100);
}

// The memory a decoder fills before the first row counts with the picture:
// libjpeg's coefficients of a progressive JPEG (3 bytes a pixel at 4:2:0), the
// RGBA rows and the strip buffer of an 8-bit TIFF of one strip. Each file fits
// the limit with its picture alone and is refused with what its decoder needs.
TEST(Oversized, TheDecodersOwnBuffersCountAgainstTheLimit) {
  TempDir dir;
  const TIEBitmap picture = test::Smooth(400, 300);
  ImageParams progressive;
  progressive.jpegProgressive = true;
  SaveImageFile(dir / "progressive.jpg", picture, progressive);
  SaveImageFile(dir / "baseline.jpg", picture, ImageParams{});
  TIFF* tif = TIFFOpen((dir / "strip.tif").c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 400);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 300);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 300);
  for (int y = 0; y < 300; ++y) TIFFWriteScanline(tif, const_cast<std::uint8_t*>(picture.ScanLine(y)), y, 0);
  TIFFClose(tif);

  struct Case {
    const char* name;
    bool refused;
  };
  const std::uint64_t old = ImageMemoryLimit();
  SetImageMemoryLimit(400 * 300 * 5);
  for (const Case& c :
       {Case{"baseline.jpg", false}, Case{"progressive.jpg", true}, Case{"strip.tif", true}}) {
    SCOPED_TRACE(c.name);
    const ImageMemoryRun run(0);  // a run adds up what its picture reserves
    const std::string error = LoadError(dir / c.name);
    if (c.refused)
      EXPECT_EQ(
          error.rfind(
              std::string("Unable to load image: ") + c.name + " (not enough memory for 400 \u00d7 300 (", 0),
          0u)
          << error;
    else
      EXPECT_EQ(error, "loaded 400 x 300");
  }
  SetImageMemoryLimit(old);
}

// A 16 x 16 picture of 16 bits in one tile declared 8192 x 8192: the tile
// buffer (384 MB) is reserved before it is made.
TEST(Oversized, ATileLargerThanThePictureIsReserved) {
  TempDir dir;
  TIFF* tif = TIFFOpen((dir / "tile.tif").c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 16);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_TILEWIDTH, 8192);
  TIFFSetField(tif, TIFFTAG_TILELENGTH, 8192);
  std::vector<std::uint8_t> data(64, 0);
  TIFFWriteRawTile(tif, 0, data.data(), static_cast<tmsize_t>(data.size()));
  TIFFClose(tif);
  const std::uint64_t old = ImageMemoryLimit();
  SetImageMemoryLimit(200ull << 20);
  std::string error;
  const long grownMb = test::PeakGrowthMb([&] { error = LoadError(dir / "tile.tif"); });
  error = LoadError(dir / "tile.tif");
  EXPECT_EQ(error.rfind("Unable to load image: tile.tif (not enough memory for 8192 \u00d7 8192 (", 0), 0u)
      << error;
  EXPECT_GE(grownMb, 0);
  EXPECT_LT(grownMb, 50);
  SetImageMemoryLimit(old);
}

// A picture of no pixels is empty, not too large: an AVIF whose size property
// says 0 x 0 or 40 x 0 (libtiff and libjpeg refuse such files themselves).
TEST(Oversized, AnEmptyPictureIsSaidToBeEmpty) {
  TempDir dir;
  SaveImageFile(dir / "p.avif", test::Pattern(40, 30, TIEPixelFormat::ie24RGB), ImageParams{});
  const std::vector<std::uint8_t> avif = test::ReadBytes(dir / "p.avif");
  const std::string ispe = "ispe";
  const auto at = std::search(avif.begin(), avif.end(), ispe.begin(), ispe.end()) - avif.begin();
  ASSERT_LT(static_cast<std::size_t>(at), avif.size());
  struct Case {
    const char* name;
    int width, height;
  };
  for (const Case& c : {Case{"none.avif", 0, 0}, Case{"rowless.avif", 40, 0}}) {
    std::vector<std::uint8_t> bytes = avif;
    for (int k = 0; k < 2; ++k) {  // width and height, after the box's version and flags
      const int v = k == 0 ? c.width : c.height;
      for (int b = 0; b < 4; ++b) bytes[at + 8 + 4 * k + b] = static_cast<std::uint8_t>(v >> (24 - 8 * b));
    }
    test::WriteAll(dir / c.name, bytes);
    EXPECT_EQ(LoadError(dir / c.name), std::string("Unable to load image: ") + c.name +
                                           " (the picture is empty (" + std::to_string(c.width) + " x " +
                                           std::to_string(c.height) + " pixels))");
  }
}

// Processor seconds to load a file (the work done, whatever else the machine
// runs), the best of three.
double LoadSeconds(const std::string& path) {
  auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
  };
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const double start = now();
    LoadError(path);
    best = std::min(best, now() - start);
  }
  return best;
}

// Found by fuzzing: a 59 x 30305 TIFF of one LZW strip took seconds, as
// libtiff's RGBA reader decoded the strip from its start for every band of
// 256 rows. Each strip is decoded once: as fast as the same picture in strips
// of 16 rows (it took 30 to 60 times as long).
TEST(Oversized, ATallStripIsDecodedOnce) {
  TempDir dir;
  const int w = 59, h = 30305;
  for (const std::uint32_t rows : {std::uint32_t{16}, std::uint32_t(h)}) {
    TIFF* tif = TIFFOpen((dir / ("rows" + std::to_string(rows) + ".tif")).c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
    std::vector<std::uint8_t> line(3 * w);
    for (int y = 0; y < h; ++y) {
      for (int i = 0; i < 3 * w; ++i) line[i] = static_cast<std::uint8_t>(i * 7 + y * 3);
      TIFFWriteScanline(tif, line.data(), y, 0);
    }
    TIFFClose(tif);
  }
  EXPECT_EQ(LoadError(dir / "rows16.tif"), "loaded 59 x 30305");
  EXPECT_EQ(LoadError(dir / "rows30305.tif"), "loaded 59 x 30305");
  const double strips = LoadSeconds(dir / "rows16.tif"), oneStrip = LoadSeconds(dir / "rows30305.tif");
  EXPECT_LT(oneStrip, 4 * strips + 0.05) << oneStrip << " s against " << strips << " s";
}

TEST(MemoryLimit, SizesAndOneLimitForAllRuns) {
  struct Case {
    const char* text;
    std::uint64_t bytes;
  };
  for (const Case& c : {Case{"1500", 1500}, Case{"2K", 2048}, Case{"3m", 3u << 20}, Case{"1.5G", 3ull << 29},
                        Case{"512MiB", 512u << 20}, Case{"2GB", 2ull << 30}, Case{" 7 ", 7}})
    EXPECT_EQ(ParseMemorySize(c.text), std::optional<std::uint64_t>(c.bytes)) << c.text;
  for (const char* bad : {"", "G", "-5", "12Q", "5 GB", "101%", "0", "1e30"})
    EXPECT_FALSE(ParseMemorySize(bad).has_value()) << bad;
  ASSERT_TRUE(ParseMemorySize("50%").has_value());

  const std::uint64_t old = ImageMemoryLimit();
  SetImageMemoryLimit(1000);
  {
    // Two runs on two threads share the limit: 2 x 400 fits, a third 400 does not.
    ImageMemoryRun first(0);
    ReserveImageMemory(20, 20, 1);
    std::thread([] {
      ImageMemoryRun second(0);
      ReserveImageMemory(20, 20, 1);
      EXPECT_EQ(ImageMemoryInUse(), 800u);
    }).join();
    EXPECT_EQ(ImageMemoryInUse(), 400u);  // the second run has ended
    ImageMemoryRun third(3);              // 1 + 3 bytes a pixel for its first picture
    EXPECT_THROW(ReserveImageMemory(12, 13, 1), Exception);
    ReserveImageMemory(12, 12, 1);
    EXPECT_EQ(ImageMemoryInUse(), 400u + 576u);
    ReserveImageMemory(2, 12, 1);  // a second picture of the run: only its own pixels
    EXPECT_EQ(ImageMemoryInUse(), 1000u);
    try {
      ReserveImageMemory(1, 1, 1);
      ADD_FAILURE();
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "not enough memory for 1 \u00d7 1 (0.00 KB > 0.00 KB)");
    }
  }
  EXPECT_EQ(ImageMemoryInUse(), 0u);

  // Runs may end in any order; the latest one alive is the current one.
  auto a = std::make_unique<ImageMemoryRun>(0);
  auto b = std::make_unique<ImageMemoryRun>(0);
  a.reset();
  ReserveImageMemory(10, 10, 1);
  EXPECT_EQ(b->Reserved(), 100u);
  b.reset();
  EXPECT_EQ(ImageMemoryInUse(), 0u);
  SetImageMemoryLimit(old);
}

}  // namespace
}  // namespace velmora
