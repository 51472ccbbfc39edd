// The zoom-and-pan view: fit, clamping, the wheel, pans, focus and the reduced copy.
#include "views/mimage.h"

#include <QImage>
#include <QtTest>
#include <cmath>
#include <memory>

#include "image/conversions.h"
#include "views_test.h"

namespace velmora {
namespace {

// A view whose client area is exactly w × h.
std::unique_ptr<TMImage> View(int w, int h) {
  // With no design frame and zero margins the whole widget is client area, so the image rectangles
  // and rendered pixel positions checked below are plain widget coordinates.
  auto v = std::make_unique<TMImage>();
  v->SetDesign(TMVclDesign::mvNone);
  v->SetMargins(0, 0);
  v->resize(w, h);
  return v;
}

}  // namespace

using test::Filled;

// QtTest runs each private slot as a test, and every slot makes its own views, so no zoom, pan or
// focus state carries from one test to the next.
class MImageTest : public QObject {
  Q_OBJECT
 private slots:
  void autoZoomFitsAndCentres() {
    auto v = View(400, 400);
    v->SetPicture(Filled(800, 600, RGBColor(10, 20, 30)));
    v->SetAutoZoom(true);
    // The fit takes the smaller of the two ratios: 400 / 800 = 0.5 against 400 / 600 ≈ 0.67, so
    // the picture becomes 400 × 300. Centred vertically, that puts its top at (400 − 300) / 2 =
    // 50.
    QCOMPARE(v->Zoom(), 0.5);
    QCOMPARE(v->ImageRect(), (ViewRect{0, 50, 400, 300}));
    // The picture is drawn there, the rest in the control's colour.
    v->SetColor(QColor(255, 0, 255));
    QImage shot(400, 400, QImage::Format_RGB32);
    v->render(&shot);
    QCOMPARE(shot.pixel(200, 200), qRgb(10, 20, 30));
    // The picture covers rows 50 to 349, so rows 49 and 350 are the nearest ones outside it.
    QCOMPARE(shot.pixel(200, 49), qRgb(255, 0, 255));
    QCOMPARE(shot.pixel(200, 50), qRgb(10, 20, 30));
    QCOMPARE(shot.pixel(200, 349), qRgb(10, 20, 30));
    QCOMPARE(shot.pixel(200, 350), qRgb(255, 0, 255));
    // Resizing refits.
    v->show();
    QVERIFY(QTest::qWaitForWindowExposed(v.get()));
    v->resize(200, 400);
    // With the width now 200, the fit is 200 / 800 = 0.25, below 400 / 600, so the narrower side
    // decides the zoom.
    QCOMPARE(v->Zoom(), 0.25);
  }

  void wheelWalksTheLadder() {
    auto v = View(400, 400);
    v->SetPicture(Filled(800, 600, 0));
    // Without auto zoom a new picture is shown at 1:1.
    QCOMPARE(v->Zoom(), 1.0);
    const QPoint at(200, 200);
    const double r = std::sqrt(0.5);
    const struct {
      bool in;
      double zoom;
    } steps[] = {{false, r}, {false, 0.5}, {true, r}, {true, 1}, {true, 2}, {true, 3}};
    for (const auto& s : steps) {
      QVERIFY(test::Wheel(v.get(), at, s.in));
      // √0.5 cannot be stored exactly, so the zoom is compared within a tolerance, and a failure
      // prints the zoom it got.
      QVERIFY2(qAbs(v->Zoom() - s.zoom) < 1e-12, qPrintable(QString::number(v->Zoom())));
    }
  }

  void wheelKeepsTheImagePointUnderTheMouse() {
    auto v = View(400, 400);
    v->SetPicture(Filled(800, 600, 0));
    // Auto zoom starts at the fit of 0.5. The check after each wheel step shows that any wheel
    // step turns auto zoom off.
    v->SetAutoZoom(true);
    // The image position under the mouse, unrounded: it moves by less than a
    // screen pixel (the rectangle's corner is rounded to whole pixels).
    const QPoint at(97, 133);
    auto under = [&] {
      const ViewRect r = v->ImageRect();
      return QPointF((at.x() - r.left) / v->Zoom(), (at.y() - r.top) / v->Zoom());
    };
    const QPointF before = under();
    for (bool in : {true, true, true, false}) {
      QVERIFY(test::Wheel(v.get(), at, in));
      QVERIFY(!v->AutoZoom());
      const QPointF now = under();
      // The allowed drift is one screen pixel measured in image pixels, so at zoom 2 the point may
      // move by half an image pixel.
      QVERIFY2(qAbs(now.x() - before.x()) <= 1 / v->Zoom() && qAbs(now.y() - before.y()) <= 1 / v->Zoom(),
               qPrintable(QString("%1,%2 at zoom %3").arg(now.x()).arg(now.y()).arg(v->Zoom())));
    }
  }

