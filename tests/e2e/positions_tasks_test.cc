// Positions, the cell locator, warehouse tasks and dispatch guides against
// the real binary on the demo company plus a few rows of the test's own,
// byte for byte, with a fake locator script in the program folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// The demo's settings file without its port line, plus the locator's time
// limit.
std::string Settings(const std::string& locator) {
  return testsupport::DemoSettingsWithoutPort() + "Localizador segundos=1\n" +
         locator;
}

// Tasks 5 to 28 after the demo's four: whole codes (5, 6), a closed record
// (7, work record 1), another system (8), exactly H01 (9), fillers, and
// task 28, which "0" stands for. Company 02 has a guide of its own.
std::string ExtraRows() {
  std::string sql;
  auto task = [&](const std::string& accion, const std::string& comenta,
                  const std::string& destinat, const std::string& sistema) {
    sql +=
        "INSERT INTO PDATAREA (KOFUTAR, ACCION, ESTADO, COMENTA, DESTINAT, "
        "SISTEMA) VALUES ('ADM', '" +
        accion + "', 'A', '" + comenta + "', '" + destinat + "', '" + sistema +
        "')\ngo\n";
  };
  task("INV", "Solo XH01", "XH01", "INVENTARIO");        // 5
  task("INV", "Lista XH01", "XH01|H02|", "INVENTARIO");  // 6
  task("INV", "Cerrada", "", "INVENTARIO");              // 7
  task("VEN", "Ventas", "", "VENTAS");                   // 8
  task("INV", "Para H01", "H01", "INVENTARIO");          // 9
  for (int id = 10; id < 28; ++id) task("INV", "Relleno", "H09", "CARGA");
  task("CAR", "Tarea 28", "H09", "CARGA");  // 28
  sql +=
      "INSERT INTO PDALOCE (IDTAREA, ACCION, ESTADO, MAQUINA, USUARIO, "
      "SISTEMA) VALUES (7, 'INV', 'C', 'PDA-0', 'H01', 'INVENTARIO')\ngo\n"
      "INSERT INTO MAEEDO (EMPRESA, TIDO, NUDO, ENDO, SUENDO, FEEMDO, VANEDO) "
      "VALUES ('02', 'GDV', '0000000900', '76111111', '', {d '2026-12-01'}, "
      "1000)\ngo\n";
  return sql;
}

// The fake locator: answers by cell id, and notes every call.
constexpr char kLocator[] = R"(#!/bin/sh
echo "$*" >> calls.txt
case "$4" in
  1001) printf -- '-33,45#-70,66\r\n' ;;
  1002) exit 1 ;;
  1003) sleep 30 ;;
  1004) echo '1#2#3' ;;
  1006) sleep 0.3; echo '-20#-60' ;;
  *) exit 1 ;;
esac
)";

std::string Pad(std::string text, size_t width) {
  text.resize(std::max(text.size(), width), ' ');
  return text;
}

class PositionsTasksTest : public testing::ServedFolderTest {
 protected:
  void SetUp() override {
    dir_.Write("WebSrv32.ini", Settings(""));
    dir_.Write("CellIdGPS", kLocator);
    std::filesystem::permissions(dir_.File("CellIdGPS"),
                                 std::filesystem::perms::owner_all);
    ASSERT_TRUE(testsupport::CreateDemoDatabase(dir_.File("erp.db"),
                                                testsupport::DemoData::kSeed,
                                                ExtraRows())
                    .ok());
    StartServer("2026-12-11 09:00:00");
  }

  // The reply body without the CR LF the framing adds.
  std::string Ask(const std::string& command, bool envelope = false) {
    std::string target =
        envelope ? "/getSQL?validator2=V01,PDA-7,-33.45,-70.66|" + command
                 : "/getSQL?validator=" + command;
    std::string body = Body(Get(port_, target));
    if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) {
      body.resize(body.size() - 2);
    }
    return body;
  }

  // The first value of the first row of `sql`, read on a connection of the
  // test's own; "<none>" without a row.
  std::string Scalar(const std::string& sql) {
    return testsupport::ScalarIn(dir_.File("erp.db"), sql, "<none>");
  }

  std::string ErrorLog() { return dir_.Read("Comandos_con_error.txt"); }
};

