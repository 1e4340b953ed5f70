#include "Masks/uclsMaskUtils.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Vesk {

namespace {

// The finalisers of the pools whose records hold records of other pools. Their context is the other pool
// (or the family that holds it), which FreeMaskAllocaters frees after this one.
void FinalizeMaskState(void* ContextRegistrations, void* Data, bool) {
  auto s = static_cast<PMaskState>(Data);
  static_cast<TContextRegistrationRecordAllocater*>(ContextRegistrations)->ReleaseList(s->RecFirstContext);
  delete[] s->RecContextSieve.Levels;
  delete[] s->RecContextSieve.HighIndexes;
  delete[] s->RecContextSieve.Lengths;
  s->RecContextSieve = TContextSieve{};
}

void FinalizeTransition(void* CharacterRanges, void* Data, bool) {
  auto t = static_cast<PCharacterTransition>(Data);
  if (t->RecTransitionKind == tkCharacterset || t->RecTransitionKind == tkNegateCharacterset) {
    static_cast<TCharacterRangeRecordAllocater*>(CharacterRanges)->ReleaseLinks(t->RecCharacterRangeHead);
    t->RecCharacterRangeHead = nullptr;
  }
}

void FinalizePathContext(void*, void* Data, bool) {
  auto c = static_cast<PPathContextRecord>(Data);
  if (c->RecPathIndexes != &c->RecPathIndexesData) delete[] c->RecPathIndexes;
  c->RecPathIndexes = &c->RecPathIndexesData;
}

void FinalizeVisit(void* Family, void* Data, bool) {
  const auto& m = *static_cast<const TMaskAllocatersRecord*>(Family);
  auto v = static_cast<PCharacterStateVisit>(Data);
  if (v->RecPath != nullptr) m.RecPath->DropReference(v->RecPath);
  if (v->RecPathContext != nullptr) m.RecPathContext->DropHolder(v->RecPathContext);
  v->RecPath = nullptr;
  v->RecPathContext = nullptr;
}

}  // namespace

// ---- character ranges ---------------------------------------------------------------------------------

TCharacterRangeRecordAllocater::TCharacterRangeRecordAllocater()
    : TRecordAllocater(sizeof(TCharacterRangeRecord), cMaskPoolPageSize, alNativeSize, plGlobal) {}

void TCharacterRangeRecordAllocater::InitRecord(void* Data) { std::memset(Data, 0, sizeof(TCharacterRangeRecord)); }

void TCharacterRangeRecordAllocater::ReleaseLinks(PCharacterRangeRecord CharacterRangeLinksHead) {
  while (CharacterRangeLinksHead != nullptr) {
    PCharacterRangeRecord next = CharacterRangeLinksHead->RecNext;
    Release(CharacterRangeLinksHead);
    CharacterRangeLinksHead = next;
  }
}

// ---- context registrations ------------------------------------------------------------------------------

TContextRegistrationRecordAllocater::TContextRegistrationRecordAllocater()
    : TRecordAllocater(sizeof(TContextRegistrationRecord), cMaskPoolPageSize, alNativeSize, plGlobal) {}

void TContextRegistrationRecordAllocater::InitRecord(void* Data) {
  std::memset(Data, 0, sizeof(TContextRegistrationRecord));
}

void TContextRegistrationRecordAllocater::NewToList(PContextRegistrationRecord& List, PPathContextRecord Context,
                                                    PPathRecord Path) {
  auto r = static_cast<PContextRegistrationRecord>(New());
  r->RecContext = Context;
  r->RecPath = Path;
  r->RecNext = List;
  List = r;
}

namespace {

// Indexes 64k to 64k + 63 of a context.
inline uint64_t IndexWord(PPathContextRecord c, uint32_t k) noexcept {
  const uint32_t low = 2 * k, count = uint32_t(c->RecElementsCount);
  if (low >= count) return 0;
  return low + 1 < count ? uint64_t(c->RecPathIndexes[low + 1]) << 32 | c->RecPathIndexes[low] : c->RecPathIndexes[low];
}

// The levels a sieve reads a chain of contexts by: Count of them, the last for every deeper context too
// where Deeper; Whole when the chain is compared whole; PerChain when the openings count too.
struct TSieveView {
  const TContextSieveLevel* Levels;
  uint32_t Count;
  bool Deeper, Whole, PerChain;
  const TContextSieveLevel* At(uint32_t Depth) const noexcept {
    if (Depth < Count) return &Levels[Depth];
    return Deeper && Count != 0 ? &Levels[Count - 1] : nullptr;
  }
};
inline uint32_t ChainLength(PPathContextRecord c) noexcept {
  uint32_t n = 0;
  for (; c != nullptr; c = c->RecContainerContext) ++n;
  return n;
}
inline TSieveView ViewOf(const TContextSieve& s, uint32_t Length) noexcept {
  if (s.Lengths == nullptr) return {s.Levels, s.LevelCount, s.LastCoversDeeper, false, false};
  if (Length >= s.LengthCount) return {nullptr, 0, false, true, true};
  return {s.Levels + s.Lengths[Length], s.Lengths[Length + 1] - s.Lengths[Length], false, false, true};
}

inline uint32_t Mix(uint32_t h, uint64_t v) noexcept {
  uint64_t x = (uint64_t(h) ^ v) * 0x9E3779B97F4A7C15ull;
  return uint32_t(x >> 32) ^ uint32_t(x);
}

// Agrees with SamePathContext at State: equal contexts hash alike.
uint32_t RegistrationHash(PMaskState State, PPathContextRecord Context, PPathRecord Path) noexcept {
  uint32_t h = Mix(Mix(0, reinterpret_cast<uintptr_t>(State)), reinterpret_cast<uintptr_t>(Path));
  const TContextSieve& sieve = State->RecContextSieve;
  const uint32_t length = sieve.Sifted && sieve.Lengths != nullptr ? ChainLength(Context) : 0;
  const TSieveView view = ViewOf(sieve, length);
  if (sieve.Sifted && !view.Whole) {
    if (view.PerChain) {
      h = Mix(h, length);
      for (PPathContextRecord c = Context; c != nullptr; c = c->RecContainerContext)
        h = Mix(h, reinterpret_cast<uintptr_t>(c->RecCreator));
    }
    uint32_t depth = 0;
    for (PPathContextRecord c = Context; c != nullptr; c = c->RecContainerContext, ++depth) {
      const TContextSieveLevel* level = view.At(depth);
      if (level == nullptr) break;
      h = Mix(h, (uint64_t(std::min(c->RecIndexSetCount, level->Counts)) << 32) | 1u);
      h = Mix(h, IndexWord(c, 0) & level->Indexes);
      for (uint32_t k = 0; k < level->HighWords; ++k)
        h = Mix(h, IndexWord(c, k + 1) & sieve.HighIndexes[level->HighOffset + k]);
    }
    return h;
  }
  for (PPathContextRecord c = Context; c != nullptr; c = c->RecContainerContext) {
    h = Mix(h, (uint64_t(c->RecIndexSetCount) << 32) | uint32_t(c->RecElementsCount));
    for (int32_t i = 0; i < c->RecElementsCount; ++i) h = Mix(h, c->RecPathIndexes[i]);
  }
  return h;
}

}  // namespace

