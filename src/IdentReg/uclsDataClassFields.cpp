// The field managements of TDataClass: one template per family (plain, indexed) over one element
// accessor per value type, so that both families read, write, finalise and report an element the same
// way and differ only in where the element lies. Fields are packed without alignment: every element is
// read and written with memcpy, strings and interfaces as their raw counted pointers.
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "IdentReg/uclsDataClass.h"
#include "IdentReg/ucstIdentRegMessages.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

using namespace IdentReg;

// The mask from AllocBit is turned into a byte and a mask within that byte, which points at the
// same bit only when the word's low byte comes first. For example, mask bit 11 becomes byte 1 with
// mask 0x08.
static_assert(std::endian::native == std::endian::little, "Boolean elements address their bit by byte");

namespace {

// ---- conversions of the base getters --------------------------------------------------------------
// Each takes the value out of a box the caller owns; a moved payload leaves the box empty. A kind it
// does not accept, or a value out of range, gives eprConvertError (the caller clears the box).

bool BoxedInteger(const TBoxedValue& B, __int128& V) noexcept {
  // Each integer kind is widened into 128 bits, so every unsigned and signed 64-bit value fits
  // without loss. Any other kind, Boolean and floating point included, gives false and is not
  // converted.
  switch (B.VType) {
    case bxUInt32: V = B.VUInt32; return true;
    case bxUInt64: V = B.VUInt64; return true;
    case bxInt32: V = B.VInt32; return true;
    case bxInt64: V = B.VInt64; return true;
    default: return false;
  }
}

template <class T>
TProviderResult IntegerInRange(const TBoxedValue& B, T& Out) noexcept {
  // The comparison is done in 128 bits so that mixed signedness cannot wrap. An Int32 of -1 read
  // as uint32_t fails the lower bound (0). A UInt64 of 2^40 read as int32_t fails the upper bound.
  __int128 V;
  if (!BoxedInteger(B, V) || V < static_cast<__int128>(std::numeric_limits<T>::min()) ||
      V > static_cast<__int128>(std::numeric_limits<T>::max()))
    return eprConvertError;
  Out = static_cast<T>(V);
  return sOk;
}

// Only a boxed Boolean is accepted; integers are not turned into truth values.
TProviderResult FieldConvert(TBoxedValue& B, bool& Out) {
  if (B.VType != bxBoolean) return eprConvertError;
  Out = B.VBoolean;
  return sOk;
}
TProviderResult FieldConvert(TBoxedValue& B, uint32_t& Out) { return IntegerInRange(B, Out); }
TProviderResult FieldConvert(TBoxedValue& B, uint64_t& Out) { return IntegerInRange(B, Out); }
TProviderResult FieldConvert(TBoxedValue& B, int32_t& Out) { return IntegerInRange(B, Out); }
// The wider targets are left to the shared box extractors rather than checked here.
TProviderResult FieldConvert(TBoxedValue& B, int64_t& Out) { return ExtractBoxedInt64(B, Out); }
TProviderResult FieldConvert(TBoxedValue& B, double& Out) { return ExtractBoxedExtended(B, Out); }
TProviderResult FieldConvert(TBoxedValue& B, TQuantity& Out) { return ExtractBoxedQuantity(B, Out); }
TProviderResult FieldConvert(TBoxedValue& B, TDecimal& Out) { return ExtractBoxedDecimal(B, Out); }
TProviderResult FieldConvert(TBoxedValue& B, TDecimalQuantity& Out) { return ExtractBoxedDecimalQuantity(B, Out); }

// Integers are scaled in 128 bits before the int64 range check, so a large Int64 whose product
// with Currency::Scale leaves int64 gives eprConvertError instead of wrapping.
TProviderResult FieldConvert(TBoxedValue& B, Currency& Out) {
  __int128 V;
  if (BoxedInteger(B, V)) {
    V *= Currency::Scale;
    if (V < INT64_MIN || V > INT64_MAX) return eprConvertError;
    Out = Currency::FromScaled(static_cast<int64_t>(V));
    return sOk;
  }
  if (B.VType == bxCurrency) {
    Out = B.VCurrency;
    return sOk;
  }
  if (B.VType == bxExtended) {
    // Rounded to nearest, ties to even (the default rounding mode); 2^63 itself is out of range.
    const double X = std::nearbyint(B.VExtended * static_cast<double>(Currency::Scale));
    // The condition is negated so that NaN fails as well as both infinities. The lower bound -2^63
    // is exact in int64 and inclusive.
    if (!(X >= -9223372036854775808.0 && X < 9223372036854775808.0)) return eprConvertError;
    Out = Currency::FromScaled(static_cast<int64_t>(X));
    return sOk;
  }
  return eprConvertError;
}

// Only the exact kind K is accepted. The payload member is assigned, the box keeps its own, and
// ConvertBox clears the box afterwards.
template <TBaseType K, class T>
TProviderResult TakeKind(TBoxedValue& B, T& Out) {
  if (B.VType != K) return eprConvertError;
  Out = B.*Detail::BoxedField<K>();
  return sOk;
}
TProviderResult FieldConvert(TBoxedValue& B, TTypedPointer& Out) { return TakeKind<bxPointer>(B, Out); }
TProviderResult FieldConvert(TBoxedValue& B, TClass& Out) { return TakeKind<bxClass>(B, Out); }
TProviderResult FieldConvert(TBoxedValue& B, TObject*& Out) { return TakeKind<bxObject>(B, Out); }
TProviderResult FieldConvert(TBoxedValue& B, TBaseDataClass*& Out) { return TakeKind<bxDataClass>(B, Out); }
TProviderResult FieldConvert(TBoxedValue& B, TUnitString& Out) { return TakeKind<bxUnitString>(B, Out); }

TProviderResult FieldConvert(TBoxedValue& B, TComPtr<IInterface>& Out) {
  if (B.VType != bxInterface) return eprConvertError;
  // Emptying VType after adopting stops the ClearBoxedValue in ConvertBox from releasing the moved
  // reference a second time.
  Out = TComPtr<IInterface>::Adopt(B.VInterface);  // the reference moves
  B.VType = {};
  return sOk;
}

TProviderResult FieldConvert(TBoxedValue& B, UnicodeString& Out) {
  switch (B.VType) {
    case bxUnicodeString:
      // The payload pointer is adopted, not copied, and the box is emptied for the same reason as
      // with interfaces. Character and ANSI kinds are converted while the box still owns its
      // payload.
      Out = UnicodeString::Attach(B.VUnicodeString.FPayload);  // moved
      B.VType = {};
      return sOk;
    case bxAnsiChar:
    case bxWideChar:
    case bxAnsiString: return BoxedValueToUnicodeString(B, Out);
    default: return eprConvertError;
  }
}

TProviderResult FieldConvert(TBoxedValue& B, AnsiString& Out) {
  switch (B.VType) {
    case bxAnsiString:
      Out = AnsiString::Attach(B.VAnsiString.FPayload);  // moved
      B.VType = {};
      return sOk;
    // A single ANSI character becomes a one-character string. Wide characters and Unicode strings
    // go through UnicodeStringToAnsiString, and its result is passed on as the conversion result.
    case bxAnsiChar: Out = AnsiString(1, B.VAnsiChar); return sOk;
    case bxWideChar: return UnicodeStringToAnsiString(UnicodeString(1, B.VWideChar), Out);
    case bxUnicodeString: return UnicodeStringToAnsiString(*B.VUnicodeString.Str(), Out);
    default: return eprConvertError;
  }
}

// The base getters: the boxed read R into B, then the conversion.
template <class T>
TProviderResult ConvertBox(TProviderResult R, TBoxedValue& B, T& Out) {
  // The output is emptied before anything else, so a failed read or conversion never leaves a
  // previous value in Out. A result without a value is returned unchanged.
  EmptyOutput(Out);
  if (!HasValue(R)) return R;
  TProviderResult C;
  // The box is cleared on both paths, so a payload it still owns is released even when a
  // conversion raises. The exception then passes on.
  try {
    C = FieldConvert(B, Out);
  } catch (...) {
    ClearBoxedValue(B);
    throw;
  }
  ClearBoxedValue(B);
  return C;
}

// ---- element storage ------------------------------------------------------------------------------

// Where one element lies; Bit only for Boolean elements (the bit within the byte at P).
struct TLoc {
  uint8_t* P;
  // This is a mask with exactly one bit set, not a bit number; it is 0 for every non-Boolean
  // element.
  uint8_t Bit;
};

template <class T>
T LoadRaw(const uint8_t* P) noexcept {
  // The bytes are copied rather than read through a cast pointer, because P need not be aligned
  // for T.
  T V;
  std::memcpy(static_cast<void*>(&V), P, sizeof V);
  return V;
}
template <class T>
void StoreRaw(uint8_t* P, const T& V) noexcept {
  std::memcpy(P, static_cast<const void*>(&V), sizeof V);
}

// How an element of kind K is held: plain values by their bytes.
template <TBaseType K>
struct TElement {
  using TValue = TNative<K>;
  static constexpr uint32_t Size = sizeof(TValue);
  static TValue Load(TLoc L) noexcept { return LoadRaw<TValue>(L.P); }
  // V is taken by rvalue only to share the signature of the owning element kinds; a plain value's
  // bytes are simply copied.
  static void Store(TLoc L, TValue&& V) noexcept { StoreRaw(L.P, V); }
  static void Finalize(TLoc) noexcept {}
  static TProviderResult Box(TLoc L, TBoxedValue& B) noexcept {
    StoreInBox<K>(B, Load(L));
    return sOk;
  }
  static void ReportUnits(TLoc L, TUsedUnitStringsRegister& R) {
    // Unit strings report their value and both quantity kinds report their unit; every other plain
    // kind reports nothing.
    if constexpr (K == bxUnitString) R.Add(Load(L).RecValue);
    else if constexpr (K == bxQuantity || K == bxDecimalQuantity) R.Add(Load(L).RecUnit);
  }
};

template <>
struct TElement<bxBoolean> {
  using TValue = bool;
  static bool Load(TLoc L) noexcept { return (*L.P & L.Bit) != 0; }
  // Only the element's own bit is changed, so Booleans sharing the byte survive. For example, byte
  // 0x05 with mask 0x02 set true becomes 0x07, and with mask 0x04 set false becomes 0x01.
  static void Store(TLoc L, bool&& V) noexcept { *L.P = V ? (*L.P | L.Bit) : (*L.P & ~L.Bit); }
  static void Finalize(TLoc) noexcept {}
  static TProviderResult Box(TLoc L, TBoxedValue& B) noexcept {
    B.VBoolean = Load(L);
    B.VType = bxBoolean;
    return sOk;
  }
  static void ReportUnits(TLoc, TUsedUnitStringsRegister&) {}
};

// Strings: one counted payload pointer (null = empty).
template <class S, TBaseType K>
struct TStringElement {
  using TValue = S;
  using TRaw = const typename S::value_type*;
  static constexpr uint32_t Size = sizeof(TRaw);
  static S Load(TLoc L) noexcept {
    // Held adopts the stored pointer, Copy shares it, and Detach hands the pointer back without
    // releasing it. The slot keeps its one reference and the caller gets its own.
    S Held = S::Attach(LoadRaw<TRaw>(L.P));
    S Copy(Held);
    Held.Detach();
    return Copy;
  }
  // The new reference is stored before the old one is released.
  static void Store(TLoc L, S&& V) noexcept {
    TRaw Old = LoadRaw<TRaw>(L.P);
    StoreRaw<TRaw>(L.P, V.Detach());
    // This temporary drops the slot's old reference at the end of the statement. If V shares Old's
    // payload, V's reference keeps it alive, so storing an element's own value is harmless.
    S::Attach(Old);
  }
  static void Finalize(TLoc L) noexcept {
    TRaw Old = LoadRaw<TRaw>(L.P);
    // The slot is nulled before the release, so the element then reads as empty and a second
    // Finalize releases nothing.
    StoreRaw<TRaw>(L.P, nullptr);
    S::Attach(Old);
  }
  static TProviderResult Box(TLoc L, TBoxedValue& B) noexcept {
    StoreInBox<K>(B, Load(L));
    return sOk;
  }
  static void ReportUnits(TLoc, TUsedUnitStringsRegister&) {}
};
template <>
struct TElement<bxAnsiString> : TStringElement<AnsiString, bxAnsiString> {};
template <>
struct TElement<bxUnicodeString> : TStringElement<UnicodeString, bxUnicodeString> {};

// Interfaces: one counted reference, owned by the element.
template <>
struct TElement<bxInterface> {
  using TValue = TComPtr<IInterface>;
  static constexpr uint32_t Size = sizeof(IInterface*);
  static TValue Load(TLoc L) noexcept {
    TValue V;
    V = LoadRaw<IInterface*>(L.P);
    return V;
  }
  static void Store(TLoc L, TValue&& V) noexcept {
    IInterface* Old = LoadRaw<IInterface*>(L.P);
    StoreRaw<IInterface*>(L.P, V.Detach());
    // A zero-filled slot holds null, which is why the old pointer is tested before its release.
    if (Old) Old->_Release();
  }
  // Storing an empty reference releases the held one and leaves null, with the same ordering as
  // Store.
  static void Finalize(TLoc L) noexcept { Store(L, TValue()); }
  static TProviderResult Box(TLoc L, TBoxedValue& B) noexcept {
    B.SetInterface(LoadRaw<IInterface*>(L.P));
    return sOk;
  }
  static void ReportUnits(TLoc, TUsedUnitStringsRegister&) {}
};

// Boxed values: a packed result cache, the box then its status byte. The box owns its payload only while
// the status is sOk or sStringConversionDataLoss.
template <>
struct TElement<bxVariant> {
  using TValue = TBoxedValue;
  // The status byte sits right after the packed box, so no alignment padding is assumed between
  // them.
  static constexpr uint32_t Size = sizeof(TBoxedValue) + 1;
  static TProviderResult Status(TLoc L) noexcept { return static_cast<TProviderResult>(L.P[sizeof(TBoxedValue)]); }
  static void ClearStored(TLoc L) noexcept {
    // The payload is released only when the status says the box owns it. Resetting both parts
    // afterwards makes a second clear do nothing.
    if (HasValue(Status(L))) {
      TBoxedValue Old = LoadRaw<TBoxedValue>(L.P);
      ClearBoxedValue(Old);
    }
    StoreRaw(L.P, TBoxedValue());
    L.P[sizeof(TBoxedValue)] = sNoValue;
  }
  // Moves V in (V is left empty).
  static void Store(TLoc L, TBoxedValue&& V) noexcept {
    // The old value is cleared first. After the bytes are copied, V's VType is emptied so its
    // owner does not release the payload that now belongs to the element.
    ClearStored(L);
    StoreRaw(L.P, V);
    V.VType = {};
    L.P[sizeof(TBoxedValue)] = sOk;
  }
  static void Finalize(TLoc L) noexcept { ClearStored(L); }
  // A reader gets its own copy (an array with copies of the elements), which it may clear.
  static TProviderResult Box(TLoc L, TBoxedValue& B) {
    const TProviderResult St = Status(L);
    // A status without a value, such as sNoValue after a clear, is returned without touching B.
    if (!HasValue(St)) return St;
    CopyBoxedValue(B, LoadRaw<TBoxedValue>(L.P));
    return St;
  }
  static void ReportUnits(TLoc L, TUsedUnitStringsRegister& R) {
    // A cache without a value has no payload to inspect, so nothing is reported.
    if (HasValue(Status(L))) ReportBoxedValueUnitString(R, LoadRaw<TBoxedValue>(L.P));
  }
};

// The typed getters that read the element directly instead of through a box.
template <TBaseType K, class T>
constexpr bool IsDirect() {
  // The direct pairs are the conversions that static_cast performs on the loaded value. Every
  // other pair goes through a box and FieldConvert, which checks ranges. For example, a UInt32
  // element holding 3000000000 read as int32_t is not direct, so IntegerInRange refuses it with
  // eprConvertError.
  if constexpr (K == bxBoolean) return std::is_same_v<T, bool>;
  else if constexpr (K == bxUInt32)
    return std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t> || std::is_same_v<T, int64_t> ||
           std::is_same_v<T, double>;
  else if constexpr (K == bxUInt64) return std::is_same_v<T, uint64_t> || std::is_same_v<T, double>;
  else if constexpr (K == bxInt32)
    return std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> || std::is_same_v<T, double>;
  else if constexpr (K == bxInt64) return std::is_same_v<T, int64_t> || std::is_same_v<T, double>;
  else if constexpr (K == bxAnsiString) return std::is_same_v<T, AnsiString> || std::is_same_v<T, UnicodeString>;
  else if constexpr (K == bxCurrency || K == bxExtended || K == bxUnicodeString || K == bxObject ||
                     K == bxDataClass || K == bxUnitString || K == bxQuantity || K == bxDecimal ||
                     K == bxDecimalQuantity)
    return std::is_same_v<T, TNative<K>>;
  else
    return false;
}

template <TBaseType K, class T>
TProviderResult ReadElement(TLoc L, T& Out) {
  if constexpr (IsDirect<K, T>()) {
    // Casting one string type to the other would not convert the characters, so an ANSI element
    // read as Unicode goes through AnsiToUnicode.
    if constexpr (K == bxAnsiString && std::is_same_v<T, UnicodeString>)
      Out = AnsiToUnicode(TElement<K>::Load(L));
    else
      Out = static_cast<T>(TElement<K>::Load(L));
    return sOk;
  } else {
    // The local box is cleared by ConvertBox whether or not the conversion succeeds.
    TBoxedValue B;
    const TProviderResult R = TElement<K>::Box(L, B);
    return ConvertBox(R, B, Out);
  }
}

constexpr bool IsQuantityKind(TBaseType K) { return K == bxQuantity || K == bxDecimalQuantity; }

template <TBaseType K>
void WriteElement(TLoc L, const TComPtr<IValueProvider>& Provider, const TBasicFieldManagement& F,
                  TDataObject* DataObject, bool CheckUnit, PUnitString Unit) {
  // V is value-initialised so the provider fills a defined value of the element's native type.
  typename TElement<K>::TValue V{};
  const TProviderResult R = Provider->GetValue(V);
  // Every result other than sOk raises, data loss included. A variant that reports data loss still
  // owns its payload, so it is cleared first.
  if (R != sOk) {
    if constexpr (K == bxVariant)
      if (R == sStringConversionDataLoss) ClearBoxedValue(V);
    F.RaiseAcquireValueFailure(DataObject);
  }
  // A freed or foreign pointer is never stored: reading it later would reach freed memory.
  if constexpr (K == bxObject)
    if (V && !TObject::IsLiveObject(V)) F.RaiseAcquireValueFailure(DataObject);
  // This runs before Store, so if it raises the element still holds its previous value.
  if constexpr (IsQuantityKind(K))
    if (CheckUnit) AdoptCompatibleUnit(V.RecUnit, Unit);
  TElement<K>::Store(L, std::move(V));
}

// ---- the field classes ----------------------------------------------------------------------------

constexpr TBaseType KindOfFieldType[FieldTypeCount] = {
    bxBoolean,   bxPointer, bxUInt32,    bxUInt64,     bxInt32,    bxInt64,     bxCurrency,
    bxExtended,  bxAnsiString, bxUnicodeString, bxVariant, bxObject, bxClass, bxInterface,
    bxDataClass, bxUnitString, bxQuantity, bxDecimal, bxDecimalQuantity,
};

// The names are listed in TFieldType order, the same order as KindOfFieldType, and each gets the
// suffix pasted on. For example, ftInt32 in the plain table becomes "TInt32FieldManagement".
#define VESK_FIELD_NAMES(Suffix)                                                                            \
  {                                                                                                         \
    u"TBoolean" Suffix, u"TPointer" Suffix, u"TUInt32" Suffix, u"TUInt64" Suffix, u"TInt32" Suffix,         \
        u"TInt64" Suffix, u"TCurrency" Suffix, u"TExtended" Suffix, u"TAnsiString" Suffix,                  \
        u"TUnicodeString" Suffix, u"TBoxedValue" Suffix, u"TObject" Suffix, u"TClass" Suffix,               \
        u"TInterface" Suffix, u"TDataClass" Suffix, u"TUnitString" Suffix, u"TQuantity" Suffix,             \
        u"TDecimal" Suffix, u"TDecimalQuantity" Suffix                                                      \
  }
constexpr const char16_t* PlainFieldClassNames[FieldTypeCount] = VESK_FIELD_NAMES(u"FieldManagement");
constexpr const char16_t* IndexedFieldClassNames[FieldTypeCount] = VESK_FIELD_NAMES(u"IndexedFieldManagement");
#undef VESK_FIELD_NAMES

// These are exactly the kinds that hold counted payloads; Finalize is compiled out for every other
// kind.
constexpr bool KindNeedsFinalize(TBaseType K) {
  return K == bxAnsiString || K == bxUnicodeString || K == bxVariant || K == bxInterface;
}
constexpr bool KindReportsUnits(TBaseType K) {
  // Decimal values carry no unit, so bxDecimal is absent while both quantity kinds are present.
  return K == bxVariant || K == bxUnitString || K == bxQuantity || K == bxDecimalQuantity;
}

// The declared unit of a quantity field; the others ignore it.
struct TDeclaredUnit {
  bool FCheckUnit = false;
  PUnitString FUnitString = nullptr;
  // A null PPUnitString means no declared unit. Otherwise the unit is taken and unit checking is
  // turned on for every write.
  void Take(PPUnitString UnitString) noexcept {
    if (!UnitString) return;
    FUnitString = *UnitString;
    FCheckUnit = true;
  }
  void Report(TUsedUnitStringsRegister& R) const {
    if (FCheckUnit) R.Add(FUnitString);
  }
};

template <TFieldType FT>
class TPlainField final : public TFieldManagement {
  // FT selects the runtime kind through KindOfFieldType, and that kind selects the element
  // accessor E.
  static constexpr TBaseType K = KindOfFieldType[FT];
  using E = TElement<K>;

