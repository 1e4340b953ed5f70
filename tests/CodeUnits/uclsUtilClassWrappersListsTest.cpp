// The class library's containers through their bindings: string lists, bit sets, interface lists, ini
// files, lists, stacks and queues, collections and components.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "CodeUnits/uclsUtilClassWrappers.h"
#include "CodeUnitsTestSupport.h"
#include "Platform/Classes/Bits.h"
#include "Platform/Classes/Collections.h"
#include "Platform/Classes/IniFiles.h"
#include "Platform/Classes/Lists.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Classes/StringLists.h"
#include "Tarnic/uclsScriptOwnership.h"
#include "TestTempDir.h"

namespace Vesk {
namespace {

using namespace CodeUnits::Testing;

// Counts its live instances, so that a test sees which objects a list freed.
class TCountedObject : public TObject {
  VESK_CLASS(TCountedObject, TObject)
  TCountedObject() noexcept { ++Alive(); }
  ~TCountedObject() override { --Alive(); }
  // One counter shared by every instance, kept in a function-local static. Tests compare it with a
  // value taken before they start rather than assuming it is zero.
  static int& Alive() {
    static int N = 0;
    return N;
  }
};

// Script variables of the shared world, declared with the types their members need.
struct TListVariables {
  // Name lets operator[] find the variable. Cache holds its value. Slot points at Cache, and the
  // register receives the address of Slot.
  struct TVariable {
    std::u16string Name;
    TResultCache Cache;
    TResultCache* Slot = nullptr;
  };
  // A deque, so that adding a variable never moves the Slot and Cache addresses the register
  // already holds.
  std::deque<TVariable> Items;
  // The ints that pointer variables P1..P3 point at; a test turns a stored address back into 0, 1
  // or 2 by subtracting Targets.
  int32_t Targets[3] = {};

