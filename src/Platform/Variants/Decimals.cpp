// The OLE DECIMAL: conversions to and from doubles, integers, currency and text.
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <string>

#include "Platform/Variants/VariantConsts.h"
#include "Platform/Variants/Variants.h"
#include "Platform/Variants/VariantsImpl.h"

namespace Vesk {

namespace {

using u128 = unsigned __int128;

// One past the largest 96-bit magnitude a decimal can hold; anything at or above it must be
// rounded or is an overflow.
constexpr u128 Limit96 = u128(1) << 96;

// Hi32 supplies bits 64..95 and Lo64 bits 0..63; Compose splits a magnitude back the same way.
u128 MagnitudeOf(const TOleDecimal& d) noexcept { return (u128(d.Hi32) << 64) | d.Lo64; }

TOleDecimal Compose(u128 m, int scale, bool negative) noexcept {
  TOleDecimal d;
  d.Hi32 = static_cast<uint32_t>(m >> 64);
  d.Lo64 = static_cast<uint64_t>(m);
  d.Scale = static_cast<uint8_t>(scale);
  // A zero magnitude never carries the negative sign, so a value that rounds to zero is never a
  // negative zero.
  d.Sign = (negative && m != 0) ? TOleDecimal::DECIMAL_NEG : 0;
  return d;
}

// Exact only up to n = 38; 10^39 does not fit in 128 bits, which is why DivRoundEven stops before
// it.
u128 Pow10(int n) noexcept {
  u128 r = 1;
  while (n-- > 0) r *= 10;
  return r;
}

// Value = M * 10^E10, where Sticky says that non-zero digits followed M's last one. Rounds half to
// even into a decimal (scale 0..28, 96 bits); false when the value is too large.
bool MakeDecimal(u128 m, int e10, bool sticky, bool negative, TOleDecimal& out) noexcept {
  // Each pass drops digits until the exponent is at least -MaxScale and, while fractional, M fits
  // 96 bits, then rounds. Example: M = 12345, E10 = -30 drops 5 and then 4, which makes Sticky
  // true, leaving 123 at -28; 4 is below 5, so the result is 123 at scale 28. Rounding up can
  // carry M back to Limit96, so the loop runs again with Sticky cleared.
  for (;;) {
    int roundDigit = 0;
    bool dropped = false;
    while (e10 < -int(TOleDecimal::MaxScale) || (m >= Limit96 && e10 < 0)) {
      // Sticky collects every non-zero digit dropped before the last one, so a final 5 is a tie
      // only when all of those were zero.
      if (dropped && roundDigit != 0) sticky = true;
      roundDigit = static_cast<int>(m % 10);
      m /= 10;
      ++e10;
      dropped = true;
    }
    if (dropped && (roundDigit > 5 || (roundDigit == 5 && (sticky || (m & 1) != 0)))) ++m;
    sticky = false;
    if (m < Limit96) break;
    // An integer cannot shed digits, so a magnitude that still needs 97 bits is an overflow.
    if (e10 >= 0) return false;
  }
  if (m == 0) {
    out = TOleDecimal{};  // what rounds away entirely is a plain zero
    return true;
  }
  // A positive exponent has no decimal form, so the digits are scaled up to scale 0, failing once
  // they pass 96 bits.
  while (e10 > 0) {
    m *= 10;
    if (m >= Limit96) return false;
    --e10;
  }
  out = Compose(m, -e10, negative);
  return true;
}

// The magnitude divided by 10^Drop, rounded half to even.
u128 DivRoundEven(u128 m, int drop) noexcept {
  // Example: m = 25, drop = 1 gives q = 2 and r = 5 = half with q even, so 2; m = 35 gives 4.
  if (drop <= 0) return m;
  // Every 128-bit value is below 10^39, so it rounds to zero.
  if (drop > 38) return 0;
  const u128 p = Pow10(drop);
  const u128 q = m / p, r = m % p, half = p / 2;
  if (r > half || (r == half && (q & 1) != 0)) return q + 1;
  return q;
}

// Digits of M, most significant first; 48 bytes hold all 39 digits of a 128-bit value.
std::string DigitsOf(u128 m) {
  if (m == 0) return "0";
  char buf[48];
  int n = 0;
  while (m != 0) {
    buf[n++] = static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  }
  std::string s(static_cast<std::size_t>(n), '0');
  for (int i = 0; i < n; ++i) s[static_cast<std::size_t>(i)] = buf[n - 1 - i];
  return s;
}

}  // namespace

bool operator==(const TOleDecimal& a, const TOleDecimal& b) noexcept {
  // Equal values can differ in scale: 150 at scale 2 and 15 at scale 1 are both 1.5, so trailing
  // zeros are stripped before comparing. Any zero equals any other zero, whatever its sign or
  // scale.
  u128 ma = MagnitudeOf(a), mb = MagnitudeOf(b);
  if (ma == 0 || mb == 0) return ma == mb;
  if (a.IsNegative() != b.IsNegative()) return false;
  int sa = a.Scale, sb = b.Scale;
  while (sa > 0 && ma % 10 == 0) { ma /= 10; --sa; }
  while (sb > 0 && mb % 10 == 0) { mb /= 10; --sb; }
  return sa == sb && ma == mb;
}

TOleDecimal DecimalFromInt64(int64_t v) noexcept {
  const bool neg = v < 0;
  // Negating in unsigned arithmetic handles INT64_MIN, whose magnitude 2^63 has no int64 form.
  const uint64_t m = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  return Compose(m, 0, neg);
}

TOleDecimal DecimalFromUInt64(uint64_t v) noexcept { return Compose(v, 0, false); }

TOleDecimal DecimalFromCurrency(Currency v) noexcept {
  const bool neg = v.Value < 0;
  const uint64_t m = neg ? 0 - static_cast<uint64_t>(v.Value) : static_cast<uint64_t>(v.Value);
  // Currency counts ten-thousandths, so its integer is the magnitude at scale 4.
  return Compose(m, 4, neg);
}

TOleDecimal DecimalFromDouble(double v) {
  if (!std::isfinite(v)) throw EVariantOverflowError(SVarOverflow);
  if (v == 0) return TOleDecimal{};
  // The shortest digits that read back as V, then the decimal's own rounding.
  char buf[64];
  // Without a precision, scientific to_chars gives the shortest digits that read back as V. For
  // example, 123.45 becomes 1.2345e+02: M = 12345 with five digits and exponent 2, so E10 = 2 - 4
  // = -2.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  *res.ptr = 0;
  u128 m = 0;
  int digits = 0;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') {
      m = m * 10 + u128(*p - '0');
      ++digits;
    }
  }
  int exp10 = 0;
  // from_chars takes a leading minus but not a plus, so a plus sign is skipped.
  if (*p == 'e') std::from_chars(p + (p[1] == '+' ? 2 : 1), res.ptr, exp10);
  TOleDecimal d;
  if (!MakeDecimal(m, exp10 - (digits - 1), false, v < 0, d)) throw EVariantOverflowError(SVarOverflow);
  return d;
}

