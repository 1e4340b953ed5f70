// The common shapes of attribute texts, read by recursive descent and replayed through the grammar
// table's handlers (see the header for what is read and what is left to the engine).
#include "CodeEval/uclsCodeParserShapes.h"

#include "CodeEval/uclsCodeParser.h"
#include "CodeEval/uclsCodeParserTokenHandlers.h"

namespace Vesk {

namespace {

// Deeper nesting of brackets and calls, and longer operator chains, are left to the engine: the reader
// keeps each level's children on the stack.
constexpr int cMaxShapeDepth = 24;
// Entries of one level, operands and operator events together: "a <= b" takes four (a, "<", "=",
// b). A longer chain makes Add fail and Read give up on the whole text.
constexpr int cMaxShapeItems = 32;

// Only ASCII letters and "_" start a name. A name that starts with any other letter makes Factor
// return null, and the text goes to the engine.
bool IsShapeNameStart(char16_t C) noexcept { return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || C == u'_'; }
bool IsShapeNameChar(char16_t C) noexcept { return IsShapeNameStart(C) || (C >= u'0' && C <= u'9'); }
bool IsShapeDigit(char16_t C) noexcept { return C >= u'0' && C <= u'9'; }

}  // namespace

// Entries still counted when a level leaves scope give their references back in the destructor,
// whether the level was replayed or abandoned on a failure. Replay sets Count to zero only where
// it hands the one child up itself.
struct TShapeReader::TItems {
  // Trivial, so that a level's array is not filled before use (a level holds one or a few).
  struct TEntry {
    // Replay calls Code as Code(Data, step, nullptr, result), so Data is the handler object the
    // event was made for.
    TTransitionHandlerEvent::TCode Code;
    void* Data;
    PCodeElement Element;  // held; null for an operator character
    // The operator character given to the step as RecChar; 0 for elements and for word operators.
    char16_t Char;
  };

  explicit TItems(TCodeElementRecordAllocater& AElements) noexcept : Elements(AElements) {}
  ~TItems() {
    for (int i = 0; i < Count; ++i) Elements.ReleaseRefChk(Entries[i].Element);
  }
  TItems(const TItems&) = delete;
  TItems& operator=(const TItems&) = delete;

  // Takes Held over (also where the level is full: then it is released and false returned).
  bool Add(TTransitionHandlerEvent Event, PCodeElement Held, char16_t Char = 0) {
    // Releasing Held on a full level lets every caller return null at once without keeping the
    // element it just made.
    if (Count == cMaxShapeItems) {
      Elements.ReleaseRefChk(Held);
      return false;
    }
    Entries[Count++] = {Event.Code, Event.Data, Held, Char};
    return true;
  }

