// The web order against a scripted connection: a failing request row, a
// failing commit, a failing split part and a failing rollback each leave
// the order rolled back, answer the failure and mail nobody.
#include "jsonapi/web_orders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "jsonapi/members.h"
#include "mobile/frame.h"
#include "platform/text1252.h"
#include "support/context_fixture.h"

namespace kelmar {
namespace {

using testing::Col;
using testing::FakeResult;

// Two lines of ARR001; the form holds one line when `split` is asked.
constexpr char kOrder[] =
    R"({"consulta":"ENVIANVV","uuid":"77","maquina":"M","usuario":"V01",)"
    R"("fec_ultimo_envio":"","hora_ultimo_envio":"","num_envios":1,)"
    R"("datos":{"cod_entidad":"76111111","suc_entidad":"","suc_pedido":"CAS",)"
    R"("fecha_grabacion":"","hora_grabacion":"09:00:00","funcionario":"V01",)"
    R"("iva":19,"neto":100,"bruto":119,"num_lineas":2,"modalidad":"VTA",)"
    R"("gps":"","sinc_precio":"","fecha_sinc":"","hora_sinc":"","lapso":"",)"
    R"("tiempo_conexion":"","total_bytes":"","cod_obs":"","texto_obs":"",)"
    R"("cod_evento":"","texto_evento":"","fecha_entrega":"","lineas":[)"
    R"({"num_linea":1,"vendedor":"V01","cod_producto":"ARR001","id_unidad":1,)"
    R"("cantidad":1,"valor_neto_lista":50,"cod_lista_precio":"TABPP01P",)"
    R"("valor_neto_unit":50,"valor_bruto_unit":59.5,"valor_neto_linea":50,)"
    R"("valor_bruto_linea":59.5,"desc1":0,"desc2":0,"desc3":0,"desc4":0,)"
    R"("desc_maximo":0,"modalidad":"VTA","descven":0,"captura":"WEB"},)"
    R"({"num_linea":2,"vendedor":"V01","cod_producto":"ARR001","id_unidad":1,)"
    R"("cantidad":1,"valor_neto_lista":50,"cod_lista_precio":"TABPP01P",)"
    R"("valor_neto_unit":50,"valor_bruto_unit":59.5,"valor_neto_linea":50,)"
    R"("valor_bruto_linea":59.5,"desc1":0,"desc2":0,"desc3":0,"desc4":0,)"
    R"("desc_maximo":0,"modalidad":"VTA","descven":0,"captura":"WEB"}]}})";

// Writes a settings file before each run, so ENVIANVV finds its stock setting in ctx_.workdir. db_
// comes from ScriptedContextTest, which answers each statement through the responder and logs each
// one in db_.executed.
class WebOrderFailureTest : public testing::ScriptedContextTest {
 protected:
  WebOrderFailureTest() {
    dir_.Write("WebSrv32.ini", "[STOCK]\r\nProblemas de Stock=3\r\n");
    ctx_.workdir = dir_.path();
  }

  // Runs the order with `failing` (statements starting with it) failing
  // with "disk full"; `split` makes the form hold one line.
  std::string Run(const std::vector<std::string>& failing, bool split) {
    // The failing prefixes are checked first, so a listed statement fails with "disk full" even
    // where a scripted answer below would match. Any other SELECT gets an empty result. Statements
    // that are not SELECTs get std::nullopt.
    db_.responder =
        [failing, split](const std::string& sql) -> std::optional<FakeResult> {
      for (const std::string& prefix : failing) {
        if (sql.starts_with(prefix)) return FakeResult{{}, {}, "disk full"};
      }
      // The product row for ARR001, which both order lines name.
      if (sql.starts_with("SELECT TOP 1 TIPR,NOKOPR,RLUD")) {
        return FakeResult{
            {Col("TIPR", kSqlChar, 3), Col("NOKOPR", kSqlChar, 50),
             Col("RLUD", kSqlFloat), Col("UD01PR", kSqlChar, 2),
             Col("UD02PR", kSqlChar, 2), Col("POIVPR", kSqlFloat)},
            {{"FPN", "Arroz", "10", "UN", "CJ", "19"}},
            ""};
      }
      // The identity 7 matches the IDPDAENCA of the header row returned below.
      if (sql.starts_with("SELECT @@IDENTITY")) {
        return FakeResult{{Col("ULTID", kSqlInteger)}, {{"7"}}, ""};
      }
      // The header row reads NUDO "0000000001", which is the number every reply carries.
      if (sql.starts_with("SELECT TOP 1 IDPDAENCA,TIDO,NUDO")) {
        return FakeResult{
            {Col("IDPDAENCA", kSqlInteger), Col("TIDO", kSqlChar, 3),
             Col("NUDO", kSqlChar, 10), Col("ENDO", kSqlChar, 13),
             Col("SUENDO", kSqlChar, 10), Col("KOFUDO", kSqlChar, 3),
             Col("VALIDO", kSqlChar, 1), Col("LINEAS", kSqlInteger),
             Col("FEEMDO", kSqlTimestamp)},
            {{"7", "NVV", "0000000001", "76111111", "", "V01", "", "2",
              "2024-03-05 00:00:00.000"}},
            ""};
      }
      // An empty VALIDO on the locked header row.
      if (sql.starts_with("SELECT VALIDO FROM PDAENCA WITH (UPDLOCK")) {
        return FakeResult{{Col("VALIDO", kSqlChar, 1)}, {{""}}, ""};
      }
      // Only when split is asked, this MAEEFT row makes the form hold one line, so the two-line
      // order is written in two parts.
      if (split && sql.find("FROM MAEEFT") != std::string::npos) {
        return FakeResult{
            {Col("FINLADLCE", kSqlFloat), Col("INILADLCE", kSqlFloat),
             Col("LADOCE", kSqlFloat), Col("NULIDO", kSqlFloat),
             Col("LDEFDET", kSqlChar, 1)},
            {{"22", "20", "66", "66", "S"}},
            ""};
      }
      // Two detail ids, one for each line of kOrder.
      if (sql.starts_with("SELECT IDPDADETA FROM #DETA")) {
        return FakeResult{{Col("IDPDADETA", kSqlInteger)}, {{"1"}, {"2"}}, ""};
      }
      // Every other query: no row.
      if (sql.starts_with("SELECT")) {
        return FakeResult{{Col("X", kSqlChar, 1)}, {}, ""};
      }
      return std::nullopt;
    };
    // allow_exceptions is false, so a parse error gives a discarded value rather than a throw. The
    // order is converted from cp1252 to UTF-8 first.
    nlohmann::json doc =
        nlohmann::json::parse(Cp1252ToUtf8(kOrder), nullptr, false);
    MemberReader root(&doc);
    std::string reply;
    bool error = false;
    MobileSettings settings;
    settings.empresa = "01";
    // .text keeps the raw cp1252 order alongside the parsed root.
    JsonRequest request{.ctx = ctx_,
                        .root = root,
                        .consulta = "ENVIANVV",
                        .uuid = "77",
                        .key = "77",
                        .settings = settings,
                        .bodegas = BuildStockWarehouses(""),
                        .reply = &reply,
                        .error = &error,
                        .text = kOrder};
    ENVIANVV(request);
    return reply;
  }

