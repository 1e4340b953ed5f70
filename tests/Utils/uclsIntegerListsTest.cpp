/*
 * Tests the integer lists: typed lists with 8- to 64-bit signed and unsigned elements, and the
 * digit list that turns its digits into a decimal. One typed suite runs the same checks on every
 * element type: add, get and set, capacity limits, and appending items read from a stream.
 * Separate tests cover how capacity grows, streams that deliver only a few bytes per read, and the
 * digit list's range check and its conversion to TDecimal. Failures are expected as EIntegerList,
 * with the message checked where it carries the bad value. A failed stream read must leave the
 * list's count and values as they were.
 */
#include "Utils/uclsIntegerLists.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "Platform/Classes/Streams.h"
#include "Utils/uclsUtilsExceptions.h"

namespace Vesk {
namespace {

template <class T>
class TypedListTest : public ::testing::Test {};

using TLists = ::testing::Types<TListUInt8, TListUInt16, TListUInt32, TListUInt64, TListInt8, TListInt16, TListInt32,
                                TListInt64>;
TYPED_TEST_SUITE(TypedListTest, TLists);

TYPED_TEST(TypedListTest, AddGetSetKeepEveryValueOfTheElementType) {
  using T = typename TypeParam::TElement;
  TypeParam list;
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.Capacity(), 0u);
  // For unsigned types T(-1) wraps to the maximum and min() is 0, so the values repeat but the
  // checks still hold.
  const std::vector<T> values = {T(5), std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0), T(-1)};
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(list.Add(values[i]), i);
  EXPECT_EQ(list.Count(), values.size());
  // The first Add reserves 16384 slots in one step, even though only five items are stored.
  EXPECT_EQ(list.Capacity(), 16384u);
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(list.GetValue(uint32_t(i)), values[i]);
  list.SetValue(1, T(7));
  EXPECT_EQ(list.GetValue(1), T(7));
  EXPECT_EQ(list.GetValue(2), std::numeric_limits<T>::max());
}

TYPED_TEST(TypedListTest, IndexAtOrAboveCountIsRejected) {
  using T = typename TypeParam::TElement;
  TypeParam list;
  EXPECT_THROW(list.GetValue(0), EIntegerList);
  list.Add(T(5));
  try {
    list.GetValue(1);
    FAIL() << "no exception";
  } catch (const EIntegerList& e) {
    EXPECT_EQ(e.Message(), u"Invalid list index: 1");
  }
  // Inside the capacity but beyond the count is still out of range.
  EXPECT_THROW(list.SetValue(100, T(1)), EIntegerList);
  // The largest uint32_t index must be rejected like any other index at or above Count.
  EXPECT_THROW(list.GetValue(std::numeric_limits<uint32_t>::max()), EIntegerList);
  EXPECT_EQ(list.GetValue(0), T(5));
}

TYPED_TEST(TypedListTest, CapacityCanShrinkToCountButNotBelow) {
  using T = typename TypeParam::TElement;
  TypeParam list;
  for (int i = 0; i < 3; ++i) list.Add(T(i + 1));
  try {
    list.SetCapacity(2);
    FAIL() << "no exception";
  } catch (const EIntegerList& e) {
    EXPECT_EQ(e.Message(), u"Invalid capacity: 2");
  }
  // A refused SetCapacity leaves the capacity unchanged.
  EXPECT_EQ(list.Capacity(), 16384u);
  list.SetCapacity(3);
  EXPECT_EQ(list.Capacity(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list.GetValue(uint32_t(i)), T(i + 1));
  // A full list grows on the next Add.
  EXPECT_EQ(list.Add(T(9)), 3u);
  // After capacity was trimmed to 3, growth goes back up to 16384 rather than doubling 3.
  EXPECT_EQ(list.Capacity(), 16384u);
  TypeParam empty;
  empty.SetCapacity(10);
  // An empty list may go down to capacity 0.
  empty.SetCapacity(0);
  EXPECT_EQ(empty.Capacity(), 0u);
}

TEST(IntegerList, GrowsInLargeStepsThenDoublesThenBySixteenths) {
  TListUInt8 list;
  std::vector<uint32_t> capacities;
  for (uint32_t i = 0; i < 300000; ++i) {
    list.Add(uint8_t(i));
    if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
  }
  // Capacity doubles from 16384 up to 262144, then grows by a sixteenth each time. For example,
  // 262144 + 16384 = 278528, and 278528 + 17408 = 295936. The last step, 314432, is the first
  // capacity that holds all 300000 items.
  const std::vector<uint32_t> expected = {16384, 32768, 65536, 131072, 262144, 278528, 295936, 314432};
  EXPECT_EQ(capacities, expected);
  // A stride of 997 samples positions across every growth step. uint8_t(i) wraps modulo 256,
  // matching what Add stored.
  for (uint32_t i = 0; i < 300000; i += 997) ASSERT_EQ(list.GetValue(i), uint8_t(i));
}

TEST(DigitList, AddAcceptsOnlyDigits) {
  TDigitList list;
  EXPECT_EQ(list.Add(9), 0u);
  EXPECT_EQ(list.Add(0), 1u);
  try {
    list.Add(10);
    FAIL() << "no exception";
  } catch (const EIntegerList& e) {
    EXPECT_EQ(e.Message(), u"Digit 10 is not within the range of 0..9");
  }
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.GetValue(0), 9);
  // Overwriting is the byte list's own: no digit check, and the index check still holds.
  list.SetValue(1, 255);
  EXPECT_EQ(list.GetValue(1), 255);
  EXPECT_THROW(list.SetValue(2, 1), EIntegerList);
  // Scripts see the digit list as a byte list and an integer list.
  EXPECT_TRUE(list.Is<TListUInt8>());
  EXPECT_TRUE(list.Is<TIntegerList>());
  EXPECT_EQ(list.ClassName(), u"TDigitList");
}

