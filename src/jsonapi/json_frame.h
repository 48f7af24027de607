// VALIDATORJSON: the processor of the JSON protocol, and what each JSON
// command sees.
//
// The router hands it the text after "validator3="; it decodes the object,
// picks the command named by "consulta" from the command table, checks
// the sending installation ("maquina") and runs the command, which sets
// the reply. Nothing a client sends (not JSON, deep nesting, missing or
// ill-typed members) escapes as an exception or stops the server.
//
// Threads: called on any worker with that worker's context; keeps no state
// between requests.
#ifndef KELMAR_JSONAPI_JSON_FRAME_H_
#define KELMAR_JSONAPI_JSON_FRAME_H_

#include <string>
#include <string_view>

#include "core/context.h"
#include "jsonapi/members.h"
#include "mobile/frame.h"
#include "mobile/mobile_settings.h"

namespace kelmar {

// Everything one JSON command sees. Built by VALIDATORJSON before dispatch.
struct JsonRequest {
  Context& ctx;
  // The request object; "datos" and the top-level members are read from
  // it. Shares its missing-member record with every reader made from it.
  MemberReader& root;
  // The name replies carry (the table's reply name: "CONTARPRODUCTO" for
  // CUENTAPRODUCTOS).
  std::string consulta;
  // "uuid" as every reply echoes it (raw, escaped by UuidEcho): a number
  // as "%.0f" writes it, a text as sent, "0" when absent or of another
  // kind.
  std::string uuid = "0";
  // The shop's idempotency key: the text trimmed (a number as NACSB writes
  // it). Empty when the uuid is 0, empty or absent: no resend protection.
  std::string key;
  MobileSettings settings;  // company, VAT rate, version stamps
  StockWarehouses bodegas;  // from the setting cbodegasstock
  std::string* reply;       // out: the reply text
  bool* error;              // out: set by lookups marked with the error flag
  // Cleared by a command that ends without a reply (the identifier is then
  // left as it was and nothing is compressed).
  bool identify = true;
  // The request text as decoded, without envelope (what PDALINEA.LINEA
  // and PDAPAG.JSON keep).
  std::string_view text;

  // The uuid as a reply carries it between quotes (JSON-escaped).
  std::string UuidEcho() const;

  // The standard reply (RESPUESTAV3) with this request's consulta and
  // uuid; every text escaped with JsonEscape; `lineas` is a ready list body.
  void Standard(std::string_view numero, std::string_view codigo,
                std::string_view mensaje, std::string_view lineas = {});

  // When a required member was missing or ill-typed: sets the reply to
  // Standard("", "0", "Dato requerido ausente o invalido: " + path) and
  // returns true; the command then runs nothing. Else false.
  bool Invalid();
};

using JsonHandler = void (*)(JsonRequest& request);

struct JsonCommandRow {
  std::string_view name;        // "consulta", matched exactly
  std::string_view reply_name;  // the name replies carry
  // Every command but WEBLOGIN reads "maquina" and checks it.
  bool needs_machine = true;
  // Null until the command's work lands: the name then reads as unknown.
  JsonHandler handler = nullptr;
};

// The longest idempotency key a shop may send, after trimming; a longer
// one is refused as an invalid "uuid".
inline constexpr size_t kMaxUuidKey = 64;

// VALIDATORJSON: runs one JSON command text and sets *answer. Sets
// *identifier to the uuid as echoed, "0" when that is empty (the router then
// compresses the reply) unless the command is unknown, WEBLOGIN, or ended
// without a reply. `error` is set (never reset) by the lookups marked with the
// error flag. `event_log` is accepted for the router's sake and not used.
void VALIDATORJSON(Context& ctx, const std::string& text, std::string* answer,
                   bool event_log, std::string* identifier, bool* error);

}  // namespace kelmar

#endif  // KELMAR_JSONAPI_JSON_FRAME_H_
