// The interpreter's inner loop: ForLoop k := 1 to N with Total := Total + (k * 3) mod 7, built in code
// as the loader of a batch run builds it (loop item, body list, assignment item, operator nodes over
// two Int32 locals, each statement wrapped in the script position trace that a batch run installs).
// "ns/iteration" is the CPU time of one loop step with its statement; "allocs/iter" counts heap
// allocations per step and must stay 0. The peer is the same loop in Lua 5.4 ("lua5.4", run as a
// process in each repetition when installed; its start-up is under 1 % of the loop): "x_lua_min" and
// "x_lua_median" are the ratios of the minima and of the medians of the two CPU times.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "CodeEval/uclsOperatorFunctionsArithmetic.h"
#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Tarnic/uclsScriptStackTrace.h"

#include "AllocationCounter.h"
#include "PeerProcess.h"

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

// A statement at Line as the process-block loader adds it while the trace is installed.
TComPtr<IProcessItem> Traced(const TComPtr<IProcessItem>& Item, int32_t Line, int32_t Level) {
  PScriptStackInfoRecord Info = NewScriptStackInfo(u"loop.xml"_us, Line, 3);
  Info->RecBlockNestingLevel = Level;
  return TComPtr<IProcessItem>(New<TStackBuilderProcessItem>(Item, Info).Get());
}

void BM_ForLoopTotal(benchmark::State& State) {
  InstallScriptStackTrace();
  const std::vector<std::string> LuaLoop = Bench::LuaLoopCommand(cIterations);
  std::vector<double> Ours, Peer;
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
      Traced(TComPtr<IProcessItem>(New<TVariableAssignmentProcessItemObject::TInt32Assignment>(
                                       &TotalSlot, Expression, TProviderResults{sOk})
                                       .Get()),
             3, 1));
  Body->AddItem(Traced(TComPtr<IProcessItem>(Loop.Get()), 2, 0));
  uint64_t Allocations = 0;
  for (auto _ : State) {
    Total.RecValue.VType = bxInt32;
    Total.RecValue.VInt32 = 0;
    Total.RecValueStatus = sOk;
    const uint64_t Before = Bench::AllocationCount();
    const double Start = Bench::ThreadCpuSeconds();
    Body->ExecuteItems();
    const double Cpu = Bench::ThreadCpuSeconds() - Start;
    // Read before the list of times grows, which allocates.
    Allocations += Bench::AllocationCount() - Before;
    Ours.push_back(Cpu);
    benchmark::DoNotOptimize(Total.RecValue.VInt32);
    if (!LuaLoop.empty()) {
      State.PauseTiming();
      const Bench::TProcessCost C = Bench::RunProcess(LuaLoop);
      if (C.Ran && C.ExitCode == 0) Peer.push_back(C.CpuSeconds);
      State.ResumeTiming();
    }
  }
  // Sum over k of (3k mod 7): each run of 7 values of k contributes 0+1+...+6 = 21.
  int64_t Expected = 0;
  for (int64_t k = 1; k <= cIterations; ++k) Expected += (k * 3) % 7;
  if (Total.RecValueStatus != sOk || Total.RecValue.VInt32 != Expected) State.SkipWithError("wrong total");
  const double Steps = double(State.iterations()) * cIterations;
  State.counters["ns/iteration"] =
      benchmark::Counter(Steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  State.counters["allocs/iter"] = benchmark::Counter(double(Allocations) / Steps);
  const Bench::TSpread O = Bench::SpreadOf(Ours);
  State.counters["cpu_ns/iteration"] = O.Min / cIterations * 1e9;
  if (Peer.empty()) {
    State.SetLabel("lua5.4 not installed: no ratio");
    return;
  }
  const Bench::TSpread P = Bench::SpreadOf(Peer);
  State.counters["lua_ns/iteration"] = P.Min / cIterations * 1e9;
  State.counters["x_lua_min"] = O.Min / P.Min;
  State.counters["x_lua_median"] = O.Median / P.Median;
}
BENCHMARK(BM_ForLoopTotal)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Vesk
