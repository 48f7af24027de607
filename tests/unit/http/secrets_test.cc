#include "http/secrets.h"

#include <gtest/gtest.h>

namespace kelmar {
namespace {

TEST(SecretsTest, SignInCommandKeepsAllButThePassword) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"001|M1|V01|clave|1.5|RUTA", "001|M1|V01|*****|1.5|RUTA"},
      {"VALIDARCLAVE|M1|V01|clave", "VALIDARCLAVE|M1|V01|*****"},
      {"001|M1|V01", "001|M1|V01"},  // no password token
      {"000|001|V01|x|y", "000|001|V01|x|y"},
      {"0011|M1|V01|x", "0011|M1|V01|x"},
      {"validarclave|M1|V01|x", "validarclave|M1|V01|x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskSignInCommand(c.in), c.out) << c.in;
  }
}

TEST(SecretsTest, TextsAreDecodedAsTheProcessorDecodesThem) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      // Nothing to mask: the text comes back as it was, undecoded.
      {"validator=PING", "validator=PING"},
      {"validator=002%7C001%7C", "validator=002%7C001%7C"},
      {"validator=001|M1|V01|clave|1.5|R", "validator=001|M1|V01|*****|1.5|R"},
      // An encoded code or bar is still a sign-in.
      {"validator=%30%30%31%7CM1%7CV01%7Cclave%7C1.5",
       "validator=001|M1|V01|*****|1.5"},
      {"validator=%2530%2530%2531|M1|V01|clave", "validator=001|M1|V01|*****"},
      // The envelope form and a whole request.
      {"validator2=V01,M1,0,0|001|M1|V01|clave|1.5",
       "validator2=V01,M1,0,0|001|M1|V01|*****|1.5"},
      {"GET /getSQL?validator=001|M|V01|clave|1.5 HTTP/1.0\r\n\r\n",
       "GET /getSQL?validator=001|M|V01|*****|1.5 HTTP/1.0\r\n\r\n"},
      // The JSON family decodes with HTMLDECODE first.
      {"validator=001%7CM%7CV01%7Ccl%2Bve", "validator=001|M|V01|*****"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskSignInText(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace kelmar
