// Format, number text and number parsing with the runtime's semantics.
//
// Number text uses the process-wide format settings: "." as decimal separator and "," as thousands
// separator, whatever the machine's locale, unless a caller passes settings of its own.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "Platform/Core/Strings.h"
#include "Platform/Core/VarRec.h"

namespace Vesk {

// Message texts of the runtime routines below (%s is filled in by the raising routine).
namespace SysConst {
inline constexpr const char16_t* SInvalidFormat = u"Format '%s' invalid or incompatible with argument";
inline constexpr const char16_t* SInvalidInteger = u"'%s' is not a valid integer value";
inline constexpr const char16_t* SInvalidFloat = u"'%s' is not a valid floating point value";
inline constexpr const char16_t* SInvalidBoolean = u"'%s' is not a valid boolean value";
inline constexpr const char16_t* SDateEncodeError = u"Invalid argument to date encode";
inline constexpr const char16_t* STimeEncodeError = u"Invalid argument to time encode";
inline constexpr const char16_t* SInvalidOp = u"Invalid floating point operation";
inline constexpr const char16_t* SZeroDivide = u"Floating point division by zero";
inline constexpr const char16_t* SOverflow = u"Floating point overflow";
inline constexpr const char16_t* SOutOfMemory = u"Out of memory";
inline constexpr const char16_t* SOSError = u"System Error.  Code: %d.\r\n%s";
inline constexpr const char16_t* SUnkOSError = u"A call to an OS function failed";
}  // namespace SysConst

// Largest width or precision a format directive may ask for; a bigger one makes the directive invalid
// (format strings come from scripts, and a width is an allocation).
inline constexpr int32_t MaxFormatWidth = 1000000;

struct TFormatSettings {
  uint8_t CurrencyFormat = 0;      // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t NegCurrFormat = 1;       // 0..15 as the runtime numbers them
  char16_t ThousandSeparator = u',';
  char16_t DecimalSeparator = u'.';
  uint8_t CurrencyDecimals = 2;
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  char16_t ListSeparator = u',';
  UnicodeString CurrencyString = u"$"_us;
  UnicodeString ShortDateFormat = u"dd/mm/yyyy"_us;
  UnicodeString LongDateFormat = u"dddd, d mmmm yyyy"_us;
  UnicodeString TimeAMString = u"AM"_us;
  UnicodeString TimePMString = u"PM"_us;
  UnicodeString ShortTimeFormat = u"hh:nn"_us;
  UnicodeString LongTimeFormat = u"hh:nn:ss"_us;
  UnicodeString ShortMonthNames[12];
  UnicodeString LongMonthNames[12];
  UnicodeString ShortDayNames[7];
  UnicodeString LongDayNames[7];
  uint16_t TwoDigitYearCenturyWindow = 50;

