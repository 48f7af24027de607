/*
 * Tests the pricing formula evaluator RESUECUSQL and the helpers around it against in-memory data.
 * The fixture builds a FormulaVariables table from a few named variables plus the TABPRE column
 * list. It points a FormulaEnv at a FakeData seam and fixes the dates, time of day, company and
 * keys that every case relies on. Tests then run formula text through Run, or call RESUELVERANGO,
 * PONEPRECIO, PONEDESC and the table builders directly. They check the value, the evaluated flag,
 * or the SQL text FakeData records, and its price-read counter shows how often rows were read.
 */
#include "pricing/formula.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pricing/expression.h"
#include "pricing/formula_variables.h"
#include "pricing/price_list.h"
#include "pricing/price_request.h"
#include "pricing/ranges.h"

namespace kelmar {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

// TABPRE's columns: the 28 fixed ones and one user-defined pair.
const std::vector<std::string>& TabpreColumns() {
  // Built once, on the first call: the 18 named columns, then fillers from "FIJA18" to "FIJA27".
  // Each filler takes the current size as its suffix, which makes the fixed part exactly 28 wide.
  static const std::vector<std::string> columns = [] {
    std::vector<std::string> c = {
        "KOPR",       "KOLT",      "PP01UD",   "ECUACION",  "PP02UD",
        "ECUACIONU2", "MG01UD",    "EMG01UD",  "MG02UD",    "EMG02UD",
        "DTMA01UD",   "EDTMA01UD", "DTMA02UD", "EDTMA02UD", "C_INSUMOS",
        "C_MAQUINAS", "C_M_OBRA",  "C_FABRIC"};
    while (c.size() < 28) c.push_back("FIJA" + std::to_string(c.size()));
    // DESC1 lands at index 28 and EDESC1 at 29; DiscountColumnsByOpera writes row.columns[28] and
    // relies on this.
    c.push_back("DESC1");
    c.push_back("EDESC1");
    return c;
  }();
  return columns;
}

// A data seam over in-memory rows. Its query runs the SELECT's expression
// with the qualified names replaced by the rows' values, and fails when a
// name has no value, like a database that cannot bind a column.
class FakeData : public FormulaData {
 public:
  // list -> column -> value
  std::map<std::string, std::map<std::string, Value>> tabpre;
  // QueryResult substitutes these numbers for their fully qualified names; any name not here and
  // not a number column of list 01P stays unbound.
  std::map<std::string, double> qualified;  // "MAEPREM.PM" -> value
  // When false, ReadProductValues leaves its output untouched and reports no product.
  bool maepr_found = true;
  std::array<double, 5> maepr{2, 3, 4, 5, 6};
  std::string zone = "Z1";
  // Holds every SQL string given to QueryResult, in call order, so tests can check both the count
  // and the exact text.
  std::vector<std::string> queries;
  // Goes up on each ReadPriceRow call; the self-reference test bounds it.
  int price_reads = 0;

