/*
 * Checks the core's text conventions: dates as DD/MM/YYYY and YYYYMMDD with blank forms for an
 * empty Date, clock time and seconds since midnight, a lenient text-to-number reader, a strict
 * number check and number-to-text forms. Table-driven cases pin each function's edge cases. The
 * last test compares NumberText byte for byte with a printf-based reference over fixed and
 * randomly drawn values.
 */
#include "core/conventions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace kelmar {
namespace {

TEST(ConventionsTest, DatesAsText) {
  EXPECT_EQ(DTOC(Date{2024, 2, 1}), "01/02/2024");
  EXPECT_EQ(DTOC(Date()), "  /  /    ");
  EXPECT_EQ(DTOS(Date{2024, 2, 1}), "20240201");
  EXPECT_EQ(DTOS(Date()), "        ");

  // Two-digit years land in the 2000s (both 24 and 99). Surrounding spaces are accepted. An
  // impossible day or month, a missing or extra part, letters, or blank text all give the empty
  // Date.
  struct Case {
    const char* text;
    Date date;
  } cases[] = {
      {"01/02/2024", {2024, 2, 1}}, {"1/2/24", {2024, 2, 1}},
      {"31/12/99", {2099, 12, 31}}, {" 29/02/2024 ", {2024, 2, 29}},
      {"29/02/2023", {}},           {"32/01/2024", {}},
      {"01/13/2024", {}},           {"", {}},
      {"  /  /    ", {}},           {"01/02", {}},
      {"aa/02/2024", {}},           {"01/02/2024/5", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CTOD(c.text), c.date) << c.text;
  }
}

TEST(ConventionsTest, TimesAsText) {
  LocalTime t{2024, 2, 1, 12, 34, 56, 129, 4};
  EXPECT_EQ(TimeText(t), "12:34:56");
  // 12*3600 + 34*60 + 56 = 45296 seconds. The 129 milliseconds show as .12, so the fraction is
  // cut, not rounded.
  EXPECT_EQ(SecondsText(t), "45296.12");
  EXPECT_EQ(SecondsText(LocalTime{2024, 2, 1, 0, 0, 0, 0, 4}), "0.00");
}

// VAL reads the longest leading number and ignores the rest, so "8080/" gives 8080 and "1.2.3"
// gives 1.2. No exponent is read ("1e3" is 1), and text with no number gives 0.
TEST(ConventionsTest, TextToNumber) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"12", 12}, {"12abc", 12}, {"  -3.5x", -3.5}, {"abc", 0},
      {"", 0},    {".5", 0.5},   {"1.2.3", 1.2},    {"+7", 7},
      {"-", 0},   {"0012", 12},  {"8080/", 8080},   {"1e3", 1},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(VAL(c.text), c.value) << c.text;
  }
}

// Unlike VAL, the whole text must be a plain decimal: spaces only at the ends and a digit before
// any point ("3." passes, ".5" fails).
TEST(ConventionsTest, NumberCheckForUnquotedSql) {
  struct Case {
    const char* text;
    bool number;
  } cases[] = {
      {"10", true},    {" 10 ", true},    {"-2.5", true}, {"3.", true},
      {"", false},     {"1;DROP", false}, {"1 2", false}, {".5", false},
      {"0x10", false}, {"1e3", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNumberText(c.text), c.number) << c.text;
  }
}

// A decimals of -1 asks for the shortest form. Otherwise the value is rounded to that many places,
// so 1234.005 gives 1234.01.
TEST(ConventionsTest, NumbersAsText) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {5, -1, "5"},         {-12, -1, "-12"},         {2.5, -1, "2.5"},
      {0.125, -1, "0.125"}, {0.1, -1, "0.1"},         {-0.0, -1, "0"},
      {2.5, 6, "2.500000"}, {1234.005, 2, "1234.01"}, {-7.5, 2, "-7.50"},
      {19, 0, "19"},        {-0.001, 2, "0.00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberText(c.value, c.decimals), c.text)
        << c.value << " " << c.decimals;
  }
  // The fixed form is ten characters plus the point and decimals (17 for six decimals), and it
  // widens rather than cuts a longer number.
  EXPECT_EQ(FixedNumberText(12), "        12");
  EXPECT_EQ(FixedNumberText(2.5, 6), "         2.500000");
  EXPECT_EQ(FixedNumberText(12345678901.0), "12345678901");
  EXPECT_EQ(LogicalText(true), ".T.");
  EXPECT_EQ(LogicalText(false), ".F.");
}

// The printf forms the number text has always had; the faster formatting
// must give the same bytes for every value.
std::string PrintfNumberText(double value, int decimals) {
  char buf[400];
  if (decimals >= 0) {
    double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    // Turns a negative zero into zero, so -0.001 at two places prints 0.00, not -0.00.
    if (rounded == 0) rounded = 0;
    std::snprintf(buf, sizeof(buf), "%.*f", decimals, rounded);
    return buf;
  }
  if (std::isfinite(value) && value == std::trunc(value) &&
      std::fabs(value) < 1e18) {
    std::snprintf(buf, sizeof(buf), "%.0f", value == 0 ? 0.0 : value);
    return buf;
  }
  // Picks the fewest decimals, up to 15, that strtod reads back as the same double.
  for (int d = 1; d <= 15; ++d) {
    std::snprintf(buf, sizeof(buf), "%.*f", d, value);
    if (std::strtod(buf, nullptr) == value) return buf;
  }
  // When no 15-decimal text recovers the value, as with 0.1 + 0.2, it prints at 15 places with
  // trailing zeros dropped, giving 0.3.
  std::snprintf(buf, sizeof(buf), "%.15f", value);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  return s;
}

TEST(ConventionsTest, NumberTextMatchesPrintfAndValReadsItBack) {
  std::mt19937_64 random(20261213);
  std::vector<double> values = {0.1 + 0.2, 1e-20, 1e20,  123456789.125,
                                -0.5,      2.675, 1e300, 5e-324};
  for (int i = 0; i < 20000; ++i) {
    switch (i % 4) {
      case 0:  // money-like amounts
        values.push_back(static_cast<double>(random() % 100000000) / 100.0);
        break;
      case 1:  // quantities with a few decimals
        values.push_back(static_cast<double>(random() % 1000000) / 1000.0 -
                         500.0);
        break;
      case 2:  // any finite double
        // A 53-bit fraction in [0, 1) scaled by a power of two from -100 to 99.
        values.push_back(std::ldexp(
            static_cast<double>(random() % (1ULL << 53)) / (1ULL << 53),
            static_cast<int>(random() % 200) - 100));
        break;
      default:
        values.push_back(static_cast<double>(static_cast<int64_t>(random())) /
                         1e6);
    }
  }
  for (double v : values) {
    for (int decimals : {-1, 0, 2, 6}) {
      ASSERT_EQ(NumberText(v, decimals), PrintfNumberText(v, decimals))
          << std::hexfloat << v << " " << decimals;
    }
    std::string text = PrintfNumberText(v, -1);
    // Very long texts, such as 1e300 written at one decimal, skip the read-back check.
    if (text.size() < 40) {
      EXPECT_EQ(VAL(text), std::strtod(text.c_str(), nullptr)) << text;
    }
  }
}

}  // namespace
}  // namespace kelmar
