// The document: one original, the runs on it, masks and the save with metadata.
#include "workflow/document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/bitmap_fixtures.h"
#include "common/scripted_interaction.h"
#include "common/temp_dir.h"
#include "support/exception.h"

namespace velmora {
namespace {

using test::Photo;
using test::ScriptedInteraction;

// Records observer callbacks in the order they arrive, so a test can compare the whole sequence
// with a fixed list.
class Recorder : public DocumentObserver {
 public:
  void SourceChanged() override { events.push_back("source"); }
  void ResultChanged() override { events.push_back("result"); }
  void MaskChanged() override { events.push_back("mask"); }
  std::vector<std::string> events;
};

// The quality chosen for the save wins over the settings, which win over the source's own quality.
// A source quality of 0 falls back to kDefaultJpegQuality, and values outside 1..100 are clamped,
// so 0 becomes 1 and 300 becomes 100.
TEST(ResultJpegQuality, ChosenThenSettingsThenSourceThenDefault) {
  ImageParams jpegSource;
  jpegSource.jpegQuality = 85;
  const struct {
    std::optional<int> chosen, settings;
    int source, expected;
  } cases[] = {
      {40, 55, 85, 40}, {{}, 55, 85, 55},   {{}, {}, 85, 85}, {{}, {}, 0, kDefaultJpegQuality},
      {0, {}, 85, 1},   {{}, 300, 85, 100},
  };
  for (const auto& c : cases) {
    SaveResultOptions o;
    o.jpegQuality = c.chosen;
    o.settingsJpegQuality = c.settings;
    ImageParams source;
    source.jpegQuality = c.source;
    EXPECT_EQ(ResultJpegQuality(o, source), c.expected) << c.source;
  }
}

// Extensions are matched without regard to case. A name with no extension, a trailing dot, a
// trailing slash or a format that cannot be written throws.
TEST(CheckResultFormat, OnlyTheFormatsASaveCanWrite) {
  for (const char* ok : {"a.jpg", "a.JPEG", "b.tif", "c.TIFF", "d.png", "e.bmp"})
    EXPECT_NO_THROW(CheckResultFormat(ok));
  for (const char* bad : {"a.gif", "a", "a.jpg.", "a.vqi", "folder.jpg/"})
    EXPECT_THROW(CheckResultFormat(bad), Exception);
}

TEST(Document, RunsTagTheResultAndTellTheObservers) {
  Document doc;
  Recorder seen;
  doc.AddObserver(&seen);
  ScriptedInteraction ui;
  EXPECT_THROW(doc.RunMethod1({}, {}, &ui), Exception);  // no original yet

  doc.SetSource(Photo(200, 150), ImageParams{});
  Method1Params p1;
  p1.cellWidth = 20;
  ASSERT_EQ(doc.RunMethod1(p1, {}, &ui), RunOutcome::Done);
  // The 20 in the tag is the cell width of this run.
  EXPECT_EQ(doc.Tag(), "(M1|5|20|24RGB)");
  EXPECT_EQ(doc.Result().Width(), 200);

  // A grid the image cannot fill is refused, shown once, and the last result stays.
  const TIEBitmap before = doc.Result();
  // A 150-pixel cell cannot fit the grid in a 200 x 150 image, so the run is refused with exactly
  // one message box.
  p1.cellWidth = 150;
  EXPECT_EQ(doc.RunMethod1(p1, {}, &ui), RunOutcome::Refused);
  EXPECT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.asked[0].find("not enough grid cells"), std::string::npos);
  EXPECT_EQ(doc.Result(), before);
  EXPECT_EQ(doc.Tag(), "(M1|5|20|24RGB)");

