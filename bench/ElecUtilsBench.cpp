// The combination search of the E-series calculator against a brute-force loop written here: every
// ordered combination of the same values, each value taken from the set's decimals, every decade
// shift scored. Both must find the same combination; the search enumerates each unordered combination
// once, with the doubles precomputed and the availability of a partial combination carried down.
// A second brute force takes the precomputed doubles too, so that the gain of the enumeration alone
// shows. RefineValues: the refinement of a two- and a four-component solution.
#include <benchmark/benchmark.h>

#include <memory>

#include "ElecUtils/uclsESerieCombos.h"

namespace {

using namespace Vesk;

struct TBrute {
  double Diff = 0;
  double Value = 0;
  PSerieValueLink L[3] = {};
  TInputAvailability Shift = TInputAvailability::NoScaling;
  bool Found = false;
};

// The three shifts of ESeriesSimulate for a one-decade target T, scored as it scores them.
template <int N, bool FromDecimals>
TBrute BruteForce(const TESerieValues& Values, double T, double (*Formula)(const double*)) {
  TBrute Best;
  const TInputAvailability Shifts[] = {TInputAvailability::ScaledDown, TInputAvailability::NoScaling,
                                       TInputAvailability::ScaledUp};
  const double Targets[] = {T * 10, T, T * 0.1};
  PSerieValueLink L[3];
  double V[3];
  auto Score = [&] {
    for (int K = 0; K < N; ++K) V[K] = FromDecimals ? DecimalToExtended(L[K]->RecValue) : L[K]->RecValueE;
    const double X = Formula(V);
    for (int S = 0; S < 3; ++S) {
      const double Err = Targets[S] > X ? Targets[S] / X - 1 : X / Targets[S] - 1;
      if (!Best.Found || Err < Best.Diff) {
        Best = {Err, X, {L[0], L[1], N > 2 ? L[2] : nullptr}, Shifts[S], true};
      }
    }
  };
  for (L[0] = Values.ValuesHead(); L[0]; L[0] = L[0]->RecNext)
    for (L[1] = Values.ValuesHead(); L[1]; L[1] = L[1]->RecNext) {
      if constexpr (N == 2) {
        Score();
      } else {
        for (L[2] = Values.ValuesHead(); L[2]; L[2] = L[2]->RecNext) Score();
      }
    }
  return Best;
}

double SeriesPair(const double* V) { return V[0] + V[1]; }
double SeriesTriple(const double* V) { return (V[0] + V[1]) + V[2]; }

struct TFixture {
  TESerieValuesManager Manager;
  TESerieValues* E96 = Manager.GetValueSetsValues(TValueSets(1));  // E096_E096_E096, 288 values
};
TFixture& Fixture() {
  static TFixture F;
  return F;
}

// 4.321 kOhm, a value between E96 values; every combination is scored whatever it finds.
const TDecimal cTarget = TDecimal::Create(4321);
constexpr double cOneDecade = 4.321;

template <class TConfig, int N>
void CheckSame(benchmark::State& State, double (*Formula)(const double*)) {
  TSerieNode *A, *B, *C, *D;
  int16_t SA = 0, SB = 0, SC = 0, SD = 0;
  TDecimal R;
  double Diff = 0;
  TConfig Config;
  Config.ESeriesSimulate(cTarget, *Fixture().E96, nullptr, A, B, C, D, SA, SB, SC, SD, R, Diff);
  const TBrute Brute = BruteForce<N, false>(*Fixture().E96, cOneDecade, Formula);
  if (Brute.Diff != Diff || Brute.L[0]->RecSerieNode != A || Brute.L[1]->RecSerieNode != B)
    State.SkipWithError("the search and the brute force disagree");
}

template <class TConfig, int N>
void BM_ESeriesSimulate(benchmark::State& State) {
  CheckSame<TConfig, N>(State, N == 2 ? &SeriesPair : &SeriesTriple);
  TConfig Config;
  for (auto _ : State) {
    TSerieNode *A, *B, *C, *D;
    int16_t SA = 0, SB = 0, SC = 0, SD = 0;
    TDecimal R;
    double Diff = 0;
    benchmark::DoNotOptimize(
        Config.ESeriesSimulate(cTarget, *Fixture().E96, nullptr, A, B, C, D, SA, SB, SC, SD, R, Diff));
  }
}
BENCHMARK(BM_ESeriesSimulate<TConfigAsB, 2>)
    ->Name("BM_ESeriesSimulate/AsB/E96")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ESeriesSimulate<TConfigAsBsC, 3>)
    ->Name("BM_ESeriesSimulate/AsBsC/E96")
    ->Unit(benchmark::kMillisecond);

template <int N, bool FromDecimals>
void BM_BruteForce(benchmark::State& State) {
  for (auto _ : State)
    benchmark::DoNotOptimize(
        BruteForce<N, FromDecimals>(*Fixture().E96, cOneDecade, N == 2 ? &SeriesPair : &SeriesTriple));
}
BENCHMARK(BM_BruteForce<2, true>)->Name("BM_BruteForce/AsB/E96/decimals")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BruteForce<2, false>)->Name("BM_BruteForce/AsB/E96/doubles")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BruteForce<3, true>)->Name("BM_BruteForce/AsBsC/E96/decimals")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BruteForce<3, false>)->Name("BM_BruteForce/AsBsC/E96/doubles")->Unit(benchmark::kMillisecond);

void BM_RefineValuesTwo(benchmark::State& State) {
  TConfigAsB Config;
  const TDecimal Target = TDecimal::Create(150);
  for (auto _ : State) {
    TDecimal A = TDecimal::Create(47), B = TDecimal::Create(100), C, D, R = TDecimal::Create(147);
    double Diff = 150.0 / 147.0 - 1;
    benchmark::DoNotOptimize(
        Config.RefineValues(Target, GetESerie(TESerie::E24), nullptr, A, B, C, D, R, Diff));
  }
}
BENCHMARK(BM_RefineValuesTwo)->Unit(benchmark::kMicrosecond);

void BM_RefineValuesFour(benchmark::State& State) {
  TConfigApBsCpD Config;
  const TDecimal Target = TDecimal::Create(1234);
  for (auto _ : State) {
    TDecimal A = TDecimal::Create(1000), B = TDecimal::Create(1000), C = TDecimal::Create(1500),
             D = TDecimal::Create(1500), R = TDecimal::Create(1250);
    double Diff = 1250.0 / 1234.0 - 1;
    benchmark::DoNotOptimize(Config.RefineValues(Target, nullptr, Fixture().E96, A, B, C, D, R, Diff));
  }
}
BENCHMARK(BM_RefineValuesFour)->Unit(benchmark::kMicrosecond);

}  // namespace
