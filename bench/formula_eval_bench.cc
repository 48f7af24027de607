// The formula evaluator: local formulas per second (no database), and a
// formula in its SQL form against the bare SELECT it runs, on the embedded
// engine. Goals: >= 200,000 local formulas per second; SQL-form overhead
// <= 25 % over the bare query.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/context.h"
#include "db/engine/connection.h"
#include "platform/clock.h"
#include "pricing/formula.h"
#include "pricing/formula_data.h"
#include "pricing/formula_variables.h"

namespace {

// Function-local static, built on the first call: one fixed local time shared by the database
// connection and the context, so no result depends on the wall clock.
kelmar::FixedClock* TheClock() {
  static kelmar::FixedClock clock(
      kelmar::LocalTime{2024, 3, 5, 10, 30, 0, 0, 2});
  return &clock;
}

// No data: every formula here is local.
class NoData : public kelmar::FormulaData {
 public:
  kelmar::PriceRow ReadPriceRow(std::string_view, std::string_view) override {
    return {};
  }
  // Returning false reports no product values, so a formula that needs the database cannot be
  // evaluated here.
  bool ReadProductValues(std::string_view, std::array<double, 5>*) override {
    return false;
  }
  std::string ReadCustomerZone(std::string_view, std::string_view) override {
    return {};
  }
  bool QueryResult(const std::string&, double*) override { return false; }
};

// Built once. The table holds a single entry named MARGEN, which the first local formula refers
// to.
const kelmar::FormulaVariables& Vars() {
  static const kelmar::FormulaVariables vars = kelmar::FormulaVariables::Build(
      {{"MARGEN", "Margen", "Valor_propio", 15}}, {});
  return vars;
}

void BM_LocalFormula(benchmark::State& state) {
  NoData data;
  kelmar::FormulaEnv env;
  env.vars = &Vars();
  env.data = &data;
  kelmar::PricingKeys keys;
  keys.kopr = "P1";
  keys.kolt = "01P";
  kelmar::DocumentValues doc;
  doc.caprco1 = doc.caprco2 = 12;
  // i++ % 3 cycles through the three texts, so each is evaluated on every third iteration. The
  // third reads CAPRCO1, which doc sets to 12.
  const char* formulas[] = {"1000*(1+MARGEN/100)#3", "{10}*{5}*3290#4",
                            "[0,9,CAPRCO1,1085][10,49,CAPRCO1,1045]#4"};
  size_t i = 0;
  for (auto _ : state) {
    auto r = kelmar::RESUECUSQL(env, keys, formulas[i++ % 3], doc);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocalFormula);

struct Db {
  std::string path;
  std::unique_ptr<kelmar::Connection> conn;
  kelmar::Context ctx;
  kelmar::FormulaVariables vars;
};

Db& TheDb() {
  // The lambda runs once, on the first call. The process id in the file name keeps concurrent runs
  // apart, and the file is removed first so that the CREATE TABLE statements find no old tables.
  // Any failure aborts, since neither SQL benchmark can run without these rows.
  static Db db = [] {
    Db d;
    d.path = (std::filesystem::temp_directory_path() /
              ("kelmar_formula_bench_" + std::to_string(::getpid()) + ".db"))
                 .string();
    std::filesystem::remove(d.path);
    if (!kelmar::OpenEmbeddedConnection(d.path, TheClock(), &d.conn).ok())
      std::abort();
    auto st = d.conn->NewStatement();
    // Four statements in one Execute, separated by newlines: one row in each table, under the keys
    // BM_SqlFormula passes (KOPR P1, KOLT 01P, empresa 01) and the literals in BM_BareSelect.
    if (!st->Execute(
               "CREATE TABLE TABPRE (KOLT char(3) NOT NULL, KOPR char(13) NOT "
               "NULL, PP01UD float, CONSTRAINT PK_TABPRE PRIMARY KEY (KOLT, "
               "KOPR))\n"
               "CREATE TABLE MAEPREM (EMPRESA char(2) NOT NULL, KOPR char(13) "
               "NOT NULL, PM float, CONSTRAINT PK_MAEPREM PRIMARY KEY "
               "(EMPRESA, KOPR))\n"
               "INSERT INTO TABPRE VALUES ('01P','P1',1000)\n"
               "INSERT INTO MAEPREM VALUES ('01','P1',800)\n")
             .ok())
      std::abort();
    d.ctx.odbc = d.conn.get();
    d.ctx.clock = TheClock();
    d.ctx.empresa = "01";
    d.vars = kelmar::FormulaVariables::Build({}, {});
    d.ctx.tabmacro = &d.vars;
    return d;
  }();
  return db;
}

void BM_SqlFormula(benchmark::State& state) {
  Db& db = TheDb();
  // The formula reads PP01UD and PM, so it needs both inserted rows; an unevaluated result marks
  // the run as failed instead of timing a shortcut.
  kelmar::FormulaDb data(db.ctx);
  kelmar::FormulaEnv env = kelmar::MakeFormulaEnv(db.ctx, &data);
  kelmar::PricingKeys keys;
  keys.kopr = "P1";
  keys.kolt = "01P";
  kelmar::DocumentValues doc;
  for (auto _ : state) {
    auto r = kelmar::RESUECUSQL(env, keys, "PP01UD+PM*1.19#3", doc);
    if (!r.evaluated) state.SkipWithError("not evaluated");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SqlFormula);

void BM_BareSelect(benchmark::State& state) {
  Db& db = TheDb();
  kelmar::FormulaDb data(db.ctx);
  for (auto _ : state) {
    double v = 0;
    // This SELECT must stay in step with the inserted rows and with the keys of BM_SqlFormula, or
    // the two timings stop measuring the same work.
    if (!data.QueryResult(
            "SELECT 1.0*TABPRE.PP01UD+MAEPREM.PM*1.19 AS RESUL FROM "
            "TABPRE,MAEPREM WHERE TABPRE.KOPR='P1' AND TABPRE.KOLT='01P'  "
            "AND  MAEPREM.EMPRESA='01' AND MAEPREM.KOPR='P1' ",
            &v))
      state.SkipWithError("no row");
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_BareSelect);

}  // namespace

BENCHMARK_MAIN();
