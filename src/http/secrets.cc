#include "http/secrets.h"

#include <algorithm>
#include <vector>

#include "http/decoders.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

constexpr std::string_view kMask = "*****";

// Compared loosely on purpose: a code the command table would refuse
// (" 001", "validarclave") still carries the password its sender typed.
bool IsSignInCode(std::string_view code) {
  std::string c = TrimSpace(code);
  return c == "001" || EqualsNoCase1252(c, "VALIDARCLAVE");
}

// Masks the password of a sign-in command starting at `start` of `text`;
// returns false when no sign-in with a password token starts there.
bool MaskAt(std::string* text, size_t start) {
  std::string_view t(*text);
  size_t bar = t.find('|', start);
  if (bar == std::string_view::npos ||
      !IsSignInCode(t.substr(start, bar - start))) {
    return false;
  }
  size_t from = bar + 1;
  for (int bars = 0; bars < 2; ++bars) {
    size_t next = t.find('|', from);
    if (next == std::string_view::npos) return false;  // no password token
    from = next + 1;
  }
  size_t end = t.find('|', from);
  if (end == std::string_view::npos) end = t.size();
  text->replace(from, end - from, kMask);
  return true;
}

// Masks every sign-in of the decoded `text`; false when there is none.
bool MaskAll(std::string* text) {
  bool any = MaskAt(text, 0);
  // "=" ends a parameter name; "/" ends one in the path form
  // ("/getSQL/validator/001|..."), which the router turns into the other.
  for (size_t eq = text->find_first_of("=/"); eq != std::string::npos;
       eq = text->find_first_of("=/", eq + 1)) {
    if (MaskAt(text, eq + 1)) {
      any = true;
      continue;
    }
    // The envelope form: "name=seller,machine,lat,lon|command".
    size_t bar = text->find('|', eq + 1);
    if (bar != std::string::npos && MaskAt(text, bar + 1)) any = true;
  }
  return any;
}

bool IsPasswordMember(std::string_view name) {
  return name == "clave" || name == "clavenueva" || name == "clavectc";
}

bool IsSecretMember(std::string_view name) {
  return IsPasswordMember(name) || name == "sesion" || name == "sesionid";
}

// The JSON string opening at text[at] ('"'): returns the index just past
// its closing quote, or npos when it does not close. With `decoded`, its
// content with the escapes undone (\u escapes above 0x7F become "?": only
// member names are compared, and those are plain ASCII).
size_t ScanString(std::string_view text, size_t at, std::string* decoded) {
  size_t i = at + 1;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') return i + 1;
    if (c != '\\') {
      if (decoded != nullptr) *decoded += c;
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return std::string_view::npos;
    char e = text[i + 1];
    if (e == 'u' && i + 5 < text.size()) {
      int code = 0;
      bool hex = true;
      for (size_t k = i + 2; k < i + 6; ++k) {
        int d = HexDigit(text[k]);
        if (d < 0) hex = false;
        code = code * 16 + (d < 0 ? 0 : d);
      }
      if (hex) {
        if (decoded != nullptr) *decoded += code < 0x80 ? char(code) : '?';
        i += 6;
        continue;
      }
    }
    if (decoded != nullptr) *decoded += e;
    i += 2;
  }
  return std::string_view::npos;
}

size_t SkipBlanks(std::string_view text, size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' ||
                             text[i] == '\r' || text[i] == '\n')) {
    ++i;
  }
  return i;
}

// The end of the JSON value starting at text[at]: past a string, past the
// bracket that closes an object or list, or at the next "," "}" "]" for a
// bare value. The end of the text when it does not close.
size_t ValueEnd(std::string_view text, size_t at) {
  if (at >= text.size()) return at;
  if (text[at] == '"') {
    size_t end = ScanString(text, at, nullptr);
    return end == std::string_view::npos ? text.size() : end;
  }
  int depth = 0;
  size_t i = at;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      size_t end = ScanString(text, i, nullptr);
      if (end == std::string_view::npos) return text.size();
      i = end;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (c == ',' && depth == 0) {
      return i;
    }
    ++i;
  }
  return text.size();
}

