// The console's small HTTP/1.1 reader and writer: pure text functions, so
// the limits and the decoding are tested without sockets.
//
// Threads: no shared state; any thread.
#ifndef KELMAR_ADMIN_CONSOLE_HTTP_H_
#define KELMAR_ADMIN_CONSOLE_HTTP_H_

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "admin/console_page.h"

namespace kelmar {

// Bodies larger than this are refused (413).
inline constexpr size_t kConsoleBodyLimit = 1024 * 1024;

struct ConsoleHttpHead {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // percent-decoded path
  std::string query;   // undecoded text after "?"
  // Header fields with lower-case names, in order.
  std::vector<std::pair<std::string, std::string>> fields;
  size_t content_length = 0;

  // The value of the first field `name` (lower case); empty when absent.
  std::string Field(std::string_view name) const;
};

// Parses a request head (request line and header fields, up to and without
// the blank line). Returns 0, or the status to answer: 400 for a malformed
// line or field, a second Host field or a malformed one (HostWellFormed in
// admin/console_security.h), 413 for a Content-Length above kConsoleBodyLimit,
// 501 for a chunked body or a method other than GET, HEAD and POST, 505 for a
// version other than HTTP/1.0 or 1.1.
int ParseConsoleHead(std::string_view head, ConsoleHttpHead* out);

// Percent-decodes `text`; with `plus_is_space` "+" becomes a blank (form
// encoding). False when an escape is malformed or the result is not
// well-formed UTF-8 or holds a NUL.
bool PercentDecode(std::string_view text, bool plus_is_space, std::string* out);

// Adds the fields of an "application/x-www-form-urlencoded" text (a query
// or a body) to `request`: the first value of a name in `fields`, every
// value in `lists`. False when a name or value cannot be decoded.
bool DecodeForm(std::string_view text, ConsoleRequest* request);

// The value of cookie `name` in a Cookie header; empty when absent.
std::string CookieValue(std::string_view cookie_header, std::string_view name);

// The status line's reason phrase.
const char* ReasonPhrase(int status);

// The whole response: status line, the response's own headers, the
// console's security headers (content security policy, nosniff, no
// referrer beyond this origin, no caching), Content-Length and
// "Connection: close", then the body unless `head_only`.
std::string SerializeConsoleResponse(const ConsoleResponse& response,
                                     bool head_only);

// A plain answer: `status` with a short HTML page naming `text`.
ConsoleResponse ConsoleError(int status, std::string_view text);

// A redirect after a POST (303) to `location`.
ConsoleResponse ConsoleRedirect(std::string_view location);

}  // namespace kelmar

#endif  // KELMAR_ADMIN_CONSOLE_HTTP_H_
