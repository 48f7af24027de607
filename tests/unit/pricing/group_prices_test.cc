// The group price engine against the embedded engine: one row per state,
// constants and rates, gross lists, the reshaping into ranges, and the
// fixed number of statements whatever the page's length.
#include "pricing/group_prices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/logs.h"
#include "db/engine/connection.h"
#include "platform/clock.h"
#include "pricing/formula_variables.h"
#include "pricing/group_cache.h"
#include "pricing/group_functions.h"
#include "pricing/list_imitation.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

// Counts the statements sent through it.
class CountingConnection : public Connection {
 public:
  // Forwards calls to a connection it does not own, so inner must outlive this wrapper.
  explicit CountingConnection(Connection* inner) : inner_(inner) {}
  // Every Execute on a statement made here adds one to count, however many lines the SQL holds;
  // all other calls pass straight through.
  std::unique_ptr<Statement> NewStatement() override {
    class Counting : public Statement {
     public:
      Counting(std::unique_ptr<Statement> s, int* n)
          : s_(std::move(s)), n_(n) {}
      Status Execute(std::string_view sql) override {
        ++*n_;
        return s_->Execute(sql);
      }
      int ColumnCount() const override { return s_->ColumnCount(); }
      const ColumnDescription& Column(int i) const override {
        return s_->Column(i);
      }
      Status Fetch(bool* has_row) override { return s_->Fetch(has_row); }
      Status GetText(int i, std::string* v, bool* is_null) override {
        return s_->GetText(i, v, is_null);
      }
      Status NextResult(bool* more) override { return s_->NextResult(more); }

     private:
      std::unique_ptr<Statement> s_;
      int* n_;
    };
    // Each wrapper keeps a pointer to count, so this connection must outlive every statement it
    // hands out.
    return std::make_unique<Counting>(inner_->NewStatement(), &count);
  }
  // Tests reset this to 0 before the calls they measure.
  int count = 0;

 private:
  Connection* inner_;
};

// Sql runs these newline-separated statements as one batch. 01P's OPERA has a '*' after "XX" and a
// run of spaces, while 02P, 03B and 04D hold only "XX". 03B is the only list with MELT 'B', and
// 04D alone has a default formula, pp01ud*3. TABMO rates US$ at 900, and PNOMDIM gives MARGEN 15.
constexpr char kSchema[] =
    "CREATE TABLE TABPP (KOLT char(3), TILT char(1), MELT char(1), MOLT "
    "char(3), TIMOLT char(1), ECUDEF01UD varchar(250), ECUDEF02UD "
    "varchar(250), OPERA varchar(200))\n"
    "CREATE TABLE PNOMDIM (CODIGO char(10), NOMBRE char(30), DEPENDENCI "
    "char(12), VALOR float)\n"
    "CREATE TABLE MAEPR (KOPR char(13), RLUD float, CAMICO float, TTREPR "
    "float, LTSUBIC float, PESOUBIC float)\n"
    "CREATE TABLE MAEPREM (EMPRESA char(2), KOPR char(13), PM float)\n"
    "CREATE TABLE PDIMEN (CODIGO char(13), DENSIDAD float)\n"
    "CREATE TABLE PDIMCLI (CODIGO char(13), DESCLI float)\n"
    "CREATE TABLE TABMO (KOMO char(3), NOKOMO char(20), TIMO char(1), VAMO "
    "float)\n"
    "INSERT INTO TABMO VALUES ('US$','Dolar','E',900)\n"
    "INSERT INTO PNOMDIM VALUES ('MARGEN','Margen','Valor_propio',15)\n"
    "INSERT INTO PNOMDIM VALUES ('ZONA1','Zona','Por_zona',0)\n"
    "INSERT INTO PNOMDIM VALUES ('DENSIDAD','Densidad','Por_producto',0)\n"
    "INSERT INTO PNOMDIM VALUES ('DESCLI','Dcto cliente','Por_entidad',0)\n"
    "INSERT INTO TABPP VALUES ('01P','','N','','','','','XX"
    "                           *')\n"
    "INSERT INTO TABPP VALUES ('02P','','N','','','','','XX')\n"
    "INSERT INTO TABPP VALUES ('03B','','B','','','','','XX')\n"
    "INSERT INTO TABPP VALUES ('04D','','N','','','pp01ud*3','','XX')\n";

