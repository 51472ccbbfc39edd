// The settings keys: defaults on a first start, what survives a save and a new
// start, what is dropped, conversion errors and the language chosen at start-up.
#include "workflow/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "common/scoped_env.h"
#include "common/scripted_interaction.h"
#include "common/temp_dir.h"
#include "support/files.h"
#include "support/language.h"
#include "support/string_utils.h"
#include "workflow/batch.h"

namespace velmora {
namespace {

using test::TempDir;

class SettingsTest : public ::testing::Test {
 protected:
  // SetResourceTranslations sets the texts Res() returns for the whole process, so clearing them
  // here keeps a language loaded by one test out of the next.
  void TearDown() override { SetResourceTranslations({}); }

  // The third member is the program folder; pointing it at the temporary folder means language
  // modules written there count as lying beside the program, and the default LastFName is built
  // from it.
  SettingsPaths Paths() const { return {dir_ / "velmora.ini", dir_ / "velmora.wxc", dir_.path()}; }

  // A program start up to the shown window; the store lives until Quit.
  SessionSettings Start() {
    // Each phase reads only its own keys: the options and the language at start-up, the slider
    // values at window creation (see ConversionErrorAtStartUp), so all three calls are needed for
    // complete settings.
    SessionSettings s;
    // emplace destroys any earlier store first, so a Start after Quit builds a fresh store that
    // rereads both files from disk.
    store_.emplace(Paths());
    store_->ReadAtStartUp(s);
    store_->ReadAtWindowCreation(s);
    store_->ReadAtWindowShow(s);
    return s;
  }
  void Quit(const SessionSettings& s) {
    // Only this call writes the files; DamagedFilesAtStartUp resets the store without it and
    // checks that nothing on disk changed.
    store_->WriteAtShutdown(s);
    store_.reset();
  }

  // The scrambled file as lines.
  std::vector<std::string> StoredLines() const {
    // Loading with SettingsStorage::Scrambled unscrambles the file, so the lines come back as
    // plain "key = value" text in their stored order.
    TMConfig c(dir_ / "velmora.wxc");
    c.Load(SettingsStorage::Scrambled);
    return c.Lines().Lines();
  }
  void WriteScrambled(const std::vector<std::string>& lines) const {
    // The config starts empty and is filled only with the given lines, so the file holds exactly
    // these keys and nothing else.
    TMConfig c(dir_ / "velmora.wxc");
    for (const auto& l : lines) c.Lines().Add(l);
    c.Save(SettingsStorage::Scrambled);
  }

