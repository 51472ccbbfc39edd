/*
 * Tests the region panel on a session that a regional mapping run has already split into regions.
 * It covers opening the panel, choosing a region, changing channel shifts and percent, and writing
 * edits back to the region. The fixture builds a two-part picture and runs StartRegionalMapping
 * with distance 20, which gives two regions. It then points the panel's timer-start and
 * result-changed callbacks at counters and opens the panel. Slider changes only start the timer,
 * and TimerFired is the step that writes the adjusted table into the region, so tests call it
 * themselves. Separate tests cover the refusal messages, the region button look and the mask
 * editor's check.
 */
#include "workflow/region_panel.h"

#include <gtest/gtest.h>

#include "common/bitmap_fixtures.h"
#include "common/scripted_interaction.h"
#include "support/exception.h"
#include "support/near.h"
#include "workflow/regional_run.h"

namespace velmora {
namespace {

using test::ErrorOf;
using test::SameBits;
using test::ScriptedInteraction;

// A dark textured left part (50 columns) and a bright rest: two regions, each
// with a usable histogram. With grey true every pixel has R = G = B.
TMBitmap TwoPartPicture(bool grey = false) {
  TMBitmap b(120, 80, TPixelFormat::pf24bit);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) {
      // t cycles through 0..39, so the dark part spans 40..79 and the bright part 160..199, which
      // gives each region a spread histogram rather than a single value.
      const int t = (x * 7 + y * 3) % 40;
      const int v = x < 50 ? 40 + t : 160 + t;
      b.SetPixel(x, y, grey ? RGBColor(v, v, v) : RGBColor(v, v + 10, v - 10));
    }
  return b;
}

// A table whose columns have their first value above 0 at row 30 and reach 255
// at row 180.
LevelTable Dark30Bright180() {
  LevelTable t;
  BuildLevelTable(t, LevelPoint{29, 29, 29}, LevelPoint{180, 180, 180});
  return t;
}

// Compares one column (one channel) of two tables over all 256 input values.
bool SameColumn(const LevelTable& a, const LevelTable& b, int channel) {
  for (int v = 0; v < 256; ++v)
    if (a[v][channel] != b[v][channel]) return false;
  return true;
}

struct RegionPanelTest : ::testing::Test {
  RegionSession session;
  ScriptedInteraction ui;
  // Declared after session and ui, so both exist when the panel is constructed with references to
  // them.
  RegionPanel panel{session, ui};
  int timerStarts = 0, reapplied = 0;

  void SetUp() override { Run(TwoPartPicture()); }

  // Can be called again inside a test to segment a different picture and reopen the panel on it.
  void Run(const TMBitmap& picture) {
    session.SetSource(picture);
    session.Params.Distance = 20;
    StartRegionalMapping(session);
    ASSERT_EQ(session.Regions.size(), 2u);
    // Counters stand in for a real timer and a real redraw, so tests can see how often each was
    // asked for.
    panel.StartTimer = [this] { ++timerStarts; };
    panel.ResultChanged = [this] { ++reapplied; };
    ASSERT_TRUE(panel.Open());
  }
  // With this picture, index 0 is the dark region (50 x 80 = 4000 pixels) and index 1 the bright
  // one (70 x 80 = 5600).
  TRDsc& Region(int i) { return *session.Regions[static_cast<std::size_t>(i)]; }
};

// ---- opening ---------------------------------------------------------------------

TEST(RegionPanelOpen, RefusesWithoutMaskOrRegionsAndSaysWhy) {
  const std::string load =
      "\nplease generate or load a valid mask image first.\n"
      "(use the \"start\" button to generate one).";
  RegionSession session;
  session.SetSource(TwoPartPicture());
  ScriptedInteraction ui;
  RegionPanel panel(session, ui);

  // Both failures about the mask itself end with the same advice to generate or load one.
  EXPECT_EQ(ErrorOf([&] { panel.Open(); }), "313 no mask available." + load);
  session.StoreNamedImage(kMaskImageName, TMBitmap(119, 80, TPixelFormat::pf24bit));
  EXPECT_EQ(
      ErrorOf([&] { panel.Open(); }),
      "314 mask dimensions do not comply with original dimensions. (mask: 119 x 80, original: 120 x 80)" +
          load);
  // A mask of the right size that no run has turned into regions yet.
  session.StoreNamedImage(kMaskImageName, test::Filled(120, 80, RGBColor(0, 0, 255)));
  // A mask of the right size but no regions gives a separate message without that advice.
  EXPECT_EQ(ErrorOf([&] { panel.Open(); }),
            "mask needs to be processed first,\npress \"start or \"apply mask\".");
  EXPECT_EQ(ui.beeps, 0);  // the box that shows the reason sounds, once
  EXPECT_FALSE(panel.IsOpen());
  // The unchecked way in does nothing instead.
  EXPECT_FALSE(panel.OpenUnchecked());
  EXPECT_FALSE(panel.IsOpen());
}

TEST_F(RegionPanelTest, OpensOnTheLargestRegionWithTheResultShown) {
  EXPECT_TRUE(panel.IsOpen());
  // Region 1 is selected because its 5600 pixels outnumber region 0's 4000.
  EXPECT_EQ(panel.Selected(), 1);
  EXPECT_EQ(session.ResultImageName, kResultImageName);
  // The stored result is shown as it is: no second copy until a correction.
  EXPECT_TRUE(session.ResultPicture.Empty());

  // Menu entries run from largest to smallest region, each carrying the colour the run gave it in
  // the mask.
  const std::vector<RegionEntry> menu = panel.MenuEntries();
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].Index, 1);
  EXPECT_EQ(menu[0].Colour, RGBColor(255, 255, 255));
  EXPECT_EQ(menu[1].Index, 0);
  EXPECT_EQ(menu[1].Colour, RGBColor(0, 0, 255));

  // Dark part: columns 0..49 -> x 24.5 -> 24; bright part: 50..119 -> 84.5 -> 84; rows 39.5 -> 40.
  const std::vector<RegionEntry> labels = panel.Labels();
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0].Centre, MakePoint(24, 40));
  EXPECT_EQ(labels[1].Centre, MakePoint(84, 40));
}

