/*
 * The time of the last report passed on lives in a shared_ptr, so every copy of the throttled
 * function shares it.
 */
#include "support/progress.h"

#include <chrono>
#include <memory>

namespace velmora {

Progress ThrottleProgress(Progress target, double seconds) {
  using Clock = std::chrono::steady_clock;
  auto last = std::make_shared<Clock::time_point>(Clock::now());
  return [target = std::move(target), seconds, last](const std::string& caption, double fraction) {
    if (fraction >= 0) {
      const Clock::time_point now = Clock::now();
      // Only a report that is passed on moves the time forward, so held-back reports never delay
      // the next one.
      if (std::chrono::duration<double>(now - *last).count() <= seconds) return false;
      *last = now;
    }
    return ReportProgress(target, caption, fraction);
  };
}

std::string& HookWarning() {
  thread_local std::string warning;
  return warning;
}

}  // namespace velmora
