// The price requests ("003", "I05", "J05") against the real binary on the
// demo company and a few extra rows, byte for byte.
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

// A gross list, a range formula, broken formulas and an autonomy.
constexpr char kExtra[] = R"(
INSERT INTO TABPP (KOLT, NOKOLT, TILT, MELT, MOLT, TIMOLT, ECUDEF01UD, ECUDEF02UD, OPERA) VALUES ('09B', 'Bruta', 'P', 'B', '$', 'N', '', '', 'XX                            P')
INSERT INTO TABPP (KOLT, NOKOLT, TILT, MELT, MOLT, TIMOLT, ECUDEF01UD, ECUDEF02UD, OPERA) VALUES ('04X', 'Otra', 'P', 'X', '$', 'N', '', '', '')
INSERT INTO TABPRE (KOLT, KOPR, PP01UD, ECUACION, PP02UD, ECUACIONU2, DTMA01UD, DTMA02UD, DSCTO1, DSCTO2) VALUES ('09B', 'BEB001', 1190, '', 8500, '', 10, 10, 0, 0)
INSERT INTO TABPRE (KOLT, KOPR, PP01UD, ECUACION, PP02UD, ECUACIONU2, DTMA01UD, DTMA02UD, DSCTO1, DSCTO2) VALUES ('09B', 'ACE001', 0, 'PP01UD/0', 0, '', 10, 10, 0, 0)
INSERT INTO TABPRE (KOLT, KOPR, PP01UD, ECUACION, PP02UD, ECUACIONU2, DTMA01UD, DTMA02UD, DSCTO1, DSCTO2) VALUES ('09B', 'AZU001', 0, '[0,10,CAPRCO1,1000][10,100,CAPRCO1,900]#3', 0, '', 10, 10, 0, 0)
INSERT INTO TABPRE (KOLT, KOPR, PP01UD, ECUACION, PP02UD, ECUACIONU2, DTMA01UD, DTMA02UD, DSCTO1, DSCTO2) VALUES ('04X', 'ACE001', 100, '', 0, '', 0, 0, 0, 0)
INSERT INTO CONFIEST (EMPRESA, MODALIDAD, NOMODALIDAD, ESUCURSAL, EBODEGA, ELISTAVEN, KOCARAC) VALUES ('01', 'BRX', 'Bruta', 'CAS', 'B01', 'TABPP09B', '')
INSERT INTO CONFIEST (EMPRESA, MODALIDAD, NOMODALIDAD, ESUCURSAL, EBODEGA, ELISTAVEN, KOCARAC) VALUES ('01', 'OTR', 'Otra', 'CAS', 'B01', 'TABPP04X', 'KOLTMOD')
INSERT INTO CONFIEST (EMPRESA, MODALIDAD, NOMODALIDAD, ESUCURSAL, EBODEGA, ELISTAVEN, KOCARAC) VALUES ('01', 'VAC', 'Vacia', 'CAS', 'B01', '', '')
)";

class PricingTest : public testing::ServedFolderTest {
 protected:
  void SetUp() override { Start(testsupport::DemoSettingsWithoutPort()); }

  void Start(const std::string& ini) {
    dir_.Write("WebSrv32.ini", ini);
    Status created = testsupport::CreateDemoDatabase(
        dir_.File("erp.db"), testsupport::DemoData::kSeed, kExtra);
    ASSERT_TRUE(created.ok()) << created.message();
    StartServer("2026-12-11 09:00:00");
  }

  std::string Ask(const std::string& command) {
    std::string body = Body(Get(port_, "/getSQL?validator=" + command));
    if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) {
      body.resize(body.size() - 2);
    }
    return body;
  }

  // Runs `sql` on the company's database; the driver's message on failure.
  std::string Sql(const std::string& sql) {
    return testsupport::ExecIn(dir_.File("erp.db"), sql);
  }
};

