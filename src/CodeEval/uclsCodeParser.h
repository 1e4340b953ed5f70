// TCodeParser: a table-driven parser that follows every possible parse path of a grammar in parallel,
// one character at a time.
//
// The grammars form one network of states and transitions, built once (in the constructor, or for the
// system's own grammar table on first use) and read-only afterwards. Each grammar kind has an enter and an exit state between which its create method builds
// its productions with the construction primitives below, and a handler object that turns a matched
// text into a code element (uclsCodeParserTokenHandlers.h).
//
// The engine is a breadth-first simulation of a nondeterministic automaton whose states belong to
// nested grammar invocations. Every invocation of a sub-grammar is resolved on its own: when every path
// inside it has died, its furthest-reaching success is replayed through the grammar's handler, and the
// calling grammar continues from there with the element as one step. Each character is read once;
// there is no backtracking, and every record comes from a pool with a free list, so that a parse after
// the first allocates nothing unless it needs more live paths than any parse before.
//
// Transitions of a state are tried in the order they were added:
//   gkWideCharacter, gkWideCharacterRange  followed when the character matches; with
//                         ckConsumeStateExclusive or ckConsumeExclusiveMarkAdvance the state's later
//                         transitions are then not examined;
//   gkAlternative         ("else") followed only when no character transition before it matched;
//   gkFreeRide            ("epsilon") always followed;
//   gkEof                 followed only at the end of the text;
//   gkConsolidated        never followed directly: it stands for a whole sub-grammar once resolved.
// ckNoConsume keeps a path on the same character; the other consume kinds move it to the next one.
//
// Aids that change no result: a path is not led into a grammar that cannot begin with the character at
// hand (it would die there without consuming anything); each state's transitions are read from a packed
// copy made once the network is complete, and for a character below 128 from a list of the transitions
// that character makes it follow, worked out once per state (and, for tokens read at once, what a lone
// path does with that list, and for enter states the levels a path entering there passes on to the
// sub-grammars that stand in for them, only the invocations open or ended there checked as it
// passes); a free ride or else transition without
// event into an ordinary state records no step (its target is examined on the same step, its list laid
// out inside its source's, where the passthrough itself, which does nothing of its own once the
// invocation is open, is left out); the reserved-word register tells a plain ASCII identifier from its
// words without hashing it (by length and first and last letter, then against the few words that share
// length and first letter);
// and a grammar entered a second time at the same character with the same acceptable words, while the
// first invocation still runs, is not run again: the second caller waits and continues with the first
// one's success. The last keeps texts such as deeply nested parentheses, where "(" begins two
// alternatives, linear, also in parses that register best-matching paths: there the invocation keeps
// the callers that joined it, so that an error report goes on in each of them. Likewise a grammar entered again at the character where an invocation of it
// ended (white space after an operand, entered by every enclosing level in turn) takes that success
// over, or that failure (brackets left open, reached again by each level's other alternative once the
// text is read and one alternative has gone through every level below); a level whose handler passes
// a single child up and that can only enter one sub-grammar straight
// to its end lets that sub-grammar's invocation stand in for its own (an operand level that may go on
// after its sub-grammar, too, its own invocation opened only once the sub-grammar succeeds with
// something after it that the level goes on with); a success made of one child step
// is handed on without a replay (so is a designator of one name that nothing resolves: the handler's
// pass-up event); and a sub-grammar entered as the last thing a state does, with nothing
// queued before it, is examined at once instead of through the queue (with
// nothing after it but passthroughs into ordinary states; white space of one blank so entered makes no
// enter step at all). Parses that register best-matching
// paths take over an ended success or failure too, joining the invocation as a caller that came while it
// ran; the standing in is left out of them, whose error reports trace every invocation.
// White space of a single blank or control character, followed by a character that cannot go on with
// white space, opens no invocation at all: its caller continues on the next character straight away.
// Likewise an identifier, and a token of any grammar that enters no sub-grammar as long as a single path
// goes on through it, is read from the text in one go where the text at hand holds all of it; its
// caller's next step waits out the token's characters in the queue; so is a grammar that enters only
// identifiers and single blanks along that path (a designator of one name before an operator), and one
// whose path at hand enters nothing though it could (a quoted string without character codes); there
// the characters a state loops on alike are one step, handed to the handler as one run. A step
// into the grammar's end that consumes nothing (a number before "..") is a success where the walk stands;
// another step that consumes nothing (a reserved word's ending) is walked on the same character.
// Passes in which every queued step only waits out such a token are counted down at once; where a
// single step waits, the passes up to its character run in one go, and a step that was the first and
// stayed the only one to wait is examined there without being queued at all. A step
// queued for a character not read yet, whose state the text at hand shows would only consume it along
// one character transition (an operator) or step over one blank, makes those steps at once and waits
// out their characters in the queue, so that an operator and the blanks around it take no round
// through the queue each; only ordinary states are walked so. A
// designator entered on "(" whose bracket no selector follows is not entered. A success whose caller
// would only note it and end on the next character or two (a term of one factor followed by " +", say)
// becomes the caller's success at once, without the round through the queue. These are left out of
// parses that register best-matching paths.
//
// One parse at a time, on one thread; a parse started from a handler of the running one is refused.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "CodeEval/uclsCodeParserRecords.h"
#include "CodeEval/uclsCodeParserShapes.h"
#include "CodeEval/uclsCodeParserTokenHandlers.h"
#include "CodeEval/uintExpressionInterfaces.h"
#include "Utils/uclsStringUtils.h"

