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

inline bool IsTextKind(TBaseType T) noexcept {
  return T == bxAnsiChar || T == bxWideChar || T == bxAnsiString || T == bxUnicodeString;
}

constexpr double cTwoPow63 = 9223372036854775808.0;

// A signed 64-bit value of a decimal: the magnitude must fit with the decimal's sign.
TProviderResult DecimalToInt64(const TDecimal& D, int64_t& Value) noexcept {
  uint64_t M = 0;
  switch (D.IntValueNS(M)) {
    case cOverflow:
      return eprOverFlow;
    case cFractional:
      return eprConvertError;
    case cOk:
      break;
  }
  constexpr uint64_t cMin = uint64_t(1) << 63;
  if (D.RecSign < 0) {
    if (M > cMin) return eprOverFlow;
    Value = M == cMin ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(M);
  } else {
    if (M >= cMin) return eprOverFlow;
    Value = static_cast<int64_t>(M);
  }
  return sOk;
}

// The characters of a text-kind box as code units of its own width; AnsiChar and AnsiString bytes are
// looked at as they are (number text is ASCII in every 8-bit code page the system uses).
template <class F>
auto WithTextKind(const TBoxedValue& V, F&& Fn) {
  switch (V.VType) {
    case bxAnsiChar:
      return Fn(std::string_view(&V.VAnsiChar, 1));
    case bxAnsiString:
      return Fn(V.VAnsiString.View());
    case bxWideChar:
      return Fn(std::u16string_view(&V.VWideChar, 1));
    default:
      return Fn(V.VUnicodeString.View());
  }
}

inline int HexValue(unsigned C) noexcept {
  if (C >= '0' && C <= '9') return int(C - '0');
  if (C >= 'a' && C <= 'f') return int(C - 'a' + 10);
  if (C >= 'A' && C <= 'F') return int(C - 'A' + 10);
  return -1;
}

// Integer text: leading blanks, an optional sign, then decimal digits or "$"/"0x" and hexadecimal
// digits (up to 64 bits, read as a signed pattern); nothing may follow.
template <class CharT>
bool ParseIntegerText(std::basic_string_view<CharT> S, int64_t& Value) noexcept {
  std::size_t I = 0;
  while (I < S.size() && S[I] == CharT(' ')) ++I;
  bool Negative = false;
  if (I < S.size() && (S[I] == CharT('+') || S[I] == CharT('-'))) Negative = S[I++] == CharT('-');
  bool Hex = false;
  if (I < S.size() && S[I] == CharT('$')) {
    Hex = true;
    ++I;
  } else if (I + 1 < S.size() && S[I] == CharT('0') && (S[I + 1] == CharT('x') || S[I + 1] == CharT('X'))) {
    Hex = true;
    I += 2;
  }
  if (I >= S.size()) return false;
  uint64_t M = 0;
  if (Hex) {
    int Digits = 0;
    for (; I < S.size(); ++I) {
      const int D = HexValue(static_cast<unsigned>(S[I]));
      if (D < 0) return false;
      if (M == 0 && D == 0) continue;
      if (++Digits > 16) return false;
      M = (M << 4) | unsigned(D);
    }
    const int64_t Pattern = static_cast<int64_t>(M);
    Value = Negative ? static_cast<int64_t>(uint64_t(0) - M) : Pattern;
    return true;
  }
  const uint64_t Limit = Negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  for (; I < S.size(); ++I) {
    const unsigned C = static_cast<unsigned>(S[I]);
    if (C < '0' || C > '9') return false;
    const unsigned D = C - '0';
    if (M > (Limit - D) / 10) return false;
    M = M * 10 + D;
  }
  Value = Negative ? static_cast<int64_t>(uint64_t(0) - M) : static_cast<int64_t>(M);
  return true;
}

// Whether number text that no double can hold (ASCII digits, an optional ".", an optional exponent) lies
// below the double range rather than above it: the power of ten of its first significant digit decides,
// not the sign of the exponent ("1" and 400 zeros with "e-10" is still far too large).
bool BelowDoubleRange(std::string_view T) noexcept {
  const std::size_t E = T.find('e');
  const std::string_view Mantissa = T.substr(0, E);
  int64_t Exponent = 0;
  if (E != std::string_view::npos) {
    std::size_t I = E + 1;
    const bool Negative = I < T.size() && T[I] == '-';
    if (I < T.size() && (T[I] == '+' || T[I] == '-')) ++I;
    for (; I < T.size(); ++I)
      if (Exponent < 1000000000000) Exponent = Exponent * 10 + (T[I] - '0');  // far beyond any double
    if (Negative) Exponent = -Exponent;
  }
  const std::size_t Point = Mantissa.find('.');
  const std::size_t IntegerDigits = Point == std::string_view::npos ? Mantissa.size() : Point;
  const std::size_t First = Mantissa.find_first_not_of("0.");
  if (First == std::string_view::npos) return true;  // zero
  const int64_t Power = First < IntegerDigits ? int64_t(IntegerDigits - First) - 1 : -int64_t(First - IntegerDigits);
  return Power + Exponent < 0;
}

