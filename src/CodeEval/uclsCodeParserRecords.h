// The records of the code parser and the pools that hold them.
//
// Every record is a plain fixed-size struct taken from a record pool and linked to others by pointers.
// Ownership is expressed by reference counts in the records, never by the pools:
//   TPath          held by queued states (RecPath), successor steps (RecPrev), grammar contexts
//                  (RecPathTail), consolidated steps (RecConsolidatedPathTail), best-matching entries
//                  and the parse's own reference on its initial step;
//   TGrammarContext held by its creation (dropped when its enter step dies, or for an alias when the
//                  invocation it waited for ends with the step still alive), child contexts,
//                  best-matching entries and, for an alias, the invocation it joined (best-matching
//                  parses only);
//   TCodeElement   held by consolidated steps, child links, typed-identifier payloads, the parsed
//                  expression and a handler building a parent. A fresh element has count 0: whoever
//                  stores it adds the reference.
// Character events are not counted: the events of one parse form one chain, returned in one piece when
// the parse ends. States, transitions and guard data live as long as the parser.
//
// Releases cascade iteratively, because a path is as long as the text and a tree can be
// as deep as the text's nesting: no release recurses.
//
// The hot pools (events, steps, queued states, elements, child links) keep free lists of their own so
// that a parse after the first allocates nothing and calls no virtual pool hook per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "CodeEval/uclsCodeParserTypes.h"
#include "CodeEval/uintExpressionInterfaces.h"
#include "Platform/Core/Strings.h"
#include "Utils/uclsHashUtils.h"
#include "Utils/uclsRecordAllocationUtils.h"
#include "Utils/uclsRecordUtils.h"
#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

class TEventHandler;

struct TCharacterEventRecord;
struct TParseState;
struct TTransition;
struct TGuardData;
struct TPath;
struct TGrammarContext;
struct TQueuedStateRecord;
struct TParsedExpression;
struct TCodeElement;
struct TConsolidatedRecordLinkRecord;
struct TConsolidatedBoxedValueConstRecord;
struct TConsolidatedIdentifierRecord;
struct TConsolidatedTypedIdentifierElementRecord;
struct TScaledUnitStringRecord;
struct TReservedwordCharLinkRecord;

using PCharacterEventRecord = TCharacterEventRecord*;
using PParseState = TParseState*;
using PTransition = TTransition*;
using PGuardData = TGuardData*;
using PPath = TPath*;
using PGrammarContext = TGrammarContext*;
using PQueuedStateRecord = TQueuedStateRecord*;
using PParsedExpression = TParsedExpression*;
using PCodeElement = TCodeElement*;
using PConsolidatedRecordLinkRecord = TConsolidatedRecordLinkRecord*;
using PConsolidatedBoxedValueConstRecord = TConsolidatedBoxedValueConstRecord*;
using PConsolidatedIdentifierRecord = TConsolidatedIdentifierRecord*;
using PTypedIdentifierElementRecord = TConsolidatedTypedIdentifierElementRecord*;
using PScaledUnitStringRecord = TScaledUnitStringRecord*;
using PReservedwordCharLinkRecord = TReservedwordCharLinkRecord*;

// The event of a transition: a method of a handler object, called with the path step that followed the
// transition when the grammar's success is replayed. Anything but prSuccess in Result rejects the
// replay. Made with Of<&THandler::Method>(handler): one plain call through a thunk, no allocation.
struct TTransitionHandlerEvent {
  using TCode = void (*)(void* Self, PPath Path, PTransition Transition, TParseResult& Result);
  TCode Code = nullptr;
  void* Data = nullptr;

  template <auto Method, class T>
  static TTransitionHandlerEvent Of(T* Self) noexcept {
    return {[](void* s, PPath p, PTransition t, TParseResult& r) { (static_cast<T*>(s)->*Method)(p, t, r); },
            Self};
  }
  explicit operator bool() const noexcept { return Code != nullptr; }
  void operator()(PPath Path, PTransition Transition, TParseResult& Result) const {
    Code(Data, Path, Transition, Result);
  }
};

// One character of the text, or its end (RecChar 0, index after the last character).
struct TCharacterEventRecord {
  PCharacterEventRecord RecNext;  // the following event; null until read
  int32_t RecCharIndex;
  char16_t RecChar;
  TCharacterEventType RecEventType;
};

// What an enter state's grammar can begin with: the characters below 256 its first consumed character
// may be, whether it may be one above, whether the grammar can end or meet the end of the text before
// consuming anything. An over-approximation, computed once the network is complete; the engine does not
// enter a grammar that cannot begin with the character at hand, which changes no result (such a path
// would die without consuming) but saves opening and closing its invocation at every token.
struct TFirstCharFilter {
  uint64_t RecChars[4];
  bool RecWideChars;
  bool RecNullable;  // reaches its exit without consuming: never filtered
  bool RecEof;       // an end-of-text transition is reachable without consuming
  uint8_t RecBuildState;  // 0 not computed, 1 being computed (a cycle), 2 done

  bool MayStart(char16_t Char, bool IsEof) const noexcept {
    if (RecNullable) return true;
    if (IsEof) return RecEof;
    return Char < 256 ? ((RecChars[Char >> 6] >> (Char & 63)) & 1u) != 0 : RecWideChars;
  }
};

