/*
 * These tests cover the string and small utility helpers. They cover number text read and written
 * with either decimal mark, strict integer parsing, menu captions turned into titles, and argument
 * insertion. They also cover the recent-files list, a monotonic timer and point clamping. Entries
 * in the recent list have the form "path?extra". The RecentList fixture gives each test a TempDir
 * so that AddRecent, which turns away missing files, has real files to point at. Bad text is
 * expected to throw EConvertError with a fixed message.
 */
#include "support/string_utils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "common/temp_dir.h"
#include "support/exception.h"

namespace velmora {
namespace {

using test::TempDir;

// The rightmost separator becomes '.' and every other one is dropped, so "1.234.567,89" turns into
// "1234567.89". A lone space also counts as the mark: "1 000" turns into "1.000".
TEST(NormalizeDecimal, RightmostSeparatorWinsOthersGo) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"1.234,5", "1234.5"},
      {"12,5", "12.5"},
      {"-7", "-7"},
      {"1 000", "1.000"},
      {"5,0", "5.0"},
      {"5.0", "5.0"},
      {"1.234.567,89", "1234567.89"},
      {"1,234,567.89", "1234567.89"},
      {"", ""},
      {",", ","},
      {"-,5", "-.5"},
      {"+1,5", "+1.5"},
      {"12", "12"},
      // A non-ASCII group separator (no-break space) is one character.
      {"1\xC2\xA0"
       "234,5",
       "1234.5"},
      {"12\xC2\xA0"
       "500",
       "12.500"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeDecimal(c.in), c.out) << c.in;
  // With ',' as the second argument, the kept mark is written as ',' instead of '.'.
  EXPECT_EQ(NormalizeDecimal("1.234,5", ','), "1234,5");
}

TEST(StrToFloatLoose, ReadsEitherDecimalMark) {
  const struct {
    const char* in;
    double out;
  } cases[] = {{"5,0", 5},      {"5.0", 5}, {"1.234,5", 1234.5}, {"-2,5", -2.5},
               {"+0,25", 0.25}, {"7", 7},   {" 3.5 ", 3.5},      {"0.1", 0.1}};
  for (const auto& c : cases) EXPECT_EQ(StrToFloatLoose(c.in), c.out) << c.in;
  // This rejects empty or sign-only text, a lone mark, a leading mark as in ",5", stray letters,
  // and the words nan and inf.
  for (const char* bad : {"", "abc", "-", ".", "x5", ",5", "nan", "inf"})
    EXPECT_THROW(StrToFloatLoose(bad), EConvertError) << bad;
  try {
    StrToFloatLoose("abc");
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "\"abc\" is not a valid floating point value");
  }
}

TEST(StrToInt, DecimalDigitsWithSignOnly) {
  const struct {
    const char* in;
    std::int32_t out;
  } good[] = {{"12", 12},
              {"-5", -5},
              {"+7", 7},
              {" 3 ", 3},
              {"007", 7},
              {"2147483647", 2147483647},
              {"-2147483648", -2147483647 - 1}};
  // The minimum is written as -2147483647 - 1 because 2147483648 on its own does not fit an int
  // literal.
  for (const auto& c : good) EXPECT_EQ(StrToInt(c.in), c.out) << c.in;
  // "2147483648" and "-2147483649" are each one step outside the int32 range.
  for (const char* bad :
       {"", "abc", "1.0", "true", "0x10", "$10", "1 2", "2147483648", "-2147483649", "+", "-"})
    EXPECT_THROW(StrToInt(bad), EConvertError) << bad;
  try {
    StrToInt("");
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "\"\" is not a valid integer value");
  }
}

// 1/3 and 0.1f show that 15 significant digits are kept. 1e20 comes out positional, with no
// exponent.
TEST(FloatToStr, ShortestPositionalTextThatReadsBack) {
  const struct {
    double in;
    const char* out;
  } cases[] = {{0, "0"},
               {5, "5"},
               {0.5, "0.5"},
               {-2.25, "-2.25"},
               {1.0 / 3, "0.333333333333333"},
               {0.00001, "0.00001"},
               {1e20, "100000000000000000000"},
               {123456.789, "123456.789"},
               {static_cast<double>(0.1f), "0.100000001490116"}};
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.in), c.out) << c.in;
  // Each of these values must read back through StrToFloatLoose exactly equal.
  for (double v : {0.1, 2.5, -1e-7, 12345678901234.5, 3.0e15, 0.007})
    EXPECT_EQ(StrToFloatLoose(FloatToStr(v)), v) << FloatToStr(v);
}

TEST(CaptionAsTitle, WithoutMarksKeyHintAndDots) {
  const std::pair<const char*, const char*> cases[] = {
      {"&open ...     [o]", "open"},     {"o&pen mask...", "open mask"}, {"&help     [F1]", "help"},
      {"copy && paste", "copy & paste"}, {"a [b] c", "a [b] c"},         {"", ""}};
  // A single '&' is removed, "&&" becomes "&", and the trailing dots and bracketed key hint are
  // cut off. Brackets in the middle of the text stay.
  for (const auto& [caption, title] : cases) EXPECT_EQ(CaptionAsTitle(caption), title) << caption;
}

