/*
 * Tests the web account rules: turning a 32-bit random draw into a six-digit reset number, the
 * shape of generated reset passwords, and the per-address limit on failed web sign-ins. The
 * sign-in tests share one Context that points at a fixed clock, a failure throttle reading that
 * clock and a temporary working directory. Advancing the clock or writing WebSrv32.ini there
 * changes what the next call sees.
 */
#include "jsonapi/web_account_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "core/throttle.h"
#include "platform/clock.h"
#include "support/temp_dir.h"

namespace kelmar {
namespace {

TEST(WebAccountRulesTest, ResetNumbersCoverTheRangeEvenly) {
  // 2^32 = 4772 * 900000 + 167296: the last 167296 values are drawn again.
  constexpr uint32_t kLimit = 4294800000u;
  struct {
    uint32_t random;
    int number;
  } cases[] = {
      {0, 100000},
      {899999, 999999},
      {900000, 100000},
      {kLimit - 1, 999999},
      {kLimit, -1},
      {UINT32_MAX, -1},
      {123456789, 100000 + 123456789 % 900000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResetNumberFromRandom(c.random), c.number) << c.random;
  }
}

TEST(WebAccountRulesTest, ResetPasswordsAreSixDigitsNotStartingWithZero) {
  std::set<std::string> seen;
  // The drawn values are random, so only their shape and spread are checked.
  for (int i = 0; i < 200; ++i) {
    std::string digits;
    ASSERT_TRUE(NewResetPassword(&digits));
    ASSERT_EQ(digits.size(), 6u) << digits;
    EXPECT_NE(digits[0], '0') << digits;
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
    seen.insert(digits);
  }
  // 200 draws from 900000 values: a repeat or two at most, never a
  // constant.
  EXPECT_GT(seen.size(), 190u);
}

class WebSignInLimitTest : public ::testing::Test {
 protected:
  // Every pointer in ctx_ is to a member of this fixture, so the context is only valid while the
  // fixture lives.
  WebSignInLimitTest() : clock_(LocalTime{2026, 12, 11, 9, 0, 0, 0, 5}) {
    ctx_.clock = &clock_;
    ctx_.signin_throttle = &throttle_;
    ctx_.workdir = dir_.path();
  }
  void Advance(std::chrono::seconds s) { clock_.Set(clock_.Now() + s); }

  testing::TempDir dir_;
  FixedClock clock_;
  // throttle_ is declared after clock_, so the clock it is given is already constructed.
  FailureThrottle throttle_{&clock_};
  Context ctx_;
};

// The address key is trimmed and compared without case, so the fifth failure, sent with spaces and
// capitals, counts against the same address. The shut lasts 900 s: it is still on at 899 s and off
// at 900 s.
TEST_F(WebSignInLimitTest, FiveFailuresShutTheAddressForFifteenMinutes) {
  for (int i = 0; i < 4; ++i) {
    WebSignInFailed(ctx_, "compras@elsol.cl");
    EXPECT_FALSE(WebSignInShut(ctx_, "compras@elsol.cl")) << i;
  }
  // The address counts as the database compares it.
  WebSignInFailed(ctx_, " Compras@ElSol.CL ");
  EXPECT_TRUE(WebSignInShut(ctx_, "compras@elsol.cl"));
  EXPECT_TRUE(WebSignInShut(ctx_, "COMPRAS@elsol.cl  "));
  EXPECT_FALSE(WebSignInShut(ctx_, "pagos@losandes.cl"));
  // A device sign-in of the same text is another key.
  EXPECT_NE(WebSignInKey("compras@elsol.cl"), "compras@elsol.cl");
  Advance(std::chrono::seconds(15 * 60 - 1));
  EXPECT_TRUE(WebSignInShut(ctx_, "compras@elsol.cl"));
  Advance(std::chrono::seconds(1));
  EXPECT_FALSE(WebSignInShut(ctx_, "compras@elsol.cl"));
}

// A pass clears the count, so the single failure that follows is the first of a new run. The
// limits are read from the settings file when they are needed, so the file written mid-test takes
// effect at once: 2 attempts and 60 s.
TEST_F(WebSignInLimitTest, ASuccessForgetsAndTheSettingsApplyAtOnce) {
  for (int i = 0; i < 4; ++i) WebSignInFailed(ctx_, "a@b.cl");
  WebSignInPassed(ctx_, "A@B.cl");
  WebSignInFailed(ctx_, "a@b.cl");
  EXPECT_FALSE(WebSignInShut(ctx_, "a@b.cl"));

  dir_.Write("WebSrv32.ini",
             "[SESION]\r\nCLAVEWEB.INTENTOS=2\r\nCLAVEWEB.MINUTOS=1\r\n");
  WebSignInLimits limits = ReadWebSignInLimits(ctx_);
  EXPECT_EQ(limits.attempts, 2);
  EXPECT_EQ(limits.window, std::chrono::minutes(1));
  WebSignInFailed(ctx_, "c@d.cl");
  WebSignInFailed(ctx_, "c@d.cl");
  EXPECT_TRUE(WebSignInShut(ctx_, "c@d.cl"));
  Advance(std::chrono::seconds(60));
  EXPECT_FALSE(WebSignInShut(ctx_, "c@d.cl"));
}

}  // namespace
}  // namespace kelmar
