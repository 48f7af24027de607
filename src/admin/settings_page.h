// The console's settings page, "Configuración": the nine tabs of the
// settings dialog as one form (settings_form.h, numbering_table.h), saved
// into the settings files (settings_file.h).
//
// Routes handled (the console's server passes every request whose path is
// "/configuracion" or starts with "/configuracion/", after its login, Host,
// Origin and CSRF checks):
//   GET  /configuracion                 the page, from the files as they are
//   POST /configuracion                 "Guardar la configuración"
//   POST /configuracion/correo-prueba   "Enviar correo de prueba" with the
//                                       mail tab as typed (field
//                                       "destinatario"), nothing saved
//   POST /configuracion/numeraciones    "Actualizar numeraciones "
//   GET  /configuracion/numero-usado?vendedor=V&numero=N
//                                       text/plain: why N cannot start V's
//                                       numbering, empty when it can (for
//                                       the script's check when a cell is
//                                       left)
// Anything else under /configuracion answers 404; another method 405.
//
// Every form carries the hidden fields "csrf" (the session's token) and
// "version" (the content hash of the settings files it was built from). A
// save whose files changed since answers 409 with the page rebuilt from
// the files; a refused form answers 422 with each reason at its field and
// writes nothing. The buttons of one form post to the other actions with
// "formaction", so a test mail or a numbering save keeps what was typed in
// the other tabs.
//
// Script hooks (optional; the server applies the same rules): inputs with
// data-requiere="field:v1,v2;field2:v" are enabled only while each named
// control has one of the values ("*": any non-empty value); the numbering
// inputs of a prefixed seller carry data-pregunta (the question to ask
// before editing); pick lists are <details data-lista> with "Salir" and
// "Trasladar" buttons; ".ver-caracteres" check boxes name the password
// input they reveal in data-para.
//
// Threads: the console's thread, one request at a time, on the console's
// own context and connection.
#ifndef KELMAR_ADMIN_SETTINGS_PAGE_H_
#define KELMAR_ADMIN_SETTINGS_PAGE_H_

#include <functional>
#include <string>

#include "admin/console_page.h"

namespace kelmar {

// What a save changes beyond the files and must reach every worker's next
// request: the company code, the visit service code and the mail settings
// (the members of the settings object, trimmed).
struct SavedSessionValues {
  std::string empresa;          // cEmpresa
  std::string codigo_servicio;  // cCodigoServicio
  bool lActivoCorreo = false;
  std::string cNombre;
  std::string cFrom;
  std::string cHost;
  bool lTLS = false;
  std::string cTLSPort;
  bool lAutenticacion = false;
  std::string cMailUser;
  std::string cMailPassWord;
  bool lCopiaCliente = false;
};

// Called on the console's thread after a successful save. The console's
// server wires it to whatever hands the values to the workers safely.
using SettingsSavedHook = std::function<void(const SavedSessionValues&)>;

// The page. Without a hook a save updates only the console's own context
// (env.ctx->empresa).
ConsoleResponse SettingsPage(ConsoleEnv& env, const ConsoleRequest& request);
ConsoleResponse SettingsPage(ConsoleEnv& env, const ConsoleRequest& request,
                             const SettingsSavedHook& on_saved);

// The files the page reads and writes.
struct SettingsPaths {
  std::string settings;    // WebSrv32.ini of the working folder: written
  std::string connection;  // where the connection keys are read from
  std::string mail;        // SendMail.properties: written
};
SettingsPaths SettingsPathsOf(const ConsoleEnv& env);

}  // namespace kelmar

#endif  // KELMAR_ADMIN_SETTINGS_PAGE_H_
