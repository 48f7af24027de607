// The next order number ("002") and the credit check ("008") against the
// real binary on the demo company, byte for byte, with settings edited
// between requests.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/engine/connection.h"
#include "e2e/demo_db.h"
#include "e2e/server_fixture.h"
#include "platform/clock.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using testing::Body;
using testing::Get;

// V09 has used the last number there is; 80555555 owes a cheque it has no
// limit for.
constexpr char kExtra[] = R"(
INSERT INTO TABFU (KOFU, NOKOFU, PWFU, MODALIDAD) VALUES ('V09', 'Agotado', '', '')
INSERT INTO VENDEDORYNOTA (VENDEDOR, NUMERONVV) VALUES ('V09', '9999999999')
INSERT INTO MAEEN (KOEN, SUEN, NOKOEN, DIMOPER, CRTO, CRSD, CRCH, CRLT, CRPA) VALUES ('80555555', '', 'Sin cupo de cheques', 0, 1000000, 1000000, 0, 0, 0)
INSERT INTO MAEDPCE (EMPRESA, TIDP, NUDP, ENDP, TIMODP, TAMODP, VADP, VAABDP, VAASDP, ESPGDP, ESASDP) VALUES ('01', 'CHV', '0000000077', '80555555', 'N', 1, 1000, 0, 1000, 'P', 'A')
)";

// Expected reply to "002|RUTA|V01" under the demo settings. The order number sits at characters 2
// to 11, and the tests overwrite exactly that span to build other sellers' replies. The accented
// letters are single bytes, so the comparison holds only if the server sends them in that one-byte
// form.
const char kV01Reply[] =
    "1|0000000504|N|10|2|La bodega tiene problemas de Stock Te\xF3rico|2|El "
    "producto posee problemas en la lista de precios|1|El descuento m\xE1ximo "
    "se ha superado|2|NVV;|3|2|SI|SI|0|1|---|---|0|---|1|0|1|NO|19|solicita_"
    "evento=SI|solicita_occ=SI|solicita_retirador=NO|solicita_fecha_entrega="
    "SI|0|0|0||";

// Each test gets a folder holding the demo settings and a fresh demo database with kExtra added,
// with the server started on it.
class NumberingCreditTest : public testing::ServedFolderTest {
 protected:
  void SetUp() override {
    // The settings go in before the server starts. Later writes to the same file change the
    // replies of later requests without a restart.
    dir_.Write("WebSrv32.ini", testsupport::DemoSettingsWithoutPort());
    // ASSERT inside SetUp stops the test here, so no request is sent to a server that has no
    // database.
    ASSERT_TRUE(testsupport::CreateDemoDatabase(
                    dir_.File("erp.db"), testsupport::DemoData::kSeed, kExtra)
                    .ok());
    StartServer("2026-12-11 09:00:00");
  }

  // Sends the command unescaped through the plain "validator" parameter, so commands must not
  // contain characters a URL would need escaped. One trailing CRLF is removed, so expected texts
  // leave it out.
  std::string Ask(const std::string& command) {
    std::string body = Body(Get(port_, "/getSQL?validator=" + command));
    // Only a final "\r\n" is cut. A body shorter than two characters is returned as is.
    if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) {
      body.resize(body.size() - 2);
    }
    return body;
  }
};

