/*
 * Tests FixedForm, which writes a double with six decimals right-aligned in 17 characters and
 * writes NaN, infinity and negative zero as zero. It also tests P30Query, which builds the SQL for
 * the P30 statement of one company's customer up to a date, rounding TOTAL to the given number of
 * decimals. The checks find fixed pieces of the SQL text rather than run it.
 */
#include "jsonapi/web_statements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kelmar {
namespace {

// Values wider than 17 characters are never cut. The 12345678901.5 case comes out at 18
// characters.
TEST(WebStatements, FixedForm) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {119, "       119.000000"},
      {-4498, "     -4498.000000"},
      {0.125, "         0.125000"},
      {-0.0, "         0.000000"},
      {1234567890, "1234567890.000000"},
      {12345678901.5, "12345678901.500000"},  // wider, never cut
      {std::nan(""), "         0.000000"},
      {std::numeric_limits<double>::infinity(), "         0.000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FixedForm(c.value), c.text) << c.value;
  }
}

// rfind(prefix, 0) == 0 means the text starts with the prefix. Credit-type documents (NCV, NCB,
// NEV, NCX, NCC) are multiplied by -1 in TOTAL and in MON_VENCID.
TEST(WebStatements, P30Query) {
  std::string sql = P30Query("01", "76111111", Date{2026, 12, 11}, 0);
  EXPECT_EQ(
      sql.rfind("SELECT EDO.TIDO AS TD,EDO.NUDO AS NUMERO,ROUND( "
                "(EDO.VANEDO+EDO.VAIVDO+EDO.VAIMDO)*( CASE WHEN EDO.TIDO IN "
                "('NCV','NCB','NEV','NCX') OR EDO.TIDO='NCC' THEN -1 ELSE 1 "
                "END ),0) AS TOTAL,",
                0),
      0u)
      << sql;
  // The date goes into each comparison as an ODBC escape, {d '2026-12-11'}, and the start date is
  // always 1990-01-01.
  for (const char* piece : {
           "(EDO.VABRDO-EDO.VAABDO)*( CASE WHEN EDO.TIDO IN "
           "('NCV','NCB','NEV','NCX') OR EDO.TIDO='NCC' THEN -1.0 ELSE 1.0 "
           "END ) AS MON_VENCID,",
           "( COALESCE( ( SELECT SUM(VEN.VAVE-VEN.VAABVE)  FROM MAEVEN AS VEN "
           "WITH ( NOLOCK )  WHERE EDO.IDMAEEDO=VEN.IDMAEEDO  AND "
           "VEN.FEVE<={d '2026-12-11'}),0) + ( CASE WHEN EDO.TIDO='BSV' AND "
           "EDO.FEEMDO <={d '2026-12-11'} THEN EDO.VABRDO-EDO.VAABDO  ELSE "
           "0.0 END ) + ( CASE WHEN EDO.TIDO IN ('FCV','xxx','BLV',",
           " AND EDO.FEULVEDO<={d '2026-12-11'} AND NOT EXISTS",
           "WHERE EDO.EMPRESA='01' AND EDO.TIDO IN ('FCV','BSV','BLV',",
           "EDO.FEEMDO BETWEEN {d '1990-01-01'} AND {d '2026-12-11'} AND "
           "EDO.ENDO='76111111' AND EDO.ESDO<>'N' AND EDO.ESPGDO='P' ",
       }) {
    EXPECT_NE(sql.find(piece), std::string::npos) << piece << "\n" << sql;
  }
  EXPECT_TRUE(sql.ends_with(" ORDER BY EDO.TIDO,EDO.NUDO ")) << sql;
  // The last argument is the rounding: 2 gives ",2) AS TOTAL".
  EXPECT_NE(P30Query("01", "x", Date{2026, 1, 2}, 2).find(",2) AS TOTAL"),
            std::string::npos);
  // A quote stays inside its literal.
  std::string quoted = P30Query("0'1", "o'higgins", Date{2026, 1, 2}, 0);
  // Each quote is doubled, so the company and customer stay inside their string literals.
  EXPECT_NE(quoted.find("EDO.ENDO='o''higgins'"), std::string::npos);
  EXPECT_NE(quoted.find("EDO.EMPRESA='0''1'"), std::string::npos);
}

}  // namespace
}  // namespace kelmar
