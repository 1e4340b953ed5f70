// Bit counters: for words of 8, 16, 32 or 64 bits, one 64-bit counter per bit position that counts how
// often the bit was set.
#pragma once

#include <cstdint>

#include "Platform/Core/Objects.h"

namespace Vesk {

namespace Detail {
// Raises EIntegerList for a bit number at or beyond the width of the counted words.
[[noreturn]] void RaiseInvalidBitNumber(uint32_t BitNr, uint32_t Width);
}  // namespace Detail

template <class TWord>
class TBitCounter : public TObject {
 public:
  static constexpr uint32_t Width = sizeof(TWord) * 8;

  // Adds 1 to the counter of every bit that is set in Value.
  void Update(TWord Value) noexcept { Count(Value); }
  // Counts only the bits of Value that were not yet seen since the last MaskClear, then remembers them.
  void MaskedUpdate(TWord Value) noexcept {
    Count(static_cast<TWord>(Value & ~FMask));
    FMask = static_cast<TWord>(FMask | Value);
  }
  void MaskClear() noexcept { FMask = 0; }
  uint64_t GetCount(uint8_t BitNr) const {
    if (BitNr >= Width) Detail::RaiseInvalidBitNumber(BitNr, Width);
    return FCounters[BitNr];
  }
  TWord Mask() const noexcept { return FMask; }

 private:
  // Nibble by nibble; zero nibbles, the common case in sparse words, cost one test each.
  void Count(TWord Value) noexcept {
    uint64_t* counter = FCounters;
    for (uint64_t v = Value; v != 0; v >>= 4, counter += 4) {
      const unsigned nibble = static_cast<unsigned>(v & 15u);
      if (nibble == 0) continue;
      counter[0] += nibble & 1u;
      counter[1] += (nibble >> 1) & 1u;
      counter[2] += (nibble >> 2) & 1u;
      counter[3] += nibble >> 3;
    }
  }

  uint64_t FCounters[Width] = {};
  TWord FMask = 0;
};

class TBitCounter8 final : public TBitCounter<uint8_t> {
  VESK_CLASS(TBitCounter8, TObject)
};
class TBitCounter16 final : public TBitCounter<uint16_t> {
  VESK_CLASS(TBitCounter16, TObject)
};
class TBitCounter32 final : public TBitCounter<uint32_t> {
  VESK_CLASS(TBitCounter32, TObject)
};
class TBitCounter64 final : public TBitCounter<uint64_t> {
  VESK_CLASS(TBitCounter64, TObject)
};

}  // namespace Vesk