TEST_F(PricingTest, PriceRequests) {
  struct Case {
    const char* command;
    const char* reply;
  } cases[] = {
      // Customer's list; the seller's autonomy (20 %) scales the list's
      // maximum of 10.
      {"003|VTA|ACE001|UN|1|76111111||V01",
       "1|1890|288|264|2|21500|24|22|2|0|0|0|0|0|0|0|S|S|TABPP01P|12|2249|"
       "25585|0|19|0|0||"},
      // No list of its own: the mode's; the user comes from the customer.
      {"003|VTA|ACE001|UN|1|77222222||",
       "1|1890|288|264|2|21500|24|22|2|0|0|0|0|0|0|0|S|S|TABPP01P|12|2249|"
       "25585|0|19|0|0||"},
      // KOLTMOD takes the mode's list; the list's default formula prices
      // the stored 0; unit 2 asked by its code.
      {"003|RUTA|ACE001|CJ|2|76111111||",
       "1|1701|288|264|10|19350|24|22|10|1|0|0|0|0|0|0|S|S|TABPP02P|12|2024|"
       "23027|0|19|0|0||"},
      // A live formula in a net list.
      {"PIDEPRECIO|VTA|FID001|UN|1|||",
       "1|935|200|200|10|17500|10|10|10|1|0|0|0|0|0|0|S|S|TABPP01P|20|1113|"
       "20825|0|19|0|0||"},
      // Discount 5 included in the prices; the remaining discount is
      // 100 x (1 - 0.9 / 0.95).
      {"003|VTA|CAF001|UN|1|||V02",
       "1|3125.5|96|96|5.263158|72200|4|4|5.263158|0|0|0|0|0|0|0|S|S|"
       "TABPP01P|24|3719.25|85918|0|19|195.75|4522|Oferta: 5% de descuento "
       "por caja|"},
      // A gross list with an additional tax.
      {"003|BRX|BEB001|UN|1|||",
       "1|868.613|156|156|10|6204.38|26|26|10|0|0|0|0|0|156.35034|18|S|S|"
       "TABPP09B|6|1190|8500|0|19|0|0||"},
      // A range formula priced at the quantity asked.
      {"003|BRX|AZU001|UN|50|77222222||",
       "1|756.303|300|270|2|0|30|27|2|1|0|0|0|0|0|0|S|S|TABPP09B|10|900|0|0|"
       "19|0|0||"},
      {"003|BRX|AZU001|UN|5|77222222||",
       "1|840.336|300|270|2|0|30|27|2|1|0|0|0|0|0|0|S|S|TABPP09B|10|1000|0|"
       "0|19|0|0||"},
      // An unknown list type prices 0, allowed while "Ingresar Precio" is 2.
      {"003|OTR|ACE001|UN|1|||",
       "1|0|288|264|0|0|24|22|0|0|0|0|0|0|0|0|S|S|TABPP04X|12|0|0|0|19|0|0||"},
      // A price formula that cannot be evaluated is never a price of 0.
      {"003|BRX|ACE001|UN|1|||",
       "0|Precio no puede ser menor o igual a cero.|"},
      {"003|VTA|HAR001|UN|1|||", "0|Codigo esta bloqueado|"},
      {"003|NADA|ACE001|UN|1|||", "0|Modalidad no existe NADA|"},
      {"003|VAC|ACE001|UN|1|||", "0|lista de precio de modalidad esta vacia|"},
      {"003|VAC|ACE001|UN|1|77222222||",
       "0|lista de precios vacia en modalidad y entidad|"},
      {"003|VTA|ACE001|UN|1|NOEXISTE||V01", "0|Entidad/Sucursal no existe|"},
      {"003|VTA|VIN001|UN|1|||",
       "0|Producto no asignado a esta sucursal/bodega indicada en la "
       "modalidad|"},
      {"003|VTA|SER002|UN|1|||",
       "0|Producto no figura en lista de Precio/Costo de la Linea|"},
      // Quotes in every token are data.
      {"003|VTA|A'B|UN|1|7'6|'|V'1", "0|Entidad/Sucursal no existe|"},
      {"003|V'TA|ACE001|UN|1|||", "0|Modalidad no existe V'TA|"},
      {"I05|A'B|V'TA|7'6|'", "0|Modalidad no existe <V'TA>|"},
      // Ranges.
      {"I05|AZU001|BRX|77222222|",
       "Desde|Hasta|Precio|11|11|11|\r\n0|10|1,000|\r\n10|100|900|\r\n"},
      {"J05|AZU001|BRX|77222222|",
       "[{\"Desde\":\"0\",\"Hasta\":\"10\",\"Precio\":\"1000\"},{\"Desde\":"
       "\"10\",\"Hasta\":\"100\",\"Precio\":\"900\"}]"},
      {"I05|BEB001|BRX|76111111|",
       "0|El Producto <BEB001> no posee ecuacion de rangos|"},
      {"I05|SER002|BRX|77222222|",
       "0|Producto <SER002> no existe en esta lista de precios <09B>|"},
      {"I05|AZU001|BRX|NOEXISTE|", "0|Entidad/Sucursal no existe|"},
      {"PIDERANGOPRECIO|ACE001|NADA|76111111|",
       "0|Modalidad no existe <NADA>|"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.command), c.reply) << c.command;
}

