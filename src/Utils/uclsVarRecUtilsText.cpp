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
// Entry N describes the same type code as entry N of cTypeNames; entry 0 is null, so
// TypeDescription reads only codes 1 to cBaseTypeCount.
constexpr const char16_t* cTypeDescriptions[cBaseTypeCount + 1] = {
    nullptr,      u"Boolean",   u"Pointer",    u"UInt32",    u"UInt64",    u"Int32",
    u"Int64",     u"Currency",  u"Extended",   u"AnsiChar",  u"WideChar",  u"AnsiString",
    u"UnicodeString", u"Variant", u"Object",   u"Class",     u"Interface", u"Array",
    u"GUID",      u"DataClass", u"UnitString", u"Quantity",  u"Decimal",   u"DecimalQuantity",
};
// Entry R is the text of provider result R, so the order must follow the result values;
// ProviderResultToStr refuses anything past eUnitMismatch, the last entry.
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
  // A minimum width of 1 gives the digits without leading zeros; padding is then done with blanks,
  // e.g. V 0x1F, Width 4 gives "  1F".
  UnicodeString Hex = IntToHex(V, 1);
  // A text longer than Width is returned whole, never cut.
  if (Hex.Length() >= Width) return Hex;
  return UnicodeString(static_cast<std::size_t>(Width - Hex.Length()), u' ') + Hex;
}

// Currency holds the amount times 10000, so the text always has four decimals: Value -12345 gives
// "-1" + separator + "2345", and Value 5 gives "0" + separator + "0005".
UnicodeString CurrencyText(Currency C) {
  const bool Negative = C.Value < 0;
  // The magnitude is negated in unsigned arithmetic, so the most negative Value does not overflow.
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
  // Only exponent -4 (0.1 times 10^-4 up to but not including 10^-4) is rewritten, e.g. 0.000012
  // has digits "12" and gives "0.000012"; a value with no digits and every other exponent go to
  // FloatToStr.
  if (Rec.Exponent != -4 || Rec.Digits[0] == 0) return FloatToStr(X);
  std::u16string S(Rec.Negative ? u"-0" : u"0");
  S += FormatSettings().DecimalSeparator;
  S += u"0000";
  // The digits are ASCII characters ending in a zero character, widened one by one.
  for (const char* D = Rec.Digits; *D; ++D) S += static_cast<char16_t>(*D);
  return UnicodeString(std::u16string_view(S));
}

UnicodeString BaseTypeCodeText(uint16_t BaseType) {
  // The low byte counts as signed: code 0x1FF shows as -1, code 0 as 0.
  return Format(SBaseTypeCode, {int32_t(static_cast<int8_t>(BaseType & 0xFF))});
}

}  // namespace

// ---- texts ----------------------------------------------------------------------------------------

namespace {
UnicodeString ObjectText(const TObject* O) {
  // A box does not own its object: one that is gone by now is shown as no object, never read.
  if (!O || !TObject::IsLiveObject(O)) return UnicodeString(u"nil");
  // Only the low 32 bits of the address are shown, in at least four hex digits padded with blanks.
  return O->ClassName() + u"(" + HexPadded(reinterpret_cast<uintptr_t>(O) & 0xFFFFFFFFu, 4) + u")";
}
}  // namespace

UnicodeString BoxedValueToStr(const TBoxedValue& V) {
  // The lambda matching the boxed kind gives the text; the last, generic one gives an empty text
  // for every other kind.
  return VisitBoxedValue(
      V, [](bool B) { return B ? UnicodeString(u"True") : UnicodeString(u"False"); },
      [](const TTypedPointer& P) { return HexPadded(reinterpret_cast<uintptr_t>(P.Pointer), 8); },
      [](uint32_t X) { return UIntToStr(X); }, [](uint64_t X) { return UIntToStr(X); },
      [](int32_t X) { return IntToStr(X); }, [](int64_t X) { return IntToStr(X); },
      [](Currency C) { return CurrencyText(C); }, [](double X) { return ExtendedDisplayText(X); },
      [&]<CBoxedText T>(const T&) {
        // Text kinds are converted from the whole box V (captured by reference), not from the
        // visited value.
        UnicodeString S;
        BoxedValueToUnicodeString(V, S);
        return S;
      },
      [](TVariantWrapper* W) {
        // A box without a wrapper shows as an empty text.
        if (!W) return UnicodeString();
        try {
          return VarToStr(W->FValue);
        } catch (const Exception&) {
          // A Variant without a text (an interface, an array) has an empty display text.
          return UnicodeString();
        }
      },
      [](TObject* O) { return ObjectText(O); }, [](TBaseDataClass* O) { return ObjectText(O); },
      [](TClass C) { return C ? C->ClassName() : UnicodeString(u"nil"); },
      [](const TBoxedArrayField& A) {
        // Elements are shown recursively and joined by ", ": two Int32 elements 1 and 2 give "[1,
        // 2]", and an empty array gives "[]".
        UnicodeString S(u"[");
        bool First = true;
        for (const TBoxedValue& E : A) {
          if (!First) S += u", ";
          S += BoxedValueToStr(E);
          First = false;
        }
        S += u"]";
        return S;
      },
      [](const TGUID& G) { return G.ToString(); }, [](const auto&) { return UnicodeString(); });
}

UnicodeString TypeName(uint16_t BaseType) {
  // Code 0 and codes past the table fall back to the numeric code text.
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
