// The order confirmation mails: the details of a staged order, and who is
// mailed, on the embedded engine with a local SMTP server.
#include "orders/order_mail.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/context.h"
#include "core/logs.h"
#include "core/mailer.h"
#include "core/settings.h"
#include "db/engine/connection.h"
#include "db/schema.h"
#include "e2e/demo_db.h"
#include "platform/clock.h"
#include "support/smtp_sink.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using namespace std::chrono_literals;

TEST(OrderMailTest, Pictures) {
  // Values are rounded to whole numbers and right-aligned, so 1234567.5 gives 1,234,568. Text
  // wider than the field is replaced by stars: 1e12 needs 17 characters against 11.
  EXPECT_EQ(PictureThousands(1234567.5, 11), "  1,234,568");
  EXPECT_EQ(PictureThousands(0, 11), "          0");
  EXPECT_EQ(PictureThousands(-1500, 11), "     -1,500");
  EXPECT_EQ(PictureThousands(1e12, 11), "***********");
  EXPECT_EQ(PictureFixed(12, 10, 3, true), "    12.000");
  // With the fourth argument true, a value that shows as 0.000 is blanked. With it left out, 0
  // still prints as " 0.00". 100 at two decimals needs 6 characters, one too many for width 5.
  EXPECT_EQ(PictureFixed(0.0001, 10, 3, true), "          ");
  EXPECT_EQ(PictureFixed(5, 5, 2), " 5.00");
  EXPECT_EQ(PictureFixed(0, 5, 2), " 0.00");
  EXPECT_EQ(PictureFixed(100, 5, 2), "*****");
}

// Order 1: V01's two lines for 76111111, one in first units and one whose
// second-unit quantity is zero.
std::string Fixture() {
  // The staged tables come from the schema's creation statements and are separated by "go" batch
  // lines. The seed rows follow: the second seller and the second customer have no address, and
  // that customer is blocked.
  return CreationStatement("PDAENCA") + "\ngo\n" +
         CreationStatement("PDADETA") + "\ngo\n" + R"(
INSERT INTO TABFU (KOFU, NOKOFU, EMAIL, EMAILSUP) VALUES ('V01', 'Carla Munoz', 'cmunoz@alerces.cl', 'ventas@alerces.cl')
INSERT INTO TABFU (KOFU, NOKOFU, EMAIL, EMAILSUP) VALUES ('V02', 'Sin correo', '', 'ventas@alerces.cl')
INSERT INTO MAEEN (KOEN, SUEN, NOKOEN, EMAILCOMER, BLOQUEADO) VALUES ('76111111', '', 'El Sol', 'compras@elsol.cl', 0)
INSERT INTO MAEEN (KOEN, SUEN, NOKOEN, EMAILCOMER, BLOQUEADO) VALUES ('78333333', '', 'La Llave', '', 1)
INSERT INTO PDAENCA (TIDO, NUDO, ENDO, SUENDO, NOKOEN, FEEMDO, KOFUDO, VABRDO, LINEAS) VALUES ('NVV', '0000000504', '76111111', '001', 'El Sol', {d '2026-12-11'}, 'V01', 1234567, 2)
INSERT INTO PDADETA (TIDO, NUDO, ENDO, NULIDO, BOSULIDO, KOFULIDO, KOPR, NOKOPR, CAPRCO1, CAPRCO2, UDTRPR, UD01PR, UD02PR, PPPRBR, VABRLI, DCTO1, DCTO2, DCTO3, DCTO4, KOLTPR, IDPDAENCA) VALUES ('NVV', '0000000504', '76111111', 2, 'B01', 'V01', 'ARR001', 'Arroz grado 1 1 kg', 0, 0, '2', 'UN', 'CJ', 9990, 0, 0, 0, 0, 0, '01P', 1)
INSERT INTO PDADETA (TIDO, NUDO, ENDO, NULIDO, BOSULIDO, KOFULIDO, KOPR, NOKOPR, CAPRCO1, CAPRCO2, UDTRPR, UD01PR, UD02PR, PPPRBR, VABRLI, DCTO1, DCTO2, DCTO3, DCTO4, KOLTPR, IDPDAENCA) VALUES ('NVV', '0000000504', '76111111', 1, 'B01', 'V01', 'ACE001', 'Aceite vegetal 1 L', 12, 1, '1', 'UN', 'CJ', 2500.4, 28500, 5, 0, 0, 0, '01P', 1)
)";
}

class OrderMailDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sink_.ok()) << sink_.err();
    ASSERT_TRUE(
        testsupport::CreateDemoDatabase(
            dir_.File("erp.db"), testsupport::DemoData::kSchemaOnly, Fixture())
            .ok());
    ASSERT_TRUE(
        OpenEmbeddedConnection(dir_.File("erp.db"), &clock_, &db_).ok());
    dir_.Write("WebSrv32.ini", "[Conexion]\r\n");
    dir_.Write("SendMail.properties",
               "[MAIL]\r\nmail.activo=true\r\nmail.from=ventas@alerces.cl\r\n"
               "mail.host=127.0.0.1\r\nmail.host.starttls.port=" +
                   std::to_string(sink_.port()) + "\r\n");
    // TInicio is built only after both configuration files are written in the directory it is
    // given.
    inicio_ = std::make_unique<TInicio>("8080/", dir_.path(), "WebSrv32.ini",
                                        &clock_, "10.0.0.5");
    ctx_.odbc = db_.get();
    ctx_.inicio = inicio_.get();
    ctx_.logs = &logs_;
    ctx_.clock = &clock_;
    ctx_.mailer = &mailer_;
  }

  testing::SmtpSink sink_;
  testing::TempDir dir_;
  testing::TempDir logs_dir_;
  FixedClock clock_{LocalTime{2026, 12, 11, 9, 30, 15}};
  Logs logs_{&clock_, logs_dir_.path()};
  Mailer mailer_{&logs_, &clock_};
  std::unique_ptr<Connection> db_;
  std::unique_ptr<TInicio> inicio_;
  Context ctx_;
};

