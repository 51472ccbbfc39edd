/*
 * Runs method 1 through one internal routine that both public overloads share, which picks one of
 * three paths: a new 48-bit target when process48Bit is set, a 24-bit mapping that reuses a
 * handed-over source as its own target, or, for any other format, a conversion to a TMBitmap that
 * is mapped in place. The rvalue overload passes the source as `owned`, so each path can free or
 * reuse those pixels as early as it can. A refused grid goes through Refused, which can add a size
 * explanation and shows the reason when a ui is given.
 */
#include "workflow/enhance_method1.h"

#include <algorithm>
#include <string>

#include "grid_mapping/filters.h"
#include "grid_mapping/grid_cells.h"
#include "grid_mapping/grid_mapping.h"
#include "image/conversions.h"
#include "image/mbitmap.h"

namespace velmora {
namespace {

// A refused run says why; when even the smallest cell width cannot work, it says that too.
EngineOutcome Refused(EngineOutcome outcome, int width, int height, UserInteraction* ui) {
  // With the table's lowest cell width (10) and 7 cells needed, this is 10 × 6 = 60. A refused 50
  // × 800 image has a smaller side of 50, which is at most 60, so the size text is appended to the
  // reason.
  const int tooSmall = kMinCellWidth * (kGridCellsNeeded - 1);
  if (!outcome.reason.empty() && std::min(width, height) <= tooSmall)
    outcome.reason += "\r\n" + Res(rsImageTooSmall1) + std::to_string(width) + " x " +
                      std::to_string(height) + Res(rsImageTooSmall2) + std::to_string(tooSmall) +
                      Res(rsImageTooSmall3);
  // Without a ui the reason only travels back in the outcome.
  if (ui) {
    ui->Beep();
    ui->MsgBox(Res(rsGridMessageTitle), outcome.reason, {Res(rsGridOk)}, MsgSound::None);
  }
  return outcome;
}

// `owned`, when given, is the source itself and may be freed once it is no longer read.
EngineOutcome Enhance(const TIEBitmap& source, TIEBitmap* owned, TIEBitmap& result,
                      const Method1Params& params, const Progress& progress, UserInteraction* ui) {
  const int width = source.Width(), height = source.Height();
  const GridParams grid{.cellWidth = params.cellWidth,
                        .radius = 2,
                        .contrastLimit = params.contrastLimit,
                        .highShift = PercentOfTenths(params.highShiftTenths),
                        .lowShift = PercentOfTenths(params.lowShiftTenths),
                        .filterNumber = kSplineFilter};
  if (params.process48Bit) {
    TIEBitmap target(source.Width(), source.Height(), TIEPixelFormat::ie48RGB);
    const EngineOutcome outcome = GridMapping48(source, target, grid, progress);
    // The handed-over source is dropped only after GridMapping48 has read it, and it is dropped
    // whatever the outcome.
    if (owned) *owned = TIEBitmap();
    if (outcome == RunOutcome::Refused) return Refused(outcome, width, height, ui);
    result = std::move(target);
    return outcome;
  }
  if (source.PixelFormat() == TIEPixelFormat::ie24RGB) {
    // A handed-over source is mapped in place; otherwise into one new buffer.
    TIEBitmap target;
    // With a handed-over source no buffer is allocated: `mapped` is the source itself, so the
    // mapping reads and writes the same pixels.
    if (!owned) target.Allocate(width, height, TIEPixelFormat::ie24RGB);
    TIEBitmap& mapped = owned ? *owned : target;
    const EngineOutcome outcome = GridMapping24(source, mapped, grid, progress);
    if (outcome == RunOutcome::Refused) {
      // On refusal the handed-over pixels are dropped so they are not held any longer.
      if (owned) *owned = TIEBitmap();
      return Refused(outcome, width, height, ui);
    }
    result = std::move(mapped);
    return outcome;
  }
  // Mapped in place: one image-sized buffer less to allocate, fill and fault in.
  TMBitmap picture;
  // The conversion copies the pixels, so a handed-over source can be freed right after it, before
  // the mapping runs.
  IEBitmapToMBitmap(source, picture);
  if (owned) *owned = TIEBitmap();
  const EngineOutcome outcome = GridMapping24(picture, picture, grid, progress);
  if (outcome == RunOutcome::Refused) return Refused(outcome, width, height, ui);
  MBitmapToIEBitmap(picture, result);
  return outcome;
}

}  // namespace

int LargestMethod1CellWidth(int width, int height) {
  // Asks for room for two cells fewer than kGridCellsNeeded, that is 5.
  return LargestCellWidth(width, height, kGridCellsNeeded - 2);
}

int Method1CellWidthFor(const Method1Params& params, int width, int height) {
  if (!params.fitCellWidth) return params.cellWidth;
  const int largest = LargestMethod1CellWidth(width, height);
  // A fitted width is used only when a user could choose it and it is smaller than the one asked
  // for. For example, cellWidth 100 with largest 80 gives 80; largest 5 (below the minimum) keeps
  // 100, and that run is then refused.
  return largest >= kMinCellWidth && largest < params.cellWidth ? largest : params.cellWidth;
}

EngineOutcome EnhanceMethod1(const TIEBitmap& source, TIEBitmap& result, const Method1Params& params,
                             const Progress& progress, UserInteraction* ui) {
  return Enhance(source, nullptr, result, params, progress, ui);
}

EngineOutcome EnhanceMethod1(TIEBitmap&& source, TIEBitmap& result, const Method1Params& params,
                             const Progress& progress, UserInteraction* ui) {
  // The same object is passed both as the source that is read and as the buffer it may free.
  return Enhance(source, &source, result, params, progress, ui);
}

}  // namespace velmora
