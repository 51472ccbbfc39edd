// Power-of-two reduction, the reduced copy and the magnified visible part.
#include <QtTest>

#include "support/exception.h"
#include "support/near.h"
#include "views/view_scaling.h"
#include "views_test.h"

namespace velmora {
namespace {

using test::Pattern;

// Every pixel outside `keep` inverted, so that a result made from one shows it.
TMBitmap SpoiledOutside(const TMBitmap& b, const TRect& keep) {
  // XOR with 0xFFFFFF inverts all three channels. `keep` is half-open, so Right and Bottom
  // themselves count as outside.
  TMBitmap out = b;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (!(x >= keep.Left && x < keep.Right && y >= keep.Top && y < keep.Bottom))
        out.SetPixel(x, y, b.GetPixel(x, y) ^ 0xFFFFFF);
  return out;
}

TMBitmap Sized(int w, int h) { return TMBitmap(w, h, TPixelFormat::pf24bit); }

// Returns the message of a thrown velmora Exception, or an empty string when the call returns
// normally. Other exception types propagate.
QString Raises(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return QString::fromStdString(e.what());
  }
  return {};
}

}  // namespace

class ScalingTest : public QObject {
  Q_OBJECT
 private slots:
  void boxesByRatio_data() {
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("extent");
    QTest::addColumn<int>("box");
    QTest::addColumn<int>("shift");
    // In these rows the box is the largest power of two not above the ratio, and the shift is its
    // base-2 logarithm: 999 / 99 ≈ 10.09 gives 8 and 3. The last two rows show a ratio of 100
    // giving 32, and a box of 8 on a 6-pixel side.
    QTest::newRow("1000 → 100") << 999.0 / 99 << 1000 << 8 << 3;
    QTest::newRow("same size") << 1.0 << 50 << 1 << 0;
    QTest::newRow("half") << 2.0 << 50 << 2 << 1;
    QTest::newRow("5×") << 5.0 << 50 << 4 << 2;
    QTest::newRow("20×") << 20.0 << 500 << 16 << 4;
    QTest::newRow("100×") << 100.0 << 5000 << 32 << 5;
    QTest::newRow("box larger than the side") << 100.0 << 6 << 8 << 3;
  }
  void boxesByRatio() {
    QFETCH(double, ratio);
    QFETCH(int, extent);
    QFETCH(int, box);
    QFETCH(int, shift);
    const ReductionAxis a = ReductionBoxFor(ratio, extent);
    QCOMPARE(a.Box(), box);
    QCOMPARE(a.shift, shift);
  }

  void reductionFactor() {
    // With several destination pixels the factor lines up first with first and last with last:
    // (100 − 1) / (1000 − 1). A one-pixel side gives 1 / 200 instead.
    QCOMPARE(ReductionFactor(1000, 100), 99.0 / 999);
    QCOMPARE(ReductionFactor(1, 1), 1.0);
    QCOMPARE(ReductionFactor(200, 1), 1.0 / 200);
  }

  void fastReductionAveragesBoxes() {
    // 1000 → 100: 8 × 8 boxes, sum >> 6. A picture of 8-pixel tiles of one value
    // per tile reduces to those values wherever the box sits on a tile.
    TMBitmap src = Sized(1000, 1000);
    for (int y = 0; y < 1000; ++y)
      for (int x = 0; x < 1000; ++x) src.SetPixel(x, y, RGBColor(x & 255, 3, (x + y) & 1 ? 200 : 100));
    src.Changed();
    TMBitmap dst = Sized(100, 100);
    // The last argument chooses dropping: false averages each box.
    FastReduce(src.ISB(), dst.ISB(), false);
    // Column k starts at (k · round(1024 / fx)) >> 10 = (k · 10333) >> 10.
    const int s5 = (5 * 10333) >> 10;  // 50
    QCOMPARE(s5, 50);
    const TColor c = dst.GetPixel(5, 5);
    QCOMPARE(int(GetRValue(c)), s5 + 3);  // mean of 50..57 = 53.5, truncated by the shift
    QCOMPARE(int(GetGValue(c)), 3);
    // Each 8 × 8 box holds 32 pixels of 100 and 32 of 200: 9600 >> 6 = 150.
    QCOMPARE(int(GetBValue(c)), 150);  // a checkerboard of 100 and 200
    // Dropping takes the box start.
    FastReduce(src.ISB(), dst.ISB(), true);
    QCOMPARE(int(GetRValue(dst.GetPixel(5, 5))), 50);
  }

