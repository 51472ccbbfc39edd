/*
 * Builds, frees and fills TISB descriptors: interleaved pixels with one pointer per colour plane,
 * a pixel step and a row step that may be negative. CreateISB allocates padded memory of its own
 * (ID 1), while CreateBmpISB wraps an existing bottom-up BMP pixel array (ID 3) that FreeISB does
 * not delete. CopyISB and GrayISB clip the region against both buffers through Overlap before
 * addressing pixels plane by plane.
 */
#include "image/isb.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "support/exception.h"

namespace velmora {

void ClearISB(TISB& isb) { isb = TISB{}; }

void CreateISB(int colors, int width, int height, TISB& isb) { CreateISB(colors, width, height, 8, isb); }

void CreateISB(int colors, int width, int height, int bits, TISB& isb) {
  // Colour counts are normalised: 0 or less and 2 become 1, and more than 4 becomes 4.
  if (colors <= 0 || colors == 2) colors = 1;
  if (colors > 4) colors = 4;
  bits = std::clamp(bits, 1, 16);
  width = std::max(width, 0);
  height = std::max(height, 0);
  const int bytes = bits > 8 ? 2 : 1;
  ClearISB(isb);
  isb.ID = 1;
  isb.BitsPerColor = static_cast<std::int16_t>(bits);
  isb.ColorsPerPixel = static_cast<std::int16_t>(colors);
  isb.Width = width;
  isb.Height = height;
  isb.XStep = bytes * colors;
  // Rows are padded to a multiple of 4 bytes: with 3 colours, 8 bits and width 5 a row needs 15
  // bytes, so YStep is 16.
  isb.YStep = ((bytes * colors * width + 3) / 4) * 4;
  const std::size_t size = static_cast<std::size_t>(height) * static_cast<std::size_t>(isb.YStep);
  // At least one byte is allocated, so Memory is never null, and for an empty buffer LastByte
  // equals Memory.
  isb.Memory = new std::uint8_t[size == 0 ? 1 : size];
  isb.LastByte = isb.Memory + (size == 0 ? 0 : size - 1);
  // Planes beyond the colour count point at Memory, the same address as plane 0.
  for (int i = 0; i < 4; ++i) isb.Plane[i] = i < colors ? isb.Memory + bytes * i : isb.Memory;
}

void CreateBmpISB(int colors, int width, int height, TISB& isb, std::uint8_t* lastRow) {
  if (colors != 1 && colors != 3 && colors != 4) throw Exception("CreateBmpISB: No valid Pixelformat.");
  ClearISB(isb);
  isb.ID = 3;
  isb.BitsPerColor = 8;
  isb.ColorsPerPixel = static_cast<std::int16_t>(colors);
  isb.Width = width;
  isb.Height = height;
  isb.XStep = colors;
  const int stride = ((colors * width + 3) / 4) * 4;
  isb.YStep = -stride;
  isb.Memory = lastRow;
  isb.LastByte = lastRow + static_cast<std::size_t>(height) * stride - 1;
  // BMP stores the bottom row first, so the picture's top row is the last one in memory. The
  // negative YStep then steps back through memory as y grows; for width 3 with 3 colours the
  // stride is 12.
  std::uint8_t* top = lastRow + static_cast<std::size_t>(height - 1) * stride;
  if (colors == 1) {
    for (auto& p : isb.Plane) p = top;
  } else {
    // BMP pixel bytes are B, G, R(, A), so plane 0 is red at offset 2. Without alpha, plane 3
    // points at the row start.
    isb.Plane[0] = top + 2;
    isb.Plane[1] = top + 1;
    isb.Plane[2] = top;
    isb.Plane[3] = colors == 4 ? top + 3 : top;
  }
}

void FreeISB(TISB& isb) {
  // Memory is deleted only when ID is neither 3 nor 0, so wrapped BMP rows and Describe8Bit's
  // bitmap memory are left alone.
  if (isb.ID != 3 && isb.ID != 0) delete[] isb.Memory;
  ClearISB(isb);
}

namespace {

void CheckColours(const TISB& isb, const char* op) {
  if (isb.ColorsPerPixel != 1 && isb.ColorsPerPixel != 3 && isb.ColorsPerPixel != 4)
    throw Exception(std::string(op) + ": illegal no. of colors per pixel.");
}

// The part of a region that lies inside both buffers: width and height of 0 or
// less mean "to the far edge", larger ones are cut, and negative offsets on
// either side drop the pixels that fall outside. False when nothing remains.
bool Overlap(const TISB& source, TISBRegion& r, const TISB& target, TISBPoint& pos, int& w, int& h) {
  // For example, source width 10, r.x -2, r.w 0 and pos.x 0 give w 10. That becomes w 8 with r.x 0
  // and pos.x 2, and a target of width 5 then cuts w to 3.
  w = r.w <= 0 || r.w > source.Width ? source.Width : r.w;
  h = r.h <= 0 || r.h > source.Height ? source.Height : r.h;
  if (r.x < 0) w += r.x, pos.x -= r.x, r.x = 0;
  if (r.y < 0) h += r.y, pos.y -= r.y, r.y = 0;
  if (pos.x < 0) w += pos.x, r.x -= pos.x, pos.x = 0;
  if (pos.y < 0) h += pos.y, r.y -= pos.y, pos.y = 0;
  w = std::min({w, source.Width - r.x, target.Width - pos.x});
  h = std::min({h, source.Height - r.y, target.Height - pos.y});
  return w > 0 && h > 0;
}

}  // namespace

void CopyISB(const TISB& source, TISBRegion region, const TISB& target, TISBPoint pos) {
  if (source.Empty() || target.Empty()) return;
  CheckColours(source, "CopyISB");
  CheckColours(target, "CopyISB");
  if (source.ColorsPerPixel != target.ColorsPerPixel)
    throw Exception("CopyISB: No. of Colors per pixel in Source and Target must be equal.");
  int w, h;
  if (!Overlap(source, region, target, pos, w, h)) return;
  // The bit-depth difference sets the shift: 16 to 8 bits keeps the high byte, and 8 to 16 turns
  // 0xAB into 0xAB00.
  const int shift = source.BitsPerColor - target.BitsPerColor;
  const bool wideIn = source.BitsPerColor > 8, wideOut = target.BitsPerColor > 8;
  // A fourth plane is never copied, so the target's alpha keeps its contents.
  const int planes = std::min<int>(source.ColorsPerPixel, 3);
  for (int p = 0; p < planes; ++p) {
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* s = ISBPixelAddr(source, region.x, region.y + y, p);
      std::uint8_t* d = ISBPixelAddr(target, pos.x, pos.y + y, p);
      for (int x = 0; x < w; ++x, s += source.XStep, d += target.XStep) {
        unsigned v = *s;
        if (wideIn) {
          std::uint16_t word;
          std::memcpy(&word, s, 2);
          v = word;
        }
        v = shift >= 0 ? v >> shift : v << -shift;
        if (wideOut) {
          const auto word = static_cast<std::uint16_t>(v);
          std::memcpy(d, &word, 2);
        } else {
          *d = static_cast<std::uint8_t>(v);
        }
      }
    }
  }
}

