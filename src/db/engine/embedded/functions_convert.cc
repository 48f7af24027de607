// The embedded engine's conversion and arithmetic functions: CONVERT and
// CAST to the server's types, `+` on text and numbers, division and
// modulo that fail on zero, ROUND and ISNULL.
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

namespace {

// Result of ParseType: the target's name, its length or precision, and its scale. For
// "decimal(10,2)" the length is 10 and the scale 2.
struct TargetType {
  std::string name;     // lower case, without the length
  int64_t length = -1;  // -1 when not given; INT64_MAX for "max"
  // Only the number after a comma fills this, so it stays -1 for "varchar(45)" and for "float".
  int64_t scale = -1;
};

// Splits the written type at the first '(' into a trimmed, lower-cased name and up to two numbers.
// "VarChar ( 45 )" gives name "varchar" and length 45, and "varchar(max)" gives INT64_MAX. Text
// without '(' is all name, and a length that does not parse leaves -1.
TargetType ParseType(std::string_view text) {
  TargetType t;
  std::string s = Lower1252(text);
  size_t open = s.find('(');
  std::string name = s.substr(0, open);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(name.begin());
  t.name = name;
  if (open != std::string::npos) {
    size_t close = s.find(')', open);
    // A missing ')' takes the rest of the text, so "char(10" still yields length 10.
    std::string inside =
        s.substr(open + 1, close == std::string::npos ? std::string::npos
                                                      : close - open - 1);
    size_t comma = inside.find(',');
    std::string first = inside.substr(0, comma);
    // Blanks are dropped here so "( max )" still matches "max".
    first.erase(std::remove(first.begin(), first.end(), ' '), first.end());
    int64_t n = 0;
    if (first == "max") {
      t.length = std::numeric_limits<int64_t>::max();
    } else if (ParseIntText(first, &n)) {
      t.length = n;
    }
    if (comma != std::string::npos &&
        ParseIntText(inside.substr(comma + 1), &n)) {
      t.scale = n;
    }
  }
  return t;
}

bool IsCharType(const std::string& n) {
  return n == "varchar" || n == "char" || n == "nvarchar" || n == "nchar" ||
         n == "text" || n == "ntext" || n == "sysname" || n == "character" ||
         n == "character varying";
}
bool IsDateType(const std::string& n) {
  return n == "datetime" || n == "smalldatetime" || n == "date" ||
         n == "datetime2" || n == "time";
}
bool IsIntType(const std::string& n) {
  return n == "int" || n == "integer" || n == "bigint" || n == "smallint" ||
         n == "tinyint" || n == "bit";
}
bool IsFloatType(const std::string& n) {
  return n == "float" || n == "real" || n == "decimal" || n == "numeric" ||
         n == "dec" || n == "money" || n == "smallmoney" ||
         n == "double precision";
}

void ConvertToChar(sqlite3_context* ctx, const TargetType& type,
                   sqlite3_value* v, int style) {
  // Convert only calls this for names that IsCharType accepts, so the name is never empty. The
  // leading 'n' marks nchar, nvarchar and ntext, whose integer overflow fails instead of showing
  // "*".
  const bool unicode = type.name[0] == 'n';
  const bool fixed =
      type.name == "char" || type.name == "nchar" || type.name == "character";
  // Length comes from the type. text and ntext are unbounded, sysname is 128, and a bare char or
  // varchar gets 30, so CONVERT(varchar, x) keeps at most 30 characters.
  int64_t length = type.length;
  if (type.name == "text" || type.name == "ntext") {
    length = std::numeric_limits<int64_t>::max();
  } else if (type.name == "sysname") {
    length = 128;
  } else if (length < 0) {
    length = 30;  // CAST and CONVERT default
  }
  // Zero and anything above 8000 fail before the value is looked at. INT64_MAX is exempt because
  // it stands for "max" or text.
  if (length == 0 || (length > kMaxCharLength &&
                      length != std::numeric_limits<int64_t>::max())) {
    ResultError(ctx, "The size (" + std::to_string(length) +
                         ") given to the type '" + type.name +
                         "' exceeds the maximum allowed for any data type "
                         "(8000).");
    return;
  }
  std::string s;
  const char* overflow_type = unicode ? "nvarchar" : "varchar";
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      s = std::to_string(sqlite3_value_int64(v));
      // CONVERT(char(5), 123456) has 6 digits for 5 places, so it gives "*". CONVERT(nchar(5),
      // 123456) fails instead.
      if (static_cast<int64_t>(s.size()) > length) {
        // Integers that do not fit show as "*" in single-byte text.
        if (!unicode) {
          s = "*";
        } else {
          ResultError(ctx, std::string("Arithmetic overflow error converting "
                                       "expression to data type ") +
                               overflow_type + ".");
          return;
        }
      }
      break;
    case SQLITE_FLOAT: {
      // decimal and money columns are stored as floats here, and the server
      // ignores a style for those: only the float styles keep their meaning.
      const bool float_style = style >= -1 && style <= 3;
      Status st =
          FormatFloat(sqlite3_value_double(v), float_style ? style : 0, &s);
      if (!st.ok()) {
        ResultError(ctx, st.message());
        return;
      }
      // Unlike text, a float that does not fit fails rather than being cut.
      if (static_cast<int64_t>(s.size()) > length) {
        ResultError(ctx, std::string("Arithmetic overflow error converting "
                                     "float to data type ") +
                             overflow_type + ".");
        return;
      }
      break;
    }
    default: {
      std::string_view raw = RawText(v);
      SqlDateTime t;
      // Text that parses as a stored datetime is reformatted with the style, for example style 120
      // or 103. Other text passes through unchanged.
      if (ParseStoredDatetime(raw, &t)) {
        Status st = FormatDatetimeStyle(t, style, &s);
        if (!st.ok()) {
          ResultError(ctx, st.message());
          return;
        }
      } else {
        s = std::string(raw);
      }
      // Text and dates are cut silently to the target length.
      if (static_cast<int64_t>(s.size()) > length) s.resize(length);
      break;
    }
  }
  // Only char, nchar and character pad. CONVERT(char(5), 'ab') gives "ab   ", while varchar(5)
  // keeps "ab".
  if (fixed && static_cast<int64_t>(s.size()) < length) s.resize(length, ' ');
  ResultText(ctx, s);
}

