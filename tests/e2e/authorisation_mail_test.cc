// Web-shop customer creation and the remote authorisation of pending
// customers, against the real binary on the demo company with a local SMTP
// server: pages byte for byte, the rows written, and the mails sent.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e/demo_db.h"
#include "e2e/server_fixture.h"
#include "mobile/credentials.h"
#include "orders/authorisation_sign.h"
#include "orders/authorisation_text.h"
#include "support/http_client.h"
#include "support/smtp_sink.h"

namespace kelmar {
namespace {

using testing::Body;
using testing::Get;
using testing::SmtpSink;

std::string DemoSettings(const std::string& extra = "") {
  std::string ini;
  testsupport::ReadFileBytes(
      std::string(KELMAR_SOURCE_DIR) + "/demo/program/WebSrv32.ini", &ini);
  size_t port = ini.find("IP.PUERTO=");
  if (port != std::string::npos)
    ini.erase(port, ini.find('\n', port) - port + 1);
  size_t conexion = ini.find("[Conexion]\n");
  if (conexion != std::string::npos && !extra.empty()) {
    ini.insert(conexion + 11, extra);
  }
  return ini;
}

// A pending branch of an existing customer (its contacts must survive a
// rejection), a pending customer whose code already exists, and a name
// with markup.
constexpr char kExtra[] = R"(
INSERT INTO KASIEN (KOEN, SUEN, TIPOSUC, RTEN, NOKOEN, SIEN, GIEN, DIEN, PAEN, CIEN, CMEN, FOEN, FAEN, RUEN, KOFUEN, LVEN) VALUES ('76111111', '002', 'S', '76111111', 'El Sol <b>Local 2</b>', 'Sigla', 'Supermercado', 'Otra calle 1', 'CL', 'SCL', 'PRO', '22 1', 'fax 9', 'COM', 'V01', 'TABPP01P')
INSERT INTO KASIEN (KOEN, SUEN, TIPOSUC, RTEN, NOKOEN) VALUES ('77222222', '', 'P', '77222222', 'Duplicado')
)";

class AuthorisationMailTest : public testing::ServedFolderTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sink_.ok()) << sink_.err();
    ASSERT_TRUE(testsupport::CreateDemoDatabase(
                    dir_.File("erp.db"), testsupport::DemoData::kSeed, kExtra)
                    .ok());
  }

  void Start(const std::string& extra_settings = "") {
    dir_.Write("WebSrv32.ini", DemoSettings(extra_settings));
    dir_.Write("SendMail.properties",
               "[MAIL]\r\nmail.activo=true\r\nNombre=Distribuidora Los "
               "Alerces\r\nmail.from=ventas@alerces.cl\r\nmail.host=127.0.0.1"
               "\r\nmail.host.starttls.port=" +
                   std::to_string(sink_.port()) + "\r\n");
    StartServer("2026-12-11 09:05:00");
  }

  std::string Ask(const std::string& command) {
    return Body(Get(port_, "/getSQL?validator=" + command));
  }

  // Rows of a query through the SQL gateway, as text; empty when none.
  std::string Rows(const std::string& sql) {
    std::string q;
    for (char c : sql) q += c == ' ' ? '+' : c;
    std::string rows = Body(Get(port_, "/getSQL?cursor=" + q));
    return rows.rfind("0 data|", 0) == 0 ? std::string() : rows;
  }

  // The information page as framed text: the page's own CR LF, then the
  // framing's.
  static std::string Page(const std::string& text) {
    return HTMLSOLOCONINFO(text) + "\r\n";
  }

  SmtpSink sink_;
};

const std::string kFooter =
    "\r\n\r\n( Este documento fue generado autom\xE1ticamente desde el "
    "sistema KELMAR Vado-Evoluci\xF3n )\r\n";

