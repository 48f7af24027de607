/*
 * Tests the order stock helpers against an embedded database. SetUp builds MAEST with one float
 * column per stock stem and unit, the NVV formula row of TABTIDO, a MAEUS row for user RES,
 * PDADETA pre-sale lines, TABPRE and TABBOPR, and writes the settings file that picks physical or
 * theoretical stock. ENTREGASTOCK and DECODSTOCKPARADOCU turn the setting and the formula into one
 * SQL expression per unit. StockDisponible and OrderStockCheck place those expressions in queries
 * over one warehouse or a list from BuildStockWarehouses. StockTextTest checks the exact
 * statements on a scripted connection.
 */
#include "orders/stock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/logs.h"
#include "db/engine/connection.h"
#include "mobile/frame.h"
#include "platform/clock.h"
#include "support/context_fixture.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using testing::TempDir;

// Default theoretical expression for unit 1, each column wrapped in COALESCE so a NULL counts as
// 0; for the seeded B01 row it gives STFI1 100 less STOCNV1 10, which is 90.
constexpr char kTheoretical1[] =
    "COALESCE(MAEST.STFI1,0)-COALESCE(MAEST.STDV1,0)-COALESCE(MAEST.STOCNV1,"
    "0)+COALESCE(MAEST.STDV1C,0)+COALESCE(MAEST.STOCNV1C,0)+COALESCE(MAEST."
    "STTR1,0)+COALESCE(MAEST.PRESALCLI1,0)+COALESCE(MAEST.CONSALCLI1,0)-"
    "COALESCE(MAEST.PRESDEPRO1,0)-COALESCE(MAEST.CONSDEPRO1,0)+COALESCE("
    "MAEST.STENFAB1,0)-COALESCE(MAEST.STREQFAB1,0)";
// The same sum over the unit 2 columns; for B01 it gives 10 - 1 = 9.
constexpr char kTheoretical2[] =
    "COALESCE(MAEST.STFI2,0)-COALESCE(MAEST.STDV2,0)-COALESCE(MAEST.STOCNV2,"
    "0)+COALESCE(MAEST.STDV2C,0)+COALESCE(MAEST.STOCNV2C,0)+COALESCE(MAEST."
    "STTR2,0)+COALESCE(MAEST.PRESALCLI2,0)+COALESCE(MAEST.CONSALCLI2,0)-"
    "COALESCE(MAEST.PRESDEPRO2,0)-COALESCE(MAEST.CONSDEPRO2,0)+COALESCE("
    "MAEST.STENFAB2,0)-COALESCE(MAEST.STREQFAB2,0)";

class StockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        OpenEmbeddedConnection(dir_.File("erp.db"), &clock_, &db_).ok());
    std::string maest =
        "CREATE TABLE MAEST (EMPRESA char(2), KOSU char(3), "
        "KOBO char(3), KOPR char(13)";
    // Each stem yields one column per unit: the digit is appended, or put in place of '#', so
    // STDV#C becomes STDV1C and STDV2C; 13 stems give 26 nullable float columns, and unset ones
    // read as NULL.
    for (const char* stem : {"STFI", "STDV", "STOCNV", "STDV#C", "STOCNV#C",
                             "STTR", "PRESALCLI", "CONSALCLI", "PRESDEPRO",
                             "CONSDEPRO", "STENFAB", "STREQFAB", "DESPNOFAC"}) {
      for (const char* unit : {"1", "2"}) {
        std::string column = stem;
        size_t hash = column.find('#');
        if (hash == std::string::npos) {
          column += unit;
        } else {
          column.replace(hash, 1, unit);
        }
        maest += ", " + column + " float NULL";
      }
    }
    maest += ")\n";
    // Sql runs the whole batch and returns the error text, so a failing statement shows in the
    // assertion message; only RES has a MAEUS row, and the NVV formula starts empty.
    ASSERT_EQ(
        Sql(maest +
            "CREATE TABLE TABTIDO (TIDO char(3), STOCK varchar(50))\n"
            "INSERT INTO TABTIDO VALUES ('NVV','')\n"
            "CREATE TABLE MAEUS (KOUS char(3), KOOP char(8), ECKOUS float)\n"
            "INSERT INTO MAEUS VALUES ('RES','NO000240',0)\n"
            "CREATE TABLE PDADETA (IDPDAENCA int, NULIDO char(5), KOPR "
            "char(13), UDTRPR char(2), SULIDO char(3), BOSULIDO char(3), "
            "CAPRCO1 float, CAPRCO2 float, VALIDO char(1))\n"
            // P1: theoretical 90 in B01, 50 in B02, 7 in B03 of another
            // branch, and a B01 row of company 02 in a branch of its own.
            "INSERT INTO MAEST (EMPRESA,KOSU,KOBO,KOPR,STFI1,STFI2,STOCNV1,"
            "STOCNV2) VALUES ('01','CAS','B01','P1',100,10,10,1)\n"
            "INSERT INTO MAEST (EMPRESA,KOSU,KOBO,KOPR,STFI1,STFI2) VALUES "
            "('01','CAS','B02','P1',50,5)\n"
            "INSERT INTO MAEST (EMPRESA,KOSU,KOBO,KOPR,STFI1) VALUES "
            "('01','NOR','B03','P1',7)\n"
            "INSERT INTO MAEST (EMPRESA,KOSU,KOBO,KOPR,STFI1) VALUES "
            "('02','SRV','B01','P1',1000)\n"
            // Accepted pre-sales: 5 and 4 in B01 ("s" equals "S" in the
            // database's collation), 3 in B02, 2 in B03; a line still
            // uploading does not count.
            "INSERT INTO PDADETA VALUES (1,'00001','P1','UN','CAS','B01',5,"
            "0.5,'S')\n"
            "INSERT INTO PDADETA VALUES (1,'00002','P2','CJ','CAS','B01',1,"
            "1,'S')\n"
            "INSERT INTO PDADETA VALUES (2,'00001','P1','UN','CAS','B02',3,"
            "0,'S')\n"
            "INSERT INTO PDADETA VALUES (3,'00001','P1','UN','NOR','B03',2,"
            "0,'S')\n"
            "INSERT INTO PDADETA VALUES (4,'00001','P1','UN','CAS','B01',4,"
            "0,'s')\n"
            "INSERT INTO PDADETA VALUES (5,'00001','P1','UN','CAS','B01',100,"
            "10,'')\n"
            "CREATE TABLE TABPRE (KOLT char(3), KOPR char(13))\n"
            "INSERT INTO TABPRE VALUES ('01P','P1')\n"
            "INSERT INTO TABPRE VALUES ('01P','P3')\n"
            "CREATE TABLE TABBOPR (EMPRESA char(2), KOSU char(3), KOBO "
            "char(3), KOPR char(13))\n"
            "INSERT INTO TABBOPR VALUES ('01','CAS','B01','P1')\n"),
        "");
    // Points the code under test at this database, log, clock and the folder holding WebSrv32.ini;
    // SetTipo("2") makes theoretical stock the starting setting of every test.
    ctx_.odbc = db_.get();
    ctx_.logs = &logs_;
    ctx_.clock = &clock_;
    ctx_.workdir = dir_.path();
    SetTipo("2");
  }

  std::string Sql(const std::string& batch) {
    Status s = db_->NewStatement()->Execute(batch);
    return s.ok() ? "" : s.message();
  }

  // Writes the settings file; nullptr leaves the key out.
  void SetTipo(const char* tipo) {
    // The settings file uses CRLF line ends under a [STOCK] section.
    std::string ini = "[STOCK]\r\n";
    if (tipo != nullptr) ini += "Tipo de Stock=" + std::string(tipo) + "\r\n";
    dir_.Write("WebSrv32.ini", ini);
  }

  void SetFormula(const std::string& formula) {
    // TABTIDO holds a single row, so this sets the formula ENTREGASTOCK reads for NVV.
    ASSERT_EQ(Sql("UPDATE TABTIDO SET STOCK='" + formula + "'"), "");
  }

  TempDir dir_;
  FixedClock clock_{LocalTime{2024, 3, 5, 12, 0, 0, 0, 2}};
  Logs logs_{&clock_, dir_.path()};
  std::unique_ptr<Connection> db_;
  Context ctx_;
};