std::string MaskJsonMembers(std::string_view json,
                            bool (*secret)(std::string_view name),
                            bool* masked) {
  std::string out;
  out.reserve(json.size());
  bool any = false;
  size_t copied = 0;  // json[0, copied) is in `out`
  size_t i = json.find('"');
  while (i != std::string_view::npos) {
    std::string name;
    size_t end = ScanString(json, i, &name);
    if (end == std::string_view::npos) break;
    size_t colon = SkipBlanks(json, end);
    if (colon < json.size() && json[colon] == ':' && secret(name)) {
      size_t value = SkipBlanks(json, colon + 1);
      out.append(json.substr(copied, value - copied));
      out += '"';
      out += kMask;
      out += '"';
      copied = end = ValueEnd(json, value);
      any = true;
      i = json.find('"', end);
      continue;
    }
    // Every quote may open a name: a reply wrapped without escaping its
    // quotes (PARSEHTMLVALIDATOR) puts member names where a well-formed
    // scan would see values.
    i = json.find('"', i + 1);
  }
  out.append(json.substr(std::min(copied, json.size())));
  // A request echoed inside a reply's string keeps its members with
  // escaped quotes: \"sesion\":\"...\".
  constexpr std::string_view kQuote = "\\\"";
  for (size_t at = out.find(kQuote); at != std::string::npos;
       at = out.find(kQuote, at + 1)) {
    size_t name = at + kQuote.size();
    size_t close = out.find(kQuote, name);
    if (close == std::string::npos) break;
    size_t colon = SkipBlanks(out, close + kQuote.size());
    if (colon >= out.size() || out[colon] != ':' ||
        !secret(std::string_view(out).substr(name, close - name))) {
      continue;
    }
    size_t value = SkipBlanks(out, colon + 1);
    size_t end;
    if (out.compare(value, kQuote.size(), kQuote) == 0) {
      end = out.find(kQuote, value + kQuote.size());
      end = end == std::string::npos ? out.size() : end + kQuote.size();
    } else {
      end = out.find_first_of(",}]\\", value);
      if (end == std::string::npos) end = out.size();
    }
    out.replace(value, end - value,
                std::string(kQuote) + std::string(kMask) + std::string(kQuote));
    any = true;
  }
  if (masked != nullptr) *masked = any;
  return out;
}

// False when `text` cannot hold a secret in any form decoding could give,
// so the usual request skips the decoding.
bool MayHoldSecret(std::string_view text) {
  for (std::string_view hint :
       {"%", "_prct_", "_PRCT_", "001", "clave", "sesion", "\\u", "&#"}) {
    if (text.find(hint) != std::string_view::npos) return true;
  }
  return Upper1252(text).find("VALIDARCLAVE") != std::string::npos;
}

// The next decoding of `text` a processor could make, or `text` itself
// when none changes it.
std::string DecodeOnce(const std::string& text) {
  std::string next = LIMPIACADENA(text);
  if (next == text) next = LIMPIACADENA(HTMLDECODE(text));
  return next;
}

// Decodings looked at beyond the text as it came. The processors decode at
// most twice; the rest covers texts decoded again by hand.
constexpr int kDecodings = 6;

}  // namespace

std::string MaskJsonPasswords(std::string_view json, bool* masked) {
  return MaskJsonMembers(json, &IsPasswordMember, masked);
}

std::string MaskJsonSecrets(std::string_view json, bool* masked) {
  return MaskJsonMembers(json, &IsSecretMember, masked);
}

std::string MaskSignInCommand(std::string_view command) {
  std::string out(command);
  MaskAt(&out, 0);
  return out;
}

std::string MaskSecrets(std::string_view text) {
  if (!MayHoldSecret(text)) return std::string(text);
  std::string t(text);
  bool any = false;
  for (int round = 0;; ++round) {
    bool json = false;
    t = MaskJsonSecrets(t, &json);
    if (MaskAll(&t) || json) any = true;
    if (round == kDecodings) break;
    std::string next = DecodeOnce(t);
    if (next == t) break;
    t = std::move(next);
  }
  return any ? t : std::string(text);
}

}  // namespace kelmar
