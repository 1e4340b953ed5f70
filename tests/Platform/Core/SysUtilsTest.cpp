/*
 * Tests the runtime's text conversions: Format with its directives and argument checks, number and
 * currency text through FloatToStr, FloatToStrF, FormatFloat and CurrToStr, and the parsers
 * StrToInt, Val, StrToFloat, StrToCurr and StrToBool. Most tests are tables of inputs and expected
 * text, and S turns each UnicodeString result into UTF-8 so gtest can compare and print it. Errors
 * are checked through ConvertErrorOf, which returns the EConvertError message, so each failing
 * case must produce exactly the stated text. EuropeanSettings swaps the separators to show that
 * formatting and parsing take them from the TFormatSettings passed in.
 */
#include "Platform/Core/SysUtils.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "FloatTestSupport.h"
#include "Platform/Core/Exceptions.h"

namespace Vesk {
namespace {

using CoreTest::Inf;
using CoreTest::NaN;

// Converting to UTF-8 lets the expected text be written as narrow literals and prints readably on
// failure.
std::string S(const UnicodeString& s) { return ToUTF8(s); }

// Wraps the vector in a TVarRecs over its data and size, so the vector must live until Format
// returns, which it does as a parameter.
std::string Fmt(std::u16string_view fmt, const std::vector<TVarRec>& args) {
  return S(Format(fmt, TVarRecs(args.data(), args.size())));
}

// The message of the EConvertError that Fn raises (empty when it raises nothing).
template <class Fn>
std::string ConvertErrorOf(Fn fn) {
  // Only EConvertError is caught; any other exception leaves the helper, so gtest reports it
  // instead of mistaking it for a conversion error.
  try {
    fn();
  } catch (const EConvertError& e) {
    return S(e.Message());
  }
  // The empty result stands for "nothing raised", which is what the EXPECT_FALSE(...empty())
  // checks rule out.
  return {};
}

// Starts from the invariant settings and swaps only the two separators, so fields such as
// CurrencyString stay invariant, which is why '$' still appears in the expected currency text.
TFormatSettings EuropeanSettings() {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'.';
  return fs;
}

// ---- Format ---------------------------------------------------------------------------------------------

const UnicodeString StrAbc = u"abc";
// Kept at namespace scope so they outlive every case table whose TVarRec entries name them.
const UnicodeString StrA = u"a";
const UnicodeString StrB = u"b";
const UnicodeString StrEmpty;
const AnsiString AnsiXyz = "xyz";

// One row per Format call; the error table leaves Expected as nullptr and builds the message from
// Format instead.
struct TFormatCase {
  const char16_t* Format;
  std::vector<TVarRec> Args;
  const char* Expected;
};

TEST(FormatTest, DirectivesProduceTheRuntimeText) {
  // Expectations follow the runtime, not printf. %e shows 15 significant digits and a three-digit
  // exponent unless a precision is given. %f defaults to two decimals, and halves round away from
  // zero (2.5 to 3, -1.5 to -2). %u and %x read a 32-bit argument as unsigned 32 bits (-1 to
  // 4294967295 and FFFFFFFF). %p prints 16 hex digits. '*' takes the width or precision from the
  // next argument, and a negative one is ignored.
  const TFormatCase cases[] = {
      {u"plain text", {}, "plain text"},
      {u"100%%", {}, "100%"},
      // integers
      {u"%d", {42}, "42"},
      {u"%d", {-42}, "-42"},
      {u"%D", {7}, "7"},
      {u"%5d|", {42}, "   42|"},
      {u"%-5d|", {42}, "42   |"},
      {u"%.5d", {-42}, "-00042"},
      {u"%.0d", {0}, "0"},
      {u"%3d", {123456}, "123456"},
      {u"%d", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
      {u"%u", {-1}, "4294967295"},
      {u"%u", {int32_t(-5)}, "4294967291"},
      {u"%d", {uint32_t(4000000000u)}, "4000000000"},
      {u"%d", {int64_t(1) << 40}, "1099511627776"},
      {u"%u", {std::numeric_limits<uint64_t>::max()}, "18446744073709551615"},
      {u"%x", {255}, "FF"},
      {u"%X", {0xabc}, "ABC"},
      {u"%.4x", {255}, "00FF"},
      {u"%x", {-1}, "FFFFFFFF"},
      {u"%x", {int64_t(-1)}, "FFFFFFFFFFFFFFFF"},
      // strings and characters
      {u"%s", {StrAbc}, "abc"},
      {u"%.2s", {StrAbc}, "ab"},
      {u"%5s|", {StrAbc}, "  abc|"},
      {u"%-5s|", {StrAbc}, "abc  |"},
      {u"%-10s|", {StrAbc}, "abc       |"},
      {u"%2s|", {StrAbc}, "abc|"},  // a width never cuts
      {u"%.5s|", {StrAbc}, "abc|"},
      {u"%3s|", {StrEmpty}, "   |"},
      {u"%s", {AnsiXyz}, "xyz"},
      {u"%s%s", {u"p", "q"}, "pq"},
      {u"%s%s", {'c', u'\u00e9'}, "c\xc3\xa9"},
      {u"%s", {static_cast<const char16_t*>(nullptr)}, ""},
      // floating point
      {u"%e", {1000.0}, "1.00000000000000E+003"},
      {u"%.3e", {1234.5}, "1.23E+003"},
      {u"%8.3e|", {1234.5}, "1.23E+003|"},
      {u"%12.3e|", {-1.5}, "  -1.50E+000|"},
      {u"%e", {-0.000123}, "-1.23000000000000E-004"},
      {u"%e", {0.0}, "0.00000000000000E+000"},
      {u"%f", {1.5}, "1.50"},
      {u"%.0f", {2.5}, "3"},
      {u"%.0f", {0.5}, "1"},
      {u"%.0f", {-1.5}, "-2"},
      {u"%.3f", {-0.0005}, "-0.001"},
      {u"%.2f", {-0.001}, "0.00"},
      {u"%10.3f|", {3.14159}, "     3.142|"},
      {u"%f", {1e20}, "1E20"},
      {u"%g", {0.1}, "0.1"},
      {u"%g", {1e15}, "1E15"},
      {u"%g", {0.00001}, "1E-5"},
      {u"%g", {0.0001}, "0.0001"},
      {u"%g", {123456.789}, "123456.789"},
      {u"%.3g", {123456.789}, "1.23E5"},
      {u"%n", {1234567.891}, "1,234,567.89"},
      {u"%.0n", {-999.5}, "-1,000"},
      {u"%m", {1234.5}, "$1,234.50"},
      {u"%m", {-1234.5}, "-$1,234.50"},
      {u"%.0m", {0.4}, "$0"},
      {u"%m", {Currency{12350}}, "$1.24"},
      {u"%f", {Currency{-1}}, "0.00"},
      {u"%.4f", {Currency{-1}}, "-0.0001"},
      {u"%g", {NaN}, "NAN"},
      {u"%f", {Inf}, "INF"},
      {u"%e", {-Inf}, "-INF"},
      // pointers
      {u"%p", {reinterpret_cast<void*>(0x1234)}, "0000000000001234"},
      {u"%p", {nullptr}, "0000000000000000"},
      // index, "*"
      {u"%1:s %0:s %s", {StrA, StrB}, "b a b"},
      {u"%0:s%0:s", {StrA}, "aa"},
      {u"%*d|", {5, 42}, "   42|"},
      {u"%-*.*d|", {6, 3, 7}, "007   |"},
      {u"%.*f", {1, 2.25}, "2.3"},
      {u"%*:s", {2, StrA, StrB}, "b"},
      {u"%*d|", {-3, 5}, "5|"},
      {u"%.*f", {-1, 2.0}, "2.00"},
  };
  // The format text is streamed into each failure so the failing row can be told apart.
  for (const auto& c : cases) EXPECT_EQ(Fmt(c.Format, c.Args), c.Expected) << ToUTF8(UnicodeString(c.Format));
}

TEST(FormatTest, BadDirectivesAndArgumentsRaiseTheConversionError) {
  // Missing arguments, a kind that does not fit the directive, an unknown or cut-off directive, a
  // bad index, and a width or precision over 1000000 all raise the same conversion error.
  const TFormatCase cases[] = {
      {u"%d", {}, nullptr},
      {u"%s %s", {StrA}, nullptr},
      {u"%d", {1.5}, nullptr},
      {u"%x", {StrA}, nullptr},
      {u"%s", {5}, nullptr},
      {u"%s", {true}, nullptr},
      {u"%f", {5}, nullptr},
      {u"%p", {5}, nullptr},
      {u"%y", {5}, nullptr},
      {u"abc%", {}, nullptr},
      {u"%5", {5}, nullptr},
      {u"%5.", {5}, nullptr},
      {u"%5-d", {5}, nullptr},
      {u"%:d", {5}, nullptr},
      {u"%3:d", {1, 2}, nullptr},
      {u"%*d", {1.5, 3}, nullptr},
      {u"%*d", {}, nullptr},
      {u"%*:d", {-1, 3}, nullptr},
      {u"%1000001d", {1}, nullptr},
      {u"%99999999999999999999999d", {1}, nullptr},
      {u"%.99999999999999999999999f", {1.0}, nullptr},
      {u"%*d", {1000001, 1}, nullptr},
  };
  for (const auto& c : cases) {
    const std::u16string_view f(c.Format);
    // The message quotes the whole format text, not just the failing directive.
    const std::string expected = "Format '" + ToUTF8(UnicodeString(f)) + "' invalid or incompatible with argument";
    EXPECT_EQ(ConvertErrorOf([&] { Format(f, TVarRecs(c.Args.data(), c.Args.size())); }), expected);
  }
}

TEST(FormatTest, VariantArgumentsGoThroughTheTextHook) {
  static UnicodeString hookText;
  // The global hook is saved first and restored at the end, and only EXPECT checks sit in between,
  // so later tests see it unchanged even after a failure here.
  const Detail::TVariantToTextHook saved = Detail::GVariantToText;
  const int dummy = 0;
  TVarRec v;
  v.VType = vtVariant;
  v.VVariant = reinterpret_cast<const Variant*>(&dummy);

  // Without the Variant library a Variant is an argument of the wrong kind.
  Detail::GVariantToText = nullptr;
  EXPECT_FALSE(ConvertErrorOf([&] { Format(u"%s", {v}); }).empty());

  // The hook returns hookText whatever the Variant holds, so every directive sees that text: "12"
  // is read as a number for %d, %.1f and %x (12 is C) and as text for %s and %4s.
  Detail::GVariantToText = [](const Variant&) { return hookText; };
  hookText = u"12";
  EXPECT_EQ(Fmt(u"%s|%d|%.1f|%x|%4s", {v, v, v, v, v}), "12|12|12.0|C|  12");
  const TVarRec ansiArgs[] = {v};
  EXPECT_EQ(Format(std::string_view("%s"), TVarRecs(ansiArgs)).str(), "12");
  hookText = u"2.5";
  EXPECT_EQ(Fmt(u"%g", {v}), "2.5");
  // "2.5" is not an integer, so %d refuses it while %g accepts it.
  EXPECT_FALSE(ConvertErrorOf([&] { Format(u"%d", {v}); }).empty());
  hookText = u"abc";
  // Text that is not a number is refused by %f.
  EXPECT_FALSE(ConvertErrorOf([&] { Format(u"%f", {v}); }).empty());
  TVarRec nullVariant;
  nullVariant.VType = vtVariant;
  nullVariant.VVariant = nullptr;
  // A Variant entry whose pointer is null also raises the conversion error.
  EXPECT_FALSE(ConvertErrorOf([&] { Format(u"%s", {nullVariant}); }).empty());
  Detail::GVariantToText = saved;
}

TEST(FormatTest, LargestWidthIsHonoured) {
  // 1000000 is the largest width accepted, and one more raises the error. The number is
  // right-aligned, so only the last character is the digit.
  const UnicodeString r = Format(u"%1000000d", {1});
  ASSERT_EQ(r.Length(), 1000000);
  EXPECT_EQ(r[999999], u'1');
  EXPECT_EQ(r[0], u' ');
}

TEST(FormatTest, SettingsGiveTheSeparators) {
  const TFormatSettings fs = EuropeanSettings();
  const TVarRec args[] = {1234.5, 1234.5, 1234.5};
  // With the separators swapped, %n groups thousands with '.', %f does not group, and %m keeps the
  // invariant '$' in front.
  EXPECT_EQ(S(Format(u"%n %f %m", TVarRecs(args), fs)), "1.234,50 1234,50 $1.234,50");
  // The process-wide settings use "." and "," whatever the machine's locale.
  EXPECT_EQ(FormatSettings().DecimalSeparator, u'.');
  // Default settings group with ',' and 1234.25 rounds up to 1,234.3 at one decimal.
  EXPECT_EQ(Fmt(u"%.1n", {1234.25}), "1,234.3");
}

TEST(FormatTest, CurrencyPatternsFollowTheSettings) {
  TFormatSettings fs = TFormatSettings::Invariant();
  fs.CurrencyString = u"EUR";
  const TVarRec pos[] = {12.5};
  const TVarRec neg[] = {-12.5};
  // CurrencyFormat 0 to 3 picks whether the symbol comes before or after the number and whether a
  // space separates them.
  const char* positive[4] = {"EUR12.50", "12.50EUR", "EUR 12.50", "12.50 EUR"};
  for (uint8_t f = 0; f < 4; ++f) {
    fs.CurrencyFormat = f;
    EXPECT_EQ(S(Format(u"%m", TVarRecs(pos), fs)), positive[f]);
  }
  // NegCurrFormat 0 to 15 picks among the sixteen negative layouts, which differ in parentheses,
  // sign position and spacing; the table follows that order.
  const char* negative[16] = {"(EUR12.50)", "-EUR12.50",  "EUR-12.50",  "EUR12.50-",  "(12.50EUR)",  "-12.50EUR",
                              "12.50-EUR",  "12.50EUR-",  "-12.50 EUR", "-EUR 12.50", "12.50 EUR-",  "EUR 12.50-",
                              "EUR -12.50", "12.50- EUR", "(EUR 12.50)", "(12.50 EUR)"};
  for (uint8_t f = 0; f < 16; ++f) {
    fs.NegCurrFormat = f;
    EXPECT_EQ(S(Format(u"%m", TVarRecs(neg), fs)), negative[f]) << int(f);
  }
}

TEST(FormatTest, EightBitFormatKeepsBytesAndConvertsWideArguments) {
  const AnsiString name = "x";
  const UnicodeString euro = u"\u20ac";
  const TVarRec args[] = {name, 5, 1.5, euro};
  // The literal 0x80 byte in the 8-bit format is kept as it is, and the wide euro argument is
  // converted to code page 1252, where it is also 0x80, so both show the same byte.
  const AnsiString r = Format(std::string_view("%s=%d (%.2f) %s \x80"), TVarRecs(args));
  EXPECT_EQ(r.str(), "x=5 (1.50) \x80 \x80");
  EXPECT_EQ(r.CodePage(), CP_ACP_1252);

  // An 8-bit argument in a wide format is read in its own code page.
  const AnsiString euroByte = AnsiString::FromCodePage("\x80", 1, CP_ACP_1252);
  const AnsiString utf8 = UTF8Encode(u"\u00e9");
  const TVarRec wargs[] = {euroByte, utf8, '\x80'};
  // Each 8-bit argument is read in its own page, 1252 for euroByte and UTF-8 for utf8; the char
  // '\x80' is read as 1252 too and gives the euro sign.
  EXPECT_EQ(Format(u"%s %s %s", TVarRecs(wargs)), u"\u20ac \u00e9 \u20ac");

  // The 8-bit format is read as 1252 for the message, so byte 0xE9 appears as é in UTF-8.
  EXPECT_EQ(ConvertErrorOf([] { Format(std::string_view("%d\xe9"), {}); }),
            "Format '%d\xc3\xa9' invalid or incompatible with argument");
  const TVarRec same[] = {StrA, 3};
  // The 8-bit and wide Format give the same text for the same arguments.
  EXPECT_EQ(Format(std::string_view("%s%.2d"), TVarRecs(same)).str(), ToUTF8(Format(u"%s%.2d", TVarRecs(same))));
}

TEST(FormatTest, ExceptionMessagesUseFormat) {
  // Exception's constructor with arguments builds its message through Format.
  const Exception e(u"%s: %d", {StrAbc, 5});
  EXPECT_EQ(S(e.Message()), "abc: 5");
}

// ---- float text -----------------------------------------------------------------------------------------

TEST(FloatToStrTest, GeneralFormatWithFifteenDigits) {
  const struct {
    double Value;
    const char* Expected;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-2.5, "-2.5"},
      {100.0, "100"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {0.9999999999999999, "1"},
      {123.456, "123.456"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1E-5"},
      {-1e-5, "-1E-5"},
      {1.5e-10, "1.5E-10"},
      {999999999999999.0, "999999999999999"},
      {1e14, "100000000000000"},
      {1e15, "1E15"},
      {1234567890123456.0, "1.23456789012346E15"},
      {123456789012345678.0, "1.23456789012346E17"},
      {1e308, "1E308"},
      {5e-324, "5E-324"},
      {DBL_MAX, "1.79769313486232E308"},
      {NaN, "NAN"},
      {-NaN, "NAN"},
      {Inf, "INF"},
      {-Inf, "-INF"},
  };
  // FloatToStr keeps 15 significant digits, so 0.1 + 0.2 prints 0.3 and 2/3 ends in ...667. It
  // writes exponent form below 1E-4 and from 1E15 up, drops trailing zeros and the sign of
  // negative zero, and writes NAN and INF.
  for (const auto& c : cases) EXPECT_EQ(S(FloatToStr(c.Value)), c.Expected) << c.Value;
}

TEST(FloatToStrTest, FloatToStrFFormats) {
  const struct {
    double Value;
    TFloatFormat Format;
    int Precision, Digits;
    const char* Expected;
  } cases[] = {
      {1234.5678, ffFixed, 15, 2, "1234.57"},
      {1234.5678, ffFixed, 5, 2, "1234.60"},
      {1234.5678, ffNumber, 15, 2, "1,234.57"},
      {-1234.5678, ffNumber, 15, 0, "-1,235"},
      {123.0, ffNumber, 15, 1, "123.0"},
      {123456.0, ffNumber, 15, 0, "123,456"},
      {0.5, ffFixed, 15, 0, "1"},
      {-0.4, ffFixed, 15, 0, "0"},
      {1.005, ffFixed, 15, 2, "1.01"},   // decided on the shortest digits "1.005"
      {1e-20, ffFixed, 15, 2, "0.00"},
      {123.456, ffFixed, 15, 25, "123.456000000000000000"},
      {999.96, ffFixed, 15, 1, "1000.0"},
      {1234.5678, ffFixed, 3, 2, "1.23E03"},   // integer part longer than the precision
      {1e20, ffFixed, 18, 2, "1E20"},
      {1234.5678, ffExponent, 4, 2, "1.235E+03"},
      {1234.5678, ffExponent, 15, 0, "1.23456780000000E+3"},
      {0.0, ffExponent, 5, 3, "0.0000E+000"},
      {-9.99999, ffExponent, 3, 1, "-1.00E+1"},
      {1e-300, ffExponent, 2, 9, "1.0E-0300"},
      {1234.5678, ffGeneral, 3, 0, "1.23E3"},
      {1234.5678, ffGeneral, 4, 0, "1235"},
      {1e5, ffGeneral, 3, 4, "1E0005"},
      {1.5e-7, ffGeneral, 15, 3, "1.5E-007"},
      {2.0 / 3, ffGeneral, 1, 0, "0.67"},  // precision is at least 2
      {0.1, ffGeneral, 18, 18, "0.1"},
      {12345.678, ffCurrency, 15, 2, "$12,345.68"},
      {-0.001, ffCurrency, 15, 2, "$0.00"},
      {NaN, ffFixed, 15, 2, "NAN"},
      {-Inf, ffNumber, 15, 2, "-INF"},
  };
  // Precision counts significant digits, and Digits gives the decimals, or the minimum number of
  // exponent digits for ffExponent. For example, 1234.5678 at precision 5 is 1234.6, padded to
  // 1234.60. At precision 3 the integer part does not fit, so ffFixed falls back to exponent form.
  for (const auto& c : cases)
    EXPECT_EQ(S(FloatToStrF(c.Value, c.Format, c.Precision, c.Digits)), c.Expected)
        << c.Value << " " << int(c.Format) << " " << c.Precision << " " << c.Digits;
}

TEST(FloatToStrTest, CurrencyTextIsExact) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  const int64_t min = std::numeric_limits<int64_t>::min();
  // Currency holds the value times 10000 in an int64, so 15000 is 1.5, and the int64 limits print
  // their four decimals exactly, without trailing zeros.
  EXPECT_EQ(S(CurrToStr(Currency{15000})), "1.5");
  EXPECT_EQ(S(CurrToStr(Currency{1})), "0.0001");
  EXPECT_EQ(S(CurrToStr(Currency{0})), "0");
  EXPECT_EQ(S(CurrToStr(Currency{max})), "922337203685477.5807");
  EXPECT_EQ(S(CurrToStr(Currency{min})), "-922337203685477.5808");
  EXPECT_EQ(S(CurrToStrF(Currency{12345678}, ffNumber, 2)), "1,234.57");
  EXPECT_EQ(S(CurrToStrF(Currency{-1}, ffFixed, 4)), "-0.0001");
  EXPECT_EQ(S(CurrToStrF(Currency{-5}, ffFixed, 3)), "-0.001");
  EXPECT_EQ(S(CurrToStrF(Currency{12345678}, ffCurrency, 2)), "$1,234.57");
  EXPECT_EQ(S(CurrToStrF(Currency{max}, ffNumber, 4)), "922,337,203,685,477.5807");
  EXPECT_EQ(S(CurrToStr(Currency{15000}, EuropeanSettings())), "1,5");
}

TEST(FloatToStrTest, ShortestTextRoundTrips) {
  // FloatToShortestStr gives the fewest digits that read back as the same double, so 0.1 + 0.2
  // shows 17 of them. It switches to exponent form at 1E17, where FloatToStr switches at 1E15.
  EXPECT_EQ(S(FloatToShortestStr(0.1)), "0.1");
  EXPECT_EQ(S(FloatToShortestStr(1.0 / 3)), "0.3333333333333333");
  EXPECT_EQ(S(FloatToShortestStr(1e16)), "10000000000000000");
  EXPECT_EQ(S(FloatToShortestStr(1e17)), "1E17");
  EXPECT_EQ(S(FloatToShortestStr(123456789012345678.0)), "1.2345678901234568E17");
  EXPECT_EQ(S(FloatToShortestStr(-5e-324)), "-5E-324");
  EXPECT_EQ(S(FloatToShortestStr(0.1 + 0.2)), "0.30000000000000004");

  // Random bit patterns: the shortest text and the 18-digit general text both read back exactly.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 20000; ++i) {
    // A fixed-seed linear congruential step, so every run tests the same 20000 patterns; the
    // xor-shift below mixes high bits into the low ones before the bits become a double.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    double d;
    const uint64_t bits = state ^ (state >> 29);
    std::memcpy(&d, &bits, sizeof d);
    // NaN and infinity have no text that TryStrToFloat accepts, so those patterns are skipped.
    if (!std::isfinite(d)) continue;
    double back = 0;
    ASSERT_TRUE(TryStrToFloat(FloatToShortestStr(d).view(), back)) << S(FloatToShortestStr(d));
    ASSERT_EQ(back, d) << S(FloatToShortestStr(d));
    // At 18 significant digits the general format is also expected to read back exactly.
    ASSERT_TRUE(TryStrToFloat(FloatToStrF(d, ffGeneral, 18, 18).view(), back));
    ASSERT_EQ(back, d);
  }
}

TEST(FloatToStrTest, FloatToDecimalDigits) {
  TFloatRec r;
  // Digits holds the significant digits without trailing zeros, and Exponent is where the decimal
  // point falls: 0.1 is "1" with 0, and -1234.5 is "12345" with 4.
  FloatToDecimal(r, 0.1, 15, 9999);
  EXPECT_STREQ(r.Digits, "1");
  EXPECT_EQ(r.Exponent, 0);
  FloatToDecimal(r, -1234.5, 18, 9999);
  EXPECT_STREQ(r.Digits, "12345");
  EXPECT_EQ(r.Exponent, 4);
  EXPECT_TRUE(r.Negative);
  // The last argument caps the decimals. 5e-31 at 30 decimals rounds up to 1e-30, which is "1"
  // with exponent -29. 1e-31 rounds to nothing, which gives empty digits and exponent 0.
  FloatToDecimal(r, 5e-31, 30, 30);
  EXPECT_STREQ(r.Digits, "1");
  EXPECT_EQ(r.Exponent, -29);
  FloatToDecimal(r, 1e-31, 30, 30);
  EXPECT_STREQ(r.Digits, "");
  EXPECT_EQ(r.Exponent, 0);
  FloatToDecimal(r, -0.0, 15, 9999);
  EXPECT_FALSE(r.Negative);
  FloatToDecimal(r, Inf, 15, 9999);
  EXPECT_EQ(r.Exponent, FloatRecInf);
  FloatToDecimal(r, NaN, 15, 9999);
  EXPECT_EQ(r.Exponent, FloatRecNan);
  // A Currency is read as its scaled integer: 19 digits with the point after 15.
  FloatToDecimal(r, Currency{std::numeric_limits<int64_t>::min()}, 19, 9999);
  EXPECT_STREQ(r.Digits, "9223372036854775808");
  EXPECT_EQ(r.Exponent, 15);
  EXPECT_TRUE(r.Negative);
}

TEST(FormatFloatTest, PatternLanguage) {
  const struct {
    const char16_t* Pattern;
    double Value;
    const char* Expected;
  } cases[] = {
      {u"0.00", 1.5, "1.50"},
      {u"#.##", 1.5, "1.5"},
      {u"#.##", 0.5, ".5"},
      {u"#.##", 0.0, ""},
      {u"0.##", 0.0, "0"},
      {u"0.##", 2.0, "2"},
      {u"#,##0.00", 1234567.891, "1,234,567.89"},
      {u"#,##0.00", 0.001, "0.00"},
      {u"#,##0", -1234.0, "-1,234"},
      {u"#,##0", 999.5, "1,000"},
      {u"0", 2.5, "3"},
      {u"0", -2.5, "-3"},
      {u"000", 5.0, "005"},
      {u"#", 12345.0, "12345"},
      {u"00-00", 1234.0, "12-34"},
      {u".00", 12.5, "12.50"},
      {u"0", 123456789012345678.0, "123456789012345680"},
      // more than 18 integer digits fall back to the general format
      {u"0", 1e20, "1E20"},
      {u"#,##0.00;(#,##0.00)", -1.5e19, "-1.5E19"},
      {u"0.00E+00", 1e20, "1.00E+20"},
      {u"0.00;(0.00)", -5.0, "(5.00)"},
      {u"0.00;(0.00)", 5.0, "5.00"},
      {u"0.00;(0.00);'zero'", 0.0, "zero"},
      {u"0.00;;\"z\"", 0.0, "z"},
      {u"0.00;", -1.0, "-1.00"},
      {u"0.0", -0.01, "0.0"},
      {u"0.0;(0.0)", -0.01, "0.0"},
      {u"0.0;(0.0);-", -0.01, "-"},
      {u"0.00E+00", 1234.5, "1.23E+03"},
      {u"0.00E-00", 1234.5, "1.23E03"},
      {u"0.00e+0", 0.000123, "1.23e-4"},
      {u"0.00E+00", 0.0, "0.00E+00"},
      {u"##0.0E+0", 1234.0, "123.4E+1"},
      {u"0.0E+0 'units'", 1500.0, "1.5E+3 units"},
      {u"'Total: '#,##0.00", 1234.5, "Total: 1,234.50"},
      {u"\"#\"0", 3.0, "#3"},
      {u"0 'a;b'", 3.0, "3 a;b"},
      {u"", 1.5, "1.5"},
      {u"0.00", NaN, "NAN"},
      {u"0.00", -Inf, "-INF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(S(FormatFloat(c.Pattern, c.Value)), c.Expected) << ToUTF8(UnicodeString(c.Pattern)) << " " << c.Value;
  EXPECT_EQ(S(FormatFloat(u"#,##0.00", 1234.5, EuropeanSettings())), "1.234,50");
  // FormatCurr works on the scaled value: Currency{1} is 0.0001, and the int64 maximum rounds
  // .5807 to .58.
  EXPECT_EQ(S(FormatCurr(u"0.0000", Currency{1})), "0.0001");
  EXPECT_EQ(S(FormatCurr(u"#,##0.00", Currency{std::numeric_limits<int64_t>::max()})), "922,337,203,685,477.58");
}

// ---- parsers ---------------------------------------------------------------------------------------------

TEST(StrToIntTest, AcceptsDecimalAndHexadecimal) {
  const struct {
    const char16_t* Text;
    int32_t Value;
  } good[] = {{u"0", 0},         {u"123", 123},     {u"-123", -123},       {u"+7", 7},
              {u"  42", 42},     {u"$FF", 255},     {u"0xff", 255},        {u"0XFF", 255},
              {u"-$10", -16},    {u"007", 7},       {u"2147483647", 2147483647},
              {u"-2147483648", std::numeric_limits<int32_t>::min()},      {u"$FFFFFFFF", -1},
              {u"$7fffffff", 2147483647}};
  for (const auto& c : good) EXPECT_EQ(StrToInt(c.Text), c.Value) << ToUTF8(UnicodeString(c.Text));

  const char16_t* bad[] = {u"",    u" ",    u"-",     u"$",   u"0x",         u"12 ",         u"1.5",
                           u"abc", u"1e3",  u"+-1",   u"--1", u"2147483648", u"-2147483649", u"$100000000",
                           u"\uff11\uff12", u"$G", u"0x-1", u"1 2"};
  for (const char16_t* t : bad) {
    int32_t v = 99;
    EXPECT_FALSE(TryStrToInt(t, v)) << ToUTF8(UnicodeString(t));
    // Each refused text must give exactly this message, with the text in quotes.
    EXPECT_EQ(ConvertErrorOf([&] { StrToInt(t); }), "'" + ToUTF8(UnicodeString(t)) + "' is not a valid integer value");
  }
  EXPECT_EQ(StrToIntDef(u"x", -5), -5);
}

TEST(StrToIntTest, SixtyFourBitAndUnsignedRanges) {
  EXPECT_EQ(StrToInt64(u"9223372036854775807"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(StrToInt64(u"-9223372036854775808"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(StrToInt64(u"$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(StrToInt64(u"2147483648"), 2147483648LL);
  EXPECT_EQ(StrToInt64Def(u"9223372036854775808", 3), 3);
  EXPECT_EQ(StrToUInt64(u"18446744073709551615"), std::numeric_limits<uint64_t>::max());
  // "-0" is the only text with a minus that the unsigned parsers accept.
  EXPECT_EQ(StrToUInt64(u"-0"), 0u);
  EXPECT_EQ(StrToUInt(u"4294967295"), 4294967295u);
  EXPECT_EQ(StrToUInt(u"0xFFFFFFFF"), 4294967295u);
  for (const char16_t* t : {u"18446744073709551616", u"-1", u"$10000000000000000", u"-$1"}) {
    uint64_t v;
    EXPECT_FALSE(TryStrToUInt64(t, v)) << ToUTF8(UnicodeString(t));
  }
  for (const char16_t* t : {u"4294967296", u"-1"}) {
    EXPECT_EQ(ConvertErrorOf([&] { StrToUInt(t); }), "'" + ToUTF8(UnicodeString(t)) + "' is not a valid integer value");
  }
  EXPECT_FALSE(ConvertErrorOf([] { StrToInt64(u"9223372036854775808"); }).empty());
}

TEST(StrToIntTest, ValReportsThePositionOfTheFault) {
  const struct {
    const char16_t* Text;
    int32_t Code;
    int32_t Value;
  } cases[] = {{u"123", 0, 123},  {u"12x", 3, 0}, {u"", 1, 0},    {u" ", 2, 0},
               {u"-", 2, 0},      {u"$", 2, 0},   {u"99999999999", 10, 0}, {u" -5", 0, -5}};
  // Code is 0 on success, and otherwise the 1-based position where parsing stopped, with the value
  // set to 0. Empty text gives 1, and a lone space, sign or $ gives the position after it. For
  // int32 the eleven nines fail at 10, where the tenth digit no longer fits, while the int64 form
  // reads them whole.
  for (const auto& c : cases) {
    int32_t v = 77, code = -1;
    Val(c.Text, v, code);
    EXPECT_EQ(code, c.Code) << ToUTF8(UnicodeString(c.Text));
    EXPECT_EQ(v, c.Value);
  }
  int64_t v64;
  int32_t code;
  Val(u"99999999999", v64, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(v64, 99999999999LL);

  const struct {
    const char16_t* Text;
    int32_t Code;
  } reals[] = {{u"1.5", 0}, {u"1.5x", 4}, {u"", 1}, {u"1e", 3}, {u"1,5", 2}, {u" 2.5e3", 0}};
  // "1e" fails at 3, past the end, because an exponent needs digits, and "1,5" fails at the comma
  // because the default separator is '.'.
  for (const auto& c : reals) {
    double d = 0;
    Val(c.Text, d, code);
    EXPECT_EQ(code, c.Code) << ToUTF8(UnicodeString(c.Text));
  }
  double d;
  Val(u" 2.5e3", d, code);
  EXPECT_EQ(d, 2500.0);
}

TEST(StrToFloatTest, ReadsDecimalTextExactly) {
  const struct {
    const char16_t* Text;
    double Value;
  } good[] = {{u"1.5", 1.5},
              {u"-1.5", -1.5},
              {u"+.5", 0.5},
              {u"5.", 5.0},
              {u"1e3", 1000.0},
              {u"1E-3", 0.001},
              {u"2.5E3", 2500.0},
              {u" 7 ", 7.0},
              {u"0.1", 0.1},
              {u"000123.4500", 123.45},
              {u"1e-400", 0.0},
              {u"123456789012345678901234567890", 1.2345678901234568e29},
              {u"4.9406564584124654e-324", 5e-324},
              {u"1.7976931348623157e308", DBL_MAX},
              {u"0.000000000000000000000000000000000000000001", 1e-42}};
  // Each result must equal the correctly rounded double, including subnormals, underflow to zero
  // and texts with more than 17 digits.
  for (const auto& c : good) EXPECT_EQ(StrToFloat(c.Text), c.Value) << ToUTF8(UnicodeString(c.Text));
  EXPECT_TRUE(std::signbit(StrToFloat(u"-0")));
  // Underflow keeps the sign, so -1e-999 gives negative zero.
  EXPECT_TRUE(std::signbit(StrToFloat(u"-1e-999")));

  // INF, NAN, hex, grouping, a second point or exponent, and overflow such as 1e400 are all
  // refused.
  const char16_t* bad[] = {u"",   u" ",   u".",   u"e5",  u"1,5", u"1e",  u"1e+", u"--1",
                           u"1 2", u"INF", u"NAN", u"1e400", u"0x10", u"\uff11", u"1.5.2", u"1e5e5"};
  for (const char16_t* t : bad) {
    double v;
    EXPECT_FALSE(TryStrToFloat(t, v)) << ToUTF8(UnicodeString(t));
    EXPECT_EQ(ConvertErrorOf([&] { StrToFloat(t); }),
              "'" + ToUTF8(UnicodeString(t)) + "' is not a valid floating point value");
  }
  EXPECT_EQ(StrToFloatDef(u"x", 2.5), 2.5);

  const TFormatSettings fs = EuropeanSettings();
  EXPECT_EQ(StrToFloat(u"1,5", fs), 1.5);
  double v;
  EXPECT_FALSE(TryStrToFloat(u"1.5", v, fs));
  EXPECT_FALSE(TryStrToFloat(u"1.234,5", v, fs));  // no thousands separators

  // A very long text is read correctly too.
  std::u16string longText = u"0.";
  longText.append(5000, u'0');
  longText += u"1e5001";
  // 0.(5000 zeros)1 is 1e-5001, and e5001 scales it to exactly 1.
  EXPECT_EQ(StrToFloat(longText), 1.0);
}

TEST(StrToFloatTest, CurrencyTextRoundsHalfToEven) {
  const struct {
    const char16_t* Text;
    int64_t Scaled;
  } good[] = {{u"1.23456", 12346},   {u"0.00005", 0},       {u"0.00015", 2},     {u"0.00025", 2},
              {u"-0.00015", -2},     {u"0.000250001", 3},   {u"9.99995", 100000}, {u"1e3", 10000000},
              {u"1e-5", 0},          {u"922337203685477.5807", std::numeric_limits<int64_t>::max()},
              {u"-922337203685477.5808", std::numeric_limits<int64_t>::min()},
              {u"-922337203685477.58085", std::numeric_limits<int64_t>::min()}};
  // Text is rounded to four decimals with halves to even: 0.00015 gives 2 (1.5 to 2), and 0.00025
  // gives 2 (2.5 to 2). Any digit past the half, as in 0.000250001, rounds up. -...58085 rounds to
  // the even int64 minimum and fits, but -...58086 passes it and fails.
  for (const auto& c : good) EXPECT_EQ(StrToCurr(c.Text).Value, c.Scaled) << ToUTF8(UnicodeString(c.Text));
  for (const char16_t* t : {u"922337203685477.5808", u"-922337203685477.58086", u"1e16", u"abc", u""}) {
    Currency c;
    EXPECT_FALSE(TryStrToCurr(t, c)) << ToUTF8(UnicodeString(t));
    EXPECT_EQ(ConvertErrorOf([&] { StrToCurr(t); }),
              "'" + ToUTF8(UnicodeString(t)) + "' is not a valid floating point value");
  }
  double d;
  EXPECT_TRUE(TextToFloat(u" 1.23456 ", d, fvCurrency));
  // fvCurrency rounds to four decimals as Currency does, so 1.23456 becomes 1.2346. 1e20 is
  // outside the Currency range but fits fvExtended.
  EXPECT_EQ(d, 1.2346);
  EXPECT_FALSE(TextToFloat(u"1e20", d, fvCurrency));
  EXPECT_TRUE(TextToFloat(u"1e20", d, fvExtended));
}

TEST(StrToBoolTest, NamesAndNumbers) {
  // Names are compared without case, and any number counts as true when nonzero, 0.5 included;
  // other words such as "yes" raise the error.
  EXPECT_TRUE(StrToBool(u"true"));
  EXPECT_TRUE(StrToBool(u"TRUE"));
  EXPECT_FALSE(StrToBool(u"False"));
  EXPECT_FALSE(StrToBool(u"0"));
  EXPECT_TRUE(StrToBool(u"-1"));
  EXPECT_TRUE(StrToBool(u"0.5"));
  EXPECT_EQ(ConvertErrorOf([] { StrToBool(u"yes"); }), "'yes' is not a valid boolean value");
  bool b;
  EXPECT_FALSE(TryStrToBool(u"", b));
}

// ---- integers and currency ------------------------------------------------------------------------------

TEST(IntToStrTest, DecimalAndHexadecimal) {
  EXPECT_EQ(S(IntToStr(0)), "0");
  EXPECT_EQ(S(IntToStr(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(S(UIntToStr(std::numeric_limits<uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(S(IntToHex(255, 4)), "00FF");
  EXPECT_EQ(S(IntToHex(0, 0)), "0");
  // A value wider than the requested digits is printed whole.
  EXPECT_EQ(S(IntToHex(std::numeric_limits<uint64_t>::max(), 2)), "FFFFFFFFFFFFFFFF");
  // The requested digit count is capped at 256, so 100000 pads only to 256 characters.
  EXPECT_EQ(IntToHex(1, 100000).Length(), 256);
}

TEST(CurrencyTest, ConversionsCheckTheRange) {
  EXPECT_EQ(DoubleToCurrency(1.5).Value, 15000);
  EXPECT_EQ(DoubleToCurrency(0.1).Value, 1000);
  // Conversion from double rounds halves to even at the fourth decimal: 0.00015 gives 2, -0.00005
  // gives 0, and -1.00025 gives -10002.
  EXPECT_EQ(DoubleToCurrency(0.00015).Value, 2);
  EXPECT_EQ(DoubleToCurrency(-0.00005).Value, 0);
  EXPECT_EQ(DoubleToCurrency(-1.00025).Value, -10002);
  EXPECT_EQ(DoubleToCurrency(922337203685477.5).Value, 9223372036854775000);
  // Values beyond the Currency range of about 9.22e14, infinity included, raise EOverflow, while
  // NaN raises EInvalidOp.
  EXPECT_THROW(DoubleToCurrency(1e15), EOverflow);
  EXPECT_THROW(DoubleToCurrency(-1e300), EOverflow);
  EXPECT_THROW(DoubleToCurrency(Inf), EOverflow);
  EXPECT_THROW(DoubleToCurrency(NaN), EInvalidOp);

  EXPECT_EQ(CurrencyToDouble(Currency{15000}), 1.5);
  EXPECT_EQ(CurrencyToDouble(Currency{std::numeric_limits<int64_t>::max()}), StrToFloat(u"922337203685477.5807"));
  EXPECT_EQ(CurrencyToDouble(Currency{-123456789012345678}), StrToFloat(u"-12345678901234.5678"));

  // Int64ToCurrency multiplies by 10000, so 922337203685478 overflows while -922337203685477 still
  // fits.
  EXPECT_EQ(Int64ToCurrency(5).Value, 50000);
  EXPECT_EQ(Int64ToCurrency(-922337203685477).Value, -9223372036854770000);
  EXPECT_THROW(Int64ToCurrency(922337203685478), EOverflow);
}

TEST(FormatSettingsTest, InvariantNamesAreEnglish) {
  const TFormatSettings fs = TFormatSettings::Invariant();
  // Invariant names are English and indexed from 0, with January and Sunday first; the
  // process-wide FormatSettings gives the same names.
  EXPECT_EQ(S(fs.LongMonthNames[0]), "January");
  EXPECT_EQ(S(fs.ShortMonthNames[11]), "Dec");
  EXPECT_EQ(S(fs.LongDayNames[0]), "Sunday");
  EXPECT_EQ(S(fs.ShortDayNames[6]), "Sat");
  EXPECT_EQ(fs.DecimalSeparator, u'.');
  EXPECT_EQ(fs.ThousandSeparator, u',');
  EXPECT_EQ(S(FormatSettings().LongMonthNames[8]), "September");
}

}  // namespace
}  // namespace Vesk