  TempDir dir_;
  // An optional, so a test can start the store once its paths exist and end its life in Quit
  // without leaving the fixture.
  std::optional<SettingsStore> store_;
};

TEST_F(SettingsTest, FirstStartHasEveryDefault) {
  // With no settings files present, a first start must show no message box.
  test::InstalledInteraction ui;
  const SessionSettings s = Start();
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(s.slGrids, 100);
  EXPECT_DOUBLE_EQ(s.slSlope, 5.0);
  EXPECT_EQ(s.slHiM1, 30);
  EXPECT_EQ(s.slLoM1, 30);
  EXPECT_EQ(s.hiShift, 30);
  EXPECT_EQ(s.loShift, 30);
  EXPECT_EQ(s.range, 140);
  EXPECT_EQ(s.regions, 2);
  EXPECT_TRUE(s.cbM1);
  EXPECT_FALSE(s.cbM2);
  EXPECT_FALSE(s.cbSlopeCOG);
  EXPECT_EQ(s.options.jpegQuality, 70);
  EXPECT_EQ(s.options.method1Ext, "_1");
  EXPECT_EQ(s.options.method2Ext, "_2");
  EXPECT_EQ(s.options.subFolderName, "enhanced");
  EXPECT_EQ(s.options.targetFormat, "jpg");
  EXPECT_TRUE(s.options.doSubFolder);
  EXPECT_TRUE(s.firstTime);
  EXPECT_FALSE(s.installed);
  EXPECT_FALSE(s.startMsgShown);
  EXPECT_EQ(s.lastFName, AddTrailingDelimiter(dir_.path()) + "dscf1574sma.JPG");
  EXPECT_EQ(s.saveName, "");
  EXPECT_EQ(s.srcePath, "");
  EXPECT_EQ(s.trgtPath, "");
  EXPECT_TRUE(s.recent.empty());
  EXPECT_EQ(s.currentLanguage, "ENG");
}

// Every key is written, including those whose value is empty; booleans come out as 1 or 0, the
// double 5.0 as "5", and recent entries are numbered from ImgHist0. A '?' joining a picture and
// its mask stays within one entry.
TEST_F(SettingsTest, ShutdownWritesEveryKeyInTableOrder) {
  SessionSettings s = Start();
  s.recent = {"/p/a.jpg", "/p/b.png?/p/b mask.bmp", "/p/c.tif"};
  Quit(s);
  const std::vector<std::string> expected = {"LastFName = " + s.lastFName,
                                             "SaveName = ",
                                             "srcePath = ",
                                             "trgtPath = ",
                                             "LastMaskFName = ",
                                             "MaskFName2 = ",
                                             "CurrentLanguage = ENG",
                                             "LoShift = 30",
                                             "HiShift = 30",
                                             "Range = 140",
                                             "Regions = 2",
                                             "slGrids = 100",
                                             "slSlope = 5",
                                             "slHiM1 = 30",
                                             "slLoM1 = 30",
                                             "JpgQuality = 70",
                                             "Method1Ext = _1",
                                             "Method2Ext = _2",
                                             "cbM1.DatB = 1",
                                             "cbM2.DatB = 0",
                                             "SubFolderName = enhanced",
                                             "TrgtFormat = jpg",
                                             "cbSlopeCOG = 0",
                                             "DoSubFolder = 1",
                                             "FirstTime = 1",
                                             "Installed = 0",
                                             "StartMsgShown = 0",
                                             "LinkViews = 1",
                                             "ImgHist0 = /p/a.jpg",
                                             "ImgHist1 = /p/b.png?/p/b mask.bmp",
                                             "ImgHist2 = /p/c.tif"};
  EXPECT_EQ(StoredLines(), expected);
}

TEST_F(SettingsTest, ChangedValuesSurviveARestart) {
  SessionSettings s = Start();
  s.range = 200;
  s.slSlope = 7.3;
  s.regions = 5;
  s.cbM2 = true;
  s.cbSlopeCOG = true;
  s.firstTime = false;
  s.srcePath = "/photos/in";
  s.trgtPath = "/photos/in/tamsi";
  s.lastMaskFName = "/photos/m.bmp";
  // The aggregate fields are, in order, quality, the two suffixes, the sub-folder, the format and
  // doSubFolder, as the checks below confirm.
  s.options = {95, "-a", "-b", "out", "tiff", false};
  s.recent = {"/p/1.jpg", "/p/2.jpg", "/p/3.jpg"};
  Quit(s);

  const SessionSettings r = Start();
  EXPECT_EQ(r.range, 200);
  // Exact equality on a double: the text written for 7.3 has to read back as the same value.
  EXPECT_EQ(r.slSlope, 7.3);
  EXPECT_EQ(r.regions, 5);
  EXPECT_TRUE(r.cbM2);
  EXPECT_TRUE(r.cbSlopeCOG);
  EXPECT_FALSE(r.firstTime);
  EXPECT_EQ(r.srcePath, s.srcePath);
  EXPECT_EQ(r.trgtPath, s.trgtPath);
  EXPECT_EQ(r.lastMaskFName, s.lastMaskFName);
  EXPECT_EQ(r.options.jpegQuality, 95);
  EXPECT_EQ(r.options.method1Ext, "-a");
  EXPECT_EQ(r.options.method2Ext, "-b");
  EXPECT_EQ(r.options.subFolderName, "out");
  EXPECT_EQ(r.options.targetFormat, "tiff");
  EXPECT_FALSE(r.options.doSubFolder);
  EXPECT_EQ(r.recent, s.recent);
}

TEST_F(SettingsTest, KeysOfAnotherVersionAreDroppedAtTheNextShutdown) {
  // ImgHist1 is missing, so reading the list stops after ImgHist0; ImgHist2 and ImgHist7 never
  // reach the settings, and shutdown writes only what was read.
  WriteScrambled({"OldFeature = 3", "Range = 180", "ImgHist0 = /p/x.jpg", "ImgHist2 = /p/after-a-gap.jpg",
                  "ImgHist7 = /p/stale.jpg"});
  // The plain file uses CRLF line ends and holds keys this table does not own; the final check
  // needs it back byte for byte.
  std::string plain = "MainForm.Left = 10\r\nSomethingElse = 1\r\n";
  SaveTextFile(dir_ / "velmora.ini", plain);

  SessionSettings s = Start();
  EXPECT_EQ(s.range, 180);
  // The list ends at the first missing index.
  EXPECT_EQ(s.recent, std::vector<std::string>{"/p/x.jpg"});
  Quit(s);

  for (const std::string& line : StoredLines()) {
    EXPECT_EQ(line.find("OldFeature"), std::string::npos);
    EXPECT_EQ(line.find("ImgHist2"), std::string::npos);
    EXPECT_EQ(line.find("ImgHist7"), std::string::npos);
  }
  EXPECT_EQ(Start().range, 180);
  // The plain store keeps what it does not know.
  EXPECT_EQ(LoadTextFile(dir_ / "velmora.ini"), plain);
}

// Out-of-range values are clamped to a bound rather than reset to the default. Range 900 becomes
// 250, Regions 0 becomes 1, slGrids 5 becomes 10, slHiM1 -4 becomes 0 and JpgQuality 0 becomes 1.
// "5,5" with a decimal comma is read as 5.5.
TEST_F(SettingsTest, SliderValuesArePulledIntoTheirRanges) {
  WriteScrambled(
      {"Range = 900", "Regions = 0", "slGrids = 5", "slSlope = 5,5", "slHiM1 = -4", "JpgQuality = 0"});
  const SessionSettings s = Start();
  EXPECT_EQ(s.range, 250);
  EXPECT_EQ(s.regions, 1);
  EXPECT_EQ(s.slGrids, 10);
  EXPECT_EQ(s.slSlope, 5.5);
  EXPECT_EQ(s.slHiM1, 0);
  EXPECT_EQ(s.options.jpegQuality, 1);
}

TEST_F(SettingsTest, ConversionErrorAtStartUpIsShownAndLaterKeysKeepTheirDefaults) {
  // Method2Ext comes before JpgQuality in the file but is read after it, so what counts is the
  // read order, not the file order.
  WriteScrambled({"Method2Ext = _b", "JpgQuality = high", "TrgtFormat = bmp", "Range = 200"});
  test::InstalledInteraction ui;
  SetApplicationTitle("Velmora");
  SessionSettings s;
  SettingsStore store(Paths());
  store.ReadAtStartUp(s);
  // A single box with the application title, the bad value and one "ok" button. After the failure,
  // the rest of the start-up keys keep their defaults.
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, "Velmora");
  EXPECT_NE(ui.boxes[0].text.find("high"), std::string::npos);
  EXPECT_EQ(ui.boxes[0].buttons, std::vector<std::string>{"ok"});
  EXPECT_EQ(s.options.jpegQuality, 70);
  EXPECT_EQ(s.options.method2Ext, "_2");  // read after JpgQuality
  EXPECT_EQ(s.options.targetFormat, "jpg");
  EXPECT_EQ(s.currentLanguage, "ENG");
  // The window's own keys are unaffected.
  store.ReadAtWindowCreation(s);
  EXPECT_EQ(s.range, 200);
  EXPECT_EQ(ui.boxes.size(), 1u);
}

TEST_F(SettingsTest, ConversionErrorAtWindowCreationCostsOnlyThatKey) {
  // At window creation a failing key costs only itself: Regions, between the two bad keys, is
  // still read. "true" is not a boolean the store accepts.
  WriteScrambled({"Range = wide", "Regions = 4", "cbM2.DatB = true"});
  test::InstalledInteraction ui;
  const SessionSettings s = Start();
  EXPECT_EQ(s.range, 140);
  EXPECT_EQ(s.regions, 4);
  EXPECT_FALSE(s.cbM2);
  ASSERT_EQ(ui.boxes.size(), 1u);
  // Both failures are collected into one box, each named with a "key: " prefix.
  EXPECT_NE(ui.boxes[0].text.find("Range: "), std::string::npos);
  EXPECT_NE(ui.boxes[0].text.find("cbM2.DatB: "), std::string::npos);
}

// Bytes of every value, as a damaged disk block gives them.
std::string Junk() {
  // A fixed formula keeps the bytes the same on every run, so a failure can be repeated; i = 0
  // gives a NUL byte first.
  std::string junk;
  for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 7919) % 256);
  return junk;
}

