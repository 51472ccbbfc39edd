#pragma once
// Method 1 on a loaded image, free of any window: the enhancement run, the
// command-line tool and the batch share it.
#include "image/iebitmap.h"
#include "support/progress.h"

namespace velmora {

struct Method1Params {
  int cellWidth = 100;        // "cell width [px]", 10..999
  float contrastLimit = 5.0f;  // 1..99
  float highShift = 3.0f;     // percent, 0..50
  float lowShift = 3.0f;      // percent, 0..50
  bool process48Bit = false;  // 16 bits per channel instead of 8
};

// Maps `source` (8 or 16 bits per channel) into `result`: at 8 bits per channel
// (a 16-bit source keeps its high bytes) or, with process48Bit, at 16. Returns
// false when the first progress report asked to stop or the grid is too small;
// the reason is then in LastErrorText() and, unless batchMode, also shown
// through Interaction(). A stop requested later returns true with a partly
// mapped result: the owner of the progress report knows it stopped.
bool EnhanceMethod1(const TIEBitmap& source, TIEBitmap& result, const Method1Params& params,
                    const Progress& progress, bool batchMode);

}  // namespace velmora
