#pragma once
// TMBitmap: every 8-bit-per-channel image held in memory. Pixel memory follows
// the platform bitmap layout (rows bottom-up, padded to 4 bytes; 8-bit grey with
// an identity palette, 24-bit B,G,R, 32-bit B,G,R,A) and the descriptor ISB()
// is rebuilt after every change so that engines can walk the memory directly.
#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "image/isb.h"
#include "image/pixel_memory.h"

namespace velmora {

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// A colour in TColor order: red bits 0-7, green 8-15, blue 16-23.
using TColor = std::uint32_t;
inline constexpr TColor RGBColor(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}
inline constexpr std::uint8_t GetRValue(TColor c) { return c & 0xFF; }
inline constexpr std::uint8_t GetGValue(TColor c) { return (c >> 8) & 0xFF; }
inline constexpr std::uint8_t GetBValue(TColor c) { return (c >> 16) & 0xFF; }

// The image model's grey level: (21 R + 71 G + 8 B) / 100, truncated.
inline constexpr int GreyLevel(int r, int g, int b) { return (21 * r + 71 * g + 8 * b) / 100; }

class TMBitmap {
 public:
  TMBitmap();
  TMBitmap(int width, int height, TPixelFormat format);
  // A picture whose every pixel the caller writes before reading it: its memory
  // is not cleared, so fresh pages are touched only when written.
  static TMBitmap Unfilled(int width, int height, TPixelFormat format);
  TMBitmap(const TMBitmap& other);
  TMBitmap(TMBitmap&& other) noexcept;
  TMBitmap& operator=(const TMBitmap& other);
  TMBitmap& operator=(TMBitmap&& other) noexcept;
  ~TMBitmap() = default;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  // Keeps the overlapping top-left part of the picture; new pixels are black.
  void SetSize(int width, int height);
  void SetWidth(int width) { SetSize(width, height_); }
  void SetHeight(int height) { SetSize(width_, height); }

  TPixelFormat PixelFormat() const { return format_; }
  // Checked setter: only pf8bit (converts to grey), pf24bit and pf32bit.
  void SetPixelFormat(TPixelFormat format);

  const TISB& ISB() const { return isb_; }
  std::uint8_t Quality = 70;  // JPEG quality used when saved as JPEG

  // Row y counted from the top.
  std::uint8_t* ScanLine(int y);
  const std::uint8_t* ScanLine(int y) const;
  int BytesPerPixel() const;
  int RowBytes() const { return rowBytes_; }  // padded to 4 bytes

  // No coordinate checks; callers stay inside the image.
  TColor GetPixel(int x, int y) const;
  void SetPixel(int x, int y, TColor colour);

  // The 256-entry palette of an 8-bit bitmap (TColor order); identity grey
  // except transiently while a file is being normalised.
  const std::array<TColor, 256>& Palette() const { return palette_; }
  void SetPalette(const std::array<TColor, 256>& palette);

  // Copies the picture, then normalises the format. Quality stays this bitmap's own;
  // copy construction and copy assignment carry it over as well.
  void Assign(const TMBitmap& source);
  void Clear();  // empty bitmap, format kept

  // Rebuilds ISB and raises OnChange; call after writing pixels through ScanLine.
  void Changed();
  std::function<void(TMBitmap&)> OnChange;

  // BMP streams (image/bmp_codec.h); a load is followed by the format normalisation.
  // A load reads one BMP image from the stream's position and leaves the stream
  // just after it; on failure the bitmap is unchanged. Saving an empty bitmap raises.
  void LoadFromStream(std::istream& in);
  void SaveToStream(std::ostream& out) const;
  // By extension: BMP, JPEG and the codec plug-in formats.
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;

  // pfDevice/1/4 → 8-bit, 15/16/custom → 24-bit, a non-grey palette → 24-bit.
  void NormalizeFormat();

  // Sets the format without the grey conversion, as the platform does: 8 ↔ 24 ↔ 32
  // convert colours through the palette; formats other than 8, 24 and 32 keep no
  // pixel memory. Used by codecs before NormalizeFormat.
  void SetRawPixelFormat(TPixelFormat format);

 private:
  void Allocate(int width, int height, TPixelFormat format, PixelBytes& bits, int& rowBytes,
                bool clear = true) const;
  void RebuildISB();

  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = TPixelFormat::pfDevice;
  int rowBytes_ = 0;
  PixelBytes bits_;  // bottom-up rows
  std::array<TColor, 256> palette_{};
  TISB isb_;
};

int BytesPerPixelOf(TPixelFormat format);  // 1, 3, 4, or 0 for formats without memory

// Upper limit of either dimension of any image the program accepts.
inline constexpr int kMaxImageDimension = 32767;

// Refuses a size a file's header declares that the program does not take: an
// empty picture (a side of no pixels), or a side beyond kMaxImageDimension.
void CheckImageDimensions(std::int64_t width, std::int64_t height);

}  // namespace velmora