TEST_F(AuthorisationMailTest, WebShopCreatesCustomers) {
  Start();
  const std::string aceptada = Page(
      "La creaci\xF3n de entidad ha sido aceptada<br>Se enviar\xE1 "
      "informaci\xF3n al correo del solicitante");
  EXPECT_EQ(Ask("W300|7654321-K|Ana|P%E9rez|Particular|22%20333%204444|"
                "ana@correo.cl|CLXX1|SCL|PROVI|Calle%20Uno%201"),
            aceptada);
  std::string maeen = Rows(
      "SELECT KOEN,SUEN,TIPOSUC,RTEN,NOKOEN,PAEN,CMEN,LVEN,CRTO FROM MAEEN "
      "WHERE KOEN='07654321'");
  EXPECT_NE(maeen.find("07654321"), std::string::npos) << maeen;
  EXPECT_NE(maeen.find("Ana P\xE9rez"), std::string::npos) << maeen;
  EXPECT_NE(maeen.find("CLXX"), std::string::npos) << maeen;
  EXPECT_EQ(maeen.find("CLXX1"), std::string::npos) << maeen;
  EXPECT_NE(maeen.find("TABPP01P"), std::string::npos) << maeen;
  std::string contact = Rows(
      "SELECT RUTCONTACT,CLAVECON,CARGOCON,AUTORIZADO FROM MAEENCON WHERE "
      "KOEN='07654321'");
  EXPECT_NE(contact.find("7654321-K"), std::string::npos) << contact;
  EXPECT_NE(contact.find(TRANFOCLAV("076543")), std::string::npos) << contact;
  EXPECT_NE(contact.find("MAGENTO"), std::string::npos) << contact;

  ASSERT_TRUE(sink_.WaitForMails(1));
  testing::SunkMail mail = sink_.Mails()[0];
  EXPECT_EQ(mail.envelope, "ventas@alerces.cl\nana@correo.cl\n");
  EXPECT_EQ(mail.Header("Subject"), "Correo Confirmacion KELMAR");
  EXPECT_EQ(mail.body,
            "Entidad confirmada: Ana P\xE9rez\r\nFecha Confirmaci\xF3n: "
            "11/12/2026  Hora de Confirmaci\xF3n: 09:05\r\nFecha Solicitud: "
            "11/12/2026  Hora de Solicitud: 09:05\r\n\r\nClave de ingreso "
            "web: 076543\r\n" +
                kFooter);

  // Refusals, in the order they are checked; none writes anything.
  EXPECT_EQ(Ask("W300|7.654.321-1|B|C|D|E|b@c.cl|CL|SCL|PRO|F"),
            Page("ERROR RUT DE ENTIDAD YA EXISTE EN EL SISTEMA<br>"));
  EXPECT_EQ(Ask("W300|8888888-8|B|%20|D|E|b@c.cl|CL|SCL|PRO|F"),
            Page("ERROR TODOS LOS DATOS DE CREACION DE CLIENTES SON "
                 "OBLIGATORIOS<br>"));
  EXPECT_EQ(Ask("W300|8888888-8|B|C|D|E|b@c.cl|CL|SCL|PRO|"),
            Page("ERROR TODOS LOS DATOS DE CREACION DE CLIENTES SON "
                 "OBLIGATORIOS<br>"));
  for (const char* rut : {"88888888", "12a4-5", "123456789-0"}) {
    EXPECT_EQ(Ask(std::string("W300|") + rut + "|B|C|D|E|b@c.cl|CL|SCL|PRO|F"),
              Page("ERROR RUT DE ENTIDAD NO VALIDO<br>"))
        << rut;
  }
  // A contact that cannot be written undoes the customer too.
  std::string failed = Ask("W300|5555555-KKKKKKK|B|C|D|E|b@c.cl|CL|SCL|PRO|F");
  EXPECT_NE(failed.find("ERROR AL INTENTAR CONFIRMAR CREACION<br><br><br>"),
            std::string::npos)
      << failed;
  EXPECT_EQ(Rows("SELECT KOEN FROM MAEEN WHERE KOEN='05555555'"), "");
  EXPECT_EQ(sink_.Mails().size(), 1u);
}

TEST_F(AuthorisationMailTest, WebShopTemplateSetting) {
  Start();
  ASSERT_EQ(server_->Stop(), 0);
  std::string ini = DemoSettings();
  size_t at = ini.find("ENTIDAD MAGENTO=PLANTILLAWEB");
  ASSERT_NE(at, std::string::npos);
  dir_.Write("WebSrv32.ini", ini.replace(at, 28, "ENTIDAD MAGENTO=NOHAY"));
  StartServer("2026-12-11 09:05:00");
  EXPECT_EQ(Ask("W300|7654321-K|A|B|C|D|a@b.cl|CL|SCL|PRO|E"),
            Page("ERROR ENTIDAD TEMPLATE NO EXISTE EN KELMAR, CORRIJA Y "
                 "REINTENTE<br>"));
  ASSERT_EQ(server_->Stop(), 0);
  ini = DemoSettings();
  dir_.Write("WebSrv32.ini", ini.replace(at, 28, "ENTIDAD MAGENTO="));
  StartServer("2026-12-11 09:05:00");
  // Blank template: refused before any other check.
  EXPECT_EQ(Ask("W300|||||||||"),
            Page("ERROR ENTIDAD TEMPLATE NO CREADA EN WEBSERVER<br>"));
}

}  // namespace
}  // namespace kelmar
