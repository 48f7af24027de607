// scripts/demo.sh against the real binaries: the first run builds the
// program folder and the database and serves; a second run keeps the data;
// a failed load leaves no database behind for the next run to trust.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "e2e/demo_db.h"
#include "e2e/demo_script_fixture.h"
#include "e2e/server_process.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

namespace fs = std::filesystem;
using testing::DemoScriptTest;
using testing::FreeLoopbackPort;
using testing::ServerProcess;
using namespace std::chrono_literals;

// Two runs of demo.sh share run_dir_: the first builds the program folder and database, and the
// second must find them and reuse them.
TEST_F(DemoScriptTest, FirstRunLoadsAndServesAndASecondRunKeepsTheData) {
  int port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  {
    auto demo = Demo(port, BinDir());
    ASSERT_TRUE(demo->Start());
    // WaitForPort returns once the server accepts connections; the script's output is printed if
    // it never does.
    ASSERT_TRUE(demo->WaitForPort(port, 30s)) << demo->out() << demo->err();
    // The script prints this line only when it builds the database, so its absence on the second
    // run below shows reuse.
    EXPECT_NE(demo->out().find("creating the demo database"),
              std::string::npos);
    EXPECT_NE(demo->out().find("http://localhost:" + std::to_string(port)),
              std::string::npos);
    demo->Stop();
  }
  std::string ini;
  ASSERT_TRUE(testsupport::ReadFileBytes(run_dir_ + "/WebSrv32.ini", &ini));
  // The port given on the command line lands in the settings file, followed by '/' and a bare LF
  // line end.
  EXPECT_NE(ini.find("IP.PUERTO=" + std::to_string(port) + "/\n"),
            std::string::npos);
  EXPECT_NE(ini.find("ODBC.DSN=sqlite:erp.db"), std::string::npos);
  EXPECT_TRUE(fs::exists(run_dir_ + "/www/demo.html"));
  EXPECT_TRUE(fs::exists(run_dir_ + "/templates/resetclavecontacto.html"));
  // No erp.db.loading may remain once loading succeeds.
  EXPECT_FALSE(fs::exists(run_dir_ + "/erp.db.loading"));
  // Scalar returns the value as text, so the count compares as "5".
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TABFU"), "5");

  // Something the demo user did survives the next run, on another port.
  {
    FixedClock clock(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5});
    std::unique_ptr<Connection> connection;
    // The row is written straight into the file while no server runs, as if a user had changed the
    // data.
    ASSERT_TRUE(
        OpenEmbeddedConnection(run_dir_ + "/erp.db", &clock, &connection).ok());
    ASSERT_TRUE(connection->NewStatement()
                    ->Execute("INSERT INTO TABZO (KOZO, NOKOZO) "
                              "VALUES ('Z99', 'Nueva')")
                    .ok());
  }
  // A second, different port: the script must rewrite the port and still keep the existing
  // database.
  int second_port = FreeLoopbackPort();
  ASSERT_NE(second_port, 0);
  auto demo = Demo(second_port, BinDir());
  ASSERT_TRUE(demo->Start());
  ASSERT_TRUE(demo->WaitForPort(second_port, 30s))
      << demo->out() << demo->err();
  EXPECT_EQ(demo->out().find("creating the demo database"), std::string::npos);
  demo->Stop();
  // The connection above closed at the end of its block, before the second run; the inserted row
  // is still there after that run.
  EXPECT_EQ(Scalar("SELECT NOKOZO FROM TABZO WHERE KOZO='Z99'"), "Nueva");
}

