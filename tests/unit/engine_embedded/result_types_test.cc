// Result columns are described by their types as SQL Server settles them
// before any row: a device reads a table reply by position and width, so a
// column must describe the same with rows and without, and on every page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/engine/connection.h"
#include "platform/clock.h"
#include "unit/engine_embedded/embedded_test_util.h"

namespace kelmar {
namespace {

constexpr char kFixture[] =
    "CREATE TABLE R (C char(10) NOT NULL, V varchar(20), W nvarchar(15), I "
    "int, S smallint, BI bigint, D decimal(18,2), N numeric(10,4), F float, "
    "M money, DT datetime, DA date)\r\n"
    "CREATE TABLE Q2 (K char(10), AMT decimal(12,3))\r\n"
    "INSERT INTO R VALUES ('a','a much longer text',N'x',1,2,3,1.25,"
    "2.5,0.5,7,'2024-01-02','2024-01-03')\r\n"
    "INSERT INTO R VALUES ('bbbbbbbbbb','b',N'yyyyyyyyyyyy',2000000,5,"
    "9000000000,99999.99,1,1e10,1,'2024-02-03 10:11:12','2024-02-04')\r\n"
    "INSERT INTO Q2 VALUES ('a',1.5)\r\n";

struct Described {
  int type;
  uint64_t size;
  int digits;
};

class ResultTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenEmbeddedConnection(":memory:", &clock_, &conn_).ok());
    std::string r = Query(conn_.get(), kFixture);
    ASSERT_TRUE(r.rfind("ERROR", 0) != 0) << r;
  }

  // The first column of `sql`'s result as described.
  Described Describe(const std::string& sql) {
    std::unique_ptr<Statement> st = conn_->NewStatement();
    Status s = st->Execute(sql);
    EXPECT_TRUE(s.ok()) << sql << ": " << s.message();
    if (!s.ok() || st->ColumnCount() == 0) return {0, 0, 0};
    const ColumnDescription& d = st->Column(0);
    return {d.sql_type, d.column_size, d.decimal_digits};
  }

  void Expect(const std::string& sql, const std::string& empty_twin,
              const Described& e) {
    for (const std::string& q : {sql, empty_twin}) {
      Described d = Describe(q);
      EXPECT_EQ(e.type, d.type) << q;
      EXPECT_EQ(e.size, d.size) << q;
      EXPECT_EQ(e.digits, d.digits) << q;
    }
  }

  FixedClock clock_{TestNow()};
  std::unique_ptr<Connection> conn_;
};