  // A row is found only when the list is in tabpre and the product is "P1". Every TabpreColumns
  // name is emitted in order even when the row is not found, so column positions never shift.
  PriceRow ReadPriceRow(std::string_view product,
                        std::string_view list) override {
    ++price_reads;
    PriceRow row;
    auto it = tabpre.find(std::string(list));
    row.found = it != tabpre.end() && product == "P1";
    for (const std::string& c : TabpreColumns()) {
      // Names starting with "E" and the two key columns default to an empty string; all others
      // default to 0.0.
      Value v = c.rfind("E", 0) == 0 || c == "KOPR" || c == "KOLT"
                    ? Value(std::string())
                    : Value(0.0);
      if (row.found && it->second.count(c)) v = it->second.at(c);
      row.columns.push_back({c, v});
    }
    return row;
  }
  bool ReadProductValues(std::string_view,
                         std::array<double, 5>* values) override {
    if (maepr_found) *values = maepr;
    return maepr_found;
  }
  std::string ReadCustomerZone(std::string_view, std::string_view) override {
    return zone;
  }
  // Expects the form "SELECT 1.0*<expr> AS RESUL FROM ...", where offset 11 is the length of
  // "SELECT 1.0*". Only number columns of list 01P are replaced, as TABPRE.<column>, and then the
  // qualified names. The "1.0*" is put back before parsing, and any parse or evaluation failure
  // returns false.
  bool QueryResult(const std::string& sql, double* resul) override {
    queries.push_back(sql);
    size_t from = sql.find(" AS RESUL FROM ");
    std::string expression = sql.substr(11, from - 11);
    for (const auto& [list, row] : tabpre) {
      if (list != "01P") continue;
      for (const auto& [column, value] : row) {
        if (value.is_number()) {
          expression = ReplaceName(expression, "TABPRE." + column,
                                   std::to_string(value.number()));
        }
      }
    }
    for (const auto& [name, value] : qualified) {
      expression = ReplaceName(expression, name, std::to_string(value));
    }
    auto tree = ParseExpression("1.0*" + expression);
    return tree && EvaluateExpression(**tree, resul);
  }
};

class FormulaTest : public testing::Test {
 protected:
  FormulaTest() {
    // MARGEN is the only variable with its own value, 15, which "MARGEN*2" turns into 30. EDOX
    // shows that a Por_maeddo variable does not evaluate here.
    vars_ =
        FormulaVariables::Build({{"MARGEN", "Margen", "Valor_propio", 15},
                                 {"DENS", "Densidad", "Por_producto", 0},
                                 {"RAPPEL", "Rappel", "Por_zona", 0},
                                 {"FLETE", "Flete", "Por_succomu", 0},
                                 {"EDOX", "Doc", "Por_maeddo", 0},
                                 {"PMSUC", "Precio sucursal", "Por_maepr", 0}},
                                TabpreColumns());
    env_.vars = &vars_;
    env_.data = &data_;
    env_.empresa = "01";
    // 2024-03-05 lies inside the 01/03/24-31/03/24 date groups. 10:30, which is 37800 seconds,
    // lies inside 08:00-12:00 but not inside 11:00-12:00.
    env_.today = sys_days(std::chrono::year(2024) / 3 / 5);
    env_.now_seconds = 10 * 3600 + 30 * 60;
    // With feemdo equal to today, F(FE)..F(FE+3) contains HOY. fe01vedo, 2024-04-04, is outside
    // March, so the F(F1V) case falls through to its second group and gives 2.
    env_.feemdo = env_.today;
    env_.fe01vedo = sys_days(std::chrono::year(2024) / 4 / 4);
    env_.feulvedo = env_.fe01vedo;
    keys_.kopr = "P1";
    keys_.kolt = "01P";
    keys_.endo = "C1";
    // The default list 01P prices PP01UD at 1000, so "PP01UD*1.19#3" gives 1190.
    data_.tabpre["01P"]["PP01UD"] = Value(1000.0);
  }

  // Sets both the document quantities and the key quantities to q, so CAPRCO1 and CAPRCO2 read the
  // same value; each call starts from an empty DocumentValues.
  FormulaResult Run(const std::string& formula, double q = 0) {
    DocumentValues doc;
    doc.caprco1 = doc.caprco2 = q;
    keys_.cantidad1 = keys_.cantidad2 = q;
    return RESUECUSQL(env_, keys_, formula, doc);
  }