 public:
  VESK_CLASS_NAMED(TPlainField, TFieldManagement, PlainFieldClassNames[FT])
  using TFieldManagement::GetValue;

  TPlainField(TDataClass* DataClassType, const UnicodeString& Identifier, PPUnitString UnitString)
      : TFieldManagement(DataClassType, Identifier) {
    // AllocBit gives the offset of a 32-bit word and a one-bit mask, and countr_zero turns the
    // mask into a bit number. For example, Mask 0x400 gives bit 10, so FByte is 1 and FBit is
    // 0x04. Every other kind reserves E::Size bytes at FOffset.
    if constexpr (K == bxBoolean) {
      uint32_t Mask = 0;
      DataClassType->AllocBit(FOffset, Mask, Identifier);
      const int Bit = std::countr_zero(Mask);
      FByte = static_cast<uint8_t>(Bit / 8);
      FBit = static_cast<uint8_t>(1u << (Bit % 8));
    } else {
      ReserveData(E::Size);
    }
    // Only quantity fields keep the declared unit; every other kind ignores UnitString.
    if constexpr (IsQuantityKind(K)) FUnit.Take(UnitString);
  }

  bool NeedsFinalize() const noexcept override { return KindNeedsFinalize(K); }
  bool NeedsUnitStringCallback() const noexcept override { return KindReportsUnits(K); }
  TBaseType GetVType() const noexcept override { return K; }
  void Finalize(uint8_t* Data) noexcept override {
    // Bit 0 is enough here, because Booleans never need finalising.
    if constexpr (KindNeedsFinalize(K)) E::Finalize({Data + FOffset, 0});
  }
  void ReportUsedUnitStrings(const uint8_t* Data, TUsedUnitStringsRegister& R) const override {
    // The cast only satisfies TLoc's non-const pointer; ReportUnits only loads.
    if constexpr (KindReportsUnits(K)) E::ReportUnits({const_cast<uint8_t*>(Data) + FOffset, 0}, R);
  }
  void ReportUsedUnitStrings(TUsedUnitStringsRegister& R) const override { FUnit.Report(R); }

