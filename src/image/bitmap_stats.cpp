/*
 * Supplies the statistics and conversions on 24-bit bitmaps. GetMediaContrastRGB sums each row's
 * channels and hands them to MediaContrastOfRowSums for the means. Binarize uses those means as
 * its threshold and expands each byte of threshold bits through a compile-time table into eight
 * pixels. CountColours records colour changes in a THash1 set, which stores a lone value in its
 * bucket and moves to a node chain when a second value collides.
 */
#include "image/bitmap_stats.h"

#include <algorithm>
#include <cstring>

#include "support/exception.h"

namespace velmora {
namespace {

constexpr std::array<BitPixels, 256> MakeBitToPixelTable() {
  std::array<BitPixels, 256> t{};
  for (int b = 0; b < 256; ++b)
    for (int j = 0; j < 8; ++j) {
      // Bit 7 is pixel 0, so byte 0xA0 gives pixels 0 and 2 white and the other six black.
      const std::uint8_t v = (b & (0x80 >> j)) ? 255 : 0;
      t[b][3 * j] = t[b][3 * j + 1] = t[b][3 * j + 2] = v;
    }
  return t;
}

constexpr std::array<BitPixels, 256> kBitToPixel = MakeBitToPixelTable();

}  // namespace

THash1::THash1(int bits) {
  // CountColours asks for 19 bits, which gives 524288 buckets and mask 0x7FFFF; state_ and slot_
  // are parallel arrays indexed by bucket.
  bits = std::clamp(bits, 1, 30);
  const std::size_t buckets = std::size_t{1} << bits;
  mask_ = static_cast<std::uint32_t>(buckets - 1);
  state_.assign(buckets, kEmpty);
  slot_.assign(buckets, 0);
}

bool THash1::Add(std::uint32_t value) {
  const std::uint32_t b = value & mask_;
  switch (state_[b]) {
    case kEmpty:
      state_[b] = kSingle;
      slot_[b] = value;
      break;
    // On the first collision, the inline value and the new value become a two-node chain: the old
    // value first, linking to the new one at head + 1. slot_ then holds the head index.
    case kSingle: {
      if (slot_[b] == value) return false;
      const auto head = static_cast<std::uint32_t>(nodes_.size());
      nodes_.push_back({slot_[b], head + 1});
      nodes_.push_back({value, kNone});
      state_[b] = kChain;
      slot_[b] = head;
      break;
    }
    default: {
      std::uint32_t i = slot_[b];
      for (;;) {
        if (nodes_[i].value == value) return false;
        if (nodes_[i].next == kNone) break;
        i = nodes_[i].next;
      }
      nodes_[i].next = static_cast<std::uint32_t>(nodes_.size());
      nodes_.push_back({value, kNone});
    }
  }
  // Only a value not already present is counted, so Count equals the number of Add calls that
  // returned true.
  ++count_;
  return true;
}

bool THash1::Contains(std::uint32_t value) const {
  const std::uint32_t b = value & mask_;
  if (state_[b] == kSingle) return slot_[b] == value;
  if (state_[b] == kEmpty) return false;
  for (std::uint32_t i = slot_[b]; i != kNone; i = nodes_[i].next)
    if (nodes_[i].value == value) return true;
  return false;
}

const std::array<BitPixels, 256>& BitToPixelTable() { return kBitToPixel; }

void GetMediaContrastRGB(const TMBitmap& bitmap, int& meanR, int& meanG, int& meanB) {
  meanR = meanG = meanB = 128;
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit || bitmap.Empty()) return;
  const int w = bitmap.Width(), h = bitmap.Height();
  // Row sums are 64-bit, so a row's channel totals cannot overflow.
  std::vector<RowChannelSums> rows(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* p = bitmap.ScanLine(y);
    RowChannelSums& s = rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < w; ++x, p += 3) s.b += p[0], s.g += p[1], s.r += p[2];
  }
  MediaContrastOfRowSums(rows.data(), w, h, meanR, meanG, meanB);
}

void MediaContrastOfRowSums(const RowChannelSums* rows, int w, int h, int& meanR, int& meanG, int& meanB) {
  std::int64_t sumR = 0, sumG = 0, sumB = 0;
  // Each row sum is truncated by w before the rows are added. For example, w = 3 and a red sum of
  // 5 contributes 1.
  for (int y = 0; y < h; ++y) sumR += rows[y].r / w, sumG += rows[y].g / w, sumB += rows[y].b / w;
  meanR = static_cast<int>(sumR / h);
  meanG = static_cast<int>(sumG / h);
  meanB = static_cast<int>(sumB / h);
}

void Binarize(TMBitmap& bitmap) {
  if (bitmap.Empty()) return;
  // The work is done on a copy, and the caller's bitmap changes only at the final Assign.
  TMBitmap a(bitmap);
  // Reading other formats' bytes as colour pixels would give noise; convert instead.
  if (a.PixelFormat() != TPixelFormat::pf24bit) a.SetPixelFormat(TPixelFormat::pf24bit);
  int mR, mG, mB;
  GetMediaContrastRGB(a, mR, mG, mB);
  // With means 100, 150 and 50, the threshold is (2100 + 10650 + 350) / 100 = 131.
  const int threshold = (21 * mR + 71 * mG + 7 * mB) / 100;

  const int w = a.Width(), h = a.Height();
  TMBitmap out(w, h, TPixelFormat::pf24bit);
  std::vector<std::uint8_t> bits((w + 7) / 8);
  const int full = w / 8, rest = w % 8;
  for (int y = 0; y < h; ++y) {
    // The pixel loop only ORs bits in, so the previous row's bits must be cleared.
    std::fill(bits.begin(), bits.end(), 0);
    const std::uint8_t* p = a.ScanLine(y);
    for (int x = 0; x < w; ++x, p += 3)
      if (GreyLevel(p[2], p[1], p[0]) >= threshold) bits[x >> 3] |= 0x80 >> (x & 7);
    std::uint8_t* d = out.ScanLine(y);
    // For w = 10, full = 1 and rest = 2: one 24-byte copy, then the first 6 bytes of bits[1]'s
    // entry.
    for (int k = 0; k < full; ++k, d += 24) std::memcpy(d, kBitToPixel[bits[k]].data(), 24);
    if (rest > 0) std::memcpy(d, kBitToPixel[bits[full]].data(), 3 * rest);
  }
  bitmap.Assign(out);
}

int CountColours(const TMBitmap& bitmap, int left, int top, int right, int bottom,
                 std::vector<TColor>& colours) {
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit) throw Exception(Res(rsInvalidBmpPixelformat));
  const int w = bitmap.Width(), h = bitmap.Height();
  // A right or bottom of 0 or less, or beyond the image, becomes the image edge. When left >=
  // right, nothing is scanned and the result is 0.
  if (right <= 0 || right > w) right = w;
  if (bottom <= 0 || bottom > h) bottom = h;
  left = std::max(left, 0);
  top = std::max(top, 0);
  colours.clear();
  THash1 seen(19);
  // Masks come in long runs of one colour: only a change of colour is looked up.
  TColor last = 0xFFFFFFFFu;  // no 24-bit colour
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* p = bitmap.ScanLine(y) + 3 * static_cast<std::ptrdiff_t>(left);
    for (int x = left; x < right; ++x, p += 3) {
      const TColor c = RGBColor(p[2], p[1], p[0]);
      // `last` carries over between rows, so a row that starts with the previous row's final
      // colour skips it; that colour is already in the set.
      if (c == last) continue;
      last = c;
      if (seen.Add(c)) colours.push_back(c);
    }
  }
  return seen.Count();
}

}  // namespace velmora
