// "ENVIANVV": the web order. Contracts in jsonapi/web_orders.h.
#include "jsonapi/web_orders.h"

#include <string>
#include <vector>

#include "core/config_values.h"
#include "core/conventions.h"
#include "core/logs.h"
#include "db/cursor.h"
#include "db/db_logs.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_text.h"
#include "jsonapi/json_text.h"
#include "jsonapi/request_keys.h"
#include "jsonapi/web_order_rows.h"
#include "mobile/credit.h"
#include "orders/numbering.h"
#include "orders/order_accept.h"
#include "orders/order_mail.h"
#include "orders/order_upload.h"
#include "orders/stock.h"
#include "platform/clock.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

constexpr char kRepeatedText[] =
    "Numero de Pedido repetido, fue eliminado debido a que no era valido";
constexpr char kBlocked[] = "( CLIENTE BLOQUEADO )";

std::string Blocked(const OrderCustomer& customer) {
  return customer.bloqueado ? kBlocked : "";
}

// The number of the accepted order that request ("usuario", uuid) was
// recorded under, for this company and customer; empty when there is none.
// `locking` reads PDAUUID with update and range locks held to the end of
// the transaction, so a concurrent resend of the same request waits here.
std::string ResentNumber(const Context& ctx, const WebOrder& o,
                         std::string_view empresa, bool locking, bool* failed) {
  std::string sql = std::string("SELECT NUDO FROM PDAUUID") +
                    (locking ? " WITH (UPDLOCK, HOLDLOCK)" : " WITH (NOLOCK)") +
                    " WHERE KOFU=" + SqlLiteral(Value(o.usuario)) +
                    " AND UUID=" + SqlLiteral(Value(o.uuid));
  RecordArray rows;
  bool found = false;
  std::string error;
  Cursor cursor = CREARCURSOR(ctx, &rows, sql, &found, &error);
  if (!cursor.open()) {
    *failed = true;
    return "";
  }
  std::vector<std::string> numbers;
  for (bool more = found; more; more = SKIPSQL(cursor, &rows) > 0) {
    std::string nudo = Trim(VCC(rows, "NUDO").text());
    if (!nudo.empty()) numbers.push_back(nudo);
  }
  LIBERACURSOR(cursor);
  for (const std::string& nudo : numbers) {
    RecordArray header;
    bool lookup_failed = false;
    if (SEEKSQL(ctx, "PDAENCA", &header,
                {"TIDO", "NUDO", "EMPRESA", "ENDO", "VALIDO"},
                {Value("NVV"), Value(nudo), Value(empresa), Value(o.endo),
                 Value("S")},
                "IDPDAENCA", true, &lookup_failed)) {
      return nudo;
    }
    if (lookup_failed) *failed = true;
  }
  return "";
}

// The answer to an order recorded before replies were kept: the number,
// without stock lines; nothing written, nobody mailed.
void AnswerResent(JsonRequest& r, const WebOrder& o,
                  const std::string& number) {
  OrderCustomer customer = ReadOrderCustomer(r.ctx, o.endo, o.suendo);
  r.Standard(number, "1",
             "Grabacion exitosa " + number + " " + Blocked(customer));
}

// Answers a request whose key was seen before and returns true; false when
// the order is to be recorded. `locking` as for ResentNumber; *failed is
// set when a read failed (and false comes back).
bool AnswerKnownKey(JsonRequest& r, const WebOrder& o, std::string_view empresa,
                    std::string_view digest, bool locking, bool* failed) {
  KeyRow row;
  if (!ReadKeyRow(r.ctx, "ENVIANVV", o.usuario, r.key, digest, locking, &row)) {
    *failed = true;
    return false;
  }
  switch (row.kind) {
    case KeyRow::kSame:
      *r.reply = row.reply;
      return true;
    case KeyRow::kOther:
      // Sound change: a reused key no longer reports the first order as
      // this one's; this order is refused and the shop must send it under
      // a key of its own.
      r.Standard("", "0", "uuid ya utilizado con otro pedido");
      return true;
    case KeyRow::kLegacy: {
      std::string earlier = ResentNumber(r.ctx, o, empresa, locking, failed);
      if (earlier.empty()) return false;
      AnswerResent(r, o, earlier);
      return true;
    }
    case KeyRow::kNew:
      break;
  }
  return false;
}