// The part of a transition the engine reads while it examines a state, packed so that a state's
// transitions lie side by side: built once the network is complete, from the outgoing list (which
// stays what the error reporter and handlers read). Consolidated transitions are left out (the engine
// never follows them directly); Filter is the first-character filter of the target when it is an enter
// state. Passthrough marks a free ride or else transition without event into an ordinary state: the
// engine examines its target at once, on the same step, instead of recording a step for it.
struct TCompiledTransition {
  PTransition RecTransition;
  const TFirstCharFilter* RecFilter;
  TGuardKind RecGuardKind;
  TConsumeKind RecConsume;
  bool RecPassthrough;
  char16_t RecLow;
  char16_t RecHigh;
};

// Which of a state's packed transitions a character below cAsciiDispatchChars makes the engine follow,
// in order: the character transitions it matches (up to the first exclusive one), the else transitions
// when it matches none, and the free rides whose target may begin with it. This depends on the
// character alone, so it is worked out once per state and character, when the state is first examined.
// The target of a passthrough is examined on the same step; its list for the character is laid out
// right after the passthrough (RecInto names the target), so that no nested examination is needed.
inline constexpr int cAsciiDispatchChars = 128;
struct TDispatchAction {
  const TCompiledTransition* RecTransition;  // null ends a list
  PParseState RecInto;  // a passthrough whose target's actions follow; null: followed as usual
  // The last thing the list does is enter a sub-grammar along this action (a free ride that consumes
  // nothing into a filtered enter state, with nothing but passthroughs into ordinary states after it).
  bool RecEntersLast = false;
};
// The walk of EnterShortcuts from an enter state on one character, entered through a transition with
// the guard data RecGuard: levels that offer no shortcut of their own and pass on to the sub-grammar
// standing in for them, and the level where the walk goes on (RecEnd). What only the parse knows (an
// invocation open or ended at a level) is checked as the walk passes each level.
inline constexpr int cMaxEnterChainLevels = 6;
struct TEnterChain {
  PGuardData RecGuard;
  PParseState RecEnd;
  PParseState RecLevels[cMaxEnterChainLevels];
  uint8_t RecCount;
  bool RecEndsWalk;  // RecEnd offers no shortcut and passes on to nothing: the walk returns it

  bool operator==(const TEnterChain&) const = default;
};
struct TTokenListOutcome {
  const TCompiledTransition* RecConsume;  // the one transition followed, or null
  uint8_t RecFlags;                       // cTokenList...
};
inline constexpr uint8_t cTokenListEnds = 1;      // a success where the path stands
inline constexpr uint8_t cTokenListFiltered = 2;  // the list enters a sub-grammar
inline constexpr uint8_t cTokenListFails = 4;     // not a token read at once
inline constexpr uint8_t cTokenListAtWord = 8;    // a reserved word at the place decides
// The pointers come first and the whole is aligned to a cache line, so that the engine's frequent reads
// (the lists, what a state does ahead, its enter walks) share one line.
struct alignas(64) TAsciiDispatch {
  std::unique_ptr<TDispatchAction[]> RecLists;
  // Enter states whose handler passes a single child up: per character, the one sub-grammar enter
  // transition that is the grammar's only way on and leads straight to its end, else null.
  std::unique_ptr<PTransition[]> RecSingleSub;
  // The same where the sub-grammar's success leads to the grammar's end but the grammar may go on from
  // there (an operand that an operator may follow), else null; null where RecSingleSub is set.
  std::unique_ptr<PTransition[]> RecDeferredSub;
  // Ordinary states: per character, the one thing the state does there where that is to consume it
  // along one character transition or to enter white space on a blank, else null; null where no
  // character has one.
  std::unique_ptr<const TCompiledTransition*[]> RecAhead;
  // Per character: what a token read at once does with the list, and after them what it does at the end
  // of the text (made when it first does).
  mutable std::unique_ptr<TTokenListOutcome[]> RecTokenLists;
  PParseState RecAfterBlank;  // see RecEnds
  // Enter states: the levels a path entering here passes on to the sub-grammars that stand in for them,
  // made when first walked. Most characters share a walk: each distinct one is kept once, and each
  // character names its own by number (from 1; 0 while not made), so that the walks looked at stay few.
  mutable std::vector<TEnterChain> RecEnterChains;
  mutable uint8_t RecEnterChainOf[cAsciiDispatchChars];
  uint32_t RecFirst[cAsciiDispatchChars];  // into RecLists
  // Per character and at the end of the text: whether a path here ends without going anywhere
  // (cPathEnds), after noting a success of its invocation (cPathEndsWithSuccess), or provided that,
  // the character being one blank, RecAfterBlank ends at the character after it (cPathEndsAfterBlank).
  uint8_t RecEnds[cAsciiDispatchChars];
  uint8_t RecEndsAtEof;
};
inline constexpr uint8_t cPathEnds = 1;
inline constexpr uint8_t cPathEndsWithSuccess = 2;
inline constexpr uint8_t cPathEndsAfterBlank = 4;

