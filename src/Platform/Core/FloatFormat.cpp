// Float and currency text: FloatToDecimal, FloatToStrF and the FormatFloat pattern language.
//
// A double becomes decimal digits through its shortest round-trip form (so 0.1 is "0.1" at every
// precision); the requested rounding is then done on those decimal digits, half away from zero.
#include <charconv>
#include <cmath>
#include <cstring>

#include "Platform/Core/SysUtils.h"
#include "Platform/Core/SysUtilsImpl.h"

namespace Vesk {

namespace {

using Detail::TFloatSource;
using Detail::TTextBuffer;

// Bounds v to the closed range [lo, hi]; lo must not exceed hi, or the result is hi.
int Clamp(int v, int lo, int hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }

// The zero record has no digits, exponent 0 and no sign, so the callers test for zero with
// Digits[0] == 0 and never print "-0" from a record cleared here.
void SetZero(TFloatRec& rec) noexcept {
  rec.Exponent = 0;
  rec.Negative = false;
  rec.Digits[0] = 0;
}

// Rounds the N digits of Rec to at most Precision significant digits and Decimals places.
void RoundDigits(TFloatRec& rec, int n, int precision, int decimals) noexcept {
  // Decimals can be "unlimited" (9999); keep the sum in range.
  const int byDecimals = rec.Exponent + Clamp(decimals, -1000, 1000);
  // Keep is the number of significant digits that survives both limits. For example, digits
  // "123456" with Exponent 2 (12.3456), precision 15 and decimals 2 give byDecimals 4 and keep 4,
  // and Digits[4] = '5' rounds up to "1235", which is 12.35.
  int keep = precision < byDecimals ? precision : byDecimals;
  // Nothing is cut. The callers copy the digits without a terminator, so it is written here at n.
  if (keep >= n) {
    rec.Digits[n] = 0;
    return;
  }
  // The value lies more than one place below the last decimal kept, so it cannot round up. With
  // keep == 0 the first digit still decides: 0.006 to 2 decimals (Exponent -2) becomes "1" with
  // Exponent -1, which is 0.01, while 0.004 becomes zero.
  if (keep < 0) {
    SetZero(rec);
    return;
  }
  // Only the magnitude is rounded and the sign stays apart, so a tie at '5' goes away from zero
  // for negative values too.
  const bool up = rec.Digits[keep] >= '5';
  rec.Digits[keep] = 0;
  if (up) {
    int i = keep - 1;
    while (i >= 0 && rec.Digits[i] == '9') rec.Digits[i--] = 0;
    // Every kept digit was 9, so the carry adds a place. For example, "996" with Exponent 1 kept
    // to 2 digits becomes "1" with Exponent 2, which is 10.
    if (i < 0) {
      rec.Digits[0] = '1';
      rec.Digits[1] = 0;
      ++rec.Exponent;
      return;
    }
    // Digits are ASCII characters, so adding one to a digit below '9' gives the next digit
    // character.
    ++rec.Digits[i];
    keep = i + 1;
    rec.Digits[keep] = 0;
  }
  while (keep > 0 && rec.Digits[keep - 1] == '0') rec.Digits[--keep] = 0;
  // Trailing zeros are stripped so that Digits holds only significant digits. If none remain, the
  // record becomes the canonical zero.
  if (keep == 0) SetZero(rec);
}

template <class CharT>
void AppendExponent(TTextBuffer<CharT>& out, int x, int minDigits, bool plus) {
  // Only the sign comes first. The magnitude digits follow, padded on the left with zeros to
  // minDigits.
  if (x < 0) out.Append(CharT('-'));
  else if (plus) out.Append(CharT('+'));
  char buf[24];
  // UIntToDigits writes backwards from the end of buf and returns where the digits start, so n is
  // the distance to the end.
  const char* first = Detail::UIntToDigits(static_cast<uint64_t>(x < 0 ? -x : x), buf + sizeof(buf));
  const int n = static_cast<int>(buf + sizeof(buf) - first);
  if (minDigits > n) out.Fill(CharT('0'), static_cast<std::size_t>(minDigits - n));
  out.AppendAscii(first, static_cast<std::size_t>(n));
}

}  // namespace

// Fills Rec as 0.d1d2d3... × 10^Exponent. NaN and the infinities are marked by the FloatRecNan and
// FloatRecInf exponents and carry no digits.
void FloatToDecimal(TFloatRec& rec, double v, int precision, int decimals) noexcept {
  if (std::isnan(v)) {
    SetZero(rec);
    rec.Exponent = FloatRecNan;
    return;
  }
  if (std::isinf(v)) {
    SetZero(rec);
    rec.Exponent = FloatRecInf;
    rec.Negative = v < 0;
    return;
  }
  if (v == 0) {
    SetZero(rec);
    return;
  }
  // Signbit also reads the sign of NaN, but NaN has already returned and zero too, so here it only
  // marks negative finite values.
  rec.Negative = std::signbit(v);
  char buf[40];
  // To_chars without a precision gives the shortest digits that read back as the same double,
  // which is why 0.1 yields just "1".
  const auto res = std::to_chars(buf, buf + sizeof(buf), std::fabs(v), std::chars_format::scientific);
  // d[.ddd]e(+|-)xx
  int n = 0;
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.' && n < 20) rec.Digits[n++] = *p;
  int exp10 = 0;
  // From_chars does not accept a leading '+', so it is stepped over. A '-' stays for the parser.
  std::from_chars(p + 1 + (p[1] == '+'), res.ptr, exp10);
  while (n > 1 && rec.Digits[n - 1] == '0') --n;
  // The mantissa d.ddd × 10^e is written as 0.dddd × 10^(e+1). For example, 123.45 ("1.2345e+02")
  // gives Digits "12345" and Exponent 3.
  rec.Exponent = static_cast<int16_t>(exp10 + 1);
  RoundDigits(rec, n, precision < 1 ? 1 : precision, decimals);
}

void FloatToDecimal(TFloatRec& rec, Currency v, int precision, int decimals) noexcept {
  if (v.Value == 0) {
    SetZero(rec);
    return;
  }
  rec.Negative = v.Value < 0;
  // The negation is done in unsigned arithmetic, so the most negative Value still yields its
  // magnitude without signed overflow.
  const uint64_t mag = rec.Negative ? 0 - static_cast<uint64_t>(v.Value) : static_cast<uint64_t>(v.Value);
  char buf[24];
  const char* first = Detail::UIntToDigits(mag, buf + sizeof(buf));
  int n = static_cast<int>(buf + sizeof(buf) - first);
  std::memcpy(rec.Digits, first, n);
  // Value is a scaled integer with four implied decimals. For example, 12.5 is Value 125000, six
  // digits, so Exponent is 2 and the trimmed digits are "125".
  rec.Exponent = static_cast<int16_t>(n - 4);
  while (n > 1 && rec.Digits[n - 1] == '0') --n;
  RoundDigits(rec, n, precision < 1 ? 1 : precision, decimals);
}

namespace Detail {

namespace {

// d[.ddd]E[-]x with the digits as they are (general format's scientific form).
template <class CharT>
void AppendGeneralExponent(TTextBuffer<CharT>& out, const TFloatRec& rec, int expDigits, CharT dec) {
  // Printed as Digits[0], then the remaining digits after the separator, then 'E' and Exponent -
  // 1. For example, "12345" with Exponent 3 gives "1.2345E2".
  const int n = static_cast<int>(std::strlen(rec.Digits));
  out.Append(CharT(rec.Digits[0]));
  if (n > 1) {
    out.Append(dec);
    out.AppendAscii(rec.Digits + 1, static_cast<std::size_t>(n - 1));
  }
  out.Append(CharT('E'));
  AppendExponent(out, rec.Exponent - 1, expDigits, false);
}

template <class CharT>
void AppendGeneralFixed(TTextBuffer<CharT>& out, const TFloatRec& rec, CharT dec) {
  const int n = static_cast<int>(std::strlen(rec.Digits));
  const int e = rec.Exponent;
  // Four shapes are handled. With no digits the result is "0". With e <= 0 there are leading
  // fraction zeros ("5" with Exponent -2 is "0.005"). With e >= n there are trailing integer zeros
  // ("12" with Exponent 4 is "1200"). Otherwise the point goes inside the digits.
  if (n == 0) {
    out.Append(CharT('0'));
  } else if (e <= 0) {
    out.Append(CharT('0'));
    out.Append(dec);
    out.Fill(CharT('0'), static_cast<std::size_t>(-e));
    out.AppendAscii(rec.Digits, static_cast<std::size_t>(n));
  } else if (e >= n) {
    out.AppendAscii(rec.Digits, static_cast<std::size_t>(n));
    out.Fill(CharT('0'), static_cast<std::size_t>(e - n));
  } else {
    out.AppendAscii(rec.Digits, static_cast<std::size_t>(e));
    out.Append(dec);
    out.AppendAscii(rec.Digits + e, static_cast<std::size_t>(n - e));
  }
}

// Integer part (with optional grouping) and Digits decimals.
template <class CharT>
void AppendFixed(TTextBuffer<CharT>& out, const TFloatRec& rec, int decimals, CharT dec, CharT thousand) {
  const int n = static_cast<int>(std::strlen(rec.Digits));
  const int e = rec.Exponent;
  if (e <= 0) {
    out.Append(CharT('0'));
  } else {
    // Integer places past the stored digits are printed as '0'. A separator follows each digit
    // whose remaining power of ten is a positive multiple of 3, so "1234567" becomes "1,234,567".
    for (int i = 0; i < e; ++i) {
      out.Append(CharT(i < n ? rec.Digits[i] : '0'));
      const int place = e - 1 - i;
      if (thousand && place > 0 && place % 3 == 0) out.Append(thousand);
    }
  }
  if (decimals > 0) {
    out.Append(dec);
    for (int j = 0; j < decimals; ++j) {
      // K indexes Digits from the decimal point. Negative k stands for leading fraction zeros: "5"
      // with Exponent -1 and 3 decimals gives "0.050".
      const int k = e + j;
      out.Append(CharT(k >= 0 && k < n ? rec.Digits[k] : '0'));
    }
  }
}

template <class CharT>
void AppendChars16(TTextBuffer<CharT>& out, std::u16string_view s) {
  // Each UTF-16 unit of the currency string is converted separately with NarrowChar to the
  // buffer's character type.
  for (char16_t c : s) out.Append(NarrowChar<CharT>(c));
}

// Currency format: the number text placed into the CurrencyFormat / NegCurrFormat pattern.
template <class CharT>
void AppendCurrency(TTextBuffer<CharT>& out, const TFloatRec& rec, int decimals, const TFormatSettings& fs) {
  // The number is built without its sign. The chosen pattern shows negativity by itself, with '-'
  // or parentheses.
  TTextBuffer<CharT> num;
  AppendFixed(num, rec, decimals, NarrowChar<CharT>(fs.DecimalSeparator),
              fs.ThousandSeparator ? NarrowChar<CharT>(fs.ThousandSeparator) : CharT(0));
  // Pattern letters: '$' currency string, '1' the number, '-' sign, ' ' blank, '(' ')'.
  static constexpr const char* Pos[4] = {"$1", "1$", "$ 1", "1 $"};
  static constexpr const char* Neg[16] = {"($1)", "-$1", "$-1", "$1-", "(1$)", "-1$", "1-$", "1$-",
                                          "-1 $", "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)", "(1 $)"};
  // The format numbers are masked to the table sizes, so an out-of-range setting wraps into the
  // table instead of indexing past it.
  const char* pat = rec.Negative ? Neg[fs.NegCurrFormat & 15] : Pos[fs.CurrencyFormat & 3];
  for (; *pat; ++pat) {
    switch (*pat) {
      case '$': AppendChars16(out, fs.CurrencyString.view()); break;
      case '1': out.Append(num.View()); break;
      default: out.Append(CharT(*pat)); break;
    }
  }
}

}  // namespace

template <class CharT>
void AppendFloatText(TTextBuffer<CharT>& out, const TFloatSource& v, TFloatFormat format, int precision,
                     int digits, const TFormatSettings& fs) {
  // Currency always rounds at 19 significant digits. A double's precision is forced into 2..18.
  precision = v.IsCurrency ? 19 : Clamp(precision, 2, 18);
  const bool fixedKind = format >= ffFixed;
  // The formats from ffFixed on in the enum round to a number of decimals. Every other format gets
  // 9999, which RoundDigits clamps, so only precision limits them.
  const int decimals = fixedKind ? Clamp(digits, 0, 18) : 9999;
  TFloatRec rec;
  v.ToDecimal(rec, precision, decimals);
  if (rec.Exponent == FloatRecNan) {
    out.AppendAscii("NAN", 3);
    return;
  }
  if (rec.Exponent == FloatRecInf) {
    if (rec.Negative) out.AppendAscii("-INF", 4);
    else out.AppendAscii("INF", 3);
    return;
  }
  const CharT dec = NarrowChar<CharT>(fs.DecimalSeparator);
  // For exponent output, the Digits argument gives the minimum number of exponent digits, at most
  // 4.
  const int expDigits = Clamp(digits, 0, 4);
  const bool hasDigits = rec.Digits[0] != 0;

  // A fixed-kind value whose integer part is longer than precision is shown in general format
  // instead. For example, 1e20 with ffFixed and precision 15 has Exponent 21 and prints "1E20".
  if (fixedKind && rec.Exponent > precision) format = ffGeneral;  // integer part too long: scientific
  if (format == ffCurrency) {
    AppendCurrency(out, rec, decimals, fs);
    return;
  }
  if (rec.Negative) out.Append(CharT('-'));
  switch (format) {
    case ffGeneral:
      // General format switches to scientific above precision or below 10^-4. For example, 0.0001
      // (Exponent -3) stays "0.0001", but 0.00001 (Exponent -4) becomes "1E-5". Zero always prints
      // "0".
      if (hasDigits && (rec.Exponent > precision || rec.Exponent < -3)) AppendGeneralExponent(out, rec, expDigits, dec);
      else AppendGeneralFixed(out, rec, dec);
      break;
    case ffExponent: {
      const int n = static_cast<int>(std::strlen(rec.Digits));
      out.Append(CharT(hasDigits ? rec.Digits[0] : '0'));
      // Exponent format always shows precision digits, padding with '0'. For example, 1234.5 at
      // precision 4 rounds to "1235" and prints "1.235E+03" when the digits argument is 2.
      if (precision > 1) {
        out.Append(dec);
        for (int i = 1; i < precision; ++i) out.Append(CharT(i < n ? rec.Digits[i] : '0'));
      }
      out.Append(CharT('E'));
      AppendExponent(out, hasDigits ? rec.Exponent - 1 : 0, expDigits, true);
      break;
    }
    case ffFixed:
      AppendFixed(out, rec, decimals, dec, CharT(0));
      break;
    default:  // ffNumber
      AppendFixed(out, rec, decimals, dec, fs.ThousandSeparator ? NarrowChar<CharT>(fs.ThousandSeparator) : CharT(0));
      break;
  }
}

// Both character types are instantiated here because the template body lives only in this file.
template void AppendFloatText<char16_t>(TTextBuffer<char16_t>&, const TFloatSource&, TFloatFormat, int, int,
                                        const TFormatSettings&);
template void AppendFloatText<char>(TTextBuffer<char>&, const TFloatSource&, TFloatFormat, int, int,
                                    const TFormatSettings&);

}  // namespace Detail

namespace {

UnicodeString FloatText(const TFloatSource& v, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs) {
  TTextBuffer<char16_t> out;
  Detail::AppendFloatText(out, v, format, precision, digits, fs);
  return UnicodeString(out.Data(), out.Length());
}

// Tags a double as the float source. The currency overload below sets IsCurrency, and
// AppendFloatText and FormatFloatImpl branch on that flag.
TFloatSource Src(double v) noexcept {
  TFloatSource s;
  s.D = v;
  return s;
}
TFloatSource Src(Currency v) noexcept {
  TFloatSource s;
  s.IsCurrency = true;
  s.C = v;
  return s;
}

// ---- FormatFloat pattern language ------------------------------------------------------------------

struct TSectionInfo {
  int IntPlaces = 0;     // digit placeholders before the decimal point
  int FracPlaces = 0;    // ... after it
  int IntMin = 0;        // integer digits always shown (from the first '0' on)
  int FracMin = 0;       // decimals always shown (up to the last '0')
  bool HasPoint = false;
  bool Grouping = false;
  bool Scientific = false;
};

bool IsExponentAt(std::u16string_view s, std::size_t i) noexcept {
  // An 'E' or 'e' counts as an exponent only when a sign follows. Otherwise it is literal text,
  // and the index check keeps s[i + 1] in range.
  return (s[i] == u'E' || s[i] == u'e') && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-');
}

TSectionInfo ScanSection(std::u16string_view s) {
  TSectionInfo info;
  int firstIntZero = -1;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c == u'\'' || c == u'"') {
      const std::size_t close = s.find(c, i + 1);
      // An unterminated quote ends the scan, since the rest of the section is quoted text.
      if (close == std::u16string_view::npos) break;
      i = close;
    } else if (c == u'0' || c == u'#') {
      if (!info.HasPoint) {
        // FirstIntZero counts the integer placeholders before the first '0'.
        if (c == u'0' && firstIntZero < 0) firstIntZero = info.IntPlaces;
        ++info.IntPlaces;
      } else {
        ++info.FracPlaces;
        // FracMin ends up as the position of the last '0' after the point, so '#' after it is
        // optional. For example, "0.0#" gives FracMin 1 and FracPlaces 2.
        if (c == u'0') info.FracMin = info.FracPlaces;
      }
    } else if (c == u'.') {
      info.HasPoint = true;
    } else if (c == u',') {
      info.Grouping = true;
    } else if (IsExponentAt(s, i)) {
      info.Scientific = true;
      break;  // what follows the exponent's digits is literal text
    }
  }
  // Every integer placeholder from the first '0' on is shown. For example, "#,##0.00" gives
  // IntPlaces 4, IntMin 1, FracMin 2 and Grouping true.
  if (firstIntZero >= 0) info.IntMin = info.IntPlaces - firstIntZero;
  return info;
}