  FormulaVariables vars_;
  FakeData data_;
  FormulaEnv env_;
  PricingKeys keys_;
};

// Quantity 10 gives 100, so a value equal to one group's maximum and the next group's minimum
// takes the earlier group. For "2*[...]+[...]" at 5, the first chain matches [2,9] for 4 and the
// second matches only [0,0,0,20], so the result is 2*4+20 = 28. "<02P>..." gives 0 because the
// fixture has no list 02P.
TEST_F(FormulaTest, FormulaTable) {
  struct Case {
    const char* formula;
    double q;
    double want;
  } cases[] = {
      {"PP01UD*1.19#3", 0, 1190},
      {"{10}*100", 0, 90},
      {"{4+6}*1000#3", 0, 900},
      {"[0,10,CAPRCO1,100][10,99999,CAPRCO1,90]", 5, 100},
      {"[0,10,CAPRCO1,100][10,99999,CAPRCO1,90]", 10, 100},
      {"[0,10,CAPRCO1,100][10,99999,CAPRCO1,90]", 50, 90},
      {"[0,10,caprco1,100][10,99999,CAPRCO1,90]", -1, 90},
      {"MARGEN*2", 0, 30},
      {"[F(01/03/24),F(31/03/24),F(HOY),1][0,0,0,2]", 0, 1},
      {"[F(01/03/24),F(31/03/24),F(F1V),1][0,0,0,2]", 0, 2},
      {"[F(FE),F(FE+3),F(HOY),1][0,0,0,2]", 0, 1},
      {"[H(08:00),H(12:00),H(AHORA),1][0,0,0,2]", 0, 1},
      {"[H(11:00),H(12:00),H(AHORA),1][0,0,0,2]", 0, 2},
      {"2*[0,1,CAPRCO1,3][2,9,CAPRCO1,4]+[0,1,CAPRCO1,10][0,0,0,20]", 5, 28},
      {"vanedo+VABRDO+1", 0, 1},
      {"<02P>PP01UD*0.9#3", 0, 0},
      {"12.3456#X", 0, 12},
  };
  for (const Case& c : cases) {
    FormulaResult r = Run(c.formula, c.q);
    EXPECT_TRUE(r.evaluated) << c.formula;
    EXPECT_DOUBLE_EQ(r.value, c.want) << c.formula << " q " << c.q;
  }
  // "1000" followed by 58 "+0" is 120 characters, so the final "+7" begins past 120, and the
  // expected 1000 shows it is not evaluated.
  std::string long_formula = "1000";
  for (int i = 0; i < 58; ++i) long_formula += "+0";
  EXPECT_DOUBLE_EQ(Run(long_formula + "+7").value, 1000);
  // "#X" rounds to env_.def_redon decimals: 12 with the default, and 12.35 once def_redon is 2.
  env_.def_redon = 2;
  EXPECT_DOUBLE_EQ(Run("12.3456#X").value, 12.35);
}

// Every formula here must come back unevaluated with value 0, and none may produce a query,
// including text that carries statement separators.
TEST_F(FormulaTest, WhatCannotBeEvaluated) {
  for (const char* formula :
       {"5/(CAPRCO1-5)", "PP01UD*NADA", "1,5", "[1,2,3]", "", "#3",
        "[0,1,CAPRCO1,2", "{10*100", "(1+2", "1<2", "<01", "EDOX*2",
        "[F(01/03/24),F(31/03/24),F(HOY),DIFF(HOY,FE)][0,0,0,2]",
        "[F(32/03/24),F(31/03/24),F(HOY),1][0,0,0,2]",
        "[H(08:00),H(25:00),H(AHORA),1][0,0,0,2]", "1);DELETE FROM X;--",
        "PP01UD,KOPR"}) {
    // Quantity 5 turns "5/(CAPRCO1-5)" into a division by zero.
    FormulaResult r = Run(formula, 5);
    EXPECT_FALSE(r.evaluated) << formula;
    EXPECT_EQ(r.value, 0) << formula;
  }
  // Nothing unreadable ever reached the database.
  EXPECT_TRUE(data_.queries.empty()) << data_.queries[0];
}

TEST_F(FormulaTest, ReferencesFollowOtherLists) {
  data_.tabpre["02P"]["PP01UD"] = Value(500.0);
  // The price comes from the referenced list: 500*2 = 1000, not 01P's 1000.
  EXPECT_DOUBLE_EQ(Run("<02P>PP01UD*2#3").value, 1000);
  // A lower-case stored formula is followed, rewritten for its own list.
  data_.tabpre["03P"]["ECUACION"] = Value("mg01ud*2+1#3");
  data_.tabpre["03P"]["PP01UD"] = Value(7.0);
  data_.tabpre["03P"]["MG01UD"] = Value(4.0);
  // The stored lower-case formula wins over the stored 7: MG01UD 4 gives 4*2+1 = 9.
  EXPECT_DOUBLE_EQ(Run("<03P>PP01UD#3").value, 9);
  // An upper-case one only when the stored value is 0.
  data_.tabpre["03P"]["ECUACION"] = Value("PP01UD*0");
  // The stored 7 is nonzero, so the upper-case "PP01UD*0" is ignored.
  EXPECT_DOUBLE_EQ(Run("<03P>PP01UD#3").value, 7);
  // A column the row lacks ends the text.
  EXPECT_FALSE(Run("<02P>NOEXISTE+1").evaluated);
}

TEST_F(FormulaTest, SelfReferenceStopsAfterTwentyPasses) {
  data_.tabpre["01P"]["PP01UD"] = Value(0.0);
  // A zero price whose upper-case formula refers back to its own list is followed on every pass,
  // so only the pass limit ends it.
  data_.tabpre["01P"]["ECUACION"] = Value("<01P>PP01UD+1#3");
  FormulaResult r = Run("<01P>PP01UD+1#3");
  EXPECT_FALSE(r.evaluated);
  EXPECT_LE(data_.price_reads, kMaxReferencePasses);
}

TEST_F(FormulaTest, SqlFormJoinsTablesOnceWithQuotedKeys) {
  data_.qualified["MAEPREM.PM"] = 100;
  data_.qualified["TABZO.RAPPEL"] = 10;
  // Quotes inside the keys appear doubled in the SQL, as 'P''1'. The customer key feeds only the
  // zone lookup, which FakeData answers with "Z1".
  keys_.kopr = "P'1";
  keys_.endo = "C'1";
  Run("PM+PM+RAPPEL+PP01UD*0#3");
  ASSERT_EQ(data_.queries.size(), 1u);
  // PM appears twice, yet MAEPREM is listed once in FROM; each joined table adds its own WHERE
  // conditions.
  EXPECT_EQ(data_.queries[0],
            "SELECT 1.0*MAEPREM.PM+MAEPREM.PM+TABZO.RAPPEL+TABPRE.PP01UD*0 AS "
            "RESUL FROM MAEPREM,TABZO,TABPRE WHERE  MAEPREM.EMPRESA='01' AND "
            "MAEPREM.KOPR='P''1'  AND TABZO.KOZO='Z1'  AND TABPRE.KOPR='P''1' "
            "AND TABPRE.KOLT='01P' ");
}

TEST_F(FormulaTest, ProductValuesReplaceMaeprColumns) {
  data_.maepr = {2.123456789, 3.6, 4, 5, 6};
  // The expected 212346 shows that RLUD enters as 2.12346, with five decimals, before the
  // multiply; CAMICO, the second value, adds 3.6.
  EXPECT_DOUBLE_EQ(Run("RLUD*100000+CAMICO#7").value, 212346 + 3.6);
  // MAEPREM stays joined; PMSUC reads 1.
  data_.maepr_found = false;
  data_.qualified["MAEPREM.PM"] = 5;
  // With no product row, RLUD and PMSUC each read 1 and PM comes from the query, so 1 + 1 + 5 = 7.
  EXPECT_DOUBLE_EQ(Run("RLUD+PMSUC+PM#7").value, 7);
}

TEST_F(FormulaTest, DocumentNamesAreWholeNames) {
  // Matching ignores case but takes only whole names: both spellings of vanedo are replaced, while
  // VANEDOX is kept.
  EXPECT_EQ(ReplaceName("vanedo+VANEDOX+Vanedo", "VANEDO", "3"), "3+VANEDOX+3");
  DocumentValues doc;
  doc.vanedo = 10;
  doc.vaneli = 2;
  // Document values feed the lower-case names directly: 10*2 = 20.
  EXPECT_DOUBLE_EQ(RESUECUSQL(env_, keys_, "vanedo*vaneli#3", doc).value, 20);
}

TEST_F(FormulaTest, NestedBracketTestsAreBounded) {
  std::string formula = "1";
  // Wraps the text 20 times, each level making the previous text the tested value of a new group.
  for (int i = 0; i < 20; ++i) formula = "[0,9," + formula + ",1][0,0,0,2]";
  EXPECT_FALSE(Run(formula).evaluated);
  EXPECT_TRUE(Run("[0,9,[0,9,1,1][0,0,0,2],3][0,0,0,4]").evaluated);
}

TEST_F(FormulaTest, RangeFormulas) {
  keys_.cantidad1 = keys_.cantidad2 = 7;
  // The empty group "[]" and the group that tests X are dropped, which leaves two ranges; "a" and
  // "b" become tags and the last argument is the ratio.
  auto ranges = RESUELVERANGO(
      env_, "[1,9,CAPRCO1,PP01UD*0.5][10,20,caprco2,CAPRCO2*10][][5,6,X,1]#3",
      keys_, "a", "b", 0);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].minimo, 1);
  EXPECT_EQ(ranges[0].maximo, 9);
  EXPECT_EQ(ranges[0].valor, 500);
  EXPECT_FALSE(ranges[0].flag);
  EXPECT_EQ(ranges[0].tag2, "b");
  // Ratio 0 counts as 1: the middle of 10 and 20.
  EXPECT_EQ(ranges[1].valor, 150);
  // Ratio 4 turns the bounds 10 and 20 into 2.5 and 5, and CAPRCO2 is evaluated at their midpoint,
  // 3.75.
  ranges = RESUELVERANGO(env_, "[10,20,CAPRCO2,CAPRCO2]#1", keys_, "", "", 4);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].minimo, 2.5);
  EXPECT_EQ(ranges[0].maximo, 5);
  EXPECT_EQ(ranges[0].valor, 3.75);
  // Date, time and other groups give open ranges.
  ranges = RESUELVERANGO(env_,
                         "[F(01/03/24),F(31/03/24),F(HOY),5][F(01/01/24),F(02/"
                         "01/24),F(HOY),6][H(08:00),H(12:00),H(AHORA),7][0,10,"
                         "3,8][0,1,3,9]",
                         keys_, "", "", 1);
  // The January group does not hold today and is dropped. The time group comes second with its
  // flag set, and the last group, whose tested 3 is outside 0..1, yields 0.
  ASSERT_EQ(ranges.size(), 4u);
  EXPECT_EQ(ranges[0].valor, 5);
  EXPECT_FALSE(ranges[0].flag);
  EXPECT_EQ(ranges[0].maximo, kOpenRangeMax);
  EXPECT_EQ(ranges[1].valor, 7);
  EXPECT_TRUE(ranges[1].flag);
  EXPECT_EQ(ranges[2].valor, 8);
  EXPECT_EQ(ranges[3].valor, 0);
  // A tested value that is not a quantity, a group with three fields, and an unclosed group each
  // give no ranges.
  EXPECT_TRUE(
      RESUELVERANGO(env_, "[0,1,PP01UD*2+1,5]", keys_, "", "", 1).empty());
  EXPECT_TRUE(RESUELVERANGO(env_, "[0,1,CAPRCO1]", keys_, "", "", 1).empty());
  EXPECT_TRUE(RESUELVERANGO(env_, "[0,1,CAPRCO1,5", keys_, "", "", 1).empty());
  // "e" is 0 for the value 100 and 1 for -5.
  EXPECT_EQ(
      TOKENRANGO({{1, 10, 100, false, "", ""}, {11, 20, -5, false, "", ""}}),
      "{\"min\":1,\"max\":10,\"f\":100,\"e\":0},{\"min\":11,\"max\":20,"
      "\"f\":-5,\"e\":1}");
}

