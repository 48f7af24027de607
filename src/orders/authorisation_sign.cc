/*
 * Signs and checks the five request data of a remote authorisation link with HMAC-SHA256 under the
 * key from the settings file. AuthorisationSignature produces the hex signature that goes into a
 * link, and AuthorisationLinkValid recomputes it on arrival, compares it in constant time, then
 * bounds the request date against today's local date. An empty key turns checking off entirely,
 * and WarnUnsignedAuthorisationLinks reports that case on standard error.
 */
#include "orders/authorisation_sign.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <iostream>

#include "core/config_values.h"
#include "platform/clock.h"
#include "platform/random_hex.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// Days from 1970-01-01 of a yyyymmdd text; false when it is not a date.
bool DayNumber(std::string_view text, long* days) {
  // The digit check runs before std::stoi, so stoi only ever sees digits and cannot throw.
  if (text.size() != 8) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  namespace chr = std::chrono;
  int y = std::stoi(std::string(text.substr(0, 4)));
  unsigned m = static_cast<unsigned>(std::stoi(std::string(text.substr(4, 2))));
  unsigned d = static_cast<unsigned>(std::stoi(std::string(text.substr(6, 2))));
  chr::year_month_day ymd{chr::year{y}, chr::month{m}, chr::day{d}};
  // ok() rejects month 13, day 00, or a day past the month's end, such as 31 in a 30-day month.
  if (!ymd.ok()) return false;
  *days = chr::sys_days{ymd}.time_since_epoch().count();
  return true;
}

}  // namespace

std::string AuthorisationKey(const Context& ctx) {
  return OBTIENEVALOR(ctx, "Conexion", "AUTORIZACION.CLAVE");
}

std::string AuthorisationSignature(std::string_view key,
                                   const AuthorisationRequest& r) {
  // The "|" separators keep field boundaries in the signed text, so moving characters between
  // neighbouring fields changes the signature.
  std::string data =
      r.koen + "|" + r.suen + "|" + r.fecha + "|" + r.hora + "|" + r.correo;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac,
       &len);
  return HexLower(std::string_view(reinterpret_cast<const char*>(mac), len));
}

bool AuthorisationLinkValid(const Context& ctx, const AuthorisationRequest& r,
                            std::string_view signature) {
  std::string key = AuthorisationKey(ctx);
  // With no key, neither the signature nor the request date is checked.
  if (key.empty()) return true;
  std::string expected = AuthorisationSignature(key, r);
  // Lengths are compared first because CRYPTO_memcmp compares a fixed number of bytes; the
  // constant-time compare does not reveal how many leading characters matched.
  if (signature.size() != expected.size() ||
      CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) != 0) {
    return false;
  }
  long day = 0;
  // The date is checked only after the signature, and a fecha that is not a valid yyyymmdd date
  // fails even when it is signed.
  if (!DayNumber(r.fecha, &day)) return false;
  LocalTime now = ctx.clock->NowLocal();
  namespace chr = std::chrono;
  chr::year_month_day ymd{chr::year{now.year},
                          chr::month{static_cast<unsigned>(now.month)},
                          chr::day{static_cast<unsigned>(now.day)}};
  long today = chr::sys_days{ymd}.time_since_epoch().count();
  // With today as day N, request dates from N-30 to N+1 pass; N-31 fails.
  return day >= today - 30 && day <= today + 1;
}

void WarnUnsignedAuthorisationLinks(const Context& ctx) {
  // Reads the key through the same path as each check, so the warning matches how links will be
  // treated.
  if (!AuthorisationKey(ctx).empty()) return;
  std::cerr << "Aviso: [Conexion] AUTORIZACION.CLAVE esta vacia; los enlaces "
               "de autorizacion de clientes no van firmados."
            << std::endl;
}

}  // namespace kelmar
