// The system's own utility classes through their bindings: interpolaters, sample points, masks, bit
// counters, integer lists, volume information, character-tree and mapping registers, and the real and
// Int64 lists.

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "CodeUnits/uclsListWrappers.h"
#include "CodeUnits/uclsUtilClassWrappers.h"
#include "CodeUnitsTestSupport.h"
#include "Masks/uclsAnsiMaskManager.h"
#include "Masks/uclsMaskManager.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Classes/StringLists.h"
#include "Tarnic/uclsScriptOwnership.h"
#include "TestTempDir.h"
#include "Utils/uclsAnsiCharacterTreeRegister.h"
#include "Utils/uclsBitCounters.h"
#include "Utils/uclsCharacterTreeRegister.h"
#include "Utils/uclsIntegerLists.h"
#include "Utils/uclsInterpolaterClasses.h"
#include "Utils/uclsQuantityInterpolaterClasses.h"
#include "Utils/uclsSamplePoint32Classes.h"
#include "Utils/uclsSamplePointClasses.h"
#include "Utils/uclsSysUtils.h"

namespace Vesk {
namespace {

using namespace CodeUnits::Testing;

// Script variables of the shared world, declared with the types their members need.
struct TOwnVariables {
  struct TVariable {
    std::u16string Name;
    TResultCache Cache;
    TResultCache* Slot = nullptr;
  };
  // Kept in a deque because emplace_back at the end leaves references to existing elements valid.
  // Growth never moves an earlier entry, so the Slot addresses held by the register and the Cache
  // addresses held in Slot stay correct.
  std::deque<TVariable> Items;

