// The value model: boxed values (TBoxedValue), value-type codes, result codes, result caches, parameter
// descriptions, the value-provider and process-item interfaces, and the conversions between boxes,
// native types, Variants and text.
//
// The value path reports failures as TProviderResult codes, never by raising. A box has no automatic
// finalisation: whoever holds a box of an owned kind (strings, Variant, interface, array) calls
// ClearBoxedValue before dropping or overwriting it, and a box handed to a routine as an output is empty.
#pragma once

#include <atomic>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Core/Interfaces.h"
#include "Platform/Core/Objects.h"
#include "Platform/Core/Sets.h"
#include "Platform/Core/Strings.h"
#include "Platform/Core/TypInfo.h"
#include "Platform/Core/VarRec.h"
#include "Platform/Variants/Variants.h"
#include "Utils/uclsDecimalUtils.h"
#include "Utils/ucstUtilsMessages.h"

namespace Vesk {

// ---- codes ------------------------------------------------------------------------------------------

// The value-type code. 0 means no value; the script loader uses $FFFF for "no preferred type".
enum TBaseType : uint16_t {
  bxBoolean = 1,
  bxPointer = 2,
  bxUInt32 = 3,
  bxUInt64 = 4,
  bxInt32 = 5,
  bxInt64 = 6,
  bxCurrency = 7,
  bxExtended = 8,
  bxAnsiChar = 9,
  bxWideChar = 10,
  bxAnsiString = 11,
  bxUnicodeString = 12,
  bxVariant = 13,
  bxObject = 14,
  bxClass = 15,
  bxInterface = 16,
  bxArray = 17,
  bxGUID = 18,
  bxDataClass = 19,
  bxUnitString = 20,
  bxQuantity = 21,
  bxDecimal = 22,
  bxDecimalQuantity = 23,
};
constexpr uint16_t cBaseTypeCount = 23;

// The result of every getter, conversion and operator routine.
enum TProviderResult : uint8_t {
  sNoValue,
  sOk,
  sStringConversionDataLoss,
  eprOverFlow,
  eprConvertError,
  eInvalidParameter,
  eInvalidOperand,
  eInvalidOperation,
  eUnitMismatch,
};
using TProviderResults = TSet<TProviderResult, 16>;

// Severity of each result code when two are merged (indexed by the code).
inline constexpr uint8_t ProviderResultSeverity[9] = {2, 0, 1, 3, 3, 3, 3, 3, 3};

// True when the result delivers a value (sOk or sStringConversionDataLoss).
constexpr bool HasValue(TProviderResult R) noexcept { return R == sOk || R == sStringConversionDataLoss; }

// The merged result of a held result and a newer one: the more severe wins, the newer on a tie.
constexpr TProviderResult MergeProviderResult(TProviderResult Held, TProviderResult Newer) noexcept {
  return ProviderResultSeverity[Held] > ProviderResultSeverity[Newer] ? Held : Newer;
}

// ---- payload records --------------------------------------------------------------------------------

class TBaseDataClass;
class TVariantWrapper;
struct TBoxedValue;

// The interned unit-string record of the unit register (declared with the register).
struct TUnitStringRecord;
// A unit: nil is no unit; two units are the same unit exactly when the pointers are equal.
using PUnitString = TUnitStringRecord*;
using PDecimal = TDecimal*;

// A pointer with the type of what it points to.
struct TTypedPointer {
  void* Pointer = nullptr;
  PTypeInfo TypeInfo = nullptr;
};

struct TUnitString {
  PUnitString RecValue = nullptr;

  friend bool operator==(const TUnitString& A, const TUnitString& B) noexcept { return A.RecValue == B.RecValue; }
};

// A number with an absolute uncertainty and a unit. It has an uncertainty when RecUncertainty is not
// +0.0 by its bits (so -0.0 counts as one). The arithmetic operators check units (EUnitMismatch) and
// propagate the uncertainty to first order; they are declared with the quantity routines below.
struct TQuantity {
  double RecValue = 0.0;
  double RecUncertainty = 0.0;  // absolute, not negative
  PUnitString RecUnit = nullptr;

  TQuantity() = default;
  // A plain number converts implicitly: no uncertainty, no unit.
  constexpr TQuantity(double Value, double Uncertainty = 0.0, PUnitString Unit = nullptr) noexcept
      : RecValue(Value), RecUncertainty(Uncertainty), RecUnit(Unit) {}

  TQuantity operator+() const noexcept { return *this; }
  // Flips the sign bit, so +0.0 becomes -0.0.
  TQuantity operator-() const noexcept { return TQuantity(-RecValue, RecUncertainty, RecUnit); }
};

struct TDecimalQuantity {
  TDecimal RecValue;
  TUnsignedSmallDecimal RecUncertainty;  // absolute
  PUnitString RecUnit = nullptr;

