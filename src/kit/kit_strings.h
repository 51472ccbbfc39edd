#pragma once
// The texts the control kit shows. Free of Qt, so that programs without the kit can
// still list every text of the program (the language module check).
#include "support/resource_strings.h"

namespace velmora {

// Captions of the standard button kinds.
VELMORA_RESOURCE_STRING(rsKeyCtrl, "Ctrl");
VELMORA_RESOURCE_STRING(rsKeyShift, "Shift");
VELMORA_RESOURCE_STRING(rsKeyAlt, "Alt");
VELMORA_RESOURCE_STRING(rsKindOk, "OK");
VELMORA_RESOURCE_STRING(rsKindCancel, "Cancel");
VELMORA_RESOURCE_STRING(rsKindHelp, "Help");
VELMORA_RESOURCE_STRING(rsKindYes, "Yes");
VELMORA_RESOURCE_STRING(rsKindNo, "No");
VELMORA_RESOURCE_STRING(rsKindClose, "Close");
VELMORA_RESOURCE_STRING(rsKindAbort, "Abort");
VELMORA_RESOURCE_STRING(rsKindRetry, "Retry");
VELMORA_RESOURCE_STRING(rsKindIgnore, "Ignore");
VELMORA_RESOURCE_STRING(rsKindAll, "All");
VELMORA_RESOURCE_STRING(rsKindContinue, "Continue");
VELMORA_RESOURCE_STRING(rsKindBack, "Back");

// The language module check finds declarations by their first line.
// clang-format off
VELMORA_RESOURCE_STRING(rsHookWarning,
                        "Unable to install message hooks. \r\nPlease check for any hook blocking applications.");
// clang-format on
VELMORA_RESOURCE_STRING(rsBadSliderRanges, "bad ranges for Slider:");
VELMORA_RESOURCE_STRING(rsEditDefaultTitle, "title ......");
VELMORA_RESOURCE_STRING(rsHintBoxDefaultCaption, "HintBox");

}  // namespace velmora
