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
#include <string>
#include <vector>

#include "CodeEval/uclsCodeParserRecords.h"
#include "Utils/uclsStringUtils.h"
#include "Utils/uclsUnitUtils.h"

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
  // A step of a token read at once that stands for a run of characters Transition loops on (Path is the
  // first's): true where the handler took the whole run as its event would take each character in turn;
  // false (the default) where the event is to be called for each.
  virtual bool HandleCharRun(PPath Path, PTransition Transition, std::u16string_view Chars,
                             TParseResult& ParseResult);

  // A replay whose only event is HandleConsolidatedElement of this handler yields that step's element
  // unchanged, so the engine may take the element without replaying.
  bool PassesSingleChild() const noexcept { return FPassesSingleChild; }
  // An event of this handler that, as a replay's only event, makes the replay yield its step's element
  // unchanged where PassesUp accepts that element; null where there is none. The engine then takes the
  // element without replaying.
  const TTransitionHandlerEvent& PassUpEvent() const noexcept { return FPassUpEvent; }
  virtual bool PassesUp(PCodeElement Element) const noexcept;

 protected:
  // Readers of a step for the events; each sets prInternalError and returns false when the value is
  // missing (GetPathWord and GetPathCardinal: prCharacterOverflow when it is out of range).
  // Inline: the events of digits and string characters read one for every character replayed.
  static bool GetPathChar(PPath Path, TParseResult& ParseResult, char16_t& Value) {
    Value = Path->RecChar;
    if (Value != 0) return true;
    ParseResult = prInternalError;
    return false;
  }
  static bool GetPathAnsiChar(PPath Path, TParseResult& ParseResult, char& Value);
  static bool GetPathDigit(PPath Path, char16_t Base, TParseResult& ParseResult, int32_t& Value) {
    char16_t c;
    if (!GetPathChar(Path, ParseResult, c)) return false;
    Value = static_cast<int32_t>(c) - static_cast<int32_t>(Base);
    return true;
  }
  static bool GetPathInt64(PPath Path, TParseResult& ParseResult, int64_t& Value);
  static bool GetPathWord(PPath Path, TParseResult& ParseResult, uint16_t& Value);
  static bool GetPathCardinal(PPath Path, TParseResult& ParseResult, uint32_t& Value);

  TCodeElementRecordAllocater* FConsolidatedElementRecordAllocater;  // the parser's; not owned
  bool FPassesSingleChild = false;
  TTransitionHandlerEvent FPassUpEvent;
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
// Scripts spell the same few names and texts over and over: the last string made for a spelling is
// shared instead of allocating another. One slot per hash of a few characters (a clash replaces the
// slot); longer texts are not kept.
class TRecentStrings {
 public:
  static constexpr std::size_t cSlots = 256;
  static constexpr std::size_t cMaxLength = 64;
  // Sets Target to the string of Text (one count added where a slot holds it already).
  void Share(UnicodeString& Target, std::u16string_view Text);

 private:
  UnicodeString FSlots[cSlots];
};

class TQuotedStringHandler : public TEventHandler {
  VESK_CLASS(TQuotedStringHandler, TEventHandler)
  explicit TQuotedStringHandler(TCodeElementRecordAllocater& AConsolidatedElementRecordAllocater);

  void StartGrammar(PPath Path, TParseResult& ParseResult) override;
  void EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) override;
  // Every character of a quoted piece, each half of a surrogate pair, the second quote of a pair.
  void HandleChar(PPath Path, PTransition Transition, TParseResult& ParseResult);
  // A run of a quoted piece's plain characters, in one write.
  bool HandleCharRun(PPath Path, PTransition Transition, std::u16string_view Chars,
                     TParseResult& ParseResult) override;
  // The natural number after "#": one UTF-16 code unit, or a code point beyond as a surrogate pair.
  void HandleNumChar(PPath Path, PTransition Transition, TParseResult& ParseResult);

 private:
  std::unique_ptr<TUnicodeStringStream> FStringBuilder;
  TRecentStrings FRecentTexts;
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
  // The element of a whole identifier read at once, as a replay of its characters would end it: null
  // for a reserved word the guard does not accept.
  PCodeElement IdentifierElement(std::u16string_view Text, PGuardData GuardData);

 private:
  TRecentStrings FRecentNames;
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

// ---- structure handlers -------------------------------------------------------------------------