  // Both getters read the element in place, overriding the base path that goes through the boxed
  // getter.
  TProviderResult GetValue(TDataObject* DataObject, TBoxedValue& Value) override { return E::Box(Loc(DataObject), Value); }
#define VESK_FIELD_GETTER(T) \
  TProviderResult GetValue(TDataObject* DataObject, T& Value) override { return ReadElement<K>(Loc(DataObject), Value); }
  VESK_FOR_EACH_FIELD_GETTER_TYPE(VESK_FIELD_GETTER)
#undef VESK_FIELD_GETTER
  void SetValue(TDataObject* DataObject, const TComPtr<IValueProvider>& Provider) override {
    // CheckUnit is false for fields without a declared unit, so the value's unit is then stored as
    // provided.
    WriteElement<K>(Loc(DataObject), Provider, *this, DataObject, FUnit.FCheckUnit, FUnit.FUnitString);
  }

 private:
  TLoc Loc(TDataObject* O) const noexcept {
    if constexpr (K == bxBoolean) return {O->Data() + FOffset + FByte, FBit};
    else return {O->Data() + FOffset, 0};
  }
  uint8_t FByte = 0, FBit = 0;  // the Boolean's bit, as byte and mask within its word
  TDeclaredUnit FUnit;
};

template <TFieldType FT>
class TIndexedField final : public TIndexedFieldManagement {
  static constexpr TBaseType K = KindOfFieldType[FT];
  using E = TElement<K>;

