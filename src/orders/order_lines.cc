// "005", "005-2", "GRABADETALLE": one order line, and the completion of
// the order at its last line.
#include <string>
#include <vector>

#include "core/config_values.h"
#include "core/conventions.h"
#include "core/logs.h"
#include "core/settings.h"
#include "db/encoders_text.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_text.h"
#include "db/value.h"
#include "mobile/frame.h"
#include "orders/order_accept.h"
#include "orders/order_upload.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// Filled by FindProduct from a MAEPR product or a TABCT concept; rludpr is the ratio between the
// two units, which CmdGrabaDetalle uses to convert quantities and prices.
struct Product {
  std::string tipr, nokopr, ud01pr, ud02pr;
  Value rludpr;
};

// MAEPR, then the concepts of TABCT. False when neither has the code.
bool FindProduct(const Context& ctx, const std::string& code, Product* p,
                 bool* error) {
  RecordArray rows;
  // MAEPR is tried first; a code found there never reaches TABCT.
  if (SEEKSQL(ctx, "MAEPR", &rows, {"KOPR"}, {Value(code)},
              "TIPR,RLUD,UD01PR,UD02PR,NOKOPR,NUIMPR", true, error)) {
    p->tipr = VCC(rows, "TIPR").text();
    p->nokopr = VCC(rows, "NOKOPR").text();
    p->ud01pr = VCC(rows, "UD01PR").text();
    p->ud02pr = VCC(rows, "UD02PR").text();
    p->rludpr = Value(VCC(rows, "RLUD").number());
    return true;
  }
  RecordArray tabct;
  // A concept has no units of its own, so it gets "UN" for both units and a ratio of 1.
  if (SEEKSQL(ctx, "TABCT", &tabct, {"KOCT"}, {Value(code)}, "TICT,NOKOCT",
              true, error)) {
    p->tipr = VCC(tabct, "TICT").text();
    p->nokopr = VCC(tabct, "NOKOCT").text();
    p->ud01pr = "UN";
    p->ud02pr = "UN";
    p->rludpr = Value(1.0);
    return true;
  }
  // Either SEEKSQL may have set *error; false covers both a missing code and a failed read.
  return false;
}

// Whether the header already holds this line: same number, product and
// quantity in the unit sent.
bool IsRepeat(const Context& ctx, int64_t id, const Tokens& t) {
  // The quantity column is the one where CmdGrabaDetalle stored the quantity unconverted: unit "1"
  // compares CAPRCO1, any other unit CAPRCO2, so a resend matches the earlier line exactly.
  const std::string quantity_column = t.Get(8) == "1" ? "CAPRCO1" : "CAPRCO2";
  // Line number and quantity pass through VAL and NumberText, so "3" and "3.0" compare as the same
  // number; the product code goes in as an SQL literal.
  return CUENTAREGSQL(ctx, "PDADETA",
                      " WHERE IDPDAENCA=" + std::to_string(id) +
                          " AND NULIDO=" + NumberText(VAL(t.Get(3))) +
                          " AND KOPR=" + SqlLiteral(Value(t.Get(7))) + " AND " +
                          quantity_column + "=" + NumberText(VAL(t.Get(9)))) >
         0;
}

// A staging id: digits only (IsNumberText would let "1.5" address 1).
bool IsWholeNumber(const std::string& text) {
  // Blanks around the id are accepted; 18 digits at most keeps the value inside int64_t.
  std::string t = Trim(text);
  return IsNumberText(t) && t.size() <= 18 &&
         t.find_first_not_of("0123456789") == std::string::npos;
}

int64_t CountLines(const Context& ctx, int64_t id) {
  RecordArray rows = CUENTAYSUMAREGSQL(
      ctx, "PDADETA  WITH (NOLOCK)", " WHERE IDPDAENCA = " + std::to_string(id),
      "COUNT(*) AS LINEAS");
  // No row counts as zero lines, so the order is taken as incomplete.
  if (rows.size() == 0) return 0;
  return static_cast<int64_t>(VCC(rows, "LINEAS").number());
}

// Whether one of the order's staged lines came as its last ("005-2").
bool HasFinalLine(const Context& ctx, int64_t id) {
  // LINFINAL is set only on lines that arrived as "005-2".
  return CUENTAREGSQL(ctx, "PDADETA",
                      " WHERE IDPDAENCA=" + std::to_string(id) +
                          " AND LINFINAL='S'") > 0;
}