TEST_F(PricingTest, WhatCannotBePricedIsNotPriced) {
  // A band dividing by zero, a price past 1e15 and a product without the
  // company's row.
  ASSERT_EQ(
      Sql("INSERT INTO TABPRE (KOLT, KOPR, PP01UD, ECUACION, PP02UD, "
          "ECUACIONU2, DTMA01UD, DTMA02UD, DSCTO1, DSCTO2) VALUES ('09B', "
          "'CAF001', 0, '[0,10,caprco1,100/0][10,99999,caprco1,90]#3', "
          "0, '', 10, 10, 0, 0)\n"
          "INSERT INTO TABPRE (KOLT, KOPR, PP01UD, ECUACION, PP02UD, "
          "ECUACIONU2, DTMA01UD, DTMA02UD, DSCTO1, DSCTO2) VALUES ('09B', "
          "'ARR001', 0, '10000000000*100000#3', 0, '', 10, 10, 0, 0)\n"
          "DELETE FROM MAEPREM WHERE EMPRESA='01' AND KOPR='FID001'"),
      "");
  struct Case {
    const char* command;
    const char* reply;
  } cases[] = {
      {"003|BRX|CAF001|UN|5|||",
       "0|Precio no puede ser menor o igual a cero.|"},
      {"I05|CAF001|BRX|77222222|",
       "Desde|Hasta|Precio|11|11|11|\r\n0|10|-1|\r\n10|99,999|90|\r\n"},
      {"J05|CAF001|BRX|77222222|",
       "[{\"Desde\":\"0\",\"Hasta\":\"10\",\"Precio\":\"-1\"},{\"Desde\":"
       "\"10\",\"Hasta\":\"99999\",\"Precio\":\"90\"}]"},
      {"003|BRX|ARR001|UN|1|||",
       "0|Precio no puede ser menor o igual a cero.|"},
      // Without its company's row a product is as unknown as a code that
      // exists nowhere, rather than priced without VAT.
      {"003|VTA|FID001|UN|1|||",
       "0|Producto no figura en lista de Precio/Costo de la Linea|"},
      {"003|VTA|NADA01|UN|1|||",
       "0|Producto no figura en lista de Precio/Costo de la Linea|"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.command), c.reply) << c.command;
  // Just below the bound a price is written whole, net and gross.
  ASSERT_EQ(Sql("UPDATE TABPRE SET PP01UD=0, ECUACION='999999999*1000000#3' "
                "WHERE KOLT='01P' AND KOPR='ARR001'"),
            "");
  std::string reply = Ask("003|VTA|ARR001|UN|1|||");
  EXPECT_EQ(reply.substr(0, reply.find('|', 2)), "1|999999999000000") << reply;
  EXPECT_NE(reply.find("|TABPP01P|10|1189999998810000|"), std::string::npos)
      << reply;
}

TEST_F(PricingTest, SettingsApplyToTheNextRequest) {
  std::string ini = testsupport::DemoSettingsWithoutPort();
  dir_.Write("WebSrv32.ini", testsupport::WithSetting(
                                 testsupport::WithSetting(
                                     ini, "Utilizar Lista de Modalidad", "SI"),
                                 "Utilizar Autonomia de Vendedores", "NO"));
  // The mode's list although the customer has one; no autonomy.
  EXPECT_EQ(Ask("003|BRX|BEB001|UN|1|76111111||V01"),
            "1|868.613|156|156|10|6204.38|26|26|10|0|0|0|0|0|156.35034|18|S|S|"
            "TABPP09B|6|1190|8500|0|19|0|0||");
  dir_.Write("WebSrv32.ini", testsupport::WithSetting(
                                 testsupport::WithSetting(
                                     ini, "Precio incluye Descuentos", "0"),
                                 "Ingresar Precio", "1"));
  // The discount reported, the prices kept; the amounts on the gross prices
  // are still given.
  EXPECT_EQ(Ask("003|VTA|CAF001|UN|1|||V02"),
            "1|3290|96|96|5.263158|76000|4|4|5.263158|0|5|0|0|0|0|0|S|S|"
            "TABPP01P|24|3915|90440|0|19|195.75|4522|Oferta: 5% de descuento "
            "por caja|");
  EXPECT_EQ(Ask("003|OTR|ACE001|UN|1|||"),
            "0|Precio no puede ser menor o igual a cero.|");
}

class PricingSqlLogTest : public PricingTest {
 protected:
  void SetUp() override {
    std::string ini = testsupport::DemoSettingsWithoutPort();
    size_t at = ini.find("SESION.LOGAUTOMATICO=NO");
    ASSERT_NE(at, std::string::npos);
    ini.replace(at, 23, "SESION.LOGAUTOMATICO=SI");
    Start(ini);
  }
};

TEST_F(PricingSqlLogTest, MissingModeLeavesANote) {
  EXPECT_EQ(Ask("003|NADA%0ADELETE|ACE001|UN|1|||"),
            "0|Modalidad no existe NADA\nDELETE|");
  EXPECT_EQ(Ask("I05|ACE001|NADA|76111111|"), "0|Modalidad no existe <NADA>|");
  std::string log = dir_.Read("monitoreo_001.TXT");
  EXPECT_NE(log.find("-- 09:00:00 Modalidad no existe. empresa->01 "
                     "modalidad->NADA DELETE\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("-- 09:00:00 modalidad no encontrada??? empresa->01 "
                     "modalidad->NADA\r\n"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace kelmar
