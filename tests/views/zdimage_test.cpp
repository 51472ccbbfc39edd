// The mask editor view: brush by mouse at different zooms, colour picking, fills
// with undo, clicks beside the image, the size check, labels and named images.
#include "views/zdimage.h"

#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QSet>
#include <QtTest>
#include <filesystem>

#include "regional_mapping/mask_model.h"
#include "support/exception.h"
#include "views/view_cursors.h"
#include "views_test.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::BoxOf;
using test::Filled;

constexpr TColor kBlue = RGBColor(0, 0, 255), kRed = RGBColor(255, 0, 0), kGreen = RGBColor(0, 255, 0);

// A 400 × 400 client area showing a grey picture of w × h with a blue mask.
std::unique_ptr<TZDImage> Editor(int w, int h, const fs::path& undoBase = {}) {
  auto v = std::make_unique<TZDImage>();
  v->setObjectName("MI2");
  v->SetDesign(TMVclDesign::mvNone);
  v->SetMargins(0, 0);
  v->resize(400, 400);
  const TMBitmap grey = Filled(w, h, RGBColor(128, 128, 128));
  v->SetPicture(grey);
  v->SetCleanCopy(grey);
  v->CreateMaskLayer(0);
  if (!undoBase.empty()) v->SetUndoBaseFolder(undoBase.string());
  v->ShowBlended();
  return v;
}

// The editor with what the tests look into: the picture as it is (without
// completing its blend) and the areas painted.
class ProbedEditor : public TZDImage {
 public:
  using TMImage::PictureAsIs;
  QRegion painted;

 protected:
  void paintEvent(QPaintEvent* e) override {
    painted += e->region();
    TZDImage::paintEvent(e);
  }
};

// A shown 1200 × 800 editor in a 400 × 300 view: a patterned clean copy
// with a mask of two regions. `complete` blends the whole picture at once, as a
// reference to compare the screen with.
std::unique_ptr<ProbedEditor> ShownEditor(bool complete, bool framed = false) {
  auto v = std::make_unique<ProbedEditor>();
  v->setObjectName("MI2");
  if (!framed) {  // else the kit's shaped frame, with marks where the image is cut
    v->SetDesign(TMVclDesign::mvNone);
    v->SetMargins(0, 0);
  }
  v->resize(400, 300);
  const TMBitmap clean = test::Pattern(1200, 800);
  TMBitmap mask = Filled(1200, 800, kBlue);
  test::FillRect(mask, 500, 0, 700, 800, kGreen);
  v->SetPicture(clean);
  v->SetCleanCopy(clean);
  v->SetMaskLayer(mask);
  v->SetImageName("edit mask");
  v->SetLabels({TKtLabel{100, 100, 0, 0, "1"}, TKtLabel{700, 400, 0, 0, "2"}});
  v->ShowBlended();
  if (complete) v->Picture();
  v->show();
  QCoreApplication::processEvents();
  return v;
}

// What the window shows now, as the window system has it (not painted afresh).
QImage OnScreen(QWidget& w) {
  return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}
QImage Rendered(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

QPoint ScreenOf(const TZDImage& v, int x, int y) {
  const ViewRect r = v.ImageRect();
  return QPoint(r.left + int(x * v.Zoom()), r.top + int(y * v.Zoom()));
}

int BluePixels(const QImage& shot, const QRect& where) {
  int n = 0;
  for (int y = where.top(); y <= where.bottom(); ++y)
    for (int x = where.left(); x <= where.right(); ++x) {
      // Caption pixels: blue, or blue blended into the picture (whose red is 64).
      const QRgb c = shot.pixel(x, y);
      n += qRed(c) < 40 && qBlue(c) > 200;
    }
  return n;
}

}  // namespace

