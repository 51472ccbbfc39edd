#pragma once
// The progress protocol shared by every long operation: the engine reports a
// caption and a fraction 0..1 and stops at the first report that answers true
// (the user pressed Esc or Ctrl-C). A fraction of -1 ends the report.
#include <functional>
#include <string>

namespace velmora {

using Progress = std::function<bool(const std::string& caption, double fraction)>;

// Calls the report when one is given; no report means "never stop".
inline bool ReportProgress(const Progress& progress, const std::string& caption, double fraction) {
  return progress ? progress(caption, fraction) : false;
}

// Set when the stop-key watcher could not be installed; the batch lists it once.
// Per thread, like the runs that clear and read it.
std::string& HookWarning();

// Where an engine running in batch mode leaves the reason it failed. One per
// thread, so that files processed in parallel keep their own reasons.
std::string& LastErrorText();

}  // namespace velmora
