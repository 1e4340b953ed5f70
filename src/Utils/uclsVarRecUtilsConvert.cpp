// The conversions that read a box, the ones that take a value out of a box, and the Variant mapping.
#include "Utils/uclsVarRecUtils.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "Platform/Core/SysUtils.h"

namespace Vesk {

namespace {

// Two to the 63rd, which a double holds exactly. ExtendedToInt64 uses it as an exclusive upper
// bound and, negated, as an inclusive lower bound, because -2^63 fits in Int64 and +2^63 does not.
constexpr double cTwoPow63 = 9223372036854775808.0;

// A signed 64-bit value of a decimal: the magnitude must fit with the decimal's sign. Kept out of line so
// that the conversions of the plain kinds need no stack frame.
[[gnu::noinline]] TProviderResult DecimalToInt64(const TDecimal& D, int64_t& Value) noexcept {
  // IntValueNS yields only the magnitude. A result with a fraction becomes a conversion error, and
  // one too large even for 64 unsigned bits becomes an overflow.
  uint64_t M = 0;
  switch (D.IntValueNS(M)) {
    case cOverflow:
      return eprOverFlow;
    case cFractional:
      return eprConvertError;
    case cOk:
      break;
  }
  // 2^63 is the magnitude of the most negative Int64, so a negative decimal may reach it while a
  // positive one must stay at least one below it.
  constexpr uint64_t cMin = uint64_t(1) << 63;
  if (D.RecSign < 0) {
    if (M > cMin) return eprOverFlow;
    // Negating static_cast<int64_t>(2^63) would overflow a signed value, so that single magnitude
    // maps straight to the minimum. For example, -9223372036854775808 arrives as M = 2^63 and
    // takes this branch.
    Value = M == cMin ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(M);
  } else {
    if (M >= cMin) return eprOverFlow;
    Value = static_cast<int64_t>(M);
  }
  return sOk;
}

// The characters of a text payload as code units of its own width; AnsiChar and AnsiString bytes are
// looked at as they are (number text is ASCII in every 8-bit code page the system uses). A character is
// the one in the box, so the view lives as long as the box.
inline std::string_view TextUnits(const char& C) noexcept { return std::string_view(&C, 1); }
inline std::u16string_view TextUnits(const char16_t& C) noexcept { return std::u16string_view(&C, 1); }
inline std::string_view TextUnits(const TBoxedAnsiString& S) noexcept { return S.View(); }
inline std::u16string_view TextUnits(const TBoxedUnicodeString& S) noexcept { return S.View(); }

// Takes the code unit as unsigned so that a wide character outside ASCII simply falls through to
// -1 instead of matching a letter range.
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
  // Only the space character counts as a leading blank; a tab or other white space makes the text
  // fail later as a non-digit.
  std::size_t I = 0;
  while (I < S.size() && S[I] == CharT(' ')) ++I;
  bool Negative = false;
  // The sign is consumed before any hexadecimal prefix, so "-$10" and "-0x10" are accepted but
  // "$-10" is not.
  if (I < S.size() && (S[I] == CharT('+') || S[I] == CharT('-'))) Negative = S[I++] == CharT('-');
  bool Hex = false;
  // The "0x" check needs two characters present. A lone "0" therefore stays decimal, while "0x"
  // with nothing after it fails at the emptiness test below.
  if (I < S.size() && S[I] == CharT('$')) {
    Hex = true;
    ++I;
  } else if (I + 1 < S.size() && S[I] == CharT('0') && (S[I + 1] == CharT('x') || S[I + 1] == CharT('X'))) {
    Hex = true;
    I += 2;
  }
  // Text that ends after the blanks, sign or prefix (for example "", "-" or "$") has no digits and
  // is refused.
  if (I >= S.size()) return false;
  uint64_t M = 0;
  if (Hex) {
    int Digits = 0;
    for (; I < S.size(); ++I) {
      const int D = HexValue(static_cast<unsigned>(S[I]));
      if (D < 0) return false;
      // Leading zero digits add nothing to M and are not counted, so any number of them may
      // precede the sixteen significant digits.
      if (M == 0 && D == 0) continue;
      // A seventeenth significant hex digit would shift bits out of 64, so it is refused rather
      // than wrapped.
      if (++Digits > 16) return false;
      M = (M << 4) | unsigned(D);
    }
    const int64_t Pattern = static_cast<int64_t>(M);
    // Hex text is a bit pattern: "$FFFFFFFFFFFFFFFF" is -1, and a leading "-" negates the pattern
    // modulo 2^64, so "-$1" is also -1.
    Value = Negative ? static_cast<int64_t>(uint64_t(0) - M) : Pattern;
    return true;
  }
  // The negative limit is one larger than the positive one, which lets "-9223372036854775808"
  // parse while "9223372036854775808" fails.
  const uint64_t Limit = Negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  for (; I < S.size(); ++I) {
    const unsigned C = static_cast<unsigned>(S[I]);
    if (C < '0' || C > '9') return false;
    const unsigned D = C - '0';
    // Tests M*10+D <= Limit without overflowing. With the positive limit, M = 922337203685477580
    // and D = 8 give (Limit-8)/10 = 922337203685477579 < M, so the text is refused.
    if (M > (Limit - D) / 10) return false;
    M = M * 10 + D;
  }
  // Negating through unsigned arithmetic keeps the magnitude 2^63 well defined; it wraps to
  // exactly the Int64 minimum.
  Value = Negative ? static_cast<int64_t>(uint64_t(0) - M) : static_cast<int64_t>(M);
  return true;
}

// Whether number text that no double can hold (ASCII digits, an optional ".", an optional exponent) lies
// below the double range rather than above it: the power of ten of its first significant digit decides,
// not the sign of the exponent ("1" and 400 zeros with "e-10" is still far too large).
bool BelowDoubleRange(std::string_view T) noexcept {
  // ParseRealText writes the exponent marker as lowercase 'e', so this search finds it whichever
  // case the input used.
  const std::size_t E = T.find('e');
  const std::string_view Mantissa = T.substr(0, E);
  int64_t Exponent = 0;
  if (E != std::string_view::npos) {
    std::size_t I = E + 1;
    const bool Negative = I < T.size() && T[I] == '-';
    if (I < T.size() && (T[I] == '+' || T[I] == '-')) ++I;
    // Accumulation stops growing at 10^12, which keeps the exponent from overflowing on absurdly
    // long exponent text while still far exceeding any double's range.
    for (; I < T.size(); ++I)
      if (Exponent < 1000000000000) Exponent = Exponent * 10 + (T[I] - '0');  // far beyond any double
    if (Negative) Exponent = -Exponent;
  }
  const std::size_t Point = Mantissa.find('.');
  const std::size_t IntegerDigits = Point == std::string_view::npos ? Mantissa.size() : Point;
  // The first character that is neither '0' nor '.' is the first significant digit.
  const std::size_t First = Mantissa.find_first_not_of("0.");
  // Only zeros means the value is zero, which counts as below the range.
  if (First == std::string_view::npos) return true;  // zero
  // This is the decimal power of the first significant digit. "123.4" gives 3-0-1 = 2, and "0.005"
  // (point at 1, digit at 4) gives -(4-1) = -3.
  const int64_t Power = First < IntegerDigits ? int64_t(IntegerDigits - First) - 1 : -int64_t(First - IntegerDigits);
  return Power + Exponent < 0;
}

// Real number text: leading blanks, sign, digits with an optional "." and fraction, an optional
// exponent; "." is the separator whatever the locale; nothing may follow.
template <class CharT>
bool ParseRealText(std::basic_string_view<CharT> S, double& Value) {
  std::size_t I = 0;
  while (I < S.size() && S[I] == CharT(' ')) ++I;
  // from_chars reads narrow characters only, so the accepted digits, point and exponent are copied
  // into this ASCII buffer as they are recognised.
  std::string Ascii;
  Ascii.reserve(S.size() - I);
  bool Negative = false;
  // The sign is kept out of the buffer because from_chars rejects a leading '+'; it is applied to
  // the result at the end instead.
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
  // At least one digit is needed on either side of the point, so "5." and ".5" pass while ".", ""
  // and "e5" fail.
  if (MantissaDigits == 0) return false;
  if (I < S.size() && (S[I] == CharT('e') || S[I] == CharT('E'))) {
    // Normalising to lowercase keeps the buffer's form known to BelowDoubleRange.
    Ascii.push_back('e');
    ++I;
    if (I < S.size() && (S[I] == CharT('+') || S[I] == CharT('-'))) Ascii.push_back(static_cast<char>(S[I++]));
    // An exponent marker must be followed by digits, so "1e" and "1e+" are refused.
    if (TakeDigits() == 0) return false;
  }
  if (I != S.size()) return false;
  double V = 0.0;
  // from_chars parses with "." as the separator in every locale and without consulting the locale
  // at all.
  const auto Res = std::from_chars(Ascii.data(), Ascii.data() + Ascii.size(), V);
  // On result_out_of_range from_chars leaves V untouched. BelowDoubleRange then decides between
  // zero and refusal, so "1e-400" becomes 0 and "1e400" fails.
  if (Res.ec == std::errc::result_out_of_range) {
    // Below the smallest double the value is 0; above the largest it is no number we can hold.
    if (!BelowDoubleRange(Ascii)) return false;
    V = 0.0;
  } else if (Res.ec != std::errc() || Res.ptr != Ascii.data() + Ascii.size()) {
    return false;
  }
  // The stored sign is reapplied here, so underflowing negative text yields -0.0.
  Value = Negative ? -V : V;
  return true;
}

// The Currency text of option $040: a blank or "-", one digit, ".", 14 digits, "E", the exponent's
// sign and four digits.
AnsiString CurrencyScientificText(Currency C) {
  // Currency holds a fixed-point count of ten-thousandths, so 12345 stands for 1.2345.
  const double V = static_cast<double>(C.Value) / 10000.0;
  char Buf[40];
  // Fourteen digits of precision give one leading digit and fourteen after the point, and fabs
  // keeps the sign out so it can be written as a blank or "-".
  const auto Res = std::to_chars(Buf, Buf + sizeof(Buf), std::fabs(V), std::chars_format::scientific, 14);
  std::string_view T(Buf, static_cast<std::size_t>(Res.ptr - Buf));
  const std::size_t E = T.find('e');
  int Exp = 0;
  // from_chars rejects a '+', so it is skipped; a '-' is parsed as part of the number, leaving Exp
  // negative.
  std::from_chars(T.data() + E + (T[E + 1] == '+' ? 2 : 1), T.data() + T.size(), Exp);
  std::string Out;
  Out.push_back(V < 0 ? '-' : ' ');
  Out.append(T.substr(0, E));
  Out.push_back('E');
  Out.push_back(Exp < 0 ? '-' : '+');
  char ExpBuf[8];
  const auto ER = std::to_chars(ExpBuf, ExpBuf + sizeof(ExpBuf), Exp < 0 ? -Exp : Exp);
  // Zero-pads the exponent to four digits. For example, 12345 becomes " 1.23450000000000E+0000",
  // and an exponent of 3 becomes "E+0003".
  Out.append(4 - static_cast<std::size_t>(ER.ptr - ExpBuf), '0');
  Out.append(ExpBuf, ER.ptr);
  return AnsiString(Out);
}

}  // namespace