void ConvertToDate(sqlite3_context* ctx, const TargetType& type,
                   sqlite3_value* v, int style) {
  SqlDateTime t;
  // AsDatetime reads text in the given style and reports its own failure on ctx, so a false return
  // just stops.
  if (!AsDatetime(ctx, v, style, &t)) return;
  if (type.name == "date") {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
    ResultText(ctx, buf);
    return;
  }
  if (type.name == "time") {
    char buf[24];
    // Milliseconds scale to the seven fraction digits of time: 123 ms prints as ".1230000".
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%07d", t.hour, t.minute,
                  t.second, t.millisecond * 10000);
    ResultText(ctx, buf);
    return;
  }
  if (type.name == "smalldatetime") {
    // smalldatetime rounds to the nearest minute. 10:15:29.998 stays 10:15, and 10:15:29.999
    // becomes 10:16.
    int64_t ms = ToMillis(t);
    int64_t minutes = ms / 60000 + ((ms % 60000) >= 29999 ? 1 : 0);
    t = FromMillis(minutes * 60000);
  }
  ResultDatetime(ctx, t);
}

void ConvertToInt(sqlite3_context* ctx, const TargetType& type,
                  sqlite3_value* v) {
  // Range defaults to int's 32 bits; bigint, smallint and tinyint widen or narrow it. bit keeps
  // the int range, but its result is only ever 0 or 1.
  int64_t lo = std::numeric_limits<int32_t>::min();
  int64_t hi = std::numeric_limits<int32_t>::max();
  if (type.name == "bigint") {
    lo = std::numeric_limits<int64_t>::min();
    hi = std::numeric_limits<int64_t>::max();
  } else if (type.name == "smallint") {
    lo = -32768;
    hi = 32767;
  } else if (type.name == "tinyint") {
    lo = 0;
    hi = 255;
  }
  const bool bit = type.name == "bit";
  // Error messages name "int" for "integer", as the server spells it.
  const std::string shown = type.name == "integer" ? "int" : type.name;
  int64_t n = 0;
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      n = sqlite3_value_int64(v);
      break;
    case SQLITE_FLOAT: {
      double d = sqlite3_value_double(v);
      // Any nonzero float is bit 1: 0.1 gives 1, and only 0.0 gives 0.
      if (bit) {
        n = d != 0;
        break;
      }
      // Fractions are cut toward zero, so 2.7 gives 2 and -2.7 gives -2.
      d = std::trunc(d);
      // The bounds sit just inside int64 so that the cast below stays defined. NaN and values
      // beyond them become INT64_MAX.
      if (!(d >= -9.2e18 && d <= 9.2e18)) {
        n = std::numeric_limits<int64_t>::max();
      } else {
        n = static_cast<int64_t>(d);
      }
      break;
    }
    default: {
      std::string_view s = RawText(v);
      SqlDateTime t;
      if (ParseStoredDatetime(s, &t)) {
        // A datetime becomes its day number, rounded at noon.
        n = static_cast<int64_t>(std::floor(DatetimeAsDays(t) + 0.5));
        break;
      }
      // For bit, 'true' and 'false' are accepted in any case and with blanks removed, so ' True '
      // gives 1.
      if (bit) {
        std::string u = Upper1252(s);
        u.erase(std::remove(u.begin(), u.end(), ' '), u.end());
        if (u == "TRUE") {
          n = 1;
          break;
        }
        if (u == "FALSE") {
          n = 0;
          break;
        }
      }
      if (!ParseIntText(s, &n)) {
        ResultError(ctx,
                    "Conversion failed when converting the varchar value " +
                        Quoted(s) + " to data type " + shown + ".");
        return;
      }
      // Text out of range fails with the server's "overflowed" message. Integers and floats reach
      // the shared check below, with its arithmetic-overflow message.
      if (!bit && (n < lo || n > hi)) {
        ResultError(ctx, "The conversion of the varchar value " + Quoted(s) +
                             " overflowed an " + shown + " column.");
        return;
      }
      break;
    }
  }
  // bit skips the range check; any nonzero whole number, such as 5, stores as 1.
  if (bit) {
    sqlite3_result_int64(ctx, n != 0 ? 1 : 0);
    return;
  }
  // CONVERT(tinyint, 300) fails here, because 300 is above 255.
  if (n < lo || n > hi) {
    ResultError(ctx,
                "Arithmetic overflow error converting expression to data "
                "type " +
                    shown + ".");
    return;
  }
  sqlite3_result_int64(ctx, n);
}