TEST_F(StockTest, ExpressionsFollowTheSettingAndTheRestriction) {
  const std::string physical1 = "COALESCE(MAEST.STFI1,0)";
  const std::string restricted1 =
      "COALESCE(MAEST.STFI1,0)-COALESCE(MAEST.STOCNV1,0)";
  struct Case {
    const char* tipo;  // nullptr: key missing
    const char* formula;
    const char* user;
    std::string unit1;
  } cases[] = {
      {"1", "", "RES", physical1},
      {"2", "", "RES", kTheoretical1},
      {"1", " a-c ", "RES", restricted1},  // upper-cased and trimmed
      {"2", "A-C", "RES", restricted1},
      {"1", "A-C", "VEN", physical1},  // no restriction
      {"1", "A-C", "", physical1},     // no user
      // The setting's default when it is neither 1 nor 2.
      {"", "", "VEN", kTheoretical1},
      {nullptr, "", "VEN", kTheoretical1},
      {"3", "A-C", "VEN", kTheoretical1},
  };
  // The formula overrides the setting only for RES, the one user with a MAEUS row; a setting other
  // than 1 or 2, or none at all, falls back to theoretical stock.
  for (const Case& c : cases) {
    SetTipo(c.tipo);
    SetFormula(c.formula);
    StockExpressions e = ENTREGASTOCK(ctx_, c.user, "MAEST");
    EXPECT_EQ(e[0], c.unit1)
        << (c.tipo ? c.tipo : "-") << " " << c.formula << " " << c.user;
  }
  SetTipo("2");
  SetFormula("");
  EXPECT_EQ(ENTREGASTOCK(ctx_, "VEN", "MAEST")[1], kTheoretical2);
  SetTipo("1");
  // Without an alias the columns are bare: the default forms keep COALESCE, while a decoded
  // formula gives plain names, as STFI2-STOCNV2 shows.
  StockExpressions bare = ENTREGASTOCK(ctx_, "VEN");
  EXPECT_EQ(bare[0], "COALESCE(STFI1,0)");
  EXPECT_EQ(bare[1], "COALESCE(STFI2,0)");
  SetFormula("A-C");
  EXPECT_EQ(ENTREGASTOCK(ctx_, "RES")[1], "STFI2-STOCNV2");
}

TEST_F(StockTest, DecodesFormulas) {
  struct Case {
    const char* formula;
    const char* alias;
    const char* unit1;
    const char* unit2;
  } cases[] = {
      {"A-C", "MAEST", "COALESCE(MAEST.STFI1,0)-COALESCE(MAEST.STOCNV1,0)",
       "COALESCE(MAEST.STFI2,0)-COALESCE(MAEST.STOCNV2,0)"},
      {"A+J", "MAEST", "COALESCE(MAEST.STFI1,0)+COALESCE(MAEST.CONSALCLI1,0)",
       "COALESCE(MAEST.STFI2,0)+COALESCE(MAEST.CONSALCLI2,0)"},
      // Letters inside inserted names are not codes.
      {"A-F-I", "MAEST",
       "COALESCE(MAEST.STFI1,0)-COALESCE(MAEST.DESPNOFAC1,0)-COALESCE(MAEST."
       "PRESDEPRO1,0)",
       "COALESCE(MAEST.STFI2,0)-COALESCE(MAEST.DESPNOFAC2,0)-COALESCE(MAEST."
       "PRESDEPRO2,0)"},
      // Nor are the letters of the alias.
      {"A", "ABC", "COALESCE(ABC.STFI1,0)", "COALESCE(ABC.STFI2,0)"},
      // A letter past Q stays and makes the query fail.
      {"A-Z", "MAEST", "COALESCE(MAEST.STFI1,0)-Z",
       "COALESCE(MAEST.STFI2,0)-Z"},
      {"A-C", "", "STFI1-STOCNV1", "STFI2-STOCNV2"},
      {"P - Q + 2", "", "STENFAB1 - STREQFAB1 + 2", "STENFAB2 - STREQFAB2 + 2"},
  };
  for (const Case& c : cases) {
    // Each code letter becomes its column for units 1 and 2: A is STFI, C STOCNV, F DESPNOFAC, I
    // PRESDEPRO, J CONSALCLI, P STENFAB, Q STREQFAB. With an alias each is
    // COALESCE(alias.column,0). Inserted names and the alias are not scanned again, and signs,
    // spaces and numbers are kept.
    StockExpressions e = DECODSTOCKPARADOCU(c.formula, 2, c.alias);
    EXPECT_EQ(e[0], c.unit1) << c.formula << " " << c.alias;
    EXPECT_EQ(e[1], c.unit2) << c.formula << " " << c.alias;
  }
}