// The order is complete: the service-visit acceptance, the acceptance with
// stock check, or an empty reply.
std::string Complete(MobileRequest& request, const StagedHeader& header) {
  Context& ctx = request.ctx;
  const Tokens& t = request.tokens;
  std::string recording = OBTIENEVALOR(ctx, "GRABACION", "Tipo de Grabacion");
  // A missing "Tipo de Grabacion" counts as type 1, and only type 2 reaches the stock-check
  // acceptance; e.g. "2" gives 2, "1" falls through to the empty reply.
  int type = recording.empty() ? 1 : static_cast<int>(VAL(recording));
  // The service-visit check comes before the type check: one staged line whose code starts with
  // the service code and whose product type is SSN makes the whole order a visit. Quotes are
  // doubled to keep the code inside the literal; "%" makes it a prefix match.
  if (ctx.inicio != nullptr && ctx.inicio->lServicioVisita) {
    std::string pattern = QuoteDoubled(ctx.inicio->CodigoServicio()) + "%";
    int64_t visits = CUENTAREGSQL(
        ctx, "PDADETA INNER JOIN MAEPR ON MAEPR.KOPR=PDADETA.KOPR",
        " WHERE PDADETA.IDPDAENCA=" + std::to_string(header.id) +
            " AND PDADETA.KOPR LIKE '" + pattern + "' AND MAEPR.TIPR='SSN'");
    if (visits > 0)
      return GRABASERVICIOCOMOVISITA(request, header, request.raw);
  }
  // Lines may overtake one another on the way: the "005-2" can arrive
  // before the line that completes the count, and the order is accepted
  // then all the same.
  if (type == 2 && (t.Get(1) == "005-2" || HasFinalLine(ctx, header.id))) {
    std::vector<std::string> excluded;
    // The warehouse is token 5, the BOSULIDO of the line in hand.
    return VALIDAGRABTIPOARC(request, header, t.Get(5), &excluded, request.raw);
  }
  return std::string();
}

// A line the header already holds: nothing is written.
std::string RepeatReply(MobileRequest& request, const StagedHeader& header) {
  // An accepted order answers with its stored or rebuilt reply and writes nothing.
  if (!header.valido.empty()) return RetryReply(request, header);
  if (CountLines(request.ctx, header.id) < header.lineas) {
    return SuccessReply("ok");
  }
  // The count is reached but the order is still unaccepted, for instance after a failed stock
  // check, so the completion runs again.
  return Complete(request, header);
}

}  // namespace

