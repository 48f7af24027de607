// The request-side mail routines: ENVIACORREO, ENVIARCORREOAVISOBLAT and
// the settings dialog's test mail. They resolve the template, write the
// option line to the SQL log and hand the mail to the mail worker
// (core/mailer.h); they never wait for the mail server.
//
// Threads: any worker, each with its own context.
#ifndef KELMAR_ORDERS_NOTICE_MAIL_H_
#define KELMAR_ORDERS_NOTICE_MAIL_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/mail_message.h"
#include "core/mailer.h"

namespace kelmar {

// The addresses of a recipient field: ERP mail fields often hold several,
// separated by ";" or ",". Each part trimmed, empty parts dropped, in field
// order. Nothing is validated here: each part still has to pass
// ValidRecipient.
std::vector<std::string> SplitRecipients(std::string_view field);

// Every routine below sends one mail per address of `recipient`
// (SplitRecipients); an invalid address is refused and logged on its own,
// the others still go. The result is kQueued when any address was queued,
// else the first refusal.

// ENVIACORREO with a body: sends `body` as text/plain to `recipient` with
// `subject`, using the settings object's mail settings. Returns what is
// known when queuing; anything but kQueued was logged and not sent.
MailStatus ENVIACORREO(const Context& ctx, std::string_view recipient,
                       std::string_view subject, std::string_view body);

// ENVIACORREO with a template: the body is template `name` of the program
// folder's "templates" (".html" before ".txt", see APPLYTEMPLATE) filled
// with `pairs`. A template with neither file sends nothing
// (kMissingTemplate, logged).
MailStatus ENVIACORREO(const Context& ctx, std::string_view recipient,
                       std::string_view subject, const TemplatePairs& pairs,
                       std::string_view name);

// ENVIARCORREOAVISOBLAT: `body` + CR LF CR LF + kNoticeFooter, as text.
MailStatus ENVIARCORREOAVISOBLAT(const Context& ctx, std::string_view recipient,
                                 std::string_view subject,
                                 std::string_view body);

// The settings dialog's test mail ("ASUNTO DE PRUEBA", "ESTO ES UN CORREO
// DE PRUEBAS" with the notice footer) to `recipient`, with the settings as
// typed in the dialog (`settings`), saved or not.
MailStatus SendTestMail(const Context& ctx, const MailSettings& settings,
                        std::string_view recipient);

}  // namespace kelmar

#endif  // KELMAR_ORDERS_NOTICE_MAIL_H_
