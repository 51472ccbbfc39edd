// Fit, placement, the wheel's zoom ladder and the mapping between screen and image.
#include <QtTest>
#include <cmath>

#include "views/view_geometry.h"
#include "views_test.h"

namespace velmora {

class GeometryTest : public QObject {
  Q_OBJECT
 private slots:
  void fitCentresTheReducedPicture() {
    const double z = FitZoom(800, 600, 400, 400);
    QCOMPARE(z, 0.5);
    QCOMPARE(PlaceImage(800, 600, z, 400, 400, 0, 0), (ViewRect{0, 50, 400, 300}));
    // A client side below 1 is replaced by the other one.
    QCOMPARE(FitZoom(800, 600, 0, 300), 0.375);
    QCOMPARE(FitZoom(0, 600, 400, 400), 0.0);
  }

  void wheelLadder() {
    const double r = std::sqrt(0.5);
    double z = 1;
    z = WheelZoom(z, 2, 1, false);
    QVERIFY(qAbs(z - r) < 1e-12);
    z = WheelZoom(z, 2, 1, false);
    QVERIFY(qAbs(z - 0.5) < 1e-12);
    const double expectedIn[] = {r, 1, 2, 3};
    for (double e : expectedIn) {
      z = WheelZoom(z, 2, 1, true);
      QVERIFY2(qAbs(z - e) < 1e-12, qPrintable(QString::number(z)));
    }
    // Above the centre backwards in whole steps, down to the centre at most.
    QCOMPARE(WheelZoom(3, 2, 1, false), 2.0);
    QCOMPARE(WheelZoom(1.4, 2, 1, false), 1.0);
    // Off the ladder the zoom counts as its nearest rung (the half steps 0.841,
    // 0.595, … divide them): 0.6 is at 0.707, 0.55 at 0.5.
    QVERIFY(qAbs(WheelZoom(0.6, 2, 1, false) - 0.5) < 1e-12);
    QCOMPARE(WheelZoom(0.6, 2, 1, true), 1.0);
    QVERIFY(qAbs(WheelZoom(0.55, 2, 1, false) - 0.5 * r) < 1e-12);
    QVERIFY(qAbs(WheelZoom(0.55, 2, 1, true) - r) < 1e-12);
    // Steps of 0 would divide by zero: one step per doubling.
    QCOMPARE(WheelZoom(1, 0, 1, false), 0.5);
  }

  void clampAndPan() {
    QCOMPARE(ClampZoom(250, 0.01, 100), 100.0);
    QCOMPARE(ClampZoom(0.001, 0.01, 100), 0.01);
    QCOMPARE(PanFromImage(10, 2), 20);
    QCOMPARE(PanFromImage(5, 0.5), 2);  // 2.5 ties to even
  }

  void screenAndImageMapBothWays() {
    const ViewRect r{-30, 20, 2000, 1000};
    QCOMPARE(ScreenToImage(TPoint{70, 120}, r, 2), (TPoint{50, 50}));
    QCOMPARE(ImageToScreen(TPoint{50, 50}, r, 2), (TPoint{70, 120}));
    QCOMPARE(ScreenToImage(TPoint{7, 9}, r, 0), (TPoint{7, 9}));
    QCOMPARE(ImageRectToScreen(TRect{1, 1, 3, 2}, ViewRect{0, 0, 10, 10}, 0.5), (TRect{0, 0, 2, 1}));
    QCOMPARE(EdgeFlags(r, 400, 400), 1 | 4 | 8);
    QCOMPARE(EdgeFlags(ViewRect{0, 50, 400, 300}, 400, 400), 0);
  }

  void wheelPlacementKeepsThePointUnderTheMouse_data() {
    QTest::addColumn<int>("clientWidth");
    QTest::addColumn<int>("mx");
    QTest::newRow("even client") << 400 << 123;
    QTest::newRow("odd difference") << 401 << 250;
  }
  void wheelPlacementKeepsThePointUnderTheMouse() {
    QFETCH(int, clientWidth);
    QFETCH(int, mx);
    const ViewRect before = PlaceImage(800, 600, 0.5, clientWidth, 400, 0, 0);
    const TPoint under = ScreenToImage(TPoint{mx, 200}, before, 0.5);
    int xPan = 0, yPan = 0;
    const ViewRect after = PlaceAroundPoint(before, mx, 200, ZoomedExtent(800, 1.0), ZoomedExtent(600, 1.0),
                                            clientWidth, 400, xPan, yPan);
    QCOMPARE(ScreenToImage(TPoint{mx, 200}, after, 1.0), under);
    // The pans reproduce that rectangle on the next ordinary paint.
    QCOMPARE(PlaceImage(800, 600, 1.0, clientWidth, 400, xPan, yPan), after);
  }

  void brushRadiusFollowsTheZoom() {
    QCOMPARE(BrushImageRadius(16, 0.5), 32);
    QCOMPARE(BrushImageRadius(16, 2), 8);
    QCOMPARE(BrushImageRadius(5, 2), 2);  // 2.5 ties to even
  }
};

VELMORA_VIEWS_TEST(GeometryTest);

}  // namespace velmora

#include "geometry_test.moc"
