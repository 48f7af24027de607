// The admin console of the real binary: its listener beside the device
// listener, the gatekeeping (Host, Origin, CSRF, login and its throttle),
// the home page and its live list, the switches, health and metrics, and
// "Salir...".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "admin/console_password.h"
#include "e2e/demo_db.h"
#include "e2e/server_process.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using testing::Ask;
using testing::Body;
using testing::FreeLoopbackPort;
using testing::Get;
using testing::ServerProcess;
using namespace std::chrono_literals;

// One parsed console reply. head runs from the status line through the last header's CRLF, and
// status stays 0 when no status line was read.
struct Reply {
  int status = 0;
  std::string head, body;
  std::string Header(const std::string& name) const {
    // The leading CRLF keeps the status line from matching. Names match case and all, and only the
    // first such header is read.
    size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return std::string();
    // Skips the CRLF before the name and the ": " after it, so for "Set-Cookie" the value starts
    // 14 characters past the match.
    at += name.size() + 4;
    return head.substr(at, head.find("\r\n", at) - at);
  }
};

class AdminConsoleTest : public ::testing::Test {
 protected:
  // Starts the server with `conexion` added to [Conexion] and the console
  // on a free port.
  void Start(const std::string& conexion = "") {
    // Extra connection lines land after IP.ESCUCHA and before [SESION], so the server reads them
    // as [Conexion] keys. Each must end in CRLF.
    dir_.Write("WebSrv32.ini",
               "[Conexion]\r\nODBC.DSN=sqlite:erp.db\r\n"
               "IP.ESCUCHA=127.0.0.1\r\n" +
                   conexion +
                   "[SESION]\r\nSESION.MULTIPLE=SI\r\nEMPRESA=01\r\n");
    ASSERT_TRUE(testsupport::CreateDemoDatabase(
                    dir_.File("erp.db"), testsupport::DemoData::kSeed, "")
                    .ok());
    // The device listener and the console listener each get their own free loopback port.
    port_ = FreeLoopbackPort();
    console_ = FreeLoopbackPort();
    ServerProcess::Options o =
        testing::ServerIn(dir_.path(), port_, "2026-12-11 09:00:00");
    // The console's port reaches the server only through this environment variable.
    o.env.emplace_back("KELMAR_CONSOLA_PUERTO", std::to_string(console_));
    server_ = std::make_unique<ServerProcess>(o);
    ASSERT_TRUE(server_->Start());
    // Only the device port is awaited here, so each test waits for the console banner on its own.
    ASSERT_TRUE(server_->WaitForPort(port_)) << server_->err();
  }

  void TearDown() override {
    // Tests where the server already exited (Salir) skip Stop().
    if (server_ && server_->running()) {
      EXPECT_EQ(server_->Stop(), 0) << server_->err();
    }
  }

  // The only Host value the console treats as its own; requests from other names are refused in
  // the tests below.
  std::string Host() const { return "127.0.0.1:" + std::to_string(console_); }

  // One request to the console; `extra` are header lines.
  Reply Console(const std::string& method, const std::string& target,
                const std::string& extra = "", const std::string& body = "") {
    std::string request =
        method + " " + target + " HTTP/1.1\r\nHost: " + Host() + "\r\n" + extra;
    if (method == "POST") {
      request +=
          "Content-Type: application/x-www-form-urlencoded\r\n"
          "Content-Length: " +
          std::to_string(body.size()) + "\r\n";
    }
    std::string text = Ask(console_, request + "\r\n" + body);
    Reply r;
    size_t end = text.find("\r\n\r\n");
    // Keeping the last header's CRLF lets Header() find where the last value ends. Without a blank
    // line, the whole text counts as head.
    r.head = text.substr(0, end == std::string::npos ? text.size() : end + 2);
    r.body = Body(text);
    // Reads the three digits at offsets 9-11 of "HTTP/1.1 NNN". An empty or short answer, as on
    // the TLS port, leaves status 0.
    if (text.size() > 12) r.status = std::atoi(text.substr(9, 3).c_str());
    return r;
  }

