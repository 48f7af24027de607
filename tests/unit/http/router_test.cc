// The router driven directly with request texts, without sockets.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/context.h"
#include "core/logs.h"
#include "core/request_metrics.h"
#include "core/settings.h"
#include "http/framing.h"
#include "http/secrets.h"
#include "http/web_server.h"
#include "platform/clock.h"
#include "support/context_fixture.h"
#include "support/gunzip.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using testing::Body;
using testing::FakeResult;

// Returns the status line and headers through the blank line, so callers can check how a reply
// starts with rfind(prefix, 0).
std::string Header(const std::string& reply) {
  return reply.substr(0, reply.find("\r\n\r\n") + 4);
}

// Routes request texts straight into TWebServer::OnRead, using a temporary web folder, scripted
// processors that record the commands they receive, and a wait hook that adds up seconds instead
// of sleeping.
class RouterTest : public testing::ScriptedContextTest {
 protected:
  RouterTest()
      : inicio_("8080/", dir_.path(), "WebSrv32.ini", &clock_, "10.0.0.1") {
    // www/docs exists so the folder rows of StaticFiles find a directory.
    std::filesystem::create_directories(dir_.File("www/docs"));
    // inicio_ is built before this line, so the context can point at it before the server below is
    // created with that context.
    ctx_.inicio = &inicio_;
    // Records each command and whether an error flag was passed, so tests can see which routes
    // hand one over. set_error_ raises the flag only when a flag was passed.
    processors_.validator = [this](Context&, const std::string& command,
                                   std::string* answer, bool, bool* error) {
      commands_.push_back(command);
      *answer = validator_answer_;
      got_error_flag_.push_back(error != nullptr);
      if (error != nullptr && set_error_) *error = true;
    };
    // Also reports compression_ as the compression name. As the validator3 test shows, a non-empty
    // name turns the answer into gzip.
    processors_.validator_json = [this](Context&, const std::string& command,
                                        std::string* answer, bool,
                                        std::string* compression, bool* error) {
      commands_.push_back(command);
      *answer = validator_answer_;
      *compression = compression_;
      if (set_error_) *error = true;
    };
    // "www" is the folder as configured and is the name the missing-file log shows. cDefPath is
    // set to the absolute folder, which is where files are opened.
    WebServerSettings s;
    s.root = "www";
    server_ = std::make_unique<TWebServer>(&ctx_, &processors_, 0, s);
    server_->cDefPath = dir_.File("www");
    // nTiempoEspera delays are added to waited_ instead of being slept.
    server_->wait = [this](int seconds) { waited_ += seconds; };
  }

  // Builds one already-framed request with a fixed client address and socket, and returns the
  // reply without any network I/O. Templates and activity rows show this address.
  HttpReply Route(const std::string& text) {
    HttpRequest r;
    r.text = text;
    r.client_ip = "127.0.0.7";
    r.socket = 9;
    return server_->OnRead(r);
  }

  TInicio inicio_;
  Processors processors_;
  std::unique_ptr<TWebServer> server_;
  std::vector<std::string> commands_;
  std::vector<bool> got_error_flag_;
  // Default answer of both processors; its 11 bytes account for the length 11 in the device reply.
  std::string validator_answer_ = "1|correcto|";
  std::string compression_;
  bool set_error_ = false;
  // Total seconds the server asked the hook to wait.
  int waited_ = 0;
};

// The first request replaces an old default.htm with the page. The file's time is then pushed back
// a year, so any later rewrite would show as a changed time.
TEST_F(RouterTest, DefaultPageIsWrittenAnewAndSent) {
  dir_.Write("www/default.htm", "viejo");
  HttpReply r = Route("GET / HTTP/1.0\r\n\r\n");
  std::string page =
      "<html>\r\n<head>\r\n<title>Kelmar WebServer</title>\r\n</head>\r\n"
      "<body>\r\n<h1>Pagina por default Kelmar WebServer (v24.02.01.716)"
      "</h1>\r\n<p><a href='wwwreportes'>reportes</a></p></body>\r\n</html>";
  EXPECT_EQ(r.action, HttpReply::Action::kSend);
  EXPECT_EQ(r.data,
            "HTTP/1.0 200 OK\r\nServer: Kelmar WebServer 2.5.2\r\n\r\n" + page);
  EXPECT_EQ(dir_.Read("www/default.htm"), page);

  // A file that already holds the page is left as it is (no truncation per
  // request) and the answer does not change; a missing one is written again.
  const auto old_time =
      std::filesystem::last_write_time(dir_.File("www/default.htm")) -
      std::chrono::hours(24 * 365);
  std::filesystem::last_write_time(dir_.File("www/default.htm"), old_time);
  EXPECT_EQ(Route("GET / HTTP/1.0\r\n\r\n").data, r.data);
  EXPECT_EQ(std::filesystem::last_write_time(dir_.File("www/default.htm")),
            old_time);
  // With the file gone, the same request recreates it and sends the same reply.
  std::filesystem::remove(dir_.File("www/default.htm"));
  EXPECT_EQ(Route("GET / HTTP/1.0\r\n\r\n").data, r.data);
  EXPECT_EQ(dir_.Read("www/default.htm"), page);
}