TEST_F(StockTest, WarehouseInTheList) {
  StockWarehouses list = BuildStockWarehouses("B01,B02");
  EXPECT_TRUE(BodegaEnLista(list, "B01"));
  // BodegaEnLista trims the code and then needs an exact match, so B0 and the empty code fail;
  // UsaUnaBodega is true when the warehouse is outside the list or the list is empty.
  EXPECT_TRUE(BodegaEnLista(list, " B02 "));
  EXPECT_FALSE(BodegaEnLista(list, "B0"));
  EXPECT_FALSE(BodegaEnLista(list, "B03"));
  EXPECT_FALSE(BodegaEnLista(list, ""));
  EXPECT_FALSE(UsaUnaBodega(list, "B01"));
  EXPECT_TRUE(UsaUnaBodega(list, "B03"));
  EXPECT_TRUE(UsaUnaBodega(BuildStockWarehouses(""), "B01"));
}

TEST_F(StockTest, AvailableStockOfOneProduct) {
  const StockWarehouses single = BuildStockWarehouses("");
  const StockWarehouses list = BuildStockWarehouses("B01,B02");
  struct Case {
    const char* name;
    const char* product;
    const char* branch;
    const char* warehouse;
    const StockWarehouses* warehouses;
    int grabacion;
    AvailableStock expected;
  } cases[] = {
      {"single", "P1", "CAS", "B01", &single, 1, {100, 90, 10, 9}},
      {"single, pre-sales", "P1", "CAS", "B01", &single, 2, {100, 81, 10, 8.5}},
      // Every branch of the company, not company 02.
      {"list", "P1", "CAS", "B01", &list, 1, {150, 140, 15, 14}},
      {"list, pre-sales", "P1", "CAS", "B01", &list, 2, {150, 128, 15, 13.5}},
      // B03 is read alone, and so are its pre-sales.
      {"outside the list", "P1", "NOR", "B03", &list, 2, {7, 5, 0, 0}},
      {"no row", "P9", "CAS", "B01", &single, 2, {0, 0, 0, 0}},
      {"no rows in the list", "P9", "CAS", "B01", &list, 2, {0, 0, 0, 0}},
  };
  // Worked for the list with pre-sales: B01 and B02 of company 01 give 100+50 physical and 90+50
  // theoretical; accepted pre-sales 5+4+3 bring 140 to 128, and unit 2 goes from 9+5 to 13.5. The
  // line with an empty VALIDO never counts, and neither does the 1000 of company 02.
  for (const Case& c : cases) {
    AvailableStockQuery q{"01",        c.product, c.branch,
                          c.warehouse, "VEN",     c.grabacion};
    bool error = false;
    // The error flag stays false whenever the queries run, even when no row matches and every
    // figure is 0.
    AvailableStock s = StockDisponible(ctx_, q, *c.warehouses, &error);
    EXPECT_EQ(s.fisico1, c.expected.fisico1) << c.name;
    EXPECT_EQ(s.teorico1, c.expected.teorico1) << c.name;
    EXPECT_EQ(s.fisico2, c.expected.fisico2) << c.name;
    EXPECT_EQ(s.teorico2, c.expected.teorico2) << c.name;
    EXPECT_FALSE(error) << c.name;
  }
  // Physical stock less pre-sales; the physical figure itself stays.
  SetTipo("1");
  // Setting 1: physical 100 less the B01 pre-sales 5 and 4 gives 91.
  AvailableStock s =
      StockDisponible(ctx_, {"01", "P1", "CAS", "B01", "VEN", 2}, single);
  EXPECT_EQ(s.fisico1, 100);
  EXPECT_EQ(s.teorico1, 91);

  // A formula the database refuses gives zeros, in both forms.
  SetFormula("A-Z");
  // The Z left in the formula makes the stock query fail, so both forms return zeros and raise the
  // error flag.
  for (const StockWarehouses* w : {&single, &list}) {
    bool error = false;
    s = StockDisponible(ctx_, {"01", "P1", "CAS", "B01", "RES", 2}, *w, &error);
    EXPECT_EQ(s.fisico1, 0);
    EXPECT_EQ(s.teorico1, 0);
    EXPECT_TRUE(error);
  }
}

