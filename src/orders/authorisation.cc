/*
 * Accepts or rejects a customer waiting in KASIEN, either from a one-click mail link or from the
 * submitted authorisation form. Each entry point rebuilds the five request data (from tokens 3 to
 * 8, or from fields parsed by ReadSubmittedForm and FormField), checks the link signature, logs
 * the raw command as an SQL comment, then hands over to Accept or Reject. Accept copies the
 * pending row into MAEEN, taking form values for a few columns, and deletes it from KASIEN. Reject
 * deletes the pending row, and also its contacts and products when nothing else keeps the code.
 * Both run their statements through RunTransaction, set the reply page, and mail the requester
 * only after a commit.
 */
#include "orders/authorisation.h"

#include "core/conventions.h"
#include "core/settings.h"
#include "db/db_logs.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"
#include "db/sql_log.h"
#include "db/sql_text.h"
#include "http/decoders.h"
#include "mobile/frame.h"
#include "orders/authorisation_text.h"
#include "orders/notice_mail.h"
#include "platform/clock.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

constexpr char kEnlaceNoValido[] = "Enlace de autorizaci\xF3n no v\xE1lido";
constexpr char kAceptarNoExiste[] =
    "Entidad a confirmar ya no existe en tabla de confirmaciones<br>verifique "
    "esta situaci\xF3n";
constexpr char kRechazarNoExiste[] =
    "Entidad a confirmar ya no existe en tabla de confirmaciones. verifique "
    "esta situacion";
constexpr char kRechazarNoExisteForm[] =
    "Entidad a confirmar ya no existe en tabla de confirmaciones. verifique "
    "esta situaci\xF3n";
constexpr char kErrorConfirmar[] =
    "ERROR AL INTENTAR CONFIRMAR CREACION<br><br><br>";
constexpr char kErrorRechazar[] = "ERROR AL INTENTAR RECHAZAR CREACION";
constexpr char kAceptada[] =
    "La creaci\xF3n de entidad ha sido aceptada<br>Se enviar\xE1 "
    "informaci\xF3n al correo del solicitante";
constexpr char kRechazada[] =
    "La creacion de entidad ha sido rechazada, Se enviara informacion al "
    "correo del solicitante";
constexpr char kRechazadaForm[] =
    "La creacion de entidad ha sido rechazada. Se enviara informacion al "
    "correo del solicitante";

// The columns "W1001" corrects from the form.
constexpr const char* kCorrected[] = {"NOKOEN", "SIEN", "GIEN",   "DIEN",
                                      "FOEN",   "FAEN", "CPOSTAL"};

// Tokens 3 to 7 map in order to koen, suen, fecha, hora and correo, the same layout
// CmdWebConfirmacion reads.
AuthorisationRequest FromTokens(const Tokens& t) {
  return AuthorisationRequest{t.Get(3), t.Get(4), t.Get(5), t.Get(6), t.Get(7)};
}

std::string Text(RecordArray& rows, std::string_view name) {
  return Trim(VCC(rows, name).text());
}

// dd/mm/yyyy of a yyyymmdd request date; other text as it came.
std::string RequestDate(const std::string& fecha) {
  // Only an 8-character text is rearranged, so digits "12345678" become "78/56/1234"; blank or odd
  // input is shown unchanged in the mail.
  if (fecha.size() != 8) return fecha;
  return fecha.substr(6, 2) + "/" + fecha.substr(4, 2) + "/" +
         fecha.substr(0, 4);
}

std::string RequestTime(const std::string& hora) {
  // The request time travels as text; VAL turns it into seconds, so "45000" gives 45000/3600 = 12
  // hours and 1800/60 = 30 minutes, "12:30".
  return LAHORA(static_cast<long>(VAL(hora)));
}

std::string NowTime(const LocalTime& now) {
  // Seconds are left out, so the mail shows the current time as hh:mm only.
  return LAHORA(now.hour * 3600L + now.minute * 60L);
}