  TDecimalQuantity operator+() const noexcept { return *this; }
  TDecimalQuantity operator-() const noexcept {
    TDecimalQuantity R = *this;
    R.RecValue = -RecValue;
    return R;
  }
  // Over the value and the unit; the uncertainty takes no part.
  uint32_t HashValue() const noexcept;
};

namespace Detail {
// Header of the elements of a TBoxedValueArray; the boxes follow it.
struct TBoxedArrayHeader {
  std::atomic<int32_t> RefCount;
  int32_t Length;
};

// A real handle object built on a raw payload pointer that holds no count of its own: the box keeps the
// payload as a plain pointer (so that a box stays trivially copyable and all-zero is empty), and a reader
// that wants the handle gets one of these instead of a handle reinterpreted from the box's bytes. It lives
// to the end of the expression that made it: copy the handle to keep the value.
template <class H>
class TBorrowedHandle {
 public:
  template <class P>
  explicit TBorrowedHandle(P Payload) noexcept : FHandle(H::Attach(Payload)) {}
  TBorrowedHandle(const TBorrowedHandle&) = delete;
  TBorrowedHandle& operator=(const TBorrowedHandle&) = delete;
  // Hands the reference back to the box, so that the handle's own destructor releases nothing.
  ~TBorrowedHandle() { FHandle.Detach(); }

  const H& operator*() const noexcept { return FHandle; }
  const H* operator->() const noexcept { return &FHandle; }
  operator const H&() const noexcept { return FHandle; }

 private:
  H FHandle;
};

// The string payload of a box: one counted reference while the box holds this kind.
template <class S>
struct TBoxedStringField {
  const typename S::value_type* FPayload;
  // The string as its handle (no count taken; copy it to share the string).
  TBorrowedHandle<S> Str() const noexcept { return TBorrowedHandle<S>(FPayload); }
  typename S::view_type View() const noexcept { return S::PayloadView(FPayload); }
  int32_t Length() const noexcept { return static_cast<int32_t>(View().size()); }
};
}  // namespace Detail

using TBoxedAnsiString = Detail::TBoxedStringField<AnsiString>;
using TBoxedUnicodeString = Detail::TBoxedStringField<UnicodeString>;

class TBoxedValueArray;

// The array payload of a bxArray box: a view of the owned array.
struct TBoxedArrayField {
  Detail::TBoxedArrayHeader* FArray;  // null = no elements
  int32_t Length() const noexcept { return FArray ? FArray->Length : 0; }
  TBoxedValue* begin() const noexcept;
  TBoxedValue* end() const noexcept;
  TBoxedValue& operator[](std::size_t I) const noexcept;
  // The array as its handle (no count taken; copy it to share the array).
  Detail::TBorrowedHandle<TBoxedValueArray> Arr() const noexcept;
};

// ---- the box ----------------------------------------------------------------------------------------

// The universal script value: one payload of the kind VType names.
struct TBoxedValue {
  union {
    bool VBoolean;
    TTypedPointer VPointer;
    uint32_t VUInt32;
    uint64_t VUInt64;
    int32_t VInt32;
    int64_t VInt64;
    Currency VCurrency;
    double VExtended;
    char VAnsiChar;
    char16_t VWideChar;
    TBoxedAnsiString VAnsiString;                              // owned
    TBoxedUnicodeString VUnicodeString;                        // owned
    TVariantWrapper* VVariant;                                 // owned through the wrapper's count
    TObjectReference VObject;                                  // not owned; a freed object reads as such
    TClass VClass;
    IInterface* VInterface;                                    // owned: one reference
    TBoxedArrayField VArray;                                   // owned with its elements
    TGUID VGUID;
    TBaseDataClass* VDataClassType;                            // not owned
    TUnitString VUnitString;                                   // interned, not counted
    TQuantity VQuantity;
    TDecimal VDecimal;
    TDecimalQuantity VDecimalQuantity;
  };
  TBaseType VType;

  // An empty box.
  TBoxedValue() noexcept : VUInt64(0), VType() {}