TEST_F(PositionsTasksTest, GpsRecordsThePositionOrSaysItWasLost) {
  EXPECT_EQ(Ask("GPS|PDA-7|V01|-33.45,-70.66", true), "1|OK|");
  EXPECT_EQ(Ask("POSICIONGPS|PDA-8|V02|-33.5,-70.7"), "1|OK|");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PDAGPS"), "2");
  EXPECT_EQ(Scalar("SELECT MAQUINA + '/' + VENDEDOR + '/' + POSICION + '/' + "
                   "CONVERT(varchar, IDPDAENCA) + '/' + CONVERT(varchar, "
                   "FECHA, 103) FROM PDAGPS WHERE MAQUINA='PDA-7'"),
            "PDA-7/V01/-33.45,-70.66/0/11/12/2026");
  EXPECT_EQ(Scalar("SELECT LEFT(HORA, 4) FROM PDAGPS WHERE MAQUINA='PDA-7'"),
            "09:0");

  ASSERT_EQ(Scalar("DROP TABLE PDAGPS"), "<none>");
  EXPECT_EQ(Ask("GPS|PDA-7|V01|-33.45,-70.66"), "0|error al grabar posicion|");
  EXPECT_NE(ErrorLog().find("INSERT INTO PDAGPS"), std::string::npos);
}

TEST_F(PositionsTasksTest, CellsFromTheCacheOrTheLocator) {
  // Cached by the demo data: the locator is not asked.
  EXPECT_EQ(Ask("COORD|730|01|1020|34567"), "1|-33.4372,-70.6506|");
  EXPECT_FALSE(dir_.Exists("calls.txt"));

  // A new cell: located once (CR LF and "," in the answer), then cached.
  EXPECT_EQ(Ask("COORDENADAS|730|01|1020|1001"), "1|-33.45,-70.66|");
  EXPECT_EQ(Ask("COORD|730|01|1020|1001"), "1|-33.45,-70.66|");
  EXPECT_EQ(dir_.Read("calls.txt"), "730 01 1020 1001 false\n");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PDACELL WHERE CELLID='1001'"), "1");

  // Failed, timed out, a malformed answer: nothing cached, each logged,
  // and asked again next time.
  for (const char* cell : {"1002", "1003", "1004"}) {
    EXPECT_EQ(Ask(std::string("COORD|730|01|1020|") + cell), "1|,|") << cell;
    EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM PDACELL WHERE "
                                 "CELLID='") +
                     cell + "'"),
              "0")
        << cell;
    EXPECT_NE(ErrorLog().find(std::string("730/01/1020/") + cell),
              std::string::npos)
        << cell;
  }
  EXPECT_NE(ErrorLog().find("no answer in time"), std::string::npos);

  // Tokens that are no cell codes run and write nothing.
  std::string calls = dir_.Read("calls.txt");
  for (const char* bad :
       {"COORD|730|01|12|1;touch%20x", "COORD|730|01|12|1'", "COORD|730|01||1",
        "COORD|730|01|12345678901|1", "COORD|730|01|12|$(touch%20x)",
        "COORD|730|01|12|123456789012345678901"}) {
    EXPECT_EQ(Ask(bad), "1|,|") << bad;
  }
  EXPECT_EQ(dir_.Read("calls.txt"), calls);
  EXPECT_FALSE(dir_.Exists("x"));

  // A missing program is a failed run; the key is read at each use.
  dir_.Write("WebSrv32.ini", Settings("Localizador=nothere\n"));
  EXPECT_EQ(Ask("COORD|730|01|1020|1002"), "1|,|");
  EXPECT_NE(ErrorLog().find("nothere"), std::string::npos);
}

