#pragma once
// The window as the program builds it (through WindowProgram), over settings
// files, a program folder and user folders of its own; message boxes and file
// dialogs answer from scripts.
#include <QtTest>
#include <memory>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/window_program.h"
#include "common/bitmap_fixtures.h"
#include "common/scoped_env.h"
#include "common/scripted_interaction.h"
#include "common/temp_dir.h"
#include "imaging/image_io.h"

namespace velmora::test {

class ResultCounter : public DocumentObserver {
 public:
  void ResultChanged() override { ++results; }
  int results = 0;
};

class Harness {
 public:
  explicit Harness(bool show = true, const std::string& folder = {}, bool firstStart = false)
      : base(folder.empty() ? dir.path() : folder),
        data("XDG_DATA_HOME", base + "/data"),
        config("XDG_CONFIG_HOME", base + "/config"),
        cache("XDG_CACHE_HOME", base + "/cache") {
    program = std::make_unique<WindowProgram>(
        SettingsPaths{base + "/velmora.ini", base + "/velmora.wxc", base + "/"});
    form = &program->Window();
    SetInteraction(&ui);
    // The first-start hint comes at its own time; only the start-up test waits for it.
    if (!firstStart) program->Settings().firstTime = false;
    form->OpenImageDialog = [this](const std::string&, const std::string&) { return Next(); };
    form->SaveResultDialog = [this](const std::string&, const std::string& preset) {
      presets.push_back(preset);
      return Next();
    };
    form->AskInstallDialog = [this](bool&, bool&) {
      ++installQuestions;
      return InstallAnswer::NextTime;
    };
    form->OpenHelpPage = [this](const std::string& p) {
      helpOpened = p;
      return helpShown;
    };
    if (show) {
      form->show();
      QTRY_VERIFY_WITH_TIMEOUT(form->Ready() && form->Doc().HasSource(), 30000);
    }
  }
  ~Harness() {
    SetInteraction(nullptr);
    program.reset();
  }
  std::string Next() {
    if (dialogAnswers.empty()) return {};
    std::string a = dialogAnswers.front();
    dialogAnswers.erase(dialogAnswers.begin());
    return a;
  }
  // A small photograph on disk, opened as the original.
  std::string OpenPhoto(const std::string& name, int w = 400, int h = 300) {
    const std::string p = dir / name;
    SaveImageFile(p, Photo(w, h), ImageParams{});
    if (!form->OpenImage(p, true)) return {};
    return p;
  }
  // A click, and the run it started (if any) to its end, as a user waits for it.
  void Click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton);
    WaitForRun();
  }
  // Runs go on the window's worker thread; their end comes back through the event loop.
  void WaitForRun() { QTRY_VERIFY_WITH_TIMEOUT(!form->Running(), 120000); }

  velmora::test::TempDir dir;
  std::string base;
  velmora::test::ScopedEnv data, config, cache;
  ScriptedInteraction ui;
  std::unique_ptr<WindowProgram> program;
  TMainForm* form = nullptr;
  std::vector<std::string> dialogAnswers, presets;
  std::string helpOpened;
  bool helpShown = true;
  int installQuestions = 0;
};

}  // namespace velmora::test
