// The display texts of boxes, value types and result codes.
#include "Utils/uclsVarRecUtils.h"

#include <string>

#include "Platform/Core/SysUtils.h"

namespace Vesk {

namespace {

// Names and descriptions of the value types, indexed by the code (0 has none).
constexpr const char16_t* cTypeNames[cBaseTypeCount + 1] = {
    nullptr,        u"bxBoolean",  u"bxPointer",       u"bxUInt32",     u"bxUInt64",   u"bxInt32",
    u"bxInt64",     u"bxCurrency", u"bxExtended",      u"bxAnsiChar",   u"bxWideChar", u"bxAnsiString",
    u"bxUnicodeString", u"bxVariant", u"bxObject",     u"bxClass",      u"bxInterface", u"bxArray",
    u"bxGUID",      u"bxDataClass", u"bxUnitString",   u"bxQuantity",   u"bxDecimal",  u"bxDecimalQuantity",
};
constexpr const char16_t* cTypeDescriptions[cBaseTypeCount + 1] = {
    nullptr,      u"Boolean",   u"Pointer",    u"UInt32",    u"UInt64",    u"Int32",
    u"Int64",     u"Currency",  u"Extended",   u"AnsiChar",  u"WideChar",  u"AnsiString",
    u"UnicodeString", u"Variant", u"Object",   u"Class",     u"Interface", u"Array",
    u"GUID",      u"DataClass", u"UnitString", u"Quantity",  u"Decimal",   u"DecimalQuantity",
};
constexpr const char16_t* cProviderResultTexts[9] = {
    SProviderResultNoValue,
    SProviderResultOk,
    SProviderResultStringConversionDataLoss,
    SProviderResultOverFlow,
    SProviderResultConvertError,
    SProviderResultInvalidParameter,
    SProviderResultInvalidOperand,
    SProviderResultInvalidOperation,
    SProviderResultUnitMismatch,
};

// Upper-case hexadecimal, right-aligned in Width with blanks (Format's "%<width>x").
UnicodeString HexPadded(uint64_t V, int Width) {
  UnicodeString Hex = IntToHex(V, 1);
  if (Hex.Length() >= Width) return Hex;
  return UnicodeString(static_cast<std::size_t>(Width - Hex.Length()), u' ') + Hex;
}

UnicodeString CurrencyText(Currency C) {
  const bool Negative = C.Value < 0;
  const uint64_t M = Negative ? uint64_t(0) - static_cast<uint64_t>(C.Value) : static_cast<uint64_t>(C.Value);
  UnicodeString Frac = UIntToStr(M % 10000);
  UnicodeString S = Negative ? UnicodeString(u"-") : UnicodeString();
  S += UIntToStr(M / 10000);
  S += FormatSettings().DecimalSeparator;
  S += UnicodeString(static_cast<std::size_t>(4 - Frac.Length()), u'0');
  S += Frac;
  return S;
}

// General format with 15 significant digits, but fixed down to 0.00001: the runtime's general format
// turns scientific one decade earlier, below 0.0001.
UnicodeString ExtendedDisplayText(double X) {
  TFloatRec Rec;
  FloatToDecimal(Rec, X, 15, 9999);
  if (Rec.Exponent != -4 || Rec.Digits[0] == 0) return FloatToStr(X);
  std::u16string S(Rec.Negative ? u"-0" : u"0");
  S += FormatSettings().DecimalSeparator;
  S += u"0000";
  for (const char* D = Rec.Digits; *D; ++D) S += static_cast<char16_t>(*D);
  return UnicodeString(std::u16string_view(S));
}

UnicodeString BaseTypeCodeText(uint16_t BaseType) {
  return UnicodeString(u"TBaseType(") + IntToStr(static_cast<int8_t>(BaseType & 0xFF)) + u")";
}

}  // namespace

// ---- texts ----------------------------------------------------------------------------------------

UnicodeString BoxedValueToStr(const TBoxedValue& V) {
  switch (V.VType) {
    case bxBoolean:
      return V.VBoolean ? UnicodeString(u"True") : UnicodeString(u"False");
    case bxPointer:
      return HexPadded(reinterpret_cast<uintptr_t>(V.VPointer.Pointer), 8);
    case bxUInt32:
      return UIntToStr(V.VUInt32);
    case bxUInt64:
      return UIntToStr(V.VUInt64);
    case bxInt32:
      return IntToStr(V.VInt32);
    case bxInt64:
      return IntToStr(V.VInt64);
    case bxCurrency:
      return CurrencyText(V.VCurrency);
    case bxExtended:
      return ExtendedDisplayText(V.VExtended);
    case bxAnsiChar:
    case bxWideChar:
    case bxAnsiString:
    case bxUnicodeString: {
      UnicodeString S;
      BoxedValueToUnicodeString(V, S);
      return S;
    }
    case bxVariant:
      if (!V.VVariant) return UnicodeString();
      try {
        return VarToStr(V.VVariant->FValue);
      } catch (const Exception&) {
        // A Variant without a text (an interface, an array) has an empty display text.
        return UnicodeString();
      }
    case bxObject:
    case bxDataClass: {
      const TObject* O = V.VType == bxObject ? V.VObject : V.VDataClassType;
      // A box does not own its object: one that is gone by now is shown as no object, never read.
      if (!O || !TObject::IsLiveObject(O)) return UnicodeString(u"nil");
      return O->ClassName() + u"(" + HexPadded(reinterpret_cast<uintptr_t>(O) & 0xFFFFFFFFu, 4) + u")";
    }
    case bxClass:
      return V.VClass ? V.VClass->ClassName() : UnicodeString(u"nil");
    case bxArray: {
      UnicodeString S(u"[");
      bool First = true;
      for (const TBoxedValue& E : V.VArray) {
        if (!First) S += u", ";
        S += BoxedValueToStr(E);
        First = false;
      }
      S += u"]";
      return S;
    }
    case bxGUID:
      return V.VGUID.ToString();
    default:
      return UnicodeString();
  }
}

UnicodeString TypeName(uint16_t BaseType) {
  if (BaseType >= 1 && BaseType <= cBaseTypeCount) return UnicodeString(cTypeNames[BaseType]);
  return BaseTypeCodeText(BaseType);
}

UnicodeString TypeDescription(uint16_t BaseType) {
  if (BaseType >= 1 && BaseType <= cBaseTypeCount) return UnicodeString(cTypeDescriptions[BaseType]);
  return BaseTypeCodeText(BaseType);
}

UnicodeString ProviderResultToStr(TProviderResult R) {
  if (R > eUnitMismatch) return UnicodeString();
  return UnicodeString(cProviderResultTexts[R]);
}

}  // namespace Vesk
