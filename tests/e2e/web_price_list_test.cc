// The web price list and catalogue commands (PIDELISTAPRECIO,
// PIDELISTAPRECIOVIE, CONSULTAPRODUCTO, CUENTAPRODUCTOS) over HTTP against
// the real binary on the demo company and a few extra rows, byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/connection.h"
#include "e2e/demo_db.h"
#include "e2e/server_fixture.h"
#include "platform/clock.h"
#include "support/gunzip.h"
#include "support/http_client.h"
#include "support/json_client.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using testing::Body;
using testing::Get;

// A gross list with a beverage whose tax is marked as not for sales, a
// product with a quote in its code, formulas of the group engine's states.
constexpr char kExtra[] = R"(
INSERT INTO TABPP (KOLT, NOKOLT, TILT, MELT, MOLT, TIMOLT, ECUDEF01UD, ECUDEF02UD, OPERA) VALUES ('09B', 'Bruta', 'P', 'B', '$', 'N', '', '', 'XX                            P')
INSERT INTO TABPRE (KOLT, KOPR, PP01UD, ECUACION, PP02UD, ECUACIONU2, DTMA01UD, DTMA02UD, DSCTO1, DSCTO2) VALUES ('09B', 'BEB001', 1190, '', 8500, '', 10, 10, 0, 0)
INSERT INTO TABPRE (KOLT, KOPR, PP01UD, ECUACION, PP02UD, ECUACIONU2, DTMA01UD, DTMA02UD, DSCTO1, DSCTO2) VALUES ('09B', 'ACE001', 0, '[0,10,CAPRCO1,1190][10,100,CAPRCO1,1071]#3', 0, '', 10, 10, 0, 0)
INSERT INTO CONFIEST (EMPRESA, MODALIDAD, NOMODALIDAD, ESUCURSAL, EBODEGA, ELISTAVEN, KOCARAC) VALUES ('01', 'BRX', 'Bruta', 'CAS', 'B01', 'TABPP09B', '')
INSERT INTO CONFIEST (EMPRESA, MODALIDAD, NOMODALIDAD, ESUCURSAL, EBODEGA, ELISTAVEN, KOCARAC) VALUES ('01', 'VAC', 'Vacia', 'CAS', 'B01', '', '')
)";

// Fixture for every price list test. Each test gets a fresh folder with a settings file and a demo
// database holding the kExtra rows. The server runs on a fixed clock, and machine DEMO-PDA-01 is
// validated for seller V01 before the test body sends JSON commands through Json and edits rows
// through Sql.
class WebPriceListTest : public testing::ServedFolderTest {
 protected:
  // Demo settings and the default extra rows. The subclasses below override SetUp to change either
  // one, but they still go through Start so the order of steps stays the same.
  void SetUp() override { Start(testsupport::DemoSettingsWithoutPort()); }

  // Order matters here: the settings file and the database are both written before StartServer, so
  // the server starts on them. The closing getSQL validator call names the same machine and seller
  // that every JSON request uses, and its reply is not checked.
  void Start(const std::string& ini, const char* extra = kExtra) {
    dir_.Write("WebSrv32.ini", ini);
    Status created = testsupport::CreateDemoDatabase(
        dir_.File("erp.db"), testsupport::DemoData::kSeed, extra);
    // A failed build returns from Start before the server starts. gtest then skips the test body,
    // because SetUp carries a fatal failure.
    ASSERT_TRUE(created.ok()) << created.message();
    // The server clock is fixed at 09:00:00, and that time shows up in the SQL log line that
    // OnlyTheModesWarehouseCounts checks.
    StartServer("2026-12-11 09:00:00");
    Get(port_, "/getSQL?validator=000|DEMO-PDA-01|V01");
  }

  // The reply of command `consulta` with `datos` (a JSON object text),
  // unzipped when the server zipped it.
  std::string Json(const std::string& consulta, const std::string& datos) {
    // consulta and datos are spliced in raw, so datos must already be valid JSON object text. uuid
    // "1" comes back in every reply, which is why the expected strings all carry it.
    std::string request = "{\"consulta\":\"" + consulta +
                          "\",\"uuid\":\"1\",\"maquina\":\"DEMO-PDA-01\","
                          "\"datos\":" +
                          datos + "}";
    // JsonTarget wraps the request text into the URL for machine DEMO-PDA-01.
    std::string reply = Get(port_, testing::JsonTarget("DEMO-PDA-01", request));
    std::string body = Body(reply);
    // Both capitalisations of the header are accepted. Only the encoding header decides whether
    // the body is inflated.
    if (reply.find("Content-Encoding: gzip") != std::string::npos ||
        reply.find("Content-encoding: gzip") != std::string::npos) {
      std::string text;
      // A body that will not inflate turns into "<not gzip>". The byte-for-byte comparisons then
      // fail visibly instead of comparing compressed bytes.
      if (!testing::Gunzip(body, &text)) return "<not gzip>";
      body = text;
    }
    // Trailing CR and LF are dropped so the expected strings can end at the closing brace. For
    // example, "...}] }\r\n" becomes "...}] }".
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) {
      body.pop_back();
    }
    return body;
  }

  // Runs statements on the same database file while the server is up. Several statements go one
  // per line, and the tests treat an empty result as success.
  std::string Sql(const std::string& sql) {
    return testsupport::ExecIn(dir_.File("erp.db"), sql);
  }
};