void ConvertToFloat(sqlite3_context* ctx, const TargetType& type,
                    sqlite3_value* v) {
  double d = 0;
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      d = sqlite3_value_double(v);
      break;
    default: {
      std::string_view s = RawText(v);
      SqlDateTime t;
      if (ParseStoredDatetime(s, &t)) {
        // A datetime becomes its day count as a float, fraction of the day included.
        d = DatetimeAsDays(t);
      } else if (!ParseFloatText(s, &d)) {
        // Exact types such as decimal and money name "numeric" in the message; float, real and
        // double precision name "float".
        const bool exact = type.name != "float" && type.name != "real" &&
                           type.name != "double precision";
        ResultError(ctx, std::string("Error converting data type varchar to ") +
                             (exact ? "numeric." : "float."));
        return;
      }
    }
  }
  if (type.name == "real") {
    // real goes through a 32-bit float, so it keeps only single precision in the stored double.
    d = static_cast<float>(d);
  } else if (type.name == "money" || type.name == "smallmoney") {
    // money and smallmoney keep four decimal places.
    d = RoundDecimal(d, 4, false);
  } else if (type.name != "float" && type.name != "double precision") {
    // decimal(p, s): the scale defaults to 0.
    d = RoundDecimal(d, type.scale < 0 ? 0 : type.scale, false);
  }
  sqlite3_result_double(ctx, d);
}

}  // namespace

