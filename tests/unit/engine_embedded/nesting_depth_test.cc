// How deep the dialect's expressions may nest. The engine rewrites `+`, `/`,
// `%` and CASE for SQLite; the rewrite must cost SQLite's parser no more
// stack than the plain expression would, or queries SQLite itself takes
// fail with "parser stack overflow". The operators also keep the server's
// left-to-right typing of `+` (texts concatenate, numbers add).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/connection.h"
#include "platform/clock.h"
#include "unit/engine_embedded/embedded_test_util.h"

namespace kelmar {
namespace {

class NestingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenEmbeddedConnection(":memory:", &clock_, &conn_).ok());
    ASSERT_EQ(
        "", Q("CREATE TABLE TABZO (KOZO char(3) NOT NULL, NOKOZO varchar(30), "
              "N int, D decimal(10,2))\r\n"
              "INSERT INTO TABZO VALUES ('01','Norte',7,2.50)\r\n"
              "INSERT INTO TABZO VALUES ('02',NULL,NULL,NULL)"));
  }
  std::string Q(const std::string& sql) { return Query(conn_.get(), sql); }

  FixedClock clock_{TestNow()};
  std::unique_ptr<Connection> conn_;
};

// `depth` copies of `open` around `leaf`, closed by as many `close`.
std::string Nest(const std::string& open, const std::string& leaf,
                 const std::string& close, int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  s += leaf;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

// The deepest nesting of a shape that stock SQLite parses, probed on a
// plain connection of the library the engine runs on.
int SqliteDepth(const std::string& open, const std::string& leaf,
                const std::string& close) {
  sqlite3* db = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_open(":memory:", &db));
  int depth = 0;
  for (int d = 1; d <= 200; ++d) {
    std::string sql = "SELECT " + Nest(open, leaf, close, d);
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    sqlite3_finalize(st);
    if (rc != SQLITE_OK) break;
    depth = d;
  }
  sqlite3_close(db);
  return depth;
}

TEST_F(NestingTest, OperatorsNestAsDeepAsInSqlite) {
  struct Case {
    const char* open;
    const char* leaf;
    const char* close;
    int depth;             // 0: as deep as SQLite parses the same text
    const char* expected;  // the value at that depth; "" to skip
  } cases[] = {
      {"(1 + ", "1", ")", 31, "32"},
      {"(1 / ", "1", ")", 31, "1"},
      {"(1 * ", "1", ")", 31, "1"},
      {"(1 - ", "1", ")", 31, "0"},
      // The server's nested CASE, in each place it can nest.
      {"CASE WHEN 1=1 THEN 1 ELSE ", "2", " END", 0, "1"},
      {"CASE WHEN 1=1 THEN ", "2", " END", 0, "2"},
      {"CASE WHEN 1 = ", "1", " THEN 1 END", 0, "1"},
      {"CASE 1 WHEN 1 THEN ", "2", " END", 0, "2"},
      // A sum is collated as a whole, after parentheses of its own: where
      // a CASE is its last operand that costs a level of SQLite's stack
      // per level (SQLite itself takes 15).
      {"CASE WHEN 1=0 THEN 1 ELSE 1 + ", "1", " END", 13, "14"},
  };
  for (const Case& c : cases) {
    int stock = SqliteDepth(c.open, c.leaf, c.close);
    int depth = c.depth ? c.depth : stock;
    SCOPED_TRACE(std::string(c.open) + " at " + std::to_string(depth));
    EXPECT_GE(stock, depth);
    std::string got =
        Q("SELECT " + Nest(c.open, c.leaf, c.close, depth) + " AS V");
    ASSERT_EQ(0u, got.rfind("V|\n", 0)) << got;
    if (*c.expected) {
      EXPECT_EQ(std::string("V|\n") + c.expected + "|", got);
    }
  }
  // `(L % (...))`: each divisor is the value nested inside it, so each
  // level's left side is chosen to leave the next remainder one lower.
  std::string mod = "40";
  for (int k = 1; k <= 31; ++k) {
    std::string level = "(";
    level += std::to_string(81 - 2 * k);
    level += " % ";
    level += mod;
    level += ")";
    mod = std::move(level);
  }
  EXPECT_EQ("V|\n9|", Q("SELECT " + mod + " AS V"));
}

TEST_F(NestingTest, LongChainsRun) {
  for (int terms : {40, 100, 400}) {
    SCOPED_TRACE(terms);
    std::string text = "'a'", sum = "1", expected;
    for (int i = 1; i < terms; ++i) {
      // Columns and literals alternate, as in the order mails' texts.
      text += i % 2 ? " + KOZO" : " + 'b'";
      sum += " + N";
      expected += i % 2 ? "01 " : "b";
    }
    EXPECT_EQ(
        "T|S|\na" + expected + "|" + std::to_string(1 + 7 * (terms - 1)) + "|",
        Q("SELECT " + text + " AS T, " + sum +
          " AS S FROM TABZO WHERE KOZO='01'"));
  }
  // Sums and differences alternating; each sum takes what came before.
  std::string mixed = "0";
  for (int i = 0; i < 50; ++i) mixed += " + 3 - 1";
  EXPECT_EQ("V|\n100|", Q("SELECT " + mixed + " AS V"));
}

