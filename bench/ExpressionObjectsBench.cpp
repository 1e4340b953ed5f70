// A small bound expression tree (a wrapper call over a local and a constant) read through the typed
// getters and through the boxed getters. "ns/node" divides the time by the three nodes; "allocs/iter"
// counts heap allocations per evaluation: the typed path must show none.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "CodeEval/uclsWrapperRows.h"

#include "AllocationCounter.h"


namespace Vesk {
namespace {

constexpr double cNodes = 3;

int32_t Add(int32_t A, int32_t B) { return A + B; }
constexpr TParameterInfo cAddParams[] = {
    {u"A"_us, bxInt32, u"Integer"_us, pikInput},
    {u"B"_us, bxInt32, u"Integer"_us, pikInput},
};
constinit const auto cAddRow = MakeWrapperRow(u"TAddFunction"_us, cAddParams, &Add);

// The same call with every value passed as a box.
TBoxedValue AddBoxed(const TBoxedValue& A, const TBoxedValue& B) {
  int32_t X = 0, Y = 0;
  ConvertBoxedValue(A, X);
  ConvertBoxedValue(B, Y);
  TBoxedValue R;
  R.VInt32 = X + Y;
  R.VType = bxInt32;
  return R;
}
constexpr TParameterInfo cAddBoxedParams[] = {
    {u"A"_us, bxVariant, u"Variant"_us, pikInput},
    {u"B"_us, bxVariant, u"Variant"_us, pikInput},
};
constinit const auto cAddBoxedRow = MakeWrapperRow(u"TAddBoxedFunction"_us, cAddBoxedParams, &AddBoxed);

struct TTree {
  TResultCache Cache;
  TResultCache* Slot = &Cache;
  TComPtr<IValueProvider> Root;
  explicit TTree(const TFunctionClass& Cls) {
    Cache.RecValue.VInt32 = 40;
    Cache.RecValue.VType = bxInt32;
    Cache.RecValueStatus = sOk;
    TCodeElementServicesArray Args = {New<TLocalValueProvider>(&Slot, bxInt32),
                                      New<TInt32ConstValueProvider>(int64_t(2))};
    auto F = Cls.Create(nullptr, nullptr, nullptr, 2);
    F->Bind(Args);
    Root = F->GetValueProvider(true, bxVariant);
    F->Release();
  }
};

void Report(benchmark::State& State, uint64_t Allocations) {
  State.counters["allocs/iter"] = benchmark::Counter(static_cast<double>(Allocations) / State.iterations());
  State.counters["ns/node"] =
      benchmark::Counter(cNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TypedGetters(benchmark::State& State) {
  TTree Tree(cAddRow.Class);
  const uint64_t Before = Bench::AllocationCount();
  for (auto _ : State) {
    int32_t V = 0;
    benchmark::DoNotOptimize(Tree.Root->GetValue(V));
    benchmark::DoNotOptimize(V);
  }
  Report(State, Bench::AllocationCount() - Before);
}
BENCHMARK(BM_TypedGetters);

void BM_BoxedGetters(benchmark::State& State) {
  TTree Tree(cAddBoxedRow.Class);
  const uint64_t Before = Bench::AllocationCount();
  for (auto _ : State) {
    TBoxedValue B;
    benchmark::DoNotOptimize(Tree.Root->GetValue(B));
    ClearBoxedValue(B);
  }
  Report(State, Bench::AllocationCount() - Before);
}
BENCHMARK(BM_BoxedGetters);

// A typed consumer of a node that answers only boxes: the matrix after the boxed getter.
void BM_TypedThroughTheMatrix(benchmark::State& State) {
  TTree Tree(cAddBoxedRow.Class);
  const uint64_t Before = Bench::AllocationCount();
  for (auto _ : State) {
    int64_t V = 0;
    benchmark::DoNotOptimize(Tree.Root->GetValue(V));
    benchmark::DoNotOptimize(V);
  }
  Report(State, Bench::AllocationCount() - Before);
}
BENCHMARK(BM_TypedThroughTheMatrix);

// Registering rows: names are literals, so each registration copies a pointer.
void BM_RegisterRows(benchmark::State& State) {
  std::vector<std::pair<UnicodeString, const TFunctionClass*>> Register;
  Register.reserve(2500);
  const std::array<const TFunctionClass*, 2> Rows = {&cAddRow.Class, &cAddBoxedRow.Class};
  uint64_t Allocations = 0;
  for (auto _ : State) {
    Register.clear();
    const uint64_t Before = Bench::AllocationCount();
    for (int I = 0; I < 2500; ++I) {
      const TFunctionClass* C = Rows[I & 1];
      Register.emplace_back(C->Name, C);
    }
    Allocations += Bench::AllocationCount() - Before;
    benchmark::DoNotOptimize(Register.data());
  }
  State.counters["allocs/2500 rows"] = benchmark::Counter(static_cast<double>(Allocations) / State.iterations());
}
BENCHMARK(BM_RegisterRows);

}  // namespace
}  // namespace Vesk