namespace Vesk {

class TCodeParser;
class TGrammarBuilder;

// A set of the characters #0 .. #255, for AddCharSetTransitions.
using TCharSet = TSet<uint8_t, 256>;

// The characters Low .. High of every pair.
constexpr TCharSet CharSetOf(std::initializer_list<std::pair<char, char>> Ranges) noexcept {
  TCharSet s;
  for (auto [low, high] : Ranges)
    for (int c = static_cast<uint8_t>(low); c <= static_cast<uint8_t>(high); ++c) s.Include(static_cast<uint8_t>(c));
  return s;
}

// The reserved words that designators and identifier lists accept as identifiers, and the same with
// "string" for type names.
inline constexpr TReservedWordKinds IdentifierWords{
    rwAbstract, rwAt,       rwCdecl,   rwDefault, rwDynamic,   rwExternal,  rwForward,   rwHigh,
    rwIndex,    rwLow,      rwMessage, rwName,    rwNil,       rwOn,        rwOut,       rwOverload,
    rwOverride, rwPascal,   rwPrivate, rwProtected, rwPublic,  rwPublished, rwRead,      rwRegister,
    rwReintroduce, rwSafecall, rwStdcall, rwVirtual, rwWrite};
inline constexpr TReservedWordKinds TypeNameWords = IdentifierWords + TReservedWordKinds{rwString};
static_assert(IdentifierWords.Count() == 29 && TypeNameWords.Count() == 30);

struct TWideCharRangeRecord {
  char16_t RecLowChar;
  char16_t RecHighChar;
};

// The create method of a grammar kind: builds the productions between the builder's Start and End.
using TGrammarCreateTransitionsEvent = void (*)(TGrammarBuilder& Grammar);
// Fills the grammar table: a create method and a handler object for every kind but grRoot.
using TGrammarRegistration = void (*)(TCodeParser& Parser, TCodeParsingOptions CodeParsingOptions);

struct TGrammarInfoRecord {
  TStatesRecord RecInternalStates;
  TStatesRecord RecPublicStates[2];  // [false]: no white space around the text; [true]: optional
  PParseState RecPublicBeforeEofState = nullptr;
  PParseState RecPublicBeforeWSEofState = nullptr;
  PParseState RecPublicWSAfterWhiteSpaceState = nullptr;
  PParseState RecPublicWSAfterGrammarState = nullptr;
  TGrammarCreateTransitionsEvent RecCreateEvent = nullptr;
  std::unique_ptr<TEventHandler> RecEventHandler;
};

// The system's grammar table (uclsCodeParserGrammars.cpp).
void RegisterGrammars(TCodeParser& Parser, TCodeParsingOptions CodeParsingOptions);

class TCodeParser : public TNoRefCountObject {
  VESK_CLASS(TCodeParser, TNoRefCountObject)

  explicit TCodeParser(TCodeParsingOptions CodeParsingOptions, TGrammarRegistration Registration = &RegisterGrammars);
  ~TCodeParser() override;
  TCodeParser(const TCodeParser&) = delete;
  TCodeParser& operator=(const TCodeParser&) = delete;

  // ---- parsing ----

