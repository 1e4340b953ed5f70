// The arithmetic operators +, -, *, /, div and mod (+ also joining characters and strings), the logical and
// bitwise and, or, xor, and the shifts shl and shr.
//
// One declaration serves the three: every pair of the seven number types has a specialisation of its
// own, every pair with a quantity shares one. A pair's group decides its static result type, chain and
// typed outputs; the group and the requested output decide the working type of each operand (the
// integer reading). Integer results are computed in the reading's 64-bit type with checked
// arithmetic and then brought to the output; Currency works on the scaled integers.
#include "CodeEval/uclsOperatorFunctionsArithmetic.h"

#include <cmath>
#include <utility>

#include "CodeEval/ucstOperatorMessages.h"
#include "Platform/Core/FloatMath.h"
#include "Platform/Core/SysUtils.h"
#include "Utils/uclsUnitUtils.h"
#include "Utils/uclsUtilsExceptions.h"

namespace Vesk {

using namespace CodeEval;

// ---- scaled-integer helpers ---------------------------------------------------------------------------

int64_t MulDivRounded(int64_t A, int64_t B, int64_t C) {
  const __int128 P = static_cast<__int128>(A) * B;
  if (C == 0) throw EDivByZero(SDivByZero);
  __int128 Q = P / C;
  const __int128 Rm = P - Q * C;
  const __int128 TwiceRm = 2 * (Rm < 0 ? -Rm : Rm);
  const __int128 AbsC = C < 0 ? -static_cast<__int128>(C) : static_cast<__int128>(C);
  if (TwiceRm > AbsC || (TwiceRm == AbsC && (Q & 1) != 0)) Q += (P < 0) == (C < 0) ? 1 : -1;
  if (Q < std::numeric_limits<int64_t>::min() || Q > std::numeric_limits<int64_t>::max())
    throw EIntOverflow(SIntOverflow);
  return static_cast<int64_t>(Q);
}

double Int64Ratio(int64_t A, int64_t B) {
  if (B == 0) throw EZeroDivide(SysConst::SZeroDivide);
  if (A == 0) return 0.0;
  // The magnitudes as unsigned (the most negative value has no signed one). The dividend is normalised
  // to 64 significant bits and widened by 64 more, so the integer quotient carries at least 64 bits;
  // a set low bit for a non-zero remainder makes the one rounding to double exact, ties to even.
  const uint64_t UA = A < 0 ? 0 - static_cast<uint64_t>(A) : static_cast<uint64_t>(A);
  const uint64_t UB = B < 0 ? 0 - static_cast<uint64_t>(B) : static_cast<uint64_t>(B);
  const int Shift = __builtin_clzll(UA);
  const unsigned __int128 N = static_cast<unsigned __int128>(UA << Shift) << 64;
  unsigned __int128 Q = N / UB;
  if (N % UB != 0) Q |= 1;
  const double Magnitude = std::ldexp(static_cast<double>(Q), -(Shift + 64));
  return (A < 0) != (B < 0) ? -Magnitude : Magnitude;
}

namespace {

// ---- groups and readings ------------------------------------------------------------------------------

enum TArithmeticGroup : uint8_t { agA, agB, agB2, agC, agD, agE, agH, agF, agG, agQ };

constexpr bool IsQuantityKind(TBaseType K) noexcept { return K == bxQuantity || K == bxDecimalQuantity; }
constexpr bool IsUnsignedKind(TBaseType K) noexcept { return K == bxUInt32 || K == bxUInt64; }

constexpr TArithmeticGroup GroupOf(TBaseType L, TBaseType R, bool CurrencyPairOwnGroup) noexcept {
  if (IsQuantityKind(L) || IsQuantityKind(R)) return agQ;
  if (L == bxDecimal || R == bxDecimal) return agG;
  if (L == bxExtended || R == bxExtended) return agF;
  if (L == bxCurrency && R == bxCurrency && CurrencyPairOwnGroup) return agH;
  if (L == bxCurrency || R == bxCurrency) return agE;
  if (L == bxUInt32 && R == bxUInt32) return agA;
  if (L == bxInt32 && R == bxInt32) return agC;
  if (IsUnsignedKind(L) && IsUnsignedKind(R)) return L == bxUInt64 && R == bxUInt64 ? agB2 : agB;
  return agD;
}

// The type an operand is read in for output O. Integer groups: the UInt32 reading reads both as UInt32,
// the UInt64 reading each in its own unsigned type (computed in 64 bits), the Int32 reading as Int32,
// the Int64 reading as Int64. Other groups read integers as Int64 and Currency and Extended as
// themselves, except the decimal pairs (both as Extended) and every Quantity output (both as quantities).
constexpr TBaseType WorkingOf(TBaseType Operand, TArithmeticGroup G, TBaseType O) noexcept {
  if (O == bxQuantity) return bxQuantity;
  if (G == agG) return bxExtended;
  if (G <= agD) {
    switch (O) {
      case bxUInt32:
        if (G == agA) return bxUInt32;
        return G == agB || G == agB2 ? Operand : bxInt64;
      case bxUInt64: return G <= agB2 ? Operand : bxInt64;
      case bxInt32: return G == agC ? bxInt32 : bxInt64;
      default: return bxInt64;
    }
  }
  return IsIntegerKind(Operand) ? bxInt64 : Operand;
}

template <TBaseType W>
constexpr bool IsUnsignedWorking = W == bxUInt32 || W == bxUInt64;

// The arithmetic of an integer reading: 64-bit unsigned for the unsigned readings (a 32-bit UInt32
// computation fails exactly where the UInt32 output does), 32-bit signed for the Int32 reading.
template <TBaseType WL, TBaseType WR>
using TReadingType = std::conditional_t<IsUnsignedWorking<WL> && IsUnsignedWorking<WR>, uint64_t,
                                        std::conditional_t<WL == bxInt32 && WR == bxInt32, int32_t, int64_t>>;

constexpr int64_t cMaxCurrencyUnits = 922337203685477;

// Scaled Currency values are checked against +-9223372036854775807; the most negative int64 is outside.
inline bool FitsCurrency(__int128 Scaled) noexcept {
  return Scaled >= -std::numeric_limits<int64_t>::max() && Scaled <= std::numeric_limits<int64_t>::max();
}
inline bool ScaleToCurrency(int64_t V, int64_t& Scaled) noexcept {
  if (V > cMaxCurrencyUnits || V < -cMaxCurrencyUnits) return false;
  Scaled = V * Currency::Scale;
  return true;
}

// An integer result into output O: integer outputs take it when it fits, Currency scales it, Extended
// takes the nearest double.
template <TBaseType O, class T>
TProviderResult IntegerToOutput(T V, TNative<O>& Out) {
  if constexpr (IsIntegerKind(O)) {
    // The same test as FitInteger in the reading's own width (a 128-bit compare costs several steps).
    using TOut = TNative<O>;
    if (!std::in_range<TOut>(V)) return eprOverFlow;
    Out = static_cast<TOut>(V);
    return sOk;
  } else if constexpr (O == bxCurrency) {
    if (V > static_cast<T>(cMaxCurrencyUnits)) return eprOverFlow;
    if constexpr (std::is_signed_v<T>)
      if (V < -cMaxCurrencyUnits) return eprOverFlow;
    Out = Currency::FromScaled(static_cast<int64_t>(V) * Currency::Scale);
    return sOk;
  } else if constexpr (O == bxDecimal) {
    if constexpr (std::is_signed_v<T>) Out = TDecimal::Create(static_cast<int64_t>(V));
    else Out = TDecimal::Create(static_cast<uint64_t>(V));
    return sOk;
  } else {
    static_assert(O == bxExtended);
    Out = static_cast<double>(V);
    return sOk;
  }
}

// An integer operand as Int64 or a Currency operand as its scaled value.
template <TBaseType W>
inline int64_t ScaledOrWhole(const TNative<W>& V) noexcept {
  if constexpr (W == bxCurrency) return V.Value;
  else return static_cast<int64_t>(V);
}

// The frame shared by + - *: working types from the group, the computation by kind of operands.
// TOp supplies Integer (checked, on int64 or uint64), CurrencyScaled (group E/H Currency value; false on
// overflow), ExtendedMixed (group F and G), and Quantity.
template <class TOp>
struct TNumberPolicy {
  static constexpr bool CatchesOverflow = true;
  static constexpr TBaseType WorkingLeft(TBaseType L, TBaseType R, TBaseType O) {
    return WorkingOf(L, GroupOf(L, R, TOp::CurrencyPairOwnGroup), O);
  }
  static constexpr TBaseType WorkingRight(TBaseType L, TBaseType R, TBaseType O) {
    return WorkingOf(R, GroupOf(L, R, TOp::CurrencyPairOwnGroup), O);
  }
  template <TBaseType WL, TBaseType WR, TBaseType O>
  static TProviderResult Compute(const TNative<WL>& L, const TNative<WR>& R, TNative<O>& Out) {
    if constexpr (O == bxQuantity) {
      return TOp::Quantity(L, R, Out);
    } else if constexpr (IsIntegerKind(WL) && IsIntegerKind(WR)) {
      using T = TReadingType<WL, WR>;
      T V;
      if (!TOp::Integer(static_cast<T>(L), static_cast<T>(R), V)) return eprOverFlow;
      return IntegerToOutput<O>(V, Out);
    } else if constexpr (WL == bxExtended || WR == bxExtended) {
      static_assert(O == bxExtended);
      Out = TOp::template ExtendedMixed<WL, WR>(L, R);
      return sOk;
    } else {
      // A Currency pair (integers as Int64): the scaled computation.
      return TOp::template CurrencyOutput<WL, WR, O>(L, R, Out);
    }
  }
};

// The Currency value of a Currency pair of + and -: the integer operand scaled first, both checked.
template <TBaseType WL, TBaseType WR, TBaseType O, class F>
TProviderResult ScaledSumOutput(const TNative<WL>& L, const TNative<WR>& R, TNative<O>& Out, F Combine) {
  int64_t Ls = ScaledOrWhole<WL>(L), Rs = ScaledOrWhole<WR>(R);
  if constexpr (WL != bxCurrency)
    if (!ScaleToCurrency(Ls, Ls)) return eprOverFlow;
  if constexpr (WR != bxCurrency)
    if (!ScaleToCurrency(Rs, Rs)) return eprOverFlow;
  const __int128 S = Combine(static_cast<__int128>(Ls), static_cast<__int128>(Rs));
  if (!FitsCurrency(S)) return eprOverFlow;
  if constexpr (O == bxCurrency) Out = Currency::FromScaled(static_cast<int64_t>(S));
  else Out = FloatDiv(static_cast<double>(static_cast<int64_t>(S)), 10000.0);
  return sOk;
}

// A quantity sum or difference needs compatible units, checked before the arithmetic.
inline bool UnitsAgree(const TQuantity& L, const TQuantity& R) noexcept {
  return CompatibleUnits(L.RecUnit, R.RecUnit);
}

// The double of an integer or Currency operand in the Extended formulas (a Currency as its scaled value).
template <TBaseType W>
inline double AsDouble(const TNative<W>& V) noexcept {
  if constexpr (W == bxCurrency) return static_cast<double>(V.Value);
  else return static_cast<double>(V);
}

// ---- + ------------------------------------------------------------------------------------------------

template <bool Subtract>
struct TAddLike {
  static constexpr bool CurrencyPairOwnGroup = false;
  template <class T>
  static bool Integer(T L, T R, T& V) noexcept {
    return Subtract ? !__builtin_sub_overflow(L, R, &V) : !__builtin_add_overflow(L, R, &V);
  }
  static double Op(double L, double R) { return Subtract ? FloatSub(L, R) : FloatAdd(L, R); }
  template <TBaseType WL, TBaseType WR>
  static double ExtendedMixed(const TNative<WL>& L, const TNative<WR>& R) {
    if constexpr (WL == bxCurrency) return FloatDiv(Op(AsDouble<WL>(L), FloatMul(R, 10000.0)), 10000.0);
    else if constexpr (WR == bxCurrency) return FloatDiv(Op(FloatMul(L, 10000.0), AsDouble<WR>(R)), 10000.0);
    else if constexpr (WL == bxExtended && WR == bxExtended) return Op(L, R);
    else if constexpr (WL == bxExtended) return Op(L, AsDouble<WR>(R));
    else return Op(AsDouble<WL>(L), R);
  }
  template <TBaseType WL, TBaseType WR, TBaseType O>
  static TProviderResult CurrencyOutput(const TNative<WL>& L, const TNative<WR>& R, TNative<O>& Out) {
    return ScaledSumOutput<WL, WR, O>(L, R, Out,
                                      [](__int128 A, __int128 B) { return Subtract ? A - B : A + B; });
  }
  static TProviderResult Quantity(const TQuantity& L, const TQuantity& R, TQuantity& Out) {
    if (!UnitsAgree(L, R)) return eUnitMismatch;
    Out = Subtract ? L - R : L + R;
    return sOk;
  }
};

// ---- * ------------------------------------------------------------------------------------------------

struct TMultiply {
  static constexpr bool CurrencyPairOwnGroup = true;
  template <class T>
  static bool Integer(T L, T R, T& V) noexcept {
    return !__builtin_mul_overflow(L, R, &V);
  }
  template <TBaseType WL, TBaseType WR>
  static double ExtendedMixed(const TNative<WL>& L, const TNative<WR>& R) {
    if constexpr (WL == bxCurrency || WR == bxCurrency) {
      return FloatDiv(FloatMul(AsDouble<WL>(L), AsDouble<WR>(R)), 10000.0);
    } else {
      return FloatMul(AsDouble<WL>(L), AsDouble<WR>(R));
    }
  }
  template <TBaseType WL, TBaseType WR, TBaseType O>
  static TProviderResult CurrencyOutput(const TNative<WL>& L, const TNative<WR>& R, TNative<O>& Out) {
    int64_t Scaled;
    if constexpr (WL == bxCurrency && WR == bxCurrency) {
      // Exact product rounded to 0.0001, ties to even; an int64 overflow is caught by the frame.
      const int64_t P = MulDivRounded(L.Value, R.Value, Currency::Scale);
      if (!FitsCurrency(P)) return eprOverFlow;
      Scaled = P;
    } else if constexpr (O == bxExtended) {
      Out = FloatDiv(FloatMul(AsDouble<WL>(L), AsDouble<WR>(R)), 10000.0);
      return sOk;
    } else {
      // The double product, rounded to scaled; never convert an out-of-range double.
      const double P = std::nearbyint(FloatMul(AsDouble<WL>(L), AsDouble<WR>(R)));
      if (!(P > -9223372036854775808.0 && P < 9223372036854775808.0)) return eprOverFlow;
      Scaled = static_cast<int64_t>(P);
      if (!FitsCurrency(Scaled)) return eprOverFlow;
    }
    if constexpr (O == bxCurrency) Out = Currency::FromScaled(Scaled);
    else Out = FloatDiv(static_cast<double>(Scaled), 10000.0);
    return sOk;
  }
  static TProviderResult Quantity(const TQuantity& L, const TQuantity& R, TQuantity& Out) {
    Out = L * R;
    return sOk;
  }
};

// ---- div and mod -----------------------------------------------------------------------------------------

// The integer division of div and mod: a reading of its own per specialisation serves all its integer
// and Decimal targets; Currency and Extended take the quotient of the Int64 reading.
// The readings of the integer families (div, mod, and, or, xor): the pair's own reading for every
// integer and Decimal target, the mixed unsigned pairs' UInt64 reading for the unsigned targets only,
// and the Int64 reading for Currency, Extended and the signed mixed pairs.
constexpr TBaseType IntegerFamilyWorking(TBaseType Operand, TBaseType L, TBaseType R, TBaseType O) noexcept {
  if (O == bxCurrency || O == bxExtended) return bxInt64;
  if (L == bxUInt32 && R == bxUInt32) return bxUInt32;
  if (L == bxUInt64 && R == bxUInt64) return bxUInt64;
  if (L == bxInt32 && R == bxInt32) return bxInt32;
  if (IsUnsignedKind(L) && IsUnsignedKind(R)) return O == bxUInt32 || O == bxUInt64 ? Operand : bxInt64;
  return bxInt64;
}

template <bool Remainder>
struct TIntegerDivisionPolicy {
  static constexpr bool CatchesOverflow = true;
  static constexpr TBaseType WorkingLeft(TBaseType L, TBaseType R, TBaseType O) {
    return IntegerFamilyWorking(L, L, R, O);
  }
  static constexpr TBaseType WorkingRight(TBaseType L, TBaseType R, TBaseType O) {
    return IntegerFamilyWorking(R, L, R, O);
  }
  template <TBaseType WL, TBaseType WR, TBaseType O>
  static TProviderResult Compute(const TNative<WL>& L, const TNative<WR>& R, TNative<O>& Out) {
    using T = TReadingType<WL, WR>;
    const T A = static_cast<T>(L), B = static_cast<T>(R);
    if (B == 0) throw EDivByZero(SDivByZero);
    if constexpr (sizeof(T) == 8) {
      // The 64-bit division costs several times the 32-bit one; most operands fit 32 bits. A divisor
      // of -1 goes the wide way, where the one quotient without a T is caught.
      using T32 = std::conditional_t<std::is_signed_v<T>, int32_t, uint32_t>;
      bool Narrow = A == static_cast<T32>(A) && B == static_cast<T32>(B);
      if constexpr (std::is_signed_v<T>) Narrow = Narrow && B != -1;
      if (Narrow) {
        const T32 A32 = static_cast<T32>(A), B32 = static_cast<T32>(B);
        return IntegerToOutput<O>(static_cast<T>(Remainder ? A32 % B32 : A32 / B32), Out);
      }
    }
    if constexpr (std::is_signed_v<T>)
      if (A == std::numeric_limits<T>::min() && B == -1) return eprOverFlow;  // the quotient has no T
    return IntegerToOutput<O>(static_cast<T>(Remainder ? A % B : A / B), Out);
  }
};

using TDivisionOutputs = TKinds<bxUInt32, bxUInt64, bxInt32, bxInt64, bxCurrency, bxExtended, bxDecimal>;
using TMixedDivisionOutputs = TKinds<bxUInt32, bxUInt64, bxInt32, bxInt64, bxCurrency, bxExtended>;
template <TBaseType L, TBaseType R, TBaseType Result, class TOutputs>
using TDivisionSpec = TBinarySpec<TPairs<TPair<L, R>>, Result, TOutputs, TOutputs>;
using TInt64DivisionSpec =
    TBinarySpec<TPairs<TPair<bxInt64, bxInt64>, TPair<bxUInt32, bxInt32>, TPair<bxUInt32, bxInt64>,
                       TPair<bxUInt64, bxInt32>, TPair<bxUInt64, bxInt64>, TPair<bxInt32, bxUInt32>,
                       TPair<bxInt32, bxUInt64>, TPair<bxInt32, bxInt64>, TPair<bxInt64, bxUInt32>,
                       TPair<bxInt64, bxUInt64>, TPair<bxInt64, bxInt32>>,
                bxInt64, TDivisionOutputs, TDivisionOutputs>;
template <bool Remainder>
using TIntegerDivisionTables =
    TBinaryOperatorTableSet<TIntegerDivisionPolicy<Remainder>,
                            TDivisionSpec<bxUInt32, bxUInt32, bxInt64, TDivisionOutputs>,
                            TDivisionSpec<bxUInt32, bxUInt64, bxInt64, TMixedDivisionOutputs>,
                            TDivisionSpec<bxUInt64, bxUInt32, bxInt64, TMixedDivisionOutputs>,
                            TDivisionSpec<bxUInt64, bxUInt64, bxUInt64, TDivisionOutputs>,
                            TDivisionSpec<bxInt32, bxInt32, bxInt64, TDivisionOutputs>, TInt64DivisionSpec>;

// ---- and, or, xor
// -------------------------------------------------------------------------------------------

enum TBitOperation : uint8_t { boAnd, boOr, boXor };

// Typed routines raise a range error where a value does not fit; the promotion steps report it
// (Step) so that the chain goes on.
template <bool Step, TBaseType O, class T>
TProviderResult DeliverInteger(T V, TNative<O>& Out) {
  const TProviderResult R = IntegerToOutput<O>(V, Out);
  if constexpr (!Step)
    if (R != sOk) throw ERangeError(SRangeCheckError);
  return R;
}

template <TBitOperation Op, bool Step>
struct TBitwisePolicy {
  using TStepPolicy = TBitwisePolicy<Op, true>;
  static constexpr bool CatchesOverflow = false;
  static constexpr TBaseType WorkingLeft(TBaseType L, TBaseType R, TBaseType O) {
    return L == bxBoolean ? bxBoolean : IntegerFamilyWorking(L, L, R, O);
  }
  static constexpr TBaseType WorkingRight(TBaseType L, TBaseType R, TBaseType O) {
    return R == bxBoolean ? bxBoolean : IntegerFamilyWorking(R, L, R, O);
  }
  template <class T>
  static constexpr T Apply(T L, T R) noexcept {
    if constexpr (Op == boAnd) return static_cast<T>(L & R);
    else if constexpr (Op == boOr) return static_cast<T>(L | R);
    else return static_cast<T>(L ^ R);
  }
  // and with a False and or with a True left operand leave the right one unread, unevaluated.
  template <TBaseType WL, TBaseType O>
  requires(WL == bxBoolean && Op != boXor) static bool Decided(const bool& L, bool& Out) noexcept {
    if (L != (Op == boOr)) return false;
    Out = L;
    return true;
  }
  template <TBaseType WL, TBaseType WR, TBaseType O>
  static TProviderResult Compute(const TNative<WL>& L, const TNative<WR>& R, TNative<O>& Out) {
    if constexpr (WL == bxBoolean) {
      Out = Apply(L, R);
      return sOk;
    } else {
      using T = TReadingType<WL, WR>;
      return DeliverInteger<Step, O>(Apply(static_cast<T>(L), static_cast<T>(R)), Out);
    }
  }
};

using TBitwiseMixedSpec =
    TBinarySpec<TPairs<TPair<bxInt64, bxInt64>, TPair<bxUInt32, bxInt32>, TPair<bxUInt32, bxInt64>,
                       TPair<bxUInt64, bxInt32>, TPair<bxUInt64, bxInt64>, TPair<bxInt32, bxUInt32>,
                       TPair<bxInt32, bxUInt64>, TPair<bxInt32, bxInt64>, TPair<bxInt64, bxUInt32>,
                       TPair<bxInt64, bxUInt64>, TPair<bxInt64, bxInt32>>,
                bxInt64, TDivisionOutputs, TDivisionOutputs>;
template <TBitOperation Op>
using TBitwiseTables = TBinaryOperatorTableSet<
    TBitwisePolicy<Op, false>,
    TBinarySpec<TPairs<TPair<bxBoolean, bxBoolean>>, bxBoolean, TKinds<bxBoolean>, TKinds<bxBoolean>>,
    TDivisionSpec<bxUInt32, bxUInt32, bxUInt32, TDivisionOutputs>,
    TDivisionSpec<bxUInt32, bxUInt64, bxInt64, TMixedDivisionOutputs>,
    TDivisionSpec<bxUInt64, bxUInt32, bxInt64, TMixedDivisionOutputs>,
    TDivisionSpec<bxUInt64, bxUInt64, bxUInt64, TDivisionOutputs>,
    TDivisionSpec<bxInt32, bxInt32, bxInt32, TDivisionOutputs>, TBitwiseMixedSpec>;

// ---- shl, shr
// ----------------------------------------------------------------------------------------------

// Always 64 bits: a UInt64 left operand unsigned, every other one as Int64; shr is logical. The count
// is read as Int64 and must lie within 0 .. 4294967295 (an unsigned 32-bit count); its low six bits
// count.
template <bool ShiftLeft, bool Step>
struct TShiftPolicy {
  using TStepPolicy = TShiftPolicy<ShiftLeft, true>;
  static constexpr bool CatchesOverflow = false;
  static constexpr TBaseType WorkingLeft(TBaseType L, TBaseType, TBaseType) {
    return L == bxUInt64 ? bxUInt64 : bxInt64;
  }
  static constexpr TBaseType WorkingRight(TBaseType, TBaseType, TBaseType) { return bxInt64; }
  template <TBaseType WL, TBaseType WR, TBaseType O>
  static TProviderResult Compute(const TNative<WL>& L, const int64_t& Count, TNative<O>& Out) {
    if (Count < 0 || Count > std::numeric_limits<uint32_t>::max()) return eInvalidOperand;
    const unsigned S = static_cast<unsigned>(Count) & 63;
    const uint64_t P = ShiftLeft ? static_cast<uint64_t>(L) << S : static_cast<uint64_t>(L) >> S;
    return DeliverInteger<Step, O>(static_cast<TNative<WL>>(P), Out);
  }
};

template <TBaseType... L>
using TShiftPairs =
    TPairs<TPair<L, bxUInt32>..., TPair<L, bxUInt64>..., TPair<L, bxInt32>..., TPair<L, bxInt64>...>;
template <bool ShiftLeft>
using TShiftTables = TBinaryOperatorTableSet<
    TShiftPolicy<ShiftLeft, false>,
    TBinarySpec<TShiftPairs<bxUInt64>, bxUInt64, TDivisionOutputs, TKinds<bxUInt64, bxCurrency, bxExtended>>,
    TBinarySpec<TShiftPairs<bxUInt32, bxInt32, bxInt64>, bxInt64, TDivisionOutputs,
                TKinds<bxInt64, bxCurrency, bxExtended>>>;

// ---- / ----------------------------------------------------------------------------------------------------

// A double rounded to scaled Currency, ties to even. Outside the 64-bit range (or NaN) the typed outputs
// raise EInvalidOp; a promotion step reports anything outside the Currency range as eprOverFlow.
template <bool Step>
TProviderResult RoundToScaled(double V, Currency& Out) {
  const double N = std::nearbyint(V);
  if (!(N >= -9223372036854775808.0 && N < 9223372036854775808.0)) {
    if constexpr (Step) return eprOverFlow;
    else throw EInvalidOp(SysConst::SInvalidOp);
  }
  const int64_t Scaled = static_cast<int64_t>(N);
  if constexpr (Step)
    if (!FitsCurrency(Scaled)) return eprOverFlow;
  Out = Currency::FromScaled(Scaled);
  return sOk;
}

// Quotients never fall back on a code but for the Currency step of the Currency pair; everything else
// raises, so a zero divisor never reaches the Quantity step.
template <bool Step>
struct TFloatDividePolicy {
  using TStepPolicy = TFloatDividePolicy<true>;
  static constexpr bool CatchesOverflow = false;
  static constexpr TBaseType Working(TBaseType Operand, TBaseType L, TBaseType R, TBaseType O) {
    if (O == bxQuantity) return bxQuantity;
    if (L == bxDecimal || R == bxDecimal) return bxExtended;
    return IsIntegerKind(Operand) ? bxInt64 : Operand;
  }
  static constexpr TBaseType WorkingLeft(TBaseType L, TBaseType R, TBaseType O) {
    return Working(L, L, R, O);
  }
  static constexpr TBaseType WorkingRight(TBaseType L, TBaseType R, TBaseType O) {
    return Working(R, L, R, O);
  }
  template <TBaseType WL, TBaseType WR, TBaseType O>
  static TProviderResult Compute(const TNative<WL>& L, const TNative<WR>& R, TNative<O>& Out) {
    if constexpr (O == bxQuantity) {
      Out = L / R;
    } else if constexpr (WL == bxCurrency && WR == bxCurrency) {
      const double Ratio = Int64Ratio(L.Value, R.Value);
      if constexpr (O == bxCurrency) return RoundToScaled<Step>(FloatMul(Ratio, 10000.0), Out);
      else Out = Ratio;
    } else if constexpr (WL == bxInt64 && WR == bxCurrency) {
      const int64_t Scaled = MulDivRounded(L, 100000000, R.Value);
      if constexpr (O == bxCurrency) Out = Currency::FromScaled(Scaled);
      else Out = FloatDiv(static_cast<double>(Scaled), 10000.0);
    } else if constexpr (O == bxCurrency) {
      // integer / integer and Currency / integer
      if constexpr (WL == bxCurrency)
        return RoundToScaled<Step>(FloatDiv(AsDouble<WL>(L), AsDouble<WR>(R)), Out);
      else return RoundToScaled<Step>(FloatMul(FloatDiv(AsDouble<WL>(L), AsDouble<WR>(R)), 10000.0), Out);
    } else if constexpr (WL == bxCurrency) {
      // Currency / integer, Currency / Extended: the scaled quotient, then unscaled
      Out = FloatDiv(FloatDiv(AsDouble<WL>(L), AsDouble<WR>(R)), 10000.0);
    } else if constexpr (WR == bxCurrency) {
      Out = FloatMul(FloatDiv(L, AsDouble<WR>(R)), 10000.0);  // Extended / Currency
    } else {
      Out = FloatDiv(AsDouble<WL>(L), AsDouble<WR>(R));
    }
    return sOk;
  }
};

template <TBaseType L, TBaseType R>
struct TFloatDivideShape {
  static constexpr bool HasDecimal = L == bxDecimal || R == bxDecimal;
  static constexpr bool HasExtended = L == bxExtended || R == bxExtended;
  static constexpr bool OneCurrency = (L == bxCurrency) != (R == bxCurrency);
  static constexpr TBaseType Result = !HasDecimal && !HasExtended && OneCurrency ? bxCurrency : bxExtended;
  using Outputs = std::conditional_t<HasDecimal || HasExtended, TKinds<bxExtended, bxQuantity>,
                                     TKinds<bxCurrency, bxExtended, bxQuantity>>;
  using Chain = std::conditional_t<
      HasDecimal, TKinds<bxQuantity>,
      std::conditional_t<L == bxCurrency && R == bxCurrency, TKinds<bxCurrency, bxExtended, bxQuantity>,
                         TKinds<bxExtended, bxQuantity>>>;
};

// ---- the declarations ---------------------------------------------------------------------------------

constexpr std::array<TBaseType, 7> cNumberKinds{bxUInt32,   bxUInt64,   bxInt32,  bxInt64,
                                                bxCurrency, bxExtended, bxDecimal};
constexpr std::array<TBaseType, 9> cArithmeticKinds{
    bxUInt32, bxUInt64, bxInt32, bxInt64, bxCurrency, bxExtended, bxDecimal, bxQuantity, bxDecimalQuantity};

using TIntegerGroupKinds = TKinds<bxUInt32, bxUInt64, bxInt32, bxInt64, bxCurrency, bxExtended, bxQuantity>;

// Chains, outputs and result types by group, for + and - (TWithCurrencyStep) and * (without).
template <TArithmeticGroup G, bool IntegerChainHasCurrency>
struct TGroupShape;
template <TArithmeticGroup G, bool C>
requires(G <= agD) struct TGroupShape<G, C> {
  static constexpr TBaseType Result = G == agB2 ? bxUInt64 : bxInt64;
  using Outputs = TIntegerGroupKinds;
  using Chain = std::conditional_t<C, TIntegerGroupKinds,
                                   TKinds<bxUInt32, bxUInt64, bxInt32, bxInt64, bxExtended, bxQuantity>>;
};
template <bool C>
struct TGroupShape<agE, C> {
  static constexpr TBaseType Result = bxCurrency;
  using Outputs = TKinds<bxCurrency, bxExtended, bxQuantity>;
  using Chain = Outputs;
};
template <bool C>
struct TGroupShape<agH, C> {
  static constexpr TBaseType Result = bxExtended;
  using Outputs = TKinds<bxCurrency, bxExtended, bxQuantity>;
  using Chain = TKinds<bxExtended, bxQuantity>;
};
template <bool C>
struct TGroupShape<agF, C> {
  static constexpr TBaseType Result = bxExtended;
  using Outputs = TKinds<bxExtended, bxQuantity>;
  using Chain = Outputs;
};
template <bool C>
struct TGroupShape<agG, C> {
  static constexpr TBaseType Result = bxExtended;
  using Outputs = TKinds<bxExtended, bxQuantity>;
  using Chain = TKinds<bxQuantity>;
};

template <class TOp, bool C>
struct TGroupShapeOf {
  template <TBaseType L, TBaseType R>
  using Shape = TGroupShape<GroupOf(L, R, TOp::CurrencyPairOwnGroup), C>;
};

template <template <TBaseType, TBaseType> class TShape, TBaseType L, TBaseType R>
using TNumberPairSpec = TBinarySpec<TPairs<TPair<L, R>>, TShape<L, R>::Result, typename TShape<L, R>::Outputs,
                                    typename TShape<L, R>::Chain>;

// The 32 pairs of the nine kinds that hold a quantity.
constexpr auto cQuantityPairs = [] {
  std::array<std::pair<TBaseType, TBaseType>, 32> P{};
  size_t N = 0;
  for (TBaseType L : cArithmeticKinds)
    for (TBaseType R : cArithmeticKinds)
      if (IsQuantityKind(L) || IsQuantityKind(R)) P[N++] = {L, R};
  return P;
}();
template <size_t... I>
auto QuantityPairs(std::index_sequence<I...>)
    -> TPairs<TPair<cQuantityPairs[I].first, cQuantityPairs[I].second>...>;
using TQuantityPairs = decltype(QuantityPairs(std::make_index_sequence<cQuantityPairs.size()>{}));
using TQuantitySpec = TBinarySpec<TQuantityPairs, bxQuantity, TKinds<bxQuantity>, TKinds<bxQuantity>>;

// Numbered as the pairs of the six kinds before Decimal (7 x left + right), the quantity
// specialisation, then Decimal with each number kind.
template <class... TSpecs>
struct TSpecList {};

// More specialisations (TSpecList) follow the number ones.
template <class TPolicy, template <TBaseType, TBaseType> class TShape, size_t... I, size_t... D,
          class... TMore>
auto NumberTables(std::index_sequence<I...>, std::index_sequence<D...>, TSpecList<TMore...>)
    -> TBinaryOperatorTableSet<TPolicy, TNumberPairSpec<TShape, cNumberKinds[I / 7], cNumberKinds[I % 7]>...,
                               TQuantitySpec, TNumberPairSpec<TShape, bxDecimal, cNumberKinds[D]>...,
                               TMore...>;

template <class TPolicy, template <TBaseType, TBaseType> class TShape, class TMore = TSpecList<>>
using TNumberTables = decltype(NumberTables<TPolicy, TShape>(std::make_index_sequence<42>{},
                                                             std::make_index_sequence<7>{}, TMore{}));

template <class TOp, bool IntegerChainHasCurrency, class TPolicy = TNumberPolicy<TOp>,
          class TMore = TSpecList<>>
using TGroupTables =
    TNumberTables<TPolicy, TGroupShapeOf<TOp, IntegerChainHasCurrency>::template Shape, TMore>;

// ---- + on characters and strings ------------------------------------------------------------------------

constexpr bool IsTextKind(TBaseType K) noexcept {
  return K == bxAnsiChar || K == bxWideChar || K == bxAnsiString || K == bxUnicodeString;
}

// A character or string as single-byte text (code page 1252): a character that would need a
// substitute fails the operand.
template <TBaseType W>
TProviderResult TextAsAnsi(const TNative<W>& V, AnsiString& Out) {
  if constexpr (W == bxAnsiString) {
    Out = V;
    return sOk;
  } else if constexpr (W == bxAnsiChar) {
    Out = AnsiString(1, V);
    return sOk;
  } else if constexpr (W == bxWideChar) {
    return UnicodeStringToAnsiString(UnicodeString(1, V), Out);
  } else {
    return UnicodeStringToAnsiString(V, Out);
  }
}

// + joins texts; the operands are read in their own types and brought to the output's text type.
struct TAddPolicy : TNumberPolicy<TAddLike<false>> {
  using TNumbers = TNumberPolicy<TAddLike<false>>;
  static constexpr TBaseType WorkingLeft(TBaseType L, TBaseType R, TBaseType O) {
    return IsTextKind(L) ? L : TNumbers::WorkingLeft(L, R, O);
  }
  static constexpr TBaseType WorkingRight(TBaseType L, TBaseType R, TBaseType O) {
    return IsTextKind(R) ? R : TNumbers::WorkingRight(L, R, O);
  }
  template <TBaseType WL, TBaseType WR, TBaseType O>
  static TProviderResult Compute(const TNative<WL>& L, const TNative<WR>& R, TNative<O>& Out) {
    if constexpr (O == bxAnsiString) {
      AnsiString A, B;
      if (TextAsAnsi<WL>(L, A) != sOk || TextAsAnsi<WR>(R, B) != sOk) return eInvalidOperand;
      Out = A + B;
      return sOk;
    } else if constexpr (O == bxUnicodeString) {
      UnicodeString A, B;
      if (BoxedValueToUnicodeString(BorrowedBox<WL>(L), A) != sOk ||
          BoxedValueToUnicodeString(BorrowedBox<WR>(R), B) != sOk)
        return eInvalidOperand;
      Out = A + B;
      return sOk;
    } else {
      return TNumbers::Compute<WL, WR, O>(L, R, Out);
    }
  }
};

template <TBaseType L, TBaseType R>
using TConcatSpec =
    TBinarySpec<TPairs<TPair<L, R>>, L == bxAnsiString && R == bxAnsiString ? bxAnsiString : bxUnicodeString,
                TKinds<bxAnsiString, bxUnicodeString>,
                TKinds<L == bxAnsiString && R == bxAnsiString ? bxAnsiString : bxUnicodeString>>;
template <TBaseType L>
using TConcatRow = TSpecList<TConcatSpec<L, bxAnsiChar>, TConcatSpec<L, bxWideChar>,
                             TConcatSpec<L, bxAnsiString>, TConcatSpec<L, bxUnicodeString>>;
template <class... TRows>
struct TJoinSpecLists;
template <class... A, class... B, class... C, class... D>
struct TJoinSpecLists<TSpecList<A...>, TSpecList<B...>, TSpecList<C...>, TSpecList<D...>> {
  using Type = TSpecList<A..., B..., C..., D...>;
};
using TConcatSpecs = typename TJoinSpecLists<TConcatRow<bxAnsiChar>, TConcatRow<bxWideChar>,
                                             TConcatRow<bxAnsiString>, TConcatRow<bxUnicodeString>>::Type;

using TAddTables = TGroupTables<TAddLike<false>, true, TAddPolicy, TConcatSpecs>;
using TSubtractTables = TGroupTables<TAddLike<true>, true>;
using TMultiplyTables = TGroupTables<TMultiply, false>;
using TFloatDivideTables = TNumberTables<TFloatDividePolicy<false>, TFloatDivideShape>;

}  // namespace

const TBinaryOperatorTables& GetAddOperatorTables() noexcept { return TAddTables::Tables; }
const TBinaryOperatorTables& GetSubtractOperatorTables() noexcept { return TSubtractTables::Tables; }
const TBinaryOperatorTables& GetMultiplyOperatorTables() noexcept { return TMultiplyTables::Tables; }
const TBinaryOperatorTables& GetFloatDivideOperatorTables() noexcept { return TFloatDivideTables::Tables; }
const TBinaryOperatorTables& GetDivOperatorTables() noexcept { return TIntegerDivisionTables<false>::Tables; }
const TBinaryOperatorTables& GetModOperatorTables() noexcept { return TIntegerDivisionTables<true>::Tables; }
const TBinaryOperatorTables& GetAndOperatorTables() noexcept { return TBitwiseTables<boAnd>::Tables; }
const TBinaryOperatorTables& GetOrOperatorTables() noexcept { return TBitwiseTables<boOr>::Tables; }
const TBinaryOperatorTables& GetXorOperatorTables() noexcept { return TBitwiseTables<boXor>::Tables; }
const TBinaryOperatorTables& GetShlOperatorTables() noexcept { return TShiftTables<true>::Tables; }
const TBinaryOperatorTables& GetShrOperatorTables() noexcept { return TShiftTables<false>::Tables; }

}  // namespace Vesk
