// The UTF-16 and UTF-8 forms of code points: the one place that pairs surrogates and writes UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Vesk {

constexpr char16_t ReplacementChar = 0xFFFD;

constexpr bool IsHighSurrogate(uint32_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(uint32_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }
constexpr bool IsSurrogate(uint32_t c) noexcept { return c >= 0xD800 && c <= 0xDFFF; }

constexpr uint32_t CodePointOfPair(char16_t high, char16_t low) noexcept {
  return 0x10000 + ((uint32_t(high) - 0xD800) << 10) + (uint32_t(low) - 0xDC00);
}

// The code point that starts at I (a surrogate pair counts as one; an unpaired surrogate stands for
// itself), moving I past it.
constexpr uint32_t NextCodePoint(std::u16string_view s, std::size_t& i) noexcept {
  const char16_t c = s[i++];
  if (IsHighSurrogate(c) && i < s.size() && IsLowSurrogate(s[i])) return CodePointOfPair(c, s[i++]);
  return c;
}

// Writes the UTF-16 form of a code point (one unit, or a pair above U+FFFF); returns the unit count.
constexpr int EncodeUtf16(uint32_t cp, char16_t* out) noexcept {
  if (cp < 0x10000) {
    out[0] = static_cast<char16_t>(cp);
    return 1;
  }
  cp -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  return 2;
}

// Writes the UTF-8 form of a code point (1 to 4 bytes); returns the byte count. A surrogate code
// point has no UTF-8 form: callers replace it first.
constexpr int EncodeUtf8(uint32_t cp, uint8_t* out) noexcept {
  if (cp < 0x80) {
    out[0] = static_cast<uint8_t>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
  out[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  return 4;
}

// UTF-16 to UTF-8 appended to Out (a byte container with push_back); unpaired surrogates become U+FFFD.
template <class TOut>
void AppendUtf8(std::u16string_view s, TOut& out) {
  using Byte = typename TOut::value_type;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] < 0x80) {
      out.push_back(static_cast<Byte>(s[i++]));
      continue;
    }
    uint32_t c = NextCodePoint(s, i);
    if (IsSurrogate(c)) c = ReplacementChar;
    uint8_t bytes[4];
    const int n = EncodeUtf8(c, bytes);
    for (int k = 0; k < n; ++k) out.push_back(static_cast<Byte>(bytes[k]));
  }
}

}  // namespace Vesk
