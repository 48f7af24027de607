// Opening files of the web folder, and nothing outside it, whatever the
// request's text: the kernel resolves each name beneath a descriptor of the
// folder, so "..", absolute names and symbolic links leading outside are
// refused by construction rather than by inspecting the text. Links inside
// the folder to files inside it are followed.
//
// Thread-safe: a WebFolder holds only its descriptor, and every call works
// on descriptors of its own.
#ifndef KELMAR_HTTP_WEB_FOLDER_H_
#define KELMAR_HTTP_WEB_FOLDER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kelmar {

// An owned file descriptor, closed when the holder goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// How names are resolved beneath the folder. kAuto uses openat2 with
// RESOLVE_BENEATH where the kernel has it, and the fallback otherwise or
// when openat2 refuses a name for leaving the folder (an absolute link may
// lead back inside); kFallback always uses the fallback (opened, then its
// real path checked to lie inside the folder's), so tests cover both.
enum class BeneathMode { kAuto, kFallback };

class WebFolder {
 public:
  // Opens the folder `path`; a folder that cannot be opened holds nothing
  // (every Open fails).
  explicit WebFolder(const std::string& path,
                     BeneathMode mode = BeneathMode::kAuto);

  // Opens the regular file `name` (relative to the folder even with
  // leading "/", "/" separated, already decoded) for reading. Fails, as
  // for a missing file, when the name holds a NUL byte, leads outside the
  // folder by ".." or a symbolic link, or names anything but a readable
  // regular file. Never blocks on special files. *size (when given) gets the
  // file's size.
  UniqueFd Open(std::string_view name, uint64_t* size = nullptr) const;

  // True when Open(name) would succeed now.
  bool IsFile(std::string_view name) const;

  // Reads the whole of an open file from its start; empty on failure.
  static std::string ReadAll(int fd);

 private:
  UniqueFd dir_;
  BeneathMode mode_;
};

}  // namespace kelmar

#endif  // KELMAR_HTTP_WEB_FOLDER_H_
