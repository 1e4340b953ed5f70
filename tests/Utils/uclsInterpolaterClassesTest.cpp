#include "Utils/uclsInterpolaterClasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "Utils/uclsQuantityInterpolaterClasses.h"
#include "Utils/uclsSamplePoint32Classes.h"
#include "Utils/uclsSamplePointClasses.h"
#include "UtilsTestSupport.h"

namespace Vesk {
namespace {

using UtilsTest::Msg;

template <class T>
void Fill(T& I, std::initializer_list<std::pair<double, double>> Points) {
  I.BeginUpdate();
  for (auto [K, V] : Points) I.AddValue(K, V);
  I.EndUpdate();
}

TEST(Interpolater, BaseAndLinearInterpolateBetweenNeighboursOnly) {
  std::unique_ptr<TInterpolater> Kinds[] = {New<TInterpolater>(), New<TLineairInterpolater>()};
  for (auto& I : Kinds) {
    Fill(*I, {{4, 40}, {1, 10}, {2, 20}});
    struct {
      double Key;
      bool Found;
      double Value;
    } Cases[] = {{3, true, 30},    {1, true, 10},  {4, true, 40},   {1.5, true, 15},
                 {0.5, false, -1}, {5, false, -1}, {NAN, false, -1}};
    for (auto& C : Cases) {
      double V = -1;
      EXPECT_EQ(I->GetValue(C.Key, V), C.Found) << C.Key;
      EXPECT_DOUBLE_EQ(V, C.Value) << C.Key;
    }
  }
}

TEST(Interpolater, LogKeyInterpolatesInTheLogarithmAndRefusesKeysWithoutOne) {
  TLogKeyInterpolater I;
  Fill(I, {{1, 0}, {100, 2}});
  double V = 0;
  ASSERT_TRUE(I.GetValue(10, V));
  EXPECT_NEAR(V, 1.0, 1e-12);
  I.BeginUpdate();
  EXPECT_THROW(I.AddValue(0, 1), EZeroDivide);
  EXPECT_THROW(I.AddValue(-1, 1), EInvalidOp);
  I.EndUpdate();
  EXPECT_FALSE(I.GetValue(0.5, V));
}

TEST(Interpolater, UpdatePhasesAndDuplicateKeys) {
  TLineairInterpolater I;
  try {
    I.AddValue(1, 1);
    ADD_FAILURE();
  } catch (const EInterpolate& E) {
    EXPECT_EQ(Msg(E), "Interpolator is not in the updating mode");
  }
  I.BeginUpdate();
  I.BeginUpdate();
  I.AddValue(1, 10);
  I.AddValue(3, 30);
  I.EndUpdate();
  double V = 0;
  // The inner EndUpdate rebuilt nothing: the appended key is not in the tree, nor its slope set.
  EXPECT_FALSE(I.GetValue(2, V));
  // A duplicate is refused also while it sits among the appended keys, and with NaN no key at all.
  try {
    I.AddValue(3, 99);
    ADD_FAILURE();
  } catch (const EInterpolate& E) {
    EXPECT_EQ(Msg(E), "Interpolation key 3 already exists");
  }
  try {
    I.AddValue(1, 99);
    ADD_FAILURE();
  } catch (const EInterpolate& E) {
    EXPECT_EQ(Msg(E), "Interpolation key 1 already exists");
  }
  EXPECT_THROW(I.AddValue(NAN, 1), EInvalidOp);
  I.EndUpdate();
  ASSERT_TRUE(I.GetValue(2, V));
  EXPECT_DOUBLE_EQ(V, 20);
  ASSERT_TRUE(I.GetValue(3, V));
  EXPECT_DOUBLE_EQ(V, 30);
}

// Keys in every order, with runs appended at the tail of one to many keys between out-of-order ones:
// each key stays unique and findable, the list stays ordered, and lookups agree with the formula.
TEST(Interpolater, MixedInsertionOrdersKeepEveryKeyOrderedAndUnique) {
  std::mt19937 Rng(7);
  for (int Round = 0; Round < 20; ++Round) {
    TInterpolater I;
    std::vector<int> Keys;
    for (int k = 0; k < 200; ++k) Keys.push_back(k * 2);
    std::shuffle(Keys.begin(), Keys.end(), Rng);
    // Sort stretches so that tail appends of every length occur.
    for (size_t p = 0; p + 10 < Keys.size(); p += 17)
      std::sort(Keys.begin() + p, Keys.begin() + p + (p % 9) + 1);
    I.BeginUpdate();
    for (int K : Keys) I.AddValue(K, K * 10.0);
    for (int K : Keys) EXPECT_THROW(I.AddValue(K, 0), EInterpolate);
    I.EndUpdate();
    for (int K = 0; K < 398; ++K) {
      double V = 0;
      ASSERT_TRUE(I.GetValue(K + 0.5, V)) << K;
      EXPECT_DOUBLE_EQ(V, (K + 0.5) * 10.0);
    }
  }
}

// The same points added in any order, in one or in two update phases, answer every lookup exactly as
// the points added in ascending order do; each repeated key is refused with its number, wherever it
// falls (among the appended keys or in the tree), and leaves the table as it was. The orders cover
// long and short ascending runs between keys that go into the tree, and runs appended at the tail
// that are longer and shorter than the tree they join.
TEST(Interpolater, EveryInsertionOrderGivesTheSameTable) {
  constexpr int cCount = 3000;
  // Key i is 1 + i / 2 (all above 0, for the log-key variant), its value a wobble that makes every
  // interval's slope differ.
  const auto KeyOf = [](int I) { return 1 + I * 0.5; };
  const auto ValueOf = [](int I) { return (I % 7) * 3.25 - I * 0.125; };
  std::vector<int> Ascending(cCount);
  for (int I = 0; I < cCount; ++I) Ascending[I] = I;
  const auto Sawtooth = [&](int Tooth, int Step) {
    std::vector<int> O;
    std::vector<bool> Taken(cCount);
    for (int Start = 0; int(O.size()) < cCount; Start += Step)
      for (int I = Start; I < Start + Tooth; ++I)
        if (I < cCount && !Taken[I]) O.push_back(I), Taken[I] = true;
    return O;
  };
  const auto Shuffled = [&](unsigned Seed) {
    std::vector<int> O = Ascending;
    std::shuffle(O.begin(), O.end(), std::mt19937(Seed));
    return O;
  };
  const auto Descending = [&] { return std::vector<int>(Ascending.rbegin(), Ascending.rend()); };
  // The upper half ascending, then the lower half descending: many appended keys meet a small tree.
  const auto HighThenLow = [&] {
    std::vector<int> O(Ascending.begin() + cCount / 2, Ascending.end());
    for (int I = cCount / 2; I-- > 0;) O.push_back(I);
    return O;
  };
  // Every third key descending, then the others ascending: few appended keys meet a large tree.
  const auto ThirdsThenRest = [&] {
    std::vector<int> O;
    for (int I = cCount - 1; I >= 0; --I)
      if (I % 3 == 0) O.push_back(I);
    for (int I = 0; I < cCount; ++I)
      if (I % 3 != 0) O.push_back(I);
    return O;
  };
  const struct {
    const char* Name;
    std::vector<int> Order;
  } Orders[] = {{"descending", Descending()},        {"sawtooth 20 by 10", Sawtooth(20, 10)},
                {"sawtooth 7 by 3", Sawtooth(7, 3)}, {"sawtooth 300 by 100", Sawtooth(300, 100)},
                {"random 1", Shuffled(1)},           {"random 2", Shuffled(2)},
                {"high then low", HighThenLow()},    {"thirds then rest", ThirdsThenRest()}};
  // Probes: every key, every midpoint, and beyond both ends.
  std::vector<double> Probes{KeyOf(-1), KeyOf(cCount)};
  for (int I = 0; I < cCount; ++I) Probes.insert(Probes.end(), {KeyOf(I), KeyOf(I) + 0.25});

  const auto Make = [](int Kind) -> std::unique_ptr<TInterpolater> {
    if (Kind == 1) return New<TLineairInterpolater>();
    if (Kind == 2) return New<TLogKeyInterpolater>();
    return New<TInterpolater>();
  };
  for (int Kind : {0, 1, 2}) {
    auto Reference = Make(Kind);
    Reference->BeginUpdate();
    for (int I : Ascending) Reference->AddValue(KeyOf(I), ValueOf(I));
    Reference->EndUpdate();
    for (const auto& [Name, Order] : Orders)
      for (int Phases : {1, 2}) {
        SCOPED_TRACE(std::string(Name) + ", kind " + std::to_string(Kind) + ", phases " +
                     std::to_string(Phases));
        auto I = Make(Kind);
        const std::size_t Split = Phases == 1 ? Order.size() : Order.size() / 3;
        for (auto [From, To] : {std::pair{std::size_t(0), Split}, std::pair{Split, Order.size()}}) {
          if (From == To) continue;
          I->BeginUpdate();
          for (std::size_t P = From; P < To; ++P) {
            I->AddValue(KeyOf(Order[P]), ValueOf(Order[P]));
            // Now and then a key already added: the one just before, and the first of the order.
            for (std::size_t Again : {P - 1, std::size_t(0)})
              if (P > 0 && P % 97 == 0) {
                try {
                  I->AddValue(KeyOf(Order[Again]), 1e9);
                  ADD_FAILURE() << KeyOf(Order[Again]);
                } catch (const EInterpolate& E) {
                  std::ostringstream Want;
                  Want << "Interpolation key " << KeyOf(Order[Again]) << " already exists";
                  EXPECT_EQ(Msg(E), Want.str());
                }
              }
          }
          I->EndUpdate();
        }
        for (double Key : Probes) {
          double Want = -1, Got = -1;
          ASSERT_EQ(I->GetValue(Key, Got), Reference->GetValue(Key, Want)) << Key;
          ASSERT_EQ(Got, Want) << Key;
        }
      }
  }
}

// ---- quantity interpolaters -------------------------------------------------------------------------

struct QuantityInterpolaterTest : ::testing::Test {
  TUnitRegister& R = UnitRegister();
  PUnit Volt = R.NewUnit(u"Vt", nullptr, {}, false, Kilo);
  PUnit Amp = R.NewUnit(u"At", nullptr, {}, false, Kilo);
  PUnit Ohm = R.NewUnit(u"Ot", OhmDef(), {}, false, Kilo);
  PUnitString V = Volt->RecUnitString, A = Amp->RecUnitString, O = Ohm->RecUnitString;
  PUnitString OhmDef() {
    TUnitCombiElement E[] = {{Volt, 1}, {Amp, -1}};
    return R.GetUnitString(E, 2);
  }
  template <class T>
  void FillQ(T& I) {
    I.BeginUpdate();
    I.AddValue(TQuantity(1, 0.1, V), TQuantity(10, 0.5, A));
    I.AddValue(TQuantity(3, 0.2, V), TQuantity(30, 1, A));
    I.AddValue(TQuantity(2, 0.1, V), TQuantity(20, 0.5, A));
    I.EndUpdate();
  }
};

TEST_F(QuantityInterpolaterTest, PropagatesUncertaintiesAndAnswersEveryKeyInTheTable) {
  std::unique_ptr<TQuantityInterpolater> Kinds[] = {
      New<TQuantityInterpolater>(TUnitString{V}, TUnitString{A}),
      New<TLineairQuantityInterpolater>(TUnitString{V}, TUnitString{A})};
  for (auto& I : Kinds) {
    FillQ(*I);
    TQuantity Q;
    // Smallest key: sqrt(uv_A² + (uK² + uk_A²)·(d_v/d_k)²).
    ASSERT_TRUE(I->GetValue(TQuantity(1, 0.05, V), Q));
    EXPECT_DOUBLE_EQ(Q.RecValue, 10);
    EXPECT_NEAR(Q.RecUncertainty, std::sqrt(0.25 + (0.0025 + 0.01) * 100), 1e-12);
    EXPECT_EQ(Q.RecUnit, A);
    // Greatest key: the interval below answers, sqrt(uv_B² + (uK² + uk_B²)·(d_v/d_k)²).
    ASSERT_TRUE(I->GetValue(TQuantity(3, 0.05, V), Q));
    EXPECT_DOUBLE_EQ(Q.RecValue, 30);
    EXPECT_NEAR(Q.RecUncertainty, std::sqrt(1 + (0.0025 + 0.04) * 100), 1e-12);
    // Midway without key uncertainty: the two points' value uncertainties weigh a half each, the key
    // uncertainties a half of the slope each.
    ASSERT_TRUE(I->GetValue(TQuantity(1.5, 0, V), Q));
    EXPECT_DOUBLE_EQ(Q.RecValue, 15);
    EXPECT_NEAR(Q.RecUncertainty, std::sqrt(0.25 * 0.25 + 0.25 * 0.25 + 0.01 * 25 + 0.01 * 25), 1e-12);
    EXPECT_FALSE(I->GetValue(TQuantity(3.5, 0, V), Q));
    EXPECT_FALSE(I->GetValue(TQuantity(0.5, 0, V), Q));
    double X = 0;
    ASSERT_TRUE(I->GetExtendedValue(2.5, X));
    EXPECT_DOUBLE_EQ(X, 25);
  }
}

TEST_F(QuantityInterpolaterTest, SingleKeyTableAnswersThatKey) {
  TQuantityInterpolater I(TUnitString{V}, TUnitString{A});
  I.BeginUpdate();
  I.AddValue(TQuantity(1, 0.1, V), TQuantity(10, 0.5, A));
  I.EndUpdate();
  TQuantity Q;
  ASSERT_TRUE(I.GetValue(TQuantity(1, 0, V), Q));
  EXPECT_EQ(Q.RecValue, 10);
  EXPECT_EQ(Q.RecUncertainty, 0.5);
}

TEST_F(QuantityInterpolaterTest, LogKeyValueInLnKeyExtendedValueLinearInKey) {
  TLogKeyQuantityInterpolater I(TUnitString{V}, TUnitString{nullptr});
  I.BeginUpdate();
  I.AddValue(TQuantity(1, 0, V), TQuantity(0.0));
  I.AddValue(TQuantity(100, 0, V), TQuantity(2.0, 0.1));
  I.EndUpdate();
  TQuantity Q;
  ASSERT_TRUE(I.GetValue(TQuantity(10, 0, V), Q));
  EXPECT_NEAR(Q.RecValue, 1.0, 1e-12);
  EXPECT_NEAR(Q.RecUncertainty, 0.05, 1e-12);  // uv_B · L / D
  EXPECT_EQ(Q.RecUnit, nullptr);
  double X = 0;
  ASSERT_TRUE(I.GetExtendedValue(10, X));
  EXPECT_NEAR(X, 2.0 * 9 / 99, 1e-12);
  ASSERT_TRUE(I.GetValue(TQuantity(100, 0, V), Q));
  EXPECT_NEAR(Q.RecValue, 2.0, 1e-12);
}

TEST_F(QuantityInterpolaterTest, UnitsAreCheckedNotConverted) {
  TQuantityInterpolater I(TUnitString{O}, TUnitString{A});
  I.BeginUpdate();
  // V·A⁻¹ is compatible with the ohm: accepted as it stands.
  I.AddValue(TQuantity(1, 0, OhmDef()), TQuantity(1, 0, A));
  struct {
    TQuantity Key, Value;
    const char* Message;
  } Bad[] = {
      {TQuantity(2, 0, V), TQuantity(1, 0, A), "Unit \"Ot\" was expected instead of unit \"Vt\""},
      {TQuantity(2, 0, O), TQuantity(1.0), "Unit \"At\" was expected instead of unit \"\""},
      {TQuantity(2.0), TQuantity(1, 0, A), "Unit \"Ot\" was expected instead of unit \"\""},
  };
  for (auto& C : Bad) {
    try {
      I.AddValue(C.Key, C.Value);
      ADD_FAILURE() << C.Message;
    } catch (const EUnitMismatch& E) {
      EXPECT_EQ(Msg(E), C.Message);
    }
  }
  I.AddValue(TQuantity(2, 0, O), TQuantity(3, 0, A));
  I.EndUpdate();
  TQuantity Q;
  EXPECT_THROW(I.GetValue(TQuantity(1.5, 0, A), Q), EUnitMismatch);
  ASSERT_TRUE(I.GetValue(TQuantity(1.5, 0, O), Q));
  EXPECT_DOUBLE_EQ(Q.RecValue, 2);
}

// The interpolater reports its units: a clean-up between uses frees none of them.
TEST_F(QuantityInterpolaterTest, CleanUpBetweenUsesKeepsItsUnits) {
  TUnitCombiElement KeyE[] = {{Volt, 2}, {Ohm, -1}}, ValE[] = {{Amp, 3}};
  PUnitString KeyUnit = R.GetUnitString(KeyE, 2), ValueUnit = R.GetUnitString(ValE, 1);
  auto I = New<TLineairQuantityInterpolater>(TUnitString{KeyUnit}, TUnitString{ValueUnit});
  const uint32_t Before = R.UnitCount();
  R.CleanUp();
  EXPECT_EQ(ToUTF8(R.UnitStringToStr(KeyUnit)), "Vt\u00B2\u00B7Ot\u207B\u00B9");
  EXPECT_EQ(R.GetUnitString(KeyE, 2), KeyUnit);
  EXPECT_EQ(R.GetUnitString(ValE, 1), ValueUnit);
  EXPECT_EQ(KeyUnit->RecExpanded, R.GetUnitString(KeyE, 2)->RecExpanded);
  I->BeginUpdate();
  I->AddValue(TQuantity(1, 0, KeyUnit), TQuantity(1, 0, ValueUnit));
  I->AddValue(TQuantity(2, 0, KeyUnit), TQuantity(2, 0, ValueUnit));
  I->EndUpdate();
  TQuantity Q;
  EXPECT_TRUE(I->GetValue(TQuantity(1.5, 0, KeyUnit), Q));
  EXPECT_EQ(Q.RecUnit, ValueUnit);
  EXPECT_LE(R.UnitCount(), Before);
  I.reset();
  R.CleanUp();  // nothing holds them now
  EXPECT_LT(R.UnitCount(), Before);
}

// ---- sample points ----------------------------------------------------------------------------------

template <class TManager>
struct SamplePointTest : ::testing::Test {
  TManager Manager;
};
using SamplePointKinds = ::testing::Types<TSamplePointManager, TSamplePoint32Manager>;
TYPED_TEST_SUITE(SamplePointTest, SamplePointKinds);

TYPED_TEST(SamplePointTest, MinMaxAndWindowSums) {
  auto* P = this->Manager.NewPoint();
  EXPECT_THROW(P->MinValue(), EUtilsException);
  EXPECT_THROW(P->MaxValue(), EUtilsException);
  for (int V : {5, 5, 7, -1, -32, -33}) P->Add(V);
  EXPECT_EQ(P->MinValue(), -33);
  EXPECT_EQ(P->MaxValue(), 7);
  EXPECT_EQ(P->Count(), 6);
  EXPECT_EQ(this->Manager.Count(), 1);
  struct {
    int32_t Start, Count;
    int64_t Sum;
    int Min, Max;
  } Cases[] = {
      {0, 6, -49, -33, 7}, {1, 3, -28, -32, 5}, {2, 100, 16, -1, 7}, {0, 0, 0, -33, -33},
      {3, 0, 0, 5, 5},     {6, 1, 0, 99, 99},   {100, 5, 0, 99, 99},
  };
  for (auto& C : Cases) {
    typename std::remove_pointer_t<decltype(P)>::TValue Min = 99, Max = 99;
    EXPECT_EQ(int64_t(P->GetSum(C.Start, C.Count, Min, Max)), C.Sum) << C.Start << "," << C.Count;
    EXPECT_EQ(Min, C.Min) << C.Start << "," << C.Count;
    EXPECT_EQ(Max, C.Max) << C.Start << "," << C.Count;
  }
  EXPECT_THROW(P->GetSum(0, -1), EUtilsException);
}

TYPED_TEST(SamplePointTest, RangeBoundariesAndSeparatePoints) {
  auto* A = this->Manager.NewPoint();
  auto* B = this->Manager.NewPoint();
  for (int V : {32, -32, 31, 0, -31, -64, 63}) A->Add(V);
  B->Add(1000);
  EXPECT_EQ(A->MinValue(), -64);
  EXPECT_EQ(A->MaxValue(), 63);
  // Ascending order across the range boundaries: -64 -32 -31 0 31 32 63.
  int64_t Expected[] = {-64, -32, -31, 0, 31, 32, 63};
  for (int i = 0; i < 7; ++i) {
    typename std::remove_pointer_t<decltype(A)>::TValue Min, Max;
    EXPECT_EQ(int64_t(A->GetSum(i, 1, Min, Max)), Expected[i]);
    EXPECT_EQ(Min, Expected[i]);
  }
  EXPECT_EQ(B->MinValue(), 1000);
  EXPECT_EQ(this->Manager.SampleHead(), A);
  EXPECT_EQ(A->Next(), B);
  EXPECT_EQ(this->Manager.SampleTail(), B);
}

TYPED_TEST(SamplePointTest, InterpolatedSum) {
  auto* P = this->Manager.NewPoint();
  for (int V : {1, 3, 3, 5}) P->Add(V);
  TInterpolater I;
  Fill(I, {{0, 0}, {4, 8}});
  typename std::remove_pointer_t<decltype(P)>::TValue Min = 0, Max = 0;
  double Sum = -1;
  EXPECT_TRUE(P->GetInterpolatedSum(0, 3, I, Min, Max, Sum));
  EXPECT_DOUBLE_EQ(Sum, 14);
  EXPECT_EQ(Min, 1);
  EXPECT_EQ(Max, 3);
  EXPECT_FALSE(P->GetInterpolatedSum(1, 10, I, Min, Max, Sum));
  EXPECT_DOUBLE_EQ(Sum, 12);  // the two 3s, before 5 failed
  EXPECT_EQ(Max, 5);
  EXPECT_TRUE(P->GetInterpolatedSum(10, 1, I, Min, Max, Sum));
  EXPECT_EQ(Sum, 0);
}

TEST(SamplePoint32, WideValuesAndSums) {
  TSamplePoint32Manager M;
  auto* P = M.NewPoint();
  for (int i = 0; i < 100000; ++i) P->Add(100000);
  P->Add(-2000000);
  P->Add(2000000000);
  EXPECT_EQ(P->MinValue(), -2000000);
  EXPECT_EQ(P->MaxValue(), 2000000000);
  EXPECT_EQ(P->GetSum(1, 100000), int64_t(10000000000));
  EXPECT_EQ(P->GetSum(0, 100002), int64_t(10000000000) - 2000000 + 2000000000);
}

TEST(SamplePoint16, CounterAndSumLimitsRaiseInsteadOfWrapping) {
  TSamplePointManager M;
  auto* P = M.NewPoint();
  for (int i = 0; i < 65535; ++i) P->Add(int16_t(32767));
  try {
    P->Add(int16_t(32767));
    ADD_FAILURE();
  } catch (const EUtilsException& E) {
    EXPECT_EQ(Msg(E), "Value 32767 has been sampled 65535 times, the most a sample point counts");
  }
  EXPECT_EQ(P->Count(), 65535);
  EXPECT_EQ(P->GetSum(0, 65535), 65535 * 32767);
  for (int i = 0; i < 4; ++i) P->Add(int16_t(32766));
  EXPECT_EQ(P->GetSum(1, 65534), 3 * 32766 + 65531 * 32767);  // the largest window that fits
  EXPECT_THROW(P->GetSum(0, 65539), EIntOverflow);
}

}  // namespace
}  // namespace Vesk