  // A browser's session: its cookie and the forms' token.
  struct Session {
    std::string cookie, csrf;
    std::string Header() const {
      return "Cookie: kelmar_consola=" + cookie + "\r\n";
    }
  };

  Session Open(const std::string& path = "/") {
    Reply r = Console("GET", path);
    Session s;
    std::string set = r.Header("Set-Cookie");
    size_t eq = set.find('=');
    // The cookie value is everything between the first '=' and the first ';' of Set-Cookie.
    s.cookie = set.substr(eq + 1, set.find(';') - eq - 1);
    size_t at = r.body.find("name=\"csrf\" value=\"");
    // 19 is the length of the text name="csrf" value=", and the token is taken as the 64
    // characters after it.
    if (at != std::string::npos) s.csrf = r.body.substr(at + 19, 64);
    return s;
  }

  Reply Post(const Session& s, const std::string& path, const std::string& body,
             const std::string& extra = "") {
    // Each Post carries the session cookie and an Origin naming this console, so only the token
    // decides unless `extra` changes that.
    return Console("POST", path,
                   s.Header() + "Origin: http://" + Host() + "\r\n" + extra,
                   body);
  }

  // Post() again while the sign-in delay refuses it (429), within a bounded
  // deadline past the longest delay.
  Reply PostOnceAllowed(const Session& s, const std::string& path,
                        const std::string& body) {
    // Keeps posting every 50 ms while the answer is 429. After 40 seconds, the last reply, even a
    // 429, is returned.
    auto deadline = std::chrono::steady_clock::now() + 40s;
    Reply r = Post(s, path, body);
    while (r.status == 429 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
      r = Post(s, path, body);
    }
    return r;
  }

  std::string Device(const std::string& command) {
    // The command follows the validator prefix after '|', as a device sends it.
    return Body(
        Get(port_, "/getSQL?validator2=V01,PDA-7,-33.45,-70.66|" + command));
  }

