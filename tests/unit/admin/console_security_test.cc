// The console's gatekeeping without sockets: request heads, form decoding,
// Host and Origin, sessions and the password hash.
#include "admin/console_security.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "admin/console_http.h"
#include "admin/console_password.h"
#include "admin/console_server.h"
#include "platform/clock.h"

namespace kelmar {
namespace {

// ParseConsoleHead returns 0 for an accepted head and otherwise the status to answer with. The
// cases show 505 for HTTP/2.0, 501 for PUT and chunked bodies, 413 for a Content-Length one over
// 1048576, and 400 for the other malformed heads.
TEST(ConsoleHttpTest, HeadsAndTheirRefusals) {
  struct Case {
    const char* head;
    int status;
  };
  // A second Host header is refused even with the same value, or with a name that differs only in
  // case. A Host with user info or an empty value is refused as well.
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: a", 0},
      {"POST /maquinas?x=1 HTTP/1.0\r\nContent-Length: 12", 0},
      {"GET / HTTP/2.0", 505},
      {"PUT / HTTP/1.1", 501},
      {"GET  / HTTP/1.1", 400},
      {"GET http://x/ HTTP/1.1", 400},
      {"GET / HTTP/1.1\r\nsin dos puntos", 400},
      {"GET / HTTP/1.1\r\nBad Name: x", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 1048577", 413},
      {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2", 400},
      {"POST / HTTP/1.1\r\nContent-Length: -1", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked", 501},
      {"GET /%zz HTTP/1.1", 400},
      {"GET /%00 HTTP/1.1", 400},
      {"GET / HTTP/1.1\r\nHost: a\r\nHost: a", 400},
      {"GET / HTTP/1.1\r\nHost: localhost:8070\r\nhost: evil.example.com", 400},
      {"GET / HTTP/1.1\r\nHost: localhost:8070@evil.example.com", 400},
      {"GET / HTTP/1.1\r\nHost:", 400},
  };
  for (const Case& c : cases) {
    ConsoleHttpHead head;
    EXPECT_EQ(ParseConsoleHead(c.head, &head), c.status) << c.head;
  }
  // For a good head, the path comes back percent-decoded to UTF-8 and the query is split off as
  // sent. Header names match whatever their case, and the Host value loses its surrounding blanks.
  ConsoleHttpHead head;
  ASSERT_EQ(ParseConsoleHead("POST /m%C3%A1quinas?desde=3 HTTP/1.1\r\n"
                             "HOST:  127.0.0.1:8070 \r\nContent-Length: 7",
                             &head),
            0);
  EXPECT_EQ(head.path, "/m\xC3\xA1quinas");
  EXPECT_EQ(head.query, "desde=3");
  EXPECT_EQ(head.Field("host"), "127.0.0.1:8070");
  EXPECT_EQ(head.content_length, 7u);
}

// DecodeForm turns '+' into a blank and decodes escapes. For a repeated name, fields keeps the
// first value ("1 2") while lists keeps all values in order. A name without '=' is still present.
TEST(ConsoleHttpTest, FormsDecodeAsUtf8AndKeepRepeatedFields) {
  ConsoleRequest r;
  ASSERT_TRUE(DecodeForm("a=1+2&b=%C3%B1&a=x%26y&vacio=&solo", &r));
  EXPECT_EQ(r.fields["a"], "1 2");
  EXPECT_EQ(r.fields["b"], "\xC3\xB1");
  EXPECT_EQ(r.lists["a"], (std::vector<std::string>{"1 2", "x&y"}));
  EXPECT_EQ(r.fields["vacio"], "");
  EXPECT_EQ(r.fields.count("solo"), 1u);
  ConsoleRequest bad;
  // A bad escape, a cut or invalid UTF-8 sequence, or a decoded NUL makes the whole form fail.
  EXPECT_FALSE(DecodeForm("a=%FF", &bad));    // not UTF-8
  EXPECT_FALSE(DecodeForm("a=%C3", &bad));    // cut sequence
  EXPECT_FALSE(DecodeForm("a=%4", &bad));     // cut escape
  EXPECT_FALSE(DecodeForm("a=b%00c", &bad));  // NUL
}

// Even a redirect with an empty body carries the content policy, nosniff and no-store headers and
// Content-Length 0.
TEST(ConsoleHttpTest, EveryAnswerCarriesTheSecurityHeaders) {
  ConsoleResponse r = ConsoleRedirect("/");
  std::string text = SerializeConsoleResponse(r, false);
  for (const char* h :
       {"HTTP/1.1 303 See Other\r\n", "Location: /\r\n",
        "Content-Security-Policy: default-src 'self'; frame-ancestors "
        "'none'\r\n",
        "X-Content-Type-Options: nosniff\r\n", "Cache-Control: no-store\r\n",
        "Content-Length: 0\r\n"}) {
    EXPECT_NE(text.find(h), std::string::npos) << h << text;
  }
  // CookieValue matches the whole cookie name, so "xkelmar_consola" does not count as
  // kelmar_consola.
  EXPECT_EQ(CookieValue("a=1; kelmar_consola=abc; b=2", "kelmar_consola"),
            "abc");
  EXPECT_EQ(CookieValue("xkelmar_consola=abc", "kelmar_consola"), "");
}

TEST(ConsoleSecurityTest, HostMustNameThisConsole) {
  const std::vector<std::string> names = {"consola.example.com"};
  struct Case {
    const char* host;
    const char* bound;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1:8070", "127.0.0.1", true},
      {"localhost:8070", "127.0.0.1", true},
      {"LOCALHOST", "127.0.0.1", true},
      {"Consola.Example.com", "127.0.0.1", true},
      {"evil.example.com:8070", "127.0.0.1", false},  // DNS rebinding
      {"127.0.0.2:8070", "127.0.0.1", false},
      {"", "127.0.0.1", false},
      {"[::1]:8070", "::1", true},
      {"10.1.2.3:8070", "0.0.0.0", true},
      {"evil.example.com", "0.0.0.0", false},
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.4", "10.1.2.3", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostAllowed(c.host, c.bound, names), c.allowed)
        << c.host << " on " << c.bound;
  }
}

// HostWellFormed accepts a name or IPv4 literal with an optional port of digits from 1 to 65535,
// or an IPv6 literal in brackets. It refuses user info, blanks, slashes, percent signs, a signed
// or empty port, and a bare IPv6 address.
TEST(ConsoleSecurityTest, HostMustBeWellFormed) {
  struct Case {
    const char* host;
    bool well_formed;
  };
  const Case cases[] = {
      {"localhost", true},
      {"127.0.0.1:8070", true},
      {"consola.example.com:443", true},
      {"mi_consola-2.example.com", true},
      {"[::1]", true},
      {"[::1]:8070", true},
      {"host:65535", true},
      {"", false},
      {"localhost:8070@evil.example.com", false},  // user info
      {"user@localhost", false},
      {"localhost:", false},  // empty port
      {"localhost:0", false},
      {"localhost:65536", false},
      {"localhost:080700", false},
      {"localhost:80a", false},
      {"localhost:+80", false},
      {"a:1:2", false},
      {"::1", false},  // IPv6 without brackets
      {"[::1", false},
      {"[]:80", false},
      {"[no-es-ipv6]", false},
      {"[::1]x", false},
      {"[::1]:", false},
      {"local host", false},
      {"localhost/x", false},
      {"evil.example.com%2f", false},
      {":8070", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostWellFormed(c.host), c.well_formed) << c.host;
  }
  // The whole host may be 253 characters: 253 pass and 254 fail.
  EXPECT_TRUE(HostWellFormed(std::string(253, 'a')));
  EXPECT_FALSE(HostWellFormed(std::string(254, 'a')));
}

// NewKey gives a different key on each call. IsKey accepts 64 lower-case hex characters, and the
// refused cases show that wrong length, upper case or a letter past f fail.
TEST(ConsoleSecurityTest, FormTokensAreBoundToTheirKeyAndTheirRun) {
  FormTokens tokens;
  std::string key = tokens.NewKey();
  ASSERT_TRUE(FormTokens::IsKey(key)) << key;
  EXPECT_NE(tokens.NewKey(), key);
  // TokenFor gives the same token for a key on repeated calls within one FormTokens. It differs
  // between keys, and another instance gives another token for the same key.
  std::string token = tokens.TokenFor(key);
  EXPECT_EQ(token.size(), 64u);
  EXPECT_NE(token, key);
  EXPECT_EQ(tokens.TokenFor(key), token);
  EXPECT_NE(tokens.TokenFor(tokens.NewKey()), token);
  // Another run of the server draws another secret.
  FormTokens other;
  EXPECT_NE(other.TokenFor(key), token);
  for (const std::string& bad :
       {std::string(), std::string(63, 'a'), std::string(65, 'a'),
        std::string(64, 'A'), std::string(63, 'a') + "g"}) {
    EXPECT_FALSE(FormTokens::IsKey(bad)) << bad;
  }
}

// The waits double from 1 s after each failure and stop at 30 s: 1, 2, 4, 8, 16, 30, 30. In each
// round, 1 ms before the wait ends it still reports 1 s, and at its end it reports 0.
TEST(ConsoleSecurityTest, SignInDelayGrowsToHalfAMinuteAndIsForgotten) {
  FixedClock clock(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5});
  SignInDelay delay(&clock);
  const std::string ip = "10.0.0.7";
  EXPECT_EQ(delay.Wait(ip), 0);
  // Each failure made as soon as the previous wait is over.
  const long long waits[] = {1, 2, 4, 8, 16, 30, 30};
  for (long long expected : waits) {
    delay.RecordFailure(ip);
    EXPECT_EQ(delay.Wait(ip), expected);
    clock.Set(clock.Now() + std::chrono::milliseconds(expected * 1000 - 1));
    EXPECT_EQ(delay.Wait(ip), 1);  // rounded up, never "0 s"
    clock.Set(clock.Now() + std::chrono::milliseconds(1));
    EXPECT_EQ(delay.Wait(ip), 0);
  }
  EXPECT_EQ(delay.Wait("10.0.0.8"), 0);  // only that address waits

  // Quiet for a quarter of an hour: the count starts again.
  clock.Set(clock.Now() + SignInDelay::kForget);
  delay.RecordFailure(ip);
  EXPECT_EQ(delay.Wait(ip), 1);
  delay.RecordFailure(ip);
  delay.RecordSuccess(ip);
  EXPECT_EQ(delay.Wait(ip), 0);
  delay.RecordFailure(ip);
  EXPECT_EQ(delay.Wait(ip), 1);  // a success forgets the count too
}

// Failures are grouped by address. IPv6 addresses sharing their first 64 bits share a wait, and an
// IPv4-mapped address counts as its IPv4 address. Neighbouring IPv4 addresses stay separate.
TEST(ConsoleSecurityTest, SignInDelayCountsAddressesAndIsBounded) {
  FixedClock clock(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5});
  SignInDelay delay(&clock);
  struct Case {
    const char* failed;
    const char* asking;
    bool waits;
  };
  const Case cases[] = {
      {"2001:db8:1:2::1", "2001:db8:1:2:ffff::9", true},  // same /64
      {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
      {"::ffff:10.1.1.1", "10.1.1.1", true},
      {"10.1.1.1", "10.1.1.2", false},
  };
  for (const Case& c : cases) {
    SignInDelay fresh(&clock);
    fresh.RecordFailure(c.failed);
    EXPECT_EQ(fresh.Wait(c.asking) > 0, c.waits) << c.failed << " " << c.asking;
  }

  // A flood of addresses keeps the table bounded; the oldest goes first.
  for (size_t i = 0; i <= SignInDelay::kMaxAddresses; ++i) {
    // Each failure gets its own instant 1 µs after the last, so the table can rank them by age. i
    // runs to kMaxAddresses inclusive, one address more than the table keeps, named
    // 10.2.(i/256).(i%256): i=0 gives 10.2.0.0.
    clock.Set(clock.Now() + std::chrono::microseconds(1));
    delay.RecordFailure("10.2." + std::to_string(i / 256) + "." +
                        std::to_string(i % 256));
  }
  EXPECT_EQ(delay.size(), SignInDelay::kMaxAddresses);
  EXPECT_EQ(delay.Wait("10.2.0.0"), 0);
  EXPECT_GT(delay.Wait("10.2.0.1"), 0);
}

// OriginAllowed takes the Origin, the Host and whether TLS is on. An empty Origin passes. https is
// refused without TLS and accepted with it. "null", another host or another port is refused.
TEST(ConsoleSecurityTest, OriginMustBeOwn) {
  EXPECT_TRUE(OriginAllowed("", "127.0.0.1:8070", false));
  EXPECT_TRUE(OriginAllowed("http://127.0.0.1:8070", "127.0.0.1:8070", false));
  EXPECT_FALSE(
      OriginAllowed("https://127.0.0.1:8070", "127.0.0.1:8070", false));
  EXPECT_TRUE(OriginAllowed("https://127.0.0.1:8070", "127.0.0.1:8070", true));
  EXPECT_FALSE(OriginAllowed("null", "127.0.0.1:8070", false));
  EXPECT_FALSE(
      OriginAllowed("http://evil.example.com", "127.0.0.1:8070", false));
  EXPECT_FALSE(OriginAllowed("http://127.0.0.1:9999", "127.0.0.1:8070", false));
}

// Create(signed_in, &session) gives 64-character ids, distinct per session, each with a CSRF value
// other than its id. Find rejects an empty or altered id.
TEST(ConsoleSecurityTest, SessionsExpireWhenIdleOrOld) {
  FixedClock clock(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5});
  ConsoleSessions sessions(&clock);
  ConsoleSessions::Session a, b, found;
  ASSERT_TRUE(sessions.Create(true, &a));
  ASSERT_TRUE(sessions.Create(false, &b));
  EXPECT_EQ(a.id.size(), 64u);
  EXPECT_NE(a.id, b.id);
  EXPECT_NE(a.csrf, a.id);
  EXPECT_FALSE(sessions.Find("", &found));
  EXPECT_FALSE(sessions.Find(a.id + "0", &found));

  // Used every 29 minutes, a session lives until its 12 hours are up.
  auto start = clock.Now();
  // i runs from 1 to 24 (29 × 24 = 696 minutes, below 720), and each Find within 29 minutes keeps
  // a; yet at 12 hours from creation it is gone. b was never looked up, so it lapsed from
  // idleness.
  for (int i = 1; i * 29 < 12 * 60; ++i) {
    clock.Set(start + std::chrono::minutes(29 * i));
    ASSERT_TRUE(sessions.Find(a.id, &found)) << i;
    EXPECT_EQ(found.csrf, a.csrf);
    EXPECT_TRUE(found.signed_in);
  }
  clock.Set(start + std::chrono::hours(12));
  EXPECT_FALSE(sessions.Find(a.id, &found));
  // b was left alone for more than 30 minutes.
  EXPECT_FALSE(sessions.Find(b.id, &found));

  ConsoleSessions::Session c, d;
  ASSERT_TRUE(sessions.Create(true, &c));
  ASSERT_TRUE(sessions.Create(true, &d));
  // After 29 minutes both sessions are within the idle limit, so losing d below comes from
  // RemoveAllBut, not from expiry.
  clock.Set(clock.Now() + std::chrono::minutes(29));
  sessions.RemoveAllBut(c.id);
  EXPECT_TRUE(sessions.Find(c.id, &found));
  EXPECT_FALSE(sessions.Find(d.id, &found));
  sessions.Remove(c.id);
  EXPECT_FALSE(sessions.Find(c.id, &found));
}

TEST(ConsolePasswordTest, MatchesPythonHashlib) {
  // hashlib.pbkdf2_hmac('sha256', pw, bytes(range(16)), n, 32)
  std::string salt;
  // The salt is the 16 bytes 0 to 15, built byte by byte. The stored form is
  // "pbkdf2-sha256$iterations$salt$hash", with salt and hash in Base64.
  for (int i = 0; i < 16; ++i) salt += static_cast<char>(i);
  EXPECT_EQ(ConsolePasswordHash("clave-de-prueba", salt, 1000),
            "pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==$"
            "zaTXFs9HC85hNUpFCeIkD+ife1KfANC0hzbrsfmGGtg=");
  const std::string stored =
      "pbkdf2-sha256$600000$AAECAwQFBgcICQoLDA0ODw==$"
      "ddfCxiVFje2wYfZUhsjNPUh7yfpWD+mCAt6gI7cb5JY=";
  // The literal is split so that "a" is not read as a further hex digit of the \xB1 escape. The
  // ASCII spelling without that byte pair must fail.
  EXPECT_TRUE(
      VerifyConsolePassword("contrase\xC3\xB1"
                            "a",
                            stored));
  EXPECT_FALSE(VerifyConsolePassword("contrasena", stored));

  // A new hash uses 600000 iterations and a new salt each time, so two hashes of one password
  // differ yet both verify.
  std::string fresh = NewConsolePasswordHash("otra-clave");
  EXPECT_EQ(fresh.rfind("pbkdf2-sha256$600000$", 0), 0u) << fresh;
  EXPECT_TRUE(VerifyConsolePassword("otra-clave", fresh));
  EXPECT_NE(NewConsolePasswordHash("otra-clave"), fresh);  // fresh salt

  // Verification fails on a missing field, another algorithm, zero or oversized iteration counts,
  // and a salt that is not Base64.
  for (const char* bad :
       {"", "clave", "pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw==",
        "pbkdf2-sha1$1000$AAECAwQFBgcICQoLDA0ODw==$zaTXFs9HC85hNUpFCeIk",
        "pbkdf2-sha256$0$AAECAwQFBgcICQoLDA0ODw==$zaTX",
        "pbkdf2-sha256$99999999999$AAECAwQFBgcICQoLDA0ODw==$zaTX",
        "pbkdf2-sha256$1000$***$zaTXFs9HC85hNUpFCeIkD+"
        "ife1KfANC0hzbrsfmGGtg="}) {
    EXPECT_FALSE(VerifyConsolePassword("clave-de-prueba", bad)) << bad;
  }
}

}  // namespace
}  // namespace kelmar

