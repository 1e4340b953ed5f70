/*
 * Answers name-to-ordinal and ordinal-to-name questions on type descriptions, and defines the type
 * information records of the built-in types. Each TypeInfo<T>() keeps one function-local static
 * record, built on first call and returned by address, so every call for a type yields the same
 * pointer.
 */
#include "Platform/Core/TypInfo.h"

#include <limits>

namespace Vesk {

// Negative, too large or non-enumeration input gives an empty string rather than throwing: for
// Boolean, 1 gives "True" and 2 gives "".
UnicodeString TTypeInfo::GetEnumName(int64_t value) const {
  if (Kind != tkEnumeration || value < 0 || static_cast<uint64_t>(value) >= EnumNames.size()) return UnicodeString();
  return UnicodeString(EnumNames[static_cast<std::size_t>(value)]);
}

// A linear scan that returns the first matching index, so with duplicate names the lower ordinal
// wins; a non-enumeration always gives -1.
int64_t TTypeInfo::GetEnumValue(std::u16string_view name) const noexcept {
  if (Kind != tkEnumeration) return -1;
  for (std::size_t i = 0; i < EnumNames.size(); ++i)
    if (SameText(std::u16string_view(EnumNames[i]), name)) return static_cast<int64_t>(i);
  return -1;
}

namespace {
// Fills only the fields that ordinal kinds use; the others keep their defaults.
TTypeInfo MakeOrdinal(TTypeKind kind, const char16_t* name, TOrdType ord, int64_t min, int64_t max) {
  TTypeInfo t;
  t.Kind = kind;
  t.Name = name;
  t.OrdType = ord;
  t.MinValue = min;
  t.MaxValue = max;
  return t;
}
}  // namespace

#define VESK_BUILTIN_TYPEINFO(T, init)         \
  template <>                                  \
  PTypeInfo TypeInfo<T>() noexcept {           \
    static const TTypeInfo info = init;        \
    return &info;                              \
  }

// BaseType points at the record being built: the static's address is valid inside its own
// initializer, so Boolean is its own base type.
template <>
PTypeInfo TypeInfo<bool>() noexcept {
  static const char16_t* const names[] = {u"False", u"True"};
  static const TTypeInfo info = [] {
    TTypeInfo t = MakeOrdinal(tkEnumeration, u"Boolean", otUByte, 0, 1);
    t.EnumNames = std::span<const char16_t* const>(names, 2);
    t.BaseType = &info;
    return t;
  }();
  return &info;
}
// UInt64's maximum is written as -1, which the signed MaxValue holds as the bit pattern of 2^64-1.
VESK_BUILTIN_TYPEINFO(int8_t, MakeOrdinal(tkInteger, u"ShortInt", otSByte, -128, 127))
VESK_BUILTIN_TYPEINFO(uint8_t, MakeOrdinal(tkInteger, u"Byte", otUByte, 0, 255))
VESK_BUILTIN_TYPEINFO(int16_t, MakeOrdinal(tkInteger, u"SmallInt", otSWord, -32768, 32767))
VESK_BUILTIN_TYPEINFO(uint16_t, MakeOrdinal(tkInteger, u"Word", otUWord, 0, 65535))
VESK_BUILTIN_TYPEINFO(int32_t, MakeOrdinal(tkInteger, u"Integer", otSLong, std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max()))
VESK_BUILTIN_TYPEINFO(uint32_t, MakeOrdinal(tkInteger, u"Cardinal", otULong, 0, std::numeric_limits<uint32_t>::max()))
VESK_BUILTIN_TYPEINFO(int64_t, MakeOrdinal(tkInt64, u"Int64", otSLong, std::numeric_limits<int64_t>::min(),
                                           std::numeric_limits<int64_t>::max()))
VESK_BUILTIN_TYPEINFO(uint64_t, MakeOrdinal(tkInt64, u"UInt64", otULong, 0, -1))
VESK_BUILTIN_TYPEINFO(char, MakeOrdinal(tkChar, u"AnsiChar", otUByte, 0, 255))
VESK_BUILTIN_TYPEINFO(char16_t, MakeOrdinal(tkWChar, u"Char", otUWord, 0, 65535))
VESK_BUILTIN_TYPEINFO(float, ([] { TTypeInfo t; t.Kind = tkFloat; t.Name = u"Single"; t.FloatType = ftSingle; return t; }()))
VESK_BUILTIN_TYPEINFO(double, ([] { TTypeInfo t; t.Kind = tkFloat; t.Name = u"Extended"; t.FloatType = ftExtended; return t; }()))
VESK_BUILTIN_TYPEINFO(UnicodeString, ([] { TTypeInfo t; t.Kind = tkUString; t.Name = u"string"; return t; }()))
VESK_BUILTIN_TYPEINFO(AnsiString, ([] { TTypeInfo t; t.Kind = tkLString; t.Name = u"AnsiString"; return t; }()))

}  // namespace Vesk
