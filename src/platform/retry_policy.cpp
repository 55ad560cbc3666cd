/*
 * Works out retry delays by doubling up to a cap; CrashHistory replays a fresh RetryBackoff for
 * each crash.
 */
#include "platform/retry_policy.hpp"

#include <algorithm>

namespace tolvi::platform {

Milliseconds RetryBackoff::next() {
  const Milliseconds delay = next_.value_or(policy_.first_retry);
  // With the defaults: 2, 4, 8, 16, 32, then 60 seconds.
  next_ = std::min(delay * 2, std::max(policy_.longest_retry, policy_.first_retry));
  return std::min(delay, std::max(policy_.longest_retry, policy_.first_retry));
}

std::optional<Milliseconds> CrashHistory::crashed(Clock::time_point now) {
  // An end exactly `crash_window` old is already dropped.
  while (!crashes_.empty() && now - crashes_.front() >= policy_.crash_window) {
    crashes_.pop_front();
  }
  crashes_.push_back(now);
  const auto count = static_cast<int>(crashes_.size());
  if (count >= policy_.crash_limit) return std::nullopt;
  if (count == 1) return Milliseconds{0};
  RetryBackoff backoff(policy_);
  Milliseconds delay = backoff.next();
  // The second end waits `first_retry`; each further one doubles it.
  for (int i = 2; i < count; ++i) delay = backoff.next();
  return delay;
}

}  // namespace tolvi::platform
