// The mask model: palette, reserved colours, painting, region table.
#include "regional_mapping/mask_model.h"

#include <algorithm>
#include <stdexcept>

#include "support/exception.h"
#include "support/near.h"

namespace velmora {

namespace {

// Palette indices 0 to 11 are these colours in this order; every later index comes from Generated.
constexpr PaletteEntry kFixedEntries[12] = {
    {255, 255, 255}, {0, 0, 255},   {0, 255, 0},     {255, 0, 0},     {255, 255, 0},   {0, 0, 0},
    {0, 255, 255},   {255, 0, 255}, {192, 192, 192}, {100, 100, 100}, {100, 199, 100}, {199, 100, 100},
};
constexpr int kFixedCount = 12;
constexpr int kCounterRange = 254;  // b and r run 0..253
constexpr int kFirstGreen = 200;    // g starts here
constexpr int kEndGreen = 253;      // g reaching this exhausts the generator
// kPlane is 254 * 254 = 64516 colours per green value, so kGenerated is 53 * 64516 = 3419348.
constexpr int kPlane = kCounterRange * kCounterRange;
constexpr int kGenerated = (kEndGreen - kFirstGreen) * kPlane;  // entries with g 200..252

// Splits k into base-254 digits: k = 300 gives B 300 % 254 = 46, R (300 / 254) % 254 = 1 and G 200
// + 300 / 64516 = 200.
PaletteEntry Generated(int k) {
  return PaletteEntry{static_cast<std::uint8_t>((k / kCounterRange) % kCounterRange),
                      static_cast<std::uint8_t>(kFirstGreen + k / kPlane),
                      static_cast<std::uint8_t>(k % kCounterRange)};
}

// Each thread builds its own copy on its first call, so BuildPalette replaces only the calling
// thread's palette.
TRegionPalette& ThreadPalette() {
  thread_local TRegionPalette palette = MakePalette(kInitialPaletteEntries);
  return palette;
}

inline std::uint8_t* PixelAt(const TISB& isb, int x, int y) {
  return isb.Plane[2] + static_cast<std::intptr_t>(y) * isb.YStep + static_cast<std::intptr_t>(x) * 3;
}

// Casting to unsigned turns a negative coordinate into a huge value, so one comparison per axis
// rejects both sides.
inline bool Inside(const TMBitmap& bitmap, int x, int y) {
  return static_cast<unsigned>(x) < static_cast<unsigned>(bitmap.Width()) &&
         static_cast<unsigned>(y) < static_cast<unsigned>(bitmap.Height());
}

// Writes the low three bytes of packed, lowest first; the top byte is dropped.
inline void Store(std::uint8_t* p, std::uint32_t packed) {
  p[0] = packed & 0xFF;
  p[1] = (packed >> 8) & 0xFF;
  p[2] = (packed >> 16) & 0xFF;
}

// The top byte of the result is always zero, so it can only equal values masked to 24 bits.
inline std::uint32_t Load(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
}

}  // namespace

// A negative index raises std::out_of_range rather than rsTooManyColors; index 12 is the first
// generated colour (R 0, G 200, B 0).
PaletteEntry PaletteColour(int index) {
  if (index < 0) throw std::out_of_range("PaletteColour: negative index");
  if (index < kFixedCount) return kFixedEntries[index];
  const int k = index - kFixedCount;
  if (k >= kGenerated) throw Exception(Res(rsTooManyColors));
  return Generated(k);
}

// A negative count gives an empty palette; entry i holds the same colour PaletteColour(i) returns.
TRegionPalette MakePalette(int entries) {
  entries = std::max(entries, 0);
  // The generator advances after every entry it writes and fails as soon as g
  // reaches 253, so its very last colour cannot be part of a palette either.
  if (entries - kFixedCount >= kGenerated) throw Exception(Res(rsTooManyColors));
  TRegionPalette palette(static_cast<std::size_t>(entries));
  for (int i = 0; i < entries; ++i) {
    palette[static_cast<std::size_t>(i)] = i < kFixedCount ? kFixedEntries[i] : Generated(i - kFixedCount);
  }
  return palette;
}

// Fixed entries are compared only while their index lies below entries, so a short palette cannot
// match a fixed colour it lacks.
int PaletteIndexOf(TColor colour, int entries) {
  const int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
  for (int i = 0; i < kFixedCount && i < entries; ++i) {
    const PaletteEntry& e = kFixedEntries[i];
    if (e.R == r && e.G == g && e.B == b) return i;
  }
  // No fixed entry has a green value in 200..252, so the two sets are disjoint.
  if (g < kFirstGreen || g >= kEndGreen || r >= kCounterRange || b >= kCounterRange) return -1;
  // Inverts Generated: R 1, G 200, B 46 gives 12 + 0 * 64516 + 1 * 254 + 46 = 312, the index whose
  // k is 300; an index past the palette's size yields -1.
  const int index = kFixedCount + (g - kFirstGreen) * kPlane + r * kCounterRange + b;
  return index < entries ? index : -1;
}

const TRegionPalette& RegionPalette() { return ThreadPalette(); }

void BuildPalette(int entries) { ThreadPalette() = MakePalette(entries); }

// Only the low 24 bits are compared, so the top byte of the TColor is ignored; the first matching
// entry wins.
TColor SubstituteReservedColour(TColor colour) {
  for (const ReservedColour& rc : kReservedColours) {
    if (((colour ^ rc.Working) & 0xFFFFFF) == 0) return rc.Replacement;
  }
  return colour;
}

// Non-24-bit bitmaps and rectangles that clip to nothing return at once; the reserved colours are
// converted to pixel order once, before the scan.
void SubstituteReservedColours(TMBitmap& bitmap, const TRect& rect) {
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit) return;
  const int left = std::max(rect.Left, 0), top = std::max(rect.Top, 0);
  const int right = std::min(rect.Right, bitmap.Width()), bottom = std::min(rect.Bottom, bitmap.Height());
  if (left >= right || top >= bottom) return;
  std::uint32_t working[kReservedColours.size()], replacement[kReservedColours.size()];
  for (std::size_t i = 0; i < kReservedColours.size(); ++i) {
    working[i] = PixelValue(kReservedColours[i].Working);
    replacement[i] = PixelValue(kReservedColours[i].Replacement);
  }
  for (int y = top; y < bottom; ++y) {
    std::uint8_t* p = bitmap.ScanLine(y) + 3 * left;
    for (int x = left; x < right; ++x, p += 3) {
      const std::uint32_t v = Load(p);
      for (std::size_t i = 0; i < kReservedColours.size(); ++i) {
        if (v == working[i]) {
          Store(p, replacement[i]);
          // Stopping at the first match replaces each pixel at most once, so a replacement that is
          // itself a working colour is not substituted again.
          break;
        }
      }
    }
  }
}

