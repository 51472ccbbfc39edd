/*
 * Checks that version information is read correctly from the test program's own file and from
 * generated files, and that the Software text is built correctly. The helpers build a file of
 * repeatable pseudo-random bytes with a BuildVersionBlock block inserted part way in, so the block
 * must be found by search rather than at the file's start. A file with no complete block must
 * report no data, empty texts and "0.00". The two SoftwareText forms differ only in where the
 * version text comes from.
 */
#include "image/version_info.h"

#include <gtest/gtest.h>

#include <regex>

#include "imaging/software_text.h"
#include "imaging_helpers.h"
#include "support/files.h"

namespace velmora {
namespace {

using test::TempDir;

// Builds repeatable filler with a linear congruential step. Each byte is the low 8 bits of the new
// state shifted right by 16. The same n and seed always give the same bytes.
std::vector<std::uint8_t> Junk(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  return b;
}

// The file is 3000 filler bytes with the block inserted at offset 1234, so the block is surrounded
// by junk on both sides. Returns the file's path.
std::string FileWithBlock(const TempDir& dir, const std::string& name, const VersionFields& f) {
  auto bytes = Junk(3000, 7);
  const std::string block = BuildVersionBlock(f);
  bytes.insert(bytes.begin() + 1234, block.begin(), block.end());
  test::WriteAll(dir / name, bytes);
  return dir / name;
}

TEST(VersionInfo, TheProgramCarriesItsOwn) {
  const TVersionInfo& info = ProgramVersion();
  ASSERT_TRUE(info.HasData());
  EXPECT_EQ(info.FileName(), ProgramPath());
  EXPECT_EQ(info.Company(), "Velmora");
  EXPECT_FALSE(info.FileDescription().empty());
  EXPECT_FALSE(info.Copyright().empty());
  // The date code must be exactly six digits, nothing more.
  EXPECT_TRUE(std::regex_match(info.DateCode(), std::regex("[0-9]{6}"))) << info.DateCode();
  // The release number follows the minor number with no separator: major 2, minor 1, release 5
  // gives "2.15".
  EXPECT_EQ(info.VersionText(), std::to_string(info.Major()) + "." + std::to_string(info.Minor()) +
                                    std::to_string(info.Release()));
  // "0.00" is the text given when there is no data (see the last test), so this shows real data
  // was found.
  EXPECT_NE(info.VersionText(), "0.00");
}

TEST(VersionInfo, VersionTextsFromFiles) {
  TempDir dir;
  const struct {
    int major, minor, release;
    const char* text;
  } cases[] = {{3, 0, 0, "3.00"}, {2, 1, 5, "2.15"}, {1, 2, 10, "1.210"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    VersionFields f{"Acme", "Tool", "(c) Acme", "110808", c.major, c.minor, c.release};
    // The same file name is written again on each pass, so each case reads only its own block.
    const TVersionInfo info(FileWithBlock(dir, "v", f));
    EXPECT_EQ(info.VersionText(), c.text);
    EXPECT_EQ(info.DateCode(), "110808");
    EXPECT_EQ(info.Company(), "Acme");
    EXPECT_EQ(info.FileDescription(), "Tool");
    EXPECT_EQ(info.Copyright(), "(c) Acme");
  }
  // An empty date code comes back empty while the other fields are still read: 4, 0, 1 gives
  // "4.01".
  const TVersionInfo noDate(FileWithBlock(dir, "nodate", {"Acme", "Tool", "(c)", "", 4, 0, 1}));
  EXPECT_EQ(noDate.DateCode(), "");
  EXPECT_EQ(noDate.VersionText(), "4.01");
}

TEST(VersionInfo, FilesWithoutItGiveEmptyTexts) {
  TempDir dir;
  test::WriteAll(dir / "junk", Junk(5000, 3));
  test::WriteAll(dir / "empty", {});
  // A block cut off by the end of the file is no block.
  std::string cut = BuildVersionBlock({"Acme", "Tool", "(c)", "110808", 3, 0, 0});
  // Dropping the last 8 bytes leaves a block that starts in the file but does not end in it.
  cut.resize(cut.size() - 8);
  test::WriteAll(dir / "cut", std::vector<std::uint8_t>(cut.begin(), cut.end()));
  // Junk, an empty file, a truncated block, a path that does not exist and a directory all give
  // the same empty result.
  for (const char* name : {"junk", "empty", "cut", "missing", "."}) {
    SCOPED_TRACE(name);
    const TVersionInfo info(dir / name);
    EXPECT_FALSE(info.HasData());
    EXPECT_EQ(info.Company(), "");
    EXPECT_EQ(info.FileDescription(), "");
    EXPECT_EQ(info.Copyright(), "");
    EXPECT_EQ(info.DateCode(), "");
    EXPECT_EQ(info.VersionText(), "0.00");
  }
}

TEST(SoftwareText, SourceTextTitleVersionAndTag) {
  // With no source text, the result is "Velmora", the version and the tag, separated by spaces. A
  // source text is put in front, followed by ", ".
  EXPECT_EQ(SoftwareText("", "2.01", "(M1|5|100|24RGB)"), "Velmora 2.01 (M1|5|100|24RGB)");
  EXPECT_EQ(SoftwareText("Camera FW 1.0", "2.01", "(M2|140|2)"), "Camera FW 1.0, Velmora 2.01 (M2|140|2)");
  // The two-argument form takes its version from the program's own version information.
  EXPECT_EQ(SoftwareText("", "(M1|5|100|48RGB)"),
            "Velmora " + ProgramVersion().VersionText() + " (M1|5|100|48RGB)");
}

}  // namespace
}  // namespace velmora