// The users, passwords and rights that demo/README.md documents, as the
// server sees them in the demo data.
TEST_F(DemoScriptTest, DocumentedUsersSignInAsDocumented) {
  int port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  auto demo = Demo(port, BinDir());
  ASSERT_TRUE(demo->Start());
  ASSERT_TRUE(demo->WaitForPort(port, 30s)) << demo->out() << demo->err();
  // Each request goes as /getSQL?validator=...; the first reply field is 1 on success and 0 on
  // refusal. With an empty mode the reply gives the user's default mode padded (RUTA plus one
  // space, VTA plus two), while a named mode is echoed as given. The last case pairs a user with
  // another user's key.
  struct Case {
    const char* request;
    const char* reply;
  } cases[] = {
      {"PING", "1|24.02.01.716|Distribuidora Los Alerces S.A.|"},
      {"000|DEMO-PDA-01|V01", "1|M\xE1quina exitosamente registrada|"},
      {"001|DEMO-PDA-01|V01|vend1|1.5|RUTA",
       "1|correcto|RUTA|110000000|CAS|B02|01|B01,B02|"},
      {"001|DEMO-PDA-01|V01|vend1|1.5|",
       "1|correcto|RUTA |110000000|CAS|B02|01|B01,B02|"},
      {"001|DEMO-PDA-01|ADM|admin|1.5|!!!",
       "1|correcto|!!!|111000000|NOR|B03|01|B01,B02,B03|"},
      {"001|DEMO-PDA-01|V02|vend2|1.5|",
       "1|correcto|VTA  |100000000|CAS|B01|01|B03|"},
      {"001|DEMO-PDA-01|H01|bodega|1.5|", "1|correcto||000000000|||01|B01|"},
      {"001|DEMO-PDA-01|V03|vend3|1.5|VTA",
       "0|sin permiso para modalidad indicada|"},
      {"001|DEMO-PDA-01|V02|vend1|1.5|", "0|no coincide usuario/clave|"},
  };
  // Every reply ends in CRLF, appended here; a mismatch prints the request that caused it.
  for (const Case& c : cases) {
    EXPECT_EQ(testing::Body(testing::Get(
                  port, std::string("/getSQL?validator=") + c.request)),
              std::string(c.reply) + "\r\n")
        << c.request;
  }
  demo->Stop();
}

// The order numbers and credit checks that demo/README.md documents.
TEST_F(DemoScriptTest, DocumentedNumbersAndCreditChecks) {
  int port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  auto demo = Demo(port, BinDir());
  ASSERT_TRUE(demo->Start());
  ASSERT_TRUE(demo->WaitForPort(port, 30s)) << demo->out() << demo->err();
  // The settings tail shared by every 002 reply; only the order number before it differs per mode
  // and user.
  const std::string settings =
      "|N|10|2|La bodega tiene problemas de Stock Te\xF3rico|2|El producto "
      "posee problemas en la lista de precios|1|El descuento m\xE1ximo se ha "
      "superado|2|NVV;|3|2|SI|SI|0|1|---|---|0|---|1|0|1|NO|19|solicita_"
      "evento=SI|solicita_occ=SI|solicita_retirador=NO|solicita_fecha_"
      "entrega=SI|0|0|0||";
  // 002 gives the next order number for the mode and user (RUTA/V01 is at 0000000504, and VTA/V02
  // carries an N prefix). 008 checks credit for a customer RUT and an amount, and names the failed
  // check or a missing entity.
  struct Case {
    const char* request;
    std::string reply;
  } cases[] = {
      {"002|RUTA|V01", "1|0000000504" + settings},
      {"002|VTA|V02", "1|N000000011" + settings},
      {"002|VTA|ADM", "1|0000000001" + settings},
      {"008|V01|76111111||0", "1|Cliente sin Problemas|"},
      {"008|V01|77222222||0", "0|superado credito total|"},
      {"008|V02|79444444||400000",
       "0|problemas deuda vencida+sin documentar+NVV por grabar|"},
      {"008|V01|99999999||0", "0|Entidad no Existe|"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::Body(testing::Get(
                  port, std::string("/getSQL?validator=") + c.request)),
              c.reply + "\r\n")
        << c.request;
  }
  demo->Stop();
}

