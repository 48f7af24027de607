// The web order (ENVIANVV) as read from its request, and the staging rows
// built from it: the PDAENCA pairs, the PDADETA insert of one line and the
// split of a long order into parts. Used by jsonapi/web_orders.cc only.
//
// Threads: a WebOrder belongs to one request; the routines keep no state
// and may run on any worker with its own context and connection.
#ifndef KELMAR_JSONAPI_WEB_ORDER_ROWS_H_
#define KELMAR_JSONAPI_WEB_ORDER_ROWS_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "db/record_array.h"
#include "db/value.h"
#include "jsonapi/json_frame.h"
#include "platform/clock.h"

namespace kelmar {

struct WebOrderLine {
  std::string vendedor;   // KOFULIDO
  std::string kopr;       // KOPR
  std::string id_unidad;  // "1": the quantity is in the first unit
  double cantidad = 0;
  double neto_lista = 0;   // PPPRNELT
  std::string lista;       // KOLTPR: its last three characters
  double neto_unit = 0;    // PPPRNE
  double bruto_unit = 0;   // PPPRBR
  double neto_linea = 0;   // VANELI
  double bruto_linea = 0;  // VABRLI
  std::array<double, 4> dcto{};
  double dctomax = 0;
  double dctoven = 0;
  std::string captura;  // TIPOLECTO
  // SULIDO and BOSULIDO; both default to the mode's branch and warehouse
  // when either is absent.
  std::optional<std::string> sucursal, bodega;
};

struct WebOrder {
  std::string usuario;  // top level: numbering, registration, PDAUUID
  std::string uuid;     // "uuid" as sent, trimmed (PDAUUID.UUID)
  std::string endo, suendo, sudo, hora, funcionario, modalidad, gps;
  double iva = 0, neto = 0, bruto = 0, num_lineas = 0;
  std::string sinc_precio, fecha_sinc, hora_sinc;
  std::string lapso, tiempo_conexion, total_bytes;
  std::string cod_obs, texto_obs, cod_evento, texto_evento;
  std::string fecha_entrega;
  std::optional<std::string> version, retirador, numero_occ;
  std::vector<WebOrderLine> lines;
};

// Reads every member the order needs (missing or ill-typed ones are
// recorded in the request's reader; the caller checks r.Invalid()).
// "modalidad" comes out converted by CMOD. An empty "lineas" is invalid,
// and so are the header's and the lines' amounts outside 0..kLargestValue
// and a quantity that is not above 0 (a negative or empty line would
// give stock back, and inf would reach SQL as no number).
void ReadWebOrder(JsonRequest& r, WebOrder* order);

// A yyyymmdd text as the value to store: the text itself when it is a real
// date, else NULL.
Value YmdDate(std::string_view text);

// The PDAENCA pairs of the order's header, in the staging order.
std::vector<FieldValue> WebHeaderPairs(const WebOrder& order,
                                       std::string_view number,
                                       std::string_view empresa,
                                       std::string_view nokoen,
                                       const LocalTime& now);

// What a line takes from MAEPR.
struct ProductRow {
  std::string tipr, nokopr, ud01pr, ud02pr;
  double rlud = 0, poivpr = 0;
};

// The staged header a line copies its keys from.
struct HeaderKeys {
  int64_t id = 0;
  std::string tido, nudo, endo, suendo;
  Value feemdo;
};

// "INSERT INTO PDADETA ..." of line `nulido` (from 1). Sets VALIDO "s".
std::string WebLineInsert(const HeaderKeys& header, int nulido,
                          const WebOrderLine& line, const ProductRow& product,
                          std::string_view sucursal, std::string_view bodega);

// Divides staged order `id` (accepted, inside the caller's transaction)
// into parts of at most `max_lines` lines, each with the seller's next
// number, accepted and registered under `seller`; the order itself is
// marked 'd'. Sets *last_number to the last part's number. Returns false
// with *error set on any failed statement (the caller rolls back).
bool SplitWebOrder(Context& ctx, int64_t id, int64_t line_count, int max_lines,
                   std::string_view seller, std::string* last_number,
                   std::string* error);

}  // namespace kelmar

#endif  // KELMAR_JSONAPI_WEB_ORDER_ROWS_H_
