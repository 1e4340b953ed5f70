// Variant type codes: the OLE VT_ codes and the runtime's var* names for the same codes.
#pragma once

#include <cstdint>

namespace Vesk {

using VARTYPE = uint16_t;
using TVarType = uint16_t;

// OLE codes.
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I2 = 2;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_R4 = 4;
constexpr VARTYPE VT_R8 = 5;
constexpr VARTYPE VT_CY = 6;
constexpr VARTYPE VT_DATE = 7;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_DISPATCH = 9;
constexpr VARTYPE VT_ERROR = 10;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_VARIANT = 12;
constexpr VARTYPE VT_UNKNOWN = 13;
constexpr VARTYPE VT_DECIMAL = 14;
constexpr VARTYPE VT_I1 = 16;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_UI2 = 18;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_I8 = 20;
constexpr VARTYPE VT_UI8 = 21;
constexpr VARTYPE VT_INT = 22;
constexpr VARTYPE VT_UINT = 23;
constexpr VARTYPE VT_RECORD = 36;  // known only to be refused: there are no record descriptions here
constexpr VARTYPE VT_ARRAY = 0x2000;
constexpr VARTYPE VT_BYREF = 0x4000;
constexpr VARTYPE VT_TYPEMASK = 0x0FFF;

// The runtime's names. varString and varUString are the runtime's own string kinds (8-bit AnsiString
// and UTF-16 UnicodeString); they never cross a COM boundary (see VarToOle).
constexpr VARTYPE varEmpty = VT_EMPTY;
constexpr VARTYPE varNull = VT_NULL;
constexpr VARTYPE varSmallint = VT_I2;
constexpr VARTYPE varInteger = VT_I4;
constexpr VARTYPE varSingle = VT_R4;
constexpr VARTYPE varDouble = VT_R8;
constexpr VARTYPE varCurrency = VT_CY;
constexpr VARTYPE varDate = VT_DATE;
constexpr VARTYPE varOleStr = VT_BSTR;
constexpr VARTYPE varDispatch = VT_DISPATCH;
constexpr VARTYPE varError = VT_ERROR;
constexpr VARTYPE varBoolean = VT_BOOL;
constexpr VARTYPE varVariant = VT_VARIANT;
constexpr VARTYPE varUnknown = VT_UNKNOWN;
constexpr VARTYPE varDecimal = VT_DECIMAL;
constexpr VARTYPE varShortInt = VT_I1;
constexpr VARTYPE varByte = VT_UI1;
constexpr VARTYPE varWord = VT_UI2;
constexpr VARTYPE varLongWord = VT_UI4;
constexpr VARTYPE varUInt32 = VT_UI4;
constexpr VARTYPE varInt64 = VT_I8;
constexpr VARTYPE varUInt64 = VT_UI8;
constexpr VARTYPE varString = 0x0100;
constexpr VARTYPE varUString = 0x0102;
constexpr VARTYPE varTypeMask = VT_TYPEMASK;
constexpr VARTYPE varArray = VT_ARRAY;
constexpr VARTYPE varByRef = VT_BYREF;

// The OLE Boolean: -1 is true, 0 false (any non-zero value reads as true).
using VARIANT_BOOL = int16_t;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// The OLE DECIMAL: a 96-bit unsigned integer (Hi32:Lo64) divided by 10^Scale (0..28), with a sign.
struct TOleDecimal {
  uint16_t Reserved = 0;
  uint8_t Scale = 0;
  uint8_t Sign = 0;  // 0 or DECIMAL_NEG
  uint32_t Hi32 = 0;
  uint64_t Lo64 = 0;

  static constexpr uint8_t DECIMAL_NEG = 0x80;
  static constexpr uint8_t MaxScale = 28;

  constexpr bool IsZero() const noexcept { return Hi32 == 0 && Lo64 == 0; }
  constexpr bool IsNegative() const noexcept { return (Sign & DECIMAL_NEG) != 0 && !IsZero(); }
  // Same value (1.50 equals 1.5; -0 equals 0).
  friend bool operator==(const TOleDecimal& a, const TOleDecimal& b) noexcept;
};
static_assert(sizeof(TOleDecimal) == 16);

}  // namespace Vesk