TEST_F(NumberingCreditTest, NumberRequest) {
  // The "0000000504" in kV01Reply is the number V01 gets in mode RUTA.
  EXPECT_EQ(Ask("002|RUTA|V01"), kV01Reply);
  std::string v02 = kV01Reply;
  // V02, asked through the DANUMERODOC alias with VTA, differs only in the number field, so the
  // rest of the reply must match V01's byte for byte.
  v02.replace(2, 10, "N000000011");
  EXPECT_EQ(Ask("DANUMERODOC|VTA|V02"), v02);
  std::string adm = kV01Reply;
  // ADM with mode "!!!" starts at "0000000001"; nothing else changes.
  adm.replace(2, 10, "0000000001");
  EXPECT_EQ(Ask("002|!!!|ADM"), adm);
  // kExtra gives V09 the number "9999999999", so no next number exists and the request is refused.
  EXPECT_EQ(Ask("002|VTA|V09"), "0|Numeracion del vendedor agotada|");
  EXPECT_EQ(Ask("002|VTA|ZZZ"), "0|Usuario no existe|");
  // The enveloped form answers the same.
  EXPECT_EQ(Body(Get(port_,
                     "/getSQL?validator2=V01,PDA-7,-33.45,-70.66|002|"
                     "RUTA|V01")),
            std::string(kV01Reply) + "\r\n");

  // Edits apply to the next request; an unknown seller is refused before
  // the recording type is looked at.
  std::string ini = testsupport::DemoSettingsWithoutPort();
  // Recording type "1" is written between requests; the server started with the demo value.
  dir_.Write("WebSrv32.ini",
             testsupport::WithSetting(ini, "Tipo de Grabacion", "1"));
  // The seller check runs first: ZZZ gets the same refusal as before the edit.
  EXPECT_EQ(Ask("002|VTA|ZZZ"), "0|Usuario no existe|");
  const std::string revisar =
      "0|Revisar WebServer la configuracion de grabacion directa tipo Kelmar "
      "ya no esto disponible, debe seleccionar Preventa. |";
  EXPECT_EQ(Ask("002|RUTA|V01"), revisar);
  dir_.Write("WebSrv32.ini",
             testsupport::WithSetting(ini, "Tipo de Grabacion", ""));
  // An empty recording type is refused with the same text as "1".
  EXPECT_EQ(Ask("002|RUTA|V01"), revisar);

  // The chain starts again from the untouched demo text, so the recording type is back to its demo
  // value. Each WithSetting returns a new copy with one key replaced.
  ini = testsupport::WithSetting(ini, "Activo", "SI");
  ini = testsupport::WithSetting(ini, "Tipo de captura", "2");
  ini = testsupport::WithSetting(ini, "Hora inicio", "08:00");
  ini = testsupport::WithSetting(ini, "Que vendedores", "2");
  ini = testsupport::WithSetting(ini, "Algunos vendedores", "V02,V01");
  ini = testsupport::WithSetting(ini, "Validar por Montos", "SI");
  ini = testsupport::WithSetting(ini, "Minimo", "10000");
  ini = testsupport::WithSetting(ini, "Maximo", "");
  ini = testsupport::WithSetting(ini, "CON RETIRADOR", "si");
  ini = testsupport::WithSetting(ini, "Cual Credito", "0000");
  dir_.Write("WebSrv32.ini", ini);
  // Compared with kV01Reply, "0|1|---" became "1|2|08:00" (Activo, Tipo de captura, Hora inicio),
  // and the tail "0|0|0" became "1|10000|0": amount validation on, minimum 10000, and an empty
  // Maximo read as 0.
  EXPECT_EQ(Ask("002|RUTA|V01"),
            "1|0000000504|N|10|2|La bodega tiene problemas de Stock "
            "Te\xF3rico|2|El producto posee problemas en la lista de "
            "precios|1|El descuento m\xE1ximo se ha superado|2|NVV;|3|2|SI|"
            "SI|1|2|08:00|---|0|---|2|1|1|NO|19|solicita_evento=SI|"
            "solicita_occ=SI|solicita_retirador=NO|solicita_fecha_entrega=SI|"
            "1|10000|0||");
}

TEST_F(NumberingCreditTest, NumberRequestWithABareSettingsFile) {
  // The file is overwritten after the server started with the full demo settings. The reply shows
  // the bare file is what this request reads: missing keys come back empty, "---" or "NO".
  dir_.Write("WebSrv32.ini",
             "[Conexion]\r\nODBC.DSN=sqlite:erp.db\r\nIP.ESCUCHA=127.0.0.1\r\n"
             "[SESION]\r\nSESION.MULTIPLE=SI\r\n"
             "[GRABACION]\r\nTipo de Grabacion=2\r\n");
  EXPECT_EQ(Ask("002|RUTA|V01"),
            "1|0000000504|N|10||||||||---|||NO||0|1|---|---|---|---|1|0||NO|"
            "19|solicita_evento=NO|solicita_occ=NO|solicita_retirador=NO|"
            "solicita_fecha_entrega=NO|0|0|0||");
}