TEST_F(ResultTypesTest, ExpressionsAreDescribedByTheirTypes) {
  struct Case {
    const char* expr;
    Described d;
  } cases[] = {
      // Aggregates.
      {"COUNT(*)", {kSqlInteger, 10, 0}},
      {"SUM(I)", {kSqlInteger, 10, 0}},
      {"SUM(S)", {kSqlInteger, 10, 0}},
      {"SUM(BI)", {kSqlBigInt, 19, 0}},
      {"SUM(D)", {kSqlDecimal, 38, 2}},
      {"SUM(N)", {kSqlNumeric, 38, 4}},
      {"SUM(F)", {kSqlFloat, 53, 0}},
      {"SUM(M)", {kSqlDecimal, 19, 4}},  // money
      {"AVG(I)", {kSqlInteger, 10, 0}},
      // SQL Server's AVG keeps at least 6 decimals of a decimal.
      {"AVG(D)", {kSqlDecimal, 38, 6}},
      {"AVG(F)", {kSqlFloat, 53, 0}},
      {"MIN(C)", {kSqlChar, 10, 0}},
      {"MAX(V)", {kSqlVarchar, 20, 0}},
      {"MAX(DT)", {kSqlTimestamp, 23, 3}},
      {"SUM(DISTINCT I)", {kSqlInteger, 10, 0}},
      // ROUND keeps its argument's type (tinyint and smallint give int).
      {"ROUND(D,0)", {kSqlDecimal, 18, 2}},
      {"ROUND(F,1)", {kSqlFloat, 53, 0}},
      {"ROUND(S,0)", {kSqlInteger, 10, 0}},
      // Conversions: the target; varchar and char without a length are 30.
      {"CAST(I AS char(7))", {kSqlChar, 7, 0}},
      {"CAST(D AS varchar)", {kSqlVarchar, 30, 0}},
      {"CONVERT(decimal(9,3), D)", {kSqlDecimal, 9, 3}},
      {"CONVERT(varchar(10), DT, 103)", {kSqlVarchar, 10, 0}},
      {"CAST(V AS varchar(max))", {kSqlVarchar, 0, 0}},
      {"CAST(DA AS datetime)", {kSqlTimestamp, 23, 3}},
      // CASE: the highest precedence of its results, text as wide as the
      // widest.
      {"CASE WHEN I > 0 THEN 'si' ELSE 'no se' END", {kSqlVarchar, 5, 0}},
      {"CASE WHEN I > 0 THEN C ELSE V END", {kSqlVarchar, 20, 0}},
      {"CASE WHEN I > 0 THEN C END", {kSqlChar, 10, 0}},
      {"CASE I WHEN 1 THEN 1 WHEN 2 THEN 2.5 END", {kSqlNumeric, 11, 1}},
      {"CASE WHEN I > 0 THEN NULL ELSE D END", {kSqlDecimal, 18, 2}},
      {"CASE WHEN I > 0 THEN I ELSE F END", {kSqlFloat, 53, 0}},
      {"CASE WHEN I > 0 THEN CASE WHEN S > 1 THEN 'abc' END ELSE 'a' END",
       {kSqlVarchar, 3, 0}},
      // Concatenation: the summed widths; char + char stays char (the
      // choice: SQL Server keeps char when both sides are char).
      {"'abc' + C", {kSqlVarchar, 13, 0}},
      {"'abcdef' + C", {kSqlVarchar, 16, 0}},  // the same cached shape
      {"C + C", {kSqlChar, 20, 0}},
      {"V + W", {kSqlWVarchar, 35, 0}},
      {"'abc' + V + 'de'", {kSqlVarchar, 25, 0}},
      {"'' + V", {kSqlVarchar, 21, 0}},  // '' is varchar(1)
      {"CAST(V AS varchar(7995)) + V", {kSqlVarchar, 8000, 0}},
      {"ISNULL(V, 'x')", {kSqlVarchar, 20, 0}},
      {"ISNULL(I, 0)", {kSqlInteger, 10, 0}},
      {"COALESCE(V, C, 'abc')", {kSqlVarchar, 20, 0}},
      {"COALESCE(I, D)", {kSqlDecimal, 18, 2}},
      // SUBSTRING, LTRIM and RTRIM give varchar (as SQL Server documents),
      // as wide as their argument whether the length is constant or not.
      {"SUBSTRING(C, 2, 3)", {kSqlVarchar, 10, 0}},
      {"SUBSTRING(V, 1, I)", {kSqlVarchar, 20, 0}},
      {"LTRIM(RTRIM(C))", {kSqlVarchar, 10, 0}},
      {"UPPER(C)", {kSqlChar, 10, 0}},
      {"LOWER(W)", {kSqlWVarchar, 15, 0}},
      {"LEFT(V, 5)", {kSqlVarchar, 5, 0}},
      {"LEN(V)", {kSqlInteger, 10, 0}},
      {"GETDATE()", {kSqlTimestamp, 23, 3}},
      {"DATEADD(day, 1, DT)", {kSqlTimestamp, 23, 3}},
      {"DATEADD(day, 1, DA)", {kSqlTypeDate, 10, 0}},
      {"DATEDIFF(day, DT, GETDATE())", {kSqlInteger, 10, 0}},
      // Arithmetic by precedence; decimals by SQL Server's precision and
      // scale rules, cut to 38 digits keeping at least 6 decimals.
      {"I + 1", {kSqlInteger, 10, 0}},
      {"I + D", {kSqlDecimal, 19, 2}},
      {"I * 1.5", {kSqlNumeric, 13, 1}},
      {"D * N", {kSqlDecimal, 29, 6}},
      {"D / N", {kSqlDecimal, 33, 13}},
      {"D * D * D", {kSqlDecimal, 38, 6}},
      {"D - (D * 2)", {kSqlDecimal, 30, 2}},
      {"I + F", {kSqlFloat, 53, 0}},
      {"S + S", {kSqlSmallInt, 5, 0}},
      {"I / 2", {kSqlInteger, 10, 0}},
      {"-D", {kSqlDecimal, 18, 2}},
      {"DT + 1", {kSqlTimestamp, 23, 3}},
      {"M * 2", {kSqlDecimal, 19, 4}},
      // Literals.
      {"'abc'", {kSqlVarchar, 3, 0}},
      {"N'abcd'", {kSqlWVarchar, 4, 0}},
      {"12", {kSqlInteger, 10, 0}},
      {"3000000000", {kSqlNumeric, 10, 0}},
      {"1.50", {kSqlNumeric, 3, 2}},
      {"0.5", {kSqlNumeric, 1, 1}},
      {"1.5E3", {kSqlFloat, 53, 0}},
      {"NULL", {kSqlInteger, 10, 0}},
      // A correlated subquery: its column's type.
      {"(SELECT MAX(AMT) FROM Q2 WHERE Q2.K = R.C)", {kSqlDecimal, 12, 3}},
  };
  for (const Case& c : cases) {
    std::string sql = std::string("SELECT ") + c.expr + " AS X FROM R";
    Expect(sql, sql + " WHERE 1=0", c.d);
  }
}

