// Script routines and task runs built in code as the loader would build them.
// - BM_ScriptFunctionCall: one call of a script function Inc(n) := n + 1 through its wrapper (argument
//   binding, result through the call's own cache); "allocs/call" must stay 0. BM_BodyThroughLocals is
//   the same body entered directly through its locals manager: the peer that shows the wrapper's cost.
// - BM_TaskRun: one run of N tasks, the root requiring the N - 1 others (init, prepare, execute and
//   finalize every task); "ns/task" is the time per task.
#include <benchmark/benchmark.h>

#include "Tarnic/ProcessItems/uclsProcedureProcessItems.h"
#include "Tarnic/ProcessItems/uclsScriptBlocks.h"
#include "Tarnic/uclsTaskManager.h"

#include "AllocationCounter.h"

namespace Vesk {
namespace {

TComPtr<ICodeElementServices> Int32Constant(int32_t V) {
  TBoxedValue B;
  B.VInt32 = V;
  B.VType = bxInt32;
  return CreateConstantValueProvider(B);
}

class TIncrement : public TInterfacedObject, public IProcessItem {
  VESK_CLASS(TIncrement, TInterfacedObject)
  TIncrement(PLocalsSlotRecord N, PLocalsSlotRecord Result) : FN(N), FResult(Result) {}
  void Execute() override {
    TResultCache& R = *FResult->RecResultCache;
    R.RecValue.VType = bxInt32;
    R.RecValue.VInt32 = FN->RecResultCache->RecValue.VInt32 + 1;
    R.RecValueStatus = sOk;
  }

 private:
  PLocalsSlotRecord FN, FResult;
};

struct TIncFunction {
  TComPtr<TProcedureBlockItemList> Body = New<TProcedureBlockItemList>();
  PLocalsSlotRecord N, Result;
  TIncFunction() {
    Body->AddParameterDefinition(u"Result"_us, u"Integer"_us, bxInt32, pkResult);
    Body->AddParameterDefinition(u"n"_us, u"Integer"_us, bxInt32, pkInput);
    Body->SetResultType(bxInt32);
    N = Body->LocalsManager()->AddParameter(pkInput, bxInt32, nullptr, {sOk});
    Result = Body->LocalsManager()->AddParameter(pkResult, bxInt32, nullptr, {sOk});
    Body->AddItem(TComPtr<IProcessItem>(New<TIncrement>(N, Result).Get()));
  }
  ~TIncFunction() { Body->ReleaseReferences(); }
};

void Report(benchmark::State& State, uint64_t Allocations) {
  State.counters["allocs/call"] = double(Allocations) / double(State.iterations());
}

void BM_ScriptFunctionCall(benchmark::State& State) {
  TIncFunction F;
  TComPtr<TAbstractFunction> Call = TProcessItemFunction::FunctionClassRecord().Create(
      nullptr, static_cast<IProcessBlock*>(F.Body.Get()), nullptr, 1);
  Call->Bind({Int32Constant(41)});
  TComPtr<IValueProvider> VP = Call->GetValueProvider(false, bxInt32);
  uint64_t Allocations = 0;
  int32_t V = 0;
  for (auto _ : State) {
    const uint64_t Before = Bench::AllocationCount();
    VP->GetValue(V);
    Allocations += Bench::AllocationCount() - Before;
    benchmark::DoNotOptimize(V);
  }
  if (V != 42) State.SkipWithError("wrong result");
  Report(State, Allocations);
}
BENCHMARK(BM_ScriptFunctionCall);

void BM_BodyThroughLocals(benchmark::State& State) {
  TIncFunction F;
  TResultCache Local;
  PResultCache Result = &Local;
  TCallingParameters P;
  P.RecByValueParameters.push_back(Int32Constant(41)->GetValueProvider(false, bxInt32));
  P.RecResult = &Result;
  uint64_t Allocations = 0;
  for (auto _ : State) {
    const uint64_t Before = Bench::AllocationCount();
    F.Body->Execute(P);
    Allocations += Bench::AllocationCount() - Before;
    benchmark::DoNotOptimize(Local.RecValue.VInt32);
  }
  if (Local.RecValue.VInt32 != 42) State.SkipWithError("wrong result");
  Report(State, Allocations);
}
BENCHMARK(BM_BodyThroughLocals);

class TFanEvents : public TInterfacedObject, public ITaskExecuteEvents {
  VESK_CLASS(TFanEvents, TInterfacedObject)
  TFanEvents(TTaskManager* M, std::vector<PTaskClassRecord>& Classes) : FM(M), FClasses(Classes) {}
  void AddRootTasks() override { FM->AddRootTask(FM->GetTask(FClasses[0], nullptr), false); }
  void BeforeInit(bool&) override {}
  void InitializeTask(PExecuteStateTaskRecord T, bool&) override {
    if (T->RecTaskClass->RecIndex != 0) return;
    for (std::size_t I = 1; I < FClasses.size(); ++I)
      FM->AddRequiredTask(T, FM->GetTask(FClasses[I], nullptr), true, dfkNoDelay);
  }
  void AfterInitTask(PExecuteStateTaskRecord, bool&) override {}
  void AfterInit(bool&) override {}
  void SelectTasks(bool&) override { FM->SetSelectedStateAll(true); }
  void BeforeExecute(bool&) override {}
  void ExecuteTask(PExecuteStateTaskRecord, bool&) override { ++Executed; }
  void FinalizeTask(PExecuteStateTaskRecord, bool&) override {}
  void AfterExecute(bool&) override {}
  void ExecuteTasksFinished() override {}
  int64_t Executed = 0;

 private:
  TTaskManager* FM;
  std::vector<PTaskClassRecord>& FClasses;
};

void BM_TaskRun(benchmark::State& State) {
  const int32_t N = int32_t(State.range(0));
  TTaskAllocaters A;
  A.Initialize();
  {
    auto M = New<TTaskManager>(A);
    std::vector<PTaskClassRecord> Classes(std::size_t(N), nullptr);
    // Records are put in front of the manager's list: make them in order, index i for task i.
    for (int32_t I = 0; I < N; ++I) Classes[std::size_t(I)] = M->NewTaskClassRecord();
    auto Events = New<TFanEvents>(M.get(), Classes);
    for (auto _ : State) M->ExecuteTasks(TComPtr<ITaskExecuteEvents>(Events.Get()));
    if (Events->Executed != int64_t(State.iterations()) * N) State.SkipWithError("not every task executed");
    State.counters["ns/task"] = benchmark::Counter(double(State.iterations()) * N,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }
  A.Finalize();
}
BENCHMARK(BM_TaskRun)->Arg(1000);

}  // namespace
}  // namespace Vesk
