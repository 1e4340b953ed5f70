// The compiler and the matcher of both twins; each template is instantiated here for char16_t and char.
#include "Masks/uclsMasks.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Vesk {

namespace {

template <class CharT>
inline char16_t Code(CharT c) noexcept {
  return static_cast<std::make_unsigned_t<CharT>>(c);
}

inline uint8_t TokenOf(char16_t Code, const TMaskSpecialChars& Table) noexcept {
  return Code <= 255 ? Table[Code] : uint8_t(0);
}

inline char16_t FoldUpper(char16_t c) noexcept { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

inline bool InRanges(PCharacterRangeRecord r, char16_t x) noexcept {
  for (; r != nullptr; r = r->RecNext)
    if (x >= r->RecLowWideCharacter && x <= r->RecHighWideCharacter) return true;
  return false;
}

// The transition that consumes x through t (t itself, or the alternate of an alternative kind), or nil.
// Tests in order of frequency rather than a switch: the jump table's indirect branch mispredicts on the
// mix of stars and literals that typical masks alternate between.
inline PCharacterTransition Consume(PCharacterTransition t, char16_t x) noexcept {
  const TTransitionKind kind = t->RecTransitionKind;
  if (kind == tkWildcard) return t;
  if (kind <= tkCharacterAlternative) {
    const char16_t y = kind <= tkCaseInsensitiveCharacterAlternative ? FoldUpper(x) : x;
    if (y == t->RecWideCharacter) return t;
    return (kind == tkCaseInsensitiveCharacterAlternative || kind == tkCharacterAlternative) ? t->RecAlternateTransition
                                                                                           : nullptr;
  }
  if (kind == tkCharacterset) return InRanges(t->RecCharacterRangeHead, x) ? t : nullptr;
  if (kind == tkNegateCharacterset) return InRanges(t->RecCharacterRangeHead, x) ? nullptr : t;
  return nullptr;
}

inline bool Has(PMaskState s, TFlag f) noexcept { return s->RecFlags.Contains(f); }

// Clears the marks of every state reachable from Start: a match that an exception cut short may have
// left psInQueue and registrations behind. Rare, so a set of seen states is fine here.
void RepairMachine(PMaskState Start, TMaskAllocatersRecord& m) {
  std::unordered_set<PMaskState> seen{Start};
  std::vector<PMaskState> stack{Start};
  while (!stack.empty()) {
    PMaskState s = stack.back();
    stack.pop_back();
    s->RecFlags.Exclude(psInQueue).Exclude(psProcessing);
    m.RecContextRegistration->ReleaseList(s->RecFirstContext);
    for (PCharacterTransition t = s->RecFirstTransition; t != nullptr; t = t->RecNextStateTransition) {
      PMaskState targets[2] = {t->RecToState, nullptr};
      if (t->RecTransitionKind == tkCheckAll && t->RecAlternateTransition != nullptr)
        targets[1] = t->RecAlternateTransition->RecToState;
      for (PMaskState target : targets)
        if (target != nullptr && seen.insert(target).second) stack.push_back(target);
    }
  }
  Start->RecFlags.Exclude(psDirty);
}

void BeginMatch(PMaskState Start, TMaskAllocatersRecord& m) {
  if (Has(Start, psDirty)) RepairMachine(Start, m);
  Start->RecFlags.Include(psDirty);
}

// The visit lists of a running match; an exception gives them back to the pool (psDirty stays on the
// start state so that the next match repairs the marks).
struct TVisitLists {
  explicit TVisitLists(TCharacterStateVisitRecordAllocater& Pool) noexcept : FPool(Pool) {}
  ~TVisitLists() {
    FPool.ReleaseList(Live);
    FPool.ReleaseList(Pending);
  }
  void ReleaseAll() {
    FPool.ReleaseList(Live);
    FPool.ReleaseList(Pending);
    Live = Pending = nullptr;
  }
  PCharacterStateVisit Live = nullptr;
  PCharacterStateVisit Pending = nullptr;

 private:
  TCharacterStateVisitRecordAllocater& FPool;
};

inline bool HasIndex(PPathContextRecord Context, uint32_t Index) noexcept {
  const uint32_t word = Index / 32;
  return word < uint32_t(Context->RecElementsCount) &&
         (Context->RecPathIndexes[word] & (uint32_t(1) << (Index % 32))) != 0;
}

// The lowest index among State's free rides that close an alternative into Exit and that Context has not
// completed, or -1. Several such rides leave one state only for empty alternatives of one group: they
// are interchangeable, so a visit takes only the lowest open one. Contexts then differ in how many empty
// alternatives they hold, not which, and a group of n empty alternatives costs n visits instead of 2^n.
int32_t LowestOpenEmptyAlternative(PMaskState State, PMaskState Exit, PPathContextRecord Context) noexcept {
  int32_t lowest = -1;
  for (PCharacterTransition t = State->RecFirstTransition; t != nullptr; t = t->RecNextStateTransition) {
    const int32_t index = t->RecTransitionIndex;
    if (t->RecTransitionKind != tkFreeRide || index < 0 || t->RecToState != Exit) continue;
    if (lowest >= 0 && index > lowest) continue;
    if (HasIndex(Context, uint32_t(index))) continue;
    lowest = index;
  }
  return lowest;
}

// True when Context lies inside a context that Creator opened in this same step. Coming back to the
// opening without consuming a character means a group left without its check (closed by a parenthesis)
// inside a repeat: every round would nest one more context and the step would never end.
bool ReopensInStep(PPathContextRecord Context, PCharacterTransition Creator, uint32_t Step) noexcept {
  for (; Context != nullptr; Context = Context->RecContainerContext)
    if (Context->RecCreator == Creator && Context->RecCreatedInStep == Step) return true;
  return false;
}

// The context a new context of Creator goes into. A group left without its check (closed by another
// group's bracket) is entered again from inside the context it opened before: the new context takes
// that one's place, or every round would nest one more, and under a root match-all, whose check leads
// back to its entry, the contexts to tell apart would grow exponentially with the text.
PPathContextRecord OuterContextFor(PPathContextRecord Context, PCharacterTransition Creator) noexcept {
  for (PPathContextRecord c = Context; c != nullptr; c = c->RecContainerContext)
    if (c->RecCreator == Creator) return c->RecContainerContext;
  return Context;
}

// A context that SetIndex copied for a free ride that is then not taken has no holder yet.
void DiscardUnheld(TPathContextRecordAllocater& Contexts, PPathContextRecord Context, PPathContextRecord Kept) {
  if (Context != Kept && Context != nullptr && Context->RecHolderCount == 0) {
    Contexts.AddHolder(Context);
    Contexts.DropHolder(Context);
  }
}

// Follows the transitions that consume nothing from the visits from Batch up to BatchEnd, batch after
// batch, each new batch put in front of L.Live. Checks on (plain matching): a state takes one visit per
// context. Checks off (path keeping): a state takes one visit per context too, the first one, which
// ProcessFreeRides makes the preferred path's.
void CloseOverFreeRides(TVisitLists& L, PCharacterStateVisit Batch, PCharacterStateVisit BatchEnd, bool Checks,
                        uint32_t Step, TMaskAllocatersRecord& m) {
  TCharacterStateVisitRecordAllocater& visits = *m.RecCharacterStateVisit;
  TContextRegistrationRecordAllocater& regs = *m.RecContextRegistration;
  TPathContextRecordAllocater& contexts = *m.RecPathContext;
  PCharacterStateVisit batch = Batch, batchEnd = BatchEnd;
  for (;;) {
    L.Pending = nullptr;
    PCharacterStateVisit tail = nullptr;
    for (PCharacterStateVisit v = batch; v != batchEnd; v = v->RecNextVisit) {
      // The first closing ride met decides, before SetIndex can change the visit's own context.
      PMaskState emptiesExit = nullptr;
      int32_t lowestEmpty = -1;
      for (PCharacterTransition t = v->RecState->RecFirstTransition; t != nullptr; t = t->RecNextStateTransition) {
        switch (t->RecTransitionKind) {
          case tkFreeRide: {
            PPathContextRecord ctx = v->RecPathContext;
            PMaskState target = t->RecToState;
            if (t->RecTransitionIndex != -1 && ctx != nullptr) {
              if (emptiesExit == nullptr) {
                emptiesExit = target;
                lowestEmpty = LowestOpenEmptyAlternative(v->RecState, target, ctx);
              }
              if (target == emptiesExit && t->RecTransitionIndex != lowestEmpty) continue;
              // Interchangeable alternatives close lowest first (see the compiler).
              if (t->RecPathCount != 0 && !HasIndex(ctx, t->RecPathCount - 1)) continue;
              // The visit's own context changes in place only when this ride is all its state does:
              // otherwise the visit would count the alternative as done on its other ways too, and
              // results depended on how contexts happened to be shared (the plain and the path-keeping
              // match disagreed).
              const bool held = v->RecState->RecFirstTransition->RecNextStateTransition != nullptr;
              if (contexts.SetIndex(ctx, static_cast<uint32_t>(t->RecTransitionIndex), held))
                continue;  // each alternative once per context
              if (ctx == v->RecPathContext) regs.ContextChanged(ctx);
            }
            if (Checks) {
              if (Has(target, psInQueue) && ctx == v->RecPathContext &&
                  (ctx == nullptr || regs.Contains(target, ctx)))
                continue;
            } else if (regs.Contains(target, ctx)) {
              DiscardUnheld(contexts, ctx, v->RecPathContext);
              continue;
            }
            try {
              visits.New(ctx, v->RecPath, target, L.Pending, tail);
            } catch (...) {
              DiscardUnheld(contexts, ctx, v->RecPathContext);
              throw;
            }
            if (!Checks) regs.Register(target, ctx);
            else if (ctx != nullptr) regs.Register(target, ctx);
            target->RecFlags.Include(psInQueue);
            break;
          }
          case tkCheckAll: {
            PPathContextRecord ctx = v->RecPathContext;
            if (IsContextComplete(ctx, t->RecPathCount)) {
              PMaskState target = t->RecToState;
              PPathContextRecord outer = ctx->RecContainerContext;
              // A group completed inside a root match-all leaves with the root's context: the state after
              // it may hold a visit of another context already (one that found other alternatives).
              if (Checks ? Has(target, psInQueue) && (outer == nullptr || regs.Contains(target, outer))
                         : regs.Contains(target, outer))
                continue;
              target->RecFlags.Include(psInQueue);
              visits.NewReleaseContext(ctx, v->RecPath, target, L.Pending, tail);
              if (!Checks) regs.Register(target, outer);
              else if (outer != nullptr) regs.Register(target, outer);
            } else {
              PMaskState entry = t->RecAlternateTransition->RecToState;
              if (Checks ? Has(entry, psInQueue) && regs.Contains(entry, ctx)
                         : regs.Contains(entry, ctx))
                continue;
              entry->RecFlags.Include(psInQueue);
              visits.New(ctx, v->RecPath, entry, L.Pending, tail);
              if (!Checks) regs.Register(entry, ctx);
              else if (ctx != nullptr) regs.Register(entry, ctx);
            }
            break;
          }
          case tkCreateMatchAllContext: {
            if (ReopensInStep(v->RecPathContext, t, Step)) continue;
            PPathContextRecord ctx = visits.NewCreateContext(OuterContextFor(v->RecPathContext, t), v->RecPath,
                                                             t->RecToState, L.Pending, tail)->RecPathContext;
            ctx->RecCreator = t;
            ctx->RecCreatedInStep = Step;
            break;
          }
          default:
            break;
        }
      }
    }
    if (L.Pending == nullptr) break;
    tail->RecNextVisit = L.Live;
    batchEnd = L.Live;
    batch = L.Pending;
    L.Live = L.Pending;
    L.Pending = nullptr;
  }
}

// Follows the transitions that consume nothing from every visit of L.Live; L.Live ends as all visits
// made, with the step's marks cleared. The states of the visits handed in are not marked, so a free ride
// back to one of them adds a second visit of it.
//
// Path keeping keeps one path per state and context: free rides add no path record, so of two paths
// that reach the same state and context in one step the preferred one stays preferred whatever follows
// (see KeepBestPaths). The visits handed in come preferred first, so each one's rides are followed in
// turn, and a state and context that an earlier visit reached is not taken again: before, each path
// went everywhere on its own, and a step cost the square of the contexts under a match-all group.
void ProcessFreeRides(TVisitLists& L, bool Checks, uint32_t Step, TMaskAllocatersRecord& m) {
  if (Checks) {
    CloseOverFreeRides(L, L.Live, nullptr, true, Step, m);
  } else {
    TContextRegistrationRecordAllocater& regs = *m.RecContextRegistration;
    PCharacterStateVisit entries = L.Live;
    L.Live = nullptr;
    while (entries != nullptr) {
      PCharacterStateVisit v = entries;
      entries = v->RecNextVisit;
      v->RecNextVisit = L.Live;
      L.Live = v;
      // Visits come one per state and context (KeepBestPaths), so only a preferred one's rides can
      // have taken this one's place.
      if (regs.Contains(v->RecState, v->RecPathContext)) continue;
      try {
        CloseOverFreeRides(L, v, v->RecNextVisit, false, Step, m);
      } catch (...) {
        // The visits not yet handed on go back with the rest.
        if (entries != nullptr) {
          PCharacterStateVisit last = entries;
          while (last->RecNextVisit != nullptr) last = last->RecNextVisit;
          last->RecNextVisit = L.Live;
          L.Live = entries;
        }
        throw;
      }
    }
  }
  m.RecCharacterStateVisit->ResetList(L.Live);
}

// End-of-input flags of one live state.
inline void LookAtEnd(PMaskState s, bool& CanGoOn, bool& AtAnEnd) noexcept {
  if (s->RecFirstTransition == nullptr) {
    AtAnEnd = true;
    return;
  }
  for (PCharacterTransition t = s->RecFirstTransition; t != nullptr; t = t->RecNextStateTransition)
    if (t->RecTransitionKind != tkFreeRide) {
      CanGoOn = true;
      return;
    }
}

inline TMatchResult EndResult(bool CanGoOn, bool AtAnEnd) noexcept {
  if (!AtAnEnd) return mrPartialMatch;
  return CanGoOn ? mrMatchBounded : mrExactMatch;
}

// ---- a star and a literal tail ----------------------------------------------------------------------------
//
// File masks are mostly a star and an extension. Their machine: the start state loops on any character
// and rides free to a chain of states with one literal transition each, the last state with none, and
// no star unbounded. Run on a value, the start and the chain's first state stay live throughout, the
// chain's k-th state is live exactly when the last k characters read match its first k literals, and the
// end of the value finds the start able to go on: so the result is mrMatchBounded when the value ends
// with the literals, else mrPartialMatch, which the value's end alone decides.

// Literals in a chain looked for at most: a longer tail runs the machine.
constexpr int32_t cMaxLiteralTail = 64;

// The first state of the literal chain of a star-and-tail machine; nil for any other machine.
PMaskState LiteralTailOf(PMaskState Start) noexcept {
  if (Has(Start, psUnboundedWildCard)) return nullptr;
  PMaskState first = nullptr;
  bool loops = false;
  int transitions = 0;
  for (PCharacterTransition t = Start->RecFirstTransition; t != nullptr;
       t = t->RecNextStateTransition, ++transitions) {
    if (t->RecTransitionKind == tkWildcard && t->RecToState == Start) loops = true;
    else if (t->RecTransitionKind == tkFreeRide && t->RecToState != Start) first = t->RecToState;
  }
  if (transitions != 2 || !loops || first == nullptr) return nullptr;
  PMaskState s = first;
  for (int32_t n = 0; n <= cMaxLiteralTail; ++n) {
    if (Has(s, psUnboundedWildCard) || s == Start) return nullptr;
    const PCharacterTransition t = s->RecFirstTransition;
    if (t == nullptr) return n > 0 ? first : nullptr;
    if (t->RecNextStateTransition != nullptr ||
        (t->RecTransitionKind != tkCharacter && t->RecTransitionKind != tkCaseInsensitiveCharacter))
      return nullptr;
    s = t->RecToState;
  }
  return nullptr;
}

PMaskState FirstOfLiteralTail(PMaskState Start) noexcept {
  for (PCharacterTransition t = Start->RecFirstTransition;; t = t->RecNextStateTransition)
    if (t->RecTransitionKind == tkFreeRide) return t->RecToState;
}

template <class CharT>
TMatchResult MatchLiteralTail(PMaskState Start, const CharT* Value) noexcept {
  const PMaskState first = FirstOfLiteralTail(Start);
  std::size_t literals = 0;
  for (PMaskState s = first; s->RecFirstTransition != nullptr; s = s->RecFirstTransition->RecToState)
    ++literals;
  const std::size_t length = Value != nullptr ? std::char_traits<CharT>::length(Value) : 0;
  if (length < literals) return mrPartialMatch;
  const CharT* p = Value + (length - literals);
  for (PCharacterTransition t = first->RecFirstTransition; t != nullptr;
       t = t->RecToState->RecFirstTransition, ++p)
    if (Consume(t, Code(*p)) == nullptr) return mrPartialMatch;
  return mrMatchBounded;
}

// ---- the compiler ---------------------------------------------------------------------------------------

template <class CharT>
class TMaskCompiler {
 public:
  TMaskCompiler(TMaskAllocatersRecord& MaskAllocaters, TAdvMatchOptions Options, const TMaskSpecialChars& Table)
      : m(MaskAllocaters),
        FStates(*MaskAllocaters.RecMaskState),
        FTransitions(*MaskAllocaters.RecTransition),
        FGroups(*MaskAllocaters.RecGroupState),
        FTable(Table),
        FOptions(Options) {}

  PMaskState Compile(std::basic_string_view<CharT> Mask, PMaskState& EndState) {
    try {
      Build(Mask);
    } catch (...) {
      DropGroups();
      ReleaseMask(FStart, m);
      throw;
    }
    EndState = FCurrent;
    return FStart;
  }

 private:
  enum TMode : uint8_t { mdNormal, mdEscaped, mdPercent, mdInSet };

  PMaskState NewState() { return FStates.NewState(); }
  PCharacterTransition FreeRide(PMaskState From, PMaskState To, int32_t Index = -1) {
    PCharacterTransition t = FTransitions.New(From, To, tkFreeRide);
    t->RecTransitionIndex = Index;
    return t;
  }
  // A star's self-loop on State and a free ride to a new state, which becomes current.
  void StarOn(PMaskState State, int32_t Index) {
    PMaskState t = NewState();
    FTransitions.New(State, State, tkWildcard)->RecTransitionIndex = Index;
    FreeRide(State, t);
    State->RecFlags.Include(psWildCard);
    FStar = true;
    FCurrent = t;
  }
  void NewGroup(TMaskGroupType GroupType, PMaskState Entry) {
    PGroupStateRecord g = FGroups.New(GroupType, Entry, FGroup);
    FGroup = g;
    g->RecExitState = NewState();
  }
  // Closes a match-all group (also the root under aoRootGroupMatchAll): the last alternative's free
  // ride, then the check that all alternatives are done or a way back to the entry.
  void CloseMatchAll(PGroupStateRecord g) {
    EndAlternative(g, FreeRide(FCurrent, g->RecExitState, int32_t(g->RecPathCount++)));
    LinkInterchangeableAlternatives(g);
    PMaskState t = NewState();
    PCharacterTransition check = FTransitions.New(g->RecExitState, t, tkCheckAll);
    check->RecPathCount = g->RecPathCount;
    check->RecAlternateTransition = FTransitions.NewNonRegistered(t, g->RecEntryState, tkFreeRide);
    FCurrent = t;
  }

  // ---- interchangeable alternatives of a match-all group ----
  //
  // A context tells apart which alternatives of its group are done. Alternatives that match alike (empty
  // ones, or the same text twice) make that distinction pointless, and it cost 2^n contexts for n of them
  // that occur. Each closing ride of such an alternative is linked to the one of the alternative before it
  // in its class (RecPathCount = that index + 1), and the matcher takes it only once that one is done:
  // a class is used lowest first, so contexts differ in how many of a class they hold, not which. Results
  // stay the same: entering an alternative is not restricted, every run that closes a later member first
  // has a twin through the earlier member that reaches the same states in the same steps, and its path is
  // the preferred one (the earlier member's mask positions are lower).

  struct TAlternative {
    PGroupStateRecord Group;
    PMaskState Start;
    PCharacterTransition Before;  // Start's newest transition when the alternative began
    PCharacterTransition Last;    // and when it closed: the alternative's own transitions of Start lie between
    PCharacterTransition Close;   // the free ride that closes it
  };

  void BeginAlternative(PGroupStateRecord g) {
    FAlternatives.push_back(TAlternative{g, FCurrent, FCurrent->RecFirstTransition, nullptr, nullptr});
  }
  void EndAlternative(PGroupStateRecord g, PCharacterTransition Close) noexcept {
    if (FAlternatives.empty() || FAlternatives.back().Group != g) return;
    TAlternative& a = FAlternatives.back();
    a.Last = a.Start->RecFirstTransition;
    a.Close = Close;
  }
  PGroupStateRecord ReleaseGroup(PGroupStateRecord g) noexcept {
    while (!FAlternatives.empty() && FAlternatives.back().Group == g) FAlternatives.pop_back();
    return FGroups.Release(g);
  }

  void LinkInterchangeableAlternatives(PGroupStateRecord g) {
    std::size_t first = FAlternatives.size();
    while (first > 0 && FAlternatives[first - 1].Group == g) --first;
    // Per class: its first alternative (compared against) and its latest one (linked to), found by the
    // shape of the class, so that a group of many different alternatives is not compared pair by pair.
    std::unordered_multimap<uint64_t, std::pair<std::size_t, std::size_t>> classes;
    for (std::size_t i = first; i < FAlternatives.size(); ++i) {
      const TAlternative& b = FAlternatives[i];
      if (b.Close == nullptr) continue;
      const uint64_t shape = Shape(b, g->RecExitState);
      bool found = false;
      for (auto [it, end] = classes.equal_range(shape); it != end; ++it) {
        auto& [head, latest] = it->second;
        if (Interchangeable(FAlternatives[head], b, g->RecExitState)) {
          b.Close->RecPathCount = uint32_t(FAlternatives[latest].Close->RecTransitionIndex) + 1;
          latest = i;
          found = true;
          break;
        }
      }
      if (!found) classes.emplace(shape, std::pair{i, i});
    }
  }

  // A hash of what Interchangeable compares, equal for interchangeable alternatives: the body walked as
  // Interchangeable walks it, states numbered in the order met.
  uint64_t Shape(const TAlternative& A, PMaskState Exit) {
    ResetWalk();
    uint64_t h = 0;
    const auto mix = [&h](uint64_t v) { h = (h ^ v) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull; };
    const auto number = [&](PMaskState x) -> uint64_t {
      if (x == A.Start || x == Exit) return 0;
      auto [it, added] = FImage.emplace(x, reinterpret_cast<PMaskState>(uintptr_t(FPairs.size() + 1)));
      if (added) FPairs.emplace_back(x, nullptr);
      return uint64_t(reinterpret_cast<uintptr_t>(it->second));
    };
    FPairs.emplace_back(A.Start, nullptr);
    for (std::size_t k = 0; k < FPairs.size(); ++k) {
      const PMaskState sa = FPairs[k].first;
      const bool start = k == 0;
      PCharacterTransition ta = start ? A.Last : sa->RecFirstTransition, end = start ? A.Before : nullptr;
      mix(start ? 0 : uint64_t((sa->RecFlags * TFlags{psWildCard, psUnboundedWildCard}).LowBits()));
      for (; ta != end; ta = ta->RecNextStateTransition) {
        if (ta == A.Close) {
          mix(0xC105E);
          continue;
        }
        mix(uint64_t(ta->RecTransitionKind) << 32 | ta->RecWideCharacter);
        mix(number(ta->RecToState));
      }
      mix(0xE0D);
    }
    return h;
  }

  static bool SameRanges(PCharacterRangeRecord a, PCharacterRangeRecord b) noexcept {
    for (; a != nullptr && b != nullptr; a = a->RecNext, b = b->RecNext)
      if (a->RecLowWideCharacter != b->RecLowWideCharacter || a->RecHighWideCharacter != b->RecHighWideCharacter)
        return false;
    return a == b;
  }

  // Pairs a state of A's body with one of B's; False when that breaks the one-to-one pairing or leaves the
  // bodies (their starts, the group's exit).
  bool PairStates(PMaskState x, PMaskState y, const TAlternative& A, const TAlternative& B, PMaskState Exit) {
    if (x == y || x == A.Start || x == B.Start || y == A.Start || y == B.Start || x == Exit || y == Exit)
      return false;
    if (auto it = FImage.find(x); it != FImage.end()) return it->second == y;
    if (FImage.count(y) != 0 || !FImaged.insert(y).second || FImaged.count(x) != 0) return false;
    FImage.emplace(x, y);
    FPairs.emplace_back(x, y);
    return true;
  }

  // Same kind and character or ranges; B's mask positions later than A's. Kinds that open or check a
  // context are left out: the argument above needs the context at the close to be the one at the entry.
  static bool SameTransition(PCharacterTransition a, PCharacterTransition b) noexcept {
    if (a->RecTransitionKind != b->RecTransitionKind) return false;
    switch (a->RecTransitionKind) {
      case tkCheckAll:
      case tkCreateMatchAllContext:
        return false;
      case tkFreeRide:
        return a->RecTransitionIndex == b->RecTransitionIndex;
      case tkCharacterset:
      case tkNegateCharacterset:
        if (!SameRanges(a->RecCharacterRangeHead, b->RecCharacterRangeHead)) return false;
        break;
      case tkWildcard:
        break;
      default:
        if (a->RecWideCharacter != b->RecWideCharacter) return false;
        break;
    }
    const int32_t ia = a->RecTransitionIndex, ib = b->RecTransitionIndex;
    return ia == -1 ? ib == -1 : ia >= 0 && ia < ib;
  }

  void ResetWalk() {
    FPairs.clear();
    // Clearing costs the tables' size: after a large walk they are made anew.
    if (FImage.bucket_count() > 64) {
      FImage = std::unordered_map<PMaskState, PMaskState>();
      FImaged = std::unordered_set<PMaskState>();
    } else {
      FImage.clear();
      FImaged.clear();
    }
  }

  // True when B (the later alternative) matches as A does: a walk pairs their states one to one.
  bool Interchangeable(const TAlternative& A, const TAlternative& B, PMaskState Exit) {
    ResetWalk();
    FPairs.emplace_back(A.Start, B.Start);
    const TFlags kept{psWildCard, psUnboundedWildCard};
    for (std::size_t k = 0; k < FPairs.size(); ++k) {
      const auto [sa, sb] = FPairs[k];
      const bool start = k == 0;
      if (!start && (sa->RecFlags * kept) != (sb->RecFlags * kept)) return false;
      PCharacterTransition ta = start ? A.Last : sa->RecFirstTransition, endA = start ? A.Before : nullptr;
      PCharacterTransition tb = start ? B.Last : sb->RecFirstTransition, endB = start ? B.Before : nullptr;
      for (; ta != endA && tb != endB; ta = ta->RecNextStateTransition, tb = tb->RecNextStateTransition) {
        if ((ta == A.Close) != (tb == B.Close)) return false;
        if (ta == A.Close) continue;
        if (!SameTransition(ta, tb) || !PairStates(ta->RecToState, tb->RecToState, A, B, Exit)) return false;
        const TTransitionKind kind = ta->RecTransitionKind;
        if (kind == tkCharacterAlternative || kind == tkCaseInsensitiveCharacterAlternative) {
          PCharacterTransition aa = ta->RecAlternateTransition, ab = tb->RecAlternateTransition;
          if (!SameTransition(aa, ab)) return false;
          // The skipping alternate loops on its own state.
          if ((aa->RecToState == sa) != (ab->RecToState == sb)) return false;
          if (aa->RecToState != sa && !PairStates(aa->RecToState, ab->RecToState, A, B, Exit)) return false;
        }
      }
      if (ta != endA || tb != endB) return false;
    }
    return true;
  }

  // A match-all group the mask leaves open has no check, so its context would never close; under a root
  // match-all, whose check leads back to the entry, every character would nest one more, and the
  // contexts to tell apart would grow exponentially. The group is dropped: what it holds stays a plain
  // sequence, and its closed alternatives lead nowhere, as those of an open alternation group do.
  void DropMatchAll(PGroupStateRecord g) noexcept {
    for (PCharacterTransition t = g->RecEntryState->RecFirstIncommingTransition; t != nullptr;
         t = t->RecNextIncommingStateTransition)
      if (t->RecTransitionKind == tkCreateMatchAllContext) t->RecTransitionKind = tkFreeRide;
    for (PCharacterTransition t = g->RecExitState->RecFirstIncommingTransition; t != nullptr;
         t = t->RecNextIncommingStateTransition)
      if (t->RecTransitionKind == tkFreeRide) t->RecTransitionIndex = -1;
  }

  void Build(std::basic_string_view<CharT> Mask) {
    FStart = NewState();
    FCurrent = FStart;
    if (FOptions.Contains(aoRootGroupMatchAll)) {
      PMaskState s = NewState();
      FTransitions.New(FCurrent, s, tkCreateMatchAllContext);
      FCurrent = s;
    }
    if (FOptions.Contains(aoMatchAllStart)) StarOn(FCurrent, -1);
    NewGroup(mgRoot, FCurrent);
    FRoot = FGroup;
    if (FOptions.Contains(aoRootGroupMatchAll)) BeginAlternative(FRoot);

    const int32_t length = static_cast<int32_t>(Mask.size());
    for (int32_t i = 0; i < length; ++i)
      if (!Step(Code(Mask[i]), i)) break;

    FSetManager.reset();  // a set left open is dropped
    if (FOptions.Contains(aoRootGroupMatchAll)) {
      CloseMatchAll(FRoot);
      FStar = false;
    }
    for (PGroupStateRecord g = FGroup; g != nullptr && g != FRoot; g = g->RecParent)
      if (g->RecGroupType == mgMatchAll) DropMatchAll(g);
    MarkUnboundedWildcards(FCurrent);
    if (FOptions.Contains(aoMatchAllEnd) && !FStar) {
      PMaskState n = NewState();
      FCurrent->RecFlags.Include(psWildCard).Include(psUnboundedWildCard);
      FTransitions.New(FCurrent, FCurrent, tkWildcard);
      FreeRide(FCurrent, n);
      FCurrent = n;
    }
    DropGroups();
    // Contexts that differ in what nothing reads pile up where a group closed by another bracket keeps
    // its context; other masks compare their contexts whole and spare the compiler the analysis.
    if (FUncheckedGroup) SiftContexts(FStart);
  }

  // One mask character; False when the mask ends here.
  bool Step(char16_t c, int32_t Position) {
    const uint8_t raw = TokenOf(c, FTable);
    if (FMode == mdInSet) {
      SetStep(c, raw);
      return true;
    }
    uint8_t token = FMode == mdNormal ? raw : uint8_t(mtLiteral);
    if (FMode == mdNormal) {
      const bool groups = FOptions.Contains(aoGroups);
      switch (token) {
        case mtOpenSet:
          StartSet(Position);
          return true;
        case mtRangeDash:
          token = mtLiteral;
          break;
        case mtOpenGroup:
        case mtCloseGroup:
        case mtOpenMatchAll:
        case mtCloseMatchAll:
          if (!groups) token = mtLiteral;
          break;
        case mtBar:
          if (!groups && !FOptions.Contains(aoRootGroupMatchAll)) token = mtLiteral;
          break;
        case mtOpenRepeat:
        case mtCloseRepeat:
          if (!FOptions.Contains(aoRepeatingGroup)) token = mtLiteral;
          break;
        default:
          break;
      }
    }
    PGroupStateRecord g = FGroup;
    switch (token) {
      case mtLiteral: {
        FStar = false;
        if (FMode == mdPercent) {
          PMaskState p = NewState();
          FreeRide(FCurrent, p);
          FCurrent = p;
        }
        PMaskState t = NewState();
        PCharacterTransition tr = FTransitions.New(FCurrent, t, c, FOptions.Contains(aoCaseSensitive));
        tr->RecTransitionIndex = Position;
        if (FMode == mdPercent) {
          // Any other character is skipped on the spot; the first c ends the construct.
          tr->RecTransitionKind = tr->RecTransitionKind == tkCharacter ? tkCharacterAlternative
                                                                        : tkCaseInsensitiveCharacterAlternative;
          tr->RecAlternateTransition = FTransitions.NewNonRegistered(FCurrent, FCurrent, tkWildcard);
          tr->RecAlternateTransition->RecTransitionIndex = FPercentPosition;
        }
        FCurrent = t;
        FMode = mdNormal;
        return true;
      }
      case mtStar:
        if (FStar) return true;
        if (Has(FCurrent, psGroupForked)) {
          PMaskState s = NewState();
          FreeRide(FCurrent, s);
          FCurrent = s;
        }
        StarOn(FCurrent, Position);
        return true;
      case mtQuestionMark: {
        FStar = false;
        PMaskState t = NewState();
        FTransitions.New(FCurrent, t, tkWildcard)->RecTransitionIndex = Position;
        FCurrent = t;
        return true;
      }
      case mtOpenGroup:
        FCurrent->RecFlags.Include(psGroupForked);
        NewGroup(mgAlternate, FCurrent);
        FGroup->RecStartStatePrecedingWildcard = FStar;
        return true;
      case mtCloseGroup:
        FStar = FStar && !g->RecWilcardlessAlternate;
        if (g == FRoot) return false;
        FUncheckedGroup = FUncheckedGroup || g->RecGroupType == mgMatchAll;
        FreeRide(FCurrent, g->RecExitState);
        FCurrent = g->RecExitState;
        FGroup = ReleaseGroup(g);
        return true;
      case mtOpenRepeat:
        FStar = false;
        NewGroup(mgRepeating, FCurrent);
        return true;
      case mtCloseRepeat:
        if (g == FRoot) return false;
        FUncheckedGroup = FUncheckedGroup || g->RecGroupType == mgMatchAll;
        if (FCurrent != g->RecEntryState) FreeRide(FCurrent, g->RecEntryState);
        FreeRide(FCurrent, g->RecExitState);
        FCurrent = g->RecExitState;
        FGroup = ReleaseGroup(g);
        return true;
      case mtOpenMatchAll: {
        FStar = false;
        PMaskState e = NewState();
        FTransitions.New(FCurrent, e, tkCreateMatchAllContext);
        NewGroup(mgMatchAll, e);
        e->RecFlags.Include(psGroupForked);
        FCurrent = e;
        BeginAlternative(FGroup);
        return true;
      }
      case mtCloseMatchAll:
        FStar = false;
        if (g == FRoot || g->RecGroupType != mgMatchAll) return false;
        CloseMatchAll(g);
        FGroup = ReleaseGroup(g);
        return true;
      case mtBar: {
        g->RecWilcardlessAlternate = g->RecWilcardlessAlternate || !FStar;
        FStar = g->RecStartStatePrecedingWildcard;
        PCharacterTransition f = FreeRide(FCurrent, g->RecExitState);
        FCurrent = g->RecEntryState;
        if (g->RecGroupType == mgMatchAll) {
          f->RecTransitionIndex = int32_t(g->RecPathCount++);
          EndAlternative(g, f);
          BeginAlternative(g);
        } else if (g == FRoot && FOptions.Contains(aoRootGroupMatchAll)) {
          f->RecTransitionIndex = int32_t(g->RecPathCount++);
          EndAlternative(g, f);
          StarOn(g->RecEntryState, -1);
          BeginAlternative(g);
        }
        return true;
      }
      case mtEscape:
        FMode = mdEscaped;
        return true;
      case mtPercent:
        FMode = mdPercent;
        FPercentPosition = Position;
        return true;
      default:  // close set, negation, code sign: dropped
        return true;
    }
  }

  // ---- character sets ----

  void StartSet(int32_t Position) {
    if (FSetManager) FSetManager->Clear();
    else FSetManager = New<TCharSetManager>(m);
    FMode = mdInSet;
    FSetState = 0;
    FSetPosition = Position;
    FRangeFlag = false;
  }
  void EndSet(bool MakeTransition) {
    FMode = mdNormal;
    if (!MakeTransition) {
      FSetManager->Clear();
      return;
    }
    PMaskState t = NewState();
    FSetManager->CreateTransitions(FCurrent, t, FSetPosition);
    FCurrent = t;
    FStar = false;
  }
  void SetItem(char16_t c) {
    if (FRangeFlag) {
      FHigh = c;
      FSetState = 3;
    } else {
      FLow = FHigh = c;
      FSetState = 2;
    }
  }
  void AddRange() {
    FSetManager->AddCharacterRange(FLow, FHigh);
    FRangeFlag = false;
    FSetState = 1;
  }
  char16_t NumberCode() const noexcept {
    return sizeof(CharT) == 1 ? char16_t(FNumber & 0xFF) : char16_t(FNumber & 0xFFFF);
  }

  void SetStep(char16_t c, uint8_t Token) {
    const bool digit = c >= u'0' && c <= u'9';
    switch (FSetState) {
      case 0:
      case 1:
        if (FSetState == 0 && Token == mtNegation) {
          FSetManager->FNegated = true;
          FSetState = 1;
        } else if (Token == mtEscape) {
          FSetState = 6;
        } else if (Token == mtCloseSet) {
          EndSet(false);
        } else if (Token == mtCodeSign) {
          FNumber = 0;
          FSetState = 4;
        } else {
          SetItem(c);
        }
        return;
      case 6:
        SetItem(c);
        return;
      case 2:
      case 3:
        if (Token == mtBar) {
          AddRange();
        } else if (Token == mtCloseSet) {
          AddRange();
          EndSet(true);
        } else if (FSetState == 2 && Token == mtRangeDash) {
          FRangeFlag = true;
          FSetState = 1;
        } else {
          FSetState = 7;
        }
        return;
      case 4:
        if (digit) {
          FNumber = uint32_t(c - u'0');
          FSetState = 5;
        } else {
          FSetState = 7;
        }
        return;
      case 5:
        if (digit) {
          FNumber = FNumber * 10u + uint32_t(c - u'0');  // 32-bit wrap, as designed
        } else if (Token == mtBar || Token == mtCloseSet) {
          FHigh = NumberCode();
          if (!FRangeFlag) FLow = FHigh;
          AddRange();
          if (Token == mtCloseSet) EndSet(true);
        } else if (Token == mtRangeDash) {
          FRangeFlag = true;
          FLow = FHigh = NumberCode();
          FSetState = 1;
        } else {
          FSetState = 7;
        }
        return;
      default:  // 7: a malformed set, dropped at its close
        if (Token == mtCloseSet) EndSet(false);
        return;
    }
  }

  // Every star from which the mask's end follows by free rides only becomes unbounded. A visited set
  // instead of marks removed on the way back: the result is the same and the walk stays linear on masks
  // with many optional groups.
  void MarkUnboundedWildcards(PMaskState From) {
    std::vector<PMaskState> stack{From}, marked;
    while (!stack.empty()) {
      PMaskState s = stack.back();
      stack.pop_back();
      if (Has(s, psWildCard)) {
        s->RecFlags.Include(psUnboundedWildCard);
        continue;
      }
      if (Has(s, psProcessing)) continue;
      s->RecFlags.Include(psProcessing);
      marked.push_back(s);
      for (PCharacterTransition t = s->RecFirstIncommingTransition; t != nullptr;
           t = t->RecNextIncommingStateTransition)
        if (t->RecTransitionKind == tkFreeRide && !Has(t->RecFromState, psProcessing))
          stack.push_back(t->RecFromState);
    }
    for (PMaskState s : marked) s->RecFlags.Exclude(psProcessing);
  }

  // Drops the group records still open; an exit that nothing reaches goes back to the pool with them.
  void DropGroups() noexcept {
    while (FGroup != nullptr) {
      PMaskState exit = FGroup->RecExitState;
      if (exit != nullptr && exit != FCurrent && exit->RecFirstTransition == nullptr &&
          exit->RecFirstIncommingTransition == nullptr)
        FStates.Release(exit);
      FGroup = FGroups.Release(FGroup);
    }
    FRoot = nullptr;
    FAlternatives.clear();
  }

  TMaskAllocatersRecord& m;
  TMaskStateRecordAllocater& FStates;
  Masks::TTransitionRecordAllocater& FTransitions;
  TGroupStateRecordAllocater& FGroups;
  const TMaskSpecialChars& FTable;
  TAdvMatchOptions FOptions;

  PMaskState FStart = nullptr;
  PMaskState FCurrent = nullptr;
  PGroupStateRecord FGroup = nullptr;
  PGroupStateRecord FRoot = nullptr;
  bool FStar = false;
  bool FUncheckedGroup = false;  // a match-all group was closed by another group's bracket
  TMode FMode = mdNormal;
  int32_t FPercentPosition = -1;

  std::unique_ptr<TCharSetManager> FSetManager;
  uint8_t FSetState = 0;
  int32_t FSetPosition = -1;
  bool FRangeFlag = false;
  char16_t FLow = 0;
  char16_t FHigh = 0;
  uint32_t FNumber = 0;

  std::vector<TAlternative> FAlternatives;  // of the open match-all groups, innermost last
  std::vector<std::pair<PMaskState, PMaskState>> FPairs;
  std::unordered_map<PMaskState, PMaskState> FImage;
  std::unordered_set<PMaskState> FImaged;
};

inline int32_t KindPriority(TTransitionKind Kind) noexcept {
  switch (Kind) {
    case tkCaseInsensitiveCharacter:
    case tkCaseInsensitiveCharacterAlternative:
    case tkCharacter:
    case tkCharacterAlternative:
      return 2;
    case tkCharacterset:
    case tkNegateCharacterset:
      return 1;
    default:
      return 0;
  }
}

// The records of a path in input order.
void PathInOrder(PPathRecord Tail, std::vector<PPathRecord>& Path) {
  Path.clear();
  for (PPathRecord p = Tail; p != nullptr; p = p->RecLink) Path.push_back(p);
  std::reverse(Path.begin(), Path.end());
}

// ---- one path per state and context -----------------------------------------------------------------
//
// Of two paths of one step that reach the same state with equal contexts, the preferred one stays
// preferred whatever follows (ComparePathRecords decides at the first difference, and both have the same
// futures), so the path-keeping match keeps only that one: without this "*a*" would hold one path per
// earlier 'a'. Ranks make the comparison cheap: a new path is ordered by its parent's rank, then by
// what it consumed, exactly as ComparePathRecords orders whole paths of equal length.

// A new path's order key; its RecRank holds the parent's rank until RankPaths replaces it.
struct TPathKey {
  int32_t ParentRank, Priority, Index;
  explicit TPathKey(PPathRecord p) noexcept
      : ParentRank(p->RecRank),
        Priority(KindPriority(p->RecTransition->RecTransitionKind)),
        Index(p->RecTransition->RecTransitionIndex) {}
  bool operator==(const TPathKey&) const noexcept = default;
  bool Before(const TPathKey& o) const noexcept {
    if (ParentRank != o.ParentRank) return ParentRank < o.ParentRank;
    if (Priority != o.Priority) return Priority > o.Priority;
    return Index < o.Index;
  }
};

// Merge sort of a visit list, preferred paths first; stable, allocation-free, log n deep.
PCharacterStateVisit SortByPath(PCharacterStateVisit List) noexcept {
  if (List == nullptr || List->RecNextVisit == nullptr) return List;
  PCharacterStateVisit slow = List, fast = List->RecNextVisit;
  while (fast != nullptr && fast->RecNextVisit != nullptr) {
    slow = slow->RecNextVisit;
    fast = fast->RecNextVisit->RecNextVisit;
  }
  PCharacterStateVisit right = SortByPath(slow->RecNextVisit);
  slow->RecNextVisit = nullptr;
  PCharacterStateVisit left = SortByPath(List);
  PCharacterStateVisit head = nullptr, *tail = &head;
  while (left != nullptr && right != nullptr) {
    PCharacterStateVisit& from = TPathKey(right->RecPath).Before(TPathKey(left->RecPath)) ? right : left;
    *tail = from;
    tail = &from->RecNextVisit;
    from = from->RecNextVisit;
  }
  *tail = left != nullptr ? left : right;
  return head;
}

// Sorts the step's new visits, gives their paths dense ranks and releases every visit that a preferred
// (or equal) one precedes at the same state and context. Marks the states as the plain match does;
// ResetList clears them. The list stays whole when registering raises.
void KeepBestPaths(PCharacterStateVisit& List, TMaskAllocatersRecord& m) {
  if (List->RecNextVisit == nullptr) {  // the common step of a simple mask
    List->RecPath->RecRank = 0;
    return;
  }
  List = SortByPath(List);
  int32_t rank = -1;
  TPathKey previous{List->RecPath};
  for (PCharacterStateVisit v = List; v != nullptr; v = v->RecNextVisit) {
    const TPathKey key(v->RecPath);
    if (rank < 0 || !(key == previous)) ++rank;
    previous = key;
    v->RecPath->RecRank = rank;
  }
  TContextRegistrationRecordAllocater& regs = *m.RecContextRegistration;
  PCharacterStateVisit* link = &List;
  while (*link != nullptr) {
    PCharacterStateVisit v = *link;
    PMaskState target = v->RecState;
    PPathContextRecord ctx = v->RecPathContext;
    if (Has(target, psInQueue) && (ctx == nullptr || regs.Contains(target, ctx))) {
      *link = v->RecNextVisit;
      m.RecCharacterStateVisit->Release(v);
      continue;
    }
    target->RecFlags.Include(psInQueue);
    if (ctx != nullptr) regs.Register(target, ctx);
    link = &v->RecNextVisit;
  }
}

}  // namespace

// ---- TCharSetManager ----------------------------------------------------------------------------------

void TCharSetManager::AddCharacterRange(char16_t ACharLow, char16_t ACharHigh) {
  if (ACharHigh < ACharLow) return;
  PCharacterRangeRecord r = FCharacterRangeRecordAllocater->NewRange();
  r->RecLowWideCharacter = ACharLow;
  r->RecHighWideCharacter = ACharHigh;
  if (FCharacterRangeTail != nullptr) FCharacterRangeTail->RecNext = r;
  else FCharacterRangeHead = r;
  FCharacterRangeTail = r;
}

void TCharSetManager::CreateTransitions(PMaskState FromState, PMaskState ToState, int32_t Index) {
  PCharacterTransition t =
      FTransitionRecordAllocater->New(FromState, ToState, FNegated ? tkNegateCharacterset : tkCharacterset);
  t->RecTransitionIndex = Index;
  t->RecCharacterRangeHead = FCharacterRangeHead;
  FCharacterRangeHead = FCharacterRangeTail = nullptr;
}

void TCharSetManager::Clear() noexcept {
  FCharacterRangeRecordAllocater->ReleaseLinks(FCharacterRangeHead);
  FCharacterRangeHead = FCharacterRangeTail = nullptr;
  FNegated = false;
}

// ---- compile and release -------------------------------------------------------------------------------

template <class CharT>
PMaskState CompileMaskT(std::basic_string_view<CharT> Mask, TMaskAllocatersRecord& MaskAllocaters,
                        PMaskState& EndState, TAdvMatchOptions Options, const TMaskSpecialChars* SpecialChars) {
  TMaskCompiler<CharT> compiler(MaskAllocaters, Options, SpecialChars ? *SpecialChars : MaskSpecialChars);
  PMaskState start = compiler.Compile(Mask, EndState);
  if (start != nullptr && LiteralTailOf(start) != nullptr) start->RecFlags.Include(psLiteralTail);
  return start;
}

void ReleaseMask(PMaskState StartState, TMaskAllocatersRecord& MaskAllocaters) {
  if (StartState == nullptr) return;
  TMaskAllocatersRecord& m = MaskAllocaters;
  if (Has(StartState, psDirty)) RepairMachine(StartState, m);
  TCharacterStateVisitRecordAllocater& visits = *m.RecCharacterStateVisit;
  Masks::TTransitionRecordAllocater& transitions = *m.RecTransition;
  // Breadth-first over the states, the visits as the queue and psInQueue as the seen mark.
  PCharacterStateVisit head = nullptr, tail = nullptr;
  StartState->RecFlags.Include(psInQueue);
  visits.New(nullptr, nullptr, StartState, head, tail);
  for (PCharacterStateVisit v = head; v != nullptr; v = v->RecNextVisit)
    for (PCharacterTransition t = v->RecState->RecFirstTransition; t != nullptr; t = t->RecNextStateTransition)
      if (!Has(t->RecToState, psInQueue)) {
        t->RecToState->RecFlags.Include(psInQueue);
        visits.New(nullptr, nullptr, t->RecToState, head, tail);
      }
  while (head != nullptr) {
    PCharacterStateVisit next = head->RecNextVisit;
    PMaskState s = head->RecState;
    for (PCharacterTransition t = s->RecFirstTransition; t != nullptr;) {
      PCharacterTransition following = t->RecNextStateTransition;
      switch (t->RecTransitionKind) {
        case tkCaseInsensitiveCharacterAlternative:
        case tkCharacterAlternative:
        case tkCheckAll:
          // Alternates stand in no list; they go with the transition that owns them.
          if (t->RecAlternateTransition != nullptr) transitions.Release(t->RecAlternateTransition);
          break;
        default:
          break;
      }
      transitions.Release(t);
      t = following;
    }
    m.RecMaskState->Release(s);
    visits.Release(head);
    head = next;
  }
}

// ---- matching --------------------------------------------------------------------------------------------

template <class CharT>
TMatchResult MatchMaskT(PMaskState StartState, const CharT* Value, TMaskAllocatersRecord& MaskAllocaters) {
  if (StartState == nullptr) return mrNone;
  if (Has(StartState, psLiteralTail)) return MatchLiteralTail(StartState, Value);
  TMaskAllocatersRecord& m = MaskAllocaters;
  TCharacterStateVisitRecordAllocater& visits = *m.RecCharacterStateVisit;
  TContextRegistrationRecordAllocater& regs = *m.RecContextRegistration;
  BeginMatch(StartState, m);
  TVisitLists L(visits);
  L.Live = visits.New(nullptr, nullptr, StartState, nullptr);
  ProcessFreeRides(L, true, 0, m);
  for (const CharT* p = Value; p != nullptr && *p != 0; ++p) {
    const char16_t x = Code(*p);
    L.Pending = nullptr;
    while (L.Live != nullptr) {
      PCharacterStateVisit v = L.Live;
      for (PCharacterTransition t = v->RecState->RecFirstTransition; t != nullptr; t = t->RecNextStateTransition) {
        PCharacterTransition taken = Consume(t, x);
        if (taken == nullptr) continue;
        PMaskState target = taken->RecToState;
        if (Has(target, psUnboundedWildCard)) {
          L.ReleaseAll();
          StartState->RecFlags.Exclude(psDirty);
          return mrMatchUnbounded;
        }
        PPathContextRecord ctx = v->RecPathContext;
        if (!Has(target, psInQueue) || (ctx != nullptr && !regs.Contains(target, ctx))) {
          target->RecFlags.Include(psInQueue);
          L.Pending = visits.New(ctx, nullptr, target, L.Pending);
          if (ctx != nullptr) regs.Register(target, ctx);
        }
      }
      L.Live = v->RecNextVisit;
      visits.Release(v);
    }
    if (L.Pending == nullptr) {
      StartState->RecFlags.Exclude(psDirty);
      return mrNone;
    }
    visits.ResetList(L.Pending);
    L.Live = L.Pending;
    L.Pending = nullptr;
    ProcessFreeRides(L, true, uint32_t(p - Value) + 1, m);
  }
  bool canGoOn = false, atAnEnd = false;
  for (PCharacterStateVisit v = L.Live; v != nullptr; v = v->RecNextVisit) {
    if (Has(v->RecState, psUnboundedWildCard)) {
      L.ReleaseAll();
      StartState->RecFlags.Exclude(psDirty);
      return mrMatchUnbounded;
    }
    LookAtEnd(v->RecState, canGoOn, atAnEnd);
  }
  L.ReleaseAll();
  StartState->RecFlags.Exclude(psDirty);
  return EndResult(canGoOn, atAnEnd);
}

template <class CharT>
TMatchResult MatchMaskPathT(PMaskState StartState, IBasicCharacterIndexProvider<CharT>& CharacterProvider,
                            PCharacterStateVisit& Visits, TMaskAllocatersRecord& MaskAllocaters) {
  Visits = nullptr;
  if (StartState == nullptr) return mrNone;
  TMaskAllocatersRecord& m = MaskAllocaters;
  TCharacterStateVisitRecordAllocater& visits = *m.RecCharacterStateVisit;
  Masks::TPathRecordAllocater& paths = *m.RecPath;
  BeginMatch(StartState, m);
  TVisitLists L(visits);
  L.Live = visits.New(nullptr, nullptr, StartState, nullptr);
  ProcessFreeRides(L, false, 0, m);
  bool more = true;
  while (more) {
    const CharT* buffer = nullptr;
    int32_t start = 0, count = 0;
    more = CharacterProvider.GetNextChunk(buffer, start, count);
    for (int32_t i = 0; i < count; ++i) {
      const char16_t x = Code(buffer[i]);
      L.Pending = nullptr;
      while (L.Live != nullptr) {
        PCharacterStateVisit v = L.Live;
        for (PCharacterTransition t = v->RecState->RecFirstTransition; t != nullptr;
             t = t->RecNextStateTransition) {
          PCharacterTransition taken = Consume(t, x);
          if (taken == nullptr) continue;
          PMaskState target = taken->RecToState;
          PPathRecord path = paths.New(x, start + i, taken, v->RecPath);
          if (v->RecPath != nullptr) path->RecRank = v->RecPath->RecRank;
          try {
            L.Pending = visits.New(v->RecPathContext, path, target, L.Pending);
          } catch (...) {
            paths.Release(path);
            throw;
          }
        }
        L.Live = v->RecNextVisit;
        visits.Release(v);
      }
      if (L.Pending == nullptr) {
        StartState->RecFlags.Exclude(psDirty);
        return mrNone;
      }
      KeepBestPaths(L.Pending, m);
      visits.ResetList(L.Pending);
      L.Live = L.Pending;
      L.Pending = nullptr;
      ProcessFreeRides(L, false, uint32_t(start + i) + 1, m);
    }
  }
  bool canGoOn = false, atAnEnd = false, unbounded = false;
  PCharacterStateVisit kept = nullptr;
  while (L.Live != nullptr) {
    PCharacterStateVisit v = L.Live;
    L.Live = v->RecNextVisit;
    PMaskState s = v->RecState;
    const bool isUnbounded = Has(s, psUnboundedWildCard);
    unbounded = unbounded || isUnbounded;
    if (!isUnbounded) LookAtEnd(s, canGoOn, atAnEnd);
    if (isUnbounded || s->RecFirstTransition == nullptr) {
      v->RecNextVisit = kept;
      kept = v;
    } else {
      visits.Release(v);
    }
  }
  StartState->RecFlags.Exclude(psDirty);
  Visits = kept;
  return unbounded ? mrMatchUnbounded : EndResult(canGoOn, atAnEnd);
}

PPathRecord SelectBestPath(PCharacterStateVisit Visits) {
  if (Visits == nullptr) return nullptr;
  PPathRecord best = Visits->RecPath;
  for (PCharacterStateVisit v = Visits->RecNextVisit; v != nullptr; v = v->RecNextVisit)
    if (v->RecPath != best && ComparePathRecords(best, v->RecPath) < 0) best = v->RecPath;
  if (best != nullptr) ++best->RecRefCount;
  return best;
}

int32_t ComparePathRecords(PPathRecord Best, PPathRecord Candidate) {
  std::vector<PPathRecord> a, b;
  PathInOrder(Best, a);
  PathInOrder(Candidate, b);
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    PCharacterTransition ta = a[i]->RecTransition, tb = b[i]->RecTransition;
    const int32_t pa = KindPriority(ta->RecTransitionKind), pb = KindPriority(tb->RecTransitionKind);
    if (pa != pb) return pa > pb ? 1 : -1;
    if (ta->RecTransitionIndex != tb->RecTransitionIndex) return ta->RecTransitionIndex < tb->RecTransitionIndex ? 1 : -1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() > b.size() ? 1 : -1;
}

template <class CharT>
BasicRefString<CharT> EscapeMaskTextT(const BasicRefString<CharT>& Text, const TMaskSpecialChars* SpecialChars) {
  const TMaskSpecialChars& table = SpecialChars ? *SpecialChars : MaskSpecialChars;
  CharT escape = CharT('^');
  for (int c = 0; c < 256; ++c)
    if (table[std::size_t(c)] == mtEscape) {
      escape = static_cast<CharT>(c);
      break;
    }
  const auto view = Text.view();
  bool any = false;
  for (CharT c : view) any = any || TokenOf(Code(c), table) != 0;
  if (!any) return Text;
  std::basic_string<CharT> out;
  out.reserve(view.size() * 2);
  for (CharT c : view) {
    if (TokenOf(Code(c), table) != 0) out.push_back(escape);
    out.push_back(c);
  }
  return BasicRefString<CharT>(out);
}

template PMaskState CompileMaskT<char16_t>(std::u16string_view, TMaskAllocatersRecord&, PMaskState&, TAdvMatchOptions,
                                           const TMaskSpecialChars*);
template PMaskState CompileMaskT<char>(std::string_view, TMaskAllocatersRecord&, PMaskState&, TAdvMatchOptions,
                                       const TMaskSpecialChars*);
template TMatchResult MatchMaskT<char16_t>(PMaskState, const char16_t*, TMaskAllocatersRecord&);
template TMatchResult MatchMaskT<char>(PMaskState, const char*, TMaskAllocatersRecord&);
template TMatchResult MatchMaskPathT<char16_t>(PMaskState, IWideCharacterIndexProvider&, PCharacterStateVisit&,
                                               TMaskAllocatersRecord&);
template TMatchResult MatchMaskPathT<char>(PMaskState, ICharacterIndexProvider&, PCharacterStateVisit&,
                                           TMaskAllocatersRecord&);
template UnicodeString EscapeMaskTextT<char16_t>(const UnicodeString&, const TMaskSpecialChars*);
template AnsiString EscapeMaskTextT<char>(const AnsiString&, const TMaskSpecialChars*);

}  // namespace Vesk
