/*
 * Holds TMBitmap's pixel storage: a byte buffer of bottom-up rows padded to four bytes, a
 * 256-entry palette, and a descriptor rebuilt over that buffer. Most size, format, palette and
 * copy changes end in Changed(), which rebuilds the descriptor before raising OnChange. GetPixel
 * and SetPixel address memory only through that descriptor, so they depend on that rebuild.
 * Allocate is the size check every allocating path passes through. Format changes go through
 * SetRawPixelFormat (plain colour copy) or SetPixelFormat (grey conversion for 8-bit).
 * NormalizeFormat reduces any format to 8-bit grey, 24-bit or 32-bit after a copy or load.
 */
#include "image/mbitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "support/exception.h"

namespace velmora {
namespace {

// Entry i is the grey RGBColor(i, i, i), so an 8-bit pixel value equals its grey level.
std::array<TColor, 256> GreyRamp() {
  std::array<TColor, 256> p{};
  for (int i = 0; i < 256; ++i) p[i] = RGBColor(i, i, i);
  return p;
}

// Enough for 32767 x 32767 pixels at four bytes each.
constexpr std::uint64_t kMaxPixelBytes =
    4ull * kMaxImageDimension * kMaxImageDimension + 4ull * kMaxImageDimension;

}  // namespace

// A result of 0 means the format keeps no pixel memory: Allocate then computes rows of (0 + 3) / 4
// * 4 = 0 bytes.
int BytesPerPixelOf(TPixelFormat format) {
  switch (format) {
    case TPixelFormat::pf8bit:
      return 1;
    case TPixelFormat::pf24bit:
      return 3;
    case TPixelFormat::pf32bit:
      return 4;
    default:
      return 0;
  }
}

TMBitmap::TMBitmap() : palette_(GreyRamp()) {}

// The format is set while the bitmap is still 0 x 0, so SetSize allocates with the requested bytes
// per pixel.
TMBitmap::TMBitmap(int width, int height, TPixelFormat format) : TMBitmap() {
  SetRawPixelFormat(format);
  SetSize(width, height);
}

// Going through Assign means the copy is also normalised, so a pf16bit source yields a pf24bit
// copy. Quality is copied separately because Assign leaves it, and OnChange is not copied.
TMBitmap::TMBitmap(const TMBitmap& other) : TMBitmap() {
  Assign(other);
  Quality = other.Quality;
}

// The buffer is taken and the palette copied. OnChange is not transferred, so the new object has
// none. The source keeps its format but is left 0 x 0 with an empty buffer.
TMBitmap::TMBitmap(TMBitmap&& other) noexcept
    : Quality(other.Quality),
      width_(other.width_),
      height_(other.height_),
      format_(other.format_),
      rowBytes_(other.rowBytes_),
      bits_(std::move(other.bits_)),
      palette_(other.palette_) {
  // isb_ is not moved: it must be rebuilt to describe bits_.data(), which now belongs to this
  // object.
  RebuildISB();
  other.width_ = other.height_ = other.rowBytes_ = 0;
  other.bits_.clear();
  // The source's descriptor is rebuilt (cleared) so it no longer describes memory it gave away.
  other.RebuildISB();
}

TMBitmap& TMBitmap::operator=(const TMBitmap& other) {
  if (this != &other) {
    Assign(other);
    Quality = other.Quality;
  }
  return *this;
}

// Unlike the move constructor, this raises Changed, so the target's own OnChange, which is kept,
// fires.
TMBitmap& TMBitmap::operator=(TMBitmap&& other) noexcept {
  if (this == &other) return *this;
  Quality = other.Quality;
  width_ = other.width_;
  height_ = other.height_;
  format_ = other.format_;
  rowBytes_ = other.rowBytes_;
  bits_ = std::move(other.bits_);
  palette_ = other.palette_;
  other.width_ = other.height_ = other.rowBytes_ = 0;
  other.bits_.clear();
  other.RebuildISB();
  Changed();
  return *this;
}

int TMBitmap::BytesPerPixel() const { return BytesPerPixelOf(format_); }

// Negative sizes clamp to 0. Only RebuildISB runs, not Changed.
TMBitmap TMBitmap::Unfilled(int width, int height, TPixelFormat format) {
  TMBitmap b;
  b.SetRawPixelFormat(format);
  b.Allocate(std::max(width, 0), std::max(height, 0), format, b.bits_, b.rowBytes_, false);
  b.width_ = std::max(width, 0);
  b.height_ = std::max(height, 0);
  b.RebuildISB();
  return b;
}

// Rows are width * bpp rounded up to a multiple of 4; for example, 5 pixels at 3 bytes give 15
// bytes, rounded to 16. Both limits are checked in 64-bit arithmetic before anything is allocated,
// so an oversized request throws without touching bits.
void TMBitmap::Allocate(int width, int height, TPixelFormat format, PixelBytes& bits, int& rowBytes,
                        bool clear) const {
  const int bpp = BytesPerPixelOf(format);
  const std::int64_t row = (static_cast<std::int64_t>(width) * bpp + 3) / 4 * 4;
  if (row > std::numeric_limits<int>::max() ||
      static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(height) > kMaxPixelBytes)
    throw Exception("MBitMap: image too large");
  rowBytes = static_cast<int>(row);
  const std::size_t bytes = static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height);
  if (clear) {
    bits.assign(bytes, 0);
  } else {
    bits.clear();
    bits.resize(bytes);
  }
}

