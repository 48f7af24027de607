// Keeping sign-in passwords out of everything the server writes down.
//
// Two kinds of password travel in requests: token 4 of a device sign-in,
// and the JSON members "clave", "clavenueva" and "clavectc" of the web
// sign-in and contact commands (whatever the command: a member of that
// name is a password wherever it stands). The password transform is
// reversible character by character, so it is as secret as the password.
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
// start, after a "=" or "/" or after the envelope that follows one, or a JSON
// password member, the decoded form comes back with every such password
// (up to the next "|" or the end of the text; a member's whole value)
// written as "*****"; otherwise the text comes back unchanged.
std::string MaskSignInText(std::string_view text);

// A JSON text with the value of every member named "clave", "clavenueva"
// or "clavectc" (names compared after JSON escapes are undone, so
// "cl\u0061ve" counts) written as "*****" between quotes, whatever kind
// of value it was. The text need not be valid JSON: an unterminated
// string value is masked to the end. Sets *masked (when given) to whether
// anything was masked.
std::string MaskJsonPasswords(std::string_view json, bool* masked = nullptr);

}  // namespace kelmar

#endif  // KELMAR_HTTP_SECRETS_H_
