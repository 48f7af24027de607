// The acceptance of a complete staged order and the deletion of one.
#include "orders/order_accept.h"

#include <string>
#include <vector>

#include "core/config_values.h"
#include "core/conventions.h"
#include "core/logs.h"
#include "core/settings.h"
#include "db/cursor.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_text.h"
#include "orders/order_mail.h"
#include "orders/order_upload.h"
#include "orders/stock.h"
#include "platform/clock.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// Runs without an error pointer, so a failed rollback is not reported.
void Rollback(const Context& ctx) { EJECUTESQL(ctx, "ROLLBACK TRANSACTION"); }

// The outcome of ClaimHeader: kOpen means VALIDO is empty, kAccepted means VALIDO holds any value,
// kGone means there is no row, and kFailed means the query did not run.
enum class Claim { kOpen, kAccepted, kGone, kFailed };

// Locks the header row for the rest of the transaction and tells its state.
// Two requests of one order that both find it complete queue here: the
// second sees what the first committed.
Claim ClaimHeader(const Context& ctx, int64_t id, std::string* error) {
  RecordArray rows;
  bool found = false;
  // UPDLOCK with ROWLOCK holds an update lock on the header row until the transaction ends, so the
  // caller must have begun a transaction before calling this.
  std::string sql =
      "SELECT VALIDO FROM PDAENCA WITH (UPDLOCK, ROWLOCK) WHERE IDPDAENCA=" +
      std::to_string(id);
  Cursor cursor = CREARCURSOR(ctx, &rows, sql, &found, error);
  if (!cursor.open()) return Claim::kFailed;
  std::string valido = found ? Trim(VCC(rows, "VALIDO").text()) : "";
  LIBERACURSOR(cursor);
  if (!found) return Claim::kGone;
  // VALIDO is trimmed, so a value of only spaces still counts as open.
  return valido.empty() ? Claim::kOpen : Claim::kAccepted;
}

std::string Blocked(const OrderCustomer& customer) {
  return customer.bloqueado ? "( CLIENTE BLOQUEADO )" : "";
}

// A failed acceptance: the order goes, unless a concurrent retry accepted
// it meanwhile; then the retry's answer stands.
std::string FailedAcceptance(MobileRequest& request, const StagedHeader& header,
                             const std::string& message) {
  // The delete claims the header itself and removes it only while it is still open, so an order a
  // concurrent request accepted survives. The reread then tells the two cases apart.
  DeleteUnacceptedOrder(request.ctx, header.id);
  StagedHeader now;
  bool unused = false;
  // The reread's error flag is discarded, so a failed reread falls through to the plain failure.
  if (ReadStagedHeader(request.ctx, header.id, &now, &unused) &&
      !now.valido.empty()) {
    return RetryReply(request, now);
  }
  return FailureReply(message);
}

// Accepts `header` (see ACTUALIZAVALIDO), storing `reply` with it, and
// answers a claim that found it accepted as a retry. Sets *accepted when
// this request committed; the caller then answers `reply`.
std::string Accept(MobileRequest& request, const StagedHeader& header,
                   bool visit, std::string_view filter, std::string_view raw,
                   const std::string& reply, bool* accepted) {
  *accepted = false;
  std::string error;
  bool already = false;
  // Passing `reply` stores it in the same transaction as the acceptance. RetryReply later returns
  // it to "005-2" retries.
  if (ACTUALIZAVALIDO(request.ctx, header.id, header.kofudo, header.nudo,
                      &error, visit, filter, &already, raw, reply)) {
    *accepted = true;
    return reply;
  }
  // `already` is set only when the claim found VALIDO filled; the answer is then rebuilt from the
  // row as it stands now.
  if (already) {
    StagedHeader now;
    if (ReadStagedHeader(request.ctx, header.id, &now, request.error)) {
      return RetryReply(request, now);
    }
  }
  // Every other failure, including a failed reread of an accepted order, ends here, and the order
  // is deleted only if it is still open.
  return FailedAcceptance(request, header, error);
}

}  // namespace

