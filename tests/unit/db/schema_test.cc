/*
 * Tests CREARTABLAS, CreationStatement and UpgradeSchema against a FakeConnection whose responder
 * is a Catalogue. Structure reads, index lists and the PDAPAG identity probe are answered from the
 * Catalogue's maps, and every other statement succeeds. Each test sets up an old or current
 * catalogue and runs the upgrade. It then checks db_.executed for exact statements, their count
 * and their order, along with the Context flags tabimpr_sin_noaplicen and pdapag_identity that the
 * upgrade sets.
 */
#include "db/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/context.h"
#include "support/fake_connection.h"

namespace kelmar {
namespace {

using testing::Col;
using testing::FakeConnection;
using testing::FakeResult;

// A database catalogue that answers the upgrade's structure reads and index
// lists; every other statement succeeds.
struct Catalogue {
  // The columns a structure read returns for each table. A table absent here answers with an
  // "Invalid object name" error, which the upgrade takes as an empty structure.
  std::map<std::string, std::vector<ColumnDescription>> tables;
  // Index names for each table. Every row reports "KOPR" as its first column, so only the names
  // take part in the checks.
  std::map<std::string, std::vector<std::string>> indexes;
  // COLUMNPROPERTY's answer for PDAPAG.IDPDAPAG: "1", "0" or NULL.
  std::optional<std::string> pdapag_identity;

  // Returns nullopt for any statement it does not recognise. The fake treats that as success with
  // no result.
  std::optional<FakeResult> Answer(const std::string& sql) {
    FakeResult r;
    if (sql.starts_with("SELECT COLUMNPROPERTY(OBJECT_ID('PDAPAG'),"
                        "'IDPDAPAG','IsIdentity')")) {
      r.columns = {Col("IDENTIDAD", kSqlInteger)};
      r.rows.push_back({pdapag_identity});
      return r;
    }
    const std::string top = "SELECT TOP 1 * FROM ";
    const std::string help = "EXECUTE sp_MShelpindex '";
    if (sql.starts_with(top)) {
      // The table name runs from the end of the prefix to the next space. "SELECT TOP 1 * FROM
      // PDAENCA WHERE 1=0" gives "PDAENCA", and with no space the rest of the text is taken.
      std::string table =
          sql.substr(top.size(), sql.find(' ', top.size()) - top.size());
      auto it = tables.find(table);
      if (it == tables.end()) {
        r.error = "Invalid object name '" + table + "'.";
      } else {
        r.columns = it->second;
      }
      return r;
    }
    if (sql.starts_with(help)) {
      std::string table =
          sql.substr(help.size(), sql.find('\'', help.size()) - help.size());
      r.columns = {Col("name", kSqlWVarchar, 128), Col("indid", kSqlSmallInt),
                   Col("indcol1", kSqlWVarchar, 128),
                   Col("indcol2", kSqlWVarchar, 128)};
      int id = 1;
      // operator[] adds an empty list for an unknown table, so that table reports no indexes.
      for (const std::string& name : indexes[table]) {
        r.rows.push_back({name, std::to_string(id++), "KOPR", std::nullopt});
      }
      return r;
    }
    return std::nullopt;
  }
};

class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.odbc = &db_;
    // Installed in SetUp so that every statement the fake runs is answered from this fixture's
    // catalogue_.
    db_.responder = [this](const std::string& sql) {
      return catalogue_.Answer(sql);
    };
  }

  bool Sent(const std::string& sql) const {
    return std::find(db_.executed.begin(), db_.executed.end(), sql) !=
           db_.executed.end();
  }
  int SentStartingWith(const std::string& prefix) const {
    return static_cast<int>(std::count_if(
        db_.executed.begin(), db_.executed.end(),
        [&](const std::string& s) { return s.starts_with(prefix); }));
  }

  Catalogue catalogue_;
  FakeConnection db_;
  Context ctx_;
};

