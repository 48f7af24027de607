// The acceptance of a complete order against a scripted connection: what
// reaches the database when the registration fails, when the deletion
// after it fails too, and when the claim finds the order accepted.
#include "orders/order_accept.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "db/engine/connection.h"
#include "mobile/command_table.h"
#include "orders/order_upload.h"
#include "support/context_fixture.h"

namespace kelmar {
namespace {

using testing::Col;
using testing::FakeResult;

// This is the one-row, one CHAR(1) result of the locking claim SELECT, where the value says
// whether the order is already accepted.
FakeResult Valido(const std::string& valido) {
  return {{Col("VALIDO", kSqlChar, 1)}, {{valido}}, ""};
}

// This is the header of order 7, with the same number, entity and seller that the constructor puts
// in header_.
FakeResult HeaderRow(const std::string& valido) {
  return {{Col("IDPDAENCA", kSqlInteger), Col("TIDO", kSqlChar, 3),
           Col("NUDO", kSqlChar, 10), Col("ENDO", kSqlChar, 13),
           Col("SUENDO", kSqlChar, 10), Col("KOFUDO", kSqlChar, 3),
           Col("VALIDO", kSqlChar, 1), Col("LINEAS", kSqlInteger),
           Col("FEEMDO", kSqlTimestamp)},
          {{"7", "NVV", "0000000504", "76111111", "", "V01", valido, "2",
            "2024-03-05 00:00:00.000"}},
          ""};
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The ini file puts a stock section in the work directory before any test runs. header_ mirrors
// HeaderRow, so the staged header and the scripted row describe the same order.
class OrderAcceptTest : public testing::ScriptedContextTest {
 protected:
  OrderAcceptTest() {
    dir_.Write("WebSrv32.ini", "[STOCK]\r\nProblemas de Stock=3\r\n");
    ctx_.workdir = dir_.path();
    header_.id = 7;
    header_.nudo = "0000000504";
    header_.endo = "76111111";
    header_.kofudo = "V01";
  }

  // Run submits order 7 for warehouse B02 with the request text "005-2|7" and returns the reply
  // text.
  std::string Run() {
    Tokens tokens("005-2|7");
    std::string reply;
    bool error = false;
    MobileRequest request{ctx_, tokens, {}, {}, false, &reply, &error};
    std::vector<std::string> excluded;
    return VALIDAGRABTIPOARC(request, header_, "B02", &excluded, "005-2|7");
  }

  // Executed counts the recorded statements that begin with the prefix, which is how transaction,
  // update and delete calls are tallied.
  int Executed(const std::string& prefix) {
    return static_cast<int>(std::count_if(
        db_.executed.begin(), db_.executed.end(),
        [&](const std::string& sql) { return StartsWith(sql, prefix); }));
  }

  StagedHeader header_;
};

TEST_F(OrderAcceptTest, FailedRegistrationAndFailedDeletionRollBack) {
  db_.responder = [](const std::string& sql) -> std::optional<FakeResult> {
    // The claim is checked first because it also contains "FROM PDAENCA"; the header match below
    // it would otherwise answer it.
    if (StartsWith(sql, "SELECT VALIDO FROM PDAENCA WITH (UPDLOCK, ROWLOCK)"))
      return Valido("");
    if (StartsWith(sql, "UPDATE PDADETA")) {
      return FakeResult{{}, {}, "Violation of PRIMARY KEY constraint"};
    }
    // The deletion that follows the failed registration fails as well, so both transactions opened
    // must end in rollback.
    if (StartsWith(sql, "DELETE PDADETA")) {
      return FakeResult{{}, {}, "deadlock victim"};
    }
    if (sql.find("FROM PDAENCA") != std::string::npos) return HeaderRow("");
    return std::nullopt;
  };
  EXPECT_EQ(Run(), "0|Violation of PRIMARY KEY constraint|");
  EXPECT_EQ(Executed("BEGIN TRANSACTION"), 2);
  EXPECT_EQ(Executed("ROLLBACK TRANSACTION"), 2);
  EXPECT_EQ(Executed("COMMIT"), 0);
  // The registration went in the acceptance batch only, and no
  // registration is ever deleted.
  EXPECT_EQ(Executed("DELETE VENDEDORYNOTA"), 0);
  for (const std::string& sql : db_.executed) {
    EXPECT_EQ(sql.find("DELETE VENDEDORYNOTA"), std::string::npos) << sql;
  }
  // The failing statement is appended to the log with the order id, the request text and the SQL,
  // separated by tabs.
  std::string log = dir_.Read("Comandos_con_error.txt");
  EXPECT_NE(log.find("7\t005-2|7\tUPDATE PDADETA SET VALIDO='S'"),
            std::string::npos)
      << log;
}

TEST_F(OrderAcceptTest, AnOrderAcceptedWhenTheClaimRunsIsAnsweredAsARetry) {
  db_.responder = [](const std::string& sql) -> std::optional<FakeResult> {
    // VALIDO 'S' at claim time means another request accepted the order. The reply repeats the
    // success text with the number, and nothing is written or mailed.
    if (StartsWith(sql, "SELECT VALIDO FROM PDAENCA WITH (UPDLOCK, ROWLOCK)"))
      return Valido("S");
    if (sql.find("FROM PDAENCA") != std::string::npos) return HeaderRow("S");
    return std::nullopt;
  };
  EXPECT_EQ(Run(), "1|Grabacion exitosa 0000000504 |");
  EXPECT_EQ(Executed("UPDATE"), 0);
  EXPECT_EQ(Executed("COMMIT"), 0);
  EXPECT_EQ(Executed("DELETE"), 0);
  for (const std::string& sql : db_.executed) {
    EXPECT_EQ(sql.find("VENDEDORYNOTA"), std::string::npos) << sql;
    EXPECT_EQ(sql.find("TABFU"), std::string::npos) << sql;  // no mail
  }
}

TEST_F(OrderAcceptTest, DeletionAndRegistrationTexts) {
  // A quote in the seller is doubled in every text. When the last argument is true, the delete of
  // the registration row is left out, as the second batch shows.
  BORRAPEDIDO(ctx_, 7, "V'1", "0000000504");
  BORRAPEDIDO(ctx_, 8, "V01", "0000000505", true);
  std::string error;
  // The registration is a single INSERT with no transaction of its own. Its trailing space is part
  // of the expected text.
  EXPECT_TRUE(ACTUALIZAVALIDONYV(ctx_, 7, "V'1", "0000000506", &error));
  EXPECT_EQ(db_.executed,
            (std::vector<std::string>{
                "BEGIN TRANSACTION",
                "DELETE PDADETA WHERE IDPDAENCA=7\r\nDELETE PDAENCA WHERE "
                "IDPDAENCA=7\r\nDELETE VENDEDORYNOTA WHERE VENDEDOR='V''1' AND "
                "NUMERONVV='0000000504' ",
                "COMMIT TRANSACTION", "BEGIN TRANSACTION",
                "DELETE PDADETA WHERE IDPDAENCA=8\r\nDELETE PDAENCA WHERE "
                "IDPDAENCA=8",
                "COMMIT TRANSACTION",
                "INSERT INTO VENDEDORYNOTA (VENDEDOR,NUMERONVV) VALUES "
                "('V''1','0000000506') "}));
}

TEST(BodVentaTest, WarehouseOutsideTheList) {
  // The warehouse is trimmed and compared with whole list entries. "B0" counts as outside even
  // though it begins "B01", and "O'K" matches the doubled "O''K".
  EXPECT_FALSE(BODVENTANOENVARIASBOD(" B02 ", "('B01','B02')"));
  EXPECT_TRUE(BODVENTANOENVARIASBOD("B03", "('B01','B02')"));
  EXPECT_TRUE(BODVENTANOENVARIASBOD("B0", "('B01','B02')"));
  EXPECT_FALSE(BODVENTANOENVARIASBOD("O'K", "('O''K')"));
}

}  // namespace
}  // namespace kelmar
