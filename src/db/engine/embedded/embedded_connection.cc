// The embedded engine: SQLite behind the T-SQL rewriter.
//
// Every result is read to the end when its statement runs. That lets column
// descriptions depend on all values (a computed text column is as wide as
// its longest value, as SQL Server describes it), lets any number of
// Statements stay open on one connection, and keeps no SQLite statement
// active between calls.
//
// This file opens the file and registers the engine's functions, reads the
// catalog for the translator and runs a batch; the other parts are named
// in embedded_internal.h.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/connection.h"
#include "db/engine/embedded/collation.h"
#include "db/engine/embedded/embedded_internal.h"
#include "db/engine/embedded/functions.h"
#include "db/engine/embedded/tsql_lexer.h"

namespace kelmar {
namespace embedded {
namespace {

// @@IDENTITY and the catalog helpers the rewriter's text calls.
void IdentityFunction(sqlite3_context* ctx, int, sqlite3_value**) {
  auto* conn = static_cast<EmbeddedConnection*>(sqlite3_user_data(ctx));
  if (conn->has_identity()) {
    sqlite3_result_int64(ctx, conn->identity());
  } else {
    sqlite3_result_null(ctx);
  }
}
void ObjectIdFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  std::string text(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                   sqlite3_value_bytes(argv[0]));
  std::vector<TsqlToken> toks;
  if (!LexTsql(text, &toks).ok() || toks.size() != 1 ||
      toks[0].kind != TsqlToken::kName) {
    sqlite3_result_null(ctx);
    return;
  }
  std::string name = AsciiLower(toks[0].parts.back());
  sqlite3_result_text(ctx, name.data(), static_cast<int>(name.size()),
                      SQLITE_TRANSIENT);
}
void ObjectPropertyFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const char* prop = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  bool user_table = prop && AsciiLower(prop) == "isusertable";
  sqlite3_result_int(ctx, user_table ? 1 : 0);
}

// SQL Server's catalog view of tables, enough for existence tests.
constexpr char kSysobjectsView[] =
    "CREATE TEMP VIEW IF NOT EXISTS sysobjects AS "
    "SELECT lower(name) AS id, name, 'U' AS xtype, 'U' AS type "
    "FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite!_%' "
    "ESCAPE '!' "
    "UNION ALL SELECT lower(name), name, 'V', 'V' FROM sqlite_master WHERE "
    "type = 'view' "
    "UNION ALL SELECT lower(name), name, 'U', 'U' FROM sqlite_temp_master "
    "WHERE type = 'table'";

}  // namespace

// Opens the file (creating it when `create`) and prepares the handle.
Status EmbeddedConnection::Open(bool create) {
  const std::string& path = file_.path();
  if (path.empty() || path == ":memory:") {
    Status st = file_.Open(create);
    db_ = file_.db();
    if (st.ok()) st = Init();
    if (!st.ok()) CloseFile();
    lost_ = !st.ok();
    return st;
  }
  group_ = FileGroup::Of(path);
  std::unique_lock<std::shared_mutex> lock(group_->gate());
  group_->Join(this);
  // A file already held by other connections of the process is joined
  // like any reopen.
  if (group_->holding() || group_->refused()) return Settle(false);
  Status st = OpenHandle(create);
  lost_ = !st.ok();
  return st;
}

EmbeddedConnection::~EmbeddedConnection() {
  if (group_ == nullptr) {
    CloseFile();
    return;
  }
  std::unique_lock<std::shared_mutex> lock(group_->gate());
  RollBackOpenTransaction();
  OptimizeBeforeClose();
  // The last connection out empties the log into the file, but only
  // while the path still names it.
  if (group_->Leave(this, clock_) && db_ != nullptr) file_.Checkpoint(true);
  CloseFile();
}

// Opens a handle on the file the path names, which must be the group's
// held file (or becomes it when nothing is held).
Status EmbeddedConnection::OpenHandle(bool create) {
  const std::string& path = file_.path();
  // A log at the path without its file belongs to a database that was
  // removed or moved away: a file created here would replay it as its own
  // and come up half made of the other's pages.
  struct stat main_st, log_st;
  if (create && ::stat(path.c_str(), &main_st) != 0 && errno == ENOENT &&
      ::stat((path + "-wal").c_str(), &log_st) == 0 && log_st.st_size > 0)
    return Status::Error("Cannot open database \"" + path +
                         "\": the file is missing but its log \"" + path +
                         "-wal\" is there; put the file back, or move the "
                         "log away to start a new database");
  int fd =
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
  if (fd < 0)
    return Status::Error("Cannot open database \"" + path +
                         "\": " + std::strerror(errno));
  if (!group_->Hold(fd)) return Status::Error(file_.MovedFailure(""));
  Status st = file_.Open(false);
  db_ = file_.db();
  // Opened by name: the path must still name the held file, or this
  // handle would share the log with a handle on another inode.
  if (st.ok() && !group_->PathNamesHeld())
    st = Status::Error(file_.MovedFailure(""));
  if (st.ok()) st = Init();
  if (st.ok()) group_->NoteLog();
  if (!st.ok()) CloseFile();
  return st;
}

