/*
 * Tests signed web session tokens. SignWebSession writes the hex of "kind|customer|expiry|nonce",
 * a dot and the hex HMAC-SHA256 of that text. ReadWebSession refuses any token whose MAC, layout,
 * key or expiry does not hold. WebSession::Allows restricts a contact session ('C') to its own
 * customer and lets a staff session ('F') through for every customer. The helpers recompute the
 * MAC with OpenSSL, so tests can sign texts of any layout. The second fixture drives
 * CheckWebSession, which takes its key from WebSrv32.ini and its time from the context clock.
 */
#include "jsonapi/web_session.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "support/context_fixture.h"

namespace kelmar {
namespace {

using testing::ScriptedContextTest;

constexpr char kKey[] = "clave-de-prueba";

// Lowercase hex, high nibble first, two digits per byte.
std::string Hex(std::string_view text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The hex HMAC-SHA256 of `text` under kKey, computed here independently.
std::string MacOf(std::string_view text) {
  // EVP_MAX_MD_SIZE fits any digest; for SHA-256, len comes back as 32.
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // sizeof kKey - 1 leaves out the terminating NUL, so the key is the 15 visible characters.
  HMAC(EVP_sha256(), kKey, sizeof kKey - 1,
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac,
       &len);
  return Hex(std::string_view(reinterpret_cast<const char*>(mac), len));
}

// Decodes pairs of hex digits. An odd last digit is dropped, and a non-hex pair makes std::stoi
// throw.
std::string Unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(
        std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

TEST(WebSessionToken, ContactTokenAllowsItsCustomerOnly) {
  auto now = std::chrono::system_clock::now();
  // The spaces around the customer are trimmed when signing, so koen holds the bare code.
  std::string token = SignWebSession(kKey, 'C', " 76111111 ", now);
  WebSession s = ReadWebSession(kKey, token, now);
  ASSERT_TRUE(s.valid);
  EXPECT_FALSE(s.staff);
  EXPECT_EQ(s.koen, "76111111");
  EXPECT_TRUE(s.Allows("76111111"));
  // Trailing spaces are ignored when checking, but an extra digit, another code or an empty code
  // is refused.
  EXPECT_TRUE(s.Allows("76111111   "));
  EXPECT_FALSE(s.Allows("77222222"));
  EXPECT_FALSE(s.Allows(""));
  EXPECT_FALSE(s.Allows("761111110"));
}

TEST(WebSessionToken, StaffTokenAllowsEveryCustomer) {
  auto now = std::chrono::system_clock::now();
  WebSession s =
      ReadWebSession(kKey, SignWebSession(kKey, 'F', "ADM", now), now);
  ASSERT_TRUE(s.valid);
  EXPECT_TRUE(s.staff);
  EXPECT_TRUE(s.Allows("76111111"));
  EXPECT_TRUE(s.Allows("77222222"));
}

TEST(WebSessionToken, LayoutAndFreshNonce) {
  // Issued at 10:00, so the text carries 18:00 of the same day as its expiry, eight hours on.
  auto now = FromLocalTime(LocalTime{2026, 12, 13, 10, 0, 0, 0, 0});
  std::string a = SignWebSession(kKey, 'C', "76111111", now);
  std::string b = SignWebSession(kKey, 'C', "76111111", now);
  // Two tokens signed at the same instant still differ, so each one gets a fresh nonce.
  EXPECT_NE(a, b);
  size_t dot = a.find('.');
  ASSERT_NE(dot, std::string::npos);
  EXPECT_EQ(a.size() - dot - 1, 64u);  // hex of 32 MAC bytes
  std::string text = Unhex(a.substr(0, dot));
  EXPECT_EQ(text.substr(0, 26), "C|76111111|20261213180000|");
  // The 26-character prefix is followed by a 32-character nonce.
  EXPECT_EQ(text.size(), 26u + 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef."), std::string::npos);
}

TEST(WebSessionToken, TamperedOrForeignTokensAreRefused) {
  auto now = std::chrono::system_clock::now();
  std::string good = SignWebSession(kKey, 'C', "76111111", now);
  size_t dot = good.find('.');
  std::string text = Unhex(good.substr(0, dot));
  std::string mac = good.substr(dot + 1);

  // In the text, index 2 starts the 8-digit customer and index 11 starts the expiry's year. Each
  // change below keeps the original MAC, so the MAC no longer matches.
  std::string other_customer = text;
  other_customer.replace(2, 8, "77222222");
  std::string as_staff = text;
  as_staff[0] = 'F';
  std::string later = text;
  later.replace(11, 4, "2099");
  std::string flipped_mac = mac;
  flipped_mac[10] = flipped_mac[10] == '0' ? '1' : '0';
  // The MAC hex must be lowercase: upper-casing the whole token makes it invalid.
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));

  struct Case {
    const char* name;
    std::string token;
    std::string key;
  };
  const Case cases[] = {
      {"other customer, same mac", Hex(other_customer) + "." + mac, kKey},
      {"contact turned staff", Hex(as_staff) + "." + mac, kKey},
      {"expiry moved", Hex(later) + "." + mac, kKey},
      {"mac changed", good.substr(0, dot + 1) + flipped_mac, kKey},
      {"mac cut short", good.substr(0, good.size() - 2), kKey},
      {"other key", good, "otra-clave"},
      {"upper case", upper, kKey},
      {"no mac", good.substr(0, dot), kKey},
      {"empty", "", kKey},
      {"plain id", RandomSessionId(), kKey},
      {"empty key", good, ""},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ReadWebSession(c.key, c.token, now).valid) << c.name;
  }
  // Texts signed with the right key but not laid out as the server lays
  // them out are refused too.
  for (std::string bad :
       {"C|76111111", "X|1|20991231000000|n", "C|1|2099|n", "C20991231000000|n",
        "C|20991231000000|n", "|1|20991231000000|n"}) {
    // Each text is signed with the right key but breaks the layout: a field is missing, the kind
    // is unknown, the expiry is not 14 digits, a separator is missing or the kind is empty.
    EXPECT_FALSE(ReadWebSession(kKey, Hex(bad) + "." + MacOf(bad), now).valid)
        << bad;
  }
  // The smallest accepted layout: a one-character customer and nonce.
  std::string fine = "C|1|20991231000000|n";
  EXPECT_TRUE(ReadWebSession(kKey, Hex(fine) + "." + MacOf(fine), now).valid);
  // An empty customer still gives a valid session, but that session allows nobody, not even an
  // empty or blank code.
  std::string nobody = "C||20991231000000|n";
  WebSession s = ReadWebSession(kKey, Hex(nobody) + "." + MacOf(nobody), now);
  EXPECT_TRUE(s.valid);
  EXPECT_FALSE(s.Allows(""));
  EXPECT_FALSE(s.Allows("  "));
}

// The expiry is exclusive: 8 h less 1 s is still valid, and exactly 8 h is not.
TEST(WebSessionToken, ExpiresEightHoursOn) {
  auto issued = FromLocalTime(LocalTime{2026, 12, 13, 10, 0, 0, 0, 0});
  std::string token = SignWebSession(kKey, 'F', "ADM", issued);
  using std::chrono::hours;
  using std::chrono::seconds;
  EXPECT_TRUE(ReadWebSession(kKey, token, issued).valid);
  EXPECT_TRUE(
      ReadWebSession(kKey, token, issued + hours(8) - seconds(1)).valid);
  EXPECT_FALSE(ReadWebSession(kKey, token, issued + hours(8)).valid);
  EXPECT_FALSE(ReadWebSession(kKey, token, issued + hours(30)).valid);
}

TEST(WebSessionToken, RandomIdIs32HexDigits) {
  std::string a = RandomSessionId();
  std::string b = RandomSessionId();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

// The request-level check reads the key from the settings file at each call
// and the time from the context's clock.
class WebSessionRequestTest : public ScriptedContextTest {
 protected:
  WebSessionRequestTest() { ctx_.workdir = dir_.path(); }

  WebSession Check(const nlohmann::json& request) {
    MemberReader root(&request);
    // consulta is "P30". The session is looked up in the parsed request root.
    JsonRequest r{ctx_, root,    "P30",   "0",  "", {},
                  {},   &reply_, &error_, true, {}};
    return CheckWebSession(r);
  }
  void SetKey(const std::string& key) {
    dir_.Write("WebSrv32.ini",
               "[Conexion]\r\nSESIONWEB.CLAVE = " + key + "\r\n");
  }

  std::string reply_;
  bool error_ = false;
};

// With no key set, every request passes and allows any customer. NewContactSession then hands out
// a plain 32-digit random id with no dot or MAC.
TEST_F(WebSessionRequestTest, WithoutKeyEveryRequestPasses) {
  EXPECT_EQ(WebSessionKey(ctx_), "");
  WebSession s = Check(nlohmann::json::object());
  EXPECT_TRUE(s.valid);
  EXPECT_TRUE(s.Allows("cualquiera"));
  std::string id = NewContactSession(ctx_, "76111111");
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(WebSessionRequestTest, WithKeyTheTokenDecides) {
  SetKey(kKey);
  std::string contact = NewContactSession(ctx_, "76111111");
  std::string staff = NewStaffSession(ctx_, "ADM");
  ASSERT_NE(contact.find('.'), std::string::npos);

  WebSession c = Check({{"sesion", contact}});
  EXPECT_TRUE(c.valid);
  EXPECT_TRUE(c.Allows("76111111"));
  EXPECT_FALSE(c.Allows("77222222"));
  EXPECT_TRUE(Check({{"sesion", staff}}).Allows("77222222"));

  EXPECT_FALSE(Check(nlohmann::json::object()).valid);
  EXPECT_FALSE(Check({{"sesion", 12}}).valid);
  EXPECT_FALSE(Check({{"sesion", ""}}).valid);
  // Only a top-level "sesion" string counts: a missing, numeric, empty or nested value is refused.
  EXPECT_FALSE(Check({{"datos", {{"sesion", contact}}}}).valid);

  // The clock, not the wall, ends it.
  clock_.Set(clock_.Now() + std::chrono::hours(9));
  EXPECT_FALSE(Check({{"sesion", contact}}).valid);

  MemberReader root(nullptr);
  JsonRequest r{ctx_, root,    "P30",   "15", "15", {},
                {},   &reply_, &error_, true, {}};
  // Writes the refusal as a normal reply and leaves error_ false.
  RefuseSession(r);
  EXPECT_EQ(
      reply_,
      "{\"consulta\":\"P30\",\"uuid\":\"15\",\"numero\":\"\",\"estado\":"
      "{\"codigo\":\"0\",\"mensaje\":\"Sesion no valida\"},\"lineas\":[]}");
  EXPECT_FALSE(error_);

  // A changed key ends every session.
  clock_.Set(clock_.Now() - std::chrono::hours(9));
  SetKey("otra");
  EXPECT_FALSE(Check({{"sesion", staff}}).valid);
}

}  // namespace
}  // namespace kelmar