bool ReadStagedHeader(const Context& ctx, int64_t id, StagedHeader* header,
                      bool* error) {
  RecordArray rows;
  // A missing row and a failed lookup both return false; the header is filled only on success.
  if (!SEEKSQL(ctx, "PDAENCA", &rows, {"IDPDAENCA"}, {Value(id)},
               "IDPDAENCA,TIDO,NUDO,ENDO,SUENDO,KOFUDO,VALIDO,LINEAS,FEEMDO",
               true, error)) {
    return false;
  }
  header->id = id;
  header->tido = VCC(rows, "TIDO").text();
  header->nudo = VCC(rows, "NUDO").text();
  header->endo = VCC(rows, "ENDO").text();
  header->suendo = VCC(rows, "SUENDO").text();
  header->kofudo = VCC(rows, "KOFUDO").text();
  header->valido = Trim(VCC(rows, "VALIDO").text());
  header->lineas = VCC(rows, "LINEAS").number();
  header->feemdo = VCC(rows, "FEEMDO");
  return true;
}

std::string AcceptedReply(const Context& ctx, const StagedHeader& header) {
  // A lower-case "s" marks a visit and an upper-case "S" an order. A visit numbered 0000000123
  // answers "Aviso de visita grabado exitosamente 0000000123 ".
  if (header.valido == "s") {
    return SuccessReply("Aviso de visita grabado exitosamente " + header.nudo +
                        " ");
  }
  // The customer is read again here, so the blocked note shows the customer's state now, not at
  // acceptance.
  OrderCustomer customer = ReadOrderCustomer(ctx, header.endo, header.suendo);
  return SuccessReply("Grabacion exitosa " + header.nudo + " " +
                      Blocked(customer));
}

std::string RetryReply(MobileRequest& request, const StagedHeader& header) {
  // Only the "005-2" command reads the stored answer; every other command gets a rebuilt one.
  if (request.tokens.Get(1) == "005-2") {
    // NULL (an order accepted before the column existed) reads empty, and
    // an acceptance never answers empty.
    RecordArray rows;
    if (SEEKSQL(request.ctx, "PDAENCA", &rows, {"IDPDAENCA"},
                {Value(header.id)}, "RESPUESTA", true, request.error)) {
      std::string stored = VCC(rows, "RESPUESTA").text();
      if (!stored.empty()) return stored;
    }
  }
  return AcceptedReply(request.ctx, header);
}

bool BODVENTANOENVARIASBOD(std::string_view warehouse,
                           std::string_view warehouse_list) {
  // Builds 'code' with the inner quotes doubled: warehouse " B1 " is searched as 'B1'. The result
  // is true when it is absent from the list.
  std::string quoted = "'";
  quoted += QuoteDoubled(Trim(warehouse));
  quoted += '\'';
  return warehouse_list.find(quoted) == std::string_view::npos;
}

bool AcceptInTransaction(Context& ctx, int64_t id, std::string_view seller,
                         std::string_view number, std::string* error,
                         bool visit, std::string_view line_filter,
                         bool* already_accepted, std::string_view request) {
  error->clear();
  if (already_accepted != nullptr) *already_accepted = false;
  // Must run inside a transaction the caller opened; after any false return, the caller has to
  // roll back.
  switch (ClaimHeader(ctx, id, error)) {
    case Claim::kOpen:
      break;
    case Claim::kAccepted:
      if (already_accepted != nullptr) *already_accepted = true;
      return false;
    case Claim::kGone:
    case Claim::kFailed:
      return false;
  }
  const std::string ids = std::to_string(id);
  // The flag's letter case records the kind, which AcceptedReply reads back.
  const std::string flag = visit ? "s" : "S";
  // One batch runs three statements: it updates the lines (limited by line_filter, which is
  // appended as given), then the header with its end time, then inserts the seller and number. If
  // the number is already in VENDEDORYNOTA, the insert fails and so does the acceptance.
  const std::string batch =
      "UPDATE PDADETA SET VALIDO='" + flag +
      "'                       WHERE IDPDAENCA=" + ids +
      std::string(line_filter) + "\r\n" + "UPDATE PDAENCA SET VALIDO='" + flag +
      "',HORAFIN='" + TimeText(ctx.clock->NowLocal()) +
      "'  WHERE IDPDAENCA=" + ids + "\r\n" +
      "INSERT INTO VENDEDORYNOTA (VENDEDOR,NUMERONVV) VALUES (" +
      SqlLiteral(Value(seller)) + "," + SqlLiteral(Value(number)) + ") ";
  if (!EJECUTESQL(ctx, batch, error)) {
    LogFailedUpload(ctx, request, batch, *error);
    return false;
  }
  if (!line_filter.empty()) {
    // Inside the transaction: the lines as this batch left them.
    int64_t accepted = CUENTAREGSQL(
        ctx, "PDADETA", " WHERE IDPDAENCA=" + ids + " AND VALIDO='S'");
    // With a filter, some lines may stay unaccepted. When no line got "S", the order is refused
    // and the caller rolls back.
    if (accepted == 0) return false;
  }
  return true;
}

