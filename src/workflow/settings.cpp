/*
 * Keeps one table of settings keys, each tying a stored name to a SessionSettings field through an
 * accessor, a value kind, a numeric range and the phase in which it is read. SettingsStore loads
 * the plain and scrambled TMConfig stores at start-up, then reads the StartUp keys and the
 * language. Window creation reads its keys and the recent list, and window show reads three names
 * directly; the first two phases pick their rows from the table by phase. At shutdown every table
 * row is written in table order into the emptied scrambled store, followed by the recent entries.
 * The plain store is saved after the caller's placement callback. Read errors are shown or
 * collected, so one bad value keeps its default without stopping the others.
 */
#include "workflow/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "support/data_files.h"
#include "support/files.h"
#include "support/language.h"
#include "support/message_box.h"
#include "support/near.h"
#include "support/string_utils.h"

namespace velmora {
namespace {

// The moment a key is read: ReadAtStartUp takes the StartUp rows and ReadAtWindowCreation the
// WindowCreation rows. WindowShow rows are never selected by phase, since ReadAtWindowShow reads
// its names directly.
enum class Phase { StartUp, WindowCreation, WindowShow };
// Selects which accessor of a KeyDef is filled and how ReadKey and WriteKey convert the value.
// Language has no accessor: ReadKey skips it and WriteKey writes currentLanguage.
enum class Kind { Text, Integer, Real, Flag, Language };

// One row of the key table. Only the accessor that matches kind is set (none for Language), and
// the others stay empty std::function objects.
struct KeyDef {
  std::string_view name;
  Phase phase;
  Kind kind;
  // Each accessor returns a pointer into the settings object it is given, so one static table
  // serves any SessionSettings instance.
  std::function<std::string*(SessionSettings&)> text{};
  std::function<int*(SessionSettings&)> integer{};
  std::function<double*(SessionSettings&)> real{};
  std::function<bool*(SessionSettings&)> flag{};
  double low = 0, high = 0;  // the slider's range; a stored value outside it is pulled in
};

KeyDef Text(std::string_view name, Phase phase, std::string* (*field)(SessionSettings&)) {
  KeyDef k{name, phase, Kind::Text};
  k.text = field;
  return k;
}
// The range is stored as double in KeyDef and cast back to int in ReadKey, so integer limits such
// as 1 and 100 come back exactly.
KeyDef Integer(std::string_view name, Phase phase, int* (*field)(SessionSettings&), int low, int high) {
  KeyDef k{name, phase, Kind::Integer};
  k.integer = field;
  k.low = low;
  k.high = high;
  return k;
}
KeyDef Flag(std::string_view name, Phase phase, bool* (*field)(SessionSettings&)) {
  KeyDef k{name, phase, Kind::Flag};
  k.flag = field;
  return k;
}

// int* or const int*, as the settings are.
template <typename Settings>
auto WholeField(Settings& s, MethodParam p) -> decltype(&s.slGrids) {
  // Maps each whole-number parameter to its int field. ContrastLimit yields nullptr because its
  // value is the double slSlope, so Param, ParamSetting and SetParamSetting all branch on it
  // before using this result.
  switch (p) {
    case MethodParam::CellWidth:
      return &s.slGrids;
    case MethodParam::Method1HighShift:
      return &s.slHiM1;
    case MethodParam::Method1LowShift:
      return &s.slLoM1;
    case MethodParam::Regions:
      return &s.regions;
    case MethodParam::Distance:
      return &s.range;
    case MethodParam::Method2HighShift:
      return &s.hiShift;
    case MethodParam::Method2LowShift:
      return &s.loShift;
    case MethodParam::ContrastLimit:
      break;
  }
  return nullptr;
}

// A method parameter's slider position, with the table's key and range.
KeyDef Param(MethodParam p, Phase phase) {
  // Key name, range and unit come from the parameter table, so the stored key and the slider
  // limits are defined in one place.
  const ParamDef& def = ParamDefOf(p);
  // A Real unit gives a double row; any other unit gives an int row.
  KeyDef k{def.settingsKey, phase, def.unit == ParamUnit::Real ? Kind::Real : Kind::Integer};
  // ContrastLimit is bound to slSlope, and every other parameter goes through WholeField. The
  // lambda captures p by value, so it stays valid after this call returns.
  if (p == MethodParam::ContrastLimit)
    k.real = [](SessionSettings& s) { return &s.slSlope; };
  else
    k.integer = [p](SessionSettings& s) { return WholeField(s, p); };
  k.low = def.low;
  k.high = def.high;
  return k;
}

// Short aliases that keep each table row on one line.
constexpr Phase kStartUp = Phase::StartUp;
constexpr Phase kCreate = Phase::WindowCreation;
constexpr Phase kShow = Phase::WindowShow;

// In the order in which they are written.
const std::vector<KeyDef>& Keys() {
  using S = SessionSettings;
  // Built once on first use (function-local static) and returned by reference. The order here is
  // both the write order of WriteAtShutdown and the order SettingsKeyNames reports.
  static const std::vector<KeyDef> keys = {
      Text("LastFName", kShow, [](S& s) { return &s.lastFName; }),
      Text("SaveName", kCreate, [](S& s) { return &s.saveName; }),
      Text("srcePath", kCreate, [](S& s) { return &s.srcePath; }),
      Text("trgtPath", kCreate, [](S& s) { return &s.trgtPath; }),
      Text("LastMaskFName", kShow, [](S& s) { return &s.lastMaskFName; }),
      Text("MaskFName2", kShow, [](S& s) { return &s.maskFName2; }),
      KeyDef{"CurrentLanguage", kStartUp, Kind::Language},
      Param(MethodParam::Method2LowShift, kCreate),
      Param(MethodParam::Method2HighShift, kCreate),
      Param(MethodParam::Distance, kCreate),
      Param(MethodParam::Regions, kCreate),
      Param(MethodParam::CellWidth, kCreate),
      Param(MethodParam::ContrastLimit, kCreate),
      Param(MethodParam::Method1HighShift, kCreate),
      Param(MethodParam::Method1LowShift, kCreate),
      Integer(
          "JpgQuality", kStartUp, [](S& s) { return &s.options.jpegQuality; }, 1, 100),
      Text("Method1Ext", kStartUp, [](S& s) { return &s.options.method1Ext; }),
      Text("Method2Ext", kStartUp, [](S& s) { return &s.options.method2Ext; }),
      Flag("cbM1.DatB", kCreate, [](S& s) { return &s.cbM1; }),
      Flag("cbM2.DatB", kCreate, [](S& s) { return &s.cbM2; }),
      Text("SubFolderName", kStartUp, [](S& s) { return &s.options.subFolderName; }),
      Text("TrgtFormat", kStartUp, [](S& s) { return &s.options.targetFormat; }),
      Flag("cbSlopeCOG", kCreate, [](S& s) { return &s.cbSlopeCOG; }),
      Flag("DoSubFolder", kStartUp, [](S& s) { return &s.options.doSubFolder; }),
      Flag("FirstTime", kCreate, [](S& s) { return &s.firstTime; }),
      Flag("Installed", kCreate, [](S& s) { return &s.installed; }),
      Flag("StartMsgShown", kCreate, [](S& s) { return &s.startMsgShown; }),
      Flag("LinkViews", kCreate, [](S& s) { return &s.linkViews; }),
  };
  return keys;
}

// The current value is the default: the fields start at the controls' design values.
void ReadKey(const TMConfig& store, const KeyDef& key, SessionSettings& s) {
  switch (key.kind) {
    case Kind::Text: {
      std::string& field = *key.text(s);
      field = store.ReadString(key.name, field);
      break;
    }
    case Kind::Integer: {
      int& field = *key.integer(s);
      // Stored numbers outside the row's range are pulled in. With JpgQuality's 1..100, a stored
      // 250 becomes 100 and a stored 0 becomes 1.
      field = std::clamp(store.ReadInteger(key.name, field), static_cast<int>(key.low),
                         static_cast<int>(key.high));
      break;
    }
    case Kind::Real: {
      double& field = *key.real(s);
      const double value = store.ReadFloat(key.name, field);
      // std::clamp would pass a NaN through unchanged, so NaN is mapped to the low end instead. An
      // infinite value is clamped to low or high like any other.
      field = std::isnan(value) ? key.low : std::clamp(value, key.low, key.high);
      break;
    }
    case Kind::Flag: {
      bool& field = *key.flag(s);
      field = store.ReadBool(key.name, field);
      break;
    }
    case Kind::Language:
      break;  // chosen together with the module, see ChooseLanguage
  }
}

// Takes non-const settings only because the accessors return non-const pointers; nothing in s is
// changed. The language row writes currentLanguage upper-cased, that is the saved choice and not
// activeLanguage.
void WriteKey(TMConfig& store, const KeyDef& key, SessionSettings& s) {
  switch (key.kind) {
    case Kind::Text:
      store.WriteString(key.name, *key.text(s));
      break;
    case Kind::Integer:
      store.WriteInteger(key.name, *key.integer(s));
      break;
    case Kind::Real:
      store.WriteFloat(key.name, *key.real(s));
      break;
    case Kind::Flag:
      store.WriteBool(key.name, *key.flag(s));
      break;
    case Kind::Language:
      store.WriteString(key.name, UpperCase(s.currentLanguage));
      break;
  }
}

// Reports a start-up problem in a box titled with the application name, with a single OK button.
void ShowStartUpError(const std::string& text) {
  // The error box sounds by itself.
  Interaction().MsgBox(ApplicationTitle(), text, {Res(rsBtnOk)}, MsgSound::Error);
}

// German is the only language with a module; on a German system it is the default
// once its module is installed.
std::string SystemLanguage() {
  // Checks LC_ALL, then LC_MESSAGES, then LANG, and decides on the first one that is set and
  // non-empty; later variables are not consulted. "de" alone, or "de" followed by '_', '.' or '@',
  // counts as German. So "de_DE.UTF-8" gives German, while "deu" or "C" gives English.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view locale(value);
    return locale.substr(0, 2) == "de" &&
                   (locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@')
               ? std::string(kLanguageGerman)
               : std::string(kLanguageEnglish);
  }
  // None of the three variables is set: English.
  return std::string(kLanguageEnglish);
}

}  // namespace

// The int fields are widened to double. ContrastLimit is returned from slSlope unrounded.
double ParamSetting(const SessionSettings& s, MethodParam p) {
  if (p == MethodParam::ContrastLimit) return s.slSlope;
  return *WholeField(s, p);
}

// Whole-number fields receive Near(position) cast to int. slSlope keeps the position exactly as
// given.
void SetParamSetting(SessionSettings& s, MethodParam p, double position) {
  if (p == MethodParam::ContrastLimit)
    s.slSlope = position;
  else
    *WholeField(s, p) = static_cast<int>(Near(position));
}

// Plain store, scrambled store and program folder, in the field order of SettingsPaths.
SettingsPaths DefaultSettingsPaths() {
  return {PlainSettingsPath(), ScrambledSettingsPath(), ProgramFolder()};
}

// An empty result means FindDataFile found the sample in neither of its places. The path then
// points into the user's data folder under the program's base name, whether or not the file exists
// there yet.
std::string SamplePhotographPath(const std::string& programFolder) {
  std::string path = FindDataFile(kSamplePhotograph, programFolder);
  if (path.empty())
    path = XdgFolder("XDG_DATA_HOME", ".local/share") + "/" + std::string(kProgramBaseName) + "/" +
           std::string(kSamplePhotograph);
  return path;
}

// An existing file counts as restored whatever its content. Without built-in bytes there is
// nothing to write, so the result is false.
bool RestoreSample(const std::string& path, std::string_view builtIn) {
  if (FileExists(path)) return true;
  if (builtIn.empty()) return false;
  std::error_code ec;
  // A failure to create the folder is only recorded in ec. The outcome is judged by whether the
  // file exists after the save.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  try {
    SaveTextFile(path, builtIn);
  } catch (const std::exception&) {
    return false;
  }
  return FileExists(path);
}

