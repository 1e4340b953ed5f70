// Building blocks shared by the number-text routines (Format, float text, parsers). Not for other units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk::Detail {

// Longest text any of these routines builds; beyond it a string's 32-bit length would overflow.
inline constexpr std::size_t MaxTextLength = 0x7FFFFFF0u;

// A growable character buffer that lives on the stack while the text is short.
template <class CharT>
class TTextBuffer {
 public:
  TTextBuffer() noexcept = default;
  TTextBuffer(const TTextBuffer&) = delete;
  TTextBuffer& operator=(const TTextBuffer&) = delete;
  ~TTextBuffer() {
    if (FData != FLocal) delete[] FData;
  }

  void Append(CharT c) {
    if (FLen == FCap) Grow(1);
    FData[FLen++] = c;
  }
  void Append(const CharT* s, std::size_t n) {
    if (n > FCap - FLen) Grow(n);
    if (n) std::memcpy(FData + FLen, s, n * sizeof(CharT));
    FLen += n;
  }
  void Append(std::basic_string_view<CharT> s) { Append(s.data(), s.size()); }
  // ASCII text (digits, signs, letters), widened for the UTF-16 buffer.
  void AppendAscii(const char* s, std::size_t n) {
    if (n > FCap - FLen) Grow(n);
    for (std::size_t i = 0; i < n; ++i) FData[FLen + i] = static_cast<CharT>(static_cast<unsigned char>(s[i]));
    FLen += n;
  }
  void Fill(CharT c, std::size_t n) {
    if (n > FCap - FLen) Grow(n);
    for (std::size_t i = 0; i < n; ++i) FData[FLen + i] = c;
    FLen += n;
  }
  void Clear() noexcept { FLen = 0; }
  std::size_t Length() const noexcept { return FLen; }
  const CharT* Data() const noexcept { return FData; }
  std::basic_string_view<CharT> View() const noexcept { return {FData, FLen}; }

 private:
  static constexpr std::size_t LocalSize = 256;
  void Grow(std::size_t extra) {
    if (extra > MaxTextLength - FLen) throw EOutOfMemory(SysConst::SOutOfMemory);
    std::size_t cap = FCap * 2;
    if (cap < FLen + extra) cap = FLen + extra;
    if (cap > MaxTextLength) cap = MaxTextLength;
    CharT* p = new CharT[cap];
    std::memcpy(p, FData, FLen * sizeof(CharT));
    if (FData != FLocal) delete[] FData;
    FData = p;
    FCap = cap;
  }

  CharT FLocal[LocalSize];
  CharT* FData = FLocal;
  std::size_t FLen = 0;
  std::size_t FCap = LocalSize;
};

// A separator or currency character in the buffer's width: 8-bit text is code page 1252.
template <class CharT>
inline CharT NarrowChar(char16_t c) noexcept {
  if constexpr (sizeof(CharT) == 2) {
    return c;
  } else {
    const int b = Cp1252FromChar(c);
    return b < 0 ? '?' : static_cast<char>(b);
  }
}

// The number a format routine works on: a double or an exact currency value.
struct TFloatSource {
  bool IsCurrency = false;
  double D = 0;
  Currency C{};
  void ToDecimal(TFloatRec& rec, int precision, int decimals) const noexcept {
    if (IsCurrency) FloatToDecimal(rec, C, precision, decimals);
    else FloatToDecimal(rec, D, precision, decimals);
  }
};

// The runtime's FloatToText, appended to a buffer.
template <class CharT>
void AppendFloatText(TTextBuffer<CharT>& out, const TFloatSource& v, TFloatFormat format, int precision,
                     int digits, const TFormatSettings& fs);
extern template void AppendFloatText<char16_t>(TTextBuffer<char16_t>&, const TFloatSource&, TFloatFormat, int, int,
                                               const TFormatSettings&);
extern template void AppendFloatText<char>(TTextBuffer<char>&, const TFloatSource&, TFloatFormat, int, int,
                                           const TFormatSettings&);

// Decimal digits of V into Buf (at least 20 bytes) from its end backwards; returns the first digit.
inline char* UIntToDigits(uint64_t v, char* bufEnd) noexcept {
  char* p = bufEnd;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  return p;
}

// Upper-case hexadecimal digits of V backwards from BufEnd (at least 16 bytes).
inline char* UIntToHexDigits(uint64_t v, char* bufEnd) noexcept {
  static constexpr char Hex[] = "0123456789ABCDEF";
  char* p = bufEnd;
  do {
    *--p = Hex[v & 15];
    v >>= 4;
  } while (v);
  return p;
}

// A message with its first "%s" replaced by Arg (for the routines that Format itself relies on).
UnicodeString MessageWith(const char16_t* templ, std::u16string_view arg);

}  // namespace Vesk::Detail
