#pragma once
// How much memory a piece of work adds at its peak, measured in a child
// process of its own so that earlier peaks of the test process do not hide it.
// A condition instead of a time limit: "refused at once" means nothing the size
// of the claimed picture was allocated and cleared, however busy the machine.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace velmora::test {

inline long ResidentKb() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The peak resident memory `work` added, in MB; −1 when the child failed.
// Exceptions from `work` are part of the work.
template <typename Work>
long PeakGrowthMb(Work work) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(fds[0]);
    const long before = ResidentKb();
    try {
      work();
    } catch (...) {
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long grownMb = (usage.ru_maxrss - before) / 1024;
    const ssize_t written = write(fds[1], &grownMb, sizeof grownMb);
    _exit(written == sizeof grownMb ? 0 : 1);
  }
  close(fds[1]);
  long grownMb = -1;
  if (read(fds[0], &grownMb, sizeof grownMb) != sizeof grownMb) grownMb = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? grownMb : -1;
}

}  // namespace velmora::test
