/*
 * Covers the language-module layer. ParseLanguageModule turns lines of the form id = "text" into
 * ordered entries plus named problems. LoadLanguageModule reads velmora.<code> from a folder and
 * installs its entries, so Res returns them in place of the built-in English. WriteLanguageModule
 * and CheckTranslations produce and audit such files, and the escape functions convert between
 * stored and real text. Installed translations are process-wide, which is why the fixture resets
 * them. The last test reads the shipped German module and follows one of its texts into a message
 * box.
 */
#include "support/language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "common/scripted_interaction.h"
#include "common/temp_dir.h"
#include "support/error.h"
#include "support/exception.h"
#include "support/files.h"
#include "support/message_box.h"

namespace velmora {
namespace {

using test::TempDir;

std::string ResourcesFolder() {
  // VELMORA_RESOURCES overrides the location. Otherwise the folder is found from this source
  // file's compiled path by cutting at its last "/tests/", which assumes that path is absolute.
  if (const char* r = std::getenv("VELMORA_RESOURCES")) return r;
  const std::string here = __FILE__;  // tests/support/language_test.cpp
  return here.substr(0, here.rfind("/tests/")) + "/resources";
}

// Every test leaves the built-in English texts in effect.
class Language : public ::testing::Test {
 protected:
  void TearDown() override { SetResourceTranslations({}); }
  TempDir dir;
};

TEST_F(Language, GermanModulePresentReplacesTheTexts) {
  dir.Write("velmora.DEU", "rsFileDoesNotExist = \"523 Datei existiert nicht: \"\n");
  std::string code = "DEU";
  EXPECT_TRUE(LoadLanguageModule(code, dir.path()));
  EXPECT_EQ(code, "DEU");
  EXPECT_EQ(LastLanguageLoadError(), "");
  // Res returns the module's text for a translated identifier and the built-in English for any
  // other.
  EXPECT_EQ(Res(rsFileDoesNotExist), "523 Datei existiert nicht: ");
  EXPECT_EQ(Res(rsPathDoesNotExist), "Path does not exist: ");  // untranslated stays English
  try {
    // LoadTextFile builds its error from Res, so the loaded translation also reaches exceptions
    // raised elsewhere.
    LoadTextFile(dir / "fehlt.txt");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), "523 Datei existiert nicht: " + dir / "fehlt.txt");
  }
}

TEST_F(Language, MissingModuleOrEmptyCodeMeansEnglish) {
  dir.Write("velmora.DEU", "rsBtnOk = \"OK!\"\n");
  const struct {
    const char* code;
    const char* folder;
  } cases[] = {{"DEU", "missing"}, {"", "."}, {"FRA", "."}, {"../velmora.DEU", "."}, {"DEU/..", "."}};
  for (const auto& c : cases) {
    std::string first = "DEU";
    // Each case first loads DEU. A failed load must then release that module, set the code to
    // "ENG" and bring back the English "ok".
    ASSERT_TRUE(LoadLanguageModule(first, dir.path()));
    ASSERT_EQ(Res(rsBtnOk), "OK!");
    std::string code = c.code;
    EXPECT_FALSE(LoadLanguageModule(code, dir / c.folder)) << c.code;
    EXPECT_EQ(code, "ENG") << c.code;
    EXPECT_EQ(Res(rsBtnOk), "ok") << c.code;  // a module loaded before is released
  }
}

TEST_F(Language, ParsesEntriesCommentsAndEscapes) {
  const std::string text =
      "\xEF\xBB\xBF# Kommentar\r\n"
      "\r\n"
      "rsA = \"eins\"\r\n"
      "  rsB=\"zwei \\\"in Anf\xC3\xBChrung\\\" \\\\ \\r\\n\\t.\"   # Ende\n"
      "rsC = \"\"\n"
      "rsA = \"sp\xC3\xA4ter\"\n"
      "rs_D9 = \" Leerzeichen \"";
  const ParsedLanguageModule m = ParseLanguageModule(text);
  EXPECT_TRUE(m.problems.empty());
  const Translations expected = {{"rsA", "sp\xC3\xA4ter"},
                                 {"rsB", "zwei \"in Anf\xC3\xBChrung\" \\ \r\n\t."},
                                 {"rsC", ""},
                                 {"rs_D9", " Leerzeichen "}};
  // A repeated identifier keeps its first position but takes the later text. Blanks around "=", CR
  // LF endings, a trailing comment after the closing quote, an empty text and a last line without
  // a newline are all accepted. Blanks inside the quotes are kept.
  EXPECT_EQ(m.entries, expected);
}

TEST_F(Language, BadLinesAreSkippedAndNamed) {
  const std::string text =
      "rsGood = \"gut\"\n"
      "9bad = \"x\"\n"
      "rsNoEquals \"x\"\n"
      "rsNoQuote = x\n"
      "rsOpen = \"offen\n"
      "rsTrailing = \"x\" y\n"
      "rsEscape = \"\\q\"\n"
      "rsBadUtf8 = \"\xC3\x28\"\n"
      "rsControl = \"a\x01\"\n"
      "rsEndsInBackslash = \"x\\\"\n"
      "rsAlsoGood = \"auch gut\"\n";
  const ParsedLanguageModule m = ParseLanguageModule(text);
  EXPECT_EQ(m.entries, (Translations{{"rsGood", "gut"}, {"rsAlsoGood", "auch gut"}}));
  // Each of the nine bad lines is named and skipped, and parsing goes on, so rsAlsoGood is still
  // read. Line numbers count from 1.
  ASSERT_EQ(m.problems.size(), 9u);
  EXPECT_EQ(m.problems[0], "line 2: no identifier");
  // The text ends with an escaped quote, so the line has no closing quote.
  EXPECT_EQ(m.problems[8], "line 10: the text has no closing quote");
  EXPECT_EQ(m.skippedLines, 9u);
}

