// The console's pages by path. The server (console_server.h) checks Host,
// Origin, the session and the CSRF token first, then hands GET and POST
// of a listed path to its page.
//
// Threads: the console's threads; the route list is built once and then
// only read, and the journal goes through the context's Logs, which
// serialise their writes.
#ifndef KELMAR_ADMIN_ROUTES_H_
#define KELMAR_ADMIN_ROUTES_H_

#include <string_view>
#include <vector>

#include "admin/console_page.h"

namespace kelmar {

using ConsolePageFn = ConsoleResponse (*)(ConsoleEnv& env,
                                          const ConsoleRequest& request);

struct ConsoleRoute {
  const char* path;
  ConsolePageFn page;
  // The page also serves every path below its own ("/configuracion/...").
  bool subpaths = false;
};

// Every page; a path not listed answers 404.
const std::vector<ConsoleRoute>& ConsoleRoutes();

// Appends `text` to the console's journal Consola.txt (in the working
// folder) with the operator's address: logins, failures, saves (key names
// only), toggles, stops. Never a password.
void ConsoleJournal(const ConsoleEnv& env, std::string_view client_ip,
                    std::string_view text);

}  // namespace kelmar

#endif  // KELMAR_ADMIN_ROUTES_H_
