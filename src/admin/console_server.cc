// The console's request handling: gatekeeping, sessions, login, the
// password page, health and metrics; the pages themselves are in the route
// table (routes.cc). The sockets are in console_listener.cc.
#include "admin/console_server.h"

#include <arpa/inet.h>

#include <cstdlib>

#include "admin/console_assets.h"
#include "admin/console_password.h"
#include "admin/routes.h"
#include "core/logs.h"
#include "core/request_metrics.h"
#include "core/settings.h"
#include "db/cursor.h"
#include "db/engine/connection.h"
#include "db/ensure_connection.h"
#include "db/fault_watch.h"
#include "platform/ini.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// The session id after a login; before it, and in an open console, the
// key the forms' token is derived from.
constexpr char kCookie[] = "kelmar_consola";
// The probe and the "SELECT 1" in Health must together finish within this time, or /health reports
// the database as unavailable.
constexpr std::chrono::seconds kHealthLimit{2};
// How long a write refused for a storage reason keeps /health at 503.
constexpr std::chrono::seconds kStorageFaultShown{60};

// Reads a decimal count made only of digits, with at most 9 of them, so n stays below 10^9 and
// cannot overflow. It returns `fallback` for empty text, longer text, any sign, blank or other
// character, and for zero. For example, "30" gives 30, while "0", "-5" and " 30" all give the
// fallback.
long long PositiveOr(const std::string& text, long long fallback) {
  if (text.empty() || text.size() > 9) return fallback;
  long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fallback;
    n = n * 10 + (c - '0');
  }
  return n > 0 ? n : fallback;
}

// The leading number of a port text such as "8080/"; 0 when none.
int PortNumber(const std::string& ip_puerto) {
  std::string t = TrimSpace(ip_puerto);
  int n = 0;
  // Reads at most 5 leading digits and stops at the first non-digit. For example, "8080/" gives
  // 8080, "70000" gives 0 because it is above 65535, and "123456" gives 12345.
  for (size_t i = 0; i < t.size() && i < 5 && t[i] >= '0' && t[i] <= '9'; ++i) {
    n = n * 10 + (t[i] - '0');
  }
  return n > 65535 ? 0 : n;
}

std::string Hidden(const std::string& name, const std::string& value) {
  // Only the value is HTML-escaped, so a token or text holding quotes cannot break out of the
  // attribute. The name is put in as given.
  return "<input type=\"hidden\" name=\"" + name + "\" value=\"" +
         HtmlEscape(value) + "\">";
}

std::string FieldOf(const ConsoleRequest& r, const std::string& name) {
  // A field that is absent and a field sent empty both come back as "".
  auto it = r.fields.find(name);
  return it == r.fields.end() ? std::string() : it->second;
}

}  // namespace

bool ConsoleSettings::loopback() const {
  if (address == "localhost" || address == "::1") return true;
  in_addr a;
  if (inet_pton(AF_INET, address.c_str(), &a) == 1) {
    return (ntohl(a.s_addr) >> 24) == 127;
  }
  return false;
}

