// Format: the runtime's directive language for UTF-16 and 8-bit format strings.
//
//   "%" [index ":"] ["-"] [width] ["." precision] type      type: d u e f g n m p s x (either case)
//
// Index, width and precision may be "*" (taken from the arguments, which must be integers). An index
// moves the argument pointer, so the directives after it continue from there.
#include <cstring>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Core/SysUtilsImpl.h"

namespace Vesk {

namespace {

using Detail::TFloatSource;
using Detail::TTextBuffer;

// Reads the code page from the header that sits just before an AnsiString payload, so Payload must
// point at such a payload.
uint16_t PayloadCodePage(const char* payload) noexcept {
  auto* h = reinterpret_cast<const Detail::TStrHeader*>(payload - sizeof(Detail::TStrHeader));
  return h->CodePage;
}

// Walks one format string once, appending literal text and converted directives to FOut; arguments
// are consumed in order through FArgIndex, and any malformed directive or wrong argument kind
// raises through Fail.
template <class CharT>
class TFormatter {
 public:
  using View = std::basic_string_view<CharT>;

  TFormatter(View fmt, TVarRecs args, const TFormatSettings& fs, TTextBuffer<CharT>& out) noexcept
      : FFmt(fmt), FArgs(args), FFS(fs), FOut(out) {}

  // Copies each run of literal text in one append; "%%" gives a single '%', and a '%' that ends
  // the string is an error.
  void Run() {
    const std::size_t n = FFmt.size();
    std::size_t i = 0;
    while (i < n) {
      const std::size_t start = i;
      while (i < n && FFmt[i] != CharT('%')) ++i;
      FOut.Append(FFmt.data() + start, i - start);
      if (i >= n) break;
      if (++i >= n) Fail();
      if (FFmt[i] == CharT('%')) {
        FOut.Append(CharT('%'));
        ++i;
        continue;
      }
      Directive(i);
    }
  }

 private:
  // The message quotes the whole format; an 8-bit format is widened through code page 1252 first.
  [[noreturn]] void Fail() const {
    UnicodeString f;
    if constexpr (sizeof(CharT) == 2) f = UnicodeString(FFmt);
    else f = AnsiToUnicode(FFmt, CP_ACP_1252);
    throw EConvertError(Detail::MessageWith(SysConst::SInvalidFormat, f.view()));
  }

  // A Variant argument's text, through the hook the Variant library installs; without the library (or
  // without a Variant) the argument is of the wrong kind.
  const UnicodeString& VariantText(const TVarRec& a) {
    // FVariantText keeps the text alive, so the returned reference holds only until the next
    // Variant argument.
    if (a.VType != vtVariant || !a.VVariant || !Detail::GVariantToText) Fail();
    FVariantText = Detail::GVariantToText(*a.VVariant);
    return FVariantText;
  }

  // A Variant read as a number goes through its text, as that is all the core can see of it.
  int64_t VariantInteger(const TVarRec& a) {
    int64_t v;
    if (!TryStrToInt64(VariantText(a).view(), v)) Fail();
    return v;
  }

  // FArgIndex may have been moved by an "n:" index, so running past the end fails rather than
  // wrapping.
  const TVarRec& NextArg() {
    if (FArgIndex >= FArgs.size()) Fail();
    return FArgs[FArgIndex++];
  }

  // Digits or "*"; Present tells whether there was one. Numbers above MaxFormatWidth are invalid.
  int64_t Number(std::size_t& i, bool& present) {
    present = false;
    const std::size_t n = FFmt.size();
    if (i < n && FFmt[i] == CharT('*')) {
      ++i;
      present = true;
      const TVarRec& a = NextArg();
      int64_t v;
      if (a.VType == vtInteger) v = a.VInteger;
      else if (a.VType == vtInt64) v = a.VInt64;
      else Fail();
      if (v > MaxFormatWidth) Fail();
      return v;
    }
    int64_t v = 0;
    for (; i < n && FFmt[i] >= CharT('0') && FFmt[i] <= CharT('9'); ++i) {
      present = true;
      v = v * 10 + (FFmt[i] - CharT('0'));
      if (v > MaxFormatWidth) Fail();
    }
    return v;
  }

