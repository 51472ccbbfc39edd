/*
 * A GoogleTest suite for LoadImageFile and SaveImageFile. It checks lossless round trips, memory
 * growth while saving, JPEG quality and 16-bit reduction, and format detection by content. It also
 * checks refusal of bad input, progress and stopping, and that failed or stopped saves leave the
 * old file with no litter. Extension lists and bitmap conversions are covered too. Each test works
 * in its own TempDir. The tests that lower RLIMIT_FSIZE restore the limit afterwards, but SIGXFSZ
 * stays ignored for the rest of the process.
 */
#include "imaging/image_io.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "common/peak_memory.h"
#include "image/conversions.h"
#include "image/mbitmap.h"
#include "imaging_helpers.h"
#include "support/exception.h"

namespace velmora {
namespace {

using test::TempDir;

// Some metadata, so that a save puts it in while it writes the pixels.
ImageParams WithMetadata() {
  ImageParams params;
  params.software = "test";
  params.comment = "a comment";
  params.densityX = params.densityY = 300;
  // The packet carries dc:format="test", the marker that the round-trip test later searches for in
  // the loaded params.xmp.
  params.xmp =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"test\"/></rdf:RDF></x:xmpmeta>"
      "<?xpacket end=\"w\"?>";
  return params;
}

// Every lossless format must give back the same pixel format and identical samples, both without
// metadata and with WithMetadata written alongside the pixels.
TEST(ImageIO, LosslessRoundTripsKeepPixelsAndDepth) {
  TempDir dir;
  // The cases cover 8-bit and 16-bit PNG and TIFF, BMP, the ".tiff" spelling and an upper-case
  // ".PNG" extension.
  const struct {
    const char* name;
    TIEPixelFormat format;
  } cases[] = {{"a.png", TIEPixelFormat::ie24RGB}, {"a.bmp", TIEPixelFormat::ie24RGB},
               {"a.tif", TIEPixelFormat::ie24RGB}, {"b.tiff", TIEPixelFormat::ie48RGB},
               {"b.png", TIEPixelFormat::ie48RGB}, {"c.PNG", TIEPixelFormat::ie48RGB}};
  for (const bool metadata : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (metadata ? " with metadata" : ""));
      // Odd and even strip lengths, several rows to a strip and one.
      for (const int width : {37, 1500}) {
        const TIEBitmap source = test::Pattern(width, 23, c.format);
        SaveImageFile(dir / c.name, source, metadata ? WithMetadata() : ImageParams{});
        TIEBitmap loaded;
        ImageParams params;
        LoadImageFile(dir / c.name, loaded, params);
        EXPECT_EQ(loaded.PixelFormat(), c.format);
        EXPECT_TRUE(loaded == source);
        // The XMP check runs only for the 16-bit cases: b.tiff, b.png and c.PNG.
        if (metadata && c.format == TIEPixelFormat::ie48RGB) {
          EXPECT_NE(params.xmp.find("dc:format=\"test\""), std::string::npos);
        }
      }
    }
  }
}

// The writers go row by row into the file: a 16-bit PNG or TIFF whose pixels
// hardly compress needs no copy of the picture or of the file beside it, with
// metadata or without.
TEST(ImageIO, SixteenBitWritesNeedNoWholeCopy) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer keeps freed blocks in quarantine: they count in the peak";
#endif
  TempDir dir;
  TIEBitmap picture(3000, 2000, TIEPixelFormat::ie48RGB);
  // A nonzero xorshift seed: the three shift-xor steps fill every 16-bit sample with noise, so
  // compression cannot shrink the file much.
  std::uint32_t state = 1;
  for (int y = 0; y < picture.Height(); ++y)
    for (int i = 0; i < picture.Width() * 3; ++i) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      picture.ScanLine16(y)[i] = static_cast<std::uint16_t>(state);
    }
  // 3000 × 2000 pixels × 6 bytes is 36,000,000 bytes; shifting right by 20 gives 34 MB, so the
  // allowed growth below is 34 / 4 = 8 MB.
  const long pictureMb = 3000L * 2000 * 6 >> 20;
  for (const char* name : {"big.png", "big.tif"}) {
    for (const bool metadata : {false, true}) {
      SCOPED_TRACE(std::string(name) + (metadata ? " with metadata" : ""));
      const long grownMb = test::PeakGrowthMb(
          [&] { SaveImageFile(dir / name, picture, metadata ? WithMetadata() : ImageParams{}); });
      ASSERT_GE(grownMb, 0);
      EXPECT_LE(grownMb, pictureMb / 4);
      // Above 18,000,000 bytes, half the raw size, proves the noise stayed incompressible, so a
      // low peak cannot come from a tiny output.
      EXPECT_GT(std::filesystem::file_size(dir / name), 3000u * 2000 * 6 / 2)
          << "the pixels did not compress";
    }
  }
}