// The codes of the products of a reply, in order.
std::vector<std::string> Codes(const std::string& reply) {
  // Finds products only by objects whose first member is kopr. Scanning
  // `[{"kopr":"ACE001",...},{"kopr":"ARR001"` gives ACE001 and then ARR001.
  std::vector<std::string> out;
  size_t at = 0;
  while ((at = reply.find("{\"kopr\":\"", at)) != std::string::npos) {
    // Skips the 9 characters of `{"kopr":"` so substr starts at the code itself.
    at += 9;
    out.push_back(reply.substr(at, reply.find('"', at) - at));
  }
  return out;
}

// Every "member":[...] list of a reply, in order.
std::vector<std::string> Lists(const std::string& reply,
                               const std::string& member) {
  std::vector<std::string> out;
  size_t at = 0;
  // The key includes the opening bracket, so only array members match, never a scalar of the same
  // name.
  std::string key = "\"" + member + "\":[";
  while ((at = reply.find(key, at)) != std::string::npos) {
    // The cut ends at the first ']' after the key. It fits only lists of flat objects such as
    // prunneto and porcdescmax, whose objects hold no arrays.
    size_t end = reply.find(']', at);
    out.push_back(reply.substr(at, end - at + 1));
    // The next search starts from the closing bracket, so each list is taken once and in reply
    // order.
    at = end;
  }
  return out;
}

// First page of up to 20 products with no starting code, empty branch and seller V01. Text in
// `more` is spliced in just before the closing brace, so it must begin with a comma.
std::string ListRequest(const std::string& koen, const std::string& mode,
                        const std::string& more = "") {
  return "{\"koen\":\"" + koen +
         "\",\"suen\":\"\",\"kopr_desde\":\"\",\"top\":\"20\",\"modalidad\":"
         "\"" +
         mode + "\",\"vendedor\":\"V01\"" + more + "}";
}

using Codes_ = std::vector<std::string>;

TEST_F(WebPriceListTest, PriceListPageByteForByte) {
  // With top 1 the reply carries ACE001 alone. A successful reply has estado as the string "1", a
  // space after `"consulta":` and a datos array. Refusals differ: they have an estado object,
  // numero and lineas.
  EXPECT_EQ(
      Json(
          "PIDELISTAPRECIO",
          R"({"koen":"76111111","suen":"","kopr_desde":"","top":"1","modalidad":"VTA","vendedor":"V01"})"),
      "{\"consulta\": \"PIDELISTAPRECIO\",\"uuid\":\"1\",\"estado\":\"1\","
      "\"mensaje\":\"cc-cc-cj\",\"autonomia\":20,\"nombre\":\"01P\",\"datos\":"
      "[{\"kopr\":\"ACE001\",\"rtu\":12,\"mensaje\":\"\",\"tieneecuacion\":0,"
      "\"porciva\":19,\"porcimp\":0,\"descuentos\":[],\"venderen\":0,"
      "\"unidades\":[{\"nombre\":\"UN\",\"divisible\":\"S\",\"stockfisico\":"
      "240,\"stockteorico\":216,\"porcdescmax\":[{\"min\":0,\"max\":"
      "9999999999,\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,\"max\":"
      "9999999999,\"f\":1890,\"e\":0}]},{\"nombre\":\"CJ\",\"divisible\":"
      "\"S\",\"stockfisico\":20,\"stockteorico\":18,\"porcdescmax\":[{\"min\":"
      "0,\"max\":9999999999,\"f\":10,\"e\":0}],\"prunneto\":[{\"min\":0,"
      "\"max\":9999999999,\"f\":21500,\"e\":0}]}]}] }");
  // CAF001's discount; AZU001's ranges; the message encoded.
  std::string page = Json("PIDELISTAPRECIO", ListRequest("76111111", "VTA"));
  // Seven codes in code order. Since the page allows 20, the list ends here because the 01P list
  // holds no more products.
  EXPECT_EQ(Codes(page), (Codes_{"ACE001", "ARR001", "AZU001", "BEB001",
                                 "CAF001", "FID001", "VIN001"}));
  // The percent sign in the offer message comes back as the hex entity &#x25;, and the discount
  // appears as a single DESCPORC formula over the whole range.
  EXPECT_NE(page.find("\"mensaje\":\"Oferta: 5&#x25; de descuento por caja\""
                      ",\"tieneecuacion\":0,\"porciva\":19,\"porcimp\":0,"
                      "\"descuentos\":[{\"nombre\":\"DSCTO1\",\"tipo\":"
                      "\"DESCPORC\",\"formulas\":[{\"min\":0,\"max\":"
                      "9999999999,\"f\":5,\"e\":0}]}]"),
            std::string::npos)
      << page;
  // AZU001's three quantity bands come through as three prunneto objects, each with its own min
  // and max.
  EXPECT_NE(page.find("\"prunneto\":[{\"min\":0,\"max\":9,\"f\":1085,\"e\":0},"
                      "{\"min\":10,\"max\":49,\"f\":1045,\"e\":0},{\"min\":50,"
                      "\"max\":99999,\"f\":985,\"e\":0}]"),
            std::string::npos)
      << page;
  // FID001's live formula: its average cost plus 17 %, as the device's
  // price request gives it.
  EXPECT_NE(page.find("\"f\":935,"), std::string::npos) << page;
}