ConsoleSettings ReadConsoleSettings(const Context& ctx) {
  ConsoleSettings s;
  // Without the start-up settings there is no INI file to read, so the defaults stand.
  if (ctx.inicio == nullptr) return s;
  auto read = [&](const char* key) {
    return TrimSpace(ReadProfileString(ctx.inicio->cIniFile, "Conexion", key));
  };
  std::string address = read("CONSOLA.ESCUCHA");
  if (!address.empty()) s.address = address;
  std::string port = read("CONSOLA.PUERTO");
  const char* env_port = std::getenv("KELMAR_CONSOLA_PUERTO");
  // When the environment variable is set, it replaces the INI port even if it is empty. An empty
  // value then leaves the default port, not the INI one.
  if (env_port != nullptr) port = TrimSpace(env_port);
  if (!port.empty()) {
    // Only the literal "0" gives port 0, because PositiveOr rejects zero and "00". Other bad text,
    // or a number above 65535, gives -1. For example, "8081" gives 8081 and "70000" gives -1.
    long long n = port == "0" ? 0 : PositiveOr(port, -1);
    s.port = n < 0 || n > 65535 ? -1 : static_cast<int>(n);
  }
  s.password_hash = read("CONSOLA.CLAVE");
  s.certificate = read("CONSOLA.CERTIFICADO");
  s.key = read("CONSOLA.LLAVE");
  std::string names = read("CONSOLA.NOMBRES");
  std::string item;
  // The loop runs one step past the end, treating that step as a ',', so the last name is flushed
  // too. Commas, semicolons, blanks and tabs all separate names, and empty items are skipped. For
  // example, "a.local, b;c" gives a.local, b and c.
  for (size_t i = 0; i <= names.size(); ++i) {
    char c = i < names.size() ? names[i] : ',';
    if (c == ',' || c == ';' || c == ' ' || c == '\t') {
      if (!item.empty()) s.names.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  // The setting is in seconds and is stored as milliseconds, with 30 s when it is missing or
  // invalid. At most 9 digits times 1000 still fits in a long long.
  s.header_timeout = std::chrono::milliseconds(
      1000 * PositiveOr(read("CABECERA.SEGUNDOS"), 30));
  // Defaults to 1 MiB when the setting is missing, zero or not a number.
  s.header_limit =
      static_cast<size_t>(PositiveOr(read("CABECERA.BYTES"), 1024 * 1024));
  return s;
}

// Gives /health a short name for the database. For "sqlite:", it is the file name after the last
// '/', for example "sqlite:/var/k/ventas.db" gives "ventas.db". For a connection string, it is the
// DSN item. Any other text comes back trimmed.
std::string DatabaseLabel(const std::string& dsn) {
  std::string d = TrimSpace(dsn);
  if (d.compare(0, 7, "sqlite:") == 0) {
    std::string path = d.substr(7);
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  if (d.find('=') != std::string::npos) {
    // A connection string: only its DSN item, if any.
    std::string upper = Upper1252(d);
    size_t at = upper.find("DSN=");
    // The search runs on an upper-case copy, so "dsn=" matches too, while the value keeps its own
    // case. The item must start the string or follow ';', so "XDSN=" is not taken. A connection
    // string without a DSN item gives "odbc".
    if (at != std::string::npos && (at == 0 || upper[at - 1] == ';')) {
      size_t end = d.find(';', at);
      // npos as the length means the value runs to the end. For example, "DSN=Ventas;UID=u" has
      // at=0 and end=10, so the length is 6 and the result is "Ventas".
      return d.substr(at + 4, end == std::string::npos ? end : end - at - 4);
    }
    return "odbc";
  }
  return d;
}

std::string ConsoleServer::SessionCookie(const std::string& id) const {
  // HttpOnly keeps page scripts from reading the id. Secure is added only under TLS, because a
  // plain-HTTP console would otherwise never get the cookie back.
  return std::string(kCookie) + "=" + id +
         "; Path=/; HttpOnly; SameSite=Strict" +
         (settings_.tls() ? "; Secure" : "");
}

std::string ConsoleServer::Frame(std::string html,
                                 const ConsoleSessions::Session& s) const {
  std::string session;
  // A signed-in operator with a password gets the change-password link and a logout form, which
  // carries the CSRF token because every POST is checked. An open console gets only the "Poner
  // clave" link. A visitor who has not signed in gets nothing.
  if (!settings_.password_hash.empty() && s.signed_in) {
    session =
        "<a href=\"/clave\">Cambiar clave</a><form method=\"post\" "
        "action=\"/salir-sesion\">" +
        Hidden("csrf", s.csrf) +
        "<button type=\"submit\">Cerrar sesi\xC3\xB3n</button></form>";
  } else if (settings_.password_hash.empty()) {
    session = "<a href=\"/clave\">Poner clave</a>";
  }
  std::string notice;
  if (settings_.password_hash.empty()) {
    notice +=
        "<p class=\"aviso\" id=\"aviso-abierta\">Consola sin clave: la usa "
        "cualquier usuario de esta m\xC3\xA1quina. Ponga una con "
        "kelmar-console-password o en \"Poner clave\".</p>";
  }
  // Warns whenever the password and session would cross the network unencrypted, that is, without
  // TLS and bound to an address that is not loopback.
  if (!settings_.tls() && !settings_.loopback()) {
    notice +=
        "<p class=\"aviso\" id=\"aviso-tls\">Consola sin TLS fuera de esta "
        "m\xC3\xA1quina: la clave y la sesi\xC3\xB3n viajan sin cifrar.</p>";
  }
  size_t at = html.find(kConsoleSessionMark);
  if (at != std::string::npos) {
    // Only the first occurrence of each mark is replaced. sizeof minus 1 leaves out the array's
    // terminating NUL.
    html.replace(at, sizeof(kConsoleSessionMark) - 1, session);
  }
  at = html.find(kConsoleNoticeMark);
  if (at != std::string::npos) {
    html.replace(at, sizeof(kConsoleNoticeMark) - 1, notice);
  }
  return html;
}

ConsoleResponse ConsoleServer::Handle(const ConsoleHttpHead& head,
                                      const std::string& body,
                                      const std::string& client_ip,
                                      bool* stop) {
  *stop = false;
  // A repeated or malformed Host was refused with the head; a request
  // without one names no console at all.
  if (head.Field("host").empty()) {
    // The order matters: the Host checks run before anything is served. /health, /metrics and the
    // static assets need no session or CSRF token, but they are still refused for a foreign Host.
    return ConsoleError(400, "Falta el nombre del servidor.");
  }
  if (!HostAllowed(head.Field("host"), settings_.address, settings_.names)) {
    return ConsoleError(403, "Nombre de servidor no permitido.");
  }
  bool post = head.method == "POST";
  const std::string& path = head.path;
  if (path == "/health") return Health();
  if (path == "/metrics") return Metrics();
  if (path == kConsoleCssPath || path == kConsoleJsPath) {
    ConsoleResponse r;
    bool css = path == kConsoleCssPath;
    r.content_type =
        css ? "text/css; charset=utf-8" : "text/javascript; charset=utf-8";
    r.body = css ? kConsoleCss : kConsoleJs;
    return r;
  }

  ConsoleRequest request;
  request.method = post ? "POST" : "GET";
  request.path = path;
  request.client_ip = client_ip;
  if (!DecodeForm(head.query, &request) ||
      (post && !DecodeForm(body, &request))) {
    return ConsoleError(400, "Formulario mal codificado.");
  }

  // The session. Without one (before a login, and always in an open
  // console) nothing is stored: the browser's cookie holds a key and its
  // forms carry the token derived from it.
  bool open = settings_.password_hash.empty();
  ConsoleSessions::Session session;
  std::string set_cookie;
  std::string cookie = CookieValue(head.Field("cookie"), kCookie);
  // An open console never consults stored sessions. Every browser there works from its key-derived
  // token and counts as signed in. With a password, a cookie that names no live session falls
  // through to the key path, just like a missing cookie.
  if (open || !sessions_.Find(cookie, &session)) {
    if (!FormTokens::IsKey(cookie)) {
      // A POST without a valid key cannot carry a token that matches, so it is refused. A GET
      // instead gets a new key, which is sent back as a cookie below.
      if (post)
        return ConsoleError(
            403, "Sesi\xC3\xB3n vencida; vuelva a cargar la p\xC3\xA1gina.");
      cookie = form_tokens_.NewKey();
      set_cookie = cookie;
    }
    session = ConsoleSessions::Session();
    session.id = cookie;
    session.csrf = form_tokens_.TokenFor(cookie);
    session.signed_in = open;
    // An empty token means the secret or the key could not be drawn, so no form could be checked.
    if (session.csrf.empty()) {
      return ConsoleError(503, "Sin fuente de azar.");
    }
  }
  request.csrf = session.csrf;
  if (post) {
    if (!OriginAllowed(head.Field("origin"), head.Field("host"),
                       settings_.tls())) {
      return ConsoleError(403, "Origen no permitido.");
    }
    std::string token = FieldOf(request, "csrf");
    // Forms send the token as the "csrf" field. Requests from scripts may send it in the
    // X-CSRF-Token header instead.
    if (token.empty()) token = head.Field("x-csrf-token");
    if (!SameSecret(token, session.csrf)) {
      return ConsoleError(403,
                          "Falta el c\xC3\xB3"
                          "digo del formulario.");
    }
  }

  ConsoleResponse response;
  if (path == "/entrar") {
    if (open || session.signed_in) {
      response = ConsoleRedirect("/");
    } else if (post) {
      response = Login(request, session);
    } else {
      response = LoginPage(request, 200, "");
    }
  } else if (!session.signed_in) {
    // A POST from a visitor who has not signed in is refused outright rather than redirected, so
    // it has no effect.
    if (post) return ConsoleError(403, "Debe ingresar.");
    response = ConsoleRedirect("/entrar");
  } else if (path == "/salir-sesion" && post) {
    sessions_.Remove(session.id);
    ConsoleJournal(env_, client_ip, "Salida de sesion");
    response = ConsoleRedirect(open ? "/" : "/entrar");
  } else if (path == "/clave") {
    response = PasswordPage(request, session);
  } else if (path == "/salir" && post) {
    ConsoleJournal(env_, client_ip, "Salir: servidor detenido");
    // The response is still sent. Setting *stop is what tells the caller to stop the server
    // afterwards.
    response.body = ConsoleLayout(
        "Servidor detenido", "<p id=\"detenido\">El servidor se detiene.</p>");
    *stop = true;
  } else {
    const ConsoleRoute* route = nullptr;
    // The loop does not break, so the last matching route in the table wins. A route with subpaths
    // matches its own path exactly, and also any path under its path plus "/".
    for (const ConsoleRoute& r : ConsoleRoutes()) {
      if (path == r.path ||
          (r.subpaths && path.starts_with(std::string(r.path) + "/"))) {
        route = &r;
      }
    }
    if (route == nullptr) {
      response = ConsoleError(404, "P\xC3\xA1gina no encontrada.");
    } else {
      // A connection lost by an earlier page is opened again first.
      EnsureConnection(*env_.ctx);
      response = route->page(env_, request);
    }
  }
  // Only HTML responses get the session block and notices. JSON and other bodies pass through
  // untouched.
  if (response.content_type.compare(0, 9, "text/html") == 0) {
    response.body = Frame(std::move(response.body), session);
  }
  if (!set_cookie.empty()) {
    // A cookie set by the response itself, such as a new session id, takes precedence over the new
    // key, so only one Set-Cookie is sent.
    bool has_cookie = false;
    for (const auto& h : response.headers)
      has_cookie |= h.first == "Set-Cookie";
    if (!has_cookie)
      response.headers.emplace_back("Set-Cookie", SessionCookie(set_cookie));
  }
  return response;
}

ConsoleResponse ConsoleServer::LoginPage(const ConsoleRequest& request,
                                         int status,
                                         const std::string& message) {
  std::string body;
  if (!message.empty()) {
    body += "<p class=\"error\" id=\"error\">" + HtmlEscape(message) + "</p>";
  }
  // The form carries the key-derived token, so the login POST passes the CSRF check before a
  // session exists.
  body += "<form method=\"post\" action=\"/entrar\">" +
          Hidden("csrf", request.csrf) +
          "<label>Clave : <input type=\"password\" name=\"clave\" "
          "autocomplete=\"current-password\" autofocus></label> <button "
          "type=\"submit\">Entrar</button></form>";
  ConsoleResponse r;
  r.status = status;
  r.body = ConsoleLayout("Ingreso a la consola", body);
  return r;
}

ConsoleResponse ConsoleServer::TooSoon(const ConsoleRequest& request,
                                       long long wait) {
  ConsoleResponse r =
      LoginPage(request, 429,
                "Demasiados intentos fallidos; intente de nuevo en " +
                    std::to_string(wait) + " s.");
  // The page and the Retry-After header give the same number of seconds.
  r.headers.emplace_back("Retry-After", std::to_string(wait));
  return r;
}

ConsoleResponse ConsoleServer::Login(const ConsoleRequest& request,
                                     const ConsoleSessions::Session& session) {
  // The wait is checked before the password. During the wait, no guess is verified or counted.
  long long wait = sign_in_delay_.Wait(request.client_ip);
  if (wait > 0) {
    ConsoleJournal(env_, request.client_ip, "Ingreso rechazado: espera");
    return TooSoon(request, wait);
  }
  if (!VerifyConsolePassword(FieldOf(request, "clave"),
                             settings_.password_hash)) {
    sign_in_delay_.RecordFailure(request.client_ip);
    ConsoleJournal(env_, request.client_ip, "Ingreso fallido");
    return LoginPage(
        request, 403,
        "Clave incorrecta. Podr\xC3\xA1 intentar de nuevo en " +
            std::to_string(sign_in_delay_.Wait(request.client_ip)) + " s.");
  }
  // Success clears the address's delay. The new session is created signed in, and its cookie
  // replaces the key cookie because both use the same name.
  sign_in_delay_.RecordSuccess(request.client_ip);
  // A new id at login: a key planted before it is worth nothing after.
  sessions_.Remove(session.id);
  ConsoleSessions::Session fresh;
  if (!sessions_.Create(true, &fresh)) {
    return ConsoleError(503, "Sin fuente de azar.");
  }
  ConsoleJournal(env_, request.client_ip, "Ingreso");
  ConsoleResponse r = ConsoleRedirect("/");
  r.headers.emplace_back("Set-Cookie", SessionCookie(fresh.id));
  return r;
}

ConsoleResponse ConsoleServer::PasswordPage(
    const ConsoleRequest& request, const ConsoleSessions::Session& session) {
  bool has_password = !settings_.password_hash.empty();
  std::string message;
  int status = 200;
  // The checks run in this order: the wait (only with a password), the current password, then the
  // length and the repetition. Only a wrong current password counts as a failure, while short or
  // mismatched new passwords do not.
  if (request.method == "POST") {
    std::string old_password = FieldOf(request, "actual");
    std::string fresh = FieldOf(request, "nueva");
    long long wait = has_password ? sign_in_delay_.Wait(request.client_ip) : 0;
    if (wait > 0) {
      ConsoleJournal(env_, request.client_ip, "Cambio de clave rechazado");
      message = "Demasiados intentos fallidos; intente de nuevo en " +
                std::to_string(wait) + " s.";
      status = 429;
    } else if (has_password &&
               !VerifyConsolePassword(old_password, settings_.password_hash)) {
      sign_in_delay_.RecordFailure(request.client_ip);
      ConsoleJournal(env_, request.client_ip, "Cambio de clave fallido");
      message = "La clave actual no es correcta.";
      status = 403;
    } else if (fresh.size() < 8) {
      message = "La clave nueva debe tener al menos 8 caracteres.";
      status = 400;
    } else if (fresh != FieldOf(request, "repetida")) {
      message = "La clave nueva y su repetici\xC3\xB3n no coinciden.";
      status = 400;
    } else {
      // An empty hash means the random source failed. The hash is written to the same INI key that
      // ReadConsoleSettings reads, so the new password also holds after a restart.
      std::string hash = NewConsolePasswordHash(fresh);
      Status s = hash.empty()
                     ? Status::Error("Sin fuente de azar")
                     : WriteProfileString(env_.ctx->inicio->cIniFile,
                                          "Conexion", "CONSOLA.CLAVE", hash);
      if (!s.ok()) {
        message = "No se pudo grabar la clave: " + Cp1252ToUtf8(s.message());
        status = 500;
      } else {
        // The new hash takes effect at once. Every other browser's session ends, while the one
        // that made the change stays.
        settings_.password_hash = hash;
        sessions_.RemoveAllBut(session.id);
        ConsoleJournal(env_, request.client_ip, "Clave cambiada");
        ConsoleResponse r = ConsoleRedirect("/");
        if (!has_password) {
          // The console was open, so this browser was the operator's; it
          // stays signed in under the password it has just set.
          ConsoleSessions::Session fresh;
          // If Create fails, the browser keeps only its key cookie, and its next request is sent
          // to /entrar.
          if (sessions_.Create(true, &fresh)) {
            r.headers.emplace_back("Set-Cookie", SessionCookie(fresh.id));
          }
        } else {
          sign_in_delay_.RecordSuccess(request.client_ip);
        }
        return r;
      }
    }
  }
  // Shown for a GET and for any refused POST. The current-password field appears only when a
  // password exists.
  std::string body;
  if (!message.empty()) {
    body += "<p class=\"error\" id=\"error\">" + HtmlEscape(message) + "</p>";
  }
  body +=
      "<form method=\"post\" action=\"/clave\">" + Hidden("csrf", request.csrf);
  if (has_password) {
    body +=
        "<p><label>Clave actual : <input type=\"password\" name=\"actual\" "
        "autocomplete=\"current-password\"></label></p>";
  }
  body +=
      "<p><label>Clave nueva : <input type=\"password\" name=\"nueva\" "
      "autocomplete=\"new-password\"></label></p><p><label>Repita la clave "
      "nueva : <input type=\"password\" name=\"repetida\" "
      "autocomplete=\"new-password\"></label></p><div class=\"barra\"><a "
      "class=\"boton\" href=\"/\">Salir</a><button "
      "type=\"submit\">Guardar</button></div></form>";
  ConsoleResponse r;
  r.status = status;
  r.body = ConsoleLayout("Cambiar clave", body);
  return r;
}

ConsoleResponse ConsoleServer::Health() {
  Context& ctx = *env_.ctx;
  // A lost connection is reopened first, so /health reports the database as it can be now.
  EnsureConnection(ctx);
  auto begin = std::chrono::steady_clock::now();
  RecordArray rows;
  bool found = false;
  bool probed = ctx.odbc != nullptr && ctx.odbc->Probe().ok();
  if (probed) {
    Cursor c = CREARCURSOR(ctx, &rows, "SELECT 1 AS UNO", &found);
    LIBERACURSOR(c);
  }
  // ok needs all of these: the probe succeeded, "SELECT 1" returned a row, both finished within
  // kHealthLimit, and the connection is not marked lost. For example, a query that takes 3 s gives
  // 503 with kDatabaseUnavailable.
  bool ok = probed && found &&
            std::chrono::steady_clock::now() - begin <= kHealthLimit;
  if (ctx.odbc != nullptr && ctx.odbc->Lost()) ok = false;
  // Why writes would fail, though the database answers: the embedded
  // file and its disk as they are now; for a server that cannot be looked
  // at so, a write a worker saw refused a moment ago (SQL Server's full
  // log shows no other way).
  std::string reason;
  StorageFault storage = StorageFault::kNone;
  if (!ok) {
    reason = kDatabaseUnavailable;
  } else if (ctx.odbc->CheckStorage(&storage)) {
    reason = StorageFaultText(storage);
  } else if (ctx.metrics != nullptr) {
    reason = ctx.metrics->RecentStorageFault(std::chrono::steady_clock::now(),
                                             kStorageFaultShown);
  }
  ok = reason.empty();
  long long uptime = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::steady_clock::now() - started_)
                         .count();
  // Makes a JSON string from CP1252 text. Quote and backslash are escaped, and control characters
  // become blanks rather than escape sequences. UTF-8 bytes pass through because they compare as
  // unsigned.
  auto text = [](const std::string& cp1252) {
    std::string out = "\"";
    for (char ch : Cp1252ToUtf8(cp1252)) {
      if (ch == '"' || ch == '\\') {
        out += '\\';
        out += ch;
      } else if (static_cast<unsigned char>(ch) < 0x20) {
        out += ' ';
      } else {
        out += ch;
      }
    }
    return out + "\"";
  };
  const TInicio& ini = *ctx.inicio;
  ConsoleResponse r;
  r.status = ok ? 200 : 503;
  r.content_type = "application/json";
  r.body = "{\"status\":" + text(ok ? "ok" : "error") +
           (ok ? std::string() : ",\"reason\":" + text(reason)) +
           ",\"version\":" + text(ini.Version) +
           ",\"company\":" + text(Trim(ini.cEmpresa)) +
           ",\"port\":" + std::to_string(PortNumber(ini.cIpPuerto)) +
           ",\"database\":" + text(DatabaseLabel(ini.cDsn)) +
           ",\"uptime_seconds\":" + std::to_string(uptime) +
           ",\"event_log\":" + (ctx.logs->lDebug ? "true" : "false") +
           ",\"sql_log\":" + (ctx.logs->lMonitoreo ? "true" : "false") + "}";
  return r;
}

ConsoleResponse ConsoleServer::Metrics() {
  Context& ctx = *env_.ctx;
  // The database counts as up only when a connection exists and is not lost. With metrics, the
  // workers' connections must also be up.
  bool up = ctx.odbc != nullptr && !ctx.odbc->Lost();
  ConsoleResponse r;
  r.content_type = "text/plain; version=0.0.4; charset=utf-8";
  if (ctx.metrics != nullptr) {
    r.body = ctx.metrics->Prometheus(up && ctx.metrics->connections_up());
  } else {
    // Without a metrics object, a default-constructed RequestMetrics renders the exposition, so
    // scrapers still get the same format.
    RequestMetrics empty;
    r.body = empty.Prometheus(up);
  }
  return r;
}

}  // namespace kelmar
