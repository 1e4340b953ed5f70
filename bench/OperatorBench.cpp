// One bound binary operator node over two constant operands, evaluated through the specialised node
// (typed getters, provider-typed routine: no box) and through the generic node (both operands boxed,
// specialisation looked up at run time, boxed-typed routine or promotion chain). The operator is a
// small checked addition declared here with the same templates the operator families use, over
// Int32 x Int32 (computed in Int64), Int64 x Int64 (overflow-checked) and Extended x Extended.
// "allocs/iter" counts heap allocations per evaluation: the typed paths must show none.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

#include "CodeEval/uclsOperatorFunctions.h"

#include "AllocationCounter.h"


namespace Vesk {
namespace {

struct TBenchAddPolicy {
  static constexpr bool CatchesOverflow = true;
  static constexpr TBaseType WorkingLeft(TBaseType L, TBaseType, TBaseType O) {
    return O == bxExtended ? bxExtended : L == bxInt32 ? bxInt32 : bxInt64;
  }
  static constexpr TBaseType WorkingRight(TBaseType L, TBaseType R, TBaseType O) { return WorkingLeft(L, R, O); }
  template <TBaseType WL, TBaseType WR, TBaseType O>
  static TProviderResult Compute(const TNative<WL>& L, const TNative<WR>& R, TNative<O>& Out) {
    if constexpr (WL == bxExtended) {
      Out = L + R;
    } else if constexpr (WL == bxInt32) {
      Out = static_cast<TNative<O>>(static_cast<int64_t>(L) + R);
    } else {
      int64_t Sum;
      if (__builtin_add_overflow(L, R, &Sum)) throw EIntOverflow(u"Integer overflow");
      Out = Sum;
    }
    return sOk;
  }
};

using TBenchAddTables = TBinaryOperatorTableSet<
    TBenchAddPolicy,
    TBinarySpec<TPairs<TPair<bxInt32, bxInt32>>, bxInt64, TKinds<bxInt64, bxExtended>, TKinds<bxInt64, bxExtended>>,
    TBinarySpec<TPairs<TPair<bxInt64, bxInt64>>, bxInt64, TKinds<bxInt64, bxExtended>, TKinds<bxInt64, bxExtended>>,
    TBinarySpec<TPairs<TPair<bxExtended, bxExtended>>, bxExtended, TKinds<bxExtended>, TKinds<bxExtended>>>;

template <TBaseType K>
TComPtr<IValueProvider> Constant(const TNative<K>& V) {
  TBoxedValue B;
  StoreInBox<K>(B, V);
  return CreateConstantValueProvider(B)->GetValueProvider(false, K);
}

template <TBaseType K>
TComPtr<TOperator> MakeNode(bool Specialised, const TNative<K>& L, const TNative<K>& R) {
  const TBinaryOperatorTables& T = TBenchAddTables::Tables;
  const TComPtr<IValueProvider> A = Constant<K>(L), B = Constant<K>(R);
  if (Specialised) return CreateBinaryOperator(opAdd, A, B, T, bxVariant);
  return TComPtr<TOperator>(New<TGenericBinaryOperator>(opAdd, A, B, T, bxVariant));
}

// Out: the result type asked for (Int64 for the integer pairs, Extended for the reals).
template <TBaseType K, TBaseType Out>
void BM_Typed(benchmark::State& State, bool Specialised, TNative<K> L, TNative<K> R) {
  const TComPtr<TOperator> N = MakeNode<K>(Specialised, L, R);
  IValueProvider* P = N.Get();
  TNative<Out> V{};
  if (P->GetValue(V) != sOk) State.SkipWithError("evaluation failed");
  const uint64_t Before = Bench::AllocationCount();
  for (auto _ : State) {
    P->GetValue(V);
    benchmark::DoNotOptimize(V);
  }
  State.counters["allocs/iter"] =
      benchmark::Counter(static_cast<double>(Bench::AllocationCount() - Before) / State.iterations());
}

template <TBaseType K>
void BM_Boxed(benchmark::State& State, TNative<K> L, TNative<K> R) {
  const TComPtr<TOperator> N = MakeNode<K>(false, L, R);
  IValueProvider* P = N.Get();
  const uint64_t Before = Bench::AllocationCount();
  for (auto _ : State) {
    TBoxedValue B;
    P->GetValue(B);
    benchmark::DoNotOptimize(B);
  }
  State.counters["allocs/iter"] =
      benchmark::Counter(static_cast<double>(Bench::AllocationCount() - Before) / State.iterations());
}

#define VESK_OPERATOR_BENCH(Name, Call)          \
  void BM_##Name(benchmark::State& State) { Call; } \
  BENCHMARK(BM_##Name);
VESK_OPERATOR_BENCH(Int32_Specialised, (BM_Typed<bxInt32, bxInt64>(State, true, 1200, 34)))
VESK_OPERATOR_BENCH(Int32_Generic, (BM_Typed<bxInt32, bxInt64>(State, false, 1200, 34)))
VESK_OPERATOR_BENCH(Int64_Specialised, (BM_Typed<bxInt64, bxInt64>(State, true, int64_t{1} << 40, 34)))
VESK_OPERATOR_BENCH(Int64_Generic, (BM_Typed<bxInt64, bxInt64>(State, false, int64_t{1} << 40, 34)))
VESK_OPERATOR_BENCH(Extended_Specialised, (BM_Typed<bxExtended, bxExtended>(State, true, 1.5, 2.25)))
VESK_OPERATOR_BENCH(Extended_Generic, (BM_Typed<bxExtended, bxExtended>(State, false, 1.5, 2.25)))
VESK_OPERATOR_BENCH(Int32_GenericBoxed, (BM_Boxed<bxInt32>(State, 1200, 34)))
VESK_OPERATOR_BENCH(Extended_GenericBoxed, (BM_Boxed<bxExtended>(State, 1.5, 2.25)))
#undef VESK_OPERATOR_BENCH

}  // namespace
}  // namespace Vesk
