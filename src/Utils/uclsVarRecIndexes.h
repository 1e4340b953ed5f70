// Boxed-value mappings: hash indexes from a key to a value whose keys and values come from value
// providers. FindValue and MapValue read the key (and value) through the provider's typed getter,
// look it up, and hand the stored value to a result cache. The order of their checks is fixed: key,
// then value, then the lookup, then the already-exists error, then the previous value, then the store;
// an exception leaves the mapping unchanged.
//
// Each class is one key kind (Int64, decimal quantity, AnsiString, string) with one letter-case rule
// and one value kind (Int64, object, AnsiString, string, result cache). The key rules hash with the
// addressing hashes and compare exactly as they hash:
//   case-sensitive keys               exact
//   case-insensitive string keys and  A-Z folded
//   AnsiString keys with boxed values
//   the other case-insensitive        code page 1252 characters folded by Unicode simple case folding
//   AnsiString keys
// Object values are not owned. A decimal-quantity key keeps its unit, so that mapping reports its
// keys' units to the unit register's clean-up.
#pragma once

#include <cstdint>

#include "Platform/Core/Sets.h"
#include "Utils/uclsHashUtils.h"
#include "Utils/uclsUnitUtils.h"
#include "Utils/uclsUtilsExceptions.h"
#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

inline constexpr const char16_t* SMappingKeyConvert = u"Could not acquire key";
inline constexpr const char16_t* SMappingKeyNotFound = u"Could not find key ";
inline constexpr const char16_t* SMappingValueConvert = u"Value could not be converted";
inline constexpr const char16_t* SMappingKeyAlreadyExists = u"Key already exists";
inline constexpr const char16_t* SMappingNotImplemented = u"%s: not implemented";

enum class TFindOption : uint8_t { NoErrorOnNotFound, NoKeyConvertError };
using TFindOptions = TSet<TFindOption, 8>;
enum class TMappingOption : uint8_t { NoErrorOnExist, NoKeyConvertError, NoValueConvertError, DiscardOnExist };
using TMappingOptions = TSet<TMappingOption, 8>;

class TAbstractBoxedValueMappingHashIndex : public TAbstractHashIndex {
  VESK_CLASS(TAbstractBoxedValueMappingHashIndex, TAbstractHashIndex)
  explicit TAbstractBoxedValueMappingHashIndex(TRecordFinalizer Finalizer = {}) : TAbstractHashIndex(Finalizer) {}
  // True when the key is present; the stored value goes to the cache PreviousValue designates.
  virtual bool FindValue(IValueProvider* KeyVP, PPResultCache PreviousValue, TFindOptions RaiseFindErrorKinds) = 0;
  // True when the key was present already (its value replaced unless DiscardOnExist), False when new.
  virtual bool MapValue(IValueProvider* KeyVP, IValueProvider* ValueVP, PPResultCache PreviousValue,
                        TMappingOptions MappingOptions) = 0;
};

// Every operation raises "TMappingBoxedValueToBoxedValue.<operation>: not implemented".
class TMappingBoxedValueToBoxedValue : public TAbstractBoxedValueMappingHashIndex {
  VESK_CLASS(TMappingBoxedValueToBoxedValue, TAbstractBoxedValueMappingHashIndex)
  TMappingBoxedValueToBoxedValue() = default;
  bool FindValue(IValueProvider* KeyVP, PPResultCache PreviousValue, TFindOptions RaiseFindErrorKinds) override;
  bool MapValue(IValueProvider* KeyVP, IValueProvider* ValueVP, PPResultCache PreviousValue,
                TMappingOptions MappingOptions) override;

 protected:
  void InitializeParams(TAbstractHashIndexParamsRecord& Params) override;
  bool Compare(const void* Parameter, const void* Data, uint32_t HashValue) override;
  uint32_t DetermineHashValue(const void* Data) override;
  uint32_t DetermineParameterHashValue(const void* Parameter) override;
  void InitializeData(void* Data, const void* Parameter, uint32_t HashValue) override;
};