TContextRegistrationRecordAllocater::TBucket& TContextRegistrationRecordAllocater::BucketOf(uint32_t Hash) noexcept {
  TBucket& b = FBuckets[Hash & (FBuckets.size() - 1)];
  if (b.Generation != FGeneration) {
    b.Generation = FGeneration;
    b.Head = nullptr;
  }
  return b;
}

void TContextRegistrationRecordAllocater::Insert(PContextRegistrationRecord Registration) noexcept {
  TBucket& b = BucketOf(Registration->RecHash);
  Registration->RecNextInBucket = b.Head;
  b.Head = Registration;
}

void TContextRegistrationRecordAllocater::Grow() {
  std::vector<TBucket> old(std::max<std::size_t>(64, FBuckets.size() * 2), TBucket{0, nullptr});
  old.swap(FBuckets);
  for (const TBucket& b : old) {
    if (b.Generation != FGeneration) continue;
    for (PContextRegistrationRecord r = b.Head; r != nullptr;) {
      PContextRegistrationRecord next = r->RecNextInBucket;
      Insert(r);
      r = next;
    }
  }
}

void TContextRegistrationRecordAllocater::RegisterIndexed(PMaskState State, PPathContextRecord Context,
                                                          PPathRecord Path) {
  if (!FIndexed) {
    for (PContextRegistrationRecord r : FStep) {
      if (FCount >= FBuckets.size()) Grow();
      r->RecHash = RegistrationHash(r->RecState, r->RecContext, r->RecPath);
      Insert(r);
      ++FCount;
    }
    FIndexed = true;
  }
  if (FCount >= FBuckets.size()) Grow();
  NewToList(State->RecFirstContext, Context, Path);
  PContextRegistrationRecord r = State->RecFirstContext;
  r->RecState = State;
  r->RecGeneration = FGeneration;
  if (Context != nullptr) Context->RecRegistration = r;
  r->RecHash = RegistrationHash(State, Context, Path);
  Insert(r);
  ++FCount;
}

bool TContextRegistrationRecordAllocater::IndexContains(PMaskState State, PPathContextRecord Context,
                                                        PPathRecord Path) const noexcept {
  const uint32_t h = RegistrationHash(State, Context, Path);
  const TBucket& b = FBuckets[h & (FBuckets.size() - 1)];
  if (b.Generation != FGeneration) return false;
  for (PContextRegistrationRecord r = b.Head; r != nullptr; r = r->RecNextInBucket)
    if (r->RecHash == h && r->RecState == State && r->RecPath == Path && SamePathContext(r->RecContext, Context, State))
      return true;
  return false;
}

void TContextRegistrationRecordAllocater::ContextChanged(PPathContextRecord Context) noexcept {
  // Before the step is indexed, scans compare what the contexts hold now.
  if (!FIndexed) return;
  PContextRegistrationRecord r = Context->RecRegistration;
  if (r == nullptr || r->RecGeneration != FGeneration || r->RecContext != Context) return;
  TBucket& b = BucketOf(r->RecHash);
  for (PContextRegistrationRecord* link = &b.Head; *link != nullptr; link = &(*link)->RecNextInBucket)
    if (*link == r) {
      *link = r->RecNextInBucket;
      r->RecHash = RegistrationHash(r->RecState, Context, r->RecPath);
      Insert(r);
      return;
    }
}

void TContextRegistrationRecordAllocater::ReleaseList(PContextRegistrationRecord& List) {
  PContextRegistrationRecord r = List;
  if (r == nullptr) return;
  List = nullptr;
  while (r != nullptr) {
    PContextRegistrationRecord next = r->RecNext;
    Release(r);
    r = next;
  }
  // A new generation empties the index; when the count wraps, old buckets could pass for new ones.
  FStep.clear();
  FIndexed = false;
  FCount = 0;
  if (++FGeneration == 0) {
    for (TBucket& b : FBuckets) b.Generation = 0;
    FGeneration = 1;
  }
}

// ---- states ---------------------------------------------------------------------------------------------

