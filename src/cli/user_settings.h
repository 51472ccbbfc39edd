#pragma once
// The command line's defaults from the user's settings file: only read, never
// written (the window owns the file and rewrites it at shutdown).
#include <initializer_list>
#include <optional>
#include <string_view>

#include "workflow/settings.h"

namespace velmora::cli {

struct UserSettings {
  SessionSettings values;          // the named keys as the file has them, the rest at their defaults
  std::optional<int> jpegQuality;  // "JpgQuality" when the file has it
};

// Reads the named keys through the workflow's key table. A missing file gives
// the defaults; a file or value that cannot be read is reported on stderr and
// leaves the defaults.
UserSettings ReadUserSettings(const SettingsPaths& paths, std::initializer_list<std::string_view> keys);

}  // namespace velmora::cli