TEST(ImageIO, JpegRoundTripKeepsQualityAndSixteenBitGoesToHighByte) {
  TempDir dir;
  const TIEBitmap source = test::Smooth(64, 48);
  ImageParams out;
  // LoadImageFile must report this quality back in params.jpegQuality, and report "jpg" as the
  // source format.
  out.jpegQuality = 37;
  SaveImageFile(dir / "q.jpg", source, out);
  TIEBitmap loaded;
  ImageParams in;
  LoadImageFile(dir / "q.jpg", loaded, in);
  EXPECT_EQ(in.sourceFormat, "jpg");
  EXPECT_EQ(in.jpegQuality, 37);
  EXPECT_EQ(loaded.PixelFormat(), TIEPixelFormat::ie24RGB);
  // JPEG is lossy, so samples may differ by up to 12 at quality 37.
  EXPECT_LE(test::MaxDifference(loaded, source), 12);

  // 16-bit data cannot stay 16-bit in JPEG: the high bytes are written.
  TIEBitmap wide(64, 48, TIEPixelFormat::ie48RGB);
  for (int y = 0; y < 48; ++y)
    for (int i = 0; i < 64 * 3; ++i)
      wide.ScanLine16(y)[i] = static_cast<std::uint16_t>(source.ScanLine(y)[i] * 256 + 255);
  out.jpegQuality = 95;
  SaveImageFile(dir / "w.jpeg", wide, out);
  LoadImageFile(dir / "w.jpeg", loaded, in);
  EXPECT_EQ(in.jpegQuality, 95);
  // At quality 95 the tolerance tightens to 4.
  EXPECT_LE(test::MaxDifference(loaded, source), 4);
}

TEST(ImageIO, ContentWinsOverExtension) {
  TempDir dir;
  const TIEBitmap source = test::Pattern(9, 7, TIEPixelFormat::ie48RGB);
  SaveImageFile(dir / "real.png", source, ImageParams{});
  // The file keeps PNG bytes under a .jpg name, so the loader must choose the decoder from the
  // content.
  std::filesystem::rename(dir / "real.png", dir / "fake.jpg");
  TIEBitmap loaded;
  ImageParams params;
  LoadImageFile(dir / "fake.jpg", loaded, params);
  EXPECT_EQ(params.sourceFormat, "png");
  EXPECT_TRUE(loaded == source);
}

// A PNG consisting of a signature and an IHDR chunk only.
std::vector<std::uint8_t> PngHeaderOnly(std::uint32_t w, std::uint32_t h) {
  // The PNG signature, then the IHDR chunk's length of 13 and its type.
  std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                 0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  auto put32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
  };
  put32(w);
  put32(h);
  // Bit depth 8, colour type 2 (RGB), then compression, filter and interlace method 0.
  for (std::uint8_t v : {8, 2, 0, 0, 0}) b.push_back(v);
  std::uint32_t crc = 0xFFFFFFFFu;
  // PNG's CRC-32 covers the chunk type and data, which start at index 12 (the 'I' of IHDR).
  for (std::size_t i = 12; i < b.size(); ++i) {
    crc ^= b[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  put32(crc ^ 0xFFFFFFFFu);
  return b;
}

// Each broken input must throw an Exception whose text starts with "Unable to load image: <name>
// (". The caller's bitmap and params must stay unchanged.
TEST(ImageIO, BadInputFailsQuicklyWithNameAndKeepsPreviousImage) {
  TempDir dir;
  SaveImageFile(dir / "whole.jpg", test::Smooth(300, 200), ImageParams{});
  auto jpeg = test::ReadBytes(dir / "whole.jpg");
  // Cutting the JPEG to two thirds leaves a valid start with missing scan data.
  jpeg.resize(jpeg.size() * 2 / 3);
  test::WriteAll(dir / "cut.jpg", jpeg);
  test::WriteAll(dir / "empty.png", {});
  // These headers claim 100000² and 30000² RGB pixels; at 3 bytes each that is 30 GB and 2.7 GB.
  test::WriteAll(dir / "huge.png", PngHeaderOnly(100000, 100000));
  test::WriteAll(dir / "big.png", PngHeaderOnly(30000, 30000));
  test::WriteAll(dir / "text.png", {'h', 'e', 'l', 'l', 'o', '\n'});
  std::filesystem::create_directory(dir / "folder.jpg");
  const char* names[] = {"cut.jpg",  "empty.png",  "huge.png",   "big.png",
                         "text.png", "folder.jpg", "missing.tif"};

  const TIEBitmap previous = test::Pattern(5, 4, TIEPixelFormat::ie24RGB);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    TIEBitmap bitmap = previous;
    ImageParams params;
    params.software = "kept";
    try {
      LoadImageFile(dir / name, bitmap, params);
      ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
      // rfind(prefix, 0) == 0 is a starts-with test; the bare file name must follow the prefix.
      EXPECT_EQ(std::string(e.what()).rfind(std::string("Unable to load image: ") + name + " (", 0), 0u)
          << e.what();
    }
    // Refused before any picture of the claimed size was made.
    const long grownMb = test::PeakGrowthMb([&] {
      TIEBitmap scratch;
      ImageParams ignored;
      // The second load repeats the failure under measurement: a peak below 100 MB shows the
      // claimed sizes were never allocated.
      LoadImageFile(dir / name, scratch, ignored);
    });
    EXPECT_GE(grownMb, 0);
    EXPECT_LT(grownMb, 100);
    // A failed load must not touch the output bitmap or the params it was given.
    EXPECT_TRUE(bitmap == previous);
    EXPECT_EQ(params.software, "kept");
  }
}