  // Appends first, then points Slot at the new element's own Cache, and only then registers. The
  // address given to AddLocal is therefore already the element's final one. Type is the script
  // type the variable is declared with.
  void Add(const char16_t* Name, DT Type) {
    auto& V = Items.emplace_back();
    V.Name = Name;
    // The register receives the address of Slot. Script reads and writes go through that pointer
    // into Cache.
    V.Slot = &V.Cache;
    World().Register.AddLocal(UnicodeString(Name), &V.Slot, Type, {sOk});
  }
  // Each variable gets the script type its tests assign to it, for example OwSp a TSamplePoint and
  // OwXd an Extended. The script can then refuse values of another class or base type. Names are
  // unique; operator[] returns the first match.
  TOwnVariables() {
    auto& S = *World().STR;
    Add(u"OwnNil", S.GetTObject());
    Add(u"OwnObj", S.GetTObject());
    for (const char16_t* N : {u"OwIp", u"OwIp2"}) Add(N, S.GetTInterpolater(TInterpolater::StaticClass()));
    Add(u"OwQIp", S.GetTQuantityInterpolater(TQuantityInterpolater::StaticClass()));
    Add(u"OwQIp2", S.GetTQuantityInterpolater(TQuantityInterpolater::StaticClass()));
    Add(u"OwSpm", S.GetTSamplePointManager(TSamplePointManager::StaticClass()));
    for (const char16_t* N : {u"OwSp", u"OwSp2"}) Add(N, S.GetTSamplePoint(TSamplePoint::StaticClass()));
    Add(u"OwSpm32", S.GetTSamplePoint32Manager(TSamplePoint32Manager::StaticClass()));
    Add(u"OwSp32", S.GetTSamplePoint32(TSamplePoint32::StaticClass()));
    Add(u"OwMm", S.GetTMaskManager(TMaskManager::StaticClass()));
    for (const char16_t* N : {u"OwMo", u"OwMo2"}) Add(N, S.GetTMaskObject(TMaskObject::StaticClass()));
    Add(u"OwAm", S.GetCustomTAnsiMaskManager(TAnsiMaskManager::StaticClass()));
    Add(u"OwAo", S.GetCustomTAnsiMaskObject(TAnsiMaskObject::StaticClass()));
    Add(u"OwC8", S.GetTBitCounter8(TBitCounter8::StaticClass()));
    Add(u"OwC16", S.GetTBitCounter16(TBitCounter16::StaticClass()));
    Add(u"OwC32", S.GetTBitCounter32(TBitCounter32::StaticClass()));
    Add(u"OwC64", S.GetTBitCounter64(TBitCounter64::StaticClass()));
    Add(u"OwLu8", S.GetTListUInt8(TListUInt8::StaticClass()));
    Add(u"OwLu16", S.GetTListUInt16(TListUInt16::StaticClass()));
    Add(u"OwLi8", S.GetTListInt8(TListInt8::StaticClass()));
    Add(u"OwLi64", S.GetTListInt64(TListInt64::StaticClass()));
    Add(u"OwLu64", S.GetTListUInt64(TListUInt64::StaticClass()));
    Add(u"OwDl", S.GetTDigitList(TDigitList::StaticClass()));
    Add(u"OwMs", S.GetTMemoryStream(TMemoryStream::StaticClass()));
    Add(u"OwVol", S.GetTVolumeInfo(TVolumeInfo::StaticClass()));
    for (const char16_t* N : {u"OwSl", u"OwSl2"}) Add(N, S.GetTStrings(TStrings::StaticClass()));
    Add(u"OwCt", S.GetTCharacterTreeRegister(TCharacterTreeRegister::StaticClass()));
    Add(u"OwCi", S.GetTCharacterTreeInt64Register(TCharacterTreeInt64Register::StaticClass()));
    Add(u"OwAct", S.GetTAnsiCharacterTreeRegister(TAnsiCharacterTreeRegister::StaticClass()));
    Add(u"OwMr", S.GetTMappingRegister(TMappingRegister::StaticClass()));
    Add(u"OwAmr", S.GetTAnsiMappingRegister(TAnsiMappingRegister::StaticClass()));
    Add(u"OwEl", S.GetTExtendedList(TExtendedList::StaticClass()));
    Add(u"OwIl", S.GetTInt64List(TInt64List::StaticClass()));
    for (const char16_t* N : {u"OwNd", u"OwNd2"}) Add(N, S.GetBaseTypeType(bxPointer));
    for (const char16_t* N : {u"OwXd", u"OwXd2"}) Add(N, S.GetBaseTypeType(bxExtended));
    for (const char16_t* N : {u"OwXq"}) Add(N, S.GetBaseTypeType(bxQuantity));
    for (const char16_t* N : {u"OwNi", u"OwNi2"}) Add(N, S.GetBaseTypeType(bxInt32));
    Add(u"OwNl", S.GetBaseTypeType(bxInt64));
    Add(u"OwFl", S.GetBaseTypeType(bxVariant));
    Add(u"OwTx", S.GetBaseTypeType(bxUnicodeString));
    Add(u"OwAx", S.GetBaseTypeType(bxAnsiString));
  }
  // Runs at program exit, because the only instance is the function-local static in OVars. It
  // clears each cache but frees no object; TearDown frees those after every test.
  ~TOwnVariables() {
    for (auto& V : Items) ClearResultCache(V.Cache);
  }
  // Linear search by name. An unknown name records a gtest failure instead of aborting, and hands
  // back the first entry's cache so the caller still gets a reference. The constructor's Add calls
  // make Items non-empty.
  TResultCache& operator[](const char16_t* Name) {
    for (auto& V : Items)
      if (V.Name == Name) return V.Cache;
    ADD_FAILURE() << "no variable " << ToUTF8(UnicodeString(Name));
    return Items.front().Cache;
  }
};

// One shared instance, built on the first call. The variables are registered once for the whole
// run and keep their registered addresses from test to test.
TOwnVariables& OVars() {
  static TOwnVariables V;
  return V;
}

// Every test starts from cleared variables; the objects a test leaves in them are freed after it.
class OwnClassWrappers : public Testing::TempDirTest {
 protected:
  // OwnNil is reset to a nil object with status sOk before every test. Scripts can then pass it
  // wherever a nil object argument is wanted, such as an interpolater, a stream or a register
  // item.
  void SetUp() override {
    TempDirTest::SetUp();
    TResultCache& Nil = OVars()[u"OwnNil"];
    StoreInBox<bxObject>(Nil.RecValue, static_cast<TObject*>(nullptr));
    Nil.RecValueStatus = sOk;
  }
  void TearDown() override {
    // Owners first (in declaration order), so that parts die with them.
    for (auto& V : OVars().Items) {
      const TResultCache& C = V.Cache;
      // The object pointer is read before ClearResultCache drops the stored value. Only a variable
      // that holds an object with status sOk yields one; anything else gives nullptr.
      TObject* O = C.RecValueStatus == sOk && C.RecValue.VType == bxObject ? C.RecValue.VObject.Get() : nullptr;
      ClearResultCache(V.Cache);
      // A point or mask object whose manager was freed earlier in this loop is no longer live, so
      // IsLiveObject keeps it from being freed twice. ScriptMayFree leaves out objects the script
      // may not free, such as a manager's points.
      if (O && TObject::IsLiveObject(O) && ScriptMayFree(O)) FreeScriptObject(O);
    }
    TempDirTest::TearDown();
  }
  // Evaluates an expression and returns the message it raised, or "(nothing raised)" when it
  // raised none. The tests compare against those strings.
  static std::string Raised(const char16_t* Code) {
    return RaisedMessage([&] { Eval(Code); });
  }
  // Same as Raised, but runs a statement. It is used for assignments and procedure calls that
  // yield no value.
  static std::string RunRaised(const char16_t* Code) {
    return RaisedMessage([&] { Execute(Code); });
  }
  // Executes the statements in the order listed, so later statements see the variables set by
  // earlier ones.
  static void Run(std::initializer_list<const char16_t*> Codes) {
    for (const char16_t* C : Codes) Execute(C);
  }
};

// ---- interpolaters -----------------------------------------------------------------------------------

TEST_F(OwnClassWrappers, NumberInterpolatersLookUpBetweenTheirPointsOnly) {
  // A fresh interpolater has no points; the lookup below answers False instead of raising.
  Run({u"OwIp := TInterpolater.Create"});
  EXPECT_EQ(Eval(u"OwIp.GetValue(2, OwXd)"), "sOk: False");
  EXPECT_EQ(RunRaised(u"OwIp.AddValue(1, 10)"), "Interpolator is not in the updating mode");
  // Keys are added out of order, 3 before 1. The lookup at 2 later still gives 20, so the table
  // does not depend on the order of the AddValue calls.
  Run({u"OwIp.BeginUpdate", u"OwIp.AddValue(3, 30)", u"OwIp.AddValue(1, 10)", u"OwIp.EndUpdate"});
  // Each kind answers the same table; a key outside it clears the variable.
  for (const char16_t* Create : {u"OwIp2 := TInterpolater.Create", u"OwIp2 := TLineairInterpolater.Create"}) {
    Run({Create, u"OwIp2.BeginUpdate", u"OwIp2.AddValue(1, 10)", u"OwIp2.AddValue(3, 30)", u"OwIp2.EndUpdate"});
    // Traced: with 1→10 and 3→30, key 2 gives 10 + (2−1)/(3−1)·20 = 20. Key 3 is the end point and
    // gives 30. Keys 0.5 and 3.5 lie outside and give False, which leaves OwXd at sNoValue. A text
    // key is not converted to Extended.
    const TExpressionCase Cases[] = {{u"OwIp2.GetValue(2, OwXd)", "sOk: True"},   {u"OwXd", "sOk: 20"},
                                     {u"OwIp2.GetValue(3, OwXd)", "sOk: True"},   {u"OwXd", "sOk: 30"},
                                     {u"OwIp2.GetValue(0.5, OwXd)", "sOk: False"}, {u"OwXd", "sNoValue"},
                                     {u"OwIp2.GetValue(3.5, OwXd)", "sOk: False"}, {u"OwIp2.GetValue('x', OwXd)", "eInvalidParameter"}};
    for (const auto& C : Cases) EXPECT_EQ(Eval(C.Code), C.Expected) << ToUTF8(UnicodeString(C.Code));
    // Freed on each turn, so the next Create in the loop starts from a new object.
    Run({u"OwIp2.Free"});
  }
  // OwIp keeps its own table; making and freeing OwIp2 did not touch it.
  EXPECT_EQ(Eval(u"OwIp.GetValue(2, OwXd)"), "sOk: True");
  EXPECT_EQ(Eval(u"OwXd"), "sOk: 20");
  Run({u"OwIp.BeginUpdate"});
  // A repeated key is refused even though its value differs.
  EXPECT_EQ(RunRaised(u"OwIp.AddValue(3, 1)"), "Interpolation key 3 already exists");
  EXPECT_EQ(RunRaised(u"OwIp.AddValue('x', 1)"),
            "TInterpolaterAddValueProcedure: invalid value for parameter 2 (Key: Extended)");
}

TEST_F(OwnClassWrappers, LogKeyInterpolatersWorkOnTheLogarithmAndRefuseKeysWithoutOne) {
  // The update is left open so that AddValue can be tried with refused keys.
  Run({u"OwIp := TLogKeyInterpolater.Create", u"OwIp.BeginUpdate", u"OwIp.AddValue(1, 10)", u"OwIp.AddValue(100, 30)"});
  // Zero and negative keys have no logarithm, so both are refused. Only the fact that something is
  // raised is checked.
  EXPECT_NE(RunRaised(u"OwIp.AddValue(0, 5)"), "(nothing raised)");
  EXPECT_NE(RunRaised(u"OwIp.AddValue(-1, 5)"), "(nothing raised)");
  Run({u"OwIp.EndUpdate"});
  EXPECT_EQ(Eval(u"OwIp.ClassName"), "sOk: TLogKeyInterpolater");
  // Traced: log10 of the keys 1 and 100 is 0 and 2. Key 10 gives 1, halfway between them, so the
  // value is 10 + 0.5·20 = 20.
  EXPECT_EQ(Eval(u"OwIp.GetValue(10, OwXd)"), "sOk: True");
  EXPECT_DOUBLE_EQ(EvalAs<double>(u"OwXd", bxExtended), 20.0);
  // Key 0 has no logarithm; the lookup answers False rather than raising.
  EXPECT_EQ(Eval(u"OwIp.GetValue(0, OwXd)"), "sOk: False");
  // A quantity interpolater of the same kind: GetExtendedValue stays linear in the key.
  Run({u"OwQIp := TLogKeyQuantityInterpolater.Create(⌠⌡, ⌠⌡)", u"OwQIp.BeginUpdate", u"OwQIp.AddValue(1, 10)",
       u"OwQIp.AddValue(100, 30)", u"OwQIp.EndUpdate"});
  // Traced: linear in the key, 10 + (10−1)/(100−1)·20 = 10 + 180/99 ≈ 11.8181818. This differs
  // from GetValue's 20 on the log scale.
  EXPECT_EQ(Eval(u"OwQIp.GetExtendedValue(10, OwXd)"), "sOk: True");
  EXPECT_DOUBLE_EQ(EvalAs<double>(u"OwXd", bxExtended), 11.818181818181818);
  EXPECT_EQ(Eval(u"OwQIp.GetValue(10, OwXq)"), "sOk: True");
  // GetValue on the same quantity interpolater uses the log scale again and gives 20.
  EXPECT_DOUBLE_EQ(EvalAs<TQuantity>(u"OwXq", bxQuantity).RecValue, 20.0);
}

TEST_F(OwnClassWrappers, QuantityInterpolatersPropagateTheKeyUncertainty) {
  Run({u"OwQIp := TLineairQuantityInterpolater.Create(⌠⌡, ⌠⌡)", u"OwQIp.BeginUpdate", u"OwQIp.AddValue(0, 0)",
       u"OwQIp.AddValue(2, 4)", u"OwQIp.EndUpdate"});
  // The key carries an uncertainty of 0.5.
  EXPECT_EQ(Eval(u"OwQIp.GetValue(1±0.5, OwXq)"), "sOk: True");
  const TQuantity Q = EvalAs<TQuantity>(u"OwXq", bxQuantity);
  // Traced: the slope is (4−0)/(2−0) = 2. Key 1 gives 2, and the key uncertainty 0.5 becomes 0.5·2
  // = 1 on the value.
  EXPECT_DOUBLE_EQ(Q.RecValue, 2.0);
  EXPECT_DOUBLE_EQ(Q.RecUncertainty, 1.0);
  // The greatest key answers too (the interval below it).
  EXPECT_EQ(Eval(u"OwQIp.GetValue(2, OwXq)"), "sOk: True");
  EXPECT_EQ(Eval(u"OwQIp.GetExtendedValue(2, OwXd)"), "sOk: True");
  // Key 3 lies past the greatest key; the False result clears OwXq to sNoValue.
  EXPECT_EQ(Eval(u"OwQIp.GetValue(3, OwXq)"), "sOk: False");
  EXPECT_EQ(Eval(u"OwXq"), "sNoValue");
  Run({u"OwQIp.BeginUpdate"});
  // Duplicate keys are refused here as for the number interpolaters.
  EXPECT_EQ(RunRaised(u"OwQIp.AddValue(2, 5)"), "Interpolation key 2 already exists");
  Run({u"OwQIp2 := TQuantityInterpolater.Create(⌠⌡, ⌠⌡)"});
  // The base class can be created with its unit arguments and keeps its own class name.
  EXPECT_EQ(Eval(u"OwQIp2.ClassName"), "sOk: TQuantityInterpolater");
}

// ---- sample points -----------------------------------------------------------------------------------

TEST_F(OwnClassWrappers, SamplePointsSumWindowsInAscendingOrder) {
  Run({u"OwSpm := TSamplePointManager.Create"});
  EXPECT_EQ(Eval(u"OwSpm.Count"), "sOk: 0");
  // An empty manager has no head point.
  EXPECT_EQ(Eval(u"Assigned(OwSpm.SampleHead)"), "sOk: False");
  Run({u"OwSp := OwSpm.NewPoint", u"OwSp2 := OwSpm.NewPoint"});
  EXPECT_EQ(Eval(u"OwSpm.Count"), "sOk: 2");
  // Points are chained in creation order: the head is the first point, its Next is the second, and
  // the last has no Next.
  EXPECT_EQ(Eval(u"OwSpm.SampleHead = OwSp"), "sOk: True");
  EXPECT_EQ(Eval(u"OwSp.Next = OwSp2"), "sOk: True");
  EXPECT_EQ(Eval(u"Assigned(OwSp2.Next)"), "sOk: False");
  // Values go in unsorted; the sums below see them in ascending order.
  for (const char16_t* Add : {u"OwSp.Add(5)", u"OwSp.Add(1)", u"OwSp.Add(3)", u"OwSp.Add(3)"}) Execute(Add);
  // Traced on the sorted values 1, 3, 3, 5. GetSum(0, 2) takes the first two, 1+3 = 4, with min 1
  // and max 3 in the out-variables. GetSum(1, 10) takes 3+3+5 = 11 although fewer than ten remain.
  // A start past the end or an empty window gives 0 and sets both out-variables to 0. GetSum(0, 4)
  // covers all four values, 12.
  const TExpressionCase Cases[] = {
      {u"OwSp.GetSum(0, 2, OwNi, OwNi2)", "sOk: 4"}, {u"OwNi", "sOk: 1"},  {u"OwNi2", "sOk: 3"},
      {u"OwSp.GetSum(1, 10, OwNi, OwNi2)", "sOk: 11"}, {u"OwNi", "sOk: 3"}, {u"OwNi2", "sOk: 5"},
      {u"OwSp.GetSum(4, 1, OwNi, OwNi2)", "sOk: 0"},  {u"OwNi", "sOk: 0"},  {u"OwNi2", "sOk: 0"},
      {u"OwSp.GetSum(0, 0, OwNi, OwNi2)", "sOk: 0"},  {u"OwSp.GetSum(0, 4)", "sOk: 12"},
      {u"OwSp.MinValue", "sOk: 1"},              {u"OwSp.MaxValue", "sOk: 5"}, {u"OwSp.Count", "sOk: 4"},
      {u"OwSp.GetSum('x', 4)", "eInvalidParameter"}};
  for (const auto& C : Cases) EXPECT_EQ(Eval(C.Code), C.Expected) << ToUTF8(UnicodeString(C.Code));
  // A point with no values has no minimum, so MinValue raises.
  EXPECT_EQ(Raised(u"OwSp2.MinValue"), "Invalid operation");
  // The 16-bit point takes exactly the 16-bit values.
  Run({u"OwSp2.Add(-32768)", u"OwSp2.Add(32767)"});
  EXPECT_EQ(RunRaised(u"OwSp2.Add(32768)"), "TSamplePointAddProcedure: invalid value for parameter 2 (Value: Int16)");
  EXPECT_EQ(RunRaised(u"OwSp2.Add(-32769)"), "TSamplePointAddProcedure: invalid value for parameter 2 (Value: Int16)");
  // The two refused adds left the count at 2.
  EXPECT_EQ(Eval(u"OwSp2.Count"), "sOk: 2");
}

TEST_F(OwnClassWrappers, SamplePointsInterpolateTheirSumsAndBelongToTheirManager) {
  // The interpolater maps key k to 2k, and the point holds 1, 2, 2.
  Run({u"OwIp := TLineairInterpolater.Create", u"OwIp.BeginUpdate", u"OwIp.AddValue(0, 0)", u"OwIp.AddValue(10, 20)",
       u"OwIp.EndUpdate", u"OwSpm := TSamplePointManager.Create", u"OwSp := OwSpm.NewPoint", u"OwSp.Add(1)", u"OwSp.Add(2)",
       u"OwSp.Add(2)"});
  // Traced: 2·1 + 2·2 + 2·2 = 10. The out-variables get the minimum 1 and the maximum 2 of the raw
  // values.
  EXPECT_EQ(Eval(u"OwSp.GetInterpolatedSum(0, 3, OwIp, OwNi, OwNi2, OwXd)"), "sOk: True");
  EXPECT_EQ(Eval(u"OwXd"), "sOk: 10");
  EXPECT_EQ(Eval(u"OwNi"), "sOk: 1");
  EXPECT_EQ(Eval(u"OwNi2"), "sOk: 2");
  Run({u"OwSp.Add(11)"});
  // Value 11 lies outside the keys 0..10, so the result is False. OwNi2 still reports the new
  // maximum 11.
  EXPECT_EQ(Eval(u"OwSp.GetInterpolatedSum(0, 4, OwIp, OwNi, OwNi2, OwXd)"), "sOk: False");
  EXPECT_EQ(Eval(u"OwXd"), "sOk: 10");
  EXPECT_EQ(Eval(u"OwNi2"), "sOk: 11");
  // A nil or quantity interpolater is no interpolater.
  Run({u"OwQIp := TQuantityInterpolater.Create(⌠⌡, ⌠⌡)"});
  EXPECT_EQ(Eval(u"OwSp.GetInterpolatedSum(0, 4, OwnNil, OwNi, OwNi2, OwXd)"), "eInvalidParameter");
  EXPECT_EQ(Eval(u"OwSp.GetInterpolatedSum(0, 4, OwQIp, OwNi, OwNi2, OwXd)"), "eInvalidParameter");
  // A point is its manager's: the script cannot free it, and it goes with its manager.
  EXPECT_NE(RunRaised(u"OwSp.Free"), "(nothing raised)");
  EXPECT_EQ(Eval(u"OwSp.Count"), "sOk: 4");
  Run({u"OwSpm.Free"});
  // Once its manager is freed, the point can no longer be used.
  EXPECT_NE(Raised(u"OwSp.Count"), "(nothing raised)");
}

TEST_F(OwnClassWrappers, SamplePoint32CountsWideValuesExactly) {
  // Values of ±1500000 lie beyond Int16, so this needs the 32-bit point.
  Run({u"OwSpm32 := TSamplePoint32Manager.Create", u"OwSp32 := OwSpm32.NewPoint", u"OwSp32.Add(1500000)",
       u"OwSp32.Add(-1500000)"});
  EXPECT_EQ(Eval(u"OwSp32.MinValue"), "sOk: -1500000");
  EXPECT_EQ(Eval(u"OwSp32.MaxValue"), "sOk: 1500000");
  // With a single point, the tail is also that point.
  EXPECT_EQ(Eval(u"OwSpm32.SampleTail = OwSp32"), "sOk: True");
  // Destroy also ends the manager. A new manager and point give a fresh sum.
  Run({u"OwSpm32.Destroy", u"OwSpm32 := TSamplePoint32Manager.Create", u"OwSp32 := OwSpm32.NewPoint"});
  for (int K = 0; K < 3000; ++K) Execute(u"OwSp32.Add(1000000)");
  // 3000 · 1000000 = 3000000000 exceeds the Int32 maximum 2147483647. The next two lines check
  // that the sum reads back exactly as an Int64, both its status and its value.
  EXPECT_EQ(Eval(u"OwSp32.GetSum(0, 3000)"), "sOk: 3000000000");
  EXPECT_EQ(StatusAs<int64_t>(u"OwSp32.GetSum(0, 3000)", bxInt64), sOk);
  EXPECT_EQ(EvalAs<int64_t>(u"OwSp32.GetSum(0, 3000)", bxInt64), 3000000000LL);
}

// ---- masks -------------------------------------------------------------------------------------------

TEST_F(OwnClassWrappers, MaskObjectsKeepTheOptionsOfTheirCreation) {
  Run({u"OwMm := TMaskManager.Create"});
  // Every option of a new manager starts as False.
  for (const char16_t* Option : {u"OwMm.Groups", u"OwMm.CaseSensitive", u"OwMm.MatchAllStart", u"OwMm.MatchAllEnd",
                                 u"OwMm.RootGroupMatchAll", u"OwMm.RepeatingGroup"})
    EXPECT_EQ(Eval(Option), "sOk: False") << ToUTF8(UnicodeString(Option));
  // OwMo is made before CaseSensitive is switched on and OwMo2 after, so they differ only in that
  // option.
  Run({u"OwMo := OwMm.NewObject('a*c')", u"OwMm.CaseSensitive := True", u"OwMo2 := OwMm.NewObject('a*c')"});
  EXPECT_EQ(Eval(u"OwMm.CaseSensitive"), "sOk: True");
  EXPECT_EQ(Eval(u"OwMo.Mask"), "sOk: a*c");
  // OwMo keeps the case-insensitive matching it was made with, although the manager now says True.
  EXPECT_EQ(Eval(u"OwMo.Matches('ABC')"), "sOk: True");
  EXPECT_EQ(Eval(u"OwMo2.Matches('ABC')"), "sOk: False");
  EXPECT_EQ(Eval(u"OwMo2.Matches('abc')"), "sOk: True");
  EXPECT_EQ(Eval(u"OwMo.Mask"), "sOk: a*c");
  // The setter takes only a Boolean.
  EXPECT_EQ(RunRaised(u"OwMm.Groups := 'x'"),
            "TMaskManagerSetGroupsProcedure: invalid value for parameter 2 (Value: Boolean)");
  // The objects are the manager's.
  EXPECT_NE(RunRaised(u"OwMo.Free"), "(nothing raised)");
  Run({u"OwMm.Free"});
  EXPECT_NE(Raised(u"OwMo.Matches('abc')"), "(nothing raised)");
}

TEST_F(OwnClassWrappers, AnsiMaskManagersHandOutTypedObjects) {
  Run({u"OwAm := TAnsiMaskManager.Create", u"OwAo := OwAm.NewObject('x?z')"});
  // An object from NewObject can be used within the same expression without a variable.
  EXPECT_EQ(Eval(u"OwAm.NewObject('q').Mask"), "sOk: q");
  EXPECT_EQ(Eval(u"OwAo.Matches('xyz')"), "sOk: True");
  EXPECT_EQ(Eval(u"OwAo.Matches('xz')"), "sOk: False");
  // A character that does not fit the 8-bit string is refused as a parameter, both for matching
  // and for making a mask.
  EXPECT_EQ(Eval(u"OwAo.Matches('x\u0101z')"), "eInvalidParameter");
  EXPECT_EQ(Eval(u"OwAm.NewObject('\u0101')"), "eInvalidParameter");
}

// ---- bit counters ------------------------------------------------------------------------------------

TEST_F(OwnClassWrappers, BitCountersCountEveryBitOfTheirWidth) {
  Run({u"OwC8 := TBitCounter8.Create", u"OwC16 := TBitCounter16.Create", u"OwC32 := TBitCounter32.Create",
       u"OwC64 := TBitCounter64.Create"});
  EXPECT_EQ(Eval(u"OwC8[7]"), "sOk: 0");
  // 255 has all eight bits set, so each bit's count becomes 1.
  Run({u"OwC8.Update(255)"});
  // Count[256] reads bit 0, since only the low 8 bits of the number are used.
  for (const char16_t* Bit : {u"OwC8[0]", u"OwC8[3]", u"OwC8[7]", u"OwC8.Count[256]"})
    EXPECT_EQ(Eval(Bit), "sOk: 1") << ToUTF8(UnicodeString(Bit));
  const struct {
    const char16_t* Code;
    const char* Raised;
  } Refused[] = {
      {u"OwC8.Update(256)", "TBitCounter8UpdateProcedure: invalid value for parameter 2 (Value: UInt8)"},
      {u"OwC8.MaskedUpdate(-1)", "TBitCounter8MaskedUpdateProcedure: invalid value for parameter 2 (Value: UInt8)"},
      {u"OwC16.Update(65536)", "TBitCounter16UpdateProcedure: invalid value for parameter 2 (Value: UInt16)"},
      {u"OwC32.Update(-1)", "TBitCounter32UpdateProcedure: invalid value for parameter 2 (Value: UInt32)"}};
  // The refused updates leave the counts as they were, which the next line checks.
  for (const auto& R : Refused) EXPECT_EQ(RunRaised(R.Code), R.Raised) << ToUTF8(UnicodeString(R.Code));
  EXPECT_EQ(Eval(u"OwC8[0]"), "sOk: 1");
  // A bit number is its low 8 bits; one beyond the width is the counter's error, not a read past it.
  EXPECT_NE(Raised(u"OwC8[8]"), "(nothing raised)");
  // The low 8 bits of −1 are 255, which is past bit 7.
  EXPECT_NE(Raised(u"OwC8[-1]"), "(nothing raised)");
  // A text bit number is not converted.
  EXPECT_EQ(Eval(u"OwC8['x']"), "eInvalidParameter");
  // The all-ones value of each width sets its highest bit.
  Run({u"OwC16.Update(65535)", u"OwC32.Update($FFFFFFFF)", u"OwC64.Update(18446744073709551615)"});
  EXPECT_EQ(Eval(u"OwC16[15]"), "sOk: 1");
  EXPECT_EQ(Eval(u"OwC32[31]"), "sOk: 1");
  EXPECT_EQ(Eval(u"OwC64[63]"), "sOk: 1");
  // 64 is one past the 64-bit counter's last bit.
  EXPECT_NE(Raised(u"OwC64[64]"), "(nothing raised)");
  // A masked update counts a bit once until the mask is cleared.
  Run({u"OwC8.MaskedUpdate(3)", u"OwC8.MaskedUpdate(3)", u"OwC8.MaskedUpdate(6)"});
  EXPECT_EQ(Eval(u"OwC8[0]"), "sOk: 2");
  EXPECT_EQ(Eval(u"OwC8[1]"), "sOk: 2");
  EXPECT_EQ(Eval(u"OwC8[2]"), "sOk: 2");
  // After MaskClear, bit 0 counts again, so it goes from 2 to 3.
  Run({u"OwC8.MaskClear", u"OwC8.MaskedUpdate(1)"});
  EXPECT_EQ(Eval(u"OwC8[0]"), "sOk: 3");
}

// ---- integer lists -----------------------------------------------------------------------------------

TEST_F(OwnClassWrappers, IntegerListsCheckTheirValuesAndIndexes) {
  Run({u"OwLu16 := TListUInt16.Create", u"OwLu8 := TListUInt8.Create", u"OwLi8 := TListInt8.Create",
       u"OwDl := TDigitList.Create"});
  EXPECT_EQ(Eval(u"OwLu16.Capacity"), "sOk: 0");
  // The first Add returns index 0, and the capacity grows from 0 to 16384 at once. Out-of-range
  // values are refused as parameters without adding anything, so OwLu8.Count stays 0. −128, the
  // Int8 minimum, is accepted.
  const TExpressionCase Cases[] = {{u"OwLu16.Add(7)", "sOk: 0"},        {u"OwLu16.Count", "sOk: 1"},
                                   {u"OwLu16.Capacity", "sOk: 16384"},   {u"OwLu16[0]", "sOk: 7"},
                                   {u"OwLu8.Add(256)", "eInvalidParameter"}, {u"OwLi8.Add(-129)", "eInvalidParameter"},
                                   {u"OwLi8.Add(-128)", "sOk: 0"},       {u"OwLi8[0]", "sOk: -128"},
                                   {u"OwLu8.Count", "sOk: 0"},           {u"OwDl.GetDecimal(32768, False)", "eInvalidParameter"},
                                   {u"OwDl.GetDecimal(0, False) = 0", "sOk: True"}, {u"OwDl.Add(1)", "sOk: 0"},
                                   {u"OwDl.Add(2)", "sOk: 1"},           {u"OwDl.GetDecimal(1, True) = -120", "sOk: True"}};
  for (const auto& C : Cases) EXPECT_EQ(Eval(C.Code), C.Expected) << ToUTF8(UnicodeString(C.Code));
  // Index 1 is past the only item.
  EXPECT_EQ(Raised(u"OwLu16[1]"), "Invalid list index: 1");
  // The value is tested before the index.
  EXPECT_EQ(RunRaised(u"OwLu16[5] := 70000"),
            "TListUInt16SetValueProcedure: invalid value for parameter 3 (Value: UInt16)");
  // A value in range with a bad index gives the index error.
  EXPECT_EQ(RunRaised(u"OwLu16[5] := 7"), "Invalid list index: 5");
  // A capacity below the count of 1 is refused.
  EXPECT_EQ(RunRaised(u"OwLu16.Capacity := 0"), "Invalid capacity: 0");
  // A capacity equal to the count keeps the item.
  Run({u"OwLu16.Capacity := 1"});
  EXPECT_EQ(Eval(u"OwLu16[0]"), "sOk: 7");
  // Add checks that a digit lies in 0..9.
  EXPECT_EQ(Raised(u"OwDl.Add(10)"), "Digit 10 is not within the range of 0..9");
  Run({u"OwDl[0] := 10"});
  EXPECT_EQ(Eval(u"OwDl[0]"), "sOk: 10");
}

TEST_F(OwnClassWrappers, IntegerListsReadRawLittleEndianItemsFromStreams) {
  Run({u"OwMs := TMemoryStream.Create", u"OwLi64 := TListInt64.Create", u"OwLu64 := TListUInt64.Create"});
  // Reaches the stream object behind the script variable, so raw bytes can be written from C++.
  auto* Stream = static_cast<TMemoryStream*>(OVars()[u"OwMs"].RecValue.VObject.Get());
  const uint8_t Bytes[] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0x80};
  Stream->Write(Bytes, sizeof(Bytes));
  // Rewound so the list reads from the first byte written.
  Stream->SetPosition(0);
  Run({u"OwLi64.AddFromStream(OwMs, 0)", u"OwLi64.AddFromStream(OwMs, 2)"});
  EXPECT_EQ(Eval(u"OwLi64.Count"), "sOk: 2");
  EXPECT_EQ(Eval(u"OwLi64[0]"), "sOk: -2");
  EXPECT_EQ(Eval(u"OwLi64[1]"), "sOk: -9223372036854775807");
  // A read that finds no bytes raises and adds no item, as the unchanged count shows.
  EXPECT_EQ(RunRaised(u"OwLi64.AddFromStream(OwMs, 1)"), "Error reading stream");
  EXPECT_EQ(Eval(u"OwLi64.Count"), "sOk: 2");
  // A nil object is refused where a stream is wanted.
  EXPECT_EQ(RunRaised(u"OwLi64.AddFromStream(OwnNil, 1)"),
            "TListInt64AddFromStreamProcedure: invalid value for parameter 2 (Stream: TStream)");
}

// ---- volume information ------------------------------------------------------------------------------

TEST_F(OwnClassWrappers, VolumeInformationOfTheTemporaryDirectory) {
  // OwTx is cleared first so its old value is released, then set from C++ to the path Name("")
  // gives, with status sOk, for the constructor below.
  ClearResultCache(OVars()[u"OwTx"]);
  StoreInBox<bxUnicodeString>(OVars()[u"OwTx"].RecValue, Name(""));
  OVars()[u"OwTx"].RecValueStatus = sOk;
  Run({u"OwVol := TVolumeInfo.Create(OwTx)"});
  // VolumeID reports the path the object was created with.
  EXPECT_EQ(Eval(u"OwVol.VolumeID = OwTx"), "sOk: True");
  EXPECT_EQ(Eval(u"OwVol.Exists"), "sOk: True");
  EXPECT_EQ(Eval(u"OwVol.IsLocked"), "sOk: False");
  EXPECT_EQ(Eval(u"OwVol.GetVolumeLabel(OwAx)"), "sOk: True");
  // Two lists, each the script's.
  Run({u"OwSl := OwVol.GetPathNames", u"OwSl2 := OwVol.GetPathNames"});
  EXPECT_EQ(Eval(u"OwSl = OwSl2"), "sOk: False");
  EXPECT_EQ(Eval(u"OwSl.Count > 0"), "sOk: True");
  // Freeing one list leaves the other usable.
  Run({u"OwSl2.Free"});
  EXPECT_EQ(Eval(u"OwSl.Count > 0"), "sOk: True");
  // A label that cannot be read writes "".
  ClearResultCache(OVars()[u"OwTx"]);
  // A path this test never creates, so the volume does not exist.
  StoreInBox<bxUnicodeString>(OVars()[u"OwTx"].RecValue, Name("gone/deeper"));
  OVars()[u"OwTx"].RecValueStatus = sOk;
  Run({u"OwVol.Free", u"OwVol := TVolumeInfo.Create(OwTx)", u"OwAx := 'was here'"});
  EXPECT_EQ(Eval(u"OwVol.GetVolumeLabel(OwAx)"), "sOk: False");
  // The failed read overwrote 'was here' with the empty string.
  EXPECT_EQ(Eval(u"OwAx"), "sOk: ");
  EXPECT_EQ(Eval(u"OwVol.Exists"), "sOk: False");
}

// ---- character trees and mapping registers -----------------------------------------------------------

TEST_F(OwnClassWrappers, CharacterTreesFindKeysWholeAndCharacterByCharacter) {
  // Created with False; 'ABC' clashing with 'abc' below shows that keys compare without case.
  Run({u"OwCt := TCharacterTreeRegister.Create(False)", u"OwSl := TStringList.Create", u"OwCt.Add('abc', OwSl)",
       u"OwCt.Add('ab', OwnNil)"});
  EXPECT_EQ(Eval(u"OwCt.ClassName"), "sOk: TCharacterTreeRegister");
  EXPECT_EQ(RunRaised(u"OwCt.Add('ABC', OwnNil)"), "Duplicate key");
  // The empty key is refused.
  EXPECT_NE(RunRaised(u"OwCt.Add('', OwnNil)"), "(nothing raised)");
  EXPECT_EQ(Raised(u"OwCt.ItemByKey['Foo']"), "Key \"Foo\" could not be found");
  EXPECT_EQ(Eval(u"OwCt.ItemByKey['ABC'] = OwSl"), "sOk: True");
  // Key 'ab' is found although its item is nil, and OwnObj becomes nil.
  EXPECT_EQ(Eval(u"OwCt.GetItem('ab', OwnObj)"), "sOk: True");
  EXPECT_EQ(Eval(u"Assigned(OwnObj)"), "sOk: False");
  EXPECT_EQ(Eval(u"OwCt.GetItem('x', OwnObj)"), "sOk: False");
  // The incremental search and the nodes.
  Run({u"OwCt.SearchStart"});
  // Traced: the search takes one character per call, so 'bc' and '' are refused. 'a' then 'B'
  // reach the node of 'ab' regardless of case, and SearchObject reports its item. 'q' has no child
  // there, so the answer is False.
  const TExpressionCase Cases[] = {{u"OwCt.SearchAdvance('a')", "sOk: True"}, {u"OwCt.SearchAdvance('bc')", "eInvalidParameter"},
                                   {u"OwCt.SearchAdvance('')", "eInvalidParameter"}, {u"OwCt.SearchAdvance('B')", "sOk: True"},
                                   {u"OwCt.SearchObject(OwnObj)", "sOk: True"}, {u"OwCt.SearchAdvance('q')", "sOk: False"}};
  for (const auto& C : Cases) EXPECT_EQ(Eval(C.Code), C.Expected) << ToUTF8(UnicodeString(C.Code));
  // Find starts at the root, or at a given node as in the second call. 'z' has no node.
  Run({u"OwNd := OwCt.Find('a')", u"OwNd := OwCt.Find('b', OwNd)", u"OwNd2 := OwCt.Find('z')"});
  EXPECT_EQ(Eval(u"OwCt.GetNodeItem(OwNd, OwnObj)"), "sOk: True");
  // The result of the failed Find is refused as a node, both for reading and for going on.
  EXPECT_EQ(Eval(u"OwCt.GetNodeItem(OwNd2, OwnObj)"), "eInvalidParameter");
  EXPECT_EQ(Eval(u"OwCt.Find('c', OwNd2)"), "eInvalidParameter");
  // A wide node means nothing to an 8-bit register.
  Run({u"OwAct := TAnsiCharacterTreeRegister.Create(True)", u"OwAct.Add('ab', OwnNil)"});
  EXPECT_EQ(Eval(u"OwAct.GetNodeItem(OwNd, OwnObj)"), "eInvalidParameter");
  EXPECT_EQ(Eval(u"OwAct.Find('b', OwNd)"), "eInvalidParameter");
  Run({u"OwNd2 := OwAct.Find('a')"});
  // Node kinds are refused both ways: an 8-bit node means nothing to the wide register either.
  EXPECT_EQ(Eval(u"OwCt.Find('b', OwNd2)"), "eInvalidParameter");
  EXPECT_EQ(Eval(u"OwAct.GetItem('ab', OwnObj)"), "sOk: True");
  // An 8-bit register takes only what arrives in its code page without loss.
  EXPECT_EQ(RunRaised(u"OwAct.Add('\u0101b', OwnNil)"),
            "TAnsiCharacterTreeRegisterAddProcedure: invalid value for parameter 2 (Key: AnsiString)");
  EXPECT_EQ(Eval(u"OwAct.GetItem('\u0101b', OwnObj)"), "eInvalidParameter");
  EXPECT_EQ(Eval(u"OwAct.Find('\u0101')"), "eInvalidParameter");
  // A mapping register needs its own constructor.
  EXPECT_EQ(Eval(u"TMappingRegister.Create(True)"), "eInvalidParameter");
  // A value beyond Int32 is stored and read back exactly.
  Run({u"OwCi := TCharacterTreeInt64Register.Create(True)", u"OwCi.Add('k', 9000000000)"});
  EXPECT_EQ(Eval(u"OwCi.ItemByKey['k']"), "sOk: 9000000000");
  // With True, 'K' does not find 'k'.
  EXPECT_EQ(Eval(u"OwCi.GetItem('K', OwNl)"), "sOk: False");
}

TEST_F(OwnClassWrappers, MappingRegistersTurnKeysIntoFlagsAndBack) {
  // Per the constructor message in a later test, the arguments are CaseSensitive and OwnsObjects.
  Run({u"OwMr := TMappingRegister.Create(False, False)"});
  // An empty register reports −1 as its highest item.
  EXPECT_EQ(Eval(u"OwMr.HighItem"), "sOk: -1");
  // Item number n stands for flag bit n, and the alias shares item 2 with Blue.
  Run({u"OwMr.Add('Red', 0)", u"OwMr.Add('Green', 1)", u"OwMr.Add('Blue', 2)", u"OwMr.AddAlias('Azure', 2)"});
  // Traced: Red is item 0 and gives 1, Blue item 2 gives 4, so 'Red, Blue' is 1+4 = 5. Azure in
  // any case also gives 4. The empty text gives 0 with True. A leading separator fails.
  // FlagsToString(5) rebuilds "Red, Blue" from the first names, and HighItem is the highest item
  // number, 2.
  const TExpressionCase Cases[] = {
      {u"OwMr.GetFlags('Red, Blue', OwFl)", "sOk: True"},          {u"OwFl", "sOk: 5"},
      {u"OwMr.GetFlags('Red;Blue', OwFl, ';', False)", "sOk: True"}, {u"OwFl", "sOk: 5"},
      {u"OwMr.GetFlags('Red Blue', OwFl, ',', False)", "sOk: False"}, {u"OwMr.GetFlags('Red Blue', OwFl, ',', True)", "sOk: True"},
      {u"OwMr.GetFlags('', OwFl)", "sOk: True"},                   {u"OwFl", "sOk: 0"},
      {u"OwMr.GetFlags('red,azure', OwFl)", "sOk: True"},          {u"OwFl", "sOk: 5"},
      {u"OwMr.GetFlags(',Red', OwFl)", "sOk: False"},              {u"OwMr.FlagsToString(5)", "sOk: Red, Blue"},
      {u"OwMr.FlagsToString(5, ';', False)", "sOk: Red;Blue"},   {u"OwMr.FlagsToString(0)", "sOk: "},
      {u"OwMr.HighItem", "sOk: 2"},                              {u"OwMr.Keys[2]", "sOk: Blue"},
      {u"OwMr.IDsByKey['AZURE']", "sOk: 2"},                     {u"OwMr.GetKey(7, OwTx)", "sOk: False"},
      {u"OwMr.GetKey(1, OwTx)", "sOk: True"},                      {u"OwTx", "sOk: Green"}};
  for (const auto& C : Cases) EXPECT_EQ(Eval(C.Code), C.Expected) << ToUTF8(UnicodeString(C.Code));
  // Item 1 already has a key.
  EXPECT_EQ(RunRaised(u"OwMr.Add('Cyan', 1)"), "Mapping was already registered");
  // The keys compare without case, so 'red' duplicates 'Red'.
  EXPECT_EQ(RunRaised(u"OwMr.Add('red', 3)"), "Duplicate key");
  EXPECT_EQ(Raised(u"OwMr.Keys[3]"), "Mapping was not registered");
  EXPECT_EQ(Raised(u"OwMr.Keys[-1]"), "Mapping was not registered");
  // A negative item is refused.
  EXPECT_NE(RunRaised(u"OwMr.Add('Minus', -1)"), "(nothing raised)");
  // Item 63 is the top bit; 64 lies beyond the flags.
  Run({u"OwMr.Add('Top', 63)", u"OwMr.Add('Over', 64)"});
  EXPECT_EQ(Eval(u"OwMr.GetFlags('Top', OwFl)"), "sOk: True");
  // Bit 63 alone is 2^63 = 9223372036854775808, shown unsigned.
  EXPECT_EQ(Eval(u"OwFl"), "sOk: 9223372036854775808");
  EXPECT_EQ(Eval(u"OwMr.FlagsToString(OwFl)"), "sOk: Top");
  // Item 64 has no bit, so GetFlags answers False and clears OwFl.
  EXPECT_EQ(Eval(u"OwMr.GetFlags('Over', OwFl)"), "sOk: False");
  EXPECT_EQ(Eval(u"OwFl"), "sNoValue");
  // The 8-bit twin.
  Run({u"OwAmr := TAnsiMappingRegister.Create(True, False)", u"OwAmr.Add('A', 5)"});
  EXPECT_EQ(Eval(u"OwAmr.GetItem('A', OwNl, OwnObj)"), "sOk: True");
  EXPECT_EQ(Eval(u"OwNl"), "sOk: 5");
  // Item 5 is bit 5, 2^5 = 32.
  EXPECT_EQ(Eval(u"OwAmr.FlagsToString(32)"), "sOk: A");
  EXPECT_EQ(RunRaised(u"OwAmr.Add('\u0101', 6)"),
            "TAnsiMappingRegisterAddProcedure01: invalid value for parameter 2 (Key: AnsiString)");
  EXPECT_EQ(Eval(u"OwAmr.GetItem('\u0101', OwNl)"), "eInvalidParameter");
}

// ---- making objects without arguments -----------------------------------------------------------------

// A class that has no constructor without arguments, made without any, says what makes one: its
// constructors (also those it inherits) with their parameters, or the members that hand its objects
// out. Only an abstract class keeps the abstract-class error; a class that has one is made.
TEST_F(OwnClassWrappers, AClassMadeWithoutArgumentsSaysWhatMakesOne) {
  // Each statement's whole message is compared; the last row shows a class with a constructor
  // without arguments being made.
  const struct {
    const char16_t* Code;
    const char* Raised;
  } Cases[] = {
      {u"OwMr := TMappingRegister.Create",
       "TMappingRegister cannot be created without arguments: call TMappingRegister.Create(CaseSensitive: "
       "Boolean; OwnsObjects: Boolean)"},
      {u"OwQIp := TLineairQuantityInterpolater.Create",
       "TLineairQuantityInterpolater cannot be created without arguments: call "
       "TLineairQuantityInterpolater.Create(KeyUnit: UnitString; ValueUnit: UnitString)"},
      {u"OwMo := TMaskObject.Create",
       "TMaskObject cannot be created by a script: its objects come from TMaskManager.NewObject"},
      {u"OwAo := TAnsiMaskObject.Create",
       "TAnsiMaskObject cannot be created by a script: its objects come from TAnsiMaskManager.NewObject"},
      {u"OwSp := TSamplePoint.Create",
       "TSamplePoint cannot be created by a script: its objects come from TSamplePointManager.NewPoint, "
       "TSamplePoint.Next"},
      {u"OwSl := TStrings.Create", "Cannot create an instance of abstract class TStrings"},
      {u"OwMs := TMemoryStream.Create", "(nothing raised)"},
  };
  for (const auto& C : Cases) EXPECT_EQ(RunRaised(C.Code), C.Raised) << ToUTF8(UnicodeString(C.Code));
}

// ---- real and Int64 lists ----------------------------------------------------------------------------

TEST_F(OwnClassWrappers, RealAndInt64ListsCheckEveryIndex) {
  Run({u"OwIl := TInt64List.Create", u"OwEl := TExtendedList.Create"});
  // Traced: the Adds return the indexes 0 to 3. For the missing 9, IndexOf and Remove give −1 and
  // Extract gives 0. Remove(6) returns its former index 1 and leaves 5, 7, 8, so [1] is 7.
  const TExpressionCase Cases[] = {{u"OwIl.Add(5)", "sOk: 0"},       {u"OwIl.Add(6)", "sOk: 1"},
                                   {u"OwIl.Add(7)", "sOk: 2"},       {u"OwIl.Add(8)", "sOk: 3"},
                                   {u"OwIl.IndexOf(9)", "sOk: -1"},  {u"OwIl.Remove(9)", "sOk: -1"},
                                   {u"OwIl.Extract(9)", "sOk: 0"},   {u"OwIl.Count", "sOk: 4"},
                                   {u"OwIl.First", "sOk: 5"},        {u"OwIl.Last", "sOk: 8"},
                                   {u"OwIl.Remove(6)", "sOk: 1"},    {u"OwIl[1]", "sOk: 7"},
                                   {u"OwEl.Add(1.5)", "sOk: 0"},     {u"OwEl[0]", "sOk: 1.5"},
                                   {u"OwIl.Add('x')", "eInvalidParameter"}};
  for (const auto& C : Cases) EXPECT_EQ(Eval(C.Code), C.Expected) << ToUTF8(UnicodeString(C.Code));
  const struct {
    const char16_t* Code;
    bool Raises;
  } Indexes[] = {{u"OwIl.Insert(3, 1)", false},     {u"OwIl.Insert(5, 1)", true},   {u"OwIl.Insert(-1, 1)", true},
                 {u"OwIl.Move(9, 9)", false},        {u"OwIl.Move(0, 4)", true},     {u"OwIl.Delete(4)", true},
                 {u"OwIl.DeleteRange(4, 0)", false}, {u"OwIl.DeleteRange(2, 3)", true}, {u"OwIl.DeleteRange(1, 2147483647)", true},
                 {u"OwIl.Exchange(0, 4)", true},     {u"OwIl.Exchange(-1, 0)", true}, {u"OwIl[4] := 1", true},
                 {u"OwIl.Count := -1", true},        {u"OwIl.Exchange(0, 3)", false}};
  for (const auto& K : Indexes)
    EXPECT_EQ(RunRaised(K.Code), K.Raises ? "Argument out of range" : "(nothing raised)") << ToUTF8(UnicodeString(K.Code));
  EXPECT_EQ(Eval(u"OwIl[0]"), "sOk: 1");
  EXPECT_EQ(Eval(u"OwIl[3]"), "sOk: 5");
  // Move(0, 2) takes 1 out and inserts it at index 2, giving 7, 8, 1, 5.
  Run({u"OwIl.Move(0, 2)"});
  EXPECT_EQ(Eval(u"OwIl[2]"), "sOk: 1");
  // Extract keeps a value beyond 2^53 exact.
  Run({u"OwIl.Add(9007199254740993)"});
  EXPECT_EQ(Eval(u"OwIl.Extract(9007199254740993)"), "sOk: 9007199254740993");
  // Clear empties both lists, then Count := 5 grows the real list with zero items.
  Run({u"OwIl.Clear", u"OwEl.Clear", u"OwEl.Count := 5"});
  // First and Last on an empty list raise the index error.
  EXPECT_EQ(Raised(u"OwIl.First"), "Argument out of range");
  EXPECT_EQ(Raised(u"OwIl.Last"), "Argument out of range");
  EXPECT_EQ(Eval(u"OwEl.Count"), "sOk: 5");
  EXPECT_EQ(Eval(u"OwEl[4]"), "sOk: 0");
  // A count past the lists' largest size is their capacity error, raised before anything is allocated;
  // the list keeps its items.
  EXPECT_EQ(RunRaised(u"OwEl.Count := 2147483647"), "List capacity out of bounds (2147483647)");
  EXPECT_EQ(RunRaised(u"OwIl.Count := 134217728"), "List capacity out of bounds (134217728)");
  EXPECT_EQ(Eval(u"OwEl.Count"), "sOk: 5");
  EXPECT_EQ(Eval(u"OwIl.Count"), "sOk: 0");
}

}  // namespace
}  // namespace Vesk
