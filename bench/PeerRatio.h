// A case timed against its peer in the same run: every iteration times one round of each, one right
// after the other, so that the load of a shared machine falls on both alike. Rounds are timed in the
// processor time of the calling thread (or of the whole process, for rounds that run on a worker
// thread): a round that waits for a processor on a loaded machine does not count its wait. The iteration's
// time is the case's own (register with UseManualTime); the counters give the best round of each per item and
// "ratio", the case's best over the peer's best.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <limits>

namespace Vesk::Bench {

inline double ThreadSeconds() noexcept {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline double ProcessSeconds() noexcept {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <class Own, class Peer>
void RunAgainstPeer(benchmark::State& State, double ItemsPerRound, Own&& OwnRound, Peer&& PeerRound,
                    double (*Clock)() noexcept = ThreadSeconds) {
  double best = std::numeric_limits<double>::infinity(), bestPeer = best;
  for (auto _ : State) {
    const double start = Clock();
    OwnRound();
    const double middle = Clock();
    PeerRound();
    const double end = Clock();
    State.SetIterationTime(middle - start);
    best = std::min(best, middle - start);
    bestPeer = std::min(bestPeer, end - middle);
  }
  State.counters["ns/item"] = best * 1e9 / ItemsPerRound;
  State.counters["peer ns/item"] = bestPeer * 1e9 / ItemsPerRound;
  State.counters["ratio"] = best / bestPeer;
}

}  // namespace Vesk::Bench
