// The report of a failed parse: the text the parser could accept along its best match and, when the
// parse failed outright, every kind of input the grammar would have accepted where it stopped, one line
// each in words. The reporter only reads the parser's records (but for the forward links its trace-back
// sets); the grammar contexts it needs to follow sub-grammars are its own.
#pragma once

#include <bitset>
#include <deque>
#include <unordered_set>
#include <vector>

#include "CodeEval/uclsCodeParser.h"
#include "Utils/uclsStringUtils.h"

namespace Vesk {

class TMuliLineCodeReporter : public TObject {
  VESK_CLASS(TMuliLineCodeReporter, TObject)
  TMuliLineCodeReporter() = default;
  TMuliLineCodeReporter(const TMuliLineCodeReporter&) = delete;
  TMuliLineCodeReporter& operator=(const TMuliLineCodeReporter&) = delete;

  // Appends the report to the text buffer and returns the buffer's whole text. One reporter, one report.
  UnicodeString ReportParsedExpression(TCodeParser& CodeParser, PParsedExpression ParsedExpression);

 private:
  struct TStateKey {
    PParseState State;
    PGrammarContext Context;
    bool operator==(const TStateKey&) const = default;
  };
  struct TStateKeyHash {
    std::size_t operator()(const TStateKey& K) const noexcept {
      return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(K.State)) ^
             static_cast<uint32_t>(reinterpret_cast<uintptr_t>(K.Context));
    }
  };

  void WriteValidPart(TCodeParser& CodeParser, PParsedExpression ParsedExpression);
  void CollectExpected(PParseState State, PGrammarContext Context);
  void Mark(CodeEval::TTransitionKind Kind) { FExpected.set(GetTransitionDescriptionIndex(Kind)); }

  // The (state, context) pairs visited while collecting: keeps the walk finite.
  std::unordered_set<TStateKey, TStateKeyHash> FStateHashIndex;
  // Where callers that joined an invocation go on, still to be collected.
  std::vector<TStateKey> FJoinedCallers;
  // Contexts of the sub-grammars the walk enters; only parent and exit transition are used.
  std::deque<TGrammarContext> FGrammarContexts;
  std::bitset<256> FExpected;
  TUnicodeStringStream FTextCache;
};

}  // namespace Vesk