// One stock problem line of the reply.
std::string StockLine(const std::string& nulido, const std::string& code,
                      double available) {
  return "{\"linea\":\"" + JsonEscape(nulido) + "\",\"estado\":{\"codigo\":\"" +
         JsonEscape(code) + "\",\"mensaje\":\"" +
         JsonEscape("Stock:" + NUMSINDEC(available)) + "\"}}";
}

// What the order has reached when it fails, for the failure reply.
struct Attempt {
  std::string numero;
  std::string message;  // "cc-cc-cc", the credit result or the policy's
  std::string lines;    // the stock problem lines, joined by ","
};

// The order fails: everything rolls back. Decision: every failure after
// BEGIN answers with the number taken inside the transaction.
void Fail(JsonRequest& r, const Attempt& a, const std::string& error) {
  if (!EJECUTESQL(r.ctx, "ROLLBACK TRANSACTION")) {
    r.Standard(a.numero, "0", "ERROR.X AL INTENTAR DESHACER LA TRANSACCION");
    return;
  }
  if (!error.empty()) {
    r.Standard(a.numero, "0", "Transaccion Deshecha " + error);
  } else if (!a.lines.empty()) {
    r.Standard(a.numero, "0", a.message, a.lines);
  } else {
    r.Standard(a.numero, "0", "Transaccion Deshecha");
  }
}

// Product rows of every line, read before the transaction. Returns false
// with *error set for an unknown product or a failed lookup.
bool ReadProducts(const Context& ctx, const WebOrder& o,
                  std::vector<ProductRow>* products, std::string* error) {
  for (const WebOrderLine& line : o.lines) {
    RecordArray rows;
    bool failed = false;
    if (!SEEKSQL(ctx, "MAEPR", &rows, {"KOPR"}, {Value(line.kopr)},
                 "TIPR,NOKOPR,RLUD,UD01PR,UD02PR,POIVPR", true, &failed)) {
      *error =
          failed ? "error al consultar datos" : "Codigo de producto no existe";
      return false;
    }
    ProductRow p;
    p.tipr = VCC(rows, "TIPR").text();
    p.nokopr = VCC(rows, "NOKOPR").text();
    p.rlud = VCC(rows, "RLUD").number();
    p.ud01pr = VCC(rows, "UD01PR").text();
    p.ud02pr = VCC(rows, "UD02PR").text();
    p.poivpr = VCC(rows, "POIVPR").number();
    products->push_back(std::move(p));
  }
  return true;
}

// Deletes the unaccepted staged orders with this order's keys (locked
// first). Sound change: this is BORRAPEDIDO's order-only form run inside
// the order's transaction: no seller's registration is deleted, and a
// failing order keeps the earlier upload. Returns false on a failed
// statement; *replaced tells whether one went.
bool ReplaceEarlier(const Context& ctx, const WebOrder& o,
                    const std::string& numero, std::string_view empresa,
                    bool* replaced, std::string* error) {
  std::string select =
      "SELECT IDPDAENCA,VALIDO FROM PDAENCA WITH (UPDLOCK, HOLDLOCK) WHERE " +
      KeyWhere({"TIDO", "NUDO", "ENDO", "SUENDO", "EMPRESA"},
               {Value("NVV"), Value(numero), Value(o.endo), Value(o.suendo),
                Value(empresa)});
  RecordArray rows;
  bool found = false;
  Cursor cursor = CREARCURSOR(ctx, &rows, select, &found, error);
  if (!cursor.open()) return false;
  std::vector<int64_t> earlier;
  for (bool more = found; more; more = SKIPSQL(cursor, &rows) > 0) {
    if (Trim(VCC(rows, "VALIDO").text()).empty()) {
      earlier.push_back(static_cast<int64_t>(VCC(rows, "IDPDAENCA").number()));
    }
  }
  LIBERACURSOR(cursor);
  for (int64_t id : earlier) {
    std::string ids = std::to_string(id);
    std::string del = "DELETE PDADETA WHERE IDPDAENCA=" + ids + "\r\n" +
                      "DELETE PDAENCA WHERE IDPDAENCA=" + ids;
    if (!EJECUTESQL(ctx, del, error)) {
      LogFailedStatement(ctx, del, *error);
      return false;
    }
  }
  *replaced = !earlier.empty();
  return true;
}

}  // namespace

