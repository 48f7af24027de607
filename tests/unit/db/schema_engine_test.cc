// The schema installed on the embedded engine: a fresh database, a second
// start, and installations left by older versions.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "core/context.h"
#include "db/record_array.h"
#include "db/schema.h"
#include "db/sql_helpers.h"
#include "platform/clock.h"
#include "platform/text1252.h"
#include "support/temp_dir.h"
#include "unit/db/recording_connection.h"

namespace kelmar {
namespace {

// Each table's columns (name and width) and index names, as the server
// itself reads them.
using Snapshot = std::map<std::string, std::vector<std::string>>;

// Runs against a real embedded database file in a temp directory. Reopen swaps the connection as a
// server restart would, and the recorder lets a test check what a given start sent.
class SchemaEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Status s = Reopen();
    ASSERT_TRUE(s.ok()) << s.message();
  }

  // A new connection, as the next start of the server opens.
  Status Reopen() {
    // recorder_ holds a raw pointer to engine_, so it is dropped first. Each new recorder also
    // starts with an empty executed list.
    recorder_.reset();
    engine_.reset();
    Status s = OpenEmbeddedConnection(dir_.File("erp.db"), &clock_, &engine_);
    if (!s.ok()) return s;
    recorder_ = std::make_unique<testing::RecordingConnection>(engine_.get());
    // Every helper called with ctx_ goes through the recorder, so its statements are captured.
    ctx_.odbc = recorder_.get();
    return s;
  }

  void Run(const std::string& sql) {
    std::string error;
    ASSERT_TRUE(EJECUTESQL(ctx_, sql, &error)) << sql << "\n" << error;
  }

  // CREARTABLAS and the upgrade, as start-up runs them.
  bool Install() {
    // Creation messages are discarded. The result is only whether every table creation succeeded,
    // while the upgrade's outcome shows up in the schema and the Context flags.
    bool created = CREARTABLAS(ctx_, [](const std::string&) {});
    UpgradeSchema(&ctx_);
    return created;
  }

  // Read on a connection of its own, as another process would see it.
  Snapshot Take() {
    // Reopening first makes the snapshot show what reached the file rather than the old
    // connection's state. It also empties executed.
    EXPECT_TRUE(Reopen().ok());
    Snapshot snapshot;
    for (std::string table : OwnTableNames()) {
      RecordArray structure;
      TOPSQL(ctx_, table, &structure);
      for (const ColumnEntry& e : structure.entries()) {
        // Entries take the form "SUENDO:10", then "index NAME(COL,COL)" for each index, so two
        // snapshots compare with == and Has can look for a single entry.
        snapshot[table].push_back(e.name + ":" + std::to_string(e.width));
      }
      for (const IndexInfo& index : SQLINDICES(ctx_, table)) {
        snapshot[table].push_back("index " + index.name + "(" + index.columns +
                                  ")");
      }
    }
    return snapshot;
  }

  bool Has(const Snapshot& s, const std::string& table,
           const std::string& item) {
    auto it = s.find(table);
    return it != s.end() && std::find(it->second.begin(), it->second.end(),
                                      item) != it->second.end();
  }

  FixedClock clock_{LocalTime{2026, 12, 11, 10, 0, 0}};
  testing::TempDir dir_;
  std::unique_ptr<Connection> engine_;
  std::unique_ptr<testing::RecordingConnection> recorder_;
  Context ctx_;
};

