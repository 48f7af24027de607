// CREACONTACTO (web_accounts.h).
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_log.h"
#include "jsonapi/web_account_rules.h"
#include "jsonapi/web_accounts.h"
#include "jsonapi/web_session.h"
#include "mobile/credentials.h"
#include "mobile/webshop_customer.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// Asks SEEKSQL for MAEENCON rows whose RUTCONTACT equals `rut`. The rows are thrown away; only the
// returned flag is used.
bool ContactWithRut(const Context& ctx, const std::string& rut) {
  RecordArray rows;
  return SEEKSQL(ctx, "MAEENCON", &rows, {"RUTCONTACT"}, {Value(rut)},
                 "RUTCONTACT");
}

}  // namespace

void CREACONTACTO(JsonRequest& r) {
  Context& ctx = r.ctx;
  std::string koen = r.root.Text("koen");
  MemberReader datos = r.root.Object("datos");
  NewContact contact;
  contact.koen = koen;
  contact.nombre = datos.Text("nombrectc");
  contact.rut = datos.Text("rutctc");
  contact.fono = datos.Text("fonoctc");
  contact.email = datos.Text("emailctc");
  std::string clave = datos.Text("clavectc");
  // Every member is read before this single check, so the reply names the first missing or
  // ill-typed one. No session or database work runs on bad input.
  if (r.Invalid()) return;
  WebSession session = CheckWebSession(r);
  if (!session.valid || !session.Allows(koen)) return RefuseSession(r);

  std::string code;
  // CustomerCodeOfTaxId both validates the tax id and yields `code`, which the duplicate search
  // below also tries.
  if (!CustomerCodeOfTaxId(contact.rut, &code)) {
    return r.Standard("", "0", "ERROR RUT DE CONTACTO NO VALIDO");
  }
  if (clave.size() < kMinPasswordLength) {
    return r.Standard("", "0", kShortPassword);
  }
  RecordArray maeen;
  if (!SEEKSQL(ctx, "MAEEN", &maeen, {"KOEN"}, {Value(koen)}, "KOEN")) {
    return r.Standard("", "0", "ERROR: Entidad KOEN=" + koen + " no existe.");
  }
  // Contacts keep their tax id with the check digit, with or without dots:
  // the code alone would never find one.
  std::string sent = Trim(contact.rut);
  std::string undotted;
  for (char c : sent) {
    if (c != '.') undotted += c;
  }
  // A stored contact may use any of three spellings. For a sent "12.345.678-5" the search tries
  // the code, "12.345.678-5" and "12345678-5". The third search is skipped when the id had no
  // dots.
  if (ContactWithRut(ctx, code) || ContactWithRut(ctx, sent) ||
      (undotted != sent && ContactWithRut(ctx, undotted))) {
    return r.Standard(
        "", "0",
        "ERROR: Ya existe contacto con rut=" + code + " " + contact.rut);
  }

  // Only the first six characters of the password are transformed and stored. The secret scope
  // keeps the transformed value out of the SQL log while the scope lives.
  contact.transform = TRANFOCLAV(clave.substr(0, 6));
  SqlLogSecretScope secret(ctx, {contact.transform});
  std::string error;
  bool ok = EJECUTESQL(ctx, "BEGIN TRANSACTION", &error);
  if (ok && !Trim(contact.email).empty()) {
    // Checked inside the transaction, so two requests cannot both take
    // the address.
    int users = web_accounts::EmailUsers(ctx, contact.email, "", &error);
    if (users > 0) {
      EJECUTESQL(ctx, "ROLLBACK TRANSACTION");
      return r.Standard(
          "", "0",
          "ERROR: Ya existe contacto con email=" + Trim(contact.email));
    }
    // A negative count means the lookup failed. It leads to the rollback below, and `error` still
    // holds what EmailUsers set.
    ok = users == 0;
  }
  if (ok) {
    error.clear();
    ok = EJECUTESQL(
             ctx,
             "INSERT INTO MAEENCON " + CAMPOVALOR("ing", ContactPairs(contact)),
             &error) &&
         EJECUTESQL(ctx, "COMMIT TRANSACTION", &error);
  }
  if (!ok) {
    EJECUTESQL(ctx, "ROLLBACK TRANSACTION");
    return r.Standard("", "0", "ERROR AL INTENTAR CONFIRMAR CREACION " + error);
  }
  r.Standard("", "1",
             "La creacion del contacto para la entidad ha sido aceptada.");
}

}  // namespace kelmar
