/*
 * Maps each console path to its page function and writes the console journal. The settings page is
 * wrapped so that, when SettingsPage reports saved values, they are copied into the context's
 * shared TInicio inside a single Update callback: company, visit service code and every mail
 * setting.
 */
#include "admin/routes.h"

#include <string>

#include "admin/home_page.h"
#include "admin/machines_page.h"
#include "admin/sellers_page.h"
#include "admin/settings_page.h"
#include "core/logs.h"
#include "core/settings.h"
#include "platform/files.h"

namespace kelmar {

namespace {

// The settings page; a save hands the company, the visit service code and
// the mail settings to every worker's next request.
ConsoleResponse ConfigurationPage(ConsoleEnv& env,
                                  const ConsoleRequest& request) {
  return SettingsPage(env, request, [&env](const SavedSessionValues& v) {
    // Without a context or a shared TInicio the callback does nothing.
    if (env.ctx == nullptr || env.ctx->inicio == nullptr) return;
    env.ctx->inicio->Update([&v](TInicio& i) {
      i.cEmpresa = v.empresa;
      i.cCodigoServicio = v.codigo_servicio;
      i.lActivoCorreo = v.lActivoCorreo;
      i.cNombre = v.cNombre;
      i.cFrom = v.cFrom;
      i.cHost = v.cHost;
      i.lTLS = v.lTLS;
      i.cTLSPort = v.cTLSPort;
      i.lAutenticacion = v.lAutenticacion;
      i.cMailUser = v.cMailUser;
      i.cMailPassWord = v.cMailPassWord;
      i.lCopiaCliente = v.lCopiaCliente;
    });
  });
}

}  // namespace

const std::vector<ConsoleRoute>& ConsoleRoutes() {
  // Built on the first call as a function-local static and only read afterwards; /configuracion is
  // the one route that also serves the paths below it.
  static const std::vector<ConsoleRoute> routes = {
      {"/", HomePage},
      {"/api/actividad", ActivityApi},
      {"/log-sql", SqlLogToggle},
      {"/log-eventos", EventLogToggle},
      {"/maquinas", MachinesPage},
      {"/vendedores", SellersPage},
      {"/configuracion", ConfigurationPage, true},
  };
  return routes;
}

void ConsoleJournal(const ConsoleEnv& env, std::string_view client_ip,
                    std::string_view text) {
  if (env.ctx == nullptr || env.ctx->logs == nullptr) return;
  // With no working folder the journal is the relative name Consola.txt; without a context or its
  // Logs the entry is dropped.
  std::string file = env.workdir.empty() ? std::string("Consola.txt")
                                         : JoinPath(env.workdir, "Consola.txt");
  env.ctx->logs->LOGFILE(file, {std::string(client_ip), std::string(text)});
}

}  // namespace kelmar
