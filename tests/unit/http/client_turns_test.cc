// The process-wide register of running and waiting requests per client.
#include "http/client_turns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace kelmar {
namespace {

// One step of a script run against one register: 'E' a request of
// `client` named `name` arrives (expect "now", "wait" or "refused"); 'D' a
// request of `client` ends (expect the names started since the last step,
// blank-separated); 'C' the connection of the waiting request `name` closes
// (expect "true" when it was still waiting).
struct Step {
  char op;
  std::string client;
  std::string name;
  std::string expect;
};

struct Script {
  const char* title;
  size_t per_client;
  std::vector<Step> steps;
};

TEST(ClientTurnsTest, Scripts) {
  const Script scripts[] = {
      {"two run, the third waits; other clients are not held up",
       2,
       {{'E', "a", "a1", "now"},
        {'E', "a", "a2", "now"},
        {'E', "a", "a3", "wait"},
        {'E', "b", "b1", "now"},
        {'E', "b", "b2", "now"},
        {'D', "a", "", "a3"},
        {'D', "a", "", ""},
        {'E', "a", "a4", "now"},
        {'D', "b", "", ""}}},
      {"waiting requests start in arrival order",
       1,
       {{'E', "a", "a1", "now"},
        {'E', "a", "a2", "wait"},
        {'E', "a", "a3", "wait"},
        {'E', "a", "a4", "wait"},
        {'D', "a", "", "a2"},
        {'D', "a", "", "a3"},
        {'D', "a", "", "a4"},
        {'D', "a", "", ""},
        {'E', "a", "a5", "now"}}},
      {"a freed turn goes to the waiting, not to a newcomer",
       2,
       {{'E', "a", "a1", "now"},
        {'E', "a", "a2", "now"},
        {'E', "a", "a3", "wait"},
        {'D', "a", "", "a3"},
        {'E', "a", "a4", "wait"},
        {'D', "a", "", "a4"}}},
      {"a closed waiting request leaves the queue; a started one does not",
       1,
       {{'E', "a", "a1", "now"},
        {'E', "a", "a2", "wait"},
        {'E', "a", "a3", "wait"},
        {'C', "a", "a2", "true"},
        {'C', "a", "a2", "false"},
        {'D', "a", "", "a3"},
        {'C', "a", "a3", "false"},
        {'D', "a", "", ""},
        {'E', "a", "a4", "now"}}},
      {"a limit of 0 is taken for 1",
       0,
       {{'E', "a", "a1", "now"}, {'E', "a", "a2", "wait"}}},
  };
  for (const Script& script : scripts) {
    ClientTurns turns(script.per_client);
    std::string started;
    std::map<std::string, ClientTurns::Id> ids;
    for (size_t i = 0; i < script.steps.size(); ++i) {
      const Step& step = script.steps[i];
      std::string got;
      if (step.op == 'E') {
        ClientTurns::Id id = 99;
        std::string name = step.name;
        auto turn = turns.Enter(
            step.client,
            [&started, name] {
              started += (started.empty() ? "" : " ") + name;
            },
            &id);
        got = turn == ClientTurns::Turn::kNow       ? "now"
              : turn == ClientTurns::Turn::kWaiting ? "wait"
                                                    : "refused";
        EXPECT_EQ(id != 0, got == "wait") << script.title << ", step " << i;
        ids[step.name] = id;
      } else if (step.op == 'D') {
        turns.Done(step.client);
        got = started;
      } else {
        got = turns.Cancel(step.client, ids[step.name]) ? "true" : "false";
      }
      started.clear();
      EXPECT_EQ(got, step.expect) << script.title << ", step " << i;
    }
  }
}

TEST(ClientTurnsTest, AtMost64WaitThenTheNextIsRefused) {
  ClientTurns turns(1);
  ClientTurns::Id id;
  int started = 0;
  auto start = [&started] { ++started; };
  ASSERT_EQ(turns.Enter("a", start, &id), ClientTurns::Turn::kNow);
  for (size_t i = 0; i < ClientTurns::kMaxWaiting; ++i) {
    ASSERT_EQ(turns.Enter("a", start, &id), ClientTurns::Turn::kWaiting) << i;
  }
  EXPECT_EQ(turns.Enter("a", start, &id), ClientTurns::Turn::kRefused);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(turns.Waiting("a"), 64u);
  EXPECT_EQ(turns.Enter("b", start, &id), ClientTurns::Turn::kNow);
  // One turn passed on frees one place in the queue.
  turns.Done("a");
  EXPECT_EQ(started, 1);
  EXPECT_EQ(turns.Enter("a", start, &id), ClientTurns::Turn::kWaiting);
  EXPECT_EQ(turns.Waiting(), 64u);
  for (int i = 0; i < 66; ++i) turns.Done("a");
  EXPECT_EQ(started, 65);
  EXPECT_EQ(turns.Running("a"), 0u);
  EXPECT_EQ(turns.Waiting(), 0u);
  EXPECT_EQ(turns.Running("b"), 1u);
}

// Workers entering and ending requests of one client at once: never more
// than the limit run, and every request runs exactly once.
TEST(ClientTurnsTest, LimitHoldsAcrossThreads) {
  ClientTurns turns(2);
  std::atomic<int> running{0}, most{0}, ran{0}, refused{0};
  // Runs a request that holds a turn, then ends it; a turn it passes on
  // runs the next request on this thread, as a posted start would later.
  std::function<void()> run = [&] {
    int now = ++running;
    for (int seen = most.load();
         now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    ++ran;
    --running;
    turns.Done("a");
  };
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        ClientTurns::Id id;
        switch (turns.Enter("a", run, &id)) {
          case ClientTurns::Turn::kNow:
            run();
            break;
          case ClientTurns::Turn::kWaiting:
            break;
          case ClientTurns::Turn::kRefused:
            ++refused;
            break;
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_LE(most.load(), 2);
  EXPECT_EQ(ran.load() + refused.load(), 2000);
  EXPECT_EQ(turns.Running("a"), 0u);
  EXPECT_EQ(turns.Waiting(), 0u);
}

}  // namespace
}  // namespace kelmar