  TCodeElementRecordAllocater& Elements;
  int Count = 0;
  TEntry Entries[cMaxShapeItems];
};

// Each grammar kind's event handler must have the class its slot declares. Otherwise the
// dynamic_cast yields null, the && chain stops at the first miss, and the half-filled reader is
// destroyed.
std::unique_ptr<TShapeReader> TShapeReader::Create(TCodeParser& Parser) {
  // T is deduced from the slot's pointer type, so one lambda fills all ten slots.
  auto handler = [&Parser]<class T>(TGrammarKind Kind, T*& Slot) {
    Slot = dynamic_cast<T*>(Parser.GrammarInfo(Kind).RecEventHandler.get());
    return Slot != nullptr;
  };
  std::unique_ptr<TShapeReader> reader(new TShapeReader(Parser));
  if (handler(grExpression, reader->FExpression) && handler(grSimpleExpression, reader->FSimpleExpression) &&
      handler(grTerm, reader->FTerm) && handler(grUnaryTerm, reader->FUnaryTerm) &&
      handler(grExprList, reader->FExprList) && handler(grDesignator, reader->FDesignator) &&
      handler(grNumber, reader->FNumber) && handler(grQuotedString, reader->FQuotedString) &&
      handler(grIdentifier, reader->FIdentifier) && handler(grAssignmentStatement, reader->FAssignment))
    return reader;
  return nullptr;
}

TShapeReader::TShapeReader(TCodeParser& Parser) noexcept
    : FParser(Parser), FElements(Parser.ConsolidatedElementRecordAllocater()),
      FReservedWords(Parser.ReservedWordsRegister()) {
  // Names read by Designator may be the reserved words of TypeNameWords; IdentifierElement is
  // given FNameWords on each call.
  FNameWords.RecAcceptableReservedWords = TypeNameWords;
}

// The text and the reading position are reset on each call, so one reader serves any number of
// texts in turn; the characters are only pointed to, not copied.
PCodeElement TShapeReader::Read(std::u16string_view Text, TGrammarKind GrammarKind) {
  FText = Text.data();
  FCount = static_cast<int32_t>(Text.size());
  FAt = 0;
  SkipBlanks();
  PCodeElement e = GrammarKind == grStatement ? Statement() : Expression(0);
  if (e == nullptr) return nullptr;
  SkipBlanks();
  // Text left after a complete element is a shape not read here: "a b" reads "a", stops at "b" and
  // gives the element back.
  if (!AtEnd()) {
    FElements.ReleaseRef(e);
    return nullptr;
  }
  return e;
}

// Only U+0020 counts as a blank; a tab or a line break stays in place and makes the reading fail
// further on.
void TShapeReader::SkipBlanks() noexcept {
  while (FAt < FCount && FText[FAt] == u' ') ++FAt;
}

// Rejects a token glued to something the shapes do not know, as in "1a", "a.b" or "x'y'", so that
// such text goes to the engine instead of being split wrongly.
bool TShapeReader::MayFollowToken(bool AfterName) const noexcept {
  if (AtEnd()) return true;
  switch (FText[FAt]) {
    case u' ': case u')': case u',': case u'+': case u'-': case u'*': case u'<': case u'>': case u'=': return true;
    case u'/': return FAt + 1 >= FCount || FText[FAt + 1] != u'/';
    // "(" opens a call and ":" starts ":=" only after a name; "1(" and "(a)(b)" fail here.
    case u'(': case u':': return AfterName;
    default: return false;
  }
}

bool TShapeReader::OperatorWord(TReservedWordKind& Word, int32_t& Length) const noexcept {
  // Reads only a run of lower-case letters and never moves FAt; the caller adds Length once the
  // event is added.
  int32_t end = FAt;
  while (end < FCount && FText[end] >= u'a' && FText[end] <= u'z') ++end;
  // A word at the very end, or followed by anything but a blank or "(", is no operator: in "a and"
  // the level stops before the word, and Read then fails on the text left over.
  if (end >= FCount || (FText[end] != u' ' && FText[end] != u'(')) return false;
  const int32_t n = end - FAt;
  // All seven words have two or three letters, so a longer run such as "andx" fails at once.
  if (n < 2 || n > 3) return false;
  const char16_t* w = FText + FAt;
  const auto is = [w, n](std::u16string_view Text) {
    return static_cast<std::size_t>(n) == Text.size() && std::u16string_view(w, Text.size()) == Text;
  };
  if (is(u"div")) Word = rwDiv;
  else if (is(u"mod")) Word = rwMod;
  else if (is(u"and")) Word = rwAnd;
  else if (is(u"or")) Word = rwOr;
  else if (is(u"xor")) Word = rwXor;
  else if (is(u"shl")) Word = rwShl;
  else if (is(u"shr")) Word = rwShr;
  else return false;
  Length = n;
  return true;
}

PCodeElement TShapeReader::Replay(TMultiElementParentHandler* Handler, TItems& Items) {
  // A lone element whose handler passes one child up is returned as it is. Count is cleared so the
  // destructor does not release the reference now handed to the caller.
  if (Items.Count == 1 && Items.Entries[0].Element != nullptr && Handler->PassesSingleChild()) {
    PCodeElement only = Items.Entries[0].Element;
    Items.Count = 0;
    return only;
  }
  // Every replay ends with ClearGrammar, also where a handler raises.
  struct TClear {
    TEventHandler* Handler;
    ~TClear() { Handler->ClearGrammar(); }
  } clear{Handler};
  // The step is zeroed, so handlers see no transition; each entry sets only the element and the
  // character.
  TPath step{};
  TParseResult result = prSuccess;
  Handler->StartGrammar(&step, result);
  // Feeding stops at the first failing event; the entries not fed are released by the level's
  // destructor.
  for (int i = 0; i < Items.Count && result == prSuccess; ++i) {
    step.RecConsolidatedElement = Items.Entries[i].Element;
    step.RecChar = Items.Entries[i].Char;
    Items.Entries[i].Code(Items.Entries[i].Data, &step, nullptr, result);
  }
  PCodeElement e = nullptr;
  if (result == prSuccess) Handler->EndGrammar(result, e);
  if (result != prSuccess || e == nullptr) return nullptr;
  // The handler's result gets one reference for the caller, the one Read promises.
  TCodeElementRecordAllocater::AddRef(e);
  return e;
}

// ---- levels -------------------------------------------------------------------------------------

PCodeElement TShapeReader::Expression(int Depth) {
  // Relational level: simple expressions joined by "<", ">", "=" and their pairs. For "a <> b" the
  // entries are a, "<", ">", b; the expression handler appends opSmallerThan for "<" and turns it
  // into opNotEqual at ">".
  TItems items(FElements);
  const auto child = TTransitionHandlerEvent::Of<&TMultiElementParentHandler::HandleConsolidatedElement>(
      static_cast<TMultiElementParentHandler*>(FExpression));
  const auto op = TTransitionHandlerEvent::Of<&TExpressionHandler::HandleOperator>(FExpression);
  for (;;) {
    PCodeElement operand = SimpleExpression(Depth);
    if (operand == nullptr || !items.Add(child, operand)) return nullptr;
    // Blanks read past a non-operator are given back, so the caller sees the position right after
    // the operand.
    const int32_t before = FAt;
    SkipBlanks();
    const char16_t c = Peek();
    if (c != u'<' && c != u'>' && c != u'=') {
      FAt = before;
      break;
    }
    // One event per character, as the grammar steps over "<=", "<>" and ">=".
    if (!items.Add(op, nullptr, c)) return nullptr;
    ++FAt;
    const char16_t second = Peek();
    // Only "<=", "<>" and ">=" pair up. In "a =< b" the "<" is not taken here, and the next
    // operand's Factor then fails on it.
    if ((c == u'<' && (second == u'=' || second == u'>')) || (c == u'>' && second == u'=')) {
      if (!items.Add(op, nullptr, second)) return nullptr;
      ++FAt;
    }
    SkipBlanks();
  }
  return Replay(FExpression, items);
}

// Additive level: terms joined by "+", "-", "or" and "xor". Word operators go in as reserved-word
// elements, which HandleReservedWordAsOperator turns into operator elements.
PCodeElement TShapeReader::SimpleExpression(int Depth) {
  TItems items(FElements);
  TMultiElementParentHandler* h = FSimpleExpression;
  const auto child = TTransitionHandlerEvent::Of<&TMultiElementParentHandler::HandleConsolidatedElement>(h);
  for (;;) {
    PCodeElement operand = Term(Depth);
    if (operand == nullptr || !items.Add(child, operand)) return nullptr;
    const int32_t before = FAt;
    SkipBlanks();
    TTransitionHandlerEvent op;
    PCodeElement word = nullptr;
    int32_t length = 1;
    TReservedWordKind kind;
    if (Peek() == u'+') {
      op = TTransitionHandlerEvent::Of<&TMultiElementParentHandler::HandleAddOperator>(h);
    } else if (Peek() == u'-') {
      op = TTransitionHandlerEvent::Of<&TMultiElementParentHandler::HandleMinusOperator>(h);
    } else if (OperatorWord(kind, length) && (kind == rwOr || kind == rwXor)) {
      op = TTransitionHandlerEvent::Of<&TMultiElementParentHandler::HandleReservedWordAsOperator>(h);
      word = FElements.New(etReservedWord);
      word->RecReservedWord = kind;
      // The new word holds one reference, which Add takes over.
      TCodeElementRecordAllocater::AddRef(word);
    } else {
      FAt = before;
      break;
    }
    if (!items.Add(op, word)) return nullptr;
    // FAt moves past the operator only after Add succeeds: by 1 for a sign, by 2 or 3 for a word.
    FAt += length;
    SkipBlanks();
  }
  return Replay(h, items);
}

// Multiplying level: unary terms joined by "*", "/", "div", "mod", "and", "shl" and "shr".
PCodeElement TShapeReader::Term(int Depth) {
  TItems items(FElements);
  TMultiElementParentHandler* h = FTerm;
  const auto child = TTransitionHandlerEvent::Of<&TMultiElementParentHandler::HandleConsolidatedElement>(h);
  for (;;) {
    PCodeElement operand = UnaryTerm(Depth);
    if (operand == nullptr || !items.Add(child, operand)) return nullptr;
    const int32_t before = FAt;
    SkipBlanks();
    TTransitionHandlerEvent op;
    PCodeElement word = nullptr;
    int32_t length = 1;
    TReservedWordKind kind;
    if (Peek() == u'*') {
      op = TTransitionHandlerEvent::Of<&TMultiElementParentHandler::HandleMultiplyOperator>(h);
    } else if (Peek() == u'/') {
      // In "a // x" this returns null, so the whole text goes to the engine.
      if (FAt + 1 < FCount && FText[FAt + 1] == u'/') return nullptr;  // a line comment
      op = TTransitionHandlerEvent::Of<&TMultiElementParentHandler::HandleFloatDivideOperator>(h);
    } else if (OperatorWord(kind, length) && kind != rwOr && kind != rwXor) {
      op = TTransitionHandlerEvent::Of<&TMultiElementParentHandler::HandleReservedWordAsOperator>(h);
      word = FElements.New(etReservedWord);
      word->RecReservedWord = kind;
      TCodeElementRecordAllocater::AddRef(word);
    } else {
      FAt = before;
      break;
    }
    if (!items.Add(op, word)) return nullptr;
    FAt += length;
    SkipBlanks();
  }
  return Replay(h, items);
}

// Any number of leading signs, each its own event, then one factor: "- -1" gives two unary-minus
// events and the number. Without signs the level holds one element, which Replay may pass straight
// up.
PCodeElement TShapeReader::UnaryTerm(int Depth) {
  TItems items(FElements);
  TMultiElementParentHandler* h = FUnaryTerm;
  for (;;) {
    TTransitionHandlerEvent op;
    if (Peek() == u'+')
      op = TTransitionHandlerEvent::Of<&TMultiElementParentHandler::HandleUnaryAddOperator>(h);
    else if (Peek() == u'-')
      op = TTransitionHandlerEvent::Of<&TMultiElementParentHandler::HandleUnaryMinusOperator>(h);
    else
      break;
    if (!items.Add(op, nullptr)) return nullptr;
    ++FAt;
    SkipBlanks();
  }
  PCodeElement factor = Factor(Depth);
  if (factor == nullptr ||
      !items.Add(TTransitionHandlerEvent::Of<&TMultiElementParentHandler::HandleConsolidatedElement>(h), factor))
    return nullptr;
  return Replay(h, items);
}

// A factor's handler passes its one child up: the factor itself needs no replay.
PCodeElement TShapeReader::Factor(int Depth) {
  // Depth grows by one per parenthesis and per call argument list. More than 24 nested levels give
  // up here instead of deepening the stack.
  if (Depth > cMaxShapeDepth) return nullptr;
  const char16_t c = Peek();
  if (IsShapeDigit(c)) return Number();
  if (c == u'\'') return QuotedString();
  if (IsShapeNameStart(c)) return Designator(Depth);
  // Any other start, such as "[" or a letter outside ASCII, is not a shape read here.
  if (c != u'(') return nullptr;
  ++FAt;
  SkipBlanks();
  PCodeElement e = Expression(Depth + 1);
  if (e == nullptr) return nullptr;
  SkipBlanks();
  if (Peek() != u')') {
    FElements.ReleaseRef(e);
    return nullptr;
  }
  ++FAt;
  // After ")" only what MayFollowToken allows for a non-name may come, so "(a).b" fails.
  if (!MayFollowToken(false)) {
    FElements.ReleaseRef(e);
    return nullptr;
  }
  return e;
}

// ---- tokens -------------------------------------------------------------------------------------

PCodeElement TShapeReader::Number() {
  // "12.5" replays four characters: the digits through HandleDigitBase0 and the point through
  // HandleFractionChar.
  const int32_t start = FAt;
  while (IsShapeDigit(Peek())) ++FAt;
  if (Peek() == u'.') {
    // "1." and "1..2" are the engine's.
    if (FAt + 1 >= FCount || !IsShapeDigit(FText[FAt + 1])) return nullptr;
    ++FAt;
    while (IsShapeDigit(Peek())) ++FAt;
  }
  // An exponent or unit after the digits, as in "1e5" or "2m", fails here because a letter may not
  // follow.
  if (!MayFollowToken(false)) return nullptr;
  // The guard calls ClearGrammar on every exit, including when a handler throws.
  struct TClear {
    TEventHandler* Handler;
    ~TClear() { Handler->ClearGrammar(); }
  } clear{FNumber};
  TPath step{};
  TParseResult result = prSuccess;
  FNumber->StartGrammar(&step, result);
  for (int32_t i = start; i < FAt && result == prSuccess; ++i) {
    step.RecChar = FText[i];
    if (step.RecChar == u'.')
      FNumber->HandleFractionChar(&step, nullptr, result);
    else
      FNumber->HandleDigitBase0(&step, nullptr, result);
  }
  PCodeElement e = nullptr;
  if (result == prSuccess) FNumber->EndGrammar(result, e);
  if (result != prSuccess || e == nullptr) return nullptr;
  TCodeElementRecordAllocater::AddRef(e);
  return e;
}

PCodeElement TShapeReader::QuotedString() {
  // start is the first character inside the quotes.
  const int32_t start = ++FAt;
  for (;;) {
    // A string with no closing quote gives up.
    if (AtEnd()) return nullptr;
    const char16_t c = FText[FAt];
    // A NUL and surrogates (paired or not) are the engine's.
    if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) return nullptr;
    // A quote followed by another is one quote character and reading goes on; a lone quote closes
    // the string.
    if (c == u'\'') {
      if (FAt + 1 < FCount && FText[FAt + 1] == u'\'') {
        FAt += 2;
        continue;
      }
      break;
    }
    ++FAt;
  }
  // end is the index of the closing quote; FAt moves past it.
  const int32_t end = FAt++;
  if (!MayFollowToken(false)) return nullptr;
  struct TClear {
    TEventHandler* Handler;
    ~TClear() { Handler->ClearGrammar(); }
  } clear{FQuotedString};
  TPath step{};
  TParseResult result = prSuccess;
  FQuotedString->StartGrammar(&step, result);
  for (int32_t i = start; i < end && result == prSuccess; ++i) {
    // Of a doubled quote the second is the character.
    if (FText[i] == u'\'') ++i;
    step.RecChar = FText[i];
    FQuotedString->HandleChar(&step, nullptr, result);
  }
  PCodeElement e = nullptr;
  if (result == prSuccess) FQuotedString->EndGrammar(result, e);
  if (result != prSuccess || e == nullptr) return nullptr;
  TCodeElementRecordAllocater::AddRef(e);
  return e;
}