// ---- reading a box ---------------------------------------------------------------------------------

TProviderResult ExtendedToInt64(double X, int64_t& Value, uint8_t Options) noexcept {
  double R;
  // Rounding takes priority over truncation when both bits are set. nearbyint follows the current
  // floating-point rounding mode and raises no inexact exception.
  if (Options & cbxIntRound) {
    R = std::nearbyint(X);
  } else if (Options & cbxIntTruncate) {
    R = std::trunc(X);
  } else {
    // With neither option set, only a value that is already whole is accepted, so 2.5 is a
    // conversion error.
    R = std::trunc(X);
    if (R != X) return eprConvertError;  // a NaN never equals itself
  }
  // The negated form also rejects NaN and infinities, since every comparison with NaN is false.
  // Checking before the cast avoids an undefined out-of-range conversion.
  if (!(R >= -cTwoPow63 && R < cTwoPow63)) return eprConvertError;
  Value = static_cast<int64_t>(R);
  return sOk;
}

TProviderResult BoxedTextToInt64(const TBoxedValue& V, int64_t& Value) {
  int64_t Parsed = 0;
  // Non-text kinds produce false, and Value is written only after a successful parse, so on
  // failure the caller's variable is unchanged.
  const bool Ok = VisitBoxedValue(
      V, [&]<CBoxedText T>(const T& Text) { return ParseIntegerText(TextUnits(Text), Parsed); },
      [](const auto&) { return false; });
  if (!Ok) return eprConvertError;
  Value = Parsed;
  return sOk;
}

