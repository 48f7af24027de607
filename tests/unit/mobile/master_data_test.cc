#include "mobile/master_data.h"

#include <gtest/gtest.h>

#include <string>

#include "mobile/validator.h"
#include "support/context_fixture.h"

namespace kelmar {
namespace {

// PageSize trims the token and accepts only plain digits up to nine characters, returning them as
// text. The ten-digit "1234567890" is refused, as are empty, blank, signed, decimal and expression
// tokens, so nothing but a bare number can reach the TOP clause.
TEST(MasterDataTest, PageSizesAreNumbers) {
  struct Case {
    const char* token;
    const char* size;  // nullptr: refused
  } cases[] = {
      {"20", "20"},
      {" 20 ", "20"},
      {"0", "0"},
      {"123456789", "123456789"},
      {"1234567890", nullptr},
      {"", nullptr},
      {"  ", nullptr},
      {"-1", nullptr},
      {"1.5", nullptr},
      {"20+1", nullptr},
      {"1 PWFU FROM TABFU --", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> size = PageSize(c.token);
    if (c.size == nullptr) {
      EXPECT_FALSE(size.has_value()) << c.token;
    } else {
      // value_or puts a visible placeholder into the failure output when an expected size is
      // refused instead of returned.
      EXPECT_EQ(size.value_or("<refused>"), c.size) << c.token;
    }
  }
}

TEST(MasterDataTest, WeekdayTokens) {
  for (const char* ok :
       {"TODOS", "LUN", "mar", "Mie", "JUE", "vie", "SAB", "DOM"}) {
    EXPECT_TRUE(IsWeekdayToken(ok)) << ok;
  }
  for (const char* bad :
       {"todos", "", "LU", "LUNES", " LUN", "LUN='S' OR 1=1 --"}) {
    EXPECT_FALSE(IsWeekdayToken(bad)) << bad;
  }
}

// Each part is padded with blanks, so short input gives a 23-character key (two empty parts give
// 23 blanks). Longer parts are kept whole: 14 and 11 digits give a 25-character key.
TEST(MasterDataTest, CustomerKeyPadsButNeverCuts) {
  EXPECT_EQ(CustomerKey("123", "1"), "123          1         ");
  EXPECT_EQ(CustomerKey("", ""), std::string(23, ' '));
  EXPECT_EQ(CustomerKey("12345678901234", "12345678901"),
            "1234567890123412345678901");
}

// With a single warehouse, the stock test sits in the MAEST join on KOSU and KOBO.
// stock_expression ("S") goes in verbatim before the reserved-quantity subtraction, the last code
// becomes the exclusive lower bound 'A''1', and assignments add the TABFUPR EXISTS on the seller.
TEST(MasterDataTest, ProductSyncTexts) {
  ProductSyncInput in;
  in.top = "20";
  in.stock_filter = true;
  in.last_code = "A'1";
  in.branch = "CAS";
  in.warehouse = "B01";
  in.seller = "V01";
  in.empresa = "01";
  in.main_list = "01P";
  in.assignments = true;
  in.stock_expression = std::string(1, 'S');
  EXPECT_EQ(
      ProductSyncPageSql(in),
      " SELECT TOP 20 MAEPR.KOPR,MAEPR.NOKOPR,MAEPR.UD01PR,MAEPR.UD02PR,"
      "MAEPR.FMPR,MAEPR.PFPR,MAEPR.POIVPR,TABPRE.PP01UD as "
      "PRECIO1,TABPRE.PP02UD as PRECIO2,LTRIM(RTRIM(MAEPROBS.MENSAJE01)) AS "
      "MENSAJE  FROM MAEPR WITH (NOLOCK)  INNER JOIN MAEPREM WITH (NOLOCK) ON "
      "MAEPREM.KOPR=MAEPR.KOPR AND MAEPREM.EMPRESA='01'  LEFT JOIN TABPRE "
      "WITH (NOLOCK) ON TABPRE.KOPR = MAEPR.KOPR and TABPRE.KOLT='01P'  LEFT "
      "JOIN MAEPROBS WITH (NOLOCK) ON MAEPROBS.KOPR=MAEPR.KOPR  INNER JOIN "
      "MAEST WITH (NOLOCK) ON MAEST.KOPR=MAEPR.KOPR and MAEST.KOSU='CAS' and "
      "MAEST.KOBO='B01' and  (S-COALESCE((SELECT SUM(PDADETA.CAPRCO1)  FROM "
      "PDADETA WITH (NOLOCK)  WHERE PDADETA.KOPR=MAEPR.KOPR  AND "
      "PDADETA.BOSULIDO='B01'  AND PDADETA.VALIDO='S'),0))  > 0  WHERE "
      "MAEPR.KOPR>'A''1'  AND NOT COALESCE(MAEPR.BLOQUEAPR,'') IN "
      "('V','T','X')  AND COALESCE(MAEPR.ATPR,'') <> 'OCU'  AND EXISTS ( "
      "SELECT * FROM TABFUPR WITH (NOLOCK) WHERE TABFUPR.KOFU='V01' AND "
      "TABFUPR.KOPR=MAEPR.KOPR )  ORDER BY MAEPR.KOPR ASC ");
  // With one_warehouse off, warehouse_list is inserted verbatim, parentheses included. The stock
  // test moves into the WHERE clause as a sum over that list minus reservations. Turning
  // assignments off drops the TABFUPR EXISTS, and the count form has no TOP and no ORDER BY.
  in.one_warehouse = false;
  in.warehouse_list = "('B01','B02')";
  in.assignments = false;
  EXPECT_EQ(
      ProductSyncCountSql(in),
      " SELECT COUNT(*) AS CUANTOS FROM MAEPR WITH (NOLOCK)  INNER JOIN "
      "MAEPREM WITH (NOLOCK) ON MAEPREM.KOPR=MAEPR.KOPR AND "
      "MAEPREM.EMPRESA='01'  LEFT JOIN TABPRE WITH (NOLOCK) ON TABPRE.KOPR = "
      "MAEPR.KOPR and TABPRE.KOLT='01P'  LEFT JOIN MAEPROBS WITH (NOLOCK) ON "
      "MAEPROBS.KOPR=MAEPR.KOPR  WHERE MAEPR.KOPR>'A''1'  AND NOT "
      "COALESCE(MAEPR.BLOQUEAPR,'') IN ('V','T','X')  AND "
      "COALESCE(MAEPR.ATPR,'') <> 'OCU' AND (SELECT COALESCE(SUM (S ),0) "
      "FROM MAEST WITH (NOLOCK) WHERE MAEST.KOPR = MAEPR.KOPR AND MAEST.KOBO "
      "in ('B01','B02')) - (SELECT COALESCE(SUM(PDADETA.CAPRCO1),0) FROM "
      "PDADETA WITH (NOLOCK) WHERE PDADETA.KOPR=MAEPR.KOPR AND "
      "PDADETA.BOSULIDO in ('B01','B02') AND PDADETA.VALIDO='S') > 0 ");
}

// The search form joins stock on the warehouse list and filters the family on PFPR because
// by_super_family is set. The search text, quote doubled to O''H, goes into LIKE tests on both
// code and name, and the lower bound on KOPR is the empty literal.
TEST(MasterDataTest, ProductSearchText) {
  ProductSearchInput in;
  in.top = "5";
  in.stock_filter = true;
  in.search = "O'H";
  in.price_list = "01P";
  in.family_filter = true;
  in.by_super_family = true;
  in.family = "ABA";
  in.seller = "V02";
  in.assignments = true;
  in.one_warehouse = false;
  in.warehouse_list = "('B01')";
  in.stock_expression = std::string(1, 'S');
  EXPECT_EQ(
      ProductSearchSql(in),
      " SELECT top 5 MAEPR.KOPR, NOKOPR, UD01PR, UD02PR, TABPRE.PP01UD as "
      "PRECIO1, TABPRE.PP02UD as PRECIO2, FMPR, PFPR  ,MAEST.KOSU, MAEST.KOBO "
      " FROM MAEPR WITH (NOLOCK)  INNER JOIN MAEST WITH (NOLOCK) ON "
      "MAEST.KOPR=MAEPR.KOPR and MAEST.KOBO in ('B01') and "
      "(S-coalesce((SELECT SUM(PDADETA.CAPRCO1)  FROM PDADETA WITH (NOLOCK)  "
      "WHERE PDADETA.KOPR=MAEPR.KOPR  AND PDADETA.BOSULIDO in ('B01')  AND "
      "PDADETA.VALIDO='S'),0))  > 0  LEFT JOIN TABPRE WITH (NOLOCK) ON "
      "TABPRE.KOPR = MAEPR.KOPR and TABPRE.KOLT = '01P'  WHERE MAEPR.KOPR > "
      "''  and not coalesce(MAEPR.BLOQUEAPR,'') in ('V','T','X')  AND "
      "COALESCE(MAEPR.ATPR,'') <> 'OCU'  and MAEPR.PFPR = 'ABA' and ( "
      "upper(MAEPR.KOPR) like '%O''H%' or upper(NOKOPR) like '%O''H%' ) AND "
      "EXISTS ( SELECT * FROM TABFUPR WITH (NOLOCK) WHERE KOFU='V02' AND "
      "TABFUPR.KOPR=MAEPR.KOPR )  ORDER BY MAEPR.KOPR ASC ");
}

// The seller's quote is doubled both in the own-customer test and in the TABFUEN EXISTS. The count
// form has no key bound; the page form below adds one.
TEST(MasterDataTest, CustomerTexts) {
  CustomerSyncInput in;
  in.top = "20";
  in.seller = "V'1";
  in.key = CustomerKey("1", "");
  in.assignments = true;
  EXPECT_EQ(CustomerSyncCountSql(in),
            "SELECT count(*) AS CUANTOS  FROM MAEEN WITH (NOLOCK)  WHERE ( "
            "KOFUEN = 'V''1'  AND TIEN IN ('C','A')  AND "
            "COALESCE(BLOQUEADO,0)=0 )  OR EXISTS ( SELECT * FROM TABFUEN "
            "WITH (NOLOCK) WHERE TABFUEN.KOFU='V''1' AND "
            "TABFUEN.KOEN=MAEEN.KOEN ) ");
  const std::string columns =
      "KOEN,NOKOEN,RTEN,coalesce(SUEN,'') as suc,substring(LVEN,6,3) as "
      "KOLT,rtrim(LVEN) as LVEN,ZOEN,CAST(REPLACE(SUBSTRING(DIACOBRA,1,1),' "
      "','_')+REPLACE(SUBSTRING(DIACOBRA,2,1),' "
      "','_')+REPLACE(SUBSTRING(DIACOBRA,3,1),' "
      "','_')+REPLACE(SUBSTRING(DIACOBRA,4,1),' "
      "','_')+REPLACE(SUBSTRING(DIACOBRA,5,1),' "
      "','_')+REPLACE(SUBSTRING(DIACOBRA,6,1),' "
      "','_')+REPLACE(SUBSTRING(DIACOBRA,7,1),' ','_') AS CHAR(7) ) "
      "DIACOBRA,LTRIM(RTRIM(CASE WHEN COALESCE(RUTALUN,0)=0 THEN '' ELSE "
      "CAST(RUTALUN AS VARCHAR(10)) END))+','+LTRIM(RTRIM(CASE WHEN "
      "COALESCE(RUTAMAR,0)=0 THEN '' ELSE CAST(RUTAMAR AS VARCHAR(10)) "
      "END))+','+LTRIM(RTRIM(CASE WHEN COALESCE(RUTAMIE,0)=0 THEN '' ELSE "
      "CAST(RUTAMIE AS VARCHAR(10)) END))+','+LTRIM(RTRIM(CASE WHEN "
      "COALESCE(RUTAJUE,0)=0 THEN '' ELSE CAST(RUTAJUE AS VARCHAR(10)) "
      "END))+','+LTRIM(RTRIM(CASE WHEN COALESCE(RUTAVIE,0)=0 THEN '' ELSE "
      "CAST(RUTAVIE AS VARCHAR(10)) END))+','+LTRIM(RTRIM(CASE WHEN "
      "COALESCE(RUTASAB,0)=0 THEN '' ELSE CAST(RUTASAB AS VARCHAR(10)) "
      "END))+','+LTRIM(RTRIM(CASE WHEN COALESCE(RUTADOM,0)=0 THEN '' ELSE "
      "CAST(RUTADOM AS VARCHAR(10)) END)) AS RUTADIAS,GPSLAT AS "
      "LATITUD,GPSLON AS LONGITUD, TIPOSUC,DIEN,NOKOCI,NOKOCM ,CASE WHEN "
      "TIPORUC = '6' THEN 'FCV' ELSE 'BLV' END as TIPODOCVEN  FROM MAEEN "
      "WITH (NOLOCK)  LEFT JOIN TABCI WITH (NOLOCK) ON TABCI.KOPA=MAEEN.PAEN "
      "AND TABCI.KOCI=MAEEN.CIEN  LEFT JOIN TABCM WITH (NOLOCK) ON "
      "TABCM.KOPA=MAEEN.PAEN AND TABCM.KOCI=MAEEN.CIEN AND "
      "TABCM.KOCM=MAEEN.CMEN ";
  // CustomerKey("1", "") gives "1" followed by 22 blanks, the full 23-character key used as the
  // exclusive lower bound on KOEN+SUEN in both branches.
  const std::string key = "1" + std::string(22, ' ');
  EXPECT_EQ(CustomerSyncPageSql(in),
            "SELECT TOP 20 " + columns +
                " WHERE ( 1=1  AND KOFUEN = 'V''1'  AND TIEN IN ('C','A')  "
                "AND COALESCE(BLOQUEADO,0)=0  AND KOEN+SUEN > '" +
                key +
                "' )  OR EXISTS ( SELECT * FROM TABFUEN WITH (NOLOCK) WHERE "
                "KOFU='V''1' AND TABFUEN.KOEN=MAEEN.KOEN AND "
                "MAEEN.KOEN+MAEEN.SUEN > '" +
                key + "' )  ORDER BY KOEN,SUEN ");
  // With include_blocked, the all-customers form keeps only the customer-type filter. The seller,
  // blocked and key tests are gone, and no TOP appears even though top is still "20".
  in.include_blocked = true;
  EXPECT_EQ(CustomerSyncAllSql(in), "SELECT " + columns +
                                        " WHERE TIEN IN ('C','A')  ORDER BY "
                                        "KOEN,SUEN ");

  // The weekday token "LUN" selects the zone column DESP_LUN. The search text appears in three
  // LIKE tests (name, code, tax id), and blocked customers stay excluded.
  CustomerSearchInput search;
  search.top = "20";
  search.seller = "V01";
  search.search = "sol";
  search.weekday = "LUN";
  search.assignments = true;
  EXPECT_EQ(CustomerSearchSql(search),
            " SELECT TOP 20 cli.KOEN as codigo,cli.NOKOEN as nombre,cli.RTEN "
            "as rut,coalesce(cli.SUEN, '') as sucursal ,substring(LVEN, 6, "
            "3) as KOLT ,rtrim(LVEN) as KOLTREAL  FROM MAEEN as cli WITH "
            "(NOLOCK)  LEFT JOIN TABZO as zona  WITH (NOLOCK) on cli.ZOEN = "
            "zona.KOZO  WHERE ( cli.KOFUEN = 'V01'  OR EXISTS ( SELECT * "
            "FROM TABFUEN WITH (NOLOCK) WHERE TABFUEN.KOFU='V01' AND "
            "TABFUEN.KOEN=cli.KOEN )  ) AND zona.DESP_LUN = 'S' and ( "
            "upper(cli.NOKOEN) like '%sol%' or upper(cli.KOEN) like '%sol%' "
            "or upper(cli.RTEN) like '%sol%' )  AND "
            "COALESCE(cli.BLOQUEADO,0)=0  ORDER BY cli.KOEN, cli.SUEN");
}

// The last zone code becomes the exclusive lower bound on KOZO with its quote doubled.
TEST(MasterDataTest, ZoneTexts) {
  EXPECT_EQ(ZoneSyncPageSql("20", "Z'1"),
            "SELECT TOP 20+ KOZO, DESP_LUN, DESP_MAR, DESP_MIE, DESP_JUE, "
            "DESP_VIE, DESP_SAB, DESP_DOM  FROM TABZO WITH (NOLOCK)  WHERE "
            "KOZO > 'Z''1'  ORDER BY KOZO asc");
}

// Refused tokens answer the empty result without a statement reaching the
// database; the count and all-customers forms ignore the page size.
class MasterDataRefusalTest : public testing::ScriptedContextTest {
 protected:
  std::string Run(const std::string& command) {
    // Starting from "<unset>" means a command that never writes its answer fails the equality
    // checks instead of passing as an empty reply.
    std::string answer = "<unset>";
    MobileSettings settings;
    settings.empresa = "01";
    RunCommand(ctx_, settings, command, &answer, nullptr);
    return answer;
  }
};

TEST_F(MasterDataRefusalTest, RefusedTokensRunNoSql) {
  struct Case {
    const char* command;
    const char* reply;
  } cases[] = {
      {"SPROD|x|false|||CAS|B01||V01", ""},
      {"JSPROD|1;DROP TABLE MAEPR|false|||CAS|B01||V01", "{}"},
      {"SCLI|20 OR 1=1|V01|||", ""},
      {"JSCLI||V01|||", "{}"},
      {"SZON|1 PWFU FROM TABFU --|", ""},
      {"JSZON|-1||", "{}"},
      {"BPROD|a|false||ACE|CAS|B01|01P||||V01", ""},
      {"JBPROD||false||ACE|CAS|B01|01P||||V01", "{}"},
      {"BCLI|20|V01||LUN='S' OR 1=1 --", ""},
      {"JBCLI|20|V01||todos", "{}"},
      {"BCLI|2x|V01||TODOS", ""},
  };
  for (const Case& c : cases) {
    // Clearing before each case makes the emptiness check see only that command's statements.
    db_.executed.clear();
    EXPECT_EQ(Run(c.command), c.reply) << c.command;
    EXPECT_TRUE(db_.executed.empty()) << c.command << ": " << db_.executed[0];
  }
  // Counts and "todos" do not use the page size.
  for (const char* command :
       {"SPROD||false|||CAS|B01|contar|V01", "SCLI|x|V01|||contar",
        "SCLI||V01||| todos ", "SZON|||contar"}) {
    db_.executed.clear();
    Run(command);
    // Only the fact that a statement ran is checked here, not the reply.
    EXPECT_FALSE(db_.executed.empty()) << command;
  }
}

}  // namespace
}  // namespace kelmar
