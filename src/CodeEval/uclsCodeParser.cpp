#include "CodeEval/uclsCodeParser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <unordered_map>

#include "CodeEval/uclsExceptions.h"
#include "CodeEval/uclsScriptParseResults.h"
#include "CodeEval/ucstCodeParserMessages.h"

namespace Vesk {

namespace {
// Pool pages: transitions 16 KB at 8-byte alignment, everything else 64 KB.
constexpr uint32_t cPoolPageSize = 65536;
constexpr uint32_t cTransitionPageSize = 16384;
constexpr uint32_t cTriePageSize = 16384;
// Best-matching entries grow by this many at a time.
constexpr int32_t cBestMatchingGrowth = 16;
// The characters that may not directly follow a reserved word, as ascending ranges (the transitions
// AddCharSetTransitions would add, without its walk over every character of a set).
constexpr TWideCharRangeRecord cWordContinuationRanges[] = {{u'0', u'9'}, {u'A', u'Z'}, {u'_', u'_'}, {u'a', u'z'}};
constexpr TWideCharRangeRecord cDigitOrUnderscoreRanges[] = {{u'0', u'9'}, {u'_', u'_'}};
}  // namespace

// The invocations one state's slots gave up, by the character each was opened at, and where to find
// each by its invocation. Deeply nested brackets keep thousands of them at once, each looked for at its
// character as callers come back and dropped as its level ends: a list searched whole every time made
// the nesting quadratic. A character holds at most one entry (a state's invocation at a character is
// looked for in the slots and here before another is opened there). An invocation may be noted at a
// character whose entry has since gone to another one: the entry's own invocation decides.
struct TOpenOverflow {
  uint32_t RecParse = 0;  // the parse the entries belong to
  std::unordered_map<int32_t, TParseState::TOpenInvocation> RecAt;
  std::unordered_multimap<PGrammarContext, int32_t> RecCharOf;