  void unchangedWidthUsesOnePixelBoxesAndKeepsTheLastColumn() {
    const TMBitmap src = Pattern(40, 64);
    TMBitmap dst = Sized(40, 16);
    FastReduce(src.ISB(), dst.ISB(), false);
    // Vertically 4-pixel boxes: each channel is the truncated mean of 4 rows of one column.
    for (int x : {0, 17, 39}) {
      // 64 → 16 gives boxes of 4 rows. 1024 / (15 / 63) = 4300.8, rounded to 4301, and 3 · 4301 >>
      // 10 = 12, so row 3 averages rows 12 to 15. Columns 0, 17 and the last, 39, are checked.
      const int ty = 3, sy = (ty * Near(1024 / (15.0 / 63))) >> 10;
      int sum = 0;
      for (int j = 0; j < 4; ++j) sum += GetRValue(src.GetPixel(x, sy + j));
      QCOMPARE(int(GetRValue(dst.GetPixel(x, ty))), sum >> 2);
    }
  }

  void fastReductionErrors() {
    TMBitmap src = Pattern(100, 100), dst = Sized(10, 10), empty;
    QCOMPARE(Raises([&] { FastReduce(empty.ISB(), dst.ISB(), false); }), QString("Source Image too small"));
    QCOMPARE(Raises([&] { FastReduce(src.ISB(), empty.ISB(), false); }),
             QString("Destination Image too small"));
    TMBitmap src32 = src;
    // A 32-bit picture has four planes, which FastReduce refuses.
    src32.SetPixelFormat(TPixelFormat::pf32bit);
    TMBitmap dst32(10, 10, TPixelFormat::pf32bit);
    QCOMPARE(Raises([&] { FastReduce(src32.ISB(), dst32.ISB(), false); }),
             QString("Unable to size images other than 1 or 3 planes"));
    ScopedISB topDown;
    CreateISB(3, 10, 10, topDown.get());
    // An ISB made with CreateISB, rather than taken from a TMBitmap, is refused with this message.
    QCOMPARE(Raises([&] { FastReduce(src.ISB(), topDown.get(), false); }), QString("Invalid ISB ID."));
    TMBitmap larger = Sized(200, 50);
    // A destination twice as wide but half as high is refused. The message lists the horizontal
    // and vertical factors.
    QCOMPARE(Raises([&] { FastReduce(src.ISB(), larger.ISB(), false); }),
             QString("Invalid Size Factors:\r\n2.0, 0.5"));
  }

  void partialUpdateEqualsAWholeRebuild_data() {
    QTest::addColumn<int>("style");
    QTest::newRow("boxes") << int(TZoomStyle::zsFastDown);
    QTest::newRow("dropping") << int(TZoomStyle::zsFastDownDrop);
  }
  void partialUpdateEqualsAWholeRebuild() {
    QFETCH(int, style);
    TMBitmap picture = Pattern(300, 200);
    TMBitmap copy;
    BuildReducedCopy(picture.ISB(), 0.3, TZoomStyle(style), copy);
    // 300 · 0.3 = 90 and 200 · 0.3 = 60.
    QCOMPARE(copy.Width(), 90);
    QCOMPARE(copy.Height(), 60);
    // A dab changes a square; refreshing only its part must give the full result.
    for (int y = 80; y < 110; ++y)
      for (int x = 120; x < 150; ++x) picture.SetPixel(x, y, RGBColor(1, 2, 3));
    // The returned rectangle is the part of the copy that was rewritten. It must be smaller than
    // the copy, yet give the same bits as a full rebuild.
    const TRect part = UpdateReducedCopy(picture.ISB(), TZoomStyle(style), copy, TRect{120, 80, 150, 110});
    QVERIFY(part.Width() < copy.Width() && part.Height() < copy.Height());
    TMBitmap whole;
    BuildReducedCopy(picture.ISB(), 0.3, TZoomStyle(style), whole);
    QVERIFY(test::SameBits(copy, whole));
  }