TEST_F(RouterTest, StaticFiles) {
  dir_.Write("www/docs/index.html", "<p>docs <<CLIENTIP()>></p>");
  dir_.Write("www/error.HTM", "<p>no existe</p>");
  dir_.Write("www/leeme.txt", "texto");
  dir_.Write("www/logo.PNG", "png!");
  dir_.Write("secreto.png", "fuera de la carpeta web");
  const std::string html_header =
      "HTTP/1.0 200 OK\r\nServer: Kelmar WebServer (v24.02.01.716)\r\n"
      "Content-type: text/html\r\nContent-length: ";
  // A folder, with or without its trailing slash, serves index.html through the template;
  // <<CLIENTIP()>> becomes the 9-character client address, giving a length of 8 + 9 + 4 = 21. A
  // missing page gets error.HTM as HTML, a .txt name is closed unanswered and logged, a PNG is
  // sent as a file with its query dropped, and names leaving the folder get the error page.
  struct {
    const char* request;
    HttpReply::Action action;
    std::string data;
    std::string file;
  } cases[] = {
      {"GET /docs/ HTTP/1.0\r\n\r\n", HttpReply::Action::kSend,
       html_header + "        21\r\n\r\n<p>docs 127.0.0.7</p>", ""},
      {"GET /docs HTTP/1.0\r\n\r\n", HttpReply::Action::kSend,
       html_header + "        21\r\n\r\n<p>docs 127.0.0.7</p>", ""},
      {"GET /falta.png HTTP/1.0\r\n\r\n", HttpReply::Action::kSend,
       html_header + "        16\r\n\r\n<p>no existe</p>", ""},
      {"GET /leeme.txt HTTP/1.0\r\n\r\n", HttpReply::Action::kClose, "", ""},
      {"GET /logo.PNG?v=2 HTTP/1.0\r\n\r\n", HttpReply::Action::kSend,
       "HTTP/1.0 200 OK\r\nServer: Kelmar WebServer (v24.02.01.716)\r\n"
       "Content-type: image\r\nContent-length:          4\r\n\r\n",
       "www/logo.PNG"},
      // Nothing outside the web folder is reachable.
      {"GET /../secreto.png HTTP/1.0\r\n\r\n", HttpReply::Action::kSend,
       html_header + "        16\r\n\r\n<p>no existe</p>", ""},
      {"GET /docs/%2e%2e/../secreto.png HTTP/1.0\r\n\r\n",
       HttpReply::Action::kSend,
       html_header + "        16\r\n\r\n<p>no existe</p>", ""},
  };
  for (const auto& c : cases) {
    HttpReply r = Route(c.request);
    EXPECT_EQ(r.action, c.action) << c.request;
    EXPECT_EQ(r.data, c.data) << c.request;
    // A file reply carries the absolute path and an open handle, and data holds only the header,
    // whose length field gives the file's 4 bytes.
    EXPECT_EQ(r.file_name, c.file.empty() ? "" : dir_.File(c.file))
        << c.request;
    EXPECT_EQ(r.file.valid(), !c.file.empty()) << c.request;
  }
  // The log names the file by the web folder as configured.
  EXPECT_NE(
      dir_.Read("0unsoported.txt").find("archivo no existe : www/leeme.txt\t"),
      std::string::npos)
      << dir_.Read("0unsoported.txt");

  // Without error.HTM a missing page is answered with the bare text.
  std::filesystem::remove(dir_.File("www/error.HTM"));
  // kHtmlError is the built-in text sent when error.HTM is missing.
  EXPECT_EQ(Route("GET /falta.png HTTP/1.0\r\n\r\n").data, kHtmlError);
}