 public:
  VESK_CLASS_NAMED(TIndexedField, TIndexedFieldManagement, IndexedFieldClassNames[FT])
  using TIndexedFieldManagement::GetValue;

  // Indexed Booleans reserve whole 64-bit words: Count 70 gives (70 + 63) / 64 = 2 words, or 16
  // bytes, and Count 0 gives none. Other sizes are multiplied in 64 bits, so AllocData can refuse,
  // for example, 2^30 eight-byte elements (2^33 bytes).
  TIndexedField(TDataClass* DataClassType, const UnicodeString& Identifier, uint32_t Count, PPUnitString UnitString)
      : TIndexedFieldManagement(DataClassType, Identifier, Count) {
    // Booleans take 64-bit words of their own.
    if constexpr (K == bxBoolean) ReserveData((static_cast<uint64_t>(Count) + 63) / 64 * 8);
    else ReserveData(static_cast<uint64_t>(Count) * E::Size);
    if constexpr (IsQuantityKind(K)) FUnit.Take(UnitString);
  }

  bool NeedsFinalize() const noexcept override { return KindNeedsFinalize(K); }
  bool NeedsUnitStringCallback() const noexcept override { return KindReportsUnits(K); }
  TBaseType GetVType() const noexcept override { return K; }
  void Finalize(uint8_t* Data) noexcept override {
    // Every element is finalised, including ones never written, which hold null.
    if constexpr (KindNeedsFinalize(K))
      for (uint32_t i = 0; i < FCount; ++i) E::Finalize(Loc(Data, i));
  }
  void ReportUsedUnitStrings(const uint8_t* Data, TUsedUnitStringsRegister& R) const override {
    if constexpr (KindReportsUnits(K))
      for (uint32_t i = 0; i < FCount; ++i) E::ReportUnits(Loc(const_cast<uint8_t*>(Data), i), R);
  }
  void ReportUsedUnitStrings(TUsedUnitStringsRegister& R) const override { FUnit.Report(R); }

