// The one request context. Everything a request needs is reached through it,
// never through mutable globals.
//
// Threads: each worker has a Context of its own (with its own database
// connection) and serves one request at a time on it. Members marked
// "shared" point at one process-wide object that every worker's context
// points at too; those objects are thread-safe (their headers say how).
// Members marked "per worker" or "per request" belong to this context
// alone and need no lock.
//
// Members are filled by start-up (or by a test fixture) and live for the
// whole process unless stated otherwise. Pointers are not owned.
#ifndef KELMAR_CORE_CONTEXT_H_
#define KELMAR_CORE_CONTEXT_H_

#include <string>
#include <vector>

namespace kelmar {

class Clock;
class Connection;
class TInicio;
class Logs;
class FormulaVariables;
class CompanyTaxIdCache;
class FailureThrottle;
class Mailer;
class GroupPriceCache;
class RequestMetrics;

// The four values handed to price formulas, set per request by the pricing
// commands (_PASO_FEEMDO, _PASO_FE01VEDO, _PASO_FEULVEDO, _PASO_NUVEDO).
struct PricingValues {
  std::string feemdo;
  std::string fe01vedo;
  std::string feulvedo;
  double nuvedo = 0;
};

struct Context {
  // Shared: the settings object. Graba and the activity table are
  // thread-safe; the other members are only read while serving.
  TInicio* inicio = nullptr;
  // Per worker: the worker's own database connection (OODBC).
  Connection* odbc = nullptr;
  // Shared, thread-safe: log writers and their two switches.
  Logs* logs = nullptr;
  // Shared, thread-safe (Now() is const): "today" and "now".
  Clock* clock = nullptr;
  // Per worker copies of start-up values, read only while serving.
  // CNUMEROEMPRESA: the company code; the router takes it afresh from the
  // settings object at each request, so a save in the console applies.
  std::string empresa;
  int def_redon = 0;    // DEF_REDON: default decimals (2 for PER)
  std::string defatmp;  // DEFATMP: the temporary folder
  // Shared: formula variables (TABMACRO), loaded at start.
  FormulaVariables* tabmacro = nullptr;
  // Per request: set by the pricing commands.
  PricingValues paso;
  // Per worker, set at start: TABIMPR has no column NOAPLICEN, so every
  // product tax applies.
  bool tabimpr_sin_noaplicen = false;
  // Per worker, set at start: PDAPAG's key IDPDAPAG is an identity column
  // (else the web payment numbers its rows itself).
  bool pdapag_identity = false;
  // Per worker, set at start: the working folder where "WebSrv32.ini" is
  // read on demand (OBTIENEVALOR) and relative files such as the web folder
  // are found. Empty means the process's current folder.
  std::string workdir;
  // Shared, thread-safe: the tax id of company "01", kept for the life of
  // the process.
  CompanyTaxIdCache* tax_id_cache = nullptr;
  // Shared, thread-safe: failed sign-ins per user and client address.
  FailureThrottle* signin_throttle = nullptr;
  // Shared, thread-safe: the group price engine's constants, list headers
  // and exchange rates; null reads them at every use.
  GroupPriceCache* group_prices = nullptr;
  // Shared, thread-safe: the mail worker; null when mail is not wired (a
  // mail then counts as not sent).
  Mailer* mailer = nullptr;
  // Shared, thread-safe: the device listener's request counters and the
  // console's message area; null when nobody reads them.
  RequestMetrics* metrics = nullptr;
  // Per request: the client's address, set by the router before it calls
  // a processor; empty outside requests.
  std::string client_ip;
  // Per request: the JSON request's text held characters without a code
  // page 1252 form, which became "?" (set by the router). Two keys that
  // differ only there would read as one.
  bool json_text_replaced = false;
  // Per request: secrets (a password, its transform) that the statements
  // of the running step carry. The SQL log writes a statement holding one
  // as a comment with the secret masked (db/sql_log.h sets and clears it).
  std::vector<std::string> sql_log_secrets;
};

}  // namespace kelmar

#endif  // KELMAR_CORE_CONTEXT_H_
