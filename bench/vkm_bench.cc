// The sign-in listing ("VKM") in-process over a journal of 1,000,000 rows,
// as a site that never prunes PDALOG reaches it after a few years: 200
// sellers, by default one row in fifty a sign-in ("001", 20,000 rows), the
// rest other commands. The goal is at most 1.5 ms per listing with what
// start-up gives the database (the schema upgrade's index IX_PDALOG_ACCION
// and the statistics it gathers); the same listing without the statistics
// (and on request without the index) is printed beside it for comparison.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/context.h"
#include "db/engine/connection.h"
#include "db/engine/embedded/collation.h"
#include "db/schema.h"
#include "mobile/mobile_settings.h"
#include "mobile/validator.h"
#include "platform/clock.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kSellers = 200;
// One journal row in kSignInEvery (per seller) is a sign-in; VKM_EVERY
// changes it (500: a seller's sign-in among about 500 other requests).
const int kSignInEvery =
    std::getenv("VKM_EVERY") ? std::atoi(std::getenv("VKM_EVERY")) : 50;

std::string DbPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() /
       ("kelmar_vkm_bench_" + std::to_string(::getpid()) + ".db"))
          .string();
  return path;
}

kelmar::FixedClock* TheClock() {
  static kelmar::FixedClock clock(
      kelmar::LocalTime{2026, 12, 11, 10, 0, 0, 0, 5});
  return &clock;
}

void Must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "vkm_bench: %s failed\n", what);
    std::abort();
  }
}

// Start-up's work on the database: the server's own tables, the schema
// upgrade (indexes, then statistics).
void StartUp(bool create) {
  std::unique_ptr<kelmar::Connection> conn;
  Must(kelmar::OpenEmbeddedConnection(DbPath(), TheClock(), &conn).ok(),
       "open");
  kelmar::Context ctx;
  ctx.odbc = conn.get();
  ctx.clock = TheClock();
  if (create) Must(kelmar::CREARTABLAS(ctx, nullptr), "CREARTABLAS");
  kelmar::UpgradeSchema(&ctx);
}

void Exec(const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(DbPath().c_str(), &db);
  kelmar::RegisterTextCollation(db);
  Must(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
  sqlite3_close(db);
}

// The server's tables as start-up makes them, the journal rows written
// straight through SQLite (the engine's own insert path is measured by
// embedded_write_bench), then start-up again, as when the server restarts
// on a journal that has grown.
void BuildData() {
  std::filesystem::remove(DbPath());
  StartUp(true);
  sqlite3* db = nullptr;
  Must(sqlite3_open(DbPath().c_str(), &db) == SQLITE_OK, "sqlite3_open");
  Must(kelmar::RegisterTextCollation(db).ok(), "collation");
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  Must(sqlite3_prepare_v2(
           db,
           "INSERT INTO PDALOG (VENDEDOR,MAQUINA,FECHA,HORAGRAB,LATITUD,"
           "LONGITUD,ACCION,LINEA) VALUES (?,?,?,?,?,?,?,?)",
           -1, &st, nullptr) == SQLITE_OK,
       "prepare insert");
  static const char* kOther[] = {"PING", "003", "005", "I10", "SCLI", "004"};
  for (int i = 0; i < kRows; ++i) {
    int seller = i % kSellers;
    char vendedor[8], maquina[16], fecha[32], linea[64];
    std::snprintf(vendedor, sizeof vendedor, "V%02d", seller % 100);
    if (seller >= 100) vendedor[0] = 'W';
    std::snprintf(maquina, sizeof maquina, "PDA-%03d", seller);
    // About three years of rows, 95 s apart.
    long long t = 1700000000LL + static_cast<long long>(i) * 95;
    time_t tt = static_cast<time_t>(t);
    struct tm tm;
    gmtime_r(&tt, &tm);
    std::strftime(fecha, sizeof fecha, "%Y-%m-%d %H:%M:%S.000", &tm);
    bool signin = (i / kSellers) % kSignInEvery == 0;
    const char* accion = signin ? "001" : kOther[i % 6];
    std::snprintf(linea, sizeof linea, "%s|%s|%s|*****|1.5.%d|RUTA", accion,
                  maquina, vendedor, i % 7);
    sqlite3_bind_text(st, 1, vendedor, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, maquina, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, fecha, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 4, tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
    sqlite3_bind_double(st, 5, -33.45);
    sqlite3_bind_double(st, 6, -70.66);
    sqlite3_bind_text(st, 7, accion, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 8, linea, -1, SQLITE_TRANSIENT);
    Must(sqlite3_step(st) == SQLITE_DONE, "insert");
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  StartUp(false);
}

struct Served {
  std::unique_ptr<kelmar::Connection> conn;
  kelmar::Context ctx;
  kelmar::MobileSettings settings;
};

std::unique_ptr<Served> Serve() {
  auto s = std::make_unique<Served>();
  Must(kelmar::OpenEmbeddedConnection(DbPath(), TheClock(), &s->conn).ok(),
       "open");
  s->ctx.odbc = s->conn.get();
  s->ctx.clock = TheClock();
  s->settings.empresa = "01";
  return s;
}

std::string Vkm(Served& s) {
  std::string answer;
  kelmar::RunCommand(s.ctx, s.settings, "VKM", &answer, nullptr);
  return answer;
}

void BM_Vkm(benchmark::State& state) {
  auto s = Serve();
  std::string first = Vkm(*s);
  // Every seller has signed in: a header line and a line per seller.
  size_t lines = 0;
  for (char c : first) lines += c == '\n';
  if (lines != kSellers + 1) {
    std::fprintf(stderr, "vkm_bench: %zu lines, expected %d\n", lines,
                 kSellers + 1);
    std::abort();
  }
  for (auto _ : state) benchmark::DoNotOptimize(Vkm(*s));
}
BENCHMARK(BM_Vkm)->Unit(benchmark::kMicrosecond);

double MsPerListing(int runs) {
  auto s = Serve();
  Vkm(*s);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) Vkm(*s);
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now() - start)
             .count() /
         runs;
}

// The same listing without statistics (as before the engine gathered
// them; the connection's close gathers them again), then, with
// VKM_WITHOUT_INDEXES=1, without the index: the journal is scanned.
void PrintWithout() {
  Exec("DELETE FROM sqlite_stat1");
  std::printf("VKM without statistics: %.2f ms per listing\n", MsPerListing(5));
  if (!std::getenv("VKM_WITHOUT_INDEXES")) return;
  Exec("DROP INDEX \"PDALOG.IX_PDALOG_ACCION\"");
  std::printf("VKM without IX_PDALOG_ACCION: %.0f ms per listing\n",
              MsPerListing(1));
}

}  // namespace

int main(int argc, char** argv) {
  BuildData();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  PrintWithout();
  std::filesystem::remove(DbPath());
  std::filesystem::remove(DbPath() + "-wal");
  std::filesystem::remove(DbPath() + "-shm");
  return 0;
}