// Fourteen named columns, then fillers F15 to F28 to reach 28, then the user pairs DESC1/EDESC1
// and FLETE/EFLETE.
std::string TabpreTable() {
  std::string t =
      "CREATE TABLE TABPRE (KOLT char(3), KOPR char(13), PP01UD float, "
      "ECUACION varchar(250), PP02UD float, ECUACIONU2 varchar(250), MG01UD "
      "float, EMG01UD varchar(250), MG02UD float, EMG02UD varchar(250), "
      "DTMA01UD float, EDTMA01UD varchar(250), DTMA02UD float, EDTMA02UD "
      "varchar(250)";
  for (int i = 15; i <= 28; ++i) t += ", F" + std::to_string(i) + " float";
  return t +
         ", DESC1 float, EDESC1 varchar(250), FLETE float, EFLETE "
         "varchar(250))\n";
}

class GroupPricesTest : public ::testing::Test {
 protected:
  // Opens a fresh embedded database in the temp directory on the fixed clock, then loads the
  // schema plus the #PEDIDOS product table.
  void SetUp() override {
    ASSERT_TRUE(
        OpenEmbeddedConnection(dir_.File("erp.db"), &clock_, &db_).ok());
    ASSERT_EQ(Sql(kSchema + TabpreTable() +
                  "CREATE TABLE #PEDIDOS (KOPR char(13), NOKOPR char(50), "
                  "POIVPR float, POIMPR float)\n"),
              "");
    // ctx_ sends its statements through counting_, while Sql uses db_ directly, so setup inserts
    // never add to the count.
    counting_ = std::make_unique<CountingConnection>(db_.get());
    ctx_.odbc = counting_.get();
    ctx_.logs = &logs_;
    ctx_.clock = &clock_;
    ctx_.empresa = "01";
    // cache_ belongs to the fixture, so several calls within one test share its cached headers and
    // rates.
    ctx_.group_prices = &cache_;
  }

  // Must run after the variable rows exist; the callback is ignored. Until it runs, Column falls
  // back to the empty vars_.
  void LoadVariables() {
    LLENATABMACRO(ctx_, &vars_, [](const std::string&) {});
    ctx_.tabmacro = &vars_;
  }

  // Returns "" on success or else the database's message, so an ASSERT_EQ against "" prints the
  // failure.
  std::string Sql(const std::string& batch) {
    Status s = db_->NewStatement()->Execute(batch);
    return s.ok() ? "" : s.message();
  }

  // A product in #PEDIDOS and its row in `list`.
  void Product(const std::string& kopr, const std::string& list, double pp01,
               const std::string& formula, double iva = 19,
               const std::string& extra_columns = "",
               const std::string& extra_values = "") {
    // extra_columns and extra_values each begin with a comma and extend the fixed column and value
    // lists.
    ASSERT_EQ(
        Sql("INSERT INTO TABPRE (KOLT,KOPR,PP01UD,ECUACION" + extra_columns +
            ") VALUES ('" + list + "','" + kopr + "'," + std::to_string(pp01) +
            ",'" + formula + "'" + extra_values + ")\n"),
        "");
    // #PEDIDOS gets one row per code, even when a product is placed in several lists.
    if (pedidos_.insert(kopr).second) {
      ASSERT_EQ(Sql("INSERT INTO #PEDIDOS VALUES ('" + kopr + "','Nombre " +
                    kopr + "'," + std::to_string(iva) + ",0)\n"),
                "");
    }
  }