TEST(ImageIO, ProgressReportsAndStops) {
  TempDir dir;
  SaveImageFile(dir / "p.png", test::Pattern(40, 300, TIEPixelFormat::ie24RGB), ImageParams{});
  std::vector<double> seen;
  TIEBitmap bitmap;
  ImageParams params;
  // The callback gets the caption and a completed fraction; returning false lets the load go on.
  LoadImageFile(dir / "p.png", bitmap, params, [&](const std::string& caption, double f) {
    EXPECT_EQ(caption, "load image p.png");
    seen.push_back(f);
    return false;
  });
  ASSERT_GT(seen.size(), 10u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // Reports rise monotonically and end at exactly 1.0.
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);

  const TIEBitmap previous = test::Pattern(3, 3, TIEPixelFormat::ie24RGB);
  bitmap = previous;
  EXPECT_THROW(
      LoadImageFile(dir / "p.png", bitmap, params, [](const std::string&, double f) { return f > 0.5; }),
      Exception);
  EXPECT_TRUE(bitmap == previous);
}

TEST(ImageIO, FailedSaveLeavesExistingFileAndNoLitter) {
  TempDir dir;
  const TIEBitmap picture = test::Pattern(300, 300, TIEPixelFormat::ie48RGB);
  SaveImageFile(dir / "keep.tif", test::Pattern(8, 8, TIEPixelFormat::ie24RGB), ImageParams{});
  const auto before = test::ReadBytes(dir / "keep.tif");

  // Unknown extension.
  test::WriteAll(dir / "keep.gif", before);
  // GIF is not a writable format, so the save must throw before touching the existing keep.gif.
  try {
    SaveImageFile(dir / "keep.gif", picture, ImageParams{});
    ADD_FAILURE() << "saved";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Unable to save image: keep.gif (", 0), 0u) << e.what();
  }
  EXPECT_EQ(test::ReadBytes(dir / "keep.gif"), before);

  // The disk filling up mid-write, modelled by a file size limit.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // At 20000 bytes the limit is far below the 540,000 raw bytes of the 300 × 300 × 6 picture.
  small.rlim_cur = 20000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  for (const char* ext : {"tif", "png", "jpg", "bmp"}) {
    SCOPED_TRACE(ext);
    const std::string target = dir / (std::string("keep.") + ext);
    test::WriteAll(target, before);
    ImageParams params;
    // Quality 100 keeps the JPEG output large enough to pass the limit.
    params.jpegQuality = 100;
    EXPECT_THROW(SaveImageFile(target, picture, params), Exception);
    EXPECT_EQ(test::ReadBytes(target), before);
  }
  // Restoring the limit is needed before the later saves, which must succeed.
  setrlimit(RLIMIT_FSIZE, &old);

  // A folder the program may not write to (root may write anywhere).
  if (::geteuid() != 0) {
    ::chmod(dir.path().c_str(), 0500);
    EXPECT_THROW(SaveImageFile(dir / "keep.tif", picture, ImageParams{}), Exception);
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(test::ReadBytes(dir / "keep.tif"), before);
  }
  // Only the keep.* files may remain; any temporary file from a failed save would show here.
  for (const auto& name : dir.Entries()) EXPECT_EQ(name.rfind("keep.", 0), 0u) << "left behind: " << name;
}

// A save stopped half-way through the rows (the encoder asked between them,
// not only before and after) leaves the old file and no temporary file.
TEST(ImageIO, StoppedSaveKeepsTheOldFileAndLeavesNothing) {
  TempDir dir;
  const struct {
    const char* name;
    TIEPixelFormat format;
    bool metadata;
  } cases[] = {{"s.png", TIEPixelFormat::ie48RGB, false},  {"s.png", TIEPixelFormat::ie24RGB, false},
               {"s.tif", TIEPixelFormat::ie48RGB, false},  {"s.tif", TIEPixelFormat::ie24RGB, false},
               {"s.jpg", TIEPixelFormat::ie48RGB, false},  {"s.jpg", TIEPixelFormat::ie24RGB, false},
               {"s.webp", TIEPixelFormat::ie24RGB, false}, {"s.png", TIEPixelFormat::ie48RGB, true},
               {"s.tif", TIEPixelFormat::ie48RGB, true},   {"s.jpg", TIEPixelFormat::ie24RGB, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.format == TIEPixelFormat::ie48RGB ? " 16 bit" : " 8 bit") +
                 (c.metadata ? " with metadata" : ""));
    const std::string target = dir / c.name;
    const std::vector<std::uint8_t> before = {'o', 'l', 'd'};
    test::WriteAll(target, before);
    std::vector<double> seen;
    try {
      SaveImageFile(target, test::Pattern(64, 400, c.format), c.metadata ? WithMetadata() : ImageParams{},
                    [&](const std::string& caption, double fraction) {
                      EXPECT_EQ(caption, std::string("save image ") + c.name);
                      seen.push_back(fraction);
                      // Stopping past 0.3 must happen between rows, which the check for more than
                      // two reports and a last fraction below 0.9 confirms.
                      return fraction > 0.3;
                    });
      ADD_FAILURE() << "saved";
    } catch (const StoppedException& e) {
      // Stopping throws StoppedException with this exact message, naming only the file.
      EXPECT_EQ(std::string(e.what()), std::string("the save was stopped; nothing was written: ") + c.name);
    }
    EXPECT_GT(seen.size(), 2u);
    if (!seen.empty()) {
      EXPECT_LT(seen.back(), 0.9);
    }
    EXPECT_EQ(test::ReadBytes(target), before);
    // The folder must hold nothing but the target, so no temporary file survives the stop.
    for (const auto& name : dir.Entries()) EXPECT_EQ(name, c.name) << "left behind";
    std::filesystem::remove(target);
  }
}

