// Passwords and web session tokens through the real binary: whatever form
// a request takes, recognised or not, none reaches a log file, the SQL
// log, the request journal, the activity table, or the console's page and
// API; the clients still get their replies whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/web_accounts_fixture.h"
#include "mobile/credentials.h"
#include "support/http_client.h"

namespace kelmar {
namespace {

using testing::Body;
using testing::Get;

// {"consulta":..,"uuid":"7","maquina":..,"sesion":..,"datos":{}}
std::string WithSession(const std::string& consulta, const std::string& token) {
  return "{\"consulta\":\"" + consulta +
         "\",\"uuid\":\"7\",\"maquina\":\"DEMO-PDA-01\",\"sesion\":\"" + token +
         "\",\"datos\":{\"koen\":\"76111111\"}}";
}

class SecretsLogsTest : public testing::WebAccountsTest {
 protected:
  void SetUp() override {
    console_ = testing::FreeLoopbackPort();
    env_.emplace_back("KELMAR_CONSOLA_PUERTO", std::to_string(console_));
    Start("", "SESIONWEB.CLAVE=clave-de-sesiones\r\n");
  }

  std::string Console(const std::string& target) {
    return Body(testing::Ask(console_,
                             "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                 std::to_string(console_) + "\r\n\r\n"));
  }

  int console_ = 0;
};

TEST_F(SecretsLogsTest, NoSinkKeepsAPasswordOrASessionToken) {
  // Sign-ins that hand out tokens; the clients get them.
  std::string contact =
      testing::SessionIdOf(Json(R"({"consulta":"LOGINCONTACTO","maquina":)"
                                R"("DEMO-PDA-01","uuid":7,"datos":{"email":)"
                                R"("compras@elsol.cl","clave":"sol2026"}})"));
  std::string staff = testing::SessionIdOf(
      Json(R"({"consulta":"WEBLOGIN","sistema":"informes","datos":)"
           R"({"email":"admin@alerces.cl","clave":"admin"}})"));
  ASSERT_GT(contact.size(), 40u);
  ASSERT_GT(staff.size(), 40u);
  const std::string secrets[] = {
      "vend1", TRANFOCLAV("vend1"), "sol2026", "admin\"", contact, staff};

  // Every form a client may send them in.
  const std::string requests[] = {
      // Refused as unknown: a blank before the code.
      "/getSQL?validator=%20001|DEMO-PDA-01|V01|vend1|1.5.3|RUTA",
      // Encoded twice: the code, then the bars (which hide the envelope
      // from the journal); with a seller too long for the journal its
      // insert fails.
      "/getSQL?validator2=V01,DEMO-PDA-01,0,0|%2530%2530%2531|DEMO-PDA-01|"
      "V01|vend1|1.5.3",
      "/getSQL?validator2=VVVVVVVV,DEMO-PDA-01,0,0%257C001%257CDEMO-PDA-01"
      "%257CV01%257Cvend1%257C1.5.3",
      "/getJSON?validator2=VVVVVVVV,DEMO-PDA-01,0,0|%252530%252530%252531|"
      "DEMO-PDA-01|V01|vend1|1.5.3",
      "/getSQL/validator/VALIDARCLAVE|DEMO-PDA-01|V01|vend1|1.5.3|RUTA",
      "/getJSON?validator=001%257CDEMO-PDA-01%257CV01%257Cvend1",
      // The tokens, read back by the portal commands, as sent and encoded
      // twice, in a command the frame does not know.
      testing::JsonTarget("DEMO-PDA-01", WithSession("P30", contact)),
      testing::JsonTarget("DEMO-PDA-01",
                          WithSession("DETALLEESTADOCUENTA", staff)),
      "/getJSON?validator3=" +
          testing::UrlEncode(testing::UrlEncode(
              ",DEMO-PDA-01,0,0|" + WithSession("NOEXISTE", contact))),
  };
  for (const std::string& target : requests) {
    EXPECT_FALSE(Get(port_, target).empty()) << target;
  }

  std::string journal = Query("SELECT LINEA FROM PDALOG");
  EXPECT_NE(journal.find("001|DEMO-PDA-01|V01|*****|1.5.3"), std::string::npos)
      << journal;
  std::string page = Console("/");
  std::string api = Console("/api/actividad?desde=0");
  ASSERT_NE(api.find("\"filas\""), std::string::npos) << api;
  EXPECT_NE(api.find("\\\"sesion\\\":\\\"*****\\\""), std::string::npos) << api;
  StopServer();

  std::vector<std::pair<std::string, std::string>> sinks = WrittenFiles();
  sinks.emplace_back("PDALOG.LINEA", journal);
  sinks.emplace_back("consola /", page);
  sinks.emplace_back("/api/actividad", api);
  for (const char* expected :
       {"web.txt", "Comandos_con_error.txt", "monitoreo_001.TXT", ".DBF"}) {
    bool found = false;
    for (const auto& [name, data] : sinks) {
      found = found || name.find(expected) != std::string::npos;
    }
    EXPECT_TRUE(found) << expected;
  }
  for (const auto& [name, data] : sinks) {
    for (const std::string& secret : secrets) {
      size_t at = data.find(secret);
      EXPECT_EQ(at, std::string::npos)
          << name << ": " << secret << "\n"
          << data.substr(at < 300 ? 0 : at - 300, 500);
    }
  }
}

}  // namespace
}  // namespace kelmar
