// The interpreter's inner loop: ForLoop k := 1 to N with Total := Total + (k * 3) mod 7, built in code
// as the loader would build it (loop item, body list, assignment item, operator nodes over two Int32
// locals). "ns/iteration" is the time of one loop step with its statement; "allocs/iter" counts heap
// allocations per step and must stay 0.
#include <benchmark/benchmark.h>

#include "CodeEval/uclsOperatorFunctionsArithmetic.h"
#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"

#include "AllocationCounter.h"

namespace Vesk {
namespace {

constexpr int32_t cIterations = 10'000'000;

TComPtr<IValueProvider> Int32Constant(int32_t V) {
  TBoxedValue B;
  B.VInt32 = V;
  B.VType = bxInt32;
  return CreateConstantValueProvider(B)->GetValueProvider(false, bxInt32);
}

TComPtr<IValueProvider> Bind(TOperatorType Op, const TComPtr<IValueProvider>& L,
                             const TComPtr<IValueProvider>& R) {
  return TComPtr<IValueProvider>(
      CreateBinaryOperator(Op, L, R, *GetBinaryOperatorTables(Op), bxVariant).Get());
}

void BM_ForLoopTotal(benchmark::State& State) {
  TResultCache Total, K;
  PResultCache TotalSlot = &Total, KSlot = &K;
  auto Body = New<TProcessBlockItemList>();
  const TComPtr<IValueProvider> TotalVP = New<TLocalValueProvider>(&TotalSlot, bxInt32);
  const TComPtr<IValueProvider> KVP = New<TLocalValueProvider>(&KSlot, bxInt32);
  const TComPtr<IValueProvider> Expression =
      Bind(opAdd, TotalVP, Bind(opMod, Bind(opMultiply, KVP, Int32Constant(3)), Int32Constant(7)));
  auto Loop = New<TForLoopProcessItem>(Body->GetProcessFlowControl(), Int32Constant(1),
                                       Int32Constant(cIterations), &KSlot);
  Loop->InnerProcessItems()->AddItem(
      TComPtr<IProcessItem>(New<TVariableAssignmentProcessItemObject::TInt32Assignment>(
                                &TotalSlot, Expression, TProviderResults{sOk})
                                .Get()));
  Body->AddItem(TComPtr<IProcessItem>(Loop.Get()));
  uint64_t Allocations = 0;
  for (auto _ : State) {
    Total.RecValue.VType = bxInt32;
    Total.RecValue.VInt32 = 0;
    Total.RecValueStatus = sOk;
    const uint64_t Before = Bench::AllocationCount();
    Body->ExecuteItems();
    Allocations += Bench::AllocationCount() - Before;
    benchmark::DoNotOptimize(Total.RecValue.VInt32);
  }
  // Sum over k of (3k mod 7): each run of 7 values of k contributes 0+1+...+6 = 21.
  int64_t Expected = 0;
  for (int64_t k = 1; k <= cIterations; ++k) Expected += (k * 3) % 7;
  if (Total.RecValueStatus != sOk || Total.RecValue.VInt32 != Expected) State.SkipWithError("wrong total");
  const double Steps = double(State.iterations()) * cIterations;
  State.counters["ns/iteration"] =
      benchmark::Counter(Steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  State.counters["allocs/iter"] = benchmark::Counter(double(Allocations) / Steps);
}
BENCHMARK(BM_ForLoopTotal)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Vesk