// The 90-character rule frames the header block and the lines block of each mail.
const std::string kRule(90, '=');

TEST_F(OrderMailDbTest, DetailsOfATwoLineOrder) {
  std::string text = "Grabacion exitosa 0000000504 ";
  ARMAEDODDOORIGINAL(ctx_, "1", &text);
  EXPECT_EQ(
      text,
      "Grabacion exitosa 0000000504 " + kRule +
          "\r\n"
          "Entidad   : 76111111      Sucursal : 001\r\n"
          "Razon Soc.: El Sol\r\n"
          "F.Emision : 11/12/2026 09:30:15\r\n"
          "Total $   : 1,234,567\r\n"
          "Vendedor  : V01 Carla Munoz\r\n"
          "Lineas    : 2\r\n" +
          kRule +
          "\r\n"
          "BOD CODIGO/DESCRI LIST.PRE --CANTIDAD UD --PRECIO/BR DCTO1 DCTO2 "
          "DCTO3 DCTO4 --SUBTOT/BR\r\n"
          "B01 ACE001        TABPP01P     12.000 UN       2,500  5.00  0.00  "
          "0.00  0.00      28,500\r\n"
          "    Aceite vegetal 1 L\r\n"
          "B01 ARR001        TABPP01P            CJ       9,990  0.00  0.00  "
          "0.00  0.00           0\r\n"
          "    Arroz grado 1 1 kg\r\n" +
          kRule +
          "\r\n\r\n\r\n"
          "> ----------- REVISE LA SITUACION DE ESTE DOCUMENTO "
          "--------------\r\n"
          "> Este correo fue generado autom\xE1ticamente desde el sub-sistema "
          "  \r\n"
          "> Kelmar M\xF3vil de KELMAR Vado-Evoluci\xF3n.                     "
          "     \r\n"
          ">-----------------------------------------------------------------"
          "\r\n");
  // An order without lines, or an id that is no number, gives only the
  // frame.
  std::string empty;
  ARMAEDODDOORIGINAL(ctx_, "1 OR 1=1", &empty);
  // 188 characters is the empty frame: 90 for the rule, plus 2 for CRLF, plus 90 and 2 again, plus
  // 4 for the two blank line ends.
  EXPECT_EQ(empty.substr(0, 188), kRule + "\r\n" + kRule + "\r\n\r\n\r\n");
}

TEST_F(OrderMailDbTest, MailsCustomerSellerAndSupervisor) {
  OrderCustomer c =
      DEBEENVIARCORREOS(ctx_, "1", "0000000504", "76111111", "", "V01");
  EXPECT_TRUE(c.found);
  EXPECT_FALSE(c.bloqueado);
  EXPECT_EQ(c.emailcomer, "compras@elsol.cl");
  // The mails are read only after the mailer reports idle, because sending does not finish inside
  // the call.
  ASSERT_TRUE(mailer_.WaitIdle(20s));
  auto mails = sink_.Mails();
  ASSERT_EQ(mails.size(), 3u);
  // The customer, the seller and the supervisor are mailed in that order, each with the sender
  // address as the envelope's first line.
  EXPECT_EQ(mails[0].envelope, "ventas@alerces.cl\ncompras@elsol.cl\n");
  EXPECT_EQ(mails[1].envelope, "ventas@alerces.cl\ncmunoz@alerces.cl\n");
  EXPECT_EQ(mails[2].envelope, "ventas@alerces.cl\nventas@alerces.cl\n");
  EXPECT_EQ(mails[0].Header("Subject"), "Correo KELMAR");
  EXPECT_EQ(mails[0].body.substr(0, 29), "Grabacion exitosa 0000000504 ");
  EXPECT_NE(mails[0].body.find("( Este documento fue generado"),
            std::string::npos);

  // Empty addresses are skipped.
  DEBEENVIARCORREOS(ctx_, "1", "0000000504", "78333333", "", "V02");
  ASSERT_TRUE(mailer_.WaitIdle(20s));
  mails = sink_.Mails();
  ASSERT_EQ(mails.size(), 4u);
  EXPECT_EQ(mails[3].envelope, "ventas@alerces.cl\nventas@alerces.cl\n");

  // With mail off the blocked customer is still reported.
  inicio_->lActivoCorreo = false;
  c = DEBEENVIARCORREOS(ctx_, "1", "0000000504", "78333333", "", "V01");
  EXPECT_TRUE(c.bloqueado);
  ASSERT_TRUE(mailer_.WaitIdle(20s));
  EXPECT_EQ(sink_.Mails().size(), 4u);
}

}  // namespace
}  // namespace kelmar