TEST(InsertArgument, FirstTildeOrAppended) {
  // The first "~" takes the argument in quotes. Without a tilde the argument is appended unquoted,
  // and an empty argument leaves the caption unchanged.
  EXPECT_EQ(InsertArgument("load ~ now", "x"), "load \"x\" now");
  EXPECT_EQ(InsertArgument("path: ", "/a"), "path: /a");
  EXPECT_EQ(InsertArgument("keep ~", ""), "keep ~");
}

class RecentList : public ::testing::Test {
 protected:
  // This writes a real file in the scratch folder and returns its path.
  std::string File(const std::string& name) { return dir.Write(name); }
  TempDir dir;
};

TEST_F(RecentList, PathAndExtra) {
  const std::vector<std::string> list = {"/p/a.jpg?/p/a_mask.bmp", "/p/b.jpg", "/p/c.jpg?"};
  EXPECT_EQ(RecentPath(list, 0), "/p/a.jpg");
  EXPECT_EQ(RecentPath(list, 1), "/p/b.jpg");
  EXPECT_EQ(RecentPath(list, 3), "");
  // The path is matched case-insensitively. A trailing '?' with nothing after it gives an empty
  // extra, and an index past the end gives an empty path.
  EXPECT_EQ(RecentExtra(list, "/P/A.JPG"), "/p/a_mask.bmp");
  EXPECT_EQ(RecentExtra(list, "/p/b.jpg"), "");
  EXPECT_EQ(RecentExtra(list, "/p/c.jpg"), "");
  EXPECT_EQ(RecentExtra(list, "/p/none.jpg"), "");
}

TEST_F(RecentList, AddMovesToTopWithoutDuplicates) {
  const std::string photo = File("Photo.jpg");
  std::string upper = photo;
  // The last 9 characters, "Photo.jpg", are swapped for an upper-case spelling. That makes an
  // entry that differs only in case, which AddRecent must drop.
  upper.replace(upper.size() - 9, 9, "PHOTO.JPG");
  std::vector<std::string> list = {"/elsewhere/x.jpg", upper + "?old.bmp", "/elsewhere/y.jpg"};
  AddRecent(list, photo, "mask.bmp");
  EXPECT_EQ(list, (std::vector<std::string>{photo + "?mask.bmp", "/elsewhere/x.jpg", "/elsewhere/y.jpg"}));
  // Re-adding without an extra replaces the top entry, so the size stays at 3.
  AddRecent(list, photo, "");
  EXPECT_EQ(list.front(), photo);
  EXPECT_EQ(list.size(), 3u);
}

TEST_F(RecentList, SixteenthPathPushesTheOldestOut) {
  std::vector<std::string> list;
  for (int i = 0; i < 16; ++i) AddRecent(list, File("f" + std::to_string(i) + ".jpg"));
  ASSERT_EQ(list.size(), kMaxRecentEntries);
  EXPECT_EQ(list.front(), dir / "f15.jpg");
  // With f15 at the front and f1 at the back, the list holds 15 entries, so f0 has been dropped.
  EXPECT_EQ(list.back(), dir / "f1.jpg");
}

TEST_F(RecentList, MissingFilesFoldersAndQuestionMarksAreNotAdded) {
  std::vector<std::string> list = {"/p/a.jpg"};
  AddRecent(list, dir / "missing.jpg");
  AddRecent(list, dir.path());
  // Besides missing files and folders, a name containing '?' is refused, since '?' divides path
  // from extra.
  AddRecent(list, File("what?.jpg"));
  EXPECT_EQ(list, std::vector<std::string>{"/p/a.jpg"});
}

TEST(Timing, ElapsedSecondsOnTheMonotonicClock) {
  // (2,500,000,000 − 500,000,000) ticks give 2.0 s, so the counter counts nanoseconds.
  EXPECT_DOUBLE_EQ(ElapsedSeconds(2'500'000'000, 500'000'000), 2.0);
  const std::int64_t start = PerfCounter();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double s = ElapsedSeconds(PerfCounter(), start);
  EXPECT_GE(s, 0.019);
  EXPECT_LT(s, 5.0);
}

TEST(ClampPoint, MinimumsThenMaximums) {
  const struct {
    TPoint in, out;
  } cases[] = {{{-3, 500}, {0, 100}}, {{250, -1}, {200, 0}}, {{50, 50}, {50, 50}}, {{200, 100}, {200, 100}}};
  for (const auto& c : cases) {
    TPoint p = c.in;
    // From these cases, x ends up in [0, 200] and y in [0, 100], both ends inclusive.
    ClampPoint(p, 0, 0, 100, 200);
    EXPECT_EQ(p, c.out) << c.in.x << "," << c.in.y;
  }
}

}  // namespace
}  // namespace velmora