TEST_F(PositionsTasksTest, TwoWorkersLocatingOneCellCacheOneRow) {
  std::string replies[2];
  std::thread a([&] { replies[0] = Ask("COORD|730|01|1020|1006"); });
  std::thread b([&] { replies[1] = Ask("COORD|730|01|1020|1006"); });
  a.join();
  b.join();
  EXPECT_EQ(replies[0], "1|-20,-60|");
  EXPECT_EQ(replies[1], "1|-20,-60|");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PDACELL WHERE CELLID='1006'"), "1");
}

TEST_F(PositionsTasksTest, ALocatorThatLeavesChildrenIsAnsweredWhenItEnds) {
  // The locator answers and ends, but leaves two children holding its
  // output open: one in its process group and one that left it. The reply
  // must not wait for them; the time limit is far beyond the client's own
  // 10 s, so waiting would fail the test by that deadline.
  dir_.Write("Huerfanos",
             "#!/bin/sh\n"
             "sleep 60 &\n"
             "setsid sleep 60 &\n"
             "echo $! > suelto.pid\n"
             "printf -- '-12,5#-45,25\\n'\n");
  std::filesystem::permissions(dir_.File("Huerfanos"),
                               std::filesystem::perms::owner_all);
  dir_.Write("WebSrv32.ini", testsupport::DemoSettingsWithoutPort() +
                                 "Localizador segundos=120\n"
                                 "Localizador=Huerfanos\n");
  std::string reply = Ask("COORD|730|01|1020|1007");
  pid_t left = 0;
  std::istringstream(dir_.Read("suelto.pid")) >> left;
  if (left > 0) ::kill(left, SIGKILL);
  EXPECT_EQ(reply, "1|-12.5,-45.25|");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PDACELL WHERE CELLID='1007'"), "1");
}

TEST_F(PositionsTasksTest, TaskListsAddressWholeCodes) {
  const std::string head = "Accion|codigo|idTarea|\r\n";
  const std::string everyone =
      Pad("Inventario bodega central", 25) + "|INV|1|\r\n";
  EXPECT_EQ(Ask("MISTAREAS|H01|INVENTARIO"),
            head + everyone + Pad("Para H01", 25) + "|INV|9|\r\n\r\n");
  EXPECT_EQ(Ask("MISTAREAS|XH01|INVENTARIO"),
            head + everyone + Pad("Solo XH01", 25) + "|INV|5|\r\n" +
                Pad("Lista XH01", 25) + "|INV|6|\r\n\r\n");
  EXPECT_EQ(Ask("MISTAREAS|%20H02%20|CARGA"),
            head + Pad("Carga camion ruta norte", 25) + "|CAR|2|\r\n\r\n");
  for (const char* nobody : {"%25", "", "H'01", "_01", "[H]01"}) {
    EXPECT_EQ(Ask(std::string("MISTAREAS|") + nobody + "|INVENTARIO"),
              head + everyone + "\r\n")
        << nobody;
  }
  EXPECT_EQ(Ask("MISTAREAS|H01|INVENTARIO'"), head + "\r\n");
}

