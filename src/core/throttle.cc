/*
 * Keeps one entry per key in a map under a single mutex: RecordFailure drops timestamps that have
 * left the window, appends the new one and, on reaching the limit, clears them and sets
 * blocked_until. Blocked only compares that deadline with the clock, and RecordFailure calls Sweep
 * once the map outgrows next_sweep_.
 */
#include "core/throttle.h"

#include <algorithm>

namespace kelmar {

bool FailureThrottle::Blocked(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(key);
  return it != entries_.end() && clock_->Now() < it->second.blocked_until;
}

bool FailureThrottle::RecordFailure(const std::string& key, int limit,
                                    std::chrono::seconds window) {
  Clock::TimePoint now = clock_->Now();
  std::lock_guard<std::mutex> lock(mutex_);
  if (entries_.size() > next_sweep_) Sweep(now);
  Entry& e = entries_[key];
  e.window = window;
  // Example: with a 60 s window and failures at 0 s and 30 s, a failure at 70 s drops the first
  // (0+60<=70) and leaves two.
  while (!e.failures.empty() && e.failures.front() + window <= now) {
    e.failures.pop_front();
  }
  e.failures.push_back(now);
  // A limit below 1 never shuts the key.
  if (limit < 1 || e.failures.size() < static_cast<size_t>(limit)) {
    return false;
  }
  e.failures.clear();
  e.blocked_until = now + window;
  return true;
}

void FailureThrottle::RecordSuccess(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(key);
}

void FailureThrottle::Sweep(Clock::TimePoint now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    const Entry& e = it->second;
    bool idle = now >= e.blocked_until &&
                (e.failures.empty() || e.failures.back() + e.window <= now);
    it = idle ? entries_.erase(it) : std::next(it);
  }
  if (entries_.size() > kMaxKeys) {
    for (auto it = entries_.begin(); it != entries_.end();) {
      it = now >= it->second.blocked_until ? entries_.erase(it) : std::next(it);
    }
  }
  // Sweeping again only after the table has doubled keeps each call cheap.
  next_sweep_ = std::max(kSweepAbove, 2 * entries_.size());
}

}  // namespace kelmar
