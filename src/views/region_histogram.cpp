/*
 * Draws a region's histogram and a level curve straight into 24-bit bitmaps, one pixel at a time,
 * and shows the result in a widget of fixed size. DrawRegionHistogram clears the picture, draws
 * the grid and then the bars of each shown channel. ScaleRegionHistogram and HistogramBarTop
 * supply the bar heights. DrawLevelCurve joins the points of LevelCurvePoints with straight lines.
 * The widget keeps two bitmaps: picture_ is what is painted, and histogramOnly_ holds the bars
 * without a curve. ShowCurve starts again from histogramOnly_, so each new curve replaces the last
 * one instead of piling onto it.
 */
#include "views/region_histogram.h"

#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "views/screen_image.h"

namespace velmora {

namespace {

constexpr TColor kBarBlue = RGBColor(0, 0, 255);
constexpr TColor kBarGreen = RGBColor(0, 128, 0);
constexpr TColor kBarRed = RGBColor(255, 0, 0);
constexpr TColor kBarSilver = RGBColor(192, 192, 192);

// Every drawing helper goes through this check, so a grid line, curve point or line step that
// falls off the bitmap is dropped silently.
void Put(TMBitmap& b, int x, int y, TColor c) {
  if (x >= 0 && y >= 0 && x < b.Width() && y < b.Height()) b.SetPixel(x, y, c);
}

// Every other pixel of a line, starting with the first.
void DottedHorizontal(TMBitmap& b, int y, TColor c) {
  for (int x = 0; x < b.Width(); x += 2) Put(b, x, y, c);
}
void DottedVertical(TMBitmap& b, int x, TColor c) {
  for (int y = 0; y < b.Height(); y += 2) Put(b, x, y, c);
}

// Both ends included.
void Line(TMBitmap& b, TPoint from, TPoint to, TColor c) {
  // This is Bresenham's line with one error term (dy is kept negative). For example, (0,0) to
  // (3,1) starts with err = 2 and puts (0,0), (1,0), (2,1), (3,1).
  const int dx = std::abs(to.x - from.x), dy = -std::abs(to.y - from.y);
  const int sx = from.x < to.x ? 1 : -1, sy = from.y < to.y ? 1 : -1;
  int err = dx + dy, x = from.x, y = from.y;
  for (;;) {
    Put(b, x, y, c);
    if (x == to.x && y == to.y) break;
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}

}  // namespace

std::int64_t DrawRegionHistogram(TMBitmap& picture, const ChannelHistogram& histogram, ChannelFlags& flags) {
  // The drawing writes RGB colours, so a picture in any other format is converted before all of
  // its pixels are overwritten.
  if (picture.PixelFormat() != TPixelFormat::pf24bit) picture.SetPixelFormat(TPixelFormat::pf24bit);
  const int w = picture.Width(), h = picture.Height();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) picture.SetPixel(x, y, RGBColor(255, 255, 255));
  // The step uses integer division. For the widget's height of 124 the step is 24, so the lines
  // fall at y = 100, 76, 52, 28 and 4.
  for (int i = 1; i <= 5; ++i) DottedHorizontal(picture, h - i * (h / 5), kHistogramGridColour);
  // The lines are at x = 32 … 224. Because each bar column is one level, they mark every 32nd
  // level.
  for (int i = 1; i <= 7; ++i) DottedVertical(picture, 32 * i, kHistogramGridColour);

  // The caller's flags are replaced with the channels that were actually drawn, so the caller sees
  // the switch to L only for a grey histogram.
  const RegionHistogramScale scale = ScaleRegionHistogram(histogram, flags);
  flags = scale.Shown;
  // The layers are drawn in this order, and each one overwrites the pixels it shares with the ones
  // before it. Where bars overlap, the later channel therefore shows, and L is on top.
  const struct {
    bool shown;
    int column;
    TColor pen;
  } layers[] = {{flags.B, kChB, kBarBlue},
                {flags.G, kChG, kBarGreen},
                {flags.R, kChR, kBarRed},
                {flags.L, kChL, kBarSilver}};
  for (const auto& layer : layers) {
    if (!layer.shown) continue;
    // There is one column per level. The widget is 263 wide, so all 256 levels fit and columns 256
    // and up show only the grid.
    for (int x = 0; x < 256 && x < w; ++x) {
      // From the bottom row up to, not including, the top: an empty row draws nothing.
      const int top = HistogramBarTop(histogram[x][layer.column], h, scale.Scale);
      // Nothing is drawn when top is at or below the bottom row. The y >= 0 guard stops a negative
      // top from leaving the bitmap.
      for (int y = h - 1; y > top && y >= 0; --y) picture.SetPixel(x, y, layer.pen);
    }
  }
  picture.Changed();
  return scale.Scale;
}

void DrawLevelCurve(TMBitmap& picture, const LevelTable& table, ChannelFlags flags) {
  // When there are no points the function returns before Changed, and the picture is left
  // untouched.
  const std::vector<TPoint> points = LevelCurvePoints(table, flags, picture.Height());
  if (points.empty()) return;
  // The first point is put on its own so that a curve of a single point still shows. Each Line
  // includes both ends, so shared points are drawn twice, which does no harm.
  Put(picture, points[0].x, points[0].y, RGBColor(0, 0, 0));
  for (std::size_t i = 1; i < points.size(); ++i) Line(picture, points[i - 1], points[i], RGBColor(0, 0, 0));
  picture.Changed();
}

TRegionHistogramView::TRegionHistogramView(QWidget* parent)
    : QWidget(parent), picture_(kWidth, kHeight, TPixelFormat::pf24bit), histogramOnly_(picture_) {
  setFixedSize(kWidth, kHeight);
  // Drawing an empty histogram with no channels shown gives the starting picture: white with the
  // grid only. It is then kept as the base for curves.
  ChannelFlags none;
  DrawRegionHistogram(picture_, ChannelHistogram{}, none);
  histogramOnly_ = picture_;
}

std::int64_t TRegionHistogramView::ShowHistogram(const ChannelHistogram& histogram, ChannelFlags& flags) {
  const std::int64_t scale = DrawRegionHistogram(picture_, histogram, flags);
  histogramOnly_ = picture_;
  update();
  return scale;
}

void TRegionHistogramView::ShowCurve(const LevelTable& table, ChannelFlags flags) {
  // The curve-free picture is restored first; without this, every earlier curve would stay
  // visible.
  picture_ = histogramOnly_;
  DrawLevelCurve(picture_, table, flags);
  update();
}

void TRegionHistogramView::paintEvent(QPaintEvent*) {
  QImage image;
  // The whole picture is converted on every paint, whatever part of the widget needs repainting.
  BitmapPartToImage(picture_.ISB(), 0, 0, picture_.Width(), picture_.Height(), image);
  QPainter(this).drawImage(0, 0, image);
}

}  // namespace velmora