namespace Detail {

// ---- value kinds: how a value is read from a provider and handed to a result cache -------------------

struct TInt64ValueKind {
  using T = int64_t;
  static TProviderResult Read(IValueProvider* VP, T& V) { return VP->GetValue(V); }
  static void ToCache(const T& V, TResultCache& C) {
    C.RecValue.VInt64 = V;
    C.RecValue.VType = bxInt64;
  }
  static void Clear(T&) noexcept {}
};
struct TObjectValueKind {
  using T = TObject*;
  static TProviderResult Read(IValueProvider* VP, T& V) { return VP->GetValue(V); }
  static void ToCache(const T& V, TResultCache& C) {
    C.RecValue.VObject = V;
    C.RecValue.VType = bxObject;
  }
  static void Clear(T&) noexcept {}
};
struct TAnsiStringValueKind {
  using T = AnsiString;
  static TProviderResult Read(IValueProvider* VP, T& V) { return VP->GetValue(V); }
  static void ToCache(const T& V, TResultCache& C) { C.RecValue.SetAnsiString(V); }
  static void Clear(T& V) noexcept { V = T(); }
};
struct TUnicodeStringValueKind {
  using T = UnicodeString;
  static TProviderResult Read(IValueProvider* VP, T& V) { return VP->GetValue(V); }
  static void ToCache(const T& V, TResultCache& C) { C.RecValue.SetUnicodeString(V); }
  static void Clear(T& V) noexcept { V = T(); }
};
// A boxed value with the result its provider gave; never a value failure.
struct TBoxedValueKind {
  using T = TResultCache;
  static TProviderResult Read(IValueProvider* VP, T& V) {
    TBoxedValue B;
    const TProviderResult R = VP->GetValue(B);
    if (HasValue(R)) V.RecValue = B;
    V.RecValueStatus = R;
    return sOk;
  }
  static void Clear(T& V) noexcept { ClearResultCache(V); }
};

// ---- key rules: how a key is read, hashed and compared ----------------------------------------------

struct TInt64KeyRule {
  using T = int64_t;
  static uint32_t Hash(const T& K) noexcept { return static_cast<uint32_t>(K) * 1660840703u; }
  static bool Equal(const T& A, const T& B) noexcept { return A == B; }
};
struct TDecimalQuantityKeyRule {
  using T = TDecimalQuantity;
  static uint32_t Hash(const T& K) noexcept { return K.HashValue(); }
  // Equal values and the same unit; the uncertainty takes no part.
  static bool Equal(const T& A, const T& B) noexcept { return A.RecValue == B.RecValue && A.RecUnit == B.RecUnit; }
};
bool SameCp1252FoldedText(std::string_view A, std::string_view B) noexcept;

template <class S, uint32_t (*HashOf)(typename S::view_type) noexcept, bool (*EqualOf)(typename S::view_type, typename S::view_type) noexcept>
struct TStringKeyRule {
  using T = S;
  static uint32_t Hash(const T& K) noexcept { return HashOf(K.view()); }
  static bool Equal(const T& A, const T& B) noexcept { return EqualOf(A.view(), B.view()); }
};
inline bool SameBytes(std::string_view A, std::string_view B) noexcept { return A == B; }
inline bool SameChars(std::u16string_view A, std::u16string_view B) noexcept { return A == B; }
inline bool SameAsciiText(std::string_view A, std::string_view B) noexcept { return SameText(A, B); }
inline bool SameAsciiText16(std::u16string_view A, std::u16string_view B) noexcept { return SameText(A, B); }
// The addressing hashes, one per rule. Their signatures are overloaded, so each is taken through a
// function of its own.
inline uint32_t HashAnsiExact(std::string_view S) noexcept { return AddressHash(S); }
inline uint32_t HashAnsiAscii(std::string_view S) noexcept { return AddressHashAsciiCase(S); }
inline uint32_t HashAnsiFold(std::string_view S) noexcept { return AddressHashFoldCase(S); }
inline uint32_t HashUnicodeExact(std::u16string_view S) noexcept { return AddressHash(S); }
inline uint32_t HashUnicodeAscii(std::u16string_view S) noexcept { return AddressHashAsciiCase(S); }

using TAnsiExactKeyRule = TStringKeyRule<AnsiString, HashAnsiExact, SameBytes>;
using TAnsiAsciiKeyRule = TStringKeyRule<AnsiString, HashAnsiAscii, SameAsciiText>;
using TAnsiFoldKeyRule = TStringKeyRule<AnsiString, HashAnsiFold, SameCp1252FoldedText>;
using TUnicodeExactKeyRule = TStringKeyRule<UnicodeString, HashUnicodeExact, SameChars>;
using TUnicodeAsciiKeyRule = TStringKeyRule<UnicodeString, HashUnicodeAscii, SameAsciiText16>;

template <class TKey, class TValue>
struct TMappingDataRecord {
  TKey RecKey;
  TValue RecValue;
};

enum class TMappingError : uint8_t { KeyConvert, KeyNotFound, ValueConvert, KeyAlreadyExists };
[[noreturn]] void RaiseMapping(TMappingError Error);

// The value-type class: the record, the reading of keys and values, and the two operations. Hashing
// and comparing are the key rule's (TMappingKeyRuleImpl).
template <class TKey, class ValueKind>
class TMappingValueImpl : public TAbstractBoxedValueMappingHashIndex {
 public:
  using TRecord = TMappingDataRecord<TKey, typename ValueKind::T>;
  explicit TMappingValueImpl(TRecordFinalizer Finalizer = {&FinalizeMapping, nullptr})
      : TAbstractBoxedValueMappingHashIndex(Finalizer) {}

