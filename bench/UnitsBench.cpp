// Unit algebra, quantity arithmetic and mapping lookups, each beside its plain peer.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "PeerRatio.h"
#include "Utils/uclsUnitUtils.h"
#include "Utils/uclsVarRecIndexes.h"
#include "Utils/uclsVarRecUtils.h"

using namespace Vesk;

namespace {

// Symbols are "u" plus one character counted up from 'A': i = 0 gives "uA" and i = 47 gives "up",
// so every symbol is distinct for N up to 48.
std::vector<PUnit> MakeUnits(TUnitRegister& R, int N) {
  std::vector<PUnit> Units;
  for (int i = 0; i < N; ++i) {
    char16_t Symbol[] = {u'u', char16_t(u'A' + i)};
    Units.push_back(R.NewUnit(std::u16string_view(Symbol, 2), nullptr, {}, false, Kilo));
  }
  return Units;
}

// A product and a quotient already in the operation cache.
void BM_OperateCached(benchmark::State& State) {
  TUnitRegister R;
  auto U = MakeUnits(R, 3);
  TUnitCombiElement E[] = {{U[0], 1}, {U[1], -2}};
  PUnitString A = R.GetUnitString(E, 2), B = U[2]->RecUnitString;
  // This untimed first Operate puts the pair into the operation cache, so each timed call finds it
  // there.
  R.Operate(A, B, TUnitRegister::uoMultiply);
  for (auto _ : State) benchmark::DoNotOptimize(R.Operate(A, B, TUnitRegister::uoMultiply));
}
BENCHMARK(BM_OperateCached);

// Pairs never seen before: merge, intern (with expansion) and cache.
void BM_OperateNew(benchmark::State& State) {
  // 48 strings give 48 × 48 = 2,304 Operate calls per pass, the count behind items/s.
  constexpr int N = 48;
  for (auto _ : State) {
    State.PauseTiming();
    // A fresh register is built for each pass while timing is paused, so no pair is cached from an
    // earlier pass.
    auto R = New<TUnitRegister>();
    auto U = MakeUnits(*R, N);
    std::vector<PUnitString> S;
    for (int i = 0; i < N; ++i) {
      // Each string pairs a unit with the next one and wraps at the end: i = 47 pairs U[47] with
      // U[0].
      TUnitCombiElement E[] = {{U[i], 1}, {U[(i + 1) % N], -1}};
      S.push_back(R->GetUnitString(E, 2));
    }
    State.ResumeTiming();
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) benchmark::DoNotOptimize(R->Operate(S[i], S[j], TUnitRegister::uoMultiply));
    State.PauseTiming();
    // The register is destroyed while timing is paused, so its teardown stays out of the result.
    R.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * N * N);
}
BENCHMARK(BM_OperateNew);

// The units come from the shared UnitRegister(). A and B both use m, so they can be added. ExactA
// (m) and ExactB (s) carry zero uncertainty and different units.
struct TQuantityData {
  TUnitRegister& R = UnitRegister();
  PUnit m = R.NewUnit(u"m", nullptr, {}, false, Kilo);
  PUnit s = R.NewUnit(u"s", nullptr, {}, false, Kilo);
  std::vector<TQuantity> A, B, ExactA, ExactB;
  std::vector<double> X, Y;
  TQuantityData() {
    for (int i = 0; i < 1024; ++i) {
      A.emplace_back(1.0 + i, 0.01 * i, m->RecUnitString);
      B.emplace_back(2.0 + i, 0.02, m->RecUnitString);
      ExactA.emplace_back(1.0 + i, 0.0, m->RecUnitString);
      ExactB.emplace_back(2.0 + i, 0.0, s->RecUnitString);
      X.push_back(1.0 + i);
      Y.push_back(2.0 + i);
    }
  }
};
// The data is built once, on first use, and shared by every quantity case, so m and s are added to
// UnitRegister() only once per process.
TQuantityData& Data() {
  static TQuantityData D;
  return D;
}

void BM_QuantityAdd(benchmark::State& State) {
  auto& D = Data();
  for (auto _ : State)
    for (int i = 0; i < 1024; ++i) benchmark::DoNotOptimize(D.A[i] + D.B[i]);
  State.SetItemsProcessed(State.iterations() * 1024);
}
BENCHMARK(BM_QuantityAdd);

