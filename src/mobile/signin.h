// Registration and sign-in of devices, the server checks ("PING", "VWS"),
// the sign-in journal listing ("VKM"), and the machine, password and
// permission checks that other commands share.
//
// Short inputs (passwords under five characters, tax ids under eight): see
// mobile/credentials.h.
#ifndef KELMAR_MOBILE_SIGNIN_H_
#define KELMAR_MOBILE_SIGNIN_H_

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "core/context.h"
#include "mobile/command_table.h"
#include "mobile/credentials.h"

namespace kelmar {

// The tax id of company "01", read on the first permission check and kept
// for the life of the process (a change needs a restart). One object lives
// as long as the process and is shared by every worker's context.
//
// Thread-safe: the value is handed out as a copy under a mutex. Workers
// that find it empty at the same moment may each read the database (no
// lock is held across that call); the first non-empty value stays.
class CompanyTaxIdCache {
 public:
  CompanyTaxIdCache() = default;
  CompanyTaxIdCache(const CompanyTaxIdCache&) = delete;
  CompanyTaxIdCache& operator=(const CompanyTaxIdCache&) = delete;

  // Empty until read; an empty tax id is read again next time.
  std::string rut() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rut_;
  }
  // Keeps `rut` unless a value is already kept; returns the kept value.
  std::string set_rut(const std::string& rut) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (rut_.empty()) rut_ = rut;
    return rut_;
  }

 private:
  mutable std::mutex mutex_;
  std::string rut_;
};

// The sign-in throttle's numbers, read at every use: after `attempts` wrong
// passwords for one user from one client address within `window`, that
// pair is shut for `window` ([SESION] CLAVE.INTENTOS, CLAVE.MINUTOS).
struct SignInLimits {
  int attempts = 10;
  std::chrono::minutes window{5};
};
SignInLimits ReadSignInLimits(const Context& ctx);

// MAQUINAVALIDA: PDAMAQ has a row for the machine (whatever its user). A
// failed lookup sets *error (when not null) and reads as not found.
bool MAQUINAVALIDA(Context& ctx, std::string_view machine,
                   bool* error = nullptr);

struct ClaveResult {
  bool found = false;
  std::string kofu;  // TABFU.KOFU as stored
  int64_t idtabfu = 0;
};

// EXISTACLAVE: the TABFU row of the user whose PWFU is TRANFOCLAV(password).
// The lookup is written to the SQL log as a comment, the transform masked.
ClaveResult EXISTACLAVE(Context& ctx, std::string_view user,
                        std::string_view password, bool* error = nullptr);

// VALIDAPERMISO: the user (padded by the caller to three characters) holds
// `permission` in MAEUS with a check number that matches ECKOUS. Uses and
// fills the context's tax id cache; without one the tax id is read on every
// call.
bool VALIDAPERMISO(Context& ctx, std::string_view user,
                   std::string_view permission, bool* error = nullptr);

// EXISTERESTRICCION: MAEUS has the row, whatever its check number.
bool EXISTERESTRICCION(Context& ctx, std::string_view user,
                       std::string_view permission, bool* error = nullptr);

// Command handlers.
void CmdValidarMaquina(MobileRequest& request);  // "000"
// "001". With the context's sign-in throttle, wrong passwords count per
// user and client address (ctx.client_ip); a shut pair gets the
// wrong-password reply unchecked, and the shutting is logged to
// "0descartadas.txt".
void CmdValidarClave(MobileRequest& request);
void CmdPing(MobileRequest& request);                // "PING"
void CmdVersionWebServer(MobileRequest& request);    // "VWS"
void CmdVersionKelmarMovil(MobileRequest& request);  // "VKM", "JSONVKM"

}  // namespace kelmar

#endif  // KELMAR_MOBILE_SIGNIN_H_
