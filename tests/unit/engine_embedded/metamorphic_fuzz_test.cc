// The metamorphic fuzzer's bounded run: fixed seeds and a fixed number of
// rounds (450: about 20 s of CPU in the ASan build, 3 s in the release
// build); the 90 s cap is only a safety net for an overloaded machine.
// Longer runs: bench/engine_metamorphic_fuzz --seconds N --seed S.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "unit/engine_embedded/metamorphic.h"

namespace kelmar {
namespace {

TEST(MetamorphicFuzzTest, OraclesHoldOnFixedSeeds) {
  const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  metamorphic::Stats stats;
  std::string failure;
  for (uint32_t seed : {1u, 1000u, 2000u}) {
    ASSERT_TRUE(metamorphic::Run(seed, 150, cap, &stats, &failure)) << failure;
  }
  // Most checks must really run: a generator that only produced failing
  // queries would prove nothing.
  EXPECT_GT(stats.checks, 1000);
  EXPECT_LT(stats.skipped * 4, stats.checks) << stats.skipped;
}

}  // namespace
}  // namespace kelmar