TMaskStateRecordAllocater::TMaskStateRecordAllocater(TContextRegistrationRecordAllocater* ContextRegistrations)
    : TRecordAllocater(sizeof(TMaskState), cMaskPoolPageSize, alNativeSize, plGlobal,
                       {&FinalizeMaskState, ContextRegistrations}) {}

void TMaskStateRecordAllocater::InitRecord(void* Data) { std::memset(Data, 0, sizeof(TMaskState)); }


// ---- transitions ----------------------------------------------------------------------------------------

Masks::TTransitionRecordAllocater::TTransitionRecordAllocater(TCharacterRangeRecordAllocater* CharacterRanges)
    : TRecordAllocater(sizeof(TCharacterTransition), cMaskPoolPageSize, alNativeSize, plGlobal,
                       {&FinalizeTransition, CharacterRanges}),
      FCharacterRanges(CharacterRanges) {}

void Masks::TTransitionRecordAllocater::InitRecord(void* Data) {
  std::memset(Data, 0, sizeof(TCharacterTransition));
  static_cast<PCharacterTransition>(Data)->RecTransitionKind = tkCharacter;
}

PCharacterTransition Masks::TTransitionRecordAllocater::NewNonRegistered(PMaskState FromState,
                                                                         PMaskState ToState,
                                                                         TTransitionKind TransitionKind) {
  auto t = static_cast<PCharacterTransition>(TRecordAllocater::New());
  t->RecFromState = FromState;
  t->RecToState = ToState;
  t->RecTransitionKind = TransitionKind;
  t->RecTransitionIndex = -1;
  return t;
}

PCharacterTransition Masks::TTransitionRecordAllocater::New(PMaskState FromState, PMaskState ToState,
                                                            TTransitionKind TransitionKind) {
  PCharacterTransition t = NewNonRegistered(FromState, ToState, TransitionKind);
  t->RecNextStateTransition = FromState->RecFirstTransition;
  FromState->RecFirstTransition = t;
  t->RecNextIncommingStateTransition = ToState->RecFirstIncommingTransition;
  ToState->RecFirstIncommingTransition = t;
  return t;
}

PCharacterTransition Masks::TTransitionRecordAllocater::New(PMaskState FromState, PMaskState ToState,
                                                            char16_t Character, bool CaseSensitive) {
  if (CaseSensitive) {
    PCharacterTransition t = New(FromState, ToState, tkCharacter);
    t->RecWideCharacter = Character;
    return t;
  }
  PCharacterTransition t = New(FromState, ToState, tkCaseInsensitiveCharacter);
  t->RecWideCharacter = (Character >= u'a' && Character <= u'z') ? char16_t(Character - 32) : Character;
  return t;
}

// ---- group states ---------------------------------------------------------------------------------------

TGroupStateRecordAllocater::TGroupStateRecordAllocater()
    : TRecordAllocater(sizeof(TGroupStateRecord), cMaskPoolPageSize, alNativeSize, plGlobal) {}

PGroupStateRecord TGroupStateRecordAllocater::New(TMaskGroupType GroupType, PMaskState EntryState,
                                                  PGroupStateRecord Parent) {
  auto g = static_cast<PGroupStateRecord>(TRecordAllocater::New());
  std::memset(g, 0, sizeof(TGroupStateRecord));
  g->RecGroupType = GroupType;
  g->RecEntryState = EntryState;
  g->RecParent = Parent;
  return g;
}

PGroupStateRecord TGroupStateRecordAllocater::Release(PGroupStateRecord Current) {
  PGroupStateRecord parent = Current->RecParent;
  TRecordAllocater::Release(Current);
  return parent;
}

// ---- paths ------------------------------------------------------------------------------------------------

Masks::TPathRecordAllocater::TPathRecordAllocater()
    : TRecordAllocater(sizeof(TPathRecord), cMaskPoolPageSize, alNativeSize, plGlobal) {}

PPathRecord Masks::TPathRecordAllocater::New(char16_t Char, int32_t CharIndex,
                                             PCharacterTransition Transition, PPathRecord Link) {
  auto p = static_cast<PPathRecord>(TRecordAllocater::New());
  p->RecRefCount = 0;
  p->RecRank = 0;
  p->RecTransition = Transition;
  p->RecLink = Link;
  p->RecCharIndex = CharIndex;
  p->RecWideCharacter = Char;
  if (Link != nullptr) ++Link->RecRefCount;
  return p;
}

void Masks::TPathRecordAllocater::Release(PPathRecord Path) {
  // Iterative: a path is as long as its input.
  while (Path != nullptr && Path->RecRefCount == 0) {
    PPathRecord link = Path->RecLink;
    TRecordAllocater::Release(Path);
    if (link == nullptr) break;
    --link->RecRefCount;
    Path = link;
  }
}

void Masks::TPathRecordAllocater::DropReference(PPathRecord Path) {
  if (Path == nullptr) return;
  if (--Path->RecRefCount == 0) Release(Path);
}

// ---- path contexts -------------------------------------------------------------------------------------

TPathContextRecordAllocater::TPathContextRecordAllocater()
    : TRecordAllocater(sizeof(TPathContextRecord), cMaskPoolPageSize, alNativeSize, plGlobal,
                       {&FinalizePathContext, nullptr}) {}

void TPathContextRecordAllocater::InitRecord(void* Data) {
  auto c = static_cast<PPathContextRecord>(Data);
  std::memset(c, 0, sizeof(TPathContextRecord));
  c->RecPathIndexes = &c->RecPathIndexesData;
  c->RecElementsCount = 1;
}

PPathContextRecord TPathContextRecordAllocater::NewContext(PPathContextRecord Container) {
  auto c = static_cast<PPathContextRecord>(New());
  c->RecContainerContext = Container;
  AddHolder(Container);
  return c;
}

