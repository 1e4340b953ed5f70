/*
 * Turns boxed values into typed ones and builds the value providers the expression engine
 * evaluates. Each ConvertBoxedValue overload accepts a fixed set of source kinds and returns sOk
 * or a provider-result error; the helpers in the anonymous namespace widen integers, decimals and
 * plain numbers first. A value provider that is constant and asked to optimize is evaluated once
 * by FoldConstant and replaced by a constant provider, chosen through a table indexed by value
 * type. The is and as providers check whether an object is nil, live and of the right class; a
 * refused interface cast leaves a per-thread note that TakeInterfaceCastFailure reads once.
 * TArrayObj binds its element providers on the first GetValueProvider call and builds a boxed
 * array from them on each read.
 */
#include "CodeEval/uclsExpressionObjects.h"

#include <cmath>
#include <limits>

#include "Platform/Core/SysUtils.h"

namespace Vesk {

using namespace CodeEval;

// ---- the conversion matrix --------------------------------------------------------------------------

namespace {

using TWideInt = __int128;

// The integer kinds as one wide integer.
bool IntegerOf(const TBoxedValue& V, TWideInt& X) noexcept {
  // Widens to a 128-bit integer so that both the largest UInt64 and the smallest Int64 fit
  // exactly. Every other kind, decimals included, returns false.
  switch (V.VType) {
    case bxUInt32: X = V.VUInt32; return true;
    case bxUInt64: X = V.VUInt64; return true;
    case bxInt32: X = V.VInt32; return true;
    case bxInt64: X = V.VInt64; return true;
    default: return false;
  }
}

// Range-checks the widened value against T, so the sign of the source cannot wrap. An Int64 of -1
// read as uint32_t, or a UInt64 of 2^63 read as int64_t, is eprConvertError, as is any kind that
// is not an integer.
template <class T>
TProviderResult IntegerInRange(const TBoxedValue& V, T& Out) noexcept {
  TWideInt X;
  if (!IntegerOf(V, X)) return eprConvertError;
  if (X < std::numeric_limits<T>::min() || X > std::numeric_limits<T>::max()) return eprConvertError;
  Out = static_cast<T>(X);
  return sOk;
}

// A decimal as Int64: a fraction is a conversion error, a magnitude beyond the range an overflow.
TProviderResult DecimalToInt64(const TDecimal& D, int64_t& Out) noexcept {
  // IntValueNS yields the magnitude without its sign; RecSign supplies the sign below.
  uint64_t M = 0;
  switch (D.IntValueNS(M)) {
    case cOverflow: return eprOverFlow;
    case cFractional: return eprConvertError;
    case cOk: break;
  }
  // 2^63 is the magnitude of the smallest Int64, which has no positive counterpart, so negating it
  // as int64_t would overflow. For example, -9223372036854775808 gives M = 2^63 and is returned as
  // the limit itself, while a magnitude of 2^63 + 1 overflows.
  constexpr uint64_t cMinMagnitude = uint64_t(1) << 63;
  if (D.RecSign < 0) {
    if (M > cMinMagnitude) return eprOverFlow;
    Out = M == cMinMagnitude ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(M);
  } else {
    // A positive value may reach only 2^63 - 1, one less than the negative limit.
    if (M > uint64_t(std::numeric_limits<int64_t>::max())) return eprOverFlow;
    Out = static_cast<int64_t>(M);
  }
  return sOk;
}

// The integer kinds, Currency and Extended as a double; false for every other kind.
bool PlainNumberOf(const TBoxedValue& V, double& X) noexcept {
  switch (V.VType) {
    case bxUInt32: X = V.VUInt32; return true;
    // Above 2^53 a 64-bit integer can round when it becomes a double.
    case bxUInt64: X = static_cast<double>(V.VUInt64); return true;
    case bxInt32: X = V.VInt32; return true;
    case bxInt64: X = static_cast<double>(V.VInt64); return true;
    // Currency holds ten-thousandths, so a stored 12345 reads as 1.2345.
    case bxCurrency: X = static_cast<double>(V.VCurrency.Value) / 10000.0; return true;
    case bxExtended: X = V.VExtended; return true;
    default: return false;
  }
}

// The integer kinds, Currency and Extended as a decimal.
bool PlainDecimalOf(const TBoxedValue& V, TDecimal& D) noexcept {
  switch (V.VType) {
    // UInt32 and Int32 are widened to int64_t first so that each uses the Int64 overload of
    // Create.
    case bxUInt32: D = TDecimal::Create(static_cast<int64_t>(V.VUInt32)); return true;
    case bxInt32: D = TDecimal::Create(static_cast<int64_t>(V.VInt32)); return true;
    case bxInt64: D = TDecimal::Create(V.VInt64); return true;
    case bxUInt64: D = TDecimal::Create(V.VUInt64); return true;
    case bxCurrency: D = TDecimal::Create(V.VCurrency); return true;
    case bxExtended: D = TDecimal::Create(V.VExtended); return true;
    default: return false;
  }
}

// Converts a single byte through code page 1252.
UnicodeString AnsiCharToUnicode(char C) { return AnsiToUnicode(std::string_view(&C, 1), CP_ACP_1252); }

}  // namespace

// Only a Boolean box converts; numbers are not read as truth values.
TProviderResult ConvertBoxedValue(const TBoxedValue& V, bool& Out) {
  if (V.VType != bxBoolean) return eprConvertError;
  Out = V.VBoolean;
  return sOk;
}

TProviderResult ConvertBoxedValue(const TBoxedValue& V, TTypedPointer& Out) {
  if (V.VType != bxPointer) return eprConvertError;
  Out = V.VPointer;
  return sOk;
}

// These three integer targets go only through the range check, so a decimal box is eprConvertError
// here, unlike the Int64 overload below.
TProviderResult ConvertBoxedValue(const TBoxedValue& V, uint32_t& Out) { return IntegerInRange(V, Out); }
TProviderResult ConvertBoxedValue(const TBoxedValue& V, uint64_t& Out) { return IntegerInRange(V, Out); }
TProviderResult ConvertBoxedValue(const TBoxedValue& V, int32_t& Out) { return IntegerInRange(V, Out); }

TProviderResult ConvertBoxedValue(const TBoxedValue& V, int64_t& Out) {
  // The common kinds first: the operators read every integer operand as Int64.
  if (V.VType == bxInt32) {
    Out = V.VInt32;
    return sOk;
  }
  if (V.VType == bxInt64) {
    Out = V.VInt64;
    return sOk;
  }
  if (V.VType == bxDecimal) return DecimalToInt64(V.VDecimal, Out);
  // Only the value is read; the uncertainty and the unit of the decimal quantity are dropped.
  if (V.VType == bxDecimalQuantity) return DecimalToInt64(V.VDecimalQuantity.RecValue, Out);
  // UInt32 always fits; a UInt64 fits only up to 2^63 - 1.
  return IntegerInRange(V, Out);
}

TProviderResult ConvertBoxedValue(const TBoxedValue& V, Currency& Out) {
  // The largest whole number of units whose ten-thousandths still fit in an int64_t:
  // 922337203685477 × 10000 = 9223372036854770000.
  constexpr int64_t cMaxUnits = 922337203685477;
  switch (V.VType) {
    case bxCurrency: Out = V.VCurrency; return sOk;
    case bxExtended: {
      // Ties to even; beyond the 64-bit range (and NaN) the value does not convert.
      const double X = V.VExtended * 10000.0;
      // Written as a negated less-than so that NaN, for which every comparison is false, is
      // refused too. The double literal rounds to 2^63, so every product that passes truncates
      // into int64_t.
      if (!(std::fabs(X) < 9223372036854775807.0)) return eprConvertError;
      // For example, 1.23456 becomes 12345.6 and then 12346 units, that is 1.2346.
      Out = Currency::FromScaled(static_cast<int64_t>(std::nearbyint(X)));
      return sOk;
    }
    default: {
      TWideInt X;
      // For example, Int32 5 becomes 50000 units, that is 5.0000. Integers beyond ±cMaxUnits, and
      // every kind that is not an integer, are refused.
      if (!IntegerOf(V, X) || X < -cMaxUnits || X > cMaxUnits) return eprConvertError;
      Out = Currency::FromScaled(static_cast<int64_t>(X) * 10000);
      return sOk;
    }
  }
}

TProviderResult ConvertBoxedValue(const TBoxedValue& V, double& Out) {
  switch (V.VType) {
    // A quantity gives only its value; its uncertainty and unit are lost.
    case bxQuantity: Out = V.VQuantity.RecValue; return sOk;
    case bxDecimal: Out = static_cast<double>(V.VDecimal); return sOk;
    case bxDecimalQuantity: Out = static_cast<double>(V.VDecimalQuantity.RecValue); return sOk;
    default: return PlainNumberOf(V, Out) ? sOk : eprConvertError;
  }
}

TProviderResult ConvertBoxedValue(const TBoxedValue& V, char& Out) {
  switch (V.VType) {
    case bxAnsiChar: Out = V.VAnsiChar; return sOk;
    case bxWideChar:
      // Code points up to 0xFF are truncated to a byte as they are, with no code page applied.
      if (V.VWideChar > 0xFF) return eprConvertError;
      Out = static_cast<char>(V.VWideChar);
      return sOk;
    case bxAnsiString:
      if (V.VAnsiString.Length() != 1) return eprConvertError;
      Out = V.VAnsiString.View()[0];
      return sOk;
    // The string must become exactly one ANSI character. Once that check passes, the status of the
    // conversion is returned rather than sOk.
    case bxUnicodeString: {
      AnsiString A;
      const TProviderResult C = UnicodeStringToAnsiString(*V.VUnicodeString.Str(), A);
      if (A.Length() != 1) return eprConvertError;
      Out = A[0];
      return C;
    }
    default: return eprConvertError;
  }
}

TProviderResult ConvertBoxedValue(const TBoxedValue& V, char16_t& Out) {
  switch (V.VType) {
    // Goes through uint8_t so that bytes above 0x7F do not sign-extend. For example, 0xE9 becomes
    // U+00E9, not 0xFFE9.
    case bxAnsiChar: Out = static_cast<char16_t>(static_cast<uint8_t>(V.VAnsiChar)); return sOk;
    case bxWideChar: Out = V.VWideChar; return sOk;
    case bxAnsiString: {
      // The length is checked after conversion, so the source must decode to exactly one UTF-16
      // unit.
      const UnicodeString U = AnsiToUnicode(*V.VAnsiString.Str());
      if (U.Length() != 1) return eprConvertError;
      Out = U[0];
      return sOk;
    }
    case bxUnicodeString:
      if (V.VUnicodeString.Length() != 1) return eprConvertError;
      Out = V.VUnicodeString.View()[0];
      return sOk;
    default: return eprConvertError;
  }
}

TProviderResult ConvertBoxedValue(const TBoxedValue& V, AnsiString& Out) {
  switch (V.VType) {
    case bxAnsiChar: Out = AnsiString(&V.VAnsiChar, 1); return sOk;
    // The status of the conversion is passed on as it is, for wide characters and for Unicode
    // strings.
    case bxWideChar: return UnicodeStringToAnsiString(UnicodeString(&V.VWideChar, 1), Out);
    case bxUnicodeString: return UnicodeStringToAnsiString(*V.VUnicodeString.Str(), Out);
    case bxAnsiString: Out = *V.VAnsiString.Str(); return sOk;
    default: return eprConvertError;
  }
}

TProviderResult ConvertBoxedValue(const TBoxedValue& V, UnicodeString& Out) {
  switch (V.VType) {
    case bxAnsiChar: Out = AnsiCharToUnicode(V.VAnsiChar); return sOk;
    case bxWideChar: Out = UnicodeString(&V.VWideChar, 1); return sOk;
    case bxAnsiString: Out = AnsiToUnicode(*V.VAnsiString.Str()); return sOk;
    case bxUnicodeString: Out = *V.VUnicodeString.Str(); return sOk;
    default: return eprConvertError;
  }
}

TProviderResult ConvertBoxedValue(const TBoxedValue& V, TClass& Out) {
  if (V.VType != bxClass) return eprConvertError;
  Out = V.VClass;
  return sOk;
}

TProviderResult ConvertBoxedValue(const TBoxedValue& V, TObject*& Out) {
  if (V.VType != bxObject) return eprConvertError;
  Out = V.VObject;
  return sOk;
}

TProviderResult ConvertBoxedValue(const TBoxedValue& V, TComPtr<IInterface>& Out) {
  if (V.VType != bxInterface) return eprConvertError;
  Out = V.VInterface;
  return sOk;
}

TProviderResult ConvertBoxedValue(const TBoxedValue& V, TBaseDataClass*& Out) {
  if (V.VType != bxDataClass) return eprConvertError;
  Out = V.VDataClassType;
  return sOk;
}

TProviderResult ConvertBoxedValue(const TBoxedValue& V, TUnitString& Out) {
  if (V.VType != bxUnitString) return eprConvertError;
  Out = V.VUnitString;
  return sOk;
}

// Plain numbers and decimals become quantities built from a single double. A decimal quantity
// keeps its uncertainty and unit, each turned into a double or copied.
TProviderResult ConvertBoxedValue(const TBoxedValue& V, TQuantity& Out) {
  switch (V.VType) {
    case bxQuantity: Out = V.VQuantity; return sOk;
    case bxDecimal: Out = TQuantity(static_cast<double>(V.VDecimal)); return sOk;
    case bxDecimalQuantity: {
      const TDecimalQuantity& Q = V.VDecimalQuantity;
      Out = TQuantity(static_cast<double>(Q.RecValue), static_cast<double>(Q.RecUncertainty), Q.RecUnit);
      return sOk;
    }
    default: {
      double X;
      if (!PlainNumberOf(V, X)) return eprConvertError;
      Out = TQuantity(X);
      return sOk;
    }
  }
}

TProviderResult ConvertBoxedValue(const TBoxedValue& V, TDecimal& Out) {
  switch (V.VType) {
    // A quantity gives only its value; its uncertainty and unit are dropped.
    case bxQuantity: Out = TDecimal::Create(V.VQuantity.RecValue); return sOk;
    case bxDecimal: Out = V.VDecimal; return sOk;
    case bxDecimalQuantity: Out = V.VDecimalQuantity.RecValue; return sOk;
    default: return PlainDecimalOf(V, Out) ? sOk : eprConvertError;
  }
}

TProviderResult ConvertBoxedValue(const TBoxedValue& V, TDecimalQuantity& Out) {
  switch (V.VType) {
    // Each of the three parts is carried over: the value, the uncertainty and the unit.
    case bxQuantity: {
      TDecimalQuantity Q;
      Q.RecValue = TDecimal::Create(V.VQuantity.RecValue);
      Q.RecUncertainty = TUnsignedSmallDecimal::Create(V.VQuantity.RecUncertainty);
      Q.RecUnit = V.VQuantity.RecUnit;
      Out = Q;
      return sOk;
    }
    // A bare decimal gets a default uncertainty and a null unit.
    case bxDecimal: Out = TDecimalQuantity{V.VDecimal, {}, nullptr}; return sOk;
    case bxDecimalQuantity: Out = V.VDecimalQuantity; return sOk;
    default: {
      TDecimal D;
      if (!PlainDecimalOf(V, D)) return eprConvertError;
      Out = TDecimalQuantity{D, {}, nullptr};
      return sOk;
    }
  }
}

TProviderResult ConvertBoxedValue(const TBoxedValue& V, TGUID& Out) {
  if (V.VType != bxGUID) return eprConvertError;
  Out = V.VGUID;
  return sOk;
}

// ---- element services -------------------------------------------------------------------------------

void TBaseCodeElementServices::RaiseNotImplemented(const char16_t* Fmt) const {
  // Fmt is formatted with the element's class name as its only argument.
  throw ENotImplemented(Fmt, {ElementClassName()});
}

// These three defaults throw, so an element supports a role only if it overrides the matching
// method.
PPResultCache TBaseCodeElementServices::GetVariable() { throw CodeEval::EInvalidOperation(SNotALocal, {ElementClassName()}); }

TComPtr<IValueProvider> TBaseCodeElementServices::GetValueProvider(bool, TBaseType) {
  throw CodeEval::EInvalidOperation(SDoesNotProvideAValue, {ElementClassName()});
}

TComPtr<IProcessItem> TBaseCodeElementServices::GetProcessItem(bool) {
  throw CodeEval::EInvalidOperation(SCannotBeExecuted, {ElementClassName()});
}

TComPtr<IValueProvider> TBaseCodeElementServices::GetObjectIsClassValueProvider(bool Optimize,
                                                                                const TComPtr<IValueProvider>& ObjectVP) {
  // The class operand is read at run time through this element's own value provider. If the
  // element does not override GetValueProvider, this call throws.
  return New<TBaseClassTypeIsOperatorBooleanValueProvider>(ObjectVP, GetValueProvider(Optimize, bxVariant));
}

TComPtr<IValueProvider> TBaseCodeElementServices::GetObjectAsTypeValueProvider(bool Optimize,
                                                                               const TComPtr<IValueProvider>& ObjectVP) {
  return New<TBaseClassTypeAsOperatorBooleanValueProvider>(ObjectVP, GetValueProvider(Optimize, bxVariant));
}

// ---- the value-provider base ------------------------------------------------------------------------

TComPtr<IValueProvider> TBaseValueProvider::GetValueProvider(bool Optimize, TBaseType VType) {
  // Optimize controls only whether constant folding is tried; otherwise the provider itself is
  // returned whatever VType asks for.
  TComPtr<IValueProvider> Self(static_cast<IValueProvider*>(this));
  if (Optimize && IsConstant()) return FoldConstant(Self, VType);
  return Self;
}

UnicodeString TBaseValueProvider::GetDescription() {
  TBoxedValue B;
  // Evaluates the provider once. For any result other than sOk the class name stands in for the
  // value text.
  const TProviderResult R = GetValue(B);
  if (R != sOk) {
    // A result that is not sOk can still leave a value in the box, so it is released.
    if (HasValue(R)) ClearBoxedValue(B);
    return ElementClassName();
  }
  UnicodeString S;
  // If formatting throws, the box is still released before the exception goes on.
  try {
    S = BoxedValueToStr(B);
  } catch (...) {
    ClearBoxedValue(B);
    throw;
  }
  ClearBoxedValue(B);
  return S;
}

// The boxed getter has no default: a provider that does not override it raises ENotImplemented.
TProviderResult TBaseValueProvider::GetValue(TBoxedValue&) { RaiseNotImplemented(STypedMethodNotImplemented); }

#define VESK_DEFINE_GETTER(T) \
  TProviderResult TBaseValueProvider::GetValue(T& Value) { return ConvertFromBoxedGetter(Value); }
// Expands to one typed GetValue per getter type, each forwarding to ConvertFromBoxedGetter.
VESK_FOR_EACH_GETTER_TYPE(VESK_DEFINE_GETTER)
#undef VESK_DEFINE_GETTER

TComPtr<IValueProvider> TBaseValueProvider::FoldConstant(const TComPtr<IValueProvider>& Provider, TBaseType VType) {
  // R starts at sNoValue so that if GetProviderBoxedValue throws, the handler does not clear a box
  // that was never filled.
  TBoxedValue B;
  TProviderResult R = sNoValue;
  try {
    R = GetProviderBoxedValue(Provider.Get(), B, VType);
    TComPtr<ICodeElementServices> Constant;
    // Only sOk gets a typed constant. Any other status is kept in a boxed constant, so later reads
    // repeat the same status.
    if (R == sOk)
      Constant = CreateConstantValueProvider(B);
    else
      Constant = New<TBoxedValueConstValueProvider>(B, R);
    // The constant is asked for its provider with the same requested type.
    TComPtr<IValueProvider> Folded = Constant->GetValueProvider(true, VType);
    // The scratch box is released on both the normal path and the exception path whenever R says
    // it holds a value.
    if (HasValue(R)) ClearBoxedValue(B);
    return Folded;
  } catch (...) {
    if (HasValue(R)) ClearBoxedValue(B);
    // If folding throws, the original provider is kept, so the error surfaces when the expression
    // runs.
    return Provider;
  }
}

namespace {
// Adapts each constructor to one function-pointer type so the table below can be indexed by value
// type. The table's order must follow TBaseType from bxBoolean, and two slots fall back to the
// boxed constant.
template <class T>
TComPtr<ICodeElementServices> MakeConstant(const TBoxedValue& Value) {
  return New<T>(Value);
}
using TConstantMaker = TComPtr<ICodeElementServices> (*)(const TBoxedValue&);
// By value type, from bxBoolean.
constexpr TConstantMaker cConstantClasses[cBaseTypeCount] = {
    &MakeConstant<TBooleanConstValueProvider>,
    &MakeConstant<TPointerConstValueProvider>,
    &MakeConstant<TUInt32ConstValueProvider>,
    &MakeConstant<TUInt64ConstValueProvider>,
    &MakeConstant<TInt32ConstValueProvider>,
    &MakeConstant<TInt64ConstValueProvider>,
    &MakeConstant<TCurrencyConstValueProvider>,
    &MakeConstant<TExtendedConstValueProvider>,
    &MakeConstant<TAnsiCharConstValueProvider>,
    &MakeConstant<TWideCharConstValueProvider>,
    &MakeConstant<TAnsiStringConstValueProvider>,
    &MakeConstant<TUnicodeStringConstValueProvider>,
    &MakeConstant<TBoxedValueConstValueProvider>,
    &MakeConstant<TObjectConstValueProvider>,
    &MakeConstant<TClassConstValueProvider>,
    &MakeConstant<TInterfaceConstValueProvider>,
    &MakeConstant<TBoxedValueConstValueProvider>,
    &MakeConstant<TGUIDConstValueProvider>,
    &MakeConstant<TDataclassConstValueProvider>,
    &MakeConstant<TUnitStringConstValueProvider>,
    &MakeConstant<TQuantityConstValueProvider>,
    &MakeConstant<TDecimalAsExtendedConstValueProvider>,
    &MakeConstant<TDecimalQuantityAsQuantityConstValueProvider>,
};
}  // namespace

TComPtr<ICodeElementServices> CreateConstantValueProvider(const TBoxedValue& Value) {
  // Kinds outside bxBoolean..bxDecimalQuantity have no slot in the table and raise EConstantInit
  // instead.
  if (Value.VType < bxBoolean || Value.VType > bxDecimalQuantity)
    throw EConstantInit(SErrorSetValueAsBoxedValue, {TConstantValueProvider::StaticClass()->ClassName()});
  // The table starts at bxBoolean, hence the index VType - 1.
  return cConstantClasses[Value.VType - 1](Value);
}

// ---- constants --------------------------------------------------------------------------------------

TComPtr<IValueProvider> TConstantValueProvider::GetValueProvider(bool, TBaseType) {
  // A constant is already final: Optimize and the requested type are ignored.
  return TComPtr<IValueProvider>(static_cast<IValueProvider*>(this));
}

void TConstantValueProvider::RaiseSetValueAsBoxedValueError(TClass Cls) {
  throw EConstantInit(SErrorSetValueAsBoxedValue, {Cls->ClassName()});
}

void Detail::TUnitHolder::Hold(PUnitString Unit) {
  // A null unit is ignored, and only the first unit is registered. While a registration exists,
  // later calls do nothing.
  if (!Unit || FRegistration) return;
  // Whenever the register collects the used units, the callback adds the captured unit, so a unit
  // held by a constant counts as in use.
  UnitRegister().RegisterCallback(FRegistration, [Unit](TUsedUnitStringsRegister& Registration) { Registration.Add(Unit); });
}

void Detail::TUnitHolder::Unregister() noexcept {
  // The field is nulled as the callback is unregistered, so a second call does nothing.
  if (FRegistration) UnitRegister().UnRegisterCallback(std::exchange(FRegistration, nullptr));
}

TProviderResult TUnicodeStringConstValueProvider::GetValue(AnsiString& Value) {
  // sNoValue marks the cache as empty. The first ANSI read converts and caches both the text and
  // the status, and later reads return the same pair.
  if (FAnsiStatus == sNoValue) FAnsiStatus = UnicodeStringToAnsiString(FValue, FAnsiValue);
  Value = FAnsiValue;
  return FAnsiStatus;
}

TComPtr<IValueProvider> TClassConstValueProvider::GetObjectIsClassValueProvider(bool, const TComPtr<IValueProvider>& ObjectVP) {
  // The class is known when the provider is built, so the test uses a fixed class instead of
  // reading a class operand at run time.
  return New<TClassTypeIsOperatorBooleanValueProvider>(ObjectVP, FValue);
}

TComPtr<IValueProvider> TClassConstValueProvider::GetObjectAsTypeValueProvider(bool, const TComPtr<IValueProvider>& ObjectVP) {
  return New<TClassTypeAsOperatorValueProvider>(ObjectVP, FValue);
}

TComPtr<IValueProvider> TInterfaceReferenceConstValueProvider::GetObjectIsClassValueProvider(
    bool, const TComPtr<IValueProvider>& ObjectVP) {
  return New<TInterfaceIsOperatorBooleanValueProvider>(ObjectVP, FValue);
}

TComPtr<IValueProvider> TInterfaceReferenceConstValueProvider::GetObjectAsTypeValueProvider(
    bool, const TComPtr<IValueProvider>& ObjectVP) {
  // Chooses by the operand's reported type: an object, an interface, or a boxed path that decides
  // on each read.
  switch (ObjectVP->GetVType()) {
    case bxObject: return New<TInterfaceFromObjectAsOperatorValueProvider>(ObjectVP, FValue);
    case bxInterface: return New<TInterfaceFromInterfaceAsOperatorValueProvider>(ObjectVP, FValue);
    default: return New<TInterfaceAsOperatorValueProvider>(ObjectVP, FValue);
  }
}

const TBoxedValue& TQuantityConstValueProvider::CheckNotDecimal(const TBoxedValue& Value, TClass Cls) {
  // A plain decimal box raises EConstantInit with Cls's name; every other box is returned
  // unchanged.
  if (Value.VType == bxDecimal) RaiseSetValueAsBoxedValueError(Cls);
  return Value;
}

TProviderResult TDecimalConstValueProvider::GetValue(double& Value) {
  // The double is computed on the first read and cached; FExtendedStatus marks whether the cache
  // is filled.
  if (FExtendedStatus != sOk) {
    FExtendedValue = static_cast<double>(FValue);
    FExtendedStatus = sOk;
  }
  Value = FExtendedValue;
  return sOk;
}

namespace {
// These helpers turn a failed conversion into EConstantInit that names the constant class being
// built.
TDecimal DecimalFromBox(const TBoxedValue& Value, TClass Cls) {
  TDecimal D;
  if (ConvertBoxedValue(Value, D) != sOk) TConstantValueProvider::RaiseSetValueAsBoxedValueError(Cls);
  return D;
}
TDecimalQuantity DecimalQuantityFromBox(const TBoxedValue& Value, TClass Cls) {
  TDecimalQuantity D;
  if (ConvertBoxedValue(Value, D) != sOk) TConstantValueProvider::RaiseSetValueAsBoxedValueError(Cls);
  return D;
}
TQuantity QuantityOf(const TDecimalQuantity& Q) {
  return TQuantity(static_cast<double>(Q.RecValue), static_cast<double>(Q.RecUncertainty), Q.RecUnit);
}
}  // namespace

// The base class serves the value as a double, while the exact decimal is kept alongside it for
// decimal reads.
TDecimalAsExtendedConstValueProvider::TDecimalAsExtendedConstValueProvider(const TDecimal& Value)
    : TExtendedConstValueProvider(static_cast<double>(Value)), FDecimalValue(Value) {}

// Any box that ConvertBoxedValue accepts as a decimal is allowed, including integers, currency,
// extended and quantity.
TDecimalAsExtendedConstValueProvider::TDecimalAsExtendedConstValueProvider(const TBoxedValue& Value)
    : TDecimalAsExtendedConstValueProvider(DecimalFromBox(Value, StaticClass())) {}

TProviderResult TDecimalAsExtendedConstValueProvider::GetValue(TDecimal& Value) {
  Value = FDecimalValue;
  return sOk;
}

TProviderResult TDecimalAsExtendedConstValueProvider::GetValue(TDecimalQuantity& Value) {
  // A bare decimal is served as a quantity with a default uncertainty and no unit.
  Value = TDecimalQuantity{FDecimalValue, {}, nullptr};
  return sOk;
}

// The base class receives a double quantity; the decimal quantity is kept so decimal reads stay
// exact.
TDecimalQuantityAsQuantityConstValueProvider::TDecimalQuantityAsQuantityConstValueProvider(const TDecimalQuantity& Value)
    : TQuantityConstValueProvider(QuantityOf(Value)), FDecimalQuantityValue(Value) {}

TDecimalQuantityAsQuantityConstValueProvider::TDecimalQuantityAsQuantityConstValueProvider(const TBoxedValue& Value)
    : TDecimalQuantityAsQuantityConstValueProvider(DecimalQuantityFromBox(Value, StaticClass())) {}

TProviderResult TDecimalQuantityAsQuantityConstValueProvider::GetValue(TDecimal& Value) {
  Value = FDecimalQuantityValue.RecValue;
  return sOk;
}

TProviderResult TDecimalQuantityAsQuantityConstValueProvider::GetValue(TDecimalQuantity& Value) {
  Value = FDecimalQuantityValue;
  return sOk;
}

TBoxedValueConstValueProvider::TBoxedValueConstValueProvider(const TBoxedValue& Value, TProviderResult ValueStatus) {
  // The value is copied only when the status says it exists. Unit-bearing kinds register their
  // unit through FUnits so it stays reported as in use.
  if (HasValue(ValueStatus)) {
    CopyBoxedValue(FValue.RecValue, Value);
    switch (Value.VType) {
      case bxUnitString: FUnits.Hold(Value.VUnitString.RecValue); break;
      case bxQuantity: FUnits.Hold(Value.VQuantity.RecUnit); break;
      case bxDecimalQuantity: FUnits.Hold(Value.VDecimalQuantity.RecUnit); break;
      default: break;
    }
  }
  // The status is stored in every case, so a constant made from a failed evaluation reports that
  // failure on each read.
  FValue.RecValueStatus = ValueStatus;
}

TBoxedValueConstValueProvider::~TBoxedValueConstValueProvider() { ClearResultCache(FValue); }

TBaseType TBoxedValueConstValueProvider::GetVType() {
  // Without a value the type is the default TBaseType value.
  return HasValue(FValue.RecValueStatus) ? FValue.RecValue.VType : TBaseType{};
}

// ---- locals -----------------------------------------------------------------------------------------

TProviderResult TLocalObjectValueProvider::GetValue(TObject*& Value) {
  TBoxedValue Scratch;
  TProviderResult S;
  // PeekValue returns the value's location together with its status in S.
  const TBoxedValue* B = PeekValue(Scratch, S);
  // Any status that carries a value goes on; the status itself is returned at the end.
  if (!HasValue(S)) return S;
  if (B->VType != bxObject) return eprConvertError;
  TObject* O = B->VObject;
  // A freed object stays one (whoever uses it reports the instance error); a live one of another
  // class cannot be read as this variable's.
  if (O && TObject::IsLiveObject(O) && !TObject::IsLiveObjectOf(O, FObjectClass)) return eprConvertError;
  // A nil object is delivered as it is.
  Value = O;
  return S;
}

TProviderResult TLocalObjectValueProvider::GetValue(TBoxedValue& Value) {
  TObject* O = nullptr;
  const TProviderResult R = GetValue(O);
  // The box is filled only when a value exists; its object pointer is stored without any ownership
  // step.
  if (HasValue(R)) {
    Value.VObject = O;
    Value.VType = bxObject;
  }
  return R;
}

// ---- is and as --------------------------------------------------------------------------------------

TInstanceTest TestInstance(TObject* Object, TClass Cls) noexcept {
  // Checked in this order: nil, then a live instance of Cls, then a live object of another class;
  // anything else counts as not live.
  if (!Object) return itNil;
  if (TObject::IsLiveObjectOf(Object, Cls)) return itInstance;
  return TObject::IsLiveObject(Object) ? itOtherClass : itNotLive;
}

namespace {
// The data class decides for a live object; a freed or foreign one is refused before it is read.
TInstanceTest TestDataClassInstance(TObject* Object, TBaseDataClass* DataClass) {
  if (!Object) return itNil;
  if (!TObject::IsLiveObject(Object)) return itNotLive;
  // A null DataClass, or one whose ClassOf refuses the object, counts as another class.
  return DataClass && DataClass->ClassOf(Object) ? itInstance : itOtherClass;
}

// Reads the object operand and the class operand and tests; eInvalidOperand when either cannot be read.
TProviderResult TestAgainstClassOperand(IValueProvider* ObjectVP, IValueProvider* ClassVP, TObject*& O,
                                        TInstanceTest& Test) {
  // The object operand must give exactly sOk; a status that merely carries a value is not enough.
  if (ObjectVP->GetValue(O) != sOk) return eInvalidOperand;
  TBoxedValue B;
  const TProviderResult R = ClassVP->GetValue(B);
  if (R != sOk) {
    if (HasValue(R)) ClearBoxedValue(B);
    return eInvalidOperand;
  }
  if (B.VType == bxClass) {
    Test = TestInstance(O, B.VClass);
  } else if (B.VType == bxDataClass) {
    Test = TestDataClassInstance(O, B.VDataClassType);
  } else {
    // A box holding neither a class nor a data class is released and reported as a conversion
    // error.
    ClearBoxedValue(B);
    return eprConvertError;
  }
  return sOk;
}
}  // namespace

TProviderResult TClassTypeIsOperatorBooleanValueProvider::GetValue(bool& Value) {
  TObject* O = nullptr;
  if (FObject->GetValue(O) != sOk) return eInvalidOperand;
  const TInstanceTest T = TestInstance(O, FClass);
  // A nil object or one of another class gives false; only a freed object is an error.
  if (T == itNotLive) return eInvalidOperand;
  Value = T == itInstance;
  return sOk;
}

TProviderResult TClassTypeAsOperatorValueProvider::GetValue(TObject*& Value) {
  TObject* O = nullptr;
  const TProviderResult R = FObject->GetValue(O);
  if (R != sOk) return R;
  // Nil is neither an instance nor freed, so it falls to the default branch and is a conversion
  // error.
  switch (TestInstance(O, FClass)) {
    case itInstance: Value = O; return sOk;
    case itNotLive: return eInvalidOperand;
    default: return eprConvertError;
  }
}

TProviderResult TBaseClassTypeIsOperatorBooleanValueProvider::GetValue(bool& Value) {
  TObject* O = nullptr;
  TInstanceTest T = itNil;
  const TProviderResult R = TestAgainstClassOperand(FObject.Get(), FClassOperand.Get(), O, T);
  // Every failure, including a class operand of the wrong kind, is reported as eInvalidOperand.
  if (R != sOk || T == itNotLive) return eInvalidOperand;
  Value = T == itInstance;
  return sOk;
}

TProviderResult TBaseClassTypeAsOperatorBooleanValueProvider::GetValue(TObject*& Value) {
  TObject* O = nullptr;
  TInstanceTest T = itNil;
  const TProviderResult R = TestAgainstClassOperand(FObject.Get(), FClassOperand.Get(), O, T);
  // Here the helper's status passes through, so a wrong-kind class operand stays eprConvertError.
  // Nil and other classes are conversion errors as well.
  if (R != sOk) return R;
  if (T == itNotLive) return eInvalidOperand;
  if (T != itInstance) return eprConvertError;
  Value = O;
  return sOk;
}

namespace {
// The note of the last refused interface cast: the object's class (null for an interface) and the id.
struct TInterfaceCastFailure {
  // Null when the refused operand was an interface rather than an object.
  TClass ObjectClass;
  TGUID IID;
};
// Per thread, so concurrent evaluations do not overwrite each other's note.
thread_local TInterfaceCastFailure GCastFailure{};
thread_local bool GHasCastFailure = false;

// Off the value path: only a refused cast comes here.
[[gnu::cold]] TProviderResult RefuseCast(TClass ObjectClass, const TGUID& IID) noexcept {
  // A newer refusal overwrites any note that has not been taken yet.
  GCastFailure = {ObjectClass, IID};
  GHasCastFailure = true;
  return eprConvertError;
}

// Queries I for IID; the delivered reference is the object's basic interface, counted once.
TProviderResult QueryAs(IInterface* I, const TGUID& IID, TComPtr<IInterface>& Value) {
  void* Found = nullptr;
  // The query must return S_OK and a non-null pointer; otherwise the refusal is noted without a
  // class.
  if (I->QueryInterface(IID, &Found) != S_OK || !Found) return RefuseCast(nullptr, IID);
  Value = I;
  I->_Release();  // the query's own reference
  return sOk;
}

TProviderResult ObjectAs(TObject* O, TProviderResult R, const TGUID& IID, TComPtr<IInterface>& Value) {
  // For a nil object the operand's status is returned and Value stays as the caller left it, which
  // is reset.
  if (!O) return R;
  if (!TObject::IsLiveObject(O)) return eInvalidOperand;
  IInterface* I = dynamic_cast<IInterface*>(O);
  // An object that is not an IInterface is refused, and its class is recorded.
  if (!I) return RefuseCast(O->ClassType(), IID);
  const TProviderResult Q = QueryAs(I, IID, Value);
  // QueryAs noted the refusal without a class; the object's class is filled in so the message
  // names it.
  if (Q != sOk) GCastFailure.ObjectClass = O->ClassType();
  // On success the operand's own status is returned, not sOk.
  return Q == sOk ? R : Q;
}

// Whether the live object or the interface V holds supports IID; eInvalidOperand for anything else.
TProviderResult SupportsInterface(const TBoxedValue& V, const TGUID& IID, bool& Value) {
  IInterface* I = nullptr;
  if (V.VType == bxObject) {
    TObject* O = V.VObject;
    // A nil object supports nothing: the answer is false with no error.
    if (!O) {
      Value = false;
      return sOk;
    }
    if (!TObject::IsLiveObject(O)) return eInvalidOperand;
    I = dynamic_cast<IInterface*>(O);
  } else if (V.VType == bxInterface) {
    I = V.VInterface;
  } else {
    return eInvalidOperand;
  }
  void* Found = nullptr;
  // A null I, from an object that is not an IInterface or from a nil interface, gives false.
  Value = I && I->QueryInterface(IID, &Found) == S_OK && Found;
  // Whenever the query produced a pointer, the reference it added is released, whatever the
  // returned code.
  if (Found) static_cast<IInterface*>(Found)->_Release();
  return sOk;
}
}  // namespace

bool TakeInterfaceCastFailure(UnicodeString& Reason) {
  // The note is read once: taking it clears the flag, so a second call returns false until another
  // cast is refused.
  if (!GHasCastFailure) return false;
  GHasCastFailure = false;
  const UnicodeString Name(Detail::InterfaceName(GCastFailure.IID));
  // The message names the object's class when one was recorded; otherwise it names only the
  // interface.
  Reason = GCastFailure.ObjectClass
               ? Format(SObjectLacksInterface, {GCastFailure.ObjectClass->ClassName(), Name})
               : Format(SInterfaceLacksInterface, {Name});
  return true;
}

void DiscardInterfaceCastFailure() noexcept { GHasCastFailure = false; }

TProviderResult TInterfaceIsOperatorBooleanValueProvider::GetValue(bool& Value) {
  TBoxedValue B;
  // Any status other than sOk from the operand becomes eInvalidOperand.
  const TProviderResult R = FOperand->GetValue(B);
  if (R != sOk) {
    if (HasValue(R)) ClearBoxedValue(B);
    return eInvalidOperand;
  }
  const TProviderResult S = SupportsInterface(B, FIID, Value);
  ClearBoxedValue(B);
  return S;
}

TProviderResult TInterfaceFromObjectAsOperatorValueProvider::GetValue(TComPtr<IInterface>& Value) {
  // Value is reset first, so every early return leaves a nil interface.
  Value.Reset();
  TObject* O = nullptr;
  const TProviderResult R = FOperand->GetValue(O);
  // Continues for any status that carries a value, and that status is the one returned on success.
  if (!HasValue(R)) return R;
  return ObjectAs(O, R, FIID, Value);
}

TProviderResult TInterfaceFromInterfaceAsOperatorValueProvider::GetValue(TComPtr<IInterface>& Value) {
  Value.Reset();
  TComPtr<IInterface> I;
  const TProviderResult R = FOperand->GetValue(I);
  if (!HasValue(R)) return R;
  // A nil interface is delivered as nil with the operand's status.
  if (!I) return R;
  const TProviderResult Q = QueryAs(I.Get(), FIID, Value);
  return Q == sOk ? R : Q;
}

TProviderResult TInterfaceAsOperatorValueProvider::GetValue(TComPtr<IInterface>& Value) {
  Value.Reset();
  TBoxedValue B;
  const TProviderResult R = FOperand->GetValue(B);
  if (!HasValue(R)) return R;
  if (B.VType == bxObject) return ObjectAs(B.VObject, R, FIID, Value);
  if (B.VType == bxInterface) {
    // This path does not call ClearBoxedValue; the box's interface is taken over by Adopt.
    TComPtr<IInterface> I = TComPtr<IInterface>::Adopt(B.VInterface);
    if (!I) return R;
    const TProviderResult Q = QueryAs(I.Get(), FIID, Value);
    return Q == sOk ? R : Q;
  }
  // Any other kind is released and refused; unlike the typed paths, this leaves no interface cast
  // note.
  ClearBoxedValue(B);
  return eprConvertError;
}

TComPtr<IValueProvider> TObjectAsClassTypeValueProvider::GetValueProvider(bool, TBaseType) {
  // The object provider is re-bound on every call, always optimized and requested as an object.
  FObject = FObjectServices->GetValueProvider(true, bxObject);
  return TComPtr<IValueProvider>(static_cast<IValueProvider*>(this));
}

TProviderResult TObjectAsClassTypeValueProvider::GetValue(TClass& Value) {
  // A member declared with an object type may deliver a class (ClassType, ClassParent): it is the class.
  if (FObject->GetVType() == bxClass) return FObject->GetValue(Value);
  TObject* O = nullptr;
  // A nil, freed or foreign object has no class to read.
  if (FObject->GetValue(O) != sOk || !O || !TObject::IsLiveObject(O)) return eInvalidParameter;
  Value = O->ClassType();
  return sOk;
}

TProviderResult TObjectAsClassTypeValueProvider::GetValue(TBoxedValue& Value) {
  TClass C = nullptr;
  const TProviderResult R = GetValue(C);
  if (R == sOk) {
    Value.VClass = C;
    Value.VType = bxClass;
  }
  return R;
}

void TArrayObj::AddElementServices(std::span<const TComPtr<ICodeElementServices>> List) {
  FElements.reserve(FElements.size() + List.size());
  // New elements start with a null provider and keep their services until GetValueProvider binds
  // them.
  for (const auto& S : List) FElements.push_back(TProviderInitRecord{nullptr, S});
}

TComPtr<IValueProvider> TArrayObj::GetValueProvider(bool Optimize, TBaseType) {
  // Binding happens once; the Optimize flag of later calls is ignored, and elements added after
  // binding keep a null provider.
  if (!FElementsBound) {
    for (auto& E : FElements) E.RecProvider = E.RecProviderInit->GetValueProvider(Optimize, bxVariant);
    FElementsBound = true;
  }
  return TComPtr<IValueProvider>(static_cast<IValueProvider*>(this));
}

void TArrayObj::Release() {
  // Drops the element services but keeps the bound providers, so the array can still be read.
  for (auto& E : FElements) E.RecProviderInit.Reset();
}

TProviderResult TArrayObj::GetValue(TBoxedValue& Value) {
  TBoxedValueArray A(static_cast<int32_t>(FElements.size()));
  for (std::size_t I = 0; I < FElements.size(); ++I) {
    IValueProvider* P = FElements[I].RecProvider.Get();
    // An element with no provider reads as sNoValue.
    const TProviderResult R = P ? P->GetValue(A[I]) : sNoValue;
    // A failed element becomes an empty slot, and the array as a whole still reports sOk.
    if (R != sOk) {
      if (HasValue(R)) ClearBoxedValue(A[I]);
      A[I].VType = {};
    }
  }
  Value.SetArray(std::move(A));
  return sOk;
}

}  // namespace Vesk
