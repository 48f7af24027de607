// The console's gatekeeping: which Host and Origin a request may carry, the
// forms' tokens, the pace of sign-in attempts and the operator's sessions.
//
// Threads: the free functions have no state; FormTokens does not change
// after construction. ConsoleSessions and SignInDelay are guarded by their
// own locks (the console serves on one thread, but tests and a future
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

// True when `host`, a Host header's value, is well formed: a name of
// letters, digits, "-", "." and "_" (at most 253), or an IPv6 address in
// brackets, then optionally ":" and a port of 1 to 65535. User info ("@"),
// an empty or bad port, blanks and every other character make it
// malformed: such a request is refused as bad, before any name is judged.
bool HostWellFormed(std::string_view host);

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

// Forms' tokens for a browser that holds no session (before sign-in, or
// everywhere when the console is open), kept nowhere: its cookie holds a
// random key and its forms carry an HMAC-SHA256 of that key under a secret
// drawn at start. Another site can read neither the cookie nor the secret,
// so it cannot send a matching pair; a flood of visits stores nothing.
// Tokens of an earlier run of the server are worth nothing.
class FormTokens {
 public:
  // Draws the secret; without a random source every token is empty.
  FormTokens();

  // Whether `cookie` has the shape of a key (64 lower-case hex digits).
  static bool IsKey(std::string_view cookie);
  // A fresh random key; empty when the random source failed.
  std::string NewKey() const;
  // The forms' token for `key` (64 hex digits); empty without a secret.
  std::string TokenFor(std::string_view key) const;

 private:
  std::string secret_;
};

// Slows password guessing at the console without locking anyone out.
// Each failed sign-in from an address makes the next attempt from it wait:
// 1 s after the first failure, doubling with each one, at most 30 s. An
// attempt during the wait is refused unchecked and not counted, so no
// flood of wrong passwords keeps the right one out for longer than 30 s.
// A success, or kForget without a failure, forgets the address. IPv6
// addresses count by their /64, which one client usually holds whole.
// At most kMaxAddresses are kept; a new one pushes out the one whose last
// failure is oldest.
class SignInDelay {
 public:
  static constexpr std::chrono::seconds kFirst{1};
  static constexpr std::chrono::seconds kLongest{30};
  static constexpr std::chrono::minutes kForget{15};
  static constexpr size_t kMaxAddresses = 4096;

  // `clock` is not owned and must outlive the object.
  explicit SignInDelay(Clock* clock) : clock_(clock) {}
  SignInDelay(const SignInDelay&) = delete;
  SignInDelay& operator=(const SignInDelay&) = delete;

  // Whole seconds `address` must still wait before its next attempt is
  // checked, rounded up; 0 when it may try now.
  long long Wait(const std::string& address);
  void RecordFailure(const std::string& address);
  void RecordSuccess(const std::string& address);
  // Addresses kept, for tests.
  size_t size();

 private:
  struct Entry {
    int failures = 0;
    Clock::TimePoint last_failure{};
    Clock::TimePoint until{};
  };

  Clock* clock_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// The operator's sessions: one exists only after a successful sign-in.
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
