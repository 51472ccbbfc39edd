// The mask editor in the window as a photographer uses it: a colour from the
// colour box, Alt to pan, Ctrl to keep the colour, undo of strokes and fills,
// the fill range, and what saving, applying and replacing the mask do to its
// changed mark and its history.
#include <QClipboard>
#include <QtTest>
#include <filesystem>

#include "app/mask_page.h"
#include "app/regions_page.h"
#include "common/mouse_events.h"
#include "common/qt_test_registry.h"
#include "image/conversions.h"
#include "kit/colors.h"
#include "support/near.h"
#include "window_harness.h"

namespace velmora {
namespace {

using test::Harness;

constexpr TColor kChosen = RGBColor(10, 200, 30);  // in no region palette

// A method-2 run of a photograph, then the mask page open in the active window.
class MaskSession {
 public:
  MaskSession() {
    h.OpenPhoto("photo.png", 480, 360);
    h.form->ShowPage(WindowPage::Method2);
    h.Click(h.form->StartButton());
    h.form->activateWindow();
    if (!QTest::qWaitForWindowActive(h.form)) qWarning("the window never became active");
    OpenPage();
  }
  void OpenPage() { h.Click(h.form->PageButton(WindowPage::Mask)); }
  TZDImage* View() const { return h.form->MI2(); }
  MaskPage& Page() const { return *h.form->Mask(); }
  // Widget coordinates of an image pixel in the editor.
  QPoint At(int x, int y) const {
    const ViewRect r = View()->ImageRect();
    const double z = View()->Zoom();
    return View()->ClientOrigin() + QPoint(r.left + Near32((x + 0.5) * z), r.top + Near32((y + 0.5) * z));
  }
  void Stroke(QPoint from, QPoint to, Qt::KeyboardModifiers keys = {}) {
    test::Press(View(), from, Qt::LeftButton, keys);
    test::Move(View(), to, Qt::LeftButton, keys);
    test::Release(View(), to, Qt::LeftButton, keys);
  }
  // A stroke in a colour of its own, so that it changes the mask wherever it goes.
  void Paint(QPoint from, QPoint to) {
    Page().ColourBox()->setCurrentColor(ToQColor(kChosen));
    Stroke(from, to);
  }
  void Undo() { QTest::keyClick(View(), Qt::Key_Z, Qt::ControlModifier); }
  // A pixel of another region than (x, y)'s, away from the picture's edges.
  TPoint OtherRegion(int x, int y) const {
    const TMBitmap& m = View()->MaskLayer();
    for (int yy = 40; yy < m.Height() - 40; yy += 10)
      for (int xx = 40; xx < m.Width() - 40; xx += 10)
        if (m.GetPixel(xx, yy) != m.GetPixel(x, y)) return TPoint{xx, yy};
    return TPoint{-1, -1};
  }

  Harness h;
};

class MaskEditorWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void theColourBoxClosesWithThePage() {
    MaskSession s;
    s.h.Click(s.Page().ColourButton());
    QVERIFY(s.Page().ColourBox()->isVisible());
    s.h.Click(s.h.form->PageButton(WindowPage::Method2));
    QCOMPARE(s.h.form->CurrentPage(), WindowPage::Method2);
    QVERIFY(!s.Page().ColourBox()->isVisible());
  }

