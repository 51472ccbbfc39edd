// The region page's histogram view: grid, bars, the grey case and the level curve.
#include "views/region_histogram.h"

#include <QtTest>

#include "views_test.h"

namespace velmora {
namespace {

constexpr TColor kWhite = RGBColor(255, 255, 255);
constexpr TColor kBlack = RGBColor(0, 0, 0);

// 1000 pixels in rows 1..254: red 250 at row 100 (a quarter: it fills the
// height), green 100 at row 150.
ChannelHistogram TwoBars() {
  ChannelHistogram h;
  h[100] = {250, 0, 0, 250};
  h[150] = {0, 100, 0, 750};
  h[0] = {4000, 4000, 4000, 4000};  // clipped: neither counted nor scaled
  return h;
}

}  // namespace

using test::CountOf;

class RegionHistogramTest : public QObject {
  Q_OBJECT
 private slots:
  void gridAndBars() {
    TMBitmap picture(263, 124, TPixelFormat::pf24bit);
    ChannelFlags flags{true, true, true, false};
    QCOMPARE(DrawRegionHistogram(picture, TwoBars(), flags), std::int64_t{250});
    QCOMPARE(flags, (ChannelFlags{true, true, true, false}));

    QCOMPARE(picture.GetPixel(260, 10), kWhite);
    // Dotted grid: every fifth of the height (24 rows) and every 32 columns.
    QCOMPARE(picture.GetPixel(2, 100), kHistogramGridColour);
    QCOMPARE(picture.GetPixel(3, 100), kWhite);
    QCOMPARE(picture.GetPixel(2, 4), kHistogramGridColour);
    QCOMPARE(picture.GetPixel(224, 10), kHistogramGridColour);
    QCOMPARE(picture.GetPixel(224, 11), kWhite);
    QCOMPARE(picture.GetPixel(256, 10), kWhite);

    // Red fills the height; green 100 / 250 of 124 rows = 50 rows.
    QCOMPARE(picture.GetPixel(100, 0), RGBColor(255, 0, 0));
    QCOMPARE(picture.GetPixel(100, 123), RGBColor(255, 0, 0));
    QCOMPARE(picture.GetPixel(150, 74), RGBColor(0, 128, 0));
    QCOMPARE(picture.GetPixel(150, 73), kWhite);
    // Row 0 is left out of the scale, not out of the drawing; red is drawn last.
    QCOMPARE(picture.GetPixel(0, 0), RGBColor(255, 0, 0));
    QCOMPARE(picture.GetPixel(99, 123), kWhite);  // an empty row draws nothing
  }

  void greyHistogramShowsOnlyLuminance() {
    ChannelHistogram h;
    for (int v = 60; v < 70; ++v) h[v] = {100, 100, 100, 100};
    TMBitmap picture(263, 124, TPixelFormat::pf24bit);
    ChannelFlags flags{true, true, true, false};
    DrawRegionHistogram(picture, h, flags);
    QCOMPARE(flags, (ChannelFlags{false, false, false, true}));
    QCOMPARE(picture.GetPixel(65, 123), RGBColor(192, 192, 192));
    QCOMPARE(CountOf(picture, RGBColor(0, 0, 255)), 0);
  }

  void curveStartsFromTheHistogramEachTime() {
    TRegionHistogramView view;
    ChannelFlags flags{true, true, true, false};
    view.ShowHistogram(TwoBars(), flags);
    const TMBitmap histogramOnly = view.Picture();

    view.ShowCurve(LevelTable{}, ChannelFlags{true, false, true, false});
    // Identity over 0.8 of the height: rows 123 (x 0) up to 24 (x 255).
    QCOMPARE(view.Picture().GetPixel(0, 123), kBlack);
    QCOMPARE(view.Picture().GetPixel(128, 73), kBlack);
    QCOMPARE(view.Picture().GetPixel(255, 24), kBlack);

    LevelTable bright;
    for (int v = 0; v < 256; ++v) bright[v] = {0, 0, 255, 0};
    view.ShowCurve(bright, ChannelFlags{false, false, true, false});  // blue column: all 255
    QCOMPARE(view.Picture().GetPixel(0, 123), histogramOnly.GetPixel(0, 123));
    QCOMPARE(view.Picture().GetPixel(0, 24), kBlack);
    QCOMPARE(CountOf(view.Picture(), kBlack), 256);

    view.ShowCurve(bright, ChannelFlags{});  // no channel: no curve
    QCOMPARE(CountOf(view.Picture(), kBlack), 0);

    const QImage shown = view.grab().toImage();
    QCOMPARE(shown.size(), QSize(263, 124));
    QCOMPARE(shown.pixelColor(100, 50), QColor(255, 0, 0));
    QCOMPARE(shown.pixelColor(150, 73), QColor(255, 255, 255));
  }
};

VELMORA_VIEWS_TEST(RegionHistogramTest);

}  // namespace velmora

#include "region_histogram_test.moc"
