/*
 * Moves pictures between the file layer's TIEBitmap (R, G, B samples of 8 or 16 bits) and TMBitmap
 * (B, G, R bytes), keeping only the high byte of 16-bit samples. Describe8Bit gives that same
 * reduction without a copy by pointing a TISB at the high bytes in place. The other functions
 * build a new bitmap and return it or move it into the target.
 */
#include "image/conversions.h"

#include <bit>
#include <cstring>

#include "support/exception.h"

namespace velmora {

TIEBitmap ToIE24(const TIEBitmap& source) {
  if (source.PixelFormat() == TIEPixelFormat::ie24RGB) return source;
  TIEBitmap out(source.Width(), source.Height(), TIEPixelFormat::ie24RGB);
  // n counts samples, not pixels: width 4 gives 12, and each word is shifted right by 8, so 0xABCD
  // becomes 0xAB.
  const int n = source.Width() * 3;
  for (int y = 0; y < source.Height(); ++y) {
    const std::uint16_t* s = source.ScanLine16(y);
    std::uint8_t* d = out.ScanLine(y);
    for (int i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(s[i] >> 8);
  }
  return out;
}

void IEBitmapToMBitmap(const TIEBitmap& source, TMBitmap& target) {
  TMBitmap out(source.Width(), source.Height(), TPixelFormat::pf24bit);
  const bool wide = source.PixelFormat() == TIEPixelFormat::ie48RGB;
  for (int y = 0; y < source.Height(); ++y) {
    std::uint8_t* d = out.ScanLine(y);
    if (wide) {
      const std::uint16_t* s = source.ScanLine16(y);
      for (int x = 0; x < source.Width(); ++x, s += 3, d += 3) {
        // The R, G, B words are written back in B, G, R order, each reduced to its high byte.
        d[0] = static_cast<std::uint8_t>(s[2] >> 8);
        d[1] = static_cast<std::uint8_t>(s[1] >> 8);
        d[2] = static_cast<std::uint8_t>(s[0] >> 8);
      }
    } else {
      const std::uint8_t* s = source.ScanLine(y);
      for (int x = 0; x < source.Width(); ++x, s += 3, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
    }
  }
  out.Quality = target.Quality;
  out.Changed();
  target = std::move(out);
}

TISB Describe8Bit(const TIEBitmap& source) {
  static_assert(std::endian::native == std::endian::little, "the high byte of a sample is its second");
  TISB d;
  if (source.Empty()) return d;
  const bool wide = source.PixelFormat() == TIEPixelFormat::ie48RGB;
  auto* memory = const_cast<std::uint8_t*>(source.ScanLine(0));
  // ID 3 makes FreeISB leave Memory alone, so freeing this descriptor never frees the bitmap's
  // pixels.
  d.ID = 3;
  d.BitsPerColor = 8;
  d.ColorsPerPixel = 3;
  d.Width = source.Width();
  d.Height = source.Height();
  d.XStep = wide ? 6 : 3;
  d.YStep = source.RowBytes();
  d.Memory = memory;
  d.LastByte = memory + static_cast<std::size_t>(source.RowBytes()) * source.Height() - 1;
  // On a little-endian machine byte 2c+1 is the high byte of sample c: green's high byte is at
  // offset 3 of each 6-byte pixel. For 24-bit the planes are offsets 0, 1 and 2.
  for (int c = 0; c < 3; ++c) d.Plane[c] = memory + (wide ? 2 * c + 1 : c);
  d.Plane[3] = memory;
  return d;
}

void MBitmapToIEBitmap(const TMBitmap& source, TIEBitmap& target) {
  const int bpp = source.BytesPerPixel();
  // An empty bitmap skips this check and becomes a 0 x 0 TIEBitmap, so the row loop does nothing.
  if (!source.Empty() && bpp != 1 && bpp != 3 && bpp != 4)
    throw Exception("unsupported pixel format for conversion");
  TIEBitmap out(source.Empty() ? 0 : source.Width(), source.Empty() ? 0 : source.Height(),
                TIEPixelFormat::ie24RGB);
  const auto& palette = source.Palette();
  for (int y = 0; y < out.Height(); ++y) {
    const std::uint8_t* s = source.ScanLine(y);
    std::uint8_t* d = out.ScanLine(y);
    for (int x = 0; x < out.Width(); ++x, s += bpp, d += 3) {
      // A 1-byte pixel is a palette index. Wider pixels are B, G, R with any fourth byte dropped.
      if (bpp == 1) {
        const TColor c = palette[*s];
        d[0] = GetRValue(c), d[1] = GetGValue(c), d[2] = GetBValue(c);
      } else {
        d[0] = s[2], d[1] = s[1], d[2] = s[0];
      }
    }
  }
  target = std::move(out);
}

}  // namespace velmora