  TParseState::TOpenInvocation* At(int32_t CharIndex) noexcept {
    if (RecAt.empty()) return nullptr;
    auto it = RecAt.find(CharIndex);
    return it != RecAt.end() ? &it->second : nullptr;
  }
  void Keep(const TParseState::TOpenInvocation& Open) {
    [[maybe_unused]] const bool added = RecAt.try_emplace(Open.RecCharIndex, Open).second;
    assert(added);
    Note(Open.RecInvocation, Open.RecCharIndex);
  }
  void Note(PGrammarContext Invocation, int32_t CharIndex) { RecCharOf.emplace(Invocation, CharIndex); }
  // The entry of Invocation; null when it has none.
  TParseState::TOpenInvocation* Of(PGrammarContext Invocation) noexcept {
    if (RecCharOf.empty()) return nullptr;
    auto [first, last] = RecCharOf.equal_range(Invocation);
    for (auto it = first; it != last; ++it)
      if (TParseState::TOpenInvocation* open = At(it->second);
          open != nullptr && open->RecInvocation == Invocation)
        return open;
    return nullptr;
  }
  // Every entry of Invocation goes.
  void Drop(PGrammarContext Invocation) noexcept {
    if (RecCharOf.empty()) return;
    auto [first, last] = RecCharOf.equal_range(Invocation);
    for (auto it = first; it != last; ++it)
      if (auto at = RecAt.find(it->second); at != RecAt.end() && at->second.RecInvocation == Invocation)
        RecAt.erase(at);
    RecCharOf.erase(first, last);
  }
  void Clear() noexcept {
    RecAt.clear();
    RecCharOf.clear();
  }
};

// ---- construction -------------------------------------------------------------------------------

TCodeParser::TCodeParser(TCodeParsingOptions CodeParsingOptions, TGrammarRegistration Registration)
    : FCodeParsingOptions(CodeParsingOptions) {
  FReservedwordCharLinkProcessor = New<TReservedwordCharLinkProcessor>(cTriePageSize, alNativeSize);
  FReservedwordCharLinkProcessor->Process();
  FCharacterEventRecordAllocater = New<TCharacterEventRecordAllocater>(cPoolPageSize, alNativeSize);
  FTransitionRecordAllocater = New<TTransitionRecordAllocater>(cTransitionPageSize, al8);
  FConsolidatedElementRecordAllocater = New<TCodeElementRecordAllocater>(cPoolPageSize, alNativeSize);
  FParseStateRecordAllocater = New<TParseStateRecordAllocater>(cPoolPageSize, alNativeSize);
  FPathRecordAllocater =
      New<TPathRecordAllocater>(cPoolPageSize, alNativeSize, *FConsolidatedElementRecordAllocater);
  FParsedExpressionRecordAllocater = New<TParsedExpressionRecordAllocater>(cPoolPageSize, alNativeSize);
  FGrammarContextRecordAllocater =
      New<TGrammarContextAllocater>(cPoolPageSize, alNativeSize, *FPathRecordAllocater);
  FQueuedStateRecordAllocater =
      New<TQueuedStateRecordAllocater>(cPoolPageSize, alNativeSize, *FPathRecordAllocater);
  FWideCharacterIndexProvider = MakeInterfaced<TWideCharacterIndexProvider, TWideCharacterIndexProvider>();
  FGuardDataRecordAllocater = New<TGuardDataRecordAllocater>(cPoolPageSize, alNativeSize);
  FReservedWordsRegister = New<TReservedWordsRegister>();
  FReservedWordExpandedHandler = New<TReservedWordExpandedHandler>(*FConsolidatedElementRecordAllocater);
  if (Registration != nullptr) Registration(*this, CodeParsingOptions);
  FRegistered = true;
  // The system's own table is built on first use (a run that parses nothing never builds it); another
  // table at once, so that a create method that does not fit its handler fails here.
  FSystemGrammars = Registration == &RegisterGrammars;
  if (!FSystemGrammars) EnsureBuilt();
}

void TCodeParser::EnsureBuilt() {
  // While the table is being registered, the registration may read it and add to it.
  if (FBuilt || !FRegistered) return;
  FBuilt = true;
  BuildGrammars();
  BuildFirstCharFilters();
  CompileTransitions();
  if (FSystemGrammars) FShapeReader = TShapeReader::Create(*this);
}

// Members go in reverse order of declaration: the handlers first, the trie last. Results a script still
// holds come from this parser's pools: they are given back first, while the pools live, and scripts
// holding pointers into them are refused from now on.
TCodeParser::~TCodeParser() {
  for (PParsedExpression Held : ScriptParseResults::RemoveParser(this)) FreeParsedExpression(Held);
}

void TCodeParser::RegisterGrammar(TGrammarKind GrammarKind, TGrammarCreateTransitionsEvent CreateEvent,
                                  std::unique_ptr<TEventHandler> Handler) {
  TGrammarInfoRecord& info = FGrammarInfo[GrammarKind];
  info.RecCreateEvent = CreateEvent;
  info.RecEventHandler = std::move(Handler);
}

void TCodeParser::BuildGrammars() {
  for (int k = 0; k < cGrammarKindCount; ++k) {
    if (k == grRoot) continue;
    TGrammarInfoRecord& info = FGrammarInfo[k];
    if (info.RecCreateEvent == nullptr) throw CodeEval::EInvalidOperation(SCreateTransitionsEventsCheckFailed);
    const auto kind = static_cast<TGrammarKind>(k);
    TEventHandler* handler = info.RecEventHandler.get();
    info.RecInternalStates.RecFromState = NewState(stEnterSubState, kind, handler);
    info.RecInternalStates.RecToState = NewState(stExitSubstate, kind, handler);
    for (TStatesRecord& pub : info.RecPublicStates) {
      pub.RecFromState = NewState();
      pub.RecToState = NewState(stExitSubstate, grRoot);
    }
    info.RecPublicWSAfterWhiteSpaceState = NewState();
    info.RecPublicWSAfterGrammarState = NewState();
    info.RecPublicBeforeEofState = NewState();
    info.RecPublicBeforeWSEofState = NewState();
  }
  const auto grammarResult = TTransitionHandlerEvent::Of<&TCodeParser::HandleGrammarResult>(this);
  for (int k = 0; k < cGrammarKindCount; ++k) {
    if (k == grRoot) continue;
    TGrammarInfoRecord& info = FGrammarInfo[k];
    const auto kind = static_cast<TGrammarKind>(k);
    TGrammarBuilder builder(*this, kind, info.RecInternalStates.RecFromState, info.RecInternalStates.RecToState,
                            info.RecEventHandler.get());
    info.RecCreateEvent(builder);

    const TStatesRecord& bare = info.RecPublicStates[false];
    AddSubGrammar(bare.RecFromState, info.RecPublicBeforeEofState, kind, grammarResult, nullptr, CodeEval::tkConsolidated);
    AddTransition(info.RecPublicBeforeEofState, bare.RecToState, CodeEval::tkEndOfCode, gkEof, {}, ckConsumeStateExclusive);

    const TStatesRecord& spaced = info.RecPublicStates[true];
    AddOptionalWhiteSpace(spaced.RecFromState, info.RecPublicWSAfterWhiteSpaceState, true);
    AddSubGrammar(info.RecPublicWSAfterWhiteSpaceState, info.RecPublicWSAfterGrammarState, kind, grammarResult,
                  nullptr, CodeEval::tkConsolidated);
    AddOptionalWhiteSpace(info.RecPublicWSAfterGrammarState, info.RecPublicBeforeWSEofState, true);
    AddTransition(info.RecPublicBeforeWSEofState, spaced.RecToState, CodeEval::tkEndOfCode, gkEof, {}, ckConsumeStateExclusive);
  }
}

void TCodeParser::BuildFirstCharFilters() {
  for (PParseState s : FEnterStates) FirstCharFilter(s);
  FEnterStates.clear();
  FEnterStates.shrink_to_fit();
}

void TCodeParser::CompileTransitions() {
  std::size_t count = 0;
  for (PParseState s : FStates)
    for (PTransition t = s->RecFirstTransition; t != nullptr; t = t->RecNextStateTransition)
      count += t->RecGuardKind != gkConsolidated;
  FCompiledTransitions = std::make_unique<TCompiledTransition[]>(count + FStates.size());
  TCompiledTransition* next = FCompiledTransitions.get();
  for (PParseState s : FStates) {
    s->RecCompiledTransitions = next;
    for (PTransition t = s->RecFirstTransition; t != nullptr; t = t->RecNextStateTransition) {
      if (t->RecGuardKind == gkConsolidated) continue;
      const PParseState to = t->RecToState;
      const bool passthrough = (t->RecGuardKind == gkFreeRide || t->RecGuardKind == gkAlternative) &&
                               t->RecConsume == ckNoConsume && !t->RecHandleTransitionEvent &&
                               to->RecStateKind != stEnterSubState;
      *next++ = {t, to->RecStateKind == stEnterSubState ? &to->RecFirstChars : nullptr, t->RecGuardKind,
                 t->RecConsume, passthrough, t->RecWideCharacter,
                 t->RecGuardKind == gkWideCharacterRange ? t->RecWideCharacterHigh : t->RecWideCharacter};
    }
    *next++ = {};
  }
  FStates.clear();
  FStates.shrink_to_fit();
}

const TFirstCharFilter& TCodeParser::FirstCharFilter(PParseState EnterState) {
  TFirstCharFilter& f = EnterState->RecFirstChars;
  if (f.RecBuildState == 2) return f;
  if (f.RecBuildState == 1) {
    // A grammar that enters itself before consuming anything: nothing is known, nothing is filtered.
    static const TFirstCharFilter cUnknown{{}, true, true, true, 2};
    return cUnknown;
  }
  f.RecBuildState = 1;
  TFirstCharFilter acc{};
  std::vector<PParseState> visited;
  CollectFirstChars(EnterState, acc, visited);
  acc.RecBuildState = 2;
  f = acc;
  return f;
}

// Follows what can happen before the first character is consumed: free rides and else transitions
// (as if always taken), sub-grammars (their own first characters, and past them when they can end
// without consuming), and the character transitions that would consume.
void TCodeParser::CollectFirstChars(PParseState State, TFirstCharFilter& Filter, std::vector<PParseState>& Visited) {
  for (PParseState v : Visited)
    if (v == State) return;
  Visited.push_back(State);
  if (State->RecStateKind == stExitSubstate && !Visited.empty() && Visited.front() != State) {
    Filter.RecNullable = true;
    return;
  }
  auto addRange = [&Filter](uint32_t low, uint32_t high) {
    for (uint32_t c = low; c <= high && c < 256; ++c) Filter.RecChars[c >> 6] |= uint64_t(1) << (c & 63);
    if (high >= 256) Filter.RecWideChars = true;
  };
  for (PTransition t = State->RecFirstTransition; t != nullptr; t = t->RecNextStateTransition) {
    switch (t->RecGuardKind) {
      case gkWideCharacter: addRange(t->RecWideCharacter, t->RecWideCharacter); break;
      case gkWideCharacterRange: addRange(t->RecWideCharacter, t->RecWideCharacterHigh); break;
      case gkEof: Filter.RecEof = true; break;
      case gkAlternative:
      case gkFreeRide:
        if (t->RecToState->RecStateKind == stEnterSubState && t->RecConsolidatedTransition != nullptr) {
          const TFirstCharFilter& sub = FirstCharFilter(t->RecToState);
          for (int i = 0; i < 4; ++i) Filter.RecChars[i] |= sub.RecChars[i];
          Filter.RecWideChars |= sub.RecWideChars;
          Filter.RecEof |= sub.RecEof;
          if (sub.RecNullable) CollectFirstChars(t->RecConsolidatedTransition->RecToState, Filter, Visited);
        } else {
          CollectFirstChars(t->RecToState, Filter, Visited);
        }
        break;
      default: break;
    }
  }
}

// ---- construction primitives --------------------------------------------------------------------

PParseState TCodeParser::NewState(TStateKind StateKind, TGrammarKind Grammar, TEventHandler* Handler) {
  EnsureBuilt();
  PParseState s = FParseStateRecordAllocater->NewRecord();
  s->RecStateKind = StateKind;
  s->RecGrammar = Grammar;
  s->RecEventHandler = Handler;
  FStates.push_back(s);
  if (StateKind == stEnterSubState) {
    // Until the filters are computed (and for a state made afterwards) nothing is filtered.
    s->RecFirstChars.RecNullable = true;
    FEnterStates.push_back(s);
  }
  return s;
}

PTransition TCodeParser::AddTransition(PParseState FromState, PParseState ToState,
                                       CodeEval::TTransitionKind TransitionKind, TGuardKind GuardKind,
                                       TTransitionHandlerEvent Handler, TConsumeKind Consume) {
  EnsureBuilt();
  PTransition t = FTransitionRecordAllocater->NewRecord();
  t->RecFromState = FromState;
  t->RecToState = ToState;
  t->RecTransitionKind = TransitionKind;
  t->RecGuardKind = GuardKind;
  t->RecHandleTransitionEvent = Handler;
  t->RecConsume = Consume;
  // An exit transition is reached only through its enter transition's RecExitTransition.
  if (TransitionKind != CodeEval::tkExitSubState) {
    if (FromState->RecLastTransition != nullptr)
      FromState->RecLastTransition->RecNextStateTransition = t;
    else
      FromState->RecFirstTransition = t;
    FromState->RecLastTransition = t;
    t->RecNextIncommingStateTransition = ToState->RecFirstIncommingTransition;
    ToState->RecFirstIncommingTransition = t;
  }
  return t;
}

PTransition TCodeParser::AddCharTransition(PParseState FromState, PParseState ToState,
                                           CodeEval::TTransitionKind TransitionKind, char16_t Char,
                                           TTransitionHandlerEvent Handler, TConsumeKind Consume) {
  PTransition t = AddTransition(FromState, ToState, TransitionKind, gkWideCharacter, Handler, Consume);
  t->RecWideCharacter = Char;
  return t;
}

PTransition TCodeParser::AddCharRangeTransition(PParseState FromState, PParseState ToState,
                                                CodeEval::TTransitionKind TransitionKind, char16_t Low,
                                                char16_t High, TTransitionHandlerEvent Handler,
                                                TConsumeKind Consume) {
  if (Low == High) return AddCharTransition(FromState, ToState, TransitionKind, Low, Handler, Consume);
  PTransition t = AddTransition(FromState, ToState, TransitionKind, gkWideCharacterRange, Handler, Consume);
  t->RecWideCharacter = Low;
  t->RecWideCharacterHigh = High;
  return t;
}

void TCodeParser::AddCharSetTransitions(PParseState FromState, PParseState ToState,
                                        CodeEval::TTransitionKind TransitionKind, const TCharSet& CharSet,
                                        TTransitionHandlerEvent Handler, TConsumeKind Consume) {
  int c = 0;
  while (c < 256) {
    if (!CharSet.Contains(static_cast<uint8_t>(c))) {
      ++c;
      continue;
    }
    const int low = c;
    while (c + 1 < 256 && CharSet.Contains(static_cast<uint8_t>(c + 1))) ++c;
    AddCharRangeTransition(FromState, ToState, TransitionKind, static_cast<char16_t>(low), static_cast<char16_t>(c),
                           Handler, Consume);
    ++c;
  }
}

void TCodeParser::AddCharRangeListTransitions(PParseState FromState, PParseState ToState,
                                              CodeEval::TTransitionKind TransitionKind,
                                              std::span<const TWideCharRangeRecord> Ranges,
                                              TTransitionHandlerEvent Handler, TConsumeKind Consume) {
  for (const TWideCharRangeRecord& r : Ranges)
    AddCharRangeTransition(FromState, ToState, TransitionKind, r.RecLowChar, r.RecHighChar, Handler, Consume);
}

void TCodeParser::AddCharsOutsideRangesTransitions(PParseState FromState, PParseState ToState,
                                                   CodeEval::TTransitionKind TransitionKind,
                                                   std::span<const TWideCharRangeRecord> Ranges,
                                                   TTransitionHandlerEvent Handler, TConsumeKind Consume) {
  uint32_t next = 0;
  for (const TWideCharRangeRecord& r : Ranges) {
    if (next < r.RecLowChar)
      AddCharRangeTransition(FromState, ToState, TransitionKind, static_cast<char16_t>(next),
                             static_cast<char16_t>(r.RecLowChar - 1), Handler, Consume);
    if (r.RecHighChar == 0xFFFF) return;
    next = uint32_t(r.RecHighChar) + 1;
  }
  AddCharRangeTransition(FromState, ToState, TransitionKind, static_cast<char16_t>(next), 0xFFFF, Handler, Consume);
}

PTransition TCodeParser::EnterSubGrammar(PParseState FromState, PParseState ToState, PParseState EnterState,
                                         PParseState ExitState, TTransitionHandlerEvent Handler,
                                         PGuardData GuardData, CodeEval::TTransitionKind TransitionKind) {
  PTransition enter = AddTransition(FromState, EnterState, CodeEval::tkEnterSubState, gkFreeRide, {}, ckNoConsume);
  enter->RecExitTransition = AddTransition(ExitState, ToState, CodeEval::tkExitSubState, gkFreeRide, {}, ckNoConsume);
  enter->RecConsolidatedTransition = AddTransition(FromState, ToState, TransitionKind, gkConsolidated, Handler, ckNoConsume);
  enter->RecGuardData = GuardData;
  return enter;
}

PTransition TCodeParser::AddSubGrammar(PParseState FromState, PParseState ToState, TGrammarKind GrammarKind,
                                       TTransitionHandlerEvent Handler, PGuardData GuardData,
                                       CodeEval::TTransitionKind TransitionKind) {
  if (GrammarKind == grRoot || GrammarKind >= cGrammarKindCount)
    throw CodeEval::EInvalidOperation(SRootGrammarNotEnterable);
  const TStatesRecord& internal = FGrammarInfo[GrammarKind].RecInternalStates;
  return EnterSubGrammar(FromState, ToState, internal.RecFromState, internal.RecToState, Handler, GuardData,
                         TransitionKind);
}

void TCodeParser::AddOptionalWhiteSpace(PParseState FromState, PParseState ToState, bool Optional) {
  AddSubGrammar(FromState, ToState, grWhiteSpace, {}, nullptr, CodeEval::tkWhiteSpace);
  if (Optional) AddTransition(FromState, ToState, CodeEval::tkNone, gkFreeRide, {}, ckNoConsume);
}

PGuardData TCodeParser::NewGuardData(const TReservedWordKinds& AcceptableReservedWords) {
  EnsureBuilt();
  PGuardData g = FGuardDataRecordAllocater->NewRecord();
  g->RecAcceptableReservedWords = AcceptableReservedWords;
  return g;
}

PGuardData TCodeParser::AddReservedWordTransitions(PParseState FromState, PParseState ToState,
                                                   TTransitionHandlerEvent Handler,
                                                   const TReservedWordKinds& AcceptableReservedWords,
                                                   CodeEval::TTransitionKind TransitionKind) {
  // A recogniser depends on its words alone: callers of the same words enter one, as they enter one
  // network of any other grammar. Each caller keeps guard data of its own, so that invocations of
  // different callers are still never joined.
  TWordRecogniser* recogniser = nullptr;
  for (TWordRecogniser& r : FWordRecognisers)
    if (r.RecWords == AcceptableReservedWords) recogniser = &r;
  if (recogniser == nullptr) {
    TReservedWordExpandedHandler* words = FReservedWordExpandedHandler.get();
    PParseState enterState = NewState(stEnterSubState, grReservedWord, words);
    PParseState exitState = NewState(stExitSubstate, grReservedWord, words);
    PParseState endState = NewState();
    AddReservedWordCharTransitions(FReservedwordCharLinkProcessor->Head(), enterState, endState, AcceptableReservedWords);
    AddCharRangeListTransitions(endState, endState, CodeEval::tkChar, cWordContinuationRanges,
                                TTransitionHandlerEvent::Of<&TEventHandler::HandleInvalidChar>(words),
                                ckConsumeStateExclusive);
    AddTransition(endState, exitState, CodeEval::tkNone, gkAlternative, {}, ckNoConsume);
    recogniser = &FWordRecognisers.emplace_back(TWordRecogniser{AcceptableReservedWords, enterState, exitState});
  }
  PGuardData guard = NewGuardData(AcceptableReservedWords);
  EnterSubGrammar(FromState, ToState, recogniser->RecEnter, recogniser->RecExit, Handler, guard, TransitionKind);
  return guard;
}

// Unrolls the trie into states. The ending transition of a word is added before the transitions of
// its longer continuations, so both are followed where one word ends and another goes on. Recursion
// depth is the length of the longest word.
void TCodeParser::AddReservedWordCharTransitions(PReservedwordCharLinkRecord Nodes, PParseState FromState,
                                                 PParseState EndState, const TReservedWordKinds& Acceptable) {
  TReservedWordExpandedHandler* words = FReservedWordExpandedHandler.get();
  for (PReservedwordCharLinkRecord n = Nodes; n != nullptr; n = n->RecNext) {
    if ((n->RecReservedWords * Acceptable).IsEmpty()) continue;
    PParseState s = NewState();
    AddCharTransition(FromState, s, CodeEval::tkChar, n->RecChar, {}, ckConsumeStateExclusive);
    const TReservedWordKinds ending = n->RecReservedWordsFinal * Acceptable;
    if (!ending.IsEmpty()) {
      AddCharRangeListTransitions(s, s, CodeEval::tkChar, cDigitOrUnderscoreRanges,
                                  TTransitionHandlerEvent::Of<&TEventHandler::HandleInvalidChar>(words),
                                  ckConsumeStateExclusive);
      PTransition t = AddTransition(s, EndState, CodeEval::tkNone, gkAlternative,
                                    TTransitionHandlerEvent::Of<&TReservedWordExpandedHandler::HandleEnding>(words),
                                    ckNoConsume);
      // The first kind of the word ending here; the low 64 kinds are read at once.
      int k = 0;
      if (const uint64_t low = n->RecReservedWordsFinal.LowBits(); low != 0)
        k = std::countr_zero(low);
      else
        for (k = 64; k < cReservedWordCount && !n->RecReservedWordsFinal.Contains(static_cast<TReservedWordKind>(k)); ++k) {
        }
      if (k < cReservedWordCount) t->RecReservedWord = static_cast<TReservedWordKind>(k);
    }
    AddReservedWordCharTransitions(n->RecFirst, s, EndState, Acceptable);
  }
}

void TGrammarBuilder::ThrowHandlerMismatch(TClass Expected) const {
  throw EInvalidCast(SGrammarHandlerMismatch,
                     {static_cast<int32_t>(Kind), Handler != nullptr ? Handler->ClassName() : UnicodeString(u"nil"),
                      Expected->ClassName()});
}

// ---- parsing ------------------------------------------------------------------------------------

PParsedExpression TCodeParser::ParseCode(const UnicodeString& Code, TGrammarKind GrammarKind,
                                         TParseOptions ParseOptions, IIdentifierInfoProvider* IdentifierInfoProvider) {
  FWideCharacterIndexProvider->Init(Code);
  return ParseCode(FWideCharacterIndexProvider.Get(), GrammarKind, ParseOptions, IdentifierInfoProvider);
}

PParsedExpression TCodeParser::ParseCode(IWideCharacterIndexProvider* CharacterIndexProvider,
                                         TGrammarKind GrammarKind, TParseOptions ParseOptions,
                                         IIdentifierInfoProvider* IdentifierInfoProvider) {
  if (GrammarKind == grRoot || GrammarKind >= cGrammarKindCount)
    throw CodeEval::EInvalidOperation(SRootGrammarNotParsable);
  // The queues and the result under construction are the parser's own: a second parse would tangle them.
  if (FCurrentParsedExpression != nullptr) throw CodeEval::EInvalidOperation(SParseAlreadyRunning);
  EnsureBuilt();
  FIdentifierInfoProvider = IdentifierInfoProvider;
  PParsedExpression result = FParsedExpressionRecordAllocater->NewRecord();
  FCurrentParsedExpression = result;
  result->RecOptions = ParseOptions;
  FRegisterBestMatchingPath = ParseOptions.Contains(poRegisterBestMatchingPath);
  ++FParseSerial;
  FInvocations = 0;
  const TStatesRecord& pub =
      FGrammarInfo[GrammarKind].RecPublicStates[!ParseOptions.Contains(poDisallowSurroundingWhiteSpace)];
  result->RecEnterState = pub.RecFromState;
  result->RecExitState = pub.RecToState;
  if (FFastPath && FShapeReader != nullptr && ParseOptions.IsEmpty() &&
      (GrammarKind == grExpression || GrammarKind == grStatement)) {
    if (PCodeElement e = ReadShape(CharacterIndexProvider, GrammarKind)) {
      result->RecCodeElement = e;
      result->RecResultCount = 1;
      result->RecParseResult = prSuccess;
      ++FShapesRead;
      FCurrentParsedExpression = nullptr;
      FIdentifierInfoProvider = nullptr;
      return result;
    }
  }
  try {
    FInitialPath = FPathRecordAllocater->ExtendPath(nullptr, nullptr, -1, 0);
    FInitialPath->RecActiveCount = 1;
    TPathRecordAllocater::AddRef(FInitialPath);  // the parse's own reference
    PGrammarContext root =
        FGrammarContextRecordAllocater->New(nullptr, FInitialPath, nullptr, nullptr, grRoot);
    FQueuedStateRecordAllocater->New(FInitialPath, pub.RecFromState, root, nullptr, FActiveStateQR);
    RunParse(CharacterIndexProvider);
  } catch (...) {
    AbortParse();
    throw;
  }
  result->RecParseResult =
      result->RecResultCount == 1 ? prSuccess : (result->RecResultCount == 0 ? prGeneralError : prAmbiguous);
  FCurrentParsedExpression = nullptr;
  ForgetEndedInvocations();
  FGrammarContextRecordAllocater->DetachLive();
  FPathRecordAllocater->ReleaseRef(FInitialPath);
  FInitialPath = nullptr;
  FCharacterEventRecordAllocater->ReleaseLinkedList(FFirstEvent, FLastEvent);
  FFirstEvent = FLastEvent = nullptr;
  FIdentifierInfoProvider = nullptr;
  return result;
}

PCodeElement TCodeParser::ReadShape(IWideCharacterIndexProvider* CharacterIndexProvider, TGrammarKind GrammarKind) {
  // Only a provider that serves one string whole can be read without consuming it.
  auto* whole = dynamic_cast<TWideCharacterIndexProvider*>(CharacterIndexProvider);
  if (whole == nullptr) return nullptr;
  const char16_t* buffer = nullptr;
  int32_t startIndex = 0;
  int32_t count = 0;
  whole->GetNextChunk(buffer, startIndex, count);
  try {
    return FShapeReader->Read(std::u16string_view(buffer, static_cast<std::size_t>(count)), GrammarKind);
  } catch (const Exception&) {
    // A handler that raises: the engine parses the text again and raises, or reports, as it does.
    return nullptr;
  }
}

void TCodeParser::RunParse(IWideCharacterIndexProvider* CharacterIndexProvider) {
  const char16_t* buffer = nullptr;
  int32_t startIndex = 0;
  int32_t count = 0;
  int32_t index = 0;
  bool more;
  do {
    more = CharacterIndexProvider->GetNextChunk(buffer, startIndex, count);
    if (more && count <= 0) throw CodeEval::EInvalidOperation(SInvalidBuffer);
    index = startIndex;
    FChunk = buffer;
    FChunkStart = startIndex;
    FChunkCount = count;
    FChunkIsLast = !more;
    for (int32_t i = 0; i < count; ++i, ++index) {
      // Where every queued step only waits out a token read at once, the passes of the characters they
      // all wait out would only count down: the events are made, the counts go down at once.
      if (const int32_t pass = std::min(CharsAllWait(), count - i - 1); pass > 0) {
        for (PQueuedStateRecord q = FActiveStateQR.RecHead; q != nullptr; q = q->RecNext) q->RecCharsToPass -= pass;
        FLastEvent = FCharacterEventRecordAllocater->NewRun(FLastEvent, index, buffer + i, pass);
        i += pass;
        index += pass;
      }
      const int32_t ran = RunPass(FCharacterEventRecordAllocater->New(index, buffer[i], ctCharacter), count - i - 1);
      i += ran;
      index += ran;
    }
  } while (more);
  FChunk = nullptr;
  FChunkCount = 0;
  RunPass(FCharacterEventRecordAllocater->New(index, 0, ctEof), 0);
}

// How many passes from now every queued step still waits out (a few steps are looked at, 0 beyond).
int32_t TCodeParser::CharsAllWait() const noexcept {
  constexpr int cMaxLook = 4;
  int32_t wait = INT32_MAX;
  int n = 0;
  for (PQueuedStateRecord q = FActiveStateQR.RecHead; q != nullptr; q = q->RecNext) {
    if (q->RecCharsToPass <= 0 || ++n > cMaxLook) return 0;
    wait = std::min(wait, q->RecCharsToPass);
  }
  return n > 0 && FLastEvent != nullptr ? wait : 0;
}

int32_t TCodeParser::RunPass(PCharacterEventRecord Event, int32_t Ahead) {
  int32_t ran = 0;
  if (FLastEvent != nullptr) FLastEvent->RecNext = Event;
  else FFirstEvent = Event;
  FLastEvent = Event;
  for (;;) {
    if (FAlone.RecPath != nullptr) {
      // The step that waited alone for this character, examined as the queue would examine it.
      const PPath step = FAlone.RecPath;
      const PGrammarContext context = FAlone.RecGrammarContext;
      FAloneRunning = step;
      FAlone.RecPath = nullptr;
      ProcessState(FAlone.RecState, Event, context, step);
      if (--step->RecActiveCount == 0) DeactivatePath(step, context);
      FAloneRunning = nullptr;
      FPathRecordAllocater->ReleaseRef(step);
      FActiveStateQR = FBringToActiveFrontQR;
      FBringToActiveFrontQR = {};
    }
    while (PQueuedStateRecord q = FActiveStateQR.RecHead) {
      FActiveStateQR.RecHead = q->RecNext;
      if (FActiveStateQR.RecHead == nullptr) FActiveStateQR.RecTail = nullptr;
      if (q->RecCharsToPass > 0) {
        // A step after a token read at once: it waits in its place until the token's last character.
        --q->RecCharsToPass;
        QueueAlone(FWaitingForNextCharacterQR);
        q->RecNext = nullptr;
        if (FWaitingForNextCharacterQR.RecTail != nullptr)
          FWaitingForNextCharacterQR.RecTail->RecNext = q;
        else
          FWaitingForNextCharacterQR.RecHead = q;
        FWaitingForNextCharacterQR.RecTail = q;
        continue;
      }
      FProcessingState = q;
      PPath step = q->RecPath;
      // A state that waited for this character has no event yet: it gets this one (one loop fewer over
      // the queue than handing the event to every waiting state first).
      if (q->RecActiveCharacterEvent == nullptr) q->RecActiveCharacterEvent = Event;
      ProcessState(q->RecState, q->RecActiveCharacterEvent, q->RecGrammarContext, step);
      if (--step->RecActiveCount == 0) DeactivatePath(step, q->RecGrammarContext);
      FProcessingState = nullptr;
      FQueuedStateRecordAllocater->Release(q);
      // What stayed on this character (or replays an older one) goes before everything else.
      if (FBringToActiveFrontQR.RecHead != nullptr) {
        FBringToActiveFrontQR.RecTail->RecNext = FActiveStateQR.RecHead;
        if (FActiveStateQR.RecHead == nullptr) FActiveStateQR.RecTail = FBringToActiveFrontQR.RecTail;
        FActiveStateQR.RecHead = FBringToActiveFrontQR.RecHead;
        FBringToActiveFrontQR = {};
      }
    }
    FActiveStateQR = FWaitingForNextCharacterQR;
    FWaitingForNextCharacterQR = {};
    // One step waits alone (an operand's next level, an operator's next operand): the passes until its
    // character would only count it down, and it would be examined first there. Those passes run here;
    // one that never went into the queue is examined without it.
    int32_t wait;
    if (FAlone.RecPath != nullptr) {
      wait = FAlone.RecCharsToPass;
      if (wait >= Ahead - ran) {
        QueueAlone(FActiveStateQR);
        return ran;
      }
    } else {
      const PQueuedStateRecord alone = FActiveStateQR.RecHead;
      if (alone == nullptr || alone->RecNext != nullptr || alone->RecCharsToPass >= Ahead - ran) return ran;
      wait = alone->RecCharsToPass;
      alone->RecCharsToPass = 0;
    }
    // The events of the characters waited out and the next pass's, linked in one go.
    const int32_t at = FLastEvent->RecCharIndex + 1;
    Event = FCharacterEventRecordAllocater->NewRun(FLastEvent, at, FChunk + (at - FChunkStart), wait + 1);
    FLastEvent = Event;
    ran += wait + 1;
  }
}

// A step that waits for a character not read yet. The first of a pass is held apart: where it is still
// alone once the pass ends, the queue is not needed to examine it.
inline void TCodeParser::Wait(PPath Step, PParseState State, PGrammarContext Context, int32_t CharsToPass) {
  ++Step->RecActiveCount;
  if (FWaitingForNextCharacterQR.RecHead == nullptr && FAlone.RecPath == nullptr) {
    FAlone = {nullptr, nullptr, Step, State, Context, CharsToPass};
    TPathRecordAllocater::AddRef(Step);
    return;
  }
  QueueAlone(FWaitingForNextCharacterQR);
  FQueuedStateRecordAllocater->New(Step, State, Context, nullptr, FWaitingForNextCharacterQR)->RecCharsToPass =
      CharsToPass;
}

// The step held apart goes into the queue first, where it stands before whatever waits after it.
void TCodeParser::QueueAlone(TStateQueueRecord& Queue) {
  const PPath step = FAlone.RecPath;
  if (step == nullptr) return;
  FAlone.RecPath = nullptr;
  FQueuedStateRecordAllocater->New(step, FAlone.RecState, FAlone.RecGrammarContext, nullptr, Queue)->RecCharsToPass =
      FAlone.RecCharsToPass;
  FPathRecordAllocater->ReleaseRef(step);  // the queue holds it now
}

namespace {

// Passthrough targets laid out inside a list, at most this deep (the network has no passthrough cycle;
// a deeper chain is examined as usual).
constexpr int cMaxDispatchDepth = 8;

void AppendDispatchActions(PParseState State, char16_t C, int Depth, std::vector<TDispatchAction>& List) {
  bool matched = false;
  for (const TCompiledTransition* t = State->RecCompiledTransitions; t != nullptr && t->RecTransition != nullptr; ++t) {
    const TGuardKind g = t->RecGuardKind;
    if (g == gkWideCharacter || g == gkWideCharacterRange) {
      if (C < t->RecLow || C > t->RecHigh) continue;
      matched = true;
      List.push_back({t, nullptr});
      if (t->RecConsume >= ckConsumeStateExclusive) break;
      continue;
    }
    if (g == gkAlternative ? matched : g != gkFreeRide || (t->RecFilter != nullptr && !t->RecFilter->MayStart(C, false)))
      continue;
    if (t->RecPassthrough && Depth < cMaxDispatchDepth) {
      const PParseState into = t->RecTransition->RecToState;
      List.push_back({t, into});
      AppendDispatchActions(into, C, Depth + 1, List);
    } else {
      List.push_back({t, nullptr});
    }
  }
}

}  // namespace

// The enter transition of the one sub-grammar that a list of a single-child grammar's start state
// follows, when that is all the list does and the sub-grammar's success leads straight to the grammar's
// end; null otherwise. EndGoesOn tells whether the end has transitions of its own.
PTransition TCodeParser::SingleSubGrammar(PParseState State, const TDispatchAction* List,
                                          bool& EndGoesOn) const noexcept {
  const void* self = static_cast<TMultiElementParentHandler*>(State->RecEventHandler);
  PTransition sub = nullptr;
  for (const TDispatchAction* a = List; a->RecTransition != nullptr; ++a) {
    if (a->RecInto != nullptr) {
      if (a->RecInto->RecStateKind == stExitSubstate) return nullptr;  // could end empty
      continue;
    }
    const PTransition t = a->RecTransition->RecTransition;
    if (sub != nullptr || t->RecGuardKind != gkFreeRide || t->RecConsume != ckNoConsume ||
        t->RecToState->RecStateKind != stEnterSubState || t->RecConsolidatedTransition == nullptr)
      return nullptr;
    const PTransition consolidated = t->RecConsolidatedTransition;
    const TTransitionHandlerEvent& e = consolidated->RecHandleTransitionEvent;
    const PParseState to = consolidated->RecToState;
    if (e.Code != FChildEvent.Code || e.Data != self || to->RecStateKind != stExitSubstate ||
        to->RecGrammar != State->RecGrammar || to->RecCompiledTransitions == nullptr)
      return nullptr;
    EndGoesOn = to->RecCompiledTransitions->RecTransition != nullptr;
    sub = t;
  }
  return sub;
}

namespace {

// What a path at State does at the end of the text, as the engine would examine it: true when it
// only ends (SetsTail: after reaching an exit state), false when it goes on or that is not known.
bool EndsAtEof(PParseState State, int Depth, bool& SetsTail) noexcept {
  if (State->RecStateKind == stEnterSubState || State->RecCompiledTransitions == nullptr) return false;
  if (State->RecStateKind == stExitSubstate) SetsTail = true;
  for (const TCompiledTransition* t = State->RecCompiledTransitions; t->RecTransition != nullptr; ++t) {
    const TGuardKind g = t->RecGuardKind;
    if (g == gkFreeRide && t->RecFilter != nullptr && !t->RecFilter->MayStart(0, true)) continue;
    if (g == gkAlternative || g == gkFreeRide) {
      if (!t->RecPassthrough || Depth >= cMaxDispatchDepth ||
          !EndsAtEof(t->RecTransition->RecToState, Depth + 1, SetsTail))
        return false;
    } else if (g == gkEof) {
      return false;
    }
  }
  return true;
}

// The same for an ASCII character, from the state's list for it (see TAsciiDispatch::RecEnds). White
// space entered on a blank leads to one state after it, which the caller looks at with the character
// after the blank.
uint8_t EndsOn(PParseState State, char16_t C, const TDispatchAction* List, PParseState& AfterBlank) noexcept {
  uint8_t ends = State->RecStateKind == stExitSubstate ? cPathEnds | cPathEndsWithSuccess : cPathEnds;
  for (const TDispatchAction* a = List; a->RecTransition != nullptr; ++a) {
    if (a->RecInto != nullptr) {
      if (a->RecInto->RecStateKind == stExitSubstate) ends |= cPathEndsWithSuccess;
      continue;
    }
    const PTransition t = a->RecTransition->RecTransition;
    const PParseState ws = t->RecToState;
    if (C > u' ' || ws->RecStateKind != stEnterSubState || ws->RecGrammar != grWhiteSpace ||
        t->RecConsolidatedTransition == nullptr)
      return 0;
    const PParseState after = t->RecConsolidatedTransition->RecToState;
    if (after->RecStateKind != stIntermediate || after->RecCompiledTransitions == nullptr ||
        (AfterBlank != nullptr && AfterBlank != after))
      return 0;
    AfterBlank = after;
    ends |= cPathEndsAfterBlank;
  }
  return ends;
}

// What QueueAhead may walk in a list for C: its one action, where passthroughs into ordinary states do
// nothing around it and the action only consumes C along a character transition or enters white space
// on a blank as the last thing the state does; else null.
const TCompiledTransition* AheadAction(const TDispatchAction* List, char16_t C) noexcept {
  const TCompiledTransition* only = nullptr;
  for (const TDispatchAction* a = List; a->RecTransition != nullptr; ++a) {
    if (a->RecInto != nullptr) {
      if (a->RecInto->RecStateKind != stIntermediate) return nullptr;
      continue;
    }
    if (only != nullptr) return nullptr;
    only = a->RecTransition;
  }
  if (only == nullptr) return nullptr;
  const PTransition t = only->RecTransition;
  if (only->RecGuardKind == gkWideCharacter || only->RecGuardKind == gkWideCharacterRange)
    return only->RecConsume == ckConsume || only->RecConsume == ckConsumeStateExclusive ? only : nullptr;
  const bool blank = only->RecGuardKind == gkFreeRide && only->RecConsume == ckNoConsume &&
                     only->RecFilter != nullptr && !only->RecPassthrough && C <= u' ' &&
                     t->RecToState->RecGrammar == grWhiteSpace && t->RecConsolidatedTransition != nullptr;
  return blank ? only : nullptr;
}

// Whether nothing after this action of a list does anything: passthroughs into ordinary states, whose
// only work (opening the invocation) is done by then.
bool OnlyNoOpsAfter(const TDispatchAction* A) noexcept {
  for (++A; A->RecTransition != nullptr; ++A)
    if (A->RecInto == nullptr || A->RecInto->RecStateKind != stIntermediate) return false;
  return true;
}

}  // namespace

const TAsciiDispatch* TCodeParser::BuildAsciiDispatch(PParseState State) {
  auto d = std::make_unique<TAsciiDispatch>();
  std::vector<TDispatchAction> lists;
  std::vector<TDispatchAction> list;
  const auto same = [](const TDispatchAction& a, const TDispatchAction& b) {
    return a.RecTransition == b.RecTransition && a.RecInto == b.RecInto;
  };
  for (int c = 0; c < cAsciiDispatchChars; ++c) {
    list.clear();
    AppendDispatchActions(State, static_cast<char16_t>(c), 0, list);
    // A passthrough into an ordinary state does nothing of its own once the invocation is open (the
    // target's actions follow it): it is left out, but for the first action of an enter state's list.
    const std::size_t kept = State->RecStateKind == stEnterSubState ? 1 : 0;
    if (list.size() > kept)
      list.erase(std::remove_if(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end(),
                                [](const TDispatchAction& a) {
                                  return a.RecInto != nullptr && a.RecInto->RecStateKind == stIntermediate;
                                }),
                 list.end());
    list.push_back({nullptr, nullptr});
    // Most characters of a state share their list.
    std::size_t at = 0;
    while (at < lists.size() &&
           !std::equal(list.begin(), list.end(), lists.begin() + static_cast<std::ptrdiff_t>(at),
                       lists.begin() + static_cast<std::ptrdiff_t>(std::min(lists.size(), at + list.size())), same)) {
      while (lists[at].RecTransition != nullptr) ++at;
      ++at;
    }
    if (at == lists.size()) lists.insert(lists.end(), list.begin(), list.end());
    d->RecFirst[c] = static_cast<uint32_t>(at);
  }
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const TCompiledTransition* t = lists[i].RecTransition;
    lists[i].RecEntersLast = t != nullptr && lists[i].RecInto == nullptr && t->RecGuardKind == gkFreeRide &&
                             t->RecConsume == ckNoConsume && t->RecFilter != nullptr && !t->RecPassthrough &&
                             OnlyNoOpsAfter(&lists[i]);
  }
  d->RecLists = std::make_unique<TDispatchAction[]>(lists.size());
  std::copy(lists.begin(), lists.end(), d->RecLists.get());
  if (State->RecStateKind == stEnterSubState && State->RecEventHandler != nullptr &&
      State->RecEventHandler->PassesSingleChild()) {
    auto single = std::make_unique<PTransition[]>(cAsciiDispatchChars);
    auto deferred = std::make_unique<PTransition[]>(cAsciiDispatchChars);
    bool anySingle = false, anyDeferred = false;
    for (int c = 0; c < cAsciiDispatchChars; ++c) {
      bool goesOn = false;
      PTransition sub = SingleSubGrammar(State, &d->RecLists[d->RecFirst[c]], goesOn);
      // Not deferred on #0, which a step at the end of the text records as well.
      if (goesOn && c == 0) sub = nullptr;
      (goesOn ? deferred : single)[c] = sub;
      anySingle |= sub != nullptr && !goesOn;
      anyDeferred |= sub != nullptr && goesOn;
    }
    if (anySingle) d->RecSingleSub = std::move(single);
    if (anyDeferred) d->RecDeferredSub = std::move(deferred);
  }
  d->RecAfterBlank = nullptr;
  for (int c = 0; c < cAsciiDispatchChars; ++c)
    d->RecEnds[c] = EndsOn(State, static_cast<char16_t>(c), &d->RecLists[d->RecFirst[c]], d->RecAfterBlank);
  bool setsTail = false;
  d->RecEndsAtEof =
      EndsAtEof(State, 0, setsTail) ? (setsTail ? cPathEnds | cPathEndsWithSuccess : cPathEnds) : 0;
  if (State->RecStateKind == stIntermediate) {
    auto ahead = std::make_unique<const TCompiledTransition*[]>(cAsciiDispatchChars);
    bool any = false;
    for (int c = 0; c < cAsciiDispatchChars; ++c) {
      ahead[c] = AheadAction(&d->RecLists[d->RecFirst[c]], static_cast<char16_t>(c));
      any |= ahead[c] != nullptr;
    }
    if (any) d->RecAhead = std::move(ahead);
  }
  State->RecAsciiDispatch = d.get();
  FAsciiDispatches.push_back(std::move(d));
  return State->RecAsciiDispatch;
}

