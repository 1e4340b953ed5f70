// The box is the hottest value of the system: copy and clear of each kind, and the typed conversions.
// "allocs/iter" counts heap allocations per iteration; plain kinds must show none.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

#include "Utils/uclsVarRecUtils.h"

#include "AllocationCounter.h"


namespace Vesk {
namespace {

class TBenchObject : public TInterfacedObject {};

// Kinds outside the switch return the default box; plain kinds set the field and then VType, the
// others go through the box's setters.
TBoxedValue MakeBox(TBaseType Kind) {
  TBoxedValue B;
  switch (Kind) {
    case bxInt64:
      B.VInt64 = 123456789;
      B.VType = bxInt64;
      break;
    case bxExtended:
      B.VExtended = 2.5;
      B.VType = bxExtended;
      break;
    case bxDecimal:
      B.VDecimal.FromString(u"1234.5678");
      B.VType = bxDecimal;
      break;
    case bxDecimalQuantity:
      B.VDecimalQuantity.RecValue.FromString(u"1234.5678");
      B.VType = bxDecimalQuantity;
      break;
    case bxUnicodeString:
      B.SetUnicodeString(u"a string of some length");
      break;
    case bxAnsiString:
      B.SetAnsiString(AnsiString("an 8-bit string"));
      break;
    case bxVariant:
      B.SetVariant(Variant(int32_t(42)));
      break;
    case bxInterface:
      B.SetInterface(New<TBenchObject>().Get());
      break;
    case bxArray: {
      TBoxedValueArray A(3);
      A[0].VInt32 = 1;
      A[0].VType = bxInt32;
      A[1].SetUnicodeString(u"element");
      A[2].VExtended = 0.5;
      A[2].VType = bxExtended;
      B.SetArray(std::move(A));
      break;
    }
    default:
      break;
  }
  return B;
}

void BM_CopyAndClear(benchmark::State& State) {
  // The argument is a TBaseType value, which also names the run through TypeName.
  const auto Kind = static_cast<TBaseType>(State.range(0));
  TBoxedValue Source = MakeBox(Kind);
  State.SetLabel(ToUTF8(TypeName(Kind)));
  const uint64_t Before = Bench::AllocationCount();
  for (auto _ : State) {
    TBoxedValue Copy;
    CopyBoxedValue(Copy, Source);
    benchmark::DoNotOptimize(Copy);
    // Copy and clear both sit in the timed loop; ClobberMemory keeps the clear's writes from being
    // dropped.
    ClearBoxedValue(Copy);
    benchmark::ClobberMemory();
  }
  // kAvgIterations divides the allocation difference by the iteration count.
  State.counters["allocs/iter"] =
      benchmark::Counter(double(Bench::AllocationCount() - Before), benchmark::Counter::kAvgIterations);
  // Source is cleared after the count is read, so its release is not counted.
  ClearBoxedValue(Source);
}
BENCHMARK(BM_CopyAndClear)
    ->Arg(bxInt64)
    ->Arg(bxExtended)
    ->Arg(bxDecimal)
    ->Arg(bxDecimalQuantity)
    ->Arg(bxUnicodeString)
    ->Arg(bxAnsiString)
    ->Arg(bxVariant)
    ->Arg(bxInterface)
    ->Arg(bxArray);

void BM_ClearPlain(benchmark::State& State) {
  TBoxedValue B = MakeBox(bxInt64);
  for (auto _ : State) {
    // VType is set again each pass so every clear acts on an Int64 box, whatever the previous
    // clear left in it.
    B.VType = bxInt64;
    benchmark::DoNotOptimize(B);
    ClearBoxedValue(B);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ClearPlain);

template <class F>
void RunConversion(benchmark::State& State, TBoxedValue Box, F&& Convert) {
  const uint64_t Before = Bench::AllocationCount();
  for (auto _ : State) benchmark::DoNotOptimize(Convert(Box));
  State.counters["allocs/iter"] =
      benchmark::Counter(double(Bench::AllocationCount() - Before), benchmark::Counter::kAvgIterations);
  ClearBoxedValue(Box);
}

void BM_ToInt64(benchmark::State& State) {
  TBoxedValue B;
  switch (State.range(0)) {
    case 0:
      B.VInt32 = -5;
      B.VType = bxInt32;
      State.SetLabel("Int32");
      break;
    case 1:
      B.VUInt64 = 77;
      B.VType = bxUInt64;
      State.SetLabel("UInt64");
      break;
    case 2:
      B = MakeBox(bxDecimal);
      B.VDecimal.RoundTo(4);
      State.SetLabel("Decimal");
      break;
    case 3:
      B.VExtended = 2.5;
      B.VType = bxExtended;
      State.SetLabel("Extended, rounded");
      break;
    default:
      B.SetUnicodeString(u"-123456");
      State.SetLabel("UnicodeString text");
      break;
  }
  // A failed conversion returns -1; the flags allow text, Extended and rounding, which the
  // "UnicodeString text" and "Extended, rounded" cases rely on.
  RunConversion(State, B, [](const TBoxedValue& V) {
    int64_t X = 0;
    return BoxedValueToInt64(V, X, cbxIntText | cbxIntExtended | cbxIntRound) == sOk ? X : -1;
  });
}
// Five cases, 0 to 4; 4 falls to the default, the text case.
BENCHMARK(BM_ToInt64)->DenseRange(0, 4);

void BM_ToExtended(benchmark::State& State) {
  TBoxedValue B;
  switch (State.range(0)) {
    case 0:
      B.VInt64 = 123456789;
      B.VType = bxInt64;
      State.SetLabel("Int64");
      break;
    case 1:
      B.VCurrency = Currency{15000};
      B.VType = bxCurrency;
      State.SetLabel("Currency");
      break;
    default:
      B.SetAnsiString(AnsiString("1.25e3"));
      State.SetLabel("AnsiString text");
      break;
  }
  RunConversion(State, B, [](const TBoxedValue& V) {
    double X = 0;
    return BoxedValueToExtended(V, X, cbxExtText) == sOk ? X : -1.0;
  });
}
// Three cases; 2 falls to the default, the AnsiString text.
BENCHMARK(BM_ToExtended)->DenseRange(0, 2);

void BM_ToUnicodeString(benchmark::State& State) {
  TBoxedValue B;
  switch (State.range(0)) {
    case 0:
      B = MakeBox(bxUnicodeString);
      State.SetLabel("UnicodeString (shared)");
      break;
    case 1:
      B.VWideChar = u'x';
      B.VType = bxWideChar;
      State.SetLabel("WideChar");
      break;
    default:
      B = MakeBox(bxAnsiString);
      State.SetLabel("AnsiString (converted)");
      break;
  }
  RunConversion(State, B, [](const TBoxedValue& V) {
    UnicodeString S;
    BoxedValueToUnicodeString(V, S);
    return S.Length();
  });
}
// Case 0 copies a UnicodeString box, case 2 converts from an AnsiString one, as their labels say.
BENCHMARK(BM_ToUnicodeString)->DenseRange(0, 2);

}  // namespace
}  // namespace Vesk