namespace kelmar {
namespace {

// The server's checks without sockets, for an address tests may not bind.
TEST(ConsoleServerTest, OffTheMachineWithoutTlsTheLoginPageWarns) {
  FixedClock clock(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5});
  Context ctx;
  ctx.clock = &clock;
  ConsoleEnv env;
  env.ctx = &ctx;
  ConsoleSettings settings;
  settings.address = "10.1.2.3";
  settings.password_hash = ConsolePasswordHash("x", "0123456789abcdef", 1);
  settings.names = {"consola.example.com"};
  ConsoleServer server(env, settings);
  std::vector<std::string> warnings;
  auto get = [&](const std::string& host, const std::string& path) {
    ConsoleHttpHead head;
    EXPECT_EQ(
        ParseConsoleHead("GET " + path + " HTTP/1.1\r\nHost: " + host, &head),
        0);
    bool stop = false;
    return server.Handle(head, "", "10.9.9.9", &stop);
  };
  ConsoleResponse login = get("consola.example.com", "/entrar");
  EXPECT_EQ(login.status, 200);
  EXPECT_NE(login.body.find("id=\"aviso-tls\""), std::string::npos);
  EXPECT_EQ(login.body.find("id=\"aviso-abierta\""), std::string::npos);
  EXPECT_EQ(get("10.1.2.3:8070", "/").status, 303);
  EXPECT_EQ(get("otro.example.com", "/entrar").status, 403);

