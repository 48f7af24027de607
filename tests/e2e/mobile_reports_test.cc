// The device reports through the real binary, byte for byte, on a small
// company fixed on Friday 11 December 2026 at 09:00: the menu, stock by
// warehouse, today's customers and orders under each recording type, the
// receivables, the customer sheet and the journal; and the tokens that
// must not reach SQL as written.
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

// Customers: 100, 200 and D'A are delivered on Fridays (Z01), 300 is not
// (Z02); 400 has a branch. 100 was invoiced today at 16:45 by V01, 200
// got an order from V01 today; 300's invoice today has a NULL branch.
// 600 holds the receivables; 700 a protested cheque.
std::string Fixture() {
  return std::string(
      "INSERT INTO CONFIGP (EMPRESA,RUT,RAZON,PAIS,IVAPAIS) VALUES "
      "('01','76543210-3','Prueba','CHI',19)\n"
      "INSERT INTO TABFU (KOFU,NOKOFU) VALUES ('V01','Vendedora Uno')\n"
      "INSERT INTO TABFU (KOFU,NOKOFU) VALUES ('V02','Vendedor Dos')\n"
      "INSERT INTO CONFIEST (EMPRESA,MODALIDAD,ESUCURSAL,EBODEGA) VALUES "
      "('01','VTA','CAS','B01')\n"
      "INSERT INTO CONFIEST (EMPRESA,MODALIDAD,ESUCURSAL,EBODEGA) VALUES "
      "('01','EXT','NOR','B03')\n"
      "INSERT INTO MAEST (EMPRESA,KOSU,KOBO,KOPR,STFI1,STOCNV1) VALUES "
      "('01','CAS','B01','A01',10,3)\n"
      "INSERT INTO MAEST (EMPRESA,KOSU,KOBO,KOPR,STFI1) VALUES "
      "('01','CAS','B02','A01',4)\n"
      "INSERT INTO MAEST (EMPRESA,KOSU,KOBO,KOPR,STFI1) VALUES "
      "('01','NOR','B03','A01',7)\n"
      "INSERT INTO MAEST (EMPRESA,KOSU,KOBO,KOPR,STFI1) VALUES "
      "('02','CAS','B01','A01',99)\n"
      "INSERT INTO TABTIDO (TIDO,STOCK) VALUES ('NVV','A')\n"
      "INSERT INTO MAEUS (KOUS,KOOP,ECKOUS) VALUES ('V02','NO000240',0)\n"
      "INSERT INTO TABZO (KOZO,DESP_LUN,DESP_MAR,DESP_MIE,DESP_JUE,DESP_VIE,"
      "DESP_SAB,DESP_DOM) VALUES ('Z01','N','S','N','N','S','N','N')\n"
      "INSERT INTO TABZO (KOZO,DESP_LUN,DESP_MAR,DESP_MIE,DESP_JUE,DESP_VIE,"
      "DESP_SAB,DESP_DOM) VALUES ('Z02','N','N','N','N','N','N','S')\n"
      "INSERT INTO MAEEN (KOEN,SUEN,TIPOSUC,TIEN,RTEN,NOKOEN,KOFUEN,ZOEN,"
      "EMAILCOMER) VALUES ('100','','P','C','7654321','Alfa','V01','Z01',"
      "'alfa@x.cl')\n"
      "INSERT INTO MAEEN (KOEN,SUEN,TIPOSUC,TIEN,NOKOEN,KOFUEN,ZOEN) VALUES "
      "('200','','P','C','Beta','V01','Z01')\n"
      "INSERT INTO MAEEN (KOEN,SUEN,TIPOSUC,TIEN,NOKOEN,KOFUEN,ZOEN) VALUES "
      "('300','','P','C','Gamma','V01','Z02')\n"
      "INSERT INTO MAEEN (KOEN,SUEN,TIPOSUC,TIEN,NOKOEN,KOFUEN,ZOEN) VALUES "
      "('400','S1','S','C','Delta Sur','V01','Z01')\n"
      "INSERT INTO MAEEN (KOEN,SUEN,TIPOSUC,TIEN,NOKOEN,KOFUEN,ZOEN) VALUES "
      "('D''A','','P','C','D''Angelo','V02','Z01')\n"
      "INSERT INTO MAEEN (KOEN,SUEN,TIPOSUC,TIEN,NOKOEN,KOFUEN,ZOEN) VALUES "
      "('600','','P','C','Sexto','V02','Z02')\n"
      "INSERT INTO MAEEN (KOEN,SUEN,TIPOSUC,TIEN,NOKOEN,KOFUEN,ZOEN) VALUES "
      "('700','','P','A','Septimo','V02','Z02')\n"
      // Today's documents.
      "INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,SUENDO,KOFUDO,FEEMDO,LAHORA,"
      "FEULVEDO,VANEDO,VABRDO,VAABDO,ESDO,ESPGDO) VALUES ('01','FCV',"
      "'0000000001','100','','V01','2026-12-11','2026-12-11 16:45:00',"
      "'2026-12-11',1000,1190,1190,'','C')\n"
      "INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,SUENDO,KOFUDO,FEEMDO,LAHORA,"
      "VANEDO,VABRDO,ESDO,ESPGDO) VALUES ('01','NVV','0000000002','200','',"
      "'V01','2026-12-11','2026-12-11 10:00:00',500,595,'','P')\n"
      "INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,SUENDO,KOFUDO,FEEMDO,LAHORA,"
      "VANEDO,VABRDO,ESDO,ESPGDO) VALUES ('01','FCV','0000000003','300',NULL,"
      "'V01','2026-12-11','2026-12-11 11:00:00',200,238,'','C')\n"
      "INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,SUENDO,KOFUDO,FEEMDO,LAHORA,"
      "VANEDO,VABRDO,ESDO,ESPGDO) VALUES ('01','FCV','0000000004','400','S1',"
      "'V02','2026-12-10','2026-12-10 12:00:00',300,357,'','C')\n"
      // Receivables of 600: 1000 paid 400 due yesterday without instalments;
      // 900 with an instalment of 300 due today; a credit note; a receipt of
      // today; paid, void, company 02, GDV and one issued tomorrow, all
      // left out.
      "INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,SUENDO,KOFUDO,FEEMDO,"
      "FEULVEDO,VANEDO,VABRDO,VAABDO,ESDO,ESPGDO) VALUES ('01','FCV',"
      "'0000000010','600','','V02','2026-11-01','2026-12-10',840,1000,400,'',"
      "'P')\n"
      "INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,SUENDO,KOFUDO,FEEMDO,"
      "FEULVEDO,VANEDO,VABRDO,VAABDO,ESDO,ESPGDO) VALUES ('01','FCV',"
      "'0000000011','600','','V02','2026-11-15','2027-01-15',756,900,0,'',"
      "'P')\n"
      "INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,SUENDO,KOFUDO,FEEMDO,"
      "FEULVEDO,VANEDO,VABRDO,VAABDO,ESDO,ESPGDO) VALUES ('01','NCV',"
      "'0000000012','600','','V02','2026-12-01','2026-12-01',84,100,0,'','P')\n"
      "INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,SUENDO,KOFUDO,FEEMDO,"
      "FEULVEDO,VANEDO,VABRDO,VAABDO,ESDO,ESPGDO) VALUES ('01','BSV',"
      "'0000000013','600','','V02','2026-12-11','2026-12-11',42,50,0,'','P')\n"
      "INSERT INTO MAEEDO "
      "(EMPRESA,TIDO,NUDO,ENDO,SUENDO,FEEMDO,FEULVEDO,VABRDO,"
      "ESDO,ESPGDO) VALUES ('01','FCV','0000000014','600','','2026-11-01',"
      "'2026-11-01',70,'','C')\n"
      "INSERT INTO MAEEDO "
      "(EMPRESA,TIDO,NUDO,ENDO,SUENDO,FEEMDO,FEULVEDO,VABRDO,"
      "ESDO,ESPGDO) VALUES ('01','FCV','0000000015','600','','2026-11-01',"
      "'2026-11-01',80,'N','P')\n"
      "INSERT INTO MAEEDO "
      "(EMPRESA,TIDO,NUDO,ENDO,SUENDO,FEEMDO,FEULVEDO,VABRDO,"
      "ESDO,ESPGDO) VALUES ('02','FCV','0000000016','600','','2026-11-01',"
      "'2026-11-01',90,'','P')\n"
      "INSERT INTO MAEEDO "
      "(EMPRESA,TIDO,NUDO,ENDO,SUENDO,FEEMDO,FEULVEDO,VABRDO,"
      "ESDO,ESPGDO) VALUES ('01','GDV','0000000017','600','','2026-11-01',"
      "'2026-11-01',60,'','P')\n"
      "INSERT INTO MAEEDO "
      "(EMPRESA,TIDO,NUDO,ENDO,SUENDO,FEEMDO,FEULVEDO,VABRDO,"
      "ESDO,ESPGDO) VALUES ('01','FCV','0000000018','600','','2026-12-12',"
      "'2026-12-12',50,'','P')\n"
      "INSERT INTO MAEEDO "
      "(EMPRESA,TIDO,NUDO,ENDO,SUENDO,FEEMDO,FEULVEDO,VABRDO,"
      "VAABDO,ESDO,ESPGDO) VALUES ('01','FCV','0000000019','D''A','',"
      "'2026-10-01','2026-10-31',20,0,'','P')\n"
      "INSERT INTO MAEVEN (IDMAEEDO,FEVE,VAVE,VAABVE) VALUES (6,'2026-12-11',"
      "300,0)\n"
      "INSERT INTO MAEVEN (IDMAEEDO,FEVE,VAVE,VAABVE) VALUES (6,'2027-01-15',"
      "600,0)\n"
      // Lines: the line's seller counts for the invoicing.
      "INSERT INTO MAEDDO (IDMAEEDO,TIDO,KOFULIDO,VABRLI) VALUES (1,'FCV',"
      "'V01',1190)\n"
      "INSERT INTO MAEDDO (IDMAEEDO,TIDO,KOFULIDO,VABRLI) VALUES (2,'NVV',"
      "'V01',595)\n"
      "INSERT INTO MAEDDO (IDMAEEDO,TIDO,KOFULIDO,VABRLI) VALUES (5,'FCV',"
      "'V01',600)\n"
      "INSERT INTO MAEDDO (IDMAEEDO,TIDO,KOFULIDO,VABRLI) VALUES (5,'FCV',"
      "'V02',400)\n"
      "INSERT INTO MAEDDO (IDMAEEDO,TIDO,KOFULIDO,VABRLI) VALUES (7,'NCV',"
      "'V01',100)\n"
      "INSERT INTO MAEDDO (IDMAEEDO,TIDO,KOFULIDO,VABRLI) VALUES (11,'FCV',"
      "'V01',90)\n"
      // A protested cheque of 700, one paid and one of company 02.
      "INSERT INTO CDOCCOE (EMPRESA,TIDO,NUDO,ENDO,SUENDO,ESPGDO,SIMILSISTE,"
      "FEEMDO,FEVEDO,VABRDO,VAABDO,GLOSA) VALUES ('01','CHV','0000000020',"
      "'700','','P','V','2026-10-01','2026-10-30',1234.567,200.125,"
      "'Protestado')\n"
      // The customer sheet: long address, observation and e-mails, a tax id
      // whose check digit is K, a credit limit; 810 has a branch.
      "INSERT INTO MAEEN (KOEN,SUEN,TIPOSUC,TIEN,RTEN,NOKOEN,GIEN,DIEN,PAEN,"
      "CIEN,CMEN,FOEN,FAEN,CPEN,RUEN,OBEN,EMAIL,EMAILCOMER,CRTO) VALUES "
      "('800','','P','C','12345670-1','Comercial Ochocientos','Ferreteria',"
      "'Avenida Libertador Bernardo OHiggins 1234 of 56 A7',"
      "'CL','SCL','PRO',' 22 333 4444 ','22 333 4445','30 dias','FER',"
      "'" +
      std::string(100, 'o') +
      "','cuentas.por.pagar.y.cobranzas@comercial-ochocientos.cl.net',"
      "'" +
      std::string(54, 'e') +
      "',1234567.5)\n"
      "INSERT INTO MAEEN (KOEN,SUEN,TIPOSUC,TIEN,RTEN,NOKOEN,CRTO) VALUES "
      "('810','S 1','S','C','1','Sucursal Uno',-1500.5)\n"
      "INSERT INTO TABCI (KOPA,KOCI,NOKOCI) VALUES ('CL','SCL','Santiago')\n"
      "INSERT INTO TABCM (KOPA,KOCI,KOCM,NOKOCM) VALUES ('CL','SCL','PRO',"
      "'Providencia')\n"
      "INSERT INTO CDOCCOE (EMPRESA,TIDO,NUDO,ENDO,SUENDO,ESPGDO,SIMILSISTE,"
      "FEEMDO,FEVEDO,VABRDO,VAABDO,GLOSA) VALUES ('01','CHV','0000000021',"
      "'700','','C','V','2026-10-01','2026-10-30',10,10,'Pagado')\n"
      "INSERT INTO CDOCCOE (EMPRESA,TIDO,NUDO,ENDO,SUENDO,ESPGDO,SIMILSISTE,"
      "FEEMDO,FEVEDO,VABRDO,VAABDO,GLOSA) VALUES ('02','CHV','0000000022',"
      "'700','','P','V','2026-10-01','2026-10-30',10,0,'Otra')\n");
}

