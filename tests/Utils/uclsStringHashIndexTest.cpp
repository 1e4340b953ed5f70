/*
 * Tests two hash-indexed string containers. TUnicodeStringIndexer gives each distinct string,
 * compared exactly, the next index in order of first appearance, and takes whole strings or a
 * pointer with a length. TStringDictionary keeps name and value pairs in insertion order and
 * matches names with ASCII letters folded. Both reject positions outside what they hold with
 * EUtilsInvalidOperation and a message that names the class and the bad index.
 */
#include "Utils/uclsStringHashIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "Platform/Core/SysUtils.h"
#include "Utils/uclsUtilsExceptions.h"

namespace Vesk {
namespace {

// ---- TUnicodeStringIndexer -----------------------------------------------------------------------

TEST(UnicodeStringIndexer, IndexesInOrderOfFirstAppearance) {
  TUnicodeStringIndexer indexer;
  EXPECT_EQ(indexer.ItemCount(), 0);
  int32_t index = 77;
  // 77 is a sentinel: a failed lookup must leave the out value untouched.
  EXPECT_FALSE(indexer.GetIndex(u"b", index));  // a fresh indexer has no slots yet
  EXPECT_EQ(index, 77);
  // IndexOf appends a new string and returns the index of one already seen, so "b" gets 0 again.
  EXPECT_EQ(indexer.IndexOf(u"b"), 0);
  EXPECT_EQ(indexer.IndexOf(u"a"), 1);
  EXPECT_EQ(indexer.IndexOf(u"b"), 0);
  EXPECT_EQ(indexer.ItemCount(), 2);
  // Exact comparison: case matters; the empty string is a string like any other.
  EXPECT_EQ(indexer.IndexOf(u"Abc"), 2);
  EXPECT_EQ(indexer.IndexOf(u"abc"), 3);
  EXPECT_EQ(indexer.IndexOf(u""), 4);
  // A null pointer with length 0 is the empty string, which already has index 4.
  EXPECT_EQ(indexer.IndexOf(nullptr, 0), 4);
  EXPECT_EQ(indexer.ToString(2), u"Abc");
  EXPECT_EQ(indexer.Strings(4), u"");
  // Lookup does not append and writes the index only when found.
  EXPECT_FALSE(indexer.GetIndex(u"ABC", index));
  EXPECT_EQ(index, 77);
  EXPECT_EQ(indexer.ItemCount(), 5);
  EXPECT_TRUE(indexer.GetIndex(u"abc", index));
  EXPECT_EQ(index, 3);
}

TEST(UnicodeStringIndexer, BufferFormStoresExactlyTheGivenCharacters) {
  TUnicodeStringIndexer indexer;
  const char16_t* text = u"xxabcdyy";
  // text + 2 with length 3 reads "abc"; the whole string "abc" then finds the same entry.
  EXPECT_EQ(indexer.IndexOf(text + 2, 3), 0);
  EXPECT_EQ(indexer.ToString(0), u"abc");
  EXPECT_EQ(indexer.IndexOf(u"abc"), 0);
  EXPECT_EQ(indexer.IndexOf(text + 2, 4), 1);  // abcd is another string
  EXPECT_EQ(indexer.IndexOf(text + 2, 3), 0);
  int32_t index = -1;
  EXPECT_TRUE(indexer.GetIndex(u"abcd", index));
  EXPECT_EQ(index, 1);
}

TEST(UnicodeStringIndexer, StringsWithEqualHashesStayDistinct) {
  // Permutations of a text, and characters that differ only in their high byte: the keys the old
  // additive hash could not tell apart.
  std::u16string base = u"abcdef";
  std::vector<UnicodeString> strings;
  // From the sorted start, next_permutation walks all 720 orders, and each adds itself and a copy
  // with 0x100 added to its first character: 1440 strings.
  do {
    strings.emplace_back(base);
    std::u16string high = base;
    high[0] = char16_t(high[0] + 0x100);
    strings.emplace_back(high);
  } while (std::next_permutation(base.begin(), base.end()));
  TUnicodeStringIndexer indexer;
  // Every string must get the next index in insertion order, so no two are merged.
  for (std::size_t i = 0; i < strings.size(); ++i) ASSERT_EQ(indexer.IndexOf(strings[i]), int32_t(i));
  for (std::size_t i = 0; i < strings.size(); ++i) {
    int32_t index = -1;
    ASSERT_TRUE(indexer.GetIndex(strings[i], index));
    ASSERT_EQ(index, int32_t(i));
  }
  int32_t index = -1;
  // "fedcbb" repeats a letter, so it is no permutation and must not be found.
  EXPECT_FALSE(indexer.GetIndex(u"fedcbb", index));
}

TEST(UnicodeStringIndexer, GrowthKeepsEveryIndex) {
  TUnicodeStringIndexer indexer;
  const int32_t n = 50000;  // passes the first slot array (1657) many times over
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(indexer.IndexOf(IntToStr(i)), i);
  ASSERT_EQ(indexer.ItemCount(), n);
  // Every seventh index is read back through the buffer form and the stored text.
  for (int32_t i = 0; i < n; i += 7) {
    UnicodeString s = IntToStr(i);
    ASSERT_EQ(indexer.IndexOf(s.data(), s.Length()), i);
    ASSERT_EQ(indexer.ToString(i), s);
  }
  EXPECT_EQ(indexer.ItemCount(), n);
}

TEST(UnicodeStringIndexer, IndexesOutsideTheStoredRangeAreRejected) {
  TUnicodeStringIndexer indexer;
  EXPECT_THROW(indexer.ToString(0), EUtilsInvalidOperation);
  indexer.IndexOf(u"one");
  // 1 equals the count, so the only valid index is 0; both ToString and Strings check the bound.
  for (int32_t bad : {-1, 1, 1000, std::numeric_limits<int32_t>::min()}) {
    EXPECT_THROW(indexer.ToString(bad), EUtilsInvalidOperation) << bad;
    EXPECT_THROW(indexer.Strings(bad), EUtilsInvalidOperation) << bad;
  }
  try {
    indexer.ToString(5);
    FAIL() << "no exception";
  } catch (const EUtilsInvalidOperation& e) {
    // The message carries the bad index in parentheses, here 5.
    EXPECT_EQ(e.Message(), u"TUnicodeStringIndexer: index out of bounds (5)");
  }
  // A negative length throws before anything is added, so the count stays 1.
  EXPECT_THROW(indexer.IndexOf(u"abc", -1), EUtilsInvalidOperation);
  EXPECT_EQ(indexer.ItemCount(), 1);
}

// ---- TStringDictionary ---------------------------------------------------------------------------

TEST(StringDictionary, NamesIgnoreAsciiCaseAndKeepTheirFirstSpelling) {
  TStringDictionary d;
  EXPECT_EQ(d.Count(), 0);
  // SetValue returns whether the name was already there; with true as the last argument an
  // existing value is kept and the new one dropped.
  EXPECT_FALSE(d.SetValue(u"Path", u"x", false));
  EXPECT_TRUE(d.SetValue(u"PATH", u"z", true));  // discarded: x stays
  EXPECT_EQ(d.GetNameValue(u"path"), u"x");
  EXPECT_TRUE(d.SetValue(u"PATH", u"y", false));
  EXPECT_EQ(d.GetNameValue(u"pAtH"), u"y");
  EXPECT_EQ(d.Count(), 1);
  // The name keeps the spelling it was first stored with, "Path", whatever spelling later calls
  // used.
  EXPECT_EQ(d.GetNames(0), u"Path");
  EXPECT_EQ(d.GetValues(0), u"y");
  // Only ASCII letters fold.
  EXPECT_FALSE(d.SetValue(U("\xC3\xA9t\xC3\xA9"), u"small", false));
  EXPECT_FALSE(d.SetValue(U("\xC3\x89T\xC3\x89"), u"capital", false));
  EXPECT_EQ(d.GetNameValue(U("\xC3\xA9T\xC3\xA9")), u"small");
  EXPECT_EQ(d.Count(), 3);
}

TEST(StringDictionary, AbsentNameGivesFalseAndEmptyValue) {
  TStringDictionary d;
  UnicodeString value = u"left over";
  // A failed lookup clears the out value rather than leaving the old text in it.
  EXPECT_FALSE(d.GetValue(u"missing", value));
  EXPECT_TRUE(value.IsEmpty());
  EXPECT_EQ(d.GetNameValue(u"missing"), u"");
  // The empty name is stored and found like any other.
  d.SetValue(u"", u"empty name", false);
  EXPECT_TRUE(d.GetValue(u"", value));
  EXPECT_EQ(value, u"empty name");
}

TEST(StringDictionary, PairsKeepInsertionOrderThroughGrowth) {
  TStringDictionary d;
  const int32_t n = 1000;  // passes the first capacity (100) and several slot arrays
  for (int32_t i = 0; i < n; ++i) {
    UnicodeString name = u"Name" + IntToStr(i);
    ASSERT_FALSE(d.SetValue(name, IntToStr(i * 3), false));
  }
  ASSERT_EQ(d.Count(), n);
  for (int32_t i = 0; i < n; ++i) {
    ASSERT_EQ(d.GetNames(i), u"Name" + IntToStr(i));
    ASSERT_EQ(d.GetValues(i), IntToStr(i * 3));
    UnicodeString value;
    // Lookups with the whole name upper-cased or lower-cased must both find the pair stored as
    // "Name" plus the number.
    ASSERT_TRUE(d.GetValue(UpperCase((u"name" + IntToStr(i)).view()), value)) << i;
    ASSERT_EQ(value, IntToStr(i * 3));
    ASSERT_TRUE(d.GetValue(LowerCase((u"NAME" + IntToStr(i)).view()), value)) << i;
  }
  // Replacing keeps the position.
  EXPECT_TRUE(d.SetValue(u"NAME500", u"new", false));
  EXPECT_EQ(d.GetNames(500), u"Name500");
  EXPECT_EQ(d.GetValues(500), u"new");
  EXPECT_EQ(d.Count(), n);
}

TEST(StringDictionary, PositionsOutsideThePairsAreRejected) {
  TStringDictionary d;
  EXPECT_THROW(d.GetNames(0), EUtilsInvalidOperation);
  d.SetValue(u"b", u"1", false);
  d.SetValue(u"a", u"2", false);
  d.SetValue(u"c", u"3", false);
  // Positions follow insertion, not the order of the names.
  EXPECT_EQ(d.GetNames(0), u"b");
  EXPECT_EQ(d.GetNames(1), u"a");
  EXPECT_EQ(d.GetNames(2), u"c");
  // 3 equals the count, so valid positions are 0 to 2; names and values check the same bound.
  for (int32_t bad : {-1, 3, 100, std::numeric_limits<int32_t>::max()}) {
    EXPECT_THROW(d.GetNames(bad), EUtilsInvalidOperation) << bad;
    EXPECT_THROW(d.GetValues(bad), EUtilsInvalidOperation) << bad;
  }
  try {
    d.GetValues(-1);
    FAIL() << "no exception";
  } catch (const EUtilsInvalidOperation& e) {
    EXPECT_EQ(e.Message(), u"TStringDictionary: index out of bounds (-1)");
  }
}

}  // namespace
}  // namespace Vesk