bool TryDecimalFromText(std::u16string_view s, TOleDecimal& out) noexcept {
  std::size_t i = 0, n = s.size();
  while (i < n && s[i] <= u' ') ++i;
  while (n > i && s[n - 1] <= u' ') --n;
  bool neg = false;
  if (i < n && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
  // Up to 38 significant digits are kept (they fit 128 bits); the rest only matter for rounding.
  u128 m = 0;
  int kept = 0, e10 = 0;
  bool sticky = false, anyDigit = false, inFraction = false;
  for (; i < n; ++i) {
    const char16_t c = s[i];
    if (c == u'.' && !inFraction) {
      inFraction = true;
      continue;
    }
    if (c < u'0' || c > u'9') break;
    anyDigit = true;
    const int d = c - u'0';
    // Leading zeros use no digit slots, but fraction digits lower E10 either way, e.g. 0.05 gives
    // M = 5, E10 = -2. Integer digits past the 38th raise E10 instead; later fraction digits only
    // feed Sticky.
    if (kept < 38) {
      if (m != 0 || d != 0) {
        m = m * 10 + u128(d);
        ++kept;
      }
      if (inFraction) --e10;
    } else {
      if (d != 0) sticky = true;
      if (!inFraction) ++e10;
    }
  }
  if (!anyDigit) return false;
  if (i < n && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    bool eneg = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) eneg = s[i++] == u'-';
    if (i >= n || s[i] < u'0' || s[i] > u'9') return false;
    int64_t ev = 0;
    for (; i < n && s[i] >= u'0' && s[i] <= u'9'; ++i)
      if (ev < 100000) ev = ev * 10 + (s[i] - u'0');
    e10 += static_cast<int>(eneg ? -ev : ev);
  }
  // Anything left over, such as a second point or trailing letters, makes the text invalid.
  if (i != n) return false;
  if (m == 0) {
    out = TOleDecimal{};
    return true;
  }
  if (e10 < -100000) {  // far below the smallest step: zero
    out = TOleDecimal{};
    return true;
  }
  return MakeDecimal(m, e10, sticky, neg, out);
}

UnicodeString DecimalToText(const TOleDecimal& d) {
  std::string digits = DigitsOf(MagnitudeOf(d));
  const std::size_t scale = d.Scale;
  if (scale > 0) {
    // Example: magnitude 5 at scale 3 pads to 0005, and the point goes one digit from the left,
    // giving 0.005.
    if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
    digits.insert(digits.size() - scale, 1, '.');
  }
  if (d.IsNegative()) digits.insert(0, 1, '-');
  return UnicodeString(std::u16string(digits.begin(), digits.end()));
}

double DecimalToDouble(const TOleDecimal& d) noexcept {
  // Correct rounding through the decimal text.
  char buf[64];
  std::string digits = DigitsOf(MagnitudeOf(d));
  // The digits are written as an integer with a negative power of ten, e.g. 12345e-2, so
  // from_chars does one correctly rounded conversion.
  int len = std::snprintf(buf, sizeof buf, "%se-%d", digits.c_str(), int(d.Scale));
  double v = 0;
  std::from_chars(buf, buf + len, v);
  return d.IsNegative() ? -v : v;
}

namespace Detail {

__int128 DecimalToInteger(const TOleDecimal& d) noexcept {
  // Rounds half to even to a whole number; a 96-bit magnitude always fits __int128.
  const u128 q = DivRoundEven(MagnitudeOf(d), d.Scale);
  return d.IsNegative() ? -static_cast<__int128>(q) : static_cast<__int128>(q);
}

bool DecimalToCurrency(const TOleDecimal& d, Currency& out) noexcept {
  u128 m = MagnitudeOf(d);
  // Larger scales round away the digits beyond four places; smaller ones are multiplied up, which
  // fits 128 bits because 10^4 times 2^96 does.
  if (d.Scale > 4) m = DivRoundEven(m, d.Scale - 4);
  else m *= Pow10(4 - d.Scale);
  const bool neg = d.IsNegative();
  // A negative amount may reach 2^63 because INT64_MIN exists, while a positive one may only reach
  // INT64_MAX.
  if (neg ? m > (u128(1) << 63) : m > u128(INT64_MAX)) return false;
  out.Value = neg ? static_cast<int64_t>(0 - static_cast<uint64_t>(m)) : static_cast<int64_t>(m);
  return true;
}

}  // namespace Detail

}  // namespace Vesk
