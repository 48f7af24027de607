// The console's home page: what the server's main window showed (the
// start line, the log switches, the port, the message area and the live
// activity list) and its buttons.
//
// Threads: the console's thread; reads only shared, thread-safe objects
// (settings, logs, activity table, request metrics).
#ifndef KELMAR_ADMIN_HOME_PAGE_H_
#define KELMAR_ADMIN_HOME_PAGE_H_

#include "admin/console_page.h"

namespace kelmar {

// GET "/": the page, with the last rows of the activity table, newest
// first.
ConsoleResponse HomePage(ConsoleEnv& env, const ConsoleRequest& request);

// GET "/api/actividad?desde=N": JSON {"ultimo": M, "mensaje", "sql",
// "eventos", "filas": [[fecha, hora, vendedor, ip, detalle], ...]} with
// the rows numbered above N still in memory, oldest first; the script
// passes M back next time.
ConsoleResponse ActivityApi(ConsoleEnv& env, const ConsoleRequest& request);

// POST "/log-sql" and "/log-eventos": flip the switch (every worker shares
// it) and return to the home page.
ConsoleResponse SqlLogToggle(ConsoleEnv& env, const ConsoleRequest& request);
ConsoleResponse EventLogToggle(ConsoleEnv& env, const ConsoleRequest& request);

}  // namespace kelmar

#endif  // KELMAR_ADMIN_HOME_PAGE_H_