TEST_F(SchemaEngineTest,
       FreshDatabaseGetsEveryTableAndSecondStartChangesNothing) {
  ASSERT_TRUE(Install());
  Snapshot first = Take();
  // One entry per name from OwnTableNames, which lists 20 tables.
  EXPECT_EQ(first.size(), 20u);
  EXPECT_TRUE(Has(first, "PDAENCA", "SUENDO:10"));
  EXPECT_TRUE(Has(first, "PDAENCA", "KOFUPR140:3"));
  EXPECT_TRUE(Has(first, "PDALINEA", "LINEA:500"));
  EXPECT_TRUE(Has(first, "PDALOG", "BATERIA:19"));
  EXPECT_TRUE(
      Has(first, "PDADETA", "index IX_PDADETA_1(KOPR,BOSULIDO,VALIDO)"));
  EXPECT_TRUE(Has(first, "PDADETA", "index IX2_PDADETA(FEEMLI,VALIDO)"));
  EXPECT_TRUE(Has(first, "PDADETA", "index IX4_PDADETA(IDPDAENCA)"));
  // IX3_PDADETA, with the same columns as IX_PDADETA_1, is absent on a fresh database as well.
  EXPECT_FALSE(
      Has(first, "PDADETA", "index IX3_PDADETA(KOPR,BOSULIDO,VALIDO)"));
  EXPECT_TRUE(Has(first, "VENDEDORYNOTA",
                  "index PK_VENDEDORYNOTA_3(VENDEDOR,NUMEROFCV)"));
  EXPECT_TRUE(Has(first, "MAEPRIMG", "index IX_MAEPRIMG(KOPR,ORDEN)"));
  EXPECT_TRUE(Has(first, "PDALOG",
                  "index IX_PDALOG_ACCION(ACCION,VENDEDOR,FECHA,IDPDALOG)"));
  EXPECT_TRUE(ctx_.tabimpr_sin_noaplicen);  // no TABIMPR here at all

  ASSERT_TRUE(Reopen().ok());
  ASSERT_TRUE(Install());
  // After Reopen the recorder holds only the second start's statements. Any table alteration or
  // index creation among them would mean the first start's work was not detected.
  for (const std::string& sql : recorder_->executed) {
    // PDAFOBO belongs to some ERP installations only: its additions are
    // tried at every start and fail where it does not exist.
    if (sql.starts_with("ALTER TABLE PDAFOBO ")) continue;
    EXPECT_FALSE(sql.starts_with("ALTER TABLE PDA") ||
                 sql.starts_with("ALTER TABLE VENDEDORYNOTA") ||
                 sql.starts_with("CREATE INDEX"))
        << sql;
  }
  // The second start leaves every column width and index exactly as the first start made them.
  EXPECT_EQ(Take(), first);
}