  // Counts the logged statements that begin with prefix. Callers clear db_.executed first, so the
  // count covers one run only.
  int Executed(const std::string& prefix) const {
    return static_cast<int>(std::count_if(
        db_.executed.begin(), db_.executed.end(),
        [&](const std::string& sql) { return sql.starts_with(prefix); }));
  }

  // The reply for a refused order: codigo "0", the header's number and no lines.
  static std::string Failure(const std::string& mensaje) {
    return R"({"consulta":"ENVIANVV","uuid":"77","numero":"0000000001",)"
           R"("estado":{"codigo":"0","mensaje":")" +
           mensaje + R"("},"lineas":[]})";
  }
};

TEST_F(WebOrderFailureTest, EveryLateFailureRollsTheWholeOrderBack) {
  struct Case {
    std::vector<std::string> failing;
    bool split;
    std::string reply;
  };
  // The first three cases fail one statement, and the rollback then succeeds. The fourth fails the
  // rollback as well, and the reply switches to the rollback message.
  const std::vector<Case> cases = {
      {{"INSERT INTO PDAUUID"},
       false,
       Failure("Transaccion Deshecha disk full")},
      {{"COMMIT TRANSACTION"},
       false,
       Failure("Transaccion Deshecha disk full")},
      // A part of the split.
      {{"INSERT INTO PDAENCA (TIDO,NUDO,ENDO,SUENDO,NOKOEN"},
       true,
       Failure("Transaccion Deshecha disk full")},
      {{"INSERT INTO PDAUUID", "ROLLBACK TRANSACTION"},
       false,
       Failure("ERROR.X AL INTENTAR DESHACER LA TRANSACCION")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing[0]);
    // Clears the log so each case's counts and last statement come from its own run.
    db_.executed.clear();
    EXPECT_EQ(Run(c.failing, c.split), c.reply);
    // One transaction per order, even when it is written in two parts.
    EXPECT_EQ(Executed("BEGIN TRANSACTION"), 1);
    // The rollback is the last statement: no mail was prepared after it.
    ASSERT_FALSE(db_.executed.empty());
    // Nothing runs after the rollback, so no mail step was reached.
    EXPECT_EQ(db_.executed.back(), "ROLLBACK TRANSACTION");
    // The details were marked once before each failure, so every failure here comes after that
    // step.
    EXPECT_EQ(Executed("UPDATE PDADETA SET VALIDO='S'"), 1);
  }
  // Without failures the same order commits once and is then mailed.
  db_.executed.clear();
  // split is true here, so both parts are written before the single commit.
  EXPECT_EQ(Run({}, true),
            R"({"consulta":"ENVIANVV","uuid":"77","numero":"0000000001",)"
            R"("estado":{"codigo":"1","mensaje":"Grabacion exitosa )"
            R"(0000000001 "},"lineas":[]})");
  EXPECT_EQ(Executed("COMMIT TRANSACTION"), 1);
  EXPECT_EQ(Executed("ROLLBACK TRANSACTION"), 0);
  // The header is marked once, and only on the path that commits.
  EXPECT_EQ(Executed("UPDATE PDAENCA SET VALIDO='d'"), 1);
}

}  // namespace
}  // namespace kelmar
