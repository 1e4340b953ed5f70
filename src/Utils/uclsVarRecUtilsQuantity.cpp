// Quantities: the arithmetic of TQuantity with unit checks and first-order uncertainty propagation,
// and the quantity routines behind script functions.
#include <cmath>

#include "Platform/Core/FloatMath.h"
#include "Platform/Core/SysUtils.h"
#include "Utils/uclsUnitUtils.h"
#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

namespace {

// The checked operations, with the common case (a finite result) inline.
inline double Add(double A, double B) {
  // Only a finite sum is returned directly; overflow, or an infinite or NaN operand, sends the
  // operands to FloatAdd instead, and the same pattern is used for Sub and Mul.
  const double R = A + B;
  return std::isfinite(R) ? R : FloatAdd(A, B);
}
inline double Sub(double A, double B) {
  const double R = A - B;
  return std::isfinite(R) ? R : FloatSub(A, B);
}
inline double Mul(double A, double B) {
  const double R = A * B;
  return std::isfinite(R) ? R : FloatMul(A, B);
}
inline double Div(double A, double B) {
  // Both +0.0 and -0.0 compare equal to 0.0, so no zero divisor ever reaches the inline division;
  // they, and any non-finite quotient, go to FloatDiv.
  if (B != 0.0) {
    const double R = A / B;
    if (std::isfinite(R)) return R;
  }
  return FloatDiv(A, B);
}
// The squares and their sum go through the checked Mul and Add, so an overflowing square takes the
// FloatMul path; for example, Hypot2(3, 4) = sqrt(9 + 16) = 5.
inline double Hypot2(double X, double Y) { return CheckFloat(std::sqrt(Add(Mul(X, X), Mul(Y, Y))), X, Y); }

// +0.0 and -0.0 both count as zero in products and quotients: treating -0.0 as a non-zero value
// would divide by it.
inline bool IsZeroValue(double V) noexcept { return V == 0.0; }

inline void CheckAddUnits(const TQuantity& A, const TQuantity& B) {
  // The same unit pointer skips the CompatibleUnits call; otherwise incompatible units raise
  // before any arithmetic is done.
  if (A.RecUnit != B.RecUnit && !CompatibleUnits(A.RecUnit, B.RecUnit)) RaiseUnitMismatch(A.RecUnit, B.RecUnit);
}

// Uncertainties combine in quadrature for both sum and difference, so 0.3 and 0.4 give 0.5; a
// single uncertain operand passes its uncertainty through unchanged.
double SumUncertainty(const TQuantity& A, const TQuantity& B) {
  const bool UA = QuantityHasUncertainty(A), UB = QuantityHasUncertainty(B);
  if (UA && UB) return Hypot2(A.RecUncertainty, B.RecUncertainty);
  if (UA) return A.RecUncertainty;
  if (UB) return B.RecUncertainty;
  return 0.0;
}

}  // namespace

TQuantity operator+(const TQuantity& A, const TQuantity& B) {
  CheckAddUnits(A, B);
  const double V = Add(A.RecValue, B.RecValue);
  // The result always carries A's unit.
  return TQuantity(V, SumUncertainty(A, B), A.RecUnit);
}

TQuantity operator-(const TQuantity& A, const TQuantity& B) {
  CheckAddUnits(A, B);
  const double V = Sub(A.RecValue, B.RecValue);
  return TQuantity(V, SumUncertainty(A, B), A.RecUnit);
}

TQuantity operator*(const TQuantity& A, const TQuantity& B) {
  const double V = Mul(A.RecValue, B.RecValue);
  const bool UA = QuantityHasUncertainty(A), UB = QuantityHasUncertainty(B);
  double U = 0.0;
  // With both values non-zero, relative uncertainties combine in quadrature: 2±0.2 times 5±0.5
  // gives V = 10 and U = 10·hypot(0.1, 0.1) ≈ 1.414. A zero value would make its relative term
  // divide by zero, so those cases use |uA·b| or |uB·a| instead.
  if (UA && UB) {
    const bool ZA = IsZeroValue(A.RecValue), ZB = IsZeroValue(B.RecValue);
    if (ZA && ZB)
      U = 0.0;
    else if (ZA)
      U = std::fabs(Mul(A.RecUncertainty, B.RecValue));
    else if (ZB)
      U = std::fabs(Mul(B.RecUncertainty, A.RecValue));
    else
      U = std::fabs(Mul(V, Hypot2(Div(A.RecUncertainty, A.RecValue), Div(B.RecUncertainty, B.RecValue))));
  } else if (UB) {
    // Only B is uncertain, so U = |a·uB|; the next branch mirrors it for A.
    U = std::fabs(Mul(A.RecValue, B.RecUncertainty));
  } else if (UA) {
    U = std::fabs(Mul(B.RecValue, A.RecUncertainty));
  }
  // The result unit comes from the unit register's multiply operation, unlike + and -, which need
  // no unit check here.
  return TQuantity(V, U, UnitRegister().Operate(A.RecUnit, B.RecUnit, TUnitRegister::uoMultiply));
}

