/*
 * Runs the decimal, quantity and decimal-quantity script functions in one shared TScriptWorld,
 * declaring script variables from C++ values and checking the printed text, status codes, raised
 * messages and out-parameters. Every test adds its variables to the same world from World(), so
 * variable names must stay distinct across tests. Every quantity in metres uses the one unit
 * string from Metre(), so unit checks compare against that single value.
 */
#include <gtest/gtest.h>

#include "Utils/uclsDecimalUtils.h"
#include "Utils/uclsUnitUtils.h"
#include "UtilFunctionTestSupport.h"

namespace Vesk {
namespace {

using Testing::TScriptWorld;

// A function-local static, so every test in this file shares one world built on first use, and
// variables declared in one test remain visible in the next.
TScriptWorld& World() {
  static TScriptWorld W;
  return W;
}
// The metre, made once for these tests.
PUnitString Metre() {
  static const PUnitString M = [] {
    PUnit U = UnitRegister().NewUnit(u"m", nullptr, {}, false, Kilo);
    // Raising RecRefCount records this static's hold on the unit, whose unit string every later
    // call returns.
    ++U->RecRefCount;
    return U->RecUnitString;
  }();
  return M;
}
// InMetre picks the shared metre unit; otherwise the quantity is declared with no unit (nullptr).
void Quantity(const char16_t* Name, double Value, double Uncertainty, bool InMetre) {
  World().Variable<bxQuantity>(UnicodeString(Name), TQuantity(Value, Uncertainty, InMetre ? Metre() : nullptr));
}

TDecimal Dec(const char16_t* Text) {
  TDecimal D;
  // EXPECT_TRUE rather than ASSERT_TRUE, so a bad literal records a failure but D is still
  // returned as FromString left it.
  EXPECT_TRUE(D.FromString(Text));
  return D;
}

TEST(UtilDecimalFunctions, TextAndStyles) {
  auto& W = World();
  W.Variable<bxDecimal>(u"Zero"_us, TDecimal{});
  W.Variable<bxDecimal>(u"Big"_us, Dec(u"1234567.5"));
  for (int Style : {2, 3, 6, 8})  // the styles without trailing zeros
    EXPECT_EQ(W.Str(u"DecimalToStr(Zero, 3, " + std::u16string(1, char16_t(u'0' + Style)) + u", 1 = 0)"), "0") << Style;
  // Style 0 keeps trailing zeros up to the requested digits: 3 digits give 0.000, 0 digits give no
  // fraction at all.
  EXPECT_EQ(W.Str(u"DecimalToStr(Zero, 3, 0, 1 = 0)"), "0.000");
  EXPECT_EQ(W.Str(u"DecimalToStr(Zero, 0, 0, 1 = 0)"), "0");
  EXPECT_EQ(W.Str(u"DecimalToStr(Big, 8, 2, 1 = 0)"), "1234567.5");
  // The fifth argument replaces the decimal separator; a sixth adds a thousands separator, so
  // 1234567.5 becomes 1,234,567.5.
  EXPECT_EQ(W.Str(u"DecimalToStr(Big, 8, 2, 1 = 0, ',')"), "1234567,5");
  EXPECT_EQ(W.Str(u"DecimalToStr(Big, 8, 2, 1 = 0, '.', ',')"), "1,234,567.5");
  // A separator longer than one character, like style 10 below, yields a parameter status rather
  // than a raised error.
  EXPECT_EQ(W.Status(u"DecimalToStr(Big, 8, 2, 1 = 0, '..')"), eInvalidParameter);
  EXPECT_EQ(W.Status(u"DecimalToStr(Big, 8, 10, 1 = 0)"), eInvalidParameter);
  // Unparseable text gives no value, not an error status.
  EXPECT_EQ(W.Status(u"StrToDecimal('abc')"), sNoValue);
  // Comma and dot both parse as the decimal separator and give equal values, compared through
  // their printed text.
  EXPECT_EQ(W.Str(u"DecimalToStr(StrToDecimal('1,5'), 2, 2, 1 = 0)"), W.Str(u"DecimalToStr(StrToDecimal('1.5'), 2, 2, 1 = 0)"));
  EXPECT_TRUE(W.Bool(u"IsZeroDecimal(Zero)"));
  EXPECT_FALSE(W.Bool(u"IsZeroDecimal(Big)"));
  // 0.1 is not exact as a double, yet it prints back as 0.1 with 5 digits.
  EXPECT_EQ(W.Str(u"DecimalToStr(ExtendedAsDecimal(0.1), 5, 2, 1 = 0)"), "0.1");
  EXPECT_EQ(W.Str(u"DecimalToStr(DecimalRoundTo(Big, 258), 8, 2, 1 = 0)"), "1200000");
}

TEST(UtilDecimalFunctions, Scaling) {
  auto& W = World();
  W.Variable<bxDecimal>(u"D"_us, Dec(u"1234.5"));
  // Declared without a value; ExtractDecimalScale fills it as an out-parameter.
  auto& Scale = W.Variable(u"Scale"_us, bxInt32);
  // 1234.5 = 1.2345 × 10^3, so the mantissa 1.2345 is returned and 3 lands in Scale.
  EXPECT_EQ(W.Str(u"DecimalToStr(ExtractDecimalScale(D, Scale), 5, 2, 1 = 0)"), "1.2345");
  EXPECT_EQ(Scale.RecValueStatus, sOk);
  EXPECT_EQ(Scale.RecValue.VInt32, 3);
  EXPECT_EQ(W.Str(u"DecimalToStr(ScaleDecimal(D, -3), 5, 2, 1 = 0)"), "1.2345");
  // 40000 is refused as an argument, while 32000 passes each call and only the summed exponent
  // overflows.
  EXPECT_EQ(W.Status(u"ScaleDecimal(D, 40000)"), eInvalidParameter);
  EXPECT_EQ(W.Status(u"ScaleDecimal(ScaleDecimal(D, 32000), 32000)"), eprOverFlow);
  EXPECT_EQ(W.Str(u"DecimalToStr(ScaleDecimal(StrToDecimal('0'), 5), 2, 2, 1 = 0)"), "0");
}

TEST(UtilDecimalFunctions, Quantities) {
  auto& W = World();
  Quantity(u"Q1", 1.234, 0, true);
  Quantity(u"Q2", 2, 0.1, true);
  Quantity(u"Q4", 4, 0, true);
  Quantity(u"Ten1", 10, 1, false);
  Quantity(u"Ten15", 10, 1.5, false);
  Quantity(u"Ten1m", 10, 1, true);
  Quantity(u"Minus3", -3, 1, false);
  EXPECT_EQ(W.Str(u"FormatQuantity('0.00', Q1)"), "1.23 m");
  EXPECT_EQ(W.Str(u"FormatQuantity('0.0', Minus3)"), "-3.0");
  TQuantity Q;
  // (2 ± 0.1 m)^3 gives 8 with uncertainty 3 · 2² · 0.1 = 1.2, in cubic metres.
  ASSERT_EQ(W.Get(u"IntPowerQ(Q2, 3)", Q), sOk);
  EXPECT_DOUBLE_EQ(Q.RecValue, 8.0);
  EXPECT_NEAR(Q.RecUncertainty, 1.2, 1e-12);
  EXPECT_EQ(Q.RecUnit, UnitRegister().Power(Metre(), 3));
  ASSERT_EQ(W.Get(u"SqrQ(Q4)", Q), sOk);
  EXPECT_EQ(Q.RecValue, 16.0);
  EXPECT_EQ(Q.RecUncertainty, 0.0);
  // The sign of the value flips and the uncertainty 1 is kept.
  ASSERT_EQ(W.Get(u"AbsQ(Minus3)", Q), sOk);
  EXPECT_EQ(Q.RecValue, 3.0);
  EXPECT_EQ(Q.RecUncertainty, 1.0);
  // SqrtQ undoes SqrQ: 16 m² returns to 4 in exactly the metre unit.
  ASSERT_EQ(W.Get(u"SqrtQ(SqrQ(Q4))", Q), sOk);
  EXPECT_EQ(Q.RecValue, 4.0);
  EXPECT_EQ(Q.RecUnit, Metre());
  ASSERT_EQ(W.Get(u"CubedQ(Q4)", Q), sOk);
  EXPECT_EQ(Q.RecValue, 64.0);
  // An exponent beyond a SmallInt: no unit takes it, and the unit's power says so; without a unit the
  // argument stays refused.
  EXPECT_EQ(W.Raised(u"IntPowerQ(Q4, 40000)"),
            "Unit \"m\" cannot take exponent 40000: exponents lie within -32767 to 32767");
  EXPECT_EQ(W.Status(u"IntPowerQ(Ten1, 40000)"), eInvalidParameter);
  EXPECT_TRUE(W.Bool(u"MatchesSpec(Ten1, Ten1)"));
  // Ten15 differs from Ten1 only in uncertainty, 1.5 against 1, and does not match it; a unit
  // mismatch below raises instead of answering false.
  EXPECT_FALSE(W.Bool(u"MatchesSpec(Ten15, Ten1)"));
  EXPECT_EQ(W.Raised(u"MatchesSpec(Ten1m, Ten1)"), "Unit \"\" was expected instead of unit \"m\"");
  EXPECT_EQ(W.Int(u"SignificantDigitsOfQuantity(Ten1)"), 0);
  // TUnitString{} is the empty unit, TUnitString{Metre()} the shared metre.
  W.Variable<bxUnitString>(u"NoUnit"_us, TUnitString{});
  W.Variable<bxUnitString>(u"MetreUnit"_us, TUnitString{Metre()});
  EXPECT_TRUE(W.Bool(u"CompatibleUnits(NoUnit, NoUnit)"));
  EXPECT_FALSE(W.Bool(u"CompatibleUnits(NoUnit, MetreUnit)"));
  EXPECT_TRUE(W.Bool(u"CompatibleUnits(MetreUnit, MetreUnit)"));
}

TEST(UtilDecimalFunctions, DecimalQuantities) {
  auto& W = World();
  TDecimalQuantity Plain;
  Plain.RecValue = Dec(u"12.5");
  W.Variable<bxDecimalQuantity>(u"Plain"_us, Plain);
  // Length copies Plain's 12.5, then gains the metre unit and an uncertainty of 0.5.
  TDecimalQuantity Length = Plain;
  Length.RecUnit = Metre();
  Length.RecUncertainty = TUnsignedSmallDecimal::Create(0.5);
  W.Variable<bxDecimalQuantity>(u"Len"_us, Length);
  W.Variable<bxDecimal>(u"PlainValue"_us, Plain.RecValue);
  // Without a unit the quantity prints exactly as its bare decimal.
  EXPECT_EQ(W.Str(u"DecimalQuantityToStr(Plain, 3, 2, 1 = 0)"), W.Str(u"DecimalToStr(PlainValue, 3, 2, 1 = 0)"));
  EXPECT_EQ(W.Str(u"DecimalQuantityToStr(Len, 3, 2, 1 = 0)"), "12.5 m");
  EXPECT_EQ(W.Str(u"DecimalQuantityToStr(Len, 3, 2, 1 = 0, ',')"), "12,5 m");
  // A '.' thousands separator changes nothing, as 12 has no digit group to split.
  EXPECT_EQ(W.Str(u"DecimalQuantityToStr(Len, 3, 2, 1 = 0, ',', '.')"), "12,5 m");
  auto& Digits = W.Variable(u"UDigits"_us, bxInt32);
  int32_t UncertaintyDigits = 0;
  // The C++ overload with the out-parameter is the reference; both script forms must agree with
  // it.
  const int32_t Both = SignificantDigitsOfDecimalQuantity(Length, UncertaintyDigits);
  EXPECT_EQ(W.Int(u"SignificantDigitsOfDecimalQuantity(Len)"), SignificantDigitsOfDecimalQuantity(Length));
  EXPECT_EQ(W.Int(u"SignificantDigitsOfDecimalQuantity(Len, UDigits)"), Both);
  EXPECT_EQ(Digits.RecValueStatus, sOk);
  EXPECT_EQ(Digits.RecValue.VInt32, UncertaintyDigits);
  auto& Scale = W.Variable(u"DQScale"_us, bxInt32);
  TDecimalQuantity Scaled;
  ASSERT_EQ(W.Get(u"ExtractDecimalQuantityScale(Len, DQScale)", Scaled), sOk);
  // 12.5 = 1.25 × 10^1, so the scale is 1 and the unit carries over.
  EXPECT_EQ(Scale.RecValue.VInt32, 1);
  EXPECT_EQ(Scaled.RecUnit, Metre());
  ASSERT_EQ(W.Get(u"ScaleDecimalQuantity(Len, 2)", Scaled), sOk);
  // Scaling by 2 multiplies by 100: 12.5 becomes 1250.
  EXPECT_EQ(Scaled.RecValue, Dec(u"1250"));
}

}  // namespace
}  // namespace Vesk
