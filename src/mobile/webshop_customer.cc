/*
 * Creates a web shop customer from one request. The tax id in token 2 becomes an eight-digit code
 * that serves as both KOEN and RTEN, and the MAEEN row is copied from the template entity named by
 * the context's cEntidadTemplate, with the request's fields laid over it. A MAEENCON contact row
 * follows in the same transaction, with a password taken from the code's first six characters and
 * stored through TRANFOCLAV. Every outcome answers an HTML info page, and after a commit a notice
 * mail goes to the request's e-mail.
 */
#include "mobile/webshop_customer.h"

#include <vector>

#include "core/conventions.h"
#include "core/settings.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_log.h"
#include "mobile/credentials.h"
#include "orders/authorisation_text.h"
#include "orders/notice_mail.h"
#include "platform/clock.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

constexpr char kSinTemplate[] =
    "ERROR ENTIDAD TEMPLATE NO CREADA EN WEBSERVER<br>";
constexpr char kRutExiste[] =
    "ERROR RUT DE ENTIDAD YA EXISTE EN EL SISTEMA<br>";
constexpr char kCodigoExiste[] =
    "ERROR CODIGO DE ENTIDAD YA EXISTE EN EL SISTEMA<br>";
constexpr char kObligatorios[] =
    "ERROR TODOS LOS DATOS DE CREACION DE CLIENTES SON OBLIGATORIOS<br>";
constexpr char kRutNoValido[] = "ERROR RUT DE ENTIDAD NO VALIDO<br>";
constexpr char kTemplateNoExiste[] =
    "ERROR ENTIDAD TEMPLATE NO EXISTE EN KELMAR, CORRIJA Y REINTENTE<br>";
constexpr char kErrorCreacion[] =
    "ERROR AL INTENTAR CONFIRMAR CREACION<br><br><br>";
constexpr char kAceptada[] =
    "La creaci\xF3n de entidad ha sido aceptada<br>Se enviar\xE1 "
    "informaci\xF3n al correo del solicitante";

void Page(MobileRequest& request, std::string_view text) {
  *request.reply = HTMLSOLOCONINFO(text);
}

// A MAEEN row has `column` equal to `code`. Sets *failed when the lookup
// could not run.
bool CustomerWith(const Context& ctx, const char* column,
                  const std::string& code, bool* failed) {
  RecordArray rows;
  bool error = false;
  // SEEKSQL's flag is kept local, so a failure only ever sets *failed and never clears it, and the
  // caller gathers both lookups into one flag.
  bool found = SEEKSQL(ctx, "MAEEN", &rows, {column}, {Value(code)}, column,
                       true, &error);
  if (error) *failed = true;
  return found;
}

std::string First(const std::string& text, size_t n) {
  return text.substr(0, std::min(n, text.size()));
}

}  // namespace

