// The pure parts of outgoing mail: the mail settings as one value, the
// recipient rule, body templates, the option line shown in the SQL log and
// the message text handed to the SMTP server.
//
// Text is code page 1252 bytes throughout; the message declares
// charset=windows-1252 and travels quoted-printable, so any byte survives a
// 7-bit mail path. Thread-safe: pure functions.
#ifndef KELMAR_CORE_MAIL_MESSAGE_H_
#define KELMAR_CORE_MAIL_MESSAGE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace kelmar {

class TInicio;

// The mail settings a send uses, trimmed.
struct MailSettings {
  std::string host;       // mail.host
  std::string port;       // mail.host.starttls.port; "25" when empty
  bool starttls = false;  // mail.host.starttls: TLS required
  bool auth = false;      // Autenticacion
  std::string user;       // mail.user
  std::string pass;       // mail.pass
  std::string from;       // mail.from: envelope sender and From address
  std::string nombre;     // Nombre: From display name

  // The members of the settings object, trimmed; an empty port is "25".
  // While serving, take them through TInicio::Mail(), which holds the lock
  // a settings save changes them under.
  static MailSettings From(const TInicio& inicio);
};

// Name and value pairs filling a template.
using TemplatePairs = std::vector<std::pair<std::string, std::string>>;

// The notice footer ENVIARCORREOAVISOBLAT appends after CR LF CR LF.
extern const char kNoticeFooter[];

// A recipient is one address: exactly one "@" with text on both sides, no
// blank, CR, LF, "<", ">", ",", ";" or other control byte, at most 254
// bytes. Anything else could name several recipients or break the SMTP
// dialogue, so it is refused.
bool ValidRecipient(std::string_view address);

// APPLYTEMPLATE: `text` with each "{{name}}" whose name matches a pair
// exactly replaced by that pair's value trimmed (the first pair of a name
// wins); placeholders without a pair stay. One pass over `text`: a value
// holding "{{other}}" is copied, never expanded. With `html`, & < > " '
// in values become entities, so a value cannot add markup. Empty `pairs`
// give `text` unchanged.
std::string APPLYTEMPLATE(std::string_view text, const TemplatePairs& pairs,
                          bool html);

// Finds template `name` in `dir`/templates: name + ".html" first, then
// name + ".txt". Returns false when neither can be read or the name could
// leave the folder (empty, "/", "\" or ".."); else sets *text and *html.
bool ReadMailTemplate(const std::string& dir, std::string_view name,
                      std::string* text, bool* html);

// The option line a send is logged with: host, port, STARTTLS, the
// authentication (the password as "*****"), sender, name, recipient,
// subject and the body's content type, in the order the settings dialog
// shows them.
std::string MailOptionLine(const MailSettings& settings,
                           std::string_view recipient, std::string_view subject,
                           bool html);

// The whole message: From "nombre" <from>, To, Subject (an RFC 2047 word
// when not ASCII), Date (RFC 5322, from `now`), Message-ID (`id_token`
// before the sender's domain), MIME headers for text/plain or text/html
// with charset=windows-1252 and quoted-printable, a blank line and the
// body. Line breaks are CR LF; CR and LF inside header data become blanks.
std::string BuildMailMessage(const MailSettings& settings,
                             std::string_view recipient,
                             std::string_view subject, std::string_view body,
                             bool html, Clock::TimePoint now,
                             std::string_view id_token);

// Quoted-printable (RFC 2045) of `text`: CR LF and lone LF are line
// breaks; lines are wrapped at 76 characters with soft breaks; a "." that
// starts a line is encoded, so no line of the body can end the SMTP data.
std::string QuotedPrintable(std::string_view text);

// `text` as a header value: unchanged when it is printable ASCII, else one
// or more RFC 2047 "=?windows-1252?Q?...?=" words. CR and LF become
// blanks first.
std::string HeaderWord(std::string_view text);

}  // namespace kelmar

#endif  // KELMAR_CORE_MAIL_MESSAGE_H_
