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

constexpr TColor kBlue = RGBColor(0, 0, 255), kRed = RGBColor(255, 0, 0), kGreen = RGBColor(0, 255, 0);

}  // namespace

using test::BoxOf;
using test::CountOf;
using test::Filled;
using test::TempFolder;

class MaskEditTest : public QObject {
  Q_OBJECT
 private slots:
  void roundDabIsADiscOfTheRadius() {
    TMBitmap mask = Filled(200, 200, kBlue);
    const TRect touched = PaintBrushDab(mask, TPoint{100, 100}, 32, false, kRed);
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
    QCOMPARE(touched, (TRect{0, 33, 7, 40}));
    QCOMPARE(CountOf(mask, kRed), 7 * 7);
    QCOMPARE(PaintBrushDab(mask, TPoint{10, 10}, 0, false, kRed), TRect{});
    QCOMPARE(PaintBrushDab(mask, TPoint{-20, 10}, 5, false, kRed), TRect{});
  }

  void composeBlendsOnlyTheRectangle() {
    TMBitmap clean = Filled(20, 10, RGBColor(100, 100, 100));
    TMBitmap mask = Filled(20, 10, RGBColor(201, 0, 50));
    TMBitmap picture = Filled(20, 10, RGBColor(7, 7, 7));
    ComposeMaskRect(picture, clean, mask, 50, TRect{5, 2, 10, 6});
    QCOMPARE(picture.GetPixel(5, 2), RGBColor(150, 50, 75));  // 150.5 ties to even
    QCOMPARE(picture.GetPixel(9, 5), RGBColor(150, 50, 75));
    QCOMPARE(picture.GetPixel(4, 2), RGBColor(7, 7, 7));
    QCOMPARE(picture.GetPixel(10, 2), RGBColor(7, 7, 7));
    ComposeMaskRect(picture, clean, mask, 100, TRect{0, 0, 20, 10});
    QCOMPARE(picture.GetPixel(0, 0), RGBColor(100, 100, 100));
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
    PaintSelection(m, FillSelection(clean, m, TPoint{3, 3}, 30, false), kRed);
    QCOMPARE(BoxOf(m, kRed), (TRect{0, 0, 20, 20}));
    QCOMPARE(BoundsOf(FillSelection(clean, m, TPoint{3, 3}, 30, false)), (TRect{0, 0, 20, 20}));
    QCOMPARE(BoundsOf({}), TRect{});
    QCOMPARE(CountOf(m, kRed), 400);
    m = mask;
    PaintSelection(m, FillSelection(clean, m, TPoint{30, 15}, 30, true), kRed);
    QCOMPARE(BoxOf(m, kRed), (TRect{0, 10, 40, 20}));
    // A range of 1 selects only equal colours; a range of 0 nothing.
    QCOMPARE(FillSelection(clean, mask, TPoint{3, 3}, 1, false).size(), 400u);
  }

  void undoStackRestoresAndLeavesNothing() {
    TempFolder base;
    TMBitmap mask = Filled(30, 20, kBlue);
    const TMBitmap original = mask;
    std::string folder;
    {
      MaskUndoStack undo("Temp_MI2", base.path.string());
      for (TColor c : {kRed, kGreen, RGBColor(9, 9, 9)}) {
        undo.Push(mask);
        PaintBrushDab(mask, TPoint{15, 10}, 4, true, c);
      }
      folder = undo.Folder();
      QCOMPARE(fs::path(folder), base.path / "Temp_MI2");
      QVERIFY(fs::exists(fs::path(folder) / "UD0.bmp"));
      QVERIFY(fs::exists(fs::path(folder) / "UD2.bmp"));
      struct stat st {};
      QCOMPARE(::stat(folder.c_str(), &st), 0);
      QCOMPARE(int(st.st_mode & 0777), 0700);
      while (undo.Pop(mask)) {
      }
      QCOMPARE(undo.Count(), 0u);
      QVERIFY(fs::is_empty(folder));
    }
    QCOMPARE(mask.GetPixel(15, 10), original.GetPixel(15, 10));
    QCOMPARE(CountOf(mask, kBlue), 600);
    QVERIFY(!fs::exists(folder));
  }

  void undoFolderThatIsALinkIsNeverUsed() {
    TempFolder base;
    const fs::path elsewhere = base.path / "elsewhere";
    fs::create_directory(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    std::ofstream(elsewhere / "keep.txt") << "mine";
    fs::create_directory_symlink(elsewhere, base.path / "Temp_MI2");
    {
      MaskUndoStack undo("Temp_MI2", base.path.string());
      bool refused = false;
      try {
        undo.Push(Filled(4, 4, kBlue));
      } catch (const Exception& e) {
        refused = QString(e.what()).startsWith("The undo folder is not a private folder of this user: ");
      }
      QVERIFY(refused);
      QCOMPARE(undo.Count(), 0u);
    }
    QVERIFY(fs::is_symlink(base.path / "Temp_MI2"));
    QVERIFY(fs::exists(elsewhere / "keep.txt"));
    QVERIFY(!fs::exists(elsewhere / "UD0.bmp"));
  }
};

VELMORA_VIEWS_TEST(MaskEditTest);

}  // namespace velmora

#include "mask_edit_test.moc"
