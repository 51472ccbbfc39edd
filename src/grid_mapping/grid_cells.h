#pragma once
// Method 1's grid: square cells of the cell width over the image, the check that
// there are enough of them, and what is measured per cell. The 8-bit path uses
// the shared histogram and level-table operations; the 16-bit path has its own
// counterparts here, with tables indexed by a sample's upper 13 bits.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/iebitmap.h"
#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsGridNotEnoughCells, "not enough grid cells,");
VELMORA_RESOURCE_STRING(rsGridMaxCellWidth, "max cell width:");
VELMORA_RESOURCE_STRING(rsGridMessageTitle, "Velmora");
VELMORA_RESOURCE_STRING(rsGridOk, "ok");

// Fills cols = ceil(W / f) and rows = ceil(H / f). Returns -1 when there are at
// least n + 2 cells in both directions (n = neighbourhood diameter); otherwise
// returns the largest cell width that passes (LargestCellWidth).
int CheckGridCells(int width, int height, int n, int& cols, int& rows, int cellWidth);
// Why a grid was refused: "not enough grid cells," CR LF "max cell width:" and the suggested width.
std::string NotEnoughCellsText(int suggestedWidth);
// The largest cell width CheckGridCells accepts for the image; 0 when none does.
int LargestCellWidth(int width, int height, int n);

// Contrast limit of the 8-bit path: a range steeper than `limit` is widened
// around its middle. `steepest` becomes the resulting slope when that is larger.
void LimitSlope(int& low, int& high, int maxValue, float limit, float& steepest);

// Contrast limit of the 16-bit path: a range steeper than `limit` is widened so
// that `mean` maps to itself and the slope is exactly `limit`.
void LimitSlopeAtMean(float& slope, float& low, float& high, int maxValue, int mean, float limit);

// ---- 16-bit cells ----

// Row v counts the samples of value v; L counts luminance (30 R + 59 G + 11 B) / 100.
struct ChannelHistogram16Row {
  std::uint32_t R, G, B, L;
};
using ChannelHistogram16 = std::array<ChannelHistogram16Row, 65536>;

struct TGridCell16 {
  std::array<float, 4> dark{};          // B, G, R, L
  std::array<float, 4> bright{};        // B, G, R, L
  std::array<float, 3> slope{};         // B, G, R after the contrast limit
  std::array<std::int32_t, 4> means{};  // R, G, B, L
};

inline constexpr int kCellTable16Size = 8192;
struct CellTable16Entry {
  std::uint16_t R, G, B;
};
// Entry k stands for the input samples 8k .. 8k + 7.
using TCellTable16 = std::array<CellTable16Entry, kCellTable16Size>;

struct CellRect {
  int left, top, right, bottom;  // right and bottom exclusive
};

// Clears the histogram and counts the pixels of the rectangle (clipped to the
// image). A 24-bit bitmap is read as if every sample v were v * 256.
void RectHistogram16(const TIEBitmap& bitmap, CellRect rect, ChannelHistogram16& histogram);
// Rounded means of R, G, B, L over rows 5..65530; a colour channel with no pixel
// there falls back to rows 0..5, then to rows 65530..65535.
void ChannelMeans16(const ChannelHistogram16& histogram, std::array<std::int32_t, 4>& means);
// Dark and bright points (B, G, R, L) with rows that hold no luminance skipped
// and the colour cast reduced. Leaves the points untouched when rows 5..65530
// hold no luminance.
void FindLevelPoints16(const ChannelHistogram16& histogram, float lowShift, float highShift,
                       float castDivisor, std::array<float, 4>& dark, std::array<float, 4>& bright);
void BuildLevelTable16(const std::array<float, 4>& dark, const std::array<float, 4>& bright,
                       TCellTable16& table);
// Entries 0, step, 2 step, ... (count of them) of that table, without the rest.
void LevelTableEntries16(const std::array<float, 4>& dark, const std::array<float, 4>& bright, int step,
                         int count, CellTable16Entry* entries);

struct Cell16Params {
  float contrastLimit;
  float highShift;
  float lowShift;
  float castDivisor;
};

// The whole analysis of one 16-bit cell: histogram, means, level points,
// contrast limit per channel and the table. `histogram` is scratch space.
void ComputeCell16(const TIEBitmap& bitmap, CellRect rect, const Cell16Params& params,
                   ChannelHistogram16& histogram, TGridCell16& cell, TCellTable16& table);

// The same analysis for one cell after another, with the same results as
// ComputeCell16. Only the histogram rows a cell touches are read and cleared
// again, so a small cell costs about its pixels rather than 65536 rows.
class Cell16Analyser {
 public:
  Cell16Analyser();
  ~Cell16Analyser();
  Cell16Analyser(const Cell16Analyser&) = delete;
  Cell16Analyser& operator=(const Cell16Analyser&) = delete;

  void Compute(const TIEBitmap& bitmap, CellRect rect, const Cell16Params& params, TGridCell16& cell,
               TCellTable16& table);
  // The same without the table (LevelTableEntries16 gives the entries needed).
  void Analyse(const TIEBitmap& bitmap, CellRect rect, const Cell16Params& params, TGridCell16& cell);
  // An 8-bit source's luminance is counted by 30 R + 59 G + 11 B (which maps
  // to one row each) before it goes to the histogram: a small dense table.
  static constexpr std::size_t kWeightedSums = 100 * 255 + 1;
  static constexpr std::size_t kScratchBytes = sizeof(ChannelHistogram16) + 65536 / 8 +
                                               65536 * sizeof(std::uint16_t) + kWeightedSums * 4 +
                                               kWeightedSums / 8;

 private:
  void Run(const TIEBitmap& bitmap, CellRect rect, const Cell16Params& params, TGridCell16& cell,
           TCellTable16* table);

  std::unique_ptr<ChannelHistogram16> histogram_;  // all zero between cells
  std::vector<std::uint64_t> used_;                // one bit per histogram row touched
  std::vector<std::uint16_t> rows_;                // the touched rows, ascending
  std::vector<std::uint32_t> weighted_;            // all zero between cells
  std::vector<std::uint64_t> weightedUsed_;
};

}  // namespace velmora