TEST_F(FormulaTest, PricesByListType) {
  data_.tabpre["01P"]["PP01UD"] = Value(1000.0);
  data_.tabpre["01P"]["PP02UD"] = Value(0.0);
  data_.tabpre["01P"]["ECUACIONU2"] = Value("PP01UD*12");
  data_.tabpre["01P"]["DTMA01UD"] = Value(20.0);
  data_.tabpre["01P"]["EDTMA02UD"] = Value("5*2");
  ListRow list;
  list.row = data_.ReadPriceRow("P1", "01P");
  list.melt = "N";
  DocumentValues doc;
  UnitPrice u[2];
  // A net list with tax 19 turns 1000 into 1190 gross; the price is read as stored, so calculado
  // stays false.
  PONEPRECIO(env_, keys_, list, 19, false, 0, doc, u);
  EXPECT_EQ(u[0].neto, 1000);
  EXPECT_EQ(u[0].bruto, 1190);
  EXPECT_FALSE(u[0].calculado);
  EXPECT_EQ(u[0].descuento_maximo, 20);
  // PP02UD is 0, so the upper-case ECUACIONU2 applies: 1000*12 = 12000, with calculado set.
  EXPECT_EQ(u[1].neto, 12000);
  EXPECT_TRUE(u[1].calculado);
  // DTMA02UD is 0, so the maximum comes from its formula, 5*2 = 10.
  EXPECT_EQ(u[1].descuento_maximo, 10);
  // Gross prices of a net list keep the company's decimals.
  data_.tabpre["01P"]["PP01UD"] = Value(10.5);
  list.row = data_.ReadPriceRow("P1", "01P");
  env_.def_redon = 2;
  // With 2 decimals and the extra rate 10, impuesto is 10% of 10.5, which is 1.05. Then 10.5 +
  // 1.995 + 1.05 = 13.545, which rounds to 13.55.
  PONEPRECIO(env_, keys_, list, 19, true, 10, doc, u);
  EXPECT_DOUBLE_EQ(u[0].impuesto, 1.05);
  EXPECT_DOUBLE_EQ(u[0].bruto, 13.55);
  list.melt = "B";
  data_.tabpre["01P"]["PP01UD"] = Value(1190.0);
  list.row = data_.ReadPriceRow("P1", "01P");
  // A gross list divides 1190 by 1.19 to get a net of 1000.
  PONEPRECIO(env_, keys_, list, 19, false, 0, doc, u);
  EXPECT_EQ(u[0].neto, 1000);
  EXPECT_EQ(u[0].bruto, 1190);
  list.melt = "X";
  // An unknown list type gives a net price of 0.
  PONEPRECIO(env_, keys_, list, 19, false, 0, doc, u);
  EXPECT_EQ(u[0].neto, 0);
  // A price formula that breaks is reported, not priced at 0 silently.
  data_.tabpre["01P"]["ECUACION"] = Value("pp01ud/0");
  list.row = data_.ReadPriceRow("P1", "01P");
  list.melt = "N";
  PONEPRECIO(env_, keys_, list, 19, false, 0, doc, u);
  EXPECT_FALSE(u[0].evaluado);
}