TEST_F(RegionPanelTest, SelectingResetsTheTableAndTakesTheSavedOneAsBaseAndReference) {
  // SelectRegion copies SavedTable back over Table and also takes it as the panel's base and
  // reference.
  Region(0).Table = Dark30Bright180();  // an edit that was never re-applied
  panel.SelectRegion(0);
  EXPECT_EQ(Region(0).Table->Rows, Region(0).SavedTable->Rows);
  EXPECT_EQ(panel.BaseTable().Rows, Region(0).SavedTable->Rows);
  EXPECT_EQ(panel.ReferenceTable().Rows, Region(0).SavedTable->Rows);
  const RegionButtonLook look = panel.Button();
  EXPECT_EQ(look.Caption, "0");
  EXPECT_EQ(look.Up, RGBColor(0, 0, 255));

  // A number beyond the list is remembered but changes nothing else, and
  // nothing can be applied to it.
  panel.SelectRegion(5);
  EXPECT_EQ(panel.Selected(), 5);
  panel.SetHiShift(40);
  // With selection 5 there is no region to write to, so firing the timer only beeps.
  panel.TimerFired();
  EXPECT_EQ(reapplied, 0);
  EXPECT_EQ(ui.beeps, 1);
}

TEST_F(RegionPanelTest, DoubleClickSelectsTheRegionOfThatColour) {
  panel.SelectRegionByColour(RGBColor(0, 0, 255));
  EXPECT_EQ(panel.Selected(), 0);
  // An unknown colour leaves the previous selection in place.
  panel.SelectRegionByColour(RGBColor(1, 2, 3));  // no region has it
  EXPECT_EQ(panel.Selected(), 0);

  // With the panel open and the list empty, selecting by colour throws. After Leave the same call
  // throws nothing, and ErrorOf then reports "(no exception)".
  session.ClearRegions();
  EXPECT_EQ(ErrorOf([&] { panel.SelectRegionByColour(RGBColor(0, 0, 255)); }), "no regions avaible");
  panel.Leave();
  EXPECT_EQ(ErrorOf([&] { panel.SelectRegionByColour(RGBColor(0, 0, 255)); }), "(no exception)");
}

// ---- the adjusted table ---------------------------------------------------------------