// Real number text: leading blanks, sign, digits with an optional "." and fraction, an optional
// exponent; "." is the separator whatever the locale; nothing may follow.
template <class CharT>
bool ParseRealText(std::basic_string_view<CharT> S, double& Value) {
  std::size_t I = 0;
  while (I < S.size() && S[I] == CharT(' ')) ++I;
  std::string Ascii;
  Ascii.reserve(S.size() - I);
  bool Negative = false;
  if (I < S.size() && (S[I] == CharT('+') || S[I] == CharT('-'))) Negative = S[I++] == CharT('-');
  int MantissaDigits = 0;
  auto TakeDigits = [&]() {
    int N = 0;
    while (I < S.size() && S[I] >= CharT('0') && S[I] <= CharT('9')) {
      Ascii.push_back(static_cast<char>(S[I++]));
      ++N;
    }
    return N;
  };
  MantissaDigits += TakeDigits();
  if (I < S.size() && S[I] == CharT('.')) {
    Ascii.push_back('.');
    ++I;
    MantissaDigits += TakeDigits();
  }
  if (MantissaDigits == 0) return false;
  if (I < S.size() && (S[I] == CharT('e') || S[I] == CharT('E'))) {
    Ascii.push_back('e');
    ++I;
    if (I < S.size() && (S[I] == CharT('+') || S[I] == CharT('-'))) Ascii.push_back(static_cast<char>(S[I++]));
    if (TakeDigits() == 0) return false;
  }
  if (I != S.size()) return false;
  double V = 0.0;
  const auto Res = std::from_chars(Ascii.data(), Ascii.data() + Ascii.size(), V);
  if (Res.ec == std::errc::result_out_of_range) {
    // Below the smallest double the value is 0; above the largest it is no number we can hold.
    if (!BelowDoubleRange(Ascii)) return false;
    V = 0.0;
  } else if (Res.ec != std::errc() || Res.ptr != Ascii.data() + Ascii.size()) {
    return false;
  }
  Value = Negative ? -V : V;
  return true;
}

// The Currency text of option $040: a blank or "-", one digit, ".", 14 digits, "E", the exponent's
// sign and four digits.
AnsiString CurrencyScientificText(Currency C) {
  const double V = static_cast<double>(C.Value) / 10000.0;
  char Buf[40];
  const auto Res = std::to_chars(Buf, Buf + sizeof(Buf), std::fabs(V), std::chars_format::scientific, 14);
  std::string_view T(Buf, static_cast<std::size_t>(Res.ptr - Buf));
  const std::size_t E = T.find('e');
  int Exp = 0;
  std::from_chars(T.data() + E + (T[E + 1] == '+' ? 2 : 1), T.data() + T.size(), Exp);
  std::string Out;
  Out.push_back(V < 0 ? '-' : ' ');
  Out.append(T.substr(0, E));
  Out.push_back('E');
  Out.push_back(Exp < 0 ? '-' : '+');
  char ExpBuf[8];
  const auto ER = std::to_chars(ExpBuf, ExpBuf + sizeof(ExpBuf), Exp < 0 ? -Exp : Exp);
  Out.append(4 - static_cast<std::size_t>(ER.ptr - ExpBuf), '0');
  Out.append(ExpBuf, ER.ptr);
  return AnsiString(Out);
}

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

template <class T, class F>
TProviderResult ReadInto(IValueProvider* Provider, TBoxedValue& V, TBaseType Kind, F&& Store) {
  T Tmp{};
  const TProviderResult R = Provider->GetValue(Tmp);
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
  switch (V.VType) {
    case bxAnsiString:
      AnsiString::Attach(V.VAnsiString.FPayload);
      break;
    case bxUnicodeString:
      UnicodeString::Attach(V.VUnicodeString.FPayload);
      break;
    case bxVariant:
      if (V.VVariant) V.VVariant->ReleaseRef();
      break;
    case bxInterface:
      if (V.VInterface) V.VInterface->_Release();
      break;
    case bxArray:
      if (TBoxedArrayHeader* H = V.VArray.FArray) {
        for (TBoxedValue& E : V.VArray) ClearBoxedValue(E);
        TBoxedValueArray::Attach(H);
      }
      break;
    default:
      break;
  }
}

void CopyOwnedBoxedValue(TBoxedValue& Dest, const TBoxedValue& Source) {
  switch (Source.VType) {
    case bxAnsiString:
      Dest.VAnsiString.FPayload = AnsiString(Source.VAnsiString.Str()).Detach();
      break;
    case bxUnicodeString:
      Dest.VUnicodeString.FPayload = UnicodeString(Source.VUnicodeString.Str()).Detach();
      break;
    case bxVariant:
      Dest.VVariant = Source.VVariant;
      if (Dest.VVariant) Dest.VVariant->AddRef();
      break;
    case bxInterface:
      Dest.VInterface = Source.VInterface;
      if (Dest.VInterface) Dest.VInterface->_AddRef();
      break;
    case bxArray: {
      const int32_t N = Source.VArray.Length();
      TBoxedValueArray Copy(N);
      for (int32_t I = 0; I < N; ++I) CopyBoxedValue(Copy[I], Source.VArray[I]);
      Dest.VArray.FArray = Copy.Detach();
      break;
    }
    default:
      Dest = Source;
      return;
  }
  Dest.VType = Source.VType;
}

}  // namespace Detail

void TBoxedValue::SetVariant(const Variant& Value) {
  // The creation reference is the box's.
  VVariant = New<TVariantWrapper>(Value).Detach();
  VType = bxVariant;
}