  // Runs PRECIOGRUPO for one value column and its formula column, for customer C1, over the
  // columns named by the loaded variables.
  std::vector<GroupRow> Column(const std::string& list,
                               const std::string& value = "PP01UD",
                               const std::string& formula = "ECUACION") {
    std::vector<GroupRow> rows;
    PRECIOGRUPO(
        ctx_, list, &rows, value, formula, "C1",
        GroupColumnList(ctx_.tabmacro != nullptr ? *ctx_.tabmacro : vars_));
    return rows;
  }

  // Linear search that returns the first row for the code, or nullptr.
  static const GroupRow* Row(const std::vector<GroupRow>& rows,
                             const std::string& kopr) {
    for (const GroupRow& r : rows) {
      if (r.kopr == kopr) return &r;
    }
    return nullptr;
  }

  testing::TempDir dir_;
  // Starts at 2024-03-05 10:30:00; CachesLiveTwoMinutes moves it forward.
  FixedClock clock_{LocalTime{2024, 3, 5, 10, 30, 0, 0, 2}};
  Logs logs_{&clock_, dir_.path()};
  std::unique_ptr<Connection> db_;
  std::unique_ptr<CountingConnection> counting_;
  GroupPriceCache cache_;
  FormulaVariables vars_;
  std::set<std::string> pedidos_;
  Context ctx_;
};

