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
// Threads: any worker; the key is read from the settings at each call.
#ifndef KELMAR_JSONAPI_WEB_SESSION_H_
#define KELMAR_JSONAPI_WEB_SESSION_H_

#include <string>
#include <string_view>

#include "jsonapi/json_frame.h"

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
// comparison, then expiry on the context's clock).
WebSession CheckWebSession(JsonRequest& request);

// The reply for a refused session: Standard("", "0", "Sesion no valida").
void RefuseSession(JsonRequest& request);

}  // namespace kelmar

#endif  // KELMAR_JSONAPI_WEB_SESSION_H_
