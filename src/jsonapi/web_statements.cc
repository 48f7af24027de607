/*
 * Answers the portals' P30 and DETALLEESTADOCUENTA commands. Each handler reads its "datos"
 * members and stops if the request is invalid. It then checks that the session allows the named
 * customer before touching the database. P30 builds its SQL with P30Query and writes the rows
 * under "Deuda"; a failed query is logged to Comandos_con_error.txt. DETALLEESTADOCUENTA reads the
 * credit figures from REVISACUENTACORRIENTE and writes a fixed seven-row table by hand. A failure
 * in either answers FailedQuery.
 */
#include "jsonapi/web_statements.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/logs.h"
#include "db/cursor.h"
#include "db/encoders.h"
#include "db/record_array.h"
#include "db/sql_text.h"
#include "jsonapi/json_text.h"
#include "jsonapi/web_session.h"
#include "mobile/credit.h"

namespace kelmar {

namespace web_statements_internal {

void FailedQuery(JsonRequest& request) {
  request.Standard("", "0", "error al consultar datos");
}

}  // namespace web_statements_internal

using web_statements_internal::FailedQuery;

namespace {

// The only document types P30 lists.
constexpr char kP30Types[] =
    "('FCV','BSV','BLV','FDV','NCV','FEV','FXV','FYV','FZV','FVT','FDB','NCB',"
    "'FVL','FVX','FDX','NCX','NEV')";
// The same list for the due-date term: a BSV's balance is overdue by its
// own date, in the term before it.
constexpr char kP30DueTypes[] =
    "('FCV','xxx','BLV','FDV','NCV','FEV','FXV','FYV','FZV','FVT','FDB','NCB',"
    "'FVL','FVX','FDX','NCX','NEV')";
// Amounts of these types are negated in TOTAL and both balances, so a pending NCV of 50 reads as
// -50.
constexpr char kCreditTest[] =
    "EDO.TIDO IN ('NCV','NCB','NEV','NCX') OR EDO.TIDO='NCC'";

// Records the SQL text's length, the text and the engine message. It does nothing when the context
// has no logs.
void LogFailure(Context& ctx, const std::string& sql,
                const std::string& message) {
  if (ctx.logs == nullptr) return;
  ctx.logs->LOGFILE(
      "Comandos_con_error.txt",
      {LogValue(static_cast<long long>(sql.size())), sql, message});
}

}  // namespace

std::string FixedForm(double value) {
  // -0 compares equal to 0, so it is rewritten as +0 too and never printed as "-0.000000".
  if (!std::isfinite(value) || value == 0) value = 0;
  return FixedNumberText(value, 6);
}

std::string P30Query(std::string_view empresa, std::string_view cliente,
                     const Date& today, int decimals) {
  // Every date cut-off in the query uses this single literal for today.
  const std::string t = TRANFESQL(today);
  const std::string sign =
      std::string("*( CASE WHEN ") + kCreditTest + " THEN -1.0 ELSE 1.0 END )";
  // The overdue balance sums three parts: unpaid instalments in MAEVEN due by today; the whole
  // pending balance of a BSV issued by today; and, for the due types without instalments, the
  // pending balance once the last due date has passed, unless the document is paid or voided.
  const std::string overdue =
      "( COALESCE( ( SELECT SUM(VEN.VAVE-VEN.VAABVE)  FROM MAEVEN AS VEN "
      "WITH ( NOLOCK )  WHERE EDO.IDMAEEDO=VEN.IDMAEEDO  AND VEN.FEVE<=" +
      t + "),0)" + " + ( CASE WHEN EDO.TIDO='BSV' AND EDO.FEEMDO <=" + t +
      " THEN EDO.VABRDO-EDO.VAABDO " + " ELSE 0.0 END )" +
      " + ( CASE WHEN EDO.TIDO IN " + kP30DueTypes +
      " AND EDO.ESPGDO<>'C' AND EDO.ESDO<>'N' " + " AND EDO.FEULVEDO<=" + t +
      " AND NOT EXISTS (SELECT * FROM MAEVEN WITH (NOLOCK) WHERE "
      "MAEVEN.IDMAEEDO=EDO.IDMAEEDO) THEN EDO.VABRDO-EDO.VAABDO " +
      " ELSE 0.0 END ) )";
  return std::string(
             "SELECT EDO.TIDO AS TD,EDO.NUDO AS NUMERO,ROUND( "
             "(EDO.VANEDO+EDO.VAIVDO+EDO.VAIMDO)*( CASE WHEN ") +
         kCreditTest + " THEN -1 ELSE 1 END )," + std::to_string(decimals) +
         ") AS TOTAL,(EDO.VABRDO-EDO.VAABDO)" + sign + " AS MON_VENCID," +
         overdue + sign +
         " AS SAL_VENCID,EDO.FEEMDO,( CASE WHEN EDO.ESDO='N' THEN 'Anulado' "
         "WHEN EDO.ESPGDO='P' THEN 'Pendiente' WHEN EDO.ESPGDO='C' THEN "
         "'Pagado' ELSE ' ? ? ? ' END ) AS ESTADO  FROM MAEEDO EDO WITH ( "
         "NOLOCK )  INNER JOIN MAEEN WITH ( NOLOCK ) ON MAEEN.KOEN=EDO.ENDO "
         "AND MAEEN.SUEN=EDO.SUENDO  WHERE EDO.EMPRESA=" +
         SqlLiteral(Value(empresa)) + " AND EDO.TIDO IN " + kP30Types +
         " AND EDO.FEEMDO BETWEEN {d '1990-01-01'} AND " + t +
         " AND EDO.ENDO=" + SqlLiteral(Value(cliente)) +
         " AND EDO.ESDO<>'N' AND EDO.ESPGDO='P' " +
         " ORDER BY EDO.TIDO,EDO.NUDO ";
}

void P30(JsonRequest& r) {
  std::string cliente = r.root.Object("datos").Text("cliente");
  // Members are read before the session check, so an ill-formed request never reaches the session
  // or the database.
  if (r.Invalid()) return;
  if (!CheckWebSession(r).Allows(cliente)) return RefuseSession(r);

  std::string sql = P30Query(r.ctx.empresa, cliente,
                             DateOf(r.ctx.clock->NowLocal()), r.ctx.def_redon);
  RecordArray rows;
  bool found = false;
  std::string message;
  Cursor cursor = CREARCURSOR(r.ctx, &rows, sql, &found, &message);
  // Only a cursor that failed to open is an error. An open cursor with no rows still goes to
  // GENRESPREGJSON.
  if (!cursor.open()) {
    LogFailure(r.ctx, sql, message);
    return FailedQuery(r);
  }
  // Without documents the reply is "{}", as portals expect.
  GENRESPREGJSON(cursor, &rows, found, r.reply, /*totals=*/true, "Deuda");
}

void DETALLEESTADOCUENTA(JsonRequest& r) {
  MemberReader datos = r.root.Object("datos");
  std::string entidad = datos.Text("entidad");
  std::string sucursal = datos.Text("sucursal");
  if (r.Invalid()) return;
  if (!CheckWebSession(r).Allows(entidad)) return RefuseSession(r);

  std::vector<double> f;
  bool error = false;
  // Its text is not shown: an unknown customer reads as all zeros.
  REVISACUENTACORRIENTE(r.ctx, "", entidad, sucursal, 0, &f, &error);
  if (error) return FailedQuery(r);
  // Padding to 11 entries means a shorter vector reads its missing figures as 0 rather than out of
  // range.
  f.resize(11, 0.0);
  const double crto = f[0], crsd = f[1], crch = f[2], crlt = f[3], crpa = f[4],
               d1 = f[5], d2 = f[6], d3 = f[7], d4 = f[8], d5 = f[9],
               d6 = f[10];
  struct Row {
    const char* kind;
    double used;
    double granted;
  };
  // CRTO's used amount sums d1, d3, d4 and d5, so d1=100, d3=20, d4=0, d5=5 gives 125. VENC and
  // ANTI stay out of that total and have no authorised amount.
  const Row table[] = {
      {"CRTO", d1 + d3 + d4 + d5, crto},
      {"CRSD", d1, crsd},
      {"CRCH", d3, crch},
      {"CRLT", d4, crlt},
      {"CRPA", d5, crpa},
      {"VENC", d2, 0},
      {"ANTI", d6, 0},
  };
  // "autonomia" is always 0 here. The uuid is echoed from the request.
  std::string out = "{\"consulta\": \"DETALLEESTADOCUENTA\",\"uuid\":\"" +
                    r.UuidEcho() +
                    "\",\"estado\":{\"codigo\":\"1\",\"mensaje\":\"\"},"
                    "\"autonomia\":0,\"datos\":[";
  bool first = true;
  for (const Row& row : table) {
    if (!first) out += ",";
    first = false;
    out += std::string("{\"tipopago\":\"") + row.kind +
           "\",\"montoutilizado\":" + NACSB(row.used) +
           ",\"montoautorizado\":" + NACSB(row.granted) + " }";
  }
  out += " ] }";
  *r.reply = out;
}

}  // namespace kelmar
