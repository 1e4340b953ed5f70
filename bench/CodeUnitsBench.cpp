// The function library: the start-up registration of every code unit built so far (its budget is 50 ms)
// and the cost of calling a one-argument mathematics function from a bound expression, against the
// unary minus operator over the same variable (within 2x is the goal); and a typed read or write of a
// memory stream from a bound expression, against the "Abs(X)" call (within 2x is the goal); and a member
// read through its table row (read from the C++ signature) against the same member through a row with
// descriptions written by hand (within 5% is the goal).
#include <benchmark/benchmark.h>

#include "CodeEval/uclsWrapperRows.h"
#include "CodeUnits/uclsMatchesWrappers.h"
#include "CodeUnits/uregUnitsRegistration.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Classes/StringLists.h"

using namespace Vesk;

namespace {

// The registration alone; making the register (its parser builds the grammar tables) is timed apart.
void BM_RegisterAllCodeUnits(benchmark::State& State) {
  int32_t Names = 0;
  for (auto _ : State) {
    State.PauseTiming();
    auto R = New<TIdentifierRegister>(nullptr, TCodeParsingOptions{});
    auto STR = New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
    R->SetSTR(STR.get());
    const int32_t Before = R->Count();
    State.ResumeTiming();
    RegisterAllCodeUnits(*R, *STR);
    auto Matches = NewMatchesContext();
    RegisterMatchesFunctions(*R, Matches.get());
    State.PauseTiming();
    Names = R->Count() - Before;
    R.reset();
    Matches.reset();
    State.ResumeTiming();
  }
  State.counters["names"] = Names;
}
BENCHMARK(BM_RegisterAllCodeUnits)->Unit(benchmark::kMillisecond);

// One read of a bound expression over an Extended variable.
void BM_BoundExpression(benchmark::State& State, const char16_t* Code) {
  TIdentifierRegister R(nullptr, {});
  auto STR = New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  R.SetSTR(STR.get());
  RegisterAllCodeUnits(R, *STR);
  TResultCache X{};
  PResultCache Slot = &X;
  X.RecValue.VExtended = -2.5;
  X.RecValue.VType = bxExtended;
  X.RecValueStatus = sOk;
  R.AddLocal(u"X"_us, &Slot, STR->GetBaseTypeType(bxExtended), {sOk});
  TComPtr<IValueProvider> P =
      R.GetEvaluatedCode(UnicodeString(Code), grExpression, esGetValue)->GetValueProvider(true, bxExtended);
  double V = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(P->GetValue(V));
    benchmark::DoNotOptimize(V);
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK_CAPTURE(BM_BoundExpression, Abs, u"Abs(X)");
BENCHMARK_CAPTURE(BM_BoundExpression, Negate, u"-X");
BENCHMARK_CAPTURE(BM_BoundExpression, Sin, u"Sin(X)");

// One typed write or read of four bytes on a memory stream held by a variable, the position taken back
// to the start every 1024 calls.
void BM_TypedStream(benchmark::State& State, const char16_t* Code) {
  TIdentifierRegister R(nullptr, {});
  auto STR = New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  R.SetSTR(STR.get());
  RegisterAllCodeUnits(R, *STR);
  auto Stream = New<TMemoryStream>();
  Stream->SetSize(4096);
  TResultCache M{}, I{};
  PResultCache MSlot = &M, ISlot = &I;
  M.RecValue.VObject = Stream.get();
  M.RecValue.VType = bxObject;
  M.RecValueStatus = sOk;
  I.RecValue.VInt32 = 123456;
  I.RecValue.VType = bxInt32;
  I.RecValueStatus = sOk;
  R.AddLocal(u"M"_us, &MSlot, STR->GetTMemoryStream(TMemoryStream::StaticClass()), {sOk});
  R.AddLocal(u"I"_us, &ISlot, STR->GetBaseTypeType(bxInt32), {sOk});
  TComPtr<IValueProvider> P =
      R.GetEvaluatedCode(UnicodeString(Code), grExpression, esGetValue)->GetValueProvider(true, bxInt64);
  int64_t N = 0;
  int K = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(P->GetValue(N));
    benchmark::DoNotOptimize(N);
    if (++K == 1024) {
      K = 0;
      Stream->SetPosition(0);
    }
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK_CAPTURE(BM_TypedStream, WriteDataInt32, u"M.WriteDataInt32(I)");
BENCHMARK_CAPTURE(BM_TypedStream, ReadDataInt32, u"M.ReadDataInt32(I)");

// "L.Count" of a string list: the class library's row (the member function itself, its descriptions read
// from the signature) against "L.HandCount", a hand-written row of the same member.
int32_t HandCount(TStrings* Self) { return Self->Count(); }
constexpr TParameterInfo cHandCountParams[] = {{u"Self"_us, bxObject, u"TStrings"_us, pikSelf}};
constinit const auto cHandCountRow = MakeWrapperRow(u"TStringsGetHandCountFunction"_us, cHandCountParams, &HandCount);

void BM_MemberCall(benchmark::State& State, const char16_t* Code) {
  TIdentifierRegister R(nullptr, {});
  auto STR = New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  R.SetSTR(STR.get());
  RegisterAllCodeUnits(R, *STR);
  const DT Strings = STR->GetTStrings(TStrings::StaticClass());
  R.AddObjectProperty(u"HandCount"_us, Strings, &cHandCountRow.Class, nullptr, nullptr, false);
  auto List = New<TStringList>();
  List->Add(u"a"_us);
  TResultCache L{};
  PResultCache LSlot = &L;
  L.RecValue.VObject = List.get();
  L.RecValue.VType = bxObject;
  L.RecValueStatus = sOk;
  R.AddLocal(u"L"_us, &LSlot, STR->GetTStringList(TStringList::StaticClass()), {sOk});
  TComPtr<IValueProvider> P =
      R.GetEvaluatedCode(UnicodeString(Code), grExpression, esGetValue)->GetValueProvider(true, bxInt32);
  int32_t N = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(P->GetValue(N));
    benchmark::DoNotOptimize(N);
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK_CAPTURE(BM_MemberCall, TableRow, u"L.Count");
BENCHMARK_CAPTURE(BM_MemberCall, HandRow, u"L.HandCount");

}  // namespace
