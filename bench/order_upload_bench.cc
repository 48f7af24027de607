// Whole orders in-process: the command texts that bench/order_upload.py
// sends over HTTP (a header, four lines, a last "005-2"), run through
// RunCommand on the worker's own connection, for the comparison the HTTP
// figures are read against. Needs a database the demo has served once (the
// server's tables exist): ORDER_BENCH_DB (default demo-run/erp.db), copied
// to a temporary file first; the settings are read from the folder of
// ORDER_BENCH_DB (its WebSrv32.ini). Not a test.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/context.h"
#include "db/engine/connection.h"
#include "mobile/mobile_settings.h"
#include "mobile/validator.h"
#include "platform/clock.h"

namespace {

namespace fs = std::filesystem;

std::string Source() {
  const char* env = std::getenv("ORDER_BENCH_DB");
  return env != nullptr ? env : "demo-run/erp.db";
}

std::string Copy() {
  static const std::string path =
      (fs::temp_directory_path() /
       ("kelmar_order_bench_" + std::to_string(::getpid()) + ".db"))
          .string();
  return path;
}

void Must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "order_upload_bench: %s failed\n", what);
    std::abort();
  }
}

kelmar::FixedClock* TheClock() {
  static kelmar::FixedClock clock(
      kelmar::LocalTime{2026, 12, 11, 10, 0, 0, 0, 5});
  return &clock;
}

std::string Run(kelmar::Context& ctx, const kelmar::MobileSettings& settings,
                const std::string& command) {
  std::string answer;
  kelmar::RunCommand(ctx, settings, command, &answer, nullptr);
  return answer;
}

void BM_WholeOrderInProcess(benchmark::State& state) {
  std::error_code ec;
  fs::copy_file(Source(), Copy(), fs::copy_options::overwrite_existing, ec);
  Must(!ec, "copying ORDER_BENCH_DB");
  std::unique_ptr<kelmar::Connection> conn;
  Must(kelmar::OpenEmbeddedConnection(Copy(), TheClock(), &conn).ok(), "open");
  kelmar::Context ctx;
  ctx.odbc = conn.get();
  ctx.clock = TheClock();
  ctx.empresa = "01";
  ctx.workdir = fs::path(Source()).parent_path().string();
  kelmar::MobileSettings settings;
  settings.empresa = "01";
  settings.bodegas_stock = "B01,B02";
  Run(ctx, settings, "000|BENCH-PDA|B1");
  const char* products[] = {"ACE001", "ARR001", "AZU001", "BEB001", "CAF001"};
  long number = 7000000000L;
  for (auto _ : state) {
    std::string nudo = std::to_string(++number);
    std::string header =
        Run(ctx, settings,
            "004|BENCH-PDA|NVV|" + nudo +
                "|76111111||CAS||B1|7600|40000|47600|5|RUTA|09:10:00|09:14:30|"
                "-33.45,-70.66|||||||||||||");
    Must(header.rfind("1|", 0) == 0, "header");
    std::string id = header.substr(2, header.size() - 3);
    std::string reply;
    for (int n = 1; n <= 5; ++n) {
      reply = Run(ctx, settings,
                  std::string(n == 5 ? "005-2|" : "005|") + id + "|" +
                      std::to_string(n) + "|CAS|B02|B1|" + products[n - 1] +
                      "|1|1|120|TABPP02P|120|142.8|19|120|142.8|0|0|0|0|0|||0|"
                      "MAN");
    }
    Must(reply.rfind("1|Grabacion exitosa " + nudo, 0) == 0, "acceptance");
  }
  conn.reset();
  fs::remove(Copy(), ec);
}
BENCHMARK(BM_WholeOrderInProcess)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