TBoxedValueArray::TBoxedValueArray(int32_t Length) {
  if (Length < 0) throw EUtilsInvalidOperation(Format(u"Invalid array length: %d", {Length}));
  if (Length == 0) return;
  void* Mem = ::operator new(sizeof(Detail::TBoxedArrayHeader) + std::size_t(Length) * sizeof(TBoxedValue));
  auto* H = new (Mem) Detail::TBoxedArrayHeader;
  H->RefCount.store(1, std::memory_order_relaxed);
  H->Length = Length;
  auto* Elements = reinterpret_cast<TBoxedValue*>(H + 1);
  for (int32_t I = 0; I < Length; ++I) new (Elements + I) TBoxedValue();
  FArray = H;
}

void TBoxedValueArray::Release() noexcept {
  if (FArray && FArray->RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    for (TBoxedValue& E : *this) ClearBoxedValue(E);
    FArray->~TBoxedArrayHeader();
    ::operator delete(FArray);
  }
}

void SetResultCacheDecimal(TResultCache& Cache, const TDecimal& Value, TProviderResult Status) noexcept {
  ClearResultCache(Cache);
  Cache.RecValue.VDecimal = Value;
  Cache.RecValue.VType = bxDecimal;
  Cache.RecValueStatus = Status;
}

// ---- provider bases -----------------------------------------------------------------------------

TProviderResult TBaseValueProviderTemplate::GetValue(TTypedPointer&) { return eInvalidOperation; }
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

// ---- reading a box ---------------------------------------------------------------------------------

TProviderResult ExtendedToInt64(double X, int64_t& Value, uint8_t Options) noexcept {
  double R;
  if (Options & cbxIntRound) {
    R = std::nearbyint(X);
  } else if (Options & cbxIntTruncate) {
    R = std::trunc(X);
  } else {
    R = std::trunc(X);
    if (R != X) return eprConvertError;  // a NaN never equals itself
  }
  if (!(R >= -cTwoPow63 && R < cTwoPow63)) return eprConvertError;
  Value = static_cast<int64_t>(R);
  return sOk;
}

TProviderResult BoxedTextToInt64(const TBoxedValue& V, int64_t& Value) {
  if (!IsTextKind(V.VType)) return eprConvertError;
  int64_t Result = 0;
  const bool Ok = WithTextKind(V, [&](auto Text) { return ParseIntegerText(Text, Result); });
  if (!Ok) return eprConvertError;
  Value = Result;
  return sOk;
}

TProviderResult BoxedTextToExtended(const TBoxedValue& V, double& Value) {
  if (!IsTextKind(V.VType)) return eprConvertError;
  double Result = 0;
  const bool Ok = WithTextKind(V, [&](auto Text) { return ParseRealText(Text, Result); });
  if (!Ok) return eprConvertError;
  Value = Result;
  return sOk;
}

TProviderResult BoxedValueToInt64(const TBoxedValue& V, int64_t& Value, uint8_t Options) {
  switch (V.VType) {
    case bxInt64:
      Value = V.VInt64;
      return sOk;
    case bxInt32:
      Value = V.VInt32;
      return sOk;
    case bxUInt32:
      Value = V.VUInt32;
      return sOk;
    case bxUInt64:
      if (V.VUInt64 > uint64_t(std::numeric_limits<int64_t>::max())) return eprConvertError;
      Value = static_cast<int64_t>(V.VUInt64);
      return sOk;
    case bxBoolean:
      if (!(Options & cbxIntBoolean)) return eprConvertError;
      Value = V.VBoolean ? 1 : 0;
      return sOk;
    case bxExtended:
      if (!(Options & cbxIntExtended)) return eprConvertError;
      return ExtendedToInt64(V.VExtended, Value, Options);
    case bxAnsiChar:
    case bxWideChar:
    case bxAnsiString:
    case bxUnicodeString:
      if (!(Options & cbxIntText)) return eprConvertError;
      return BoxedTextToInt64(V, Value);
    case bxDecimal:
      return DecimalToInt64(V.VDecimal, Value);
    case bxDecimalQuantity:
      return DecimalToInt64(V.VDecimalQuantity.RecValue, Value);
    default:
      return eprConvertError;
  }
}

namespace {
// The narrower integer kinds read the box as Int64 and refuse what does not fit.
template <class T>
TProviderResult BoxedValueToNarrowInteger(const TBoxedValue& V, T& Value, uint8_t Options) {
  int64_t I = 0;
  if (BoxedValueToInt64(V, I, Options) != sOk || I < int64_t(std::numeric_limits<T>::min()) ||
      I > int64_t(std::numeric_limits<T>::max()))
    return eprConvertError;
  Value = static_cast<T>(I);
  return sOk;
}
}  // namespace

TProviderResult BoxedValueToCardinal(const TBoxedValue& V, uint32_t& Value, uint8_t Options) {
  return BoxedValueToNarrowInteger(V, Value, Options);
}

TProviderResult BoxedValueToWord(const TBoxedValue& V, uint16_t& Value, uint8_t Options) {
  return BoxedValueToNarrowInteger(V, Value, Options);
}

TProviderResult BoxedValueToSmallInt(const TBoxedValue& V, int16_t& Value, uint8_t Options) {
  if (V.VType == bxInt32 && V.VInt32 >= INT16_MIN && V.VInt32 <= INT16_MAX) {
    Value = static_cast<int16_t>(V.VInt32);
    return sOk;
  }
  return BoxedValueToNarrowInteger(V, Value, Options);
}

