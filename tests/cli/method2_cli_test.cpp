// velmora-cli's method 2: segmentation, masks in and out, and the mask checks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "imaging/image_io.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder holding src.png, 120 by 80 pixels. Images written by the
// tests and the stderr file all go into that folder.
class CliMethod2 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(test::FindCli(binary_));
    // A dark textured left part (50 columns) and a bright rest.
    Save("src.png", 120, 80, [](int x, int y) {
      // t runs from 0 to 39. This gives dark channels of 30 to 89 and bright ones of 150 to 239,
      // so the two parts never share a value.
      const int t = (x * 7 + y * 3) % 40;
      return x < 50 ? Rgb{40 + t, 50 + t, 30 + t} : Rgb{160 + t, 170 + t, 150 + t};
    });
  }

  // The fields are ints, and Save cuts them to bytes, so every colour a test returns must stay
  // within 0 to 255.
  struct Rgb {
    int r, g, b;
  };
  // Save calls colour once for each pixel and stores red, green and blue in bytes 0, 1 and 2 of
  // that pixel's three bytes in the 24-bit scan line.
  template <typename F>
  void Save(const std::string& name, int w, int h, F colour) {
    TIEBitmap b(w, h, TIEPixelFormat::ie24RGB);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Rgb c = colour(x, y);
        std::uint8_t* p = b.ScanLine(y) + 3 * x;
        p[0] = static_cast<std::uint8_t>(c.r), p[1] = static_cast<std::uint8_t>(c.g),
        p[2] = static_cast<std::uint8_t>(c.b);
      }
    SaveImageFile(Path(name), b, ImageParams{});
  }

  std::string Path(const std::string& name) const { return dir_ / name; }

  // Exit status and standard error of one run.
  int Run(const std::string& args, std::string* err = nullptr) {
    const std::string errFile = Path("stderr.txt");
    // "enhance -q" starts every command, so tests pass only options, the source and "-o". Stdout
    // is thrown away, and stderr overwrites one file, so err holds only this run's text.
    const std::string cmd = binary_.string() + " enhance -q " + args + " 2>" + errFile + " >/dev/null";
    const int status = std::system(cmd.c_str());
    if (err) *err = test::ReadAll(errFile);
    // A run ended by a signal returns -1, which no expected status matches.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The caller passes the bitmap so it can read single pixels afterwards. Each pixel is packed as
  // byte0<<16 | byte1<<8 | byte2, so blue (0, 0, 255) becomes 0x0000FF.
  std::set<std::uint32_t> Colours(const std::string& name, TIEBitmap& b) {
    ImageParams params;
    LoadImageFile(Path(name), b, params);
    std::set<std::uint32_t> colours;
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        const std::uint8_t* p = b.ScanLine(y) + 3 * x;
        colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
      }
    return colours;
  }

  fs::path binary_;
  test::TempDir dir_;
};

TEST_F(CliMethod2, SegmentsAndWritesResultAndMask) {
  const std::string src = Path("src.png");
  ASSERT_EQ(Run("--method 2 --distance 20 --high-shift 2.5 " + src + " -o " + Path("out.png") +
                " --mask-out " + Path("mask.png")),
            0);
  TIEBitmap out, mask;
  ImageParams params;
  LoadImageFile(Path("out.png"), out, params);
  EXPECT_EQ(out.Width(), 120);
  EXPECT_EQ(out.Height(), 80);
  // The written mask has exactly two colours, blue and white.
  EXPECT_EQ(Colours("mask.png", mask), (std::set<std::uint32_t>{0x0000FF, 0xFFFFFF}));
  EXPECT_EQ(mask.ScanLine(10)[3 * 100], 255);  // the larger bright part is white
  EXPECT_EQ(mask.ScanLine(10)[3 * 10], 0);     // the dark part blue

  std::string err;
  // Eleven regions is refused as a usage error, and the message names the option.
  EXPECT_EQ(Run("--method 2 --regions 11 " + src + " -o " + Path("o.png"), &err), 2);
  EXPECT_NE(err.find("--regions"), std::string::npos);
  // --regions is refused with method 1, and --depth 16 is refused with method 2.
  EXPECT_EQ(Run("--method 1 --regions 2 " + src + " -o " + Path("o.png")), 2);
  EXPECT_EQ(Run("--method 2 --depth 16 " + src + " -o " + Path("o.png")), 2);
}

