// Web-shop customer creation and the remote authorisation of pending
// customers, against the real binary on the demo company with a local SMTP
// server: pages byte for byte, the rows written, and the mails sent.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
  std::string ini = testsupport::DemoSettingsWithoutPort();
  size_t conexion = ini.find("[Conexion]");
  if (conexion != std::string::npos && !extra.empty()) {
    ini.insert(ini.find('\n', conexion) + 1, extra);
  }
  return ini;
}

// A pending branch of an existing customer (its contacts must survive a
// rejection), a pending customer whose code already exists, and a name
// with markup.
constexpr char kExtra[] = R"(
INSERT INTO KASIEN (KOEN, SUEN, TIPOSUC, RTEN, NOKOEN, SIEN, GIEN, DIEN, PAEN, CIEN, CMEN, FOEN, FAEN, RUEN, KOFUEN, LVEN) VALUES ('76111111', '002', 'S', '76111111', 'El Sol <b>Local 2</b>', 'Sigla', 'Supermercado', 'Otra calle 1', 'CL', 'SCL', 'PRO', '22 1', 'fax 9', 'COM', 'V01', 'TABPP01P')
INSERT INTO KASIEN (KOEN, SUEN, TIPOSUC, RTEN, NOKOEN) VALUES ('77222222', '', 'P', '77222222', 'Duplicado')
INSERT INTO KASIEN (KOEN, SUEN, TIPOSUC, RTEN, NOKOEN) VALUES ('76111111', '003', 'S', '76111111', 'El Sol Local 3')
INSERT INTO KASIEN (KOEN, SUEN, TIPOSUC, RTEN, NOKOEN) VALUES ('79999999', '', 'P', '79999999', 'Nuevo Rechazado')
INSERT INTO MAEENCON (KOEN, RUTCONTACT, NOKOCON) VALUES ('79999999', '9999999-9', 'Contacto')
INSERT INTO MAEENPRO (KOEN, KOPR) VALUES ('79999999', 'VIN001')
)";

