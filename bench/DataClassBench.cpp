// Script data objects: making and freeing an object (one pooled data block, no per-field allocation),
// and reading and writing fields through the accessors that binding makes, as a running script does.
#include <benchmark/benchmark.h>

#include "AllocationCounter.h"
#include "IdentReg/uclsDataClass.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"

using namespace Vesk;
using namespace Vesk::IdentReg;

namespace {

// Point (x: Int32, y: Int32, visible: Boolean, name: string, tags: Int32[8]) and a variable p of it.
struct TPointScript {
  std::unique_ptr<TDataClass> Point = New<TDataClass>(nullptr, u"Point"_us);
  TIdentifierRegister R{nullptr, {}};
  std::unique_ptr<TStructuredTypeIdentifierIdentifierRegisterRegistration> STR =
      New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  TResultCache Cache{};
  PResultCache Slot = &Cache;

  TPointScript() {
    R.SetSTR(STR.get());
    Point->NewField(u"x"_us, ftInt32, nullptr);
    Point->NewField(u"y"_us, ftInt32, nullptr);
    Point->NewField(u"visible"_us, ftBoolean, nullptr);
    Point->NewField(u"name"_us, ftUnicodeString, nullptr);
    Point->NewIndexedField(u"tags"_us, ftInt32, 8, nullptr);
    PDataObjectTypeRecord T = nullptr;
    PClassOfDataObjectTypeRecord ClassOf = nullptr;
    R.AddDataClass(u"Point"_us, {}, T, ClassOf, true);
    T->RecDataClass = Point.get();
    for (int32_t i = 0; i < Point->FieldCount(); ++i) R.AddFieldManagement(T, Point->Field(i)->Identifier(), Point->Field(i));
    R.AddLocal(u"p"_us, &Slot, &T->RecBase, {sOk});
    Cache.RecValue.VObject = Point->NewObject();
    Cache.RecValue.VType = bxObject;
    Cache.RecValueStatus = sOk;
  }
  ~TPointScript() {
    Point->ReleaseObjects();
    R.SetSTR(nullptr);
  }
};

void BM_NewAndFreeObject(benchmark::State& State) {
  TPointScript S;
  const uint64_t Before = Bench::AllocationCount();
  for (auto _ : State) {
    // Const, so that DoNotOptimize only reads it: its read-write form ("+m,r") lets GCC with
    // AddressSanitizer's fake stack hand FreeObject a register that never held the object.
    TDataObject* const O = S.Point->NewObject();
    benchmark::DoNotOptimize(O);
    S.Point->FreeObject(O);
  }
  State.counters["allocs/iter"] =
      benchmark::Counter(static_cast<double>(Bench::AllocationCount() - Before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NewAndFreeObject);

// p.x read through its bound accessor.
void BM_ReadField(benchmark::State& State) {
  TPointScript S;
  TComPtr<IValueProvider> X = S.R.GetEvaluatedCode(u"p.x"_us, grExpression, esGetValue)->GetValueProvider(false, bxInt32);
  const uint64_t Before = Bench::AllocationCount();
  for (auto _ : State) {
    int32_t V = 0;
    benchmark::DoNotOptimize(X->GetValue(V));
    benchmark::DoNotOptimize(V);
  }
  State.counters["allocs/iter"] =
      benchmark::Counter(static_cast<double>(Bench::AllocationCount() - Before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReadField);

// The peer of BM_ReadField: a plain Int32 variable read through its bound provider.
void BM_ReadLocal(benchmark::State& State) {
  TPointScript S;
  TResultCache Local{};
  Local.RecValue.VInt32 = 7;
  Local.RecValue.VType = bxInt32;
  Local.RecValueStatus = sOk;
  PResultCache LocalSlot = &Local;
  S.R.AddLocal(u"n"_us, &LocalSlot, S.STR->GetBaseTypeType(bxInt32), {sOk});
  TComPtr<IValueProvider> N = S.R.GetEvaluatedCode(u"n"_us, grExpression, esGetValue)->GetValueProvider(false, bxInt32);
  for (auto _ : State) {
    int32_t V = 0;
    benchmark::DoNotOptimize(N->GetValue(V));
    benchmark::DoNotOptimize(V);
  }
}
BENCHMARK(BM_ReadLocal);

// p.tags[3] := p.x + 1, a statement that reads a field and writes an element.
void BM_WriteIndexedField(benchmark::State& State) {
  TPointScript S;
  TComPtr<IProcessItem> Set =
      S.R.GetEvaluatedCode(u"p.tags[3] := p.x + 1"_us, grStatement, esExecute)->GetProcessItem(false);
  const uint64_t Before = Bench::AllocationCount();
  for (auto _ : State) Set->Execute();
  State.counters["allocs/iter"] =
      benchmark::Counter(static_cast<double>(Bench::AllocationCount() - Before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WriteIndexedField);

}  // namespace
