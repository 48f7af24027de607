// The rules the web sign-in and contact commands share, kept apart from
// the commands so they can be checked on their own: the reset password,
// the failure limit of web passwords, the shortest password accepted and
// the pairs of a new contact row.
//
// Threads: any worker. The failure limit uses the process-wide throttle of
// the context (core/throttle.h), which is thread-safe; the rest is pure.
#ifndef KELMAR_JSONAPI_WEB_ACCOUNT_RULES_H_
#define KELMAR_JSONAPI_WEB_ACCOUNT_RULES_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "db/record_array.h"

namespace kelmar {

// A new password (a contact's, chosen by the contact or the shop) shorter
// than this is refused with kShortPassword: only five characters of a
// password count (TRANFOCLAV), so a shorter one is weaker still.
inline constexpr size_t kMinPasswordLength = 5;
inline constexpr char kShortPassword[] =
    "clave debe tener al menos 5 caracteres";

// The reset password: a number uniform in 100000-999999 drawn from the
// kernel's generator (getrandom), as six digits. False only when the
// kernel gives no random bytes.
bool NewResetPassword(std::string* digits);

// The number a 32-bit random value stands for, or -1 when the value lies
// in the top slice that would make some numbers likelier than others (the
// caller draws again).
int ResetNumberFromRandom(uint32_t random);

// The failure limit of web passwords. Every web request comes from the
// shop's one address, so the key is the e-mail address signed in with,
// trimmed and in lower case (the database compares addresses without
// letter case). After `attempts` wrong passwords within `window` the
// address is shut for `window` from the last of them: LOGINCONTACTO,
// WEBLOGIN, CAMBIACLAVECONTACTO and CAMBIACORREO then answer
// kTooManyFailures without checking. A success forgets the failures.
// Counted per running instance: N instances allow N times the attempts.
// Settings [SESION] CLAVEWEB.INTENTOS and CLAVEWEB.MINUTOS, read at each
// use.
inline constexpr char kTooManyFailures[] =
    "demasiados intentos fallidos, intente mas tarde";
struct WebSignInLimits {
  int attempts = 5;
  std::chrono::minutes window{15};
};
WebSignInLimits ReadWebSignInLimits(const Context& ctx);
std::string WebSignInKey(std::string_view email);
// Without a throttle in the context nothing is counted and nothing shut.
bool WebSignInShut(Context& ctx, std::string_view email);
void WebSignInFailed(Context& ctx, std::string_view email);
void WebSignInPassed(Context& ctx, std::string_view email);

// A new contact row of a customer (MAEENCON), in the column order the
// contact commands insert it: the texts trimmed, CLAVECON the transform,
// CARGOCON "MAGENTO", AUTORIZADO true.
struct NewContact {
  std::string koen;
  std::string rut;  // as sent, trimmed: RUTCONTACT keeps the check digit
  std::string nombre;
  std::string fono;
  std::string email;
  std::string transform;  // TRANFOCLAV of the password
  std::string direccion;
};
std::vector<FieldValue> ContactPairs(const NewContact& contact);

}  // namespace kelmar

#endif  // KELMAR_JSONAPI_WEB_ACCOUNT_RULES_H_