// Each call sends one page request and keeps only the product codes. `ge` is spliced raw after the
// seller, so it must carry its own leading comma.
TEST_F(WebPriceListTest, PagingAndFilters) {
  auto page = [&](const std::string& desde, const std::string& top,
                  const std::string& ge) {
    return Codes(Json("PIDELISTAPRECIO",
                      "{\"koen\":\"76111111\",\"suen\":\"\",\"kopr_desde\":\"" +
                          desde + "\",\"top\":\"" + top +
                          "\",\"modalidad\":\"VTA\",\"vendedor\":\"V01\"" + ge +
                          "}"));
  };
  // The starting code is left out by default, so starting at ARR001 with top 2 gives the next two
  // codes.
  EXPECT_EQ(page("ARR001", "2", ""), (Codes_{"AZU001", "BEB001"}));
  // With ge "1" the starting code itself is included.
  EXPECT_EQ(page("ARR001", "2", ",\"ge\":\"1\""), (Codes_{"ARR001", "AZU001"}));
  // An empty ge behaves the same as an absent one.
  EXPECT_EQ(page("ARR001", "2", ",\"ge\":\"\""), (Codes_{"AZU001", "BEB001"}));
  // VIN001 is the last code on the list, so nothing comes after it.
  EXPECT_EQ(page("VIN001", "5", ""), Codes_{});
  // A top of 0 is answered with an empty page, not with a refusal.
  EXPECT_EQ(page("", "0", ""), Codes_{});
  // A quote in the starting code is data.
  EXPECT_EQ(page("CAF001'", "1", ""), (Codes_{"FID001"}));
  // The page size is a whole number up to the configured maximum.
  for (const char* top : {"abc", "-1", "1.5", "10001", "1 OR 1=1"}) {
    // Each malformed or oversized top gets the standard refusal naming datos.top. Words,
    // negatives, fractions, 10001 and text with blanks are all turned away before any list is
    // read.
    EXPECT_EQ(Json("PIDELISTAPRECIO",
                   "{\"koen\":\"\",\"suen\":\"\",\"kopr_desde\":\"\",\"top\":"
                   "\"" +
                       std::string(top) +
                       "\",\"modalidad\":\"VTA\",\"vendedor\":\"V01\"}"),
              "{\"consulta\":\"PIDELISTAPRECIO\",\"uuid\":\"1\",\"numero\":"
              "\"\",\"estado\":{\"codigo\":\"0\",\"mensaje\":\"Dato requerido "
              "ausente o invalido: datos.top\"},\"lineas\":[]}")
        << top;
  }
}