  void explicitZoomIsClampedTheFitZoomIsNot() {
    auto v = View(400, 400);
    v->SetPicture(Filled(2, 2, 0));
    v->SetZoom(250);
    QCOMPARE(v->Zoom(), 100.0);
    v->SetZoom(0.001);
    QCOMPARE(v->Zoom(), 0.01);
    // Zoom 0 switches to auto zoom. The fit of a 2 × 2 picture in 400 × 400 is 200, and it is kept
    // even though it is above the bound of 100.
    v->SetZoom(0);
    QCOMPARE(v->Zoom(), 200.0);
    QVERIFY(v->AutoZoom());
    // A new bound pulls the current zoom in.
    v->SetZoom(50);
    v->SetMaxZoom(20);
    QCOMPARE(v->Zoom(), 20.0);
    // Without a picture the zoom is only stored.
    auto empty = View(100, 100);
    // The zoom of 250 is not clamped here, since clamping only happens once a picture is shown.
    empty->SetZoom(250);
    QCOMPARE(empty->Zoom(), 250.0);
  }

  void panIsGivenInImagePixels() {
    auto v = View(400, 400);
    v->SetPicture(Filled(100, 100, 0));
    v->SetZoom(2);
    v->SetXPan(10);
    v->SetYPan(-3);
    // The pans are stored in screen pixels: 10 × 2 = 20 and −3 × 2 = −6.
    QCOMPARE(v->XPan(), 20);
    QCOMPARE(v->YPan(), -6);
    // The 200 × 200 image is centred at (100, 100). Shifted by the pans, its corner lands at (120,
    // 94).
    QCOMPARE(v->ImageRect(), (ViewRect{120, 94, 200, 200}));
    v->SetXPan(200);
    QCOMPARE(v->EdgeFlags(), 4);
  }

  void rejectFocusIgnoresTheWheelAndTheFocus() {
    auto v = View(400, 400);
    v->SetPicture(Filled(800, 600, 0));
    v->SetRejectFocus(true);
    // Returning false means the wheel event was not taken, and the zoom stays at its initial 1:1.
    QVERIFY(!test::Wheel(v.get(), QPoint(200, 200), true));
    QCOMPARE(v->Zoom(), 1.0);
    v->show();
    QVERIFY(QTest::qWaitForWindowExposed(v.get()));
    test::Press(v.get(), QPoint(10, 10));
    QVERIFY(!v->hasFocus());
    QCOMPARE(v->cursor().shape(), Qt::ArrowCursor);  // no panning cursor
    // The wheel outside the client area is ignored too.
    auto w = std::make_unique<TMImage>();
    w->resize(100, 100);
    w->SetPicture(Filled(50, 50, 0));
    QVERIFY(!test::Wheel(w.get(), QPoint(1, 1), true));
  }

  void draggingPans() {
    auto v = View(400, 400);
    v->SetPicture(Filled(800, 600, 0));
    v->show();
    // The window must be active before the press can give the widget focus.
    v->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(v.get()));
    test::Press(v.get(), QPoint(100, 100));
    QVERIFY(v->hasFocus());
    QCOMPARE(v->cursor().shape(), Qt::SizeAllCursor);
    test::Move(v.get(), QPoint(130, 90), Qt::LeftButton);
    // At zoom 1 a screen pixel is one image pixel, so a drag of (+30, −10) becomes a pan of (30,
    // −10).
    QCOMPARE(v->XPan(), 30);
    QCOMPARE(v->YPan(), -10);
    test::Release(v.get(), QPoint(130, 90));
    QCOMPARE(v->cursor().shape(), Qt::ArrowCursor);
  }

  void theReducedCopyIsBuiltOncePerZoom() {
    auto v = View(300, 300);
    v->SetPicture(Filled(1200, 900, RGBColor(1, 2, 3)));
    // Zoom 0.25 is below 1:1, so rendering builds a reduced copy of the picture.
    v->SetZoom(0.25);
    QImage shot(300, 300, QImage::Format_RGB32);
    v->render(&shot);
    QCOMPARE(v->ReducedCopyBuilds(), 1);
    v->SetXPan(40);
    v->render(&shot);
    v->SetYPan(-40);
    v->render(&shot);
    // Panning only moves the image rectangle, so both renders reuse the first reduced copy.
    QCOMPARE(v->ReducedCopyBuilds(), 1);
    v->SetZoom(0.5);
    v->render(&shot);
    QCOMPARE(v->ReducedCopyBuilds(), 2);
    v->Refresh();
    v->render(&shot);
    // Refresh throws away the reduced copy even though the zoom has not changed.
    QCOMPARE(v->ReducedCopyBuilds(), 3);
  }

  void adaptSizesTheControlToTheZoomedPicture() {
    auto v = std::make_unique<TMImage>();  // frame and margins as made
    v->resize(100, 100);
    // The frame is the part of the widget outside its contents rectangle. Adapt has to add it
    // around the zoomed picture.
    const QSize frame = v->size() - v->contentsRect().size();
    v->SetPicture(Filled(300, 200, 0));
    v->SetZoom(0.5);
    v->SetAdapt(true);
    // Half of 300 × 200 is 150 × 100.
    QCOMPARE(v->contentsRect().size(), QSize(150, 100));
    QCOMPARE(v->size(), QSize(150, 100) + frame);
  }

