#pragma once
// The console side of the progress protocol: a one-line progress display on
// stderr when it is a terminal, and Ctrl-C as the stop key.
#include <string>

#include "support/progress.h"
#include "support/string_utils.h"

namespace velmora::cli {

// Ctrl-C (and SIGTERM, SIGHUP) asks the running operation to stop, however
// often it comes: a save in progress always finishes or removes its temporary file.
void InstallStopKey();
bool StopRequested();

// Shows caption and percentage on stderr: on one line that is rewritten (a
// terminal), as a line per change (scripts and front ends that read stderr), or
// not at all. Every report answers whether Ctrl-C was pressed. End() clears the line.
enum class ProgressDisplay { None, Terminal, Lines };

class TerminalProgress {
 public:
  explicit TerminalProgress(ProgressDisplay display) : display_(display) {}
  ~TerminalProgress() { End(); }
  Progress Callable();
  void End();

 private:
  ProgressDisplay display_;
  bool lineOpen_ = false;
  std::string lastLine_;
};

bool StderrIsTerminal();

using velmora::ConsoleText;

}  // namespace velmora::cli
