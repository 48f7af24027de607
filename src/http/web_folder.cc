#include "http/web_folder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace kelmar {
namespace {

// Cleared the first time the kernel (or a sandbox) turns openat2 down, so
// later opens go straight to the fallback.
std::atomic<bool> openat2_available{true};

// Readable without blocking on a FIFO or a device that a name might reach;
// for a regular file O_NONBLOCK changes nothing.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The path a descriptor stands for, as the kernel resolved it; empty when
// it cannot be told.
std::string RealPathOf(int fd) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buf[4096];
  ssize_t n = ::readlink(link.c_str(), buf, sizeof(buf));
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(buf)) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

bool Beneath(const std::string& path, const std::string& root) {
  if (root.empty() || path.empty()) return false;
  if (root == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > root.size() + 1 &&
         path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

// openat2 with RESOLVE_BENEATH: the kernel refuses absolute names, ".."
// above the folder and links leading outside it. -1 with errno ENOSYS when
// the kernel has no openat2.
int OpenAt2(int dir, const std::string& name) {
  open_how how{};
  how.flags = static_cast<uint64_t>(kReadFlags);
  how.resolve = RESOLVE_BENEATH;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, dir, name.c_str(), &how, sizeof(how));
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  return static_cast<int>(fd);
}

// Without openat2, or when openat2 saw the name leave the folder: open the
// name as a bare path reference (which neither
// reads nor blocks), ask the kernel where it led, and reopen it for reading
// only when that lies inside the folder.
int OpenChecked(int dir, const std::string& name) {
  UniqueFd ref(::openat(dir, name.c_str(), O_PATH | O_CLOEXEC));
  if (!ref.valid()) return -1;
  if (!Beneath(RealPathOf(ref.get()), RealPathOf(dir))) return -1;
  struct stat st;
  if (::fstat(ref.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  std::string again = "/proc/self/fd/" + std::to_string(ref.get());
  return ::open(again.c_str(), kReadFlags);
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

WebFolder::WebFolder(const std::string& path, BeneathMode mode)
    : dir_(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
      mode_(mode) {}

UniqueFd WebFolder::Open(std::string_view name, uint64_t* size) const {
  // Every name is relative to the folder: "//x" and "/x" name its "x".
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (!dir_.valid() || name.empty() ||
      name.find('\0') != std::string_view::npos) {
    return UniqueFd();
  }
  std::string text(name);
  UniqueFd fd;
  bool check = true;
  if (mode_ == BeneathMode::kAuto && openat2_available.load()) {
    fd.reset(OpenAt2(dir_.get(), text));
    int err = fd.valid() ? 0 : errno;
    if (err == ENOSYS || err == EPERM) {
      openat2_available.store(false);
    }
    // EXDEV: the name or a link tried to leave the folder. An absolute
    // link may still lead back inside, which only the real path can tell.
    check = err == EXDEV || !openat2_available.load();
  }
  if (!fd.valid() && check) fd.reset(OpenChecked(dir_.get(), text));
  if (!fd.valid()) return UniqueFd();
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
  if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

bool WebFolder::IsFile(std::string_view name) const {
  return Open(name).valid();
}

std::string WebFolder::ReadAll(int fd) {
  std::string out;
  char buf[16384];
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof(buf), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return out;
}

}  // namespace kelmar
