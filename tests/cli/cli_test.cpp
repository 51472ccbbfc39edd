// Runs the built velmora-cli on images the tests make and checks exit codes,
// messages and results.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/run_cli.h"
#include "image/version_info.h"
#include "imaging/image_io.h"
#include "workflow/batch_methods.h"
#include "workflow/enhance_method1.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using test::ReadAll;
using CliResult = test::CliRun;

// Fixture that runs the built command-line tool with a fresh temporary folder as its working
// folder; Path names files inside that folder.
class Cli : public ::testing::Test {
 protected:
  // FindCli fills binary_, and a failure there stops the test before any run.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(test::FindCli(binary_)); }

  std::string Path(const std::string& name) const { return dir_ / name; }

  // Starts the tool; `whileRunning` gets its process id.
  CliResult Run(const std::vector<std::string>& args, const std::function<void(pid_t)>& whileRunning = {}) {
    // whileRunning is called with the child's process id while the child is still running, which
    // lets tests send signals or watch files during the run.
    return test::RunCli(binary_, args, dir_.path(), whileRunning);
  }

  // Found once per test in SetUp.
  fs::path binary_;
  test::TempDir dir_;
};

// A smooth picture with texture, at 8 or 16 bits per channel.
TIEBitmap PhotoLike(int width, int height, bool wide, unsigned seed = 1) {
  // wide selects 16-bit samples; otherwise 8-bit.
  TIEBitmap b(width, height, wide ? TIEPixelFormat::ie48RGB : TIEPixelFormat::ie24RGB);
  // Seeded so the same seed always gives the same picture; tests that compare against in-process
  // results depend on this.
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) {
        // A gradient across and down the image plus a per-channel step and noise of -10..10. The
        // largest value is 60 + 50 + 40 + 30 + 10 = 190, which fits in 8 bits; at 16 bits 190 ×
        // 257 + 199 = 49029, which fits in 16 bits.
        const double v =
            60 + 50.0 * x / width + 40.0 * y / height + 15 * c + static_cast<int>(rng() % 21) - 10;
        if (wide)
          b.ScanLine16(y)[3 * x + c] = static_cast<std::uint16_t>(v * 257 + rng() % 200);
        else
          b.ScanLine(y)[3 * x + c] = static_cast<std::uint8_t>(v);
      }
  return b;
}

// Returns the path so a test can save and name its input in one line.
std::string Save(const std::string& path, const TIEBitmap& b) {
  SaveImageFile(path, b, ImageParams{});
  return path;
}

// The load parameters are discarded; only the pixels are compared.
TIEBitmap Load(const std::string& path) {
  TIEBitmap b;
  ImageParams p;
  LoadImageFile(path, b, p);
  return b;
}

// Every malformed command must exit with 2 and say what is wrong, including the allowed range
// where one exists.
TEST_F(Cli, UsageErrorsExitWith2AndNameTheAllowedRange) {
  const std::string in = Save(Path("in.png"), PhotoLike(80, 80, false));
  const std::string out = Path("out.png");
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"enhance", "--cell-width", "5", in, "-o", out}, "--cell-width: 5 is out of range (allowed: 10..999)"},
      {{"enhance", "--cell-width=1000", in, "-o", out}, "(allowed: 10..999)"},
      {{"enhance", "--cell-width", "12.5", in, "-o", out}, "not a whole number (allowed: 10..999)"},
      {{"enhance", "--contrast-limit", "0.5", in, "-o", out},
       "--contrast-limit: 0.5 is out of range (allowed: 1..99)"},
      {{"enhance", "--high-shift", "50.5", in, "-o", out},
       "--high-shift: 50.5 is out of range (allowed: 0..50)"},
      {{"enhance", "--low-shift", "-1", in, "-o", out}, "--low-shift: -1 is out of range (allowed: 0..50)"},
      {{"enhance", "--low-shift", "nan", in, "-o", out}, "not a number"},
      {{"enhance", "--depth", "12", in, "-o", out}, "(allowed: 8 or 16)"},
      {{"enhance", "--method", "7", in, "-o", out}, "--method: 7 is out of range"},
      {{"enhance", "--sharpen", in, "-o", out}, "unknown option --sharpen"},
      {{"enhance", "-x", in, "-o", out}, "unknown option -x"},
      {{"enhance", "--timing=yes", in, "-o", out}, "--timing takes no value"},
      {{"enhance", in}, "no output file given"},
      {{"enhance", "-o", out}, "no input file given"},
      {{"enhance", in, in, "-o", out}, "more than one input file"},
      {{"enhance", in, "-o"}, "-o needs a value"},
      {{"polish", in}, "unknown command \"polish\""},
      {{}, "Usage: velmora-cli COMMAND"},
  };
  // A failure message shows the expected text next to the actual error output.
  for (const auto& c : cases) {
    const CliResult r = Run(c.args);
    EXPECT_EQ(r.status, 2) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // None of the rejected commands may create the output file.
  EXPECT_FALSE(fs::exists(out));
}

