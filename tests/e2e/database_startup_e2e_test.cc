// The real binary's database stage: connection and company failures stop the
// start; a good database gets the server's tables and keeps serving.
#include <gtest/gtest.h>

#include "core/context.h"
#include "db/record_array.h"
#include "db/schema.h"
#include "db/sql_helpers.h"
#include "e2e/company_db.h"
#include "e2e/demo_db.h"
#include "e2e/server_process.h"
#include "platform/clock.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

using testing::CompanyDatabase;
using testing::RunOnTestDatabase;
using testing::ServerIn;
using testing::ServerProcess;
using testing::TempDir;

// Servers started by tests listen on loopback only.
constexpr char kLoopback[] = "[Conexion]\r\nIP.ESCUCHA=127.0.0.1\r\n";

// Rows of `table` in "erp.db" of `dir`; -1 when the table does not exist.
int64_t CountTable(const TempDir& dir, const std::string& table) {
  // The connection takes a clock for the engine's date functions; a fixed one keeps this read
  // independent of when the test runs.
  FixedClock clock(LocalTime{2024, 3, 5, 12, 0, 0});
  std::unique_ptr<Connection> db;
  // A database that cannot be opened reports -1 just like a missing table, so callers cannot tell
  // the two apart.
  if (!OpenEmbeddedConnection(dir.File("erp.db"), &clock, &db).ok()) return -1;
  Context ctx;
  // The context only borrows the connection; `db` owns it and lives until the function returns,
  // after every query below.
  ctx.odbc = db.get();
  // A missing table describes no columns.
  RecordArray rows;
  TOPSQL(ctx, table, &rows);
  // An empty description means the table is absent. An existing table without rows counts 0, which
  // is what the startup test expects of PDAUUID.
  return rows.empty() ? -1 : CUENTAREGSQL(ctx, table);
}

// The DSN names no data source, so the start fails at connecting and the process exits with code 1
// without the test stopping it.
TEST(DatabaseStartupE2eTest, UnreachableDatabaseStopsWithConnectionMessage) {
  TempDir dir;
  dir.Write("WebSrv32.ini",
            std::string(kLoopback) +
                "ODBC.DSN=kelmar_no_such_dsn\r\nODBC.USER=sa\r\n"
                "ODBC.PASSWORD=secreto\r\n");
  ServerProcess server(ServerIn(dir.path(), testing::FreeLoopbackPort()));
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(server.WaitForExit(), 1);
  // The expected block echoes the DSN and user as configured, while the password field shows only
  // asterisks.
  EXPECT_NE(server.err().find("\nFallo de conexion: Al intentar conectar a "
                              "base de datos...\nDSN : kelmar_no_such_dsn\n"
                              "USR : sa\nPSW : *****"),
            std::string::npos)
      << server.err();
  // The database password is never printed.
  EXPECT_EQ(server.err().find("secreto"), std::string::npos) << server.err();
}

// CONFIGP holds only company '02' while the settings ask for '01', so the company lookup fails.
TEST(DatabaseStartupE2eTest, MissingCompanyStopsBeforeAnyTableIsTouched) {
  TempDir dir;
  ASSERT_TRUE(RunOnTestDatabase(dir, {testing::kConfigpTable,
                                      "INSERT INTO CONFIGP (EMPRESA,RAZON) "
                                      "VALUES ('02','Otra')"}));
  dir.Write("WebSrv32.ini",
            std::string(kLoopback) +
                "ODBC.DSN=sqlite:erp.db\r\n[SESION]\r\nEmpresa=01\r\n");
  ServerProcess server(ServerIn(dir.path(), testing::FreeLoopbackPort()));
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(server.WaitForExit(), 1);
  EXPECT_NE(server.err().find(
                "ATENCION: 2. Error, configp no encontr\xC3\xB3 empresa '01'"),
            std::string::npos)
      << server.err();
  // PDAENCA is among the tables a good start creates; its absence shows the server stopped before
  // creating any.
  EXPECT_EQ(CountTable(dir, "PDAENCA"), -1);
}