// A state of the grammar network.
struct TParseState {
  TStateKind RecStateKind;
  TGrammarKind RecGrammar;           // enter and exit states: their grammar; public end states: grRoot
  TEventHandler* RecEventHandler;    // enter and exit states: the grammar's handler
  PTransition RecFirstIncommingTransition;  // newest first, through RecNextIncommingStateTransition
  PTransition RecFirstTransition;    // outgoing, in the order added: the order the engine tries them
  PTransition RecLastTransition;
  TFirstCharFilter RecFirstChars;    // enter states only
  const TCompiledTransition* RecCompiledTransitions;  // the outgoing list, packed; ends with a null transition
  const TAsciiDispatch* RecAsciiDispatch;             // null until the state is first examined
  // Enter states, during a parse: the invocations of the grammar opened last here, each while it runs
  // (null once it ended), with the parse, character and guard data it was opened with (another path
  // entering alike shares its result). Paths at neighbouring characters take turns in one pass, so one
  // slot would be taken over before a second path at the same character came to join.
  struct TOpenInvocation {
    PGrammarContext RecInvocation;
    uint32_t RecParse;
    int32_t RecCharIndex;
    PGuardData RecGuard;
  };
  static constexpr int cOpenInvocations = 4;
  TOpenInvocation RecOpen[cOpenInvocations];
  uint8_t RecOpenNext;  // the slot taken over next when none is free
  // The running invocations the slots had to give up (nested levels of a grammar entered by callers
  // that come back at their character only after several others): still joinable. Owned by the parser;
  // null until first needed.
  struct TOpenOverflow* RecOpenOverflow;
  // The furthest character a slot was taken at in the parse RecOpenParse: no slot is looked for beyond.
  int32_t RecOpenFurthest;
  uint32_t RecOpenParse;
  // Enter states, during a parse: the outcome of the invocation that ended here last, with what it was
  // opened with, so that the grammar entered again alike takes it over instead of running again; kept
  // only for states where that has been seen to happen. A failure counts as much as a success: a caller
  // that comes back to a character after the levels below have failed there would run them again.
  bool RecRememberEnded;
  bool RecEndedFailed;  // the invocation ended without success (RecEndedElement null)
  // Enter states: whether the grammar enters no sub-grammar, so that a token of it can be read from the
  // text at once (0 not yet known, 1 yes, 2 no, 3 where its path at hand enters none but identifiers and
  // white space: it enters identifiers, or no grammars but tokens and white space).
  int8_t RecLexical;
  PCodeElement RecEndedElement;  // counted; null when there is none
  // Parses with best-matching paths: the invocation itself (counted), so that a caller taking its
  // outcome over joins it for error reports as a caller that came while it ran would.
  PGrammarContext RecEndedInvocation;
  PCharacterEventRecord RecEndedSucceedingEvent;
  uint32_t RecEndedParse;
  int32_t RecEndedCharIndex;
  PGuardData RecEndedGuard;
};

// An edge of the network.
struct TTransition {
  PParseState RecFromState;
  PParseState RecToState;
  TGuardKind RecGuardKind;
  CodeEval::TTransitionKind RecTransitionKind;
  TConsumeKind RecConsume;
  // On the ending transition of a word inside a reserved-word recogniser: the word's kind.
  TReservedWordKind RecReservedWord;
  char16_t RecWideCharacter;      // gkWideCharacter: the character; gkWideCharacterRange: the low end
  char16_t RecWideCharacterHigh;  // gkWideCharacterRange: the high end
  PTransition RecConsolidatedTransition;  // enter transitions: the step standing for the whole grammar
  PTransition RecExitTransition;          // enter transitions: from the grammar's end to the caller
  PGuardData RecGuardData;                // enter transitions: reserved words acceptable inside
  TTransitionHandlerEvent RecHandleTransitionEvent;
  PTransition RecNextStateTransition;
  PTransition RecNextIncommingStateTransition;
};

struct TGuardData {
  TReservedWordKinds RecAcceptableReservedWords;
};

struct TStatesRecord {
  PParseState RecFromState = nullptr;
  PParseState RecToState = nullptr;
};

// One step of a parse path. Paths form a tree through RecPrev, shared by every alternative that
// continues from a common prefix.
struct TPath {
  PPath RecPrev;                  // counted; null only for the initial step
  PPath RecNext;                  // scratch forward link (replays, trace-backs) and free-list link
  PTransition RecTransition;      // null for the initial step
  PCodeElement RecConsolidatedElement;  // consolidated steps: the sub-grammar's element (counted)
  PPath RecConsolidatedPathHead;  // consolidated steps: the sub-grammar's enter step (not counted)
  PPath RecConsolidatedPathTail;  // consolidated steps: the last step of its success (counted)
  int32_t RecRefCount;
  int32_t RecActiveCount;         // 1 while its queued state is pending + live successors
  int32_t RecCharIndex;           // -1 for the initial step
  char16_t RecChar;               // 0 at the end of the code
};

// One running invocation of a sub-grammar.
struct TGrammarContext {
  PGrammarContext RecParentContext;  // counted; null for the root context
  PTransition RecExitTransition;
  TEventHandler* RecEventHandler;
  PParseState RecEnterState;         // the enter state it was opened at (null for the root and aliases)
  PPath RecPathHead;                 // the enter step (not counted)
  PPath RecPathTail;                 // furthest success so far (counted)
  PCharacterEventRecord RecSucceedingEvent;  // the event after that success, or the advance mark
  int32_t RecRefCount;
  TGrammarKind RecGrammar;
  // Every context of a running parse is on one list, so that an aborted parse can give back each of
  // them exactly once whatever their counts say.
  bool RecLive;
  PGrammarContext RecLiveNext;
  PGrammarContext RecLivePrev;
  // Invocations of the same grammar entered at the same character with the same guard data run once:
  // the others wait as aliases (no paths of their own) and take over the first one's success.
  PGrammarContext RecAliasHead;  // of the running invocation
  PGrammarContext RecAliasNext;  // of an alias
  // Parses with best-matching paths: every alias that joined this invocation (counted), kept after it
  // ended, so that an error report goes on in each caller where the paths inside could end.
  PGrammarContext RecJoinedHead;
  PGrammarContext RecJoinedNext;
  PGrammarContext RecNext;  // free-list link
};

