// The rules of the SQL log (monitoreo_NNN.TXT). The log is a script that
// kelmar-sql replays, so it must replay exactly the statements that ran and
// nothing else, whatever text a request put into them:
//
// - A statement is written on one line: line breaks inside string literals
//   become CHAR(13)/CHAR(10) concatenations (NCHAR for N'' literals), line
//   breaks elsewhere become blanks, and a "--" comment followed by more
//   text becomes a /* */ comment. No request text can then start a line,
//   so none can end a batch ("go") or a comment.
// - A statement that cannot have run as written (an unterminated literal,
//   identifier or comment) is written as a comment line.
// - A statement that carries a secret (Context::sql_log_secrets) is written
//   as a comment line with the secret masked: a replay skips it.
// - Entries that are not statements (markers, option lines, page text) are
//   written as comment lines: "-- " + the text with line breaks blanked.
//
// Every statement the server sends is logged through LogSql (db/db_logs.h),
// which applies these rules. Thread-safe: pure functions; the scope below
// touches only its own context.
#ifndef KELMAR_DB_SQL_LOG_H_
#define KELMAR_DB_SQL_LOG_H_

#include <string>
#include <string_view>
#include <vector>

namespace kelmar {

struct Context;

// The replacement of a masked secret.
inline constexpr std::string_view kMaskedSecret = "*****";

// The one-line form of `sql` described above. Returns false (leaving *out
// unspecified) when the statement has an unterminated literal, bracketed or
// quoted name, or block comment.
bool SqlLogStatement(std::string_view sql, std::string* out);

// "-- " + `text` with every CR and LF turned into a blank.
std::string SqlLogComment(std::string_view text);

// `text` with every occurrence of each non-empty `secrets` entry written as
// kMaskedSecret; sets *any (when given) to whether one was found.
std::string MaskListedSecrets(std::string_view text,
                              const std::vector<std::string>& secrets,
                              bool* any = nullptr);

// The SQL log entry for `sql` given the secrets it may carry: the one-line
// statement, or a comment line (masked when it holds a secret).
std::string SqlLogEntry(std::string_view sql,
                        const std::vector<std::string>& secrets);

// A "--" comment the server builds from request text, as a statement of
// its own (so it shows in the SQL log): line breaks become blanks, so the
// text cannot end the comment and run as SQL.
std::string SqlCommentStatement(std::string_view text);

// While alive, the statements logged through `ctx` are checked for
// `secrets` (empty ones are ignored); the previous list comes back when
// the scope ends.
class SqlLogSecretScope {
 public:
  SqlLogSecretScope(Context& ctx, std::vector<std::string> secrets);
  ~SqlLogSecretScope();
  SqlLogSecretScope(const SqlLogSecretScope&) = delete;
  SqlLogSecretScope& operator=(const SqlLogSecretScope&) = delete;

 private:
  Context& ctx_;
  std::vector<std::string> saved_;
};

}  // namespace kelmar

#endif  // KELMAR_DB_SQL_LOG_H_