void GrayISB(const TISB& source, TISBRegion region, const TISB& target, int blueWeight, int greenWeight,
             int redWeight, TISBPoint pos) {
  if (source.Empty() || target.Empty()) return;
  CheckColours(source, "GrayISB");
  CheckColours(target, "GrayISB");
  if (source.BitsPerColor != target.BitsPerColor)
    throw Exception("GrayISB: No. of bits per color in Source and Target must be equal.");
  if (source.ColorsPerPixel == 1) throw Exception("GrayISB: Source is already GrayScale.");
  if (target.ColorsPerPixel != 1) throw Exception("GrayISB: Target is not Grayscale.");
  // All-zero weights select the defaults of 21 red, 71 green and 8 blue. Any other set of weights
  // must sum to exactly 100.
  if (blueWeight == 0 && greenWeight == 0 && redWeight == 0) blueWeight = 8, greenWeight = 71, redWeight = 21;
  if (blueWeight + greenWeight + redWeight != 100) throw Exception("GrayISB: Sum of R,G and B is not 100.");
  int w, h;
  if (!Overlap(source, region, target, pos, w, h)) return;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* r = ISBPixelAddr(source, region.x, region.y + y, 0);
    const std::uint8_t* g = ISBPixelAddr(source, region.x, region.y + y, 1);
    const std::uint8_t* b = ISBPixelAddr(source, region.x, region.y + y, 2);
    std::uint8_t* d = ISBPixelAddr(target, pos.x, pos.y + y, 0);
    for (int x = 0; x < w; ++x) {
      const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(x) * source.XStep;
      // With the default weights, red 200, green 100 and blue 50 give (4200 + 7100 + 400) / 100 =
      // 117, rounded down.
      d[static_cast<std::ptrdiff_t>(x) * target.XStep] =
          static_cast<std::uint8_t>((redWeight * r[o] + greenWeight * g[o] + blueWeight * b[o]) / 100);
    }
  }
}

}  // namespace velmora