TEST_F(GroupPricesTest, EachStateOfAPriceColumn) {
  // B5 has a PM in companies 01 and 02, so only the context's company must be read. A7, A8 and C7
  // also get rows in 02P for the reference cases.
  ASSERT_EQ(Sql("INSERT INTO MAEPREM VALUES ('01','B5',200)\n"
                "INSERT INTO MAEPREM VALUES ('02','B5',900)\n"
                "INSERT INTO MAEPR (KOPR,RLUD) VALUES ('B6',12)\n"
                "INSERT INTO PDIMEN VALUES ('B7',2.5)\n"
                "INSERT INTO PDIMCLI VALUES ('C1',10)\n"
                "INSERT INTO TABPRE (KOLT,KOPR,PP01UD,ECUACION) VALUES "
                "('02P','A7',5,'pp01ud')\n"
                "INSERT INTO TABPRE (KOLT,KOPR,PP01UD,ECUACION) VALUES "
                "('02P','A8',50,'')\n"
                "INSERT INTO TABPRE (KOLT,KOPR,PP01UD,ECUACION) VALUES "
                "('02P','C7',5,'pp01ud')\n"),
            "");
  // Worked values: A3 keeps its stored 100.456, rounded to 100.46, because an upper-case formula
  // over a nonzero price is ignored. A4 applies its formula over 0: 0*2+5 = 5. B4 is 15*10 = 150,
  // B5 is 200*1.3 = 260, and B7 is 2.5*(100-10) = 225. B8 is 900*2 = 1800. At 10:30, C0 misses
  // 00:00-10:00, and 5 in 0..99 gives 8. A8 follows 02P, where its empty formula leaves 50, so
  // 50*2 = 100.
  struct Case {
    const char* kopr;
    double stored;
    const char* formula;
    int state;
    double result;
  } cases[] = {
      {"A1", 100, "", kPrecioDirecto, 100},
      {"A2", 100, "pp01ud*1.19", kEcuVariables, 119},
      {"A3", 100.456, "PP01UD*1.19", kPrecioDirecto, 100.46},
      // An upper-case formula over a stored 0 is used, as the price
      // request does.
      {"A4", 0, "PP01UD*2+5", kEcuVariables, 5},
      {"A5", 100, "100*2.5 #1", kEcuSimple, 250},
      {"A6", 100, "[0,10,f(hoy),100][0,99999,fe,90]", kFunNoEval, -1},
      {"A7", 100, "<02p>pp01ud*2", kFunNoEval, -1},
      {"A8", 100, "<02p>pp01ud*2", kEcuVariables, 100},
      {"A9", 100, "zona1*2", kVarAsumidas, -1},
      {"B1", 100, "desconocido*2", kVarAsumidas, -1},
      {"B2", 100, "[0,10,caprco1,100][10,99999,caprco1,90]", kRangosPorEval,
       100},
      {"B3", 100,
       "[0,1,caprco1,1][1,2,caprco1,2][2,3,caprco1,3][3,4,caprco1,4]"
       "[4,5,caprco1,5][5,6,caprco1,6][6,7,caprco1,7]",
       kFunNoEval, -1},
      {"B4", 100, "margen*10", kEcuSimple, 150},
      // Product-master variables: PM from MAEPREM of the company, RLUD
      // from MAEPR.
      {"B5", 100, "pm*1.3", kEcuVariables, 260},
      {"B6", 100, "rlud*10", kEcuVariables, 120},
      {"B7", 100, "densidad*(100-descli)", kEcuVariables, 225},
      {"B8", 100, "tasacambio(us$)*2", kEcuSimple, 1800},
      {"B9", 100, "[f(01/01/20),f(31/12/30),f(hoy),50][0,1,2,3]", kEcuSimple,
       50},
      {"C0", 100, "[h(00:00),h(10:00),h(ahora),7][0,99,5,8]", kEcuSimple, 8},
      {"C1", 100, "{10}*100", kPrecioDirecto, -1},
      {"C2", 100, "[0,10,caprco1,100", kFunNoEval, -1},
      {"C3", 100, "abs(5)", kFunNoEval, -1},
      {"C4", 100, "[0,10,5,100,1]+pp01ud", kFunNoEval, -1},
      {"C5", 100, "[f(32/01/24),f(01/02/24),f(hoy),1]", kFunNoEval, -1},
      {"C6", 100, "((((1))))*pp01ud", kEcuVariables, 100},
      // Live in 02P, but its own formula does not refer to 02P: A7's
      // reference on the same page changes nothing.
      {"C7", 100, "pp01ud*3", kEcuVariables, 300},
      // A division by zero and a price past 1e15 are not computable, not 0.
      {"C8", 100, "pp01ud/0", kFunNoEval, -1},
      {"C9", 100, "10000000000*100000", kFunNoEval, -1},
  };
  // Every case goes into list 01P and #PEDIDOS before the variables are loaded.
  for (const Case& c : cases) Product(c.kopr, "01P", c.stored, c.formula);
  LoadVariables();
  std::vector<GroupRow> rows = Column("01P");
  // One row for each product placed in the list.
  ASSERT_EQ(rows.size(), std::size(cases));
  for (const Case& c : cases) {
    const GroupRow* r = Row(rows, c.kopr);
    ASSERT_NE(r, nullptr) << c.kopr;
    // The working text is printed too, so a wrong state shows what was evaluated.
    EXPECT_EQ(r->state, c.state)
        << c.kopr << " " << c.formula << " " << r->working;
    EXPECT_DOUBLE_EQ(r->result, c.result) << c.kopr << " " << c.formula;
    EXPECT_EQ(r->column, "PP01UD");
    EXPECT_EQ(r->nokopr.substr(0, 7), "Nombre ");
  }
  const GroupRow* b2 = Row(rows, "B2");
  // Bands are kept as "min,max,value" strings, and unused slots are empty.
  EXPECT_EQ(b2->ranges[0], "0,10,100");
  EXPECT_EQ(b2->ranges[1], "10,99999,90");
  EXPECT_EQ(b2->ranges[2], "");
  EXPECT_EQ(b2->code, "3");
  EXPECT_EQ(Row(rows, "A1")->code, "1");
  // The trailing "#1" is removed from the stored formula text.
  EXPECT_EQ(Row(rows, "A5")->formula, "100*2.5");
  EXPECT_STREQ(GroupStateName(kVarAsumidas), "Var asumidas = 1");
  EXPECT_STREQ(GroupStateName(kEcuSimple), "Ecu. Simple ");
}