bool TPathContextRecordAllocater::SetIndex(PPathContextRecord& PathContext, uint32_t Index, bool Held) {
  PPathContextRecord c = PathContext;
  const uint32_t word = Index / 32, bit = uint32_t(1) << (Index % 32);
  if (word < uint32_t(c->RecElementsCount) && (c->RecPathIndexes[word] & bit) != 0) return true;
  const int32_t needed = std::max<int32_t>(c->RecElementsCount, int32_t(word) + 1);
  if (c->RecRefCount > 1 || (Held && c->RecRefCount > 0)) {
    PPathContextRecord copy = NewContext(c->RecContainerContext);
    copy->RecIndexSetCount = c->RecIndexSetCount;
    copy->RecCreator = c->RecCreator;
    copy->RecCreatedInStep = c->RecCreatedInStep;
    if (needed > 1) {
      copy->RecPathIndexes = new uint32_t[std::size_t(needed)]();
      copy->RecElementsCount = needed;
    }
    std::copy_n(c->RecPathIndexes, c->RecElementsCount, copy->RecPathIndexes);
    c = copy;
  } else if (needed > c->RecElementsCount) {
    auto words = new uint32_t[std::size_t(needed)]();
    std::copy_n(c->RecPathIndexes, c->RecElementsCount, words);
    if (c->RecPathIndexes != &c->RecPathIndexesData) delete[] c->RecPathIndexes;
    c->RecPathIndexes = words;
    c->RecElementsCount = needed;
  }
  c->RecPathIndexes[word] |= bit;
  ++c->RecIndexSetCount;
  PathContext = c;
  return false;
}

void TPathContextRecordAllocater::DropHolder(PPathContextRecord Context) {
  while (Context != nullptr && --Context->RecHolderCount <= 0) {
    PPathContextRecord container = Context->RecContainerContext;
    Release(Context);
    Context = container;
  }
}

bool PathContextsDiffer(PPathContextRecord A, PPathContextRecord B) noexcept {
  while (A != B) {
    if (A == nullptr || B == nullptr) return true;
    if (A->RecIndexSetCount != B->RecIndexSetCount || A->RecElementsCount != B->RecElementsCount) return true;
    if (!std::equal(A->RecPathIndexes, A->RecPathIndexes + A->RecElementsCount, B->RecPathIndexes)) return true;
    A = A->RecContainerContext;
    B = B->RecContainerContext;
  }
  return false;
}

bool PathContextsDiffer(PPathContextRecord A, PPathContextRecord B, PMaskState State) noexcept {
  const TContextSieve& sieve = State->RecContextSieve;
  if (!sieve.Sifted) return PathContextsDiffer(A, B);
  TSieveView view = ViewOf(sieve, 0);
  if (sieve.Lengths != nullptr) {
    const uint32_t length = ChainLength(A);
    if (ChainLength(B) != length) return true;
    view = ViewOf(sieve, length);
    if (view.Whole) return PathContextsDiffer(A, B);
    for (PPathContextRecord a = A, b = B; a != b; a = a->RecContainerContext, b = b->RecContainerContext)
      if (a->RecCreator != b->RecCreator) return true;
  }
  for (uint32_t depth = 0; A != B; ++depth) {
    const TContextSieveLevel* level = view.At(depth);
    if (level == nullptr) break;
    if (A == nullptr || B == nullptr) return true;
    if (std::min(A->RecIndexSetCount, level->Counts) != std::min(B->RecIndexSetCount, level->Counts)) return true;
    if (((IndexWord(A, 0) ^ IndexWord(B, 0)) & level->Indexes) != 0) return true;
    for (uint32_t k = 0; k < level->HighWords; ++k)
      if (((IndexWord(A, k + 1) ^ IndexWord(B, k + 1)) & sieve.HighIndexes[level->HighOffset + k]) != 0) return true;
    A = A->RecContainerContext;
    B = B->RecContainerContext;
  }
  return false;
}

