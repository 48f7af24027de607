/*
 * Handles the four warehouse task commands. Each one reads its fields from the request tokens,
 * checks task ids through TaskIdDigits and work records through WorkExists, builds one SQL
 * statement and writes the reply into request.reply. Ids reach SQL only as the digits that
 * TaskIdDigits returns, while text values pass through SqlLiteral or CAMPOVALOR. Dates and seconds
 * come from FEHORASER, so every row carries the database server's time. Failed writes are appended
 * to one shared log through LogFailure, which drops the entry when the context has no logs.
 */
#include "mobile/tasks.h"

#include <string>

#include "core/conventions.h"
#include "core/logs.h"
#include "db/cursor.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_text.h"
#include "mobile/frame.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

constexpr char kErrorLog[] = "Comandos_con_error.txt";
constexpr char kNoTask[] = "no existe id de tarea indicado";
constexpr char kNoWork[] = "trabajo indicado no existe";

void LogFailure(const Context& ctx, std::initializer_list<LogValue> values) {
  if (ctx.logs != nullptr) ctx.logs->LOGFILE(kErrorLog, values);
}

// Trims before comparing, so " CARGA " is accepted, but callers still send the untrimmed system
// text to SQL.
bool IsWorkSystem(std::string_view system) {
  std::string s = Trim(system);
  return s == "INVENTARIO" || s == "CARGA";
}

// Whether the work record (work id, system) exists; `id` receives the id's
// digits (empty when the work id names none).
bool WorkExists(MobileRequest& request, std::string_view work,
                std::string_view system, std::string* id) {
  *id = TaskIdDigits(work);
  // Checked before any query, so a non-digit id or another system answers false without touching
  // the database and leaves request.error unset.
  if (id->empty() || !IsWorkSystem(system)) return false;
  RecordArray rows;
  // The id goes in as a number (VAL of the digits) to compare with IDLOCE, and request.error
  // receives SEEKSQL's failure flag.
  return SEEKSQL(request.ctx, "PDALOCE", &rows, {"IDLOCE", "SISTEMA"},
                 {Value(VAL(*id)), Value(system)}, "IDLOCE", true,
                 request.error);
}

std::string SecondsLiteral(int seconds) { return std::to_string(seconds); }

}  // namespace

// Traces: " 007 " gives "7", "5+1" gives empty, and ten digits give empty; nine digits at most
// keep the value below 1,000,000,000, within a 32-bit integer.
std::string TaskIdDigits(std::string_view text) {
  std::string t = Trim(text);
  if (t.empty() || t.size() > 9 ||
      t.find_first_not_of("0123456789") != std::string::npos) {
    return std::string();
  }
  // Leading zeros go, so the id reads the same in SQL and in logs.
  size_t first = t.find_first_not_of('0');
  // All zeros still name id 0 rather than nothing: "000" becomes "0".
  return first == std::string::npos ? "0" : t.substr(first);
}

std::string AddresseePattern(std::string_view code) {
  return "%|" + LikeLiteral(code) + "|%";
}

