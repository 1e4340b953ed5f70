// "Reporter.Information" in a script loop: ForLoop k := 1 to 100000 whose body reports one line into a
// cached target, built in code as the loader builds it, while the dispatch thread encodes. Each run of
// the loop is one report run; the main thread takes the text between runs (outside the timing).
// Compare "lines/s" with BM_ReportIntoCachedTarget, the bare Report call of the same line.
#include <benchmark/benchmark.h>

#include "Tarnic/ProcessItems/uclsReportProcessItems.h"
#include "Utils/uclsRichEditMultiTargetReporter.h"

#include "AllocationCounter.h"

namespace Vesk {
namespace {

constexpr int32_t cLines = 100'000;

class TNullControl final : public TRichEditControl {
 public:
  void StreamIn(uint32_t, TEditStream& Stream) override {
    char chunk[65536];
    for (int32_t got = 1; got > 0;) {
      got = 0;
      Stream.Error = Stream.Callback(Stream.Cookie, chunk, sizeof chunk, got);
      if (Stream.Error != 0) return;
    }
  }
};

TComPtr<IValueProvider> Constant(const TBoxedValue& B, TBaseType K) {
  return CreateConstantValueProvider(B)->GetValueProvider(false, K);
}

void BM_ReportInformationFromLoop(benchmark::State& State) {
  TMessageLoop MessageLoop;
  TNullControl Control;
  auto Reporter = New<TCachedMultiTargetRTFEncodingReporter>(MessageLoop);
  Reporter->AddReportTarget(&Control);
  TBoxedValue One, Count, Text;
  One.VInt32 = 1;
  One.VType = bxInt32;
  Count.VInt32 = cLines;
  Count.VType = bxInt32;
  Text.SetUnicodeString(u"Measuring channel 12 of the test rig");
  TResultCache K;
  PResultCache KSlot = &K;
  auto Body = New<TProcessBlockItemList>();
  auto Loop = New<TForLoopProcessItem>(Body->GetProcessFlowControl(), Constant(One, bxInt32),
                                       Constant(Count, bxInt32), &KSlot);
  Loop->InnerProcessItems()->AddItem(New<TReporterProcessItem>(TComPtr<IMultiTargetReporter>(Reporter.Get()),
                                                               -1, mkNormal, Constant(Text, bxUnicodeString))
                                         ->ProcessItemInt(nullptr));
  Body->AddItem(TComPtr<IProcessItem>(Loop.Get()));
  ClearBoxedValue(Text);
  uint64_t Allocations = 0;
  for (auto _ : State) {
    Reporter->BeginReport();
    const uint64_t Before = Bench::AllocationCount();
    Body->ExecuteItems();
    Allocations += Bench::AllocationCount() - Before;
    State.PauseTiming();
    Reporter->EndReport();
    while (MessageLoop.ProcessMessages() > 0) {}
    State.ResumeTiming();
  }
  const double Lines = double(State.iterations()) * cLines;
  State.counters["lines/s"] = benchmark::Counter(Lines, benchmark::Counter::kIsRate);
  State.counters["allocs/line"] = benchmark::Counter(double(Allocations) / Lines);
}
BENCHMARK(BM_ReportInformationFromLoop)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Vesk
