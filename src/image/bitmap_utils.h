#pragma once
// Small bitmap and colour utilities used across the program.
#include <cstdint>

#include "image/mbitmap.h"
#include "support/geometry.h"
#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsCopyNoSourceImage, "645 no source image!");
VELMORA_RESOURCE_STRING(rsCopyNoTargetImage, "646 no target image!");

// Copies source into target through an in-memory BMP stream, so the target
// gets the format normalisation of a loaded bitmap. Raises rsCopyNoSourceImage
// without a source and rsCopyNoTargetImage without a target.
void CopyBitmap(TMBitmap* target, const TMBitmap* source);

// A new bitmap of that size and format (contents not filled).
void NewBitmap(TMBitmap& bitmap, int width, int height, TPixelFormat format);

// A bitmap that is not 24-bit is encoded as JPEG at quality 100 and decoded
// again, which leaves it 24-bit; a 24-bit bitmap is left alone.
void ForceTrueColour(TMBitmap& bitmap);

// Two 24-bit bitmaps: every pixel of the rectangle (clipped to both) becomes
// first * p + second * (1 - p) per channel, p = percentage / 100 with the
// percentage clamped to 0..100, rounded to the nearest (ties to even); the
// result goes into first.
void BlendBitmaps(TMBitmap& first, const TMBitmap& second, int percentage, const TRect& rect);

// Two 24-bit bitmaps: copies the rectangle (clipped to both) from source to the
// same positions of target.
void CopyBitmapRect(TMBitmap& target, const TMBitmap& source, const TRect& rect);

// ---- Colour utilities -------------------------------------------------------

// The B, G and R bytes of a TColor.
inline constexpr void SplitColour(TColor colour, std::uint8_t& b, std::uint8_t& g, std::uint8_t& r) {
  r = colour & 0xFF;
  g = (colour >> 8) & 0xFF;
  b = (colour >> 16) & 0xFF;
}
// Swaps bytes 0 and 2: TColor to pixel-packed and back. Byte 3 is kept.
inline constexpr std::uint32_t SwapRB(std::uint32_t colour) {
  return (colour & 0xFF00FF00u) | ((colour & 0xFF) << 16) | ((colour >> 16) & 0xFF);
}
// Equal on the low 24 bits.
inline constexpr bool SameColour(std::uint32_t a, std::uint32_t b) { return ((a ^ b) & 0xFFFFFF) == 0; }
// Each channel + amount; 510 - value if the value reached 256; then the
// absolute value.
TColor ShiftColour(TColor colour, int amount);

}  // namespace velmora
