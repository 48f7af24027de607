// ClientTurns: the process-wide register of the requests each client has
// running, and of those waiting for one of its turns. A client never has
// more than `per_client` requests running; the next ones wait in the order
// they arrived, at most `max_waiting` of them, so that one client's slow
// reports or hung locators take a bounded share of the workers and every
// other client's requests go on being served.
//
// A request holds a turn from the moment it is let run (Enter answers
// kNow, or its starter is called) until Done. Done passes the turn straight
// to the client's oldest waiting request, so a turn freed is never taken by
// a request that arrived later.
//
// One object serves every worker of the process. All members may be
// called from any thread; the lock is held only while the register
// changes, never while a starter runs.
#ifndef KELMAR_HTTP_CLIENT_TURNS_H_
#define KELMAR_HTTP_CLIENT_TURNS_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace kelmar {

class ClientTurns {
 public:
  using Id = uint64_t;
  // Lets a waiting request run. Called on the thread whose Done gives it
  // its turn, outside the lock, so it must hand the request over to the
  // thread that owns its connection (post it) and must not block.
  using Starter = std::function<void()>;

  enum class Turn {
    kNow,      // run it now; it holds a turn until Done
    kWaiting,  // its starter is called when its turn comes
    kRefused,  // the client already has max_waiting requests waiting
  };

  static constexpr size_t kMaxWaiting = 64;

  // `per_client` (at least 1): requests one client may have running.
  explicit ClientTurns(size_t per_client = 2, size_t max_waiting = kMaxWaiting)
      : per_client_(per_client == 0 ? 1 : per_client),
        max_waiting_(max_waiting) {}
  ClientTurns(const ClientTurns&) = delete;
  ClientTurns& operator=(const ClientTurns&) = delete;

  // A request of `client` is ready to run. On kWaiting, *id names it for
  // Cancel; otherwise *id is 0 and `start` is dropped unused.
  Turn Enter(const std::string& client, Starter start, Id* id);

  // A request of `client` that held a turn is finished (or, given its turn,
  // found its connection gone): the turn goes to the client's oldest
  // waiting request, whose starter is called before Done returns.
  void Done(const std::string& client);

  // Takes a waiting request out of the queue (its connection closed).
  // False when it is no longer waiting: its starter has been called, so it
  // holds a turn and must still end with Done.
  bool Cancel(const std::string& client, Id id);

  size_t per_client() const { return per_client_; }
  size_t Running(const std::string& client) const;
  size_t Waiting(const std::string& client) const;
  // Waiting requests of every client.
  size_t Waiting() const;

 private:
  struct Client {
    size_t running = 0;
    std::deque<std::pair<Id, Starter>> waiting;
  };

  const size_t per_client_;
  const size_t max_waiting_;
  mutable std::mutex mu_;
  Id next_id_ = 1;
  size_t waiting_ = 0;
  // A client is present while it has a request running or waiting.
  std::unordered_map<std::string, Client> clients_;
};

}  // namespace kelmar

#endif  // KELMAR_HTTP_CLIENT_TURNS_H_
