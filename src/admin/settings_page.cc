/*
 * Serves the console's settings page: SettingsPage sends each request, by path and method, to a
 * plain render, Save, TestMail, Numbering or UsedNumber. Each handler starts from LoadFiles, which
 * reads the settings, connection and mail files and hashes their texts into a version. Fresh turns
 * that into a PageState, adding pick lists and sellers from the database, and Render builds the
 * whole form from it. Save checks the posted version against the files as they are now, validates
 * the form, rewrites the settings file and, when its text changed, the mail file, then calls the
 * hook and rebuilds the page from what was written. TestMail and Numbering keep what was typed,
 * through Typed, and never write the settings files.
 */
#include "admin/settings_page.h"

#include <map>
#include <vector>

#include "admin/numbering_table.h"
#include "admin/settings_file.h"
#include "admin/settings_form.h"
#include "core/config_values.h"
#include "core/logs.h"
#include "core/mail_message.h"
#include "core/mailer.h"
#include "core/settings.h"
#include "db/sql_text.h"
#include "orders/numbering.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text1252.h"

namespace kelmar {

namespace {

constexpr char kPath[] = "/configuracion";
constexpr char kGrabada[] = "Su configuración fue grabada";
// Shown after a save when ConnectionChanged reports a change; each CR LF becomes a line break in
// MessageHtml.
constexpr char kReiniciar[] =
    "Existen cambios en la configuración principal de conexión.\r\nSe "
    "suguiere cerrar el Web-Server y volverlo a cargar\r\nEstos cambios solo "
    "se harán efectivos luego de reiniciar la aplicación";
// Goes with status 409 when the posted version no longer matches the hash of the files.
constexpr char kCambio[] =
    "La configuración cambió desde que abrió esta página; revísela y grabe "
    "de nuevo";

// The three file texts, their hash and the values parsed from them, as one snapshot taken by
// LoadFiles.
struct Loaded {
  SettingsTexts texts;
  std::string version;
  SettingsValues values;
  std::string error;  // a file that could not be read
};

// Reads the files in the order settings, connection, mail and stops at the first failure: a failed
// read leaves s failing, so the later reads are skipped and their texts stay empty. The version
// and the values are still computed from whatever was read, so a caller must check error before it
// writes anything.
Loaded LoadFiles(const ConsoleEnv& env) {
  SettingsPaths paths = SettingsPathsOf(env);
  Loaded l;
  Status s = ReadFileOrEmpty(paths.settings, &l.texts.settings);
  if (s.ok()) {
    // When the connection keys live in the settings file itself, its text is copied instead of
    // read a second time, so both texts in the hash are the same read.
    if (paths.connection == paths.settings) {
      l.texts.connection = l.texts.settings;
    } else {
      s = ReadFileOrEmpty(paths.connection, &l.texts.connection);
    }
  }
  if (s.ok()) s = ReadFileOrEmpty(paths.mail, &l.texts.mail);
  if (!s.ok()) l.error = s.message();
  // The hash covers all three texts, so an edit to any one of them changes the version, and a form
  // built before that edit answers 409 on save.
  l.version = FilesHash({l.texts.settings, l.texts.connection, l.texts.mail});
  l.values = LoadSettings(l.texts);
  return l;
}

// Turns rows of (code, name) into pick items whose value is the code and whose label is "code
// name": a row {"01", "Central"} becomes {"01", "01 Central"}. A failed query gives an empty list,
// and its error is dropped.
std::vector<PickItem> Items(Context& ctx, const std::string& sql,
                            const char* code, const char* name) {
  std::vector<std::vector<std::string>> rows;
  std::string error;
  std::vector<PickItem> items;
  if (!ReadTextRows(ctx, sql, {code, name}, &rows, &error)) return items;
  for (const auto& r : rows) items.push_back({r[0], r[0] + " " + r[1]});
  return items;
}

SettingsLists LoadLists(Context& ctx, const std::string& company,
                        std::vector<SellerNumbering>* sellers) {
  SettingsLists lists;
  lists.companies = Items(
      ctx, "SELECT EMPRESA,RAZON FROM CONFIGP  WITH (NOLOCK) ORDER BY EMPRESA",
      "EMPRESA", "RAZON");
  lists.documents =
      Items(ctx, "SELECT TIDO,NOTIDO FROM TABTIDO WITH (NOLOCK) ORDER BY TIDO",
            "TIDO", "NOTIDO");
  // Warehouses are only those of the given company; the code goes through SqlLiteral before it
  // joins the statement.
  lists.warehouses =
      Items(ctx,
            "SELECT * FROM TABBO WITH (NOLOCK)  WHERE  TABBO.EMPRESA=" +
                SqlLiteral(Value(company)) + "  ORDER BY KOSU,KOBO ",
            "KOBO", "NOKOBO");
  // The loading error is not shown; the sellers list and its picks hold whatever was loaded.
  std::string error;
  LoadSellerNumbering(ctx, sellers, &error);
  for (const SellerNumbering& s : *sellers) {
    lists.sellers.push_back({s.code, s.code + " " + s.name});
  }
  return lists;
}

// Everything Render needs for one answer; version is echoed back in the form's hidden field.
struct PageState {
  SettingsValues values;
  SettingsLists lists;
  SettingsErrors errors;
  std::string version;
  std::vector<SellerNumbering> sellers;
  std::map<std::string, std::string> numbering_errors;
  std::string numbering_message;
  std::vector<std::string> messages;  // UTF-8, shown at the top
};

// Splits on CR LF, escapes each line and joins them with <br>: "a\r\nb" becomes "a<br>b".
std::string MessageHtml(const std::string& text) {
  std::string out;
  for (std::string_view line : SplitText(text, "\r\n")) {
    if (!out.empty()) out += "<br>";
    out += HtmlEscape(line);
  }
  return out;
}

// Builds the paragraph naming the files, the messages, the form with its csrf and version fields,
// the tab bar, the tabs and the buttons, then wraps it all in the console layout with the given
// status.
ConsoleResponse Render(const ConsoleEnv& env, const ConsoleRequest& request,
                       const PageState& p, int status) {
  SettingsPaths paths = SettingsPathsOf(env);
  std::string body;
  body += "<p class=\"archivos\">Se graba en <code>" +
          HtmlEscape(paths.settings) + "</code>";
  if (paths.connection != paths.settings) {
    body += "; la conexión se lee al iniciar de <code>" +
            HtmlEscape(paths.connection) + "</code>";
  }
  body += "; correo en <code>" + HtmlEscape(paths.mail) + "</code>";
  // The port is shown only when both the context and its settings object exist; cIpPuerto is code
  // page 1252 text, so it is converted to UTF-8 before escaping.
  if (env.ctx != nullptr && env.ctx->inicio != nullptr) {
    body += ". Puerto en uso : " +
            HtmlEscape(Cp1252ToUtf8(env.ctx->inicio->cIpPuerto));
  }
  body += "</p>\n";
  for (const std::string& m : p.messages) {
    body +=
        "<p class=\"mensaje\" title=\"ATENCION\">" + MessageHtml(m) + "</p>\n";
  }
  body +=
      "<form method=\"post\" action=\"/configuracion\" "
      "class=\"configuracion\" accept-charset=\"UTF-8\">\n"
      "<input type=\"hidden\" name=\"csrf\" value=\"" +
      HtmlEscape(request.csrf) +
      "\">\n<input type=\"hidden\" name=\"version\" value=\"" +
      HtmlEscape(p.version) +
      "\">\n"
      // Enter in a text field submits with the first submit button: make it
      // the save, not the test mail.
      "<button type=\"submit\" hidden tabindex=\"-1\">Guardar la "
      "configuración</button>\n<nav class=\"pestanas\">";
  for (const SettingsTab& t : SettingsTabs()) {
    std::string name = t.name;
    std::string key = t.access_key;
    std::string label = HtmlEscape(name);
    // The access key is found in the lowercased name and that letter is underlined: the name
    // "Correo" with key "c" gives "<u>C</u>orreo".
    if (!key.empty()) {
      size_t at = Lower1252(name).find(key);
      label = HtmlEscape(name.substr(0, at)) + "<u>" +
              HtmlEscape(name.substr(at, 1)) + "</u>" +
              HtmlEscape(name.substr(at + 1));
    }
    body += " <a href=\"#pestana-" + std::string(t.id) + "\"" +
            (key.empty() ? "" : " accesskey=\"" + key + "\"") + ">" + label +
            "</a>";
  }
  body += "</nav>\n";
  body += RenderSettingsTabs(p.values, p.lists, p.errors);
  body +=
      RenderNumberingTab(p.sellers, p.numbering_errors, p.numbering_message);
  body +=
      "<p class=\"botones\"><a class=\"boton\" href=\"/\">Salir</a> "
      "<button type=\"submit\">Guardar la configuración</button></p>\n"
      "</form>\n";
  ConsoleResponse r;
  r.status = status;
  r.body = ConsoleLayout("Configuración", body);
  return r;
}

// The page state from the files, with the lists of the company.
PageState Fresh(ConsoleEnv& env, const Loaded& l) {
  // The lists use the company of the loaded values, not the posted form, so the warehouse list
  // matches the company in the file.
  PageState p;
  p.values = l.values;
  p.version = l.version;
  p.lists = LoadLists(*env.ctx, p.values["empresa"], &p.sellers);
  if (!l.error.empty()) {
    p.messages.push_back("No se pudo leer la configuración: " + l.error);
  }
  return p;
}

// A field that was not posted reads as an empty string.
std::string Field(const ConsoleRequest& r, const std::string& name) {
  auto it = r.fields.find(name);
  return it == r.fields.end() ? std::string() : it->second;
}

// Each value is trimmed; a flag is true only for the exact text "true", and a missing key gives an
// empty string or false.
SavedSessionValues SessionValues(const SettingsValues& v) {
  auto get = [&](const char* f) {
    auto it = v.find(f);
    return it == v.end() ? std::string() : Trim(it->second);
  };
  SavedSessionValues s;
  s.empresa = get("empresa");
  s.codigo_servicio = get("codigo_servicio");
  s.lActivoCorreo = get("mail_activo") == "true";
  s.cNombre = get("mail_nombre");
  s.cFrom = get("mail_from");
  s.cHost = get("mail_host");
  s.lTLS = get("mail_tls") == "true";
  s.cTLSPort = get("mail_port");
  s.lAutenticacion = get("mail_auth") == "true";
  s.cMailUser = get("mail_user");
  s.cMailPassWord = get("mail_pass");
  s.lCopiaCliente = get("mail_copia") == "true";
  return s;
}

ConsoleResponse Save(ConsoleEnv& env, const ConsoleRequest& request,
                     const SettingsSavedHook& on_saved) {
  // Reading the files again at post time is what lets the version check see edits made after the
  // page was built.
  Loaded l = LoadFiles(env);
  if (!l.error.empty()) {
    PageState p = Fresh(env, l);
    return Render(env, request, p, 500);
  }
  if (Field(request, "version") != l.version) {
    PageState p = Fresh(env, l);
    p.messages.push_back(kCambio);
    return Render(env, request, p, 409);
  }
  PageState p = Fresh(env, l);
  // The posted form is read over the values from the files and checked against the lists; each
  // error is keyed by its field.
  p.values = ReadSettingsForm(l.values, p.lists, request, &p.errors);
  if (!p.errors.empty()) {
    p.messages.push_back(
        "No se grabó la configuración: revise los campos marcados");
    return Render(env, request, p, 422);
  }
  SettingsPaths paths = SettingsPathsOf(env);
  // The edits for each file, derived from the new values, are applied to that file's text as it
  // was read.
  std::string settings_text = ApplyIniEdits(
      l.texts.settings, SettingsEdits(p.values, SettingsFileId::kSettings));
  std::string mail_text = ApplyIniEdits(
      l.texts.mail, SettingsEdits(p.values, SettingsFileId::kMail));
  // The settings file is written first; when that fails nothing else is written and the answer is
  // 500.
  Status s = ReplaceFileAtomically(paths.settings, settings_text);
  if (!s.ok()) {
    p.messages.push_back("No se grabó la configuración: " + s.message());
    return Render(env, request, p, 500);
  }
  // The mail file is written only when its text changed. A failure is reported, but the save goes
  // on; s then stays failing, so the "saved" message is left out further down.
  if (mail_text != l.texts.mail) {
    s = ReplaceFileAtomically(paths.mail, mail_text);
    if (!s.ok()) {
      p.messages.push_back(
          "Se grabó la configuración, pero no la del correo: " + s.message());
    }
  }
  SavedSessionValues saved = SessionValues(p.values);
  // The console's own context takes the new company before the optional hook passes the values on
  // to the workers.
  env.ctx->empresa = saved.empresa;
  if (on_saved) on_saved(saved);
  if (env.ctx->logs != nullptr) {
    // Key names only: values may be passwords.
    std::string keys;
    // For each file, each edit's value is compared with the value in the text before the save, and
    // the keys that differ are joined with commas.
    for (SettingsFileId file :
         {SettingsFileId::kSettings, SettingsFileId::kMail}) {
      IniFile before = IniFile::Parse(
          file == SettingsFileId::kMail ? l.texts.mail : l.texts.settings);
      for (const IniEdit& e : SettingsEdits(p.values, file)) {
        if (before.Get(e.section, e.key) != e.value) {
          keys += (keys.empty() ? "" : ",") + e.key;
        }
      }
    }
    env.ctx->logs->LOGFILE("Consola.txt",
                           {request.client_ip, "configuracion grabada", keys});
  }
  // Compares the values read before the save with the values saved.
  bool restart = ConnectionChanged(l.values, p.values);
  // The page after a save is rebuilt from the files as written, so its version matches them and a
  // second save from it is accepted; earlier messages are carried over.
  Loaded now = LoadFiles(env);
  PageState fresh = Fresh(env, now);
  for (const std::string& m : p.messages) fresh.messages.push_back(m);
  if (s.ok()) fresh.messages.push_back(kGrabada);
  if (restart) fresh.messages.push_back(kReiniciar);
  return Render(env, request, fresh, 200);
}

// A page rebuilt from a posted form without saving it: what was typed
// stays, the version it was loaded with too.
PageState Typed(ConsoleEnv& env, const ConsoleRequest& request,
                const Loaded& l) {
  PageState p = Fresh(env, l);
  SettingsErrors ignored;
  // The errors are ignored because these actions check only what they need themselves.
  p.values = ReadSettingsForm(l.values, p.lists, request, &ignored);
  // The posted version is kept, so a later save from this page still sees changes made before it
  // was loaded.
  p.version = Field(request, "version");
  return p;
}

ConsoleResponse TestMail(ConsoleEnv& env, const ConsoleRequest& request) {
  Loaded l = LoadFiles(env);
  PageState p = Typed(env, request, l);
  SettingsValues mail = ReadMailForm(l.values, request, &p.errors);
  std::string recipient, reason;
  // The recipient is checked only when no other field failed: it must convert, be 1 to 50
  // characters after trimming, and pass ValidRecipient.
  if (!PostedText(Field(request, "destinatario"), &recipient, &reason)) {
    p.errors["destinatario"] = reason;
  }
  recipient = Trim(recipient);
  if (p.errors.empty() && (recipient.empty() || recipient.size() > 50 ||
                           !ValidRecipient(recipient))) {
    p.errors["destinatario"] = "Indique una dirección de correo válida";
  }
  if (!p.errors.empty()) {
    p.messages.push_back("No se envió el correo de prueba");
    return Render(env, request, p, 422);
  }
  OutgoingMail m;
  m.settings.host = Trim(mail["mail_host"]);
  // An empty port falls back to 25.
  m.settings.port =
      Trim(mail["mail_port"]).empty() ? "25" : Trim(mail["mail_port"]);
  m.settings.starttls = mail["mail_tls"] == "true";
  m.settings.auth = mail["mail_auth"] == "true";
  m.settings.user = Trim(mail["mail_user"]);
  m.settings.pass = Trim(mail["mail_pass"]);
  m.settings.from = Trim(mail["mail_from"]);
  m.settings.nombre = Trim(mail["mail_nombre"]);
  m.recipient = recipient;
  m.subject = "ASUNTO DE PRUEBA";
  m.body =
      std::string("ESTO ES UN CORREO DE PRUEBAS") + "\r\n\r\n" + kNoticeFooter;
  // A mailer of its own: the operator waits for the answer, so the time
  // limits are short, and the shared queue is not held up.
  Mailer mailer(env.ctx->logs, env.ctx->clock);
  mailer.set_timeouts(10, 30);
  std::string failure = mailer.SendNow(m);
  if (failure.empty()) {
    // The recipient is code page 1252 text, so it is converted for the UTF-8 message.
    p.messages.push_back("Correo de prueba enviado a " +
                         Cp1252ToUtf8(recipient));
  } else {
    mailer.LogFailure(recipient, m.subject, failure);
    p.messages.push_back("No se pudo enviar el correo de prueba: " +
                         Cp1252ToUtf8(failure));
  }
  return Render(env, request, p, 200);
}

// Saves only the numbering rows; the rest of the form is redisplayed as typed.
ConsoleResponse Numbering(ConsoleEnv& env, const ConsoleRequest& request) {
  Loaded l = LoadFiles(env);
  PageState p = Typed(env, request, l);
  std::map<size_t, std::string> posting_errors;
  std::vector<NumberingEdit> edits = PostedNumbering(request, &posting_errors);
  NumberingResult result;
  if (!posting_errors.empty()) {
    // Posting errors are keyed by row index and are moved to the code of the seller in that row.
    for (const auto& [i, reason] : posting_errors) {
      result.row_errors[edits[i].code] = reason;
    }
    result.message = "No se grabaron las numeraciones";
  } else {
    // Used numbers are looked up in the documents of the saved company.
    result = SaveNumbering(*env.ctx, l.values["empresa"], edits);
  }
  // When nothing was saved, the typed number and prefix are put back on each matching seller so
  // they show next to the reasons; after a save, the sellers are reloaded from the database.
  if (!result.saved) {
    // Show what was typed next to the reasons.
    for (SellerNumbering& s : p.sellers) {
      for (const NumberingEdit& e : edits) {
        if (e.code == Trim(s.code)) {
          s.number = e.number;
          s.prefix = e.prefix;
        }
      }
    }
  } else {
    std::string error;
    LoadSellerNumbering(*env.ctx, &p.sellers, &error);
  }
  p.numbering_errors = result.row_errors;
  p.numbering_message = result.message;
  if (!result.message.empty()) p.messages.push_back(result.message);
  // Any row error answers 422; otherwise 200, with the message shown at the top.
  return Render(env, request, p, result.row_errors.empty() ? 200 : 422);
}

// Answers in plain text: 400 with the reason when either parameter fails to convert, otherwise
// NumberRefusal's text for the company of the saved files.
ConsoleResponse UsedNumber(ConsoleEnv& env, const ConsoleRequest& request) {
  ConsoleResponse r;
  r.content_type = "text/plain; charset=utf-8";
  std::string seller, number, reason;
  if (!PostedText(Field(request, "vendedor"), &seller, &reason) ||
      !PostedText(Field(request, "numero"), &number, &reason)) {
    r.status = 400;
    r.body = reason;
    return r;
  }
  Loaded l = LoadFiles(env);
  r.body = NumberRefusal(*env.ctx, Trim(seller), VALCARNUDO(number, 10),
                         l.values["empresa"]);
  return r;
}

}  // namespace

// The settings file is always in the working folder, or the current one. The connection file is
// chosen in this order: the explicit config file joined to the settings object's folder, then the
// object's own file, then the settings file itself. With no context and no config file, connection
// equals settings and LoadFiles reads it once.
SettingsPaths SettingsPathsOf(const ConsoleEnv& env) {
  const TInicio* inicio = env.ctx != nullptr ? env.ctx->inicio : nullptr;
  std::string dir = env.workdir.empty() ? CurrentDir() : env.workdir;
  SettingsPaths p;
  p.settings = JoinPath(dir, kSettingsFileName);
  if (!env.config_file.empty()) {
    p.connection =
        JoinPath(inicio != nullptr ? inicio->cDir : dir, env.config_file);
  } else if (inicio != nullptr && !inicio->cIniFile.empty()) {
    p.connection = inicio->cIniFile;
  } else {
    p.connection = p.settings;
  }
  p.mail = inicio != nullptr && !inicio->cMailIni.empty()
               ? inicio->cMailIni
               : JoinPath(dir, kMailFileName);
  return p;
}

ConsoleResponse SettingsPage(ConsoleEnv& env, const ConsoleRequest& request) {
  return SettingsPage(env, request, SettingsSavedHook());
}

// An unknown path answers 404. A known path with the wrong method falls through to 405: a GET of
// /configuracion/correo-prueba, for example.
ConsoleResponse SettingsPage(ConsoleEnv& env, const ConsoleRequest& request,
                             const SettingsSavedHook& on_saved) {
  const std::string& path = request.path;
  bool get = request.method == "GET";
  bool post = request.method == "POST";
  ConsoleResponse r;
  if (path == kPath) {
    if (get) return Render(env, request, Fresh(env, LoadFiles(env)), 200);
    if (post) return Save(env, request, on_saved);
  } else if (path == "/configuracion/correo-prueba") {
    if (post) return TestMail(env, request);
  } else if (path == "/configuracion/numeraciones") {
    if (post) return Numbering(env, request);
  } else if (path == "/configuracion/numero-usado") {
    if (get) return UsedNumber(env, request);
  } else {
    r.status = 404;
    r.body = ConsoleLayout("No encontrado", "<p>Página no encontrada</p>");
    return r;
  }
  r.status = 405;
  r.body = ConsoleLayout("Método no permitido", "<p>Método no permitido</p>");
  return r;
}

}  // namespace kelmar
