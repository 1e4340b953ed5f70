/*
 * Exercises TBits, a growable bit set, only through its public calls: Size, Bits, SetBits, SetSize
 * and OpenBit. OpenBit gives the lowest clear index, or Size when every bit is set. The cases
 * cover growth on write, range errors that must leave the contents unchanged, bits dropped by
 * shrinking, sizes around word edges, a random run checked against std::vector<bool>, and class
 * registration.
 */
#include "Platform/Classes/Bits.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace Vesk {
namespace {

// The bits of a set as a vector, read through the public getter.
std::vector<bool> Contents(const TBits& b) {
  std::vector<bool> r;
  // Reads each bit through Bits(i), so comparisons see only observable behaviour.
  for (int32_t i = 0; i < b.Size(); ++i) r.push_back(b.Bits(i));
  return r;
}

TEST(TBitsTest, NewSetIsEmptyAndGrowsOnWrite) {
  TBits b;
  EXPECT_EQ(b.Size(), 0);
  // An empty set has no clear bit, so OpenBit falls back to Size, here 0.
  EXPECT_EQ(b.OpenBit(), 0);

  b.SetBits(5, true);
  EXPECT_EQ(b.Size(), 6);
  // Growing to 6 fills indexes 0..4 with false, so the lowest clear bit stays 0.
  EXPECT_EQ(b.OpenBit(), 0);
  EXPECT_EQ(Contents(b), (std::vector<bool>{false, false, false, false, false, true}));

  for (int32_t i = 0; i <= 5; ++i) b.SetBits(i, true);
  // With all six bits set, OpenBit equals Size, 6.
  EXPECT_EQ(b.OpenBit(), 6);

  // Writing False past the end grows the set too.
  b.SetBits(9, false);
  EXPECT_EQ(b.Size(), 10);
  EXPECT_EQ(b.OpenBit(), 6);
  b.SetBits(3, false);
  EXPECT_EQ(b.OpenBit(), 3);
}

TEST(TBitsTest, BadIndexesAndSizesRaiseAndLeaveTheSetAsItWas) {
  struct Case {
    const char* what;
    std::function<void(TBits&)> op;
  };
  const Case cases[] = {
      {"read -1", [](TBits& b) { (void)b.Bits(-1); }},
      {"read Size", [](TBits& b) { (void)b.Bits(b.Size()); }},
      {"read MaxInt", [](TBits& b) { (void)b.Bits(INT32_MAX); }},
      {"read MinInt", [](TBits& b) { (void)b.Bits(INT32_MIN); }},
      {"write -1", [](TBits& b) { b.SetBits(-1, true); }},
      {"write MinInt", [](TBits& b) { b.SetBits(INT32_MIN, false); }},
      // Bit MaxInt would need Size MaxInt + 1, which no Integer holds.
      {"write MaxInt", [](TBits& b) { b.SetBits(INT32_MAX, true); }},
      {"size -1", [](TBits& b) { b.SetSize(-1); }},
      {"size MinInt", [](TBits& b) { b.SetSize(INT32_MIN); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBits b;
    // Every case starts from a set of Size 71 with bits 1 and 70 set, so a refused call is checked
    // against non-empty contents.
    b.SetBits(1, true);
    b.SetBits(70, true);
    const auto before = Contents(b);
    try {
      c.op(b);
      // Reached only when op returned normally, which counts as a failure.
      ADD_FAILURE() << "no exception";
    } catch (const EBitsError& e) {
      EXPECT_EQ(e.Message(), u"Bits index out of range");
    }
    // Proves a refused call neither resized nor altered any bit.
    EXPECT_EQ(Contents(b), before);
  }
}

TEST(TBitsTest, DroppedBitsComeBackClear) {
  TBits b;
  for (int32_t i = 0; i < 200; ++i) b.SetBits(i, true);
  b.SetSize(70);  // cuts inside the second word
  EXPECT_EQ(b.OpenBit(), 70);
  b.SetSize(200);
  // Indexes 70..199 must read false after shrinking and regrowing, not the true values they held
  // before.
  for (int32_t i = 0; i < 200; ++i) ASSERT_EQ(b.Bits(i), i < 70) << i;
  EXPECT_EQ(b.OpenBit(), 70);

  b.SetSize(0);
  EXPECT_EQ(b.OpenBit(), 0);
  b.SetSize(130);
  EXPECT_EQ(b.OpenBit(), 0);
  for (int32_t i = 0; i < 130; ++i) ASSERT_FALSE(b.Bits(i)) << i;
}

TEST(TBitsTest, OpenBitAtWordBoundaries) {
  // Sizes just below, at and above 64 and 128 put the last bit and the cleared bit on either side
  // of a word edge.
  for (int32_t size : {1, 63, 64, 65, 127, 128, 129, 1000}) {
    SCOPED_TRACE(size);
    TBits b;
    b.SetSize(size);
    for (int32_t i = 0; i < size; ++i) b.SetBits(i, true);
    EXPECT_EQ(b.OpenBit(), size);
    // Clears k, checks it is found, then sets it again; for size 1 all three indexes are 0.
    for (int32_t k : {0, size / 2, size - 1}) {
      b.SetBits(k, false);
      EXPECT_EQ(b.OpenBit(), k);
      b.SetBits(k, true);
    }
  }
}

// Random sizes and writes against a plain vector<bool>.
TEST(TBitsTest, AgreesWithAModel) {
  // The fixed seed makes the 3000 steps reproducible.
  std::mt19937 rng(1234);
  TBits b;
  std::vector<bool> model;
  for (int step = 0; step < 3000; ++step) {
    // About one step in ten resizes to 0..299. The rest write an index up to 319, past the largest
    // resize, so writes also grow the set, with true two times in three.
    const int kind = int(rng() % 10);
    if (kind == 0) {
      const int32_t size = int32_t(rng() % 300);
      b.SetSize(size);
      model.resize(std::size_t(size), false);
    } else {
      const int32_t index = int32_t(rng() % 320);
      const bool value = rng() % 3 != 0;
      b.SetBits(index, value);
      if (std::size_t(index) >= model.size()) model.resize(std::size_t(index) + 1, false);
      model[std::size_t(index)] = value;
    }
    ASSERT_EQ(b.Size(), int32_t(model.size()));
    // Expected OpenBit from the model: the first false index, or the size when none is false.
    int32_t open = int32_t(model.size());
    for (std::size_t i = 0; i < model.size(); ++i)
      if (!model[i]) { open = int32_t(i); break; }
    ASSERT_EQ(b.OpenBit(), open) << "step " << step;
  }
  EXPECT_EQ(Contents(b), model);
}

TEST(TBitsTest, IsAClassOfItsOwn) {
  // Creating through the class object checks that TBits is registered and starts empty; the caller
  // owns the result and deletes it.
  TObject* o = TBits::StaticClass()->Create();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->ClassName(), u"TBits");
  EXPECT_TRUE(o->Is<TBits>());
  EXPECT_EQ(static_cast<TBits*>(o)->Size(), 0);
  delete o;
}

}  // namespace
}  // namespace Vesk
