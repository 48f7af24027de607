// The yyyymmdd dates of a staged order header (FECULTSIN, web FEER).
#include <gtest/gtest.h>

#include "orders/order_upload.h"

namespace kelmar {
namespace {

TEST(StagedDateTest, RealYyyymmddDatesOnly) {
  struct Case {
    const char* text;
    const char* stored;  // nullptr: NULL
  } cases[] = {
      {"20240304", "20240304"}, {" 20240229 ", "20240229"},
      {"20230229", nullptr},    {"20241301", nullptr},
      {"20240400", nullptr},    {"04/03/2024", nullptr},
      {"2024034", nullptr},     {"202403041", nullptr},
      {"+2024034", nullptr},    {"2024-3-4", nullptr},
      {"        ", nullptr},
  };
  for (const Case& c : cases) {
    Value v = StagedDate(c.text);
    if (c.stored == nullptr) {
      EXPECT_TRUE(v.is_nil()) << c.text;
    } else {
      EXPECT_EQ(v.text(), c.stored) << c.text;
    }
  }
}

}  // namespace
}  // namespace kelmar