TProviderResult BoxedValueToExtended(const TBoxedValue& V, double& Value, uint8_t Options) {
  switch (V.VType) {
    case bxExtended:
      Value = V.VExtended;
      return sOk;
    case bxInt32:
      Value = V.VInt32;
      return sOk;
    case bxInt64:
      Value = static_cast<double>(V.VInt64);
      return sOk;
    case bxCurrency:
      Value = static_cast<double>(V.VCurrency.Value) / 10000.0;
      return sOk;
    case bxAnsiChar:
    case bxWideChar:
    case bxAnsiString:
    case bxUnicodeString:
      if (!(Options & cbxExtText)) return eprConvertError;
      return BoxedTextToExtended(V, Value);
    case bxVariant:
      if (!(Options & cbxExtVariant)) return eprConvertError;
      return VariantBoxToExtended(V, Value, Options);
    default:
      return eprConvertError;
  }
}

TProviderResult VariantBoxToExtended(const TBoxedValue& V, double& Value, uint8_t Options) {
  Variant Var;
  if (BoxedValueToVariant(V, Var, true) != sOk) return eprConvertError;
  const bool Accepted = VarIsFloat(Var) || ((Options & cbxExtOrdinalVariant) && VarIsOrdinal(Var)) ||
                        ((Options & cbxExtText) && VarIsStr(Var));
  if (!Accepted) return eprConvertError;
  try {
    Value = Var.AsDouble();
  } catch (const EVariantError&) {
    return eprConvertError;
  }
  return sOk;
}

TProviderResult UnicodeStringToAnsiString(const UnicodeString& S, AnsiString& A) {
  if (S.IsEmpty()) {
    A.Clear();
    return sOk;
  }
  bool Lossy = false;
  A = UnicodeToAnsi(S.view(), CP_ACP_1252, &Lossy);
  return Lossy ? sStringConversionDataLoss : sOk;
}

TProviderResult BoxedValueToAnsiString(const TBoxedValue& V, AnsiString& S, uint16_t Options) {
  S.Clear();
  switch (V.VType) {
    case bxAnsiChar:
      S = AnsiString(&V.VAnsiChar, 1);
      return sOk;
    case bxAnsiString:
      S = V.VAnsiString.Str();
      return sOk;
    case bxWideChar:
      if (!(Options & cbxStrWide)) break;
      return UnicodeStringToAnsiString(UnicodeString(&V.VWideChar, 1), S);
    case bxUnicodeString:
      if (!(Options & cbxStrWide)) break;
      return UnicodeStringToAnsiString(V.VUnicodeString.Str(), S);
    case bxExtended:
      if (!(Options & cbxStrExtended)) break;
      S = Format(std::string_view("%g"), {V.VExtended});
      return sOk;
    case bxInt64:
      if (!(Options & cbxStrInt64)) break;
      S = UnicodeToAnsi(IntToStr(V.VInt64).view());
      return sOk;
    case bxInt32:
      if (!(Options & cbxStrInt32)) break;
      S = UnicodeToAnsi(IntToStr(V.VInt32).view());
      return sOk;
    case bxBoolean:
      if (Options & cbxStrBooleanText) {
        S = V.VBoolean ? "True" : "False";
        return sOk;
      }
      if (Options & cbxStrBooleanDigit) {
        S = V.VBoolean ? "1" : "0";
        return sOk;
      }
      break;
    case bxCurrency:
      if (!(Options & cbxStrCurrency)) break;
      S = CurrencyScientificText(V.VCurrency);
      return sOk;
    case bxPointer:
      if (!(Options & cbxStrPointer)) break;
      S = UnicodeToAnsi(IntToHex(reinterpret_cast<uintptr_t>(V.VPointer.Pointer) & 0xFFFFFFFFu, 4).view());
      return sOk;
    case bxVariant: {
      if (!V.VVariant) break;
      const Variant& Var = V.VVariant->FValue;
      if (Options & cbxStrVariant) {
        try {
          return UnicodeStringToAnsiString(VarToStr(Var), S);
        } catch (const Exception&) {
          S.Clear();
          return eprConvertError;
        }
      }
      if (Options & cbxStrStringVariant) {
        const Variant Inner = Var.IsByRef() ? Var.Dereferenced() : Var;
        if (Inner.VType() == varString) {
          S = Inner.AsAnsiString();
          return sOk;
        }
        if ((Options & cbxStrWide) && Inner.VType() == VT_BSTR)
          return UnicodeStringToAnsiString(Inner.AsUnicodeString(), S);
      }
      break;
    }
    default:
      break;
  }
  return eprConvertError;
}

TProviderResult BoxedValueToUnicodeString(const TBoxedValue& V, UnicodeString& S) {
  S.Clear();
  switch (V.VType) {
    case bxAnsiChar:
      S = UnicodeString(1, Cp1252ToChar(static_cast<unsigned char>(V.VAnsiChar)));
      return sOk;
    case bxWideChar:
      S = UnicodeString(1, V.VWideChar);
      return sOk;
    case bxAnsiString:
      S = AnsiToUnicode(V.VAnsiString.Str());
      return sOk;
    case bxUnicodeString:
      S = V.VUnicodeString.Str();
      return sOk;
    default:
      return eprConvertError;
  }
}

TProviderResult BoxedValueToWideString(const TBoxedValue& V, WideString& S) {
  if (V.VType == bxAnsiChar) {
    S = WideString(1, static_cast<char16_t>(static_cast<unsigned char>(V.VAnsiChar)));
    return sOk;
  }
  return BoxedValueToUnicodeString(V, S);
}

