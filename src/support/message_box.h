#pragma once
// Questions and messages to the user go through one small interface: the window
// implements it with its message box, the command-line tool prints to stderr, and
// tests script the answers. Engines and the workflow never talk to a screen.
#include <string>
#include <vector>

#include "support/resource_strings.h"

namespace velmora {

// Button words of the message boxes.
VELMORA_RESOURCE_STRING(rsBtnOk, "ok");
VELMORA_RESOURCE_STRING(rsBtnYes, "yes");
VELMORA_RESOURCE_STRING(rsBtnNo, "no");
VELMORA_RESOURCE_STRING(rsBtnCancel, "cancel");

enum class MsgSound { None, Error, Warning, Question };

class UserInteraction {
 public:
  virtual ~UserInteraction() = default;
  // Shows title, text and buttons; returns the index of the button chosen, or -1
  // when the box was closed without one (Esc).
  virtual int MsgBox(const std::string& title, const std::string& text,
                     const std::vector<std::string>& buttons, MsgSound sound) = 0;
  virtual void Beep() {}
};

// Prints to stderr and answers with the given default button (-1: the first one).
class ConsoleInteraction : public UserInteraction {
 public:
  explicit ConsoleInteraction(int defaultAnswer = -1) : defaultAnswer_(defaultAnswer) {}
  int MsgBox(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
             MsgSound sound) override;

 private:
  int defaultAnswer_;
};

// The program-wide interaction (the window installs its own); never null.
UserInteraction& Interaction();
void SetInteraction(UserInteraction* interaction);  // nullptr restores the console

// The title of the program's message boxes ("Velmora" until the program sets its own).
std::string ApplicationTitle();
void SetApplicationTitle(std::string title);

}  // namespace velmora
