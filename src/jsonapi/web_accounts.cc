/*
 * Implements the two sign-in commands and the contact lookups that the other contact commands
 * share. Each sign-in reads "datos.email" and "datos.clave" and stops when either is missing. It
 * checks the address's failure throttle before touching the database, compares the password's
 * transform with the stored one and counts the outcome against the address. Only then does it
 * create a session and write the reply as text. FindContact pairs a keyed seek with a TOP 2 count,
 * so an address held by two contacts is refused rather than read.
 */
#include "jsonapi/web_accounts.h"

#include <cstdio>

#include "db/cursor.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_log.h"
#include "db/sql_text.h"
#include "jsonapi/json_text.h"
#include "jsonapi/web_account_rules.h"
#include "jsonapi/web_session.h"
#include "mobile/credentials.h"
#include "mobile/signin.h"
#include "platform/text1252.h"

namespace kelmar {

namespace web_accounts {
namespace {

// Rows `sql` gives (at most what its TOP allows); -1 when it failed, with
// the driver's message in *error when given.
int RowsOf(const Context& ctx, const std::string& sql,
           std::string* error = nullptr) {
  RecordArray rows;
  bool found = false;
  // Counts by stepping the cursor; the count never exceeds the statement's TOP, so a caller can
  // tell one row from several without reading every row.
  Cursor cursor = CREARCURSOR(ctx, &rows, sql, &found, error);
  if (!cursor.open()) return -1;
  int count = 0;
  for (bool more = found; more; more = SKIPSQL(cursor, &rows) > 0) ++count;
  LIBERACURSOR(cursor);
  return count;
}

}  // namespace

std::string ChangeSuccess(const JsonRequest& request,
                          std::string_view mensaje) {
  return "{\"consulta\": \"" + JsonEscape(request.consulta) + "\",\"uuid\":\"" +
         request.UuidEcho() + "\",\"estado\":{\"codigo\":\"1\",\"mensaje\":\"" +
         JsonEscape(mensaje) + "\"} }";
}

bool FindContact(JsonRequest& request, const std::string& email,
                 bool error_flag, Contact* contact) {
  Context& ctx = request.ctx;
  RecordArray rows;
  bool failed = false;
  // The seek supplies the contact's columns; the count below only decides whether the address is
  // unique.
  bool found = SEEKSQL(ctx, "MAEENCON", &rows, {"EMAILCON"}, {Value(email)}, {},
                       true, &failed);
  int count = 0;
  if (found) {
    count = RowsOf(ctx,
                   "SELECT TOP 2 KOEN FROM MAEENCON WITH ( NOLOCK ) "
                   "WHERE EMAILCON=" +
                       SqlLiteral(Value(email)));
    // A failed count leaves count at -1, and the check below answers that as "email no
    // encontrado".
    if (count < 0) failed = true;
  }
  // Without error_flag a database failure gets the same answer as an unknown address and raises no
  // flag.
  if (failed && error_flag) *request.error = true;
  if (!found || count < 1) {
    request.Standard("", "0", "email no encontrado");
    return false;
  }
  if (count > 1) {
    request.Standard("", "0", "email asociado a mas de un contacto");
    return false;
  }
  contact->koen = VCC(rows, "KOEN").text();
  contact->rutcontact = VCC(rows, "RUTCONTACT").text();
  contact->nokocon = VCC(rows, "NOKOCON").text();
  contact->direcon = VCC(rows, "DIRECON").text();
  contact->clavecon = VCC(rows, "CLAVECON").text();
  contact->autorizado = VCC(rows, "AUTORIZADO").logical();
  return true;
}

int EmailUsers(const Context& ctx, std::string_view email,
               std::string_view except, std::string* error) {
  std::string sql =
      "SELECT TOP 1 KOEN FROM MAEENCON WITH ( NOLOCK ) WHERE EMAILCON=" +
      SqlLiteral(Value(Trim(email)));
  if (!except.empty()) {
    // With except, rows whose address equals the one being changed are left out, so when email
    // equals except the result is 0.
    sql += " AND EMAILCON<>" + SqlLiteral(Value(Trim(except)));
  }
  return RowsOf(ctx, sql, error);
}

}  // namespace web_accounts

using web_accounts::Contact;

void LOGINCONTACTO(JsonRequest& r) {
  Context& ctx = r.ctx;
  MemberReader datos = r.root.Object("datos");
  std::string email = datos.Text("email");
  std::string clave = datos.Text("clave");
  if (r.Invalid()) return;
  // The shut check comes before the lookup, so a shut address is answered without reading
  // MAEENCON.
  if (WebSignInShut(ctx, email)) return r.Standard("", "0", kTooManyFailures);

  Contact c;
  if (!web_accounts::FindContact(r, email, true, &c)) return;
  // substr(0, 6) takes the whole text when the password is shorter; CLAVECON is compared as read.
  if (c.clavecon != TRANFOCLAV(clave.substr(0, 6))) {
    WebSignInFailed(ctx, email);
    return r.Standard("", "0", "clave de contacto no corresponde");
  }
  // Failures are cleared as soon as the password matches, even when the AUTORIZADO check then
  // refuses.
  WebSignInPassed(ctx, email);
  if (!c.autorizado) {
    return r.Standard(
        "", "0",
        "no posee permiso para realizar transacciones a nombre del "
        "autorizador");
  }

  std::string vendedor;
  std::string modalidad;
  RecordArray maeen;
  // The seller comes from the customer's TIPOSUC 'P' row; without that row, or with KOFUWEB blank,
  // vendedorweb and modalidadweb both go out empty.
  if (SEEKSQL(ctx, "MAEEN", &maeen, {"KOEN", "TIPOSUC"},
              {Value(Trim(c.koen)), Value("P")}, "KOFUWEB")) {
    vendedor = Trim(VCC(maeen, "KOFUWEB").text());
  }
  RecordArray tabfu;
  if (!vendedor.empty() &&
      SEEKSQL(ctx, "TABFU", &tabfu, {"KOFU"}, {Value(vendedor)}, "MODALIDAD")) {
    modalidad = Trim(VCC(tabfu, "MODALIDAD").text());
  }

  std::string session = NewContactSession(ctx, Trim(c.koen));
  *r.reply =
      "{\"consulta\": \"" + JsonEscape(r.consulta) + "\",\"uuid\":\"" +
      r.UuidEcho() +
      "\",\"estado\":{\"codigo\":\"1\",\"mensaje\":\"OK\"},"
      "\"autonomia\":0,\"datos\":[{\"koen\":\"" +
      JsonEscape(c.koen) + "\",\"rutcontact\":\"" + JsonEscape(c.rutcontact) +
      "\",\"nokocon\":\"" + JsonEscape(c.nokocon) + "\",\"direcon\":\"" +
      JsonEscape(c.direcon) + "\",\"vendedorweb\":\"" + JsonEscape(vendedor) +
      "\",\"modalidadweb\":\"" + JsonEscape(modalidad) +
      "\"}],\"sesionid\":\"" + JsonEscape(session) + "\" }";
}

void WEBLOGIN(JsonRequest& r) {
  Context& ctx = r.ctx;
  // Every reply of this command carries the identifier 3.
  r.uuid = std::string(1, '3');
  // "sistema" named the portal in the old fixed session id; it is still
  // required of clients, but a session no longer derives from it.
  r.root.Text("sistema");
  MemberReader datos = r.root.Object("datos");
  std::string email = datos.Text("email");
  std::string clave = datos.Text("clave");
  if (r.Invalid()) return;
  if (WebSignInShut(ctx, email)) return r.Standard("", "0", kTooManyFailures);

  RecordArray tabfu;
  bool failed = false;
  bool found = false;
  {
    std::string transform = TRANFOCLAV(clave.substr(0, 5));
    // The scope masks the transform in the SQL log for this seek only; it ends at the closing
    // brace.
    SqlLogSecretScope secret(ctx, {transform});
    found =
        SEEKSQL(ctx, "TABFU", &tabfu, {"PWFU", "EMAIL"},
                {Value(transform), Value(email)}, "KOFU,NOKOFU", true, &failed);
  }
  if (!found) {
    // A failed query is not counted as a wrong password, so a database fault cannot shut an
    // address.
    if (!failed) WebSignInFailed(ctx, email);
    return r.Standard("", "0",
                      "Funcionario no est\xE1 asociado a ese email en el "
                      "Maestro de Funcionarios");
  }
  WebSignInPassed(ctx, email);
  std::string kofu = VCC(tabfu, "KOFU").text();
  std::string user3 = kofu;
  // VALIDAPERMISO gets the code padded with blanks to three characters: "7" becomes "7  ", and
  // longer codes pass unchanged.
  if (user3.size() < 3) user3.resize(3, ' ');
  if (!VALIDAPERMISO(ctx, user3, "IV000013")) {
    return r.Standard("", "0",
                      "Funcionario no tiene permiso para ver este informe");
  }
  // The session takes the trimmed code, while the reply's "codigo" keeps KOFU as read.
  std::string session = NewStaffSession(ctx, Trim(kofu));
  *r.reply = "{\"consulta\": \"" + JsonEscape(r.consulta) +
             "\",\"sesionid\":\"" + JsonEscape(session) +
             "\",\"estado\":{\"codigo\":\"1\",\"mensaje\":\"OK\"},"
             "\"funcionario\":{\"codigo\":\"" +
             JsonEscape(kofu) + "\", \"nombre\":\"" +
             JsonEscape(Trim(VCC(tabfu, "NOKOFU").text())) + "\"}}";
}

}  // namespace kelmar