  // Setters of the owned kinds. Like every output, the box must be empty: nothing is released.
  void SetAnsiString(AnsiString S) noexcept {
    VAnsiString.FPayload = S.Detach();
    VType = bxAnsiString;
  }
  void SetUnicodeString(UnicodeString S) noexcept {
    VUnicodeString.FPayload = S.Detach();
    VType = bxUnicodeString;
  }
  // Takes one reference of I (null is allowed).
  void SetInterface(IInterface* I) noexcept {
    if (I) I->_AddRef();
    VInterface = I;
    VType = bxInterface;
  }
  // A new wrapper holding a copy of Value, with the box's one reference.
  void SetVariant(const Variant& Value);
  // Takes over the array.
  void SetArray(TBoxedValueArray&& A) noexcept;
};
static_assert(sizeof(TBoxedValue) == 56);
static_assert(std::is_trivially_copyable_v<TBoxedValue>);
static_assert(std::is_trivially_destructible_v<TBoxedValue>);

// The kinds whose payload a box owns: AnsiString, UnicodeString, Variant, Interface and Array.
constexpr bool IsOwnedBaseType(uint16_t VType) noexcept {
  constexpr uint32_t cOwned = (1u << bxAnsiString) | (1u << bxUnicodeString) | (1u << bxVariant) |
                              (1u << bxInterface) | (1u << bxArray);
  return VType < 32 && ((cOwned >> VType) & 1u) != 0;
}

namespace Detail {
void ReleaseBoxedPayload(TBoxedValue& V) noexcept;
void CopyOwnedBoxedValue(TBoxedValue& Dest, const TBoxedValue& Source);
}  // namespace Detail

// Releases the payload by kind and empties the box. An array's elements are cleared first to last.
inline void ClearBoxedValue(TBoxedValue& V) noexcept {
  if (IsOwnedBaseType(V.VType)) Detail::ReleaseBoxedPayload(V);
  V.VType = {};
}

// Copies Source into the empty Dest: strings and Variant wrappers are shared, interfaces counted, arrays
// copied element by element; every other kind is copied as it is.
inline void CopyBoxedValue(TBoxedValue& Dest, const TBoxedValue& Source) {
  if (IsOwnedBaseType(Source.VType))
    Detail::CopyOwnedBoxedValue(Dest, Source);
  else
    Dest = Source;
}

// ---- the array of boxes -----------------------------------------------------------------------------

// A reference-counted array of boxes, one pointer wide (null = no elements). Copies share the array.
// The last holder clears the elements that are still filled, so that an array taken out of a box is
// never leaked; a box that owns an array clears its elements itself when it is cleared.
class TBoxedValueArray {
 public:
  TBoxedValueArray() noexcept = default;
  // Length empty boxes.
  explicit TBoxedValueArray(int32_t Length);
  TBoxedValueArray(const TBoxedValueArray& O) noexcept : FArray(O.FArray) { AddRef(); }
  TBoxedValueArray(TBoxedValueArray&& O) noexcept : FArray(O.FArray) { O.FArray = nullptr; }
  // The new array is taken before the old one is released: releasing it may clear the elements that
  // own O, or run destructors that read this handle.
  TBoxedValueArray& operator=(const TBoxedValueArray& O) noexcept {
    TBoxedValueArray Taken(O);
    std::swap(FArray, Taken.FArray);
    return *this;
  }
  TBoxedValueArray& operator=(TBoxedValueArray&& O) noexcept {
    TBoxedValueArray Taken(std::move(O));
    std::swap(FArray, Taken.FArray);
    return *this;
  }
  ~TBoxedValueArray() {
    if (FArray) Release(FArray);
  }

  int32_t Length() const noexcept { return FArray ? FArray->Length : 0; }
  std::size_t size() const noexcept { return static_cast<std::size_t>(Length()); }
  bool IsEmpty() const noexcept { return FArray == nullptr; }
  TBoxedValue* data() const noexcept;
  TBoxedValue* begin() const noexcept { return data(); }
  TBoxedValue* end() const noexcept { return data() + size(); }
  // Unchecked: callers check indexes that come from scripts.
  TBoxedValue& operator[](std::size_t I) const noexcept { return data()[I]; }
  // Drops the reference (clearing the elements when it was the last).
  void Clear() noexcept { Release(std::exchange(FArray, nullptr)); }
  // Holders of the array (0 for none); for tests and diagnostics.
  int32_t RefCount() const noexcept { return FArray ? FArray->RefCount.load(std::memory_order_relaxed) : 0; }

  // The raw reference, for the box field (no count changes).
  Detail::TBoxedArrayHeader* Detach() noexcept {
    Detail::TBoxedArrayHeader* P = FArray;
    FArray = nullptr;
    return P;
  }
  static TBoxedValueArray Attach(Detail::TBoxedArrayHeader* P) noexcept {
    TBoxedValueArray R;
    R.FArray = P;
    return R;
  }

 private:
  void AddRef() const noexcept {
    if (FArray) FArray->RefCount.fetch_add(1, std::memory_order_relaxed);
  }
  // Drops one reference of H; the last clears the elements and frees the array.
  static void Release(Detail::TBoxedArrayHeader* H) noexcept;

  Detail::TBoxedArrayHeader* FArray = nullptr;
};

namespace Detail {
// The boxes that follow the header (constructed there when the array was made).
inline TBoxedValue* BoxedArrayElements(TBoxedArrayHeader* H) noexcept {
  return H ? std::launder(reinterpret_cast<TBoxedValue*>(reinterpret_cast<std::byte*>(H) + sizeof(TBoxedArrayHeader)))
           : nullptr;
}
}  // namespace Detail

inline TBoxedValue* TBoxedValueArray::data() const noexcept { return Detail::BoxedArrayElements(FArray); }
inline TBoxedValue* TBoxedArrayField::begin() const noexcept { return Detail::BoxedArrayElements(FArray); }
inline TBoxedValue* TBoxedArrayField::end() const noexcept { return begin() + Length(); }
inline TBoxedValue& TBoxedArrayField::operator[](std::size_t I) const noexcept { return begin()[I]; }
inline Detail::TBorrowedHandle<TBoxedValueArray> TBoxedArrayField::Arr() const noexcept {
  return Detail::TBorrowedHandle<TBoxedValueArray>(FArray);
}

inline void TBoxedValue::SetArray(TBoxedValueArray&& A) noexcept {
  VArray.FArray = A.Detach();
  VType = bxArray;
}

// ---- the Variant box --------------------------------------------------------------------------------

// Holder of a bxVariant payload, shared between boxes through its reference count.
class TVariantWrapper : public TInterfacedObject {
  VESK_CLASS(TVariantWrapper, TInterfacedObject)
  // The box that makes the wrapper keeps its creation reference.
  explicit TVariantWrapper(const Variant& Value) : FValue(Value) {}
  // Atomic; the new count.
  int32_t AddRef() noexcept { return _AddRef(); }
  // Atomic; the wrapper destroys itself when the count falls to 0. The new count.
  int32_t ReleaseRef() noexcept { return _Release(); }

