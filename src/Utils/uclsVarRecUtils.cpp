/*
 * Implements the out-of-line parts of the boxed-value model: releasing and copying the payloads a
 * box owns, building and freeing the shared array of boxes, and reading a value provider into a
 * box of a requested kind. Provider reads dispatch through VisitBaseType, so each kind picks its
 * typed getter; characters and GUIDs are read as a box and then converted, and arrays are taken
 * over from a delivered box. The base provider classes answer every typed getter with
 * eInvalidOperation. Runtime type info is mapped to value-type codes, integers of the four ordinal
 * types are compared by widening to 128 bits, and enumeration set text is parsed by a small state
 * machine.
 */
#include "Utils/uclsVarRecUtils.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "Platform/Core/SysUtils.h"
#include "Utils/uclsUtilsExceptions.h"

namespace Vesk {

namespace {

// Reads a value with Read; when one came, Store puts it into the box and the box takes the kind.
template <class T, class FRead, class FStore>
TProviderResult ReadInto(TBoxedValue& V, TBaseType Kind, FRead&& Read, FStore&& Store) {
  // Value-initialised so the store step never sees an indeterminate value.
  T Tmp{};
  const TProviderResult R = Read(Tmp);
  // Only a delivered value is stored; on failure V keeps its old VType, and Tmp's destructor drops
  // whatever it holds.
  if (HasValue(R)) {
    Store(std::move(Tmp));
    V.VType = Kind;
  }
  return R;
}

}  // namespace

// ---- box ownership --------------------------------------------------------------------------------

namespace Detail {

void ReleaseBoxedPayload(TBoxedValue& V) noexcept {
  // Reached only for owned kinds through ClearBoxedValue; VType is left for the caller to reset.
  VisitBoxedValue(
      // The box's reference goes with the handle that takes it over.
      V, [](const TBoxedAnsiString& S) { AnsiString::Attach(S.FPayload); },
      [](const TBoxedUnicodeString& S) { UnicodeString::Attach(S.FPayload); },
      [](TVariantWrapper* W) {
        if (W) W->ReleaseRef();
      },
      [](IInterface* I) {
        if (I) I->_Release();
      },
      [](const TBoxedArrayField& A) {
        // The elements are emptied first, then the attached temporary handle drops the box's
        // reference, so a last Release finds them already empty.
        if (!A.FArray) return;
        for (TBoxedValue& E : A) ClearBoxedValue(E);
        TBoxedValueArray::Attach(A.FArray);
      },
      [](const auto&) {});
}

void CopyOwnedBoxedValue(TBoxedValue& Dest, const TBoxedValue& Source) {
  // Copying the borrowed handle takes one count, and Detach leaves that count with Dest, so both
  // boxes share the string.
  VisitBoxedValue(
      Source, [&](const TBoxedAnsiString& S) { Dest.VAnsiString.FPayload = AnsiString(*S.Str()).Detach(); },
      [&](const TBoxedUnicodeString& S) { Dest.VUnicodeString.FPayload = UnicodeString(*S.Str()).Detach(); },
      [&](TVariantWrapper* W) {
        Dest.VVariant = W;
        if (W) W->AddRef();
      },
      [&](IInterface* I) {
        Dest.VInterface = I;
        if (I) I->_AddRef();
      },
      [&](const TBoxedArrayField& A) {
        // Arrays are copied deeply: Dest gets a new array whose boxes are copies, never Source's
        // elements. With N = 0 the constructor leaves FArray null.
        const int32_t N = A.Length();
        TBoxedValueArray Copy(N);
        for (int32_t I = 0; I < N; ++I) CopyBoxedValue(Copy[I], A[I]);
        Dest.VArray.FArray = Copy.Detach();
      },
      [&](const auto&) { Dest = Source; });
  // The kind-specific handlers write only the payload member, so the kind is copied here for all
  // of them.
  Dest.VType = Source.VType;
}

}  // namespace Detail

void TBoxedValue::SetVariant(const Variant& Value) {
  // The creation reference is the box's.
  VVariant = New<TVariantWrapper>(Value).Detach();
  VType = bxVariant;
}

TBoxedValueArray::TBoxedValueArray(int32_t Length) {
  // An empty array is a null pointer: no block is allocated, and Length() reads 0.
  if (Length < 0) throw EUtilsInvalidOperation(Format(SInvalidArrayLength, {Length}));
  if (Length == 0) return;
  // One block holds the header followed by the boxes; for Length 3 that is the header plus 3 * 56
  // bytes.
  void* Mem = ::operator new(sizeof(Detail::TBoxedArrayHeader) + std::size_t(Length) * sizeof(TBoxedValue));
  auto* H = new (Mem) Detail::TBoxedArrayHeader;
  // The count starts at 1 for this handle; relaxed is enough because no other thread can see the
  // header yet.
  H->RefCount.store(1, std::memory_order_relaxed);
  H->Length = Length;
  auto* Elements = reinterpret_cast<TBoxedValue*>(H + 1);
  // Each box is constructed empty, so Release can clear every element whether or not it was
  // filled.
  for (int32_t I = 0; I < Length; ++I) new (Elements + I) TBoxedValue();
  FArray = H;
}

void TBoxedValueArray::Release(Detail::TBoxedArrayHeader* H) noexcept {
  // A null header is ignored, which Clear relies on. acq_rel makes the thread that drops the last
  // reference see the other holders' writes before it clears the elements and frees the block.
  if (H && H->RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    TBoxedValue* Elements = Detail::BoxedArrayElements(H);
    for (int32_t I = 0; I < H->Length; ++I) ClearBoxedValue(Elements[I]);
    H->~TBoxedArrayHeader();
    ::operator delete(H);
  }
}

void SetResultCacheDecimal(TResultCache& Cache, const TDecimal& Value, TProviderResult Status) noexcept {
  // The old value is released first; the status is stored as given, so the decimal counts as held
  // only when Status is sOk or sStringConversionDataLoss.
  ClearResultCache(Cache);
  Cache.RecValue.VDecimal = Value;
  Cache.RecValue.VType = bxDecimal;
  Cache.RecValueStatus = Status;
}

// ---- provider bases -----------------------------------------------------------------------------

TProviderResult TBaseValueProviderTemplate::GetValue(TTypedPointer&) { return eInvalidOperation; }
// GetProviderBoxedValue passes these results on unchanged, so a type a provider lacks reads as
// eInvalidOperation rather than as a conversion error.
TProviderResult TBaseValueProviderTemplate::GetValue(bool&) { return eInvalidOperation; }
TProviderResult TBaseValueProviderTemplate::GetValue(uint32_t&) { return eInvalidOperation; }
TProviderResult TBaseValueProviderTemplate::GetValue(uint64_t&) { return eInvalidOperation; }
TProviderResult TBaseValueProviderTemplate::GetValue(int32_t&) { return eInvalidOperation; }
TProviderResult TBaseValueProviderTemplate::GetValue(int64_t&) { return eInvalidOperation; }
TProviderResult TBaseValueProviderTemplate::GetValue(Currency&) { return eInvalidOperation; }
TProviderResult TBaseValueProviderTemplate::GetValue(double&) { return eInvalidOperation; }
TProviderResult TBaseValueProviderTemplate::GetValue(char&) { return eInvalidOperation; }
TProviderResult TBaseValueProviderTemplate::GetValue(char16_t&) { return eInvalidOperation; }
TProviderResult TBaseValueProviderTemplate::GetValue(AnsiString&) { return eInvalidOperation; }
TProviderResult TBaseValueProviderTemplate::GetValue(UnicodeString&) { return eInvalidOperation; }
TProviderResult TBaseValueProviderTemplate::GetValue(TClass&) { return eInvalidOperation; }
TProviderResult TBaseValueProviderTemplate::GetValue(TComPtr<IInterface>&) { return eInvalidOperation; }
TProviderResult TBaseValueProviderTemplate::GetValue(TBaseDataClass*&) { return eInvalidOperation; }
TProviderResult TBaseValueProviderTemplate::GetValue(TUnitString&) { return eInvalidOperation; }
TProviderResult TBaseValueProviderTemplate::GetValue(TQuantity&) { return eInvalidOperation; }
TProviderResult TBaseValueProviderTemplate::GetValue(TDecimal&) { return eInvalidOperation; }
TProviderResult TBaseValueProviderTemplate::GetValue(TDecimalQuantity&) { return eInvalidOperation; }

TProviderResult TBaseDataObject::GetDataClass(TBaseDataClass*&) { return eInvalidOperation; }

// ---- reading value providers ----------------------------------------------------------------------

TProviderResult GetProviderBoxedValue(IValueProvider* Provider, TBoxedValue& V, TBaseType VType) {
  // Overload resolution on X's type picks the matching virtual getter, so ReadInto's read step is
  // chosen by T.
  auto Get = [&](auto& X) { return Provider->GetValue(X); };
  return VisitBaseType(VType, [&]<TBaseType K>(TBaseTypeTag<K>) -> TProviderResult {
    // No value, bxVariant and codes outside the table use the boxed getter, which sets VType
    // itself.
    if constexpr (K == TBaseType{} || K == bxVariant) {
      return Provider->GetValue(V);
    } else if constexpr (K == bxAnsiString) {
      return ReadInto<AnsiString>(V, K, Get, [&](AnsiString&& X) { V.VAnsiString.FPayload = X.Detach(); });
    } else if constexpr (K == bxUnicodeString) {
      return ReadInto<UnicodeString>(V, K, Get, [&](UnicodeString&& X) { V.VUnicodeString.FPayload = X.Detach(); });
    } else if constexpr (K == bxInterface) {
      // Detach keeps the getter's interface reference as the box's one reference.
      return ReadInto<TComPtr<IInterface>>(V, K, Get, [&](TComPtr<IInterface>&& X) { V.VInterface = X.Detach(); });
    } else if constexpr (K == bxArray) {
      // GetProviderArray already rejects a delivered box that is not an array.
      return ReadInto<TBoxedValueArray>(
          V, K, [&](TBoxedValueArray& A) { return GetProviderArray(Provider, A); },
          [&](TBoxedValueArray&& A) { V.SetArray(std::move(A)); });
    } else {
      // An object is read as a pointer; the box keeps it with its serial.
      using T = std::conditional_t<K == bxObject, TObject*, std::remove_cvref_t<decltype(V.*Detail::BoxedField<K>())>>;
      // Example: for bxInt64, T is int64_t and the provider's int64_t getter is called; for
      // bxObject, T is TObject* and the pointer is assigned to the object reference member.
      auto Read = [&](T& X) {
        // The characters and the GUID come through the boxed getter and a conversion.
        if constexpr (K == bxAnsiChar)
          return GetProviderAnsiChar(Provider, X);
        else if constexpr (K == bxWideChar)
          return GetProviderWideChar(Provider, X);
        else if constexpr (K == bxGUID)
          return GetProviderGUID(Provider, X);
        else
          return Provider->GetValue(X);
      };
      return ReadInto<T>(V, K, Read, [&](T&& X) { V.*Detail::BoxedField<K>() = X; });
    }
  });
}

namespace {
template <class T, class F>
TProviderResult ReadBoxedThenConvert(IValueProvider* Provider, T& Value, F&& Convert) {
  TBoxedValue Tmp;
  const TProviderResult R = Provider->GetValue(Tmp);
  if (!HasValue(R)) return R;
  // On failure the getter's output is not valid, so the return above clears nothing.
  const TProviderResult C = Convert(Tmp, Value);
  // Boxes have no finaliser; Value already holds the converted copy.
  ClearBoxedValue(Tmp);
  // Example: R = sStringConversionDataLoss and C = sOk merge to data loss; R = sOk and C =
  // eprConvertError merge to the error.
  return MergeProviderResult(R, C);
}
}  // namespace

TProviderResult GetProviderAnsiChar(IValueProvider* Provider, char& Value) {
  return ReadBoxedThenConvert(Provider, Value, [](const TBoxedValue& B, char& C) { return BoxedValueToAnsiChar(B, C); });
}

TProviderResult GetProviderWideChar(IValueProvider* Provider, char16_t& Value) {
  return ReadBoxedThenConvert(Provider, Value,
                              [](const TBoxedValue& B, char16_t& C) { return BoxedValueToWideChar(B, C); });
}

TProviderResult GetProviderGUID(IValueProvider* Provider, TGUID& Value) {
  return ReadBoxedThenConvert(Provider, Value, [](const TBoxedValue& B, TGUID& G) { return BoxedValueToGUID(B, G); });
}

TProviderResult GetProviderArray(IValueProvider* Provider, TBoxedValueArray& A) {
  // A is empty on every failure path.
  A.Clear();
  TBoxedValue Tmp;
  const TProviderResult R = Provider->GetValue(Tmp);
  if (!HasValue(R)) return R;
  if (Tmp.VType != bxArray) {
    // A delivered non-array kind is released here so its payload is not leaked.
    ClearBoxedValue(Tmp);
    return eprConvertError;
  }
  // A takes over the box's array reference without a count change; Tmp is then marked empty since
  // the reference is no longer its own.
  A = TBoxedValueArray::Attach(Tmp.VArray.FArray);
  Tmp.VType = {};
  return R;
}

TProviderResult GetProviderTypedPointer(IValueProvider* Provider, void*& P, PTypeInfo RequiredType) {
  TTypedPointer T;
  const TProviderResult R = Provider->GetValue(T);
  // Only exactly sOk passes here; even sStringConversionDataLoss is returned with P untouched.
  if (R != sOk) return R;
  // The type must be the very same type info, compared by pointer.
  if (T.TypeInfo != RequiredType) return eprConvertError;
  P = T.Pointer;
  return sOk;
}

TProviderResult GetProviderDecimal(IValueProvider* Provider, TDecimal& Value) { return Provider->GetValue(Value); }

// ---- native types ---------------------------------------------------------------------------------

bool TypeInfoToBaseType(PTypeInfo Info, TBaseType& VType) noexcept {
  // Null info gives false with VType untouched.
  if (!Info) return false;
  switch (Info->Kind) {
    case tkInteger:
      // Unsigned only for exactly 0..UINT32_MAX; a subrange such as 0..255 reads as bxInt32.
      VType = Info->MinValue == 0 && Info->MaxValue == int64_t(UINT32_MAX) ? bxUInt32 : bxInt32;
      return true;
    case tkInt64:
      // Read through a signed field, the unsigned 64-bit maximum shows as -1.
      VType = Info->MinValue == 0 && Info->MaxValue == -1 ? bxUInt64 : bxInt64;
      return true;
    case tkChar:
      VType = bxAnsiChar;
      return true;
    case tkWChar:
      VType = bxWideChar;
      return true;
    case tkEnumeration:
      // Only the type info of bool itself is bxBoolean; every other enumeration is an Int32
      // ordinal.
      VType = Info == Vesk::TypeInfo<bool>() ? bxBoolean : bxInt32;
      return true;
    case tkFloat:
      VType = Info->FloatType == ftCurr ? bxCurrency : bxExtended;
      return true;
    case tkString:
    case tkLString:
      VType = bxAnsiString;
      return true;
    case tkWString:
    case tkUString:
      VType = bxUnicodeString;
      return true;
    case tkVariant:
      VType = bxVariant;
      return true;
    case tkClassRef:
    case tkPointer:
      // Class references and pointers share bxPointer.
      VType = bxPointer;
      return true;
    case tkRecord:
      // Our own records by identity: a getter writes the payload in their layout, so another record that
      // only shares a name must not pass for one of them.
      if (Info == Vesk::TypeInfo<TDecimal>()) VType = bxDecimal;
      else if (Info == Vesk::TypeInfo<TQuantity>()) VType = bxQuantity;
      else if (Info == Vesk::TypeInfo<TUnitString>()) VType = bxUnitString;
      else if (Info == Vesk::TypeInfo<TDecimalQuantity>()) VType = bxDecimalQuantity;
      else if (Info->Name && std::u16string_view(Info->Name) == u"TGUID") VType = bxGUID;
      else return false;
      return true;
    default:
      // Any other kind gives false with VType untouched.
      return false;
  }
}

namespace {
__int128 OrdinalValue(const TOptimizedOrdinalValue& V) noexcept {
  // 128 bits hold both the full uint64 and int64 ranges, so every comparison is exact. The default
  // covers itInt64 and any other code.
  switch (V.IntType) {
    case itUInt32:
      return V.VUInt32;
    case itUInt64:
      return V.VUInt64;
    case itInt32:
      return V.VInt32;
    default:
      return V.VInt64;
  }
}
}  // namespace

uint8_t CompareOptimizedOrdinalValues(const TOptimizedOrdinalValue& A, const TOptimizedOrdinalValue& B) noexcept {
  const __int128 X = OrdinalValue(A), Y = OrdinalValue(B);
  // Example: UINT64_MAX against Int64 -1 gives 2; a plain 64-bit reinterpretation would call them
  // equal.
  return X < Y ? 0 : X == Y ? 1 : 2;
}

bool OptimizedOrdinalToInt32(const TOptimizedOrdinalValue& V, int32_t& Value) noexcept {
  const __int128 X = OrdinalValue(V);
  // Example: UInt32 3000000000 exceeds INT32_MAX, so false is returned and Value is unchanged.
  if (X < INT32_MIN || X > INT32_MAX) return false;
  Value = static_cast<int32_t>(X);
  return true;
}

bool ParseEnumSetString(void* Data, std::u16string_view S, PTypeInfo Info, TEnumSetIncludeProc Include) {
  if (!Info || Info->Kind != tkEnumeration || !Include) return false;
  enum TState { stBeforeOpen, stAfterOpen, stName, stAfterNameBlank, stAfterComma, stClosed };
  TState State = stBeforeOpen;
  std::size_t NameStart = 0;
  auto IsNameStart = [](char16_t C) { return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || C == u'_'; };
  auto IsNameChar = [&](char16_t C) { return IsNameStart(C) || (C >= u'0' && C <= u'9'); };
  // Passes the name that ends before Pos to Include; false when the enumeration has no such value.
  auto TakeName = [&](std::size_t Pos) {
    // A negative ordinal is taken as "no such name".
    const int64_t Ordinal = Info->GetEnumValue(S.substr(NameStart, Pos - NameStart));
    if (Ordinal < 0) return false;
    // Include runs as each name ends, so on a later syntax error some ordinals have already been
    // included before false is returned.
    Include(Data, static_cast<int32_t>(Ordinal));
    return true;
  };
  // Trace of "[ a , b ]": "[" opens, "a" starts a name, the blank takes it, "," moves on, "b"
  // starts a name, the blank takes it, and "]" closes.
  for (std::size_t I = 0; I < S.size(); ++I) {
    const char16_t C = S[I];
    const bool Blank = C == u' ';
    switch (State) {
      case stBeforeOpen:
        if (C == u'[')
          State = stAfterOpen;
        else if (!Blank)
          return false;
        break;
      case stAfterOpen:
      case stAfterComma:
        if (IsNameStart(C)) {
          NameStart = I;
          State = stName;
        } else if (C == u']' && State == stAfterOpen) {
          State = stClosed;
        } else if (!Blank) {
          return false;
        }
        break;
      case stName:
        if (IsNameChar(C)) break;
        if (C != u',' && C != u']' && !Blank) return false;
        if (!TakeName(I)) return false;
        State = C == u',' ? stAfterComma : C == u']' ? stClosed : stAfterNameBlank;
        break;
      case stAfterNameBlank:
        // Only a comma or the closing bracket counts here: blanks may stand before "]" as they may
        // before ",", so that "[ a , b ]" reads as it looks.
        if (C == u',')
          State = stAfterComma;
        else if (C == u']')
          State = stClosed;
        break;
      case stClosed:
        if (!Blank) return false;
        break;
    }
  }
  // Text that stops early fails: "[a" ends in stName and "a" is never taken; empty text ends in
  // stBeforeOpen.
  return State == stClosed;
}

}  // namespace Vesk

// TypeInfoToBaseType matches these four records by the pointer identity of their type info.
VESK_RECORD_TYPEINFO(Vesk::TDecimal)
VESK_RECORD_TYPEINFO(Vesk::TQuantity)
VESK_RECORD_TYPEINFO(Vesk::TUnitString)
VESK_RECORD_TYPEINFO(Vesk::TDecimalQuantity)