void BM_QuantityMul(benchmark::State& State) {
  auto& D = Data();
  for (auto _ : State)
    for (int i = 0; i < 1024; ++i) benchmark::DoNotOptimize(D.A[i] * D.B[i]);
  State.SetItemsProcessed(State.iterations() * 1024);
}
BENCHMARK(BM_QuantityMul);

// Quantities against doubles in one run: "ratio" is the quantity's best round over the double's. A
// round goes over the pairs several times, so that reading the clock does not weigh on the doubles.
constexpr int cRounds = 32;

void BM_QuantityAddAgainstDouble(benchmark::State& State) {
  auto& D = Data();
  // Each closure is one round of 32 × 1024 = 32,768 operations, the count handed to
  // RunAgainstPeer.
  Bench::RunAgainstPeer(
      State, cRounds * 1024,
      [&] {
        for (int r = 0; r < cRounds; ++r)
          for (int i = 0; i < 1024; ++i) benchmark::DoNotOptimize(D.A[i] + D.B[i]);
      },
      [&] {
        for (int r = 0; r < cRounds; ++r)
          for (int i = 0; i < 1024; ++i) benchmark::DoNotOptimize(D.X[i] + D.Y[i]);
      });
}
// Manual time: this function sets no iteration time itself, so the reported time is the one set
// through State inside RunAgainstPeer.
BENCHMARK(BM_QuantityAddAgainstDouble)->UseManualTime();

void BM_QuantityMulAgainstDouble(benchmark::State& State) {
  auto& D = Data();
  Bench::RunAgainstPeer(
      State, cRounds * 1024,
      [&] {
        for (int r = 0; r < cRounds; ++r)
          for (int i = 0; i < 1024; ++i) benchmark::DoNotOptimize(D.A[i] * D.B[i]);
      },
      [&] {
        for (int r = 0; r < cRounds; ++r)
          for (int i = 0; i < 1024; ++i) benchmark::DoNotOptimize(D.X[i] * D.Y[i]);
      });
}
BENCHMARK(BM_QuantityMulAgainstDouble)->UseManualTime();

// Without uncertainties: what a product costs beyond its value, the units and the checks, with no
// square root and no division of the propagated uncertainty.
void BM_ExactQuantityMulAgainstDouble(benchmark::State& State) {
  auto& D = Data();
  Bench::RunAgainstPeer(
      State, cRounds * 1024,
      [&] {
        for (int r = 0; r < cRounds; ++r)
          for (int i = 0; i < 1024; ++i) benchmark::DoNotOptimize(D.ExactA[i] * D.ExactB[i]);
      },
      [&] {
        for (int r = 0; r < cRounds; ++r)
          for (int i = 0; i < 1024; ++i) benchmark::DoNotOptimize(D.X[i] * D.Y[i]);
      });
}
BENCHMARK(BM_ExactQuantityMulAgainstDouble)->UseManualTime();

void BM_QuantityDivAgainstDouble(benchmark::State& State) {
  auto& D = Data();
  Bench::RunAgainstPeer(
      State, cRounds * 1024,
      [&] {
        // B's values start at 2.0 and only grow, so no division is by zero.
        for (int r = 0; r < cRounds; ++r)
          for (int i = 0; i < 1024; ++i) benchmark::DoNotOptimize(D.A[i] / D.B[i]);
      },
      [&] {
        for (int r = 0; r < cRounds; ++r)
          for (int i = 0; i < 1024; ++i) benchmark::DoNotOptimize(D.X[i] / D.Y[i]);
      });
}
BENCHMARK(BM_QuantityDivAgainstDouble)->UseManualTime();

// The plain double peers of BM_QuantityAdd and BM_QuantityMul, over the same 1024 value pairs.
void BM_DoubleAdd(benchmark::State& State) {
  auto& D = Data();
  for (auto _ : State)
    for (int i = 0; i < 1024; ++i) benchmark::DoNotOptimize(D.X[i] + D.Y[i]);
  State.SetItemsProcessed(State.iterations() * 1024);
}
BENCHMARK(BM_DoubleAdd);

void BM_DoubleMul(benchmark::State& State) {
  auto& D = Data();
  for (auto _ : State)
    for (int i = 0; i < 1024; ++i) benchmark::DoNotOptimize(D.X[i] * D.Y[i]);
  State.SetItemsProcessed(State.iterations() * 1024);
}
BENCHMARK(BM_DoubleMul);