  Variant FValue;
};

// ---- visiting the kinds -----------------------------------------------------------------------------

// Every "what kind of value is this" decision goes through these visitors, so that a routine states only
// what it does with each kind.

// The tag of one kind; TNoBaseTypeTag stands for no value and for every code outside the table.
template <TBaseType K>
struct TBaseTypeTag : std::integral_constant<TBaseType, K> {};
using TNoBaseTypeTag = TBaseTypeTag<TBaseType{}>;

// What a visitor of an empty box (or of a code outside the table) receives.
struct TNoBoxedValue {};

namespace Detail {
template <class... F>
struct TOverloaded : F... {
  using F::operator()...;
};
template <class... F>
TOverloaded(F...) -> TOverloaded<F...>;

// The box member of each kind.
template <TBaseType K>
constexpr auto BoxedField() noexcept {
  if constexpr (K == bxBoolean) return &TBoxedValue::VBoolean;
  else if constexpr (K == bxPointer) return &TBoxedValue::VPointer;
  else if constexpr (K == bxUInt32) return &TBoxedValue::VUInt32;
  else if constexpr (K == bxUInt64) return &TBoxedValue::VUInt64;
  else if constexpr (K == bxInt32) return &TBoxedValue::VInt32;
  else if constexpr (K == bxInt64) return &TBoxedValue::VInt64;
  else if constexpr (K == bxCurrency) return &TBoxedValue::VCurrency;
  else if constexpr (K == bxExtended) return &TBoxedValue::VExtended;
  else if constexpr (K == bxAnsiChar) return &TBoxedValue::VAnsiChar;
  else if constexpr (K == bxWideChar) return &TBoxedValue::VWideChar;
  else if constexpr (K == bxAnsiString) return &TBoxedValue::VAnsiString;
  else if constexpr (K == bxUnicodeString) return &TBoxedValue::VUnicodeString;
  else if constexpr (K == bxVariant) return &TBoxedValue::VVariant;
  else if constexpr (K == bxObject) return &TBoxedValue::VObject;
  else if constexpr (K == bxClass) return &TBoxedValue::VClass;
  else if constexpr (K == bxInterface) return &TBoxedValue::VInterface;
  else if constexpr (K == bxArray) return &TBoxedValue::VArray;
  else if constexpr (K == bxGUID) return &TBoxedValue::VGUID;
  else if constexpr (K == bxDataClass) return &TBoxedValue::VDataClassType;
  else if constexpr (K == bxUnitString) return &TBoxedValue::VUnitString;
  else if constexpr (K == bxQuantity) return &TBoxedValue::VQuantity;
  else if constexpr (K == bxDecimal) return &TBoxedValue::VDecimal;
  else if constexpr (K == bxDecimalQuantity) return &TBoxedValue::VDecimalQuantity;
}
}  // namespace Detail

// Calls the one of Fn that takes the tag of Kind (a TBaseTypeTag<K>, or TNoBaseTypeTag for 0 and for
// codes outside the table). The result is that of the TNoBaseTypeTag call.
// The visitors are forced inline: the dispatch then compiles to the one jump table of a plain switch, with
// each handler in place, on the hottest paths of the system.
template <class... F>
[[gnu::always_inline]] inline auto VisitBaseType(uint16_t Kind, F&&... Fn) {
  Detail::TOverloaded Visit{std::forward<F>(Fn)...};
  using R = decltype(Visit(TNoBaseTypeTag{}));
  auto Call = [&](auto Tag) __attribute__((always_inline)) -> R { return Visit(Tag); };
  switch (Kind) {
#define VESK_VISIT_KIND(K) \
  case K:                  \
    return Call(TBaseTypeTag<K>{});
    VESK_VISIT_KIND(bxBoolean)
    VESK_VISIT_KIND(bxPointer)
    VESK_VISIT_KIND(bxUInt32)
    VESK_VISIT_KIND(bxUInt64)
    VESK_VISIT_KIND(bxInt32)
    VESK_VISIT_KIND(bxInt64)
    VESK_VISIT_KIND(bxCurrency)
    VESK_VISIT_KIND(bxExtended)
    VESK_VISIT_KIND(bxAnsiChar)
    VESK_VISIT_KIND(bxWideChar)
    VESK_VISIT_KIND(bxAnsiString)
    VESK_VISIT_KIND(bxUnicodeString)
    VESK_VISIT_KIND(bxVariant)
    VESK_VISIT_KIND(bxObject)
    VESK_VISIT_KIND(bxClass)
    VESK_VISIT_KIND(bxInterface)
    VESK_VISIT_KIND(bxArray)
    VESK_VISIT_KIND(bxGUID)
    VESK_VISIT_KIND(bxDataClass)
    VESK_VISIT_KIND(bxUnitString)
    VESK_VISIT_KIND(bxQuantity)
    VESK_VISIT_KIND(bxDecimal)
    VESK_VISIT_KIND(bxDecimalQuantity)
#undef VESK_VISIT_KIND
    default:
      return Call(TNoBaseTypeTag{});
  }
}

// Calls the one of Fn that takes the payload of V: bool, TTypedPointer, uint32_t, uint64_t, int32_t,
// int64_t, Currency, double, char, char16_t, TBoxedAnsiString, TBoxedUnicodeString, TVariantWrapper*,
// TObject*, TClass, IInterface*, TBoxedArrayField, TGUID, TBaseDataClass*, TUnitString, TQuantity,
// TDecimal, TDecimalQuantity (each kind has a type of its own), or TNoBoxedValue. Payloads come as the
// box's own members (const lvalues), so that a handler taking exactly that type wins over a generic
// catch-all such as [](const auto&), and no kind slips into a neighbour's handler by a conversion. The
// result is that of the TNoBoxedValue call.
template <class... F>
[[gnu::always_inline]] inline auto VisitBoxedValue(const TBoxedValue& V, F&&... Fn) {
  Detail::TOverloaded Visit{std::forward<F>(Fn)...};
  using R = decltype(Visit(TNoBoxedValue{}));
  return VisitBaseType(V.VType, [&]<TBaseType K>(TBaseTypeTag<K>) __attribute__((always_inline)) -> R {
    if constexpr (K == TBaseType{}) {
      return Visit(TNoBoxedValue{});
    } else if constexpr (K == bxObject) {
      // The object as its reference gives it: a freed one never reaches a handler as live.
      TObject* const O = V.VObject.Get();
      return Visit(O);
    } else {
      return Visit(V.*Detail::BoxedField<K>());
    }
  });
}

// The payload types of the four text kinds.
template <class T>
concept CBoxedText = std::same_as<T, char> || std::same_as<T, char16_t> || std::same_as<T, TBoxedAnsiString> ||
                     std::same_as<T, TBoxedUnicodeString>;

// ---- result cache -----------------------------------------------------------------------------------

// The storage slot of a variable, a function result or a by-reference argument. RecValue holds a value,
// owned by the cache, exactly while RecValueStatus is sOk or sStringConversionDataLoss. All-zero bytes
// are an empty cache.
struct TResultCache {
  TBoxedValue RecValue;
  TProviderResult RecValueStatus = sNoValue;
};
using PResultCache = TResultCache*;
using PPResultCache = TResultCache**;

// Clears the value when the cache holds one; the status becomes sNoValue.
inline void ClearResultCache(TResultCache& Cache) noexcept {
  if (HasValue(Cache.RecValueStatus)) ClearBoxedValue(Cache.RecValue);
  Cache.RecValueStatus = sNoValue;
}

void SetResultCacheDecimal(TResultCache& Cache, const TDecimal& Value, TProviderResult Status) noexcept;

constexpr TTypedPointer MakeTypedPointer(void* P, PTypeInfo TypeInfo) noexcept { return TTypedPointer{P, TypeInfo}; }

// ---- parameters -------------------------------------------------------------------------------------

enum TParameterKind : uint8_t {
  pikSelf,
  pikInput,
  pikOutput,
  pikInputOutput,
  pikInputOpen,
  pikOutputOpen,
  pikInputOutputOpen,
  pikTerminateIndication,
};
enum TParameterMandatoryKind : uint8_t { pmRequired, pmOptional };

// One parameter of a script-callable function. Description tables are built from string literals
// (u"Name"_us) and declared constinit, so they cost no allocation at start-up and copying a name
// counts nothing.
struct TParameterInfo {
  UnicodeString RecName;
  TBaseType RecTypeKind = {};
  UnicodeString RecTypeName;  // the declared type name shown to the user ("Extended", "string", ...)
  TParameterKind RecParameterKind = pikInput;
  TParameterMandatoryKind RecMandatoryKind = pmRequired;
};
// A function's parameters: a count and a static array of descriptions; a count of -1 is an open list
// whose array ends with a pikTerminateIndication entry.
using TParametersInfo = std::span<const TParameterInfo>;
using PParametersInfo = const TParameterInfo*;
using TParametersInfoArray = std::vector<TParameterInfo>;

class IValueProvider;
using TFunctionParameters = std::vector<TComPtr<IValueProvider>>;
using TByRefParameters = std::vector<PPResultCache>;

struct TCallingParameters {
  TFunctionParameters RecByValueParameters;
  TByRefParameters RecByRefParameters;
  PPResultCache RecResult = nullptr;
};

// ---- ordinals ---------------------------------------------------------------------------------------

enum TIntType : uint8_t { itUInt32, itUInt64, itInt32, itInt64 };

// An integer kept in its own integer type.
struct TOptimizedOrdinalValue {
  TIntType IntType = itInt32;
  union {
    uint32_t VUInt32;
    uint64_t VUInt64 = 0;
    int32_t VInt32;
    int64_t VInt64;
  };
};

// ---- data classes and value providers --------------------------------------------------------------

// The base of script-declared classes.
class TBaseDataClass : public TObject {
  VESK_CLASS(TBaseDataClass, TObject)
  virtual bool InheritsFromDataClass(TBaseDataClass* DataClassType) { return false; }
  virtual bool ClassOf(TObject* Instance) { return false; }
};

// Every expression node: its value in any value type. Getters report failures by their result and
// do not raise for data; the output is valid only with sOk or sStringConversionDataLoss.
class IValueProvider : public virtual IInterface {
  VESK_INTERFACE(IValueProvider, "{F856F344-09A1-440B-9ABF-8860358AD9CD}")
 public:
  // The boxed getter sets VType; the caller owns what the box holds.
  virtual TProviderResult GetValue(TBoxedValue& Value) = 0;
  virtual TProviderResult GetValue(TTypedPointer& Value) = 0;
  virtual TProviderResult GetValue(bool& Value) = 0;
  virtual TProviderResult GetValue(uint32_t& Value) = 0;
  virtual TProviderResult GetValue(uint64_t& Value) = 0;
  virtual TProviderResult GetValue(int32_t& Value) = 0;
  virtual TProviderResult GetValue(int64_t& Value) = 0;
  virtual TProviderResult GetValue(Currency& Value) = 0;
  virtual TProviderResult GetValue(double& Value) = 0;
  virtual TProviderResult GetValue(char& Value) = 0;
  virtual TProviderResult GetValue(char16_t& Value) = 0;
  virtual TProviderResult GetValue(AnsiString& Value) = 0;
  virtual TProviderResult GetValue(UnicodeString& Value) = 0;
  virtual TProviderResult GetValue(TClass& Value) = 0;
  virtual TProviderResult GetValue(TObject*& Value) = 0;
  virtual TProviderResult GetValue(TComPtr<IInterface>& Value) = 0;
  virtual TProviderResult GetValue(TBaseDataClass*& Value) = 0;
  virtual TProviderResult GetValue(TUnitString& Value) = 0;
  virtual TProviderResult GetValue(TQuantity& Value) = 0;
  virtual TProviderResult GetValue(TDecimal& Value) = 0;
  virtual TProviderResult GetValue(TDecimalQuantity& Value) = 0;
  // True when the value is fixed once bound, so that the node may be folded into a constant.
  virtual bool IsConstant() = 0;
  // The static value type; bxVariant when it is known only at run time.
  virtual TBaseType GetVType() = 0;
};

// An executable statement; functions are process items too.
class IProcessItem : public virtual IInterface {
  VESK_INTERFACE(IProcessItem, "{DF7CDC41-253F-42E5-8D1E-78BFCB931411}")
 public:
  virtual void Execute() = 0;
};

// A value provider whose owner decides its lifetime (add-reference and release do no counting). The
// typed getters return eInvalidOperation and leave their output untouched, so that a descendant
// implements only the types it supports; it implements the boxed and the TObject getter, IsConstant and
// GetVType (and brings the other getters into scope with "using").
class TBaseValueProviderTemplate : public TNoRefCountObject, public IValueProvider {
  VESK_CLASS(TBaseValueProviderTemplate, TNoRefCountObject)
  using IValueProvider::GetValue;
  TProviderResult GetValue(TTypedPointer& Value) override;
  TProviderResult GetValue(bool& Value) override;
  TProviderResult GetValue(uint32_t& Value) override;
  TProviderResult GetValue(uint64_t& Value) override;
  TProviderResult GetValue(int32_t& Value) override;
  TProviderResult GetValue(int64_t& Value) override;
  TProviderResult GetValue(Currency& Value) override;
  TProviderResult GetValue(double& Value) override;
  TProviderResult GetValue(char& Value) override;
  TProviderResult GetValue(char16_t& Value) override;
  TProviderResult GetValue(AnsiString& Value) override;
  TProviderResult GetValue(UnicodeString& Value) override;
  TProviderResult GetValue(TClass& Value) override;
  TProviderResult GetValue(TComPtr<IInterface>& Value) override;
  TProviderResult GetValue(TBaseDataClass*& Value) override;
  TProviderResult GetValue(TUnitString& Value) override;
  TProviderResult GetValue(TQuantity& Value) override;
  TProviderResult GetValue(TDecimal& Value) override;
  TProviderResult GetValue(TDecimalQuantity& Value) override;
};

// The base of script data objects.
class TBaseDataObject : public TBaseValueProviderTemplate {
  VESK_CLASS(TBaseDataObject, TBaseValueProviderTemplate)
  virtual TProviderResult GetDataClass(TBaseDataClass*& Value);
};

// ---- conversions that read a box (the box is not changed) -------------------------------------------

// Options of BoxedValueToInt64 and the conversions built on it.
constexpr uint8_t cbxIntText = 0x01;      // text kinds are parsed as integer text
constexpr uint8_t cbxIntExtended = 0x02;  // bxExtended is accepted
constexpr uint8_t cbxIntBoolean = 0x04;   // bxBoolean is accepted as 0 or 1
constexpr uint8_t cbxIntRound = 0x40;     // with cbxIntExtended: round to nearest, ties to even
constexpr uint8_t cbxIntTruncate = 0x80;  // with cbxIntExtended and without cbxIntRound: truncate

// Options of BoxedValueToAnsiString.
constexpr uint16_t cbxStrWide = 0x001;           // WideChar and UnicodeString (code page 1252)
constexpr uint16_t cbxStrExtended = 0x002;       // Extended with "%g"
constexpr uint16_t cbxStrInt64 = 0x004;          // Int64 in decimal
constexpr uint16_t cbxStrInt32 = 0x008;          // Int32 in decimal
constexpr uint16_t cbxStrBooleanText = 0x010;    // Boolean as "False" or "True"
constexpr uint16_t cbxStrBooleanDigit = 0x020;   // Boolean as "0" or "1" (without cbxStrBooleanText)
constexpr uint16_t cbxStrCurrency = 0x040;       // Currency in scientific form
constexpr uint16_t cbxStrVariant = 0x080;        // any Variant's text
constexpr uint16_t cbxStrStringVariant = 0x100;  // an 8-bit string Variant (with cbxStrWide an OLE string too)
constexpr uint16_t cbxStrPointer = 0x200;        // the pointer's low 32 bits in hexadecimal

// Options of BoxedValueToExtended (passed on to VariantBoxToExtended for Variants).
constexpr uint8_t cbxExtOrdinalVariant = 0x01;  // ordinal Variants
constexpr uint8_t cbxExtText = 0x02;            // text boxes as number text; string Variants
constexpr uint8_t cbxExtVariant = 0x04;         // bxVariant boxes

TProviderResult BoxedValueToInt64(const TBoxedValue& V, int64_t& Value, uint8_t Options);
TProviderResult BoxedValueToCardinal(const TBoxedValue& V, uint32_t& Value, uint8_t Options);
TProviderResult BoxedValueToWord(const TBoxedValue& V, uint16_t& Value, uint8_t Options);
TProviderResult BoxedValueToSmallInt(const TBoxedValue& V, int16_t& Value, uint8_t Options);
TProviderResult BoxedValueToExtended(const TBoxedValue& V, double& Value, uint8_t Options);
TProviderResult BoxedValueToAnsiString(const TBoxedValue& V, AnsiString& S, uint16_t Options);
TProviderResult BoxedValueToUnicodeString(const TBoxedValue& V, UnicodeString& S);
TProviderResult BoxedValueToWideString(const TBoxedValue& V, WideString& S);
TProviderResult BoxedValueToAnsiChar(const TBoxedValue& V, char& C);
TProviderResult BoxedValueToWideChar(const TBoxedValue& V, char16_t& C);
TProviderResult BoxedValueToGUID(const TBoxedValue& V, TGUID& G) noexcept;
// A shares the box's array, which stays owned by the box: the receiver must not clear its elements.
TProviderResult BoxedValueToArray(const TBoxedValue& V, TBoxedValueArray& A) noexcept;
// One Format argument that refers to the box's payload (the box must outlive its use).
TProviderResult BoxedValueToVarRec(const TBoxedValue& V, TVarRec& R) noexcept;

// $40 rounds half to even, else $80 truncates, else the value must be integral. A NaN or a value
// outside the Int64 range is a conversion error.
TProviderResult ExtendedToInt64(double X, int64_t& Value, uint8_t Options) noexcept;
// Text kinds parsed as integer ("$" and "0x" hexadecimal) or real number text ("." separator).
TProviderResult BoxedTextToInt64(const TBoxedValue& V, int64_t& Value);
TProviderResult BoxedTextToExtended(const TBoxedValue& V, double& Value);
// To code page 1252; sStringConversionDataLoss when a character had to be replaced (by its best fit).
TProviderResult UnicodeStringToAnsiString(const UnicodeString& S, AnsiString& A);
TProviderResult VariantBoxToExtended(const TBoxedValue& V, double& Value, uint8_t Options);

// ---- conversions that take the value out of a box the caller owns -----------------------------------
// On success the box is left empty; a kind they do not accept is cleared and gives eprConvertError.

TProviderResult ExtractBoxedInt64(TBoxedValue& V, int64_t& Value);
TProviderResult ExtractBoxedExtended(TBoxedValue& V, double& Value);
TProviderResult ExtractBoxedQuantity(TBoxedValue& V, TQuantity& Value);
TProviderResult ExtractBoxedDecimal(TBoxedValue& V, TDecimal& Value);
// A quantity's uncertainty of -0.0 reads as zero; a negative one gives eInvalidOperation, the box unchanged.
TProviderResult ExtractBoxedDecimalQuantity(TBoxedValue& V, TDecimalQuantity& Value);
TProviderResult ResultCacheToDecimal(const TResultCache& Cache, TDecimal& Value);

// ---- reading value providers ------------------------------------------------------------------------

// V must be empty; it receives the value in the requested kind (bxVariant and unknown codes: whatever
// the boxed getter delivers).
TProviderResult GetProviderBoxedValue(IValueProvider* Provider, TBoxedValue& V, TBaseType VType);
TProviderResult GetProviderAnsiChar(IValueProvider* Provider, char& Value);
TProviderResult GetProviderWideChar(IValueProvider* Provider, char16_t& Value);
TProviderResult GetProviderGUID(IValueProvider* Provider, TGUID& Value);
// A takes over a delivered array with its elements.
TProviderResult GetProviderArray(IValueProvider* Provider, TBoxedValueArray& A);
TProviderResult GetProviderTypedPointer(IValueProvider* Provider, void*& P, PTypeInfo RequiredType);
TProviderResult GetProviderDecimal(IValueProvider* Provider, TDecimal& Value);

// ---- quantities -------------------------------------------------------------------------------------

// + and - raise EUnitMismatch (a's unit expected) unless the units are compatible; the result takes
// a's unit, unconverted. * and / combine the units through the unit register. Floating-point faults
// raise EZeroDivide, EOverflow or EInvalidOp.
TQuantity operator+(const TQuantity& A, const TQuantity& B);
TQuantity operator-(const TQuantity& A, const TQuantity& B);
TQuantity operator*(const TQuantity& A, const TQuantity& B);
TQuantity operator/(const TQuantity& A, const TQuantity& B);

// True when the quantity has an uncertainty: any bits but those of +0.0.
inline bool QuantityHasUncertainty(const TQuantity& Q) noexcept { return std::bit_cast<uint64_t>(Q.RecUncertainty) != 0; }

// Value^Exponent by repeated squaring, with the unit to that power.
TQuantity IntPowerQ(const TQuantity& Value, int16_t Exponent);
TQuantity AbsQ(const TQuantity& Value) noexcept;
// The unit's square root raises "Cannot take square root of unit" for an odd exponent; a zero value
// with an uncertainty raises EZeroDivide.
TQuantity SqrtQ(const TQuantity& Value);
// True when [Value - u, Value + u] lies inside [Spec - s, Spec + s]; Spec's unit is the expected one.
bool MatchesSpec(const TQuantity& Value, const TQuantity& Spec);
// The value by FormatFloat's pattern, then a blank and the unit's text when there is a unit.
UnicodeString FormatQuantity(std::u16string_view FormatStr, const TQuantity& Value);
UnicodeString DecimalQuantityToStr(const TDecimalQuantity& Value, int32_t Digits, TDF DecimalFormat,
                                   bool ExtendedCharacters, char16_t DecimalSeparator, char16_t ThousandSeparator);
UnicodeString DecimalQuantityToStr(const TDecimalQuantity& Value, int32_t Digits, TDF DecimalFormat,
                                   bool ExtendedCharacters);
// The value moved into [1, 10) with Scale its scientific exponent; the uncertainty moves alike.
TDecimalQuantity ExtractDecimalQuantityScale(const TDecimalQuantity& Q, int16_t& Scale) noexcept;
// Value and uncertainty times 10^Scale (exponents wrap in 16 bits).
TDecimalQuantity ScaleDecimalQuantity(const TDecimalQuantity& Q, int16_t Scale) noexcept;
// The significant digits of the value that its uncertainty justifies (32 without uncertainty).
int32_t SignificantDigitsOfDecimalQuantity(const TDecimalQuantity& Q) noexcept;
int32_t SignificantDigitsOfDecimalQuantity(const TDecimalQuantity& Q, int32_t& UncertaintyDigits) noexcept;
// Always True; a negative uncertainty (-0.0 too) raises EDecimalConvert "Invalid operation".
bool QuantityToDecimalQuantity(const TQuantity& Q, TDecimalQuantity& D);

// ---- Variants ---------------------------------------------------------------------------------------

using OleVariant = Variant;

TProviderResult BoxedValueToVariant(const TBoxedValue& V, Variant& Value, bool ConvertSimpleTypes);
// OLE Automation types only, for COM calls.
TProviderResult BoxedValueToOleVariant(const TBoxedValue& V, OleVariant& Value);
// V must be empty. False (V unchanged) only for an empty Variant when BoxEmpty is False.
bool VariantToBoxedValue(const Variant& Value, TBoxedValue& V, bool BoxEmpty);

// ---- texts ------------------------------------------------------------------------------------------

// The display text of a value.
UnicodeString BoxedValueToStr(const TBoxedValue& V);
// "bxBoolean" .. "bxDecimalQuantity"; "TBaseType(%d)" (low byte as a signed number) for other codes.
UnicodeString TypeName(uint16_t BaseType);
// "Boolean" .. "DecimalQuantity"; "TBaseType(%d)" as TypeName for other codes.
UnicodeString TypeDescription(uint16_t BaseType);
// "no value" .. "mismatching units" (empty for a code outside the table).
UnicodeString ProviderResultToStr(TProviderResult R);

// ---- native types -----------------------------------------------------------------------------------

bool TypeInfoToBaseType(PTypeInfo TypeInfo, TBaseType& VType) noexcept;
// 0 when A < B, 1 when equal, 2 when A > B, by mathematical value across the four integer types.
uint8_t CompareOptimizedOrdinalValues(const TOptimizedOrdinalValue& A, const TOptimizedOrdinalValue& B) noexcept;
bool OptimizedOrdinalToInt32(const TOptimizedOrdinalValue& V, int32_t& Value) noexcept;

// Parses "[" name { "," name } "]" of the enumeration TypeInfo, calling Include with each ordinal; blanks
// may stand around the brackets and the commas.
using TEnumSetIncludeProc = void (*)(void* Data, int32_t Ordinal);
bool ParseEnumSetString(void* Data, std::u16string_view S, PTypeInfo TypeInfo, TEnumSetIncludeProc Include);

}  // namespace Vesk

VESK_DECLARE_TYPEINFO(Vesk::TDecimal)
VESK_DECLARE_TYPEINFO(Vesk::TQuantity)
VESK_DECLARE_TYPEINFO(Vesk::TUnitString)
VESK_DECLARE_TYPEINFO(Vesk::TDecimalQuantity)