template <class T>
void WriteItems(TStream& stream, const std::vector<T>& items) {
  for (T v : items) {
    uint8_t bytes[sizeof(T)];
    // Shifting by 8 * i takes byte i, lowest byte first. Only the low sizeof(T) bytes are written,
    // so sign extension in the uint64_t cast does no harm.
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = uint8_t(uint64_t(v) >> (8 * i));  // little-endian
    stream.WriteBuffer(bytes, sizeof(T));
  }
}

TYPED_TEST(TypedListTest, AddFromStreamAppendsLittleEndianItems) {
  using T = typename TypeParam::TElement;
  const std::vector<T> items = {T(1), std::numeric_limits<T>::max(), std::numeric_limits<T>::min(), T(0x5A)};
  TMemoryStream stream;
  WriteItems(stream, items);
  stream.SetPosition(0);
  TypeParam list;
  list.Add(T(42));
  // Trimming capacity to the count forces AddFromStream to grow. The list must then reach exactly
  // 1 + 4 slots, not the usual 16384.
  list.SetCapacity(1);
  list.AddFromStream(stream, uint32_t(items.size()));
  EXPECT_EQ(list.Count(), 1 + items.size());
  EXPECT_EQ(list.Capacity(), 1 + items.size());  // exactly what the read needs
  EXPECT_EQ(list.GetValue(0), T(42));
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(list.GetValue(uint32_t(1 + i)), items[i]) << i;
  // A count of zero appends nothing.
  list.AddFromStream(stream, 0);
  EXPECT_EQ(list.Count(), 1 + items.size());
}

TYPED_TEST(TypedListTest, TruncatedStreamLeavesTheListAsItWas) {
  using T = typename TypeParam::TElement;
  TMemoryStream stream;
  WriteItems(stream, std::vector<T>{T(3), T(4)});
  stream.WriteBuffer("x", 1);  // one byte short of three items for every element size above 1
  stream.SetPosition(0);
  TypeParam list;
  list.Add(T(9));
  // For one-byte elements the stray byte completes a third item, so four items are requested to
  // make the read fall short.
  const uint32_t asked = sizeof(T) == 1 ? 4 : 3;
  try {
    list.AddFromStream(stream, asked);
    FAIL() << "no exception";
  } catch (const EIntegerList& e) {
    EXPECT_EQ(e.Message(), u"Error reading stream");
  }
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.GetValue(0), T(9));
  EXPECT_THROW(list.GetValue(1), EIntegerList);
}

TEST(IntegerList, StreamOfTenBytesCannotFillThreeCardinals) {
  TMemoryStream stream;
  stream.WriteBuffer("0123456789", 10);
  stream.SetPosition(0);
  TListUInt32 list;
  // Ten bytes hold two whole four-byte items and part of a third. Neither of the two complete
  // items is kept.
  EXPECT_THROW(list.AddFromStream(stream, 3), EIntegerList);
  EXPECT_EQ(list.Count(), 0u);
}

// Hands out at most three bytes per call, as a pipe may.
class TTrickleStream : public TMemoryStream {
 public:
  // Capping each read at three bytes makes AddFromStream call Read repeatedly until all the bytes
  // have arrived.
  int64_t Read(void* buffer, int64_t count) override { return TMemoryStream::Read(buffer, std::min<int64_t>(count, 3)); }
};