  testing::TempDir dir_;
  int port_ = 0;
  int console_ = 0;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(AdminConsoleTest, OpenOnLoopbackWithBannerAndLiveList) {
  Start();
  ASSERT_TRUE(server_->WaitForOutput(
      "Consola : http://127.0.0.1:" + std::to_string(console_) + "/"))
      << server_->out();
  Reply home = Console("GET", "/");
  ASSERT_EQ(home.status, 200) << home.head;
  for (const char* text :
       {"Consola sin clave", "Log de SQL : OFF", "Log de Eventos : OFF",
        "Puerto : ", "SERVER WEB....", "<th>IP-Cliente</th>", "Salir...",
        "Configurar el servidor...",
        "M\xC3\xA1quinas autorizadas para trabajar...",
        "Vendedores y sincronicaci\xC3\xB3n..."}) {
    EXPECT_NE(home.body.find(text), std::string::npos) << text;
  }
  // On plain HTTP the cookie is HttpOnly and SameSite=Strict but not Secure. HttpsWithACertificate
  // checks the Secure flag.
  EXPECT_NE(home.Header("Set-Cookie").find("; HttpOnly; SameSite=Strict"),
            std::string::npos);
  EXPECT_EQ(home.Header("Set-Cookie").find("Secure"), std::string::npos);
  EXPECT_EQ(home.Header("Cache-Control"), "no-store");
  EXPECT_EQ(home.Header("X-Content-Type-Options"), "nosniff");
  size_t ultimo = home.body.find("data-ultimo=\"");
  ASSERT_NE(ultimo, std::string::npos);
  // 13 is the length of data-ultimo=". The value is the cursor the live list polls from.
  std::string last = home.body.substr(
      ultimo + 13, home.body.find('"', ultimo + 13) - ultimo - 13);

  // Request texts come from anyone reaching the device port: markup is
  // shown as text, and a sign-in's password never appears.
  Device("PING<script>alert(1)</script>");
  // A sign-in command whose fourth field, vend1, must be masked in every view.
  Device("001|PDA-7|V01|vend1|1.5.3|RUTA");
  Reply page = Console("GET", "/");
  EXPECT_EQ(page.body.find("<script>alert"), std::string::npos);
  EXPECT_NE(page.body.find("&lt;script&gt;alert(1)&lt;/script&gt;"),
            std::string::npos);
  EXPECT_EQ(page.body.find("vend1"), std::string::npos);
  EXPECT_NE(page.body.find(">OnPost()... validator=...<"), std::string::npos);

  Reply api = Console("GET", "/api/actividad?desde=" + last);
  ASSERT_EQ(api.status, 200);
  EXPECT_EQ(api.Header("Content-Type"), "application/json; charset=utf-8");
  // The JSON carries the raw text without HTML escaping; escaping is left to the page.
  EXPECT_NE(api.body.find("PING<script>"), std::string::npos) << api.body;
  EXPECT_NE(api.body.find("001|PDA-7|V01|*****|1.5.3|RUTA"), std::string::npos)
      << api.body;
  EXPECT_EQ(api.body.find("vend1"), std::string::npos);
  EXPECT_NE(api.body.find("\"127.0.0.1\""), std::string::npos);
  size_t at = api.body.find("\"ultimo\":");
  // 9 is the length of "ultimo": and the value runs to the next comma. Asking again from it must
  // return no rows.
  std::string next = api.body.substr(at + 9, api.body.find(',', at) - at - 9);
  Reply none = Console("GET", "/api/actividad?desde=" + next);
  EXPECT_NE(none.body.find("\"filas\":[]"), std::string::npos) << none.body;
}

TEST_F(AdminConsoleTest, HostOriginAndCsrfGuardEveryChange) {
  Start();
  ASSERT_TRUE(server_->WaitForOutput("Consola : "));
  Session s = Open();
  ASSERT_EQ(s.csrf.size(), 64u);

  // DNS rebinding: a page of another name reaching this port.
  std::string raw =
      Ask(console_, "GET / HTTP/1.1\r\nHost: evil.example.com\r\n\r\n");
  EXPECT_EQ(raw.substr(0, 12), "HTTP/1.1 403") << raw;
  raw = Ask(console_, "GET /health HTTP/1.1\r\nHost: evil.example.com\r\n\r\n");
  EXPECT_EQ(raw.substr(0, 12), "HTTP/1.1 403");

  // Four refusals in turn: no token, a wrong token of the right length, a foreign Origin, and a
  // valid token sent without the cookie of its session.
  EXPECT_EQ(Post(s, "/log-sql", "").status, 403);  // no token
  EXPECT_EQ(Post(s, "/log-sql", "csrf=" + std::string(64, '0')).status, 403);
  EXPECT_EQ(Console("POST", "/log-sql",
                    s.Header() + "Origin: http://evil.example.com\r\n",
                    "csrf=" + s.csrf)
                .status,
            403);
  EXPECT_EQ(Console("POST", "/log-sql", "Origin: http://" + Host() + "\r\n",
                    "csrf=" + s.csrf)
                .status,
            403);  // token without its session
  // GET changes nothing.
  EXPECT_NE(Console("GET", "/log-sql", s.Header()).status, 303);
  EXPECT_NE(Console("GET", "/", s.Header()).body.find("Log de SQL : OFF"),
            std::string::npos);

  // Both switches, as every worker sees them.
  Reply r = Post(s, "/log-sql", "csrf=" + s.csrf);
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.Header("Location"), "/");
  // The token is also taken from the X-CSRF-Token header with an empty body.
  EXPECT_EQ(
      Post(s, "/log-eventos", "", "X-CSRF-Token: " + s.csrf + "\r\n").status,
      303);
  EXPECT_NE(Console("GET", "/", s.Header()).body.find("Log de SQL : ON"),
            std::string::npos);
  // Device requests after the switches give both logs something to write. The SQL log is found by
  // its "monitoreo_" file prefix.
  for (int i = 0; i < 4; ++i) Device("PING");
  bool sql_log = false;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    std::string name = e.path().filename().string();
    if (name.rfind("monitoreo_", 0) == 0) sql_log = true;
  }
  EXPECT_TRUE(sql_log);
  EXPECT_NE(dir_.Read("web.txt").find("PING"), std::string::npos);
  // The console's own journal records each switch change.
  std::string journal = dir_.Read("Consola.txt");
  EXPECT_NE(journal.find("Log de SQL : ON"), std::string::npos) << journal;
  EXPECT_NE(journal.find("Log de Eventos : ON"), std::string::npos) << journal;
}