  // Parses the characters the provider hands out as one text of GrammarKind. The result is never null
  // and belongs to the caller, who passes it to FreeParsedExpression.
  PParsedExpression ParseCode(IWideCharacterIndexProvider* CharacterIndexProvider, TGrammarKind GrammarKind,
                              TParseOptions ParseOptions, IIdentifierInfoProvider* IdentifierInfoProvider);
  // The same for one string; character indexes are 0-based positions in Code.
  PParsedExpression ParseCode(const UnicodeString& Code, TGrammarKind GrammarKind, TParseOptions ParseOptions,
                              IIdentifierInfoProvider* IdentifierInfoProvider);
  void FreeParsedExpression(PParsedExpression ParsedExpression) noexcept;
  // Whether a whole-string text of an expression or a statement, parsed without options, is first
  // tried in the common shapes (uclsCodeParserShapes.h), which give the engine's result without it.
  // On by default; off, every text goes through the engine (tests of the engine itself, comparisons).
  void SetFastPath(bool Enabled) noexcept { FFastPath = Enabled; }
  bool FastPath() const noexcept { return FFastPath; }
  // How many parses the common-shape reading has answered since the parser was made.
  uint64_t ShapesRead() const noexcept { return FShapesRead; }
  // How many enter states this parser has learnt to remember ended invocations at. A parse that learns
  // one may make the next parse of the same text hold one element longer (the remembered success); a
  // parse that learns none leaves the parser as it found it.
  uint32_t RememberingStates() const noexcept { return FRememberingStates; }
  // How many grammar invocations the last parse ran; callers that joined a running invocation or took
  // over an ended one are not counted.
  uint32_t Invocations() const noexcept { return FInvocations; }
  // The most path steps this parser's parses have held at once.
  uint32_t PathRecordsTaken() const noexcept;

  // Links RecNext forward from the initial step's successor to TransitionTail and returns the former.
  PPath TraceBackTransition(PPath TransitionTail) noexcept;
  // For a consolidated step: links its sub-grammar's steps forward and returns the first (null when
  // the step has no tail). Those steps are kept only by parses with poRegisterBestMatchingPath.
  PPath TraceBackConsolidatedTransition(PPath Path) noexcept;

  // ---- grammar table ----

  void RegisterGrammar(TGrammarKind GrammarKind, TGrammarCreateTransitionsEvent CreateEvent,
                       std::unique_ptr<TEventHandler> Handler);
  const TGrammarInfoRecord& GrammarInfo(TGrammarKind GrammarKind) {
    EnsureBuilt();
    return FGrammarInfo[GrammarKind];
  }

  // ---- construction primitives ----
  //
  // For create methods, while the network is built (in the constructor, or for the system's own table
  // on first use: the first parse, or the first call of GrammarInfo or of a primitive, which builds the
  // network before it adds anything). Once it is built, the engine reads
  // each state's transitions from a packed copy and the first-character filters of the enter states;
  // states and transitions added afterwards take no part in parsing.

  PParseState NewState(TStateKind StateKind = stIntermediate, TGrammarKind Grammar = TGrammarKind(0),
                       TEventHandler* Handler = nullptr);
  PTransition AddTransition(PParseState FromState, PParseState ToState,
                            CodeEval::TTransitionKind TransitionKind, TGuardKind GuardKind,
                            TTransitionHandlerEvent Handler, TConsumeKind Consume);
  PTransition AddCharTransition(PParseState FromState, PParseState ToState,
                                CodeEval::TTransitionKind TransitionKind, char16_t Char,
                                TTransitionHandlerEvent Handler, TConsumeKind Consume);
  PTransition AddCharRangeTransition(PParseState FromState, PParseState ToState,
                                     CodeEval::TTransitionKind TransitionKind, char16_t Low, char16_t High,
                                     TTransitionHandlerEvent Handler, TConsumeKind Consume);
  void AddCharSetTransitions(PParseState FromState, PParseState ToState,
                             CodeEval::TTransitionKind TransitionKind, const TCharSet& CharSet,
                             TTransitionHandlerEvent Handler, TConsumeKind Consume);
  void AddCharRangeListTransitions(PParseState FromState, PParseState ToState,
                                   CodeEval::TTransitionKind TransitionKind,
                                   std::span<const TWideCharRangeRecord> Ranges,
                                   TTransitionHandlerEvent Handler, TConsumeKind Consume);
  // Every UTF-16 code unit in none of the ranges (ascending, separated, the first not starting at #0).
  void AddCharsOutsideRangesTransitions(PParseState FromState, PParseState ToState,
                                        CodeEval::TTransitionKind TransitionKind,
                                        std::span<const TWideCharRangeRecord> Ranges,
                                        TTransitionHandlerEvent Handler, TConsumeKind Consume);
  // Enters GrammarKind between the two states; Handler runs with the consolidated step once the
  // calling grammar's success is replayed. Returns the enter transition.
  PTransition AddSubGrammar(PParseState FromState, PParseState ToState, TGrammarKind GrammarKind,
                            TTransitionHandlerEvent Handler, PGuardData GuardData,
                            CodeEval::TTransitionKind TransitionKind);
  void AddOptionalWhiteSpace(PParseState FromState, PParseState ToState, bool Optional);
  PGuardData NewGuardData(const TReservedWordKinds& AcceptableReservedWords);
  // A recogniser of exactly the acceptable words, in lower case, entered like a sub-grammar.
  PGuardData AddReservedWordTransitions(PParseState FromState, PParseState ToState,
                                        TTransitionHandlerEvent Handler,
                                        const TReservedWordKinds& AcceptableReservedWords,
                                        CodeEval::TTransitionKind TransitionKind);

