// Web sign-in and the customer contacts' own accounts: LOGINCONTACTO
// (web_accounts.cc), WEBLOGIN (web_accounts.cc), RESETCLAVECONTACTO,
// CAMBIACLAVECONTACTO and CAMBIACORREO (contact_password.cc) and
// CREACONTACTO (contact_create.cc).
//
// Contacts (MAEENCON) are found by e-mail address, and an address belongs
// to one contact: a lookup that finds several answers "email asociado a
// mas de un contacto" and changes nothing, because the UPDATEs go by
// address and would change every contact that shares it. CAMBIACORREO
// refuses an address another contact uses ("correo nuevo ya existe") or
// one that is not a single address ("correo nuevo no valido"), and
// CREACONTACTO a non-empty "emailctc" in use.
//
// Passwords: a new one shorter than five characters is refused (the
// transform reads five). Wrong passwords count against the address and
// shut it for a while (web_account_rules.h); a shut address gets
// "demasiados intentos fallidos, intente mas tarde" without its password
// being checked. Statements carrying a transform are written to the SQL
// log as masked comments; the request logs mask the password members
// (http/secrets.h).
//
// Reply objects are written as text in the protocol's member order, every
// value escaped for JSON:
// - LOGINCONTACTO: {"consulta": "LOGINCONTACTO","uuid":..,"estado":{..},
//   "autonomia":0,"datos":[{"koen",.."modalidadweb"}],"sesionid":".." }
//   with KOEN, RUTCONTACT, NOKOCON and DIRECON as read (padded to their
//   widths); "sesionid" is the contact's session token (web_session.h).
// - WEBLOGIN: {"consulta": "WEBLOGIN","sesionid":"..","estado":{..},
//   "funcionario":{"codigo":"<KOFU as read>", "nombre":"<NOKOFU>"}}: the
//   blank the protocol puts between the code and "nombre" follows the
//   comma. Its refusals carry uuid 3. The permission IV000013 counts only
//   with a valid check number (VALIDAPERMISO), so a hand-made MAEUS row
//   grants nothing.
// - Password and address changes: {"consulta": "<name>","uuid":..,
//   "estado":{"codigo":"1","mensaje":".."} }.
//
// RESETCLAVECONTACTO stores the new password and queues its mail in one
// transaction: the new password is committed only once the mail is queued,
// so a contact whose mail cannot go out (no mail server, an address that is
// not one address, no template, a full queue) keeps the old password and is
// told "no fue posible enviar el correo".
//
// CREACONTACTO needs a session that may act for "koen" (web_session.h).
// Its tax id follows the web-shop rule (CustomerCodeOfTaxId): dots
// dropped, 1 to 8 digits before the "-", else "ERROR RUT DE CONTACTO NO
// VALIDO"; an existing contact is one whose RUTCONTACT is the eight-digit
// code or the tax id as sent (trimmed, with or without its dots), since
// contacts are stored with the check digit.
//
// Threads: any worker, on its own context; each change is one transaction.
#ifndef KELMAR_JSONAPI_WEB_ACCOUNTS_H_
#define KELMAR_JSONAPI_WEB_ACCOUNTS_H_

#include <string>
#include <string_view>

#include "jsonapi/json_frame.h"

namespace kelmar {

void LOGINCONTACTO(JsonRequest& request);
void WEBLOGIN(JsonRequest& request);
void RESETCLAVECONTACTO(JsonRequest& request);
void CAMBIACLAVECONTACTO(JsonRequest& request);
void CAMBIACORREO(JsonRequest& request);
void CREACONTACTO(JsonRequest& request);

// The parts of the contact commands that several files share.
namespace web_accounts {

struct Contact {
  std::string koen;  // the columns as read
  std::string rutcontact;
  std::string nokocon;
  std::string direcon;
  std::string clavecon;
  bool autorizado = false;
};

// The one contact with address `email` (compared as the database compares
// it). Otherwise sets the refusal ("email no encontrado", "email asociado a
// mas de un contacto") and returns false. With `error_flag` a failed
// lookup raises the request's error flag.
bool FindContact(JsonRequest& request, const std::string& email,
                 bool error_flag, Contact* contact);

// 1 when a contact's address is `email` (trimmed) and, with `except` not
// empty, is not `except` either (the address being changed); 0 when none;
// -1 when the lookup failed, with the driver's message in *error.
int EmailUsers(const Context& ctx, std::string_view email,
               std::string_view except, std::string* error);

// {"consulta": "<consulta>","uuid":"<uuid>","estado":{"codigo":"1",
// "mensaje":"<mensaje>"} }
std::string ChangeSuccess(const JsonRequest& request, std::string_view mensaje);

}  // namespace web_accounts

}  // namespace kelmar

#endif  // KELMAR_JSONAPI_WEB_ACCOUNTS_H_
