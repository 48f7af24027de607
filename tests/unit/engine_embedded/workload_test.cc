// Statements the server sends, run on a small ERP fixture.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/engine/connection.h"
#include "platform/clock.h"
#include "unit/engine_embedded/embedded_test_util.h"

namespace kelmar {
namespace {

// Only 76001 passes the customer page's filters: 76002 has TIEN 'A' but BLOQUEADO 1. PDALOG gives
// seller V01 two '001' rows, the later dated 2024-03-04 with IDPDALOG 2, and one '004' row with
// IDPDALOG 3. PDAENCA gets IDPDAENCA 1, with three PDADETA lines worth 10, 20.5 and 1.
constexpr char kErp[] =
    "CREATE TABLE MAEEN (KOEN char(13) NOT NULL, SUEN char(10) NOT NULL, "
    "NOKOEN varchar(50), PAEN char(3), CIEN char(3), CMEN char(3), KOFUEN "
    "char(3), TIEN char(1), DIACOBRA char(7), RUTALUN int, RUTAMAR int, "
    "RUTADOM int, BLOQUEADO bit)\r\n"
    "INSERT INTO MAEEN VALUES ('76001','','Cliente Uno','CL','SCL','PRO','V01',"
    "'C','L M  V ',3,0,NULL,0)\r\n"
    "INSERT INTO MAEEN VALUES ('76002','01','Cliente Dos','CL','VAL','VAL',"
    "'V01','A','       ',NULL,5,7,1)\r\n"
    "CREATE TABLE TABCI (KOPA char(3), KOCI char(3), NOKOCI varchar(40))\r\n"
    "INSERT INTO TABCI VALUES ('CL','SCL','Santiago')\r\n"
    "CREATE TABLE TABFU (KOFU char(3) NOT NULL, NOKOFU varchar(50))\r\n"
    "INSERT INTO TABFU VALUES ('V01','Vendedor Uno')\r\n"
    "CREATE TABLE PDALOG (IDPDALOG int identity(1,1) NOT NULL, VENDEDOR "
    "char(3) NOT NULL, FECHA datetime, ACCION varchar(50), LINEA "
    "varchar(1000))\r\n"
    "INSERT INTO PDALOG (VENDEDOR,FECHA,ACCION,LINEA) VALUES "
    "('V01',{d '2024-03-01'},'001','a|b')\r\n"
    "INSERT INTO PDALOG (VENDEDOR,FECHA,ACCION,LINEA) VALUES "
    "('V01',{d '2024-03-04'},'001','c|d')\r\n"
    "INSERT INTO PDALOG (VENDEDOR,FECHA,ACCION,LINEA) VALUES "
    "('V01',{d '2024-03-02'},'004','e|f')\r\n"
    "CREATE TABLE PDAENCA (TIDO char(3) NOT NULL, NUDO char(10) NOT NULL, "
    "ENDO char(13) NOT NULL, VANEDO float, VALIDO char(1), IDPDAENCA int "
    "identity(1,1) NOT NULL, CONSTRAINT PK_PDAENCA PRIMARY KEY (TIDO,NUDO,"
    "ENDO))\r\n"
    "CREATE TABLE PDADETA (IDPDADETA int identity(1,1) NOT NULL, IDPDAENCA "
    "int, NUDO char(10), KOPR char(13), VANELI float)\r\n"
    "INSERT INTO PDAENCA (TIDO,NUDO,ENDO,VANEDO) VALUES "
    "('NVV','TMP','76001',0)\r\n"
    "INSERT INTO PDADETA (IDPDAENCA,NUDO,KOPR,VANELI) VALUES "
    "(1,'TMP','A1',10)\r\n"
    "INSERT INTO PDADETA (IDPDAENCA,NUDO,KOPR,VANELI) VALUES "
    "(1,'TMP','B2',20.5)\r\n"
    "INSERT INTO PDADETA (IDPDAENCA,NUDO,KOPR,VANELI) VALUES "
    "(1,'TMP','C3',1)\r\n"
    "CREATE TABLE TABPP (KOLT char(3), OPERA varchar(120))\r\n"
    "INSERT INTO TABPP VALUES ('01','123456789012345678901234567890')\r\n";

// Google Test builds a new fixture for each test, so every test gets a fresh in-memory database
// loaded with kErp, and writes never carry over.
class WorkloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenEmbeddedConnection(":memory:", &clock_, &conn_).ok());
    std::string r = Q(kErp);
    // rfind at position 0 is a prefix test, so the load fails only when its result begins with
    // "ERROR".
    ASSERT_TRUE(r.rfind("ERROR", 0) != 0) << r;
  }
  std::string Q(const std::string& sql) { return Query(conn_.get(), sql); }

  // clock_ is declared before conn_, so it is destroyed after the connection that was given its
  // address.
  FixedClock clock_{TestNow()};
  std::unique_ptr<Connection> conn_;
};

