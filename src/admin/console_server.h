// The admin console's listener: a second HTTP/1.1 listener (HTTPS with a
// certificate) on its own thread, io_context and database connection, so
// pages and devices never wait for each other.
//
// Settings, [Conexion] of the settings file, read at start:
//   CONSOLA.ESCUCHA     address to listen on (127.0.0.1)
//   CONSOLA.PUERTO      port (8070); 0 turns the console off. The
//                       environment variable KELMAR_CONSOLA_PUERTO, when
//                       set, takes its place (tests use it).
//   CONSOLA.CLAVE       the password's hash (admin/console_password.h);
//                       empty: no login, allowed on loopback only
//   CONSOLA.CERTIFICADO, CONSOLA.LLAVE  PEM certificate chain and key: HTTPS
//   CONSOLA.NOMBRES     host names (a proxy's) the Host header may carry,
//                       separated by ",", ";" or blanks
//   CABECERA.SEGUNDOS, CABECERA.BYTES   the device listener's header limits
//
// Every request passes, in order: the Host check (400 for a missing,
// repeated or malformed Host, 403 for a name that is not this console's),
// the session (login unless the console is open), for a POST the Origin
// and the CSRF token (403); then its page. /health and /metrics need no
// login. A session is stored only at a successful login; before it, and
// in an open console, the forms' token is derived from a random key in the
// cookie (FormTokens), so visits store nothing and push out no session.
// Wrong passwords slow the next attempt from their address (SignInDelay):
// it is answered 429 "intente de nuevo en N s" without sleeping on the
// console's thread.
//
// Threads: Start and Stop on the thread that owns the object; everything
// else runs on the console's thread. The console reads shared objects
// (settings, logs, activity table, metrics) and its own connection only.
#ifndef KELMAR_ADMIN_CONSOLE_SERVER_H_
#define KELMAR_ADMIN_CONSOLE_SERVER_H_

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "admin/console_http.h"
#include "admin/console_page.h"
#include "admin/console_security.h"
#include "core/context.h"
#include "platform/status.h"

namespace kelmar {

struct ConsoleSettings {
  std::string address = "127.0.0.1";
  int port = 8070;
  std::string password_hash;
  std::string certificate, key;
  std::vector<std::string> names;
  std::chrono::milliseconds header_timeout{30000};
  size_t header_limit = 1024 * 1024;

  bool tls() const { return !certificate.empty() || !key.empty(); }
  // True when `address` reaches only this machine.
  bool loopback() const;
};

// Reads the settings above from ctx.inicio's settings file.
ConsoleSettings ReadConsoleSettings(const Context& ctx);

// The database as /health names it: the file of an embedded DSN, the DSN
// of a connection string, or the DSN name; never user or password.
std::string DatabaseLabel(const std::string& dsn);

class ConsoleServer {
 public:
  // `env.ctx` is the console's own context (with its own connection); it
  // and what it points to must outlive the server.
  ConsoleServer(ConsoleEnv env, ConsoleSettings settings);
  ~ConsoleServer();
  ConsoleServer(const ConsoleServer&) = delete;
  ConsoleServer& operator=(const ConsoleServer&) = delete;

  // Refuses an address off the machine without a password, loads the
  // certificate, binds and starts the console's thread. On failure
  // nothing runs and the message says why. `warnings` receives what the
  // operator should know (no TLS off the machine).
  Status Start(std::vector<std::string>* warnings);
  // Stops the thread and closes every connection. Idempotent.
  void Stop();

  // "http://127.0.0.1:8070/" with the bound port (after Start).
  std::string url() const;
  int port() const { return port_; }

  // One complete request, without sockets: what the connection sends back.
  // *stop is set when the answer is to be followed by stopping the
  // process ("Salir...").
  ConsoleResponse Handle(const ConsoleHttpHead& head, const std::string& body,
                         const std::string& client_ip, bool* stop);

 private:
  class Net;
  struct Gate;

  ConsoleResponse Health();
  ConsoleResponse Metrics();
  ConsoleResponse LoginPage(const ConsoleRequest& request, int status,
                            const std::string& message);
  // 429 for an attempt during the sign-in delay of `wait` seconds.
  ConsoleResponse TooSoon(const ConsoleRequest& request, long long wait);
  ConsoleResponse Login(const ConsoleRequest& request,
                        const ConsoleSessions::Session& session);
  ConsoleResponse PasswordPage(const ConsoleRequest& request,
                               const ConsoleSessions::Session& session);
  std::string Frame(std::string html, const ConsoleSessions::Session& s) const;
  std::string SessionCookie(const std::string& id) const;

  ConsoleEnv env_;
  ConsoleSettings settings_;
  ConsoleSessions sessions_;
  FormTokens form_tokens_;
  SignInDelay sign_in_delay_;
  std::chrono::steady_clock::time_point started_;
  int port_ = 0;
  std::unique_ptr<Net> net_;
};

}  // namespace kelmar

#endif  // KELMAR_ADMIN_CONSOLE_SERVER_H_
