#pragma once
// The region page's histogram view: a region's histogram as bars over a dotted
// grid, and one level curve over it. The drawing is plain pixel work on 24-bit
// bitmaps; the widget keeps the picture without the curve so that a new curve
// starts from it.
#include <QWidget>

#include "image/levels.h"
#include "image/mbitmap.h"
#include "regional_mapping/region_histogram_view.h"

namespace velmora {

// The grid's colour: the button face of the desktop the program was designed on.
inline constexpr TColor kHistogramGridColour = RGBColor(240, 240, 240);

// Fills the 24-bit picture white, draws the grid (horizontal lines every fifth of
// the height, vertical ones every 32 pixels, dotted) and the bars of the shown
// channels in the order blue, green, red, L. A grey histogram switches flags to
// L only. Returns the scale (the count that fills the height).
std::int64_t DrawRegionHistogram(TMBitmap& picture, const ChannelHistogram& histogram, ChannelFlags& flags);

// The level curve of one column (blue if shown, else green, else red) in black.
void DrawLevelCurve(TMBitmap& picture, const LevelTable& table, ChannelFlags flags);

// The widget: 263 × 124 pixels, as the page lays it out.
class TRegionHistogramView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 263;
  static constexpr int kHeight = 124;

  explicit TRegionHistogramView(QWidget* parent = nullptr);

  // Draws the histogram and keeps the picture without a curve; returns the
  // scale. flags as DrawRegionHistogram leaves them.
  std::int64_t ShowHistogram(const ChannelHistogram& histogram, ChannelFlags& flags);
  // The kept picture with this curve over it.
  void ShowCurve(const LevelTable& table, ChannelFlags flags);

  const TMBitmap& Picture() const { return picture_; }
  QSize sizeHint() const override { return QSize(kWidth, kHeight); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TMBitmap picture_;
  TMBitmap histogramOnly_;
};

}  // namespace velmora