TProviderResult BoxedTextToExtended(const TBoxedValue& V, double& Value) {
  double Parsed = 0;
  const bool Ok = VisitBoxedValue(
      V, [&]<CBoxedText T>(const T& Text) { return ParseRealText(TextUnits(Text), Parsed); },
      [](const auto&) { return false; });
  if (!Ok) return eprConvertError;
  Value = Parsed;
  return sOk;
}

namespace {
// The signed 64-bit value of the plain integer kinds; the caller handles every other kind.
template <class T>
TProviderResult IntegerToInt64(T X, int64_t& Value) noexcept {
  // Only an unsigned 64-bit value can exceed Int64; the 32-bit kinds and Int64 itself always fit.
  if constexpr (std::is_same_v<T, uint64_t>)
    if (X > uint64_t(std::numeric_limits<int64_t>::max())) return eprConvertError;
  Value = static_cast<int64_t>(X);
  return sOk;
}
template <class T>
concept CBoxedInteger = std::same_as<T, int32_t> || std::same_as<T, int64_t> || std::same_as<T, uint32_t> ||
                        std::same_as<T, uint64_t>;
}  // namespace

TProviderResult BoxedValueToInt64(const TBoxedValue& V, int64_t& Value, uint8_t Options) {
  // Integer kinds and both decimal kinds convert unconditionally, while Boolean, Extended and text
  // each need their own option bit; any other kind is a conversion error.
  return VisitBoxedValue(
      V, [&]<CBoxedInteger T>(const T& X) { return IntegerToInt64(X, Value); },
      [&](bool B) {
        if (!(Options & cbxIntBoolean)) return eprConvertError;
        Value = B ? 1 : 0;
        return sOk;
      },
      [&](double X) { return Options & cbxIntExtended ? ExtendedToInt64(X, Value, Options) : eprConvertError; },
      [&]<CBoxedText T>(const T&) { return Options & cbxIntText ? BoxedTextToInt64(V, Value) : eprConvertError; },
      [&](const TDecimal& D) { return DecimalToInt64(D, Value); },
      [&](const TDecimalQuantity& Q) { return DecimalToInt64(Q.RecValue, Value); },
      [](const auto&) { return eprConvertError; });
}