TEST_F(PositionsTasksTest, WorkCycle) {
  EXPECT_EQ(Ask("INICIAGRABATAREA|PDA-7|H01|1|INVENTARIO|", true), "1|2|");
  EXPECT_EQ(Scalar("SELECT CONVERT(varchar, IDTAREA) + '/' + MAQUINA + '/' + "
                   "USUARIO + '/' + ACCION + '/' + RTRIM(SISTEMA) + '/' + "
                   "ESTADO + '/' + CONVERT(varchar, FEACCION, 103) FROM "
                   "PDALOCE WHERE IDLOCE=2"),
            "1/PDA-7/H01/INV/INVENTARIO/ /11/12/2026");
  EXPECT_EQ(Ask("GRABATAREADET|2|ACE001|UN|12.5|Z01|pasillo%203|INVENTARIO"),
            "|ok|");
  EXPECT_EQ(Scalar("SELECT KOPR + '/' + UNIDAD + '/' + CONVERT(varchar, "
                   "CANTIDAD) + '/' + KOZO + '/' + OBS + '/' + "
                   "CONVERT(varchar, ETIQUETA) FROM PDALOCD WHERE IDLOCE=2"),
            Pad("ACE001", 13) + "/UN/12.5/Z01/pasillo 3/0");
  EXPECT_EQ(Ask("GRABATAREADET|2|ACE001|UN||Z01||INVENTARIO"),
            "0|valores vacios no permitidos|");
  EXPECT_EQ(Ask("GRABATAREADET|2|ACE001|UN|%20|Z01||INVENTARIO"),
            "0|valores vacios no permitidos|");
  // The database converts the quantity; one it refuses is the reply.
  std::string refused = Ask("GRABATAREADET|2|ACE001|UN|doce|Z01||INVENTARIO");
  EXPECT_EQ(refused.substr(0, 2), "0|") << refused;
  EXPECT_GT(refused.size(), 3u) << refused;
  EXPECT_NE(ErrorLog().find("INSERT INTO PDALOCD"), std::string::npos);
  EXPECT_EQ(Ask("GRABATAREADET|2|ACE001|UN|1|Z01||CARGA"),
            "0|trabajo indicado no existe|2|");
  EXPECT_EQ(Ask("GRABATAREADET|2%2B0|ACE001|UN|1|Z01||INVENTARIO"),
            "0|trabajo indicado no existe|2+0|");
  EXPECT_EQ(Ask("FINGRABATAREA|2|INVENTARIO"),
            "1|trabajo terminado con exito|");
  EXPECT_EQ(Scalar("SELECT ESTADO + '/' + CONVERT(varchar, FETERACC, 103) + "
                   "'/' + CONVERT(varchar, HORATER / 60) FROM PDALOCE WHERE "
                   "IDLOCE=2"),
            "T/11/12/2026/540");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PDALOCD"), "1");
}

TEST_F(PositionsTasksTest, TaskAndWorkIdsAreNumbersOnly) {
  // "0" is task 28.
  EXPECT_EQ(Ask("INICIAGRABATAREA|PDA-7|H01|0|CARGA|"), "1|2|");
  EXPECT_EQ(Scalar("SELECT IDTAREA FROM PDALOCE WHERE IDLOCE=2"), "28");
  // Another system is refused even for its own task, and logged.
  EXPECT_EQ(Ask("INICIAGRABATAREA|PDA-7|H01|8|VENTAS|"),
            "0|no existe id de tarea indicado|");
  EXPECT_NE(ErrorLog().find("PDA-7\tH01\t8\t\t"), std::string::npos);
  // A task of another system than the one named, an expression, nothing.
  for (const char* bad : {"INICIAGRABATAREA|PDA-7|H01|2|INVENTARIO|",
                          "INICIAGRABATAREA|PDA-7|H01|5%2B1|INVENTARIO|",
                          "INICIAGRABATAREA|PDA-7|H01||INVENTARIO|",
                          "INICIAGRABATAREA|PDA-7|H01|999|INVENTARIO|"}) {
    EXPECT_EQ(Ask(bad), "0|no existe id de tarea indicado|") << bad;
  }
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PDALOCE"), "2");

  // An expression finishes nothing; it leaves a problem line naming no
  // work record.
  EXPECT_EQ(Ask("FINGRABATAREA|3%20OR%201=1|INVENTARIO"),
            "0|trabajo indicado no existe|");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PDALOCE WHERE ESTADO='T'"), "0");
  EXPECT_EQ(Scalar("SELECT CONVERT(varchar, IDLOCE) + '/' + CONVERT(varchar, "
                   "ETIQUETA) + '/' + ESTADO + '/' + PROBLEMA FROM PDALOCD"),
            "0/0/X/trabajo indicado no existe");
  EXPECT_EQ(Ask("FINGRABATAREA|999|INVENTARIO"),
            "0|trabajo indicado no existe|");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PDALOCD WHERE IDLOCE=999"), "1");
  EXPECT_EQ(Ask("FINGRABATAREA||INVENTARIO"), "0|trabajo indicado no existe|");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PDALOCD"), "2");

  // A closed record stays closed; its task stays out of the lists.
  EXPECT_EQ(Ask("FINGRABATAREA|1|INVENTARIO"),
            "1|trabajo terminado con exito|");
  EXPECT_EQ(Scalar("SELECT ESTADO FROM PDALOCE WHERE IDLOCE=1"), "C");
  EXPECT_EQ(Ask("MISTAREAS||INVENTARIO").find("Cerrada"), std::string::npos);
}

