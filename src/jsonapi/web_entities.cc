/*
 * Registers a web-shop customer or a branch of one by copying a template MAEEN row, and for a new
 * customer also inserts its first MAEENCON contact. CREAENTIDAD reads every member first, then
 * checks the action, the session (branches only), the tax id, the password length, the template
 * and duplicate customers, in that order. CustomerPairs turns the template row into the new row's
 * columns, and both inserts run in one transaction with the contact's transformed password kept
 * out of the SQL log. Only after the commit is a confirmation mail sent to the contact's address.
 */
#include "jsonapi/web_entities.h"

#include <algorithm>
#include <vector>

#include "core/conventions.h"
#include "core/settings.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_log.h"
#include "jsonapi/web_account_rules.h"
#include "jsonapi/web_accounts.h"
#include "jsonapi/web_session.h"
#include "mobile/credentials.h"
#include "mobile/webshop_customer.h"
#include "orders/authorisation_text.h"
#include "orders/notice_mail.h"
#include "platform/clock.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// The "entidad" members as sent, untrimmed; trimming happens when CustomerPairs writes them.
struct Entity {
  std::string sucursal;
  std::string nombre;
  std::string rut;
  std::string fono;
  std::string email;
  std::string giro;
  std::string direccion;
  std::string comuna;
  std::string pais;
  std::string ciudad;
};

// Keeps at most the first three bytes of the trimmed text: " Santiago " gives "San", "CL" stays
// "CL".
std::string First3(const std::string& text) {
  std::string t = Trim(text);
  return t.substr(0, std::min<size_t>(3, t.size()));
}

// True when some MAEEN row has `column` equal to `value`; SUEN is not filtered, so a branch row
// counts too.
bool CustomerWith(const Context& ctx, const char* column,
                  const std::string& value) {
  RecordArray rows;
  return SEEKSQL(ctx, "MAEEN", &rows, {column}, {Value(value)}, "KOEN");
}

// The new MAEEN row: the template's columns after the first, in order,
// each with the template's value unless the request sets it.
std::vector<FieldValue> CustomerPairs(RecordArray& tpl, const Entity& e,
                                      const std::string& koen,
                                      const std::string& code, bool customer,
                                      Date today) {
  std::vector<FieldValue> pairs;
  for (size_t i = 1; i < tpl.size(); ++i) {
    const std::string name = tpl.entry(i).name;
    Value v = VCC(tpl, name);
    // A branch gets the template's own KOEN (the caller passes "koenini") and a new SUEN, while
    // RTEN is always the code from the tax id. TIPOSUC is "P" for a customer and "S" for a branch,
    // and any column not named here keeps the template's value.
    if (name == "KOEN") {
      v = Value(koen);
    } else if (name == "RTEN") {
      v = Value(code);
    } else if (name == "SUEN") {
      v = Value(e.sucursal);
    } else if (name == "TIPOSUC") {
      v = Value(customer ? "P" : "S");
    } else if (name == "NOKOEN") {
      v = Value(Trim(e.nombre));
    } else if (name == "NOKOENAMP" || name == "ZOEN") {
      v = Value("");
    } else if (name == "GIEN") {
      v = Value(Trim(e.giro));
    } else if (name == "FOEN") {
      v = Value(Trim(e.fono));
    } else if (name == "EMAILCOMER" || name == "EMAIL") {
      v = Value(Trim(e.email));
    } else if (name == "PAEN") {
      v = Value(First3(e.pais));
    } else if (name == "CIEN") {
      v = Value(First3(e.ciudad));
    } else if (name == "CMEN") {
      v = Value(First3(e.comuna));
    } else if (name == "DIEN") {
      v = Value(Trim(e.direccion));
    } else if (name == "FECREEN") {
      v = Value(today);
    }
    pairs.emplace_back(name, std::move(v));
  }
  return pairs;
}

std::string HourText(const LocalTime& t) {
  // Seconds are dropped: 14:05:59 gives 14*3600 + 5*60 = 50700.
  return LAHORA(t.hour * 3600L + t.minute * 60L);
}

}  // namespace

