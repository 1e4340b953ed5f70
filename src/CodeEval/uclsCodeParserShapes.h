// The shapes most attribute texts have, read without the parse engine.
//
// Nearly every expression and statement of a program file is a name, a literal, a call with a few
// arguments or a chain of binary operators, and for those the engine's parallel paths, queues and
// invocations cost many times the work of the answer. TShapeReader reads exactly those shapes by
// recursive descent and replays each level through the very handler objects of the parser's grammar
// table, bottom up, in the order the engine replays them, so that the tree (and everything the
// identifier provider is asked) is the engine's own.
//
// It recognises:
//   expression  operands joined by "+ - * / div mod and or xor shl shr < <= <> > >= =";
//   operand     any number of unary "+" and "-" before a factor;
//   factor      a decimal integer or a decimal with a fraction, a quoted string without character
//               codes, a name (reserved words only where designators accept them), a name with one
//               argument list "( ... )", or "( expression )";
//   statement   designator ":=" expression, or a designator alone;
// separated by blanks. Anything else (comments, other white space, other operators and selectors,
// exponents, uncertainties, units, character codes, hexadecimal, text outside ASCII but in strings),
// and any level a handler rejects, makes Read give up, and the caller parses with the engine; so a text
// either reads here to the result the engine gives, or is left to it whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "CodeEval/uclsCodeParserRecords.h"

namespace Vesk {

class TCodeParser;
class TExpressionHandler;
class TMultiElementParentHandler;
class TDesignatorHandler;
class TNumberHandler;
class TQuotedStringHandler;
class TIdentifierHandler;
class TAssignmentStatementHandler;

class TShapeReader {
 public:
  // Null where the parser's grammar table is not the system's own (its handlers are then unknown here).
  static std::unique_ptr<TShapeReader> Create(TCodeParser& Parser);

  // The element of Text as GrammarKind (grExpression or grStatement, white space allowed around it),
  // one reference held for the caller; null where the text is not of a shape read here or a handler
  // rejected it. Handlers see the parser's provider slot, which the caller has set.
  PCodeElement Read(std::u16string_view Text, TGrammarKind GrammarKind);

 private:
  explicit TShapeReader(TCodeParser& Parser) noexcept;

  // One level's children in order: elements (held) and operators, as the engine would step over them.
  struct TItems;

  bool AtEnd() const noexcept { return FAt >= FCount; }
  char16_t Peek() const noexcept { return FAt < FCount ? FText[FAt] : u'\0'; }
  void SkipBlanks() noexcept;
  // Whether the character after a token is one the shapes here can go on with.
  bool MayFollowToken(bool AfterName) const noexcept;

  PCodeElement Expression(int Depth);
  PCodeElement SimpleExpression(int Depth);
  PCodeElement Term(int Depth);
  PCodeElement UnaryTerm(int Depth);
  PCodeElement Factor(int Depth);
  PCodeElement Number();
  PCodeElement QuotedString();
  PCodeElement Designator(int Depth);
  PCodeElement Statement();
  // The lower-case operator word at the reading position (followed by a blank or "("), else false.
  bool OperatorWord(TReservedWordKind& Word, int32_t& Length) const noexcept;

  // Replays a level through Handler; null where the handler rejects it. A level of one child whose
  // handler passes a single child up yields that child without a replay, as the engine does.
  PCodeElement Replay(TMultiElementParentHandler* Handler, TItems& Items);

  TCodeParser& FParser;
  TCodeElementRecordAllocater& FElements;
  TReservedWordsRegister& FReservedWords;
  TExpressionHandler* FExpression = nullptr;
  TMultiElementParentHandler* FSimpleExpression = nullptr;
  TMultiElementParentHandler* FTerm = nullptr;
  TMultiElementParentHandler* FUnaryTerm = nullptr;
  TMultiElementParentHandler* FExprList = nullptr;
  TDesignatorHandler* FDesignator = nullptr;
  TNumberHandler* FNumber = nullptr;
  TQuotedStringHandler* FQuotedString = nullptr;
  TIdentifierHandler* FIdentifier = nullptr;
  TAssignmentStatementHandler* FAssignment = nullptr;
  TGuardData FNameWords{};  // the words a designator's names may be, as its grammar passes them

  const char16_t* FText = nullptr;
  int32_t FCount = 0;
  int32_t FAt = 0;
};

}  // namespace Vesk
