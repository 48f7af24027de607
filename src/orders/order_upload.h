// Order upload from devices: the header ("004"), the lines ("005",
// "005-2"), the acceptance of a complete order and the deletion of a staged
// one.
//
// A device stages an order in PDAENCA (header), PDADETA (lines) and
// PDALINEA (raw requests). The request that brings the lines to the
// announced count accepts the order: VALIDO "S" (or "s" for a service
// visit) on the header and its lines, HORAFIN, and the seller's number in
// VENDEDORYNOTA, which the numbering reads back.
//
// An order is never lost, half-accepted or accepted twice, whatever the
// network repeats or interleaves:
// - The acceptance is one transaction on the worker's connection: claim the
//   header with a locking read (only an unaccepted one can be claimed),
//   mark lines and header, register the number, commit. Any failure rolls
//   back everything, so a failed acceptance has registered nothing, and the
//   order (header and lines, never a VENDEDORYNOTA row) is deleted after
//   it. A request whose claim finds the order accepted answers as a retry.
// - A line that repeats a staged one (same line number, product, unit and
//   quantity) writes nothing: "ok" while lines are missing, the completion
//   again on a complete unaccepted order, the acceptance text on an
//   accepted one (without stock check, mail or registration). A repeated
//   "005-2" of an accepted order gets the reply its acceptance gave, byte
//   for byte (stock text and blocked mark as they were then), stored with
//   the header in the acceptance's transaction: the device that lost that
//   reply still learns of its stock trouble. Orders accepted before the
//   reply was stored, and repeated middle lines, get the acceptance text.
// - A new line for an accepted order is refused, nothing written.
// - A header re-sent while its earlier upload is unaccepted replaces it in
//   one transaction with the new insert, and only when the same seller
//   staged it.
// Mails leave only after the commit, once, from the request that
// committed.
//
// Threads: every routine may run on any worker with its own context and
// connection; they share no state. Several workers may serve requests of
// the same order at once.
#ifndef KELMAR_ORDERS_ORDER_UPLOAD_H_
#define KELMAR_ORDERS_ORDER_UPLOAD_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "db/value.h"
#include "mobile/command_table.h"