// A passthrough transition leaves no trace in the path, so its target is examined at once on the same step.
inline void TCodeParser::Follow(const TCompiledTransition* T, TConsumeKind Consume, PParseState State,
                                PCharacterEventRecord Event, PGrammarContext& Context, PPath Step,
                                bool& NewContextNeeded) {
  if (T->RecPassthrough) {
    if (NewContextNeeded) OpenContext(State, Step, Event, Context, NewContextNeeded);
    ProcessState(T->RecTransition->RecToState, Event, Context, Step);
  } else {
    FollowTransition(T->RecTransition, Step, Event, Consume, State, Context, NewContextNeeded);
  }
}

// Enter states first try what may spare the grammar's own run; a level that lets a sub-grammar stand in
// for it goes on with the sub-grammar's enter state. The transitions are examined apart, so that this
// frequent step (several per operand) stays light.
inline void TCodeParser::ProcessState(PParseState State, PCharacterEventRecord Event, PGrammarContext Context,
                                      PPath Step) {
  if (State->RecStateKind == stEnterSubState && (State = EnterShortcuts(State, Event, Context, Step)) == nullptr)
    return;
  ProcessTransitions(State, Event, Context, Step);
}

// Whether the parse at hand may have an invocation open or ended at an enter state at this character
// (each is what lets a caller join or take one over there).
inline bool TCodeParser::MayTakeOver(PParseState State, int32_t CharIndex) const noexcept {
  return (State->RecOpenParse == FParseSerial && State->RecOpenFurthest >= CharIndex) ||
         State->RecEndedParse == FParseSerial;
}

namespace {

// Whether an enter state whose grammar is known to be lexical or not may spare the grammar's run on C
// before anything is opened (white space, an identifier or token read at once, a bracket that ends a
// designator).
bool OffersShortcut(PParseState State, char16_t C) noexcept {
  return State->RecGrammar == grWhiteSpace || State->RecGrammar == grIdentifier ||
         (State->RecGrammar == grDesignator && C == u'(') || State->RecLexical != 2;
}

}  // namespace

// The walk of EnterShortcuts from State on Event's character for the enter step Step, where it is
// known for the step's guard data; null where the walk is left to the loop.
inline const TEnterChain* TCodeParser::EnterChain(PParseState State, PCharacterEventRecord Event,
                                                  PPath Step) {
  const PTransition enter = Step->RecTransition;
  const TAsciiDispatch* d = State->RecAsciiDispatch;
  const char16_t c = Event->RecChar;
  // Only levels that pass on to a sub-grammar begin a chain.
  if (d == nullptr || (d->RecSingleSub == nullptr && d->RecDeferredSub == nullptr) ||
      FRegisterBestMatchingPath || Event->RecEventType != ctCharacter || c >= cAsciiDispatchChars ||
      enter == nullptr || enter->RecToState != State || Step->RecChar != c ||
      enter->RecConsolidatedTransition == nullptr)
    return nullptr;
  const uint8_t of = d->RecEnterChainOf[c];
  const TEnterChain* chain =
      of != 0 ? &d->RecEnterChains[of - 1] : BuildEnterChain(State, c, enter->RecGuardData);
  return chain != nullptr && chain->RecGuard == enter->RecGuardData ? chain : nullptr;
}

