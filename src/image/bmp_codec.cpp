#include "image/bmp_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>

#include "support/exception.h"

namespace velmora {
namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::size_t kToEnd = std::numeric_limits<std::size_t>::max();

enum Compression { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

[[noreturn]] void Fail(const ResString& text) { throw Exception(Res(text)); }

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void Put16(std::uint8_t*& p, std::uint32_t v) {
  p[0] = v & 0xFF, p[1] = (v >> 8) & 0xFF;
  p += 2;
}
void Put32(std::uint8_t*& p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF;
  p += 4;
}

bool KnownHeaderSize(std::uint32_t n) {
  return n == 12 || n == 40 || n == 52 || n == 56 || n == 108 || n == 124;
}

bool ContiguousMask(std::uint32_t m) {
  if (m == 0) return true;
  while ((m & 1) == 0) m >>= 1;
  return (m & (m + 1)) == 0;
}

// Parses the headers, masks and palette. Returns 0 when all of them are present
// in the data, otherwise the number of bytes the parse needs to get further.
// Inconsistent fields raise at once.
// The info header's size, depth and compression; clrUsed and sizeImage as
// stored (0 in the old 12-byte header).
void ReadInfo(const std::uint8_t* info, std::uint32_t infoSize, BmpHeader& h, std::uint32_t& clrUsed,
              std::uint32_t& sizeImage) {
  std::int64_t width, height;
  clrUsed = sizeImage = 0;
  if (infoSize == 12) {
    width = Le16(info + 4);
    height = Le16(info + 6);
    h.bitCount = Le16(info + 10);
    h.compression = kRgb;
    h.paletteEntryBytes = 3;
  } else {
    width = static_cast<std::int32_t>(Le32(info + 4));
    height = static_cast<std::int32_t>(Le32(info + 8));
    h.bitCount = Le16(info + 14);
    const std::uint32_t compression = Le32(info + 16);
    h.compression = compression > 1000 ? 1000 : static_cast<int>(compression);
    sizeImage = Le32(info + 20);
    clrUsed = Le32(info + 32);
    h.paletteEntryBytes = 4;
  }
  h.topDown = height < 0;
  if (height < 0) height = -height;
  if (width <= 0 || height == 0) Fail(rsBmpInvalidSize);
  if (width > kMaxImageDimension || height > kMaxImageDimension) Fail(rsBmpTooLarge);
  h.width = static_cast<int>(width);
  h.height = static_cast<int>(height);
}

// Refuses the depths and compressions this reader does not decode.
void CheckEncoding(const BmpHeader& h) {
  switch (h.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      Fail(rsBmpBitCountUnsupported);
  }
  const bool supported = h.compression == kRgb || (h.compression == kRle8 && h.bitCount == 8) ||
                         (h.compression == kRle4 && h.bitCount == 4) ||
                         ((h.compression == kBitFields || h.compression == kAlphaBitFields) &&
                          (h.bitCount == 16 || h.bitCount == 32));
  if (!supported) Fail(rsBmpCompressionUnsupported);
  if ((h.compression == kRle8 || h.compression == kRle4) && h.topDown) Fail(rsBmpTopDownCompressed);
}

bool HasBitFields(const BmpHeader& h) {
  return h.compression == kBitFields || h.compression == kAlphaBitFields;
}

// Bit-field masks live in the V2+ headers, or right after a plain info header:
// the count of them stored in the header, and where the ones after it end.
std::size_t MasksInHeader(std::uint32_t infoSize) { return infoSize >= 56 ? 4 : infoSize >= 52 ? 3 : 0; }
std::size_t MaskEnd(const BmpHeader& h, std::size_t headerEnd, std::uint32_t infoSize) {
  if (!HasBitFields(h)) return headerEnd;
  const std::size_t count = h.compression == kAlphaBitFields ? 4 : 3;
  const std::size_t inHeader = MasksInHeader(infoSize);
  return headerEnd + 4 * (count > inHeader ? count - inHeader : 0);
}

// The channel masks: read and checked for bit fields, the 5-5-5 default for
// plain 16-bit pixels.
void ReadMasks(const std::uint8_t* d, std::size_t headerEnd, std::uint32_t infoSize, BmpHeader& h) {
  if (!HasBitFields(h)) {
    if (h.bitCount == 16) h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F;
    return;
  }
  const std::uint8_t* info = d + kFileHeaderBytes;
  const int count = h.compression == kAlphaBitFields ? 4 : 3;
  const std::size_t inHeader = MasksInHeader(infoSize);
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* p =
        static_cast<std::size_t>(i) < inHeader ? info + 40 + 4 * i : d + headerEnd + 4 * (i - inHeader);
    h.masks[i] = Le32(p);
  }
  if (count == 3 && inHeader == 4) h.masks[3] = Le32(info + 52);
  for (std::uint32_t m : h.masks)
    if (!ContiguousMask(m) || (h.bitCount == 16 && m > 0xFFFF)) Fail(rsBmpInvalidMasks);
  if ((h.masks[0] | h.masks[1] | h.masks[2]) == 0) Fail(rsBmpInvalidMasks);
}

// The palette after the masks and where the pixels start; returns where the
// palette ends.
std::size_t PlacePalette(std::uint32_t offBits, std::size_t maskEnd, std::uint32_t clrUsed, BmpHeader& h) {
  h.paletteOffset = maskEnd;
  h.paletteCount = 0;
  if (h.bitCount <= 8) {
    const std::uint32_t full = 1u << h.bitCount;
    h.paletteCount = static_cast<int>(clrUsed == 0 || clrUsed > full ? full : clrUsed);
  }
  std::size_t paletteEnd = maskEnd + static_cast<std::size_t>(h.paletteCount) * h.paletteEntryBytes;
  if (offBits == 0) {
    h.pixelOffset = paletteEnd;
    return paletteEnd;
  }
  if (offBits < maskEnd) Fail(rsBmpInvalidOffset);
  h.pixelOffset = offBits;
  // Some writers store fewer entries than the header claims; the pixels start
  // where they start.
  if (offBits < paletteEnd) {
    h.paletteCount = static_cast<int>((offBits - maskEnd) / h.paletteEntryBytes);
    paletteEnd = maskEnd + static_cast<std::size_t>(h.paletteCount) * h.paletteEntryBytes;
  }
  return paletteEnd;
}

// The bytes of pixel data: whole rows, or for RLE what the header or the file
// size says (else up to the end).
std::size_t PixelBytes(const std::uint8_t* d, std::uint32_t sizeImage, const BmpHeader& h) {
  if (h.compression != kRle8 && h.compression != kRle4)
    return (static_cast<std::size_t>(h.width) * h.bitCount + 31) / 32 * 4 *
           static_cast<std::size_t>(h.height);
  const std::uint32_t fileSize = Le32(d + 2);
  if (sizeImage > 0) return sizeImage;
  if (fileSize > h.pixelOffset) return fileSize - h.pixelOffset;
  return kToEnd;
}

std::size_t ParseHeader(const std::uint8_t* d, std::size_t size, BmpHeader& h) {
  if (size >= 2 && (d[0] != 'B' || d[1] != 'M')) Fail(rsBmpNotBmp);
  if (size < kFileHeaderBytes + 4) return kFileHeaderBytes + 4;
  const std::uint32_t infoSize = Le32(d + 14);
  if (!KnownHeaderSize(infoSize)) Fail(rsBmpHeaderUnsupported);
  const std::size_t headerEnd = kFileHeaderBytes + infoSize;
  if (size < headerEnd) return headerEnd;

  std::uint32_t clrUsed, sizeImage;
  ReadInfo(d + kFileHeaderBytes, infoSize, h, clrUsed, sizeImage);
  CheckEncoding(h);
  const std::size_t maskEnd = MaskEnd(h, headerEnd, infoSize);
  if (size < maskEnd) return maskEnd;
  ReadMasks(d, headerEnd, infoSize, h);
  const std::size_t paletteEnd = PlacePalette(Le32(d + 10), maskEnd, clrUsed, h);
  if (size < paletteEnd) return paletteEnd;
  h.pixelBytes = PixelBytes(d, sizeImage, h);
  return 0;
}

void DecodeRle(const std::uint8_t* p, std::size_t n, const BmpHeader& h, TMBitmap* out);

// A full check of a complete file image: header present and pixel data there.
BmpHeader CheckedHeader(const std::uint8_t* d, std::size_t size) {
  if (size == 0) Fail(rsBmpNoData);
  BmpHeader h;
  if (ParseHeader(d, size, h) != 0) Fail(rsBmpHeaderTruncated);
  if (h.pixelOffset > size) Fail(rsBmpOffsetPastEnd);
  const std::size_t available = size - h.pixelOffset;
  if (h.compression == kRle8 || h.compression == kRle4) {
    h.pixelBytes = std::min(h.pixelBytes, available);
    if (h.pixelBytes < 2) Fail(rsBmpPixelsMissing);
    // A few bytes can claim 32767 rows: the stream must reach every row before
    // anything image-sized is allocated.
    DecodeRle(d + h.pixelOffset, h.pixelBytes, h, nullptr);
  } else if (h.pixelBytes > available) {
    Fail(rsBmpPixelsMissing);
  }
  return h;
}

// One colour channel of a bit-field pixel, scaled to 8 bits.
class Channel {
 public:
  explicit Channel(std::uint32_t mask) : mask_(mask) {
    if (mask == 0) return;
    while (((mask >> shift_) & 1) == 0) ++shift_;
    for (std::uint32_t m = mask >> shift_; m & 1; m >>= 1) ++bits_;
    if (bits_ < 8) {
      const std::uint32_t max = (1u << bits_) - 1;
      for (std::uint32_t v = 0; v <= max; ++v) lut_[v] = static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
  }
  std::uint8_t operator()(std::uint32_t px) const {
    if (bits_ == 0) return 0;
    const std::uint32_t v = (px & mask_) >> shift_;
    return bits_ >= 8 ? static_cast<std::uint8_t>(v >> (bits_ - 8)) : lut_[v];
  }

 private:
  std::uint32_t mask_;
  int shift_ = 0;
  int bits_ = 0;
  std::array<std::uint8_t, 128> lut_{};
};

// Run-length encoded pixels into 8-bit rows of palette indices; without `out` the
// stream is only walked and checked. A stream that ends (with or without its end
// marker) before its last row is incomplete.
void DecodeRle(const std::uint8_t* p, std::size_t n, const BmpHeader& h, TMBitmap* out) {
  const std::uint8_t* end = p + n;
  const bool four = h.compression == kRle4;
  std::int64_t x = 0, row = 0;  // row counted from the bottom
  auto put = [&](std::uint8_t v) {
    if (out != nullptr && row < h.height && x < h.width)
      out->ScanLine(static_cast<int>(h.height - 1 - row))[x] = v;
    ++x;
  };
  for (;;) {
    if (end - p < 2) {
      // Some writers leave out the end marker after the last row.
      if (row >= h.height || (row == h.height - 1 && x >= h.width)) return;
      Fail(rsBmpPixelsMissing);
    }
    const int count = p[0], code = p[1];
    p += 2;
    if (count > 0) {
      if (out == nullptr)
        x += count;
      else
        for (int i = 0; i < count; ++i) put(four ? ((i & 1) ? code & 0x0F : code >> 4) : code);
      continue;
    }
    if (code == 0) {
      x = 0, ++row;
    } else if (code == 1) {
      if (row < h.height - 1) Fail(rsBmpPixelsMissing);
      return;
    } else if (code == 2) {
      if (end - p < 2) Fail(rsBmpPixelsMissing);
      x += p[0], row += p[1];
      p += 2;
    } else {
      std::size_t bytes = four ? (code + 1) / 2 : code;
      bytes += bytes & 1;  // absolute runs are padded to 16 bits
      if (static_cast<std::size_t>(end - p) < bytes) Fail(rsBmpPixelsMissing);
      if (out == nullptr)
        x += code;
      else
        for (int i = 0; i < code; ++i) put(four ? ((i & 1) ? p[i / 2] & 0x0F : p[i / 2] >> 4) : p[i]);
      p += bytes;
    }
  }
}

void DecodePixels(const std::uint8_t* d, const BmpHeader& h, TMBitmap& out) {
  const int w = h.width, ht = h.height;
  const std::uint8_t* px = d + h.pixelOffset;
  const std::size_t stride = (static_cast<std::size_t>(w) * h.bitCount + 31) / 32 * 4;
  auto fileRow = [&](int y) { return px + static_cast<std::size_t>(h.topDown ? y : ht - 1 - y) * stride; };

  if (h.bitCount <= 8) {
    std::array<TColor, 256> palette{};
    const std::uint8_t* e = d + h.paletteOffset;
    for (int i = 0; i < h.paletteCount; ++i, e += h.paletteEntryBytes)
      palette[i] = RGBColor(e[2], e[1], e[0]);
    out.SetRawPixelFormat(TPixelFormat::pf8bit);
    out.SetSize(w, ht);
    if (h.compression == kRle8 || h.compression == kRle4) {
      DecodeRle(px, h.pixelBytes, h, &out);
    } else {
      for (int y = 0; y < ht; ++y) {
        const std::uint8_t* s = fileRow(y);
        std::uint8_t* t = out.ScanLine(y);
        if (h.bitCount == 8) {
          std::memcpy(t, s, w);
        } else if (h.bitCount == 4) {
          for (int x = 0; x < w; ++x) t[x] = (x & 1) ? s[x / 2] & 0x0F : s[x / 2] >> 4;
        } else {
          for (int x = 0; x < w; ++x) t[x] = (s[x / 8] >> (7 - (x & 7))) & 1;
        }
      }
    }
    if (h.bitCount == 8) {
      out.SetPalette(palette);
      out.NormalizeFormat();
    } else {
      // Two- and sixteen-colour images become grey levels of their colours.
      std::array<std::uint8_t, 256> grey{};
      for (int i = 0; i < 256; ++i)
        grey[i] = static_cast<std::uint8_t>(
            GreyLevel(GetRValue(palette[i]), GetGValue(palette[i]), GetBValue(palette[i])));
      for (int y = 0; y < ht; ++y) {
        std::uint8_t* t = out.ScanLine(y);
        for (int x = 0; x < w; ++x) t[x] = grey[t[x]];
      }
      out.Changed();
    }
    return;
  }

  const bool standard32 =
      h.bitCount == 32 && (h.compression == kRgb || (h.masks[0] == 0x00FF0000 && h.masks[1] == 0x0000FF00 &&
                                                     h.masks[2] == 0x000000FF));
  if (h.bitCount == 24 || standard32) {
    const int bpp = h.bitCount / 8;
    out.SetRawPixelFormat(bpp == 3 ? TPixelFormat::pf24bit : TPixelFormat::pf32bit);
    out.SetSize(w, ht);
    for (int y = 0; y < ht; ++y) std::memcpy(out.ScanLine(y), fileRow(y), static_cast<std::size_t>(w) * bpp);
    out.Changed();
    return;
  }

  const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
  const bool wide = h.bitCount == 32;
  out.SetRawPixelFormat(wide ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
  out.SetSize(w, ht);
  for (int y = 0; y < ht; ++y) {
    const std::uint8_t* s = fileRow(y);
    std::uint8_t* t = out.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t v = wide ? Le32(s + 4 * x) : Le16(s + 2 * x);
      t[0] = blue(v), t[1] = green(v), t[2] = red(v);
      if (wide) {
        t[3] = alpha(v);
        t += 4;
      } else {
        t += 3;
      }
    }
  }
  out.Changed();
}

// Appends up to n bytes from the stream; returns how many arrived. Grows the
// buffer only as data actually comes in, whatever the header claims.
std::size_t ReadUpTo(std::istream& in, std::vector<std::uint8_t>& buf, std::size_t n) {
  constexpr std::size_t kChunk = 1 << 20;
  std::size_t got = 0;
  while (got < n && in) {
    const std::size_t step = std::min(kChunk, n - got);
    const std::size_t old = buf.size();
    buf.resize(old + step);
    in.read(reinterpret_cast<char*>(buf.data() + old), static_cast<std::streamsize>(step));
    const auto read = static_cast<std::size_t>(in.gcount());
    buf.resize(old + read);
    got += read;
    if (read < step) break;
  }
  return got;
}

}  // namespace

BmpHeader ReadBmpHeader(const std::uint8_t* data, std::size_t size) { return CheckedHeader(data, size); }

void DecodeBmp(const std::uint8_t* data, std::size_t size, TMBitmap& bitmap) {
  const BmpHeader h = CheckedHeader(data, size);
  TMBitmap out;
  DecodePixels(data, h, out);
  const std::uint8_t quality = bitmap.Quality;
  bitmap = std::move(out);
  bitmap.Quality = quality;
}

std::vector<std::uint8_t> EncodeBmp(const TMBitmap& bitmap) {
  if (bitmap.Empty()) Fail(rsBmpEmptyBitmap);
  const int bpp = bitmap.BytesPerPixel();
  if (bpp == 0) Fail(rsBmpFormatNotWritable);
  const std::size_t paletteBytes = bpp == 1 ? 256 * 4 : 0;
  const std::size_t offBits = kFileHeaderBytes + kInfoHeaderBytes + paletteBytes;
  const std::size_t rowBytes = static_cast<std::size_t>(bitmap.RowBytes());
  const std::size_t imageBytes = rowBytes * static_cast<std::size_t>(bitmap.Height());
  std::vector<std::uint8_t> out(offBits + imageBytes);
  std::uint8_t* p = out.data();
  *p++ = 'B', *p++ = 'M';
  Put32(p, static_cast<std::uint32_t>(out.size()));
  Put32(p, 0);
  Put32(p, static_cast<std::uint32_t>(offBits));
  Put32(p, kInfoHeaderBytes);
  Put32(p, static_cast<std::uint32_t>(bitmap.Width()));
  Put32(p, static_cast<std::uint32_t>(bitmap.Height()));  // positive: bottom-up, as in memory
  Put16(p, 1);
  Put16(p, static_cast<std::uint32_t>(bpp * 8));
  Put32(p, kRgb);
  Put32(p, static_cast<std::uint32_t>(imageBytes));
  Put32(p, 0);
  Put32(p, 0);
  Put32(p, bpp == 1 ? 256 : 0);
  Put32(p, 0);
  if (bpp == 1) {
    for (TColor c : bitmap.Palette()) {
      *p++ = GetBValue(c), *p++ = GetGValue(c), *p++ = GetRValue(c), *p++ = 0;
    }
  }
  // Rows are stored bottom-up and padded exactly as a BMP file wants them.
  std::memcpy(p, bitmap.ScanLine(bitmap.Height() - 1), imageBytes);
  return out;
}

void ReadBmp(std::istream& in, TMBitmap& bitmap) {
  std::vector<std::uint8_t> buf;
  BmpHeader h;
  // Read the headers piece by piece so that nothing past this image is consumed.
  for (std::size_t want = kFileHeaderBytes + 4; want != 0;) {
    if (ReadUpTo(in, buf, want - buf.size()) == 0 && buf.size() < want) break;
    want = ParseHeader(buf.data(), buf.size(), h);
  }
  if (h.pixelOffset > 0) {
    if (buf.size() < h.pixelOffset) ReadUpTo(in, buf, h.pixelOffset - buf.size());
    if (buf.size() >= h.pixelOffset) {
      const std::size_t total = h.pixelBytes == kToEnd ? kToEnd : h.pixelOffset + h.pixelBytes;
      if (total > buf.size()) ReadUpTo(in, buf, total - buf.size());
    }
  }
  // The decoder says precisely what is missing, if anything.
  DecodeBmp(buf.data(), buf.size(), bitmap);
}

void WriteBmp(std::ostream& out, const TMBitmap& bitmap) {
  const std::vector<std::uint8_t> bytes = EncodeBmp(bitmap);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail(rsBmpWriteFailed);
}

}  // namespace velmora
