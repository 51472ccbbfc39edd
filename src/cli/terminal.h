#pragma once
// The console side of the progress protocol: a one-line progress display on
// stderr when it is a terminal, and Ctrl-C as the stop key.
#include <string>

#include "support/progress.h"

namespace velmora::cli {

// Ctrl-C (and SIGTERM, SIGHUP) asks the running operation to stop, however
// often it comes: a save in progress always finishes or removes its temporary file.
void InstallStopKey();
bool StopRequested();

// Shows caption and percentage on stderr when `show` is set; every report
// answers whether Ctrl-C was pressed. End() clears the line.
class TerminalProgress {
 public:
  explicit TerminalProgress(bool show) : show_(show) {}
  ~TerminalProgress() { End(); }
  Progress Callable();
  void End();

 private:
  bool show_;
  bool lineOpen_ = false;
  std::string lastLine_;
};

bool StderrIsTerminal();

// CR LF inside engine texts reads better as a plain line break on a console.
std::string ConsoleText(std::string text);

}  // namespace velmora::cli
