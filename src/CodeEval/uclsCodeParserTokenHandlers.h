// Token handlers: what a parsed text means.
//
// The engine finds every complete path through a grammar; when a path completes a sub-grammar, the
// engine replays the steps of its furthest success through the grammar's handler:
//   StartGrammar(entry step)  once; the entry step's transition is the one that entered the grammar,
//                             and its RecGuardData is how the enclosing grammar passes words along;
//   events                    each later step whose transition has one, in order, while the result is
//                             prSuccess; a nested sub-grammar is one consolidated step carrying its
//                             element in RecConsolidatedElement;
//   EndGrammar                when the result is still prSuccess: the one element standing for the
//                             whole sub-grammar (count 0; the engine takes the reference);
//   ClearGrammar              in every case, last.
// A replay of an inner grammar ends before an outer one begins, so one handler object per grammar kind
// serves all paths and nesting levels; a handler sets its replay state up in StartGrammar. Handlers
// report failure through the result only; an exception aborts the whole parse.
#pragma once

#include <cstdint>
#include <memory>

#include "CodeEval/uclsCodeParserRecords.h"
#include "Utils/uclsStringUtils.h"

namespace Vesk {

class TEventHandler : public TObject {
  VESK_CLASS(TEventHandler, TObject)
  explicit TEventHandler(TCodeElementRecordAllocater& AConsolidatedElementRecordAllocater) noexcept
      : FConsolidatedElementRecordAllocater(&AConsolidatedElementRecordAllocater) {}

  virtual void StartGrammar(PPath Path, TParseResult& ParseResult);
  virtual void EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) = 0;
  virtual void ClearGrammar();

  // An event that fails the path: grammars put it on characters that must not follow a token.
  void HandleInvalidChar(PPath Path, PTransition Transition, TParseResult& ParseResult);

 protected:
  // Readers of a step for the events; each sets prInternalError and returns false when the value is
  // missing (GetPathWord and GetPathCardinal: prCharacterOverflow when it is out of range).
  static bool GetPathChar(PPath Path, TParseResult& ParseResult, char16_t& Value);
  static bool GetPathAnsiChar(PPath Path, TParseResult& ParseResult, char& Value);
  static bool GetPathDigit(PPath Path, char16_t Base, TParseResult& ParseResult, int32_t& Value);
  static bool GetPathInt64(PPath Path, TParseResult& ParseResult, int64_t& Value);
  static bool GetPathWord(PPath Path, TParseResult& ParseResult, uint16_t& Value);
  static bool GetPathCardinal(PPath Path, TParseResult& ParseResult, uint32_t& Value);

  TCodeElementRecordAllocater* FConsolidatedElementRecordAllocater;  // the parser's; not owned
};

// White space leaves one element without children, which the grammars link with no event.
class TWhiteSpaceHandler : public TEventHandler {
  VESK_CLASS(TWhiteSpaceHandler, TEventHandler)
  using TEventHandler::TEventHandler;
  void EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) override;
};

class TNullHandler : public TEventHandler {
  VESK_CLASS(TNullHandler, TEventHandler)
  using TEventHandler::TEventHandler;
  void EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) override;
};

// Strings in single quotes with doubled quotes and "#" character codes.
class TQuotedStringHandler : public TEventHandler {
  VESK_CLASS(TQuotedStringHandler, TEventHandler)
  explicit TQuotedStringHandler(TCodeElementRecordAllocater& AConsolidatedElementRecordAllocater);

  void StartGrammar(PPath Path, TParseResult& ParseResult) override;
  void EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) override;
  // Every character of a quoted piece, each half of a surrogate pair, the second quote of a pair.
  void HandleChar(PPath Path, PTransition Transition, TParseResult& ParseResult);
  // The natural number after "#": one UTF-16 code unit, or a code point beyond as a surrogate pair.
  void HandleNumChar(PPath Path, PTransition Transition, TParseResult& ParseResult);

 private:
  std::unique_ptr<TUnicodeStringStream> FStringBuilder;
};

// Collects the characters of a word in a buffer that survives between replays, so that reading an
// identifier normally allocates only its final string.
class TWordCollectingHandler : public TEventHandler {
  VESK_CLASS(TWordCollectingHandler, TEventHandler)
  TWordCollectingHandler(TCodeElementRecordAllocater& AConsolidatedElementRecordAllocater,
                         TReservedWordsRegister& ReservedWordsRegister) noexcept
      : TEventHandler(AConsolidatedElementRecordAllocater), FReservedWordsRegister(&ReservedWordsRegister) {}
  ~TWordCollectingHandler() override;

  void StartGrammar(PPath Path, TParseResult& ParseResult) override;
  void HandleChar(PPath Path, PTransition Transition, TParseResult& ParseResult);

 protected:
  // The growth of the buffer, in characters.
  static constexpr int32_t cWordBufferGrowth = 1024;

  std::u16string_view Text() const noexcept { return {FWideStringData, static_cast<std::size_t>(FCount)}; }

  int32_t FCapacity = 0;
  int32_t FCount = 0;
  char16_t* FWideStringData = nullptr;  // owned
  PGuardData FGuardData = nullptr;
  TReservedWordsRegister* FReservedWordsRegister;  // not owned
};

// Identifiers; one spelled like a reserved word, in any case, only where the entering transition
// accepts that word.
class TIdentifierHandler : public TWordCollectingHandler {
  VESK_CLASS(TIdentifierHandler, TWordCollectingHandler)
  using TWordCollectingHandler::TWordCollectingHandler;
  void EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) override;
};

// A reserved word read like an identifier; its case does not matter.
class TReservedWordHandler : public TWordCollectingHandler {
  VESK_CLASS(TReservedWordHandler, TWordCollectingHandler)
  using TWordCollectingHandler::TWordCollectingHandler;
  void EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) override;
};

// Decimal and "$" hexadecimal natural numbers within the UInt64 range.
class TNaturalNumberHandler : public TEventHandler {
  VESK_CLASS(TNaturalNumberHandler, TEventHandler)
  using TEventHandler::TEventHandler;

  void StartGrammar(PPath Path, TParseResult& ParseResult) override;
  void EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) override;
  void HandleDigitBase0(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleHexDigitBase0(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleHexDigitBaseLowerCaseA(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleHexDigitBaseUpperCaseA(PPath Path, PTransition Transition, TParseResult& ParseResult);

 private:
  void AddHexDigit(PPath Path, char16_t Base, int32_t Offset, int32_t Low, int32_t High, TParseResult& ParseResult);

  uint64_t FNumber = 0;
  bool FNumberOverFlowed = false;
};

// The one handler of every reserved-word recogniser the grammar builder makes.
class TReservedWordExpandedHandler : public TEventHandler {
  VESK_CLASS(TReservedWordExpandedHandler, TEventHandler)
  using TEventHandler::TEventHandler;

  void StartGrammar(PPath Path, TParseResult& ParseResult) override;
  void EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) override;
  // The ending transition of a word: it carries the word's kind.
  void HandleEnding(PPath Path, PTransition Transition, TParseResult& ParseResult);

 private:
  PGuardData FGuardData = nullptr;  // null: every word acceptable
  TReservedWordKind FReservedWordKind = rwAbstract;
};

}  // namespace Vesk
