// The progress protocol's adapters: a stop that sticks, and reports thinned out
// for the screen without the engines knowing about time.
#include "support/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

struct Log {
  std::vector<std::pair<std::string, double>> calls;
  bool answer = false;
  Progress Report() {
    return [this](const std::string& caption, double fraction) {
      calls.emplace_back(caption, fraction);
      return answer;
    };
  }
};

TEST(RunProgress, AStopSticksUntilReset) {
  Log log;
  RunProgress bar(log.Report());
  EXPECT_FALSE(bar.Report("a", 0.1));
  log.answer = true;
  EXPECT_TRUE(bar.Report("a", 0.2));
  log.answer = false;
  EXPECT_TRUE(bar.Report("a", 0.3));  // not asked again
  EXPECT_TRUE(bar.AsProgress()("b", 0.4));
  EXPECT_EQ(log.calls.size(), 2u);
  bar.End();  // the end is reported even after a stop
  EXPECT_EQ(log.calls.back().second, -1.0);
  bar.Reset();
  EXPECT_FALSE(bar.Report("a", 0.5));
}

TEST(ThrottleProgress, HoldsBackReportsWithinTheIntervalButNeverTheEnd) {
  Log log;
  log.answer = true;
  const Progress never = ThrottleProgress(log.Report(), 1e9);
  EXPECT_FALSE(never("x", 0.1));  // held back: answers false
  EXPECT_FALSE(never("x", 0.9));
  EXPECT_TRUE(log.calls.empty());
  EXPECT_TRUE(never("", -1));
  ASSERT_EQ(log.calls.size(), 1u);

  const Progress always = ThrottleProgress(log.Report(), -1);
  EXPECT_TRUE(always("y", 0.2));
  EXPECT_TRUE(always("y", 0.3));
  EXPECT_EQ(log.calls.size(), 3u);
  EXPECT_FALSE(ThrottleProgress({}, -1)("z", 0.5));  // no report: never stop
}

}  // namespace
}  // namespace velmora