TEST_F(RegionPanelTest, HiShiftOfBlueOnlyChangesOnlyTheBlueColumn) {
  // Channels start down; clicking R and G puts them up, leaving blue as the only channel the shift
  // acts on.
  panel.ClickChannel(kChR);
  panel.ClickChannel(kChG);
  ASSERT_FALSE(panel.ChannelDown(kChR));
  ASSERT_TRUE(panel.ChannelDown(kChB));
  panel.SetHiShift(20);

  const LevelTable& base = panel.BaseTable();
  const LevelTable& adjusted = panel.AdjustedTable();
  EXPECT_FALSE(SameColumn(adjusted, base, kChB));
  EXPECT_TRUE(SameColumn(adjusted, base, kChR));
  EXPECT_TRUE(SameColumn(adjusted, base, kChG));
  EXPECT_TRUE(SameColumn(adjusted, base, kChL));
  EXPECT_EQ(Region(1).HiShift, 20);

  // The curve is the blue column's.
  EXPECT_EQ(LevelCurveChannel(panel.CurveChannels()), kChB);
  const std::vector<TPoint> curve = LevelCurvePoints(adjusted, panel.CurveChannels(), 124);
  ASSERT_EQ(curve.size(), 256u);
  for (const TPoint& p : curve)
    EXPECT_EQ(p.y, 123 - Near32(static_cast<float>(adjusted[p.x][kChB]) / 255.0f * 99.0f)) << p.x;
}

TEST_F(RegionPanelTest, CrossedPointsMakeAStepAndCorrectTheStoredShift) {
  Region(1).SavedTable = Dark30Bright180();
  panel.SelectRegion(1);

  // bright 180 - 200 = -20 lies below dark 30: overlap 50, a step at 30.
  panel.SetHiShift(200);
  const LevelTable& adjusted = panel.AdjustedTable();
  for (const int c : {kChR, kChG, kChB}) {
    EXPECT_EQ(adjusted[29][c], 0);
    EXPECT_EQ(adjusted[30][c], 255);
    EXPECT_EQ(adjusted[255][c], 255);
  }
  // The stored shift drops by the overlap: 200 - 50 = 150, which puts the bright point exactly on
  // the dark point at 30.
  EXPECT_EQ(Region(1).HiShift, 150);
  EXPECT_EQ(panel.HiShift(), 200);  // the slider stays

  // The low slider: the shift stored for it grows by the overlap instead
  // (dark 30 - 10 = 20 against bright -20: overlap 40; everything becomes 255).
  panel.SetLoShift(10);
  // 10 + overlap 40 = 50, and the overlap is now taken by the low shift, so the high shift stored
  // goes back to the slider's 200.
  EXPECT_EQ(Region(1).LoShift, 50);
  EXPECT_EQ(Region(1).HiShift, 200);
  EXPECT_EQ(panel.AdjustedTable()[0][kChG], 255);

  // Selecting the region again shows what is stored.
  panel.SelectRegion(0);
  panel.SelectRegion(1);
  EXPECT_EQ(panel.LoShift(), 50);
}

TEST_F(RegionPanelTest, AllChannelsUpDisableTheSlidersAndDrawNoCurve) {
  // Each click puts one more channel up, and the sliders stay enabled until the last one goes up.
  for (const int c : {kChR, kChG, kChB}) {
    EXPECT_TRUE(panel.SlidersEnabled());
    panel.ClickChannel(c);
  }
  EXPECT_FALSE(panel.SlidersEnabled());
  // An up channel's label is drawn black; when down, green uses (0,128,0).
  EXPECT_EQ(panel.ChannelFont(kChG), RGBColor(0, 0, 0));
  EXPECT_TRUE(LevelCurvePoints(panel.AdjustedTable(), panel.CurveChannels(), 124).empty());
  // With no channel down, no column is changed, so the adjusted table equals the base.
  EXPECT_EQ(panel.AdjustedTable().Rows, panel.BaseTable().Rows);

  panel.ClickChannel(kChG);
  EXPECT_TRUE(panel.SlidersEnabled());
  EXPECT_EQ(panel.ChannelFont(kChG), RGBColor(0, 128, 0));
  EXPECT_EQ(LevelCurveChannel(panel.CurveChannels()), kChG);
}

TEST_F(RegionPanelTest, GreyRegionShowsOnlyTheLuminanceHistogram) {
  // The coloured picture shows the three colour histograms; after Run re-segments a grey picture,
  // only luminance is shown.
  EXPECT_EQ(panel.Histogram().Shown, (ChannelFlags{true, true, true, false}));
  Run(TwoPartPicture(true));
  EXPECT_EQ(panel.Histogram().Shown, (ChannelFlags{false, false, false, true}));
  // The curve still follows the buttons.
  EXPECT_EQ(LevelCurveChannel(panel.CurveChannels()), kChB);
  EXPECT_EQ(panel.CountText(), "regional histogram (# of pixels: " + std::to_string(Region(1).Count) + ")");
}