TEST_F(FormulaTest, DiscountColumnsByOpera) {
  // Columns 29-30 (DESC1/EDESC1) and, added here, 31-36.
  PriceRow row = data_.ReadPriceRow("P1", "01P");
  row.columns[28].second = Value(10.0);
  // Three pairs: 20 at the marked position, then a zero, then 5.
  for (double v : {20.0, 0.0, 5.0}) {
    row.columns.push_back({"X", Value(v)});
    row.columns.push_back({"EX", Value(std::string())});
  }
  row.columns.push_back({"Y", Value(0.0)});
  row.columns.push_back({"EY", Value("1+1")});  // lower-case: live
  row.columns.push_back({"Z", Value(50.0)});
  row.columns.push_back({"EZ", Value(std::string())});
  ListRow list;
  list.row = row;
  // Position 30 (the second pair) marked: not a discount; past the end is
  // blank.
  list.opera = "XX" + std::string(27, ' ') + "P";
  DocumentValues doc;
  // The marked 20 and the stored 0 are skipped, leaving 10, 5, the live 1+1 = 2, and 50. These
  // compound to 0.9*0.95*0.98*0.5 = 0.41895, so the total is 1000 - 418.95 = 581.05.
  Discounts d = PONEDESC(env_, keys_, list, 1000, doc);
  EXPECT_EQ(d.d[0], 10);
  EXPECT_EQ(d.d[1], 5);
  EXPECT_EQ(d.d[2], 2);
  EXPECT_EQ(d.d[3], 50);
  EXPECT_DOUBLE_EQ(d.total, 1000 - 1000 * 0.9 * 0.95 * 0.98 * 0.5);
  double none[4] = {0, 0, 0, 0};
  // With nothing applied the whole 10 remains; after 5, what remains is 100*(1 - 0.9/0.95), about
  // 5.26; after 100, nothing remains.
  EXPECT_DOUBLE_EQ(RemainingDiscount(10, none), 10);
  double five[4] = {5, 0, 0, 0};
  EXPECT_NEAR(RemainingDiscount(10, five), 100 * (1 - 0.9 / 0.95), 1e-12);
  double all[4] = {100, 0, 0, 0};
  EXPECT_EQ(RemainingDiscount(10, all), 0);
}

