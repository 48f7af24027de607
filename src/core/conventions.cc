/*
 * Converts between the dBase-style text forms and values used elsewhere: dates as "dd/mm/yyyy"
 * (DTOC, CTOD) or "yyyymmdd" (DTOS), clock times, logical values, and numbers read from text (VAL,
 * IsNumberText) or written as text (NumberText, FixedNumberText). CTOD checks its result with
 * IsValidDate. FixedNumberText builds on NumberText. Empty dates have fixed blank forms, and
 * failed parses give an empty Date or 0 rather than an error.
 */
#include "core/conventions.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/calendar.h"
#include "platform/text1252.h"

namespace kelmar {

namespace {

// Zero-pads to two digits, so 7 gives "07"; the 16-byte buffer also holds wider or negative
// values.
std::string Two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "%02d", v);
  return buf;
}

// Parses all digits of `s`; false when empty or not all digits.
bool Digits(std::string_view s, int* out) {
  // More than 9 digits is refused, so v never exceeds 999999999 and cannot overflow an int.
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

}  // namespace

Date DateOf(const LocalTime& t) { return Date{t.year, t.month, t.day}; }

std::string DTOC(const Date& d) {
  // The blank form keeps the slashes and the width of "dd/mm/yyyy".
  if (d.empty()) return "  /  /    ";
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%02d/%02d/%04d", d.day, d.month, d.year);
  return buf;
}

std::string DTOS(const Date& d) {
  // Eight blanks, the width of "yyyymmdd".
  if (d.empty()) return "        ";
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%04d%02d%02d", d.year, d.month, d.day);
  return buf;
}

bool IsValidDate(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) {
    return false;
  }
  // DaysInMonth decides the last valid day for that year and month.
  return day <= DaysInMonth(year, month);
}

// Day, month, year in that order, separated by any mix of "/", "-" or "."; for example "5-3.26"
// gives 5 March 2026.
Date CTOD(std::string_view text) {
  std::string t = Trim(text);
  std::string parts[3];
  int n = 0;
  for (char c : t) {
    if (c == '/' || c == '-' || c == '.') {
      // A third separator ends the parse at once, which also keeps n within parts[0..2].
      if (++n > 2) return Date();
    } else {
      parts[n] += c;
    }
  }
  if (n != 2) return Date();
  int d, m, y;
  if (!Digits(parts[0], &d) || !Digits(parts[1], &m) || !Digits(parts[2], &y)) {
    return Date();
  }
  // Only years of one or two digits move into 2000-2099; "5/3/026" stays year 26.
  if (parts[2].size() <= 2) y += 2000;
  if (!IsValidDate(y, m, d)) return Date();
  return Date{y, m, d};
}

std::string TimeText(const LocalTime& t) {
  return Two(t.hour) + ":" + Two(t.minute) + ":" + Two(t.second);
}

std::string SecondsText(const LocalTime& t) {
  // For 01:02:03.456 this is 3723 seconds, and millisecond / 10 truncates 456 to 45, giving
  // "3723.45".
  long seconds = t.hour * 3600L + t.minute * 60L + t.second;
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%ld.%02d", seconds, t.millisecond / 10);
  return buf;
}

// Reads the longest numeric prefix after leading blanks: " -7x" gives -7, "12.3.4" stops at the
// second dot and gives 12.3, and text without digits gives 0.
double VAL(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string number;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    number += text[i++];
  }
  bool digits = false, dot = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      number += c;
    } else if (c == '.' && !dot) {
      dot = true;
      number += c;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  // from_chars reads the same decimal text as strtod, correctly rounded,
  // without the locale and the copy strtod's C string needs.
  const char* first = number.data();
  // from_chars does not accept a leading "+", so it is skipped here.
  if (*first == '+') ++first;
  double value = 0;
  std::from_chars(first, number.data() + number.size(), value);
  return value;
}

bool IsNumberText(std::string_view text) {
  std::string t = Trim(text);
  size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  size_t int_digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++int_digits;
  // At least one digit must come before any dot: ".5" and "-" are refused, while "5." is accepted.
  if (int_digits == 0) return false;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  }
  return i == t.size();
}

// Query replies format every number they carry, so these use to_chars,
// which gives printf's correctly rounded digits at a fraction of its cost.
std::string NumberText(double value, int decimals) {
  char buf[400];
  if (decimals >= 0) {
    double scale = std::pow(10.0, decimals);
    // With 2 decimals, 2.345 scales to 234.5, rounds to 235 and divides back to 2.35.
    double rounded = std::round(value * scale) / scale;
    // For example, -0.001 with 2 decimals rounds to -0, and this turns it into plain zero so the
    // text is "0.00".
    if (rounded == 0) rounded = 0;  // no "-0"
    auto r = std::to_chars(buf, buf + sizeof(buf), rounded,
                           std::chars_format::fixed, decimals);
    if (r.ec == std::errc()) return std::string(buf, r.ptr);
    std::snprintf(buf, sizeof(buf), "%.*f", decimals, rounded);
    return buf;
  }
  // Whole values below 1e18 fit a long long exactly and are written without a dot, so 42.0 gives
  // "42".
  if (std::isfinite(value) && value == std::trunc(value) &&
      std::fabs(value) < 1e18) {
    auto r =
        std::to_chars(buf, buf + sizeof(buf), static_cast<long long>(value));
    return std::string(buf, r.ptr);
  }
  // Shortest form that reads back as the same number, without exponent,
  // when at most 15 decimals do; the shortest such form is the one to_chars
  // gives, and its decimals are the fewest that round-trip.
  if (std::isfinite(value)) {
    auto r =
        std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed);
    if (r.ec == std::errc()) {
      std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
      size_t dot = text.find('.');
      // More than 15 decimals, for example for very small values, falls through to the printf
      // search below.
      if (dot != std::string_view::npos && text.size() - dot - 1 <= 15) {
        return std::string(text);
      }
    }
  }
  // Takes the fewest decimals from 1 to 15 whose text reads back as exactly the same double.
  for (int d = 1; d <= 15; ++d) {
    std::snprintf(buf, sizeof(buf), "%.*f", d, value);
    if (std::strtod(buf, nullptr) == value) return buf;
  }
  // Last resort: 15 decimals with the trailing zeros removed.
  std::snprintf(buf, sizeof(buf), "%.15f", value);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  return s;
}

std::string FixedNumberText(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  std::string s = NumberText(value, decimals);
  // The width is 10, plus the decimals and their dot; with 2 decimals, PadLeft gets a width of 13.
  return PadLeft(s, 10 + (decimals > 0 ? decimals + 1 : 0));
}

std::string LogicalText(bool value) { return value ? ".T." : ".F."; }

}  // namespace kelmar