  // The settings Morvane uses everywhere (English names, "." and ",").
  static TFormatSettings Invariant();
};

// The process-wide settings; built once at start-up, read by every formatting routine.
const TFormatSettings& FormatSettings() noexcept;

// ---- Format ---------------------------------------------------------------------------------------
// Directives: "%" [index ":"] ["-"] [width] ["." precision] type, types d u e f g n m p s x, "*" for a
// width or precision taken from the arguments, "%%" for "%". A bad directive, a missing argument, an
// argument of the wrong kind or a width or precision above MaxFormatWidth raises EConvertError
// "Format '%s' invalid or incompatible with argument". Defaults: %e and %g 15 significant digits (%e
// with an exponent of at least 3 digits), %f and %n 2 decimals, %m the settings' CurrencyDecimals.
// A negative "*" width counts as none, a negative "*" precision as the default.
UnicodeString Format(std::u16string_view fmt, TVarRecs args);
UnicodeString Format(std::u16string_view fmt, TVarRecs args, const TFormatSettings& fs);
inline UnicodeString Format(std::u16string_view fmt, std::initializer_list<TVarRec> args) {
  return Format(fmt, TVarRecs(args.begin(), args.size()));
}
AnsiString Format(std::string_view fmt, TVarRecs args);
AnsiString Format(std::string_view fmt, TVarRecs args, const TFormatSettings& fs);
inline AnsiString Format(std::string_view fmt, std::initializer_list<TVarRec> args) {
  return Format(fmt, TVarRecs(args.begin(), args.size()));
}

// ---- integers --------------------------------------------------------------------------------------
UnicodeString IntToStr(int64_t v);
UnicodeString UIntToStr(uint64_t v);
// Upper-case hexadecimal, at least Digits digits.
UnicodeString IntToHex(uint64_t v, int digits);
// Decimal, or hexadecimal after "$", "0x" or "0X"; leading blanks and a sign allowed. Raises
// EConvertError "'%s' is not a valid integer value" (the 64-bit forms the same text).
int32_t StrToInt(std::u16string_view s);
int64_t StrToInt64(std::u16string_view s);
uint64_t StrToUInt64(std::u16string_view s);
int32_t StrToIntDef(std::u16string_view s, int32_t def) noexcept;
int64_t StrToInt64Def(std::u16string_view s, int64_t def) noexcept;
bool TryStrToInt(std::u16string_view s, int32_t& v) noexcept;
bool TryStrToInt64(std::u16string_view s, int64_t& v) noexcept;
bool TryStrToUInt64(std::u16string_view s, uint64_t& v) noexcept;
// Unsigned forms accept no minus sign (except for zero); hexadecimal text is a bit pattern, so
// StrToInt("$FFFFFFFF") is -1 as in the runtime.
uint32_t StrToUInt(std::u16string_view s);
bool TryStrToUInt(std::u16string_view s, uint32_t& v) noexcept;
// "True"/"False" in any letter case, or any integer or floating-point number (non-zero is True).
// Raises EConvertError "'%s' is not a valid boolean value".
bool StrToBool(std::u16string_view s);
bool TryStrToBool(std::u16string_view s, bool& v) noexcept;
// The runtime's Val: Code is 0 on success, else the 1-based position of the first bad character.
void Val(std::u16string_view s, int64_t& v, int32_t& code) noexcept;
void Val(std::u16string_view s, int32_t& v, int32_t& code) noexcept;
void Val(std::u16string_view s, double& v, int32_t& code) noexcept;

// ---- floating point ------------------------------------------------------------------------------
enum TFloatFormat : uint8_t { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
enum TFloatValue : uint8_t { fvExtended, fvCurrency };

// A number as decimal digits: value = 0.Digits x 10^Exponent. Zero has no digits, Exponent 0 and is
// never negative. An infinity has Exponent FloatRecInf, a NaN FloatRecNan (no digits).
struct TFloatRec {
  int16_t Exponent = 0;
  bool Negative = false;
  char Digits[21] = {};  // '0'..'9', zero-terminated, no trailing zeros
};
inline constexpr int16_t FloatRecInf = 0x7FFF;
inline constexpr int16_t FloatRecNan = -0x8000;
// A double's shortest round-trip digits rounded (half away from zero) to at most Precision significant
// digits and at most Decimals digits after the decimal point.
void FloatToDecimal(TFloatRec& rec, double v, int precision, int decimals) noexcept;
// The exact digits of a currency value, rounded as above.
void FloatToDecimal(TFloatRec& rec, Currency v, int precision, int decimals) noexcept;

// General format with 15 significant digits ("NAN", "INF", "-INF" for the special values).
// FloatToStrF: Precision counts significant digits (2 to 18); Digits is the minimum number of exponent
// digits (0 to 4) for ffGeneral and ffExponent, the number of decimals (0 to 18) for the others. A
// fixed format whose integer part needs more than Precision digits falls back to scientific form.
UnicodeString FloatToStr(double v);
UnicodeString FloatToStr(double v, const TFormatSettings& fs);
UnicodeString FloatToStrF(double v, TFloatFormat format, int precision, int digits);
UnicodeString FloatToStrF(double v, TFloatFormat format, int precision, int digits, const TFormatSettings& fs);
// Pattern language: 0 # . , E+ E- e+ e-, quoted text, up to three sections (positive;negative;zero).
UnicodeString FormatFloat(std::u16string_view pattern, double v);
UnicodeString FormatFloat(std::u16string_view pattern, double v, const TFormatSettings& fs);
UnicodeString CurrToStr(Currency v);
UnicodeString CurrToStr(Currency v, const TFormatSettings& fs);
UnicodeString CurrToStrF(Currency v, TFloatFormat format, int digits);
UnicodeString CurrToStrF(Currency v, TFloatFormat format, int digits, const TFormatSettings& fs);
UnicodeString FormatCurr(std::u16string_view pattern, Currency v);
UnicodeString FormatCurr(std::u16string_view pattern, Currency v, const TFormatSettings& fs);
// The shortest text that reads back as the same double (for decimals and diagnostics): general
// format with up to 17 significant digits, "." as separator.
UnicodeString FloatToShortestStr(double v);

// Raises EConvertError "'%s' is not a valid floating point value".
double StrToFloat(std::u16string_view s);
double StrToFloat(std::u16string_view s, const TFormatSettings& fs);
double StrToFloatDef(std::u16string_view s, double def) noexcept;
bool TryStrToFloat(std::u16string_view s, double& v) noexcept;
bool TryStrToFloat(std::u16string_view s, double& v, const TFormatSettings& fs) noexcept;
// Text is read as a decimal and rounded half to even at four decimals (no detour through a double).
Currency StrToCurr(std::u16string_view s);
Currency StrToCurr(std::u16string_view s, const TFormatSettings& fs);
bool TryStrToCurr(std::u16string_view s, Currency& v) noexcept;
bool TryStrToCurr(std::u16string_view s, Currency& v, const TFormatSettings& fs) noexcept;
// The runtime's TextToFloat: leading and trailing blanks allowed, no thousands separators. A value
// beyond the double range is not valid; one below it reads as zero. With fvCurrency the text must fit
// a Currency and V receives it rounded to four decimals.
bool TextToFloat(std::u16string_view s, double& v, TFloatValue kind = fvExtended) noexcept;
bool TextToFloat(std::u16string_view s, double& v, TFloatValue kind, const TFormatSettings& fs) noexcept;

// ---- currency arithmetic -----------------------------------------------------------------------
// Conversions raise EOverflow when the value does not fit; rounding is half to even as the runtime's.
Currency DoubleToCurrency(double v);
double CurrencyToDouble(Currency v) noexcept;
Currency Int64ToCurrency(int64_t v);

}  // namespace Vesk
