// Run-time type descriptions: what the system knows of a type when it only has its type information
// (enumeration names, ordinal ranges, float kinds). One TTypeInfo record per type, built on first use.
#pragma once

#include <cstdint>
#include <span>

#include "Platform/Core/Strings.h"

namespace Vesk {

enum TTypeKind : uint8_t {
  tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkString, tkSet, tkClass, tkMethod, tkWChar,
  tkLString, tkWString, tkVariant, tkArray, tkRecord, tkInterface, tkInt64, tkDynArray, tkUString,
  tkClassRef, tkPointer, tkProcedure
};
enum TOrdType : uint8_t { otSByte, otUByte, otSWord, otUWord, otSLong, otULong };
enum TFloatType : uint8_t { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };

struct TTypeInfo {
  TTypeKind Kind = tkUnknown;
  const char16_t* Name = u"";
  TOrdType OrdType = otSLong;             // tkInteger, tkChar, tkWChar, tkEnumeration
  TFloatType FloatType = ftDouble;        // tkFloat
  int64_t MinValue = 0;                   // ordinal kinds and tkInt64; UInt64's MaxValue holds the bits of 2^64-1
  int64_t MaxValue = 0;
  std::span<const char16_t* const> EnumNames;  // tkEnumeration: value names by ordinal
  const TTypeInfo* BaseType = nullptr;    // an enumeration's base type (itself for its own), a set's element type

  // The name of an enumeration value; empty when out of range or not an enumeration.
  UnicodeString GetEnumName(int64_t value) const;
  // The ordinal of an enumeration value name (ASCII case-insensitive), or -1.
  int64_t GetEnumValue(std::u16string_view name) const noexcept;
};
using PTypeInfo = const TTypeInfo*;

// The type information of T; specialised for the built-in types and, through the macros below, for
// enumerations and records of the system.
template <class T>
PTypeInfo TypeInfo() noexcept;

// The type's name at compile time (as its type information spells it), for binding tables; declared
// with the type information.
template <class T>
struct TTypeNameOf;

namespace Detail {
// "Vesk::TDF" -> "TDF": type names are shown without their C++ namespace.
constexpr const char16_t* UnqualifiedName(const char16_t* s) noexcept {
  const char16_t* r = s;
  for (const char16_t* p = s; *p; ++p)
    if (*p == u':') r = p + 1;
  return r;
}
}  // namespace Detail

#define VESK_DECLARE_BUILTIN_TYPEINFO(T) \
  template <>                            \
  PTypeInfo TypeInfo<T>() noexcept;
VESK_DECLARE_BUILTIN_TYPEINFO(bool)
VESK_DECLARE_BUILTIN_TYPEINFO(int8_t)
VESK_DECLARE_BUILTIN_TYPEINFO(uint8_t)
VESK_DECLARE_BUILTIN_TYPEINFO(int16_t)
VESK_DECLARE_BUILTIN_TYPEINFO(uint16_t)
VESK_DECLARE_BUILTIN_TYPEINFO(int32_t)
VESK_DECLARE_BUILTIN_TYPEINFO(uint32_t)
VESK_DECLARE_BUILTIN_TYPEINFO(int64_t)
VESK_DECLARE_BUILTIN_TYPEINFO(uint64_t)
VESK_DECLARE_BUILTIN_TYPEINFO(float)
VESK_DECLARE_BUILTIN_TYPEINFO(double)
VESK_DECLARE_BUILTIN_TYPEINFO(char)
VESK_DECLARE_BUILTIN_TYPEINFO(char16_t)
VESK_DECLARE_BUILTIN_TYPEINFO(UnicodeString)
VESK_DECLARE_BUILTIN_TYPEINFO(AnsiString)
#undef VESK_DECLARE_BUILTIN_TYPEINFO

}  // namespace Vesk

// Defines TypeInfo<E>() for an enumeration whose values run from 0 in the order of the names given:
//   VESK_ENUM_TYPEINFO(TDF, u"NormSig", u"NormMarkSigZero", ...)
// Use at namespace scope outside namespace Vesk, in one .cpp file, with a declaration
// VESK_DECLARE_TYPEINFO(E) in the header that declares E.
#define VESK_DECLARE_TYPEINFO(E)                                          \
  template <>                                                             \
  ::Vesk::PTypeInfo Vesk::TypeInfo<E>() noexcept;                         \
  template <>                                                             \
  struct Vesk::TTypeNameOf<E> {                                           \
    static constexpr const char16_t* Name = ::Vesk::Detail::UnqualifiedName(u## #E); \
  };

#define VESK_ENUM_TYPEINFO(E, ...)                                                          \
  template <>                                                                               \
  ::Vesk::PTypeInfo Vesk::TypeInfo<E>() noexcept {                                          \
    static const char16_t* const names_[] = {__VA_ARGS__};                                  \
    static const ::Vesk::TTypeInfo info_ = [] {                                             \
      ::Vesk::TTypeInfo t;                                                                  \
      t.Kind = ::Vesk::tkEnumeration;                                                       \
      t.Name = ::Vesk::Detail::UnqualifiedName(u## #E);                                     \
      t.BaseType = &info_;                                                                  \
      constexpr std::size_t n_ = sizeof(names_) / sizeof(names_[0]);                        \
      t.OrdType = n_ <= 256 ? ::Vesk::otUByte : ::Vesk::otUWord;                            \
      t.MinValue = 0;                                                                       \
      t.MaxValue = static_cast<int64_t>(n_) - 1;                                            \
      t.EnumNames = std::span<const char16_t* const>(names_, n_);                           \
      return t;                                                                             \
    }();                                                                                    \
    return &info_;                                                                          \
  }

// Defines TypeInfo<R>() for a record type (the system only needs its kind and name).
#define VESK_RECORD_TYPEINFO(R)                                \
  template <>                                                  \
  ::Vesk::PTypeInfo Vesk::TypeInfo<R>() noexcept {             \
    static const ::Vesk::TTypeInfo info_ = [] {                \
      ::Vesk::TTypeInfo t;                                     \
      t.Kind = ::Vesk::tkRecord;                               \
      t.Name = ::Vesk::Detail::UnqualifiedName(u## #R);        \
      return t;                                                \
    }();                                                       \
    return &info_;                                             \
  }