  RegionalParams p2;
  p2.Distance = 10;
  ASSERT_EQ(doc.RunMethod2(p2, {}), RunOutcome::Done);
  EXPECT_EQ(doc.Tag(), "(M2|10|2)");
  // SetSource sends "source", the first run sends "result", and method 2 sends "mask" before
  // "result"; the refused run in between sends nothing.
  EXPECT_EQ(seen.events, (std::vector<std::string>{"source", "result", "mask", "result"}));
}

TEST(Document, AHandedOverOriginalGivesTheSameResultAndStillSaves) {
  test::TempDir dir;
  // Both 8-bit and 48-bit processing are checked.
  for (const bool wide : {false, true}) {
    Method1Params p;
    p.cellWidth = 20;
    p.process48Bit = wide;
    ImageParams params;
    params.jpegQuality = 85;
    Document kept, handed;
    kept.SetSource(Photo(200, 150), params, "photo.jpg");
    handed.SetSource(Photo(200, 150), params, "photo.jpg");
    ASSERT_EQ(kept.RunMethod1(p, {}, nullptr), RunOutcome::Done);
    // With HandOver the document gives its source pixels to the run and holds no original
    // afterwards. Result, tag and saved bytes must still match a run that kept the original,
    // including the source's JPEG quality of 85 used by the save.
    ASSERT_EQ(handed.RunMethod1(p, {}, nullptr, Document::SourcePixels::HandOver), RunOutcome::Done);
    EXPECT_TRUE(kept.HasSource());
    EXPECT_FALSE(handed.HasSource()) << wide;
    EXPECT_EQ(handed.Result(), kept.Result()) << wide;
    EXPECT_EQ(handed.Tag(), kept.Tag());
    kept.SaveResult(dir / "kept.jpg", {});
    handed.SaveResult(dir / "handed.jpg", {});
    EXPECT_EQ(test::ReadAll(dir / "handed.jpg"), test::ReadAll(dir / "kept.jpg")) << wide;
  }
  // Method 2 frees the original once its session holds a copy; the result,
  // the mask and the saved file are the same.
  {
    Document kept, handed;
    kept.SetSource(Photo(240, 160), ImageParams{}, "photo.jpg");
    handed.SetSource(Photo(240, 160), ImageParams{}, "photo.jpg");
    ASSERT_EQ(kept.RunMethod2({}, {}), RunOutcome::Done);
    ASSERT_EQ(handed.RunMethod2({}, {}, Document::SourcePixels::HandOver), RunOutcome::Done);
    EXPECT_FALSE(handed.HasSource());
    EXPECT_EQ(handed.Result(), kept.Result());
    EXPECT_TRUE(test::SameBits(handed.Method2Session().MaskLayer, kept.Method2Session().MaskLayer));
    kept.SaveResult(dir / "kept2.png", {});
    handed.SaveResult(dir / "handed2.png", {});
    EXPECT_EQ(test::ReadAll(dir / "handed2.png"), test::ReadAll(dir / "kept2.png"));
  }
  // A refusal still names the size of the picture it no longer holds.
  Document small;
  small.SetSource(Photo(50, 40), ImageParams{});
  Method1Params p;
  p.cellWidth = 10;
  // The refused run was given the 50 x 40 picture, and its reason still quotes that size.
  const EngineOutcome refused = small.RunMethod1(p, {}, nullptr, Document::SourcePixels::HandOver);
  EXPECT_EQ(refused, RunOutcome::Refused);
  EXPECT_NE(refused.reason.find("(50 x 40)"), std::string::npos) << refused.reason;
}

// A run that keeps nothing for re-runs gives the same result and mask, and
// the session starts anew from the original afterwards.
TEST(Document, AResultOnlyRunGivesTheSameResultAndMask) {
  test::TempDir dir;
  using After = Document::Afterwards;
  RegionalParams p;
  p.Distance = 12;
  p.Regions = 3;
  Document kept;
  kept.SetSource(Photo(240, 160), ImageParams{}, "photo.jpg");
  ASSERT_EQ(kept.RunMethod2(p, {}), RunOutcome::Done);
  kept.SaveMask(dir / "kept.png");
  for (const auto pixels : {Document::SourcePixels::Keep, Document::SourcePixels::HandOver}) {
    SCOPED_TRACE(pixels == Document::SourcePixels::Keep ? "keep" : "hand over");
    Document lean;
    lean.SetSource(Photo(240, 160), ImageParams{}, "photo.jpg");
    ASSERT_EQ(lean.RunMethod2(p, {}, pixels, After::ResultOnly), RunOutcome::Done);
    EXPECT_EQ(lean.Result(), kept.Result());
    EXPECT_EQ(lean.Tag(), kept.Tag());
    lean.SaveMask(dir / "lean.png");
    EXPECT_EQ(test::ReadAll(dir / "lean.png"), test::ReadAll(dir / "kept.png"));
    // A handed-over original leaves nothing to restart from, so the re-run checks apply only to
    // Keep.
    if (pixels == Document::SourcePixels::HandOver) continue;

    // The next use of the session finds the original, not the freed work.
    RegionSession& s = lean.Method2Session();
    // After a ResultOnly run the session has no regions and no distance map, holds the 240-wide
    // original again and has KeepWork set for the next run.
    EXPECT_TRUE(s.Regions.empty());
    EXPECT_FALSE(s.HasDistanceMap);
    EXPECT_EQ(s.Picture.Width(), 240);
    EXPECT_TRUE(s.KeepWork);
    ASSERT_EQ(lean.RunMethod2(p, {}), RunOutcome::Done);
    EXPECT_EQ(lean.Result(), kept.Result());
    EXPECT_FALSE(lean.Method2Session().Regions.empty());

    // Applying the mask keeps nothing either, with the same result as a kept run.
    ScriptedInteraction ui;
    ASSERT_EQ(kept.ApplyMask(p, {}, ui), RunOutcome::Done);
    ASSERT_EQ(lean.ApplyMask(p, {}, ui, pixels, After::ResultOnly), RunOutcome::Done);
    EXPECT_EQ(lean.Result(), kept.Result());
    EXPECT_TRUE(lean.Method2Session().Regions.empty());

    // The size check of a mask still knows the original once the copy is gone.
    lean.SetMask(TMBitmap(120, 160, TPixelFormat::pf24bit));
    try {
      lean.ApplyMask(p, {}, ui, pixels, After::ResultOnly);
      ADD_FAILURE() << "applied a mask of another size";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(),
                   "314 mask dimensions do not comply with original dimensions. (mask: 120 x 160, original: "
                   "240 x 160)");
    }
    EXPECT_EQ(lean.Result(), kept.Result());

    // A stopped run leaves the session usable.
    EXPECT_EQ(lean.RunMethod2(
                  p, [](const std::string&, double f) { return f >= 0.9; }, pixels, After::ResultOnly),
              RunOutcome::Stopped);
    // After the stop, a normal run still finishes and gives the kept result.
    ASSERT_EQ(lean.RunMethod2(p, {}), RunOutcome::Done);
    EXPECT_EQ(lean.Result(), kept.Result());
  }
}