TEST_F(WorkloadTest, CustomerPageWithDayAndRouteColumns) {
  // Each blank becomes '_', so DIACOBRA 'L M  V ' comes out as 'L_M__V_' once the pieces are
  // joined and cast to CHAR(7).
  std::string day = "REPLACE(SUBSTRING(DIACOBRA,1,1),' ','_')";
  // A zero or NULL route gives empty text. RUTALUN 3, RUTAMAR 0 and RUTADOM NULL therefore join as
  // '3,,'.
  std::string route =
      "LTRIM(RTRIM(CASE WHEN COALESCE(RUTALUN,0)=0 THEN '' ELSE "
      "CAST(RUTALUN AS VARCHAR(10)) END))";
  // The LEFT JOIN compares padded concatenations, 'CL ' plus 'SCL' on both sides, and so finds
  // Santiago. The last filter compares against 23 blanks, the widths of KOEN and SUEN added, so
  // any customer with a code passes it.
  std::string sql =
      "SELECT TOP 10 KOEN,coalesce(SUEN,'') as suc,CAST(" + day + "+" +
      "REPLACE(SUBSTRING(DIACOBRA,2,1),' ','_')+REPLACE(SUBSTRING(DIACOBRA,3,1)"
      ",' ','_')+REPLACE(SUBSTRING(DIACOBRA,4,5),' ','_') AS CHAR(7) ) "
      "DIACOBRA," +
      route +
      "+','+LTRIM(RTRIM(CASE WHEN COALESCE(RUTAMAR,0)=0 "
      "THEN '' ELSE CAST(RUTAMAR AS VARCHAR(10)) END))+','+LTRIM(RTRIM(CASE "
      "WHEN COALESCE(RUTADOM,0)=0 THEN '' ELSE CAST(RUTADOM AS VARCHAR(10)) "
      "END)) AS RUTADIAS,NOKOCI FROM MAEEN WITH (NOLOCK)  LEFT JOIN TABCI  "
      "WITH (NOLOCK) ON MAEEN.PAEN+MAEEN.CIEN=TABCI.KOPA+TABCI.KOCI WHERE ( "
      "KOFUEN = 'V01'  AND TIEN IN ('C','A')  AND COALESCE(BLOQUEADO,0)=0 ) "
      "AND KOEN+SUEN > '" +
      std::string(13, ' ') + std::string(10, ' ') + "' ORDER BY KOEN,SUEN";
  EXPECT_EQ(
      "KOEN|suc|DIACOBRA|RUTADIAS|NOKOCI|\n"
      "76001        |          |L_M__V_|3,,|Santiago|",
      Q(sql));
}

// The two halves differ only in their option letter and ACCION. Each picks, per seller, the LINEA
// and FECHA of the highest IDPDALOG through correlated subqueries on MAX(P.IDPDALOG). That is row
// 2 for '001' and row 3 for '004'. LINEA holds 'c|d', so the separator inside it makes each row
// show one field more than the header.
TEST_F(WorkloadTest, SellerReportUnionWithCorrelatedAggregates) {
  const char* half =
      "SELECT CAST('%c' AS CHAR(1) ) AS OPCION,VENDEDOR,NOKOFU AS NOMBRE,"
      "(SELECT LINEA FROM PDALOG AS X WITH (NOLOCK) WHERE "
      "X.IDPDALOG=MAX(P.IDPDALOG)) AS LINEA,(SELECT FECHA FROM PDALOG AS X "
      "WITH (NOLOCK) WHERE X.IDPDALOG=MAX(P.IDPDALOG)) AS FECHA  FROM PDALOG "
      "AS P  WITH (NOLOCK)  LEFT JOIN TABFU  WITH (NOLOCK) ON "
      "TABFU.KOFU=P.VENDEDOR  WHERE P.ACCION='%s'   GROUP BY "
      "P.VENDEDOR,NOKOFU ";
  // The filled query is under 500 characters, and snprintf would truncate rather than write past
  // either buffer.
  char v[1024], s[1024];
  std::snprintf(v, sizeof v, half, 'V', "001");
  std::snprintf(s, sizeof s, half, 'S', "004");
  EXPECT_EQ(
      "OPCION|VENDEDOR|NOMBRE|LINEA|FECHA|\n"
      "S|V01|Vendedor Uno|e|f|2024-03-02 00:00:00.000|\n"
      "V|V01|Vendedor Uno|c|d|2024-03-04 00:00:00.000|",
      Q(std::string(v) + "UNION \r\n" + s));
}

