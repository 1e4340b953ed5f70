// The arithmetic operators through bound nodes: + and * on Int32, Int64, Currency, Extended and
// Quantity operands, read through the specialised node's typed getter of the static result type
// (provider-typed routine, no box) and through the boxed getter (promotion chain), and the whole
// expression Total + (k * 3) mod 7 over two Int32 locals, read as its static type Int64.
// "allocs/iter" counts heap allocations per evaluation: the typed paths must show none.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

#include "CodeEval/uclsOperatorFunctionsArithmetic.h"

#include "AllocationCounter.h"


namespace Vesk {
namespace {

// Both readings are taken around the timed loop, so only what the evaluations allocate is counted;
// dividing by the iteration count gives a per-evaluation figure, for example 2,000 allocations
// over 1,000 iterations reports 2.
void ReportAllocations(benchmark::State& State, uint64_t Before) {
  State.counters["allocs/iter"] =
      benchmark::Counter(static_cast<double>(Bench::AllocationCount() - Before) / State.iterations());
}

// Boxes V as kind K, wraps the box in a constant provider and asks that provider for a kind-K
// provider, so the operator below sees a constant operand of static type K.
template <TBaseType K>
TComPtr<IValueProvider> Constant(const TNative<K>& V) {
  TBoxedValue B;
  StoreInBox<K>(B, V);
  return CreateConstantValueProvider(B)->GetValueProvider(false, K);
}

// Builds the binary node for Op from that operator's own tables; the result is read as an
// IValueProvider below and can itself be passed as an operand, as TExpression does.
TComPtr<TOperator> Bind(TOperatorType Op, const TComPtr<IValueProvider>& L,
                        const TComPtr<IValueProvider>& R) {
  return CreateBinaryOperator(Op, L, R, *GetBinaryOperatorTables(Op), bxVariant);
}

// Out: the node's static result type.
template <TBaseType K, TBaseType Out>
void BM_Typed(benchmark::State& State, TOperatorType Op, TNative<K> L, TNative<K> R) {
  const TComPtr<TOperator> N = Bind(Op, Constant<K>(L), Constant<K>(R));
  IValueProvider* P = N.Get();
  // A wrong static type or failed evaluation is reported as a skip rather than an abort; this
  // check evaluation runs before Before is read, so what it allocates stays out of the figure.
  if (P->GetVType() != Out) State.SkipWithError("unexpected static type");
  TNative<Out> V{};
  if (P->GetValue(V) != sOk) State.SkipWithError("evaluation failed");
  const uint64_t Before = Bench::AllocationCount();
  for (auto _ : State) {
    P->GetValue(V);
    benchmark::DoNotOptimize(V);
  }
  ReportAllocations(State, Before);
}

template <TBaseType K>
void BM_Boxed(benchmark::State& State, TOperatorType Op, TNative<K> L, TNative<K> R) {
  const TComPtr<TOperator> N = Bind(Op, Constant<K>(L), Constant<K>(R));
  IValueProvider* P = N.Get();
  const uint64_t Before = Bench::AllocationCount();
  for (auto _ : State) {
    // The box is made and destroyed inside the loop, so its clear is timed and any allocation it
    // causes is counted.
    TBoxedValue B;
    P->GetValue(B);
    benchmark::DoNotOptimize(B);
  }
  ReportAllocations(State, Before);
}

// Each Call is wrapped in parentheses because its template arguments contain commas that would
// otherwise split the macro arguments.
#define VESK_ARITHMETIC_BENCH(Name, Call)           \
  void BM_##Name(benchmark::State& State) { Call; } \
  BENCHMARK(BM_##Name);

// Int32 + and * are expected to give an Int64 node: 1200 + 34 gives 1234, 1200 * 34 gives 40800.
VESK_ARITHMETIC_BENCH(Add_Int32_Typed, (BM_Typed<bxInt32, bxInt64>(State, opAdd, 1200, 34)))
VESK_ARITHMETIC_BENCH(Add_Int32_Boxed, (BM_Boxed<bxInt32>(State, opAdd, 1200, 34)))
VESK_ARITHMETIC_BENCH(Add_Int64_Typed, (BM_Typed<bxInt64, bxInt64>(State, opAdd, int64_t{1} << 40, 34)))
VESK_ARITHMETIC_BENCH(Add_Int64_Boxed, (BM_Boxed<bxInt64>(State, opAdd, int64_t{1} << 40, 34)))
VESK_ARITHMETIC_BENCH(Add_Currency_Typed,
                      (BM_Typed<bxCurrency, bxCurrency>(State, opAdd, Currency::FromScaled(15000),
                                                        Currency::FromScaled(2500))))
VESK_ARITHMETIC_BENCH(Add_Currency_Boxed, (BM_Boxed<bxCurrency>(State, opAdd, Currency::FromScaled(15000),
                                                                Currency::FromScaled(2500))))
VESK_ARITHMETIC_BENCH(Add_Extended_Typed, (BM_Typed<bxExtended, bxExtended>(State, opAdd, 1.5, 2.25)))
VESK_ARITHMETIC_BENCH(Add_Extended_Boxed, (BM_Boxed<bxExtended>(State, opAdd, 1.5, 2.25)))
VESK_ARITHMETIC_BENCH(Add_Quantity_Typed, (BM_Typed<bxQuantity, bxQuantity>(State, opAdd, TQuantity(1.5, 0.1),
                                                                            TQuantity(2.25, 0.2))))
VESK_ARITHMETIC_BENCH(Add_Quantity_Boxed,
                      (BM_Boxed<bxQuantity>(State, opAdd, TQuantity(1.5, 0.1), TQuantity(2.25, 0.2))))
VESK_ARITHMETIC_BENCH(Mul_Int32_Typed, (BM_Typed<bxInt32, bxInt64>(State, opMultiply, 1200, 34)))
VESK_ARITHMETIC_BENCH(Mul_Int32_Boxed, (BM_Boxed<bxInt32>(State, opMultiply, 1200, 34)))
VESK_ARITHMETIC_BENCH(Mul_Int64_Typed, (BM_Typed<bxInt64, bxInt64>(State, opMultiply, int64_t{1} << 40, 34)))
VESK_ARITHMETIC_BENCH(Mul_Int64_Boxed, (BM_Boxed<bxInt64>(State, opMultiply, int64_t{1} << 40, 34)))
VESK_ARITHMETIC_BENCH(Mul_Currency_Typed,
                      (BM_Typed<bxCurrency, bxExtended>(State, opMultiply, Currency::FromScaled(15000),
                                                        Currency::FromScaled(2500))))
VESK_ARITHMETIC_BENCH(Mul_Currency_Boxed,
                      (BM_Boxed<bxCurrency>(State, opMultiply, Currency::FromScaled(15000),
                                            Currency::FromScaled(2500))))
VESK_ARITHMETIC_BENCH(Mul_Extended_Typed, (BM_Typed<bxExtended, bxExtended>(State, opMultiply, 1.5, 2.25)))
VESK_ARITHMETIC_BENCH(Mul_Extended_Boxed, (BM_Boxed<bxExtended>(State, opMultiply, 1.5, 2.25)))
VESK_ARITHMETIC_BENCH(Mul_Quantity_Typed,
                      (BM_Typed<bxQuantity, bxQuantity>(State, opMultiply, TQuantity(1.5, 0.1),
                                                        TQuantity(2.25, 0.2))))
VESK_ARITHMETIC_BENCH(Mul_Quantity_Boxed,
                      (BM_Boxed<bxQuantity>(State, opMultiply, TQuantity(1.5, 0.1), TQuantity(2.25, 0.2))))

// Total + (k * 3) mod 7 with Total and k Int32 locals, as an identifier register binds locals; k
// changes every evaluation.
struct TExpression {
  // TotalSlot and KSlot point into this object and the local providers keep the slots' addresses,
  // so it is used where it was built; a copy would still read the original's caches.
  TResultCache Total, K;
  TResultCache* TotalSlot = &Total;
  TResultCache* KSlot = &K;
  TComPtr<TOperator> Root;
  TExpression() {
    // Each cache holds a valid Int32 with status sOk before any provider reads it.
    for (TResultCache* C : {&Total, &K}) {
      C->RecValue.VType = bxInt32;
      C->RecValue.VInt32 = 0;
      C->RecValueStatus = sOk;
    }
    Total.RecValue.VInt32 = 100000;
    const TComPtr<IValueProvider> TotalVP = New<TLocalValueProvider>(&TotalSlot, bxInt32);
    const TComPtr<IValueProvider> KVP = New<TLocalValueProvider>(&KSlot, bxInt32);
    const TComPtr<TOperator> Product = Bind(opMultiply, KVP, Constant<bxInt32>(3));
    const TComPtr<TOperator> Remainder = Bind(opMod, TComPtr<IValueProvider>(Product), Constant<bxInt32>(7));
    // The tree is Total + ((K * 3) mod 7), whose static type is checked as Int64 below.
    Root = Bind(opAdd, TotalVP, TComPtr<IValueProvider>(Remainder));
  }
};

void BM_Expression_Typed(benchmark::State& State) {
  TExpression E;
  IValueProvider* P = E.Root.Get();
  if (P->GetVType() != bxInt64) State.SkipWithError("unexpected static type");
  int64_t V = 0;
  int32_t I = 0;
  const uint64_t Before = Bench::AllocationCount();
  for (auto _ : State) {
    // The mask keeps K in 0..1023, so the value changes every evaluation without overflowing.
    E.K.RecValue.VInt32 = I++ & 1023;
    P->GetValue(V);
    benchmark::DoNotOptimize(V);
  }
  ReportAllocations(State, Before);
  if (V != 100000 + ((I - 1) & 1023) * 3 % 7) State.SkipWithError("wrong value");
}
BENCHMARK(BM_Expression_Typed);

// Same tree read through the boxed getter; unlike the typed run, no value is checked.
void BM_Expression_Boxed(benchmark::State& State) {
  TExpression E;
  IValueProvider* P = E.Root.Get();
  int32_t I = 0;
  const uint64_t Before = Bench::AllocationCount();
  for (auto _ : State) {
    E.K.RecValue.VInt32 = I++ & 1023;
    TBoxedValue B;
    P->GetValue(B);
    benchmark::DoNotOptimize(B);
  }
  ReportAllocations(State, Before);
}
BENCHMARK(BM_Expression_Boxed);

}  // namespace
}  // namespace Vesk
