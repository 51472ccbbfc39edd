// The mask editor's pixel work without widgets: dab, blend, fill, undo files.
#include "views/mask_edit.h"

#include <sys/stat.h>

#include <QtTest>
#include <filesystem>
#include <fstream>

#include "support/exception.h"
#include "views/mask_undo.h"
#include "views_test.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Blue stands for the untouched mask, and red and green stand for painted regions.
constexpr TColor kBlue = RGBColor(0, 0, 255), kRed = RGBColor(255, 0, 0), kGreen = RGBColor(0, 255, 0);

}  // namespace

using test::BoxOf;
using test::CountOf;
using test::Filled;

// Each private slot runs as one test case. A slot ending in _data supplies the rows for the slot
// of the same name.
class MaskEditTest : public QObject {
  Q_OBJECT
 private slots:
  void roundDabIsADiscOfTheRadius() {
    TMBitmap mask = Filled(200, 200, kBlue);
    const TRect touched = PaintBrushDab(mask, TPoint{100, 100}, 32, false, kRed);
    // The rectangle is centre ± radius, exclusive on the right and bottom. BoxOf on red must equal
    // it, so nothing is painted outside.
    QCOMPARE(touched, (TRect{68, 68, 132, 132}));
    QCOMPARE(BoxOf(mask, kRed), touched);
    // Round: the corners of the square stay, the row and column through the centre are full.
    QCOMPARE(mask.GetPixel(68, 68), kBlue);
    QCOMPARE(mask.GetPixel(131, 131), kBlue);
    QCOMPARE(mask.GetPixel(68, 99), kRed);
    QCOMPARE(mask.GetPixel(131, 100), kRed);
    // The area is that of a circle of radius 32 (π · 32² ≈ 3217).
    QVERIFY(qAbs(CountOf(mask, kRed) - 3217) < 60);
  }

  void squareDabAndClipping() {
    TMBitmap mask = Filled(50, 40, kBlue);
    const TRect touched = PaintBrushDab(mask, TPoint{2, 38}, 5, true, kRed);
    // Radius 5 at (2, 38) spans x −3..7 and y 33..43. Clipping to the 50 × 40 bitmap leaves a 7 ×
    // 7 square.
    QCOMPARE(touched, (TRect{0, 33, 7, 40}));
    QCOMPARE(CountOf(mask, kRed), 7 * 7);
    // A zero radius, or a dab wholly off the bitmap, paints nothing and returns an empty
    // rectangle.
    QCOMPARE(PaintBrushDab(mask, TPoint{10, 10}, 0, false, kRed), TRect{});
    QCOMPARE(PaintBrushDab(mask, TPoint{-20, 10}, 5, false, kRed), TRect{});
  }

  void composeBlendsOnlyTheRectangle() {
    TMBitmap clean = Filled(20, 10, RGBColor(100, 100, 100));
    TMBitmap mask = Filled(20, 10, RGBColor(201, 0, 50));
    TMBitmap picture = Filled(20, 10, RGBColor(7, 7, 7));
    ComposeMaskRect(picture, clean.ISB(), mask, 50, TRect{5, 2, 10, 6});
    // At 50 the red channel is (100 + 201) / 2 = 150.5, which rounds to 150. Green gives (100 + 0)
    // / 2 = 50, and blue gives (100 + 50) / 2 = 75.
    QCOMPARE(picture.GetPixel(5, 2), RGBColor(150, 50, 75));  // 150.5 ties to even
    QCOMPARE(picture.GetPixel(9, 5), RGBColor(150, 50, 75));
    // Columns 4 and 10 sit just outside the half-open rectangle x 5..10, so they keep their old
    // colour.
    QCOMPARE(picture.GetPixel(4, 2), RGBColor(7, 7, 7));
    QCOMPARE(picture.GetPixel(10, 2), RGBColor(7, 7, 7));
    // At 100 the pixel equals the clean copy's.
    ComposeMaskRect(picture, clean.ISB(), mask, 100, TRect{0, 0, 20, 10});
    QCOMPARE(picture.GetPixel(0, 0), RGBColor(100, 100, 100));
  }

