// A device filling its copy of the catalogue, the customers and the zones
// from the real binary over loopback, in both warehouse modes, byte for
// byte; the searches, bar codes and the device's own customer numbers; and
// the refusals of tokens that would otherwise reach SQL.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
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
using testing::TextReply;

// Products: A01 has physical stock but no theoretical stock (all of it
// committed); A02's stock in B01 is taken by an accepted pre-sale; A03 and
// B01P have stock in the list's warehouses; C01 only in B03, outside the
// list, and no main-list price; H01 is blocked, D01 hidden, X01 enabled for
// company 02 only. V01 holds the stock-formula restriction (A-C); V02 sells
// only A01 and B01P.
constexpr char kFixture[] =
    "INSERT INTO CONFIGP (EMPRESA,RUT,RAZON,PAIS,IVAPAIS) VALUES "
    "('01','76543210-3','Prueba','CHI',19)\n"
    "INSERT INTO MAEPR (KOPR,NOKOPR,UD01PR,UD02PR,FMPR,PFPR,POIVPR,BLOQUEAPR,"
    "ATPR) VALUES ('A01','Aceite','UN','CJ','ALI','ABA',19,'','')\n"
    "INSERT INTO MAEPR (KOPR,NOKOPR,UD01PR,UD02PR,FMPR,PFPR,POIVPR) VALUES "
    "('A02','Arroz O''Higgins','UN','CJ','ALI','ABA',19)\n"
    "INSERT INTO MAEPR (KOPR,NOKOPR,UD01PR,UD02PR,FMPR,PFPR,POIVPR) VALUES "
    "('A03','Azucar','UN','CJ','ALI','ABA',19)\n"
    "INSERT INTO MAEPR (KOPR,NOKOPR,UD01PR,UD02PR,FMPR,PFPR,POIVPR) VALUES "
    "('B01P','Bebida','UN','PK','BEB','ABA',19)\n"
    "INSERT INTO MAEPR (KOPR,NOKOPR,UD01PR,UD02PR,FMPR,PFPR,POIVPR) VALUES "
    "('C01','Cafe','UN','CJ','ALI','CAF',19)\n"
    "INSERT INTO MAEPR (KOPR,NOKOPR,UD01PR,UD02PR,FMPR,PFPR,POIVPR,BLOQUEAPR) "
    "VALUES ('H01','Harina','UN','CJ','ALI','ABA',19,'V')\n"
    "INSERT INTO MAEPR (KOPR,NOKOPR,UD01PR,UD02PR,FMPR,PFPR,POIVPR,ATPR) "
    "VALUES ('D01','Detergente','UN','CJ','ASE','ABA',19,'OCU')\n"
    "INSERT INTO MAEPR (KOPR,NOKOPR,UD01PR,UD02PR,FMPR,PFPR,POIVPR) VALUES "
    "('X01','Xilitol','UN','CJ','ALI','ABA',19)\n"
    "INSERT INTO MAEPREM (EMPRESA,KOPR) VALUES ('01','A01')\n"
    "INSERT INTO MAEPREM (EMPRESA,KOPR) VALUES ('01','A02')\n"
    "INSERT INTO MAEPREM (EMPRESA,KOPR) VALUES ('01','A03')\n"
    "INSERT INTO MAEPREM (EMPRESA,KOPR) VALUES ('01','B01P')\n"
    "INSERT INTO MAEPREM (EMPRESA,KOPR) VALUES ('01','C01')\n"
    "INSERT INTO MAEPREM (EMPRESA,KOPR) VALUES ('01','H01')\n"
    "INSERT INTO MAEPREM (EMPRESA,KOPR) VALUES ('01','D01')\n"
    "INSERT INTO MAEPREM (EMPRESA,KOPR) VALUES ('02','X01')\n"
    "INSERT INTO TABPRE (KOLT,KOPR,PP01UD,PP02UD) VALUES ('01P','A01',1000,"
    "12000)\n"
    "INSERT INTO TABPRE (KOLT,KOPR,PP01UD,PP02UD) VALUES ('01P','A02',800,"
    "8000)\n"
    "INSERT INTO TABPRE (KOLT,KOPR,PP01UD,PP02UD) VALUES ('01P','A03',500,"
    "5000)\n"
    "INSERT INTO TABPRE (KOLT,KOPR,PP01UD,PP02UD) VALUES ('01P','B01P',700,"
    "4200)\n"
    "INSERT INTO TABPRE (KOLT,KOPR,PP01UD,PP02UD) VALUES ('02P','A01',900,"
    "10800)\n"
    "INSERT INTO MAEPROBS (KOPR,MENSAJE01) VALUES ('A01','  Oferta ')\n"
    "INSERT INTO MAEST (EMPRESA,KOSU,KOBO,KOPR,STFI1,STOCNV1) VALUES "
    "('01','CAS','B01','A01',10,10)\n"
    "INSERT INTO MAEST (EMPRESA,KOSU,KOBO,KOPR,STFI1) VALUES "
    "('01','CAS','B01','A02',5)\n"
    "INSERT INTO MAEST (EMPRESA,KOSU,KOBO,KOPR,STFI1) VALUES "
    "('01','CAS','B02','A02',4)\n"
    "INSERT INTO MAEST (EMPRESA,KOSU,KOBO,KOPR,STFI1) VALUES "
    "('01','CAS','B01','A03',6)\n"
    "INSERT INTO MAEST (EMPRESA,KOSU,KOBO,KOPR,STFI1) VALUES "
    "('01','CAS','B01','B01P',2)\n"
    "INSERT INTO MAEST (EMPRESA,KOSU,KOBO,KOPR,STFI1) VALUES "
    "('01','CAS','B02','B01P',7)\n"
    "INSERT INTO MAEST (EMPRESA,KOSU,KOBO,KOPR,STFI1) VALUES "
    "('01','NOR','B03','C01',3)\n"
    "INSERT INTO MAEST (EMPRESA,KOSU,KOBO,KOPR,STFI1) VALUES "
    "('01','CAS','B01','H01',100)\n"
    "INSERT INTO TABTIDO (TIDO,STOCK) VALUES ('NVV','A-C')\n"
    "INSERT INTO MAEUS (KOUS,KOOP,ECKOUS) VALUES ('V01','NO000240',0)\n"
    "INSERT INTO TABFUPR (KOFU,KOPR) VALUES ('V02','A01')\n"
    "INSERT INTO TABFUPR (KOFU,KOPR) VALUES ('V02','B01P')\n"
    "INSERT INTO TABCODAL (KOPRAL,KOPR) VALUES ('7801','A01')\n"
    // Customers: two branches of 123 and 1234 for the key, a blocked one,
    // V02's person-type 300 (not a customer type) and 400 with an
    // apostrophe; V02 is also assigned 123.
    "INSERT INTO MAEEN (KOEN,SUEN,TIEN,RTEN,NOKOEN,KOFUEN,LVEN,ZOEN,DIACOBRA,"
    "RUTALUN,TIPOSUC,DIEN,PAEN,CIEN,CMEN,TIPORUC,BLOQUEADO) VALUES "
    "('123','1','C','123-1','Uno Centro','V01','TABPP01P','Z01','L  J   ',3,"
    "'P','Calle 1','CL','SCL','PRO','6',0)\n"
    "INSERT INTO MAEEN (KOEN,SUEN,TIEN,RTEN,NOKOEN,KOFUEN,LVEN,ZOEN,DIACOBRA,"
    "RUTAMAR,RUTADOM) VALUES ('123','2','C','123-1','Uno Norte','V01',"
    "'TABPP02P','Z01','       ',1,12)\n"
    "INSERT INTO MAEEN (KOEN,SUEN,TIEN,RTEN,NOKOEN,KOFUEN,ZOEN) VALUES "
    "('1234','','A','1234-5','Persona','V01','Z02')\n"
    "INSERT INTO MAEEN (KOEN,SUEN,TIEN,RTEN,NOKOEN,KOFUEN,ZOEN,BLOQUEADO) "
    "VALUES ('200','','C','200-2','Bloqueado','V01','Z01',1)\n"
    "INSERT INTO MAEEN (KOEN,SUEN,TIEN,RTEN,NOKOEN,KOFUEN,ZOEN) VALUES "
    "('300','','P','300-3','Proveedor','V02','Z01')\n"
    "INSERT INTO MAEEN (KOEN,SUEN,TIEN,RTEN,NOKOEN,KOFUEN,ZOEN) VALUES "
    "('400','','C','400-4','O''Higgins Ltda','V02','Z02')\n"
    "INSERT INTO TABFUEN (KOFU,KOEN) VALUES ('V02','123')\n"
    "INSERT INTO TABCI (KOPA,KOCI,NOKOCI) VALUES ('CL','SCL','Santiago')\n"
    "INSERT INTO TABCM (KOPA,KOCI,KOCM,NOKOCM) VALUES ('CL','SCL','PRO',"
    "'Providencia')\n"
    "INSERT INTO TABZO (KOZO,DESP_LUN,DESP_MAR,DESP_MIE,DESP_JUE,DESP_VIE,"
    "DESP_SAB,DESP_DOM) VALUES ('Z01','S','N','S','N','S','N','N')\n"
    "INSERT INTO TABZO (KOZO,DESP_LUN,DESP_MAR,DESP_MIE,DESP_JUE,DESP_VIE,"
    "DESP_SAB,DESP_DOM) VALUES ('Z02','N','S','N','S','N','N','N')\n"
    "INSERT INTO TABZO (KOZO,DESP_LUN,DESP_MAR,DESP_MIE,DESP_JUE,DESP_VIE,"
    "DESP_SAB,DESP_DOM) VALUES ('Z03','S','S','S','S','S','S','N')\n";