TEST_F(NumberingCreditTest, CreditCheck) {
  struct Case {
    const char* command;
    const char* reply;
  } cases[] = {
      {"008|V01|76111111||0", "1|Cliente sin Problemas|"},
      {"008|V01|77222222||0", "0|superado credito total|"},
      {"ESTADODECUENTA|V02|79444444||400000",
       "0|problemas deuda vencida+sin documentar+NVV por grabar|"},
      {"008|V02|79444444||0", "1|Cliente sin Problemas|"},
      {"008|V01|80555555||0", "0|problemas deuda doc. de pago|"},
      {"008|V01|99999999||0", "0|Entidad no Existe|"},
      {"008|V01|76111111|001|0", "1|Cliente sin Problemas|"},
      {"008|V01|76111111|999|0", "0|Entidad no Existe|"},
  };
  // Streaming the command into the failure message names the failing case.
  for (const Case& c : cases) EXPECT_EQ(Ask(c.command), c.reply) << c.command;
  // The enveloped form answers the same. Body() is not trimmed here, so the expected text keeps
  // its "\r\n".
  EXPECT_EQ(Body(Get(port_,
                     "/getSQL?validator2=V01,PDA-7,-33.45,-70.66|008|"
                     "V01|77222222||0")),
            "0|superado credito total|\r\n");

  // The flags are read at each request.
  std::string ini = testsupport::DemoSettingsWithoutPort();
  // Each character of "Cual Credito" switches one check. With "0010", 77222222's total credit is
  // no longer checked but 80555555's cheque debt still is. "0100" reverses both results.
  dir_.Write("WebSrv32.ini",
             testsupport::WithSetting(ini, "Cual Credito", "0010"));
  EXPECT_EQ(Ask("008|V01|77222222||0"), "1|Cliente sin Problemas|");
  EXPECT_EQ(Ask("008|V01|80555555||0"), "0|problemas deuda doc. de pago|");
  dir_.Write("WebSrv32.ini",
             testsupport::WithSetting(ini, "Cual Credito", "0100"));
  EXPECT_EQ(Ask("008|V01|77222222||0"), "0|superado credito total|");
  EXPECT_EQ(Ask("008|V01|80555555||0"), "1|Cliente sin Problemas|");
  dir_.Write("WebSrv32.ini",
             testsupport::WithSetting(ini, "Cual Credito", "0000"));
  // "0000" and an empty value both skip the total-credit check.
  EXPECT_EQ(Ask("008|V01|77222222||0"), "1|Cliente sin Problemas|");
  dir_.Write("WebSrv32.ini", testsupport::WithSetting(ini, "Cual Credito", ""));
  EXPECT_EQ(Ask("008|V01|77222222||0"), "1|Cliente sin Problemas|");

  // A debt that cannot be read is no pass.
  dir_.Write("WebSrv32.ini", ini);
  {
    // The connection lives only in this block, so it is closed before the next request reaches the
    // server.
    std::unique_ptr<Connection> db;
    FixedClock clock(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5});
    ASSERT_TRUE(OpenEmbeddedConnection(dir_.File("erp.db"), &clock, &db).ok());
    // Without CDOCCOE the server's debt query fails.
    ASSERT_TRUE(db->NewStatement()->Execute("DROP TABLE CDOCCOE").ok());
  }
  // The failed query answers with a refusal, not with "Cliente sin Problemas".
  EXPECT_EQ(Ask("008|V01|76111111||0"), "0|problemas al consultar deuda|");
  std::string log = dir_.Read("Comandos_con_error.txt");
  // The failing statement is appended to Comandos_con_error.txt; the test looks for its FROM
  // clause.
  EXPECT_NE(log.find("FROM CDOCCOE AS EDO"), std::string::npos) << log;
}

}  // namespace
}  // namespace kelmar