// Settings files as a crash, a disk error or a curious user leave them. Each row:
// the files, then what the user sees (the boxes at start-up) and gets (values).
TEST_F(SettingsTest, DamagedFilesAtStartUp) {
  // Scrambled with the settings seed, the text looks like a file the store wrote itself; the "not
  // scrambled" row stores raw text and gets only defaults.
  auto scrambled = [](std::string text) {
    ScrambleBuffer(text, kSettingsScrambleSeed);
    return text;
  };
  std::string blankLines;
  // 10 << 20 is 10485760 repetitions of two bytes, which is 20 MB, far beyond the 1 MB limit.
  for (int i = 0; i < 10 << 20; ++i) blankLines += "\r\n";  // 20 MB
  const std::string junk = Junk();
  std::string manyRecent;
  // 20000 numbered entries with no gap, so only the kMaxRecentEntries cap limits the list.
  for (int i = 0; i < 20000; ++i)
    manyRecent += "ImgHist" + std::to_string(i) + " = /p/" + std::to_string(i) + ".jpg\r\n";
  const std::string wxc = dir_ / "velmora.wxc", ini = dir_ / "velmora.ini";
  const struct {
    const char* name;
    // An empty byte string means the row's file is removed and not written, so no row stores a
    // zero-byte file.
    std::string wxcBytes, iniBytes;  // as stored; empty: no file
    std::vector<std::string> boxes;
    int quality;
    std::string method1Ext;
    std::size_t recent;
  } cases[] = {
      {"garbage lines",
       scrambled("Grüße\r\n= = =\r\n\r\nJpgQuality\r\nnot = a key\r\n"),
       "",
       {},
       70,
       "_1",
       0},
      {"binary junk", junk, std::string(3000, '\0'), {}, 70, "_1", 0},
      {"not scrambled", "JpgQuality = 40\r\nMethod1Ext = _x\r\n", "", {}, 70, "_1", 0},
      {"the same key twice: the first wins",
       scrambled("JpgQuality = 40\r\nJpgQuality = 90\r\nMethod1Ext = _a\r\nMethod1Ext = _b\r\n"),
       "",
       {},
       40,
       "_a",
       0},
      {"empty suffix", scrambled("Method1Ext = \r\n"), "", {}, 70, "", 0},
      {"20 MB of blank lines",
       scrambled(blankLines),
       "",
       {"The settings file is too large (more than 1 MB): " + wxc},
       70,
       "_1",
       0},
      {"20 MB placement file: the rest is still read",
       scrambled("JpgQuality = 40\r\n"),
       blankLines,
       {"The settings file is too large (more than 1 MB): " + ini},
       40,
       "_1",
       0},
      {"thousands of recent entries", scrambled(manyRecent), "", {}, 70, "_1", kMaxRecentEntries},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are removed first so one row's files cannot carry over into the next row.
    std::filesystem::remove(wxc), std::filesystem::remove(ini);
    if (!c.wxcBytes.empty()) dir_.Write("velmora.wxc", c.wxcBytes);
    if (!c.iniBytes.empty()) dir_.Write("velmora.ini", c.iniBytes);
    // A fresh interaction per row, so the boxes compared belong to this row alone.
    test::InstalledInteraction ui;
    // Rows to note: a key without "=" and lines of junk are skipped silently; a repeated key keeps
    // its first value. An oversized settings file yields one box and all defaults. An oversized
    // placement file yields its own box, but JpgQuality 40 from the scrambled file is still read.
    const SessionSettings s = Start();
    std::vector<std::string> boxes;
    for (const auto& box : ui.boxes) boxes.push_back(box.text);
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(s.options.jpegQuality, c.quality);
    EXPECT_EQ(s.options.method1Ext, c.method1Ext);
    EXPECT_EQ(s.recent.size(), c.recent);
    EXPECT_EQ(s.currentLanguage, "ENG");
    // Ending the store without WriteAtShutdown must leave the files alone. The size check also
    // covers rows that had no file, where 0 bytes are expected.
    store_.reset();  // quit without saving: the files are as they were
    EXPECT_EQ(test::ReadAll(wxc).size(), c.wxcBytes.size());
  }
}

