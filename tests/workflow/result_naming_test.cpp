/*
 * Tests how the name for a saved result is made and asked for. DefaultResultName joins the last
 * save's folder with the opened file's name plus "_", choosing the extension from both names.
 * ProposedResultName uses the opened file's folder once the last save's folder no longer exists.
 * AskSaveName loops on a dialog callback, adds a default extension and asks before overwriting.
 */
#include "workflow/result_naming.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "common/scripted_interaction.h"
#include "common/temp_dir.h"

namespace velmora {
namespace {

TEST(DefaultResultName, TheLastSaveFolderAndTheOpenedName) {
  const struct {
    const char *lastSave, *opened, *expected;
  } cases[] = {
      {"/out/old_.jpg", "/photos/beach.png", "/out/beach_.jpg"},
      {"/out/old_.jpg", "/photos/beach.TIF", "/out/beach_.TIF"},
      {"/out/x.tif", "/photos/beach.jpeg", "/out/beach_.jpeg"},
      {"", "/photos/beach.bmp", "beach_.bmp"},
      {"/out/", "/photos/raw.NEF", "/out/raw_.jpg"},
      {"/out/a.jpg", "/photos/noext", "/out/noext_.jpg"},
  };
  // Extensions differ by case: a .png opened after a .jpg save becomes .jpg, .TIF and .jpeg keep
  // their own, and NEF or no extension get .jpg.
  for (const auto& c : cases) EXPECT_EQ(DefaultResultName(c.lastSave, c.opened), c.expected) << c.opened;
}

TEST(ProposedResultName, BesideTheLastSaveWhileItsFolderExists) {
  test::TempDir dir;
  const std::string out = dir.path() + "/out";
  dir.Write("out/earlier.jpg");
  EXPECT_EQ(ProposedResultName(out + "/old_.jpg", "/photos/beach.png"), out + "/beach_.jpg");
  // The "gone" folder was never created, so the opened file's folder is used.
  EXPECT_EQ(ProposedResultName(dir.path() + "/gone/old_.jpg", "/photos/beach.png"), "/photos/beach_.jpg");
  EXPECT_EQ(ProposedResultName("", "/photos/beach.tif"), "/photos/beach_.tif");
}

// The user's names in turn, and the presets the dialog was opened with.
struct ScriptedDialog {
  std::deque<std::string> names;
  std::vector<std::string> presets;
  // Returns an empty name once the script runs out, which AskSaveName treats as cancel.
  std::string operator()(const std::string& preset) {
    presets.push_back(preset);
    std::string name = names.empty() ? std::string() : names.front();
    if (!names.empty()) names.pop_front();
    return name;
  }
};

TEST(AskSaveName, AddsTheExtensionAndAsksBeforeOverwriting) {
  test::TempDir dir;
  const std::string taken = dir.Write("taken.jpg");
  const std::string fresh = dir.path() + "/fresh";
  const struct {
    const char* what;
    std::deque<std::string> names;
    bool confirm;
    std::deque<int> answers;  // 0 yes, 1 no
    std::string expected;
    int dialogs, boxes;
  } cases[] = {
      {"cancelled", {""}, true, {}, "", 1, 0},
      {"no extension", {fresh}, true, {}, fresh + ".jpg", 1, 0},
      {"extension kept", {fresh + ".png"}, true, {}, fresh + ".png", 1, 0},
      {"overwrite confirmed", {taken}, true, {0}, taken, 1, 1},
      {"overwrite declined, then another name", {taken, fresh}, true, {1}, fresh + ".jpg", 2, 1},
      {"overwrite declined, then cancelled", {taken, ""}, true, {1}, "", 2, 1},
      {"no question asked", {taken}, false, {}, taken, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh dialog and interaction so preset and box counts are per case.
    ScriptedDialog dialog{c.names, {}};
    test::ScriptedInteraction ui(c.answers);
    EXPECT_EQ(AskSaveName(std::ref(dialog), "/p/start.jpg", ".jpg", c.confirm, ui), c.expected);
    EXPECT_EQ(static_cast<int>(dialog.presets.size()), c.dialogs);
    EXPECT_EQ(static_cast<int>(ui.boxes.size()), c.boxes);
    if (c.dialogs == 2) {
      EXPECT_EQ(dialog.presets[1], taken);  // asked again from the name given
    }
    if (c.boxes == 1) {
      // The overwrite box joins the path and the question with \r\n and beeps once.
      EXPECT_EQ(ui.boxes[0].text, "file exists: " + taken + "\r\ndo you want to overwrite it?");
      EXPECT_EQ(ui.beeps, 1);
    }
  }
}

}  // namespace
}  // namespace velmora