  TProviderResult GetValue(TDataObject* DataObject, uint32_t Index, TBoxedValue& Value) override {
    // A bad index returns before the data block is touched, and Value is left untouched.
    if (!ValidIndex(Index)) return eInvalidParameter;
    return E::Box(Loc(DataObject->Data(), Index), Value);
  }
// A bad index empties the output, matching what ConvertBox does for a failed read.
#define VESK_FIELD_GETTER(T)                                                          \
  TProviderResult GetValue(TDataObject* DataObject, uint32_t Index, T& Value) override { \
    if (!ValidIndex(Index)) {                                                         \
      EmptyOutput(Value);                                                             \
      return eInvalidParameter;                                                       \
    }                                                                                 \
    return ReadElement<K>(Loc(DataObject->Data(), Index), Value);                     \
  }
  VESK_FOR_EACH_FIELD_GETTER_TYPE(VESK_FIELD_GETTER)
#undef VESK_FIELD_GETTER
  void SetValue(TDataObject* DataObject, uint32_t Index, const TComPtr<IValueProvider>& Provider) override {
    // Writes raise on a bad index instead of returning a result, because SetValue has none.
    if (!ValidIndex(Index)) RaiseIndexOutOfRange(Index);
    WriteElement<K>(Loc(DataObject->Data(), Index), Provider, *this, DataObject, FUnit.FCheckUnit, FUnit.FUnitString);
  }

