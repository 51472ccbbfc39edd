#pragma once
// The image buffer descriptor and its small library of operations: a plain
// record that lets pixel-walking code address any sample of 8- or 16-bit
// buffers, top-down or bottom-up, without knowing who owns the memory.
#include <cstdint>

namespace velmora {

struct TISB {
  std::int16_t ID = 0;  // 0 none, 1 owned top-down, 2 owned bitmap layout, 3 wraps foreign memory
  std::int16_t BitsPerColor = 0;
  std::int16_t ColorsPerPixel = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t XStep = 0;
  std::int32_t YStep = 0;  // negative for bottom-up bitmap memory
  std::uint8_t* Memory = nullptr;
  std::uint8_t* LastByte = nullptr;
  std::uint8_t* Plane[4] = {nullptr, nullptr, nullptr,
                            nullptr};  // R, G, B, fourth sample of the top-left pixel

  bool Empty() const { return Width == 0 || Height == 0; }
};

// Left, top, width, height. A width or height of 0 or less means "to the far
// edge"; one larger than the image is cut to it.
struct TISBRegion {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
};

struct TISBPoint {
  std::int32_t x = 0, y = 0;
};

void ClearISB(TISB& isb);
// Owned top-down 8-bit buffer; contents undefined.
void CreateISB(int colors, int width, int height, TISB& isb);
// As above with 1..16 bits per sample; more than 8 bits means two bytes per sample.
void CreateISB(int colors, int width, int height, int bits, TISB& isb);
// Describes existing bottom-up bitmap memory whose lowest row is at lastRow.
void CreateBmpISB(int colors, int width, int height, TISB& isb, std::uint8_t* lastRow);
void FreeISB(TISB& isb);

inline std::uint8_t* ISBPixelAddr(const TISB& isb, int x, int y, int plane) {
  return isb.Plane[plane] + static_cast<std::intptr_t>(y) * isb.YStep +
         static_cast<std::intptr_t>(x) * isb.XStep;
}

void CopyISB(const TISB& source, TISBRegion sourceRegion, const TISB& target, TISBPoint targetPos);
// Weights in the order blue, green, red; all zero means the default 8, 71, 21.
void GrayISB(const TISB& source, TISBRegion sourceRegion, const TISB& target, int blueWeight, int greenWeight,
             int redWeight, TISBPoint targetPos);
void ScaleISB(const TISB& source, TISBRegion sourceRegion, const TISB& target, TISBRegion targetRegion);

// An owned descriptor that frees its memory on every way out.
class ScopedISB {
 public:
  ScopedISB() = default;
  ~ScopedISB() { FreeISB(isb_); }
  ScopedISB(const ScopedISB&) = delete;
  ScopedISB& operator=(const ScopedISB&) = delete;
  TISB& get() { return isb_; }
  const TISB& get() const { return isb_; }
  TISB* operator->() { return &isb_; }

 private:
  TISB isb_;
};

}  // namespace velmora
