// "004" (order header) and "005"/"005-2" (order lines).
#include "orders/order_upload.h"

#include <string>
#include <vector>

#include "core/config_values.h"
#include "core/conventions.h"
#include "core/logs.h"
#include "core/settings.h"
#include "db/cursor.h"
#include "db/encoders_text.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_text.h"
#include "db/value.h"
#include "mobile/credit.h"
#include "mobile/frame.h"
#include "mobile/signin.h"
#include "orders/order_accept.h"
#include "platform/clock.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// Logged with the request when a re-sent header replaced an earlier unaccepted upload.
constexpr char kRepeatedText[] =
    "Numero de Pedido repetido, fue eliminado debido a que no era valido";

// The raw request row of PDALINEA. Returns whether it was written; a
// failure is logged.
bool LogRawRequest(const Context& ctx, std::string_view decoded) {
  // Only the first 500 characters are stored, then trimmed. On failure the whole decoded text goes
  // to the log.
  std::string linea = Trim(decoded.substr(0, 500));
  std::string sql =
      "INSERT INTO PDALINEA " +
      CAMPOVALOR("ING",
                 {FieldValue("LINEA", Value(linea)),
                  FieldValue("FECHA", Value(DateOf(ctx.clock->NowLocal())))});
  std::string error;
  if (EJECUTESQL(ctx, sql, &error)) return true;
  LogFailedUpload(ctx, decoded, sql, error);
  return false;
}

// Trims before cutting, unlike the observation file's Cut: "  abc" with width 4 gives "abc".
std::string Cut(std::string_view text, size_t width) {
  return Trim(text).substr(0, width);
}

// The result is ignored: it runs only after a failure, so *error keeps the original message.
void Rollback(const Context& ctx) { EJECUTESQL(ctx, "ROLLBACK TRANSACTION"); }

// The PDAENCA pairs of a header request.
std::vector<FieldValue> HeaderPairs(const MobileRequest& request,
                                    const std::string& nokoen,
                                    const LocalTime& now) {
  // Tokens 3 to 17 map to fixed columns. Token 8 is never read, and FEEMDO is the date of `now`,
  // not a device value. Amount tokens go through VAL.
  const Tokens& t = request.tokens;
  std::vector<FieldValue> p = {
      {"TIDO", Value(t.Get(3))},
      {"NUDO", Value(t.Get(4))},
      {"ENDO", Value(t.Get(5))},
      {"SUENDO", Value(t.Get(6))},
      {"SUDO", Value(t.Get(7))},
      {"FEEMDO", Value(DateOf(now))},
      {"KOFUDO", Value(t.Get(9))},
      {"VAIVDO", Value(VAL(t.Get(10)))},
      {"VANEDO", Value(VAL(t.Get(11)))},
      {"VABRDO", Value(VAL(t.Get(12)))},
      {"LINEAS", Value(VAL(t.Get(13)))},
      {"MODALIDAD", Value(Trim(CMOD(t.Get(14))))},
      {"SINDEU", Value(false)},
      {"HORAINI", Value(t.Get(15))},
      {"HORAFIN", Value(t.Get(16))},
      {"POSICION", Value(t.Get(17))},
      {"OBS", Value("(Kelmar Movil : " + TimeText(now) + " )")},
      {"NOKOEN", Value(nokoen)},
  };
  // A pair is added only for a non-empty token, so an omitted column takes whatever the table
  // gives it.
  auto optional = [&](const char* name, size_t n) {
    if (!t.Get(n).empty()) p.emplace_back(name, Value(t.Get(n)));
  };
  optional("ESTULTSIN", 18);
  // Unlike the others, FECULTSIN is added whenever token 19 is present, even as NULL when the text
  // is no real yyyymmdd date.
  if (!t.Get(19).empty()) p.emplace_back("FECULTSIN", StagedDate(t.Get(19)));
  optional("HORULTSIN", 20);
  optional("TPOGRAB", 21);
  optional("TPOPROTRA", 22);
  // The name tokens 24 and 26 are written only when their code tokens 23 and 25 are set, cut to 10
  // and 50 characters.
  if (!t.Get(23).empty()) {
    p.emplace_back("OBSCARAC", Value(Cut(t.Get(23), 10)));
    p.emplace_back("MOVILOBS", Value(Cut(t.Get(24), 50)));
  }
  if (!t.Get(25).empty()) {
    p.emplace_back("EVENCARAC", Value(Cut(t.Get(25), 10)));
    p.emplace_back("MOVILEVEN", Value(Cut(t.Get(26), 50)));
  }
  optional("FEER", 27);
  // The company comes from the settings, never from the device.
  p.emplace_back("EMPRESA", Value(request.settings.empresa));
  optional("MOVILOCC", 28);
  return p;
}

