/*
 * Writes the settings files for the settings page. ApplyIniEdits rewrites a file's text in memory
 * one key at a time, and ReplaceFileAtomically puts the result in place through a temporary file
 * and a rename. ReadFileOrEmpty treats a missing file as empty text, and the two hashes let a page
 * detect files that changed after it was rendered.
 */
#include "admin/settings_file.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/random_hex.h"

namespace kelmar {

namespace {

std::string Reason(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Loops until every byte is written, because write may take fewer bytes than asked; a call
// interrupted by a signal (EINTR) is retried.
bool WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string ApplyIniEdits(std::string_view text,
                          const std::vector<IniEdit>& edits) {
  std::string out(text);
  for (const IniEdit& e : edits) {
    out = SetProfileStringInText(out, e.section, e.key, e.value);
  }
  return out;
}

Status ReplaceFileAtomically(const std::string& path, std::string_view data) {
  std::string dir = DirPart(path);
  if (dir.empty()) dir = "./";
  // mkstemp replaces the six X's with a unique suffix, so the temporary file sits beside `path`
  // and the rename stays within one folder.
  std::string tmp = path + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return Status::Error(Reason("no se pudo crear", tmp));
  struct stat original;
  // Only the permission bits (07777) of the file being replaced are copied.
  mode_t mode = ::stat(path.c_str(), &original) == 0
                    ? (original.st_mode & 07777)
                    : static_cast<mode_t>(0600);
  std::string failure;
  if (::fchmod(fd, mode) != 0) {
    failure = Reason("no se pudo dar permisos a", tmp);
  } else if (!WriteAll(fd, data)) {
    failure = Reason("no se pudo escribir", tmp);
  } else if (::fsync(fd) != 0) {
    failure = Reason("no se pudo asegurar en disco", tmp);
  }
  // The descriptor is closed on every path; a close failure is reported only when nothing failed
  // before it.
  if (::close(fd) != 0 && failure.empty()) {
    failure = Reason("no se pudo cerrar", tmp);
  }
  if (failure.empty() && std::rename(tmp.c_str(), path.c_str()) != 0) {
    failure = Reason("no se pudo reemplazar", path);
  }
  if (!failure.empty()) {
    ::unlink(tmp.c_str());
    return Status::Error(failure);
  }
  // The rename itself lives in the folder: flush it so a crash right after
  // the save cannot bring the old file back.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  // Failing to open or flush the folder does not fail the save, since the new file is already in
  // place.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return Status::OK();
}

Status ReadFileOrEmpty(const std::string& path, std::string* data) {
  data->clear();
  if (!FileExists(path)) return Status::OK();
  return ReadWholeFile(path, data);
}

std::string ContentHash(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
  return HexLower(
      std::string_view(reinterpret_cast<const char*>(digest), size));
}

std::string FilesHash(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) {
    // Example: {"ab","c"} hashes "2:ab1:c" while {"a","bc"} hashes "1:a2:bc", so the two sets
    // differ.
    all += std::to_string(t.size()) + ":" + t;
  }
  return ContentHash(all);
}

}  // namespace kelmar