// Without the German module in the folder the answer is English, whatever the system locale says.
// With the module present, SystemLanguage decides.
std::string DefaultLanguage(const std::string& programFolder) {
  if (!FileExists(LanguageModulePath(kLanguageGerman, programFolder))) return std::string(kLanguageEnglish);
  return SystemLanguage();
}

// Table names in write order. The recent-list keys are not rows of the table, so they do not
// appear here.
std::vector<std::string_view> SettingsKeyNames() {
  std::vector<std::string_view> names;
  for (const KeyDef& key : Keys()) names.push_back(key.name);
  return names;
}

// paths_ is declared first and so initialised first, which lets plain_ and scrambled_ take their
// file names from it. The program folder then gets a trailing delimiter so file names can be
// appended directly, as ReadAtWindowShow does with the sample name.
SettingsStore::SettingsStore(SettingsPaths paths)
    : paths_(std::move(paths)), plain_(paths_.plain), scrambled_(paths_.scrambled) {
  paths_.programFolder = AddTrailingDelimiter(paths_.programFolder);
}

// The language starts at DefaultLanguage and is replaced only when the scrambled store yields a
// CurrentLanguage value.
void SettingsStore::ReadAtStartUp(SessionSettings& s) {
  // An installed program keeps its modules in its data folder.
  const std::string moduleFolder = LanguageModuleFolder(paths_.programFolder);
  std::string language = DefaultLanguage(moduleFolder);
  // A broken placement file must not cost the other settings.
  try {
    plain_.Load(SettingsStorage::Plain);
  } catch (const std::exception& e) {
    ShowStartUpError(e.what());
  }
  // If the load or any key throws, the remaining StartUp rows and CurrentLanguage are skipped, and
  // they keep the values they already had.
  try {
    scrambled_.Load(SettingsStorage::Scrambled);
    for (const KeyDef& key : Keys())
      if (key.phase == Phase::StartUp) ReadKey(scrambled_, key, s);
    // The stored code is upper-cased, so "deu" and "DEU" both select German.
    language = UpperCase(scrambled_.ReadString("CurrentLanguage", language));
  } catch (const std::exception& e) {
    ShowStartUpError(e.what());
  }
  // The module is loaded even after an error: an unreadable key must not cost the
  // user the language (it then stays at its default).
  if (language == kLanguageGerman) {
    // Falls back to "ENG" when missing; a module that is there but cannot be used
    // is worth a word.
    if (!LoadLanguageModule(language, moduleFolder) && !LastLanguageLoadError().empty())
      ShowStartUpError(LastLanguageLoadError());
  } else {
    // Any code other than German ends as English, with the resource translations cleared.
    language = std::string(kLanguageEnglish);
    SetResourceTranslations({});
  }
  // Both fields receive the same code here; only currentLanguage is written back at shutdown.
  s.activeLanguage = language;
  s.currentLanguage = language;
}

