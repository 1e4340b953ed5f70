// The tables hold hundredths: every value of IEC 60063 has at most three significant digits, so
// hundredths of one decade are exact integers, and a decimal made from them is exact.
#include "ElecUtils/uclsESerie.h"

#include <atomic>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

#include "ElecUtils/cnstResourceStrings.h"
#include "ElecUtils/uclsExceptions.h"

VESK_ENUM_TYPEINFO(Vesk::TESerie, u"E1", u"E3", u"E6", u"E12", u"E24", u"E48", u"E96", u"E192")
VESK_ENUM_TYPEINFO(Vesk::TMatchValueKind, u"LessOrEqual", u"MoreOrEqual", u"Closest")

namespace Vesk {

namespace {

struct TTableValue {
  uint16_t Hundredths;
  TESerie Tag;  // the sparsest series that holds the value
};

using enum TESerie;

// E1 to E24: two significant digits.
constexpr TTableValue cShortTable[] = {
    {100, E1}, {110, E24}, {120, E12}, {130, E24}, {150, E6}, {160, E24}, {180, E12}, {200, E24},
    {220, E3}, {240, E24}, {270, E12}, {300, E24}, {330, E6}, {360, E24}, {390, E12}, {430, E24},
    {470, E3}, {510, E24}, {560, E12}, {620, E24}, {680, E6}, {750, E24}, {820, E12}, {910, E24}};
static_assert(std::size(cShortTable) == 24);

// E192 as the standard prints it; E96 is every second value of it and E48 every fourth, so the tag
// follows from the position.
constexpr uint16_t cLongTable[] = {
    100, 101, 102, 104, 105, 106, 107, 109, 110, 111, 113, 114, 115, 117, 118, 120, 121, 123, 124, 126,
    127, 129, 130, 132, 133, 135, 137, 138, 140, 142, 143, 145, 147, 149, 150, 152, 154, 156, 158, 160,
    162, 164, 165, 167, 169, 172, 174, 176, 178, 180, 182, 184, 187, 189, 191, 193, 196, 198, 200, 203,
    205, 208, 210, 213, 215, 218, 221, 223, 226, 229, 232, 234, 237, 240, 243, 246, 249, 252, 255, 258,
    261, 264, 267, 271, 274, 277, 280, 284, 287, 291, 294, 298, 301, 305, 309, 312, 316, 320, 324, 328,
    332, 336, 340, 344, 348, 352, 357, 361, 365, 370, 374, 379, 383, 388, 392, 397, 402, 407, 412, 417,
    422, 427, 432, 437, 442, 448, 453, 459, 464, 470, 475, 481, 487, 493, 499, 505, 511, 517, 523, 530,
    536, 542, 549, 556, 562, 569, 576, 583, 590, 597, 604, 612, 619, 626, 634, 642, 649, 657, 665, 673,
    681, 690, 698, 706, 715, 723, 732, 741, 750, 759, 768, 777, 787, 796, 806, 816, 825, 835, 845, 856,
    866, 876, 887, 898, 909, 920, 931, 942, 953, 965, 976, 988};
static_assert(std::size(cLongTable) == 192);

TESerie LongTag(std::size_t Position) noexcept {
  if (Position % 4 == 0) return E48;
  return Position % 2 == 0 ? E96 : E192;
}

TDecimal FromHundredths(uint16_t H) noexcept { return ScaleDecimal(TDecimal::Create(int32_t{H}), -2); }

// The geometric mean, in double precision, as the bounds have always been computed.
TDecimal Geo(const TDecimal& A, const TDecimal& B) {
  return TDecimal::Create(std::exp(0.5 * std::log(DecimalToExtended(A) * DecimalToExtended(B))));
}

// The balanced tree over a run of nodes: the lower middle on top.
TSerieNode* BuildTree(std::span<TSerieNode* const> Run, TSerieNode* TSerieNode::*Less,
                      TSerieNode* TSerieNode::*More) noexcept {
  if (Run.empty()) return nullptr;
  const std::size_t Mid = (Run.size() - 1) / 2;
  TSerieNode* Node = Run[Mid];
  Node->*Less = BuildTree(Run.first(Mid), Less, More);
  Node->*More = BuildTree(Run.subspan(Mid + 1), Less, More);
  return Node;
}

}  // namespace

void CheckElecOrdinal(const char16_t* Routine, const char16_t* Argument, int32_t Ordinal, int32_t Count) {
  if (Ordinal < 0 || Ordinal >= Count)
    throw EElecUtilsInvalidValue(ElecUtils::SOrdinalOutOfRange,
                                 {UnicodeString(Routine), UnicodeString(Argument), Ordinal});
}

TSerie::TSerie(TESerie SerieType) : FESerie(SerieType) {
  CheckElecOrdinal(u"TSerie.Create", u"SerieType", static_cast<int32_t>(SerieType), cESerieCount);
  TSerieNode* Nodes[192];
  uint32_t N = 0;
  auto Append = [&](const TDecimal& Value, TESerie Tag) {
    TSerieNode* Node = New<TSerieNode>(Value, Tag).release();
    Node->FSerie = this;
    Node->FPrevious = FTail;
    if (FTail) FTail->FNext = Node;
    else FHead = Node;
    FTail = Node;
    Nodes[N++] = Node;
  };
  try {
    if (SerieType <= E24) {
      for (const TTableValue& V : cShortTable)
        if (V.Tag <= SerieType) Append(FromHundredths(V.Hundredths), V.Tag);
    } else {
      for (std::size_t P = 0; P < std::size(cLongTable); ++P)
        if (LongTag(P) <= SerieType) Append(FromHundredths(cLongTable[P]), LongTag(P));
    }
    FRoot = BuildTree(std::span<TSerieNode* const>(Nodes, N), &TSerieNode::FLess, &TSerieNode::FMore);
    // Each node's high bound is the next node's low bound, so the intervals tile one decade.
    const TDecimal First = Geo(FHead->FValue, ScaleDecimal(FTail->FValue, -1));
    TDecimal Bound = First;
    uint32_t K = 0;
    for (TSerieNode* Node = FHead; Node; Node = Node->FNext, ++K) {
      Node->FOrderedPosition = K;
      Node->FMatchLowValue = Bound;
      Bound = Node->FNext ? Geo(Node->FValue, Node->FNext->FValue) : ScaleDecimal(First, 1);
      Node->FMatchHighValue = Bound;
    }
    FCount = N;
  } catch (...) {
    for (TSerieNode* Node = FHead; Node;) delete std::exchange(Node, Node->FNext);
    throw;
  }
}

TSerie::~TSerie() {
  for (TSerieNode* Node = FHead; Node;) delete std::exchange(Node, Node->FNext);
}

TSerieNode* TSerie::MatchNode(const TDecimal& Value, TMatchValueKind MatchKind,
                              TDecimal& MatchedValue) const {
  if (Value.RecSign < 0) throw EElecUtilsInvalidValue(ElecUtils::SMatchNegative);
  if (Value.IsZero()) {
    MatchedValue = Value;
    return nullptr;
  }
  int16_t ValueScale;
  TDecimal N = ExtractDecimalScale(Value, ValueScale);
  int32_t Scale = ValueScale;  // a decade carry may pass what a decimal's exponent holds
  TSerieNode* Node;
  if (N >= FTail->FMatchHighValue) {
    // Above the last bound: the first value of the next decade.
    Node = FHead;
    ++Scale;
    N = ScaleDecimal(N, -1);
  } else {
    Node = FRoot;
    // N >= 1 lies above the first bound (below 1), so the walk always ends on a node.
    while (Node) {
      if (N < Node->FMatchLowValue) Node = Node->FLess;
      else if (N >= Node->FMatchHighValue) Node = Node->FMore;
      else break;
    }
  }
  TSerieNode* Chosen = Node;
  switch (MatchKind) {
    case TMatchValueKind::LessOrEqual:
      if (Node->FValue > N) {
        if (Node->FPrevious) Chosen = Node->FPrevious;
        else {
          Chosen = FTail;
          --Scale;
        }
      }
      break;
    case TMatchValueKind::MoreOrEqual:
      if (Node->FValue < N) {
        if (Node->FNext) Chosen = Node->FNext;
        else {
          Chosen = FHead;
          ++Scale;
        }
      }
      break;
    case TMatchValueKind::Closest: break;
    default: return Node;
  }
  // Series values are component values, which the searches take as doubles: a match beyond the double
  // range (1.7e308 rounds up to 1.8e308) raises EOverflow as that conversion does, MatchedValue untouched.
  if (Scale > std::numeric_limits<int16_t>::max()) throw EOverflow(UnicodeString(SDecimalOverflowed));
  const TDecimal Matched = ScaleDecimal(Chosen->FValue, static_cast<int16_t>(Scale));
  (void)DecimalToExtended(Matched);
  MatchedValue = Matched;
  return Chosen;
}

TSerieNode* TSerie::FindNodeUnscaled(const TDecimal& Value) const noexcept {
  TSerieNode* Node = FRoot;
  while (Node) {
    const int C = TDecimal::Compare(Value, Node->FValue);
    if (C == 0) return Node;
    Node = C < 0 ? Node->FLess : Node->FMore;
  }
  return nullptr;
}

TSerieNode* TSerie::FindNode(const TDecimal& Value) const noexcept {
  if (Value.RecSign <= 0) return nullptr;
  int16_t Scale;
  return FindNodeUnscaled(ExtractDecimalScale(Value, Scale));
}

namespace {

// The shared series: each slot filled once under its once flag and published atomically, so that
// IsSharedESerie may look at a slot while another thread fills it; freed at process end in ordinal order.
struct TSharedSeries {
  std::once_flag Once[cESerieCount];
  std::atomic<TSerie*> Slots[cESerieCount] = {};
  ~TSharedSeries() {
    for (auto& S : Slots) delete S.exchange(nullptr);
  }
};

TSharedSeries& Shared() {
  static TSharedSeries S;
  return S;
}

}  // namespace

TSerie* GetESerie(TESerie ESerie) {
  const int32_t K = static_cast<int32_t>(ESerie);
  CheckElecOrdinal(u"GetESerie", u"ESerie", K, cESerieCount);
  TSharedSeries& S = Shared();
  std::call_once(S.Once[K],
                 [&] { S.Slots[K].store(New<TSerie>(ESerie).release(), std::memory_order_release); });
  return S.Slots[K].load(std::memory_order_acquire);
}

bool IsSharedESerie(const TSerie* Serie) noexcept {
  if (!Serie) return false;
  TSharedSeries& S = Shared();
  for (auto& Slot : S.Slots)
    if (Slot.load(std::memory_order_acquire) == Serie) return true;
  return false;
}

}  // namespace Vesk
