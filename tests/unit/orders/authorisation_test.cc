// The pieces of remote authorisation and web-shop creation that need no
// database: the submitted form, the signature, the time text, the page
// frame and the customer code of a tax id.
#include "orders/authorisation.h"

#include <gtest/gtest.h>

#include <string>

#include "mobile/webshop_customer.h"
#include "orders/authorisation_sign.h"
#include "orders/authorisation_text.h"

namespace kelmar {
namespace {

TEST(AuthorisationTest, SubmittedFormIsCutBeforeDecoding) {
  struct Case {
    std::string raw;
    FormFields fields;
  } cases[] = {
      // As a browser sends it: the hidden first field ends in "%7C".
      {"W1001%7C&koen=76111111&nokoen=A%26B+Ltda.&dien=x%3Dy%7Cz&obs=",
       {{"koen", "76111111"},
        {"nokoen", "A&B Ltda."},
        {"dien", "x=y|z"},
        {"obs", ""}}},
      // As typed into curl, with "|" and an empty piece in the middle.
      {"W1001|koen=1&&suen=+002+&aceptar",
       {{"koen", "1"}, {"suen", " 002 "}, {"aceptar", ""}}},
      {"W1001%7c&a=%zz%4", {{"a", "%zz%4"}}},
      {"W1001", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadSubmittedForm(c.raw), c.fields) << c.raw;
  }
  std::string value;
  FormFields form = ReadSubmittedForm("W1001|OBSDELRECHAZO=no&koen=1");
  EXPECT_TRUE(FormField(form, "obsdelrechazo", &value));
  EXPECT_EQ(value, "no");
  EXPECT_FALSE(FormField(form, "sien", &value));
}

TEST(AuthorisationTest, SignatureIsTheHmacOfTheFiveRequestData) {
  // As `openssl dgst -sha256 -hmac secreto` computes it (README).
  EXPECT_EQ(AuthorisationSignature("secreto", {"76555555", "", "20261210",
                                               "32400", "jefe@alerces.cl"}),
            "9c5921c8f9afd8e114da95c924dda9f55a8388e87babe19749025b9a4b73b41e");
}

TEST(AuthorisationTest, TimesAndPages) {
  EXPECT_EQ(LAHORA(32400), "09:00");
  EXPECT_EQ(LAHORA(45296, true), "12:34:56");
  EXPECT_EQ(LAHORA(86399 + 86400 + 1), "00:00");
  EXPECT_EQ(HTMLSOLOCONINFO("A<br>B"),
            "<html><head>  <title>Sistema de Autorizaciones Remotas</title>"
            "<meta name='generador' content='Autorizaciones Remotas via-mail "
            "KELMAR'><meta http-equiv='Content-Type' content='text/html; "
            "charset=windows-1252'></head><body><font face='verdana' "
            "size=2><br>A<br>B</font><br></body></html>\r\n");
  EXPECT_EQ(HtmlEscape("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d&#39;");
}

TEST(AuthorisationTest, CustomerCodeOfTaxId) {
  struct Case {
    const char* tax_id;
    const char* code;
    bool valid;
  } cases[] = {
      {"7654321-K", "07654321", true},  {" 7.654.321-K ", "07654321", true},
      {"12345678-9", "12345678", true}, {"1-9", "00000001", true},
      {"7654321", "00000000", false},   {"-5", "00000000", false},
      {"12a4-5", "000012a4", false},    {"123456789-0", "123456789", false},
  };
  for (const Case& c : cases) {
    std::string code;
    EXPECT_EQ(CustomerCodeOfTaxId(c.tax_id, &code), c.valid) << c.tax_id;
    EXPECT_EQ(code, c.code) << c.tax_id;
  }
}

}  // namespace
}  // namespace kelmar