void SubstituteReservedColours(TMBitmap& bitmap) {
  SubstituteReservedColours(bitmap, TRect{0, 0, bitmap.Width(), bitmap.Height()});
}

void SubstituteReservedColours(std::vector<TColor>& colours) {
  for (TColor& c : colours) c = SubstituteReservedColour(c);
}

void PaintPoints(TMBitmap& bitmap, const PackedPoint* points, int count, std::uint32_t colour) {
  PaintPointsAt(bitmap, points, count, PackedPoint{0, 0}, colour);
}

void PaintPointsAt(TMBitmap& bitmap, const PackedPoint* points, int count, PackedPoint offset,
                   std::uint32_t colour) {
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit) return;
  const TISB& isb = bitmap.ISB();
  for (int i = 0; i < count; ++i) {
    const int x = points[i].x + offset.x, y = points[i].y + offset.y;
    if (!Inside(bitmap, x, y)) continue;  // callers keep points inside; this only guards memory
    Store(PixelAt(isb, x, y), colour);
  }
}

// Takes no offset; points outside the row range or outside the bitmap are skipped.
void PaintPointsInRows(TMBitmap& bitmap, const PackedPoint* points, int count, std::uint32_t colour, int top,
                       int bottom) {
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit) return;
  const TISB& isb = bitmap.ISB();
  for (int i = 0; i < count; ++i) {
    const int x = points[i].x, y = points[i].y;
    if (y < top || y >= bottom || !Inside(bitmap, x, y)) continue;
    Store(PixelAt(isb, x, y), colour);
  }
}

void RestorePoints(TMBitmap& bitmap, const PointColour* pairs, int count) {
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit) return;
  const TISB& isb = bitmap.ISB();
  for (int i = 0; i < count; ++i) {
    const int x = pairs[i].Point.x, y = pairs[i].Point.y;
    if (!Inside(bitmap, x, y)) continue;
    // PixelValue converts each TColor to the byte order that Store writes.
    Store(PixelAt(isb, x, y), PixelValue(pairs[i].Color));
  }
}

// oldColour is masked to 24 bits so it can equal Load's result; rows are reached through ScanLine,
// so row padding is never touched.
void ReplaceColour(TMBitmap& bitmap, std::uint32_t newColour, std::uint32_t oldColour) {
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit) return;
  oldColour &= 0xFFFFFF;
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::uint8_t* p = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x, p += 3) {
      if (Load(p) == oldColour) Store(p, newColour);
    }
  }
}

// Sums in 64 bits so long lists cannot overflow; points (0, 0), (1, 0) and (3, 1) give means 4 / 3
// and 1 / 3, which go through Near32 before MakePoint.
PackedPoint RegionCentroid(const PackedPoint* points, int count) {
  if (count <= 0) return PackedPoint{0, 0};
  std::int64_t sx = 0, sy = 0;
  for (int i = 0; i < count; ++i) {
    sx += points[i].x;
    sy += points[i].y;
  }
  return MakePoint(Near32(static_cast<double>(sx) / count), Near32(static_cast<double>(sy) / count));
}

// The list holds unique_ptrs, so clearing it destroys every region it owns.
void ClearRegions(RegionList& regions, int& selectedRegion) {
  regions.clear();
  selectedRegion = -1;
}

// The comparison dereferences both pointers, so the list must hold no null entries.
void SortRegionsByCount(RegionList& regions) {
  std::stable_sort(
      regions.begin(), regions.end(),
      [](const std::unique_ptr<TRDsc>& a, const std::unique_ptr<TRDsc>& b) { return a->Count < b->Count; });
}

}  // namespace velmora
