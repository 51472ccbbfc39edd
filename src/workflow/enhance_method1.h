#pragma once
// Method 1 on a loaded image, free of any window: the document's runs (window,
// command line, batch) go through it.
#include "image/iebitmap.h"
#include "support/message_box.h"
#include "support/progress.h"
#include "support/resource_strings.h"
#include "workflow/method_params.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsImageTooSmall1, "the image (");
VELMORA_RESOURCE_STRING(rsImageTooSmall2, ") is too small for any cell width: method 1 needs more than ");
VELMORA_RESOURCE_STRING(rsImageTooSmall3, " pixels in both directions");
VELMORA_RESOURCE_STRING(rsCellWidthFitted1, "cell width ");
VELMORA_RESOURCE_STRING(rsCellWidthFitted2, " is too large for this photo (");
VELMORA_RESOURCE_STRING(rsCellWidthFitted3, "): used ");

// The smallest cell width a user can choose, and the cells the grid needs in
// both directions (the 5-cell neighbourhood and one more).
inline constexpr int kMinCellWidth = static_cast<int>(ParamDefOf(MethodParam::CellWidth).low);
inline constexpr int kGridCellsNeeded = 7;
inline constexpr int kMaxCellWidth = static_cast<int>(ParamDefOf(MethodParam::CellWidth).high);

// The largest cell width method 1 accepts for a picture of width × height;
// below kMinCellWidth when no width a user can choose works.
int LargestMethod1CellWidth(int width, int height);

// As the sliders hold them (kMethodParams).
struct Method1Params {
  int cellWidth = DefaultOf(MethodParam::CellWidth);
  float contrastLimit = static_cast<float>(ParamDefOf(MethodParam::ContrastLimit).defaultValue);
  int highShiftTenths = DefaultOf(MethodParam::Method1HighShift);
  int lowShiftTenths = DefaultOf(MethodParam::Method1LowShift);
  bool process48Bit = false;  // 16 bits per channel instead of 8
  // A photo too small for the cell width is run at the largest width that
  // passes instead of being refused (the command line's opt-in).
  bool fitCellWidth = false;
};

// The width a run with `params` uses on a width × height picture: the cell
// width, or with fitCellWidth the largest that passes when that is smaller
// (and a user could choose it).
int Method1CellWidthFor(const Method1Params& params, int width, int height);

// Maps `source` (8 or 16 bits per channel) into `result`: at 8 bits per channel
// (a 16-bit source keeps its high bytes) or, with process48Bit, at 16.
// Done: result holds the whole mapping. Stopped: the progress report asked to
// stop; result holds what was mapped by then (nothing when the stop came with
// the first report). Refused: the grid is too small for the image; the reason
// (with the plain statement when no cell width at all can work) is in the
// outcome and, when ui is given, also shown through it.
EngineOutcome EnhanceMethod1(const TIEBitmap& source, TIEBitmap& result, const Method1Params& params,
                             const Progress& progress, UserInteraction* ui);
// The same with the source handed over: its pixels are freed as soon as the
// run no longer reads them, so one picture less is held at the peak.
EngineOutcome EnhanceMethod1(TIEBitmap&& source, TIEBitmap& result, const Method1Params& params,
                             const Progress& progress, UserInteraction* ui);

}  // namespace velmora
