/*
 * Reads and writes the console's HTTP/1.1 text. ParseConsoleHead turns a request head into a
 * ConsoleHttpHead, or into a status to answer with. It relies on PercentDecode, and through it
 * ValidUtf8, for the path, and on HostWellFormed for Host. DecodeForm feeds query or body fields
 * into a ConsoleRequest, and CookieValue picks one cookie out of a header. ConsoleError and
 * ConsoleRedirect build ConsoleResponse values, and SerializeConsoleResponse turns any response
 * into bytes with the fixed security headers appended. Nothing is kept between calls.
 */
#include "admin/console_http.h"

#include <cctype>
#include <cstdint>

#include "admin/console_security.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// Lower-cases byte by byte; each byte goes through unsigned char because tolower is undefined for
// negative values.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// True only for a non-empty run of visible ASCII with none of the listed separators. It checks the
// method and header field names, so an indented line such as " Host: x" or a name such as "Ho st"
// is refused.
bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127 || c == ':' || c == '(' || c == ')' || c == ',' ||
        c == '/' || c == '"' || c == ';' || c == '<' || c == '>' || c == '=' ||
        c == '@' || c == '[' || c == ']' || c == '?' || c == '{' || c == '}' ||
        c == '\\') {
      return false;
    }
  }
  return true;
}

// Accepts well-formed UTF-8 without NUL. Example: E2 82 AC builds 2, then 0x82, then 0x20AC, which
// is at least 0x800, so it passes. C0 80 builds 0, below kMin[1] = 0x80, so that overlong form is
// refused. A lone continuation byte 80-BF or a lead byte F8-FF falls to the last branch.
bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      if (c == 0) return false;
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The n continuation bytes sit at i+1 to i+n, so i+n must still be an index; a sequence cut
    // off at the end is refused.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

}  // namespace

// Linear scan that returns the first match. Stored names were lower-cased, so `name` must be given
// in lower case to match.
std::string ConsoleHttpHead::Field(std::string_view name) const {
  for (const auto& [k, v] : fields) {
    if (k == name) return v;
  }
  return std::string();
}

int ParseConsoleHead(std::string_view head, ConsoleHttpHead* out) {
  size_t eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // The request line needs exactly two spaces. "GET /a b HTTP/1.1" (three spaces) and a line with
  // one space both give 400.
  if (sp2 == std::string_view::npos ||
      line.find(' ', sp2 + 1) != std::string_view::npos) {
    return 400;
  }
  out->method = std::string(line.substr(0, sp1));
  out->target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::string_view version = line.substr(sp2 + 1);
  // The checks run in this order, so a bad method answers 400 even when the version would also
  // give 505.
  if (!IsToken(out->method)) return 400;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return 505;
  if (out->target.empty() || out->target[0] != '/') return 400;
  size_t question = out->target.find('?');
  std::string_view raw_path = std::string_view(out->target).substr(0, question);
  out->query = question == std::string::npos ? std::string()
                                             : out->target.substr(question + 1);
  // The path is decoded with '+' kept as '+'; the query stays undecoded in `query`.
  if (!PercentDecode(raw_path, false, &out->path)) return 400;

  std::string_view rest =
      eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
  bool has_length = false;
  bool has_host = false;
  while (!rest.empty()) {
    size_t end = rest.find("\r\n");
    std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view()
                                         : rest.substr(end + 2);
    if (field.empty()) continue;
    size_t colon = field.find(':');
    if (colon == std::string_view::npos || !IsToken(field.substr(0, colon))) {
      return 400;
    }
    std::string name = Lower(field.substr(0, colon));
    std::string value(TrimBlanks(field.substr(colon + 1)));
    for (char c : value) {
      if (c == '\0' || c == '\r' || c == '\n') return 400;
    }
    if (name == "content-length") {
      // A second Content-Length is refused even when it repeats the same value. Twelve digits at
      // most keeps n well inside a 64-bit size_t before the limit check.
      if (has_length || value.empty() || value.size() > 12) return 400;
      size_t n = 0;
      for (char c : value) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return 400;
        n = n * 10 + static_cast<size_t>(c - '0');
      }
      if (n > kConsoleBodyLimit) return 413;
      out->content_length = n;
      has_length = true;
    }
    // Two Host fields would let the name checked differ from the name a
    // proxy or the browser went by.
    if (name == "host") {
      if (has_host || !HostWellFormed(value)) return 400;
      has_host = true;
    }
    // Any Transfer-Encoding, chunked or not, gives 501, so a body is only ever delimited by
    // Content-Length.
    if (name == "transfer-encoding") return 501;
    // Content-Length and Host are stored as well, so Field can return them.
    out->fields.emplace_back(std::move(name), std::move(value));
  }
  // The method is checked only after every field, so a malformed field gives 400 ahead of an
  // unsupported method's 501.
  if (out->method != "GET" && out->method != "HEAD" && out->method != "POST") {
    return 501;
  }
  return 0;
}

