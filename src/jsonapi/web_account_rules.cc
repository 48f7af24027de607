/*
 * Draws the six-digit reset password by rejection sampling over 32-bit kernel random values, reads
 * the web sign-in limits from settings at each call, and turns an e-mail address into its key in
 * the context's shared throttle. ContactPairs turns a NewContact into the column and value pairs
 * of a MAEENCON insert.
 */
#include "jsonapi/web_account_rules.h"

#include <cstdio>

#include "core/config_values.h"
#include "core/settings.h"
#include "core/throttle.h"
#include "platform/random_hex.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

constexpr uint32_t kResetLow = 100000;
// kResetLimit works out to 4772 * 900000 = 4294800000, so the 167296 values from there to 2^32 - 1
// are rejected.
constexpr uint32_t kResetCount = 900000;  // 100000..999999
// The largest multiple of kResetCount that fits in 2^32: values from here
// up are drawn again, so every number is equally likely.
constexpr uint64_t kResetLimit =
    (uint64_t{1} << 32) / kResetCount * kResetCount;

}  // namespace

int ResetNumberFromRandom(uint32_t random) {
  // Example: 0 gives 100000, 899999 gives 999999, 900000 wraps back to 100000, and 4294800000 or
  // more gives -1.
  if (random >= kResetLimit) return -1;
  return static_cast<int>(kResetLow + random % kResetCount);
}

bool NewResetPassword(std::string* digits) {
  // The rejected slice is 0.02 % of the values: a handful of draws is
  // plenty.
  for (int attempt = 0; attempt < 16; ++attempt) {
    uint32_t random = 0;
    if (!RandomBytes(&random, sizeof random)) return false;
    int number = ResetNumberFromRandom(random);
    if (number < 0) continue;
    char text[16];
    std::snprintf(text, sizeof text, "%d", number);
    *digits = text;
    return true;
  }
  // Reached only when all sixteen draws fell in the rejected slice; the caller gets false, just as
  // when no random bytes came.
  return false;
}

WebSignInLimits ReadWebSignInLimits(const Context& ctx) {
  WebSignInLimits limits;
  limits.attempts = static_cast<int>(PositiveSetting(
      OBTIENEVALOR(ctx, "SESION", "CLAVEWEB.INTENTOS"), limits.attempts));
  // The struct's defaults (5 attempts, 15 minutes) are passed as PositiveSetting's fallback;
  // reading at each call lets a changed setting apply to the next failure.
  limits.window = std::chrono::minutes(PositiveSetting(
      OBTIENEVALOR(ctx, "SESION", "CLAVEWEB.MINUTOS"), limits.window.count()));
  return limits;
}

std::string WebSignInKey(std::string_view email) {
  // Apart from the device sign-in's keys ("001|...") in the shared
  // throttle.
  return "web|" + Lower1252(Trim(email));
}

bool WebSignInShut(Context& ctx, std::string_view email) {
  return ctx.signin_throttle != nullptr &&
         ctx.signin_throttle->Blocked(WebSignInKey(email));
}

void WebSignInFailed(Context& ctx, std::string_view email) {
  if (ctx.signin_throttle == nullptr) return;
  WebSignInLimits limits = ReadWebSignInLimits(ctx);
  ctx.signin_throttle->RecordFailure(WebSignInKey(email), limits.attempts,
                                     limits.window);
}

void WebSignInPassed(Context& ctx, std::string_view email) {
  if (ctx.signin_throttle != nullptr) {
    ctx.signin_throttle->RecordSuccess(WebSignInKey(email));
  }
}

// KOEN is the only text not trimmed here; SUTRABCON, FAXCON and AREACON go in empty.
std::vector<FieldValue> ContactPairs(const NewContact& c) {
  return {
      {"KOEN", Value(c.koen)},
      {"RUTCONTACT", Value(Trim(c.rut))},
      {"SUTRABCON", Value("")},
      {"CLAVECON", Value(c.transform)},
      {"NOKOCON", Value(Trim(c.nombre))},
      {"FONOCON", Value(Trim(c.fono))},
      {"FAXCON", Value("")},
      {"EMAILCON", Value(Trim(c.email))},
      {"CARGOCON", Value("MAGENTO")},
      {"AREACON", Value("")},
      {"AUTORIZADO", Value(true)},
      {"DIRECON", Value(Trim(c.direccion))},
  };
}

}  // namespace kelmar
