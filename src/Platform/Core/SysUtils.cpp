// Format settings, integer text and the number parsers.
//
// Parsing never goes through the C locale: decimal text is scanned here and converted with
// std::from_chars, which always reads "." and is correctly rounded.
#include "Platform/Core/SysUtils.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtilsImpl.h"

namespace Vesk {

// ---- settings ----------------------------------------------------------------------------------------

TFormatSettings TFormatSettings::Invariant() {
  static const char16_t* const ShortMonths[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                  u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  static const char16_t* const LongMonths[12] = {u"January", u"February", u"March",     u"April",
                                                 u"May",     u"June",     u"July",      u"August",
                                                 u"September", u"October", u"November", u"December"};
  static const char16_t* const ShortDays[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  static const char16_t* const LongDays[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                              u"Thursday", u"Friday", u"Saturday"};
  TFormatSettings fs;
  for (int i = 0; i < 12; ++i) {
    fs.ShortMonthNames[i] = ShortMonths[i];
    fs.LongMonthNames[i] = LongMonths[i];
  }
  for (int i = 0; i < 7; ++i) {
    fs.ShortDayNames[i] = ShortDays[i];
    fs.LongDayNames[i] = LongDays[i];
  }
  return fs;
}

// The function-local static is built on the first call and is never modified afterwards, so every
// overload below that takes no settings reads the same object.
const TFormatSettings& FormatSettings() noexcept {
  static const TFormatSettings settings = TFormatSettings::Invariant();
  return settings;
}

namespace Detail {

// Only the first "%s" is replaced, and the argument is inserted as it is, so a "%s" inside it is
// not expanded. A template without "%s" comes back unchanged and the argument is dropped. For
// example, "'%s' is not a valid integer value" with "x1" gives "'x1' is not a valid integer
// value".
UnicodeString MessageWith(const char16_t* templ, std::u16string_view arg) {
  const std::u16string_view t(templ);
  const std::size_t at = t.find(u"%s");
  if (at == std::u16string_view::npos) return UnicodeString(t);
  UnicodeString r(t.substr(0, at));
  r += arg;
  r += t.substr(at + 2);
  return r;
}

}  // namespace Detail

namespace {

[[noreturn]] void RaiseInvalidInteger(std::u16string_view s) {
  throw EConvertError(Detail::MessageWith(SysConst::SInvalidInteger, s));
}
[[noreturn]] void RaiseInvalidFloat(std::u16string_view s) {
  throw EConvertError(Detail::MessageWith(SysConst::SInvalidFloat, s));
}

// ---- integers -----------------------------------------------------------------------------------------

enum class TIntKind { Int32, Int64, UInt32, UInt64 };

// Returns 0 to 15, or -1. The caller still rejects a digit at or above its base, so "1A" read as
// decimal fails at the 'A'.
int HexDigit(char16_t c) noexcept {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The runtime's Val for integers: returns 0 and the value's bits, or the 1-based position of the first
// character that is wrong (or that overflows; one past the end when digits are missing).
int32_t ParseInteger(std::u16string_view s, TIntKind kind, uint64_t& bits) noexcept {
  // Cleared first, so a failed parse leaves bits at 0.
  bits = 0;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n && s[i] == u' ') ++i;
  // Only one sign is allowed, and only after the leading blanks. A blank after the sign, or a
  // trailing blank, fails at that blank's position.
  bool neg = false;
  if (i < n && (s[i] == u'-' || s[i] == u'+')) {
    neg = s[i] == u'-';
    ++i;
  }
  bool hex = false;
  if (i < n && s[i] == u'$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  // With a sign or prefix but no digits, the code is one past the end: "" gives 1, "-" gives 2 and
  // "$" gives 2.
  if (i >= n) return static_cast<int32_t>(i + 1);
  const bool wide = kind == TIntKind::Int64 || kind == TIntKind::UInt64;
  const bool isUnsigned = kind == TIntKind::UInt32 || kind == TIntKind::UInt64;
  uint64_t limit;
  // A negative unsigned value may only be zero ("-0"). Hexadecimal gets the full unsigned width,
  // so "$FFFFFFFF" passes for Int32 and is later truncated to -1. A negative signed decimal may
  // reach 2^31 or 2^63 in magnitude, so "-2147483648" fits.
  if (isUnsigned && neg) limit = 0;
  else if (hex || isUnsigned) limit = wide ? UINT64_MAX : UINT32_MAX;  // hexadecimal is a bit pattern
  else if (wide) limit = neg ? (uint64_t(1) << 63) : (uint64_t(1) << 63) - 1;
  else limit = neg ? (uint64_t(1) << 31) : (uint64_t(1) << 31) - 1;
  const unsigned base = hex ? 16 : 10;
  uint64_t v = 0;
  for (; i < n; ++i) {
    const int d = HexDigit(s[i]);
    if (d < 0 || static_cast<unsigned>(d) >= base) return static_cast<int32_t>(i + 1);
    const uint64_t ud = static_cast<uint64_t>(d);
    // Checking v <= (limit - ud) / base before multiplying means v * base + ud never passes the
    // limit. The ud > limit test keeps the subtraction from wrapping when limit is 0. For Int32,
    // "2147483648" stops at its last digit: v = 214748364 > (2147483647 - 8) / 10 = 214748363, so
    // the code is 10.
    if (ud > limit || v > (limit - ud) / base) return static_cast<int32_t>(i + 1);
    v = v * base + ud;
  }
  // Negating in unsigned arithmetic gives two's-complement bits, which callers narrow and
  // reinterpret. For Int32, "-$1" gives all ones, which read as -1.
  bits = neg ? 0 - v : v;
  return 0;
}

// ---- decimal text ---------------------------------------------------------------------------------------

// A scanned decimal number: value = 0.Mant x 10^PointPos, Mant without leading or trailing zeros.
class TDecimalText {
 public:
  TDecimalText() = default;
  TDecimalText(const TDecimalText&) = delete;
  TDecimalText& operator=(const TDecimalText&) = delete;

  // Negative survives an empty mantissa, so "-0" converts to negative zero.
  bool Negative = false;
  // Counts significant integer digits, and each zero that leads the fraction lowers it by one.
  // "123.4" gives mantissa "1234" with PointPos 3, and "0.0012" gives "12" with PointPos -2.
  int64_t PointPos = 0;
  // The digits stay in FLocal until Push spills them into FHeap. They are not zero-terminated, so
  // MantLen gives their count.
  const char* Mant() const noexcept { return FHeap.empty() ? FLocal : FHeap.data(); }
  std::size_t MantLen() const noexcept { return FLen; }

  // Scans [sign] digits [sep digits] [(e|E) [sign] digits] at S[I]; I ends after the number. Fails
  // when no mantissa digit or no exponent digit is present.
  bool Scan(std::u16string_view s, std::size_t& i, char16_t sep) {
    const std::size_t n = s.size();
    if (i < n && (s[i] == u'-' || s[i] == u'+')) Negative = s[i++] == u'-';
    bool anyDigit = false;
    bool started = false;
    for (; i < n && s[i] >= u'0' && s[i] <= u'9'; ++i) {
      anyDigit = true;
      // Leading integer zeros are neither stored nor counted, so PointPos counts only significant
      // digits.
      if (!started && s[i] == u'0') continue;
      started = true;
      Push(static_cast<char>(s[i]));
      ++PointPos;
    }
    // A zero separator turns off the fractional part altogether.
    if (i < n && s[i] == sep && sep != 0) {
      ++i;
      for (; i < n && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        anyDigit = true;
        if (!started && s[i] == u'0') {
          --PointPos;
          continue;
        }
        started = true;
        Push(static_cast<char>(s[i]));
      }
    }
    // "5." and ".5" both pass because a digit on either side counts. "." and "-" fail.
    if (!anyDigit) return false;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
      ++i;
      bool expNeg = false;
      if (i < n && (s[i] == u'-' || s[i] == u'+')) expNeg = s[i++] == u'-';
      // "1e" and "1e+" fail, because an exponent needs at least one digit.
      if (i >= n || s[i] < u'0' || s[i] > u'9') return false;
      int64_t e = 0;
      for (; i < n && s[i] >= u'0' && s[i] <= u'9'; ++i)
        if (e < 1000000000) e = e * 10 + (s[i] - u'0');
      PointPos += expNeg ? -e : e;
    }
    while (FLen > 0 && Mant()[FLen - 1] == '0') --FLen;
    // All zero texts end up alike, whatever their exponent, while Negative is kept.
    if (FLen == 0) PointPos = 0;
    return true;
  }

  // Correctly rounded double; false when the magnitude is beyond the double range.
  bool ToDouble(double& v) const {
    if (FLen == 0) {
      v = Negative ? -0.0 : 0.0;
      return true;
    }
    // d.ddd e x, as from_chars reads it
    std::string big;
    // 96 bytes hold 64 digits plus the sign, the point, 'e' and the exponent. need adds 32 for
    // those extras, and longer mantissas use the heap string.
    char local[96];
    const std::size_t need = FLen + 32;
    char* buf = local;
    if (need > sizeof(local)) {
      big.resize(need);
      buf = big.data();
    }
    char* p = buf;
    if (Negative) *p++ = '-';
    *p++ = Mant()[0];
    if (FLen > 1) {
      *p++ = '.';
      std::memcpy(p, Mant() + 1, FLen - 1);
      p += FLen - 1;
    }
    *p++ = 'e';
    // The d.ddd form has one digit before the point, so the exponent is PointPos - 1. For example,
    // "1234" with PointPos 3 becomes "1.234e2".
    p = std::to_chars(p, buf + need, PointPos - 1).ptr;
    const auto res = std::from_chars(buf, p, v, std::chars_format::scientific);
    // Too-large and too-small magnitudes can both come back as out of range, so the sign of
    // PointPos decides. A positive PointPos fails; otherwise the value underflowed and becomes a
    // signed zero.
    if (res.ec == std::errc::result_out_of_range || std::isinf(v)) {
      if (PointPos > 0) return false;
      v = Negative ? -0.0 : 0.0;  // below the smallest double
    }
    return true;
  }

  // The value times 10,000, rounded half to even; false when it does not fit a Currency.
  bool ToCurrency(Currency& c) const noexcept {
    // Zeroed first, so every failure path leaves zero.
    c.Value = 0;
    if (FLen == 0) return true;
    // For "12.345", Mant is "12345" with PointPos 2, so intDigits is 6 and q is 123450. No
    // 20-digit value fits below 2^63, which limits intDigits to 19.
    const int64_t intDigits = PointPos + 4;  // digits of the scaled value before its decimal point
    if (intDigits > 19) return false;
    const uint64_t limit = Negative ? (uint64_t(1) << 63) : (uint64_t(1) << 63) - 1;
    uint64_t q = 0;
    const char* m = Mant();
    for (int64_t k = 0; k < intDigits; ++k) {
      // Past the end of the mantissa, zeros are supplied: "12" with PointPos 2 gives 120000.
      const uint64_t d = static_cast<std::size_t>(k) < FLen ? static_cast<uint64_t>(m[k] - '0') : 0;
      // A negative value may reach 2^63 in magnitude, which the cast below maps to the minimum
      // int64.
      if (q > (limit - d) / 10) return false;
      q = q * 10 + d;
    }
    // A negative intDigits means the value is below half a unit, for example "0.000001" with
    // PointPos -5, so q stays 0 with no rounding. For "0.00015", Mant is "15" with PointPos -3: q
    // is 1, the dropped '5' is exactly half and q is odd, so the result is 2.
    if (intDigits >= 0 && static_cast<std::size_t>(intDigits) < FLen) {
      const char first = m[intDigits];  // the first dropped digit
      // Mant has no trailing zeros, so digits after the first dropped one make it more than half.
      const bool moreThanHalf = first > '5' || (first == '5' && static_cast<std::size_t>(intDigits) + 1 < FLen);
      const bool half = first == '5' && !moreThanHalf;
      if (moreThanHalf || (half && (q & 1))) {
        // Rounding up from the limit would pass 2^63.
        if (q == limit) return false;
        ++q;
      }
    }
    c.Value = Negative ? static_cast<int64_t>(0 - q) : static_cast<int64_t>(q);
    return true;
  }

 private:
  // The first 64 digits go into FLocal. The 65th copies them all into FHeap, and every later digit
  // is appended there. The copy can throw on allocation failure, and the public callers catch
  // that.
  void Push(char c) {
    if (FHeap.empty() && FLen < sizeof(FLocal)) {
      FLocal[FLen++] = c;
      return;
    }
    if (FHeap.empty()) FHeap.assign(FLocal, FLen);
    FHeap.push_back(c);
    ++FLen;
  }
  char FLocal[64];
  std::string FHeap;
  std::size_t FLen = 0;
};

// Only spaces may surround the number, and anything else left over fails. The separator comes from
// the caller's settings.
bool ScanWhole(std::u16string_view s, TDecimalText& d, char16_t sep) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  if (!d.Scan(s, i, sep)) return false;
  while (i < s.size() && s[i] == u' ') ++i;
  return i == s.size();
}

}  // namespace

// Unsigned negation gives the magnitude, so INT64_MIN works. UIntToDigits fills backwards from the
// end of the buffer, and 24 chars hold 20 digits plus a sign.
UnicodeString IntToStr(int64_t v) {
  char buf[24];
  const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  char* p = Detail::UIntToDigits(mag, buf + sizeof(buf));
  if (v < 0) *--p = '-';
  char16_t out[24];
  const std::size_t n = static_cast<std::size_t>(buf + sizeof(buf) - p);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char16_t>(p[i]);
  return UnicodeString(out, n);
}

UnicodeString UIntToStr(uint64_t v) {
  char buf[24];
  char* p = Detail::UIntToDigits(v, buf + sizeof(buf));
  char16_t out[24];
  const std::size_t n = static_cast<std::size_t>(buf + sizeof(buf) - p);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char16_t>(p[i]);
  return UnicodeString(out, n);
}

// 16 chars hold every hexadecimal digit of a uint64. For example, IntToHex(255, 4) gives n = 2 and
// pad = 2, so the result is "00FF". A width smaller than the digit count, including a negative
// one, never truncates.
UnicodeString IntToHex(uint64_t v, int digits) {
  // More than 256 digits is no number anyone asks for; cap it rather than allocate without bound.
  if (digits > 256) digits = 256;
  char buf[16];
  const char* p = Detail::UIntToHexDigits(v, buf + sizeof(buf));
  const int n = static_cast<int>(buf + sizeof(buf) - p);
  const int pad = digits > n ? digits - n : 0;
  UnicodeString r(static_cast<std::size_t>(pad + n), u'0');
  char16_t* out = r.UniqueData();
  for (int i = 0; i < n; ++i) out[pad + i] = static_cast<char16_t>(p[i]);
  return r;
}

// Each Try form writes v only on success. The unsigned-to-signed casts reinterpret the bits that
// ParseInteger returned.
bool TryStrToInt(std::u16string_view s, int32_t& v) noexcept {
  uint64_t bits;
  if (ParseInteger(s, TIntKind::Int32, bits) != 0) return false;
  v = static_cast<int32_t>(static_cast<uint32_t>(bits));
  return true;
}
bool TryStrToInt64(std::u16string_view s, int64_t& v) noexcept {
  uint64_t bits;
  if (ParseInteger(s, TIntKind::Int64, bits) != 0) return false;
  v = static_cast<int64_t>(bits);
  return true;
}
bool TryStrToUInt64(std::u16string_view s, uint64_t& v) noexcept {
  uint64_t bits;
  if (ParseInteger(s, TIntKind::UInt64, bits) != 0) return false;
  v = bits;
  return true;
}
bool TryStrToUInt(std::u16string_view s, uint32_t& v) noexcept {
  uint64_t bits;
  if (ParseInteger(s, TIntKind::UInt32, bits) != 0) return false;
  v = static_cast<uint32_t>(bits);
  return true;
}

// The exception message quotes the whole text, blanks included.
int32_t StrToInt(std::u16string_view s) {
  int32_t v;
  if (!TryStrToInt(s, v)) RaiseInvalidInteger(s);
  return v;
}
int64_t StrToInt64(std::u16string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) RaiseInvalidInteger(s);
  return v;
}
uint64_t StrToUInt64(std::u16string_view s) {
  uint64_t v;
  if (!TryStrToUInt64(s, v)) RaiseInvalidInteger(s);
  return v;
}
uint32_t StrToUInt(std::u16string_view s) {
  uint32_t v;
  if (!TryStrToUInt(s, v)) RaiseInvalidInteger(s);
  return v;
}
int32_t StrToIntDef(std::u16string_view s, int32_t def) noexcept {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}
int64_t StrToInt64Def(std::u16string_view s, int64_t def) noexcept {
  int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

// On failure v is 0 and code holds the 1-based position of the first bad character.
void Val(std::u16string_view s, int64_t& v, int32_t& code) noexcept {
  uint64_t bits;
  code = ParseInteger(s, TIntKind::Int64, bits);
  v = code ? 0 : static_cast<int64_t>(bits);
}
void Val(std::u16string_view s, int32_t& v, int32_t& code) noexcept {
  uint64_t bits;
  code = ParseInteger(s, TIntKind::Int32, bits);
  v = code ? 0 : static_cast<int32_t>(static_cast<uint32_t>(bits));
}
// Always reads "." whatever the settings are. Leading blanks are skipped, but a trailing blank
// fails.
void Val(std::u16string_view s, double& v, int32_t& code) noexcept {
  v = 0;
  std::size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  TDecimalText d;
  try {
    const std::size_t start = i;
    if (!d.Scan(s, i, u'.')) {
      // Point at the first character the scanner could not take.
      std::size_t j = start;
      // Walks over the sign, the digits and points, then 'e' and its sign, to land on the first
      // character the scanner could not use. "abc" gives 1, and "1e+" gives 4, one past its end.
      if (j < s.size() && (s[j] == u'-' || s[j] == u'+')) ++j;
      while (j < s.size() && ((s[j] >= u'0' && s[j] <= u'9') || s[j] == u'.')) ++j;
      if (j < s.size() && (s[j] == u'e' || s[j] == u'E')) {
        ++j;
        if (j < s.size() && (s[j] == u'-' || s[j] == u'+')) ++j;
      }
      code = static_cast<int32_t>(j + 1);
      return;
    }
    if (i != s.size()) {
      code = static_cast<int32_t>(i + 1);
      return;
    }
    double r;
    if (!d.ToDouble(r)) {
      // A value beyond the double range reports the position of the last character.
      code = static_cast<int32_t>(s.size());
      return;
    }
    v = r;
    code = 0;
  } catch (...) {
    code = 1;  // out of memory for an absurdly long text
  }
}

// ---- Booleans -----------------------------------------------------------------------------------------

bool TryStrToBool(std::u16string_view s, bool& v) noexcept {
  // The whole text must be the word, in any letter case. Otherwise any number read with the
  // process settings counts, so " 1 " is true and "0.0" is false.
  if (SameText(s, u"True")) {
    v = true;
    return true;
  }
  if (SameText(s, u"False")) {
    v = false;
    return true;
  }
  double d;
  if (TryStrToFloat(s, d)) {
    v = d != 0;
    return true;
  }
  return false;
}

bool StrToBool(std::u16string_view s) {
  bool v;
  if (!TryStrToBool(s, v)) throw EConvertError(Detail::MessageWith(SysConst::SInvalidBoolean, s));
  return v;
}

// ---- floating point ---------------------------------------------------------------------------------

bool TextToFloat(std::u16string_view s, double& v, TFloatValue kind, const TFormatSettings& fs) noexcept {
  try {
    TDecimalText d;
    if (!ScanWhole(s, d, fs.DecimalSeparator)) return false;
    // With fvCurrency the text is first rounded half to even at four decimals, so "1.23456" yields
    // 1.2346. Text beyond the Currency range fails even when a double could hold it.
    if (kind == fvCurrency) {
      Currency c;
      if (!d.ToCurrency(c)) return false;
      v = CurrencyToDouble(c);
      return true;
    }
    return d.ToDouble(v);
  } catch (...) {
    return false;  // out of memory for an absurdly long text
  }
}
bool TextToFloat(std::u16string_view s, double& v, TFloatValue kind) noexcept {
  return TextToFloat(s, v, kind, FormatSettings());
}

bool TryStrToFloat(std::u16string_view s, double& v, const TFormatSettings& fs) noexcept {
  return TextToFloat(s, v, fvExtended, fs);
}
bool TryStrToFloat(std::u16string_view s, double& v) noexcept { return TextToFloat(s, v, fvExtended, FormatSettings()); }
double StrToFloat(std::u16string_view s, const TFormatSettings& fs) {
  double v;
  if (!TextToFloat(s, v, fvExtended, fs)) RaiseInvalidFloat(s);
  return v;
}
double StrToFloat(std::u16string_view s) { return StrToFloat(s, FormatSettings()); }
double StrToFloatDef(std::u16string_view s, double def) noexcept {
  double v;
  return TryStrToFloat(s, v) ? v : def;
}

// The text goes straight from decimal digits to the scaled integer, with no double in between.
bool TryStrToCurr(std::u16string_view s, Currency& v, const TFormatSettings& fs) noexcept {
  try {
    TDecimalText d;
    if (!ScanWhole(s, d, fs.DecimalSeparator)) return false;
    return d.ToCurrency(v);
  } catch (...) {
    return false;
  }
}
bool TryStrToCurr(std::u16string_view s, Currency& v) noexcept { return TryStrToCurr(s, v, FormatSettings()); }
Currency StrToCurr(std::u16string_view s, const TFormatSettings& fs) {
  Currency v;
  if (!TryStrToCurr(s, v, fs)) RaiseInvalidFloat(s);
  return v;
}
Currency StrToCurr(std::u16string_view s) { return StrToCurr(s, FormatSettings()); }

// ---- currency arithmetic ------------------------------------------------------------------------------

Currency DoubleToCurrency(double v) {
  // Special values are rejected before any digits are produced.
  if (std::isnan(v)) throw EInvalidOp(SysConst::SInvalidOp);
  if (std::isinf(v)) throw EOverflow(SysConst::SOverflow);
  // Through the shortest decimal digits, so that 0.00015 is the decimal it reads as.
  TFloatRec rec;
  // A decimals limit of 9999 leaves only the 17-digit precision in effect. The text built below,
  // ".digits e exponent", matches TFloatRec's 0.Digits x 10^Exponent. For example, 0.00015 becomes
  // ".15e-3", which rounds half to even to 2, that is 0.0002.
  FloatToDecimal(rec, v, 17, 9999);
  char16_t text[48];
  std::size_t n = 0;
  if (rec.Negative) text[n++] = u'-';
  text[n++] = u'.';
  for (const char* p = rec.Digits; *p; ++p) text[n++] = static_cast<char16_t>(*p);
  // Zero has no digits, so a '0' is supplied and Scan still sees a mantissa digit.
  if (n == (rec.Negative ? 2u : 1u)) text[n++] = u'0';
  text[n++] = u'e';
  char expBuf[8];
  const auto r = std::to_chars(expBuf, expBuf + sizeof(expBuf), static_cast<int>(rec.Exponent));
  for (const char* p = expBuf; p < r.ptr; ++p) text[n++] = static_cast<char16_t>(*p);
  TDecimalText d;
  std::size_t i = 0;
  Currency c;
  // Values beyond the Currency range, such as 1e18, raise EOverflow here.
  if (!d.Scan(std::u16string_view(text, n), i, u'.') || !d.ToCurrency(c)) throw EOverflow(SysConst::SOverflow);
  return c;
}

double CurrencyToDouble(Currency v) noexcept {
  // Up to 2^53 every int64 converts exactly, so one correctly rounded division gives the result.
  constexpr int64_t Exact = int64_t(1) << 53;
  if (v.Value >= -Exact && v.Value <= Exact) return static_cast<double>(v.Value) / Currency::Scale;
  // Beyond 2^53 the integer itself would be rounded before the division; read the decimal instead.
  char buf[32];
  char* p = std::to_chars(buf, buf + sizeof(buf), v.Value).ptr;
  // "e-4" is appended without a terminator, since from_chars takes an explicit range. For example,
  // 9007199254740993 becomes "9007199254740993e-4".
  std::memcpy(p, "e-4", 3);
  double d = 0;
  std::from_chars(buf, p + 3, d);
  return d;
}

Currency Int64ToCurrency(int64_t v) {
  int64_t r;
  // The checked multiply raises instead of wrapping. Inputs from 922337203685478 upwards, and the
  // matching negative ones, overflow.
  if (__builtin_mul_overflow(v, Currency::Scale, &r)) throw EOverflow(SysConst::SOverflow);
  return Currency{r};
}

}  // namespace Vesk