TEST_F(ResultTypesTest, QueriesReadTheirSources) {
  struct Case {
    const char* sql;
    const char* empty;
    Described d;
  } cases[] = {
      {"SELECT X FROM (SELECT 'ab' + C AS X FROM R) AS T",
       "SELECT X FROM (SELECT 'ab' + C AS X FROM R) AS T WHERE 1=0",
       {kSqlVarchar, 12, 0}},
      {"SELECT T.* FROM (SELECT LTRIM(V) AS X FROM R) T",
       "SELECT T.* FROM (SELECT LTRIM(V) AS X FROM R) T WHERE 1=0",
       {kSqlVarchar, 20, 0}},
      {"WITH T (X) AS (SELECT SUM(D) FROM R) SELECT X * 2 FROM T",
       "WITH T (X) AS (SELECT SUM(D) FROM R WHERE 1=0) SELECT X * 2 FROM T "
       "WHERE 1=0",
       {kSqlDecimal, 38, 2}},
      {"SELECT C + 'x' AS X FROM R UNION ALL SELECT V FROM R",
       "SELECT C + 'x' AS X FROM R WHERE 1=0 UNION ALL SELECT V FROM R "
       "WHERE 1=0",
       {kSqlVarchar, 20, 0}},
      {"SELECT TOP 1 R2.V + Q2.K AS X FROM R AS R2 WITH (NOLOCK) LEFT JOIN "
       "Q2 ON Q2.K = R2.C",
       "SELECT TOP 1 R2.V + Q2.K AS X FROM R AS R2 WITH (NOLOCK) LEFT JOIN "
       "Q2 ON Q2.K = R2.C WHERE 1=0",
       {kSqlVarchar, 30, 0}},
      {"SELECT COUNT(*) AS X FROM R GROUP BY C",
       "SELECT COUNT(*) AS X FROM R WHERE 1=0 GROUP BY C",
       {kSqlInteger, 10, 0}},
  };
  for (const Case& c : cases) Expect(c.sql, c.empty, c.d);
}

// SELECT INTO gives a work table the types of its expressions, as the
// server does: what reads the table back describes them, rows or none.
TEST_F(ResultTypesTest, WorkTablesTakeTheTypesOfTheirExpressions) {
  ASSERT_EQ("", Query(conn_.get(),
                      "SELECT C + 'xy' AS X, SUM(D) AS S, COUNT(*) AS N INTO "
                      "#W FROM R GROUP BY C"));
  for (const char* sql : {"SELECT X, S, N FROM #W",
                          "SELECT X, S, N FROM #W "
                          "WHERE 1=0"}) {
    std::unique_ptr<Statement> st = conn_->NewStatement();
    ASSERT_TRUE(st->Execute(sql).ok()) << sql;
    ASSERT_EQ(3, st->ColumnCount());
    EXPECT_EQ(kSqlVarchar, st->Column(0).sql_type) << sql;
    EXPECT_EQ(12u, st->Column(0).column_size) << sql;
    EXPECT_EQ(kSqlDecimal, st->Column(1).sql_type) << sql;
    EXPECT_EQ(38u, st->Column(1).column_size) << sql;
    EXPECT_EQ(2, st->Column(1).decimal_digits) << sql;
    EXPECT_EQ(kSqlInteger, st->Column(2).sql_type) << sql;
  }
  // The sums read back with the decimals of their type.
  EXPECT_EQ("X|S|\na         xy|1.25|\nbbbbbbbbbbxy|99999.99|",
            Query(conn_.get(), "SELECT X, S FROM #W ORDER BY X"));
}

// The same statement shape with literals of other lengths: the cached
// translation must not keep the first one's width.
TEST_F(ResultTypesTest, LiftedLiteralsKeepTheirOwnWidth) {
  Expect("SELECT 'a' + V AS X FROM R", "SELECT 'a' + V AS X FROM R WHERE 1=0",
         {kSqlVarchar, 21, 0});
  Expect("SELECT 'abcd' + V AS X FROM R",
         "SELECT 'abcd' + V AS X FROM R WHERE 1=0", {kSqlVarchar, 24, 0});
  Expect("SELECT CASE WHEN I=1 THEN 'abcdefgh' ELSE 'b' END AS X FROM R",
         "SELECT CASE WHEN I=1 THEN 'abcdefgh' ELSE 'b' END AS X FROM R "
         "WHERE 1=0",
         {kSqlVarchar, 8, 0});
}

}  // namespace
}  // namespace kelmar
