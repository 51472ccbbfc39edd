#include "workflow/regional_run.h"

#include <gtest/gtest.h>

#include <set>

#include "common/bitmap_fixtures.h"
#include "common/scripted_interaction.h"
#include "regional_mapping/mask_model.h"
#include "support/exception.h"
#include "support/message_box.h"

namespace velmora {
namespace {

using test::FillRect;
using test::SameBits;

// Answers every question with a fixed button and remembers what was asked.
using test::ScriptedInteraction;

// A dark textured left part (darkWidth columns) and a bright textured rest, so
// that every region has a usable histogram.
TMBitmap TwoPartPicture(int w, int h, int darkWidth) {
  TMBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int t = (x * 7 + y * 3) % 40;
      b.SetPixel(x, y,
                 x < darkWidth ? RGBColor(40 + t, 50 + t, 30 + t) : RGBColor(160 + t, 170 + t, 150 + t));
    }
  return b;
}

std::multiset<int> Counts(const RegionList& regions) {
  std::multiset<int> c;
  for (const auto& r : regions) c.insert(r->Count);
  return c;
}

struct RegionalRun : ::testing::Test {
  RegionSession session;
  void SetUp() override {
    session.SetSource(TwoPartPicture(120, 80, 50));
    session.Params.Distance = 20;
  }
};

// ---- status text -------------------------------------------------------------

TEST(RunStatusText, SecondsRegionsFreeMemoryAndAbort) {
  EXPECT_EQ(RunStatusText(1.234, 3, 3ull << 29, false), "1.23 sec, regions used: 3, free memory: 1.50 GB");
  EXPECT_EQ(RunStatusText(0.005, 0, 3ull << 29, true),
            "0.00 sec, regions used: 0, free memory: 1.50 GB, aborted.");
  EXPECT_EQ(RunStatusText(12.5, 10, 3ull << 29, false).substr(0, 30), "12.50 sec, regions used: 10, f");
}

// ---- the run -------------------------------------------------------------------

TEST_F(RegionalRun, StartSegmentsMapsAndStoresMaskAndResult) {
  StartRegionalMapping(session);
  ASSERT_EQ(session.Regions.size(), 2u);
  EXPECT_EQ(Counts(session.Regions), (std::multiset<int>{4000, 5600}));
  EXPECT_TRUE(session.HasDistanceMap);

  const TMBitmap* mask = session.NamedImage(kMaskImageName);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->GetPixel(100, 10), RGBColor(255, 255, 255));  // largest: white
  EXPECT_EQ(mask->GetPixel(10, 10), RGBColor(0, 0, 255));       // next: blue
  const TMBitmap* result = session.NamedImage(kResultImageName);
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(SameBits(*result, session.ResultPicture));
  EXPECT_EQ(session.ResultImageName, kResultImageName);
  EXPECT_TRUE(SameBits(session.Picture, session.Source()));  // working picture restored
  EXPECT_FALSE(SameBits(*result, session.Source()));
  EXPECT_NE(session.Status.find(" sec, regions used: 2, free memory: "), std::string::npos);

  // Far from the border (beyond the radius) a pixel is mapped through its own table only.
  const TRDsc& bright = *session.Regions[1];
  const TColor s = session.Source().GetPixel(110, 40), r = result->GetPixel(110, 40);
  EXPECT_EQ(GetRValue(r), bright.Table[GetRValue(s)][0] & 0xFF);
  EXPECT_EQ(GetGValue(r), bright.Table[GetGValue(s)][1] & 0xFF);
  EXPECT_EQ(GetBValue(r), bright.Table[GetBValue(s)][2] & 0xFF);
}

TEST_F(RegionalRun, OneColourImageGivesOneRegionAndOneTable) {
  TMBitmap flat(60, 40, TPixelFormat::pf24bit);
  FillRect(flat, 0, 0, 60, 40, RGBColor(90, 90, 90));
  session.SetSource(flat);
  StartRegionalMapping(session);
  ASSERT_EQ(session.Regions.size(), 1u);
  EXPECT_NE(session.Status.find(" sec, regions used: 1,"), std::string::npos);
  const TRDsc& only = *session.Regions[0];
  EXPECT_EQ(only.Count, 2400);
  // One value per channel: dark and bright points coincide and the table stays the identity.
  EXPECT_EQ(only.Table[60][0], 60);  // grey 90 in every channel
  EXPECT_TRUE(SameBits(session.ResultPicture, flat));
}

