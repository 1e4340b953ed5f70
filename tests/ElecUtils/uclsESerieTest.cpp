/*
 * Checks the E-series tables that GetESerie hands out against IEC 60063 values written out
 * independently, together with their node counts, positions, match bounds, lowest-series tags and
 * tree shape. It also covers how MatchNode rounds a value into a series for each match kind,
 * including the move across a decade and the ends of the double range, and how FindNode scales its
 * input or does not. Further tests compare a shared series with one built by the caller, and check
 * that threads asking at the same moment all get one complete series. Values walks a series' nodes
 * from Head through Next, so the node list gives the order that every comparison uses.
 */
#include "ElecUtils/uclsESerie.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <thread>
#include <vector>

#include "ElecTestSupport.h"
#include "ElecUtils/uclsExceptions.h"

namespace Vesk {
namespace {

using ElecTest::Dec;
using enum TESerie;

// The series as IEC 60063 lists them, in hundredths, written out independently of the library's one
// E192 table: the library derives E96 and E48 from positions, and this is what that must give.
constexpr std::array<int, 96> cE96 = {
    100, 102, 105, 107, 110, 113, 115, 118, 121, 124, 127, 130, 133, 137, 140, 143, 147, 150, 154, 158,
    162, 165, 169, 174, 178, 182, 187, 191, 196, 200, 205, 210, 215, 221, 226, 232, 237, 243, 249, 255,
    261, 267, 274, 280, 287, 294, 301, 309, 316, 324, 332, 340, 348, 357, 365, 374, 383, 392, 402, 412,
    422, 432, 442, 453, 464, 475, 487, 499, 511, 523, 536, 549, 562, 576, 590, 604, 619, 634, 649, 665,
    681, 698, 715, 732, 750, 768, 787, 806, 825, 845, 866, 887, 909, 931, 953, 976};
constexpr std::array<int, 48> cE48 = {100, 105, 110, 115, 121, 127, 133, 140, 147, 154, 162, 169,
                                      178, 187, 196, 205, 215, 226, 237, 249, 261, 274, 287, 301,
                                      316, 332, 348, 365, 383, 402, 422, 442, 464, 487, 511, 536,
                                      562, 590, 619, 649, 681, 715, 750, 787, 825, 866, 909, 953};
constexpr std::array<int, 24> cE24 = {100, 110, 120, 130, 150, 160, 180, 200, 220, 240, 270, 300,
                                      330, 360, 390, 430, 470, 510, 560, 620, 680, 750, 820, 910};

// Turns a count of hundredths into a decimal by scaling two places down, so 475 becomes 4.75 and
// the integer tables compare directly with series values.
TDecimal Hundredths(int H) { return ScaleDecimal(TDecimal::Create(H), -2); }

// Collects the node values in list order, stopping at the first null Next; an empty series would
// give an empty vector.
std::vector<TDecimal> Values(const TSerie& S) {
  std::vector<TDecimal> V;
  for (TSerieNode* N = S.Head(); N; N = N->Next()) V.push_back(N->Value());
  return V;
}

// E192 has 192 values, so taking positions 0, 2, 4 and so on gives 96 values, and taking positions
// 0, 4, 8 and so on gives 48. Both must equal the written tables, and E96 and E48 must also equal
// the series the library returns for them.
TEST(ESerieTables, E96IsEverySecondAndE48EveryFourthE192ValueAndTheLastE192ValueIs988) {
  const std::vector<TDecimal> All = Values(*GetESerie(E192));
  ASSERT_EQ(All.size(), 192u);
  EXPECT_EQ(All.back(), Dec(u"9.88"));
  std::vector<TDecimal> Second, Fourth, Want96, Want48;
  for (std::size_t P = 0; P < All.size(); ++P) {
    // Position 4 goes into both lists, while position 2 goes only into the E96 list, because 2 % 4
    // is 2.
    if (P % 2 == 0) Second.push_back(All[P]);
    if (P % 4 == 0) Fourth.push_back(All[P]);
  }
  for (int H : cE96) Want96.push_back(Hundredths(H));
  for (int H : cE48) Want48.push_back(Hundredths(H));
  EXPECT_EQ(Second, Want96);
  EXPECT_EQ(Fourth, Want48);
  EXPECT_EQ(Values(*GetESerie(E96)), Want96);
  EXPECT_EQ(Values(*GetESerie(E48)), Want48);
  std::vector<TDecimal> Want24;
  for (int H : cE24) Want24.push_back(Hundredths(H));
  EXPECT_EQ(Values(*GetESerie(E24)), Want24);
}

TEST(ESerieTables, CountsSparsestSeriesPositionsAndTilingBounds) {
  // These counts are indexed by the enumerator value cast from K, so the enumerators must run from
  // E1 (one value) to E192 (192 values) in this order.
  const uint32_t Counts[] = {1, 3, 6, 12, 24, 48, 96, 192};
  for (int K = 0; K < cESerieCount; ++K) {
    const TSerie& S = *GetESerie(static_cast<TESerie>(K));
    EXPECT_EQ(S.Count(), Counts[K]);
    uint32_t P = 0;
    for (TSerieNode* N = S.Head(); N; N = N->Next(), ++P) {
      EXPECT_EQ(N->OrderedPosition(), P);
      EXPECT_EQ(N->Serie(), &S);
      // LowSerie is the sparsest series that contains the value, so it can never be denser than
      // the series the node belongs to.
      EXPECT_LE(N->LowSerie(), S.ESerie());
      if (N->Next()) {
        // Each node's upper match bound is the next node's lower bound, so the match intervals
        // cover the decade without gaps or overlaps.
        EXPECT_EQ(N->MatchHighValue(), N->Next()->MatchLowValue());
      }
    }
    // Scaling by one place multiplies by ten: the tail's upper bound must be ten times the head's
    // lower bound, so the intervals wrap into the next decade.
    EXPECT_EQ(ScaleDecimal(S.Head()->MatchLowValue(), 1), S.Tail()->MatchHighValue());
  }
  // The tags: 4.7 is an E3 value, 1.5 an E6 one; in the long table 1.05 is E48, 1.02 E96, 1.01 E192.
  EXPECT_EQ(GetESerie(E24)->FindNode(Dec(u"4.7"))->LowSerie(), E3);
  EXPECT_EQ(GetESerie(E24)->FindNode(Dec(u"1.5"))->LowSerie(), E6);
  EXPECT_EQ(GetESerie(E192)->FindNode(Dec(u"1.05"))->LowSerie(), E48);
  EXPECT_EQ(GetESerie(E192)->FindNode(Dec(u"1.02"))->LowSerie(), E96);
  EXPECT_EQ(GetESerie(E192)->FindNode(Dec(u"1.01"))->LowSerie(), E192);
  const TSerie& E = *GetESerie(E192);
  EXPECT_EQ(E.Tail()->OrderedPosition(), 191u);
  // The tree: the lower middle on top.
  EXPECT_EQ(GetESerie(E12)->Root()->Value(), Dec(u"2.7"));
  EXPECT_EQ(GetESerie(E3)->Root()->Value(), Dec(u"2.2"));
  EXPECT_EQ(GetESerie(E3)->Root()->Less()->Value(), Dec(u"1"));
  EXPECT_EQ(GetESerie(E3)->Root()->More()->Value(), Dec(u"4.7"));
}

// Bounds are geometric means of neighbouring values across the decade ends: E1's only value 1 has
// sqrt(0.1·1) ≈ 0.316 below it and sqrt(1·10) ≈ 3.162 above it. For E24, sqrt(0.91·1) ≈ 0.9539,
// and for E12's 4.7 the upper bound is sqrt(4.7·5.6) ≈ 5.1303.
TEST(ESerieTables, E1BoundsAreTheRootsOfATenth) {
  const TSerie& S = *GetESerie(E1);
  EXPECT_NEAR(DecimalToExtended(S.Head()->MatchLowValue()), 0.316227766, 1e-9);
  EXPECT_NEAR(DecimalToExtended(S.Head()->MatchHighValue()), 3.16227766, 1e-8);
  EXPECT_NEAR(DecimalToExtended(GetESerie(E24)->Head()->MatchLowValue()), 0.953939201, 1e-9);
  EXPECT_NEAR(DecimalToExtended(GetESerie(E12)->FindNode(Dec(u"4.7"))->MatchHighValue()), 5.130302135, 1e-9);
}

// One expectation: the series, the input literal, the match kind, the unscaled node value
// expected, and the matched value expected in the input's own decade.
struct TMatchCase {
  TESerie Serie;
  const char16_t* Value;
  TMatchValueKind Kind;
  const char16_t* Node;
  const char16_t* Matched;
};

// Each case must yield a node. The node compares unscaled, while Matched carries the decade of the
// input, so 0.047 in E12 gives node 4.7 but matched 0.047.
void ExpectMatches(std::span<const TMatchCase> Cases) {
  for (const TMatchCase& C : Cases) {
    SCOPED_TRACE(ToUTF8(UnicodeString(C.Value)));
    TDecimal Matched;
    TSerieNode* N = GetESerie(C.Serie)->MatchNode(Dec(C.Value), C.Kind, Matched);
    ASSERT_NE(N, nullptr);
    EXPECT_EQ(N->Value(), Dec(C.Node));
    EXPECT_EQ(Matched, Dec(C.Matched));
  }
}

TEST(ESerieTables, MatchNode) {
  using enum TMatchValueKind;
  const TMatchCase Cases[] = {
      {E1, u"5", Closest, u"1", u"10"},
      {E1, u"3", Closest, u"1", u"1"},
      {E24, u"9.7", LessOrEqual, u"9.1", u"9.1"},
      {E24, u"9.7", MoreOrEqual, u"1", u"10"},
      {E24, u"9.7", Closest, u"1", u"10"},
      {E12, u"5.14", Closest, u"5.6", u"5.6"},
      {E12, u"5.13", Closest, u"4.7", u"4.7"},
      {E12, u"0.047", Closest, u"4.7", u"0.047"},
      {E12, u"47000", Closest, u"4.7", u"47000"},
      {E24, u"1", LessOrEqual, u"1", u"1"},
      {E24, u"0.99", LessOrEqual, u"9.1", u"0.91"},
      {E24, u"0.99", MoreOrEqual, u"1", u"1"},
      {E24, u"4.7", MoreOrEqual, u"4.7", u"4.7"},
      {E24, u"4.8", MoreOrEqual, u"5.1", u"5.1"},
      {E24, u"4.8", LessOrEqual, u"4.7", u"4.7"},
      {E192, u"988", MoreOrEqual, u"9.88", u"988"},
      {E192, u"989", MoreOrEqual, u"1", u"1000"},
  };
  ExpectMatches(Cases);
}

TEST(ESerieTables, MatchingZeroNegativeAndUnknownKinds) {
  const TSerie& S = *GetESerie(E12);
  // Matched is preset to 7 so the test can tell whether each call wrote it.
  TDecimal Matched = Dec(u"7");
  EXPECT_EQ(S.MatchNode(TDecimal{}, TMatchValueKind::Closest, Matched), nullptr);
  EXPECT_TRUE(Matched.IsZero());
  Matched = Dec(u"7");
  try {
    S.MatchNode(Dec(u"-1"), TMatchValueKind::Closest, Matched);
    FAIL() << "a negative value matched";
  } catch (const EElecUtilsInvalidValue& E) {
    EXPECT_EQ(E.Message(), UnicodeString(u"Cannot match negative values"));
  }
  EXPECT_EQ(Matched, Dec(u"7"));
  // A kind beyond Closest: the interval node, MatchedValue left alone.
  TSerieNode* N = S.MatchNode(Dec(u"5.14"), static_cast<TMatchValueKind>(9), Matched);
  EXPECT_EQ(N->Value(), Dec(u"5.6"));
  EXPECT_EQ(Matched, Dec(u"7"));
}

// At the ends of the double range: a match beyond it raises EOverflow (MatchedValue untouched), also
// where the decade carry passes what a decimal's exponent holds; a match within it, however large or
// small, is the series value in the value's decade.
TEST(ESerieTables, MatchesBeyondTheDoubleRangeOverflow) {
  using enum TMatchValueKind;
  // E12 Closest rounds 1.7e308 up to 1.8e308, past the largest double (about 1.797e308), and
  // 1.6e308 MoreOrEqual lands there too. 1e309 is out of range even before matching, and 9.9e32767
  // rounds up into the next decade.
  const struct {
    const char16_t* Value;
    TMatchValueKind Kind;
  } Overflowing[] = {
      {u"1.7e308", Closest},   {u"1.7e308", MoreOrEqual},   {u"1.6e308", MoreOrEqual},
      {u"1e309", LessOrEqual}, {u"9.9e32767", MoreOrEqual}, {u"9.9e32767", Closest},
  };
  for (const auto& C : Overflowing) {
    SCOPED_TRACE(ToUTF8(UnicodeString(C.Value)));
    TDecimal Matched = Dec(u"7");
    EXPECT_THROW(GetESerie(E12)->MatchNode(Dec(C.Value), C.Kind, Matched), EOverflow);
    EXPECT_EQ(Matched, Dec(u"7"));
  }
  // Rounding down keeps 1.7e308 within range as 1.5e308, and the smallest subnormal, 4.9e-324,
  // still matches down to 4.7e-324.
  const TMatchCase Within[] = {
      {E12, u"1.7e308", LessOrEqual, u"1.5", u"1.5e308"},
      {E12, u"1.5e308", MoreOrEqual, u"1.5", u"1.5e308"},
      {E12, u"4.7e-40", Closest, u"4.7", u"4.7e-40"},
      {E12, u"4.9e-324", LessOrEqual, u"4.7", u"4.7e-324"},
  };
  ExpectMatches(Within);
  // A tiny double reaches the series with its digits and sign, as the literal does.
  TDecimal Matched;
  EXPECT_EQ(GetESerie(E12)->MatchNode(TDecimal::Create(4.7e-40), Closest, Matched)->Value(), Dec(u"4.7"));
  EXPECT_EQ(Matched, Dec(u"4.7e-40"));
  // A negative value too small to represent is still refused as negative, not treated as zero.
  EXPECT_THROW(GetESerie(E12)->MatchNode(TDecimal::Create(-1e-50), Closest, Matched), EElecUtilsInvalidValue);
}

// FindNode moves the value into the series decade first, so 4700 finds 4.7, while 4600 has no
// exact series value. FindNodeUnscaled needs the value already in the series decade. 2.2 is in E24
// but not in E48, which has 2.15 and 2.26 around it.
TEST(ESerieTables, FindNodeScaledAndUnscaled) {
  const TSerie& E12s = *GetESerie(E12);
  EXPECT_EQ(E12s.FindNode(Dec(u"4700"))->Value(), Dec(u"4.7"));
  EXPECT_EQ(E12s.FindNode(Dec(u"4600")), nullptr);
  EXPECT_EQ(E12s.FindNodeUnscaled(Dec(u"4700")), nullptr);
  EXPECT_EQ(E12s.FindNodeUnscaled(Dec(u"4.7"))->Value(), Dec(u"4.7"));
  EXPECT_EQ(E12s.FindNode(TDecimal{}), nullptr);
  EXPECT_EQ(E12s.FindNode(Dec(u"-4.7")), nullptr);
  EXPECT_EQ(GetESerie(E48)->FindNode(Dec(u"2.2")), nullptr);
  EXPECT_NE(GetESerie(E24)->FindNode(Dec(u"2.2")), nullptr);
}

TEST(ESerieTables, OwnSeriesAndSharedOnes) {
  // GetESerie returns the same object on every call, while a series built with New is separate and
  // not counted as shared. Enumerator values 8 and 200 lie outside the series and raise.
  EXPECT_EQ(GetESerie(E12), GetESerie(E12));
  auto Own = New<TSerie>(E12);
  EXPECT_NE(Own.get(), GetESerie(E12));
  EXPECT_FALSE(IsSharedESerie(Own.get()));
  EXPECT_TRUE(IsSharedESerie(GetESerie(E12)));
  EXPECT_EQ(Own->Count(), 12u);
  EXPECT_THROW(New<TSerie>(static_cast<TESerie>(8)), EElecUtilsInvalidValue);
  EXPECT_THROW(GetESerie(static_cast<TESerie>(200)), EElecUtilsInvalidValue);
  // A node of its own belongs to no series.
  auto Node = New<TSerieNode>(Dec(u"3.3"), E6);
  EXPECT_EQ(Node->Serie(), nullptr);
  EXPECT_EQ(Node->Next(), nullptr);
  EXPECT_TRUE(Node->MatchLowValue().IsZero());
}

TEST(ESerieCache, ManyThreadsAskingAtOnceGetOneCompleteSeriesEach) {
  constexpr int cThreads = 8;
  // Each thread writes only its own row of Got and Counts, and all rows are read only after every
  // join, so the arrays need no locking.
  std::array<std::array<TSerie*, cESerieCount>, cThreads> Got{};
  std::array<std::array<uint32_t, cESerieCount>, cThreads> Counts{};
  std::vector<std::thread> Threads;
  for (int T = 0; T < cThreads; ++T)
    Threads.emplace_back([&, T] {
      // Each thread starts at another series so that first requests collide on every slot.
      for (int K = 0; K < cESerieCount; ++K) {
        // Thread 3 asks for E12 (index 3) first, and with K = 5 it wraps round to (5+3) % 8, which
        // is 0, so E1.
        const int S = (K + T) % cESerieCount;
        Got[T][S] = GetESerie(static_cast<TESerie>(S));
        uint32_t N = 0;
        // Counting by walking the list shows that the series was complete when handed out, not
        // merely allocated.
        for (TSerieNode* Node = Got[T][S]->Head(); Node; Node = Node->Next()) ++N;
        Counts[T][S] = N;
      }
    });
  for (auto& T : Threads) T.join();
  const uint32_t Want[] = {1, 3, 6, 12, 24, 48, 96, 192};
  for (int T = 0; T < cThreads; ++T)
    for (int S = 0; S < cESerieCount; ++S) {
      // Every thread must have received the pointer that thread 0 got, so only one series was
      // built per slot.
      EXPECT_EQ(Got[T][S], Got[0][S]);
      EXPECT_EQ(Counts[T][S], Want[S]);
    }
}

}  // namespace
}  // namespace Vesk
