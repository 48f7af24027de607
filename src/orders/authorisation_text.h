// The texts the remote authorisation pages and mails share: the
// information page and the time of a request. Values written into a page
// are escaped with HtmlEscape (platform/html_escape.h, included here).
//
// Thread-safe: pure functions.
#ifndef KELMAR_ORDERS_AUTHORISATION_TEXT_H_
#define KELMAR_ORDERS_AUTHORISATION_TEXT_H_

#include <string>
#include <string_view>

#include "platform/html_escape.h"

namespace kelmar {

// The head lines every authorisation page starts with, up to "</head>":
// "<html><head>  <title>Sistema de Autorizaciones Remotas</title>" and the
// two meta lines (generator, then content type windows-1252).
std::string AuthorisationPageHead();

// HTMLSOLOCONINFO: the information page around `text` (which may hold
// "<br>"): head, "<body><font face='verdana' size=2><br>", the text,
// "</font><br></body></html>", then CR LF. The text is written as given:
// callers escape the values they put in it (HtmlEscape).
std::string HTMLSOLOCONINFO(std::string_view text);

// LAHORA: "hh:mm" (or "hh:mm:ss" with `seconds`) of seconds since
// midnight. Values out of 0..86399 are taken modulo a day; text that is
// not a number reads as 0.
std::string LAHORA(long seconds, bool seconds_flag = false);

}  // namespace kelmar

#endif  // KELMAR_ORDERS_AUTHORISATION_TEXT_H_