TEST_F(RegionPanelTest, TheCountHoldsBlackAndWhitePixelsToo) {
  TMBitmap picture = TwoPartPicture();
  // Every fourth column of every third row is set to pure black or white. The two counts must
  // still sum to all 9600 pixels, so extremes are not left out of a region.
  for (int y = 0; y < 80; y += 3)
    for (int x = 0; x < 120; x += 4)
      picture.SetPixel(x, y, x < 50 ? RGBColor(0, 0, 0) : RGBColor(255, 255, 255));
  Run(picture);
  for (int i = 0; i < 2; ++i) {
    panel.SelectRegion(i);
    EXPECT_EQ(panel.CountText(), "regional histogram (# of pixels: " + std::to_string(Region(i).Count) + ")");
  }
  EXPECT_EQ(Region(0).Count + Region(1).Count, 120 * 80);
}

// ---- re-application -----------------------------------------------------------------------

TEST_F(RegionPanelTest, QuickChangesAreAppliedOnceWhenTheTimerFires) {
  // A copy of the stored result, taken before edits, to show that re-application leaves it alone.
  const TMBitmap stored = *session.NamedImage(kResultImageName);
  panel.SetHiShift(20);
  panel.SetLoShift(-10);
  panel.SetPercent(50);
  // The timer is started once for the first change and not again while active; the sender is the
  // last control moved.
  panel.SetPercent(50);  // no change, no event
  EXPECT_EQ(timerStarts, 1);
  EXPECT_TRUE(panel.TimerActive());
  EXPECT_EQ(panel.TimerSender(), PanelSender::Percent);
  EXPECT_EQ(reapplied, 0);

  const LevelTable adjusted = panel.AdjustedTable();
  panel.TimerFired();
  EXPECT_FALSE(panel.TimerActive());
  EXPECT_EQ(reapplied, 1);
  EXPECT_EQ(Region(1).Table->Rows, adjusted.Rows);
  EXPECT_EQ(panel.BaseTable().Rows, adjusted.Rows);
  // Percent is kept on a 1024 scale: 50% gives 50 * 1024 / 100 = 512.
  EXPECT_EQ(Region(1).Percent, 512);
  EXPECT_FALSE(SameBits(session.ResultPicture, stored));
  EXPECT_TRUE(SameBits(*session.NamedImage(kResultImageName), stored));
}

TEST_F(RegionPanelTest, ResetPutsTheRegionBackAndReapplies) {
  panel.ClickChannel(kChR);
  panel.SetHiShift(30);
  panel.SetPercent(70);
  panel.TimerFired();
  // 70% gives 716.8, stored as 717.
  ASSERT_EQ(Region(1).Percent, 717);

  // Reset zeroes both shifts, sets percent back to 1024 at once and puts the red channel back
  // down. It still needs the timer for the picture.
  panel.Reset();
  EXPECT_EQ(Region(1).HiShift, 0);
  EXPECT_EQ(Region(1).LoShift, 0);
  EXPECT_EQ(Region(1).Percent, 1024);
  EXPECT_EQ(panel.HiShift(), 0);
  EXPECT_EQ(panel.Percent(), 100);
  EXPECT_TRUE(panel.ChannelDown(kChR));
  EXPECT_TRUE(panel.SlidersEnabled());
  EXPECT_TRUE(panel.TimerActive());
  panel.TimerFired();
  EXPECT_EQ(reapplied, 2);
  EXPECT_EQ(Region(1).Percent, 1024);
}