TEST_F(GroupPricesTest, GrossListsConvertBeforeRounding) {
  Product("G1", "03B", 119, "");
  // 119/1.19*1.5 = 150.
  Product("G2", "03B", 119, "pp01ud*1.5#1");
  // Bands convert too: 238 and 119 become 200 and 100.
  Product("G3", "03B", 0, "[0,10,caprco1,238][10,99,caprco1,119]");
  LoadVariables();
  std::vector<GroupRow> rows = Column("03B");
  EXPECT_DOUBLE_EQ(Row(rows, "G1")->result, 100);
  EXPECT_DOUBLE_EQ(Row(rows, "G2")->result, 150);
  EXPECT_EQ(Row(rows, "G3")->ranges[0], "0,10,200");
  EXPECT_EQ(Row(rows, "G3")->ranges[1], "10,99,100");
  // The maximum discount of a gross list is a percentage: left as it is.
  std::vector<GroupRow> max = Column("03B", "DTMA01UD", "EDTMA01UD");
  // One row for each of the three products.
  EXPECT_EQ(max.size(), 3u);
}

TEST_F(GroupPricesTest, ListDefaultsAndDiscountColumns) {
  // The default pp01ud*3 gives 10*3 = 30 for D1 and also for D2, whose formula is upper-case; D3's
  // own lower-case formula gives 20.
  Product("D1", "04D", 10, "");
  Product("D2", "04D", 10, "PP01UD*9", 19, ",DESC1,EDESC1,FLETE", ",5,'',3");
  // D3's stored DESC1 is 0, but its lower-case formula makes it 10/2 = 5.
  Product("D3", "04D", 10, "pp01ud*2", 19, ",DESC1,EDESC1", ",0,'pp01ud/2'");
  LoadVariables();
  GroupPrices all;
  // Fills the prices, maximum discounts and discounts for the whole list in one call.
  TODOPRECIOYDESCGRUPO(ctx_, &all, "04D", "C1");
  // The list's default formula stands in for an empty or upper-case one.
  EXPECT_DOUBLE_EQ(Row(all.price1, "D1")->result, 30);
  EXPECT_DOUBLE_EQ(Row(all.price1, "D2")->result, 30);
  EXPECT_DOUBLE_EQ(Row(all.price1, "D3")->result, 20);
  EXPECT_TRUE(all.unused1.empty() && all.unused2.empty());
  EXPECT_EQ(all.price2.size(), 3u);
  // Both user pairs are discounts: OPERA has no mark past "XX".
  ASSERT_EQ(all.discount_names, (std::vector<std::string>{"DESC1", "FLETE"}));
  // Stored zeros are no discount rows; formulas are.
  ASSERT_EQ(all.discounts.size(), 3u);
  EXPECT_DOUBLE_EQ(Row(all.discounts, "D3")->result, 5);
  // The stored 3 comes back as one range tagged with the column name and DESCPORC.
  RangeList d = IMITADESC(all, "FLETE", "D2");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].tag1, "FLETE");
  EXPECT_EQ(d[0].tag2, "DESCPORC");
  EXPECT_DOUBLE_EQ(d[0].valor, 3);
  // D1 stores no FLETE, so it has no range.
  EXPECT_TRUE(IMITADESC(all, "FLETE", "D1").empty());

  // List 01P marks its second pair as an operation, not a discount.
  GroupPrices other;
  TODOPRECIOYDESCGRUPO(ctx_, &other, "01P", "C1");
  EXPECT_EQ(other.discount_names, (std::vector<std::string>{"DESC1"}));
}

