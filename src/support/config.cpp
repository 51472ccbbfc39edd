/*
 * Implements the line list and the settings store that keeps its values in it. Every TStringBase
 * change ends in Changed, which sets the modified flag, stamps the time and calls OnChange, so
 * each WriteString marks the settings modified. Reads and writes locate their line through Find by
 * name followed by kAssign. The typed accessors wrap ReadString and WriteString and pass their
 * default as text. Load and Save run the text through ScrambleBuffer with one seed when the
 * storage is Scrambled.
 */
#include "support/config.h"

#include <optional>

#include "support/exception.h"
#include "support/files.h"
#include "support/string_utils.h"

namespace velmora {
namespace {

// Find, ReadString and WriteString all depend on this exact spacing, so a line written as
// "name=value" is never found.
constexpr std::string_view kAssign = " = ";

// Returns a copy with each CR and LF turned into a blank, keeping the length: "a\r\nb" becomes "a
// b".
std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

}  // namespace

// --- TStringBase ---------------------------------------------------------------------

void TStringBase::Changed() {
  modified_ = true;
  changeTime_ = Clock::now();
  if (OnChange) OnChange();
}

void TStringBase::Add(std::string line) {
  lines_.push_back(std::move(line));
  Changed();
}

void TStringBase::Insert(std::size_t index, std::string line) {
  // An index past the end appends instead of failing.
  if (index > lines_.size()) index = lines_.size();
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index), std::move(line));
  Changed();
}

void TStringBase::Put(std::size_t index, std::string line) {
  // at() throws std::out_of_range before Changed runs, so a bad index leaves both the lines and
  // the modified flag unchanged.
  lines_.at(index) = std::move(line);
  Changed();
}

void TStringBase::Delete(std::size_t index) {
  // An out-of-range index is ignored and does not count as a change.
  if (index >= lines_.size()) return;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
  Changed();
}

void TStringBase::Clear() {
  lines_.clear();
  Changed();
}

std::string TStringBase::Text() const {
  std::size_t size = 0;
  // Two bytes per line for CR LF, so the text is built in one allocation.
  for (const std::string& l : lines_) size += l.size() + 2;
  std::string text;
  text.reserve(size);
  for (const std::string& l : lines_) text.append(l).append("\r\n");
  return text;
}

void TStringBase::SetText(std::string_view text) {
  lines_.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines_.emplace_back(text.substr(start, i - start));
    // A CR directly followed by LF is one break, so "a\r\nb" gives "a","b", while "a\n\nb" gives
    // "a","","b".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines_.emplace_back(text.substr(start));
  // Runs even for empty text, so loading an empty file still marks the lines modified.
  Changed();
}

// --- TMConfig ------------------------------------------------------------------------

std::string PlainSettingsPath() { return SettingsFolder() + std::string(kProgramBaseName) + ".ini"; }
std::string ScrambledSettingsPath() { return SettingsFolder() + std::string(kProgramBaseName) + ".wxc"; }

TMConfig::TMConfig() : fileName_(ScrambledSettingsPath()) {}
TMConfig::TMConfig(std::string fileName) : fileName_(std::move(fileName)) {}

std::ptrdiff_t TMConfig::Find(std::string_view name) const {
  std::string key(name);
  key += kAssign;
  const auto& lines = lines_.Lines();
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find(key) != std::string::npos) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

std::string TMConfig::ReadString(std::string_view name, std::string_view defaultValue) const {
  // The name is cleaned as WriteString cleans it, so a name with a line break finds the line
  // written for it.
  const std::ptrdiff_t i = Find(OneLine(name));
  if (i < 0) return std::string(defaultValue);
  const std::string& line = lines_[static_cast<std::size_t>(i)];
  // This find always succeeds, since Find returned a line containing name + kAssign.
  return line.substr(line.find(kAssign) + kAssign.size());
}

void TMConfig::WriteString(std::string_view name, std::string_view value) {
  const std::string n = OneLine(name);
  std::string line = n + std::string(kAssign) + OneLine(value);
  // An existing entry is replaced where it stands and keeps its position in the file.
  const std::ptrdiff_t i = Find(n);
  if (i < 0)
    lines_.Add(std::move(line));
  else
    lines_.Put(static_cast<std::size_t>(i), std::move(line));
}

std::int32_t TMConfig::ReadInteger(std::string_view name, std::int32_t defaultValue) const {
  return StrToInt(ReadString(name, std::to_string(defaultValue)));
}

void TMConfig::WriteInteger(std::string_view name, std::int32_t value) {
  WriteString(name, std::to_string(value));
}

bool TMConfig::ReadBool(std::string_view name, bool defaultValue) const {
  const std::int32_t v = StrToInt(ReadString(name, defaultValue ? "1" : "0"));
  return (static_cast<std::uint32_t>(v) & 0xFFu) != 0;
}

void TMConfig::WriteBool(std::string_view name, bool value) { WriteString(name, value ? "1" : "0"); }

double TMConfig::ReadFloat(std::string_view name, double defaultValue) const {
  return StrToFloatLoose(ReadString(name, FloatToStr(defaultValue)));
}

void TMConfig::WriteFloat(std::string_view name, double value) { WriteString(name, FloatToStr(value)); }

bool TMConfig::Load(SettingsStorage storage) {
  // Returns before any read, so the lines stay as they were.
  if (!FileExists(fileName_)) return false;
  std::optional<std::string> bytes = LoadTextFileUpTo(fileName_, kMaxSettingsFileSize);
  // An empty result is taken as too large; the throw leaves lines_ untouched.
  if (!bytes) throw Exception(Res(rsSettingsFileTooLarge) + fileName_);
  std::string& text = *bytes;
  if (storage == SettingsStorage::Scrambled) ScrambleBuffer(text, kSettingsScrambleSeed);
  lines_.SetText(text);
  return true;
}

void TMConfig::Save(SettingsStorage storage) const {
  std::string text = lines_.Text();
  // Scrambles a fresh copy, so the stored lines stay plain; Modified is not cleared here.
  if (storage == SettingsStorage::Scrambled) ScrambleBuffer(text, kSettingsScrambleSeed);
  SaveTextFile(fileName_, text);
}

}  // namespace velmora
