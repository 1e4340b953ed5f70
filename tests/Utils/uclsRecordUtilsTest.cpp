/*
 * Checks a merge sorter for singly linked records that is given the offset of each record's next
 * pointer and a key comparator: merging two lists, the plain, internal and sorted-input sorts,
 * deduplicating a sorted list and testing order. The fixture's Make lays the records out in a
 * vector, links them in input order and tags each with its position as Serial, so stability shows
 * in the serials after sorting. A global counter in the comparator, reset by Make, lets tests
 * count the comparisons a sort made.
 */
#include "Utils/uclsRecordUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

namespace Vesk {
namespace {

// The next-pointer deliberately not first, so that the offset matters.
struct TItem {
  int32_t Key;
  int32_t Serial;  // creation order, to check stability
  TItem* RecNext;
};

// Counts every call of CompareKeys; Make sets it to zero, so a test reads only the comparisons of
// the sort it runs afterwards.
int Comparisons = 0;

// Three-way comparison on Key alone, so records with the same key compare equal and only their
// Serial shows whether their order was kept.
int32_t CompareKeys(const void* a, const void* b) {
  ++Comparisons;
  int32_t x = static_cast<const TItem*>(a)->Key;
  int32_t y = static_cast<const TItem*>(b)->Key;
  return x < y ? -1 : x > y ? 1 : 0;
}

class MergeSorterTest : public ::testing::Test {
 protected:
  TSingleLinkedListMergeSorter Sorter{offsetof(TItem, RecNext), &CompareKeys};
  std::vector<TItem> Items;