// Collects the elements of a grammar's consolidated steps, and operator elements for its operator
// characters and words, as the children of one parent element.
class TMultiElementParentHandler : public TEventHandler {
  VESK_CLASS(TMultiElementParentHandler, TEventHandler)
  using TEventHandler::TEventHandler;

  void StartGrammar(PPath Path, TParseResult& ParseResult) override;
  void ClearGrammar() override;

  void HandleConsolidatedElement(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleAddOperator(PPath, PTransition, TParseResult&) { AppendOperator(opAdd); }
  void HandleMinusOperator(PPath, PTransition, TParseResult&) { AppendOperator(opMinus); }
  void HandleMultiplyOperator(PPath, PTransition, TParseResult&) { AppendOperator(opMultiply); }
  void HandleFloatDivideOperator(PPath, PTransition, TParseResult&) { AppendOperator(opFloatDivide); }
  void HandleUnaryAddOperator(PPath, PTransition, TParseResult&) { AppendOperator(opUnaryAdd); }
  void HandleUnaryMinusOperator(PPath, PTransition, TParseResult&) { AppendOperator(opUnaryMinus); }
  void HandleUnitCastOperator(PPath, PTransition, TParseResult&) { AppendOperator(opUnitCast); }
  void HandleSetUncertaintyOperator(PPath, PTransition, TParseResult&) { AppendOperator(opSetUncertainty); }
  // The step's element is a reserved word: "and", "as", "div", "in", "is", "mod", "not", "or", "shl",
  // "shr" or "xor".
  void HandleReservedWordAsOperator(PPath Path, PTransition Transition, TParseResult& ParseResult);

 protected:
  void AppendOperator(TOperatorType Operator);
  void Append(PCodeElement Element);
  // The only child itself, else a new element of ElementType holding the children.
  void EndAsSingleElement(PCodeElement& ConsolidatedElement, TElementType ElementType);
  // A new element of ElementType that takes over the children.
  PCodeElement TakeChildren(TElementType ElementType);
  PCodeElement LastChild() const noexcept { return FElementTail != nullptr ? FElementTail->RecItem : nullptr; }
  int32_t ChildCount() const noexcept;

  PConsolidatedRecordLinkRecord FElementHead = nullptr;
  PConsolidatedRecordLinkRecord FElementTail = nullptr;
};

// Always an element of its type, whatever the number of children.
class TElementTypeMultiElementParentHandler : public TMultiElementParentHandler {
  VESK_CLASS(TElementTypeMultiElementParentHandler, TMultiElementParentHandler)
  TElementTypeMultiElementParentHandler(TCodeElementRecordAllocater& Elements, TElementType ElementType) noexcept
      : TMultiElementParentHandler(Elements), FElementType(ElementType) {}
  void EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) override;

 protected:
  TElementType FElementType;
};

// A single child passes up unchanged; two or more are wrapped in an element of its type.
class TSingleElementTypeMultiElementParentHandler : public TMultiElementParentHandler {
  VESK_CLASS(TSingleElementTypeMultiElementParentHandler, TMultiElementParentHandler)
  TSingleElementTypeMultiElementParentHandler(TCodeElementRecordAllocater& Elements, TElementType ElementType) noexcept
      : TMultiElementParentHandler(Elements), FElementType(ElementType) {
    FPassesSingleChild = true;
  }
  void EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) override;

 protected:
  TElementType FElementType;
};

// The levels of an expression: each passes a single operand up.
template <TElementType ElementType>
class TExpressionLevelHandler : public TSingleElementTypeMultiElementParentHandler {
 public:
  explicit TExpressionLevelHandler(TCodeElementRecordAllocater& Elements) noexcept
      : TSingleElementTypeMultiElementParentHandler(Elements, ElementType) {}
};

class TTermHandler : public TExpressionLevelHandler<etTerm> {
  VESK_CLASS(TTermHandler, TSingleElementTypeMultiElementParentHandler)
  using TExpressionLevelHandler::TExpressionLevelHandler;
};

class TSimpleExpressionHandler : public TExpressionLevelHandler<etSimpleExpression> {
  VESK_CLASS(TSimpleExpressionHandler, TSingleElementTypeMultiElementParentHandler)
  using TExpressionLevelHandler::TExpressionLevelHandler;
};

class TUnaryTermHandler : public TExpressionLevelHandler<etUnaryTerm> {
  VESK_CLASS(TUnaryTermHandler, TSingleElementTypeMultiElementParentHandler)
  using TExpressionLevelHandler::TExpressionLevelHandler;
};