TEST_F(SchemaTest, CreatesTwentyTablesInOrderAndReportsEachFailure) {
  const std::vector<std::string> expected = {
      "PDADETA",       "PDAENCA",  "PDALINEA", "PDAMAQ",   "PDALOG",
      "VENDEDORYNOTA", "PDAGPS",   "PDAPAG",   "PDAPAGD",  "PDALOCE",
      "PDALOCD",       "PDATAREA", "PDAENTI",  "MAEPRIMG", "WCDGMAG",
      "PDACONF",       "PDAFOBU",  "TABFUEN",  "TABFUPR",  "PDAUUID"};
  EXPECT_EQ(OwnTableNames(), expected);

  std::vector<std::string> messages;
  EXPECT_TRUE(
      CREARTABLAS(ctx_, [&](const std::string& m) { messages.push_back(m); }));
  // One statement per table, each wrapped in if-not-exists … begin … end so that an existing table
  // is left as it is.
  ASSERT_EQ(db_.executed.size(), 20u);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(db_.executed[i].starts_with(
        "if not exists (select * from dbo.sysobjects where id = "
        "object_id(N'[dbo].[" +
        expected[i] +
        "]') and OBJECTPROPERTY(id, N'IsUserTable') = 1) "
        "begin CREATE TABLE [dbo].[" +
        expected[i] + "] ("))
        << db_.executed[i];
    EXPECT_TRUE(db_.executed[i].ends_with(" end"));
  }
  EXPECT_TRUE(messages.empty());

  db_.executed.clear();
  // Every statement now fails. CREARTABLAS still sends all 20 and reports one message per table,
  // "fallo al crear tabla NAME" followed by a newline and the error, then returns false.
  db_.responder = [](const std::string&) {
    FakeResult r;
    r.error = "CREATE TABLE permission denied in database 'erp'.";
    return std::optional<FakeResult>(r);
  };
  EXPECT_FALSE(
      CREARTABLAS(ctx_, [&](const std::string& m) { messages.push_back(m); }));
  EXPECT_EQ(db_.executed.size(), 20u);
  ASSERT_EQ(messages.size(), 20u);
  EXPECT_EQ(messages[0],
            "fallo al crear tabla PDADETA\nCREATE TABLE permission denied in "
            "database 'erp'.");
  // "fallo al crear tabla " has 21 characters and "PDAUUID" has 7, hence the 28.
  EXPECT_EQ(messages[19].substr(0, 28), "fallo al crear tabla PDAUUID");
}

TEST_F(SchemaTest, CreationStatementHoldsKeyAndIndexes) {
  EXPECT_EQ(CreationStatement("PDAPAGD"),
            "if not exists (select * from dbo.sysobjects where id = "
            "object_id(N'[dbo].[PDAPAGD]') and OBJECTPROPERTY(id, "
            "N'IsUserTable') = 1) begin CREATE TABLE [dbo].[PDAPAGD] "
            "([IDPDAPAGD] int IDENTITY (1, 1) NOT NULL, [IDPDAPAG] int NULL "
            "DEFAULT (0), [IDDATO] char(64) NULL, [VAASDP] float NULL, "
            "[ARCHIRST] char(8) NULL, [IDRST] int NULL, CONSTRAINT "
            "[PK_PDAPAGD] PRIMARY KEY CLUSTERED ([IDPDAPAGD])) ON [PRIMARY] "
            "CREATE INDEX [IX_PDAPAGD] ON [dbo].[PDAPAGD]([IDDATO]) ON "
            "[PRIMARY]  end");
  EXPECT_NE(CreationStatement("MAEPRIMG")
                .find(") ON [PRIMARY] TEXTIMAGE_ON [PRIMARY] CREATE INDEX"),
            std::string::npos);
  // A name that is not one of the own tables gives an empty statement.
  EXPECT_EQ(CreationStatement("MAEPR"), "");
}

