// Keeping sign-in passwords out of everything the server writes down.
//
// A device sign-in ("001" or "VALIDARCLAVE", token 4 the password) may
// reach the server percent-encoded in any part ("%30%30%31%7C..."), so the
// decision is made on the text decoded the way VALIDATOR decodes it
// (LIMPIACADENA). The journal (PDALOG), the activity table, the event log,
// "Comandos_con_error.txt" and "ELSE.txt" all mask through these two
// functions; the SQL log masks the password's transform (db/sql_log.h).
//
// Thread-safe: pure functions.
#ifndef KELMAR_HTTP_SECRETS_H_
#define KELMAR_HTTP_SECRETS_H_

#include <string>
#include <string_view>

namespace kelmar {

// A decoded command text: when its code (token 1) is a sign-in, the same
// text with token 4 written as "*****"; otherwise (or when it has no token
// 4) the text unchanged. For the journal, whose other tokens must stay.
std::string MaskSignInCommand(std::string_view command);

// Any text that may hold a sign-in request (a whole request, a parameter
// text, a body). When its decoded form holds a sign-in command, at the
// start, after a "=" or after the envelope that follows a "=", the decoded
// form comes back with every such password (up to the next "|" or the end
// of the text) written as "*****"; otherwise the text comes back unchanged.
std::string MaskSignInText(std::string_view text);

}  // namespace kelmar

#endif  // KELMAR_HTTP_SECRETS_H_
