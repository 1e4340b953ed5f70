// Value sets and their manager, and the table of predefined value sets.
#include "ElecUtils/uclsESerieCombos.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

#include "ElecUtils/cnstResourceStrings.h"
#include "ElecUtils/uclsExceptions.h"
#include "Utils/uclsRecordUtils.h"

namespace Vesk {
namespace {

// The predefined sets; each name lists the series of its decades from the lowest up, and is all the
// table needs: decades, top series and count follow from it (ValueSetsInfo).
constexpr const char16_t* cValueSetsNames[cValueSetsCount] = {
    u"E192_E192_E192",
    u"E096_E096_E096",
    u"E048_E048_E048",
    u"E024_E024_E024",
    u"E012_E012_E012",
    u"E006_E006_E006",
    u"E003_E003_E003",
    u"E001_E001_E001",
    u"E192_E192_E192_E192_E192_E192_E192_E192_E192_E001",
    u"E096_E192_E192_E192_E192_E192_E192_E192_E096_E001",
    u"E048_E192_E192_E192_E192_E192_E192_E192_E048_E001",
    u"E048_E096_E192_E192_E192_E192_E192_E096_E048_E001",
    u"E048_E096_E096_E192_E192_E192_E096_E096_E048_E001",
    u"E048_E096_E096_E096_E192_E096_E096_E096_E048_E001",
    u"E048_E096_E096_E096_E096_E096_E096_E096_E048_E001",
    u"E024_E096_E096_E096_E096_E096_E096_E096_E024_E001",
    u"E024_E048_E096_E096_E096_E096_E096_E048_E024_E001",
    u"E024_E048_E048_E096_E096_E096_E048_E048_E024_E001",
    u"E024_E048_E048_E048_E096_E048_E048_E048_E024_E001",
    u"E024_E048_E048_E048_E048_E048_E048_E048_E024_E001",
    u"E012_E048_E048_E048_E048_E048_E048_E048_E012_E001",
    u"E012_E024_E048_E048_E048_E048_E048_E024_E012_E001",
    u"E012_E024_E024_E048_E048_E048_E024_E024_E012_E001",
    u"E012_E024_E024_E024_E048_E024_E024_E024_E012_E001",
    u"E012_E024_E024_E024_E024_E024_E024_E024_E012_E001",
    u"E006_E024_E024_E024_E024_E024_E024_E024_E006_E001",
    u"E006_E012_E024_E024_E024_E024_E024_E012_E006_E001",
    u"E006_E012_E012_E024_E024_E024_E012_E012_E006_E001",
    u"E006_E012_E012_E012_E024_E012_E012_E012_E006_E001",
    u"E006_E012_E012_E012_E012_E012_E012_E012_E006_E001",
    u"E003_E012_E012_E012_E012_E012_E012_E012_E003_E001",
    u"E003_E006_E012_E012_E012_E012_E012_E006_E003_E001",
    u"E003_E006_E006_E012_E012_E012_E006_E006_E003_E001",
    u"E003_E006_E006_E006_E012_E006_E006_E006_E003_E001",
    u"E003_E006_E006_E006_E006_E006_E006_E006_E003_E001",
    u"E001_E006_E006_E006_E006_E006_E006_E006_E001_E001",
    u"E001_E003_E006_E006_E006_E006_E006_E003_E001_E001",
    u"E001_E003_E003_E006_E006_E006_E003_E003_E001_E001",
    u"E001_E003_E003_E003_E006_E003_E003_E003_E001_E001",
    u"E001_E003_E003_E003_E003_E003_E003_E003_E001_E001",
    u"E001_E001_E003_E003_E003_E003_E003_E001_E001_E001",
    u"E001_E001_E001_E003_E003_E003_E001_E001_E001_E001",
    u"E001_E001_E001_E001_E003_E001_E001_E001_E001_E001",
    u"E001_E001_E001_E001_E001_E001_E001_E001_E001_E001",
};
// Sets 0 to 7 serve one component, the others several.
constexpr int32_t cFirstMultiValueSets = 8;

// Turns the three digits of a set name into its series: "E048" gives 48, which is found at
// position 5, so E48. A number outside 1, 3, 6, 12, 24, 48, 96 and 192 raises SMissingValueSet.
TESerie SerieOfNumber(int32_t N) {
  constexpr int32_t cNumbers[cESerieCount] = {1, 3, 6, 12, 24, 48, 96, 192};
  for (int32_t K = 0; K < cESerieCount; ++K)
    if (cNumbers[K] == N) return static_cast<TESerie>(K);
  throw EElecUtilsInvalidOperation(ElecUtils::SMissingValueSet);
}

// Runs once, from ValueSetsInfo. Infos starts value-initialised, so each entry's DecadeCount and
// Count start at zero and TopSerie at E1, and the loop only adds to them.
std::array<TValueSetsInfo, cValueSetsCount> BuildValueSetsInfo() {
  constexpr uint32_t cSizes[cESerieCount] = {1, 3, 6, 12, 24, 48, 96, 192};
  std::array<TValueSetsInfo, cValueSetsCount> Infos{};
  for (int32_t K = 0; K < cValueSetsCount; ++K) {
    TValueSetsInfo& I = Infos[static_cast<std::size_t>(K)];
    // "E012_E024_..." : four characters a decade and a separator between them.
    for (const char16_t* P = cValueSetsNames[K]; *P; P += (P[4] ? 5 : 4)) {
      // Example: "E048" gives 0*100 + 4*10 + 8 = 48.
      const int32_t N = (P[1] - u'0') * 100 + (P[2] - u'0') * 10 + (P[3] - u'0');
      const TESerie S = SerieOfNumber(N);
      I.Decades[I.DecadeCount++] = S;
      // Example: "E012_E024_E024_E024_E048_E024_E024_E024_E012_E001" sums to
      // 12+24+24+24+48+24+24+24+12+1 = 217 values, with E48 as its top series.
      I.Count += cSizes[static_cast<int32_t>(S)];
      if (S > I.TopSerie) I.TopSerie = S;
    }
    // Single-component sets start at 10^-1, so their three decades run from 0.1 to 98.8. The ten
    // decades of the other sets start at 10^-3, so their closing E001 decade gives 10^6.
    I.FirstScale = K < cFirstMultiValueSets ? -1 : -3;
  }
  return Infos;
}

// The comparator for the list merge sorter, which orders links by their scaled value.
int32_t CompareLinks(const void* A, const void* B) {
  return TDecimal::Compare(static_cast<const TSerieValueLink*>(A)->RecValue,
                           static_cast<const TSerieValueLink*>(B)->RecValue);
}

// Builds the tree over Count links reached by RecNext from First, with the lower middle on top.
// Example: with Count 4, Mid is 1, so the second link is the root, one link goes to the left and
// two to the right. The chain must hold at least Count links.
PSerieValueLink BuildLinkTree(PSerieValueLink First, uint32_t Count) noexcept {
  if (Count == 0) return nullptr;
  const uint32_t Mid = (Count - 1) / 2;
  PSerieValueLink Node = First;
  for (uint32_t K = 0; K < Mid; ++K) Node = Node->RecNext;
  Node->RecLess = BuildLinkTree(First, Mid);
  Node->RecMore = BuildLinkTree(Node->RecNext, Count - Mid - 1);
  return Node;
}

}  // namespace

// An ordinal past the table gives an empty name rather than raising.
UnicodeString ValueSetsName(TValueSets ValueSets) {
  const auto K = static_cast<int32_t>(ValueSets);
  return K < cValueSetsCount ? UnicodeString(cValueSetsNames[K]) : UnicodeString();
}

const TValueSetsInfo& ValueSetsInfo(TValueSets ValueSets) {
  // The table is built on the first call only. Later calls read the same array.
  static const std::array<TValueSetsInfo, cValueSetsCount> Infos = BuildValueSetsInfo();
  const auto K = static_cast<int32_t>(ValueSets);
  if (K >= cValueSetsCount) throw EElecUtilsInvalidOperation(ElecUtils::SMissingValueSet);
  return Infos[static_cast<std::size_t>(K)];
}

// ---- TESerieValues -------------------------------------------------------------------------------------

TESerieValues::TESerieValues(TESerieValuesManager* Owner) : FOwner(Owner) {
  // A new set appends itself to its owner's doubly linked list of sets. The manager's destructor
  // walks that list.
  if (!Owner) throw EElecUtilsInvalidOperation(ElecUtils::SCreateViaOwner, {UnicodeString(u"TESerieValues")});
  FPrevOwned = Owner->FESerieValuesTail;
  if (FPrevOwned) FPrevOwned->FNextOwned = this;
  else Owner->FESerieValuesHead = this;
  Owner->FESerieValuesTail = this;
}

TESerieValues::~TESerieValues() {
  // The links go back to the owner's allocator first, so FOwner must still be alive. The cached
  // predefined slot is then cleared, so that GetValueSetsValues rebuilds it instead of returning a
  // freed set.
  for (PSerieValueLink L = FValuesHead; L;) FOwner->Release(std::exchange(L, L->RecNext));
  if (FOwnerMapping) *FOwnerMapping = nullptr;
  if (FPrevOwned) FPrevOwned->FNextOwned = FNextOwned;
  else FOwner->FESerieValuesHead = FNextOwned;
  if (FNextOwned) FNextOwned->FPrevOwned = FPrevOwned;
  else FOwner->FESerieValuesTail = FPrevOwned;
}

// InitRecord zeroes every record, so a new link starts with all its pointers nil and its fields
// zero.
PSerieValueLink TESerieValues::NewLink() { return static_cast<PSerieValueLink>(FOwner->New()); }

void TESerieValues::AddSerie(TESerie ESerie) {
  if (IsPredefined()) throw EElecUtilsException(ElecUtils::SPredefinedValueSet);
  const TSerie* Serie = GetESerie(ESerie);
  // The decade is first built as a separate chain, so a failure releases only that chain and
  // leaves the set unchanged.
  PSerieValueLink First = nullptr, Last = nullptr;
  try {
    for (TSerieNode* Node = Serie->Head(); Node; Node = Node->Next()) {
      PSerieValueLink L = NewLink();
      L->RecValue = ScaleDecimal(Node->Value(), FExpectingScale);
      L->RecValueE = DecimalToExtended(L->RecValue);
      L->RecUnscaledValue = Node->Value();
      L->RecScale = FExpectingScale;
      L->RecSerieNode = Node;
      // Each link's index is FCount plus the node's position. This numbers the values in the order
      // the decades are added.
      L->RecIndex = FCount + Node->OrderedPosition();
      L->RecPrevious = Last;
      if (Last) Last->RecNext = L;
      else First = L;
      Last = L;
    }
  } catch (...) {
    for (PSerieValueLink L = First; L;) FOwner->Release(std::exchange(L, L->RecNext));
    throw;
  }
  // The next call adds the decade one power of ten higher.
  ++FExpectingScale;
  if (FValuesTail) {
    // Pair each new value with the same unscaled value one decade lower: one merge walk.
    PSerieValueLink Low = FValuesTail;
    while (Low->RecPrevious && Low->RecPrevious->RecScale == Last->RecScale - 1) Low = Low->RecPrevious;
    if (Low->RecScale != Last->RecScale - 1) Low = nullptr;
    // Both runs ascend by unscaled value, so the smaller side advances. Example: an E24 decade
    // followed by an E12 one pairs 1.0 with 1.0. Then new 1.2 meets low 1.1, Low advances and 1.2
    // pairs with 1.2.
    for (PSerieValueLink New = First; New && Low;) {
      const int C = TDecimal::Compare(Low->RecUnscaledValue, New->RecUnscaledValue);
      if (C == 0) {
        New->RecDownScaled = Low;
        Low->RecUpScaled = New;
        New = New->RecNext;
        Low = Low->RecNext;
      } else if (C < 0) {
        Low = Low->RecNext;
      } else {
        New = New->RecNext;
      }
      if (Low == First) Low = nullptr;
    }
    // The new chain is joined only after pairing. When only AddSerie is used the list stays
    // ascending, because each decade lies above the one before it.
    FValuesTail->RecNext = First;
    First->RecPrevious = FValuesTail;
  } else {
    FValuesHead = First;
  }
  FValuesTail = Last;
  FCount += Serie->Count();
  Changed();
}

// Requires an open update. The value goes to the tail unsorted with a provisional index, and
// EndUpdate sorts the list. E24 is tried before E192: 2.7 exists only in E24 and 2.71 only in
// E192, so RecSerieNode is nil when neither holds the value.
bool TESerieValues::AddSerieValue(const TDecimal& Value) {
  if (FUpdateCnt <= 0) throw EElecUtilsInvalidOperation(ElecUtils::SNotUpdating);
  int16_t Scale;
  const TDecimal N = ExtractDecimalScale(Value, Scale);
  TSerieNode* Node = GetESerie(TESerie::E24)->FindNodeUnscaled(N);
  const bool InE24 = Node != nullptr;
  if (!Node) Node = GetESerie(TESerie::E192)->FindNodeUnscaled(N);
  // The conversion happens before a record is taken, so a value that fails to convert leaves the
  // set unchanged.
  const double E = DecimalToExtended(Value);
  PSerieValueLink L = NewLink();
  L->RecValue = Value;
  L->RecValueE = E;
  L->RecUnscaledValue = N;
  L->RecScale = Scale;
  L->RecIndex = FCount;
  L->RecSerieNode = Node;
  L->RecPrevious = FValuesTail;
  if (FValuesTail) FValuesTail->RecNext = L;
  else FValuesHead = L;
  FValuesTail = L;
  ++FCount;
  Changed();
  return InE24;
}

void TESerieValues::EndUpdate() {
  if (FUpdateCnt <= 0) throw Exception(ElecUtils::SNotUpdating);
  // Nested updates count down, and only the outermost EndUpdate sorts.
  if (--FUpdateCnt > 0) return;
  Changed();
  if (!FValuesHead) return;
  const TSingleLinkedListMergeSorter Sorter(offsetof(TSerieValueLink, RecNext), &CompareLinks);
  // The sorter links by RecNext only, so RecPrevious, RecIndex and the tail are rebuilt below.
  FValuesHead = static_cast<PSerieValueLink>(Sorter.Sort(FValuesHead));
  // Of equal values the one added first stays (the sort is stable).
  PSerieValueLink Kept = FValuesHead;
  Kept->RecPrevious = nullptr;
  Kept->RecIndex = 0;
  uint32_t Index = 1;
  for (PSerieValueLink L = Kept->RecNext; L;) {
    PSerieValueLink Next = L->RecNext;
    // The list is sorted, so a duplicate always follows the value it equals. It is unlinked and
    // released, and the surviving links are renumbered from 0.
    if (L->RecValue == Kept->RecValue) {
      Kept->RecNext = Next;
      FOwner->Release(L);
    } else {
      L->RecPrevious = Kept;
      L->RecIndex = Index++;
      Kept = L;
    }
    L = Next;
  }
  FValuesTail = Kept;
  FCount = Index;
}

PSerieValueLink TESerieValues::MatchNode(const TDecimal& Value, TMatchValueKind MatchValueKind) {
  if (!FValuesHead) return nullptr;
  // The tree is built on the first match, over FCount links from the head. It relies on FCount
  // matching the list.
  if (!FRoot) FRoot = BuildLinkTree(FValuesHead, FCount);
  PSerieValueLink Lower = nullptr, Upper = nullptr;
  // The descent leaves Lower as the largest value below Value and Upper as the smallest above it.
  // An exact hit returns at once, whatever the kind.
  for (PSerieValueLink L = FRoot; L;) {
    const int C = TDecimal::Compare(Value, L->RecValue);
    if (C == 0) return L;
    if (C < 0) {
      Upper = L;
      L = L->RecLess;
    } else {
      Lower = L;
      L = L->RecMore;
    }
  }
  switch (MatchValueKind) {
    case TMatchValueKind::LessOrEqual: return Lower;
    case TMatchValueKind::MoreOrEqual: return Upper;
    case TMatchValueKind::Closest: {
      if (!Lower) return Upper;
      if (!Upper) return Lower;
      const double X = DecimalToExtended(Value);
      // On the geometric mean the lower value wins.
      return Upper->RecValueE * Lower->RecValueE >= X * X ? Lower : Upper;
    }
    // A kind beyond Closest gives nil. So do LessOrEqual below the first value and MoreOrEqual
    // above the last.
    default: return nullptr;
  }
}

TAvailabilityMapping TESerieValues::GetAvailabilityMapping(const TESerieValues& AvailableItems,
                                                           int32_t ScaleAdjust) const {
  TAvailabilityMapping Mapping(FCount, 0);
  // Leading values that are not positive are skipped. This assumes AvailableItems is sorted, so
  // such values come first.
  PSerieValueLink Start = AvailableItems.FValuesHead;
  while (Start && Start->RecValue.RecSign <= 0) Start = Start->RecNext;
  // Bit K of a value is set when AvailableItems holds the same unscaled value at this value's
  // scale plus ScaleAdjust + K - 2. Example: with ScaleAdjust 0 and K = 1, a 4.7 at scale 0
  // matches 0.47 at scale -1.
  for (int32_t K = 1; K <= 3; ++K) {
    const int32_t D = ScaleAdjust + K - 2;
    PSerieValueLink This = FValuesHead, Other = Start;
    // A merge walk over both lists. It needs both to be ordered by scale first and unscaled value
    // second, which ascending positive values are.
    while (This && Other) {
      const int32_t S = This->RecScale + D;
      if (S < Other->RecScale) {
        This = This->RecNext;
      } else if (S > Other->RecScale) {
        Other = Other->RecNext;
      } else {
        const int C = TDecimal::Compare(This->RecUnscaledValue, Other->RecUnscaledValue);
        if (C == 0) {
          Mapping[This->RecIndex] |= static_cast<TInputAvailabilitySet>(1u << K);
          This = This->RecNext;
          Other = Other->RecNext;
        } else if (C > 0) {
          Other = Other->RecNext;
        } else {
          This = This->RecNext;
        }
      }
    }
  }
  return Mapping;
}

TAvailabilityMapping TESerieValues::GetFullAvailabilityMapping() const {
  // Every value is marked available in all three ways.
  return TAvailabilityMapping(FCount, AvailabilityBit(TInputAvailability::ScaledDown) |
                                          AvailabilityBit(TInputAvailability::NoScaling) |
                                          AvailabilityBit(TInputAvailability::ScaledUp));
}

// ---- TESerieValuesManager ------------------------------------------------------------------------------

TESerieValuesManager::TESerieValuesManager()
    : TRecordAllocater(sizeof(TSerieValueLink), 65536, al8, plNoPool) {}

TESerieValuesManager::~TESerieValuesManager() {
  while (FESerieValuesHead) delete FESerieValuesHead;
}

// Zeroing each record is what leaves the last link's RecNext and its pairing pointers nil in
// AddSerie.
void TESerieValuesManager::InitRecord(void* Data) { std::memset(Data, 0, sizeof(TSerieValueLink)); }

TESerieValues* TESerieValuesManager::NewSerieValues() { return ::Vesk::New<TESerieValues>(this).release(); }

// Returns the first set in table order that is of the right kind, has a top series no higher than
// MaxSerie and has no more values than Max. Example: one component, MaxSerie E24 and Max 100 pass
// over sets 0 to 2 and take set 3, which holds 72 values.
TValueSets TESerieValuesManager::GetValueSets(const TBaseComponentConfiguration& Configuration,
                                              TValueGranularity Granularity, TESerie MaxSerie) const {
  const bool Multi = Configuration.GetComponentCount() > 1;
  const int64_t Max = Configuration.GetMaxBaseVariation(Granularity);
  for (int32_t K = 0; K < cValueSetsCount; ++K) {
    const TValueSetsInfo& I = ValueSetsInfo(static_cast<TValueSets>(K));
    if ((K >= cFirstMultiValueSets) == Multi && I.TopSerie <= MaxSerie &&
        static_cast<int64_t>(I.Count) <= Max)
      return static_cast<TValueSets>(K);
  }
  throw EElecUtilsInvalidOperation(ElecUtils::SNoVariations);
}

TESerieValues* TESerieValuesManager::GetValueSetsValues(TValueSets ValueSets) {
  const TValueSetsInfo& I = ValueSetsInfo(ValueSets);
  // One cached set per predefined set. The set's destructor clears this slot.
  TESerieValues*& Slot = FValueSetsMapping[static_cast<int32_t>(ValueSets)];
  if (Slot) return Slot;
  // If building fails, unique_ptr deletes the half-built set. FOwnerMapping is recorded only after
  // all decades are in, so the slot stays nil.
  std::unique_ptr<TESerieValues> Set = ::Vesk::New<TESerieValues>(this);
  Set->FExpectingScale = static_cast<int16_t>(I.FirstScale);
  for (int32_t K = 0; K < I.DecadeCount; ++K) Set->AddSerie(I.Decades[K]);
  Set->FOwnerMapping = &Slot;
  Slot = Set.release();
  return Slot;
}

TESerieValues* TESerieValuesManager::GetConfigValues(const TBaseComponentConfiguration& Configuration,
                                                     TValueGranularity Granularity, TESerie MaxSerie) {
  return GetValueSetsValues(GetValueSets(Configuration, Granularity, MaxSerie));
}

// Returns false and leaves the outputs untouched when AvailableValues is empty, or when it already
// fits Max and its sorted first value is positive. Otherwise it splits the values into the ones
// nearest to Target and the rest.
bool TESerieValuesManager::PreparedSimulationValues(const TBaseComponentConfiguration& Configuration,
                                                    TValueGranularity Granularity,
                                                    TESerieValues& AvailableValues, const TDecimal& Target,
                                                    TESerieValues*& IncludedValues,
                                                    TESerieValues*& ExcludedValues) {
  const int64_t Max = Configuration.GetMaxBaseVariation(Granularity);
  if (AvailableValues.Count() == 0) return false;
  // In this case every value is positive, because the values are ascending and the first one is
  // positive.
  if (static_cast<int64_t>(AvailableValues.Count()) <= Max &&
      AvailableValues.ValuesHead()->RecValue.RecSign > 0)
    return false;
  // Should a step fail from here on, both sets go and the outputs hold nil.
  IncludedValues = ExcludedValues = nullptr;
  std::unique_ptr<TESerieValues> Inc = ::Vesk::New<TESerieValues>(this),
                                 Exc = ::Vesk::New<TESerieValues>(this);
  Inc->BeginUpdate();
  Exc->BeginUpdate();
  auto Positive = [](PSerieValueLink L) { return L->RecValue.RecSign > 0; };
  auto Full = [&] { return static_cast<int64_t>(Inc->Count()) >= Max; };
  // The set is not empty, so Closest always returns a link. It may lie below or above Target.
  PSerieValueLink Hi = AvailableValues.MatchNode(Target, TMatchValueKind::Closest);
  PSerieValueLink Lo = Hi->RecPrevious;
  // Upward to the first positive value, which is taken.
  while (Hi && !Positive(Hi)) {
    Exc->AddSerieValue(Hi->RecValue);
    Hi = Hi->RecNext;
  }
  if (Hi) {
    Inc->AddSerieValue(Hi->RecValue);
    Hi = Hi->RecNext;
  }
  auto SkipLowNonPositive = [&] {
    while (Lo && !Positive(Lo)) {
      Exc->AddSerieValue(Lo->RecValue);
      Lo = Lo->RecPrevious;
    }
  };
  SkipLowNonPositive();
  const double X = DecimalToExtended(Target);
  // Included grows outward from Target, one value per step from the lower or the higher side,
  // until it holds Max values. Values that are not positive on the low side always go to Excluded.
  while (!Full() && Lo && Hi) {
    const double L = Lo->RecValueE, H = Hi->RecValueE;
    bool TakeLo;
    if (L < X && X < H) {
      // When Target lies between the two, the geometric-mean test is the same as MatchNode's.
      // Example: L 1.0, H 1.2, X 1.1 gives 1.2 < 1.21, so Hi is taken.
      TakeLo = H * L >= X * X;
    } else {
      // Both values are on one side when Hi started below Target. Example: L 0.91, H 1.0, X 1.1
      // give ratios 1.209 and 1.1, so Hi is taken. Equal ratios go to Lo.
      const double RLo = X > L ? X / L : L / X;
      const double RHi = X > H ? X / H : H / X;
      TakeLo = !(RLo > RHi);
    }
    if (TakeLo) {
      Inc->AddSerieValue(Lo->RecValue);
      Lo = Lo->RecPrevious;
      SkipLowNonPositive();
    } else {
      Inc->AddSerieValue(Hi->RecValue);
      Hi = Hi->RecNext;
    }
  }
  // The values left on the low side fill Included while there is room. The rest go to Excluded.
  for (; Lo; Lo = Lo->RecPrevious) {
    if (Positive(Lo) && !Full()) Inc->AddSerieValue(Lo->RecValue);
    else Exc->AddSerieValue(Lo->RecValue);
  }
  for (; Hi; Hi = Hi->RecNext) {
    if (!Full()) Inc->AddSerieValue(Hi->RecValue);
    else Exc->AddSerieValue(Hi->RecValue);
  }
  // Both sets are sorted and cleared of duplicates before either is handed out.
  Inc->EndUpdate();
  Exc->EndUpdate();
  IncludedValues = Inc.release();
  ExcludedValues = Exc.release();
  return true;
}

}  // namespace Vesk

// Enumeration type info whose names are the set names, so ordinal K reads as cValueSetsNames[K].
// It is built on the first call, and BaseType points at the record itself.
template <>
::Vesk::PTypeInfo Vesk::TypeInfo<Vesk::TValueSets>() noexcept {
  static const ::Vesk::TTypeInfo Info = [] {
    ::Vesk::TTypeInfo T;
    T.Kind = ::Vesk::tkEnumeration;
    T.Name = u"TValueSets";
    T.BaseType = &Info;
    T.OrdType = ::Vesk::otUByte;
    T.MinValue = 0;
    T.MaxValue = ::Vesk::cValueSetsCount - 1;
    T.EnumNames = std::span<const char16_t* const>(::Vesk::cValueSetsNames, ::Vesk::cValueSetsCount);
    return T;
  }();
  return &Info;
}