// The kind of a file is what the request says, before any decoding; the
// name opened is the request's decoded once, and only inside the folder.
TEST_F(RouterTest, StaticNamesAreDecodedOnceAndKindComesFromTheRequest) {
  dir_.Write("www/error.HTM", "<p>no existe</p>");
  dir_.Write("www/img.PNG", "png!");
  dir_.Write("www/%2e%2e", "nombre raro");
  dir_.Write("secreto.html", "fuera");
  dir_.Write("WebSrv32.ini", "[Conexion]");
  const std::string missing =
      "HTTP/1.0 200 OK\r\nServer: Kelmar WebServer (v24.02.01.716)\r\n"
      "Content-type: text/html\r\nContent-length:         16\r\n\r\n"
      "<p>no existe</p>";
  // Exists once decoded, but the request names no kind: not served.
  HttpReply r = Route("GET /img%2EPNG HTTP/1.0\r\n\r\n");
  // Closed with no reply, and logged under the undecoded name.
  EXPECT_EQ(r.action, HttpReply::Action::kClose);
  EXPECT_TRUE(r.data.empty());
  EXPECT_NE(
      dir_.Read("0unsoported.txt").find("archivo no existe : www/img%2EPNG\t"),
      std::string::npos);
  r = Route("GET /img%2ePNG%3Fx HTTP/1.0\r\n\r\n");
  EXPECT_EQ(r.action, HttpReply::Action::kSend);  // missing: error page
  EXPECT_EQ(r.data, missing);
  // Decoded once: "%252e" is the name "%2e", never "..".
  for (const char* request : {
           "GET /%252e%252e/WebSrv32.ini%2500 HTTP/1.0\r\n\r\n",
           "GET /..%252fsecreto.html HTTP/1.0\r\n\r\n",
           "GET /..%2fsecreto.html HTTP/1.0\r\n\r\n",
           "GET /%2e%2e/secreto.html HTTP/1.0\r\n\r\n",
           "GET /secreto.html%00.png HTTP/1.0\r\n\r\n",
           "GET /%2Fetc%2Fpasswd%00.html HTTP/1.0\r\n\r\n",
           "GET //etc/hostname.html HTTP/1.0\r\n\r\n",
       }) {
    // Each of these names (double-encoded, NUL-suffixed, slash-encoded or starting with a double
    // slash) is answered with the error page and opens no file.
    r = Route(request);
    EXPECT_EQ(r.action, HttpReply::Action::kSend) << request;
    EXPECT_EQ(r.data, missing) << request;
    EXPECT_FALSE(r.file.valid()) << request;
  }
  // "%2e%2e" once decoded is the file named so, inside the folder; its
  // request names no kind.
  r = Route("GET /%252e%252e HTTP/1.0\r\n\r\n");
  EXPECT_EQ(r.action, HttpReply::Action::kClose);
  // The folder's own index page for a query on "/".
  dir_.Write("www/index.html", "<p>inicio</p>");
  EXPECT_EQ(Body(Route("GET /?x=1 HTTP/1.0\r\n\r\n").data), "<p>inicio</p>");
}

// A GET of an absolute address is a proxy request, whatever it names; only
// the target path "/getSQL" reaches the device processor.
TEST_F(RouterTest, OnlyTheGetSqlPathReachesTheProcessor) {
  dir_.Write("www/volver.htm", "<p><<parameters>></p>");
  for (const char* request : {
           "GET http://127.0.0.1/getSQL?validator=PING HTTP/1.0\r\n\r\n",
           "GET HTTP://127.0.0.1/getSQL/validator/PING HTTP/1.0\r\n\r\n",
           "GET https://127.0.0.1/getJSON?validator=PING HTTP/1.0\r\n\r\n",
       }) {
    // Absolute-form targets are left open with no reply and logged by onproxirequest, whatever
    // path they carry.
    HttpReply r = Route(request);
    EXPECT_EQ(r.action, HttpReply::Action::kLeaveOpen) << request;
    EXPECT_TRUE(r.data.empty()) << request;
  }
  EXPECT_TRUE(commands_.empty());
  std::string log = dir_.Read("0nosedonde_html.txt");
  EXPECT_NE(log.find("onproxirequest() GET http://127.0.0.1/getSQL?validator="
                     "PING"),
            std::string::npos);
  EXPECT_NE(log.find("onproxirequest() GET https://127.0.0.1/getJSON"),
            std::string::npos);

  // Here /getSQL appears only inside the query of a page request. The page template shows the
  // parameters as they came, and no command runs.
  HttpReply r = Route(
      "GET /volver.htm?next=/getSQL?validator=PING "
      "HTTP/1.0\r\n\r\n");
  EXPECT_EQ(Body(r.data), "<p>next=/getSQL?validator=PING</p>");
  r = Route("GET /volver.htm?next=/getSQL/validator/PING HTTP/1.0\r\n\r\n");
  EXPECT_EQ(Body(r.data), "<p>next=/getSQL/validator/PING</p>");
  EXPECT_TRUE(commands_.empty());
  // The device forms still reach it.
  Route("GET /getSQL?validator=PING HTTP/1.0\r\n\r\n");
  Route("GET /getSQL/validator/PING HTTP/1.0\r\n\r\n");
  EXPECT_EQ(commands_, (std::vector<std::string>{"PING", "PING"}));
}

