// When the ODBC backend counts its connection as lost, and how it comes
// back: the SQLSTATE rule on its own, the SQLite driver for ordinary
// failures and a reopen, and a stand-in driver (tests/fake_odbc) whose
// server can be switched off for the lost link itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/engine/connection.h"
#include "db/engine/odbc/odbc_connection.h"
#include "support/odbc_driver.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

TEST(OdbcLostStateTest, OnlyConnectionClassCounts) {
  struct Case {
    const char* state;
    bool lost;
  } cases[] = {
      {"08S01", true},   // communication link failure
      {"08003", true},   // connection not open
      {"08001", true},   // cannot establish the connection
      {"08007", true},   // failed during a transaction
      {"42S02", false},  // missing table
      {"HY000", false},  // general error
      {"40001", false},  // deadlock victim: retry, the link is fine
      {"HYT00", false},  // query time-out
      {"01000", false},  // informational
      {"0", false},     {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsConnectionLostState(c.state), c.lost) << c.state;
}

TEST(OdbcReopenTest, OrdinaryFailuresKeepTheConnectionAndReopenWorks) {
  const std::string driver = testing::SqliteOdbcDriver();
  if (driver.empty()) GTEST_SKIP() << "SQLite ODBC driver not installed";
  testing::TempDir dir;
  std::unique_ptr<Connection> conn;
  ASSERT_TRUE(OpenOdbcConnection(
                  "DRIVER=" + driver + ";Database=" + dir.File("t.db"), &conn)
                  .ok());
  auto stmt = conn->NewStatement();
  ASSERT_TRUE(stmt->Execute("CREATE TABLE t (n INT)").ok());
  ASSERT_FALSE(stmt->Execute("SELECT * FROM missing_table").ok());
  EXPECT_FALSE(conn->Lost());

  // A statement made before the reopen may outlive it.
  ASSERT_TRUE(conn->Reopen().ok());
  EXPECT_FALSE(conn->Lost());
  auto after = conn->NewStatement();
  ASSERT_TRUE(after->Execute("INSERT INTO t VALUES (1)").ok());
  ASSERT_TRUE(after->Execute("SELECT COUNT(*) FROM t").ok());
  bool row = false;
  std::string value;
  bool is_null = false;
  ASSERT_TRUE(after->Fetch(&row).ok() && row);
  ASSERT_TRUE(after->GetText(0, &value, &is_null).ok());
  EXPECT_EQ(value, "1");
  stmt.reset();
}

// Through the driver manager with a driver whose server can be switched
// off: a link failure marks the connection lost, a reopen fails while the
// server stays away and succeeds once it is back.
TEST(OdbcReopenTest, LinkFailureMarksLostUntilReopened) {
  testing::TempDir dir;
  const std::string server = dir.File("server");
  dir.Write("server", "up");
  std::unique_ptr<Connection> conn;
  Status st = OpenOdbcConnection(
      std::string("DRIVER=") + KELMAR_FAKE_ODBC_PATH + ";STATE=" + server,
      &conn);
  ASSERT_TRUE(st.ok()) << st.message();
  auto stmt = conn->NewStatement();
  ASSERT_TRUE(stmt->Execute("UPDATE T SET N=1").ok());

  dir.Write("server", "syntax");
  EXPECT_FALSE(stmt->Execute("UPDATE T SET").ok());
  EXPECT_FALSE(conn->Lost()) << "a statement's own failure";

  dir.Write("server", "down");
  st = stmt->Execute("UPDATE T SET N=2");
  EXPECT_NE(st.message().find("Communication link failure"), std::string::npos)
      << st.message();
  EXPECT_TRUE(conn->Lost());
  st = conn->Reopen();
  EXPECT_NE(st.message().find("not reachable"), std::string::npos)
      << st.message();
  EXPECT_TRUE(conn->Lost());

  dir.Write("server", "up");
  ASSERT_TRUE(conn->Reopen().ok());
  EXPECT_FALSE(conn->Lost());
  EXPECT_TRUE(conn->NewStatement()->Execute("UPDATE T SET N=3").ok());
  stmt.reset();
}

}  // namespace
}  // namespace kelmar
