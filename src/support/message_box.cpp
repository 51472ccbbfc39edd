/*
 * Supplies the stderr fallback for user questions and holds two program-wide settings, the current
 * interaction and the message-box title, each as a function-local static.
 */
#include "support/message_box.h"

#include <iostream>
#include <mutex>

namespace velmora {

int ConsoleInteraction::MsgBox(const std::string& title, const std::string& text,
                               const std::vector<std::string>& buttons, MsgSound) {
  std::cerr << (title.empty() ? "" : title + ": ") << text << '\n';
  // With no buttons there is nothing to choose, and this is reported like a closed box; otherwise
  // it returns the preset answer, or the first button when none was set.
  if (buttons.empty()) return -1;
  return defaultAnswer_ < 0 ? 0 : defaultAnswer_;
}

namespace {
ConsoleInteraction& Console() {
  static ConsoleInteraction console;
  return console;
}
UserInteraction*& Current() {
  static UserInteraction* current = &Console();
  return current;
}
}  // namespace

UserInteraction& Interaction() { return *Current(); }
// The pointer is stored, not owned, so the caller keeps the object alive while it is installed.
void SetInteraction(UserInteraction* interaction) { Current() = interaction ? interaction : &Console(); }

namespace {
struct Title {
  std::mutex lock;
  std::string text = "Velmora";
};
Title& TitleRecord() {
  static Title title;
  return title;
}
}  // namespace

std::string ApplicationTitle() {
  Title& t = TitleRecord();
  std::lock_guard guard(t.lock);
  return t.text;
}

void SetApplicationTitle(std::string title) {
  Title& t = TitleRecord();
  std::lock_guard guard(t.lock);
  t.text = std::move(title);
}

}  // namespace velmora