TEST_F(StockTest, OrderStockCheckInBothForms) {
  const StockExpressions e = TheoreticalStock("MAEST");
  const StockWarehouses list = BuildStockWarehouses("B01,B02");
  std::vector<OrderStockLine> lines;
  // With true, each order line joins the MAEST row of its own branch, warehouse and product;
  // pre-sales are summed over accepted lines of the same product and warehouse.
  ASSERT_TRUE(OrderStockCheck(ctx_, 1, e, true, list, &lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].kopr.substr(0, 2), "P1");
  EXPECT_EQ(lines[0].udtrpr, "UN");
  EXPECT_EQ(lines[0].nulido, "00001");
  EXPECT_EQ(lines[0].teorico1, 90);
  EXPECT_EQ(lines[0].teorico2, 9);
  EXPECT_EQ(lines[0].sumaco1, 9);  // "S" and "s" in B01
  EXPECT_EQ(lines[0].sumaco2, 0.5);
  // A line without a stock row: no stock, and its own pre-sales.
  EXPECT_EQ(lines[1].nulido, "00002");
  EXPECT_EQ(lines[1].teorico1, 0);
  EXPECT_EQ(lines[1].sumaco1, 1);

  // With false, stock is summed over every MAEST row of the product in a listed warehouse: 90+50
  // plus company 02's 1000 in B01 gives 1140. Pre-sales over listed warehouses give 5+3+4=12.
  ASSERT_TRUE(OrderStockCheck(ctx_, 1, e, false, list, &lines));
  ASSERT_EQ(lines.size(), 2u);
  // Every listed warehouse, whatever its company and branch.
  EXPECT_EQ(lines[0].teorico1, 1140);
  EXPECT_EQ(lines[0].sumaco1, 12);
  // An empty sum reads 0.
  EXPECT_EQ(lines[1].teorico1, 0);
  EXPECT_EQ(lines[1].teorico2, 0);
  EXPECT_EQ(lines[1].sumaco1, 1);

  // An order without lines succeeds with an empty list; only the false result separates a failure
  // from it.
  EXPECT_TRUE(OrderStockCheck(ctx_, 99, e, true, list, &lines));
  EXPECT_TRUE(lines.empty());

  // A failure is reported, not taken for an order without trouble.
  const StockExpressions bad = DECODSTOCKPARADOCU("A-Z", 2, "MAEST");
  // The failed query clears the lines and logs the statement's tail, a tab and a message to
  // Comandos_con_error.txt.
  EXPECT_FALSE(OrderStockCheck(ctx_, 1, bad, true, list, &lines));
  EXPECT_TRUE(lines.empty());
  std::string log = dir_.Read("Comandos_con_error.txt");
  EXPECT_NE(log.find("WHERE IDPDAENCA=1\tconsulta de stock fallida"),
            std::string::npos)
      << log;
}

