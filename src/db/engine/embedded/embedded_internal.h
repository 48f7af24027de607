// Internals the embedded engine's connection files share: the connection
// and its statements (embedded_connection.cc: opening the file and the
// catalog), the translation and statement caches (embedded_cache.cc), the
// reading of results (embedded_results.cc), the steps, transactions and file
// checks (embedded_transactions.cc), work tables and index listings
// (embedded_tables.cc), ALTER TABLE (embedded_alter.cc) and SQL Server's
// messages (embedded_messages.cc). Only embedded_*.cc include this;
// everything else goes through connection.h. A connection and its
// statements are used by one thread at a time, as every Connection is.
#ifndef KELMAR_DB_ENGINE_EMBEDDED_EMBEDDED_INTERNAL_H_
#define KELMAR_DB_ENGINE_EMBEDDED_EMBEDDED_INTERNAL_H_

#include <sqlite3.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/engine/connection.h"
#include "db/engine/embedded/database_file.h"
#include "db/engine/embedded/file_group.h"
#include "db/engine/embedded/tsql_translator.h"
#include "db/engine/embedded/tsql_types.h"
#include "platform/status.h"

namespace kelmar {
namespace embedded {

struct Cell {
  bool null = true;
  std::string text;
};

struct Result {
  std::vector<ColumnDescription> columns;
  std::vector<std::vector<Cell>> rows;
};

// --- Messages (embedded_messages.cc).

// A failure whose message is cut to the length the server's messages have.
Status Failure(std::string message);
// SQLite's messages in the words SQL Server uses for the same failures.
std::string ServerMessage(const std::string& m);

class EmbeddedConnection;

// Walks the results its batch left (embedded_results.cc).
class EmbeddedStatement : public Statement {
 public:
  explicit EmbeddedStatement(EmbeddedConnection* conn) : conn_(conn) {}

  Status Execute(std::string_view sql) override;
  int ColumnCount() const override;
  const ColumnDescription& Column(int i) const override;
  Status Fetch(bool* has_row) override;
  Status GetText(int i, std::string* value, bool* is_null) override;
  Status NextResult(bool* has_more) override;

