// The string dictionary and the text column manager as scripts use them.

#include <gtest/gtest.h>

#include <deque>

#include "CodeUnitsTestSupport.h"
#include "Tarnic/uclsScriptOwnership.h"
#include "Utils/uclsStringHashIndex.h"
#include "Utils/uclsStringUtils.h"

namespace Vesk::CodeUnits::Testing {
namespace {

// A dictionary, a column manager and a string variable of the shared world.
struct TDictionaryVariables {
  // The caches sit in a deque because emplace_back there never moves earlier elements, and the
  // register keeps pointers into this storage for as long as the program runs.
  std::deque<TResultCache> Caches;
  // Each slot holds the address of one cache, and the register is handed the address of the slot
  // itself, so this deque must keep its elements in place too.
  std::deque<TResultCache*> Slots;
  TResultCache* Text = nullptr;
  // Registers a local script variable named Name of type Type with initial status sOk, and returns
  // the cache that holds its value.
  TResultCache& Add(const char16_t* Name, DT Type) {
    TResultCache& C = Caches.emplace_back();
    Slots.push_back(&C);
    World().Register.AddLocal(UnicodeString(Name), &Slots.back(), Type, {sOk});
    return C;
  }
  // The dictionary and the column manager only need their script types here; each SetUp creates
  // their objects. Only the string variable's cache is kept, so that TearDown can clear it.
  TDictionaryVariables() {
    auto& STR = *World().STR;
    Add(u"DDict", STR.GetTStringDictionary(TStringDictionary::StaticClass()));
    Add(u"DCols", STR.GetTTextColumnManager(TTextColumnManager::StaticClass()));
    Text = &Add(u"DText", STR.GetBaseTypeType(bxUnicodeString));
  }
};

// A function-local static, so the three variables are registered in the shared world once, on the
// first call, and stay registered until the program exits.
TDictionaryVariables& DictionaryVariables() {
  static TDictionaryVariables V;
  return V;
}

class DictionaryWrappers : public ::testing::Test {
 protected:
  // Forces registration before the first SetUp runs scripts that name DDict and DCols.
  static void SetUpTestSuite() { DictionaryVariables(); }
  void SetUp() override {
    Execute(u"DDict := TStringDictionary.Create");
    Execute(u"DCols := TTextColumnManager.Create");
  }
  // Both objects are freed after every test. DText is cleared so that no test starts with a string
  // left by the one before.
  void TearDown() override {
    Execute(u"DDict.Free");
    Execute(u"DCols.Free");
    ClearResultCache(*DictionaryVariables().Text);
  }
};

// Inserted b, a, c reads back as "bac" and "213", so pairs keep insertion order rather than being
// sorted. SetValue returns whether the name was already present. Its third argument True keeps the
// old value. A later replace keeps the pair at index 1 under its first spelling "a".
TEST_F(DictionaryWrappers, PairsKeepTheirOrderAndNamesIgnoreCase) {
  ExpectAll({{u"DDict.Count", "sOk: 0"},
             {u"DDict['missing']", "sOk: "},
             {u"DDict.SetValue('b', '2', False)", "sOk: False"},
             {u"DDict.SetValue('a', '1', False)", "sOk: False"},
             {u"DDict.SetValue('c', '3', False)", "sOk: False"},
             {u"DDict.Names[0] + DDict.Names[1] + DDict.Names[2]", "sOk: bac"},
             {u"DDict.Values[0] + DDict.Values[1] + DDict.Values[2]", "sOk: 213"},
             // Another letter case finds the pair; DiscardOnExist keeps the first value.
             {u"DDict.SetValue('A', 'first kept', True)", "sOk: True"},
             {u"DDict.NameValue['a']", "sOk: 1"},
             {u"DDict.SetValue('A', 'replaced', False)", "sOk: True"},
             {u"DDict['a']", "sOk: replaced"},
             {u"DDict.Names[1]", "sOk: a"},
             {u"DDict.Count", "sOk: 3"}});
}

// A miss still writes DText, emptying the 'stale' it held, so callers can rely on the output being
// set whenever the name was read.
TEST_F(DictionaryWrappers, GetValueAlwaysWritesItsOutputAndIndexesAreChecked) {
  Execute(u"DDict.SetValue('Key', 'value', False)");
  Execute(u"DText := 'stale'");
  EXPECT_EQ(Eval(u"DDict.GetValue('key', DText)"), "sOk: True");
  EXPECT_EQ(Eval(u"DText"), "sOk: value");
  Execute(u"DText := 'stale'");
  EXPECT_EQ(Eval(u"DDict.GetValue('other', DText)"), "sOk: False");
  EXPECT_EQ(Eval(u"DText"), "sOk: ");
  // A name that cannot be read leaves the output alone.
  Execute(u"DText := 'stale'");
  EXPECT_EQ(Eval(u"DDict.GetValue(Failing(), DText)"), "eInvalidParameter");
  EXPECT_EQ(Eval(u"DText"), "sOk: stale");
  // Out-of-range reads raise with the offending index in the message instead of returning an empty
  // string; with one pair, index 1 is already outside.
  EXPECT_EQ(RaisedMessage([] { Eval(u"DDict.Names[1]"); }), "TStringDictionary: index out of bounds (1)");
  EXPECT_EQ(RaisedMessage([] { Eval(u"DDict.Values[-1]"); }), "TStringDictionary: index out of bounds (-1)");
}

// Requests take column, span and width. The expectations fit a span-2 request of 20 over columns 0
// and 1, met by widening column 1 to 10 so that 10 + 10 reaches 20. The narrower requests of 5 and
// 3 for column 1 are then exceeded.
TEST_F(DictionaryWrappers, ColumnWidthsFreezeAtTheFirstRead) {
  Execute(u"DCols.RequestColumnWidth(0, 1, 10)");
  Execute(u"DCols.RequestColumnWidth(1, 1, 5)");
  Execute(u"DCols.RequestColumnWidth(0, 2, 20)");
  // Reading the count freezes nothing.
  EXPECT_EQ(Eval(u"DCols.ColumnCount"), "sOk: 2");
  // Still accepted: the ColumnCount read just above did not freeze the layout.
  Execute(u"DCols.RequestColumnWidth(1, 1, 3)");
  ExpectAll({{u"DCols.GetColumnWidth(0, 1)", "sOk: 10"},
             {u"DCols.GetColumnWidth(1, 1)", "sOk: 10"},
             {u"DCols.GetColumnWidth(0, 2)", "sOk: 20"},
             {u"DCols.GetColumnWidth(1, 5)", "sOk: 10"},
             {u"DCols.GetColumnWidth(2, 1)", "sOk: 0"},
             {u"DCols.GetColumnWidth(0, 0)", "sOk: 0"}});
  // The GetColumnWidth reads above froze the widths, so any later request raises.
  EXPECT_EQ(RaisedMessage([] { Execute(u"DCols.RequestColumnWidth(0, 1, 1)"); }),
            "Cannot alter columns after a read operation");
  // Only a new manager accepts requests again and starts with no columns.
  Execute(u"DCols.Free");
  Execute(u"DCols := TTextColumnManager.Create");
  EXPECT_EQ(Eval(u"DCols.ColumnCount"), "sOk: 0");
  // A negative column and a zero span are refused; only the fact that something is raised is
  // checked, not the wording.
  EXPECT_NE(RaisedMessage([] { Execute(u"DCols.RequestColumnWidth(-1, 1, 1)"); }), "(nothing raised)");
  EXPECT_NE(RaisedMessage([] { Execute(u"DCols.RequestColumnWidth(0, 0, 1)"); }), "(nothing raised)");
  // Parameter numbers count the instance as 1, so Span, the second script argument, is parameter
  // 3.
  EXPECT_EQ(RaisedMessage([] { Execute(u"DCols.RequestColumnWidth(0, Failing(), 1)"); }),
            "TTextColumnManagerRequestColumnWidthProcedure: invalid value for parameter 3 (Span: Integer)");
  // The refused requests recorded nothing: column 0 still reads width 0.
  EXPECT_EQ(Eval(u"DCols.GetColumnWidth(0, 1)"), "sOk: 0");
}

}  // namespace
}  // namespace Vesk::CodeUnits::Testing