TEST_F(SchemaTest, UpgradesAnOldInstallation) {
  // IDPDAENCA already exists, so its addition is not sent. SUENDO at width 3 must be widened to
  // 10.
  catalogue_.tables["PDAENCA"] = {
      Col("TIDO", kSqlChar, 3), Col("NUDO", kSqlChar, 10),
      Col("ENDO", kSqlChar, 13), Col("SUENDO", kSqlChar, 3),
      Col("IDPDAENCA", kSqlInteger, 10)};
  catalogue_.tables["PDADETA"] = {Col("KOPR", kSqlChar, 13)};
  // Neither "_WA_Sys_IX2_PDADETA" nor the lowercase "ix4_pdadeta" may count as IX2 or IX4, so both
  // indexes are still created. IX3 is never sent.
  catalogue_.indexes["PDADETA"] = {"PK_PDADETA", "IX_PDADETA_1",
                                   "_WA_Sys_IX2_PDADETA", "ix4_pdadeta"};
  catalogue_.tables["PDALINEA"] = {Col("LINEA", kSqlVarchar, 250)};
  catalogue_.tables["VENDEDORYNOTA"] = {Col("PREFIJO", kSqlChar, 10)};
  // PK_VENDEDORYNOTA_2 is already there, so only PK_VENDEDORYNOTA_3 is created and the table gets
  // no alteration.
  catalogue_.indexes["VENDEDORYNOTA"] = {"PK_VENDEDORYNOTA_2"};
  // TABIMPR without NOAPLICEN makes the upgrade set tabimpr_sin_noaplicen.
  catalogue_.tables["TABIMPR"] = {Col("KOPR", kSqlChar, 13)};
  catalogue_.indexes["MAEEN"] = {"sugerido_para_mejorar_sincronizacion"};
  // The journal index is listed, so it is not created again.
  catalogue_.indexes["PDALOG"] = {"IX_PDALOG_ACCION"};

  UpgradeSchema(&ctx_);

  EXPECT_EQ(SentStartingWith("CREATE INDEX [IX_PDALOG_ACCION]"), 0);
  EXPECT_FALSE(
      Sent("ALTER TABLE PDAENCA ADD IDPDAENCA INT IDENTITY (1, 1) "
           "NOT NULL"));
  EXPECT_TRUE(Sent("ALTER TABLE PDAENCA ADD LINEAS int NULL"));
  EXPECT_TRUE(Sent("ALTER TABLE PDAENCA ADD TOTBYTES int NULL DEFAULT (0)"));
  EXPECT_TRUE(Sent("ALTER TABLE PDAENCA ALTER COLUMN SUENDO CHAR(10) NULL"));
  EXPECT_TRUE(Sent("ALTER TABLE PDAENCA ADD KOFUPR140 char(3) NULL"));
  EXPECT_TRUE(Sent("ALTER TABLE PDAENCA ADD RESPUESTA text NULL"));
  EXPECT_TRUE(
      Sent("ALTER TABLE PDADETA ADD IDPDADETA INT IDENTITY (1, 1) "
           "NOT NULL"));
  EXPECT_TRUE(Sent("ALTER TABLE PDADETA ADD LINFINAL char(1) NULL"));
  // Automatic statistics are no index, and names compare exactly.
  EXPECT_TRUE(
      Sent("CREATE INDEX [IX2_PDADETA] ON [dbo].[PDADETA]([FEEMLI],"
           "[VALIDO]) ON [PRIMARY] "));
  EXPECT_TRUE(
      Sent("CREATE INDEX [IX4_PDADETA] ON [dbo].[PDADETA]("
           "[IDPDAENCA]) ON [PRIMARY] "));
  EXPECT_EQ(SentStartingWith("CREATE INDEX [IX3_PDADETA]"), 0);
  EXPECT_TRUE(
      Sent("ALTER TABLE PDALINEA ALTER COLUMN LINEA VARCHAR(500) "
           "NULL"));
  EXPECT_EQ(SentStartingWith("ALTER TABLE VENDEDORYNOTA"), 0);
  EXPECT_EQ(SentStartingWith("CREATE INDEX [PK_VENDEDORYNOTA_2]"), 0);
  EXPECT_TRUE(
      Sent("CREATE INDEX [PK_VENDEDORYNOTA_3] ON [dbo].["
           "VENDEDORYNOTA]([VENDEDOR],[NUMEROFCV]) ON [PRIMARY] "));
  EXPECT_TRUE(ctx_.tabimpr_sin_noaplicen);
  // A missing table gives an empty structure: its additions are tried.
  EXPECT_TRUE(
      Sent("ALTER TABLE PDAFOBO ADD ARCHIRST CHAR(8) NULL DEFAULT "
           "('')"));
  EXPECT_TRUE(Sent("ALTER TABLE PDATAREA ADD MENORCANT BIT NULL DEFAULT (0)"));
  // With MAEEN's index listed as present, the upgrade sends no nonclustered index creation.
  EXPECT_EQ(SentStartingWith("CREATE NONCLUSTERED INDEX"), 0);
  // The task and cell tables of the back office: created when they cannot
  // be read, with coordinates of six decimals.
  EXPECT_EQ(SentStartingWith("if not exists (select * from dbo.sysobjects "
                             "where id = object_id(N'[dbo].[PDACELL]')"),
            1);
  EXPECT_EQ(SentStartingWith("if not exists (select * from dbo.sysobjects "
                             "where id = object_id(N'[dbo].[PDATAREAD]')"),
            1);
  EXPECT_TRUE(
      Sent("ALTER TABLE PDATAREA ADD SISTEMA char(20) NULL DEFAULT "
           "('')"));
  EXPECT_TRUE(Sent("ALTER TABLE PDALOCE ADD HORATER int NULL"));
  EXPECT_TRUE(Sent("ALTER TABLE PDALOCD ADD CANTIDAD float NULL"));
  // The web order's resend check reads the number from PDAUUID; without
  // an answer from the probe, PDAPAG has no identity.
  EXPECT_TRUE(Sent("ALTER TABLE PDAUUID ADD NUDO char(10) NULL"));
  EXPECT_FALSE(ctx_.pdapag_identity);
}