class MasterDataTest : public testing::ServedFolderTest {
 protected:
  // Starts the server with the stock warehouses `bodegas` (read once at
  // start-up) and the settings read at every use.
  void Start(const std::string& bodegas) {
    bodegas_ = bodegas;
    WriteSettings("2", "", "NO");
    ASSERT_TRUE(
        testsupport::CreateDemoDatabase(
            dir_.File("erp.db"), testsupport::DemoData::kSchemaOnly, kFixture)
            .ok());
    StartServer("2026-12-11 09:00:00");
    // The staging tables exist once the server has started: an accepted
    // pre-sale of 5 A02 in B01, and one still uploading.
    RunSql(
        "INSERT INTO PDADETA (TIDO,NUDO,ENDO,NULIDO,KOPR,BOSULIDO,CAPRCO1,"
        "VALIDO) VALUES ('NVV','1','123','00001','A02','B01',5,'S')\n"
        "INSERT INTO PDADETA (TIDO,NUDO,ENDO,NULIDO,KOPR,BOSULIDO,CAPRCO1,"
        "VALIDO) VALUES ('NVV','2','123','00001','A03','B01',50,'')");
  }

  void WriteSettings(const std::string& tipo, const std::string& lista,
                     const std::string& bloqueados) {
    dir_.Write("WebSrv32.ini",
               "[Conexion]\r\nODBC.DSN=sqlite:erp.db\r\n"
               "IP.ESCUCHA=127.0.0.1\r\n"
               "[SESION]\r\nSESION.MULTIPLE=SI\r\nEMPRESA=01\r\n"
               "[STOCK]\r\nTipo de Stock=" +
                   tipo + "\r\nBodegas del Stock teorico=" + bodegas_ +
                   "\r\n[PRECIO]\r\nLista de precio principal=" + lista +
                   "\r\n[CREDITO]\r\nIncluir bloqueados=" + bloqueados +
                   "\r\n");
  }