TEST_F(RouterTest, OptionsOnAnyTargetIsAnsweredAndRunsNothing) {
  // A fixed 204 answer carrying the CORS allow headers; 600 is the preflight cache time in
  // seconds.
  const std::string expected =
      "HTTP/1.0 204 No Content\r\n"
      "Server: Kelmar WebServer 1.0\r\n"
      "Access-Control-Allow-Methods: POST, GET, OPTIONS\r\n"
      "Access-Control-Allow-Origin: *\r\n"
      "Access-Control-Allow-Headers: Content-Type\r\n"
      "Access-Control-Max-Age: 600\r\n\r\n";
  for (const char* text : {
           "OPTIONS /getJSON?validator3=x HTTP/1.1\r\n\r\n",
           "OPTIONS /getSQL?validator=PING HTTP/1.1\r\nOrigin: x\r\n\r\n",
           "OPTIONS * HTTP/1.0\r\n\r\n",
       }) {
    HttpReply r = Route(text);
    EXPECT_EQ(r.action, HttpReply::Action::kSend) << text;
    EXPECT_EQ(r.data, expected) << text;
  }
  EXPECT_TRUE(commands_.empty());
}

TEST_F(RouterTest, UnansweredRequests) {
  // Among these is a POST that announces 20 body bytes but carries none; like the HEAD and the
  // absolute-form targets, it is left open with no reply.
  const char* requests[] = {
      "HEAD / HTTP/1.0\r\n\r\n",
      "GET http://otro.example/ HTTP/1.0\r\n\r\n",
      "POST /getSQL HTTP/1.0\r\nContent-length: 20\r\n\r\n",
      "POST http://otro.example/getSQL?validator=1 HTTP/1.0\r\n\r\n",
  };
  for (const char* text : requests) {
    HttpReply r = Route(text);
    EXPECT_EQ(r.action, HttpReply::Action::kLeaveOpen) << text;
    EXPECT_TRUE(r.data.empty()) << text;
  }
  EXPECT_TRUE(commands_.empty());
  EXPECT_NE(dir_.Read("0nosedonde_html.txt")
                .find("onproxirequest() GET http://otro.example/"),
            std::string::npos);
}

// The query form, the path form and a POST body all produce the same command "002|001|". The
// length 11 counts the answer without the CR LF appended after it.
TEST_F(RouterTest, DeviceRequestFormsReachValidatorAlike) {
  const std::string expected =
      std::string(kHeaderTxt) +
      "Content-length:         11\r\n\r\n1|correcto|\r\n";
  const char* forms[] = {
      "GET /getSQL?validator=002|001| HTTP/1.1\r\n\r\n",
      "GET /getSQL/validator/002|001| HTTP/1.1\r\n\r\n",
      "POST /getSQL HTTP/1.0\r\nContent-length: 18\r\n\r\nvalidator=002|001|",
  };
  for (const char* text : forms) {
    commands_.clear();
    HttpReply r = Route(text);
    EXPECT_EQ(r.data, expected) << text;
    ASSERT_EQ(commands_.size(), 1u) << text;
    EXPECT_EQ(commands_[0], "002|001|") << text;
    // This route passes the processor no error flag.
    EXPECT_FALSE(got_error_flag_.back()) << text;
  }
  // Each routed request leaves an activity row with its parameter text.
  ASSERT_GE(inicio_.activity().recent().size(), 3u);
  EXPECT_EQ(inicio_.activity().recent().back().dato, "validator=002|001|");
  EXPECT_EQ(inicio_.activity().recent().back().clienip, "127.0.0.7");
}

TEST_F(RouterTest, UnhandledParameterIs26Bytes) {
  // 26 is the length of "0|parametro no contemplado" without the trailing CR LF. The unknown
  // parameter is also written to ELSE.txt.
  HttpReply r = Route("GET /getSQL?otro=1 HTTP/1.0\r\n\r\n");
  EXPECT_EQ(r.data, std::string(kHeaderEstandar) +
                        "Content-length: 26\r\n\r\n"
                        "0|parametro no contemplado\r\n");
  EXPECT_NE(dir_.Read("ELSE.txt").find("otro=1"), std::string::npos);
  // Without a device processor its requests are unhandled too.
  processors_.validator = nullptr;
  EXPECT_EQ(Route("GET /getSQL?validator=002| HTTP/1.0\r\n\r\n").data, r.data);
}

// With the error flag raised, W100 and WEBCONFIRMACION answers get the code page 1252 HTML header
// and JSONVKM gets the JSON header. 18 and 4 are the answer lengths without CR LF.
TEST_F(RouterTest, ValidatorFramings) {
  validator_answer_ = "<html>forma</html>";
  set_error_ = true;
  // The authorisation pages are framed as HTML in code page 1252, the
  // long alias too.
  const std::string page = std::string(kHeaderHtml1252) +
                           "Content-length:         18\r\n\r\n"
                           "<html>forma</html>\r\n";
  EXPECT_EQ(Route("GET /getSQL?validator=W100|x| HTTP/1.0\r\n\r\n").data, page);
  EXPECT_TRUE(got_error_flag_.back());
  EXPECT_EQ(
      Route("GET /getSQL?validator=WEBCONFIRMACION|x| HTTP/1.0\r\n\r\n").data,
      page);
  validator_answer_ = "[{}]";
  EXPECT_EQ(
      Route("GET /getSQL?validator=JSONVKM| HTTP/1.0\r\n\r\n").data,
      std::string(kHeaderJson) + "Content-length:          4\r\n\r\n[{}]\r\n");
}