  bool FindValue(IValueProvider* KeyVP, PPResultCache PreviousValue, TFindOptions RaiseFindErrorKinds) override {
    TKey Key{};
    if (!ReadKey(KeyVP, Key, !RaiseFindErrorKinds.Contains(TFindOption::NoKeyConvertError))) return false;
    void* Data;
    if (Find(&Key, Data, false)) {
      ToPrevious(static_cast<TRecord*>(Data)->RecValue, PreviousValue);
      return true;
    }
    if (!RaiseFindErrorKinds.Contains(TFindOption::NoErrorOnNotFound)) RaiseMapping(TMappingError::KeyNotFound);
    return false;
  }

  bool MapValue(IValueProvider* KeyVP, IValueProvider* ValueVP, PPResultCache PreviousValue,
                TMappingOptions MappingOptions) override {
    TKey Key{};
    if (!ReadKey(KeyVP, Key, !MappingOptions.Contains(TMappingOption::NoKeyConvertError))) return false;
    TValueHolder Value;
    if (ValueKind::Read(ValueVP, Value.V) != sOk) {
      if (!MappingOptions.Contains(TMappingOption::NoValueConvertError)) RaiseMapping(TMappingError::ValueConvert);
      return false;
    }
    void* Data;
    const bool Existed = Find(&Key, Data, true);
    auto* Rec = static_cast<TRecord*>(Data);
    if (Existed) {
      if (!MappingOptions.Contains(TMappingOption::NoErrorOnExist)) RaiseMapping(TMappingError::KeyAlreadyExists);
      ToPrevious(Rec->RecValue, PreviousValue);
      if (MappingOptions.Contains(TMappingOption::DiscardOnExist)) return true;
      ValueKind::Clear(Rec->RecValue);
    }
    Value.MoveTo(Rec->RecValue);
    return Existed;
  }

 protected:
  void InitializeParams(TAbstractHashIndexParamsRecord& Params) override { Params.RecDataRecordSize = sizeof(TRecord); }
  void InitializeData(void* Data, const void* Parameter, uint32_t) override {
    new (Data) TRecord{*static_cast<const TKey*>(Parameter), typename ValueKind::T{}};
  }
  // The value kind releases the value (a result cache's box has no destructor of its own), then the
  // record's destructor the key.
  static void FinalizeMapping(void*, void* Data, bool) {
    auto* Rec = static_cast<TRecord*>(Data);
    ValueKind::Clear(Rec->RecValue);
    Rec->~TRecord();
  }

