// The database engine seam. Everything above this layer talks to the database
// through Connection and Statement, whatever backend serves them: the ODBC
// driver manager (production, SQL Server) or the embedded engine (SQLite
// speaking the SQL Server dialect).
//
// All text is SQL Server (T-SQL) text in code page 1252 bytes. Values come
// back as character data exactly as SQL Server's ODBC driver renders them
// (datetime "yyyy-mm-dd hh:mm:ss.mmm", bit "1"/"0", ...).
#ifndef KELMAR_DB_ENGINE_CONNECTION_H_
#define KELMAR_DB_ENGINE_CONNECTION_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace kelmar {

class Clock;

// ODBC SQL type codes as SQL Server's driver reports them.
enum SqlType : int {
  kSqlChar = 1,
  kSqlNumeric = 2,
  kSqlDecimal = 3,
  kSqlInteger = 4,
  kSqlSmallInt = 5,
  kSqlFloat = 6,
  kSqlReal = 7,
  kSqlDouble = 8,
  kSqlTypeDate = 91,
  kSqlTypeTime = 92,
  kSqlTimestamp = 93,
  kSqlVarchar = 12,
  kSqlLongVarchar = -1,
  kSqlBinary = -2,
  kSqlVarBinary = -3,
  kSqlLongVarBinary = -4,
  kSqlBigInt = -5,
  kSqlTinyInt = -6,
  kSqlBit = -7,
  kSqlWChar = -8,
  kSqlWVarchar = -9,
  kSqlWLongVarchar = -10,
};

// Why the database refused a statement when the reason is where it stores
// its data rather than the statement: the data cannot be written, the disk
// (or SQL Server's log) is full, or reading or writing it failed.
enum class StorageFault { kNone, kReadOnly, kFull, kIo };

// The statements a connection saw refused for a storage reason: how many
// since it was made (a Reopen keeps counting), and the last one's kind.
struct StorageFaults {
  uint64_t count = 0;
  StorageFault last = StorageFault::kNone;
};

struct ColumnDescription {
  std::string name;
  int sql_type = kSqlVarchar;  // one of SqlType
  uint64_t column_size = 0;    // characters for text, precision for numbers
  int decimal_digits = 0;
  bool nullable = true;
};

// One statement handle. Not thread-safe; owned by its creator and destroyed
// before its Connection.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  virtual ~Statement() = default;

  // Runs `sql`, which may hold several statements (a batch). On success the
  // statement is positioned on the first result that has columns, if any.
  // On failure returns the driver's message (at most 256 characters); the
  // statements of a batch that ran before the failing one stay done.
  virtual Status Execute(std::string_view sql) = 0;

  // Columns of the current result; 0 when it has none.
  virtual int ColumnCount() const = 0;
  // Requires 0 <= i < ColumnCount().
  virtual const ColumnDescription& Column(int i) const = 0;

  // Advances to the next row of the current result. Sets *has_row to false
  // past the last row.
  virtual Status Fetch(bool* has_row) = 0;

  // Reads column i (0-based) of the current row as character data. Columns
  // must be read in increasing order within a row, as ODBC's SQLGetData
  // requires; each column at most once. *is_null tells SQL NULL (value
  // then empty).
  virtual Status GetText(int i, std::string* value, bool* is_null) = 0;

  // Moves to the next result of a batch that has columns. Sets *has_more to
  // false when there is none.
  virtual Status NextResult(bool* has_more) = 0;
};

// One open database connection. Several statements may be open at once on
// it. Autocommit is on; "BEGIN TRANSACTION", "COMMIT TRANSACTION" and
// "ROLLBACK TRANSACTION" sent as statement text span whatever runs in between
// on this connection.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  virtual ~Connection() = default;

  virtual std::unique_ptr<Statement> NewStatement() = 0;

  // True once a statement failed because the connection itself is gone:
  // ODBC reports an SQLSTATE of class "08"; the embedded engine found its
  // path naming nothing (the file moved away or deleted) or a different
  // database, or a write was refused because the file had become
  // read-only. Statements may keep failing until Reopen succeeds; after a
  // different database took the path, Reopen keeps failing (its message
  // and Refusal() say why) until the process restarts.
  virtual bool Lost() const { return false; }

  // Why the database refuses service until a restart, or empty. May be
  // called from any thread.
  virtual std::string Refusal() const { return std::string(); }

  // For health checks: makes sure the database is still the one opened.
  // The embedded engine checks that its path still names the held file
  // (a bare SELECT 1 never touches the file) and settles it as a batch
  // would when not; a failure leaves the connection lost. ODBC has nothing to
  // add to the caller's own query.
  virtual Status Probe() { return Status::OK(); }

  // Closes the connection and opens it again with what it was first opened
  // with. Requires that no Statement of this connection is executing (one
  // may still exist: it then runs on the new connection, or fails). An open
  // transaction is lost. On failure the connection stays lost and the
  // message says why (never the password).
  virtual Status Reopen() { return Status::OK(); }

  // True when a Reopen costs next to nothing (the embedded engine opens a
  // local file), so it may be tried at every request instead of waiting
  // out EnsureConnection's back-off.
  virtual bool ReopenIsCheap() const { return false; }

  // True when the database can be read but not written (the embedded
  // engine's file or folder is read-only for this process).
  virtual bool ReadOnly() const { return false; }

  // Statements refused for a storage reason. A caller compares the count
  // before and after its work to tell that the database, not the work,
  // failed it. Only the thread that uses the connection reads it.
  virtual StorageFaults storage_faults() const { return {}; }

  // A cheap look, without writing, at whether the database could take a
  // write now: the embedded engine checks that its file and folder may be
  // written and that the filesystem has room, sets *fault (kNone when
  // fine) and returns true; ODBC cannot tell and returns false.
  virtual bool CheckStorage(StorageFault* /*fault*/) const { return false; }

  // Brings the query planner's statistics up to date where nothing else
  // keeps them: the embedded engine samples every index of the database
  // (about 400 entries each, a few milliseconds however large the tables),
  // skipping a read-only file. SQL Server keeps its own; ODBC does nothing.
  // Without them the engine's planner guesses, and guesses badly on a
  // large journal. Failures are ignored: plans are only slower.
  virtual void UpdateStatistics() {}

  // When EnsureConnection (db/ensure_connection.h) may try Reopen next,
  // and how many tries in a row failed. It belongs to this connection, so
  // each worker's connection backs off on its own; only the thread that
  // uses the connection touches it.
  struct ReopenSchedule {
    int64_t not_before_ms = 0;  // Clock milliseconds since the epoch
    int failures = 0;
  };
  ReopenSchedule reopen_schedule;
};

// Settings of the embedded engine.
struct EmbeddedOptions {
  // How long a writer waits for another connection's write lock before its
  // statement fails with a lock time-out. Readers never wait.
  int busy_timeout_ms = 5000;
};

// Opens the embedded engine on the SQLite file at `path`, creating it when
// missing (a Reopen never creates it). "Today" and "now" of the engine's
// date functions come from `clock`, which must outlive the connection.
Status OpenEmbeddedConnection(const std::string& path, Clock* clock,
                              std::unique_ptr<Connection>* out,
                              const EmbeddedOptions& options = {});

// Opens an ODBC connection with SQLDriverConnect on `connection_string`
// ("DSN=...;UID=...;PWD=..." or a "DRIVER=..." string). On failure returns
// the driver manager's message.
Status OpenOdbcConnection(const std::string& connection_string,
                          std::unique_ptr<Connection>* out);

}  // namespace kelmar

#endif  // KELMAR_DB_ENGINE_CONNECTION_H_