bool ReadPending(const Context& ctx, const AuthorisationRequest& r,
                 RecordArray* rows, bool* error) {
  // A false result covers both a missing row and a failed read; either way the caller answers that
  // the entity no longer exists.
  return SEEKSQL(ctx, "KASIEN", rows, {"KOEN", "SUEN"},
                 {Value(r.koen), Value(r.suen)}, {}, true, error);
}

std::string PendingKey(const AuthorisationRequest& r) {
  // Both values go through SqlLiteral, and the trailing blank lets a caller append further
  // conditions.
  return "KOEN=" + SqlLiteral(Value(r.koen)) +
         " AND SUEN=" + SqlLiteral(Value(r.suen)) + " ";
}

// Runs `statements` as one transaction; on failure rolls back and sets
// *error to the failing statement's message.
bool RunTransaction(const Context& ctx,
                    const std::vector<std::string>& statements,
                    std::string* error) {
  error->clear();
  // If BEGIN itself fails there is nothing to roll back, so the function returns with the BEGIN
  // error.
  if (!EJECUTESQL(ctx, "BEGIN TRANSACTION", error)) return false;
  for (const std::string& sql : statements) {
    if (!EJECUTESQL(ctx, sql, error)) {
      // The rollback result is not checked, so *error keeps the message of the statement that
      // failed rather than any rollback error.
      EJECUTESQL(ctx, "ROLLBACK TRANSACTION");
      return false;
    }
  }
  if (!EJECUTESQL(ctx, "COMMIT TRANSACTION", error)) {
    // A failed commit also rolls back, so the caller sees the same all-or-nothing outcome as for a
    // failed statement.
    EJECUTESQL(ctx, "ROLLBACK TRANSACTION");
    return false;
  }
  return true;
}

// The comment statement that shows the request in the SQL log.
void LogRequest(const Context& ctx, std::string_view command,
                std::string_view text) {
  // Runs as a standalone statement outside any transaction, so the log line stays even when a
  // later accept or reject rolls back.
  EJECUTESQL(ctx, SqlCommentStatement(std::string(command) + " >>>>  " +
                                      std::string(text)));
}

enum class Via { kLink, kForm };

void Accept(MobileRequest& request, const AuthorisationRequest& r, Via via,
            const FormFields* form) {
  Context& ctx = request.ctx;
  RecordArray rows;
  if (!ReadPending(ctx, r, &rows, request.error)) {
    *request.reply = HTMLSOLOCONINFO(kAceptarNoExiste);
    return;
  }
  std::vector<FieldValue> pairs;
  // Every column the pending row returns is copied under its own name, which makes the MAEEN
  // insert mirror the KASIEN row.
  for (size_t i = 1; i < rows.size(); ++i) {
    std::string name = rows.entry(i).name;
    Value v = VCC(rows, name);
    std::string typed;
    if (form != nullptr) {
      // Only the seven kCorrected columns take a form value, and only when the form sent that
      // field (matched without regard to letter case); every other column keeps the pending row's
      // value. The typed value is trimmed.
      for (const char* c : kCorrected) {
        if (name == c && FormField(*form, name, &typed)) v = Value(Trim(typed));
      }
    }
    pairs.emplace_back(name, std::move(v));
  }
  std::string nombre;
  for (const FieldValue& p : pairs) {
    // The name comes from the pairs, so a name corrected in the form is the one that appears in
    // the mail.
    if (p.name == "NOKOEN") nombre = Trim(p.value.text());
  }
  std::string error;
  // Inserting before deleting, inside one transaction, means a failed insert leaves the pending
  // row in place so the request can be tried again.
  if (!RunTransaction(ctx,
                      {"INSERT INTO MAEEN " + CAMPOVALOR("ING", pairs),
                       "DELETE FROM KASIEN WHERE " + PendingKey(r)},
                      &error)) {
    *request.reply = HTMLSOLOCONINFO(kErrorConfirmar + HtmlEscape(error));
    return;
  }
  *request.reply = HTMLSOLOCONINFO(kAceptada);
  // A blank address skips the mail but still leaves the accepted reply; the commit has already
  // happened.
  if (Trim(r.correo).empty()) return;
  LocalTime now = ctx.clock->NowLocal();
  // Form replies add "<br>" before each of the first two line breaks, and use a different subject
  // from link replies.
  std::string br = via == Via::kForm ? "<br>" : "";
  std::string body = "Entidad confirmada: " + nombre + br + "\r\n" +
                     "Fecha Confirmaci\xF3n: " + DTOC(DateOf(now)) +
                     "  Hora de Confirmaci\xF3n: " + NowTime(now) + br +
                     "\r\n" + "Fecha Solicitud: " + RequestDate(r.fecha) +
                     "  Hora de Solicitud: " + RequestTime(r.hora) + "\r\n";
  ENVIARCORREOAVISOBLAT(
      ctx, r.correo,
      via == Via::kForm ? "Correo KELMAR" : "Correo Confirmacion KELMAR", body);
}