void Convert(sqlite3_context* ctx, int argc, Args argv) {
  // A NULL target type fails. A NULL value does not; it gives NULL below.
  if (IsNull(argv[0])) {
    ResultError(ctx, "CONVERT needs a target type.");
    return;
  }
  TargetType type = ParseType(RawText(argv[0]));
  int style = -1;
  // The style is read before the value's NULL check, so a style that is no whole number fails even
  // when the value is NULL.
  if (argc > 2 && !IsNull(argv[2])) {
    int64_t s = 0;
    if (!AsInt(ctx, argv[2], &s)) return;
    style = static_cast<int>(s);
  }
  if (IsNull(argv[1])) {
    sqlite3_result_null(ctx);
    return;
  }
  // Dispatch order matters only for lookups; the four name sets do not overlap. Names outside all
  // four get the server's unknown-type message.
  if (IsCharType(type.name)) {
    ConvertToChar(ctx, type, argv[1], style);
  } else if (IsDateType(type.name)) {
    ConvertToDate(ctx, type, argv[1], style);
  } else if (IsIntType(type.name)) {
    ConvertToInt(ctx, type, argv[1]);
  } else if (IsFloatType(type.name)) {
    ConvertToFloat(ctx, type, argv[1]);
  } else {
    ResultError(ctx, "Type " + std::string(RawText(argv[0])) +
                         " is not a defined system type.");
  }
}

void Add(sqlite3_context* ctx, int argc, Args argv) {
  // NULL on either side gives NULL, so 'a' + NULL is NULL, not 'a'.
  if (AnyNull(argc, argv)) {
    sqlite3_result_null(ctx);
    return;
  }
  sqlite3_value* a = argv[0];
  sqlite3_value* b = argv[1];
  // Text plus text concatenates as bytes, as '+' does on strings in the server.
  if (IsTextual(a) && IsTextual(b)) {
    ResultText(ctx, std::string(RawText(a)) + std::string(RawText(b)));
    return;
  }
  if (IsTextual(a) || IsTextual(b)) {
    sqlite3_value* text = IsTextual(a) ? a : b;
    sqlite3_value* number = IsTextual(a) ? b : a;
    std::string_view s = RawText(text);
    SqlDateTime t;
    // Text that parses as a datetime is shifted by the other operand. '2020-01-01 00:00:00.000' +
    // 1.5 adds 129600000 ms and gives '2020-01-02 12:00:00.000'.
    if (ParseStoredDatetime(s, &t)) {
      // datetime + n moves by n days (fractions are parts of a day).
      double ms = std::round(sqlite3_value_double(number) * 86400000.0);
      // The 1e15 bound keeps the int64 cast below defined and also catches NaN. Smaller shifts
      // that still leave the datetime range are caught after rounding.
      if (!(std::fabs(ms) < 1e15)) {
        ResultError(ctx,
                    "Arithmetic overflow error converting expression to "
                    "data type datetime.");
        return;
      }
      SqlDateTime r = RoundToDatetimeTick(
          FromMillis(ToMillis(t) + static_cast<int64_t>(ms)));
      if (!InDatetimeRange(r)) {
        ResultError(ctx,
                    "Arithmetic overflow error converting expression to "
                    "data type datetime.");
        return;
      }
      ResultDatetime(ctx, r);
      return;
    }
    // The server converts the text to the number's type.
    if (sqlite3_value_type(number) == SQLITE_INTEGER) {
      int64_t n = 0;
      if (!ParseIntText(s, &n)) {
        ResultError(ctx,
                    "Conversion failed when converting the varchar value " +
                        Quoted(s) + " to data type int.");
        return;
      }
      sqlite3_result_int64(ctx, n + sqlite3_value_int64(number));
      return;
    }
    double d = 0;
    if (!ParseFloatText(s, &d)) {
      ResultError(ctx, "Error converting data type varchar to float.");
      return;
    }
    sqlite3_result_double(ctx, d + sqlite3_value_double(number));
    return;
  }
  if (sqlite3_value_type(a) == SQLITE_INTEGER &&
      sqlite3_value_type(b) == SQLITE_INTEGER) {
    int64_t r = 0;
    // Two integers add with an overflow check, and the sum fails as bigint rather than wrapping.
    if (__builtin_add_overflow(sqlite3_value_int64(a), sqlite3_value_int64(b),
                               &r)) {
      ResultError(ctx,
                  "Arithmetic overflow error converting expression to "
                  "data type bigint.");
      return;
    }
    sqlite3_result_int64(ctx, r);
    return;
  }
  // Any other mix is added as doubles, so 1 + 2.5 gives 3.5.
  sqlite3_result_double(ctx, sqlite3_value_double(a) + sqlite3_value_double(b));
}

