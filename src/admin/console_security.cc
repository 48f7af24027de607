/*
 * The console's request checks and sign-in state: Host and Origin checks, constant-time comparison
 * of secrets, CSRF tokens made by HMAC from a random per-instance secret, a per-address delay
 * after failed sign-ins, and the session table. SignInDelay and ConsoleSessions guard their maps
 * with a mutex and read an injected clock. FormTokens fixes its secret at construction.
 * SignInDelay groups addresses by AddressKey, so all addresses in one IPv6 /64 share a record.
 */
#include "admin/console_security.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/random_hex.h"

namespace kelmar {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// The host part of a Host header: without the port, IPv6 without brackets.
std::string HostPart(std::string_view host) {
  // Examples: "[::1]:8080" gives "::1", and "Example.COM:80" gives "example.com". An unclosed
  // bracket gives an empty string, which HostAllowed refuses.
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return std::string();
    return Lower(host.substr(1, close - 1));
  }
  size_t colon = host.find(':');
  return Lower(host.substr(0, colon));
}

bool IsAddressLiteral(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// An IPv6 address counts by its first 64 bits; an IPv4 one (or an IPv4
// address mapped into IPv6) whole.
std::string AddressKey(const std::string& address) {
  unsigned char v6[16];
  // Anything that is not IPv6 text, an IPv4 address included, is its own key.
  if (inet_pton(AF_INET6, address.c_str(), v6) != 1) return address;
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0,    0,
                                            0, 0, 0, 0, 0xff, 0xff};
  char text[INET6_ADDRSTRLEN];
  if (std::memcmp(v6, kMapped, sizeof kMapped) == 0) {
    inet_ntop(AF_INET, v6 + 12, text, sizeof text);
    return text;
  }
  // The last 8 bytes are zeroed, so 2001:db8::1 and 2001:db8::2 both become "2001:db8::/64".
  std::memset(v6 + 8, 0, 8);
  inet_ntop(AF_INET6, v6, text, sizeof text);
  return std::string(text) + "/64";
}

}  // namespace

bool HostWellFormed(std::string_view host) {
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    // close < 2 refuses "[]"; the bracketed text must parse as an IPv6 address.
    if (close == std::string_view::npos || close < 2) return false;
    std::string address(host.substr(1, close - 1));
    unsigned char buf[16];
    if (inet_pton(AF_INET6, address.c_str(), buf) != 1) return false;
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      if (port.empty()) return false;
    }
  } else {
    size_t colon = host.find(':');
    std::string_view name = host.substr(0, colon);
    // Names are limited to letters, digits, '-', '.' and '_' and to 253 characters, so IPv4
    // literals pass here too.
    if (name.empty() || name.size() > 253) return false;
    if (!std::all_of(name.begin(), name.end(), IsNameChar)) return false;
    if (colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      if (port.empty()) return false;
    }
  }
  if (port.empty()) return true;
  // The port must be 1 to 65535 with at most five digits, so n cannot overflow. "host:0" and
  // "host:" are refused.
  if (port.size() > 5) return false;
  int n = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 65535;
}

bool HostAllowed(std::string_view host, std::string_view bound,
                 const std::vector<std::string>& names) {
  std::string h = HostPart(host);
  if (h.empty()) return false;
  // localhost passes whatever the binding.
  if (h == "localhost") return true;
  std::string b = Lower(bound);
  // A wildcard binding accepts any address literal, but names only from `names`. A specific
  // binding accepts its own address, compared without brackets or port, plus the listed names.
  bool wildcard = b.empty() || b == "0.0.0.0" || b == "::";
  if (!wildcard && h == b) return true;
  if (wildcard && IsAddressLiteral(h)) return true;
  for (const std::string& n : names) {
    if (h == Lower(n)) return true;
  }
  return false;
}

bool OriginAllowed(std::string_view origin, std::string_view host, bool tls) {
  if (origin.empty()) return true;
  std::string own = std::string(tls ? "https://" : "http://") + Lower(host);
  return Lower(origin) == own;
}

