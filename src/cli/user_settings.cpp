/*
 * Loads the settings file, reads only the named keys over the defaults, and reports unreadable
 * values on stderr without stopping.
 */
#include "cli/user_settings.h"

#include <algorithm>
#include <iostream>

#include "cli/terminal.h"

namespace velmora::cli {

UserSettings ReadUserSettings(const SettingsPaths& paths, std::initializer_list<std::string_view> keys) {
  UserSettings out;
  SettingsStore store(paths);
  try {
    // When Load returns false, the defaults are returned without any message.
    if (!store.Scrambled().Load(SettingsStorage::Scrambled)) return out;
  } catch (const std::exception& e) {
    std::cerr << "velmora-cli: settings not read, built-in defaults used: " << ConsoleText(e.what()) << '\n';
    return out;
  }
  // As in the window: a value that does not convert keeps its default.
  for (const std::string& error : store.ReadKeys(out.values, keys))
    std::cerr << "velmora-cli: settings " << ConsoleText(paths.scrambled) << ": " << ConsoleText(error)
              << '\n';
  // jpegQuality is set only when the key was asked for and the file has it, so an empty optional
  // separates an absent key from a default.
  if (std::find(keys.begin(), keys.end(), "JpgQuality") != keys.end() && store.HasKey("JpgQuality"))
    out.jpegQuality = out.values.options.jpegQuality;
  return out;
}

}  // namespace velmora::cli