  // Tiles of 128 over 300 × 200 form 3 × 2 tiles. The right column is 44 pixels wide and the
  // bottom row 72 pixels high.
  void pendingBlendCompletesOnlyTheTilesNeeded() {
    // 300 × 200: tiles of 128 leave partial ones at the right and bottom.
    const TMBitmap clean = test::Pattern(300, 200);
    TMBitmap mask = Filled(300, 200, kBlue);
    PaintBrushDab(mask, TPoint{200, 100}, 60, false, kGreen);
    TMBitmap expected = clean;
    ComposeMaskRect(expected, clean.ISB(), mask, 37, TRect{0, 0, 300, 200});

    TMBitmap picture = clean;
    PendingBlend pending;
    pending.MarkAll(300, 200);
    QVERIFY(pending.Any());
    // A rectangle wholly at negative coordinates touches no tile.
    pending.Complete(picture, clean.ISB(), mask, 37, TRect{-50, -50, -1, -1});
    // This completes the partial tile at column 2, row 1.
    pending.Complete(picture, clean.ISB(), mask, 37, TRect{290, 190, 295, 195});  // the last, partial tile
    // A single pixel at (130, 10) is enough to complete the whole tile at column 1, row 0.
    pending.Complete(picture, clean.ISB(), mask, 37, TRect{130, 10, 131, 11});
    // (299, 199) and (256, 128) lie in the partial tile, and (128, 0) and (255, 127) are the
    // corners of tile 1, 0.
    for (const TPoint p : {TPoint{299, 199}, TPoint{256, 128}, TPoint{128, 0}, TPoint{255, 127}})
      QCOMPARE(picture.GetPixel(p.x, p.y), expected.GetPixel(p.x, p.y));
    // Tiles nobody asked for are left as they were.
    for (const TPoint p : {TPoint{0, 0}, TPoint{127, 127}, TPoint{256, 0}, TPoint{0, 199}})
      QCOMPARE(picture.GetPixel(p.x, p.y), clean.GetPixel(p.x, p.y));
    // Four tiles are still waiting.
    QVERIFY(pending.Any());
    pending.Complete(picture, clean.ISB(), mask, 37, TRect{0, 0, 300, 200});
    QVERIFY(!pending.Any());
    // Completing tile by tile must give the same bits as one compose over the whole bitmap.
    QVERIFY(test::SameBits(picture, expected));
  }

