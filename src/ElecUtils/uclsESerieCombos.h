// Value sets over several decades, their manager, the seventeen series/parallel configurations of one
// to four components, and the searches that find the combination of standard values nearest a target.
//
// Value sets (TESerieValues) are lists of TSerieValueLink records that live in their manager's record
// pool; the manager owns every set it made and frees them all with itself. A set is built from whole
// decades of a series (AddSerie, lowest decade first) or from single values inside BeginUpdate/EndUpdate
// (the outermost EndUpdate sorts and drops duplicates). Matching builds a balanced tree on first use
// after a change, so one set serves one thread at a time.
//
// Configurations hold no state. Each topology has one formula, written once as a template over the
// number type, so that the double search, the quantity value and the solver agree term for term. All
// arithmetic is IEEE double in the order the formulas are written: this library is compiled without
// floating-point contraction, so results are the same on every machine.
//
// Class functions (component count, combination counts, granularity limits) are answered for a class
// reference as well as for an object: ConfigurationClassOps finds them along the class's ancestry.
#pragma once

#include <cstdint>
#include <vector>

#include "ElecUtils/uclsESerie.h"
#include "Utils/uclsRecordAllocationUtils.h"
#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

class TListUInt64;
class TListInt64;

// ---- value records -------------------------------------------------------------------------------------

enum class TValueGranularity : uint8_t { ExtraCoarse, Coarse, Fine, ExtraFine };
enum class TInputAvailability : uint8_t { ScaledDown2x, ScaledDown, NoScaling, ScaledUp, ScaledUp2x };
// The 44 predefined value sets, named after the series of their decades from the lowest up (see
// ValueSetsName); sets 0 to 7 have three decades from 10^-1, sets 8 to 43 ten decades from 10^-3.
enum class TValueSets : uint8_t {};
enum class T4CompConfig : uint8_t {
  A,
  AsB,
  ApB,
  AsBsC,
  ApBpC,
  ApBsC,
  AssBpC,
  AsBsCsD,
  ApBpCpD,
  ApBsCsD,
  AssBpCpD,
  AssBpCsD,
  AppBssCpD,
  AssBssCpD,
  ApBpCsD,
  AssBpCssD,
  ApBsCpD
};
enum class TSolveTarget : uint8_t { A, B, C, D, R };

inline constexpr int32_t cValueGranularityCount = 4;
inline constexpr int32_t cValueSetsCount = 44;
inline constexpr int32_t c4CompConfigCount = 17;

// Bit k stands for ordinal k.
using TInputAvailabilitySet = uint8_t;
using TSolveTargets = uint8_t;
constexpr TInputAvailabilitySet AvailabilityBit(TInputAvailability A) noexcept {
  return static_cast<TInputAvailabilitySet>(1u << static_cast<unsigned>(A));
}
// One element per value of a value set, indexed by the value's RecIndex.
using TAvailabilityMapping = std::vector<TInputAvailabilitySet>;

struct TSerieValueLink;
using PSerieValueLink = TSerieValueLink*;
struct TSerieValueLink {
  TDecimal RecValue;
  double RecValueE;           // RecValue as a double, converted once
  TSerieNode* RecSerieNode;   // the node of the one-decade form; nil when no table holds it
  TDecimal RecUnscaledValue;  // RecValue with one digit before the point
  PSerieValueLink RecMore, RecLess;
  PSerieValueLink RecNext, RecPrevious;
  PSerieValueLink RecDownScaled, RecUpScaled;  // same unscaled value a decade lower/higher (AddSerie only)
  int32_t RecScale;                            // RecValue = RecUnscaledValue * 10^RecScale
  uint32_t RecIndex;                           // 0-based number in its set
};

// The name of a predefined value set ("E192_E192_E192", ...); empty beyond the last.
UnicodeString ValueSetsName(TValueSets ValueSets);
// Its decades' series from the lowest up, its largest series and its number of values.
struct TValueSetsInfo {
  TESerie Decades[10];
  int32_t DecadeCount;
  int32_t FirstScale;
  TESerie TopSerie;
  uint32_t Count;
};
const TValueSetsInfo& ValueSetsInfo(TValueSets ValueSets);