// The authorisation pages, web-shop customer creation and the mails that
// demo/README.md documents, with the demo's own mail server.
TEST_F(DemoScriptTest, DocumentedAuthorisationAndMail) {
  int port = FreeLoopbackPort();
  int smtp_port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  ASSERT_NE(smtp_port, 0);
  // A nonzero mail port makes the script start its own mail server (DEMO_SMTP=1), which delivers
  // into run_dir_/mail/new.
  auto demo = Demo(port, BinDir(), smtp_port);
  ASSERT_TRUE(demo->Start());
  ASSERT_TRUE(demo->WaitForPort(port, 30s)) << demo->out() << demo->err();
  // Both ports must accept before any request, since the requests below send mail.
  ASSERT_TRUE(demo->WaitForPort(smtp_port, 30s)) << demo->out() << demo->err();
  // The script reports where delivered mails land.
  EXPECT_NE(demo->out().find(run_dir_ + "/mail/new"), std::string::npos);
  auto ask = [port](const std::string& command) {
    return testing::Body(testing::Get(port, "/getSQL?validator=" + command));
  };
  // W100 returns an HTML form with the customer's name already filled in.
  std::string form = ask("W100|x|76555555||20261210|32400|jefe@alerces.cl");
  EXPECT_NE(form.find("value='Botilleria La Esquina'"), std::string::npos)
      << form;
  // The acceptance text is shared by W100a and W300; the rejection text of W100r differs and is
  // written without accents.
  const std::string aceptada =
      "<br>La creaci\xF3n de entidad ha sido aceptada<br>Se enviar\xE1 "
      "informaci\xF3n al correo del solicitante</font>";
  EXPECT_NE(
      ask("W100a|x|76555555||20261210|32400|jefe@alerces.cl").find(aceptada),
      std::string::npos);
  EXPECT_NE(ask("W100r|x|76666666||20261210|32400|jefe@alerces.cl")
                .find("<br>La creacion de entidad ha sido rechazada, Se "
                      "enviara informacion al correo del solicitante</font>"),
            std::string::npos);
  // W300 creates a web-shop customer; %20 stands for spaces inside URL fields.
  EXPECT_NE(ask("W300|7654321-K|Ana|Rojas|Particular|22%20333%204444|"
                "ana@correo.cl|CL|SCL|PRO|Calle%20Uno%201")
                .find(aceptada),
            std::string::npos);
  // The RUT 7654321-K is stored as KOEN '07654321': the digits before the dash, zero-padded to
  // eight, with the check digit dropped.
  EXPECT_EQ(Scalar("SELECT NOKOEN FROM MAEEN WHERE KOEN='07654321'"),
            "Ana Rojas");
  // Three mails: two to the requester, one to the buyer.
  EXPECT_EQ(WaitForMails(*demo, 3), 3u);
  // Stop returning 0 means the script exited cleanly.
  EXPECT_EQ(demo->Stop(), 0) << demo->err();
  // The mail server stops with the demo, so its port no longer accepts.
  EXPECT_FALSE(testing::PortAccepts(smtp_port));
}

// The order upload that demo/README.md documents, with the demo's own mail
// server: accepted once, the retry answered alike, one mail per addressee.
TEST_F(DemoScriptTest, DocumentedOrderUpload) {
  int port = FreeLoopbackPort();
  int smtp_port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  ASSERT_NE(smtp_port, 0);
  auto demo = Demo(port, BinDir(), smtp_port);
  ASSERT_TRUE(demo->Start());
  ASSERT_TRUE(demo->WaitForPort(port, 30s)) << demo->out() << demo->err();
  ASSERT_TRUE(demo->WaitForPort(smtp_port, 30s)) << demo->out() << demo->err();
  // validator2 carries the user, device and position before '|', and the command follows.
  const std::string envelope = "validator2=V01,DEMO-PDA-01,-33.45,-70.66|";
  // The closing 005-2 line, sent twice to check the retry.
  const std::string last =
      envelope +
      "005-2|1|2|CAS|B02|V01|ARR001|1|10|1200|TABPP02P|1200|1428|19|12000|"
      "14280|0|0|0|0|0|||0|MAN";
  // Cases run in order. The device is registered, then the order header (004) and its first line
  // (005) are sent, and 005-2 closes the order, recording 0000000504. The repeated 005-2 gets the
  // same reply instead of making a second order. Then 007 adds a note and an event to another
  // order.
  struct Case {
    std::string request;
    std::string reply;
  } cases[] = {
      {"validator=000|DEMO-PDA-01|V01",
       "1|M\xE1quina exitosamente registrada|"},
      {envelope +
           "004|DEMO-PDA-01|NVV|0000000504|76111111||CAS||V01|7600|40000|"
           "47600|2|RUTA|09:10:00|09:14:30|-33.45,-70.66||||||OBS|Tocar%"
           "20timbre||||",
       "1|1|"},
      {envelope +
           "005|1|1|CAS|B02|V01|ACE001|2|2|14000|TABPP02P|14000|16660|19|"
           "28000|33320|0|0|0|0|0|||0|MAN",
       "1|ok|"},
      {last, "1|Grabacion exitosa 0000000504 |"},
      {last, "1|Grabacion exitosa 0000000504 |"},
      {envelope +
           "007|V01|NVV|0000000501|S|Entregar%20por%20la%20puerta%20lateral|"
           "LLAM|Cliente%20pide%20llamar%20antes",
       "1|OBS/OK,EVEN/OK|"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::Body(testing::Get(port, "/getSQL?" + c.request)),
              c.reply + "\r\n")
        << c.request;
  }
  // The next RUTA number for V01 is now 0000000505, one past the recorded order; the 13 characters
  // cover '1|', the ten digits and the bar.
  EXPECT_EQ(
      testing::Body(testing::Get(port, "/getSQL?" + envelope + "002|RUTA|V01"))
          .substr(0, 13),
      "1|0000000505|");
  // Waits up to 20 s for three mails; the count is asserted only after Stop below.
  WaitForMails(*demo, 3);
  // Stopping delivers whatever was still queued: still three.
  EXPECT_EQ(demo->Stop(), 0) << demo->err();
  EXPECT_EQ(Mails(), 3u);
}

