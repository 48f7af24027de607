// The formula variables stage and the evaluator's SQL form against the
// embedded engine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/logs.h"
#include "db/engine/connection.h"
#include "platform/clock.h"
#include "pricing/formula_data.h"
#include "pricing/formula_variables.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

// Builds an embedded database holding TABPRE, PNOMDIM, TABPP, MAEPREM, MAEPR, TDISSUCO and MAEEN,
// so LLENATABMACRO and RESUECUSQL run against real SQL.
class FormulaDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        OpenEmbeddedConnection(dir_.File("erp.db"), &clock_, &db_).ok());
    std::string tabpre =
        "CREATE TABLE TABPRE (KOLT char(3), KOPR char(13), PP01UD float, "
        "ECUACION varchar(250), PP02UD float, ECUACIONU2 varchar(250), "
        "MG01UD float, EMG01UD varchar(250), MG02UD float, EMG02UD "
        "varchar(250), DTMA01UD float, EDTMA01UD varchar(250), DTMA02UD "
        "float, EDTMA02UD varchar(250)";
    // Fourteen float columns, F15 to F28.
    for (int i = 15; i <= 28; ++i) {
      tabpre += ", F" + std::to_string(i) + " float";
    }
    tabpre +=
        ", DESC1 float, EDESC1 varchar(250), FLETE float, EFLETE "
        "varchar(250))\n";
    // P'1 is written with a doubled quote; TDISSUCO has an all-blank row with 3 and a company 01
    // row with 99, and MAEPR stays empty.
    ASSERT_EQ(
        Sql(tabpre +
            "INSERT INTO TABPRE (KOLT, KOPR, PP01UD, ECUACION, FLETE) VALUES "
            "('01P','P''1',1000,'',7)\n"
            "CREATE TABLE PNOMDIM (CODIGO char(10), NOMBRE char(30), "
            "DEPENDENCI char(12), VALOR float)\n"
            "INSERT INTO PNOMDIM VALUES ('MARGEN','Margen','Valor_propio',15)\n"
            "INSERT INTO PNOMDIM VALUES ('RECARGO','Recargo','Por_succomu',0)\n"
            "CREATE TABLE TABPP (KOLT char(3), OPERA varchar(200))\n"
            "INSERT INTO TABPP VALUES ('01P','XX                          "
            "  *')\n"
            "INSERT INTO TABPP VALUES ('02P','123456789012345678901234 *')\n"
            "CREATE TABLE MAEPREM (EMPRESA char(2), KOPR char(13), PM "
            "float)\n"
            "INSERT INTO MAEPREM VALUES ('01','P''1',200)\n"
            "INSERT INTO MAEPREM VALUES ('02','P''1',900)\n"
            "CREATE TABLE MAEPR (KOPR char(13), RLUD float, CAMICO float, "
            "TTREPR float, LTSUBIC float, PESOUBIC float)\n"
            "CREATE TABLE TDISSUCO (EMPRESA char(2), KOSU char(3), KOPA "
            "char(3), KOCI char(3), KOCM char(3), RECARGO float)\n"
            "INSERT INTO TDISSUCO VALUES ('','','','','',3)\n"
            "INSERT INTO TDISSUCO VALUES ('01','','','','',99)\n"
            "CREATE TABLE MAEEN (KOEN char(13), SUEN char(10), ZOEN "
            "char(3))\n"),
        "");
    ctx_.odbc = db_.get();
    ctx_.logs = &logs_;
    ctx_.clock = &clock_;
    // Company 01 selects the MAEPREM row with PM 200 rather than 900.
    ctx_.empresa = "01";
  }

  std::string Sql(const std::string& batch) {
    Status s = db_->NewStatement()->Execute(batch);
    return s.ok() ? "" : s.message();
  }

  // Reads the OPERA text of one list so the tests can see what LLENATABMACRO left in it.
  std::string Opera(const char* list) {
    auto st = db_->NewStatement();
    EXPECT_TRUE(st->Execute(std::string("SELECT OPERA FROM TABPP WHERE "
                                        "KOLT='") +
                            list + "'")
                    .ok());
    bool row = false;
    EXPECT_TRUE(st->Fetch(&row).ok());
    std::string text;
    bool is_null = false;
    EXPECT_TRUE(st->GetText(0, &text, &is_null).ok());
    return text;
  }

  testing::TempDir dir_;
  FixedClock clock_{LocalTime{2024, 3, 5, 10, 30, 0, 0, 2}};
  Logs logs_{&clock_, dir_.path()};
  std::unique_ptr<Connection> db_;
  Context ctx_;
};

