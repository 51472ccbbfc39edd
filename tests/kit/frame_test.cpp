// Frame metrics, ring shading and colour blending, then the painted pixels of a
// small frame.
#include "kit/frame.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include "kit/colors.h"
#include "kit/controls.h"
#include "kit_test.h"

namespace velmora {

// Checks frame thickness, ring contrasts, clamping and channel blending against fixed numbers,
// then reads pixels from frames painted into a small image.
class FrameTest : public QObject {
  Q_OBJECT
 private slots:
  // Each row lists a design, shape, aspect and margins, followed by the expected thickness. The
  // rows 8/2 → (8, 5) and -8/2 with margins 4, 1 → (12, 6) show that the sign of the shape does
  // not change the bands and that the margins are added on top.
  void frameSize_data() {
    QTest::addColumn<int>("design");
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("aspect");
    QTest::addColumn<int>("mx");
    QTest::addColumn<int>("my");
    QTest::addColumn<int>("fx");
    QTest::addColumn<int>("fy");
    const int shape = int(TMVclDesign::mvShape);
    QTest::newRow("8 / 2") << shape << 8 << 2 << 0 << 0 << 8 << 5;
    QTest::newRow("-2 / 2") << shape << -2 << 2 << 0 << 0 << 2 << 2;
    QTest::newRow("10 / -10") << shape << 10 << -10 << 0 << 0 << 2 << 10;
    QTest::newRow("aspect 1 keeps both") << shape << 6 << 1 << 0 << 0 << 6 << 6;
    QTest::newRow("-8 / 2 with margins") << shape << -8 << 2 << 4 << 1 << 12 << 6;
    // A line frame is 1 pixel each way whatever the shape, and mvNone leaves only the margins.
    QTest::newRow("line") << int(TMVclDesign::mvFrame) << 8 << 2 << 0 << 0 << 1 << 1;
    QTest::newRow("none, margins only") << int(TMVclDesign::mvNone) << 8 << 2 << 4 << 1 << 4 << 1;
  }
  void frameSize() {
    QFETCH(int, design);
    QFETCH(int, shape);
    QFETCH(int, aspect);
    QFETCH(int, mx);
    QFETCH(int, my);
    QFETCH(int, fx);
    QFETCH(int, fy);
    // The extra parentheses keep the comma of the brace initializer from splitting the macro's
    // arguments.
    QCOMPARE(FrameSize(TMVclDesign(design), shape, aspect, mx, my), (FrameThickness{fx, fy}));
  }

  void ringShadingFadesAndAlternatesForFewRings() {
    // With three rings and contrast 0.6, the outer ring gets the full 0.6, the second gets -0.1
    // and the third gets 0.1 / 6.
    const std::vector<double> t = RingContrasts(3, 0.6);
    QCOMPARE(t.size(), 3u);
    QCOMPARE(t[0], 0.6);
    // These values are computed in floating point, so they are checked within a tolerance rather
    // than exactly.
    QVERIFY(qAbs(t[1] - -0.1) < 1e-12);
    QVERIFY(qAbs(t[2] - 0.1 / 6) < 1e-12);  // ≈ 0.017
    // A negative shade is the plain colour.
    QCOMPARE(BlendColor(TColor(0x808080), clWhite, t[1]), TColor(0x808080));
  }

  // Contrast is held within 0..1: 1.5 becomes 1 and -0.2 becomes 0.
  void contrastIsClamped_data() {
    QTest::addColumn<double>("in");
    QTest::addColumn<double>("out");
    QTest::newRow("1.5") << 1.5 << 1.0;
    QTest::newRow("-0.2") << -0.2 << 0.0;
    QTest::newRow("0.3") << 0.3 << 0.3;
  }
  void contrastIsClamped() {
    QFETCH(double, in);
    QFETCH(double, out);
    QCOMPARE(ClampContrast(in), out);
    // The same clamp applies when the contrast is set through a control. Setting it also moves a
    // control from mvFrame to mvShape.
    TMCustomControl c;
    c.SetDesign(TMVclDesign::mvFrame);
    c.SetContrast(in);
    QCOMPARE(c.Contrast(), out);
    QCOMPARE(c.Design(), TMVclDesign::mvShape);  // setting the contrast selects the bevels
  }

