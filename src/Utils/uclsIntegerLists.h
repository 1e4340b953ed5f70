// Growable arrays of 8- to 64-bit integers that scripts fill element by element or straight from a
// stream, and the digit list that turns into a decimal number.
#pragma once

#include <cstdint>

#include "Platform/Core/Objects.h"
#include "Utils/uclsDecimalUtils.h"

namespace Vesk {

class TStream;

class TIntegerList : public TObject {
  VESK_CLASS(TIntegerList, TObject)
  TIntegerList() noexcept = default;
  TIntegerList(const TIntegerList&) = delete;
  TIntegerList& operator=(const TIntegerList&) = delete;

  uint32_t Count() const noexcept { return FCount; }
  uint32_t Capacity() const noexcept { return FCapacity; }
  // Reallocates the array to Value elements; raises EIntegerList "Invalid capacity: %u" below Count.
  virtual void SetCapacity(uint32_t Value) = 0;

 protected:
  // The capacity after the next growth step: large steps, so that appending rarely reallocates.
  uint32_t NextCapacity() const;
  // Raises EIntegerList "Invalid list index: %u" unless Index is below Count.
  void CheckIndex(uint32_t Index) const;
  void CheckCapacity(uint32_t Value) const;
  // Makes room for Count more elements (exactly, when the array is too small) for a stream read.
  void PrepareRead(uint32_t Count);

  uint32_t FCount = 0;
  uint32_t FCapacity = 0;
};

// The typed lists share one implementation; each concrete class fixes the element type.
template <class T>
class TTypedIntegerList : public TIntegerList {
 public:
  using TElement = T;

  ~TTypedIntegerList() override;

  uint32_t Add(T Value) {
    if (FCount == FCapacity) SetCapacity(NextCapacity());
    FArray[FCount] = Value;
    return FCount++;
  }
  T GetValue(uint32_t Index) const {
    CheckIndex(Index);
    return FArray[Index];
  }
  void SetValue(uint32_t Index, T Value) {
    CheckIndex(Index);
    FArray[Index] = Value;
  }
  // Appends Count elements read from Stream as raw little-endian items; raises EIntegerList "Error
  // reading stream" when the stream ends early, leaving Count as it was.
  void AddFromStream(TStream& Stream, uint32_t Count);
  void SetCapacity(uint32_t Value) override;

 protected:
  T* FArray = nullptr;
};

extern template class TTypedIntegerList<uint8_t>;
extern template class TTypedIntegerList<uint16_t>;
extern template class TTypedIntegerList<uint32_t>;
extern template class TTypedIntegerList<uint64_t>;
extern template class TTypedIntegerList<int8_t>;
extern template class TTypedIntegerList<int16_t>;
extern template class TTypedIntegerList<int32_t>;
extern template class TTypedIntegerList<int64_t>;

class TListUInt8 : public TTypedIntegerList<uint8_t> {
  VESK_CLASS(TListUInt8, TIntegerList)
};
class TListUInt16 final : public TTypedIntegerList<uint16_t> {
  VESK_CLASS(TListUInt16, TIntegerList)
};
class TListUInt32 final : public TTypedIntegerList<uint32_t> {
  VESK_CLASS(TListUInt32, TIntegerList)
};
class TListUInt64 final : public TTypedIntegerList<uint64_t> {
  VESK_CLASS(TListUInt64, TIntegerList)
};
class TListInt8 final : public TTypedIntegerList<int8_t> {
  VESK_CLASS(TListInt8, TIntegerList)
};
class TListInt16 final : public TTypedIntegerList<int16_t> {
  VESK_CLASS(TListInt16, TIntegerList)
};
class TListInt32 final : public TTypedIntegerList<int32_t> {
  VESK_CLASS(TListInt32, TIntegerList)
};
class TListInt64 final : public TTypedIntegerList<int64_t> {
  VESK_CLASS(TListInt64, TIntegerList)
};

// Decimal digits, most significant first. Only Add checks the digit; SetValue stores any byte, as on
// every byte list.
class TDigitList final : public TListUInt8 {
  VESK_CLASS(TDigitList, TListUInt8)
  // Raises EIntegerList "Digit %d is not within the range of 0..9" for a value above 9.
  uint32_t Add(uint8_t Value);
  // The number digits x 10^Exponent (Exponent is the power of ten of the last digit); leading zero
  // digits do not change it, and an empty list gives zero. Raises EIntegerList when an element is not
  // a digit (SetValue does not check) and when the number lies beyond the exponent range of a decimal.
  TDecimal GetDecimal(int16_t Exponent, bool IsNegative) const;
};

}  // namespace Vesk
