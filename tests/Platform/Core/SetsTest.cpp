/*
 * Checks TSet, a set over a fixed range of an enumeration or int values. It covers building from
 * member lists, union (+), difference (-) and intersection (*), Include and Exclude, conversion to
 * and from a low-bit mask, subset and equality tests, and compound assignment. One table compares
 * each result with its members listed in order by Members, so a failure prints which values
 * differ. Values outside the range are expected to be ignored rather than stored. A 200-member set
 * checks members past the first 64-bit word.
 */
#include "Platform/Core/Sets.h"

#include <gtest/gtest.h>

#include <vector>

namespace Vesk {
namespace {

// Five members to match the range of 5 in TColours, so clBlack (4) is the highest index and 7 or
// 200 fall outside.
enum TColour : uint8_t { clRed, clGreen, clBlue, clYellow, clBlack };
using TColours = TSet<TColour, 5>;

// Members of S in order, for readable failures.
template <class S, class E>
std::vector<int> Members(const S& s, E last) {
  std::vector<int> r;
  // Walks indices 0..last inclusive and casts each back to E, so members come out as ints in
  // ascending order.
  for (int i = 0; i <= static_cast<int>(last); ++i)
    if (s.Contains(static_cast<E>(i))) r.push_back(i);
  return r;
}

TEST(SetsTest, SetOperations) {
  const TColours warm{clRed, clYellow};
  const TColours primary{clRed, clGreen, clBlue};
  const struct {
    const char* Name;
    TColours Result;
    std::vector<int> Expected;
  } cases[] = {
      {"empty", TColours{}, {}},
      {"union", warm + primary, {clRed, clGreen, clBlue, clYellow}},
      {"difference", primary - warm, {clGreen, clBlue}},
      {"intersection", warm * primary, {clRed}},
      {"duplicates", TColours{clBlue, clBlue}, {clBlue}},
      {"include", TColours(warm).Include(clBlack), {clRed, clYellow, clBlack}},
      {"exclude", TColours(primary).Exclude(clGreen).Exclude(clBlack), {clRed, clBlue}},
      {"out of range ignored", TColours(warm).Include(static_cast<TColour>(7)), {clRed, clYellow}},
      {"from bits", TColours::FromLowBits(0b10110), {clGreen, clBlue, clBlack}},
      {"bits beyond the range dropped", TColours::FromLowBits(0xFFFF), {clRed, clGreen, clBlue, clYellow, clBlack}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Members(c.Result, clBlack), c.Expected) << c.Name;
    EXPECT_EQ(c.Result.Count(), c.Expected.size()) << c.Name;
    EXPECT_EQ(c.Result.IsEmpty(), c.Expected.empty()) << c.Name;
  }
  EXPECT_FALSE(warm.Contains(static_cast<TColour>(200)));
  // Bits 5 and up of 0xFFFF are dropped, which leaves the five low bits, 0x1F.
  EXPECT_EQ(TColours::FromLowBits(0xFFFF), TColours::FromLowBits(0x1F));
  EXPECT_EQ(TColours::FromLowBits(warm.LowBits()), warm);
  // clRed is 0 and clYellow is 3, so the mask is 1 + 8 = 9.
  EXPECT_EQ(warm.LowBits(), (1u << clRed) | (1u << clYellow));
}

TEST(SetsTest, ComparisonAndCompoundAssignment) {
  const TColours a{clRed, clGreen};
  const TColours b{clRed, clGreen, clBlue};
  EXPECT_TRUE(a.SubsetOf(b));
  EXPECT_FALSE(b.SubsetOf(a));
  EXPECT_TRUE(TColours{}.SubsetOf(a));
  EXPECT_TRUE(a.SubsetOf(a));
  EXPECT_NE(a, b);
  TColours c = a;
  c += TColours{clBlue};
  EXPECT_EQ(c, b);
  c -= TColours{clRed};
  EXPECT_EQ(c, (TColours{clGreen, clBlue}));
  c *= a;
  EXPECT_EQ(c, TColours{clGreen});
  // Usable in constant expressions, as the runtime's set constants are.
  constexpr TColours k{clBlue, clBlack};
  static_assert(k.Contains(clBlack) && !k.Contains(clRed) && k.Count() == 2);
}

TEST(SetsTest, MembersBeyondTheFirstWord) {
  using TBig = TSet<int, 200>;
  TBig s{0, 63, 64, 127, 128, 199};
  EXPECT_EQ(s.Count(), 6u);
  for (int i : {0, 63, 64, 127, 128, 199}) EXPECT_TRUE(s.Contains(i)) << i;
  for (int i : {1, 62, 65, 126, 129, 198, 200, -1}) EXPECT_FALSE(s.Contains(i)) << i;
  // Include(200) and Include(-1) are out of range and ignored, so dropping 64 leaves five members.
  s.Exclude(64).Include(200).Include(-1);
  EXPECT_EQ(s.Count(), 5u);
  EXPECT_EQ(s.LowBits(), (uint64_t(1) << 0) | (uint64_t(1) << 63));
  EXPECT_TRUE((TBig{128} * s).Contains(128));
  EXPECT_TRUE((s - TBig{0, 63, 127, 128, 199}).IsEmpty());
}

}  // namespace
}  // namespace Vesk