  void RunSql(const std::string& sql) {
    std::unique_ptr<Connection> db;
    FixedClock clock(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5});
    ASSERT_TRUE(OpenEmbeddedConnection(dir_.File("erp.db"), &clock, &db).ok());
    Status s = db->NewStatement()->Execute(sql);
    ASSERT_TRUE(s.ok()) << s.message();
  }

  // The reply body without the line end the framing adds.
  std::string Ask(const std::string& command) {
    std::string body = Body(Get(port_, "/getSQL?validator=" + command));
    if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) {
      body.resize(body.size() - 2);
    }
    return body;
  }

  // The fields `columns` (counted from 1) of every row after the header,
  // trimmed and joined by "/" (empty ones left out); rows joined by ",".
  std::string Keys(const std::string& command,
                   std::initializer_list<size_t> columns = {1}) {
    std::string body = Ask(command);
    std::string keys;
    size_t at = body.find("\r\n");
    while (at != std::string::npos && at + 2 < body.size()) {
      size_t start = at + 2;
      size_t end = body.find("\r\n", start);
      std::string line = body.substr(start, end - start);
      if (line.empty()) break;
      std::vector<std::string> fields;
      for (size_t from = 0, bar;
           (bar = line.find('|', from)) != std::string::npos; from = bar + 1) {
        std::string field = line.substr(from, bar - from);
        field.erase(field.find_last_not_of(' ') + 1);
        fields.push_back(field);
      }
      std::string key;
      for (size_t c : columns) {
        std::string field = c <= fields.size() ? fields[c - 1] : "?";
        if (!key.empty() && !field.empty()) key += "/";
        key += field;
      }
      keys += (keys.empty() ? "" : ",") + key;
      at = end;
    }
    return keys;
  }

  std::string bodegas_;
};

