/*
 * Checks the pricing helpers against fixed cases: REDONDEO applies a rounding code, RoundHalfAway
 * rounds to a count of decimals, SACAECUREDON and SACAREDON split a formula from its "#code"
 * suffix, PriceNumberText and IsPriceInRange format and bound prices, and ParseExpression,
 * EvaluateExpression and ExpressionSql parse, compute and render arithmetic formulas.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "pricing/expression.h"
#include "pricing/rounding.h"

namespace kelmar {
namespace {

TEST(Rounding, CodesAsTheListsWriteThem) {
  struct Case {
    double x;
    const char* code;
    double want;
  } cases[] = {
      {123, "4", 125},      {120, "4", 125},
      {123, "6", 120},      {125, "6", 125},
      {128, "6", 125},      {1234, "9", 1250},
      {1260, "9", 1290},    {1295, "9", 1290},
      {10.2, "E", 11},      {10, "E", 10},
      {120, "5", 130},      {0.4, "5", 0},
      {1200, "8", 1300},    {2.675, "1", 2.68},
      {0, "9", 0},          {0, "4", 0},
      {1.25, "2", 1.3},     {12.5, "3", 13},
      {-12.5, "3", -13},    {1.23456, "F", 1.2346},
      {1.2345, "T", 1.235}, {7.77777, "7", 7.77777},
  };
  for (const Case& c : cases) {
    // The streamed value and code name the failing row, since one loop runs every case; the 0
    // passed as decimals does not change these known codes.
    EXPECT_DOUBLE_EQ(REDONDEO(c.x, c.code, 0), c.want) << c.x << "#" << c.code;
  }
  // An unknown or missing code takes the default of the company's decimals.
  EXPECT_DOUBLE_EQ(REDONDEO(12.3456, "X", 0), 12);
  EXPECT_DOUBLE_EQ(REDONDEO(12.3456, "X", 2), 12.35);
  EXPECT_DOUBLE_EQ(REDONDEO(12.3456, "", 2), 12.35);
  // Codes are case-sensitive: lowercase "e" falls back to the decimals like "X", while "E" rounds
  // 10.2 up to 11.
  EXPECT_DOUBLE_EQ(REDONDEO(12.3456, "e", 0), 12);
}

TEST(Rounding, HalvesAwayFromZeroOnTheDecimalValue) {
  EXPECT_DOUBLE_EQ(RoundHalfAway(2.675, 2), 2.68);
  EXPECT_DOUBLE_EQ(RoundHalfAway(-2.675, 2), -2.68);
  // 1.005 and 2.675 are stored just below their halves in binary, so these cases prove rounding
  // works on the decimal value as written.
  EXPECT_DOUBLE_EQ(RoundHalfAway(1.005, 2), 1.01);
  EXPECT_DOUBLE_EQ(RoundHalfAway(0.5, 0), 1);
  // A negative value that rounds to zero must come back as +0, and NaN as 0.
  EXPECT_FALSE(std::signbit(RoundHalfAway(-0.0001, 2)));
  EXPECT_DOUBLE_EQ(RoundHalfAway(NAN, 2), 0);
}

TEST(Rounding, SuffixSplit) {
  // The code is the text after the first "#", blanks around the formula are trimmed, later "#"
  // parts are dropped and an empty suffix gives an empty code.
  EXPECT_EQ(SACAECUREDON(" PP01UD*1.19 #3").expression, "PP01UD*1.19");
  EXPECT_EQ(SACAECUREDON("PP01UD*1.19#3").code, "3");
  EXPECT_EQ(SACAECUREDON("a#3#4").expression, "a");
  EXPECT_EQ(SACAECUREDON("a#").code, "");
  // Without a suffix the two splitters default differently, "7" against "3".
  EXPECT_EQ(SACAECUREDON("PP01UD").code, "7");
  EXPECT_EQ(SACAREDON("PP01UD").code, "3");
  std::string long_formula(150, '1');
  // SACAECUREDON cuts the formula to 120 characters; SACAREDON keeps all 150.
  EXPECT_EQ(SACAECUREDON(long_formula).expression.size(), 120u);
  EXPECT_EQ(SACAREDON(long_formula).expression.size(), 150u);
}

TEST(Rounding, ReplyNumbers) {
  // At most six decimals with trailing zeros dropped: 1000/190 = 5.2631578... prints 5.263158.
  EXPECT_EQ(PriceNumberText(1000.0 / 190), "5.263158");
  EXPECT_EQ(PriceNumberText(59.5), "59.5");
  EXPECT_EQ(PriceNumberText(1190), "1190");
  EXPECT_EQ(PriceNumberText(-0.0000001), "0");
  EXPECT_EQ(PriceNumberText(-3.25), "-3.25");
  // Past 63 characters nothing is cut: every whole digit is written.
  for (double big : {1e70, -1e64, 1.5e300}) {
    char exact[400];
    std::snprintf(exact, sizeof exact, "%.0f", big);
    EXPECT_EQ(PriceNumberText(big), exact) << big;
  }
}

TEST(Rounding, PricesInRange) {
  // The bound is strict at 1e15 in magnitude: fifteen nines pass, 1e15 and non-finite values fail.
  EXPECT_TRUE(IsPriceInRange(999999999999999.0));
  EXPECT_TRUE(IsPriceInRange(-999999999999999.0));
  EXPECT_FALSE(IsPriceInRange(1e15));
  EXPECT_FALSE(IsPriceInRange(-1e15));
  EXPECT_FALSE(IsPriceInRange(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(IsPriceInRange(std::numeric_limits<double>::quiet_NaN()));
}

double Eval(const std::string& text, bool* ok) {
  auto tree = ParseExpression(text);
  double v = 0;
  *ok = tree && EvaluateExpression(**tree, &v);
  return v;
}

TEST(Expression, EvaluatesArithmetic) {
  struct Case {
    const char* text;
    double want;
  } cases[] = {
      {"1+2*3", 7},
      {"(1+2)*3", 9},
      {"-2*-3", 6},
      {"10/4", 2.5},
      {"1 - 2 - 3", -4},
      {".5*4", 2},
      {"round(2.675,2)", 2.68},
      {"ROUND(1/3,5)", 0.33333},
      {"+5", 5},
      {"(1-(10)*.01)*100", 90},
  };
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_NEAR(Eval(c.text, &ok), c.want, 1e-9) << c.text;
    EXPECT_TRUE(ok) << c.text;
  }
}

TEST(Expression, RejectsWhatIsNotArithmetic) {
  for (const char* text :
       {"", "1,5", "[1,2,3]", "1+", "*2", "(1+2", "1+2)", "{10}", "<01P>X",
        "1..2", "A B", "5/0", "5/(5-5)", "TABPRE.PP01UD*2", "1;DROP TABLE X",
        "round(1)", "1e5", "'1'"}) {
    // A qualified name such as TABPRE.PP01UD parses but has no value, so its evaluation fails.
    bool ok = true;
    Eval(text, &ok);
    EXPECT_FALSE(ok) << text;
  }
  // Deep nesting is refused, not followed down the stack.
  std::string deep(10000, '(');
  // Ten thousand nested parentheses or unary minuses must make the parser return empty instead of
  // recursing that deep.
  EXPECT_FALSE(ParseExpression(deep + "1" + std::string(10000, ')')));
  std::string minus(10000, '-');
  EXPECT_FALSE(ParseExpression(minus + "1"));
}

TEST(Expression, SqlKeepsNumbersAsWrittenAndNamesQualified) {
  auto tree = ParseExpression("TABPRE.PP01UD*119/100 - -5");
  ASSERT_TRUE(tree);
  EXPECT_TRUE(ExpressionHasName(**tree));
  // A double minus would open an SQL comment.
  EXPECT_EQ(ExpressionSql(**tree), "TABPRE.PP01UD*119/100-(-5)");
  auto paren = ParseExpression("(1-(MAEPREM.PM)*.01)");
  ASSERT_TRUE(paren);
  EXPECT_EQ(ExpressionSql(**paren), "(1-(MAEPREM.PM)*.01)");
}

}  // namespace
}  // namespace kelmar