  // Example: "%1:-8.3d" reads 1 and sees ':', so FArgIndex becomes 1; then '-' sets left, 8 is the
  // width and 3 the precision. A value of 7 becomes "007" followed by five spaces.
  void Directive(std::size_t& i) {
    const std::size_t n = FFmt.size();
    bool present;
    int64_t num = Number(i, present);
    if (i < n && FFmt[i] == CharT(':')) {
      if (!present || num < 0) Fail();
      FArgIndex = static_cast<std::size_t>(num);
      ++i;
      present = false;
    }
    bool left = false;
    // A '-' is looked for only when no number is pending; digits read without a ':' are already
    // the width.
    if (!present && i < n && FFmt[i] == CharT('-')) {
      left = true;
      ++i;
    }
    if (!present) num = Number(i, present);
    const int64_t width = present && num > 0 ? num : 0;  // a negative "*" width means none
    int64_t prec = -1;
    if (i < n && FFmt[i] == CharT('.')) {
      ++i;
      num = Number(i, present);
      // A '.' with no digits means precision 0; a negative "*" precision means none (-1).
      prec = present ? (num < 0 ? -1 : num) : 0;
    }
    if (i >= n) Fail();
    CharT type = FFmt[i++];
    // Lower-case letters are folded to upper case, so "%x" and "%X" select the same conversion.
    if (type >= CharT('a') && type <= CharT('z')) type = static_cast<CharT>(type - 32);

    // Convert returns a view into FScratch, FTemp or the argument itself, and it must be appended
    // before the next directive reuses them.
    FScratch.Clear();
    View text = Convert(type, prec);
    const std::size_t len = text.size();
    const std::size_t pad = static_cast<std::size_t>(width) > len ? static_cast<std::size_t>(width) - len : 0;
    if (pad && !left) FOut.Fill(CharT(' '), pad);
    FOut.Append(text);
    if (pad && left) FOut.Fill(CharT(' '), pad);
  }

  // Digits are written backwards from the end of buf; 24 bytes hold the 20 decimal digits of any
  // 64-bit value. The zero fill counts digits only, so -5 with precision 3 gives "-005".
  void Digits(uint64_t mag, bool neg, int64_t prec, bool hex) {
    char buf[24];
    const char* p = hex ? Detail::UIntToHexDigits(mag, buf + sizeof(buf)) : Detail::UIntToDigits(mag, buf + sizeof(buf));
    const std::size_t nd = static_cast<std::size_t>(buf + sizeof(buf) - p);
    if (neg) FScratch.Append(CharT('-'));
    if (prec > 0 && static_cast<std::size_t>(prec) > nd) FScratch.Fill(CharT('0'), static_cast<std::size_t>(prec) - nd);
    FScratch.AppendAscii(p, nd);
  }

  // Only Extended and Currency arguments are read directly; any other kind must be a Variant whose
  // text parses as a float.
  View Float(TFloatFormat format, int precision, int digits) {
    const TVarRec& a = NextArg();
    TFloatSource v;
    if (a.VType == vtExtended) {
      v.D = a.VExtended;
    } else if (a.VType == vtCurrency) {
      v.IsCurrency = true;
      v.C = a.VCurrency;
    } else if (!TryStrToFloat(VariantText(a).view(), v.D)) {
      Fail();
    }
    Detail::AppendFloatText(FScratch, v, format, precision, digits, FFS);
    return FScratch.View();
  }

  View Convert(CharT type, int64_t prec) {
    const int p = static_cast<int>(prec);
    switch (type) {
      case CharT('D'): {
        const TVarRec& a = NextArg();
        int64_t v;
        if (a.VType == vtInteger) v = a.VInteger;
        else if (a.VType == vtInt64) v = a.VInt64;
        else v = VariantInteger(a);
        // Negating through uint64_t keeps the most negative int64 value representable.
        Digits(v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v), v < 0, prec, false);
        return FScratch.View();
      }
      case CharT('U'):
      case CharT('X'): {
        const TVarRec& a = NextArg();
        uint64_t v;
        // A 32-bit integer is widened as unsigned, so -1 prints as 4294967295 rather than as a
        // 64-bit value.
        if (a.VType == vtInteger) v = static_cast<uint32_t>(a.VInteger);
        else if (a.VType == vtInt64) v = static_cast<uint64_t>(a.VInt64);
        else v = static_cast<uint64_t>(VariantInteger(a));
        Digits(v, false, prec, type == CharT('X'));
        return FScratch.View();
      }
      // E and G pass the precision as the precision argument (default 15); F, N and M pass 18 and
      // use the precision as digits, with a default of 2, or CurrencyDecimals for M.
      case CharT('E'): return Float(ffExponent, prec < 0 ? 15 : p, 3);
      case CharT('F'): return Float(ffFixed, 18, prec < 0 ? 2 : p);
      case CharT('G'): return Float(ffGeneral, prec < 0 ? 15 : p, 0);
      case CharT('N'): return Float(ffNumber, 18, prec < 0 ? 2 : p);
      case CharT('M'): return Float(ffCurrency, 18, prec < 0 ? FFS.CurrencyDecimals : p);
      // Only pointer-like kinds are accepted; the address is zero-filled to 16 hex digits.
      case CharT('P'): {
        const TVarRec& a = NextArg();
        switch (a.VType) {
          case vtPointer: case vtPChar: case vtPWideChar: case vtObject: case vtClass: case vtInterface: break;
          default: Fail();
        }
        char buf[16];
        const char* first = Detail::UIntToHexDigits(reinterpret_cast<uintptr_t>(a.VPointer), buf + sizeof(buf));
        const std::size_t nd = static_cast<std::size_t>(buf + sizeof(buf) - first);
        FScratch.Fill(CharT('0'), sizeof(buf) - nd);
        FScratch.AppendAscii(first, nd);
        return FScratch.View();
      }
      case CharT('S'): {
        View s = Text(NextArg());
        // A precision shorter than the text cuts it; a longer precision leaves it whole.
        if (prec >= 0 && static_cast<std::size_t>(prec) < s.size()) s = s.substr(0, static_cast<std::size_t>(prec));
        return s;
      }
      default: Fail();
    }
  }