  // ---- what handlers and registrations use ----

  TCodeElementRecordAllocater& ConsolidatedElementRecordAllocater() noexcept { return *FConsolidatedElementRecordAllocater; }
  TReservedWordsRegister& ReservedWordsRegister() noexcept { return *FReservedWordsRegister; }
  TReservedwordCharLinkProcessor& ReservedwordCharLinkProcessor() noexcept { return *FReservedwordCharLinkProcessor; }
  // The provider of the parse in progress; handlers keep a reference to this slot, never a copy.
  TComPtr<IIdentifierInfoProvider>& IdentifierInfoProviderSlot() noexcept { return FIdentifierInfoProvider; }
  TCodeParsingOptions CodeParsingOptions() const noexcept { return FCodeParsingOptions; }

 private:
  // Builds the network of the registered grammars where that has not been done yet.
  void EnsureBuilt();
  void BuildGrammars();
  // Computes the first-character filter of every enter state once the network is complete.
  void BuildFirstCharFilters();
  const TFirstCharFilter& FirstCharFilter(PParseState EnterState);
  void CollectFirstChars(PParseState State, TFirstCharFilter& Filter, std::vector<PParseState>& Visited);
  // Packs the outgoing transitions of every state for the engine.
  void CompileTransitions();
  void AddReservedWordCharTransitions(PReservedwordCharLinkRecord Nodes, PParseState FromState, PParseState EndState,
                                      const TReservedWordKinds& Acceptable);
  // The enter, exit and consolidated transitions of a sub-grammar entered between two states.
  PTransition EnterSubGrammar(PParseState FromState, PParseState ToState, PParseState EnterState,
                              PParseState ExitState, TTransitionHandlerEvent Handler, PGuardData GuardData,
                              CodeEval::TTransitionKind TransitionKind);