// Per-key failures are gathered with the key name and joined with CRLF, so one box lists lines
// such as "SaveName: reason" together. A failing key keeps the value it had before.
void SettingsStore::ReadAtWindowCreation(SessionSettings& s) {
  std::string errors;
  for (const KeyDef& key : Keys()) {
    if (key.phase != Phase::WindowCreation) continue;
    try {
      ReadKey(scrambled_, key, s);
    } catch (const std::exception& e) {
      if (!errors.empty()) errors += "\r\n";
      errors += std::string(key.name) + ": " + e.what();
    }
  }
  // The list is rebuilt from scratch as ImgHist0, ImgHist1 and so on. Reading stops at the first
  // empty or missing entry, so a gap hides every later entry.
  s.recent.clear();
  // The list never keeps more; a file listing thousands must not cost a scan each.
  for (std::size_t i = 0; i < kMaxRecentEntries; ++i) {
    const std::string entry = scrambled_.ReadString(std::string(kRecentKeyPrefix) + std::to_string(i), "");
    if (entry.empty()) break;
    s.recent.push_back(entry);
  }
  // Shown only after the recent list is read, so one box appears per call.
  if (!errors.empty()) ShowStartUpError(errors);
}

// Each name is found in the table by linear search. An unknown name, or CurrentLanguage, throws
// logic_error at once instead of being collected. A conversion error is recorded as "name:
// reason", and the loop goes on with the next name.
std::vector<std::string> SettingsStore::ReadKeys(SessionSettings& s,
                                                 std::initializer_list<std::string_view> names) const {
  std::vector<std::string> errors;
  for (const std::string_view name : names) {
    const auto key =
        std::find_if(Keys().begin(), Keys().end(), [&](const KeyDef& k) { return k.name == name; });
    if (key == Keys().end() || key->kind == Kind::Language)
      throw std::logic_error("not a settings key: " + std::string(name));
    try {
      ReadKey(scrambled_, *key, s);
    } catch (const std::exception& e) {
      errors.push_back(std::string(name) + ": " + e.what());
    }
  }
  return errors;
}

