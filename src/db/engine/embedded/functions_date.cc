// The embedded engine's date functions: GETDATE from the server's clock,
// YEAR, MONTH, DAY, DATEDIFF and DATEADD with the server's units and
// datetime range.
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

void GetDate(sqlite3_context* ctx, int, Args) {
  // RegisterTsqlFunctions stores the Clock as user data; the header requires it to outlive the
  // connection.
  auto* clock = static_cast<Clock*>(sqlite3_user_data(ctx));
  LocalTime lt = clock->NowLocal();
  SqlDateTime t{lt.year,   lt.month,  lt.day,        lt.hour,
                lt.minute, lt.second, lt.millisecond};
  // Local time is rounded to a datetime tick before it is stored, so GETDATE matches the precision
  // of stored datetimes.
  ResultDatetime(ctx, RoundToDatetimeTick(t));
}

namespace {

enum class DatePartKind { kYear, kMonth, kDay };

void DatePart(sqlite3_context* ctx, Args argv, DatePartKind kind) {
  // NULL gives NULL. Text that is no datetime fails through AsDatetime, whose style -1 reads the
  // default form.
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  SqlDateTime t;
  if (!AsDatetime(ctx, argv[0], -1, &t)) return;
  sqlite3_result_int64(ctx, kind == DatePartKind::kYear    ? t.year
                            : kind == DatePartKind::kMonth ? t.month
                                                           : t.day);
}

}  // namespace

void Year(sqlite3_context* ctx, int, Args argv) {
  DatePart(ctx, argv, DatePartKind::kYear);
}
void Month(sqlite3_context* ctx, int, Args argv) {
  DatePart(ctx, argv, DatePartKind::kMonth);
}
void Day(sqlite3_context* ctx, int, Args argv) {
  DatePart(ctx, argv, DatePartKind::kDay);
}

