/*
 * Tests FailureThrottle against a FixedClock, so the end of a window can be reached to the exact
 * second. RecordFailure counts failures per key within a window and returns true only on the
 * failure that reaches the limit. Blocked then reports that key as shut for one window, and
 * RecordSuccess clears the key's count. The last test records failures for one key from four
 * threads at once to check that every failure is counted exactly once.
 */
#include "core/throttle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace kelmar {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

class ThrottleTest : public ::testing::Test {
 protected:
  // The clock only moves when Advance sets it, so every window boundary in these tests is exact.
  ThrottleTest() : clock_(LocalTime{2024, 3, 5, 12, 0, 0, 0, 2}) {}
  void Advance(seconds s) { clock_.Set(clock_.Now() + s); }

  FixedClock clock_;
  // Declared after clock_ so that clock_ is built first, because the throttle is handed a pointer
  // to it.
  FailureThrottle throttle_{&clock_};
};

TEST_F(ThrottleTest, LimitWithinTheWindowShutsTheKeyForOneWindow) {
  // Nine failures, i from 1 to 9, stay below the limit of 10, so none of them shuts the key.
  for (int i = 1; i < 10; ++i) {
    EXPECT_FALSE(throttle_.RecordFailure("u|1.2.3.4", 10, minutes(5))) << i;
    EXPECT_FALSE(throttle_.Blocked("u|1.2.3.4"));
  }
  // The tenth failure reaches the limit, and this is the call that reports the shut.
  EXPECT_TRUE(throttle_.RecordFailure("u|1.2.3.4", 10, minutes(5)));
  EXPECT_TRUE(throttle_.Blocked("u|1.2.3.4"));
  // Other keys are not touched.
  EXPECT_FALSE(throttle_.Blocked("u|1.2.3.5"));
  EXPECT_FALSE(throttle_.Blocked("v|1.2.3.4"));
  // At 299 s of a 300 s window the key is still shut. One more second brings it to 300 s and opens
  // it, so the shut lasts exactly one window.
  Advance(seconds(299));
  EXPECT_TRUE(throttle_.Blocked("u|1.2.3.4"));
  Advance(seconds(1));
  EXPECT_FALSE(throttle_.Blocked("u|1.2.3.4"));
  // The count starts again after the shut time.
  EXPECT_FALSE(throttle_.RecordFailure("u|1.2.3.4", 10, minutes(5)));
}

TEST_F(ThrottleTest, FailuresOlderThanTheWindowDoNotCount) {
  for (int i = 0; i < 9; ++i) throttle_.RecordFailure("k", 10, minutes(5));
  // Exactly 300 s later the nine earlier failures are out of the window, so the next failure
  // counts as 1 of 10.
  Advance(seconds(300));
  // The nine earlier failures left the window.
  EXPECT_FALSE(throttle_.RecordFailure("k", 10, minutes(5)));
  EXPECT_FALSE(throttle_.Blocked("k"));
}

TEST_F(ThrottleTest, SuccessForgetsTheFailures) {
  for (int i = 0; i < 9; ++i) throttle_.RecordFailure("k", 10, minutes(5));
  throttle_.RecordSuccess("k");
  EXPECT_FALSE(throttle_.RecordFailure("k", 10, minutes(5)));
}

// 4 threads × 25 = 100 failures against a limit of 100. A lost count would give shut == 0, and a
// doubled count would report the crossing twice.
TEST_F(ThrottleTest, ManyThreadsCountEveryFailureOnce) {
  // 4 threads x 25 failures of one key with a limit of 100: exactly one
  // failure shuts it.
  std::atomic<int> shut = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        if (throttle_.RecordFailure("k", 100, minutes(5))) ++shut;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(shut.load(), 1);
  EXPECT_TRUE(throttle_.Blocked("k"));
}

}  // namespace
}  // namespace kelmar