TEST_F(RegionPanelTest, ResetAllResetsEveryRegionAndReappliesOnce) {
  panel.SelectRegion(0);
  panel.SetHiShift(25);
  panel.TimerFired();
  panel.SelectRegion(1);
  panel.SetLoShift(-20);
  panel.SetPercent(60);
  panel.TimerFired();
  // The last move is undone by hand: the sliders are at rest when "reset all" comes.
  panel.SetLoShift(0);
  panel.SetPercent(100);
  panel.TimerFired();
  ASSERT_EQ(Region(0).HiShift, 25);
  // Counters are zeroed so that only what ResetAll does is counted.
  timerStarts = reapplied = 0;

  // Every region is reset, but only one timer is started and the selection stays on region 1.
  panel.ResetAll();
  EXPECT_EQ(panel.Selected(), 1);
  for (const int i : {0, 1}) {
    EXPECT_EQ(Region(i).HiShift, 0) << i;
    EXPECT_EQ(Region(i).LoShift, 0) << i;
    EXPECT_EQ(Region(i).Percent, 1024) << i;
  }
  EXPECT_EQ(Region(0).Table->Rows, Region(0).SavedTable->Rows);
  // The panel's tables are the selected region's own again, not those of the
  // region reset last.
  EXPECT_EQ(panel.BaseTable().Rows, Region(1).SavedTable->Rows);
  EXPECT_EQ(panel.ReferenceTable().Rows, Region(1).SavedTable->Rows);
  EXPECT_EQ(timerStarts, 1);
  panel.TimerFired();
  EXPECT_EQ(reapplied, 1);
  EXPECT_EQ(Region(1).Table->Rows, panel.AdjustedTable().Rows);
}

// ---- corrections by number ---------------------------------------------------------------

TEST_F(RegionPanelTest, CorrectionByNumberIsCheckedAndAppliedOnce) {
  // With two regions, number 2 is out of range; the check happens before any re-application.
  EXPECT_EQ(ErrorOf([&] { ApplyRegionCorrection(panel, session, RegionCorrection{.Region = 2}); }),
            "there is no region 2; the regions are numbered 0 to 1");
  EXPECT_EQ(reapplied, 0);

  // A numbered correction applies at once instead of through the timer. With red and green off,
  // only the blue column changes (luminance is not checked here).
  ApplyRegionCorrection(
      panel, session,
      RegionCorrection{.Region = 0, .HiShift = 15, .Percent = 80, .Red = false, .Green = false});
  EXPECT_EQ(panel.Selected(), 0);
  EXPECT_EQ(reapplied, 1);
  EXPECT_FALSE(panel.TimerActive());
  EXPECT_EQ(Region(0).HiShift, 15);
  // 80% gives 819.2, stored as 819.
  EXPECT_EQ(Region(0).Percent, 819);
  EXPECT_TRUE(SameColumn(Region(0).Table.Get(), Region(0).SavedTable.Get(), kChR));
  EXPECT_FALSE(SameColumn(Region(0).Table.Get(), Region(0).SavedTable.Get(), kChB));
}

// ---- the region button ---------------------------------------------------------------------------

TEST(RegionButtonLook, ColoursAndReadableFont) {
  // The selected colour moves white's channels down by 50 to 205 and blue's zero channels up to
  // 50. The font is white for a mean of 85 and black for grey 100.
  const RegionButtonLook white = RegionButtonFor(3, RGBColor(255, 255, 255));
  EXPECT_EQ(white.Caption, "3");
  EXPECT_EQ(white.Selected, RGBColor(205, 205, 205));
  EXPECT_EQ(white.Font, RGBColor(0, 0, 0));
  const RegionButtonLook blue = RegionButtonFor(0, RGBColor(0, 0, 255));  // mean 85
  EXPECT_EQ(blue.Selected, RGBColor(50, 50, 205));
  EXPECT_EQ(blue.Font, RGBColor(255, 255, 255));
  EXPECT_EQ(RegionButtonFor(0, RGBColor(100, 100, 100)).Font, RGBColor(0, 0, 0));
}

// ---- the mask editor's check ---------------------------------------------------------------------

TEST(MaskEditorCheck, NeedsAMaskOfTheSourcesSize) {
  // The mask editor's check has its own messages: a missing mask gives text with a leading space,
  // and a wrong size throws KtException with code 678.
  RegionSession session;
  session.SetSource(TwoPartPicture());
  EXPECT_EQ(ErrorOf([&] { CheckMaskEditorMask(session); }),
            " no mask image available, please generate or load a valid mask image first.\n"
            "(use the \"start\" button to generate one).");
  session.StoreNamedImage(kMaskImageName, TMBitmap(120, 79, TPixelFormat::pf24bit));
  EXPECT_THROW(CheckMaskEditorMask(session), KtException);
  EXPECT_EQ(ErrorOf([&] { CheckMaskEditorMask(session); }),
            "678 invalid mask and original dimensions, \nplease generate a valid mask first.");
  session.StoreNamedImage(kMaskImageName, TMBitmap(120, 80, TPixelFormat::pf24bit));
  EXPECT_NO_THROW(CheckMaskEditorMask(session));
}

}  // namespace
}  // namespace velmora
