#pragma once
// TIEBitmap: an RGB bitmap at 8 bits per channel (ie24RGB: R, G, B bytes) or
// 16 bits per channel (ie48RGB: R, G, B words), rows top-down, no padding.
// Method 1's 48-bit engine works on it and the file layer loads into it.
#include <cstdint>
#include <vector>

#include "image/pixel_memory.h"

namespace velmora {

enum class TIEPixelFormat { ie24RGB, ie48RGB };

class TIEBitmap {
 public:
  TIEBitmap() = default;
  TIEBitmap(int width, int height, TIEPixelFormat format) { Allocate(width, height, format); }

  // Throws when either dimension exceeds the program's limit; new pixels are black.
  void Allocate(int width, int height, TIEPixelFormat format);
  void Clear() { Allocate(0, 0, format_); }

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  TIEPixelFormat PixelFormat() const { return format_; }
  int BitsPerChannel() const { return format_ == TIEPixelFormat::ie48RGB ? 16 : 8; }
  int RowBytes() const { return rowBytes_; }

  std::uint8_t* ScanLine(int y) { return data_.data() + static_cast<std::size_t>(y) * rowBytes_; }
  const std::uint8_t* ScanLine(int y) const { return data_.data() + static_cast<std::size_t>(y) * rowBytes_; }
  std::uint16_t* ScanLine16(int y) { return reinterpret_cast<std::uint16_t*>(ScanLine(y)); }
  const std::uint16_t* ScanLine16(int y) const { return reinterpret_cast<const std::uint16_t*>(ScanLine(y)); }

  bool operator==(const TIEBitmap& o) const {
    return width_ == o.width_ && height_ == o.height_ && format_ == o.format_ && data_ == o.data_;
  }

 private:
  int width_ = 0;
  int height_ = 0;
  TIEPixelFormat format_ = TIEPixelFormat::ie24RGB;
  int rowBytes_ = 0;
  PixelBytes data_;
};

}  // namespace velmora