void Round(sqlite3_context* ctx, int argc, Args argv) {
  // NULL for the value or the digits gives NULL. A NULL third argument means round, not truncate.
  if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
  int64_t digits = 0;
  if (!AsInt(ctx, argv[1], &digits)) return;
  bool truncate = false;
  if (argc > 2 && !IsNull(argv[2])) {
    int64_t f = 0;
    if (!AsInt(ctx, argv[2], &f)) return;
    truncate = f != 0;
  }
  sqlite3_value* v = argv[0];
  if (sqlite3_value_type(v) == SQLITE_INTEGER) {
    int64_t n = sqlite3_value_int64(v);
    // An integer with zero or more digits has nothing to round and is returned unchanged. With
    // negative digits it goes through RoundDecimal as a double and comes back as an integer, as in
    // ROUND(1234, -2).
    if (digits >= 0) {
      sqlite3_result_int64(ctx, n);
      return;
    }
    sqlite3_result_int64(ctx, static_cast<int64_t>(RoundDecimal(
                                  static_cast<double>(n), digits, truncate)));
    return;
  }
  double d = 0;
  // Text must parse as a float, and other values are read as doubles; either way the result is a
  // float.
  if (IsTextual(v) && !ParseFloatText(RawText(v), &d)) {
    ResultError(ctx, "Error converting data type varchar to float.");
    return;
  }
  if (!IsTextual(v)) d = sqlite3_value_double(v);
  sqlite3_result_double(ctx, RoundDecimal(d, digits, truncate));
}

void IsNullFn(sqlite3_context* ctx, int, Args argv) {
  // The value is returned as it is, type included, so ISNULL(NULL, 5) gives the integer 5.
  sqlite3_result_value(ctx, IsNull(argv[0]) ? argv[1] : argv[0]);
}

namespace {

//   a / b, a % b   become   tsql_div(a,b), tsql_mod(a,b)
// SQLite answers NULL for a division by zero; SQL Server fails the
// statement, and a command must not carry on with a NULL it would never
// see there. Otherwise the result is SQLite's: whole numbers divide to a
// whole number (truncated), anything else as a float; % of fractions keeps
// the fraction (5.5 % 2 = 1.5) as the server's does.
void DivideOrModulo(sqlite3_context* ctx, Args argv, bool modulo) {
  if (AnyNull(2, argv)) {
    sqlite3_result_null(ctx);
    return;
  }
  // Numeric types come from SQLite's reading of each value, so text such as '6' counts as an
  // integer here.
  int ta = sqlite3_value_numeric_type(argv[0]);
  int tb = sqlite3_value_numeric_type(argv[1]);
  // A divisor is zero when its double reads 0, and for an integer divisor its int64 must be 0 as
  // well. Both 0 and 0.0 fail the statement.
  if (sqlite3_value_double(argv[1]) == 0 &&
      (tb != SQLITE_INTEGER || sqlite3_value_int64(argv[1]) == 0)) {
    ResultError(ctx, "Divide by zero error encountered.");
    return;
  }
  if (ta == SQLITE_INTEGER && tb == SQLITE_INTEGER) {
    int64_t a = sqlite3_value_int64(argv[0]);
    int64_t b = sqlite3_value_int64(argv[1]);
    // INT64_MIN / -1 has no int64 result and is undefined in C++, so it fails as a bigint overflow
    // before dividing.
    if (b == -1 && a == INT64_MIN) {
      ResultError(ctx,
                  "Arithmetic overflow error converting expression to data "
                  "type bigint.");
      return;
    }
    // Integer division truncates toward zero: 7 / 2 gives 3, and -7 % 2 gives -1.
    sqlite3_result_int64(ctx, modulo ? a % b : a / b);
    return;
  }
  double a = sqlite3_value_double(argv[0]);
  double b = sqlite3_value_double(argv[1]);
  // fmod keeps the dividend's sign and the fraction: 5.5 % 2 gives 1.5.
  sqlite3_result_double(ctx, modulo ? std::fmod(a, b) : a / b);
}

}  // namespace

void Div(sqlite3_context* ctx, int, Args argv) {
  DivideOrModulo(ctx, argv, false);
}
void Mod(sqlite3_context* ctx, int, Args argv) {
  DivideOrModulo(ctx, argv, true);
}

}  // namespace tsql_fn
}  // namespace kelmar
