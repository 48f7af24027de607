#include "http/secrets.h"

#include <vector>

#include "http/decoders.h"

namespace kelmar {
namespace {

constexpr std::string_view kMask = "*****";

bool IsSignInCode(std::string_view code) {
  return code == "001" || code == "VALIDARCLAVE";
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
  for (size_t eq = text->find('='); eq != std::string::npos;
       eq = text->find('=', eq + 1)) {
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

}  // namespace

std::string MaskSignInCommand(std::string_view command) {
  std::string out(command);
  MaskAt(&out, 0);
  return out;
}

std::string MaskSignInText(std::string_view text) {
  // Quick exit for the usual request: no code of a sign-in in any form
  // that decoding could produce.
  if (text.find('%') == std::string_view::npos &&
      text.find("_prct_") == std::string_view::npos &&
      text.find("_PRCT_") == std::string_view::npos &&
      text.find("001") == std::string_view::npos &&
      text.find("VALIDARCLAVE") == std::string_view::npos) {
    return std::string(text);
  }
  // The device path decodes once with LIMPIACADENA; the JSON path decodes
  // with HTMLDECODE first.
  for (std::string decoded :
       {LIMPIACADENA(text), LIMPIACADENA(HTMLDECODE(text))}) {
    if (MaskAll(&decoded)) return decoded;
  }
  return std::string(text);
}

}  // namespace kelmar
