// Exact decimal numbers: TDecimal (up to 32 significant digits) and TUnsignedSmallDecimal (16 digits, the
// uncertainty of a decimal quantity).
//
// Digits are packed four bits each, the first digit in the top four bits of the first word. A decimal is
// always normalised (a non-zero value has a non-zero first digit, zero has all fields 0), so that a
// value has exactly one representation and equality is equality of the fields.
#pragma once

#include <cstdint>
#include <string_view>

#include "Platform/Core/Strings.h"
#include "Platform/Core/VarRec.h"
#include "Utils/ucstUtilsMessages.h"

namespace Vesk {

enum TConversionResult : uint8_t { cOk, cOverflow, cFractional };

// Display styles of DecimalToStr.
enum TDF : uint8_t {
  NormSig,                   // significant digits, plain, trailing zeros kept
  NormMarkSigZero,           // as NormSig; a last significant 0 before the point gets U+0332
  NormSigNoTrailingZero,     // significant digits, plain, trailing zeros dropped
  LimitedDecimalPlaces,      // at most Digits decimal places, trailing zeros dropped
  FixedDecimalPlaces,        // exactly Digits decimal places
  Scientific,                // one integer digit and an exponent
  ScientificNoTrailingZero,  // as Scientific, trailing zeros dropped
  Enginering,                // one to three integer digits and an exponent divisible by 3
  EngineringNoTrailingZero,  // as Enginering, trailing zeros dropped
  EngineringMarkSigZero,     // as Enginering, with the mark of NormMarkSigZero
};

struct TUnsignedSmallDecimal;

struct TDecimal {
  uint64_t RecHighValue = 0;  // digits 1 to 16
  uint64_t RecLowValue = 0;   // digits 17 to 32
  int16_t RecExponent = 0;    // power of ten of digit position 32
  int16_t RecSign = 0;        // -1, 0 or 1

  static TDecimal Create(int64_t Value) noexcept;
  static TDecimal Create(uint64_t Value) noexcept;
  // Plain integer literals would otherwise be ambiguous between the two 64-bit forms.
  static TDecimal Create(int32_t Value) noexcept { return Create(static_cast<int64_t>(Value)); }
  static TDecimal Create(uint32_t Value) noexcept { return Create(static_cast<uint64_t>(Value)); }
  static TDecimal Create(Currency Value) noexcept;
  // Through the double's shortest round-trip digits, all of them (a decimal holds every double's,
  // subnormals included). Zero, -0.0, infinities and NaN give zero.
  static TDecimal Create(double Value) noexcept;
  // Count digit values (0..9, most significant first); Exponent is the power of ten of the last one.
  // More than 32 digits are rounded half up on the 33rd.
  static TDecimal Create(const uint8_t* Decimals, int32_t Count, int16_t Exponent, bool IsNegative) noexcept;

  // Parses number text ("." or "," as separator, optional exponent). False, leaving the decimal unchanged,
  // for text that is no number and for a value whose exponent the record cannot hold.
  bool FromString(std::u16string_view Value) noexcept;

  // The magnitude (sign ignored) as an unsigned 64-bit integer.
  TConversionResult IntValueNS(uint64_t& ConvertedValue) const noexcept;
  // The nearest double: below the double range 0, beyond it cOverflow (ConvertedValue untouched).
  TConversionResult ExtendedValue(double& ConvertedValue) const noexcept;
  // Rounds half up (on the magnitude) to SignificantDigits digits; 32 or more changes nothing, and 0
  // leaves either zero or one unit of the first digit's next higher place.
  void RoundTo(uint8_t SignificantDigits) noexcept;

  bool IsZero() const noexcept { return RecSign == 0; }
  // The value as a double (0.0 for zero); beyond the double range EOverflow "Overflowed".
  explicit operator double() const;
  // The first 16 digits, rounded up when the dropped ones are more than half a unit; raises
  // EDecimalConvert "Invalid operation" for a negative value.
  explicit operator TUnsignedSmallDecimal() const;

  friend bool operator==(const TDecimal& A, const TDecimal& B) noexcept {
    return A.RecSign == B.RecSign && A.RecExponent == B.RecExponent && A.RecHighValue == B.RecHighValue &&
           A.RecLowValue == B.RecLowValue;
  }
  friend bool operator<(const TDecimal& A, const TDecimal& B) noexcept { return Compare(A, B) < 0; }
  friend bool operator<=(const TDecimal& A, const TDecimal& B) noexcept { return Compare(A, B) <= 0; }
  friend bool operator>(const TDecimal& A, const TDecimal& B) noexcept { return Compare(A, B) > 0; }
  friend bool operator>=(const TDecimal& A, const TDecimal& B) noexcept { return Compare(A, B) >= 0; }
  TDecimal operator-() const noexcept {
    TDecimal R = *this;
    R.RecSign = static_cast<int16_t>(-R.RecSign);
    return R;
  }
  TDecimal operator+() const noexcept { return *this; }

  // -1, 0 or 1 as A is less than, equal to or greater than B.
  static int Compare(const TDecimal& A, const TDecimal& B) noexcept;
};
static_assert(sizeof(TDecimal) == 24);

struct TUnsignedSmallDecimal {
  uint64_t RecValue = 0;    // 16 digits, the first in the top four bits
  int16_t RecExponent = 0;  // power of ten of digit position 16

  // Up to 16 digits; more are rounded half up on the 17th. Count 0 gives zero.
  static TUnsignedSmallDecimal Create(const uint8_t* Decimals, int32_t Count, int16_t Exponent) noexcept;
  // The double's digits as TDecimal::Create (double) finds them, rounded to 16 digits. +0.0, +infinity
  // and NaN give zero; a negative value (-0.0 included) raises EDecimalConvert "Invalid operation".
  static TUnsignedSmallDecimal Create(double Value);

  bool IsZero() const noexcept { return RecValue == 0; }
  explicit operator TDecimal() const noexcept;
  explicit operator double() const;

  friend bool operator==(const TUnsignedSmallDecimal& A, const TUnsignedSmallDecimal& B) noexcept = default;
};
static_assert(sizeof(TUnsignedSmallDecimal) == 16);

// The decimal as a double (0.0 for zero); beyond the double range EOverflow "Overflowed".
double DecimalToExtended(const TDecimal& D);

// Scale := the scientific exponent (31 for zero); the result is D moved into [1, 10) in magnitude.
TDecimal ExtractDecimalScale(const TDecimal& D, int16_t& Scale) noexcept;
// D times 10^Scale (exponent arithmetic wraps in 16 bits, as the record holds it).
TDecimal ScaleDecimal(const TDecimal& D, int16_t Scale) noexcept;

// Formats D in one of the ten styles. ThousandSeparator #0 means no grouping.
UnicodeString DecimalToStr(const TDecimal& D, int32_t Digits, TDF Style, bool SuperscriptExponent,
                           char16_t DecimalSeparator, char16_t ThousandSeparator);
// DecimalToStr with the process's decimal separator and no grouping.
UnicodeString DecimalToStrDefaultSeparators(const TDecimal& D, int32_t Digits, TDF Style, bool SuperscriptExponent);

}  // namespace Vesk