TEST_F(WebPriceListTest, StagedSalesAndListChoice) {
  // Accepted staged sales: 216 ACE001 in B01 empties its stock; 100 ARR001
  // in the trucks' B02 counts too while B02 is a stock warehouse.
  ASSERT_EQ(Sql("INSERT INTO PDADETA (TIDO,NUDO,ENDO,NULIDO,KOPR,BOSULIDO,"
                "CAPRCO1,CAPRCO2,VALIDO) VALUES ('NVV','1','76111111',1,"
                "'ACE001','B01',216,18,'S')\n"
                "INSERT INTO PDADETA (TIDO,NUDO,ENDO,NULIDO,KOPR,BOSULIDO,"
                "CAPRCO1,VALIDO) VALUES ('NVV','2','76111111',1,'ARR001',"
                "'B02',500,'S')\n"
                "INSERT INTO PDADETA (TIDO,NUDO,ENDO,NULIDO,KOPR,BOSULIDO,"
                "CAPRCO1,VALIDO) VALUES ('NVV','3','76111111',1,'AZU001',"
                "'B01',9999,'')"),
            "");
  // Only the rows with VALIDO 'S' take stock. ACE001 and ARR001 drop off the page, while AZU001
  // stays even with 9999 staged, because that row has VALIDO empty.
  std::string page = Json("PIDELISTAPRECIO", ListRequest("76111111", "VTA"));
  EXPECT_EQ(Codes(page),
            (Codes_{"AZU001", "BEB001", "CAF001", "FID001", "VIN001"}));

  // The list: the customer's own (79444444 buys from 02P), the mode's when
  // the customer is "vacio", and the mode's under KOLTMOD.
  EXPECT_NE(Json("PIDELISTAPRECIO", ListRequest("79444444", "VTA"))
                .find("\"nombre\":\"02P\""),
            std::string::npos);
  // The customer code "vacio" takes the mode's list, 01P for VTA.
  EXPECT_NE(Json("PIDELISTAPRECIO", ListRequest("vacio", "VTA"))
                .find("\"nombre\":\"01P\""),
            std::string::npos);
  // 76111111 gets 01P under VTA but 02P under RUTA, so for RUTA the mode's list wins over the
  // customer's.
  EXPECT_NE(Json("PIDELISTAPRECIO", ListRequest("76111111", "RUTA"))
                .find("\"nombre\":\"02P\""),
            std::string::npos);
  // Refusals.
  auto refusal = [](const std::string& message) {
    // The shape of a refusal: empty numero, an estado object with codigo "0", and an empty lineas.
    return "{\"consulta\":\"PIDELISTAPRECIO\",\"uuid\":\"1\",\"numero\":\"\","
           "\"estado\":{\"codigo\":\"0\",\"mensaje\":\"" +
           message + "\"},\"lineas\":[]}";
  };
  // An unknown customer is refused before any list is chosen.
  EXPECT_EQ(Json("PIDELISTAPRECIO", ListRequest("99999999", "VTA")),
            refusal("No se encuentra la entidad"));
  // Mode VAC has an empty ELISTAVEN in kExtra and the customer "vacio" has no list either, so no
  // list can be chosen.
  EXPECT_EQ(Json("PIDELISTAPRECIO", ListRequest("vacio", "VAC")),
            refusal("No es posible determinar la lista de precio a utilizar "
                    "en la modalidad"));
  // The unknown mode is echoed in the message exactly as sent, quote included.
  EXPECT_EQ(Json("PIDELISTAPRECIO", ListRequest("vacio", "NADA'X")),
            refusal("Modalidad no existe NADA'X"));
  // The catalogue command answers an unknown mode with the same wording, under its own consulta
  // name.
  EXPECT_EQ(
      Json(
          "CONSULTAPRODUCTO",
          R"({"kopr_desde":"","top":"5","modalidad":"NADA","vendedor":"V01","stk_minimo":""})"),
      "{\"consulta\":\"CONSULTAPRODUCTO\",\"uuid\":\"1\",\"numero\":"
      "\"\",\"estado\":{\"codigo\":\"0\",\"mensaje\":\"Modalidad no "
      "existe NADA\"},\"lineas\":[]}");

  // A failed work table is answered, not an empty page.
  ASSERT_EQ(Sql("DROP TABLE MRELUD"), "");
  // Once MRELUD is gone, the page query fails and the reply is the refusal, not a page with no
  // products.
  EXPECT_EQ(Json("PIDELISTAPRECIO", ListRequest("76111111", "VTA")),
            refusal("error al consultar datos"));
}

TEST_F(WebPriceListTest, GrossListTaxesAndAutonomy) {
  // BRX comes from kExtra, and its list TABPP09B is the gross list 09B. The customer is empty, so
  // the mode's list is used.
  std::string page = Json("PIDELISTAPRECIO", ListRequest("", "BRX"));
  // Only the two products that have rows in 09B.
  EXPECT_EQ(Codes(page), (Codes_{"ACE001", "BEB001"}));
  // Gross ranges made net; BEB001 net of VAT and its beverage tax.
  EXPECT_NE(page.find("\"prunneto\":[{\"min\":0,\"max\":10,\"f\":1000,\"e\":0},"
                      "{\"min\":10,\"max\":100,\"f\":900,\"e\":0}]"),
            std::string::npos)
      << page;
  // BEB001's beverage tax of 18 shows as porcimp.
  EXPECT_NE(page.find("\"porcimp\":18,"), std::string::npos) << page;
  // The gross price is divided by both taxes together: 1190 / (1 + 0.19 + 0.18) = 1190 / 1.37 =
  // 868.61.
  EXPECT_NE(page.find("\"f\":868.61,"), std::string::npos) << page;
  // A tax marked as not for sales is left out.
  ASSERT_EQ(Sql("UPDATE TABIMPR SET NOAPLICEN='ventas' WHERE KOPR='BEB001'"),
            "");
  // The page is read again after the tax was marked NOAPLICEN='ventas'.
  page = Json("PIDELISTAPRECIO", ListRequest("", "BRX"));
  EXPECT_NE(page.find("\"porcimp\":0,"), std::string::npos) << page;
  // With the beverage tax left out, only VAT is taken off: 1190 / 1.19 = 1000.
  EXPECT_NE(page.find("\"f\":1000,"), std::string::npos) << page;
  // Autonomy: V01's right (20), none for an unknown seller.
  EXPECT_NE(page.find("\"autonomia\":20,"), std::string::npos);
  // Seller ZZZ is answered with autonomia 100, where V01 got 20 on the same mode.
  EXPECT_NE(
      Json(
          "PIDELISTAPRECIO",
          R"({"koen":"","suen":"","kopr_desde":"","top":"1","modalidad":"BRX","vendedor":"ZZZ"})")
          .find("\"autonomia\":100,"),
      std::string::npos);
}

