#include "db/sql_log.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/context.h"
#include "core/logs.h"
#include "db/db_logs.h"
#include "db/sql_helpers.h"
#include "platform/clock.h"
#include "support/fake_connection.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

TEST(SqlLogTest, StatementsBecomeOneEquivalentLine) {
  struct {
    const char* sql;
    const char* logged;
  } cases[] = {
      {"SELECT 1", "SELECT 1"},
      // Line breaks outside literals are blanks to SQL.
      {"SELECT 1\r\nFROM T\nWHERE A=1", "SELECT 1  FROM T WHERE A=1"},
      // Inside a literal they become characters of a concatenation, so
      // "go" there can never stand on a line of its own.
      {"SELECT * FROM PDAMAQ WHERE MAQUINA='M1\r\ngo\r\nDELETE FROM T'",
       "SELECT * FROM PDAMAQ WHERE MAQUINA=('M1'+CHAR(13)+CHAR(10)+'go'+"
       "CHAR(13)+CHAR(10)+'DELETE FROM T')"},
      {"SELECT N'a\nb', 'it''s\r'",
       "SELECT (N'a'+NCHAR(10)+N'b'), ('it''s'+CHAR(13))"},
      {"SELECT '\n'", "SELECT (CHAR(10))"},
      // A name ending in N is not a national prefix.
      {"SELECT IN'a\nb'", "SELECT IN('a'+CHAR(10)+'b')"},
      // A "--" comment followed by more text becomes a block comment; one
      // that ends the statement stays.
      {"SELECT 1 -- a */ /* b\r\ngo\r\nDELETE FROM T -- end",
       "SELECT 1 /*  a * / / * b */   go  DELETE FROM T -- end"},
      {"SELECT [a\nb], \"c\rd\" /* x\ngo\n */",
       "SELECT [a b], \"c d\" /* x go  */"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(SqlLogStatement(c.sql, &out)) << c.sql;
    EXPECT_EQ(out, c.logged) << c.sql;
  }
  // Statements that cannot have run as written.
  for (const char* bad :
       {"SELECT 'x\r\ngo\r\nDELETE FROM T", "SELECT [x", "SELECT /* /* */"}) {
    std::string out;
    EXPECT_FALSE(SqlLogStatement(bad, &out)) << bad;
    EXPECT_EQ(SqlLogEntry(bad, {}), SqlLogComment(bad)) << bad;
  }
}

TEST(SqlLogTest, CommentsAndSecrets) {
  EXPECT_EQ(SqlLogComment("marker\r\ngo\r\nDELETE"), "-- marker  go  DELETE");
  EXPECT_EQ(SqlCommentStatement("12:00 x\ny"), "-- 12:00 x y");
  EXPECT_EQ(SqlLogEntry("SELECT KOFU FROM TABFU WHERE PWFU='48440 1228'",
                        {"48440 1228", ""}),
            "-- SELECT KOFU FROM TABFU WHERE PWFU='*****'");
  EXPECT_EQ(SqlLogEntry("SELECT 1", {"48440"}), "SELECT 1");
}

TEST(SqlLogTest, EveryStatementIsLoggedThroughTheRules) {
  FixedClock clock{LocalTime{2026, 12, 11, 10, 0, 0}};
  testing::TempDir dir;
  Logs logs(&clock, dir.path());
  logs.lMonitoreo = true;
  testing::FakeConnection db;
  Context ctx;
  ctx.odbc = &db;
  ctx.logs = &logs;
  EJECUTESQL(ctx, "UPDATE T SET A='x\r\ngo\r\nDROP TABLE T'");
  {
    SqlLogSecretScope secret(ctx, {"s3cr3t"});
    EJECUTESQL(ctx, "SELECT 1 WHERE 'a'='s3cr3t'");
  }
  EJECUTESQL(ctx, "SELECT 'after'");  // the scope is over
  LogSqlNote(ctx, "page\r\ntext");
  EXPECT_EQ(ctx.sql_log_secrets.size(), 0u);
  EXPECT_EQ(dir.Read("monitoreo_001.TXT"),
            "UPDATE T SET A=('x'+CHAR(13)+CHAR(10)+'go'+CHAR(13)+CHAR(10)+"
            "'DROP TABLE T')\r\ngo\r\n-- 36000.00\r\n"
            "-- SELECT 1 WHERE 'a'='*****'\r\ngo\r\n-- 36000.00\r\n"
            "SELECT 'after'\r\ngo\r\n-- 36000.00\r\n"
            "-- page  text\r\ngo\r\n-- 36000.00\r\n");
}

TEST(SqlLogTest, AFailedStatementKeepsNoSecretInTheErrorFile) {
  FixedClock clock{LocalTime{2026, 12, 11, 10, 0, 0}};
  testing::TempDir dir;
  Logs logs(&clock, dir.path());
  Context ctx;
  ctx.logs = &logs;
  {
    SqlLogSecretScope secret(ctx, {"48440 1228"});
    LogFailedStatement(ctx, "SELECT 1 WHERE PWFU='48440 1228'", "fallo");
  }
  EXPECT_EQ(
      dir.Read("Comandos_con_error.txt"),
      "11/12/2026 10:00:00: 32\tSELECT 1 WHERE PWFU='*****'\tfallo\t\r\n");
}

}  // namespace
}  // namespace kelmar
