// RESETCLAVECONTACTO, CAMBIACLAVECONTACTO and CAMBIACORREO (web_accounts.h).
#include "core/mail_message.h"
#include "core/settings.h"
#include "db/sql_helpers.h"
#include "db/sql_log.h"
#include "db/sql_text.h"
#include "jsonapi/web_account_rules.h"
#include "jsonapi/web_accounts.h"
#include "mobile/credentials.h"
#include "orders/notice_mail.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

using web_accounts::Contact;

// Refusal texts; kUpdateFailed is always followed by the database's own error text.
constexpr char kWrongPassword[] = "clave de contacto no corresponde";
constexpr char kUpdateFailed[] = "error al actualizar ";

// The contact's update by address, as one statement; false (with the
// refusal set) when it failed.
bool UpdateContact(JsonRequest& r, const std::string& assignment,
                   const std::string& email) {
  std::string error;
  // The address is trimmed and passed through SqlLiteral. `assignment` is inserted as given, so
  // callers quote their own values.
  if (EJECUTESQL(r.ctx,
                 "UPDATE MAEENCON SET " + assignment +
                     " WHERE EMAILCON=" + SqlLiteral(Value(Trim(email))) + " ",
                 &error)) {
    return true;
  }
  r.Standard("", "0", kUpdateFailed + error);
  return false;
}

// Common start of the two changes: the address not shut, the one contact,
// its current password. False with the refusal set.
bool CheckCurrentPassword(JsonRequest& r, const std::string& email,
                          const std::string& clave) {
  // A shut address is refused before any comparison, so no further failure is recorded against it.
  if (WebSignInShut(r.ctx, email)) {
    r.Standard("", "0", kTooManyFailures);
    return false;
  }
  Contact c;
  if (!web_accounts::FindContact(r, email, false, &c)) return false;
  // The sent password goes through the same TRANFOCLAV transform as the stored one. A mismatch
  // records a failure for this address; a match records a pass.
  if (c.clavecon != TRANFOCLAV(clave)) {
    WebSignInFailed(r.ctx, email);
    r.Standard("", "0", kWrongPassword);
    return false;
  }
  WebSignInPassed(r.ctx, email);
  return true;
}

}  // namespace

void RESETCLAVECONTACTO(JsonRequest& r) {
  Context& ctx = r.ctx;
  MemberReader datos = r.root.Object("datos");
  std::string email = datos.Text("email");
  if (r.Invalid()) return;
  Contact c;
  // The contact must exist before a password is generated. When it does not, the refusal comes
  // from FindContact.
  if (!web_accounts::FindContact(r, email, false, &c)) return;

  std::string digits;
  if (!NewResetPassword(&digits)) {
    return r.Standard("", "0", "no fue posible generar la clave");
  }
  std::string transform = TRANFOCLAV(digits);
  // The transformed value is kept out of the SQL log for the rest of the handler. The plain digits
  // reach only the mail, never SQL.
  SqlLogSecretScope secret(ctx, {transform});
  std::string error;
  if (!EJECUTESQL(ctx, "BEGIN TRANSACTION", &error)) {
    return r.Standard("", "0", kUpdateFailed + error);
  }
  // UpdateContact has already set the refusal, so only the rollback is left here.
  if (!UpdateContact(r, "CLAVECON=" + SqlLiteral(Value(transform)), email)) {
    EJECUTESQL(ctx, "ROLLBACK TRANSACTION");
    return;
  }
  // The password is kept only if the contact can be told it.
  std::string empresa = ctx.inicio != nullptr ? ctx.inicio->cRazonSocial : "";
  MailStatus mail = ENVIACORREO(
      ctx, Trim(email), "Su nueva clave",
      TemplatePairs{
          {"nombre", c.nokocon}, {"clave", digits}, {"empresa", empresa}},
      "resetclavecontacto");
  // The transaction stays open across the mail call. Any status other than kQueued rolls back,
  // leaving CLAVECON as it was.
  if (mail != MailStatus::kQueued) {
    EJECUTESQL(ctx, "ROLLBACK TRANSACTION");
    return r.Standard("", "0", "no fue posible enviar el correo");
  }
  error.clear();
  if (!EJECUTESQL(ctx, "COMMIT TRANSACTION", &error)) {
    EJECUTESQL(ctx, "ROLLBACK TRANSACTION");
    return r.Standard("", "0", kUpdateFailed + error);
  }
  *r.reply =
      web_accounts::ChangeSuccess(r, "Clave reasignada y enviada por correo");
}

void CAMBIACLAVECONTACTO(JsonRequest& r) {
  Context& ctx = r.ctx;
  MemberReader datos = r.root.Object("datos");
  std::string email = datos.Text("email");
  std::string clave = datos.Text("clave");
  std::string nueva = datos.Text("clavenueva");
  if (r.Invalid()) return;
  // The new password's length is checked first, so a short one is refused without counting as a
  // sign-in failure or pass.
  if (nueva.size() < kMinPasswordLength) {
    return r.Standard("", "0", kShortPassword);
  }
  if (!CheckCurrentPassword(r, email, clave)) return;
  std::string transform = TRANFOCLAV(nueva);
  SqlLogSecretScope secret(ctx, {transform});
  // No transaction is used here: the change is a single statement.
  if (!UpdateContact(r, "CLAVECON=" + SqlLiteral(Value(transform)), email)) {
    return;
  }
  *r.reply = web_accounts::ChangeSuccess(r, "Clave cambiada con exito");
}

void CAMBIACORREO(JsonRequest& r) {
  Context& ctx = r.ctx;
  MemberReader datos = r.root.Object("datos");
  std::string email = datos.Text("email");
  std::string clave = datos.Text("clave");
  std::string nuevo = Trim(datos.Text("correonuevo"));
  if (r.Invalid()) return;
  // The new address is trimmed and validated before the current password is checked.
  if (!ValidRecipient(nuevo)) {
    return r.Standard("", "0", "correo nuevo no valido");
  }
  if (!CheckCurrentPassword(r, email, clave)) return;

  // The check and the change in one transaction, so two contacts cannot
  // take one address at the same moment.
  std::string error;
  if (!EJECUTESQL(ctx, "BEGIN TRANSACTION", &error)) {
    return r.Standard("", "0", kUpdateFailed + error);
  }
  // A positive count is reported as a taken address. A negative count is reported as a failed
  // update carrying `error`. Only zero goes on to the change.
  int users = web_accounts::EmailUsers(ctx, nuevo, email, &error);
  if (users != 0) {
    EJECUTESQL(ctx, "ROLLBACK TRANSACTION");
    return r.Standard("", "0",
                      users > 0 ? std::string("correo nuevo ya existe")
                                : kUpdateFailed + error);
  }
  if (!UpdateContact(r, "EMAILCON=" + SqlLiteral(Value(nuevo)), email)) {
    EJECUTESQL(ctx, "ROLLBACK TRANSACTION");
    return;
  }
  error.clear();
  if (!EJECUTESQL(ctx, "COMMIT TRANSACTION", &error)) {
    EJECUTESQL(ctx, "ROLLBACK TRANSACTION");
    return r.Standard("", "0", kUpdateFailed + error);
  }
  *r.reply = web_accounts::ChangeSuccess(r, "correo cambiado con exito");
}

}  // namespace kelmar