// Steps: check the id, answer repeats, refuse lines of accepted orders, log the raw line, resolve
// the product, insert under the header lock, then count and complete. The repeat check must come
// before the accepted check, or a retry of an accepted order's last line would get a failure
// instead of its acceptance reply.
void CmdGrabaDetalle(MobileRequest& request) {
  Context& ctx = request.ctx;
  const Tokens& t = request.tokens;
  const std::string& id_text = t.Get(2);
  StagedHeader header;
  if (!IsWholeNumber(id_text) ||
      !ReadStagedHeader(ctx, static_cast<int64_t>(VAL(id_text)), &header,
                        request.error)) {
    *request.reply = FailureReply("ID indicado no existe " + id_text);
    return;
  }
  if (IsRepeat(ctx, header.id, t)) {
    *request.reply = RepeatReply(request, header);
    return;
  }
  if (!header.valido.empty()) {
    *request.reply = FailureReply("ID indicado ya fue grabado " + id_text);
    return;
  }
  // The raw line is logged before the product lookup, so lines with an unknown item are logged
  // too; its first 500 characters are kept, trimmed.
  const std::string decoded = LIMPIACADENA(request.raw);
  std::string linea = Trim(std::string_view(decoded).substr(0, 500));
  std::string raw_sql =
      "INSERT INTO PDALINEA " +
      CAMPOVALOR("ING", {{"LINEA", Value(linea)},
                         {"FECHA", Value(DateOf(ctx.clock->NowLocal()))}});
  std::string error;
  if (!EJECUTESQL(ctx, raw_sql, &error)) {
    LogFailedUpload(ctx, decoded, raw_sql, error);
    *request.reply = FailureReply("fallo insercion de reg detalle " + id_text);
    return;
  }
  Product product;
  // An unknown code leaves the PDALINEA log row but no staged line.
  if (!FindProduct(ctx, t.Get(7), &product, request.error)) {
    *request.reply =
        FailureReply("Item no es producto ni concepto " + t.Get(7));
    return;
  }
  double ratio = product.rludpr.number();
  // A zero ratio is taken as 1 to avoid dividing by zero.
  if (ratio == 0) ratio = 1;
  double quantity = VAL(t.Get(9));
  bool first_unit = t.Get(8) == "1";
  // Example with ratio 12: unit "2" and quantity 3 give CAPRCO1 36, CAPRCO2 3 and prices divided
  // by 12; unit "1" and quantity 24 give CAPRCO1 24, CAPRCO2 2 and prices as sent.
  double caprco1 = first_unit ? quantity : quantity * ratio;
  double caprco2 = first_unit ? quantity / ratio : quantity;
  double divisor = first_unit ? 1 : ratio;
  std::string kolt = t.Get(11);
  // Only the last three characters of the list code are kept: "12345" becomes "345".
  if (kolt.size() > 3) kolt = kolt.substr(kolt.size() - 3);
  std::vector<FieldValue> pairs = {
      {"IDPDAENCA", Value(header.id)},
      {"TIDO", Value(header.tido)},
      {"NUDO", Value(header.nudo)},
      {"ENDO", Value(header.endo)},
      {"SUENDO", Value(header.suendo)},
      {"NULIDO", Value(VAL(t.Get(3)))},
      {"SULIDO", Value(t.Get(4))},
      {"BOSULIDO", Value(t.Get(5))},
      {"KOFULIDO", Value(t.Get(6))},
      {"TIPR", Value(product.tipr)},
      {"KOPR", Value(t.Get(7))},
      {"NOKOPR", Value(product.nokopr)},
      {"RLUDPR", product.rludpr},
      {"UD01PR", Value(product.ud01pr)},
      {"UD02PR", Value(product.ud02pr)},
      {"UDTRPR", Value("1")},
      {"CAPRCO1", Value(caprco1)},
      {"CAPRCO2", Value(caprco2)},
      {"PPPRNELT", Value(VAL(t.Get(10)) / divisor)},
      {"PPPRNE", Value(VAL(t.Get(12)) / divisor)},
      {"PPPRBR", Value(VAL(t.Get(13)) / divisor)},
      {"POIVLI", Value(VAL(t.Get(14)))},
      {"VANELI", Value(VAL(t.Get(15)))},
      {"VABRLI", Value(VAL(t.Get(16)))},
      {"KOLTPR", Value(kolt)},
      {"FEEMLI", header.feemdo},
      {"DCTO1", Value(VAL(t.Get(17)))},
      {"DCTO2", Value(VAL(t.Get(18)))},
      {"DCTO3", Value(VAL(t.Get(19)))},
      {"DCTO4", Value(VAL(t.Get(20)))},
      {"DCTOMAX", Value(VAL(t.Get(21)))},
      {"DCTOVEN", Value(VAL(t.Get(24)))},
      {"TIPOLECTO", Value(t.Get(25))},
  };
  // The last-line mark lets Complete accept the order even when this line arrives before others.
  if (t.Get(1) == "005-2") pairs.emplace_back("LINFINAL", Value("S"));
  std::string insert = "INSERT INTO PDADETA " + CAMPOVALOR("ING", pairs);
  LineInsert inserted = InsertStagedLine(ctx, header.id, insert, &error);
  // The header was deleted meanwhile, so the reply is the same as for an unknown id.
  if (inserted == LineInsert::kGone) {
    *request.reply = FailureReply("ID indicado no existe " + id_text);
    return;
  }
  if (inserted != LineInsert::kInserted) {
    // The same line sent twice at once: the other request wrote it (and
    // may have accepted the order since).
    if (IsRepeat(ctx, header.id, t) &&
        ReadStagedHeader(ctx, header.id, &header, request.error)) {
      *request.reply = RepeatReply(request, header);
      return;
    }
    if (inserted == LineInsert::kAccepted) {
      *request.reply = FailureReply("ID indicado ya fue grabado " + id_text);
      return;
    }
    // A failed insert that is no repeat logs the decoded line with its SQL and answers with the
    // database error text.
    LogFailedUpload(ctx, decoded, insert, error);
    *request.reply = FailureReply(error);
    return;
  }
  // The count includes this line; the order completes once the count reaches the header's LINEAS.
  if (CountLines(ctx, header.id) < header.lineas) {
    *request.reply = SuccessReply("ok");
    return;
  }
  *request.reply = Complete(request, header);
}

}  // namespace kelmar