TProviderResult BoxedValueToAnsiChar(const TBoxedValue& V, char& C) {
  char16_t W;
  switch (V.VType) {
    case bxAnsiChar:
      C = V.VAnsiChar;
      return sOk;
    case bxAnsiString:
      if (V.VAnsiString.Length() != 1) return eprConvertError;
      C = V.VAnsiString.View()[0];
      return sOk;
    case bxWideChar:
      W = V.VWideChar;
      break;
    case bxUnicodeString:
      if (V.VUnicodeString.Length() != 1) return eprConvertError;
      W = V.VUnicodeString.View()[0];
      break;
    default:
      return eprConvertError;
  }
  // One code unit is one 8-bit character exactly when code page 1252 has it.
  const int B = Cp1252FromChar(W);
  if (B < 0) return eprConvertError;
  C = static_cast<char>(B);
  return sOk;
}

TProviderResult BoxedValueToWideChar(const TBoxedValue& V, char16_t& C) {
  switch (V.VType) {
    case bxAnsiChar:
      C = static_cast<char16_t>(static_cast<unsigned char>(V.VAnsiChar));
      return sOk;
    case bxWideChar:
      C = V.VWideChar;
      return sOk;
    case bxAnsiString: {
      if (V.VAnsiString.Length() == 0) return eprConvertError;
      const UnicodeString U = AnsiToUnicode(V.VAnsiString.Str());
      if (U.Length() != 1) return eprConvertError;
      C = U[0];
      return sOk;
    }
    case bxUnicodeString:
      if (V.VUnicodeString.Length() != 1) return eprConvertError;
      C = V.VUnicodeString.View()[0];
      return sOk;
    default:
      return eprConvertError;
  }
}

TProviderResult BoxedValueToGUID(const TBoxedValue& V, TGUID& G) noexcept {
  if (V.VType != bxGUID) return eprConvertError;
  G = V.VGUID;
  return sOk;
}

TProviderResult BoxedValueToArray(const TBoxedValue& V, TBoxedValueArray& A) noexcept {
  A.Clear();
  if (V.VType != bxArray) return eprConvertError;
  A = V.VArray.Arr();
  return sOk;
}

TProviderResult BoxedValueToVarRec(const TBoxedValue& V, TVarRec& R) noexcept {
  switch (V.VType) {
    case bxBoolean:
      R = TVarRec(V.VBoolean);
      return sOk;
    case bxPointer:
      R = TVarRec(V.VPointer.Pointer);
      return sOk;
    case bxUInt32:
      R.VType = vtInteger;
      R.VInteger = static_cast<int32_t>(V.VUInt32);
      return sOk;
    case bxInt32:
      R = TVarRec(V.VInt32);
      return sOk;
    case bxUInt64:
      R.VType = vtInt64;
      R.VInt64 = static_cast<int64_t>(V.VUInt64);
      return sOk;
    case bxInt64:
      R = TVarRec(V.VInt64);
      return sOk;
    case bxCurrency:
      R = TVarRec(V.VCurrency);
      return sOk;
    case bxExtended:
      R = TVarRec(V.VExtended);
      return sOk;
    case bxAnsiChar:
      R = TVarRec(V.VAnsiChar);
      return sOk;
    case bxWideChar:
      R = TVarRec(V.VWideChar);
      return sOk;
    case bxAnsiString:
      R.VType = vtAnsiString;
      R.VAnsiString = V.VAnsiString.FPayload;
      return sOk;
    case bxUnicodeString:
      R.VType = vtUnicodeString;
      R.VUnicodeString = V.VUnicodeString.FPayload;
      return sOk;
    case bxVariant:
      if (!V.VVariant) return eprConvertError;
      R = TVarRec(V.VVariant->FValue);
      return sOk;
    case bxObject:
      R.VType = vtObject;
      R.VObject = V.VObject;
      return sOk;
    case bxClass:
      R = TVarRec(V.VClass);
      return sOk;
    case bxInterface:
      R = TVarRec(V.VInterface);
      return sOk;
    default:
      return eprConvertError;
  }
}

// ---- taking a value out of a box -----------------------------------------------------------------

TProviderResult ExtractBoxedInt64(TBoxedValue& V, int64_t& Value) {
  switch (V.VType) {
    case bxUInt32:
      Value = V.VUInt32;
      break;
    case bxInt32:
      Value = V.VInt32;
      break;
    case bxInt64:
      Value = V.VInt64;
      break;
    case bxUInt64:
      if (V.VUInt64 > uint64_t(std::numeric_limits<int64_t>::max())) return eprConvertError;
      Value = static_cast<int64_t>(V.VUInt64);
      break;
    // A decimal owns nothing, so the box may keep its kind.
    case bxDecimal:
      return DecimalToInt64(V.VDecimal, Value);
    case bxDecimalQuantity:
      return DecimalToInt64(V.VDecimalQuantity.RecValue, Value);
    default:
      ClearBoxedValue(V);
      return eprConvertError;
  }
  V.VType = {};
  return sOk;
}

