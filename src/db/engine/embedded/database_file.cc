#include "db/engine/embedded/database_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <utility>

namespace kelmar {

DatabaseFile::DatabaseFile(std::string path, int busy_timeout_ms)
    : path_(std::move(path)), busy_timeout_ms_(busy_timeout_ms) {}

DatabaseFile::~DatabaseFile() { Close(); }

namespace {

// A connection that opened the file read-only creates the write-ahead log's
// companion files with the file's read-only mode, and SQLite then keeps
// every later connection read-only too, whatever the file's own mode. Once
// the file may be written again they get its mode back, so restoring
// write permission on the file alone heals the server. Only the owner of
// the companions can change them; otherwise they stay as they are.
void MatchCompanionModes(const std::string& path) {
  struct stat db;
  if (::stat(path.c_str(), &db) != 0 || ::access(path.c_str(), W_OK) != 0)
    return;
  for (const char* suffix : {"-shm", "-wal"}) {
    std::string companion = path + suffix;
    struct stat st;
    if (::stat(companion.c_str(), &st) == 0 &&
        ::access(companion.c_str(), W_OK) != 0)
      ::chmod(companion.c_str(), db.st_mode & 0777);
  }
}

}  // namespace

Status DatabaseFile::Open(bool create) {
  MatchCompanionModes(path_);
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (create) flags |= SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path_.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string m = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close_v2(db);
    return Status::Error("Cannot open database \"" + path_ + "\": " + m);
  }
  // The identity is taken after the open: a file created by it is the one
  // that counts. A rename between the two would be seen as a move at the
  // first write, which then reopens; nothing is written meanwhile.
  // An in-memory or temporary database has no path to follow.
  tracked_ = !path_.empty() && path_ != ":memory:";
  struct stat st;
  if (tracked_ && ::stat(path_.c_str(), &st) != 0) {
    sqlite3_close_v2(db);
    return Status::Error("Cannot open database \"" + path_ +
                         "\": the file went away while it was opened");
  }
  dev_ = tracked_ ? st.st_dev : 0;
  ino_ = tracked_ ? st.st_ino : 0;
  db_ = db;
  sqlite3_extended_result_codes(db_, 0);
  sqlite3_busy_handler(db_, &DatabaseFile::BusyWait, this);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // The hook replaces SQLite's automatic checkpoint, which is one too.
  sqlite3_wal_autocheckpoint(db_, 0);
  sqlite3_wal_hook(db_, &DatabaseFile::LogCommitted, this);
  log_frames_ = 0;
  return Status::OK();
}

int DatabaseFile::LogCommitted(void* self, sqlite3*, const char*, int frames) {
  static_cast<DatabaseFile*>(self)->log_frames_ = frames;
  return SQLITE_OK;
}

void DatabaseFile::Checkpoint(bool truncate) {
  if (db_ == nullptr) return;
  int rc = sqlite3_wal_checkpoint_v2(
      db_, "main",
      truncate ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_PASSIVE,
      nullptr, nullptr);
  if (rc == SQLITE_OK) log_frames_ = 0;
}

// SQLite's own busy time-out sleeps in steps that grow to 100 ms, so a
// writer queued behind a commit of about a millisecond (one disk sync)
// sleeps long after the lock is free: with several workers writing, the
// sign-in rate fell below that of one worker and its slowest answers took
// over 100 ms. Waiting in short steps (a fifth of a millisecond, then a
// millisecond) takes the lock soon after it is released and still gives up
// at the time-out.
int DatabaseFile::BusyWait(void* self, int count) {
  auto* file = static_cast<DatabaseFile*>(self);
  auto now = std::chrono::steady_clock::now();
  if (count == 0) file->busy_since_ = now;
  if (now - file->busy_since_ >=
      std::chrono::milliseconds(file->busy_timeout_ms_)) {
    return 0;
  }
  std::this_thread::sleep_for(
      std::chrono::microseconds(count < 50 ? 200 : 1000));
  return 1;
}

void DatabaseFile::Close() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool DatabaseFile::Moved() const {
  if (db_ == nullptr || !tracked_) return false;
  struct stat st;
  return ::stat(path_.c_str(), &st) != 0 || st.st_dev != dev_ ||
         st.st_ino != ino_;
}

std::string DatabaseFile::folder() const {
  size_t slash = path_.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path_.substr(0, slash);
}

bool DatabaseFile::ReadOnly() const {
  return db_ != nullptr && sqlite3_db_readonly(db_, "main") == 1;
}

bool DatabaseFile::FileFault(int rc) {
  rc &= 0xff;
  return rc == SQLITE_READONLY || rc == SQLITE_IOERR || rc == SQLITE_CANTOPEN ||
         rc == SQLITE_NOTADB;
}

std::string DatabaseFile::FileFailure(int rc,
                                      const std::string& sqlite_message) const {
  switch (rc & 0xff) {
    case SQLITE_BUSY: {
      // SQL Server's words for the same wait, then ours for why.
      int ms = busy_timeout_ms_;
      std::string wait = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s"
                                        : std::to_string(ms) + " ms";
      return "Lock request time out period exceeded: another connection held "
             "the database's write lock for more than " +
             wait + "; the statement did not run.";
    }
    case SQLITE_READONLY:
      return "The database file \"" + path_ + "\" cannot be written (" +
             sqlite_message + "); the statement did not run.";
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
      return "The database file \"" + path_ + "\" failed (" + sqlite_message +
             "); the statement did not run.";
    default:
      return std::string();
  }
}

std::string DatabaseFile::MovedFailure(const std::string& reopen_error) const {
  std::string m = "The database file \"" + path_ +
                  "\" was moved, removed or replaced while open";
  if (!reopen_error.empty())
    m += " and cannot be opened again (" + reopen_error + ")";
  return m + "; the statement did not run.";
}

std::string DatabaseFile::UnavailableFailure(
    const std::string& reopen_error) const {
  return "The database file \"" + path_ + "\" is not available (" +
         reopen_error + "); the statement did not run.";
}

}  // namespace kelmar
