/*
 * Records device GPS positions and answers where a mobile cell lies; failed statements from both
 * go to one error log. CmdPosicionGps stamps each position with the context's clock, or with the
 * system clock when there is none, and inserts it. CmdCoordenadas checks the four cell codes and
 * counts the cell's PDACELL rows through FirstValue. When there are none it asks LocateCell and
 * adds the answer only if no row exists yet, then reads the coordinates with a second FirstValue.
 * The reply comes from that final read, so a locator answer that could not be stored still gives
 * ",".
 */
#include "mobile/positions.h"

#include <string>

#include "core/conventions.h"
#include "core/logs.h"
#include "db/cursor.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "mobile/cell_locator.h"
#include "mobile/frame.h"
#include "platform/clock.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

constexpr char kErrorLog[] = "Comandos_con_error.txt";

// Without a log object in the context the failure is not recorded anywhere.
void LogFailure(const Context& ctx, std::initializer_list<LogValue> values) {
  if (ctx.logs != nullptr) ctx.logs->LOGFILE(kErrorLog, values);
}

// The WHERE text that names one cell. The codes are letters and digits
// (checked before), quoted all the same.
std::string CellWhere(const std::string& mcc, const std::string& mnc,
                      const std::string& lac, const std::string& cell) {
  return " where MCC = '" + QuoteDoubled(mcc) + "' " + " and MNC='" +
         QuoteDoubled(mnc) + "' " + " and LAC='" + QuoteDoubled(lac) + "' " +
         " and CELLID='" + QuoteDoubled(cell) + "' ";
}

// The first row's value of `column`, or empty text without a row.
std::string FirstValue(const Context& ctx, const std::string& sql,
                       const char* column, bool* found, bool* error) {
  RecordArray rows;
  std::string message;
  Cursor cursor = CREARCURSOR(ctx, &rows, sql, found, &message);
  // The error flag is only ever set, never cleared, and only when the cursor did not open; a query
  // that opens but returns no row leaves it untouched.
  if (!cursor.open() && error != nullptr) *error = true;
  std::string value;
  // found must point to a flag, and its value after CREARCURSOR decides whether a row is read. A
  // number is turned into text by NumberText, so the count comes back as text for VAL to read.
  if (*found) {
    Value v = VCC(rows, column);
    value = v.is_text() ? v.text() : NumberText(v.number());
  }
  LIBERACURSOR(cursor);
  return value;
}

}  // namespace

void CmdPosicionGps(MobileRequest& request) {
  Context& ctx = request.ctx;
  const Tokens& t = request.tokens;
  // When ctx.clock is set it fixes the date and time written; otherwise the system clock is read.
  Clock* clock = ctx.clock != nullptr ? ctx.clock : SystemClock();
  LocalTime now = clock->NowLocal();
  std::string sql = "INSERT INTO PDAGPS " +
                    CAMPOVALOR("ING", {{"MAQUINA", Value(t.Get(2))},
                                       {"VENDEDOR", Value(t.Get(3))},
                                       {"POSICION", Value(t.Get(4))},
                                       {"IDPDAENCA", Value(0)},
                                       {"FECHA", Value(DateOf(now))},
                                       {"HORA", Value(TimeText(now))}});
  std::string error;
  if (!EJECUTESQL(ctx, sql, &error)) {
    // The statement and its length are logged before the failure reply, so the lost position can
    // be traced.
    LogFailure(ctx, {LogValue(static_cast<long long>(sql.size())), sql, error});
    *request.reply = FailureReply("error al grabar posicion");
    return;
  }
  *request.reply = SuccessReply("OK");
}

void CmdCoordenadas(MobileRequest& request) {
  Context& ctx = request.ctx;
  const Tokens& t = request.tokens;
  const std::string& mcc = t.Get(2);
  const std::string& mnc = t.Get(3);
  const std::string& lac = t.Get(4);
  const std::string& cell = t.Get(5);
  // The codes are checked before any of them is joined into SQL; a bad one answers "," with no
  // query run.
  if (!IsCellCode(mcc, 10) || !IsCellCode(mnc, 10) || !IsCellCode(lac, 10) ||
      !IsCellCode(cell, 20)) {
    *request.reply = SuccessReply(",");
    return;
  }
  const std::string where = CellWhere(mcc, mnc, lac, cell);
  bool found = false;
  std::string count = FirstValue(ctx,
                                 " select count(IDCELL) as cnt  from PDACELL "
                                 "WITH (NOLOCK) " +
                                     where,
                                 "CNT", &found, request.error);
  // A failed count query is treated like an empty cache, so the locator is still asked.
  if (!found || VAL(count) < 1) {
    CellPosition position;
    std::string reason;
    if (!LocateCell(ctx, mcc, mnc, lac, cell, &position, &reason)) {
      // Only the cell codes and the locator's reason are logged. Nothing is inserted, so the read
      // below finds no row.
      LogFailure(ctx, {mcc + "/" + mnc + "/" + lac + "/" + cell, reason});
    } else {
      // Two workers may locate the same cell at once: the row is added only
      // when none exists, and the lock hint holds the key range on SQL
      // Server until the statement ends, so the second insert adds nothing.
      std::string sql =
          " insert into PDACELL  ( MCC, MNC, LAC, CELLID,  LATITUD, LONGITUD "
          ")  select '" +
          QuoteDoubled(mcc) + "' " + " , '" + QuoteDoubled(mnc) + "' " +
          " , '" + QuoteDoubled(lac) + "' " + " , '" + QuoteDoubled(cell) +
          "' " + " , " + position.latitude + " " + " , " + position.longitude +
          " " +
          " where not exists ( select IDCELL from PDACELL WITH (UPDLOCK, "
          "HOLDLOCK) " +
          where + ") ";
      std::string error;
      if (!EJECUTESQL(ctx, sql, &error)) {
        LogFailure(ctx,
                   {LogValue(static_cast<long long>(sql.size())), sql, error});
      }
    }
  }
  // Reset because the count query already set it; the coordinates read must decide on its own
  // whether the cell has a row.
  found = false;
  std::string coordinates =
      Trim(FirstValue(ctx,
                      " select rtrim(convert(varchar, LATITUD) + ',' + "
                      "convert(varchar, LONGITUD)) as coordenadas  from "
                      "PDACELL WITH (NOLOCK) " +
                          where,
                      "COORDENADAS", &found, request.error));
  *request.reply = SuccessReply(found ? coordinates : ",");
}

}  // namespace kelmar
