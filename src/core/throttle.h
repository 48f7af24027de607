// Slows down password guessing: counts the failures of one key (for example
// user and client address) over a sliding window and, once they reach the
// limit, holds the key shut for one window. Callers that find their key
// shut answer as for a wrong password without checking it, so a guesser
// learns nothing during that time. Each caller chooses its own keys, limit
// and window.
//
// Thread-safe: one object serves the whole process (every worker and every
// sign-in kind); calls take a short internal lock and never block on I/O.
// The number of keys kept is bounded: keys idle for longer than their
// window are forgotten, oldest first, when the table grows.
#ifndef KELMAR_CORE_THROTTLE_H_
#define KELMAR_CORE_THROTTLE_H_

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/clock.h"

namespace kelmar {

class FailureThrottle {
 public:
  // Keys kept before idle ones are swept; beyond kMaxKeys only shut keys
  // are kept (a flood of distinct keys costs its own failure counts).
  static constexpr size_t kSweepAbove = 10000;
  static constexpr size_t kMaxKeys = 100000;

  // `clock` is not owned and must outlive the object.
  explicit FailureThrottle(Clock* clock) : clock_(clock) {}
  FailureThrottle(const FailureThrottle&) = delete;
  FailureThrottle& operator=(const FailureThrottle&) = delete;

  // True while `key` is held shut.
  bool Blocked(const std::string& key);

  // Records a failure of `key`. Returns true when this failure is the
  // `limit`-th within `window` and so shuts the key for `window` from now.
  bool RecordFailure(const std::string& key, int limit,
                     std::chrono::seconds window);

  // A success forgets the key's failures.
  void RecordSuccess(const std::string& key);

 private:
  struct Entry {
    std::deque<Clock::TimePoint> failures;  // within the window, oldest first
    Clock::TimePoint blocked_until{};
    std::chrono::seconds window{0};
  };

  void Sweep(Clock::TimePoint now);

  Clock* clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  size_t next_sweep_ = kSweepAbove;
};

}  // namespace kelmar

#endif  // KELMAR_CORE_THROTTLE_H_