TEST_F(MasterDataTest, ProductsWithTheWarehouseList) {
  ASSERT_NO_FATAL_FAILURE(Start("B01,B02"));
  EXPECT_EQ(Ask("SPROD|0|false|||CAS|B01|contar|V03"),
            "CUANTOS|\r\n5.000000|\r\n");
  // The count ignores the page size; the key counts.
  EXPECT_EQ(Ask("SPROD||false||A02|CAS|B01|+contar+|V03"),
            "CUANTOS|\r\n3.000000|\r\n");
  // The whole page, byte for byte: main-list prices (C01 has none: the
  // cursor's empty number), the message trimmed and padded to the width of
  // its type: LTRIM(RTRIM(varchar(100))) is varchar(100) on every page.
  const std::string blank(100, ' ');
  EXPECT_EQ(
      Get(port_, "/getSQL?validator=SPROD|20|false|||CAS|B01||V03"),
      TextReply(
          "KOPR|NOKOPR|UD01PR|UD02PR|FMPR|PFPR|POIVPR|PRECIO1|PRECIO2|"
          "MENSAJE|\r\n"
          "A01          |Aceite                                            "
          "|UN|CJ|ALI|ABA|19.000000|1000.000000|12000.000000|Oferta" +
          blank.substr(6) +
          "|\r\n"
          "A02          |Arroz O'Higgins                                   "
          "|UN|CJ|ALI|ABA|19.000000|800.000000|8000.000000|" +
          blank +
          "|\r\n"
          "A03          |Azucar                                            "
          "|UN|CJ|ALI|ABA|19.000000|500.000000|5000.000000|" +
          blank +
          "|\r\n"
          "B01P         |Bebida                                            "
          "|UN|PK|BEB|ABA|19.000000|700.000000|4200.000000|" +
          blank +
          "|\r\n"
          "C01          |Cafe                                              "
          "|UN|CJ|ALI|CAF|19.000000|0|0|" +
          blank + "|\r\n"));
  struct Case {
    const char* tipo;
    const char* command;
    const char* keys;
  } cases[] = {
      {"2", "SPROD|2|false|||CAS|B01||V03", "A01,A02"},
      {"2", "SPROD|20|false||A02|CAS|B01||V03", "A03,B01P,C01"},
      // Summed over B01 and B02, less the list's accepted pre-sales.
      {"2", "SPROD|20|true|||CAS|B01||V03", "A02,A03,B01P"},
      {"1", "SPROD|20|true|||CAS|B01||V03", "A01,A02,A03,B01P"},
      {"", "SPROD|20|true|||CAS|B01||V03", "A02,A03,B01P"},
      // V01's formula A-C wins over the physical setting.
      {"1", "SPROD|20|true|||CAS|B01||V01", "A02,A03,B01P"},
      // B03 is outside the list: its own stock alone.
      {"2", "SPROD|20|true|||NOR|B03||V03", "C01"},
      // V02 sells only its assigned products.
      {"2", "SPROD|20|false|||CAS|B01||V02", "A01,B01P"},
  };
  for (const Case& c : cases) {
    WriteSettings(c.tipo, "", "NO");
    EXPECT_EQ(Keys(c.command), c.keys) << c.tipo << " " << c.command;
  }
  WriteSettings("2", "", "NO");
  EXPECT_EQ(Ask("SPROD|0|true|||CAS|B01|contar|V03"),
            "CUANTOS|\r\n3.000000|\r\n");
  EXPECT_EQ(Ask("SPROD|0|false|||CAS|B01|contar|V02"),
            "CUANTOS|\r\n2.000000|\r\n");
}

