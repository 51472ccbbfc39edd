#pragma once
// The window program as it starts: its command line, and the one way the main
// window is built (settings read with the language they choose, the kit's message
// boxes as the user interaction, the window with its own dialogs). main() and the
// tests both build it here, so that what is tested is what ships.
#include <memory>
#include <string>
#include <vector>

#include "kit/msg_box.h"
#include "workflow/settings.h"

namespace velmora {

// Every message box of the window has this width.
inline constexpr int kMessageBoxWidth = 400;

class TMainForm;

struct WindowCommandLine {
  enum class Action { Run, Help, Version, Uninstall, Usage };
  Action action = Action::Run;
  std::string photo;  // opened at start instead of the last photograph (absolute)
  std::string mask;   // opened after it as the mask
  std::string error;  // for Usage: what was wrong
};
// The arguments after the program's name (Qt's own options already taken out).
WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& arguments);
std::string WindowUsageText();
std::string WindowVersionText();

class WindowProgram {
 public:
  explicit WindowProgram(SettingsPaths paths = DefaultSettingsPaths(), const WindowCommandLine& start = {});
  ~WindowProgram();
  WindowProgram(const WindowProgram&) = delete;
  WindowProgram& operator=(const WindowProgram&) = delete;

  TMainForm& Window() { return *form_; }
  SettingsStore& Store() { return store_; }
  SessionSettings& Settings() { return settings_; }

 private:
  KitInteraction ui_;
  SettingsStore store_;
  SessionSettings settings_;
  std::unique_ptr<TMainForm> form_;
};

}  // namespace velmora