TEST_F(SettingsTest, RememberedFileNameIsInTheStoreAtOnce) {
  SessionSettings s;
  SettingsStore store(Paths());
  store.ReadAtStartUp(s);
  // The name goes into the scrambled config straight away, without waiting for WriteAtShutdown.
  store.RememberLastFileName(s, "/pics/beach.png");
  EXPECT_EQ(s.lastFName, "/pics/beach.png");
  EXPECT_EQ(store.Scrambled().ReadString("LastFName", ""), "/pics/beach.png");
}

class LanguageAtStartUp : public SettingsTest {
 protected:
  void WriteGermanModule() const {
    // A module is named velmora.<language code> and holds resource keys with quoted texts.
    dir_.Write("velmora.DEU", "rsBatchAborted = \"Stapelverarbeitung abgebrochen. \"\n");
  }
};

TEST_F(LanguageAtStartUp, GermanModulePresentGivesGermanTexts) {
  WriteGermanModule();
  // The code is stored in lower case; the store matches it to the DEU module and uppercases it
  // both in memory and in the saved file.
  WriteScrambled({"CurrentLanguage = deu"});
  const SessionSettings s = Start();
  EXPECT_EQ(s.activeLanguage, "DEU");
  EXPECT_EQ(s.currentLanguage, "DEU");
  EXPECT_EQ(Res(rsBatchAborted), "Stapelverarbeitung abgebrochen. ");
  Quit(s);
  TMConfig c(dir_ / "velmora.wxc");
  c.Load(SettingsStorage::Scrambled);
  EXPECT_EQ(c.ReadString("CurrentLanguage", ""), "DEU");
}

