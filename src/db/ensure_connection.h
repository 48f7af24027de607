// Keeping the request path's database connection usable: when a statement
// found the connection gone (Connection::Lost), it is opened again before
// the next request, without making requests wait long for a database that
// stays away.
//
// Called on the thread that owns ctx.odbc, before each request; the
// back-off state lives in the connection (Connection::reopen_schedule), so
// each worker's connection recovers on its own.
#ifndef KELMAR_DB_ENSURE_CONNECTION_H_
#define KELMAR_DB_ENSURE_CONNECTION_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kelmar {

struct Context;

// The always-on log of lost and restored database connections.
inline constexpr char kConnectionLog[] = "0conexion.txt";

// The wait before the next reopen after `failures` failed ones in a row:
// 250 ms, doubling, at most 30 s.
int64_t ReopenBackoffMs(int failures);

// When the connection is lost, tries one Reopen unless the back-off since
// the last failed try has not run out (a connection whose reopen is cheap
// tries at every call, and only the tries past the back-off are logged). Each
// try and its outcome go to kConnectionLog (and the event log) with the
// start-up's connection failure words, the data source and the user, never the
// password. True when the connection is usable; false leaves the request to run
// into its command's failure reply, never to wait longer than one reopen
// attempt.
bool EnsureConnection(Context& ctx);

// `dsn` with the value of every "PWD=" (any case) replaced by "*****": a
// DSN beginning with "DRIVER" is a whole connection string and may carry
// one.
std::string WithoutPassword(std::string_view dsn);

}  // namespace kelmar

#endif  // KELMAR_DB_ENSURE_CONNECTION_H_
