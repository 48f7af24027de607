// The authorisation form ("W100"): the pending customer with the fields the
// person in charge may correct, the customers that already share its tax
// id, and the accept and reject buttons. The form submits to "W1001".
#include "core/settings.h"
#include "db/cursor.h"
#include "db/db_logs.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_text.h"
#include "mobile/frame.h"
#include "orders/authorisation.h"
#include "orders/authorisation_text.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// Shown when the pending row cannot be read, either because it no longer exists or because the
// lookup failed.
constexpr char kNoExiste[] = "Entidad ya no existe para Verificaci\xF3n";

std::string Text(RecordArray& rows, std::string_view name) {
  return Trim(VCC(rows, name).text());
}

std::string Hidden(std::string_view name, std::string_view value) {
  // Only the value is escaped; callers pass literal field names.
  return "<input type='hidden' name='" + std::string(name) + "' value='" +
         HtmlEscape(value) + "'>";
}

std::string Field(std::string_view name, std::string_view value, int length,
                  int shown = 0) {
  // The display width defaults to the maximum length: Field("ruen", v, 3, 15) gives size=15
  // maxlength=3.
  return "<input type='text' name='" + std::string(name) +
         "' size=" + std::to_string(shown > 0 ? shown : length) +
         " maxlength=" + std::to_string(length) + " value='" +
         HtmlEscape(value) + "'>";
}

// The name column of a lookup, empty when there is no row.
std::string LookupName(const Context& ctx, std::string_view table,
                       const std::vector<std::string>& keys,
                       const std::vector<Value>& values,
                       std::string_view column, bool* error) {
  RecordArray rows;
  // All lookups in a page share one error flag, and a missing row simply gives an empty name next
  // to the code.
  if (!SEEKSQL(ctx, table, &rows, keys, values, column, true, error)) {
    return std::string();
  }
  return Text(rows, column);
}

// Where the form submits: the server as browsers reach it, with a "/"
// before the path when the port setting lacks one.
std::string FormAction(const Context& ctx) {
  std::string server, port;
  if (ctx.inicio != nullptr) {
    server = Trim(ctx.inicio->cIpServer);
    port = Trim(ctx.inicio->cIpPuerto);
  }
  // Without a configured server the action is a relative path on whichever host served the page.
  if (server.empty()) return "/getSQL?validator=W1001|";
  // With server S and port P this builds "S:P/getSQL?validator=W1001|", adding the "/" only when P
  // lacks it.
  if (port.empty() || port.back() != '/') port += '/';
  return HtmlEscape(server) + ":" + HtmlEscape(port) +
         "getSQL?validator=W1001|";
}

}  // namespace

