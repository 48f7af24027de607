// ConnectionSlots: the process-wide register of connections whose request
// header is not complete yet. It caps how many of them one client address
// may hold, names the oldest one to give up when descriptors run short, and
// rations the log lines about dropped connections.
//
// One object serves every listener and worker thread of the process, so the
// cap holds for the process, not per thread. All members may be called from
// any thread; the lock is held only while the register changes, never while
// a connection is closed: the closer is called after the lock is released.
#ifndef KELMAR_HTTP_CONNECTION_SLOTS_H_
#define KELMAR_HTTP_CONNECTION_SLOTS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kelmar {

class ConnectionSlots {
 public:
  using Id = uint64_t;
  // Asks a connection to close. Called on whichever thread gives it up, so
  // it must hand the close over to the connection's own thread (post it to
  // the connection's executor) and must not block.
  using Closer = std::function<void()>;

  // `per_client`: how many incomplete headers one address may hold.
  explicit ConnectionSlots(size_t per_client = 32) : per_client_(per_client) {}
  ConnectionSlots(const ConnectionSlots&) = delete;
  ConnectionSlots& operator=(const ConnectionSlots&) = delete;

  // Registers a new connection of `ip` whose header is being read. Returns
  // 0 when `ip` already holds its share (the new connection is to be
  // closed, and is not registered); otherwise the id to Release it with.
  Id Admit(const std::string& ip, Closer closer);

  // The header is complete, or the connection closed: it no longer counts.
  // Releasing an id twice, or 0, does nothing.
  void Release(Id id);

  // Takes the oldest registered connection out of the register and asks it
  // to close (outside the lock). Returns its address, or "" when nothing
  // was registered.
  std::string CloseOldest();

  // True at most once per minute per address (by `now`): whether a drop of
  // `ip` is to be logged.
  bool ShouldLogDrop(const std::string& ip,
                     std::chrono::system_clock::time_point now);

  size_t per_client() const { return per_client_; }
  // Registered connections (of `ip`, or of everyone).
  size_t Count(const std::string& ip) const;
  size_t Count() const;

 private:
  struct Entry {
    std::string ip;
    Closer closer;
  };

  const size_t per_client_;
  mutable std::mutex mu_;
  Id next_id_ = 1;
  std::map<Id, Entry> by_age_;  // ids grow, so the first is the oldest
  std::unordered_map<std::string, size_t> per_ip_;
  std::unordered_map<std::string, std::chrono::system_clock::time_point>
      last_logged_;
};

}  // namespace kelmar

#endif  // KELMAR_HTTP_CONNECTION_SLOTS_H_
