#pragma once
// Method 2 strung together on a RegionSession: the run behind "start", "apply
// mask" (regions rebuilt from the user's mask), the partial re-runs after a
// parameter change and the re-application after a region edit.
#include <cstdint>
#include <string>
#include <vector>

#include "image/levels.h"
#include "support/message_box.h"
#include "support/progress.h"
#include "support/resource_strings.h"
#include "workflow/region_session.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsNoMaskAvailable, "313 no mask available.");
VELMORA_RESOURCE_STRING(rsMaskDimensions, "314 mask dimensions do not comply with original dimensions.");
VELMORA_RESOURCE_STRING(rsMaskSizeOf, " (mask: ");
VELMORA_RESOURCE_STRING(rsOriginalSizeOf, ", original: ");

// "314 mask dimensions do not comply with original dimensions. (mask: 10 x 10, original: 400 x 300)".
std::string MaskDimensionsText(int maskWidth, int maskHeight, int width, int height);
VELMORA_RESOURCE_STRING(rsMaskManyRegions1, "mask contains more then 10 regions (");
VELMORA_RESOURCE_STRING(rsMaskManyRegions2, ").");
VELMORA_RESOURCE_STRING(rsMaskManyRegions3, "are you sure you want to use it?");
VELMORA_RESOURCE_STRING(rsMaskAnswerYes, "yes");
VELMORA_RESOURCE_STRING(rsMaskAnswerNo, "no");
VELMORA_RESOURCE_STRING(rsStatusSecRegions, " sec, regions used: ");
// One and a half as the language writes it: its decimal mark is the one the
// window's numbers use (German writes a comma).
VELMORA_RESOURCE_STRING(rsOneAndAHalf, "1.5");
VELMORA_RESOURCE_STRING(rsStatusFreeMemory, ", free memory: ");
VELMORA_RESOURCE_STRING(rsStatusAborted, ", aborted.");
VELMORA_RESOURCE_STRING(rsMaskCaption, "mask");
VELMORA_RESOURCE_STRING(rsAdjustCaption, "adjust");
VELMORA_RESOURCE_STRING(rsRegionalNoSource, "No source image found.\r\nPlease load an image first.");

// A mask with more colours than this needs the user's consent.
inline constexpr int kMaskColourLimit = 10;
// Growth tolerance of "apply mask": colours differing by at most 1 per channel join.
inline constexpr int kApplyMaskTolerance = 2;

// The question asked for a mask with that many colours.
std::string ManyRegionsQuestion(int colours);

// The current mask of the result view, checked against the source's size.
// error receives "313 ..." or "314 ..." (the mask, possibly of the wrong size,
// is still returned). With show the mask becomes the result view's picture.
// With count its colours are counted (and kept in MaskColours unless
// releaseColours); more than 10 colours are accepted only when the user answers
// "yes" through ui (no ui: never), otherwise the result is null.
TMBitmap* FetchMask(RegionSession& session, std::string& error, bool show, bool releaseColours, bool count,
                    UserInteraction* ui = nullptr);

// The whole run: segmentation unless a region list exists, merging to
// regionsToKeep (0: none), the mask, level tables, contours, the distance map
// and the mapping. The result goes to the result view and "result"; the mask to
// "mask". Exceptions pass on after the result has been shown. Stopped: the
// region list is dropped and the result holds what was mapped so far.
RunOutcome RunRegionalMapping(RegionSession& session, int regionsToKeep);

// "start" for method 2: a fresh segmentation kept to Params.Regions regions.
RunOutcome StartRegionalMapping(RegionSession& session);

// "apply mask": rebuilds the regions from the stored mask (or from editedMask,
// stored first when given) and runs. Raises the 313 / 314 texts as exceptions.
// Refused: the user declined a mask with many colours. The progress report is
// ended on every way out.
RunOutcome ApplyMask(RegionSession& session, UserInteraction& ui, const TMBitmap* editedMask = nullptr);

// What moved before a re-run; LevelsAndDistance: the shifts and the distance at once (defaults).
enum class RegionalControl { Regions, HiShift, LoShift, Distance, IP, LinPol, LevelsAndDistance };

// After a method-2 slider moved: whether the change needs a whole new run
// (regions changed, or no usable mask, regions or distance map) rather than a
// re-run of the steps it affects.
bool ReapplyNeedsStart(RegionSession& session, RegionalControl changed);

// The re-run that follows when all of `moved` changed at once (the defaults button).
RegionalControl ReRunAfter(const std::vector<MethodParam>& moved);

// The re-run after a parameter change: only what the parameter affects when a
// mask, a region list and a distance map exist, otherwise a fresh start. A
// stopped re-run keeps the regions; a distance map it was rebuilding is dropped.
void ReapplyParameter(RegionSession& session, RegionalControl changed);

// New distance map with that radius, then the mapping.
void RecomputeBorders(RegionSession& session, const TMBitmap& mask, int radius);

// Applies the region panel's edit of the selected region: its Percent from the
// panel's percentage slider (0..100, as the slider holds it), adjustedTable as its table, and the whole
// picture mapped again into the result view (the stored "result" stays).
// Returns false when nothing was done (no region selected).
bool ReapplyRegionEdit(RegionSession& session, const LevelTable& adjustedTable, double percent);

// A number written with a point ("1.53") with the language's decimal mark instead.
std::string WithDecimalMark(std::string number);

// "12.34 sec, regions used: 3, free memory: 1.50 GB" and ", aborted." when stopped.
std::string RunStatusText(double seconds, int regions, std::uint64_t freeMemory, bool aborted);
// Writes the status of a run into session.Status.
void ShowRunStatus(RegionSession& session, int regions, RunClock::time_point start, RunClock::time_point end);
// Status, the picture to the result view and "result", the source restored.
void ShowRunResult(RegionSession& session, RunClock::time_point start);

}  // namespace velmora
