// Storage faults of the embedded engine: which SQLite results say the file
// cannot take the statement, and the cheap look at whether it could take a
// write now.
#include <sys/statvfs.h>

#include "db/engine/embedded/embedded_internal.h"

namespace kelmar {
namespace embedded {
namespace {

// Below this much room a commit may not find space for its log pages, so
// the disk counts as full before a write fails there.
constexpr unsigned long long kRoomNeeded = 1024 * 1024;

StorageFault FaultOf(int rc) {
  switch (rc & 0xff) {
    case SQLITE_READONLY:
      return StorageFault::kReadOnly;
    case SQLITE_FULL:
      return StorageFault::kFull;
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return StorageFault::kIo;
    default:
      return StorageFault::kNone;
  }
}

}  // namespace

void EmbeddedConnection::NoteStorageFault(int rc) {
  StorageFault fault = FaultOf(rc);
  if (fault == StorageFault::kNone) return;
  ++storage_faults_.count;
  storage_faults_.last = fault;
}

bool EmbeddedConnection::CheckStorage(StorageFault* fault) const {
  *fault = StorageFault::kNone;
  const std::string& path = file_.path();
  if (path.empty() || path == ":memory:") return true;
  std::string folder = file_.folder();
  // Read-only is what the open handle says, not the file's mode: handles
  // opened while it could be written go on writing after a chmod, and a
  // read-only one is opened again by Probe once the file may be written.
  struct statvfs fs;
  if (ReadOnly()) {
    *fault = StorageFault::kReadOnly;
  } else if (::statvfs(folder.c_str(), &fs) == 0) {
    unsigned long long room =
        static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    if (fs.f_flag & ST_RDONLY) {
      *fault = StorageFault::kReadOnly;
    } else if (room < kRoomNeeded) {
      *fault = StorageFault::kFull;
    }
  }
  return true;
}

}  // namespace embedded
}  // namespace kelmar
