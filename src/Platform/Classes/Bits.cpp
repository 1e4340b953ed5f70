#include "Platform/Classes/Bits.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "Platform/Classes/ClassesConsts.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

using namespace ClassesConsts;

namespace {

constexpr int32_t BitsPerWord = 64;

int32_t WordsFor(int32_t bits) noexcept {
  return static_cast<int32_t>((static_cast<int64_t>(bits) + BitsPerWord - 1) / BitsPerWord);
}

// The most words a set can ever need: Size is an Int32.
constexpr int32_t MaxWords = static_cast<int32_t>((static_cast<int64_t>(INT32_MAX) + BitsPerWord - 1) / BitsPerWord);

}  // namespace

TBits::~TBits() { std::free(FWords); }

void TBits::Error() { throw EBitsError(SBitsIndexError); }

void TBits::SetSize(int32_t Value) {
  if (Value < 0) Error();
  if (Value == FSize) return;
  const int32_t oldWords = WordsFor(FSize);
  const int32_t newWords = WordsFor(Value);

  if (Value < FSize) {
    // Clear what is dropped, so that bits that come back later read as clear.
    if (Value % BitsPerWord != 0) FWords[newWords - 1] &= (uint64_t(1) << (Value % BitsPerWord)) - 1;
    std::fill(FWords + newWords, FWords + oldWords, uint64_t(0));
    FSize = Value;
    if (newWords < FWordCapacity / 2) {
      if (newWords == 0) {
        std::free(FWords);
        FWords = nullptr;
      } else if (auto* p = static_cast<uint64_t*>(std::realloc(FWords, sizeof(uint64_t) * std::size_t(newWords)))) {
        FWords = p;
      } else {
        return;  // keeping the larger block is harmless
      }
      FWordCapacity = newWords;
    }
    return;
  }

  if (newWords > FWordCapacity) {
    // Grow by half again, so that setting bit after bit past the end stays linear.
    const int32_t wanted = std::max(newWords, std::min(MaxWords, FWordCapacity + FWordCapacity / 2));
    auto* p = static_cast<uint64_t*>(std::realloc(FWords, sizeof(uint64_t) * std::size_t(wanted)));
    if (!p) throw EOutOfMemory(SysConst::SOutOfMemory);
    std::fill(p + FWordCapacity, p + wanted, uint64_t(0));
    FWords = p;
    FWordCapacity = wanted;
  }
  FSize = Value;
}

bool TBits::Bits(int32_t Index) const {
  if (Index < 0 || Index >= FSize) Error();
  return (FWords[Index / BitsPerWord] >> (Index % BitsPerWord)) & 1u;
}

void TBits::SetBits(int32_t Index, bool Value) {
  if (Index < 0) Error();
  if (Index >= FSize) {
    // Bit MaxInt would need a size beyond what an Integer holds.
    if (Index == INT32_MAX) Error();
    SetSize(Index + 1);
  }
  const uint64_t mask = uint64_t(1) << (Index % BitsPerWord);
  if (Value)
    FWords[Index / BitsPerWord] |= mask;
  else
    FWords[Index / BitsPerWord] &= ~mask;
}

int32_t TBits::OpenBit() const noexcept {
  const int32_t words = WordsFor(FSize);
  for (int32_t i = 0; i < words; ++i) {
    if (FWords[i] != ~uint64_t(0)) {
      const int64_t bit = int64_t(i) * BitsPerWord + std::countr_one(FWords[i]);
      return bit < FSize ? static_cast<int32_t>(bit) : FSize;
    }
  }
  return FSize;
}

}  // namespace Vesk