Status EmbeddedConnection::Settle(bool reopen) {
  switch (group_->Settle(clock_)) {
    case FileGroup::Verdict::kRefused:
      lost_ = true;
      return Status::Error(group_->refusal());
    case FileGroup::Verdict::kGone:
      // Nothing is acknowledged while the file is away; a transaction
      // left open on it would keep its write lock for nothing.
      RollBackOpenTransaction();
      lost_ = true;
      return Status::Error(file_.MovedFailure(""));
    case FileGroup::Verdict::kServe:
      break;
  }
  if (db_ != nullptr && (reopen || lost_)) {
    // Write permission given back: every handle of the process shares the
    // log's index, opened read-only with the first of them, so all are
    // closed for the next open to take it for writing.
    if (WritableAgain())
      group_->DropAll();
    else
      CloseFile();
  }
  Status st = db_ == nullptr ? OpenHandle(false) : Status::OK();
  lost_ = !st.ok();
  return st;
}

void EmbeddedConnection::RollBackOpenTransaction() {
  if (db_ != nullptr && !sqlite3_get_autocommit(db_))
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  tran_depth_ = 0;
}

void EmbeddedConnection::DropHandle() {
  if (db_ == nullptr) return;
  dropped_midway_ =
      tran_depth_ > 0 || !sqlite3_get_autocommit(db_) || HasTempTables();
  CloseFile();
}

Status EmbeddedConnection::Reopen() {
  if (group_ == nullptr) {
    CloseFile();
    return Open(false);
  }
  std::unique_lock<std::shared_mutex> lock(group_->gate());
  dropped_midway_ = false;
  return Settle(true);
}

Status EmbeddedConnection::Probe() {
  if (group_ == nullptr) return Status::OK();
  {
    std::shared_lock<std::shared_mutex> lock(group_->gate());
    if (db_ != nullptr && !lost_ && group_->PathNamesHeld() && !WritableAgain())
      return Status::OK();
  }
  std::unique_lock<std::shared_mutex> lock(group_->gate());
  return Settle(WritableAgain());
}

// The log and its index must be writable as well (or be made so: the
// open gives companions we own the file's mode back), or created in the
// folder; otherwise a new handle would be read-only again.
bool EmbeddedConnection::WritableAgain() const {
  const std::string& path = file_.path();
  if (!file_.ReadOnly() || ::access(path.c_str(), W_OK) != 0) return false;
  std::string folder = file_.folder();
  for (const char* suffix : {"-wal", "-shm"}) {
    std::string companion = path + suffix;
    struct stat st;
    bool usable =
        ::stat(companion.c_str(), &st) == 0
            ? ::access(companion.c_str(), W_OK) == 0 || st.st_uid == ::geteuid()
            : ::access(folder.c_str(), W_OK) == 0;
    if (!usable) return false;
  }
  return true;
}

bool EmbeddedConnection::ReadOnly() const {
  if (group_ == nullptr) return file_.ReadOnly();
  std::shared_lock<std::shared_mutex> lock(group_->gate());
  return file_.ReadOnly();
}