// Splits Pattern into up to three sections at semicolons outside quotes.
int SplitSections(std::u16string_view pattern, std::u16string_view (&sec)[3]) {
  int count = 0;
  std::size_t start = 0;
  // The loop runs one step past the end so that the last section is recorded without a trailing
  // semicolon. "a;" therefore gives two sections, "a" and an empty one.
  for (std::size_t i = 0; i <= pattern.size(); ++i) {
    if (i < pattern.size()) {
      const char16_t c = pattern[i];
      if (c == u'\'' || c == u'"') {
        const std::size_t close = pattern.find(c, i + 1);
        // An unterminated quote jumps to the last character, so the continue steps to the end and
        // closes the section there.
        if (close == std::u16string_view::npos) i = pattern.size() - 1;
        else i = close;
        continue;
      }
      if (c != u';') continue;
    }
    sec[count++] = pattern.substr(start, i - start);
    start = i + 1;
    // Text after a third semicolon is ignored.
    if (count == 3) break;
  }
  return count;
}

// Writes the section with the rounded number; Negative asks for a leading minus sign.
void RenderSection(TTextBuffer<char16_t>& out, std::u16string_view s, const TSectionInfo& info, const TFloatRec& rec,
                   bool negative, const TFormatSettings& fs) {
  const int n = static_cast<int>(std::strlen(rec.Digits));
  const bool zero = n == 0;
  // In fixed patterns the decimal point falls after Exponent digits. In scientific patterns the
  // mantissa keeps IntPlaces integer digits and exp10 absorbs the rest. For example, "0.00E+00"
  // with 1234.5 rounds to "123" with Exponent 4, giving pointPos 1 and exp10 3.
  int pointPos = rec.Exponent;  // digits before the decimal point in the mantissa
  int exp10 = 0;
  if (info.Scientific) {
    pointPos = info.IntPlaces;
    exp10 = zero ? 0 : rec.Exponent - info.IntPlaces;
  }
  if (zero) pointPos = 0;
  auto digitAt = [&](int k) -> char16_t { return (k >= 0 && k < n) ? char16_t(rec.Digits[k]) : u'0'; };

  // Integer digits of the number (before padding) and the decimals that will be shown.
  const int intLen = pointPos > 0 ? pointPos : 0;
  int fracLen = info.FracPlaces;
  // Optional '#' decimals are dropped from the right while they would show a zero or lie outside
  // the digits, never below FracMin. For example, "0.##" with 1.5 shows one decimal.
  while (fracLen > info.FracMin && (pointPos + fracLen - 1 >= n || pointPos + fracLen - 1 < 0 ||
                                    rec.Digits[pointPos + fracLen - 1] == '0'))
    --fracLen;
  // With only '#' integer placeholders and a value below one, shownInt is 0, so "#.##" prints 0.5
  // as ".5".
  const int shownInt = intLen > info.IntMin ? intLen : info.IntMin;  // digits printed in total
  const char16_t thousand = info.Grouping ? fs.ThousandSeparator : u'\0';

  if (negative) out.Append(u'-');
  int intEmitted = 0;   // integer placeholders met so far
  int fracEmitted = 0;  // fraction placeholders met so far
  bool intDone = false;
  // Prints integer digit positions [from, to) counted from the left of the ShownInt digits.
  auto emitInt = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      const int place = shownInt - 1 - i;  // power of ten of this digit
      // Places above the number's own integer digits are padding zeros required by IntMin.
      out.Append(place < intLen ? digitAt(intLen - 1 - place) : u'0');
      if (thousand && place > 0 && place % 3 == 0) out.Append(thousand);
    }
  };
  auto emitAllInt = [&]() {
    if (!intDone) emitInt(0, shownInt);
    intDone = true;
  };
  bool pointDone = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c == u'\'' || c == u'"') {
      const std::size_t close = s.find(c, i + 1);
      const std::size_t end = close == std::u16string_view::npos ? s.size() : close;
      out.Append(s.data() + i + 1, end - i - 1);
      i = end;
    } else if ((c == u'0' || c == u'#') && !pointDone) {
      // Integer placeholder k of IntPlaces: the leftmost also takes any extra leading digits.
      const int k = intEmitted++;
      // The first placeholder prints every digit beyond the placeholder count, and the others
      // print one each. For example, "0" with 1234 prints all four at once. With "###0" and 12,
      // the first two placeholders print nothing (extra is -2) and the last two print "1" and "2".
      const int extra = shownInt - info.IntPlaces;  // digits beyond the placeholders (or missing ones)
      const int from = k == 0 ? 0 : k + extra;
      const int to = k + extra + 1;
      if (to > from && to > 0) emitInt(from < 0 ? 0 : from, to);
      // Once every integer placeholder has printed, a later '.' or exponent must not print the
      // integer digits again.
      if (intEmitted == info.IntPlaces) intDone = true;
    } else if (c == u'0' || c == u'#') {
      const int j = fracEmitted++;
      if (j < fracLen) out.Append(digitAt(pointPos + j));
    } else if (c == u'.') {
      if (!pointDone) {
        // A pattern with no integer placeholder, such as ".00", prints the integer digits at the
        // point instead: 12.5 gives "12.50".
        emitAllInt();
        pointDone = true;
        // The separator is written only when at least one decimal follows.
        if (fracLen > 0) out.Append(fs.DecimalSeparator);
      }
    } else if (c == u',') {
      // grouping marker, already accounted for
    } else if (info.Scientific && IsExponentAt(s, i)) {
      emitAllInt();
      out.Append(c);
      const bool plus = s[i + 1] == u'+';
      i += 2;
      int minDigits = 0;
      // Zeros after the exponent sign set the minimum exponent digits, capped at 4 below. A '+'
      // shows the sign of positive exponents too.
      while (i < s.size() && s[i] == u'0') {
        ++minDigits;
        ++i;
      }
      // This steps back onto the last consumed character because the literal loop below begins
      // with ++i.
      --i;
      AppendExponent(out, exp10, minDigits > 4 ? 4 : minDigits, plus);
      // Everything after the exponent is literal.
      for (++i; i < s.size(); ++i) {
        const char16_t d = s[i];
        if (d == u'\'' || d == u'"') {
          const std::size_t close = s.find(d, i + 1);
          const std::size_t end = close == std::u16string_view::npos ? s.size() : close;
          out.Append(s.data() + i + 1, end - i - 1);
          i = end;
        } else {
          out.Append(d);
        }
      }
      break;
    } else {
      out.Append(c);
    }
  }
}

