// The records of the mask machines and the eight record pools that one family of masks shares.
//
// A mask text compiles into a nondeterministic state machine (uclsMasks.h) whose states and
// transitions live in these pools; matching runs it breadth-first with visits, path records, path
// contexts and context registrations from the same family. The wide and the 8-bit routines build the
// same records: the 8-bit twin keeps its byte, zero-extended, in the 16-bit character fields, so that one
// TMaskAllocatersRecord serves both.
//
// Lifetimes: a machine lives until ReleaseMask or until its pools are freed. Everything a match takes
// (visits, paths, path contexts, registrations) goes back to the pools when the match ends, also when an
// exception ends it, so that a long-lived machine matched any number of times keeps its memory flat.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Core/Sets.h"
#include "Utils/uclsRecordAllocationUtils.h"

namespace Vesk {

// ---- options, tokens, kinds ----------------------------------------------------------------------

enum TAdvMatchOption : uint8_t {
  aoGroups,
  aoCaseSensitive,
  aoMatchAllStart,
  aoMatchAllEnd,
  aoRootGroupMatchAll,
  aoRepeatingGroup
};
// A byte: bit n is ordinal n; bits 6 and 7 are kept although no option uses them.
using TAdvMatchOptions = TSet<TAdvMatchOption, 8>;

// Tokens of the special-character table (0 = ordinary character).
enum TMaskToken : uint8_t {
  mtLiteral,
  mtStar,
  mtQuestionMark,
  mtOpenGroup,
  mtCloseGroup,
  mtOpenRepeat,
  mtCloseRepeat,
  mtOpenMatchAll,
  mtCloseMatchAll,
  mtEscape,
  mtBar,
  mtPercent,
  mtOpenSet,
  mtCloseSet,
  mtNegation,
  mtRangeDash,
  mtCodeSign
};

// Indexed by a character code 0..255; codes above 255 are always ordinary.
using TMaskSpecialChars = std::array<uint8_t, 256>;

// The k-th character of this text gets token k.
inline constexpr const char16_t* SStandardMaskSpecialChars = u"*?(){}[]^|%<>!-#";

constexpr TMaskSpecialChars InitMaskSpecialChars() noexcept {
  TMaskSpecialChars table{};
  const char16_t* p = SStandardMaskSpecialChars;
  for (uint8_t k = 1; *p != 0; ++p, ++k) table[static_cast<uint8_t>(*p)] = k;
  return table;
}

// The standard table: the default of every routine that reads mask text.
inline constexpr TMaskSpecialChars MaskSpecialChars = InitMaskSpecialChars();

enum TTransitionKind : uint8_t {
  tkCaseInsensitiveCharacter,
  tkCaseInsensitiveCharacterAlternative,
  tkCharacter,
  tkCharacterAlternative,
  tkWildcard,
  tkFreeRide,
  tkCheckAll,
  tkCreateMatchAllContext,
  tkCharacterset,
  tkNegateCharacterset
};

// psLiteralTail marks the start state of a machine that is a star followed by literal characters only
// ("*.txt"): MatchMask decides it by the end of the value, without running the machine.
enum TFlag : uint8_t {
  psInQueue,
  psProcessing,
  psDirty,
  psWildCard,
  psUnboundedWildCard,
  psGroupForked,
  psLiteralTail
};
using TFlags = TSet<TFlag, 8>;

enum TMatchResult : uint8_t { mrNone, mrPartialMatch, mrExactMatch, mrMatchBounded, mrMatchUnbounded };

enum TMaskGroupType : uint8_t { mgRoot, mgAlternate, mgRepeating, mgMatchAll };

// ---- records --------------------------------------------------------------------------------------

struct TMaskState;
struct TCharacterTransition;
struct TCharacterRangeRecord;
struct TGroupStateRecord;
struct TCharacterStateVisit;
struct TPathRecord;
struct TPathContextRecord;
struct TContextRegistrationRecord;
using PMaskState = TMaskState*;
using PCharacterTransition = TCharacterTransition*;
using PCharacterRangeRecord = TCharacterRangeRecord*;
using PGroupStateRecord = TGroupStateRecord*;
using PCharacterStateVisit = TCharacterStateVisit*;
using PPathRecord = TPathRecord*;
using PPathContextRecord = TPathContextRecord*;
using PContextRegistrationRecord = TContextRegistrationRecord*;

// What of a visit's path contexts anything that can still happen from a state reads, per depth (the
// innermost context, the one the alternatives' rides and the checks work on, then each one around it,
// read only once checks hand them on): the indexes and the count up to a limit. Visits at the state
// whose contexts agree in that are interchangeable.
struct TContextSieveLevel {
  uint64_t Indexes;  // indexes 0 to 63
  // Indexes from 64 on: HighWords words (word k holds indexes 64k to 64k + 63, from k = 1) in the
  // state's HighIndexes. A group of many empty alternatives would otherwise compare its contexts whole,
  // and contexts that nothing reads apart multiplied again.
  uint32_t HighOffset;
  uint32_t HighWords;
  uint32_t Counts;  // counts at or above the limit are alike (no check can be met any more); 0: none read
};

struct TContextSieve {
  // Owned by the state. Each depth apart, and per length of the chain of contexts a visit holds: a
  // context under a group closed by another bracket is read by the group around it alone, and read
  // with the counts of every level it held counts that no check compares, which multiplied with the
  // levels.
  TContextSieveLevel* Levels;
  uint64_t* HighIndexes;
  // Nil: Levels serve every chain. Otherwise the levels of chains of length n are
  // Levels[Lengths[n]] to Levels[Lengths[n + 1] - 1], for n below LengthCount; such chains also
  // compare the openings that made their contexts, and longer ones are compared whole.
  uint32_t* Lengths;
  uint32_t LengthCount;
  uint32_t LevelCount;    // with Lengths nil: depths read, the trailing ones that read nothing left out
  bool LastCoversDeeper;  // with Lengths nil: the last depth's reads hold for every deeper context too
  bool Sifted;            // False: the contexts are compared whole (too many groups to follow)
};

// Works out the sieve of every state of a compiled machine.
void SiftContexts(PMaskState Start);

struct TMaskState {
  PCharacterTransition RecFirstTransition;           // outgoing, newest first
  PCharacterTransition RecFirstIncommingTransition;  // incoming, newest first
  TFlags RecFlags;
  PContextRegistrationRecord RecFirstContext;  // contexts queued here in the current matching step
  TContextSieve RecContextSieve;
};

struct TCharacterTransition {
  PMaskState RecFromState;
  PMaskState RecToState;
  // Position in the mask text of the character that made the transition, or the alternative's index
  // for the free ride that closes an alternative of a match-all group; -1 when none.
  int32_t RecTransitionIndex;
  uint32_t RecPathCount;  // tkCheckAll: the number of alternatives of its group
  PCharacterTransition RecNextStateTransition;
  PCharacterTransition RecNextIncommingStateTransition;
  TTransitionKind RecTransitionKind;
  union {
    PCharacterTransition RecAlternateTransition;  // the two alternative kinds and tkCheckAll
    PCharacterRangeRecord RecCharacterRangeHead;  // the two set kinds; owned by the transition
  };
  char16_t RecWideCharacter;  // folded to upper case for the case-insensitive kinds
};

struct TCharacterRangeRecord {
  PCharacterRangeRecord RecNext;
  char16_t RecLowWideCharacter;  // inclusive bounds
  char16_t RecHighWideCharacter;
};

// Lives only while a mask compiles.
struct TGroupStateRecord {
  PMaskState RecEntryState;
  PMaskState RecExitState;
  TMaskGroupType RecGroupType;
  bool RecWilcardlessAlternate;         // some earlier alternative did not end with a star
  bool RecStartStatePrecedingWildcard;  // a star directly preceded the group
  uint32_t RecPathCount;                // alternatives closed so far
  PGroupStateRecord RecParent;
};

// One live position of the simulation.
struct TCharacterStateVisit {
  PCharacterStateVisit RecNextVisit;
  PPathContextRecord RecPathContext;  // nil outside match-all groups
  PPathRecord RecPath;                // the last path record; nil when paths are not kept
  PMaskState RecState;
};

// One consumed character; paths share their earlier parts as a counted backward chain.
struct TPathRecord {
  int32_t RecRefCount;  // later path records, visits, path links and selected results
  // Where the path stands among the paths of its step in the preference of ComparePathRecords, 0 first;
  // paths that compare equal share a rank. Kept by the path-keeping match.
  int32_t RecRank;
  PCharacterTransition RecTransition;
  PPathRecord RecLink;  // the previous character's record
  int32_t RecCharIndex;
  char16_t RecWideCharacter;
};

// The alternatives completed inside one match-all group. Index i is bit i mod 32 of word i div 32.
struct TPathContextRecord {
  PPathContextRecord RecContainerContext;
  int32_t RecRefCount;  // visits made with this context; decides whether SetIndex copies
  uint32_t RecPathIndexesData;
  uint32_t* RecPathIndexes;  // &RecPathIndexesData, or an allocated array beyond 32 indexes
  uint32_t RecIndexSetCount;
  int32_t RecElementsCount;
  // Live holders (visits and inner contexts): the record goes back to its pool when the last one goes,
  // so that a match gives back every context it made. RecRefCount only counts up and cannot tell.
  int32_t RecHolderCount;
  // The transition that opened the group and the matching step it did so in (copies keep both).
  PCharacterTransition RecCreator;
  uint32_t RecCreatedInStep;
  // Its latest registration: an unshared context that SetIndex changes in place moves to its new key.
  PContextRegistrationRecord RecRegistration;
};

struct TContextRegistrationRecord {
  PContextRegistrationRecord RecNext;
  PPathContextRecord RecContext;
  // Path-keeping matches register the path too: a visit with the same path, context and state is a true
  // duplicate, and refusing it is what ends a cycle of free rides (a repeat whose body can be empty).
  PPathRecord RecPath;
  // The pool's index of the step: the state registered at, the next record of the bucket, the key's hash
  // and the generation the record was registered in.
  PMaskState RecState;
  PContextRegistrationRecord RecNextInBucket;
  uint32_t RecHash;
  uint32_t RecGeneration;
};

// ---- pools --------------------------------------------------------------------------------------------

// Page size and alignment of every mask pool.
inline constexpr uint32_t cMaskPoolPageSize = 0x4000;

class TCharacterRangeRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TCharacterRangeRecordAllocater, TRecordAllocater)
  TCharacterRangeRecordAllocater();
  PCharacterRangeRecord NewRange() { return static_cast<PCharacterRangeRecord>(New()); }
  // Releases a whole chain.
  void ReleaseLinks(PCharacterRangeRecord CharacterRangeLinksHead);

 protected:
  void InitRecord(void* Data) override;
};

