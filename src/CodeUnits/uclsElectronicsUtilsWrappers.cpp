// Decisions of the bindings beyond the calculator itself:
// - enumeration arguments are read by the wrapper rows (low eight bits, refused beyond the type's
//   last value), so no ordinal reaches a fixed table of the calculator;
// - object arguments the member needs (configurations, value sets, lists) must be assigned; a nil one
//   is an invalid argument like a mistyped one, and RefineValues needs Values or ESerie;
// - outputs are written after every call that returned, from locals that start as nil and zero;
// - nodes of a series, the shared series and the value sets of a manager are owned by them: a script
//   cannot free them (the owner test registered here), it frees only series, nodes of its own,
//   managers and configurations.
#include "CodeUnits/uclsElectronicsUtilsWrappers.h"

#include <array>

#include "CodeUnits/uclsBindingRows.h"
#include "ElecUtils/uclsESerieCombos.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Tarnic/uclsScriptOwnership.h"
#include "Utils/uclsIntegerLists.h"

namespace Vesk {
namespace ElectronicsUtilsWrappers {
namespace {

using namespace Bindings;

// Passed to the name reader, so a record that runs out or is left unfinished raises an error
// naming this unit.
constexpr const char16_t* cUnitName = u"uclsElectronicsUtilsWrappers";

// ---- TSerieNode ----------------------------------------------------------------------------------------

TSerieNode* NodeCreate(TClassOf<TSerieNode>, TDecimal Value, TESerie LowSerie) {
  // release() takes the node out of its owning pointer and hands it to the script; until it is
  // linked into a series, the owner test below lets the script free it.
  return New<TSerieNode>(Value, LowSerie).release();
}

using TNodeRows = TMembersOf<TSerieNode>;
// The member rows in this file add up to 44: 11 node, 8 series, 6 value-set, 5 configuration, 6
// manager, 4 GetValue and 4 global rows. That total matches cRegistrationCount.
constinit const TClassMember cNodeMembers[] = {
    TNodeRows::Constructor<u"Create", &NodeCreate, u"Value", u"LowSerie">(),
    TNodeRows::Property<u"Value", &TSerieNode::Value>(),
    TNodeRows::Property<u"LowSerie", &TSerieNode::LowSerie>(),
    TNodeRows::Property<u"OrderedPosition", &TSerieNode::OrderedPosition>(),
    TNodeRows::Property<u"Previous", &TSerieNode::Previous>(),
    TNodeRows::Property<u"Next", &TSerieNode::Next>(),
    TNodeRows::Property<u"Less", &TSerieNode::Less>(),
    TNodeRows::Property<u"More", &TSerieNode::More>(),
    TNodeRows::Property<u"Serie", &TSerieNode::Serie>(),
    TNodeRows::Property<u"MatchLowValue", &TSerieNode::MatchLowValue>(),
    TNodeRows::Property<u"MatchHighValue", &TSerieNode::MatchHighValue>()};

// ---- TSerie --------------------------------------------------------------------------------------------

TSerie* SerieCreate(TClassOf<TSerie>, TESerie SerieType) { return New<TSerie>(SerieType).release(); }
// The matched value comes back by reference and is stored into the script's out variable after
// every return, even when the returned node is nil.
TSerieNode* SerieMatchNode(TSerie* S, TDecimal Value, TMatchValueKind Kind, TOut<TDecimal> MatchedValue) {
  TDecimal Matched;
  TSerieNode* Node = S->MatchNode(Value, Kind, Matched);
  MatchedValue.Store(Matched);
  return Node;
}
TSerieNode* SerieFindNode(TSerie* S, TDecimal Value) { return S->FindNode(Value); }

using TSerieRows = TMembersOf<TSerie>;
// MatchNode reaches TSerie::MatchNode through SerieMatchNode, because its matched value has to be
// stored through TOut. FindNode goes through a wrapper as well.
constinit const TClassMember cSerieMembers[] = {
    TSerieRows::Constructor<u"Create", &SerieCreate, u"SerieType">(),
    TSerieRows::Function<u"MatchNode", &SerieMatchNode, u"Value", u"MatchKind", u"MatchedValue">(),
    TSerieRows::Function<u"FindNode", &SerieFindNode, u"Value">(),
    TSerieRows::Property<u"Count", &TSerie::Count>(),
    TSerieRows::Property<u"Head", &TSerie::Head>(),
    TSerieRows::Property<u"Tail", &TSerie::Tail>(),
    TSerieRows::Property<u"Root", &TSerie::Root>(),
    TSerieRows::Property<u"ESerie", &TSerie::ESerie>()};

// ---- TESerieValues -------------------------------------------------------------------------------------

bool ValuesAddSerieValue(TESerieValues* S, TDecimal Value) { return S->AddSerieValue(Value); }
// Always refused: a value set is made by its manager.
TESerieValues* ValuesCreate(TClassOf<TESerieValues>) { return New<TESerieValues>(nullptr).release(); }

using TValuesRows = TMembersOf<TESerieValues>;
// BeginUpdate, EndUpdate and AddSerie are bound straight to the members. AddSerieValue goes
// through a wrapper that returns the member's bool.
constinit const TClassMember cValuesMembers[] = {
    TValuesRows::Procedure<u"BeginUpdate", &TESerieValues::BeginUpdate>(),
    TValuesRows::Procedure<u"EndUpdate", &TESerieValues::EndUpdate>(),
    TValuesRows::Procedure<u"AddSerie", &TESerieValues::AddSerie, u"ESerie">(),
    TValuesRows::Function<u"AddSerieValue", &ValuesAddSerieValue, u"Value">(),
    TValuesRows::Constructor<u"Create", &ValuesCreate>(),
    TValuesRows::Property<u"Count", &TESerieValues::Count>()};

// ---- TBaseComponentConfiguration -----------------------------------------------------------------------

// The current value of an in/out Extended variable: integers, Currency and Extended only.
bool ReadInOutExtended(const TResultCache& Cache, double& Value) {
  // A cache whose status is not sOk, such as an unreadable variable, makes the caller reject the
  // whole call.
  if (Cache.RecValueStatus != sOk) return false;
  switch (Cache.RecValue.VType) {
    case bxInt32:
    case bxInt64:
    case bxCurrency:
    // Only these four box kinds are converted; any other kind, such as a string or an object,
    // takes the default branch and counts as unreadable.
    case bxExtended: return BoxedValueToExtended(Cache.RecValue, Value, cbxExtOrdinalVariant) == sOk;
    default: return false;
  }
}
bool ReadInOutDecimal(const TResultCache& Cache, TDecimal& Value) {
  // The status test runs first and short-circuits, so no conversion is tried on a failed cache.
  return Cache.RecValueStatus == sOk && ResultCacheToDecimal(Cache, Value) == sOk;
}

using TDecimalOut = TOut<TDecimal>;
using TDecimalInOut = TInOut<TDecimal>;

// Values is TAssigned, so a nil value set is refused before this body runs and the dereference
// below always has an object. The five decimals and Diff start as default TDecimal and 0. They are
// stored whatever R is.
TRowResult<bool> Simulate(TBaseComponentConfiguration* Self, TDecimal Target, TAssigned<TESerieValues> Values,
                          TDecimalOut A, TDecimalOut B, TDecimalOut C, TDecimalOut D, TDecimalOut Combo,
                          TOut<double> Diff) {
  TDecimal VA, VB, VC, VD, VR;
  double VDiff = 0;
  const bool R = Self->Simulate(Target, *Values.Object, VA, VB, VC, VD, VR, VDiff);
  A.Store(VA);
  B.Store(VB);
  C.Store(VC);
  D.Store(VD);
  Combo.Store(VR);
  Diff.Store(VDiff);
  return R;
}

using TNodeOut = TOut<TSerieNode*>;
using TScaleOut = TOut<int32_t>;

// Values must be assigned, but Available is a plain pointer, so a nil list of available items
// reaches the calculator unchanged.
TRowResult<bool> ESeriesSimulate(TBaseComponentConfiguration* Self, TDecimal Target,
                                 TAssigned<TESerieValues> Values, TESerieValues* Available, TNodeOut A, TNodeOut B,
                                 TNodeOut C, TNodeOut D, TScaleOut ScaleA, TScaleOut ScaleB, TScaleOut ScaleC,
                                 TScaleOut ScaleD, TDecimalOut Combo, TOut<double> Diff) {
  TSerieNode *NA = nullptr, *NB = nullptr, *NC = nullptr, *ND = nullptr;
  // The calculator fills 16-bit scales; the rows declare them as Int16 to scripts but box them as
  // Int32, and each is widened on Store.
  int16_t SA = 0, SB = 0, SC = 0, SD = 0;
  TDecimal VR;
  double VDiff = 0;
  const bool R =
      Self->ESeriesSimulate(Target, *Values.Object, Available, NA, NB, NC, ND, SA, SB, SC, SD, VR, VDiff);
  A.Store(NA);
  B.Store(NB);
  C.Store(NC);
  D.Store(ND);
  ScaleA.Store(SA);
  ScaleB.Store(SB);
  ScaleC.Store(SC);
  ScaleD.Store(SD);
  Combo.Store(VR);
  Diff.Store(VDiff);
  return R;
}

// The five decimals and Diff are in/out: their current values are read first, and if any is
// unreadable the call fails before the calculator runs and nothing is written back. One of ESerie
// or Values is enough.
TRowResult<bool> RefineValues(TBaseComponentConfiguration* Self, TDecimal Target, TSerie* ESerie,
                              TESerieValues* Values, TDecimalInOut A, TDecimalInOut B, TDecimalInOut C,
                              TDecimalInOut D, TDecimalInOut R, TInOut<double> Diff) {
  if (!ESerie && !Values) return eInvalidParameter;
  TDecimal V[5];
  // Indexes 0..4 of V line up with A, B, C, D and R. This lets one loop read them and another
  // store them back in the same order.
  TDecimalInOut* Caches[5] = {&A, &B, &C, &D, &R};
  for (int K = 0; K < 5; ++K)
    if (!ReadInOutDecimal(Caches[K]->Cache, V[K])) return eInvalidParameter;
  double VDiff = 0;
  if (!ReadInOutExtended(Diff.Cache, VDiff)) return eInvalidParameter;
  const bool Result = Self->RefineValues(Target, ESerie, Values, V[0], V[1], V[2], V[3], V[4], VDiff);
  // The write-back is reached only after all six reads succeeded and the calculator returned, and
  // it happens whether Result is true or false.
  for (int K = 0; K < 5; ++K) Caches[K]->Store(V[K]);
  Diff.Store(VDiff);
  return Result;
}

// A class procedure: C.Class is the configuration class the script called it on. Both lists must
// be assigned, and GetCombinationBases fills them.
void GetCombinationBasesP(TClassOf<TBaseComponentConfiguration> C, TAssigned<TListUInt64> MaxCombinations,
                          TAssigned<TListInt64> MaxBases) {
  GetCombinationBases(C.Class, *MaxCombinations.Object, *MaxBases.Object);
}
uint32_t GetComponentCountF(TClassOf<TBaseComponentConfiguration> C) {
  // The count comes from the class operations of the class reference, so no configuration object
  // is needed.
  return ConfigurationClassOps(C.Class).ComponentCount;
}

using TConfigurationRows = TMembersOf<TBaseComponentConfiguration>;
// The four Arg entries give the scale parameters the script type Int16 with an Int32 box. Every
// other parameter is named only, so its script type comes from the wrapper's C++ signature.
constinit const TClassMember cConfigurationMembers[] = {
    TConfigurationRows::Function<u"Simulate", &Simulate, u"TargetValue", u"SimulationValues", u"A", u"B", u"C", u"D", u"ComboResult",
                u"Diff">(),
    TConfigurationRows::Function<u"ESeriesSimulate", &ESeriesSimulate, u"TargetValue", u"SimulationValues", u"AvailableItems", u"A",
                u"B", u"C", u"D", Arg<u"ScaleA", u"Int16", bxInt32>, Arg<u"ScaleB", u"Int16", bxInt32>,
                Arg<u"ScaleC", u"Int16", bxInt32>, Arg<u"ScaleD", u"Int16", bxInt32>, u"ComboResult", u"Diff">(),
    TConfigurationRows::Function<u"RefineValues", &RefineValues, u"TargetValue", u"ESerie", u"Values", u"A", u"B", u"C", u"D", u"R",
                u"Diff">(),
    TConfigurationRows::ClassProcedure<u"GetCombinationBases", &GetCombinationBasesP, u"MaxCombinations", u"MaxBases">(),
    TConfigurationRows::ClassFunction<u"GetComponentCount", &GetComponentCountF>()};

// ---- TESerieValuesManager ------------------------------------------------------------------------------

TESerieValuesManager* ManagerCreate(TClassOf<TESerieValuesManager> C) {
  // The instance is created through the class reference the constructor was called on, so a script
  // calling Create on another class gets that class, cast to the manager type.
  return static_cast<TESerieValuesManager*>(Bindings::CreateInstanceOf(C.Class));
}
int32_t ManagerGetValueSets(TESerieValuesManager* M, TAssigned<TBaseComponentConfiguration> Configuration,
                            TValueGranularity Granularity, TESerie MaxSerie) {
  // The count is converted to int32_t, the script's integer result type for this row.
  return static_cast<int32_t>(M->GetValueSets(*Configuration.Object, Granularity, MaxSerie));
}
TESerieValues* ManagerGetConfigValues(TESerieValuesManager* M,
                                      TAssigned<TBaseComponentConfiguration> Configuration,
                                      TValueGranularity Granularity, TESerie MaxSerie) {
  // The returned value set is a TESerieValues, which the owner test counts as the calculator's, so
  // a script cannot free it.
  return M->GetConfigValues(*Configuration.Object, Granularity, MaxSerie);
}
bool ManagerPreparedSimulationValues(TESerieValuesManager* M,
                                     TAssigned<TBaseComponentConfiguration> Configuration,
                                     TValueGranularity Granularity, TAssigned<TESerieValues> AvailableValues,
                                     TDecimal Target, TOut<TESerieValues*> IncludedValues,
                                     TOut<TESerieValues*> ExcludedValues) {
  // Both outputs start nil and are stored after each return, whatever R is, so the script always
  // sees them assigned or nil.
  TESerieValues *Inc = nullptr, *Exc = nullptr;
  const bool R = M->PreparedSimulationValues(*Configuration.Object, Granularity, *AvailableValues.Object,
                                             Target, Inc, Exc);
  IncludedValues.Store(Inc);
  ExcludedValues.Store(Exc);
  return R;
}

using TManagerRows = TMembersOf<TESerieValuesManager>;
// GetValueSetsValues and NewSerieValues are bound straight to the manager's members. The other
// members need wrappers because their configuration and value-set arguments are TAssigned or they
// store outputs.
constinit const TClassMember cManagerMembers[] = {
    TManagerRows::Constructor<u"Create", &ManagerCreate>(),
    TManagerRows::Function<u"GetValueSets", &ManagerGetValueSets, u"Configuration", u"Granularity", u"MaxSerie">(),
    TManagerRows::Function<u"GetValueSetsValues", &TESerieValuesManager::GetValueSetsValues, u"ValueSets">(),
    TManagerRows::Function<u"GetConfigValues", &ManagerGetConfigValues, u"Configuration", u"Granularity", u"MaxSerie">(),
    TManagerRows::Function<u"PreparedSimulationValues", &ManagerPreparedSimulationValues, u"Configuration", u"Granularity",
                u"AvailableValues", u"Target", u"IncludedValues", u"ExcludedValues">(),
    TManagerRows::Function<u"NewSerieValues", &TESerieValuesManager::NewSerieValues>()};

// ---- TConfig1 .. TConfig4 ------------------------------------------------------------------------------

// GetValue is overloaded by count: each configuration binds the one of its own.
TQuantity Config1Value(TConfig1* S, TQuantity A) { return S->GetValue(A); }
TQuantity Config2Value(TConfig2* S, TQuantity A, TQuantity B) { return S->GetValue(A, B); }
TQuantity Config3Value(TConfig3* S, TQuantity A, TQuantity B, TQuantity C) { return S->GetValue(A, B, C); }
TQuantity Config4Value(TConfig4* S, TQuantity A, TQuantity B, TQuantity C, TQuantity D) {
  return S->GetValue(A, B, C, D);
}

// Each one-row table gives its class the GetValue of its own arity. In cBlocks the descendant
// configurations follow their base as Known types, with no rows of their own.
constinit const TClassMember cConfig1Members[] = {TMembersOf<TConfig1>::Function<u"GetValue", &Config1Value, u"A">()};
constinit const TClassMember cConfig2Members[] = {
    TMembersOf<TConfig2>::Function<u"GetValue", &Config2Value, u"A", u"B">()};
constinit const TClassMember cConfig3Members[] = {
    TMembersOf<TConfig3>::Function<u"GetValue", &Config3Value, u"A", u"B", u"C">()};
constinit const TClassMember cConfig4Members[] = {
    TMembersOf<TConfig4>::Function<u"GetValue", &Config4Value, u"A", u"B", u"C", u"D">()};

// ---- global functions ----------------------------------------------------------------------------------

TBoxedValue CompConfigFlagsInverseF(uint64_t Flags) {
  // The inverted flags are boxed as UInt64, while the row below declares the argument as TFlags
  // carried in a variant box.
  TBoxedValue V;
  StoreInBox<bxUInt64>(V, CompConfigFlagsInverse(Flags));
  return V;
}

// Bound with nullptr, so these four rows register as global functions and not as members of any
// class.
constinit const TClassMember cGlobals[] = {
    Global<u"CompConfigInverse", &CompConfigInverse, u"Config">(),
    Global<u"CompConfigFlagsInverse", &CompConfigFlagsInverseF, Arg<u"Flags", u"TFlags", bxVariant>>(),
    // The new object belongs to the script.
    Global<Handed<u"CreateCompConfigObject">, &CreateCompConfigObject, u"Config">(),
    Global<u"GetESerie", &GetESerie, u"ESerie">()};

// ---- the registration order ----------------------------------------------------------------------------

constexpr TClassBlock cBlocks[] = {
    Known(TypeOf<TSerie>),
    Known(TypeOf<TSerieNode>),
    Bound<cNodeMembers>(TypeOf<TSerieNode>),
    Bound<cSerieMembers>(TypeOf<TSerie>),
    Known(TypeOf<TListUInt64>),
    Known(TypeOf<TListInt64>),
    Bound<cValuesMembers>(TypeOf<TESerieValues>),
    Bound<cConfigurationMembers>(TypeOf<TBaseComponentConfiguration>),
    Bound<cManagerMembers>(TypeOf<TESerieValuesManager>),
    Bound<cConfig1Members>(TypeOf<TConfig1>),
    Known(TypeOf<TConfigA>),
    Bound<cConfig2Members>(TypeOf<TConfig2>),
    Known(TypeOf<TConfig2_gAB>),
    Known(TypeOf<TConfigAsB>),
    Known(TypeOf<TConfigApB>),
    Bound<cConfig3Members>(TypeOf<TConfig3>),
    Known(TypeOf<TConfig3_gABC>),
    Known(TypeOf<TConfigAsBsC>),
    Known(TypeOf<TConfigApBpC>),
    Known(TypeOf<TConfig3_gAB>),
    Known(TypeOf<TConfigApBsC>),
    Known(TypeOf<TConfigAssBpC>),
    Bound<cConfig4Members>(TypeOf<TConfig4>),
    Known(TypeOf<TConfig4_gABCD>),
    Known(TypeOf<TConfigAsBsCsD>),
    Known(TypeOf<TConfigApBpCpD>),
    Known(TypeOf<TConfig4_gAB_gCD>),
    Known(TypeOf<TConfigApBsCsD>),
    Known(TypeOf<TConfigAssBpCpD>),
    Known(TypeOf<TConfig4_gAB>),
    Known(TypeOf<TConfigAssBpCsD>),
    Known(TypeOf<TConfigAppBssCpD>),
    Known(TypeOf<TConfig4_gABC>),
    Known(TypeOf<TConfigAssBssCpD>),
    Known(TypeOf<TConfigApBpCsD>),
    Known(TypeOf<TConfig4_gABgCD>),
    Known(TypeOf<TConfigAssBpCssD>),
    Known(TypeOf<TConfigApBsCpD>),
    Bound<cGlobals>(nullptr),
};
// PositionCount is evaluated over the same cBlocks that registration walks. Adding or removing a
// member row therefore fails to compile until cRegistrationCount in the header changes with it.
static_assert(PositionCount(cBlocks) == cRegistrationCount, "the member tables do not match the name record");

// The name record is derived from the same block table, so its names come out in the order
// RegisterBlocks reads them.
const auto& Names() { return Bindings::BlockNamesOf<cBlocks>(cUnitName); }

// What the calculator owns and a script may therefore not free.
bool OwnedByTheCalculator(const TObject* O) noexcept {
  // A node linked into a series (Serie() non-nil) belongs to that series; a detached node belongs
  // to the script that created it.
  if (const auto* N = CheckedObjectCast<TSerieNode>(O)) return N->Serie() != nullptr;
  // A series is the calculator's only when it is one of the shared E-series; series the script
  // created itself stay its own.
  if (const auto* S = CheckedObjectCast<TSerie>(O)) return IsSharedESerie(S);
  // Every value set counts as the calculator's, which fits with ValuesCreate being refused and
  // sets coming only from a manager.
  return CheckedObjectCast<TESerieValues>(O) != nullptr;
}

}  // namespace
}  // namespace ElectronicsUtilsWrappers

using namespace ElectronicsUtilsWrappers;

// This must run before RegisterElectronicsUtilsMembers; an empty record makes the first Next()
// throw.
void InitElectronicsUtilsRegNames(TRegInfo& Info) { Info.RecNames = Names(); }

void RegisterElectronicsUtilsMembers(TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& STR,
                                     const TRegInfo& Info) {
  // RegisterBlocks takes one name per member row; Done() then throws if any of the 44 names was
  // not used.
  TRegNameReader Reader(Info, cUnitName);
  RegisterBlocks(R, STR, Reader, cBlocks);
  Reader.Done();
}

void RegisterElectronicsUtilsWrappers(TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& STR,
                                      const TRegInfo& Info) {
  // The enumeration constants are registered first and read no names from the record.
  R.AddEnumerationConstants(TypeInfo<TESerie>(), true);
  R.AddEnumerationConstants(TypeInfo<TMatchValueKind>(), true);
  R.AddEnumerationConstants(TypeInfo<T4CompConfig>(), true);
  R.AddEnumerationConstants(TypeInfo<TValueGranularity>(), true);
  R.AddEnumerationConstants(TypeInfo<TValueSets>(), true);
  RegisterElectronicsUtilsMembers(R, STR, Info);
  // The class reference type is built from the class qualifier of TBaseComponentConfiguration, and
  // it is requested after that class's members have been registered.
  R.GetClassOfObjectQualifier(TBaseComponentConfiguration::StaticClass(),
                              u"TBaseComponentConfigurationClass"_us,
                              R.GetClassQualifier(TBaseComponentConfiguration::StaticClass()));
  // Once installed, attempts by a script to free a linked node, a shared series or any value set
  // are refused by this test.
  RegisterOwnedObjectTest(&OwnedByTheCalculator);
}

}  // namespace Vesk