bool ACTUALIZAVALIDO(Context& ctx, int64_t id, std::string_view seller,
                     std::string_view number, std::string* error, bool visit,
                     std::string_view line_filter, bool* already_accepted,
                     std::string_view request, std::string_view reply) {
  error->clear();
  if (already_accepted != nullptr) *already_accepted = false;
  // The steps run in a fixed order: begin, claim and batch, store the answer, commit. Any failure
  // rolls everything back, so the header, lines, registration and answer change together or not at
  // all.
  if (!EJECUTESQL(ctx, "BEGIN TRANSACTION", error)) return false;
  if (!AcceptInTransaction(ctx, id, seller, number, error, visit, line_filter,
                           already_accepted, request)) {
    Rollback(ctx);
    return false;
  }
  // An empty reply leaves RESPUESTA untouched, and RetryReply reads an empty value as no stored
  // answer.
  if (!reply.empty()) {
    const std::string store = "UPDATE PDAENCA SET RESPUESTA=" +
                              SqlLiteral(Value(std::string(reply))) +
                              " WHERE IDPDAENCA=" + std::to_string(id);
    if (!EJECUTESQL(ctx, store, error)) {
      LogFailedUpload(ctx, request, store, *error);
      Rollback(ctx);
      return false;
    }
  }
  // A failed commit is logged with its statement and is still followed by a rollback.
  if (!EJECUTESQL(ctx, "COMMIT TRANSACTION", error)) {
    LogFailedUpload(ctx, request, "COMMIT TRANSACTION", *error);
    Rollback(ctx);
    return false;
  }
  return true;
}

bool ACTUALIZAVALIDONYV(Context& ctx, int64_t /*id*/, std::string_view seller,
                        std::string_view number, std::string* error) {
  // Registers the number outside any transaction; the id is not used.
  return EJECUTESQL(ctx,
                    "INSERT INTO VENDEDORYNOTA (VENDEDOR,NUMERONVV) VALUES (" +
                        SqlLiteral(Value(seller)) + "," +
                        SqlLiteral(Value(number)) + ") ",
                    error);
}

void BORRAPEDIDO(Context& ctx, int64_t id, std::string_view seller,
                 std::string_view number, bool order_only) {
  const std::string ids = std::to_string(id);
  std::string batch = "DELETE PDADETA WHERE IDPDAENCA=" + ids + "\r\n" +
                      "DELETE PDAENCA WHERE IDPDAENCA=" + ids;
  // With order_only set, the registration stays, so the number remains taken.
  if (!order_only) {
    batch +=
        "\r\nDELETE VENDEDORYNOTA WHERE VENDEDOR=" + SqlLiteral(Value(seller)) +
        " AND NUMERONVV=" + SqlLiteral(Value(number)) + " ";
  }
  // Nothing is reported to the caller. A failed delete or commit is rolled back and the order
  // stays.
  if (!EJECUTESQL(ctx, "BEGIN TRANSACTION")) return;
  if (!EJECUTESQL(ctx, batch) || !EJECUTESQL(ctx, "COMMIT TRANSACTION")) {
    Rollback(ctx);
  }
}

void DeleteUnacceptedOrder(Context& ctx, int64_t id) {
  std::string error;
  if (!EJECUTESQL(ctx, "BEGIN TRANSACTION", &error)) return;
  // Only an order that is still open is deleted. An accepted order, a missing row or a failed
  // claim leave everything as it is.
  if (ClaimHeader(ctx, id, &error) != Claim::kOpen) {
    Rollback(ctx);
    return;
  }
  const std::string ids = std::to_string(id);
  if (!EJECUTESQL(ctx, "DELETE PDADETA WHERE IDPDAENCA=" + ids + "\r\n" +
                           "DELETE PDAENCA WHERE IDPDAENCA=" + ids) ||
      !EJECUTESQL(ctx, "COMMIT TRANSACTION")) {
    Rollback(ctx);
  }
}