void Reject(MobileRequest& request, const AuthorisationRequest& r, Via via,
            const std::string* observacion) {
  Context& ctx = request.ctx;
  RecordArray rows;
  if (!ReadPending(ctx, r, &rows, request.error)) {
    *request.reply = HTMLSOLOCONINFO(via == Via::kForm ? kRechazarNoExisteForm
                                                       : kRechazarNoExiste);
    return;
  }
  // The name is read before the transaction, since the row is deleted inside it and the mail still
  // needs the name.
  std::string nombre = Text(rows, "NOKOEN");
  std::string koen = SqlLiteral(Value(r.koen));
  // The contacts and usual products belong to the customer code, not to
  // the pending row: they go only when no customer and no other pending
  // row keeps that code.
  std::string unused =
      " AND NOT EXISTS (SELECT 1 FROM MAEEN WHERE KOEN=" + koen +
      ") AND NOT EXISTS (SELECT 1 FROM KASIEN WHERE "
      "KOEN=" +
      koen + ")";
  std::string error;
  // The pending row is deleted first, so within the transaction the NOT EXISTS on KASIEN only sees
  // other branches of the same code.
  if (!RunTransaction(ctx,
                      {"DELETE FROM KASIEN WHERE " + PendingKey(r),
                       "DELETE FROM MAEENCON WHERE KOEN=" + koen + unused,
                       "DELETE FROM MAEENPRO WHERE KOEN=" + koen + unused},
                      &error)) {
    *request.reply = HTMLSOLOCONINFO(kErrorRechazar + HtmlEscape(error));
    return;
  }
  *request.reply =
      HTMLSOLOCONINFO(via == Via::kForm ? kRechazadaForm : kRechazada);
  if (Trim(r.correo).empty()) return;
  LocalTime now = ctx.clock->NowLocal();
  std::string body = "Entidad RECHAZADA: " + nombre + "\r\n";
  // Only the form passes an observation; the form field's pre-filled text is sent as it stands
  // when the person leaves it unchanged.
  if (observacion != nullptr) {
    body += "Observaciones: " + *observacion + "\r\n";
  }
  body += "Fecha Rechazo: " + DTOC(DateOf(now)) +
          "  Hora de Rechazo: " + NowTime(now) + "\r\n" +
          "Fecha Solicitud: " + RequestDate(r.fecha) +
          "  Hora de Solicitud: " + RequestTime(r.hora) + "\r\n";
  ENVIARCORREOAVISOBLAT(ctx, r.correo, "Correo Rechazo KELMAR", body);
}

std::string DecodeFormText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Each "+" becomes a blank before any %XX is read, so "%2B" is the only way to get a literal
    // plus.
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() + 0 &&
               HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out +=
          static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