class ReportsTest : public testing::ServedFolderTest {
 protected:
  // Order matters here: Settings needs bodegas_ already set, and the ini and the filled database
  // must exist before StartServer. The staged rows go in only afterwards. The asserts inside only
  // leave this function, so callers wrap Start in ASSERT_NO_FATAL_FAILURE.
  void Start(const std::string& bodegas,
             const std::string& now = "2026-12-11 09:00:00",
             const std::string& fixture = Fixture()) {
    // Settings writes this list into the ini, so it has to be stored before the first Settings
    // call. Every later Settings call in a test writes the same list again.
    bodegas_ = bodegas;
    // Every test begins under recording type 1. Tests that need another type call Settings again
    // after Start.
    Settings("1");
    // The status is kept so that a failed creation prints its message. The fixture string becomes
    // the schema-only database's rows.
    Status created = testsupport::CreateDemoDatabase(
        dir_.File("erp.db"), testsupport::DemoData::kSchemaOnly, fixture);
    ASSERT_TRUE(created.ok()) << created.message();
    // `now` fixes the server's clock. It decides which documents count as today and which zone
    // weekday column is read, for example 2026-12-08 for the Tuesday test.
    StartServer(now);
    // Staged orders exist once the server has started: V01's accepted
    // order for 100 today, one not accepted for 200; 2 A01 of B01 staged.
    RunSql(
        "INSERT INTO PDAENCA (TIDO,NUDO,ENDO,SUENDO,FEEMDO,KOFUDO,VANEDO,"
        "VABRDO,VALIDO) VALUES ('NVV','P1','100','','2026-12-11','V01',10,"
        "11.9,'S')\n"
        "INSERT INTO PDAENCA (TIDO,NUDO,ENDO,SUENDO,FEEMDO,KOFUDO,VANEDO,"
        "VABRDO,VALIDO) VALUES ('NVV','P2','200','','2026-12-11','V01',20,"
        "23.8,'')\n"
        "INSERT INTO PDADETA (TIDO,NUDO,ENDO,NULIDO,KOPR,BOSULIDO,CAPRCO1,"
        "VALIDO) VALUES ('NVV','P1','100','00001','A01','B01',2,'S')\n"
        "INSERT INTO PDADETA (TIDO,NUDO,ENDO,NULIDO,KOPR,BOSULIDO,CAPRCO1,"
        "VALIDO) VALUES ('NVV','P2','200','00001','A01','B02',1,'')\n"
        // The journal: V01's order commands of today in arrival order,
        // another command, another seller and another day left out.
        "INSERT INTO PDALOG (VENDEDOR,MAQUINA,FECHA,HORAGRAB,ACCION,LINEA) "
        "VALUES ('V01','M1','2026-12-11',32400,'003','003|VTA|A01')\n"
        "INSERT INTO PDALOG (VENDEDOR,MAQUINA,FECHA,HORAGRAB,ACCION,LINEA) "
        "VALUES ('V01','M1','2026-12-11',32460,'VWS','VWS')\n"
        "INSERT INTO PDALOG (VENDEDOR,MAQUINA,FECHA,HORAGRAB,ACCION,LINEA) "
        "VALUES ('V01','M1','2026-12-11',32500,'004','004|M1|NVV')\n"
        "INSERT INTO PDALOG (VENDEDOR,MAQUINA,FECHA,HORAGRAB,ACCION,LINEA) "
        "VALUES ('V01','M1','2026-12-11',32501,'005-2','005-2|1|A01')\n"
        "INSERT INTO PDALOG (VENDEDOR,MAQUINA,FECHA,HORAGRAB,ACCION,LINEA) "
        "VALUES ('V02','M2','2026-12-11',32600,'004','004|M2|NVV')\n"
        "INSERT INTO PDALOG (VENDEDOR,MAQUINA,FECHA,HORAGRAB,ACCION,LINEA) "
        "VALUES ('V01','M1','2026-12-10',32400,'005','005|1|A01')");
  }

