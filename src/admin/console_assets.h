// The console's one style sheet and one script, built into the binary (no
// build step, no framework), and the marks of the page frame that the
// server fills per request.
//
// Thread-safe: constant data.
#ifndef KELMAR_ADMIN_CONSOLE_ASSETS_H_
#define KELMAR_ADMIN_CONSOLE_ASSETS_H_

namespace kelmar {

inline constexpr char kConsoleCssPath[] = "/static/consola.css";
inline constexpr char kConsoleJsPath[] = "/static/consola.js";
extern const char kConsoleCss[];
extern const char kConsoleJs[];

// Replaced by the server: the session's links and logout form, and the
// banners (console open without password, no TLS off the machine).
inline constexpr char kConsoleSessionMark[] = "<!--kelmar-sesion-->";
inline constexpr char kConsoleNoticeMark[] = "<!--kelmar-aviso-->";

}  // namespace kelmar

#endif  // KELMAR_ADMIN_CONSOLE_ASSETS_H_