TEST_F(WebPriceListTest, PerProductResolverGivesTheSamePage) {
  // A negative discount formula: "e" 1 in the group engine's page.
  ASSERT_EQ(Sql("UPDATE TABPRE SET EDSCTO1='pp01ud*0-3' WHERE KOLT='01P' AND "
                "KOPR='ARR001'"),
            "");
  // The same request through both commands: PIDELISTAPRECIO is the group engine's page and
  // PIDELISTAPRECIOVIE the per-product resolver's.
  std::string fast = Json("PIDELISTAPRECIO", ListRequest("76111111", "VTA"));
  std::string slow = Json("PIDELISTAPRECIOVIE", ListRequest("76111111", "VTA"));
  EXPECT_EQ(Codes(fast), Codes(slow));
  // Prices and maximum discounts must match list for list, in the same order.
  EXPECT_EQ(Lists(fast, "prunneto"), Lists(slow, "prunneto")) << slow;
  EXPECT_EQ(Lists(fast, "porcdescmax"), Lists(slow, "porcdescmax"));
  // The group engine marks the negative discount with "e":1. The per-product page writes its
  // formulas without an "e" member, which is why descuentos is not compared between the two.
  EXPECT_NE(fast.find("\"formulas\":[{\"min\":0,\"max\":9999999999,\"f\":-3,"
                      "\"e\":1}]"),
            std::string::npos)
      << fast;
  EXPECT_NE(slow.find("\"formulas\":[{\"min\":0,\"max\":9999999999,\"f\":-3}]"),
            std::string::npos)
      << slow;
  // venderen differs by resolver: the per-product page gives 1 for every product, and the group
  // engine page earlier gave 0.
  EXPECT_NE(slow.find("\"venderen\":1,"), std::string::npos);
  EXPECT_EQ(slow.find("\"venderen\":0,"), std::string::npos);
}

// The product objects of a reply, by code.
std::vector<std::pair<std::string, std::string>> Products(
    const std::string& reply) {
  // Splits a reply into one object text per product, paired with Codes by index. Both use the same
  // `{"kopr":"` search, so the two stay aligned.
  std::vector<std::pair<std::string, std::string>> out;
  std::vector<std::string> codes = Codes(reply);
  size_t at = reply.find("{\"kopr\":\"");
  for (size_t i = 0; i < codes.size(); ++i) {
    // Searching from at + 1 skips the current object's own start.
    size_t next = reply.find("{\"kopr\":\"", at + 1);
    // An object ends just before the comma that precedes the next object. The last one ends at the
    // reply's final ']', which closes datos. For `...{"kopr":"A",..},{"kopr":"B",..}] }` the two
    // texts are `{"kopr":"A",..}` and `{"kopr":"B",..}`.
    size_t end = next == std::string::npos ? reply.rfind(']') : next - 1;
    out.emplace_back(codes[i], reply.substr(at, end - at));
    at = next;
  }
  return out;
}

TEST_F(WebPriceListTest, AProductsPriceDoesNotDependOnItsPage) {
  // Every demo list: 01P, 02P by the customer's list and under KOLTMOD
  // (whose default formula refers to 01P, where FID001's formula is live),
  // the gross 03B.
  struct Case {
    // Customer code, empty for a mode whose list needs no customer.
    const char* koen;
    // Mode code sent as modalidad.
    const char* mode;
  } cases[] = {{"76111111", "VTA"},
               {"79444444", "VTA"},
               {"79444444", "RUTA"},
               {"", "BRU"}};
  for (const Case& c : cases) {
    // The full page that each product's object is then compared against.
    std::string page = Json("PIDELISTAPRECIO", ListRequest(c.koen, c.mode));
    auto products = Products(page);
    // At least two products, so the page holds neighbours that could affect a price and the loop
    // is not empty.
    ASSERT_GE(products.size(), 2u) << page;
    for (const auto& [code, object] : products) {
      // kopr_desde set to the code, with ge "1" and top "1", gives exactly that product. Seller
      // V02 also differs from the page's V01, so the object must not depend on the seller either.
      std::string alone =
          Json("PIDELISTAPRECIO",
               "{\"koen\":\"" + std::string(c.koen) +
                   "\",\"suen\":\"\",\"kopr_desde\":\"" + code +
                   "\",\"ge\":\"1\",\"top\":\"1\",\"modalidad\":\"" + c.mode +
                   "\",\"vendedor\":\"V02\"}");
      auto one = Products(alone);
      ASSERT_EQ(one.size(), 1u) << alone;
      // The whole product object must match byte for byte: units, stock, discounts and prices.
      EXPECT_EQ(one[0].second, object)
          << c.mode << " " << c.koen << " " << code;
    }
  }
  // FID001 in 02P, on a page whose other products refer to 01P where
  // FID001's own formula is live: its average cost plus its margin, as the
  // per-product resolver and the device's price request give it.
  auto fid001 = [&](const char* consulta) {
    // Returns every prunneto list of FID001's object, one per unit, or an empty list when FID001
    // is missing.
    for (const auto& [code, object] :
         Products(Json(consulta, ListRequest("79444444", "VTA")))) {
      if (code == "FID001") return Lists(object, "prunneto");
    }
    return std::vector<std::string>{};
  };
  std::vector<std::string> fast = fid001("PIDELISTAPRECIO");
  // Two units, so two price lists.
  ASSERT_EQ(fast.size(), 2u);
  // The first unit's price is a single range covering all quantities.
  EXPECT_EQ(fast[0],
            "\"prunneto\":[{\"min\":0,\"max\":9999999999,\"f\":920,\"e\":0}]");
  // The per-product resolver must give the same lists.
  EXPECT_EQ(fast, fid001("PIDELISTAPRECIOVIE"));
}