// Besides the states' lists, the pool indexes the registrations by state, context contents and path once
// a step holds more than a few: under a match-all group one state may hold thousands of contexts in a step
// (one per set of alternatives found so far), and scanning its list for every new visit made the step
// quadratic in them, while for the few registrations of a simple mask the scan is cheaper than hashing.
// Registrations live for one step, and every step ends by releasing the lists of its states, so releasing
// a list empties the whole index (a new generation) instead of unlinking records one by one.
class TContextRegistrationRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TContextRegistrationRecordAllocater, TRecordAllocater)
  TContextRegistrationRecordAllocater();
  // Not indexed.
  void NewToList(PContextRegistrationRecord& List, PPathContextRecord Context, PPathRecord Path = nullptr);
  // In front of State's list, and indexed.
  void Register(PMaskState State, PPathContextRecord Context, PPathRecord Path = nullptr) {
    if (FIndexed || FStep.size() >= cScanned) {
      RegisterIndexed(State, Context, Path);
      return;
    }
    FStep.reserve(cScanned);
    NewToList(State->RecFirstContext, Context, Path);
    PContextRegistrationRecord r = State->RecFirstContext;
    r->RecState = State;
    r->RecGeneration = FGeneration;
    if (Context != nullptr) Context->RecRegistration = r;
    FStep.push_back(r);
  }
  // True when State holds a registration (made by Register) of Path and a context equal to Context.
  bool Contains(PMaskState State, PPathContextRecord Context, PPathRecord Path = nullptr) const noexcept;
  // Context changed in place: its registration of this step, if any, moves to its new key.
  void ContextChanged(PPathContextRecord Context) noexcept;
  void ReleaseList(PContextRegistrationRecord& List);

 protected:
  void InitRecord(void* Data) override;

 private:
  struct TBucket {
    uint32_t Generation;
    PContextRegistrationRecord Head;
  };
  void RegisterIndexed(PMaskState State, PPathContextRecord Context, PPathRecord Path);
  bool IndexContains(PMaskState State, PPathContextRecord Context, PPathRecord Path) const noexcept;
  TBucket& BucketOf(uint32_t Hash) noexcept;
  void Insert(PContextRegistrationRecord Registration) noexcept;
  void Grow();

  static constexpr std::size_t cScanned = 16;  // registrations of a step found by scanning

  std::vector<TBucket> FBuckets;
  std::vector<PContextRegistrationRecord> FStep;  // the step's registrations until they are indexed
  bool FIndexed = false;
  uint32_t FGeneration = 1;
  uint32_t FCount = 0;  // indexed in this generation
};


class TMaskStateRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TMaskStateRecordAllocater, TRecordAllocater)
  explicit TMaskStateRecordAllocater(TContextRegistrationRecordAllocater* ContextRegistrations);
  PMaskState NewState() { return static_cast<PMaskState>(New()); }

 protected:
  void InitRecord(void* Data) override;
};

// In a namespace of its own: the expression parser has a pool of the same name.
namespace Masks {
class TTransitionRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TTransitionRecordAllocater, TRecordAllocater)
  explicit TTransitionRecordAllocater(TCharacterRangeRecordAllocater* CharacterRanges);

  // Index -1; at the head of the source's outgoing and the target's incoming list.
  PCharacterTransition New(PMaskState FromState, PMaskState ToState, TTransitionKind TransitionKind);
  // The same, standing in no list: reached only through RecAlternateTransition.
  PCharacterTransition NewNonRegistered(PMaskState FromState, PMaskState ToState, TTransitionKind TransitionKind);
  // tkCharacter, or tkCaseInsensitiveCharacter with a..z stored as A..Z.
  PCharacterTransition New(PMaskState FromState, PMaskState ToState, char16_t Character, bool CaseSensitive);

 protected:
  void InitRecord(void* Data) override;

 private:
  TCharacterRangeRecordAllocater* FCharacterRanges;
};
}  // namespace Masks

class TGroupStateRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TGroupStateRecordAllocater, TRecordAllocater)
  TGroupStateRecordAllocater();
  PGroupStateRecord New(TMaskGroupType GroupType, PMaskState EntryState, PGroupStateRecord Parent);
  // Returns the parent.
  PGroupStateRecord Release(PGroupStateRecord Current);
};

// In a namespace of its own: the expression parser has a pool of the same name.
namespace Masks {
class TPathRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TPathRecordAllocater, TRecordAllocater)
  TPathRecordAllocater();
  // Count 0; one more reference on Link.
  PPathRecord New(char16_t Char, int32_t CharIndex, PCharacterTransition Transition, PPathRecord Link);
  // Releases Path when its count is 0, and then drops one reference of each link the same way.
  void Release(PPathRecord Path);
  // Drops one reference and releases what reaches 0; nil does nothing.
  void DropReference(PPathRecord Path);
};
}  // namespace Masks

class TPathContextRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TPathContextRecordAllocater, TRecordAllocater)
  TPathContextRecordAllocater();

  // A context inside Container (which gains a holder).
  PPathContextRecord NewContext(PPathContextRecord Container);
  // Sets Index; True, changing nothing, when it is already set. A context that more than one visit was
  // made with is first replaced by a copy (same container, grown to hold Index).
  // Held says that a visit which goes on reads PathContext still: it is then copied, also unshared.
  bool SetIndex(PPathContextRecord& PathContext, uint32_t Index, bool Held = false);
  void AddHolder(PPathContextRecord Context) noexcept {
    if (Context != nullptr) ++Context->RecHolderCount;
  }
  // Drops one holder; a context without holders goes back to the pool and drops its container.
  void DropHolder(PPathContextRecord Context);

 protected:
  void InitRecord(void* Data) override;
};

