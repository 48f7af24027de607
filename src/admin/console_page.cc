// Temporary stand-ins so the settings page links before the console's
// server brings the real ones.
#include "admin/console_page.h"

namespace kelmar {

std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string ConsoleLayout(std::string_view title, std::string_view body) {
  return "<!DOCTYPE html><html lang=\"es\"><head><meta "
         "charset=\"utf-8\"><title>" +
         HtmlEscape(title) + "</title></head><body><h1>" + HtmlEscape(title) +
         "</h1>" + std::string(body) + "</body></html>";
}

}  // namespace kelmar