class TFactorHandler : public TExpressionLevelHandler<etFactor> {
  VESK_CLASS(TFactorHandler, TSingleElementTypeMultiElementParentHandler)
  using TExpressionLevelHandler::TExpressionLevelHandler;
  // "@": the reference operator.
  void HandleOperator(PPath Path, PTransition Transition, TParseResult& ParseResult);
};

class TExpressionHandler : public TExpressionLevelHandler<etExpression> {
  VESK_CLASS(TExpressionHandler, TSingleElementTypeMultiElementParentHandler)
  using TExpressionLevelHandler::TExpressionLevelHandler;
  // One event per character of a relational operator; the second character changes the first's element.
  void HandleOperator(PPath Path, PTransition Transition, TParseResult& ParseResult);
};

// Directive words, restricted to the guard data of the entering transition when it has one.
class TProcedureDirectivesHandler : public TMultiElementParentHandler {
  VESK_CLASS(TProcedureDirectivesHandler, TMultiElementParentHandler)
  using TMultiElementParentHandler::TMultiElementParentHandler;
  void StartGrammar(PPath Path, TParseResult& ParseResult) override;
  void EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) override;
  void HandleReservedWord(PPath Path, PTransition Transition, TParseResult& ParseResult);

 private:
  PGuardData FGuardData = nullptr;
  bool FHasDirective = false;
};

// "designator := expression", or a designator alone as a call statement.
class TAssignmentStatementHandler : public TMultiElementParentHandler {
  VESK_CLASS(TAssignmentStatementHandler, TMultiElementParentHandler)
  enum TState : uint8_t { stStart, stAfterDesignator, stAfterExpression };
  TAssignmentStatementHandler(TCodeElementRecordAllocater& Elements, bool ConsolidateCallStatement) noexcept
      : TMultiElementParentHandler(Elements), FConsolidateCallStatement(ConsolidateCallStatement) {}
  void StartGrammar(PPath Path, TParseResult& ParseResult) override;
  void EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) override;
  void HandleDesignator(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleExpression(PPath Path, PTransition Transition, TParseResult& ParseResult);

 private:
  bool FConsolidateCallStatement;
  TState FState = stStart;
};

// Condition, then-statement and the else-statement when present.
class TIFStatementHandler : public TMultiElementParentHandler {
  VESK_CLASS(TIFStatementHandler, TMultiElementParentHandler)
  using TMultiElementParentHandler::TMultiElementParentHandler;
  void EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) override;
};

// ---- designators --------------------------------------------------------------------------------

enum TDesignatorLinkType : uint8_t { ltIdentifier, ltExpression };
enum TDesignatorLinkState : uint8_t {
  dlsStart, dlsInherited, dlsInheritedIdentifier, dlsIdentifier, dlsCompoundExpression, dlsIdentifierInfo, dlsOutputCE,
};
enum TCachedIdentifierInfoField : uint8_t { ifOutQualifier, ifServices };
using TCachedIdentifierInfoFields = TSet<TCachedIdentifierInfoField, 8>;

// One part of a designator being resolved.
struct TDesignatorLink {
  TDesignatorLinkType RecLinkType = ltIdentifier;
  TDesignatorLinkState RecState = dlsStart;
  TIdentifierInfoHandle RecQualifier = nullptr;
  UnicodeString RecIdentifier;
  TIdentifierInfoHandle RecIdentifierInfo = nullptr;
  TIdentifierConversion RecIdentifierConversion = icNone;
  TIdentifierInfoHandle RecOutputQualifier = nullptr;  // valid with ifOutQualifier
  TIdentifierServices RecServices;                     // valid with ifServices
  TCachedIdentifierInfoFields RecAquiredFields;
  PCodeElement RecParametersCE = nullptr;  // counted
  PCodeElement RecOutputCE = nullptr;      // counted
  TDesignatorLink* RecPrevious = nullptr;
  TDesignatorLink* RecNext = nullptr;
};
using PDesignatorLink = TDesignatorLink*;

// Names with member access, calls, indexes and dereference. With an identifier information provider in
// the running parse every part is resolved while the text is read, and the designator becomes the
// typed-identifier element of its last part; without one the parts are kept as they were written.
class TDesignatorHandler : public TMultiElementParentHandler {
  VESK_CLASS(TDesignatorHandler, TMultiElementParentHandler)
  TDesignatorHandler(TCodeElementRecordAllocater& Elements, TComPtr<IIdentifierInfoProvider>& IdentifierInfoProvider,
                     bool UseExceptions) noexcept;
  ~TDesignatorHandler() override;