TEST_F(SchemaTest, ProbesWhetherThePaymentKeyIsAnIdentity) {
  // "1" gives true, while "0" and NULL give false. ctx_ is reused across cases, so each upgrade
  // must write the flag, including back to false.
  for (const auto& [answer, identity] :
       std::vector<std::pair<std::optional<std::string>, bool>>{
           {"1", true}, {"0", false}, {std::nullopt, false}}) {
    catalogue_.pdapag_identity = answer;
    UpgradeSchema(&ctx_);
    EXPECT_EQ(ctx_.pdapag_identity, identity) << answer.value_or("NULL");
  }
}

TEST_F(SchemaTest, WebKeysAreWidenedKeepingRowsAndIndexes) {
  // UUID at varchar(20) is widened to 64 and kept NOT NULL. PDAUUID lists no index, so nothing is
  // dropped around that change.
  catalogue_.tables["PDAUUID"] = {Col("KOFU", kSqlChar, 3),
                                  Col("UUID", kSqlVarchar, 20)};
  catalogue_.tables["PDAPAG"] = {Col("IDDATO", kSqlChar, 20)};
  catalogue_.indexes["PDAPAG"] = {"IX_PDAPAG"};
  // PDAPAGD lost its index somewhere: none is made.
  catalogue_.tables["PDAPAGD"] = {Col("IDDATO", kSqlChar, 20)};
  UpgradeSchema(&ctx_);
  EXPECT_TRUE(
      Sent("ALTER TABLE PDAUUID ALTER COLUMN UUID varchar(64) NOT NULL"));
  for (const char* sql : {"ALTER TABLE PDAUUID ADD CONSULTA varchar(12) NULL",
                          "ALTER TABLE PDAUUID ADD DATOSSHA char(64) NULL",
                          "ALTER TABLE PDAUUID ADD RESPUESTA text NULL"}) {
    EXPECT_TRUE(Sent(sql)) << sql;
  }
  // SQL Server alters no indexed char column: the index goes and comes back
  // around the change.
  auto at = [&](const std::string& sql) {
    // A statement's position in executed, or size() if it was never sent. That is why the creation
    // is asserted present before the order is compared.
    return std::find(db_.executed.begin(), db_.executed.end(), sql) -
           db_.executed.begin();
  };
  auto drop = at("DROP INDEX [IX_PDAPAG] ON [PDAPAG]");
  auto alter = at("ALTER TABLE PDAPAG ALTER COLUMN IDDATO char(64) NULL");
  auto create =
      at("CREATE INDEX [IX_PDAPAG] ON [dbo].[PDAPAG]([IDDATO]) ON [PRIMARY] ");
  ASSERT_LT(create, static_cast<long>(db_.executed.size()));
  EXPECT_LT(drop, alter);
  EXPECT_LT(alter, create);
  EXPECT_TRUE(Sent("ALTER TABLE PDAPAGD ALTER COLUMN IDDATO char(64) NULL"));
  EXPECT_EQ(SentStartingWith("DROP INDEX [IX_PDAPAGD]"), 0);
  EXPECT_EQ(SentStartingWith("CREATE INDEX [IX_PDAPAGD]"), 0);

  // Once wide, nothing more is altered.
  catalogue_.tables["PDAUUID"][1] = Col("UUID", kSqlVarchar, 64);
  catalogue_.tables["PDAPAG"][0] = Col("IDDATO", kSqlChar, 64);
  catalogue_.tables["PDAPAGD"][0] = Col("IDDATO", kSqlChar, 64);
  db_.executed.clear();
  UpgradeSchema(&ctx_);
  EXPECT_EQ(SentStartingWith("ALTER TABLE PDAUUID ALTER"), 0);
  EXPECT_EQ(SentStartingWith("ALTER TABLE PDAPAG ALTER"), 0);
  EXPECT_EQ(SentStartingWith("ALTER TABLE PDAPAGD ALTER"), 0);
  EXPECT_EQ(SentStartingWith("DROP INDEX"), 0);
}

