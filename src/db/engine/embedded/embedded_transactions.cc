// Running a translation's steps: the SQLite statements, IF, transactions,
// and the checks that a write lands in the file the path names.
#include <string>
#include <vector>

#include "db/engine/embedded/embedded_internal.h"

namespace kelmar {
namespace embedded {

Status EmbeddedConnection::RunSteps(const std::vector<TsqlStep>& steps,
                                    std::vector<Result>* results) {
  for (const TsqlStep& step : steps) {
    Status st = RunStep(step, results);
    if (step.schema_change) SchemaChanged();
    if (!st.ok()) return st;
  }
  return Status::OK();
}

Status EmbeddedConnection::RunStep(const TsqlStep& step,
                                   std::vector<Result>* results) {
  // Steps that change tables through several SQLite statements check the
  // file once before the first.
  bool changes_tables =
      step.kind == TsqlStep::kSelectInto || step.kind == TsqlStep::kDropTable ||
      step.kind == TsqlStep::kAddColumn || step.kind == TsqlStep::kAlterColumn;
  if (changes_tables && sqlite3_get_autocommit(db_)) {
    Status st = CheckFile();
    if (!st.ok()) return st;
  }
  switch (step.kind) {
    case TsqlStep::kSql:
      for (size_t i = 0; i < step.sql.size(); ++i) {
        int before = sqlite3_total_changes(db_);
        Status st =
            RunSql(step.sql[i],
                   i + 1 == step.sql.size() ? &step.hints : nullptr, results);
        if (!st.ok()) return st;
        if (step.inserts && sqlite3_total_changes(db_) != before) {
          has_identity_ = step.identity_table;
          identity_ = sqlite3_last_insert_rowid(db_);
        }
      }
      return Status::OK();
    case TsqlStep::kIf: {
      std::vector<Result> cond;
      Status st = RunSql(step.sql[0], nullptr, &cond);
      if (!st.ok()) return st;
      bool yes = !cond.empty() && !cond[0].rows.empty() &&
                 !cond[0].rows[0][0].null && cond[0].rows[0][0].text == "1";
      return RunSteps(yes ? step.then_steps : step.else_steps, results);
    }
    case TsqlStep::kBlock:
      return RunSteps(step.then_steps, results);
    case TsqlStep::kBeginTran:
      if (sqlite3_get_autocommit(db_)) tran_depth_ = 0;
      if (tran_depth_ == 0) {
        Status st = CheckFile();
        // Transactions are opened to write: taking the write lock at
        // once queues this writer behind the others within the busy
        // time-out, where a deferred one could fail at its first write
        // when another connection wrote after it had read.
        if (st.ok()) st = Exec("BEGIN IMMEDIATE");
        if (!st.ok()) return st;
      }
      ++tran_depth_;
      return Status::OK();
    case TsqlStep::kCommitTran:
      if (sqlite3_get_autocommit(db_)) tran_depth_ = 0;
      if (tran_depth_ == 0)
        return Failure(
            "The COMMIT TRANSACTION request has no corresponding BEGIN "
            "TRANSACTION.");
      if (--tran_depth_ == 0) {
        // Moved since the transaction began: its rows would be
        // acknowledged into a file that is gone.
        if (file_.Moved()) {
          Exec("ROLLBACK");
          lost_ = true;
          SchemaChanged();
          return Failure(file_.MovedFailure(std::string()));
        }
        return Exec("COMMIT");
      }
      return Status::OK();
    case TsqlStep::kRollbackTran:
      if (sqlite3_get_autocommit(db_)) tran_depth_ = 0;
      if (tran_depth_ == 0)
        return Failure(
            "The ROLLBACK TRANSACTION request has no corresponding BEGIN "
            "TRANSACTION.");
      tran_depth_ = 0;
      SchemaChanged();
      return Exec("ROLLBACK");
    case TsqlStep::kSelectInto:
      return SelectInto(step);
    case TsqlStep::kDropTable:
      return DropTable(step.table);
    case TsqlStep::kHelpIndex:
      return HelpIndex(step.table, results);
    case TsqlStep::kAddColumn:
      return AddColumn(step.table, step.column);
    case TsqlStep::kAlterColumn:
      return Rebuild(step.table, nullptr, &step.column);
    case TsqlStep::kFail:
      return Failure(step.message);
    case TsqlStep::kDeferred: {
      // The text holds the batch's parameters already; its own literals
      // stay in place so that the numbers do not clash.
      std::shared_ptr<const std::vector<TsqlStep>> program;
      std::vector<std::string> none;
      Status st = Translate(step.sql[0], &program, &none, false);
      if (!st.ok()) return st;
      if (program->size() == 1 && (*program)[0].kind == TsqlStep::kDeferred)
        return Failure("Invalid object name '" + step.table + "'.");
      return RunSteps(*program, results);
    }
  }
  return Status::OK();
}

Status EmbeddedConnection::Exec(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string m = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    return StatementFailure(rc, m);
  }
  return Status::OK();
}

// The failure of a statement that SQLite refused with `rc`: a fault of
// the file marks the connection lost, so it is opened again before the
// next batch.
Status EmbeddedConnection::StatementFailure(int rc,
                                            const std::string& sqlite_message) {
  if (DatabaseFile::FileFault(rc)) lost_ = true;
  NoteStorageFault(rc);
  std::string m = file_.FileFailure(rc, sqlite_message);
  return Failure(m.empty() ? ServerMessage(sqlite_message) : m);
}

// Before a write outside an explicit transaction, and before a
// transaction begins: a write must land in the file the path names, or it
// would be acknowledged into a file that is gone. The batch started on
// that file; a move since fails the write, and the next batch settles
// what the path names.
Status EmbeddedConnection::CheckFile() {
  if (!file_.Moved()) return Status::OK();
  lost_ = true;
  return Failure(file_.MovedFailure(std::string()));
}

bool EmbeddedConnection::HasTempTables() {
  sqlite3_stmt* st = nullptr;
  bool any = false;
  if (sqlite3_prepare_v2(
          db_, "SELECT 1 FROM sqlite_temp_master WHERE type = 'table'", -1, &st,
          nullptr) == SQLITE_OK)
    any = sqlite3_step(st) == SQLITE_ROW;
  sqlite3_finalize(st);
  return any;
}
}  // namespace embedded
}  // namespace kelmar
