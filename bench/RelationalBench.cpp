// The comparisons through bound nodes over two constant operands: Int32 < Int32 and string = string,
// each through the specialised node (typed getters, provider-typed routine) and the generic node
// (boxed operands, specialisation found at run time), beside the floor of reading the two operands
// through their typed getters and comparing inline. "allocs/iter" counts heap allocations per
// evaluation: only a conversion (8-bit text to UTF-16) may show any.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

#include "CodeEval/uclsOperatorFunctions.h"

#include "AllocationCounter.h"


namespace Vesk {
namespace {

template <TBaseType K>
TComPtr<IValueProvider> Constant(const TNative<K>& V) {
  TBoxedValue B;
  StoreInBox<K>(B, V);
  TComPtr<IValueProvider> P = CreateConstantValueProvider(B)->GetValueProvider(false, K);
  ClearBoxedValue(B);
  return P;
}

void Count(benchmark::State& State, uint64_t Before) {
  State.counters["allocs/iter"] =
      benchmark::Counter(static_cast<double>(Bench::AllocationCount() - Before) / State.iterations());
}

template <TBaseType KL, TBaseType KR>
void BM_Compare(benchmark::State& State, TOperatorType Op, bool Specialised, const TNative<KL>& L,
                const TNative<KR>& R) {
  const TBinaryOperatorTables& T = *GetBinaryOperatorTables(Op);
  const TComPtr<IValueProvider> A = Constant<KL>(L), B = Constant<KR>(R);
  const TComPtr<TOperator> N = Specialised ? CreateBinaryOperator(Op, A, B, T, bxBoolean)
                                           : TComPtr<TOperator>(New<TGenericBinaryOperator>(Op, A, B, T, bxBoolean));
  IValueProvider* P = N.Get();
  bool V = false;
  if (P->GetValue(V) != sOk || !V) State.SkipWithError("evaluation failed");
  const uint64_t Before = Bench::AllocationCount();
  for (auto _ : State) {
    P->GetValue(V);
    benchmark::DoNotOptimize(V);
  }
  Count(State, Before);
}

// The floor: both typed getters and the comparison, without the operator.
template <TBaseType K>
void BM_Floor(benchmark::State& State, const TNative<K>& L, const TNative<K>& R) {
  const TComPtr<IValueProvider> A = Constant<K>(L), B = Constant<K>(R);
  const uint64_t Before = Bench::AllocationCount();
  for (auto _ : State) {
    TNative<K> X{}, Y{};
    A->GetValue(X);
    B->GetValue(Y);
    bool V;
    if constexpr (K == bxInt32) V = X < Y;
    else V = X.view() == Y.view();
    benchmark::DoNotOptimize(V);
  }
  Count(State, Before);
}

const UnicodeString& Text() {
  static const UnicodeString S(u"the quick brown fox jumps over the lazy dog");
  return S;
}
// Another payload with the same text, so that the comparison runs to the end.
const UnicodeString& TextCopy() {
  static const UnicodeString S(Text().data(), Text().size());
  return S;
}
const AnsiString& AnsiText() {
  static const AnsiString S("the quick brown fox jumps over the lazy dog");
  return S;
}

#define VESK_RELATIONAL_BENCH(Name, Call)           \
  void BM_##Name(benchmark::State& State) { Call; } \
  BENCHMARK(BM_##Name);
VESK_RELATIONAL_BENCH(Int32Less_Floor, (BM_Floor<bxInt32>(State, 12, 34)))
VESK_RELATIONAL_BENCH(Int32Less_Specialised, (BM_Compare<bxInt32, bxInt32>(State, opSmallerThan, true, 12, 34)))
VESK_RELATIONAL_BENCH(Int32Less_Generic, (BM_Compare<bxInt32, bxInt32>(State, opSmallerThan, false, 12, 34)))
VESK_RELATIONAL_BENCH(StringEqual_Floor, (BM_Floor<bxUnicodeString>(State, Text(), TextCopy())))
VESK_RELATIONAL_BENCH(StringEqual_Specialised,
                      (BM_Compare<bxUnicodeString, bxUnicodeString>(State, opEqual, true, Text(), TextCopy())))
VESK_RELATIONAL_BENCH(StringEqual_Generic,
                      (BM_Compare<bxUnicodeString, bxUnicodeString>(State, opEqual, false, Text(), TextCopy())))
VESK_RELATIONAL_BENCH(AnsiUnicodeEqual_Specialised,
                      (BM_Compare<bxAnsiString, bxUnicodeString>(State, opEqual, true, AnsiText(), Text())))
#undef VESK_RELATIONAL_BENCH

}  // namespace
}  // namespace Vesk
