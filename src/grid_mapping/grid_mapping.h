#pragma once
// Method 1, grid mapping: every pixel goes through the level tables of the
// (2R + 1)^2 cells around it, blended with weights that fall off with the
// distance to each cell's centre, so that local corrections merge without
// visible cell borders. One engine for 8 bits per channel (TMBitmap) and one for
// 16 bits per channel (TIEBitmap).
#include <cstdint>
#include <functional>

#include "image/mbitmap.h"
#include "image/iebitmap.h"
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

// Maps a 24-bit source into a 24-bit target of the same size, which the caller
// has filled with a copy of the source (or which is the source itself: every
// pixel is read before it is written, so the result is the same). Returns false when the first progress
// report asked to stop or the grid is too small (reason in LastErrorText(), shown
// through Interaction() when interactive); the target is untouched then. A stop
// requested later ends the pass after the current row and returns true: rows
// not yet mapped keep their content.
bool GridMapping24(const TMBitmap& source, TMBitmap& target, int radius, const Progress& progress,
                   const GridTableCallback& tableCallback, bool interactive, float contrastLimit, float highShift,
                   float lowShift, int filterNumber, bool drawGrid, int cellWidth);

// What the 16-bit engine held while it ran.
struct GridMapping48Stats {
  int cellsComputed = 0;
  int maxCellRowsHeld = 0;        // cell rows holding tables at the same time
  std::size_t tableBytes = 0;     // bytes of cell tables and records allocated
};

// Maps a 24- or 48-bit source into a 48-bit target of the source's size; same
// results and progress protocol as GridMapping24. n is the neighbourhood
// diameter (radius n div 2). `statistics` does not change the result; when
// `stats` is given it receives what the run held.
bool GridMapping48(const TIEBitmap& source, TIEBitmap& target, int cellWidth, const Progress& progress,
                   bool interactive, bool statistics, float castDivisor, float contrastLimit, float highShift,
                   float lowShift, int filterNumber, bool drawGrid, int n, GridMapping48Stats* stats = nullptr);

// A 48-bit copy of a 24-bit bitmap, every sample v becoming v * 256. Raises
// rsInvalidPixelFormat for any other source.
void ToRGB48(const TIEBitmap& source, TIEBitmap& result);

// The pixel passes use the processor's vector instructions when it has them
// (AVX2); switched off they run the portable code. Both give the same bytes.
// The engines share their rows out to EngineThreads() threads.
void SetGridVectorCode(bool allowed);
bool GridVectorCodeActive();

}  // namespace velmora