TEST_F(LanguageAtStartUp, MissingModuleFallsBackToEnglishAndSavesEng) {
  WriteScrambled({"CurrentLanguage = DEU"});
  // A translation left over from earlier must be dropped when no module is found; the next line
  // sees the built-in English text.
  SetResourceTranslations({{"rsBatchAborted", "left over from before"}});
  SessionSettings s = Start();
  EXPECT_EQ(s.activeLanguage, "ENG");
  EXPECT_EQ(Res(rsBatchAborted), "batch processing aborted. ");
  Quit(s);
  TMConfig c(dir_ / "velmora.wxc");
  c.Load(SettingsStorage::Scrambled);
  // The fallback is saved, so the unavailable DEU is not tried again on later starts.
  EXPECT_EQ(c.ReadString("CurrentLanguage", ""), "ENG");
}

TEST_F(LanguageAtStartUp, MenuChoiceTakesEffectAtTheNextStart) {
  WriteGermanModule();
  // With LC_ALL set to C, the system language is English, so with no saved setting the default is
  // ENG despite the module being present.
  test::ScopedEnv all("LC_ALL", "C");
  SessionSettings s = Start();  // no setting and an English system
  // Changing currentLanguage alone does not reload any texts; only the next start reads the saved
  // value and loads the module.
  s.currentLanguage = "DEU";    // the languages menu
  EXPECT_EQ(Res(rsBatchAborted), "batch processing aborted. ");
  Quit(s);
  const SessionSettings next = Start();
  EXPECT_EQ(next.activeLanguage, "DEU");
  EXPECT_EQ(Res(rsBatchAborted), "Stapelverarbeitung abgebrochen. ");
}

TEST_F(LanguageAtStartUp, AnInstalledProgramReadsTheModuleFromItsDataFolder) {
  dir_.Write("usr/share/velmora/velmora.DEU", "rsBatchAborted = \"Stapelverarbeitung abgebrochen. \"\n");
  WriteScrambled({"CurrentLanguage = DEU"});
  SessionSettings s;
  // With the program folder at usr/bin, the module is found under usr/share/velmora, the data
  // folder beside it.
  SettingsStore store({dir_ / "velmora.ini", dir_ / "velmora.wxc", dir_.Folder("usr/bin")});
  store.ReadAtStartUp(s);
  EXPECT_EQ(s.activeLanguage, "DEU");
  EXPECT_EQ(Res(rsBatchAborted), "Stapelverarbeitung abgebrochen. ");
}

