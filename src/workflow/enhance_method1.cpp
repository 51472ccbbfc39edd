#include "workflow/enhance_method1.h"

#include "grid_mapping/filters.h"
#include "grid_mapping/grid_cells.h"
#include "grid_mapping/grid_mapping.h"
#include "image/conversions.h"
#include "image/mbitmap.h"

namespace velmora {
namespace {

RunOutcome Outcome(bool mapped, const RunProgress& bar, UserInteraction* ui) {
  if (bar.Stopped()) return RunOutcome::Stopped;
  if (mapped) return RunOutcome::Done;
  if (ui) {
    ui->Beep();
    ui->MsgBox(Res(rsGridMessageTitle), LastErrorText(), {Res(rsGridOk)}, MsgSound::None);
  }
  return RunOutcome::Refused;
}

}  // namespace

RunOutcome EnhanceMethod1(const TIEBitmap& source, TIEBitmap& result, const Method1Params& params,
                          const Progress& progress, UserInteraction* ui) {
  // The engines only leave a failure in LastErrorText(); the box is shown here.
  RunProgress bar(progress);
  const Progress report = bar.AsProgress();
  if (params.process48Bit) {
    TIEBitmap target(source.Width(), source.Height(), TIEPixelFormat::ie48RGB);
    const bool mapped = GridMapping48(source, target, params.cellWidth, report, false, false, 1.0f,
                                      params.contrastLimit, params.highShift, params.lowShift, kSplineFilter, false, 5);
    if (mapped) result = std::move(target);
    return Outcome(mapped, bar, ui);
  }
  // Mapped in place: one image-sized buffer less to allocate, fill and fault in.
  TMBitmap picture;
  IEBitmapToMBitmap(source, picture);
  const bool mapped = GridMapping24(picture, picture, 2, report, {}, false, params.contrastLimit, params.highShift,
                                    params.lowShift, kSplineFilter, false, params.cellWidth);
  if (mapped) MBitmapToIEBitmap(picture, result);
  return Outcome(mapped, bar, ui);
}

}  // namespace velmora