  // The views complete a lazily blended picture only where these functions read:
  // a result made from a picture spoiled outside the named source stays the same.
  void reducedUpdateReadsOnlyItsSource_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QRect>("changed");
    QTest::newRow("boxes") << int(TZoomStyle::zsFastDown) << 0.3 << QRect(120, 80, 30, 30);
    QTest::newRow("dropping") << int(TZoomStyle::zsFastDownDrop) << 0.3 << QRect(120, 80, 30, 30);
    QTest::newRow("dropping, far corner")
        << int(TZoomStyle::zsFastDownDrop) << 0.3 << QRect(290, 190, 10, 10);
    QTest::newRow("colour on colour, small") << int(TZoomStyle::zsStretchBlt2) << 0.1 << QRect(0, 0, 7, 9);
    QTest::newRow("boxes, 32 pixels") << int(TZoomStyle::zsFastDown) << 0.03 << QRect(150, 100, 4, 4);
  }
  void reducedUpdateReadsOnlyItsSource() {
    QFETCH(int, style);
    QFETCH(double, zoom);
    QFETCH(QRect, changed);
    const TMBitmap picture = Pattern(300, 200);
    // QRect's right() and bottom() are inclusive, hence the +1 to make the TRect half-open.
    const TRect rect{changed.left(), changed.top(), changed.right() + 1, changed.bottom() + 1};
    TMBitmap copy;
    BuildReducedCopy(picture.ISB(), zoom, TZoomStyle(style), copy);
    const TRect source = ReducedCopySource(picture.ISB(), TZoomStyle(style), copy, rect);
    QVERIFY(source.Left <= rect.Left && source.Top <= rect.Top);
    QVERIFY(source.Width() < 300 || source.Height() < 200);
    TMBitmap fromSpoiled = copy;
    // The picture has not changed, so updating from a copy spoiled outside `source` must leave the
    // reduced copy bit for bit as built.
    UpdateReducedCopy(SpoiledOutside(picture, source).ISB(), TZoomStyle(style), fromSpoiled, rect);
    QVERIFY(test::SameBits(fromSpoiled, copy));
  }

  void areaAveragingReductionNeedsTheWholePicture() {
    const TMBitmap picture = Pattern(300, 200);
    TMBitmap copy;
    BuildReducedCopy(picture.ISB(), 0.3, TZoomStyle::zsScale, copy);
    // For zsScale the reported source is the whole picture.
    QCOMPARE(ReducedCopySource(picture.ISB(), TZoomStyle::zsScale, copy, TRect{120, 80, 150, 110}),
             (TRect{0, 0, 300, 200}));
  }

  void magnifiedPartReadsOnlyItsSource_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<QRect>("image");
    // These widths over the 50-pixel picture give zoom 3; the later rows give 75 / 50 = 1.5 and
    // 115 / 50 = 2.3.
    QTest::newRow("zoom 3, area averaging") << int(TZoomStyle::zsScale) << QRect(-13, 7, 150, 120);
    QTest::newRow("zoom 3, repeated pixels") << int(TZoomStyle::zsStretchBlt2) << QRect(-13, 7, 150, 120);
    QTest::newRow("zoom 1.5") << int(TZoomStyle::zsScale) << QRect(-40, -20, 75, 60);
    QTest::newRow("zoom 2.3") << int(TZoomStyle::zsScale) << QRect(3, -11, 115, 92);
  }
  void magnifiedPartReadsOnlyItsSource() {
    QFETCH(int, style);
    QFETCH(QRect, image);
    const TMBitmap picture = Pattern(50, 40);
    const ViewRect view{image.x(), image.y(), image.width(), image.height()};
    const TRect part{31, 40, 60, 77};
    // This is the image rectangle that the client part maps onto. It must be under half the
    // picture, so that spoiling outside it really tests something.
    const TRect source = ClientRectToImage(part, view, 50, 40);
    QVERIFY(source.Width() * source.Height() < 50 * 40 / 2);
    TMBitmap expected, fromSpoiled;
    RenderMagnifiedPart(picture.ISB(), view, TZoomStyle(style), part, expected);
    RenderMagnifiedPart(SpoiledOutside(picture, source).ISB(), view, TZoomStyle(style), part, fromSpoiled);
    QVERIFY(test::SameBits(fromSpoiled, expected));
  }

  void magnifiedPartsMatchTheWholeView_data() {
    QTest::addColumn<int>("style");
    QTest::newRow("area averaging") << int(TZoomStyle::zsScale);
    QTest::newRow("repeated pixels") << int(TZoomStyle::zsStretchBlt2);
  }
  void magnifiedPartsMatchTheWholeView() {
    QFETCH(int, style);
    const TMBitmap picture = Pattern(50, 40);
    // 150 / 50 = 120 / 40 = 3.
    const ViewRect image{-13, 7, 150, 120};  // zoom 3, cut at the left
    TMBitmap whole, part;
    QVERIFY(RenderMagnifiedPart(picture.ISB(), image, TZoomStyle(style), TRect{0, 0, 100, 100}, whole));
    QVERIFY(RenderMagnifiedPart(picture.ISB(), image, TZoomStyle(style), TRect{31, 40, 60, 77}, part));
    for (int y = 0; y < part.Height(); ++y)
      for (int x = 0; x < part.Width(); ++x) QCOMPARE(part.GetPixel(x, y), whole.GetPixel(x + 31, y + 40));
    // Screen pixel (x, y) shows image pixel ((x + 13) / 3, (y − 7) / 3) at its centre.
    QCOMPARE(whole.GetPixel(14, 9), picture.GetPixel(9, 0));
    // For (2, 8): (2 + 13) / 3 = 5 and (8 − 7) / 3 = 0. For the line above, 27 / 3 = 9 and 2 / 3 =
    // 0.
    QCOMPARE(whole.GetPixel(2, 8), picture.GetPixel(5, 0));
    // zsFastDown does not magnify, so RenderMagnifiedPart returns false.
    QVERIFY(!RenderMagnifiedPart(picture.ISB(), image, TZoomStyle::zsFastDown, TRect{0, 0, 10, 10}, part));
  }

  void magnifiedAreaAveragingBlendsAcrossPixelEdges() {
    // Zoom 1.5: the middle screen pixel covers a third of a pixel on either side of
    // the edge between black and white, and shows the mean.
    TMBitmap picture = Sized(2, 1);
    picture.SetPixel(0, 0, RGBColor(0, 0, 0));
    picture.SetPixel(1, 0, RGBColor(255, 255, 255));
    TMBitmap out;
    RenderMagnifiedPart(picture.ISB(), ViewRect{0, 0, 3, 1}, TZoomStyle::zsScale, TRect{0, 0, 3, 1}, out);
    QCOMPARE(int(GetRValue(out.GetPixel(0, 0))), 0);
    // The exact mean is 127.5, which comes out as 128.
    QCOMPARE(int(GetRValue(out.GetPixel(1, 0))), 128);
    QCOMPARE(int(GetRValue(out.GetPixel(2, 0))), 255);
  }
};

// Registered for the shared test main.
VELMORA_VIEWS_TEST(ScalingTest);

}  // namespace velmora

#include "scaling_test.moc"