class ZDImageTest : public QObject {
  Q_OBJECT
 private slots:
  void brushKeepsItsScreenSize_data() {
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("imageRadius");
    QTest::newRow("zoom 0.5") << 0.5 << 32;
    QTest::newRow("zoom 2") << 2.0 << 8;
  }
  void brushKeepsItsScreenSize() {
    QFETCH(double, zoom);
    QFETCH(int, imageRadius);
    auto v = Editor(400, 400);
    v->SetZoom(zoom);
    v->StartEditing(16, false);
    QVERIFY(v->Editing());
    QVERIFY(!v->LeftBtnPan());
    v->SetFixedColor(kRed);
    const QPoint at = ScreenOf(*v, 200, 200);
    test::Press(v.get(), at);
    QCOMPARE(BoxOf(v->MaskLayer(), kRed),
             (TRect{200 - imageRadius, 200 - imageRadius, 200 + imageRadius, 200 + imageRadius}));
    QVERIFY(v->MaskModified());
    QCOMPARE(v->FixedColor(), std::int64_t(-1));  // for one stroke only
    // The shown picture is the blend of the clean copy and the mask.
    QCOMPARE(v->Picture().GetPixel(200, 200), RGBColor(192, 64, 64));
    QCOMPARE(v->Picture().GetPixel(0, 0), RGBColor(64, 64, 192));
    test::Release(v.get(), at);
  }

