// The production backend: Connection and Statement over the unixODBC driver
// manager. OpenOdbcConnection (connection.h) is the way in; this header only
// exposes the limits the backend applies.
#ifndef KELMAR_DB_ENGINE_ODBC_ODBC_CONNECTION_H_
#define KELMAR_DB_ENGINE_ODBC_ODBC_CONNECTION_H_

#include <cstddef>
#include <string_view>

#include "db/engine/connection.h"

namespace kelmar {

// Driver messages are cut to this many bytes, as the server always did.
inline constexpr size_t kMaxOdbcMessage = 256;

// Long values are read from the driver in pieces of this many bytes.
inline constexpr size_t kOdbcReadPiece = 4096;

// How long a reopen may wait for the server to accept the login, in
// seconds: a request waits for at most one such attempt.
inline constexpr int kOdbcReopenLoginSeconds = 3;

// True for an SQLSTATE that says the connection itself is gone (class
// "08": link failure, connection not open, rejected or closed by the
// server), after which statements fail until the connection is reopened.
bool IsConnectionLostState(std::string_view sqlstate);

// The storage fault that SQL Server's error number names: its transaction
// log or a filegroup full (9002, 1105, 1101), the database read-only (3906),
// a failed disk read or write (823, 824, 825); kNone for any other.
StorageFault StorageFaultOfServerError(long native_error);

}  // namespace kelmar

#endif  // KELMAR_DB_ENGINE_ODBC_ODBC_CONNECTION_H_