TEST_F(FormulaDbTest, LoadsVariablesAndMovesOperaOnce) {
  FormulaVariables vars;
  std::vector<std::string> warnings;
  auto warn = [&](const std::string& w) { warnings.push_back(w); };
  LLENATABMACRO(ctx_, &vars, warn);
  EXPECT_TRUE(warnings.empty());
  // The next test keeps 27 rows with the three tables dropped, so the other four come from those
  // tables, two of them the PNOMDIM rows.
  EXPECT_EQ(vars.rows().size(), 27u + 2 + 2);
  EXPECT_EQ(vars.Find("MARGEN")->value, 15);
  // The kind is compared with its trailing blanks.
  EXPECT_EQ(vars.Find("FLETE")->kind, "Por_tabpp   ");
  EXPECT_EQ(vars.followable().back(), "FLETE");
  // The moved list is left alone, the other moved once.
  const std::string moved = "XX                            *";
  EXPECT_EQ(Opera("01P"), moved);
  EXPECT_EQ(Opera("02P"), "XX                           *");
  // A second load must leave both OPERA texts as the first load left them.
  LLENATABMACRO(ctx_, &vars, warn);
  EXPECT_EQ(Opera("01P"), moved);
  EXPECT_EQ(Opera("02P"), "XX                           *");
}

TEST_F(FormulaDbTest, MissingTablesReadAsEmptyWithAWarning) {
  ASSERT_EQ(Sql("DROP TABLE PNOMDIM\nDROP TABLE TABPP\nDROP TABLE TABPRE\n"),
            "");
  FormulaVariables vars;
  std::vector<std::string> warnings;
  LLENATABMACRO(ctx_, &vars,
                [&](const std::string& w) { warnings.push_back(w); });
  EXPECT_EQ(vars.rows().size(), 27u);
  // Loading still finishes, and the missing tables are reported through the callback at least
  // twice.
  EXPECT_GE(warnings.size(), 2u);
}

TEST_F(FormulaDbTest, SqlFormJoinsKeylessTables) {
  FormulaVariables vars;
  LLENATABMACRO(ctx_, &vars, [](const std::string&) {});
  // The evaluator reaches the loaded variables through ctx_.tabmacro, so it is set before
  // FormulaDb and the environment are made.
  ctx_.tabmacro = &vars;
  FormulaDb data(ctx_);
  FormulaEnv env = MakeFormulaEnv(ctx_, &data);
  PricingKeys keys;
  keys.kopr = "P'1";
  keys.kolt = "01P";
  DocumentValues doc;
  struct Case {
    const char* formula;
    double want;
    bool evaluated;
  } cases[] = {
      {"PP01UD*1.19#3", 1190, true},
      {"pm*(1+margen/100)#3", 230, true},
      {"PP01UD+PM+RECARGO+FLETE#3", 1210, true},
      // Integer division stays the database's.
      {"PP01UD+7/2#7", 1003, true},
      {"PP01UD/(PM-200)", 0, false},
      {"RLUD*2#3", 2, true},  // no MAEPR row: 1
  };
  // Worked: PP01UD+PM+RECARGO+FLETE is 1000+200+3+7=1210, so RECARGO takes the all-blank TDISSUCO
  // row's 3, not company 01's 99; pm*(1+margen/100) is 200*1.15=230, names matched whatever their
  // case; 7/2 gives 3, hence 1003.
  for (const Case& c : cases) {
    FormulaResult r = RESUECUSQL(env, keys, c.formula, doc);
    EXPECT_EQ(r.evaluated, c.evaluated) << c.formula;
    // A failed evaluation, such as the division by zero when PM is 200, reports evaluated false
    // with value 0.
    EXPECT_DOUBLE_EQ(r.value, c.want) << c.formula;
  }
  keys.kolt = "02P";
  // List 02P has no TABPRE row, and the evaluation is reported as not done.
  EXPECT_FALSE(RESUECUSQL(env, keys, "PP01UD*2", doc).evaluated);
}

}  // namespace
}  // namespace kelmar