  void brushPicksTheRegionColourUnlessCtrlIsHeld() {
    auto v = Editor(400, 400);  // zoom 1: image at (0, 0)
    // Left half green, right half blue.
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 200; ++x) v->MaskLayer().SetPixel(x, y, kGreen);
    v->StartEditing(10, false);
    QCOMPARE(v->DrawColor(), RegionPalette().front().Colour());
    int picks = 0;
    connect(v.get(), &TZDImage::OnColorPick, [&] { ++picks; });
    // Hovering picks; a press on the blue region paints blue across the border.
    test::Move(v.get(), QPoint(100, 100));
    QCOMPARE(v->DrawColor(), kGreen);
    test::Press(v.get(), QPoint(205, 100));
    QCOMPARE(v->DrawColor(), kBlue);
    QCOMPARE(v->MaskLayer().GetPixel(197, 100), kBlue);
    // Dragging keeps the colour, even over the green region.
    test::Move(v.get(), QPoint(150, 300), Qt::LeftButton);
    QCOMPARE(v->MaskLayer().GetPixel(150, 300), kBlue);
    test::Release(v.get(), QPoint(150, 300));
    QVERIFY(picks >= 2);
    // With Ctrl: hover green, then press on blue: the stroke stays green.
    test::Move(v.get(), QPoint(50, 50));
    QCOMPARE(v->DrawColor(), kGreen);
    test::Press(v.get(), QPoint(300, 50), Qt::LeftButton, Qt::ControlModifier);
    QCOMPARE(v->DrawColor(), kGreen);
    QCOMPARE(v->MaskLayer().GetPixel(300, 50), kGreen);
  }

  void aQuickStrokeLeavesNoGapsAndUndoesAsOne() {
    test::TempDir base;
    auto v = Editor(400, 400, base.path());  // zoom 1: image at (0, 0)
    const TMBitmap before = v->MaskLayer();
    v->StartEditing(6, false);
    v->SetFixedColor(kRed);
    // Two moves far apart, as a quick hand gives them.
    test::Press(v.get(), QPoint(20, 200));
    test::Move(v.get(), QPoint(380, 200), Qt::LeftButton);
    test::Move(v.get(), QPoint(380, 40), Qt::LeftButton);
    test::Release(v.get(), QPoint(380, 40));
    for (int x = 20; x <= 380; ++x) QCOMPARE(v->MaskLayer().GetPixel(x, 200), kRed);
    for (int y = 40; y <= 200; ++y) QCOMPARE(v->MaskLayer().GetPixel(380, y), kRed);
    QCOMPARE(v->UndoCount(), 1u);
    v->UndoMaskEdit();
    QVERIFY(test::SameBits(v->MaskLayer(), before));
    // The whole stroke is shown again as it was.
    QCOMPARE(v->Picture().GetPixel(200, 200), v->Picture().GetPixel(200, 300));
  }

  void threeFillsAndThreeUndos() {
    test::TempDir base;
    auto v = Editor(60, 40, base.path());
    // Clean copy of three vertical stripes.
    TMBitmap clean = Filled(60, 40, RGBColor(10, 10, 10));
    for (int y = 0; y < 40; ++y)
      for (int x = 20; x < 60; ++x)
        clean.SetPixel(x, y, x < 40 ? RGBColor(100, 100, 100) : RGBColor(200, 10, 10));
    v->SetCleanCopy(clean);
    v->SetFillMode(true);
    v->SetFillRange(30);
    v->StartEditing(0, false);
    QVERIFY(v->Editing());
    const TMBitmap original = v->MaskLayer();
    const TColor colours[] = {kRed, kGreen, RGBColor(1, 2, 3)};
    for (int i = 0; i < 3; ++i) {
      v->SetDrawColor(colours[i]);
      v->FillAt(TPoint{5 + 20 * i, 5}, 30, false);
    }
    QCOMPARE(BoxOf(v->MaskLayer(), kGreen), (TRect{20, 0, 40, 40}));
    QCOMPARE(v->UndoCount(), 3u);
    const fs::path folder = v->UndoFolder();
    QCOMPARE(folder, fs::path(base.path()) / "Temp_MI2");
    QVERIFY(fs::exists(folder / "UD2.bmp"));
    for (int i = 0; i < 3; ++i) {
      QVERIFY(v->MaskModified());
      v->UndoMaskEdit();
    }
    QVERIFY(test::SameBits(v->MaskLayer(), original));
    QVERIFY(!v->MaskModified());
    QCOMPARE(v->Picture().GetPixel(50, 5), RGBColor(100, 5, 132));  // (200, 10, 10) with blue
    QVERIFY(fs::is_empty(folder));
    v.reset();
    QVERIFY(!fs::exists(folder));
  }

  void refillReplacesTheLastFill() {
    test::TempDir base;
    auto v = Editor(60, 40, base.path());
    TMBitmap clean = Filled(60, 40, RGBColor(10, 10, 10));
    for (int y = 0; y < 40; ++y)
      for (int x = 30; x < 60; ++x) clean.SetPixel(x, y, RGBColor(30, 30, 30));
    v->SetCleanCopy(clean);
    v->SetFillMode(true);
    v->StartEditing(0, false);
    v->SetDrawColor(kRed);
    v->FillAt(TPoint{3, 3}, 30, false);
    QCOMPARE(BoxOf(v->MaskLayer(), kRed), (TRect{0, 0, 60, 40}));
    v->RefillAt(10);
    QCOMPARE(v->UndoCount(), 1u);
    QCOMPARE(BoxOf(v->MaskLayer(), kRed), (TRect{0, 0, 30, 40}));
    // The shown picture follows: the right half shows blue over the clean copy again.
    QCOMPARE(v->Picture().GetPixel(45, 5), RGBColor(15, 15, 142));  // 142.5 ties to even
    QCOMPARE(v->Picture().GetPixel(5, 5), RGBColor(132, 5, 5));
    QCOMPARE(v->LastFillPoint(), (TPoint{3, 3}));
  }

  void fillByMouseWithShiftFillsTheMaskRegion() {
    test::TempDir base;
    auto v = Editor(400, 400, base.path());
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 400; ++x) v->MaskLayer().SetPixel(x, y, kGreen);
    v->SetFillMode(true);
    v->SetFillRange(5);
    v->StartEditing(0, false);
    v->SetDrawColor(kRed);
    test::Press(v.get(), QPoint(10, 10), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(BoxOf(v->MaskLayer(), kRed), (TRect{0, 0, 400, 100}));
    // Ctrl picks the draw colour from the mask.
    test::Move(v.get(), QPoint(10, 300), {}, Qt::ControlModifier);
    QCOMPARE(v->DrawColor(), kBlue);
  }

  void clickingBesideTheImagePaintsNothing() {
    auto v = Editor(100, 100);  // zoom 1, centred: image at (150, 150)
    v->StartEditing(20, false);
    v->SetFixedColor(kRed);
    test::Move(v.get(), QPoint(200, 200));
    QVERIFY(v->cursor().shape() == Qt::BitmapCursor);
    const TMBitmap before = v->MaskLayer();
    test::Press(v.get(), QPoint(145, 200));
    test::Press(v.get(), QPoint(10, 10));
    QVERIFY(test::SameBits(v->MaskLayer(), before));
    QVERIFY(!v->MaskModified());
    QCOMPARE(v->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(v->MouseImage().inside);  // the last move was on the image
    test::Move(v.get(), QPoint(10, 10));
    QVERIFY(!v->MouseImage().inside);
    QCOMPARE(v->cursor().shape(), Qt::ArrowCursor);
    v->StopEditing(false);
    QVERIFY(v->LeftBtnPan());
    QVERIFY(v->CleanCopy().Empty());
  }

  void sizeMismatchIsReportedOncePerPair() {
    auto v = Editor(100, 100);
    v->SetMaskLayer(Filled(99, 100, kBlue));
    auto start = [&] {
      try {
        v->StartEditing(10, false);
      } catch (const Exception& e) {
        return QString(e.what());
      }
      return QString();
    };
    QCOMPARE(start(), QString("364 invalid mask, result images (different dimesions)."));
    QCOMPARE(start(), QString());
    QVERIFY(!v->Editing());
    v->SetMaskLayer(Filled(100, 99, kBlue));
    QCOMPARE(start(), QString("364 invalid mask, result images (different dimesions)."));
  }

  void labelsNeedCompanyTheImageNameIsDrawn() {
    auto v = Editor(400, 400);
    v->CleanCopy().Clear();
    v->SetLabels({TKtLabel{100, 100, 0, 0, "1"}});
    QImage shot(400, 400, QImage::Format_RGB32);
    v->render(&shot);
    QCOMPARE(BluePixels(shot, QRect(0, 0, 400, 400)), 0);
    v->SetLabels({TKtLabel{100, 100, 0, 0, "1"}, TKtLabel{300, 300, 0, 0, "2"}});
    v->render(&shot);
    QVERIFY(BluePixels(shot, QRect(100, 100, 20, 20)) > 0);
    QVERIFY(BluePixels(shot, QRect(300, 300, 20, 20)) > 0);
    QCOMPARE(v->Labels()[1].ScreenX, std::int16_t(300));
    v->SetLabels({});
    v->SetImageName("edit mask");
    v->render(&shot);
    QVERIFY(BluePixels(shot, QRect(0, 0, 60, 16)) > 0);
  }

  void blendIsMadeForWhatIsShown_data() {
    QTest::addColumn<double>("zoom");
    QTest::newRow("fit") << 0.0;
    QTest::newRow("1:1") << 1.0;
    QTest::newRow("zoomed in") << 3.0;
  }
  void blendIsMadeForWhatIsShown() {
    QFETCH(double, zoom);
    auto lazy = ShownEditor(false);
    auto whole = ShownEditor(true);
    const std::initializer_list<ProbedEditor*> both{lazy.get(), whole.get()};
    for (ProbedEditor* v : both) {
      v->StartEditing(10, false);
      v->SetZoom(zoom);
      QCoreApplication::processEvents();
    }
    QVERIFY(Rendered(*lazy) == Rendered(*whole));
    // Far from the centre the picture has not been blended yet.
    const ProbedEditor& unchanged = *lazy;  // const: reading the clean copy completes nothing
    const TISB& clean = unchanged.CleanPixels();
    const auto at = [&clean](int plane) { return *ISBPixelAddr(clean, 1190, 790, plane); };
    QCOMPARE(unchanged.PictureAsIs().GetPixel(1190, 790), RGBColor(at(0), at(1), at(2)));
    // A dab away from the centre: below 1:1 the reduced copy around it reads tiles
    // not blended yet.
    for (ProbedEditor* v : both) {
      v->SetFixedColor(kRed);
      test::Press(v, QPoint(60, 50));
      test::Release(v, QPoint(60, 50));
      QCoreApplication::processEvents();
    }
    QVERIFY(OnScreen(*lazy) == OnScreen(*whole));
    // A new share.
    for (ProbedEditor* v : both) v->SetMergePercent(80);
    whole->Picture();
    QCoreApplication::processEvents();
    QVERIFY(OnScreen(*lazy) == OnScreen(*whole));
    QVERIFY(Rendered(*lazy) == Rendered(*whole));
    // Read as a whole, the picture is complete and the same.
    QVERIFY(test::SameBits(lazy->Picture(), whole->Picture()));
  }

  void panMovesWhatIsShownAndRepaintsTheUncoveredStrip_data() {
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("framed");
    QTest::newRow("reduced") << 0.3 << false;
    QTest::newRow("1:1") << 1.0 << false;
    QTest::newRow("zoomed in") << 2.5 << false;
    QTest::newRow("fit in a frame: the edge marks change") << 0.0 << true;
  }
  void panMovesWhatIsShownAndRepaintsTheUncoveredStrip() {
    QFETCH(double, zoom);
    QFETCH(bool, framed);
    auto v = ShownEditor(false, framed);
    v->SetZoom(zoom);
    v->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(v.get()));
    QPoint at(200, 150);
    test::Press(v.get(), at);
    QCoreApplication::processEvents();
    const int builds = v->ReducedCopyBuilds();
    QSet<int> edges{v->EdgeFlags()};
    for (const QPoint step : {QPoint(3, 0), QPoint(0, -2), QPoint(-7, 5)}) {
      v->painted = QRegion();
      at += step;
      test::Move(v.get(), at, Qt::LeftButton);
      QCoreApplication::processEvents();
      // What moved is copied on screen: only the uncovered strips and the captions
      // are painted again, far less than the client area.
      int area = 0;
      for (const QRect& r : v->painted) area += r.width() * r.height();
      QVERIFY2(area > 0 && area < 400 * 300 / 4, qPrintable(QString::number(area)));
      QVERIFY(OnScreen(*v) == Rendered(*v));
      edges << v->EdgeFlags();
    }
    test::Release(v.get(), at);
    QCOMPARE(v->ReducedCopyBuilds(), builds);
    QVERIFY(!framed || edges.size() > 1);
  }

  void namedImages() {
    auto v = Editor(10, 10);
    v->SetNamedImage("result", Filled(3, 3, kRed));
    v->SetNamedImage("mask", Filled(4, 4, kBlue));
    v->SetNamedImage("result", Filled(5, 5, kGreen));
    QCOMPARE(v->NamedImage("result")->Width(), 5);
    QVERIFY(!v->NamedImage("nothing"));
    v->SetImageName("original");
    QVERIFY(v->NamedImage("original") == &v->Picture());
    v->RemoveNamedImage("result");
    QVERIFY(v->NamedImageNames() == std::vector<std::string>{"mask"});
    v->ClearNamedImages();
    QVERIFY(v->NamedImageNames().empty());
  }

  void brushCursorIsTheBrushOutline() {
    const CursorShape round = BrushCursorShape(10, false);
    QCOMPARE(round.mask.size(), QSize(20, 20));
    QCOMPARE(round.mask.pixelIndex(10, 10), 0);   // the centre shows the picture
    QCOMPARE(round.mask.pixelIndex(0, 0), 0);     // outside a round brush too
    QCOMPARE(round.mask.pixelIndex(0, 10), 1);    // the outer rim shows
    QCOMPARE(round.bitmap.pixelIndex(0, 10), 0);  // white
    QCOMPARE(round.bitmap.pixelIndex(1, 10), 1);  // with black inside it
    const CursorShape square = BrushCursorShape(10, true);
    QCOMPARE(square.mask.pixelIndex(0, 0), 1);
    QCOMPARE(square.bitmap.pixelIndex(1, 1), 1);
    QCOMPARE(BrushCursor(10, false).hotSpot(), QPoint(10, 10));
    QVERIFY(!FillCursorArt("FILL").isNull());
    QVERIFY(FillCursorArt("FILLPLUS") != FillCursorArt("FILL"));
  }
};

VELMORA_VIEWS_TEST(ZDImageTest);

}  // namespace velmora

#include "zdimage_test.moc"