  // With a certificate and key set, the warning is expected to go and the cookie to carry ";
  // Secure". The loop keeps the result for the last Set-Cookie header.
  settings.certificate = "cert.pem";
  settings.key = "llave.pem";
  ConsoleServer tls(env, settings);
  ConsoleHttpHead head;
  ParseConsoleHead("GET /entrar HTTP/1.1\r\nHost: 10.1.2.3", &head);
  bool stop = false;
  ConsoleResponse r = tls.Handle(head, "", "10.9.9.9", &stop);
  EXPECT_EQ(r.body.find("aviso-tls"), std::string::npos);
  bool secure = false;
  for (const auto& [name, value] : r.headers) {
    if (name == "Set-Cookie")
      secure = value.find("; Secure") != std::string::npos;
  }
  EXPECT_TRUE(secure);
}

}  // namespace
}  // namespace kelmar

namespace kelmar {
namespace {

// A console with a password, driven without sockets on a fixed clock.
class ConsoleSignInTest : public ::testing::Test {
 protected:
  // The server is built last because it takes env_, which must already point at ctx_ with the
  // clock set. The hash uses one iteration with a fixed salt.
  ConsoleSignInTest() : clock_(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5}) {
    ctx_.clock = &clock_;
    env_.ctx = &ctx_;
    settings_.password_hash =
        ConsolePasswordHash("clave-buena", "0123456789abcdef", 1);
    server_ = std::make_unique<ConsoleServer>(env_, settings_);
  }