// The positions, cells, task cycle and guide marks that demo/README.md
// documents, in its order (each step sees the one before).
TEST_F(DemoScriptTest, DocumentedPositionsTasksAndGuides) {
  int port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  auto demo = Demo(port, BinDir());
  ASSERT_TRUE(demo->Start());
  ASSERT_TRUE(demo->WaitForPort(port, 30s)) << demo->out() << demo->err();
  // The date is CONVERT(varchar, ...): varchar(30); the state a CASE of
  // texts up to 'RECHAZADA': varchar(9).
  const std::string guide =
      "NUMGUIA|NOMCLIENTE|MONTOGUIA|FECHAGUIA|STATUS|\r\n0000000302|"
      "Ferreteria La Llave                               |90720.000000|03/12/"
      "2026" +
      std::string(20, ' ') + "|";
  const std::string envelope = "validator2=V01,DEMO-PDA-01,-33.45,-70.66|";
  // Each case depends on the one before. Task 1, started by INICIAGRABATAREA, takes a detail line
  // and is then closed. Guide 0000000302 reads ACTIVA, GDOP marks it, and then it reads ACEPTADA;
  // both states pad to nine characters. The two COORD requests differ only in their last field and
  // give different positions.
  struct Case {
    std::string request;
    std::string reply;
  } cases[] = {
      {envelope + "GPS|DEMO-PDA-01|V01|-33.45,-70.66", "1|OK|"},
      {"validator=COORD|730|01|1020|34567", "1|-33.4372,-70.6506|"},
      {"validator=COORD|730|01|1020|34568", "1|-33.4489,-70.6693|"},
      {"validator=MISTAREAS|H01|INVENTARIO",
       "Accion|codigo|idTarea|\r\nInventario bodega central|INV|1|\r\n\r\n"},
      {"validator=INICIAGRABATAREA|DEMO-PDA-01|H01|1|INVENTARIO|", "1|1|"},
      {"validator=GRABATAREADET|1|ACE001|UN|24|Z01|pasillo%203|INVENTARIO",
       "|ok|"},
      {"validator=FINGRABATAREA|1|INVENTARIO",
       "1|trabajo terminado con exito|"},
      {"validator=GDS|0000000302", guide + "ACTIVA   |\r\n"},
      {envelope + "GDOP|0000000302|ACEPTADA|", "1|GDOP|0000000302|ACEPTADA|"},
      {"validator=GDS|0000000302", guide + "ACEPTADA |\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::Body(testing::Get(port, "/getSQL?" + c.request)),
              c.reply + "\r\n")
        << c.request;
  }
  demo->Stop();
}