TEST_F(SchemaTest, CellCoordinatesWithoutDecimalsAreWidened) {
  // LATITUD at (18,0) is widened to (18,6). LONGITUD already keeps 6 decimals at (12,6) and is
  // left alone, and since the table is readable no creation is sent.
  catalogue_.tables["PDACELL"] = {Col("LATITUD", kSqlDecimal, 18, 0),
                                  Col("LONGITUD", kSqlDecimal, 12, 6)};
  UpgradeSchema(&ctx_);
  EXPECT_TRUE(
      Sent("ALTER TABLE PDACELL ALTER COLUMN LATITUD decimal(18, 6) "
           "NULL"));
  EXPECT_EQ(SentStartingWith("ALTER TABLE PDACELL ALTER COLUMN LONGITUD"), 0);
  EXPECT_EQ(SentStartingWith("if not exists (select * from dbo.sysobjects "
                             "where id = object_id(N'[dbo].[PDACELL]')"),
            0);
}

TEST_F(SchemaTest, UpToDateInstallationIsLeftAlone) {
  // Learn every column the upgrade adds, then offer them all.
  UpgradeSchema(&ctx_);
  for (const std::string& sql : db_.executed) {
    const std::string alter = "ALTER TABLE ";
    if (!sql.starts_with(alter) || sql.find(" ADD ") == std::string::npos) {
      continue;
    }
    std::string table =
        sql.substr(alter.size(), sql.find(' ', alter.size()) - alter.size());
    // +5 skips " ADD ", and the column name runs to the next space. "ALTER TABLE PDAENCA ADD
    // LINEAS int NULL" gives table PDAENCA and column LINEAS.
    size_t at = sql.find(" ADD ") + 5;
    catalogue_.tables[table].push_back(
        Col(sql.substr(at, sql.find(' ', at) - at), kSqlChar, 10));
  }
  // Besides the added columns, the widths, decimals and indexes the earlier tests saw being
  // altered or created are offered in their final form.
  catalogue_.tables["PDAENCA"].push_back(Col("SUENDO", kSqlChar, 10));
  catalogue_.tables["PDALINEA"].push_back(Col("LINEA", kSqlVarchar, 500));
  catalogue_.tables["TABIMPR"] = {Col("NOAPLICEN", kSqlBit, 1)};
  catalogue_.indexes["PDADETA"] = {"IX2_PDADETA", "IX3_PDADETA", "IX4_PDADETA"};
  catalogue_.indexes["VENDEDORYNOTA"] = {"PK_VENDEDORYNOTA_2",
                                         "PK_VENDEDORYNOTA_3"};
  catalogue_.indexes["MAEEN"] = {"sugerido_para_mejorar_sincronizacion"};
  catalogue_.indexes["PDALOG"] = {"IX_PDALOG_ACCION"};
  catalogue_.tables["PDALOG"].push_back(Col("LATITUD", kSqlDecimal, 18, 6));
  catalogue_.tables["PDALOG"].push_back(Col("LONGITUD", kSqlDecimal, 18, 6));
  catalogue_.tables["PDACELL"] = {Col("LATITUD", kSqlDecimal, 12, 6),
                                  Col("LONGITUD", kSqlDecimal, 12, 6)};
  catalogue_.tables["PDATAREAD"] = {Col("IDTAREA", kSqlInteger, 10)};
  // Set true beforehand so the check shows that the upgrade clears it now that TABIMPR has
  // NOAPLICEN.
  ctx_.tabimpr_sin_noaplicen = true;
  db_.executed.clear();

  UpgradeSchema(&ctx_);

  // On an up-to-date catalogue only reads remain: structure reads, index lists and the identity
  // probe.
  for (const std::string& sql : db_.executed) {
    EXPECT_TRUE(sql.starts_with("SELECT TOP 1 * FROM ") ||
                sql.starts_with("EXECUTE sp_MShelpindex ") ||
                sql.starts_with("SELECT COLUMNPROPERTY("))
        << sql;
  }
  EXPECT_FALSE(ctx_.tabimpr_sin_noaplicen);
}

}  // namespace
}  // namespace kelmar
