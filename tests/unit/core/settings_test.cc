/*
 * Tests TInicio, the settings object built over a program folder. Its constructor reads
 * WebSrv32.ini (or the file named in its third argument) and SendMail.properties, creates a temp
 * folder for the port under tmp, and claims a numbered activity table in that folder. The tests
 * cover defaults, the rules for reading keys, the padding of mail fields and how they are written
 * back, and activity rows held both in memory and on disk under a size cap. They also cover how
 * TEMPFILE picks free names. Each test gets a fresh temporary folder and a fixed clock, so stored
 * dates and times are known in advance.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include "core/tempfile.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using testing::TempDir;
using namespace std::string_literals;

// The value followed by the 50 blanks of the fixed-width mail fields.
std::string Pad50(const std::string& value) {
  std::string out = value;
  out.append(50, ' ');
  return out;
}

class SettingsTest : public ::testing::Test {
 protected:
  // The fixed time 2024-03-05 08:09:10 shows up in the activity rows and on disk as "20240305" and
  // "08:09:10".
  SettingsTest() : clock_(LocalTime{2024, 3, 5, 8, 9, 10, 0, 2}) {}
  // Each call builds a new TInicio over the same folder, so several can coexist, and each one
  // claims its own activity table.
  std::unique_ptr<TInicio> Make(const std::string& port = "",
                                const std::string& ini = "WebSrv32.ini") {
    return std::make_unique<TInicio>(port, dir_.path(), ini, &clock_,
                                     "10.0.0.5");
  }
  TempDir dir_;
  FixedClock clock_;
};

// With no settings files, fixed-width fields hold only blanks at their widths (13, 100, 5, 200 and
// 100), and the temp folder is plain tmp/ because no port was given. The constructor still creates
// tmp/T0000001.DBF as its activity table.
TEST_F(SettingsTest, DefaultsWithoutSettingsFiles) {
  auto o = Make();
  ASSERT_TRUE(o->status().ok()) << o->status().message();
  EXPECT_EQ(o->cDsn, "");
  EXPECT_EQ(o->cIpPuerto, "");
  EXPECT_EQ(o->cDir, dir_.path());
  EXPECT_EQ(o->cIniFile, dir_.File("WebSrv32.ini"));
  EXPECT_EQ(o->cMailIni, dir_.File("SendMail.properties"));
  EXPECT_EQ(o->cTmpDir, dir_.File("tmp/"));
  EXPECT_FALSE(o->lMultiple);
  EXPECT_EQ(o->Version, "24.02.01.716");
  EXPECT_EQ(o->UltFecha, (Date{2024, 2, 1}));
  EXPECT_FALSE(o->lPausa);
  EXPECT_EQ(o->nTiempoEspera, 0);
  EXPECT_EQ(o->cEmpresa, "01");
  EXPECT_EQ(o->cRoot, "www");
  EXPECT_EQ(o->cEntidadTemplate, std::string(13, ' '));
  EXPECT_FALSE(o->lServicioVisita);
  EXPECT_EQ(o->cPais, "CHI");
  EXPECT_EQ(o->Iva, 19);
  EXPECT_EQ(o->cRazonSocial, "");
  EXPECT_EQ(o->cRut, "");
  EXPECT_EQ(o->cExeFile, "");
  EXPECT_FALSE(o->lActivoCorreo);
  EXPECT_EQ(o->cNombre, std::string(100, ' '));
  EXPECT_EQ(o->cTLSPort, std::string(5, ' '));
  EXPECT_EQ(o->cSitioWeb, std::string(200, ' '));
  EXPECT_EQ(o->cDestinatario, std::string(100, ' '));
  EXPECT_EQ(o->dbf, "T0000001");
  EXPECT_TRUE(dir_.Exists("tmp/T0000001.DBF"));
}

// Values are trimmed, except that cEntidadTemplate is trimmed and then padded to 13 characters
// ("7654321" plus 6 blanks). The port "8080/" becomes a subfolder of tmp, and that subfolder is
// created. "si" counts as true for SESION.MULTIPLE, and Tiempo INKEY is read as a number.
TEST_F(SettingsTest, ReadingRulesOfTheSettingsFile) {
  dir_.Write("WebSrv32.ini",
             "[Conexion]\r\n"
             "ODBC.DSN= sqlite:demo.db \r\n"
             "ODBC.USER=sa\r\nODBC.PASSWORD=  secret\r\n"
             "IP.SERVER=http://1.2.3.4\r\nIP.PUERTO=8080/\r\n"
             "ROOT DIR=web\r\nENTIDAD MAGENTO= 7654321 \r\n"
             "SERVICO TIPO VISITA=true\r\n"
             "CODIGO DE SERVICIO TIPO VISITA= SV \r\n"
             "[SESION]\r\nSESION.MULTIPLE=si\r\nEMPRESA=02\r\n"
             "[PRUEBAS]\r\nTiempo INKEY=3\r\n"
             "[STOCK]\r\nBodegas del Stock teorico=01,02\r\n");
  auto o = Make();
  EXPECT_EQ(o->cDsn, "sqlite:demo.db");
  EXPECT_EQ(o->cUser, "sa");
  EXPECT_EQ(o->cPassword, "secret");
  EXPECT_EQ(o->cIpServer, "http://1.2.3.4");
  EXPECT_EQ(o->cIpPuerto, "8080/");
  EXPECT_EQ(o->cTmpDir, dir_.File("tmp/8080/"));
  EXPECT_TRUE(IsDirectory(o->cTmpDir));
  EXPECT_EQ(o->cRoot, "web");
  EXPECT_EQ(o->cEntidadTemplate, "7654321      ");
  EXPECT_TRUE(o->lServicioVisita);
  EXPECT_EQ(o->cCodigoServicio, "SV");
  EXPECT_TRUE(o->lMultiple);
  EXPECT_EQ(o->cEmpresa, "02");
  EXPECT_EQ(o->nTiempoEspera, 3);
  EXPECT_EQ(o->cbodegasstock, "01,02");
}

// A port passed to the constructor is trimmed and wins over IP.PUERTO. The second argument selects
// otro.ini instead of WebSrv32.ini.
TEST_F(SettingsTest, PortArgumentAndOtherSettingsFile) {
  dir_.Write("WebSrv32.ini", "[Conexion]\r\nIP.PUERTO=8080/\r\nODBC.DSN=a\r\n");
  dir_.Write("otro.ini", "[Conexion]\r\nODBC.DSN=b\r\n");
  auto o = Make(" 9090/ ", "otro.ini");
  EXPECT_EQ(o->cIpPuerto, "9090/");
  EXPECT_EQ(o->cDsn, "b");
  EXPECT_EQ(o->cTmpDir, dir_.File("tmp/9090/"));
  // A later readConfig keeps the port it has.
  dir_.Write("otro.ini", "[Conexion]\r\nIP.PUERTO=7070/\r\nODBC.DSN=c\r\n");
  // readConfig reads the DSN again but keeps the port set at construction, ignoring the new
  // IP.PUERTO.
  o->readConfig();
  EXPECT_EQ(o->cIpPuerto, "9090/");
  EXPECT_EQ(o->cDsn, "c");
}

// Leading non-text bytes, a section header with no closing bracket and control bytes do not stop
// the reading. The 9000-character Empresa value is cut to 4094 characters and wins over the later
// "03". A non-numeric Tiempo INKEY reads as 0.
TEST_F(SettingsTest, OddSettingsFileReadsWithoutTrouble) {
  std::string text = "\xFF\xFE[Conexion\r\n\x00\x01=\r\n[SESION]\r\n"s;
  text.append("Empresa=");
  text.append(9000, 'x');
  text.append("\r\nEmpresa=03\r\n[PRUEBAS]\r\nTiempo INKEY=abc");
  dir_.Write("WebSrv32.ini", text);
  auto o = Make();
  EXPECT_TRUE(o->cEmpresa == std::string(4094, 'x')) << o->cEmpresa.size();
  EXPECT_EQ(o->nTiempoEspera, 0);
}

// Mail text fields are trimmed and then followed by 50 blanks, except mail.content, which is only
// trimmed. "SI" and "1" read as true; "NO" and an empty value read as false. saveMailConfig writes
// the keys back in file order with trimmed values and true/false, and keeps the comment line and
// the unknown key "other".
TEST_F(SettingsTest, MailSettingsPaddingAndSaving) {
  dir_.Write("SendMail.properties",
             "# kept\r\n[MAIL]\r\nmail.activo=SI\r\nmail.subject=Pedido\r\n"
             "mail.content=  hola  \r\nNombre=Ventas\r\nmail.from=a@b.cl\r\n"
             "mail.host=smtp.b.cl\r\nmail.host.starttls=1\r\n"
             "mail.host.starttls.port=587\r\nAutenticacion=true\r\n"
             "Copia Cliente=NO\r\nmail.user=u\r\nmail.pass=p\r\ndebug=\r\n"
             "other=stays\r\n");
  auto o = Make();
  EXPECT_TRUE(o->lActivoCorreo);
  EXPECT_EQ(o->cSubject, Pad50("Pedido"));
  EXPECT_EQ(o->cContent, "hola");
  EXPECT_EQ(o->cNombre, Pad50("Ventas"));
  EXPECT_EQ(o->cFrom, Pad50("a@b.cl"));
  EXPECT_EQ(o->cHost, Pad50("smtp.b.cl"));
  EXPECT_TRUE(o->lTLS);
  EXPECT_EQ(o->cTLSPort, Pad50("587"));
  EXPECT_TRUE(o->lAutenticacion);
  EXPECT_FALSE(o->lCopiaCliente);
  EXPECT_EQ(o->cMailUser, Pad50("u"));
  EXPECT_EQ(o->cMailPassWord, Pad50("p"));
  EXPECT_FALSE(o->lDebug);

  o->cHost = Pad50("mail.x.cl");
  o->lDebug = true;
  o->lActivoCorreo = false;
  ASSERT_TRUE(o->saveMailConfig().ok());
  EXPECT_EQ(dir_.Read("SendMail.properties"),
            "# kept\r\n[MAIL]\r\nmail.activo=false\r\nmail.subject=Pedido\r\n"
            "mail.content=hola\r\nNombre=Ventas\r\nmail.from=a@b.cl\r\n"
            "mail.host=mail.x.cl\r\nmail.host.starttls=true\r\n"
            "mail.host.starttls.port=587\r\nAutenticacion=true\r\n"
            "Copia Cliente=false\r\nmail.user=u\r\nmail.pass=p\r\n"
            "debug=true\r\nother=stays\r\n");
}

// Graba appends an activity row. on_activity runs for the first call only, because the second call
// is made while lPausa is set. Row text is trimmed and cut to 2000 characters, and the last
// argument is trimmed into vendedor. A null client is stored as socket 0 with the address given to
// the constructor.
TEST_F(SettingsTest, ActivityRows) {
  auto o = Make("8080/");
  int refreshed = 0;
  o->on_activity = [&refreshed] { ++refreshed; };
  o->Graba(nullptr, "  >>>>>>>> WebServer Activado 08:09:10 <<<<<<<<  ");
  ActivityClient client{17, "192.168.1.20"};
  o->lPausa = true;
  o->Graba(&client, "validator2=1,2|001|" + std::string(2500, 'x'), " 005 ");
  EXPECT_EQ(refreshed, 1);

  const auto& rows = o->activity().recent();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].fecha, (Date{2024, 3, 5}));
  EXPECT_EQ(rows[0].hora, "08:09:10");
  EXPECT_EQ(rows[0].socket, 0);
  EXPECT_EQ(rows[0].clienip, "10.0.0.5");
  EXPECT_EQ(rows[0].dato, ">>>>>>>> WebServer Activado 08:09:10 <<<<<<<<");
  EXPECT_EQ(rows[1].socket, 17);
  EXPECT_EQ(rows[1].clienip, "192.168.1.20");
  EXPECT_EQ(rows[1].vendedor, "005");
  EXPECT_EQ(rows[1].dato.size(), 2000u);

  std::string stored = dir_.Read("tmp/8080/" + o->dbf + ".DBF");
  // Each record on disk is fixed-width: an 8-byte date, a 20-byte time, the socket right-aligned
  // in 13 bytes, a 3-byte field, a 20-byte client address, 2000 bytes of text and CR LF, for 2066
  // bytes in all.
  size_t record = 8 + 20 + 13 + 3 + 20 + 2000 + 2;
  ASSERT_EQ(stored.size(), 2 * record);
  EXPECT_EQ(stored.substr(0, 8 + 20 + 13 + 3 + 20),
            "2024030508:09:10            " + std::string(12, ' ') + "0" +
                "   10.0.0.5            ");
  EXPECT_EQ(stored.substr(record - 2, 2), "\r\n");
}

// recent() keeps only the last kWindow rows, so after kWindow + 5 rows the oldest one kept is "5".
// count() keeps the running total.
TEST_F(SettingsTest, ActivityWindowIsBounded) {
  auto o = Make();
  for (size_t i = 0; i < ActivityTable::kWindow + 5; ++i) {
    o->Graba(nullptr, std::to_string(i));
  }
  EXPECT_EQ(o->activity().recent().size(), ActivityTable::kWindow);
  EXPECT_EQ(o->activity().recent().front().dato, "5");
  EXPECT_EQ(o->activity().count(), ActivityTable::kWindow + 5);
}

// ACTIVIDAD.MB=1 caps each table at 1048576 bytes, and 1048576 / 2066 gives 507 whole rows.
// Writing 510 rows moves to the next numbered table, deletes the full one and leaves 3 rows in the
// new table, while count() still reports all 510.
TEST_F(SettingsTest, ActivityTableIsCappedAndRollsOver) {
  dir_.Write("WebSrv32.ini", "[SESION]\r\nACTIVIDAD.MB=1\r\n");
  auto o = Make("8080/");
  EXPECT_EQ(o->activity().max_bytes(), 1024 * 1024);
  std::string first = o->dbf;
  const size_t record = 8 + 20 + 13 + 3 + 20 + 2000 + 2;
  const size_t per_table = (1024 * 1024) / record;  // 507 rows fit
  for (size_t i = 0; i < per_table + 3; ++i) o->Graba(nullptr, "x");
  // The next numbered table took over and the full one is gone.
  EXPECT_NE(o->dbf, first);
  EXPECT_FALSE(dir_.Exists("tmp/8080/" + first + ".DBF"));
  EXPECT_EQ(dir_.Read("tmp/8080/" + o->dbf + ".DBF").size(), 3 * record);
  EXPECT_EQ(o->activity().count(), per_table + 3);

  // The default cap is 64 MB.
  dir_.Write("WebSrv32.ini", "");
  EXPECT_EQ(Make("8081/")->activity().max_bytes(), 64LL * 1024 * 1024);
}

// TEMPFILE returns the lowest free T-number and creates its .DBF file, so the next call moves past
// it. A name whose file already exists is skipped, as T0000003 is here. A folder that does not
// exist gives "".
TEST_F(SettingsTest, TempfileTakesTheFirstFreeName) {
  EXPECT_EQ(TEMPFILE(dir_.path()), "T0000001");
  EXPECT_TRUE(dir_.Exists("T0000001.DBF"));
  dir_.Write("T0000003.DBF", "");
  EXPECT_EQ(TEMPFILE(dir_.path()), "T0000002");
  EXPECT_EQ(TEMPFILE(dir_.path()), "T0000004");
  EXPECT_EQ(TEMPFILE(dir_.File("missing")), "");
}

// A second object on the same folder and port takes T0000002, because the first object already
// holds T0000001.
TEST_F(SettingsTest, SecondObjectInTheSameFolderGetsItsOwnTable) {
  auto first = Make("8080/");
  auto second = Make("8080/");
  EXPECT_EQ(first->dbf, "T0000001");
  EXPECT_EQ(second->dbf, "T0000002");
  EXPECT_TRUE(second->status().ok());
}

}  // namespace
}  // namespace kelmar