LineInsert InsertStagedLine(const Context& ctx, int64_t id,
                            const std::string& insert, std::string* error) {
  error->clear();
  if (!EJECUTESQL(ctx, "BEGIN TRANSACTION", error)) return LineInsert::kFailed;
  LineInsert result = LineInsert::kFailed;
  // The line is inserted only while the header is open, under the same row lock that acceptance
  // takes, so no line is added to an order already accepted.
  switch (ClaimHeader(ctx, id, error)) {
    case Claim::kOpen:
      if (EJECUTESQL(ctx, insert, error) &&
          EJECUTESQL(ctx, "COMMIT TRANSACTION", error)) {
        // Returns without a rollback because the commit already ended the transaction.
        return LineInsert::kInserted;
      }
      break;
    case Claim::kAccepted:
      result = LineInsert::kAccepted;
      break;
    case Claim::kGone:
      result = LineInsert::kGone;
      break;
    case Claim::kFailed:
      break;
  }
  // Every other path, including a failed insert or commit, ends in a rollback.
  Rollback(ctx);
  return result;
}

std::string VALIDAGRABTIPOARC(MobileRequest& request,
                              const StagedHeader& header,
                              std::string_view warehouse,
                              std::vector<std::string>* excluded,
                              std::string_view raw) {
  Context& ctx = request.ctx;
  std::string policy = OBTIENEVALOR(ctx, "STOCK", "Problemas de Stock");
  // Policies 1, 2 and 4 check stock. Policy 1 refuses a short order, 2 accepts it with a note, and
  // 4 accepts it without the short products. Any other value skips the check.
  bool checked = policy == "1" || policy == "2" || policy == "4";
  std::string shortfall;
  if (checked) {
    StockExpressions expressions = ENTREGASTOCK(ctx, header.kofudo, "MAEST");
    // The single-warehouse check is used when the request asks for it or when the order's
    // warehouse is missing from the list.
    bool single = request.bodegas.single ||
                  BODVENTANOENVARIASBOD(warehouse, request.bodegas.list);
    std::vector<OrderStockLine> lines;
    if (!OrderStockCheck(ctx, header.id, expressions, single, request.bodegas,
                         &lines)) {
      return FailureReply("consulta de stock fallida");
    }
    for (const OrderStockLine& line : lines) {
      // UDTRPR "1" uses the first unit's theoretical stock minus its committed stock; any other
      // value uses the second unit. For example, teorico1 5 and sumaco1 8 give -3, which is
      // reported as shortfall.
      double available = line.udtrpr == "1" || Trim(line.udtrpr) == "1"
                             ? line.teorico1 - line.sumaco1
                             : line.teorico2 - line.sumaco2;
      if (available < 0) {
        std::string code = Trim(line.kopr);
        shortfall += code + ">stock:" + NUMSINDEC(available) + " ";
        // Under policy 4, a short product is collected for the line filter, and a product on
        // several short lines may appear more than once.
        if (policy == "4") excluded->push_back(code);
      }
    }
  }
  std::string filter;
  if (!shortfall.empty()) {
    if (policy == "1") {
      DeleteUnacceptedOrder(ctx, header.id);
      StagedHeader now;
      bool unused = false;
      if (ReadStagedHeader(ctx, header.id, &now, &unused) &&
          !now.valido.empty()) {
        return RetryReply(request, now);
      }
      return FailureReply("Problemas de stock : " + shortfall);
    }
    if (policy == "4") {
      // Short products P1 and P2 give NOT IN with both codes as SQL literals. The filter is
      // appended to the PDADETA update, so those lines stay unaccepted.
      filter = " AND KOPR NOT IN (";
      for (size_t i = 0; i < excluded->size(); ++i) {
        if (i > 0) filter += ",";
        filter += SqlLiteral(Value((*excluded)[i]));
      }
      filter += ")";
    }
  }
  // The answer is known before the acceptance commits, so that it is
  // stored with it.
  std::string text =
      "Grabacion exitosa " + header.nudo + " " +
      Blocked(ReadOrderCustomer(ctx, header.endo, header.suendo));
  if (policy == "2" && !shortfall.empty()) {
    text += " Problemas de stock : " + shortfall;
  }
  bool accepted = false;
  std::string reply = Accept(request, header, false, filter, raw,
                             SuccessReply(text), &accepted);
  if (!accepted) return reply;
  // Mails go out only after this request has committed; the last argument tells whether any lines
  // were left out.
  DEBEENVIARCORREOS(ctx, std::to_string(header.id), header.nudo, header.endo,
                    header.suendo, header.kofudo, !filter.empty());
  return reply;
}

std::string GRABASERVICIOCOMOVISITA(MobileRequest& request,
                                    const StagedHeader& header,
                                    std::string_view raw) {
  bool accepted = false;
  // A visit skips the stock check and the mails, and accepts every line with the flag "s".
  return Accept(
      request, header, true, {}, raw,
      SuccessReply("Aviso de visita grabado exitosamente " + header.nudo + " "),
      &accepted);
}

}  // namespace kelmar
