// Every connection of the process to one database path, and the file they
// hold together. SQLite's rules that shape it:
//
// - The write-ahead log and its shared-memory index follow the path
//   ("erp.db-wal", "erp.db-shm"), not the open file. Whatever file the
//   path names next replays that log as its own. A connection that closes
//   last checkpoints the log into the file it holds and deletes the log by
//   path; when the held file was moved to another file system (a copy,
//   then an unlink) that empties the committed rows into a file that is
//   gone. So no handle ever checkpoints by itself (no automatic
//   checkpoints, none at close): the engine checkpoints only after it has
//   seen that the path still names the held file.
// - The held main file changes only at those checkpoints, so a copy of it
//   made since the last one has the same bytes, and the log at the path is
//   valid for the copy. Another file at the path is compared byte for byte
//   with the held one (a rare event, and the embedded engine serves small
//   databases): the same bytes mean the held file came back (a move across
//   file systems, a copy of itself) and the connections go on with it and
//   its log; a strict prefix is a copy still arriving; anything else is
//   another database (an older backup), served by nobody until a restart,
//   so the server never goes on silently on either file. The held file and
//   its log are then kept beside the path as "<path>.retenido-<time>" and
//   "<path>.retenido-<time>-wal" (SQLite replays the log when that copy is
//   opened) and the log is taken away from the path, so a restart serves
//   the backup as it is, nothing of the held file mixed in.
// - The unix VFS keys POSIX locks and the shared-memory mapping by inode,
//   and a process does not see its own locks through F_GETLK. Two handles
//   of one process on two inodes sharing one "-shm" by name would truncate
//   it under each other. So the switch to another inode is decided once
//   for the process, under the gate held exclusively, every connection's
//   handle is closed first, and only then is the new file opened.
//
// The gate: a connection holds it shared while it runs a batch and
// exclusively while it settles what the path names or opens the file. It
// is the engine's own lock, like SQLite's, never held across anything but
// the engine's work.
#ifndef KELMAR_DB_ENGINE_EMBEDDED_FILE_GROUP_H_
#define KELMAR_DB_ENGINE_EMBEDDED_FILE_GROUP_H_

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/status.h"

namespace kelmar {

class Clock;

namespace embedded {

// A connection as its group sees it.
class FileMember {
 public:
  // Finalizes the member's statements and closes its handle without a
  // checkpoint. Called with the gate held exclusively, so the member is
  // not running a batch.
  virtual void DropHandle() = 0;

 protected:
  ~FileMember() = default;
};

class FileGroup {
 public:
  enum class Verdict {
    kServe,    // the path names the held file, or nothing is held yet
    kGone,     // the path names nothing (or a copy still arriving)
    kRefused,  // another database took the path; see refusal()
  };

  // The group of `path`, shared by every connection of the process that
  // opened the same absolute path while any of them lives.
  static std::shared_ptr<FileGroup> Of(const std::string& path);

  explicit FileGroup(std::string path) : path_(std::move(path)) {}
  FileGroup(const FileGroup&) = delete;
  FileGroup& operator=(const FileGroup&) = delete;
  ~FileGroup();

  std::shared_mutex& gate() { return gate_; }
  const std::string& path() const { return path_; }

  // The rest requires the gate: shared for PathNamesHeld, exclusive for
  // the others. refused() and refusal() may be read at any time.

  void Join(FileMember* member);

  // Removes `member`. When it was the last one and the path no longer
  // names the held file, the held file and its log are kept beside the
  // path (their names on standard error), as nobody could reach them
  // otherwise. Returns true when the caller is the last member and may
  // checkpoint: the path still names the held file.
  bool Leave(FileMember* member, const Clock* clock);

  // True when a file is held and the path names it.
  bool PathNamesHeld() const;
  bool holding() const { return main_fd_ >= 0; }

  // Compares what the path names with the held file and acts on it, as
  // the header comment says. `clock` stamps a kept file's name.
  Verdict Settle(const Clock* clock);

  // Checks that `fd`, just opened on the path, is the held file, or makes
  // it the held one when nothing is held. Takes `fd` (closing it unless
  // kept). False when the path names another file: settle again.
  bool Hold(int fd);

  // After a handle has run on the held file: remembers its log when the
  // path still names both.
  void NoteLog();

  // Closes every member's handle (each opens again at its next batch).
  void DropAll();

  bool refused() const { return refused_.load(std::memory_order_acquire); }
  // Why the group refuses service; empty unless refused().
  std::string refusal() const { return refused() ? refusal_ : std::string(); }

 private:
  enum class Content { kSame, kPrefix, kDifferent };
  Content CompareWithPath() const;
  bool LogAtPathIsHeld() const;
  void Release();
  // Copies the held file to a new "<path>.retenido-<time>" and its log to
  // that name + "-wal" (with `take_log_from_path`, by moving the log at
  // the path there); returns the name, or empty when nothing was kept.
  std::string Keep(const Clock* clock, bool take_log_from_path);
  void Refuse(const Clock* clock);

  const std::string path_;
  std::shared_mutex gate_;
  std::vector<FileMember*> members_;
  int main_fd_ = -1;  // the held file, read-only
  int log_fd_ = -1;   // its log, once known
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::string refusal_;  // set once, before refused_
  std::atomic<bool> refused_{false};
};

}  // namespace embedded
}  // namespace kelmar

#endif  // KELMAR_DB_ENGINE_EMBEDDED_FILE_GROUP_H_
