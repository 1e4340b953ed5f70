/*
 * Runs scripts against the electronics wrappers: E-series and their nodes, value sets made by a
 * manager, component configurations and their searches. The script variables, named x..., are
 * registered once in the shared world with the types the members need. TElecVariables looks them
 * up by name, so tests can set or inspect the caches directly. The tests check names and
 * enumeration constants, ownership (what only an owner may create or free), and refusals for wrong
 * receivers, out-of-range ordinals and unset arguments. They also check that output arguments are
 * written only after a call succeeds. TearDown frees what the script created and clears every
 * variable.
 */
#include "CodeUnits/uclsElectronicsUtilsWrappers.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "CodeUnitsTestSupport.h"
#include "ElecUtils/uclsESerieCombos.h"
#include "Tarnic/uclsScriptOwnership.h"

namespace Vesk {
namespace {

using namespace CodeUnits::Testing;

// Script variables of the shared world (named x..., apart from the other suites' ones), declared with
// the types the members need.
struct TElecVariables {
  // Slot points at Cache, and AddLocal receives Slot's address, so the register reaches the value
  // through the slot.
  struct TVariable {
    std::u16string Name;
    TResultCache Cache;
    TResultCache* Slot = nullptr;
  };
  // A deque keeps each TVariable at a fixed address, which the registered slot pointers depend on.
  std::deque<TVariable> Items;