TEST_F(GroupPricesTest, BandsThatDoNotComputeAreMarkedDiscountsAreNone) {
  // E1's discount formula divides by zero. E2's first band does the same, while its second gives
  // 10*2 = 20.
  Product("E1", "04D", 10, "pp01ud", 19, ",DESC1,EDESC1", ",0,'pp01ud/0'");
  Product("E2", "04D", 10, "[0,10,caprco1,1/0][10,99,caprco1,pp01ud*2]");
  LoadVariables();
  GroupPrices all;
  TODOPRECIOYDESCGRUPO(ctx_, &all, "04D", "C1");
  // A discount that does not compute is no discount, as the price request
  // counts it; a band that does not compute is -1, not a band sold at 0.
  const GroupRow* d = Row(all.discounts, "E1");
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d->state, kFunNoEval);
  EXPECT_DOUBLE_EQ(d->result, 0);
  const GroupRow* e2 = Row(all.price1, "E2");
  ASSERT_NE(e2, nullptr);
  EXPECT_EQ(e2->state, kRangosPorEval);
  // The failing band keeps its bounds, with -1 as its value.
  EXPECT_EQ(e2->ranges[0], "0,10,-1");
  EXPECT_EQ(e2->ranges[1], "10,99,20");
  // IMITAPRECIO carries the -1 through into the range list.
  RangeList bands = IMITAPRECIO(all, "E2")[0];
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_DOUBLE_EQ(bands[0].valor, -1);
  EXPECT_DOUBLE_EQ(bands[1].valor, 20);
}

TEST_F(GroupPricesTest, ConstantsStopAfterTwentyReplacements) {
  // 21 occurrences of margen, against 20 in the next string.
  std::string twenty_one = "margen";
  for (int i = 0; i < 20; ++i) twenty_one += "+margen";
  std::string twenty = "margen";
  for (int i = 0; i < 19; ++i) twenty += "+margen";
  Product("K1", "01P", 1, twenty);
  Product("K2", "01P", 1, twenty_one);
  Product("K3", "01P", 1, "margenx+margen");
  LoadVariables();
  std::vector<GroupRow> rows = Column("01P");
  // 20*15 = 300.
  EXPECT_DOUBLE_EQ(Row(rows, "K1")->result, 300);
  // The 21st replacement is past the limit, so the row is left with unreplaced variables.
  EXPECT_EQ(Row(rows, "K2")->state, kVarAsumidas);
  // MARGENX is no constant: only the whole word is replaced.
  EXPECT_EQ(Row(rows, "K3")->state, kVarAsumidas);
  // Going past the limit writes a line naming the product to this log, and staying within it
  // writes nothing for K1.
  std::ifstream log(dir_.path() + "/Comandos_con_error.txt");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("Muchas veces la iteracion posible error "),
            std::string::npos);
  EXPECT_NE(text.str().find("K2"), std::string::npos);
  EXPECT_EQ(text.str().find("K1"), std::string::npos);
}

TEST_F(GroupPricesTest, CachesLiveTwoMinutes) {
  Product("R1", "01P", 1, "tasacambio(us$)");
  LoadVariables();
  EXPECT_DOUBLE_EQ(Row(Column("01P"), "R1")->result, 900);
  // After the first read, this changes the rate and adds list 05N while the caches still hold the
  // old data.
  ASSERT_EQ(
      Sql("UPDATE TABMO SET VAMO=950\n"
          "INSERT INTO TABPP VALUES ('05N','','N','','','','','XX')\n"
          "INSERT INTO TABPRE (KOLT,KOPR,PP01UD) VALUES ('05N','R1',7)\n"),
      "");
  clock_.Set(LocalTime{2024, 3, 5, 10, 31, 59, 0, 2});
  // This is 119 seconds after the first read, so the cached 900 is still returned.
  EXPECT_DOUBLE_EQ(Row(Column("01P"), "R1")->result, 900);
  // A list the headers do not know yet is read at once.
  EXPECT_DOUBLE_EQ(Row(Column("05N"), "R1")->result, 7);
  clock_.Set(LocalTime{2024, 3, 5, 10, 32, 1, 0, 2});
  // At 121 seconds the rate is read again, as 950.
  EXPECT_DOUBLE_EQ(Row(Column("01P"), "R1")->result, 950);
  double rate = 0;
  // A currency missing from TABMO gives false.
  EXPECT_FALSE(cache_.Rate(ctx_, "EUR", &rate));
}