namespace {

enum class Unit {
  kYear,
  kQuarter,
  kMonth,
  kDay,
  kWeek,
  kHour,
  kMinute,
  kSecond,
  kMillisecond,
  kUnknown
};

// Blanks and single quotes are removed before lookup, so 'YYYY', ' yy ' and year all give kYear.
// Anything not in the table is kUnknown.
Unit ParseUnit(std::string_view text) {
  std::string s = Lower1252(text);
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  s.erase(std::remove(s.begin(), s.end(), '\''), s.end());
  struct Name {
    const char* name;
    Unit unit;
  };
  // dayofyear, dy, y, weekday, dw and w all count as days, so DATEADD and DATEDIFF move or count
  // by whole days for them.
  static const Name kNames[] = {
      {"year", Unit::kYear},      {"yy", Unit::kYear},
      {"yyyy", Unit::kYear},      {"quarter", Unit::kQuarter},
      {"qq", Unit::kQuarter},     {"q", Unit::kQuarter},
      {"month", Unit::kMonth},    {"mm", Unit::kMonth},
      {"m", Unit::kMonth},        {"day", Unit::kDay},
      {"dd", Unit::kDay},         {"d", Unit::kDay},
      {"dayofyear", Unit::kDay},  {"dy", Unit::kDay},
      {"y", Unit::kDay},          {"weekday", Unit::kDay},
      {"dw", Unit::kDay},         {"w", Unit::kDay},
      {"week", Unit::kWeek},      {"wk", Unit::kWeek},
      {"ww", Unit::kWeek},        {"hour", Unit::kHour},
      {"hh", Unit::kHour},        {"minute", Unit::kMinute},
      {"mi", Unit::kMinute},      {"n", Unit::kMinute},
      {"second", Unit::kSecond},  {"ss", Unit::kSecond},
      {"s", Unit::kSecond},       {"millisecond", Unit::kMillisecond},
      {"ms", Unit::kMillisecond},
  };
  for (const Name& n : kNames) {
    if (s == n.name) return n.unit;
  }
  return Unit::kUnknown;
}

// Integer division rounded toward negative infinity. FloorDiv(-1, 7) gives -1 where -1 / 7 gives
// 0, so times before the day count's origin land in the right hour or week.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

void DateDiff(sqlite3_context* ctx, int argc, Args argv) {
  // The unit is checked before the dates, so an unknown unit fails even when both dates are NULL.
  Unit unit = IsNull(argv[0]) ? Unit::kUnknown : ParseUnit(RawText(argv[0]));
  if (unit == Unit::kUnknown) {
    ResultError(ctx, "Invalid parameter 1 specified for datediff.");
    return;
  }
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  SqlDateTime a, b;
  if (!AsDatetime(ctx, argv[1], -1, &a) || !AsDatetime(ctx, argv[2], -1, &b)) {
    return;
  }
  // DATEDIFF counts the unit's boundaries crossed, not elapsed time.
  int64_t r = 0;
  switch (unit) {
    case Unit::kYear:
      r = b.year - a.year;
      break;
    case Unit::kQuarter:
      // Quarters count from the year's start. From 2020-03-31 to 2020-04-01 the quarter index goes
      // from 8080 to 8081, so the result is 1.
      r = (b.year * 4 + (b.month - 1) / 3) - (a.year * 4 + (a.month - 1) / 3);
      break;
    case Unit::kMonth:
      // Only year and month count: from 2020-01-31 to 2020-02-01 is 1 month, though only a day
      // passes.
      r = (b.year * 12 + b.month) - (a.year * 12 + a.month);
      break;
    case Unit::kDay:
      r = DayNumber(b) - DayNumber(a);
      break;
    case Unit::kWeek:
      // Weeks begin on Sunday; 1900-01-01 was a Monday.
      r = FloorDiv(DayNumber(b) + 1, 7) - FloorDiv(DayNumber(a) + 1, 7);
      break;
    case Unit::kHour:
      // Whole hours since the origin, so 10:59 to 11:00 counts 1.
      r = FloorDiv(ToMillis(b), 3600000) - FloorDiv(ToMillis(a), 3600000);
      break;
    case Unit::kMinute:
      r = FloorDiv(ToMillis(b), 60000) - FloorDiv(ToMillis(a), 60000);
      break;
    case Unit::kSecond:
      r = FloorDiv(ToMillis(b), 1000) - FloorDiv(ToMillis(a), 1000);
      break;
    case Unit::kMillisecond:
      r = ToMillis(b) - ToMillis(a);
      break;
    case Unit::kUnknown:
      break;
  }
  // Results that do not fit 32 bits fail, as the server's DATEDIFF returns int. Milliseconds
  // overflow after about 24.8 days.
  if (r < std::numeric_limits<int32_t>::min() ||
      r > std::numeric_limits<int32_t>::max()) {
    ResultError(ctx,
                "The datediff function resulted in an overflow. The "
                "number of dateparts separating two date/time instances "
                "is too large. Try to use datediff with a less precise "
                "datepart.");
    return;
  }
  sqlite3_result_int64(ctx, r);
}

void DateAdd(sqlite3_context* ctx, int argc, Args argv) {
  Unit unit = IsNull(argv[0]) ? Unit::kUnknown : ParseUnit(RawText(argv[0]));
  if (unit == Unit::kUnknown) {
    ResultError(ctx, "Invalid parameter 1 specified for dateadd.");
    return;
  }
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  int64_t n = 0;
  SqlDateTime t;
  // The number must be a whole number and the date a datetime. Each helper reports its own failure
  // on ctx.
  if (!AsInt(ctx, argv[1], &n) || !AsDatetime(ctx, argv[2], -1, &t)) return;
  const char* kOverflow =
      "Adding a value to a 'datetime' column caused an overflow.";
  // Bound n so the arithmetic below cannot overflow; anything this large
  // leaves the datetime range anyway.
  if (n > 4000000000000LL || n < -4000000000000LL) {
    ResultError(ctx, kOverflow);
    return;
  }
  SqlDateTime r = t;
  if (unit == Unit::kYear || unit == Unit::kQuarter || unit == Unit::kMonth) {
    // Years and quarters become months, so all three share one calculation on a month index: year
    // times 12 plus the zero-based month.
    int64_t months = unit == Unit::kYear      ? n * 12
                     : unit == Unit::kQuarter ? n * 3
                                              : n;
    int64_t index = t.year * 12LL + (t.month - 1) + months;
    // FloorDiv keeps the month in 0 to 11 when the index is negative.
    int64_t year = FloorDiv(index, 12);
    // Months leave the datetime range if the year falls outside 1753 to 9999. Time of day is kept
    // unchanged.
    if (year < 1753 || year > 9999) {
      ResultError(ctx, kOverflow);
      return;
    }
    r.year = static_cast<int>(year);
    r.month = static_cast<int>(index - year * 12) + 1;
    // A day past the end of the new month becomes its last day.
    r.day = std::min(r.day, DaysInMonth(r.year, r.month));
  } else {
    int64_t step = unit == Unit::kDay      ? 86400000
                   : unit == Unit::kWeek   ? 7 * 86400000LL
                   : unit == Unit::kHour   ? 3600000
                   : unit == Unit::kMinute ? 60000
                   : unit == Unit::kSecond ? 1000
                                           : 1;
    // A week step times n can reach 2.4e21 and overflow int64, so the product is checked as a
    // double first. 4e14 ms is about 12,700 years, beyond the datetime range.
    if (std::fabs(static_cast<double>(n) * step) > 4e14) {
      ResultError(ctx, kOverflow);
      return;
    }
    // The sum is rounded to a datetime tick before the range check, so a result rounded past the
    // last tick also fails.
    r = RoundToDatetimeTick(FromMillis(ToMillis(t) + n * step));
    if (!InDatetimeRange(r)) {
      ResultError(ctx, kOverflow);
      return;
    }
  }
  ResultDatetime(ctx, r);
}

}  // namespace tsql_fn
}  // namespace kelmar
