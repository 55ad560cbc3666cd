// When a window tries again by itself: retry delays and the crash limit.

#include "platform/retry_policy.hpp"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace tolvi::platform {
namespace {

using std::chrono::seconds;

// Checks retry delays and the crash limit with made-up times, so nothing sleeps. Both classes keep
// state between calls: each next() moves the delay on, and each reported crash counts towards the
// limit until it grows old or reset() is called.
TEST(RetryBackoff, DoublesFromTwoSecondsUpToOneMinuteAndStartsOverAfterReset) {
  RetryBackoff backoff;
  std::vector<long long> delays;
  // The sixth delay would be 64 seconds by doubling and is held at 60.
  for (int i = 0; i < 8; ++i) delays.push_back(backoff.next().count());
  EXPECT_EQ(delays, (std::vector<long long>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
  backoff.reset();
  EXPECT_EQ(backoff.next(), seconds(2));
  EXPECT_EQ(backoff.next(), seconds(4));
}

TEST(CrashHistory, ReloadsWithBackoffAndStopsAtTheLimitWithinTheWindow) {
  using Clock = CrashHistory::Clock;
  const Clock::time_point t0{};
  struct Case {
    const char* name;
    RecoveryPolicy policy;
    std::vector<int> at_seconds;
    // Reload delay in milliseconds per crash, -1 for "stop".
    std::vector<long long> expected;
  };
  // The crash being reported counts too. For 0, 10, 31, 32: at 31 the crash at 0 has dropped out,
  // leaving two and a delay of 2000; at 32 three are inside, which stops.
  const Case cases[] = {
      {"three quick crashes stop", {}, {0, 1, 3}, {0, 2000, -1}},
      {"the third just inside the window stops", {}, {0, 10, 29}, {0, 2000, -1}},
      {"crashes further apart go on", {}, {0, 20, 40, 60, 80}, {0, 2000, 2000, 2000, 2000}},
      {"an old crash leaves the window", {}, {0, 10, 31, 32}, {0, 2000, 2000, -1}},
      {"all old crashes leave it", {}, {0, 1, 40, 41}, {0, 2000, 0, 2000}},
      {"a higher limit doubles on",
       RecoveryPolicy{.crash_limit = 5},
       {0, 1, 2, 3, 4},
       {0, 2000, 4000, 8000, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrashHistory history(c.policy);
    std::vector<long long> delays;
    for (int at : c.at_seconds) {
      const std::optional<Milliseconds> delay = history.crashed(t0 + seconds(at));
      delays.push_back(delay ? delay->count() : -1);
    }
    EXPECT_EQ(delays, c.expected);
  }
}

TEST(CrashHistory, AskingForThePageAgainForgetsEarlierCrashes) {
  CrashHistory history;
  const CrashHistory::Clock::time_point t0{};
  ASSERT_TRUE(history.crashed(t0));
  ASSERT_TRUE(history.crashed(t0 + seconds(1)));
  ASSERT_FALSE(history.crashed(t0 + seconds(2)));
  history.reset();
  // A zero delay means reload at once and differs from no value, which means stop.
  EXPECT_EQ(history.crashed(t0 + seconds(3)), Milliseconds(0));
}

}  // namespace
}  // namespace tolvi::platform
