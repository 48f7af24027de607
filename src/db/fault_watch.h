// The database's part in a request's reply. A command that the database
// cannot serve (it is gone, cannot be reopened, or refuses writes because
// it is read-only or full) answers its protocol's failure form with one
// text, instead of whatever its lookups make of empty results ("Usuario no
// existe") or of the driver's message (which may name the file). The
// command frames (device, JSON, SQL gateway) each keep one FaultWatch per
// command.
//
// Threads: per request, on the worker that owns ctx.odbc.
#ifndef KELMAR_DB_FAULT_WATCH_H_
#define KELMAR_DB_FAULT_WATCH_H_

#include <string>

#include "core/context.h"
#include "db/engine/connection.h"

namespace kelmar {

// The failure text of every command the database could not serve.
inline constexpr char kDatabaseUnavailable[] = "base de datos no disponible";

// What /health says of a storage fault: "base de datos solo para lectura",
// "disco lleno", "error de disco"; empty for kNone.
std::string StorageFaultText(StorageFault fault);

class FaultWatch {
 public:
  // Looks at the connection before the command runs. A connection lost
  // earlier in this request (the journal row refused by a read-only file)
  // gets its reopen here, within EnsureConnection's back-off, so that
  // reads go on while writes cannot.
  explicit FaultWatch(Context& ctx);

  // The command must not run: there is no connection, or it is lost and
  // could not be opened again. Nothing is sent to the database then.
  bool unavailable() const { return unavailable_; }

  // After the command: true when the database failed it: a statement was
  // refused for a storage reason, or the connection was lost meanwhile.
  // A storage fault is noted in ctx.metrics for /health.
  bool Failed() const;

 private:
  Context& ctx_;
  bool unavailable_ = false;
  uint64_t faults_before_ = 0;
};

}  // namespace kelmar

#endif  // KELMAR_DB_FAULT_WATCH_H_