 private:
  // Releases a value read but not stored (an error after reading it).
  struct TValueHolder {
    typename ValueKind::T V{};
    bool Owned = true;
    ~TValueHolder() {
      if (Owned) ValueKind::Clear(V);
    }
    void MoveTo(typename ValueKind::T& Target) {
      Target = std::move(V);
      if constexpr (std::is_trivially_copyable_v<typename ValueKind::T>) Owned = false;
    }
  };
  static bool ReadKey(IValueProvider* KeyVP, TKey& Key, bool Raise) {
    // Anything but sOk, a lossy conversion too, would look up another key than the one given.
    if (KeyVP && KeyVP->GetValue(Key) == sOk) return true;
    if (Raise) RaiseMapping(TMappingError::KeyConvert);
    return false;
  }
  static void ToPrevious(const typename ValueKind::T& Stored, PPResultCache PreviousValue) {
    if (PreviousValue == nullptr || *PreviousValue == nullptr) return;
    TResultCache& C = **PreviousValue;
    ClearResultCache(C);
    if constexpr (std::is_same_v<typename ValueKind::T, TResultCache>) {
      if (HasValue(Stored.RecValueStatus)) CopyBoxedValue(C.RecValue, Stored.RecValue);
      C.RecValueStatus = Stored.RecValueStatus;
    } else {
      ValueKind::ToCache(Stored, C);
      C.RecValueStatus = sOk;
    }
  }
};

template <class Base, class KeyRule>
class TMappingKeyRuleImpl : public Base {
 public:
  using Base::Base;

 protected:
  using TKey = typename KeyRule::T;
  bool Compare(const void* Parameter, const void* Data, uint32_t) override {
    return KeyRule::Equal(*static_cast<const TKey*>(Parameter), *static_cast<const TKey*>(Data));
  }
  uint32_t DetermineHashValue(const void* Data) override { return KeyRule::Hash(*static_cast<const TKey*>(Data)); }
  uint32_t DetermineParameterHashValue(const void* Parameter) override {
    return KeyRule::Hash(*static_cast<const TKey*>(Parameter));
  }
};

using TInt64ToInt64Base = TMappingKeyRuleImpl<TMappingValueImpl<int64_t, TInt64ValueKind>, TInt64KeyRule>;
using TInt64ToObjectBase = TMappingKeyRuleImpl<TMappingValueImpl<int64_t, TObjectValueKind>, TInt64KeyRule>;
using TDecimalQuantityToObjectBase =
    TMappingKeyRuleImpl<TMappingValueImpl<TDecimalQuantity, TObjectValueKind>, TDecimalQuantityKeyRule>;
using TStringToStringBase = TMappingValueImpl<AnsiString, TAnsiStringValueKind>;
using TStringToInt64Base = TMappingValueImpl<AnsiString, TInt64ValueKind>;
using TStringToBoxedValueBase = TMappingValueImpl<AnsiString, TBoxedValueKind>;
using TUnicodeStringToUnicodeStringBase = TMappingValueImpl<UnicodeString, TUnicodeStringValueKind>;
using TUnicodeStringToInt64Base = TMappingValueImpl<UnicodeString, TInt64ValueKind>;
using TUnicodeStringToObjectBase = TMappingValueImpl<UnicodeString, TObjectValueKind>;
using TUnicodeStringToBoxedValueBase = TMappingValueImpl<UnicodeString, TBoxedValueKind>;

}  // namespace Detail