// Room for the pixels but not for the metadata: the save must fail as a whole.
TEST(ImageIO, MetadataThatDoesNotFitFailsTheSaveAndKeepsTheOldFile) {
  TempDir dir;
  const TIEBitmap picture = test::Pattern(16, 16, TIEPixelFormat::ie24RGB);
  ImageParams params;
  params.software = "test";
  params.xmp =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"" +
      std::string(60000, 'x') + "\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  std::signal(SIGXFSZ, SIG_IGN);
  for (const char* ext : {"jpg", "png", "tif"}) {
    SCOPED_TRACE(ext);
    const std::string target = dir / (std::string("old.") + ext);
    const std::vector<std::uint8_t> oldBytes = {'o', 'l', 'd', 0, 0xff};
    test::WriteAll(target, oldBytes);
    // Pixels alone fit easily; with the metadata the file needs more than 50000 bytes.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 50000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The pixels fit within 50000 bytes but the metadata does not, so the save as a whole must
    // throw and leave oldBytes.
    EXPECT_THROW(SaveImageFile(target, picture, params), Exception);
    // The limit is restored before the next save, which must succeed.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(test::ReadBytes(target), oldBytes);

    // With room, the same save carries the whole packet.
    SaveImageFile(target, picture, params);
    TIEBitmap loaded;
    ImageParams back;
    LoadImageFile(target, loaded, back);
    // The full 60000-character run must come back, so the packet was neither cut nor dropped.
    EXPECT_NE(back.xmp.find(std::string(60000, 'x')), std::string::npos);
    EXPECT_TRUE(loaded.Width() == 16 && loaded.Height() == 16);
  }
  // The three old.* files are all that remain.
  EXPECT_EQ(dir.Entries().size(), 3u);
}