// Inserts the header, replacing an earlier unaccepted upload of the same
// order by the same seller, in one transaction. Returns the new identity,
// or 0 with *error set. *replaced tells whether an earlier one went.
int64_t InsertHeader(const MobileRequest& request, const std::string& insert,
                     std::string* error, bool* replaced) {
  const Context& ctx = request.ctx;
  const Tokens& t = request.tokens;
  *replaced = false;
  // A failed BEGIN returns before any row is locked, with no rollback needed.
  if (!EJECUTESQL(ctx, "BEGIN TRANSACTION", error)) return 0;
  std::string key =
      KeyWhere({"TIDO", "NUDO", "ENDO", "SUENDO", "EMPRESA"},
               {Value(t.Get(3)), Value(t.Get(4)), Value(t.Get(5)),
                Value(t.Get(6)), Value(request.settings.empresa)});
  RecordArray rows;
  bool found = false;
  // UPDLOCK keeps matching headers locked until the commit, so a concurrent upload of the same key
  // waits, and VALIDO is judged on rows nobody else can change.
  std::string select =
      "SELECT IDPDAENCA,VALIDO,KOFUDO FROM PDAENCA WITH (UPDLOCK, ROWLOCK) "
      "WHERE " +
      key;
  Cursor cursor = CREARCURSOR(ctx, &rows, select, &found, error);
  if (!cursor.open()) {
    LogFailedUpload(ctx, request.raw, select, *error);
    Rollback(ctx);
    return 0;
  }
  std::vector<int64_t> earlier;
  // `found` says the first row is loaded. SKIPSQL returning more than 0 loads the next.
  for (bool more = found; more; more = SKIPSQL(cursor, &rows) > 0) {
    // Only unaccepted rows (blank VALIDO) staged by the same seller (token 9) are collected.
    // Accepted rows and other sellers' rows stay, and the new header is inserted beside them.
    if (Trim(VCC(rows, "VALIDO").text()).empty() &&
        Trim(VCC(rows, "KOFUDO").text()) == Trim(t.Get(9))) {
      earlier.push_back(static_cast<int64_t>(VCC(rows, "IDPDAENCA").number()));
    }
  }
  LIBERACURSOR(cursor);
  for (int64_t id : earlier) {
    std::string ids = std::to_string(id);
    // Lines go before their header, as two statements in one batch.
    std::string del = "DELETE PDADETA WHERE IDPDAENCA=" + ids + "\r\n" +
                      "DELETE PDAENCA WHERE IDPDAENCA=" + ids;
    if (!EJECUTESQL(ctx, del, error)) {
      LogFailedUpload(ctx, request.raw, del, *error);
      Rollback(ctx);
      return 0;
    }
  }
  // Because the insert shares the transaction with the deletes, a failing insert rolls them back
  // and the earlier upload survives.
  if (!EJECUTESQL(ctx, insert, error)) {
    LogFailedUpload(ctx, request.raw, insert, *error);
    Rollback(ctx);
    return 0;
  }
  // Read right after the insert, before the commit, on the same connection.
  int64_t id = ULTIMOID(ctx);
  if (!EJECUTESQL(ctx, "COMMIT TRANSACTION", error)) {
    LogFailedUpload(ctx, request.raw, "COMMIT TRANSACTION", *error);
    Rollback(ctx);
    return 0;
  }
  *replaced = !earlier.empty();
  return id;
}

}  // namespace

// Parses yyyymmdd text. Exactly eight digits are required, which also keeps stoi from throwing.
// "20240230" splits into 2024, 2, 30, fails IsValidDate and gives NULL; "2024034" has seven
// characters and gives NULL.
Value StagedDate(std::string_view text) {
  std::string t = Trim(text);
  if (t.size() != 8 || t.find_first_not_of("0123456789") != std::string::npos) {
    return Value();
  }
  int year = std::stoi(t.substr(0, 4));
  int month = std::stoi(t.substr(4, 2));
  int day = std::stoi(t.substr(6, 2));
  return IsValidDate(year, month, day) ? Value(t) : Value();
}

