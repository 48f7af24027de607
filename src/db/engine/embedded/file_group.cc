#include "db/engine/embedded/file_group.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "platform/clock.h"

namespace kelmar {
namespace embedded {
namespace {

std::mutex registry_mu;
std::map<std::string, std::weak_ptr<FileGroup>>& Registry() {
  static auto* groups = new std::map<std::string, std::weak_ptr<FileGroup>>;
  return *groups;
}

bool SameFile(const struct stat& a, dev_t dev, ino_t ino) {
  return a.st_dev == dev && a.st_ino == ino;
}

// Reads up to `n` bytes at `offset`, retrying short reads; the count read.
ssize_t ReadAt(int fd, char* buf, size_t n, off_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, buf + done, n - done, offset + done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

// Copies everything `from` holds to a new file `to`, synced.
bool CopyInto(int from, const std::string& to) {
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) return false;
  char buf[64 * 1024];
  off_t at = 0;
  bool ok = true;
  for (;;) {
    ssize_t n = ReadAt(from, buf, sizeof buf, at);
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (ssize_t w = 0; w < n && ok;) {
      ssize_t r = ::write(out, buf + w, static_cast<size_t>(n - w));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) ok = false;
      if (r > 0) w += r;
    }
    if (!ok) break;
    at += n;
  }
  ok = ::fsync(out) == 0 && ok;
  ::close(out);
  if (!ok) ::unlink(to.c_str());
  return ok;
}

std::string Stamp(const Clock* clock) {
  LocalTime t = ToLocalTime(
      clock != nullptr ? clock->Now() : std::chrono::system_clock::now());
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second);
  return buf;
}

}  // namespace

std::shared_ptr<FileGroup> FileGroup::Of(const std::string& path) {
  std::error_code ec;
  std::string key = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) key = path;
  std::lock_guard<std::mutex> lock(registry_mu);
  auto& groups = Registry();
  if (auto group = groups[key].lock()) return group;
  // Forget the groups nobody holds any more.
  for (auto it = groups.begin(); it != groups.end();)
    it = it->second.expired() ? groups.erase(it) : std::next(it);
  auto group = std::make_shared<FileGroup>(path);
  groups[key] = group;
  return group;
}

FileGroup::~FileGroup() { Release(); }

void FileGroup::Join(FileMember* member) { members_.push_back(member); }

bool FileGroup::Leave(FileMember* member, const Clock* clock) {
  members_.erase(std::remove(members_.begin(), members_.end(), member),
                 members_.end());
  if (!members_.empty() || !holding()) return false;
  if (PathNamesHeld()) return true;
  if (!refused()) {
    // The held file is gone from the path (moved, removed) and this
    // process is its last reader: keep it, or a restart would lose what
    // was committed since the last checkpoint. Its log stays at the path
    // too, for the file coming back by a move within the file system.
    std::string kept = Keep(clock, false);
    if (!kept.empty())
      std::fprintf(stderr,
                   "El archivo de base de datos \"%s\" no estaba en su lugar "
                   "al cerrar; sus datos quedan en \"%s\".\n",
                   path_.c_str(), kept.c_str());
  }
  Release();
  return false;
}

bool FileGroup::PathNamesHeld() const {
  struct stat st;
  return holding() && ::stat(path_.c_str(), &st) == 0 &&
         SameFile(st, dev_, ino_);
}

bool FileGroup::Hold(int fd) {
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && !holding()) {
    main_fd_ = fd;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return true;
  }
  ::close(fd);
  return ok && SameFile(st, dev_, ino_);
}

void FileGroup::NoteLog() {
  if (log_fd_ >= 0 || !PathNamesHeld()) return;
  log_fd_ = ::open((path_ + "-wal").c_str(), O_RDONLY | O_CLOEXEC);
  // Moved between the two looks: the log may not be this file's.
  if (log_fd_ >= 0 && !PathNamesHeld()) {
    ::close(log_fd_);
    log_fd_ = -1;
  }
}

