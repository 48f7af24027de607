/*
 * Checks the report formatting helpers: tax id layout with a recomputed check digit, fixed-width
 * sheet lines, whole-unit grouped amounts, and the weekday column and date literals for a report
 * day.
 */
#include "mobile/reports.h"

#include <gtest/gtest.h>

#include <string>

namespace kelmar {
namespace {

// Up to eight body digits are right-aligned into "NN.NNN.NNN-D", and any digit sent along is
// replaced by a recomputed one ("12345670" gives K).
TEST(ConvRutTest, LayoutAndCheckDigit) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"7654321", " 7.654.321-6"},
      {"12345678", "12.345.678-5"},
      // A check digit sent along is recomputed.
      {"7654321-1", " 7.654.321-6"},
      {" 7654321 -K", " 7.654.321-6"},
      // Ten characters: the last 8 before a "-", the first 8 without.
      {"1012345678-9", "12.345.678-5"},
      {"1234567890", "12.345.678-5"},
      {"12345670", "12.345.670-K"},
      {"00000014", "00.000.014-0"},
      // Blanks and other non-digits count 0.
      {"1", "  .   .  1-9"},
      {"A1", "  .   . A1-9"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CONVRUT(c.in), c.out) << c.in;
}

// Lines are padded or cut to 60 columns, and each ends with "|\r\n".
TEST(SheetLineTest, CutPadAndWrap) {
  const std::string a60(60, 'a');
  const std::string b60(60, 'b');
  EXPECT_EQ(SheetLine("Rut:"), "Rut:" + std::string(56, ' ') + "|\r\n");
  EXPECT_EQ(SheetLine(a60), a60 + "|\r\n");
  // Not wrapping: cut at 60.
  EXPECT_EQ(SheetLine(a60 + "b"), a60 + "|\r\n");
  // Wrapping: exactly 60 stays one line; 61 to 120 on a second line; the
  // rest is dropped.
  EXPECT_EQ(SheetLine(a60, true), a60 + "|\r\n");
  EXPECT_EQ(SheetLine(a60 + "b", true),
            a60 + "|\r\nb" + std::string(59, ' ') + "|\r\n");
  EXPECT_EQ(SheetLine(a60 + b60 + "ccc", true), a60 + "|\r\n" + b60 + "|\r\n");
}

TEST(CreditPictureTest, WholeUnitsGrouped) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567.5, "1,234,568"},
      {-1500.5, "-1,501"},
      {0.4, "0"},
      {-0.4, "0"},
      {1e15, "1,000,000,000,000,000"},
  };
  for (const Case& c : cases) EXPECT_EQ(CreditPicture(c.in), c.out) << c.in;
}

// The weekday picks the DESP_ column. today and tomorrow come as {d 'yyyy-mm-dd'} literals,
// rolling over month, year and leap day.
TEST(ReportDayTest, WeekdayColumnAndTomorrow) {
  ReportDay sunday = ReportDayOf(Date{2024, 3, 31});
  EXPECT_EQ(sunday.weekday_column, "DESP_DOM");
  EXPECT_EQ(sunday.today, "{d '2024-03-31'}");
  EXPECT_EQ(sunday.tomorrow, "{d '2024-04-01'}");
  EXPECT_EQ(ReportDayOf(Date{2026, 12, 8}).weekday_column, "DESP_MAR");
  EXPECT_EQ(ReportDayOf(Date{2026, 12, 11}).weekday_column, "DESP_VIE");
  EXPECT_EQ(ReportDayOf(Date{2026, 12, 31}).tomorrow, "{d '2027-01-01'}");
  EXPECT_EQ(ReportDayOf(Date{2024, 2, 28}).tomorrow, "{d '2024-02-29'}");
}

}  // namespace
}  // namespace kelmar
