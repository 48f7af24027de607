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
      // The path form, which the router turns into the query form.
      {"GET /getSQL/validator/001|M|V01|clave|1.5 HTTP/1.1",
       "GET /getSQL/validator/001|M|V01|*****|1.5 HTTP/1.1"},
      {"GET /getSQL/validator2/V01,M,0,0|001|M|V01|clave|1.5 HTTP/1.1",
       "GET /getSQL/validator2/V01,M,0,0|001|M|V01|*****|1.5 HTTP/1.1"},
      // The JSON family decodes with HTMLDECODE first.
      {"validator=001%7CM%7CV01%7Ccl%2Bve", "validator=001|M|V01|*****"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskSignInText(c.in), c.out) << c.in;
  }
}

TEST(SecretsTest, JsonPasswordMembersAreMaskedWhateverTheirForm) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"datos":{"email":"a@b.cl","clave":"sol2026"}})",
       R"({"datos":{"email":"a@b.cl","clave":"*****"}})"},
      // Every password member, blanks around the colon, any value kind.
      {R"({"clave" : "x\"y,}","clavenueva":12345,"clavectc":{"a":["]"]}})",
       R"({"clave" : "*****","clavenueva":"*****","clavectc":"*****"})"},
      // An escaped name is the same member to the JSON reader.
      {R"({"cl\u0061ve":"secreta"})", R"({"cl\u0061ve":"*****"})"},
      // Names that only look alike, and "clave" as a value, stay.
      {R"({"claves":"a","Clave":"b","x":"clave"})",
       R"({"claves":"a","Clave":"b","x":"clave"})"},
      // Cut short: the rest of the text is the value.
      {R"({"clave":"sin cierre)", R"({"clave":"*****")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskJsonPasswords(c.in), c.out) << c.in;
  }
}

TEST(SecretsTest, JsonRequestsAreMaskedInTheirDecodedForm) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"validator3=,M,0,0|{\"datos\":{\"clave\":\"sol2026\"}}",
       "validator3=,M,0,0|{\"datos\":{\"clave\":\"*****\"}}"},
      {"validator3=%2CM%2C0%2C0%7C%7B%22clave%22%3A%22sol2026%22%7D",
       "validator3=,M,0,0|{\"clave\":\"*****\"}"},
      {"GET /getJSON?validator3=%7B%22clavectc%22:%22abcde%22%7D HTTP/1.0",
       "GET /getJSON?validator3={\"clavectc\":\"*****\"} HTTP/1.0"},
      // No password member: unchanged, still encoded.
      {"validator3=%7B%22email%22%3A%22a%40b.cl%22%7D",
       "validator3=%7B%22email%22%3A%22a%40b.cl%22%7D"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskSignInText(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace kelmar