// ---- what the contexts can still be told apart by --------------------------------------------------
//
// Only the closing rides of match-all alternatives and the checks read a visit's contexts, and only
// the innermost one: the rides its indexes, the checks its count. An opening covers it with a new
// one, and it is read again once a check passes and hands it on. Visits told apart contexts that
// nothing could read any more: a group closed by another group's bracket keeps its context, the
// groups around it record their alternatives in that one too, and the contexts under it, with the
// counts of alternatives they hold, multiplied with every level (a million contexts over ten
// characters). Each state learns what of the innermost context and of those around it can still be
// read from it (RecContextSieve), and visits that agree in that are taken as one.
//
// Openings and passed checks are followed like calls and returns: from a state, the innermost context
// is read where the state leads with as many checks passed as openings made (its level), and those
// around it after the checks passed on that level. An opening whose group is entered again before a
// check hands its context on takes that context's place (OuterContextFor) and so may hand on any
// context under it: after such an opening everything the handed-on context could meet counts for
// every context. That mixed up the depths: the counts of empty alternatives that an outer group had
// found in a context under one closed by another bracket were told apart at every depth, and
// multiplied (86,000 visits a character for three levels). Where the chains are few enough to follow
// (SiftByChains), each state is taken with the openings of the contexts a visit can hold, every depth
// is known, and a state keeps what each depth is read by per length of the chain; visits then also
// compare the openings of their contexts. The other form stays for masks of more chains.
namespace {

// What reads contexts, a row per context: the indexes of the closing rides that read it (every row has
// as many words as the machine's highest alternative index needs) and the highest count a check compares
// with, plus one (0: none). The rows of one analysis share a table: a mask of many groups has a hundred
// thousand of them, which took most of its compile time as vectors of their own.
class TReads {
 public:
  TReads(std::size_t Rows, uint32_t Words) : FWords(Words), FIndexes(Rows * Words), FCounts(Rows) {}
  void Clear(std::size_t Row) noexcept {
    std::fill_n(Word(Row), FWords, 0);
    FCounts[Row] = 0;
  }
  void Index(std::size_t Row, uint32_t I) noexcept { Word(Row)[I / 64] |= uint64_t(1) << (I % 64); }
  void SetCounts(std::size_t Row, uint32_t Counts) noexcept { FCounts[Row] = Counts; }
  // Adds what reads From's row to Row; True when that changed it.
  bool Join(std::size_t Row, const TReads& From, std::size_t FromRow) noexcept {
    bool changed = From.FCounts[FromRow] > FCounts[Row];
    FCounts[Row] = std::max(FCounts[Row], From.FCounts[FromRow]);
    uint64_t* to = Word(Row);
    const uint64_t* from = From.Word(FromRow);
    for (uint32_t k = 0; k < FWords; ++k) {
      changed = changed || (from[k] & ~to[k]) != 0;
      to[k] |= from[k];
    }
    return changed;
  }
  void Assign(std::size_t Row, const TReads& From, std::size_t FromRow) noexcept {
    Clear(Row);
    Join(Row, From, FromRow);
  }
  bool Reads(std::size_t Row) const noexcept {
    const uint64_t* w = Word(Row);
    return FCounts[Row] != 0 || std::any_of(w, w + FWords, [](uint64_t x) { return x != 0; });
  }
  // The row's words from 1 up to the last one not 0.
  uint32_t HighWords(std::size_t Row) const noexcept {
    const uint64_t* w = Word(Row);
    uint32_t k = FWords;
    while (k > 1 && w[k - 1] == 0) --k;
    return k - 1;
  }
  TContextSieveLevel Level(std::size_t Row, uint32_t HighOffset) const noexcept {
    return TContextSieveLevel{Word(Row)[0], HighOffset, HighWords(Row), FCounts[Row]};
  }
  const uint64_t* HighIndexes(std::size_t Row) const noexcept { return Word(Row) + 1; }

 private:
  uint64_t* Word(std::size_t Row) noexcept { return FIndexes.data() + Row * FWords; }
  const uint64_t* Word(std::size_t Row) const noexcept { return FIndexes.data() + Row * FWords; }
  uint32_t FWords;
  std::vector<uint64_t> FIndexes;
  std::vector<uint32_t> FCounts;
};

struct TReadRow {
  const TReads* Table;
  std::size_t Row;
};

// Repeats Step over the states, last first (the successors of a state mostly come after it), until
// no state changes.
template <class TStep>
void Settle(std::size_t Count, TStep Step) {
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = Count; i-- > 0;) changed = Step(i) || changed;
  }
}

struct TNode {
  std::vector<uint32_t> Level;        // same level: consuming, free rides, failed checks
  std::vector<uint32_t> Opens;        // the targets of openings
  std::vector<uint32_t> OpenNumbers;  // and the openings, by number
  uint64_t Checks = 0;                // the checks here, by number
  uint64_t OwnOpenings = 0;           // the openings here, by number
  std::vector<uint32_t> Reads;        // the indexes the state itself reads of the innermost context
  std::vector<uint32_t> Sets;         // the indexes its closing rides set in it
  uint32_t Counts = 0;                // and the counts
};

// Tables[n]: the levels of chains of length n (with PerLength), or of every chain.
void SetSieve(TContextSieve& Sieve, const std::vector<std::vector<TReadRow>>& Tables, bool PerLength,
              bool LastCoversDeeper) {
  delete[] Sieve.Levels;
  delete[] Sieve.HighIndexes;
  delete[] Sieve.Lengths;
  Sieve = TContextSieve{nullptr, nullptr, nullptr, 0, 0, LastCoversDeeper, true};
  uint32_t count = 0, high = 0;
  for (const auto& table : Tables)
    for (const TReadRow& r : table) ++count, high += r.Table->HighWords(r.Row);
  if (PerLength) {
    Sieve.Lengths = new uint32_t[Tables.size() + 1];
    Sieve.LengthCount = uint32_t(Tables.size());
  } else {
    Sieve.LevelCount = count;
  }
  if (count != 0) Sieve.Levels = new TContextSieveLevel[count];
  if (high != 0) Sieve.HighIndexes = new uint64_t[high];
  uint32_t level = 0, offset = 0;
  for (std::size_t n = 0; n < Tables.size(); ++n) {
    if (PerLength) Sieve.Lengths[n] = level;
    for (const TReadRow& r : Tables[n]) {
      const TContextSieveLevel l = r.Table->Level(r.Row, offset);
      Sieve.Levels[level++] = l;
      std::copy_n(r.Table->HighIndexes(r.Row), l.HighWords, Sieve.HighIndexes + offset);
      offset += l.HighWords;
    }
  }
  if (PerLength) Sieve.Lengths[Tables.size()] = level;
}

