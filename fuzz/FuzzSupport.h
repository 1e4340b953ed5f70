// What the fuzz targets share: reading the input, UTF-8 to UTF-16, a chunked character provider.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <string_view>

#include "Platform/Core/Interfaces.h"
#include "Utils/uclsStringUtils.h"

// A broken property: reported and aborted, which libFuzzer records as a crash with its input.
#define MORVANE_FUZZ_REQUIRE(Condition)                                                            \
  do {                                                                                             \
    if (!(Condition)) {                                                                            \
      std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #Condition); \
      std::abort();                                                                                \
    }                                                                                              \
  } while (false)

namespace Vesk::Fuzz {

// Reads the input front to back.
class TInput {
 public:
  TInput(const uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}
  uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
  // The bytes up to the next Separator (which is skipped) or the end.
  std::string_view Until(uint8_t Separator) {
    const std::size_t start = FPos;
    while (FPos < FSize && FData[FPos] != Separator) ++FPos;
    const std::string_view r(reinterpret_cast<const char*>(FData) + start, FPos - start);
    if (FPos < FSize) ++FPos;
    return r;
  }
  std::string_view Rest() {
    const std::string_view r(reinterpret_cast<const char*>(FData) + FPos, FSize - FPos);
    FPos = FSize;
    return r;
  }

 private:
  const uint8_t* FData;
  std::size_t FSize;
  std::size_t FPos = 0;
};

// UTF-8 to UTF-16 (one- to three-byte forms); a byte outside a whole sequence stands for itself, so that
// every byte string is some text and lone surrogates stay reachable.
inline std::u16string Wide(std::string_view S) {
  std::u16string r;
  r.reserve(S.size());
  const auto byte = [S](std::size_t i) { return i < S.size() ? static_cast<unsigned>(static_cast<unsigned char>(S[i])) : 0u; };
  const auto follows = [&byte](std::size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
  for (std::size_t i = 0; i < S.size(); ++i) {
    const unsigned b = byte(i);
    if (b >= 0xC0 && b < 0xE0 && follows(i + 1)) {
      r += static_cast<char16_t>(((b & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu));
      i += 1;
    } else if (b >= 0xE0 && b < 0xF0 && follows(i + 1) && follows(i + 2)) {
      r += static_cast<char16_t>(((b & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu));
      i += 2;
    } else {
      r += static_cast<char16_t>(b);
    }
  }
  return r;
}

// Serves a text in chunks of a fixed size (the last may be shorter; an empty text is one empty chunk).
template <class CharT>
class TChunkedProvider : public TInterfacedObject, public IBasicCharacterIndexProvider<CharT> {
 public:
  TChunkedProvider(std::basic_string_view<CharT> Text, int32_t ChunkSize) : FText(Text), FChunkSize(ChunkSize) {}
  bool GetNextChunk(const CharT*& Buffer, int32_t& StartIndex, int32_t& Count) override {
    const int32_t length = static_cast<int32_t>(FText.size());
    Buffer = FText.data() + FNext;
    StartIndex = FNext;
    Count = std::min(FChunkSize, length - FNext);
    FNext += Count;
    return FNext < length;
  }
  bool GetPendingCount(int32_t& Count) override {
    Count = 0;
    return false;
  }

 private:
  std::basic_string_view<CharT> FText;
  int32_t FChunkSize;
  int32_t FNext = 0;
};

// The chunk sizes an input selects with three bits; 0 is the whole text at once.
inline constexpr int32_t cChunkSizes[8] = {0, 1, 2, 3, 5, 8, 13, 64};

}  // namespace Vesk::Fuzz