namespace {
// The narrower integer kinds read the box as Int64 and refuse what does not fit.
template <class T>
TProviderResult BoxedValueToNarrowInteger(const TBoxedValue& V, T& Value, uint8_t Options) {
  int64_t I = 0;
  // Any failure of the Int64 read, including a decimal overflow, is reported here as a conversion
  // error. So is a value outside T, for example 65536 for a Word or -1 for a Cardinal.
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
  // Shortcut for an Int32 payload within range. Everything else, including an out-of-range Int32,
  // goes through the Int64 path, which refuses or accepts it by the same limits.
  if (V.VType == bxInt32 && V.VInt32 >= INT16_MIN && V.VInt32 <= INT16_MAX) {
    Value = static_cast<int16_t>(V.VInt32);
    return sOk;
  }
  return BoxedValueToNarrowInteger(V, Value, Options);
}

TProviderResult BoxedValueToExtended(const TBoxedValue& V, double& Value, uint8_t Options) {
  auto Deliver = [&](double X) {
    Value = X;
    return sOk;
  };
  // Only double, Int32, Int64 and Currency convert without options; unsigned kinds and decimals
  // are refused. An Int64 above 2^53 may lose low bits in the double.
  return VisitBoxedValue(
      V, [&](double X) { return Deliver(X); }, [&](int32_t X) { return Deliver(X); },
      [&](int64_t X) { return Deliver(static_cast<double>(X)); },
      [&](Currency C) { return Deliver(static_cast<double>(C.Value) / 10000.0); },
      [&]<CBoxedText T>(const T&) { return Options & cbxExtText ? BoxedTextToExtended(V, Value) : eprConvertError; },
      [&](TVariantWrapper*) {
        return Options & cbxExtVariant ? VariantBoxToExtended(V, Value, Options) : eprConvertError;
      },
      [](const auto&) { return eprConvertError; });
}

TProviderResult VariantBoxToExtended(const TBoxedValue& V, double& Value, uint8_t Options) {
  Variant Var;
  if (BoxedValueToVariant(V, Var, true) != sOk) return eprConvertError;
  // ConvertSimpleTypes is passed as true, so plain boxed kinds also arrive here as Variants.
  // Floats are always accepted, ordinals only with cbxExtOrdinalVariant, and strings only with
  // cbxExtText.
  const bool Accepted = VarIsFloat(Var) || ((Options & cbxExtOrdinalVariant) && VarIsOrdinal(Var)) ||
                        ((Options & cbxExtText) && VarIsStr(Var));
  if (!Accepted) return eprConvertError;
  // A string Variant that does not read as a number raises EVariantError, which is turned into a
  // conversion error.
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
  // The conversion goes through code page 1252. Characters it cannot hold still produce a result,
  // but the call reports sStringConversionDataLoss instead of sOk with A filled in.
  A = UnicodeToAnsi(S.view(), CP_ACP_1252, &Lossy);
  return Lossy ? sStringConversionDataLoss : sOk;
}

TProviderResult BoxedValueToAnsiString(const TBoxedValue& V, AnsiString& S, uint16_t Options) {
  // Cleared first, so every refusal below returns with S empty.
  S.Clear();
  auto Deliver = [&](AnsiString Text) {
    S = std::move(Text);
    return sOk;
  };
  auto DecimalText = [](auto X) { return UnicodeToAnsi(IntToStr(X).view()); };
  return VisitBoxedValue(
      V, [&](const char& C) { return Deliver(AnsiString(&C, 1)); },
      [&](const TBoxedAnsiString& A) { return Deliver(*A.Str()); },
      [&](const char16_t& C) {
        return Options & cbxStrWide ? UnicodeStringToAnsiString(UnicodeString(&C, 1), S) : eprConvertError;
      },
      [&](const TBoxedUnicodeString& U) {
        return Options & cbxStrWide ? UnicodeStringToAnsiString(*U.Str(), S) : eprConvertError;
      },
      [&](double X) {
        // Uses the %g form of Format, which keeps only about six significant digits.
        return Options & cbxStrExtended ? Deliver(Format(std::string_view("%g"), {X})) : eprConvertError;
      },
      [&](int64_t X) { return Options & cbxStrInt64 ? Deliver(DecimalText(X)) : eprConvertError; },
      [&](int32_t X) { return Options & cbxStrInt32 ? Deliver(DecimalText(X)) : eprConvertError; },
      [&](bool B) {
        // The text form wins when both Boolean options are set.
        if (Options & cbxStrBooleanText) return Deliver(B ? "True" : "False");
        if (Options & cbxStrBooleanDigit) return Deliver(B ? "1" : "0");
        return eprConvertError;
      },
      [&](Currency C) { return Options & cbxStrCurrency ? Deliver(CurrencyScientificText(C)) : eprConvertError; },
      [&](const TTypedPointer& P) {
        if (!(Options & cbxStrPointer)) return eprConvertError;
        // Only the low 32 bits of the address are written, as hexadecimal of at least four digits.
        return Deliver(UnicodeToAnsi(IntToHex(reinterpret_cast<uintptr_t>(P.Pointer) & 0xFFFFFFFFu, 4).view()));
      },
      [&](TVariantWrapper* W) {
        if (!W) return eprConvertError;
        const Variant& Var = W->FValue;
        // cbxStrVariant takes precedence over cbxStrStringVariant. Any conversion that raises
        // leaves S emptied and returns a conversion error.
        if (Options & cbxStrVariant) {
          try {
            return UnicodeStringToAnsiString(VarToStr(Var), S);
          } catch (const Exception&) {
            S.Clear();
            return eprConvertError;
          }
        }
        if (Options & cbxStrStringVariant) {
          // A by-reference Variant is followed first, so the string kinds below are tested on the
          // value it refers to.
          const Variant Inner = Var.IsByRef() ? Var.Dereferenced() : Var;
          if (Inner.VType() == varString) return Deliver(Inner.AsAnsiString());
          // A wide string Variant needs cbxStrWide as well, matching the rule for boxed wide text.
          if ((Options & cbxStrWide) && Inner.VType() == VT_BSTR)
            return UnicodeStringToAnsiString(Inner.AsUnicodeString(), S);
        }
        return eprConvertError;
      },
      [](const auto&) { return eprConvertError; });
}

TProviderResult BoxedValueToUnicodeString(const TBoxedValue& V, UnicodeString& S) {
  S.Clear();
  auto Deliver = [&](UnicodeString Text) {
    S = std::move(Text);
    return sOk;
  };
  // Only the four text kinds convert. An AnsiChar is mapped through code page 1252, so a byte
  // above 127 may become a character with a different code.
  return VisitBoxedValue(
      V, [&](char C) { return Deliver(UnicodeString(1, Cp1252ToChar(static_cast<unsigned char>(C)))); },
      [&](char16_t C) { return Deliver(UnicodeString(1, C)); },
      [&](const TBoxedAnsiString& A) { return Deliver(AnsiToUnicode(*A.Str())); },
      [&](const TBoxedUnicodeString& U) { return Deliver(*U.Str()); }, [](const auto&) { return eprConvertError; });
}

TProviderResult BoxedValueToWideString(const TBoxedValue& V, WideString& S) {
  // Here an AnsiChar becomes the code unit of equal value, not the code page 1252 character that
  // BoxedValueToUnicodeString would produce.
  if (V.VType == bxAnsiChar) {
    S = WideString(1, static_cast<char16_t>(static_cast<unsigned char>(V.VAnsiChar)));
    return sOk;
  }
  return BoxedValueToUnicodeString(V, S);
}

TProviderResult BoxedValueToAnsiChar(const TBoxedValue& V, char& C) {
  auto Deliver = [&](char X) {
    C = X;
    return sOk;
  };
  // One code unit is one 8-bit character exactly when code page 1252 has it.
  auto FromWide = [&](char16_t W) {
    // Cp1252FromChar gives a negative result for a character that code page 1252 has no byte for,
    // and that becomes a conversion error.
    const int B = Cp1252FromChar(W);
    return B < 0 ? eprConvertError : Deliver(static_cast<char>(B));
  };
  return VisitBoxedValue(
      V, [&](char X) { return Deliver(X); },
      [&](const TBoxedAnsiString& A) { return A.Length() == 1 ? Deliver(A.View()[0]) : eprConvertError; },
      [&](char16_t W) { return FromWide(W); },
      [&](const TBoxedUnicodeString& U) { return U.Length() == 1 ? FromWide(U.View()[0]) : eprConvertError; },
      [](const auto&) { return eprConvertError; });
}

TProviderResult BoxedValueToWideChar(const TBoxedValue& V, char16_t& C) {
  auto Deliver = [&](char16_t X) {
    C = X;
    return sOk;
  };
  return VisitBoxedValue(
      V, [&](char X) { return Deliver(static_cast<char16_t>(static_cast<unsigned char>(X))); },
      [&](char16_t X) { return Deliver(X); },
      [&](const TBoxedAnsiString& A) {
        // An empty AnsiString is refused before conversion. After conversion the text must be
        // exactly one UTF-16 unit, so a multi-byte sequence producing two characters fails.
        if (A.Length() == 0) return eprConvertError;
        const UnicodeString U = AnsiToUnicode(*A.Str());
        return U.Length() == 1 ? Deliver(U[0]) : eprConvertError;
      },
      [&](const TBoxedUnicodeString& U) { return U.Length() == 1 ? Deliver(U.View()[0]) : eprConvertError; },
      [](const auto&) { return eprConvertError; });
}

TProviderResult BoxedValueToGUID(const TBoxedValue& V, TGUID& G) noexcept {
  if (V.VType != bxGUID) return eprConvertError;
  G = V.VGUID;
  return sOk;
}

TProviderResult BoxedValueToArray(const TBoxedValue& V, TBoxedValueArray& A) noexcept {
  // Emptied first, so a box of any other kind leaves A empty.
  A.Clear();
  if (V.VType != bxArray) return eprConvertError;
  A = V.VArray.Arr();
  return sOk;
}

TProviderResult BoxedValueToVarRec(const TBoxedValue& V, TVarRec& R) noexcept {
  auto Deliver = [&](const TVarRec& X) {
    R = X;
    return sOk;
  };
  return VisitBoxedValue(
      V, [&](bool X) { return Deliver(TVarRec(X)); },
      [&](const TTypedPointer& P) { return Deliver(TVarRec(P.Pointer)); },
      [&](uint32_t X) {
        // The Cardinal's bits are stored as a signed Integer, so 4294967295 arrives as -1.
        R.VType = vtInteger;
        R.VInteger = static_cast<int32_t>(X);
        return sOk;
      },
      [&](int32_t X) { return Deliver(TVarRec(X)); },
      [&](uint64_t X) {
        // Likewise, a UInt64 above the Int64 maximum arrives as a negative Int64.
        R.VType = vtInt64;
        R.VInt64 = static_cast<int64_t>(X);
        return sOk;
      },
      [&](int64_t X) { return Deliver(TVarRec(X)); }, [&](Currency X) { return Deliver(TVarRec(X)); },
      [&](double X) { return Deliver(TVarRec(X)); }, [&](char X) { return Deliver(TVarRec(X)); },
      [&](char16_t X) { return Deliver(TVarRec(X)); },
      // The strings are passed as the box's payload, without a count of their own.
      [&](const TBoxedAnsiString& S) {
        // R refers to the box's own payload, so it is only meaningful while the box holds that
        // string.
        R.VType = vtAnsiString;
        R.VAnsiString = S.FPayload;
        return sOk;
      },
      [&](const TBoxedUnicodeString& S) {
        R.VType = vtUnicodeString;
        R.VUnicodeString = S.FPayload;
        return sOk;
      },
      [&](TVariantWrapper* W) { return W ? Deliver(TVarRec(W->FValue)) : eprConvertError; },
      [&](TObject* O) {
        R.VType = vtObject;
        R.VObject = O;
        return sOk;
      },
      [&](TClass C) { return Deliver(TVarRec(C)); }, [&](IInterface* I) { return Deliver(TVarRec(I)); },
      [](const auto&) { return eprConvertError; });
}

// ---- taking a value out of a box -----------------------------------------------------------------

TProviderResult ExtractBoxedInt64(TBoxedValue& V, int64_t& Value) {
  // Extraction takes the value out of the box. Integer kinds reset the kind directly on success,
  // and the decimal kinds leave the box untouched whatever the outcome.
  return VisitBoxedValue(
      V,
      [&]<CBoxedInteger T>(const T& X) {
        // A UInt64 beyond the Int64 range is refused with the box left as it is.
        const TProviderResult R = IntegerToInt64(X, Value);
        // The kind is reset only after a successful conversion, so a failing UInt64 keeps its
        // payload.
        if (R == sOk) V.VType = {};
        return R;
      },
      // A decimal owns nothing, so the box may keep its kind.
      [&](const TDecimal& D) { return DecimalToInt64(D, Value); },
      [&](const TDecimalQuantity& Q) { return DecimalToInt64(Q.RecValue, Value); },
      [&](const auto&) {
        // Any other kind is released and the box emptied before reporting the error, so the box is
        // consumed even on failure.
        ClearBoxedValue(V);
        return eprConvertError;
      });
}

namespace {
// The double of the number kinds that ExtractBoxedExtended takes; false for every other kind.
bool NumberToExtended(const TBoxedValue& V, double& Value) {
  auto Deliver = [&](double X) {
    Value = X;
    return true;
  };
  // A TQuantity contributes only its value; its uncertainty and unit are dropped.
  return VisitBoxedValue(
      V, [&]<CBoxedInteger T>(const T& X) { return Deliver(static_cast<double>(X)); },
      [&](Currency C) { return Deliver(static_cast<double>(C.Value) / 10000.0); },
      [&](double X) { return Deliver(X); }, [&](const TQuantity& Q) { return Deliver(Q.RecValue); },
      [&](const TDecimal& D) { return Deliver(DecimalToExtended(D)); },
      [&](const TDecimalQuantity& Q) { return Deliver(DecimalToExtended(Q.RecValue)); },
      [](const auto&) { return false; });
}
}  // namespace

TProviderResult ExtractBoxedExtended(TBoxedValue& V, double& Value) {
  if (!NumberToExtended(V, Value)) {
    ClearBoxedValue(V);
    return eprConvertError;
  }
  // Resetting the kind is enough after a numeric read, since the number kinds handled here hold no
  // separate storage.
  V.VType = {};
  return sOk;
}

TProviderResult ExtractBoxedQuantity(TBoxedValue& V, TQuantity& Value) {
  // A TDecimalQuantity is handled here field by field before the plain number path, so its
  // uncertainty and unit survive.
  const bool Taken = VisitBoxedValue(
      V,
      [&](const TQuantity& Q) {
        Value = Q;
        return true;
      },
      [&](const TDecimalQuantity& Q) {
        Value.RecValue = DecimalToExtended(Q.RecValue);
        Value.RecUncertainty = static_cast<double>(Q.RecUncertainty);
        Value.RecUnit = Q.RecUnit;
        return true;
      },
      [](const auto&) { return false; });
  if (Taken) {
    V.VType = {};
    return sOk;
  }
  double D = 0;
  // Any other kind goes through ExtractBoxedExtended, which itself empties the box on success or
  // clears it on failure.
  const TProviderResult R = ExtractBoxedExtended(V, D);
  if (R != sOk) return R;
  // A plain number becomes a quantity with zero uncertainty and no unit.
  Value = TQuantity{D, 0.0, nullptr};
  return sOk;
}

namespace {
// The decimal of a plain numeric kind; false for every other kind.
bool NumberToDecimal(const TBoxedValue& V, TDecimal& D) noexcept {
  auto Deliver = [&](const TDecimal& X) {
    D = X;
    return true;
  };
  return VisitBoxedValue(
      V, [&](uint32_t X) { return Deliver(TDecimal::Create(uint64_t(X))); },
      [&](uint64_t X) { return Deliver(TDecimal::Create(X)); },
      [&](int32_t X) { return Deliver(TDecimal::Create(int64_t(X))); },
      [&](int64_t X) { return Deliver(TDecimal::Create(X)); },
      [&](Currency X) { return Deliver(TDecimal::Create(X)); },
      [&](double X) { return Deliver(TDecimal::Create(X)); },
      [&](const TQuantity& Q) { return Deliver(TDecimal::Create(Q.RecValue)); },
      [&](const TDecimal& X) { return Deliver(X); },
      [&](const TDecimalQuantity& Q) { return Deliver(Q.RecValue); }, [](const auto&) { return false; });
}
}  // namespace

TProviderResult ExtractBoxedDecimal(TBoxedValue& V, TDecimal& Value) {
  // The same consume-on-both-outcomes rule as ExtractBoxedExtended.
  if (!NumberToDecimal(V, Value)) {
    ClearBoxedValue(V);
    return eprConvertError;
  }
  V.VType = {};
  return sOk;
}

TProviderResult ExtractBoxedDecimalQuantity(TBoxedValue& V, TDecimalQuantity& Value) {
  const TProviderResult R = VisitBoxedValue(
      V,
      [&](const TDecimalQuantity& Q) {
        Value = Q;
        return sOk;
      },
      [&](const TQuantity& Q) {
        // The small decimal raises for any negative double, -0.0 included; on the value path -0.0 is the
        // zero it stands for and a negative uncertainty is an invalid operation (the box is left as it is).
        if (Q.RecUncertainty < 0.0) return eInvalidOperation;
        Value.RecValue = TDecimal::Create(Q.RecValue);
        Value.RecUncertainty =
            Q.RecUncertainty == 0.0 ? TUnsignedSmallDecimal() : TUnsignedSmallDecimal::Create(Q.RecUncertainty);
        Value.RecUnit = Q.RecUnit;
        return sOk;
      },
      [&](const auto&) {
        // Every kind not matched above falls through to the plain decimal conversion, which gives
        // zero uncertainty and no unit, or refuses non-numbers.
        TDecimal D;
        if (!NumberToDecimal(V, D)) return eprConvertError;
        Value = TDecimalQuantity{D, TUnsignedSmallDecimal(), nullptr};
        return sOk;
      });
  // Three outcomes: success empties the kind, a conversion error clears the box, and an invalid
  // operation leaves the box exactly as it was.
  if (R == sOk)
    V.VType = {};
  else if (R == eprConvertError)
    ClearBoxedValue(V);
  return R;
}

TProviderResult ResultCacheToDecimal(const TResultCache& Cache, TDecimal& Value) {
  // A missing value is passed through as sNoValue, so callers can tell "nothing yet" from a
  // failure.
  if (Cache.RecValueStatus == sNoValue) return sNoValue;
  // Any other non-success status of the cache is reported as a conversion error; the cache itself
  // is never modified.
  if (Cache.RecValueStatus != sOk) return eprConvertError;
  return NumberToDecimal(Cache.RecValue, Value) ? sOk : eprConvertError;
}

// ---- Variants --------------------------------------------------------------------------------------

namespace {
// The kinds that BoxedValueToVariant converts with ConvertSimpleTypes (besides the characters) and that
// a Variant holds as they are.
template <class T>
concept CPlainVariantPayload = std::same_as<T, bool> || std::same_as<T, uint32_t> || std::same_as<T, uint64_t> ||
                               std::same_as<T, int32_t> || std::same_as<T, int64_t> || std::same_as<T, Currency> ||
                               std::same_as<T, double> || std::same_as<T, IInterface*>;
}  // namespace

TProviderResult BoxedValueToVariant(const TBoxedValue& V, Variant& Value, bool ConvertSimpleTypes) {
  Value.Clear();
  // Without ConvertSimpleTypes, only a wrapped Variant is delivered, and every plain kind is
  // refused.
  auto Simple = [&](Variant X) {
    if (!ConvertSimpleTypes) return eprConvertError;
    Value = std::move(X);
    return sOk;
  };
  return VisitBoxedValue(
      V,
      [&](TVariantWrapper* W) {
        // An empty wrapped Variant counts as no value and is refused.
        if (!W || VarIsClear(W->FValue)) return eprConvertError;
        Value = W->FValue;
        return sOk;
      },
      [&]<CPlainVariantPayload T>(const T& X) { return Simple(Variant(X)); },
      [&](char C) { return Simple(Variant::FromAnsiChar(C)); },
      [&](char16_t C) { return Simple(Variant::FromWideChar(C)); },
      [&](const TBoxedAnsiString& S) { return Simple(Variant(*S.Str())); },
      [&](const TBoxedUnicodeString& S) { return Simple(Variant(*S.Str())); },
      [](const auto&) { return eprConvertError; });
}

TProviderResult BoxedValueToOleVariant(const TBoxedValue& V, OleVariant& Value) {
  Value.Clear();
  auto Deliver = [&](Variant X) {
    Value = std::move(X);
    return sOk;
  };
  // Unlike BoxedValueToVariant, plain kinds convert with no option. A Cardinal is stored by its
  // bits as a signed Integer, so 4294967295 becomes -1, while a UInt64 keeps its type.
  return VisitBoxedValue(
      V, [&](bool X) { return Deliver(Variant(X)); },
      [&](uint32_t X) { return Deliver(Variant(static_cast<int32_t>(X))); },
      [&](int32_t X) { return Deliver(Variant(X)); }, [&](uint64_t X) { return Deliver(Variant(X)); },
      [&](int64_t X) { return Deliver(Variant(X)); }, [&](Currency X) { return Deliver(Variant(X)); },
      [&](double X) { return Deliver(Variant(X)); },
      [&]<CBoxedText T>(const T&) {
        // The status of the text conversion is not examined; if it failed, S would still be the
        // empty string it was cleared to.
        UnicodeString S;
        BoxedValueToUnicodeString(V, S);
        return Deliver(Variant::FromOleStr(S));
      },
      [&](TVariantWrapper* W) { return W ? Deliver(VarToOle(W->FValue)) : eprConvertError; },
      [&](IInterface* I) { return Deliver(Variant(I)); }, [](const auto&) { return eprConvertError; });
}

bool VariantToBoxedValue(const Variant& Value, TBoxedValue& V, bool BoxEmpty) {
  Variant Followed;
  const Variant* P = &Value;
  // The referenced value is copied into a local Variant, so P always points at a by-value Variant
  // for the switch below.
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
      // A LongWord may exceed the Int32 range, so it is boxed as UInt64 rather than with the
      // narrower unsigned kinds.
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
    // A date is boxed as its underlying double, losing its date kind.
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
      // Any non-zero Boolean is true, which covers the OLE convention of -1 for true.
      V.VBoolean = D.VBoolean != 0;
      V.VType = bxBoolean;
      return true;
    case VT_EMPTY:
      // An empty Variant is the only case that returns false, and then V is left untouched. With
      // BoxEmpty set, it is stored as a Variant like every unlisted type.
      if (!BoxEmpty) return false;
      [[fallthrough]];
    default:
      // Kept as it is; a by-reference Variant is stored as the value it refers to, never as a pointer
      // into storage that the box would outlive.
      V.SetVariant(*P);
      return true;
  }
}

}  // namespace Vesk
