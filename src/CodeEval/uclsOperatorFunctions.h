// The routines behind the operator tables, and the templates from which every operator family declares
// its tables.
//
// A family is a policy class:
//   static constexpr bool CatchesOverflow;   routines turn EIntOverflow/ERangeError into eprOverFlow
//   unary:  static constexpr TBaseType Working(TBaseType Operand, TBaseType Output);
//           template <TBaseType W, TBaseType O> static TProviderResult Compute(const TNative<W>&, TNative<O>&);
//   binary: static constexpr TBaseType WorkingLeft(L, R, O), WorkingRight(L, R, O);
//           template <TBaseType WL, TBaseType WR, TBaseType O>
//           static TProviderResult Compute(const TNative<WL>&, const TNative<WR>&, TNative<O>&);
// and a list of specialisations, each naming its operand type(s), static result type, typed outputs and
// promotion chain. From these the templates make every routine once per (policy, working types, output)
// (so specialisations that agree share them) and the five constant tables. Every routine reads its
// operands (left first) in the working type, then computes: a provider-typed routine through the
// operand's typed getter (anything but sOk gives eInvalidOperand), a boxed routine by the boxed
// conversion rules of BoxedToWorking (an operand they refuse gives eInvalidOperand).
#pragma once

#include <array>
#include <cstring>
#include <limits>

#include "CodeEval/uclsOperatorClasses.h"