// The loop of EnterShortcuts, walked with what the network alone decides: a level that may offer a
// shortcut ends the chain; one whose facts are not known yet leaves the chain unmade (null).
const TEnterChain* TCodeParser::BuildEnterChain(PParseState State, char16_t C, PGuardData Guard) {
  const TAsciiDispatch* d = State->RecAsciiDispatch;
  TEnterChain made{Guard, nullptr, {}, 0, false};
  for (PParseState s = State;;) {
    if (s->RecLexical == 0 || s->RecAsciiDispatch == nullptr) return nullptr;
    if (OffersShortcut(s, C) || made.RecCount == cMaxEnterChainLevels) {
      made.RecEnd = s;
      break;
    }
    const TAsciiDispatch* sd = s->RecAsciiDispatch;
    PTransition sub = sd->RecSingleSub != nullptr ? sd->RecSingleSub[C] : nullptr;
    if (sub == nullptr || sub->RecGuardData != Guard)
      sub = sd->RecDeferredSub != nullptr && s == State ? sd->RecDeferredSub[C] : nullptr;
    if (sub == nullptr || sub->RecGuardData != Guard) {
      made.RecEnd = s;
      made.RecEndsWalk = true;
      break;
    }
    made.RecLevels[made.RecCount++] = s;
    s = sub->RecToState;
  }
  // At most one walk per character: the numbers fit.
  std::vector<TEnterChain>& chains = d->RecEnterChains;
  auto found = std::find(chains.begin(), chains.end(), made);
  if (found == chains.end()) found = chains.insert(chains.end(), made);
  d->RecEnterChainOf[C] = static_cast<uint8_t>(found - chains.begin() + 1);
  return &*found;
}

PParseState TCodeParser::EnterShortcuts(PParseState State, PCharacterEventRecord Event, PGrammarContext Context,
                                        PPath Step) {
  // The levels the walk would pass on from are passed at once, unless the parse may have an
  // invocation there to join or take over.
  if (const TEnterChain* chain = EnterChain(State, Event, Step)) {
    const int32_t at = Event->RecCharIndex;
    int i = 0;
    while (i < chain->RecCount && !MayTakeOver(chain->RecLevels[i], at)) ++i;
    if (i < chain->RecCount) {
      State = chain->RecLevels[i];
    } else {
      State = chain->RecEnd;
      if (chain->RecEndsWalk && !MayTakeOver(State, at)) return State;
    }
  }
  for (;;) {
    if (State->RecGrammar == grWhiteSpace && SkipSingleWhiteSpace(Event, Context, Step->RecTransition, Step->RecPrev))
      return nullptr;
    if (State->RecGrammar == grIdentifier && ReadWholeIdentifier(State, Event, Context, Step)) return nullptr;
    if (State->RecGrammar == grDesignator && Event->RecChar == u'(' && BracketEndsDesignator(State, Event))
      return nullptr;
    if ((State->RecLexical == 0 ? IsLexical(State) || State->RecLexical == 3 : State->RecLexical != 2) &&
        ReadWholeToken(State, Event, Context, Step))
      return nullptr;
    TParseState::TOpenInvocation* open = OpenSlotAt(State, Event->RecCharIndex);
    // An ended invocation is taken over where its slot has gone too: callers that come back to a
    // character one after another, each once the level below has ended, would otherwise run it again.
    if (open != nullptr ? (open->RecInvocation != nullptr ? JoinOpenInvocation(State, *open, Event, Context, Step)
                                                          : ReuseEndedInvocation(State, Event, Context, Step))
                        : State->RecEndedParse == FParseSerial &&
                              ReuseEndedInvocation(State, Event, Context, Step))
      return nullptr;
    if (State->RecAsciiDispatch == nullptr) return State;
    // The grammar's only way on is one sub-grammar straight to its end: that invocation stands in for it.
    if (State->RecAsciiDispatch->RecSingleSub != nullptr)
      if (PParseState into = SingleSubGrammarInto(State, Event, Step)) {
        State = into;
        continue;
      }
    // The same where the grammar may go on after it: its own invocation is opened once it does.
    if (State->RecAsciiDispatch->RecDeferredSub != nullptr && Step->RecTransition != nullptr &&
        Step->RecTransition->RecToState == State)
      if (const PTransition sub = DeferredSub(Step)) {
        State = sub->RecToState;
        continue;
      }
    return State;
  }
}

void TCodeParser::ProcessTransitions(PParseState State, PCharacterEventRecord Event, PGrammarContext Context,
                                     PPath Step) {
  const bool isEnterState = State->RecStateKind == stEnterSubState;
  bool newContextNeeded = isEnterState;
  if (State->RecStateKind == stExitSubstate &&
      (Context->RecSucceedingEvent == nullptr || Context->RecSucceedingEvent->RecCharIndex < Event->RecCharIndex))
    FGrammarContextRecordAllocater->SetPathTail(Context, Step, Event);

  const TCompiledTransition* t = State->RecCompiledTransitions;
  if (t == nullptr) return;  // a state made after the network was complete takes no part
  if (Event->RecEventType == ctCharacter && Event->RecChar < cAsciiDispatchChars) {
    const TAsciiDispatch* d = State->RecAsciiDispatch;
    if (d == nullptr) d = BuildAsciiDispatch(State);
    for (const TDispatchAction* a = &d->RecLists[d->RecFirst[Event->RecChar]]; a->RecTransition != nullptr; ++a) {
      if (a->RecInto == nullptr) {
        const TCompiledTransition* t = a->RecTransition;
        if (a->RecEntersLast && FBringToActiveFrontQR.RecHead == nullptr) {
          // The last thing this state does is enter a sub-grammar, whose enter step would be examined
          // next: it is examined here, without the round through the queue.
          if (newContextNeeded) OpenContext(State, Step, Event, Context, newContextNeeded);
          // White space of one blank needs no enter step at all: its caller goes on after it.
          if (t->RecTransition->RecToState->RecGrammar == grWhiteSpace &&
              SkipSingleWhiteSpace(Event, Context, t->RecTransition, Step))
            break;
          PPath enter = FPathRecordAllocater->ExtendPath(Step, t->RecTransition, Event->RecCharIndex, Event->RecChar);
          enter->RecActiveCount = 1;
          TPathRecordAllocater::AddRef(enter);
          try {
            ProcessState(t->RecTransition->RecToState, Event, Context, enter);
            // The walk of its death stops at once: this examination keeps Step active (and referenced).
            if (--enter->RecActiveCount == 0) {
              if (FRegisterBestMatchingPath) DeactivatePath(enter, Context);
              else --Step->RecActiveCount;
            }
          } catch (...) {
            FPathRecordAllocater->ReleaseRef(enter);  // what the queue would have held
            throw;
          }
          FPathRecordAllocater->ReleaseRefBeforeHeld(enter);
          break;
        }
        Follow(t, t->RecConsume, State, Event, Context, Step, newContextNeeded);
        continue;
      }
      // What examining the passthrough's target would do before its own transitions (never an enter state).
      if (newContextNeeded) OpenContext(State, Step, Event, Context, newContextNeeded);
      if (a->RecInto->RecStateKind == stExitSubstate &&
          (Context->RecSucceedingEvent == nullptr || Context->RecSucceedingEvent->RecCharIndex < Event->RecCharIndex))
        FGrammarContextRecordAllocater->SetPathTail(Context, Step, Event);
    }
  } else if (Event->RecEventType == ctCharacter) {
    const char16_t c = Event->RecChar;
    bool matched = false;
    for (; t->RecTransition != nullptr; ++t) {
      switch (t->RecGuardKind) {
        case gkWideCharacter:
        case gkWideCharacterRange:
          if (c < t->RecLow || c > t->RecHigh) continue;
          matched = true;
          FollowTransition(t->RecTransition, Step, Event, t->RecConsume, State, Context, newContextNeeded);
          if (t->RecConsume >= ckConsumeStateExclusive) goto done;
          continue;
        case gkAlternative:
          if (!matched) Follow(t, t->RecConsume, State, Event, Context, Step, newContextNeeded);
          continue;
        case gkFreeRide:
          if (t->RecFilter != nullptr && !t->RecFilter->MayStart(c, false)) continue;
          Follow(t, t->RecConsume, State, Event, Context, Step, newContextNeeded);
          continue;
        default:
          continue;
      }
    }
  } else {
    for (; t->RecTransition != nullptr; ++t) {
      const TGuardKind g = t->RecGuardKind;
      if (g == gkFreeRide && t->RecFilter != nullptr && !t->RecFilter->MayStart(0, true)) continue;
      if (g == gkAlternative || g == gkFreeRide)
        Follow(t, ckNoConsume, State, Event, Context, Step, newContextNeeded);
      else if (g == gkEof)
        FollowTransition(t->RecTransition, Step, Event, ckNoConsume, State, Context, newContextNeeded);
    }
  }
done:
  // An invocation whose every path ended on its enter step (only passthroughs were followed) has no step
  // of its own whose death would close it: it is closed here, the enter step's own activity still held.
  if (isEnterState && !newContextNeeded && Step->RecActiveCount == 1) {
    ConsolidateContext(Context);
    CloseAliases(Context);
    FGrammarContextRecordAllocater->ReleaseRefChk(Context);
  }
}

// An invocation of a grammar whose handler passes a single child up, that can only enter one sub-grammar
// from its start on this character and ends right after it, succeeds with that sub-grammar's element
// exactly when the sub-grammar does, at the same character. So the sub-grammar's invocation is opened on
// the grammar's own enter step instead: its success continues the caller directly. Not where the
// sub-grammar would see other guard data than the grammar, nor for error reports (which trace every
// invocation); the sub-grammar's enter state, else null.
PParseState TCodeParser::SingleSubGrammarInto(PParseState State, PCharacterEventRecord Event,
                                              PPath Step) const noexcept {
  const PTransition enter = Step->RecTransition;
  if (FRegisterBestMatchingPath || Event->RecEventType != ctCharacter || Event->RecChar >= cAsciiDispatchChars ||
      enter == nullptr || enter->RecConsolidatedTransition == nullptr)
    return nullptr;
  const PTransition sub = State->RecAsciiDispatch->RecSingleSub[Event->RecChar];
  return sub != nullptr && sub->RecGuardData == enter->RecGuardData ? sub->RecToState : nullptr;
}

// An operand level (a term, a simple expression, an expression) entered where it can only begin with one
// sub-grammar, whose element it passes up when nothing follows, lets that sub-grammar's invocation stand
// in for its own, as a single-child level does: most operands have no operator after them, and their
// level would open, note the child's success and end. Where something does follow, the level's
// invocation is opened after the fact, when the child succeeds (see Continuation). Whether a level was
// deferred is worked out from its enter step alone, so that every place that continues a caller tells
// the same. Not for error reports, which trace every invocation. The sub-grammar's enter transition,
// else null.
PTransition TCodeParser::DeferredSub(PPath EnterStep) const noexcept {
  const PTransition enter = EnterStep->RecTransition;
  if (FRegisterBestMatchingPath || enter == nullptr || enter->RecConsolidatedTransition == nullptr ||
      EnterStep->RecChar >= cAsciiDispatchChars)
    return nullptr;
  const TAsciiDispatch* d = enter->RecToState->RecAsciiDispatch;
  if (d == nullptr || d->RecDeferredSub == nullptr) return nullptr;
  const PTransition sub = d->RecDeferredSub[EnterStep->RecChar];
  return sub != nullptr && sub->RecGuardData == enter->RecGuardData ? sub : nullptr;
}

// A success of the grammar of State at At, made by an invocation that EnterStep opened, continues the
// caller of EnterStep's level; where the level was deferred and may go on at At (or the success has no
// element to pass up, or At is not known yet: null), the level's invocation is opened now, with the
// success as its first child.
inline TCodeParser::TContinuation TCodeParser::Continuation(PParseState State, PPath EnterStep,
                                                            PGrammarContext Caller, PCodeElement Element,
                                                            PCharacterEventRecord At) {
  const PTransition enter = EnterStep->RecTransition;
  if (enter->RecToState != State)
    if (const PTransition sub = DeferredSub(EnterStep)) {
      const PTransition inner = sub->RecConsolidatedTransition;
      bool setsTail = false;
      if (Element == nullptr || At == nullptr || !EndsAt(inner->RecToState, At, setsTail) || !setsTail)
        return {inner, EnterStep, OpenDeferredLevel(EnterStep, Caller)};
    }
  return {enter->RecConsolidatedTransition, EnterStep->RecPrev, Caller};
}

// The invocation of the deferred level EnterStep entered, opened after the fact in Caller.
PGrammarContext TCodeParser::OpenDeferredLevel(PPath EnterStep, PGrammarContext Caller) {
  const PTransition enter = EnterStep->RecTransition;
  const PParseState level = enter->RecToState;
  return FGrammarContextRecordAllocater->New(Caller, EnterStep, enter->RecExitTransition,
                                             level->RecEventHandler, level->RecGrammar, level);
}

namespace {

// The most characters QueueAhead walks over at once.
constexpr int32_t cMaxAheadChars = 64;

}  // namespace

// One blank or control character is a whole white space item; when the character after it can begin
// none (nor a line comment: "/" is left to the grammar where a second "/" may follow), the invocation
// would consume just that one and succeed on the next character with an element no caller reads. So
// the caller's path goes on there at once, as the consolidated step the invocation would have made.
bool TCodeParser::SkipSingleWhiteSpace(PCharacterEventRecord Event, PGrammarContext Context, PTransition Enter,
                                       PPath Caller) {
  if (FRegisterBestMatchingPath || Event->RecEventType != ctCharacter || Event->RecChar > u' ' ||
      Enter == nullptr || Enter->RecConsolidatedTransition == nullptr)
    return false;
  PCharacterEventRecord next = Event->RecNext;
  int32_t nextIndex = Event->RecCharIndex + 1;
  char16_t nextChar = 0;
  bool atEnd;
  if (next != nullptr) {
    nextIndex = next->RecCharIndex;
    atEnd = next->RecEventType != ctCharacter;
    if (!atEnd) nextChar = next->RecChar;
  } else {
    const int32_t at = nextIndex - FChunkStart;
    if (FChunk == nullptr || at <= 0 || at > FChunkCount) return false;
    atEnd = at == FChunkCount;
    if (atEnd && !FChunkIsLast) return false;  // the next chunk is not known yet
    if (!atEnd) nextChar = FChunk[at];
  }
  if (!atEnd && MayGoOnWithWhiteSpace(nextChar, nextIndex)) return false;
  const PTransition consolidated = Enter->RecConsolidatedTransition;
  PPath p = FPathRecordAllocater->ExtendPath(Caller, consolidated, nextIndex, nextChar);
  if (next == nullptr) {
    QueueAhead(p, consolidated->RecToState, Context, nextIndex);
    return true;
  }
  ++p->RecActiveCount;
  FQueuedStateRecordAllocater->New(p, consolidated->RecToState, Context, next, FBringToActiveFrontQR);
  return true;
}

// A step that goes on at the character At, which no event stands for yet, is queued for it. Where the
// text at hand shows what its state does there, and that is only to consume the character along its one
// transition (an operator) or to go past a single blank as SkipSingleWhiteSpace does, the steps those
// would make are made here, as the engine would make them, and the last one waits out their characters
// in the queue in the place of the first: an operator and the blanks around it take no round through
// the queue. Only ordinary states are walked, so that no invocation is opened, joined or ended early.
void TCodeParser::QueueAhead(PPath Step, PParseState State, PGrammarContext Context, int32_t At) {
  int32_t passed = 0;
  // The chunk stays as it is meanwhile; kept at hand across the calls below.
  const char16_t* const chunk = FChunk;
  const int32_t chunkStart = FChunkStart;
  const int32_t chunkCount = FChunkCount;
  while (passed < cMaxAheadChars && chunk != nullptr) {
    const int32_t i = At - chunkStart;
    if (i < 0 || i >= chunkCount) break;
    const char16_t c = chunk[i];
    if (c >= cAsciiDispatchChars) break;
    // Only ordinary states have what they do ahead worked out (RecAhead).
    const TAsciiDispatch* d = State->RecAsciiDispatch;
    if (d == nullptr) {
      if (State->RecStateKind != stIntermediate || State->RecCompiledTransitions == nullptr) break;
      d = BuildAsciiDispatch(State);
    }
    if (d->RecAhead == nullptr) break;
    const TCompiledTransition* only = d->RecAhead[c];
    if (only == nullptr) break;
    const PTransition t = only->RecTransition;
    if (only->RecGuardKind != gkFreeRide) {
      Step = FPathRecordAllocater->ExtendPath(Step, t, At, c);
      State = t->RecToState;
      ++At;
      ++passed;
      continue;
    }
    // White space of one blank, before a character that cannot go on with it (the text after the blank
    // must be at hand).
    if (i + 1 == chunkCount && !FChunkIsLast) break;
    const char16_t n = i + 1 < chunkCount ? chunk[i + 1] : char16_t(0);
    if (i + 1 < chunkCount && MayGoOnWithWhiteSpace(n, At + 1)) break;
    Step = FPathRecordAllocater->ExtendPath(Step, t->RecConsolidatedTransition, At + 1, n);
    State = t->RecConsolidatedTransition->RecToState;
    ++At;
    ++passed;
  }
  Wait(Step, State, Context, passed);
}