  // Writes the whole ini from scratch on each call, with CR LF line ends. Stock type is fixed at
  // 2, and only the recording type varies: "1", "2", "" and "3" are used. For example,
  // Settings("2") ends the file with "[GRABACION]\r\nTipo de Grabacion=2\r\n".
  void Settings(const std::string& grabacion) {
    dir_.Write("WebSrv32.ini",
               "[Conexion]\r\nODBC.DSN=sqlite:erp.db\r\n"
               "IP.ESCUCHA=127.0.0.1\r\n"
               "[SESION]\r\nSESION.MULTIPLE=SI\r\nEMPRESA=01\r\n"
               "SESION.LOGAUTOMATICO=" +
                   std::string(sql_log_ ? "SI" : "NO") +
                   "\r\n"
                   "[STOCK]\r\nTipo de Stock=2\r\nBodegas del Stock teorico=" +
                   bodegas_ + "\r\n[GRABACION]\r\nTipo de Grabacion=" +
                   grabacion + "\r\n");
  }

  // Opens a separate embedded connection to the same database file the server uses. Several
  // statements separated by "\n" run in one Execute call.
  void RunSql(const std::string& sql) {
    std::unique_ptr<Connection> db;
    // This clock stays at 2026-12-11 09:00 whatever `now` the server got. The staged rows carry
    // literal dates, so in the Sunday test the staged orders are not dated that day.
    FixedClock clock(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5});
    ASSERT_TRUE(OpenEmbeddedConnection(dir_.File("erp.db"), &clock, &db).ok());
    Status s = db->NewStatement()->Execute(sql);
    ASSERT_TRUE(s.ok()) << s.message();
  }

  // The reply body without the line end the framing adds.
  std::string Ask(const std::string& command) {
    // The command goes into the query string unencoded, so callers write spaces as %20 and CR LF
    // as %0D%0A themselves. Quotes and bars are sent as they are.
    std::string body = Body(Get(port_, "/getSQL?validator=" + command));
    // Only one trailing CR LF is removed. A reply ending "\r\n\r\n" keeps one, and an error or
    // empty reply is returned unchanged.
    if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) {
      body.resize(body.size() - 2);
    }
    return body;
  }

  // Comma-separated warehouse list, or "" for single-warehouse mode. The comments of
  // StockInSingleWarehouseMode say the server reads it only at start-up.
  std::string bodegas_;
  // When true, Settings writes SESION.LOGAUTOMATICO=SI. It has to be set before Start so that the
  // very first ini already enables the trace file.
  bool sql_log_ = false;
};

