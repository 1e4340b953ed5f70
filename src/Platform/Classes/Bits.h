// TBits: a growable set of numbered bits.
#pragma once

#include <cstdint>

#include "Platform/Core/Exceptions.h"

namespace Vesk {

// Bits are numbered from 0 to Size - 1. Writing a bit at or beyond Size grows the set to hold it;
// reading one there, or any negative bit number or size, raises EBitsError.
class TBits : public TObject {
  VESK_CLASS(TBits, TObject)
  TBits() noexcept = default;
  TBits(const TBits&) = delete;
  TBits& operator=(const TBits&) = delete;
  ~TBits() override;

  int32_t Size() const noexcept { return FSize; }
  // New bits are clear; bits dropped by a smaller size are gone for good.
  void SetSize(int32_t Value);

  bool Bits(int32_t Index) const;
  void SetBits(int32_t Index, bool Value);

  // The first clear bit; Size when every bit is set.
  int32_t OpenBit() const noexcept;

 private:
  [[noreturn]] static void Error();

  // Words of 64 bits; bits at or beyond FSize are kept clear so that growing needs no clean-up.
  uint64_t* FWords = nullptr;
  int32_t FWordCapacity = 0;
  int32_t FSize = 0;
};

}  // namespace Vesk
