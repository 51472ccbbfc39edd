#pragma once
// The settings store: named values kept as lines "name = value" in memory, with
// typed reads and writes. The owner decides which keys exist and when the files
// are read and written (Load/Save); nothing is saved automatically.
//
// Two files, both beside the program when its folder is writable, otherwise in
// $XDG_CONFIG_HOME/velmora/ (see SettingsFolder):
//   velmora.ini  plain text: the main window's placement
//   velmora.wxc  the same line format, scrambled: every other setting
// File format: the lines in order, each followed by CR LF; no header, no sections.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsSettingsFileTooLarge, "The settings file is too large (more than 1 MB): ");

// Settings files hold a few dozen short lines; anything larger is not one, and
// reading it would cost memory and time out of proportion at every start.
inline constexpr std::size_t kMaxSettingsFileSize = 1u << 20;

// The fixed seed of the settings scrambler. It only keeps the file from being read
// at a glance (it is no secret and protects nothing); changing it makes every
// existing settings file unreadable.
inline constexpr std::uint32_t kSettingsScrambleSeed = 0x5645'4C4Du;

// A list of lines that remembers that, and when, it was last changed.
class TStringBase {
 public:
  using Clock = std::chrono::system_clock;

  std::size_t Count() const { return lines_.size(); }
  bool Empty() const { return lines_.empty(); }
  const std::string& operator[](std::size_t index) const { return lines_.at(index); }
  const std::vector<std::string>& Lines() const { return lines_; }

  void Add(std::string line);
  void Insert(std::size_t index, std::string line);
  void Put(std::size_t index, std::string line);
  void Delete(std::size_t index);
  void Clear();

  // Every line followed by CR LF.
  std::string Text() const;
  // Splits at CR LF, LF or CR; a final line break adds no empty line.
  void SetText(std::string_view text);

  // Set by every change; the owner clears it.
  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }
  Clock::time_point ChangeTime() const { return changeTime_; }
  // Called after every change.
  std::function<void()> OnChange;

 private:
  void Changed();

  std::vector<std::string> lines_;
  bool modified_ = false;
  Clock::time_point changeTime_{};
};

enum class SettingsStorage { Plain, Scrambled };

// Paths of the two settings files.
std::string PlainSettingsPath();      // SettingsFolder() + "velmora.ini"
std::string ScrambledSettingsPath();  // SettingsFolder() + "velmora.wxc"

class TMConfig {
 public:
  // The scrambled file's path.
  TMConfig();
  explicit TMConfig(std::string fileName);

  TStringBase& Lines() { return lines_; }
  const TStringBase& Lines() const { return lines_; }
  const std::string& FileName() const { return fileName_; }
  void SetFileName(std::string fileName) { fileName_ = std::move(fileName); }

  // The value of the first line that contains name + " = " anywhere: what follows the
  // first " = " of that line. No such line: the default.
  std::string ReadString(std::string_view name, std::string_view defaultValue) const;
  // Whether ReadString would find a line for the name.
  bool Contains(std::string_view name) const { return Find(name) >= 0; }
  // Replaces that line by name + " = " + value, or appends one. Line breaks inside
  // name or value become blanks (they would split the line in the file).
  void WriteString(std::string_view name, std::string_view value);

  // Strict conversions: a value that is not a number raises EConvertError.
  std::int32_t ReadInteger(std::string_view name, std::int32_t defaultValue) const;
  void WriteInteger(std::string_view name, std::int32_t value);
  // Read as an integer; its low byte decides (0 false, else true): "256" is false.
  bool ReadBool(std::string_view name, bool defaultValue) const;
  void WriteBool(std::string_view name, bool value);
  // Read loosely: "5,0" and "5.0" are both 5; written with "." and up to 15 digits.
  double ReadFloat(std::string_view name, double defaultValue) const;
  void WriteFloat(std::string_view name, double value);

  // Replaces the lines by the file's; a missing file is no error (returns false and
  // leaves the lines as they are). A file larger than kMaxSettingsFileSize is
  // refused with rsSettingsFileTooLarge + the path, the lines left as they are.
  bool Load(SettingsStorage storage);
  // Writes the lines to the file (temporary file + rename: never half-written).
  void Save(SettingsStorage storage) const;

 private:
  std::ptrdiff_t Find(std::string_view name) const;

  TStringBase lines_;
  std::string fileName_;
};

}  // namespace velmora