// Single-warehouse mode: the stock filter joins the request's warehouse and
// subtracts that warehouse's accepted pre-sales.
TEST_F(MasterDataTest, ProductsInOneWarehouse) {
  ASSERT_NO_FATAL_FAILURE(Start("Solo la Bodega de la modalidad"));
  struct Case {
    const char* tipo;
    const char* command;
    const char* keys;
  } cases[] = {
      {"2", "SPROD|20|true|||CAS|B01||V03", "A03,B01P"},
      {"1", "SPROD|20|true|||CAS|B01||V03", "A01,A03,B01P"},
      {"1", "SPROD|20|true|||CAS|B01||V01", "A03,B01P"},
      {"2", "SPROD|1|true||A03|CAS|B01||V03", "B01P"},
      {"2", "SPROD|20|true|||CAS|B02||V03", "A02,B01P"},
      {"2", "SPROD|20|false|||CAS|B01||V03", "A01,A02,A03,B01P,C01"},
  };
  for (const Case& c : cases) {
    WriteSettings(c.tipo, "", "NO");
    EXPECT_EQ(Keys(c.command), c.keys) << c.tipo << " " << c.command;
  }
  WriteSettings("2", "", "NO");
  EXPECT_EQ(Ask("SPROD|0|true|||CAS|B01|contar|V03"),
            "CUANTOS|\r\n2.000000|\r\n");
  EXPECT_EQ(Keys("BPROD|20|true|||CAS|B01|01P||||V03", {1, 9, 10}),
            "A03/CAS/B01,B01P/CAS/B01");
  // The JSON form, framed as text.
  EXPECT_EQ(
      Get(port_, "/getSQL?validator=JSPROD|1|true||A03|CAS|B01||V03"),
      TextReply("[{\"KOPR\":\"B01P\",\"NOKOPR\":\"Bebida\",\"UD01PR\":\"UN\","
                "\"UD02PR\":\"PK\",\"FMPR\":\"BEB\",\"PFPR\":\"ABA\","
                "\"POIVPR\":\"19.000000\",\"PRECIO1\":\"700.000000\","
                "\"PRECIO2\":\"4200.000000\",\"MENSAJE\":\"\"}]"));
}

