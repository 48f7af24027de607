// Signed authorisation links. With the setting [Conexion]
// "AUTORIZACION.CLAVE" set, a link that accepts, rejects or opens a pending
// customer carries a signature of its five request data, so nobody who
// merely knows a customer code can accept or reject it; the request date
// bounds how long a link lives. Without the setting links work unsigned and
// start-up warns.
//
// Thread-safe: the key is read from the settings file at each use.
#ifndef KELMAR_ORDERS_AUTHORISATION_SIGN_H_
#define KELMAR_ORDERS_AUTHORISATION_SIGN_H_

#include <string>
#include <string_view>

#include "core/context.h"

namespace kelmar {

// The five request data of an authorisation link, as the link carries them.
struct AuthorisationRequest {
  std::string koen;    // customer code
  std::string suen;    // branch
  std::string fecha;   // request date, yyyymmdd
  std::string hora;    // request time, seconds since midnight
  std::string correo;  // requester's address
};

// The setting's value, trimmed; empty when links are unsigned.
std::string AuthorisationKey(const Context& ctx);

// Lower-case hexadecimal HMAC-SHA256 of koen|suen|fecha|hora|correo under
// `key`.
std::string AuthorisationSignature(std::string_view key,
                                   const AuthorisationRequest& request);

// True when links are unsigned, or `signature` is the request's signature
// and its date is at most 30 days before and 1 day after today.
bool AuthorisationLinkValid(const Context& ctx,
                            const AuthorisationRequest& request,
                            std::string_view signature);

// Writes the start-up warning to standard error when links are unsigned.
void WarnUnsignedAuthorisationLinks(const Context& ctx);

}  // namespace kelmar

#endif  // KELMAR_ORDERS_AUTHORISATION_SIGN_H_