  void blendColorRoundsEachChannel() {
    // Half-way to white from 12698049 = (193, 193, 193): 224 each (223.5 ties to even 224).
    QCOMPARE(BlendColor(TColor(12698049), clWhite, 0.5), MakeTColor(224, 224, 224));
    // Halfway from (10, 20, 30) to (20, 40, 61) is 15, 30 and 45.5, and 45.5 rounds to the even
    // 46. A factor of 2.0 stops at the target colour.
    QCOMPARE(BlendColor(MakeTColor(10, 20, 30), MakeTColor(20, 40, 61), 0.5), MakeTColor(15, 30, 46));
    QCOMPARE(BlendColor(MakeTColor(10, 20, 30), clWhite, 2.0), clWhite);
    // Mixing averages each channel: (216 + 255) / 2 = 235.5, which rounds to 236, and (216 + 128)
    // / 2 = 172.
    QCOMPARE(MixColor(14211288, 8454143), MakeTColor(236, 236, 172));  // (216,216,216) with (255,255,128)
    QCOMPARE(BrightenColor(16711680), MakeTColor(50, 50, 205));        // 255 + 50 mirrors to 205
  }

  // mvNone clears the shape and the contents margins. A later negative shape brings back mvShape
  // with 8-pixel margins on every side.
  void mvNoneClearsShape() {
    TMCustomControl c;
    c.SetDesign(TMVclDesign::mvNone);
    QCOMPARE(c.Shape(), 0);
    QCOMPARE(c.contentsMargins().left(), 0);
    c.SetShape(-8);
    QCOMPARE(c.Design(), TMVclDesign::mvShape);
    QCOMPARE(c.contentsMargins(), QMargins(8, 8, 8, 8));
  }

  // The painted bands: a raised 4-ring frame with aspect 2 is 4 pixels wide left and
  // right and 3 high top and bottom; the outer ring is lightest at top/left.
  void paintedRaisedFrame() {
    QImage img(20, 20, QImage::Format_RGB32);
    const QColor grey(128, 128, 128);
    // Magenta marks the pixels the frame did not paint.
    img.fill(Qt::magenta);
    {
      // The painter is closed at the end of this scope, so painting has finished before any pixel
      // is read.
      QPainter p(&img);
      PaintFrame(p, img.rect(), TMVclDesign::mvShape, 4, 0.5, grey, 2);
    }
    QCOMPARE(img.pixelColor(0, 10), BlendColor(grey, Qt::white, 0.5));
    QCOMPARE(img.pixelColor(19, 10), BlendColor(grey, Qt::black, 0.5));
    QCOMPARE(img.pixelColor(10, 0), BlendColor(grey, Qt::white, 0.5));
    // Columns 0 to 3 are the four painted rings and column 4 is the first unpainted one. At the
    // top, aspect 2 gives three rows, 0 to 2.
    for (int x = 0; x < 4; ++x) QVERIFY(img.pixelColor(x, 10) != QColor(Qt::magenta));
    QCOMPARE(img.pixelColor(4, 10), QColor(Qt::magenta));
    for (int y = 0; y < 3; ++y) QVERIFY(img.pixelColor(10, y) != QColor(Qt::magenta));
    QCOMPARE(img.pixelColor(10, 3), QColor(Qt::magenta));
    // The bottom band is also three rows, 17 to 19, so row 16 is still inside the frame.
    QCOMPARE(img.pixelColor(10, 16), QColor(Qt::magenta));
    QVERIFY(img.pixelColor(10, 17) != QColor(Qt::magenta));
  }

  // A sunken frame is dark at its outer top/left ring.
  void paintedSunkenFrame() {
    QImage img(20, 20, QImage::Format_RGB32);
    const QColor grey(128, 128, 128);
    img.fill(Qt::magenta);
    {
      QPainter p(&img);
      PaintFrame(p, img.rect(), TMVclDesign::mvShape, -4, 0.5, grey, 2);
    }
    QCOMPARE(img.pixelColor(3, 10), BlendColor(grey, Qt::black, 0.5));  // innermost ring: full shade
    QCOMPARE(img.pixelColor(4, 10), QColor(Qt::magenta));
    // The sunken frame keeps the same band widths: rows 0 to 2 at the top are painted and row 3 is
    // not.
    QCOMPARE(img.pixelColor(10, 3), QColor(Qt::magenta));
    QVERIFY(img.pixelColor(10, 2) != QColor(Qt::magenta));
  }
};

VELMORA_KIT_TEST(FrameTest);

}  // namespace velmora

#include "frame_test.moc"