// Traces: "12.345.678-5" gives 12345678 (true), "7.654.321-K" gives 07654321 (true), and text with
// no dash gives eight zeros (false).
bool CustomerCodeOfTaxId(std::string_view tax_id, std::string* code) {
  std::string text = Trim(tax_id);
  size_t dash = text.find('-');
  std::string number;
  if (dash != std::string::npos) {
    for (char c : text.substr(0, dash)) {
      if (c != '.') number += c;
    }
  }
  *code =
      number.size() < 8 ? std::string(8 - number.size(), '0') + number : number;
  if (number.empty() || number.size() > 8) return false;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void CmdCrearClienteMagento(MobileRequest& request) {
  Context& ctx = request.ctx;
  const Tokens& t = request.tokens;
  // The request's arrival, for the buyer's mail.
  LocalTime arrival = ctx.clock->NowLocal();
  std::string plantilla =
      ctx.inicio != nullptr ? Trim(ctx.inicio->cEntidadTemplate) : "";
  if (plantilla.empty()) return Page(request, kSinTemplate);

  std::string code;
  bool valid_code = CustomerCodeOfTaxId(t.Get(2), &code);
  bool failed = false;
  // Both lookups run before the field and validity checks and use the code even when the tax id
  // was not valid, so an existing customer is reported before missing fields are.
  if (CustomerWith(ctx, "RTEN", code, &failed)) {
    return Page(request, kRutExiste);
  }
  if (CustomerWith(ctx, "KOEN", code, &failed)) {
    return Page(request, kCodigoExiste);
  }
  for (size_t i = 2; i <= 11; ++i) {
    if (Trim(t.Get(i)).empty()) return Page(request, kObligatorios);
  }
  if (!valid_code) return Page(request, kRutNoValido);
  // A failed duplicate lookup is acted on only here, so missing fields or an invalid tax id are
  // reported ahead of it.
  if (failed) {
    *request.error = true;
    return Page(request, kErrorCreacion);
  }

  RecordArray tpl;
  bool tpl_error = false;
  if (!SEEKSQL(ctx, "MAEEN", &tpl, {"KOEN", "SUEN"},
               {Value(plantilla), Value("")}, {}, true, &tpl_error)) {
    if (tpl_error) *request.error = true;
    return Page(request, kTemplateNoExiste);
  }

  std::string nombre = Trim(t.Get(3)) + " " + Trim(t.Get(4));
  Date today = DateOf(arrival);
  std::vector<FieldValue> customer;
  // Template columns keep the values read unless overridden below, so any column the request does
  // not supply stays as in the template.
  for (size_t i = 1; i < tpl.size(); ++i) {
    const std::string& name = tpl.entry(i).name;
    Value v = VCC(tpl, name);
    if (name == "KOEN" || name == "RTEN") {
      v = Value(code);
    } else if (name == "SUEN") {
      v = Value("");
    } else if (name == "TIPOSUC") {
      v = Value("P");
    } else if (name == "NOKOEN") {
      v = Value(nombre);
    } else if (name == "GIEN") {
      v = Value(Trim(t.Get(5)));
    } else if (name == "FOEN") {
      v = Value(Trim(t.Get(6)));
    } else if (name == "EMAILCOMER") {
      v = Value(Trim(t.Get(7)));
    } else if (name == "PAEN") {
      v = Value(First(Trim(t.Get(8)), 4));
    } else if (name == "CIEN") {
      v = Value(First(Trim(t.Get(9)), 4));
    } else if (name == "CMEN") {
      v = Value(First(Trim(t.Get(10)), 4));
    } else if (name == "DIEN") {
      v = Value(Trim(t.Get(11)));
    } else if (name == "FECREEN") {
      v = Value(today);
    }
    customer.emplace_back(name, std::move(v));
  }

  // The password is the code's first six characters: tax id 7.654.321-K gives code 07654321 and
  // password 076543.
  std::string password = code.substr(0, 6);
  std::string transform = TRANFOCLAV(password);
  std::vector<FieldValue> contact = {
      {"KOEN", Value(code)},          {"RUTCONTACT", Value(Trim(t.Get(2)))},
      {"SUTRABCON", Value("")},       {"CLAVECON", Value(transform)},
      {"NOKOCON", Value(nombre)},     {"FONOCON", Value(Trim(t.Get(6)))},
      {"FAXCON", Value("")},          {"EMAILCON", Value(Trim(t.Get(7)))},
      {"CARGOCON", Value("MAGENTO")}, {"AREACON", Value("")},
      {"AUTORIZADO", Value(true)},    {"DIRECON", Value(Trim(t.Get(11)))},
  };

  {
    // The contact's insert carries the password transform: the SQL log
    // keeps it masked.
    SqlLogSecretScope secrets(ctx, {transform});
    std::string error;
    // The two inserts share one transaction so that a refused contact leaves no customer row, and
    // the && chain stops at the first refusal, keeping its text in error.
    bool ok = EJECUTESQL(ctx, "BEGIN TRANSACTION", &error);
    if (ok) {
      error.clear();
      ok = EJECUTESQL(ctx, "INSERT INTO MAEEN " + CAMPOVALOR("ING", customer),
                      &error) &&
           EJECUTESQL(ctx, "INSERT INTO MAEENCON " + CAMPOVALOR("ING", contact),
                      &error) &&
           EJECUTESQL(ctx, "COMMIT TRANSACTION", &error);
    } else {
      // When BEGIN itself fails, its text is dropped, and the page shows only the generic message.
      error.clear();
    }
    if (!ok) {
      // Runs after any failure, a failed BEGIN or COMMIT included; its own result is not checked.
      EJECUTESQL(ctx, "ROLLBACK TRANSACTION");
      return Page(request, kErrorCreacion + HtmlEscape(error));
    }
  }

  Page(request, kAceptada);
  std::string hoy = DTOC(today);
  // LAHORA gets seconds since midnight without the seconds, so 14:05:37 passes 50700.
  std::string hora = LAHORA(arrival.hour * 3600 + arrival.minute * 60);
  // A second clock reading, so the confirmation time falls after the inserts while the request
  // time is the arrival read at the start.
  LocalTime now = ctx.clock->NowLocal();
  std::string body = "Entidad confirmada: " + nombre + "\r\n" +
                     "Fecha Confirmaci\xF3n: " + DTOC(DateOf(now)) +
                     "  Hora de Confirmaci\xF3n: " +
                     LAHORA(now.hour * 3600 + now.minute * 60) + "\r\n" +
                     "Fecha Solicitud: " + hoy +
                     "  Hora de Solicitud: " + hora + "\r\n" + "\r\n" +
                     "Clave de ingreso web: " + password + "\r\n";
  // The mail goes to token 7, the address also stored as EMAILCOMER and EMAILCON, and its body
  // carries the plain password.
  ENVIARCORREOAVISOBLAT(ctx, Trim(t.Get(7)), "Correo Confirmacion KELMAR",
                        body);
}

}  // namespace kelmar