// Row y from the top lies at index height - 1 - y in each buffer, so the two buffers are indexed
// from their own ends. When growing from 2 to 3 rows, old index 1 (the top row) goes to new index
// 2, and new index 0 stays zero (black).
void TMBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  PixelBytes bits;
  int rowBytes = 0;
  Allocate(width, height, format_, bits, rowBytes);
  const int bpp = BytesPerPixelOf(format_);
  const int copyW = std::min(width, width_) * bpp;
  const int copyH = std::min(height, height_);
  // copyW is 0 when either width is 0 or the format keeps no memory; nothing is copied then.
  for (int y = 0; y < copyH && copyW > 0; ++y) {
    std::memcpy(bits.data() + static_cast<std::size_t>(height - 1 - y) * rowBytes,
                bits_.data() + static_cast<std::size_t>(height_ - 1 - y) * rowBytes_, copyW);
  }
  // State is replaced only after Allocate succeeded, so a too-large size throws and leaves the
  // bitmap as it was.
  bits_ = std::move(bits);
  rowBytes_ = rowBytes;
  width_ = width;
  height_ = height;
  Changed();
}

// y counts from the top; there is no range check.
std::uint8_t* TMBitmap::ScanLine(int y) {
  return bits_.data() + static_cast<std::size_t>(height_ - 1 - y) * rowBytes_;
}

const std::uint8_t* TMBitmap::ScanLine(int y) const {
  return bits_.data() + static_cast<std::size_t>(height_ - 1 - y) * rowBytes_;
}

void TMBitmap::RebuildISB() {
  const int colours = BytesPerPixelOf(format_);
  // A descriptor is built only when there is memory to describe; otherwise it is cleared.
  if (width_ != 0 && height_ != 0 && colours != 0) {
    CreateBmpISB(colours, width_, height_, isb_, bits_.data());
  } else {
    ClearISB(isb_);
  }
}

void TMBitmap::Changed() {
  // The descriptor is rebuilt first so OnChange handlers see one matching the new memory.
  RebuildISB();
  if (OnChange) OnChange(*this);
}

// Memory holds B, G, R, so p[2] is red. For 32-bit, alpha goes into bits 24-31. For 8-bit, the
// stored byte itself is returned, not its palette colour.
TColor TMBitmap::GetPixel(int x, int y) const {
  switch (isb_.ColorsPerPixel) {
    case 1:
      return *ISBPixelAddr(isb_, x, y, 0);
    case 3: {
      const std::uint8_t* p = ISBPixelAddr(isb_, x, y, 2);
      return RGBColor(p[2], p[1], p[0]);
    }
    case 4: {
      const std::uint8_t* p = ISBPixelAddr(isb_, x, y, 2);
      return RGBColor(p[2], p[1], p[0]) | (static_cast<TColor>(p[3]) << 24);
    }
    default:
      throw Exception("MGraphics, GetPixel: unknown pixel size");
  }
}

void TMBitmap::SetPixel(int x, int y, TColor colour) {
  switch (isb_.ColorsPerPixel) {
    case 1:
      *ISBPixelAddr(isb_, x, y, 0) = colour & 0xFF;
      return;
    case 4:
      // Alpha is written here; the fall-through then writes B, G, R.
      ISBPixelAddr(isb_, x, y, 2)[3] = static_cast<std::uint8_t>(colour >> 24);
      [[fallthrough]];
    case 3: {
      std::uint8_t* p = ISBPixelAddr(isb_, x, y, 2);
      p[0] = GetBValue(colour);
      p[1] = GetGValue(colour);
      p[2] = GetRValue(colour);
      return;
    }
    default:
      throw Exception("MGraphics, SetPixel: unknown pixel size");
  }
}

// Pixels are not converted; only the colours they index change.
void TMBitmap::SetPalette(const std::array<TColor, 256>& palette) {
  palette_ = palette;
  Changed();
}

// Everything except Quality and OnChange is copied. NormalizeFormat afterwards may convert again
// and raise a second Changed.
void TMBitmap::Assign(const TMBitmap& source) {
  if (this == &source) return;
  width_ = source.width_;
  height_ = source.height_;
  format_ = source.format_;
  rowBytes_ = source.rowBytes_;
  bits_ = source.bits_;
  palette_ = source.palette_;
  Changed();
  NormalizeFormat();
}