// ---- value sets and manager ----------------------------------------------------------------------------

class TESerieValuesManager;
class TBaseComponentConfiguration;

class TESerieValues : public TObject {
  VESK_CLASS(TESerieValues, TObject)
  friend class TESerieValuesManager;

  // Appends the set to Owner's list. Nil owner: EElecUtilsInvalidOperation "Class %s can only be
  // created via an owner".
  explicit TESerieValues(TESerieValuesManager* Owner);
  // Gives the links back to the owner's pool and leaves the owner's list (and its mapping slot).
  ~TESerieValues() override;
  TESerieValues(const TESerieValues&) = delete;
  TESerieValues& operator=(const TESerieValues&) = delete;

  // Appends one decade of a series; a predefined set raises EElecUtilsException.
  void AddSerie(TESerie ESerie);
  // Appends one value inside an update; True when its one-decade form is an E24 value.
  bool AddSerieValue(const TDecimal& Value);
  void BeginUpdate() noexcept { ++FUpdateCnt; }
  // The outermost EndUpdate sorts ascending and removes later duplicates; without a BeginUpdate the
  // base exception "Not in updating state".
  void EndUpdate();
  PSerieValueLink MatchNode(const TDecimal& Value, TMatchValueKind MatchValueKind);
  TAvailabilityMapping GetAvailabilityMapping(const TESerieValues& AvailableItems, int32_t ScaleAdjust) const;
  TAvailabilityMapping GetFullAvailabilityMapping() const;

  PSerieValueLink ValuesHead() const noexcept { return FValuesHead; }
  uint32_t Count() const noexcept { return FCount; }
  TESerieValuesManager* Owner() const noexcept { return FOwner; }
  bool IsPredefined() const noexcept { return FOwnerMapping != nullptr; }
  bool IsUpdating() const noexcept { return FUpdateCnt > 0; }

 private:
  PSerieValueLink NewLink();
  void Changed() noexcept { FRoot = nullptr; }

  TESerieValuesManager* FOwner;
  TESerieValues** FOwnerMapping = nullptr;
  TESerieValues* FPrevOwned = nullptr;
  TESerieValues* FNextOwned = nullptr;
  PSerieValueLink FValuesHead = nullptr;
  PSerieValueLink FValuesTail = nullptr;
  PSerieValueLink FRoot = nullptr;
  uint32_t FCount = 0;
  int16_t FExpectingScale = 0;
  int32_t FUpdateCnt = 0;
};

class TESerieValuesManager : public TRecordAllocater {
  VESK_CLASS(TESerieValuesManager, TRecordAllocater)
  friend class TESerieValues;

  TESerieValuesManager();
  ~TESerieValuesManager() override;

  // A new empty set owned by the manager.
  TESerieValues* NewSerieValues();
  // The first predefined set for the configuration's component count whose top series is at most
  // MaxSerie and whose count is at most the configuration's base variation; "No variations" else.
  TValueSets GetValueSets(const TBaseComponentConfiguration& Configuration, TValueGranularity Granularity,
                          TESerie MaxSerie) const;
  // The predefined set, made on first request; "Missing valueset implementation" beyond the last.
  TESerieValues* GetValueSetsValues(TValueSets ValueSets);
  TESerieValues* GetConfigValues(const TBaseComponentConfiguration& Configuration,
                                 TValueGranularity Granularity, TESerie MaxSerie);
  // Splits AvailableValues into at most the configuration's base variation of values nearest Target
  // and the rest, as two new sets; False (outputs untouched) when nothing needs splitting.
  bool PreparedSimulationValues(const TBaseComponentConfiguration& Configuration,
                                TValueGranularity Granularity, TESerieValues& AvailableValues,
                                const TDecimal& Target, TESerieValues*& IncludedValues,
                                TESerieValues*& ExcludedValues);

 protected:
  void InitRecord(void* Data) override;

