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
      // Codes the command table refuses still carry the typed password.
      {"validarclave|M1|V01|x", "validarclave|M1|V01|*****"},
      {" 001 |M1|V01|x", " 001 |M1|V01|*****"},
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
    EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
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
    EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
  }
}

TEST(SecretsTest, SessionTokensAreMaskedLikePasswords) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      // A portal request's token, as sent and percent-encoded.
      {R"({"consulta":"ESTADOCUENTA","sesion":"0a1b.c2d3","koen":"7"})",
       R"({"consulta":"ESTADOCUENTA","sesion":"*****","koen":"7"})"},
      {"validator3=%7B%22sesion%22%3A%220a1b.c2d3%22%7D",
       "validator3={\"sesion\":\"*****\"}"},
      // The sign-in replies that hand tokens out.
      {R"({"consulta":"WEBLOGIN","sesionid":"0a1b.c2d3","estado":{}})",
       R"({"consulta":"WEBLOGIN","sesionid":"*****","estado":{}})"},
      {"JSON a devolver=[{\"sesionid\":\"ff00\"}]\r\n",
       "JSON a devolver=[{\"sesionid\":\"*****\"}]\r\n"},
      // A reply wrapped into another without escaping its quotes.
      {R"([{ "campo001": "{"consulta":"X","sesionid":"ff00"}" }])",
       R"([{ "campo001": "{"consulta":"X","sesionid":"*****"}" }])"},
      // A request echoed in a reply's string.
      {R"({"consulta":"{\"sesion\":\"ff00\",\"clave\":12}"})",
       R"({"consulta":"{\"sesion\":\"*****\",\"clave\":\"*****\"}"})"},
      // Names that only look alike stay.
      {R"({"sesiones":"3","x":"sesion"})", R"({"sesiones":"3","x":"sesion"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
  }
}

// Requests that no processor recognised, or that reach a log in a form the
// processors would decode further, keep no password either.
TEST(SecretsTest, EveryDecodingOfAnyFormIsMasked) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      // A leading blank makes the command unknown, not its password public.
      {"validator=%20001|PDA-7|V01|vend1|1.5.3|RUTA",
       "validator= 001|PDA-7|V01|*****|1.5.3|RUTA"},
      {"VALIDATOR=Validarclave|PDA-7|V01|vend1",
       "VALIDATOR=Validarclave|PDA-7|V01|*****"},
      // Bars encoded twice: one decoding shows no sign-in, the next does.
      {"validator2=V01,PDA-7,0,0%257C001%257CPDA-7%257CV01%257Cvend1%257C1.5",
       "validator2=V01,PDA-7,0,0|001|PDA-7|V01|*****|1.5"},
      {"001%25257CM%25257CV01%25257Cvend1", "001|M|V01|*****"},
      // A journal line: the command text alone, after the journal's one
      // decoding.
      {"%30%30%31|PDA-7|V01|vend1|1.5.3", "001|PDA-7|V01|*****|1.5.3"},
      // A password holding an encoded bar is masked whole before decoding
      // could split it.
      {"validator=001|M|V01|ab%7Ccd|1.5", "validator=001|M|V01|*****|1.5"},
      // Text without a secret stays as it came, encoded or not.
      {"validator=002|001|", "validator=002|001|"},
      {"validator=003%7CV01%7C1", "validator=003%7CV01%7C1"},
      {"SELECT KOFU FROM TABFU WHERE KOFU='001' AND X LIKE 'A%25'",
       "SELECT KOFU FROM TABFU WHERE KOFU='001' AND X LIKE 'A%25'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace kelmar
