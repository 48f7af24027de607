#include "admin/routes.h"

#include <string>

#include "admin/home_page.h"
#include "admin/machines_page.h"
#include "admin/sellers_page.h"
#include "core/logs.h"
#include "platform/files.h"

// The settings dialog page lives in its own files; it joins the table as
// soon as they are part of the build.
#if __has_include("admin/settings_page.h")
#include "admin/settings_page.h"
#define KELMAR_CONSOLE_SETTINGS_PAGE 1
#endif

namespace kelmar {

const std::vector<ConsoleRoute>& ConsoleRoutes() {
  static const std::vector<ConsoleRoute> routes = {
      {"/", HomePage},
      {"/api/actividad", ActivityApi},
      {"/log-sql", SqlLogToggle},
      {"/log-eventos", EventLogToggle},
      {"/maquinas", MachinesPage},
      {"/vendedores", SellersPage},
#ifdef KELMAR_CONSOLE_SETTINGS_PAGE
      {"/configuracion", SettingsPage},
#endif
  };
  return routes;
}

void ConsoleJournal(const ConsoleEnv& env, std::string_view client_ip,
                    std::string_view text) {
  if (env.ctx == nullptr || env.ctx->logs == nullptr) return;
  std::string file = env.workdir.empty() ? std::string("Consola.txt")
                                         : JoinPath(env.workdir, "Consola.txt");
  env.ctx->logs->LOGFILE(file, {std::string(client_ip), std::string(text)});
}

}  // namespace kelmar