TQuantity operator/(const TQuantity& A, const TQuantity& B) {
  const double V = Div(A.RecValue, B.RecValue);
  const bool UA = QuantityHasUncertainty(A), UB = QuantityHasUncertainty(B);
  double U = 0.0;
  if (UA && UB) {
    // With a zero numerator V is zero, so the uB term vanishes and only |uA/b| remains. Otherwise
    // 10±1 over 2±0.2 gives V = 5 and U = 5·hypot(0.1, 0.1) ≈ 0.707.
    if (IsZeroValue(A.RecValue))
      U = std::fabs(Div(A.RecUncertainty, B.RecValue));
    else
      U = std::fabs(Mul(V, Hypot2(Div(A.RecUncertainty, A.RecValue), Div(B.RecUncertainty, B.RecValue))));
  } else if (UB) {
    // Only the divisor is uncertain: U = |a·uB| / b², so 6 over 2±0.1 gives 0.6 / 4 = 0.15.
    U = Div(std::fabs(Mul(A.RecValue, B.RecUncertainty)), Mul(B.RecValue, B.RecValue));
  } else if (UA) {
    U = std::fabs(Div(A.RecUncertainty, B.RecValue));
  }
  return TQuantity(V, U, UnitRegister().Operate(A.RecUnit, B.RecUnit, TUnitRegister::uoDivide));
}

uint32_t TDecimalQuantity::HashValue() const noexcept {
  // Both halves of the decimal value are mixed by the same multiplier and XORed. Exponent and sign
  // are then added after sign extension, and the unit's hash is added only when a unit is present.
  uint32_t H = (static_cast<uint32_t>(RecValue.RecHighValue) * 0x62FE6AFFu) ^
               (static_cast<uint32_t>(RecValue.RecLowValue) * 0x62FE6AFFu);
  H += static_cast<uint32_t>(static_cast<int32_t>(RecValue.RecExponent));
  H += static_cast<uint32_t>(static_cast<int32_t>(RecValue.RecSign));
  if (RecUnit) H += RecUnit->RecHash;
  return H;
}

namespace {
// Square-and-multiply: for N = 5 (binary 101), R becomes X, then X squares twice and R = X·X⁴. The
// last squaring is skipped because it would only risk a needless overflow, and a negative N takes
// the reciprocal of the positive power.
double IntPower(double X, int32_t N) {
  const bool Negative = N < 0;
  uint32_t E = Negative ? uint32_t(-N) : uint32_t(N);
  double R = 1.0;
  while (E != 0) {
    if (E & 1u) R = Mul(R, X);
    E >>= 1;
    if (E != 0) X = Mul(X, X);
  }
  return Negative ? Div(1.0, R) : R;
}
}  // namespace

TQuantity IntPowerQ(const TQuantity& Value, int16_t Exponent) {
  const double V = IntPower(Value.RecValue, Exponent);
  double U = 0.0;
  // A constant (exponent 0) has no uncertainty; the general rule would take 0^-1 for a zero value.
  if (QuantityHasUncertainty(Value) && Exponent != 0)
    U = std::fabs(Mul(Mul(IntPower(Value.RecValue, Exponent - 1), Value.RecUncertainty), double(Exponent)));
  return TQuantity(V, U, UnitRegister().Power(Value.RecUnit, Exponent));
}

TQuantity AbsQ(const TQuantity& Value) noexcept {
  // The absolute value flips only the sign, so the uncertainty and unit pass through unchanged.
  return TQuantity(std::fabs(Value.RecValue), Value.RecUncertainty, Value.RecUnit);
}

TQuantity SqrtQ(const TQuantity& Value) {
  const double V = CheckFloat(std::sqrt(Value.RecValue), Value.RecValue);
  PUnitString Unit = UnitRegister().Sqrt(Value.RecUnit);
  double U = 0.0;
  // Without uncertainty the result has none (0 / 0 would be an invalid operation); with one, a zero
  // value has no finite propagated uncertainty and raises EZeroDivide.
  if (Value.RecUncertainty != 0.0) U = FloatDiv(Value.RecUncertainty, Mul(2.0, V));
  return TQuantity(V, U, Unit);
}

// Value's interval [v−u, v+u] must lie inside Spec's [s−us, s+us], with shared endpoints counting
// as a match. Spec 10±1 accepts 10.5±0.3, but rejects 10.5±0.6 because 11.1 > 11.
bool MatchesSpec(const TQuantity& Value, const TQuantity& Spec) {
  CheckCompatibleUnits(Value.RecUnit, Spec.RecUnit);
  if (Sub(Spec.RecValue, Spec.RecUncertainty) > Sub(Value.RecValue, Value.RecUncertainty)) return false;
  if (Add(Value.RecValue, Value.RecUncertainty) > Add(Spec.RecValue, Spec.RecUncertainty)) return false;
  return true;
}

namespace {
UnicodeString WithUnit(const UnicodeString& Number, PUnitString Unit) {
  // A null unit returns the number text unchanged; otherwise the unit text follows after a single
  // space.
  if (Unit == nullptr) return Number;
  std::u16string S(Number.view());
  S += u' ';
  S += UnitRegister().UnitStringToStr(Unit).view();
  return UnicodeString(S);
}
}  // namespace