// A row of the pipe table: each value followed by "|", then CR LF.
std::string Row(std::initializer_list<std::string> values) {
  // Each value gets its own "|". For example, Row({"CAS", "B01"}) is "CAS|B01|\r\n", and an empty
  // list gives just "\r\n".
  std::string row;
  for (const std::string& v : values) row += v + "|";
  return row + "\r\n";
}

std::string Pad(const std::string& text, size_t width) {
  // Right-pads with spaces and never truncates: Pad("Alfa", 30) is "Alfa" plus 26 spaces, while a
  // text longer than `width` comes back unchanged.
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

TEST_F(ReportsTest, MenuAndAliases) {
  ASSERT_NO_FATAL_FAILURE(Start("B01,B02"));
  // Body is used here instead of Ask because the menu ends in two empty lines, and Ask would strip
  // one of them. The \xD1 byte is compared as a raw byte.
  EXPECT_EQ(
      Body(Get(port_, "/getSQL?validator=I00")),
      "Informe|codigo|nombre_campo|campos|\r\n"
      "Rangos de Precio (Ud1)|I05|Codigo:|KOPR,MODALIDAD,ENDO,SUENDO|\r\n"
      "Mis pedidos del dia|I25|Usuario:|KOFU|\r\n"
      "Datos del cliente|I24|Cliente:|ENDO,SUENDO|\r\n"
      "Clientes atendidos hoy (FCV-NVV)|I21|Usuario:|KOFU|\r\n"
      "Clientes NO atendidos hoy (max:100)|I20|Usuario:|KOFU|\r\n"
      "Pendientes de pago del cliente|I30|Cliente:|ENDO|\r\n"
      "Protestos pend.de pago del cliente|I31|Cliente:|ENDO|\r\n"
      "Consulta de Stock (Bod.Actual)|I10|Codigo:|KOPR,MODALIDAD,KOFU|\r\n"
      "Consulta de Stock (Todas las Bod.)|I11|Codigo:|"
      "KOPR,MODALIDAD,KOFU|\r\n"
      "Facturacion del periodo|I36|Usuario:|KOFU,A\xD1O,MES|\r\n"
      "Ventas Clientes hoy (max:100)|I37|Usuario:|KOFU|\r\n"
      "\r\n"
      "\r\n");
  struct Case {
    const char* alias;
    const char* code;
  } cases[] = {
      {"INFORMESDISPONIBLES", "I00"},
      {"INFORMESTOCKUNABOD|A01|VTA|V01", "I10|A01|VTA|V01"},
      {"INFORMECLIENTENOATENDIDOS|V01", "I20|V01"},
      {"INFORMECLIENTEATENDIDOS|V01", "I21|V01"},
      {"INFORMEDATOSCLI|800|", "I24|800|"},
      {"J24|800|", "I24|800|"},
      {"INFORMEESTADONVVCLI|V01", "I25|V01"},
      {"PENDIENTESDEPAGO|600", "I30|600"},
      {"PENDIENTESTOTAL", "I40"},
      {"PROTESTOSIMPAGOS|700", "I31|700"},
      {"MIFACTURACION|V01|2026|11", "I36|V01|2026|11"},
      {"MISDOCUMENTOS|V01", "I37|V01"},
      {"REPORTEVENTAS|V01|11-12-2026", "RVTA|V01|11-12-2026"},
  };
  // The code's reply must first be non-empty, so that an alias and a code that both fail with ""
  // cannot pass as equal. The alias must then give the same bytes. J24 maps to the text form of
  // I24.
  for (const Case& c : cases) {
    std::string reply = Ask(c.code);
    EXPECT_NE(reply, "") << c.code;
    EXPECT_EQ(Ask(c.alias), reply) << c.alias;
  }
}

// A01 in B01 holds 10 physical and 3 committed, so type 1 expects 10 - 3 = 7 theoretical. Type 2
// also takes off the accepted staged 2 of P1: 7 - 2 = 5. P2's unaccepted line in B02 leaves 4.
// V02's row gives 10 - 2 = 8. Company 02's 99 never appears.
TEST_F(ReportsTest, StockByWarehouse) {
  ASSERT_NO_FATAL_FAILURE(Start("B01,B02"));
  const std::string head = "SUCURSAL|BODEGA|FISICO|TEORICO|\r\n";
  const std::string b01 = Row({"CAS", "B01", "10.000000", "7.000000"});
  const std::string b02 = Row({"CAS", "B02", "4.000000", "4.000000"});
  const std::string b03 = Row({"NOR", "B03", "7.000000", "7.000000"});
  // `command` and `reply` are std::string so that the expected replies can be built with + from
  // head and the row constants.
  struct Case {
    const char* tipo;
    std::string command;
    std::string reply;
  } cases[] = {
      // The mode's warehouse is in the list: the list's warehouses.
      {"1", "I10|A01|VTA|V01", head + b01 + b02},
      // Outside the list: the mode's branch and warehouse alone.
      {"1", "I10|A01|EXT|V01", head + b03},
      // Every warehouse of the company.
      {"1", "I11|A01|VTA|V01", head + b01 + b02 + b03},
      // Type 2 takes the accepted staged lines of the warehouse off.
      {"2", "I11|A01|VTA|V01",
       head + Row({"CAS", "B01", "10.000000", "5.000000"}) + b02 + b03},
      // V02 holds the NVV formula (physical stock only).
      {"2", "J11|A01|VTA|V02",
       "[{\"SUCURSAL\":\"CAS\",\"BODEGA\":\"B01\",\"FISICO\":\"10.000000\","
       "\"TEORICO\":\"8.000000\"},{\"SUCURSAL\":\"CAS\",\"BODEGA\":\"B02\","
       "\"FISICO\":\"4.000000\",\"TEORICO\":\"4.000000\"},{\"SUCURSAL\":"
       "\"NOR\",\"BODEGA\":\"B03\",\"FISICO\":\"7.000000\",\"TEORICO\":"
       "\"7.000000\"}]"},
      {"1", "I10|A01|XXX|V01", "0|Modalidad no existe XXX|"},
      {"1", "J10|A01|XXX|V01", "0|Modalidad no existe XXX|"},
      {"1", "I10|NADA|VTA|V01", "SUCURSAL|BODEGA|FISICO|TEORICO|"},
      {"1", "J10|NADA|VTA|V01", "{}"},
  };
  // The recording type is rewritten before each Ask while the server keeps running. An unknown
  // mode gives the same "0|" error line in both forms. An unknown product gives only the header,
  // or "{}" in JSON.
  for (const Case& c : cases) {
    Settings(c.tipo);
    EXPECT_EQ(Ask(c.command), c.reply) << c.tipo << " " << c.command;
  }
}

// Single-warehouse mode (an empty list, read at start-up): the mode's
// warehouse alone even though it is B01.
TEST_F(ReportsTest, StockInSingleWarehouseMode) {
  // The empty list means single-warehouse mode. B01 alone shows 10 physical and 10 - 3 = 7
  // theoretical, although B01 is also in the list of the other tests.
  ASSERT_NO_FATAL_FAILURE(Start(""));
  EXPECT_EQ(Ask("I10|A01|VTA|V01"),
            "SUCURSAL|BODEGA|FISICO|TEORICO|\r\n" +
                Row({"CAS", "B01", "10.000000", "7.000000"}));
}

TEST_F(ReportsTest, TodayUnderEachRecordingType) {
  ASSERT_NO_FATAL_FAILURE(Start("B01,B02"));
  // Customer names are 30 wide: "Delta Sur" is 9 characters plus 21 spaces.
  const std::string n30 = "Delta Sur                     ";
  struct Case {
    // An empty tipo is expected to behave like type 1 for I20: the header is RAZON rather than
    // CLIENTE.
    const char* tipo;
    const char* command;
    std::string reply;
  } cases[] = {
      // Not served: 100 and 200 have documents today, 300 is not visited
      // on Fridays; the NULL branch of 300's invoice hides nobody.
      {"1", "I20|V01", "RAZON|\r\n" + Row({n30})},
      {"1", "J20|V01", "[{\"RAZON\":\"Delta Sur\"}]"},
      {"2", "I20|V01", "CLIENTE|\r\n" + Row({n30})},
      {"", "I20|V02", "RAZON|\r\n" + Row({Pad("D'Angelo", 30)})},
      // Served: type 1 by the customer's seller and MAEEDO; type 2 by the
      // document's seller, accepted staged orders and today's invoices,
      // the one at 16:45 included.
      {"1", "I21|V01",
       "CLIENTE|TIDO|CUANTOS|NETO|BRUTO|\r\n" +
           Row({Pad("Alfa", 30), "FCV", "1.000000", "1000.000000",
                "1190.000000"}) +
           Row({Pad("Beta", 30), "NVV", "1.000000", "500.000000",
                "595.000000"}) +
           Row({Pad("Gamma", 30), "FCV", "1.000000", "200.000000",
                "238.000000"})},
      {"2", "I21|V01",
       "CLIENTE|TIDO|CUANTOS|NETO|BRUTO|\r\n" +
           Row({Pad("Alfa", 30), "FCV", "1.000000", "1000.000000",
                "1190.000000"}) +
           Row({Pad("Alfa", 30), "NVV", "1.000000", "10.000000", "11.900000"}) +
           Row({Pad("Gamma", 30), "FCV", "1.000000", "200.000000",
                "238.000000"})},
      {"1", "I25|V01",
       "TIDO|CANT|NETO|BRUTO|\r\n" +
           Row({"FCV", "2.000000", "1200.000000", "1428.000000"}) +
           Row({"NVV", "1.000000", "500.000000", "595.000000"})},
      {"1", "J25|V01",
       "[{\"TIDO\":\"FCV\",\"CANT\":\"2.000000\",\"NETO\":\"1200.000000\","
       "\"BRUTO\":\"1428.000000\"},{\"TIDO\":\"NVV\",\"CANT\":\"1.000000\","
       "\"NETO\":\"500.000000\",\"BRUTO\":\"595.000000\"}]"},
      {"1", "I26|100",
       "TIDO|CANT|NETO|BRUTO|\r\n" +
           Row({"FCV", "1.000000", "1000.000000", "1190.000000"})},
      {"2", "I25|V01",
       "TIDO|NVV|NETO|BRUTO|3|11|11|11|\r\n>>>|3.00|1210.00|1439.90|\r\n\r\n" +
           Row({"FCV", "2.000000", "1200.000000", "1428.000000"}) +
           Row({"NVV", "1.000000", "10.000000", "11.900000"})},
      // No orders: the type line still tells the numbers (COUNT and SUM
      // are numbers with rows or without), never the widths of no values.
      {"2", "I25|V09", "TIDO|NVV|NETO|BRUTO|3|11|11|11|"},
      // Type 2 "I26" looks for the customer in both halves.
      {"2", "I26|100",
       "TIDO|NVV|NETO|BRUTO|3|11|11|11|\r\n>>>|2.00|1010.00|1201.90|\r\n\r\n" +
           Row({"FCV", "1.000000", "1000.000000", "1190.000000"}) +
           Row({"NVV", "1.000000", "10.000000", "11.900000"})},
      {"2", "J26|100",
       "[{\"TIDO\":\"FCV\",\"NVV\":\"1.000000\",\"NETO\":\"1000.000000\","
       "\"BRUTO\":\"1190.000000\"},{\"TIDO\":\"NVV\",\"NVV\":\"1.000000\","
       "\"NETO\":\"10.000000\",\"BRUTO\":\"11.900000\"}]"},
      // Neither type: no reply at all.
      {"3", "I20|V01", ""},
      {"3", "J21|V01", ""},
      {"3", "I25|V01", ""},
      {"3", "J26|100", ""},
  };
  // The type-2 I25 totals add up the two rows: 2 + 1 = 3 documents, 1200 + 10 = 1210 net and 1428
  // + 11.9 = 1439.90 gross. The FCV row is 100's 1190 plus 300's 238, and the NVV row is the
  // accepted staged P1, not MAEEDO's 500.
  for (const Case& c : cases) {
    Settings(c.tipo);
    EXPECT_EQ(Ask(c.command), c.reply) << c.tipo << " " << c.command;
  }
}

TEST_F(ReportsTest, Receivables) {
  ASSERT_NO_FATAL_FAILURE(Start("B01,B02"));
  // The numbers after the column names are the display widths, one per column. The row after them
  // carries the totals, with ">" fillers under non-numeric columns.
  const std::string i30_head =
      "TD|NUMERO|TOTAL|MON_VENCID|SAL_VENCID|EMISION|ULT_VENC|ESTADO|3|10|11|"
      "11|11|5|5|9|\r\n";
  // 1000 paid 400 due yesterday; 900 with 300 due today; a credit note; a
  // receipt of today.
  EXPECT_EQ(Ask("I30|600"),
            i30_head +
                ">>>|>>>>>>>>>>|1850.00|1450.00|850.00|>>>>>|>>>>>|"
                ">>>>>>>>>|\r\n\r\n" +
                Row({"FCV", "0000000010", "1000.000000", "600.000000",
                     "600.000000", "01/11", "10/12", "Pendiente"}) +
                Row({"FCV", "0000000011", "900.000000", "900.000000",
                     "300.000000", "15/11", "15/01", "Pendiente"}) +
                Row({"NCV", "0000000012", "-100.000000", "-100.000000",
                     "-100.000000", "01/12", "01/12", "Pendiente"}) +
                Row({"BSV", "0000000013", "50.000000", "50.000000", "50.000000",
                     "11/12", "11/12", "Pendiente"}));
  // The JSON form: the same rows, no totals.
  const std::string j30 =
      "[{\"TD\":\"FCV\",\"NUMERO\":\"0000000010\",\"TOTAL\":"
      "\"1000.000000\",\"MON_VENCID\":\"600.000000\",\"SAL_VENCID\":"
      "\"600.000000\",\"EMISION\":\"20261101\",\"ULT_VENC\":\"20261210\","
      "\"ESTADO\":\"Pendiente\"},{";
  // The JSON form gives dates as yyyymmdd (20261101), while the pipe table shows dd/mm. Only the
  // first row's prefix is compared.
  EXPECT_EQ(Ask("J30|600").substr(0, j30.size()), j30);
  EXPECT_EQ(Ask("J30|600").find("Totales"), std::string::npos);
  // A quote in the code finds the customer; an injection finds nobody.
  EXPECT_EQ(Ask("I30|D'A"),
            i30_head +
                ">>>|>>>>>>>>>>|20.00|20.00|20.00|>>>>>|>>>>>|>>>>>>>>>|\r\n"
                "\r\n" +
                Row({"FCV", "0000000019", "20.000000", "20.000000", "20.000000",
                     "01/10", "31/10", "Pendiente"}));
  // After %20 decoding the code reads x' OR '1'='1. The reply "{}" means no customer matched, not
  // all of them.
  EXPECT_EQ(Ask("J30|x'%20OR%20'1'='1"), "{}");
  // Sixty ">" fill both I40's EMAILCOMER column and I31's GLOSA column, each 60 wide.
  const std::string arrows60(60, '>');
  // Grouped by customer; the EMAILCOMER column is as wide as its type.
  EXPECT_EQ(Ask("I40"),
            "CLIENTE|NOKOEN|EMAILCOMER|TOTAL|MON_VENCID|SAL_VENCID|13|50|60|"
            "11|11|11|\r\n" +
                std::string(13, '>') + "|" + std::string(50, '>') + "|" +
                arrows60 + "|1870.00|1470.00|870.00|\r\n\r\n" +
                Row({Pad("600", 13), Pad("Sexto", 50), Pad("", 60),
                     "1850.000000", "1450.000000", "850.000000"}) +
                Row({Pad("D'A", 13), Pad("D'Angelo", 50), Pad("", 60),
                     "20.000000", "20.000000", "20.000000"}));
  // Twice on the same connection: the temporary table is dropped first.
  EXPECT_EQ(Ask("J40"), Ask("J40"));
  // Cheque 0000000020 gives 1234.567 rounded to 1235.00, abonos 200.125 shown as 200.00, and
  // 1234.567 - 200.125 = 1034.442 as 1034.00. The paid cheque and company 02's cheque are left
  // out.
  EXPECT_EQ(Ask("I31|700"),
            "TD|NUMERO|TOTAL|ABONOS|SALDO|EMISION|ULT_VENC|GLOSA|3|10|11|11|"
            "11|5|5|60|\r\n>>>|>>>>>>>>>>|1235.00|200.00|1034.00|>>>>>|>>>>>|" +
                arrows60 + "|\r\n\r\n" +
                Row({"CHV", "0000000020", "1235.000000", "200.000000",
                     "1034.000000", "01/10", "30/10", Pad("Protestado", 60)}));
}

// November for V01 comes to 690: 600 from the V01 line of document 5 (0000000010, company 01) plus
// 90 from document 11 (0000000016, company 02). The NCV line of document 7 is dated December.
TEST_F(ReportsTest, InvoicingDocumentsAndJournal) {
  ASSERT_NO_FATAL_FAILURE(Start("B01,B02"));
  // The line's seller in November, any company; year and month trimmed.
  const std::string november = "DOCUM|MONTO|\r\n" + Row({"FCV", "690.000000"});
  EXPECT_EQ(Ask("I36|V01|2026|11"), november);
  // %20 before the year and after the month decodes to spaces, which must be trimmed so that the
  // reply equals `november`.
  EXPECT_EQ(Ask("I36|V01|%202026|11%20"), november);
  EXPECT_EQ(Ask("J36|V01|2026|11"),
            "[{\"DOCUM\":\"FCV\",\"MONTO\":\"690.000000\"}]");
  // Unquoted values that are not numbers run nothing.
  EXPECT_EQ(Ask("I36|V01|2026%20OR%201=1|11"), "");
  // A month of "x" is not a number, and the JSON form answers "{}".
  EXPECT_EQ(Ask("J36|V01|2026|x"), "{}");
  // Only 100's FCV of 1190 and 200's NVV of 595 are expected. 300's invoice of today has no MAEDDO
  // line and does not appear.
  EXPECT_EQ(Ask("I37|V01"), "DOCUM|CANT|MONTO|\r\n" +
                                Row({"FCV", "1.000000", "1190.000000"}) +
                                Row({"NVV", "1.000000", "595.000000"}));
  // Builds one journal row for V01, with the date padded to 30, the seller's name and the action
  // to 50, and the command line to 1000.
  auto journal = [](const char* id, const char* secs, const char* action,
                    const char* line) {
    // CONVERT(varchar, ...) is varchar(30).
    return Row({id, Pad("11-12-2026", 30), secs, "V01",
                Pad("Vendedora Uno", 50), Pad(action, 50), Pad(line, 1000)});
  };
  // Ids 1, 3 and 4 are V01's order commands of 11 December. Id 2 is the VWS command, id 5 belongs
  // to V02 and id 6 is from the day before, so all three are left out.
  EXPECT_EQ(Ask("RVTA|V01|11-12-2026"),
            "ID|FECHA|HORARND|CODIGOVENDEDOR|VENDEDOR|ACCION|LINEA|\r\n" +
                journal("1.000000", "32400.000000", "003", "003|VTA|A01") +
                journal("3.000000", "32500.000000", "004", "004|M1|NVV") +
                journal("4.000000", "32501.000000", "005-2", "005-2|1|A01"));
  // A quote stays inside the date text, which then is no date: the query
  // fails and the reply is empty.
  EXPECT_EQ(Ask("RVTA|V01|11-12-2026'%20OR%20'1'='1"), "");
  EXPECT_EQ(Ask("RVTA|V02|11-12-2026"),
            "ID|FECHA|HORARND|CODIGOVENDEDOR|VENDEDOR|ACCION|LINEA|\r\n" +
                Row({"5.000000", Pad("11-12-2026", 30), "32600.000000", "V02",
                     Pad("Vendedor Dos", 50), Pad("004", 50),
                     Pad("004|M2|NVV", 1000)}));
}

TEST_F(ReportsTest, CustomerSheet) {
  ASSERT_NO_FATAL_FAILURE(Start("B01,B02"));
  // Every sheet line is padded to 60 and ended by "|\r\n". The title line instead carries its
  // width, "|60|".
  auto line = [](const std::string& text) { return Pad(text, 60) + "|\r\n"; };
  const std::string title = Pad("Datos del Cliente", 60) + "|60|\r\n";
  // Long values wrap at 60. "Obs:" plus 56 o's makes 60, and the other 44 of the 100 follow.
  // "Email:" (6) plus the 54-character address makes 60, and ".net" follows. "Email Comer.:" (13)
  // plus 47 e's makes 60, and 7 follow. 1234567.5 shows as 1,234,568.
  EXPECT_EQ(
      Ask("I24|800|"),
      title + line("Cliente:Comercial Ochocientos") + line("Rut:12.345.670-K") +
          line("Giro:Ferreteria") +
          line("Dir:Avenida Libertador Bernardo OHiggins 1234 of 56 A7") +
          line("Ciudad:Santiago") + line("Comuna:Providencia") +
          line("Fono/Fax:22 333 4444/22 333 4445") + line("Cond.Pago:30 dias") +
          line("Rubro:FER") + line("Obs:" + std::string(56, 'o')) +
          line(std::string(44, 'o')) +
          line("Email:cuentas.por.pagar.y.cobranzas@comercial-ochocientos.cl") +
          line(".net") + line("Email Comer.:" + std::string(47, 'e')) +
          line(std::string(7, 'e')) + line("Cred.Total:1,234,568") + "\r\n");
  // A branch shows; a negative limit; a quote in the code finds nobody.
  const std::string empty_middle =
      line("Giro:") + line("Dir:") + line("Ciudad:") + line("Comuna:") +
      line("Fono/Fax:/") + line("Cond.Pago:") + line("Rubro:") + line("Obs:") +
      line("Email:") + line("Email Comer.:");
  // J24 gives the same text sheet as I24, and "S%201" is branch "S 1". The stored tax id "1" shows
  // as "  .   .  1-9", and -1500.5 shows as -1,501.
  EXPECT_EQ(Ask("J24|810|S%201"), title + line("Cliente:Sucursal Uno") +
                                      line("Sucursal:S 1") +
                                      line("Rut:  .   .  1-9") + empty_middle +
                                      line("Cred.Total:-1,501") + "\r\n");
  // An unknown code still gives every label, each with an empty value, and a credit of 0.
  const std::string nobody = title + line("Cliente:") + line("Rut:") +
                             empty_middle + line("Cred.Total:0") + "\r\n";
  EXPECT_EQ(Ask("I24|nadie|"), nobody);
  // The quoted token must give exactly the same sheet as an unknown code.
  EXPECT_EQ(Ask("I24|800'%20OR%20'1'='1|"), nobody);
}

// A mode holding a line break ends no comment: nothing after it runs.
TEST_F(ReportsTest, LineBreakInAModeRunsNothing) {
  // Must come before Start, since the ini written inside Start reads sql_log_.
  sql_log_ = true;
  ASSERT_NO_FATAL_FAILURE(Start("B01,B02"));
  // The decoded CR LF stays inside the mode and is echoed in the error line. Ask strips only the
  // final CR LF, so the inner one remains in the compared string.
  EXPECT_EQ(Ask("I10|A01|X%0D%0AINSERT%20INTO%20MAEEN%20(KOEN,SUEN,NOKOEN)%20"
                "VALUES%20('999','','Inyectado')|V01"),
            "0|Modalidad no existe X\r\nINSERT INTO MAEEN (KOEN,SUEN,NOKOEN) "
            "VALUES ('999','','Inyectado')|");
  // Customer 999 is looked up afterwards: "Inyectado" must be absent, so the INSERT text never
  // ran.
  EXPECT_EQ(Ask("I24|999|").find("Inyectado"), std::string::npos);
  // The trace comment, on one line, with the clock's time.
  std::string log = dir_.Read("monitoreo_001.TXT");
  // The server's clock stands at 09:00, so the trace line begins "-- 09:".
  EXPECT_NE(log.find("-- 09:"), std::string::npos) << log;
  // The mode text, CR LF included, sits in one logged comment that ends with the line's own CR LF.
  EXPECT_NE(log.find(" modalidad no encontrada??? empresa->01 modalidad->X  "
                     "INSERT INTO MAEEN (KOEN,SUEN,NOKOEN) VALUES "
                     "('999','','Inyectado')\r\n"),
            std::string::npos)
      << log;
}

// A Tuesday reads the zones' Tuesday column: every Z01 customer of V01 is
// due and none was served on 8 December.
TEST_F(ReportsTest, TuesdayReadsItsZoneColumn) {
  // On 8 December, Z01's Tuesday column is 'S'. Alfa, Beta and Delta Sur are V01's Z01 customers.
  // D'A belongs to V02, Gamma's Z02 has 'N', and no document of V01 is dated that day.
  ASSERT_NO_FATAL_FAILURE(Start("B01,B02", "2026-12-08 09:00:00"));
  EXPECT_EQ(Ask("I20|V01"), "RAZON|\r\n" + Row({Pad("Alfa", 30)}) +
                                Row({Pad("Beta", 30)}) +
                                Row({Pad("Delta Sur", 30)}));
}

// Sunday 31 March: the Sunday column; an invoice at 18:00 serves its
// customer; an instalment due today counts, a document of 1 April not.
TEST_F(ReportsTest, SundayAtTheEndOfMarch) {
  // This test passes its own fixture, so none of Fixture()'s rows exist here.
  ASSERT_NO_FATAL_FAILURE(Start(
      "B01,B02", "2024-03-31 09:00:00",
      "INSERT INTO CONFIGP (EMPRESA,RUT,RAZON,PAIS,IVAPAIS) VALUES "
      "('01','76543210-3','Prueba','CHI',19)\n"
      "INSERT INTO TABZO (KOZO,DESP_LUN,DESP_MAR,DESP_MIE,DESP_JUE,DESP_VIE,"
      "DESP_SAB,DESP_DOM) VALUES ('Z02','N','N','N','N','N','N','S')\n"
      "INSERT INTO MAEEN (KOEN,SUEN,TIPOSUC,TIEN,NOKOEN,KOFUEN,ZOEN) VALUES "
      "('300','','P','C','Gamma','V01','Z02')\n"
      "INSERT INTO MAEEN (KOEN,SUEN,TIPOSUC,TIEN,NOKOEN,KOFUEN,ZOEN) VALUES "
      "('310','','P','C','Gamma Dos','V01','Z02')\n"
      "INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,SUENDO,KOFUDO,FEEMDO,LAHORA,"
      "FEULVEDO,VANEDO,VABRDO,VAABDO,ESDO,ESPGDO) VALUES ('01','FCV',"
      "'0000000001','310','','V01','2024-03-31','2024-03-31 18:00:00',"
      "'2024-04-30',100,119,0,'','P')\n"
      "INSERT INTO MAEEDO (EMPRESA,TIDO,NUDO,ENDO,SUENDO,KOFUDO,FEEMDO,LAHORA,"
      "FEULVEDO,VANEDO,VABRDO,VAABDO,ESDO,ESPGDO) VALUES ('01','FCV',"
      "'0000000002','310','','V01','2024-04-01','2024-04-01 10:00:00',"
      "'2024-04-01',30,30,0,'','P')\n"
      "INSERT INTO MAEVEN (IDMAEEDO,FEVE,VAVE,VAABVE) VALUES (1,'2024-03-31',"
      "50,0)\n"
      "INSERT INTO MAEVEN (IDMAEEDO,FEVE,VAVE,VAABVE) VALUES (1,'2024-04-30',"
      "69,0)\n"));
  // Both types are expected to list Gamma, due on Sunday and not served, but not Gamma Dos, whose
  // invoice at 18:00 serves it. The loop leaves type 2 in force.
  for (const char* tipo : {"1", "2"}) {
    Settings(tipo);
    EXPECT_EQ(Ask("I20|V01"),
              std::string(tipo[0] == '1' ? "RAZON" : "CLIENTE") + "|\r\n" +
                  Row({Pad("Gamma", 30)}))
        << tipo;
  }
  // This runs under type 2, left by the loop. The staged orders dated 2026-12-11 are not that
  // Sunday, so only Gamma Dos's invoice appears.
  EXPECT_EQ(Ask("I21|V01"), "CLIENTE|TIDO|CUANTOS|NETO|BRUTO|\r\n" +
                                Row({Pad("Gamma Dos", 30), "FCV", "1.000000",
                                     "100.000000", "119.000000"}));
  // Total and overdue amount are 119. The overdue balance is 50, the instalment due on 31 March;
  // the 69 due on 30 April does not count. The document of 1 April is left out.
  EXPECT_EQ(Ask("I30|310"),
            "TD|NUMERO|TOTAL|MON_VENCID|SAL_VENCID|EMISION|ULT_VENC|ESTADO|3|"
            "10|11|11|11|5|5|9|\r\n>>>|>>>>>>>>>>|119.00|119.00|50.00|>>>>>|"
            ">>>>>|>>>>>>>>>|\r\n\r\n" +
                Row({"FCV", "0000000001", "119.000000", "119.000000",
                     "50.000000", "31/03", "30/04", "Pendiente"}));
}

// A company of Peru rounds amounts to two decimals.
TEST_F(ReportsTest, PeruRoundsToCents) {
  std::string fixture = Fixture();
  // 'CHI' occurs once in Fixture(), in CONFIGP, and 5 is the length of "'CHI'" with its quotes.
  fixture.replace(fixture.find("'CHI'"), 5, "'PER'");
  ASSERT_NO_FATAL_FAILURE(Start("B01,B02", "2026-12-11 09:00:00", fixture));
  // Rounded to cents: 1234.567 gives 1234.57, 200.125 gives 200.13, and the balance 1034.442 gives
  // 1034.44.
  EXPECT_EQ(Ask("I31|700"),
            "TD|NUMERO|TOTAL|ABONOS|SALDO|EMISION|ULT_VENC|GLOSA|3|10|11|11|"
            "11|5|5|60|\r\n>>>|>>>>>>>>>>|1234.57|200.13|1034.44|>>>>>|>>>>>|" +
                std::string(60, '>') + "|\r\n\r\n" +
                Row({"CHV", "0000000020", "1234.570000", "200.130000",
                     "1034.440000", "01/10", "30/10", Pad("Protestado", 60)}));
}

}  // namespace
}  // namespace kelmar
