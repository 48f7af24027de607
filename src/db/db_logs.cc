#include "db/db_logs.h"

#include <string>

#include "core/context.h"
#include "core/logs.h"
#include "db/sql_log.h"

namespace kelmar {

void LogSql(const Context& ctx, std::string_view sql) {
  if (ctx.logs == nullptr || !ctx.logs->lMonitoreo) return;
  ctx.logs->Sql(SqlLogEntry(sql, ctx.sql_log_secrets));
}

void LogSqlNote(const Context& ctx, std::string_view text) {
  if (ctx.logs == nullptr || !ctx.logs->lMonitoreo) return;
  ctx.logs->Sql(SqlLogComment(text));
}

void LogDbError(Logs* logs, std::string_view message) {
  if (logs != nullptr) logs->Event({message});
}

void LogFailedStatement(const Context& ctx, const std::string& sql,
                        const std::string& message) {
  if (ctx.logs == nullptr) return;
  // A statement carrying a password's transform fails like any other;
  // the transform must not outlive it in this file either.
  ctx.logs->LOGFILE("Comandos_con_error.txt",
                    {LogValue(static_cast<long long>(sql.size())),
                     MaskListedSecrets(sql, ctx.sql_log_secrets), message});
}

}  // namespace kelmar
