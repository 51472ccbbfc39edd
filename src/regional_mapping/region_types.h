#pragma once
// The region table of method 2 and the types shared by segmentation, contours,
// the distance map, normalisation and the mask model: packed points, region and
// contour records, the region list, the palette entry and the reserved colours.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/isb.h"
#include "image/levels.h"
#include "image/mbitmap.h"
#include "support/geometry.h"

namespace velmora {

// A TColor as the value of a 24-bit pixel's three bytes (B low, R high).
inline constexpr std::uint32_t PixelValue(TColor c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// A point with a colour (TColor order): an entry of a border list, 8 bytes.
struct PointColour {
  PackedPoint Point;
  TColor Color;
};
static_assert(sizeof(PointColour) == 8);

// Contour record: one traced outer or inner boundary of a region.
struct TBrdrDsc {
  std::vector<PackedPoint> Points;  // the contour's pixels in tracing order
  PackedPoint Outside{-1, -1};      // first pixel outside next to the start; (-1, -1) off the image
  std::int32_t Count = 0;           // number of points
};

// A value kept on the heap and made on first change: segmentation creates
// thousands of region records per level, and only the few it keeps ever get a
// histogram and tables (12 KB a region). Until then it reads as a new T.
template <typename T>
class OnDemand {
 public:
  OnDemand() = default;
  OnDemand(const OnDemand& o) : value_(o.value_ ? std::make_unique<T>(*o.value_) : nullptr) {}
  OnDemand& operator=(const OnDemand& o) {
    if (this != &o) value_ = o.value_ ? std::make_unique<T>(*o.value_) : nullptr;
    return *this;
  }
  OnDemand(OnDemand&&) noexcept = default;
  OnDemand& operator=(OnDemand&&) noexcept = default;
  OnDemand& operator=(const T& v) {
    Get() = v;
    return *this;
  }

  T& Get() {
    if (!value_) value_ = std::make_unique<T>();
    return *value_;
  }
  const T& Get() const { return value_ ? *value_ : Fresh(); }
  operator T&() { return Get(); }
  operator const T&() const { return Get(); }
  T* operator->() { return &Get(); }
  const T* operator->() const { return &Get(); }
  decltype(auto) operator[](int i) { return Get()[i]; }
  decltype(auto) operator[](int i) const { return Get()[i]; }

 private:
  static const T& Fresh() {
    static const T fresh{};
    return fresh;
  }
  std::unique_ptr<T> value_;
};

// Region record.
struct TRDsc {
  TISBPoint Seed;                        // first pixel of the region in reading order
  std::vector<PackedPoint> Pixels;       // every pixel of the region
  std::vector<TBrdrDsc> Contours;        // traced contours; empty until traced
  std::vector<PackedPoint> Border;       // pixels just outside, found while growing
  std::int32_t Count = 0;                // entries of Pixels in use
  bool Connected = false;                // Pixels are one 8-connected part: grown, or merged with neighbours
  TColor Color = 0;                      // the region's colour in the mask (TColor order)
  std::int32_t LoShift = 0;              // region panel "lo shift", -255..255
  std::int32_t HiShift = 0;              // region panel "hi shift", -255..255
  std::int32_t Percent = 1024;           // region panel "percent" in 1/1024
  OnDemand<ChannelHistogram> Histogram;  // of the region's pixels in the source image
  OnDemand<LevelTable> SavedTable;       // computed from the histogram (identity when new)
  OnDemand<LevelTable> Table;            // in use: SavedTable changed by the region panel
};

// The entries of Pixels in use: Count, kept within the list's length.
inline std::size_t PixelsInUse(const TRDsc& region) {
  const std::size_t count = region.Count > 0 ? static_cast<std::size_t>(region.Count) : 0;
  return count < region.Pixels.size() ? count : region.Pixels.size();
}

// The regions of the current image, ascending by Count; position i is the
// region's index (distance map, region menu). A slot may be empty (null) only
// transiently, while regions are being merged.
using RegionList = std::vector<std::unique_ptr<TRDsc>>;

// One entry of the region palette.
struct PaletteEntry {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;
  // TColor order.
  constexpr TColor Colour() const { return RGBColor(R, G, B); }
  // Pixel-packed: R in bits 16-23, G 8-15, B 0-7.
  constexpr std::uint32_t Pixel() const { return (std::uint32_t{R} << 16) | (std::uint32_t{G} << 8) | B; }
  friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};
using TRegionPalette = std::vector<PaletteEntry>;

// Number of entries the palette is built with at start-up.
inline constexpr int kInitialPaletteEntries = 900;

// The working colours the engine paints into bitmaps (TColor order).
inline constexpr TColor kFillMarker = RGBColor(255, 0, 0);      // fill marker; also the flood red of tracing
inline constexpr TColor kBorderMarker = RGBColor(255, 255, 0);  // border marker (yellow)
inline constexpr TColor kVisitedMarker = RGBColor(0, 77, 111);  // visited marker
inline constexpr TColor kWorkWhite = RGBColor(255, 255, 255);   // white
inline constexpr TColor kTraceMagenta = RGBColor(255, 0, 255);  // region being traced
inline constexpr TColor kTraceBlue = RGBColor(0, 0, 255);       // traced contour
inline constexpr TColor kTraceCyan = RGBColor(0, 255, 255);     // contour start

// A working colour and the near colour that replaces it in a user's mask.
struct ReservedColour {
  TColor Working;
  TColor Replacement;
};
inline constexpr std::array<ReservedColour, 7> kReservedColours{{
    {kFillMarker, RGBColor(200, 0, 0)},
    {kBorderMarker, RGBColor(200, 199, 0)},
    {kVisitedMarker, RGBColor(0, 64, 96)},
    {kWorkWhite, RGBColor(254, 199, 254)},
    {kTraceMagenta, RGBColor(254, 0, 254)},
    {kTraceBlue, RGBColor(0, 0, 254)},
    {kTraceCyan, RGBColor(0, 199, 254)},
}};

}  // namespace velmora
