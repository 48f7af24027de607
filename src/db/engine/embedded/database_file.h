// The SQLite handle behind one embedded connection: opening it, knowing
// whether the path still names the file that is open, checkpointing, and
// the words for the failures that are about the file rather than the
// statement (moved away, read-only, locked by another connection too long).
//
// A handle never checkpoints by itself, neither as its log grows nor when
// it closes: the log follows the path, and a checkpoint or a close at the
// wrong moment empties it into a file that is gone (file_group.h says why
// and what the engine does instead).
//
// Not thread-safe: owned and used by one connection.
#ifndef KELMAR_DB_ENGINE_EMBEDDED_DATABASE_FILE_H_
#define KELMAR_DB_ENGINE_EMBEDDED_DATABASE_FILE_H_

#include <sqlite3.h>
#include <sys/types.h>

#include <chrono>
#include <string>

#include "platform/status.h"

namespace kelmar {

class DatabaseFile {
 public:
  DatabaseFile(std::string path, int busy_timeout_ms);
  DatabaseFile(const DatabaseFile&) = delete;
  DatabaseFile& operator=(const DatabaseFile&) = delete;
  ~DatabaseFile();

  // Opens the path for reading and writing (read-only when the file cannot
  // be written), waiting up to the busy time-out for other connections'
  // write locks. With `create` a missing file is created; a reopen never
  // creates one, so a database moved away is not replaced by an empty one
  // that would take writes meant for the real file. Remembers the device
  // and inode the path names. Requires that no handle is open.
  Status Open(bool create);

  // Closes the handle without a checkpoint; every statement prepared on it
  // must be finalized.
  void Close();

  // True once the log holds about a thousand pages since the last
  // checkpoint (SQLite's own threshold).
  bool LogWantsCheckpoint() const { return log_frames_ >= kCheckpointFrames; }

  // Copies the log into the open file (emptying the log with `truncate`,
  // which needs every other reader gone). The caller has made sure the
  // path names the open file.
  void Checkpoint(bool truncate);

  sqlite3* db() const { return db_; }
  const std::string& path() const { return path_; }
  // The folder the file and its log live in ("." for a bare name).
  std::string folder() const;
  int busy_timeout_ms() const { return busy_timeout_ms_; }

  // True when the path no longer names the open file: it was moved,
  // removed or replaced by another file. False while nothing is open.
  bool Moved() const;

  // True when the open file can only be read.
  bool ReadOnly() const;

  // The message of a statement that failed with SQLite result `rc` (primary
  // code) and SQLite's text `sqlite_message`, or empty when the failure is
  // the statement's own and SQLite's text (in SQL Server's words) serves.
  std::string FileFailure(int rc, const std::string& sqlite_message) const;

  // The message of a statement refused because the path no longer names
  // the open file; `reopen_error` is why it could not be opened again
  // (empty: not tried).
  std::string MovedFailure(const std::string& reopen_error) const;

  // The message of a statement that did not run because the file could
  // not be opened again after it was lost, `reopen_error` saying why.
  std::string UnavailableFailure(const std::string& reopen_error) const;

  // True for the results after which the connection should be opened
  // again before it is trusted: the file became unreadable, unwritable or
  // could not be opened.
  static bool FileFault(int rc);

 private:
  // The busy handler: waits for another connection's lock in short steps
  // until busy_timeout_ms_ has passed since the first try.
  static int BusyWait(void* self, int count);
  // The log hook: counts the log's frames after each commit.
  static int LogCommitted(void* self, sqlite3* db, const char* name,
                          int frames);

  static constexpr int kCheckpointFrames = 1000;

  std::string path_;
  int busy_timeout_ms_;
  std::chrono::steady_clock::time_point busy_since_;
  sqlite3* db_ = nullptr;
  int log_frames_ = 0;
  bool tracked_ = false;  // a file on disk, not an in-memory database
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

}  // namespace kelmar

#endif  // KELMAR_DB_ENGINE_EMBEDDED_DATABASE_FILE_H_
