// The web price list and catalogue in-process: the JSON texts that
// bench/web_price_list.sh sends over HTTP, run through VALIDATORJSON on the
// worker's own connection, for the comparison the HTTP figures are read
// against. Counts the statements each request sends ("statements").
// Needs the database and program folder the script prepared and the server
// served once (its tables exist): WEB_BENCH_DIR (erp.db and WebSrv32.ini),
// copied to a temporary file first. Not a test.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/context.h"
#include "core/logs.h"
#include "core/settings.h"
#include "db/engine/connection.h"
#include "jsonapi/json_frame.h"
#include "platform/clock.h"
#include "pricing/formula_variables.h"
#include "pricing/group_cache.h"

namespace {

namespace fs = std::filesystem;

// Without WEB_BENCH_DIR the folder is demo-run, relative to the working directory.
std::string Dir() {
  const char* env = std::getenv("WEB_BENCH_DIR");
  return env != nullptr ? env : "demo-run";
}

void Must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "web_price_list_bench: %s failed\n", what);
    std::abort();
  }
}

// Counts the statements sent through it.
class Counting : public kelmar::Connection {
 public:
  explicit Counting(kelmar::Connection* inner) : inner_(inner) {}
  std::unique_ptr<kelmar::Statement> NewStatement() override {
    ++count;
    return inner_->NewStatement();
  }
  long count = 0;

 private:
  kelmar::Connection* inner_;
};

struct Bench {
  // Members are built in declaration order, so the clock exists before the connection, settings
  // and logs that are given its address.
  kelmar::FixedClock clock{kelmar::LocalTime{2026, 12, 11, 10, 0, 0, 0, 5}};
  std::string copy;
  std::unique_ptr<kelmar::Connection> conn;
  std::unique_ptr<Counting> counting;
  std::unique_ptr<kelmar::TInicio> inicio;
  std::unique_ptr<kelmar::Logs> logs;
  kelmar::FormulaVariables vars;
  kelmar::GroupPriceCache cache;
  kelmar::Context ctx;

  // The requests run against a copy named with the process id, so the prepared erp.db is left as
  // it was and concurrent runs do not share a file.
  Bench() {
    copy = (fs::temp_directory_path() /
            ("kelmar_web_bench_" + std::to_string(::getpid()) + ".db"))
               .string();
    std::error_code ec;
    fs::copy_file(Dir() + "/erp.db", copy, fs::copy_options::overwrite_existing,
                  ec);
    Must(!ec, "copying WEB_BENCH_DIR/erp.db");
    Must(kelmar::OpenEmbeddedConnection(copy, &clock, &conn).ok(), "open");
    counting = std::make_unique<Counting>(conn.get());
    inicio = std::make_unique<kelmar::TInicio>("8080/", Dir(), "WebSrv32.ini",
                                               &clock);
    logs = std::make_unique<kelmar::Logs>(&clock, Dir());
    ctx.inicio = inicio.get();
    // The context gets the counting wrapper, not conn itself, so every statement a request opens
    // through the context is counted.
    ctx.odbc = counting.get();
    ctx.logs = logs.get();
    ctx.clock = &clock;
    ctx.empresa = "01";
    ctx.workdir = Dir();
    // The lambda discards the string it is given.
    kelmar::LLENATABMACRO(ctx, &vars, [](const std::string&) {});
    ctx.tabmacro = &vars;
    ctx.group_prices = &cache;
  }
  ~Bench() {
    // The connection is closed before the copy is removed.
    conn.reset();
    std::error_code ec;
    fs::remove(copy, ec);
  }

  // consulta and datos go into the JSON text unescaped: consulta must hold no quote or backslash,
  // and datos must already be a JSON value.
  std::string Run(const std::string& consulta, const std::string& datos) {
    std::string text = "{\"consulta\":\"" + consulta +
                       "\",\"uuid\":\"1\",\"maquina\":\"BENCH-PDA-01\","
                       "\"datos\":" +
                       datos + "}";
    std::string answer, identifier;
    bool error = false;
    kelmar::VALIDATORJSON(ctx, text, &answer, false, &identifier, &error);
    return answer;
  }
};

// One Bench for every benchmark, built on the first call and destroyed at exit, so the copy and
// connection are made once.
Bench& TheBench() {
  static Bench bench;
  return bench;
}

std::string ListDatos(int top) {
  return "{\"koen\":\"76111111\",\"suen\":\"\",\"kopr_desde\":\"\",\"top\":\"" +
         std::to_string(top) + "\",\"modalidad\":\"VTA\",\"vendedor\":\"V01\"}";
}

// statements and bytes keep only the last iteration's figures. A reply without the expected text
// aborts the whole process, not just this case.
void RunCase(benchmark::State& state, const std::string& consulta,
             const std::string& datos, const char* expect) {
  Bench& b = TheBench();
  long statements = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    long before = b.counting->count;
    std::string reply = b.Run(consulta, datos);
    statements = b.counting->count - before;
    bytes = reply.size();
    Must(reply.find(expect) != std::string::npos, consulta.c_str());
  }
  state.counters["statements"] = static_cast<double>(statements);
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_PriceList(benchmark::State& state) {
  RunCase(state, "PIDELISTAPRECIO", ListDatos(static_cast<int>(state.range(0))),
          "\"nombre\":\"01P\"");
}
// The argument reaches ListDatos as the "top" field: 100 and 5000.
BENCHMARK(BM_PriceList)->Arg(100)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_PriceListPerProduct(benchmark::State& state) {
  RunCase(state, "PIDELISTAPRECIOVIE",
          ListDatos(static_cast<int>(state.range(0))), "\"nombre\":\"01P\"");
}
// Two fixed iterations per argument, instead of letting the library choose the count.
BENCHMARK(BM_PriceListPerProduct)
    ->Arg(100)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_Catalogue100(benchmark::State& state) {
  // Success is judged by product W00091 appearing among the catalogue rows of the reply.
  RunCase(state, "CONSULTAPRODUCTO",
          "{\"kopr_desde\":\"\",\"top\":\"100\",\"modalidad\":\"VTA\","
          "\"vendedor\":\"V01\",\"stk_minimo\":\"\"}",
          "\"kopr\":\"W00091\"");
}
BENCHMARK(BM_Catalogue100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
