// The smoke run of the benchmark programs (scripts/bench-smoke.sh) sets MORVANE_BENCH_SMOKE: it only
// checks that every case still builds and runs clean, so a case with a fixed count of iterations runs
// one of them there.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace Vesk::Bench {

inline bool SmokeRun() noexcept {
  const char* v = std::getenv("MORVANE_BENCH_SMOKE");
  return v && *v && *v != '0';
}

// The count of iterations for ->Iterations(): Count in a measurement, 1 in the smoke run.
inline int64_t FixedIterations(int64_t Count) noexcept { return SmokeRun() ? 1 : Count; }

}  // namespace Vesk::Bench
