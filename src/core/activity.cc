/*
 * Keeps the activity table. Create opens and empties a locked file. Append cuts each field to its
 * width, formats the record, writes it under the mutex and rolls over to a new file when the cap
 * would be passed. It also keeps each row in a bounded memory window with a running count, which
 * RecentAfter uses to give readers only the rows after a number.
 */
#include "core/activity.h"

#include <unistd.h>

#include <cerrno>

#include "platform/instance_lock.h"
#include "platform/text1252.h"

namespace kelmar {

ActivityTable::~ActivityTable() {
  if (fd_ >= 0) ::close(fd_);
}

// An open table is closed first, so Create may be called again; only the file and its size are
// reset, while count_ and the memory window stay as they are.
Status ActivityTable::Create(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  int fd = OpenLockedExclusive(path);
  if (fd < 0) return Status::Error("cannot open the activity table " + path);
  if (::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return Status::Error("cannot empty the activity table " + path);
  }
  fd_ = fd;
  path_ = path;
  size_ = 0;
  return Status::OK();
}

std::deque<ActivityRow> ActivityTable::recent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return recent_;
}

uint64_t ActivityTable::RecentAfter(uint64_t after,
                                    std::vector<ActivityRow>* rows) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // With count_ 1500 and 1000 rows in the window, first is 501; after 600 skips 100 rows and
  // returns rows 601 to 1500.
  uint64_t first = count_ - recent_.size() + 1;  // number of recent_[0]
  size_t skip = after < first ? 0 : static_cast<size_t>(after - first + 1);
  for (size_t i = skip; i < recent_.size(); ++i) rows->push_back(recent_[i]);
  return count_;
}

uint64_t ActivityTable::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

std::string ActivityTable::path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

bool ActivityTable::is_open() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fd_ >= 0;
}

// Runs under the lock held by Append. On success the full file is closed and deleted and the new
// one is used; on any failure, or with no other path, the current file is emptied and rewound
// instead.
void ActivityTable::RollOver() {
  std::string next = next_table ? next_table() : std::string();
  if (!next.empty() && next != path_) {
    int fd = OpenLockedExclusive(next);
    if (fd >= 0 && ::ftruncate(fd, 0) == 0) {
      ::close(fd_);
      ::unlink(path_.c_str());
      fd_ = fd;
      path_ = next;
      size_ = 0;
      return;
    }
    if (fd >= 0) ::close(fd);
  }
  // No next table: start this one again rather than grow without bound.
  if (::ftruncate(fd_, 0) == 0) {
    ::lseek(fd_, 0, SEEK_SET);
    size_ = 0;
  }
}

std::string ActivityTable::Record(const ActivityRow& row) {
  std::string r = DTOS(row.fecha);
  r += PadRight(row.hora, kHoraWidth);
  r +=
      PadLeft(std::to_string(row.socket), kSocketWidth).substr(0, kSocketWidth);
  r += PadRight(row.vendedor, kVendedorWidth);
  r += PadRight(row.clienip, kClienipWidth);
  r += PadRight(row.dato, kDatoWidth);
  return r;
}

uint64_t ActivityTable::Append(ActivityRow row) {
  // The fields are cut before the lock is taken, so the lock covers only the write and the window.
  row.hora = row.hora.substr(0, kHoraWidth);
  row.vendedor = row.vendedor.substr(0, kVendedorWidth);
  row.clienip = row.clienip.substr(0, kClienipWidth);
  row.dato = row.dato.substr(0, kDatoWidth);
  std::string rec = Record(row) + "\r\n";
  std::lock_guard<std::mutex> lock(mutex_);
  // size_ above zero keeps a single record larger than the cap from rolling over an empty table
  // each time.
  if (fd_ >= 0 && size_ > 0 &&
      size_ + static_cast<int64_t>(rec.size()) > max_bytes_) {
    RollOver();
  }
  if (fd_ >= 0) {
    size_t done = 0;
    while (done < rec.size()) {
      ssize_t n = ::write(fd_, rec.data() + done, rec.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // a full disk loses the row on file only
      done += static_cast<size_t>(n);
    }
    size_ += static_cast<int64_t>(done);
  }
  recent_.push_back(std::move(row));
  if (recent_.size() > kWindow) recent_.pop_front();
  // The pre-increment numbers the first row 1.
  return ++count_;
}

}  // namespace kelmar
