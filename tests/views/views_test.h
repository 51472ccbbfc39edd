#pragma once
// The views' tests are several QObject test classes in one program; each registers
// itself with VELMORA_VIEWS_TEST and main() runs them all. Input reaches the views as
// the events the window system would send.
#include <QCoreApplication>
#include <QWidget>
#include <algorithm>

#include "common/bitmap_fixtures.h"
#include "common/mouse_events.h"
#include "common/qt_test_registry.h"
#include "common/temp_dir.h"
#include "image/mbitmap.h"
#include "support/geometry.h"

namespace velmora::test {
// Channel values that differ per pixel and per channel.
inline TMBitmap Pattern(int w, int h) {
  TMBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, RGBColor((x * 7 + y) & 255, (x + y * 5) & 255, (x * y) & 255));
  return b;
}

// How many pixels have that colour.
inline int CountOf(const TMBitmap& b, TColor c) {
  int n = 0;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) n += b.GetPixel(x, y) == c;
  return n;
}

// The bounding box of the pixels of that colour.
inline TRect BoxOf(const TMBitmap& b, TColor c) {
  TRect r{b.Width(), b.Height(), 0, 0};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.GetPixel(x, y) == c) {
        r.Left = std::min(r.Left, x), r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x + 1), r.Bottom = std::max(r.Bottom, y + 1);
      }
  return r;
}

}  // namespace velmora::test

#define VELMORA_VIEWS_TEST(Class) VELMORA_QT_TEST(Class)