UnicodeString FormatFloatImpl(std::u16string_view pattern, const TFloatSource& v, const TFormatSettings& fs) {
  TFloatRec probe;
  // The probe rounds only at 19 significant digits. It serves to choose the section by sign and
  // zero before the chosen section sets the real rounding.
  v.ToDecimal(probe, 19, 9999);
  if (probe.Exponent == FloatRecNan || probe.Exponent == FloatRecInf || pattern.empty())
    return FloatText(v, ffGeneral, 15, 0, fs);

  std::u16string_view sec[3];
  const int count = SplitSections(pattern, sec);
  auto usable = [&](int i) { return i < count && !sec[i].empty(); };
  const bool isZero = probe.Digits[0] == 0;
  int pick = 0;
  // Zero takes the third section and negatives take the second, but only when that section exists
  // and is non-empty. Otherwise the first section is used.
  if (isZero && usable(2)) pick = 2;
  else if (!isZero && probe.Negative && usable(1)) pick = 1;

  TSectionInfo info = ScanSection(sec[pick]);
  // An empty first section, as in ";#", leaves nothing to render, so general format is used.
  if (sec[pick].empty()) return FloatText(v, ffGeneral, 15, 0, fs);
  auto roundFor = [&](const TSectionInfo& si, TFloatRec& rec) {
    const int maxDigits = v.IsCurrency ? 19 : 18;
    if (si.Scientific) {
      int p = si.IntPlaces + si.FracPlaces;
      // A scientific section rounds to its total placeholder count in significant digits. A fixed
      // section rounds to its FracPlaces decimals.
      v.ToDecimal(rec, p < 1 ? 1 : (p > maxDigits ? maxDigits : p), 9999);
    } else {
      v.ToDecimal(rec, maxDigits, si.FracPlaces);
    }
  };
  TFloatRec rec;
  roundFor(info, rec);
  // A nonzero value can round to zero in its section. It then moves to the zero section, or from
  // the negative section back to the first one, and is rounded again for that section.
  if (rec.Digits[0] == 0 && !isZero) {
    // Rounded away to zero: shown as zero, never as "-0".
    if (usable(2)) {
      pick = 2;
      info = ScanSection(sec[2]);
      roundFor(info, rec);
    } else if (pick == 1) {
      pick = 0;
      info = ScanSection(sec[0]);
      roundFor(info, rec);
    }
  }
  // More than 18 integer digits do not go into a fixed pattern: general format, as the runtime does.
  if (!info.Scientific && rec.Exponent > 18) return FloatText(v, ffGeneral, 15, 0, fs);
  // Only the first section gets an automatic minus. The second section carries its own sign text,
  // so "#,##0;(#,##0)" formats -1234.5 as "(1,235)".
  const bool negative = pick == 0 && rec.Negative && rec.Digits[0] != 0;
  TTextBuffer<char16_t> out;
  RenderSection(out, sec[pick], info, rec, negative, fs);
  return UnicodeString(out.Data(), out.Length());
}

}  // namespace