// Builds tables as older installations left them, with narrow columns, missing columns and rows.
// It then checks that Install widens and completes them without losing data.
TEST_F(SchemaEngineTest, OldInstallationIsWidenedAndCompleted) {
  Run("CREATE TABLE PDAENCA (TIDO char(3) NOT NULL, NUDO char(10) NOT NULL, "
      "ENDO char(13) NOT NULL, SUENDO char(3) NULL, NOKOEN varchar(50) NULL)");
  Run("INSERT INTO PDAENCA (TIDO,NUDO,ENDO,SUENDO) VALUES "
      "('NVV','0000000001','76543210','001')");
  Run("CREATE TABLE PDADETA (TIDO char(3) NOT NULL, NUDO char(10) NOT NULL, "
      "ENDO char(13) NOT NULL, NULIDO float NOT NULL, KOPR char(13) NULL, "
      "BOSULIDO char(3) NULL, VALIDO char(1) NULL, FEEMLI datetime NULL)");
  // Written in SQL Server's bracket and ON [PRIMARY] form. Run asserts that the embedded engine
  // accepts it too.
  Run("CREATE INDEX [IX_PDADETA_1] ON [dbo].[PDADETA]([KOPR],[BOSULIDO],"
      "[VALIDO]) ON [PRIMARY] ");
  Run("CREATE TABLE PDALINEA (ID int IDENTITY (1, 1) NOT NULL, "
      "LINEA varchar(250) NULL, FECHA datetime NULL)");
  // TABIMPR here already has NOAPLICEN, so after Install tabimpr_sin_noaplicen must be false.
  Run("CREATE TABLE TABIMPR (KOPR char(13) NULL, NOAPLICEN char(1) NULL)");
  // Journals made before positions kept decimals.
  Run("CREATE TABLE PDALOG (IDPDALOG int IDENTITY (1, 1) NOT NULL, "
      "VENDEDOR char(3) NOT NULL, MAQUINA varchar(50) NOT NULL, "
      "FECHA datetime NULL, HORAGRAB int NULL, LATITUD decimal(18, 0) NULL, "
      "LONGITUD decimal NULL, ACCION varchar(50) NULL, "
      "LINEA varchar(1000) NULL, CONSTRAINT [PK_PDALOG] PRIMARY KEY "
      "CLUSTERED ([IDPDALOG]))");
  // This row goes in while LATITUD and LONGITUD keep no decimals. Its -33 is read back after the
  // widening.
  Run("INSERT INTO PDALOG (VENDEDOR,MAQUINA,LATITUD,LONGITUD,ACCION) VALUES "
      "('V01','M1',-33,-70,'001')");

  Install();
  Snapshot s = Take();
  EXPECT_TRUE(Has(s, "PDAENCA", "SUENDO:10"));
  EXPECT_TRUE(Has(s, "PDAENCA", "IDPDAENCA:19"));
  EXPECT_TRUE(Has(s, "PDAENCA", "PR140:1"));
  EXPECT_TRUE(Has(s, "PDALINEA", "LINEA:500"));
  EXPECT_TRUE(Has(s, "PDADETA", "IDPDADETA:19"));
  EXPECT_TRUE(Has(s, "PDADETA", "LINFINAL:1"));
  EXPECT_FALSE(Has(s, "PDADETA", "index IX3_PDADETA(KOPR,BOSULIDO,VALIDO)"));
  EXPECT_TRUE(Has(s, "PDADETA", "index IX2_PDADETA(FEEMLI,VALIDO)"));
  EXPECT_FALSE(ctx_.tabimpr_sin_noaplicen);

  // Positions keep six decimals from now on, and the old row stays.
  Run("INSERT INTO PDALOG (VENDEDOR,MAQUINA,LATITUD,LONGITUD,ACCION) VALUES "
      "('V02','M2',-33.456789,-70.654321,'001')");
  // The structure is read again for each column, and both coordinate columns must report 6
  // decimals after the upgrade.
  for (const char* column : {"LATITUD", "LONGITUD"}) {
    RecordArray structure;
    TOPSQL(ctx_, "PDALOG", &structure);
    int at = structure.Find(column);
    ASSERT_GE(at, 0) << column;
    EXPECT_EQ(structure.entry(static_cast<size_t>(at)).decimals, 6) << column;
  }
  {
    RecordArray log;
    ASSERT_TRUE(SEEKSQL(ctx_, "PDALOG", &log, {"VENDEDOR"}, {Value("V02")}));
    EXPECT_EQ(VCC(log, "LATITUD"), Value(-33.456789));
    EXPECT_EQ(VCC(log, "LONGITUD"), Value(-70.654321));
    log.Clear();
    ASSERT_TRUE(SEEKSQL(ctx_, "PDALOG", &log, {"VENDEDOR"}, {Value("V01")}));
    EXPECT_EQ(VCC(log, "LATITUD"), Value(-33));
  }
  EXPECT_TRUE(Has(s, "PDALOG",
                  "index IX_PDALOG_ACCION(ACCION,VENDEDOR,FECHA,IDPDALOG)"));

  // The widened row keeps its data.
  RecordArray row;
  ASSERT_TRUE(SEEKSQL(ctx_, "PDAENCA", &row, {"NUDO"}, {Value("0000000001")}));
  // SUENDO is now char(10), so the old value '001' comes back padded with seven spaces.
  EXPECT_EQ(VCC(row, "SUENDO"), Value("001       "));
  // It was accepted before replies were stored: it has none.
  EXPECT_EQ(CUENTAREGSQL(ctx_, "PDAENCA", " WHERE RESPUESTA IS NULL"), 1);
}