TEST_F(WebPriceListTest, WhatDoesNotEvaluateIsNotEvaluated) {
  // A band dividing by zero, a price past 1e15: -1 in both resolvers, never
  // a price of 0 or a number cut short.
  ASSERT_EQ(Sql("UPDATE TABPRE SET ECUACION='[0,10,caprco1,100/0]"
                "[10,99999,caprco1,90]#3' WHERE KOLT='01P' AND KOPR='AZU001'\n"
                "UPDATE TABPRE SET ECUACION='10000000000*1000000#3' WHERE "
                "KOLT='01P' AND KOPR='ARR001'\n"
                "UPDATE TABPRE SET ECUACION='[0,10,caprco1,pp02ud*nada]"
                "[10,99999,caprco1,90]#3' WHERE KOLT='01P' AND KOPR='BEB001'"),
            "");
  // AZU001: the band that divides by zero becomes -1 with "e":1, and the other band keeps its 90
  // with "e":0.
  std::string band =
      "\"prunneto\":[{\"min\":0,\"max\":10,\"f\":-1,\"e\":1},{\"min\":10,"
      "\"max\":99999,\"f\":90,\"e\":0}]";
  // ARR001: 10000000000 * 1000000 is 1e16, past 1e15, so the single range is -1 with "e":1 instead
  // of a shortened number.
  std::string huge =
      "\"prunneto\":[{\"min\":0,\"max\":9999999999,\"f\":-1,\"e\":1}]";
  struct Expected {
    const char* code;
    std::string fragment;
  } expected[] = {
      {"AZU001", band}, {"ARR001", huge}, {"BEB001", "\"f\":-1,\"e\":1}"}};
  // Both resolvers must agree on the rule.
  for (const char* consulta : {"PIDELISTAPRECIO", "PIDELISTAPRECIOVIE"}) {
    std::string page = Json(consulta, ListRequest("76111111", "VTA"));
    auto products = Products(page);
    for (const Expected& x : expected) {
      std::string object;
      for (const auto& [code, text] : products) {
        // The last matching object wins. It stays empty when the code is missing, and then the
        // fragment check fails.
        if (code == x.code) object = text;
      }
      EXPECT_NE(object.find(x.fragment), std::string::npos)
          << consulta << " " << x.code << " " << object;
    }
    // No price anywhere on the page comes out as 0, so a failed formula never becomes a free
    // product.
    EXPECT_EQ(page.find("\"f\":0,"), std::string::npos) << consulta << page;
  }
  // Database numbers keep their decimals in the per-product page too.
  EXPECT_NE(Json("PIDELISTAPRECIOVIE", ListRequest("76111111", "VTA"))
                .find("\"porciva\":19,\"porcimp\":20.500000,"),
            std::string::npos);
}