TEST_F(GroupPricesTest, StatementsDoNotGrowWithThePage) {
  LoadVariables();
  GroupPrices warm;
  // A first full run fills the caches, so the measured runs count only the statements each call
  // needs.
  TODOPRECIOYDESCGRUPO(ctx_, &warm, "01P", "C1");
  auto run = [&](int products) {
    // Inserts go through Sql, which bypasses the counter, inside one transaction.
    EXPECT_EQ(Sql("BEGIN TRANSACTION"), "");
    for (int i = 0; i < products; ++i) {
      char code[16];
      std::snprintf(code, sizeof code, "N%04d", i);
      // Even codes get no formula and odd ones the lower-case margin formula, so both stored and
      // evaluated prices are on the page.
      Product(code, "01P", 10 + i, i % 2 ? "pp01ud*(1+margen/100)" : "");
    }
    EXPECT_EQ(Sql("COMMIT TRANSACTION"), "");
    counting_->count = 0;
    GroupPrices all;
    TODOPRECIOYDESCGRUPO(ctx_, &all, "01P", "C1");
    EXPECT_EQ(all.price1.size(), static_cast<size_t>(products));
    return counting_->count;
  };
  int two = run(2);
  // Clears both tables and the set of codes, so the second run starts from an empty page.
  ASSERT_EQ(Sql("DELETE FROM #PEDIDOS\nDELETE FROM TABPRE\n"), "");
  pedidos_.clear();
  int many = run(200);
  // The count must match for 2 and 200 products.
  EXPECT_EQ(two, many);
  EXPECT_LE(two, 12);
}

TEST_F(GroupPricesTest, OneProductThroughTheEvaluator) {
  // V1 is in gross list 03B: its stored 119 nets to 100, PP02UD is 0 with a lower-case formula
  // that cannot parse, and DESC1 stores 5.
  Product("V1", "03B", 119, "", 19, ",PP02UD,ECUACIONU2,DESC1",
          ",0,'pp01ud*zzz(',5");
  Product("V2", "01P", 0, "[0,10,caprco1,100][10,99999,caprco1,90]");
  LoadVariables();
  PricingKeys keys;
  keys.kopr = "V1";
  keys.kolt = "03B";
  ProductPriceRanges v1 = RESUELVEPRECIOYDESC(ctx_, keys, 19, false, 0, 1);
  ASSERT_EQ(v1.prices[0].size(), 1u);
  // 119 over tax 19 gives one range of 100.
  EXPECT_DOUBLE_EQ(v1.prices[0][0].valor, 100);
  EXPECT_FALSE(v1.prices[0][0].flag);
  // A formula that does not evaluate is the marker, not a price of 0.
  ASSERT_EQ(v1.prices[1].size(), 1u);
  EXPECT_DOUBLE_EQ(v1.prices[1][0].valor, -1);
  ASSERT_EQ(v1.discounts.size(), 1u);
  EXPECT_EQ(v1.discounts[0][0].tag1, "DESC1");
  EXPECT_DOUBLE_EQ(v1.discounts[0][0].valor, 5);
  keys.kopr = "V2";
  keys.kolt = "01P";
  ProductPriceRanges v2 = RESUELVEPRECIOYDESC(ctx_, keys, 19, false, 0, 1);
  // V2's two bands come back in order.
  ASSERT_EQ(v2.prices[0].size(), 2u);
  EXPECT_DOUBLE_EQ(v2.prices[0][1].valor, 90);
  // An unknown product yields no price ranges.
  keys.kopr = "NADA";
  EXPECT_TRUE(
      RESUELVEPRECIOYDESC(ctx_, keys, 19, false, 0, 1).prices[0].empty());
}