// Recreates the narrow web key columns of older versions, with a row and an index each, and checks
// that widening keeps both.
TEST_F(SchemaEngineTest, WebKeyColumnsAreWidenedKeepingRowsAndIndexes) {
  // The key tables as older versions made them, with a row each.
  Run("CREATE TABLE PDAUUID (IDUUID decimal(18, 0) IDENTITY (1, 1) NOT NULL, "
      "KOFU char(3) NOT NULL, UUID varchar(20) NOT NULL, FECHA datetime NOT "
      "NULL, HORA char(10) NOT NULL) CREATE INDEX [IX_PDAUUID] ON "
      "[dbo].[PDAUUID]([KOFU],[UUID]) ON [PRIMARY] ");
  Run("INSERT INTO PDAUUID (KOFU,UUID,FECHA,HORA) VALUES "
      "('V01','9001',getdate(),'09:00:00')");
  // Takes the current PDAPAG creation statement and replaces the 8 characters of its first
  // "char(64)" with "char(20)", giving the older narrow IDDATO.
  Run(CreationStatement("PDAPAG").replace(
      CreationStatement("PDAPAG").find("char(64)"), 8, "char(20)"));
  Run("INSERT INTO PDAPAG (IDPDAPAG,IDDATO) VALUES (1,'9002')");
  Install();
  Snapshot s = Take();
  EXPECT_TRUE(Has(s, "PDAUUID", "UUID:64"));
  EXPECT_TRUE(Has(s, "PDAUUID", "DATOSSHA:64"));
  EXPECT_TRUE(Has(s, "PDAUUID", "index IX_PDAUUID(KOFU,UUID)"));
  EXPECT_TRUE(Has(s, "PDAPAG", "IDDATO:64"));
  EXPECT_TRUE(Has(s, "PDAPAG", "index IX_PDAPAG(IDDATO)"));
  EXPECT_TRUE(Has(s, "PDAPAGD", "IDDATO:64"));
  RecordArray row;
  ASSERT_TRUE(SEEKSQL(ctx_, "PDAUUID", &row, {"UUID"}, {Value("9001")}));
  EXPECT_EQ(VCC(row, "KOFU"), Value("V01"));
  row.Clear();
  ASSERT_TRUE(SEEKSQL(ctx_, "PDAPAG", &row, {"IDPDAPAG"}, {Value(1)}));
  // IDDATO is char, so the stored value is padded and is trimmed before comparing.
  EXPECT_EQ(Trim(VCC(row, "IDDATO").text()), "9002");
  // A key of 64 characters now fits.
  Run("INSERT INTO PDAUUID (KOFU,UUID,FECHA,HORA) VALUES ('V01','" +
      std::string(64, 'K') + "',getdate(),'09:00:00')");
}