TEST_F(AdminConsoleTest, OffLoopbackWithoutPasswordThereIsNoConsole) {
  // Listening beyond loopback without CONSOLA.CLAVE: the server starts without a console, and
  // devices are still answered.
  Start("CONSOLA.ESCUCHA=0.0.0.0\r\n");
  ASSERT_TRUE(server_->WaitForOutput("Consola no disponible", 10s, true))
      << server_->err();
  EXPECT_EQ(server_->out().find("Consola : "), std::string::npos);
  EXPECT_FALSE(testing::PortAccepts(console_));
  EXPECT_EQ(Device("PING"),
            "1|24.02.01.716|Distribuidora Los Alerces S.A.|\r\n");
}

TEST_F(AdminConsoleTest, LoginWrongRightAndThrottled) {
  std::string salt(16, 's');
  // The hash is built with a fixed 16-byte salt and 1000 iterations.
  Start("CONSOLA.CLAVE=" + ConsolePasswordHash("clave-buena", salt, 1000) +
        "\r\n");
  ASSERT_TRUE(server_->WaitForOutput("Consola : "));
  // Without login, the home page and any other page redirect to /entrar, while /health and
  // /metrics answer.
  EXPECT_EQ(Console("GET", "/").status, 303);
  EXPECT_EQ(Console("GET", "/maquinas").Header("Location"), "/entrar");
  EXPECT_EQ(Console("GET", "/health").status, 200);  // no login
  EXPECT_EQ(Console("GET", "/metrics").status, 200);

  Session s = Open("/entrar");
  ASSERT_EQ(s.csrf.size(), 64u);
  Reply wrong = Post(s, "/entrar", "csrf=" + s.csrf + "&clave=mala");
  EXPECT_EQ(wrong.status, 403);
  EXPECT_NE(wrong.body.find("Clave incorrecta"), std::string::npos);
  // The session of the login form is not logged in, so it cannot change a switch.
  EXPECT_EQ(Post(s, "/log-sql", "csrf=" + s.csrf).status, 403);

  // The right password is taken once the wait after the wrong one is over.
  Reply right =
      PostOnceAllowed(s, "/entrar", "csrf=" + s.csrf + "&clave=clave-buena");
  ASSERT_EQ(right.status, 303);
  std::string set = right.Header("Set-Cookie");
  Session in;
  // 15 is the length of "kelmar_consola=". Login issues a different id from the one the form had.
  in.cookie = set.substr(15, set.find(';') - 15);
  EXPECT_NE(in.cookie, s.cookie);  // a new id at login
  Reply home = Console("GET", "/", in.Header());
  ASSERT_EQ(home.status, 200);
  EXPECT_EQ(home.body.find("Consola sin clave"), std::string::npos);
  EXPECT_NE(home.body.find("Cerrar sesi"), std::string::npos);
  // The login-form session is gone.
  EXPECT_EQ(Console("GET", "/", s.Header()).status, 303);

  // Wrong passwords from an address make its next attempt wait, refused
  // unchecked meanwhile; they never lock the right password out.
  Session t = Open("/entrar");
  EXPECT_EQ(Post(t, "/entrar", "csrf=" + t.csrf + "&clave=x").status, 403);
  Reply early;
  // Wrong attempts from this address bring a 429 within at most six more posts. That reply carries
  // a wait text and Retry-After.
  for (int i = 0; i < 6 && early.status != 429; ++i) {
    early = Post(t, "/entrar", "csrf=" + t.csrf + "&clave=x");
  }
  ASSERT_EQ(early.status, 429);
  EXPECT_NE(early.body.find("intente de nuevo en "), std::string::npos);
  EXPECT_FALSE(early.Header("Retry-After").empty());
  // Twenty more wrong posts, refused or throttled, never count as a login.
  for (int i = 0; i < 20; ++i) {
    EXPECT_NE(Post(t, "/entrar", "csrf=" + t.csrf + "&clave=x").status, 303);
  }
  // After the wait, the right password still works, so wrong ones delay it but do not lock it out.
  EXPECT_EQ(
      PostOnceAllowed(t, "/entrar", "csrf=" + t.csrf + "&clave=clave-buena")
          .status,
      303);
  std::string journal = dir_.Read("Consola.txt");
  EXPECT_NE(journal.find("Ingreso fallido"), std::string::npos);
  EXPECT_NE(journal.find("Ingreso rechazado"), std::string::npos);
  // The journal and the event log record failures and refusals but never the password itself.
  EXPECT_EQ(journal.find("clave-buena"), std::string::npos);
  EXPECT_EQ(dir_.Read("web.txt").find("clave-buena"), std::string::npos);
}