  void aChosenColourPaintsTheNextStrokeAndCtrlKeepsTheColour() {
    MaskSession s;
    TZDImage* v = s.View();
    QCOMPARE(s.h.form->CurrentPage(), WindowPage::Mask);
    s.h.Click(s.Page().ColourButton());
    QVERIFY(s.Page().ColourBox()->isVisible());
    s.Page().ColourBox()->setCurrentColor(ToQColor(kChosen));
    QCOMPARE(v->DrawColor(), kChosen);
    // Passing over a region on the way keeps the chosen colour for the stroke.
    test::Move(v, s.At(100, 100));
    QCOMPARE(v->DrawColor(), kChosen);
    s.Stroke(s.At(100, 100), s.At(140, 100));
    QCOMPARE(v->MaskLayer().GetPixel(100, 100), kChosen);
    QCOMPARE(v->MaskLayer().GetPixel(140, 100), kChosen);
    QVERIFY(v->MaskModified());

    // After it, hovering picks again; with Ctrl the picked colour is kept over
    // another region, and the drag paints instead of panning.
    const TPoint other = s.OtherRegion(300, 250);
    QVERIFY(other.x >= 0);
    test::Move(v, s.At(300, 250));
    const TColor picked = v->MaskLayer().GetPixel(300, 250);
    QCOMPARE(v->DrawColor(), picked);
    const int xPan = v->XPan(), yPan = v->YPan();
    s.Stroke(s.At(other.x, other.y), s.At(other.x, other.y + 5), Qt::ControlModifier);
    QCOMPARE(v->DrawColor(), picked);
    QCOMPARE(v->MaskLayer().GetPixel(other.x, other.y), picked);
    QCOMPARE(v->XPan(), xPan);
    QCOMPARE(v->YPan(), yPan);
  }

  void altPansWithBothToolsAndEditsNothing() {
    MaskSession s;
    TZDImage* v = s.View();
    v->SetZoom(2);
    const TMBitmap before = v->MaskLayer();
    const QPoint centre = v->contentsRect().center();
    for (const bool fill : {false, true}) {
      s.Page().ChooseFill(fill);
      const int xPan = v->XPan(), yPan = v->YPan();
      s.Stroke(centre, centre + QPoint(-40, -30), Qt::AltModifier);
      QVERIFY2(v->XPan() != xPan && v->YPan() != yPan, fill ? "fill tool" : "brush");
      QVERIFY(test::SameBits(v->MaskLayer(), before));
      QCOMPARE(v->UndoCount(), std::size_t(0));
    }
    // Without Alt the fill tool fills once and the drag does not pan.
    const int xPan = v->XPan(), yPan = v->YPan();
    s.Stroke(centre, centre + QPoint(-40, -30));
    QCOMPARE(v->UndoCount(), std::size_t(1));
    QCOMPARE(v->XPan(), xPan);
    QCOMPARE(v->YPan(), yPan);
  }

  void undoTakesBackStrokesAndFillsOneAtATime() {
    MaskSession s;
    TZDImage* v = s.View();
    QVERIFY(!s.h.form->CanUndoMaskEdit());
    // The editor reads the document's original where it is, without a copy.
    QCOMPARE(v->CleanPixels().Memory, s.h.form->Doc().Source().ScanLine(0));
    const TMBitmap original = v->MaskLayer();
    s.Paint(s.At(60, 60), s.At(200, 80));
    const TMBitmap stroked = v->MaskLayer();
    QVERIFY(!test::SameBits(stroked, original));
    QCOMPARE(v->UndoCount(), std::size_t(1));
    QVERIFY(s.h.form->CanUndoMaskEdit());
    s.Page().ChooseFill(true);
    test::Press(v, s.At(300, 200));
    test::Release(v, s.At(300, 200));
    QCOMPARE(v->UndoCount(), std::size_t(2));

    s.Undo();
    QVERIFY(test::SameBits(v->MaskLayer(), stroked));
    s.Undo();
    QVERIFY(test::SameBits(v->MaskLayer(), original));
    QVERIFY(!v->MaskModified());
    QVERIFY(!s.h.form->CanUndoMaskEdit());
    // What is shown follows: the picture is the clean copy blended with the mask again.
    const int merge = v->MergePercent();
    const TColor shown = v->Picture().GetPixel(100, 70), clean = v->CleanCopy().GetPixel(100, 70),
                 mask = original.GetPixel(100, 70);
    for (int c = 0; c < 3; ++c) {
      const auto channel = [c](TColor t) { return static_cast<int>((t >> (8 * c)) & 0xFF); };
      QVERIFY(std::abs(channel(shown) - (channel(clean) * merge + channel(mask) * (100 - merge)) / 100) <= 1);
    }
  }

