// The real binary on the demo company with a local SMTP server, for the web
// sign-in, contact and customer commands: JSON requests in, replies as
// text (unzipped), rows read straight from the database file.
#ifndef KELMAR_TESTS_E2E_WEB_ACCOUNTS_FIXTURE_H_
#define KELMAR_TESTS_E2E_WEB_ACCOUNTS_FIXTURE_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/engine/connection.h"
#include "e2e/demo_db.h"
#include "e2e/server_fixture.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/gunzip.h"
#include "support/http_client.h"
#include "support/json_client.h"
#include "support/smtp_sink.h"

namespace kelmar::testing {

// The text between the first `open` and the `close` after it; empty when
// either is missing. (std::regex trips a false GCC 12 warning under the
// sanitizer build.)
inline std::string Between(const std::string& text, const std::string& open,
                           const std::string& close) {
  size_t at = text.find(open);
  if (at == std::string::npos) return {};
  at += open.size();
  size_t end = text.find(close, at);
  return end == std::string::npos ? std::string() : text.substr(at, end - at);
}

// The "sesionid" of a sign-in reply; empty when there is none.
inline std::string SessionIdOf(const std::string& reply) {
  return Between(reply, "\"sesionid\":\"", "\"");
}

// Each session id (32 hex digits or a signed token) as `mark`.
inline std::string WithoutSession(std::string reply,
                                  const std::string& mark = "<sesion>") {
  const std::string key = "\"sesionid\":\"";
  for (size_t at = reply.find(key); at != std::string::npos;
       at = reply.find(key, at)) {
    at += key.size();
    size_t end = reply.find('"', at);
    if (end == std::string::npos) break;
    reply.replace(at, end - at, mark);
    at += mark.size();
  }
  return reply;
}

class WebAccountsTest : public ServedFolderTest {
 protected:
  // The demo company plus `extra_sql`, with the event and SQL logs on;
  // `conexion_lines` ("KEY=value\r\n" each) go first in [Conexion], where
  // the first of a repeated key wins.
  void Start(const std::string& extra_sql = "",
             const std::string& conexion_lines = "") {
    ASSERT_TRUE(sink_.ok()) << sink_.err();
    if (!FileExists(dir_.File("erp.db"))) {
      ASSERT_TRUE(testsupport::CreateDemoDatabase(dir_.File("erp.db"),
                                                  testsupport::DemoData::kSeed,
                                                  extra_sql)
                      .ok());
    }
    std::string ini = testsupport::DemoSettingsWithoutPort();
    ini = testsupport::WithSetting(ini, "SESION.LOGAUTOMATICO", "SI");
    size_t conexion = ini.find("[Conexion]");
    ASSERT_NE(conexion, std::string::npos);
    ini.insert(ini.find('\n', conexion) + 1, conexion_lines);
    dir_.Write("WebSrv32.ini", ini);
    std::string reset_mail;
    testsupport::ReadFileBytes(std::string(KELMAR_SOURCE_DIR) +
                                   "/demo/program/templates/"
                                   "resetclavecontacto.html",
                               &reset_mail);
    std::filesystem::create_directories(dir_.File("templates"));
    dir_.Write("templates/resetclavecontacto.html", reset_mail);
    dir_.Write("SendMail.properties",
               "[MAIL]\r\nmail.activo=true\r\nNombre=Distribuidora Los "
               "Alerces\r\nmail.from=ventas@alerces.cl\r\nmail.host=127.0.0.1"
               "\r\nmail.host.starttls.port=" +
                   std::to_string(sink_.port()) + "\r\n");
    StartServer("2026-12-11 09:05:00");
    ASSERT_EQ(Body(Get(port_, "/getSQL?validator=000|DEMO-PDA-01|V01|")),
              "1|M\xE1quina exitosamente registrada|\r\n");
  }

  void StopServer() {
    ASSERT_EQ(server_->Stop(), 0) << server_->err();
    server_.reset();
  }

  // The whole HTTP reply to a JSON request sent through the envelope.
  std::string JsonHttp(const std::string& json) {
    return Get(port_, JsonTarget("DEMO-PDA-01", json));
  }

  // The reply text: unzipped when it came compressed, else without the
  // line end the framing adds.
  std::string Json(const std::string& json) {
    std::string body = Body(JsonHttp(json));
    std::string text;
    if (body.rfind("\x1f\x8b", 0) == 0 && Gunzip(body, &text)) return text;
    if (body.ends_with("\r\n")) body.resize(body.size() - 2);
    return body;
  }

  // The standard reply of `consulta` with `uuid`.
  static std::string Standard(const std::string& consulta,
                              const std::string& uuid,
                              const std::string& codigo,
                              const std::string& mensaje) {
    return "{\"consulta\":\"" + consulta + "\",\"uuid\":\"" + uuid +
           "\",\"numero\":\"\",\"estado\":{\"codigo\":\"" + codigo +
           "\",\"mensaje\":\"" + mensaje + "\"},\"lineas\":[]}";
  }

  // The rows of `sql` on the database beside the server: values joined by
  // "|", rows ended by ";", NULL as "NULL".
  std::string Query(const std::string& sql) {
    std::unique_ptr<Connection> db;
    FixedClock clock(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5});
    if (!OpenEmbeddedConnection(dir_.File("erp.db"), &clock, &db).ok()) {
      return "<no database>";
    }
    auto st = db->NewStatement();
    Status s = st->Execute(sql);
    if (!s.ok()) return "<" + s.message() + ">";
    std::string out;
    bool row = false;
    while (st->Fetch(&row).ok() && row) {
      for (int i = 0; i < st->ColumnCount(); ++i) {
        std::string v;
        bool null = false;
        st->GetText(i, &v, &null);
        if (i > 0) out += '|';
        out += null ? std::string("NULL") : v;
      }
      out += ";";
    }
    return out;
  }

  // The first row of `sql` by column name (NULL as "NULL").
  std::map<std::string, std::string> Row(const std::string& sql) {
    std::map<std::string, std::string> out;
    std::unique_ptr<Connection> db;
    FixedClock clock(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5});
    if (!OpenEmbeddedConnection(dir_.File("erp.db"), &clock, &db).ok()) {
      return out;
    }
    auto st = db->NewStatement();
    bool row = false;
    if (!st->Execute(sql).ok() || !st->Fetch(&row).ok() || !row) return out;
    for (int i = 0; i < st->ColumnCount(); ++i) {
      std::string v;
      bool null = false;
      st->GetText(i, &v, &null);
      out[st->Column(i).name] = null ? "NULL" : v;
    }
    return out;
  }

  // Every log file, the activity table included, with its content.
  std::vector<std::pair<std::string, std::string>> WrittenFiles() {
    std::vector<std::pair<std::string, std::string>> files;
    auto add = [&](const std::string& path) {
      std::string data;
      ReadWholeFile(path, &data);
      files.emplace_back(path, data);
    };
    for (const std::string& name : ListFiles(dir_.path())) {
      if (name.find(".txt") != std::string::npos ||
          name.find(".TXT") != std::string::npos) {
        add(dir_.File(name));
      }
    }
    std::string tmp = dir_.File("tmp/" + std::to_string(port_) + "/");
    for (const std::string& name : ListFiles(tmp)) add(tmp + name);
    return files;
  }

  SmtpSink sink_;
};

}  // namespace kelmar::testing

#endif  // KELMAR_TESTS_E2E_WEB_ACCOUNTS_FIXTURE_H_
