// TEMP stub: stands in for the web sessions until their work is merged.
// With no key every sign-in gets 32 random hex digits and every request
// passes, as the contract says for an empty SESIONWEB.CLAVE.
#include "jsonapi/web_session.h"

#include <sys/random.h>

#include <cstdio>

#include "platform/text1252.h"

namespace kelmar {
namespace {

std::string RandomHex() {
  unsigned char bytes[16] = {};
  if (getrandom(bytes, sizeof bytes, 0) != sizeof bytes) return std::string();
  std::string out;
  char pair[3];
  for (unsigned char b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    out += pair;
  }
  return out;
}

}  // namespace

std::string NewContactSession(Context&, std::string_view) {
  return RandomHex();
}

std::string NewStaffSession(Context&, std::string_view) { return RandomHex(); }

bool WebSession::Allows(std::string_view customer) const {
  return valid && (staff || Trim(customer) == koen);
}

WebSession CheckWebSession(JsonRequest&) {
  WebSession s;
  s.valid = true;
  s.staff = true;
  return s;
}

void RefuseSession(JsonRequest& request) {
  request.Standard("", "0", "Sesion no valida");
}

}  // namespace kelmar
