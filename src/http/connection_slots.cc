/*
 * Keeps a mutex-guarded register of connections still reading their header. Admit adds one to the
 * address's count and files the entry under a fresh id, and Release and CloseOldest undo both, so
 * by_age_ and per_ip_ always change together under mu_. ShouldLogDrop shares the lock but keeps
 * its own map of when each address was last logged.
 */
#include "http/connection_slots.h"

#include <utility>

namespace kelmar {

ConnectionSlots::Id ConnectionSlots::Admit(const std::string& ip,
                                           Closer closer) {
  std::lock_guard<std::mutex> lock(mu_);
  // operator[] creates a zero count for an unseen address. When per_client_ is 0 that entry is
  // erased again at once, so a refused address leaves nothing behind.
  size_t& held = per_ip_[ip];
  if (held >= per_client_) {
    if (held == 0) per_ip_.erase(ip);
    return 0;
  }
  ++held;
  // Ids start at 1 and only grow, so 0 can mean refusal and the map's first key is always the
  // oldest admission.
  Id id = next_id_++;
  by_age_.emplace(id, Entry{ip, std::move(closer)});
  return id;
}

void ConnectionSlots::Release(Id id) {
  if (id == 0) return;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = by_age_.find(id);
  if (it == by_age_.end()) return;
  auto count = per_ip_.find(it->second.ip);
  if (count != per_ip_.end() && --count->second == 0) per_ip_.erase(count);
  by_age_.erase(it);
}

std::string ConnectionSlots::CloseOldest() {
  Entry oldest;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (by_age_.empty()) return std::string();
    auto it = by_age_.begin();
    // The entry leaves the register before its closer runs, so the connection's later Release of
    // the same id finds nothing and does nothing.
    oldest = std::move(it->second);
    by_age_.erase(it);
    auto count = per_ip_.find(oldest.ip);
    if (count != per_ip_.end() && --count->second == 0) per_ip_.erase(count);
  }
  if (oldest.closer) oldest.closer();
  return oldest.ip;
}

bool ConnectionSlots::ShouldLogDrop(const std::string& ip,
                                    std::chrono::system_clock::time_point now) {
  std::lock_guard<std::mutex> lock(mu_);
  // Forget addresses that have been quiet, so the map stays as small as
  // the set of recent offenders.
  if (last_logged_.size() > 4096) {
    for (auto it = last_logged_.begin(); it != last_logged_.end();) {
      it = now - it->second >= std::chrono::minutes(1) ? last_logged_.erase(it)
                                                       : std::next(it);
    }
  }
  auto [it, fresh] = last_logged_.emplace(ip, now);
  if (fresh) return true;
  // Within a minute of the stored time the drop goes unlogged. A now earlier than the stored time
  // (clock set back) logs anyway and restarts the minute from now.
  if (now - it->second < std::chrono::minutes(1) && now >= it->second) {
    return false;
  }
  it->second = now;
  return true;
}

size_t ConnectionSlots::Count(const std::string& ip) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = per_ip_.find(ip);
  return it == per_ip_.end() ? 0 : it->second;
}

size_t ConnectionSlots::Count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return by_age_.size();
}

}  // namespace kelmar