// The exact form: each state taken with the openings of the contexts a visit there can hold (a chain,
// innermost first; an opening stands in it once at most, since a group entered again takes its old
// context's place). Along a chain every depth is known after each opening and check, so what reads
// each context a visit holds is known too, where the states alone mix up the depths: a group entered
// again from a context it opened one or more levels further in hands on a context of another depth
// than the one it was entered from the first time, and the counts of every level were read at every
// depth. False when the chains are too many to follow.
bool SiftByChains(const std::vector<PMaskState>& States, const std::vector<TNode>& Nodes,
                  const std::vector<uint32_t>& CheckTargets, const std::vector<uint32_t>& CheckCounts,
                  uint32_t Words) {
  constexpr std::size_t cMaxPairs = 1 << 14, cMaxDepths = 1 << 17;
  std::map<std::string, uint32_t> chainIds;  // a byte per opening
  std::vector<const std::string*> chains;
  const auto chainOf = [&](std::string Chain) {
    auto [it, added] = chainIds.emplace(std::move(Chain), uint32_t(chains.size()));
    if (added) chains.push_back(&it->first);
    return it->second;
  };
  struct TEdge {
    uint32_t To;
    int32_t Shift;  // the depth d here is depth d - Shift there
    uint32_t From;  // the depths there from which this one's contexts are held (a new context is not)
  };
  struct TPair {
    uint32_t State, Chain, First;  // First: the pair's first depth in the reads
    std::vector<TEdge> Edges;
  };
  std::vector<TPair> pairs;
  std::unordered_map<uint64_t, uint32_t> pairIds;
  std::size_t depths = 0;
  const auto pairOf = [&](uint32_t State, uint32_t Chain) {
    auto [it, added] = pairIds.emplace(uint64_t(State) << 32 | Chain, uint32_t(pairs.size()));
    if (added) {
      pairs.push_back(TPair{State, Chain, uint32_t(depths), {}});
      depths += chains[Chain]->size();
    }
    return it->second;
  };
  // A check passes only once its count of different indexes is set in the context: the indexes that
  // the contexts of each opening can ever hold (a group closed by another bracket never completes its
  // own context when its last alternative closes in the context it opened). A pass waits until they
  // are enough.
  std::vector<std::unordered_set<uint32_t>> possible(64);
  std::vector<std::vector<uint32_t>> waiting(64);  // pairs with checks that wait on an opening's indexes
  const auto passEdges = [&](uint32_t p) {
    const std::string& c = *chains[pairs[p].Chain];
    if (c.empty()) return;
    bool waits = false;
    const std::string popped = c.substr(1);
    for (uint64_t k = Nodes[pairs[p].State].Checks; k != 0; k &= k - 1) {
      const uint32_t check = uint32_t(__builtin_ctzll(k));
      if (possible[uint8_t(c[0])].size() < CheckCounts[check]) {
        waits = true;
        continue;
      }
      const TEdge e{pairOf(CheckTargets[check], chainOf(popped)), 1, 0};
      std::vector<TEdge>& edges = pairs[p].Edges;
      if (std::none_of(edges.begin(), edges.end(), [&](const TEdge& x) { return x.To == e.To && x.Shift == 1; }))
        edges.push_back(e);
    }
    if (waits) waiting[uint8_t(c[0])].push_back(p);
  };
  std::vector<uint32_t> work;
  pairOf(0, chainOf({}));
  for (uint32_t next = 0; next < pairs.size() || !work.empty();) {
    if (pairs.size() > cMaxPairs || depths > cMaxDepths) return false;
    if (!work.empty()) {
      const uint32_t p = work.back();
      work.pop_back();
      passEdges(p);
      continue;
    }
    const uint32_t p = next++;
    const TNode& node = Nodes[pairs[p].State];
    const uint32_t chain = pairs[p].Chain;
    std::vector<TEdge> edges;
    for (uint32_t j : node.Level) edges.push_back(TEdge{pairOf(j, chain), 0, 0});
    for (std::size_t o = 0; o < node.Opens.size(); ++o) {
      const std::string& c = *chains[chain];
      const auto found = std::find(c.begin(), c.end(), char(node.OpenNumbers[o]));
      // Depth m from 1 there is depth k + m here, k the depth of the context the opening replaces.
      const int32_t k = found == c.end() ? -1 : int32_t(found - c.begin());
      std::string opened(1, char(node.OpenNumbers[o]));
      opened.insert(opened.end(), found == c.end() ? c.begin() : found + 1, c.end());
      edges.push_back(TEdge{pairOf(node.Opens[o], chainOf(std::move(opened))), k, 1});
    }
    pairs[p].Edges = std::move(edges);
    if (!chains[chain]->empty()) {
      const uint8_t u = uint8_t(chains[chain]->front());
      const std::size_t before = possible[u].size();
      possible[u].insert(node.Sets.begin(), node.Sets.end());
      if (possible[u].size() != before) {
        work.insert(work.end(), waiting[u].begin(), waiting[u].end());
        waiting[u].clear();
      }
    }
    passEdges(p);
  }
  // What each state itself reads of the innermost context.
  TReads own(Nodes.size(), Words);
  for (std::size_t i = 0; i < Nodes.size(); ++i) {
    for (uint32_t index : Nodes[i].Reads) own.Index(i, index);
    own.SetCounts(i, Nodes[i].Counts);
  }
  // reads[First + d]: what reads the pair's context at depth d.
  TReads reads(depths, Words);
  Settle(pairs.size(), [&](std::size_t p) {
    const TPair& pair = pairs[p];
    const uint32_t length = uint32_t(chains[pair.Chain]->size());
    if (length == 0) return false;
    bool changed = reads.Join(pair.First, own, pair.State);
    for (const TEdge& e : pair.Edges) {
      const TPair& to = pairs[e.To];
      const uint32_t toLength = uint32_t(chains[to.Chain]->size());
      for (uint32_t m = e.From; m < toLength; ++m) {
        const int64_t d = int64_t(m) + e.Shift;
        if (d >= 0 && d < length) changed = reads.Join(pair.First + uint32_t(d), reads, to.First + m) || changed;
      }
    }
    return changed;
  });
  std::vector<std::vector<uint32_t>> pairsOf(States.size());
  for (uint32_t p = 0; p < pairs.size(); ++p) pairsOf[pairs[p].State].push_back(p);
  // joined row n(n - 1)/2 + d: what reads depth d of the state's chains of length n; filled[n]: the
  // state whose chains of length n the rows hold (rows of other lengths are not cleared for each state).
  std::size_t longest = 0;
  for (const std::string* c : chains) longest = std::max(longest, c->size());
  TReads joined(longest * (longest + 1) / 2, Words);
  std::vector<std::size_t> filled(longest + 1, SIZE_MAX);
  const auto row = [](std::size_t Length, std::size_t Depth) { return Length * (Length - 1) / 2 + Depth; };
  std::vector<std::vector<TReadRow>> tables;
  for (std::size_t i = 0; i < States.size(); ++i) {
    std::size_t lengths = 0;  // the longest chain + 1; none without pairs
    for (uint32_t p : pairsOf[i]) {
      const TPair& pair = pairs[p];
      const uint32_t length = uint32_t(chains[pair.Chain]->size());
      lengths = std::max<std::size_t>(lengths, length + 1);
      if (filled[length] != i) {
        filled[length] = i;
        for (uint32_t d = 0; d < length; ++d) joined.Clear(row(length, d));
      }
      for (uint32_t d = 0; d < length; ++d) joined.Join(row(length, d), reads, pair.First + d);
    }
    tables.assign(lengths, {});
    for (std::size_t n = 1; n < lengths; ++n) {
      if (filled[n] != i) continue;
      std::size_t count = n;
      while (count > 0 && !joined.Reads(row(n, count - 1))) --count;
      for (std::size_t d = 0; d < count; ++d) tables[n].push_back(TReadRow{&joined, row(n, d)});
    }
    SetSieve(States[i]->RecContextSieve, tables, true, false);
  }
  return true;
}

}  // namespace

