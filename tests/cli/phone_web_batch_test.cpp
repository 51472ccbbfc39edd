// The batch takes HEIC, AVIF, WebP and JPEG XL photographs from the source
// folder like any other picture, and writes its results in WebP, AVIF or JPEG XL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "cli/run_cli.h"
#include "imaging/image_io.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// FindCli reports a missing program as a fatal failure, which HasFatalFailure picks up to end the
// test here.
TEST(PhoneWebBatch, TakesThePhoneAndWebFormatsAndWritesThem) {
  fs::path program;
  test::FindCli(program);
  if (HasFatalFailure()) return;
  test::TempDir dir;
  const std::string in = dir.Folder("in");
  TIEBitmap picture(120, 90, TIEPixelFormat::ie24RGB);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x)
      for (int c = 0; c < 3; ++c)
        picture.ScanLine(y)[3 * x + c] =
            static_cast<std::uint8_t>((x < 50 ? 40 : 150) + (x * 7 + y * 3 + c * 5) % 50);
  // The base names that must each yield one result. "d" is added only when heif-enc exists and
  // converts the PNG, so without it HEIC goes untested.
  std::set<std::string> sources = {"a", "b", "c"};
  SaveImageFile(in + "/a.webp", picture, ImageParams{});
  SaveImageFile(in + "/b.avif", picture, ImageParams{});
  SaveImageFile(in + "/c.jxl", picture, ImageParams{});
  SaveImageFile(dir / "d.png", picture, ImageParams{});
  if (::access("/usr/bin/heif-enc", X_OK) == 0 &&
      std::system(
          ("heif-enc -q 80 '" + dir / "d.png" + "' -o '" + in + "/d.heic' >/dev/null 2>&1").c_str()) == 0)
    sources.insert("d");
  // A text file in the source folder must produce no result, because the expected names hold only
  // the pictures.
  dir.Write("in/notes.txt", "not a picture");

  // Each output format gets its own run and its own output folder, so each name set is checked
  // alone.
  for (const std::string format : {"webp", "avif", "jxl"}) {
    SCOPED_TRACE(format);
    const std::string out = dir / ("out-" + format);
    const test::CliRun r = test::RunCli(
        program, {"batch", in, out, "-q", "--method", "1", "--cell-width", "10", "--format", format},
        dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) {
      names.insert(e.path().filename().string());
      TIEBitmap result;
      ImageParams params;
      LoadImageFile(e.path().string(), result, params);
      EXPECT_EQ(result.Width(), 120);
      EXPECT_EQ(result.Height(), 90);
      // Each result must be written in the asked format, not just named with its extension.
      EXPECT_EQ(params.sourceFormat, format);
    }
    std::set<std::string> expected;
    // For example, source "a" with format "webp" must give "a_1.webp".
    for (const std::string& s : sources) expected.insert(s + "_1." + format);
    EXPECT_EQ(names, expected);
  }
}

}  // namespace
}  // namespace velmora
