/*
 * Compares the connection's storage fault count before and after a command to tell whether the
 * database failed it, and maps each fault kind to its /health text.
 */
#include "db/fault_watch.h"

#include "core/request_metrics.h"
#include "db/ensure_connection.h"

namespace kelmar {

std::string StorageFaultText(StorageFault fault) {
  switch (fault) {
    case StorageFault::kReadOnly:
      return "base de datos solo para lectura";
    case StorageFault::kFull:
      return "disco lleno";
    case StorageFault::kIo:
      return "error de disco";
    case StorageFault::kNone:
      break;
  }
  return std::string();
}

FaultWatch::FaultWatch(Context& ctx) : ctx_(ctx) {
  // Only a connection that is already lost gets a reopen try here.
  unavailable_ =
      ctx.odbc == nullptr || (ctx.odbc->Lost() && !EnsureConnection(ctx));
  if (!unavailable_) faults_before_ = ctx.odbc->storage_faults().count;
}

bool FaultWatch::Failed() const {
  if (unavailable_) return true;
  StorageFaults now = ctx_.odbc->storage_faults();
  // Any change in the count marks a fault, and last gives its kind.
  bool storage = now.count != faults_before_;
  if (storage && ctx_.metrics != nullptr)
    ctx_.metrics->NoteStorageFault(StorageFaultText(now.last));
  return storage || ctx_.odbc->Lost();
}

}  // namespace kelmar