TEST(DatabaseStartupE2eTest, StartCreatesTablesAndSecondStartKeepsData) {
  TempDir dir;
  dir.Write("WebSrv32.ini", CompanyDatabase(dir) + "IP.ESCUCHA=127.0.0.1\r\n");
  // Both starts share the port; the first server is stopped at the end of its block, before the
  // second binds it.
  int port = testing::FreeLoopbackPort();
  {
    ServerProcess server(ServerIn(dir.path(), port));
    ASSERT_TRUE(server.Start());
    // Seeing the company name in the output shows the start got past the database stage.
    ASSERT_TRUE(server.WaitForOutput("Kelmar Demo")) << server.err();
    EXPECT_EQ(server.Stop(), 0);
  }
  // 0 rather than -1: the first start created PDAUUID and left it empty.
  EXPECT_EQ(CountTable(dir, "PDAUUID"), 0);
  // A row written straight into the file between starts, in one of the server's tables, that the
  // second start must keep.
  ASSERT_TRUE(
      RunOnTestDatabase(dir, {"INSERT INTO PDAMAQ (USUARIO,MAQUINA) VALUES "
                              "('V01','M1')"}));
  {
    ServerProcess server(ServerIn(dir.path(), port));
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitForOutput("Kelmar Demo")) << server.err();
    EXPECT_EQ(server.Stop(), 0);
    // No table creation fails on the second start, when all the server's tables already exist.
    EXPECT_EQ(server.err().find("fallo al crear tabla"), std::string::npos)
        << server.err();
  }
  // One row: the second start kept PDAMAQ's data.
  EXPECT_EQ(CountTable(dir, "PDAMAQ"), 1);
}

// Every column and index of the server's tables and of MAEEN, as the server
// reads them; "" when the database cannot be opened.
std::string SchemaOf(const TempDir& dir) {
  FixedClock clock(LocalTime{2024, 3, 5, 12, 0, 0});
  std::unique_ptr<Connection> db;
  if (!OpenEmbeddedConnection(dir.File("erp.db"), &clock, &db).ok()) return "";
  Context ctx;
  ctx.odbc = db.get();
  // MAEEN is an ERP table the server reads but does not create; it is added so its description is
  // compared too.
  std::vector<std::string> tables = OwnTableNames();
  tables.push_back("MAEEN");
  std::string text;
  for (const std::string& table : tables) {
    RecordArray structure;
    TOPSQL(ctx, table, &structure);
    text += table + ":";
    for (const ColumnEntry& e : structure.entries()) {
      // Each column as name, type letter and width: a column TIDO of letter C and width 3 gives '
      // TIDO/C3', the form the checks at the end look for.
      text += " " + e.name + "/" + e.type_letter + std::to_string(e.width);
    }
    for (const IndexInfo& index : SQLINDICES(ctx, table)) {
      text += " [" + index.name + "(" + index.columns + ")]";
    }
    // One line per table, so a mismatch shows which table changed.
    text += "\n";
  }
  return text;
}

TEST(DatabaseStartupE2eTest, DemoDatabaseKeepsItsSchemaOnTheSecondStart) {
  TempDir dir;
  ASSERT_TRUE(testsupport::CreateDemoDatabase(dir.File("erp.db"),
                                              testsupport::DemoData::kSeed)
                  .ok());
  dir.Write("WebSrv32.ini", std::string(testing::kTestDatabaseDsn) +
                                "IP.ESCUCHA=127.0.0.1\r\n");
  int port = testing::FreeLoopbackPort();
  std::string first;
  // Two starts on the same database and port; each server is destroyed at the end of its
  // iteration, before the next is created.
  for (int start = 1; start <= 2; ++start) {
    ServerProcess server(ServerIn(dir.path(), port));
    ASSERT_TRUE(server.Start());
    // The SQL log line marks the start as complete for this setup.
    ASSERT_TRUE(server.WaitForOutput("Log de SQL")) << server.err();
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(server.err().find("fallo al crear tabla"), std::string::npos)
        << server.err();
    if (start == 1) {
      // The first start's schema is the reference that the second start must reproduce exactly.
      first = SchemaOf(dir);
    } else {
      EXPECT_EQ(SchemaOf(dir), first);
    }
  }
  // These checks keep the comparison from passing on two empty texts, which SchemaOf returns when
  // the file cannot be opened.
  EXPECT_NE(first.find("PDAENCA: TIDO/C3"), std::string::npos) << first;
  EXPECT_NE(first.find(" SUENDO/C10 "), std::string::npos) << first;
  EXPECT_NE(first.find("[sugerido_para_mejorar_sincronizacion(KOFUEN,TIEN)]"),
            std::string::npos)
      << first;
}

}  // namespace
}  // namespace kelmar
