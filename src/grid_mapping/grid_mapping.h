#pragma once
// Method 1, grid mapping: every pixel goes through the level tables of the
// (2R + 1)^2 cells around it, blended with weights that fall off with the
// distance to each cell's centre, so that local corrections merge without
// visible cell borders. One engine for 8 bits per channel (TMBitmap) and one for
// 16 bits per channel (TIEBitmap).
#include <cstdint>
#include <functional>

#include "grid_mapping/filters.h"
#include "image/iebitmap.h"
#include "image/mbitmap.h"
#include "support/progress.h"
#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsGridMapping24Caption, "grid mapping 24bit RGB");
VELMORA_RESOURCE_STRING(rsGridMapping48Caption, "grid mapping 48 bit RGB");
VELMORA_RESOURCE_STRING(rsInvalidPixelFormat, "invalid pixelformat!");
VELMORA_RESOURCE_STRING(rsGridTargetMismatch, "the target image does not match the source image");
VELMORA_RESOURCE_STRING(rsGridNoWeights, "the resampling filter gives the cells no weight");

// Called once after the weight table is built with (rho, cell width, radius).
using GridTableCallback = std::function<void(int rho, int cellWidth, int radius)>;

// What both engines take.
struct GridParams {
  int cellWidth = 100;               // side of a cell in pixels
  int radius = 2;                    // a pixel blends the (2 radius + 1)^2 cells around it
  float contrastLimit = 5.0f;        // largest stretch of a cell's levels
  float highShift = 3.0f;            // percent clipped at the bright end
  float lowShift = 3.0f;             // percent clipped at the dark end
  int filterNumber = kSplineFilter;  // resampling kernel of the cell weights, 1..8
};

// What only the 8-bit engine does.
struct Grid24Options {
  bool drawGrid = false;              // paint the cell borders white
  GridTableCallback tableCallback{};  // told the weight table's figures
};

// What the 16-bit engine held while it ran.
struct GridMapping48Stats {
  int cellsComputed = 0;
  int maxCellRowsHeld = 0;     // cell rows holding tables at the same time
  std::size_t tableBytes = 0;  // bytes of cell tables and records allocated
};

// What only the 16-bit engine does.
struct Grid48Options {
  float castDivisor = 1.0f;             // strength of the colour-cast reduction
  GridMapping48Stats* stats = nullptr;  // receives what the run held
};

// Maps a 24-bit source into a 24-bit target of the same size, which the caller
// has filled with a copy of the source (or which is the source itself: every
// pixel is read before it is written, so the result is the same).
// Done: every row mapped. Refused: the grid is too small (the reason gives a
// suggested width); the target is untouched. Stopped: a
// progress report asked to stop; at the first report the target is untouched,
// later the pass ends after the current block and rows not yet mapped keep
// their content.
EngineOutcome GridMapping24(const TMBitmap& source, TMBitmap& target, const GridParams& params,
                            const Progress& progress, const Grid24Options& options = {});
// The same on 24-bit TIEBitmaps (R, G, B order), as decoded from a file: no
// conversion to and from a TMBitmap, and the same bytes.
EngineOutcome GridMapping24(const TIEBitmap& source, TIEBitmap& target, const GridParams& params,
                            const Progress& progress, const Grid24Options& options = {});

// Maps a 24- or 48-bit source into a 48-bit target of the source's size; same
// outcomes and progress protocol as GridMapping24.
EngineOutcome GridMapping48(const TIEBitmap& source, TIEBitmap& target, const GridParams& params,
                            const Progress& progress, const Grid48Options& options = {});

// A 48-bit copy of a 24-bit bitmap, every sample v becoming v * 256. Raises
// rsInvalidPixelFormat for any other source.
void ToRGB48(const TIEBitmap& source, TIEBitmap& result);

// The pixel passes use the processor's vector instructions when it has them:
// AVX-512 (with byte permutes, for the 8-bit engine's cells of 32 pixels and
// more), AVX2, or else the portable code. Every kind gives the same bytes;
// LimitGridCode caps the kind used (tests, comparisons). The engines share
// their rows out to EngineThreads() threads.
enum class GridCode { Portable, Avx2, Avx512, Avx512Vnni };
void LimitGridCode(GridCode limit);
GridCode ActiveGridCode();
// "portable", "AVX2", "AVX-512", "AVX-512 VNNI".
const char* GridCodeName(GridCode code);

}  // namespace velmora
