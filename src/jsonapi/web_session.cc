/*
 * Makes and checks the portal session tokens. NewSession signs a token when a key is configured
 * and otherwise hands out a bare random id. SignWebSession joins kind, code, expiry stamp and
 * nonce with "|", hex-encodes that text and appends the HMAC hex. ReadWebSession reverses this: it
 * decodes the hex, checks the MAC in constant time, and only then splits the fields and compares
 * the expiry against now. CheckWebSession ties this to a request and reads the key again on every
 * call, so a request is never judged against a stale key.
 */
#include "jsonapi/web_session.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "core/config_values.h"
#include "platform/random_hex.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// SignWebSession adds this to now, so a token signed at 10:15:00 carries an expiry stamp of
// 18:15:00 the same day.
constexpr auto kLifetime = std::chrono::hours(8);

// An uppercase digit returns -1, so a token whose letter case a client changed fails to decode and
// is refused.
int LowerHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // only the lowercase form is ever handed out
}

// Each pair of digits becomes one byte, so "4b7c" gives 0x4b, 0x7c. On failure `out` may hold part
// of the bytes; callers then discard it.
bool FromHex(std::string_view hex, std::string* out) {
  if (hex.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = LowerHexDigit(hex[i]);
    int lo = LowerHexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    *out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

// SHA-256 yields 32 bytes, so the result is 64 hex digits. ReadWebSession's length check compares
// against that size.
std::string Mac(std::string_view key, std::string_view text) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac,
       &len);
  return HexLower(std::string_view(reinterpret_cast<const char*>(mac), len));
}

// yyyymmddhhmmss in local time.
std::string Stamp(Clock::TimePoint t) {
  // Every field is zero-padded to a fixed width, so comparing two stamps as text orders them in
  // time. The expiry check depends on this.
  LocalTime lt = ToLocalTime(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", lt.year, lt.month,
                lt.day, lt.hour, lt.minute, lt.second);
  return buf;
}

// With no key the id carries no customer; CheckWebSession lets every request pass in that case
// anyway.
std::string NewSession(Context& ctx, char kind, std::string_view code) {
  std::string key = WebSessionKey(ctx);
  if (key.empty()) return RandomSessionId();
  return SignWebSession(key, kind, code, ctx.clock->Now());
}

}  // namespace

std::string WebSessionKey(const Context& ctx) {
  return OBTIENEVALOR(ctx, "Conexion", "SESIONWEB.CLAVE");
}

std::string RandomSessionId() { return RandomHex(16); }

std::string SignWebSession(std::string_view key, char kind,
                           std::string_view code, Clock::TimePoint now) {
  if (key.empty()) return "";
  // No random bytes means no token, rather than a token built without a nonce.
  std::string nonce = RandomSessionId();
  if (nonce.empty()) return "";
  std::string text = std::string(1, kind) + "|" + Trim(code) + "|" +
                     Stamp(now + kLifetime) + "|" + nonce;
  return HexLower(text) + "." + Mac(key, text);
}

WebSession ReadWebSession(std::string_view key, std::string_view token,
                          Clock::TimePoint now) {
  WebSession refused;
  size_t dot = token.find('.');
  // A default WebSession has valid false, so every early return refuses.
  if (key.empty() || dot == std::string_view::npos) return refused;
  std::string text;
  if (!FromHex(token.substr(0, dot), &text)) return refused;
  std::string expected = Mac(key, text);
  std::string_view given = token.substr(dot + 1);
  // The length is checked first because CRYPTO_memcmp compares a fixed count of bytes and cannot
  // handle differing sizes.
  if (given.size() != expected.size() ||
      CRYPTO_memcmp(given.data(), expected.data(), expected.size()) != 0) {
    return refused;
  }
  // Genuine: "K|code|yyyymmddhhmmss|nonce".
  size_t last = text.rfind('|');
  // The fields are found from the right. In "C|A|B|stamp|nonce", `last` precedes the nonce and
  // `before` precedes the stamp, so the code reads back as "A|B".
  size_t before = last == std::string::npos || last == 0
                      ? std::string::npos
                      : text.rfind('|', last - 1);
  // A value of `before` below 2 means no code field is present. For example, in "C|stamp|nonce"
  // `before` is 1, so it is refused.
  if (text.size() < 2 || text[1] != '|' || before == std::string::npos ||
      before < 2) {
    return refused;
  }
  char kind = text[0];
  if (kind != 'C' && kind != 'F') return refused;
  std::string expiry = text.substr(before + 1, last - before - 1);
  // A token is refused from the very second its expiry is reached, not just after it.
  if (expiry.size() != 14 || Stamp(now) >= expiry) return refused;
  WebSession session;
  session.valid = true;
  session.staff = kind == 'F';
  // A staff token leaves koen empty; Allows grants staff sessions every customer regardless.
  if (!session.staff) session.koen = text.substr(2, before - 2);
  return session;
}

bool WebSession::Allows(std::string_view customer) const {
  if (!valid) return false;
  // A contact token without a customer allows none, not the empty code.
  return staff || (!koen.empty() && Trim(customer) == koen);
}

std::string NewContactSession(Context& ctx, std::string_view koen) {
  return NewSession(ctx, 'C', koen);
}

std::string NewStaffSession(Context& ctx, std::string_view kofu) {
  return NewSession(ctx, 'F', kofu);
}

// With no key, every request gets an open staff session, so all customers are readable.
WebSession CheckWebSession(JsonRequest& request) {
  std::string key = WebSessionKey(request.ctx);
  if (key.empty()) {
    WebSession open;
    open.valid = true;
    open.staff = true;
    return open;
  }
  const nlohmann::json* sesion = request.root.Raw("sesion");
  if (sesion == nullptr || !sesion->is_string()) return WebSession{};
  return ReadWebSession(key, sesion->get_ref<const std::string&>(),
                        request.ctx.clock->Now());
}

void RefuseSession(JsonRequest& request) {
  request.Standard("", "0", "Sesion no valida");
}

// Silent when a key is set; the warning is written only in the open case.
void WarnOpenWebSessions(const Context& ctx) {
  if (!WebSessionKey(ctx).empty()) return;
  std::cerr << "Aviso: [Conexion] SESIONWEB.CLAVE esta vacia; los portales "
               "web leen estados de cuenta y documentos de cualquier cliente "
               "sin sesion."
            << std::endl;
}

}  // namespace kelmar
