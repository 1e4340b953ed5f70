/*
 * Implements the growth, bounds checks, stream reading and release of the integer lists, and the
 * conversion of a digit list into a decimal. The untyped base decides sizes: NextCapacity for
 * single appends and PrepareRead for exact room before a stream read. The typed template owns the
 * realloc'd array that SetCapacity resizes. The eight element types are instantiated here to match
 * the header's extern declarations. TDigitList checks every digit again in GetDecimal, because
 * SetValue stores any byte.
 */
#include "Utils/uclsIntegerLists.h"

#include <bit>
#include <cstdlib>
#include <limits>

#include "Platform/Classes/Streams.h"
#include "Platform/Core/SysUtils.h"
#include "Utils/uclsUtilsExceptions.h"
#include "Utils/ucstUtilsMessages.h"

namespace Vesk {

static_assert(std::endian::native == std::endian::little, "stream items are read as little-endian in place");
static_assert(sizeof(std::size_t) >= 8, "element counts times element sizes must not overflow");

namespace {

// Growth sequence: 0 grows to 16384, then doubles up to 262144, then grows by a sixteenth.
constexpr uint32_t FirstCapacity = 16384;
constexpr uint32_t DoublingLimit = 262144;
constexpr uint32_t MaxElements = std::numeric_limits<uint32_t>::max();

}  // namespace

// ---- TIntegerList --------------------------------------------------------------------------------

uint32_t TIntegerList::NextCapacity() const {
  if (FCapacity < FirstCapacity) return FirstCapacity;
  if (FCapacity < DoublingLimit) return FCapacity * 2;
  // A list already holding the largest count cannot grow, so Add on it raises instead of wrapping.
  if (FCapacity == MaxElements) throw EIntegerList(SListFull, {MaxElements});
  // Computed in 64 bits, so it cannot wrap: 262144 grows to 278528. Near the top the result is
  // clamped to MaxElements, and the call after that raises.
  const uint64_t grown = uint64_t(FCapacity) + FCapacity / 16;
  return grown > MaxElements ? MaxElements : static_cast<uint32_t>(grown);
}

void TIntegerList::CheckIndex(uint32_t Index) const {
  if (Index >= FCount) throw EIntegerList(SInvalidListIndex, {Index});
}

void TIntegerList::CheckCapacity(uint32_t Value) const {
  if (Value < FCount) throw EIntegerList(SInvalidCapacity, {Value});
}

void TIntegerList::PrepareRead(uint32_t Count) {
  // The 64-bit sum keeps FCount + Count from wrapping before the limit check.
  const uint64_t needed = uint64_t(FCount) + Count;
  if (needed > MaxElements) throw EIntegerList(SListFull, {MaxElements});
  // An exact fit is a no-op because SetCapacity returns early on an equal value. For example,
  // FCount 10, Count 20 and capacity 16 set the capacity to 30.
  if (needed >= FCapacity) SetCapacity(static_cast<uint32_t>(needed));
}

// ---- TTypedIntegerList ---------------------------------------------------------------------------

template <class T>
TTypedIntegerList<T>::~TTypedIntegerList() {
  std::free(FArray);
  FArray = nullptr;
  FCount = 0;
  FCapacity = 0;
}

template <class T>
void TTypedIntegerList<T>::SetCapacity(uint32_t Value) {
  // Refusing a value below FCount means shrinking never drops stored elements.
  CheckCapacity(Value);
  if (Value == FCapacity) return;
  if (Value == 0) {
    std::free(FArray);
    FArray = nullptr;
  } else {
    // The static_assert on size_t keeps this product from overflowing for any uint32_t count.
    void* p = std::realloc(FArray, std::size_t(Value) * sizeof(T));
    // A failed realloc keeps the old block, so FArray and FCapacity stay valid.
    if (!p) throw EOutOfMemory(SysConst::SOutOfMemory);
    FArray = static_cast<T*>(p);
  }
  FCapacity = Value;
}

template <class T>
void TTypedIntegerList<T>::AddFromStream(TStream& Stream, uint32_t Count) {
  PrepareRead(Count);
  if (Count == 0) return;
  // Straight into the array behind the last element; a stream may deliver in several pieces.
  auto* target = reinterpret_cast<uint8_t*>(FArray + FCount);
  const int64_t bytes = int64_t(Count) * int64_t(sizeof(T));
  int64_t done = 0;
  while (done < bytes) {
    // Read may return fewer bytes than asked for, so the loop continues until all bytes arrive or
    // Read returns zero or less.
    const int64_t n = Stream.Read(target + done, bytes - done);
    if (n <= 0) break;
    done += n;
  }
  if (done != bytes) throw EIntegerList(SErrorReadingStream);
  // FCount grows only after a complete read. A short read leaves the count unchanged, though the
  // capacity may already have grown.
  FCount += Count;
}

template class TTypedIntegerList<uint8_t>;
template class TTypedIntegerList<uint16_t>;
template class TTypedIntegerList<uint32_t>;
template class TTypedIntegerList<uint64_t>;
template class TTypedIntegerList<int8_t>;
template class TTypedIntegerList<int16_t>;
template class TTypedIntegerList<int32_t>;
template class TTypedIntegerList<int64_t>;

// ---- TDigitList ----------------------------------------------------------------------------------

namespace {
void CheckDigit(uint8_t Value) {
  if (Value > 9) throw EIntegerList(SDigitOutOfRange, {int32_t(Value)});
}
}  // namespace

uint32_t TDigitList::Add(uint8_t Value) {
  CheckDigit(Value);
  return TListUInt8::Add(Value);
}

TDecimal TDigitList::GetDecimal(int16_t Exponent, bool IsNegative) const {
  for (uint32_t i = 0; i < FCount; ++i) CheckDigit(FArray[i]);
  // Leading zeros do not change the value: Exponent belongs to the last digit.
  uint32_t first = 0;
  while (first < FCount && FArray[first] == 0) ++first;
  const uint32_t count = FCount - first;
  if (count == 0) return TDecimal();

  // The decimal keeps the exponent of its 32nd digit; it must fit, including a carry of the rounding
  // on the 33rd digit.
  constexpr uint32_t Digits = 32;
  const uint8_t* digits = FArray + first;
  // This is the exponent of the 32nd digit. For example, 40 digits with Exponent -5 give -5 + 40 -
  // 32 = 3.
  int64_t exponent = int64_t(Exponent) + int64_t(count) - Digits;
  // Rounding on the 33rd digit adds a leading digit only when the first 32 are all nines. For
  // example, 33 nines round up to a 1 one place higher.
  if (count > Digits && digits[Digits] >= 5) {
    bool allNines = true;
    for (uint32_t i = 0; i < Digits && allNines; ++i) allNines = digits[i] == 9;
    if (allNines) ++exponent;
  }
  if (exponent < std::numeric_limits<int16_t>::min() || exponent > std::numeric_limits<int16_t>::max())
    throw EIntegerList(SDecimalOutOfRange, {count, int32_t(Exponent)});
  return TDecimal::Create(digits, static_cast<int32_t>(count), Exponent, IsNegative);
}

}  // namespace Vesk
