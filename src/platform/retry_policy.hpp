#pragma once
// When a window tries again by itself: the backoff between retries of a page that could not
// be loaded, and the limit on reloading a page whose content process keeps ending.

#include <chrono>
#include <deque>
#include <optional>

namespace tolvi::platform {

using Milliseconds = std::chrono::milliseconds;

struct RecoveryPolicy {
  // Retries of a failed load: the first after this long, each later one after twice the
  // previous delay, never longer than `longest_retry`.
  Milliseconds first_retry{2000};
  Milliseconds longest_retry{60000};
  // This many content-process ends within `crash_window` stop the reloading.
  int crash_limit = 3;
  Milliseconds crash_window{30000};
};

class RetryBackoff {
 public:
  explicit RetryBackoff(RecoveryPolicy policy = {}) : policy_(policy) {}

  // The delay before the next retry; each call doubles the following one.
  Milliseconds next();
  // After a successful load: the next retry waits the first delay again.
  void reset() { next_ = std::nullopt; }

 private:
  RecoveryPolicy policy_;
  std::optional<Milliseconds> next_;
};

class CrashHistory {
 public:
  using Clock = std::chrono::steady_clock;

  explicit CrashHistory(RecoveryPolicy policy = {}) : policy_(policy) {}

  // Records a content-process end at `now`. Returns how long to wait before reloading: at
  // once after the first end within the window, then the retry delays of the policy,
  // doubling. Returns nothing once `crash_limit` ends fall within `crash_window`: reloading
  // stops.
  std::optional<Milliseconds> crashed(Clock::time_point now);
  // The user asked for the page again: earlier ends no longer count.
  void reset() { crashes_.clear(); }

 private:
  RecoveryPolicy policy_;
  std::deque<Clock::time_point> crashes_;
};

}  // namespace tolvi::platform