namespace kelmar {

// The file where failed statements of the upload are recorded.
inline constexpr char kUploadErrorLog[] = "Comandos_con_error.txt";

// Records a failed statement of the upload in kUploadErrorLog: the length
// of the request text, the request, the statement and the driver's
// `message` (when the context has logs). Any worker.
void LogFailedUpload(const Context& ctx, std::string_view request,
                     const std::string& sql, const std::string& message);

// Whether [MONTOS] "Validar por Montos" turns the amount range on: its
// value is a non-empty part of "SI_true_1" (so the settings dialog's "true"
// turns it on too). Device and web orders share this one rule.
bool AmountCheckOn(std::string_view setting);

// A date of a staged header sent as yyyymmdd ("20240304"), as it is
// written: that text when it is a real date, else NULL (the database would
// refuse the text and fail the whole order). Device and web orders share
// this one rule.
Value StagedDate(std::string_view text);

// "004", "GRABAENCABEZADO": token 2 the machine, 3 to 28 the header.
// Replies "1|" + identity + "|", or a failure: "Maquina no registrada",
// the amount range text, the credit check's text, the database's message.
//
// Decisions:
// - [MONTOS] "Validar por Montos" turns the range on when it is a non-empty
//   part of "SI_true_1"; bounds inclusive, an empty bound is 0, written by
//   NUMSINDEC. [CREDITO] "Validar Credito" decides only when it is "1"; the
//   credit check gets the gross amount (token 12).
// - FECULTSIN is token 19 read as yyyymmdd, the form devices send; text
//   that is no real date in that form is written NULL.
// - The replacement of an earlier unaccepted header is logged as one
//   "Comandos_con_error.txt" line: "NVV repetida", the text, the request.
// Sound change: the replacement happens only for a header still
// unaccepted when its row is locked and staged by the same seller
// (KOFUDO), in one transaction with the new insert: a failing insert keeps
// the earlier upload, and another seller's order in progress is never
// deleted.
void CmdGrabaEncabezado(MobileRequest& request);

// "005", "005-2", "GRABADETALLE": token 2 the staging header's identity,
// 3 to 25 the line. "ok" while lines are missing; at the last line the
// reply of the service-visit acceptance, of the acceptance with stock
// check (recording type 2 and a "005-2" among the order's lines), or an
// empty reply.
//
// Decisions:
// - Token 2 must be a whole number (IsNumberText, digits only), else "ID
//   indicado no existe " + token and nothing runs.
// - A ratio RLUD of 0 converts as 1 (RLUDPR is written as read), so no
//   division by zero reaches SQL.
// - A line is a repeat when its header holds one with the same line
//   number, product and quantity in the unit sent (CAPRCO1 for unit "1",
//   CAPRCO2 otherwise).
// - A line sent as "005-2" is staged with LINFINAL "S".
// Sound changes: see the file comment (repeats, lines after acceptance).
// Lines may arrive in any order: whichever line completes the count
// accepts the order when a "005-2" is among its lines, and answers as the
// "005-2" would; a "005-2" that arrives while lines are missing gets "ok".
void CmdGrabaDetalle(MobileRequest& request);

// "007", "GRABAOBSYEVEN": token 2 the user, 3 and 4 the ERP document's
// type and number (MAEEDO of the company), 5 the observation switch, 6 the
// observation (250 characters, trimmed), 7 and 8 the event's code and name
// (10 and 50). Success with "OBS/OK", "EVEN/OK", both joined by "," or
// nothing; failure "ERROR AL ACTUALIZAR" for an unknown document. A failed
// write is logged (statement length, statement, message) and left out of
// the list. HORAGRAB is the database server's time of day in seconds.
void CmdGrabaObsYEven(MobileRequest& request);

// BODVENTANOENVARIASBOD: the warehouse code, trimmed and between
// apostrophes (quotes doubled), does not occur in the list text.
bool BODVENTANOENVARIASBOD(std::string_view warehouse,
                           std::string_view warehouse_list);

// ACTUALIZAVALIDO: marks staged order `id` accepted and registers the
// seller's number, all in one transaction that first claims the header
// with a locking read. `visit` writes "s" instead of "S"; `line_filter`
// (" AND KOPR NOT IN (...)") leaves lines out, and then at least one line
// must end up accepted. Returns true on success. On failure everything is
// rolled back and *error holds the database's message (empty when the
// filter left no line, or the header is gone). *already_accepted, when
// given, is set when the claim found the order accepted (then nothing is
// written and the result is false).
// A failed statement is recorded in "Comandos_con_error.txt" with
// `request` (its length and text) before it. A non-empty `reply` (the
// answer this acceptance gives) is stored with the header (RESPUESTA) in
// the same transaction, so a resent last line gets the very same answer.
bool ACTUALIZAVALIDO(Context& ctx, int64_t id, std::string_view seller,
                     std::string_view number, std::string* error,
                     bool visit = false, std::string_view line_filter = {},
                     bool* already_accepted = nullptr,
                     std::string_view request = {},
                     std::string_view reply = {});

// ACTUALIZAVALIDO's work for a caller that holds a transaction open on the
// connection (the web order, which stages, accepts and registers in one):
// the same claim, marks, registration and filter check, but no BEGIN,
// COMMIT or ROLLBACK; on false the caller rolls back.
bool AcceptInTransaction(Context& ctx, int64_t id, std::string_view seller,
                         std::string_view number, std::string* error,
                         bool visit = false, std::string_view line_filter = {},
                         bool* already_accepted = nullptr,
                         std::string_view request = {});

// ACTUALIZAVALIDONYV: registers a seller's number alone. True on success;
// *error holds the message otherwise.
bool ACTUALIZAVALIDONYV(Context& ctx, int64_t id, std::string_view seller,
                        std::string_view number, std::string* error);

// BORRAPEDIDO: deletes staged order `id` (lines and header), and unless
// `order_only` the seller's registration of `number`, in one transaction.
// Device paths use the order-only form and only on an unaccepted order
// (see DeleteUnacceptedOrder): a registration with this seller and number
// belongs to an earlier accepted order, or is the administrator's starting
// point.
void BORRAPEDIDO(Context& ctx, int64_t id, std::string_view seller,
                 std::string_view number, bool order_only = false);

// Deletes staged order `id` with its lines in one transaction, only while
// its header is unaccepted (locked first): a concurrent retry may have
// accepted it since this request failed.
void DeleteUnacceptedOrder(Context& ctx, int64_t id);

}  // namespace kelmar

#endif  // KELMAR_ORDERS_ORDER_UPLOAD_H_