// A "/" begins a line comment only with a second one after it; unknown where the text after it is not
// read yet.
bool TCodeParser::MayBeginComment(int32_t SlashIndex) const noexcept {
  const int32_t i = SlashIndex + 1 - FChunkStart;
  if (FChunk == nullptr || i <= 0 || i > FChunkCount) return true;
  if (i == FChunkCount) return !FChunkIsLast;
  return FChunk[i] == u'/';
}

// Whether white space may go on at C, the character at At: another blank, a "{" comment or a "//" one.
bool TCodeParser::MayGoOnWithWhiteSpace(char16_t C, int32_t At) const noexcept {
  return C <= u' ' || C == u'{' || (C == u'/' && MayBeginComment(At));
}

namespace {

constexpr TCharSet cIdentifierStart = CharSetOf({{'A', 'Z'}, {'_', '_'}, {'a', 'z'}});
constexpr TCharSet cIdentifierRest = CharSetOf({{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}});

bool InSet(const TCharSet& Set, char16_t C) noexcept {
  return C < 256 && Set.Contains(static_cast<uint8_t>(C));
}

// cIdentifierRest as one flag per ASCII character, for the scan of a whole identifier.
constexpr auto cIdentifierRestFlags = [] {
  std::array<bool, cAsciiDispatchChars> flags{};
  for (int c = 0; c < cAsciiDispatchChars; ++c) flags[c] = cIdentifierRest.Contains(static_cast<uint8_t>(c));
  return flags;
}();
static_assert([] {
  for (int c = cAsciiDispatchChars; c < 256; ++c)
    if (cIdentifierRest.Contains(static_cast<uint8_t>(c))) return false;
  return true;
}());

// Where the identifier characters of Chunk from From on end (Count at the end of the chunk).
int32_t IdentifierEnd(const char16_t* Chunk, int32_t From, int32_t Count) noexcept {
  while (From < Count && Chunk[From] < cAsciiDispatchChars && cIdentifierRestFlags[Chunk[From]]) ++From;
  return From;
}

}  // namespace

// An identifier ends at the first character that cannot go on with it, and its invocation would then
// succeed with the element made of its characters, or fail on a reserved word its guard refuses. Where
// the chunk at hand holds that end (or the text ends with the chunk), the element is made here and the
// caller's consolidated step waits out the identifier's remaining characters in the queue, in the place
// the invocation's own path would have had.
bool TCodeParser::ReadWholeIdentifier(PParseState State, PCharacterEventRecord Event, PGrammarContext Context,
                                      PPath Step) {
  const PTransition enter = Step->RecTransition;
  if (FRegisterBestMatchingPath || Event->RecNext != nullptr || Event->RecEventType != ctCharacter ||
      enter == nullptr || enter->RecConsolidatedTransition == nullptr || FChunk == nullptr)
    return false;
  const int32_t first = Event->RecCharIndex - FChunkStart;
  if (first < 0 || first >= FChunkCount || !InSet(cIdentifierStart, FChunk[first])) return false;
  const int32_t end = IdentifierEnd(FChunk, first + 1, FChunkCount);
  if (end == FChunkCount && !FChunkIsLast) return false;  // the identifier may go on in the next chunk
  auto* handler = static_cast<TIdentifierHandler*>(State->RecEventHandler);
  const PCodeElement element = handler->IdentifierElement(
      std::u16string_view(FChunk + first, static_cast<std::size_t>(end - first)), enter->RecGuardData);
  if (element == nullptr) return true;  // the invocation fails: the caller's path ends here
  TCodeElementRecordAllocater::AddRef(element);
  ContinueAfterToken(State, Step, Context, element, end, end - first - 1);
  return true;
}

namespace {

// The longest token read at once; a longer one runs through the queue.
constexpr int32_t cMaxTokenSteps = 64;

// What a lone path at State does at the end of the text: 1 it succeeds, 0 it dies, -1 it does more
// than one thing or something else.
int EofOutcome(PParseState State, int Depth) noexcept {
  if (State->RecStateKind == stExitSubstate)
    return State->RecCompiledTransitions->RecTransition == nullptr ? 1 : -1;
  int outcome = 0;
  for (const TCompiledTransition* t = State->RecCompiledTransitions; t->RecTransition != nullptr; ++t) {
    switch (t->RecGuardKind) {
      case gkWideCharacter:
      case gkWideCharacterRange: continue;
      case gkAlternative:
      case gkFreeRide: {
        if (t->RecGuardKind == gkFreeRide && t->RecFilter != nullptr && !t->RecFilter->MayStart(0, true)) continue;
        if (!t->RecPassthrough || Depth >= cMaxDispatchDepth) return -1;
        const int r = EofOutcome(t->RecTransition->RecToState, Depth + 1);
        if (r < 0 || (r == 1 && outcome == 1)) return -1;
        outcome |= r;
        continue;
      }
      default: return -1;
    }
  }
  return outcome;
}

}  // namespace

namespace {

// An exit state that a path reaching it only ends at.
bool EndsEmpty(PParseState State) noexcept {
  return State->RecStateKind == stExitSubstate && State->RecCompiledTransitions != nullptr &&
         State->RecCompiledTransitions->RecTransition == nullptr;
}

}  // namespace

TTokenListOutcome TCodeParser::WideTokenOutcome(PParseState State, char16_t C) noexcept {
  const TCompiledTransition* followed = nullptr;
  for (const TCompiledTransition* t = State->RecCompiledTransitions;
       t != nullptr && t->RecTransition != nullptr; ++t) {
    switch (t->RecGuardKind) {
      case gkWideCharacter:
      case gkWideCharacterRange:
        if (C < t->RecLow || C > t->RecHigh) continue;
        if (followed != nullptr || (t->RecConsume != ckConsume && t->RecConsume != ckConsumeStateExclusive))
          return {nullptr, cTokenListFails};
        followed = t;
        if (t->RecConsume == ckConsumeStateExclusive) return {followed, 0};
        continue;
      case gkAlternative:
        if (followed == nullptr) return {nullptr, cTokenListFails};
        continue;
      case gkFreeRide:
        if (t->RecFilter != nullptr && !t->RecFilter->MayStart(C, false)) continue;
        return {nullptr, cTokenListFails};
      default: continue;
    }
  }
  return {followed, 0};
}

uint32_t TCodeParser::PathRecordsTaken() const noexcept { return FPathRecordAllocater->TakenRecords(); }

bool TCodeParser::IsLexical(PParseState EnterState) const {
  if (EnterState->RecLexical == 0) {
    // Not lexical while this is worked out: a grammar that enters itself enters a sub-grammar.
    EnterState->RecLexical = 2;
    // Every state the grammar reaches before its end; a free ride with a first-character filter is a
    // sub-grammar's enter transition.
    std::vector<PParseState> seen{EnterState};
    bool lexical = true, entersIdentifier = false, entersTokensOnly = true;
    for (std::size_t i = 0; i < seen.size() && EnterState->RecCompiledTransitions != nullptr; ++i) {
      const PParseState s = seen[i];
      if (s->RecCompiledTransitions == nullptr) lexical = false;
      if (s->RecStateKind == stExitSubstate || s->RecCompiledTransitions == nullptr) continue;
      for (const TCompiledTransition* t = s->RecCompiledTransitions; t->RecTransition != nullptr; ++t) {
        const PParseState to = t->RecTransition->RecToState;
        if (t->RecFilter != nullptr || to->RecStateKind == stEnterSubState) {
          lexical = false;
          entersIdentifier |= to->RecGrammar == grIdentifier;
          entersTokensOnly = entersTokensOnly && (to->RecGrammar == grIdentifier || to->RecGrammar == grWhiteSpace ||
                                                  (to->RecStateKind == stEnterSubState && IsLexical(to)));
          // The sub-grammar's success goes on from the target of its consolidated transition.
          if (t->RecTransition->RecConsolidatedTransition == nullptr) continue;
          const PParseState after = t->RecTransition->RecConsolidatedTransition->RecToState;
          if (std::find(seen.begin(), seen.end(), after) == seen.end()) seen.push_back(after);
          continue;
        }
        if (std::find(seen.begin(), seen.end(), to) == seen.end()) seen.push_back(to);
      }
    }
    // A grammar that enters tokens only (a quoted string, whose character codes are natural numbers) is
    // walked too: the path at hand may enter none.
    EnterState->RecLexical = EnterState->RecCompiledTransitions == nullptr ? 2
                             : lexical                                     ? 1
                             : entersIdentifier || entersTokensOnly        ? 3
                                                                           : 2;
  }
  return EnterState->RecLexical == 1;
}

// What a lone path does with a state's list for a character, as ReadWholeToken reads it: the one
// transition it follows, whether it ends there, whether the list enters a sub-grammar, or that the
// token cannot be read at once. At is the character's place in the chunk; -1 where only what holds at
// every place is asked (cTokenListAtWord where a reserved word at the place decides).
TTokenListOutcome TCodeParser::ExamineTokenList(const TDispatchAction* List, int32_t At) {
  TTokenListOutcome r{nullptr, 0};
  for (const TDispatchAction* a = List; a->RecTransition != nullptr; ++a) {
    if (a->RecInto != nullptr) {
      if (a->RecInto->RecStateKind == stExitSubstate) r.RecFlags |= cTokenListEnds;
      continue;
    }
    const TCompiledTransition* t = a->RecTransition;
    // A character the path may end before (an integer before "..", say) without a handler: a success
    // here, as the step to the grammar's end would note it.
    if (t->RecConsume == ckNoConsume && (t->RecGuardKind == gkWideCharacter || t->RecGuardKind == gkWideCharacterRange) &&
        !t->RecTransition->RecHandleTransitionEvent && EndsEmpty(t->RecTransition->RecToState)) {
      r.RecFlags |= cTokenListEnds;
      continue;
    }
    // A reserved-word recogniser succeeds only on a whole acceptable word ("inherited" before a name
    // that begins with "i"): where the word at hand is none, it would die without a trace.
    if (t->RecFilter != nullptr) r.RecFlags |= cTokenListFiltered;
    if (t->RecFilter != nullptr && t->RecTransition->RecToState->RecGrammar == grReservedWord) {
      if (At < 0) return {nullptr, cTokenListAtWord};
      if (!IsAcceptableWordAt(At, t->RecTransition->RecGuardData)) continue;
    }
    if (r.RecConsume != nullptr) return {nullptr, cTokenListFails};
    if (t->RecFilter != nullptr) {
      // A sub-grammar's enter transition.
      if (t->RecGuardKind != gkFreeRide || t->RecConsume != ckNoConsume ||
          t->RecTransition->RecConsolidatedTransition == nullptr)
        return {nullptr, cTokenListFails};
    } else if (t->RecGuardKind == gkAlternative || t->RecGuardKind == gkFreeRide) {
      // A step on the same character (a reserved word's ending, which its handler notes), unless a
      // success is noted here too: the engine keeps the first success at a character.
      if (t->RecConsume != ckNoConsume || t->RecTransition->RecToState->RecStateKind == stEnterSubState)
        return {nullptr, cTokenListFails};
    } else if (t->RecConsume == ckNoConsume ||
               (t->RecGuardKind != gkWideCharacter && t->RecGuardKind != gkWideCharacterRange)) {
      return {nullptr, cTokenListFails};
    }
    r.RecConsume = t;
  }
  return r;
}

// The outcome of each of a state's lists, worked out once, when a token is first read through it; and
// after them what a lone path does at the end of the text (cTokenListEnds where it succeeds,
// cTokenListFails where it does more than one thing or something else).
void TCodeParser::BuildTokenLists(PParseState State, const TAsciiDispatch& Dispatch) {
  auto lists = std::make_unique<TTokenListOutcome[]>(cAsciiDispatchChars + 1);
  for (int c = 0; c < cAsciiDispatchChars; ++c) lists[c] = ExamineTokenList(&Dispatch.RecLists[Dispatch.RecFirst[c]], -1);
  const int atEof = EofOutcome(State, 0);
  lists[cAsciiDispatchChars] = {nullptr, static_cast<uint8_t>(atEof < 0    ? cTokenListFails
                                                              : atEof == 1 ? cTokenListEnds
                                                                           : 0)};
  Dispatch.RecTokenLists = std::move(lists);
}

