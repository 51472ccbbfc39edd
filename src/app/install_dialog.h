#pragma once
// The question asked at a first start: desktop and menu entries, now, next time
// or never.
#include "workflow/desktop_entries.h"

namespace velmora {

// Shows the question modally; `desktop` and `menu` come back as the boxes were left.
InstallAnswer AskInstall(bool& desktop, bool& menu);

}  // namespace velmora
