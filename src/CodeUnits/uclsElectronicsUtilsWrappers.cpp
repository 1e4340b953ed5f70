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
#include "CodeUnits/uclsUtilClassWrappersRows.h"
#include "ElecUtils/uclsESerieCombos.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Tarnic/uclsScriptOwnership.h"
#include "Utils/uclsIntegerLists.h"

namespace Vesk {
namespace ElectronicsUtilsWrappers {
namespace {

using Bindings::In;
using Bindings::InOut;
using Bindings::Out;
using Bindings::Self;
using Bindings::StoreResult;

constexpr const char16_t* cUnitName = u"uclsElectronicsUtilsWrappers";

// ---- TSerieNode ----------------------------------------------------------------------------------------

TSerieNode* NodeCreate(TClassOf<TSerieNode>, TDecimal Value, TESerie LowSerie) {
  return static_cast<TSerieNode*>(UtilClassWrappers::HandToScript(New<TSerieNode>(Value, LowSerie).release()));
}
TDecimal NodeValue(TSerieNode* S) { return S->Value(); }
int32_t NodeLowSerie(TSerieNode* S) { return static_cast<int32_t>(S->LowSerie()); }
uint32_t NodeOrderedPosition(TSerieNode* S) { return S->OrderedPosition(); }
TSerieNode* NodePrevious(TSerieNode* S) { return S->Previous(); }
TSerieNode* NodeNext(TSerieNode* S) { return S->Next(); }
TSerieNode* NodeLess(TSerieNode* S) { return S->Less(); }
TSerieNode* NodeMore(TSerieNode* S) { return S->More(); }
TSerie* NodeSerie(TSerieNode* S) { return S->Serie(); }
TDecimal NodeMatchLowValue(TSerieNode* S) { return S->MatchLowValue(); }
TDecimal NodeMatchHighValue(TSerieNode* S) { return S->MatchHighValue(); }

constinit const TParameterInfo cNodeCreateParams[] = {Self(bxClass, u"TSerieNode"_us),
                                                      In(u"Value"_us, bxDecimal, u"Decimal"_us),
                                                      In(u"LowSerie"_us, bxInt32, u"TESerie"_us)};
constinit const TParameterInfo cNodeSelf[] = {Self(bxObject, u"TSerieNode"_us)};

constinit const auto cNodeCreate =
    MakeWrapperRow(u"TSerieNodeCreateFunction"_us, cNodeCreateParams, &NodeCreate);
constinit const auto cNodeValue = MakeWrapperRow(u"TSerieNodeGetValueFunction"_us, cNodeSelf, &NodeValue);
constinit const auto cNodeLowSerie =
    MakeWrapperRow(u"TSerieNodeGetLowSerieFunction"_us, cNodeSelf, &NodeLowSerie);
constinit const auto cNodeOrderedPosition =
    MakeWrapperRow(u"TSerieNodeGetOrderedPositionFunction"_us, cNodeSelf, &NodeOrderedPosition);
constinit const auto cNodePrevious =
    MakeWrapperRow(u"TSerieNodeGetPreviousFunction"_us, cNodeSelf, &NodePrevious);
constinit const auto cNodeNext = MakeWrapperRow(u"TSerieNodeGetNextFunction"_us, cNodeSelf, &NodeNext);
constinit const auto cNodeLess = MakeWrapperRow(u"TSerieNodeGetLessFunction"_us, cNodeSelf, &NodeLess);
constinit const auto cNodeMore = MakeWrapperRow(u"TSerieNodeGetMoreFunction"_us, cNodeSelf, &NodeMore);
constinit const auto cNodeSerie = MakeWrapperRow(u"TSerieNodeGetSerieFunction"_us, cNodeSelf, &NodeSerie);
constinit const auto cNodeMatchLowValue =
    MakeWrapperRow(u"TSerieNodeGetMatchLowValueFunction"_us, cNodeSelf, &NodeMatchLowValue);
constinit const auto cNodeMatchHighValue =
    MakeWrapperRow(u"TSerieNodeGetMatchHighValueFunction"_us, cNodeSelf, &NodeMatchHighValue);

// ---- TSerie --------------------------------------------------------------------------------------------

TSerie* SerieCreate(TClassOf<TSerie>, TESerie SerieType) {
  return static_cast<TSerie*>(UtilClassWrappers::HandToScript(New<TSerie>(SerieType).release()));
}
TSerieNode* SerieMatchNode(TSerie* S, TDecimal Value, TMatchValueKind Kind, TResultCache& MatchedValue) {
  TDecimal Matched;
  TSerieNode* N = S->MatchNode(Value, Kind, Matched);
  StoreResult<bxDecimal>(MatchedValue, Matched);
  return N;
}
TSerieNode* SerieFindNode(TSerie* S, TDecimal Value) { return S->FindNode(Value); }
uint32_t SerieCount(TSerie* S) { return S->Count(); }
TSerieNode* SerieHead(TSerie* S) { return S->Head(); }
TSerieNode* SerieTail(TSerie* S) { return S->Tail(); }
TSerieNode* SerieRoot(TSerie* S) { return S->Root(); }
int32_t SerieESerie(TSerie* S) { return static_cast<int32_t>(S->ESerie()); }

constinit const TParameterInfo cSerieCreateParams[] = {Self(bxClass, u"TSerie"_us),
                                                       In(u"SerieType"_us, bxInt32, u"TESerie"_us)};
constinit const TParameterInfo cSerieSelf[] = {Self(bxObject, u"TSerie"_us)};
constinit const TParameterInfo cSerieMatchNodeParams[] = {
    Self(bxObject, u"TSerie"_us), In(u"Value"_us, bxDecimal, u"Decimal"_us),
    In(u"MatchKind"_us, bxInt32, u"TMatchValueKind"_us), Out(u"MatchedValue"_us, bxDecimal, u"Decimal"_us)};
constinit const TParameterInfo cSerieFindNodeParams[] = {Self(bxObject, u"TSerie"_us),
                                                         In(u"Value"_us, bxDecimal, u"Decimal"_us)};

constinit const auto cSerieCreate =
    MakeWrapperRow(u"TSerieCreateFunction"_us, cSerieCreateParams, &SerieCreate);
constinit const auto cSerieMatchNode =
    MakeWrapperRow(u"TSerieMatchNodeFunction"_us, cSerieMatchNodeParams, &SerieMatchNode);
constinit const auto cSerieFindNode =
    MakeWrapperRow(u"TSerieFindNodeFunction"_us, cSerieFindNodeParams, &SerieFindNode);
constinit const auto cSerieCount = MakeWrapperRow(u"TSerieGetCountFunction"_us, cSerieSelf, &SerieCount);
constinit const auto cSerieHead = MakeWrapperRow(u"TSerieGetHeadFunction"_us, cSerieSelf, &SerieHead);
constinit const auto cSerieTail = MakeWrapperRow(u"TSerieGetTailFunction"_us, cSerieSelf, &SerieTail);
constinit const auto cSerieRoot = MakeWrapperRow(u"TSerieGetRootFunction"_us, cSerieSelf, &SerieRoot);
constinit const auto cSerieESerie = MakeWrapperRow(u"TSerieGetESerieFunction"_us, cSerieSelf, &SerieESerie);

// ---- TESerieValues -------------------------------------------------------------------------------------

void ValuesBeginUpdate(TESerieValues* S) { S->BeginUpdate(); }
void ValuesEndUpdate(TESerieValues* S) { S->EndUpdate(); }
void ValuesAddSerie(TESerieValues* S, TESerie ESerie) { S->AddSerie(ESerie); }
bool ValuesAddSerieValue(TESerieValues* S, TDecimal Value) { return S->AddSerieValue(Value); }
// Always refused: a value set is made by its manager.
TESerieValues* ValuesCreate(TClassOf<TESerieValues>) {
  return static_cast<TESerieValues*>(UtilClassWrappers::HandToScript(New<TESerieValues>(nullptr).release()));
}
uint32_t ValuesCount(TESerieValues* S) { return S->Count(); }

constinit const TParameterInfo cValuesSelf[] = {Self(bxObject, u"TESerieValues"_us)};
constinit const TParameterInfo cValuesAddSerieParams[] = {Self(bxObject, u"TESerieValues"_us),
                                                          In(u"ESerie"_us, bxInt32, u"TESerie"_us)};
constinit const TParameterInfo cValuesAddSerieValueParams[] = {Self(bxObject, u"TESerieValues"_us),
                                                               In(u"Value"_us, bxDecimal, u"Decimal"_us)};
constinit const TParameterInfo cValuesClassSelf[] = {Self(bxClass, u"TESerieValues"_us)};

constinit const auto cValuesBeginUpdate =
    MakeWrapperRow(u"TESerieValuesBeginUpdateProcedure"_us, cValuesSelf, &ValuesBeginUpdate);
constinit const auto cValuesEndUpdate =
    MakeWrapperRow(u"TESerieValuesEndUpdateProcedure"_us, cValuesSelf, &ValuesEndUpdate);
constinit const auto cValuesAddSerie =
    MakeWrapperRow(u"TESerieValuesAddSerieProcedure"_us, cValuesAddSerieParams, &ValuesAddSerie);
constinit const auto cValuesAddSerieValue = MakeWrapperRow(u"TESerieValuesAddSerieValueFunction"_us,
                                                           cValuesAddSerieValueParams, &ValuesAddSerieValue);
constinit const auto cValuesCreate =
    MakeWrapperRow(u"TESerieValuesCreateFunction"_us, cValuesClassSelf, &ValuesCreate);
constinit const auto cValuesCount =
    MakeWrapperRow(u"TESerieValuesGetCountFunction"_us, cValuesSelf, &ValuesCount);

// ---- TBaseComponentConfiguration -----------------------------------------------------------------------

// The current value of an in/out Extended variable: integers, Currency and Extended only.
bool ReadInOutExtended(const TResultCache& Cache, double& Value) {
  if (Cache.RecValueStatus != sOk) return false;
  switch (Cache.RecValue.VType) {
    case bxInt32:
    case bxInt64:
    case bxCurrency:
    case bxExtended: return BoxedValueToExtended(Cache.RecValue, Value, cbxExtOrdinalVariant) == sOk;
    default: return false;
  }
}
bool ReadInOutDecimal(const TResultCache& Cache, TDecimal& Value) {
  return Cache.RecValueStatus == sOk && ResultCacheToDecimal(Cache, Value) == sOk;
}

TRowResult<bool> Simulate(TBaseComponentConfiguration* Self, TDecimal Target, TAssigned<TESerieValues> Values,
                          TResultCache& A, TResultCache& B, TResultCache& C, TResultCache& D,
                          TResultCache& Combo, TResultCache& Diff) {
  TDecimal VA, VB, VC, VD, VR;
  double VDiff = 0;
  const bool R = Self->Simulate(Target, *Values.Object, VA, VB, VC, VD, VR, VDiff);
  StoreResult<bxDecimal>(A, VA);
  StoreResult<bxDecimal>(B, VB);
  StoreResult<bxDecimal>(C, VC);
  StoreResult<bxDecimal>(D, VD);
  StoreResult<bxDecimal>(Combo, VR);
  StoreResult<bxExtended>(Diff, VDiff);
  return R;
}

TRowResult<bool> ESeriesSimulate(TBaseComponentConfiguration* Self, TDecimal Target,
                                 TAssigned<TESerieValues> Values, TESerieValues* Available, TResultCache& A,
                                 TResultCache& B, TResultCache& C, TResultCache& D, TResultCache& ScaleA,
                                 TResultCache& ScaleB, TResultCache& ScaleC, TResultCache& ScaleD,
                                 TResultCache& Combo, TResultCache& Diff) {
  TSerieNode *NA = nullptr, *NB = nullptr, *NC = nullptr, *ND = nullptr;
  int16_t SA = 0, SB = 0, SC = 0, SD = 0;
  TDecimal VR;
  double VDiff = 0;
  const bool R =
      Self->ESeriesSimulate(Target, *Values.Object, Available, NA, NB, NC, ND, SA, SB, SC, SD, VR, VDiff);
  StoreResult<bxObject>(A, static_cast<TObject*>(NA));
  StoreResult<bxObject>(B, static_cast<TObject*>(NB));
  StoreResult<bxObject>(C, static_cast<TObject*>(NC));
  StoreResult<bxObject>(D, static_cast<TObject*>(ND));
  StoreResult<bxInt32>(ScaleA, int32_t{SA});
  StoreResult<bxInt32>(ScaleB, int32_t{SB});
  StoreResult<bxInt32>(ScaleC, int32_t{SC});
  StoreResult<bxInt32>(ScaleD, int32_t{SD});
  StoreResult<bxDecimal>(Combo, VR);
  StoreResult<bxExtended>(Diff, VDiff);
  return R;
}

TRowResult<bool> RefineValues(TBaseComponentConfiguration* Self, TDecimal Target, TSerie* ESerie,
                              TESerieValues* Values, TResultCache& A, TResultCache& B, TResultCache& C,
                              TResultCache& D, TResultCache& R, TResultCache& Diff) {
  if (!ESerie && !Values) return eInvalidParameter;
  TDecimal V[5];
  TResultCache* Caches[5] = {&A, &B, &C, &D, &R};
  for (int K = 0; K < 5; ++K)
    if (!ReadInOutDecimal(*Caches[K], V[K])) return eInvalidParameter;
  double VDiff = 0;
  if (!ReadInOutExtended(Diff, VDiff)) return eInvalidParameter;
  const bool Result = Self->RefineValues(Target, ESerie, Values, V[0], V[1], V[2], V[3], V[4], VDiff);
  for (int K = 0; K < 5; ++K) StoreResult<bxDecimal>(*Caches[K], V[K]);
  StoreResult<bxExtended>(Diff, VDiff);
  return Result;
}

void GetCombinationBasesP(TClassOf<TBaseComponentConfiguration> C, TAssigned<TListUInt64> MaxCombinations,
                          TAssigned<TListInt64> MaxBases) {
  GetCombinationBases(C.Class, *MaxCombinations.Object, *MaxBases.Object);
}
uint32_t GetComponentCountF(TClassOf<TBaseComponentConfiguration> C) {
  return ConfigurationClassOps(C.Class).ComponentCount;
}

constexpr TParameterInfo cConfigSelf = Self(bxObject, u"TBaseComponentConfiguration"_us);
constinit const TParameterInfo cSimulateParams[] = {cConfigSelf,
                                                    In(u"TargetValue"_us, bxDecimal, u"Decimal"_us),
                                                    In(u"SimulationValues"_us, bxObject, u"TESerieValues"_us),
                                                    Out(u"A"_us, bxDecimal, u"Decimal"_us),
                                                    Out(u"B"_us, bxDecimal, u"Decimal"_us),
                                                    Out(u"C"_us, bxDecimal, u"Decimal"_us),
                                                    Out(u"D"_us, bxDecimal, u"Decimal"_us),
                                                    Out(u"ComboResult"_us, bxDecimal, u"Decimal"_us),
                                                    Out(u"Diff"_us, bxExtended, u"Extended"_us)};
constinit const TParameterInfo cESeriesSimulateParams[] = {
    cConfigSelf,
    In(u"TargetValue"_us, bxDecimal, u"Decimal"_us),
    In(u"SimulationValues"_us, bxObject, u"TESerieValues"_us),
    In(u"AvailableItems"_us, bxObject, u"TESerieValues"_us),
    Out(u"A"_us, bxObject, u"TSerieNode"_us),
    Out(u"B"_us, bxObject, u"TSerieNode"_us),
    Out(u"C"_us, bxObject, u"TSerieNode"_us),
    Out(u"D"_us, bxObject, u"TSerieNode"_us),
    Out(u"ScaleA"_us, bxInt32, u"Int16"_us),
    Out(u"ScaleB"_us, bxInt32, u"Int16"_us),
    Out(u"ScaleC"_us, bxInt32, u"Int16"_us),
    Out(u"ScaleD"_us, bxInt32, u"Int16"_us),
    Out(u"ComboResult"_us, bxDecimal, u"Decimal"_us),
    Out(u"Diff"_us, bxExtended, u"Extended"_us)};
constinit const TParameterInfo cRefineValuesParams[] = {cConfigSelf,
                                                        In(u"TargetValue"_us, bxDecimal, u"Decimal"_us),
                                                        In(u"ESerie"_us, bxObject, u"TSerie"_us),
                                                        In(u"Values"_us, bxObject, u"TESerieValues"_us),
                                                        InOut(u"A"_us, bxDecimal, u"Decimal"_us),
                                                        InOut(u"B"_us, bxDecimal, u"Decimal"_us),
                                                        InOut(u"C"_us, bxDecimal, u"Decimal"_us),
                                                        InOut(u"D"_us, bxDecimal, u"Decimal"_us),
                                                        InOut(u"R"_us, bxDecimal, u"Decimal"_us),
                                                        InOut(u"Diff"_us, bxExtended, u"Extended"_us)};
constinit const TParameterInfo cGetCombinationBasesParams[] = {
    Self(bxClass, u"TBaseComponentConfiguration"_us), In(u"MaxCombinations"_us, bxObject, u"TListUInt64"_us),
    In(u"MaxBases"_us, bxObject, u"TListInt64"_us)};
constinit const TParameterInfo cConfigClassSelf[] = {Self(bxClass, u"TBaseComponentConfiguration"_us)};

constinit const auto cSimulate =
    MakeWrapperRow(u"TBaseComponentConfigurationSimulateFunction"_us, cSimulateParams, &Simulate);
constinit const auto cESeriesSimulate = MakeWrapperRow(
    u"TBaseComponentConfigurationESeriesSimulateFunction"_us, cESeriesSimulateParams, &ESeriesSimulate);
constinit const auto cRefineValues =
    MakeWrapperRow(u"TBaseComponentConfigurationRefineValuesFunction"_us, cRefineValuesParams, &RefineValues);
constinit const auto cGetCombinationBases =
    MakeWrapperRow(u"TBaseComponentConfigurationGetCombinationBasesProcedure"_us, cGetCombinationBasesParams,
                   &GetCombinationBasesP);
constinit const auto cGetComponentCount = MakeWrapperRow(
    u"TBaseComponentConfigurationGetComponentCountFunction"_us, cConfigClassSelf, &GetComponentCountF);

// ---- TESerieValuesManager ------------------------------------------------------------------------------

TESerieValuesManager* ManagerCreate(TClassOf<TESerieValuesManager> C) {
  return static_cast<TESerieValuesManager*>(UtilClassWrappers::HandToScript(C.Class->Create()));
}
int32_t ManagerGetValueSets(TESerieValuesManager* M, TAssigned<TBaseComponentConfiguration> Configuration,
                            TValueGranularity Granularity, TESerie MaxSerie) {
  return static_cast<int32_t>(M->GetValueSets(*Configuration.Object, Granularity, MaxSerie));
}
TESerieValues* ManagerGetValueSetsValues(TESerieValuesManager* M, TValueSets ValueSets) {
  return M->GetValueSetsValues(ValueSets);
}
TESerieValues* ManagerGetConfigValues(TESerieValuesManager* M,
                                      TAssigned<TBaseComponentConfiguration> Configuration,
                                      TValueGranularity Granularity, TESerie MaxSerie) {
  return M->GetConfigValues(*Configuration.Object, Granularity, MaxSerie);
}
bool ManagerPreparedSimulationValues(TESerieValuesManager* M,
                                     TAssigned<TBaseComponentConfiguration> Configuration,
                                     TValueGranularity Granularity, TAssigned<TESerieValues> AvailableValues,
                                     TDecimal Target, TResultCache& IncludedValues,
                                     TResultCache& ExcludedValues) {
  TESerieValues *Inc = nullptr, *Exc = nullptr;
  const bool R = M->PreparedSimulationValues(*Configuration.Object, Granularity, *AvailableValues.Object,
                                             Target, Inc, Exc);
  StoreResult<bxObject>(IncludedValues, static_cast<TObject*>(Inc));
  StoreResult<bxObject>(ExcludedValues, static_cast<TObject*>(Exc));
  return R;
}
TESerieValues* ManagerNewSerieValues(TESerieValuesManager* M) { return M->NewSerieValues(); }

constinit const TParameterInfo cManagerClassSelf[] = {Self(bxClass, u"TESerieValuesManager"_us)};
constinit const TParameterInfo cManagerSelf[] = {Self(bxObject, u"TESerieValuesManager"_us)};
constinit const TParameterInfo cGetValueSetsParams[] = {
    Self(bxObject, u"TESerieValuesManager"_us),
    In(u"Configuration"_us, bxObject, u"TBaseComponentConfiguration"_us),
    In(u"Granularity"_us, bxInt32, u"TValueGranularity"_us), In(u"MaxSerie"_us, bxInt32, u"TESerie"_us)};
constinit const TParameterInfo cGetValueSetsValuesParams[] = {Self(bxObject, u"TESerieValuesManager"_us),
                                                              In(u"ValueSets"_us, bxInt32, u"TValueSets"_us)};
constinit const TParameterInfo cPreparedParams[] = {
    Self(bxObject, u"TESerieValuesManager"_us),
    In(u"Configuration"_us, bxObject, u"TBaseComponentConfiguration"_us),
    In(u"Granularity"_us, bxInt32, u"TValueGranularity"_us),
    In(u"AvailableValues"_us, bxObject, u"TESerieValues"_us),
    In(u"Target"_us, bxDecimal, u"Decimal"_us),
    Out(u"IncludedValues"_us, bxObject, u"TESerieValues"_us),
    Out(u"ExcludedValues"_us, bxObject, u"TESerieValues"_us)};

constinit const auto cManagerCreate =
    MakeWrapperRow(u"TESerieValuesManagerCreateFunction"_us, cManagerClassSelf, &ManagerCreate);
constinit const auto cManagerGetValueSets =
    MakeWrapperRow(u"TESerieValuesManagerGetValueSetsFunction"_us, cGetValueSetsParams, &ManagerGetValueSets);
constinit const auto cManagerGetValueSetsValues =
    MakeWrapperRow(u"TESerieValuesManagerGetValueSetsValuesFunction"_us, cGetValueSetsValuesParams,
                   &ManagerGetValueSetsValues);
constinit const auto cManagerGetConfigValues = MakeWrapperRow(
    u"TESerieValuesManagerGetConfigValuesFunction"_us, cGetValueSetsParams, &ManagerGetConfigValues);
constinit const auto cManagerPrepared =
    MakeWrapperRow(u"TESerieValuesManagerPreparedSimulationValuesFunction"_us, cPreparedParams,
                   &ManagerPreparedSimulationValues);
constinit const auto cManagerNewSerieValues =
    MakeWrapperRow(u"TESerieValuesManagerNewSerieValuesFunction"_us, cManagerSelf, &ManagerNewSerieValues);

// ---- TConfig1 .. TConfig4 ------------------------------------------------------------------------------

TQuantity Config1Value(TConfig1* S, TQuantity A) { return S->GetValue(A); }
TQuantity Config2Value(TConfig2* S, TQuantity A, TQuantity B) { return S->GetValue(A, B); }
TQuantity Config3Value(TConfig3* S, TQuantity A, TQuantity B, TQuantity C) { return S->GetValue(A, B, C); }
TQuantity Config4Value(TConfig4* S, TQuantity A, TQuantity B, TQuantity C, TQuantity D) {
  return S->GetValue(A, B, C, D);
}

consteval TParameterInfo QIn(UnicodeString Name) { return In(Name, bxQuantity, u"Quantity"_us); }
constinit const TParameterInfo cConfig1Params[] = {Self(bxObject, u"TConfig1"_us), QIn(u"A"_us)};
constinit const TParameterInfo cConfig2Params[] = {Self(bxObject, u"TConfig2"_us), QIn(u"A"_us),
                                                   QIn(u"B"_us)};
constinit const TParameterInfo cConfig3Params[] = {Self(bxObject, u"TConfig3"_us), QIn(u"A"_us), QIn(u"B"_us),
                                                   QIn(u"C"_us)};
constinit const TParameterInfo cConfig4Params[] = {Self(bxObject, u"TConfig4"_us), QIn(u"A"_us), QIn(u"B"_us),
                                                   QIn(u"C"_us), QIn(u"D"_us)};

constinit const auto cConfig1Value =
    MakeWrapperRow(u"TConfig1GetValueFunction"_us, cConfig1Params, &Config1Value);
constinit const auto cConfig2Value =
    MakeWrapperRow(u"TConfig2GetValueFunction"_us, cConfig2Params, &Config2Value);
constinit const auto cConfig3Value =
    MakeWrapperRow(u"TConfig3GetValueFunction"_us, cConfig3Params, &Config3Value);
constinit const auto cConfig4Value =
    MakeWrapperRow(u"TConfig4GetValueFunction"_us, cConfig4Params, &Config4Value);

// ---- global functions ----------------------------------------------------------------------------------

int32_t CompConfigInverseF(T4CompConfig Config) { return static_cast<int32_t>(CompConfigInverse(Config)); }
TBoxedValue CompConfigFlagsInverseF(uint64_t Flags) {
  TBoxedValue V;
  StoreInBox<bxUInt64>(V, CompConfigFlagsInverse(Flags));
  return V;
}
// The new object belongs to the script.
TBaseComponentConfiguration* CreateCompConfigObjectF(T4CompConfig Config) {
  return CreateCompConfigObject(Config);
}
TSerie* GetESerieF(TESerie ESerie) { return GetESerie(ESerie); }

constinit const TParameterInfo cConfigParam[] = {In(u"Config"_us, bxInt32, u"T4CompConfig"_us)};
constinit const TParameterInfo cFlagsParam[] = {In(u"Flags"_us, bxVariant, u"TFlags"_us)};
constinit const TParameterInfo cESerieParam[] = {In(u"ESerie"_us, bxInt32, u"TESerie"_us)};

constinit const auto cCompConfigInverse =
    MakeWrapperRow(u"TCompConfigInverseFunction"_us, cConfigParam, &CompConfigInverseF);
constinit const auto cCompConfigFlagsInverse =
    MakeWrapperRow(u"TCompConfigFlagsInverseFunction"_us, cFlagsParam, &CompConfigFlagsInverseF);
constinit const auto cCreateCompConfigObject =
    MakeWrapperRow(u"TCreateCompConfigObjectFunction"_us, cConfigParam, &CreateCompConfigObjectF);
constinit const auto cGetESerie = MakeWrapperRow(u"TGetESerieFunction"_us, cESerieParam, &GetESerieF);

// ---- the registration table ----------------------------------------------------------------------------

// The script types, each obtained from the catalogue by its getter and class.
enum TTypeRef : uint8_t {
  trNone,
  trTSerieNode,
  trTSerie,
  trTESerieValues,
  trTBaseComponentConfiguration,
  trTESerieValuesManager,
  trTListUInt64,
  trTListInt64,
  trTConfig1,
  trTConfigA,
  trTConfig2,
  trTConfig2_gAB,
  trTConfigAsB,
  trTConfigApB,
  trTConfig3,
  trTConfig3_gABC,
  trTConfigAsBsC,
  trTConfigApBpC,
  trTConfig3_gAB,
  trTConfigApBsC,
  trTConfigAssBpC,
  trTConfig4,
  trTConfig4_gABCD,
  trTConfigAsBsCsD,
  trTConfigApBpCpD,
  trTConfig4_gAB_gCD,
  trTConfigApBsCsD,
  trTConfigAssBpCpD,
  trTConfig4_gAB,
  trTConfigAssBpCsD,
  trTConfigAppBssCpD,
  trTConfig4_gABC,
  trTConfigAssBssCpD,
  trTConfigApBpCsD,
  trTConfig4_gABgCD,
  trTConfigAssBpCssD,
  trTConfigApBsCpD,
};

DT TypeOf(TStructuredTypeIdentifierRegistration& STR, TTypeRef T) {
  using S = TStructuredTypeIdentifierRegistration;
  struct TGetter {
    DT (S::*Get)(TClass);
    TClass (*Class)() noexcept;
  };
  static constexpr TGetter cGetters[] = {
      {nullptr, nullptr},
      {&S::GetTSerieNode, &TSerieNode::StaticClass},
      {&S::GetTSerie, &TSerie::StaticClass},
      {&S::GetTESerieValues, &TESerieValues::StaticClass},
      {&S::GetTBaseComponentConfiguration, &TBaseComponentConfiguration::StaticClass},
      {&S::GetTESerieValuesManager, &TESerieValuesManager::StaticClass},
      {&S::GetTListUInt64, &TListUInt64::StaticClass},
      {&S::GetTListInt64, &TListInt64::StaticClass},
      {&S::GetTConfig1, &TConfig1::StaticClass},
      {&S::GetTConfigA, &TConfigA::StaticClass},
      {&S::GetTConfig2, &TConfig2::StaticClass},
      {&S::GetTConfig2_gAB, &TConfig2_gAB::StaticClass},
      {&S::GetTConfigAsB, &TConfigAsB::StaticClass},
      {&S::GetTConfigApB, &TConfigApB::StaticClass},
      {&S::GetTConfig3, &TConfig3::StaticClass},
      {&S::GetTConfig3_gABC, &TConfig3_gABC::StaticClass},
      {&S::GetTConfigAsBsC, &TConfigAsBsC::StaticClass},
      {&S::GetTConfigApBpC, &TConfigApBpC::StaticClass},
      {&S::GetTConfig3_gAB, &TConfig3_gAB::StaticClass},
      {&S::GetTConfigApBsC, &TConfigApBsC::StaticClass},
      {&S::GetTConfigAssBpC, &TConfigAssBpC::StaticClass},
      {&S::GetTConfig4, &TConfig4::StaticClass},
      {&S::GetTConfig4_gABCD, &TConfig4_gABCD::StaticClass},
      {&S::GetTConfigAsBsCsD, &TConfigAsBsCsD::StaticClass},
      {&S::GetTConfigApBpCpD, &TConfigApBpCpD::StaticClass},
      {&S::GetTConfig4_gAB_gCD, &TConfig4_gAB_gCD::StaticClass},
      {&S::GetTConfigApBsCsD, &TConfigApBsCsD::StaticClass},
      {&S::GetTConfigAssBpCpD, &TConfigAssBpCpD::StaticClass},
      {&S::GetTConfig4_gAB, &TConfig4_gAB::StaticClass},
      {&S::GetTConfigAssBpCsD, &TConfigAssBpCsD::StaticClass},
      {&S::GetTConfigAppBssCpD, &TConfigAppBssCpD::StaticClass},
      {&S::GetTConfig4_gABC, &TConfig4_gABC::StaticClass},
      {&S::GetTConfigAssBssCpD, &TConfigAssBssCpD::StaticClass},
      {&S::GetTConfigApBpCsD, &TConfigApBpCsD::StaticClass},
      {&S::GetTConfig4_gABgCD, &TConfig4_gABgCD::StaticClass},
      {&S::GetTConfigAssBpCssD, &TConfigAssBpCssD::StaticClass},
      {&S::GetTConfigApBsCpD, &TConfigApBsCpD::StaticClass},
  };
  const TGetter& G = cGetters[T];
  return G.Get ? (STR.*G.Get)(G.Class()) : nullptr;
}

enum TEntryKind : uint8_t {
  ekType,  // a type obtained (made known to scripts), no name
  ekConstructor,
  ekProperty,
  ekFunction,
  ekProcedure,
  ekClassFunction,
  ekClassProcedure,
  ekGlobal,
};

// One step of the registration: a member on its owner type with the result type it names, or a type
// obtained between the member groups.
struct TEntry {
  TEntryKind Kind;
  TTypeRef Owner;
  UnicodeString Name;
  const TFunctionClass* Class = nullptr;
  TTypeRef Result = trNone;
};

consteval TEntry Type(TTypeRef T) { return {ekType, T, {}}; }
consteval TEntry Member(TEntryKind K, TTypeRef Owner, UnicodeString Name, const TFunctionClass& C,
                        TTypeRef Result = trNone) {
  return {K, Owner, Name, &C, Result};
}

constexpr TEntry cEntries[] = {
    Type(trTSerie),
    Type(trTSerieNode),
    Member(ekConstructor, trTSerieNode, u"Create"_us, cNodeCreate.Class),
    Member(ekProperty, trTSerieNode, u"Value"_us, cNodeValue.Class),
    Member(ekProperty, trTSerieNode, u"LowSerie"_us, cNodeLowSerie.Class),
    Member(ekProperty, trTSerieNode, u"OrderedPosition"_us, cNodeOrderedPosition.Class),
    Member(ekProperty, trTSerieNode, u"Previous"_us, cNodePrevious.Class, trTSerieNode),
    Member(ekProperty, trTSerieNode, u"Next"_us, cNodeNext.Class, trTSerieNode),
    Member(ekProperty, trTSerieNode, u"Less"_us, cNodeLess.Class, trTSerieNode),
    Member(ekProperty, trTSerieNode, u"More"_us, cNodeMore.Class, trTSerieNode),
    Member(ekProperty, trTSerieNode, u"Serie"_us, cNodeSerie.Class, trTSerie),
    Member(ekProperty, trTSerieNode, u"MatchLowValue"_us, cNodeMatchLowValue.Class),
    Member(ekProperty, trTSerieNode, u"MatchHighValue"_us, cNodeMatchHighValue.Class),
    Member(ekConstructor, trTSerie, u"Create"_us, cSerieCreate.Class),
    Member(ekFunction, trTSerie, u"MatchNode"_us, cSerieMatchNode.Class, trTSerieNode),
    Member(ekFunction, trTSerie, u"FindNode"_us, cSerieFindNode.Class, trTSerieNode),
    Member(ekProperty, trTSerie, u"Count"_us, cSerieCount.Class),
    Member(ekProperty, trTSerie, u"Head"_us, cSerieHead.Class, trTSerieNode),
    Member(ekProperty, trTSerie, u"Tail"_us, cSerieTail.Class, trTSerieNode),
    Member(ekProperty, trTSerie, u"Root"_us, cSerieRoot.Class, trTSerieNode),
    Member(ekProperty, trTSerie, u"ESerie"_us, cSerieESerie.Class),
    Type(trTListUInt64),
    Type(trTListInt64),
    Member(ekProcedure, trTESerieValues, u"BeginUpdate"_us, cValuesBeginUpdate.Class),
    Member(ekProcedure, trTESerieValues, u"EndUpdate"_us, cValuesEndUpdate.Class),
    Member(ekProcedure, trTESerieValues, u"AddSerie"_us, cValuesAddSerie.Class),
    Member(ekFunction, trTESerieValues, u"AddSerieValue"_us, cValuesAddSerieValue.Class),
    Member(ekConstructor, trTESerieValues, u"Create"_us, cValuesCreate.Class),
    Member(ekProperty, trTESerieValues, u"Count"_us, cValuesCount.Class),
    Member(ekFunction, trTBaseComponentConfiguration, u"Simulate"_us, cSimulate.Class),
    Member(ekFunction, trTBaseComponentConfiguration, u"ESeriesSimulate"_us, cESeriesSimulate.Class),
    Member(ekFunction, trTBaseComponentConfiguration, u"RefineValues"_us, cRefineValues.Class),
    Member(ekClassProcedure, trTBaseComponentConfiguration, u"GetCombinationBases"_us,
           cGetCombinationBases.Class),
    Member(ekClassFunction, trTBaseComponentConfiguration, u"GetComponentCount"_us, cGetComponentCount.Class),
    Member(ekConstructor, trTESerieValuesManager, u"Create"_us, cManagerCreate.Class),
    Member(ekFunction, trTESerieValuesManager, u"GetValueSets"_us, cManagerGetValueSets.Class),
    Member(ekFunction, trTESerieValuesManager, u"GetValueSetsValues"_us, cManagerGetValueSetsValues.Class,
           trTESerieValues),
    Member(ekFunction, trTESerieValuesManager, u"GetConfigValues"_us, cManagerGetConfigValues.Class,
           trTESerieValues),
    Member(ekFunction, trTESerieValuesManager, u"PreparedSimulationValues"_us, cManagerPrepared.Class),
    Member(ekFunction, trTESerieValuesManager, u"NewSerieValues"_us, cManagerNewSerieValues.Class,
           trTESerieValues),
    Member(ekFunction, trTConfig1, u"GetValue"_us, cConfig1Value.Class),
    Type(trTConfigA),
    Member(ekFunction, trTConfig2, u"GetValue"_us, cConfig2Value.Class),
    Type(trTConfig2_gAB),
    Type(trTConfigAsB),
    Type(trTConfigApB),
    Member(ekFunction, trTConfig3, u"GetValue"_us, cConfig3Value.Class),
    Type(trTConfig3_gABC),
    Type(trTConfigAsBsC),
    Type(trTConfigApBpC),
    Type(trTConfig3_gAB),
    Type(trTConfigApBsC),
    Type(trTConfigAssBpC),
    Member(ekFunction, trTConfig4, u"GetValue"_us, cConfig4Value.Class),
    Type(trTConfig4_gABCD),
    Type(trTConfigAsBsCsD),
    Type(trTConfigApBpCpD),
    Type(trTConfig4_gAB_gCD),
    Type(trTConfigApBsCsD),
    Type(trTConfigAssBpCpD),
    Type(trTConfig4_gAB),
    Type(trTConfigAssBpCsD),
    Type(trTConfigAppBssCpD),
    Type(trTConfig4_gABC),
    Type(trTConfigAssBssCpD),
    Type(trTConfigApBpCsD),
    Type(trTConfig4_gABgCD),
    Type(trTConfigAssBpCssD),
    Type(trTConfigApBsCpD),
    Member(ekGlobal, trNone, u"CompConfigInverse"_us, cCompConfigInverse.Class),
    Member(ekGlobal, trNone, u"CompConfigFlagsInverse"_us, cCompConfigFlagsInverse.Class),
    Member(ekGlobal, trNone, u"CreateCompConfigObject"_us, cCreateCompConfigObject.Class,
           trTBaseComponentConfiguration),
    Member(ekGlobal, trNone, u"GetESerie"_us, cGetESerie.Class, trTSerie),
};

consteval std::size_t MemberCount() {
  std::size_t N = 0;
  for (const TEntry& E : cEntries) N += E.Kind != ekType;
  return N;
}
static_assert(MemberCount() == cRegistrationCount, "the member table does not match the name record");

using TNames = std::array<UnicodeString, cRegistrationCount>;
const TNames& Names() {
  static const TNames Built = [] {
    TNames N;
    std::size_t K = 0;
    for (const TEntry& E : cEntries)
      if (E.Kind != ekType) N[K++] = E.Name;
    return N;
  }();
  return Built;
}

// What the calculator owns and a script may therefore not free.
bool OwnedByTheCalculator(const TObject* O) noexcept {
  if (const auto* N = CheckedObjectCast<TSerieNode>(O)) return N->Serie() != nullptr;
  if (const auto* S = CheckedObjectCast<TSerie>(O)) return IsSharedESerie(S);
  return CheckedObjectCast<TESerieValues>(O) != nullptr;
}

}  // namespace
}  // namespace ElectronicsUtilsWrappers

using namespace ElectronicsUtilsWrappers;

void InitElectronicsUtilsRegNames(TRegInfo& Info) { Info.RecNames = Names(); }

void RegisterElectronicsUtilsMembers(TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& STR,
                                     const TRegInfo& Info) {
  TRegNameReader Reader(Info, cUnitName);
  for (const TEntry& E : cEntries) {
    if (E.Kind == ekType) {
      TypeOf(STR, E.Owner);
      continue;
    }
    const UnicodeString& Name = Reader.Next();
    const DT Owner = TypeOf(STR, E.Owner);
    const DT Result = TypeOf(STR, E.Result);
    switch (E.Kind) {
      case ekConstructor: R.AddObjectContructor(Name, Owner, *E.Class); break;
      case ekProperty: R.AddObjectProperty(Name, Owner, E.Class, nullptr, Result, false); break;
      case ekFunction: R.AddObjectFunction(Name, Owner, *E.Class, Result); break;
      case ekProcedure: R.AddObjectProcedure(Name, Owner, *E.Class); break;
      case ekClassFunction: R.AddClassFunction(Name, Owner, *E.Class, Result); break;
      case ekClassProcedure: R.AddClassProcedure(Name, Owner, *E.Class); break;
      case ekGlobal: R.AddFunction(Name, *E.Class, Result); break;
      case ekType: break;
    }
  }
  Reader.Done();
}

void RegisterElectronicsUtilsWrappers(TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& STR,
                                      const TRegInfo& Info) {
  R.AddEnumerationConstants(TypeInfo<TESerie>(), true);
  R.AddEnumerationConstants(TypeInfo<TMatchValueKind>(), true);
  R.AddEnumerationConstants(TypeInfo<T4CompConfig>(), true);
  R.AddEnumerationConstants(TypeInfo<TValueGranularity>(), true);
  R.AddEnumerationConstants(TypeInfo<TValueSets>(), true);
  RegisterElectronicsUtilsMembers(R, STR, Info);
  R.GetClassOfObjectQualifier(TBaseComponentConfiguration::StaticClass(),
                              u"TBaseComponentConfigurationClass"_us,
                              R.GetClassQualifier(TBaseComponentConfiguration::StaticClass()));
  RegisterOwnedObjectTest(&OwnedByTheCalculator);
}

}  // namespace Vesk
