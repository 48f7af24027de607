/*
 * Decides before each request whether the database connection is usable, reopening a lost one
 * through Connection::Reopen at most once per call. The back-off state lives in the connection's
 * reopen_schedule: failures counts failed due tries in a row, and not_before_ms holds the earliest
 * time for the next due try, computed with ReopenBackoffMs. Loss and recovery messages go to
 * kConnectionLog and the event log, with the data source passed through WithoutPassword first.
 */
#include "db/ensure_connection.h"

#include <algorithm>
#include <chrono>

#include "core/context.h"
#include "core/logs.h"
#include "core/settings.h"
#include "db/engine/connection.h"
#include "platform/clock.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

constexpr int64_t kFirstBackoffMs = 250;
constexpr int64_t kLongestBackoffMs = 30000;

int64_t NowMs(const Context& ctx) {
  Clock::TimePoint now = ctx.clock != nullptr
                             ? ctx.clock->Now()
                             : std::chrono::system_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             now.time_since_epoch())
      .count();
}

void Log(const Context& ctx, std::initializer_list<LogValue> values) {
  if (ctx.logs == nullptr) return;
  ctx.logs->LOGFILE(kConnectionLog, values);
  ctx.logs->Event(values);
}

}  // namespace

int64_t ReopenBackoffMs(int failures) {
  if (failures <= 0) return 0;
  int64_t ms = kFirstBackoffMs;
  // Doubles once per failure after the first and stops at 30 s; for example, 3 failures give 250,
  // then 500, then 1000 ms.
  for (int i = 1; i < failures && ms < kLongestBackoffMs; ++i) ms *= 2;
  return std::min(ms, kLongestBackoffMs);
}

std::string WithoutPassword(std::string_view dsn) {
  std::string out(dsn);
  std::string upper = Upper1252(out);
  // The search runs on an uppercased copy, so any case matches. The copy gets the same replacement
  // as out, which keeps their offsets aligned.
  for (size_t at = upper.find("PWD="); at != std::string::npos;
       at = upper.find("PWD=", at + 1)) {
    // A match that is neither at the start nor after ';' or a space ends some other key name, so
    // it is skipped.
    if (at > 0 && upper[at - 1] != ';' && upper[at - 1] != ' ') continue;
    size_t start = at + 4;
    size_t end = out.find(';', start);
    if (end == std::string::npos) end = out.size();
    out.replace(start, end - start, "*****");
    upper.replace(start, end - start, "*****");
  }
  return out;
}

bool EnsureConnection(Context& ctx) {
  Connection* conn = ctx.odbc;
  if (conn == nullptr) return false;
  Connection::ReopenSchedule& schedule = conn->reopen_schedule;
  std::string dsn, user;
  if (ctx.inicio != nullptr) {
    dsn = "DSN : " + WithoutPassword(Trim(ctx.inicio->cDsn));
    user = "USR : " + Trim(ctx.inicio->cUser);
  }
  auto restored = [&] {
    if (schedule.failures > 0) {
      Log(ctx, {"Conexion restablecida con la base de datos", dsn, user});
    }
    schedule = Connection::ReopenSchedule();
    return true;
  };
  // The embedded engine may have opened its file again by itself.
  if (!conn->Lost()) return schedule.failures > 0 ? restored() : true;
  int64_t now = NowMs(ctx);
  // The first try of a run happens at once; later tries wait for not_before_ms.
  bool due = schedule.failures == 0 || now >= schedule.not_before_ms;
  if (!due && !conn->ReopenIsCheap()) return false;

  Status st = conn->Reopen();
  if (st.ok() && !conn->Lost()) {
    // Raising failures to at least 1 makes restored() log the recovery even when the first try
    // succeeds.
    schedule.failures = std::max(schedule.failures, 1);
    return restored();
  }
  // A cheap try between two due ones: only the due ones are logged.
  if (!due) return false;
  ++schedule.failures;
  schedule.not_before_ms = now + ReopenBackoffMs(schedule.failures);
  Log(ctx, {"Fallo de conexion: Al intentar conectar a base de datos...", dsn,
            user, st.message(), LogValue(schedule.failures)});
  return false;
}

}  // namespace kelmar