TEST(BrandTable, Treatments) {
  EXPECT_EQ(BrandTreatment(' '), 1);
  EXPECT_EQ(BrandTreatment('3'), 4);
  EXPECT_EQ(BrandTreatment('U'), 5);
  EXPECT_EQ(BrandTreatment('|'), 7);
  EXPECT_EQ(BrandTreatment('$'), 9);
  EXPECT_EQ(BrandTreatment('\xD1'), 10);
  // '~' yields 1, the same as a space.
  EXPECT_EQ(BrandTreatment('~'), 1);
}

TEST(FormulaVariablesTable, BuiltInsDefinedAndColumns) {
  std::vector<std::string> columns = TabpreColumns();
  columns.push_back("DESC2");
  columns.push_back("EDESC2");
  columns.push_back("PP01UD");  // a 33rd column already known
  // " PP01UD " is trimmed and replaces the built-in PP01UD; of the two ZETA rows, the first one,
  // Por_zona, is kept.
  FormulaVariables t =
      FormulaVariables::Build({{" PP01UD ", "Lista", "Valor_propio", 10},
                               {"ZETA", "Z", "Por_zona", 0},
                               {"ZETA", "otra", "Por_entidad", 0}},
                              columns);
  // 27 built-ins plus ZETA, DESC1 and DESC2; the extra PP01UD adds nothing, and the E-prefixed
  // formula columns are not variables.
  EXPECT_EQ(t.rows().size(), 27u + 1 + 2);  // PP01UD hides a built-in
  const FormulaVariable* pp = t.Find("PP01UD");
  ASSERT_NE(pp, nullptr);
  EXPECT_EQ(pp->kind, "Valor_propio");
  EXPECT_EQ(pp->value, 10);
  // Kinds are padded with spaces to 12 characters.
  EXPECT_EQ(t.Find("ZETA")->kind, "Por_zona    ");
  EXPECT_EQ(t.Find("DESC2")->kind, "Por_tabpp   ");
  EXPECT_EQ(t.Find("DESC2")->description, "DESC2");
  EXPECT_EQ(t.Find("EDESC2"), nullptr);
  EXPECT_EQ(t.Find("A_FABRICAR")->kind, "Valor_orden ");
  // Find matches case exactly.
  EXPECT_EQ(t.Find("pp01ud"), nullptr);
  for (size_t i = 1; i < t.rows().size(); ++i) {
    EXPECT_LT(t.rows()[i - 1].code, t.rows()[i].code);
  }
  std::vector<std::string> want = {"PP01UD", "PP02UD",   "RLUD",     "MG01UD",
                                   "MG02UD", "DTMA01UD", "DTMA02UD", "DESC1",
                                   "DESC2",  "PP01UD"};
  // Keeps column order, including the PP01UD added as the 33rd column.
  EXPECT_EQ(t.followable(), want);
  // Exactly 28 columns: no column variables.
  columns.resize(28);
  // With exactly 28 columns, only the 27 built-ins remain.
  EXPECT_EQ(FormulaVariables::Build({}, columns).rows().size(), 27u);
}

}  // namespace
}  // namespace kelmar