TEST_F(WebPriceListTest, Catalogue) {
  // A catalogue page of one product, with no stock minimum.
  const char* request =
      R"({"kopr_desde":"","top":"1","modalidad":"VTA","vendedor":"V01","stk_minimo":""})";
  // Byte-for-byte check of a catalogue entry: images, units without stock, and taxes with VAT as
  // __IVA__. Its estado is an object with codigo "1", unlike the price page's string.
  EXPECT_EQ(Json("CONSULTAPRODUCTO", request),
            "{\"consulta\": \"CONSULTAPRODUCTO\",\"uuid\":\"1\",\"estado\":{"
            "\"codigo\":\"1\",\"mensaje\":\"\"},\"autonomia\":0,\"datos\":[{"
            "\"kopr\":\"ACE001\",\"nokopr\":\"Aceite vegetal 1 L\",\"ficha\":"
            "\"Aceite 100&#x25; vegetal.\",\"fmpr\":\"ALI\",\"pfpr\":\"ABA\","
            "\"hfpr\":\"\",\"rubro\":\"COM\",\"marca\":\"ALR\",\"imagen\":["
            "\"2.jpg\",\"1.png\"],\"rtu\":12,\"peso\":1,\"volumen\":1,"
            "\"unidades\":[{\"nombre\":\"UN\",\"divisible\":\"S\"},{\"nombre\":"
            "\"CJ\",\"divisible\":\"S\"}],\"impuestos\":[{\"codigo\":"
            "\"__IVA__\",\"porcentaje\":19}]}] }");
  // Requests up to 20 catalogue products with the given stock minimum, spliced raw between quotes.
  auto page = [&](const std::string& minimo) {
    return Json("CONSULTAPRODUCTO",
                "{\"kopr_desde\":\"\",\"top\":\"20\",\"modalidad\":\"VTA\","
                "\"vendedor\":\"V01\",\"stk_minimo\":\"" +
                    minimo + "\"}");
  };
  // The catalogue lists nine products, including LEC001 and SER001, which the 01P price page did
  // not show.
  std::string all = page("");
  EXPECT_EQ(Codes(all),
            (Codes_{"ACE001", "ARR001", "AZU001", "BEB001", "CAF001", "FID001",
                    "LEC001", "SER001", "VIN001"}));
  // Accented letters come back as hex entities such as &#xe9;.
  EXPECT_NE(all.find("\"nokopr\":\"Caf&#xe9; molido 250 g\",\"ficha\":"
                     "\"Caf&#xe9; tostado y molido. Origen: Colombia.\""),
            std::string::npos)
      << all;
  // BEB001 carries both VAT and its beverage tax, in that order.
  EXPECT_NE(all.find("\"impuestos\":[{\"codigo\":\"__IVA__\",\"porcentaje\":"
                     "19},{\"codigo\":\"BEB\",\"porcentaje\":18}]"),
            std::string::npos);
  // Stock over the listed warehouses, each product once.
  EXPECT_EQ(Codes(page("100")),
            (Codes_{"ACE001", "ARR001", "AZU001", "BEB001", "FID001"}));
  // A minimum of "0" already drops SER001, so an empty minimum means no stock filter at all.
  EXPECT_EQ(Codes(page("0")), (Codes_{"ACE001", "ARR001", "AZU001", "BEB001",
                                      "CAF001", "FID001", "LEC001", "VIN001"}));
  // Exponent notation is refused as stk_minimo, as is text after a number.
  EXPECT_NE(page("1e3").find("datos.stk_minimo"), std::string::npos);
  EXPECT_NE(page("1;DROP TABLE MAEPR").find("datos.stk_minimo"),
            std::string::npos);
  // Marks BEB001's beverage tax as not for sales, as in GrossListTaxesAndAutonomy.
  ASSERT_EQ(Sql("UPDATE TABIMPR SET NOAPLICEN='ventas' WHERE KOPR='BEB001'"),
            "");
  // After the change the BEB tax disappears from the catalogue as well.
  EXPECT_EQ(page("").find("\"codigo\":\"BEB\""), std::string::npos);

  // The count reply names itself CONTARPRODUCTO, not the requested CUENTAPRODUCTOS. The count is
  // the string "9", matching the nine catalogue products.
  EXPECT_EQ(Json("CUENTAPRODUCTOS", R"({"modalidad":"VTA","vendedor":"V01"})"),
            "{\"consulta\": \"CONTARPRODUCTO\",\"uuid\":\"1\",\"estado\":{"
            "\"codigo\":\"1\",\"mensaje\":\"\"},\"autonomia\":0,\"datos\":[{"
            "\"cantidad\":\"9\" }] }");
  // A mode with no list is refused in the standard shape, under the requested name.
  EXPECT_EQ(Json("CUENTAPRODUCTOS", R"({"modalidad":"VAC","vendedor":"V01"})"),
            "{\"consulta\":\"CUENTAPRODUCTOS\",\"uuid\":\"1\",\"numero\":\"\","
            "\"estado\":{\"codigo\":\"0\",\"mensaje\":\"lista de precio vacia "
            "en la modalidad\"},\"lineas\":[]}");
  // After MAEPREM is dropped, the count query fails.
  ASSERT_EQ(Sql("DROP TABLE MAEPREM"), "");
  // The count failure keeps the count's own shape, with codigo "0", the error message and cantidad
  // "0".
  EXPECT_EQ(Json("CUENTAPRODUCTOS", R"({"modalidad":"VTA","vendedor":"V01"})"),
            "{\"consulta\": \"CONTARPRODUCTO\",\"uuid\":\"1\",\"estado\":{"
            "\"codigo\":\"0\",\"mensaje\":\"error al consultar datos\"},"
            "\"autonomia\":0,\"datos\":[{\"cantidad\":\"0\" }] }");
  // The catalogue query fails too once MAEPREM is gone.
  EXPECT_NE(page("").find("error al consultar datos"), std::string::npos);
}