// A pending visit of a state by a path.
struct TQueuedStateRecord {
  PQueuedStateRecord RecNext;  // queue link and free-list link
  PCharacterEventRecord RecActiveCharacterEvent;  // null while waiting for a character not yet read
  PPath RecPath;               // counted
  PParseState RecState;
  PGrammarContext RecGrammarContext;  // not counted
  int32_t RecCharsToPass;  // characters this state waits out before it is examined
};

struct TStateQueueRecord {
  PQueuedStateRecord RecHead = nullptr;
  PQueuedStateRecord RecTail = nullptr;
};

struct TMatchingInfo {
  PPath RecTail;              // counted
  PGrammarContext RecContext; // counted, may be null
};

// The result of one ParseCode; the caller owns it until FreeParsedExpression.
struct TParsedExpression {
  TParseResult RecParseResult;
  int32_t RecResultCount;
  int32_t RecBestMatchingCharIndex;
  int32_t RecBestMatchingCount;
  int32_t RecBestMatchingCapacity;
  TMatchingInfo* RecBestMatchingItems;  // owned; grows by 16 entries
  PParseState RecEnterState;
  PParseState RecExitState;
  TParseOptions RecOptions;
  PCodeElement RecCodeElement;  // counted
};

// A node of the parse tree. RecParent is declared for the tree's users; the parser does not fill it.
struct TCodeElement {
  int32_t RecRefCount;
  PCodeElement RecNext;  // free-list and release link; meaningless while in use
  PCodeElement RecParent;
  PConsolidatedRecordLinkRecord RecChildLinks;
  TElementType RecType;
  union {  // selected by RecType; null for kinds without a payload record
    PConsolidatedBoxedValueConstRecord RecBoxedValueConst;  // etBoxedValueConst
    PConsolidatedIdentifierRecord RecIdentifier;            // etIdentifier
    PTypedIdentifierElementRecord RecTypedIdentifierElement;  // etTypedIdentifier
    PScaledUnitStringRecord RecScaledUnitString;            // etScaledUnitString
    TOperatorType RecOperator;                              // etOperator
    TReservedWordKind RecReservedWord;                      // etReservedWord
  };
};

struct TConsolidatedRecordLinkRecord {
  PConsolidatedRecordLinkRecord RecNext;
  PCodeElement RecItem;  // counted
};

struct TConsolidatedBoxedValueConstRecord {
  TBoxedValue RecVarData;  // owned
};

struct TConsolidatedIdentifierRecord {
  UnicodeString RecIdentifier;
};

// A designator resolved through the identifier information provider.
struct TConsolidatedTypedIdentifierElementRecord {
  PCodeElement RecInstance;  // counted; null for an unqualified name
  bool RecObjectInstanceAsClassInstance;
  TIdentifierInfoHandle RecIdentifierInfoHandle;
  PCodeElement RecParameters;  // counted
  TIdentifierConversion RecIdentifierConversion;
};

struct TScaledUnitStringRecord {
  TUnitString RecUnitString;
  int32_t RecScale;
};

// One node of the reserved-word trie.
struct TReservedwordCharLinkRecord {
  char16_t RecChar;
  TReservedWordKinds RecReservedWords;       // every word passing through this node
  TReservedWordKinds RecReservedWordsFinal;  // the word ending here
  PReservedwordCharLinkRecord RecNext;       // next sibling
  PReservedwordCharLinkRecord RecFirst;      // first node of the level below
};

// ---- pools --------------------------------------------------------------------------------------

// A pool of T whose records go back to a free list of its own, linked through T::RecNext, and are
// handed out again without any pool hook. Records on the free list count as in use for the base pool;
// they hold nothing, so finalising them when the pool is cleared does nothing.
template <class T>
class TFreeListRecordAllocater : public TRecordAllocater {
 public:
  TFreeListRecordAllocater(uint32_t MaxPageSize, TRecordAlignment Alignment, TRecordFinalizer Finalizer = {})
      : TRecordAllocater(sizeof(T), MaxPageSize, Alignment, plGlobal, Finalizer) {}

  // A record with undefined contents (but a valid RecNext of its previous life): callers set every field.
  T* NewRaw() {
    if (T* r = FFreeHead) {
      FFreeHead = r->RecNext;
      return r;
    }
    return static_cast<T*>(TRecordAllocater::New());
  }
  void Recycle(T* Item) noexcept {
    Item->RecNext = FFreeHead;
    FFreeHead = Item;
  }
  // The record NewRaw would hand out from the free list, taken off it; null where the list is empty.
  T* TakeFree() noexcept {
    T* r = FFreeHead;
    if (r != nullptr) FFreeHead = r->RecNext;
    return r;
  }
  // Puts a new record from the pages on the free list (for callers of TakeFree).
  void AddFromPages() { Recycle(static_cast<T*>(TRecordAllocater::New())); }
  // Count records (at least one) linked after Prev through RecNext, the last one's RecNext null; Fill
  // sets the other fields of each with its number. A chain given back in one step is handed out again
  // in the same order, so that its links mostly stand already. Returns the last.
  template <class TFill>
  T* NewLinked(T* Prev, int32_t Count, TFill&& Fill) {
    T* r = FFreeHead;
    if (r == nullptr) r = NewUnlinked();
    Prev->RecNext = r;
    for (int32_t i = 0;;) {
      Fill(r, i);
      if (++i == Count) break;
      if (r->RecNext == nullptr) r->RecNext = NewUnlinked();
      r = r->RecNext;
    }
    FFreeHead = r->RecNext;
    r->RecNext = nullptr;
    return r;
  }
  // Puts the chain Head .. Tail (linked through RecNext) on the free list in one step.
  void RecycleChain(T* Head, T* Tail) noexcept {
    if (Tail == nullptr) return;
    Tail->RecNext = FFreeHead;
    FFreeHead = Head;
  }