// Reads a name and at most one argument list. "f(1, 2)" replays the list through the
// expression-list handler with two children and hands it to the designator as one event; "f()"
// adds no list event at all.
PCodeElement TShapeReader::Designator(int Depth) {
  const int32_t start = FAt;
  while (IsShapeNameChar(Peek())) ++FAt;
  // Passing true lets "(" and ":" follow a name, for a call or for ":=".
  if (!MayFollowToken(true)) return nullptr;
  PCodeElement name = FIdentifier->IdentifierElement(
      std::u16string_view(FText + start, static_cast<std::size_t>(FAt - start)), &FNameWords);
  // A null identifier element means the name was refused, and the reading gives up.
  if (name == nullptr) return nullptr;
  // The reference taken here is the one items.Add takes over.
  TCodeElementRecordAllocater::AddRef(name);
  TItems items(FElements);
  TDesignatorHandler* h = FDesignator;
  if (!items.Add(TTransitionHandlerEvent::Of<&TDesignatorHandler::HandleIdentifier>(h), name)) return nullptr;
  const int32_t before = FAt;
  SkipBlanks();
  // No call follows: the blanks are given back and the name alone is replayed.
  if (Peek() != u'(') {
    FAt = before;
    return Replay(h, items);
  }
  ++FAt;
  SkipBlanks();
  if (Peek() != u')') {
    TItems arguments(FElements);
    const auto child = TTransitionHandlerEvent::Of<&TMultiElementParentHandler::HandleConsolidatedElement>(FExprList);
    for (;;) {
      PCodeElement e = Expression(Depth + 1);
      // Each argument is a full expression one level deeper; a null or a full list ends the whole
      // read.
      if (e == nullptr || !arguments.Add(child, e)) return nullptr;
      SkipBlanks();
      if (Peek() != u',') break;
      ++FAt;
      SkipBlanks();
    }
    PCodeElement list = Replay(FExprList, arguments);
    if (list == nullptr ||
        !items.Add(TTransitionHandlerEvent::Of<&TDesignatorHandler::HandleExpressionList>(h), list))
      return nullptr;
    // The arguments must end at ")": "f(1 2)" fails here.
    if (Peek() != u')') return nullptr;
  }
  ++FAt;
  if (!MayFollowToken(false)) return nullptr;
  return Replay(h, items);
}

