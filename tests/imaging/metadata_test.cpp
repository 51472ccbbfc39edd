/*
 * Checks that metadata read from a source file reaches JPEG, TIFF and PNG results. The fixture
 * skips each test when exiftool is absent and builds tagged sources in a temporary directory by
 * running exiftool on files the library saved itself. Each test loads a source with LoadImageFile,
 * saves it with SaveImageFile, and then checks the result either through exiftool or by loading it
 * again. Together the tests cover camera tags, the ICC profile, the software string and the JPEG
 * quality being carried over; TIFF layout tags staying out of JPEG; orientation being applied once
 * and then reset to 1; and a broad set of XMP properties surviving.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/image_io.h"
#include "imaging_helpers.h"
#include "support/exception.h"

namespace velmora {
namespace {

using test::ExifTool;
using test::Quote;
using test::TempDir;
using test::TinyIccProfile;

class Metadata : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test shells out to exiftool, so skipping in SetUp keeps each test body from running
    // without it.
    if (!test::HaveExifTool()) GTEST_SKIP() << "exiftool is not installed";
  }
  // A JPEG with camera EXIF, GPS, IPTC, XMP and an ICC profile.
  std::string MakeSource(const std::string& name) {
    const std::string path = dir / name;
    // A plain picture is saved first so that exiftool has a real JPEG to add tags to.
    SaveImageFile(path, test::Smooth(64, 40), ImageParams{});
    // The profile goes into a file because exiftool's '<=' form takes a tag's value from a file.
    test::WriteAll(dir / "p.icc", TinyIccProfile());
    const std::string cmd =
        "exiftool -q -overwrite_original -Make=TestCam '-Model=Model X' '-DateTimeOriginal=2021:05:06 "
        "07:08:09' "
        "-ExposureTime=1/250 -GPSLatitude=48.5 -GPSLatitudeRef=N -GPSLongitude=11.25 -GPSLongitudeRef=E "
        "-IPTC:Keywords=harbour-kw -XMP-dc:Title=Harbour '-Software=Camera FW 1.0' "
        "'-ICC_Profile<=" +
        dir / "p.icc" + "' " + Quote(path) + " 2>&1";
    // With -q and stderr merged into stdout, any output at all means exiftool warned or failed.
    // EXPECT is used rather than ASSERT, so the path is still returned.
    EXPECT_EQ(test::Run(cmd), "");
    return path;
  }
  TempDir dir;
};

TEST_F(Metadata, CarriedIntoJpegTiffAndPng) {
  TIEBitmap bitmap;
  ImageParams params;
  LoadImageFile(MakeSource("src.jpg"), bitmap, params);
  EXPECT_EQ(params.software, "Camera FW 1.0");
  EXPECT_FALSE(params.exif.empty());
  EXPECT_FALSE(params.iptc.empty());
  EXPECT_FALSE(params.xmp.empty());
  EXPECT_EQ(params.icc, TinyIccProfile());

  // The string holds '|' characters and parentheses, so the checks show it is kept verbatim rather
  // than rebuilt.
  params.software = "Camera FW 1.0, Velmora 3.00 (M1|5|100|24RGB)";
  params.jpegQuality = 81;
  for (const char* name : {"out.jpg", "out.tif", "out.png"}) {
    SCOPED_TRACE(name);
    const std::string out = dir / name;
    SaveImageFile(out, bitmap, params);
    auto tags =
        test::ExifTags(out, {"Make", "Model", "DateTimeOriginal", "ExposureTime", "GPSLatitude#",
                             "GPSLongitude#", "Keywords", "Title", "ProfileClass", "Software", "ImageWidth"});
    EXPECT_EQ(tags["Make"], "TestCam");
    EXPECT_EQ(tags["Model"], "Model X");
    EXPECT_EQ(tags["DateTimeOriginal"], "2021:05:06 07:08:09");
    EXPECT_EQ(tags["ExposureTime"], "1/250");
    EXPECT_EQ(tags["GPSLatitude"], "48.5");
    EXPECT_EQ(tags["GPSLongitude"], "11.25");
    EXPECT_EQ(tags["Keywords"], "harbour-kw");
    EXPECT_EQ(tags["Title"], "Harbour");
    // ProfileClass is a field of the embedded ICC profile, so this shows the profile reached each
    // format.
    EXPECT_EQ(tags["ProfileClass"], "Display Device Profile");
    EXPECT_EQ(tags["Software"], "Camera FW 1.0, Velmora 3.00 (M1|5|100|24RGB)");
    EXPECT_EQ(tags["ImageWidth"], "64");

    TIEBitmap again;
    ImageParams reread;
    LoadImageFile(out, again, reread);
    EXPECT_EQ(reread.software, params.software);
    EXPECT_EQ(reread.icc, params.icc);
  }
  TIEBitmap again;
  ImageParams reread;
  LoadImageFile(dir / "out.jpg", again, reread);
  // Only the JPEG result carries a quality, so it is checked once, after the loop.
  EXPECT_EQ(reread.jpegQuality, 81);
}

TEST_F(Metadata, TiffSourceStructureDoesNotLeakIntoJpeg) {
  // A 16-bit TIFF's own layout tags (bits per sample, strips, compression) stay behind.
  const std::string src = dir / "s.tif";
  // ie48RGB makes the source a TIFF with 16 bits a sample.
  SaveImageFile(src, test::Pattern(20, 10, TIEPixelFormat::ie48RGB), ImageParams{});
  ASSERT_EQ(test::Run("exiftool -q -overwrite_original -Make=TiffCam " + Quote(src) + " 2>&1"), "");
  TIEBitmap bitmap;
  ImageParams params;
  LoadImageFile(src, bitmap, params);
  EXPECT_EQ(bitmap.PixelFormat(), TIEPixelFormat::ie48RGB);
  SaveImageFile(dir / "o.tif", bitmap, params);
  SaveImageFile(dir / "o.jpg", bitmap, params);
  auto tif = test::ExifTags(dir / "o.tif", {"Make", "BitsPerSample"});
  EXPECT_EQ(tif["Make"], "TiffCam");
  EXPECT_EQ(tif["BitsPerSample"], "16 16 16");
  auto jpg = test::ExifTags(dir / "o.jpg", {"Make", "StripOffsets", "BitsPerSample"});
  EXPECT_EQ(jpg["Make"], "TiffCam");
  // count is used rather than [] so that an absent tag is not mistaken for an empty one.
  EXPECT_EQ(jpg.count("StripOffsets"), 0u);
  // The JPEG holds 8 bits a sample, so the source's 16 must not be copied into it.
  EXPECT_EQ(jpg["BitsPerSample"], "8");
  TIEBitmap back;
  ImageParams p2;
  LoadImageFile(dir / "o.tif", back, p2);
  // The 16-bit TIFF round trip must give back exactly the same pixels.
  EXPECT_TRUE(back == bitmap);
}

TEST_F(Metadata, OrientationAppliedOnceAndReset) {
  // Pixel (x, y) of a 3 x 2 picture holds red = 10x + 1, green = 10y + 1.
  TIEBitmap stored(3, 2, TIEPixelFormat::ie24RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      std::uint8_t* p = stored.ScanLine(y) + 3 * x;
      // For example, stored pixel (2, 1) holds red 21, green 11 and blue 0.
      p[0] = static_cast<std::uint8_t>(10 * x + 1), p[1] = static_cast<std::uint8_t>(10 * y + 1), p[2] = 0;
    }
  // Where stored pixel (sx, sy) appears for each orientation: display (x, y) → stored.
  struct Case {
    int orientation, w, h;
    int sx00, sy00, sx10, sy10;  // stored coordinates shown at display (0,0) and (1,0)
  };
  // Traced for orientation 6: the display is 2 x 3, display (0,0) shows stored (0,1) (red 1, green
  // 11), and display (1,0) shows stored (0,0).
  const Case cases[] = {{2, 3, 2, 2, 0, 1, 0}, {3, 3, 2, 2, 1, 1, 1}, {4, 3, 2, 0, 1, 1, 1},
                        {5, 2, 3, 0, 0, 0, 1}, {6, 2, 3, 0, 1, 0, 0}, {7, 2, 3, 2, 1, 2, 0},
                        {8, 2, 3, 2, 0, 2, 1}};
  // exiftool starts slowly: one call tags every source, one reads every result.
  std::string tagging = "exiftool";
  for (const Case& c : cases) {
    const std::string src = dir / ("o" + std::to_string(c.orientation) + ".tif");
    SaveImageFile(src, stored, ImageParams{});
    // exiftool separates its commands with -execute; only the first case, whose address is the
    // array's start, goes without one.
    if (&c != cases) tagging += " -execute";
    tagging += " -Orientation=" + std::to_string(c.orientation) + " " + Quote(src);
  }
  // -common_args appends these options to every command, and -n makes the orientation be written
  // as a plain number.
  ASSERT_EQ(test::Run(tagging + " -common_args -q -overwrite_original -n 2>&1"), "");
  std::string reading = "exiftool -T -n -Orientation";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const std::string n = std::to_string(c.orientation);
    TIEBitmap b;
    ImageParams params;
    LoadImageFile(dir / ("o" + n + ".tif"), b, params);
    ASSERT_EQ(b.Width(), c.w);
    ASSERT_EQ(b.Height(), c.h);
    // Each pixel takes 3 bytes, so bytes 0 and 1 are the red and green of display (0,0), and bytes
    // 3 and 4 those of display (1,0).
    EXPECT_EQ(b.ScanLine(0)[0], 10 * c.sx00 + 1);
    EXPECT_EQ(b.ScanLine(0)[1], 10 * c.sy00 + 1);
    EXPECT_EQ(b.ScanLine(0)[3], 10 * c.sx10 + 1);
    EXPECT_EQ(b.ScanLine(0)[4], 10 * c.sy10 + 1);

    // The result says "upright", so opening it again turns nothing.
    SaveImageFile(dir / ("r" + n + ".jpg"), b, params);
    // The JPEG results are only collected here and then read in a single exiftool call after the
    // loop.
    reading += " " + Quote(dir / ("r" + n + ".jpg"));
    SaveImageFile(dir / ("r" + n + ".tif"), b, params);
    TIEBitmap again;
    ImageParams p2;
    LoadImageFile(dir / ("r" + n + ".tif"), again, p2);
    // Reloading must give back b unchanged, which shows the saved result was not turned a second
    // time.
    EXPECT_TRUE(again == b);
  }
  // -T prints one value a line in file order, so the seven cases give seven 1s.
  EXPECT_EQ(test::Run(reading + " 2>&1"), "1\n1\n1\n1\n1\n1\n1");
}

// Tagged the way photo managers tag: ratings, colour labels, keywords,
// hierarchical subjects, people and face regions, history, rights. Every XMP
// property reaches JPEG, TIFF and PNG results; only the orientation becomes 1
// because the pixels were turned upright.
TEST_F(Metadata, EveryXmpPropertyOfAPhotoManagerSurvives) {
  const std::string path = dir / "tagged.jpg";
  SaveImageFile(path, test::Smooth(96, 64), ImageParams{});
  // Orientation 6 is written to both EXIF and XMP. The comparison below leaves Orientation out,
  // and the XMP copy is checked on its own to have become 1.
  const std::string tags =
      "-EXIF:Orientation#=6 -XMP-tiff:Orientation#=6 -XMP-xmp:Rating=4 -XMP-xmp:Label=Red "
      "-XMP-xmp:CreatorTool=Manager -XMP-xmp:CreateDate=2020:01:02 -XMP-xmp:ModifyDate=2020:01:03 "
      "-XMP-dc:Creator='Ann Example' -XMP-dc:Title=Ridge -XMP-dc:Description=Snow -XMP-dc:Rights=CC-BY "
      "-XMP-dc:Subject=snow -XMP-dc:Subject=ridge -XMP-lr:HierarchicalSubject='Places|Basque|Aitzgorri' "
      "-XMP-digiKam:TagsList=Places/Basque -XMP-mwg-kw:HierarchicalKeywords1=Nature "
      "-XMP-microsoft:LastKeywordXMP=snow -XMP-aux:Lens='50mm f/1.8' -XMP-aux:SerialNumber=123 "
      "-XMP-photoshop:DateCreated=2018:01:02 -XMP-photoshop:Headline=Winter -XMP-photoshop:City=Zegama "
      "-XMP-photoshop:SupplementalCategories=Nature -XMP-iptcCore:Location=Aitzgorri "
      "-XMP-iptcCore:CreatorWorkEmail=ann@example.org -XMP-iptcExt:PersonInImage=Bob "
      "-XMP-xmpRights:Marked=True -XMP-xmpRights:UsageTerms='All rights' "
      "-XMP-xmpMM:DocumentID=doc-1 -XMP-xmpMM:InstanceID=inst-1 -XMP-xmpMM:HistoryAction=saved "
      "-XMP-xmpMM:HistoryWhen='2020:01:01 10:00:00' -XMP-crs:Version=12.0 -XMP-crs:Exposure2012=0.5 "
      "-XMP-mwg-rs:RegionAppliedToDimensionsW=96 -XMP-mwg-rs:RegionAppliedToDimensionsH=64 "
      "-XMP-mwg-rs:RegionAppliedToDimensionsUnit=pixel -XMP-mwg-rs:RegionName=Peak "
      "-XMP-mwg-rs:RegionType=Face -XMP-mwg-rs:RegionAreaX=0.5 -XMP-mwg-rs:RegionAreaY=0.5 "
      "-XMP-mwg-rs:RegionAreaW=0.1 -XMP-mwg-rs:RegionAreaH=0.1 -XMP-mwg-rs:RegionAreaUnit=normalized "
      "-XMP-exif:GPSLatitude=43.0 -XMP-exif:GPSLongitude=-2.3 -XMP-prism:Keyword=k1";
  ASSERT_EQ(test::Run("exiftool -q -overwrite_original " + tags + " " + Quote(path) + " 2>&1"), "");
  // Every XMP property but the toolkit's name, as exiftool lists it.
  auto properties = [](const std::string& file) {
    // The doubled -s prints bare tag names as "Name: value" lines, and -n keeps values numeric so
    // that they compare exactly.
    std::string all = test::Run("exiftool -XMP:all -s -s -n " + Quote(file));
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < all.size()) {
      const std::size_t end = all.find('\n', at);
      std::string line = all.substr(at, end - at);
      // When no newline follows, end is npos: substr takes the rest of the string, and setting at
      // to the size ends the loop.
      at = end == std::string::npos ? all.size() : end + 1;
      // rfind with position 0 is a prefix test. The toolkit line names whichever program wrote the
      // XMP, and the orientation is meant to change, so both are left out.
      if (line.rfind("XMPToolkit:", 0) == 0 || line.rfind("Orientation:", 0) == 0) continue;
      lines.push_back(line);
    }
    // Sorting makes the comparison independent of the order in which a writer emits the
    // properties.
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  const std::vector<std::string> expected = properties(path);
  // The lower bound keeps the comparison from passing trivially if exiftool wrote few of the tags.
  ASSERT_GE(expected.size(), 40u);

  TIEBitmap bitmap;
  ImageParams params;
  LoadImageFile(path, bitmap, params);
  for (const char* name : {"tagged_out.jpg", "tagged_out.tif", "tagged_out.png"}) {
    SCOPED_TRACE(name);
    const std::string out = dir / name;
    SaveImageFile(out, bitmap, params);
    EXPECT_EQ(properties(out), expected);
    EXPECT_EQ(test::ExifTool(out, "XMP-tiff:Orientation", true), "1");
  }
}

}  // namespace
}  // namespace velmora