// The key provider of a script: a constant node.
class TConstKey : public TBaseValueProviderTemplate {
 public:
  using TBaseValueProviderTemplate::GetValue;
  // Boxed and object reads fail with eInvalidOperation, so a mapping can read this key only as an
  // int64 or a string.
  TProviderResult GetValue(TBoxedValue&) override { return eInvalidOperation; }
  TProviderResult GetValue(TObject*&) override { return eInvalidOperation; }
  TProviderResult GetValue(int64_t& V) override {
    V = FInt;
    return sOk;
  }
  TProviderResult GetValue(UnicodeString& V) override {
    V = FText;
    return sOk;
  }
  bool IsConstant() override { return true; }
  TBaseType GetVType() override { return bxVariant; }
  int64_t FInt = 0;
  UnicodeString FText;
};

constexpr int cKeys = 10000;

// Keys are "Identifier_" plus i × 7919: i = 2 gives "Identifier_15838". Distinct i give distinct
// keys, and 9,999 × 7919 still fits in an int.
std::u16string KeyText(int i) {
  std::string S = "Identifier_" + std::to_string(i * 7919);
  // Each ASCII byte becomes one UTF-16 unit, which is exact for these letters, digits and the
  // underscore.
  return std::u16string(S.begin(), S.end());
}

void BM_MappingFindStringKey(benchmark::State& State) {
  // The keys differ only in their digits, so the case-insensitive comparison merges none of the
  // 10,000.
  TMappingCaseInSensitiveUnicodeStringToInt64 M;
  std::vector<std::unique_ptr<TConstKey>> Keys;
  for (int i = 0; i < cKeys; ++i) {
    Keys.push_back(New<TConstKey>());
    Keys.back()->FText = UnicodeString(KeyText(i));
    Keys.back()->FInt = i;
    // The same TConstKey is passed in both provider places, with FText set to the key text and
    // FInt to i.
    M.MapValue(Keys.back().get(), Keys.back().get(), nullptr, {});
  }
  TResultCache C;
  PResultCache P = &C;
  int i = 0;
  for (auto _ : State) {
    // Lookups walk the keys in insert order and wrap at cKeys, so every pass asks for an entry
    // that exists.
    benchmark::DoNotOptimize(M.FindValue(Keys[i].get(), &P, {}));
    if (++i == cKeys) i = 0;
  }
}
BENCHMARK(BM_MappingFindStringKey);

void BM_UnorderedMapFindStringKey(benchmark::State& State) {
  std::unordered_map<std::u16string, int64_t> M;
  std::vector<std::u16string> Keys;
  for (int i = 0; i < cKeys; ++i) {
    Keys.push_back(KeyText(i));
    M.emplace(Keys.back(), i);
  }
  int i = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(M.find(Keys[i]));
    if (++i == cKeys) i = 0;
  }
}
BENCHMARK(BM_UnorderedMapFindStringKey);

void BM_MappingFindInt64Key(benchmark::State& State) {
  TMappingInt64ToInt64 M;
  // One key object serves every insert and every lookup; its FInt is set to the wanted key before
  // each call.
  TConstKey K;
  for (int i = 0; i < cKeys; ++i) {
    K.FInt = int64_t(i) * 7919;
    M.MapValue(&K, &K, nullptr, {});
  }
  TResultCache C;
  PResultCache P = &C;
  int i = 0;
  for (auto _ : State) {
    K.FInt = int64_t(i) * 7919;
    benchmark::DoNotOptimize(M.FindValue(&K, &P, {}));
    if (++i == cKeys) i = 0;
  }
}
BENCHMARK(BM_MappingFindInt64Key);

void BM_UnorderedMapFindInt64Key(benchmark::State& State) {
  std::unordered_map<int64_t, int64_t> M;
  // The same 10,000 keys, i × 7919, as BM_MappingFindInt64Key, each mapped to i, so both lookups
  // search equal data.
  for (int i = 0; i < cKeys; ++i) M.emplace(int64_t(i) * 7919, i);
  int i = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(M.find(int64_t(i) * 7919));
    if (++i == cKeys) i = 0;
  }
}
BENCHMARK(BM_UnorderedMapFindInt64Key);

}  // namespace