TEST_F(MasterDataTest, Searches) {
  ASSERT_NO_FATAL_FAILURE(Start("B01,B02"));
  struct Case {
    const char* bloqueados;
    const char* command;
    std::initializer_list<size_t> columns;
    const char* keys;
  } cases[] = {
      // Once per listed warehouse whose stock, less the list's pre-sales,
      // is positive.
      {"NO",
       "BPROD|20|true|||CAS|B01|01P||||V03",
       {1, 9, 10},
       "A03/CAS/B01,B01P/CAS/B01,B01P/CAS/B02"},
      {"NO", "BPROD|20|false|||CAS|B01|01P|true|familia|CAF|V03", {1}, "C01"},
      {"NO", "BPROD|20|false|||CAS|B01|01P|true|FAMILIA|BEB|V03", {1}, "B01P"},
      {"NO",
       "BPROD|20|false|||CAS|B01|01P|false|familia|CAF|V03",
       {1},
       "A01,A02,A03,B01P,C01,X01"},
      {"NO", "BPROD|20|false||O'H|CAS|B01|01P||||V03", {1}, "A02"},
      {"NO", "BPROD|20|false||X|CAS|B01|01P||||V03", {1}, "X01"},
      {"NO", "BPROD|20|false|||CAS|B01|01P||||V02", {1}, "A01,B01P"},
      {"NO", "BPROD|2|false|||CAS|B01|01P||||V03", {1}, "A01,A02"},
      {"NO",
       "BPROD|20|false||A01|CAS|B01|02P||||V03",
       {1, 5},
       "A01/900.000000"},
      {"NO", "BCLI|20|V01||TODOS", {1, 4}, "123/1,123/2,1234"},
      {"NO", "BCLI|20|V01||LUN", {1, 4}, "123/1,123/2"},
      {"NO", "BCLI|20|V01||mar", {1, 4}, "1234"},
      {"NO", "BCLI|20|V02||TODOS", {1, 4}, "123/1,123/2,300,400"},
      {"NO", "BCLI|20|V02|O'H|TODOS", {1}, "400"},
      {"NO", "BCLI|20|V02|123-|TODOS", {1, 4}, "123/1,123/2"},
      {"NO", "BCLI|1|V02||TODOS", {1, 4}, "123/1"},
      {"SI", "BCLI|20|V01||TODOS", {1, 4}, "123/1,123/2,1234,200"},
      {"S", "BCLI|20|V01||TODOS", {1, 4}, "123/1,123/2,1234"},
  };
  for (const Case& c : cases) {
    WriteSettings("2", "", c.bloqueados);
    EXPECT_EQ(Keys(c.command, c.columns), c.keys)
        << c.bloqueados << " " << c.command;
  }
  WriteSettings("2", "", "NO");
  EXPECT_EQ(Ask("BCLI|20|V02|O'H|TODOS"),
            "CODIGO|NOMBRE|RUT|SUCURSAL|KOLT|KOLTREAL|\r\n"
            "400          |O'Higgins Ltda                                    "
            "|400-4     |          |        |        |\r\n");
  EXPECT_EQ(Ask("JBCLI|20|V02|O'H|TODOS"),
            "[{\"CODIGO\":\"400\",\"NOMBRE\":\"O&#x27;Higgins Ltda\","
            "\"RUT\":\"400-4\",\"SUCURSAL\":\"\",\"KOLT\":\"\","
            "\"KOLTREAL\":\"\"}]");
  EXPECT_EQ(Ask("JBPROD|1|false||O'H|CAS|B01|01P||||V03"),
            "[{\"KOPR\":\"A02\",\"NOKOPR\":\"Arroz O&#x27;Higgins\","
            "\"UD01PR\":\"UN\",\"UD02PR\":\"CJ\",\"PRECIO1\":\"800.000000\","
            "\"PRECIO2\":\"8000.000000\",\"FMPR\":\"ALI\",\"PFPR\":\"ABA\"}]");
  // The weekday is a column name and the row limit a number.
  EXPECT_EQ(Ask("BCLI|20|V01||LUN='S'+OR+1=1+--"), "");
  EXPECT_EQ(Ask("JBCLI|20|V01||LUNES"), "{}");
  EXPECT_EQ(Ask("BPROD|20+MAEPR.KOPR+FROM+MAEPR+--|false|||CAS|B01|01P||||V03"),
            "");
}