TEST_F(CliMethod2, AppliesAMaskAndRefusesWrongSizeOrTooManyColours) {
  const std::string src = Path("src.png");
  Save("narrow.png", 119, 80, [](int, int) { return Rgb{0, 0, 0}; });
  // x/11 runs from 0 to 10 over the 120 columns, which gives 11 red values from 0 to 200. That is
  // one more region than the limit, which is why the message says "(11)".
  Save("many.png", 120, 80, [](int x, int) { return Rgb{20 * (x / 11), 100, 100}; });
  Save("good.png", 120, 80, [](int x, int) { return x < 30 ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; });

  std::string err;
  // A mask one column narrower than the source fails at run time with status 1, and no result is
  // written.
  EXPECT_EQ(Run("--method 2 --mask " + Path("narrow.png") + " " + src + " -o " + Path("o1.png"), &err), 1);
  EXPECT_NE(err.find("314 mask dimensions do not comply with original dimensions."), std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(Path("o1.png")));

  EXPECT_EQ(Run("--method 2 --mask " + Path("many.png") + " " + src + " -o " + Path("o2.png"), &err), 1);
  EXPECT_NE(err.find("mask contains more then 10 regions (11).\nare you sure you want to use it?"),
            std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(Path("o2.png")));
  // --accept-many-regions lets the same 11-region mask through.
  EXPECT_EQ(Run("--method 2 --accept-many-regions --mask " + Path("many.png") + " " + src + " -o " +
                Path("o2.png")),
            0);
  EXPECT_TRUE(fs::exists(Path("o2.png")));

  ASSERT_EQ(Run("--method 2 --mask " + Path("good.png") + " " + src + " -o " + Path("o3.png") +
                " --mask-out " + Path("m3.bmp")),
            0);
  TIEBitmap mask;
  EXPECT_EQ(Colours("m3.bmp", mask), (std::set<std::uint32_t>{0x0000FF, 0xFFFFFF}));
  // The black input columns come out blue. The written mask colours regions by their size, not by
  // the colours of the mask that was read.
  EXPECT_EQ(mask.ScanLine(0)[3 * 29], 0);  // the 30 mask columns are the smaller region: blue
  EXPECT_EQ(mask.ScanLine(0)[3 * 30], 255);
}

// Black bars form a region without a pixel in levels 5..250: the engine's text
// stays, and velmora-cli says what to do about it.
TEST_F(CliMethod2, LetterboxedPhotographGetsAHint) {
  // Rows 0 to 34 and 85 to 119 are black, and only the 50 rows between them carry the three
  // coloured parts.
  Save("letterbox.png", 160, 120, [](int x, int y) {
    if (y < 35 || y >= 85) return Rgb{0, 0, 0};
    const int t = (x * 7919 + y * 104729) % 61;
    return x < 50 ? Rgb{100 + t, 120 + t, 90 + t} : x < 110 ? Rgb{200, 60 + t, 40} : Rgb{40, 90 + t, 200};
  });
  std::string err;
  // The engine's "111" message must come first. The search for the hint starts at that message, so
  // the hint has to follow it.
  EXPECT_EQ(Run("--method 2 --regions 3 " + Path("letterbox.png") + " -o " + Path("lb.jpg"), &err), 1);
  const std::size_t engine = err.find("111 invalid histogram");
  ASSERT_NE(engine, std::string::npos) << err;
  EXPECT_NE(err.find("velmora-cli: hint: a region holds only very dark or very bright pixels", engine),
            std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(Path("lb.jpg")));
}

TEST_F(CliMethod2, NoMaskIsWrittenWhenTheResultCannotBe) {
  std::string err;
  // An unknown format is known before the run; a folder that is missing only at the save.
  EXPECT_EQ(
      Run("--method 2 --mask-out " + Path("mask.bmp") + " " + Path("src.png") + " -o " + Path("r.xyz"), &err),
      2);
  EXPECT_NE(err.find("r.xyz"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(Path("mask.bmp")));
  // A missing output folder fails only at the save, with status 1, and still leaves no mask. The
  // mask is written only once the result has been written.
  EXPECT_EQ(
      Run("--method 2 --mask-out " + Path("mask.bmp") + " " + Path("src.png") + " -o " + Path("none/r.png"),
          &err),
      1);
  EXPECT_NE(err.find("r.png"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(Path("mask.bmp")));
  EXPECT_EQ(
      Run("--method 2 --mask-out " + Path("mask.bmp") + " " + Path("src.png") + " -o " + Path("r.png"), &err),
      0)
      << err;
  EXPECT_TRUE(fs::exists(Path("mask.bmp")));
}

}  // namespace
}  // namespace velmora