class AuthorisationMailTest : public testing::ServedFolderTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sink_.ok()) << sink_.err();
    ASSERT_TRUE(testsupport::CreateDemoDatabase(
                    dir_.File("erp.db"), testsupport::DemoData::kSeed, kExtra)
                    .ok());
  }

  // `extra_settings` go into [Conexion]; `sql_log` turns the SQL log on.
  void Start(const std::string& extra_settings = "", bool sql_log = false) {
    std::string ini = DemoSettings(extra_settings);
    if (sql_log) {
      size_t at = ini.find("SESION.LOGAUTOMATICO=NO");
      ASSERT_NE(at, std::string::npos);
      ini.replace(at, 23, "SESION.LOGAUTOMATICO=SI");
    }
    dir_.Write("WebSrv32.ini", ini);
    dir_.Write("SendMail.properties",
               "[MAIL]\r\nmail.activo=true\r\nNombre=Distribuidora Los "
               "Alerces\r\nmail.from=ventas@alerces.cl\r\nmail.host=127.0.0.1"
               "\r\nmail.host.starttls.port=" +
                   std::to_string(smtp_port_ != 0 ? smtp_port_ : sink_.port()) +
                   "\r\n");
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
  int smtp_port_ = 0;  // the mail server's port when not the sink's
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

// The customer, branch, request date and time (09:00) and requester of a
// link.
std::string Link(const std::string& code, const std::string& koen,
                 const std::string& suen, const std::string& correo) {
  return code + "|x|" + koen + "|" + suen + "|20261210|32400|" + correo;
}

const std::string kAceptada =
    "La creaci\xF3n de entidad ha sido aceptada<br>Se enviar\xE1 "
    "informaci\xF3n al correo del solicitante";
const std::string kAceptarNoExiste =
    "Entidad a confirmar ya no existe en tabla de confirmaciones<br>verifique "
    "esta situaci\xF3n";

TEST_F(AuthorisationMailTest, FormAcceptAndReject) {
  Start("", true);
  // The form: the pending branch, its lookups, the customer's existing
  // branches, every value escaped.
  std::string page = Ask(Link("W100", "76111111", "002", "jefe@alerces.cl"));
  EXPECT_EQ(page.rfind(AuthorisationPageHead() +
                           "<body><font face='verdana' size=2><form "
                           "action='http://localhost:" +
                           std::to_string(port_) +
                           "/getSQL?validator=W1001|' method='GET'><input "
                           "type='hidden' name='validator' value='W1001|'>"
                           "<input type='hidden' name='koen' value='76111111'>"
                           "<input type='hidden' name='suen' value='002'>",
                       0),
            0u)
      << page;
  for (const char* part :
       {"<tr><td>C\xF3"
        "digo</td><td><b>76111111</b></td></tr>",
        "<input type='text' name='nokoen' size=50 maxlength=50 value='El Sol "
        "&lt;b&gt;Local 2&lt;/b&gt;'>",
        "<input type='text' name='ruen' size=15 maxlength=3 value='COM'>",
        "<b>SCL Santiago</b>", "<b>PRO Providencia</b>",
        "<b>V01 Carla Munoz (ruta centro)</b>",
        "<tr><td>001</td><td>Huerfanos 850</td><td>Supermercado El Sol - "
        "Local Centro</td></tr></table><input type='submit' name='aceptar' "
        "value='Aceptar petici\xF3n'><input type='submit' name='rechazar' "
        "value='RECHAZAR'>"}) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(page.find("name='firma'"), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 32),
            "</form></font></body></html>\r\n\r\n");
  EXPECT_EQ(Ask(Link("WEBCONFIRMACION", "76111111", "002", "jefe@alerces.cl")),
            page);
  EXPECT_EQ(Ask(Link("W100", "70000000", "", "")),
            Page("Entidad ya no existe para Verificaci\xF3n"));

  // One-click accept: the row moves, its contacts stay, the requester is
  // told. A second click finds nothing.
  EXPECT_EQ(Ask(Link("W100a", "76555555", "", "jefe@alerces.cl")),
            Page(kAceptada));
  EXPECT_NE(Rows("SELECT NOKOEN FROM MAEEN WHERE KOEN='76555555'")
                .find("Botilleria La Esquina"),
            std::string::npos);
  EXPECT_EQ(Rows("SELECT KOEN FROM KASIEN WHERE KOEN='76555555'"), "");
  EXPECT_NE(Rows("SELECT NOKOCON FROM MAEENCON WHERE KOEN='76555555'")
                .find("Ana Contreras"),
            std::string::npos);
  EXPECT_EQ(Ask(Link("W100a", "76555555", "", "jefe@alerces.cl")),
            Page(kAceptarNoExiste));

  // A code that already is a customer cannot be accepted; the pending row
  // stays and nobody is mailed.
  std::string dup = Ask(Link("W100a", "77222222", "", "jefe@alerces.cl"));
  EXPECT_EQ(dup.rfind(HTMLSOLOCONINFO("").substr(0, 250), 0), 0u);
  EXPECT_NE(dup.find("<br>ERROR AL INTENTAR CONFIRMAR CREACION<br><br><br>"),
            std::string::npos)
      << dup;
  EXPECT_NE(
      Rows("SELECT NOKOEN FROM KASIEN WHERE KOEN='77222222'").find("Duplicado"),
      std::string::npos);

  // Rejections: without an address nobody is mailed; a pending branch of a
  // customer leaves the customer's contacts and products alone.
  const std::string rechazada =
      "La creacion de entidad ha sido rechazada, Se enviara informacion al "
      "correo del solicitante";
  EXPECT_EQ(Ask(Link("W100r", "77222222", "", "")), Page(rechazada));
  EXPECT_EQ(Rows("SELECT KOEN FROM KASIEN WHERE KOEN='77222222'"), "");
  EXPECT_EQ(Ask(Link("W100r", "76111111", "003", "jefe@alerces.cl")),
            Page(rechazada));
  EXPECT_NE(Rows("SELECT NOKOCON FROM MAEENCON WHERE KOEN='76111111'")
                .find("Marcela Fuentes"),
            std::string::npos);
  EXPECT_NE(
      Rows("SELECT KOPR FROM MAEENPRO WHERE KOEN='76111111'").find("ACE001"),
      std::string::npos);
  EXPECT_EQ(Ask(Link("W100r", "76111111", "003", "jefe@alerces.cl")),
            Page("Entidad a confirmar ya no existe en tabla de "
                 "confirmaciones. verifique esta situacion"));

  // The form as a browser submits it: "validator=W1001%7C&..." with values
  // encoded after cutting, so "&" and "=" typed in a field survive; SIEN and
  // FAEN, which the form does not carry, keep the pending values; what is
  // typed as line of trade is not copied.
  const std::string form =
      "/getSQL?validator=W1001%7C&koen=76111111&suen=002&fechasoli=20261210&"
      "horasoli=32400&correo=jefe%40alerces.cl&nokoen=A%26B+Ltda.&foen=22+9&"
      "dien=Calle+%3D+7&cpostal=&ruen=XYZ&tien=&actien=&gien=Super&cien=SCL&"
      "cmen=PRO&kofuen=V01&lven=TABPP01P";
  EXPECT_EQ(Body(Get(port_, form + "&OBSDELRECHAZO=rechazo....")), "\r\n");
  EXPECT_EQ(Body(Get(port_, form + "&aceptar=Aceptar+petici%F3n&"
                                   "OBSDELRECHAZO=rechazo....")),
            Page(kAceptada));
  std::string accepted = Rows(
      "SELECT NOKOEN,DIEN,SIEN,FAEN,RUEN,GIEN FROM MAEEN WHERE "
      "KOEN='76111111' AND SUEN='002'");
  for (const char* value :
       {"A&B Ltda.", "Calle = 7", "Sigla", "fax 9", "COM", "Super"}) {
    EXPECT_NE(accepted.find(value), std::string::npos) << value << accepted;
  }
  EXPECT_EQ(accepted.find("XYZ"), std::string::npos);

  // A customer nobody else holds loses its contacts and products with the
  // rejection.
  EXPECT_EQ(
      Body(Get(port_,
               "/getSQL?validator=W1001%7C&koen=79999999&suen=&fechasoli="
               "20261210&horasoli=32400&correo=jefe%40alerces.cl&nokoen=X&"
               "rechazar=RECHAZAR&OBSDELRECHAZO=Sin+datos")),
      Page("La creacion de entidad ha sido rechazada. Se enviara informacion "
           "al correo del solicitante"));
  EXPECT_EQ(Rows("SELECT KOEN FROM MAEENCON WHERE KOEN='79999999'"), "");
  EXPECT_EQ(Rows("SELECT KOEN FROM MAEENPRO WHERE KOEN='79999999'"), "");

  ASSERT_TRUE(sink_.WaitForMails(4));
  std::vector<testing::SunkMail> mails = sink_.Mails();
  ASSERT_EQ(mails.size(), 4u);
  const std::string solicitud =
      "Fecha Solicitud: 10/12/2026  Hora de Solicitud: 09:00\r\n";
  EXPECT_EQ(mails[0].Header("Subject"), "Correo Confirmacion KELMAR");
  EXPECT_EQ(mails[0].envelope, "ventas@alerces.cl\njefe@alerces.cl\n");
  EXPECT_EQ(mails[0].body,
            "Entidad confirmada: Botilleria La Esquina\r\nFecha "
            "Confirmaci\xF3n: 11/12/2026  Hora de Confirmaci\xF3n: 09:05\r\n" +
                solicitud + kFooter);
  EXPECT_EQ(mails[1].Header("Subject"), "Correo Rechazo KELMAR");
  EXPECT_EQ(mails[1].body,
            "Entidad RECHAZADA: El Sol Local 3\r\nFecha Rechazo: 11/12/2026  "
            "Hora de Rechazo: 09:05\r\n" +
                solicitud + kFooter);
  EXPECT_EQ(mails[2].Header("Subject"), "Correo KELMAR");
  EXPECT_EQ(mails[2].body,
            "Entidad confirmada: A&B Ltda.<br>\r\nFecha Confirmaci\xF3n: "
            "11/12/2026  Hora de Confirmaci\xF3n: 09:05<br>\r\n" +
                solicitud + kFooter);
  EXPECT_EQ(mails[3].Header("Subject"), "Correo Rechazo KELMAR");
  EXPECT_EQ(mails[3].body,
            "Entidad RECHAZADA: Nuevo Rechazado\r\nObservaciones: Sin "
            "datos\r\nFecha Rechazo: 11/12/2026  Hora de Rechazo: 09:05\r\n" +
                solicitud + kFooter);

  // Request text reaches the SQL log as comments only: an encoded line
  // break cannot start a statement of its own.
  Ask("W100r|x|70000000%0ADELETE%20FROM%20MAEEN%20WHERE%201=1|||||");
  std::string log = dir_.Read("monitoreo_001.TXT");
  EXPECT_NE(
      log.find("-- W100r >>>>  W100r|x|70000000 DELETE FROM MAEEN WHERE 1=1|"),
      std::string::npos)
      << log;
  EXPECT_EQ(log.find("\nDELETE FROM MAEEN WHERE 1=1"), std::string::npos);
  EXPECT_NE(log.find("-- >>> texto en formato html a enviar\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("-- >>> fin texto en formato html a enviar\r\n"),
            std::string::npos);
}

TEST_F(AuthorisationMailTest, SignedLinks) {
  Start("AUTORIZACION.CLAVE=secreto\n");
  const std::string invalid = Page("Enlace de autorizaci\xF3n no v\xE1lido");
  AuthorisationRequest r{"76555555", "", "20261210", "32400",
                         "jefe@alerces.cl"};
  std::string firma = AuthorisationSignature("secreto", r);
  std::string link = Link("W100a", "76555555", "", "jefe@alerces.cl");
  EXPECT_EQ(Ask(link), invalid);
  EXPECT_EQ(Ask(link + "|" + std::string(64, '0')), invalid);
  EXPECT_EQ(Ask(Link("W100r", "76555555", "", "jefe@alerces.cl") + "|" +
                firma.substr(0, 63)),
            invalid);
  // Signed, but more than 30 days old.
  AuthorisationRequest old = r;
  old.fecha = "20261110";
  EXPECT_EQ(Ask("W100a|x|76555555||20261110|32400|jefe@alerces.cl|" +
                AuthorisationSignature("secreto", old)),
            invalid);
  EXPECT_NE(Rows("SELECT KOEN FROM KASIEN WHERE KOEN='76555555'"), "");

  // The form carries the signature; the submission is checked with it.
  std::string page =
      Ask(Link("W100", "76555555", "", "jefe@alerces.cl") + "|" + firma);
  EXPECT_NE(
      page.find("<input type='hidden' name='firma' value='" + firma + "'>"),
      std::string::npos)
      << page;
  const std::string form =
      "/getSQL?validator=W1001%7C&koen=76555555&suen=&fechasoli=20261210&"
      "horasoli=32400&correo=jefe%40alerces.cl&aceptar=Aceptar&firma=";
  EXPECT_EQ(Body(Get(port_, form + std::string(64, 'a'))), invalid);
  EXPECT_EQ(Body(Get(port_, form + firma)), Page(kAceptada));
  // The same link again finds nothing to do.
  EXPECT_EQ(Ask(link + "|" + firma), Page(kAceptarNoExiste));
  ASSERT_TRUE(sink_.WaitForMails(1));
}

TEST_F(AuthorisationMailTest, ShutdownGivesUpMailsThatCannotLeave) {
  // A mail server that accepts connections and never greets.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 8), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  smtp_port_ = ntohs(addr.sin_port);
  Start();
  EXPECT_EQ(Ask(Link("W100a", "76555555", "", "jefe@alerces.cl")),
            Page(kAceptada));
  EXPECT_EQ(Ask(Link("W100r", "77222222", "", "otro@alerces.cl")),
            Page("La creacion de entidad ha sido rechazada, Se enviara "
                 "informacion al correo del solicitante"));
  // The answers came at once; stopping waits a bounded time for the mails,
  // then lists them as not sent.
  EXPECT_EQ(server_->Stop(), 0) << server_->err();
  server_.reset();
  std::string log = dir_.Read("Correos_con_error.txt");
  EXPECT_NE(log.find("jefe@alerces.cl\tCorreo Confirmacion KELMAR\t"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("otro@alerces.cl\tCorreo Rechazo KELMAR\t"),
            std::string::npos)
      << log;
  ::close(fd);
}

}  // namespace
}  // namespace kelmar