// The journal's index comes once; the upgrade leaves statistics on it for
// the planner.
TEST_F(SchemaEngineTest, JournalIndexIsMadeOnceAndHasStatistics) {
  Run("CREATE TABLE PDALOG (IDPDALOG int IDENTITY (1, 1) NOT NULL, "
      "VENDEDOR char(3) NOT NULL, MAQUINA varchar(50) NOT NULL, "
      "FECHA datetime NULL, ACCION varchar(50) NULL, LINEA varchar(1000) "
      "NULL, CONSTRAINT [PK_PDALOG] PRIMARY KEY CLUSTERED ([IDPDALOG]))");
  // Even i gives 'PING' and odd i gives '001'. The seller V0(i%4) has a fixed parity, so each
  // seller carries a single action: 2 actions × 20 rows, 10 rows per action and seller.
  for (int i = 0; i < 40; ++i) {
    Run("INSERT INTO PDALOG (VENDEDOR,MAQUINA,ACCION) VALUES ('V0" +
        std::to_string(i % 4) + "','M1','" + (i % 2 ? "001" : "PING") + "')");
  }
  Install();
  // After the second Install, executed holds only that start's statements. No CREATE INDEX among
  // them means the existing journal index was recognised.
  ASSERT_TRUE(Reopen().ok());
  Install();
  for (const std::string& sql : recorder_->executed)
    EXPECT_FALSE(sql.starts_with("CREATE INDEX")) << sql;

  // Read beside the server, as the engine's own table it is.
  sqlite3* db = nullptr;
  // Opened read-only with sqlite3 directly, next to the server's connection, to read the planner
  // statistics in sqlite_stat1.
  ASSERT_EQ(sqlite3_open_v2(dir_.File("erp.db").c_str(), &db,
                            SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT stat FROM sqlite_stat1 WHERE idx = "
                               "'PDALOG.IX_PDALOG_ACCION'",
                               -1, &st, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(db);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // 40 rows: 20 per action, 10 per action and seller (no dates), one per
  // id.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
               "40 20 10 10 1");
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST_F(SchemaEngineTest, HelpersOnTheEngine) {
  ASSERT_TRUE(Install());
  // {d '...'} is the ODBC date escape. The helpers must turn it into a date the engine stores.
  Run("INSERT INTO PDALOG (VENDEDOR,MAQUINA,FECHA,LATITUD,BATERIA) VALUES "
      "('V01','M1',{d '2024-02-01'},-33.456789,0.0015)");
  // The first row inserted into the new table gets id 1, and ULTIMOID returns the id of that last
  // insert.
  EXPECT_EQ(ULTIMOID(ctx_), 1);
  RecordArray row;
  ASSERT_TRUE(SEEKSQL(ctx_, "PDALOG", &row, {"VENDEDOR"}, {Value("V01")},
                      "IDPDALOG,FECHA,LATITUD,ACCION,BATERIA"));
  EXPECT_EQ(VCC(row, "FECHA"), Value(Date{2024, 2, 1}));
  EXPECT_DOUBLE_EQ(VCC(row, "LATITUD").number(), -33.456789);
  EXPECT_EQ(VCC(row, "ACCION"), Value(""));  // NULL through a lookup
  EXPECT_DOUBLE_EQ(VCC(row, "BATERIA").number(), 0.0015);
  EXPECT_EQ(CUENTAREGSQL(ctx_, "PDALOG"), 1);
  EXPECT_EQ(CUENTAREGSQL(ctx_, "PDALOG", " WHERE VENDEDOR='V02'"), 0);

  RecordArray missing;
  // The quote in O'X must be escaped for the lookup to run. No row matches, so SEEKSQL returns
  // false and fills the requested columns with empty values.
  EXPECT_FALSE(SEEKSQL(ctx_, "PDALOG", &missing, {"VENDEDOR"}, {Value("O'X")},
                       "VENDEDOR,HORAGRAB,FECHA"));
  // The empty values depend on the column type: char(3) becomes three spaces, int becomes 0 and a
  // date becomes an empty Date.
  EXPECT_EQ(VCC(missing, "VENDEDOR"), Value("   "));
  EXPECT_EQ(VCC(missing, "HORAGRAB"), Value(0));
  EXPECT_EQ(VCC(missing, "FECHA"), Value(Date{}));

  // The server time comes from the fixed clock: 10:00:00 is 10 × 3600 = 36000 seconds.
  ServerTime t = FEHORASER(ctx_);
  EXPECT_EQ(t.date, (Date{2026, 12, 11}));
  EXPECT_EQ(t.seconds, 10 * 3600);
}

}  // namespace
}  // namespace kelmar