// A grammar without sub-grammars whose paths, from where it is entered, never split into two that both
// go on reading: the one path is followed along the chunk at hand, its furthest success noted as the
// engine would, and the success replayed through the grammar's handler from steps made on the stack.
// The caller's consolidated step then waits out the token's characters in the queue. Characters the
// path loops on alike make one step, whatever their number (a long string literal). Anything else (a
// second path, a character outside ASCII that the state does more with than follow one character
// transition, more steps than the stack holds, a token longer than the chunk can show) leaves the
// grammar to run as usual, before anything has been done.
//
// The same for a grammar that enters identifiers (a designator): along the one path an identifier is
// read at once as ReadWholeIdentifier reads it, and white space of one blank skipped as
// SkipSingleWhiteSpace skips it, each as the consolidated step the engine would make; any other
// sub-grammar leaves the grammar to run as usual. So a name followed by an operator opens no designator
// invocation, which would only look for a selector after it and end.
bool TCodeParser::ReadWholeToken(PParseState State, PCharacterEventRecord Event, PGrammarContext Context,
                                 PPath Step) {
  const PTransition enter = Step->RecTransition;
  if (FRegisterBestMatchingPath || Event->RecNext != nullptr || Event->RecEventType != ctCharacter ||
      enter == nullptr || enter->RecConsolidatedTransition == nullptr || FChunk == nullptr)
    return false;
  // The chunk stays as it is while the token is read; kept at hand across the calls below.
  const char16_t* const chunk = FChunk;
  const int32_t chunkStart = FChunkStart;
  const int32_t chunkCount = FChunkCount;
  const int32_t start = Event->RecCharIndex - chunkStart;
  if (start < 0 || start >= chunkCount) return false;
  TPath steps[cMaxTokenSteps];
  int32_t stepEnds[cMaxTokenSteps];  // where in the chunk the text after each step begins
  // The steps that stand for an identifier, in order, with the transition that enters it.
  struct {
    int32_t RecStep;
    PTransition RecEnter;
  } identifiers[cMaxTokenSteps];
  int32_t identifierCount = 0;
  TTokenRun runs[cMaxTokenSteps];
  int32_t runCount = 0;
  int32_t count = 0;
  int32_t success = -1;  // the steps of the furthest success so far
  int32_t at = start;
  PParseState s = State;
  // The identifier elements the steps hold (one reference each), given back however the read ends.
  class TStepElements {
   public:
    explicit TStepElements(TCodeElementRecordAllocater& APool) noexcept : Pool(APool) {}
    ~TStepElements() {
      for (int32_t i = 0; i < Count; ++i) Pool.ReleaseRef(Items[i]);
    }
    TCodeElementRecordAllocater& Pool;
    PCodeElement Items[cMaxTokenSteps];
    int32_t Count = 0;
  } held(*FConsolidatedElementRecordAllocater);
  for (;;) {
    if (s->RecStateKind == stExitSubstate) {
      if (s->RecCompiledTransitions->RecTransition != nullptr) return false;
      success = count;
      break;
    }
    const bool atEnd = at == chunkCount;
    const char16_t c = atEnd ? char16_t(0) : chunk[at];
    if (atEnd && !FChunkIsLast) return false;
    const TAsciiDispatch* d = s->RecAsciiDispatch;
    if (d == nullptr) d = BuildAsciiDispatch(s);
    if (d->RecTokenLists == nullptr) BuildTokenLists(s, *d);
    if (atEnd) {
      const uint8_t flags = d->RecTokenLists[cAsciiDispatchChars].RecFlags;
      if (flags & cTokenListFails) return false;
      if (flags & cTokenListEnds) success = count;
      break;
    }
    const bool ascii = c < cAsciiDispatchChars;
    TTokenListOutcome outcome = ascii ? d->RecTokenLists[c] : WideTokenOutcome(s, c);
    if (outcome.RecFlags & cTokenListAtWord) outcome = ExamineTokenList(&d->RecLists[d->RecFirst[c]], at);
    if (outcome.RecFlags & cTokenListFails) return false;
    const TCompiledTransition* const consume = outcome.RecConsume;
    const bool ends = (outcome.RecFlags & cTokenListEnds) != 0;
    // The list enters a sub-grammar (what it does may depend on the position).
    const bool filtered = (outcome.RecFlags & cTokenListFiltered) != 0;
    if (ends) success = count;
    if (consume == nullptr) break;
    if (ends && consume->RecFilter == nullptr && consume->RecConsume == ckNoConsume) return false;
    if (count == cMaxTokenSteps) return false;
    const PTransition taken = consume->RecTransition;
    const PPath prev = count > 0 ? &steps[count - 1] : Step;
    if (consume->RecFilter == nullptr) {
      if (consume->RecConsume == ckConsumeExclusiveMarkAdvance) {
        // Only a success after this character counts (in which order the two would be seen is not settled).
        if (ends) return false;
        success = -1;
      }
      steps[count] = {prev, &steps[count + 1], taken, nullptr, nullptr, nullptr, 0, 0, chunkStart + at, c};
      if (consume->RecConsume == ckNoConsume) {
        // The step stays on this character; the state it leads to reads it.
        stepEnds[count++] = at;
        s = taken->RecToState;
        continue;
      }
      stepEnds[count++] = ++at;
      if (taken->RecToState == s && !filtered && consume->RecConsume != ckConsumeExclusiveMarkAdvance &&
          outcome.RecFlags == 0) {
        // A character the state loops on without a success between (the plain characters of a quoted
        // string): the characters after it that the state follows alike make one step with it, however
        // many, which hands its handler the whole run. A long literal so costs no step per character.
        const auto alike = [&](char16_t n) {
          const TTokenListOutcome o = n < cAsciiDispatchChars ? d->RecTokenLists[n] : WideTokenOutcome(s, n);
          return o.RecConsume == consume && o.RecFlags == 0;
        };
        const int32_t first = at - 1;
        while (at < chunkCount && alike(chunk[at])) ++at;
        if (at - first > 1) {
          runs[runCount++] = {&steps[count - 1], chunk + first, at - first};
          stepEnds[count - 1] = at;
        }
      } else if (taken->RecToState == s && !filtered &&
                 consume->RecConsume != ckConsumeExclusiveMarkAdvance && ascii) {
        // A character the state loops on (a digit): the characters after it that share its list do the same.
        const uint32_t list = d->RecFirst[c];
        for (char16_t n; at < chunkCount && (n = chunk[at]) < cAsciiDispatchChars && d->RecFirst[n] == list;) {
          if (count == cMaxTokenSteps) return false;
          if (ends) success = count;
          steps[count] = {&steps[count - 1], &steps[count + 1], taken, nullptr, nullptr, nullptr, 0, 0, chunkStart + at, n};
          stepEnds[count++] = ++at;
        }
      }
      s = taken->RecToState;
      continue;
    }
    // A sub-grammar entered here, read at once or not at all.
    const PParseState into = taken->RecToState;
    const PTransition consolidated = taken->RecConsolidatedTransition;
    int32_t end = at + 1;
    if (into->RecGrammar == grIdentifier) {
      if (!InSet(cIdentifierStart, c)) return false;
      end = IdentifierEnd(chunk, end, chunkCount);
      if (end == chunkCount && !FChunkIsLast) return false;
    } else if (into->RecGrammar == grWhiteSpace && c <= u' ') {
      // One blank, unless a comment or more white space follows ("/" not followed by "/" is an operator).
      if (end == chunkCount ? !FChunkIsLast : MayGoOnWithWhiteSpace(chunk[end], chunkStart + end)) return false;
    } else {
      return false;
    }
    steps[count] = {prev, &steps[count + 1], consolidated, nullptr, nullptr, nullptr, 0, 0, chunkStart + end,
                    end < chunkCount ? chunk[end] : char16_t(0)};
    // An identifier's element is made once the read is known to succeed.
    if (into->RecGrammar == grIdentifier) identifiers[identifierCount++] = {count, taken};
    stepEnds[count++] = at = end;
    s = consolidated->RecToState;
  }
  if (success == 0) return false;  // a success on the entering character continues there, as usual
  if (success < 0) return true;    // the invocation fails: the caller's path ends here
  // The identifiers of the success, each as its invocation would make it; one refused (a reserved word
  // its guard does not let through) would have ended the path there: the grammar runs as usual.
  for (int32_t k = 0; k < identifierCount && identifiers[k].RecStep < success; ++k) {
    const int32_t i = identifiers[k].RecStep;
    const PTransition taken = identifiers[k].RecEnter;
    const int32_t from = i > 0 ? stepEnds[i - 1] : start;
    const PCodeElement e = static_cast<TIdentifierHandler*>(taken->RecToState->RecEventHandler)
                               ->IdentifierElement(std::u16string_view(chunk + from, static_cast<std::size_t>(stepEnds[i] - from)),
                                                   taken->RecGuardData);
    if (e == nullptr) return false;
    TCodeElementRecordAllocater::AddRef(e);
    held.Items[held.Count++] = e;
    steps[i].RecConsolidatedElement = e;
  }
  PCodeElement element = nullptr;
  steps[success - 1].RecNext = nullptr;
  while (runCount > 0 && runs[runCount - 1].RecStep >= &steps[success]) --runCount;
  if (ReplayElement(State->RecEventHandler, Step, &steps[0], element, std::span(runs, runCount)) != prSuccess)
    return true;
  const int32_t end = stepEnds[success - 1];
  ContinueAfterToken(State, Step, Context, element, end, end - start - 1);
  return true;
}

namespace {

// How far the partner of a bracket is looked for: bounded, so that a text of many unclosed brackets
// stays linear (3,000 of them parse with a tenth more work than without the look).
constexpr int32_t cMaxBracketScan = 256;

// What the scan for a bracket's partner makes of an ASCII character: nothing (0), a bracket, a "/" that
// may begin a comment, or a character that could hide a bracket (a string, a brace comment).
enum TBracketScanKind : uint8_t { bsOther, bsOpen, bsClose, bsSlash, bsStop };
constexpr auto cBracketScanKinds = [] {
  std::array<uint8_t, cAsciiDispatchChars> k{};
  k[u'('] = bsOpen;
  k[u')'] = bsClose;
  k[u'/'] = bsSlash;
  k[u'\''] = k[u'{'] = k[u'}'] = bsStop;
  return k;
}();

}  // namespace

// A designator that begins with "(" is a bracketed expression followed by at least one selector. Where
// the bracket's partner is followed by nothing the designator can go on with (" + 1", say), its path
// would die there, after parsing the bracket once more beside the factor that reads it as a bracketed
// expression: it is not entered. Strings, comments and characters outside ASCII, which could hide a
// bracket, leave the designator to run; so do error reports, which trace every path.
bool TCodeParser::BracketEndsDesignator(PParseState State, PCharacterEventRecord Event) {
  const int32_t first = Event->RecCharIndex - FChunkStart;
  if (FRegisterBestMatchingPath || Event->RecEventType != ctCharacter || FChunk == nullptr || first < 0 ||
      first >= FChunkCount || FChunk[first] != u'(')
    return false;
  const auto dispatch = [this](PParseState S) {
    return S->RecAsciiDispatch != nullptr ? S->RecAsciiDispatch : BuildAsciiDispatch(S);
  };
  // The one sub-grammar (the bracketed expression) the designator enters on "(", and where it goes on.
  const TAsciiDispatch* d = dispatch(State);
  PParseState after = nullptr;
  for (const TDispatchAction* a = &d->RecLists[d->RecFirst[u'(']]; a->RecTransition != nullptr; ++a) {
    if (a->RecInto != nullptr) {
      if (a->RecInto->RecStateKind == stExitSubstate) return false;
      continue;
    }
    const PTransition t = a->RecTransition->RecTransition;
    if (after != nullptr || a->RecTransition->RecFilter == nullptr || t->RecConsolidatedTransition == nullptr)
      return false;
    after = t->RecConsolidatedTransition->RecToState;
  }
  if (after == nullptr || after->RecStateKind != stIntermediate || after->RecCompiledTransitions == nullptr)
    return false;
  int32_t i = first, depth = 0;
  const int32_t scanEnd = std::min(FChunkCount, first + cMaxBracketScan);
  for (; i < scanEnd; ++i) {
    const char16_t c = FChunk[i];
    if (c >= cAsciiDispatchChars) return false;
    const uint8_t kind = cBracketScanKinds[c];
    if (kind == bsOther) continue;
    if (kind == bsOpen) {
      ++depth;
    } else if (kind == bsClose) {
      if (--depth == 0) break;
    } else if (kind == bsStop || i + 1 == FChunkCount || FChunk[i + 1] == u'/') {
      return false;
    }
  }
  if (i >= scanEnd) return false;
  // White space after the partner leads to the state after it, whatever its length.
  const int32_t closing = i++;
  while (i < FChunkCount && FChunk[i] <= u' ') ++i;
  PParseState s = after;
  if (i > closing + 1) {
    const TAsciiDispatch* da = dispatch(after);
    if (da->RecEnds[FChunk[closing + 1]] != (cPathEnds | cPathEndsAfterBlank)) return false;
    s = da->RecAfterBlank;
  }
  if (i == FChunkCount) return FChunkIsLast && dispatch(s)->RecEndsAtEof == cPathEnds;
  const char16_t n = FChunk[i];
  if (n >= cAsciiDispatchChars || n == u'{' || (n == u'/' && (i + 1 == FChunkCount || FChunk[i + 1] == u'/')))
    return false;
  return dispatch(s)->RecEnds[n] == cPathEnds;
}

// Whether the chunk's word at At, up to the first character that cannot go on with a word, may be a
// reserved word that Guard lets through (in any case: an over-approximation of the recogniser).
bool TCodeParser::IsAcceptableWordAt(int32_t At, PGuardData Guard) {
  const int32_t end = IdentifierEnd(FChunk, At, FChunkCount);
  if (end == FChunkCount && !FChunkIsLast) return true;  // the word may go on in the next chunk
  TReservedWordKind kind;
  return Guard == nullptr ||
         (FReservedWordsRegister->FindReservedWord(std::u16string_view(FChunk + At, static_cast<std::size_t>(end - At)), kind) &&
          Guard->RecAcceptableReservedWords.Contains(kind));
}

// Continues the caller of a token read at once, which ends before the chunk's character End, with its
// element (whose reference the step takes over): the caller's step waits out the token's remaining
// characters in the queue, in the place the invocation's own path would have had.
void TCodeParser::ContinueAfterToken(PParseState State, PPath Step, PGrammarContext Context,
                                     PCodeElement Element, int32_t End, int32_t CharsToPass) {
  const bool atEnd = End == FChunkCount;
  // The character after the token, as the event it will be (its own successor not yet read).
  TCharacterEventRecord at{nullptr, FChunkStart + End, atEnd ? char16_t(0) : FChunk[End],
                           atEnd && FChunkIsLast ? ctEof : ctCharacter};
  // Where the character after the token is not known yet, a deferred level is opened.
  const TContinuation next =
      Continuation(State, Step, Context, Element, atEnd && !FChunkIsLast ? nullptr : &at);
  PPath p = FPathRecordAllocater->ExtendPath(next.From, next.Consolidated, at.RecCharIndex, at.RecChar);
  p->RecConsolidatedElement = Element;
  Wait(p, next.Consolidated->RecToState, next.Context, CharsToPass);
}

void TCodeParser::OpenContext(PParseState State, PPath Step, PCharacterEventRecord Event, PGrammarContext& Context,
                              bool& NewContextNeeded) {
  ++FInvocations;
  PGrammarContext c = FGrammarContextRecordAllocater->New(
      Context, Step, Step->RecTransition != nullptr ? Step->RecTransition->RecExitTransition : nullptr,
      State->RecEventHandler, State->RecGrammar, State);
  Context = c;
  NewContextNeeded = false;
  // The slot of this character, else a free one, else the next in turn. The turn starts afresh in each
  // parse: left from the parse before, it would make which invocations stay joinable (and so what the
  // parse learns) depend on the texts parsed before.
  if (State->RecOpenParse != FParseSerial) State->RecOpenNext = 0;
  TParseState::TOpenInvocation* open = OpenSlotAt(State, Event->RecCharIndex);
  for (int i = 0; open == nullptr && i < TParseState::cOpenInvocations; ++i)
    if (State->RecOpen[i].RecParse != FParseSerial || State->RecOpen[i].RecInvocation == nullptr)
      open = &State->RecOpen[i];
  if (open == nullptr) {
    open = &State->RecOpen[State->RecOpenNext];
    State->RecOpenNext = uint8_t((State->RecOpenNext + 1) % TParseState::cOpenInvocations);
    if (open->RecInvocation != nullptr) KeepOpenInvocation(State, *open);
  }
  *open = {c, FParseSerial, Event->RecCharIndex,
           Step->RecTransition != nullptr ? Step->RecTransition->RecGuardData : nullptr};
  // A kept entry taken over at its character is found by its new invocation from now on.
  if (open < State->RecOpen || open >= State->RecOpen + TParseState::cOpenInvocations)
    State->RecOpenOverflow->Note(c, Event->RecCharIndex);
  if (State->RecOpenParse != FParseSerial || State->RecOpenFurthest < Event->RecCharIndex) {
    State->RecOpenParse = FParseSerial;
    State->RecOpenFurthest = Event->RecCharIndex;
  }
}

TParseState::TOpenInvocation* TCodeParser::OpenSlotAt(PParseState State, int32_t CharIndex) const noexcept {
  if (State->RecOpenParse != FParseSerial || State->RecOpenFurthest < CharIndex) return nullptr;
  for (TParseState::TOpenInvocation& open : State->RecOpen)
    if (open.RecParse == FParseSerial && open.RecCharIndex == CharIndex) return &open;
  if (TOpenOverflow* kept = State->RecOpenOverflow; kept != nullptr && kept->RecParse == FParseSerial)
    return kept->At(CharIndex);
  return nullptr;
}

// Four slots hold the invocations of one state that callers at neighbouring characters share. Where
// more levels run at once (each nested bracket opens one, and a caller may come back to its character
// only once others have ended), a slot taken over would lose its invocation, and every later caller
// at its character would run the grammar again: twice per level, exponential in the nesting. So the
// running invocation moves here and stays joinable until it ends; entries of other parses are dropped.
void TCodeParser::KeepOpenInvocation(PParseState State, const TParseState::TOpenInvocation& Open) {
  TOpenOverflow* kept = State->RecOpenOverflow;
  if (kept == nullptr) {
    FOpenOverflows.push_back(std::make_unique<TOpenOverflow>());
    kept = State->RecOpenOverflow = FOpenOverflows.back().get();
  }
  // An entry leaves when its invocation ends (CloseAliases), so the list holds running invocations of
  // one parse: those of an earlier parse all go at once.
  if (kept->RecParse != FParseSerial) {
    kept->Clear();
    kept->RecParse = FParseSerial;
  }
  kept->Keep(Open);
}

namespace {

// Guard data of two enter transitions that let the same words through.
bool SameGuard(PGuardData A, PGuardData B) noexcept {
  return A == B || (A != nullptr && B != nullptr && A->RecAcceptableReservedWords == B->RecAcceptableReservedWords);
}

}  // namespace

bool TCodeParser::JoinOpenInvocation(PParseState State, TParseState::TOpenInvocation& Open,
                                     PCharacterEventRecord Event, PGrammarContext Context, PPath Step) {
  PGrammarContext running = Open.RecInvocation;
  const PTransition enter = Step->RecTransition;
  if (running == nullptr || Open.RecParse != FParseSerial ||
      Open.RecCharIndex != Event->RecCharIndex || enter == nullptr || enter->RecConsolidatedTransition == nullptr ||
      !SameGuard(enter->RecGuardData, Open.RecGuard))
    return false;
  // An invocation that waits for itself would never end. Callers opened before this character cannot be it.
  for (PGrammarContext c = Context; c != nullptr && c->RecPathHead->RecCharIndex >= Event->RecCharIndex;
       c = c->RecParentContext)
    if (c == running) return false;
  WaitFor(running, Step, Context);
  return true;
}

void TCodeParser::WaitFor(PGrammarContext Running, PPath Step, PGrammarContext Context) {
  PGrammarContext alias = FGrammarContextRecordAllocater->New(
      Context, Step, Step->RecTransition->RecExitTransition, Running->RecEventHandler, Running->RecGrammar);
  if (FRegisterBestMatchingPath) {
    // Callers go on in the order they came, as separate invocations would: the order of the paths an
    // error report lists.
    PGrammarContext* last = &Running->RecAliasHead;
    while (*last != nullptr) last = &(*last)->RecAliasNext;
    *last = alias;
    // The paths inside are this caller's too: an error report that finds them able to end goes on here.
    alias->RecJoinedNext = Running->RecJoinedHead;
    Running->RecJoinedHead = alias;
    TGrammarContextAllocater::AddRefChk(alias);
  } else {
    alias->RecAliasNext = Running->RecAliasHead;
    Running->RecAliasHead = alias;
  }
  // The enter step stays, and stays active, until the running invocation ends.
  ++Step->RecActiveCount;
  TPathRecordAllocater::AddRef(Step);
}