 private:
  // Index is valid here: every entry point checks it first.
  TLoc Loc(uint8_t* Data, uint32_t Index) const noexcept {
    uint8_t* Base = Data + FOffset;
    // Boolean element i is bit i % 8 of byte i / 8. For example, index 13 is byte 1, mask 0x20.
    // Other elements lie at i * E::Size.
    if constexpr (K == bxBoolean) return {Base + Index / 8, static_cast<uint8_t>(1u << (Index % 8))};
    else return {Base + static_cast<size_t>(Index) * E::Size, 0};
  }
  TDeclaredUnit FUnit;
};

template <TFieldType FT>
std::unique_ptr<TFieldManagement> MakePlainField(TDataClass* C, const UnicodeString& Id, PPUnitString U) {
  return New<TPlainField<FT>>(C, Id, U);
}
template <TFieldType FT>
std::unique_ptr<TIndexedFieldManagement> MakeIndexedField(TDataClass* C, const UnicodeString& Id, uint32_t Count,
                                                          PPUnitString U) {
  return New<TIndexedField<FT>>(C, Id, Count, U);
}

using TPlainFactory = std::unique_ptr<TFieldManagement> (*)(TDataClass*, const UnicodeString&, PPUnitString);
using TIndexedFactory = std::unique_ptr<TIndexedFieldManagement> (*)(TDataClass*, const UnicodeString&, uint32_t,
                                                                     PPUnitString);

// The index sequence yields one factory per field type in ordinal order, so
// cPlainFactories[FieldType] builds the matching instantiation.
template <size_t... I>
constexpr std::array<TPlainFactory, FieldTypeCount> PlainFactories(std::index_sequence<I...>) {
  return {&MakePlainField<static_cast<TFieldType>(I)>...};
}
template <size_t... I>
constexpr std::array<TIndexedFactory, FieldTypeCount> IndexedFactories(std::index_sequence<I...>) {
  return {&MakeIndexedField<static_cast<TFieldType>(I)>...};
}
constexpr auto cPlainFactories = PlainFactories(std::make_index_sequence<FieldTypeCount>());
constexpr auto cIndexedFactories = IndexedFactories(std::make_index_sequence<FieldTypeCount>());

}  // namespace

