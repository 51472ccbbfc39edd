#pragma once
// Helpers shared by the support tests: a recording message box and scoped environment
// variables (the scratch folder and ReadAll are in common/temp_dir.h).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "support/message_box.h"

namespace velmora::testing {

// Records every box instead of showing it; answers with the first button.
class RecordingInteraction : public UserInteraction {
 public:
  struct Box {
    std::string title, text;
    std::vector<std::string> buttons;
    MsgSound sound;
  };
  RecordingInteraction() { SetInteraction(this); }
  ~RecordingInteraction() override { SetInteraction(nullptr); }
  int MsgBox(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
             MsgSound sound) override {
    boxes.push_back({title, text, buttons, sound});
    return buttons.empty() ? -1 : 0;
  }
  std::vector<Box> boxes;
};

// Sets an environment variable for the scope (nullopt: unset).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace velmora::testing
