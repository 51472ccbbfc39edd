#include "workflow/enhance_method1.h"

#include "grid_mapping/filters.h"
#include "grid_mapping/grid_mapping.h"
#include "image/mbitmap.h"
#include "imaging/conversions.h"

namespace velmora {

bool EnhanceMethod1(const TIEBitmap& source, TIEBitmap& result, const Method1Params& params,
                    const Progress& progress, bool batchMode) {
  const bool interactive = !batchMode;
  if (params.process48Bit) {
    TIEBitmap target(source.Width(), source.Height(), TIEPixelFormat::ie48RGB);
    if (!GridMapping48(source, target, params.cellWidth, progress, interactive, false, 1.0f, params.contrastLimit,
                       params.highShift, params.lowShift, kSplineFilter, false, 5))
      return false;
    result = std::move(target);
    return true;
  }
  // Mapped in place: one image-sized buffer less to allocate, fill and fault in.
  TMBitmap picture;
  IEBitmapToMBitmap(source, picture);
  if (!GridMapping24(picture, picture, 2, progress, {}, interactive, params.contrastLimit, params.highShift,
                     params.lowShift, kSplineFilter, false, params.cellWidth))
    return false;
  MBitmapToIEBitmap(picture, result);
  return true;
}

}  // namespace velmora
