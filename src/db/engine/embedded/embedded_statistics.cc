// The query planner's statistics (SQLite's sqlite_stat1) of the embedded
// engine. SQLite gathers none by itself, and without them it guesses that
// every index key matches about ten rows: on a journal of a million rows it
// then grouped every sign-in row where it could have skipped from seller
// to seller. They are gathered after the schema upgrade at start-up and
// refreshed, for the tables a connection used, when it closes.
#include <sqlite3.h>

#include <mutex>
#include <shared_mutex>

#include "db/engine/embedded/embedded_internal.h"

namespace kelmar {
namespace embedded {
namespace {

// Index entries sampled per index: a few milliseconds for any table, and
// enough to tell a key of a handful of rows from one of hundreds, which is
// all the plans here turn on.
constexpr char kSampleLimit[] = "PRAGMA analysis_limit=400";

}  // namespace

bool EmbeddedConnection::MayWriteStatistics() {
  return db_ != nullptr && !lost_ && !file_.ReadOnly() &&
         sqlite3_get_autocommit(db_) &&
         (group_ == nullptr || group_->PathNamesHeld());
}

void EmbeddedConnection::UpdateStatistics() {
  std::shared_lock<std::shared_mutex> lock;
  if (group_ != nullptr)
    lock = std::shared_lock<std::shared_mutex>(group_->gate());
  if (!MayWriteStatistics()) return;
  sqlite3_exec(db_, kSampleLimit, nullptr, nullptr, nullptr);
  sqlite3_exec(db_, "ANALYZE", nullptr, nullptr, nullptr);
}

// SQLite's own rule: tables this connection's queries used and whose
// statistics are missing or far behind their row count (on a journal that
// has grown many times over since they were taken).
void EmbeddedConnection::OptimizeBeforeClose() {
  if (!MayWriteStatistics()) return;
  sqlite3_exec(db_, kSampleLimit, nullptr, nullptr, nullptr);
  sqlite3_exec(db_, "PRAGMA optimize", nullptr, nullptr, nullptr);
}

}  // namespace embedded
}  // namespace kelmar