TEST_F(StockTest, OrderStockCheckTexts) {
  // Placeholder expressions show where the stock expressions land; the texts are compared byte for
  // byte, double spaces included.
  const StockExpressions e = {"E1", "E2"};
  const StockWarehouses list = BuildStockWarehouses("B01,B02");
  EXPECT_EQ(
      OrderStockCheckSql(7, e, true, list),
      "SELECT PDADETA.KOPR,PDADETA.UDTRPR,PDADETA.NULIDO,E1 AS TEORICO1,E2 AS "
      "TEORICO2,(SELECT SUM(COALESCE(CAPRCO1,0)) AS CAPRCO1 FROM PDADETA AS "
      "X WITH (NOLOCK) WHERE X.KOPR=PDADETA.KOPR AND "
      "X.BOSULIDO=PDADETA.BOSULIDO AND UPPER(X.VALIDO)='S') AS "
      "SUMACO1,(SELECT SUM(COALESCE(CAPRCO2,0)) AS CAPRCO2 FROM PDADETA AS X "
      "WITH (NOLOCK) WHERE X.KOPR=PDADETA.KOPR AND "
      "X.BOSULIDO=PDADETA.BOSULIDO AND UPPER(X.VALIDO)='S') AS SUMACO2  FROM "
      "PDADETA WITH (NOLOCK)   LEFT JOIN MAEST WITH (NOLOCK) ON "
      "PDADETA.SULIDO=MAEST.KOSU AND PDADETA.BOSULIDO=MAEST.KOBO AND "
      "PDADETA.KOPR=MAEST.KOPR  WHERE IDPDAENCA=7");
  // The list form has no join and no company or branch filter; the warehouse list becomes an IN
  // list in all four sums.
  EXPECT_EQ(OrderStockCheckSql(7, e, false, list),
            "SELECT PDADETA.KOPR,PDADETA.UDTRPR,PDADETA.NULIDO,(SELECT SUM(E1) "
            "FROM MAEST  WITH (NOLOCK) WHERE MAEST.KOPR = PDADETA.KOPR AND "
            "MAEST.KOBO IN ('B01','B02')) AS TEORICO1,(SELECT SUM(E2) FROM "
            "MAEST  WITH (NOLOCK) WHERE MAEST.KOPR = PDADETA.KOPR AND "
            "MAEST.KOBO IN ('B01','B02')) AS TEORICO2,(SELECT "
            "SUM(COALESCE(CAPRCO1,0)) AS CAPRCO1 FROM PDADETA AS X WITH "
            "(NOLOCK)  WHERE X.KOPR=PDADETA.KOPR AND X.BOSULIDO in "
            "('B01','B02') AND UPPER(X.VALIDO)='S') AS SUMACO1,(SELECT "
            "SUM(COALESCE(CAPRCO2,0)) AS CAPRCO2 FROM PDADETA AS X WITH "
            "(NOLOCK)  WHERE X.KOPR=PDADETA.KOPR AND X.BOSULIDO in "
            "('B01','B02') AND UPPER(X.VALIDO)='S') AS SUMACO2 FROM PDADETA "
            "WITH (NOLOCK)   WHERE IDPDAENCA=7");
}

