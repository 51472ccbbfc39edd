// What "start" means on each page, the run with its status text, and the rules
// of the window's file commands.
#include "workflow/enhancement_run.h"

#include <gtest/gtest.h>

#include "common/bitmap_fixtures.h"
#include "common/scripted_interaction.h"

namespace velmora {
namespace {

using test::ErrorOf;
using test::Photo;

// The About page starts method 1, just as the Method1 page does. The Batch page starts a batch
// only when it was not opened from the menu. The Regions page leaves the regions page. Mask,
// Errors and None start nothing.
TEST(DecideStart, EachPageAndTheOpenedFromMenuFlag) {
  const struct {
    WindowPage page;
    bool openedFromMenu;
    StartAction expected;
  } cases[] = {
      {WindowPage::Method1, false, StartAction::Method1},
      {WindowPage::About, false, StartAction::Method1},
      {WindowPage::Method2, false, StartAction::Method2},
      {WindowPage::Batch, false, StartAction::Batch},
      {WindowPage::Batch, true, StartAction::Nothing},
      {WindowPage::Regions, false, StartAction::LeaveRegions},
      {WindowPage::Mask, false, StartAction::Nothing},
      {WindowPage::Errors, false, StartAction::Nothing},
      {WindowPage::None, false, StartAction::Nothing},
  };
  // The failure message prints the page as its integer value followed directly by the flag, with
  // no separator between them.
  for (const auto& c : cases)
    EXPECT_EQ(DecideStart(c.page, c.openedFromMenu), c.expected)
        << static_cast<int>(c.page) << c.openedFromMenu;
}

// The slider values pass through unchanged: slHiM1 25 stays 25 in highShiftTenths and the slope
// 7.5 becomes contrastLimit. A checked cbSlopeCOG selects the 16-bit path.
TEST(RunParameters, TenthsBecomePercentAndTheCheckBoxSelects16Bit) {
  SessionSettings s;
  s.slGrids = 120, s.slSlope = 7.5, s.slHiM1 = 25, s.slLoM1 = 3, s.cbSlopeCOG = true;
  const Method1Params m1 = Method1ParamsFrom(s);
  EXPECT_EQ(m1.cellWidth, 120);
  EXPECT_EQ(m1.contrastLimit, 7.5f);
  EXPECT_EQ(m1.highShiftTenths, 25);
  EXPECT_EQ(m1.lowShiftTenths, 3);
  EXPECT_TRUE(m1.process48Bit);
  // The same settings object then feeds method 2, where range becomes Distance.
  s.regions = 4, s.range = 200, s.hiShift = 12, s.loShift = 40;
  const RegionalParams m2 = RegionalParamsFrom(s);
  EXPECT_EQ(m2.Regions, 4);
  EXPECT_EQ(m2.Distance, 200);
  EXPECT_EQ(m2.HiShift, 12);
  EXPECT_EQ(m2.LoShift, 40);
  // The interpolation controls are never shown: method 2 always gets their form values.
  EXPECT_EQ(m2.Interpolation(), 0.005f);
  EXPECT_FALSE(m2.LinPol);
}

// The second argument chooses method 2 when true. Either way, a document with no source yields the
// same two-line text, split by CRLF.
TEST(RunEnhancement, NoOriginalIsRefusedWithThePlainRequest) {
  Document doc;
  EXPECT_EQ(ErrorOf([&] { RunEnhancement(doc, false, SessionSettings{}, {}, nullptr); }),
            "No source image found.\r\nPlease load an image first.");
  EXPECT_EQ(ErrorOf([&] { RunEnhancement(doc, true, SessionSettings{}, {}, nullptr); }),
            "No source image found.\r\nPlease load an image first.");
}

// With slGrids 40, the method 1 tag carries 40 and 24RGB, because cbSlopeCOG is left unchecked.
// Method 2 run on default settings tags 140 and 2, matching the two regions its status reports.
TEST(RunEnhancement, BothMethodsLeaveTheirTagAndStatus) {
  Document doc;
  doc.SetSource(Photo(400, 300), ImageParams{});
  SessionSettings s;
  s.slGrids = 40;
  const StartReport one = RunEnhancement(doc, false, s, {}, nullptr);
  EXPECT_EQ(one.outcome, RunOutcome::Done);
  // Checking the length first stops the test before substr could be asked to start before the
  // string's beginning.
  ASSERT_GT(one.status.size(), 4u);
  EXPECT_EQ(one.status.substr(one.status.size() - 4), " sec");
  EXPECT_EQ(doc.Tag(), "(M1|5|40|24RGB)");

  const StartReport two = RunEnhancement(doc, true, s, {}, nullptr);
  EXPECT_EQ(two.outcome, RunOutcome::Done);
  // Method 2's status goes on after the timing with the regions used and the free memory.
  EXPECT_NE(two.status.find(" sec, regions used: 2, free memory: "), std::string::npos) << two.status;
  EXPECT_EQ(doc.Tag(), "(M2|140|2)");
}

// A 60 x 40 photo is too small for the default grid. The one message box is answered with the
// scripted 0, the status stays empty and no result is kept.
TEST(RunEnhancement, AGridTooCoarseForThePictureShowsItsReasonAndNoStatus) {
  Document doc;
  doc.SetSource(Photo(60, 40), ImageParams{});
  test::ScriptedInteraction ui({0});
  const StartReport r = RunEnhancement(doc, false, SessionSettings{}, {}, &ui);
  EXPECT_EQ(r.outcome, RunOutcome::Refused);
  EXPECT_TRUE(r.status.empty());
  EXPECT_FALSE(doc.HasResult());
  EXPECT_EQ(ui.boxes.size(), 1u);
}

// After a method 2 run, a change to HiShift or Distance can be re-applied, but a change to Regions
// still needs a fresh start. Once the distance map is freed, even LoShift needs a start.
TEST(ReapplyNeedsStart, OnlyARunWithMaskRegionsAndBordersCanBeReRunInPart) {
  Document doc;
  doc.SetSource(Photo(200, 150), ImageParams{});
  RegionSession& session = doc.Method2Session();
  EXPECT_TRUE(ReapplyNeedsStart(session, RegionalControl::HiShift));  // nothing ran yet
  RunEnhancement(doc, true, SessionSettings{}, {}, nullptr);
  EXPECT_FALSE(ReapplyNeedsStart(session, RegionalControl::HiShift));
  EXPECT_FALSE(ReapplyNeedsStart(session, RegionalControl::Distance));
  EXPECT_TRUE(ReapplyNeedsStart(session, RegionalControl::Regions));
  session.FreeDistanceMap();
  EXPECT_TRUE(ReapplyNeedsStart(session, RegionalControl::LoShift));
}

// Rounds to two decimals, so 12.3456 gives 12.35 and zero gives 0.00.
TEST(TimingText, TwoDecimals) {
  EXPECT_EQ(TimingText(1.53), "1.53 sec");
  EXPECT_EQ(TimingText(0), "0.00 sec");
  EXPECT_EQ(TimingText(12.3456), "12.35 sec");
}

// The path is shown only for the original and only when it is not empty. The zoom is printed to
// two decimals, so 0.125 shows as 0.12.
TEST(ImageInfoText, PathOnlyForTheOriginal) {
  EXPECT_EQ(ImageInfoText("original", "/p/beach.jpg", 6000, 4000, 24, 0.25),
            " original: /p/beach.jpg, 6000 x 4000, 24 bit, z: 0.25");
  EXPECT_EQ(ImageInfoText("original", "", 640, 480, 48, 1), " original: 640 x 480, 48 bit, z: 1.00");
  EXPECT_EQ(ImageInfoText("result", "/p/beach.jpg", 640, 480, 8, 0.125),
            " result: 640 x 480, 8 bit, z: 0.12");
}

// The need is 20000 x 20000 x 3 = 1,200,000,000 bytes, printed as 1.12 GB because 1.2e9 / 2^30 is
// about 1.12. Ten times that is 12e9: with exactly that much free there is no warning, and one
// byte less gives one.
TEST(MemoryWarning, WhenTenTimesTheImageExceedsTheFreeMemory) {
  const std::uint64_t need = 20000ull * 20000ull * 3ull;  // 1.12 GB
  EXPECT_TRUE(MemoryWarning(need, 12'000'000'000ull).empty());
  const std::string text = MemoryWarning(need, 11'999'999'999ull);
  EXPECT_EQ(text.rfind("The image needs 1.12 GB of memory.\r\nyour system has only ", 0), 0u) << text;
  EXPECT_NE(text.find(" free memory.\r\nprocessing this image might make your sytem unstable."),
            std::string::npos);
  // Ten times a quarter of the largest 64-bit value would overflow a plain product, yet a warning
  // is still returned.
  EXPECT_FALSE(MemoryWarning(~0ull / 4, ~0ull).empty());  // no overflow in the product
}

}  // namespace
}  // namespace velmora