 private:
  T* NewUnlinked() {
    T* r = static_cast<T*>(TRecordAllocater::New());
    r->RecNext = nullptr;
    return r;
  }

  T* FFreeHead = nullptr;
};

class TCharacterEventRecordAllocater : public TFreeListRecordAllocater<TCharacterEventRecord> {
  VESK_CLASS(TCharacterEventRecordAllocater, TRecordAllocater)
  TCharacterEventRecordAllocater(uint32_t MaxPageSize, TRecordAlignment Alignment)
      : TFreeListRecordAllocater(MaxPageSize, Alignment) {}
  PCharacterEventRecord New(int32_t CharIndex, char16_t Char, TCharacterEventType EventType) {
    PCharacterEventRecord e = NewRaw();
    *e = {nullptr, CharIndex, Char, EventType};
    return e;
  }
  // The events of the characters Chars[0] .. Chars[Count - 1], the first at CharIndex, linked after
  // Last (Count at least 1); returns the last of them.
  PCharacterEventRecord NewRun(PCharacterEventRecord Last, int32_t CharIndex, const char16_t* Chars,
                               int32_t Count) {
    return NewLinked(Last, Count, [=](PCharacterEventRecord e, int32_t i) {
      e->RecCharIndex = CharIndex + i;
      e->RecChar = Chars[i];
      e->RecEventType = ctCharacter;
    });
  }
  // Gives a whole chain back; nothing when Tail is null.
  void ReleaseLinkedList(PCharacterEventRecord Head, PCharacterEventRecord Tail) noexcept { RecycleChain(Head, Tail); }
};

// A pool that hands out zero-filled records of T through the base pool's hooks.
template <class T>
class TZeroedRecordAllocater : public TRecordAllocater {
 public:
  TZeroedRecordAllocater(uint32_t MaxPageSize, TRecordAlignment Alignment, TRecordFinalizer Finalizer = {})
      : TRecordAllocater(sizeof(T), MaxPageSize, Alignment, plGlobal, Finalizer) {}
  // The base pool's free list is read here directly, sparing the virtual hook on every reuse.
  T* NewRecord() {
    if (void* data = FGlobalRecordPoolHead) {
      FGlobalRecordPoolHead = ReadLink(data);
      --FGlobalRecordPoolCount;
      std::memset(data, 0, sizeof(T));
      return static_cast<T*>(data);
    }
    return static_cast<T*>(New());
  }
  // Gives back a record whose fields its owner has finalised already: onto the base pool's free list
  // directly, sparing the finaliser hook.
  void ReleaseFinalized(T* Data) noexcept {
    WriteLink(Data, FGlobalRecordPoolHead);
    FGlobalRecordPoolHead = reinterpret_cast<PLink>(Data);
    ++FGlobalRecordPoolCount;
  }

 protected:
  void InitRecord(void* Data) override { std::memset(Data, 0, sizeof(T)); }
};

class TTransitionRecordAllocater : public TZeroedRecordAllocater<TTransition> {
  VESK_CLASS(TTransitionRecordAllocater, TRecordAllocater)
  using TZeroedRecordAllocater::TZeroedRecordAllocater;
};

class TParseStateRecordAllocater : public TZeroedRecordAllocater<TParseState> {
  VESK_CLASS(TParseStateRecordAllocater, TRecordAllocater)
  using TZeroedRecordAllocater::TZeroedRecordAllocater;
};

class TGuardDataRecordAllocater : public TZeroedRecordAllocater<TGuardData> {
  VESK_CLASS(TGuardDataRecordAllocater, TRecordAllocater)
  using TZeroedRecordAllocater::TZeroedRecordAllocater;
};

class TConsolidatedBoxedValueConstRecordAllocater : public TZeroedRecordAllocater<TConsolidatedBoxedValueConstRecord> {
  VESK_CLASS(TConsolidatedBoxedValueConstRecordAllocater, TRecordAllocater)
  TConsolidatedBoxedValueConstRecordAllocater(uint32_t MaxPageSize, TRecordAlignment Alignment)
      : TZeroedRecordAllocater(MaxPageSize, Alignment, {&FinalizeBoxedValue, nullptr}) {}

 private:
  static void FinalizeBoxedValue(void*, void* Data, bool Clearing);
};

class TConsolidatedIdentifierRecordAllocater : public TZeroedRecordAllocater<TConsolidatedIdentifierRecord> {
  VESK_CLASS(TConsolidatedIdentifierRecordAllocater, TRecordAllocater)
  TConsolidatedIdentifierRecordAllocater(uint32_t MaxPageSize, TRecordAlignment Alignment)
      : TZeroedRecordAllocater(MaxPageSize, Alignment, {&FinalizeIdentifier, nullptr}) {}

 private:
  static void FinalizeIdentifier(void*, void* Data, bool Clearing);
};

class TTypedIdentifierElementRecordAllocater : public TZeroedRecordAllocater<TConsolidatedTypedIdentifierElementRecord> {
  VESK_CLASS(TTypedIdentifierElementRecordAllocater, TRecordAllocater)
  using TZeroedRecordAllocater::TZeroedRecordAllocater;
};