UnicodeString FormatQuantity(std::u16string_view FormatStr, const TQuantity& Value) {
  // Only the value is formatted; the uncertainty is not printed.
  return WithUnit(FormatFloat(FormatStr, Value.RecValue), Value.RecUnit);
}

UnicodeString DecimalQuantityToStr(const TDecimalQuantity& Value, int32_t Digits, TDF DecimalFormat,
                                   bool ExtendedCharacters, char16_t DecimalSeparator, char16_t ThousandSeparator) {
  return WithUnit(DecimalToStr(Value.RecValue, Digits, DecimalFormat, ExtendedCharacters, DecimalSeparator, ThousandSeparator),
                  Value.RecUnit);
}

UnicodeString DecimalQuantityToStr(const TDecimalQuantity& Value, int32_t Digits, TDF DecimalFormat,
                                   bool ExtendedCharacters) {
  return WithUnit(DecimalToStrDefaultSeparators(Value.RecValue, Digits, DecimalFormat, ExtendedCharacters), Value.RecUnit);
}

namespace {
// Exponents wrap in 16 bits as the record holds them.
int16_t WrapAdd16(int16_t A, int32_t B) noexcept {
  // The sum is truncated to 16 bits and read back as signed, so 32767 + 1 becomes −32768.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(int32_t(A) + B)));
}
}  // namespace

TDecimalQuantity ExtractDecimalQuantityScale(const TDecimalQuantity& Q, int16_t& Scale) noexcept {
  TDecimalQuantity R = Q;
  R.RecValue = ExtractDecimalScale(Q.RecValue, Scale);
  // The uncertainty's exponent moves by minus the Scale left after ExtractDecimalScale. A zero
  // uncertainty is left as it stands.
  if (!Q.RecUncertainty.IsZero()) R.RecUncertainty.RecExponent = WrapAdd16(Q.RecUncertainty.RecExponent, -int32_t(Scale));
  return R;
}

TDecimalQuantity ScaleDecimalQuantity(const TDecimalQuantity& Q, int16_t Scale) noexcept {
  TDecimalQuantity R = Q;
  R.RecValue = ScaleDecimal(Q.RecValue, Scale);
  // The uncertainty's exponent moves by the same Scale as the value, keeping the two aligned; a
  // zero uncertainty is not touched.
  if (!Q.RecUncertainty.IsZero()) R.RecUncertainty.RecExponent = WrapAdd16(Q.RecUncertainty.RecExponent, Scale);
  return R;
}

namespace {
int32_t JustifiedDigits(const TDecimalQuantity& Q) noexcept {
  if (Q.RecValue.IsZero()) return -19 - int32_t(Q.RecUncertainty.RecExponent);
  // The count grows with the gap between the value and uncertainty exponents: exponents −2 and −5
  // give −2 + 5 + 16 = 19.
  return int32_t(Q.RecValue.RecExponent) - int32_t(Q.RecUncertainty.RecExponent) + 16;
}
}  // namespace

int32_t SignificantDigitsOfDecimalQuantity(const TDecimalQuantity& Q) noexcept {
  // A quantity without uncertainty gets the full 32 digits; otherwise the count is clamped, so −3
  // becomes 0 and 40 becomes 32.
  if (Q.RecUncertainty.IsZero()) return 32;
  int32_t D = JustifiedDigits(Q);
  if (Q.RecUncertainty.RecValue < 0x5000000000000000ull) ++D;
  return D < 0 ? 0 : D > 32 ? 32 : D;
}

int32_t SignificantDigitsOfDecimalQuantity(const TDecimalQuantity& Q, int32_t& UncertaintyDigits) noexcept {
  if (Q.RecUncertainty.IsZero()) {
    UncertaintyDigits = 0;
    return 32;
  }
  // One extra uncertainty digit is kept when the uncertainty's raw value is at or below the
  // threshold. A total above 32 is reported as 32 digits with no uncertainty digits, and one below
  // 0 as 0 digits with a single uncertainty digit.
  UncertaintyDigits = Q.RecUncertainty.RecValue <= 0x2000000000000000ull ? 2 : 1;
  const int32_t D = JustifiedDigits(Q) + UncertaintyDigits;
  if (D > 32) {
    UncertaintyDigits = 0;
    return 32;
  }
  if (D < 0) {
    UncertaintyDigits = 1;
    return 0;
  }
  return D;
}

bool QuantityToDecimalQuantity(const TQuantity& Q, TDecimalQuantity& D) {
  TDecimalQuantity R;
  R.RecValue = TDecimal::Create(Q.RecValue);
  R.RecUncertainty = TUnsignedSmallDecimal::Create(Q.RecUncertainty);
  R.RecUnit = Q.RecUnit;
  // D is written only after R is fully built, so if either Create throws, D keeps its old
  // contents; the function never returns false.
  D = R;
  return true;
}

}  // namespace Vesk
