// Small bitmap and colour utilities.
#include "image/bitmap_utils.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "image/jpeg_codec.h"
#include "support/exception.h"

namespace velmora {

namespace {

// The rectangle clipped to both bitmaps; false when nothing is left.
bool ClipToBoth(const TRect& rect, const TMBitmap& a, const TMBitmap& b, TRect& clipped) {
  // Only Left and Top are clamped at 0; Right and Bottom take the smallest of the rectangle and
  // both bitmaps' sizes.
  clipped.Left = std::max(rect.Left, 0);
  clipped.Top = std::max(rect.Top, 0);
  clipped.Right = std::min({rect.Right, a.Width(), b.Width()});
  clipped.Bottom = std::min({rect.Bottom, a.Height(), b.Height()});
  return clipped.Left < clipped.Right && clipped.Top < clipped.Bottom;
}

// Collects a decoded JPEG picture as RGB rows.
class RgbSink : public JpegRowSink {
 public:
  void Begin(int width, int height, int channels) override {
    width_ = width;
    height_ = height;
    channels_ = channels;
    // One buffer of width * height * channels bytes; Row, which the decoder calls, is only valid
    // after Begin has sized it.
    pixels_.assign(static_cast<std::size_t>(width) * height * channels, 0);
  }
  std::uint8_t* Row(int y) override {
    return pixels_.data() + static_cast<std::size_t>(y) * width_ * channels_;
  }
  // The picture as a 24-bit bitmap.
  TMBitmap Take() const {
    TMBitmap result(width_, height_, TPixelFormat::pf24bit);
    // With three channels, bytes 0, 1 and 2 are red, green and blue. Any other count takes all
    // three from byte 0, giving grey. The bitmap's bytes are written blue, green, red.
    const int red = 0, green = channels_ == 3 ? 1 : 0, blue = channels_ == 3 ? 2 : 0;
    for (int y = 0; y < height_; ++y) {
      const std::uint8_t* s = pixels_.data() + static_cast<std::size_t>(y) * width_ * channels_;
      std::uint8_t* d = result.ScanLine(y);
      for (int x = 0; x < width_; ++x, s += channels_, d += 3) {
        d[0] = s[blue];
        d[1] = s[green];
        d[2] = s[red];
      }
    }
    return result;
  }