void ENVIANVV(JsonRequest& r) {
  WebOrder o;
  ReadWebOrder(r, &o);
  if (r.Invalid()) return;
  Context& ctx = r.ctx;
  const std::string& empresa = r.settings.empresa;

  // Sound change: a resent order is answered with its first reply (as
  // written, every retry staged the order again).
  const std::string digest = DatosDigest(r.root);
  bool lookup_failed = false;
  if (!r.key.empty() &&
      AnswerKnownKey(r, o, empresa, digest, false, &lookup_failed)) {
    return;
  }

  const bool credit_on = OBTIENEVALOR(ctx, "CREDITO", "Validar Credito") == "1";
  const std::string policy = OBTIENEVALOR(ctx, "STOCK", "Problemas de Stock");
  Attempt a;
  // Decision: the number, its registration, the parts' numbers and the
  // PDAUUID row belong to "usuario", the sender; the order's seller
  // (KOFUDO, PDAGPS, stock rule, mails) is "funcionario".
  //
  // A refusal before the transaction names the number the sender would
  // get now; it is read only when a refusal needs it (reading it costs
  // the sender's registrations, and the order takes it again under lock).
  auto refuse = [&](const std::string& mensaje) {
    DAMENUMEROPARAGRABAR(ctx, empresa, 2, o.usuario, o.modalidad, &a.numero);
    r.Standard(a.numero, "0", mensaje);
  };
  if (AmountCheckOn(OBTIENEVALOR(ctx, "MONTOS", "Validar por Montos"))) {
    double minimo = VAL(OBTIENEVALOR(ctx, "MONTOS", "Minimo"));
    double maximo = VAL(OBTIENEVALOR(ctx, "MONTOS", "Maximo"));
    if (o.neto < minimo || o.neto > maximo) {
      refuse("Monto neto fuera de rango permitido (Min:" + NACSB(minimo) +
             " y Max:" + NACSB(maximo) + ")");
      return;
    }
  }
  a.message = "cc-cc-cc";
  if (credit_on) {
    bool credit_failed = false;
    a.message = REVISACUENTACORRIENTE(ctx, o.funcionario, o.endo, o.suendo,
                                      o.bruto, nullptr, &credit_failed);
    if (!a.message.empty()) {
      refuse(a.message);
      return;
    }
  }
  const int max_lines = MAXLINDOC(ctx, "NVV");

  // Reads before the transaction, so its locks are held briefly.
  std::string nokoen;
  {
    RecordArray maeen;
    bool failed = false;
    if (SEEKSQL(ctx, "MAEEN", &maeen, {"KOEN", "SUEN"},
                {Value(o.endo), Value(o.suendo)}, "NOKOEN", true, &failed)) {
      nokoen = VCC(maeen, "NOKOEN").text();
    }
    if (failed) {
      // A lookup with the error flag: the request fails before anything is
      // written.
      *r.error = true;
      refuse("error al consultar datos");
      return;
    }
  }
  std::string default_branch;
  std::string default_warehouse;
  {
    RecordArray confiest;
    if (SEEKSQL(ctx, "CONFIEST", &confiest, {"EMPRESA", "MODALIDAD"},
                {Value(empresa), Value(o.modalidad)}, "ESUCURSAL,EBODEGA")) {
      default_branch = VCC(confiest, "ESUCURSAL").text();
      default_warehouse = VCC(confiest, "EBODEGA").text();
    }
  }
  std::vector<ProductRow> products;
  std::string error;
  if (!ReadProducts(ctx, o, &products, &error)) {
    refuse("Transaccion Deshecha " + error);
    return;
  }

  if (!EJECUTESQL(ctx, "BEGIN TRANSACTION", &error)) {
    refuse("Transaccion Deshecha " + error);
    return;
  }
  // Sound change: the request's PDAUUID rows and the sender's
  // registrations are locked before the number is taken again, so a
  // concurrent resend waits and then answers from this order, and two
  // orders of one sender never take the same number.
  if (!r.key.empty()) {
    bool failed = false;
    bool known = AnswerKnownKey(r, o, empresa, digest, true, &failed);
    if (failed) return Fail(r, a, "error al consultar datos");
    if (known) {
      EJECUTESQL(ctx, "ROLLBACK TRANSACTION");
      return;
    }
  }
  {
    RecordArray rows;
    bool found = false;
    Cursor cursor = CREARCURSOR(
        ctx, &rows,
        "SELECT NUMERONVV FROM VENDEDORYNOTA WITH (UPDLOCK, HOLDLOCK) WHERE "
        "VENDEDOR=" +
            SqlLiteral(Value(o.usuario)),
        &found, &error);
    if (!cursor.open()) return Fail(r, a, error);
    LIBERACURSOR(cursor);
  }
  if (!DAMENUMEROPARAGRABAR(ctx, empresa, 2, o.usuario, o.modalidad, &a.numero,
                            true)) {
    return Fail(r, a, "Numeracion del vendedor agotada");
  }
  LocalTime now = ctx.clock->NowLocal();
  {
    // The request as received, without envelope. A failure is only
    // logged.
    std::string sql =
        "INSERT INTO PDALINEA " +
        CAMPOVALOR("ING",
                   {FieldValue("LINEA", Value(Trim(r.text.substr(0, 500)))),
                    FieldValue("FECHA", Value(DateOf(now)))});
    if (!EJECUTESQL(ctx, sql, &error)) LogFailedStatement(ctx, sql, error);
  }
  bool replaced = false;
  if (!ReplaceEarlier(ctx, o, a.numero, empresa, &replaced, &error)) {
    return Fail(r, a, error);
  }
  std::string insert =
      "INSERT INTO PDAENCA " +
      CAMPOVALOR("ING", WebHeaderPairs(o, a.numero, empresa, nokoen, now));
  if (!EJECUTESQL(ctx, insert, &error)) {
    LogFailedStatement(ctx, insert, error);
    return Fail(r, a, error);
  }
  const int64_t id = ULTIMOID(ctx);
  if (!o.gps.empty()) {
    // A failed position is ignored.
    EJECUTESQL(
        ctx, "INSERT INTO PDAGPS " +
                 CAMPOVALOR("ING", {{"MAQUINA", Value(r.root.Text("maquina"))},
                                    {"VENDEDOR", Value(o.funcionario)},
                                    {"POSICION", Value(o.gps)},
                                    {"IDPDAENCA", Value(id)},
                                    {"FECHA", Value(DateOf(now))},
                                    {"HORA", Value(TimeText(now))}}));
  }
  StagedHeader staged;
  bool header_failed = false;
  if (!ReadStagedHeader(ctx, id, &staged, &header_failed)) {
    return Fail(r, a, "No existe encabezado para documento recien grabado");
  }
  HeaderKeys keys{id,          staged.tido,   staged.nudo,
                  staged.endo, staged.suendo, staged.feemdo};
  std::string last_warehouse;
  for (size_t i = 0; i < o.lines.size(); ++i) {
    const WebOrderLine& line = o.lines[i];
    bool given = line.sucursal.has_value() && line.bodega.has_value();
    std::string branch = given ? *line.sucursal : default_branch;
    std::string warehouse = given ? *line.bodega : default_warehouse;
    last_warehouse = warehouse;
    std::string sql = WebLineInsert(keys, static_cast<int>(i + 1), line,
                                    products[i], branch, warehouse);
    if (!EJECUTESQL(ctx, sql, &error)) {
      LogFailedStatement(ctx, sql, error);
      return Fail(r, a, error);
    }
  }

  // The stock check (the recording type is always 2 here). Decision: the
  // stock rule is the seller's ("funcionario"); the order's own lines,
  // staged "s", count as accepted in the query, as they will be.
  std::vector<std::string> excluded;
  bool shortfall = false;
  if (policy == "1" || policy == "2" || policy == "4") {
    StockExpressions expressions = ENTREGASTOCK(ctx, o.funcionario, "MAEST");
    bool single = r.bodegas.single ||
                  BODVENTANOENVARIASBOD(last_warehouse, r.bodegas.list);
    std::vector<OrderStockLine> lines;
    if (!OrderStockCheck(ctx, id, expressions, single, r.bodegas, &lines)) {
      // Never accepted unchecked.
      return Fail(r, a, "consulta de stock fallida");
    }
    for (const OrderStockLine& line : lines) {
      // Decision: the line is "linea" NULIDO by NACSB, "codigo" the
      // trimmed code, "mensaje" "Stock:" and the available quantity
      // (negative) by NUMSINDEC.
      double available = Trim(line.udtrpr) == "1"
                             ? line.teorico1 - line.sumaco1
                             : line.teorico2 - line.sumaco2;
      if (available >= 0) continue;
      shortfall = true;
      std::string code = Trim(line.kopr);
      if (!a.lines.empty()) a.lines += ",";
      a.lines += StockLine(NACSB(VAL(line.nulido)), code, available);
      excluded.push_back(code);
    }
  }
  std::string filter;
  if (shortfall && policy == "1") {
    // Decision: whether the customer is blocked is MAEEN's BLOQUEADO (no
    // mail is sent for a refused order).
    OrderCustomer customer = ReadOrderCustomer(ctx, o.endo, o.suendo);
    a.message = Blocked(customer) + " PROBLEMAS DE STOCK";
    return Fail(r, a, "");
  }
  if (shortfall && policy == "4") {
    std::string codes;
    for (size_t i = 0; i < excluded.size(); ++i) {
      if (i > 0) codes += ",";
      codes += SqlLiteral(Value(excluded[i]));
    }
    filter = " AND KOPR NOT IN (" + codes + ")";
    // Sound change: the excluded lines end with an empty VALIDO; left as
    // staged ("s") they read as accepted and counted against stock.
    std::string clear =
        "UPDATE PDADETA SET VALIDO='' WHERE IDPDAENCA=" + std::to_string(id) +
        " AND KOPR IN (" + codes + ")";
    if (!EJECUTESQL(ctx, clear, &error)) return Fail(r, a, error);
  }
  bool already = false;
  if (!AcceptInTransaction(ctx, id, o.usuario, a.numero, &error, false, filter,
                           &already, r.text)) {
    if (!filter.empty()) {
      // Sound change: a refused acceptance under policy "4" rolls the
      // whole order back (no other order's registration is touched);
      // the reply keeps the error text (empty when no line was left) and
      // the stock problem lines.
      if (!EJECUTESQL(ctx, "ROLLBACK TRANSACTION")) {
        r.Standard(a.numero, "0",
                   "ERROR.X AL INTENTAR DESHACER LA TRANSACCION");
        return;
      }
      r.Standard(a.numero, "0", error, a.lines);
      return;
    }
    return Fail(r, a, error);
  }

  std::string final_number = a.numero;
  const int64_t line_count = static_cast<int64_t>(o.lines.size());
  if (line_count > max_lines) {
    if (!SplitWebOrder(ctx, id, line_count, max_lines, o.usuario, &final_number,
                       &error)) {
      LogFailedStatement(ctx, "-- dividiendo", error);
      return Fail(r, a, error);
    }
  }
  // The reply is settled before the commit so that the request's row
  // keeps it: a resend gets these bytes whatever changes later (the
  // customer's block, stock). Whether the customer is blocked is what the
  // mails would read.
  OrderCustomer customer = ReadOrderCustomer(ctx, o.endo, o.suendo);
  r.Standard(final_number, "1",
             "Grabacion exitosa " + a.numero + " " + Blocked(customer),
             a.lines);
  // Sound change: every literal of the order's statements (PDALINEA,
  // PDAUUID, the lookups, the policy "4" filter) has its quotes doubled.
  // Sound change: the row records the order's number (the last part's for
  // a split order), the digest of its data and its reply.
  const std::string hora = TimeText(now);
  std::string uuid_row = KeyRowInsert({.consulta = "ENVIANVV",
                                       .kofu = o.usuario,
                                       .uuid = o.uuid,
                                       .hora = hora,
                                       .nudo = final_number,
                                       .digest = digest,
                                       .reply = *r.reply});
  if (!EJECUTESQL(ctx, uuid_row, &error)) {
    LogFailedStatement(ctx, uuid_row, error);
    return Fail(r, a, error);
  }
  if (!EJECUTESQL(ctx, "COMMIT TRANSACTION", &error)) {
    LogFailedStatement(ctx, "COMMIT TRANSACTION", error);
    return Fail(r, a, error);
  }
  if (replaced && ctx.logs != nullptr) {
    ctx.logs->LOGFILE(kUploadErrorLog,
                      {LogValue(static_cast<long long>(r.text.size())),
                       std::string(r.text), "NVV repetida", kRepeatedText});
  }
  // Sound change: mails leave only after the commit. A split order is
  // announced as received, under its first number.
  DEBEENVIARCORREOS(ctx, std::to_string(id), a.numero, o.endo, o.suendo,
                    o.funcionario, !filter.empty());
}

}  // namespace kelmar
