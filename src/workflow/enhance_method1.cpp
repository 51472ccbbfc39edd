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
RunOutcome Refused(const TIEBitmap& source, UserInteraction* ui) {
  const int tooSmall = kMinCellWidth * (kGridCellsNeeded - 1);
  if (!LastErrorText().empty() && std::min(source.Width(), source.Height()) <= tooSmall)
    LastErrorText() += "\r\n" + Res(rsImageTooSmall1) + std::to_string(source.Width()) + " x " +
                       std::to_string(source.Height()) + Res(rsImageTooSmall2) + std::to_string(tooSmall) +
                       Res(rsImageTooSmall3);
  if (ui) {
    ui->Beep();
    ui->MsgBox(Res(rsGridMessageTitle), LastErrorText(), {Res(rsGridOk)}, MsgSound::None);
  }
  return RunOutcome::Refused;
}

}  // namespace

RunOutcome EnhanceMethod1(const TIEBitmap& source, TIEBitmap& result, const Method1Params& params,
                          const Progress& progress, UserInteraction* ui) {
  const GridParams grid{.cellWidth = params.cellWidth,
                        .radius = 2,
                        .contrastLimit = params.contrastLimit,
                        .highShift = params.highShift,
                        .lowShift = params.lowShift,
                        .filterNumber = kSplineFilter};
  if (params.process48Bit) {
    TIEBitmap target(source.Width(), source.Height(), TIEPixelFormat::ie48RGB);
    const RunOutcome outcome = GridMapping48(source, target, grid, progress);
    if (outcome == RunOutcome::Refused) return Refused(source, ui);
    result = std::move(target);
    return outcome;
  }
  // Mapped in place: one image-sized buffer less to allocate, fill and fault in.
  TMBitmap picture;
  IEBitmapToMBitmap(source, picture);
  const RunOutcome outcome = GridMapping24(picture, picture, grid, progress);
  if (outcome == RunOutcome::Refused) return Refused(source, ui);
  MBitmapToIEBitmap(picture, result);
  return outcome;
}

}  // namespace velmora
