/*
 * Runs every bit-counter test over the 8-, 16-, 32- and 64-bit counters through a typed suite.
 * Update adds each set bit of a word to that bit's count, and GetCount(n) reads it back.
 * MaskedUpdate counts only bits not yet in Mask, until MaskClear empties the mask. Bit numbers at
 * or above Width throw EIntegerList.
 */
#include "Utils/uclsBitCounters.h"

#include <gtest/gtest.h>

#include <random>

#include "Utils/uclsUtilsExceptions.h"

namespace Vesk {
namespace {

template <class T>
class BitCounterTest : public ::testing::Test {};

using TCounters = ::testing::Types<TBitCounter8, TBitCounter16, TBitCounter32, TBitCounter64>;
TYPED_TEST_SUITE(BitCounterTest, TCounters);

// The word type is taken from Mask's return type, so each counter is fed words of its own width.
template <class TCounter>
using TWordOf = decltype(std::declval<TCounter>().Mask());

TYPED_TEST(BitCounterTest, EachBitCountsIntoItsOwnCounterOnly) {
  using TWord = TWordOf<TypeParam>;
  constexpr uint32_t width = TypeParam::Width;
  for (uint32_t bit = 0; bit < width; ++bit) {
    TypeParam counter;
    counter.Update(static_cast<TWord>(TWord(1) << bit));
    counter.Update(static_cast<TWord>(TWord(1) << bit));
    for (uint32_t n = 0; n < width; ++n) ASSERT_EQ(counter.GetCount(uint8_t(n)), n == bit ? 2u : 0u) << "bit " << bit << " counter " << n;
  }
}

TYPED_TEST(BitCounterTest, RandomWordsMatchPerBitReference) {
  using TWord = TWordOf<TypeParam>;
  constexpr uint32_t width = TypeParam::Width;
  std::mt19937_64 rng(3);
  TypeParam counter;
  uint64_t expected[64] = {};
  for (int i = 0; i < 2000; ++i) {
    // Sparse words too, so that skipped zero nibbles are exercised.
    TWord v = static_cast<TWord>(i % 3 == 0 ? rng() & rng() & rng() : rng());
    counter.Update(v);
    for (uint32_t n = 0; n < width; ++n) expected[n] += (uint64_t(v) >> n) & 1;
  }
  counter.Update(0);
  counter.Update(static_cast<TWord>(~TWord(0)));
  // The +1 comes from the all-ones word; Update(0) adds nothing.
  for (uint32_t n = 0; n < width; ++n) EXPECT_EQ(counter.GetCount(uint8_t(n)), expected[n] + 1) << n;
}

TYPED_TEST(BitCounterTest, BitNumberAtOrBeyondWidthIsRejected) {
  TypeParam counter;
  EXPECT_EQ(counter.GetCount(uint8_t(TypeParam::Width - 1)), 0u);
  EXPECT_THROW(counter.GetCount(uint8_t(TypeParam::Width)), EIntegerList);
  EXPECT_THROW(counter.GetCount(255), EIntegerList);
}

TYPED_TEST(BitCounterTest, MaskedUpdateCountsOnlyBitsNotSeenSinceMaskClear) {
  TypeParam counter;
  counter.MaskedUpdate(0b0110);
  // The first call counts bits 1 and 2, the second only bit 0, the third nothing, leaving each
  // count at 1.
  counter.MaskedUpdate(0b0011);  // bit 1 already seen
  counter.MaskedUpdate(0b0110);  // nothing new
  EXPECT_EQ(counter.GetCount(0), 1u);
  EXPECT_EQ(counter.GetCount(1), 1u);
  EXPECT_EQ(counter.GetCount(2), 1u);
  EXPECT_EQ(counter.Mask(), 0b0111);
  counter.MaskClear();
  EXPECT_EQ(counter.Mask(), 0);
  counter.MaskedUpdate(0b0011);
  // After MaskClear, bits 0 and 1 count again while bit 2 stays at 1.
  EXPECT_EQ(counter.GetCount(0), 2u);
  EXPECT_EQ(counter.GetCount(1), 2u);
  EXPECT_EQ(counter.GetCount(2), 1u);
  // Update ignores the mask.
  counter.Update(0b0001);
  EXPECT_EQ(counter.GetCount(0), 3u);
}

TEST(BitCounter, ExamplesOfTheWidths) {
  TBitCounter64 c64;
  c64.Update(uint64_t(1) << 40);
  for (uint8_t n = 0; n < 64; ++n) EXPECT_EQ(c64.GetCount(n), n == 40 ? 1u : 0u);
  TBitCounter8 c8;
  c8.Update(0xFF);
  for (uint8_t n = 0; n < 8; ++n) EXPECT_EQ(c8.GetCount(n), 1u);
  try {
    c8.GetCount(8);
    FAIL() << "no exception";
  } catch (const EIntegerList& e) {
    EXPECT_EQ(e.Message(), u"Invalid bit number: 8 (bits 0..7 are counted)");
  }
}

}  // namespace
}  // namespace Vesk
