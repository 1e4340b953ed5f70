/*
 * Tests double-valued TQuantity arithmetic and the TDecimalQuantity routines, using units that
 * SI() registers once in the process unit register and that every test shares. The case tables
 * encode the expected rules. Sums add absolute uncertainties in quadrature. Products, quotients
 * and powers combine relative uncertainties. Mismatched units raise EUnitMismatch with a fixed
 * message. Unit results are compared by pointer with the unit strings that SI() derived, so equal
 * units must come back as the same register entry.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Utils/uclsUnitUtils.h"
#include "Utils/uclsVarRecUtils.h"
#include "UtilsTestSupport.h"

namespace Vesk {
namespace {

using UtilsTest::Msg;

// Units of the process's register, made once for all quantity tests.
struct TSI {
  // m and s are the base units. The unit strings are the expected result units for lengths, times,
  // products, quotients and cubes.
  PUnit m, s;
  PUnitString M, S, MS, MPerS, M3;
  TSI() {
    TUnitRegister& R = UnitRegister();
    m = R.NewUnit(u"m", nullptr, {}, false, Kilo);
    s = R.NewUnit(u"s", nullptr, {}, false, Kilo);
    ++m->RecRefCount;  // held as a declaration would hold them
    ++s->RecRefCount;
    M = m->RecUnitString;
    S = s->RecUnitString;
    // Operate and Power build the composite unit strings once, and the cases compare results
    // against these exact pointers.
    MS = R.Operate(M, S, TUnitRegister::uoMultiply);
    MPerS = R.Operate(M, S, TUnitRegister::uoDivide);
    M3 = R.Power(M, 3);
    // Other tests run the process register's clean-up: report what is kept, as every holder does.
    R.RegisterCallback(Registration, [this](TUsedUnitStringsRegister& Used) {
      for (PUnitString X : {M, S, MS, MPerS, M3}) Used.Add(X);
    });
  }
  PUsedUnitStringsCallbackRecord Registration = nullptr;
};
// The static is built on the first call, and C++ makes that initialisation happen once even if
// several threads call it.
const TSI& SI() {
  static const TSI Units;
  return Units;
}

// Each row gives the expected value, uncertainty and unit. For example, (2±0.1)m × (3±0.3)s has
// relative uncertainties 0.05 and 0.1, so 6·hypot(0.05, 0.1). When a factor is zero the relative
// form cannot apply, and (0±0.1)×(3±0.3) expects 0.1·3 = 0.3. For a power, (2±0.1)³ gives 3·0.05·8
// = 1.2. A dimensionless result, such as m/m or ^0, expects a null unit.
TEST(QuantityArithmetic, PropagatesUncertaintyAndCombinesUnits) {
  const auto& U = SI();
  struct {
    const char* Name;
    TQuantity Result;
    double Value, Uncertainty;
    PUnitString Unit;
  } Cases[] = {
      {"(2±0.3)m + (1±0.4)m", TQuantity(2, 0.3, U.M) + TQuantity(1, 0.4, U.M), 3, 0.5, U.M},
      {"(2±0.3)m + 1m", TQuantity(2, 0.3, U.M) + TQuantity(1, 0, U.M), 3, 0.3, U.M},
      {"1m - (2±0.4)m", TQuantity(1, 0, U.M) - TQuantity(2, 0.4, U.M), -1, 0.4, U.M},
      {"(2±0.1)m × (3±0.3)s", TQuantity(2, 0.1, U.M) * TQuantity(3, 0.3, U.S), 6, 6 * std::hypot(0.05, 0.1), U.MS},
      {"(0±0.1)m × (3±0.3)s", TQuantity(0, 0.1, U.M) * TQuantity(3, 0.3, U.S), 0, 0.3, U.MS},
      {"(-0.0±0.1)m × (3±0.3)s", TQuantity(-0.0, 0.1, U.M) * TQuantity(3, 0.3, U.S), 0, 0.3, U.MS},
      {"(2±0.1)m × (-0±0.3)s", TQuantity(2, 0.1, U.M) * TQuantity(-0.0, 0.3, U.S), 0, 0.6, U.MS},
      {"2m × 3", TQuantity(2, 0, U.M) * 3.0, 6, 0, U.M},
      {"2 × (3±0.5)m", TQuantity(2.0) * TQuantity(-3, 0.5, U.M), -6, 1, U.M},
      {"(6±0.6)m / (2±0)s", TQuantity(6, 0.6, U.M) / TQuantity(2, 0, U.S), 3, 0.3, U.MPerS},
      {"6m / (2±0.2)s", TQuantity(6, 0, U.M) / TQuantity(2, 0.2, U.S), 3, 0.3, U.MPerS},
      {"(6±0.6)m / (2±0.2)s", TQuantity(6, 0.6, U.M) / TQuantity(2, 0.2, U.S), 3, 3 * std::hypot(0.1, 0.1), U.MPerS},
      {"(-0.0±0.6)m / (2±0.2)s", TQuantity(-0.0, 0.6, U.M) / TQuantity(2, 0.2, U.S), 0, 0.3, U.MPerS},
      {"6m / 2m", TQuantity(6, 0, U.M) / TQuantity(2, 0, U.M), 3, 0, nullptr},
      {"(2±0.1)m ^ 3", IntPowerQ(TQuantity(2, 0.1, U.M), 3), 8, 1.2, U.M3},
      {"(2±0.1)m ^ 0", IntPowerQ(TQuantity(2, 0.1, U.M), 0), 1, 0, nullptr},
      {"(0±0.1)m ^ 0", IntPowerQ(TQuantity(0, 0.1, U.M), 0), 1, 0, nullptr},
      {"(2±0.1)m ^ -1", IntPowerQ(TQuantity(2, 0.1, U.M), -1), 0.5, 0.025, UnitRegister().Reciprocal(U.M)},
      {"sqrt((4±0.4)m²)", SqrtQ(TQuantity(4, 0.4, UnitRegister().Power(U.M, 2))), 2, 0.1, U.M},
      {"sqrt(0)", SqrtQ(TQuantity(0.0)), 0, 0, nullptr},
      {"abs(-2±0.1 m)", AbsQ(TQuantity(-2, 0.1, U.M)), 2, 0.1, U.M},
  };
  for (auto& C : Cases) {
    // The values are exact in double, so they are compared to within ULPs. The uncertainties come
    // from hypot, so they get an absolute tolerance.
    EXPECT_DOUBLE_EQ(C.Result.RecValue, C.Value) << C.Name;
    EXPECT_NEAR(C.Result.RecUncertainty, C.Uncertainty, 1e-12) << C.Name;
    // Compares pointers, so two units that are equal in content but are separate register entries
    // would fail here.
    EXPECT_EQ(C.Result.RecUnit, C.Unit) << C.Name;
  }
}

TEST(QuantityArithmetic, RefusesIncompatibleUnitsAndFloatingPointFaults) {
  const auto& U = SI();
  struct {
    TQuantity A, B;
    const char* Message;
  } Cases[] = {
      {TQuantity(2, 0, U.M), TQuantity(1, 0, U.S), "Unit \"m\" was expected instead of unit \"s\""},
      {TQuantity(2, 0, U.M), TQuantity(1.0), "Unit \"m\" was expected instead of unit \"\""},
      {TQuantity(2.0), TQuantity(1, 0, U.MPerS), "Unit \"\" was expected instead of unit \"m\u00B7s\u207B\u00B9\""},
  };
  // The try/catch checks the exact message. ADD_FAILURE is reached only when the sum does not
  // throw.
  for (auto& C : Cases) {
    try {
      (void)(C.A + C.B);
      ADD_FAILURE() << C.Message;
    } catch (const EUnitMismatch& E) {
      EXPECT_EQ(Msg(E), C.Message);
    }
    // Subtraction must refuse the same pairs, although only its exception type is checked.
    EXPECT_THROW((void)(C.A - C.B), EUnitMismatch);
  }
  // A zero divisor is refused even when it is -0.0 or carries an uncertainty.
  EXPECT_THROW((void)(TQuantity(1.0) / TQuantity(0.0)), EZeroDivide);
  EXPECT_THROW((void)(TQuantity(1.0) / TQuantity(-0.0, 0.1)), EZeroDivide);
  EXPECT_THROW((void)(TQuantity(1e300) * TQuantity(1e300)), EOverflow);
  // sqrt of zero with an uncertainty is refused as a zero divide, while sqrt(0) with none gives 0
  // in the case table above.
  EXPECT_THROW(SqrtQ(TQuantity(0.0, 0.1)), EZeroDivide);
  EXPECT_THROW(SqrtQ(TQuantity(-4.0)), EInvalidOp);
  try {
    // m³ has an odd exponent, so no unit square root exists, and the failure is checked by its
    // message.
    SqrtQ(TQuantity(8, 0, U.M3));
    ADD_FAILURE();
  } catch (const Exception& E) {
    EXPECT_EQ(Msg(E), "Cannot take square root of unit");
  }
}

TEST(QuantityArithmetic, UnaryOperatorsAndUnitStringEquality) {
  const auto& U = SI();
  // Negating +0.0 must give -0.0 while leaving the uncertainty and the unit unchanged.
  TQuantity Z = -TQuantity(0.0, 0.5, U.M);
  EXPECT_TRUE(std::signbit(Z.RecValue));
  EXPECT_EQ(Z.RecUncertainty, 0.5);
  EXPECT_EQ(Z.RecUnit, U.M);
  EXPECT_FALSE(QuantityHasUncertainty(TQuantity(1.0)));
  // A -0.0 uncertainty counts as present. Since -0.0 == 0.0 in double, the check cannot be a plain
  // comparison with zero.
  EXPECT_TRUE(QuantityHasUncertainty(TQuantity(1.0, -0.0)));

  TDecimalQuantity D;
  D.RecUnit = U.M;
  // A zero decimal keeps sign 0 when negated, and a value of 5 negates to sign -1.
  EXPECT_EQ((-D).RecValue.RecSign, 0);
  D.RecValue = TDecimal::Create(int64_t(5));
  EXPECT_EQ((-D).RecValue.RecSign, -1);
  EXPECT_EQ((-(-D)).RecValue, D.RecValue);

  EXPECT_TRUE(TUnitString{U.M} == TUnitString{U.M});
  EXPECT_TRUE(TUnitString{U.M} != TUnitString{U.S});
}

// The whole value interval must lie inside the spec interval, with inclusive ends. For example,
// 10±0.1 spans [9.9, 10.1]. Against 10.4±0.5 the spec starts at 9.9, so it matches. Against
// 10.5±0.5 the spec starts at 10.0, so it does not.
TEST(QuantityRoutines, MatchesSpecIsInclusiveAndChecksUnits) {
  const auto& U = SI();
  struct {
    TQuantity Value, Spec;
    bool Matches;
  } Cases[] = {
      {{10, 0.5}, {10, 0.5}, true},  {{10, 0.5}, {10, 0.4}, false}, {{10, 0.1}, {10.4, 0.5}, true},
      {{10, 0.1}, {10.5, 0.5}, false}, {{9.5, 0}, {10, 0.5}, true}, {{10, 0, U.M}, {10, 1, U.M}, true},
  };
  for (auto& C : Cases) EXPECT_EQ(MatchesSpec(C.Value, C.Spec), C.Matches) << C.Value.RecValue << " " << C.Spec.RecValue;
  try {
    MatchesSpec(TQuantity(1, 0, U.S), TQuantity(1, 0, U.M));
    ADD_FAILURE();
  } catch (const EUnitMismatch& E) {
    // The spec's unit (the second argument) is named as the expected one.
    EXPECT_EQ(Msg(E), "Unit \"m\" was expected instead of unit \"s\"");
  }
}

TEST(QuantityRoutines, Formatting) {
  const auto& U = SI();
  // Only the value is formatted, by the pattern. The uncertainty is not printed, and the unit
  // follows after a space.
  EXPECT_EQ(ToUTF8(FormatQuantity(u"0.00", TQuantity(3.14159, 0.1, U.MPerS))), "3.14 m\u00B7s\u207B\u00B9");
  EXPECT_EQ(ToUTF8(FormatQuantity(u"#,##0.0", TQuantity(12345.67))), "12,345.7");
  TDecimalQuantity D;
  D.RecValue.FromString(u"1.50");
  D.RecUnit = U.M;
  // The first separator character is used as the decimal separator: 1.50 with 3 fixed places
  // prints as "1,500".
  EXPECT_EQ(ToUTF8(DecimalQuantityToStr(D, 3, FixedDecimalPlaces, false, u',', u'.')), "1,500 m");
  D.RecUnit = nullptr;
  EXPECT_EQ(ToUTF8(DecimalQuantityToStr(D, 3, FixedDecimalPlaces, false)), "1.500");
}

// A failed FromString is recorded by EXPECT_TRUE, but the quantity is still returned so the
// calling test can go on.
TDecimalQuantity DQ(std::u16string_view Value, double Uncertainty) {
  TDecimalQuantity Q;
  EXPECT_TRUE(Q.RecValue.FromString(Value));
  Q.RecUncertainty = TUnsignedSmallDecimal::Create(Uncertainty);
  return Q;
}

// Worked row: 1.2345±0.05 has its leading uncertainty digit in the tenths, so the value keeps 1.2,
// which is 2 digits. With the uncertainty-digit overload, one uncertainty digit and 3 value digits
// are expected. A zero or negligible uncertainty gives 32 digits, and one far larger than the
// value gives 0.
TEST(QuantityRoutines, SignificantDigits) {
  struct {
    TDecimalQuantity Q;
    int32_t Digits, Digits2, UncertaintyDigits;
  } Cases[] = {
      {DQ(u"1.2345", 0.05), 2, 3, 1},
      {DQ(u"1.2345", 0.04), 3, 3, 1},
      {DQ(u"1.2345", 0.012), 3, 4, 2},
      {DQ(u"1.2345", 0.02), 3, 4, 2},
      {DQ(u"1.2345", 0.021), 3, 3, 1},
      {DQ(u"1.2345", 0), 32, 32, 0},
      {DQ(u"1.2345", 1e-40), 32, 32, 0},
      {DQ(u"1.2345", 1e10), 0, 0, 1},
      {DQ(u"0", 0.05), 0, 0, 1},
  };
  for (auto& C : Cases) {
    EXPECT_EQ(SignificantDigitsOfDecimalQuantity(C.Q), C.Digits) << double(C.Q.RecUncertainty);
    int32_t UD = -1;
    // UD starts at -1, so a call that never writes it fails the next check.
    EXPECT_EQ(SignificantDigitsOfDecimalQuantity(C.Q, UD), C.Digits2) << double(C.Q.RecUncertainty);
    EXPECT_EQ(UD, C.UncertaintyDigits) << double(C.Q.RecUncertainty);
  }
}

// 1234.5±0.5 becomes 1.2345±0.0005 with scale 3. ScaleDecimalQuantity with that scale must restore
// both parts exactly.
TEST(QuantityRoutines, ScalingMovesValueAndUncertaintyAlike) {
  TDecimalQuantity Q = DQ(u"1234.5", 0.5);
  Q.RecUnit = SI().M;
  int16_t Scale = 0;
  TDecimalQuantity E = ExtractDecimalQuantityScale(Q, Scale);
  EXPECT_EQ(Scale, 3);
  EXPECT_DOUBLE_EQ(double(E.RecValue), 1.2345);
  EXPECT_DOUBLE_EQ(double(E.RecUncertainty), 0.0005);
  EXPECT_EQ(E.RecUnit, Q.RecUnit);
  TDecimalQuantity Back = ScaleDecimalQuantity(E, Scale);
  EXPECT_EQ(Back.RecValue, Q.RecValue);
  EXPECT_EQ(Back.RecUncertainty, Q.RecUncertainty);
  // Zero parts stay zero (all fields 0).
  TDecimalQuantity Z = ScaleDecimalQuantity(TDecimalQuantity{}, 5);
  EXPECT_EQ(Z.RecValue, TDecimal());
  EXPECT_EQ(Z.RecUncertainty, TUnsignedSmallDecimal());
  // Exponents wrap in 16 bits.
  EXPECT_EQ(ScaleDecimalQuantity(Q, 32767).RecUncertainty.RecExponent,
            int16_t(uint16_t(Q.RecUncertainty.RecExponent + 32767)));
}

TEST(QuantityRoutines, ToDecimalQuantityAndHash) {
  TDecimalQuantity D;
  EXPECT_TRUE(QuantityToDecimalQuantity(TQuantity(0.1, 0.02, SI().M), D));
  EXPECT_DOUBLE_EQ(double(D.RecValue), 0.1);
  EXPECT_DOUBLE_EQ(double(D.RecUncertainty), 0.02);
  EXPECT_EQ(D.RecUnit, SI().M);
  // A -0.0 uncertainty cannot become an unsigned decimal uncertainty, so the conversion throws.
  EXPECT_THROW(QuantityToDecimalQuantity(TQuantity(1, -0.0), D), EDecimalConvert);

  TDecimalQuantity A = DQ(u"2.5", 0.1), B = DQ(u"2.5", 0.3);
  EXPECT_EQ(A.HashValue(), B.HashValue());  // the uncertainty takes no part
  A.RecUnit = SI().M;
  // A unit adds its RecHash to the value's hash.
  EXPECT_EQ(A.HashValue(), B.HashValue() + SI().M->RecHash);
  // The expected hash multiplies each half of the value by the same constant, XORs the two
  // products, then adds the exponent and 1, all in 32-bit unsigned arithmetic.
  const uint32_t Expected = (uint32_t(B.RecValue.RecHighValue) * 0x62FE6AFFu ^ uint32_t(B.RecValue.RecLowValue) * 0x62FE6AFFu) +
                            uint32_t(int32_t(B.RecValue.RecExponent)) + 1u;
  EXPECT_EQ(B.HashValue(), Expected);
}

}  // namespace
}  // namespace Vesk