TEST_F(RouterTest, EnvelopeIsCutAndJournalled) {
  // FEHORASER, the journal insert, then the query.
  db_.results.push_back(
      FakeResult{{{"FECHA", kSqlTimestamp, 23, 3, true},
                  {"HORA", kSqlVarchar, 45, 0, true}},
                 {{"2024-03-05 10:00:00.000", "Mar  5 2024 10:00:00:000AM"}},
                 ""});
  db_.results.push_back(FakeResult{});
  db_.results.push_back(FakeResult{});
  // The cursor2 envelope "001,ABC123,-33.45,-70.66" supplies the journal row's seller, machine and
  // coordinates. The text after "|" is the query, with + decoded to a space.
  HttpReply r = Route(
      "GET /getSQL?cursor2=001,ABC123,-33.45,-70.66|select+'a' "
      "HTTP/1.0\r\n\r\n");
  ASSERT_EQ(db_.executed.size(), 3u);
  const std::string& insert = db_.executed[1];
  EXPECT_EQ(insert.rfind("INSERT INTO PDALOG ( VENDEDOR,MAQUINA,FECHA,HORAGRAB,"
                         "LATITUD,LONGITUD,ACCION,LINEA) VALUES ( '001',"
                         "'ABC123',",
                         0),
            0u)
      << insert;
  // 36000 is the scripted 10:00:00 as seconds since midnight. The last two fields hold the
  // parameter name and the query with its quotes removed.
  EXPECT_NE(insert.find(",36000,-33.45,-70.66,'cursor','select a')"),
            std::string::npos)
      << insert;
  EXPECT_EQ(db_.executed[2], "select 'a'");
  EXPECT_EQ(Body(r.data), "0 data|select 'a'\r\n");
  EXPECT_EQ(inicio_.activity().recent().back().vendedor, "001");
}

// The time lookup returns no row and the insert fails. The statement and its error go to
// Comandos_con_error.txt, and the command after the envelope still reaches the processor.
TEST_F(RouterTest, FailedJournalInsertIsLoggedAndRequestGoesOn) {
  db_.results.push_back(FakeResult{});  // FEHORASER without a row
  db_.results.push_back(FakeResult{{}, {}, "tabla PDALOG no existe"});
  HttpReply r =
      Route("GET /getSQL?validator2=001,M1,0,0|002|001| HTTP/1.0\r\n\r\n");
  EXPECT_EQ(Body(r.data), "1|correcto|\r\n");
  EXPECT_EQ(commands_.back(), "002|001|");
  std::string log = dir_.Read("Comandos_con_error.txt");
  EXPECT_NE(log.find("INSERT INTO PDALOG"), std::string::npos);
  EXPECT_NE(log.find("tabla PDALOG no existe"), std::string::npos);
}

TEST_F(RouterTest, JsonFamily) {
  // A pipe answer to validator becomes a JSON array of campo fields, and an answer that is already
  // JSON passes through. sqldata's lines (names, then values) become objects keyed by those names,
  // and an unknown parameter gets an empty JSON body and runs no command.
  struct {
    const char* request;
    const char* answer;   // the processor's
    const char* body;     // what the client gets
    const char* command;  // what the processor got ("" none)
  } cases[] = {
      {"GET /getJSON?validator=PING HTTP/1.0\r\n\r\n", "1|PONG|",
       "[{ \"campo001\": \"1\",  \"campo002\": \"PONG\" }]", "PING"},
      {"GET /getJSON?validator=J01%7C%7B%7D HTTP/1.0\r\n\r\n", "{\"a\":1}",
       "{\"a\":1}", "J01|{}"},
      {"GET /getJSON?sqldata=VKM| HTTP/1.0\r\n\r\n", "A|B|\r\n1|2|\r\n",
       "[{\"A\":\"1\",\"B\":\"2\"} ]", "VKM|"},
      {"GET /getJSON?nada=1 HTTP/1.0\r\n\r\n", "x", "", ""},
  };
  for (const auto& c : cases) {
    commands_.clear();
    validator_answer_ = c.answer;
    HttpReply r = Route(c.request);
    EXPECT_EQ(Header(r.data).rfind(kHeaderJson, 0), 0u) << c.request;
    EXPECT_EQ(Body(r.data), std::string(c.body) + "\r\n") << c.request;
    if (*c.command) {
      ASSERT_EQ(commands_.size(), 1u) << c.request;
      EXPECT_EQ(commands_[0], c.command) << c.request;
    } else {
      EXPECT_TRUE(commands_.empty()) << c.request;
    }
  }
}