  // The text of a string or character argument in this formatter's width.
  View Text(const TVarRec& a) {
    if constexpr (sizeof(CharT) == 2) {
      switch (a.VType) {
        case vtUnicodeString: return a.UnicodeView();
        case vtPWideChar: return a.VPWideChar ? View(a.VPWideChar) : View();
        case vtWideChar: FScratch.Append(a.VWideChar); return FScratch.View();
        case vtChar: FScratch.Append(Cp1252ToChar(static_cast<unsigned char>(a.VChar))); return FScratch.View();
        case vtAnsiString:
          if (!a.VAnsiString) return View();
          // An AnsiString is widened with the code page stored in its own header; a PChar carries
          // none, so 1252 is assumed.
          FTemp = AnsiToUnicode(a.AnsiView(), PayloadCodePage(a.VAnsiString));
          return FTemp.view();
        case vtPChar:
          if (!a.VPChar) return View();
          FTemp = AnsiToUnicode(std::string_view(a.VPChar), CP_ACP_1252);
          return FTemp.view();
        default: return VariantText(a).view();
      }
    } else {
      switch (a.VType) {
        case vtAnsiString: return a.AnsiView();
        case vtPChar: return a.VPChar ? View(a.VPChar) : View();
        case vtChar: FScratch.Append(a.VChar); return FScratch.View();
        case vtWideChar: FTemp = UnicodeToAnsi(std::u16string_view(&a.VWideChar, 1), CP_ACP_1252); return FTemp.view();
        case vtUnicodeString: FTemp = UnicodeToAnsi(a.UnicodeView(), CP_ACP_1252); return FTemp.view();
        case vtPWideChar:
          if (!a.VPWideChar) return View();
          FTemp = UnicodeToAnsi(std::u16string_view(a.VPWideChar), CP_ACP_1252);
          return FTemp.view();
        // Any other kind is taken as a Variant and narrowed from its text.
        default: FTemp = UnicodeToAnsi(VariantText(a).view(), CP_ACP_1252); return FTemp.view();
      }
    }
  }

  View FFmt;
  TVarRecs FArgs;
  const TFormatSettings& FFS;
  TTextBuffer<CharT>& FOut;
  // Holds the text of the current directive; cleared before each conversion.
  TTextBuffer<CharT> FScratch;
  BasicRefString<CharT> FTemp;  // a converted string argument
  UnicodeString FVariantText;
  // Next argument to consume; an "n:" index resets it and later directives continue from there.
  std::size_t FArgIndex = 0;
};

}  // namespace

// The formatter builds into a growable buffer, and the result is copied into a string once at the
// end.
UnicodeString Format(std::u16string_view fmt, TVarRecs args, const TFormatSettings& fs) {
  TTextBuffer<char16_t> out;
  TFormatter<char16_t>(fmt, args, fs, out).Run();
  return UnicodeString(out.Data(), out.Length());
}
// Uses the current global format settings.
UnicodeString Format(std::u16string_view fmt, TVarRecs args) { return Format(fmt, args, FormatSettings()); }

AnsiString Format(std::string_view fmt, TVarRecs args, const TFormatSettings& fs) {
  TTextBuffer<char> out;
  TFormatter<char>(fmt, args, fs, out).Run();
  return AnsiString(out.Data(), out.Length());
}
AnsiString Format(std::string_view fmt, TVarRecs args) { return Format(fmt, args, FormatSettings()); }

}  // namespace Vesk