  void theFillRangeRedoesOnlyAFillOfTheCurrentToolInItsColour() {
    MaskSession s;
    TZDImage* v = s.View();
    s.Page().ChooseFill(true);
    const TColor fillColour = v->DrawColor();
    test::Press(v, s.At(240, 180));
    test::Release(v, s.At(240, 180));
    const TMBitmap wide = v->MaskLayer();
    // A colour chosen after the fill does not repaint it.
    s.Page().ColourBox()->setCurrentColor(ToQColor(kChosen));
    s.Page().Range()->SetValue(3);
    QCOMPARE(v->UndoCount(), std::size_t(1));
    QVERIFY(!test::SameBits(v->MaskLayer(), wide));
    QCOMPARE(v->MaskLayer().GetPixel(v->LastFillPoint().x, v->LastFillPoint().y), fillColour);

    // A brush stroke after it: the range has nothing of this tool to re-do.
    s.Page().ChooseFill(false);
    s.Paint(s.At(50, 50), s.At(80, 50));
    s.Page().ChooseFill(true);
    const TMBitmap stroked = v->MaskLayer();
    s.Page().Range()->SetValue(200);
    QVERIFY(test::SameBits(v->MaskLayer(), stroked));
    QCOMPARE(v->UndoCount(), std::size_t(2));
  }

  void savingClearsTheChangedMarkApplyingKeepsIt() {
    MaskSession s;
    TZDImage* v = s.View();
    s.Paint(s.At(60, 60), s.At(200, 80));
    s.h.Click(s.h.form->MaskButton());
    QCOMPARE(s.h.form->CurrentPage(), WindowPage::Method2);
    QVERIFY(s.h.ui.asked.empty());
    QVERIFY(v->MaskModified());
    // Closing asks about the applied, unsaved mask; "cancel" keeps the window.
    s.h.ui.SetAnswers({2});
    QVERIFY(!s.h.form->close());
    QCOMPARE(s.h.ui.asked.size(), std::size_t(1));
    QVERIFY(s.h.ui.asked[0].rfind("mask changed, ", 0) == 0);

    const std::string file = s.h.dir / "edited mask.bmp";
    s.h.form->SaveMaskDialog = [&](const std::string&, const std::string&) { return file; };
    QVERIFY(s.h.form->SaveMaskFromMenu());
    QVERIFY(std::filesystem::exists(file));
    QVERIFY(!v->MaskModified());
  }

  // Ctrl+V goes to the view the last menu was opened for: nothing before any
  // menu, a new mask after the result view's menu, a new original after the
  // left view's; replacing the original asks about the changed mask first.
  void pasteGoesWhereTheLastMenuWasAndAsksBeforeAChangedMaskGoes() {
    MaskSession s;
    s.Paint(s.At(60, 60), s.At(200, 80));
    const TMBitmap painted = s.View()->MaskLayer();
    QImage pasted(480, 360, QImage::Format_RGB32);
    pasted.fill(QColor(200, 30, 30));
    QGuiApplication::clipboard()->setImage(pasted);
    const std::string photo = s.h.form->Doc().SourcePath();
    auto paste = [&] { QTest::keyClick(s.View(), Qt::Key_V, Qt::ControlModifier); };

    paste();  // no menu yet
    QCOMPARE(s.h.form->Doc().SourcePath(), photo);
    QVERIFY(s.h.ui.asked.empty());
    QCOMPARE(s.h.form->CurrentPage(), WindowPage::Mask);

    s.h.form->SetContextView(s.h.form->MI1());
    s.h.ui.SetAnswers({2});  // "cancel": everything stays
    paste();
    QCOMPARE(s.h.ui.asked.size(), std::size_t(1));
    QVERIFY(s.h.ui.asked[0].rfind("mask changed, ", 0) == 0);
    QCOMPARE(s.h.form->Doc().SourcePath(), photo);
    QCOMPARE(s.h.form->CurrentPage(), WindowPage::Mask);
    QVERIFY(s.View()->MaskModified());
    QVERIFY(test::SameBits(s.View()->MaskLayer(), painted));

    s.h.ui.SetAnswers({1});  // "no": the edits go, the pasted picture is the original
    paste();
    QCOMPARE(s.h.ui.asked.size(), std::size_t(2));
    QVERIFY(s.h.form->Doc().SourcePath() != photo);
    QCOMPARE(s.h.form->Doc().Source().Width(), 480);
    QVERIFY(!s.h.form->Doc().HasResult());
  }

