// The console's gatekeeping: which Host and Origin a request may carry, and
// the operator's login sessions.
//
// Threads: the free functions have no state. ConsoleSessions is guarded by
// its own lock (the console serves on one thread, but tests and a future
// second thread need not care).
#ifndef KELMAR_ADMIN_CONSOLE_SECURITY_H_
#define KELMAR_ADMIN_CONSOLE_SECURITY_H_

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace kelmar {

// True when the Host header `host` (name or address, with or without
// ":port", IPv6 in brackets) names this console: "localhost", the bound
// address `bound`, one of `names` (letter case ignored), or, when bound to
// every address, any address literal. A name that is none of these is what
// a DNS rebinding attack sends, so the request is refused.
bool HostAllowed(std::string_view host, std::string_view bound,
                 const std::vector<std::string>& names);

// True when a POST's Origin header is this console's own origin: scheme
// ("https" under TLS) + "://" + `host` (the request's Host). An absent
// Origin passes (clients that are not browsers send none; the CSRF token
// still has to match); "null" and foreign origins do not.
bool OriginAllowed(std::string_view origin, std::string_view host, bool tls);

class ConsoleSessions {
 public:
  static constexpr std::chrono::minutes kIdle{30};
  static constexpr std::chrono::hours kLifetime{12};
  // Sessions kept at most; the oldest goes first.
  static constexpr size_t kMaxSessions = 1000;

  struct Session {
    std::string id;    // the cookie value
    std::string csrf;  // the forms' token
    bool signed_in = false;
    Clock::TimePoint created{};
    Clock::TimePoint last_used{};
  };

  // `clock` is not owned and must outlive the object.
  explicit ConsoleSessions(Clock* clock) : clock_(clock) {}
  ConsoleSessions(const ConsoleSessions&) = delete;
  ConsoleSessions& operator=(const ConsoleSessions&) = delete;

  // A new session with fresh random id and token. False when the random
  // source failed.
  bool Create(bool signed_in, Session* out);
  // The session `id` when it exists and has not expired (idle for kIdle or
  // older than kLifetime); its idle time starts again. An expired session
  // is forgotten.
  bool Find(const std::string& id, Session* out);
  void Remove(const std::string& id);
  // Ends every session but `keep` (a password change).
  void RemoveAllBut(const std::string& keep);

 private:
  Clock* clock_;
  std::mutex mutex_;
  std::map<std::string, Session> sessions_;
};

// Constant-time comparison of two texts (lengths are not secret).
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace kelmar

#endif  // KELMAR_ADMIN_CONSOLE_SECURITY_H_