TEST_F(RegionalRun, TenRegionsRequestedOnThreeKeepsThree) {
  TMBitmap picture = TwoPartPicture(120, 80, 50);
  FillRect(picture, 80, 20, 20, 20, RGBColor(45, 55, 35));  // dark island in the bright part
  session.SetSource(picture);
  session.Params.Regions = 10;
  StartRegionalMapping(session);
  EXPECT_EQ(Counts(session.Regions), (std::multiset<int>{400, 4000, 5200}));
}

TEST_F(RegionalRun, StopDuringAnalyzeDiscardsRegionsAndShowsTheUnprocessedImage) {
  // Ten stripes and a wide radius on a picture large enough that the border
  // analysis outlasts its report interval even on an idle, fast machine.
  TMBitmap picture(2000, 1200, TPixelFormat::pf24bit);
  for (int y = 0; y < 1200; ++y)
    for (int x = 0; x < 2000; ++x) {
      const int v = (x / 200 % 2 ? 160 : 40) + (x * 7 + y * 3) % 40;
      picture.SetPixel(x, y, RGBColor(v, v, v));
    }
  session.SetSource(picture);
  session.Params.Regions = 10;
  session.Params.Distance = 250;
  std::vector<std::string> captions;
  session.SetProgress([&](const std::string& caption, double fraction) {
    if (fraction >= 0) captions.push_back(caption);
    return caption == "analyze";
  });
  StartRegionalMapping(session);
  ASSERT_FALSE(captions.empty());
  EXPECT_EQ(captions.back(), "analyze");  // nothing reported after the stop
  EXPECT_TRUE(session.Status.ends_with(", aborted."));
  EXPECT_TRUE(session.Regions.empty());
  EXPECT_FALSE(session.HasDistanceMap);
  EXPECT_TRUE(SameBits(session.ResultPicture, session.Source()));
  EXPECT_TRUE(SameBits(session.Picture, session.Source()));
}

TEST_F(RegionalRun, NoSourceIsRefused) {
  RegionSession empty;
  EXPECT_THROW(StartRegionalMapping(empty), Exception);
}

// ---- fetching and applying a mask -----------------------------------------------

TEST(RegionSessionImages, AnImageAViewSharesNeverChangesUnderIt) {
  RegionSession session;
  session.StoreNamedImage(kMaskImageName, test::Filled(4, 3, RGBColor(1, 2, 3)));
  const std::shared_ptr<const TMBitmap> shown = session.SharedNamedImage(kMaskImageName);
  // Writing through the session, in place or by storing anew, leaves the shown one alone.
  session.NamedImage(kMaskImageName)->SetPixel(0, 0, RGBColor(9, 9, 9));
  session.StoreNamedImage(kMaskImageName, test::Filled(4, 3, RGBColor(7, 7, 7)));
  EXPECT_EQ(shown->GetPixel(0, 0), RGBColor(1, 2, 3));
  EXPECT_EQ(session.NamedImage(kMaskImageName)->GetPixel(0, 0), RGBColor(7, 7, 7));
  // Unshared, the session writes in place.
  const TMBitmap* before = std::as_const(session).NamedImage(kMaskImageName);
  session.StoreNamedImage(kMaskImageName, test::Filled(4, 3, RGBColor(5, 5, 5)));
  EXPECT_EQ(std::as_const(session).NamedImage(kMaskImageName), before);
}