TProviderResult ExtractBoxedExtended(TBoxedValue& V, double& Value) {
  switch (V.VType) {
    case bxUInt32:
      Value = V.VUInt32;
      break;
    case bxUInt64:
      Value = static_cast<double>(V.VUInt64);
      break;
    case bxInt32:
      Value = V.VInt32;
      break;
    case bxInt64:
      Value = static_cast<double>(V.VInt64);
      break;
    case bxCurrency:
      Value = static_cast<double>(V.VCurrency.Value) / 10000.0;
      break;
    case bxExtended:
      Value = V.VExtended;
      break;
    case bxQuantity:
      Value = V.VQuantity.RecValue;
      break;
    case bxDecimal:
      Value = DecimalToExtended(V.VDecimal);
      break;
    case bxDecimalQuantity:
      Value = DecimalToExtended(V.VDecimalQuantity.RecValue);
      break;
    default:
      ClearBoxedValue(V);
      return eprConvertError;
  }
  V.VType = {};
  return sOk;
}

TProviderResult ExtractBoxedQuantity(TBoxedValue& V, TQuantity& Value) {
  switch (V.VType) {
    case bxQuantity:
      Value = V.VQuantity;
      break;
    case bxDecimalQuantity:
      Value.RecValue = DecimalToExtended(V.VDecimalQuantity.RecValue);
      Value.RecUncertainty = static_cast<double>(V.VDecimalQuantity.RecUncertainty);
      Value.RecUnit = V.VDecimalQuantity.RecUnit;
      break;
    default: {
      double D = 0;
      const TProviderResult R = ExtractBoxedExtended(V, D);
      if (R != sOk) return R;
      Value = TQuantity{D, 0.0, nullptr};
      return sOk;
    }
  }
  V.VType = {};
  return sOk;
}

namespace {
// The decimal of a plain numeric kind; false for every other kind.
bool NumberToDecimal(const TBoxedValue& V, TDecimal& D) noexcept {
  switch (V.VType) {
    case bxUInt32:
      D = TDecimal::Create(uint64_t(V.VUInt32));
      return true;
    case bxUInt64:
      D = TDecimal::Create(V.VUInt64);
      return true;
    case bxInt32:
      D = TDecimal::Create(int64_t(V.VInt32));
      return true;
    case bxInt64:
      D = TDecimal::Create(V.VInt64);
      return true;
    case bxCurrency:
      D = TDecimal::Create(V.VCurrency);
      return true;
    case bxExtended:
      D = TDecimal::Create(V.VExtended);
      return true;
    case bxQuantity:
      D = TDecimal::Create(V.VQuantity.RecValue);
      return true;
    case bxDecimal:
      D = V.VDecimal;
      return true;
    case bxDecimalQuantity:
      D = V.VDecimalQuantity.RecValue;
      return true;
    default:
      return false;
  }
}
}  // namespace

TProviderResult ExtractBoxedDecimal(TBoxedValue& V, TDecimal& Value) {
  if (!NumberToDecimal(V, Value)) {
    ClearBoxedValue(V);
    return eprConvertError;
  }
  V.VType = {};
  return sOk;
}

TProviderResult ExtractBoxedDecimalQuantity(TBoxedValue& V, TDecimalQuantity& Value) {
  switch (V.VType) {
    case bxDecimalQuantity:
      Value = V.VDecimalQuantity;
      break;
    case bxQuantity:
      Value.RecValue = TDecimal::Create(V.VQuantity.RecValue);
      Value.RecUncertainty = TUnsignedSmallDecimal::Create(V.VQuantity.RecUncertainty);
      Value.RecUnit = V.VQuantity.RecUnit;
      break;
    default: {
      TDecimal D;
      if (!NumberToDecimal(V, D)) {
        ClearBoxedValue(V);
        return eprConvertError;
      }
      Value = TDecimalQuantity{D, TUnsignedSmallDecimal(), nullptr};
      break;
    }
  }
  V.VType = {};
  return sOk;
}

TProviderResult ResultCacheToDecimal(const TResultCache& Cache, TDecimal& Value) {
  if (Cache.RecValueStatus == sNoValue) return sNoValue;
  if (Cache.RecValueStatus != sOk) return eprConvertError;
  switch (Cache.RecValue.VType) {
    case bxUInt32:
    case bxUInt64:
    case bxInt32:
    case bxInt64:
    case bxCurrency:
    case bxExtended:
    case bxQuantity:
    case bxDecimal:
    case bxDecimalQuantity:
      NumberToDecimal(Cache.RecValue, Value);
      return sOk;
    default:
      return eprConvertError;
  }
}

// ---- reading value providers ----------------------------------------------------------------------

