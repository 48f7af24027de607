// The web price list and catalogue commands (PIDELISTAPRECIO,
// PIDELISTAPRECIOVIE, CONSULTAPRODUCTO, CUENTAPRODUCTOS) over HTTP against
// the real binary on the demo company and a few extra rows, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "db/engine/connection.h"
#include "e2e/demo_db.h"
#include "e2e/server_fixture.h"
#include "platform/clock.h"
#include "support/gunzip.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using testing::Body;
using testing::Get;

// A gross list with a beverage whose tax is marked as not for sales, a
// product with a quote in its code, formulas of the group engine's states.
constexpr char kExtra[] = R"(
INSERT INTO TABPP (KOLT, NOKOLT, TILT, MELT, MOLT, TIMOLT, ECUDEF01UD, ECUDEF02UD, OPERA) VALUES ('09B', 'Bruta', 'P', 'B', '$', 'N', '', '', 'XX                            P')
INSERT INTO TABPRE (KOLT, KOPR, PP01UD, ECUACION, PP02UD, ECUACIONU2, DTMA01UD, DTMA02UD, DSCTO1, DSCTO2) VALUES ('09B', 'BEB001', 1190, '', 8500, '', 10, 10, 0, 0)
INSERT INTO TABPRE (KOLT, KOPR, PP01UD, ECUACION, PP02UD, ECUACIONU2, DTMA01UD, DTMA02UD, DSCTO1, DSCTO2) VALUES ('09B', 'ACE001', 0, '[0,10,CAPRCO1,1190][10,100,CAPRCO1,1071]#3', 0, '', 10, 10, 0, 0)
INSERT INTO CONFIEST (EMPRESA, MODALIDAD, NOMODALIDAD, ESUCURSAL, EBODEGA, ELISTAVEN, KOCARAC) VALUES ('01', 'BRX', 'Bruta', 'CAS', 'B01', 'TABPP09B', '')
INSERT INTO CONFIEST (EMPRESA, MODALIDAD, NOMODALIDAD, ESUCURSAL, EBODEGA, ELISTAVEN, KOCARAC) VALUES ('01', 'VAC', 'Vacia', 'CAS', 'B01', '', '')
)";

class WebPriceListTest : public testing::ServedFolderTest {
 protected:
  void SetUp() override { Start(testsupport::DemoSettingsWithoutPort()); }

  void Start(const std::string& ini, const char* extra = kExtra) {
    dir_.Write("WebSrv32.ini", ini);
    Status created = testsupport::CreateDemoDatabase(
        dir_.File("erp.db"), testsupport::DemoData::kSeed, extra);
    ASSERT_TRUE(created.ok()) << created.message();
    StartServer("2026-12-11 09:00:00");
    Get(port_, "/getSQL?validator=000|DEMO-PDA-01|V01");
  }

  static std::string UrlEncode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
        out += static_cast<char>(c);
      } else {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      }
    }
    return out;
  }

  // The reply of command `consulta` with `datos` (a JSON object text),
  // unzipped when the server zipped it.
  std::string Json(const std::string& consulta, const std::string& datos) {
    std::string request = "{\"consulta\":\"" + consulta +
                          "\",\"uuid\":\"1\",\"maquina\":\"DEMO-PDA-01\","
                          "\"datos\":" +
                          datos + "}";
    std::string reply = Get(
        port_, "/getJSON?validator3=" + UrlEncode(",DEMO-PDA-01,0,0|" + request));
    std::string body = Body(reply);
    if (reply.find("Content-Encoding: gzip") != std::string::npos ||
        reply.find("Content-encoding: gzip") != std::string::npos) {
      std::string text;
      if (!testing::Gunzip(body, &text)) return "<not gzip>";
      body = text;
    }
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) {
      body.pop_back();
    }
    return body;
  }

  std::string Sql(const std::string& sql) {
    FixedClock clock(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5});
    std::unique_ptr<Connection> db;
    Status s = OpenEmbeddedConnection(dir_.File("erp.db"), &clock, &db);
    if (!s.ok()) return s.message();
    s = db->NewStatement()->Execute(sql);
    return s.ok() ? "" : s.message();
  }
};

TEST_F(WebPriceListTest, Probe) {
  std::printf("%s\n", Json("PIDELISTAPRECIO",
                           R"({"koen":"76111111","suen":"","kopr_desde":"","top":"7","modalidad":"VTA","vendedor":"V01"})")
                          .c_str());
  std::printf("%s\n", Json("PIDELISTAPRECIO",
                           R"({"koen":"79444444","suen":"","kopr_desde":"","top":"7","modalidad":"RUTA","vendedor":"V01"})")
                          .c_str());
  std::printf("%s\n", Json("PIDELISTAPRECIOVIE",
                           R"({"koen":"79444444","suen":"","kopr_desde":"","top":"7","modalidad":"RUTA","vendedor":"V01"})")
                          .c_str());
  std::printf("%s\n", Json("CONSULTAPRODUCTO",
                           R"({"kopr_desde":"","top":"5","modalidad":"VTA","vendedor":"V01","stk_minimo":""})")
                          .c_str());
  std::printf("%s\n", Json("CONSULTAPRODUCTO",
                           R"({"kopr_desde":"","top":"5","modalidad":"VTA","vendedor":"V01","stk_minimo":"100"})")
                          .c_str());
  std::printf("%s\n", Json("CUENTAPRODUCTOS",
                           R"({"modalidad":"VTA","vendedor":"V01"})")
                          .c_str());
  std::printf("%s\n", Json("PIDELISTAPRECIO",
                           R"({"koen":"","suen":"","kopr_desde":"","top":"7","modalidad":"BRX","vendedor":"V01"})")
                          .c_str());
}

}  // namespace
}  // namespace kelmar