// ---- declaration through the class ----------------------------------------------------------------

TFieldManagement* TDataClass::NewField(const UnicodeString& Identifier, TFieldType FieldType, PPUnitString UnitString) {
  // The type is checked before the table is indexed. The field's constructor reserves its data,
  // and if that raises, nothing reaches AddField.
  if (FieldType >= FieldTypeCount) throw EDataClassInvalidOperation(SInvalidOperation);
  std::unique_ptr<TFieldManagement> F = cPlainFactories[FieldType](this, Identifier, UnitString);
  // The raw pointer is taken before the move, because F is empty afterwards.
  TFieldManagement* P = F.get();
  AddField(std::move(F));
  return P;
}

TIndexedFieldManagement* TDataClass::NewIndexedField(const UnicodeString& Identifier, TFieldType FieldType,
                                                     uint32_t Count, PPUnitString UnitString) {
  if (FieldType >= FieldTypeCount) throw EDataClassInvalidOperation(SInvalidOperation);
  std::unique_ptr<TIndexedFieldManagement> F = cIndexedFactories[FieldType](this, Identifier, Count, UnitString);
  TIndexedFieldManagement* P = F.get();
  AddField(std::move(F));
  return P;
}

// ---- bases ----------------------------------------------------------------------------------------

void TBasicFieldManagement::ReserveData(uint64_t Size) { FDataClassType->AllocData(Size, FOffset, FIdentifier); }

