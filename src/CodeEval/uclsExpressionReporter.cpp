#include "CodeEval/uclsExpressionReporter.h"

#include <vector>

#include "CodeEval/ucstOperatorMessages.h"

namespace Vesk {

using namespace CodeEval;

namespace {
constexpr const char16_t* cLineBreak = u"\r\n";
constexpr int cDescriptionCount = 146;
}  // namespace

UnicodeString TMuliLineCodeReporter::ReportParsedExpression(TCodeParser& CodeParser,
                                                            PParsedExpression ParsedExpression) {
  FTextCache.Write(SReportValidPart);
  FTextCache.Write(cLineBreak);
  WriteValidPart(CodeParser, ParsedExpression);
  if (ParsedExpression->RecParseResult == prSuccess || ParsedExpression->RecParseResult == prAmbiguous)
    return FTextCache.AsString();

  FExpected.reset();
  FStateHashIndex.clear();
  for (int32_t i = 0; i < ParsedExpression->RecBestMatchingCount; ++i) {
    const TMatchingInfo& M = ParsedExpression->RecBestMatchingItems[i];
    if (M.RecTail && M.RecTail->RecTransition) CollectExpected(M.RecTail->RecTransition->RecToState, M.RecContext);
  }
  while (!FJoinedCallers.empty()) {
    const TStateKey K = FJoinedCallers.back();
    FJoinedCallers.pop_back();
    CollectExpected(K.State, K.Context);
  }
  FExpected.reset(0);
  FTextCache.Write(cLineBreak);
  FTextCache.Write(cLineBreak);
  FTextCache.Write(SReportExpected);
  FTextCache.Write(cLineBreak);
  for (int Index = 0; Index < cDescriptionCount; ++Index) {
    if (!FExpected.test(Index)) continue;
    FTextCache.Write(u"  ");
    FTextCache.Write(GetTransitionDescription(static_cast<uint8_t>(Index)));
    FTextCache.Write(cLineBreak);
  }
  return FTextCache.AsString();
}

// The characters consumed along the first best match, sub-grammars included, in order.
void TMuliLineCodeReporter::WriteValidPart(TCodeParser& CodeParser, PParsedExpression ParsedExpression) {
  if (ParsedExpression->RecBestMatchingCount <= 0) return;
  PPath Path = CodeParser.TraceBackTransition(ParsedExpression->RecBestMatchingItems[0].RecTail);
  std::vector<PPath> Stack;
  while (Path) {
    if (Path->RecConsolidatedElement) {
      // A finished sub-grammar: its own steps first, then on after it.
      if (const PPath Inner = CodeParser.TraceBackConsolidatedTransition(Path)) {
        Stack.push_back(Path);
        Path = Inner;
        continue;
      }
    } else if (Path->RecChar != 0 && Path->RecTransition && Path->RecTransition->RecConsume != ckNoConsume) {
      FTextCache.WriteChar(Path->RecChar);
    }
    Path = Path->RecNext;
    while (!Path && !Stack.empty()) {
      Path = Stack.back()->RecNext;
      Stack.pop_back();
    }
  }
}

// White space is looked through; a sub-grammar that could start here is named as a whole and its own
// first inputs are listed; where a sub-grammar could end, the enclosing grammar goes on, in every caller
// that joined the invocation too (those wait in a list, so that nesting does not deepen the recursion).
void TMuliLineCodeReporter::CollectExpected(PParseState State, PGrammarContext Context) {
  if (!State || !FStateHashIndex.insert({State, Context}).second) return;
  for (;;) {
    for (PTransition T = State->RecFirstTransition; T; T = T->RecNextStateTransition) {
      switch (T->RecTransitionKind) {
        case tkNone:
        case tkConsolidated:
        case tkWhiteSpace:
          CollectExpected(T->RecToState, Context);
          break;
        case tkExitSubState:
          break;
        case tkEnterSubState: {
          const PTransition Consolidated = T->RecConsolidatedTransition;
          if (!Consolidated) break;
          Mark(Consolidated->RecTransitionKind);
          if (Consolidated->RecTransitionKind == tkWhiteSpace) {
            CollectExpected(Consolidated->RecToState, Context);
          } else {
            TGrammarContext& Inner = FGrammarContexts.emplace_back();
            Inner.RecParentContext = Context;
            Inner.RecExitTransition = T->RecExitTransition;
            CollectExpected(T->RecToState, &Inner);
          }
          break;
        }
        default:
          Mark(T->RecTransitionKind);
      }
    }
    if (State->RecStateKind != stExitSubstate || !Context) return;
    // Callers that joined this invocation go on after it as well.
    for (PGrammarContext J = Context->RecJoinedHead; J; J = J->RecJoinedNext)
      if (J->RecExitTransition) FJoinedCallers.push_back({J->RecExitTransition->RecToState, J->RecParentContext});
    if (!Context->RecExitTransition) return;
    State = Context->RecExitTransition->RecToState;
    Context = Context->RecParentContext;
    if (!State) return;
  }
}

}  // namespace Vesk
