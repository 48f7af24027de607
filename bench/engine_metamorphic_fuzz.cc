// Runs the embedded engine's metamorphic fuzzer until a time is up or an
// oracle fails; prints the failing query and the schema that shows it.
//
//   engine_metamorphic_fuzz --seconds N --seed S
//
// Exit status: 0 when every round held, 1 on a failure, 2 on wrong usage.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "unit/engine_embedded/metamorphic.h"

int main(int argc, char** argv) {
  long seconds = 60;
  unsigned long seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--seconds") {
      seconds = std::strtol(argv[i + 1], nullptr, 10);
    } else if (a == "--seed") {
      seed = std::strtoul(argv[i + 1], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: %s --seconds N --seed S\n", argv[0]);
      return 2;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(seconds);
  kelmar::metamorphic::Stats stats;
  std::string failure;
  // Rounds run in chunks so that progress shows on long runs.
  uint32_t next = static_cast<uint32_t>(seed);
  bool ok = true;
  while (ok && std::chrono::steady_clock::now() < deadline) {
    ok = kelmar::metamorphic::Run(next, 500, deadline, &stats, &failure);
    next += 500;
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
    std::printf("%lds: %ld rounds, %ld checks, %ld skipped\n",
                static_cast<long>(elapsed), stats.rounds, stats.checks,
                stats.skipped);
    std::fflush(stdout);
  }
  if (!ok) {
    std::printf("FAILED\n%s\n", failure.c_str());
    return 1;
  }
  std::printf("clean: seeds %lu..%lu\n", seed,
              seed + static_cast<unsigned long>(stats.rounds) - 1);
  return 0;
}
