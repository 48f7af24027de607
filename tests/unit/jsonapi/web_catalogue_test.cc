// The selling unit of the web price lists: every treatment character of the
// ERP's grid, the extra one and an unknown one, under both mappings.
#include "jsonapi/web_catalogue.h"

#include <gtest/gtest.h>

#include <string>

#include "pricing/price_request.h"

namespace kelmar {
namespace {

TEST(WebCatalogueTest, TreatmentCodesUnderBothMappings) {
  const std::string rows[9] = {" ABCDE>W\xA1", "156789<X\xBF", "2FGHIJ_Y^",
                               "3KLMNO-Z\\",   "4PQRST(U#",    "abcdef)V@",
                               "ghijkl[y|",    "mnopqr]z&",    "stuvwx*+$"};
  // By treatment row: PIDELISTAPRECIO's code, then PIDELISTAPRECIOVIE's.
  const int web[10] = {0, 1, 1, 2, 2, 1, 2, 0, 0, 0};
  const int vie[10] = {1, 1, 1, 2, 2, 1, 2, 1, 1, 1};
  int seen = 0;
  for (int r = 0; r < 9; ++r) {
    ASSERT_EQ(rows[r].size(), 9u);
    for (int c = 0; c < 9; ++c) {
      char ch = rows[r][c];
      BrandPair p = NMARCAAPAR(ch);
      EXPECT_EQ(p.row, r + 1) << ch;
      EXPECT_EQ(p.column, c + 1) << ch;
      std::string code(1, ch);
      EXPECT_EQ(VenderEn(code, true), web[r]) << ch;
      EXPECT_EQ(VenderEn(code, false), vie[r]) << ch;
      EXPECT_EQ(kTtoProducto[r][0], '1' + r);
      ++seen;
    }
  }
  BrandPair n = NMARCAAPAR('\xD1');
  EXPECT_EQ(n.row, 10);
  EXPECT_EQ(n.column, 10);
  EXPECT_EQ(VenderEn("\xD1", true), web[9]);
  EXPECT_EQ(VenderEn("\xD1", false), vie[9]);
  EXPECT_EQ(std::string(kTtoProducto[9]).substr(0, 3), "10.");
  EXPECT_EQ(seen + 1, 82);
  // Unknown and empty characters are row 1, column 1.
  for (const char* unknown : {"%", "", "\x01"}) {
    BrandPair u = NMARCAAPAR(unknown[0]);
    EXPECT_EQ(u.row, 1);
    EXPECT_EQ(u.column, 1);
    EXPECT_EQ(VenderEn(unknown, true), 0);
    EXPECT_EQ(VenderEn(unknown, false), 1);
  }
}

}  // namespace
}  // namespace kelmar
