// Remote authorisation by e-mail of customers waiting in KASIEN: the form
// a mail link opens ("W100", "WEBCONFIRMACION"), the one-click accept
// ("W100a") and reject ("W100r"), and the form's submission ("W1001").
// Each answers with an HTML page and tells the requester by mail.
//
// Links: tokens 3 to 7 are the customer code, branch, request date
// (yyyymmdd), request time (seconds since midnight) and requester's
// address; token 8 the signature when links are signed
// (orders/authorisation_sign.h).
//
// Threads: any worker. Accept and reject each run as one transaction on
// the worker's own connection; the mail is queued after the commit.
#ifndef KELMAR_ORDERS_AUTHORISATION_H_
#define KELMAR_ORDERS_AUTHORISATION_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mobile/command_table.h"
#include "orders/authorisation_sign.h"

namespace kelmar {

void CmdWebConfirmacion(MobileRequest& request);    // "W100"
void CmdAceptarEntidad(MobileRequest& request);     // "W100a"
void CmdRechazarEntidad(MobileRequest& request);    // "W100r"
void CmdFormularioEntidad(MobileRequest& request);  // "W1001"

// The fields of a submitted form as browsers send it: the text after the
// first "|" or "%7C" of the undecoded command, leading "&" dropped, cut at
// each "&" and at each piece's first "=", then names and values decoded
// ("+" a blank, %XX a byte). Names keep their letter case; values are not
// trimmed. Decoding after cutting keeps a typed "&", "=" or "|" in its value.
using FormFields = std::vector<std::pair<std::string, std::string>>;
FormFields ReadSubmittedForm(std::string_view raw_command);

// The value of `name` (letter case ignored); false when the form did not
// send it.
bool FormField(const FormFields& fields, std::string_view name,
               std::string* value);

}  // namespace kelmar

#endif  // KELMAR_ORDERS_AUTHORISATION_H_
