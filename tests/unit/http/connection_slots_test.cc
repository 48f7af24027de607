// The process-wide register of incomplete headers.
#include "http/connection_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kelmar {
namespace {

TEST(ConnectionSlotsTest, CapHoldsAcrossThreads) {
  ConnectionSlots slots(32);
  std::atomic<int> admitted{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        if (slots.Admit("10.0.0.1", nullptr) != 0) ++admitted;
        slots.Admit("10.0.0." + std::to_string(t + 2), nullptr);
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(admitted.load(), 32);
  EXPECT_EQ(slots.Count("10.0.0.1"), 32u);
  EXPECT_EQ(slots.Count(), 32u + 4 * 20);
}

// With a cap of 2, a1 and a2 fill client a and a3 is refused. Releasing a1 frees a place for a4;
// CloseOldest then closes a2 and a4 in admission order, returning the client name, and each closer
// admits one b. Once everything is closed it returns an empty string.
TEST(ConnectionSlotsTest, OldestGoesFirstAndReleasesItsPlace) {
  ConnectionSlots slots(2);
  std::vector<std::string> closed;
  auto closer = [&](const std::string& name) {
    // Called outside the lock: the closer may use the register itself.
    return [&, name] {
      closed.push_back(name);
      EXPECT_NE(slots.Admit("b", nullptr), 0u);
    };
  };
  ConnectionSlots::Id a1 = slots.Admit("a", closer("a1"));
  slots.Admit("a", closer("a2"));
  EXPECT_EQ(slots.Admit("a", closer("a3")), 0u);  // the newest is refused
  slots.Release(a1);
  slots.Release(a1);  // twice does nothing
  slots.Admit("a", closer("a4"));
  EXPECT_EQ(slots.CloseOldest(), "a");
  EXPECT_EQ(slots.CloseOldest(), "a");
  EXPECT_EQ(closed, (std::vector<std::string>{"a2", "a4"}));
  EXPECT_EQ(slots.Count("a"), 0u);
  EXPECT_EQ(slots.Count("b"), 2u);
  slots.CloseOldest();
  slots.CloseOldest();
  EXPECT_EQ(slots.CloseOldest(), "");
}

// Drop logging is kept per client: a repeat within 59 seconds is suppressed, at exactly 60 it is
// logged again, and b is unaffected by a.
TEST(ConnectionSlotsTest, DropsAreLoggedOncePerMinutePerClient) {
  ConnectionSlots slots;
  auto t0 = std::chrono::system_clock::time_point(std::chrono::hours(1000));
  EXPECT_TRUE(slots.ShouldLogDrop("a", t0));
  EXPECT_FALSE(slots.ShouldLogDrop("a", t0 + std::chrono::seconds(59)));
  EXPECT_TRUE(slots.ShouldLogDrop("b", t0 + std::chrono::seconds(59)));
  EXPECT_TRUE(slots.ShouldLogDrop("a", t0 + std::chrono::seconds(60)));
  EXPECT_FALSE(slots.ShouldLogDrop("a", t0 + std::chrono::seconds(61)));
}

}  // namespace
}  // namespace kelmar