class TMappingInt64ToInt64 : public Detail::TInt64ToInt64Base {
  VESK_CLASS(TMappingInt64ToInt64, Detail::TInt64ToInt64Base)
};
class TMappingInt64ToObject : public Detail::TInt64ToObjectBase {
  VESK_CLASS(TMappingInt64ToObject, Detail::TInt64ToObjectBase)
};
// Keeps its keys' units: reports them to the unit register's clean-up while it lives.
class TMappingDecimalQuantityToObject : public Detail::TDecimalQuantityToObjectBase {
  VESK_CLASS(TMappingDecimalQuantityToObject, Detail::TDecimalQuantityToObjectBase)
  TMappingDecimalQuantityToObject();
  ~TMappingDecimalQuantityToObject() override;

 protected:
  void InitializeData(void* Data, const void* Parameter, uint32_t HashValue) override;

 private:
  static void FinalizeKeyUnit(void*, void* Data, bool Clearing);
  void ReportUnits(TUsedUnitStringsRegister& Registration);
  PUsedUnitStringsCallbackRecord FUnitsRegistration = nullptr;
};

// One value-type class and its two letter-case classes.
#define VESK_MAPPING_FAMILY(Name, Base, SensitiveRule, InSensitiveRule)                                 \
  class TMapping##Name : public Detail::Base {                                                         \
    VESK_CLASS(TMapping##Name, Detail::Base)                                                           \
  };                                                                                                   \
  class TMappingCaseSensitive##Name : public Detail::TMappingKeyRuleImpl<TMapping##Name, Detail::SensitiveRule> { \
    VESK_CLASS(TMappingCaseSensitive##Name, TMapping##Name)                                            \
  };                                                                                                   \
  class TMappingCaseInSensitive##Name                                                                  \
      : public Detail::TMappingKeyRuleImpl<TMapping##Name, Detail::InSensitiveRule> {                  \
    VESK_CLASS(TMappingCaseInSensitive##Name, TMapping##Name)                                          \
  };

VESK_MAPPING_FAMILY(StringToString, TStringToStringBase, TAnsiExactKeyRule, TAnsiFoldKeyRule)
VESK_MAPPING_FAMILY(StringToInt64, TStringToInt64Base, TAnsiExactKeyRule, TAnsiFoldKeyRule)
VESK_MAPPING_FAMILY(StringToBoxedValue, TStringToBoxedValueBase, TAnsiExactKeyRule, TAnsiAsciiKeyRule)
VESK_MAPPING_FAMILY(UnicodeStringToUnicodeString, TUnicodeStringToUnicodeStringBase, TUnicodeExactKeyRule,
                    TUnicodeAsciiKeyRule)
VESK_MAPPING_FAMILY(UnicodeStringToInt64, TUnicodeStringToInt64Base, TUnicodeExactKeyRule, TUnicodeAsciiKeyRule)
VESK_MAPPING_FAMILY(UnicodeStringToObject, TUnicodeStringToObjectBase, TUnicodeExactKeyRule, TUnicodeAsciiKeyRule)
VESK_MAPPING_FAMILY(UnicodeStringToBoxedValue, TUnicodeStringToBoxedValueBase, TUnicodeExactKeyRule,
                    TUnicodeAsciiKeyRule)

#undef VESK_MAPPING_FAMILY

// The record names of the string families.
using TMappingStringToStringDataRecord = Detail::TMappingDataRecord<AnsiString, AnsiString>;
using TMappingCaseInSensitiveStringToInt64DataRecord = Detail::TMappingDataRecord<AnsiString, int64_t>;
using TMappingCaseInSensitiveStringToBoxedValueDataRecord = Detail::TMappingDataRecord<AnsiString, TResultCache>;
using TMappingCaseInSensitiveUnicodeStringToUnicodeStringDataRecord = Detail::TMappingDataRecord<UnicodeString, UnicodeString>;
using TMappingUnicodeStringToInt64DataRecord = Detail::TMappingDataRecord<UnicodeString, int64_t>;
using TMappingUnicodeStringToObjectDataRecord = Detail::TMappingDataRecord<UnicodeString, TObject*>;
using TMappingCaseInSensitiveUnicodeStringToBoxedValueDataRecord = Detail::TMappingDataRecord<UnicodeString, TResultCache>;

}  // namespace Vesk