// Because this goes through SetSize, an already empty bitmap raises no OnChange.
void TMBitmap::Clear() { SetSize(0, 0); }

// Rows are walked in storage order, which is the same in both layouts. An 8-bit source is read
// through the palette; an 8-bit target gets GreyLevel. For example, R 100, G 200, B 50 gives (2100
// + 14200 + 400) / 100 = 167. Alpha is 0 when the source has none.
void TMBitmap::SetRawPixelFormat(TPixelFormat format) {
  if (format == format_) return;
  const int oldBpp = BytesPerPixelOf(format_);
  const int newBpp = BytesPerPixelOf(format);
  PixelBytes bits;
  int rowBytes = 0;
  Allocate(width_, height_, format, bits, rowBytes);
  // If either format keeps no memory, nothing is copied and the new pixels stay zero.
  if (oldBpp != 0 && newBpp != 0) {
    for (int y = 0; y < height_; ++y) {
      const std::uint8_t* s = bits_.data() + static_cast<std::size_t>(y) * rowBytes_;
      std::uint8_t* d = bits.data() + static_cast<std::size_t>(y) * rowBytes;
      for (int x = 0; x < width_; ++x, s += oldBpp, d += newBpp) {
        std::uint8_t b, g, r, a = 0;
        if (oldBpp == 1) {
          const TColor c = palette_[*s];
          r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
        } else {
          b = s[0], g = s[1], r = s[2];
          if (oldBpp == 4) a = s[3];
        }
        if (newBpp == 1) {
          // The platform maps colours to the nearest palette entry; with the
          // grey ramp that is the grey level.
          d[0] = static_cast<std::uint8_t>(GreyLevel(r, g, b));
        } else {
          d[0] = b, d[1] = g, d[2] = r;
          if (newBpp == 4) d[3] = a;
        }
      }
    }
  }
  // An 8-bit target gets the grey ramp, matching the grey levels just written.
  if (format == TPixelFormat::pf8bit) palette_ = GreyRamp();
  bits_ = std::move(bits);
  rowBytes_ = rowBytes;
  format_ = format;
  Changed();
}

// pfDevice, 1-, 4-, 15-, 16-bit and custom keep no memory, so their conversions yield black pixels
// of the same size.
void TMBitmap::NormalizeFormat() {
  switch (format_) {
    case TPixelFormat::pfDevice:
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
      SetRawPixelFormat(TPixelFormat::pf8bit);
      break;
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit:
    case TPixelFormat::pfCustom:
      SetRawPixelFormat(TPixelFormat::pf24bit);
      break;
    default:
      break;
  }
  if (format_ == TPixelFormat::pf8bit) {
    const auto ramp = GreyRamp();
    // The conversion reads through the old palette before palette_ is reset; reversing these steps
    // would read the colours through the ramp.
    if (palette_ != ramp) SetRawPixelFormat(TPixelFormat::pf24bit);
    palette_ = ramp;
  }
}

// For 8-bit, grey is computed into a separate descriptor (at least 1 x 1) from the current memory
// before that memory is replaced. Changed then rebuilds isb_ over the new buffer, and the grey
// pixels are copied into it. Conversion happens only when isb_.ID is non-zero.
void TMBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == format_) return;
  if (format != TPixelFormat::pf8bit && format != TPixelFormat::pf24bit && format != TPixelFormat::pf32bit)
    throw Exception("MBitMap: attempt to set invalid pixel format");
  if (format != TPixelFormat::pf8bit) {
    SetRawPixelFormat(format);
    return;
  }
  ScopedISB grey;
  CreateISB(1, std::max(width_, 1), std::max(height_, 1), grey.get());
  const bool computed = isb_.ID != 0;
  if (computed) GrayISB(isb_, {}, grey.get(), 0, 0, 0, {});
  // Without a descriptor (formats with no memory) there is nothing to convert;
  // the pixels simply start black.
  PixelBytes bits;
  int rowBytes = 0;
  Allocate(width_, height_, TPixelFormat::pf8bit, bits, rowBytes);
  bits_ = std::move(bits);
  rowBytes_ = rowBytes;
  format_ = TPixelFormat::pf8bit;
  palette_ = GreyRamp();
  Changed();
  if (computed) CopyISB(grey.get(), {}, isb_, {});
}

// Values are checked as 64-bit, before any narrowing. For example, 0 x 10 raises "the picture is
// empty (0 x 10 pixels)".
void CheckImageDimensions(std::int64_t width, std::int64_t height) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (width <= 0 || height <= 0) throw Exception("the picture is empty (" + size + ")");
  if (width > kMaxImageDimension || height > kMaxImageDimension)
    throw Exception("the picture is " + size + "; at most " + std::to_string(kMaxImageDimension) +
                    " are supported");
}

}  // namespace velmora