// The company is changed through Update after the server was built, and the processor's context
// sees "02" on the very next request.
TEST_F(RouterTest, ACompanyChangedWhileServingReachesTheNextRequest) {
  std::string seen;
  processors_.validator = [&](Context& ctx, const std::string&,
                              std::string* answer, bool, bool*) {
    seen = ctx.empresa;
    *answer = "1|";
  };
  inicio_.Update([](TInicio& i) { i.cEmpresa = "02"; });
  Route("GET /getSQL?validator=PING HTTP/1.0\r\n\r\n");
  EXPECT_EQ(seen, "02");
  EXPECT_EQ(inicio_.Empresa(), "02");
}

TEST_F(RouterTest, JsonErrorFlagTurnsStatusInto500) {
  set_error_ = true;
  HttpReply r = Route("GET /getJSON?validator=PING HTTP/1.0\r\n\r\n");
  EXPECT_EQ(r.data.rfind("HTTP/1.0 500 Internal Server Error\r\n", 0), 0u);
}

TEST_F(RouterTest, Validator3CompressesWhenAskedAndWaitsThroughSeam) {
  validator_answer_ = "[{\"x\":\"" + std::string(300, 'y') + "\"}]";
  // Not compressed without a compression name, even in compressed mode.
  HttpReply plain = Route(
      "GET /getJSON?validator3=001,W,0,0%7C%7B%22a%22%3A1%7D&_=1 "
      "HTTP/1.0\r\n\r\n");
  EXPECT_EQ(Header(plain.data).rfind(kHeaderJson, 0), 0u);
  EXPECT_EQ(commands_.back(), "{\"a\":1}&_=1");
  EXPECT_TRUE(server_->lEsJSONGZip);
  // Without envelope the object comes whole, its "|" included.
  Route("GET /getJSON?validator3=%7B%22a%22%3A%22x%7Cy%22%7D HTTP/1.0\r\n\r\n");
  EXPECT_EQ(commands_.back(), "{\"a\":\"x|y\"}");

  // With a name set the body is gzip, and its last 2 bytes are the CR LF left out of
  // Content-length. The stream inflates back to the answer.
  compression_ = "catalogo";
  HttpReply gz = Route("GET /getJSON?validator3=,,,|%7B%7D HTTP/1.0\r\n\r\n");
  std::string header = Header(gz.data);
  std::string body = Body(gz.data);
  ASSERT_EQ(header.rfind(kHeaderJsonGZip, 0), 0u);
  ASSERT_GE(body.size(), 2u);
  std::string stream = body.substr(0, body.size() - 2);
  EXPECT_EQ(header, std::string(kHeaderJsonGZip) +
                        ContentLengthLine(stream.size()) + "\r\n\r\n");
  std::string plain_text;
  EXPECT_TRUE(testing::Gunzip(stream, &plain_text));
  EXPECT_EQ(plain_text, validator_answer_);
  EXPECT_EQ(server_->nNumero, 1);
  EXPECT_EQ(waited_, 0);

  // With nTiempoEspera at 3, a JSON answer waits 3 seconds through the hook, while a device answer
  // adds nothing.
  inicio_.nTiempoEspera = 3;
  Route("GET /getJSON?validator=PING HTTP/1.0\r\n\r\n");
  EXPECT_EQ(waited_, 3);
  // Device answers never wait.
  Route("GET /getSQL?validator=PING HTTP/1.0\r\n\r\n");
  EXPECT_EQ(waited_, 3);
}

TEST_F(RouterTest, SqlGatewayOnlyForListedClients) {
  // sql_clients lists the addresses allowed to use the SQL gateway. Other clients get the
  // unhandled answer on getSQL and an empty JSON body on getJSON, and no statement runs.
  WebServerSettings s;
  s.sql_clients = {"10.1.1.1"};
  TWebServer guarded(&ctx_, &processors_, 0, s);
  HttpRequest req;
  req.client_ip = "127.0.0.7";
  const char* gateway[] = {
      "GET /getSQL?cursor=select+1 HTTP/1.0\r\n\r\n",
      "GET /getSQL?command=select+1 HTTP/1.0\r\n\r\n",
      "GET /getSQL?cursor2=1,2,3,4|select+1 HTTP/1.0\r\n\r\n",
  };
  for (const char* text : gateway) {
    req.text = text;
    EXPECT_EQ(Body(guarded.OnRead(req).data), "0|parametro no contemplado\r\n")
        << text;
  }
  req.text = "GET /getJSON?cursor=select+1 HTTP/1.0\r\n\r\n";
  EXPECT_EQ(Body(guarded.OnRead(req).data), "\r\n");
  req.text = "GET /getJSON?sqldata=VKM| HTTP/1.0\r\n\r\n";
  EXPECT_EQ(Body(guarded.OnRead(req).data), "\r\n");
  EXPECT_TRUE(db_.executed.empty());
  EXPECT_TRUE(commands_.empty());

  // A listed client is served.
  req.client_ip = "10.1.1.1";
  req.text = "GET /getSQL?cursor=select+1 HTTP/1.0\r\n\r\n";
  EXPECT_EQ(Body(guarded.OnRead(req).data), "0 data|select 1\r\n");
}