TEST_F(StockTest, ProductAdmissibility) {
  std::string message;
  // TABPP01P is read by its last three characters as list 01P, which has P1; TABBOPR assigns P1 to
  // 01, CAS and B01, so the message stays empty.
  EXPECT_TRUE(PRECIOBODE(ctx_, "P1", "01", "CAS", "B01", "TABPP01P", &message));
  EXPECT_EQ(message, "");
  // The list is looked at first, by its last three characters.
  EXPECT_FALSE(PRECIOBODE(ctx_, "P2", "01", "CAS", "XXX", "01P", &message));
  EXPECT_EQ(message, "Producto no figura en lista de Precio/Costo de la Linea");
  // P3 is in the list but has no TABBOPR row.
  EXPECT_FALSE(PRECIOBODE(ctx_, "P3", "01", "CAS", "B01", "01P", &message));
  EXPECT_EQ(message,
            "Producto no asignado a esta sucursal/bodega indicada en la "
            "modalidad");
  // P1 is assigned only to B01.
  EXPECT_FALSE(
      PRECIOBODE(ctx_, "P1", "01", "CAS", "B02", "TABPP01P", &message));
}

// The statements of the available stock, as the database receives them.
class StockTextTest : public testing::ScriptedContextTest {};

TEST_F(StockTextTest, AvailableStockTexts) {
  // The scripted context records each statement in db_.executed; this settings file selects
  // physical stock.
  ctx_.workdir = dir_.path();
  dir_.Write("WebSrv32.ini", "[STOCK]\r\nTipo de Stock=1\r\n");
  const std::string presales =
      "SELECT SUM(COALESCE(CAPRCO1,0)) AS CAPRCO1,SUM(COALESCE(CAPRCO2,0)) AS "
      "CAPRCO2  FROM PDADETA WITH (NOLOCK)   WHERE KOPR='P''1' ";
  // The quote in the product code is doubled in every statement.
  StockDisponible(ctx_, {"01", "P'1", "CAS", "B01", "VEN", 2},
                  BuildStockWarehouses(""));
  // The NVV formula, then the stock row, then the pre-sales sum.
  ASSERT_EQ(db_.executed.size(), 3u);
  EXPECT_EQ(db_.executed[0],
            "SELECT TOP 1 STOCK FROM TABTIDO WITH (NOLOCK) WHERE TIDO='NVV' ");
  // The single form takes the first row matching company, branch, warehouse and product.
  EXPECT_EQ(db_.executed[1],
            "SELECT TOP 1 STFI1 AS FISICO1,(COALESCE(MAEST.STFI1,0)) AS "
            "TEORICO1,STFI2 AS FISICO2,(COALESCE(MAEST.STFI2,0)) AS TEORICO2 "
            "FROM MAEST WITH ( NOLOCK )  WHERE EMPRESA='01' AND KOSU='CAS' "
            "AND KOBO='B01' AND KOPR='P''1'");
  EXPECT_EQ(db_.executed[2], presales + " AND BOSULIDO='B01'  AND VALIDO='S' ");

  db_.executed.clear();
  StockDisponible(ctx_, {"01", "P'1", "CAS", "B01", "VEN", 2},
                  BuildStockWarehouses("B01,B02"));
  ASSERT_EQ(db_.executed.size(), 3u);
  // The list form sums the company's listed warehouses, whatever the branch.
  EXPECT_EQ(db_.executed[1],
            "SELECT SUM(STFI1) AS FISICO1,SUM(COALESCE(MAEST.STFI1,0)) AS "
            "TEORICO1,SUM(STFI2) AS FISICO2,SUM(COALESCE(MAEST.STFI2,0)) AS "
            "TEORICO2 FROM MAEST WITH ( NOLOCK ) WHERE MAEST.EMPRESA = '01' "
            "AND MAEST.KOPR = 'P''1' AND  MAEST.KOBO IN ('B01','B02')");
  EXPECT_EQ(db_.executed[2],
            presales + " AND BOSULIDO IN ('B01','B02') AND VALIDO='S' ");

  // Recording type 1 reads no pre-sales.
  db_.executed.clear();
  StockDisponible(ctx_, {"01", "P1", "CAS", "B01", "VEN", 1},
                  BuildStockWarehouses(""));
  // Recording type 1 stops after the stock query.
  EXPECT_EQ(db_.executed.size(), 2u);
}

}  // namespace
}  // namespace kelmar
