// Sending JSON protocol requests to a server under test as the shops and
// portals send them, and reading the answers back.
//
// Thread-safe: pure functions.
#ifndef KELMAR_TESTS_SUPPORT_JSON_CLIENT_H_
#define KELMAR_TESTS_SUPPORT_JSON_CLIENT_H_

#include <string>
#include <string_view>

#include "support/gunzip.h"

namespace kelmar::testing {

// `text` with every byte but ASCII letters, digits and "-_.~"
// percent-encoded (upper-case hex).
inline std::string UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
        c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The request target of `json` sent by `machine`: "/getJSON?validator3="
// and the URL-encoded envelope ",MACHINE,0,0|" + json.
inline std::string JsonTarget(std::string_view machine, std::string_view json) {
  std::string envelope = ",";
  envelope += machine;
  envelope += ",0,0|";
  envelope += json;
  return "/getJSON?validator3=" + UrlEncode(envelope);
}

// A reply body as text: inflated when it is a gzip stream (the server zips
// the answers of registered machines), else as it came.
inline std::string InflatedBody(const std::string& body) {
  std::string text;
  if (body.rfind("\x1f\x8b", 0) == 0 && Gunzip(body, &text)) return text;
  return body;
}

}  // namespace kelmar::testing

#endif  // KELMAR_TESTS_SUPPORT_JSON_CLIENT_H_