// The operators keep the server's rules: `+` evaluates left to right and
// each step takes its type from its two operands; a product binds before a
// sum; the engine's collation still governs text built with `+`.
TEST_F(NestingTest, ChainsKeepTheirTypesAndOrder) {
  struct Case {
    const char* expr;
    const char* expected;
  } cases[] = {
      {"1 + 2 + 'x'",
       "ERROR: Conversion failed when converting the varchar value 'x' to "
       "data type int."},
      {"'x' + 1 + 2",
       "ERROR: Conversion failed when converting the varchar value 'x' to "
       "data type int."},
      {"'1' + '2' + 3", "15"},
      {"1 + '2' + 3", "6"},
      {"1 + 2.5 + '1'", "4.5"},
      {"'a' + NULL + 'b'", "NULL"},
      {"1 + NULL", "NULL"},
      {"KOZO + '-' + NOKOZO", "01 -Norte"},
      {"N + D + 1", "10.5"},
      {"'n' + CAST(N AS varchar(5)) + 'd'", "n7d"},
      {"10 - 2 + 3", "11"},
      {"10 - 2 - 3 + 1", "6"},
      {"1 + 2 * 3 - 4 / 2 + 7 % 4", "8"},
      {"- 2 + 3", "1"},
      {"- (2 + 3)", "-5"},
      {"-2 * -3 + 1", "7"},
      {"7 / 2 % 3", "0"},
      {"7 % 4 / 2", "1"},
      {"2 * 7 % 4", "2"},
      {"7 % 4 * 2", "6"},
      {"100 / 10 / 5", "2"},
      {"100 / 10 * 5", "50"},
      {"100 * 2 / 8", "25"},
      {"-7 % 3", "-1"},
      {"5.5 % 2", "1.5"},
      {"7 / 2.0", "3.5"},
      {"N / 0 + 1", "ERROR: Divide by zero error encountered."},
      {"1 + N % 0", "ERROR: Divide by zero error encountered."},
      {"CASE WHEN N = 7 THEN 'a' END + 'b'", "ab"},
      {"1 + CASE WHEN N = 0 THEN 1 ELSE 2 END * 3", "7"},
      {"LEN('ab' + 'cd') + 1", "5"},
      {"(1 + 2) * (3 + 4)", "21"},
      {"CASE WHEN 'a' + 'b' = 'AB' THEN 1 ELSE 0 END", "1"},
      {"CASE WHEN KOZO + 'x' = '01 X' THEN 1 ELSE 0 END", "1"},
      {"CASE WHEN 'A' = CASE WHEN 1=1 THEN 'a' END THEN 1 ELSE 0 END", "1"},
      {"CASE WHEN 5 BETWEEN 1 + 1 AND 2 + 3 THEN 1 ELSE 0 END", "1"},
      {"CASE WHEN 3 IN (1 + 2, 4) THEN 1 ELSE 0 END", "1"},
  };
  for (const Case& c : cases) {
    std::string got =
        Q(std::string("SELECT ") + c.expr + " AS V FROM TABZO WHERE KOZO='01'");
    std::string want = c.expected;
    if (want.rfind("ERROR", 0) != 0) want = "V|\n" + want + "|";
    EXPECT_EQ(want, got) << c.expr;
  }
  EXPECT_EQ("KOZO|\n01 |",
            Q("SELECT KOZO FROM TABZO WHERE NOKOZO + '!' = 'NORTE!'"));
  EXPECT_EQ("KOZO|\n02 |",
            Q("SELECT KOZO FROM TABZO WHERE N + 1 IS NULL AND KOZO + 'x' "
              "LIKE '02%'"));
}

// The functions behind the operators answer to no name a query can write.
TEST_F(NestingTest, OperatorFunctionsAreNotCallable) {
  struct Case {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"SELECT regexp(2, 7) AS V",
       "ERROR: 'regexp' is not a recognized built-in function name."},
      {"SELECT [->](2, 7) AS V",
       "ERROR: '->' is not a recognized built-in function name."},
      {"SELECT [->>](2, 7) AS V",
       "ERROR: '->>' is not a recognized built-in function name."},
      // As at the server, the word is taken for an alias of 7.
      {"SELECT 7 REGEXP 2 AS V", "ERROR: Incorrect syntax near '2'."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Q(c.sql)) << c.sql;
  // A column may still be named so.
  EXPECT_EQ("", Q("CREATE TABLE R (regexp int)\r\nINSERT INTO R VALUES (3)"));
  EXPECT_EQ("regexp|V|\n3|4|", Q("SELECT regexp, regexp + 1 AS V FROM R"));
}

}  // namespace
}  // namespace kelmar
