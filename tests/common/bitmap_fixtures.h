#pragma once
// Small helpers shared by the test programs: bitmaps of one colour, filled
// rectangles, pixel comparison and the message an operation raises.
#include <functional>
#include <string>

#include "image/iebitmap.h"
#include "image/mbitmap.h"
#include "support/exception.h"

namespace velmora::test {

// Every pixel set to the colour through SetPixel, so that any format works.
inline TMBitmap Filled(int width, int height, TColor colour, TPixelFormat format = TPixelFormat::pf24bit) {
  TMBitmap bitmap(width, height, format);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, colour);
  return bitmap;
}

// The rectangle at (left, top) of size w x h; no clipping.
inline void FillRect(TMBitmap& b, int left, int top, int w, int h, TColor c) {
  for (int y = top; y < top + h; ++y)
    for (int x = left; x < left + w; ++x) b.SetPixel(x, y, c);
}

// A 24-bit picture with a dark left and a bright right half and some texture:
// enough for both methods to find cells and regions.
inline TIEBitmap Photo(int width, int height) {
  TIEBitmap b(width, height, TIEPixelFormat::ie24RGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        b.ScanLine(y)[3 * x + c] =
            static_cast<std::uint8_t>((x < width / 2 ? 40 : 150) + (x * 7 + y * 3 + c * 5) % 50);
  return b;
}

// Same size and the same colour at every pixel; the formats may differ.
inline bool SameBits(const TMBitmap& a, const TMBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
  return true;
}

// The message of the Exception f raises, or `none` when it raises nothing.
inline std::string ErrorOf(const std::function<void()>& f, const std::string& none = "(no exception)") {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return none;
}

// ErrorOf with the region tests' text for "nothing raised".
inline std::string MessageOf(const std::function<void()>& f) { return ErrorOf(f, "no exception"); }

}  // namespace velmora::test