 private:
  int width_ = 0, height_ = 0, channels_ = 3;
  std::vector<std::uint8_t> pixels_;
};

struct FileCloser {
  // std::tmpfile's file is removed when closed, so closing it here also deletes it.
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

void CopyBitmap(TMBitmap* target, const TMBitmap* source) {
  if (!source) throw Exception(Res(rsCopyNoSourceImage));
  if (!target) throw Exception(Res(rsCopyNoTargetImage));
  if (target == source) return;
  if (source->Empty()) {
    // An empty bitmap writes an empty stream, which loads as an empty bitmap.
    target->Clear();
    return;
  }
  // The stream is written and then rewound with seekg(0) so that LoadFromStream reads from its
  // start.
  std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
  source->SaveToStream(stream);
  stream.seekg(0);
  target->LoadFromStream(stream);
}

void NewBitmap(TMBitmap& bitmap, int width, int height, TPixelFormat format) {
  bitmap = TMBitmap(width, height, format);
}

void ForceTrueColour(TMBitmap& bitmap) {
  if (bitmap.PixelFormat() == TPixelFormat::pf24bit) return;
  if (bitmap.Empty()) {
    // An empty bitmap has no pixels to convert, so only its format tag is changed and Changed is
    // raised.
    bitmap.SetRawPixelFormat(TPixelFormat::pf24bit);
    bitmap.Changed();
    return;
  }
  // Through a JPEG image of quality 100, as the platform's picture classes do.
  std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
  if (!file) throw Exception("ForceTrueColour: no temporary file");
  std::vector<std::uint8_t> row(static_cast<std::size_t>(bitmap.Width()) * 3);
  // For one-byte pixels, the low byte of GetPixel is used as the palette index into Palette.
  const bool grey = bitmap.BytesPerPixel() == 1;  // pixels are palette indices
  WriteJpeg(
      file.get(), bitmap.Width(), bitmap.Height(), 3,
      [&](int y) -> const std::uint8_t* {
        for (int x = 0; x < bitmap.Width(); ++x) {
          TColor c = bitmap.GetPixel(x, y);
          if (grey) c = bitmap.Palette()[c & 0xFF];
          row[3 * x] = GetRValue(c);
          row[3 * x + 1] = GetGValue(c);
          row[3 * x + 2] = GetBValue(c);
        }
        return row.data();
      },
      100);
  // Flushing and rewinding make ReadJpeg see every written byte from the start of the file.
  std::fflush(file.get());
  std::rewind(file.get());
  RgbSink sink;
  JpegReadInfo info;
  ReadJpeg(file.get(), sink, info, false);
  // Quality is saved and restored because the assignment replaces it with the decoded bitmap's
  // value.
  const std::uint8_t quality = bitmap.Quality;
  bitmap = sink.Take();  // keeps the bitmap's OnChange and raises it
  bitmap.Quality = quality;
}

void BlendBitmaps(TMBitmap& first, const TMBitmap& second, int percentage, const TRect& rect) {
  if (first.PixelFormat() != TPixelFormat::pf24bit || second.PixelFormat() != TPixelFormat::pf24bit) return;
  TRect r;
  if (!ClipToBoth(rect, first, second, r)) return;
  const int p = std::clamp(percentage, 0, 100);
  const int q = 100 - p;
  // (a p + b (100 - p)) / 100 rounded to the nearest, ties to even, in integers:
  // the quotient of every possible sum is looked up instead of divided out per byte.
  static const std::array<std::uint8_t, 255 * 100 + 1> quotient = [] {
    std::array<std::uint8_t, 255 * 100 + 1> table{};
    for (unsigned sum = 0; sum < table.size(); ++sum) {
      unsigned result = sum / 100;
      const unsigned rest = sum % 100;
      // Sums run up to 255 * 100 = 25500. With p = 50, a = 3 and b = 2, the sum 250 has rest 50
      // and an even quotient, so 2; a sum of 350 rounds up to 4.
      if (rest > 50 || (rest == 50 && (result & 1))) ++result;
      table[sum] = static_cast<std::uint8_t>(result);
    }
    return table;
  }();
  const unsigned up = static_cast<unsigned>(p), uq = static_cast<unsigned>(q);
  // All three channels go through the same table, so a row is treated as 3 * width independent
  // bytes.
  const int bytes = 3 * r.Width();
  for (int y = r.Top; y < r.Bottom; ++y) {
    std::uint8_t* a = first.ScanLine(y) + 3 * r.Left;
    const std::uint8_t* b = second.ScanLine(y) + 3 * r.Left;
    for (int i = 0; i < bytes; ++i) a[i] = quotient[a[i] * up + b[i] * uq];
  }
}

void CopyBitmapRect(TMBitmap& target, const TMBitmap& source, const TRect& rect) {
  if (target.PixelFormat() != TPixelFormat::pf24bit || source.PixelFormat() != TPixelFormat::pf24bit) return;
  // A bitmap copied onto itself is already the result.
  if (&target == &source) return;
  TRect r;
  if (!ClipToBoth(rect, target, source, r)) return;
  for (int y = r.Top; y < r.Bottom; ++y) {
    std::memcpy(target.ScanLine(y) + 3 * r.Left, source.ScanLine(y) + 3 * r.Left, 3 * r.Width());
  }
}

TColor ShiftColour(TColor colour, int amount) {
  // For v = 250 and amount 10, v becomes 260 and reflects to 250. For amount -10 and v = 5, v
  // becomes -5 and ends as 5. For v = 0 and amount 600, v reflects to -90 and ends as 90.
  auto shift = [amount](int v) {
    v += amount;
    if (v >= 256) v = 510 - v;
    return std::abs(v) & 0xFF;
  };
  return RGBColor(shift(GetRValue(colour)), shift(GetGValue(colour)), shift(GetBValue(colour)));
}

}  // namespace velmora
