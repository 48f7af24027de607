// The helpers the embedded engine's SQL functions share: reading SQLite
// values as the server would convert them (text, whole numbers,
// datetimes), reporting results and failures, and the server's rounding
// of decimals.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "db/engine/embedded/functions.h"
#include "db/engine/embedded/functions_internal.h"
#include "db/engine/tsql_text.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/text1252.h"

namespace kelmar {
namespace tsql_fn {

// ---- Values ---------------------------------------------------------------

bool IsNull(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; }

bool AnyNull(int argc, Args argv) {
  for (int i = 0; i < argc; ++i) {
    if (IsNull(argv[i])) return true;
  }
  return false;
}

std::string_view RawText(sqlite3_value* v) {
  const unsigned char* p = sqlite3_value_text(v);
  if (p == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(p),
                          static_cast<size_t>(sqlite3_value_bytes(v)));
}

bool IsTextual(sqlite3_value* v) {
  int t = sqlite3_value_type(v);
  return t == SQLITE_TEXT || t == SQLITE_BLOB;
}

// The character form SQL Server gives a value converted implicitly to
// varchar: integers plainly, floats in the server's short float form.
std::string AsText(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_value_int64(v));
    case SQLITE_FLOAT: {
      std::string s;
      FormatFloat(sqlite3_value_double(v), 0, &s);
      return s;
    }
    case SQLITE_NULL:
      return {};
    default:
      return std::string(RawText(v));
  }
}

void ResultText(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()),
                      SQLITE_TRANSIENT);
}

void ResultError(sqlite3_context* ctx, const std::string& message) {
  sqlite3_result_error(ctx, message.c_str(), static_cast<int>(message.size()));
}

void ResultDatetime(sqlite3_context* ctx, const SqlDateTime& t) {
  ResultText(ctx, FormatDatetime(t));
}

std::string Quoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('\'');
  out.append(s);
  out.push_back('\'');
  return out;
}

// Whole number from an argument such as a length or a count: integers as
// they are, floats truncated, text parsed.
bool AsInt(sqlite3_context* ctx, sqlite3_value* v, int64_t* out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      *out = sqlite3_value_int64(v);
      return true;
    case SQLITE_FLOAT: {
      double d = std::trunc(sqlite3_value_double(v));
      if (!(std::fabs(d) < 9.2e18)) {
        ResultError(ctx,
                    "Arithmetic overflow error converting expression to data "
                    "type int.");
        return false;
      }
      *out = static_cast<int64_t>(d);
      return true;
    }
    default: {
      std::string_view s = RawText(v);
      if (ParseIntText(s, out)) return true;
      ResultError(ctx, "Conversion failed when converting the varchar value " +
                           Quoted(s) + " to data type int.");
      return false;
    }
  }
}

namespace {

// "hh:mm[:ss[.fffffff]]" alone: the server reads it as that time of
// 1900-01-01 (fractions beyond milliseconds are cut).
bool ParseTimeOnly(std::string_view s, SqlDateTime* out) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  int part[3] = {0, 0, 0};
  size_t i = 0;
  int parts = 0;
  for (; parts < 3; ++parts) {
    size_t b = i;
    while (i < s.size() && i - b < 2 && s[i] >= '0' && s[i] <= '9')
      part[parts] = part[parts] * 10 + (s[i++] - '0');
    if (i == b) return false;
    if (i == s.size() || s[i] != ':') {
      ++parts;
      break;
    }
    ++i;
  }
  if (parts < 2 || part[0] > 23 || part[1] > 59 || part[2] > 59) return false;
  int ms = 0;
  if (i < s.size()) {
    if (s[i] != '.' || parts != 3) return false;
    int scale = 100;
    for (++i; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      ms += (s[i] - '0') * scale;
      scale /= 10;
    }
  }
  *out = SqlDateTime();
  out->hour = part[0];
  out->minute = part[1];
  out->second = part[2];
  out->millisecond = ms;
  return true;
}

}  // namespace

// A datetime from a stored datetime, from text the server would convert, or
// from a number of days since 1900-01-01.
bool AsDatetime(sqlite3_context* ctx, sqlite3_value* v, int style,
                SqlDateTime* out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
      double days = sqlite3_value_double(v);
      double ms = std::round(days * 86400000.0);
      if (!(std::fabs(ms) < 1e16)) {
        ResultError(ctx,
                    "Arithmetic overflow error converting expression to data "
                    "type datetime.");
        return false;
      }
      SqlDateTime t = RoundToDatetimeTick(FromMillis(static_cast<int64_t>(ms)));
      if (!InDatetimeRange(t)) {
        ResultError(ctx,
                    "Arithmetic overflow error converting expression to data "
                    "type datetime.");
        return false;
      }
      *out = t;
      return true;
    }
    default: {
      std::string_view s = RawText(v);
      if (ParseStoredDatetime(s, out)) return true;
      if (ParseTimeOnly(s, out)) return true;
      Status st = ParseDatetimeText(s, style, out);
      if (!st.ok()) {
        ResultError(ctx, st.message());
        return false;
      }
      return true;
    }
  }
}

// Days since 1900-01-01 with the time as a fraction, as CAST(datetime AS
// float) gives.
double DatetimeAsDays(const SqlDateTime& t) {
  return static_cast<double>(ToMillis(t)) / 86400000.0;
}

// The ERP's databases use case-insensitive collations, so searching text
// (CHARINDEX, REPLACE) ignores letter case as the server does.
size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from) {
  if (needle.empty() || from > hay.size()) return std::string_view::npos;
  std::string h = Lower1252(hay), n = Lower1252(needle);
  return h.find(n, from);
}

// ---- Numbers
// --------------------------------------------------------------------

// Half away from zero, as the server rounds decimals. A float such as 2.675
// is stored a hair below its decimal value, so a tiny tolerance keeps the
// decimal meaning the caller wrote.
double RoundDecimal(double x, int64_t digits, bool truncate) {
  if (digits > 15 || !std::isfinite(x)) return x;
  if (digits < -308) return 0;
  double p =
      std::pow(10.0, static_cast<double>(digits >= 0 ? digits : -digits));
  double scaled = digits >= 0 ? x * p : x / p;
  double magnitude = std::fabs(scaled);
  double whole = std::floor(magnitude);
  if (!truncate) {
    double tolerance = 1e-12 * std::max(1.0, magnitude);
    if (magnitude - whole >= 0.5 - tolerance) whole += 1;
  }
  double r = std::copysign(whole, scaled);
  double result = digits >= 0 ? r / p : r * p;
  return result == 0 ? 0.0 : result;  // no "-0"
}

}  // namespace tsql_fn
}  // namespace kelmar
