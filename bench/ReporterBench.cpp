// The reporter: RTF encoding of a million lines on the dispatch side, and what a report call costs the
// worker thread that feeds a cached target while the dispatch thread encodes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "Utils/uclsRichEditMultiTargetReporter.h"

namespace {

using namespace Vesk;

// Takes every stream and throws the text away, as a control that only counts.
class TNullControl final : public TRichEditControl {
 public:
  uint64_t Bytes = 0;
  void StreamIn(uint32_t, TEditStream& Stream) override {
    char chunk[65536];
    for (;;) {
      int32_t got = 0;
      Stream.Error = Stream.Callback(Stream.Cookie, chunk, sizeof chunk, got);
      if (Stream.Error != 0 || got <= 0) return;
      Bytes += static_cast<uint64_t>(got);
    }
  }
};

// A million lines as a script reports them: plain lines, label/value pairs, now and then a header,
// a comment or a character that needs escaping.
void BM_RTFEncodeMillionLines(benchmark::State& state) {
  constexpr int cLines = 1000000;
  TNullControl control;
  auto buffer = New<TRTFBuffer>(&control);
  TInPlace<TInformationQueueRecordAllocater> infoPool;
  TInPlace<TLabelValueQueueRecordAllocater> lvPool;
  auto* info = static_cast<PInformationQueueRecord>(infoPool.New());
  auto* lv = static_cast<PLabelValueQueueRecord>(lvPool.New());
  const UnicodeString texts[] = {u"Measuring channel 12 of the test rig", u"Step {3}: 5\u0332 V \u00B1 2 %",
                                 u"Checking C:\\data\\run-0042.csv", u"Temperature 21.5 \u00B0C"};
  const TMarkupKind kinds[] = {mkNormal, mkNormal, mkComment, mkHeader3};
  lv->RecLabel = u"Resistance";
  lv->RecValue = u"4.7 k\u03A9";
  uint64_t allocations = 0;
  for (auto _ : state) {
    uint64_t before = Bench::AllocationCount();
    for (int i = 0; i < cLines; ++i) {
      if (i % 4 == 3) {
        buffer->Write(lv);
      } else {
        info->RecValue = texts[i & 3];
        info->RecMarkupKind = kinds[i & 3];
        buffer->Write(info);
      }
      // The main thread takes the text in batches; pages are recycled.
      if ((i & 4095) == 4095) buffer->DiscardPending();
    }
    buffer->DiscardPending();
    allocations += Bench::AllocationCount() - before;
  }
  state.SetItemsProcessed(state.iterations() * cLines);
  state.counters["allocs/line"] =
      benchmark::Counter(static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * cLines));
}
BENCHMARK(BM_RTFEncodeMillionLines)->Unit(benchmark::kMillisecond);

// One Report call on the worker into a cached target, the dispatch thread encoding meanwhile; every
// 100000 lines the run ends and the main thread takes the text (outside the timing).
void BM_ReportIntoCachedTarget(benchmark::State& state) {
  TMessageLoop loop;
  TNullControl control;
  auto reporter = New<TCachedMultiTargetRTFEncodingReporter>(loop);
  reporter->AddReportTarget(&control);
  const UnicodeString text = u"Measuring channel 12 of the test rig";
  reporter->BeginReport();
  int inRun = 0;
  for (auto _ : state) {
    reporter->Report(0, text, mkNormal);
    if (++inRun == 100000) {
      state.PauseTiming();
      reporter->EndReport();
      while (loop.ProcessMessages() > 0) {}
      reporter->BeginReport();
      inRun = 0;
      state.ResumeTiming();
    }
  }
  reporter->EndReport();
  while (loop.ProcessMessages() > 0) {}
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReportIntoCachedTarget);

}  // namespace
