/*
 * Decides what "start" means on each window page, runs one enhancement on the Document and builds
 * the status, image-information and memory-warning texts. RunEnhancement takes one of two
 * branches. Method 2 reports the method-2 session's status text. Method 1 is timed with a steady
 * clock and reports the seconds, with the aborted suffix added when the run was stopped.
 */
#include "workflow/enhancement_run.h"

#include <chrono>
#include <cstdio>
#include <limits>

#include "support/exception.h"
#include "support/files.h"

namespace velmora {

StartAction DecideStart(WindowPage page, bool openedFromMenu) {
  switch (page) {
    case WindowPage::Batch:
      // Batch starts only when no image was opened from the menu. About runs method 1 like the
      // Method1 page, and None, Errors and Mask do nothing.
      return openedFromMenu ? StartAction::Nothing : StartAction::Batch;
    case WindowPage::Method2:
      return StartAction::Method2;
    case WindowPage::Method1:
    case WindowPage::About:
      return StartAction::Method1;
    case WindowPage::Regions:
      return StartAction::LeaveRegions;
    default:
      return StartAction::Nothing;
  }
}

namespace {

std::string TwoDecimals(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  // snprintf always writes a point; WithDecimalMark turns it into the language's mark.
  return WithDecimalMark(buffer);
}
}  // namespace

std::string TimingText(double seconds) { return TwoDecimals(seconds) + Res(rsSecondsSuffix); }

StartReport RunEnhancement(Document& document, bool method2, const SessionSettings& s,
                           const Progress& progress, UserInteraction* ui) {
  if (!document.HasSource()) throw Exception(Res(rsRegionalNoSource));
  StartReport report;
  if (method2) {
    // Method 2 gets no ui and is not timed; its status line is whatever the session reports.
    report.outcome = document.RunMethod2(RegionalParamsFrom(s), progress).kind;
    report.status = document.Method2Session().Status;
    return report;
  }
  const auto start = std::chrono::steady_clock::now();
  report.outcome = document.RunMethod1(Method1ParamsFrom(s), progress, ui).kind;
  // A refused run returns with an empty status, since its reason was already shown through ui when
  // one was given.
  if (report.outcome == RunOutcome::Refused) return report;
  report.status = TimingText(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  // The previous result stays; the line says why nothing new came.
  if (report.outcome == RunOutcome::Stopped) report.status += Res(rsStatusAborted);
  return report;
}

std::string ImageInfoText(std::string_view imageName, std::string_view shortPath, int width, int height,
                          int bitsPerPixel, double zoom) {
  std::string text = " " + std::string(imageName) + ": ";
  if (imageName == Res(rsOriginalName) && !shortPath.empty()) text += std::string(shortPath) + ", ";
  text += std::to_string(width) + " x " + std::to_string(height) + ", " + std::to_string(bitsPerPixel) +
          " bit, z: " + TwoDecimals(zoom);
  return text;
}

std::string MemoryWarning(std::uint64_t neededBytes, std::uint64_t freeBytes) {
  // The first test keeps neededBytes * 10 from overflowing; a need above max/10 counts as not
  // fitting. For example, 100 MiB needed with 1024 MiB free gives 1000 MiB, which is at most 1024,
  // so there is no warning.
  const bool fits =
      neededBytes <= std::numeric_limits<std::uint64_t>::max() / 10 && neededBytes * 10 <= freeBytes;
  if (fits) return {};
  return Res(rsMemoryNeeds1) + FormatByteSize(neededBytes) + Res(rsMemoryNeeds2) + "\r\n" +
         Res(rsMemoryNeeds3) + FormatByteSize(freeBytes) + Res(rsMemoryNeeds4) + "\r\n" + Res(rsMemoryNeeds5);
}

}  // namespace velmora
