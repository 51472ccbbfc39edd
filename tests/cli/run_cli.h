#pragma once
// Runs a velmora-cli program file as a user would: no terminal, standard output
// and error captured.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/temp_dir.h"

namespace velmora::test {

struct CliRun {
  int status = -1;  // exit status, or 128 + signal
  long peakKb = 0;  // the peak resident memory of the run
  std::string out, err;
};

// The built velmora-cli in $VELMORA_BIN; a fatal failure when it is missing.
inline void FindCli(std::filesystem::path& program) {
  const char* bin = std::getenv("VELMORA_BIN");
  ASSERT_NE(bin, nullptr) << "VELMORA_BIN is not set";
  program = std::filesystem::path(bin) / "velmora-cli";
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
}

// `scratch` holds the captured streams while the program runs; `whileRunning`
// gets the process id before the run is waited for.
inline CliRun RunCli(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& scratch,
                     const std::function<void(pid_t)>& whileRunning = {}) {
  const std::filesystem::path out = scratch / ".stdout", err = scratch / ".stderr";
  // Nothing of an earlier run may be read while this one starts.
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    dup2(o, 1), dup2(e, 2), dup2(in, 0);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (whileRunning) whileRunning(pid);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  CliRun r;
  r.peakKb = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadAll(out);
  r.err = ReadAll(err);
  return r;
}

// Waits until the running program has written `text` to its standard error (a
// run with --progress announces each step), or gave up after a minute.
inline bool WaitForError(const std::filesystem::path& scratch, const std::string& text) {
  for (int i = 0; i < 12000; ++i) {
    if (ReadAll(scratch / ".stderr").find(text) != std::string::npos) return true;
    ::usleep(5000);
  }
  return false;
}

}  // namespace velmora::test
