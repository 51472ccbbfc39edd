// velmora-cli's results of a camera-style JPEG (turned, 300 dpi, a comment, an
// EXIF thumbnail), by both methods, as JPEG and 16-bit TIFF, from enhance and
// the batch: they all save through the one metadata path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "imaging/image_io.h"
#include "imaging/imaging_helpers.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A camera-style source goes through four runs that write five results. Each result must carry
// upright sizes, the density, the comment and a thumbnail of the result itself.
TEST(ResultMetadata, EveryWayOfSavingCarriesDensityCommentAndAThumbnailOfTheResult) {
  if (!test::HaveExifTool()) GTEST_SKIP() << "exiftool is not installed: metadata of results unchecked";
  fs::path cli;
  ASSERT_NO_FATAL_FAILURE(test::FindCli(cli));
  test::TempDir dir;

  // 120 x 90 stored, 90 x 120 upright.
  const std::string source = dir / "in/camera.jpg";
  fs::create_directories(dir / "in");
  TIEBitmap picture(120, 90, TIEPixelFormat::ie24RGB);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x)
      for (int c = 0; c < 3; ++c)
        picture.ScanLine(y)[3 * x + c] =
            static_cast<std::uint8_t>((x < 50 ? 40 : 160) + (x * 7 + y * 3 + c) % 40);
  SaveImageFile(source, picture, ImageParams{});
  SaveImageFile(dir / "thumb.jpg", test::Smooth(160, 120), ImageParams{});
  // The tags are set with exiftool; the "#" writes Orientation as its number, 6. The run must
  // print nothing, so any warning fails the setup.
  ASSERT_EQ(test::Run("exiftool -q -q -overwrite_original -EXIF:Orientation#=6 -EXIF:ExifImageWidth=120 "
                      "-EXIF:ExifImageHeight=90 -JFIF:XResolution=300 -JFIF:YResolution=300 "
                      "-JFIF:ResolutionUnit=inches '-Comment=At the harbour' '-ThumbnailImage<=" +
                      dir / "thumb.jpg" + "' " + test::Quote(source) + " 2>&1"),
            "");

  // The batch run with both methods writes camera_1.jpg and camera_2.jpg into out.
  const std::vector<std::vector<std::string>> runs = {
      {"enhance", "-q", "--cell-width", "10", source, "-o", dir / "m1.jpg"},
      {"enhance", "-q", "--method", "2", "--regions", "1", source, "-o", dir / "m2.jpg"},
      {"enhance", "-q", "--depth", "16", "--cell-width", "10", source, "-o", dir / "m1.tif"},
      {"batch", dir / "in", dir / "out", "--method", "both", "--format", "jpg", "--suffix1", "_1",
       "--suffix2", "_2", "--cell-width", "10", "--regions", "1", "-q"},
  };
  for (const auto& args : runs) {
    const test::CliRun r = test::RunCli(cli, args, dir.path());
    ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
  }

  const std::vector<std::string> results = {dir / "m1.jpg", dir / "m2.jpg", dir / "m1.tif",
                                            dir / "out/camera_1.jpg", dir / "out/camera_2.jpg"};
  // -j gives JSON, -G1 adds group names such as "IFD0", -n gives numbers, and -b includes the
  // thumbnail, as base64.
  std::string listing = "exiftool -j -G1 -n -b";
  for (const std::string& r : results) listing += " " + test::Quote(r);
  const auto files = test::ParseExifToolJson(test::Run(listing + " 2>/dev/null"));
  for (const std::string& name : results) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(files.count(name));
    const auto& tags = files.at(name);
    auto tag = [&](const std::string& key) { return tags.count(key) ? tags.at(key) : std::string("absent"); };
    // The results store the upright size, 90 by 120, with orientation 1, so the turn was applied
    // to the pixels.
    EXPECT_EQ(tag("ExifIFD:ExifImageWidth"), "90");
    EXPECT_EQ(tag("ExifIFD:ExifImageHeight"), "120");
    EXPECT_EQ(tag("IFD0:Orientation"), "1");
    if (name.ends_with(".tif")) {
      // The TIFF keeps 16 bits per channel. Its resolution unit 2 means inches, and the comment
      // goes into ImageDescription. A TIFF result gets no thumbnail.
      EXPECT_EQ(tag("IFD0:BitsPerSample"), "16 16 16");
      EXPECT_EQ(tag("IFD0:XResolution") + " " + tag("IFD0:YResolution") + " " + tag("IFD0:ResolutionUnit"),
                "300 300 2");
      EXPECT_EQ(tag("IFD0:ImageDescription"), "At the harbour");
      EXPECT_EQ(tag("IFD1:ThumbnailImage"), "absent");
    } else {
      // In JFIF, unit 1 means dots per inch, and the comment is stored as the file comment.
      EXPECT_EQ(tag("JFIF:XResolution") + " " + tag("JFIF:YResolution") + " " + tag("JFIF:ResolutionUnit"),
                "300 300 1");
      EXPECT_EQ(tag("File:Comment"), "At the harbour");
      ASSERT_NE(tag("IFD1:ThumbnailImage"), "absent");
      // The thumbnail is 90 by 120, made from the upright result, not the source's 160 by 120
      // thumbnail.
      test::WriteAll(dir / "t.jpg", test::DecodeBase64(tag("IFD1:ThumbnailImage")));
      TIEBitmap thumb;
      ImageParams ignored;
      LoadImageFile(dir / "t.jpg", thumb, ignored);
      EXPECT_EQ(thumb.Width(), 90);
      EXPECT_EQ(thumb.Height(), 120);
    }
  }
}

