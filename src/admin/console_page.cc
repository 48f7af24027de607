/*
 * Builds the HTML frame of every console page. The title is escaped and used in <title> and <h1>,
 * while `body` is inserted unescaped. The session and notice marks are left in the header and
 * above <main> for the server to replace.
 */
#include "admin/console_page.h"

#include "admin/console_assets.h"

namespace kelmar {

std::string ConsoleLayout(std::string_view title, std::string_view body) {
  std::string t = HtmlEscape(title);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"es\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width\">"
      "<title>" +
      t + " - Kelmar WebServer</title><link rel=\"stylesheet\" href=\"" +
      kConsoleCssPath + "\"><script src=\"" + kConsoleJsPath +
      "\" defer></script></head><body><header><a href=\"/\">Kelmar "
      "WebServer</a>" +
      kConsoleSessionMark + "</header>" + kConsoleNoticeMark + "<main><h1>" +
      t + "</h1>\n";
  out += body;
  out += "\n</main></body></html>\n";
  return out;
}

}  // namespace kelmar
