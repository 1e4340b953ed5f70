/*
 * Checks the pointer-list family: TList with its range checks, notifications, sort and Assign set
 * operations; TObjectList, which frees objects that leave it while it owns them; TStack and TQueue
 * with their object forms; and TInterfaceList, which keeps one counted reference per stored item
 * and has a reentrant lock. Pointer items are addresses of Slots, so each list reads as a vector
 * of slot numbers with -1 for nil. TRecordingList passes its log as the notifier's context, so
 * each test can compare the exact order of lnAdded, lnDeleted and lnExtracted reports. Destructor
 * counters in TCounted and TCountedItem show which objects a list frees and how often.
 */
#include "Platform/Classes/Lists.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <new>
#include <set>
#include <thread>
#include <vector>

namespace Vesk {
namespace {

// ---- helpers -------------------------------------------------------------------------------------

// Items of the pointer lists: addresses of the slots of one array, shown as slot numbers (-1 = nil).
int Slots[32];
// A negative number gives nil; 0 to 31 give distinct addresses. Callers use i % 32 to stay inside
// the array.
void* P(int i) { return i < 0 ? nullptr : &Slots[i]; }
// Inverse of P: pointer difference from the array's start, or -1 for nil.
int SlotOf(void* p) { return p ? int(static_cast<int*>(p) - Slots) : -1; }

std::vector<int> Contents(const TList& l) {
  std::vector<int> r;
  for (int32_t i = 0; i < l.Count(); ++i) r.push_back(SlotOf(l.Get(i)));
  return r;
}

// Clear comes first, so on a notifying list the old items are reported as deleted and the new ones
// as added. Callers empty Told afterwards when only later reports matter.
void Fill(TList& l, std::initializer_list<int> slots) {
  l.Clear();
  for (int s : slots) l.Add(P(s));
}

// The message of the exception of class E that F raises; a marker when it raises none.
template <class E, class F>
UnicodeString MessageOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return u"<no exception>";
}

// An object that counts how often objects of its kind are destroyed.
class TCounted : public TObject {
  VESK_CLASS(TCounted, TObject)
  static inline int Destroyed = 0;
  // Shared by all instances and by TCountedChild; TObjectListTest::SetUp resets it.
  ~TCounted() override { ++Destroyed; }
};
class TCountedChild : public TCounted {
  VESK_CLASS(TCountedChild, TCounted)
};

using TToldLog = std::vector<std::pair<int, TListNotification>>;

// A notifier that records what it is told in the log that is its context.
void RecordTold(void* Context, const TList&, void* Ptr, TListNotification Action) {
  // The context is the log passed at construction. A nil item would be logged as -1, though nil
  // items are not reported.
  static_cast<TToldLog*>(Context)->emplace_back(SlotOf(Ptr), Action);
}

// A list that records what it is told. Its record is its own member, so it empties itself while the
// record still exists (the base destructor tells the notifier of what is left, when the member is gone).
class TRecordingList : public TList {
  VESK_CLASS(TRecordingList, TList)
  TRecordingList() noexcept : TList({&RecordTold, &Told}) {}
  // Told is still a member here, so the deletion reports of the remaining items land in it.
  ~TRecordingList() override { Clear(); }
  TToldLog Told;
};

// ---- TList -----------------------------------------------------------------------------------------

// A list's notifier is told of every item still in it when the list is destroyed, from the base
// destructor, whether or not the subclass emptied itself (before, only a subclass's own destructor
// could, and one that forgot left its items untold).
TEST(TListTest, ItemsLeftAtTheListsDestructionAreToldToItsNotifier) {
  // Has no destructor of its own, so any items left are reported only by TList's destructor. Its
  // log lives outside the list, so it can still be read after the list is gone.
  class TForgetfulList : public TList {
   public:
    explicit TForgetfulList(TToldLog& Log) noexcept : TList({&RecordTold, &Log}) {}
  };
  TToldLog told;
  {
    TForgetfulList l(told);
    l.Add(P(1));
    l.Add(nullptr);
    l.Add(P(2));
    // Drops the lnAdded reports, so only what destruction reports is compared.
    told.clear();
  }
  // Items are reported from the last one back, and the nil item between them is not reported.
  EXPECT_EQ(told, (TToldLog{{2, lnDeleted}, {1, lnDeleted}}));
  {
    TForgetfulList l(told);  // nothing left: nothing told
  }
  EXPECT_EQ(told.size(), 2u);
}

TEST(TListTest, AddInsertDeleteKeepOrder) {
  TList l;
  // Add returns the new item's index.
  EXPECT_EQ(l.Add(P(1)), 0);
  EXPECT_EQ(l.Add(P(2)), 1);
  EXPECT_EQ(l.Add(nullptr), 2);  // nil is an item like any other
  l.Insert(0, P(0));
  l.Insert(l.Count(), P(3));  // Index = Count appends
  EXPECT_EQ(Contents(l), (std::vector<int>{0, 1, 2, -1, 3}));
  // Index 3 holds the nil item. Deleting it first keeps index 0 pointing at slot 0 for the second
  // Delete.
  l.Delete(3);
  l.Delete(0);
  EXPECT_EQ(Contents(l), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(SlotOf(l.First()), 1);
  EXPECT_EQ(SlotOf(l.Last()), 3);
  l.Put(1, P(7));
  EXPECT_EQ(SlotOf(l.Items(1)), 7);
}

TEST(TListTest, GrowsThroughManyItems) {
  TList l;
  for (int i = 0; i < 10000; ++i) l.Add(P(i % 32));
  ASSERT_EQ(l.Count(), 10000);
  // Capacity may exceed Count after growth but never falls below it.
  EXPECT_GE(l.Capacity(), 10000);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(SlotOf(l.Get(i)), i % 32);
}

// Every out-of-range index, count or capacity raises EListError with the offending number in the
// message and leaves items, capacity and notifications untouched. Insert accepts Count (3) but not
// 4; Get, Put, Delete, Exchange and Move accept only 0 to 2.
TEST(TListTest, BadIndexesCountsAndCapacitiesRaiseAndChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(TList&)> op;
    const char16_t* message;
  };
  // The list holds slots 0, 1, 2 with room for more.
  const Case cases[] = {
      {"Get -1", [](TList& l) { (void)l.Get(-1); }, u"List index out of bounds (-1)"},
      {"Get Count", [](TList& l) { (void)l.Get(3); }, u"List index out of bounds (3)"},
      {"Get MinInt", [](TList& l) { (void)l.Get(INT32_MIN); }, u"List index out of bounds (-2147483648)"},
      {"Put Count", [](TList& l) { l.Put(3, P(9)); }, u"List index out of bounds (3)"},
      {"Delete -1", [](TList& l) { l.Delete(-1); }, u"List index out of bounds (-1)"},
      {"Delete Count", [](TList& l) { l.Delete(3); }, u"List index out of bounds (3)"},
      {"Insert -1", [](TList& l) { l.Insert(-1, P(9)); }, u"List index out of bounds (-1)"},
      {"Insert Count+1", [](TList& l) { l.Insert(4, P(9)); }, u"List index out of bounds (4)"},
      {"Insert MaxInt", [](TList& l) { l.Insert(INT32_MAX, P(9)); }, u"List index out of bounds (2147483647)"},
      {"Exchange 2nd", [](TList& l) { l.Exchange(0, 3); }, u"List index out of bounds (3)"},
      {"Exchange 1st", [](TList& l) { l.Exchange(-5, 0); }, u"List index out of bounds (-5)"},
      {"Move to Count", [](TList& l) { l.Move(0, 3); }, u"List index out of bounds (3)"},
      {"Move from Count", [](TList& l) { l.Move(3, 0); }, u"List index out of bounds (3)"},
      {"Move from -1", [](TList& l) { l.Move(-1, 2); }, u"List index out of bounds (-1)"},
      {"Capacity below Count", [](TList& l) { l.SetCapacity(2); }, u"List capacity out of bounds (2)"},
      {"Capacity -1", [](TList& l) { l.SetCapacity(-1); }, u"List capacity out of bounds (-1)"},
      {"Capacity MaxInt", [](TList& l) { l.SetCapacity(INT32_MAX); }, u"List capacity out of bounds (2147483647)"},
      {"Capacity above MaxListSize", [](TList& l) { l.SetCapacity(MaxListSize + 1); },
       u"List capacity out of bounds (134217728)"},
      {"Count -1", [](TList& l) { l.SetCount(-1); }, u"List count out of bounds (-1)"},
      {"Count MinInt", [](TList& l) { l.SetCount(INT32_MIN); }, u"List count out of bounds (-2147483648)"},
      {"Count MaxInt", [](TList& l) { l.SetCount(INT32_MAX); }, u"List count out of bounds (2147483647)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRecordingList l;
    Fill(l, {0, 1, 2});
    // Capacity 8 is above Count, so the check after each case shows a failed call neither grew nor
    // shrank it.
    l.SetCapacity(8);
    // Removes the reports of Fill, so any report left afterwards came from the failing call.
    l.Told.clear();
    EXPECT_EQ(MessageOf<EListError>([&] { c.op(l); }), c.message);
    EXPECT_EQ(Contents(l), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(l.Capacity(), 8);
    EXPECT_TRUE(l.Told.empty());
  }
}

TEST(TListTest, FirstAndLastOfAnEmptyListRaise) {
  TList l;
  // First checks index 0 and Last checks Count - 1, so an empty list reports 0 and -1.
  EXPECT_EQ(MessageOf<EListError>([&] { (void)l.First(); }), u"List index out of bounds (0)");
  EXPECT_EQ(MessageOf<EListError>([&] { (void)l.Last(); }), u"List index out of bounds (-1)");
}

// Move takes the item out at from and inserts it at to. For 1 -> 3, {0,1,2,3,4} becomes {0,2,3,4}
// and then {0,2,3,1,4}.
TEST(TListTest, MoveAndExchange) {
  struct Case {
    int32_t from, to;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {0, 4, {1, 2, 3, 4, 0}},
      {4, 0, {4, 0, 1, 2, 3}},
      {1, 3, {0, 2, 3, 1, 4}},
      {3, 1, {0, 3, 1, 2, 4}},
      {2, 2, {0, 1, 2, 3, 4}},
      {99, 99, {0, 1, 2, 3, 4}},  // equal indexes: nothing happens, not even a range check
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    TList l;
    Fill(l, {0, 1, 2, 3, 4});
    l.Move(c.from, c.to);
    EXPECT_EQ(Contents(l), c.expected);
  }
  TList l;
  Fill(l, {0, 1, 2});
  l.Exchange(0, 2);
  EXPECT_EQ(Contents(l), (std::vector<int>{2, 1, 0}));
  // Exchanging an index with itself changes nothing.
  l.Exchange(1, 1);
  EXPECT_EQ(Contents(l), (std::vector<int>{2, 1, 0}));
}

// The list holds 5 and 6 twice each and nil once, so FromBeginning finds the first copy and
// FromEnd finds the last; nil is found like any item, and a missing item gives -1.
TEST(TListTest, SearchesInBothDirections) {
  TList l;
  Fill(l, {5, 6, 5, -1, 6});
  struct Case {
    int item;
    TDirection dir;
    int32_t index;
  };
  const Case cases[] = {
      {5, FromBeginning, 0}, {5, FromEnd, 2}, {6, FromBeginning, 1}, {6, FromEnd, 4},
      {-1, FromBeginning, 3}, {-1, FromEnd, 3}, {9, FromBeginning, -1}, {9, FromEnd, -1},
      // Every value other than FromBeginning searches from the end.
      {5, static_cast<TDirection>(2), 2}, {5, static_cast<TDirection>(255), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.item << " dir " << int(c.dir));
    EXPECT_EQ(l.IndexOfItem(P(c.item), c.dir), c.index);
  }
  // IndexOf searches from the beginning.
  EXPECT_EQ(l.IndexOf(P(6)), 1);
}

TEST(TListTest, RemoveAndExtract) {
  TRecordingList l;
  Fill(l, {5, 6, 5, 6});
  l.Told.clear();
  // Remove deletes the first equal item and returns the index it had, or -1 when there is none.
  EXPECT_EQ(l.Remove(P(5)), 0);
  EXPECT_EQ(Contents(l), (std::vector<int>{6, 5, 6}));
  EXPECT_EQ(l.RemoveItem(P(6), FromEnd), 2);
  EXPECT_EQ(Contents(l), (std::vector<int>{6, 5}));
  EXPECT_EQ(l.Remove(P(9)), -1);

  Fill(l, {5, 6, 5, 6});
  l.Told.clear();
  // Extract takes the first equal item out and returns it; ExtractItem with FromEnd takes the last
  // one.
  EXPECT_EQ(SlotOf(l.Extract(P(6))), 6);
  EXPECT_EQ(Contents(l), (std::vector<int>{5, 5, 6}));
  EXPECT_EQ(SlotOf(l.ExtractItem(P(5), FromEnd)), 5);
  EXPECT_EQ(Contents(l), (std::vector<int>{5, 6}));
  // A missing item gives nil and changes nothing.
  EXPECT_EQ(l.Extract(P(9)), nullptr);
  EXPECT_EQ(Contents(l), (std::vector<int>{5, 6}));
  using N = std::pair<int, TListNotification>;
  // Each extraction is reported as lnExtracted, not lnDeleted; the failed Extract reports nothing.
  EXPECT_EQ(l.Told, (std::vector<N>{{6, lnExtracted}, {5, lnExtracted}}));
}

TEST(TListTest, CountCapacityPackAndExpand) {
  TList l;
  Fill(l, {1, 2});
  // The new slots 2 to 39 hold nil.
  l.SetCount(40);  // above the capacity: grows and fills with nil
  EXPECT_EQ(l.Count(), 40);
  EXPECT_GE(l.Capacity(), 40);
  EXPECT_EQ(l.Get(39), nullptr);
  l.Put(20, P(3));
  // Pack removes every nil item and keeps order, so slots 1 and 2 at indexes 0 and 1 and slot 3 at
  // index 20 remain.
  l.Pack();
  EXPECT_EQ(Contents(l), (std::vector<int>{1, 2, 3}));

  l.SetCount(1);
  EXPECT_EQ(Contents(l), (std::vector<int>{1}));

  l.SetCapacity(1);
  // Expand grows only when Count equals Capacity and returns the list itself.
  EXPECT_EQ(l.Expand(), &l);  // full: grows
  EXPECT_GT(l.Capacity(), 1);
  const int32_t cap = l.Capacity();
  EXPECT_EQ(l.Expand(), &l);  // not full: unchanged
  EXPECT_EQ(l.Capacity(), cap);

  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  // Clear frees the storage as well, so Capacity drops to 0.
  EXPECT_EQ(l.Capacity(), 0);
}

// Add reports 1; the nil item is not reported; Insert reports 2. Put reports the old item 2
// deleted and then the new 3 added; Put of the same item reports nothing. Delete reports 3, Add
// reports 4, and SetCount(1) cuts nil and 4 but reports only 4.
TEST(TListTest, NotifiesEveryItemThatComesOrGoes) {
  using N = std::pair<int, TListNotification>;
  TRecordingList l;
  l.Add(P(1));
  l.Add(nullptr);  // nil items are not reported
  l.Insert(0, P(2));
  l.Put(0, P(3));
  l.Put(0, P(3));  // the same item: no change
  l.Delete(0);
  l.Add(P(4));
  l.SetCount(1);
  EXPECT_EQ(l.Told, (std::vector<N>{{1, lnAdded},
                                    {2, lnAdded},
                                    {2, lnDeleted},
                                    {3, lnAdded},
                                    {3, lnDeleted},
                                    {4, lnAdded},
                                    {4, lnDeleted}}));
  EXPECT_EQ(Contents(l), (std::vector<int>{1}));
}

// The keys here are 2, 1, 0, 1, 2, 0, 1, so the zeros keep their order 3, 0, the ones 12, 11, 13,
// and the twos 25, 21.
TEST(TListTest, SortIsStableAndSafe) {
  // Items compare by slot number divided by 10, so slots 11 and 12 are equal.
  TList l;
  Fill(l, {25, 12, 3, 11, 21, 0, 13});
  l.Sort([](void* a, void* b) { return SlotOf(a) / 10 - SlotOf(b) / 10; });
  EXPECT_EQ(Contents(l), (std::vector<int>{3, 0, 12, 11, 13, 25, 21}));

  // A comparison that raises leaves the list as it was.
  Fill(l, {3, 2, 1});
  EXPECT_THROW(l.Sort([](void*, void*) -> int { throw EListError(u"stop"); }), EListError);
  EXPECT_EQ(Contents(l), (std::vector<int>{3, 2, 1}));

  // One that contradicts itself still yields the same items in some order.
  Fill(l, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
  static int calls = 0;
  // The counter is static because a lambda without captures is needed. Its results cycle through
  // 0, 1 and -1, so no order is consistent; sorting must still end with the same twenty items.
  l.Sort([](void*, void*) { return (++calls % 3) - 1; });
  auto items = Contents(l);
  EXPECT_EQ(std::multiset<int>(items.begin(), items.end()),
            (std::multiset<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
}

// Without B, dest is combined with A: laAnd keeps dest items found in A, duplicates included; laOr
// appends A items not yet present, each once; laXor drops shared items and appends A's others;
// laSrcUnique keeps dest items missing from A. laDestUnique leaves A's items missing from dest, in
// the reverse order shown. With B, dest first becomes a copy of A and is then combined with B. Op
// 6 is no named operation: it only performs that copy.
TEST(TListTest, AssignCombinesWithTheSource) {
  struct Case {
    const char* what;
    std::vector<int> dest, a;
    int op;
    bool withB;
    std::vector<int> b, expected;
  };
  const Case cases[] = {
      {"copy", {1, 2}, {3, 4, 3}, laCopy, false, {}, {3, 4, 3}},
      {"and", {1, 2, 3, 2}, {2, 5, 3}, laAnd, false, {}, {2, 3, 2}},
      {"or", {1, 2}, {3, 2, 4, 3}, laOr, false, {}, {1, 2, 3, 4}},
      {"xor", {1, 2, 3}, {3, 4, 1, 5}, laXor, false, {}, {2, 4, 5}},
      {"src unique", {1, 2, 3, 1}, {1, 3}, laSrcUnique, false, {}, {2}},
      {"dest unique", {1, 2}, {3, 1, 4, 5}, laDestUnique, false, {}, {5, 4, 3}},
      {"nil items compare too", {1, -1}, {-1}, laAnd, false, {}, {-1}},
      {"op 6 leaves the list", {1, 2}, {3}, 6, false, {}, {1, 2}},
      {"op 6 with B copies A", {1, 2}, {3}, 6, true, {4}, {3}},
      {"with B: A or B", {9}, {1, 2}, laOr, true, {2, 3}, {1, 2, 3}},
      {"with B: A and B", {9}, {1, 2, 3}, laAnd, true, {3, 1}, {1, 3}},
      {"with B: copy B", {9}, {1}, laCopy, true, {2, 3}, {2, 3}},
      {"with B: dest unique", {9}, {1}, laDestUnique, true, {1, 2, 3}, {3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TList dest, a, b;
    for (int s : c.dest) dest.Add(P(s));
    for (int s : c.a) a.Add(P(s));
    for (int s : c.b) b.Add(P(s));
    dest.Assign(&a, static_cast<TListAssignOp>(c.op), c.withB ? &b : nullptr);
    EXPECT_EQ(Contents(dest), c.expected);
    // Assign reads its sources but never changes them.
    EXPECT_EQ(Contents(a), c.a);  // sources stay as they were
    EXPECT_EQ(Contents(b), c.b);
  }
}

// Each operation sees the list's content from before the call, so combining {1,2,1} with itself
// keeps it for copy, and, or, and empties it for the three others.
TEST(TListTest, AssignWithItselfReadsTheListAsItWas) {
  struct Case {
    TListAssignOp op;
    std::vector<int> expected;
  };
  const Case cases[] = {{laCopy, {1, 2, 1}}, {laAnd, {1, 2, 1}},     {laOr, {1, 2, 1}},
                        {laXor, {}},         {laSrcUnique, {}},      {laDestUnique, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.op));
    TList l;
    Fill(l, {1, 2, 1});
    l.Assign(&l, c.op);
    EXPECT_EQ(Contents(l), c.expected);
  }
  // As ListB: the receiver becomes a copy of A, then combines with what it held before.
  TList l, a;
  Fill(l, {1, 2});
  Fill(a, {2, 3});
  // l first becomes {2,3}, then combines with its old content {1,2} by laOr, which appends only 1.
  l.Assign(&a, laOr, &l);
  EXPECT_EQ(Contents(l), (std::vector<int>{2, 3, 1}));
}

TEST(TListTest, AssignWithoutASourceRaisesAndChangesNothing) {
  TList l, b;
  Fill(l, {1, 2});
  Fill(b, {3});
  // A nil ListA raises before anything changes, also when ListB is given.
  EXPECT_EQ(MessageOf<EListError>([&] { l.Assign(nullptr); }), u"Parameter ListA cannot be nil");
  EXPECT_EQ(MessageOf<EListError>([&] { l.Assign(nullptr, laOr, &b); }), u"Parameter ListA cannot be nil");
  EXPECT_EQ(Contents(l), (std::vector<int>{1, 2}));
}

// Going from {1,2,3} to {3,4,1,4} reports only 2 leaving and 4 coming, once for both copies of 4;
// 1 and 3 stay and are not reported.
TEST(TListTest, AssignNotifiesOnlyItemsThatReallyComeOrGo) {
  using N = std::pair<int, TListNotification>;
  TRecordingList l;
  Fill(l, {1, 2, 3});
  TList a;
  Fill(a, {3, 4, 1, 4});
  l.Told.clear();
  l.Assign(&a);
  EXPECT_EQ(Contents(l), (std::vector<int>{3, 4, 1, 4}));
  EXPECT_EQ(l.Told, (std::vector<N>{{2, lnDeleted}, {4, lnAdded}}));
}

// ---- TObjectList -----------------------------------------------------------------------------------

class TObjectListTest : public testing::Test {
 protected:
  void SetUp() override { TCounted::Destroyed = 0; }
};

// Each way of removing the middle object frees it once, checked by the counter and IsLiveObject.
// "Count" moves it to the end before SetCount cuts it off. "TList Remove" goes through the base
// class and still frees it.
TEST_F(TObjectListTest, OwningListFreesEveryObjectThatLeavesExactlyOnce) {
  struct Case {
    const char* what;
    std::function<void(TObjectList&, TCounted* victim)> op;
  };
  // The list holds three objects; each way out removes (and frees) the middle one only.
  const Case cases[] = {
      {"Delete", [](TObjectList& l, TCounted*) { l.Delete(1); }},
      {"Remove", [](TObjectList& l, TCounted* v) { EXPECT_EQ(l.Remove(v), 1); }},
      {"RemoveItem", [](TObjectList& l, TCounted* v) { EXPECT_EQ(l.RemoveItem(v, FromEnd), 1); }},
      {"Items", [](TObjectList& l, TCounted*) {
         l.SetItems(1, nullptr);
         l.Pack();
       }},
      {"Count", [](TObjectList& l, TCounted*) {
         l.Move(1, 2);
         l.SetCount(2);
       }},
      {"TList Remove", [](TObjectList& l, TCounted* v) { static_cast<TList&>(l).Remove(v); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCounted::Destroyed = 0;
    {
      TObjectList l;
      EXPECT_TRUE(l.OwnsObjects());
      // release hands the object's ownership to the list.
      auto* a = New<TCounted>().release();
      auto* v = New<TCounted>().release();
      auto* z = New<TCounted>().release();
      l.Add(a);
      l.Add(v);
      l.Add(z);
      c.op(l, v);
      EXPECT_EQ(TCounted::Destroyed, 1);
      EXPECT_FALSE(TObject::IsLiveObject(v));
      EXPECT_TRUE(TObject::IsLiveObject(a));
      EXPECT_TRUE(TObject::IsLiveObject(z));
      EXPECT_EQ(l.Count(), 2);
    }
    // The other two objects are freed when the list is destroyed.
    EXPECT_EQ(TCounted::Destroyed, 3);  // the rest go with the list
  }
}

TEST_F(TObjectListTest, ClearAndReplacement) {
  TObjectList l;
  auto* a = New<TCounted>().release();
  l.Add(a);
  l.Add(New<TCounted>().release());
  // Putting the same object back frees nothing; only a different object replaces and frees the old
  // one.
  l.SetItems(0, a);  // the same object: nothing is freed
  EXPECT_EQ(TCounted::Destroyed, 0);
  l.SetItems(0, New<TCounted>().release());
  EXPECT_EQ(TCounted::Destroyed, 1);
  l.Clear();
  // Clear frees both remaining objects: the second one added and the replacement.
  EXPECT_EQ(TCounted::Destroyed, 3);
  EXPECT_EQ(l.Count(), 0);
}

TEST_F(TObjectListTest, ExtractHandsTheObjectBack) {
  TObjectList l;
  auto* a = New<TCounted>().release();
  l.Add(a);
  l.Add(New<TCounted>().release());
  // Extract returns the object without freeing it, so a must still be deleted by the test.
  EXPECT_EQ(l.Extract(a), a);
  EXPECT_EQ(l.IndexOf(a), -1);
  // a is no longer in the list, so ExtractItem gives nil.
  EXPECT_EQ(l.ExtractItem(a, FromEnd), nullptr);
  l.Clear();
  EXPECT_EQ(TCounted::Destroyed, 1);
  EXPECT_TRUE(TObject::IsLiveObject(a));
  delete a;
}

// A list made with false frees nothing. Setting the flag later does not free what it already
// holds, and it is turned off again before the end, because a and b live on the stack.
TEST_F(TObjectListTest, ListThatDoesNotOwnFreesNothing) {
  TCounted a, b;
  {
    TObjectList l(false);
    l.Add(&a);
    l.Add(&b);
    l.Delete(0);
    l.SetOwnsObjects(true);  // only the flag: b stays
    EXPECT_EQ(TCounted::Destroyed, 0);
    l.SetOwnsObjects(false);
  }
  EXPECT_EQ(TCounted::Destroyed, 0);
}

// The object added twice is freed only once. The one deleted by the test is not freed again, and
// the int address added through TList is never treated as an object, so notAnObject stays 0.
TEST_F(TObjectListTest, NeverFreesTwiceOrFreesWhatIsNoObject) {
  int notAnObject = 0;
  auto* twice = New<TCounted>().release();
  auto* freedElsewhere = New<TCounted>().release();
  {
    TObjectList l;
    l.Add(twice);
    l.Add(twice);
    l.Add(freedElsewhere);
    static_cast<TList&>(l).Add(&notAnObject);
    // Counts as the first destruction; the list still holds the freed pointer.
    delete freedElsewhere;
    EXPECT_EQ(TCounted::Destroyed, 1);
  }
  EXPECT_EQ(TCounted::Destroyed, 2);
  EXPECT_EQ(notAnObject, 0);
}

// A list added to itself is dropped as an item without being freed by Delete, SetCount or Clear,
// and deleting it with itself inside frees it once. Only the TCounted is destroyed by Clear.
TEST_F(TObjectListTest, OwningListsThatHoldThemselvesOrEachOther) {
  // A list in itself: every way out drops the pointer, and the list goes only when it is freed.
  auto* self = New<TObjectList>().release();
  self->Add(self);
  self->Add(New<TCounted>().release());
  self->Add(self);
  self->Delete(0);
  EXPECT_TRUE(TObject::IsLiveObject(self));
  // After Delete(0) the list is {counted, self}, so SetCount(1) drops only the self pointer.
  self->SetCount(1);
  self->Clear();
  EXPECT_TRUE(TObject::IsLiveObject(self));
  EXPECT_EQ(TCounted::Destroyed, 1);
  self->Add(self);
  delete self;

  // Two lists that own each other: B goes once whichever way it leaves A, and A is freed only when
  // A itself is freed, never by B's destructor while A is busy.
  struct Case {
    const char* what;
    std::function<void(TObjectList*)> way;
    int32_t countAfter;  // -1: A is gone
  };
  // "Items" puts nil in place of b, so A still holds one item.
  const Case cases[] = {
      {"free A", [](TObjectList* a) { delete a; }, -1},
      {"Delete", [](TObjectList* a) { a->Delete(0); }, 0},
      {"Clear", [](TObjectList* a) { a->Clear(); }, 0},
      {"Items", [](TObjectList* a) { a->SetItems(0, nullptr); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCounted::Destroyed = 0;
    // a owns b and b owns a TCounted and a, so each way of freeing b must not free a too.
    auto* a = New<TObjectList>().release();
    auto* b = New<TObjectList>().release();
    a->Add(b);
    b->Add(New<TCounted>().release());
    b->Add(a);
    c.way(a);
    EXPECT_FALSE(TObject::IsLiveObject(b));
    EXPECT_EQ(TCounted::Destroyed, 1);
    EXPECT_EQ(TObject::IsLiveObject(a), c.countAfter >= 0);
    if (c.countAfter >= 0) {
      EXPECT_EQ(a->Count(), c.countAfter);
      delete a;
    }
  }
}

// Assign from a plain TList frees the owned object that leaves, keeps the one in both lists, and
// takes the new one into ownership.
TEST_F(TObjectListTest, AssignFreesWhatLeavesAndKeepsWhatStays) {
  auto* keep = New<TCounted>().release();
  auto* drop = New<TCounted>().release();
  auto* added = New<TCounted>().release();
  TObjectList l;
  l.Add(keep);
  l.Add(drop);
  TList source;
  source.Add(added);
  source.Add(keep);
  l.Assign(&source);
  EXPECT_EQ(TCounted::Destroyed, 1);
  EXPECT_FALSE(TObject::IsLiveObject(drop));
  EXPECT_EQ(l.Items(0), added);
  EXPECT_EQ(l.Items(1), keep);
}

// An item whose object was freed while in the list reads as freed, also once a new object lives at its
// address: the newcomer is never found, returned, counted as present or freed in its place, whatever
// moves or copies the item went through. A number kept as a pointer reads back as stored.
TEST_F(TObjectListTest, AFreedItemIsNeverTakenForTheObjectThatReusesItsAddress) {
  // Placement new in storage puts a second object at the address of the first one destroyed there,
  // in both owning and non-owning lists.
  for (const bool owning : {false, true}) {
    SCOPED_TRACE(owning ? "owning" : "not owning");
    TCounted::Destroyed = 0;
    alignas(TCounted) unsigned char storage[sizeof(TCounted)];
    // A small number stored as a pointer; it must read back unchanged and never be taken for an
    // object.
    void* const tag = reinterpret_cast<void*>(intptr_t(4));
    TCounted* successor = nullptr;
    TCounted* kept = nullptr;
    {
      TObjectList l(owning);
      TObjectList copy(false);
      static_cast<TList&>(l).Add(tag);
      auto* gone = ::new (static_cast<void*>(storage)) TCounted;
      l.Add(gone);
      kept = New<TCounted>().release();
      l.Add(kept);
      // The destructor runs and is counted, but storage stays, so the next object gets the same
      // address.
      gone->~TCounted();
      successor = ::new (static_cast<void*>(storage)) TCounted;
      ASSERT_EQ(static_cast<void*>(successor), static_cast<void*>(gone));

      EXPECT_FALSE(TObject::IsLiveObject(l.Items(1)));
      EXPECT_EQ(l.IndexOf(successor), -1);
      EXPECT_EQ(l.IndexOfItem(successor, FromEnd), -1);
      EXPECT_EQ(l.Extract(successor), nullptr);
      // Index 0 holds the tag and index 1 the freed item, so the first live TCounted found is kept
      // at index 2.
      EXPECT_EQ(l.FindInstanceOf(TCounted::StaticClass()), 2);
      l.Exchange(0, 1);
      l.Move(0, 2);
      // Compares addresses, so the order after sorting depends on where the objects live.
      l.Sort([](void* a, void* b) { return int(a > b) - int(a < b); });
      copy.Assign(&l);
      l.Assign(&copy, laAnd);  // every item stays: nothing leaves, nothing is freed
      for (const TList* list : {static_cast<const TList*>(&l), static_cast<const TList*>(&copy)}) {
        ASSERT_EQ(list->Count(), 3);
        EXPECT_GE(list->IndexOf(tag), 0) << "a tag reads back as stored";
        for (int32_t i = 0; i < list->Count(); ++i) EXPECT_NE(list->Get(i), successor) << i;
      }
      EXPECT_EQ(l.Remove(successor), -1);
      EXPECT_EQ(TCounted::Destroyed, 1);  // the freed item only
    }
    // An owning list freed its live object with itself, never the newcomer in the freed one's place.
    EXPECT_EQ(TCounted::Destroyed, owning ? 2 : 1);
    EXPECT_TRUE(TObject::IsLiveObject(successor));
    // storage is not heap memory, so the successor is only destroyed, never deleted.
    successor->~TCounted();
    if (!owning) delete kept;
  }
}

// The items are nil, a plain int address, a TCountedChild, a TObject and a TCounted at indexes 0
// to 4. Without exact, a subclass matches, so TCounted is first found at 2; with exact, only index
// 4. A start past the end gives -1, a nil class gives -1, and a negative start raises.
TEST_F(TObjectListTest, FindInstanceOf) {
  int notAnObject = 0;
  TObjectList l(false);
  TCounted base;
  TCountedChild child;
  TObject plain;
  l.Add(nullptr);
  static_cast<TList&>(l).Add(&notAnObject);
  l.Add(&child);
  l.Add(&plain);
  l.Add(&base);
  struct Case {
    TClass cls;
    bool exact;
    int32_t start;
    int32_t expected;
  };
  const Case cases[] = {
      {TCounted::StaticClass(), false, 0, 2}, {TCounted::StaticClass(), true, 0, 4},
      {TCountedChild::StaticClass(), true, 0, 2}, {TCounted::StaticClass(), false, 3, 4},
      {TObject::StaticClass(), false, 0, 2},  {TObject::StaticClass(), true, 0, 3},
      {TCountedChild::StaticClass(), false, 3, -1}, {TCounted::StaticClass(), false, 5, -1},
      {TCounted::StaticClass(), false, INT32_MAX, -1}, {nullptr, false, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.cls ? c.cls->ClassName() : UnicodeString(u"nil")) << " exact "
                                    << c.exact << " from " << c.start);
    EXPECT_EQ(l.FindInstanceOf(c.cls, c.exact, c.start), c.expected);
  }
  EXPECT_EQ(MessageOf<EListError>([&] { l.FindInstanceOf(TObject::StaticClass(), false, -1); }),
            u"List index out of bounds (-1)");
}

TEST_F(TObjectListTest, ClassesAndTheirConstructors) {
  // Create through the class reference runs the default constructor, which owns objects.
  TObject* o = TObjectList::StaticClass()->Create();
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(o->Is<TList>());
  EXPECT_EQ(o->ClassName(), u"TObjectList");
  auto* l = static_cast<TObjectList*>(o);
  EXPECT_TRUE(l->OwnsObjects());
  l->Add(New<TCounted>().release());
  // Deleting through TObject frees the owned item.
  delete o;
  EXPECT_EQ(TCounted::Destroyed, 1);
}

// ---- stacks and queues -------------------------------------------------------------------------------

TEST(TOrderedListTest, StackAndQueueOrder) {
  TCounted a, b, c;
  TObjectStack stack;
  TObjectQueue queue;
  for (TCounted* o : {&a, &b, &c}) {
    // Push returns the item it was given.
    EXPECT_EQ(stack.Push(o), o);
    EXPECT_EQ(queue.Push(o), o);
  }
  EXPECT_EQ(stack.Count(), 3);
  // The stack answers with the last item pushed and the queue with the first.
  EXPECT_EQ(stack.Peek(), &c);
  EXPECT_EQ(queue.Peek(), &a);
  EXPECT_EQ(stack.Count(), 3);  // Peek keeps the item
  EXPECT_EQ(stack.Pop(), &c);
  EXPECT_EQ(stack.Pop(), &b);
  EXPECT_EQ(queue.Pop(), &a);
  EXPECT_EQ(queue.Pop(), &b);
  EXPECT_EQ(stack.Count(), 1);
  EXPECT_EQ(queue.Count(), 1);

  TStack ps;
  TQueue pq;
  ps.Push(P(1));
  ps.Push(nullptr);
  pq.Push(P(1));
  pq.Push(nullptr);
  // A nil item is pushed and popped like any other.
  EXPECT_EQ(ps.Pop(), nullptr);
  EXPECT_EQ(SlotOf(pq.Pop()), 1);
}

TEST(TOrderedListTest, CountAndAtLeast) {
  struct Case {
    int pushes;
    int32_t ask;
    bool expected;
  };
  // AtLeast(n) holds when Count is at least n, so any negative n is true even for an empty stack.
  const Case cases[] = {{0, 0, true}, {0, 1, false}, {0, -1, true}, {0, INT32_MIN, true},
                        {2, 2, true}, {2, 3, false}, {2, INT32_MAX, false}};
  for (const Case& c : cases) {
    TStack st;
    for (int i = 0; i < c.pushes; ++i) st.Push(P(i));
    EXPECT_EQ(st.Count(), c.pushes);
    EXPECT_EQ(st.AtLeast(c.ask), c.expected) << c.pushes << " items, at least " << c.ask;
  }
}

TEST(TOrderedListTest, EmptyPopAndPeekRaise) {
  TObjectStack s;
  TObjectQueue q;
  // An empty Pop or Peek raises with index -1.
  EXPECT_EQ(MessageOf<EListError>([&] { s.Pop(); }), u"List index out of bounds (-1)");
  EXPECT_EQ(MessageOf<EListError>([&] { s.Peek(); }), u"List index out of bounds (-1)");
  EXPECT_EQ(MessageOf<EListError>([&] { q.Pop(); }), u"List index out of bounds (-1)");
  s.Push(nullptr);
  s.Pop();
  EXPECT_EQ(MessageOf<EListError>([&] { s.Pop(); }), u"List index out of bounds (-1)");
  EXPECT_EQ(s.Count(), 0);
}

TEST(TOrderedListTest, PlainOrderedListHasNoPushOrder) {
  TOrderedList l;
  // The plain TOrderedList has no push order, so Push raises EAbstractError and nothing is added.
  EXPECT_THROW(l.Push(P(1)), EAbstractError);
  EXPECT_EQ(l.Count(), 0);
}

// Object stacks only hold pointers: destroying the stack with a inside frees nothing.
TEST(TOrderedListTest, HoldsWithoutOwning) {
  TCounted::Destroyed = 0;
  auto* a = New<TCounted>().release();
  {
    TObjectStack s;
    s.Push(a);
    s.Push(a);
    s.Pop();
  }
  EXPECT_EQ(TCounted::Destroyed, 0);
  delete a;
}

TEST(TOrderedListTest, ClassesMadeThroughTheirClassReferences) {
  struct Case {
    TClass cls;
    const char16_t* name;
    bool lifo;
  };
  const Case cases[] = {{TStack::StaticClass(), u"TStack", true},
                        {TQueue::StaticClass(), u"TQueue", false},
                        {TObjectStack::StaticClass(), u"TObjectStack", true},
                        {TObjectQueue::StaticClass(), u"TObjectQueue", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUTF8(UnicodeString(c.name)));
    TObject* o = c.cls->Create();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->ClassName(), c.name);
    EXPECT_TRUE(o->Is<TOrderedList>());
    auto* l = static_cast<TOrderedList*>(o);
    l->Push(P(1));
    l->Push(P(2));
    EXPECT_EQ(SlotOf(l->Pop()), c.lifo ? 2 : 1);
    delete o;
  }
  // The object forms derive from the pointer forms, and a queue is no stack.
  EXPECT_TRUE(TObjectStack::StaticClass()->InheritsFrom(TStack::StaticClass()));
  EXPECT_TRUE(TObjectQueue::StaticClass()->InheritsFrom(TQueue::StaticClass()));
  EXPECT_FALSE(TObjectQueue::StaticClass()->InheritsFrom(TStack::StaticClass()));
}

// ---- TInterfaceList --------------------------------------------------------------------------------

class TCountedItem : public TInterfacedObject {
  VESK_CLASS(TCountedItem, TInterfacedObject)
  static inline int Destroyed = 0;
  // Shared counter; SetUp resets it for each test.
  ~TCountedItem() override { ++Destroyed; }
};

// Items held by the test; each holds one reference of its own, so RefCount() - 1 is what the list holds.
class TInterfaceListTest : public testing::Test {
 protected:
  // Each test gets four fresh items, each with the fixture's own reference in Items.
  void SetUp() override {
    TCountedItem::Destroyed = 0;
    for (auto& i : Items) i = New<TCountedItem>();
  }
  // The fixture's reference is subtracted, so the result counts only references held elsewhere,
  // such as by the list or a local TComPtr.
  int Held(int i) const { return dynamic_cast<TCountedItem*>(Items[i].Get())->RefCount() - 1; }
  IInterface* I(int i) const { return Items[i].Get(); }
  // Maps each stored pointer back to its index in Items, with -1 for nil or a pointer not in
  // Items.
  std::vector<int> Contents(const TInterfaceList& l) const {
    std::vector<int> r;
    for (int32_t k = 0; k < l.Count(); ++k) {
      IInterface* p = l.Get(k).Get();
      int found = -1;
      for (int i = 0; i < 4; ++i)
        if (Items[i].Get() == p) found = i;
      r.push_back(found);
    }
    return r;
  }
  TComPtr<IInterface> Items[4];
};

// Each stored copy holds one reference, so item 1 stored twice is held twice. Every way out
// (Delete, Remove, SetItems, SetCount, Clear, destruction) releases exactly the references of what
// leaves. The fixture keeps all items alive, so none is destroyed.
TEST_F(TInterfaceListTest, StoringTakesAReferenceAndEveryWayOutReleasesIt) {
  TInterfaceList l;
  EXPECT_EQ(l.Add(I(0)), 0);
  EXPECT_EQ(l.Add(I(1)), 1);
  l.Insert(0, I(2));
  l.Add(I(1));
  EXPECT_EQ(Contents(l), (std::vector<int>{2, 0, 1, 1}));
  EXPECT_EQ(Held(0), 1);
  EXPECT_EQ(Held(1), 2);
  EXPECT_EQ(Held(2), 1);

  l.Delete(0);
  EXPECT_EQ(Held(2), 0);
  EXPECT_EQ(l.Remove(I(1)), 1);  // only the first of two
  EXPECT_EQ(Held(1), 1);
  EXPECT_EQ(Contents(l), (std::vector<int>{0, 1}));
  // Replacing releases item 0 and takes a reference to item 3.
  l.SetItems(0, I(3));
  EXPECT_EQ(Held(0), 0);
  EXPECT_EQ(Held(3), 1);
  l.SetItems(0, I(3));  // the same item again: still one reference
  EXPECT_EQ(Held(3), 1);
  // Cuts off the second item 1 and releases it.
  l.SetCount(1);
  EXPECT_EQ(Held(1), 0);
  l.Add(I(0));
  l.Clear();
  EXPECT_EQ(Held(0), 0);
  EXPECT_EQ(Held(3), 0);

  {
    TInterfaceList other;
    other.Add(I(0));
    other.Add(I(0));
    EXPECT_EQ(Held(0), 2);
  }
  EXPECT_EQ(Held(0), 0);
  EXPECT_EQ(TCountedItem::Destroyed, 0);
}

TEST_F(TInterfaceListTest, TheListKeepsItsItemsAlive) {
  TInterfaceList l;
  l.Add(I(0));
  Items[0] = nullptr;  // the list now holds the only reference
  EXPECT_EQ(TCountedItem::Destroyed, 0);
  {
    // First returns a new reference of its own, so the item outlives its deletion from the list
    // until first goes out of scope.
    TComPtr<IInterface> first = l.First();  // a new counted reference
    l.Delete(0);
    EXPECT_EQ(TCountedItem::Destroyed, 0);
  }
  EXPECT_EQ(TCountedItem::Destroyed, 1);
}

TEST_F(TInterfaceListTest, ResultsAreCountedReferences) {
  TInterfaceList l;
  l.Add(I(0));
  l.Add(I(1));
  {
    // Each result holds its own reference: item 0 is held by the list and f, item 1 by the list,
    // last and item.
    TComPtr<IInterface> f = l.First(), last = l.Last(), item = l.Items(1);
    EXPECT_EQ(f.Get(), I(0));
    EXPECT_EQ(last.Get(), I(1));
    EXPECT_EQ(Held(0), 2);
    EXPECT_EQ(Held(1), 3);
  }
  EXPECT_EQ(Held(0), 1);
  EXPECT_EQ(Held(1), 1);
}

TEST_F(TInterfaceListTest, NilItemsAndSearching) {
  TInterfaceList l;
  // nil can be stored, searched for and read back; no reference is taken for it.
  EXPECT_EQ(l.Add(nullptr), 0);
  l.Add(I(0));
  EXPECT_EQ(l.IndexOf(nullptr), 0);
  EXPECT_EQ(l.IndexOf(I(0)), 1);
  EXPECT_EQ(l.IndexOf(I(1)), -1);
  EXPECT_EQ(l.Remove(I(1)), -1);
  EXPECT_EQ(l.Get(0).Get(), nullptr);

  TInterfaceList n;
  // SetCount fills the new places with nil.
  n.SetCount(3);
  EXPECT_EQ(n.Count(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(n.Get(i).Get(), nullptr);
  n.SetItems(1, I(2));
  // Cutting the list back to 0 releases item 2 stored in one of the nil places.
  n.SetCount(0);
  EXPECT_EQ(Held(2), 0);
}

TEST_F(TInterfaceListTest, ExchangeExpandAndCapacity) {
  TInterfaceList l;
  l.Add(I(0));
  l.Add(I(1));
  l.Exchange(0, 1);
  EXPECT_EQ(Contents(l), (std::vector<int>{1, 0}));
  l.SetCapacity(2);
  // Expand grows only when Count equals Capacity and returns the list itself.
  EXPECT_EQ(l.Expand(), &l);
  EXPECT_GT(l.Capacity(), 2);
  const int32_t cap = l.Capacity();
  EXPECT_EQ(l.Expand(), &l);
  EXPECT_EQ(l.Capacity(), cap);
  // Exchange and the capacity changes move references without adding or releasing any.
  EXPECT_EQ(Held(0), 1);
}

// Each bad index, count or capacity raises EListError with the offending number. Item 2 is never
// retained on failure, and when the list still holds two items, their order and references are
// unchanged.
TEST_F(TInterfaceListTest, BadIndexesRaiseAndLeaveReferencesAlone) {
  struct Case {
    const char* what;
    std::function<void(TInterfaceList&, IInterface*)> op;
    const char16_t* message;
  };
  // The list holds items 0 and 1; the operation is given item 2.
  const Case cases[] = {
      {"First of empty", [](TInterfaceList& l, IInterface*) { l.Clear(); (void)l.First(); },
       u"List index out of bounds (0)"},
      {"Last of empty", [](TInterfaceList& l, IInterface*) { l.Clear(); (void)l.Last(); },
       u"List index out of bounds (-1)"},
      {"Items -1", [](TInterfaceList& l, IInterface*) { (void)l.Items(-1); }, u"List index out of bounds (-1)"},
      {"Items Count", [](TInterfaceList& l, IInterface*) { (void)l.Items(2); }, u"List index out of bounds (2)"},
      {"set Items Count", [](TInterfaceList& l, IInterface* x) { l.SetItems(2, x); }, u"List index out of bounds (2)"},
      {"set Items MinInt", [](TInterfaceList& l, IInterface* x) { l.SetItems(INT32_MIN, x); },
       u"List index out of bounds (-2147483648)"},
      {"Insert Count+1", [](TInterfaceList& l, IInterface* x) { l.Insert(3, x); }, u"List index out of bounds (3)"},
      {"Insert -1", [](TInterfaceList& l, IInterface* x) { l.Insert(-1, x); }, u"List index out of bounds (-1)"},
      {"Delete Count", [](TInterfaceList& l, IInterface*) { l.Delete(2); }, u"List index out of bounds (2)"},
      {"Exchange", [](TInterfaceList& l, IInterface*) { l.Exchange(1, 7); }, u"List index out of bounds (7)"},
      {"Capacity below Count", [](TInterfaceList& l, IInterface*) { l.SetCapacity(1); },
       u"List capacity out of bounds (1)"},
      {"Capacity MaxInt", [](TInterfaceList& l, IInterface*) { l.SetCapacity(INT32_MAX); },
       u"List capacity out of bounds (2147483647)"},
      {"Count -1", [](TInterfaceList& l, IInterface*) { l.SetCount(-1); }, u"List count out of bounds (-1)"},
      {"Count MaxInt", [](TInterfaceList& l, IInterface*) { l.SetCount(INT32_MAX); },
       u"List count out of bounds (2147483647)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TInterfaceList l;
    l.Add(I(0));
    l.Add(I(1));
    EXPECT_EQ(MessageOf<EListError>([&] { c.op(l, I(2)); }), c.message);
    EXPECT_EQ(Held(2), 0);
    // The first two cases clear the list before raising, so only the others are checked for
    // unchanged contents.
    if (l.Count() == 2) {
      EXPECT_EQ(Contents(l), (std::vector<int>{0, 1}));
      EXPECT_EQ(Held(0), 1);
      EXPECT_EQ(Held(1), 1);
    }
  }
}

TEST_F(TInterfaceListTest, LockIsReentrantAndExcludesOtherThreads) {
  TInterfaceList l;
  l.Lock();
  // Locked twice, so after one Unlock the list stays locked by this thread.
  l.Lock();
  l.Add(I(0));  // members on the holding thread do not block
  l.Unlock();

  std::atomic<bool> added{false};
  // The other thread's Add waits for the lock this thread still holds.
  std::thread other([&] {
    l.Add(I(1));
    added = true;
  });
  // The other thread cannot get in while the lock is held (a slow thread only makes this pass).
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(added.load());
  EXPECT_EQ(l.Count(), 1);
  // The second Unlock releases the lock, so the waiting Add can finish.
  l.Unlock();
  other.join();
  EXPECT_TRUE(added.load());
  EXPECT_EQ(l.Count(), 2);
}

TEST_F(TInterfaceListTest, UnlockWithoutLockRaises) {
  TInterfaceList l;
  // Unlock raises when no thread holds the lock and when a thread other than the holder calls it.
  // The list stays usable afterwards.
  EXPECT_EQ(MessageOf<EListError>([&] { l.Unlock(); }), u"Object lock not owned");
  l.Lock();
  UnicodeString fromOther;
  std::thread other([&] { fromOther = MessageOf<EListError>([&] { l.Unlock(); }); });
  other.join();
  EXPECT_EQ(fromOther, u"Object lock not owned");
  l.Unlock();
  EXPECT_EQ(MessageOf<EListError>([&] { l.Unlock(); }), u"Object lock not owned");
  l.Add(I(0));  // the list still works
  EXPECT_EQ(l.Count(), 1);
}

TEST_F(TInterfaceListTest, FreedWhileLocked) {
  auto* l = New<TInterfaceList>().release();
  l->Add(I(0));
  l->Lock();
  l->Lock();
  // Destroying the list while it is locked still releases its items.
  delete l;
  EXPECT_EQ(Held(0), 0);
}

// An item that uses the list again while it is being released.
class TReentrantItem : public TInterfacedObject {
  VESK_CLASS(TReentrantItem, TInterfacedObject)
  explicit TReentrantItem(TInterfaceList& l) : FList(l) {}
  // Reads the list's Count while the list releases this item, so the count shows whether the item
  // had already left the list.
  ~TReentrantItem() override { SeenCount = FList.Count(); }
  static inline int32_t SeenCount = -1;

 private:
  TInterfaceList& FList;
};

TEST_F(TInterfaceListTest, ReleasedItemsMayUseTheList) {
  TInterfaceList l;
  for (auto op : {0, 1, 2}) {
    SCOPED_TRACE(op);
    TReentrantItem::SeenCount = -1;
    l.Clear();
    l.Add(I(0));
    // The temporary TComPtr from New is gone at the end of the statement, so the list then holds
    // the only reference, and removing the item destroys it.
    l.Add(New<TReentrantItem>(l).Get());
    if (op == 0) l.Delete(1);
    if (op == 1) l.SetCount(1);
    if (op == 2) l.SetItems(1, nullptr);
    // Delete and SetCount take the item out before releasing it, so it sees 1; SetItems releases
    // it while both places remain, so it sees 2.
    EXPECT_EQ(TReentrantItem::SeenCount, op == 2 ? 2 : 1);
  }
  TReentrantItem::SeenCount = -1;
  l.Add(New<TReentrantItem>(l).Get());
  l.Clear();
  // Clear empties the list before releasing, so the item sees 0.
  EXPECT_EQ(TReentrantItem::SeenCount, 0);
}

TEST(TInterfaceListClassTest, MadeThroughItsClassReference) {
  // Create through the class reference gives an empty list.
  TObject* o = TInterfaceList::StaticClass()->Create();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->ClassName(), u"TInterfaceList");
  EXPECT_EQ(static_cast<TInterfaceList*>(o)->Count(), 0);
  delete o;
}

}  // namespace
}  // namespace Vesk