// Looks at the loaded scrambled store only, not at the file on disk.
bool SettingsStore::HasKey(std::string_view name) const { return scrambled_.Contains(name); }

// These three names are read directly rather than through the table. LastFName falls back to the
// sample image in the program folder, not to the field's current value, so a first start names the
// sample.
void SettingsStore::ReadAtWindowShow(SessionSettings& s) {
  s.lastMaskFName = scrambled_.ReadString("LastMaskFName", s.lastMaskFName);
  s.maskFName2 = scrambled_.ReadString("MaskFName2", s.maskFName2);
  s.lastFName = scrambled_.ReadString("LastFName", paths_.programFolder + std::string(kSampleImageFileName));
}

// The session field and the store's key are set together, so both hold the same path.
void SettingsStore::RememberLastFileName(SessionSettings& s, const std::string& path) {
  s.lastFName = path;
  scrambled_.WriteString("LastFName", path);
}

void SettingsStore::WriteAtShutdown(const SessionSettings& settings,
                                    const std::function<void(TMConfig& plain)>& storePlacement) {
  SessionSettings s = settings;  // the field accessors of the key table are not const
  // Clearing first drops any key that is no longer written. With three recent entries, ImgHist0..2
  // are written, and an older ImgHist3 or later does not survive.
  scrambled_.Lines().Clear();
  for (const KeyDef& key : Keys()) WriteKey(scrambled_, key, s);
  for (std::size_t i = 0; i < s.recent.size(); ++i)
    scrambled_.WriteString(std::string(kRecentKeyPrefix) + std::to_string(i), s.recent[i]);
  // The scrambled store is saved before the placement callback runs; an exception from this save
  // leaves the plain store unsaved.
  scrambled_.Save(SettingsStorage::Scrambled);
  // The callback may be empty. The plain store is then saved with the lines it had loaded.
  if (storePlacement) storePlacement(plain_);
  plain_.Save(SettingsStorage::Plain);
}

}  // namespace velmora