  struct Answer {
    ConsoleResponse response;
    // Returns the first header with that name, or empty.
    std::string Header(const std::string& name) const {
      for (const auto& [n, v] : response.headers) {
        if (n == name) return v;
      }
      return std::string();
    }
    // The cookie's value set by the answer; empty when none.
    std::string Cookie() const {
      // Takes the text between the first '=' and the first ';', so "kelmar_consola=abc; Path=/"
      // gives "abc". Without a ';', find gives npos and the value runs to the end.
      std::string set = Header("Set-Cookie");
      size_t eq = set.find('=');
      return eq == std::string::npos
                 ? std::string()
                 : set.substr(eq + 1, set.find(';') - eq - 1);
    }
    // The 64 characters after the 19-character text name="csrf" value=", or empty when the page
    // has no such field.
    std::string Token() const {
      size_t at = response.body.find("name=\"csrf\" value=\"");
      return at == std::string::npos ? std::string()
                                     : response.body.substr(at + 19, 64);
    }
  };

  Answer Send(const std::string& method, const std::string& path,
              const std::string& cookie = "", const std::string& body = "") {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1";
    if (!cookie.empty()) text += "\r\nCookie: kelmar_consola=" + cookie;
    ConsoleHttpHead head;
    EXPECT_EQ(ParseConsoleHead(text, &head), 0);
    bool stop = false;
    return Answer{server_->Handle(head, body, "10.9.9.9", &stop)};
  }

