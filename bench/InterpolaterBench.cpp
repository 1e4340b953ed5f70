// A linear interpolater filled with 200,000 keys in one BeginUpdate/EndUpdate, the keys given in one of
// four orders, each timed against the same keys given in ascending order (PeerRatio.h):
// - Ascending: the peer itself (ratio 1 by construction, the figure to compare with);
// - Descending: a sweep down;
// - Sawtooth: teeth of 20 rising keys, each tooth starting 10 keys below where the one before ended,
//   so that every tooth first goes between keys already there and then past the greatest;
// - Random: a fixed shuffle.
// "ratio" is the order's fill time over the ascending fill; it should stay near 1 for every order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "PeerRatio.h"
#include "Utils/uclsInterpolaterClasses.h"

namespace Vesk {
namespace {

constexpr int cKeys = 200000;

enum TKeyOrder { koAscending, koDescending, koSawtooth, koRandom };

std::vector<double> Keys(TKeyOrder Order) {
  std::vector<double> K;
  K.reserve(cKeys);
  switch (Order) {
    case koAscending:
      for (int I = 0; I < cKeys; ++I) K.push_back(I);
      break;
    case koDescending:
      for (int I = cKeys; I-- > 0;) K.push_back(I);
      break;
    case koSawtooth:
      // Tooth t holds t * 10 + j for j = 0 .. 19, shifted by a half on odd teeth so that the overlapping
      // halves of neighbouring teeth never meet.
      for (int T = 0; int(K.size()) < cKeys; ++T)
        for (int J = 0; J < 20 && int(K.size()) < cKeys; ++J) K.push_back(T * 10 + J + (T % 2) * 0.5);
      break;
    case koRandom:
      for (int I = 0; I < cKeys; ++I) K.push_back(I);
      std::shuffle(K.begin(), K.end(), std::mt19937(85));
      break;
  }
  return K;
}

// Fills a new interpolater with value 2 * key for every key; answers False when a lookup between two
// keys disagrees.
bool Fill(const std::vector<double>& K) {
  auto I = New<TLineairInterpolater>();
  I->BeginUpdate();
  for (double Key : K) I->AddValue(Key, 2 * Key);
  I->EndUpdate();
  double V = 0;
  const double Probe = K[K.size() / 2] + 0.25;
  return I->GetValue(Probe, V) && V == 2 * Probe;
}

void InterpolaterFill(benchmark::State& State, TKeyOrder Order) {
  const std::vector<double> Own = Keys(Order), Ascending = Keys(koAscending);
  bool Right = true;
  Bench::RunAgainstPeer(
      State, cKeys, [&] { Right = Fill(Own) && Right; }, [&] { Right = Fill(Ascending) && Right; });
  if (!Right) State.SkipWithError("a lookup after the fill missed");
}
BENCHMARK_CAPTURE(InterpolaterFill, Ascending, koAscending)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InterpolaterFill, Descending, koDescending)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InterpolaterFill, Sawtooth, koSawtooth)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InterpolaterFill, Random, koRandom)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Vesk