 private:
  TESerieValues* FValueSetsMapping[cValueSetsCount] = {};
  TESerieValues* FESerieValuesHead = nullptr;
  TESerieValues* FESerieValuesTail = nullptr;
};

// ---- configurations ------------------------------------------------------------------------------------

struct TMatchParameters {
  double Target;
  PSerieValueLink ValuesHead;
};
// Empty while A is nil.
struct TCombinationMatch {
  PSerieValueLink A = nullptr, B = nullptr, C = nullptr, D = nullptr;
  double Diff = 0.0;
  double Value = 0.0;
};
struct TScaledMatchParameters {
  const TInputAvailabilitySet* AvailabilityMapping;  // one element per value, by RecIndex
  double Target, TargetDownScale, TargetUpScale, TargetLowBound, TargetHighBound;
  PSerieValueLink ValuesHead;
};
struct TScaledCombinationMatch {
  PSerieValueLink A = nullptr, B = nullptr, C = nullptr, D = nullptr;
  TInputAvailability Availability = TInputAvailability::NoScaling;
  double Diff = 0.0;
  double Value = 0.0;
};

// The class functions of a configuration class.
struct TConfigurationClassOps {
  uint32_t ComponentCount;
  // False, Combinations unwritten, when the count for BaseCount values per component exceeds Max.
  bool (*GetCombinationCount)(uint32_t BaseCount, uint64_t MaxCombinations, uint64_t& Combinations);
  int64_t MaxBaseVariation[cValueGranularityCount];
  bool BasesAreCombinations;  // one component: the wanted combinations are the bases
};
// The class functions of Class, which must descend from TBaseComponentConfiguration.
const TConfigurationClassOps& ConfigurationClassOps(TClass Class);
// MaxBases[i] := the largest base count whose combination count stays within MaxCombinations[i] (read
// as an ascending list capped by its last element), -1 when even one is too many. Lists of different
// lengths: EElecUtilsInvalidOperation "Combination count should match base count".
void GetCombinationBases(TClass Class, const TListUInt64& MaxCombinations, TListInt64& MaxBases);

class TBaseComponentConfiguration : public TObject {
  VESK_CLASS(TBaseComponentConfiguration, TObject)

  virtual void SearchCombinations(const TMatchParameters& Params, TCombinationMatch& Best) const = 0;
  virtual void SearchScaledCombinations(const TScaledMatchParameters& Params,
                                        TScaledCombinationMatch& Best) const = 0;
  // Sets Target from the others by the formula or its inverse; False (nothing changed) for a target
  // beyond the component count or an arithmetic fault. Unphysical results are returned with True.
  virtual bool SolveValue(double& A, double& B, double& C, double& D, double& R, TSolveTarget Target) const;

  uint32_t GetComponentCount() const { return ConfigurationClassOps(ClassType()).ComponentCount; }
  int64_t GetMaxBaseVariation(TValueGranularity Granularity) const;

  // The best combination of SimulationValues as they are; False (outputs unwritten) for an empty set.
  bool Simulate(const TDecimal& TargetValue, const TESerieValues& SimulationValues, TDecimal& A, TDecimal& B,
                TDecimal& C, TDecimal& D, TDecimal& ComboResult, double& Diff) const;
  // The best combination in one decade, each value counted one decade down, at, or up from the target's
  // as far as AvailableItems (nil: everything) holds it; nodes with powers of ten.
  bool ESeriesSimulate(const TDecimal& TargetValue, const TESerieValues& SimulationValues,
                       const TESerieValues* AvailableItems, TSerieNode*& A, TSerieNode*& B, TSerieNode*& C,
                       TSerieNode*& D, int16_t& ScaleA, int16_t& ScaleB, int16_t& ScaleC, int16_t& ScaleD,
                       TDecimal& ComboResult, double& Diff) const;
  // Re-solves one component at a time for the target, in every order, moving each to the nearest value
  // of Values (or of ESerie when Values is nil); keeps the best below the incoming Diff. Neither given:
  // EElecUtilsInvalidOperation.
  bool RefineValues(const TDecimal& TargetValue, const TSerie* ESerie, TESerieValues* Values, TDecimal& A,
                    TDecimal& B, TDecimal& C, TDecimal& D, TDecimal& R, double& Diff) const;
};