// Equal contexts: the same record, or equal sets in equal containers.
bool PathContextsDiffer(PPathContextRecord A, PPathContextRecord B) noexcept;
inline bool SamePathContext(PPathContextRecord A, PPathContextRecord B) noexcept {
  return A == B || !PathContextsDiffer(A, B);
}
// Contexts that nothing reachable from State can tell apart (its RecContextSieve) count as equal.
bool PathContextsDiffer(PPathContextRecord A, PPathContextRecord B, PMaskState State) noexcept;
inline bool SamePathContext(PPathContextRecord A, PPathContextRecord B, PMaskState State) noexcept {
  return A == B || !PathContextsDiffer(A, B, State);
}

inline bool TContextRegistrationRecordAllocater::Contains(PMaskState State, PPathContextRecord Context,
                                                          PPathRecord Path) const noexcept {
  if (State->RecFirstContext == nullptr) return false;
  if (FIndexed) return IndexContains(State, Context, Path);
  for (PContextRegistrationRecord r = State->RecFirstContext; r != nullptr; r = r->RecNext)
    if (r->RecPath == Path && SamePathContext(r->RecContext, Context, State)) return true;
  return false;
}
bool IsContextRegistered(PMaskState State, PPathContextRecord Context) noexcept;
bool IsContextComplete(PPathContextRecord Context, uint32_t Count) noexcept;

struct TMaskAllocatersRecord;

// Visits are the records of the hot loop: their pool is final and its record operations are inline, so
// that New and Release compile to a few stores without a call.
class TCharacterStateVisitRecordAllocater final : public TRecordAllocater {
  VESK_CLASS(TCharacterStateVisitRecordAllocater, TRecordAllocater)
  // The family's record outlives the pool and holds the path and context pools that a finalised visit
  // gives its references back to.
  explicit TCharacterStateVisitRecordAllocater(const TMaskAllocatersRecord& Family);

  // In front of NextVisit; one more reference on Context and Path.
  PCharacterStateVisit New(PPathContextRecord Context, PPathRecord Path, PMaskState State,
                           PCharacterStateVisit NextVisit) {
    PCharacterStateVisit v = Make(Context, Path, State);
    v->RecNextVisit = NextVisit;
    return v;
  }
  // Appended to a head/tail list.
  PCharacterStateVisit New(PPathContextRecord Context, PPathRecord Path, PMaskState State,
                           PCharacterStateVisit& HeadVisit, PCharacterStateVisit& TailVisit) {
    PCharacterStateVisit v = Make(Context, Path, State);
    Append(v, HeadVisit, TailVisit);
    return v;
  }
  // Appended, with a new context inside Context.
  PCharacterStateVisit NewCreateContext(PPathContextRecord Context, PPathRecord Path, PMaskState State,
                                        PCharacterStateVisit& HeadVisit, PCharacterStateVisit& TailVisit);
  // Appended, with Context's container.
  PCharacterStateVisit NewReleaseContext(PPathContextRecord Context, PPathRecord Path, PMaskState State,
                                         PCharacterStateVisit& HeadVisit, PCharacterStateVisit& TailVisit) {
    return New(Context != nullptr ? Context->RecContainerContext : nullptr, Path, State, HeadVisit, TailVisit);
  }
  // Every visit: clears psInQueue of its state, releases the state's registrations and the visit.
  void ReleaseList(PCharacterStateVisit HeadVisit) {
    while (HeadVisit != nullptr) {
      PCharacterStateVisit next = HeadVisit->RecNextVisit;
      ResetState(HeadVisit->RecState);
      Release(HeadVisit);
      HeadVisit = next;
    }
  }
  // The same without releasing the visits.
  void ResetList(PCharacterStateVisit HeadVisit) {
    for (PCharacterStateVisit v = HeadVisit; v != nullptr; v = v->RecNextVisit) ResetState(v->RecState);
  }