  void aRunALoadedMaskOrANewOriginalStartsAFreshHistory() {
    MaskSession s;
    TZDImage* v = s.View();
    const std::string maskFile = s.h.dir / "mask.bmp";
    s.h.form->SaveMaskDialog = [&](const std::string&, const std::string&) { return maskFile; };
    QVERIFY(s.h.form->SaveMaskFromMenu());

    // Applying keeps the history: back on the page the stroke can still be taken back.
    const TMBitmap original = v->MaskLayer();
    s.Paint(s.At(60, 60), s.At(200, 80));
    s.h.Click(s.h.form->MaskButton());
    s.OpenPage();
    QCOMPARE(v->UndoCount(), std::size_t(1));
    s.Undo();
    QVERIFY(test::SameBits(v->MaskLayer(), original));

    // A new segmentation: asked about first, then no history and no mark.
    s.Stroke(s.At(60, 60), s.At(200, 80));
    s.h.ui.SetAnswers({1});
    s.h.form->ShowPage(WindowPage::Method2);
    s.h.Click(s.h.form->StartButton());
    QCOMPARE(v->UndoCount(), std::size_t(0));
    QVERIFY(!v->MaskModified());

    // A loaded mask.
    s.OpenPage();
    s.Stroke(s.At(60, 60), s.At(200, 80));
    s.h.ui.SetAnswers({1});
    QVERIFY(s.h.form->OpenMask(maskFile));
    QCOMPARE(s.h.form->CurrentPage(), WindowPage::Method2);
    QCOMPARE(v->UndoCount(), std::size_t(0));

    // A new original drops the old one's mask, regions and history; a method-1
    // run does not bring its controls back.
    s.OpenPage();
    s.Stroke(s.At(60, 60), s.At(200, 80));
    s.h.ui.SetAnswers({1});
    QVERIFY(!s.h.OpenPhoto("other.png", 300, 200).empty());
    QCOMPARE(v->UndoCount(), std::size_t(0));
    QVERIFY(!s.h.form->Doc().Method2Session().NamedImage("mask"));
    QVERIFY(v->NamedImageNames().empty());
    s.h.form->ShowPage(WindowPage::Method1);
    s.h.Click(s.h.form->StartButton());
    QVERIFY(s.h.form->Doc().HasResult());
    for (WindowPage p : {WindowPage::Mask, WindowPage::Regions}) QVERIFY(s.h.form->PageButton(p)->isHidden());
    QVERIFY(s.h.form->MaskButton()->isHidden());
  }

  void applyMaskOnTheRegionsPageGoesBackToMethod2() {
    MaskSession s;
    s.h.Click(s.h.form->PageButton(WindowPage::Regions));
    QCOMPARE(s.h.form->CurrentPage(), WindowPage::Regions);
    QVERIFY(!s.h.form->MI1()->Labels().empty());
    s.h.Click(s.h.form->MaskButton());
    QCOMPARE(s.h.form->CurrentPage(), WindowPage::Method2);
    QVERIFY(s.h.form->MI1()->Labels().empty());
    QCOMPARE(s.h.form->MI1()->ImageName(), QStringLiteral("original"));
    TMBitmap original;
    IEBitmapToMBitmap(s.h.form->Doc().Source(), original);
    QVERIFY(test::SameBits(s.h.form->MI1()->Picture(), original));
    QVERIFY(s.h.form->Doc().HasResult());
  }
};

VELMORA_QT_TEST(MaskEditorWindowTest);

}  // namespace
}  // namespace velmora

#include "mask_editor_window_test.moc"
