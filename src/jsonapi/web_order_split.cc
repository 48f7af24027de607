// The split of a web order longer than the printed order form.
//
// Sound change: the split runs inside the order's own transaction (the
// caller's), so a failed split leaves no order behind instead of answering
// "0" for an order already committed, which invited a duplicate. Each part
// also copies RETIRADOR and NUMOCC, and its LINEAS is the part's own line
// count rather than the whole order's.
#include <string>
#include <vector>

#include "core/conventions.h"
#include "db/cursor.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_text.h"
#include "jsonapi/web_order_rows.h"
#include "orders/numbering.h"
#include "orders/order_upload.h"

namespace kelmar {
namespace {

constexpr char kHeaderColumns[] =
    "TIDO,NUDO,ENDO,SUENDO,NOKOEN,SUDO,FEEMDO,KOFUDO,VANEDO,VAIVDO,VABRDO,"
    "CRTO,SINDEU,ESTADO,OBS,VALIDO,MODALIDAD,HORAINI,HORAFIN,POSICION,"
    "ESTULTSIN,FECULTSIN,HORULTSIN,TPOGRAB,TPOPROTRA,OBSCARAC,MOVILOBS,"
    "EVENCARAC,MOVILEVEN,FEER,EMPRESA,TOTBYTES,MOVILOCC,VERSION,RETIRADOR,"
    "NUMOCC,LINEAS";
constexpr char kHeaderTail[] =
    ",ENDO,SUENDO,NOKOEN,SUDO,FEEMDO,KOFUDO,VANEDO,VAIVDO,VABRDO,CRTO,SINDEU,"
    "ESTADO,OBS,'S',MODALIDAD,HORAINI,HORAFIN,POSICION,ESTULTSIN,FECULTSIN,"
    "HORULTSIN,TPOGRAB,TPOPROTRA,OBSCARAC,MOVILOBS,EVENCARAC,MOVILEVEN,FEER,"
    "EMPRESA,TOTBYTES,MOVILOCC,VERSION,RETIRADOR,NUMOCC,";

// Every PDADETA column but its identity, IDPDAENCA and NUDO come last.
constexpr char kLineColumns[] =
    "TIDO,ENDO,NULIDO,SUENDO,SULIDO,BOSULIDO,KOFULIDO,TIPR,KOPR,PPPRNELT,"
    "RLUDPR,UD01PR,UD02PR,CAPRCO1,KOLTPR,PPPRNE,PPPRBR,POIVLI,VANELI,VABRLI,"
    "FEEMLI,DCTO1,DCTO2,DCTO3,DCTO4,DCTOMAX,ESTADO,OBS,NOKOPR,UDTRPR,CAPRCO2,"
    "VALIDO,DCTOVEN,TIPOLECTO";

// The ids of #DETA in order; false when the read failed.
bool LineIds(const Context& ctx, std::vector<int64_t>* ids,
             std::string* error) {
  RecordArray rows;
  bool found = false;
  Cursor cursor =
      CREARCURSOR(ctx, &rows, "SELECT IDPDADETA FROM #DETA ORDER BY IDPDADETA",
                  &found, error);
  if (!cursor.open()) return false;
  for (bool more = found; more; more = SKIPSQL(cursor, &rows) > 0) {
    ids->push_back(static_cast<int64_t>(VCC(rows, "IDPDADETA").number()));
  }
  LIBERACURSOR(cursor);
  return true;
}

// Net and gross sums of the part's lines.
bool PartAmounts(const Context& ctx, int64_t id, double* net, double* gross,
                 std::string* error) {
  RecordArray rows;
  bool found = false;
  Cursor cursor = CREARCURSOR(
      ctx, &rows,
      "SELECT SUM(VANELI) AS VANELI,SUM(VABRLI) AS VABRLI  FROM PDADETA WITH "
      "(NOLOCK)  WHERE IDPDAENCA=" +
          std::to_string(id),
      &found, error);
  if (!cursor.open()) return false;
  *net = found ? VCC(rows, "VANELI").number() : 0;
  *gross = found ? VCC(rows, "VABRLI").number() : 0;
  LIBERACURSOR(cursor);
  return true;
}

}  // namespace

bool SplitWebOrder(Context& ctx, int64_t id, int64_t line_count, int max_lines,
                   std::string_view seller, std::string* last_number,
                   std::string* error) {
  const std::string ids = std::to_string(id);
  const int64_t parts = (line_count + max_lines - 1) / max_lines;
  // Only shows in the SQL log.
  EJECUTESQL(ctx, "-- dividiendo " + std::to_string(line_count) +
                      " lineas en " + std::to_string(parts) + " documentos ");
  EJECUTESQL(ctx, "DROP TABLE #ENCA");
  EJECUTESQL(ctx, "DROP TABLE #DETA");
  if (!EJECUTESQL(ctx,
                  "SELECT * INTO #ENCA FROM PDAENCA WITH (NOLOCK) WHERE "
                  "IDPDAENCA=" +
                      ids,
                  error) ||
      !EJECUTESQL(ctx,
                  "SELECT * INTO #DETA FROM PDADETA WITH (NOLOCK) WHERE "
                  "IDPDAENCA=" +
                      ids,
                  error) ||
      !EJECUTESQL(
          ctx,
          "UPDATE PDAENCA SET VALIDO='d' WHERE IDPDAENCA=" + ids +
              "\r\nUPDATE PDADETA SET VALIDO='d' WHERE IDPDAENCA=" + ids,
          error)) {
    return false;
  }
  std::vector<int64_t> line_ids;
  if (!LineIds(ctx, &line_ids, error)) return false;
  size_t next = 0;
  const std::string top = std::to_string(max_lines);
  while (next < line_ids.size()) {
    size_t count =
        std::min(line_ids.size() - next, static_cast<size_t>(max_lines));
    // Decision: the parts are numbered and registered under "usuario", the
    // sender, like the order itself. The locking read sees this
    // transaction's own registrations and waits for other writers'.
    bool failed = false;
    std::string number = PROXIMONUMERO(ctx, seller, true, &failed);
    if (number.empty()) {
      *error = failed ? "error al consultar datos"
                      : "Numeracion del vendedor agotada";
      return false;
    }
    std::string insert = std::string("INSERT INTO PDAENCA (") + kHeaderColumns +
                         ") SELECT TIDO," + SqlLiteral(Value(number)) +
                         kHeaderTail + std::to_string(count) +
                         " FROM #ENCA WITH (NOLOCK) ";
    if (!EJECUTESQL(ctx, insert, error)) return false;
    int64_t part = ULTIMOID(ctx);
    const std::string part_id = std::to_string(part);
    std::string lines = std::string("INSERT INTO PDADETA (") + kLineColumns +
                        ",IDPDAENCA,NUDO) SELECT TOP " + top + " " +
                        kLineColumns + "," + part_id + "," +
                        SqlLiteral(Value(number)) +
                        " FROM #DETA WITH (NOLOCK) ORDER BY IDPDADETA ";
    if (!EJECUTESQL(ctx, lines, error)) return false;
    next += count;
    if (!EJECUTESQL(ctx,
                    "DELETE #DETA WHERE IDPDADETA<=" +
                        std::to_string(line_ids[next - 1]),
                    error)) {
      return false;
    }
    double net = 0;
    double gross = 0;
    if (!PartAmounts(ctx, part, &net, &gross, error)) return false;
    if (!EJECUTESQL(ctx,
                    "UPDATE PDAENCA SET VANEDO=" + NACSB(net) + ",VABRDO=" +
                        NACSB(gross) + ",VAIVDO=" + NACSB(gross - net) +
                        " WHERE IDPDAENCA=" + part_id,
                    error) ||
        !ACTUALIZAVALIDONYV(ctx, part, seller, number, error)) {
      return false;
    }
    *last_number = number;
  }
  EJECUTESQL(ctx, "DROP TABLE #ENCA");
  EJECUTESQL(ctx, "DROP TABLE #DETA");
  return true;
}

}  // namespace kelmar
