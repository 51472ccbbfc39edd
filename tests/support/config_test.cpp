/*
 * Tests the TMConfig settings store and the TStringBase line list it keeps its settings in. Reads
 * take the first line that contains the key anywhere and return the text after that line's first
 * "=". Writes replace that line or append a new one. Files are saved either as plain text or
 * scrambled, and loading refuses files over a size limit.
 */
#include "support/config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/scoped_env.h"
#include "common/temp_dir.h"
#include "support/exception.h"
#include "support/files.h"

namespace velmora {
namespace {

using test::ReadAll;
using test::TempDir;

// Builds a config whose file is never opened, so reads and writes work only on the given lines.
TMConfig WithLines(std::string_view text) {
  TMConfig c("unused.wxc");
  c.Lines().SetText(text);
  return c;
}

TEST(TMConfig, ReadFindsTheFirstLineContainingTheKey) {
  const TMConfig c = WithLines("MainForm.Top = 10\r\nTop = 5\r\n");
  // "Top" is found inside "MainForm.Top = 10", so that earlier line wins over the exact "Top = 5"
  // line.
  EXPECT_EQ(c.ReadString("Top", "x"), "10");
  EXPECT_EQ(c.ReadInteger("Top", 0), 10);
  EXPECT_EQ(c.ReadString("MainForm.Top", "x"), "10");
  EXPECT_EQ(c.ReadString("Left", "default"), "default");
  EXPECT_EQ(c.ReadString("top", "case matters"), "case matters");
}

TEST(TMConfig, ValueIsWhatFollowsTheFirstAssignment) {
  const TMConfig c = WithLines("a = b = c\r\nempty = \r\n");
  EXPECT_EQ(c.ReadString("a", ""), "b = c");
  // The key "b" matches the first line because "b" occurs in its text.
  EXPECT_EQ(c.ReadString("b", ""), "b = c");
  EXPECT_EQ(c.ReadString("empty", "d"), "");
}

TEST(TMConfig, WriteReplacesInPlaceOrAppends) {
  TMConfig c = WithLines("one = 1\r\ntwo = 2\r\nthree = 3\r\n");
  // Clears the flag so the check after the writes shows that writing sets it.
  c.Lines().SetModified(false);
  c.WriteString("two", "zwei");
  c.WriteInteger("four", -4);
  c.WriteBool("five", true);
  c.WriteFloat("six", 0.1);
  EXPECT_TRUE(c.Lines().Modified());
  EXPECT_EQ(c.Lines().Lines(), (std::vector<std::string>{"one = 1", "two = zwei", "three = 3", "four = -4",
                                                         "five = 1", "six = 0.1"}));
  // A line break in a value would split the line in the file.
  c.WriteString("path", "/a\nLanguage = DEU");
  // The break became a space, so no separate "Language" line appears and the count stays at 7.
  EXPECT_EQ(c.Lines()[6], "path = /a Language = DEU");
  EXPECT_EQ(c.Lines().Count(), 7u);
}

TEST(TMConfig, TypedReads) {
  const TMConfig c = WithLines(
      "b256 = 256\r\nb2 = 2\r\nb0 = 0\r\nbneg = -256\r\nbtrue = true\r\nf1 = 5,0\r\nf2 = 5.0\r\n"
      "f3 = 1.234,5\r\nfbad = abc\r\ni = 42\r\nibad = 4.2\r\n");
  const struct {
    const char* name;
    bool value;
  } bools[] = {{"b256", false}, {"b2", true}, {"b0", false}, {"bneg", false}};
  // The default is the opposite of the expected result, so falling back to the default cannot
  // pass. The cases show that 256 and -256 read as false while 2 reads as true.
  for (const auto& b : bools) EXPECT_EQ(c.ReadBool(b.name, !b.value), b.value) << b.name;
  EXPECT_TRUE(c.ReadBool("missing", true));
  EXPECT_FALSE(c.ReadBool("missing", false));
  // Only numbers are accepted, so the word true throws instead of giving the default.
  EXPECT_THROW(c.ReadBool("btrue", false), EConvertError);

  EXPECT_EQ(c.ReadFloat("f1", 0), 5.0);
  EXPECT_EQ(c.ReadFloat("f2", 0), 5.0);
  // A comma is taken as the decimal mark here, so the dot before it is dropped and the value is
  // 1234.5.
  EXPECT_EQ(c.ReadFloat("f3", 0), 1234.5);
  EXPECT_EQ(c.ReadFloat("missing", 2.5), 2.5);
  EXPECT_EQ(c.ReadFloat("missing", 1e-5), 1e-5);
  EXPECT_THROW(c.ReadFloat("fbad", 0), EConvertError);

  EXPECT_EQ(c.ReadInteger("i", 0), 42);
  EXPECT_EQ(c.ReadInteger("missing", -7), -7);
  // A number with a fraction is refused rather than cut down to 4.
  EXPECT_THROW(c.ReadInteger("ibad", 0), EConvertError);
}

TEST(TMConfig, FloatsSurviveAWriteAndRead) {
  TMConfig c("unused.wxc");
  // Each value must be written with enough digits to read back as exactly the same double.
  for (double v : {0.0, 1e-5, 0.35, -12.75, 1e17, 123456.789012345}) {
    c.WriteFloat("v", v);
    EXPECT_EQ(c.ReadFloat("v", -1), v) << c.ReadString("v", "");
  }
  // Parameters are single precision: every float comes back as the same float.
  for (float v : {2.2f, 0.1f, 1e-7f, 3.4e38f, 16777215.0f}) {
    c.WriteFloat("v", v);
    EXPECT_EQ(static_cast<float>(c.ReadFloat("v", -1)), v) << c.ReadString("v", "");
  }
}

TEST(TStringBase, TextSplitsAtEveryLineBreak) {
  TStringBase l;
  int changes = 0;
  l.OnChange = [&] { ++changes; };
  // Until the first change, the time is the clock's default time point.
  EXPECT_EQ(l.ChangeTime(), TStringBase::Clock::time_point{});
  // "\r\n", "\n" and "\r" each end one line, so "\r\n\r\n" yields a single empty line. Text()
  // rejoins every line with "\r\n", including the last.
  l.SetText("a\r\nb\nc\rd\r\n\r\ne");
  EXPECT_EQ(l.Lines(), (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
  EXPECT_EQ(l.Text(), "a\r\nb\r\nc\r\nd\r\n\r\ne\r\n");
  EXPECT_TRUE(l.Modified());
  EXPECT_NE(l.ChangeTime(), TStringBase::Clock::time_point{});
  l.SetText("");
  EXPECT_TRUE(l.Empty());
  l.Add("x");
  l.Insert(0, "w");
  l.Delete(1);
  EXPECT_EQ(l.Lines(), std::vector<std::string>{"w"});
  // Two SetText calls plus Add, Insert and Delete each fire OnChange once.
  EXPECT_EQ(changes, 5);
}

class SettingsFile : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(SettingsFile, MissingFileReadsDefaultsAndSavesOnlyWhatWasWritten) {
  TMConfig c(dir / "velmora.ini");
  // A missing file makes Load return false and leaves no lines, so reads give their defaults.
  EXPECT_FALSE(c.Load(SettingsStorage::Plain));
  EXPECT_EQ(c.ReadInteger("MainForm.Left", 33), 33);
  c.WriteInteger("MainForm.Left", 12);
  c.WriteInteger("MainForm.WindowState", 2);
  c.Save(SettingsStorage::Plain);
  // Only the written keys are saved, in the order they were written.
  EXPECT_EQ(ReadAll(dir / "velmora.ini"), "MainForm.Left = 12\r\nMainForm.WindowState = 2\r\n");

  TMConfig again(dir / "velmora.ini");
  EXPECT_TRUE(again.Load(SettingsStorage::Plain));
  EXPECT_EQ(again.ReadInteger("MainForm.Left", 0), 12);
}

TEST_F(SettingsFile, ScrambledFileRewrittenUnchangedIsByteIdentical) {
  const std::string path = dir / "velmora.wxc";
  {
    TMConfig c(path);
    c.WriteString("ImgHist0", "/home/u/Bilder/Strand.jpg?/home/u/Bilder/Strand_mask.bmp");
    c.WriteInteger("Grids", 100);
    c.WriteFloat("ContrastLimit", 2.5);
    c.WriteString("Language", "DEU");
    c.Save(SettingsStorage::Scrambled);
  }
  const std::string first = ReadAll(path);
  EXPECT_EQ(first.find("Grids"), std::string::npos);  // not readable at a glance
  std::string plain = first;
  // Scrambling the saved bytes again with the same seed restores the plain text.
  ScrambleBuffer(plain, kSettingsScrambleSeed);
  EXPECT_EQ(plain.substr(0, 10), "ImgHist0 =");

  // Each load and unchanged save must reproduce the first file's bytes exactly, in both passes.
  for (int pass = 0; pass < 2; ++pass) {
    TMConfig c(path);
    ASSERT_TRUE(c.Load(SettingsStorage::Scrambled));
    EXPECT_EQ(c.ReadInteger("Grids", 0), 100);
    EXPECT_EQ(c.ReadFloat("ContrastLimit", 0), 2.5);
    EXPECT_EQ(c.ReadString("Language", ""), "DEU");
    c.Save(SettingsStorage::Scrambled);
    EXPECT_EQ(ReadAll(path), first) << "pass " << pass;
  }
  // Saving leaves only the settings file in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(SettingsFile, PlainSaveKeepsKeysThatWereNotRewritten) {
  test::TempDir d;
  const std::string path = d.Write("velmora.ini", "Other.Left = 5\r\nMainForm.Top = 1\r\n");
  TMConfig c(path);
  c.Load(SettingsStorage::Plain);
  c.WriteInteger("MainForm.Top", 2);
  c.Save(SettingsStorage::Plain);
  // The line that was not rewritten stays as it was and where it was.
  EXPECT_EQ(ReadAll(path), "Other.Left = 5\r\nMainForm.Top = 2\r\n");
}

// A settings file of blank lines once cost 50 times its size in memory at every
// start: beyond the limit nothing is read, the lines stay and the error names the file.
TEST_F(SettingsFile, FileBeyondTheSizeLimitIsRefusedWithItsName) {
  const std::string path = dir / "velmora.ini";
  std::string blank;
  // Each pair is two bytes, so the file is exactly kMaxSettingsFileSize bytes long.
  for (std::size_t i = 0; i < kMaxSettingsFileSize / 2; ++i) blank += "\r\n";
  dir.Write("velmora.ini", blank);
  TMConfig c(path);
  ASSERT_TRUE(c.Load(SettingsStorage::Plain));  // exactly at the limit
  EXPECT_EQ(c.Lines().Count(), kMaxSettingsFileSize / 2);

  dir.Write("velmora.ini", blank + "\n");
  // These lines are set before the refused load to show that a refused load keeps them.
  c.Lines().SetText("kept = 1");
  try {
    c.Load(SettingsStorage::Plain);
    FAIL() << "loaded";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "The settings file is too large (more than 1 MB): " + path);
  }
  EXPECT_EQ(c.Lines().Lines(), std::vector<std::string>{"kept = 1"});
  EXPECT_EQ(ReadAll(path).size(), kMaxSettingsFileSize + 1);  // the file is left alone
}

TEST(SettingsPaths, InTheUsersConfigFolderNotBesideTheProgram) {
  TempDir dir;
  test::ScopedEnv xdg("XDG_CONFIG_HOME", dir / "cfg");
  // With XDG_CONFIG_HOME set, both settings files sit in its velmora folder.
  EXPECT_EQ(TMConfig().FileName(), dir / "cfg/velmora/velmora.wxc");
  EXPECT_EQ(PlainSettingsPath(), dir / "cfg/velmora/velmora.ini");
}

}  // namespace
}  // namespace velmora
