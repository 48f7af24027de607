// The planner's statistics the embedded engine gathers: on request (after
// the schema upgrade) and for the tables a connection used, when it closes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "db/engine/connection.h"
#include "platform/clock.h"
#include "support/temp_dir.h"
#include "unit/engine_embedded/embedded_test_util.h"

namespace kelmar {
namespace {

// The rows of sqlite_stat1 for `table`, read beside the engine as another
// process would; 0 while there is no such table yet.
int StatRows(const std::string& path, const std::string& table) {
  sqlite3* db = nullptr;
  int rows = 0;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_stat1 WHERE tbl=?",
                           -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) rows = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return rows;
}

std::string TableWithRows(const std::string& table) {
  std::string batch = "CREATE TABLE " + table +
                      " (K char(3) NOT NULL, N int NULL)\n"
                      "CREATE INDEX [IX_" +
                      table + "] ON [dbo].[" + table + "]([K]) ON [PRIMARY]\n";
  for (int i = 0; i < 60; ++i) {
    batch += "INSERT INTO " + table + " VALUES ('K" + std::to_string(i % 6) +
             "'," + std::to_string(i) + ")\n";
  }
  return batch;
}

TEST(EmbeddedStatisticsTest, GatheredOnRequestAndForTablesUsedAtClose) {
  testing::TempDir dir;
  FixedClock clock(TestNow());
  const std::string path = dir.File("erp.db");
  std::unique_ptr<Connection> conn;
  ASSERT_TRUE(OpenEmbeddedConnection(path, &clock, &conn).ok());
  ASSERT_EQ("", Query(conn.get(), TableWithRows("T")));
  ASSERT_EQ("", Query(conn.get(), TableWithRows("U")));
  EXPECT_EQ(0, StatRows(path, "T"));

  conn->UpdateStatistics();
  EXPECT_EQ(1, StatRows(path, "T"));
  EXPECT_EQ(1, StatRows(path, "U"));

  // A table made after that has none until a connection that queried it
  // closes; one nobody queried keeps none.
  ASSERT_EQ("", Query(conn.get(), TableWithRows("V")));
  ASSERT_EQ("", Query(conn.get(), TableWithRows("W")));
  EXPECT_EQ("N|\n7|", Query(conn.get(),
                            "SELECT N FROM V WHERE K='K1' AND "
                            "N BETWEEN 2 AND 8"));
  EXPECT_EQ(0, StatRows(path, "V"));
  conn.reset();
  EXPECT_EQ(1, StatRows(path, "V"));
  EXPECT_EQ(0, StatRows(path, "W"));

  // The statistics change no answer, and the file opens again as before.
  ASSERT_TRUE(OpenEmbeddedConnection(path, &clock, &conn).ok());
  EXPECT_EQ("N|\n7|", Query(conn.get(),
                            "SELECT N FROM V WHERE K='K1' AND "
                            "N BETWEEN 2 AND 8"));
  EXPECT_EQ("TABLE_NAME|\nT|\nU|\nV|\nW|",
            Query(conn.get(),
                  "SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES ORDER BY "
                  "TABLE_NAME"));
}

}  // namespace
}  // namespace kelmar