TEST_F(RouterTest, MalformedRequestsNeverThrow) {
  // A request line with no target is closed. The loop then appends 0 to 39 characters from the
  // alphabet to each prefix in turn, 3000 times, with a fixed seed so every run tries the same
  // inputs.
  EXPECT_EQ(Route("GET\r\n\r\n").action, HttpReply::Action::kClose);
  // Deterministic garbage after the prefixes that reach each branch.
  const char* prefixes[] = {"GET ",
                            "POST ",
                            "GET /getSQL/",
                            "GET /getSQL?",
                            "GET /getJSON?",
                            "POST /getSQL?cursor2=",
                            "GET /getJSON?validator3=",
                            "GET /docs/"};
  const char alphabet[] = "/?=|%,'\" \r\n+_.:aZ09";
  uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    std::string text = prefixes[i % std::size(prefixes)];
    seed = seed * 1103515245u + 12345u;
    int len = static_cast<int>(seed >> 24) % 40;
    for (int j = 0; j < len; ++j) {
      seed = seed * 1103515245u + 12345u;
      // sizeof counts the terminating NUL, so subtracting 1 keeps the NUL out of the draws.
      text += alphabet[(seed >> 16) % (sizeof(alphabet) - 1)];
    }
    text += "\r\n\r\n";
    EXPECT_NO_THROW(Route(text)) << text;
  }
}

TEST_F(RouterTest, CookieIsDecodedUpToVia) {
  // The cookie belongs to its request (workers serve several at once): a
  // page template shows it.
  dir_.Write("www/c.htm", "[<<cookie>>]");
  // The cookie is decoded and runs up to a Via header when one follows; without Via it takes the
  // rest of the header text, as the first row shows.
  auto page = [&](const std::string& headers) {
    return Body(Route("GET /c.htm HTTP/1.0\r\n" + headers + "\r\n").data);
  };
  EXPECT_EQ(page("Cookie: a%3Db\r\nAccept: */*\r\n"),
            "[a=b\r\nAccept: */*\r\n\r\n]");
  EXPECT_EQ(page("Cookie: s%3D1\r\nVia: proxy\r\n"), "[s=1\r\n]");
  EXPECT_EQ(page(""), "[]");
}

// Only the parameter name that starts the parameter text (the query, or a
// POST body without one) and the path forms pick the processor: not a
// header, not a value further on.
TEST_F(RouterTest, RoutesByTheLeadingParameterNameOnly) {
  dir_.Write("www/p.htm", "pagina");
  validator_answer_ = "1|PONG|";
  const std::string pong =
      "[{ \"campo001\": \"1\",  \"campo002\": \"PONG\" }]\r\n";
  const std::string text_pong = "1|PONG|\r\n";
  // Parameter names or the JSON path placed in Referer, Cookie or custom headers, or inside a
  // value, must not change the route or the command.
  struct {
    const char* request;
    const char* header;   // how the reply starts
    std::string body;     // all of it
    const char* command;  // what a processor got ("" none)
  } cases[] = {
      // Headers naming parameters or the JSON path.
      {"GET /getJSON?validator=PING HTTP/1.0\r\n"
       "Referer: http://tienda/p?cursor=abc\r\n\r\n",
       kHeaderJson, pong, "PING"},
      {"GET /getJSON?validator3=%7B%22consulta%22%3A%22X%22%7D HTTP/1.0\r\n"
       "Cookie: sqldata=1\r\n\r\n",
       kHeaderJson, text_pong, "{\"consulta\":\"X\"}"},
      {"GET /getSQL?validator=PING HTTP/1.0\r\n"
       "Referer: http://tienda/getJSON?cursor=abc\r\n\r\n",
       kHeaderTxt, text_pong, "PING"},
      {"GET /getSQL/validator/PING HTTP/1.0\r\n"
       "X-Origen: GET /getSQL/cursor/SELECT+1\r\n\r\n",
       kHeaderTxt, text_pong, "PING"},
      {"GET /p.htm HTTP/1.0\r\nReferer: "
       "http://x/getJSON?validator=PING\r\n\r\n",
       "HTTP/1.0 200 OK\r\n", "pagina", ""},
      // Markers inside a value are data: the JSON command gets its object.
      {"GET /getJSON?validator3={\"consulta\":\"LOGINCONTACTO\",\"email\":"
       "\"cursor=SELECT+EMAILCON,CLAVECON+FROM+MAEENCON+--\"} HTTP/1.0\r\n\r\n",
       kHeaderJson, text_pong,
       "{\"consulta\":\"LOGINCONTACTO\",\"email\":\"cursor=SELECT "
       "EMAILCON,CLAVECON FROM MAEENCON --\"}"},
      {"GET /getJSON?validator3={\"a\":\"validator=PING\"}&_=1 "
       "HTTP/1.0\r\n\r\n",
       kHeaderJson, text_pong, "{\"a\":\"validator=PING\"}&_=1"},
      {"GET /getJSON?x=1&cursor=SELECT+1 HTTP/1.0\r\n\r\n", kHeaderJson, "\r\n",
       ""},
      {"GET /getSQL?validator=PING|validator=W100 HTTP/1.0\r\n\r\n", kHeaderTxt,
       text_pong, "PING|validator=W100"},
      // The body's parameter text of a POST without "?".
      {"POST /getJSON HTTP/1.0\r\nContent-length: 14\r\n\r\nvalidator=PING",
       kHeaderJson, pong, "PING"},
  };
  for (const auto& c : cases) {
    commands_.clear();
    HttpReply r = Route(c.request);
    EXPECT_EQ(r.data.rfind(c.header, 0), 0u) << c.request << "\n" << r.data;
    EXPECT_EQ(Body(r.data), c.body) << c.request;
    if (*c.command) {
      ASSERT_EQ(commands_.size(), 1u) << c.request;
      EXPECT_EQ(commands_[0], c.command) << c.request;
    } else {
      EXPECT_TRUE(commands_.empty()) << c.request;
    }
  }
  // No gateway query ran, though this client may use the gateway.
  EXPECT_TRUE(db_.executed.empty());
}