// The help text must show every method option with the same range and default the window's sliders
// use.
TEST_F(Cli, HelpAndVersion) {
  CliResult r = Run({"enhance", "--help"});
  EXPECT_EQ(r.status, 0);
  // The method options' ranges and defaults are the sliders'.
  for (const char* option :
       {"--cell-width N      side of a grid cell in pixels, 10..999 (default 100)\n",
        "--contrast-limit X  largest stretch of a cell's levels, 1..99 (default 5.0)\n",
        "--high-shift P      percent clipped at the bright end, 0..50 in steps of 0.1 (default 3.0)\n",
        "--low-shift P       percent clipped at the dark end, 0..50 in steps of 0.1 (default 3.0)\n",
        "--regions N         regions to keep, 1..10 (default 2)\n",
        "--distance N        width of the blending zone at region borders in pixels, 0..250 (default 140)\n",
        "--depth 8|16", "--method M", "--timing", "--quiet", "Options of method 1"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  r = Run({"--version"});
  EXPECT_EQ(r.status, 0);
  // The expected version line is built from the version resource of the binary itself, and the
  // same line must appear whether --version comes first or after a command.
  const std::string line = "velmora-cli " + TVersionInfo(binary_.string()).VersionText() + "\n";
  EXPECT_EQ(r.out, line);
  EXPECT_EQ(Run({"enhance", "--version"}).out, line);
}

// A 600 × 600 photo is too small for the default cell width of 100; the refusal must name 99 as
// the largest width that works.
TEST_F(Cli, TooFewGridCellsExitWith1AndSuggestAWidth) {
  const std::string in = Save(Path("square.png"), PhotoLike(600, 600, false));
  const std::string out = Path("out.png");
  {
    // A file already at the output path must survive the failed run untouched.
    std::ofstream keep(out);
    keep << "previous result";
  }
  CliResult r = Run({"enhance", in, "-o", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not enough grid cells,\nmax cell width:99"), std::string::npos) << r.err;
  EXPECT_EQ(ReadAll(out), "previous result");

  r = Run({"enhance", "--depth", "16", in, "-o", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("max cell width:99"), std::string::npos) << r.err;

  // Any width at or below the suggested one succeeds, here 85.
  EXPECT_EQ(Run({"enhance", "-q", "--cell-width", "85", in, "-o", out}).status, 0);
  EXPECT_EQ(Load(out).Width(), 600);

  // The width the refusal names works; --fit-cell-width takes it and says so.
  const std::string named = Path("named.png");
  // A run at exactly 99 serves as the reference for what --fit-cell-width must produce.
  ASSERT_EQ(Run({"enhance", "-q", "--cell-width", "99", in, "-o", named}).status, 0);
  // At both depths the fitted width is reported once on stderr and recorded in the file's software
  // text as "(M1|5|99|".
  for (const char* depth : {"8", "16"}) {
    r = Run({"enhance", "-q", "--fit-cell-width", "--depth", depth, in, "-o", out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "velmora-cli: cell width 100 is too large for this photo (600 x 600): used 99\n");
    EXPECT_NE(ImageSoftwareText(out).find("(M1|5|99|"), std::string::npos) << ImageSoftwareText(out);
  }
  ASSERT_EQ(Run({"enhance", "-q", "--fit-cell-width", in, "-o", out}).status, 0);
  // The last output loop run was 16-bit, so this run remakes the 8-bit result to compare with the
  // explicit-99 reference.
  EXPECT_TRUE(Load(out) == Load(named));
  // A photo the asked width fits is run at that width, without a word.
  r = Run({"enhance", "-q", "--fit-cell-width", "--cell-width", "50", in, "-o", out});
  // When the asked width fits, stderr stays empty and the software text records 50 with the 24-bit
  // format.
  EXPECT_EQ(r.err, "");
  EXPECT_NE(ImageSoftwareText(out).find("(M1|5|50|24RGB)"), std::string::npos);
}

TEST_F(Cli, ImageTooSmallForAnyCellWidthSaysSo) {
  struct Case {
    int side;
    bool tooSmall;
  };
  // Each case is a portrait photo side × (side + 40). Widths of 60 and 30 get the extra "too small
  // for any cell width" line; 61 gets only the plain grid-cell refusal.
  for (const Case c : {Case{60, true}, Case{30, true}, Case{61, false}}) {
    const std::string in = Save(Path("small.png"), PhotoLike(c.side, c.side + 40, false));
    const CliResult r = Run({"enhance", "--cell-width", "50", in, "-o", Path("small_out.png")});
    EXPECT_EQ(r.status, 1) << c.side;
    EXPECT_NE(r.err.find("not enough grid cells"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(
                  "is too small for any cell width: method 1 needs more than 60 pixels in both directions") !=
                  std::string::npos,
              c.tooSmall)
        << r.err;
  }
  // small.png now holds the last case, 61 × 101, which a cell width of 10 does process.
  EXPECT_EQ(Run({"enhance", "--cell-width", "10", Path("small.png"), "-o", Path("small_out.png")}).status, 0);
}

TEST_F(Cli, UnreadableInputUnknownFormatAndUnwritableOutput) {
  // A missing input exits with 1, and the message names the file.
  CliResult r = Run({"enhance", Path("missing.jpg"), "-o", Path("out.jpg")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.jpg"), std::string::npos) << r.err;

  // An output format nobody can write is a usage error, found before the work.
  const std::string in = Save(Path("in.png"), PhotoLike(80, 80, false));
  // An unknown extension, no extension at all, and a GIF mask must all be rejected with status 2
  // before the input is loaded, which the absence of "load image" in the message shows.
  for (const char* name : {"out.xyz", "out", "mask.gif"}) {
    // The GIF name is tried as a mask output of method 2, not as the main result.
    const bool mask = std::string(name) == "mask.gif";
    r = mask ? Run({"enhance", "--method", "2", "--mask-out", Path(name), in, "-o", Path("out.png")})
             : Run({"enhance", "--cell-width", "10", in, "-o", Path(name)});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("load image"), std::string::npos) << r.err;
  }
  // None of these runs may have left the main output behind.
  EXPECT_FALSE(std::filesystem::exists(Path("out.png")));

  // A missing output folder is found only at write time, so it is a run failure, status 1, not a
  // usage error.
  r = Run({"enhance", "--cell-width", "10", in, "-o", Path("no-such-folder/out.jpg")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("out.jpg"), std::string::npos) << r.err;
}

// The output is refused whether it names the input directly, through a symbolic link, through a
// hard link or through another spelling of the same path; the input's bytes stay unchanged each
// time.
TEST_F(Cli, TheInputItselfIsNeverTheOutput) {
  const std::string in = Save(Path("photo.png"), PhotoLike(80, 80, false));
  const std::string before = ReadAll(in);
  fs::create_symlink(in, Path("link.png"));
  fs::create_hard_link(in, Path("hard.png"));
  for (const std::string& out : {in, Path("link.png"), Path("hard.png"), Path("./photo.png")}) {
    const CliResult r = Run({"enhance", "--cell-width", "10", in, "-o", out});
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_NE(r.err.find("is the input file itself"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(in), before);
  }
}

TEST_F(Cli, MemoryLimitFromTheOptionOrTheEnvironment) {
  const std::string in = Save(Path("in.png"), PhotoLike(200, 200, false));
  const std::string out = Path("out.png");
  // 100 KiB cannot hold a 200 × 200 run, so it fails with status 1 before writing.
  CliResult r = Run({"enhance", "--memory-limit", "100K", "--cell-width", "10", in, "-o", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not enough memory for 200 × 200"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out));

  ::setenv("VELMORA_MEMORY_LIMIT", "100K", 1);
  // The same limit taken from VELMORA_MEMORY_LIMIT gives the same refusal.
  r = Run({"enhance", "--cell-width", "10", in, "-o", out});
  EXPECT_NE(r.err.find("not enough memory for 200 × 200"), std::string::npos) << r.err;
  // The option wins over the environment.
  EXPECT_EQ(Run({"enhance", "--memory-limit", "1G", "--cell-width", "10", in, "-o", out}).status, 0);
  ::unsetenv("VELMORA_MEMORY_LIMIT");

  // A size that does not parse is a usage error, status 2.
  r = Run({"enhance", "--memory-limit", "lots", "--cell-width", "10", in, "-o", out});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--memory-limit: \"lots\" is not a size"), std::string::npos) << r.err;
}

// A 16-bit result goes to PNG and TIFF row by row: the whole process stays
// within the memory limit set at the run's own stated need.
TEST_F(Cli, SixteenBitWritesStayWithinTheMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
  // Skipped under the address sanitizer because its own allocations would count toward the
  // measured peak.
  GTEST_SKIP() << "the address sanitizer's own memory counts in the peak";
#endif
  const int width = 3000, height = 2000;
  const std::string in = Path("in.jpg");
  ImageParams params;
  params.jpegQuality = 95;
  SaveImageFile(in, PhotoLike(width, height, false), params);
  // The stated need is pixels × (3 + the run's bytes per pixel); the limit adds 2% on top, for
  // example need / 50 extra.
  const std::uint64_t need =
      static_cast<std::uint64_t>(width) * height * (3 + RunBytesPerPixel(true, false, true));
  const std::uint64_t limit = need + need / 50;
  // Each format is checked on its own; SCOPED_TRACE names it in any failure.
  for (const char* name : {"out.png", "out.tif"}) {
    SCOPED_TRACE(name);
    const CliResult r = Run(
        {"enhance", "-q", "--depth", "16", "--memory-limit", std::to_string(limit), in, "-o", Path(name)});
    ASSERT_EQ(r.status, 0) << r.err;
    // peakKb is the child's peak memory in KiB; converted to bytes, it must stay within the limit.
    EXPECT_LE(static_cast<std::uint64_t>(r.peakKb) * 1024, limit) << "need " << (need >> 20) << " MB";
  }
}

TEST_F(Cli, WritesWhatTheWorkflowComputesAtBothDepths) {
  // Different seeds give the two sources different content.
  const TIEBitmap source8 = PhotoLike(150, 120, false, 2);
  const TIEBitmap source16 = PhotoLike(150, 120, true, 3);
  const std::string in8 = Save(Path("in8.png"), source8), in16 = Save(Path("in16.tif"), source16);
  // These mirror the command-line options below, with shifts in tenths of a percent: 1.5 becomes
  // 15 and 0.5 becomes 5.
  Method1Params params;
  params.cellWidth = 15;
  params.contrastLimit = 3.5f;
  params.highShiftTenths = 15;
  params.lowShiftTenths = 5;
  const std::vector<std::string> options{
      "-q", "--cell-width", "15", "--contrast-limit", "3.5", "--high-shift", "1.5", "--low-shift", "0.5"};
  // Arguments go in this order: the shared options, the per-call extras, then the input and -o
  // output.
  auto run = [&](std::vector<std::string> extra, const std::string& in, const std::string& out) {
    std::vector<std::string> args{"enhance"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {in, "-o", out});
    const CliResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // quiet, and no terminal anyway
  };

  TIEBitmap expected8, expected16, expected16From8;
  ASSERT_EQ(EnhanceMethod1(source8, expected8, params, {}, nullptr), RunOutcome::Done);
  // Set after the 8-bit expectation is computed, so expected8 stays at 8 bits and the other two
  // are computed at 16 bits.
  params.process48Bit = true;
  ASSERT_EQ(EnhanceMethod1(source16, expected16, params, {}, nullptr), RunOutcome::Done);
  ASSERT_EQ(EnhanceMethod1(source8, expected16From8, params, {}, nullptr), RunOutcome::Done);

  run({}, in8, Path("out8.png"));
  EXPECT_EQ(Load(Path("out8.png")), expected8);
  run({"--depth", "16"}, in16, Path("out16.tif"));
  EXPECT_EQ(Load(Path("out16.tif")), expected16);
  run({"--depth", "16"}, in16, Path("out16.png"));
  EXPECT_EQ(Load(Path("out16.png")), expected16);
  // An 8-bit file processed at 16 bits keeps the 16-bit result in a PNG.
  run({"--depth", "16"}, in8, Path("out16from8.png"));
  EXPECT_EQ(Load(Path("out16from8.png")), expected16From8);
  // Formats without 16-bit samples get the high bytes.
  run({"--depth", "16"}, in16, Path("out16.bmp"));
  // Keeps the high byte of each 16-bit sample; for example 0xABCD becomes 0xAB.
  TIEBitmap high(expected16.Width(), expected16.Height(), TIEPixelFormat::ie24RGB);
  for (int y = 0; y < high.Height(); ++y)
    for (int i = 0; i < 3 * high.Width(); ++i)
      high.ScanLine(y)[i] = static_cast<std::uint8_t>(expected16.ScanLine16(y)[i] >> 8);
  EXPECT_EQ(Load(Path("out16.bmp")), high);
  // A 16-bit file processed at 8 bits.
  run({}, in16, Path("out8from16.png"));
  // Only the pixel format is checked for this case.
  EXPECT_EQ(Load(Path("out8from16.png")).PixelFormat(), TIEPixelFormat::ie24RGB);
}

TEST_F(Cli, ShiftsTakeTheWindowsTenthsOfAPercent) {
  const std::string in = Save(Path("in.png"), PhotoLike(120, 120, false, 4));
  // 2.04 and 2 give identical results because both become 20 tenths, while 2.1 gives 21 and a
  // different result.
  ASSERT_EQ(Run({"enhance", "--cell-width", "12", "--high-shift", "2.04", in, "-o", Path("a.png")}).status,
            0);
  ASSERT_EQ(Run({"enhance", "--cell-width", "12", "--high-shift", "2", in, "-o", Path("b.png")}).status, 0);
  ASSERT_EQ(Run({"enhance", "--cell-width", "12", "--high-shift", "2.1", in, "-o", Path("c.png")}).status, 0);
  EXPECT_EQ(Load(Path("a.png")), Load(Path("b.png")));
  EXPECT_NE(Load(Path("a.png")), Load(Path("c.png")));
}

// An 8-bit palette BMP with grey entries.
void WriteGreyBmp(const std::string& path, int width, int height) {
  // BMP rows are padded to a multiple of 4 bytes, so a width of 90 gives 92. The pixels start
  // after a 14-byte file header, a 40-byte info header and 256 four-byte palette entries: 1078
  // bytes. For 90 × 77, size = 1078 + 92 × 77 = 8162.
  const int rowBytes = (width + 3) & ~3;
  const std::uint32_t offset = 14 + 40 + 1024, size = offset + rowBytes * height;
  std::vector<std::uint8_t> f(size, 0);
  // BMP fields are little-endian.
  auto put16 = [&](int at, std::uint32_t v) { f[at] = v & 0xFF, f[at + 1] = (v >> 8) & 0xFF; };
  auto put32 = [&](int at, std::uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
  f[0] = 'B', f[1] = 'M';
  // Total file size at offset 2 and the pixel-data offset at 10.
  put32(2, size), put32(10, offset);
  // Info header size, width, positive height (rows stored bottom-up), one plane, 8 bits per pixel,
  // and the pixel-data size.
  put32(14, 40), put32(18, width), put32(22, height), put16(26, 1), put16(28, 8),
      put32(34, rowBytes * height);
  // Number of palette colours in use.
  put32(46, 256);
  // Each palette entry has equal blue, green and red bytes, so entry i is grey level i.
  for (int i = 0; i < 256; ++i) f[54 + 4 * i] = f[55 + 4 * i] = f[56 + 4 * i] = static_cast<std::uint8_t>(i);
  // Pixel indices range over 40..189.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      f[offset + y * rowBytes + x] = static_cast<std::uint8_t>(40 + (x * 7 + y * 3) % 150);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
}

// A palette grey BMP must come out at its own size at both depths.
TEST_F(Cli, GreyInputIsProcessedAsRgb) {
  WriteGreyBmp(Path("grey.bmp"), 90, 77);
  for (const char* depth : {"8", "16"}) {
    const CliResult r =
        Run({"enhance", "--depth", depth, "--cell-width", "11", Path("grey.bmp"), "-o", Path("out.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const TIEBitmap out = Load(Path("out.png"));
    EXPECT_EQ(out.Width(), 90);
    EXPECT_EQ(out.Height(), 77);
  }
}

TEST_F(Cli, TimingReportsTheThreeSteps) {
  const std::string in = Save(Path("in.jpg"), PhotoLike(100, 100, false));
  const CliResult r = Run({"enhance", "--timing", "--cell-width", "10", in, "-o", Path("out.jpg")});
  ASSERT_EQ(r.status, 0) << r.err;
  // stderr must carry exactly three lines in order, each "step seconds s".
  std::istringstream lines(r.err);
  std::string word, unit;
  double seconds;
  for (const char* step : {"read", "enhance", "write"}) {
    ASSERT_TRUE(lines >> word >> seconds >> unit) << r.err;
    EXPECT_EQ(word, step);
    EXPECT_EQ(unit, "s");
    EXPECT_GE(seconds, 0);
  }
}

// Tests that need the sample photograph found under VELMORA_RESOURCES. If that variable is unset,
// Photo returns an empty path and the existence checks fail.
class CliOnPhotograph : public Cli {
 protected:
  std::string Photo() {
    const char* resources = std::getenv("VELMORA_RESOURCES");
    return resources ? std::string(resources) + "/winter.jpg" : std::string();
  }
};

TEST_F(CliOnPhotograph, EnhancesTheSamplePhotographAtBothDepths) {
  const std::string photo = Photo();
  ASSERT_TRUE(fs::exists(photo)) << photo;
  const TIEBitmap source = Load(photo);
  for (const char* depth : {"8", "16"}) {
    const std::string out = Path(std::string("winter") + depth + ".tif");
    const CliResult r = Run({"enhance", "--depth", depth, photo, "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const TIEBitmap result = Load(out);
    EXPECT_EQ(result.Width(), source.Width());
    EXPECT_EQ(result.Height(), source.Height());
    EXPECT_EQ(result.BitsPerChannel(), depth == std::string("8") ? 8 : 16);
    // The mapping stretches local contrast: the result differs from the source
    // and uses more of the range.
    TIEBitmap narrow = result;
    // A 16-bit result is reduced to its high bytes so it can be compared with the 8-bit source and
    // sampled through ScanLine.
    if (result.BitsPerChannel() == 16) {
      narrow = TIEBitmap(result.Width(), result.Height(), TIEPixelFormat::ie24RGB);
      for (int y = 0; y < result.Height(); ++y)
        for (int i = 0; i < 3 * result.Width(); ++i)
          narrow.ScanLine(y)[i] = static_cast<std::uint8_t>(result.ScanLine16(y)[i] >> 8);
    }
    // Standard deviation of a sample of 8-bit values, every fourth row and every seventh byte in
    // it; a larger value means the levels are more spread.
    auto spread = [](const TIEBitmap& b) {
      double sum = 0, sq = 0, n = 0;
      for (int y = 0; y < b.Height(); y += 4)
        for (int i = 0; i < 3 * b.Width(); i += 7) {
          const double v = b.ScanLine(y)[i];
          sum += v, sq += v * v, ++n;
        }
      return std::sqrt(sq / n - (sum / n) * (sum / n));
    };
    // The result must differ from the source and have a wider spread.
    EXPECT_NE(narrow, source);
    EXPECT_GT(spread(narrow), spread(source)) << depth;
  }
}

TEST_F(CliOnPhotograph, CtrlCStopsTheRunAndWritesNothing) {
  const std::string photo = Photo();
  ASSERT_TRUE(fs::exists(photo)) << photo;
  const std::string out = Path("stopped.tif");
  // Stopped once the engine has announced itself, not after a guessed delay.
  const CliResult r = Run({"enhance", "--progress", "--depth", "16", "--cell-width", "10", photo, "-o", out},
                          [this](pid_t pid) {
                            // Waits until the tool's error output shows the engine's message, and
                            // only then sends the interrupt.
                            EXPECT_TRUE(test::WaitForError(dir_.path(), "grid mapping 48 bit RGB"));
                            kill(pid, SIGINT);
                          });
  // Exit status 130 marks a stop by signal.
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_NE(r.err.find("stopped"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out));
  // No file with "stopped" in its name may remain, whether the result itself or a temporary.
  for (const auto& entry : fs::directory_iterator(fs::path(out).parent_path()))
    EXPECT_EQ(entry.path().filename().string().find("stopped"), std::string::npos) << entry.path();
}

// A stop that comes while the result is being encoded ends the save too: the
// earlier result stays as it was and the temporary file goes.
TEST_F(Cli, StopDuringTheSaveKeepsTheEarlierResult) {
  // A large image, so that encoding the 16-bit PNG takes long enough to be caught while it is
  // under way.
  const std::string in = Save(Path("big.bmp"), PhotoLike(2400, 1600, false));
  const std::string out = Path("big.png");
  // The same stop is checked for both SIGINT and SIGTERM.
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const std::string earlier = "an earlier result";
    // Placed before each run; it must still be there after the stopped save.
    std::ofstream(out, std::ios::binary) << earlier;
    const CliResult r = Run({"enhance", "--depth", "16", in, "-o", out}, [this, signal](pid_t pid) {
      // The save takes its temporary file beside the result before it encodes.
      bool seen = false;
      // Polls up to 120000 times, 500 µs apart (about one minute), for a temporary file whose name
      // starts with ".big.png.tmp".
      for (int i = 0; i < 120000 && !seen; ++i) {
        for (const auto& entry : fs::directory_iterator(dir_.path()))
          if (entry.path().filename().string().rfind(".big.png.tmp", 0) == 0) seen = true;
        if (!seen) ::usleep(500);
      }
      EXPECT_TRUE(seen);
      kill(pid, signal);
    });
    // The stopped save must report that nothing was written, keep the earlier result and leave no
    // .tmp file.
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("stopped; nothing was written"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(out), earlier);
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

// The handler stays installed: a second Ctrl-C (or a SIGTERM) never kills the
// program half-way through a save, so no temporary file is left behind.
TEST_F(CliOnPhotograph, RepeatedSignalsStillEndInAnOrderlyStop) {
  const std::string photo = Photo();
  ASSERT_TRUE(fs::exists(photo)) << photo;
  // The second signal is either another SIGINT or a SIGTERM, sent straight after the first.
  for (const int second : {SIGINT, SIGTERM}) {
    const std::string out = Path("twice.tif");
    const CliResult r =
        Run({"enhance", "--progress", "--depth", "16", "--cell-width", "10", photo, "-o", out},
            [this, second](pid_t pid) {
              EXPECT_TRUE(test::WaitForError(dir_.path(), "grid mapping 48 bit RGB"));
              kill(pid, SIGINT);
              kill(pid, second);
            });
    // Even with two signals the run ends in the orderly stop, and no file named after the output
    // is left.
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("stopped; nothing was written"), std::string::npos) << r.err;
    for (const auto& entry : fs::directory_iterator(fs::path(out).parent_path()))
      EXPECT_EQ(entry.path().filename().string().find("twice"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace velmora
