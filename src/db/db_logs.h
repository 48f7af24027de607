// Where data access writes its log entries: the SQL log for every statement
// sent, the event log for a caller's misuse of a record array, the failed
// statements' file for statements that failed.
//
// Thread-safe: every call goes through the context's Logs, which serialises
// its writes.
#ifndef KELMAR_DB_DB_LOGS_H_
#define KELMAR_DB_DB_LOGS_H_

#include <string>
#include <string_view>

namespace kelmar {

struct Context;
class Logs;

// Writes `sql` to the SQL log when the context has logs and its switch is
// on, under the rules of db/sql_log.h (one line; a comment line when it
// carries one of the context's secrets or could not have run). Every
// statement the server sends goes through here.
void LogSql(const Context& ctx, std::string_view sql);

// Writes an entry that is not a statement (a marker, an option line, page
// text) to the SQL log as a "-- " comment line with line breaks blanked.
void LogSqlNote(const Context& ctx, std::string_view text);

// Writes `message` to the event log (when it is on). `logs` may be null.
void LogDbError(Logs* logs, std::string_view message);

// Writes a statement that failed to "Comandos_con_error.txt" as the fields
// length of `sql`, `sql` with the context's secrets masked, the driver's
// `message` (when the context has logs).
void LogFailedStatement(const Context& ctx, const std::string& sql,
                        const std::string& message);

}  // namespace kelmar

#endif  // KELMAR_DB_DB_LOGS_H_