TEST_F(AdminConsoleTest, AnonymousVisitsPushNoSessionOut) {
  std::string salt(16, 's');
  Start("CONSOLA.CLAVE=" + ConsolePasswordHash("clave-buena", salt, 1000) +
        "\r\n");
  ASSERT_TRUE(server_->WaitForOutput("Consola : "));
  Session s = Open("/entrar");
  Reply in = Post(s, "/entrar", "csrf=" + s.csrf + "&clave=clave-buena");
  ASSERT_EQ(in.status, 303);
  std::string set = in.Header("Set-Cookie");
  Session op;
  op.cookie = set.substr(15, set.find(';') - 15);
  // More cookie-less visits than the console keeps sessions.
  for (int i = 0; i < 1005; ++i) {
    ASSERT_EQ(Console("GET", "/entrar").status, 200) << i;
  }
  Reply home = Console("GET", "/", op.Header());
  EXPECT_EQ(home.status, 200);
  EXPECT_NE(home.body.find("Cerrar sesi"), std::string::npos);
}

TEST_F(AdminConsoleTest, HealthMetricsAndTheDatabaseGone) {
  Start();
  ASSERT_TRUE(server_->WaitForOutput("Consola : "));
  Reply health = Console("GET", "/health");
  ASSERT_EQ(health.status, 200) << health.body;
  for (const std::string& part : std::vector<std::string>{
           "\"status\":\"ok\"", "\"version\":\"24.02.01.716\"",
           "\"company\":\"01\"", "\"database\":\"erp.db\"",
           ",\"port\":" + std::to_string(port_) + ",",
           "\"uptime_seconds\":", "\"event_log\":false", "\"sql_log\":false"}) {
    EXPECT_NE(health.body.find(part), std::string::npos) << health.body;
  }

  // Fetches /metrics fresh on each call and reads the number after "name " at the start of a line.
  // The +2 skips the newline and the space. A missing line gives -1.
  auto metric = [&](const std::string& line) {
    std::string text = Console("GET", "/metrics").body;
    size_t at = text.find("\n" + line + " ");
    if (at == std::string::npos) return -1.0;
    return std::atof(text.c_str() + at + line.size() + 2);
  };
  // Baselines are taken first because start-up and console requests may already have been counted,
  // so only the deltas are checked.
  double device = metric("kelmar_requests_total{kind=\"device\"}");
  double file = metric("kelmar_requests_total{kind=\"file\"}");
  double other = metric("kelmar_requests_total{kind=\"other\"}");
  double other_errors = metric("kelmar_request_errors_total{kind=\"other\"}");
  double count =
      metric("kelmar_request_duration_seconds_count{kind=\"device\"}");
  Device("PING");
  Device("PING");
  // A file request counts under kind "file"; the bare POST below counts under "other" both as a
  // request and as an error.
  Get(port_, "/no-existe.htm");
  {
    // A POST without parameters is left unanswered (an error). The server
    // closes the connection once it reads our end, which it does only
    // after counting the request.
    testing::LoopbackClient c(port_);
    c.Send("POST / HTTP/1.0\r\n\r\n");
    c.Finish();
    EXPECT_EQ(c.ReadAll(), "");
  }
  EXPECT_EQ(metric("kelmar_requests_total{kind=\"device\"}"), device + 2);
  EXPECT_EQ(metric("kelmar_request_duration_seconds_count{kind=\"device\"}"),
            count + 2);
  // Every device request lands in the +Inf bucket, so it equals the count.
  EXPECT_EQ(metric("kelmar_request_duration_seconds_bucket{kind=\"device\",le="
                   "\"+Inf\"}"),
            count + 2);
  EXPECT_EQ(metric("kelmar_requests_total{kind=\"file\"}"), file + 1);
  EXPECT_EQ(metric("kelmar_requests_total{kind=\"other\"}"), other + 1);
  EXPECT_EQ(metric("kelmar_request_errors_total{kind=\"other\"}"),
            other_errors + 1);
  EXPECT_EQ(metric("kelmar_database_up"), 1);

  std::string db = dir_.File("erp.db"), away = dir_.File("away.db");
  // Moving the database file away makes /health answer 503 and kelmar_database_up 0. Moving it
  // back brings 200 again.
  ASSERT_EQ(std::rename(db.c_str(), away.c_str()), 0);
  Reply gone = Console("GET", "/health");
  EXPECT_EQ(gone.status, 503) << gone.body << server_->err();
  EXPECT_NE(gone.body.find("\"status\":\"error\""), std::string::npos);
  EXPECT_EQ(metric("kelmar_database_up"), 0);
  ASSERT_EQ(std::rename(away.c_str(), db.c_str()), 0);
  EXPECT_EQ(Console("GET", "/health").status, 200);
}

