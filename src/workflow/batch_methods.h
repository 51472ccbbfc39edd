#pragma once
// The two enhancement methods as the batch runs them on files, with the
// parameters the session's settings hold.
#include <string>

#include "workflow/batch.h"
#include "workflow/enhance_method1.h"
#include "workflow/region_session.h"
#include "workflow/settings.h"

namespace velmora {

// The settings' slider positions as the runs take them: cell width, contrast limit,
// shifts in tenths of a percent, the 16-bit choice; regions, distance, method-2 shifts.
Method1Params Method1ParamsFrom(const SessionSettings& settings);
RegionalParams RegionalParamsFrom(const SessionSettings& settings);

// Method 1 in batch mode: no questions, a refusal only gives its reason.
BatchMethodRun Method1BatchRun(const Method1Params& params);
// Method 2 on a session of its own per call: a fresh segmentation kept to
// params.Regions regions; the result at 8 bits per channel.
BatchMethodRun Method2BatchRun(const RegionalParams& params);

// What a run needs per pixel of its picture besides the decoded picture: the
// result, the method's working pictures and the encoded result file; for both
// methods the larger need (their runs follow each other).
std::uint64_t RunBytesPerPixel(bool method1, bool method2, bool sixteenBit);

// Both methods, the JPEG quality of the settings and the version text for the
// software text.
FileBatchMethods BatchMethodsFrom(const SessionSettings& settings, const std::string& version);

}  // namespace velmora
