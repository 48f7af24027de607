// The metamorphic fuzzer's bounded run: fixed seeds, a fixed number of
// rounds (about 15 s in the ASan build on a busy two-core machine, a few
// seconds in the release build), and a time cap only as a safety net for
// slow machines. Longer runs: bench/engine_metamorphic_fuzz --seconds N
// --seed S.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "unit/engine_embedded/metamorphic.h"

namespace kelmar {
namespace {

TEST(MetamorphicFuzzTest, OraclesHoldOnFixedSeeds) {
  const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  metamorphic::Stats stats;
  std::string failure;
  for (uint32_t seed : {1u, 1000u, 2000u}) {
    ASSERT_TRUE(metamorphic::Run(seed, 70, cap, &stats, &failure)) << failure;
  }
  // Most checks must really run: a generator that only produced failing
  // queries would prove nothing.
  EXPECT_GT(stats.checks, 1000);
  EXPECT_LT(stats.skipped * 4, stats.checks) << stats.skipped;
}

}  // namespace
}  // namespace kelmar