  void Add(const char16_t* Name, DT Type) {
    auto& V = Items.emplace_back();
    V.Name = Name;
    V.Slot = &V.Cache;
    World().Register.AddLocal(UnicodeString(Name), &V.Slot, Type, {sOk});
  }
  TElecVariables() {
    auto& STR = *World().STR;
    Add(u"xNode", STR.GetTSerieNode(TSerieNode::StaticClass()));
    Add(u"xSer", STR.GetTSerie(TSerie::StaticClass()));
    for (const char16_t* N : {u"xVS", u"xStock", u"xInc", u"xExc"})
      Add(N, STR.GetTESerieValues(TESerieValues::StaticClass()));
    Add(u"xMgr", STR.GetTESerieValuesManager(TESerieValuesManager::StaticClass()));
    Add(u"xCfg", STR.GetTBaseComponentConfiguration(TBaseComponentConfiguration::StaticClass()));
    for (const char16_t* N : {u"xNA", u"xNB", u"xNC", u"xND"})
      Add(N, STR.GetTSerieNode(TSerieNode::StaticClass()));
    for (const char16_t* N : {u"xSA", u"xSB", u"xSC", u"xSD"}) Add(N, STR.GetBaseTypeType(bxInt32));
    for (const char16_t* N : {u"xDA", u"xDB", u"xDC", u"xDD", u"xDR"}) Add(N, STR.GetBaseTypeType(bxDecimal));
    Add(u"xDiff", STR.GetBaseTypeType(bxExtended));
  }
  ~TElecVariables() {
    for (auto& V : Items) ClearResultCache(V.Cache);
  }
  // The lookup is linear by name. An unknown name records a test failure and returns the first
  // cache, so the calling test can still run on.
  TResultCache& operator[](const char16_t* Name) {
    for (auto& V : Items)
      if (V.Name == Name) return V.Cache;
    ADD_FAILURE() << "no variable " << ToUTF8(UnicodeString(Name));
    return Items.front().Cache;
  }
};

TElecVariables& ElecVars() {
  static TElecVariables V;
  return V;
}

class ElecWrappers : public ::testing::Test {
 protected:
  // Called only for its side effect: the first test registers all variables.
  void SetUp() override { ElecVars(); }
  // Frees what the script owns (the manager with its sets, a series of its own, the configuration).
  void TearDown() override {
    // Only the variables that can hold an object the script created are checked. Freeing the
    // manager also ends the sets it made, and ScriptMayFree leaves alone anything the script does
    // not own.
    for (const char16_t* N : {u"xMgr", u"xSer", u"xCfg", u"xNode"}) {
      TResultCache& C = ElecVars()[N];
      TObject* O = C.RecValueStatus == sOk && C.RecValue.VType == bxObject ? C.RecValue.VObject : nullptr;
      if (O && ScriptMayFree(O)) FreeScriptObject(O);
    }
    // All caches are cleared afterwards, so no test sees a value, dead or alive, left by the one
    // before.
    for (auto& V : ElecVars().Items) ClearResultCache(V.Cache);
  }
  static std::string Raised(const char16_t* Code) {
    return RaisedMessage([&] { Eval(Code); });
  }
  static std::string RunRaised(const char16_t* Code) {
    return RaisedMessage([&] { Execute(Code); });
  }
  // A decimal's value as text (the shared helper shows no text for decimals).
  static std::string Text(const char16_t* Code) {
    // The value is read as a TDecimal and printed with up to 32 significant digits and no trailing
    // zeros, so 4.70 shows as "4.7".
    const TDecimal D = EvalAs<TDecimal>(Code, bxDecimal);
    return "sOk: " + ToUTF8(DecimalToStrDefaultSeparators(D, 32, NormSigNoTrailingZero, false));
  }
};

TEST_F(ElecWrappers, NamesAndEnumerationConstants) {
  TRegInfo Info;
  InitElectronicsUtilsRegNames(Info);
  // The name record must hold exactly 44 names. The indexed checks pin some of them in place,
  // because a shifted entry would register a member under the wrong name.
  ASSERT_EQ(Info.RecNames.size(), 44u);
  EXPECT_EQ(ToUTF8(Info.RecNames[0]), "Create");
  EXPECT_EQ(ToUTF8(Info.RecNames[12]), "MatchNode");
  EXPECT_EQ(ToUTF8(Info.RecNames[28]), "GetCombinationBases");
  EXPECT_EQ(ToUTF8(Info.RecNames[39]), "GetValue");
  EXPECT_EQ(ToUTF8(Info.RecNames[43]), "GetESerie");
  const struct {
    const char16_t* Code;
    const char* Value;
  } Cases[] = {
      {u"TESerie.High", "sOk: 7"},
      {u"TESerie.Low", "sOk: 0"},
      {u"TESerie.E192", "sOk: 7"},
      {u"TValueSets.High", "sOk: 43"},
      {u"T4CompConfig.High", "sOk: 16"},
      {u"TValueGranularity.High", "sOk: 3"},
      {u"TMatchValueKind.Closest", "sOk: 2"},
      {u"T4CompConfig.ApBsCpD", "sOk: 16"},
      {u"TValueSets.E012_E012_E012", "sOk: 4"},
  };
  for (const auto& C : Cases) EXPECT_EQ(Eval(C.Code), C.Value) << ToUTF8(UnicodeString(C.Code));
  // TSolveTarget is not reachable from scripts here, so reading its High raises.
  EXPECT_NE(Raised(u"TSolveTarget.High"), "(nothing raised)");
}

TEST_F(ElecWrappers, ValueSetsComeOnlyFromAManager) {
  EXPECT_EQ(Raised(u"TESerieValues.Create"), "Class TESerieValues can only be created via an owner");
  Execute(u"xMgr := TESerieValuesManager.Create");
  Execute(u"xVS := xMgr.NewSerieValues");
  EXPECT_EQ(Eval(u"xVS.Count"), "sOk: 0");
  Execute(u"xVS.AddSerie(TESerie.E3)");
  EXPECT_EQ(Eval(u"xVS.Count"), "sOk: 3");
  // An ordinal beyond E192 never reaches the tables: the procedure's invalid-parameter error.
  EXPECT_EQ(RunRaised(u"xVS.AddSerie(8)"),
            "TESerieValuesAddSerieProcedure: invalid value for parameter 2 (ESerie: TESerie)");
  // No update was begun on this set, so adding a single value and ending an update are both
  // refused.
  EXPECT_EQ(RunRaised(u"xVS.AddSerieValue(4.7)"), "Not in updating state");
  EXPECT_EQ(RunRaised(u"xVS.EndUpdate"), "Not in updating state");
  Execute(u"xVS := xMgr.GetValueSetsValues(TValueSets.E012_E012_E012)");
  EXPECT_EQ(Eval(u"xVS.Count"), "sOk: 36");
  EXPECT_EQ(RunRaised(u"xVS.AddSerie(TESerie.E3)"), "Cannot change a predefined value set");
  // 44 is one past TValueSets.High (43), so the manager refuses it as an argument.
  EXPECT_EQ(Eval(u"xMgr.GetValueSetsValues(44)"), "eInvalidParameter");
  // The manager's sets and the series' nodes are not the script's to free.
  EXPECT_NE(RunRaised(u"xVS.Free"), "(nothing raised)");
  EXPECT_NE(RunRaised(u"GetESerie(TESerie.E3).Head.Free"), "(nothing raised)");
  EXPECT_NE(RunRaised(u"GetESerie(TESerie.E3).Free"), "(nothing raised)");
  EXPECT_EQ(Eval(u"xVS.Count"), "sOk: 36");
  // Freeing the manager ends its sets: the variable then holds a dead object.
  Execute(u"xMgr.Free");
  // The variable is marked empty after the script freed the manager, so TearDown does not free it
  // a second time.
  ElecVars()[u"xMgr"].RecValueStatus = sNoValue;
  // xVS still holds the set, which ended with its manager; the wrapper reports it as not assigned
  // instead of reading it.
  EXPECT_EQ(Raised(u"xVS.Count"), "TESerieValuesGetCountFunction: instance is not assigned");
}

TEST_F(ElecWrappers, ReceiversAndOwnNodes) {
  Execute(u"xSer := GetESerie(TESerie.E12)");
  // A variable declared as a node that holds a series.
  StoreInBox<bxObject>(ElecVars()[u"xNode"].RecValue, ElecVars()[u"xSer"].RecValue.VObject);
  ElecVars()[u"xNode"].RecValueStatus = sOk;
  EXPECT_EQ(
      Raised(u"xNode.Value"),
      "TSerieNodeGetValueFunction: instance is of class \"TSerie\" instead of a subclass of \"TSerieNode\"");
  Execute(u"xNode := ObjNil");
  EXPECT_EQ(Raised(u"xNode.Value"), "TSerieNodeGetValueFunction: instance is not assigned");
  Execute(u"xNode := TSerieNode.Create(3.3, TESerie.E6)");
  EXPECT_EQ(Text(u"xNode.Value"), "sOk: 3.3");
  EXPECT_EQ(Eval(u"xNode.LowSerie"), "sOk: 2");
  EXPECT_EQ(Eval(u"xNode.Serie = ObjNil"), "sOk: True");
  Execute(u"xNode.Free");
  // The node was freed by the script, so the variable is marked empty to keep TearDown from
  // freeing it again.
  ElecVars()[u"xNode"].RecValueStatus = sNoValue;
  // A series of the script's own is not the shared one.
  Execute(u"xSer := TSerie.Create(TESerie.E12)");
  // TSerie.Create makes a new object that never equals the shared series GetESerie returns, though
  // both have 12 values.
  EXPECT_EQ(Eval(u"xSer = GetESerie(TESerie.E12)"), "sOk: False");
  EXPECT_EQ(Eval(u"xSer.Count"), "sOk: 12");
  EXPECT_EQ(Eval(u"GetESerie(TESerie.E3).ESerie"), "sOk: 1");
  // The tail of E192 is its largest value.
  EXPECT_EQ(Text(u"GetESerie(TESerie.E192).Tail.Value"), "sOk: 9.88");
  EXPECT_EQ(Eval(u"GetESerie(8)"), "eInvalidParameter");
}

TEST_F(ElecWrappers, MatchNodeWritesItsOutputOnlyAfterTheCall) {
  Execute(u"xDA := 7");
  // The third argument receives the matched value at the input's scale. For 47000 the closest E12
  // node is 4.7, and xDA becomes 47000.
  EXPECT_EQ(Text(u"GetESerie(TESerie.E12).MatchNode(47000, TMatchValueKind.Closest, xDA).Value"), "sOk: 4.7");
  EXPECT_EQ(Text(u"xDA"), "sOk: 47000");
  Execute(u"xDA := 7");
  // A negative input raises before xDA is written, so it keeps its 7.
  EXPECT_EQ(Raised(u"GetESerie(TESerie.E12).MatchNode(-1, TMatchValueKind.Closest, xDA)"),
            "Cannot match negative values");
  EXPECT_EQ(Text(u"xDA"), "sOk: 7");
  // A match kind of 3 is no argument.
  EXPECT_EQ(Eval(u"GetESerie(TESerie.E12).MatchNode(1, 3, xDA)"), "eInvalidParameter");
  // 4600 is not a value in E12, so FindNode gives nil.
  EXPECT_EQ(Eval(u"GetESerie(TESerie.E12).FindNode(4600) = ObjNil"), "sOk: True");
}

TEST_F(ElecWrappers, GlobalFunctionsAndClassMembers) {
  const struct {
    const char16_t* Code;
    const char* Value;
  } Cases[] = {
      {u"CompConfigInverse(0)", "sOk: 0"},
      {u"CompConfigInverse(1)", "sOk: 2"},
      {u"CompConfigInverse(2)", "sOk: 1"},
      {u"CompConfigInverse(16)", "sOk: 15"},
      {u"CompConfigInverse(CompConfigInverse(11))", "sOk: 11"},
      {u"CompConfigInverse(17)", "eInvalidParameter"},
      {u"CompConfigFlagsInverse(18)", "sOk: 12"},
      {u"CompConfigFlagsInverse(1)", "sOk: 1"},
      {u"CompConfigFlagsInverse(131072)", "sOk: 0"},
      {u"CreateCompConfigObject(17)", "eInvalidParameter"},
      {u"TConfigApBpC.GetComponentCount", "sOk: 3"},
      {u"TBaseComponentConfiguration.GetComponentCount", "sOk: 0"},
  };
  for (const auto& C : Cases) EXPECT_EQ(Eval(C.Code), C.Value) << ToUTF8(UnicodeString(C.Code));
  // The flags result is a bxUInt64 even when read as a variant.
  TComPtr<IValueProvider> P =
      World()
          .Register.GetEvaluatedCode(u"CompConfigFlagsInverse(18)"_us, grExpression, esGetValue)
          ->GetValueProvider(false, bxVariant);
  TBoxedValue V;
  ASSERT_EQ(P->GetValue(V), sOk);
  EXPECT_EQ(V.VType, bxUInt64);
  ClearBoxedValue(V);
  Execute(u"xCfg := CreateCompConfigObject(T4CompConfig.AsBsCsD)");
  // The created object's class is the configuration class the ordinal names, and its class member
  // gives that class's component count.
  EXPECT_EQ(Eval(u"xCfg.ClassName"), "sOk: TConfigAsBsCsD");
  EXPECT_EQ(Eval(u"TConfigAsBsCsD.GetComponentCount"), "sOk: 4");
}

TEST_F(ElecWrappers, SearchesFromAScriptAndTheirRefusals) {
  Execute(u"xCfg := CreateCompConfigObject(T4CompConfig.A)");
  Execute(u"xMgr := TESerieValuesManager.Create");
  Execute(u"xVS := xMgr.GetConfigValues(xCfg, TValueGranularity.Fine, TESerie.E12)");
  // With configuration A, searching for 4700 in the E12 set fills only the first node and count.
  // The unused nodes stay nil with count 0, and xDR reports the value reached.
  EXPECT_EQ(
      Eval(u"xCfg.ESeriesSimulate(4700, xVS, ObjNil, xNA, xNB, xNC, xND, xSA, xSB, xSC, xSD, xDR, xDiff)"),
      "sOk: True");
  EXPECT_EQ(Text(u"xNA.Value"), "sOk: 4.7");
  EXPECT_EQ(Eval(u"xSA"), "sOk: 3");
  EXPECT_EQ(Text(u"xDR"), "sOk: 4700");
  EXPECT_EQ(Eval(u"xNB = ObjNil"), "sOk: True");
  EXPECT_EQ(Eval(u"xSB"), "sOk: 0");
  // A nil simulation set is refused before the call: nothing written.
  Execute(u"xSA := 9");
  EXPECT_EQ(
      Eval(u"xCfg.ESeriesSimulate(4700, ObjNil, ObjNil, xNA, xNB, xNC, xND, xSA, xSB, xSC, xSD, xDR, xDiff)"),
      "eInvalidParameter");
  EXPECT_EQ(Eval(u"xSA"), "sOk: 9");
  // An empty set: False with nil nodes.
  Execute(u"xStock := xMgr.NewSerieValues");
  EXPECT_EQ(
      Eval(u"xCfg.ESeriesSimulate(4700, xStock, ObjNil, xNA, xNB, xNC, xND, xSA, xSB, xSC, xSD, xDR, xDiff)"),
      "sOk: False");
  EXPECT_EQ(Eval(u"xNA = ObjNil"), "sOk: True");
  // RefineValues needs every in/out variable set, Diff as a number of the accepted kinds.
  Execute(u"xCfg.Free");
  Execute(u"xCfg := CreateCompConfigObject(T4CompConfig.AsB)");
  for (const char16_t* C : {u"xDA := 47", u"xDB := 100", u"xDC := 0", u"xDD := 0", u"xDR := 147"}) Execute(C);
  // xDiff has no value, so the call is refused before anything is written and xDA keeps 47.
  ClearResultCache(ElecVars()[u"xDiff"]);
  EXPECT_EQ(Eval(u"xCfg.RefineValues(150, GetESerie(TESerie.E24), ObjNil, xDA, xDB, xDC, xDD, xDR, xDiff)"),
            "eInvalidParameter");
  EXPECT_EQ(Text(u"xDA"), "sOk: 47");
  Execute(u"xDiff := 0.05");
  // A nil series is refused in the same way.
  EXPECT_EQ(Eval(u"xCfg.RefineValues(150, ObjNil, ObjNil, xDA, xDB, xDC, xDD, xDR, xDiff)"),
            "eInvalidParameter");
  EXPECT_EQ(Eval(u"xCfg.RefineValues(150, GetESerie(TESerie.E24), ObjNil, xDA, xDB, xDC, xDD, xDR, xDiff)"),
            "sOk: True");
  // xDA is refined from 47 to 51, and the reported 151 is the sum of 51 and xDB's 100.
  EXPECT_EQ(Text(u"xDA"), "sOk: 51");
  EXPECT_EQ(Text(u"xDR"), "sOk: 151");
}

}  // namespace
}  // namespace Vesk