class TScaledUnitStringRecordAllocater : public TZeroedRecordAllocater<TScaledUnitStringRecord> {
  VESK_CLASS(TScaledUnitStringRecordAllocater, TRecordAllocater)
  using TZeroedRecordAllocater::TZeroedRecordAllocater;
};

class TConsolidatedRecordLinkRecordAllocater : public TFreeListRecordAllocater<TConsolidatedRecordLinkRecord> {
  VESK_CLASS(TConsolidatedRecordLinkRecordAllocater, TRecordAllocater)
  using TFreeListRecordAllocater::TFreeListRecordAllocater;
  PConsolidatedRecordLinkRecord New() {
    PConsolidatedRecordLinkRecord l = NewRaw();
    *l = {};
    return l;
  }
  void Release(PConsolidatedRecordLinkRecord Data) noexcept { Recycle(Data); }
};

// The element pool; it owns the payload pools and the child-link pool.
class TCodeElementRecordAllocater : public TFreeListRecordAllocater<TCodeElement> {
  VESK_CLASS(TCodeElementRecordAllocater, TRecordAllocater)
  TCodeElementRecordAllocater(uint32_t MaxPageSize, TRecordAlignment Alignment);
  ~TCodeElementRecordAllocater() override;

  // An element of count 0 with these children; the four payload kinds get a zeroed payload record.
  PCodeElement New(TElementType ElementType, PConsolidatedRecordLinkRecord ChildLinks = nullptr) {
    PCodeElement e = NewRaw();
    e->RecRefCount = 0;
    e->RecNext = nullptr;
    e->RecParent = nullptr;
    e->RecChildLinks = ChildLinks;
    e->RecType = ElementType;
    e->RecBoxedValueConst = nullptr;
    if (HasPayload(ElementType)) NewPayload(e);
    return e;
  }
  PCodeElement NewTypedIdentiferElement(TElementType ElementType, PCodeElement Instance,
                                        TIdentifierInfoHandle IdentifierInfoHandle,
                                        TIdentifierConversion IdentifierConversion, PCodeElement Parameters);
  // Appends a child link holding the element (one reference added).
  void Link(PCodeElement ConsolidatedElement, PConsolidatedRecordLinkRecord& Head,
            PConsolidatedRecordLinkRecord& Tail) {
    PConsolidatedRecordLinkRecord l = FLinks.New();
    l->RecItem = ConsolidatedElement;
    AddRef(ConsolidatedElement);
    if (Head == nullptr)
      Head = l;
    else
      Tail->RecNext = l;
    Tail = l;
  }
  // Drops every link's element and gives the links back.
  void ReleaseLinks(PConsolidatedRecordLinkRecord Head) noexcept;
  static void AddRef(PCodeElement Element) noexcept { ++Element->RecRefCount; }
  void ReleaseRef(PCodeElement Element) noexcept {
    if (--Element->RecRefCount == 0) {
      Element->RecNext = nullptr;
      ReleaseElements(Element);
    }
  }
  void ReleaseRefChk(PCodeElement Element) noexcept {
    if (Element != nullptr) ReleaseRef(Element);
  }
  // Releases the chain Element (through RecNext) of elements whose count reached 0, with their subtrees.
  void ReleaseElements(PCodeElement Element) noexcept;

  TConsolidatedRecordLinkRecordAllocater& Links() noexcept { return FLinks; }

 private:
  // Gives an element's payload back. The payload pools are members, so the destructor clears while
  // they still exist (the base's own clear then finds nothing in use).
  static void FinalizeElement(void* Self, void* Data, bool Clearing);
  // The kinds that New gives a payload record.
  static constexpr bool HasPayload(TElementType ElementType) noexcept {
    return ElementType == etBoxedValueConst || ElementType == etIdentifier ||
           ElementType == etTypedIdentifier || ElementType == etScaledUnitString;
  }
  // Inline, so that New with a known kind takes the one pool's record straight away.
  void NewPayload(PCodeElement Element) {
    switch (Element->RecType) {
      case etBoxedValueConst: Element->RecBoxedValueConst = FBoxedValues.NewRecord(); break;
      case etIdentifier: Element->RecIdentifier = FIdentifiers.NewRecord(); break;
      case etTypedIdentifier: Element->RecTypedIdentifierElement = FTypedIdentifiers.NewRecord(); break;
      case etScaledUnitString: Element->RecScaledUnitString = FScaledUnitStrings.NewRecord(); break;
      default: break;
    }
  }
  inline void ReleasePayload(PCodeElement Element) noexcept;  // defined and used in the .cpp only

  TConsolidatedBoxedValueConstRecordAllocater FBoxedValues;
  TConsolidatedIdentifierRecordAllocater FIdentifiers;
  TTypedIdentifierElementRecordAllocater FTypedIdentifiers;
  TScaledUnitStringRecordAllocater FScaledUnitStrings;
  TConsolidatedRecordLinkRecordAllocater FLinks;
};

class TPathRecordAllocater : public TFreeListRecordAllocater<TPath> {
  VESK_CLASS(TPathRecordAllocater, TRecordAllocater)
  TPathRecordAllocater(uint32_t MaxPageSize, TRecordAlignment Alignment, TCodeElementRecordAllocater& Elements)
      : TFreeListRecordAllocater(MaxPageSize, Alignment), FElements(Elements) {}