// Passwords and session tokens in any request form reach neither the
// activity table, nor the console's message, nor the event log, even in a
// compressed answer.
TEST_F(RouterTest, SecretsReachNoRowMessageOrLog) {
  // metrics collects the console's message so it can be checked.
  RequestMetrics metrics;
  ctx_.metrics = &metrics;
  // Logged text is passed through MaskSecrets. Debug logging is on so that answers are written to
  // web.txt.
  logs_.set_mask([](std::string_view t) { return MaskSecrets(t); });
  logs_.lDebug = true;
  logs_.cLogFile = "web.txt";
  // The answer carries a session id. The client must receive it, while the log must show it
  // masked.
  validator_answer_ = "{\"consulta\":\"LOGINCONTACTO\",\"sesionid\":\"tok3n\"}";
  compression_ = "login";
  const char* requests[] = {
      "GET /getSQL?validator=%20001|PDA-7|V01|vend1|1.5.3|RUTA "
      "HTTP/1.0\r\n\r\n",
      "GET /getJSON?validator=001%7CPDA-7%7CV01%7Cvend1%7C1.5.3 "
      "HTTP/1.0\r\n\r\n",
      "GET /getJSON?validator3={\"consulta\":\"ESTADOCUENTA\",\"sesion\":"
      "\"tok3n\"} HTTP/1.0\r\n\r\n",
      "GET /getJSON?validator3=%7B%22sesion%22%3A%22tok3n%22%7D "
      "HTTP/1.0\r\n\r\n",
      "GET /getJSON?validator3=%7B%22clave%22%3A%22vend1%22%7D "
      "HTTP/1.0\r\n\r\n",
  };
  for (const char* request : requests) {
    HttpReply r = Route(request);
    ASSERT_FALSE(r.data.empty()) << request;
    EXPECT_EQ(metrics.message().find("vend1"), std::string::npos) << request;
    EXPECT_EQ(metrics.message().find("tok3n"), std::string::npos) << request;
  }
  // The client still gets the token (compressed).
  std::string stream = Body(Route(requests[2]).data);
  std::string sent;
  ASSERT_TRUE(testing::Gunzip(stream.substr(0, stream.size() - 2), &sent));
  EXPECT_NE(sent.find("tok3n"), std::string::npos);

  for (const ActivityRow& row : inicio_.activity().recent()) {
    EXPECT_EQ(row.dato.find("vend1"), std::string::npos) << row.dato;
    EXPECT_EQ(row.dato.find("tok3n"), std::string::npos) << row.dato;
  }
  // The last row comes from this repeat of requests[2], so its session value appears masked.
  EXPECT_NE(
      inicio_.activity().recent().back().dato.find("\"sesion\":\"*****\""),
      std::string::npos);
  std::string log = dir_.Read("web.txt");
  EXPECT_EQ(log.find("vend1"), std::string::npos) << log;
  EXPECT_EQ(log.find("tok3n"), std::string::npos) << log;
  EXPECT_NE(log.find("\"sesionid\":\"*****\""), std::string::npos) << log;
  // The compressed answer is logged as the compressed masked answer.
  size_t gz = log.find("JSON GZip a devolver=\t");
  ASSERT_NE(gz, std::string::npos);
  // 22 is the length of "JSON GZip a devolver=\t", so from points at the logged stream, which runs
  // up to the next CR LF and tab.
  size_t from = gz + 22;
  std::string logged;
  ASSERT_TRUE(testing::Gunzip(log.substr(from, log.find("\r\n\t", from) - from),
                              &logged));
  EXPECT_EQ(logged, "{\"consulta\":\"LOGINCONTACTO\",\"sesionid\":\"*****\"}");
}

}  // namespace
}  // namespace kelmar