// Same fixture with "Bodegas del Stock teorico" cleared, recording type 1 and automatic SQL
// logging, on the same kExtra rows.
class WebPriceListSingleWarehouseTest : public WebPriceListTest {
 protected:
  void SetUp() override {
    // Each WithSetting returns a new settings text, so the three changes are chained on ini.
    std::string ini =
        testsupport::WithSetting(testsupport::DemoSettingsWithoutPort(),
                                 "Bodegas del Stock teorico", "");
    ini = testsupport::WithSetting(ini, "Tipo de Grabacion", "1");
    ini = testsupport::WithSetting(ini, "SESION.LOGAUTOMATICO", "SI");
    // Goes through Start, so the order of writing, building and validating stays the same as in
    // the base fixture.
    Start(ini);
  }
};

TEST_F(WebPriceListSingleWarehouseTest, OnlyTheModesWarehouseCounts) {
  ASSERT_EQ(Sql("INSERT INTO PDADETA (TIDO,NUDO,ENDO,NULIDO,KOPR,BOSULIDO,"
                "CAPRCO1,VALIDO) VALUES ('NVV','2','76111111',1,'ARR001',"
                "'B02',500,'S')\n"
                "INSERT INTO PDADETA (TIDO,NUDO,ENDO,NULIDO,KOPR,BOSULIDO,"
                "CAPRCO1,VALIDO) VALUES ('NVV','3','76111111',1,'AZU001',"
                "'B01',270,'S')"),
            "");
  // ARR001's 500 staged in B02 no longer removes it, while AZU001's 270 in B01 does. Only the
  // mode's warehouse counts here, whereas StagedSalesAndListChoice dropped ARR001 through B02.
  EXPECT_EQ(
      Codes(Json("PIDELISTAPRECIO", ListRequest("76111111", "VTA"))),
      (Codes_{"ACE001", "ARR001", "BEB001", "CAF001", "FID001", "VIN001"}));
  // The catalogue's stock minimum applies the same single-warehouse count.
  EXPECT_EQ(
      Codes(Json(
          "CONSULTAPRODUCTO",
          R"({"kopr_desde":"","top":"20","modalidad":"VTA","vendedor":"V01","stk_minimo":"100"})")),
      (Codes_{"ACE001", "ARR001", "BEB001", "FID001"}));
  // Recording type 1: the per-product page is not read.
  EXPECT_NE(Json("PIDELISTAPRECIOVIE", ListRequest("76111111", "VTA"))
                .find("\"nombre\":\"01P\",\"datos\":[] }"),
            std::string::npos);
  // The missing mode leaves its note in the SQL log, line breaks as
  // blanks.
  Json("CUENTAPRODUCTOS",
       "{\"modalidad\":\"NADA\\nDELETE\",\"vendedor\":\"\"}");
  // The SQL log written under SESION.LOGAUTOMATICO.
  std::string log = dir_.Read("monitoreo_001.TXT");
  // The JSON "\n" in the mode reaches the log as a blank. The line starts with the fixed clock's
  // time and ends with CRLF.
  EXPECT_NE(log.find("-- 09:00:00 modalidad no encontrada??? empresa->01 "
                     "modalidad->NADA DELETE\r\n"),
            std::string::npos)
      << log;
}

// An ERP whose TABIMPR has no NOAPLICEN: every product tax applies, and
// no statement names the missing column.
class WebPriceListWithoutNoaplicenTest : public WebPriceListTest {
 protected:
  void SetUp() override {
    // kExtra plus one statement that drops the column, on its own line like the others. The string
    // is static, so the pointer Start receives stays valid.
    static const std::string extra =
        std::string(kExtra) + "ALTER TABLE TABIMPR DROP COLUMN NOAPLICEN\n";
    Start(testsupport::DemoSettingsWithoutPort(), extra.c_str());
  }
};

TEST_F(WebPriceListWithoutNoaplicenTest, EveryTaxApplies) {
  // BRX again: BEB001's beverage tax still applies with no column to exclude it.
  std::string page = Json("PIDELISTAPRECIO", ListRequest("", "BRX"));
  EXPECT_NE(page.find("\"porcimp\":18,"), std::string::npos) << page;
  // The catalogue entry for AZU001, the first code after the starting code, lists both taxes.
  std::string catalogue = Json(
      "CONSULTAPRODUCTO",
      R"({"kopr_desde":"AZU001","top":"1","modalidad":"VTA","vendedor":"V01","stk_minimo":""})");
  EXPECT_NE(catalogue.find("\"impuestos\":[{\"codigo\":\"__IVA__\","
                           "\"porcentaje\":19},{\"codigo\":\"BEB\","
                           "\"porcentaje\":18}]"),
            std::string::npos)
      << catalogue;
}

}  // namespace
}  // namespace kelmar