// A grammar's outcome depends only on the text from where it is entered and on the words its enter
// transition lets through, so a second invocation alike would end with the same success: white space
// after an operand, for one, is entered again by every enclosing level once the inner one has ended.
// Likewise with the same failure: where all the text is read already, the engine follows one
// alternative through every level to its end before the next comes to the same character, so each of
// nested brackets would run again for every way of reaching it.
bool TCodeParser::ReuseEndedInvocation(PParseState State, PCharacterEventRecord Event, PGrammarContext Context,
                                       PPath Step) {
  if (!State->RecRememberEnded) {
    State->RecRememberEnded = true;
    ++FRememberingStates;
    return false;
  }
  const PTransition enter = Step->RecTransition;
  if (State->RecEndedParse != FParseSerial || enter == nullptr || enter->RecConsolidatedTransition == nullptr)
    return false;
  // The state's last one, else an older one at this character: a grammar entered at nested brackets
  // ends at each level between the small invocations inside, and the callers of a level come back
  // only after all of those.
  TEndedInvocation ended;
  if (State->RecEndedCharIndex == Event->RecCharIndex) {
    ended = {State, State->RecEndedCharIndex, State->RecEndedFailed, State->RecEndedElement,
             State->RecEndedInvocation, State->RecEndedSucceedingEvent, State->RecEndedGuard};
  } else if (const TEndedInvocation* older = FindOlderEnded(State, Event->RecCharIndex)) {
    ended = *older;
  } else {
    return false;
  }
  if (!SameGuard(enter->RecGuardData, ended.RecGuard)) return false;
  if (ended.RecFailed) {
    // The caller's path ends here, as it would have in the grammar.
    if (FRegisterBestMatchingPath) JoinEndedInvocation(State, ended.RecInvocation, Context, Step);
    return true;
  }
  const TContinuation next = Continuation(State, Step, Context, ended.RecElement, ended.RecSucceedingEvent);
  PPath p = FollowConsolidatedTransition(next.Consolidated, next.From, ended.RecSucceedingEvent, ckNoConsume,
                                         next.Context);
  p->RecConsolidatedElement = ended.RecElement;
  TCodeElementRecordAllocater::AddRef(p->RecConsolidatedElement);
  if (FRegisterBestMatchingPath) {
    p->RecConsolidatedPathHead = ended.RecInvocation->RecPathHead;
    p->RecConsolidatedPathTail = ended.RecInvocation->RecPathTail;
    TPathRecordAllocater::AddRef(ended.RecInvocation->RecPathTail);
    JoinEndedInvocation(State, ended.RecInvocation, Context, Step);
  }
  return true;
}

// As a caller that joined while it ran: the steps inside are this caller's too, and an error report
// that finds them able to end goes on here.
void TCodeParser::JoinEndedInvocation(PParseState State, PGrammarContext Ended, PGrammarContext Context, PPath Step) {
  // Its count: the joined list's.
  PGrammarContext alias = FGrammarContextRecordAllocater->New(
      Context, Step, Step->RecTransition->RecExitTransition, State->RecEventHandler, State->RecGrammar);
  alias->RecJoinedNext = Ended->RecJoinedHead;
  Ended->RecJoinedHead = alias;
}

namespace {

inline uint32_t OlderEndedHash(PParseState State, int32_t CharIndex) noexcept {
  const uint64_t k = (reinterpret_cast<uintptr_t>(State) >> 3) * 0x9E3779B97F4A7C15ull ^
                     static_cast<uint32_t>(CharIndex) * 0xC2B2AE3D27D4EB4Full;
  return static_cast<uint32_t>(k ^ (k >> 29));
}

}  // namespace

const TCodeParser::TEndedInvocation* TCodeParser::FindOlderEnded(PParseState State, int32_t CharIndex) const noexcept {
  if (FOlderEnded.empty()) return nullptr;
  const uint32_t mask = static_cast<uint32_t>(FOlderEndedIndex.size()) - 1;
  for (uint32_t i = OlderEndedHash(State, CharIndex) & mask;; i = (i + 1) & mask) {
    const TOlderEndedSlot& slot = FOlderEndedIndex[i];
    if (slot.RecParse != FParseSerial) return nullptr;
    const TEndedInvocation& e = FOlderEnded[slot.RecEntry - 1];
    if (e.RecState == State && e.RecCharIndex == CharIndex) return &e;
  }
}

void TCodeParser::KeepOlderEnded(const TEndedInvocation& Ended) {
  if ((FOlderEnded.size() + 1) * 2 > FOlderEndedIndex.size()) {
    // Grown, the index is laid out again; its slots of earlier parses count as free.
    FOlderEndedIndex.assign(std::max<std::size_t>(64, FOlderEndedIndex.size() * 2), TOlderEndedSlot{0, 0});
    const uint32_t mask = static_cast<uint32_t>(FOlderEndedIndex.size()) - 1;
    for (uint32_t n = 0; n < FOlderEnded.size(); ++n) {
      uint32_t i = OlderEndedHash(FOlderEnded[n].RecState, FOlderEnded[n].RecCharIndex) & mask;
      while (FOlderEndedIndex[i].RecParse == FParseSerial) i = (i + 1) & mask;
      FOlderEndedIndex[i] = {FParseSerial, n + 1};
    }
  }
  const uint32_t mask = static_cast<uint32_t>(FOlderEndedIndex.size()) - 1;
  for (uint32_t i = OlderEndedHash(Ended.RecState, Ended.RecCharIndex) & mask;; i = (i + 1) & mask) {
    TOlderEndedSlot& slot = FOlderEndedIndex[i];
    if (slot.RecParse != FParseSerial) {
      FOlderEnded.push_back(Ended);
      slot = {FParseSerial, static_cast<uint32_t>(FOlderEnded.size())};
      return;
    }
    TEndedInvocation& e = FOlderEnded[slot.RecEntry - 1];
    if (e.RecState == Ended.RecState && e.RecCharIndex == Ended.RecCharIndex) {
      // Ended there again (other guard data): the later one stands, as in the state's own memory.
      FConsolidatedElementRecordAllocater->ReleaseRefChk(e.RecElement);
      FGrammarContextRecordAllocater->ReleaseRefChk(e.RecInvocation);
      e = Ended;
      return;
    }
  }
}

// Only the invocation registered as running at its enter state is remembered: its opening character
// and guard data are those the state recorded. Element null: it ended without success.
void TCodeParser::RememberEndedInvocation(PGrammarContext Context, PCodeElement Element) {
  const PParseState state = Context->RecEnterState;
  if (state == nullptr || !state->RecRememberEnded) return;
  // Contexts are pooled: a slot left from an earlier parse may name the same record.
  const TParseState::TOpenInvocation* open = nullptr;
  for (const TParseState::TOpenInvocation& o : state->RecOpen)
    if (o.RecInvocation == Context && o.RecParse == FParseSerial) open = &o;
  if (TOpenOverflow* kept = state->RecOpenOverflow;
      open == nullptr && kept != nullptr && kept->RecParse == FParseSerial)
    open = kept->Of(Context);
  if (open == nullptr) return;
  if (state->RecEndedElement == nullptr && !state->RecEndedFailed) {
    FEndedStates.push_back(state);
  } else if (state->RecEndedFailed && state->RecEndedCharIndex != open->RecCharIndex) {
    // A failure before, at another character, stays to be found there (its reference goes along): a
    // level of nested brackets left open fails, then the same grammar ends on closed brackets inside
    // it, and only then does the level's other caller come back. A success is not kept, which would
    // hold its element for the rest of the parse.
    KeepOlderEnded({state, state->RecEndedCharIndex, state->RecEndedFailed, state->RecEndedElement,
                    state->RecEndedInvocation, state->RecEndedSucceedingEvent, state->RecEndedGuard});
    state->RecEndedElement = nullptr;
    state->RecEndedInvocation = nullptr;
  } else {
    FConsolidatedElementRecordAllocater->ReleaseRefChk(state->RecEndedElement);
  }
  if (Element != nullptr) TCodeElementRecordAllocater::AddRef(Element);
  state->RecEndedElement = Element;
  state->RecEndedFailed = Element == nullptr;
  if (FRegisterBestMatchingPath) {
    TGrammarContextAllocater::AddRefChk(Context);
    FGrammarContextRecordAllocater->ReleaseRefChk(state->RecEndedInvocation);
    state->RecEndedInvocation = Context;
  }
  state->RecEndedSucceedingEvent = Context->RecSucceedingEvent;
  state->RecEndedParse = open->RecParse;
  state->RecEndedCharIndex = open->RecCharIndex;
  state->RecEndedGuard = open->RecGuard;
}

void TCodeParser::ForgetEndedInvocations(bool Aborting) noexcept {
  for (PParseState state : FEndedStates) {
    FConsolidatedElementRecordAllocater->ReleaseRefChk(state->RecEndedElement);
    state->RecEndedElement = nullptr;
    state->RecEndedFailed = false;
    state->RecEndedSucceedingEvent = nullptr;
    // An aborted parse gives its contexts back through the live list, whatever their counts.
    if (!Aborting) FGrammarContextRecordAllocater->ReleaseRefChk(state->RecEndedInvocation);
    state->RecEndedInvocation = nullptr;
  }
  FEndedStates.clear();
  for (TEndedInvocation& e : FOlderEnded) {
    FConsolidatedElementRecordAllocater->ReleaseRefChk(e.RecElement);
    if (!Aborting) FGrammarContextRecordAllocater->ReleaseRefChk(e.RecInvocation);
  }
  FOlderEnded.clear();
}

void TCodeParser::CloseAliases(PGrammarContext Context) {
  if (PParseState state = Context->RecEnterState; state != nullptr) {
    // A running invocation stands in one place: a slot of this parse, or else the list of those the slots
    // gave up (a slot left from another parse may name the same record, and means nothing).
    bool inSlot = false;
    for (TParseState::TOpenInvocation& open : state->RecOpen)
      if (open.RecInvocation == Context && open.RecParse == FParseSerial) {
        open.RecInvocation = nullptr;
        inSlot = true;
        break;
      }
    if (TOpenOverflow* kept = state->RecOpenOverflow; kept != nullptr && !inSlot) kept->Drop(Context);
  }
  // One at a time: a handler that raises while a caller's death is followed aborts the parse, and the
  // abort gives back the enter steps of the aliases still on the list.
  while (PGrammarContext alias = Context->RecAliasHead) {
    Context->RecAliasHead = alias->RecAliasNext;
    alias->RecAliasNext = nullptr;
    PPath head = alias->RecPathHead;
    try {
      // An alias whose level was opened after the fact (or that now waits for that level) leaves its
      // enter step alive; the walk that ends the step later runs in the level, so the alias goes here.
      if (--head->RecActiveCount == 0)
        DeactivatePath(head, alias);
      else
        FGrammarContextRecordAllocater->ReleaseRefChk(alias);
    } catch (...) {
      FPathRecordAllocater->ReleaseRef(head);
      throw;
    }
    FPathRecordAllocater->ReleaseRef(head);
  }
}

inline PPath TCodeParser::FollowTransition(PTransition Transition, PPath Step, PCharacterEventRecord Event,
                                           TConsumeKind Consume, PParseState State, PGrammarContext& Context,
                                           bool& NewContextNeeded) {
  // The first transition followed from an enter state opens the invocation; the state's later
  // transitions run in it too.
  if (NewContextNeeded) OpenContext(State, Step, Event, Context, NewContextNeeded);
  return FollowConsolidatedTransition(Transition, Step, Event, Consume, Context);
}

PPath TCodeParser::FollowConsolidatedTransition(PTransition Transition, PPath Step, PCharacterEventRecord Event,
                                                TConsumeKind Consume, PGrammarContext Context) {
  PPath p = FPathRecordAllocater->ExtendPath(Step, Transition, Event->RecCharIndex, Event->RecChar);
  TStateQueueRecord* target = &FBringToActiveFrontQR;
  PCharacterEventRecord next = Event;
  if (Consume != ckNoConsume) {
    if (Consume == ckConsumeExclusiveMarkAdvance) {
      // From here on only a success after this character counts; one recorded before it is dropped.
      if (Context->RecSucceedingEvent == nullptr)
        Context->RecSucceedingEvent = Event;
      else if (Context->RecSucceedingEvent->RecCharIndex < Event->RecCharIndex)
        FGrammarContextRecordAllocater->SetPathTail(Context, nullptr, Event);
    }
    next = Event->RecNext;
    if (next == nullptr) {
      if (!FRegisterBestMatchingPath) {
        QueueAhead(p, Transition->RecToState, Context, Event->RecCharIndex + 1);
        return p;
      }
      QueueAlone(FWaitingForNextCharacterQR);
      target = &FWaitingForNextCharacterQR;
    }
  }
  ++p->RecActiveCount;
  FQueuedStateRecordAllocater->New(p, Transition->RecToState, Context, next, *target);
  return p;
}

// A step died: walk back through its predecessors while they die too. When the enter step of an
// invocation dies, every path inside it has ended, so its success is consolidated; a successful
// consolidation adds an activity to the enter step's predecessor before the walk reaches it, so the
// walk stops there, while an invocation without success lets the death go on to its caller.
void TCodeParser::DeactivatePath(PPath Step, PGrammarContext Context) {
  // Set for the whole parse; kept at hand across the calls of the walk.
  const bool registerBestMatching = FRegisterBestMatchingPath;
  if (registerBestMatching) RegisterBestMatchingPath(Step, Context);
  bool consolidate = true;
  PPath head = Context->RecPathHead;
  if (Step == head) {
    PGrammarContext parent = Context->RecParentContext;
    FGrammarContextRecordAllocater->ReleaseRefChk(Context);
    if (Step->RecPrev == nullptr) return;
    Context = parent;
    head = parent->RecPathHead;
  }
  for (;;) {
    Step = Step->RecPrev;
    if (Step == nullptr) return;
    if (--Step->RecActiveCount > 0) return;
    if (registerBestMatching) RegisterBestMatchingPath(Step, Context);
    if (Step != head) continue;
    if (consolidate && ConsolidateContext(Context)) consolidate = false;
    CloseAliases(Context);
    // The parent outlives this release: its own enter step, still alive, holds its creation reference.
    PGrammarContext parent = Context->RecParentContext;
    FGrammarContextRecordAllocater->ReleaseRefChk(Context);
    // A deferred level opened after the fact goes on from this step: it lives again.
    if (Step->RecActiveCount > 0 || Step->RecPrev == nullptr) return;
    Context = parent;
    head = parent->RecPathHead;
  }
}

bool TCodeParser::ConsolidateContext(PGrammarContext Context) {
  const bool remember = Context->RecEnterState != nullptr && Context->RecEnterState->RecRememberEnded;
  if (Context->RecPathTail == nullptr) {
    if (remember) RememberEndedInvocation(Context, nullptr);
    return false;
  }
  if (Context->RecGrammar == grRoot) {
    HandleRootPath(Context);
    return false;
  }
  PPath head = Context->RecPathHead;
  PTransition enter = head->RecTransition;
  // An invocation opened by a path that reached a grammar's start state other than through an enter
  // transition has nowhere to continue.
  if (enter == nullptr || enter->RecConsolidatedTransition == nullptr) return false;
  PCodeElement element = nullptr;
  if (BuildConsolidatedElement(Context, element) != prSuccess) {
    if (remember) RememberEndedInvocation(Context, nullptr);
    return false;
  }
  if (remember) RememberEndedInvocation(Context, element);
  const PCharacterEventRecord at = Context->RecSucceedingEvent;
  const TContinuation next =
      Continuation(Context->RecEnterState, head, Context->RecParentContext, element, at);
  const bool opened = next.From == head;
  if (!opened && EndCallerAtOnce(Context, next.Consolidated, element)) return false;
  // Each alias continues its own caller with the same element; one that entered the same level as this
  // success's own caller, where that level was opened for it, waits for that level instead. For an
  // error report the aliases go on after the invocation's own caller, as separate invocations would.
  // Only what it is called with is captured: most invocations have no alias, and the closure is made
  // for every one.
  const auto continueAliases = [this](PGrammarContext Context, PPath head, PTransition enter, const TContinuation& next,
                                      PCodeElement element, PCharacterEventRecord at, bool opened) {
    for (PGrammarContext alias = Context->RecAliasHead; alias != nullptr; alias = alias->RecAliasNext) {
      const PTransition aliasEnter = alias->RecPathHead->RecTransition;
      if (opened && aliasEnter->RecToState == enter->RecToState &&
          aliasEnter->RecGuardData == enter->RecGuardData) {
        WaitFor(next.Context, alias->RecPathHead, alias->RecParentContext);
        continue;
      }
      const TContinuation a =
          Continuation(Context->RecEnterState, alias->RecPathHead, alias->RecParentContext, element, at);
      PPath ap = FollowConsolidatedTransition(a.Consolidated, a.From, at, ckNoConsume, a.Context);
      TCodeElementRecordAllocater::AddRef(element);
      ap->RecConsolidatedElement = element;
      if (FRegisterBestMatchingPath) {
        ap->RecConsolidatedPathHead = head;
        ap->RecConsolidatedPathTail = Context->RecPathTail;
        TPathRecordAllocater::AddRef(Context->RecPathTail);
      }
    }
  };
  if (!FRegisterBestMatchingPath && Context->RecAliasHead != nullptr)
    continueAliases(Context, head, enter, next, element, at, opened);
  PPath p = FollowConsolidatedTransition(next.Consolidated, next.From, at, ckNoConsume, next.Context);
  p->RecConsolidatedElement = element;  // takes over the element's reference
  // The steps inside a success are kept for the trace-backs of error reports only; otherwise they go
  // with the invocation, so that a long text holds no more than its live paths.
  if (FRegisterBestMatchingPath) {
    p->RecConsolidatedPathHead = head;
    p->RecConsolidatedPathTail = Context->RecPathTail;
    TPathRecordAllocater::AddRef(Context->RecPathTail);
    if (Context->RecAliasHead != nullptr) continueAliases(Context, head, enter, next, element, at, opened);
  }
  Context->RecSucceedingEvent = nullptr;
  return true;
}

