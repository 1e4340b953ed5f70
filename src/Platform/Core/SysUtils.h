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

struct TFormatSettings {
  uint8_t CurrencyFormat = 0;      // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t NegCurrFormat = 1;       // 0..15 as the runtime numbers them
  char16_t ThousandSeparator = u',';
  char16_t DecimalSeparator = u'.';
  uint8_t CurrencyDecimals = 2;
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  char16_t ListSeparator = u',';
  UnicodeString CurrencyString = u"$";
  UnicodeString ShortDateFormat = u"dd/mm/yyyy";
  UnicodeString LongDateFormat = u"dddd, d mmmm yyyy";
  UnicodeString TimeAMString = u"AM";
  UnicodeString TimePMString = u"PM";
  UnicodeString ShortTimeFormat = u"hh:nn";
  UnicodeString LongTimeFormat = u"hh:nn:ss";
  UnicodeString ShortMonthNames[12];
  UnicodeString LongMonthNames[12];
  UnicodeString ShortDayNames[7];
  UnicodeString LongDayNames[7];
  uint16_t TwoDigitYearCenturyWindow = 50;

  // The settings Morvane uses everywhere (English names, "." and ",").
  static TFormatSettings Invariant();
};

// The process-wide settings; built once at start-up, read by every formatting routine.
TFormatSettings& FormatSettings() noexcept;

// ---- Format ---------------------------------------------------------------------------------------
// Directives: "%" [index ":"] ["-"] [width] ["." precision] type, types d u e f g n m p s x, "*" for a
// width or precision taken from the arguments, "%%" for "%". A bad directive, a missing argument or an
// argument of the wrong kind raises EConvertError "Format '%s' invalid or incompatible with argument".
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
// The runtime's Val: Code is 0 on success, else the 1-based position of the first bad character.
void Val(std::u16string_view s, int64_t& v, int32_t& code) noexcept;
void Val(std::u16string_view s, int32_t& v, int32_t& code) noexcept;
void Val(std::u16string_view s, double& v, int32_t& code) noexcept;

// ---- floating point ------------------------------------------------------------------------------
enum TFloatFormat : uint8_t { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
enum TFloatValue : uint8_t { fvExtended, fvCurrency };

// General format with 15 significant digits ("NAN", "INF", "-INF" for the special values).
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
// The shortest text that reads back as the same double (for decimals and diagnostics).
UnicodeString FloatToShortestStr(double v);

// Raises EConvertError "'%s' is not a valid floating point value".
double StrToFloat(std::u16string_view s);
double StrToFloat(std::u16string_view s, const TFormatSettings& fs);
double StrToFloatDef(std::u16string_view s, double def) noexcept;
bool TryStrToFloat(std::u16string_view s, double& v) noexcept;
bool TryStrToFloat(std::u16string_view s, double& v, const TFormatSettings& fs) noexcept;
Currency StrToCurr(std::u16string_view s);
bool TryStrToCurr(std::u16string_view s, Currency& v) noexcept;
// The runtime's TextToFloat: leading and trailing blanks allowed, no thousands separators.
bool TextToFloat(std::u16string_view s, double& v, TFloatValue kind = fvExtended) noexcept;
bool TextToFloat(std::u16string_view s, double& v, TFloatValue kind, const TFormatSettings& fs) noexcept;

// ---- currency arithmetic -----------------------------------------------------------------------
// Conversions raise EOverflow when the value does not fit; rounding is half to even as the runtime's.
Currency DoubleToCurrency(double v);
double CurrencyToDouble(Currency v) noexcept;
Currency Int64ToCurrency(int64_t v);

}  // namespace Vesk