// Esc at any point of any run: the previous result, its tag, the mask and the
// method-2 session stay exactly as they were, so nothing half-mapped (or the
// original itself) can be saved as a result, and the next re-run still works.
TEST(Document, AStoppedRunKeepsThePreviousResultMaskAndSession) {
  Document doc;
  doc.SetSource(Photo(240, 180), ImageParams{});
  RegionalParams p2;
  p2.Regions = 3;
  p2.Distance = 12;
  ASSERT_EQ(doc.RunMethod2(p2, {}), RunOutcome::Done);
  const TIEBitmap method2 = doc.Result();
  const std::string method2Tag = doc.Tag();
  const TMBitmap mask = *doc.Mask();
  const std::size_t regions = doc.Method2Session().Regions.size();
  // At least two regions are needed so the later equality check on the region count has something
  // to catch.
  ASSERT_GE(regions, 2u);

  Method1Params p1;
  p1.cellWidth = 20;
  RegionalParams moved = p2;
  moved.HiShift = 200;
  moved.Distance = 30;
  ScriptedInteraction ui;
  const struct {
    const char* run;
    std::function<RunOutcome(const Progress&)> call;
  } runs[] = {
      {"method 1", [&](const Progress& pr) { return doc.RunMethod1(p1, pr, nullptr).kind; }},
      {"method 2", [&](const Progress& pr) { return doc.RunMethod2(moved, pr).kind; }},
      {"apply mask", [&](const Progress& pr) { return doc.ApplyMask(moved, pr, ui).kind; }},
      {"hi shift",
       [&](const Progress& pr) {
         return doc.ReapplyMethod2(RegionalControl::HiShift, moved, pr, "(M2|x)").kind;
       }},
      {"distance",
       [&](const Progress& pr) {
         return doc.ReapplyMethod2(RegionalControl::Distance, moved, pr, "(M2|x)").kind;
       }},
  };
  for (const auto& r : runs) {
    // Each run is stopped at the first report whose fraction is at least this value, from the very
    // first report up to near the end.
    for (const double at : {0.0, 0.3, 0.6, 0.85, 0.95, 0.99}) {
      SCOPED_TRACE(std::string(r.run) + " stopped at " + std::to_string(at));
      const TIEBitmap result = doc.Result();  // a run that got done made the result
      const std::string tag = doc.Tag();
      bool reported = false;
      const RunOutcome outcome = r.call([&](const std::string&, double f) {
        reported = true;
        return f >= at;
      });
      // If no report reaches the fraction, the run finishes and this stop point is not tested for
      // it.
      if (outcome == RunOutcome::Done) continue;  // no report that late
      ASSERT_TRUE(reported);
      EXPECT_EQ(outcome, RunOutcome::Stopped);
      EXPECT_EQ(doc.Result(), result);
      EXPECT_EQ(doc.Tag(), tag);
      ASSERT_NE(doc.Mask(), nullptr);
      EXPECT_TRUE(test::SameBits(*doc.Mask(), mask));
      EXPECT_EQ(doc.Method2Session().Regions.size(), regions);
    }
  }
  // The kept session still carries partial re-runs: back at the first
  // parameters, they give the first result again.
  ASSERT_EQ(doc.ReapplyMethod2(RegionalControl::HiShift, p2, {}, method2Tag), RunOutcome::Done);
  ASSERT_EQ(doc.ReapplyMethod2(RegionalControl::Distance, p2, {}, method2Tag), RunOutcome::Done);
  EXPECT_EQ(doc.Result(), method2);
}