// The master-data replies that demo/README.md shows, as the server gives
// them on the demo data.
TEST_F(DemoScriptTest, DocumentedMasterDataReplies) {
  int port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  auto demo = Demo(port, BinDir());
  ASSERT_TRUE(demo->Start());
  ASSERT_TRUE(demo->WaitForPort(port, 30s)) << demo->out() << demo->err();
  // The header of SPROD's product list; the rows follow in the same column order.
  const std::string product_header =
      "KOPR|NOKOPR|UD01PR|UD02PR|FMPR|PFPR|POIVPR|PRECIO1|PRECIO2|MENSAJE|"
      "\r\n";
  // SUBSTRING of the char(8) list is varchar(8); the message,
  // LTRIM(RTRIM(varchar(100))), varchar(100).
  const std::string sol =
      "76111111     |Supermercado El Sol Ltda.                         "
      "|76111111  |          |01P     |TABPP01P|\r\n"
      "76111111     |Supermercado El Sol - Local Centro                "
      "|76111111  |001       |01P     |TABPP01P|\r\n";
  // Each product row ends with the empty message padded to 100 spaces; the price before it
  // supplies the opening bar.
  const std::string no_message = "|" + std::string(100, ' ') + "|\r\n";
  // contar makes SPROD and SCLI return a count instead of rows. The second ENTIDADALTER repeats
  // the first, so the database refuses a duplicate key and its message comes back as the reply's
  // second field.
  struct Case {
    const char* request;
    std::string reply;
  } cases[] = {
      {"KOLT", "1|01P|"},
      {"006|7801234567890", "1|ACE001       |"},
      {"SPROD|0|false|||CAS|B01|contar|V01", "CUANTOS|\r\n9.000000|\r\n"},
      {"SPROD|20|true|||CAS|B01||V02",
       product_header +
           "ACE001       |Aceite vegetal 1 L                                "
           "|UN|CJ|ALI|ABA|19.000000|1890.000000|21500.000000" +
           no_message +
           "ARR001       |Arroz grado 1 1 kg                                "
           "|UN|CJ|ALI|ABA|19.000000|1290.000000|12500.000000" +
           no_message +
           "VIN001       |Vino tinto reserva 750 cc                         "
           "|UN|CJ|BEB|ABA|19.000000|4990.000000|57000.000000" +
           no_message},
      {"SCLI|0|V02|||contar", "CUANTOS|\r\n3.000000|\r\n"},
      {"SZON|20||",
       "|DESP_LUN|DESP_MAR|DESP_MIE|DESP_JUE|DESP_VIE|DESP_SAB|DESP_DOM|\r\n"
       "Z01|S|N|S|N|S|N|N|\r\nZ02|N|S|N|S|N|N|N|\r\nZ03|S|S|S|S|S|S|N|\r\n"},
      {"BPROD|20|false||ACE|CAS|B01|01P||||V01",
       "KOPR|NOKOPR|UD01PR|UD02PR|PRECIO1|PRECIO2|FMPR|PFPR|\r\n"
       "ACE001       |Aceite vegetal 1 L                                "
       "|UN|CJ|1890.000000|21500.000000|ALI|ABA|\r\n"},
      {"BCLI|20|V02|sol|TODOS",
       "CODIGO|NOMBRE|RUT|SUCURSAL|KOLT|KOLTREAL|\r\n" + sol},
      {"ENTIDADALTER|1|76111111|001", "1|ok|"},
      {"ENTIDADALTER|1|76111111|001",
       "0|Cannot insert duplicate key row in object 'dbo.PDAENTI'. The "
       "duplicate key value is not allowed.|"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::Body(testing::Get(
                  port, std::string("/getSQL?validator=") + c.request)),
              c.reply + "\r\n")
        << c.request;
  }
  demo->Stop();
}