TEST_F(AdminConsoleTest, SalirStopsTheServer) {
  Start();
  ASSERT_TRUE(server_->WaitForOutput("Consola : "));
  Session s = Open();
  Reply r = Post(s, "/salir", "csrf=" + s.csrf);
  // The reply comes before the shutdown. The process must then exit with 0, and TearDown finds it
  // no longer running.
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(server_->WaitForExit(), 0) << server_->err();
  EXPECT_NE(dir_.Read("Consola.txt").find("Salir"), std::string::npos);
}

// Runs `command` through the shell and returns its standard output.
std::string Output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST_F(AdminConsoleTest, PasswordToolAndPasswordChange) {
  // The tool writes the hash into [Conexion] of the C= file in the D=
  // folder, reading the password on standard input.
  dir_.Write("otro.ini", "[Conexion]\r\nODBC.DSN=sqlite:erp.db\r\n");
  // The password tool is looked for beside the server binary.
  std::string tool = std::filesystem::path(KELMAR_WEBSRV_PATH).parent_path() /
                     "kelmar-console-password";
  EXPECT_NE(Output("echo 'clave-larga-1' | " + tool + " D=" + dir_.path() +
                   " C=otro.ini")
                .find("CONSOLA.CLAVE grabada"),
            std::string::npos);
  std::string ini = dir_.Read("otro.ini");
  // The tool writes the hash with 600000 iterations, unlike the 1000 used in the tests' own
  // hashes.
  size_t at = ini.find("CONSOLA.CLAVE=pbkdf2-sha256$600000$");
  ASSERT_NE(at, std::string::npos) << ini;
  // 14 is the length of "CONSOLA.CLAVE=". The hash runs to the line's CR and must check against
  // the password.
  std::string hash = ini.substr(at + 14, ini.find('\r', at) - at - 14);
  EXPECT_TRUE(VerifyConsolePassword("clave-larga-1", hash));
  EXPECT_EQ(ini.find("clave-larga-1"), std::string::npos);
  // A short password must not be written.
  EXPECT_EQ(
      Output("echo corta | " + tool + " D=" + dir_.path() + " C=otro.ini 2>&1")
          .find("grabada"),
      std::string::npos);

  std::string salt(16, 's');
  Start("CONSOLA.CLAVE=" + ConsolePasswordHash("clave-vieja", salt, 1000) +
        "\r\n");
  ASSERT_TRUE(server_->WaitForOutput("Consola : "));
  // Returns an empty session when login fails. The form token of a logged-in session is read from
  // the /clave page.
  auto login = [&](const std::string& password) {
    Session s = Open("/entrar");
    Reply r =
        PostOnceAllowed(s, "/entrar", "csrf=" + s.csrf + "&clave=" + password);
    Session in;
    std::string set = r.Header("Set-Cookie");
    if (r.status == 303 && !set.empty()) {
      in.cookie = set.substr(15, set.find(';') - 15);
      Reply page = Console("GET", "/clave", in.Header());
      size_t c = page.body.find("name=\"csrf\" value=\"");
      if (c != std::string::npos) in.csrf = page.body.substr(c + 19, 64);
    }
    return in;
  };
  Session a = login("clave-vieja");
  Session b = login("clave-vieja");
  ASSERT_FALSE(a.csrf.empty());
  ASSERT_FALSE(b.csrf.empty());
  // A wrong current password is refused with 403 and starts a wait. Once the wait is over,
  // mismatched new passwords get 400 and a full match gets 303.
  EXPECT_EQ(Post(a, "/clave",
                 "csrf=" + a.csrf + "&actual=mala&nueva=clave-nueva-1&" +
                     "repetida=clave-nueva-1")
                .status,
            403);
  // After the wait that wrong password set off.
  EXPECT_EQ(PostOnceAllowed(a, "/clave",
                            "csrf=" + a.csrf +
                                "&actual=clave-vieja&nueva=clave-nueva-1&" +
                                "repetida=otra")
                .status,
            400);
  EXPECT_EQ(Post(a, "/clave",
                 "csrf=" + a.csrf + "&actual=clave-vieja&nueva=clave-nueva-1&" +
                     "repetida=clave-nueva-1")
                .status,
            303);
  // The other session ended; this one goes on; the new password counts.
  EXPECT_EQ(Console("GET", "/", b.Header()).status, 303);
  EXPECT_EQ(Console("GET", "/", a.Header()).status, 200);
  EXPECT_TRUE(login("clave-vieja").cookie.empty());
  EXPECT_FALSE(login("clave-nueva-1").cookie.empty());
  std::string settings = dir_.Read("WebSrv32.ini");
  EXPECT_NE(settings.find("CONSOLA.CLAVE=pbkdf2-sha256$600000$"),
            std::string::npos);
  EXPECT_NE(dir_.Read("Consola.txt").find("Clave cambiada"), std::string::npos);
}