  // The engine.
  void RunParse(IWideCharacterIndexProvider* CharacterIndexProvider);
  // Runs the pass of Event, and those of the Ahead characters after it in the chunk while a single step
  // waits for one of them; returns how many of those it ran.
  int32_t RunPass(PCharacterEventRecord Event, int32_t Ahead);
  int32_t CharsAllWait() const noexcept;
  // Queues Step at State for the next character, to be examined once CharsToPass more have passed.
  void Wait(PPath Step, PParseState State, PGrammarContext Context, int32_t CharsToPass);
  void QueueAlone(TStateQueueRecord& Queue);
  void ProcessState(PParseState State, PCharacterEventRecord Event, PGrammarContext Context, PPath Step);
  // For an enter state: null where a shortcut has done the state's work, else the state whose
  // transitions are to be examined (the state itself, or a sub-grammar's that stands in for it).
  PParseState EnterShortcuts(PParseState State, PCharacterEventRecord Event, PGrammarContext Context, PPath Step);
  const TEnterChain* EnterChain(PParseState State, PCharacterEventRecord Event, PPath Step);
  const TEnterChain* BuildEnterChain(PParseState State, char16_t C, PGuardData Guard);
  bool MayTakeOver(PParseState State, int32_t CharIndex) const noexcept;
  void ProcessTransitions(PParseState State, PCharacterEventRecord Event, PGrammarContext Context, PPath Step);
  const TAsciiDispatch* BuildAsciiDispatch(PParseState State);
  PTransition SingleSubGrammar(PParseState State, const TDispatchAction* List,
                               bool& EndGoesOn) const noexcept;
  PParseState SingleSubGrammarInto(PParseState State, PCharacterEventRecord Event, PPath Step) const noexcept;
  // The sub-grammar whose invocation stands in for the level EnterStep enters until the level goes on
  // after it; null where the level runs as usual.
  PTransition DeferredSub(PPath EnterStep) const noexcept;
  // Where a success goes on: the consolidated transition to follow, from which step, in which context.
  struct TContinuation {
    PTransition Consolidated;
    PPath From;
    PGrammarContext Context;
  };
  TContinuation Continuation(PParseState State, PPath EnterStep, PGrammarContext Caller, PCodeElement Element,
                             PCharacterEventRecord At);
  PGrammarContext OpenDeferredLevel(PPath EnterStep, PGrammarContext Caller);
  void ContinueAfterToken(PParseState State, PPath Step, PGrammarContext Context, PCodeElement Element,
                          int32_t End, int32_t CharsToPass);
  // Continues Caller, which enters white space through Enter, past white space of one character
  // without running the grammar; false where that is not known to be the whole of it.
  bool SkipSingleWhiteSpace(PCharacterEventRecord Event, PGrammarContext Context, PTransition Enter, PPath Caller);
  // Queues Step at State for the character At that has no event yet, past the operator and single blanks
  // the text at hand shows it would only step over.
  void QueueAhead(PPath Step, PParseState State, PGrammarContext Context, int32_t At);
  bool MayBeginComment(int32_t SlashIndex) const noexcept;
  bool MayGoOnWithWhiteSpace(char16_t C, int32_t At) const noexcept;
  // Reads a whole identifier from the text at once and continues Step's caller after it; false where
  // the grammar must run.
  bool ReadWholeIdentifier(PParseState State, PCharacterEventRecord Event, PGrammarContext Context,
                           PPath Step);
  // The same for any grammar that enters no sub-grammar, along its transitions, while a single path
  // goes on at each character.
  bool ReadWholeToken(PParseState State, PCharacterEventRecord Event, PGrammarContext Context, PPath Step);
  TTokenListOutcome ExamineTokenList(const TDispatchAction* List, int32_t At);
  void BuildTokenLists(PParseState State, const TAsciiDispatch& Dispatch);
  bool IsLexical(PParseState EnterState) const;
  bool IsAcceptableWordAt(int32_t At, PGuardData Guard);
  // Whether a designator entered on "(" is sure to fail, its bracket followed by no selector.
  bool BracketEndsDesignator(PParseState State, PCharacterEventRecord Event);
  // Builds the element of a success from its enter step to its last step through the grammar's handler.
  TParseResult BuildElement(TEventHandler* Handler, PPath Head, PPath Tail, PCodeElement& Element);
  // A step of a token read at once that stands for a run of characters its transition loops on: the
  // first is the step's own, the others follow it in the chunk.
  struct TTokenRun {
    PPath RecStep;
    const char16_t* RecChars;
    int32_t RecCount;
  };
  // The same from the first step after Head, the steps linked forward through RecNext; the steps of Runs
  // (in the order of the steps) hand their handler the whole run.
  TParseResult ReplayElement(TEventHandler* Handler, PPath Head, PPath First, PCodeElement& Element,
                             std::span<const TTokenRun> Runs = {});
  static void ReplayRun(TEventHandler* Handler, const TTokenRun& Run, TParseResult& Result);
  // What a lone path at State does with a character outside ASCII, as ExamineTokenList tells it for one
  // inside: the one character transition it follows, none, or cTokenListFails for anything else.
  static TTokenListOutcome WideTokenOutcome(PParseState State, char16_t C) noexcept;
  PPath PassedUpStep(TEventHandler* Handler, PPath First) const noexcept;
  void OpenContext(PParseState State, PPath Step, PCharacterEventRecord Event, PGrammarContext& Context,
                   bool& NewContextNeeded);
  // Makes Step wait for the result of the same grammar's invocation already running from this character.
  TParseState::TOpenInvocation* OpenSlotAt(PParseState State, int32_t CharIndex) const noexcept;
  // Keeps a running invocation whose slot is taken over joinable.
  void KeepOpenInvocation(PParseState State, const TParseState::TOpenInvocation& Open);
  bool JoinOpenInvocation(PParseState State, TParseState::TOpenInvocation& Open, PCharacterEventRecord Event,
                          PGrammarContext Context, PPath Step);
  // Makes Step, which entered the grammar of Running in Context, wait for Running's success.
  void WaitFor(PGrammarContext Running, PPath Step, PGrammarContext Context);
  // An ended invocation an enter state's own memory gave up for a later one at another character (the
  // same counted references; kept for failures only).
  struct TEndedInvocation {
    PParseState RecState;
    int32_t RecCharIndex;
    bool RecFailed;
    PCodeElement RecElement;
    PGrammarContext RecInvocation;
    PCharacterEventRecord RecSucceedingEvent;
    PGuardData RecGuard;
  };
  // Continues Step with the success of the same grammar's invocation that ended at this character.
  bool ReuseEndedInvocation(PParseState State, PCharacterEventRecord Event, PGrammarContext Context, PPath Step);
  // Makes Step, which entered State's grammar, a caller of the invocation Ended that ended there (error
  // reports).
  void JoinEndedInvocation(PParseState State, PGrammarContext Ended, PGrammarContext Context, PPath Step);
  void RememberEndedInvocation(PGrammarContext Context, PCodeElement Element);
  // The older ended invocations of this parse: kept, found by state and character.
  void KeepOlderEnded(const TEndedInvocation& Ended);
  const TEndedInvocation* FindOlderEnded(PParseState State, int32_t CharIndex) const noexcept;
  void ForgetEndedInvocations(bool Aborting = false) noexcept;
  // An invocation has ended: it is no longer joinable, and its aliases end with it.
  void CloseAliases(PGrammarContext Context);
  [[gnu::always_inline]] void Follow(const TCompiledTransition* T, TConsumeKind Consume, PParseState State,
                                     PCharacterEventRecord Event, PGrammarContext& Context, PPath Step,
                                     bool& NewContextNeeded);
  PPath FollowTransition(PTransition Transition, PPath Step, PCharacterEventRecord Event, TConsumeKind Consume,
                         PParseState State, PGrammarContext& Context, bool& NewContextNeeded);
  PPath FollowConsolidatedTransition(PTransition Transition, PPath Step, PCharacterEventRecord Event,
                                     TConsumeKind Consume, PGrammarContext Context);
  void DeactivatePath(PPath Step, PGrammarContext Context);
  bool ConsolidateContext(PGrammarContext Context);
  // Where a success continues its caller on a step that would only end there, records that step as
  // the caller's success at once; false where the step must be examined.
  bool EndCallerAtOnce(PGrammarContext Context, PTransition Consolidated, PCodeElement Element);
  bool EndCallerAt(PGrammarContext Context, PTransition Consolidated, PCodeElement Element, bool SetsTail);
  // Whether a path at State ends on Event without going anywhere (SetsTail: after noting a success of
  // its invocation); false where that is not known.
  bool EndsAt(PParseState State, PCharacterEventRecord Event, bool& SetsTail);
  bool EndsAfterBlank(PParseState After, PCharacterEventRecord Event);
  TParseResult BuildConsolidatedElement(PGrammarContext Context, PCodeElement& Element);
  PPath SingleChildStep(PGrammarContext Context) const noexcept;
  void HandleRootPath(PGrammarContext Context);
  void RegisterBestMatchingPath(PPath Step, PGrammarContext Context);
  void HandleGrammarResult(PPath Path, PTransition Transition, TParseResult& Result);
  // Links the steps of a success forward (through RecNext) from the step after Head up to Tail and
  // returns the first; null when Tail is Head.
  static PPath LinkForward(PPath Head, PPath Tail) noexcept;
  // Gives back everything an aborted parse holds.
  void AbortParse() noexcept;
  // The element of the text a whole-string provider serves, read as a common shape; null where the
  // engine must parse it.
  PCodeElement ReadShape(IWideCharacterIndexProvider* CharacterIndexProvider, TGrammarKind GrammarKind);