void CmdWebConfirmacion(MobileRequest& request) {
  Context& ctx = request.ctx;
  const Tokens& t = request.tokens;
  AuthorisationRequest r{t.Get(3), t.Get(4), t.Get(5), t.Get(6), t.Get(7)};
  // The same signature and date check used by accept and reject, so an expired or altered link
  // cannot open the form.
  if (!AuthorisationLinkValid(ctx, r, t.Get(8))) {
    *request.reply = HTMLSOLOCONINFO("Enlace de autorizaci\xF3n no v\xE1lido");
    return;
  }
  RecordArray row;
  if (!SEEKSQL(ctx, "KASIEN", &row, {"KOEN", "SUEN"},
               {Value(r.koen), Value(r.suen)}, {}, true, request.error)) {
    *request.reply = HTMLSOLOCONINFO(kNoExiste);
    return;
  }
  std::string paen = Text(row, "PAEN"), cien = Text(row, "CIEN"),
              cmen = Text(row, "CMEN"), kofuen = Text(row, "KOFUEN");
  std::string ciudad =
      LookupName(ctx, "TABCI", {"KOPA", "KOCI"}, {Value(paen), Value(cien)},
                 "NOKOCI", request.error);
  std::string comuna = LookupName(ctx, "TABCM", {"KOPA", "KOCI", "KOCM"},
                                  {Value(paen), Value(cien), Value(cmen)},
                                  "NOKOCM", request.error);
  std::string vendedor = LookupName(ctx, "TABFU", {"KOFU"}, {Value(kofuen)},
                                    "NOKOFU", request.error);

  std::string page = AuthorisationPageHead();
  page += "<body><font face='verdana' size=2>";
  page += "<form action='" + FormAction(ctx) + "' method='GET'>";
  // The hidden fields carry the five request data and the signature, so W1001 can rebuild the
  // request and check the signature on its own.
  page += Hidden("validator", "W1001|");
  page += Hidden("koen", r.koen);
  page += Hidden("suen", r.suen);
  page += Hidden("fechasoli", r.fecha);
  page += Hidden("horasoli", r.hora);
  page += Hidden("correo", r.correo);
  // The signature field is written only when the link carried one, matching the unsigned case in
  // which the key is empty.
  if (!t.Get(8).empty()) page += Hidden("firma", t.Get(8));
  page += "<table>";
  page += ENPAREJA(
      "C\xF3"
      "digo",
      HtmlEscape(r.koen));
  page += ENPAREJA("Sucursal", HtmlEscape(r.suen));
  // These inputs use lower-case names; FormField ignores letter case, so nokoen, foen, dien and
  // cpostal reach the kCorrected columns in Accept.
  page += ENPAREJA("Razon Social", Field("nokoen", Text(row, "NOKOEN"), 50));
  page += ENPAREJA(
      "Tel\xE9"
      "fono",
      Field("foen", Text(row, "FOEN"), 20));
  page += ENPAREJA("Direcci\xF3n", Field("dien", Text(row, "DIEN"), 50));
  page += ENPAREJA(
      "C\xF3"
      "digo Postal",
      Field("cpostal", Text(row, "CPOSTAL"), 25));
  page += ENPAREJA("Rubro", Field("ruen", Text(row, "RUEN"), 3, 15));
  page += ENPAREJA("Tipo Entidad", Field("tien", Text(row, "TIEN"), 1));
  page += ENPAREJA("Actividad Econ\xF3mica",
                   Field("actien", Text(row, "ACTIEN"), 10));
  page += "</table>";
  // Giro, city, district, seller and price list are shown read-only, and their values also travel
  // as hidden fields.
  page += Hidden("gien", Text(row, "GIEN"));
  page += Hidden("cien", cien);
  page += Hidden("cmen", cmen);
  page += Hidden("kofuen", kofuen);
  page += Hidden("lven", Text(row, "LVEN"));
  page += "<table>";
  page += ENPAREJA("Giro", HtmlEscape(Text(row, "GIEN")));
  page += ENPAREJA("Ciudad", HtmlEscape(cien) + " " + HtmlEscape(ciudad));
  page += ENPAREJA("Comuna", HtmlEscape(cmen) + " " + HtmlEscape(comuna));
  page += ENPAREJA("Vendedor", HtmlEscape(kofuen) + " " + HtmlEscape(vendedor));
  page += ENPAREJA("Lista Venta", HtmlEscape(Text(row, "LVEN")));
  page += "</table>";

  std::string rten = VCC(row, "RTEN").text();
  std::string existing;
  RecordArray branches;
  bool found = false;
  // Lists every customer and branch already sharing the pending row's tax id, so a duplicate can
  // be noticed before accepting.
  Cursor cursor = CREARCURSOR(
      ctx, &branches,
      "SELECT SUEN,DIEN,NOKOEN  FROM MAEEN WITH (NOLOCK)  WHERE RTEN=" +
          SqlLiteral(Value(rten)) + "  ORDER BY KOEN,SUEN ",
      &found);
  // CREARCURSOR's found flag stands for the first row; each SKIPSQL result above zero loads the
  // next one into branches.
  for (bool more = found; more; more = SKIPSQL(cursor, &branches) > 0) {
    existing += ENQUINA({HtmlEscape(Text(branches, "SUEN")),
                         HtmlEscape(Text(branches, "DIEN")),
                         HtmlEscape(Text(branches, "NOKOEN"))});
  }
  // The cursor is released before the page continues, whether or not any rows were found.
  LIBERACURSOR(cursor);
  // The table and its heading appear only when at least one matching customer exists.
  if (!existing.empty()) {
    page += "<table>";
    page += ENQUINA({"Suc.", "Direcci\xF3n", "Raz\xF3n Social"}, true);
    page += existing;
    page += "</table>";
  }
  page += "<input type='submit' name='aceptar' value='Aceptar petici\xF3n'>";
  page += "<input type='submit' name='rechazar' value='RECHAZAR'>";
  page += "<table>";
  page += ENQUINA({"Si rechaza indique sus Observaciones"}, true);
  page += ENQUINA({Field("OBSDELRECHAZO", "rechazo....", 80)});
  page += "</table>";
  page += "</form></font></body></html>\r\n";

  // The complete page is written to the SQL log between two marker notes before it becomes the
  // reply.
  LogSqlNote(ctx, ">>> texto en formato html a enviar");
  LogSqlNote(ctx, page);
  LogSqlNote(ctx, ">>> fin texto en formato html a enviar");
  *request.reply = std::move(page);
}

}  // namespace kelmar
