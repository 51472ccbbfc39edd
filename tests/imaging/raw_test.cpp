/*
 * Writes small uncompressed CFA DNG files through libtiff and checks how the program's loader
 * handles them. A file is decoded as RAW by its content even under a .tif name, and it must come
 * back as 16-bit RGB with red on the left half and blue on the right. It must also survive a round
 * trip through a 16-bit TIFF. A DNG cut to a third, and noise under a .nef name, must raise an
 * Exception naming the file and leave the bitmap empty.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include "imaging/image_io.h"
#include "imaging_helpers.h"
#include "support/exception.h"

namespace velmora {
namespace {

using test::TempDir;

// A small DNG straight from a "sensor" with an RGGB filter: the left half lit
// by red light, the right half by blue light.
void WriteCfaDng(const std::string& path, int w, int h) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  const std::uint8_t version[4] = {1, 4, 0, 0};
  const std::uint16_t patternDim[2] = {2, 2};
  // 0 red, 1 green, 2 blue; read row by row, this gives RGGB.
  const std::uint8_t pattern[4] = {0, 1, 1, 2};
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float neutral[3] = {1, 1, 1};
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
  TIFFSetField(tif, TIFFTAG_MAKE, "Velmora");
  TIFFSetField(tif, TIFFTAG_MODEL, "Test Sensor");
  TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
  TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Velmora Test Sensor");
  TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, patternDim);
  TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
  TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, identity);
  TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
  std::vector<std::uint16_t> row(w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int colour = pattern[(y & 1) * 2 + (x & 1)];  // 0 red, 1 green, 2 blue
      const bool left = x < w / 2;
      const bool lit = (left && colour == 0) || (!left && colour == 2);
      // Lit values vary with x and y, so the decoded samples have low bytes that are not zero; the
      // largest is 30000 + 441 + 141.
      row[x] = static_cast<std::uint16_t>(lit ? 30000 + x * 7 + y * 3 : 2000 + x + y);
    }
    ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
  }
  TIFFClose(tif);
}

TEST(RawImport, CfaDngArrivesAsSixteenBitSrgb) {
  TempDir dir;
  WriteCfaDng(dir / "shot.dng", 64, 48);
  // The same file under a TIFF name goes to the RAW decoder by its content.
  WriteCfaDng(dir / "shot.tif", 64, 48);
  for (const char* name : {"shot.dng", "shot.tif"}) {
    SCOPED_TRACE(name);
    TIEBitmap b;
    ImageParams params;
    int reports = 0;
    // The lambda counts progress reports and returns false each time.
    LoadImageFile(dir / name, b, params, [&](const std::string&, double) { return ++reports, false; });
    EXPECT_EQ(params.sourceFormat, "raw");
    EXPECT_GT(reports, 1);
    ASSERT_EQ(b.PixelFormat(), TIEPixelFormat::ie48RGB);
    EXPECT_EQ(b.Width(), 64);
    EXPECT_EQ(b.Height(), 48);
    // Row 24, pixels 12 and 52, three samples each, one in each half.
    const std::uint16_t* left = b.ScanLine16(24) + 3 * 12;
    const std::uint16_t* right = b.ScanLine16(24) + 3 * 52;
    EXPECT_GT(left[0], 2 * left[2]) << left[0] << " " << left[1] << " " << left[2];
    EXPECT_GT(right[2], 2 * right[0]) << right[0] << " " << right[1] << " " << right[2];
    // Real 16-bit data, not 8-bit values shifted up.
    int lowBytes = 0;
    for (int y = 0; y < b.Height(); ++y)
      for (int i = 0; i < b.Width() * 3; ++i) lowBytes += (b.ScanLine16(y)[i] & 0xFF) != 0;
    EXPECT_GT(lowBytes, 1000);

    // A RAW source saved as 16-bit TIFF stays 16-bit.
    SaveImageFile(dir / "out.tif", b, params);
    TIEBitmap back;
    ImageParams p2;
    LoadImageFile(dir / "out.tif", back, p2);
    EXPECT_TRUE(back == b);
  }
}

TEST(RawImport, DamagedRawFails) {
  TempDir dir;
  WriteCfaDng(dir / "shot.dng", 64, 48);
  auto bytes = test::ReadBytes(dir / "shot.dng");
  bytes.resize(bytes.size() / 3);
  test::WriteAll(dir / "cut.dng", bytes);
  // 5000 bytes of one repeated value, named .nef.
  test::WriteAll(dir / "noise.nef", std::vector<std::uint8_t>(5000, 0x5A));
  for (const char* name : {"cut.dng", "noise.nef"}) {
    SCOPED_TRACE(name);
    TIEBitmap b;
    ImageParams params;
    try {
      LoadImageFile(dir / name, b, params);
      ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind(std::string("Unable to load image: ") + name, 0), 0u) << e.what();
    }
    // A failed load must leave the bitmap empty.
    EXPECT_TRUE(b.Empty());
  }
}

}  // namespace
}  // namespace velmora