void SiftContexts(PMaskState Start) {
  std::unordered_map<PMaskState, uint32_t> number{{Start, 0}};
  std::vector<PMaskState> states{Start};
  const auto reach = [&](PMaskState s) {
    auto [it, added] = number.emplace(s, uint32_t(states.size()));
    if (added) states.push_back(s);
    return it->second;
  };
  std::vector<TNode> nodes;
  std::vector<uint32_t> checkTargets, checkCounts, openingTargets;
  uint32_t highestIndex = 0;
  for (uint32_t i = 0; i < states.size(); ++i) {
    TNode node;
    for (PCharacterTransition t = states[i]->RecFirstTransition; t != nullptr; t = t->RecNextStateTransition) {
      const uint32_t to = reach(t->RecToState);
      const TTransitionKind kind = t->RecTransitionKind;
      const bool alternate = kind == tkCheckAll || kind == tkCharacterAlternative ||
                             kind == tkCaseInsensitiveCharacterAlternative;
      if (alternate && t->RecAlternateTransition != nullptr)
        node.Level.push_back(reach(t->RecAlternateTransition->RecToState));
      if (kind == tkCreateMatchAllContext) {
        if (openingTargets.size() == 64) return;  // too many to follow: contexts are compared whole
        node.OwnOpenings |= uint64_t(1) << openingTargets.size();
        openingTargets.push_back(to);
        node.Opens.push_back(to);
        node.OpenNumbers.push_back(uint32_t(openingTargets.size() - 1));
      } else if (kind == tkCheckAll) {
        if (checkTargets.size() == 64) return;
        node.Checks |= uint64_t(1) << checkTargets.size();
        checkTargets.push_back(to);
        checkCounts.push_back(t->RecPathCount);
        node.Counts = std::max(node.Counts, t->RecPathCount + 1);
      } else {
        if (kind == tkFreeRide && t->RecTransitionIndex >= 0) {
          node.Reads.push_back(uint32_t(t->RecTransitionIndex));
          node.Sets.push_back(uint32_t(t->RecTransitionIndex));
          if (t->RecPathCount != 0) node.Reads.push_back(t->RecPathCount - 1);
          highestIndex = std::max({highestIndex, uint32_t(t->RecTransitionIndex), t->RecPathCount});
        }
        node.Level.push_back(to);
      }
    }
    nodes.push_back(std::move(node));
  }
  if (SiftByChains(states, nodes, checkTargets, checkCounts, highestIndex / 64 + 1)) return;
  const std::size_t n = states.size();
  const auto each = [](uint64_t Bits, auto Do) {
    for (; Bits != 0; Bits &= Bits - 1) Do(uint32_t(__builtin_ctzll(Bits)));
  };
  // The checks passed on a state's level, and the openings reachable at all.
  std::vector<uint64_t> passed(n), opens(n);
  Settle(n, [&](std::size_t i) {
    uint64_t p = nodes[i].Checks, o = nodes[i].OwnOpenings;
    for (uint32_t j : nodes[i].Level) p |= passed[j], o |= opens[j];
    for (uint32_t e : nodes[i].Opens) {
      o |= opens[e];
      each(passed[e], [&](uint32_t c) { p |= passed[checkTargets[c]]; });
    }
    each(nodes[i].Checks, [&](uint32_t c) { o |= opens[checkTargets[c]]; });
    const bool changed = p != passed[i] || o != opens[i];
    passed[i] = p;
    opens[i] = o;
    return changed;
  });
  // Openings that may come round again before their context is handed on: reachable from their own
  // target without passing a check on a lower level.
  std::vector<uint64_t> above(n);
  Settle(n, [&](std::size_t i) {
    uint64_t a = nodes[i].OwnOpenings;
    for (uint32_t j : nodes[i].Level) a |= above[j];
    for (uint32_t e : nodes[i].Opens) {
      a |= above[e];
      each(passed[e], [&](uint32_t c) { a |= above[checkTargets[c]]; });
    }
    const bool changed = a != above[i];
    above[i] = a;
    return changed;
  });
  uint64_t reopening = 0;
  for (uint32_t t = 0; t < openingTargets.size(); ++t)
    if (above[openingTargets[t]] >> t & 1) reopening |= uint64_t(1) << t;
  // inner: what reads the innermost context; outer: what reads those around it.
  const uint32_t words = highestIndex / 64 + 1;
  TReads own(n, words), inner(n, words), outer(n, words);
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t index : nodes[i].Reads) own.Index(i, index);
    own.SetCounts(i, nodes[i].Counts);
  }
  enum : std::size_t { rIn, rOut, rAny };
  TReads step(3, words);
  Settle(n, [&](std::size_t i) {
    step.Assign(rIn, own, i);
    step.Clear(rOut);
    for (uint32_t j : nodes[i].Level) step.Join(rIn, inner, j), step.Join(rOut, outer, j);
    const auto handedOn = [&](uint64_t Checks, std::size_t Into) {
      each(Checks, [&](uint32_t c) {
        step.Join(Into, inner, checkTargets[c]);
        step.Join(Into, outer, checkTargets[c]);
      });
    };
    handedOn(passed[i], rOut);
    for (uint32_t e : nodes[i].Opens)
      each(passed[e], [&](uint32_t c) {
        step.Join(rIn, inner, checkTargets[c]);
        step.Join(rOut, outer, checkTargets[c]);
      });
    each(opens[i] & reopening, [&](uint32_t t) {
      step.Clear(rAny);
      handedOn(passed[openingTargets[t]], rAny);
      step.Join(rIn, step, rAny);
      step.Join(rOut, step, rAny);
    });
    return inner.Join(i, step, rIn) | outer.Join(i, step, rOut);
  });
  // Nothing reads those around the innermost context where nothing reads the innermost one.
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t count = !inner.Reads(i) ? 0 : outer.Reads(i) ? 2 : 1;
    std::vector<std::vector<TReadRow>> table(1);
    if (count >= 1) table[0].push_back(TReadRow{&inner, i});
    if (count >= 2) table[0].push_back(TReadRow{&outer, i});
    SetSieve(states[i]->RecContextSieve, table, false, true);
  }
}