// A source whose own EXIF a JPEG cannot hold: the result is written, and
// stderr says in one line what it goes without; a PNG holds it all, silently.
TEST(ResultMetadata, WhatAJpegResultLeavesOutOfTheExifIsSaid) {
  if (!test::HaveExifTool()) GTEST_SKIP() << "exiftool is not installed: metadata of results unchecked";
  fs::path cli;
  ASSERT_NO_FATAL_FAILURE(test::FindCli(cli));
  test::TempDir dir;
  fs::create_directories(dir / "in");
  const std::string source = dir / "in/big.png";
  SaveImageFile(source, test::Smooth(120, 90), ImageParams{});
  // The two 40000-byte texts total 80000 bytes, more than the 64 KB EXIF limit of a JPEG.
  dir.Write("a.txt", std::string(40000, 'a'));
  dir.Write("b.txt", std::string(40000, 'b'));
  ASSERT_EQ(
      test::Run("exiftool -q -q -overwrite_original -EXIF:Make=TestCam '-EXIF:UserComment<=" + dir / "a.txt" +
                "' '-EXIF:ImageDescription<=" + dir / "b.txt" + "' " + test::Quote(source) + " 2>&1"),
      "");

  const test::CliRun jpeg =
      test::RunCli(cli, {"enhance", "-q", "--cell-width", "10", source, "-o", dir / "big.jpg"}, dir.path());
  EXPECT_EQ(jpeg.status, 0);
  const std::string prefix =
      "velmora-cli: big.jpg: EXIF tags left out (a JPEG holds at most 64 KB of EXIF): ";
  // rfind at position 0 checks that stderr begins with the prefix. The single newline, at the very
  // end, checks that it is one line.
  EXPECT_EQ(jpeg.err.rfind(prefix, 0), 0u) << jpeg.err;
  EXPECT_EQ(jpeg.err.find('\n'), jpeg.err.size() - 1) << jpeg.err;
  // The left-out tags do not take the others with them: Make is still there.
  EXPECT_EQ(test::ExifTool(dir / "big.jpg", "Make"), "TestCam");

  const test::CliRun png =
      test::RunCli(cli, {"enhance", "-q", "--cell-width", "10", source, "-o", dir / "big_r.png"}, dir.path());
  EXPECT_EQ(png.status, 0);
  EXPECT_EQ(png.err, "");
  // The PNG keeps the whole 40000-byte comment and warns about nothing.
  EXPECT_EQ(test::ExifTool(dir / "big_r.png", "UserComment").size(), 40000u);

  // The batch says it in the file's line.
  const test::CliRun batch = test::RunCli(
      cli,
      {"batch", dir / "in", dir / "out", "--format", "jpg", "--suffix1", "_1", "--cell-width", "10", "-q"},
      dir.path());
  EXPECT_EQ(batch.status, 0) << batch.err;
  // The batch puts the source's name in brackets before the result's name.
  EXPECT_NE(
      batch.err.find("velmora-cli: [big.png]: big_1.jpg: EXIF tags left out (a JPEG holds at most 64 KB "
                     "of EXIF): "),
      std::string::npos)
      << batch.err;
}

}  // namespace
}  // namespace velmora
