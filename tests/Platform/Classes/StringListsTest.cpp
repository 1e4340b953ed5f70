/*
 * Tests of TStringList, and of the generic TStrings paths through a small list that stores only
 * strings, written as tables of cases that each start from a fresh list. Each table is run by a
 * loop that fills the list with FillLines, performs one action and compares the whole list through
 * WideLinesOf. ListError turns a raised EStringListError into its message so that an expected
 * message and the state of the list afterwards can be checked together. TStrListProbe counts its
 * own destruction, which is how the ownership tests see what a list frees. The file tests write
 * real files inside a TempDir and compare their exact bytes.
 */
#include "Platform/Classes/StringLists.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/Classes/Encodings.h"
#include "Platform/Classes/Streams.h"

namespace Vesk {
namespace {

using WideLines = std::vector<std::u16string>;

// Reads the list only through Count and Strings, so it works for any TStrings, TPlainStrings
// included, and gives gtest a plain vector it can compare and print as a whole.
WideLines WideLinesOf(const TStrings& s) {
  WideLines r;
  for (int32_t i = 0; i < s.Count(); ++i) r.emplace_back(s.Strings(i).view());
  return r;
}

// Goes through Add in order, so an unsorted list appends, a sorted list places each line by its
// own rule, and under dupError a duplicate raises part way through.
void FillLines(TStrings& s, const WideLines& lines) {
  for (const auto& l : lines) s.Add(UnicodeString(l));
}

// Runs Action and returns the message of the EStringListError it raises ("" when none).
std::string ListError(const std::function<void()>& action) {
  // Only EStringListError is caught; EAbort, EConvertError and any other exception still reach the
  // test. An empty result means that nothing was raised, so a case that should have failed shows
  // up as a mismatch against its expected message.
  try {
    action();
  } catch (const EStringListError& e) {
    return e.what();
  }
  return "";
}

// Counts its own destruction, so that tests see which objects a list frees.
class TStrListProbe : public TObject {
  VESK_CLASS(TStrListProbe, TObject)
  explicit TStrListProbe(int* destroyed = nullptr) : FDestroyed(destroyed) {}
  // Probes made without a counter, such as the ones created on the stack, count nothing.
  ~TStrListProbe() override {
    if (FDestroyed) ++*FDestroyed;
  }

 private:
  // Not owned; the counter must outlive every probe that points to it.
  int* FDestroyed;
};

// A minimal list without objects, so that the generic paths of TStrings run on their own.
class TPlainStrings : public TStrings {
  VESK_CLASS(TPlainStrings, TStrings)
  void Clear() override { FItems.clear(); }
  // CheckIndex runs before erase, so a bad index raises the list error and the vector is never
  // touched.
  void Delete(int32_t Index) override {
    CheckIndex(Index, GetCount());
    FItems.erase(FItems.begin() + Index);
  }
  // Index equal to the count is accepted here and appends, unlike the range that CheckIndex allows
  // for reading or deleting.
  void Insert(int32_t Index, const UnicodeString& S) override {
    if (Index < 0 || Index > GetCount()) Error(ClassesConsts::SListIndexError, Index);
    FItems.insert(FItems.begin() + Index, S);
  }

 protected:
  // Returns a copy, so callers never hold a reference into FItems across a later insert or erase.
  UnicodeString Get(int32_t Index) const override {
    CheckIndex(Index, GetCount());
    return FItems[static_cast<std::size_t>(Index)];
  }
  int32_t GetCount() const override { return static_cast<int32_t>(FItems.size()); }