// A module of a million junk lines once took hundreds of megabytes for its list of
// problems alone: past the first ones they are only counted.
TEST_F(Language, JunkLinesBeyondTheFirstAreOnlyCounted) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "9x\n";
  text += "rsGood = \"gut\"\n";
  const ParsedLanguageModule m = ParseLanguageModule(text);
  EXPECT_EQ(m.entries, (Translations{{"rsGood", "gut"}}));
  EXPECT_EQ(m.skippedLines, 5000u);
  ASSERT_EQ(m.problems.size(), kMaxNamedModuleProblems);
  EXPECT_EQ(m.problems.back(), "line 100: no identifier");
}

TEST_F(Language, GarbageNeverCrashes) {
  // A fixed seed makes the random texts the same on every run. Each text is up to 399 characters
  // long.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::string junk(static_cast<std::size_t>(rng() % 400), '\0');
    static constexpr char kAlphabet[] = "rs=\"\\ \n#\x80\xC3xA";
    for (char& c : junk) c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
    const ParsedLanguageModule m = ParseLanguageModule(junk);
    // Whatever the input, no entry may come out with an empty identifier.
    for (const auto& [id, text] : m.entries) EXPECT_FALSE(id.empty());
  }
  // The length is given because the content starts with a NUL. A file with nothing usable still
  // counts as loaded, and English stays in effect.
  dir.Write("velmora.DEU", std::string("\0\xff\xfe garbage \"\n\n\\", 16));
  std::string code = "DEU";
  EXPECT_TRUE(LoadLanguageModule(code, dir.path()));  // loaded, nothing in it
  EXPECT_EQ(Res(rsBtnOk), "ok");
}

TEST_F(Language, EscapingRoundTrips) {
  // "\\n literal" holds a real backslash followed by n, which must not come back as a newline.
  for (const std::string s : {"", "plain", "a \"q\" \\ b", "\r\n\t", "\\n literal", "\xC3\xA4\xE2\x82\xAC"}) {
    std::string back;
    ASSERT_TRUE(UnescapeModuleText(EscapeModuleText(s), back)) << s;
    EXPECT_EQ(back, s);
  }
}

TEST_F(Language, WrittenModuleLoadsBackAndMarksWhatIsMissing) {
  const Translations german = {{"rsBtnYes", "ja"}, {"rsFileDoesNotExist", "523 Datei existiert nicht: "}};
  const std::string path = dir / "velmora.DEU";
  WriteLanguageModule(path, german, "Deutsch");
  const std::string text = test::ReadAll(path);
  EXPECT_NE(
      text.find(
          "# en: \"523 File does not exist: \"\nrsFileDoesNotExist = \"523 Datei existiert nicht: \"\n"),
      std::string::npos);
  EXPECT_NE(text.find("#TODO rsBtnNo = \"no\"\n"), std::string::npos);
  const ParsedLanguageModule m = ParseLanguageModule(text);
  EXPECT_TRUE(m.problems.empty());
  EXPECT_EQ(m.entries, german);  // sorted by identifier; untranslated ones are comments

  const std::vector<std::string> problems = CheckTranslations(german);
  EXPECT_NE(std::find(problems.begin(), problems.end(), "rsBtnNo: no translation"), problems.end());
}

TEST_F(Language, CheckFindsChangedNumbersAndArguments) {
  Translations t;
  for (const ResString* s : AllResourceStrings()) t.emplace_back(std::string(s->id), std::string(s->english));
  // The built-in English set checked against itself reports nothing.
  EXPECT_TRUE(CheckTranslations(t).empty());
  for (auto& [id, text] : t) {
    if (id == "rsFileDoesNotExist") text = "524 Datei existiert nicht: ";
    if (id == "rsNotAnInteger") text = "kein Ganzzahlwert";
  }
  t.emplace_back("rsSomewhereElse", "x");
  // A changed leading number, a different count of "~" and an unknown identifier are each reported
  // once, in the order shown.
  const std::vector<std::string> problems = CheckTranslations(t, true);
  EXPECT_EQ(problems,
            (std::vector<std::string>{
                "rsFileDoesNotExist: the number differs from \"523 File does not exist: \"",
                "rsNotAnInteger: the count of \"~\" differs from \"~ is not a valid integer value\"",
                "rsSomewhereElse: unknown identifier"}));
}

// The shipped German module covers every text of this layer, and loads cleanly.
TEST_F(Language, ShippedGermanModuleIsCompleteForTheSupportTexts) {
  const std::string path = ResourcesFolder() + "/velmora.DEU";
  ASSERT_TRUE(FileExists(path)) << path;
  const ParsedLanguageModule m = ParseLanguageModule(LoadTextFile(path));
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(m.problems.empty()) << m.problems.front();
  for (const std::string& p : CheckTranslations(m.entries))
    if (p.rfind("rsTest", 0) != 0) ADD_FAILURE() << p;

  std::string code = "DEU";
  ASSERT_TRUE(LoadLanguageModule(code, ResourcesFolder()));
  EXPECT_EQ(Res(rsBtnYes), "ja");
  test::InstalledInteraction ui;
  HandleException(Exception(Res(rsFileDoesNotExist) + "/x.jpg"));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].buttons, std::vector<std::string>{"ok"});
  // The code 523 in the box comes from the leading number of the German text, and the box text
  // starts with the translated words.
  EXPECT_EQ(ui.boxes[0].text.rfind("Datei existiert nicht: /x.jpg\r\n(test_support, Code: 523)", 0), 0u);
}

}  // namespace
}  // namespace velmora