TEST(GroupFunctionsTest, TermsNamesAndDayNumbers) {
  // Names come back in order with numbers skipped, and a list reference is kept whole together
  // with its prefix.
  EXPECT_EQ(
      SACATERMINOS("PP01UD*1.19+[0,10,CAPRCO1,X2]-<02P>PP01UD"),
      (std::vector<std::string>{"PP01UD", "CAPRCO1", "X2", "<02P>PP01UD"}));
  // The flag tells whether a name sits inside a bracket group: A does not, and CAPRCO1 does.
  auto names = DONDELASVAR("A+[0,1,CAPRCO1,2]");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_FALSE(names[0].second);
  EXPECT_TRUE(names[1].second);
  // Every name becomes 1, so "B1" followed by ".5" turns into "1.5".
  EXPECT_EQ(AUNOTODASLASVAR("A*2+(B1.5)"), "1*2+(1.5)");
  // 5 + 3*31 + 24*365 = 8858: the day, the month times 31, and the two-digit year times 365.
  EXPECT_EQ(DayNumber(5, 3, 2024), 5 + 3 * 31 + 24 * 365);
  // A name prefixed by a list reference is left alone.
  EXPECT_EQ(ReplaceTerm("<02P>PP01UD+PP01UD", "PP01UD", "7"), "<02P>PP01UD+7");
  // A division by zero yields 0 here instead of failing.
  EXPECT_DOUBLE_EQ(PORMACRO("1/0"), 0);
  EXPECT_DOUBLE_EQ(PORMACRO("2*(3+4)"), 14);
  std::string chain = "[0,10,20,1][11,30,20,2]*3";
  // 20 falls in the second group, [11,30], so the chain becomes 2 and "2*3" remains; with no
  // matching group the chain becomes "0".
  ASSERT_TRUE(ResolveChains(&chain, false));
  EXPECT_EQ(chain, "2*3");
  chain = "[0,10,20,1]";
  ASSERT_TRUE(ResolveChains(&chain, false));
  EXPECT_EQ(chain, "0");
}

TEST(ListImitationTest, FieldRulesPerKind) {
  GroupPrices p;
  GroupRow ranged;
  ranged.kopr = "P1";
  ranged.state = kRangosPorEval;
  ranged.column = "PP01UD";
  // The expectations keep "0,0,0", "1,5,10" and "6,9,0" as prices and drop "x,1,2".
  ranged.ranges = {"0,0,0", "1,5,10", "x,1,2", "6,9,0", "", ""};
  p.price1.push_back(ranged);
  ranged.column = "DTMA01UD";
  p.max1.push_back(ranged);
  GroupRow plain;
  plain.kopr = "P1";
  plain.state = kEcuVariables;
  plain.result = 12.5;
  plain.column = "PP02UD";
  p.price2.push_back(plain);
  // r[0] and r[1] hold the two price columns, and r[2] and r[3] the two maximum-discount columns.
  PriceRanges r = IMITAPRECIO(p, "P1");
  // Prices: the first field always, later ones with a positive sum.
  ASSERT_EQ(r[0].size(), 3u);
  EXPECT_DOUBLE_EQ(r[0][1].valor, 10);
  EXPECT_DOUBLE_EQ(r[0][2].minimo, 6);
  ASSERT_EQ(r[1].size(), 1u);
  // A plain row becomes one open range with maximum 9999999999.
  EXPECT_DOUBLE_EQ(r[1][0].maximo, 9999999999);
  EXPECT_DOUBLE_EQ(r[1][0].valor, 12.5);
  // Maximum discounts: all six fields.
  EXPECT_EQ(r[2].size(), 6u);
  // No max2 row was added.
  EXPECT_TRUE(r[3].empty());
  // Discounts: only the filled fields.
  ranged.column = "DESC1";
  p.discounts.push_back(ranged);
  p.BuildIndex();
  // The four non-empty fields become ranges; an unknown product or column gives none.
  EXPECT_EQ(IMITADESC(p, "DESC1", "P1").size(), 4u);
  EXPECT_TRUE(IMITADESC(p, "DESC1", "P2").empty());
  EXPECT_TRUE(IMITADESC(p, "DESC2", "P1").empty());
  // Adding a discount row leaves the price ranges unchanged.
  EXPECT_EQ(IMITAPRECIO(p, "P1")[0].size(), 3u);
}

}  // namespace
}  // namespace kelmar
