// Internals the embedded engine's SQL function files share: the helpers of
// functions_values.cc and the functions that functions.cc registers, from
// functions_text.cc, functions_date.cc and functions_convert.cc. Only
// functions*.cc include this; everything else goes through functions.h.
// SQLite calls the functions on the thread that runs the statement; they
// keep no state of their own.
#ifndef KELMAR_DB_ENGINE_EMBEDDED_FUNCTIONS_INTERNAL_H_
#define KELMAR_DB_ENGINE_EMBEDDED_FUNCTIONS_INTERNAL_H_

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/engine/tsql_text.h"

namespace kelmar {
namespace tsql_fn {

using Args = sqlite3_value**;

// The longest char(n) or varchar(n) the server accepts.
inline constexpr int64_t kMaxCharLength = 8000;

// --- Values (functions_values.cc).

bool IsNull(sqlite3_value* v);
bool AnyNull(int argc, Args argv);
std::string_view RawText(sqlite3_value* v);
bool IsTextual(sqlite3_value* v);
// The character form of a value converted implicitly to varchar.
std::string AsText(sqlite3_value* v);
void ResultText(sqlite3_context* ctx, const std::string& s);
void ResultError(sqlite3_context* ctx, const std::string& message);
void ResultDatetime(sqlite3_context* ctx, const SqlDateTime& t);
// `s` between single quotes, as the server's messages show a value.
std::string Quoted(std::string_view s);
// False (with the failure reported on `ctx`) when `v` is no whole number.
bool AsInt(sqlite3_context* ctx, sqlite3_value* v, int64_t* out);
// False (with the failure reported on `ctx`) when `v` is no datetime.
bool AsDatetime(sqlite3_context* ctx, sqlite3_value* v, int style,
                SqlDateTime* out);
double DatetimeAsDays(const SqlDateTime& t);
size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from);
double RoundDecimal(double x, int64_t digits, bool truncate);

// --- The SQL functions, as SQLite calls them.

// functions_date.cc; GetDate's user data is the Clock.
void GetDate(sqlite3_context* ctx, int, Args);
void Year(sqlite3_context* ctx, int, Args argv);
void Month(sqlite3_context* ctx, int, Args argv);
void Day(sqlite3_context* ctx, int, Args argv);
void DateDiff(sqlite3_context* ctx, int argc, Args argv);
void DateAdd(sqlite3_context* ctx, int argc, Args argv);

// functions_text.cc
void Len(sqlite3_context* ctx, int argc, Args argv);
void CharIndex(sqlite3_context* ctx, int argc, Args argv);
void Left(sqlite3_context* ctx, int, Args argv);
void Right(sqlite3_context* ctx, int, Args argv);
void Substring(sqlite3_context* ctx, int argc, Args argv);
void LTrim(sqlite3_context* ctx, int argc, Args argv);
void RTrim(sqlite3_context* ctx, int argc, Args argv);
void UpperFn(sqlite3_context* ctx, int argc, Args argv);
void LowerFn(sqlite3_context* ctx, int argc, Args argv);
void Replace(sqlite3_context* ctx, int argc, Args argv);
void Pad(sqlite3_context* ctx, int, Args argv);
void CheckLen(sqlite3_context* ctx, int, Args argv);

// functions_convert.cc
void Convert(sqlite3_context* ctx, int argc, Args argv);
void Add(sqlite3_context* ctx, int argc, Args argv);
void Div(sqlite3_context* ctx, int, Args argv);
void Mod(sqlite3_context* ctx, int, Args argv);
void Round(sqlite3_context* ctx, int argc, Args argv);
void IsNullFn(sqlite3_context* ctx, int, Args argv);

}  // namespace tsql_fn
}  // namespace kelmar

#endif  // KELMAR_DB_ENGINE_EMBEDDED_FUNCTIONS_INTERNAL_H_