TEST_F(DemoScriptTest, DocumentedReports) {
  int port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  auto demo = Demo(port, BinDir());
  ASSERT_TRUE(demo->Start());
  ASSERT_TRUE(demo->WaitForPort(port, 30s)) << demo->out() << demo->err();
  // In the I30 and I40 tables the '>>>' line holds column sums: 84680 - 4498 = 80182, 42340 - 4498
  // = 37842 and 0 - 4498 = -4498. I40 adds the three customers, 80182 + 1009596 + 121023 =
  // 1210801. J11 also lists NOR/B03, which I10 for the current branch leaves out.
  struct Case {
    const char* request;
    const char* reply;
  } cases[] = {
      {"validator=I00",
       "Informe|codigo|nombre_campo|campos|\r\n"
       "Rangos de Precio (Ud1)|I05|Codigo:|KOPR,MODALIDAD,ENDO,SUENDO|\r\n"
       "Mis pedidos del dia|I25|Usuario:|KOFU|\r\n"
       "Datos del cliente|I24|Cliente:|ENDO,SUENDO|\r\n"
       "Clientes atendidos hoy (FCV-NVV)|I21|Usuario:|KOFU|\r\n"
       "Clientes NO atendidos hoy (max:100)|I20|Usuario:|KOFU|\r\n"
       "Pendientes de pago del cliente|I30|Cliente:|ENDO|\r\n"
       "Protestos pend.de pago del cliente|I31|Cliente:|ENDO|\r\n"
       "Consulta de Stock (Bod.Actual)|I10|Codigo:|KOPR,MODALIDAD,KOFU|\r\n"
       "Consulta de Stock (Todas las Bod.)|I11|Codigo:|KOPR,MODALIDAD,KOFU|\r\n"
       "Facturacion del periodo|I36|Usuario:|KOFU,A\xD1O,MES|\r\n"
       "Ventas Clientes hoy (max:100)|I37|Usuario:|KOFU|\r\n"
       "\r\n"
       "\r\n"},
      {"validator=I10|ACE001|VTA|V01",
       "SUCURSAL|BODEGA|FISICO|TEORICO|\r\n"
       "CAS|B01|240.000000|216.000000|\r\n"
       "CAS|B02|48.000000|48.000000|\r\n"
       "\r\n"},
      {"validator=J11|ACE001|VTA|V01",
       "[{\"SUCURSAL\":\"CAS\",\"BODEGA\":\"B01\",\"FISICO\":\"240.000000\","
       "\"TEORICO\":\"216.000000\"},{\"SUCURSAL\":\"CAS\",\"BODEGA\":\"B02\","
       "\"FISICO\":\"48.000000\",\"TEORICO\":\"48.000000\"},{\"SUCURSAL\":"
       "\"NOR\",\"BODEGA\":\"B03\",\"FISICO\":\"36.000000\",\"TEORICO\":\"36."
       "000000\"}]\r\n"},
      {"validator=I20|V01",
       "CLIENTE|\r\n"
       "Juan P\xE9rez \xD1\xFA\xF1"
       "ez              |\r\n"
       "Supermercado El Sol - Local Ce|\r\n"
       "Supermercado El Sol Ltda.     |\r\n"
       "\r\n"},
      {"validator=I21|V02",
       "CLIENTE|TIDO|CUANTOS|NETO|BRUTO|\r\n"
       "Comercial Los Andes S.A.      "
       "|FCV|1.000000|101700.000000|121023.000000|\r\n"
       "\r\n"},
      {"validator=I25|V02",
       "TIDO|NVV|NETO|BRUTO|3|11|11|11|\r\n"
       ">>>|1.00|101700.00|121023.00|\r\n"
       "\r\n"
       "FCV|1.000000|101700.000000|121023.000000|\r\n"
       "\r\n"},
      {"validator=I26|79444444",
       "TIDO|NVV|NETO|BRUTO|3|11|11|11|\r\n"
       ">>>|1.00|101700.00|121023.00|\r\n"
       "\r\n"
       "FCV|1.000000|101700.000000|121023.000000|\r\n"
       "\r\n"},
      {"validator=I24|76111111|",
       "Datos del Cliente                                           |60|\r\n"
       "Cliente:Supermercado El Sol Ltda.                           |\r\n"
       "Rut:76.111.111-6                                            |\r\n"
       "Giro:Supermercado                                           |\r\n"
       "Dir:Av. Providencia 1234                                    |\r\n"
       "Ciudad:Santiago                                             |\r\n"
       "Comuna:Providencia                                          |\r\n"
       "Fono/Fax:22 345 6789/                                       |\r\n"
       "Cond.Pago:30D                                               |\r\n"
       "Rubro:COM                                                   |\r\n"
       "Obs:                                                        |\r\n"
       "Email:contacto@elsol.cl                                     |\r\n"
       "Email Comer.:compras@elsol.cl                               |\r\n"
       "Cred.Total:5,000,000                                        |\r\n"
       "\r\n"
       "\r\n"},
      {"validator=I30|76111111",
       "TD|NUMERO|TOTAL|MON_VENCID|SAL_VENCID|EMISION|ULT_VENC|ESTADO|3|10|11|"
       "11|11|5|5|9|\r\n"
       ">>>|>>>>>>>>>>|80182.00|37842.00|-4498.00|>>>>>|>>>>>|>>>>>>>>>|\r\n"
       "\r\n"
       "FCV|0000001001|84680.000000|42340.000000|0.000000|22/11|31/"
       "12|Pendiente|\r\n"
       "NCV|0000000101|-4498.000000|-4498.000000|-4498.000000|01/12|01/"
       "12|Pendiente|\r\n"
       "\r\n"},
      {"validator=I30|77222222",
       "TD|NUMERO|TOTAL|MON_VENCID|SAL_VENCID|EMISION|ULT_VENC|ESTADO|3|10|11|"
       "11|11|5|5|9|\r\n"
       ">>>|>>>>>>>>>>|1009596.00|1009596.00|1009596.00|>>>>>|>>>>>|>>>>>>>>>|"
       "\r\n"
       "\r\n"
       "FCV|0000001002|1009596.000000|1009596.000000|1009596.000000|01/10|31/"
       "10|Pendiente|\r\n"
       "\r\n"},
      {"validator=I40",
       "CLIENTE|NOKOEN|EMAILCOMER|TOTAL|MON_VENCID|SAL_VENCID|13|50|60|11|11|"
       "11|\r\n"
       ">>>>>>>>>>>>>|>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>|>>>>>>"
       ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>|1210801.00|"
       "1168461.00|1005098.00|\r\n"
       "\r\n"
       "76111111     |Supermercado El Sol Ltda.                         "
       "|compras@elsol.cl                                            "
       "|80182.000000|37842.000000|-4498.000000|\r\n"
       "77222222     |Minimarket Don Pedro                              "
       "|donpedro@correo.cl                                          "
       "|1009596.000000|1009596.000000|1009596.000000|\r\n"
       "79444444     |Comercial Los Andes S.A.                          "
       "|pagos@losandes.cl                                           "
       "|121023.000000|121023.000000|0.000000|\r\n"
       "\r\n"},
      {"validator=I31|79444444",
       "TD|NUMERO|TOTAL|ABONOS|SALDO|EMISION|ULT_VENC|GLOSA|3|10|11|11|11|5|5|"
       "60|\r\n"
       ">>>|>>>>>>>>>>|150000.00|0.00|150000.00|>>>>>|>>>>>|>>>>>>>>>>>>>>>>>>>"
       ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>|\r\n"
       "\r\n"
       "CHV|0000009001|150000.000000|0.000000|150000.000000|10/11|25/11|Cheque "
       "8812 protestado, BancoEstado                         |\r\n"
       "\r\n"},
      {"validator=I36|V01|2026|11",
       "DOCUM|MONTO|\r\n"
       "FCV|84680.000000|\r\n"
       "\r\n"},
      {"validator=I37|V01",
       "DOCUM|CANT|MONTO|\r\n"
       "BLV|1.000000|7830.000000|\r\n"
       "\r\n"},
  };
  // The request carries its own validator prefix and each reply its own line ends, so the body is
  // compared as is, with nothing appended.
  for (const Case& c : cases) {
    EXPECT_EQ(
        testing::Body(testing::Get(port, std::string("/getSQL?") + c.request)),
        c.reply)
        << c.request;
  }
  // The journal holds the order commands of the day, price requests
  // included, whatever they answered.
  testing::Get(port,
               "/getSQL?validator2=V01,DEMO-PDA-01,-33.45,-70.66|003|VTA|"
               "ACE001|1|12|76111111||V01");
  // Pads with spaces to the column width, or truncates, as the server's fixed-width fields do.
  auto pad = [](std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
  };
  // The time of day (horarnd) follows the running clock: not pinned.
  std::string journal = testing::Body(
      testing::Get(port, "/getSQL?validator=RVTA|V01|11-12-2026"));
  // The date is CONVERT(varchar, ...): varchar(30).
  const std::string day = pad("11-12-2026", 30);
  // The time field starts past the bar, the 30-character date and the next bar, hence the date's
  // size plus 2.
  size_t time_at = journal.find("|" + day + "|") + day.size() + 2;
  size_t time_end = journal.find('|', time_at);
  ASSERT_NE(time_end, std::string::npos) << journal;
  // The varying time becomes '*' so the rest compares exactly.
  journal.replace(time_at, time_end - time_at, "*");
  // The single journal entry: ID 1, the user's code and name, the command code padded to 50, and
  // the whole 003 line padded to 1000.
  EXPECT_EQ(journal,
            "ID|FECHA|HORARND|CODIGOVENDEDOR|VENDEDOR|ACCION|LINEA|\r\n"
            "1.000000|" +
                day + "|*|V01|" + pad("Carla Munoz (ruta centro)", 50) + "|" +
                pad("003", 50) + "|" +
                pad("003|VTA|ACE001|1|12|76111111||V01", 1000) + "|\r\n\r\n");
  demo->Stop();
}