TEST_F(MasterDataTest, Customers) {
  ASSERT_NO_FATAL_FAILURE(Start("B01,B02"));
  struct Case {
    const char* bloqueados;
    const char* command;
    const char* keys;
  } cases[] = {
      {"NO", "SCLI|20|V01|||", "123/1,123/2,1234"},
      // "123" and "1" compare as "123" padded to 13 and "1" padded to 10.
      {"NO", "SCLI|20|V01|123|1|", "123/2,1234"},
      {"NO", "SCLI|20|V01|123||", "123/1,123/2,1234"},
      {"NO", "SCLI|1|V01|123|2|", "1234"},
      {"NO", "SCLI|20|*|||", "123/1,123/2,1234,400"},
      {"NO", "SCLI|0|V01|9|9|todos", "123/1,123/2,1234,400"},
      {"SI", "SCLI|x|V01|||+todos", "123/1,123/2,1234,200,400"},
      // Assigned customers come whatever their type and blocking.
      {"NO", "SCLI|20|V02|||", "123/1,123/2,400"},
      {"NO", "SCLI|20|V02|123|2|", "400"},
      {"SI", "SCLI|20|V01|||", "123/1,123/2,1234,200"},
      {"S", "SCLI|20|V01|||", "123/1,123/2,1234"},
  };
  for (const Case& c : cases) {
    WriteSettings("2", "", c.bloqueados);
    EXPECT_EQ(Keys(c.command, {1, 4}), c.keys)
        << c.bloqueados << " " << c.command;
  }
  WriteSettings("2", "", "NO");
  EXPECT_EQ(Ask("SCLI||V02|||contar"), "CUANTOS|\r\n3.000000|\r\n");
  EXPECT_EQ(Ask("SCLI|x|V01|||+contar"), "CUANTOS|\r\n3.000000|\r\n");
  // The count takes "*" as a seller code.
  EXPECT_EQ(Ask("SCLI|0|*|||contar"), "CUANTOS|\r\n0.000000|\r\n");
  // Day characters with "_" for blanks, route numbers Monday to Sunday.
  // SUBSTRING of the char(8) list is varchar(8); the seven routes are
  // seven varchar(10) joined by six commas: 76 wide.
  EXPECT_EQ(
      Get(port_, "/getSQL?validator=SCLI|1|V01|||"),
      TextReply("KOEN|NOKOEN|RTEN|SUC|KOLT|LVEN|ZOEN|DIACOBRA|RUTADIAS|"
                "LATITUD|LONGITUD|TIPOSUC|DIEN|NOKOCI|NOKOCM|TIPODOCVEN|\r\n"
                "123          |Uno Centro                                    "
                "    |123-1     |1         |01P     |TABPP01P|Z01|L__J___|"
                "3,,,,,," +
                std::string(76 - 7, ' ') +
                "|"
                "0|0|P|Calle 1                                           "
                "|Santiago                                          "
                "|Providencia                                       |FCV|"
                "\r\n"));
  EXPECT_EQ(Ask("JSCLI|1|*|123|1|"),
            "[{\"KOEN\":\"123\",\"NOKOEN\":\"Uno Norte\",\"RTEN\":\"123-1\","
            "\"SUC\":\"2\",\"KOLT\":\"02P\",\"LVEN\":\"TABPP02P\",\"ZOEN\":"
            "\"Z01\",\"DIACOBRA\":\"_______\",\"RUTADIAS\":\",1,,,,,12\","
            "\"LATITUD\":\"0\",\"LONGITUD\":\"0\",\"TIPOSUC\":\"\",\"DIEN\":"
            "\"\",\"NOKOCI\":\"\",\"NOKOCM\":\"\",\"TIPODOCVEN\":\"BLV\"}]");
  EXPECT_EQ(Ask("SCLI|20;DROP+TABLE+MAEEN|V01|||"), "");
}

