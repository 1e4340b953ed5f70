/*
 * Builds the operator tables for not, unary plus and minus, unit cast and set-uncertainty, and
 * maps each operator type to the routine that hands out its tables. The BoxedTo* converters read a
 * boxed value into one working type and return false when the box's type is not accepted, leaving
 * the choice of reaction to the caller. Each policy names the working type an operand is read in
 * for a given output and computes the result in that type. The TUnaryOperatorTableSet and
 * TBinaryOperatorTableSet sets turn a policy and its specialisation lists into constant Tables.
 * GetUnaryOperatorTables and GetBinaryOperatorTables then find those tables through the
 * per-operator slot arrays.
 */
#include "CodeEval/uclsOperatorFunctions.h"

#include <cmath>

#include "CodeEval/uclsOperatorFunctionsArithmetic.h"
#include "CodeEval/ucstOperatorMessages.h"
#include "Utils/uclsUtilsExceptions.h"

namespace Vesk {

using namespace CodeEval;

// ---- boxed operands in a working type ------------------------------------------------------------------

namespace {

constexpr int64_t cMaxCurrencyUnits = 922337203685477;  // the whole part of the largest Currency

// IntValueNS yields the magnitude without its sign; any status other than cOk refuses. The sign is
// applied in __int128, so a magnitude of 2^64 - 1 still negates without wrapping before FitInteger
// checks the Int64 range. For example, magnitude 2^63 with a negative sign fits exactly as the
// Int64 minimum, while with a positive sign it is refused.
bool DecimalToInt64(const TDecimal& D, int64_t& Out) {
  uint64_t Magnitude;
  if (D.IntValueNS(Magnitude) != cOk) return false;
  return FitInteger<bxInt64>(D.RecSign < 0 ? -static_cast<__int128>(Magnitude) : static_cast<__int128>(Magnitude),
                             Out);
}

// Fallback for every box type that no earlier visitor matches: the conversion is refused with
// false.
const auto cRefused = [](const auto&) { return false; };

}  // namespace

// UInt32, Int32 and Int64 always fit. UInt64 fits only up to the Int64 maximum, so 2^63 is
// refused. Decimals convert only when whole and in range. Currency, Extended and Quantity boxes
// reach cRefused.
bool BoxedToInt64(const TBoxedValue& B, int64_t& Out) {
  return VisitBoxedValue(
      B, [&](uint32_t V) { Out = V; return true; }, [&](int32_t V) { Out = V; return true; },
      [&](int64_t V) { Out = V; return true; },
      [&](uint64_t V) { return FitInteger<bxInt64>(V, Out); },
      [&](const TDecimal& V) { return DecimalToInt64(V, Out); },
      [&](const TDecimalQuantity& V) { return DecimalToInt64(V.RecValue, Out); }, cRefused);
}

bool BoxedToCurrency(const TBoxedValue& B, Currency& Out) {
  // The range test is done in __int128 before scaling, so V * Scale cannot overflow Int64. For
  // example, 10^15 is larger than cMaxCurrencyUnits and is refused instead of wrapping.
  auto FromWhole = [&](__int128 V) {
    if (V > cMaxCurrencyUnits || V < -cMaxCurrencyUnits) return false;
    Out = Currency::FromScaled(static_cast<int64_t>(V * Currency::Scale));
    return true;
  };
  // Only integers, taken as whole units, and Currency itself are accepted. Reals and decimals are
  // refused here rather than rounded.
  return VisitBoxedValue(
      B, [&](uint32_t V) { return FromWhole(V); }, [&](int32_t V) { return FromWhole(V); },
      [&](int64_t V) { return FromWhole(V); }, [&](uint64_t V) { return FromWhole(V); },
      [&](Currency V) { Out = V; return true; }, cRefused);
}

// Accepts every numeric box. Currency is unscaled by division, and quantities give their value
// only, dropping uncertainty and unit. Int64 and UInt64 values above 2^53 are rounded to the
// nearest double.
bool BoxedToExtended(const TBoxedValue& B, double& Out) {
  return VisitBoxedValue(
      B, [&](uint32_t V) { Out = V; return true; }, [&](int32_t V) { Out = V; return true; },
      [&](int64_t V) { Out = static_cast<double>(V); return true; },
      [&](uint64_t V) { Out = static_cast<double>(V); return true; },
      [&](Currency V) { Out = static_cast<double>(V.Value) / Currency::Scale; return true; },
      [&](double V) { Out = V; return true; }, [&](const TQuantity& V) { Out = V.RecValue; return true; },
      [&](const TDecimal& V) { Out = static_cast<double>(V); return true; },
      [&](const TDecimalQuantity& V) { Out = static_cast<double>(V.RecValue); return true; }, cRefused);
}

bool BoxedToQuantity(const TBoxedValue& B, TQuantity& Out) {
  // A Quantity is copied whole. A DecimalQuantity keeps value, uncertainty and unit, each narrowed
  // to double.
  if (B.VType == bxQuantity) {
    Out = B.VQuantity;
    return true;
  }
  if (B.VType == bxDecimalQuantity) {
    Out = TQuantity(static_cast<double>(B.VDecimalQuantity.RecValue), static_cast<double>(B.VDecimalQuantity.RecUncertainty),
                    B.VDecimalQuantity.RecUnit);
    return true;
  }
  // Any other number becomes a quantity built from its value alone, through the same rules as
  // BoxedToExtended.
  double V;
  if (!BoxedToExtended(B, V)) return false;
  Out = TQuantity(V);
  return true;
}

bool BoxedToDecimal(const TBoxedValue& B, TDecimal& Out) {
  // Accepts every numeric box. Quantity and DecimalQuantity give only their value, without
  // uncertainty or unit.
  return VisitBoxedValue(
      B, [&](uint32_t V) { Out = TDecimal::Create(V); return true; },
      [&](int32_t V) { Out = TDecimal::Create(V); return true; },
      [&](int64_t V) { Out = TDecimal::Create(V); return true; },
      [&](uint64_t V) { Out = TDecimal::Create(V); return true; },
      [&](Currency V) { Out = TDecimal::Create(V); return true; },
      [&](double V) { Out = TDecimal::Create(V); return true; },
      [&](const TQuantity& V) { Out = TDecimal::Create(V.RecValue); return true; },
      [&](const TDecimal& V) { Out = V; return true; },
      [&](const TDecimalQuantity& V) { Out = V.RecValue; return true; }, cRefused);
}

bool BoxedToDecimalQuantity(const TBoxedValue& B, TDecimalQuantity& Out) {
  if (B.VType == bxDecimalQuantity) {
    Out = B.VDecimalQuantity;
    return true;
  }
  // EDecimalConvert for a negative uncertainty passes on.
  if (B.VType == bxQuantity) return QuantityToDecimalQuantity(B.VQuantity, Out);
  // The reset before the value is stored keeps no uncertainty or unit from an earlier content of
  // Out.
  TDecimal D;
  if (!BoxedToDecimal(B, D)) return false;
  Out = TDecimalQuantity{};
  Out.RecValue = D;
  return true;
}

namespace {

// ---- not -------------------------------------------------------------------------------------------------

// The complement in the operand's own width; another integer output takes it only when it fits, else
// a range error leaves the getter (not turns no fault into a result code).
struct TNotPolicy {
  static constexpr bool CatchesOverflow = false;
  // The complement is taken in the operand's own type. For example, UInt32 5 gives 4294967290:
  // that fits a UInt64 or Int64 output but throws for an Int32 output. Likewise Int32 5 gives -6,
  // which no unsigned output takes.
  static constexpr TBaseType Working(TBaseType Operand, TBaseType) { return Operand; }
  template <TBaseType W, TBaseType O>
  static TProviderResult Compute(const TNative<W>& V, TNative<O>& Out) {
    if constexpr (W == bxBoolean) {
      Out = !V;
    } else {
      // The cast back to TNative<W> keeps the complement in W's width, whatever integer promotion
      // ~ applied.
      const TNative<W> C = static_cast<TNative<W>>(~V);
      // Unsigned complements widen with zeros, signed ones with their sign.
      if (!FitInteger<O>(static_cast<__int128>(C), Out)) throw ERangeError(SRangeCheckError);
    }
    return sOk;
  }
};

using TIntegerOutputs = TKinds<bxUInt32, bxUInt64, bxInt32, bxInt64>;

using TNotTables = TUnaryOperatorTableSet<
    TNotPolicy, TUnarySpec<bxBoolean, bxBoolean, TKinds<bxBoolean>, TKinds<bxBoolean>>,
    TUnarySpec<bxUInt32, bxUInt32, TIntegerOutputs, TKinds<bxUInt32>>,
    TUnarySpec<bxUInt64, bxUInt64, TIntegerOutputs, TKinds<bxUInt64>>,
    TUnarySpec<bxInt32, bxInt32, TIntegerOutputs, TKinds<bxInt32>>,
    TUnarySpec<bxInt64, bxInt64, TIntegerOutputs, TKinds<bxInt64>>>;

// ---- unary + and - ---------------------------------------------------------------------------------------

// The integer value of an integer working type, wide enough for every negation.
template <TBaseType W>
constexpr __int128 Wide(const TNative<W>& V) noexcept {
  // __int128 holds every integer working value and its negation, including the negation of the
  // UInt64 maximum.
  return static_cast<__int128>(V);
}

// Identity. Integer outputs only check the range, and other outputs copy the operand in their own
// type.
struct TUnaryAddPolicy {
  static constexpr bool CatchesOverflow = false;
  // An integer operand is read in its own type only when the output is that same type; otherwise
  // it is read as Int64. For example, Int32 -5 wanted as UInt32 is read as Int64 -5, and
  // FitInteger refuses it with eprOverFlow.
  static constexpr TBaseType Working(TBaseType Operand, TBaseType Output) {
    if (!IsIntegerKind(Output)) return Output;
    return Output == Operand && Operand != bxInt64 ? Operand : bxInt64;
  }
  template <TBaseType W, TBaseType O>
  static TProviderResult Compute(const TNative<W>& V, TNative<O>& Out) {
    if constexpr (IsIntegerKind(W)) {
      // An out-of-range value gives the result code eprOverFlow; no exception is thrown.
      return FitInteger<O>(Wide<W>(V), Out) ? sOk : eprOverFlow;
    } else {
      static_assert(W == O);
      Out = V;  // quantities and decimals whole, with uncertainty and unit
      return sOk;
    }
  }
};

struct TUnaryMinusPolicy {
  static constexpr bool CatchesOverflow = false;
  // UInt32 stays UInt32 only for a UInt32 output, and Int32 only for an Int32 output. UInt64 is
  // always read as UInt64. Every other operand wanted as an integer, Currency included, is read as
  // Int64.
  static constexpr TBaseType Working(TBaseType Operand, TBaseType Output) {
    if (!IsIntegerKind(Output)) return Output;
    switch (Operand) {
      case bxUInt32: return Output == bxUInt32 ? bxUInt32 : bxInt64;
      case bxUInt64: return bxUInt64;
      case bxInt32: return Output == bxInt32 ? bxInt32 : bxInt64;
      default: return bxInt64;
    }
  }
  template <TBaseType W, TBaseType O>
  static TProviderResult Compute(const TNative<W>& V, TNative<O>& Out) {
    if constexpr (W == bxUInt64 && O != bxInt64) {
      // The unsigned negation: only 0 has one.
      if (V != 0) return eprOverFlow;
      Out = 0;
      return sOk;
    } else if constexpr (IsIntegerKind(W)) {
      // The negation is formed in the working type: its most negative value has no counterpart.
      if constexpr (W == bxInt64 || W == bxInt32)
        if (V == std::numeric_limits<TNative<W>>::min()) return eprOverFlow;
      // UInt64 2^63 wanted as Int64 becomes the Int64 minimum, while 2^63 + 1 overflows. A UInt32
      // working value with a UInt32 output gives sOk only for 0, since any other negation is below
      // zero.
      return FitInteger<O>(-Wide<W>(V), Out) ? sOk : eprOverFlow;
    } else if constexpr (W == bxCurrency) {
      // The smallest scaled Currency has no positive counterpart in Int64.
      if (V.Value == std::numeric_limits<int64_t>::min()) return eprOverFlow;
      Out = Currency::FromScaled(-V.Value);
      return sOk;
    } else {
      static_assert(W == O);
      Out = -V;  // reals flip their sign bit; decimals keep a zero zero
      return sOk;
    }
  }
};

using TAllNine = TKinds<bxUInt32, bxUInt64, bxInt32, bxInt64, bxCurrency, bxExtended, bxQuantity, bxDecimal,
                        bxDecimalQuantity>;
using TFromCurrency = TKinds<bxCurrency, bxExtended, bxQuantity, bxDecimal, bxDecimalQuantity>;
using TFromExtended = TKinds<bxExtended, bxQuantity, bxDecimal, bxDecimalQuantity>;
using TFromQuantity = TKinds<bxQuantity, bxDecimal, bxDecimalQuantity>;
using TFromDecimal = TKinds<bxDecimal, bxDecimalQuantity>;

// Integer chains prefer the smallest of UInt32, UInt64, Int32, Int64 that holds the result.
using TUnaryAddTables = TUnaryOperatorTableSet<
    TUnaryAddPolicy, TUnarySpec<bxUInt32, bxUInt32, TAllNine, TAllNine>,
    TUnarySpec<bxUInt64, bxUInt64, TAllNine, TAllNine>, TUnarySpec<bxInt32, bxInt32, TAllNine, TAllNine>,
    TUnarySpec<bxInt64, bxInt64, TAllNine, TAllNine>, TUnarySpec<bxCurrency, bxCurrency, TFromCurrency, TFromCurrency>,
    TUnarySpec<bxExtended, bxExtended, TFromExtended, TFromExtended>,
    TUnarySpec<bxQuantity, bxQuantity, TAllNine, TFromQuantity>, TUnarySpec<bxDecimal, bxDecimal, TAllNine, TFromDecimal>,
    TUnarySpec<bxDecimalQuantity, bxDecimalQuantity, TAllNine, TKinds<bxDecimalQuantity>>>;

using TAllNineButUInt64 =
    TKinds<bxUInt32, bxInt32, bxInt64, bxCurrency, bxExtended, bxQuantity, bxDecimal, bxDecimalQuantity>;

using TUnaryMinusTables = TUnaryOperatorTableSet<
    TUnaryMinusPolicy, TUnarySpec<bxUInt32, bxInt64, TAllNine, TAllNine>,
    TUnarySpec<bxUInt64, bxInt64, TAllNineButUInt64, TAllNineButUInt64>,
    TUnarySpec<bxInt32, bxInt32, TAllNine, TAllNine>, TUnarySpec<bxInt64, bxInt64, TAllNine, TAllNine>,
    TUnarySpec<bxCurrency, bxCurrency, TFromCurrency, TFromCurrency>,
    TUnarySpec<bxExtended, bxExtended, TFromExtended, TFromExtended>,
    TUnarySpec<bxQuantity, bxQuantity, TAllNine, TFromQuantity>, TUnarySpec<bxDecimal, bxDecimal, TAllNine, TFromDecimal>,
    TUnarySpec<bxDecimalQuantity, bxDecimalQuantity, TAllNine, TKinds<bxDecimalQuantity>>>;

// ---- unit cast -------------------------------------------------------------------------------------------

// Attaches the right operand's unit; a quantity's own unit must be compatible with it (EUnitMismatch
// passes through). The value is never rescaled.
struct TUnitCastPolicy {
  static constexpr bool CatchesOverflow = false;
  // Operands that already are quantities or decimals are read as themselves. Plain numbers are
  // read as Extended for a Quantity output and as Decimal for a DecimalQuantity output, so an
  // Int64 bound for a decimal result is never routed through double.
  static constexpr TBaseType WorkingLeft(TBaseType L, TBaseType, TBaseType Output) {
    if (L == bxQuantity || L == bxDecimal || L == bxDecimalQuantity) return L;
    return Output == bxQuantity ? bxExtended : bxDecimal;
  }
  static constexpr TBaseType WorkingRight(TBaseType, TBaseType, TBaseType) { return bxUnitString; }
  template <TBaseType WL, TBaseType WR, TBaseType O>
  static TProviderResult Compute(const TNative<WL>& L, const TUnitString& U, TNative<O>& Out) {
    // The right operand arrives as a TUnitString whatever WR is, and only its unit is used.
    const PUnitString Unit = U.RecValue;
    // Only operands that carry a unit are checked; a plain number takes any unit.
    if constexpr (WL == bxQuantity || WL == bxDecimalQuantity) CheckCompatibleUnits(L.RecUnit, Unit);
    if constexpr (O == bxQuantity) {
      // Numbers without uncertainty get 0.0 as their uncertainty.
      if constexpr (WL == bxExtended) Out = TQuantity(L, 0.0, Unit);
      else if constexpr (WL == bxDecimal) Out = TQuantity(static_cast<double>(L), 0.0, Unit);
      else if constexpr (WL == bxQuantity) Out = TQuantity(L.RecValue, L.RecUncertainty, Unit);
      else Out = TQuantity(static_cast<double>(L.RecValue), static_cast<double>(L.RecUncertainty), Unit);
    } else {
      // The reset gives a plain Decimal the default uncertainty instead of whatever Out held
      // before.
      Out = TDecimalQuantity{};
      if constexpr (WL == bxDecimal) {
        Out.RecValue = L;
      } else if constexpr (WL == bxQuantity) {
        Out.RecValue = TDecimal::Create(L.RecValue);
        Out.RecUncertainty = TUnsignedSmallDecimal::Create(L.RecUncertainty);
      } else {
        // A DecimalQuantity is copied whole; its unit is replaced just below.
        Out = L;
      }
      Out.RecUnit = Unit;
    }
    return sOk;
  }
};

// Each cast specialisation covers one pair, a left type with UnitString, and has static result
// Quantity, with Quantity and DecimalQuantity as outputs and chain. Pairs of any other left type
// stay -1 in Index.
template <TBaseType L>
using TCastSpec = TBinarySpec<TPairs<TPair<L, bxUnitString>>, bxQuantity, TKinds<bxQuantity, bxDecimalQuantity>,
                              TKinds<bxQuantity, bxDecimalQuantity>>;
using TUnitCastTables =
    TBinaryOperatorTableSet<TUnitCastPolicy, TCastSpec<bxUInt32>, TCastSpec<bxUInt64>, TCastSpec<bxInt32>,
                            TCastSpec<bxInt64>, TCastSpec<bxCurrency>, TCastSpec<bxExtended>, TCastSpec<bxQuantity>,
                            TCastSpec<bxDecimal>, TCastSpec<bxDecimalQuantity>>;

// ---- set-uncertainty -------------------------------------------------------------------------------------

// The left operand's value and unit with the right operand's value as absolute uncertainty. A negative
// value is refused on both outputs (EDecimalConvert "Invalid operation"): an uncertainty is never
// negative.
struct TSetUncertaintyPolicy {
  static constexpr bool CatchesOverflow = false;
  // Both operands are read in the output's type. For example, a DecimalQuantity uncertainty is
  // read as a Quantity when a Quantity is wanted. Only the right operand's value is used; its unit
  // and uncertainty are ignored.
  static constexpr TBaseType WorkingLeft(TBaseType, TBaseType, TBaseType Output) { return Output; }
  static constexpr TBaseType WorkingRight(TBaseType, TBaseType, TBaseType Output) { return Output; }
  template <TBaseType WL, TBaseType WR, TBaseType O>
  static TProviderResult Compute(const TNative<WL>& L, const TNative<WR>& R, TNative<O>& Out) {
    if constexpr (O == bxQuantity) {
      if (R.RecValue < 0) throw EDecimalConvert(SNegativeUncertainty);
      // A negative zero passes the test above because it is not below zero; the comparison with 0
      // stores it as +0.0.
      Out = TQuantity(L.RecValue, R.RecValue == 0 ? 0.0 : R.RecValue, L.RecUnit);
    } else {
      // Value and unit come from L unchanged; only the uncertainty is replaced.
      Out = L;
      Out.RecUncertainty = static_cast<TUnsignedSmallDecimal>(R.RecValue);
    }
    return sOk;
  }
};

// Four pairs are supported. The static result is DecimalQuantity only when both sides are
// DecimalQuantity, and Quantity otherwise.
template <TBaseType L, TBaseType R, TBaseType Result>
using TUncertaintySpec = TBinarySpec<TPairs<TPair<L, R>>, Result, TKinds<bxQuantity, bxDecimalQuantity>,
                                     TKinds<bxQuantity, bxDecimalQuantity>>;
using TSetUncertaintyTables =
    TBinaryOperatorTableSet<TSetUncertaintyPolicy, TUncertaintySpec<bxQuantity, bxQuantity, bxQuantity>,
                            TUncertaintySpec<bxQuantity, bxDecimalQuantity, bxQuantity>,
                            TUncertaintySpec<bxDecimalQuantity, bxQuantity, bxQuantity>,
                            TUncertaintySpec<bxDecimalQuantity, bxDecimalQuantity, bxDecimalQuantity>>;

}  // namespace

// Each accessor returns the constant Tables of its set; the slot arrays below refer to these
// accessors.
const TUnaryOperatorTables& GetNotOperatorTables() noexcept { return TNotTables::Tables; }
const TUnaryOperatorTables& GetUnaryAddOperatorTables() noexcept { return TUnaryAddTables::Tables; }
const TUnaryOperatorTables& GetUnaryMinusOperatorTables() noexcept { return TUnaryMinusTables::Tables; }
const TBinaryOperatorTables& GetUnitCastOperatorTables() noexcept { return TUnitCastTables::Tables; }
const TBinaryOperatorTables& GetSetUncertaintyOperatorTables() noexcept { return TSetUncertaintyTables::Tables; }

// ---- which operator has which tables -------------------------------------------------------------------

namespace {

using TUnaryTablesRoutine = const TUnaryOperatorTables& (*)() noexcept;
using TBinaryTablesRoutine = const TBinaryOperatorTables& (*)() noexcept;

// One slot per operator type. The arithmetic, bitwise and comparison families fill theirs when they are
// built; until then their operators bind to "Unimplemented operator".
constexpr std::array<TUnaryTablesRoutine, opSetUncertainty + 1> UnaryTablesRoutines = [] {
  // The value-initialisation leaves every unnamed slot null, which GetUnaryOperatorTables reports
  // as an operator without tables. Only unary plus, unary minus and not have slots here.
  std::array<TUnaryTablesRoutine, opSetUncertainty + 1> A{};
  A[opUnaryAdd] = &GetUnaryAddOperatorTables;
  A[opUnaryMinus] = &GetUnaryMinusOperatorTables;
  A[opNot] = &GetNotOperatorTables;
  return A;
}();

// The array size assumes no listed operator code exceeds opSetUncertainty; a larger code would
// index out of bounds during constant evaluation and fail to compile. The arithmetic, bitwise and
// comparison routines are declared in the included headers.
constexpr std::array<TBinaryTablesRoutine, opSetUncertainty + 1> BinaryTablesRoutines = [] {
  std::array<TBinaryTablesRoutine, opSetUncertainty + 1> A{};
  A[opAdd] = &GetAddOperatorTables;
  A[opMinus] = &GetSubtractOperatorTables;
  A[opMultiply] = &GetMultiplyOperatorTables;
  A[opFloatDivide] = &GetFloatDivideOperatorTables;
  A[opDiv] = &GetDivOperatorTables;
  A[opMod] = &GetModOperatorTables;
  A[opAnd] = &GetAndOperatorTables;
  A[opOr] = &GetOrOperatorTables;
  A[opXor] = &GetXorOperatorTables;
  A[opShl] = &GetShlOperatorTables;
  A[opShr] = &GetShrOperatorTables;
  A[opUnitCast] = &GetUnitCastOperatorTables;
  A[opSetUncertainty] = &GetSetUncertaintyOperatorTables;
  A[opSmallerThan] = &GetSmallerThanOperatorTables;
  A[opSmallerOrEqual] = &GetSmallerOrEqualOperatorTables;
  A[opEqual] = &GetEqualOperatorTables;
  A[opGreaterOrEqual] = &GetGreaterOrEqualOperatorTables;
  A[opGreaterThan] = &GetGreaterThanOperatorTables;
  A[opNotEqual] = &GetNotEqualOperatorTables;
  return A;
}();

}  // namespace

const TUnaryOperatorTables* GetUnaryOperatorTables(TOperatorType OperatorType) noexcept {
  // The size test runs first so that the lookup never indexes past the array. A code outside the
  // array or an empty slot gives null; otherwise the routine's static tables are returned by
  // address.
  if (OperatorType >= UnaryTablesRoutines.size() || !UnaryTablesRoutines[OperatorType]) return nullptr;
  return &UnaryTablesRoutines[OperatorType]();
}

const TBinaryOperatorTables* GetBinaryOperatorTables(TOperatorType OperatorType) noexcept {
  // The same lookup as for unary operators, over the binary slot array.
  if (OperatorType >= BinaryTablesRoutines.size() || !BinaryTablesRoutines[OperatorType]) return nullptr;
  return &BinaryTablesRoutines[OperatorType]();
}

}  // namespace Vesk