TEST_F(AdminConsoleTest, HttpsWithACertificate) {
  // The test needs the openssl and curl command-line tools and is skipped without them.
  if (Output("command -v openssl && command -v curl").empty()) {
    GTEST_SKIP() << "openssl or curl missing";
  }
  // A self-signed certificate for localhost, which curl -k accepts; -D - puts the response headers
  // in the output.
  Output(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
      " -keyout " +
      dir_.File("llave.pem") + " -out " + dir_.File("cert.pem") +
      " 2>/dev/null");
  Start("CONSOLA.CERTIFICADO=" + dir_.File("cert.pem") +
        "\r\nCONSOLA.LLAVE=" + dir_.File("llave.pem") + "\r\n");
  ASSERT_TRUE(server_->WaitForOutput(
      "Consola : https://127.0.0.1:" + std::to_string(console_) + "/"))
      << server_->err() << server_->out();
  std::string url = "https://127.0.0.1:" + std::to_string(console_);
  std::string home = Output("curl -sk -m 10 -D - " + url + "/");
  EXPECT_EQ(home.substr(0, 15), "HTTP/1.1 200 OK") << home;
  EXPECT_NE(home.find("; HttpOnly; SameSite=Strict; Secure"), std::string::npos)
      << home;
  EXPECT_NE(
      Output("curl -sk -m 10 " + url + "/health").find("\"status\":\"ok\""),
      std::string::npos);
  // Plain HTTP on the TLS port gets nothing.
  EXPECT_EQ(Console("GET", "/health").status, 0);
}