  // Signs in through the form; the session's cookie, empty on failure.
  std::string SignIn(const std::string& password) {
    Answer form = Send("GET", "/entrar");
    Answer r = Send("POST", "/entrar", form.Cookie(),
                    "csrf=" + form.Token() + "&clave=" + password);
    return r.response.status == 303 ? r.Cookie() : std::string();
  }

  FixedClock clock_;
  Context ctx_;
  ConsoleEnv env_;
  ConsoleSettings settings_;
  std::unique_ptr<ConsoleServer> server_;
};

// Visits to /entrar beyond kMaxSessions each get a full token, and afterwards the operator's
// session still opens /clave.
TEST_F(ConsoleSignInTest, AnonymousVisitsStoreNoSessionAndEvictNone) {
  std::string operator_session = SignIn("clave-buena");
  ASSERT_FALSE(operator_session.empty());
  // More visits than sessions are kept: none of them is stored.
  for (size_t i = 0; i < ConsoleSessions::kMaxSessions + 5; ++i) {
    Answer visit = Send("GET", "/entrar");
    ASSERT_EQ(visit.response.status, 200);
    ASSERT_EQ(visit.Token().size(), 64u);
  }
  EXPECT_EQ(Send("GET", "/clave", operator_session).response.status, 200);
}

// Two visits get different form keys. Only a cookie together with the token made for it signs in.
// A missing token, another browser's token, a made-up token, or a cookie that is not a key each
// get 403.
TEST_F(ConsoleSignInTest, TheFormsTokenMustMatchItsCookie) {
  Answer a = Send("GET", "/entrar");
  Answer b = Send("GET", "/entrar");
  ASSERT_NE(a.Cookie(), b.Cookie());
  struct Case {
    std::string cookie, token;
    int status;
  };
  const Case cases[] = {
      {"", a.Token(), 403},                     // no cookie
      {b.Cookie(), a.Token(), 403},             // another browser's token
      {a.Cookie(), "", 403},                    // no token
      {a.Cookie(), std::string(64, '0'), 403},  // a made-up one
      {std::string(64, 'z'), a.Token(), 403},   // not a key
      {a.Cookie(), a.Token(), 303},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send("POST", "/entrar", c.cookie,
                   "csrf=" + c.token + "&clave=clave-buena")
                  .response.status,
              c.status)
        << c.cookie << " " << c.token;
  }
  // The key of the login form is not a session.
  EXPECT_EQ(Send("GET", "/clave", a.Cookie()).response.status, 303);
}