TEST(ImageIO, SaveReplacesFileKeepingItsPermissions) {
  TempDir dir;
  SaveImageFile(dir / "r.png", test::Pattern(4, 4, TIEPixelFormat::ie24RGB), ImageParams{});
  ::chmod((dir / "r.png").c_str(), 0640);
  const TIEBitmap second = test::Pattern(6, 5, TIEPixelFormat::ie24RGB);
  SaveImageFile(dir / "r.png", second, ImageParams{});
  struct stat st {};
  ASSERT_EQ(::stat((dir / "r.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  TIEBitmap loaded;
  ImageParams params;
  LoadImageFile(dir / "r.png", loaded, params);
  EXPECT_TRUE(loaded == second);
  // Exactly one entry shows the replacement left no temporary file.
  EXPECT_EQ(dir.Entries().size(), 1u);
}

// ReadableExtensions gives upper-case names, each with one space on both sides, so a search for "
// NAME " finds whole names only.
TEST(ImageIO, ReadableExtensionList) {
  const std::string& list = ReadableExtensions();
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ(list.front(), ' ');
  EXPECT_EQ(list.back(), ' ');
  // With a non-space second-to-last character the list ends in a single space.
  EXPECT_NE(list[list.size() - 2], ' ');
  for (const char* ext : {" JPG ", " JPEG ", " TIF ", " TIFF ", " PNG ", " BMP ", " DNG ", " CR2 ", " CR3 ",
                          " NEF ", " ARW ", " ORF ", " RW2 ", " PEF ", " RAF ", " SRW "})
    EXPECT_NE(list.find(ext), std::string::npos) << ext;
  // The check ignores case and any directories in the path; a name without a dot is not readable.
  EXPECT_TRUE(IsReadableExtension("/x/Beach.Jpg"));
  EXPECT_TRUE(IsReadableExtension("shot.nef"));
  EXPECT_FALSE(IsReadableExtension("notes.txt"));
  EXPECT_FALSE(IsReadableExtension("README"));
  EXPECT_TRUE(IsRawExtension("a.DNG"));
  EXPECT_FALSE(IsRawExtension("a.tif"));
}

TEST(ImagingConversions, HighByteForDisplayAndBitmapExchange) {
  TIEBitmap wide(2, 1, TIEPixelFormat::ie48RGB);
  const std::uint16_t samples[6] = {0x12FF, 0x3400, 0xABCD, 0x0001, 0xFFFF, 0x8080};
  std::memcpy(wide.ScanLine16(0), samples, sizeof samples);
  // Narrowing keeps the high byte: 0x12FF becomes 0x12, not a rounded 0x13.
  const TIEBitmap narrow = ToIE24(wide);
  const std::uint8_t expected[6] = {0x12, 0x34, 0xAB, 0x00, 0xFF, 0x80};
  EXPECT_EQ(std::memcmp(narrow.ScanLine(0), expected, 6), 0);

  TMBitmap m;
  // Conversion to TMBitmap also yields 24-bit high bytes, read back here as RGB colours.
  IEBitmapToMBitmap(wide, m);
  EXPECT_EQ(m.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(m.GetPixel(0, 0), RGBColor(0x12, 0x34, 0xAB));
  EXPECT_EQ(m.GetPixel(1, 0), RGBColor(0x00, 0xFF, 0x80));

  TIEBitmap back;
  MBitmapToIEBitmap(m, back);
  EXPECT_TRUE(back == narrow);

  // The red pixel at x = 2 of row 1 is set, then the bitmap goes to 8 bits.
  TMBitmap grey(3, 2, TPixelFormat::pf24bit);
  grey.SetPixel(2, 1, RGBColor(255, 0, 0));
  grey.SetPixelFormat(TPixelFormat::pf8bit);
  MBitmapToIEBitmap(grey, back);
  // After conversion back, the pixel at x = 2 occupies bytes 6 to 8 of row 1, and each of its
  // channels holds the same grey value, 53.
  EXPECT_EQ(back.ScanLine(1)[6], 53);
  EXPECT_EQ(back.ScanLine(1)[7], 53);
  EXPECT_EQ(back.ScanLine(1)[8], 53);
}

}  // namespace
}  // namespace velmora