namespace Vesk {

template <TBaseType... K>
struct TKinds {};
template <TBaseType L, TBaseType R>
struct TPair {};
template <class... P>
struct TPairs {};

// Unary specialisation: operand type, static result type, typed outputs (TKinds), chain (TKinds).
template <TBaseType Operand, TBaseType Result, class TOutputs, class TChain>
struct TUnarySpec {};
// Binary specialisation: the pairs it covers (TPairs; the first decides the working types), static
// result type, typed outputs, chain.
template <class TPairList, TBaseType Result, class TOutputs, class TChain>
struct TBinarySpec {};

// ---- boxed operands in a working type ----------------------------------------------------------------

// The number conversions of the working types (false: the operand is not accepted). Int64: integers,
// UInt64 up to 2^63 - 1, whole decimals (and decimal quantities) in range. Currency: integers within
// +-922337203685477, Currency. Extended, Quantity, Decimal, DecimalQuantity: every number kind, a
// quantity made from a plain number having no uncertainty and no unit. UnitString: a unit string only.
bool BoxedToInt64(const TBoxedValue& B, int64_t& Out);
bool BoxedToCurrency(const TBoxedValue& B, Currency& Out);
bool BoxedToExtended(const TBoxedValue& B, double& Out);
bool BoxedToQuantity(const TBoxedValue& B, TQuantity& Out);
bool BoxedToDecimal(const TBoxedValue& B, TDecimal& Out);
bool BoxedToDecimalQuantity(const TBoxedValue& B, TDecimalQuantity& Out);

template <TBaseType W>
inline bool BoxedToWorking(const TBoxedValue& B, TNative<W>& Out) {
  if constexpr (W == bxInt64) return BoxedToInt64(B, Out);
  else if constexpr (W == bxCurrency) return BoxedToCurrency(B, Out);
  else if constexpr (W == bxExtended) return BoxedToExtended(B, Out);
  else if constexpr (W == bxQuantity) return BoxedToQuantity(B, Out);
  else if constexpr (W == bxDecimal) return BoxedToDecimal(B, Out);
  else if constexpr (W == bxDecimalQuantity) return BoxedToDecimalQuantity(B, Out);
  else if constexpr (W == bxBoolean) {
    if (B.VType != bxBoolean) return false;
    // Any non-zero byte is True; the byte is read as a byte, since it need not be 0 or 1.
    uint8_t Byte;
    std::memcpy(&Byte, &B.VBoolean, 1);
    Out = Byte != 0;
    return true;
  } else {
    // Working in the operand's own type: only that type is accepted.
    if (B.VType != W) return false;
    if constexpr (W == bxAnsiString || W == bxUnicodeString) Out = *(B.*Detail::BoxedField<W>()).Str();
    else Out = B.*Detail::BoxedField<W>();
    return true;
  }
}

// Stores an integer result in an integer output when it holds it exactly.
template <TBaseType O>
constexpr bool FitInteger(__int128 V, TNative<O>& Out) noexcept {
  using T = TNative<O>;
  if (V < static_cast<__int128>(std::numeric_limits<T>::min()) ||
      V > static_cast<__int128>(std::numeric_limits<T>::max()))
    return false;
  Out = static_cast<T>(V);
  return true;
}
constexpr bool IsIntegerKind(TBaseType K) noexcept { return K >= bxUInt32 && K <= bxInt64; }

namespace Detail {

template <class TOp, class F>
inline TProviderResult RunOperation(F&& Compute) {
  if constexpr (TOp::CatchesOverflow) {
    try {
      return Compute();
    } catch (const EIntOverflow&) {
      return eprOverFlow;
    } catch (const ERangeError&) {
      return eprOverFlow;
    }
  } else {
    return Compute();
  }
}

// ---- unary routines ----

template <class TOp, TBaseType W, TBaseType O>
TProviderResult UnaryProviderRoutine(IValueProvider* Operand, TNative<O>& Value) {
  TNative<W> V{};
  if (Operand->GetValue(V) != sOk) return eInvalidOperand;
  return RunOperation<TOp>([&] { return TOp::template Compute<W, O>(V, Value); });
}

template <class TOp, TBaseType W, TBaseType O>
TProviderResult UnaryBoxedRoutine(const TBoxedValue& Operand, TNative<O>& Value) {
  TNative<W> V{};
  if (!BoxedToWorking<W>(Operand, V)) return eInvalidOperand;
  return RunOperation<TOp>([&] { return TOp::template Compute<W, O>(V, Value); });
}

template <class TOp, TBaseType W, TBaseType O>
TProviderResult UnaryStep(const TBoxedValue& Operand, TBoxedValue& Result) {
  TNative<O> V{};
  const TProviderResult R = UnaryBoxedRoutine<TOp, W, O>(Operand, V);
  if (R == sOk) StoreInBox<O>(Result, V);
  return R;
}

template <class TOp, TBaseType Operand, class TChain>
struct TUnaryChain;
template <class TOp, TBaseType Operand, TBaseType... O>
struct TUnaryChain<TOp, Operand, TKinds<O...>> {
  // The first step that succeeds gives the boxed result; when none does, the last step's code stands.
  static TProviderResult Run(const TBoxedValue& B, TBoxedValue& Result) {
    TProviderResult R = eInvalidOperand;
    static_cast<void>((((R = UnaryStep<TOp, TOp::Working(Operand, O), O>(B, Result)) == sOk) || ...));
    return R;
  }
};

template <class TOp, TBaseType Operand, TBaseType... O>
constexpr TUnaryBoxedTypedRow MakeUnaryBoxedRow(TKinds<O...>) {
  TUnaryBoxedTypedRow Row{};
  ((std::get<O - 1>(Row) = &UnaryBoxedRoutine<TOp, TOp::Working(Operand, O), O>), ...);
  return Row;
}
template <class TOp, TBaseType Operand, TBaseType... O>
constexpr TUnaryProviderTypedRow MakeUnaryProviderRow(TKinds<O...>) {
  TUnaryProviderTypedRow Row{};
  ((std::get<O - 1>(Row) = &UnaryProviderRoutine<TOp, TOp::Working(Operand, O), O>), ...);
  return Row;
}

template <class TOp, class TSpec>
struct TUnarySpecTables;
template <class TOp, TBaseType Operand, TBaseType Result, class TOutputs, class TChain>
struct TUnarySpecTables<TOp, TUnarySpec<Operand, Result, TOutputs, TChain>> {
  static constexpr TBaseType OperandType = Operand;
  static constexpr int16_t ResultType = Result;
  static constexpr TUnaryBoxedOperation Operation = &TUnaryChain<TOp, Operand, TChain>::Run;
  static constexpr TUnaryBoxedTypedRow BoxedRow = MakeUnaryBoxedRow<TOp, Operand>(TOutputs{});
  static constexpr TUnaryProviderTypedRow ProviderRow = MakeUnaryProviderRow<TOp, Operand>(TOutputs{});
};

// ---- binary routines ----

// A binary family may read its operands its own way: a policy with
//   template <TBaseType W> static bool ReadBoxed(const TBoxedValue&, TNative<W>&);
//   template <TBaseType W, class F> static TProviderResult ReadProvider(const TOperand&, F&& Then);
// (ReadProvider hands the operand to Then, so that it may hold temporaries for the call) is asked
// instead of BoxedToWorking and the typed getter.
template <class TOp, TBaseType W>
inline bool ReadBoxedOperand(const TBoxedValue& B, TNative<W>& Out) {
  if constexpr (requires { TOp::template ReadBoxed<W>(B, Out); }) return TOp::template ReadBoxed<W>(B, Out);
  else return BoxedToWorking<W>(B, Out);
}
template <class TOp, TBaseType W, class F>
inline TProviderResult WithProviderOperand(const TOperand& Operand, F&& Then) {
  if constexpr (requires { TOp::template ReadProvider<W>(Operand, Then); }) {
    return TOp::template ReadProvider<W>(Operand, Then);
  } else if constexpr (std::is_arithmetic_v<TNative<W>>) {
    // A plain number is not cleared first: it is read only after the operand delivered it.
    TNative<W> V;
    if (!Operand.Read(V)) return eInvalidOperand;
    return Then(V);
  } else {
    TNative<W> V{};
    if (!Operand.Read(V)) return eInvalidOperand;
    return Then(V);
  }
}

// A family whose left operand can decide the result alone (and, or) declares
//   template <TBaseType WL, TBaseType O> static bool Decided(const TNative<WL>&, TNative<O>&);
// which stores the result and returns true when the right operand is not to be read at all.
template <class TOp, TBaseType WL, TBaseType O>
concept HasShortCircuit = requires(const TNative<WL>& L, TNative<O>& V) { TOp::template Decided<WL, O>(L, V); };

template <class TOp, TBaseType WL, TBaseType WR, TBaseType O>
TProviderResult BinaryProviderRoutine(const TOperand& Left, const TOperand& Right, TNative<O>& Value) {
  return WithProviderOperand<TOp, WL>(Left, [&](const TNative<WL>& L) -> TProviderResult {
    if constexpr (HasShortCircuit<TOp, WL, O>)
      if (TOp::template Decided<WL, O>(L, Value)) return sOk;
    return WithProviderOperand<TOp, WR>(Right, [&](const TNative<WR>& R) {
      return RunOperation<TOp>([&] { return TOp::template Compute<WL, WR, O>(L, R, Value); });
    });
  });
}

template <class TOp, TBaseType WL, TBaseType WR, TBaseType O>
TProviderResult BinaryBoxedRoutine(const TBoxedValue& Left, const TBoxedValue& Right, TNative<O>& Value) {
  TNative<WL> L{};
  if (!ReadBoxedOperand<TOp, WL>(Left, L)) return eInvalidOperand;
  if constexpr (HasShortCircuit<TOp, WL, O>)
    if (TOp::template Decided<WL, O>(L, Value)) return sOk;
  TNative<WR> R{};
  if (!ReadBoxedOperand<TOp, WR>(Right, R)) return eInvalidOperand;
  return RunOperation<TOp>([&] { return TOp::template Compute<WL, WR, O>(L, R, Value); });
}

template <class TOp, TBaseType WL, TBaseType WR, TBaseType O>
TProviderResult BinaryStep(const TBoxedValue& Left, const TBoxedValue& Right, TBoxedValue& Result) {
  TNative<O> V{};
  const TProviderResult R = BinaryBoxedRoutine<TOp, WL, WR, O>(Left, Right, V);
  if (R == sOk) StoreInBox<O>(Result, V);
  return R;
}

// A family whose promotion steps report as a code what its typed routines raise names another policy
// for its steps (using TStepPolicy = ...), with the same working types.
template <class TOp>
struct TStepPolicyOf {
  using Type = TOp;
};
template <class TOp>
  requires requires { typename TOp::TStepPolicy; }
struct TStepPolicyOf<TOp> {
  using Type = typename TOp::TStepPolicy;
};

template <class TOp, TBaseType L, TBaseType R, class TChain>
struct TBinaryChain;
template <class TOp, TBaseType L, TBaseType R, TBaseType... O>
struct TBinaryChain<TOp, L, R, TKinds<O...>> {
  using TStep = typename TStepPolicyOf<TOp>::Type;
  static TProviderResult Run(const TBoxedValue& Left, const TBoxedValue& Right, TBoxedValue& Result) {
    TProviderResult Res = eInvalidOperand;
    static_cast<void>(
        (((Res = BinaryStep<TStep, TOp::WorkingLeft(L, R, O), TOp::WorkingRight(L, R, O), O>(Left, Right, Result)) ==
          sOk) ||
         ...));
    return Res;
  }
};

template <class TOp, TBaseType L, TBaseType R, TBaseType... O>
constexpr TBinaryBoxedTypedRow MakeBinaryBoxedRow(TKinds<O...>) {
  TBinaryBoxedTypedRow Row{};
  ((std::get<O - 1>(Row) = &BinaryBoxedRoutine<TOp, TOp::WorkingLeft(L, R, O), TOp::WorkingRight(L, R, O), O>), ...);
  return Row;
}
template <class TOp, TBaseType L, TBaseType R, TBaseType... O>
constexpr TBinaryProviderTypedRow MakeBinaryProviderRow(TKinds<O...>) {
  TBinaryProviderTypedRow Row{};
  ((std::get<O - 1>(Row) = &BinaryProviderRoutine<TOp, TOp::WorkingLeft(L, R, O), TOp::WorkingRight(L, R, O), O>),
   ...);
  return Row;
}

template <class TOp, class TSpec>
struct TBinarySpecTables;
template <class TOp, TBaseType L0, TBaseType R0, class... TMore, TBaseType Result, class TOutputs, class TChain>
struct TBinarySpecTables<TOp, TBinarySpec<TPairs<TPair<L0, R0>, TMore...>, Result, TOutputs, TChain>> {
  static constexpr int16_t ResultType = Result;
  static constexpr TBinaryBoxedOperation Operation = &TBinaryChain<TOp, L0, R0, TChain>::Run;
  static constexpr TBinaryBoxedTypedRow BoxedRow = MakeBinaryBoxedRow<TOp, L0, R0>(TOutputs{});
  static constexpr TBinaryProviderTypedRow ProviderRow = MakeBinaryProviderRow<TOp, L0, R0>(TOutputs{});
  template <TBaseType L, TBaseType R>
  static constexpr void Mark(std::array<int32_t, cValueTypeSlots * cValueTypeSlots>& Index, int32_t S, TPair<L, R>) {
    Index[L * cValueTypeSlots + R] = S;
  }
  static constexpr void MarkAll(std::array<int32_t, cValueTypeSlots * cValueTypeSlots>& Index, int32_t S) {
    Mark(Index, S, TPair<L0, R0>{});
    (Mark(Index, S, TMore{}), ...);
  }
};

}  // namespace Detail

// The five tables of a unary operator, made at compile time from its policy and specialisations.
template <class TOp, class... TSpecs>
struct TUnaryOperatorTableSet {
  static constexpr int32_t Count = sizeof...(TSpecs);
  static constexpr std::array<int32_t, cValueTypeSlots> Index = [] {
    std::array<int32_t, cValueTypeSlots> I{};
    I.fill(-1);
    int32_t S = 0;
    ((I[Detail::TUnarySpecTables<TOp, TSpecs>::OperandType] = S++), ...);
    return I;
  }();
  static constexpr std::array<int16_t, Count> ResultTypes{Detail::TUnarySpecTables<TOp, TSpecs>::ResultType...};
  static constexpr std::array<TUnaryBoxedOperation, Count> BoxedOperations{
      Detail::TUnarySpecTables<TOp, TSpecs>::Operation...};
  static constexpr std::array<TUnaryBoxedTypedRow, Count> BoxedTypedRows{
      Detail::TUnarySpecTables<TOp, TSpecs>::BoxedRow...};
  static constexpr std::array<TUnaryProviderTypedRow, Count> ProviderTypedRows{
      Detail::TUnarySpecTables<TOp, TSpecs>::ProviderRow...};
  static constexpr TUnaryOperatorTables Tables{Index.data(), ResultTypes.data(), BoxedOperations.data(),
                                               BoxedTypedRows.data(), ProviderTypedRows.data(), Count};
};

template <class TOp, class... TSpecs>
struct TBinaryOperatorTableSet {
  static constexpr int32_t Count = sizeof...(TSpecs);
  static constexpr std::array<int32_t, cValueTypeSlots * cValueTypeSlots> Index = [] {
    std::array<int32_t, cValueTypeSlots * cValueTypeSlots> I{};
    I.fill(-1);
    int32_t S = 0;
    (Detail::TBinarySpecTables<TOp, TSpecs>::MarkAll(I, S++), ...);
    return I;
  }();
  static constexpr std::array<int16_t, Count> ResultTypes{Detail::TBinarySpecTables<TOp, TSpecs>::ResultType...};
  static constexpr std::array<TBinaryBoxedOperation, Count> BoxedOperations{
      Detail::TBinarySpecTables<TOp, TSpecs>::Operation...};
  static constexpr std::array<TBinaryBoxedTypedRow, Count> BoxedTypedRows{
      Detail::TBinarySpecTables<TOp, TSpecs>::BoxedRow...};
  static constexpr std::array<TBinaryProviderTypedRow, Count> ProviderTypedRows{
      Detail::TBinarySpecTables<TOp, TSpecs>::ProviderRow...};
  static constexpr TBinaryOperatorTables Tables{Index.data(), ResultTypes.data(), BoxedOperations.data(),
                                                BoxedTypedRows.data(), ProviderTypedRows.data(), Count};
};

// ---- the tables of this unit --------------------------------------------------------------------------

const TUnaryOperatorTables& GetNotOperatorTables() noexcept;
const TUnaryOperatorTables& GetUnaryAddOperatorTables() noexcept;
const TUnaryOperatorTables& GetUnaryMinusOperatorTables() noexcept;
const TBinaryOperatorTables& GetUnitCastOperatorTables() noexcept;
const TBinaryOperatorTables& GetSetUncertaintyOperatorTables() noexcept;

// The comparisons (uclsOperatorFunctionsRelational.cpp).
const TBinaryOperatorTables& GetSmallerThanOperatorTables() noexcept;
const TBinaryOperatorTables& GetSmallerOrEqualOperatorTables() noexcept;
const TBinaryOperatorTables& GetEqualOperatorTables() noexcept;
const TBinaryOperatorTables& GetGreaterOrEqualOperatorTables() noexcept;
const TBinaryOperatorTables& GetGreaterThanOperatorTables() noexcept;
const TBinaryOperatorTables& GetNotEqualOperatorTables() noexcept;

}  // namespace Vesk