  void reducedBlendIsTheReductionOfTheBlend_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<double>("zoom");
    QTest::newRow("dropping 0.3") << int(TZoomStyle::zsFastDownDrop) << 0.3;
    QTest::newRow("dropping 0.07") << int(TZoomStyle::zsFastDownDrop) << 0.07;
    QTest::newRow("colour on colour 0.5") << int(TZoomStyle::zsStretchBlt2) << 0.5;
    // A zoom of 0.999 checks the reduction just below 1:1.
    QTest::newRow("nearly 1:1") << int(TZoomStyle::zsFastDownDrop) << 0.999;
  }
  void reducedBlendIsTheReductionOfTheBlend() {
    QFETCH(int, style);
    QFETCH(double, zoom);
    // The odd size 301 × 203 keeps the reduced width and height from dividing evenly.
    const TMBitmap clean = test::Pattern(301, 203);
    TMBitmap mask = Filled(301, 203, kBlue);
    PaintBrushDab(mask, TPoint{150, 100}, 70, false, kRed);
    TMBitmap blended = clean;
    ComposeMaskRect(blended, clean.ISB(), mask, 61, TRect{0, 0, 301, 203});
    TMBitmap expected, copy, scratch;
    BuildReducedCopy(blended.ISB(), zoom, TZoomStyle(style), expected);
    // Blending while reducing must match reducing the finished blend, bit for bit.
    ComposeReducedCopy(clean.ISB(), mask, 61, zoom, TZoomStyle(style), copy, scratch);
    QVERIFY(test::SameBits(copy, expected));
  }

  void fillFollowsTheCleanCopyOrTheMaskRegion() {
    // Clean copy: left half dark, right half bright; mask: top half green, bottom blue.
    TMBitmap clean = Filled(40, 20, RGBColor(20, 20, 20));
    for (int y = 0; y < 20; ++y)
      for (int x = 20; x < 40; ++x) clean.SetPixel(x, y, RGBColor(200, 200, 200));
    TMBitmap mask = Filled(40, 20, kBlue);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 40; ++x) mask.SetPixel(x, y, kGreen);
    TMBitmap m = mask;
    // With false the fill follows the clean copy. From (3, 3) it takes the dark left half, 20 × 20
    // = 400 pixels, across the mask's green/blue border.
    PaintSelection(m, FillSelection(clean.ISB(), m, TPoint{3, 3}, 30, false), kRed);
    QCOMPARE(BoxOf(m, kRed), (TRect{0, 0, 20, 20}));
    QCOMPARE(BoundsOf(FillSelection(clean.ISB(), m, TPoint{3, 3}, 30, false)), (TRect{0, 0, 20, 20}));
    // An empty selection has empty bounds.
    QCOMPARE(BoundsOf({}), TRect{});
    QCOMPARE(CountOf(m, kRed), 400);
    m = mask;
    // With true it follows the mask instead, taking the blue bottom half across the clean copy's
    // dark/bright border.
    PaintSelection(m, FillSelection(clean.ISB(), m, TPoint{30, 15}, 30, true), kRed);
    QCOMPARE(BoxOf(m, kRed), (TRect{0, 10, 40, 20}));
    // A range of 1 selects only equal colours; a range of 0 nothing.
    QCOMPARE(FillSelection(clean.ISB(), mask, TPoint{3, 3}, 1, false).size(), 400u);
  }

  void undoStackRestoresAndLeavesNothing() {
    test::TempDir base;
    TMBitmap mask = Filled(30, 20, kBlue);
    const TMBitmap original = mask;
    std::string folder;
    {
      // The folder goes at base/Temp_MI2, and the three pushes write UD0.bmp through UD2.bmp.
      MaskUndoStack undo("Temp_MI2", base.path());
      for (TColor c : {kRed, kGreen, RGBColor(9, 9, 9)}) {
        undo.Push(mask);
        PaintBrushDab(mask, TPoint{15, 10}, 4, true, c);
      }
      folder = undo.Folder();
      QCOMPARE(fs::path(folder), fs::path(base.path()) / "Temp_MI2");
      QVERIFY(fs::exists(fs::path(folder) / "UD0.bmp"));
      QVERIFY(fs::exists(fs::path(folder) / "UD2.bmp"));
      struct stat st {};
      QCOMPARE(::stat(folder.c_str(), &st), 0);
      // The folder is created readable only by its owner.
      QCOMPARE(int(st.st_mode & 0777), 0700);
      // Popping until false walks back to the first pushed state, removing each file as it goes.
      while (undo.Pop(mask)) {
      }
      QCOMPARE(undo.Count(), 0u);
      QVERIFY(fs::is_empty(folder));
    }
    QCOMPARE(mask.GetPixel(15, 10), original.GetPixel(15, 10));
    QCOMPARE(CountOf(mask, kBlue), 600);
    // Destroying the stack removes the folder.
    QVERIFY(!fs::exists(folder));
  }

  void linksPlantedInTheUndoFolderNeverLeadOut_data() {
    QTest::addColumn<int>("oldMode");
    QTest::newRow("our private folder") << 0700;
    // The folder already exists, in one case private and in the other open to all.
    QTest::newRow("left open to others") << 0777;
  }
  void linksPlantedInTheUndoFolderNeverLeadOut() {
    QFETCH(int, oldMode);
    test::TempDir base;
    const std::string outside = base.Write("photo.jpg", "the user's photograph");
    const std::string folder = base.Folder("Temp_MI2");
    ::chmod(folder.c_str(), static_cast<mode_t>(oldMode));
    // Links where the states go, and one more beside them.
    fs::create_symlink(outside, folder + "/UD0.bmp");
    // The extra link checks the final removal too, not just the state files.
    fs::create_symlink(outside, folder + "/planted");
    TMBitmap mask = Filled(8, 6, kBlue);
    {
      MaskUndoStack undo("Temp_MI2", base.path());
      undo.Push(mask);
      // An existing folder of that name is reused.
      QCOMPARE(undo.Folder(), folder);
      struct stat st {};
      QCOMPARE(::lstat(folder.c_str(), &st), 0);
      // lstat reads the folder itself. Its mode must be back to 0700 even when it started at 0777.
      QCOMPARE(int(st.st_mode & 07777), 0700);
      // The push replaced the link at UD0.bmp with a regular file.
      QVERIFY(!fs::is_symlink(folder + "/UD0.bmp"));
      PaintBrushDab(mask, TPoint{4, 3}, 2, true, kRed);
      QVERIFY(undo.Pop(mask));
      // All 8 × 6 = 48 pixels are blue again after the pop.
      QCOMPARE(CountOf(mask, kBlue), 48);
      // A link is put at the next state's name just before the stack is destroyed.
      fs::create_symlink(outside, folder + "/UD1.bmp");
    }
    // The folder and every link in it are gone, and the photograph's content is unchanged, so the
    // removal never followed a link.
    QVERIFY(!fs::exists(folder) && !fs::is_symlink(folder));
    QCOMPARE(test::ReadAll(outside), std::string("the user's photograph"));
  }

  void undoFolderThatIsALinkIsNeverUsed() {
    test::TempDir base;
    const fs::path elsewhere = fs::path(base.path()) / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    std::ofstream(elsewhere / "keep.txt") << "mine";
    // The target is a private folder of this user, yet the link to it must still be refused.
    fs::create_directory_symlink(elsewhere, fs::path(base.path()) / "Temp_MI2");
    {
      MaskUndoStack undo("Temp_MI2", base.path());
      bool refused = false;
      try {
        undo.Push(Filled(4, 4, kBlue));
      } catch (const Exception& e) {
        refused = QString(e.what()).startsWith("The undo folder is not a private folder of this user: ");
      }
      QVERIFY(refused);
      // A refused push leaves no state behind.
      QCOMPARE(undo.Count(), 0u);
    }
    // The link, its target and the target's file are all left as they were, with no state file
    // written there.
    QVERIFY(fs::is_symlink(fs::path(base.path()) / "Temp_MI2"));
    QVERIFY(fs::exists(elsewhere / "keep.txt"));
    QVERIFY(!fs::exists(elsewhere / "UD0.bmp"));
  }
};

VELMORA_VIEWS_TEST(MaskEditTest);

}  // namespace velmora

#include "mask_edit_test.moc"
