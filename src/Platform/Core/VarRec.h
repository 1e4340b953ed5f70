// TVarRec: one element of an argument array of mixed types ("array of const"), as Format takes it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "Platform/Core/Objects.h"

namespace Vesk {

class IInterface;
class Variant;

// Currency: a 64-bit integer holding the value times 10,000.
struct Currency {
  int64_t Value = 0;  // scaled by 10,000
  static constexpr int64_t Scale = 10000;
  static constexpr Currency FromScaled(int64_t v) noexcept { return Currency{v}; }
  friend constexpr bool operator==(Currency a, Currency b) noexcept { return a.Value == b.Value; }
  friend constexpr auto operator<=>(Currency a, Currency b) noexcept { return a.Value <=> b.Value; }
};

enum TVarRecType : uint8_t {
  vtInteger = 0,
  vtBoolean = 1,
  vtChar = 2,
  vtExtended = 3,
  vtString = 4,
  vtPointer = 5,
  vtPChar = 6,
  vtObject = 7,
  vtClass = 8,
  vtWideChar = 9,
  vtPWideChar = 10,
  vtAnsiString = 11,
  vtCurrency = 12,
  vtVariant = 13,
  vtInterface = 14,
  vtWideString = 15,
  vtInt64 = 16,
  vtUnicodeString = 17,
};

// Holds its scalars by value and its strings as raw payload pointers (no count): an argument array
// lives no longer than the call that reads it.
struct TVarRec {
  TVarRecType VType = vtPointer;
  union {
    int32_t VInteger;
    bool VBoolean;
    char VChar;
    double VExtended;
    void* VPointer;
    const char* VPChar;
    TObject* VObject;
    TClass VClass;
    char16_t VWideChar;
    const char16_t* VPWideChar;
    const char* VAnsiString;       // payload of an AnsiString (null = empty)
    Currency VCurrency;
    const Variant* VVariant;
    IInterface* VInterface;
    const char16_t* VUnicodeString;  // payload of a UnicodeString (null = empty)
    int64_t VInt64;
  };

  TVarRec() noexcept : VPointer(nullptr) {}
  TVarRec(int32_t v) noexcept : VType(vtInteger), VInteger(v) {}
  TVarRec(uint32_t v) noexcept : VType(vtInt64), VInt64(v) {}
  TVarRec(int64_t v) noexcept : VType(vtInt64), VInt64(v) {}
  TVarRec(uint64_t v) noexcept : VType(vtInt64), VInt64(static_cast<int64_t>(v)) {}
  // The other 64-bit spelling where it is a distinct type from int64_t.
  template <class T>
    requires((std::is_same_v<T, long long> || std::is_same_v<T, unsigned long long>) && !std::is_same_v<T, int64_t> &&
             !std::is_same_v<T, uint64_t>)
  TVarRec(T v) noexcept : VType(vtInt64), VInt64(static_cast<int64_t>(v)) {}
  TVarRec(int16_t v) noexcept : VType(vtInteger), VInteger(v) {}
  TVarRec(uint16_t v) noexcept : VType(vtInteger), VInteger(v) {}
  TVarRec(uint8_t v) noexcept : VType(vtInteger), VInteger(v) {}
  TVarRec(bool v) noexcept : VType(vtBoolean), VBoolean(v) {}
  TVarRec(double v) noexcept : VType(vtExtended), VExtended(v) {}
  TVarRec(char v) noexcept : VType(vtChar), VChar(v) {}
  TVarRec(char16_t v) noexcept : VType(vtWideChar), VWideChar(v) {}
  TVarRec(const char* v) noexcept : VType(vtPChar), VPChar(v) {}
  TVarRec(const char16_t* v) noexcept : VType(vtPWideChar), VPWideChar(v) {}
  TVarRec(const UnicodeString& v) noexcept : VType(vtUnicodeString), VUnicodeString(v.RawData()) {}
  TVarRec(const AnsiString& v) noexcept : VType(vtAnsiString), VAnsiString(v.RawData()) {}
  TVarRec(Currency v) noexcept : VType(vtCurrency), VCurrency(v) {}
  TVarRec(const Variant& v) noexcept : VType(vtVariant), VVariant(&v) {}
  TVarRec(IInterface* v) noexcept : VType(vtInterface), VInterface(v) {}
  TVarRec(TClass v) noexcept : VType(vtClass), VClass(v) {}
  template <class T>
    requires std::is_base_of_v<TObject, T>
  TVarRec(T* v) noexcept : VType(vtObject), VObject(v) {}
  TVarRec(void* v) noexcept : VType(vtPointer), VPointer(v) {}
  TVarRec(std::nullptr_t) noexcept : VType(vtPointer), VPointer(nullptr) {}

  // Views of the string kinds (empty for a null payload).
  std::u16string_view UnicodeView() const noexcept { return UnicodeString::PayloadView(VUnicodeString); }
  std::string_view AnsiView() const noexcept { return AnsiString::PayloadView(VAnsiString); }
};

using TVarRecs = std::span<const TVarRec>;

namespace Detail {
// Turns a Variant argument into text for Format. The Variant library sets it when it starts; the core
// cannot call into that library itself (it sits below it).
using TVariantToTextHook = UnicodeString (*)(const Variant&);
extern TVariantToTextHook GVariantToText;
}  // namespace Detail

}  // namespace Vesk
