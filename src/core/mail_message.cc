/*
 * Builds the text of outgoing mail without sending it. MailSettings::From copies the trimmed
 * settings. APPLYTEMPLATE fills a template read by ReadMailTemplate. MailOptionLine makes the
 * one-line summary for the log. BuildMailMessage puts together the headers, with NoBreaks,
 * HeaderWord and MailDate, and adds the body encoded by QuotedPrintable. The functions share no
 * state; kHex is the only table used by both encoders.
 */
#include "core/mail_message.h"

#include <ctime>

#include "core/settings.h"
#include "platform/files.h"
#include "platform/text1252.h"

namespace kelmar {

const char kNoticeFooter[] =
    "( Este documento fue generado autom\xE1ticamente desde el sistema KELMAR "
    "Vado-Evoluci\xF3n )";

namespace {

// Uppercase hex digits, as both quoted-printable and the RFC 2047 Q encoding require.
constexpr char kHex[] = "0123456789ABCDEF";

// Each CR and LF becomes a blank, so header data or a log line can never start a new line.
std::string NoBreaks(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

// Each of the five markup characters becomes an entity, one character at a time, so an "&" already
// in the text is escaped again.
void AppendHtmlEscaped(std::string_view text, std::string* out) {
  for (char c : text) {
    switch (c) {
      case '&':
        *out += "&amp;";
        break;
      case '<':
        *out += "&lt;";
        break;
      case '>':
        *out += "&gt;";
        break;
      case '"':
        *out += "&quot;";
        break;
      case '\'':
        *out += "&#39;";
        break;
      default:
        *out += c;
    }
  }
}

// Bytes from 0x20 to 0x7E only; a TAB or any byte of 0x80 or above fails, and empty text passes.
bool PrintableAscii(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// "Sun, 13 Dec 2026 10:05:00 -0300": names are written here, not by
// strftime, so the process locale cannot change them.
std::string MailDate(Clock::TimePoint now) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed",
                                      "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr",
                                        "May", "Jun", "Jul", "Aug",
                                        "Sep", "Oct", "Nov", "Dec"};
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_gmtoff is seconds east of UTC, so -10800 becomes -180 minutes and is written as "-0300".
  long offset = tm.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char buf[64];
  // The % 7 and % 12 keep the indexes within the name tables.
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[tm.tm_wday % 7], tm.tm_mday, kMonths[tm.tm_mon % 12],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, sign,
                offset / 60, offset % 60);
  return buf;
}

}  // namespace

MailSettings MailSettings::From(const TInicio& inicio) {
  MailSettings s;
  s.host = Trim(inicio.cHost);
  s.port = Trim(inicio.cTLSPort);
  // An empty port after trimming falls back to 25.
  if (s.port.empty()) s.port = "25";
  s.starttls = inicio.lTLS;
  s.auth = inicio.lAutenticacion;
  s.user = Trim(inicio.cMailUser);
  s.pass = Trim(inicio.cMailPassWord);
  s.from = Trim(inicio.cFrom);
  s.nombre = Trim(inicio.cNombre);
  return s;
}

bool ValidRecipient(std::string_view address) {
  if (address.empty() || address.size() > 254) return false;
  size_t at = address.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size() ||
      address.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  for (unsigned char c : address) {
    // Checking c <= 0x20 refuses the blank, CR, LF and every other control byte, and 0x7F is
    // refused as well; bytes of 0x80 or above are allowed.
    if (c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == ',' ||
        c == ';') {
      return false;
    }
  }
  return true;
}

// For example, "{{x{{n}}" with the pair n=" Ana " gives "{{xAna". The name "x{{n" has no pair, so
// "{{" is kept and the search restarts just after it.
std::string APPLYTEMPLATE(std::string_view text, const TemplatePairs& pairs,
                          bool html) {
  if (pairs.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) break;
    size_t close = text.find("}}", open + 2);
    // A "{{" with no "}}" after it ends the loop, and the rest of the text is copied unchanged
    // after the loop.
    if (close == std::string_view::npos) break;
    std::string_view name = text.substr(open + 2, close - open - 2);
    const std::string* value = nullptr;
    for (const auto& [n, v] : pairs) {
      if (n == name) {
        value = &v;
        break;
      }
    }
    out.append(text.substr(pos, open - pos));
    if (value == nullptr) {
      // Not ours: keep the "{{" and look for a placeholder after it.
      out += "{{";
      pos = open + 2;
      continue;
    }
    std::string trimmed = Trim(*value);
    if (html) {
      AppendHtmlEscaped(trimmed, &out);
    } else {
      out += trimmed;
    }
    pos = close + 2;
  }
  out.append(text.substr(pos));
  return out;
}

bool ReadMailTemplate(const std::string& dir, std::string_view name,
                      std::string* text, bool* html) {
  std::string n = Trim(name);
  // The name is refused when it could reach outside the templates folder.
  if (n.empty() || n.find_first_of("/\\") != std::string::npos ||
      n.find("..") != std::string::npos) {
    return false;
  }
  std::string base = JoinPath(JoinPath(dir, "templates"), n);
  // The .html template wins when both exist, and it decides *html.
  if (ReadWholeFile(base + ".html", text).ok()) {
    *html = true;
    return true;
  }
  if (ReadWholeFile(base + ".txt", text).ok()) {
    *html = false;
    return true;
  }
  return false;
}

