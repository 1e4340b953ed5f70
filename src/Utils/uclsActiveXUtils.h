// TSafeArrayStream: the data of a SAFEARRAY as the memory of a stream, read and written in place.
//
// While a stream exposes an array it holds one data lock on it (SafeArrayAccessData), so the array
// cannot be resized or destroyed under it; the stream never owns or destroys the array. The size is
// the element size times the element counts of every dimension; arrays of strings, interfaces or
// Variants are refused, since their bytes are objects, not data.
#pragma once

#include "Platform/Classes/Streams.h"
#include "Platform/Variants/SafeArrays.h"

namespace Vesk {

class TSafeArrayStream : public TCustomMemoryStream {
  VESK_CLASS(TSafeArrayStream, TCustomMemoryStream)
  TSafeArrayStream() noexcept = default;
  ~TSafeArrayStream() override;

  // Exposes SafeArray's data as the stream's memory (the position stays). False, with the stream
  // unchanged, for an array that cannot be locked, one of strings, interfaces or Variants, one whose
  // bounds cannot be read, or one whose size overflows. A failing element-type query raises
  // EOleSysError; the array is then unlocked and not kept.
  bool SetSafeArray(PSafeArray SafeArray);
  // Releases the current array; size and position become 0.
  void Clear() noexcept;

  PSafeArray SafeArray() const noexcept { return FSafeArray; }

 private:
  PSafeArray FSafeArray = nullptr;
};

}  // namespace Vesk