  TCodeParsingOptions FCodeParsingOptions;

  // Declared in the order they are made; destroyed in reverse.
  std::unique_ptr<TReservedwordCharLinkProcessor> FReservedwordCharLinkProcessor;
  std::unique_ptr<TCharacterEventRecordAllocater> FCharacterEventRecordAllocater;
  std::unique_ptr<TTransitionRecordAllocater> FTransitionRecordAllocater;
  std::unique_ptr<TCodeElementRecordAllocater> FConsolidatedElementRecordAllocater;
  std::unique_ptr<TParseStateRecordAllocater> FParseStateRecordAllocater;
  std::unique_ptr<TPathRecordAllocater> FPathRecordAllocater;
  std::unique_ptr<TParsedExpressionRecordAllocater> FParsedExpressionRecordAllocater;
  std::unique_ptr<TGrammarContextAllocater> FGrammarContextRecordAllocater;
  std::unique_ptr<TQueuedStateRecordAllocater> FQueuedStateRecordAllocater;
  TComPtr<TWideCharacterIndexProvider> FWideCharacterIndexProvider;
  std::unique_ptr<TGuardDataRecordAllocater> FGuardDataRecordAllocater;
  std::unique_ptr<TReservedWordsRegister> FReservedWordsRegister;
  std::unique_ptr<TReservedWordExpandedHandler> FReservedWordExpandedHandler;
  std::vector<PParseState> FEnterStates;  // every enter state, for the first-character filters
  std::vector<PParseState> FStates;       // every state, until their transitions are packed
  std::unique_ptr<TCompiledTransition[]> FCompiledTransitions;
  std::vector<std::unique_ptr<TAsciiDispatch>> FAsciiDispatches;  // made as states are first examined
  std::vector<PParseState> FEndedStates;  // the enter states holding an ended invocation of this parse
  // Older ended invocations of this parse, and their index: open addressing over a power of two of
  // slots, each the entry's position + 1 in the parse RecParse (slots of other parses count as free).
  struct TOlderEndedSlot {
    uint32_t RecParse;
    uint32_t RecEntry;
  };
  std::vector<TEndedInvocation> FOlderEnded;
  std::vector<TOlderEndedSlot> FOlderEndedIndex;
  std::vector<std::unique_ptr<TOpenOverflow>> FOpenOverflows;
  // The reserved-word recognisers made so far, one per set of acceptable words.
  struct TWordRecogniser {
    TReservedWordKinds RecWords;
    PParseState RecEnter;
    PParseState RecExit;
  };
  std::vector<TWordRecogniser> FWordRecognisers;
  TGrammarInfoRecord FGrammarInfo[cGrammarKindCount];
  std::unique_ptr<TShapeReader> FShapeReader;  // uses the handlers above; null for other grammar tables
  bool FFastPath = true;
  bool FSystemGrammars = false;
  bool FRegistered = false;
  bool FBuilt = false;
  uint64_t FShapesRead = 0;

