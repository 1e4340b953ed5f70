// The searches against a plain reading of their definition: every combination of the group's
// enumeration in order, every allowed shift scored with the division, the first smallest error kept.
// The searches skip combinations that cannot win and stop walks early; they must find the same winner.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "ElecTestSupport.h"
#include "ElecUtils/uclsESerieCombos.h"

namespace Vesk {
namespace {

// Best result of the plain walk: the four links (unused ones stay nullptr), the shift, the error
// and the combined value. Found tells whether any allowed combination was scored.
struct TRefBest {
  PSerieValueLink L[4] = {};
  TInputAvailability Shift = TInputAvailability::NoScaling;
  double Diff = 0, Value = 0;
  bool Found = false;
};

// Starts[K]: -1 "any", otherwise "from" position Starts[K]; position 0 from the head.
void RefWalk(int N, const std::array<int, 4>& Starts, int K, PSerieValueLink Head, PSerieValueLink (&L)[4],
             const TBaseComponentConfiguration& Cfg, const TInputAvailabilitySet* Mapping,
             const double (&T)[3], TRefBest& Best) {
  if (K == N) {
    // The masks of all chosen links are ANDed, so a shift is scored only when every value is
    // available at it.
    TInputAvailabilitySet A = 0xFF;
    double V[4] = {};
    for (int I = 0; I < N; ++I) {
      A &= Mapping[L[I]->RecIndex];
      V[I] = L[I]->RecValueE;
    }
    double X = 0, R = 0;
    double C[4] = {V[0], V[1], V[2], V[3]};
    // SolveValue may fail for a single component; the single value then stands for the
    // combination.
    EXPECT_TRUE(Cfg.SolveValue(C[0], C[1], C[2], C[3], R, TSolveTarget::R) || N == 1);
    X = N == 1 ? V[0] : R;
    const TInputAvailability Shifts[3] = {TInputAvailability::ScaledDown, TInputAvailability::NoScaling,
                                          TInputAvailability::ScaledUp};
    for (int S = 0; S < 3; ++S) {
      if (!(A & AvailabilityBit(Shifts[S]))) continue;
      // The error is symmetric by ratio: the larger value over the smaller minus 1.
      const double Err = T[S] > X ? T[S] / X - 1 : X / T[S] - 1;
      // Only a strictly smaller error replaces the best, so the first smallest one in enumeration
      // order is kept.
      if (!Best.Found || Err < Best.Diff) Best = {{L[0], L[1], L[2], L[3]}, Shifts[S], Err, X, true};
    }
    return;
  }
  // Starts[K] = -1 restarts at the head. Otherwise component K begins at the link chosen for
  // component Starts[K], so AsB with {0, 0, ...} walks B from A onward and never scores a mirrored
  // pair.
  for (PSerieValueLink P = (K == 0 || Starts[K] < 0) ? Head : L[Starts[K]]; P; P = P->RecNext) {
    L[K] = P;
    RefWalk(N, Starts, K + 1, Head, L, Cfg, Mapping, T, Best);
  }
}

struct TGroupCase {
  T4CompConfig Config;
  std::array<int, 4> Starts;
};

TEST(SearchCrossCheck, ScaledSearchesFindTheFirstSmallestErrorOfThePlainEnumeration) {
  using enum T4CompConfig;
  const TGroupCase Groups[] = {
      {A, {0, 0, 0, 0}},          {AsB, {0, 0, 0, 0}},         {ApB, {0, 0, 0, 0}},
      {AsBsC, {0, 0, 1, 0}},      {ApBpC, {0, 0, 1, 0}},       {ApBsC, {0, 0, -1, 0}},
      {AssBpC, {0, 0, -1, 0}},    {AsBsCsD, {0, 0, 1, 2}},     {ApBsCsD, {0, 0, -1, 2}},
      {AssBpCsD, {0, 0, -1, -1}}, {AppBssCpD, {0, 0, -1, -1}}, {ApBpCsD, {0, 0, 1, -1}},
      {AssBpCssD, {0, 0, 0, 2}},  {ApBsCpD, {0, 0, 0, 2}}};
  TESerieValuesManager M;
  // A few values over three decades, the E12 set, and a stock that holds some of them at some decades.
  TESerieValues* Small = M.NewSerieValues();
  Small->AddSerie(TESerie::E3);
  Small->AddSerie(TESerie::E6);
  Small->AddSerie(TESerie::E3);
  TESerieValues* E12 = M.GetValueSetsValues(TValueSets(4));
  TESerieValues* Stock = M.NewSerieValues();
  Stock->BeginUpdate();
  for (const char16_t* V : {u"1", u"2.2", u"15", u"330", u"4700", u"68000", u"0.47", u"100"})
    Stock->AddSerieValue(ElecTest::Dec(V));
  Stock->EndUpdate();
  const char16_t* Targets[] = {u"1", u"4.7", u"2.5", u"123", u"9.99", u"3333", u"0.05", u"70000"};
  for (const TGroupCase& G : Groups) {
    std::unique_ptr<TBaseComponentConfiguration> Cfg(CreateCompConfigObject(G.Config));
    const int N = static_cast<int>(Cfg->GetComponentCount());
    for (TESerieValues* Values : {Small, E12}) {
      if (N == 4 && Values == E12)
        continue;  // 36^4 combinations of the plain walk: enough with the small set
      for (const TESerieValues* Available :
           {static_cast<const TESerieValues*>(nullptr), static_cast<const TESerieValues*>(Stock)})
        for (const char16_t* TargetText : Targets) {
          SCOPED_TRACE(ToUTF8(Cfg->ClassName()) + " " + ToUTF8(UnicodeString(TargetText)) +
                       (Available ? " with stock" : "") + (Values == E12 ? " E12" : " small"));
          const TDecimal Target = ElecTest::Dec(TargetText);
          int16_t TS;
          const double T = DecimalToExtended(ExtractDecimalScale(Target, TS));
          const TAvailabilityMapping Mapping = Available ? Values->GetAvailabilityMapping(*Available, TS)
                                                         : Values->GetFullAvailabilityMapping();
          TRefBest Ref;
          PSerieValueLink L[4] = {};
          // Indexed like Shifts: ScaledDown is scored against T x 10, NoScaling against T and
          // ScaledUp against T x 0.1.
          const double Ts[3] = {T * 10, T, T * 0.1};
          RefWalk(N, G.Starts, 0, Values->ValuesHead(), L, *Cfg, Mapping.data(), Ts, Ref);

          // The search takes the same mapping and head; its scaled targets come in the order T x
          // 0.1 then T x 10.
          TScaledMatchParameters P{Mapping.data(), T, T * 0.1, T * 10, 0, 0, Values->ValuesHead()};
          TScaledCombinationMatch Best;
          Cfg->SearchScaledCombinations(P, Best);
          // Both sides must first agree on whether any combination exists at all.
          ASSERT_EQ(Best.A != nullptr, Ref.Found);
          if (!Ref.Found) continue;
          EXPECT_EQ(Best.A, Ref.L[0]);
          EXPECT_EQ(Best.B, Ref.L[1]);
          EXPECT_EQ(Best.C, Ref.L[2]);
          EXPECT_EQ(Best.D, Ref.L[3]);
          EXPECT_EQ(Best.Availability, Ref.Shift);
          // Compared exactly, since both sides divide the same doubles in the same way.
          EXPECT_EQ(Best.Diff, Ref.Diff);

          // The unscaled search over the same values against the one-decade target.
          TCombinationMatch Plain;
          Cfg->SearchCombinations(TMatchParameters{T, Values->ValuesHead()}, Plain);
          TRefBest RefPlain;
          // Every value is marked available only unscaled, so the walk scores T alone, as the
          // unscaled search does.
          const TAvailabilityMapping Only =
              TAvailabilityMapping(Values->Count(), AvailabilityBit(TInputAvailability::NoScaling));
          RefWalk(N, G.Starts, 0, Values->ValuesHead(), L, *Cfg, Only.data(), Ts, RefPlain);
          EXPECT_EQ(Plain.A, RefPlain.L[0]);
          EXPECT_EQ(Plain.B, RefPlain.L[1]);
          EXPECT_EQ(Plain.C, RefPlain.L[2]);
          EXPECT_EQ(Plain.D, RefPlain.L[3]);
          EXPECT_EQ(Plain.Diff, RefPlain.Diff);
        }
    }
  }
}

}  // namespace
}  // namespace Vesk
