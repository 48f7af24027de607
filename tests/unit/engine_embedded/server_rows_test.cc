// Queries whose rows once differed from SQL Server's, each named for the
// fault it pins. Most are where the collation meets SQLite's planner: the
// same query must give the same rows whatever plan SQLite picks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/engine/connection.h"
#include "platform/clock.h"
#include "unit/engine_embedded/embedded_test_util.h"

namespace kelmar {
namespace {

// Keyless tables as the ERP has many, and one with a key.
constexpr char kFixture[] =
    "CREATE TABLE P (KOPR char(13) PRIMARY KEY)\r\n"
    "CREATE TABLE O (KOPR char(13))\r\n"
    "CREATE TABLE S (KOSU char(3), KOPR char(13))\r\n"
    "CREATE TABLE M (EMPRESA char(2), KOPR char(13))\r\n"
    "CREATE TABLE A (V varchar(10))\r\n"
    "CREATE TABLE B (C char(8), K char(8))\r\n"
    "INSERT INTO P VALUES ('A1')\r\n"
    "INSERT INTO P VALUES ('A2')\r\n"
    "INSERT INTO S VALUES ('S1','A1')\r\n"
    "INSERT INTO S VALUES ('S1','A2')\r\n"
    "INSERT INTO S VALUES ('S1','P1')\r\n"
    "INSERT INTO M VALUES ('01','P1')\r\n"
    "INSERT INTO A VALUES ('a1')\r\n"
    "INSERT INTO B VALUES ('b1','MAEDDO')\r\n";

// Each test starts from kFixture, handed to EngineCaseTest, and uses its Check, Q and conn_. Every
// expected count below follows from the fixture's rows. P holds A1 and A2. S holds three 'S1'
// rows: for A1, for A2, and for P1, which P lacks. M holds ('01','P1'). A and B hold one row each,
// and O is empty.
class ServerRowsTest : public EngineCaseTest {
 protected:
  // The fixture is the only argument; a test that needs other tables creates them itself, as
  // ColumnDescriptions and WorkOrderComponentsJoinTheirDocuments do.
  ServerRowsTest() : EngineCaseTest(kFixture) {}
};

// SQLite's Bloom filter hashed a text's length: 'S1' missed the stored
// 'S1 ' behind an automatic index (collation.cc).
TEST_F(ServerRowsTest, JoinsKeepTheirRowsUnderEveryPlan) {
  // O is empty, so the LEFT JOIN keeps both P rows with NULLs, and the INNER JOIN on S keeps A1
  // and A2 but drops S's P1. The char(13) values come back padded, 'A1' followed by 11 blanks. The
  // keyless cases count 1 because M's one row and S's one 'P1' row meet. The two cases on A and B
  // count 1 because B's single row passes every constant filter.
  Check({
      {"left join then inner join, sorted",
       "SELECT P.KOPR FROM P LEFT JOIN O ON O.KOPR=P.KOPR INNER JOIN S ON "
       "S.KOPR=P.KOPR AND S.KOSU='S1' ORDER BY P.KOPR",
       "KOPR|\nA1           |\nA2           |"},
      {"same, unsorted",
       "SELECT COUNT(*) AS N FROM P LEFT JOIN O ON O.KOPR=P.KOPR INNER JOIN "
       "S ON S.KOPR=P.KOPR AND S.KOSU='S1'",
       "N|\n2|"},
      {"two filters on a keyless join (catalogue page shape)",
       "SELECT COUNT(*) AS N FROM M INNER JOIN S ON S.KOPR=M.KOPR WHERE "
       "M.EMPRESA='01' AND S.KOSU='S1'",
       "N|\n1|"},
      {"constant in an outer join's ON, through an alias",
       "SELECT COUNT(*) AS N FROM A LEFT JOIN B AS X ON X.C='b1' AND "
       "X.K='MAEDDO'",
       "N|\n1|"},
      {"comma join filtered through an alias",
       "SELECT A.V FROM A, B X WHERE X.K='MAEDDO'", "V|\na1|"},
      {"comma join of keyless tables filtered by a constant",
       "SELECT A.V FROM A, B WHERE B.C='b1'", "V|\na1|"},
  });
}

// The same page shape when the two filtered rows name different products:
// the join must hold them apart, whatever plan SQLite picks.
TEST(ServerRowsJoin, KeylessJoinOfUnrelatedRowsCountsNothing) {
  // This test builds its own in-memory connection rather than using the fixture, because its M and
  // S must hold rows that do not join. The clock is declared before conn, so conn is destroyed
  // first and never outlives the clock it was given.
  FixedClock clock{TestNow()};
  std::unique_ptr<Connection> conn;
  ASSERT_TRUE(OpenEmbeddedConnection(":memory:", &clock, &conn).ok());
  // Query returns a result as text rather than a status; a batch of DDL and INSERTs that succeeds
  // returns no error text.
  std::string r = Query(conn.get(),
                        "CREATE TABLE M (EMPRESA char(2), KOPR char(13))\r\n"
                        "CREATE TABLE S (KOSU char(3), KOPR char(13))\r\n"
                        "INSERT INTO M VALUES ('01','A1')\r\n"
                        "INSERT INTO S VALUES ('S1','B1')\r\n");
  // rfind with position 0 only tests the prefix, so setup fails only when the result begins with
  // "ERROR".
  ASSERT_TRUE(r.rfind("ERROR", 0) != 0) << r;
  // Each filter alone matches one row, but M's row names A1 and S's names B1. The join key
  // therefore differs, and the count must be 0.
  EXPECT_EQ("N|\n0|",
            Query(conn.get(),
                  "SELECT COUNT(*) AS N FROM M INNER JOIN S ON S.KOPR=M.KOPR "
                  "WHERE M.EMPRESA='01' AND S.KOSU='S1'"));
  // The same filters with S.KOSU moved into the ON clause; for an inner join the rows are the same
  // either way, so the count stays 0.
  EXPECT_EQ("N|\n0|",
            Query(conn.get(),
                  "SELECT COUNT(*) AS N FROM M INNER JOIN S ON S.KOPR=M.KOPR "
                  "AND S.KOSU='S1' WHERE M.EMPRESA='01'"));
}

// A work table made by SELECT ... INTO gets an index on its first column
// for the joins back to it; it must not change what the table holds, nor
// stop the table being dropped and made again.
TEST_F(ServerRowsTest, WorkTablesFromSelectIntoJoinBackInOrder) {
  // Two rounds check that #W can be made again after the DROP at the end of the first; a failing
  // assertion streams the round number.
  for (int round = 0; round < 2; ++round) {
    // A statement that returns no rows succeeds with an empty result. #W gets M's single row, KOPR
    // 'P1' with EMPRESA '01'.
    ASSERT_EQ(Q("SELECT KOPR, EMPRESA INTO #W FROM M"), "") << round;
    // Of S's three 'S1' rows, only the P1 row finds a match in #W, so exactly one row comes back.
    Check({
        {"join ordered by the other table",
         "SELECT S.KOPR, #W.EMPRESA FROM S INNER JOIN #W ON #W.KOPR = S.KOPR "
         "AND S.KOSU = 'S1' ORDER BY S.KOPR",
         "KOPR|EMPRESA|\nP1           |01|"},
    });
    // Dropping here is what lets the next round's SELECT INTO create #W from scratch.
    ASSERT_EQ(Q("DROP TABLE #W"), "") << round;
  }
}

// Literals and text built from expressions had no collation: they compared
// byte by byte.
TEST_F(ServerRowsTest, TextExpressionsCompareLikeColumns) {
  // Each case yields 1 only if built text compares ignoring letter case and trailing blanks. For
  // example, 'abc'+'d  ' gives 'abcd  ', which must equal 'ABCD' despite case and two blanks. In
  // the join case, LOWER(M.KOPR)+'  ' gives 'p1' followed by blanks, which matches only S's 'P1'.
  // For MIN, KOPR<'B' keeps A1 and A2, and lowering them yields the padded 'a1'. For the scalar
  // subqueries, MAX(KOSU) is 'S1' and LOWER(MIN(KOSU)) is 's1', which must be equal. The distinct
  // count folds S1 and s1 into one.
  Check({
      {"concatenation",
       "SELECT CASE WHEN 'abc'+'d  ' = 'ABCD' THEN 1 ELSE 0 END AS R",
       "R|\n1|"},
      {"two bare literals", "SELECT CASE WHEN 'a'='A' THEN 1 ELSE 0 END AS R",
       "R|\n1|"},
      {"functions",
       "SELECT CASE WHEN LTRIM(' x')=SUBSTRING('xX',2,1) THEN 1 "
       "ELSE 0 END AS R",
       "R|\n1|"},
      {"cast and case",
       "SELECT CASE WHEN CAST('ab' AS varchar(5))=CASE WHEN 1=1 THEN 'AB ' "
       "END THEN 1 ELSE 0 END AS R",
       "R|\n1|"},
      {"in, between, like",
       "SELECT CASE WHEN 'b'+'' IN ('A','B') AND 'B'+'' BETWEEN 'a' AND 'c' "
       "AND 'X'+'y' LIKE 'xY' THEN 1 ELSE 0 END AS R",
       "R|\n1|"},
      {"less and greater on built text",
       "SELECT CASE WHEN 'a'+'' < 'B' AND LOWER('C') > 'b' THEN 1 ELSE 0 END "
       "AS R",
       "R|\n1|"},
      {"order by built text",
       "SELECT V+'' AS K FROM (SELECT 'B' AS V UNION ALL SELECT 'a' UNION ALL "
       "SELECT 'C') X ORDER BY V+''",
       "K|\na|\nB|\nC|"},
      {"join on built text",
       "SELECT COUNT(*) AS N FROM S JOIN M ON S.KOPR = "
       "LOWER(M.KOPR)+'  '",
       "N|\n1|"},
      {"two expressions of columns",
       "SELECT COUNT(*) AS N FROM S, M WHERE S.KOPR+'' = LOWER(M.KOPR)+''",
       "N|\n1|"},
      {"group by and distinct of built text",
       "SELECT COUNT(DISTINCT UPPER(KOSU)+'') AS N FROM (SELECT KOSU FROM S "
       "UNION ALL SELECT LOWER(KOSU) FROM S) AS X",
       "N|\n1|"},
      {"min of built text",
       "SELECT MIN(LOWER(KOPR)+'') AS L FROM S WHERE KOPR<'B'",
       "L|\na1           |"},
      // Found by the metamorphic fuzzer (seed 1023646): a scalar
      // subquery's result has no collation in SQLite.
      {"scalar subqueries",
       "SELECT CASE WHEN (SELECT MAX(KOSU) FROM S) = (SELECT LOWER(MIN(KOSU)) "
       "FROM S) THEN 1 ELSE 0 END AS R",
       "R|\n1|"},
      {"scalar subquery first in WHERE, in a list (seed 1023883)",
       "SELECT COUNT(*) AS N FROM P WHERE (SELECT MAX(KOSU) FROM S) IN "
       "('x','s1')",
       "N|\n2|"},
      {"scalar subquery against a literal",
       "SELECT COUNT(*) AS N FROM P WHERE (SELECT MAX(KOSU) FROM S) = 's1'",
       "N|\n2|"},
      {"coalesce of columns",
       "SELECT COUNT(*) AS N FROM S, M WHERE COALESCE(S.KOPR,'') = "
       "COALESCE(LOWER(M.KOPR),'')",
       "N|\n1|"},
  });
}

// 1 + - - 19 is 1 + 19 = 20, and - - - 2 is -2. Integer division gives 7/2 = 3, while 7.0/2 = 3.5.
// Division or modulo by zero must give the server's error text, where SQLite alone would give
// NULL.
TEST_F(ServerRowsTest, ArithmeticAndNames) {
  Check({
      {"unary minus chain", "SELECT 1 + - - 19 AS R, - - - 2 AS S",
       "R|S|\n20|-2|"},
      {"divide by zero, integers", "SELECT 1/0 AS R",
       "ERROR: Divide by zero error encountered."},
      {"divide by zero, decimals", "SELECT 1.5/0.0 AS R",
       "ERROR: Divide by zero error encountered."},
      {"modulo by zero", "SELECT 5%0 AS R",
       "ERROR: Divide by zero error encountered."},
      {"division keeps SQLite's types", "SELECT 7/2 AS I, 7.0/2 AS F",
       "I|F|\n3|3.5|"},
      {"unknown table named like a SQLite word", "SELECT * FROM nothing",
       "ERROR: Invalid object name 'nothing'."},
      {"unknown table", "SELECT * FROM nosuch",
       "ERROR: Invalid object name 'nosuch'."},
      {"hint on a derived table",
       "SELECT * FROM (SELECT 1 AS a) AS x WITH (NOLOCK)",
       "ERROR: Incorrect syntax near the keyword 'with'. If this statement "
       "is a common table expression, an xmlnamespaces clause or a change "
       "tracking context clause, the previous statement must be terminated "
       "with a semicolon."},
      {"hint on a table still passes",
       "SELECT COUNT(*) AS N FROM P AS x WITH (NOLOCK)", "N|\n2|"},
  });
}

// The cases run in order and share state. The view created by the third case is read, listed and
// dropped by later ones, so the final DROP VIEW must fail. Names match regardless of case, so 'a2'
// finds A2 and 'p', 'vp' find P and VP. The two-CTE join counts 2, because only S's A1 and A2 rows
// meet P.
TEST_F(ServerRowsTest, CommonTableExpressionsAndViews) {
  Check({
      {"cte", "WITH x AS (SELECT KOPR FROM P) SELECT COUNT(*) AS N FROM x",
       "N|\n2|"},
      {"two ctes with a column list",
       "WITH x(k) AS (SELECT KOPR FROM P), y AS (SELECT KOPR FROM S) SELECT "
       "COUNT(*) AS N FROM x JOIN y ON y.KOPR=x.k",
       "N|\n2|"},
      {"create view", "CREATE VIEW VP AS SELECT KOPR, 1 AS U FROM P", ""},
      {"select from view", "SELECT KOPR, U FROM VP WHERE KOPR='a2'",
       "KOPR|U|\nA2           |1|"},
      {"tables",
       "SELECT TABLE_NAME, TABLE_TYPE FROM INFORMATION_SCHEMA.TABLES "
       "WHERE TABLE_NAME IN ('p','vp') ORDER BY TABLE_NAME",
       "TABLE_NAME|TABLE_TYPE|\nP|BASE TABLE|\nVP|VIEW|"},
      {"views", "SELECT V.TABLE_NAME FROM INFORMATION_SCHEMA.VIEWS AS V",
       "TABLE_NAME|\nVP|"},
      {"drop view",
       "IF EXISTS (SELECT * FROM INFORMATION_SCHEMA.VIEWS WHERE "
       "TABLE_NAME='VP') DROP VIEW VP",
       ""},
      {"dropped", "SELECT COUNT(*) AS N FROM INFORMATION_SCHEMA.VIEWS",
       "N|\n0|"},
      {"drop a missing view", "DROP VIEW VP",
       "ERROR: Cannot drop the view 'VP', because it does not exist or you "
       "do not have permission."},
  });
}

// Column descriptions as the server's driver gives them.
TEST_F(ServerRowsTest, ColumnDescriptions) {
  // K gets 'k', shown padded as 'k ' in char(2). D is given a full timestamp but a date column
  // keeps only 2024-03-05. T's '10:30:15.123' is shown with seven fraction digits.
  ASSERT_EQ("", Q("CREATE TABLE TD (K char(2) NOT NULL, D date NOT NULL, T "
                  "time, W nvarchar(5))\r\n"
                  "INSERT INTO TD VALUES ('k','2024-03-05 10:11:12',"
                  "'10:30:15.123',N'x')"));
  // Each field is compared with the ColumnDescription field of the same meaning, matched by
  // position in the select list.
  struct Expect {
    const char* name;
    int type;
    uint64_t size;
    int digits;
    bool nullable;
  };
  // Sizes follow the width of the shown text. A date 'yyyy-mm-dd' is 10 characters. A time is 8
  // characters, a point and 7 digits, so 16. A literal's size is its length: 3 for N'abc', 4 for
  // 'abcd'.
  struct Case {
    const char* sql;
    const char* rows;
    std::vector<Expect> columns;
  } cases[] = {
      {"SELECT K, D, T, W FROM TD",
       "K|D|T|W|\nk |2024-03-05|10:30:15.1230000|x|",
       {{"K", kSqlChar, 2, 0, false},
        {"D", kSqlTypeDate, 10, 0, false},
        {"T", kSqlTypeTime, 16, 7, true},
        {"W", kSqlWVarchar, 5, 0, true}}},
      // An outer join can give NULL even in a NOT NULL column.
      {"SELECT TD.K FROM P LEFT JOIN TD ON TD.K=P.KOPR WHERE P.KOPR='A1'",
       "K|\nNULL|",
       {{"K", kSqlChar, 2, 0, true}}},
      {"SELECT N'abc' AS A, 'abcd' AS B FROM TD",
       "A|B|\nabc|abcd|",
       {{"A", kSqlWVarchar, 3, 0, true}, {"B", kSqlVarchar, 4, 0, true}}},
      {"SELECT CAST('2024-01-02 03:04:05' AS date) AS X, "
       "CONVERT(time, '03:04:05.5') AS Y",
       "X|Y|\n2024-01-02|03:04:05.5000000|",
       {{"X", kSqlTypeDate, 10, 0, true}, {"Y", kSqlTypeTime, 16, 7, true}}},
  };
  // Each query runs twice: once through Q for its rows as text, and once on a fresh Statement to
  // read the column descriptions.
  for (const Case& c : cases) {
    EXPECT_EQ(c.rows, Q(c.sql)) << c.sql;
    std::unique_ptr<Statement> st = conn_->NewStatement();
    ASSERT_TRUE(st->Execute(c.sql).ok()) << c.sql;
    // The column count is checked before the loop so that Column(i) is only asked for indexes the
    // statement has.
    ASSERT_EQ(static_cast<int>(c.columns.size()), st->ColumnCount()) << c.sql;
    for (size_t i = 0; i < c.columns.size(); ++i) {
      const ColumnDescription& d = st->Column(static_cast<int>(i));
      const Expect& e = c.columns[i];
      EXPECT_EQ(e.name, d.name) << c.sql;
      EXPECT_EQ(e.type, d.sql_type) << c.sql << " " << e.name;
      EXPECT_EQ(e.size, d.column_size) << c.sql << " " << e.name;
      EXPECT_EQ(e.digits, d.decimal_digits) << c.sql << " " << e.name;
      EXPECT_EQ(e.nullable, d.nullable) << c.sql << " " << e.name;
    }
  }
}

// The dispatch view's work-order query: a constant on a char(8) column in a
// keyless LEFT JOIN's ON, through an alias, behind indexes on the joined
// columns. Its components once came back as none. Stored padding and
// letter case must not matter; another link kind must not join.
TEST_F(ServerRowsTest, WorkOrderComponentsJoinTheirDocuments) {
  // IDENTITY numbers the two POTL rows 1 and 2. POTLCOM links order 1 to IDRST 7 and 8 through
  // 'MAEDDO' and the padded 'MAEDDO  ', and to 9 through 'POTD'. The lowercase 'maeddo' row
  // belongs to order 2.
  std::string r =
      Q("CREATE TABLE POTL (IDPOTL int IDENTITY(1,1) NOT NULL, EMPRESA char(2) "
        "NOT NULL, NUMOT char(10) NOT NULL, CONSTRAINT PK_POTL PRIMARY KEY "
        "(IDPOTL))\r\n"
        "CREATE INDEX IX_POTL_NUMOT ON POTL (NUMOT, EMPRESA)\r\n"
        "CREATE TABLE POTLCOM (IDPOTL int NOT NULL, ARCHIRST char(8) NULL, "
        "IDRST int NULL)\r\n"
        "CREATE INDEX IX_POTLCOM ON POTLCOM (ARCHIRST, IDRST)\r\n"
        "CREATE TABLE DDO (IDRST int NULL, TIDO char(3) NULL, NUDO char(10) "
        "NULL)\r\n"
        "CREATE INDEX IX_DDO_RST ON DDO (IDRST)\r\n"
        "INSERT INTO POTL (EMPRESA,NUMOT) VALUES ('01','0000000010')\r\n"
        "INSERT INTO POTL (EMPRESA,NUMOT) VALUES ('01','0000000011')\r\n"
        "INSERT INTO POTLCOM VALUES (1,'MAEDDO',7)\r\n"
        "INSERT INTO POTLCOM VALUES (1,'MAEDDO  ',8)\r\n"
        "INSERT INTO POTLCOM VALUES (1,'POTD',9)\r\n"
        "INSERT INTO POTLCOM VALUES (2,'maeddo',9)\r\n"
        "INSERT INTO DDO VALUES (7,'GDV','0000000301')\r\n"
        "INSERT INTO DDO VALUES (8,'FCV','0000000401')\r\n"
        "INSERT INTO DDO VALUES (9,'FCV','0000000402')\r\n");
  ASSERT_TRUE(r.rfind("ERROR", 0) != 0) << r;
  // Order 0000000010 is IDPOTL 1, and its MAEDDO links reach DDO rows 7 (GDV) and 8 (FCV), sorted
  // FCV first. No link has IDRST 0, so the second query keeps the order with NULL. In the comma
  // join, three of the four POTLCOM rows match 'MAEDDO' regardless of padding and case; times two
  // POTL rows, that gives 6.
  Check({
      {"work order with two document components",
       " SELECT DISTINCT D.TIDO,D.NUDO  FROM POTL WITH ( NOLOCK )  LEFT JOIN "
       "POTLCOM AS COM WITH ( NOLOCK ) ON COM.IDPOTL = POTL.IDPOTL AND "
       "COM.ARCHIRST='MAEDDO'  LEFT JOIN DDO  AS D WITH ( NOLOCK ) ON "
       "D.IDRST=COM.IDRST  WHERE POTL.NUMOT='0000000010'  AND "
       "POTL.EMPRESA='01'  ORDER BY D.TIDO,D.NUDO ",
       "TIDO|NUDO|\nFCV|0000000401|\nGDV|0000000301|"},
      {"work order without components keeps its row",
       "SELECT D.TIDO FROM POTL LEFT JOIN POTLCOM AS COM ON COM.IDPOTL = "
       "POTL.IDPOTL AND COM.ARCHIRST='MAEDDO' AND COM.IDRST=0 LEFT JOIN DDO "
       "AS D ON D.IDRST=COM.IDRST WHERE POTL.NUMOT='0000000010'",
       "TIDO|\nNULL|"},
      {"comma join filtered on the char(8) column through an alias",
       "SELECT COUNT(*) AS N FROM POTL, POTLCOM X WHERE X.ARCHIRST='MAEDDO'",
       "N|\n6|"},
  });
}

}  // namespace
}  // namespace kelmar
