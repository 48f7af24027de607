/*
 * Builds the shared HTML head and the plain information page used by the authorisation commands,
 * and formats a count of seconds as a clock time.
 */
#include "orders/authorisation_text.h"

#include <cstdio>

namespace kelmar {

std::string AuthorisationPageHead() {
  return "<html><head>  <title>Sistema de Autorizaciones Remotas</title>"
         "<meta name='generador' content='Autorizaciones Remotas via-mail "
         "KELMAR'><meta http-equiv='Content-Type' content='text/html; "
         "charset=windows-1252'></head>";
}

std::string HTMLSOLOCONINFO(std::string_view text) {
  std::string page = AuthorisationPageHead();
  page += "<body><font face='verdana' size=2><br>";
  page += text;
  // The page ends with CR LF after "</html>".
  page += "</font><br></body></html>\r\n";
  return page;
}

std::string LAHORA(long seconds, bool seconds_flag) {
  long s = seconds % 86400;
  // The modulo of a negative value is negative, so a day is added back: -60 gives 86340, "23:59".
  if (s < 0) s += 86400;
  // Since s is below 86400 the hour is at most 23, so "hh:mm:ss" and its terminator fit in 16
  // bytes.
  char buf[16];
  if (seconds_flag) {
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", s / 3600, s % 3600 / 60,
                  s % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%02ld:%02ld", s / 3600, s % 3600 / 60);
  }
  return buf;
}

}  // namespace kelmar