bool PercentDecode(std::string_view text, bool plus_is_space,
                   std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // "%4" at the end or "%zz" is refused; "%41" gives 'A' (4*16+1 = 65).
      if (i + 2 >= text.size()) return false;
      int hi = HexDigit(text[i + 1]);
      int lo = HexDigit(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out->push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out->push_back(' ');
    } else {
      out->push_back(c);
    }
  }
  // NUL from "%00" and invalid bytes such as a lone "%FF" are caught here, after the whole text is
  // decoded. On failure `out` keeps the partial result.
  return ValidUtf8(*out);
}

// Adds to the maps already in `request`, so a query and a body can be decoded into one request,
// and the first value seen stays in `fields`. Example: "a=1&a=2&&b" gives fields a=1 and b="", and
// lists a=[1,2] and b=[""]; the empty pair is skipped. On failure, pairs before the bad one stay
// added.
bool DecodeForm(std::string_view text, ConsoleRequest* request) {
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view()
                                         : text.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string name, value;
    if (!PercentDecode(pair.substr(0, eq), true, &name)) return false;
    if (eq != std::string_view::npos &&
        !PercentDecode(pair.substr(eq + 1), true, &value)) {
      return false;
    }
    // emplace leaves an existing name untouched, which is what keeps the first value.
    request->fields.emplace(name, value);
    request->lists[name].push_back(std::move(value));
  }
  return true;
}

// Names match exactly and case-sensitively, and the first match wins. Example: "a=1; b=2" with
// name b gives "2". Items without '=' are skipped.
std::string CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    size_t semi = header.find(';');
    std::string_view item = TrimBlanks(header.substr(0, semi));
    header = semi == std::string_view::npos ? std::string_view()
                                            : header.substr(semi + 1);
    size_t eq = item.find('=');
    if (eq != std::string_view::npos && item.substr(0, eq) == name) {
      return std::string(item.substr(eq + 1));
    }
  }
  return std::string();
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 303:
      return "See Other";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Content Too Large";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
  }
  // Unlisted codes still get a phrase, so the status line keeps its three parts.
  return "Status";
}

std::string SerializeConsoleResponse(const ConsoleResponse& r, bool head_only) {
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " +
                    ReasonPhrase(r.status) + "\r\n";
  out += "Content-Type: " + r.content_type + "\r\n";
  for (const auto& [name, value] : r.headers) {
    out += name + ": " + value + "\r\n";
  }
  // Referrer-Policy same-origin, not no-referrer: under no-referrer a
  // browser sends "Origin: null" with its own form posts, which the Origin
  // check would have to let through. same-origin still sends nothing to
  // any other site.
  out +=
      "Content-Security-Policy: default-src 'self'; frame-ancestors 'none'\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Referrer-Policy: same-origin\r\n"
      "Cache-Control: no-store\r\n";
  // This is the body's size even for HEAD, so a HEAD answer reports the length a GET would get
  // while sending no body.
  out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  if (!head_only) out += r.body;
  return out;
}

ConsoleResponse ConsoleError(int status, std::string_view text) {
  ConsoleResponse r;
  r.status = status;
  // The title is the code and its phrase, such as "404 Not Found". `text` is HTML-escaped, so
  // callers pass plain text.
  r.body = ConsoleLayout(std::to_string(status) + " " + ReasonPhrase(status),
                         "<p>" + HtmlEscape(text) + "</p>");
  return r;
}

ConsoleResponse ConsoleRedirect(std::string_view location) {
  ConsoleResponse r;
  r.status = 303;
  // No body is built; Content-Type stays the default.
  r.headers.emplace_back("Location", std::string(location));
  return r;
}

}  // namespace kelmar