bool IsContextRegistered(PMaskState State, PPathContextRecord Context) noexcept {
  for (PContextRegistrationRecord r = State->RecFirstContext; r != nullptr; r = r->RecNext)
    if (SamePathContext(r->RecContext, Context, State)) return true;
  return false;
}

bool IsContextComplete(PPathContextRecord Context, uint32_t Count) noexcept {
  return Context != nullptr && Context->RecIndexSetCount == Count;
}

// ---- visits --------------------------------------------------------------------------------------------------

TCharacterStateVisitRecordAllocater::TCharacterStateVisitRecordAllocater(const TMaskAllocatersRecord& Family)
    : TRecordAllocater(sizeof(TCharacterStateVisit), cMaskPoolPageSize, alNativeSize, plGlobal,
                       {&FinalizeVisit, const_cast<TMaskAllocatersRecord*>(&Family)}),
      FPathContexts(Family.RecPathContext.get()),
      FContextRegistrations(Family.RecContextRegistration.get()),
      FPaths(Family.RecPath.get()) {}

PCharacterStateVisit TCharacterStateVisitRecordAllocater::NewCreateContext(PPathContextRecord Context,
                                                                           PPathRecord Path, PMaskState State,
                                                                           PCharacterStateVisit& HeadVisit,
                                                                           PCharacterStateVisit& TailVisit) {
  PPathContextRecord context = FPathContexts->NewContext(Context);
  // The visit becomes the new context's only holder.
  PCharacterStateVisit v;
  try {
    v = Make(context, Path, State);
  } catch (...) {
    FPathContexts->AddHolder(context);
    FPathContexts->DropHolder(context);
    throw;
  }
  Append(v, HeadVisit, TailVisit);
  return v;
}

// ---- the family ---------------------------------------------------------------------------------------------

TMaskAllocatersRecord::~TMaskAllocatersRecord() { FreeMaskAllocaters(*this); }

void CreateMaskAllocaters(TMaskAllocatersRecord& MaskAllocaters) {
  FreeMaskAllocaters(MaskAllocaters);
  TMaskAllocatersRecord& m = MaskAllocaters;
  m.RecCharacterRange = New<TCharacterRangeRecordAllocater>();
  m.RecPath = New<Masks::TPathRecordAllocater>();
  m.RecPathContext = New<TPathContextRecordAllocater>();
  m.RecContextRegistration = New<TContextRegistrationRecordAllocater>();
  m.RecMaskState = New<TMaskStateRecordAllocater>(m.RecContextRegistration.get());
  m.RecTransition = New<Masks::TTransitionRecordAllocater>(m.RecCharacterRange.get());
  m.RecCharacterStateVisit = New<TCharacterStateVisitRecordAllocater>(m);
  m.RecGroupState = New<TGroupStateRecordAllocater>();
}

void FreeMaskAllocaters(TMaskAllocatersRecord& MaskAllocaters) noexcept {
  TMaskAllocatersRecord& m = MaskAllocaters;
  m.RecCharacterStateVisit.reset();
  m.RecTransition.reset();
  m.RecMaskState.reset();
  m.RecGroupState.reset();
  m.RecContextRegistration.reset();
  m.RecPathContext.reset();
  m.RecPath.reset();
  m.RecCharacterRange.reset();
}

}  // namespace Vesk