namespace kelmar {
namespace {

// The tables and columns the task and cell commands expect: a fresh
// database gets them; a back office's own tables keep their rows and
// columns and only gain what is missing.
TEST_F(SchemaEngineTest, TaskAndCellTablesCreatedOrCompleted) {
  // A back office's own PDATAREA, with its own columns and a row, exists before Install. It must
  // keep both and only gain the missing columns.
  Run("CREATE TABLE PDATAREA (IDTAREA int IDENTITY (1, 1) NOT NULL, "
      "KOFUTAR char(3) NOT NULL, ACCION char(3) NULL, ESTADO char(1) NOT NULL "
      "DEFAULT (''), COMENTA varchar(25) NULL, DESTINAT varchar(100) NULL, "
      "PRIORIDAD int NULL)");
  Run("INSERT INTO PDATAREA (KOFUTAR,ACCION,ESTADO,COMENTA,DESTINAT,"
      "PRIORIDAD) VALUES ('ADM','INV','A','Conteo','',7)");
  ASSERT_TRUE(Install());

  // Entries here take the form "NAME:decimals" rather than width, so the precision of the
  // coordinates can be checked.
  auto columns = [&](const std::string& table) {
    RecordArray structure;
    TOPSQL(ctx_, table, &structure);
    std::vector<std::string> out;
    for (const ColumnEntry& e : structure.entries()) {
      out.push_back(e.name + ":" + std::to_string(e.decimals));
    }
    return out;
  };
  auto has = [](const std::vector<std::string>& list, const char* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  };
  std::vector<std::string> cell = columns("PDACELL");
  EXPECT_TRUE(has(cell, "MCC:0"));
  EXPECT_TRUE(has(cell, "CELLID:0"));
  EXPECT_TRUE(has(cell, "LATITUD:6"));
  EXPECT_TRUE(has(cell, "LONGITUD:6"));
  std::vector<IndexInfo> indexes = SQLINDICES(ctx_, "PDACELL");
  // The cell cache is indexed on the four columns that identify a cell, in this order.
  EXPECT_TRUE(std::any_of(indexes.begin(), indexes.end(), [](auto& i) {
    return i.name == "IX_PDACELL" && i.columns == "MCC,MNC,LAC,CELLID";
  }));
  EXPECT_TRUE(has(columns("PDATAREAD"), "KOBOFILA:0"));
  std::vector<std::string> lines = columns("PDALOCD");
  for (const char* c : {"KOPR:0", "UNIDAD:0", "KOZO:0", "OBS:0"}) {
    EXPECT_TRUE(has(lines, c)) << c;
  }
  EXPECT_TRUE(has(columns("PDALOCE"), "HORATER:0"));
  std::vector<std::string> tasks = columns("PDATAREA");
  EXPECT_TRUE(has(tasks, "SISTEMA:0"));
  EXPECT_TRUE(has(tasks, "PRIORIDAD:0"));

  // The cached coordinates keep their decimals; the old task its row.
  Run("INSERT INTO PDACELL (MCC,MNC,LAC,CELLID,LATITUD,LONGITUD) VALUES "
      "('730','01','1','2',-33.45,-70.66)");
  RecordArray row;
  ASSERT_TRUE(SEEKSQL(ctx_, "PDACELL", &row, {"CELLID"}, {Value("2")}));
  EXPECT_EQ(VCC(row, "LATITUD"), Value(-33.45));
  row.Clear();
  ASSERT_TRUE(SEEKSQL(ctx_, "PDATAREA", &row, {"KOFUTAR"}, {Value("ADM")}));
  EXPECT_EQ(VCC(row, "PRIORIDAD"), Value(7));

  // A second start sends no creation or addition for them.
  ASSERT_TRUE(Reopen().ok());
  ASSERT_TRUE(Install());
  for (const std::string& sql : recorder_->executed) {
    // "PDACELL]')" appears only inside the if-not-exists creation wrapper for PDACELL, so finding
    // it would mean a creation was sent again.
    EXPECT_EQ(sql.find("PDACELL]')"), std::string::npos) << sql;
    EXPECT_FALSE(sql.starts_with("ALTER TABLE PDALOCD") ||
                 sql.starts_with("ALTER TABLE PDATAREA"))
        << sql;
  }
}

}  // namespace
}  // namespace kelmar