 private:
  // Strings only: there is no slot for objects, so AddObject on this list keeps the line and drops
  // the object.
  std::vector<UnicodeString> FItems;
};

// ---- defaults and unsorted editing ---------------------------------------------------------------

TEST(StringListTest, NewListHasTheRuntimeDefaults) {
  // A fresh list has no Encoding until a load detects one, while DefaultEncoding already names
  // ANSI.
  TStringList l;
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Delimiter(), u',');
  EXPECT_EQ(l.QuoteChar(), u'"');
  EXPECT_EQ(l.NameValueSeparator(), u'=');
  EXPECT_EQ(l.LineBreak(), u"\r\n");
  EXPECT_EQ(l.DefaultEncoding(), TEncoding::ANSI());
  EXPECT_EQ(l.Encoding(), nullptr);
  EXPECT_FALSE(l.Sorted());
  EXPECT_EQ(l.Duplicates(), dupIgnore);
  EXPECT_FALSE(l.CaseSensitive());
  EXPECT_FALSE(l.OwnsObjects());
  EXPECT_TRUE(l.WriteBOM());
  EXPECT_TRUE(l.TrailingLineBreak());
  EXPECT_TRUE(l.UseLocale());
  EXPECT_FALSE(l.StrictDelimiter());
  EXPECT_TRUE(l.Is<TPersistent>());
  EXPECT_EQ(l.ClassName(), u"TStringList");
}

TEST(StringListTest, UnsortedEditingKeepsLinesAndObjectsTogether) {
  TStringList l;
  TStrListProbe a, b, c;
  // Add on an unsorted list appends and returns the new index, so the results here are 0 and then
  // 1.
  EXPECT_EQ(l.Add(u"one"), 0);
  EXPECT_EQ(l.AddObject(u"two", &a), 1);
  l.Append(u"three");
  // Inserting at 0 shifts every line down, so "one" moves to 1 and "two", with object a, moves to
  // 2.
  l.InsertObject(0, u"zero", &b);
  l.Insert(4, u"four");  // Index equal to Count appends
  EXPECT_EQ(WideLinesOf(l), (WideLines{u"zero", u"one", u"two", u"three", u"four"}));
  EXPECT_EQ(l.Objects(0), &b);
  EXPECT_EQ(l.Objects(2), &a);
  EXPECT_EQ(l.Objects(1), nullptr);

  // Exchange swaps the objects together with the strings.
  l.Exchange(0, 2);
  EXPECT_EQ(WideLinesOf(l), (WideLines{u"two", u"one", u"zero", u"three", u"four"}));
  EXPECT_EQ(l.Objects(0), &a);
  EXPECT_EQ(l.Objects(2), &b);

  // Move takes the line out first and then inserts it at the target in the shortened list: from
  // {two,one,zero,three,four}, "two" is removed and put back at index 4, which is the end.
  l.Move(0, 4);
  EXPECT_EQ(WideLinesOf(l), (WideLines{u"one", u"zero", u"three", u"four", u"two"}));
  EXPECT_EQ(l.Objects(4), &a);
  // "four" at index 3 is taken out and inserted at the front; b stays with "zero", which is now at
  // 2.
  l.Move(3, 0);
  EXPECT_EQ(WideLinesOf(l), (WideLines{u"four", u"one", u"zero", u"three", u"two"}));
  EXPECT_EQ(l.Objects(2), &b);

  l.SetStrings(2, u"nought");
  EXPECT_EQ(l.Strings(2), u"nought");
  EXPECT_EQ(l.Objects(2), &b);  // the setter keeps the object
  l.SetObjects(1, &c);
  EXPECT_EQ(l.IndexOfObject(&c), 1);
  EXPECT_EQ(l.IndexOfObject(nullptr), 0);  // nil finds the first line without an object
  l.Delete(1);
  EXPECT_EQ(l.IndexOfObject(&c), -1);
  // CaseSensitive is off by default, so the upper case search still finds "nought".
  EXPECT_EQ(l.IndexOf(u"NOUGHT"), 1);
  EXPECT_EQ(l.IndexOf(u"missing"), -1);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}

TEST(StringListTest, BadIndexesRaiseAndLeaveTheListAlone) {
  struct Case {
    const char* name;
    std::function<void(TStringList&)> action;
    const char* message;
  };
  // Valid indexes for reading and deleting are 0 to 2, while Insert also accepts 3, so 4 is its
  // first bad index. A capacity may not drop below the three lines held, and INT32_MAX is refused
  // as well. Each message carries the bad value exactly as it was passed.
  const std::vector<Case> cases = {
      {"Strings -1", [](TStringList& l) { l.Strings(-1); }, "List index out of bounds (-1)"},
      {"Strings Count", [](TStringList& l) { l.Strings(3); }, "List index out of bounds (3)"},
      {"SetStrings", [](TStringList& l) { l.SetStrings(3, u"x"); }, "List index out of bounds (3)"},
      {"Objects", [](TStringList& l) { l.Objects(-5); }, "List index out of bounds (-5)"},
      {"SetObjects", [](TStringList& l) { l.SetObjects(7, nullptr); }, "List index out of bounds (7)"},
      {"Delete", [](TStringList& l) { l.Delete(3); }, "List index out of bounds (3)"},
      {"Delete min", [](TStringList& l) { l.Delete(INT32_MIN); }, "List index out of bounds (-2147483648)"},
      {"Insert above Count", [](TStringList& l) { l.Insert(4, u"x"); }, "List index out of bounds (4)"},
      {"InsertObject -1", [](TStringList& l) { l.InsertObject(-1, u"x", nullptr); }, "List index out of bounds (-1)"},
      {"Exchange first", [](TStringList& l) { l.Exchange(3, 0); }, "List index out of bounds (3)"},
      {"Exchange second", [](TStringList& l) { l.Exchange(0, -1); }, "List index out of bounds (-1)"},
      {"Move from", [](TStringList& l) { l.Move(9, 0); }, "List index out of bounds (9)"},
      // The line must not be lost when only the target is bad.
      {"Move to", [](TStringList& l) { l.Move(0, 3); }, "List index out of bounds (3)"},
      {"Names", [](TStringList& l) { l.Names(3); }, "List index out of bounds (3)"},
      {"ValueFromIndex", [](TStringList& l) { l.ValueFromIndex(3); }, "List index out of bounds (3)"},
      {"SetValueFromIndex", [](TStringList& l) { l.SetValueFromIndex(3, u"v"); }, "List index out of bounds (3)"},
      {"SetValueFromIndex empty", [](TStringList& l) { l.SetValueFromIndex(3, u""); }, "List index out of bounds (3)"},
      {"Capacity below Count", [](TStringList& l) { l.SetCapacity(2); }, "List capacity out of bounds (2)"},
      {"Capacity negative", [](TStringList& l) { l.SetCapacity(-1); }, "List capacity out of bounds (-1)"},
      {"Capacity huge", [](TStringList& l) { l.SetCapacity(INT32_MAX); }, "List capacity out of bounds (2147483647)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TStringList l;
    FillLines(l, {u"a=1", u"b=2", u"c=3"});
    // The list is built again for every case, so one case's failure cannot leak into the next one.
    EXPECT_EQ(ListError([&] { c.action(l); }), c.message);
    EXPECT_EQ(WideLinesOf(l), (WideLines{u"a=1", u"b=2", u"c=3"}));
  }
}

// Equal indexes return before any bounds check, which is why Move(5, 5) on an empty list does not
// raise.
TEST(StringListTest, MoveToTheSamePlaceDoesNothingEvenOutOfRange) {
  TStringList l;
  l.Move(5, 5);
  l.Add(u"a");
  l.Move(0, 0);
  EXPECT_EQ(WideLinesOf(l), (WideLines{u"a"}));
}

TEST(StringListTest, CapacityGrowsAndShrinksToWhatIsAsked) {
  TStringList l;
  // Capacity may be raised above the count and lowered to exactly the count. Past that point only
  // growth is asserted, because the step it grows by is not fixed here.
  l.SetCapacity(100);
  EXPECT_EQ(l.Capacity(), 100);
  FillLines(l, {u"x", u"y"});
  l.SetCapacity(2);
  EXPECT_EQ(l.Capacity(), 2);
  EXPECT_EQ(WideLinesOf(l), (WideLines{u"x", u"y"}));
  l.Add(u"z");
  EXPECT_GE(l.Capacity(), 3);
}

// ---- sorting, duplicates and search --------------------------------------------------------------

TEST(StringListTest, SortedAddAppliesTheDuplicatesRule) {
  struct Case {
    TDuplicates dup;
    const char16_t* added;
    int32_t result;  // what Add returns; -1 when it raises
    WideLines after;
  };
  // The list is sorted {a,b,c}. Under dupIgnore an equal line, in either case, is not added and
  // Add returns the index of the line already there. Under dupAccept the new "B" goes before the
  // equal "b". Under dupError a line that is not equal ("0") is still added at 0. The values 3 and
  // 255, outside the named rules, behave as accept here.
  const std::vector<Case> cases = {
      {dupIgnore, u"b", 1, {u"a", u"b", u"c"}},
      {dupIgnore, u"B", 1, {u"a", u"b", u"c"}},  // equal without regard to case
      {dupIgnore, u"bb", 2, {u"a", u"b", u"bb", u"c"}},
      {dupAccept, u"B", 1, {u"a", u"B", u"b", u"c"}},
      {dupError, u"b", -1, {u"a", u"b", u"c"}},
      {dupError, u"0", 0, {u"0", u"a", u"b", u"c"}},
      {static_cast<TDuplicates>(3), u"c", 2, {u"a", u"b", u"c", u"c"}},
      {static_cast<TDuplicates>(255), u"a", 0, {u"a", u"a", u"b", u"c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUTF8(c.added));
    TStringList l;
    l.SetSorted(true);
    l.SetDuplicates(c.dup);
    FillLines(l, {u"c", u"a", u"b"});
    // A negative expected result marks the case that raises; the list must then keep its three
    // lines.
    if (c.result < 0) {
      EXPECT_EQ(ListError([&] { l.Add(c.added); }), "String list does not allow duplicates");
    } else {
      EXPECT_EQ(l.Add(c.added), c.result);
    }
    EXPECT_EQ(WideLinesOf(l), c.after);
  }
}

TEST(StringListTest, FindReportsThePositionFoundOrTheInsertionPlace) {
  TStringList l;
  // Starts at 99 so that the test shows Find overwrites the index even when an empty list finds
  // nothing.
  int32_t index = 99;
  EXPECT_FALSE(l.Find(u"x", index));
  EXPECT_EQ(index, 0);
  l.SetSorted(true);
  l.SetDuplicates(dupAccept);
  // Sorted without regard to case, this gives alpha at 0, the three bravo lines at 1 to 3, charlie
  // at 4 and delta at 5. A miss reports where the string would go: "b" at 1, since a prefix sorts
  // first, "echo" at 6 and "" at 0.
  FillLines(l, {u"delta", u"Bravo", u"alpha", u"bravo", u"charlie", u"BRAVO"});
  struct Case {
    const char16_t* s;
    bool found;
    int32_t index;
  };
  for (const Case& c : std::vector<Case>{{u"ALPHA", true, 0},
                                         {u"bravo", true, 1},  // the first of the equal lines
                                         {u"b", false, 1},
                                         {u"charlie", true, 4},
                                         {u"echo", false, 6},
                                         {u"", false, 0}}) {
    SCOPED_TRACE(ToUTF8(c.s));
    EXPECT_EQ(l.Find(c.s, index), c.found);
    EXPECT_EQ(index, c.index);
    // On a sorted list IndexOf agrees with Find and gives -1 where Find fails.
    EXPECT_EQ(l.IndexOf(c.s), c.found ? c.index : -1);
  }
}

TEST(StringListTest, SortedListRefusesPlacingLinesByHand) {
  // Every case would place or rewrite a line at a chosen spot. InsertObject at 5 and
  // SetValueFromIndex at -1 show that the sorted check comes before the index check. SetSorted has
  // already ordered the lines as {a=1,b=2}, and that order must survive.
  const std::vector<std::pair<const char*, std::function<void(TStringList&)>>> cases = {
      {"Insert", [](TStringList& l) { l.Insert(0, u"x"); }},
      {"InsertObject", [](TStringList& l) { l.InsertObject(5, u"x", nullptr); }},  // refused before the index
      {"SetStrings", [](TStringList& l) { l.SetStrings(0, u"x"); }},
      {"SetValues new", [](TStringList& l) { l.SetValues(u"z", u"9"); }},
      {"SetValues existing", [](TStringList& l) { l.SetValues(u"a", u"9"); }},
      {"SetValueFromIndex", [](TStringList& l) { l.SetValueFromIndex(0, u"9"); }},
      {"SetValueFromIndex negative", [](TStringList& l) { l.SetValueFromIndex(-1, u"9"); }},
      {"Move", [](TStringList& l) { l.Move(0, 1); }},
  };
  for (const auto& [name, action] : cases) {
    SCOPED_TRACE(name);
    TStringList l;
    FillLines(l, {u"b=2", u"a=1"});
    l.SetSorted(true);
    EXPECT_EQ(ListError([&] { action(l); }), "Operation not allowed on sorted list");
    EXPECT_EQ(WideLinesOf(l), (WideLines{u"a=1", u"b=2"}));
  }
  // Emptying a value and the other edits stay allowed.
  TStringList l;
  FillLines(l, {u"b=2", u"a=1"});
  l.SetSorted(true);
  // An empty value deletes the line, and a deletion cannot break the order, so it is allowed.
  l.SetValues(u"a", u"");
  EXPECT_EQ(WideLinesOf(l), (WideLines{u"b=2"}));
  TStrListProbe o;
  // Objects do not take part in the order, so setting one stays allowed.
  l.SetObjects(0, &o);
  EXPECT_EQ(l.Objects(0), &o);
}

TEST(StringListTest, SortingOrdersByTheListsComparisonAndKeepsEqualLinesInOrder) {
  struct Case {
    const char* name;
    bool caseSensitive;
    bool useLocale;
    WideLines input;
    WideLines sorted;
  };
  // Lines that compare equal keep their input order, as "a" before "A" shows. With case heeded,
  // upper case sorts before lower case. Without the locale only ASCII letters fold, so "Z" sorts
  // after "a", while the umlauts keep their code point order after every ASCII line. A prefix
  // sorts before the longer line.
  const std::vector<Case> cases = {
      {"ignore case", false, true, {u"b", u"B", u"a", u"A", u"c"}, {u"a", u"A", u"b", u"B", u"c"}},
      {"heed case", true, true, {u"b", u"B", u"a", u"A"}, {u"A", u"B", u"a", u"b"}},
      // Unicode case folding: the umlauts fold, and fold before code point order.
      {"locale folding", false, true, {u"\u00e4b", u"\u00c4a", u"z"}, {u"z", u"\u00c4a", u"\u00e4b"}},
      {"ASCII folding", false, false, {u"\u00e4a", u"\u00c4b", u"Z", u"a"}, {u"a", u"Z", u"\u00c4b", u"\u00e4a"}},
      {"prefixes first", false, true, {u"abc", u"ab", u"", u"a"}, {u"", u"a", u"ab", u"abc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TStringList l;
    l.SetCaseSensitive(c.caseSensitive);
    l.SetUseLocale(c.useLocale);
    FillLines(l, c.input);
    // One probe per line makes every line traceable after the sort, even where the strings compare
    // equal.
    std::vector<TStrListProbe> probes(c.input.size());
    for (std::size_t i = 0; i < probes.size(); ++i) l.SetObjects(static_cast<int32_t>(i), &probes[i]);
    l.Sort();
    EXPECT_EQ(WideLinesOf(l), c.sorted);
    // Objects travel with their lines.
    for (std::size_t i = 0; i < probes.size(); ++i)
      EXPECT_EQ(l.Strings(l.IndexOfObject(&probes[i])), UnicodeString(c.input[i]));
  }
}

// Turning Sorted on sorts at once, and changing CaseSensitive on a sorted list sorts again at
// once.
TEST(StringListTest, SortedAndCaseSensitiveSwitchesResortAtOnce) {
  TStringList l;
  FillLines(l, {u"b", u"a", u"B", u"A"});
  l.SetDuplicates(dupAccept);
  l.SetSorted(true);
  EXPECT_EQ(WideLinesOf(l), (WideLines{u"a", u"A", u"b", u"B"}));
  l.SetCaseSensitive(true);
  EXPECT_EQ(WideLinesOf(l), (WideLines{u"A", u"B", u"a", u"b"}));
  // With case heeded, "a" matches only itself at 2, not the "A" at 0.
  EXPECT_EQ(l.IndexOf(u"a"), 2);
  l.SetSorted(false);
  // Once the list is unsorted, Exchange is allowed: {A,B,a,b} becomes {b,B,a,A}.
  l.Exchange(0, 3);
  EXPECT_EQ(WideLinesOf(l), (WideLines{u"b", u"B", u"a", u"A"}));
  l.SetCaseSensitive(false);  // not sorted: nothing moves
  EXPECT_EQ(WideLinesOf(l), (WideLines{u"b", u"B", u"a", u"A"}));
}

TEST(StringListTest, CustomSortUsesTheGivenOrderUnlessSorted) {
  TStringList l;
  FillLines(l, {u"ccc", u"a", u"bb", u"dd"});
  // A negative result puts the line at i1 first. Length of i2 minus length of i1 therefore puts
  // longer lines first, and "bb" stays before "dd" as in the input.
  auto byLength = [](TStringList& list, int32_t i1, int32_t i2) {
    return list.Strings(i2).Length() - list.Strings(i1).Length();
  };
  l.CustomSort(byLength);
  EXPECT_EQ(WideLinesOf(l), (WideLines{u"ccc", u"bb", u"dd", u"a"}));
  // A comparison that is no order at all still ends with every line present once.
  int calls = 0;
  // The result cycles 0, 1, -1 without looking at the lines, so it describes no order; only the
  // set of lines afterwards is checked.
  l.CustomSort([&calls](TStringList&, int32_t, int32_t) { return (++calls % 3) - 1; });
  WideLines all = WideLinesOf(l);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (WideLines{u"a", u"bb", u"ccc", u"dd"}));
  // Setting Sorted reorders by the list's own comparison, and CustomSort then leaves that
  // alphabetical order as it is.
  l.SetSorted(true);
  l.CustomSort(byLength);
  EXPECT_EQ(WideLinesOf(l), (WideLines{u"a", u"bb", u"ccc", u"dd"}));
}

TEST(StringListTest, AddStringsToASortedListMergesUnderItsRules) {
  TStringList src;
  FillLines(src, {u"b", u"a", u"B"});
  TStringList dst;
  dst.SetSorted(true);
  dst.SetDuplicates(dupError);
  dst.Add(u"c");
  // Sorted and case-blind, "b" and "a" are added before "B" matches "b" and raises under dupError.
  EXPECT_EQ(ListError([&] { dst.AddStrings(src); }), "String list does not allow duplicates");
  EXPECT_EQ(WideLinesOf(dst), (WideLines{u"a", u"b", u"c"}));  // lines before the duplicate were added
  EXPECT_EQ(dst.UpdateCount(), 0);                     // the bracket closed despite the error
}

// ---- name=value pairs ----------------------------------------------------------------------------

TEST(StringListTest, NameValuePairs) {
  TStringList l;
  // A name is the text before the first separator and the value is all the rest. A line without a
  // separator has an empty name and an empty value, and "=anonymous" has an empty name with a
  // value.
  FillLines(l, {u"Host=example", u"plain", u"Port=80=81", u"=anonymous", u"Empty="});
  struct Case {
    int32_t index;
    const char16_t* name;
    const char16_t* value;
  };
  for (const Case& c : std::vector<Case>{{0, u"Host", u"example"},
                                         {1, u"", u""},
                                         {2, u"Port", u"80=81"},
                                         {3, u"", u"anonymous"},
                                         {4, u"Empty", u""}}) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(l.Names(c.index), c.name);
    EXPECT_EQ(l.ValueFromIndex(c.index), c.value);
  }
  // An index of -1 reads as an empty value instead of raising as Names does.
  EXPECT_EQ(l.ValueFromIndex(-1), u"");
  EXPECT_EQ(l.Values(u"HOST"), u"example");  // names compare without regard to case
  EXPECT_EQ(l.Values(u"port"), u"80=81");
  EXPECT_EQ(l.Values(u"plain"), u"");  // a line without separator has no name
  EXPECT_EQ(l.IndexOfName(u"plain"), -1);
  EXPECT_EQ(l.IndexOfName(u"empty"), 4);
  // The empty name matches "=anonymous" at 3. "plain" has no separator, so it has no name to
  // match.
  EXPECT_EQ(l.IndexOfName(u""), 3);

  l.SetValues(u"host", u"other");  // rewrites the line with the name as given
  EXPECT_EQ(l.Strings(0), u"host=other");
  // A name not yet present is appended as a new line, here at index 5.
  l.SetValues(u"New", u"1");
  EXPECT_EQ(l.Strings(5), u"New=1");
  // An empty value removes the whole line.
  l.SetValues(u"port", u"");
  EXPECT_EQ(l.IndexOfName(u"Port"), -1);
  // An empty value for a missing name adds nothing, so the count stays 5 (six lines minus the
  // removed Port line).
  l.SetValues(u"nothing", u"");
  EXPECT_EQ(l.Count(), 5);

  l.SetValueFromIndex(0, u"third");
  EXPECT_EQ(l.Strings(0), u"host=third");
  l.SetValueFromIndex(1, u"x");  // no separator: the name part is empty
  EXPECT_EQ(l.Strings(1), u"=x");
  // Index -1 appends a line with an empty name.
  l.SetValueFromIndex(-1, u"appended");
  EXPECT_EQ(l.Strings(l.Count() - 1), u"=appended");
  int32_t n = l.Count();
  // With -1 and an empty value there is nothing to append or to remove.
  l.SetValueFromIndex(-1, u"");
  EXPECT_EQ(l.Count(), n);
  l.SetValueFromIndex(0, u"");
  EXPECT_EQ(l.Count(), n - 1);
  EXPECT_EQ(l.Strings(0), u"=x");
}

TEST(StringListTest, NameValueSeparatorAndCaseSensitivity) {
  TStringList l;
  // With ':' as separator '=' is ordinary text, so the first line's name is "a=b".
  l.SetNameValueSeparator(u':');
  FillLines(l, {u"a=b:c", u"Key:v"});
  EXPECT_EQ(l.Names(0), u"a=b");
  EXPECT_EQ(l.Values(u"key"), u"v");
  l.SetValues(u"x", u"1");
  EXPECT_EQ(l.Strings(2), u"x:1");
  l.SetCaseSensitive(true);
  // CaseSensitive also governs how names are matched.
  EXPECT_EQ(l.Values(u"key"), u"");
  EXPECT_EQ(l.Values(u"Key"), u"v");
}

// ---- text ----------------------------------------------------------------------------------------

TEST(StringListTest, SettingTextSplitsAtEveryKindOfLineBreak) {
  struct Case {
    const char* name;
    const char16_t* lineBreak;
    std::u16string text;
    WideLines lines;
  };
  // With a CR LF break, CR, LF and CR LF each end a line, a trailing break adds no empty last
  // line, and LF followed by CR counts as two breaks. With any other LineBreak only that exact
  // string splits the text, and an empty LineBreak keeps the whole text as one line. A zero
  // character is ordinary text.
  const std::vector<Case> cases = {
      {"empty", u"\r\n", u"", {}},
      {"no break", u"\r\n", u"abc", {u"abc"}},
      {"CR LF", u"\r\n", u"a\r\nb\r\n", {u"a", u"b"}},
      {"LF", u"\r\n", u"a\nb", {u"a", u"b"}},
      {"CR", u"\r\n", u"a\rb\r", {u"a", u"b"}},
      {"mixed", u"\r\n", u"a\rb\nc\r\nd", {u"a", u"b", u"c", u"d"}},
      {"LF CR is two breaks", u"\r\n", u"a\n\rb", {u"a", u"", u"b"}},
      {"empty lines", u"\r\n", u"\r\n\r\nx\n\n", {u"", u"", u"x", u""}},
      {"single break", u"\n", u"\n", {u""}},
      {"zero char kept", u"\r\n", std::u16string(u"a\0b\nc", 5), {std::u16string(u"a\0b", 3), u"c"}},
      {"bar only", u"|", u"a|b\r\nc|", {u"a", u"b\r\nc"}},
      {"bar empty pieces", u"|", u"||a", {u"", u"", u"a"}},
      {"LF only", u"\n", u"a\r\nb", {u"a\r", u"b"}},
      {"long break", u"<br>", u"x<br>y<b", {u"x", u"y<b"}},
      {"empty break", u"", u"a\r\nb|c", {u"a\r\nb|c"}},
      {"empty break empty text", u"", u"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TStringList l;
    // The "old" line proves that SetText replaces the contents rather than appending to them.
    l.Add(u"old");
    l.SetLineBreak(c.lineBreak);
    l.SetText(UnicodeString(c.text));
    EXPECT_EQ(WideLinesOf(l), c.lines);
  }
}

TEST(StringListTest, ReadingTextJoinsWithLineBreak) {
  struct Case {
    const char* name;
    const char16_t* lineBreak;
    bool trailing;
    WideLines lines;
    std::u16string text;
  };
  // With TrailingLineBreak on, every line is followed by the break. Without it the break only goes
  // between lines, so a single empty line reads as "", the same text as an empty list.
  const std::vector<Case> cases = {
      {"none", u"\r\n", true, {}, u""},
      {"default", u"\r\n", true, {u"a", u"b"}, u"a\r\nb\r\n"},
      {"one empty line", u"\r\n", true, {u""}, u"\r\n"},
      {"no trailing break", u"\r\n", false, {u"a", u"", u"b"}, u"a\r\n\r\nb"},
      {"no trailing, one empty line", u"\r\n", false, {u""}, u""},
      {"bar", u"|", true, {u"a", u"b"}, u"a|b|"},
      {"empty break", u"", true, {u"a", u"b"}, u"ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TStringList l;
    FillLines(l, c.lines);
    l.SetLineBreak(c.lineBreak);
    l.SetTrailingLineBreak(c.trailing);
    EXPECT_EQ(l.Text(), UnicodeString(c.text));
  }
}

// ---- delimited and comma text --------------------------------------------------------------------

TEST(StringListTest, DelimitedTextQuotesWhereParsingNeedsIt) {
  struct Case {
    const char* name;
    bool strict;
    WideLines lines;
    const char16_t* text;
  };
  // Items are quoted when they are empty on their own, or contain a blank, a control character,
  // the delimiter or the quote, and a quote inside is doubled. An empty item among others stays
  // bare, so ",a," reads back as three items. With StrictDelimiter, blanks no longer need quotes.
  const std::vector<Case> cases = {
      {"none", false, {}, u""},
      {"plain", false, {u"a", u"b", u"c"}, u"a,b,c"},
      {"single empty line", false, {u""}, u"\"\""},
      {"empty items", false, {u"", u"a", u""}, u",a,"},
      {"blank", false, {u"a b", u"c"}, u"\"a b\",c"},
      {"control char", false, {u"a\tb"}, u"\"a\tb\""},
      {"delimiter", false, {u"a,b"}, u"\"a,b\""},
      {"quote doubled", false, {u"say \"hi\""}, u"\"say \"\"hi\"\"\""},
      {"quote alone", false, {u"\""}, u"\"\"\"\""},
      {"strict leaves blanks", true, {u"a b", u" c "}, u"a b, c "},
      {"strict quotes delimiter", true, {u"a,b", u"q\""}, u"\"a,b\",\"q\"\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TStringList l;
    l.SetStrictDelimiter(c.strict);
    FillLines(l, c.lines);
    EXPECT_EQ(l.DelimitedText(), c.text);
    // With the default ',' and '"' CommaText gives the same text as DelimitedText.
    EXPECT_EQ(l.CommaText(), c.text);
    // What was written reads back as the same lines.
    TStringList back;
    // The reading list gets the same strict setting as the writer, since blanks are parsed
    // differently without it.
    back.SetStrictDelimiter(c.strict);
    back.SetDelimitedText(l.DelimitedText());
    EXPECT_EQ(WideLinesOf(back), c.lines);
  }
}

TEST(StringListTest, DelimitedTextParsing) {
  struct Case {
    const char* name;
    bool strict;
    std::u16string text;
    WideLines lines;
  };
  // Without strict parsing, blanks and control characters, the zero character included, separate
  // items and are trimmed. A trailing delimiter gives an empty last item unless only blanks follow
  // it. A doubled quote inside quotes is one quote, text right after a closing quote starts a new
  // item, and an unterminated quote keeps the rest of the text. Strict parsing splits only at the
  // delimiter and keeps blanks.
  const std::vector<Case> cases = {
      {"empty", false, u"", {}},
      {"blanks only", false, u"   ", {}},
      {"blanks separate", false, u" a b\tc ", {u"a", u"b", u"c"}},
      {"blanks around delimiters", false, u"a , b ,c", {u"a", u"b", u"c"}},
      {"empty items", false, u"a,,b", {u"a", u"", u"b"}},
      {"trailing delimiter", false, u"a,", {u"a", u""}},
      {"trailing delimiter and blank", false, u"a, ", {u"a"}},
      {"lone delimiter", false, u",", {u"", u""}},
      {"quoted", false, u"\"a b\",\"c,d\"", {u"a b", u"c,d"}},
      {"doubled quote", false, u"\"x\"\"y\"", {u"x\"y"}},
      {"empty quoted", false, u"\"\"", {u""}},
      {"text after closing quote", false, u"\"a\"b,c", {u"a", u"b", u"c"}},
      {"quote inside item", false, u"a\"b", {u"a\"b"}},
      {"unterminated quote keeps all", false, u"x,\"abc", {u"x", u"abc"}},
      {"unterminated after doubled", false, u"\"a\"\"", {u"a\""}},
      {"zero char is blank", false, std::u16string(u"a\0b", 3), {u"a", u"b"}},
      {"strict keeps blanks", true, u" a b , c", {u" a b ", u" c"}},
      {"strict empty", true, u"", {}},
      {"strict delimiters", true, u",,", {u"", u"", u""}},
      {"strict quoted", true, u"\"a,b\",c", {u"a,b", u"c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TStringList l;
    // The "old" line proves that parsing replaces the contents.
    l.Add(u"old");
    l.SetStrictDelimiter(c.strict);
    l.SetDelimitedText(UnicodeString(c.text));
    EXPECT_EQ(WideLinesOf(l), c.lines);
  }
}

TEST(StringListTest, CommaTextIgnoresDelimiterAndQuoteChar) {
  TStringList l;
  l.SetDelimiter(u';');
  l.SetQuoteChar(u'\'');
  FillLines(l, {u"a;b", u"c,d", u"it's"});
  // DelimitedText uses ';' and a single quote: "a;b" needs quoting, "c,d" does not, and the quote
  // in "it's" is doubled.
  EXPECT_EQ(l.DelimitedText(), u"'a;b';c,d;'it''s'");
  // CommaText always uses ',' and '"', whatever the list's settings, so here "c,d" is the item
  // that needs quoting.
  EXPECT_EQ(l.CommaText(), u"a;b,\"c,d\",it's");
  l.SetCommaText(u"x;y,'z'");
  // ';' and single quotes are ordinary text for SetCommaText, so "'z'" keeps its quotes.
  EXPECT_EQ(WideLinesOf(l), (WideLines{u"x;y", u"'z'"}));
  l.SetDelimitedText(u"x,y;'z;w'");
  EXPECT_EQ(WideLinesOf(l), (WideLines{u"x,y", u"z;w"}));
  // Neither CommaText call changes the stored delimiter or quote character.
  EXPECT_EQ(l.Delimiter(), u';');
  EXPECT_EQ(l.QuoteChar(), u'\'');
}

TEST(StringListTest, OddSeparatorChoicesStillEndParsing) {
  // Delimiter equal to the quote, a blank as delimiter, a zero character: every parse must end.
  struct Case {
    char16_t delim;
    char16_t quote;
    bool strict;
    std::u16string text;
    WideLines lines;
  };
  // Each row pairs a delimiter and quote character with a text. The point is that the parse ends
  // at all, with the lines shown: a blank as the delimiter, for example, only yields an empty item
  // between two blanks when parsing is strict.
  const std::vector<Case> cases = {
      {u'"', u'"', false, u"a\"b", {u"a", u"b"}},
      {u'"', u'"', true, u"\"\"\"", {u"\""}},
      {u' ', u'"', false, u"a  b", {u"a", u"b"}},
      {u' ', u'"', true, u"a  b", {u"a", u"", u"b"}},
      {u'\0', u'"', true, std::u16string(u"a\0b", 3), {u"a", u"b"}},
      {u',', u' ', false, u" a ", {u"a"}},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetDelimiter(c.delim);
    l.SetQuoteChar(c.quote);
    l.SetStrictDelimiter(c.strict);
    l.SetDelimitedText(UnicodeString(c.text));
    EXPECT_EQ(WideLinesOf(l), c.lines) << ToUTF8(c.text);
  }
}

// ---- update brackets and events ------------------------------------------------------------------

TEST(StringListTest, ChangeEventsFireOncePerChangeOrBracket) {
  TStringList l;
  std::u16string log;
  // OnChanging also checks that the list passes itself as the sender.
  l.OnChanging = [&](TObject* sender) {
    EXPECT_EQ(sender, &l);
    log += u'[';
  };
  l.OnChange = [&](TObject*) { log += u']'; };
  // Outside a bracket each change fires OnChanging before it and OnChange after it.
  l.Add(u"a");
  EXPECT_EQ(log, u"[]");
  log.clear();
  // Inside nested brackets OnChanging fires once and OnChange waits until the outermost EndUpdate,
  // so the inner EndUpdate leaves only "[" in the log.
  l.BeginUpdate();
  l.BeginUpdate();
  l.Add(u"b");
  l.SetText(u"x\ny");
  l.EndUpdate();
  EXPECT_EQ(log, u"[");
  l.EndUpdate();
  EXPECT_EQ(log, u"[]");
  l.EndUpdate();  // unbalanced: ignored
  EXPECT_EQ(l.UpdateCount(), 0);
  log.clear();
  l.Add(u"z");
  EXPECT_EQ(log, u"[]");
  log.clear();
  l.SetText(u"p\nq");  // one bracket around the whole replacement
  EXPECT_EQ(log, u"[]");
  log.clear();
  // Sort counts as a change even when the lines are already in order, so the two sorts give two
  // pairs of events.
  l.Move(1, 1);  // nothing changes, nothing fires
  l.Sort();
  l.Sort();  // already in order: still a change of the list
  EXPECT_EQ(log, u"[][]");
}

TEST(StringListTest, ARefusingOnChangingLeavesTheListUnchanged) {
  TStringList l;
  l.Add(u"a");
  // Raising from OnChanging aborts each change before anything is touched.
  l.OnChanging = [](TObject*) { throw EAbort(u"no"); };
  EXPECT_THROW(l.Add(u"b"), EAbort);
  EXPECT_THROW(l.Delete(0), EAbort);
  EXPECT_THROW(l.SetText(u"x"), EAbort);
  EXPECT_EQ(WideLinesOf(l), (WideLines{u"a"}));
  // An UpdateCount of 0 shows that SetText's own bracket was closed when OnChanging raised.
  EXPECT_EQ(l.UpdateCount(), 0);
}

// ---- objects and ownership -----------------------------------------------------------------------

TEST(StringListTest, OwningListFreesObjectsThatLeaveIt) {
  int destroyed = 0;
  {
    // The constructor argument turns on OwnsObjects.
    TStringList l(true);
    l.AddObject(u"a", New<TStrListProbe>(&destroyed).release());
    l.AddObject(u"b", New<TStrListProbe>(&destroyed).release());
    l.AddObject(u"c", New<TStrListProbe>(&destroyed).release());
    l.AddObject(u"d", New<TStrListProbe>(&destroyed).release());
    l.AddObject(u"none", nullptr);
    // Moving and exchanging items reorders them and frees nothing.
    l.Move(0, 3);
    l.Exchange(0, 1);
    EXPECT_EQ(destroyed, 0);
    l.Delete(0);
    EXPECT_EQ(destroyed, 1);
    // Four probes were added and one was freed by Delete; Clear frees the other three, and the
    // line with no object frees nothing, giving 4.
    l.Clear();
    EXPECT_EQ(destroyed, 4);
    l.AddObject(u"e", New<TStrListProbe>(&destroyed).release());
  }
  // Destroying the list frees "e", the one probe still held, giving 5.
  EXPECT_EQ(destroyed, 5);
}

TEST(StringListTest, PlainListNeverFreesObjects) {
  int destroyed = 0;
  // The probes live on the stack; a list that does not own its objects must never delete them.
  TStrListProbe a(&destroyed), b(&destroyed);
  {
    TStringList l;
    l.AddObject(u"a", &a);
    l.AddObject(u"b", &b);
    l.Delete(0);
    l.Clear();
    l.AddObject(u"b", &b);
  }
  EXPECT_EQ(destroyed, 0);
}

TEST(StringListTest, AnObjectFreedWhileInTheListReadsAsFreedAndIsNotFreedAgain) {
  int destroyed = 0;
  {
    TStringList l(true);
    TStrListProbe* gone = New<TStrListProbe>(&destroyed).release();
    l.AddObject(u"gone", gone);
    l.AddObject(u"kept", New<TStrListProbe>(&destroyed).release());
    // A small integer is stored as a tag rather than as an object.
    l.AddObject(u"tag", reinterpret_cast<TObject*>(intptr_t(4)));
    delete gone;
    // A new object may take the freed address: the item still names the freed one.
    auto successor = New<TStrListProbe>();
    // IsLiveObject tells the freed object from a live one, even if the successor took its address.
    EXPECT_FALSE(TObject::IsLiveObject(l.Objects(0)));
    EXPECT_NE(l.Objects(0), successor.get());
    EXPECT_TRUE(TObject::IsLiveObject(l.Objects(1)));
    EXPECT_EQ(l.Objects(2), reinterpret_cast<TObject*>(intptr_t(4))) << "a tag reads back as stored";
    l.Delete(2);  // a tag is never freed
    l.Delete(0);
    // Deleting the freed item does not free it again: the count stays at the 1 caused by the
    // explicit delete.
    EXPECT_EQ(destroyed, 1);
  }
  // Only "kept" is freed when the owning list goes away; the successor is never counted, since it
  // was made without a counter.
  EXPECT_EQ(destroyed, 2);
}

// ---- copying and comparing -----------------------------------------------------------------------

TEST(StringListTest, AssignCopiesLinesObjectsAndSettings) {
  TStringList src;
  TStrListProbe o;
  src.SetCaseSensitive(true);
  src.SetDuplicates(dupAccept);
  src.SetSorted(true);
  src.AddObject(u"b", &o);
  src.Add(u"a");
  src.Add(u"a");
  src.Add(u"B");
  src.SetDelimiter(u';');
  src.SetQuoteChar(u'\'');
  src.SetNameValueSeparator(u':');
  src.SetLineBreak(u"\n");
  src.SetTrailingLineBreak(false);
  src.SetDefaultEncoding(TEncoding::UTF8());

  // dst starts sorted under dupError with a line of its own. After Assign the old line is gone,
  // and the duplicate "a" from the source is present all the same.
  TStringList dst;
  dst.SetSorted(true);
  dst.SetDuplicates(dupError);
  dst.Add(u"old");
  dst.Assign(&src);
  EXPECT_TRUE(dst.Equals(src));
  // Sorted with case heeded, the source order is B, a, a, b, and o stays with "b" at index 3.
  EXPECT_EQ(WideLinesOf(dst), (WideLines{u"B", u"a", u"a", u"b"}));
  EXPECT_EQ(dst.Objects(3), &o);
  EXPECT_TRUE(dst.Sorted());
  EXPECT_TRUE(dst.CaseSensitive());
  EXPECT_EQ(dst.Duplicates(), dupAccept);
  EXPECT_EQ(dst.Delimiter(), u';');
  EXPECT_EQ(dst.QuoteChar(), u'\'');
  EXPECT_EQ(dst.NameValueSeparator(), u':');
  EXPECT_EQ(dst.LineBreak(), u"\n");
  EXPECT_FALSE(dst.TrailingLineBreak());
  EXPECT_EQ(dst.DefaultEncoding(), TEncoding::UTF8());

  // An unsorted source keeps its order even in a receiver that was sorted.
  TStringList unsorted;
  FillLines(unsorted, {u"z", u"a", u"z"});
  // An unsorted source makes the receiver unsorted as well and keeps the source's order, duplicate
  // included.
  dst.Assign(&unsorted);
  EXPECT_EQ(WideLinesOf(dst), (WideLines{u"z", u"a", u"z"}));
  EXPECT_FALSE(dst.Sorted());

  // Assigning a list to itself keeps its lines.
  dst.Assign(&dst);
  EXPECT_EQ(WideLinesOf(dst), (WideLines{u"z", u"a", u"z"}));
}

TEST(StringListTest, AssignFromSomethingElseRaisesTheAssignError) {
  TStringList l;
  l.Add(u"keep");
  try {
    // Both refusals name the source's class ("a nil" for null) and the receiver's class, and
    // neither touches the list.
    l.Assign(nullptr);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a nil to a TStringList");
  }
  TPersistent other;
  try {
    l.Assign(&other);
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TPersistent to a TStringList");
  }
  EXPECT_EQ(WideLinesOf(l), (WideLines{u"keep"}));
}

TEST(StringListTest, AddStringsAndEquals) {
  TStringList a, b;
  TStrListProbe o;
  FillLines(a, {u"x", u"y"});
  a.SetObjects(1, &o);
  b.Add(u"w");
  b.AddStrings(a);
  EXPECT_EQ(WideLinesOf(b), (WideLines{u"w", u"x", u"y"}));
  EXPECT_EQ(b.Objects(2), &o);
  // Adding a list to itself copies the two lines it held before the call, together with their
  // objects, and then stops.
  a.AddStrings(a);
  EXPECT_EQ(WideLinesOf(a), (WideLines{u"x", u"y", u"x", u"y"}));
  EXPECT_EQ(a.Objects(3), &o);

  TStringList c, d;
  FillLines(c, {u"a", u"b"});
  FillLines(d, {u"a", u"B"});
  // Equals compares count and exact strings only; the lists' case rules and their objects play no
  // part.
  EXPECT_FALSE(c.Equals(d));  // exact comparison, whatever the lists' case rule
  d.SetStrings(1, u"b");
  EXPECT_TRUE(c.Equals(d));
  d.SetObjects(0, &o);  // objects are not compared
  EXPECT_TRUE(c.Equals(d));
  d.Add(u"c");
  EXPECT_FALSE(c.Equals(d));
}

TEST(StringListTest, GenericListPathsWorkWithoutOverrides) {
  TPlainStrings p;
  FillLines(p, {u"a=1", u"b=2", u"c=3"});
  TStrListProbe o;
  // AddObject still returns the new index, but TPlainStrings has nowhere to keep the object.
  EXPECT_EQ(p.AddObject(u"d=4", &o), 3);  // a list without object slots drops the object
  EXPECT_EQ(p.Objects(3), nullptr);
  // The generic Move also removes and then reinserts: {a,b,c,d} becomes {b,c,a,d}.
  p.Move(0, 2);
  EXPECT_EQ(WideLinesOf(p), (WideLines{u"b=2", u"c=3", u"a=1", u"d=4"}));
  p.Exchange(0, 3);
  EXPECT_EQ(WideLinesOf(p), (WideLines{u"d=4", u"c=3", u"a=1", u"b=2"}));
  // "A" matches "a=1" without regard to case, and the line is rewritten with the name as given.
  p.SetValues(u"A", u"9");
  EXPECT_EQ(p.Strings(2), u"A=9");
  p.SetValueFromIndex(0, u"5");
  EXPECT_EQ(p.IndexOf(u"D=5"), 0);
  // The bad target raises, and the count of 4 shows that the moved line was not lost.
  EXPECT_EQ(ListError([&] { p.Move(0, 4); }), "List index out of bounds (4)");
  EXPECT_EQ(p.Count(), 4);
  // The generic Capacity reports the count.
  EXPECT_EQ(p.Capacity(), 4);
  p.SetText(u"x\r\ny");
  EXPECT_EQ(p.CommaText(), u"x,y");

  TStringList l;
  // Assign and Equals work in both directions between the generic list and TStringList.
  l.Assign(&p);
  EXPECT_TRUE(l.Equals(p));
  TPlainStrings q;
  q.Assign(&l);
  EXPECT_TRUE(q.Equals(l));
}

// ---- encodings -----------------------------------------------------------------------------------

TEST(StringListTest, DefaultEncodingKeepsSharedOnesAndCopiesOthers) {
  TStringList l;
  // Shared encodings such as UTF8 are kept by pointer, and null falls back to ANSI.
  l.SetDefaultEncoding(TEncoding::UTF8());
  EXPECT_EQ(l.DefaultEncoding(), TEncoding::UTF8());
  l.SetDefaultEncoding(nullptr);
  EXPECT_EQ(l.DefaultEncoding(), TEncoding::ANSI());
  {
    std::unique_ptr<TEncoding> own = TEncoding::GetEncoding(1251);
    // An encoding the caller owns is copied, so the list's pointer differs and stays valid after
    // the caller frees it.
    l.SetDefaultEncoding(own.get());
    EXPECT_NE(l.DefaultEncoding(), own.get());
  }  // the caller's object is gone; the list's copy stays usable
  EXPECT_EQ(l.DefaultEncoding()->CodePage(), 1251u);
  TStringList copy;
  copy.Assign(&l);
  EXPECT_EQ(copy.DefaultEncoding()->CodePage(), 1251u);
  // Assign makes one more private copy rather than sharing the source's.
  EXPECT_NE(copy.DefaultEncoding(), l.DefaultEncoding());
}

// ---- files and streams ---------------------------------------------------------------------------

// A private directory under the test temp root, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    // The root comes from an environment variable when it is set and not empty, otherwise from the
    // system temp directory.
    const char* root = getenv("MORVANE_TEST_TMP");
    std::filesystem::path base = root && *root ? std::filesystem::path(root) : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(base);
    std::string pattern = (base / "strlist-XXXXXX").string();
    // mkdtemp replaces the Xs with a unique name and creates the directory in place, so pattern
    // ends up holding the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  // The error_code overload keeps the destructor from throwing while it cleans up.
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  UnicodeString File(const char* name) const { return U((FPath / name).string()); }

 private:
  std::filesystem::path FPath;
};

using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const UnicodeString& fileName) {
  std::ifstream in(ToUTF8(fileName), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const UnicodeString& fileName, const Bytes& bytes) {
  // Binary mode writes the bytes exactly as given, with no newline translation.
  std::ofstream out(ToUTF8(fileName), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Takes a by value and appends b, so a mark and a body join into one byte vector.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// "Grüße" and "€ 1" in each encoding, each line followed by CR LF.
const Bytes kAnsiText = {'G', 'r', 0xFC, 0xDF, 'e', '\r', '\n', 0x80, ' ', '1', '\r', '\n'};
const Bytes kUtf8Text = {'G', 'r', 0xC3, 0xBC, 0xC3, 0x9F, 'e', '\r', '\n', 0xE2, 0x82, 0xAC, ' ', '1', '\r', '\n'};
const Bytes kUtf16LeText = {'G', 0, 'r', 0, 0xFC, 0, 0xDF, 0, 'e', 0, '\r', 0, '\n', 0,
                            0xAC, 0x20, ' ', 0, '1', 0, '\r', 0, '\n', 0};
const Bytes kUtf16BeText = {0, 'G', 0, 'r', 0, 0xFC, 0, 0xDF, 0, 'e', 0, '\r', 0, '\n',
                            0x20, 0xAC, 0, ' ', 0, '1', 0, '\r', 0, '\n'};
const WideLines kTextLines = {u"Gr\u00fc\u00dfe", u"\u20ac 1"};

TEST(StringListFileTest, SavingWritesTheEncodingAndItsMarkThenLoadingFindsThemAgain) {
  struct Case {
    const char* name;
    TEncoding* encoding;  // null: the list's default (ANSI)
    bool writeBOM;
    Bytes bytes;
    TEncoding* loadedAs;  // what a fresh list with the default settings detects
  };
  // Every encoding except ANSI writes its mark first. Loading finds the encoding from the mark,
  // and saving with the detected encoding must give back identical bytes.
  const std::vector<Case> cases = {
      {"ANSI", nullptr, true, kAnsiText, TEncoding::ANSI()},
      {"UTF-8", TEncoding::UTF8(), true, Bytes{0xEF, 0xBB, 0xBF} + kUtf8Text, TEncoding::UTF8()},
      {"UTF-16 LE", TEncoding::Unicode(), true, Bytes{0xFF, 0xFE} + kUtf16LeText, TEncoding::Unicode()},
      {"UTF-16 BE", TEncoding::BigEndianUnicode(), true, Bytes{0xFE, 0xFF} + kUtf16BeText,
       TEncoding::BigEndianUnicode()},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UnicodeString file = dir.File("out.txt");
    TStringList l;
    FillLines(l, kTextLines);
    l.SetWriteBOM(c.writeBOM);
    if (c.encoding) l.SetDefaultEncoding(c.encoding);
    l.SaveToFile(file);
    EXPECT_EQ(ReadAll(file), c.bytes);

    TStringList back;
    // The "old" line proves that loading replaces the contents.
    back.Add(u"old");
    back.LoadFromFile(file);
    EXPECT_EQ(WideLinesOf(back), kTextLines);
    EXPECT_EQ(back.Encoding(), c.loadedAs);
    // The encoding found is used again for saving, mark included.
    back.SaveToFile(file);
    EXPECT_EQ(ReadAll(file), c.bytes);
  }
}

TEST(StringListFileTest, TextWithoutMarkIsReadWithTheDefaultEncoding) {
  TempDir dir;
  UnicodeString file = dir.File("plain.txt");
  WriteAll(file, kUtf8Text);
  TStringList l;
  // Without a mark the file is read with DefaultEncoding, and Encoding records which one was used.
  l.LoadFromFile(file);
  EXPECT_EQ(l.Strings(0), u"Gr\u00c3\u00bc\u00c3\u0178e");  // UTF-8 bytes read as 1252
  EXPECT_EQ(l.Encoding(), TEncoding::ANSI());
  l.SetDefaultEncoding(TEncoding::UTF8());
  l.LoadFromFile(file);
  EXPECT_EQ(WideLinesOf(l), kTextLines);
  EXPECT_EQ(l.Encoding(), TEncoding::UTF8());
  l.SaveToFile(file);  // the mark is written, as for every encoding that has one
  EXPECT_EQ(ReadAll(file), Bytes({0xEF, 0xBB, 0xBF}) + kUtf8Text);
  l.SetWriteBOM(false);
  l.SaveToFile(file);
  EXPECT_EQ(ReadAll(file), kUtf8Text);

  // An encoding given for the load wins over the default, and its own mark is skipped.
  WriteAll(file, Bytes{0xFF, 0xFE} + kUtf16LeText);
  TStringList m;
  // The given encoding overrides the default, and its own mark is skipped rather than read as
  // text.
  m.LoadFromFile(file, TEncoding::Unicode());
  EXPECT_EQ(WideLinesOf(m), kTextLines);
  std::unique_ptr<TEncoding> be = TEncoding::GetEncoding(1201);
  WriteAll(file, kUtf16BeText);
  // This file has no mark, so only the given encoding decides how it is read; Encoding then holds
  // the list's own copy of it.
  m.LoadFromFile(file, be.get());
  EXPECT_EQ(WideLinesOf(m), kTextLines);
  EXPECT_NE(m.Encoding(), be.get());  // a private copy
  EXPECT_EQ(m.Encoding()->CodePage(), 1201u);
}

TEST(StringListFileTest, EdgeContentsOfFiles) {
  struct Case {
    const char* name;
    Bytes bytes;
    WideLines lines;
  };
  // An empty file and a mark with nothing after it both give an empty list. Mixed breaks split as
  // they do in SetText, and bytes that cannot be decoded become U+FFFD, as does a last UTF-16 unit
  // that lacks its second byte.
  const std::vector<Case> cases = {
      {"empty file", {}, {}},
      {"mark only", {0xEF, 0xBB, 0xBF}, {}},
      {"mixed breaks", {'a', '\r', 'b', '\n', 'c', '\r', '\n', 'd'}, {u"a", u"b", u"c", u"d"}},
      {"blank lines kept", {'\r', '\n', '\r', '\n'}, {u"", u""}},
      {"bad UTF-8 replaced", {0xEF, 0xBB, 0xBF, 'a', 0xFF, 'b'}, {u"a\ufffdb"}},
      {"odd UTF-16 byte", {0xFF, 0xFE, 'a', 0, 'b'}, {u"a\ufffd"}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UnicodeString file = dir.File("in.txt");
    WriteAll(file, c.bytes);
    TStringList l;
    l.Add(u"old");
    l.LoadFromFile(file);
    EXPECT_EQ(WideLinesOf(l), c.lines);
  }
}

TEST(StringListFileTest, StreamsAreReadFromAndWrittenAtTheirPosition) {
  TMemoryStream stream;
  const Bytes head = {'x', 'y', 'z'};
  stream.WriteBuffer(head.data(), 3);
  TStringList l;
  FillLines(l, {u"one", u"two"});
  l.SetDefaultEncoding(TEncoding::UTF8());
  // Saving writes from the current position, after the three head bytes: 3 head bytes plus a
  // 3-byte mark plus 10 bytes for "one\r\ntwo\r\n" make 16.
  l.SaveToStream(stream);
  EXPECT_EQ(stream.Size(), 3 + 3 + 10);
  stream.SetPosition(3);
  TStringList back;
  // Loading starts at the position, detects the mark there and consumes the stream up to its end.
  back.LoadFromStream(stream);
  EXPECT_EQ(WideLinesOf(back), (WideLines{u"one", u"two"}));
  EXPECT_EQ(back.Encoding(), TEncoding::UTF8());
  EXPECT_EQ(stream.Position(), stream.Size());
  // From the end, and from past the end, there is nothing to read.
  back.LoadFromStream(stream);
  EXPECT_EQ(back.Count(), 0);
  stream.SetPosition(100);
  back.Add(u"x");
  back.LoadFromStream(stream);
  EXPECT_EQ(back.Count(), 0);
}

TEST(StringListFileTest, FileErrorsLeaveListAndFilesAlone) {
  TempDir dir;
  TStringList l;
  l.Add(u"keep");
  // A failed open leaves the lines and the still-null Encoding as they were.
  EXPECT_THROW(l.LoadFromFile(dir.File("missing.txt")), EFOpenError);
  EXPECT_EQ(WideLinesOf(l), (WideLines{u"keep"}));
  EXPECT_EQ(l.Encoding(), nullptr);
  // Saving into a missing directory raises and creates none of the path.
  EXPECT_THROW(l.SaveToFile(dir.File("no/such/dir.txt")), EFCreateError);
  EXPECT_FALSE(std::filesystem::exists(ToUTF8(dir.File("no"))));
}

}  // namespace
}  // namespace Vesk