// "x := 1" gives a designator event and an expression event, and blanks may stand between ":" and
// "=". A lone designator is replayed with only the designator event, which the assignment handler
// accepts as a call statement only where its FConsolidateCallStatement is set.
PCodeElement TShapeReader::Statement() {
  if (!IsShapeNameStart(Peek())) return nullptr;
  TItems items(FElements);
  TAssignmentStatementHandler* h = FAssignment;
  PCodeElement target = Designator(0);
  if (target == nullptr ||
      !items.Add(TTransitionHandlerEvent::Of<&TAssignmentStatementHandler::HandleDesignator>(h), target))
    return nullptr;
  const int32_t before = FAt;
  SkipBlanks();
  if (Peek() == u':') {
    ++FAt;
    SkipBlanks();
    if (Peek() != u'=') return nullptr;
    ++FAt;
    SkipBlanks();
    PCodeElement value = Expression(0);
    if (value == nullptr ||
        !items.Add(TTransitionHandlerEvent::Of<&TAssignmentStatementHandler::HandleExpression>(h), value))
      return nullptr;
  } else {
    // No ":=" follows: the blanks go back so that Read's final check sees them.
    FAt = before;
  }
  // The statement's handler passes its one child up.
  return Replay(h, items);
}

}  // namespace Vesk