std::string MailOptionLine(const MailSettings& s, std::string_view recipient,
                           std::string_view subject, bool html) {
  std::string line = " -smtp " + s.host + " -port " + s.port;
  if (s.starttls) line += " -starttls ";
  // Only the placeholder appears, never s.pass, so the logged line carries no password.
  if (s.auth) line += " -auth -user " + s.user + " -pass *****";
  line += " -f " + s.from;
  line += " -name \"" + s.nombre + "\" ";
  line += " -t " + Trim(recipient);
  line += " -sub \"" + Trim(subject) + "\" ";
  line += std::string(" -attach \"cuerpo\",") +
          (html ? "text/html" : "text/plain") + ",i ";
  // Breaks in any part, the subject included, become blanks, so the option line stays one line.
  return NoBreaks(line);
}

std::string QuotedPrintable(std::string_view text) {
  std::string out;
  size_t line_len = 0;
  auto emit = [&](std::string_view piece) {
    // A soft break keeps every line within 76 characters, "=" included.
    if (line_len + piece.size() > 75) {
      out += "=\r\n";
      line_len = 0;
    }
    out += piece;
    line_len += piece.size();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The CR of a CR LF pair is dropped and the LF writes the CR LF. A lone CR is below 33, so it
    // is encoded as "=0D".
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n') {
      out += "\r\n";
      line_len = 0;
      continue;
    }
    bool at_line_end =
        i + 1 == text.size() || text[i + 1] == '\n' ||
        (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n');
    bool literal = (c >= 33 && c <= 126 && c != '=') ||
                   ((c == ' ' || c == '\t') && !at_line_end);
    if (c == '.' && line_len == 0) literal = false;
    if (literal) {
      char one[1] = {static_cast<char>(c)};
      emit(std::string_view(one, 1));
    } else {
      // A byte of 0xE1, for example, becomes "=E1".
      char enc[3] = {'=', kHex[c >> 4], kHex[c & 15]};
      emit(std::string_view(enc, 3));
    }
  }
  return out;
}

std::string HeaderWord(std::string_view text) {
  std::string clean = NoBreaks(text);
  // Printable ASCII is returned as it is, and empty text comes back empty.
  if (PrintableAscii(clean)) return clean;
  std::string out;
  std::string word;
  auto flush = [&]() {
    if (word.empty()) return;
    // Later words go on folded header lines, each starting with a blank.
    if (!out.empty()) out += "\r\n ";
    out += "=?windows-1252?Q?" + word + "?=";
    word.clear();
  };
  for (unsigned char c : clean) {
    std::string piece;
    if (c == ' ') {
      piece = "_";
    } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
               (c >= 'a' && c <= 'z') || c == '!' || c == '*' || c == '+' ||
               c == '-' || c == '/') {
      piece = std::string(1, static_cast<char>(c));
    } else {
      piece = {'=', kHex[c >> 4], kHex[c & 15]};
    }
    // An encoded word is at most 75 characters.
    if (word.size() + piece.size() > 75 - 19) flush();
    word += piece;
  }
  flush();
  return out;
}

std::string BuildMailMessage(const MailSettings& s, std::string_view recipient,
                             std::string_view subject, std::string_view body,
                             bool html, Clock::TimePoint now,
                             std::string_view id_token) {
  std::string from = NoBreaks(s.from);
  std::string domain = "localhost";
  size_t at = from.find('@');
  // The domain after the sender's "@" is used in the Message-ID; "localhost" is used when there is
  // none.
  if (at != std::string::npos && at + 1 < from.size()) {
    domain = from.substr(at + 1);
  }
  std::string name = NoBreaks(s.nombre);
  std::string display;
  if (PrintableAscii(name)) {
    // Backslashes are doubled before quotes are escaped. In the other order, the backslash added
    // before each quote would be doubled too.
    display = "\"" +
              ReplaceAllOf(ReplaceAllOf(name, "\\", "\\\\"), "\"", "\\\"") +
              "\"";
  } else {
    display = HeaderWord(name);
  }
  std::string m;
  m += "From: " + display + " <" + from + ">\r\n";
  m += "To: <" + NoBreaks(Trim(recipient)) + ">\r\n";
  m += "Subject: " + HeaderWord(Trim(subject)) + "\r\n";
  m += "Date: " + MailDate(now) + "\r\n";
  m += "Message-ID: <" + NoBreaks(id_token) + "@" + domain + ">\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += std::string("Content-Type: ") + (html ? "text/html" : "text/plain") +
       "; charset=windows-1252\r\n";
  m += "Content-Transfer-Encoding: quoted-printable\r\n";
  // The blank line ends the headers, and the final CR LF ends the body's last line.
  m += "\r\n";
  m += QuotedPrintable(body);
  m += "\r\n";
  return m;
}

}  // namespace kelmar