FormFields ReadSubmittedForm(std::string_view raw) {
  // Whichever of "|" or "%7C" (either letter case) comes first marks where the fields begin, since
  // a browser may or may not percent-encode the bar.
  size_t bar = raw.find('|');
  size_t pct = std::string_view::npos;
  for (size_t i = 0; i + 2 < raw.size(); ++i) {
    if (raw[i] == '%' && raw[i + 1] == '7' &&
        (raw[i + 2] == 'C' || raw[i + 2] == 'c')) {
      pct = i;
      break;
    }
  }
  FormFields fields;
  size_t start;
  if (bar != std::string_view::npos &&
      (pct == std::string_view::npos || bar < pct)) {
    start = bar + 1;
  } else if (pct != std::string_view::npos) {
    start = pct + 3;
  } else {
    // With neither separator present the command carries no form, and an empty list makes every
    // later FormField lookup return false.
    return fields;
  }
  std::string_view text = raw.substr(start);
  while (!text.empty() && text.front() == '&') text.remove_prefix(1);
  while (!text.empty()) {
    size_t amp = text.find('&');
    // For example "&koen=7&&suen=a+b&x" gives koen "7", suen "a b" and x with an empty value; the
    // empty piece between "&&" is skipped.
    std::string_view piece = text.substr(0, amp);
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      if (eq == std::string_view::npos) {
        fields.emplace_back(DecodeFormText(piece), std::string());
      } else {
        fields.emplace_back(DecodeFormText(piece.substr(0, eq)),
                            DecodeFormText(piece.substr(eq + 1)));
      }
    }
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return fields;
}

bool FormField(const FormFields& fields, std::string_view name,
               std::string* value) {
  // Fields are scanned in order, so when a name repeats, the first occurrence wins.
  for (const auto& [n, v] : fields) {
    if (EqualsNoCase1252(n, name)) {
      *value = v;
      return true;
    }
  }
  return false;
}

void CmdAceptarEntidad(MobileRequest& request) {
  AuthorisationRequest r = FromTokens(request.tokens);
  // Token 8 is the signature; when no key is configured every link passes and no signature is
  // checked.
  if (!AuthorisationLinkValid(request.ctx, r, request.tokens.Get(8))) {
    *request.reply = HTMLSOLOCONINFO(kEnlaceNoValido);
    return;
  }
  // Logging comes after validation, so rejected links leave no comment in the SQL log.
  LogRequest(request.ctx, "W100a", LIMPIACADENA(request.raw));
  Accept(request, r, Via::kLink, nullptr);
}

void CmdRechazarEntidad(MobileRequest& request) {
  AuthorisationRequest r = FromTokens(request.tokens);
  if (!AuthorisationLinkValid(request.ctx, r, request.tokens.Get(8))) {
    *request.reply = HTMLSOLOCONINFO(kEnlaceNoValido);
    return;
  }
  LogRequest(request.ctx, "W100r", LIMPIACADENA(request.raw));
  Reject(request, r, Via::kLink, nullptr);
}

void CmdFormularioEntidad(MobileRequest& request) {
  FormFields form = ReadSubmittedForm(request.raw);
  AuthorisationRequest r;
  FormField(form, "koen", &r.koen);
  FormField(form, "suen", &r.suen);
  FormField(form, "fechasoli", &r.fecha);
  FormField(form, "horasoli", &r.hora);
  FormField(form, "correo", &r.correo);
  std::string firma, rechazar, aceptar, observacion;
  FormField(form, "firma", &firma);
  FormField(form, "rechazar", &rechazar);
  FormField(form, "aceptar", &aceptar);
  FormField(form, "OBSDELRECHAZO", &observacion);
  // The signature arrives as the hidden "firma" field that CmdWebConfirmacion wrote when its own
  // link was signed.
  if (!AuthorisationLinkValid(request.ctx, r, firma)) {
    *request.reply = HTMLSOLOCONINFO(kEnlaceNoValido);
    return;
  }
  LogRequest(request.ctx, "W1001", LIMPIACADENA(request.raw));
  // Reject is tested first, so a submission naming both buttons rejects; with neither button named
  // the reply stays empty.
  if (!Trim(rechazar).empty()) {
    observacion = Trim(observacion);
    Reject(request, r, Via::kForm, &observacion);
  } else if (!Trim(aceptar).empty()) {
    Accept(request, r, Via::kForm, &form);
  } else {
    request.reply->clear();
  }
}

}  // namespace kelmar
