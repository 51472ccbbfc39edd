#pragma once
// The progress protocol shared by every long operation: the engine reports a
// caption and a fraction 0..1 and stops at the first report that answers true
// (the user pressed Esc or Ctrl-C). A fraction of -1 ends the report.
#include <functional>
#include <string>
#include <utility>

namespace velmora {

// How a run ended: it finished, the user stopped it (what was done so far may be
// partial), or it did not start (the input was refused or the user declined).
enum class RunOutcome { Done, Stopped, Refused };

// What an engine's run came to, with the reason a user reads when it was refused.
struct EngineOutcome {
  RunOutcome kind = RunOutcome::Done;
  std::string reason{};
  friend bool operator==(const EngineOutcome& outcome, RunOutcome kind) { return outcome.kind == kind; }
};

using Progress = std::function<bool(const std::string& caption, double fraction)>;

// Calls the report when one is given; no report means "never stop".
inline bool ReportProgress(const Progress& progress, const std::string& caption, double fraction) {
  return progress ? progress(caption, fraction) : false;
}

// Engines report at every step; how often the screen hears of it is the
// caller's choice. This passes a report on only when more than `seconds` have
// passed since the last one passed (or since it was made); the end (-1) always
// passes. A report held back answers false: the next one passed on asks again.
Progress ThrottleProgress(Progress target, double seconds);

// A progress report whose stop request sticks: once the user has asked to stop,
// every later report is skipped and every later step sees Stopped().
class RunProgress {
 public:
  RunProgress() = default;
  explicit RunProgress(Progress progress) : progress_(std::move(progress)) {}

  // Reports unless a stop was requested before; returns Stopped().
  bool Report(const std::string& caption, double fraction) {
    if (!stopped_) stopped_ = ReportProgress(progress_, caption, fraction);
    return stopped_;
  }
  bool Stopped() const { return stopped_; }
  void Reset() { stopped_ = false; }
  // The end-of-run report (fraction -1), sent even after a stop.
  void End() { ReportProgress(progress_, std::string(), -1.0); }
  // A plain report operation for engines; their stop requests stick here too.
  Progress AsProgress() {
    return [this](const std::string& caption, double fraction) { return Report(caption, fraction); };
  }

 private:
  Progress progress_;
  bool stopped_ = false;
};

// Set when the stop-key watcher could not be installed; the batch lists it once.
// Per thread, like the progress bar that sets it.
std::string& HookWarning();

}  // namespace velmora
