// Keeping passwords and web session tokens out of everything the server
// writes down or shows: log files, the SQL log, the request journal
// (PDALOG.LINEA), the activity table and the console's pages.
//
// One rule, MaskSecrets, decides for every such text, whatever form the
// request took and whether or not a processor recognised it:
//
// - A device sign-in ("001" or "VALIDARCLAVE" as its code, compared without
//   surrounding white space and in any letter case, so a request that was
//   refused as unknown still loses its password) has token 4, the
//   password, written as "*****". The password transform is reversible
//   character by character, so it is as secret as the password.
// - The JSON members "clave", "clavenueva", "clavectc" (passwords) and
//   "sesion", "sesionid" (web session tokens, in requests and in the
//   sign-in replies that hand them out) have their whole value written as
//   "*****" between quotes, wherever they stand.
// - A client may percent-encode any part of a request, once or several
//   times, and the processors decode it (LIMPIACADENA, HTMLDECODE after
//   one another). So the rule looks at the text as it came and at each
//   decoding of it in turn, masking at every step before decoding further,
//   so a secret seen at one step cannot be taken apart by the next. A
//   text with a secret comes back in its last decoded form, masked; a text
//   without one comes back unchanged.
//
// The composition root makes MaskSecrets the mask of the process's Logs
// (core/logs.h), so every log line and SQL log entry passes through it;
// the router applies it to activity rows and the console's message, and
// the journal to LINEA.
//
// Thread-safe: pure functions.
#ifndef KELMAR_HTTP_SECRETS_H_
#define KELMAR_HTTP_SECRETS_H_

#include <string>
#include <string_view>

namespace kelmar {

// The rule above, for any text: a whole request, a parameter text, a
// body, a reply, an SQL statement, a journal line.
std::string MaskSecrets(std::string_view text);

// A decoded command text: when its code (token 1) is a sign-in, the same
// text with token 4 written as "*****"; otherwise (or when it has no token
// 4) the text unchanged. Nothing is decoded: for the journal, whose other
// tokens must stay as they are.
std::string MaskSignInCommand(std::string_view command);

// A JSON text with the value of every member named "clave", "clavenueva"
// or "clavectc" (names compared after JSON escapes are undone, so
// "cl\u0061ve" counts) written as "*****" between quotes, whatever kind
// of value it was. The text need not be valid JSON: an unterminated
// string value is masked to the end. Sets *masked (when given) to whether
// anything was masked.
std::string MaskJsonPasswords(std::string_view json, bool* masked = nullptr);

// As MaskJsonPasswords, for the password members and the session members
// "sesion" and "sesionid".
std::string MaskJsonSecrets(std::string_view json, bool* masked = nullptr);

}  // namespace kelmar

#endif  // KELMAR_HTTP_SECRETS_H_