TEST_F(DemoScriptTest, AFailedLoadLeavesNoDatabase) {
  // A kelmar-sql that loads the schema and then fails, beside the real
  // server binary.
  std::string bin = tmp_.File("bin");
  fs::create_directories(bin);
  // The real server is linked into the folder, so only kelmar-sql behaves differently.
  fs::create_symlink(KELMAR_WEBSRV_PATH, bin + "/kelmar-websrv");
  {
    std::ofstream fake(bin + "/kelmar-sql");
    // The script fails when its second argument ends in erp-seed.sql and otherwise runs the real
    // kelmar-sql with the same arguments, so the schema loads and the seed fails.
    fake << "#!/bin/sh\n"
         << "case \"$2\" in */erp-seed.sql) echo 'seed failed' >&2; exit 1;; "
            "esac\n"
         << "exec '" << KELMAR_SQL_PATH << "' \"$@\"\n";
  }
  // owner_all makes the script executable.
  fs::permissions(bin + "/kelmar-sql", fs::perms::owner_all);

  int port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  auto demo = Demo(port, bin);
  ASSERT_TRUE(demo->Start());
  // The demo gives up on its own with exit code 1 rather than serving.
  EXPECT_EQ(demo->WaitForExit(30s), 1) << demo->out() << demo->err();
  EXPECT_NE(demo->err().find("loading the demo database failed"),
            std::string::npos);
  // Neither the database nor its loading file remains, so a later run starts the load over.
  EXPECT_FALSE(fs::exists(run_dir_ + "/erp.db"));
  EXPECT_FALSE(fs::exists(run_dir_ + "/erp.db.loading"));
}

