#include "db/gateway.h"

#include "core/context.h"
#include "core/logs.h"
#include "db/cursor.h"
#include "db/db_logs.h"
#include "db/encoders.h"
#include "db/encoders_text.h"
#include "db/engine/embedded/tsql_lexer.h"
#include "db/fault_watch.h"
#include "db/record_array.h"
#include "db/sql_helpers.h"

namespace kelmar {
namespace {

// Keywords that begin a statement of their own (or make a query write):
// one of them anywhere outside a literal or bracketed name means the text
// is more than one query.
bool StartsAnotherStatement(const std::string& word) {
  // Reserved words only, so none can be an unbracketed column name.
  // (FETCH is left out: OFFSET ... FETCH NEXT belongs to a query.)
  static constexpr std::string_view kWords[] = {
      "INTO",       "INSERT",     "UPDATE",    "DELETE",      "MERGE",
      "DROP",       "CREATE",     "ALTER",     "TRUNCATE",    "EXEC",
      "EXECUTE",    "DECLARE",    "SET",       "BEGIN",       "COMMIT",
      "ROLLBACK",   "SAVE",       "GRANT",     "REVOKE",      "DENY",
      "USE",        "WAITFOR",    "SHUTDOWN",  "KILL",        "DBCC",
      "BACKUP",     "RESTORE",    "BULK",      "RECONFIGURE", "OPEN",
      "CLOSE",      "DEALLOCATE", "PRINT",     "RAISERROR",   "GOTO",
      "RETURN",     "IF",         "WHILE",     "BREAK",       "CONTINUE",
      "CHECKPOINT", "READTEXT",   "WRITETEXT", "UPDATETEXT",  "SETUSER",
      "REVERT"};
  for (std::string_view k : kWords) {
    if (word == k) return true;
  }
  return false;
}

}  // namespace

bool IsSingleQuery(std::string_view sql) {
  std::string head(sql.substr(0, 7));
  for (char& c : head) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (head != "SELECT ") return false;
  std::vector<TsqlToken> tokens;
  if (!LexTsql(sql, &tokens).ok() || tokens.empty()) return false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const TsqlToken& t = tokens[i];
    if (t.kind == TsqlToken::kOp && t.text == ";") {
      // Only trailing semicolons.
      for (size_t j = i + 1; j < tokens.size(); ++j) {
        if (!(tokens[j].kind == TsqlToken::kOp && tokens[j].text == ";")) {
          return false;
        }
      }
      break;
    }
    if (t.kind == TsqlToken::kName && StartsAnotherStatement(t.upper)) {
      return false;
    }
  }
  return true;
}

void CURSORES(Context& ctx, std::string_view request, std::string* answer) {
  std::string query = LIMPIACADENA(request);
  FaultWatch watch(ctx);
  if (watch.unavailable()) {
    *answer = std::string("0 data|") + kDatabaseUnavailable;
    return;
  }
  RecordArray rows;
  bool found = false;
  Cursor cursor = CREARCURSOR(ctx, &rows, query, &found);
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) out += rows.entry(i).name + "|";
  if (found) {
    out += "\r\n";
    do {
      VCT(rows);
      for (size_t i = 0; i < rows.size(); ++i) {
        out += CursorValueText(rows.entry(i).value);
        out += "|";
      }
      out += "\r\n";
    } while (SKIPSQL(cursor, &rows) != 0);
  } else {
    out = "0 data|" + query;
  }
  LIBERACURSOR(cursor);
  if (watch.Failed()) out = std::string("0 data|") + kDatabaseUnavailable;
  *answer = std::move(out);
}

void CURSORJSON(Context& ctx, std::string_view request, std::string* answer) {
  // "{}" says "no rows"; an outage must not read as that.
  const std::string unavailable =
      std::string("{\"error\":\"") + kDatabaseUnavailable + "\"}";
  std::string query = LIMPIACADENA(request);
  FaultWatch watch(ctx);
  if (watch.unavailable()) {
    *answer = unavailable;
    return;
  }
  RecordArray rows;
  bool found = false;
  Cursor cursor = CREARCURSOR(ctx, &rows, query, &found);
  GENERARESPUESTAJSON(cursor, &rows, found, answer, "|");
  if (watch.Failed()) *answer = unavailable;
}

void COMANDOS(Context& ctx, std::string_view request, std::string* answer) {
  std::string sql = LIMPIACADENA(request);
  if (!IsSingleQuery(sql)) {
    *answer = "0|";
    LogFailedStatement(ctx, sql, "");
    return;
  }
  FaultWatch watch(ctx);
  if (watch.unavailable()) {
    *answer = std::string("0|") + kDatabaseUnavailable;
    return;
  }
  std::string error;
  bool done = EJECUTESQL(ctx, sql, &error);
  if (!done) LogFailedStatement(ctx, sql, error);
  // The driver's message may name the database's file: the log keeps it.
  if (watch.Failed()) {
    *answer = std::string("0|") + kDatabaseUnavailable;
  } else {
    *answer = done ? "1|ok" : "0|" + error;
  }
}

}  // namespace kelmar