  // The parse in progress.
  PParsedExpression FCurrentParsedExpression = nullptr;
  TStateQueueRecord FActiveStateQR;
  TStateQueueRecord FBringToActiveFrontQR;
  TStateQueueRecord FWaitingForNextCharacterQR;
  PQueuedStateRecord FProcessingState = nullptr;  // the queued state being examined
  // The first step of a pass that waits for a later character, while nothing waits after it (RecPath
  // counted; null when none); and such a step being examined.
  TQueuedStateRecord FAlone{};
  PPath FAloneRunning = nullptr;
  PPath FInitialPath = nullptr;
  PCharacterEventRecord FFirstEvent = nullptr;
  PCharacterEventRecord FLastEvent = nullptr;
  // The chunk of text being read, for a look at the character after the last event.
  const char16_t* FChunk = nullptr;
  int32_t FChunkStart = 0;
  int32_t FChunkCount = 0;
  bool FChunkIsLast = false;
  bool FRegisterBestMatchingPath = false;
  uint32_t FParseSerial = 0;  // tells the open invocations of this parse from stale ones
  uint32_t FRememberingStates = 0;
  uint32_t FInvocations = 0;
  TComPtr<IIdentifierInfoProvider> FIdentifierInfoProvider;
  // The event that makes a sub-grammar's element a child (its code; the handler differs per grammar).
  const TTransitionHandlerEvent FChildEvent =
      TTransitionHandlerEvent::Of<&TMultiElementParentHandler::HandleConsolidatedElement>(
          static_cast<TMultiElementParentHandler*>(nullptr));
};

// What a create method works with: its grammar's kind, start and end state and handler, and short
// forms of the construction primitives with the defaults of the grammar listings (character
// transitions consume exclusively; sub-grammars link with CodeEval::tkConsolidated and no guard data).
class TGrammarBuilder {
 public:
  TGrammarBuilder(TCodeParser& AParser, TGrammarKind AKind, PParseState AStart, PParseState AEnd,
                  TEventHandler* AHandler) noexcept
      : Parser(AParser), Kind(AKind), Start(AStart), End(AEnd), Handler(AHandler) {}