  PPath New() {
    PPath p = NewRaw();
    *p = {};
    return p;
  }
  static void AddRef(PPath Item) noexcept { ++Item->RecRefCount; }
  void ReleaseRef(PPath Item) noexcept {
    if (--Item->RecRefCount == 0) Release(Item);
  }
  void ReleaseRefChk(PPath Item) noexcept {
    if (Item != nullptr) ReleaseRef(Item);
  }
  // ReleaseRef for a step whose predecessor is known to hold other references too: no walk back.
  void ReleaseRefBeforeHeld(PPath Item) noexcept {
    if (--Item->RecRefCount > 0) return;
    if (Item->RecConsolidatedElement != nullptr || Item->RecConsolidatedPathTail != nullptr) {
      Release(Item);
      return;
    }
    --Item->RecPrev->RecRefCount;
    Recycle(Item);
  }
  // A step after Path (one reference and one activity added to Path when not null).
  PPath ExtendPath(PPath Path, PTransition Transition, int32_t CharIndex, char16_t Char) {
    PPath p = TakeFree();
    if (p == nullptr) [[unlikely]]
      return ExtendPathFromPages(Path, Transition, CharIndex, Char);
    *p = {Path, nullptr, Transition, nullptr, nullptr, nullptr, 0, 0, CharIndex, Char};
    if (Path != nullptr) {
      ++Path->RecRefCount;
      ++Path->RecActiveCount;
    }
    return p;
  }
  // Releases a step whose count reached 0 and everything only it kept alive.
  void Release(PPath Item) noexcept;

 private:
  // ExtendPath where the free list is empty: apart, so that the frequent case needs no stack frame.
  [[gnu::noinline]] PPath ExtendPathFromPages(PPath Path, PTransition Transition, int32_t CharIndex,
                                              char16_t Char) {
    AddFromPages();
    return ExtendPath(Path, Transition, CharIndex, Char);
  }

  TCodeElementRecordAllocater& FElements;
};

class TParsedExpressionRecordAllocater : public TZeroedRecordAllocater<TParsedExpression> {
  VESK_CLASS(TParsedExpressionRecordAllocater, TRecordAllocater)
  TParsedExpressionRecordAllocater(uint32_t MaxPageSize, TRecordAlignment Alignment)
      : TZeroedRecordAllocater(MaxPageSize, Alignment, {&FinalizeParsedExpression, nullptr}) {}

 private:
  static void FinalizeParsedExpression(void*, void* Data, bool Clearing);
};

class TGrammarContextAllocater : public TFreeListRecordAllocater<TGrammarContext> {
  VESK_CLASS(TGrammarContextAllocater, TRecordAllocater)
  TGrammarContextAllocater(uint32_t MaxPageSize, TRecordAlignment Alignment, TPathRecordAllocater& Paths)
      : TFreeListRecordAllocater(MaxPageSize, Alignment), FPaths(Paths) {}

  // A context of count 1 (one reference added to the parent) for an invocation of Grammar that the
  // step PathHead opened at EnterState, entered on the live list; every other field empty. Each field
  // is set once, one store each: the record is not cleared first.
  PGrammarContext New(PGrammarContext ParentContext, PPath PathHead = nullptr,
                      PTransition ExitTransition = nullptr, TEventHandler* EventHandler = nullptr,
                      TGrammarKind Grammar = TGrammarKind(0), PParseState EnterState = nullptr) {
    PGrammarContext c = NewRaw();
    c->RecParentContext = ParentContext;
    if (ParentContext != nullptr) ++ParentContext->RecRefCount;
    c->RecExitTransition = ExitTransition;
    c->RecEventHandler = EventHandler;
    c->RecEnterState = EnterState;
    c->RecPathHead = PathHead;
    c->RecPathTail = nullptr;
    c->RecSucceedingEvent = nullptr;
    c->RecRefCount = 1;
    c->RecGrammar = Grammar;
    c->RecLive = true;
    c->RecLiveNext = FLiveHead;
    c->RecLivePrev = nullptr;
    c->RecAliasHead = nullptr;
    c->RecAliasNext = nullptr;
    c->RecJoinedHead = nullptr;
    c->RecJoinedNext = nullptr;
    if (FLiveHead != nullptr) FLiveHead->RecLivePrev = c;
    FLiveHead = c;
    return c;
  }
  static void AddRefChk(PGrammarContext Item) noexcept {
    if (Item != nullptr) ++Item->RecRefCount;
  }
  // At 0 the context drops its success, its parent and the aliases that joined it (iteratively) and
  // goes back to the pool.
  void ReleaseRefChk(PGrammarContext Item) noexcept;
  void SetPathTail(PGrammarContext Item, PPath PathTail, PCharacterEventRecord SucceedingEvent) noexcept {
    if (PathTail != nullptr) TPathRecordAllocater::AddRef(PathTail);
    FPaths.ReleaseRefChk(Item->RecPathTail);
    Item->RecPathTail = PathTail;
    Item->RecSucceedingEvent = SucceedingEvent;
  }
  // Gives back every context still on the live list, whatever its count (an aborted parse).
  void ReleaseAllLive() noexcept;
  // Empties the live list when a parse ends: the contexts that results still hold are theirs now.
  void DetachLive() noexcept;

 private:
  inline void Free(PGrammarContext Item) noexcept;  // defined and used in the .cpp only

  TPathRecordAllocater& FPaths;
  PGrammarContext FLiveHead = nullptr;
};

class TQueuedStateRecordAllocater : public TFreeListRecordAllocater<TQueuedStateRecord> {
  VESK_CLASS(TQueuedStateRecordAllocater, TRecordAllocater)
  TQueuedStateRecordAllocater(uint32_t MaxPageSize, TRecordAlignment Alignment, TPathRecordAllocater& Paths)
      : TFreeListRecordAllocater(MaxPageSize, Alignment), FPaths(Paths) {}