void TBasicFieldManagement::RaiseAcquireValueFailure(TDataObject* DataObject) const {
  throw EDataClassAcquireValueFailure(
      Format(SErrorAcquiringValue, {DataObject->DataClassType()->DataClassName(), ClassName()}));
}

// The base boxed getter raises; the concrete field classes override it.
TProviderResult TFieldManagement::GetValue(TDataObject*, TBoxedValue&) {
  throw EDataClassInvalidOperation(SInvalidOperation);
}
// Base typed getters read through the virtual boxed getter and convert the result.
#define VESK_FIELD_GETTER(T)                                              \
  TProviderResult TFieldManagement::GetValue(TDataObject* DataObject, T& Value) { \
    TBoxedValue B;                                                        \
    const TProviderResult R = GetValue(DataObject, B);                    \
    return ConvertBox(R, B, Value);                                       \
  }
VESK_FOR_EACH_FIELD_GETTER_TYPE(VESK_FIELD_GETTER)
#undef VESK_FIELD_GETTER
void TFieldManagement::SetValue(TDataObject*, const TComPtr<IValueProvider>&) {
  throw EDataClassInvalidOperation(SInvalidOperation);
}

// One argument is consumed per plain field. With 2 arguments and Index 0 it returns false, so the
// next field takes argument 1; at Index 1 it returns true.
bool TFieldManagement::InitFromParameters(TDataObject* DataObject, const TFunctionParameters& Parameters, int32_t& Index) {
  const auto n = static_cast<int32_t>(Parameters.size());
  if (Index >= n) return true;
  SetValue(DataObject, Parameters[static_cast<size_t>(Index)]);
  return ++Index >= n;
}

TProviderResult TIndexedFieldManagement::GetValue(TDataObject*, uint32_t, TBoxedValue&) {
  throw EDataClassInvalidOperation(SInvalidOperation);
}
#define VESK_FIELD_GETTER(T)                                                                   \
  TProviderResult TIndexedFieldManagement::GetValue(TDataObject* DataObject, uint32_t Index, T& Value) { \
    TBoxedValue B;                                                                             \
    const TProviderResult R = GetValue(DataObject, Index, B);                                  \
    return ConvertBox(R, B, Value);                                                            \
  }
VESK_FOR_EACH_FIELD_GETTER_TYPE(VESK_FIELD_GETTER)
#undef VESK_FIELD_GETTER
void TIndexedFieldManagement::SetValue(TDataObject*, uint32_t, const TComPtr<IValueProvider>&) {
  throw EDataClassInvalidOperation(SInvalidOperation);
}

// Elements are filled in order until the arguments run out, and later elements keep their value.
// With Count 3, two arguments and Index 0, elements 0 and 1 are set, then true is returned at
// element 2.
bool TIndexedFieldManagement::InitFromParameters(TDataObject* DataObject, const TFunctionParameters& Parameters,
                                                 int32_t& Index) {
  const auto n = static_cast<int32_t>(Parameters.size());
  for (uint32_t i = 0; i < FCount; ++i) {
    if (Index >= n) return true;
    SetValue(DataObject, i, Parameters[static_cast<size_t>(Index)]);
    ++Index;
  }
  // Every element was filled; true only if no argument remains for the following fields.
  return Index >= n;
}

void TIndexedFieldManagement::RaiseIndexOutOfRange(uint32_t Index) const {
  // The message names the field class, the index, the field identifier and the count.
  throw EDataClassInvalidOperation(Format(SFieldIndexOutOfRange, {ClassName(), Index, Identifier(), FCount}));
}

}  // namespace Vesk
