// Text compared with a datetime (or date) column is read as a datetime, as
// SQL Server converts it, whatever form the date is written in; text that
// is no date fails as on the server; text columns keep comparing as text.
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
    "CREATE TABLE F (K char(1), D datetime, DD date, T varchar(20))\r\n"
    "INSERT INTO F VALUES ('a','2024-01-01','2024-01-01','20240101')\r\n"
    "INSERT INTO F VALUES ('b','2024-01-01 10:00','2024-01-02','x')\r\n"
    "INSERT INTO F VALUES ('c','2023-12-31 23:59:59.997','2023-12-31','y')\r\n"
    "INSERT INTO F VALUES ('d',NULL,NULL,NULL)\r\n"
    "CREATE VIEW VF AS SELECT K, D AS FECHA FROM F\r\n";

class DateLiteralsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenEmbeddedConnection(":memory:", &clock_, &conn_).ok());
    std::string r = Query(conn_.get(), kFixture);
    ASSERT_TRUE(r.rfind("ERROR", 0) != 0) << r;
  }
  // The keys of the rows `where` selects, in order ("a,c"), or the error.
  std::string Keys(const std::string& where) {
    std::string r =
        Query(conn_.get(), "SELECT K FROM F WHERE " + where + " ORDER BY K");
    if (r.rfind("ERROR", 0) == 0) return r;
    std::string keys;
    for (size_t i = r.find('\n'); i != std::string::npos;
         i = r.find('\n', i + 1)) {
      if (!keys.empty()) keys += ",";
      keys += r.substr(i + 1, 1);
    }
    return keys;
  }

  FixedClock clock_{TestNow()};
  std::unique_ptr<Connection> conn_;
};

constexpr char kNoDate[] =
    "ERROR: Conversion failed when converting date and/or time from "
    "character string.";

TEST_F(DateLiteralsTest, EveryFormComparesAsADatetime) {
  struct Case {
    const char* where;
    const char* keys;
  } cases[] = {
      {"D = '20240101'", "a"},
      {"D = '2024-01-01'", "a"},
      {"D = '2024-01-01T10:00:00'", "b"},
      {"D = '2024-01-01 10:00:00.000'", "b"},
      {"D = '20240101 10:00'", "b"},
      {"D = {d '2024-01-01'}", "a"},
      {"D = {ts '2024-01-01 10:00:00'}", "b"},
      {"D = N'2023-12-31T23:59:59.997'", "c"},
      {"D = '01/01/2024'", "a"},  // day first, as the server's language
      {"'20240101' = D", "a"},
      {"'2024-01-01T10:00:00' < D", ""},
      {"D <> '20240101'", "b,c"},
      {"D != '2024-01-01'", "b,c"},
      {"D < '20240101'", "c"},
      {"D <= '2024-01-01'", "a,c"},
      {"D > '20240101'", "b"},
      {"D >= '2024-01-01T10:00'", "b"},
      {"'20240101' <= D", "a,b"},
      {"D BETWEEN '20240101' AND '2024-01-01T10:00:00'", "a,b"},
      {"D NOT BETWEEN '20240101' AND {d '2024-01-02'}", "c"},
      {"D IN ('20240101', '2023-12-31T23:59:59.997')", "a,c"},
      {"D NOT IN ('2024-01-01 10:00')", "a,c"},
      {"F.D = '20240101'", "a"},
      {"dbo.F.D = '20240101'", "a"},
      {"(D = '20240101' OR D = '2024-01-01T10:00:00') AND K <> 'z'", "a,b"},
      {"EXISTS (SELECT 1 FROM F AS G WHERE G.D = '20240101' AND G.K = F.K)",
       "a"},
      {"K IN (SELECT V.K FROM VF AS V WHERE V.FECHA > '20240101')", "b"},
      // A date column converts the text to a date: the time goes.
      {"DD = '2024-01-01 10:00'", "a"},
      {"DD = {d '2024-01-02'}", "b"},
      {"DD > '20240101'", "b"},
      {"DD BETWEEN '20231231' AND '2024-01-01T23:00'", "a,c"},
      // Text columns compare as text.
      {"T = '20240101'", "a"},
      {"T = '2024-01-01'", ""},
      {"D = 'abc'", kNoDate},
      {"D IN ('20240101', 'x')", kNoDate},
      {"'2024-13-01' > D",
       "ERROR: The conversion of a varchar data type to a datetime data type "
       "resulted in an out-of-range value."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.keys, Keys(c.where)) << c.where;
}

TEST_F(DateLiteralsTest, StatementsOtherThanSelect) {
  struct Case {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"SELECT K FROM VF WHERE FECHA = '20240101'", "K|\na|"},
      {"IF EXISTS (SELECT * FROM F WHERE D = '20240101') SELECT 1 AS Y ELSE "
       "SELECT 0 AS Y",
       "Y|\n1|"},
      {"UPDATE F SET T = 'u' WHERE D = '2024-01-01T10:00:00'", ""},
      {"DELETE FROM F WHERE D = '20231231 23:59:59.997'", ""},
      {"DELETE FROM VF WHERE FECHA = '20240101'", ""},
      {"SELECT K, T FROM F ORDER BY K", "K|T|\nb|u|\nd|NULL|"},
      {"UPDATE F SET T = 'v' WHERE D = 'abc'", kNoDate},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, Query(conn_.get(), c.sql)) << c.sql;
}

// A statement translated before its table existed is translated again once
// the table is there: its column may be a datetime.
TEST_F(DateLiteralsTest, TranslationsFollowTheTables) {
  struct Case {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"SELECT K FROM N WHERE D = '20240101'",
       "ERROR: Invalid object name 'N'."},
      {"CREATE TABLE N (K char(1), D datetime)", ""},
      {"INSERT INTO N VALUES ('n', '2024-01-01')", ""},
      {"SELECT K FROM N WHERE D = '20240101'", "K|\nn|"},
      {"SELECT K FROM N WHERE D = '2024-01-01T00:00:00'", "K|\nn|"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, Query(conn_.get(), c.sql)) << c.sql;
}

}  // namespace
}  // namespace kelmar