TEST_F(WorkloadTest, OrderSplitThroughTempTables) {
  // substr(0, 0) throws the result away, so dropping a #ENCA that does not exist yet cannot fail
  // the test.
  EXPECT_EQ("", Q("DROP TABLE #ENCA").substr(0, 0));
  EXPECT_EQ("", Q("SELECT * INTO #ENCA FROM PDAENCA WITH (NOLOCK) WHERE "
                  "IDPDAENCA=1"));
  EXPECT_EQ("", Q("SELECT * INTO #DETA FROM PDADETA WITH (NOLOCK) WHERE "
                  "IDPDAENCA=1"));
  // The copy of the #ENCA row becomes PDAENCA's second row with IDPDAENCA 2, and @@IDENTITY
  // reports it next.
  EXPECT_EQ("",
            Q("INSERT INTO PDAENCA (TIDO,NUDO,ENDO,VANEDO,VALIDO) SELECT "
              "TIDO,'0000000007',ENDO,VANEDO,'S' FROM #ENCA WITH (NOLOCK) "));
  EXPECT_EQ("ULTID|\n2|", Q("SELECT @@IDENTITY AS ULTID"));
  // TOP 2 ordered by IDPDADETA copies the lines for A1 (10) and B2 (20.5), whose sum, 30.5, is
  // checked below.
  EXPECT_EQ("", Q("INSERT INTO PDADETA (IDPDAENCA,NUDO,KOPR,VANELI) SELECT "
                  "TOP 2 2,'0000000007',KOPR,VANELI FROM #DETA WITH (NOLOCK) "
                  "ORDER BY IDPDADETA "));
  // DELETE without FROM removes the two copied lines from #DETA and leaves C3's, so the count
  // below is 1.
  EXPECT_EQ("", Q("DELETE #DETA WHERE IDPDADETA<=2"));
  EXPECT_EQ("VANELI|\n30.5|", Q("SELECT SUM(VANELI) AS VANELI  FROM PDADETA "
                                "WITH (NOLOCK)  WHERE IDPDAENCA=2"));
  EXPECT_EQ("N|\n1|", Q("SELECT COUNT(*) AS N FROM #DETA"));
  EXPECT_EQ("NUDO|VALIDO|\n0000000007|S|",
            Q("SELECT NUDO,VALIDO FROM PDAENCA WHERE IDPDAENCA=2"));
  EXPECT_EQ("", Q("DROP TABLE #ENCA\r\nDROP TABLE #DETA"));
}

TEST_F(WorkloadTest, UpdatesAndConditionalWrites) {
  // Taken from position 25, SUBSTRING of the 30-digit OPERA gives '567890', stopping at the end
  // despite the length 95. The literal's trailing blanks survive in the varchar.
  EXPECT_EQ("", Q("UPDATE TABPP SET OPERA='XX                          "
                  "'+SUBSTRING(OPERA,25,95) "));
  EXPECT_EQ("OPERA|\nXX                          567890|",
            Q("SELECT OPERA FROM TABPP"));
  // The first run finds no V02 and inserts it as Nuevo. The second finds it and takes the ELSE
  // branch, so Otro is what remains.
  const char* upsert =
      "IF NOT EXISTS ( SELECT * FROM TABFU  WITH (NOLOCK) WHERE KOFU='V02') "
      "INSERT INTO TABFU (KOFU,NOKOFU) VALUES ('V02','%s') ELSE    UPDATE "
      "TABFU SET NOKOFU='%s' WHERE KOFU='V02'";
  char first[512], second[512];
  std::snprintf(first, sizeof first, upsert, "Nuevo", "Nuevo");
  std::snprintf(second, sizeof second, upsert, "Otro", "Otro");
  EXPECT_EQ("", Q(first));
  EXPECT_EQ("", Q(second));
  EXPECT_EQ("NOKOFU|\nOtro|", Q("SELECT NOKOFU FROM TABFU WHERE KOFU='V02'"));
  // A quote doubled by the caller stays one quote in the data.
  EXPECT_EQ("", Q("UPDATE TABFU SET NOKOFU='D''Arcy' WHERE KOFU='V02'"));
  EXPECT_EQ("NOKOFU|\nD'Arcy|", Q("SELECT NOKOFU FROM TABFU WHERE KOFU='V02'"));
}

TEST_F(WorkloadTest, LatestRowPerSellerThroughDerivedTable) {
  // The derived table gives V01's highest '001' IDPDALOG, 2, and its latest date, 2024-03-04.
  // Joining back on both picks row 2, with LINEA 'c|d'.
  EXPECT_EQ(
      "VENDEDOR|FECHA|LINEA|\nV01|2024-03-04 00:00:00.000|c|d|",
      Q("SELECT p.VENDEDOR,p.FECHA, p.LINEA  FROM ( SELECT "
        "max(PDALOG.IDPDALOG) as idp, PDALOG.VENDEDOR, MAX(PDALOG.FECHA)  as "
        "mfecha  FROM PDALOG WITH (NOLOCK)  WHERE PDALOG.ACCION = '001'  GROUP "
        "by PDALOG.VENDEDOR ) as x  INNER JOIN PDALOG as p  WITH "
        "(NOLOCK) on p.VENDEDOR = x.VENDEDOR and p.FECHA = x.mfecha and "
        "p.IDPDALOG = x.idp and p.ACCION = '001'  ORDER BY p.VENDEDOR asc "));
  // The server refuses a hint on the derived table; so does the engine.
  EXPECT_EQ(0u,
            Q("SELECT p.LINEA FROM (SELECT max(IDPDALOG) as idp FROM "
              "PDALOG) as x WITH (NOLOCK) INNER JOIN PDALOG as p ON "
              "p.IDPDALOG = x.idp")
                .rfind("ERROR: Incorrect syntax near the keyword 'with'.", 0));
}

}  // namespace
}  // namespace kelmar