void CmdMisTareas(MobileRequest& request) {
  const Tokens& t = request.tokens;
  const std::string addressee = Trim(t.Get(2));
  const std::string& system = t.Get(3);
  // The clause always holds the tasks for everyone, so the parenthesised OR list is never empty.
  std::string addressed = " AND ( PDATAREA.DESTINAT='' ";
  // An empty addressee is nobody in particular: it sees the tasks for
  // everyone and no list.
  if (!addressee.empty()) {
    // The query prefixes DESTINAT with '|', so "H01" matches "H01|X02|" and "X02|H01|" but not
    // "XH01|".
    addressed += " OR PDATAREA.DESTINAT=" + SqlLiteral(Value(addressee)) +
                 " OR '|'+PDATAREA.DESTINAT LIKE " +
                 SqlLiteral(Value(AddresseePattern(addressee))) + " ";
  }
  addressed += ") ";
  // The LEFT JOIN yields CONUBIC, which is the task id when any PDATAREAD line has a non-zero
  // KOBOFILA and NULL otherwise, and the NOT EXISTS drops tasks that have a closed work record.
  std::string sql =
      "SELECT PDATAREA.*,X.IDTAREA AS CONUBIC  FROM PDATAREA WITH (NOLOCK)  "
      "LEFT JOIN (SELECT DISTINCT IDTAREA FROM PDATAREAD AS X  WITH (NOLOCK) "
      "WHERE X.KOBOFILA<>0 ) AS X ON X.IDTAREA=PDATAREA.IDTAREA  WHERE "
      "PDATAREA.ESTADO='A'  AND PDATAREA.SISTEMA=" +
      SqlLiteral(Value(system)) + " " + addressed +
      " AND NOT EXISTS ( SELECT * FROM PDALOCE  WITH (NOLOCK) " +
      " WHERE PDALOCE.IDTAREA=PDATAREA.IDTAREA " +
      " AND PDALOCE.ESTADO='C' )  ORDER BY PDATAREA.IDTAREA";
  std::string reply = "Accion|codigo|idTarea|\r\n";
  RecordArray rows;
  bool found = false;
  std::string message;
  Cursor cursor = CREARCURSOR(request.ctx, &rows, sql, &found, &message);
  // A cursor that did not open flags request.error, but the reply is still built and sent.
  if (!cursor.open()) *request.error = true;
  // When found is true, the first row is already in rows; the loop goes on while SKIPSQL reports a
  // further row.
  for (bool more = found; more; more = SKIPSQL(cursor, &rows) > 0) {
    reply += VCC(rows, "COMENTA").text() + "|";
    reply += VCC(rows, "ACCION").text() + "|";
    reply += NumberText(VCC(rows, "IDTAREA").number()) + "|\r\n";
  }
  // Released on every path, an empty result included, before the reply is set.
  LIBERACURSOR(cursor);
  reply += "\r\n";
  *request.reply = reply;
}

void CmdIniciaGrabaTarea(MobileRequest& request) {
  Context& ctx = request.ctx;
  const Tokens& t = request.tokens;
  const std::string& machine = t.Get(2);
  const std::string& user = t.Get(3);
  const std::string& task = t.Get(4);
  const std::string& system = t.Get(5);
  // The "0" test trims first, so " 0 " maps too, while any other value goes to TaskIdDigits as it
  // came.
  std::string id = TaskIdDigits(Trim(task) == "0" ? "28" : task);
  if (id.empty()) {
    *request.reply = FailureReply(kNoTask);
    return;
  }
  // One reading supplies both the date and the seconds, so the two cannot straddle midnight.
  ServerTime now = FEHORASER(ctx);
  RecordArray rows;
  if (!SEEKSQL(ctx, "PDATAREA", &rows, {"IDTAREA", "SISTEMA"},
               {Value(VAL(id)), Value(system)}, "ACCION", true,
               request.error)) {
    *request.reply = FailureReply(kNoTask);
    return;
  }
  // Checked after the lookup, so a refused system is logged only when the task exists; either way
  // the reply is the same.
  if (!IsWorkSystem(system)) {
    LogFailure(ctx, {machine, user, task, "",
                     "sistema no permitido: " + Trim(system)});
    *request.reply = FailureReply(kNoTask);
    return;
  }
  // ESTADO, BODEGA and CONTENEDOR start empty, and the id is inserted unquoted, which is why it
  // must be TaskIdDigits' output.
  std::string sql =
      "INSERT INTO PDALOCE (ESTADO,IDTAREA,MAQUINA,USUARIO,BODEGA,ACCION,"
      "FEACCION,HORAGRAB,SISTEMA,CONTENEDOR)  VALUES (''," +
      id + "," + SqlLiteral(Value(Trim(machine))) + "," +
      SqlLiteral(Value(Trim(user))) + ",''," +
      SqlLiteral(Value(VCC(rows, "ACCION").text())) + "," +
      TRANFESQL(now.date) + "," + SecondsLiteral(now.seconds) + "," +
      SqlLiteral(Value(system)) + ",'')";
  std::string error;
  if (!EJECUTESQL(ctx, sql, &error)) {
    LogFailure(ctx, {machine, user, task, "", error});
    *request.reply = FailureReply(kNoTask);
    return;
  }
  *request.reply = SuccessReply(std::to_string(ULTIMOID(ctx)));
}

