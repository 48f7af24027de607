/*
 * CREARCURSOR wraps a newly executed statement in a shared pointer so the record array can hold a
 * weak link to it. SKIPSQL and ForEachRow only advance that statement with Fetch, and LIBERACURSOR
 * drops the cursor's owning reference.
 */
#include "db/cursor.h"

#include "core/context.h"
#include "db/db_logs.h"

namespace kelmar {

Cursor CREARCURSOR(const Context& ctx, RecordArray* rows, std::string_view sql,
                   bool* found, std::string* error) {
  rows->set_logs(ctx.logs);
  if (!rows->empty()) {
    // Entries are matched to result columns by position: leftovers of an
    // earlier query would shift every column.
    LogDbError(ctx.logs,
               "ERROR en CREARCURSOR(), arreglo de registro no vacio");
    rows->Clear();
  }
  std::unique_ptr<Statement> allocated =
      ctx.odbc != nullptr ? ctx.odbc->NewStatement() : nullptr;
  // With no connection or no statement, handle 0 is returned before anything is logged, and *found
  // and *error stay untouched.
  if (allocated == nullptr) return Cursor();
  LogSql(ctx, sql);
  std::shared_ptr<Statement> statement(std::move(allocated));
  Status executed = statement->Execute(sql);
  if (!executed.ok()) {
    if (found != nullptr) *found = false;
    if (error != nullptr) *error = executed.message();
    return Cursor();
  }
  bool has_row = false;
  // A fetch error counts as no row, so the caller sees an empty result rather than a failure.
  if (!statement->Fetch(&has_row).ok()) has_row = false;
  if (found != nullptr) *found = has_row;
  for (int i = 0; i < statement->ColumnCount(); ++i) {
    rows->Append(MakeColumnEntry(statement->Column(i), EntryKind::kCursor));
  }
  Cursor cursor(std::move(statement));
  rows->AttachStatement(cursor.weak());
  return cursor;
}

int SKIPSQL(Cursor& cursor, RecordArray* rows, int /*count*/) {
  // Entries are marked unread before the cursor is checked, so this happens on a closed cursor
  // too.
  rows->MarkAllUnread();
  if (!cursor.open()) return 0;
  bool has_row = false;
  if (!cursor.statement()->Fetch(&has_row).ok()) return 0;
  return has_row ? 1 : 0;
}

void LIBERACURSOR(Cursor& cursor) { cursor.Release(); }

bool ForEachRow(const Context& ctx, const std::string& sql,
                const std::function<void(RecordArray&)>& row) {
  RecordArray rows;
  bool found = false;
  std::string message;
  Cursor cursor = CREARCURSOR(ctx, &rows, sql, &found, &message);
  if (!cursor.open()) {
    LogFailedStatement(ctx, sql, message);
    return false;
  }
  // The first row comes from CREARCURSOR's found flag; each later row needs SKIPSQL to return 1.
  for (bool more = found; more; more = SKIPSQL(cursor, &rows) > 0) row(rows);
  LIBERACURSOR(cursor);
  return true;
}

}  // namespace kelmar
