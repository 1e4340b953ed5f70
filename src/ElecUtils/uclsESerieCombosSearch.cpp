// The three searches of a configuration: Simulate (the values of one set as they are), ESeriesSimulate
// (one decade, each value counted a decade down, at, or up as the stock allows) and RefineValues
// (component by component, exactly solved and moved to the nearest allowed value).
#include <cmath>
#include <cstring>

#include "ElecUtils/cnstResourceStrings.h"
#include "ElecUtils/uclsESerieCombos.h"
#include "ElecUtils/uclsExceptions.h"

namespace Vesk {

// Zeroes the whole record, so every field of a new solve item, including the RecNext link, starts
// at zero.
void TSolveItemRecordAllocater::InitRecord(void* Data) { std::memset(Data, 0, sizeof(TSolveItemRecord)); }

// Copies the source byte for byte into a fresh pool record. The copy keeps the source's RecNext
// until the caller resets it, which RefineValues does at once.
PSolveItemRecord TSolveItemRecordAllocater::NewCopy(PSolveItemRecord Source) {
  PSolveItemRecord R = New();
  std::memcpy(static_cast<void*>(R), Source, sizeof(TSolveItemRecord));
  return R;
}

namespace {
TDecimal ValueOfLink(PSerieValueLink L) {
  return ScaleDecimal(L->RecUnscaledValue, static_cast<int16_t>(L->RecScale));
}
}  // namespace

// Searches the set's combinations against the target as a floating value. It returns false when no
// match has a first component, and then writes no output. B, C and D are written only when the
// best match uses them, so any others keep the caller's values.
bool TBaseComponentConfiguration::Simulate(const TDecimal& TargetValue, const TESerieValues& SimulationValues,
                                           TDecimal& A, TDecimal& B, TDecimal& C, TDecimal& D,
                                           TDecimal& ComboResult, double& Diff) const {
  TCombinationMatch Best;
  const TMatchParameters Params{DecimalToExtended(TargetValue), SimulationValues.ValuesHead()};
  SearchCombinations(Params, Best);
  if (!Best.A) return false;
  ComboResult = TDecimal::Create(Best.Value);
  Diff = Best.Diff;
  A = ValueOfLink(Best.A);
  if (Best.B) B = ValueOfLink(Best.B);
  if (Best.C) C = ValueOfLink(Best.C);
  if (Best.D) D = ValueOfLink(Best.D);
  return true;
}

bool TBaseComponentConfiguration::ESeriesSimulate(
    const TDecimal& TargetValue, const TESerieValues& SimulationValues, const TESerieValues* AvailableItems,
    TSerieNode*& A, TSerieNode*& B, TSerieNode*& C, TSerieNode*& D, int16_t& ScaleA, int16_t& ScaleB,
    int16_t& ScaleC, int16_t& ScaleD, TDecimal& ComboResult, double& Diff) const {
  // Clears all four node outputs, so a component the best match does not use comes back null. Its
  // scale output is left as it was.
  A = B = C = D = nullptr;
  TScaledCombinationMatch Best;
  int16_t TS;
  // Splits the target into the scale TS and the value N. The search runs on N, and TS is added
  // back through Shift below.
  const TDecimal N = ExtractDecimalScale(TargetValue, TS);
  // With a stock list, availability is worked out relative to the target's scale TS. Without one,
  // every value of the set counts as available.
  const TAvailabilityMapping Mapping = AvailableItems
                                           ? SimulationValues.GetAvailabilityMapping(*AvailableItems, TS)
                                           : SimulationValues.GetFullAvailabilityMapping();
  TScaledMatchParameters Params;
  Params.AvailabilityMapping = Mapping.data();
  Params.Target = DecimalToExtended(N);
  // The target one decade down and one decade up lets the single set be matched against three
  // decades.
  Params.TargetDownScale = Params.Target * 0.1;
  Params.TargetUpScale = Params.Target * 10;
  // These bounds are a factor of 10 apart and centred geometrically on the target. A target of 4.7
  // gives a high bound of about 14.86 and a low bound of about 1.486.
  Params.TargetHighBound = Params.Target * std::sqrt(10.0);
  Params.TargetLowBound = Params.TargetHighBound * 0.1;
  Params.ValuesHead = SimulationValues.ValuesHead();
  SearchScaledCombinations(Params, Best);
  if (!Best.A) return false;
  // With TS = 3, an Availability of 2 gives Shift 3 and an Availability of 1 gives Shift 2. The
  // result and each component scale are moved by Shift.
  const auto Shift = static_cast<int16_t>(TS + static_cast<int16_t>(Best.Availability) - 2);
  ComboResult = ScaleDecimal(TDecimal::Create(Best.Value), Shift);
  Diff = Best.Diff;
  // Takes the link's node and adds Shift to its scale. A null link leaves both outputs as they
  // are, with the node already null.
  auto Put = [Shift](PSerieValueLink L, TSerieNode*& Node, int16_t& Scale) {
    if (!L) return;
    Node = L->RecSerieNode;
    Scale = static_cast<int16_t>(Shift + L->RecScale);
  };
  Put(Best.A, A, ScaleA);
  Put(Best.B, B, ScaleB);
  Put(Best.C, C, ScaleC);
  Put(Best.D, D, ScaleD);
  return true;
}

bool TBaseComponentConfiguration::RefineValues(const TDecimal& TargetValue, const TSerie* ESerie,
                                               TESerieValues* Values, TDecimal& A, TDecimal& B, TDecimal& C,
                                               TDecimal& D, TDecimal& R, double& Diff) const {
  // Solved values must be snapped to either a value set or a series. When both are given, Values
  // is used.
  if (!Values && !ESerie)
    throw EElecUtilsInvalidOperation(ElecUtils::SMissingArgument,
                                     {UnicodeString(u"RefineValues"), UnicodeString(u"ESerie")});
  constexpr double cTiny = 1e-9;
  constexpr int cR = static_cast<int>(TSolveTarget::R);
  TSolveItemRecordAllocater Pool(65536, alNativeSize, plGlobal);
  const double T = DecimalToExtended(TargetValue);
  const uint32_t Components = GetComponentCount();

  PSolveItemRecord Root = Pool.New();
  // Sets one enable bit per component, so three components give the mask 0b111. Each component can
  // be solved at most once along any chain of refinements.
  Root->RecEnabledTargets = static_cast<TSolveTargets>((1u << Components) - 1);
  // Only the first four entries are read; the null fifth entry is never dereferenced.
  const TDecimal* In[5] = {&A, &B, &C, &D, nullptr};
  for (int K = 0; K < 4; ++K) Root->RecTargetsD[K] = *In[K];
  Root->RecTargetsD[cR] = TDecimal::Create(T);
  // RecTargets mirrors the decimals as doubles for SolveValue. Slot cR holds the target.
  for (int K = 0; K < 5; ++K) Root->RecTargets[K] = DecimalToExtended(Root->RecTargetsD[K]);

  PSolveItemRecord Best = nullptr;
  PSolveItemRecord Tail = Root;
  // Walks the records breadth-first. Each record appends, at Tail, one child per component that is
  // still enabled, and the loop reaches those children in turn. It ends because every child has
  // one fewer enabled bit than its parent.
  for (PSolveItemRecord Cur = Root; Cur; Cur = Cur->RecNext) {
    for (int I = 0; I < 4; ++I) {
      if (!(Cur->RecEnabledTargets & (1u << I))) continue;
      PSolveItemRecord New = Pool.NewCopy(Cur);
      New->RecNext = nullptr;
      double* V = New->RecTargets;
      // Resets R to the target before solving for component I, because the copy carries the R that
      // its parent achieved.
      V[cR] = T;
      if (!SolveValue(V[0], V[1], V[2], V[3], V[cR], static_cast<TSolveTarget>(I))) continue;
      const double Solved = V[I];
      TDecimal& Component = New->RecTargetsD[I];
      // A non-positive solution is kept as a tiny positive value rather than dropped.
      if (Solved <= 0) {
        Component = TDecimal::Create(cTiny);
      } else if (Values) {
        // When MatchNode finds nothing, the component keeps the value copied from the parent.
        if (PSerieValueLink L = Values->MatchNode(TDecimal::Create(Solved), TMatchValueKind::Closest))
          Component = L->RecValue;
      } else {
        TDecimal Matched;
        ESerie->MatchNode(TDecimal::Create(Solved), TMatchValueKind::Closest, Matched);
        Component = Matched;
      }
      V[I] = DecimalToExtended(Component);
      // Disables this component so that no descendant solves it again.
      New->RecEnabledTargets = static_cast<TSolveTargets>(New->RecEnabledTargets & ~(1u << I));
      // Recomputes the circuit's actual R with the snapped value. A child whose solve fails here
      // or at the first solve, or whose R is not positive, is never appended.
      if (!SolveValue(V[0], V[1], V[2], V[3], V[cR], TSolveTarget::R) || !(V[cR] > 0)) continue;
      New->RecTargetsD[cR] = TDecimal::Create(V[cR]);
      Tail->RecNext = New;
      Tail = New;
      const double Rnew = V[cR];
      // The relative error is the same measure in either direction. A target of 100 with R = 98
      // gives 100/98 − 1 ≈ 0.0204, and R = 102 gives 0.02.
      const double Err = T > Rnew ? T / Rnew - 1 : Rnew / T - 1;
      // The caller's Diff is the starting bar. Only a child that beats it can become Best, and
      // Diff ends as the best error found.
      if (Err < Diff) {
        Diff = Err;
        Best = New;
      }
    }
  }
  if (!Best) return false;
  bool Changed = false;
  // Compares only the first Components values. The result is false when the best chain gives back
  // the starting values.
  for (uint32_t K = 0; K < Components; ++K) Changed |= !(Best->RecTargetsD[K] == Root->RecTargetsD[K]);
  if (!Changed) return false;
  A = Best->RecTargetsD[0];
  B = Best->RecTargetsD[1];
  C = Best->RecTargetsD[2];
  D = Best->RecTargetsD[3];
  R = Best->RecTargetsD[cR];
  return true;
}

}  // namespace Vesk