TEST(IntegerList, StreamDeliveringInPiecesIsReadCompletely) {
  TTrickleStream stream;
  const std::vector<int64_t> items = {-1, 1234567890123, 7};
  WriteItems(stream, items);
  stream.SetPosition(0);
  TListInt64 list;
  // The 24 bytes arrive in eight reads of three.
  list.AddFromStream(stream, 3);
  ASSERT_EQ(list.Count(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(list.GetValue(i), items[i]);
}

TEST(IntegerList, CountBeyondTheListRangeIsRejectedBeforeReading) {
  TMemoryStream stream;
  stream.WriteBuffer("abcd", 4);
  stream.SetPosition(0);
  TListUInt8 list;
  list.Add(1);
  // A count of 1 plus the uint32_t maximum exceeds the list's range. Unchanged capacity and stream
  // position show it is refused before anything grows or is read.
  EXPECT_THROW(list.AddFromStream(stream, std::numeric_limits<uint32_t>::max()), EIntegerList);
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.Capacity(), 16384u);
  EXPECT_EQ(stream.Position(), 0);
}

// The resulting value is the digits read as an integer times ten to the exponent. For example, {1,
// 2, 5} with exponent -2 gives 1.25.
TDecimal DecimalOf(const std::vector<uint8_t>& digits, int16_t exponent, bool negative = false) {
  TDigitList list;
  for (uint8_t d : digits) list.Add(d);
  return list.GetDecimal(exponent, negative);
}

TDecimal Parse(const char16_t* text) {
  TDecimal d;
  EXPECT_TRUE(d.FromString(text)) << ToUTF8(UnicodeString(text));
  return d;
}

TEST(DigitList, GetDecimalIgnoresLeadingZeros) {
  struct TCase {
    std::vector<uint8_t> Digits;
    int16_t Exponent;
    bool Negative;
    const char16_t* Expected;
  } cases[] = {
      {{0, 1, 2}, 0, false, u"12"},
      {{0, 1, 2}, 5, false, u"1200000"},
      {{0, 0, 1, 2}, 5, false, u"1200000"},
      {{1, 2, 5}, -2, false, u"1.25"},
      {{4, 2}, 0, true, u"-42"},
      {{0, 0, 0, 3}, -3, false, u"0.003"},
      {{1, 0, 0}, 0, false, u"100"},
  };
  for (const TCase& c : cases) EXPECT_EQ(DecimalOf(c.Digits, c.Exponent, c.Negative), Parse(c.Expected)) << ToUTF8(UnicodeString(c.Expected));
  // An empty list, one zero and three zeros all give the default TDecimal, despite the negative
  // flag and exponent 7.
  for (const auto& zeros : {std::vector<uint8_t>{}, std::vector<uint8_t>{0}, std::vector<uint8_t>{0, 0, 0}}) {
    TDecimal d = DecimalOf(zeros, 7, true);
    EXPECT_TRUE(d.IsZero());
    EXPECT_EQ(d, TDecimal());
  }
}

TEST(DigitList, GetDecimalRoundsOnTheThirtyThirdDigit) {
  std::vector<uint8_t> nines(33, 9);
  nines.insert(nines.begin(), 0);  // a leading zero must not shift the rounding position
  // Only 32 of the 33 nines are kept. The 33rd rounds them up, carrying into a 1 followed by 33
  // zeros.
  EXPECT_EQ(DecimalOf(nines, 0), Parse(u"1000000000000000000000000000000000"));
}

TEST(DigitList, GetDecimalRejectsNonDigitsAndExponentsBeyondTheDecimal) {
  TDigitList list;
  list.Add(1);
  list.Add(2);
  list.SetValue(1, 12);  // SetValue does not check digits
  try {
    list.GetDecimal(0, false);
    FAIL() << "a non-digit became part of a decimal";
  } catch (const EIntegerList& e) {
    EXPECT_EQ(e.Message(), u"Digit 12 is not within the range of 0..9");
  }

  // With a single digit, the int16_t minimum exponent is refused and the maximum is accepted.
  EXPECT_THROW(DecimalOf({1}, std::numeric_limits<int16_t>::min()), EIntegerList);
  EXPECT_NO_THROW(DecimalOf({1}, std::numeric_limits<int16_t>::max()));
  std::vector<uint8_t> many(40000, 1);
  // Forty thousand ones at exponent 0 lie beyond the range of TDecimal.
  EXPECT_THROW(DecimalOf(many, 0), EIntegerList);
  // The same number of digits is fine when the exponent brings the value back into range.
  TDecimal d = DecimalOf(many, -32000);
  // The first 32 ones are kept, filling both words. The 33rd digit is a 1, so nothing rounds up.
  EXPECT_EQ(d.RecHighValue, 0x1111111111111111u);
  EXPECT_EQ(d.RecLowValue, 0x1111111111111111u);
  // The 39968 digits that were dropped are added to the exponent: -32000 + 39968 = 7968.
  EXPECT_EQ(d.RecExponent, -32000 + 40000 - 32);
  EXPECT_EQ(d.RecSign, 1);
}

}  // namespace
}  // namespace Vesk