TEST_F(RegionalRun, FetchMaskChecksPresenceSizeAndColourCount) {
  std::string error;
  ScriptedInteraction ui;
  EXPECT_EQ(FetchMask(session, error, true, false, true), nullptr);
  EXPECT_EQ(error, "313 no mask available.");
  EXPECT_THROW(ApplyMask(session, ui), Exception);

  session.StoreNamedImage(kMaskImageName, TMBitmap(119, 80, TPixelFormat::pf24bit));
  EXPECT_NE(FetchMask(session, error, true, false, true), nullptr);
  EXPECT_EQ(
      error,
      "314 mask dimensions do not comply with original dimensions. (mask: 119 x 80, original: 120 x 80)");
  try {
    ApplyMask(session, ui);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(
        e.what(),
        "314 mask dimensions do not comply with original dimensions. (mask: 119 x 80, original: 120 x 80)");
  }
  EXPECT_TRUE(session.Regions.empty());

  // Eleven colours in eleven columns.
  TMBitmap many(120, 80, TPixelFormat::pf24bit);
  for (int x = 0; x < 120; ++x) FillRect(many, x, 0, 1, 80, RGBColor(20 * (x / 11), 100, 100));
  session.StoreNamedImage(kMaskImageName, many);
  {
    ScriptedInteraction no = ScriptedInteraction::Always(1);
    EXPECT_EQ(FetchMask(session, error, false, false, true, &no), nullptr);
    EXPECT_TRUE(error.empty());
    ASSERT_EQ(no.asked.size(), 1u);
    EXPECT_EQ(no.asked[0], "mask contains more then 10 regions (11).\nare you sure you want to use it?");
    EXPECT_EQ(no.boxes[0].buttons, (std::vector<std::string>{"yes", "no"}));
    EXPECT_EQ(FetchMask(session, error, false, false, true), nullptr);  // nobody to ask: refused
    EXPECT_EQ(ApplyMask(session, no), RunOutcome::Refused);
    EXPECT_TRUE(session.Regions.empty());
  }
  {
    ScriptedInteraction yes;
    EXPECT_NE(FetchMask(session, error, true, false, true, &yes), nullptr);
    EXPECT_EQ(session.MaskColours.size(), 11u);
    EXPECT_EQ(session.ResultImageName, kMaskImageName);
  }
}

TEST(ApplyMask, SpecksTakeTheirFirstNeighbourAndNearColoursJoin) {
  // 1000 x 1000: colour A on the left, B on the right, a 20-pixel speck of a new
  // colour just inside B against A, and a large block of A + 1 inside A.
  const TColor a = RGBColor(10, 10, 10), aPlusOne = RGBColor(11, 10, 10), b = RGBColor(90, 20, 200),
               speck = RGBColor(0, 250, 0);
  RegionSession session;
  session.SetSource(TwoPartPicture(1000, 1000, 500));
  session.Params.Distance = 8;
  TMBitmap mask(1000, 1000, TPixelFormat::pf24bit);
  FillRect(mask, 0, 0, 500, 1000, a);
  FillRect(mask, 500, 0, 500, 1000, b);
  FillRect(mask, 100, 100, 100, 100, aPlusOne);
  FillRect(mask, 500, 300, 4, 5, speck);
  session.StoreNamedImage(kMaskImageName, mask);

  ScriptedInteraction ui;
  ASSERT_EQ(ApplyMask(session, ui), RunOutcome::Done);
  EXPECT_TRUE(session.MaskChanged);
  // The speck's first rejected neighbour lies west of it, in A.
  EXPECT_EQ(Counts(session.Regions), (std::multiset<int>{499980, 500020}));
  EXPECT_EQ(session.NamedImage(kMaskImageName)->GetPixel(501, 302), RGBColor(255, 255, 255));
  EXPECT_EQ(session.NamedImage(kMaskImageName)->GetPixel(150, 150), RGBColor(255, 255, 255));
  EXPECT_EQ(session.NamedImage(kMaskImageName)->GetPixel(700, 150), RGBColor(0, 0, 255));
  EXPECT_TRUE(session.HasDistanceMap);
}

TEST_F(RegionalRun, ApplyMaskStoppedLeavesNoListAndKeepsTheSubstitutedMask) {
  TMBitmap mask(120, 80, TPixelFormat::pf24bit);
  FillRect(mask, 0, 0, 120, 80, RGBColor(255, 0, 0));  // a reserved colour: replaced, not lost
  FillRect(mask, 0, 0, 30, 80, RGBColor(0, 0, 0));
  session.StoreNamedImage(kMaskImageName, mask);
  ScriptedInteraction ui;
  bool ended = false;
  session.SetProgress([&](const std::string&, double f) {
    if (f < 0) ended = true;
    return f > 0.5 && f < 1.0;
  });
  EXPECT_EQ(ApplyMask(session, ui), RunOutcome::Stopped);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(session.Regions.empty());
  EXPECT_EQ(session.NamedImage(kMaskImageName)->GetPixel(100, 5), RGBColor(200, 0, 0));

  session.SetProgress({});
  ASSERT_EQ(ApplyMask(session, ui), RunOutcome::Done);
  EXPECT_EQ(Counts(session.Regions), (std::multiset<int>{2400, 7200}));
}

// ---- re-runs ----------------------------------------------------------------------