TEST_F(PositionsTasksTest, GuidesAndTheirMarks) {
  const std::string head = "NUMGUIA|NOMCLIENTE|MONTOGUIA|FECHAGUIA|STATUS|";
  // The date is CONVERT(varchar, ...): varchar(30); the state a CASE of
  // texts up to 'RECHAZADA': varchar(9).
  const std::string guide302 = head + "\r\n0000000302|" +
                               Pad("Ferreteria La Llave", 50) +
                               "|90720.000000|" + Pad("03/12/2026", 30) + "|";
  EXPECT_EQ(Ask("GDS|0000000302"), guide302 + "ACTIVA   |\r\n");
  // Marks through "validator=" are echoed but not journaled.
  EXPECT_EQ(Ask("GDOP|0000000302|ACEPTADA|"), "1|GDOP|0000000302|ACEPTADA|");
  EXPECT_EQ(Ask("GDS|0000000302"), guide302 + "ACTIVA   |\r\n");
  // Journaled marks: the earliest counts.
  EXPECT_EQ(Ask("GDOP|0000000302|aceptada|", true),
            "1|GDOP|0000000302|aceptada|");
  EXPECT_EQ(Ask("GDOP|0000000302|RECHAZADA|", true),
            "1|GDOP|0000000302|RECHAZADA|");
  EXPECT_EQ(Ask("GUIADESPACHOBUSCAR|0000000302"), guide302 + "ACEPTADA |\r\n");

  // Same day: the time decides, not the row order. A mark of 15:00 written
  // first loses to the one the server journals at 09:00.
  ASSERT_EQ(Scalar("INSERT INTO PDALOG (VENDEDOR, MAQUINA, FECHA, HORAGRAB, "
                   "ACCION, LINEA) VALUES ('V01', 'PDA-7', {d '2026-12-11'}, "
                   "54000, 'GDOP', 'GDOP|0000000301|ACEPTADA|')"),
            "<none>");
  EXPECT_EQ(Ask("GUIADESPACHOOPERACION|0000000301|RECHAZADA|", true),
            "1|GUIADESPACHOOPERACION|0000000301|RECHAZADA|");
  std::string gds301 = Ask("GDS|0000000301");
  EXPECT_NE(gds301.find("|RECHAZADA|\r\n"), std::string::npos) << gds301;

  // Refused marks.
  for (const char* bad : {"GDOP|0000000302|ACEPTADA", "GDOP|0000000302|BORRAR|",
                          "GDOP||ACEPTADA|", "GDOP|0000000302|ACEPTADA|x",
                          "GDOP|0000000302|ACEPTADA||"}) {
    EXPECT_EQ(Ask(bad), "0|operacion no valida|") << bad;
  }
  // Another type, another company, a quote: no guide.
  EXPECT_EQ(Ask("GDS|0000000501"), head);
  EXPECT_EQ(Ask("GDS|0000000900"), head);
  EXPECT_EQ(Ask("GDS|x'%20or%20'1'='1"), head);
  EXPECT_EQ(Ask("GDS"), head);
}

}  // namespace
}  // namespace kelmar