class TConfig1 : public TBaseComponentConfiguration {
  VESK_CLASS(TConfig1, TBaseComponentConfiguration)
  TQuantity GetValue(const TQuantity& A) const { return A; }
};
class TConfig2 : public TBaseComponentConfiguration {
  VESK_CLASS(TConfig2, TBaseComponentConfiguration)
  virtual double GetValueE(double A, double B) const = 0;
  virtual TQuantity GetValue(const TQuantity& A, const TQuantity& B) const = 0;
};
class TConfig3 : public TBaseComponentConfiguration {
  VESK_CLASS(TConfig3, TBaseComponentConfiguration)
  virtual double GetValueE(double A, double B, double C) const = 0;
  virtual TQuantity GetValue(const TQuantity& A, const TQuantity& B, const TQuantity& C) const = 0;
};
class TConfig4 : public TBaseComponentConfiguration {
  VESK_CLASS(TConfig4, TBaseComponentConfiguration)
  virtual double GetValueE(double A, double B, double C, double D) const = 0;
  virtual TQuantity GetValue(const TQuantity& A, const TQuantity& B, const TQuantity& C,
                             const TQuantity& D) const = 0;
};

class TConfigA final : public TConfig1 {
  VESK_CLASS(TConfigA, TConfig1)
  TConfigA() = default;
  void SearchCombinations(const TMatchParameters& Params, TCombinationMatch& Best) const override;
  void SearchScaledCombinations(const TScaledMatchParameters& Params,
                                TScaledCombinationMatch& Best) const override;
  bool SolveValue(double& A, double& B, double& C, double& D, double& R, TSolveTarget Target) const override;
};

// The group classes: the topologies whose components can be exchanged share one enumeration.
#define VESK_ELEC_GROUP(Name, Parent) \
  class Name : public Parent {        \
    VESK_CLASS(Name, Parent)          \
  };
VESK_ELEC_GROUP(TConfig2_gAB, TConfig2)
VESK_ELEC_GROUP(TConfig3_gABC, TConfig3)
VESK_ELEC_GROUP(TConfig3_gAB, TConfig3)
VESK_ELEC_GROUP(TConfig4_gABCD, TConfig4)
VESK_ELEC_GROUP(TConfig4_gAB_gCD, TConfig4)
VESK_ELEC_GROUP(TConfig4_gAB, TConfig4)
VESK_ELEC_GROUP(TConfig4_gABC, TConfig4)
VESK_ELEC_GROUP(TConfig4_gABgCD, TConfig4)
#undef VESK_ELEC_GROUP

// The value classes: one formula each (uclsESerieCombosConfigs.cpp).
#define VESK_ELEC_VALUE_COMMON(Name, Group)                                                          \
  VESK_CLASS(Name, Group)                                                                            \
  Name() = default;                                                                                  \
  void SearchCombinations(const TMatchParameters& Params, TCombinationMatch& Best) const override;   \
  void SearchScaledCombinations(const TScaledMatchParameters& Params, TScaledCombinationMatch& Best) \
      const override;                                                                                \
  bool SolveValue(double& A, double& B, double& C, double& D, double& R, TSolveTarget Target) const override;
#define VESK_ELEC_VALUE2(Name, Group)                                          \
  class Name final : public Group {                                            \
    VESK_ELEC_VALUE_COMMON(Name, Group)                                        \
    double GetValueE(double A, double B) const override;                       \
    TQuantity GetValue(const TQuantity& A, const TQuantity& B) const override; \
  };
#define VESK_ELEC_VALUE3(Name, Group)                                                              \
  class Name final : public Group {                                                                \
    VESK_ELEC_VALUE_COMMON(Name, Group)                                                            \
    double GetValueE(double A, double B, double C) const override;                                 \
    TQuantity GetValue(const TQuantity& A, const TQuantity& B, const TQuantity& C) const override; \
  };