// Uses general format with 15 significant digits and the process format settings.
UnicodeString FloatToStr(double v) { return FloatText(Src(v), ffGeneral, 15, 0, FormatSettings()); }
UnicodeString FloatToStr(double v, const TFormatSettings& fs) { return FloatText(Src(v), ffGeneral, 15, 0, fs); }
UnicodeString FloatToStrF(double v, TFloatFormat format, int precision, int digits) {
  return FloatText(Src(v), format, precision, digits, FormatSettings());
}
UnicodeString FloatToStrF(double v, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
  return FloatText(Src(v), format, precision, digits, fs);
}
UnicodeString FormatFloat(std::u16string_view pattern, double v) {
  return FormatFloatImpl(pattern, Src(v), FormatSettings());
}
UnicodeString FormatFloat(std::u16string_view pattern, double v, const TFormatSettings& fs) {
  return FormatFloatImpl(pattern, Src(v), fs);
}
// Currency text always uses 19 significant digits, so none of its scaled digits are rounded off.
UnicodeString CurrToStr(Currency v) { return FloatText(Src(v), ffGeneral, 19, 0, FormatSettings()); }
UnicodeString CurrToStr(Currency v, const TFormatSettings& fs) { return FloatText(Src(v), ffGeneral, 19, 0, fs); }
UnicodeString CurrToStrF(Currency v, TFloatFormat format, int digits) {
  return FloatText(Src(v), format, 19, digits, FormatSettings());
}
UnicodeString CurrToStrF(Currency v, TFloatFormat format, int digits, const TFormatSettings& fs) {
  return FloatText(Src(v), format, 19, digits, fs);
}
UnicodeString FormatCurr(std::u16string_view pattern, Currency v) {
  return FormatFloatImpl(pattern, Src(v), FormatSettings());
}
UnicodeString FormatCurr(std::u16string_view pattern, Currency v, const TFormatSettings& fs) {
  return FormatFloatImpl(pattern, Src(v), fs);
}

UnicodeString FloatToShortestStr(double v) {
  // Shortest digits never exceed 17, so precision 17 shows them all unrounded.
  static const TFormatSettings Invariant = TFormatSettings::Invariant();
  // Invariant settings fix the separators regardless of the process format settings. General
  // format still switches to scientific below 10^-4 or above 17 integer digits.
  return FloatText(Src(v), ffGeneral, 17, 0, Invariant);
}

}  // namespace Vesk