TEST_F(MasterDataTest, ZonesCodesAndDeviceNumbers) {
  ASSERT_NO_FATAL_FAILURE(Start("B01,B02"));
  // The first column is "+ KOZO", under the empty name it gets.
  EXPECT_EQ(
      Get(port_, "/getSQL?validator=SZON|2||"),
      TextReply("|DESP_LUN|DESP_MAR|DESP_MIE|DESP_JUE|DESP_VIE|DESP_SAB|"
                "DESP_DOM|\r\nZ01|S|N|S|N|S|N|N|\r\nZ02|N|S|N|S|N|N|N|\r\n"));
  EXPECT_EQ(Ask("SZON|20|Z01|"),
            "|DESP_LUN|DESP_MAR|DESP_MIE|DESP_JUE|DESP_VIE|DESP_SAB|DESP_DOM|"
            "\r\nZ02|N|S|N|S|N|N|N|\r\nZ03|S|S|S|S|S|S|N|\r\n");
  EXPECT_EQ(Ask("SZON|20|Z03|"),
            "|DESP_LUN|DESP_MAR|DESP_MIE|DESP_JUE|DESP_VIE|DESP_SAB|DESP_DOM|");
  EXPECT_EQ(Ask("JSZON|1||"),
            "[{\"\":\"Z01\",\"DESP_LUN\":\"S\",\"DESP_MAR\":\"N\","
            "\"DESP_MIE\":\"S\",\"DESP_JUE\":\"N\",\"DESP_VIE\":\"S\","
            "\"DESP_SAB\":\"N\",\"DESP_DOM\":\"N\"}]");
  EXPECT_EQ(Ask("SZON|abc||contar"), "CUANTOS|\r\n3.000000|\r\n");
  EXPECT_EQ(Ask("JSZON|0||"), "{}");
  // As written this sent every password transform.
  EXPECT_EQ(Ask("SZON|1+PWFU+FROM+TABFU+--|"), "");

  EXPECT_EQ(Ask("KOLT"), "1|01P|");
  WriteSettings("2", "02P", "NO");
  EXPECT_EQ(Ask("LISTAPRECIOPRINCIPAL"), "1|02P|");
  // The main list is read at every use.
  EXPECT_EQ(Keys("SPROD|1|false|||CAS|B01||V03", {1, 8}), "A01/900.000000");
  WriteSettings("2", "", "NO");

  EXPECT_EQ(Ask("006|7801"), "1|A01          |");
  EXPECT_EQ(Ask("CODIGOALTERNATIVO|9999"), "1|9999|");
  EXPECT_EQ(Ask("006|O'H"), "1|O'H|");

  EXPECT_EQ(Ask("ENTIDADALTER|1|123|1"), "1|ok|");
  EXPECT_EQ(Ask("ENTIDADALTER|2|O'Higgins|"), "1|ok|");
  std::string duplicate = Ask("ENTIDADALTER|1|123|2");
  EXPECT_EQ(duplicate.rfind("0|", 0), 0u) << duplicate;
  EXPECT_NE(duplicate.find("PDAENTI"), std::string::npos) << duplicate;
  std::string log = dir_.Read("Comandos_con_error.txt");
  const std::string insert =
      "INSERT INTO PDAENTI ( IDENTI,KOEN,SUEN) VALUES ( '1','123','2')";
  EXPECT_NE(log.find(std::to_string(insert.size()) + "\t" + insert + "\t" +
                     duplicate.substr(2, duplicate.size() - 3)),
            std::string::npos)
      << log;
  std::string rows = Body(Get(
      port_, "/getSQL?cursor=SELECT+IDENTI,KOEN,SUEN+FROM+PDAENTI+ORDER+BY+1"));
  EXPECT_NE(rows.find("\r\n1.000000|123          |1         |\r\n"
                      "2.000000|O'Higgins    |          |\r\n"),
            std::string::npos)
      << rows;
}

}  // namespace
}  // namespace kelmar
