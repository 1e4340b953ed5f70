/*
 * Exercises the decimal type TDecimal and its 16-digit unsigned sibling TUnsignedSmallDecimal:
 * construction, parsing, comparison, rounding, conversion to double, scaling and text formatting.
 * The fields the cases read show the layout: 32 decimal digits, one per nibble, across
 * RecHighValue and RecLowValue, RecExponent as the power of ten of the 32nd digit, and RecSign.
 * Most cases parse their input with Dec and check it through Plain or operator==. PrintTo makes
 * every gtest failure show both the text and the raw fields.
 */
#include "Utils/uclsDecimalUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Utils/uclsUtilsExceptions.h"

namespace Vesk {

// Failure messages show the value and its fields.
static void PrintTo(const TDecimal& D, std::ostream* Os) {
  *Os << ToUTF8(DecimalToStr(D, 32, NormSigNoTrailingZero, false, u'.', 0)) << " {" << std::hex << D.RecHighValue
      << ", " << D.RecLowValue << std::dec << ", " << D.RecExponent << ", " << D.RecSign << "}";
}

namespace {

// Starts from 777 so that a FromString which reports success yet leaves a field untouched makes
// the caller's comparison fail; the parse itself must succeed.
TDecimal Dec(std::string_view Text) {
  TDecimal D = TDecimal::Create(int64_t(777));  // a value FromString must overwrite
  EXPECT_TRUE(D.FromString(U(Text).view())) << Text;
  return D;
}

// All significant digits, plain notation: the value as a reader checks it.
std::string Plain(const TDecimal& D) { return ToUTF8(DecimalToStr(D, 32, NormSigNoTrailingZero, false, u'.', 0)); }


TEST(DecimalCreateTest, FromIntegersKeepsEveryDigitWithTheLastAtExponentZero) {
  const TDecimal MinInt = TDecimal::Create(std::numeric_limits<int64_t>::min());
  // Digits sit one per nibble, most significant first: the 19 digits of 9223372036854775808 fill
  // RecHighValue with its first 16 and begin RecLowValue with 808. The units digit is the 19th,
  // and the 32nd lies 13 places lower, hence 19 - 32 = -13.
  EXPECT_EQ(MinInt.RecHighValue, 0x9223372036854775ull);
  EXPECT_EQ(MinInt.RecLowValue, 0x8080000000000000ull);
  EXPECT_EQ(MinInt.RecExponent, 19 - 32);
  EXPECT_EQ(MinInt.RecSign, -1);

  const TDecimal MaxUInt = TDecimal::Create(std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(Plain(MaxUInt), "18446744073709551615");
  EXPECT_EQ(MaxUInt.RecSign, 1);

  // Zero built from either integer type must equal the default-constructed record.
  EXPECT_EQ(TDecimal::Create(int64_t(0)), TDecimal());
  EXPECT_EQ(TDecimal::Create(uint64_t(0)), TDecimal());
  // Trailing zeros are digits like any other, so 10 and 10.000 are one representation.
  EXPECT_EQ(TDecimal::Create(int64_t(10)), Dec("10.000"));
  EXPECT_EQ(TDecimal::Create(int64_t(-10)).RecSign, -1);
}

TEST(DecimalCreateTest, FromCurrencyDividesByTenThousand) {
  // 15000 currency units are 1.5, which is also 15 scaled down by one power of ten. -1 is the
  // smallest negative step, -0.0001.
  EXPECT_EQ(TDecimal::Create(Currency{15000}), ScaleDecimal(TDecimal::Create(int64_t(15)), -1));
  EXPECT_EQ(TDecimal::Create(Currency{0}), TDecimal());
  EXPECT_EQ(TDecimal::Create(Currency{-1}), Dec("-0.0001"));
  // The most negative currency keeps all 19 digits; only the point moves four places left.
  EXPECT_EQ(TDecimal::Create(Currency{std::numeric_limits<int64_t>::min()}), Dec("-922337203685477.5808"));
}

// Each double becomes the shortest decimal that reads back as the same double. 0.1 gives 0.1, not
// its binary expansion, and 1.0/3.0 gives 16 threes. Both zeros, both infinities and NaN give
// zero.
TEST(DecimalCreateTest, FromDoubleKeepsEveryShortestRoundTripDigit) {
  struct TCase {
    double Value;
    const char* Expected;  // decimal text, read by FromString
  } Cases[] = {
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123456789012345678.0, "123456789012345680"},
      {1e20, "100000000000000000000"},
      {0.0, "0"},
      {-0.0, "0"},
      {std::numeric_limits<double>::infinity(), "0"},
      {-std::numeric_limits<double>::infinity(), "0"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      // Small values keep their digits and their sign: none is a zero.
      {1e-31, "1e-31"},
      {9.5e-31, "9.5e-31"},
      {1.23456789e-25, "1.23456789e-25"},
      {4.7e-40, "4.7e-40"},
      {-1e-50, "-1e-50"},
      {1e-300, "1e-300"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},  // the smallest normal double
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {-std::numeric_limits<double>::denorm_min(), "-5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {1.2345678901234567e-20, "0.000000000000000000012345678901234567"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(TDecimal::Create(C.Value), Dec(C.Expected)) << C.Value;
  // 4.7e-40 in plain notation writes all 39 zeros after the point before 47.
  EXPECT_EQ(Plain(TDecimal::Create(4.7e-40)), "0." + std::string(39, '0') + "47");
}

TEST(DecimalCreateTest, DigitArraysAreRoundedOnTheThirtyThirdDigit) {
  // Create(digits, count, exponent, negative) reads one decimal digit per byte, and the exponent
  // is the power of ten of the last digit given.
  uint8_t Nines[40];
  std::fill(std::begin(Nines), std::end(Nines), 9);
  // 33 nines: the 33rd rounds up and carries out of the first digit.
  const TDecimal Carried = TDecimal::Create(Nines, 33, 0, false);
  // 33 nines at exponent 0 are 10^33 - 1. Rounding at the 33rd digit carries to 10^33, stored as a
  // 1 and 31 zero nibbles with exponent 2.
  EXPECT_EQ(Carried.RecHighValue, 0x1000000000000000ull);
  EXPECT_EQ(Carried.RecLowValue, 0u);
  EXPECT_EQ(Carried.RecExponent, 33 - 32 + 1);
  EXPECT_EQ(Plain(Carried), "1" + std::string(33, '0'));

  // At exponent -2 these 34 digits stand for 12345678901234567890123456789012.49. The 33rd digit,
  // 4, is the first one beyond the 32 kept.
  uint8_t Digits[34] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 4, 9};
  // Only the 33rd digit decides: 4 rounds down although a 9 follows.
  EXPECT_EQ(Plain(TDecimal::Create(Digits, 34, -2, true)), "-12345678901234567890123456789012");
  // Leading zeros do not change the value.
  const uint8_t Leading[] = {0, 0, 1, 2};
  EXPECT_EQ(TDecimal::Create(Leading, 4, 0, false), TDecimal::Create(int64_t(12)));
  const uint8_t Zeros[] = {0, 0};
  // All-zero digits give zero whatever the exponent and sign, and a count of 0 reads no digit at
  // all.
  EXPECT_EQ(TDecimal::Create(Zeros, 2, 5, true), TDecimal());
  EXPECT_EQ(TDecimal::Create(Digits, 0, 0, false), TDecimal());
}

// Either ',' or '.' marks the fraction, a sign may lead, and the exponent marker is e or E with an
// optional sign. An empty or sign-only text reads as zero. Beyond 32 significant digits the text
// is rounded half up on the 33rd: in the last case the 5 turns ...012 into ...013.
TEST(DecimalFromStringTest, AcceptedTexts) {
  struct TCase {
    const char* Text;
    const char* Expected;
  } Cases[] = {
      {"-1,50e2", "-150"},
      {".5", "0.5"},  // a leading separator starts the fraction
      {"1e", "1"},
      {"1E+2", "100"},
      {"1e-2", "0.01"},
      {"+5", "5"},
      {"00012.500", "12.5"},
      {"0.000123", "0.000123"},
      {"10.", "10"},
      {"e5", "5"},  // an "e" before anything is skipped
      {"", "0"},
      {"-", "0"},
      {"-0.000", "0"},
      {"1234567890123456789012345678901234567890", "1234567890123456789012345678901200000000"},
      {"0.12345678901234567890123456789012345678", "0.12345678901234567890123456789012"},
      {"0.123456789012345678901234567890125", "0.12345678901234567890123456789013"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(Plain(Dec(C.Text)), C.Expected) << C.Text;
  EXPECT_EQ(Dec("10.000"), TDecimal::Create(int64_t(10)));
}

TEST(DecimalFromStringTest, ExponentsTheRecordCannotHoldAreRejected) {
  // The record keeps the power of ten of its 32nd digit in 16 bits.
  EXPECT_EQ(Dec("1e32798").RecExponent, 32767);
  EXPECT_EQ(Dec("1e-32737").RecExponent, -32768);
  // Zero is taken with any exponent, however far out of range.
  EXPECT_EQ(Dec("0e99999"), TDecimal());
  // 0.1e-32737 is 1e-32738, one power below the smallest 1 the record holds. Each refused text
  // must leave the earlier 42 in place.
  for (const char* Text : {"1e32799", "1e-32738", "1e40000", "1e65537", "-5e99999999999999", "0.1e-32737"}) {
    TDecimal D = TDecimal::Create(int64_t(42));
    EXPECT_FALSE(D.FromString(U(Text).view())) << Text;
    EXPECT_EQ(D, TDecimal::Create(int64_t(42))) << Text;
  }
}

TEST(DecimalFromStringTest, RejectedTextsLeaveTheDecimalUnchanged) {
  // A leading separator is refused once a sign precedes it. Also refused: a separator directly
  // before the exponent, a second separator of either kind, a trailing or doubled sign,
  // whitespace, and characters other than digits, signs, separators and e.
  for (const char* Text : {"-.5", "1x", "1.2.3", "5-", "1,2.3", "--1", "1e2e3", "1e--2", ".e5", "1.e5", " 1", "½"}) {
    TDecimal D = TDecimal::Create(int64_t(42));
    EXPECT_FALSE(D.FromString(U(Text).view())) << Text;
    EXPECT_EQ(D, TDecimal::Create(int64_t(42))) << Text;
  }
}

// Every ordered pair is checked with all five operators, so each result must agree with list
// position. 0.001 against 0.0011 is decided past the first digit, and -123.4 below -123.3 needs
// the magnitude order reversed for negatives.
TEST(DecimalCompareTest, OrderBySignThenMagnitude) {
  const char* Ascending[] = {"-1e10", "-123.4", "-123.3", "-1", "-0.001", "0", "0.001", "0.0011", "1", "9.99", "10", "1e10"};
  const int Count = std::size(Ascending);
  for (int I = 0; I < Count; ++I) {
    for (int J = 0; J < Count; ++J) {
      const TDecimal A = Dec(Ascending[I]), B = Dec(Ascending[J]);
      EXPECT_EQ(A < B, I < J) << Ascending[I] << " < " << Ascending[J];
      EXPECT_EQ(A <= B, I <= J) << Ascending[I] << " <= " << Ascending[J];
      EXPECT_EQ(A > B, I > J) << Ascending[I] << " > " << Ascending[J];
      EXPECT_EQ(A >= B, I >= J) << Ascending[I] << " >= " << Ascending[J];
      EXPECT_EQ(A == B, I == J) << Ascending[I] << " == " << Ascending[J];
    }
  }
}

// Negation keeps the digits and exponent and flips only RecSign; negating zero still equals zero.
TEST(DecimalCompareTest, NegationSwapsTheSignOnly) {
  const TDecimal D = Dec("12.5");
  const TDecimal N = -D;
  EXPECT_EQ(N.RecSign, -1);
  EXPECT_EQ(N.RecHighValue, D.RecHighValue);
  EXPECT_EQ(N.RecExponent, D.RecExponent);
  EXPECT_EQ(-N, D);
  EXPECT_EQ(-TDecimal(), TDecimal());
  EXPECT_EQ(+D, D);
}

// IntValueNS writes the magnitude only, so -7 gives 7, and reports cFractional for any non-zero
// digit after the point. V starts at 99 and is compared only in cOk cases.
TEST(DecimalIntValueTest, MagnitudeOverflowAndFraction) {
  struct TCase {
    const char* Text;
    TConversionResult Result;
    uint64_t Value;
  } Cases[] = {
      {"1.5", cFractional, 0},
      {"0.5", cFractional, 0},
      {"18446744073709551615", cOk, 18446744073709551615ull},
      {"18446744073709551616", cOverflow, 0},
      {"1e25", cOverflow, 0},
      {"123456789012345678901.5", cOverflow, 0},  // overflow is found before the fraction
      {"-7", cOk, 7},
      {"0", cOk, 0},
      {"1e19", cOk, 10000000000000000000ull},
      {"12.00", cOk, 12},
      {"1.23e2", cOk, 123},
      {"1.234e2", cFractional, 0},
  };
  for (const TCase& C : Cases) {
    uint64_t V = 99;
    EXPECT_EQ(Dec(C.Text).IntValueNS(V), C.Result) << C.Text;
    if (C.Result == cOk) { EXPECT_EQ(V, C.Value) << C.Text; }
  }
}

// RoundTo keeps the given number of significant digits and rounds half up on the magnitude, so
// -0.125 to two digits is -0.13. Counts of 32 or more leave the value unchanged, and a count of 0
// still turns 0.7 into 1 and 0.4 into 0.
TEST(DecimalRoundToTest, HalfUpOnTheMagnitudeWithCarry) {
  struct TCase {
    const char* Text;
    int Digits;
    const char* Expected;
  } Cases[] = {
      {"9.96", 2, "10"},
      {"-0.125", 2, "-0.13"},
      {"0.124", 2, "0.12"},
      {"12345", 3, "12300"},
      {"12350", 3, "12400"},
      {"999", 2, "1000"},
      {"1.25", 32, "1.25"},
      {"1.25", 200, "1.25"},
      {"0.7", 0, "1"},
      {"0.4", 0, "0"},
      {"123456789012345678", 17, "123456789012345680"},
      {"12345678901234567890123456789012", 31, "12345678901234567890123456789010"},
  };
  for (const TCase& C : Cases) {
    TDecimal D = Dec(C.Text);
    D.RoundTo(static_cast<uint8_t>(C.Digits));
    EXPECT_EQ(Plain(D), C.Expected) << C.Text << " to " << C.Digits;
    // Equality with a freshly parsed expectation checks that rounding, carries included, leaves
    // the same record a parse would.
    EXPECT_EQ(D, Dec(C.Expected)) << "not normalised: " << C.Text << " to " << C.Digits;
  }
  TDecimal D = Dec("9.96");
  const int16_t Before = D.RecExponent;
  D.RoundTo(2);
  // 9.96 to two digits becomes 10: the carry adds a digit in front, so the exponent of the 32nd
  // digit rises by one.
  EXPECT_EQ(D.RecExponent, Before + 1);
}

TEST(DecimalExtendedTest, DoublesSurviveTheRoundTrip) {
  for (double V : {0.1, -2.5, 1.0 / 3.0, 2.0 / 3.0, 1e300, -1.7976931348623157e308, 123456789012345678.0,
                   0.30000000000000004, 1.2345678901234567e-10, 7.0, 4.7e-40, -1e-50, 1.2345678901234567e-300,
                   std::numeric_limits<double>::denorm_min()}) {
    double Back = 0;
    // Each double must come back identical through ExtendedValue, DecimalToExtended and the
    // explicit conversion alike, from the largest magnitude down to the smallest subnormal.
    EXPECT_EQ(TDecimal::Create(V).ExtendedValue(Back), cOk);
    EXPECT_EQ(Back, V) << V;
    EXPECT_EQ(DecimalToExtended(TDecimal::Create(V)), V);
    EXPECT_EQ(static_cast<double>(TDecimal::Create(V)), V);
  }
  EXPECT_EQ(DecimalToExtended(TDecimal()), 0.0);
}

// No infinity stands in for a decimal beyond the double range: ExtendedValue reports cOverflow and
// leaves its output, and the conversion raises EOverflow. Below the range the value is zero.
TEST(DecimalExtendedTest, BeyondTheDoubleRangeOverflowsAndBelowItIsZero) {
  for (const char* Text : {"1e400", "-1e400", "1.7976931348623159e308", "1e32767"}) {
    const TDecimal Huge = Dec(Text);
    double V = 42;
    // 1.7976931348623159e308 is more than half a unit in the last place above the largest double,
    // so it counts as overflow like 1e400.
    EXPECT_EQ(Huge.ExtendedValue(V), cOverflow) << Text;
    EXPECT_EQ(V, 42) << Text;
    EXPECT_THROW(DecimalToExtended(Huge), EOverflow) << Text;
    EXPECT_THROW((void)static_cast<double>(Huge), EOverflow) << Text;
  }
  // FAIL() is reached only if nothing is thrown, and the catch also pins the exact message.
  try {
    DecimalToExtended(Dec("1e4000"));
    FAIL();
  } catch (const EOverflow& E) {
    EXPECT_EQ(ToUTF8(E.Message()), "Overflowed");
  }
  // The largest double itself is no overflow, nor is a value that rounds to it.
  for (const char* Text : {"1.7976931348623157e308", "-1.7976931348623157e308", "1.79769313486231575e308"}) {
    // 1.79769313486231575e308 lies below the halfway point past the largest double, about
    // 1.797693134862315808e308, so it rounds down to the largest double.
    double V = 0;
    EXPECT_EQ(Dec(Text).ExtendedValue(V), cOk) << Text;
    EXPECT_EQ(std::fabs(V), std::numeric_limits<double>::max()) << Text;
  }
  // Underflow keeps the sign: -1e-400 yields negative zero. That compares equal to 0.0, so only
  // signbit tells it apart.
  double V = 1;
  EXPECT_EQ(Dec("-1e-400").ExtendedValue(V), cOk);
  EXPECT_EQ(V, 0.0);
  EXPECT_TRUE(std::signbit(V));
  EXPECT_EQ(DecimalToExtended(Dec("1e-400")), 0.0);
  EXPECT_EQ(DecimalToExtended(Dec("5e-324")), std::numeric_limits<double>::denorm_min());
}

TEST(DecimalScaleTest, ExtractAndScale) {
  int16_t Scale = 0;
  // ExtractDecimalScale returns the value with one digit before the point and sets Scale to the
  // power of ten of that digit: 1234.5 gives 1.2345 and 3, and -0.00012 gives -1.2 and -4. Zero
  // stays zero and sets 31.
  EXPECT_EQ(ExtractDecimalScale(Dec("1234.5"), Scale), Dec("1.2345"));
  EXPECT_EQ(Scale, 3);
  EXPECT_EQ(ExtractDecimalScale(Dec("-0.00012"), Scale), Dec("-1.2"));
  EXPECT_EQ(Scale, -4);
  EXPECT_EQ(ExtractDecimalScale(TDecimal(), Scale), TDecimal());
  EXPECT_EQ(Scale, 31);
  EXPECT_EQ(ScaleDecimal(Dec("1.5"), 3), Dec("1500"));
  EXPECT_EQ(ScaleDecimal(Dec("1.5"), -3), Dec("0.0015"));
  EXPECT_EQ(ScaleDecimal(TDecimal(), 7), TDecimal());
}

// Converting a TDecimal to the 16-digit type rounds on the 17th significant digit only when the
// rest exceeds half. A bare 5 is dropped; 5 followed by 0001 rounds up.
TEST(SmallDecimalTest, FromDecimalRoundsOnlyAboveHalf) {
  struct TCase {
    const char* Text;
    const char* Expected;
  } Cases[] = {
      {"1.0000000000000005", "1"},  // the 17th digit exactly half: kept
      {"1.00000000000000050001", "1.000000000000001"},
      {"1.0000000000000006", "1.000000000000001"},
      {"1.00000000000000009", "1"},  // 18 digits: the 17th is 0
      {"9999999999999999.6", "10000000000000000"},
      {"0.5", "0.5"},
      {"0", "0"},
  };
  for (const TCase& C : Cases) {
    const auto S = static_cast<TUnsignedSmallDecimal>(Dec(C.Text));
    EXPECT_EQ(Plain(static_cast<TDecimal>(S)), C.Expected) << C.Text;
  }
  // RecValue holds 16 digits, one per nibble, so 1.000000000000000 is a 1 followed by fifteen zero
  // nibbles.
  EXPECT_EQ(static_cast<TUnsignedSmallDecimal>(Dec("1.0000000000000005")).RecValue, 0x1000000000000000ull);
  try {
    (void)static_cast<TUnsignedSmallDecimal>(Dec("-1"));
    FAIL() << "a negative decimal became an uncertainty";
  } catch (const EDecimalConvert& E) {
    EXPECT_EQ(E.Message(), u"Invalid operation");
  }
}

TEST(SmallDecimalTest, FromDigitsAndDoubles) {
  const uint8_t Seventeen[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 5};
  // Digit arrays round differently: here the 17th digit is exactly 5 and rounds up, giving ...457.
  // The last digit given is at -16, so the 16th digit kept sits at -15.
  TUnsignedSmallDecimal S = TUnsignedSmallDecimal::Create(Seventeen, 17, -16);
  EXPECT_EQ(S.RecValue, 0x1234567890123457ull);
  EXPECT_EQ(S.RecExponent, -15);
  const uint8_t Nines[] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  S = TUnsignedSmallDecimal::Create(Nines, 17, 0);
  EXPECT_EQ(S.RecValue, 0x1000000000000000ull);
  // Seventeen nines carry to 10^17, stored as a 1 and fifteen zeros at exponent 2.
  EXPECT_EQ(S.RecExponent, 2);
  EXPECT_TRUE(TUnsignedSmallDecimal::Create(Nines, 0, 3).IsZero());

  EXPECT_EQ(Plain(static_cast<TDecimal>(TUnsignedSmallDecimal::Create(0.1))), "0.1");
  EXPECT_EQ(static_cast<double>(TUnsignedSmallDecimal::Create(0.25)), 0.25);
  EXPECT_TRUE(TUnsignedSmallDecimal::Create(0.0).IsZero());
  // NaN and positive infinity give zero, as they do for TDecimal. Any negative double is refused
  // with EDecimalConvert, even -0.0.
  EXPECT_TRUE(TUnsignedSmallDecimal::Create(std::numeric_limits<double>::quiet_NaN()).IsZero());
  EXPECT_TRUE(TUnsignedSmallDecimal::Create(std::numeric_limits<double>::infinity()).IsZero());
  for (double Negative : {-0.0, -1.0, -std::numeric_limits<double>::infinity()})
    EXPECT_THROW(TUnsignedSmallDecimal::Create(Negative), EDecimalConvert) << Negative;
  // 17 significant digits of a double are rounded to 16.
  EXPECT_EQ(Plain(static_cast<TDecimal>(TUnsignedSmallDecimal::Create(0.30000000000000004))), "0.3");
  EXPECT_EQ(static_cast<TDecimal>(TUnsignedSmallDecimal()), TDecimal());
}

// One formatting case. Digits counts significant digits or decimal places according to Style, and
// a Thousands of 0 means no grouping.
struct TFormatCase {
  const char* Value;
  int Digits;
  TDF Style;
  bool Superscript;
  char16_t Thousands;
  const char* Expected;
};

TEST(DecimalToStrTest, StyleTable) {
  // NormSig pads with trailing zeros up to the digit count, and FixedDecimalPlaces rounds half up
  // (2.5 gives 3). Enginering keeps the exponent a multiple of three, so 12345 is 12.3e+03. The
  // MarkSigZero styles put U+0332 after the last significant zero, and Superscript writes ·10 with
  // superscript digits instead of e.
  const TFormatCase Cases[] = {
      {"1234.5", 3, NormSig, false, 0, "1230"},
      {"1234.5", 3, Scientific, false, 0, "1.23e+03"},
      {"1234.5", 3, Enginering, false, 0, "1.23e+03"},
      {"12345", 3, Enginering, false, 0, "12.3e+03"},
      {"0.00123", 2, Enginering, false, 0, "1.2e-03"},
      {"0.00123", 2, Enginering, true, 0, "1.2·10⁻³"},
      {"1200", 3, NormMarkSigZero, false, 0, "120\u03320"},
      {"10", 2, NormMarkSigZero, false, 0, "10\u0332"},
      {"0", 3, NormSig, false, 0, "0.000"},
      {"0", 3, NormSigNoTrailingZero, false, 0, "0"},
      {"0", 3, Scientific, false, 0, "0.000"},
      {"0", 2, FixedDecimalPlaces, false, 0, "0.00"},
      {"0", 2, LimitedDecimalPlaces, false, 0, "0"},
      {"0", 0, NormSig, false, 0, "0"},
      {"2.5", 0, FixedDecimalPlaces, false, 0, "3"},
      {"0.0004", 2, FixedDecimalPlaces, false, 0, "0.00"},
      {"0.0006", 3, FixedDecimalPlaces, false, 0, "0.001"},
      {"0.005", 2, FixedDecimalPlaces, false, 0, "0.01"},
      {"0.6", 0, FixedDecimalPlaces, false, 0, "1"},
      {"0.3", 0, FixedDecimalPlaces, false, 0, "0"},
      {"1234567", 7, NormSig, false, u',', "1,234,567"},
      {"1234567.5", 8, NormSig, false, u',', "1,234,567.5"},
      {"123456.789", 9, NormSig, false, u',', "123,456.789"},
      {"123", 3, NormSig, false, u',', "123"},
      {"9.96", 2, NormSig, false, 0, "10.0"},
      {"1.5", 2, Scientific, false, 0, "1.5"},  // no exponent of zero
      {"1.5", 4, Scientific, false, 0, "1.500"},
      {"1.5", 4, ScientificNoTrailingZero, false, 0, "1.5"},
      {"-0.00025", 2, Scientific, false, 0, "-2.5e-04"},
      {"1e-100", 1, Scientific, false, 0, "1e-100"},
      {"1.5e12", 2, Scientific, false, 0, "1.5e+12"},
      {"1.5e12", 2, Scientific, true, 0, "1.5·10¹²"},
      {"0.5", 3, Enginering, false, 0, "500e-03"},
      {"0.05", 3, Enginering, false, 0, "50.0e-03"},
      {"12", 3, Enginering, false, 0, "12.0"},
      {"123456", 3, EngineringNoTrailingZero, false, 0, "123e+03"},
      {"120000", 4, EngineringNoTrailingZero, false, 0, "120e+03"},
      {"10000", 2, EngineringMarkSigZero, false, 0, "10\u0332e+03"},
      {"1000", 2, EngineringMarkSigZero, false, 0, "1.0e+03"},
      {"1234.5", 0, LimitedDecimalPlaces, false, 0, "1235"},
      {"1234.5", 1, LimitedDecimalPlaces, false, 0, "1234.5"},
      {"1234.5", 3, LimitedDecimalPlaces, false, 0, "1234.5"},
      {"0.001", 2, LimitedDecimalPlaces, false, 0, "0"},
      {"-0.006", 2, LimitedDecimalPlaces, false, 0, "-0.01"},
      {"1234.5678", 2, FixedDecimalPlaces, false, 0, "1234.57"},
      {"1234.5", 2, FixedDecimalPlaces, false, u',', "1,234.50"},
      {"-0.0004", 2, FixedDecimalPlaces, false, 0, "-0.00"},
      {"-1234.5", 6, NormSig, false, 0, "-1234.50"},
      {"0.0123", 3, NormSig, false, 0, "0.0123"},
      {"0.0123", 5, NormSig, false, 0, "0.012300"},
      {"1234.5", 0, NormSig, false, 0, "1000"},  // below one significant digit: one digit
      {"12345678901234567890123456789012", 40, NormSig, false, 0, "12345678901234567890123456789012"},
  };
  for (const TFormatCase& C : Cases) {
    EXPECT_EQ(ToUTF8(DecimalToStr(Dec(C.Value), C.Digits, C.Style, C.Superscript, u'.', C.Thousands)), C.Expected)
        << C.Value << " digits " << C.Digits << " style " << int(C.Style);
  }
}

TEST(DecimalToStrTest, SeparatorsAndBounds) {
  // The separators are free characters: here a comma marks the fraction and a dot groups
  // thousands, the reverse of the defaults.
  EXPECT_EQ(DecimalToStr(Dec("1234.5"), 5, NormSig, false, u',', u'.'), u"1.234,5");
  EXPECT_EQ(DecimalToStrDefaultSeparators(Dec("1234.5"), 5, NormSig, false), u"1234.5");
  // A script can ask for any number of places; the text stays bounded.
  const UnicodeString Long = DecimalToStr(Dec("1.5"), std::numeric_limits<int32_t>::max(), FixedDecimalPlaces, false, u'.', 0);
  // Decimal places are capped at 65535, so a request for INT32_MAX yields "1." plus 65535 digits.
  EXPECT_EQ(Long.Length(), 2 + 65535);
  EXPECT_EQ(Long.SubStr(0, 4), u"1.50");
  EXPECT_EQ(ToUTF8(DecimalToStr(Dec("1e40"), 2, FixedDecimalPlaces, false, u'.', 0)), "1" + std::string(40, '0') + ".00");
  // Extreme exponents print every zero without trouble.
  TDecimal Big = TDecimal::Create(int64_t(1));
  Big = ScaleDecimal(Big, 32000);
  // 1 scaled by 10^32000 in plain notation is a 1 and 32000 zeros, 32001 characters. Scientific
  // notation writes the same value compactly.
  EXPECT_EQ(DecimalToStr(Big, 2, NormSig, false, u'.', 0).Length(), 32001);
  EXPECT_EQ(DecimalToStr(Big, 2, Scientific, false, u'.', 0), u"1.0e+32000");
}

}  // namespace
}  // namespace Vesk