  TPathContextRecordAllocater* PathContexts() const noexcept { return FPathContexts; }
  Masks::TPathRecordAllocater* Paths() const noexcept { return FPaths; }

 protected:
  // Make sets every field, so a new visit needs no initialisation.
  void InitRecord(void*) override {}

 private:
  PCharacterStateVisit Make(PPathContextRecord Context, PPathRecord Path, PMaskState State) {
    auto v = static_cast<PCharacterStateVisit>(TRecordAllocater::New());
    v->RecNextVisit = nullptr;
    v->RecPathContext = Context;
    v->RecPath = Path;
    v->RecState = State;
    if (Context != nullptr) {
      ++Context->RecRefCount;
      ++Context->RecHolderCount;
    }
    if (Path != nullptr) ++Path->RecRefCount;
    return v;
  }
  void ResetState(PMaskState State) {
    State->RecFlags.Exclude(psInQueue);
    if (State->RecFirstContext != nullptr) FContextRegistrations->ReleaseList(State->RecFirstContext);
  }
  static void Append(PCharacterStateVisit Visit, PCharacterStateVisit& HeadVisit, PCharacterStateVisit& TailVisit) {
    if (TailVisit != nullptr) TailVisit->RecNextVisit = Visit;
    else HeadVisit = Visit;
    TailVisit = Visit;
  }

  TPathContextRecordAllocater* FPathContexts;
  TContextRegistrationRecordAllocater* FContextRegistrations;
  Masks::TPathRecordAllocater* FPaths;
};

// The eight pools of one family of masks. Whoever keeps masks creates one, compiles and matches in it,
// releases its machines and frees it; destroying the record frees the pools too.
struct TMaskAllocatersRecord {
  std::unique_ptr<TCharacterStateVisitRecordAllocater> RecCharacterStateVisit;
  std::unique_ptr<TMaskStateRecordAllocater> RecMaskState;
  std::unique_ptr<TPathContextRecordAllocater> RecPathContext;
  std::unique_ptr<Masks::TTransitionRecordAllocater> RecTransition;
  std::unique_ptr<TContextRegistrationRecordAllocater> RecContextRegistration;
  std::unique_ptr<TGroupStateRecordAllocater> RecGroupState;
  std::unique_ptr<Masks::TPathRecordAllocater> RecPath;
  std::unique_ptr<TCharacterRangeRecordAllocater> RecCharacterRange;

  TMaskAllocatersRecord() noexcept = default;
  TMaskAllocatersRecord(const TMaskAllocatersRecord&) = delete;
  TMaskAllocatersRecord& operator=(const TMaskAllocatersRecord&) = delete;
  ~TMaskAllocatersRecord();
};

void CreateMaskAllocaters(TMaskAllocatersRecord& MaskAllocaters);
// Frees the pools in the order their finalisers need (pools that release into others go first).
void FreeMaskAllocaters(TMaskAllocatersRecord& MaskAllocaters) noexcept;

}  // namespace Vesk