// Whatever lies under the module's name, the program starts; a module it cannot
// use is named with the reason, and English takes over.
TEST_F(LanguageAtStartUp, DamagedModules) {
  const std::string junk = Junk();
  const std::string module = dir_ / "velmora.DEU";
  const struct {
    const char* name;
    std::string bytes;
    std::string language;  // in effect afterwards
    std::string batchAborted;
    std::vector<std::string> boxes;
  } cases[] = {
      {"binary junk", junk, "DEU", "batch processing aborted. ", {}},
      {"garbage lines",
       "rsBatchAborted\n= \"x\"\n\"\"\"\nrsBatchAborted = \"no closing quote\n",
       "DEU",
       "batch processing aborted. ",
       {}},
      {"the same text twice: the last wins",
       "rsBatchAborted = \"eins\"\nrsBatchAborted = \"zwei\"\n",
       "DEU",
       "zwei",
       {}},
      {"empty", "", "DEU", "batch processing aborted. ", {}},
      {"larger than a module can be",
       std::string(kMaxLanguageModuleSize + 1, '\n'),
       "ENG",
       "batch processing aborted. ",
       {"The language module is too large: " + module}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("velmora.DEU", c.bytes);
    WriteScrambled({"CurrentLanguage = DEU"});
    test::InstalledInteraction ui;
    const SessionSettings s = Start();
    EXPECT_EQ(s.activeLanguage, c.language);
    EXPECT_EQ(Res(rsBatchAborted), c.batchAborted);
    std::vector<std::string> boxes;
    for (const auto& box : ui.boxes) boxes.push_back(box.text);
    EXPECT_EQ(boxes, c.boxes);
    // Start-up only reads the module; its bytes must stay as written.
    EXPECT_EQ(test::ReadAll(module), c.bytes);
    // TearDown runs only once the test ends, so the translations are cleared between rows here.
    SetResourceTranslations({});
  }
}

TEST_F(LanguageAtStartUp, DefaultIsTheSystemLanguageWhenItsModuleExists) {
  // With LC_ALL and LC_MESSAGES unset, LANG alone decides the locale, following the usual POSIX
  // order.
  test::ScopedEnv all("LC_ALL", std::nullopt), messages("LC_MESSAGES", std::nullopt);
  {
    test::ScopedEnv lang("LANG", "de_DE.UTF-8");
    // de_DE maps to DEU only once velmora.DEU exists in the folder; otherwise the result is ENG.
    EXPECT_EQ(DefaultLanguage(dir_.path()), "ENG");  // no module
    WriteGermanModule();
    EXPECT_EQ(DefaultLanguage(dir_.path()), "DEU");
  }
  test::ScopedEnv lang("LANG", "en_GB.UTF-8");
  EXPECT_EQ(DefaultLanguage(dir_.path()), "ENG");
}

TEST(SamplePhotograph, BesideTheProgramElseWrittenIntoTheUsersDataFolder) {
  TempDir dir;
  const test::ScopedEnv data("XDG_DATA_HOME", dir.path() + "/data");
  const std::string program = dir.path() + "/bin/";
  // Writing a file creates the bin folder, so the program folder exists but holds no sample yet.
  dir.Write("bin/keep");
  const std::string written = dir.path() + "/data/velmora/winter.jpg";
  EXPECT_EQ(SamplePhotographPath(program), written);
  // With no built-in bytes, nothing can be written and RestoreSample returns false.
  EXPECT_FALSE(RestoreSample(written, ""));  // nothing built in to write
  EXPECT_TRUE(RestoreSample(written, "jpeg bytes"));
  EXPECT_EQ(test::ReadAll(written), "jpeg bytes");
  // A sample already on disk is not overwritten, yet the call still reports success.
  EXPECT_TRUE(RestoreSample(written, "other bytes"));  // an existing sample is kept
  EXPECT_EQ(test::ReadAll(written), "jpeg bytes");
  const std::string beside = dir.Write("bin/winter.jpg", "shipped");
  // A winter.jpg beside the program takes precedence over the data folder.
  EXPECT_EQ(SamplePhotographPath(program), beside);
  // A data folder that cannot be made: no sample, and no exception.
  const test::ScopedEnv blocked("XDG_DATA_HOME", dir.Write("file") + "/data");
  EXPECT_FALSE(RestoreSample(SamplePhotographPath(dir.path() + "/none/"), "jpeg bytes"));
}

}  // namespace
}  // namespace velmora
