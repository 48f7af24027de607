// The pure pieces of the position, task and guide commands: reading the
// cell locator's answer, the cell code and id rules, the addressee pattern
// and what counts as a guide mark.
#include <gtest/gtest.h>

#include <string>

#include "mobile/cell_locator.h"
#include "mobile/tasks.h"
#include "orders/guides.h"

namespace kelmar {
namespace {

// The answer must split on exactly one '#' into two trimmed numbers. A comma decimal separator is
// turned into a point, latitude must stay within ±90 and longitude within ±180, and exponents,
// "nan" or repeated separators are refused. Every refusal leaves a nonempty reason.
TEST(CellLocatorAnswer, ReadsLatitudeAndLongitude) {
  struct Case {
    const char* answer;
    bool ok;
    const char* latitude;
    const char* longitude;
  } cases[] = {
      {"-33,45#-70,66", true, "-33.45", "-70.66"},
      {"-33.4489#-70.6693", true, "-33.4489", "-70.6693"},
      {" -33,45 # -70,66 ", true, "-33.45", "-70.66"},
      {"90#-180", true, "90", "-180"},
      {"0#0", true, "0", "0"},
      {",", false, "", ""},
      {"", false, "", ""},
      {"1#2#3", false, "", ""},
      {"-33,45", false, "", ""},
      {"#-70", false, "", ""},
      {"-33#", false, "", ""},
      {"90.000001#0", false, "", ""},
      {"0#180.5", false, "", ""},
      {"-91#0", false, "", ""},
      {"1e2#0", false, "", ""},
      {"1,5,5#0", false, "", ""},
      {"0);DROP TABLE PDACELL--#0", false, "", ""},
      {"nan#0", false, "", ""},
  };
  for (const Case& c : cases) {
    CellPosition position;
    std::string reason;
    EXPECT_EQ(ParseLocatorAnswer(c.answer, &position, &reason), c.ok)
        << c.answer;
    if (c.ok) {
      EXPECT_EQ(position.latitude, c.latitude) << c.answer;
      EXPECT_EQ(position.longitude, c.longitude) << c.answer;
    } else {
      EXPECT_FALSE(reason.empty()) << c.answer;
    }
  }
}

TEST(CellLocatorAnswer, CodesAndSeconds) {
  // IsCellCode accepts only ASCII letters and digits, up to the given length (ten accepted and
  // eleven refused at 10).
  EXPECT_TRUE(IsCellCode("730", 10));
  EXPECT_TRUE(IsCellCode("AbC0123456", 10));
  EXPECT_FALSE(IsCellCode("AbC01234567", 10));
  EXPECT_TRUE(IsCellCode("12345678901234567890", 20));
  for (const char* bad : {"", " 1", "1;touch x", "1'", "1|2", "-1", "\xD1"}) {
    EXPECT_FALSE(IsCellCode(bad, 20)) << bad;
  }
  // LocatorSeconds falls back to 10 for empty, non-numeric, negative or overflowing text, and
  // clamps other values into 1..300 ("0" gives 1, "301" gives 300).
  EXPECT_EQ(LocatorSeconds(""), 10);
  EXPECT_EQ(LocatorSeconds("abc"), 10);
  EXPECT_EQ(LocatorSeconds("-5"), 10);
  EXPECT_EQ(LocatorSeconds(" 3 "), 3);
  EXPECT_EQ(LocatorSeconds("0"), 1);
  EXPECT_EQ(LocatorSeconds("301"), 300);
  EXPECT_EQ(LocatorSeconds("99999999999"), 10);
}

// The text is trimmed and must be digits only, at most nine. Leading zeros are dropped ("007"
// gives "7") while "0" stays "0", and anything else gives "".
TEST(TaskIds, DigitsOnly) {
  struct Case {
    const char* text;
    const char* id;
  } cases[] = {
      {"5", "5"},         {" 12 ", "12"},
      {"007", "7"},       {"123456789", "123456789"},
      {"1234567890", ""}, {"5+1", ""},
      {"3 OR 1=1", ""},   {"", ""},
      {"-1", ""},         {"1.0", ""},
      {"0", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(TaskIdDigits(c.text), c.id) << c.text;
}

// The code is wrapped in "%|…|%", and the LIKE wildcards %, _ and [ are bracketed so they match
// only themselves.
TEST(TaskIds, AddresseePatternMatchesWholeCodes) {
  EXPECT_EQ(AddresseePattern("H01"), "%|H01|%");
  EXPECT_EQ(AddresseePattern("%"), "%|[%]|%");
  EXPECT_EQ(AddresseePattern("H_1[x"), "%|H[_]1[[]x|%");
}

// A mark needs a ten-digit number, the status word exactly as spelled (no trimming, no prefix), a
// third argument of 4 (3 and 5 fail) and an empty last argument.
TEST(GuideMarks, OnlyWhatTheLookupFinds) {
  EXPECT_TRUE(IsGuideMark("0000000302", "ACEPTADA", 4, ""));
  EXPECT_TRUE(IsGuideMark("0000000302", "rechazada", 4, ""));
  EXPECT_FALSE(IsGuideMark("0000000302", "ACEPTADA", 3, ""));  // no "|"
  EXPECT_FALSE(IsGuideMark("0000000302", "ACEPTADA", 5, ""));
  EXPECT_FALSE(IsGuideMark("0000000302", "ACEPTADA", 4, "x"));
  EXPECT_FALSE(IsGuideMark("", "ACEPTADA", 4, ""));
  EXPECT_FALSE(IsGuideMark("03' or '1", "ACEPTADA", 4, ""));
  EXPECT_FALSE(IsGuideMark("00000003021", "ACEPTADA", 4, ""));
  EXPECT_FALSE(IsGuideMark("0000000302", "ACEPTAD", 4, ""));
  EXPECT_FALSE(IsGuideMark("0000000302", " ACEPTADA", 4, ""));
}

// Quotes are doubled in both the guide number and the company. Rows come in date, time, then
// log-id order.
TEST(GuideMarks, LookupQuotesTheNumberEverywhere) {
  std::string sql = GuideLookupSql("x' or '1'='1", "0'1");
  EXPECT_EQ(sql.find("'x' or"), std::string::npos);
  EXPECT_NE(sql.find("edo.NUDO = 'x'' or ''1''=''1'"), std::string::npos);
  EXPECT_NE(sql.find("edo.EMPRESA = '0''1'"), std::string::npos);
  EXPECT_NE(sql.find("order by pda.FECHA asc, pda.HORAGRAB asc, "
                     "pda.IDPDALOG asc"),
            std::string::npos);
}

}  // namespace
}  // namespace kelmar