// A substring test: "true", "1", "SI" and also "S" or "_" turn the check on, while "no" does not.
// Empty is excluded explicitly, because find("") would match at 0.
bool AmountCheckOn(std::string_view setting) {
  return !setting.empty() &&
         std::string_view("SI_true_1").find(setting) != std::string_view::npos;
}

// Steps run in this order: machine, amount range, credit, raw log, customer name, staged insert,
// GPS. Any check failing replies before anything is staged.
void CmdGrabaEncabezado(MobileRequest& request) {
  Context& ctx = request.ctx;
  const Tokens& t = request.tokens;
  if (!MAQUINAVALIDA(ctx, t.Get(2), request.error)) {
    *request.reply = FailureReply("Maquina no registrada");
    return;
  }
  std::string credito = OBTIENEVALOR(ctx, "CREDITO", "Validar Credito");
  if (AmountCheckOn(OBTIENEVALOR(ctx, "MONTOS", "Validar por Montos"))) {
    double minimo = VAL(OBTIENEVALOR(ctx, "MONTOS", "Minimo"));
    double maximo = VAL(OBTIENEVALOR(ctx, "MONTOS", "Maximo"));
    // Token 11 is the net amount, and both bounds are inclusive. With min 1000 and max 5000, a net
    // of 5000 passes and 5000.5 fails.
    double neto = VAL(t.Get(11));
    if (neto < minimo || neto > maximo) {
      *request.reply = FailureReply(
          "Monto neto fuera de rango permitido (Min:" + NUMSINDEC(minimo) +
          " y Max:" + NUMSINDEC(maximo) + ")");
      return;
    }
  }
  // Only the exact text "1" runs the credit check.
  if (credito == "1") {
    std::string problem =
        REVISACUENTACORRIENTE(ctx, t.Get(9), t.Get(5), t.Get(6), VAL(t.Get(12)),
                              nullptr, request.error);
    if (!problem.empty()) {
      *request.reply = FailureReply(problem);
      return;
    }
  }
  // The decoded text feeds both PDALINEA and the logs. A failed raw row does not stop the order.
  const std::string decoded = LIMPIACADENA(request.raw);
  LogRawRequest(ctx, decoded);

  std::string nokoen;
  {
    RecordArray maeen;
    // The customer is looked up by token 5 (KOEN) and token 6 (SUEN). When it is not found the
    // name stays empty and the header is still staged.
    if (SEEKSQL(ctx, "MAEEN", &maeen, {"KOEN", "SUEN"},
                {Value(t.Get(5)), Value(t.Get(6))}, "NOKOEN", true,
                request.error)) {
      nokoen = VCC(maeen, "NOKOEN").text();
    }
  }
  // A single `now` serves FEEMDO, OBS and the GPS row, so all three agree.
  LocalTime now = ctx.clock->NowLocal();
  std::string insert = "INSERT INTO PDAENCA " +
                       CAMPOVALOR("ING", HeaderPairs(request, nokoen, now));
  std::string error;
  bool replaced = false;
  int64_t id = InsertHeader(request, insert, &error, &replaced);
  // 0 means failure, and *error holds the message of the step that failed.
  if (id == 0) {
    *request.reply = FailureReply(error);
    return;
  }
  // Logged only after the commit, so a rolled-back replacement is never reported.
  if (replaced && ctx.logs != nullptr) {
    ctx.logs->LOGFILE(kUploadErrorLog,
                      {"NVV repetida", kRepeatedText, decoded});
  }
  // The GPS row is written only when token 17 holds a position. Its own failure is ignored and the
  // reply stays a success.
  if (!t.Get(17).empty()) {
    EJECUTESQL(ctx, "INSERT INTO PDAGPS " +
                        CAMPOVALOR("ING", {{"MAQUINA", Value(t.Get(2))},
                                           {"VENDEDOR", Value(t.Get(9))},
                                           {"POSICION", Value(t.Get(17))},
                                           {"IDPDAENCA", Value(id)},
                                           {"FECHA", Value(DateOf(now))},
                                           {"HORA", Value(TimeText(now))}}));
  }
  *request.reply = SuccessReply(std::to_string(id));
}

void LogFailedUpload(const Context& ctx, std::string_view request,
                     const std::string& sql, const std::string& message) {
  if (ctx.logs == nullptr) return;
  // The request's length comes first, followed by the request, the statement and the driver
  // message.
  ctx.logs->LOGFILE(kUploadErrorLog,
                    {LogValue(static_cast<long long>(request.size())),
                     std::string(request), sql, message});
}

}  // namespace kelmar