// Other server instances, other workers and kelmar-sql may share the
// file: a writer waits for their write lock up to the busy time-out set
// by DatabaseFile, and readers never wait.
Status EmbeddedConnection::Init() {
  // Write-ahead log: a commit appends to the log instead of rewriting the
  // file, and readers do not block the writer. FULL syncs the log at every
  // commit: a device is told its order was accepted only once the rows
  // would survive a power loss too, at the price of one sync per commit
  // (NORMAL would save it and lose the last commits on a power cut). The
  // log needs shared memory, so instances sharing the file must run on one
  // host, not over a network file system. The mode is stored in the file;
  // when it cannot be set (another connection holds a lock past the
  // timeout, a read-only folder) the engine goes on in the mode the file
  // has.
  Exec("PRAGMA journal_mode=WAL");
  Exec("PRAGMA synchronous=FULL");
  Status st = RegisterTsqlFunctions(db_, clock_);
  if (st.ok()) st = RegisterTextCollation(db_);
  if (!st.ok()) return st;
  int rc =
      sqlite3_create_function_v2(db_, "kelmar_identity", 0, SQLITE_UTF8, this,
                                 IdentityFunction, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(
        db_, "kelmar_object_id", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
        ObjectIdFunction, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(
        db_, "kelmar_objectproperty", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
        nullptr, ObjectPropertyFunction, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Failure(sqlite3_errmsg(db_));
  return Exec(kSysobjectsView);
}

std::unique_ptr<Statement> EmbeddedConnection::NewStatement() {
  return std::make_unique<EmbeddedStatement>(this);
}

const TableInfo* EmbeddedConnection::FindTable(const std::string& name) {
  catalog_used_ = true;
  return PeekTable(name);
}

const TableInfo* EmbeddedConnection::PeekTable(const std::string& name) {
  std::string key = AsciiLower(name);
  auto it = catalog_.find(key);
  if (it != catalog_.end()) return &it->second;
  TableInfo info;
  info.name = name;
  sqlite3_stmt* st = nullptr;
  std::string sql = "PRAGMA table_info(" + QuoteName(name) + ")";
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    int pk_count = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      TableColumn c;
      c.name = Text(st, 1);
      c.declared = Text(st, 2);
      c.type = ParseTsqlType(c.declared);
      c.not_null = sqlite3_column_int(st, 3) != 0;
      c.default_sql = Text(st, 4);
      if (sqlite3_column_int(st, 5) > 0) {
        ++pk_count;
        c.identity = AsciiLower(c.declared) == "integer";
      }
      info.columns.push_back(std::move(c));
    }
    if (pk_count > 1) {
      for (TableColumn& c : info.columns) c.identity = false;
    }
    for (const TableColumn& c : info.columns) info.has_identity |= c.identity;
  }
  sqlite3_finalize(st);
  // A missing table is not remembered: it may be created at any time.
  if (info.columns.empty()) return nullptr;
  return &(catalog_[key] = std::move(info));
}

// Runs a batch into `results`, on the file the path names.
Status EmbeddedConnection::Run(std::string_view sql,
                               std::vector<Result>* results) {
  if (group_ == nullptr) {
    if (lost_ || db_ == nullptr) {
      Status st = Reopen();
      if (!st.ok()) return Failure(file_.UnavailableFailure(st.message()));
    }
    return RunBatch(sql, results);
  }
  // A connection lost to a moved or read-only file is opened again before
  // the next batch: putting the file back or restoring write permission
  // heals it without a restart. Opening a local file is cheap, so every
  // batch tries while it stays lost.
  for (int attempt = 0; attempt < 3; ++attempt) {
    {
      std::shared_lock<std::shared_mutex> lock(group_->gate());
      if (db_ != nullptr && !lost_ && group_->PathNamesHeld()) {
        Status st = RunBatch(sql, results);
        if (file_.LogWantsCheckpoint() && group_->PathNamesHeld())
          file_.Checkpoint(false);
        return st;
      }
    }
    std::unique_lock<std::shared_mutex> lock(group_->gate());
    bool midway = dropped_midway_;
    dropped_midway_ = false;
    Status st = Settle(false);
    if (!st.ok()) return Failure(st.message());
    if (midway) return Failure(file_.MovedFailure(""));
  }
  return Failure(file_.UnavailableFailure("the file kept changing"));
}

Status EmbeddedConnection::RunBatch(std::string_view sql,
                                    std::vector<Result>* results) {
  std::shared_ptr<const std::vector<TsqlStep>> program;
  std::vector<std::string> params;
  Status st = Translate(sql, &program, &params);
  if (!st.ok()) return st;
  params_ = &params;
  st = RunSteps(*program, results);
  params_ = nullptr;
  return st;
}

// Finalizes every cached statement and closes the file. Translations
// that read the catalog are dropped too: the file opened next may hold
// other tables.
void EmbeddedConnection::CloseFile() {
  for (auto& [text, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  sqlite3_finalize(oversized_);
  oversized_ = nullptr;
  file_.Close();
  db_ = nullptr;
  SchemaChanged();
  schema_version_ = -1;
  tran_depth_ = 0;
}
}  // namespace embedded

Status OpenEmbeddedConnection(const std::string& path, Clock* clock,
                              std::unique_ptr<Connection>* out,
                              const EmbeddedOptions& options) {
  auto conn =
      std::make_unique<embedded::EmbeddedConnection>(path, clock, options);
  Status st = conn->Open(true);
  if (!st.ok()) return embedded::Failure(st.message());
  *out = std::move(conn);
  return Status::OK();
}

}  // namespace kelmar