// After one wrong password, every attempt during the 1 s wait gets 429 with Retry-After 1, the
// right password included. Those attempts neither count nor lengthen the wait, so once kFirst has
// passed the right password signs in.
TEST_F(ConsoleSignInTest, WrongPasswordsDelayTheRightOneButNeverLockItOut) {
  Answer form = Send("GET", "/entrar");
  auto post = [&](const std::string& password) {
    return Send("POST", "/entrar", form.Cookie(),
                "csrf=" + form.Token() + "&clave=" + password);
  };
  Answer wrong = post("mala");
  EXPECT_EQ(wrong.response.status, 403);
  EXPECT_NE(wrong.response.body.find("Clave incorrecta"), std::string::npos);
  // During the wait nothing is checked and nothing counts, however often
  // it is tried.
  for (int i = 0; i < 20; ++i) {
    Answer early = post(i % 2 == 0 ? "mala" : "clave-buena");
    ASSERT_EQ(early.response.status, 429) << i;
    EXPECT_EQ(early.Header("Retry-After"), "1");
    EXPECT_NE(early.response.body.find("intente de nuevo en 1 s"),
              std::string::npos);
  }
  clock_.Set(clock_.Now() + SignInDelay::kFirst);
  Answer right = post("clave-buena");
  EXPECT_EQ(right.response.status, 303);
  EXPECT_EQ(right.Cookie().size(), 64u);
  // Signing in gives a new 64-character id, not the form key, and that id opens /clave.
  EXPECT_NE(right.Cookie(), form.Cookie());  // a new id at login
  EXPECT_EQ(Send("GET", "/clave", right.Cookie()).response.status, 200);
}

}  // namespace
}  // namespace kelmar
