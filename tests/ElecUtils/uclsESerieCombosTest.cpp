/*
 * Exercises E-series value sets, component configurations and combination searches through their
 * public behaviour. Sets come from a TESerieValuesManager, filled either by AddSerieValue calls
 * between BeginUpdate and EndUpdate (SetOf) or by AddSerie. They are read back as a sorted linked
 * list (SetValues), and the manager frees every set with itself. Configuration tests check
 * combination counts, granularity limits, solving for one component and the dual of each topology.
 * Search tests run Simulate, ESeriesSimulate and RefineValues on small sets whose winner can be
 * worked out by hand.
 */
#include "ElecUtils/uclsESerieCombos.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ElecTestSupport.h"
#include "ElecUtils/uclsExceptions.h"
#include "Utils/uclsIntegerLists.h"

namespace Vesk {
namespace {

using ElecTest::Dec;

// Follows RecNext from the head, so the vector has the set's order, which is ascending once
// EndUpdate has sorted it.
std::vector<TDecimal> SetValues(const TESerieValues& S) {
  std::vector<TDecimal> V;
  for (PSerieValueLink L = S.ValuesHead(); L; L = L->RecNext) V.push_back(L->RecValue);
  return V;
}

// A set of the values given, in one update.
TESerieValues* SetOf(TESerieValuesManager& M, std::initializer_list<const char16_t*> Values) {
  // The set belongs to M and is freed with it, so callers never delete it.
  TESerieValues* S = M.NewSerieValues();
  S->BeginUpdate();
  for (const char16_t* V : Values) S->AddSerieValue(Dec(V));
  S->EndUpdate();
  return S;
}

// Returns the message of an E raised by F as UTF-8. Other exceptions pass through, and when
// nothing is raised it returns a text that no expected message equals.
template <class E>
std::string MessageOf(auto&& F) {
  try {
    F();
  } catch (const E& X) {
    return ToUTF8(X.Message());
  }
  return "(nothing raised)";
}

// ---- value sets ----------------------------------------------------------------------------------------

TEST(ESerieValues, AddSerieValueTellsE24ValuesAndTakesNodesFromE192) {
  TESerieValuesManager M;
  TESerieValues* S = M.NewSerieValues();
  // Adding outside an update is refused with an exception, not with a false result.
  EXPECT_EQ(MessageOf<EElecUtilsInvalidOperation>([&] { S->AddSerieValue(Dec(u"4.7")); }),
            "Not in updating state");
  S->BeginUpdate();
  // Only an E24 value returns true. 4.75 is not in E24 but still gets its E192 node, while 4.8 and
  // zero get no node. All four are added anyway, as the count of 4 shows.
  EXPECT_TRUE(S->AddSerieValue(Dec(u"4.7")));
  EXPECT_FALSE(S->AddSerieValue(Dec(u"4.75")));
  EXPECT_FALSE(S->AddSerieValue(Dec(u"4.8")));
  EXPECT_FALSE(S->AddSerieValue(TDecimal{}));
  S->EndUpdate();
  ASSERT_EQ(S->Count(), 4u);
  PSerieValueLink L = S->ValuesHead();
  // Sorted by EndUpdate, so zero comes first and 4.8 comes last.
  EXPECT_TRUE(L->RecValue.IsZero());
  EXPECT_EQ(L->RecSerieNode, nullptr);
  L = L->RecNext;
  EXPECT_EQ(L->RecSerieNode, GetESerie(TESerie::E24)->FindNode(Dec(u"4.7")));
  L = L->RecNext;
  EXPECT_EQ(L->RecSerieNode, GetESerie(TESerie::E192)->FindNode(Dec(u"4.75")));
  L = L->RecNext;
  EXPECT_EQ(L->RecSerieNode, nullptr);
}

TEST(ESerieValues, EndUpdateSortsAndKeepsTheFirstOfEqualValues) {
  TESerieValuesManager M;
  TESerieValues* S = M.NewSerieValues();
  S->BeginUpdate();
  S->AddSerieValue(Dec(u"2.2"));
  const PSerieValueLink First22 = S->ValuesHead();
  S->AddSerieValue(Dec(u"1.0"));
  // Nested update: the inner EndUpdate leaves the set updating and unsorted, so sorting and
  // dropping duplicates wait for the outer one.
  S->BeginUpdate();
  // 2.20 equals 2.2 as a decimal. The duplicate is dropped, and the link added first survives, as
  // First22 shows below.
  S->AddSerieValue(Dec(u"2.20"));
  S->EndUpdate();
  EXPECT_TRUE(S->IsUpdating());
  EXPECT_EQ(S->ValuesHead(), First22);  // not sorted yet
  S->EndUpdate();
  EXPECT_EQ(SetValues(*S), (std::vector<TDecimal>{Dec(u"1"), Dec(u"2.2")}));
  EXPECT_EQ(S->Count(), 2u);
  // Sorting renumbers RecIndex from zero and relinks RecPrevious and RecNext.
  EXPECT_EQ(S->ValuesHead()->RecIndex, 0u);
  EXPECT_EQ(S->ValuesHead()->RecNext, First22);
  EXPECT_EQ(First22->RecIndex, 1u);
  EXPECT_EQ(First22->RecPrevious, S->ValuesHead());
  // A third EndUpdate has no BeginUpdate to match.
  EXPECT_EQ(MessageOf<Exception>([&] { S->EndUpdate(); }), "Not in updating state");
  // The base class, not one of the calculator's.
  try {
    // Catch order matters here: a calculator exception would be caught first and fail the test,
    // while the base Exception is the one expected.
    S->EndUpdate();
  } catch (const EElecUtilsException&) {
    ADD_FAILURE() << "EndUpdate raised a calculator exception";
  } catch (const Exception&) {}
}

TEST(ESerieValues, AddSerieDecadesAndTheirLinks) {
  TESerieValuesManager M;
  TESerieValues* S = M.NewSerieValues();
  // AddSerie needs no BeginUpdate. Adding E3 twice extends the set by a second decade instead of
  // duplicating it, giving values from 1 to 47.
  S->AddSerie(TESerie::E3);
  S->AddSerie(TESerie::E3);
  EXPECT_EQ(SetValues(*S),
            (std::vector<TDecimal>{Dec(u"1"), Dec(u"2.2"), Dec(u"4.7"), Dec(u"10"), Dec(u"22"), Dec(u"47")}));
  // The fourth link, value 10.
  PSerieValueLink Ten = S->ValuesHead()->RecNext->RecNext->RecNext;
  // RecDownScaled and RecUpScaled join values one decade apart: 10 goes down to 1 and 1 goes up to
  // 10. RecScale 1 marks 10 as lying in the decade above.
  EXPECT_EQ(Ten->RecDownScaled, S->ValuesHead());
  EXPECT_EQ(S->ValuesHead()->RecUpScaled, Ten);
  EXPECT_EQ(Ten->RecScale, 1);
  EXPECT_EQ(Ten->RecIndex, 3u);
  EXPECT_EQ(Ten->RecPrevious->RecValue, Dec(u"4.7"));
}

TEST(ESerieValues, MatchNodeOnTheGeometricMean) {
  using enum TMatchValueKind;
  TESerieValuesManager M;
  TESerieValues* S = SetOf(M, {u"1.0", u"4.7"});
  // Closest compares by ratio, so the boundary is the geometric mean sqrt(1 x 4.7) ≈ 2.168. 2.2
  // lies above it and goes to 4.7; 2.16 lies below it and goes to 1.
  EXPECT_EQ(S->MatchNode(Dec(u"2.2"), Closest)->RecValue, Dec(u"4.7"));
  EXPECT_EQ(S->MatchNode(Dec(u"2.16"), Closest)->RecValue, Dec(u"1"));
  // Nothing lies at or below 0.5, and nothing at or above 9, so these kinds return nullptr instead
  // of the nearest value.
  EXPECT_EQ(S->MatchNode(Dec(u"0.5"), LessOrEqual), nullptr);
  EXPECT_EQ(S->MatchNode(Dec(u"9"), MoreOrEqual), nullptr);
  EXPECT_EQ(S->MatchNode(Dec(u"4.7"), LessOrEqual)->RecValue, Dec(u"4.7"));
  // A kind outside the enumeration matches only an equal value.
  EXPECT_EQ(S->MatchNode(Dec(u"4.7"), static_cast<TMatchValueKind>(7))->RecValue, Dec(u"4.7"));
  EXPECT_EQ(S->MatchNode(Dec(u"3"), static_cast<TMatchValueKind>(7)), nullptr);
  TESerieValues* T = SetOf(M, {u"1.0", u"4.0"});
  // sqrt(1 x 4) = 2 sits exactly on the mean, and the tie goes to the lower value.
  EXPECT_EQ(T->MatchNode(Dec(u"2"), Closest)->RecValue, Dec(u"1"));
  // A match after a change sees the new values.
  T->BeginUpdate();
  T->AddSerieValue(Dec(u"2.1"));
  T->EndUpdate();
  // 2.1, added later, wins, so matching reads the list as it is after the update.
  EXPECT_EQ(T->MatchNode(Dec(u"2"), Closest)->RecValue, Dec(u"2.1"));
  EXPECT_EQ(M.NewSerieValues()->MatchNode(Dec(u"2"), Closest), nullptr);
}

TEST(ESerieValues, AvailabilityMapping) {
  TESerieValuesManager M;
  TESerieValues* S = SetOf(M, {u"1.0", u"10"});
  TESerieValues* Stock = SetOf(M, {u"10"});
  // Scale 0, with a stock holding only 10: for S's value 1 the stock has it one decade up
  // (ScaledUp), and for 10 it has it unscaled (NoScaling).
  const TAvailabilityMapping A = S->GetAvailabilityMapping(*Stock, 0);
  ASSERT_EQ(A.size(), 2u);
  EXPECT_EQ(A[0], AvailabilityBit(TInputAvailability::ScaledUp));
  EXPECT_EQ(A[1], AvailabilityBit(TInputAvailability::NoScaling));
  // Without a stock, every value gets the same entry, one entry per value.
  EXPECT_EQ(S->GetFullAvailabilityMapping(), TAvailabilityMapping(2, 0x0E));
}

TEST(ESerieValuesManager, PredefinedSets) {
  TESerieValuesManager M;
  // Predefined sets are cached, so a second request returns the same object.
  TESerieValues* S = M.GetValueSetsValues(TValueSets(4));
  EXPECT_EQ(S, M.GetValueSetsValues(TValueSets(4)));
  // Set 4 holds 36 values from 0.1 to 82, with RecScale -1 on the lowest values and 1 on the
  // highest.
  ASSERT_EQ(S->Count(), 36u);
  EXPECT_EQ(S->ValuesHead()->RecValue, Dec(u"0.1"));
  EXPECT_EQ(S->ValuesHead()->RecScale, -1);
  PSerieValueLink Last = S->ValuesHead();
  while (Last->RecNext) Last = Last->RecNext;
  EXPECT_EQ(Last->RecValue, Dec(u"82"));
  EXPECT_EQ(Last->RecScale, 1);
  EXPECT_EQ(
      SetValues(*M.GetValueSetsValues(TValueSets(43))),
      (std::vector<TDecimal>{Dec(u"0.001"), Dec(u"0.01"), Dec(u"0.1"), Dec(u"1"), Dec(u"10"), Dec(u"100"),
                             Dec(u"1000"), Dec(u"10000"), Dec(u"100000"), Dec(u"1000000")}));
  // AddSerie on a predefined set throws and leaves the count unchanged, yet AddSerieValue inside
  // an update is still accepted.
  EXPECT_EQ(MessageOf<EElecUtilsException>([&] { S->AddSerie(TESerie::E3); }),
            "Cannot change a predefined value set");
  EXPECT_EQ(S->Count(), 36u);
  S->BeginUpdate();
  EXPECT_TRUE(S->AddSerieValue(Dec(u"4.7")));
  S->EndUpdate();
  EXPECT_EQ(MessageOf<EElecUtilsInvalidOperation>([&] { M.GetValueSetsValues(TValueSets(44)); }),
            "Missing valueset implementation");
  // Counts of the table, checked against the series sizes of the names.
  const uint32_t Counts[] = {576, 288, 144, 72,  36,  18,  9,   3,   1729, 1537, 1441, 1249, 1057, 865, 769,
                             721, 625, 529, 433, 385, 361, 313, 265, 217,  193,  181,  157,  133,  109, 97,
                             91,  79,  67,  55,  49,  45,  39,  33,  27,   24,   20,   16,   12,   10};
  for (int K = 0; K < cValueSetsCount; ++K) EXPECT_EQ(ValueSetsInfo(TValueSets(K)).Count, Counts[K]) << K;
  // Set 8 is really built: its link count matches the table's 1729.
  EXPECT_EQ(M.GetValueSetsValues(TValueSets(8))->Count(), 1729u);
  // A predefined set freed is made anew on the next request.
  delete M.GetValueSetsValues(TValueSets(4));
  TESerieValues* Again = M.GetValueSetsValues(TValueSets(4));
  EXPECT_EQ(Again->Count(), 36u);
  EXPECT_TRUE(Again->IsPredefined());
}

TEST(ESerieValuesManager, ValueSetsForConfigurations) {
  TESerieValuesManager M;
  TConfigA A;
  TConfigAsB AsB;
  TConfigAsBsCsD Four;
  // The set index depends on configuration, granularity and largest series. One component at Fine
  // gives set 4 (36 values) for E12 and set 7 (3 values) for E1.
  EXPECT_EQ(static_cast<int>(M.GetValueSets(A, TValueGranularity::Fine, TESerie::E12)), 4);
  EXPECT_EQ(static_cast<int>(M.GetValueSets(A, TValueGranularity::Fine, TESerie::E1)), 7);
  EXPECT_EQ(static_cast<int>(M.GetValueSets(AsB, TValueGranularity::ExtraFine, TESerie::E192)), 8);
  // 103 values at most for four components, ExtraCoarse: the first set that small is E003_E006..._E003_E001.
  EXPECT_EQ(static_cast<int>(M.GetValueSets(Four, TValueGranularity::ExtraCoarse, TESerie::E192)), 29);
  // A configuration with no components has no variation limits, so no set can be chosen for it.
  struct TNoComponents final : TBaseComponentConfiguration {
    void SearchCombinations(const TMatchParameters&, TCombinationMatch&) const override {}
    void SearchScaledCombinations(const TScaledMatchParameters&, TScaledCombinationMatch&) const override {}
  } Base;
  EXPECT_EQ(MessageOf<EElecUtilsInvalidOperation>(
                [&] { M.GetValueSets(Base, TValueGranularity::ExtraFine, TESerie::E192); }),
            "No variations");
  // GetConfigValues returns the predefined set for the index GetValueSets picks.
  EXPECT_EQ(M.GetConfigValues(A, TValueGranularity::Fine, TESerie::E12), M.GetValueSetsValues(TValueSets(4)));
}

TEST(ESerieValuesManager, PreparedSimulationValuesTakesTheNearestByRatio) {
  TESerieValuesManager M;
  TConfigAsBsCsD Four;  // 103 values at ExtraCoarse
  TESerieValues *Inc = nullptr, *Exc = nullptr;
  TESerieValues* Small = SetOf(M, {u"1", u"2", u"3", u"4", u"5"});
  // Only 5 values, well under 103, so the call returns false and Inc stays nullptr.
  EXPECT_FALSE(M.PreparedSimulationValues(Four, TValueGranularity::ExtraCoarse, *Small, Dec(u"3"), Inc, Exc));
  EXPECT_EQ(Inc, nullptr);
  // 200 values 1 .. 200: the 103 nearest to 100 by ratio go in, and no value left out is nearer than
  // the farthest one taken.
  TESerieValues* Big = M.NewSerieValues();
  Big->BeginUpdate();
  for (int K = 1; K <= 200; ++K) Big->AddSerieValue(TDecimal::Create(K));
  Big->EndUpdate();
  ASSERT_TRUE(M.PreparedSimulationValues(Four, TValueGranularity::ExtraCoarse, *Big, Dec(u"100"), Inc, Exc));
  // 103 taken plus 97 set aside account for all 200 values.
  EXPECT_EQ(Inc->Count(), 103u);
  EXPECT_EQ(Exc->Count(), 97u);
  double WorstIn = 0, BestOut = 1e300;
  for (PSerieValueLink L = Inc->ValuesHead(); L; L = L->RecNext)
    WorstIn = std::max(WorstIn, std::max(L->RecValueE / 100, 100 / L->RecValueE));
  for (PSerieValueLink L = Exc->ValuesHead(); L; L = L->RecNext)
    BestOut = std::min(BestOut, std::max(L->RecValueE / 100, 100 / L->RecValueE));
  EXPECT_LE(WorstIn, BestOut);
  // The included set comes back with its update ended.
  EXPECT_FALSE(Inc->IsUpdating());
  // Non-positive values always go aside.
  TESerieValues* WithZero = SetOf(M, {u"-1", u"0", u"1", u"2"});
  TConfigA A;
  // The excluded set keeps -1 and 0 in sorted order; the included one holds only 1 and 2.
  ASSERT_TRUE(M.PreparedSimulationValues(A, TValueGranularity::Fine, *WithZero, Dec(u"1"), Inc, Exc));
  EXPECT_EQ(SetValues(*Inc), (std::vector<TDecimal>{Dec(u"1"), Dec(u"2")}));
  EXPECT_EQ(SetValues(*Exc), (std::vector<TDecimal>{Dec(u"-1"), TDecimal{}}));
}

TEST(ESerieValues, OnlyAnOwnerMakesASetAndTheOwnerEndsThemAll) {
  // A set constructed without a manager raises an error.
  EXPECT_EQ(MessageOf<EElecUtilsInvalidOperation>([] { New<TESerieValues>(nullptr); }),
            "Class TESerieValues can only be created via an owner");
  // The shared series stay for the process: make the one the set uses before counting.
  GetESerie(TESerie::E192);
  // Counted once the shared E192 series exists, so only objects made inside the block are
  // measured.
  const std::size_t Before = TObject::LiveObjectCount();
  {
    auto M = New<TESerieValuesManager>();
    M->NewSerieValues()->AddSerie(TESerie::E192);
    M->GetValueSetsValues(TValueSets(0));
    // One set is deleted on its own before the manager goes; the count must still return to the
    // baseline.
    delete M->NewSerieValues();
  }
  // Every set made in the block went with the manager, predefined set 0 included.
  EXPECT_EQ(TObject::LiveObjectCount(), Before);
}

// ---- configurations ------------------------------------------------------------------------------------

TEST(Configurations, CombinationCountsAndBaseVariations) {
  uint64_t C = 0;
  const TConfigurationClassOps& G4ABgCD = ConfigurationClassOps(TConfig4_gABgCD::StaticClass());
  // For n values per base, C receives how many combinations the class enumerates: for 4_gABgCD, 2
  // values give 7 and 4 values give 65.
  EXPECT_TRUE(G4ABgCD.GetCombinationCount(2, 1000, C));
  EXPECT_EQ(C, 7u);
  EXPECT_TRUE(G4ABgCD.GetCombinationCount(4, 1000, C));
  EXPECT_EQ(C, 65u);
  EXPECT_TRUE(ConfigurationClassOps(TConfigAssBpCsD::StaticClass()).GetCombinationCount(2, 1000, C));
  EXPECT_EQ(C, 12u);
  // C is preset to 5. ApB over 3 values has 6 unordered pairs, above the limit of 5, so the call
  // returns false and leaves C untouched.
  C = 5;
  EXPECT_FALSE(ConfigurationClassOps(TConfigApB::StaticClass()).GetCombinationCount(3, 5, C));
  EXPECT_EQ(C, 5u);
  // A count beyond 64 bits is refused even against UINT64_MAX: 4e9 to the fourth power is about
  // 2.6e38.
  EXPECT_FALSE(
      ConfigurationClassOps(TConfigApBsCpD::StaticClass()).GetCombinationCount(4000000000u, UINT64_MAX, C));
  // Each granularity limit is the largest n within 5 * 10^(6 + g) combinations.
  const TClass Classes[] = {
      TConfigA::StaticClass(),     TConfig2_gAB::StaticClass(),   TConfig3_gABC::StaticClass(),
      TConfig3_gAB::StaticClass(), TConfig4_gABCD::StaticClass(), TConfig4_gAB_gCD::StaticClass(),
      TConfig4_gAB::StaticClass(), TConfig4_gABC::StaticClass(),  TConfig4_gABgCD::StaticClass()};
  for (TClass K : Classes) {
    const TConfigurationClassOps& Ops = ConfigurationClassOps(K);
    // The limit for granularity G is 5 x 10^(6+G): 5 million, then 50 million, and so on.
    uint64_t Limit = 5000000;
    for (int G = 0; G < cValueGranularityCount; ++G, Limit *= 10) {
      // One component at ExtraFine allows more values than a base count (32 bits) can name.
      const int64_t N = Ops.MaxBaseVariation[G];
      if (N >= int64_t{UINT32_MAX}) continue;
      // N must fit within the limit and N + 1 must not, so MaxBaseVariation is exactly the largest
      // base count that fits.
      EXPECT_TRUE(Ops.GetCombinationCount(static_cast<uint32_t>(N), Limit, C))
          << ToUTF8(K->ClassName()) << " " << G;
      EXPECT_FALSE(Ops.GetCombinationCount(static_cast<uint32_t>(N + 1), Limit, C))
          << ToUTF8(K->ClassName()) << " " << G;
    }
  }
  EXPECT_EQ(TConfigApBsC().GetMaxBaseVariation(TValueGranularity::Fine), 999);
  EXPECT_EQ(TConfigApBpCpD().GetComponentCount(), 4u);
  // The base class has no components.
  EXPECT_EQ(ConfigurationClassOps(TBaseComponentConfiguration::StaticClass()).ComponentCount, 0u);
}

TEST(Configurations, GetCombinationBases) {
  auto Max = New<TListUInt64>();
  auto Bases = New<TListInt64>();
  // For each limit in Max, Bases receives the largest base count whose combinations fit. For
  // 2_gAB, 1, 2 and 3 values give 1, 3 and 6 combinations, so limits 0, 1, 3, 5 and 6 give -1
  // (none fit), 1, 2, 2 and 3.
  for (uint64_t V : {0, 1, 3, 5, 6}) Max->Add(V);
  // Filled with 99 so every entry must be overwritten; Bases has to be as long as Max.
  for (int K = 0; K < 5; ++K) Bases->Add(99);
  GetCombinationBases(TConfig2_gAB::StaticClass(), *Max, *Bases);
  std::vector<int64_t> Got;
  for (uint32_t K = 0; K < Bases->Count(); ++K) Got.push_back(Bases->GetValue(K));
  EXPECT_EQ(Got, (std::vector<int64_t>{-1, 1, 2, 2, 3}));
  // A huge limit is answered at once (the base count is searched, not walked).
  Max->SetValue(4, UINT64_MAX);
  GetCombinationBases(TConfigAsB::StaticClass(), *Max, *Bases);
  EXPECT_EQ(Bases->GetValue(4), int64_t{UINT32_MAX});
  // One component: the bases are the combinations.
  GetCombinationBases(TConfigA::StaticClass(), *Max, *Bases);
  // For one component each base is one combination, so limit 5 gives 5.
  EXPECT_EQ(Bases->GetValue(3), 5);
  // One more base than there are limits, so the length check raises.
  Bases->Add(1);
  EXPECT_EQ(MessageOf<EElecUtilsInvalidOperation>(
                [&] { GetCombinationBases(TConfigA::StaticClass(), *Max, *Bases); }),
            "Combination count should match base count");
}

TEST(Configurations, SolveValue) {
  // Series: A = R - B = 10 - 4.7 = 5.3.
  double A = 0, B = 4.7, C = 0, D = 0, R = 10;
  EXPECT_TRUE(TConfigAsB().SolveValue(A, B, C, D, R, TSolveTarget::A));
  EXPECT_DOUBLE_EQ(A, 5.3);
  // AsB has no component C to solve for.
  EXPECT_FALSE(TConfigAsB().SolveValue(A, B, C, D, R, TSolveTarget::C));
  A = 1, B = 10, R = 10;
  // Parallel: 1/A = 1/R - 1/B. With R = B = 10 that is 0, so A has no finite value; the call
  // returns false and leaves A at 1.
  EXPECT_FALSE(TConfigApB().SolveValue(A, B, C, D, R, TSolveTarget::A));
  EXPECT_EQ(A, 1);
  R = 20;
  // With R = 20, 1/A = 1/20 - 1/10 is below zero; the negative A is still reported as solved.
  EXPECT_TRUE(TConfigApB().SolveValue(A, B, C, D, R, TSolveTarget::A));
  EXPECT_LT(A, 0);
  // Every topology solves each of its components back to the value it was built from.
  for (int K = 1; K < c4CompConfigCount; ++K) {
    std::unique_ptr<TBaseComponentConfiguration> Cfg(CreateCompConfigObject(static_cast<T4CompConfig>(K)));
    const double In[4] = {47, 100, 22, 330};
    double V[5] = {In[0], In[1], In[2], In[3], 0};
    ASSERT_TRUE(Cfg->SolveValue(V[0], V[1], V[2], V[3], V[4], TSolveTarget::R));
    for (uint32_t I = 0; I < Cfg->GetComponentCount(); ++I) {
      double W[5] = {V[0], V[1], V[2], V[3], V[4]};
      W[I] = -1;
      ASSERT_TRUE(Cfg->SolveValue(W[0], W[1], W[2], W[3], W[4], static_cast<TSolveTarget>(I)));
      EXPECT_NEAR(W[I], In[I], 1e-9 * In[I]) << ToUTF8(Cfg->ClassName()) << " component " << I;
    }
  }
}

TEST(Configurations, GetValueWithQuantities) {
  // Two 100s in parallel: 100 x 100 / 200 = 50.
  EXPECT_DOUBLE_EQ(TConfigApB().GetValue(TQuantity(100), TQuantity(100)).RecValue, 50);
  EXPECT_DOUBLE_EQ(TConfigAppBssCpD().GetValueE(10, 10, 5, 10), 5);
  // Four equal 4s in parallel give 4/4 = 1.
  EXPECT_DOUBLE_EQ(TConfigApBpCpD().GetValueE(4, 4, 4, 4), 1);
}

TEST(Configurations, DualsAndObjects) {
  // CompConfigInverse maps each topology to its dual; a single component is its own dual.
  EXPECT_EQ(CompConfigInverse(T4CompConfig::AssBpCsD), T4CompConfig::AppBssCpD);
  EXPECT_EQ(CompConfigInverse(T4CompConfig::A), T4CompConfig::A);
  EXPECT_EQ(CompConfigInverse(T4CompConfig::ApBsCpD), T4CompConfig::AssBpCssD);
  EXPECT_THROW(CompConfigInverse(static_cast<T4CompConfig>(17)), EElecUtilsInvalidValue);
  // Each set bit maps to the bit of the dual topology: 18 = 0x2 | 0x10 becomes 0x4 | 0x8 = 12.
  // 0x20000 names no topology and maps to 0.
  EXPECT_EQ(CompConfigFlagsInverse(0x7), 0x7u);
  EXPECT_EQ(CompConfigFlagsInverse(0x2), 0x4u);
  EXPECT_EQ(CompConfigFlagsInverse(0x10000), 0x8000u);
  EXPECT_EQ(CompConfigFlagsInverse(18), 12u);
  EXPECT_EQ(CompConfigFlagsInverse(131072), 0u);
  std::unique_ptr<TBaseComponentConfiguration> O(CreateCompConfigObject(T4CompConfig::ApBsCpD));
  EXPECT_EQ(O->ClassName(), UnicodeString(u"TConfigApBsCpD"));
  EXPECT_EQ(O->GetComponentCount(), 4u);
  // Taking the dual twice must give back every topology.
  for (int K = 0; K < c4CompConfigCount; ++K) {
    const auto C = static_cast<T4CompConfig>(K);
    EXPECT_EQ(CompConfigInverse(CompConfigInverse(C)), C);
  }
}

// ---- searches ------------------------------------------------------------------------------------------

TEST(Search, EnumerationOrderOfTheGroups) {
  TESerieValuesManager M;
  TESerieValues* S = SetOf(M, {u"1", u"10", u"100"});
  // AsB over {1, 10, 100} to 20: 1+1, 1+10, 1+100, 10+10 (exact), ...: 10+10 wins.
  TDecimal A, B, C, D, R;
  double Diff = 0;
  ASSERT_TRUE(TConfigAsB().Simulate(Dec(u"20"), *S, A, B, C, D, R, Diff));
  EXPECT_EQ(A, Dec(u"10"));
  EXPECT_EQ(B, Dec(u"10"));
  EXPECT_EQ(Diff, 0);
  // The first of equal errors stays: to 11, 1+10 comes before 10+1 (which the group never scores).
  ASSERT_TRUE(TConfigAsB().Simulate(Dec(u"11"), *S, A, B, C, D, R, Diff));
  EXPECT_EQ(A, Dec(u"1"));
  EXPECT_EQ(B, Dec(u"10"));
}

TEST(Search, SimulateAsBTo150) {
  TESerieValuesManager M;
  TESerieValues* S = SetOf(M, {u"47", u"100"});
  // C and D are preset: a two-component search must leave them untouched.
  TDecimal A, B, C = Dec(u"7"), D = Dec(u"8"), R;
  double Diff = 0;
  ASSERT_TRUE(TConfigAsB().Simulate(Dec(u"150"), *S, A, B, C, D, R, Diff));
  EXPECT_EQ(A, Dec(u"47"));
  EXPECT_EQ(B, Dec(u"100"));
  EXPECT_EQ(R, Dec(u"147"));
  // The error is the larger value over the smaller minus 1: 150/147 - 1 ≈ 0.020. 47 + 47 = 94 and
  // 100 + 100 = 200 are farther off.
  EXPECT_DOUBLE_EQ(Diff, 150.0 / 147.0 - 1);
  EXPECT_EQ(C, Dec(u"7"));
  EXPECT_EQ(D, Dec(u"8"));
  // An empty set yields no combination.
  EXPECT_FALSE(TConfigAsB().Simulate(Dec(u"150"), *M.NewSerieValues(), A, B, C, D, R, Diff));
}

TEST(Search, ESeriesSimulateWithoutAndWithStock) {
  TESerieValuesManager M;
  TESerieValues* Sim = M.GetValueSetsValues(TValueSets(4));
  TSerieNode *A, *B, *C, *D;
  int16_t SA = 0, SB = 0, SC = 0, SD = 0;
  TDecimal R;
  double Diff = -1;
  // Gives a series node plus a decade shift: 4700 = 4.7 x 10^3, so the node is E12's 4.7 and SA is
  // 3.
  ASSERT_TRUE(TConfigA().ESeriesSimulate(Dec(u"4700"), *Sim, nullptr, A, B, C, D, SA, SB, SC, SD, R, Diff));
  EXPECT_EQ(A, GetESerie(TESerie::E12)->FindNode(Dec(u"4.7")));
  EXPECT_EQ(SA, 3);
  EXPECT_EQ(Diff, 0);
  EXPECT_EQ(R, Dec(u"4700"));
  EXPECT_EQ(B, nullptr);
  TESerieValues* Stock = SetOf(M, {u"47000"});
  // With a stock holding only 47000, the same node is taken one decade up: SA = 4, R = 47000 and
  // Diff = 47000/4700 - 1 = 9.
  ASSERT_TRUE(TConfigA().ESeriesSimulate(Dec(u"4700"), *Sim, Stock, A, B, C, D, SA, SB, SC, SD, R, Diff));
  EXPECT_EQ(A, GetESerie(TESerie::E12)->FindNode(Dec(u"4.7")));
  EXPECT_EQ(SA, 4);
  EXPECT_NEAR(Diff, 9, 1e-12);
  EXPECT_EQ(R, Dec(u"47000"));
  // On an empty set the call fails and resets A to nullptr.
  EXPECT_FALSE(TConfigA().ESeriesSimulate(Dec(u"4700"), *M.NewSerieValues(), nullptr, A, B, C, D, SA, SB, SC,
                                          SD, R, Diff));
  EXPECT_EQ(A, nullptr);
}

TEST(Search, ESeriesSimulateADividerPairAndValuesOfNoSeries) {
  TESerieValuesManager M;
  TESerieValues* Sim = M.GetValueSetsValues(TValueSets(3));  // E24 over three decades
  TSerieNode *A, *B, *C, *D;
  int16_t SA = 0, SB = 0, SC = 0, SD = 0;
  TDecimal R;
  double Diff = -1;
  // 1 kOhm from two E24 parts in series: 820 + 180 is exact, so the best pair is (all but) exact and
  // its nodes with their scales add up to the combined value delivered.
  ASSERT_TRUE(TConfigAsB().ESeriesSimulate(Dec(u"1000"), *Sim, nullptr, A, B, C, D, SA, SB, SC, SD, R, Diff));
  ASSERT_NE(A, nullptr);
  ASSERT_NE(B, nullptr);
  // Each node's value, shifted by its own scale and then summed, must reproduce both R and the
  // target.
  const double Got =
      DecimalToExtended(ScaleDecimal(A->Value(), SA)) + DecimalToExtended(ScaleDecimal(B->Value(), SB));
  EXPECT_NEAR(Got, DecimalToExtended(R), 1e-9);
  EXPECT_NEAR(Got, 1000, 1e-9);
  EXPECT_LT(Diff, 1e-15);
  // A value of no series has no node.
  TESerieValues* Odd = SetOf(M, {u"1.23456"});
  // 1.23456 matches no series value, so its link has no node to report.
  ASSERT_TRUE(TConfigA().ESeriesSimulate(Dec(u"1.2"), *Odd, nullptr, A, B, C, D, SA, SB, SC, SD, R, Diff));
  EXPECT_EQ(A, nullptr);
}

TEST(Search, RefineValues) {
  TDecimal A = Dec(u"47"), B = Dec(u"100"), C, D, R = Dec(u"147");
  double Diff = 150.0 / 147.0 - 1;
  // 47 + 100 = 147 against 150: solving A gives 50, which E24 lacks, and 51 gives the smaller
  // error, 151/150 - 1.
  ASSERT_TRUE(TConfigAsB().RefineValues(Dec(u"150"), GetESerie(TESerie::E24), nullptr, A, B, C, D, R, Diff));
  EXPECT_EQ(A, Dec(u"51"));
  EXPECT_EQ(B, Dec(u"100"));
  EXPECT_EQ(R, Dec(u"151"));
  EXPECT_DOUBLE_EQ(Diff, 151.0 / 150.0 - 1);
  // The same start but with Diff 0: nothing can beat a zero error, so the call returns false and
  // the inputs stay as they were.
  A = Dec(u"47"), B = Dec(u"100"), R = Dec(u"147"), Diff = 0;
  EXPECT_FALSE(TConfigAsB().RefineValues(Dec(u"150"), GetESerie(TESerie::E24), nullptr, A, B, C, D, R, Diff));
  EXPECT_EQ(A, Dec(u"47"));
  EXPECT_EQ(R, Dec(u"147"));
  EXPECT_EQ(Diff, 0);
  // With a value set: the target below every value moves components to the lowest one; a solved value
  // that is not positive becomes 10^-9.
  TESerieValuesManager M;
  TESerieValues* V = SetOf(M, {u"10", u"20"});
  A = Dec(u"20"), B = Dec(u"20"), R = Dec(u"40"), Diff = 1e9;
  // Both set values exceed 5, so A = 5 - B comes out negative whichever B is taken.
  ASSERT_TRUE(TConfigAsB().RefineValues(Dec(u"5"), nullptr, V, A, B, C, D, R, Diff));
  EXPECT_EQ(A, Dec(u"0.000000001"));
  EXPECT_EQ(B, Dec(u"10"));
  // With neither a series nor a value set, the call raises.
  EXPECT_THROW(TConfigAsB().RefineValues(Dec(u"5"), nullptr, nullptr, A, B, C, D, R, Diff),
               EElecUtilsInvalidOperation);
}

}  // namespace
}  // namespace Vesk