TProviderResult GetProviderBoxedValue(IValueProvider* Provider, TBoxedValue& V, TBaseType VType) {
  switch (VType) {
    case bxBoolean:
      return ReadInto<bool>(Provider, V, VType, [&](bool X) { V.VBoolean = X; });
    case bxPointer:
      return ReadInto<TTypedPointer>(Provider, V, VType, [&](TTypedPointer X) { V.VPointer = X; });
    case bxUInt32:
      return ReadInto<uint32_t>(Provider, V, VType, [&](uint32_t X) { V.VUInt32 = X; });
    case bxUInt64:
      return ReadInto<uint64_t>(Provider, V, VType, [&](uint64_t X) { V.VUInt64 = X; });
    case bxInt32:
      return ReadInto<int32_t>(Provider, V, VType, [&](int32_t X) { V.VInt32 = X; });
    case bxInt64:
      return ReadInto<int64_t>(Provider, V, VType, [&](int64_t X) { V.VInt64 = X; });
    case bxCurrency:
      return ReadInto<Currency>(Provider, V, VType, [&](Currency X) { V.VCurrency = X; });
    case bxExtended:
      return ReadInto<double>(Provider, V, VType, [&](double X) { V.VExtended = X; });
    case bxAnsiChar: {
      char C = 0;
      const TProviderResult R = GetProviderAnsiChar(Provider, C);
      if (HasValue(R)) {
        V.VAnsiChar = C;
        V.VType = VType;
      }
      return R;
    }
    case bxWideChar: {
      char16_t C = 0;
      const TProviderResult R = GetProviderWideChar(Provider, C);
      if (HasValue(R)) {
        V.VWideChar = C;
        V.VType = VType;
      }
      return R;
    }
    case bxAnsiString:
      return ReadInto<AnsiString>(Provider, V, VType, [&](AnsiString&& X) { V.VAnsiString.FPayload = X.Detach(); });
    case bxUnicodeString:
      return ReadInto<UnicodeString>(Provider, V, VType,
                                     [&](UnicodeString&& X) { V.VUnicodeString.FPayload = X.Detach(); });
    case bxObject:
      return ReadInto<TObject*>(Provider, V, VType, [&](TObject* X) { V.VObject = X; });
    case bxClass:
      return ReadInto<TClass>(Provider, V, VType, [&](TClass X) { V.VClass = X; });
    case bxInterface:
      return ReadInto<TComPtr<IInterface>>(Provider, V, VType,
                                           [&](TComPtr<IInterface>&& X) { V.VInterface = X.Detach(); });
    case bxArray: {
      TBoxedValueArray A;
      const TProviderResult R = GetProviderArray(Provider, A);
      if (HasValue(R)) V.SetArray(std::move(A));
      return R;
    }
    case bxGUID: {
      TGUID G;
      const TProviderResult R = GetProviderGUID(Provider, G);
      if (HasValue(R)) {
        V.VGUID = G;
        V.VType = VType;
      }
      return R;
    }
    case bxDataClass:
      return ReadInto<TBaseDataClass*>(Provider, V, VType, [&](TBaseDataClass* X) { V.VDataClassType = X; });
    case bxUnitString:
      return ReadInto<TUnitString>(Provider, V, VType, [&](TUnitString X) { V.VUnitString = X; });
    case bxQuantity:
      return ReadInto<TQuantity>(Provider, V, VType, [&](TQuantity X) { V.VQuantity = X; });
    case bxDecimal:
      return ReadInto<TDecimal>(Provider, V, VType, [&](TDecimal X) { V.VDecimal = X; });
    case bxDecimalQuantity:
      return ReadInto<TDecimalQuantity>(Provider, V, VType, [&](TDecimalQuantity X) { V.VDecimalQuantity = X; });
    default:
      return Provider->GetValue(V);
  }
}