TEST_F(AdminConsoleTest, ABadCertificateLeavesTheDevicesServed) {
  // An unreadable certificate leaves the console unavailable while devices are still served.
  dir_.Write("cert.pem", "no es un certificado");
  Start("CONSOLA.CERTIFICADO=" + dir_.File("cert.pem") +
        "\r\nCONSOLA.LLAVE=" + dir_.File("cert.pem") + "\r\n");
  ASSERT_TRUE(server_->WaitForOutput("Consola no disponible", 10s, true))
      << server_->err();
  EXPECT_EQ(Device("PING"),
            "1|24.02.01.716|Distribuidora Los Alerces S.A.|\r\n");
}

TEST_F(AdminConsoleTest, BadRequestsAreRefusedAndTheConsoleGoesOn) {
  // The header limit is set to 4096 bytes, so the 5000-byte header line below gets 431.
  Start("CABECERA.BYTES=4096\r\n");
  ASSERT_TRUE(server_->WaitForOutput("Consola : "));
  struct Case {
    std::string request;
    const char* status;
  };
  // A body length of 1048577 bytes is one past 1 MiB. Each bad request gets its own status, and a
  // well-formed foreign Host gets 403 rather than 400.
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: " + Host() +
           "\r\nX: " + std::string(5000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431"},
      {"POST / HTTP/1.1\r\nHost: " + Host() +
           "\r\nContent-Length: 1048577\r\n\r\n",
       "HTTP/1.1 413"},
      {"GET / HTTP/1.1\r\nHost: " + Host() +
           "\r\nTransfer-Encoding: chunked\r\n\r\n",
       "HTTP/1.1 501"},
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400"},
      {"GET /%ff HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n", "HTTP/1.1 400"},
      {"GET /?a=%ff HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n", "HTTP/1.1 400"},
      {"GET /no-existe HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n",
       "HTTP/1.1 404"},
      // Host: twice, user info, a bad or empty port, empty, missing.
      {"GET /health HTTP/1.1\r\nHost: " + Host() +
           "\r\nHost: evil.example.com\r\n\r\n",
       "HTTP/1.1 400"},
      {"GET /health HTTP/1.1\r\nHost: evil.example.com\r\nHost: " + Host() +
           "\r\n\r\n",
       "HTTP/1.1 400"},
      {"GET /health HTTP/1.1\r\nHost: localhost:" + std::to_string(console_) +
           "@evil.example.com\r\n\r\n",
       "HTTP/1.1 400"},
      {"GET /health HTTP/1.1\r\nHost: localhost:99999\r\n\r\n", "HTTP/1.1 400"},
      {"GET /health HTTP/1.1\r\nHost: localhost:\r\n\r\n", "HTTP/1.1 400"},
      {"GET /health HTTP/1.1\r\nHost: \r\n\r\n", "HTTP/1.1 400"},
      {"GET /health HTTP/1.1\r\n\r\n", "HTTP/1.1 400"},
      // A foreign name, well formed: not this console.
      {"GET /health HTTP/1.1\r\nHost: evil.example.com:" +
           std::to_string(console_) + "\r\n\r\n",
       "HTTP/1.1 403"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ask(console_, c.request).substr(0, 12), c.status)
        << c.request.substr(0, 60);
  }
  // After all the refused requests, the console still answers a normal request.
  EXPECT_EQ(Console("GET", "/health").status, 200);
}

}  // namespace
}  // namespace kelmar
