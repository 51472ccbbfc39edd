#pragma once
// Whole-image helpers on 24-bit bitmaps: channel means, black-and-white
// conversion around the mean brightness, and the distinct colours of a
// rectangle with the hash set they are counted in.
#include <array>
#include <cstdint>
#include <vector>

#include "image/mbitmap.h"
#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsInvalidBmpPixelformat, "Invalid bmp-Pixelformat (not 24bit)!");

// A hash set of 32-bit values: 2^bits buckets keyed by the low bits of a value;
// a bucket holds one value directly or a chain of nodes.
class THash1 {
 public:
  explicit THash1(int bits);
  THash1(const THash1&) = delete;
  THash1& operator=(const THash1&) = delete;

  // False when the value is already present.
  bool Add(std::uint32_t value);
  bool Contains(std::uint32_t value) const;
  int Count() const { return count_; }

 private:
  enum : std::uint8_t { kEmpty = 0, kSingle = 1, kChain = 2 };
  struct Node {
    std::uint32_t value;
    std::uint32_t next;  // index into nodes_, kNone at the end
  };
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  std::uint32_t mask_;
  std::vector<std::uint8_t> state_;
  std::vector<std::uint32_t> slot_;  // the value (kSingle) or the chain head (kChain)
  std::vector<Node> nodes_;          // all chains; released with the set
  int count_ = 0;
};

// Entry b: the 8 pixels (3 bytes each) of byte b, bit 7 first; white for a set bit.
using BitPixels = std::array<std::uint8_t, 24>;
const std::array<BitPixels, 256>& BitToPixelTable();

// Means of red, green and blue: per row the channel sum divided by the width,
// these summed over the rows and divided by the height (integer divisions).
// Bitmaps that are not 24-bit, and empty ones, give 128 for every channel.
void GetMediaContrastRGB(const TMBitmap& bitmap, int& meanR, int& meanG, int& meanB);
// The same means from rows already summed up: rows[y] holds row y's channel
// sums over its w samples each. h > 0 and w > 0.
struct RowChannelSums {
  std::int64_t b = 0, g = 0, r = 0;
};
void MediaContrastOfRowSums(const RowChannelSums* rows, int w, int h, int& meanR, int& meanG, int& meanB);

// Turns the bitmap into a 24-bit black-and-white image: a pixel is white when
// its grey level reaches the threshold (21 mR + 71 mG + 7 mB) div 100 of the
// channel means, black otherwise. Other formats are brought to 24 bits first.
void Binarize(TMBitmap& bitmap);

// The distinct colours (R + G·256 + B·65536) of the rectangle left, top, right,
// bottom (right and bottom exclusive; 0 or less means the image edge) of a
// 24-bit bitmap, in order of first appearance row by row from the top left, and
// their number. The rectangle is clipped to the image.
int CountColours(const TMBitmap& bitmap, int left, int top, int right, int bottom,
                 std::vector<TColor>& colours);

}  // namespace velmora
