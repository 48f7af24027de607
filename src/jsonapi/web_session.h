// Web sessions: who a portal request speaks for.
//
// With [Conexion] SESIONWEB.CLAVE set, a sign-in hands out a token: the
// lowercase hex of "C|KOEN|expiry|nonce" (a contact) or "F|KOFU|expiry|
// nonce" (staff), expiry yyyymmddhhmmss eight hours on and nonce 16 random
// bytes, then "." and the hex HMAC-SHA256 of that text under the key. The
// portal commands send it back as the top-level member "sesion". With the
// key empty the protocol is open as it always was: sign-ins hand out 32 hex
// digits of 16 random bytes and every request passes.
//
// Decisions:
// - The nonce travels as 32 hex digits inside the signed text, so the
//   text stays printable and "|" can only separate fields; the code is
//   what lies between the first "|" and the expiry, so a code holding "|"
//   still reads back whole.
// - The MAC is compared first, in constant time (CRYPTO_memcmp), and only a
//   genuine token is parsed and its expiry read; a forged token tells
//   nothing about why it failed.
// - The expiry is local time on the context's clock (the clock the whole
//   server reads), compared as text of fixed width.
// - A contact token allows its customer only, compared trimmed and
//   exactly: an ERP customer code differing in letter case is refused,
//   never widened.
// - Random bytes come from the kernel (getrandom); when it cannot give
//   them no token is made (an empty id), since a predictable one would be
//   worse than none.
//
// Threads: any worker; the key is read from the settings at each call.
#ifndef KELMAR_JSONAPI_WEB_SESSION_H_
#define KELMAR_JSONAPI_WEB_SESSION_H_

#include <string>
#include <string_view>

#include "jsonapi/json_frame.h"
#include "platform/clock.h"

namespace kelmar {

// A new session id for a contact of customer `koen` (trimmed).
std::string NewContactSession(Context& ctx, std::string_view koen);
// A new session id for staff member `kofu` (trimmed).
std::string NewStaffSession(Context& ctx, std::string_view kofu);

struct WebSession {
  bool valid = false;  // a key is set and the token checks, or no key
  bool staff = false;  // staff token, or no key: may read every customer
  std::string koen;    // a contact token's customer, trimmed
  // True when the session may read customer `koen` (compared trimmed).
  bool Allows(std::string_view customer) const;
};

// Checks the top-level member "sesion" of the request (constant-time
// comparison, then expiry on the context's clock). An absent or non-text
// "sesion" is refused when a key is set; nothing is recorded as missing.
WebSession CheckWebSession(JsonRequest& request);

// The reply for a refused session: Standard("", "0", "Sesion no valida").
void RefuseSession(JsonRequest& request);

// The pieces the functions above are made of, for tests and start-up.

// [Conexion] SESIONWEB.CLAVE, trimmed; empty when sessions are open.
std::string WebSessionKey(const Context& ctx);

// A signed token of `kind` ('C' contact, 'F' staff) for `code` (trimmed),
// valid until eight hours after `now`. Empty when `key` is empty or no
// random bytes could be had.
std::string SignWebSession(std::string_view key, char kind,
                           std::string_view code, Clock::TimePoint now);

// Reads `token` under `key` (not empty) at `now`: valid only when the MAC
// checks and the expiry has not passed.
WebSession ReadWebSession(std::string_view key, std::string_view token,
                          Clock::TimePoint now);

// 32 lowercase hex digits of 16 bytes from the kernel's random source;
// empty when the source fails.
std::string RandomSessionId();

// Writes the start-up warning to standard error when the key is empty.
void WarnOpenWebSessions(const Context& ctx);

}  // namespace kelmar

#endif  // KELMAR_JSONAPI_WEB_SESSION_H_
