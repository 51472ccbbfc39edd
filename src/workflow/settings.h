#pragma once
// The settings the program keeps from one run to the next, held as plain data of
// the workflow session (the window binds its controls to these fields), and the
// moments at which they are read from and written to the two settings stores.
//
// The scrambled store "velmora.wxc" holds every key below; the plain store
// "velmora.ini" holds only the main window's placement, which the window reads and
// writes itself through the store this class hands out.
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/config.h"
#include "support/resource_strings.h"
#include "workflow/method_params.h"

namespace velmora {

// The sample image that "LastFName" names on a first start (in the program folder).
inline constexpr std::string_view kSampleImageFileName = "dscf1574sma.JPG";
// Prefix of the recent-list keys: "ImgHist0", "ImgHist1", ...
inline constexpr std::string_view kRecentKeyPrefix = "ImgHist";

// The variables of the Options dialog: JPEG quality of saved results and the
// naming and format rules of the batch.
struct BatchOptions {
  int jpegQuality = 70;                    // "JpgQuality", 1..100
  std::string method1Ext = "_1";           // "Method1Ext"
  std::string method2Ext = "_2";           // "Method2Ext"
  std::string subFolderName = "enhanced";  // "SubFolderName"
  std::string targetFormat = "jpg";        // "TrgtFormat"
  bool doSubFolder = true;                 // "DoSubFolder": choosing a source suggests the subfolder
};

struct SessionSettings {
  std::string lastFName;      // "LastFName": last opened image (default: the sample image)
  std::string saveName;       // "SaveName": the result save dialog's file name
  std::string srcePath;       // "srcePath": batch source folder
  std::string trgtPath;       // "trgtPath": batch target folder
  std::string lastMaskFName;  // "LastMaskFName"
  std::string maskFName2;     // "MaskFName2"

  // The language chosen at start-up is in effect until the program ends; the
  // languages menu changes only the one that is saved ("CurrentLanguage").
  std::string activeLanguage = "ENG";
  std::string currentLanguage = "ENG";

  // Slider positions; keys, ranges and defaults in kMethodParams.
  int loShift = DefaultOf(MethodParam::Method2LowShift);
  int hiShift = DefaultOf(MethodParam::Method2HighShift);
  int range = DefaultOf(MethodParam::Distance);
  int regions = DefaultOf(MethodParam::Regions);
  int slGrids = DefaultOf(MethodParam::CellWidth);
  double slSlope = ParamDefOf(MethodParam::ContrastLimit).defaultValue;  // kept unrounded
  int slHiM1 = DefaultOf(MethodParam::Method1HighShift);
  int slLoM1 = DefaultOf(MethodParam::Method1LowShift);

  BatchOptions options;

  bool cbM1 = true;            // "cbM1.DatB": batch runs method 1
  bool cbM2 = false;           // "cbM2.DatB": batch runs method 2
  bool cbSlopeCOG = false;     // "cbSlopeCOG": method 1 at 16 bits per channel
  bool firstTime = true;       // "FirstTime"
  bool installed = false;      // "Installed"
  bool startMsgShown = false;  // "StartMsgShown"
  bool linkViews = true;       // "LinkViews": a zoom or pan in one view does the same in the other

  std::vector<std::string> recent;  // "ImgHist" + index, newest first
};

// The slider position a method parameter's field holds, and a new one for it
// (whole numbers rounded to nearest).
double ParamSetting(const SessionSettings& s, MethodParam p);
void SetParamSetting(SessionSettings& s, MethodParam p, double position);

// Where the settings live and where the program's own files are looked for.
struct SettingsPaths {
  std::string plain;          // "velmora.ini"
  std::string scrambled;      // "velmora.wxc"
  std::string programFolder;  // the sample image and the language module, with a final "/"
};
SettingsPaths DefaultSettingsPaths();

// Where the sample photograph is: beside the program or in the installed data
// folder; otherwise in the user's data folder, where it is written from the
// copy built into the program (the program never writes beside itself).
std::string SamplePhotographPath(const std::string& programFolder);
// A missing sample written again at `path` (its folder made) from the built-in
// bytes; true when the sample is there afterwards. An existing file is kept.
bool RestoreSample(const std::string& path, std::string_view builtIn);

// The language the program starts in when no "CurrentLanguage" was saved: the
// system's language when its module exists in the folder ("DEU" on a German
// system), otherwise "ENG".
std::string DefaultLanguage(const std::string& programFolder);

// The names of the scrambled store's keys in the order they are written ("ImgHist"
// keys follow them).
std::vector<std::string_view> SettingsKeyNames();

class SettingsStore {
 public:
  explicit SettingsStore(SettingsPaths paths = DefaultSettingsPaths());

  const SettingsPaths& Paths() const { return paths_; }
  TMConfig& Plain() { return plain_; }
  TMConfig& Scrambled() { return scrambled_; }

  // Before any window exists: loads both files, reads the Options variables and the
  // language, and loads the language module. An error is shown through
  // Interaction() and the keys not yet read keep their defaults; the language is
  // chosen in any case.
  void ReadAtStartUp(SessionSettings& s);
  // When the window is created: paths, batch methods, first-start flags, the recent
  // list and the sliders. A value that does not convert keeps that key's default;
  // the errors are shown together once.
  void ReadAtWindowCreation(SessionSettings& s);
  // When the window is shown: the mask names and the last image.
  void ReadAtWindowShow(SessionSettings& s);

  // Reads just these keys of the loaded scrambled store through the key table,
  // asking nobody: the command line takes its defaults from the user's settings
  // this way. Returns "key: reason" for each value that did not convert (it keeps
  // its default).
  std::vector<std::string> ReadKeys(SessionSettings& s, std::initializer_list<std::string_view> names) const;
  // Whether the loaded scrambled store has a line for the key.
  bool HasKey(std::string_view name) const;

  // An image opened with "remember" on: the open dialog reads it back from here.
  void RememberLastFileName(SessionSettings& s, const std::string& path);

  // At shutdown: every key in table order into the emptied scrambled store, which is
  // saved; then `storePlacement` (the window's placement) into the plain store,
  // which is saved with the lines it had. Save errors propagate.
  void WriteAtShutdown(const SessionSettings& s,
                       const std::function<void(TMConfig& plain)>& storePlacement = {});

 private:
  SettingsPaths paths_;
  TMConfig plain_;
  TMConfig scrambled_;
};

}  // namespace velmora