void CmdGrabaTareaDet(MobileRequest& request) {
  Context& ctx = request.ctx;
  const Tokens& t = request.tokens;
  const std::string& work = t.Get(2);
  std::string id;
  // Token 8 is the system, and this test comes before the blank test, so an unknown work record
  // with empty fields gets the not-found reply.
  if (!WorkExists(request, work, t.Get(8), &id)) {
    *request.reply = StatusReply("0", {kNoWork, work});
    return;
  }
  // A blank quantity would be stored as 0 by the database: blank counts as
  // empty.
  for (size_t n : {2, 3, 4, 5}) {
    if (Trim(t.Get(n)).empty()) {
      *request.reply = FailureReply("valores vacios no permitidos");
      return;
    }
  }
  ServerTime now = FEHORASER(ctx);
  std::string sql = "INSERT INTO PDALOCD " +
                    CAMPOVALOR("ING", {{"FELOCD", Value(now.date)},
                                       {"HORAGRAB", Value(now.seconds)},
                                       {"IDLOCE", Value(VAL(id))},
                                       {"KOPR", Value(t.Get(3))},
                                       {"UNIDAD", Value(t.Get(4))},
                                       {"CANTIDAD", Value(t.Get(5))},
                                       {"KOZO", Value(t.Get(6))},
                                       {"OBS", Value(t.Get(7))}});
  std::string error;
  if (!EJECUTESQL(ctx, sql, &error)) {
    LogFailure(ctx, {LogValue(static_cast<long long>(sql.size())), sql, error});
    *request.reply = FailureReply(error);
    return;
  }
  *request.reply = " |ok|";
}

void CmdFinGrabaTarea(MobileRequest& request) {
  Context& ctx = request.ctx;
  const Tokens& t = request.tokens;
  const std::string& work = t.Get(2);
  std::string id;
  // Only a known work record is updated; the problem line further down is written only when
  // WorkExists said no.
  if (WorkExists(request, work, t.Get(3), &id)) {
    ServerTime now = FEHORASER(ctx);
    // A record the back office closed ("C") keeps that state.
    std::string sql =
        "UPDATE PDALOCE SET ESTADO='T',FETERACC=" + TRANFESQL(now.date) +
        ",HORATER=" + SecondsLiteral(now.seconds) + " WHERE IDLOCE=" + id +
        " AND ESTADO<>'C'";
    std::string error;
    if (!EJECUTESQL(ctx, sql, &error)) {
      LogFailure(ctx, {work, error});
      *request.reply =
          FailureReply("error al tratar de terminar trabajo PDALOCE");
      return;
    }
    *request.reply = SuccessReply("trabajo terminado con exito");
    return;
  }
  *request.reply = FailureReply(kNoWork);
  if (work.empty()) return;
  // Traces: work "A7" gives an empty id and IDLOCE 0, and an unknown "0012" gives 12.
  std::string number = id.empty() ? "0" : id;
  ServerTime now = FEHORASER(ctx);
  std::string sql =
      "INSERT INTO PDALOCD (IDLOCE,FELOCD,HORAGRAB,ETIQUETA,ESTADO,PROBLEMA) "
      " VALUES (" +
      number + "," + TRANFESQL(now.date) + "," + SecondsLiteral(now.seconds) +
      ",0,'X','" + kNoWork + "')";
  std::string error;
  // A refused problem line is only logged; the reply stays the not-found text.
  if (!EJECUTESQL(ctx, sql, &error)) {
    LogFailure(ctx, {number, 0, "X", kNoWork, error});
  }
}

}  // namespace kelmar
