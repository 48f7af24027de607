/*
 * Decides whether request parameters are UTF-8 and brings them to code page 1252. ParseJsonCharset
 * reads the setting, and DeclaresUtf8 scans header lines for a Content-Type charset via
 * ContentTypeSaysUtf8 and IsUtf8Name. JsonParamsTo1252 combines both with a check of the text
 * itself to choose between Utf8ToCp1252 and an unchanged copy.
 */
#include "http/json_charset.h"

#include "platform/text1252.h"

namespace kelmar {
namespace {

bool IsUtf8Name(std::string_view name) {
  name = TrimBlanks(name);
  // Quotes come off only as a matched pair, so charset="utf-8" matches but a lone opening quote
  // does not.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    name = TrimBlanks(name.substr(1, name.size() - 2));
  }
  return EqualsNoCase1252(name, "utf-8") || EqualsNoCase1252(name, "utf8");
}

// The charset parameter of a Content-Type value names UTF-8.
bool ContentTypeSaysUtf8(std::string_view value) {
  // The media type before the first semicolon is skipped. In "text/plain; q=1; charset=utf8" the
  // second parameter is the one that matches.
  size_t semicolon = value.find(';');
  while (semicolon != std::string_view::npos) {
    std::string_view rest = value.substr(semicolon + 1);
    size_t next = rest.find(';');
    std::string_view param = TrimBlanks(
        next == std::string_view::npos ? rest : rest.substr(0, next));
    size_t eq = param.find('=');
    if (eq != std::string_view::npos &&
        EqualsNoCase1252(TrimBlanks(param.substr(0, eq)), "charset") &&
        IsUtf8Name(param.substr(eq + 1))) {
      return true;
    }
    // next indexes into rest, so the following semicolon sits at semicolon + 1 + next in value.
    semicolon = next == std::string_view::npos ? next : semicolon + 1 + next;
  }
  return false;
}

}  // namespace

JsonCharset ParseJsonCharset(std::string_view setting) {
  setting = TrimBlanks(setting);
  if (setting == "1252") return JsonCharset::kCp1252;
  if (EqualsNoCase1252(setting, "UTF-8") || EqualsNoCase1252(setting, "UTF8")) {
    return JsonCharset::kUtf8;
  }
  return JsonCharset::kAuto;
}

bool DeclaresUtf8(std::string_view request) {
  // The search starts after the first newline, skipping the request line. A request with no
  // newline yields false.
  size_t at = request.find('\n');
  while (at != std::string_view::npos) {
    size_t start = at + 1;
    size_t next = request.find('\n', start);
    std::string_view line = request.substr(start, next == std::string_view::npos
                                                      ? std::string_view::npos
                                                      : next - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The header ends at its empty line; what follows is body.
    if (line.empty()) return false;
    size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        EqualsNoCase1252(TrimBlanks(line.substr(0, colon)), "Content-Type") &&
        ContentTypeSaysUtf8(line.substr(colon + 1))) {
      return true;
    }
    at = next;
  }
  return false;
}

std::string JsonParamsTo1252(std::string_view params, JsonCharset charset,
                             bool declared_utf8, bool* replaced) {
  bool utf8 = false;
  switch (charset) {
    case JsonCharset::kCp1252:
      break;
    case JsonCharset::kUtf8:
      utf8 = true;
      break;
    case JsonCharset::kAuto:
      // A declaration decides at once. Without one, the text must itself contain a well-formed
      // multi-byte UTF-8 character.
      utf8 = declared_utf8 || IsMultibyteUtf8(params);
      break;
  }
  return utf8 ? Utf8ToCp1252(params, replaced) : std::string(params);
}

}  // namespace kelmar
