#include "support/message_box.h"

#include <iostream>

namespace velmora {

int ConsoleInteraction::MsgBox(const std::string& title, const std::string& text,
                               const std::vector<std::string>& buttons, MsgSound) {
  std::cerr << (title.empty() ? "" : title + ": ") << text << '\n';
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
void SetInteraction(UserInteraction* interaction) { Current() = interaction ? interaction : &Console(); }

}  // namespace velmora
