/*
 * Turns the window program's arguments into a single action, and builds the main window with its
 * settings. ParseWindowCommandLine picks run, help, version, uninstall or a usage error, and gives
 * photo and mask names as absolute paths. The constructor installs the kit interaction, reads the
 * settings in two steps and only then creates the form with the files to open. The destructor
 * destroys the form first, then removes the interaction only if it is still this program's own.
 */
#include "app/window_program.h"

#include <filesystem>

#include "app/main_form.h"
#include "image/version_info.h"
#include "kit/msg_box_layout.h"
#include "support/message_box.h"
#include "workflow/desktop_entries.h"

namespace velmora {

WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& arguments) {
  WindowCommandLine c;
  // The uninstall argument counts only in first place, and it is checked before any option, so "U
  // --help" uninstalls.
  if (!arguments.empty() && arguments[0] == kUninstallArgument) {
    c.action = WindowCommandLine::Action::Uninstall;
    return c;
  }
  std::vector<std::string> files;
  bool optionsEnd = false;
  for (const std::string& a : arguments) {
    // After "--" every argument is a file name, so "-- --help" opens a photo named "--help".
    if (!optionsEnd && a == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && (a == "--help" || a == "-h")) {
      c.action = WindowCommandLine::Action::Help;
      return c;
    } else if (!optionsEnd && a == "--version") {
      c.action = WindowCommandLine::Action::Version;
      return c;
    } else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
      c.action = WindowCommandLine::Action::Usage;
      c.error = "unknown option \"" + a + "\"";
      return c;
    } else {
      files.push_back(a);
    }
  }
  // Three names give Usage, and no file is kept.
  if (files.size() > 2) {
    c.action = WindowCommandLine::Action::Usage;
    c.error = "too many files: a photograph and its mask at most";
    return c;
  }
  // Relative names mean the folder the program was started in, which the window
  // may no longer be in when it opens them.
  auto absolute = [](const std::string& f) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(f, ec);
    // When the path cannot be made absolute, the name is kept as given; otherwise
    // "/a/./b/../c.jpg" becomes "/a/c.jpg".
    return ec ? f : p.lexically_normal().string();
  };
  if (!files.empty()) c.photo = absolute(files[0]);
  if (files.size() > 1) c.mask = absolute(files[1]);
  return c;
}

std::string WindowUsageText() {
  return "Usage: velmora [PHOTO [MASK]]\n\n"
         "Opens PHOTO (and MASK as its region mask) in the Velmora window; without\n"
         "it, the last photograph opened.\n\n"
         "  --help     show this help\n"
         "  --version  show the version\n"
         "  U          remove the menu entries, the desktop launcher and the settings\n\n"
         "velmora-cli enhances photographs without a window (velmora-cli --help).\n";
}

std::string WindowVersionText() { return "velmora " + ProgramVersion().VersionText(); }

WindowProgram::WindowProgram(SettingsPaths paths, const WindowCommandLine& start) : store_(std::move(paths)) {
  SetInteraction(&ui_);
  MsgBoxOptions().width = kMessageBoxWidth;
  // Both reads fill settings_ before the form is built, because the form gets the store and the
  // settings in its constructor.
  store_.ReadAtStartUp(settings_);
  store_.ReadAtWindowCreation(settings_);
  form_ = std::make_unique<TMainForm>(store_, settings_);
  form_->setObjectName(QStringLiteral("MainForm"));
  form_->SetStartFiles(start.photo, start.mask);
}

WindowProgram::~WindowProgram() {
  form_.reset();
  // Another interaction may have been installed since; that one is left in place.
  if (&Interaction() == &ui_) SetInteraction(nullptr);
}

}  // namespace velmora