  PQueuedStateRecord New(PPath Path, PParseState State, PGrammarContext GrammarContext,
                         PCharacterEventRecord ActiveCharacterEvent, PQueuedStateRecord Next) {
    PQueuedStateRecord q = NewRaw();
    *q = {Next, ActiveCharacterEvent, Path, State, GrammarContext, 0};
    TPathRecordAllocater::AddRef(Path);
    return q;
  }
  // Appends to the queue.
  PQueuedStateRecord New(PPath Path, PParseState State, PGrammarContext GrammarContext,
                         PCharacterEventRecord ActiveCharacterEvent, TStateQueueRecord& Queue) {
    PQueuedStateRecord q = New(Path, State, GrammarContext, ActiveCharacterEvent, nullptr);
    if (Queue.RecTail != nullptr)
      Queue.RecTail->RecNext = q;
    else
      Queue.RecHead = q;
    Queue.RecTail = q;
    return q;
  }
  // A processed queued state: its path reference dropped, onto the free list.
  void Release(PQueuedStateRecord Item) noexcept {
    PPath p = Item->RecPath;
    Item->RecPath = nullptr;
    Recycle(Item);
    FPaths.ReleaseRef(p);
  }
  // Releases every queued state of a queue and empties it.
  void ReleaseQueue(TStateQueueRecord& Queue) noexcept;

 private:
  TPathRecordAllocater& FPaths;
};

// ---- reserved words -----------------------------------------------------------------------------

// The hash of reserved-word texts: folds as AnsiSameText, the register's comparison, does.
inline uint32_t ReservedWordHash(std::u16string_view Word) noexcept { return AddressHashFoldCase(Word); }

struct TReservedWordDataRecord {
  UnicodeString RecWord;
  TReservedWordKind RecReservedWordKind;
};

// Tells whether a text is a reserved word, and which, ignoring case (Unicode simple case folding).
class TReservedWordsRegister : public TAbstractHashIndex {
  VESK_CLASS(TReservedWordsRegister, TAbstractHashIndex)
  TReservedWordsRegister();

  // Most identifiers differ from every word in length, first or last letter, and are told apart here
  // without a call. Where the first and last characters are ASCII, a text that no word of its length
  // begins and ends like is none whatever lies between (folding keeps the length, and every word is
  // ASCII).
  bool FindReservedWord(std::u16string_view Word, TReservedWordKind& Kind) {
    const std::size_t n = Word.size();
    if (n == 0) return false;
    if (Word.front() < 0x80 && Word.back() < 0x80) {
      if (n > cMaxReservedWordLength) return false;
      const unsigned first = Letter(Word.front()), last = Letter(Word.back());
      if (first >= 26 || last >= 26 || ((FLastLetters[n][first] >> last) & 1u) == 0) return false;
    }
    return FindPossibleReservedWord(Word, Kind);
  }
  static constexpr std::size_t cMaxReservedWordLength = 14;  // "implementation", "initialization", "resourcestring"

 protected:
  bool Compare(const void* Parameter, const void* Data, uint32_t HashValue) override;
  void InitializeParams(TAbstractHashIndexParamsRecord& Params) override;
  uint32_t DetermineHashValue(const void* Data) override;
  uint32_t DetermineParameterHashValue(const void* Parameter) override;
  void InitializeData(void* Data, const void* Parameter, uint32_t HashValue) override;

 private:
  static bool IsAscii(std::u16string_view Word) noexcept;
  // An ASCII letter's place in the alphabet, whatever its case; 26 or more for any other character.
  static unsigned Letter(char16_t C) noexcept { return static_cast<unsigned>((C | 0x20) - u'a'); }
  bool FindPossibleReservedWord(std::u16string_view Word, TReservedWordKind& Kind);
  // By length and first letter: the last letters of the words.
  uint32_t FLastLetters[cMaxReservedWordLength + 1][26] = {};
  // By length and first letter: where the words begin in FWordsByStart (the next entry tells where they
  // end), so that an ASCII word is compared with those few and never hashed.
  uint8_t FWordsFrom[cMaxReservedWordLength + 1][26 + 1] = {};
  TReservedWordKind FWordsByStart[cReservedWordCount] = {};
};

// The pool of trie nodes, which also builds the trie of all reserved words and keeps it.
class TReservedwordCharLinkProcessor : public TZeroedRecordAllocater<TReservedwordCharLinkRecord> {
  VESK_CLASS(TReservedwordCharLinkProcessor, TRecordAllocater)
  TReservedwordCharLinkProcessor(uint32_t MaxPageSize, TRecordAlignment Alignment);

  // Builds the trie from ReservedWordTexts; called once, right after construction.
  void Process();
  PReservedwordCharLinkRecord Head() const noexcept { return FReservedwordCharLinkRecordHead; }

 private:
  void MergeLevel(PReservedwordCharLinkRecord Level);

  PReservedwordCharLinkRecord FReservedwordCharLinkRecordHead = nullptr;
  TSingleLinkedListMergeSorter FSingleLinkedListMergeSorter;
};

// ---- transition descriptions --------------------------------------------------------------------

// The description number (0 .. 145) of a transition kind, and the text of a number; what the error
// reporter prints for what was expected. Number 0 is empty.
uint8_t GetTransitionDescriptionIndex(CodeEval::TTransitionKind Kind) noexcept;
UnicodeString GetTransitionDescription(uint8_t Index);

}  // namespace Vesk