namespace {
template <class T, class F>
TProviderResult ReadBoxedThenConvert(IValueProvider* Provider, T& Value, F&& Convert) {
  TBoxedValue Tmp;
  const TProviderResult R = Provider->GetValue(Tmp);
  if (!HasValue(R)) return R;
  const TProviderResult C = Convert(Tmp, Value);
  ClearBoxedValue(Tmp);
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
  A.Clear();
  TBoxedValue Tmp;
  const TProviderResult R = Provider->GetValue(Tmp);
  if (!HasValue(R)) return R;
  if (Tmp.VType != bxArray) {
    ClearBoxedValue(Tmp);
    return eprConvertError;
  }
  A = TBoxedValueArray::Attach(Tmp.VArray.FArray);
  Tmp.VType = {};
  return R;
}

TProviderResult GetProviderTypedPointer(IValueProvider* Provider, void*& P, PTypeInfo RequiredType) {
  TTypedPointer T;
  const TProviderResult R = Provider->GetValue(T);
  if (R != sOk) return R;
  if (T.TypeInfo != RequiredType) return eprConvertError;
  P = T.Pointer;
  return sOk;
}

TProviderResult GetProviderDecimal(IValueProvider* Provider, TDecimal& Value) { return Provider->GetValue(Value); }

// ---- Variants --------------------------------------------------------------------------------------

TProviderResult BoxedValueToVariant(const TBoxedValue& V, Variant& Value, bool ConvertSimpleTypes) {
  Value.Clear();
  if (V.VType == bxVariant) {
    if (!V.VVariant || VarIsClear(V.VVariant->FValue)) return eprConvertError;
    Value = V.VVariant->FValue;
    return sOk;
  }
  if (!ConvertSimpleTypes) return eprConvertError;
  switch (V.VType) {
    case bxBoolean:
      Value = Variant(V.VBoolean);
      return sOk;
    case bxUInt32:
      Value = Variant(V.VUInt32);
      return sOk;
    case bxUInt64:
      Value = Variant(V.VUInt64);
      return sOk;
    case bxInt32:
      Value = Variant(V.VInt32);
      return sOk;
    case bxInt64:
      Value = Variant(V.VInt64);
      return sOk;
    case bxCurrency:
      Value = Variant(V.VCurrency);
      return sOk;
    case bxExtended:
      Value = Variant(V.VExtended);
      return sOk;
    case bxAnsiChar:
      Value = Variant::FromAnsiChar(V.VAnsiChar);
      return sOk;
    case bxAnsiString:
      Value = Variant(V.VAnsiString.Str());
      return sOk;
    case bxWideChar:
      Value = Variant::FromWideChar(V.VWideChar);
      return sOk;
    case bxUnicodeString:
      Value = Variant(V.VUnicodeString.Str());
      return sOk;
    case bxInterface:
      Value = Variant(V.VInterface);
      return sOk;
    default:
      return eprConvertError;
  }
}

TProviderResult BoxedValueToOleVariant(const TBoxedValue& V, OleVariant& Value) {
  Value.Clear();
  switch (V.VType) {
    case bxBoolean:
      Value = Variant(V.VBoolean);
      return sOk;
    case bxUInt32:
      Value = Variant(static_cast<int32_t>(V.VUInt32));
      return sOk;
    case bxInt32:
      Value = Variant(V.VInt32);
      return sOk;
    case bxUInt64:
      Value = Variant(V.VUInt64);
      return sOk;
    case bxInt64:
      Value = Variant(V.VInt64);
      return sOk;
    case bxCurrency:
      Value = Variant(V.VCurrency);
      return sOk;
    case bxExtended:
      Value = Variant(V.VExtended);
      return sOk;
    case bxAnsiChar:
    case bxWideChar:
    case bxAnsiString:
    case bxUnicodeString: {
      UnicodeString S;
      BoxedValueToUnicodeString(V, S);
      Value = Variant::FromOleStr(S);
      return sOk;
    }
    case bxVariant:
      if (!V.VVariant) return eprConvertError;
      Value = VarToOle(V.VVariant->FValue);
      return sOk;
    case bxInterface:
      Value = Variant(V.VInterface);
      return sOk;
    default:
      return eprConvertError;
  }
}

bool VariantToBoxedValue(const Variant& Value, TBoxedValue& V, bool BoxEmpty) {
  Variant Followed;
  const Variant* P = &Value;
  if (Value.IsByRef()) {
    Followed = Value.Dereferenced();
    P = &Followed;
  }
  const TVarData& D = P->Data();
  switch (D.VType) {
    case VT_I2:
      V.VInt32 = D.VSmallInt;
      V.VType = bxInt32;
      return true;
    case VT_I4:
      V.VInt32 = D.VInteger;
      V.VType = bxInt32;
      return true;
    case VT_I1:
      V.VInt32 = D.VShortInt;
      V.VType = bxInt32;
      return true;
    case VT_UI1:
      V.VUInt32 = D.VByte;
      V.VType = bxUInt32;
      return true;
    case VT_UI2:
      V.VUInt32 = D.VWord;
      V.VType = bxUInt32;
      return true;
    case VT_UI4:
      V.VUInt64 = D.VLongWord;
      V.VType = bxUInt64;
      return true;
    case VT_I8:
      V.VInt64 = D.VInt64;
      V.VType = bxInt64;
      return true;
    case VT_R4:
      V.VExtended = D.VSingle;
      V.VType = bxExtended;
      return true;
    case VT_R8:
      V.VExtended = D.VDouble;
      V.VType = bxExtended;
      return true;
    case VT_DATE:
      V.VExtended = D.VDate;
      V.VType = bxExtended;
      return true;
    case VT_CY:
      V.VCurrency = D.VCurrency;
      V.VType = bxCurrency;
      return true;
    case VT_BSTR:
    case varString:
    case varUString:
      V.SetUnicodeString(P->AsUnicodeString());
      return true;
    case VT_BOOL:
      V.VBoolean = D.VBoolean != 0;
      V.VType = bxBoolean;
      return true;
    case VT_EMPTY:
      if (!BoxEmpty) return false;
      [[fallthrough]];
    default:
      // Kept as it is; a by-reference Variant is stored as the value it refers to, never as a pointer
      // into storage that the box would outlive.
      V.SetVariant(*P);
      return true;
  }
}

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

// ---- native types ---------------------------------------------------------------------------------

bool TypeInfoToBaseType(PTypeInfo Info, TBaseType& VType) noexcept {
  if (!Info) return false;
  switch (Info->Kind) {
    case tkInteger:
      VType = Info->MinValue == 0 && Info->MaxValue == int64_t(UINT32_MAX) ? bxUInt32 : bxInt32;
      return true;
    case tkInt64:
      VType = Info->MinValue == 0 && Info->MaxValue == -1 ? bxUInt64 : bxInt64;
      return true;
    case tkChar:
      VType = bxAnsiChar;
      return true;
    case tkWChar:
      VType = bxWideChar;
      return true;
    case tkEnumeration:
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
      return false;
  }
}

namespace {
__int128 OrdinalValue(const TOptimizedOrdinalValue& V) noexcept {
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
  return X < Y ? 0 : X == Y ? 1 : 2;
}

bool OptimizedOrdinalToInt32(const TOptimizedOrdinalValue& V, int32_t& Value) noexcept {
  const __int128 X = OrdinalValue(V);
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
    const int64_t Ordinal = Info->GetEnumValue(S.substr(NameStart, Pos - NameStart));
    if (Ordinal < 0) return false;
    Include(Data, static_cast<int32_t>(Ordinal));
    return true;
  };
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
        } else if (C == u']' && State == stAfterOpen && S[I - 1] == u'[') {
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
        // Only a comma counts here; the closing bracket has to follow a name directly.
        if (C == u',') State = stAfterComma;
        break;
      case stClosed:
        if (!Blank) return false;
        break;
    }
  }
  return State == stClosed;
}

}  // namespace Vesk

VESK_RECORD_TYPEINFO(Vesk::TDecimal)
VESK_RECORD_TYPEINFO(Vesk::TQuantity)
VESK_RECORD_TYPEINFO(Vesk::TUnitString)
VESK_RECORD_TYPEINFO(Vesk::TDecimalQuantity)