// How far back EndCallerAtOnce looks for the caller's enter step.
constexpr int cMaxCallerSteps = 16;

// A single-child level (a term of one factor, say) succeeds when its child does and the text after the
// child cannot go on in it: its last step would be examined next, note the success and end. Where that
// is certain from the next character or two, the step is recorded as the level's success without the
// round through the queue, and the level ends at once with the walk that ended its child. The same holds
// for the last operand of a longer level. Only where nothing else runs in the level, no other caller
// waits on the child, and not for error reports.
inline bool TCodeParser::EndCallerAtOnce(PGrammarContext Context, PTransition Consolidated,
                                         PCodeElement Element) {
  const PCharacterEventRecord at = Context->RecSucceedingEvent;
  if (FRegisterBestMatchingPath || Context->RecAliasHead != nullptr || Context->RecParentContext == nullptr ||
      at->RecCharIndex <= Context->RecPathHead->RecCharIndex)
    return false;
  const PParseState to = Consolidated->RecToState;
  bool setsTail = false;
  return to->RecStateKind != stEnterSubState && to->RecCompiledTransitions != nullptr &&
         EndsAt(to, at, setsTail) && EndCallerAt(Context, Consolidated, Element, setsTail);
}

// The same once the step is known to end there (SetsTail: after noting a success of the caller), where
// nothing else runs in the caller.
bool TCodeParser::EndCallerAt(PGrammarContext Context, PTransition Consolidated, PCodeElement Element,
                              bool SetsTail) {
  const PPath head = Context->RecPathHead;
  const PGrammarContext caller = Context->RecParentContext;
  const PCharacterEventRecord at = Context->RecSucceedingEvent;
  // Nothing else may run in the caller: every step back to its enter step goes on only towards this one.
  PPath s = head->RecPrev;
  for (int n = 0; n < cMaxCallerSteps && s != nullptr && s->RecActiveCount == 1 && s != caller->RecPathHead;
       ++n)
    s = s->RecPrev;
  if (s != caller->RecPathHead || s->RecActiveCount != 1) return false;
  const PPath before = head->RecPrev;
  PPath p = FPathRecordAllocater->ExtendPath(before, Consolidated, at->RecCharIndex, at->RecChar);
  --before->RecActiveCount;  // recorded, never examined
  p->RecConsolidatedElement = Element;  // takes over the element's reference
  if (SetsTail &&
      (caller->RecSucceedingEvent == nullptr || caller->RecSucceedingEvent->RecCharIndex < at->RecCharIndex))
    FGrammarContextRecordAllocater->SetPathTail(caller, p, at);
  else
    FPathRecordAllocater->Release(p);
  Context->RecSucceedingEvent = nullptr;
  return true;
}

inline bool TCodeParser::EndsAt(PParseState State, PCharacterEventRecord Event, bool& SetsTail) {
  const TAsciiDispatch* d = State->RecAsciiDispatch;
  if (d == nullptr) d = BuildAsciiDispatch(State);
  uint8_t ends;
  if (Event->RecEventType != ctCharacter) {
    ends = d->RecEndsAtEof;
  } else {
    if (Event->RecChar >= cAsciiDispatchChars) return false;
    ends = d->RecEnds[Event->RecChar];
  }
  if ((ends & cPathEnds) == 0) return false;
  SetsTail = (ends & cPathEndsWithSuccess) != 0;
  return (ends & cPathEndsAfterBlank) == 0 || EndsAfterBlank(d->RecAfterBlank, Event);
}

// One blank at Event before a character that cannot go on with white space, as SkipSingleWhiteSpace
// reads it: the state after it must end on that character without noting anything.
bool TCodeParser::EndsAfterBlank(PParseState After, PCharacterEventRecord Event) {
  const TAsciiDispatch* da = After->RecAsciiDispatch;
  if (da == nullptr) da = BuildAsciiDispatch(After);
  if (PCharacterEventRecord next = Event->RecNext) {
    if (next->RecEventType != ctCharacter) return da->RecEndsAtEof == cPathEnds;
    const char16_t n = next->RecChar;
    return !MayGoOnWithWhiteSpace(n, next->RecCharIndex) && n < cAsciiDispatchChars && da->RecEnds[n] == cPathEnds;
  }
  const int32_t i = Event->RecCharIndex + 1 - FChunkStart;
  if (FChunk == nullptr || i <= 0 || i > FChunkCount) return false;
  if (i == FChunkCount) return FChunkIsLast && da->RecEndsAtEof == cPathEnds;
  const char16_t n = FChunk[i];
  return !MayGoOnWithWhiteSpace(n, FChunkStart + i) && n < cAsciiDispatchChars && da->RecEnds[n] == cPathEnds;
}

PPath TCodeParser::LinkForward(PPath Head, PPath Tail) noexcept {
  PPath next = nullptr;
  PPath p = Tail;
  while (p != nullptr && p != Head) {
    p->RecNext = next;
    next = p;
    p = p->RecPrev;
  }
  return next;
}

// The one step with an event of a success whose handler passes a single child up, when that event takes
// the step's element as a child; null otherwise.
PPath TCodeParser::SingleChildStep(PGrammarContext Context) const noexcept {
  // Only handlers that pass a single child up come here, and they are all multi-element parents.
  const void* self = static_cast<TMultiElementParentHandler*>(Context->RecEventHandler);
  PPath child = nullptr;
  for (PPath p = Context->RecPathTail; p != Context->RecPathHead; p = p->RecPrev) {
    const TTransitionHandlerEvent& e = p->RecTransition->RecHandleTransitionEvent;
    if (!e) continue;
    if (child != nullptr || e.Code != FChildEvent.Code || e.Data != self ||
        p->RecConsolidatedElement == nullptr)
      return nullptr;
    child = p;
  }
  return child;
}

TParseResult TCodeParser::BuildConsolidatedElement(PGrammarContext Context, PCodeElement& Element) {
  TEventHandler* handler = Context->RecEventHandler;
  if (handler->PassesSingleChild())
    if (PPath child = SingleChildStep(Context)) {
      Element = child->RecConsolidatedElement;
      TCodeElementRecordAllocater::AddRef(Element);
      return prSuccess;
    }
  return BuildElement(handler, Context->RecPathHead, Context->RecPathTail, Element);
}

TParseResult TCodeParser::BuildElement(TEventHandler* Handler, PPath Head, PPath Tail, PCodeElement& Element) {
  return ReplayElement(Handler, Head, LinkForward(Head, Tail), Element);
}

// The one step with an event of the steps from First on, where that event is Handler's pass-up event and
// Handler passes the step's element up; null otherwise.
PPath TCodeParser::PassedUpStep(TEventHandler* Handler, PPath First) const noexcept {
  const TTransitionHandlerEvent& passUp = Handler->PassUpEvent();
  PPath child = nullptr;
  for (PPath p = First; p != nullptr; p = p->RecNext) {
    const TTransitionHandlerEvent& e = p->RecTransition->RecHandleTransitionEvent;
    if (!e) continue;
    if (child != nullptr || e.Code != passUp.Code || e.Data != passUp.Data) return nullptr;
    child = p;
  }
  return child != nullptr && Handler->PassesUp(child->RecConsolidatedElement) ? child : nullptr;
}

TParseResult TCodeParser::ReplayElement(TEventHandler* Handler, PPath Head, PPath First,
                                        PCodeElement& Element, std::span<const TTokenRun> Runs) {
  if (Handler->PassUpEvent())
    if (PPath child = PassedUpStep(Handler, First)) {
      Element = child->RecConsolidatedElement;
      TCodeElementRecordAllocater::AddRef(Element);
      return prSuccess;
    }
  TParseResult result = prSuccess;
  Element = nullptr;
  try {
    Handler->StartGrammar(Head, result);
    std::size_t run = 0;
    for (PPath p = First; p != nullptr && result == prSuccess; p = p->RecNext) {
      const bool isRun = run < Runs.size() && Runs[run].RecStep == p;
      if (p->RecTransition->RecHandleTransitionEvent) {
        if (isRun) ReplayRun(Handler, Runs[run], result);
        else p->RecTransition->RecHandleTransitionEvent(p, p->RecTransition, result);
      }
      run += isRun;
    }
    if (result == prSuccess) Handler->EndGrammar(result, Element);
  } catch (...) {
    Handler->ClearGrammar();
    throw;
  }
  Handler->ClearGrammar();
  if (result != prSuccess) {
    // A handler that rejects hands nothing on; an element it made anyway goes back.
    if (Element != nullptr && Element->RecRefCount == 0) FConsolidatedElementRecordAllocater->ReleaseElements(Element);
    Element = nullptr;
    return prGeneralError;
  }
  if (Element != nullptr) TCodeElementRecordAllocater::AddRef(Element);
  return prSuccess;
}

// A handler that takes no runs sees each character of one as the step of its own it would have been.
void TCodeParser::ReplayRun(TEventHandler* Handler, const TTokenRun& Run, TParseResult& Result) {
  const PPath p = Run.RecStep;
  const PTransition t = p->RecTransition;
  if (Handler->HandleCharRun(p, t, {Run.RecChars, static_cast<std::size_t>(Run.RecCount)}, Result)) return;
  const int32_t first = p->RecCharIndex;
  for (int32_t i = 0; i < Run.RecCount && Result == prSuccess; ++i) {
    p->RecChar = Run.RecChars[i];
    p->RecCharIndex = first + i;
    t->RecHandleTransitionEvent(p, t, Result);
  }
}

void TCodeParser::HandleRootPath(PGrammarContext Context) {
  TParseResult result = prSuccess;
  for (PPath p = LinkForward(Context->RecPathHead, Context->RecPathTail); p != nullptr && result == prSuccess;
       p = p->RecNext)
    if (const TTransitionHandlerEvent& e = p->RecTransition->RecHandleTransitionEvent) e(p, p->RecTransition, result);
}

void TCodeParser::HandleGrammarResult(PPath Path, PTransition, TParseResult&) {
  PParsedExpression pe = FCurrentParsedExpression;
  if (pe->RecResultCount == 0 && Path->RecConsolidatedElement != nullptr) {
    pe->RecCodeElement = Path->RecConsolidatedElement;
    TCodeElementRecordAllocater::AddRef(pe->RecCodeElement);
  }
  ++pe->RecResultCount;
}

void TCodeParser::RegisterBestMatchingPath(PPath Step, PGrammarContext Context) {
  if (Step->RecTransition == nullptr || Step->RecTransition->RecConsume == ckNoConsume) return;
  PParsedExpression pe = FCurrentParsedExpression;
  const int32_t index = Step->RecCharIndex;
  if (pe->RecBestMatchingCount > 0 && index < pe->RecBestMatchingCharIndex) return;
  TPathRecordAllocater::AddRef(Step);
  TGrammarContextAllocater::AddRefChk(Context);
  if (pe->RecBestMatchingCount > 0 && index > pe->RecBestMatchingCharIndex) {
    for (int32_t i = 0; i < pe->RecBestMatchingCount; ++i) {
      FGrammarContextRecordAllocater->ReleaseRefChk(pe->RecBestMatchingItems[i].RecContext);
      FPathRecordAllocater->ReleaseRef(pe->RecBestMatchingItems[i].RecTail);
    }
    pe->RecBestMatchingCount = 0;
  }
  if (pe->RecBestMatchingCount == pe->RecBestMatchingCapacity) {
    const int32_t capacity = pe->RecBestMatchingCapacity + cBestMatchingGrowth;
    auto* items = new TMatchingInfo[static_cast<std::size_t>(capacity)];
    if (pe->RecBestMatchingCount > 0)
      std::memcpy(items, pe->RecBestMatchingItems, sizeof(TMatchingInfo) * static_cast<std::size_t>(pe->RecBestMatchingCount));
    delete[] pe->RecBestMatchingItems;
    pe->RecBestMatchingItems = items;
    pe->RecBestMatchingCapacity = capacity;
  }
  pe->RecBestMatchingItems[pe->RecBestMatchingCount++] = {Step, Context};
  pe->RecBestMatchingCharIndex = index;
}

void TCodeParser::FreeParsedExpression(PParsedExpression ParsedExpression) noexcept {
  if (ParsedExpression == nullptr) return;
  for (int32_t i = 0; i < ParsedExpression->RecBestMatchingCount; ++i) {
    FGrammarContextRecordAllocater->ReleaseRefChk(ParsedExpression->RecBestMatchingItems[i].RecContext);
    FPathRecordAllocater->ReleaseRef(ParsedExpression->RecBestMatchingItems[i].RecTail);
  }
  ParsedExpression->RecBestMatchingCount = 0;
  FConsolidatedElementRecordAllocater->ReleaseRefChk(ParsedExpression->RecCodeElement);
  ParsedExpression->RecCodeElement = nullptr;
  FParsedExpressionRecordAllocater->Release(ParsedExpression);
}

// The counts of an aborted parse are not reliable, so contexts go back through the live list, each
// exactly once; what remains is freed by dropping the references that hold the paths.
void TCodeParser::AbortParse() noexcept {
  ForgetEndedInvocations(true);
  if (FProcessingState != nullptr) {
    FQueuedStateRecordAllocater->Release(FProcessingState);
    FProcessingState = nullptr;
  }
  FQueuedStateRecordAllocater->ReleaseQueue(FActiveStateQR);
  FQueuedStateRecordAllocater->ReleaseQueue(FBringToActiveFrontQR);
  FQueuedStateRecordAllocater->ReleaseQueue(FWaitingForNextCharacterQR);
  FPathRecordAllocater->ReleaseRefChk(FAlone.RecPath);
  FAlone.RecPath = nullptr;
  FPathRecordAllocater->ReleaseRefChk(FAloneRunning);
  FAloneRunning = nullptr;
  FGrammarContextRecordAllocater->ReleaseAllLive();
  if (PParsedExpression pe = FCurrentParsedExpression) {
    for (int32_t i = 0; i < pe->RecBestMatchingCount; ++i) FPathRecordAllocater->ReleaseRef(pe->RecBestMatchingItems[i].RecTail);
    pe->RecBestMatchingCount = 0;
    FConsolidatedElementRecordAllocater->ReleaseRefChk(pe->RecCodeElement);
    pe->RecCodeElement = nullptr;
    FParsedExpressionRecordAllocater->Release(pe);
    FCurrentParsedExpression = nullptr;
  }
  FPathRecordAllocater->ReleaseRefChk(FInitialPath);
  FInitialPath = nullptr;
  FCharacterEventRecordAllocater->ReleaseLinkedList(FFirstEvent, FLastEvent);
  FFirstEvent = FLastEvent = nullptr;
  FIdentifierInfoProvider = nullptr;
}

// ---- trace-back ---------------------------------------------------------------------------------

PPath TCodeParser::TraceBackTransition(PPath TransitionTail) noexcept {
  PPath next = nullptr;
  PPath p = TransitionTail;
  while (p->RecPrev != nullptr) {
    p->RecNext = next;
    next = p;
    p = p->RecPrev;
  }
  return next;
}

PPath TCodeParser::TraceBackConsolidatedTransition(PPath Path) noexcept {
  if (Path->RecConsolidatedPathTail == nullptr) return nullptr;
  return LinkForward(Path->RecConsolidatedPathHead, Path->RecConsolidatedPathTail);
}

}  // namespace Vesk