  void aSharedPictureLooksLikeItsConvertedCopy() {
    // Uneven sizes and samples whose low bytes differ from their high ones: a
    // wrong stride, channel or byte shows up somewhere on screen.
    for (const TIEPixelFormat format : {TIEPixelFormat::ie24RGB, TIEPixelFormat::ie48RGB}) {
      auto image = std::make_shared<TIEBitmap>(257, 131, format);
      for (int y = 0; y < image->Height(); ++y)
        for (int i = 0; i < image->Width() * 3; ++i) {
          // Adding (i % 3) · 90 makes the three channels of a pixel differ. In 16-bit samples, the
          // low byte 255 − v differs from the high byte v, so taking the wrong byte changes the
          // colour.
          const int v = (y * 37 + i * 11 + (i % 3) * 90) % 256;
          if (format == TIEPixelFormat::ie48RGB)
            image->ScanLine16(y)[i] = static_cast<std::uint16_t>(v << 8 | (255 - v));
          else
            image->ScanLine(y)[i] = static_cast<std::uint8_t>(v);
        }
      TMBitmap converted;
      // The converted copy is the reference: a view given it through SetPicture must draw exactly
      // what the shared view draws.
      IEBitmapToMBitmap(*image, converted);
      auto shared = View(180, 120), own = View(180, 120);
      shared->ShowShared(image);
      own->SetPicture(converted);
      QCOMPARE(shared->PictureWidth(), 257);
      QCOMPARE(shared->PictureHeight(), 131);
      for (const TZoomStyle style : {TZoomStyle::zsScale, TZoomStyle::zsFastDown, TZoomStyle::zsFastDownDrop,
                                     TZoomStyle::zsStretchBlt1, TZoomStyle::zsStretchBlt2})
        for (const double zoom : {0.3, 0.5, 1.0, 2.0, 3.7}) {
          // Both views get identical zoom styles, zoom and pan before each comparison.
          for (TMImage* v : {shared.get(), own.get()}) {
            v->SetZoomDown(style);
            v->SetZoomUp(style);
            v->SetZoom(zoom);
            v->SetXPan(13);
            v->SetYPan(7);
          }
          // The fast styles draw nothing magnified: what was there stays.
          QImage a(180, 120, QImage::Format_RGB32), b(180, 120, QImage::Format_RGB32);
          // Both images start black, so a style that leaves pixels undrawn leaves the same pixels
          // in both.
          a.fill(Qt::black);
          b.fill(Qt::black);
          shared->render(&a);
          own->render(&b);
          QVERIFY2(a == b, qPrintable(QString("format %1, style %2, zoom %3")
                                          .arg(static_cast<int>(format))
                                          .arg(static_cast<int>(style))
                                          .arg(zoom)));
        }
      // Reading the picture as a bitmap gives the converted copy; the view still
      // shows the same.
      QVERIFY(shared->Picture().ISB().Width == 257);
      // Reading Picture() means the view no longer reports showing the shared image.
      QVERIFY(!shared->ShowsShared(image.get()));
      // Row 130 is the last row of 131. It is compared over all 257 × 3 bytes.
      QVERIFY(std::equal(shared->Picture().ScanLine(130), shared->Picture().ScanLine(130) + 257 * 3,
                         converted.ScanLine(130)));
      // The view keeps its shared picture alive after the owner lets go.
      auto again = View(50, 50);
      again->ShowShared(image);
      // Only the test's reference is dropped here. The render and the width check show that the
      // view still holds the image.
      image.reset();
      QImage c(50, 50, QImage::Format_RGB32);
      again->render(&c);
      QCOMPARE(again->PictureWidth(), 257);
    }
  }

  void signalsReportChanges() {
    auto v = View(100, 100);
    int changes = 0, status = 0, menus = 0;
    connect(v.get(), &TMImage::OnChange, [&] { ++changes; });
    connect(v.get(), &TMImage::OnStatus, [&] { ++status; });
    connect(v.get(), &TMImage::OnMenu, [&] { ++menus; });
    v->SetPicture(Filled(10, 10, 0));
    QVERIFY(changes >= 1);
    // The status count is taken after SetPicture, so only signals caused by the zoom change count.
    const int s = status;
    v->SetZoom(2);
    QVERIFY(status > s);
    test::Press(v.get(), QPoint(5, 5), Qt::RightButton);
    // A single right-button press gives exactly one menu signal.
    QCOMPARE(menus, 1);
  }
};

// The macro registers the class so that the shared test main runs it along with the other views'
// tests.
VELMORA_VIEWS_TEST(MImageTest);

}  // namespace velmora

#include "mimage_test.moc"
