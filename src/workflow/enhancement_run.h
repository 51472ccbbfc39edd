#pragma once
// What "start" does, free of any window: which run a press means on which page,
// the parameters the sliders stand for, the run itself with its timing text, and
// the rules of the window's file commands (default result name, information
// line, memory warning). The window binds its controls to these.
#include <cstdint>
#include <string>
#include <string_view>

#include "support/message_box.h"
#include "support/progress.h"
#include "support/resource_strings.h"
#include "workflow/batch_methods.h"
#include "workflow/document.h"
#include "workflow/regional_run.h"
#include "workflow/settings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsSecondsSuffix, " sec");
VELMORA_RESOURCE_STRING(rsMemoryNeeds1, "The image needs ");
VELMORA_RESOURCE_STRING(rsMemoryNeeds2, " of memory.");
VELMORA_RESOURCE_STRING(rsMemoryNeeds3, "your system has only ");
VELMORA_RESOURCE_STRING(rsMemoryNeeds4, " free memory.");
VELMORA_RESOURCE_STRING(rsMemoryNeeds5, "processing this image might make your sytem unstable.");
VELMORA_RESOURCE_STRING(rsFromClipboard, "from clipboard");
VELMORA_RESOURCE_STRING(rsOriginalName, "original");

// The pages of the main window's top panel.
enum class WindowPage { None, Method1, Method2, About, Batch, Errors, Mask, Regions };

// What a press of "start" does on a page.
enum class StartAction {
  Nothing,       // only the status fields are cleared
  Batch,         // the batch page without an image opened from the menu since
  Method1,       //
  Method2,       //
  LeaveRegions,  // the regions page: back to the method-2 page, no run
};
StartAction DecideStart(WindowPage page, bool openedFromMenu);

// "1.53 sec": seconds with two decimals, with the language's decimal mark.
std::string TimingText(double seconds);

struct StartReport {
  RunOutcome outcome = RunOutcome::Refused;
  std::string status;  // the status line after the run; empty when nothing ran
};

// One "start": method 1 or method 2 on the document's original with the
// settings' parameters. Raises "No source image found.\r\nPlease load an image
// first." without an original. A refused method-1 run has shown its reason
// through ui and leaves no status text.
StartReport RunEnhancement(Document& document, bool method2, const SessionSettings& s,
                           const Progress& progress, UserInteraction* ui);

// " original: /p/beach.jpg, 6000 x 4000, 24 bit, z: 0.25". The path appears only
// for "original" with a known source (already shortened by the caller).
std::string ImageInfoText(std::string_view imageName, std::string_view shortPath, int width, int height,
                          int bitsPerPixel, double zoom);

// The warning for an image that needs more than a tenth of the free memory;
// empty when it fits.
std::string MemoryWarning(std::uint64_t neededBytes, std::uint64_t freeBytes);

}  // namespace velmora
