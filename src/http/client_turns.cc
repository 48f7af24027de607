/*
 * Keeps, under one mutex, each client's count of running requests and its queue of waiting
 * starters, plus a total of waiting requests. Enter either grants a turn or queues a starter. Done
 * hands the turn to the oldest waiter or releases it. Cancel removes a waiter by its id.
 */
#include "http/client_turns.h"

namespace kelmar {

ClientTurns::Turn ClientTurns::Enter(const std::string& client, Starter start,
                                     Id* id) {
  *id = 0;
  std::lock_guard<std::mutex> lock(mu_);
  Client& c = clients_[client];
  // Behind anyone already waiting even when a turn looks free: arrival
  // order holds.
  if (c.running < per_client_ && c.waiting.empty()) {
    ++c.running;
    return Turn::kNow;
  }
  // A client seen for the first time has nothing running, so it always gets kNow. Only a client
  // whose queue is full is refused.
  if (c.waiting.size() >= max_waiting_) return Turn::kRefused;
  *id = next_id_++;
  c.waiting.emplace_back(*id, std::move(start));
  ++waiting_;
  return Turn::kWaiting;
}

void ClientTurns::Done(const std::string& client) {
  Starter next;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = clients_.find(client);
    if (it == clients_.end()) return;
    Client& c = it->second;
    if (!c.waiting.empty()) {
      // The turn changes hands; the client's running count stays.
      next = std::move(c.waiting.front().second);
      c.waiting.pop_front();
      --waiting_;
    } else {
      if (c.running > 0) --c.running;
      // Dropping an idle client keeps the map limited to clients with work running or waiting.
      if (c.running == 0) clients_.erase(it);
    }
  }
  // The starter is called after the lock is released, so it may call back into this object without
  // waiting on this same lock.
  if (next) next();
}

bool ClientTurns::Cancel(const std::string& client, Id id) {
  if (id == 0) return false;
  std::lock_guard<std::mutex> lock(mu_);
  auto it = clients_.find(client);
  if (it == clients_.end()) return false;
  auto& waiting = it->second.waiting;
  for (auto w = waiting.begin(); w != waiting.end(); ++w) {
    if (w->first != id) continue;
    waiting.erase(w);
    --waiting_;
    if (it->second.running == 0 && waiting.empty()) clients_.erase(it);
    return true;
  }
  return false;
}

size_t ClientTurns::Running(const std::string& client) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = clients_.find(client);
  return it == clients_.end() ? 0 : it->second.running;
}

size_t ClientTurns::Waiting(const std::string& client) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = clients_.find(client);
  return it == clients_.end() ? 0 : it->second.waiting.size();
}

size_t ClientTurns::Waiting() const {
  std::lock_guard<std::mutex> lock(mu_);
  return waiting_;
}

}  // namespace kelmar