  // Registers Name as a local of Type with status sOk and returns its cache.
  TResultCache& Add(const char16_t* Name, DT Type) {
    auto& V = Items.emplace_back();
    V.Name = Name;
    V.Slot = &V.Cache;
    World().Register.AddLocal(UnicodeString(Name), &V.Slot, Type, {sOk});
    return V.Cache;
  }
  // Every variable any test in this file uses is registered here once, with the declared type its
  // members need, since scripts are type-checked against these declarations.
  TListVariables() {
    auto& STR = *World().STR;
    for (const char16_t* N : {u"LObj", u"LObj2", u"LObj3", u"LNil"}) Add(N, STR.GetTObject());
    for (const char16_t* N : {u"SL", u"SL2"}) Add(N, STR.GetTStringList(TStringList::StaticClass()));
    Add(u"Strs", STR.GetTStrings(TStrings::StaticClass()));
    for (const char16_t* N : {u"LMem", u"LMem2"}) Add(N, STR.GetTMemoryStream(TMemoryStream::StaticClass()));
    Add(u"LEnc", STR.GetTEncoding(TEncoding::StaticClass()));
    for (const char16_t* N : {u"N", u"N2"}) Add(N, STR.GetBaseTypeType(bxInt32));
    for (const char16_t* N : {u"LIntf", u"LIntf2", u"LIntf3"}) Add(N, STR.GetIInterface());
    Add(u"Bits", STR.GetTBits(TBits::StaticClass()));
    Add(u"IL", STR.GetTInterfaceList(TInterfaceList::StaticClass()));
    Add(u"B", STR.GetBaseTypeType(bxBoolean));
    for (const char16_t* N : {u"Col", u"Col2"}) Add(N, STR.GetTCollection(TCollection::StaticClass()));
    Add(u"OCol", STR.GetTOwnedCollection(TOwnedCollection::StaticClass()));
    for (const char16_t* N : {u"Item", u"Item2"})
      Add(N, STR.GetTCollectionItem(TCollectionItem::StaticClass()));
    for (const char16_t* N : {u"Cmp", u"Cmp2", u"Cmp3"}) Add(N, STR.GetTComponent(TComponent::StaticClass()));
    Add(u"V", STR.GetBaseTypeType(bxVariant));
    Add(u"CNilClass", STR.GetBaseTypeType(bxClass));
    Add(u"Cmp4", STR.GetTComponent(TComponent::StaticClass()));
    Add(u"Ini", STR.GetTCustomIniFile(TCustomIniFile::StaticClass()));
    Add(u"MIni", STR.GetTMemIniFile(TMemIniFile::StaticClass()));
    Add(u"D", STR.GetBaseTypeType(bxExtended));
    for (const char16_t* N : {u"L", u"L2", u"L3"}) Add(N, STR.GetTList(TList::StaticClass()));
    Add(u"OL", STR.GetTObjectList(TObjectList::StaticClass()));
    Add(u"Ord", STR.GetTOrderedList(TOrderedList::StaticClass()));
    Add(u"Stk", STR.GetTObjectStack(TObjectStack::StaticClass()));
    Add(u"Que", STR.GetTObjectQueue(TObjectQueue::StaticClass()));
    for (const char16_t* N : {u"P1", u"P2", u"P3", u"PN", u"PR"}) Add(N, STR.GetBaseTypeType(bxPointer));
  }
  // Runs at program exit and releases whatever values the caches still hold.
  ~TListVariables() {
    for (auto& V : Items) ClearResultCache(V.Cache);
  }
  // Linear search by name. An unknown name records a test failure but still returns the first
  // cache, so the caller always gets a usable reference.
  TResultCache& operator[](const char16_t* Name) {
    for (auto& V : Items)
      if (V.Name == Name) return V.Cache;
    ADD_FAILURE() << "no variable " << ToUTF8(UnicodeString(Name));
    return Items.front().Cache;
  }
};

TListVariables& LVars() {
  static TListVariables V;
  return V;
}

// Yields the object only for an sOk value of kind bxObject. Unset variables and variables holding
// interfaces, pointers or other kinds all give nullptr.
TObject* LObjectIn(const char16_t* Name) {
  const TResultCache& C = LVars()[Name];
  return C.RecValueStatus == sOk && C.RecValue.VType == bxObject ? C.RecValue.VObject : nullptr;
}

// Every test starts from cleared variables; the objects a test leaves in them are freed after it.
class ListWrappers : public Testing::TempDirTest {
 protected:
  // TearDown clears every variable, so the nil object and the nil class have to be stored again
  // before each test.
  void SetUp() override {
    TempDirTest::SetUp();
    // The language has no nil literal: a variable holding nil stands for it.
    TResultCache& Nil = LVars()[u"LNil"];
    StoreInBox<bxObject>(Nil.RecValue, static_cast<TObject*>(nullptr));
    Nil.RecValueStatus = sOk;
    TResultCache& NilClass = LVars()[u"CNilClass"];
    StoreInBox<bxClass>(NilClass.RecValue, static_cast<TClass>(nullptr));
    NilClass.RecValueStatus = sOk;
  }
  // The object is read out before its cache is cleared, because clearing drops the value. It is
  // freed only when it is still live and the script may free it. That skips host objects and
  // objects an owner already freed.
  void TearDown() override {
    for (auto& V : LVars().Items) {
      TObject* O = LObjectIn(V.Name.c_str());
      ClearResultCache(V.Cache);
      if (O && TObject::IsLiveObject(O) && ScriptMayFree(O)) FreeScriptObject(O);
    }
    TempDirTest::TearDown();
  }
  // The file's path in the test's temporary directory as UTF-16, ready to be pasted into a script
  // string literal.
  std::u16string ScriptPath(const char* Leaf) const { return std::u16string(Name(Leaf).view()); }
  // Evaluates an expression and returns the message it raised; tests compare the result with
  // "(nothing raised)" when nothing was.
  static std::string Raised(const char16_t* Code) {
    return RaisedMessage([&] { Eval(Code); });
  }
  // The statement form of Raised, for assignments and procedure calls that have no value.
  static std::string RunRaised(const char16_t* Code) {
    return RaisedMessage([&] { Execute(Code); });
  }
  // Pointer variables P1..P3 (to ints of different types) and PN (nil).
  static void SetPointers() {
    auto& V = LVars();
    // P1 and P2 carry type info for two different int widths, and P3 carries none. This shows that
    // lists compare and keep only the address.
    const PTypeInfo Types[] = {TypeInfo<int32_t>(), TypeInfo<int64_t>(), nullptr};
    const char16_t* Names[] = {u"P1", u"P2", u"P3"};
    for (int K = 0; K < 3; ++K) {
      ClearResultCache(V[Names[K]]);
      // Each pointer targets its own element of Targets, so its position can be recovered later.
      StoreInBox<bxPointer>(V[Names[K]].RecValue, TTypedPointer{&V.Targets[K], Types[K]});
      V[Names[K]].RecValueStatus = sOk;
    }
    ClearResultCache(V[u"PN"]);
    // PN holds neither an address nor a type.
    StoreInBox<bxPointer>(V[u"PN"].RecValue, TTypedPointer{nullptr, nullptr});
    V[u"PN"].RecValueStatus = sOk;
  }
  // A counted object made by the test and handed to the script through a variable.
  static TCountedObject* Counted(const char16_t* Variable) {
    // Made outside the script, so the mark on the next line is what lets TearDown and owning lists
    // free it.
    auto* O = Detail::Create<TCountedObject>();
    TObject::MarkOwnedByScript(O, true);  // as if the script had made it
    // Stored directly in the box without clearing first; callers pass variables that TearDown has
    // already cleared.
    StoreInBox<bxObject>(LVars()[Variable].RecValue, static_cast<TObject*>(O));
    LVars()[Variable].RecValueStatus = sOk;
    return O;
  }
  // A counted interface made by the test and held by a variable (and by nothing else).
  static TInterfacedObject* Interface(const char16_t* Variable) {
    TComPtr<TInterfacedObject> O = New<TInterfacedObject>();
    TComPtr<IInterface> I(static_cast<IInterface*>(O.Get()));
    // Cleared first, so that any interface the variable held before is released.
    ClearResultCache(LVars()[Variable]);
    StoreInBox<bxInterface>(LVars()[Variable].RecValue, I);
    LVars()[Variable].RecValueStatus = sOk;
    return O.Get();
  }
  static void Run(std::initializer_list<const char16_t*> Codes) {
    for (const char16_t* C : Codes) Execute(C);
  }
};

// ---- string lists --------------------------------------------------------------------------------------

TEST_F(ListWrappers, StringListsAddSortAndFindUnderTheirDuplicatesRule) {
  // A sorted list is required before Find reports an insertion index.
  Run({u"SL := TStringList.Create", u"SL.Sorted := True"});
  // On an empty sorted list Find says False and where the string would go.
  LVars()[u"N"].RecValueStatus = sOk;
  StoreInBox<bxInt32>(LVars()[u"N"].RecValue, 77);
  EXPECT_EQ(Eval(u"SL.Find('b', N)"), "sOk: False");
  EXPECT_EQ(Eval(u"N"), "sOk: 0");
  EXPECT_EQ(Eval(u"SL.Add('c')"), "sOk: 0");
  // Sorted insertion puts 'a' before 'c', so its index is 0.
  EXPECT_EQ(Eval(u"SL.Add('a')"), "sOk: 0");
  EXPECT_EQ(Eval(u"SL.Add('c')"), "sOk: 1");  // dupIgnore: the index of the line present
  EXPECT_EQ(Eval(u"SL.Count"), "sOk: 2");
  // 'b' would go between 'a' and 'c', so the insertion point is 1.
  EXPECT_EQ(Eval(u"SL.Find('b', N)"), "sOk: False");
  EXPECT_EQ(Eval(u"N"), "sOk: 1");
  // Matching ignores case: 'C' finds 'c'.
  EXPECT_EQ(Eval(u"SL.Find('C', N)"), "sOk: True");

  struct TCase {
    const char16_t* Set;
    const char* Read;
    const char* AddC;  // what adding "c" again does
  };
  // The reads match the low byte of the number assigned. 258 reads 2, under which adding a present
  // line raises. -1 reads 255, which accepts it like 1 does.
  for (const TCase& K : {TCase{u"SL.Duplicates := 258", "sOk: 2", "String list does not allow duplicates"},
                         TCase{u"SL.Duplicates := -1", "sOk: 255", "(nothing raised)"},
                         TCase{u"SL.Duplicates := 1", "sOk: 1", "(nothing raised)"}}) {
    SCOPED_TRACE(ToUTF8(UnicodeString(K.Set)));
    Execute(K.Set);
    EXPECT_EQ(Eval(u"SL.Duplicates"), K.Read);
    EXPECT_EQ(RaisedMessage([] { Execute(u"SL.Append('c')"); }), K.AddC);
  }
  // Three c's: the original line plus the two appends that raised nothing.
  EXPECT_EQ(Eval(u"SL.CommaText"), "sOk: a,c,c,c");
  // Positional writes are refused while Sorted is set, whatever the duplicates rule.
  EXPECT_EQ(RunRaised(u"SL.Insert(0, 'x')"), "Operation not allowed on sorted list");
  EXPECT_EQ(RunRaised(u"SL[0] := 'x'"), "Operation not allowed on sorted list");
  // A string that cannot be read leaves the out variable alone.
  EXPECT_EQ(Eval(u"SL.Find(SL2, N)"), "eInvalidParameter");
  // Still 1 from the Find on 'b' above.
  EXPECT_EQ(Eval(u"N"), "sOk: 1");
}

TEST_F(ListWrappers, StringListsCarryObjectsAsPlainReferences) {
  Run({u"SL := TStringList.Create", u"LObj := TMemoryStream.Create", u"SL.Add('a')"});
  Execute(u"SL.InsertObject(1, 'b', LObj)");  // Count appends
  EXPECT_EQ(Eval(u"SL.Objects[1] = LObj"), "sOk: True");
  // Line 'a' was added with no object, so a nil object is found at index 0.
  EXPECT_EQ(Eval(u"SL.IndexOfObject(LNil)"), "sOk: 0");
  // Index 3 is past Count (2); only Count itself appends.
  EXPECT_EQ(RunRaised(u"SL.InsertObject(3, 'c', LNil)"), "List index out of bounds (3)");
  // The statement form raises a binding error for a non-object argument. The expression form below
  // returns eInvalidParameter instead. Neither adds a line.
  EXPECT_EQ(RunRaised(u"SL.InsertObject(0, 'c', 'text')"),
            "TStringsInsertObjectProcedure: invalid value for parameter 4 (AObject: TObject)");
  EXPECT_EQ(Eval(u"SL.AddObject('c', 'text')"), "eInvalidParameter");
  // Two lines, so the refused calls above added nothing.
  EXPECT_EQ(Eval(u"SL.Count"), "sOk: 2");
  // Freeing the list leaves the objects of its lines alive; a freed object reads as nil.
  TObject* M = LObjectIn(u"LObj");
  Run({u"SL2 := TStringList.Create", u"SL2.AddObject('m', LObj)", u"SL2.Free"});
  EXPECT_TRUE(TObject::IsLiveObject(M));
  // SL2 was freed by the script; clearing its variable keeps TearDown from looking at it.
  ClearResultCache(LVars()[u"SL2"]);
  Execute(u"LObj.Free");
  ClearResultCache(LVars()[u"LObj"]);
  EXPECT_EQ(Eval(u"Assigned(SL.Objects[1])"), "sOk: False");
}

TEST_F(ListWrappers, CharacterSettersTakeOneCharacter) {
  Execute(u"SL := TStringList.Create");
  struct TCase {
    const char16_t* Code;
    const char* Raised;
  };
  for (const TCase& K :
       {TCase{u"SL.Delimiter := ';'", "(nothing raised)"},
        TCase{u"SL.Delimiter := ';;'",
              "TStringsSetDelimiterProcedure: invalid value for parameter 2 (Value: Char)"},
        TCase{u"SL.Delimiter := ''",
              "TStringsSetDelimiterProcedure: invalid value for parameter 2 (Value: Char)"},
        TCase{u"SL.QuoteChar := ''''", "(nothing raised)"},
        TCase{u"SL.NameValueSeparator := ':'", "(nothing raised)"},
        TCase{u"SL.NameValueSeparator := '::'",
              "TStringsSetNameValueSeparatorProcedure: invalid value for parameter 2 (Value: Char)"}}) {
    SCOPED_TRACE(ToUTF8(UnicodeString(K.Code)));
    EXPECT_EQ(RunRaised(K.Code), K.Raised);
  }
  // The refused ';;' left the earlier ';' in place.
  EXPECT_EQ(Eval(u"SL.Delimiter"), "sOk: ;");
  // With ';' as delimiter and ' as quote character, 'b c' stays one item despite its space, giving
  // three lines.
  Run({u"SL.DelimitedText := 'a;''b c'';k:v'"});
  EXPECT_EQ(Eval(u"SL.Count"), "sOk: 3");
  // The lookup splits lines at the ':' separator set above.
  EXPECT_EQ(Eval(u"SL.Values['k']"), "sOk: v");
  // CommaText quotes the item that holds a space in double quotes.
  EXPECT_EQ(Eval(u"SL.CommaText"), "sOk: a,\"b c\",k:v");
}

TEST_F(ListWrappers, AssignTakesStringListsAndRefusesEverythingElse) {
  Run({u"SL := TStringList.Create", u"SL.Add('keep')", u"SL2 := TStringList.Create",
       u"SL2.Text := 'x'#13#10'y'"});
  Execute(u"SL.Assign(SL2)");
  EXPECT_EQ(Eval(u"SL.Equals(SL2)"), "sOk: True");
  // nil and a TCollection reach Assign and are refused there. A TBits is not a TPersistent, so the
  // binding refuses it before the call.
  EXPECT_EQ(RunRaised(u"SL.Assign(LNil)"), "Cannot assign a nil to a TStringList");
  Execute(u"Col := TCollection.Create(TCollectionItem)");
  EXPECT_EQ(RunRaised(u"SL.Assign(Col)"), "Cannot assign a TCollection to a TStringList");
  Execute(u"LObj := TBits.Create");
  EXPECT_EQ(RunRaised(u"SL.Assign(LObj)"),
            "TStringsAssignProcedure: invalid value for parameter 2 (Source: TPersistent)");
  // None of the refused Assign calls changed the lines taken from SL2.
  EXPECT_EQ(Eval(u"SL.Text"), "sOk: x\r\ny\r\n");
  EXPECT_EQ(Eval(u"SL.Equals(LNil)"), "eInvalidParameter");
  EXPECT_EQ(RunRaised(u"SL.AddStrings(LNil)"),
            "TStringsAddStringsProcedure: invalid value for parameter 2 (Strings: TStrings)");
}

TEST_F(ListWrappers, StringListsSaveAndLoadWithTheirEncoding) {
  const std::u16string File = ScriptPath("l.txt");
  Run({u"SL := TStringList.Create", u"SL.Add('grüße')", u"SL.DefaultEncoding := TEncoding.UTF8"});
  // Only DefaultEncoding was set; Encoding stays unassigned until a load detects one.
  EXPECT_EQ(Eval(u"Assigned(SL.Encoding)"), "sOk: False");
  EXPECT_EQ(Eval(u"SL.DefaultEncoding = TEncoding.UTF8"), "sOk: True");
  Execute((u"SL.SaveToFile('" + File + u"')").c_str());
  // A UTF-8 byte order mark, the two-byte UTF-8 forms of ü and ß, and a CRLF line end.
  EXPECT_EQ(ReadFile("l.txt"),
            "\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F"
            "e\r\n");
  Run({u"SL2 := TStringList.Create", (u"SL2.LoadFromFile('" + File + u"')").c_str()});
  EXPECT_EQ(Eval(u"SL2[0]"), "sOk: grüße");
  // Loading records the detected encoding, whose code page is 65001.
  EXPECT_EQ(Eval(u"SL2.Encoding.CodePage"), "sOk: 65001");
  // Setting nil does not leave it nil: DefaultEncoding falls back to ANSI.
  Execute(u"SL.DefaultEncoding := LNil");
  EXPECT_EQ(Eval(u"SL.DefaultEncoding = TEncoding.ANSI"), "sOk: True");
  EXPECT_EQ(RunRaised(u"SL.SaveToStream(LNil)"),
            "TStringsSaveToStreamProcedure: invalid value for parameter 2 (Stream: TStream)");
  // Position is reset to 0 so the load reads the bytes just written.
  Run({u"LMem := TMemoryStream.Create", u"SL2.SaveToStream(LMem)", u"LMem.Position := 0",
       u"SL.LoadFromStream(LMem)"});
  EXPECT_EQ(Eval(u"SL.Text"), "sOk: grüße\r\n");
}

// ---- bit sets and interface lists ---------------------------------------------------------------------

TEST_F(ListWrappers, BitSetsGrowWhenWrittenAndRefuseBitsOutsideThem) {
  Execute(u"Bits := TBits.Create");
  EXPECT_EQ(Eval(u"Bits.Size"), "sOk: 0");
  EXPECT_EQ(Eval(u"Bits.OpenBit"), "sOk: 0");
  // Writing bit 5 grows the set to 6 bits.
  Execute(u"Bits[5] := True");
  EXPECT_EQ(Eval(u"Bits.Size"), "sOk: 6");
  EXPECT_EQ(Eval(u"Bits.OpenBit"), "sOk: 0");
  Run({u"Bits[0] := True", u"Bits[1] := True", u"Bits[2] := True", u"Bits[3] := True",
       u"Bits.Bits[4] := True"});
  // Bits 0 to 5 are now all set, so the first clear bit is 6, equal to Size.
  EXPECT_EQ(Eval(u"Bits.OpenBit"), "sOk: 6");
  EXPECT_EQ(Eval(u"Bits[4]"), "sOk: True");
  // Reads at or beyond Size and at negative indexes raise; reading never grows the set.
  for (const char16_t* Code : {u"Bits[6]", u"Bits[-1]"}) EXPECT_EQ(Raised(Code), "Bits index out of range");
  EXPECT_EQ(RunRaised(u"Bits.Size := -1"), "Bits index out of range");
  EXPECT_EQ(RunRaised(u"Bits[-1] := False"), "Bits index out of range");
  EXPECT_EQ(Eval(u"Bits['x']"), "eInvalidParameter");
  EXPECT_EQ(RunRaised(u"Bits['x'] := True"),
            "TBitsSetBitsProcedure: invalid value for parameter 2 (Index: Integer)");
  // None of the refused writes changed the size.
  EXPECT_EQ(Eval(u"Bits.Size"), "sOk: 6");
}

TEST_F(ListWrappers, InterfaceListsHoldCountedReferences) {
  Execute(u"IL := TInterfaceList.Create");
  // On an empty list First reports index 0 and Last reports index -1.
  EXPECT_EQ(Raised(u"IL.First"), "List index out of bounds (0)");
  EXPECT_EQ(Raised(u"IL.Last"), "List index out of bounds (-1)");
  TInterfacedObject* A = Interface(u"LIntf");
  Interface(u"LIntf2");
  ClearResultCache(LVars()[u"LIntf3"]);
  // LIntf3 holds a nil interface, which the list still counts as an item.
  StoreInBox<bxInterface>(LVars()[u"LIntf3"].RecValue, TComPtr<IInterface>());
  LVars()[u"LIntf3"].RecValueStatus = sOk;
  EXPECT_EQ(Eval(u"IL.Add(LIntf)"), "sOk: 0");
  EXPECT_EQ(Eval(u"IL.Add(LIntf3)"), "sOk: 1");  // nil is an item too
  EXPECT_EQ(Eval(u"IL.Add(LIntf)"), "sOk: 2");
  // One reference is the variable's, and two come from the two list entries.
  EXPECT_EQ(A->RefCount(), 3);
  EXPECT_EQ(Eval(u"IL.IndexOf(LIntf2)"), "sOk: -1");
  // Remove returns the index it removed from, 0, leaving the list as [nil, LIntf].
  EXPECT_EQ(Eval(u"IL.Remove(LIntf)"), "sOk: 0");  // the first of two only
  EXPECT_EQ(Eval(u"IL.IndexOf(LIntf)"), "sOk: 1");
  // The list becomes [LIntf2, nil, LIntf].
  Execute(u"IL.Insert(0, LIntf2)");
  EXPECT_EQ(RunRaised(u"IL.Insert(9, LIntf2)"), "List index out of bounds (9)");
  EXPECT_EQ(RunRaised(u"IL.Insert('x', LIntf2)"),
            "TInterfaceListInsertProcedure: invalid value for parameter 2 (Index: Integer)");
  EXPECT_EQ(Eval(u"IL.Expand = IL"), "sOk: True");
  // IL[0] replaces LIntf2, giving [LIntf, nil, LIntf]. Growing the count to 5 pads with nils, so
  // the reference count stays 3.
  Run({u"IL[0] := LIntf", u"IL.Count := 5"});
  EXPECT_EQ(A->RefCount(), 3);
  // Shrinking to 0 releases both list references.
  Execute(u"IL.Count := 0");
  EXPECT_EQ(A->RefCount(), 1);  // the variable's own
  // Unlock without a matching Lock on this thread raises.
  EXPECT_EQ(RunRaised(u"IL.Unlock"), "Object lock not owned");
}

TEST_F(ListWrappers, AScriptHoldsAnInterfaceListsLockAcrossStatements) {
  Execute(u"IL := TInterfaceList.Create");
  auto* List = CheckedObjectCast<TInterfaceList>(LObjectIn(u"IL"));
  ASSERT_NE(List, nullptr);
  Run({u"IL.Lock", u"IL.Count := 2"});  // re-entrant: members on the locking thread go on
  std::atomic<bool> Done{false};
  std::atomic<int32_t> Seen{-1};
  // This thread calls SetCount, which must wait until the script's Lock is released.
  std::thread Other([&] {
    List->SetCount(3);
    Seen = List->Count();
    Done = true;
  });
  // A timing check: passing only shows the other thread did not get through within 50 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(Done) << "another thread got in while the script held the lock";
  EXPECT_EQ(Eval(u"IL.Count"), "sOk: 2");
  Execute(u"IL.Unlock");
  // Joined only after the Unlock, which is what lets the other thread finish.
  Other.join();
  EXPECT_EQ(Seen, 3);
}

// ---- ini files -----------------------------------------------------------------------------------------

TEST_F(ListWrappers, IniFilesReadTypedValuesWithTheirDefaults) {
  // An empty file name: everything stays in memory and no file is read.
  Execute(u"MIni := TMemIniFile.Create('')");
  Run({u"MIni.WriteBool('S', 'On', True)", u"MIni.WriteBool('S', 'Off', False)",
       u"MIni.WriteString('S', 'T', 'abc')", u"MIni.WriteFloat('S', 'F', 2.5)",
       u"MIni.WriteDate('S', 'D', 45000.75)"});
  struct TCase {
    const char16_t* Code;
    const char* Result;
  };
  // The expected reads show WriteBool stored 1 and 0. Section and key names ignore case here. Text
  // that does not convert yields the given default. ReadDate drops the time part, so 45000.75
  // reads 45000.
  for (const TCase& K :
       {TCase{u"MIni.ReadInteger('S', 'On', 7)", "sOk: 1"},
        TCase{u"MIni.ReadInteger('s', 'off', 7)", "sOk: 0"},
        TCase{u"MIni.ReadInteger('S', 'T', 7)", "sOk: 7"},
        TCase{u"MIni.ReadBool('S', 'T', True)", "sOk: True"},
        TCase{u"MIni.ReadBool('S', 'Off', True)", "sOk: False"},
        TCase{u"MIni.ReadString('S', 'Missing', 'dflt')", "sOk: dflt"},
        TCase{u"MIni.ReadFloat('S', 'F', 0)", "sOk: 2.5"},
        TCase{u"MIni.ReadFloat('S', 'T', 1.5)", "sOk: 1.5"},
        TCase{u"MIni.ReadDate('S', 'D', 0)", "sOk: 45000"},
        TCase{u"MIni.ReadDate('S', 'D', 'soon')", "eInvalidParameter"},
        TCase{u"MIni.SectionExists('S')", "sOk: True"}, TCase{u"MIni.ValueExists('S', 'Nope')", "sOk: False"},
        TCase{u"MIni.FileName", "sOk: "}}) {
    SCOPED_TRACE(ToUTF8(UnicodeString(K.Code)));
    EXPECT_EQ(Eval(K.Code), K.Result);
  }
  // A text value for a date is refused before anything is written; the stored date is unchanged,
  // as the last read shows.
  EXPECT_EQ(RunRaised(u"MIni.WriteDate('S', 'D', 'soon')"),
            "TCustomIniFileWriteDateProcedure: invalid value for parameter 4 (Value: TDateTime)");
  EXPECT_EQ(RunRaised(u"MIni.DeleteKey('S', SL)"),
            "TCustomIniFileDeleteKeyProcedure: invalid value for parameter 3 (Ident: String)");
  EXPECT_EQ(Eval(u"MIni.ReadDate('S', 'D', 0)"), "sOk: 45000");
}

TEST_F(ListWrappers, IniFilesKeepBytesAndTheirTextAsLists) {
  Run({u"MIni := TMemIniFile.Create('')", u"LMem := TMemoryStream.Create", u"LMem.WriteDataInt32(-2)",
       u"LMem.Position := 0", u"MIni.WriteBinaryStream('B', 'Data', LMem)"});
  // -2 as a little-endian 32-bit int is stored as the hex of its four bytes.
  EXPECT_EQ(Eval(u"MIni.ReadString('B', 'Data', '')"), "sOk: FEFFFFFF");
  Run({u"LMem2 := TMemoryStream.Create"});
  // A missing key reads 0 bytes and leaves the target stream empty.
  EXPECT_EQ(Eval(u"MIni.ReadBinaryStream('B', 'Missing', LMem2)"), "sOk: 0");
  EXPECT_EQ(Eval(u"LMem2.Size"), "sOk: 0");
  EXPECT_EQ(Eval(u"MIni.ReadBinaryStream('B', 'Data', LMem2)"), "sOk: 4");
  Execute(u"LMem2.Position := 0");
  // ReadDataInt32 returns the byte count, 4, and writes -2 to N.
  EXPECT_EQ(Eval(u"LMem2.ReadDataInt32(N)"), "sOk: 4");
  EXPECT_EQ(Eval(u"N"), "sOk: -2");
  // A list where a stream belongs, and nil, are refused.
  Execute(u"SL := TStringList.Create");
  EXPECT_EQ(Eval(u"MIni.ReadBinaryStream('B', 'Data', SL)"), "eInvalidParameter");
  EXPECT_EQ(RunRaised(u"MIni.WriteBinaryStream('B', 'Data', SL)"),
            "TCustomIniFileWriteBinaryStreamProcedure: invalid value for parameter 4 (Value: TStream)");
  EXPECT_EQ(RunRaised(u"MIni.ReadSections(LNil)"),
            "TCustomIniFileReadSectionsProcedure: invalid value for parameter 2 (Strings: TStrings)");

  // GetStrings appends; the readers replace.
  Run({u"SL.Add('kept')", u"MIni.GetStrings(SL)"});
  // 'kept' stays in front, and the blank line that ends the section becomes the trailing empty
  // item.
  EXPECT_EQ(Eval(u"SL.CommaText"), "sOk: kept,[B],Data=FEFFFFFF,");
  Run({u"MIni.ReadSections(SL)"});
  EXPECT_EQ(Eval(u"SL.CommaText"), "sOk: B");
  // SetStrings replaces all content, so section B is gone. Spaces around '=' are trimmed, and
  // section 'x' finds [X].
  Run({u"SL.Text := '[X]'#10'a=1'#10'b = 2'", u"MIni.SetStrings(SL)", u"MIni.ReadSectionValues('x', SL)"});
  EXPECT_EQ(Eval(u"SL.CommaText"), "sOk: a=1,b=2");
  EXPECT_EQ(Eval(u"MIni.SectionExists('B')"), "sOk: False");
}

TEST_F(ListWrappers, IniFileConstructorsAndSavesReachTheirFiles) {
  const std::u16string File = ScriptPath("c.ini");
  // LF line ends and a UTF-8 ü, without a byte order mark.
  WriteFile("c.ini", "[S]\nv=ü\n");
  // One, two and three arguments; the file's encoding is detected with a nil encoding.
  for (const std::u16string& Code :
       {u"MIni := TMemIniFile.Create('" + File + u"')", u"MIni := TMemIniFile.Create('" + File + u"', LNil)",
        u"MIni := TMemIniFile.Create('" + File + u"', LNil, True)"}) {
    SCOPED_TRACE(ToUTF8(UnicodeString(Code)));
    // With the third argument True, section names become case-sensitive, so the lowercase 's' read
    // gives the default '-'.
    Execute(Code.c_str());
    EXPECT_EQ(Eval(u"MIni.ReadString('S', 'v', '')"), "sOk: ü");
    EXPECT_EQ(Eval(u"MIni.ReadString('s', 'v', '-')"),
              Code.find(u"True") != std::u16string::npos ? "sOk: -" : "sOk: ü");
    // Each constructor is checked on its own object, which is freed and whose variable is cleared
    // before the next.
    Execute(u"MIni.Free");
    ClearResultCache(LVars()[u"MIni"]);
  }
  Execute(u"SL := TStringList.Create");
  // A string list is refused as the encoding argument.
  EXPECT_EQ(Eval((u"TMemIniFile.Create('" + File + u"', SL)").c_str()), "eInvalidParameter");

  // Changes wait for UpdateFile; Rename without reload saves under the new name.
  Run({(u"MIni := TMemIniFile.Create('" + File + u"', TEncoding.UTF8)").c_str(),
       u"MIni.WriteInteger('S', 'n', 5)"});
  // The write is held in memory; the file is unchanged until UpdateFile.
  EXPECT_EQ(ReadFile("c.ini"), "[S]\nv=ü\n");
  Run({(u"MIni.Rename('" + ScriptPath("d.ini") + u"', False)").c_str(), u"MIni.UpdateFile"});
  // The saved form uses CRLF line ends and a blank line after each section.
  EXPECT_EQ(ReadFile("d.ini"), "[S]\r\nv=ü\r\nn=5\r\n\r\n");

  // TIniFile writes at once; the base class has no storage.
  Execute((u"Ini := TCustomIniFile.Create('" + ScriptPath("e.ini") + u"')").c_str());
  // The base class has no storage, so writing raises.
  EXPECT_EQ(RunRaised(u"Ini.WriteString('S', 'v', '1')"), "Abstract Error");
  Execute(u"Ini.Free");
  Execute((u"Ini := TIniFile.Create('" + ScriptPath("e.ini") + u"')").c_str());
  EXPECT_EQ(Eval(u"Ini.ClassName"), "sOk: TIniFile");
  Execute(u"Ini.WriteString('S', 'v', '1')");
  // TIniFile writes at once, with a byte order mark and CRLF line ends.
  EXPECT_EQ(ReadFile("e.ini"), "\xEF\xBB\xBF[S]\r\nv=1\r\n\r\n");
  EXPECT_EQ(Eval(u"Ini.FileName"), "sOk: " + ToUTF8(UnicodeString(ScriptPath("e.ini"))));
}

TEST_F(ListWrappers, AHostIniWithoutAFileRefusesToSaveAndToBeFreed) {
  // Built in place by the test, not by the script, and with no file name.
  TInPlace<TMemIniFile> Host(UnicodeString{});
  Host.WriteString(u"S"_us, u"v"_us, u"1"_us);
  // Registered so the script can reach it; it is unregistered before it goes out of scope at the
  // end of the test.
  RegisterHostObject(&Host);
  StoreInBox<bxObject>(LVars()[u"Ini"].RecValue, static_cast<TObject*>(&Host));
  LVars()[u"Ini"].RecValueStatus = sOk;
  // Only the start of the message is checked, since the rest of it may vary.
  EXPECT_NE(RunRaised(u"Ini.UpdateFile").find("Cannot create file"), std::string::npos);
  EXPECT_EQ(
      RunRaised(u"Ini.Free"),
      "TObjectFreeProcedure: object of class \"TMemIniFile\" is not owned by the script and cannot be freed");
  // The refused Free left the host object usable.
  EXPECT_EQ(Eval(u"Ini.ReadInteger('S', 'v', 0)"), "sOk: 1");
  UnregisterHostObject(&Host);
  // Cleared so that TearDown does not find a host object in the variable.
  ClearResultCache(LVars()[u"Ini"]);
}

// ---- lists, stacks and queues --------------------------------------------------------------------------

TEST_F(ListWrappers, PointerListsKeepAddressesAndDropTheirTypes) {
  SetPointers();
  // The list holds [P1, P2, P1, PN].
  Run({u"L := TList.Create", u"L.Add(P1)", u"L.Add(P2)", u"L.Add(P1)", u"L.Add(PN)"});
  struct TCase {
    const char16_t* Code;
    const char* Result;
  };
  // The expected indexes show that 1 and 2 search from the end (P1 found at 2), while 0 and 256
  // search from the start (found at 0), as if only the low byte of the direction counts.
  for (const TCase& K : {TCase{u"L.IndexOfItem(P1, 1)", "sOk: 2"}, TCase{u"L.IndexOfItem(P1, 0)", "sOk: 0"},
                         TCase{u"L.IndexOfItem(P1, 2)", "sOk: 2"}, TCase{u"L.IndexOfItem(P1, 256)", "sOk: 0"},
                         TCase{u"L.IndexOf(P3)", "sOk: -1"}, TCase{u"L.Count", "sOk: 4"},
                         TCase{u"L.Add(SL)", "eInvalidParameter"}, TCase{u"L.Count", "sOk: 4"}}) {
    SCOPED_TRACE(ToUTF8(UnicodeString(K.Code)));
    EXPECT_EQ(Eval(K.Code), K.Result);
  }
  Execute(u"PR := L.Items[1]");
  const TResultCache& R = LVars()[u"PR"];
  // The address survives, but the type info P2 carried does not: the list keeps bare addresses.
  EXPECT_EQ(R.RecValue.VPointer.Pointer, &LVars().Targets[1]);
  EXPECT_EQ(R.RecValue.VPointer.TypeInfo, nullptr);
  EXPECT_EQ(RunRaised(u"L.Insert(0, SL)"),
            "TListInsertProcedure: invalid value for parameter 3 (Item: Pointer)");
  // Count 6 appends two nils, and Pack drops every nil entry, including PN, leaving 3.
  Run({u"L.Count := 6", u"L.Pack"});
  EXPECT_EQ(Eval(u"L.Count"), "sOk: 3");
  EXPECT_EQ(RunRaised(u"L.Delete(3)"), "List index out of bounds (3)");
  EXPECT_EQ(RunRaised(u"L.Count := -1"), "List count out of bounds (-1)");
  // A capacity below the current count is refused.
  EXPECT_EQ(RunRaised(u"L.Capacity := 1"), "List capacity out of bounds (1)");
  EXPECT_EQ(Eval(u"L.Expand = L"), "sOk: True");
}

TEST_F(ListWrappers, AssignCombinesListsByItsOperator) {
  SetPointers();
  // L = [P1, P2], L2 = [P2, P3]; each case starts from those.
  struct TCase {
    const char16_t* Code;
    std::vector<int> Result;  // indexes into the targets
  };
  // The results follow the operator's number: 0 copy, 1 and, 2 or, 3 xor, 4 keep what only L has,
  // 5 keep what only L2 has. 6 leaves the list unchanged, and 256 behaves like 0. With L3 given,
  // the expectations fit L first becoming a copy of L2 and then being combined with L3. For
  // example, or appends P1 to [P2, P3], giving 1, 2, 0.
  const TCase Cases[] = {
      {u"L.Assign(L2, 0, LNil)", {1, 2}},    {u"L.Assign(L2, 1, LNil)", {1}},
      {u"L.Assign(L2, 2, LNil)", {0, 1, 2}}, {u"L.Assign(L2, 3, LNil)", {0, 2}},
      {u"L.Assign(L2, 4, LNil)", {0}},       {u"L.Assign(L2, 5, LNil)", {2}},
      {u"L.Assign(L2, 6, LNil)", {0, 1}},    {u"L.Assign(L2, 6, L3)", {1, 2}},
      {u"L.Assign(L2, 256, LNil)", {1, 2}},  {u"L.Assign(L2, 1, L3)", {}},
      {u"L.Assign(L2, 2, L3)", {1, 2, 0}},
  };
  Run({u"L2 := TList.Create", u"L2.Add(P2)", u"L2.Add(P3)", u"L3 := TList.Create", u"L3.Add(P1)"});
  for (const TCase& K : Cases) {
    SCOPED_TRACE(ToUTF8(UnicodeString(K.Code)));
    Run({u"L := TList.Create", u"L.Add(P1)", u"L.Add(P2)"});
    Execute(K.Code);
    auto* List = CheckedObjectCast<TList>(LObjectIn(u"L"));
    ASSERT_NE(List, nullptr);
    std::vector<int> Got;
    for (int32_t I = 0; I < List->Count(); ++I)
      Got.push_back(static_cast<int>(static_cast<int32_t*>(List->Get(I)) - LVars().Targets));
    EXPECT_EQ(Got, K.Result);
    // A fresh L for each case; the variable is cleared so TearDown does not free it again.
    Execute(u"L.Free");
    ClearResultCache(LVars()[u"L"]);
  }
  // laDestUnique gathers from the source's end: [P1] against [P2, P3, P1] leaves [P3, P2].
  Run({u"L := TList.Create", u"L.Add(P1)", u"L2.Add(P1)", u"L.Assign(L2, 5, LNil)"});
  EXPECT_EQ(Eval(u"L.Count"), "sOk: 2");
  Execute(u"PR := L.First");
  EXPECT_EQ(LVars()[u"PR"].RecValue.VPointer.Pointer, &LVars().Targets[2]);
  Execute(u"SL := TStringList.Create");
  EXPECT_EQ(RunRaised(u"L.Assign(SL, 0, LNil)"),
            "TListAssignProcedure: invalid value for parameter 2 (ListA: TList)");
  // The binding accepts nil for ListA, and Assign itself refuses it, leaving the two items in
  // place.
  EXPECT_EQ(RunRaised(u"L.Assign(LNil, 0, LNil)"), "Parameter ListA cannot be nil");
  EXPECT_EQ(Eval(u"L.Count"), "sOk: 2");
}

TEST_F(ListWrappers, AnOwningObjectListFreesWhatLeavesItButNotWhatIsExtracted) {
  // Compared at the end, since counted objects from other tests may still be alive.
  const int Before = TCountedObject::Alive();
  Execute(u"OL := TObjectList.Create");
  TCountedObject* A = Counted(u"LObj");
  TCountedObject* B = Counted(u"LObj2");
  TCountedObject* C = Counted(u"LObj3");
  // LObj is added twice, at indexes 0 and 3.
  Run({u"OL.Add(LObj)", u"OL.Add(LObj2)", u"OL.Add(LObj3)", u"OL.Add(LObj)"});
  EXPECT_EQ(Eval(u"OL.OwnsObjects"), "sOk: True");
  // Extract removes B without freeing it, leaving [A, C, A].
  EXPECT_EQ(Eval(u"OL.Extract(LObj2) = LObj2"), "sOk: True");
  EXPECT_TRUE(TObject::IsLiveObject(B));
  // A search from the end finds the second A at index 2.
  EXPECT_EQ(Eval(u"OL.IndexOfItem(LObj, 1)"), "sOk: 2");
  Execute(u"OL[1] := LObj3");  // the same object again: nothing freed
  EXPECT_TRUE(TObject::IsLiveObject(C));
  Execute(u"OL[1] := LObj2");  // replaced: freed
  EXPECT_FALSE(TObject::IsLiveObject(C));
  // Removes the A at index 2 and frees it, while index 0 still refers to the freed object.
  EXPECT_EQ(Eval(u"OL.RemoveItem(LObj, 1)"), "sOk: 2");
  EXPECT_FALSE(TObject::IsLiveObject(A));  // freed though an item still names it
  EXPECT_EQ(Eval(u"Assigned(OL[0])"), "sOk: False");
  // Index 0 now reads nil and is skipped, so the first TObject found is B at 1. With True, only
  // the exact class TObject matches, so the TCountedObject does not.
  EXPECT_EQ(Eval(u"OL.FindInstanceOf(TObject, False, 0)"), "sOk: 1");
  EXPECT_EQ(Eval(u"OL.FindInstanceOf(TObject, True, 0)"), "sOk: -1");
  EXPECT_EQ(Eval(u"OL.FindInstanceOf(TObject, False, 2)"), "sOk: -1");
  ClearResultCache(LVars()[u"LObj"]);
  ClearResultCache(LVars()[u"LObj3"]);
  // Freeing the owning list frees B, the only object it still holds.
  Execute(u"OL.Free");
  EXPECT_FALSE(TObject::IsLiveObject(B));
  EXPECT_EQ(TCountedObject::Alive(), Before);
  ClearResultCache(LVars()[u"OL"]);
  ClearResultCache(LVars()[u"LObj2"]);

  // A list made not to own frees nothing.
  Run({u"OL := TObjectList.Create(False)"});
  TCountedObject* D = Counted(u"LObj");
  // Neither Remove nor Clear frees D in a list created with False.
  Run({u"OL.Add(LObj)", u"OL.Remove(LObj)", u"OL.Add(LObj)", u"OL.Clear"});
  EXPECT_TRUE(TObject::IsLiveObject(D));
  EXPECT_EQ(Eval(u"OL.OwnsObjects"), "sOk: False");
}

TEST_F(ListWrappers, StacksAndQueuesPopInTheirOrder) {
  Counted(u"LObj");
  Counted(u"LObj2");
  Run({u"Stk := TObjectStack.Create", u"Que := TObjectQueue.Create"});
  // AtLeast(0) holds even on an empty stack.
  EXPECT_EQ(Eval(u"Stk.AtLeast(0)"), "sOk: True");
  EXPECT_EQ(Raised(u"Stk.Pop"), "List index out of bounds (-1)");
  EXPECT_EQ(Raised(u"Que.Peek"), "List index out of bounds (-1)");
  Run({u"Stk.Push(LObj)", u"Stk.Push(LObj2)", u"Que.Push(LObj)", u"Que.Push(LObj2)"});
  EXPECT_EQ(Eval(u"Stk.Count"), "sOk: 2");
  EXPECT_EQ(Eval(u"Stk.AtLeast(3)"), "sOk: False");
  EXPECT_EQ(Eval(u"Stk.Peek = LObj2"), "sOk: True");
  EXPECT_EQ(Eval(u"Stk.Pop = LObj2"), "sOk: True");
  EXPECT_EQ(Eval(u"Stk.Pop = LObj"), "sOk: True");
  EXPECT_EQ(Eval(u"Que.Pop = LObj"), "sOk: True");
  EXPECT_EQ(Eval(u"Que.Pop = LObj2"), "sOk: True");
  // The pointer members reach stacks too; a plain ordered list has no push order.
  SetPointers();
  // A TQueue held in a TOrderedList variable. Push returns the pointer pushed, P2's address.
  Run({u"Ord := TQueue.Create", u"Ord.Push(P1)", u"PR := Ord.Push(P2)"});
  EXPECT_EQ(LVars()[u"PR"].RecValue.VPointer.Pointer, &LVars().Targets[1]);
  // Pop returns the first pushed, P1's address: first in, first out.
  Execute(u"PR := Ord.Pop");
  EXPECT_EQ(LVars()[u"PR"].RecValue.VPointer.Pointer, &LVars().Targets[0]);
  EXPECT_EQ(Eval(u"Ord.ClassName"), "sOk: TQueue");
  Run({u"Ord.Free", u"Ord := TOrderedList.Create"});
  // The base ordered list cannot push, and its count stays 0.
  EXPECT_EQ(Raised(u"Ord.Push(P1)"), "Abstract Error");
  EXPECT_EQ(Eval(u"Ord.Count"), "sOk: 0");
}

// ---- collections and components ------------------------------------------------------------------------

TEST_F(ListWrappers, CollectionsNumberOwnAndGiveUpTheirItems) {
  // TObject is not an item class and is refused.
  EXPECT_EQ(Eval(u"TCollection.Create(TObject)"), "eInvalidParameter");
  // A nil item class is accepted, but Add then raises.
  Execute(u"Col := TCollection.Create(CNilClass)");
  EXPECT_EQ(Eval(u"Assigned(Col.ItemClass)"), "sOk: False");
  EXPECT_EQ(Raised(u"Col.Add"), "TCollection has no item class to create items of");
  EXPECT_EQ(Eval(u"Col.Count"), "sOk: 0");
  Execute(u"Col.Free");

  // IDs follow creation (Item 0, Item2 1, the inserted item 2), while Insert(0) shifts Item2 to
  // index 2.
  Run({u"Col := TCollection.Create(TCollectionItem)", u"Item := Col.Add", u"Item2 := Col.Add",
       u"Col.Insert(0)"});
  EXPECT_EQ(Eval(u"Col.ItemClass = TCollectionItem"), "sOk: True");
  EXPECT_EQ(Eval(u"Item2.ID"), "sOk: 1");
  EXPECT_EQ(Eval(u"Item2.Index"), "sOk: 2");
  EXPECT_EQ(Eval(u"Col.FindItemID(1) = Item2"), "sOk: True");
  EXPECT_EQ(Eval(u"Assigned(Col.FindItemID(9))"), "sOk: False");
  EXPECT_EQ(Eval(u"Item2.GetNamePath"), "sOk: TCollection[2]");
  EXPECT_EQ(Eval(u"Item2.DisplayName"), "sOk: TCollectionItem");
  EXPECT_EQ(Eval(u"Assigned(Col.Owner)"), "sOk: False");
  // Writing Items copies contents and keeps the count.
  Execute(u"Col.Items[0] := Item2");
  EXPECT_EQ(Eval(u"Col.Count"), "sOk: 3");
  EXPECT_EQ(RunRaised(u"Col.Items[0] := SL"),
            "TCollectionSetItemsProcedure: invalid value for parameter 3 (Value: TCollectionItem)");
  EXPECT_EQ(RunRaised(u"Col.Items[3] := Item2"), "List index out of bounds (3)");
  EXPECT_EQ(RunRaised(u"Col.Delete(5)"), "List index out of bounds (5)");

  // Release hands the item to the script; moving gives it the other collection's next ID.
  Run({u"Col2 := TCollection.Create(TCollectionItem)", u"Col2.Add", u"Item.Collection := Col2"});
  EXPECT_EQ(Eval(u"Item.ID"), "sOk: 1");
  EXPECT_EQ(Eval(u"Col.Count"), "sOk: 2");
  // Release takes Item out of Col2 and leaves it owned by no collection.
  Execute(u"Item.Release");
  EXPECT_EQ(Eval(u"Item.Index"), "sOk: -1");
  EXPECT_EQ(Eval(u"Assigned(Item.Collection)"), "sOk: False");
  TObject* Released = LObjectIn(u"Item");
  TObject* Owned = LObjectIn(u"Item2");
  // Col frees Item2, which it owns, but not the released Item.
  Execute(u"Col.Free");
  EXPECT_TRUE(TObject::IsLiveObject(Released));
  EXPECT_FALSE(TObject::IsLiveObject(Owned));
  // A freed item reads as unassigned instead of being touched.
  EXPECT_EQ(Raised(u"Item2.ID"), "TCollectionItemGetIDFunction: instance is not assigned");
  ClearResultCache(LVars()[u"Col"]);
  ClearResultCache(LVars()[u"Item2"]);

  // A script may free an item: it leaves its collection first.
  Run({u"Item2 := Col2.Add", u"Item2.Free"});
  ClearResultCache(LVars()[u"Item2"]);
  EXPECT_EQ(Eval(u"Col2.Count"), "sOk: 1");
  // A free-standing item made without a collection.
  Run({u"Item2 := TCollectionItem.Create(LNil)"});
  EXPECT_EQ(Eval(u"Item2.Index"), "sOk: -1");
  EXPECT_EQ(Eval(u"TCollectionItem.Create(SL)"), "eInvalidParameter");
  // Attaching the free-standing item gives Col2 its second item.
  Run({u"Item2.Collection := Col2"});
  EXPECT_EQ(Eval(u"Col2.Count"), "sOk: 2");
}

TEST_F(ListWrappers, CollectionsAssignItemByItemAndEnumerate) {
  Run({u"Col := TCollection.Create(TCollectionItem)", u"Col.Add",
       u"Col2 := TCollection.Create(TCollectionItem)", u"Col2.Add", u"Col2.Add", u"Col2.Add",
       u"Col.Assign(Col2)"});
  EXPECT_EQ(Eval(u"Col.Count"), "sOk: 3");
  EXPECT_EQ(RunRaised(u"Col.Assign(LNil)"), "Cannot assign a nil to a TCollection");
  EXPECT_EQ(Eval(u"Col.Count"), "sOk: 3");
  // The enumerator reaches LObj through the variant V; each GetEnumerator call makes a new object.
  Run({u"V := Col.GetEnumerator", u"LObj := V", u"V := Col.GetEnumerator", u"LObj2 := V"});
  EXPECT_NE(LObjectIn(u"LObj"), LObjectIn(u"LObj2"));
  EXPECT_EQ(Eval(u"LObj.ClassName"), "sOk: TCollectionEnumerator");
  // V is cleared here so it does not hold the enumerator past this point.
  ClearResultCache(LVars()[u"V"]);
  // An owned collection names its owner, which does not free it.
  Run({u"Cmp := TComponent.Create(LNil)", u"OCol := TOwnedCollection.Create(Cmp, TCollectionItem)"});
  EXPECT_EQ(Eval(u"OCol.Owner = Cmp"), "sOk: True");
  EXPECT_EQ(Eval(u"TOwnedCollection.Create(SL, TCollectionItem)"), "eInvalidParameter");
  // Freeing the owner leaves the collection alive with a nil owner and no items.
  Execute(u"Cmp.Free");
  ClearResultCache(LVars()[u"Cmp"]);
  EXPECT_EQ(Eval(u"Assigned(OCol.Owner)"), "sOk: False");
  EXPECT_EQ(Eval(u"OCol.Count"), "sOk: 0");
}

TEST_F(ListWrappers, AnOwnerFreesItsComponentsWhoseNamesAreUniqueUnderIt) {
  Run({u"Cmp := TComponent.Create(LNil)", u"Cmp2 := TComponent.Create(Cmp)",
       u"Cmp3 := TComponent.Create(Cmp2)", u"Cmp2.Name := 'Panel1'", u"Cmp.Tag := -7"});
  EXPECT_EQ(Eval(u"Cmp2.Name"), "sOk: Panel1");
  EXPECT_EQ(Eval(u"Cmp.Tag"), "sOk: -7");
  EXPECT_EQ(Eval(u"TComponent.Create(SL)"), "eInvalidParameter");
  Execute(u"Cmp4 := TComponent.Create(Cmp)");
  // Names are compared without regard to case among one owner's components.
  EXPECT_EQ(RunRaised(u"Cmp4.Name := 'panel1'"), "A component named panel1 already exists");
  EXPECT_EQ(RunRaised(u"Cmp2.Name := '9x'"), "'9x' is not a valid component name");
  // The refused names left 'Panel1' in place.
  EXPECT_EQ(Eval(u"Cmp2.Name"), "sOk: Panel1");
  // Cmp frees Cmp2 and Cmp4, which it owns, and Cmp2 frees Cmp3, which it owns.
  Execute(u"Cmp.Free");
  for (const char16_t* N : {u"Cmp2", u"Cmp3", u"Cmp4"}) EXPECT_FALSE(TObject::IsLiveObject(LObjectIn(N)));
  EXPECT_EQ(Raised(u"Cmp3.Tag"), "TComponentGetTagFunction: instance is not assigned");
  // All four variables now hold freed objects and are cleared.
  for (const char16_t* N : {u"Cmp", u"Cmp2", u"Cmp3", u"Cmp4"}) ClearResultCache(LVars()[N]);
}

}  // namespace
}  // namespace Vesk
