// The grammar table: for every grammar kind a create method and a handler object.
//
// Each create method lists its grammar transition by transition, in the order the engine tries them.
// Kinds whose grammars are not built yet are registered with a create method that adds nothing: such a
// grammar matches no text, and every other grammar still builds.
#include <memory>

#include "CodeEval/uclsCodeParser.h"

namespace Vesk {

// The create methods name transition kinds unqualified from inside the namespace of their enumeration.
namespace CodeEval {
namespace {

constexpr TCharSet cIdentifierStartChars = CharSetOf({{'A', 'Z'}, {'_', '_'}, {'a', 'z'}});
constexpr TCharSet cIdentifierChars = CharSetOf({{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}});
constexpr TCharSet cLetters = CharSetOf({{'A', 'Z'}, {'a', 'z'}});
constexpr TCharSet cDigitOrUnderscore = CharSetOf({{'0', '9'}, {'_', '_'}});
constexpr TCharSet cLetterOrUnderscore = CharSetOf({{'A', 'Z'}, {'_', '_'}, {'a', 'z'}});
constexpr TCharSet cUnderscore = CharSetOf({{'_', '_'}});
constexpr TCharSet cControlAndBlank = CharSetOf({{'\0', ' '}});

// One item of white space between From and To: a control character or blank, a brace comment, or a
// line comment up to and including its line end (CR LF, LF CR, CR, LF or the end of the text).
void AddWhiteSpaceAlternatives(TGrammarBuilder& G, PParseState From, PParseState To) {
  PParseState b1 = G.State(), c1 = G.State(), c2 = G.State(), c3 = G.State(), c4 = G.State();
  G.Chars(From, To, cControlAndBlank, tkWhiteSpace);
  G.Char(From, b1, u'{', tkWhiteSpace);
  G.Outside(b1, b1, {{u'}', u'}'}}, tkWhiteSpace);
  G.Char(b1, To, u'}', tkWhiteSpace);
  G.Char(From, c1, u'/', tkWhiteSpace, {}, ckConsume);
  G.Char(c1, c2, u'/', tkWhiteSpace);
  G.Outside(c2, c2, {{u'\n', u'\n'}, {u'\r', u'\r'}}, tkWhiteSpace);
  G.Char(c2, c3, u'\r', tkWhiteSpace);
  G.Char(c3, To, u'\n', tkWhiteSpace);
  G.Outside(c3, To, {{u'\n', u'\n'}}, tkWhiteSpace, {}, ckNoConsume);
  G.Char(c2, c4, u'\n', tkWhiteSpace);
  G.Char(c4, To, u'\r', tkWhiteSpace);
  G.Outside(c4, To, {{u'\r', u'\r'}}, tkWhiteSpace, {}, ckNoConsume);
  G.Eof(c2, To);
  G.Eof(c4, To, tkEndOfCode);
  G.Eof(c3, To, tkEndOfCode);
}

// WhiteSpace = Item {Item}.
void CreateWhiteSpaceTransition(TGrammarBuilder& G) {
  PParseState s2 = G.State();
  AddWhiteSpaceAlternatives(G, G.Start, s2);
  AddWhiteSpaceAlternatives(G, s2, s2);
  G.Epsilon(s2, G.End);
}

// Identifier = ("A".."Z" | "a".."z" | "_") {"A".."Z" | "a".."z" | "0".."9" | "_"}.
void CreateIdentifierTransition(TGrammarBuilder& G) {
  const auto onChar = G.Event<&TIdentifierHandler::HandleChar>();
  PParseState s2 = G.State();
  G.Chars(G.Start, s2, cIdentifierStartChars, tkEnterIdentifierChar, onChar);
  G.Chars(s2, s2, cIdentifierChars, tkIdentifierChar, onChar);
  G.Else(s2, G.End);
}

// ReservedWord = letter {letter}; a digit or "_" inside fails the path.
void CreateReservedWordTransition(TGrammarBuilder& G) {
  const auto onChar = G.Event<&TReservedWordHandler::HandleChar>();
  PParseState s2 = G.State();
  G.Chars(G.Start, s2, cLetters, tkChar, onChar);
  G.Chars(s2, s2, cLetters, tkChar, onChar);
  G.Chars(s2, s2, cDigitOrUnderscore, tkChar, G.Event<&TEventHandler::HandleInvalidChar>());
  G.Else(s2, G.End);
}

// QuotedString = Part {Part}; Part = "'" {character | "''"} "'" | "#" NaturalNumber. A high surrogate
// must be followed by a low one.
void CreateQuotedStringTransition(TGrammarBuilder& G) {
  const auto onChar = G.Event<&TQuotedStringHandler::HandleChar>();
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State(), s5 = G.State(), s6 = G.State();
  G.Char(G.Start, s2, u'\'', tkEnterQuotedStringQuote);
  G.Char(G.Start, s4, u'#', tkQuotedNumCharIndication);
  G.Outside(s2, s2, {{u'\'', u'\''}, {0xD800, 0xDBFF}}, tkQuotedStringChar, onChar);
  G.Char(s2, s3, u'\'', tkQuotedStringEndQuote);
  G.Range(s2, s6, 0xD800, 0xDBFF, tkQuotedStringHighSurrogate, onChar);
  G.Range(s6, s2, 0xDC00, 0xDFFF, tkQuotedStringLowSurrogate, onChar);
  G.Char(s3, s4, u'#', tkQuotedNumCharIndication);
  G.Char(s3, s2, u'\'', tkEnterQuotedStringQuote, onChar);
  G.Sub(s4, s5, grNaturalNumber, G.Event<&TQuotedStringHandler::HandleNumChar>());
  G.Char(s5, s4, u'#', tkQuotedNumCharIndication);
  G.Char(s5, s2, u'\'', tkEnterQuotedStringQuote);
  G.Else(s5, G.End);
  G.Else(s3, G.End);
}

// NaturalNumber = Digit {Digit} | "$" HexDigit {HexDigit}. A decimal number directly followed by a
// letter or "_" fails; a hexadecimal one only by "_".
void CreateNaturalNumberTransition(TGrammarBuilder& G) {
  const auto digit = G.Event<&TNaturalNumberHandler::HandleDigitBase0>();
  const auto hex0 = G.Event<&TNaturalNumberHandler::HandleHexDigitBase0>();
  const auto hexLower = G.Event<&TNaturalNumberHandler::HandleHexDigitBaseLowerCaseA>();
  const auto hexUpper = G.Event<&TNaturalNumberHandler::HandleHexDigitBaseUpperCaseA>();
  const auto invalid = G.Event<&TEventHandler::HandleInvalidChar>();
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State();
  G.Char(G.Start, s2, u'$', tkEnterHexNumber);
  G.Range(G.Start, s3, u'0', u'9', tkDigit, digit);
  G.Range(s2, s4, u'0', u'9', tkHexDigit, hex0);
  G.Range(s2, s4, u'a', u'f', tkHexDigit, hexLower);
  G.Range(s2, s4, u'A', u'F', tkHexDigit, hexUpper);
  G.Range(s4, s4, u'0', u'9', tkHexDigit, hex0);
  G.Range(s4, s4, u'a', u'f', tkHexDigit, hexLower);
  G.Range(s4, s4, u'A', u'F', tkHexDigit, hexUpper);
  G.Range(s3, s3, u'0', u'9', tkDigit, digit);
  G.Chars(s4, G.End, cUnderscore, tkChar, invalid);
  G.Chars(s3, G.End, cLetterOrUnderscore, tkChar, invalid);
  G.Else(s4, G.End);
  G.Epsilon(s3, G.End);
}

// A grammar still to be built: it matches nothing.
void CreateNoTransitions(TGrammarBuilder&) {}

}  // namespace
}  // namespace CodeEval

namespace {

template <class THandler, class... TArgs>
void Register(TCodeParser& Parser, TGrammarKind Kind, TGrammarCreateTransitionsEvent CreateEvent, TArgs&... Args) {
  Parser.RegisterGrammar(Kind, CreateEvent,
                         New<THandler>(Parser.ConsolidatedElementRecordAllocater(), Args...));
}

}  // namespace

void RegisterGrammars(TCodeParser& Parser, TCodeParsingOptions) {
  for (int k = 0; k < cGrammarKindCount; ++k)
    if (k != grRoot) Register<TNullHandler>(Parser, static_cast<TGrammarKind>(k), &CodeEval::CreateNoTransitions);
  TReservedWordsRegister& words = Parser.ReservedWordsRegister();
  Register<TIdentifierHandler>(Parser, grIdentifier, &CodeEval::CreateIdentifierTransition, words);
  Register<TQuotedStringHandler>(Parser, grQuotedString, &CodeEval::CreateQuotedStringTransition);
  Register<TNaturalNumberHandler>(Parser, grNaturalNumber, &CodeEval::CreateNaturalNumberTransition);
  Register<TWhiteSpaceHandler>(Parser, grWhiteSpace, &CodeEval::CreateWhiteSpaceTransition);
  Register<TReservedWordHandler>(Parser, grReservedWord, &CodeEval::CreateReservedWordTransition, words);
}

}  // namespace Vesk
