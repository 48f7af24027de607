// RELACIONDOCUMENTOS and DOCUMENTODESPACHO; the contract is in
// jsonapi/web_statements.h.
#include <string>
#include <vector>

#include "db/cursor.h"
#include "db/encoders.h"
#include "db/encoders_text.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_text.h"
#include "jsonapi/json_text.h"
#include "jsonapi/web_session.h"
#include "jsonapi/web_statements.h"
#include "mobile/credit.h"
#include "orders/authorisation_text.h"
#include "platform/text1252.h"

namespace kelmar {

using web_statements_internal::FailedQuery;

namespace {

// A text member: `value` HTMLENCODEd and made safe for JSON.
std::string Enc(std::string_view name, std::string_view value) {
  // The name goes in unescaped, so callers pass literal member names only. The value is
  // HTML-encoded first and then JSON-escaped, so any quotes or backslashes the encoding leaves are
  // escaped too.
  std::string out = "\"";
  out += name;
  out += "\":\"";
  out += JsonEscape(HTMLENCODE(value));
  out += "\"";
  return out;
}
// Keeps the column's text exactly as JsonValueText gives it, so a padded column such as NULIDO
// keeps its padding; EncTrim below trims it first.
std::string EncValue(std::string_view name, const Value& v) {
  return Enc(name, JsonValueText(v));
}
std::string EncTrim(std::string_view name, const Value& v) {
  return Enc(name, Trim(JsonValueText(v)));
}
// A number member in the plain fixed form (no quotes).
std::string Fixed(std::string_view name, double value) {
  // The number is written bare, as a JSON number in FixedForm's text, never as a quoted string.
  std::string out = "\"";
  out += name;
  out += "\":";
  out += FixedForm(value);
  return out;
}
std::string Hora(const Value& horagrab) {
  // The cast drops any fraction of HORAGRAB before LAHORA formats it; LAHORA takes seconds since
  // midnight, as HourText in web_entities.cc also feeds it.
  return Trim(LAHORA(static_cast<long>(horagrab.number())));
}

// This id text enters SQL unquoted; it always comes from a number column already read from MAEEDO
// or from CONSRELAC, never from the request.
std::string IdText(const Value& id) { return NumberText(id.number()); }

// The lines of document `id` as RELACIONDOCUMENTOS lists them.
bool RelationLines(Context& ctx, const Value& id, std::string* out) {
  // The unit and quantity follow UDTRPR: 1 picks unit 1's code and CAPRCO1, any other value unit
  // 2's. Lines come in NULIDO order.
  std::string sql =
      "SELECT IDMAEDDO,NULIDO,SULIDO,BOSULIDO,KOPRCT,NOKOPR,VANELI,PPPRNE,"
      "ARCHIRST,IDRST,( CASE WHEN UDTRPR=1 THEN UD01PR ELSE UD02PR END ) AS "
      "UD,( CASE WHEN UDTRPR=1 THEN CAPRCO1 ELSE CAPRCO2 END ) AS CANTIDAD  "
      "FROM MAEDDO WITH (NOLOCK)  WHERE IDMAEEDO=" +
      IdText(id) + " ORDER BY NULIDO ";
  // `first` puts a comma between row objects; `out` is only appended to, and ForEachRow's false
  // return is what callers treat as a failed query.
  bool first = true;
  return ForEachRow(ctx, sql, [&](RecordArray& rows) {
    if (!first) *out += ",";
    first = false;
    *out += "{\"idmaeddo\":" + NACSB(VCC(rows, "IDMAEDDO")) + "," +
            EncValue("nulido", VCC(rows, "NULIDO")) + "," +
            EncValue("sulido", VCC(rows, "SULIDO")) + "," +
            EncValue("bosulido", VCC(rows, "BOSULIDO")) + "," +
            EncValue("kopr", VCC(rows, "KOPRCT")) + "," +
            EncTrim("nokopr", VCC(rows, "NOKOPR")) + "," +
            EncValue("ud", VCC(rows, "UD")) + "," +
            Fixed("cantidad", VCC(rows, "CANTIDAD").number()) + "," +
            Fixed("valorneto", VCC(rows, "VANELI").number()) + "," +
            Fixed("precioneto", VCC(rows, "PPPRNE").number()) + "," +
            EncTrim("archirst", VCC(rows, "ARCHIRST")) + "," +
            Fixed("idrst", VCC(rows, "IDRST").number()) + "}";
  });
}

// The lines of document `id` as DOCUMENTODESPACHO lists them.
bool DispatchLines(Context& ctx, const Value& id, std::string* out) {
  // Same line query as RelationLines with fewer columns; here every text member is trimmed.
  std::string sql =
      "SELECT KOPRCT,NOKOPR,( CASE WHEN UDTRPR=1 THEN UD01PR ELSE UD02PR END "
      ") AS UD,( CASE WHEN UDTRPR=1 THEN CAPRCO1 ELSE CAPRCO2 END ) AS "
      "CANTIDAD  FROM MAEDDO WITH (NOLOCK)  WHERE IDMAEEDO=" +
      IdText(id) + " ORDER BY NULIDO ";
  bool first = true;
  return ForEachRow(ctx, sql, [&](RecordArray& rows) {
    if (!first) *out += ",";
    first = false;
    *out += std::string("{") + EncTrim("kopr", VCC(rows, "KOPRCT")) + "," +
            EncTrim("nokopr", VCC(rows, "NOKOPR")) + "," +
            EncTrim("ud", VCC(rows, "UD")) + "," +
            Fixed("cantidad", VCC(rows, "CANTIDAD").number()) + "}";
  });
}

}  // namespace

// Reads both members before checking validity or the session, so a malformed request is answered
// by r.Invalid() before any session check.
void RELACIONDOCUMENTOS(JsonRequest& r) {
  MemberReader datos = r.root.Object("datos");
  std::string tido = datos.Text("tido");
  std::string nudo = datos.Text("nudo");
  if (r.Invalid()) return;
  WebSession session = CheckWebSession(r);
  if (!session.valid) return RefuseSession(r);

  RecordArray head;
  bool error = false;
  // The error flag is kept apart from `found`: a query error answers FailedQuery, while a missing
  // document, or one whose customer ENDO the session may not act for, gets the same "Documento no
  // existe", so the two cannot be told apart.
  bool found = SEEKSQL(r.ctx, "MAEEDO", &head, {"EMPRESA", "TIDO", "NUDO"},
                       {Value(r.ctx.empresa), Value(tido), Value(nudo)},
                       "IDMAEEDO,ENDO", true, &error);
  if (error) return FailedQuery(r);
  if (!found || !session.Allows(JsonValueText(VCC(head, "ENDO")))) {
    return r.Standard("", "0", "Documento no existe");
  }
  // CONSRELAC works from the head's IDMAEEDO and gives both the related documents and all their
  // payments in one result.
  DocumentRelations rel =
      CONSRELAC(r.ctx, NumberText(VCC(head, "IDMAEEDO").number()));
  if (rel.failed) return FailedQuery(r);

  std::string entries;
  for (const RelatedDocument& d : rel.documents) {
    // A contact sees the chain only as far as it stays with its customer.
    if (!session.Allows(JsonValueText(d.endo))) continue;
    std::string lines;
    // Each listed document runs its own line query; one failure abandons the whole reply, even if
    // earlier entries were built.
    if (!RelationLines(r.ctx, d.idmaeedo, &lines)) return FailedQuery(r);
    std::string pagos;
    // Every payment is scanned for every document and kept only when its ARCHIRST trims to
    // "MAEEDO" and its IDRST equals this document's id.
    for (const RelatedPayment& p : rel.payments) {
      if (Trim(JsonValueText(p.archirst)) != "MAEEDO" ||
          p.idrst.number() != d.idmaeedo.number()) {
        continue;
      }
      if (!pagos.empty()) pagos += ",";
      pagos += std::string("{") + EncValue("tidp", p.tidp) + "," +
               EncValue("nudp", p.nudp) + "," + EncValue("feemdp", p.feemdp) +
               "," + EncValue("feasdp", p.feasdp) + "," +
               Fixed("vaasdp", p.vaasdp.number()) + "}";
    }
    if (!entries.empty()) entries += ",";
    // "impuestos" is VAIMDO plus VAIVDO; the reply still has codigo "1" with an empty "relaciones"
    // array when every related document was filtered out.
    entries += "{ \"documento\":{" + EncTrim("tido", d.tido) + "," +
               EncTrim("nudo", d.nudo) + "," + EncTrim("endo", d.endo) + "," +
               EncTrim("suendo", d.suendo) + "," +
               EncValue("feemdo", d.feemdo) + "," +
               Enc("hora", Hora(d.horagrab)) + "," +
               Fixed("valorneto", d.vanedo.number()) + "," +
               Fixed("valorbruto", d.vabrdo.number()) + "," +
               Fixed("impuestos", d.vaimdo.number() + d.vaivdo.number()) +
               ",\"lineas\":[" + lines + "]},\"pagos\":[" + pagos + "]}";
  }
  *r.reply = "{\"consulta\": \"RELACIONDOCUMENTOS\",\"uuid\":\"" +
             r.UuidEcho() +
             "\",\"estado\":{\"codigo\":\"1\",\"mensaje\":\"\"},"
             "\"relaciones\":[" +
             entries + "] }";
}

void DOCUMENTODESPACHO(JsonRequest& r) {
  MemberReader datos = r.root.Object("datos");
  // Only the type is trimmed here; the number is compared and looked up as sent.
  std::string tido = Trim(datos.Text("tido"));
  std::string nudo = datos.Text("nudo");
  if (r.Invalid()) return;
  WebSession session = CheckWebSession(r);
  if (!session.valid) return RefuseSession(r);
  if (tido != "ODD" && tido != "FCV" && tido != "GDV") {
    return r.Standard("", "0", "Tipo de documento no permitido");
  }

  struct Wanted {
    std::string tido, nudo;
  };
  std::vector<Wanted> wanted;
  // For a work order, "nudo" is the NUMOT; the documents are the distinct MAEDDO types and numbers
  // reached through POTLCOM lines marked 'MAEDDO'. An unknown work order gives no rows and an
  // empty "respuesta".
  if (tido == "ODD") {
    std::string sql =
        " SELECT DISTINCT DDO.TIDO,DDO.NUDO  FROM POTL WITH ( NOLOCK )  LEFT "
        "JOIN POTLCOM AS COM WITH ( NOLOCK ) ON COM.IDPOTL = POTL.IDPOTL AND "
        "COM.ARCHIRST='MAEDDO'  LEFT JOIN MAEDDO  AS DDO WITH ( NOLOCK ) ON "
        "DDO.IDRST=COM.IDRST  WHERE POTL.NUMOT=" +
        SqlLiteral(Value(nudo)) + " " +
        " AND POTL.EMPRESA=" + SqlLiteral(Value(r.ctx.empresa)) + " " +
        " ORDER BY DDO.TIDO,DDO.NUDO ";
    // Because of the LEFT JOINs, a work order line with no linked document still yields a row; it
    // reaches the loop below with its type and number as JsonValueText renders them.
    bool ok = ForEachRow(r.ctx, sql, [&](RecordArray& rows) {
      wanted.push_back(
          {JsonValueText(VCC(rows, "TIDO")), JsonValueText(VCC(rows, "NUDO"))});
    });
    if (!ok) return FailedQuery(r);
  } else {
    // FCV and GDV look up exactly the one document sent.
    wanted.push_back({tido, nudo});
  }

  std::string entries;
  for (const Wanted& w : wanted) {
    RecordArray head;
    bool found = false;
    // A pair whose type and number both trim to empty is not looked up and falls through to the
    // placeholder entry.
    if (!Trim(w.tido).empty() || !Trim(w.nudo).empty()) {
      bool error = false;
      found = SEEKSQL(
          r.ctx,
          "MAEEDO LEFT JOIN MAEEDOOB ON MAEEDOOB.IDMAEEDO=MAEEDO.IDMAEEDO "
          "LEFT JOIN MAEEN ON MAEEN.KOEN=MAEEDO.ENDO AND "
          "MAEEN.SUEN=MAEEDO.SUENDO ",
          &head, {"MAEEDO.EMPRESA", "MAEEDO.TIDO", "MAEEDO.NUDO"},
          {Value(r.ctx.empresa), Value(w.tido), Value(w.nudo)},
          "MAEEDO.IDMAEEDO,MAEEDO.TIDO,MAEEDO.NUDO,MAEEDO.ENDO,MAEEDO.SUENDO,"
          "MAEEDO.FEEMDO,MAEEDO.HORAGRAB,MAEEDO.VABRDO,MAEEDOOB.DIENDESP,"
          "MAEEDOOB.PLACAPAT,MAEEN.RTEN,MAEEN.NOKOEN",
          true, &error);
      if (error) return FailedQuery(r);
      // A document of a customer the session may not act for is reported exactly like a missing
      // one.
      if (found && !session.Allows(JsonValueText(VCC(head, "ENDO")))) {
        found = false;
      }
    }
    std::string documento;
    if (found) {
      std::string lines;
      if (!DispatchLines(r.ctx, VCC(head, "IDMAEEDO"), &lines)) {
        return FailedQuery(r);
      }
      documento = EncTrim("tido", VCC(head, "TIDO")) + "," +
                  EncTrim("nudo", VCC(head, "NUDO")) + "," +
                  EncTrim("endo", VCC(head, "ENDO")) + "," +
                  EncTrim("suendo", VCC(head, "SUENDO")) + "," +
                  EncTrim("nrorut", VCC(head, "RTEN")) + "," +
                  EncTrim("razonsoc", VCC(head, "NOKOEN")) + "," +
                  EncValue("feemdo", VCC(head, "FEEMDO")) + "," +
                  Enc("hora", Hora(VCC(head, "HORAGRAB"))) + "," +
                  Fixed("valorbruto", VCC(head, "VABRDO").number()) +
                  ",\"lineas\":[" + lines + "]";
    } else {
      // The placeholder echoes the trimmed type and number with "endo" "n/e", "valorbruto" 0 and
      // no lines.
      documento = Enc("tido", Trim(w.tido)) + "," + Enc("nudo", Trim(w.nudo)) +
                  ",\"endo\":\"n/e\",\"suendo\":\"\",\"feemdo\":\"\","
                  "\"hora\":\"\",\"valorbruto\":0,\"lineas\":[]";
    }
    if (!entries.empty()) entries += ",";
    entries += "{ \"documento\":{" + documento + "}}";
  }
  *r.reply = "{\"consulta\": \"DOCUMENTODESPACHO\",\"uuid\":\"" + r.UuidEcho() +
             "\",\"estado\":{\"codigo\":\"1\",\"mensaje\":\"ppc\"},"
             "\"respuesta\":[" +
             entries + "] }";
}

}  // namespace kelmar