// The price requests that demo/README.md documents.
TEST_F(DemoScriptTest, DocumentedPrices) {
  int port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  auto demo = Demo(port, BinDir());
  ASSERT_TRUE(demo->Start());
  ASSERT_TRUE(demo->WaitForPort(port, 30s)) << demo->out() << demo->err();
  // The gross prices are the net ones times 1.19, rounded: 1890 gives 2249 and 21500 gives 25585.
  // The gross list removes 19 % VAT plus 18 % beverage tax: 1306.569 x 1.37 = 1790, and 1306.569 x
  // 0.18 = 235.18242 is the tax field. I05 formats numbers with thousands separators (99,999),
  // while J05 gives them plain.
  struct Case {
    const char* request;
    const char* reply;
  } cases[] = {
      // The customer's list; V01's autonomy (20 %) of the list's 10.
      {"003|VTA|ACE001|UN|1|76111111||V01",
       "1|1890|288|264|2|21500|24|22|2|0|0|0|0|0|0|0|S|S|TABPP01P|12|2249|"
       "25585|0|19|0|0||"},
      // The mode's list 02P: 3290 less the customer's own 3 %.
      {"003|RUTA|CAF001|UN|1|76111111||",
       "1|3191|96|96|10|76000|4|4|10|1|0|0|0|0|0|0|S|S|TABPP02P|24|3797|"
       "90440|0|19|0|0|Oferta: 5% de descuento por caja|"},
      // Average cost plus the minimum margin; unit 2 by the list's default.
      {"003|VTA|FID001|UN|1|79444444||",
       "1|920|200|200|10|15750|10|10|10|1|0|0|0|0|0|0|S|S|TABPP02P|20|1095|"
       "18743|0|19|0|0||"},
      // A gross list: VAT and the beverage tax taken out.
      {"003|BRU|BEB001|UN|1|||",
       "1|1306.569|156|156|10|7291.971|26|26|10|0|0|0|0|0|235.18242|18|S|S|"
       "TABPP03B|6|1790|9990|0|19|0|0||"},
      {"003|VTA|HAR001|UN|1|||", "0|Codigo esta bloqueado|"},
      {"I05|AZU001|VTA|76111111|",
       "Desde|Hasta|Precio|11|11|11|\r\n0|9|1,085|\r\n10|49|1,045|\r\n50|99,"
       "999|985|\r\n"},
      {"J05|AZU001|VTA|76111111|",
       "[{\"Desde\":\"0\",\"Hasta\":\"9\",\"Precio\":\"1085\"},{\"Desde\":"
       "\"10\",\"Hasta\":\"49\",\"Precio\":\"1045\"},{\"Desde\":\"50\","
       "\"Hasta\":\"99999\",\"Precio\":\"985\"}]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::Body(testing::Get(
                  port, std::string("/getSQL?validator=") + c.request)),
              std::string(c.reply) + "\r\n")
        << c.request;
  }
  demo->Stop();
}

TEST_F(DemoScriptTest, RefusesAPortThatIsNotANumber) {
  // Letters, zero, one past the largest port, and a number followed by other text are all refused.
  for (const char* port : {"abc", "0", "65536", "80;id"}) {
    ServerProcess::Options options;
    options.path = "/bin/bash";
    options.args = {std::string(KELMAR_SOURCE_DIR) + "/scripts/demo.sh", port};
    // No binary folder is given; the script stops before it would need one.
    options.env = {{"DEMO_SKIP_BUILD", "1"}, {"DEMO_DIR", run_dir_}};
    options.workdir = tmp_.path();
    ServerProcess demo(options);
    ASSERT_TRUE(demo.Start());
    // Exit code 2 and no run folder show the port is checked before anything is created.
    EXPECT_EQ(demo.WaitForExit(10s), 2) << port;
    EXPECT_FALSE(fs::exists(run_dir_)) << port;
  }
}

}  // namespace
}  // namespace kelmar