#define VESK_ELEC_VALUE4(Name, Group)                                              \
  class Name final : public Group {                                                \
    VESK_ELEC_VALUE_COMMON(Name, Group)                                            \
    double GetValueE(double A, double B, double C, double D) const override;       \
    TQuantity GetValue(const TQuantity& A, const TQuantity& B, const TQuantity& C, \
                       const TQuantity& D) const override;                         \
  };
VESK_ELEC_VALUE2(TConfigAsB, TConfig2_gAB)
VESK_ELEC_VALUE2(TConfigApB, TConfig2_gAB)
VESK_ELEC_VALUE3(TConfigAsBsC, TConfig3_gABC)
VESK_ELEC_VALUE3(TConfigApBpC, TConfig3_gABC)
VESK_ELEC_VALUE3(TConfigApBsC, TConfig3_gAB)
VESK_ELEC_VALUE3(TConfigAssBpC, TConfig3_gAB)
VESK_ELEC_VALUE4(TConfigAsBsCsD, TConfig4_gABCD)
VESK_ELEC_VALUE4(TConfigApBpCpD, TConfig4_gABCD)
VESK_ELEC_VALUE4(TConfigApBsCsD, TConfig4_gAB_gCD)
VESK_ELEC_VALUE4(TConfigAssBpCpD, TConfig4_gAB_gCD)
VESK_ELEC_VALUE4(TConfigAssBpCsD, TConfig4_gAB)
VESK_ELEC_VALUE4(TConfigAppBssCpD, TConfig4_gAB)
VESK_ELEC_VALUE4(TConfigAssBssCpD, TConfig4_gABC)
VESK_ELEC_VALUE4(TConfigApBpCsD, TConfig4_gABC)
VESK_ELEC_VALUE4(TConfigAssBpCssD, TConfig4_gABgCD)
VESK_ELEC_VALUE4(TConfigApBsCpD, TConfig4_gABgCD)
#undef VESK_ELEC_VALUE2
#undef VESK_ELEC_VALUE3
#undef VESK_ELEC_VALUE4
#undef VESK_ELEC_VALUE_COMMON

// The dual topology (series and parallel exchanged); a value beyond the last raises EElecUtilsInvalidValue.
T4CompConfig CompConfigInverse(T4CompConfig Config);
// The duals of a set of topologies given as bits (bit k: ordinal k); bits above 16 are dropped.
constexpr uint64_t CompConfigFlagsInverse(uint64_t Flags) noexcept {
  return (Flags & 0x1) | ((Flags & 0xAAAA) << 1) | ((Flags & 0x15554) >> 1);
}
// The class of a topology, and a new object of it (the caller owns it).
TClass CompConfigClass(T4CompConfig Config);
TBaseComponentConfiguration* CreateCompConfigObject(T4CompConfig Config);

// ---- refinement records --------------------------------------------------------------------------------

struct TSolveItemRecord;
using PSolveItemRecord = TSolveItemRecord*;
struct TSolveItemRecord {
  TSolveTargets RecEnabledTargets;
  double RecTargets[5];  // A, B, C, D, R
  TDecimal RecTargetsD[5];
  PSolveItemRecord RecNext;
};

class TSolveItemRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TSolveItemRecordAllocater, TRecordAllocater)
  TSolveItemRecordAllocater(uint32_t MaxPageSize, TRecordAlignment RecordAlignment,
                            TRecordPoolLevel PoolLevel)
      : TRecordAllocater(sizeof(TSolveItemRecord), MaxPageSize, RecordAlignment, PoolLevel) {}
  PSolveItemRecord New() { return static_cast<PSolveItemRecord>(TRecordAllocater::New()); }
  PSolveItemRecord NewCopy(PSolveItemRecord Source);

 protected:
  void InitRecord(void* Data) override;
};

}  // namespace Vesk

VESK_DECLARE_TYPEINFO(Vesk::TValueGranularity)
VESK_DECLARE_TYPEINFO(Vesk::TValueSets)
VESK_DECLARE_TYPEINFO(Vesk::T4CompConfig)
