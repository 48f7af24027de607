// The acceptance of a complete staged order, shared by the line upload:
// the staged header as the upload reads it, the acceptance with stock
// check, the service-visit acceptance and the answer to a retry of an
// accepted order. Contracts of the whole upload: orders/order_upload.h.
//
// Threads: any worker, with its own context and connection.
#ifndef KELMAR_ORDERS_ORDER_ACCEPT_H_
#define KELMAR_ORDERS_ORDER_ACCEPT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/value.h"
#include "mobile/command_table.h"

namespace kelmar {

// What the upload needs of a PDAENCA row.
struct StagedHeader {
  int64_t id = 0;
  std::string tido, nudo, endo, suendo, kofudo;
  std::string valido;  // trimmed: empty, "S" or "s"
  double lineas = 0;
  Value feemdo;
};

// Reads staged header `id` (no-lock read). False when there is none or the
// read failed (then *error is set).
bool ReadStagedHeader(const Context& ctx, int64_t id, StagedHeader* header,
                      bool* error);

// The reply to a request that finds `header` accepted: "Aviso de visita
// grabado exitosamente " + number + " " for a visit, else "Grabacion
// exitosa " + number + " " + "( CLIENTE BLOQUEADO )" or nothing. No stock
// check, no mail, no registration.
std::string AcceptedReply(const Context& ctx, const StagedHeader& header);

// The reply to a line upload that finds `header` accepted: to a last line
// ("005-2") the reply the acceptance gave, as stored with the header;
// otherwise, or when none was stored (orders accepted before the column
// existed), AcceptedReply.
std::string RetryReply(MobileRequest& request, const StagedHeader& header);

// VALIDAGRABTIPOARC: the acceptance with stock check under [STOCK]
// "Problemas de Stock". `warehouse` is the last line's warehouse (it picks
// the single-warehouse form); `excluded` receives the codes refused under
// policy "4". Returns the reply. `raw` is the request for the error log.
// Codes in the shortfall text and the filter are trimmed; the filter's
// codes have their quotes doubled. Policy "1" with a shortfall deletes the
// order (never a registration); policy "4" leaving no line accepted fails
// with an empty text.
//
// Decision: a stock check that fails (the query itself) accepts nothing
// and deletes nothing: the reply is the failure "consulta de stock
// fallida" (the query is logged by the stock check) and the complete order
// stays unaccepted, so the device's retry of its last line runs the
// completion again. Never accepted unchecked.
std::string VALIDAGRABTIPOARC(MobileRequest& request,
                              const StagedHeader& header,
                              std::string_view warehouse,
                              std::vector<std::string>* excluded,
                              std::string_view raw);

// GRABASERVICIOCOMOVISITA: accepts the order as a service visit ("s"),
// without stock check and without mail.
std::string GRABASERVICIOCOMOVISITA(MobileRequest& request,
                                    const StagedHeader& header,
                                    std::string_view raw);

// Inserts a line (`insert`) into staged order `id` in one transaction that
// first locks the header: a line never joins an order accepted (or
// deleted) meanwhile by another request.
enum class LineInsert { kInserted, kAccepted, kGone, kFailed };
LineInsert InsertStagedLine(const Context& ctx, int64_t id,
                            const std::string& insert, std::string* error);

}  // namespace kelmar

#endif  // KELMAR_ORDERS_ORDER_ACCEPT_H_