TEST_F(RegionalRun, DistanceChangeRebuildsOnlyMapAndResult) {
  StartRegionalMapping(session);
  const TMBitmap mask = *session.NamedImage(kMaskImageName);
  const TMBitmap result = session.ResultPicture;
  const TRDsc* first = session.Regions[0].get();
  const std::multiset<int> counts = Counts(session.Regions);

  session.Params.Distance = 5;
  ReapplyParameter(session, RegionalControl::Distance);
  EXPECT_EQ(session.Regions[0].get(), first);  // same list, not segmented again
  EXPECT_EQ(Counts(session.Regions), counts);
  EXPECT_TRUE(SameBits(*session.NamedImage(kMaskImageName), mask));
  EXPECT_FALSE(SameBits(session.ResultPicture, result));
  EXPECT_TRUE(SameBits(*session.NamedImage(kResultImageName), session.ResultPicture));
  EXPECT_TRUE(SameBits(session.Picture, session.Source()));
}

TEST_F(RegionalRun, ShiftChangeReplacesAnEditedTableWithTheComputedOne) {
  StartRegionalMapping(session);
  TRDsc& region = *session.Regions[1];
  region.Table[100][0] = 7;
  region.HiShift = 12;
  session.Params.HiShift = 50;
  ReapplyParameter(session, RegionalControl::HiShift);
  EXPECT_NE(region.Table[100][0], 7);
  EXPECT_EQ(region.Table->Rows, region.SavedTable->Rows);
  EXPECT_EQ(region.HiShift, 12);
}

// When several parameters move at once (the defaults button), the re-run
// ReRunAfter picks gives the picture a fresh start with them gives.
TEST_F(RegionalRun, ReRunAfterSeveralMovesEqualsAFreshStart) {
  using P = MethodParam;
  using C = RegionalControl;
  const struct {
    std::vector<MethodParam> moved;
    RegionalControl rerun;
  } cases[] = {
      {{P::Method2HighShift}, C::HiShift},
      {{P::Method2LowShift, P::Method2HighShift}, C::HiShift},
      {{P::Distance}, C::Distance},
      {{P::Distance, P::Method2HighShift}, C::LevelsAndDistance},
      {{P::Method2LowShift, P::Distance, P::Method2HighShift}, C::LevelsAndDistance},
      {{P::Distance, P::Regions}, C::Regions},
  };
  const RegionalParams base = session.Params;
  for (const auto& c : cases) {
    session.Params = base;
    StartRegionalMapping(session);
    for (const MethodParam p : c.moved) {
      if (p == P::Method2HighShift) session.Params.HiShift = 128;
      if (p == P::Method2LowShift) session.Params.LoShift = 60;
      if (p == P::Distance) session.Params.Distance = 6;
      if (p == P::Regions) session.Params.Regions = 3;
    }
    ASSERT_EQ(ReRunAfter(c.moved), c.rerun);
    ReapplyParameter(session, c.rerun);
    const TMBitmap rerun = session.ResultPicture;
    StartRegionalMapping(session);
    EXPECT_TRUE(SameBits(rerun, session.ResultPicture)) << static_cast<int>(c.rerun);
  }
}

TEST_F(RegionalRun, RegionsChangeSegmentsAgain) {
  StartRegionalMapping(session);
  // A mark only the old region carries (its address may be reused by a new one).
  session.Regions[0]->Percent = 512;
  session.Params.Regions = 1;
  ReapplyParameter(session, RegionalControl::Regions);
  ASSERT_EQ(session.Regions.size(), 1u);
  EXPECT_EQ(session.Regions[0]->Percent, 1024);
  EXPECT_EQ(session.Regions[0]->Count, 9600);
}

TEST_F(RegionalRun, RegionEditMapsAgainWithoutReplacingTheStoredResult) {
  StartRegionalMapping(session);
  LevelTable table;                                     // identity
  EXPECT_FALSE(ReapplyRegionEdit(session, table, 50));  // no region selected

  const TMBitmap stored = *session.NamedImage(kResultImageName);
  session.SelectedRegion = 0;
  ASSERT_TRUE(ReapplyRegionEdit(session, table, 50));
  EXPECT_EQ(session.Regions[0]->Percent, 512);
  EXPECT_EQ(session.Regions[0]->Table->Rows, table.Rows);
  EXPECT_TRUE(SameBits(*session.NamedImage(kResultImageName), stored));
  EXPECT_FALSE(SameBits(session.ResultPicture, stored));
  // Far inside the edited (dark) region the identity table leaves the source as it is.
  EXPECT_EQ(session.ResultPicture.GetPixel(5, 40), session.Source().GetPixel(5, 40));
}

}  // namespace
}  // namespace velmora
