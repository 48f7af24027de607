#include "admin/console_security.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>

#include <cctype>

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

}  // namespace

bool HostAllowed(std::string_view host, std::string_view bound,
                 const std::vector<std::string>& names) {
  std::string h = HostPart(host);
  if (h.empty()) return false;
  if (h == "localhost") return true;
  std::string b = Lower(bound);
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
  return a.size() == b.size() &&
         CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool ConsoleSessions::Create(bool signed_in, Session* out) {
  Session s;
  s.id = RandomHex(32);
  s.csrf = RandomHex(32);
  if (s.id.empty() || s.csrf.empty()) return false;
  s.signed_in = signed_in;
  s.created = s.last_used = clock_->Now();
  std::lock_guard<std::mutex> lock(mutex_);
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
  if (id.empty()) return false;
  Clock::TimePoint now = clock_->Now();
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return false;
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
    it = it->first == keep ? std::next(it) : sessions_.erase(it);
  }
}

}  // namespace kelmar
