#pragma once
// The one fake user of the tests: answers message boxes from a script and
// remembers what was asked; InstalledInteraction is also the program's user
// (SetInteraction) while it lives.
#include <deque>
#include <string>
#include <vector>

#include "support/message_box.h"

namespace velmora::test {

class ScriptedInteraction : public UserInteraction {
 public:
  // Answers from the list in order, then `otherwise` for every later box.
  explicit ScriptedInteraction(std::deque<int> answers = {}, int otherwise = 0)
      : answers_(std::move(answers)), otherwise_(otherwise) {}
  // The same answer to every box.
  static ScriptedInteraction Always(int answer) { return ScriptedInteraction({}, answer); }

  int MsgBox(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
             MsgSound sound) override {
    boxes.push_back({title, text, buttons, sound});
    asked.push_back(text);
    if (answers_.empty()) return otherwise_;
    const int a = answers_.front();
    answers_.pop_front();
    return a;
  }
  void Beep() override { ++beeps; }
  // The answers for the boxes still to come.
  void SetAnswers(std::deque<int> answers) { answers_ = std::move(answers); }

  struct Box {
    std::string title, text;
    std::vector<std::string> buttons;
    MsgSound sound = MsgSound::None;
  };
  // The sounds heard: beeps, and boxes that sound as errors or warnings.
  int Sounds() const {
    int n = beeps;
    for (const Box& b : boxes) n += b.sound == MsgSound::Error || b.sound == MsgSound::Warning;
    return n;
  }
  std::vector<Box> boxes;
  std::vector<std::string> asked;  // the texts, in order
  int beeps = 0;

 private:
  std::deque<int> answers_;
  int otherwise_;
};

class InstalledInteraction : public ScriptedInteraction {
 public:
  explicit InstalledInteraction(std::deque<int> answers = {}, int otherwise = 0)
      : ScriptedInteraction(std::move(answers), otherwise) {
    SetInteraction(this);
  }
  ~InstalledInteraction() override { SetInteraction(nullptr); }
  InstalledInteraction(const InstalledInteraction&) = delete;
  InstalledInteraction& operator=(const InstalledInteraction&) = delete;
};

}  // namespace velmora::test