  TCodeParser& Parser;
  const TGrammarKind Kind;
  const PParseState Start;
  const PParseState End;
  TEventHandler* const Handler;

  PParseState State() { return Parser.NewState(); }

  // An event of this grammar's handler; raises EInvalidCast when the handler is of another class.
  template <auto Method>
  TTransitionHandlerEvent Event() const {
    using C = typename TMethodClass<decltype(Method)>::Type;
    return TTransitionHandlerEvent::Of<Method>(HandlerAs<C>());
  }

  PTransition Char(PParseState From, PParseState To, char16_t C,
                   CodeEval::TTransitionKind TK = CodeEval::tkChar, TTransitionHandlerEvent E = {},
                   TConsumeKind Consume = ckConsumeStateExclusive) {
    return Parser.AddCharTransition(From, To, TK, C, E, Consume);
  }
  PTransition Range(PParseState From, PParseState To, char16_t Low, char16_t High,
                    CodeEval::TTransitionKind TK = CodeEval::tkChar, TTransitionHandlerEvent E = {},
                    TConsumeKind Consume = ckConsumeStateExclusive) {
    return Parser.AddCharRangeTransition(From, To, TK, Low, High, E, Consume);
  }
  void Chars(PParseState From, PParseState To, const TCharSet& Set,
             CodeEval::TTransitionKind TK = CodeEval::tkChar, TTransitionHandlerEvent E = {},
             TConsumeKind Consume = ckConsumeStateExclusive) {
    Parser.AddCharSetTransitions(From, To, TK, Set, E, Consume);
  }
  void Outside(PParseState From, PParseState To, std::initializer_list<TWideCharRangeRecord> Ranges,
               CodeEval::TTransitionKind TK = CodeEval::tkChar, TTransitionHandlerEvent E = {},
               TConsumeKind Consume = ckConsumeStateExclusive) {
    Parser.AddCharsOutsideRangesTransitions(From, To, TK, std::span(Ranges.begin(), Ranges.size()), E, Consume);
  }
  PTransition Sub(PParseState From, PParseState To, TGrammarKind Grammar, TTransitionHandlerEvent E = {},
                  PGuardData Guard = nullptr, CodeEval::TTransitionKind TK = CodeEval::tkConsolidated) {
    return Parser.AddSubGrammar(From, To, Grammar, E, Guard, TK);
  }
  PGuardData Words(PParseState From, PParseState To, const TReservedWordKinds& Acceptable,
                   CodeEval::TTransitionKind TK = CodeEval::tkConsolidated, TTransitionHandlerEvent E = {}) {
    return Parser.AddReservedWordTransitions(From, To, E, Acceptable, TK);
  }
  PGuardData Guard(const TReservedWordKinds& Acceptable) { return Parser.NewGuardData(Acceptable); }
  void Ws(PParseState From, PParseState To) { Parser.AddOptionalWhiteSpace(From, To, false); }
  void WsOpt(PParseState From, PParseState To) { Parser.AddOptionalWhiteSpace(From, To, true); }
  PTransition Epsilon(PParseState From, PParseState To) {
    return Parser.AddTransition(From, To, CodeEval::tkNone, gkFreeRide, {}, ckNoConsume);
  }
  PTransition Else(PParseState From, PParseState To, TConsumeKind Consume = ckNoConsume) {
    return Parser.AddTransition(From, To, CodeEval::tkNone, gkAlternative, {}, Consume);
  }
  PTransition Eof(PParseState From, PParseState To, CodeEval::TTransitionKind TK = CodeEval::tkNone) {
    return Parser.AddTransition(From, To, TK, gkEof, {}, ckNoConsume);
  }

  template <class C>
  C* HandlerAs() const {
    if (auto* h = dynamic_cast<C*>(Handler)) return h;
    ThrowHandlerMismatch(C::StaticClass());
  }

 private:
  template <class>
  struct TMethodClass;
  template <class C, class R, class... A>
  struct TMethodClass<R (C::*)(A...)> {
    using Type = C;
  };
  [[noreturn]] void ThrowHandlerMismatch(TClass Expected) const;
};

}  // namespace Vesk