FileGroup::Verdict FileGroup::Settle(const Clock* clock) {
  if (refused()) return Verdict::kRefused;
  if (!holding()) return Verdict::kServe;
  struct stat st;
  if (::stat(path_.c_str(), &st) != 0) return Verdict::kGone;
  if (SameFile(st, dev_, ino_)) {
    NoteLog();
    return Verdict::kServe;
  }
  switch (CompareWithPath()) {
    case Content::kPrefix:
      return Verdict::kGone;
    case Content::kSame:
      if (LogAtPathIsHeld()) {
        // The held file came back as a copy: its log at the path goes on
        // with it, unchecked-pointed.
        DropAll();
        Release();
        return Verdict::kServe;
      }
      break;
    case Content::kDifferent:
      break;
  }
  Refuse(clock);
  return Verdict::kRefused;
}

FileGroup::Content FileGroup::CompareWithPath() const {
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Content::kPrefix;  // gone again meanwhile
  char held[64 * 1024], there[64 * 1024];
  off_t at = 0;
  Content result = Content::kDifferent;
  for (;;) {
    ssize_t a = ReadAt(main_fd_, held, sizeof held, at);
    ssize_t b = ReadAt(fd, there, sizeof there, at);
    if (a < 0 || b < 0) break;
    size_t common = static_cast<size_t>(std::min(a, b));
    if (std::memcmp(held, there, common) != 0) break;
    if (a == b && a < static_cast<ssize_t>(sizeof held)) {
      result = Content::kSame;
      break;
    }
    if (b < a) {
      result = Content::kPrefix;
      break;
    }
    if (a < b) break;  // longer than the held file
    at += a;
  }
  ::close(fd);
  return result;
}

bool FileGroup::LogAtPathIsHeld() const {
  struct stat st;
  bool there = ::stat((path_ + "-wal").c_str(), &st) == 0;
  if (log_fd_ < 0) return true;  // never seen: whatever is there is its own
  struct stat held;
  if (::fstat(log_fd_, &held) != 0) return false;
  if (there) return SameFile(st, held.st_dev, held.st_ino);
  return held.st_size == 0;
}

void FileGroup::DropAll() {
  for (FileMember* m : members_) m->DropHandle();
}

void FileGroup::Release() {
  if (main_fd_ >= 0) ::close(main_fd_);
  if (log_fd_ >= 0) ::close(log_fd_);
  main_fd_ = log_fd_ = -1;
  dev_ = 0;
  ino_ = 0;
}

std::string FileGroup::Keep(const Clock* clock, bool take_log_from_path) {
  std::string base = path_ + ".retenido-" + Stamp(clock);
  std::string name = base;
  for (int n = 2; ::access(name.c_str(), F_OK) == 0 ||
                  ::access((name + "-wal").c_str(), F_OK) == 0;
       ++n)
    name = base + "-" + std::to_string(n);
  if (!CopyInto(main_fd_, name)) return std::string();
  if (take_log_from_path) {
    // The log leaves the path with the file it belongs to, so it can
    // never be replayed onto what the path names now.
    if (::rename((path_ + "-wal").c_str(), (name + "-wal").c_str()) == 0) {
      ::unlink((path_ + "-shm").c_str());
      return name;
    }
  }
  int log = log_fd_;
  // A log never seen (the file was new) is the one at the path, if any.
  if (log < 0) log = ::open((path_ + "-wal").c_str(), O_RDONLY | O_CLOEXEC);
  if (log >= 0) CopyInto(log, name + "-wal");
  if (log >= 0 && log != log_fd_) ::close(log);
  return name;
}

void FileGroup::Refuse(const Clock* clock) {
  DropAll();
  bool log_is_held =
      LogAtPathIsHeld() && ::access((path_ + "-wal").c_str(), F_OK) == 0;
  std::string kept = Keep(clock, log_is_held);
  refusal_ = "the database file \"" + path_ +
             "\" was replaced by a different file while open; database "
             "requests are refused until the server is restarted, which "
             "then serves the new file as it is";
  refusal_ += kept.empty() ? "; the data of the file that was open could not "
                             "be kept"
                           : "; the data of the file that was open is kept "
                             "in \"" +
                                 kept + "\"";
  refused_.store(true, std::memory_order_release);
  std::fprintf(stderr,
               "El archivo de base de datos \"%s\" fue reemplazado por otro "
               "mientras estaba abierto: el servidor no atiende consultas a "
               "la base de datos hasta reiniciarlo. Los datos del archivo "
               "que estaba abierto quedan en \"%s\".\n",
               path_.c_str(),
               kept.empty() ? "(no se pudieron guardar)" : kept.c_str());
  Release();
}

}  // namespace embedded
}  // namespace kelmar