  void StartGrammar(PPath Path, TParseResult& ParseResult) override;
  void EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) override;
  void ClearGrammar() override;
  // A name alone passes its identifier up where nothing resolves it.
  bool PassesUp(PCodeElement Element) const noexcept override;

  void HandleInherited(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleIdentifier(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleExpressionList(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandlePropertyExpressionList(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleCompoundExpression(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleDereferenceOperator(PPath Path, PTransition Transition, TParseResult& ParseResult);

 private:
  bool Resolving() const noexcept { return *FIdentifierInfoProvider != nullptr; }
  IIdentifierInfoProvider& Provider() const noexcept { return **FIdentifierInfoProvider; }
  // Without resolution: the previous part goes to the children and Element becomes the last.
  void CollectPart(PCodeElement Element);
  // The argument list a handler is to resolve against the last part; null when the list was collected
  // as written (no resolving) or refused (ParseResult says so).
  PCodeElement ArgumentListToResolve(PPath Path, TParseResult& ParseResult);
  void ResetLink(TDesignatorLink& Link) noexcept;
  // Resets the link after the tail, links it behind the tail and makes it the tail.
  PDesignatorLink NextLink() noexcept;
  bool ResolveLink(PDesignatorLink Link, PCodeElement Parameters, TIdentifierInfoParameterKind ParameterKind,
                   bool& Consumed, TParseResult& ParseResult);
  bool ResolveLink(PDesignatorLink Link, TParseResult& ParseResult);
  TIdentifierInfoHandle GetOutputQualifier(PDesignatorLink Link);
  TIdentifierServices GetServices(PDesignatorLink Link);
  bool BuildLinkElement(PDesignatorLink Link, TIdentifierServices InstanceServices, PCodeElement Instance,
                        TParseResult& ParseResult);
  bool BuildOutputElement(PDesignatorLink Link, TParseResult& ParseResult);
  bool BindToSelf(PDesignatorLink Link, TIdentifierInfoHandle SelfInfo, TParseResult& ParseResult);
  void SetCounted(PCodeElement& Slot, PCodeElement Element) noexcept;
  void ReleaseCounted(PCodeElement& Slot) noexcept;
  // Fails the path with prDisallowedDesignator; raises EDesignatorError with the message when asked to.
  bool Fail(TParseResult& ParseResult, const char16_t* Message, const UnicodeString& Name);
  bool Fail(TParseResult& ParseResult);

  TComPtr<IIdentifierInfoProvider>* FIdentifierInfoProvider;  // the parser's slot
  PCodeElement FPrecedingConsolidatedElement = nullptr;        // counted
  bool FUseExceptions;
  TDesignatorLink FDesignatorLinkA;
  TDesignatorLink FDesignatorLinkB;
  PDesignatorLink FTail = nullptr;
};

// ---- unit strings and numbers -------------------------------------------------------------------

// Reads unit symbols (with SI prefixes) and their superscript exponents into a list of factors.
class TBaseUnitStringHandler : public TEventHandler {
  VESK_CLASS(TBaseUnitStringHandler, TEventHandler)
  enum TUnitState : uint8_t { Start, InSymbol, AfterExponentMinus, InExponent, SymbolExpected, UnitStringEnded };

  TBaseUnitStringHandler(TCodeElementRecordAllocater& Elements, TComPtr<IIdentifierInfoProvider>& IdentifierInfoProvider,
                         bool UseExceptions, bool ScalingProhibited = true);

  void StartGrammar(PPath Path, TParseResult& ParseResult) override;

  void HandleInitialSymbolChar(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleSymbolChar(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleNegExponent(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleExponentBasedOnSuper0(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleExponentBasedOnSuper1(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleExponentBasedOnSuper2(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleNewUnitString(PPath Path, PTransition Transition, TParseResult& ParseResult);

 protected:
  // Ends the factor being read: looks its symbol up and appends it.
  bool FinishUnitSymbol(TParseResult& ParseResult);
  // The unit read so far: after FinishUnitSymbol when a factor is open, nil for an empty unit string.
  bool EndUnit(TParseResult& ParseResult, PUnitString& Unit);

  std::u16string FSymbol;                     // the current symbol; its capacity is kept across literals
  std::vector<TUnitCombiElement> FElements;   // the factors read; capacity kept
  TUnitState FUnitState = Start;
  int32_t FUnitExponent = 0;
  TComPtr<IIdentifierInfoProvider>* FIdentifierInfoProvider;  // the parser's slot
  bool FUseExceptions;
  bool FHasNegativeUnitExponent = false;
  int32_t FUnitScale = 0;
  bool FScalingProhibited;

 private:
  void AddExponentDigit(PPath Path, char16_t Base, TParseResult& ParseResult);
};

// A unit between U+2320 and U+2321: a boxed unit string; a prefix has no place in it.
class TUnitStringHandler : public TBaseUnitStringHandler {
  VESK_CLASS(TUnitStringHandler, TBaseUnitStringHandler)
  using TBaseUnitStringHandler::TBaseUnitStringHandler;
  void EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) override;
  virtual void HandleEndString(PPath Path, PTransition Transition, TParseResult& ParseResult);
};

// The body of a unit display string: the unit string with the power of ten of its prefixes.
class TDisplayUnitStringHandler : public TBaseUnitStringHandler {
  VESK_CLASS(TDisplayUnitStringHandler, TBaseUnitStringHandler)
  TDisplayUnitStringHandler(TCodeElementRecordAllocater& Elements,
                            TComPtr<IIdentifierInfoProvider>& IdentifierInfoProvider, bool UseExceptions)
      : TBaseUnitStringHandler(Elements, IdentifierInfoProvider, UseExceptions, false) {}
  void EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) override;
};

// Number literals: a natural number, a decimal, a currency value or a decimal quantity, by what was
// written. The significance mark U+0332 follows the digit it marks; an exponent written after an
// absolute uncertainty scales value and uncertainty alike.
class TNumberHandler : public TUnitStringHandler {
  VESK_CLASS(TNumberHandler, TUnitStringHandler)
  enum TSignificantDigitState : uint8_t { sigAuto, sigNextDigit, sigFixed };
  static constexpr int32_t cMaxDecimals = 33;
  static constexpr int32_t cMaxUncertaintyDecimals = 17;

  TNumberHandler(TCodeElementRecordAllocater& Elements, TComPtr<IIdentifierInfoProvider>& IdentifierInfoProvider,
                 bool UseExceptions, bool PreferCurrency)
      : TUnitStringHandler(Elements, IdentifierInfoProvider, UseExceptions, false), FPreferCurrency(PreferCurrency) {}

  void StartGrammar(PPath Path, TParseResult& ParseResult) override;
  void EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) override;
  void HandleEndString(PPath Path, PTransition Transition, TParseResult& ParseResult) override;

  void HandleDigitBase0(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleFractionChar(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleSignificantDigitModifier(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleExponentChar(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleExponentNegativeSign(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleExponentDigitBase0(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleUncertaintyIndicator(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleUncertaintyDigitBase0(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleUncertaintyFractionChar(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleRelativeUncertaintyIndicator(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleHexDigitBase0(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleHexDigitBaseLowerCaseA(PPath Path, PTransition Transition, TParseResult& ParseResult);
  void HandleHexDigitBaseUpperCaseA(PPath Path, PTransition Transition, TParseResult& ParseResult);

 private:
  // Digits of a value or an uncertainty: at most Limit stored, leading zeros dropped.
  struct TDigits {
    uint8_t Digits[cMaxDecimals];
    int32_t Count;
    bool HasFraction;
    int32_t FracDigitCount;
    int32_t IntDigitsNotStored;
  };
  // Returns whether the digit was stored.
  static bool AddDigit(TDigits& D, int32_t Digit, int32_t Limit) noexcept;
  // Sets FNumber, or FNumberOverFlowed, from the stored digits of a decimal number.
  void ReadNaturalNumber() noexcept;
  int32_t SignificantDigitOffset() const noexcept;
  void AddHexDigit(PPath Path, char16_t Base, int32_t Offset, TParseResult& ParseResult);
  bool ReadDigit(PPath Path, TParseResult& ParseResult, int32_t& Digit);

  TDigits FValue{};
  TDigits FUncertainty{};
  int32_t FDigitsBeforeMark = 0;  // the digits stored before the significance mark
  int64_t FExponent = 0;
  bool FNumberOverFlowed = false;
  uint64_t FNumber = 0;
  bool FHasUnit = false;
  bool FHasExponent = false;
  bool FExponentAfterUncertainty = false;
  bool FNegativeExpSign = false;
  bool FIsHexNumber = false;
  bool FPreferCurrency;
  TSignificantDigitState FSignificantDigitState = sigAuto;
  bool FHasUncertainty = false;
  bool FUncertaintyIsRelative = false;
};

}  // namespace Vesk