 private:
  EmbeddedConnection* conn_;
  std::vector<Result> results_;
  size_t current_ = 0;
  size_t row_ = 0;
  bool past_end_ = false;
  int next_column_ = 0;
};

// A connection to a file on disk belongs to the file's group
// (file_group.h): it runs its batches holding the group's gate shared, and
// the group may close its handle between batches when the path comes to
// name another copy of the file.
class EmbeddedConnection : public Connection,
                           public TableLookup,
                           public FileMember {
 public:
  EmbeddedConnection(const std::string& path, Clock* clock,
                     const EmbeddedOptions& options)
      : file_(path, options.busy_timeout_ms), clock_(clock) {}
  ~EmbeddedConnection() override;

  Status Open(bool create);

  bool Lost() const override {
    return lost_ || (group_ != nullptr && group_->refused());
  }
  std::string Refusal() const override {
    return group_ != nullptr ? group_->refusal() : std::string();
  }
  Status Probe() override;
  bool ReadOnly() const override;
  // Storage faults (storage_check.cc).
  StorageFaults storage_faults() const override { return storage_faults_; }
  bool CheckStorage(StorageFault* fault) const override;
  bool ReopenIsCheap() const override { return true; }
  // Statistics (embedded_statistics.cc).
  void UpdateStatistics() override;

  Status Reopen() override;
  void DropHandle() override;
  Status Init();
  std::unique_ptr<Statement> NewStatement() override;
  const TableInfo* FindTable(const std::string& name) override;
  const TableInfo* PeekTable(const std::string& name) override;
  void DependOnCatalog() override { catalog_used_ = true; }
  bool FindView(const std::string& name, std::string* definition) override;
  Status Run(std::string_view sql, std::vector<Result>* results);

  sqlite3_int64 identity() const { return identity_; }
  bool has_identity() const { return has_identity_; }

 private:
  struct Program {
    std::shared_ptr<const std::vector<TsqlStep>> steps;
    bool used_catalog = false;
  };

  static std::string Text(sqlite3_stmt* st, int i) {
    const unsigned char* t = sqlite3_column_text(st, i);
    return t ? std::string(reinterpret_cast<const char*>(t),
                           sqlite3_column_bytes(st, i))
             : std::string();
  }

  // The file (embedded_connection.cc).
  void CloseFile();
  Status RunBatch(std::string_view sql, std::vector<Result>* results);
  // With the group's gate held exclusively: settles what the path names
  // and opens this connection's handle when it has none (or, with
  // `reopen`, opens it again).
  Status Settle(bool reopen);
  Status OpenHandle(bool create);
  void RollBackOpenTransaction();

  // Statistics (embedded_statistics.cc). Both write the file, so they run
  // only on a writable handle of the file the path names, outside a
  // transaction; the caller holds the group's gate (either way).
  bool MayWriteStatistics();
  void OptimizeBeforeClose();

  // The caches (embedded_cache.cc).
  Status Translate(std::string_view sql,
                   std::shared_ptr<const std::vector<TsqlStep>>* out,
                   std::vector<std::string>* params, bool lift_literals = true);
  static bool HasDeferred(const std::vector<TsqlStep>& steps);
  bool NoticeOtherConnections();
  void SchemaChanged();
  Status Prepare(const std::string& sql, sqlite3_stmt** out);
  Status Bind(sqlite3_stmt* st);

  // Results (embedded_results.cc).
  bool ColumnIsNotNull(sqlite3_stmt* st, int c, bool outer);
  static bool MayAddNulls(const std::string& sql);
  Status RunSql(const std::string& sql, const std::vector<ColumnHint>* hints,
                std::vector<Result>* results);

  // Steps, transactions and the file checks (embedded_transactions.cc).
  Status RunSteps(const std::vector<TsqlStep>& steps,
                  std::vector<Result>* results);
  Status RunStep(const TsqlStep& step, std::vector<Result>* results);
  Status Exec(const std::string& sql);
  Status StatementFailure(int rc, const std::string& sqlite_message);
  void NoteStorageFault(int rc);  // storage_check.cc
  // The open handle is read-only but the file may be written again.
  bool WritableAgain() const;
  Status CheckFile();
  bool HasTempTables();

  // Work tables and index listings (embedded_tables.cc).
  std::string SchemaOf(const std::string& table);
  Status DropTable(const std::string& table);
  Status SelectInto(const TsqlStep& step);
  Status HelpIndex(const std::string& table, std::vector<Result>* results);

  // ALTER TABLE (embedded_alter.cc).
  sqlite3_int64 CountRows(const std::string& table);
  Status AddColumn(const std::string& table, const TableColumn& column);
  Status Rebuild(const std::string& table, const TableColumn* added,
                 const TableColumn* changed);

  DatabaseFile file_;
  Clock* clock_;
  // Null for an in-memory database, which has no path to follow.
  std::shared_ptr<FileGroup> group_;
  sqlite3* db_ = nullptr;  // file_.db()
  // A statement failed for a fault of the file; reopen before the next
  // batch. Read by other threads through Lost().
  std::atomic<bool> lost_{false};
  // The group closed the handle while a transaction or temporary tables
  // were open on it: the next batch fails, as the work it continues is
  // gone.
  bool dropped_midway_ = false;
  StorageFaults storage_faults_;
  std::unordered_map<std::string, Program> programs_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  sqlite3_stmt* oversized_ = nullptr;
  std::map<std::string, TableInfo> catalog_;
  bool catalog_used_ = false;
  const std::vector<std::string>* params_ = nullptr;
  sqlite3_int64 schema_version_ = -1;
  sqlite3_int64 identity_ = 0;
  bool has_identity_ = false;
  int tran_depth_ = 0;
};

}  // namespace embedded
}  // namespace kelmar

#endif  // KELMAR_DB_ENGINE_EMBEDDED_EMBEDDED_INTERNAL_H_