void CREAENTIDAD(JsonRequest& r) {
  Context& ctx = r.ctx;
  // Taken before any lookup, so "Hora de Solicitud" in the mail is the request's arrival, not its
  // commit.
  LocalTime arrival = ctx.clock->NowLocal();
  std::string accion = r.root.Text("accion");
  std::string koenini = r.root.OptionalText("koenini").value_or("");
  MemberReader datos = r.root.Object("datos");
  MemberReader ent = datos.Object("entidad");
  Entity e;
  e.sucursal = ent.Text("sucursal");
  e.nombre = ent.Text("nombre");
  e.rut = ent.Text("rut");
  e.fono = ent.Text("fono");
  e.email = ent.Text("email");
  e.giro = ent.Text("giro");
  e.direccion = ent.Text("direccion");
  e.comuna = ent.Text("comuna");
  e.pais = ent.Text("pais");
  e.ciudad = ent.OptionalText("ciudad").value_or("");
  MemberReader ctc = datos.Object("contacto");
  NewContact contact;
  contact.nombre = ctc.Text("nombrectc");
  contact.rut = ctc.Text("rutctc");
  contact.fono = ctc.Text("fonoctc");
  contact.email = ctc.Text("emailctc");
  std::string clave = ctc.Text("clavectc");
  if (r.Invalid()) return;

  bool customer = accion == "crearentidad";
  if (!customer && accion != "crearsucursal") {
    return r.Standard("", "0", "ERROR: accion no contemplada");
  }
  if (!customer) {
    WebSession session = CheckWebSession(r);
    if (!session.valid || !session.Allows(koenini)) return RefuseSession(r);
  }
  std::string code;
  // The code derived from the tax id becomes RTEN, and for a new customer also its KOEN and the
  // contact's KOEN.
  if (!CustomerCodeOfTaxId(e.rut, &code)) {
    return r.Standard("", "0", "ERROR RUT DE ENTIDAD NO VALIDO");
  }
  // Only customers are held to kMinPasswordLength; a branch request's "clavectc" is read but never
  // length-checked.
  if (customer && clave.size() < kMinPasswordLength) {
    return r.Standard("", "0", kShortPassword);
  }

  std::string plantilla = koenini;
  if (customer) {
    // With no start settings or a blank template the code "NOEXISTE" is used, which fails the
    // check below unless such a customer exists.
    plantilla = ctx.inicio != nullptr ? Trim(ctx.inicio->cEntidadTemplate) : "";
    if (plantilla.empty()) plantilla = "NOEXISTE";
  }
  if (!CustomerWith(ctx, "KOEN", plantilla)) {
    return r.Standard(
        "", "0", "ERROR: Entidad plantilla KOEN=" + plantilla + " no existe.");
  }
  if (customer) {
    if (CustomerWith(ctx, "RTEN", code)) {
      return r.Standard(
          "", "0", "ERROR: Ya existe entidad con rut=" + code + " " + e.rut);
    }
    if (CustomerWith(ctx, "KOEN", code)) {
      return r.Standard("", "0", "ERROR: Ya existe entidad con koen=" + code);
    }
  }
  // The earlier check accepts any row with that KOEN; this lookup needs the main row with empty
  // SUEN, so a code with only branches fails here.
  RecordArray tpl;
  if (!SEEKSQL(ctx, "MAEEN", &tpl, {"KOEN", "SUEN"},
               {Value(plantilla), Value("")})) {
    return r.Standard(
        "", "0",
        "ERROR ENTIDAD TEMPLATE NO EXISTE EN KELMAR, CORRIJA Y REINTENTE<br>");
  }

  Date today = DateOf(ctx.clock->NowLocal());
  std::vector<FieldValue> row =
      CustomerPairs(tpl, e, customer ? code : plantilla, code, customer, today);
  contact.koen = code;
  contact.direccion = e.direccion;
  // Only the password's first six characters are transformed; the scope below keeps the
  // transformed value out of the SQL log while the transaction runs.
  contact.transform = TRANFOCLAV(clave.substr(0, 6));
  std::string email_ctc = Trim(contact.email);
  {
    SqlLogSecretScope secret(ctx, {contact.transform});
    std::string error;
    bool ok = EJECUTESQL(ctx, "BEGIN TRANSACTION", &error);
    if (ok && customer && !email_ctc.empty()) {
      // More than zero users refuses the email; a negative count sets `ok` false and ends in the
      // rollback below with the error text.
      int users = web_accounts::EmailUsers(ctx, email_ctc, "", &error);
      if (users > 0) {
        EJECUTESQL(ctx, "ROLLBACK TRANSACTION");
        return r.Standard("", "0",
                          "ERROR: Ya existe contacto con email=" + email_ctc);
      }
      ok = users == 0;
    }
    if (ok) {
      error.clear();
      // Short-circuits in order: the MAEEN insert, the MAEENCON insert for a customer only, then
      // the commit; `error` is cleared so the message shows only the failing step's text.
      ok =
          EJECUTESQL(ctx, "INSERT INTO MAEEN " + CAMPOVALOR("ing", row),
                     &error) &&
          (!customer || EJECUTESQL(ctx,
                                   "INSERT INTO MAEENCON " +
                                       CAMPOVALOR("ing", ContactPairs(contact)),
                                   &error)) &&
          EJECUTESQL(ctx, "COMMIT TRANSACTION", &error);
    }
    if (!ok) {
      EJECUTESQL(ctx, "ROLLBACK TRANSACTION");
      return r.Standard("", "0",
                        "ERROR AL INTENTAR CONFIRMAR CREACION " + error);
    }
  }

  // Sent for branches too whenever "emailctc" is non-empty, and only after the commit succeeded.
  if (!email_ctc.empty()) {
    LocalTime now = ctx.clock->NowLocal();
    std::string body = "Entidad confirmada: " + Trim(e.nombre) + "\r\n" +
                       "Fecha Confirmaci\xF3n: " + DTOC(DateOf(now)) +
                       "  Hora de Confirmaci\xF3n: " + HourText(now) + "\r\n" +
                       "Fecha Solicitud: " + DTOC(DateOf(arrival)) +
                       "  Hora de Solicitud: " + HourText(arrival) + "\r\n";
    ENVIARCORREOAVISOBLAT(ctx, email_ctc, "Correo Confirmacion KELMAR", body);
  }
  r.Standard("", "1",
             std::string("La creacion de ") +
                 (customer ? "" : "sucursal para") +
                 " entidad ha sido aceptada.");
}

}  // namespace kelmar
