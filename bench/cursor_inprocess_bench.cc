// The database limit of the "cursor=" gateway: the same query through the
// same routine the router calls (CURSORES), on the same database file, in
// this process and without HTTP. The server's rate for that query divided
// by this one is what HTTP, framing and the per-request bookkeeping cost.
//
// Usage (load.sh passes both; they are read before Google Benchmark's own
// flags):
//   cursor_inprocess_bench --db=PATH --query=TEXT [--rows=N] [benchmark flags]
//   cursor_inprocess_bench --db=PATH --command=SPROD|... --settings=DIR
//                          --bodegas=LIST [--rows=N] [benchmark flags]
// TEXT is the query as it follows "cursor=" in the request, percent escapes
// included, so the gateway decodes it the way it decodes a request. With
// --command the query is the one the product sync builds for that command
// (with the settings file in DIR and the stock warehouses LIST, as the
// server reads them), built once, and each iteration runs it through
// CREARCURSOR and GENERARESPUESTA as the command does. With --rows the run
// stops at once, before measuring, when the answer does not hold exactly N
// rows: a broken query must not pass for a fast one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/logs.h"
#include "db/cursor.h"
#include "db/encoders.h"
#include "db/engine/connection.h"
#include "db/gateway.h"
#include "mobile/command_table.h"
#include "mobile/frame.h"
#include "mobile/master_data.h"
#include "mobile/mobile_settings.h"
#include "platform/clock.h"

namespace {

struct Options {
  std::string db;
  std::string query;
  std::string command;
  std::string settings;
  std::string bodegas;
  long rows = -1;
};

Options& TheOptions() {
  static Options options;
  return options;
}

// Rows of a CURSORES answer: the line of column names, then one CR LF-ended
// line per row. A failed query answers "0 data|" and has none.
long RowsOf(const std::string& answer) {
  if (answer.rfind("0 data|", 0) == 0) return 0;
  long lines = 0;
  for (size_t p = answer.find("\r\n"); p != std::string::npos;
       p = answer.find("\r\n", p + 2)) {
    ++lines;
  }
  return lines > 0 ? lines - 1 : 0;
}

// The server's own setup: one connection for the process, the logs object
// with both switches off (as they are unless an operator turns them on).
class Gateway {
 public:
  Gateway() : clock_(kelmar::SystemClock()), logs_(clock_) {
    kelmar::Status s =
        kelmar::OpenEmbeddedConnection(TheOptions().db, clock_, &conn_);
    if (!s.ok()) {
      std::fprintf(stderr, "cursor_inprocess_bench: %s: %s\n",
                   TheOptions().db.c_str(), s.message().c_str());
      std::exit(1);
    }
    ctx_.odbc = conn_.get();
    ctx_.logs = &logs_;
    ctx_.clock = clock_;
    ctx_.empresa = "01";
    ctx_.workdir = TheOptions().settings;
    if (!TheOptions().command.empty()) BuildCommandQuery();
  }
  void Run(std::string* answer) {
    if (command_sql_.empty()) {
      kelmar::CURSORES(ctx_, TheOptions().query, answer);
      return;
    }
    kelmar::RecordArray rows;
    bool found = false;
    kelmar::Cursor cursor =
        kelmar::CREARCURSOR(ctx_, &rows, command_sql_, &found);
    kelmar::GENERARESPUESTA(cursor, &rows, found, answer, "|");
  }

 private:
  // The product sync's query for the command, as the server would build it.
  void BuildCommandQuery() {
    kelmar::Tokens tokens(TheOptions().command);
    kelmar::MobileSettings settings;
    settings.empresa = "01";
    std::string reply;
    bool error = false;
    kelmar::MobileRequest request{
        ctx_,     tokens,
        settings, kelmar::BuildStockWarehouses(TheOptions().bodegas),
        false,    &reply,
        &error};
    std::optional<std::string> sql;
    if (tokens.Get(1) == "SPROD") sql = kelmar::ProductSyncSql(request);
    if (!sql) {
      std::fprintf(stderr, "cursor_inprocess_bench: no query for '%s'\n",
                   TheOptions().command.c_str());
      std::exit(1);
    }
    command_sql_ = *sql;
  }

 public:
 private:
  kelmar::Clock* clock_;
  kelmar::Logs logs_;
  std::unique_ptr<kelmar::Connection> conn_;
  kelmar::Context ctx_;
  std::string command_sql_;
};

void BM_CursorInProcess(benchmark::State& state) {
  Gateway gateway;
  std::string answer;
  gateway.Run(&answer);
  long rows = RowsOf(answer);
  if (TheOptions().rows >= 0 && rows != TheOptions().rows) {
    state.SkipWithError("the query does not return the expected rows");
    return;
  }
  for (auto _ : state) {
    gateway.Run(&answer);
    benchmark::DoNotOptimize(answer.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["answer_bytes"] = static_cast<double>(answer.size());
}
BENCHMARK(BM_CursorInProcess)->UseRealTime();

bool TakeOption(std::string_view arg, std::string_view name,
                std::string* value) {
  if (arg.substr(0, name.size()) != name) return false;
  *value = std::string(arg.substr(name.size()));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  rest.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    std::string rows;
    if (TakeOption(argv[i], "--db=", &TheOptions().db) ||
        TakeOption(argv[i], "--query=", &TheOptions().query) ||
        TakeOption(argv[i], "--command=", &TheOptions().command) ||
        TakeOption(argv[i], "--settings=", &TheOptions().settings) ||
        TakeOption(argv[i], "--bodegas=", &TheOptions().bodegas)) {
      continue;
    }
    if (TakeOption(argv[i], "--rows=", &rows)) {
      TheOptions().rows = std::strtol(rows.c_str(), nullptr, 10);
      continue;
    }
    rest.push_back(argv[i]);
  }
  if (TheOptions().db.empty() ||
      TheOptions().query.empty() == TheOptions().command.empty()) {
    std::fprintf(stderr,
                 "usage: cursor_inprocess_bench --db=PATH (--query=TEXT | "
                 "--command=SPROD|... --settings=DIR --bodegas=LIST) "
                 "[--rows=N] [benchmark flags]\n");
    return 2;
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