TEST(Document, AFailedOpenKeepsTheOriginalAndSavesNeedAResult) {
  test::TempDir dir;
  Document doc;
  doc.SetSource(Photo(60, 40), ImageParams{}, "first.png");
  // Opening a missing file throws but keeps the path and pixels of the earlier original.
  EXPECT_THROW(doc.Open(dir / "missing.jpg"), Exception);
  EXPECT_EQ(doc.SourcePath(), "first.png");
  EXPECT_EQ(doc.Source().Width(), 60);
  try {
    // There has been no run, so there is no result to save and no mask.
    doc.SaveResult(dir / "out.jpg", {});
    ADD_FAILURE() << "saved without a result";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "result image not found.");
  }
  try {
    doc.SaveMask(dir / "mask.png");
    ADD_FAILURE() << "saved without a mask";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "313 no mask available.");
  }
}

TEST(Document, TheResultNeverReplacesTheOriginal) {
  test::TempDir dir;
  const std::string photo = dir / "photo.png";
  SaveImageFile(photo, Photo(200, 150), ImageParams{});
  const std::string before = test::ReadAll(photo);
  std::filesystem::create_symlink(photo, dir / "link.png");
  Document doc;
  doc.Open(photo);
  Method1Params p;
  p.cellWidth = 20;
  ASSERT_EQ(doc.RunMethod1(p, {}, nullptr), RunOutcome::Done);
  // The opened file, a link to it and the same path written with ./ all name the original, so each
  // save is refused and the file's bytes stay as they were.
  for (const std::string& target : {photo, dir / "link.png", dir.path() + "/./photo.png"})
    EXPECT_THROW(doc.SaveResult(target, {}), Exception) << target;
  EXPECT_EQ(test::ReadAll(photo), before);
  // A different name is accepted, and the file written there differs from the original.
  doc.SaveResult(dir / "photo_enhanced.png", {});
  EXPECT_NE(test::ReadAll(dir / "photo_enhanced.png"), before);
}

TEST(Document, MaskRoundTripThroughFilesGivesTheSameRegions) {
  test::TempDir dir;
  Document doc;
  doc.SetSource(Photo(240, 160), ImageParams{});
  RegionalParams p;
  p.Distance = 8;
  ASSERT_EQ(doc.RunMethod2(p, {}), RunOutcome::Done);
  const TIEBitmap segmented = doc.Result();
  doc.SaveMask(dir / "mask.png");

  Document again;
  again.SetSource(Photo(240, 160), ImageParams{});
  // The mask saved from the first run is loaded from disk into a new document with the same
  // original.
  again.LoadMask(dir / "mask.png");
  ScriptedInteraction ui;
  // Applying the loaded mask has to give the segmented result again without showing any message
  // box.
  ASSERT_EQ(again.ApplyMask(p, {}, ui), RunOutcome::Done);
  EXPECT_EQ(again.Result(), segmented);
  EXPECT_TRUE(ui.boxes.empty());
}

}  // namespace
}  // namespace velmora