  // Builds a list of the keys in order; the storage lives in Items.
  TItem* Make(const std::vector<int32_t>& keys) {
    // Sizing the vector before any link is taken keeps the addresses stable; a later Make
    // reassigns Items, so lists built earlier must not be used after it.
    Items.assign(keys.size(), TItem{});
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // Serial is the index and the last record's link is null, so {5, 3} becomes 5 (serial 0) ->
      // 3 (serial 1) -> null.
      Items[i] = TItem{keys[i], int32_t(i), i + 1 < keys.size() ? &Items[i + 1] : nullptr};
    }
    Comparisons = 0;
    return keys.empty() ? nullptr : &Items[0];
  }
  static std::vector<int32_t> KeysOf(void* head) {
    std::vector<int32_t> keys;
    for (auto* p = static_cast<TItem*>(head); p != nullptr; p = p->RecNext) keys.push_back(p->Key);
    return keys;
  }
  static std::vector<int32_t> SerialsOf(void* head) {
    std::vector<int32_t> serials;
    for (auto* p = static_cast<TItem*>(head); p != nullptr; p = p->RecNext) serials.push_back(p->Serial);
    return serials;
  }
};

// A null side yields the other list as it is, and two null sides yield null.
TEST_F(MergeSorterTest, MergeOfEmptyListsReturnsTheOther) {
  EXPECT_EQ(Sorter.Merge(nullptr, nullptr), nullptr);
  TItem* list = Make({1, 2});
  EXPECT_EQ(Sorter.Merge(nullptr, list), list);
  EXPECT_EQ(Sorter.Merge(list, nullptr), list);
  EXPECT_EQ(KeysOf(list), (std::vector<int32_t>{1, 2}));
}

// On each tie the record from the first argument comes first: key 1 takes serials 0 then 10, key 3
// takes 1 then 11.
TEST_F(MergeSorterTest, MergeTakesTheFirstListFirstOnEqualKeys) {
  std::vector<TItem> a{{1, 0, nullptr}, {3, 1, nullptr}, {5, 2, nullptr}};
  std::vector<TItem> b{{1, 10, nullptr}, {3, 11, nullptr}, {4, 12, nullptr}, {9, 13, nullptr}};
  for (std::size_t i = 0; i + 1 < a.size(); ++i) a[i].RecNext = &a[i + 1];
  for (std::size_t i = 0; i + 1 < b.size(); ++i) b[i].RecNext = &b[i + 1];
  void* merged = Sorter.Merge(&a[0], &b[0]);
  EXPECT_EQ(KeysOf(merged), (std::vector<int32_t>{1, 1, 3, 3, 4, 5, 9}));
  EXPECT_EQ(SerialsOf(merged), (std::vector<int32_t>{0, 10, 1, 11, 12, 2, 13}));
}

// Ascending input is detected in one pass of n - 1 comparisons and the same head is returned: 3
// comparisons for four records.
TEST_F(MergeSorterTest, ASortedListCostsOnePass) {
  TItem* list = Make({1, 2, 3, 4});
  EXPECT_EQ(Sorter.SortedOptimizedSort(list), list);
  EXPECT_EQ(Comparisons, 3);
  EXPECT_EQ(KeysOf(list), (std::vector<int32_t>{1, 2, 3, 4}));

  std::vector<int32_t> many(5000);
  // i / 3 gives groups of three equal keys, which still count as in order: 5000 records cost 4999
  // comparisons.
  for (int i = 0; i < 5000; ++i) many[i] = i / 3;
  list = Make(many);
  EXPECT_EQ(Sorter.SortedOptimizedSort(list), list);
  EXPECT_EQ(Comparisons, 4999);
}

TEST_F(MergeSorterTest, OutOfOrderListsComeOutSorted) {
  EXPECT_EQ(KeysOf(Sorter.SortedOptimizedSort(Make({3, 1, 2}))), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Sorter.SortedOptimizedSort(nullptr), nullptr);
  EXPECT_EQ(Sorter.Sort(nullptr), nullptr);
  TItem* single = Make({7});
  EXPECT_EQ(Sorter.SortedOptimizedSort(single), single);
  EXPECT_EQ(Sorter.Sort(single), single);
  EXPECT_EQ(KeysOf(Sorter.InternalSort(Make({2, 1}))), (std::vector<int32_t>{1, 2}));
}

// Lists of every shape the optimised sort treats differently, checked against a stable sort.
TEST_F(MergeSorterTest, AllSortsAreStableAscendingForManyShapes) {
  std::mt19937 rng(3);
  std::vector<std::vector<int32_t>> shapes;
  for (int n : {0, 1, 2, 3, 5, 8, 17, 64, 255, 1000}) {
    std::vector<int32_t> random(n), reversed(n), runs(n), spiked(n), equal(n, 4);
    for (int i = 0; i < n; ++i) {
      random[i] = int32_t(rng() % 10);  // many equal keys
      reversed[i] = n - i;
      // The period is n / 5 + 1, so for n = 17 the keys repeat 0..3 and form five ascending runs
      // of 4, 4, 4, 4 and 1.
      runs[i] = i % std::max(1, n / 5 + 1);  // about five ascending runs
      // For n = 8 this gives 0, 1, 2, -3, 4, 5, 6, 7: one low key breaks an otherwise ascending
      // list.
      spiked[i] = i % 7 == 3 ? -int32_t(i) : i;  // single records out of order between runs
    }
    for (auto* s : {&random, &reversed, &runs, &spiked, &equal}) shapes.push_back(*s);
  }
  using TSort = void* (TSingleLinkedListMergeSorter::*)(void*) const;
  for (TSort sort : {&TSingleLinkedListMergeSorter::SortedOptimizedSort, &TSingleLinkedListMergeSorter::Sort,
                     &TSingleLinkedListMergeSorter::InternalSort}) {
    for (const auto& keys : shapes) {
      // InternalSort is only given lists of two or more records.
      if (sort == &TSingleLinkedListMergeSorter::InternalSort && keys.size() < 2) continue;
      SCOPED_TRACE(keys.size());
      std::vector<std::pair<int32_t, int32_t>> expected;
      // Pairs of key and original index, stably sorted on key alone, give the order and serials a
      // stable ascending sort must produce.
      for (std::size_t i = 0; i < keys.size(); ++i) expected.emplace_back(keys[i], int32_t(i));
      std::stable_sort(expected.begin(), expected.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      void* sorted = (Sorter.*sort)(Make(keys));
      std::vector<std::pair<int32_t, int32_t>> got;
      for (auto* p = static_cast<TItem*>(sorted); p != nullptr; p = p->RecNext) got.emplace_back(p->Key, p->Serial);
      ASSERT_EQ(got, expected);
      // False lets equal neighbours pass; only the ascending order is checked.
      EXPECT_TRUE(Sorter.TestSort(sorted, false));
    }
  }
}

TEST_F(MergeSorterTest, LongListsSortWithoutDeepRecursion) {
  std::vector<int32_t> keys(200000);
  // Keys stay below 100003, so the 200000 records hold many repeated keys in scrambled order; only
  // the order and length of the result are checked.
  for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = int32_t((i * 7919) % 100003);
  void* sorted = Sorter.SortedOptimizedSort(Make(keys));
  EXPECT_TRUE(Sorter.TestSort(sorted, false));
  EXPECT_EQ(KeysOf(sorted).size(), keys.size());
}

// From 1, 1, 2, 2, 2, 3 the first record of each key stays (serials 0, 2, 5) and the others move,
// in order, to the duplicates list (serials 1, 3, 4); the earlier value of the out parameter is
// not part of that list.
TEST_F(MergeSorterTest, DeduplicateKeepsTheFirstOfEachGroup) {
  TItem* list = Make({1, 1, 2, 2, 2, 3});
  void* duplicates = &Items[0];
  Sorter.DeduplicateSorted(list, duplicates);
  EXPECT_EQ(KeysOf(list), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(SerialsOf(list), (std::vector<int32_t>{0, 2, 5}));
  EXPECT_EQ(KeysOf(duplicates), (std::vector<int32_t>{1, 2, 2}));
  EXPECT_EQ(SerialsOf(duplicates), (std::vector<int32_t>{1, 3, 4}));
  EXPECT_TRUE(Sorter.TestSort(list, true));

  // A null list and a list without repeats both leave the duplicates parameter null, whatever it
  // held before.
  duplicates = &Items[0];
  Sorter.DeduplicateSorted(nullptr, duplicates);
  EXPECT_EQ(duplicates, nullptr);
  list = Make({1, 2, 5});
  Sorter.DeduplicateSorted(list, duplicates);
  EXPECT_EQ(duplicates, nullptr);
  EXPECT_EQ(KeysOf(list), (std::vector<int32_t>{1, 2, 5}));
}

TEST_F(MergeSorterTest, DeduplicateRefusesAnUnsortedList) {
  // The second 3 is removed before the step from 3 down to 2 raises the error; the records after
  // that point stay as they were.
  TItem* list = Make({1, 3, 3, 2, 2});
  void* duplicates = nullptr;
  try {
    Sorter.DeduplicateSorted(list, duplicates);
    ADD_FAILURE() << "unsorted list accepted";
  } catch (const EUtilsInvalidOperation& e) {
    EXPECT_EQ(e.Message(), u"TSingleLinkedListMergeSorter: invalid deduplicate operation, items not sorted");
  }
  // What came before the fault is already deduplicated.
  EXPECT_EQ(KeysOf(list), (std::vector<int32_t>{1, 3, 2, 2}));
}

// An empty list passes both tests; with the flag true, equal neighbours fail, so 1, 1, 2 is sorted
// but not unique.
TEST_F(MergeSorterTest, TestSortTellsOrderAndUniqueness) {
  EXPECT_TRUE(Sorter.TestSort(nullptr, true));
  EXPECT_TRUE(Sorter.TestSort(Make({1, 1, 2}), false));
  EXPECT_FALSE(Sorter.TestSort(Make({1, 1, 2}), true));
  EXPECT_FALSE(Sorter.TestSort(Make({2, 1}), false));
}

}  // namespace
}  // namespace Vesk