bool SameSecret(std::string_view a, std::string_view b) {
  // Only a length difference shows in timing; equal lengths are compared in constant time.
  return a.size() == b.size() &&
         CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

FormTokens::FormTokens() {
  std::string secret(32, '\0');
  // When the random source fails, secret_ stays empty, and NewKey and TokenFor then return empty
  // strings.
  if (RandomBytes(secret.data(), secret.size())) secret_ = std::move(secret);
}

bool FormTokens::IsKey(std::string_view cookie) {
  // Accepts exactly 64 lowercase hex characters.
  return cookie.size() == 64 &&
         std::all_of(cookie.begin(), cookie.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string FormTokens::NewKey() const {
  return secret_.empty() ? std::string() : RandomHex(32);
}

std::string FormTokens::TokenFor(std::string_view key) const {
  if (secret_.empty()) return std::string();
  // The label keeps these tokens apart from any other use of the secret.
  std::string message = "consola-formulario|" + std::string(key);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
           reinterpret_cast<const unsigned char*>(message.data()),
           message.size(), digest, &length) == nullptr) {
    return std::string();
  }
  // HMAC-SHA256 yields 32 bytes, so a token is 64 hex characters.
  return HexLower(
      std::string_view(reinterpret_cast<const char*>(digest), length));
}

long long SignInDelay::Wait(const std::string& address) {
  Clock::TimePoint now = clock_->Now();
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(AddressKey(address));
  // No record, or its delay has passed: no wait.
  if (it == entries_.end() || now >= it->second.until) return 0;
  auto left = it->second.until - now;
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(left);
  // Rounds up to whole seconds: 1.2 s left gives 2, and exactly 3 s gives 3.
  return whole.count() + (whole < left ? 1 : 0);
}

void SignInDelay::RecordFailure(const std::string& address) {
  Clock::TimePoint now = clock_->Now();
  std::string key = AddressKey(address);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(key);
  // A record whose last failure is kForget or more ago starts over, so old failures stop counting.
  if (it != entries_.end() && now - it->second.last_failure >= kForget) {
    entries_.erase(it);
    it = entries_.end();
  }
  if (it == entries_.end()) {
    // When the table is full, stale records are swept first. Only if none were stale is the record
    // with the oldest failure evicted, so the table stays at kMaxAddresses at most.
    if (entries_.size() >= kMaxAddresses) {
      for (auto e = entries_.begin(); e != entries_.end();) {
        e = now - e->second.last_failure >= kForget ? entries_.erase(e)
                                                    : std::next(e);
      }
    }
    if (entries_.size() >= kMaxAddresses) {
      auto oldest = entries_.begin();
      for (auto e = entries_.begin(); e != entries_.end(); ++e) {
        if (e->second.last_failure < oldest->second.last_failure) oldest = e;
      }
      entries_.erase(oldest);
    }
    it = entries_.emplace(key, Entry{}).first;
  }
  Entry& e = it->second;
  ++e.failures;
  std::chrono::seconds delay = kLongest;
  // The delay doubles from kFirst: failures 1 to 5 give kFirst times 1, 2, 4, 8 and 16, each
  // capped at kLongest. From the sixth failure on it is kLongest.
  if (e.failures <= 5)
    delay = std::min(kLongest, kFirst * (1 << (e.failures - 1)));
  e.last_failure = now;
  e.until = now + delay;
}

void SignInDelay::RecordSuccess(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A success clears the record for the whole key; for IPv6 that is the whole /64.
  entries_.erase(AddressKey(address));
}

size_t SignInDelay::size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

bool ConsoleSessions::Create(bool signed_in, Session* out) {
  Session s;
  s.id = RandomHex(32);
  s.csrf = RandomHex(32);
  // An empty id or token means the random source failed, and no session is made.
  if (s.id.empty() || s.csrf.empty()) return false;
  s.signed_in = signed_in;
  s.created = s.last_used = clock_->Now();
  std::lock_guard<std::mutex> lock(mutex_);
  // Evicts least recently used sessions until there is room for the new one.
  while (sessions_.size() >= kMaxSessions) {
    auto oldest = sessions_.begin();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if (it->second.last_used < oldest->second.last_used) oldest = it;
    }
    sessions_.erase(oldest);
  }
  sessions_[s.id] = s;
  *out = s;
  return true;
}

bool ConsoleSessions::Find(const std::string& id, Session* out) {
  // An empty id finds nothing without taking the lock.
  if (id.empty()) return false;
  Clock::TimePoint now = clock_->Now();
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return false;
  // A session idle for kIdle or older than kLifetime is removed by the lookup that finds it.
  // Otherwise the lookup renews its idle time.
  if (now - it->second.last_used >= kIdle ||
      now - it->second.created >= kLifetime) {
    sessions_.erase(it);
    return false;
  }
  it->second.last_used = now;
  *out = it->second;
  return true;
}

void ConsoleSessions::Remove(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_.erase(id);
}

void ConsoleSessions::RemoveAllBut(const std::string& keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    // When `keep` is empty or unknown, every session is removed.
    it = it->first == keep ? std::next(it) : sessions_.erase(it);
  }
}

}  // namespace kelmar
