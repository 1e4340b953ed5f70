// The grammar table: for every grammar kind a create method and a handler object.
//
// Each create method lists its grammar transition by transition, in the order the engine tries them.
#include <array>
#include <memory>
#include <span>

#include "CodeEval/uclsCodeParser.h"
#include "CodeEval/uclsExceptions.h"
#include "CodeEval/ucstCodeParserMessages.h"

namespace Vesk {

// The create methods name transition kinds unqualified from inside the namespace of their enumeration.
namespace CodeEval {
namespace {

// Letters and the underscore may start an identifier, so "_x1" and "x1" are accepted while "1x" is
// not.
constexpr TCharSet cIdentifierStartChars = CharSetOf({{'A', 'Z'}, {'_', '_'}, {'a', 'z'}});
// Identifier characters after the first also allow digits; for "a1_b" the first character uses
// cIdentifierStartChars and the other three use this set.
constexpr TCharSet cIdentifierChars = CharSetOf({{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}});
// Reserved words use letters only, so a word such as "end1" cannot be read as a reserved word; the
// digit takes the invalid-character path instead.
constexpr TCharSet cLetters = CharSetOf({{'A', 'Z'}, {'a', 'z'}});
// A digit or underscore that follows letters of a reserved word is routed to HandleInvalidChar
// rather than ending the word.
constexpr TCharSet cDigitOrUnderscore = CharSetOf({{'0', '9'}, {'_', '_'}});
// Letters or underscore directly after a decimal number send it to the invalid-character event, so
// "12a" and "12_" are not read as a number followed by an identifier.
constexpr TCharSet cLetterOrUnderscore = CharSetOf({{'A', 'Z'}, {'_', '_'}, {'a', 'z'}});
// After a hexadecimal number only the underscore is checked, because the letters a to f are hex
// digits already and stay on the digit loop.
constexpr TCharSet cUnderscore = CharSetOf({{'_', '_'}});
// The range runs from character 0 through the blank (32), so tab, CR and LF count as single
// white-space characters between tokens.
constexpr TCharSet cControlAndBlank = CharSetOf({{'\0', ' '}});

// One item of white space between From and To: a control character or blank, a brace comment, or a
// line comment up to and including its line end (CR LF, LF CR, CR, LF or the end of the text).
void AddWhiteSpaceAlternatives(TGrammarBuilder& G, PParseState From, PParseState To) {
  // b1 is inside a brace comment, c1 follows the first "/", c2 is inside a line comment, c3
  // follows a CR and c4 follows an LF.
  PParseState b1 = G.State(), c1 = G.State(), c2 = G.State(), c3 = G.State(), c4 = G.State();
  // A single control character or blank is one complete item; the caller loops on To to collect
  // more.
  G.Chars(From, To, cControlAndBlank, tkWhiteSpace);
  G.Char(From, b1, u'{', tkWhiteSpace);
  // Everything but "}" loops inside the brace comment, so braces do not nest: "{a{b}" closes at
  // the first "}". No end-of-text transition leaves b1.
  G.Outside(b1, b1, {{u'}', u'}'}}, tkWhiteSpace);
  G.Char(b1, To, u'}', tkWhiteSpace);
  // The first "/" uses the same consume kind as the division operator in CreateTermTransition, so
  // the character stays open to both readings until the second "/" decides.
  G.Char(From, c1, u'/', tkWhiteSpace, {}, ckConsume);
  G.Char(c1, c2, u'/', tkWhiteSpace);
  // Inside a line comment every character except CR and LF stays in c2.
  G.Outside(c2, c2, {{u'\n', u'\n'}, {u'\r', u'\r'}}, tkWhiteSpace);
  // A CR ends the comment body; c3 then waits to see whether an LF pairs with it.
  G.Char(c2, c3, u'\r', tkWhiteSpace);
  G.Char(c3, To, u'\n', tkWhiteSpace);
  // Any character other than LF after the CR leaves the comment without being consumed, so in
  // "//x\ry" the "y" begins the next token.
  G.Outside(c3, To, {{u'\n', u'\n'}}, tkWhiteSpace, {}, ckNoConsume);
  // The LF branch mirrors the CR branch so that LF CR is taken as one line end, not two.
  G.Char(c2, c4, u'\n', tkWhiteSpace);
  G.Char(c4, To, u'\r', tkWhiteSpace);
  // Any character other than CR after the LF ends the item without being consumed.
  G.Outside(c4, To, {{u'\r', u'\r'}}, tkWhiteSpace, {}, ckNoConsume);
  // The end of the text may end a line comment directly, with no line end at all.
  G.Eof(c2, To);
  // The end of the text just after a single line-end character also closes the item, here with the
  // end-of-code kind.
  G.Eof(c4, To, tkEndOfCode);
  G.Eof(c3, To, tkEndOfCode);
}

// WhiteSpace = Item {Item}.
void CreateWhiteSpaceTransition(TGrammarBuilder& G) {
  // s2 is reached only after at least one item, so empty text never matches white space.
  PParseState s2 = G.State();
  AddWhiteSpaceAlternatives(G, G.Start, s2);
  // Items loop on s2, so "  {x} //y\n" is one white-space element built from several items.
  AddWhiteSpaceAlternatives(G, s2, s2);
  // The empty move lets the element end after any number of items.
  G.Epsilon(s2, G.End);
}

// Identifier = ("A".."Z" | "a".."z" | "_") {"A".."Z" | "a".."z" | "0".."9" | "_"}.
void CreateIdentifierTransition(TGrammarBuilder& G) {
  // One event serves the first and all later characters, so the handler sees every character; only
  // the transition kind tells the first apart.
  const auto onChar = G.Event<&TIdentifierHandler::HandleChar>();
  PParseState s2 = G.State();
  G.Chars(G.Start, s2, cIdentifierStartChars, tkEnterIdentifierChar, onChar);
  G.Chars(s2, s2, cIdentifierChars, tkIdentifierChar, onChar);
  // The identifier ends on the first character outside cIdentifierChars, so "abc+" yields "abc"
  // and leaves "+" for the caller.
  G.Else(s2, G.End);
}

// ReservedWord = letter {letter}; a digit or "_" inside fails the path.
void CreateReservedWordTransition(TGrammarBuilder& G) {
  // Both the first and later letters go to the same reserved-word event.
  const auto onChar = G.Event<&TReservedWordHandler::HandleChar>();
  PParseState s2 = G.State();
  G.Chars(G.Start, s2, cLetters, tkChar, onChar);
  G.Chars(s2, s2, cLetters, tkChar, onChar);
  // For "do2" the "2" fires HandleInvalidChar of the base handler instead of ending the word,
  // which keeps "do2" from matching as "do".
  G.Chars(s2, s2, cDigitOrUnderscore, tkChar, G.Event<&TEventHandler::HandleInvalidChar>());
  // Any character outside the two sets above ends the word.
  G.Else(s2, G.End);
}

// QuotedString = Part {Part}; Part = "'" {character | "''"} "'" | "#" NaturalNumber. A high surrogate
// must be followed by a low one.
void CreateQuotedStringTransition(TGrammarBuilder& G) {
  const auto onChar = G.Event<&TQuotedStringHandler::HandleChar>();
  // s2 is inside quotes, s3 after a closing quote, s4 after "#", s5 after the number that follows
  // it, and s6 after a high surrogate.
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State(), s5 = G.State(), s6 = G.State();
  G.Char(G.Start, s2, u'\'', tkEnterQuotedStringQuote);
  G.Char(G.Start, s4, u'#', tkQuotedNumCharIndication);
  // Quote and high surrogates are excluded here because they take their own transitions from s2;
  // every other character is passed to the handler.
  G.Outside(s2, s2, {{u'\'', u'\''}, {0xD800, 0xDBFF}}, tkQuotedStringChar, onChar);
  // The closing quote itself fires no event, so it never reaches the string's text.
  G.Char(s2, s3, u'\'', tkQuotedStringEndQuote);
  // A high surrogate moves to s6, which has only a low-surrogate transition back, so the pair is
  // kept together or the path fails.
  G.Range(s2, s6, 0xD800, 0xDBFF, tkQuotedStringHighSurrogate, onChar);
  G.Range(s6, s2, 0xDC00, 0xDFFF, tkQuotedStringLowSurrogate, onChar);
  G.Char(s3, s4, u'#', tkQuotedNumCharIndication);
  // A quote right after a closing quote reopens the string and fires onChar, so 'it''s' delivers
  // one quote and yields it's.
  G.Char(s3, s2, u'\'', tkEnterQuotedStringQuote, onChar);
  // The number after "#" is parsed by the natural-number grammar, so both "#65" and "#$41" work,
  // and its value reaches HandleNumChar.
  G.Sub(s4, s5, grNaturalNumber, G.Event<&TQuotedStringHandler::HandleNumChar>());
  // Parts may follow each other without white space, as in 'a'#13#10'b'.
  G.Char(s5, s4, u'#', tkQuotedNumCharIndication);
  G.Char(s5, s2, u'\'', tkEnterQuotedStringQuote);
  // The string may end after a "#" number or after a closing quote; s2, s4 and s6 have no path to
  // End, so an unterminated quote never completes.
  G.Else(s5, G.End);
  G.Else(s3, G.End);
}

// NaturalNumber = Digit {Digit} | "$" HexDigit {HexDigit}. A decimal number directly followed by a
// letter or "_" fails; a hexadecimal one only by "_".
void CreateNaturalNumberTransition(TGrammarBuilder& G) {
  // Decimal digits report through one event; the hex digits use three because "0".."9", "a".."f"
  // and "A".."F" are separate runs in the character set.
  const auto digit = G.Event<&TNaturalNumberHandler::HandleDigitBase0>();
  const auto hex0 = G.Event<&TNaturalNumberHandler::HandleHexDigitBase0>();
  const auto hexLower = G.Event<&TNaturalNumberHandler::HandleHexDigitBaseLowerCaseA>();
  const auto hexUpper = G.Event<&TNaturalNumberHandler::HandleHexDigitBaseUpperCaseA>();
  const auto invalid = G.Event<&TEventHandler::HandleInvalidChar>();
  // s2 follows "$", s3 holds decimal digits and s4 holds hex digits.
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State();
  // s2 has only hex-digit transitions, so "$" alone never reaches End.
  G.Char(G.Start, s2, u'$', tkEnterHexNumber);
  // A decimal number starts straight from Start with its first digit.
  G.Range(G.Start, s3, u'0', u'9', tkDigit, digit);
  G.Range(s2, s4, u'0', u'9', tkHexDigit, hex0);
  G.Range(s2, s4, u'a', u'f', tkHexDigit, hexLower);
  G.Range(s2, s4, u'A', u'F', tkHexDigit, hexUpper);
  G.Range(s4, s4, u'0', u'9', tkHexDigit, hex0);
  G.Range(s4, s4, u'a', u'f', tkHexDigit, hexLower);
  G.Range(s4, s4, u'A', u'F', tkHexDigit, hexUpper);
  G.Range(s3, s3, u'0', u'9', tkDigit, digit);
  // "$1F_" sends the underscore to the invalid-character event; letters after the digits are not
  // checked.
  G.Chars(s4, G.End, cUnderscore, tkChar, invalid);
  // "12a" and "12_" reach End only through the invalid-character event.
  G.Chars(s3, G.End, cLetterOrUnderscore, tkChar, invalid);
  // A hex number ends through the Else fallback on any other character.
  G.Else(s4, G.End);
  // A decimal number ends through an empty move from s3, registered after the digit and
  // invalid-character transitions from the same state.
  G.Epsilon(s3, G.End);
}

// ---- numbers and unit strings ------------------------------------------------------------------

// The characters of unit symbols.
constexpr TWideCharRangeRecord UnitSymbolCharacters[] = {
    {u'#', u'%'}, {u'A', u'Z'}, {u'_', u'_'}, {u'a', u'z'}, {0x00B0, 0x00B0},
    {0x0391, 0x03A1}, {0x03A3, 0x03A9}, {0x03B1, 0x03C9}, {0x20AC, 0x20AC},
};

// These are the marks the number and unit grammars read: the combining significance mark,
// plus-minus, the two half-integral brackets that open and close a unit string, the middle dot
// between unit factors and the superscript minus.
constexpr char16_t cSignificanceMark = 0x0332;
constexpr char16_t cPlusMinus = 0x00B1;
constexpr char16_t cUnitOpen = 0x2320;
constexpr char16_t cUnitClose = 0x2321;
constexpr char16_t cMiddleDot = 0x00B7;
constexpr char16_t cSuperscriptMinus = 0x207B;

// Adds one transition per range of UnitSymbolCharacters, all with the unit-symbol kind, the given
// event and plain consumption; it goes through the parser directly rather than through a builder
// helper.
void SymbolChars(TGrammarBuilder& G, PParseState From, PParseState To, TTransitionHandlerEvent E) {
  G.Parser.AddCharRangeListTransitions(From, To, tkUnitSymbolChar, UnitSymbolCharacters, E, ckConsume);
}

// Unicode places superscript one, two and three apart from zero and four to nine, so the digits
// are split into three runs, each with the event named for its base.
void AddSuperscriptExponentTransitions(TGrammarBuilder& G, PParseState From, PParseState To) {
  const auto super0 = G.Event<&TBaseUnitStringHandler::HandleExponentBasedOnSuper0>();
  // Superscript zero and four to nine share one event; the range starts at four because the code
  // points for one to three lie elsewhere.
  G.Char(From, To, 0x2070, tkUnitExponentNumU, super0);
  G.Range(From, To, 0x2074, 0x2079, tkUnitExponentNumU, super0);
  // Superscript one is a single character; two and three form the next range.
  G.Char(From, To, 0x00B9, tkUnitExponentNumU, G.Event<&TBaseUnitStringHandler::HandleExponentBasedOnSuper1>());
  G.Range(From, To, 0x00B2, 0x00B3, tkUnitExponentNumU, G.Event<&TBaseUnitStringHandler::HandleExponentBasedOnSuper2>());
}

// Factor {"·" Factor}; Factor = SymbolChar {SymbolChar} [["⁻"] SupDigit {SupDigit}]. Returns the states
// after a symbol and after an exponent, where the body may end.
std::pair<PParseState, PParseState> AddUnitBody(TGrammarBuilder& G, PParseState Open) {
  // symbol is inside a unit symbol, negExp follows a superscript minus, exp follows exponent
  // digits and factor follows a middle dot.
  PParseState symbol = G.State(), negExp = G.State(), exp = G.State(), factor = G.State();
  const auto onSymbol = G.Event<&TBaseUnitStringHandler::HandleSymbolChar>();
  const auto onNewFactor = G.Event<&TBaseUnitStringHandler::HandleNewUnitString>();
  // Only the very first symbol character fires HandleInitialSymbolChar; a symbol after a dot
  // starts with onSymbol, the new factor being announced by the dot.
  SymbolChars(G, Open, symbol, G.Event<&TBaseUnitStringHandler::HandleInitialSymbolChar>());
  SymbolChars(G, symbol, symbol, onSymbol);
  // The superscript minus is accepted only directly after a symbol, and negExp has only digit
  // transitions, so "m⁻" alone cannot end.
  G.Char(symbol, negExp, cSuperscriptMinus, tkUnitNegExpU, G.Event<&TBaseUnitStringHandler::HandleNegExponent>());
  AddSuperscriptExponentTransitions(G, negExp, exp);
  // An exponent may follow a symbol at once or after a minus; both lead to exp, which loops for
  // more digits.
  AddSuperscriptExponentTransitions(G, symbol, exp);
  AddSuperscriptExponentTransitions(G, exp, exp);
  // For "m·s⁻¹" the events run: initial symbol m, new factor at the dot, symbol s, negative
  // exponent, exponent one.
  G.Char(exp, factor, cMiddleDot, tkUnitFactorOperatorU, onNewFactor);
  G.Char(symbol, factor, cMiddleDot, tkUnitFactorOperatorU, onNewFactor);
  // After a dot a symbol character is required; factor has no other outgoing transition.
  SymbolChars(G, factor, symbol, onSymbol);
  // negExp and factor are not returned, so a body can never end after a minus sign or a dot.
  return {symbol, exp};
}

// UnitString = "⌠" [Factor {"·" Factor}] "⌡", between From and To.
void AddUnitString(TGrammarBuilder& G, PParseState From, PParseState To) {
  // open is the state after the opening bracket.
  PParseState open = G.State();
  G.Char(From, open, cUnitOpen, tkEnterUnitStringBracket);
  auto [symbol, exp] = AddUnitBody(G, open);
  const auto onEnd = G.Event<&TUnitStringHandler::HandleEndString>();
  // The closing bracket is accepted right after the opening one, giving an empty unit, or after a
  // symbol or an exponent; each fires HandleEndString.
  for (PParseState s : {open, symbol, exp}) G.Char(s, To, cUnitClose, tkLeaveUnitStringBracket, onEnd);
}

// A standalone unit string spans the whole grammar from Start to End.
void CreateUnitStringTransition(TGrammarBuilder& G) { AddUnitString(G, G.Start, G.End); }

// DisplayUnitString = [Factor {"·" Factor}].
void CreateDisplayUnitStringTransition(TGrammarBuilder& G) {
  // A display unit string has no brackets and shares the body automaton with the bracketed form.
  auto [symbol, exp] = AddUnitBody(G, G.Start);
  // The empty move from Start lets the display form match an empty body as well.
  for (PParseState s : {G.Start, symbol, exp}) G.Epsilon(s, G.End);
}

// Number = "$" HexDigit {HexDigit} | Mantissa Tail [Unit]. The significance mark U+0332 may follow one
// digit of the mantissa. Tail = nothing | Exponent ["±" UncDigits "%"] | "±" UncDigits ["%" | Exponent].
void CreateNumberTransition(TGrammarBuilder& G) {
  const auto hex0 = G.Event<&TNumberHandler::HandleHexDigitBase0>();
  const auto hexLower = G.Event<&TNumberHandler::HandleHexDigitBaseLowerCaseA>();
  const auto hexUpper = G.Event<&TNumberHandler::HandleHexDigitBaseUpperCaseA>();
  const auto digit = G.Event<&TNumberHandler::HandleDigitBase0>();
  const auto fraction = G.Event<&TNumberHandler::HandleFractionChar>();
  const auto mark = G.Event<&TNumberHandler::HandleSignificantDigitModifier>();
  const auto uncertainty = G.Event<&TNumberHandler::HandleUncertaintyIndicator>();
  const auto uncDigit = G.Event<&TNumberHandler::HandleUncertaintyDigitBase0>();
  const auto uncFraction = G.Event<&TNumberHandler::HandleUncertaintyFractionChar>();
  const auto percent = G.Event<&TNumberHandler::HandleRelativeUncertaintyIndicator>();
  const auto expChar = G.Event<&TNumberHandler::HandleExponentChar>();
  const auto expSign = G.Event<&TNumberHandler::HandleExponentNegativeSign>();
  const auto expDigit = G.Event<&TNumberHandler::HandleExponentDigitBase0>();

  // hexStart follows "$" and hexDigits holds its digits; the hex path never reaches valueEnd, so
  // it takes no uncertainty or unit.
  PParseState hexStart = G.State(), hexDigits = G.State();
  // intDigits holds the integer part, fracStart follows the decimal point and fracDigits holds the
  // fraction.
  PParseState intDigits = G.State(), fracStart = G.State(), fracDigits = G.State();
  // The marked states repeat the plain ones after the significance mark; none of them has a mark
  // transition, so a mantissa holds at most one mark.
  PParseState markedIntDigits = G.State(), markedFracStart = G.State(), markedFracDigits = G.State();
  // uncStart follows "±", and the remaining states hold the uncertainty's integer digits, its
  // point and its fraction digits.
  PParseState uncStart = G.State(), uncDigits = G.State(), uncFracStart = G.State(), uncFracDigits = G.State();
  // valueEnd is where a complete value may take a unit string or end.
  PParseState valueEnd = G.State();

  G.Char(G.Start, hexStart, u'$', tkEnterHexNumber);
  // The first and later hex digits get the same transitions, so at least one digit is needed
  // before hexDigits is reached.
  for (PParseState from : {hexStart, hexDigits}) {
    G.Range(from, hexDigits, u'0', u'9', tkHexDigit, hex0);
    G.Range(from, hexDigits, u'a', u'f', tkHexDigit, hexLower);
    G.Range(from, hexDigits, u'A', u'F', tkHexDigit, hexUpper);
  }
  // An unmarked integer may end before a "." that does not begin a fraction, as in "1..5".
  G.Char(intDigits, G.End, u'.', tkNone, {}, ckNoConsume);
  // A hex number goes straight to End, bypassing valueEnd.
  G.Else(hexDigits, G.End);

  // Every mantissa digit, integer or fraction, reports through the same event; the decimal point's
  // own event marks where the fraction begins.
  auto digits = [&](PParseState From, PParseState To) { G.Range(From, To, u'0', u'9', tkDigit, digit); };
  digits(G.Start, intDigits);
  digits(intDigits, intDigits);
  // fracStart has only digit transitions, so "1." with no digit after the point does not form a
  // number here.
  G.Char(intDigits, fracStart, u'.', tkFrac, fraction);
  digits(fracStart, fracDigits);
  digits(fracDigits, fracDigits);
  // For "1.2̲5" the path is 1 in intDigits, the point, 2 in fracDigits, the mark into
  // markedFracDigits, then 5; the mark follows the digit it applies to.
  G.Char(intDigits, markedIntDigits, cSignificanceMark, tkSignificantDigitModifier, mark);
  digits(markedIntDigits, markedIntDigits);
  // After a marked integer part the fraction goes through the marked states, so no second mark can
  // appear later.
  G.Char(markedIntDigits, markedFracStart, u'.', tkFrac, fraction);
  digits(markedFracStart, markedFracDigits);
  digits(markedFracDigits, markedFracDigits);
  G.Char(fracDigits, markedFracDigits, cSignificanceMark, tkSignificantDigitModifier, mark);

  // The uncertainty indicator may follow any complete mantissa, marked or not.
  for (PParseState from : {intDigits, fracDigits, markedIntDigits, markedFracDigits})
    G.Char(from, uncStart, cPlusMinus, tkUncertaintyIndicator, uncertainty);
  // Uncertainty digits use their own events, kept apart from the value's digits.
  G.Range(uncStart, uncDigits, u'0', u'9', tkDigit, uncDigit);
  G.Range(uncDigits, uncDigits, u'0', u'9', tkDigit, uncDigit);
  G.Char(uncDigits, uncFracStart, u'.', tkFrac, uncFraction);
  G.Range(uncFracStart, uncFracDigits, u'0', u'9', tkDigit, uncDigit);
  // A "%" after the uncertainty makes it relative, as in "5±2%", and leads straight to valueEnd.
  G.Char(uncDigits, valueEnd, u'%', tkUncertaintyPercentage, percent);
  G.Char(uncFracDigits, valueEnd, u'%', tkUncertaintyPercentage, percent);
  G.Range(uncFracDigits, uncFracDigits, u'0', u'9', tkDigit, uncDigit);

  // Exponent = ("E" | "e") ["+" | "-"] Digit {Digit}; one automaton for the value, one after the uncertainty.
  struct TExponentPart {
    // Start follows "E" or "e" and Digits holds the exponent digits; both stay null until first
    // use.
    PParseState Start = nullptr, Digits = nullptr;
  };
  auto addExponentPart = [&](PParseState From, TExponentPart& Part) {
    // The exponent states are built once per part and shared by every From state that adds an "E",
    // so the part's digits end in one place.
    if (Part.Start == nullptr) {
      Part.Start = G.State();
      Part.Digits = G.State();
      PParseState sign = G.State();
      // "+" fires no event, "-" fires the negative-sign event and the Else fallback covers an
      // unsigned exponent; all three lead to sign.
      G.Char(Part.Start, sign, u'+', tkExponentSign);
      G.Char(Part.Start, sign, u'-', tkExponentSign, expSign);
      G.Else(Part.Start, sign);
      // sign has only digit transitions, so at least one exponent digit is required: "1e" or "1e+"
      // alone fail.
      G.Range(sign, Part.Digits, u'0', u'9', tkDigit, expDigit);
      G.Range(Part.Digits, Part.Digits, u'0', u'9', tkDigit, expDigit);
    }
    G.Char(From, Part.Start, u'E', tkExponent, expChar);
    G.Char(From, Part.Start, u'e', tkExponent, expChar);
  };
  // Two separate exponent automata are needed because what may follow differs: the value's
  // exponent can take a relative uncertainty, the uncertainty's exponent takes nothing more.
  TExponentPart valueExponent, uncertaintyExponent;
  // "1.5e3", "1̲e3" and similar forms all reach valueExponent.
  for (PParseState from : {intDigits, fracDigits, markedIntDigits, markedFracDigits}) addExponentPart(from, valueExponent);
  // An exponent after the uncertainty, as in "1.2±0.3e2", goes to the second part.
  for (PParseState from : {uncFracDigits, uncDigits}) addExponentPart(from, uncertaintyExponent);

  // After the value's exponent only a relative uncertainty.
  PParseState expUncStart = G.State(), expUncDigits = G.State(), expUncFracStart = G.State(),
              expUncFracDigits = G.State();
  // These states reach valueEnd only through "%", so "1e3±5%" is accepted while "1e3±5" is not.
  G.Char(valueExponent.Digits, expUncStart, cPlusMinus, tkUncertaintyIndicator, uncertainty);
  G.Range(expUncStart, expUncDigits, u'0', u'9', tkDigit, uncDigit);
  G.Range(expUncDigits, expUncDigits, u'0', u'9', tkDigit, uncDigit);
  G.Char(expUncDigits, expUncFracStart, u'.', tkFrac, uncFraction);
  G.Range(expUncFracStart, expUncFracDigits, u'0', u'9', tkDigit, uncDigit);
  G.Char(expUncDigits, valueEnd, u'%', tkUncertaintyPercentage, percent);
  G.Char(expUncFracDigits, valueEnd, u'%', tkUncertaintyPercentage, percent);
  G.Range(expUncFracDigits, expUncFracDigits, u'0', u'9', tkDigit, uncDigit);

  // Each state where a value may stop falls back to valueEnd; fracStart, uncStart, the exponent's
  // sign state and the other incomplete states are not listed, so they cannot end there.
  for (PParseState from : {markedIntDigits, intDigits, fracDigits, markedFracDigits, uncDigits, uncFracDigits,
                           valueExponent.Digits, uncertaintyExponent.Digits})
    G.Else(from, valueEnd);
  // A unit string may follow a complete value, as in "9.81⌠m·s⁻²⌡".
  AddUnitString(G, valueEnd, G.End);
  // Without a unit the value ends through the Else fallback.
  G.Else(valueEnd, G.End);
}

// ---- expressions --------------------------------------------------------------------------------

// The default event of a sub-grammar: its element becomes a child of this grammar's element.
TTransitionHandlerEvent Child(TGrammarBuilder& G) { return G.Event<&TMultiElementParentHandler::HandleConsolidatedElement>(); }

// Expression = SimpleExpression {ws? RelOp ws? SimpleExpression}; RelOp = "<" | "<=" | "<>" | ">" | ">=" | "=".
void CreateExpressionTransition(TGrammarBuilder& G) {
  const auto op = G.Event<&TExpressionHandler::HandleOperator>();
  // s2 expects an operator; s3 follows "<", s5 follows ">", s4 follows "=" or a two-character
  // operator, s6 follows "<>" and s7 expects the right operand.
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State(), s5 = G.State(), s6 = G.State(), s7 = G.State();
  // One simple expression reaches End directly, so an expression without an operator is complete.
  G.Sub(G.Start, G.End, grSimpleExpression, Child(G));
  // End has outgoing transitions, so after each operand the automaton may continue with another
  // operator, as in "a < b = c".
  G.WsOpt(G.End, s2);
  // Each operator character fires the operator event on its own, so "<=" reaches the handler as
  // two events.
  G.Char(s2, s3, u'<', tkExpressionOperator, op);
  G.Char(s2, s5, u'>', tkExpressionOperator, op);
  G.Char(s2, s4, u'=', tkExpressionOperator, op);
  G.WsOpt(s3, s7);
  G.WsOpt(s5, s7);
  G.WsOpt(s4, s7);
  // The second character of "<=", ">=" and "<>" must follow the first at once; white space between
  // them moves to s7 instead.
  G.Char(s3, s4, u'=', tkExpressionOperator, op);
  G.Char(s5, s4, u'=', tkExpressionOperator, op);
  G.Char(s3, s6, u'>', tkExpressionOperator, op);
  G.WsOpt(s6, s7);
  // The right operand returns to End, which allows chained comparisons.
  G.Sub(s7, G.End, grSimpleExpression, Child(G));
}

// SimpleExpression = Term {ws? AddOp ws? Term}; AddOp = "+" | "-" | "or" | "xor".
void CreateSimpleExpressionTransition(TGrammarBuilder& G) {
  // The empty move separates the loop target s2 from Start, so the loop back at the end never
  // re-enters Start's transitions.
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State();
  G.Epsilon(G.Start, s2);
  G.Sub(s2, G.End, grTerm, Child(G));
  // After each term optional white space leads to the operator state.
  G.WsOpt(G.End, s3);
  G.Char(s3, s4, u'+', tkSimpleExpressionOperator, G.Event<&TMultiElementParentHandler::HandleAddOperator>());
  G.Char(s3, s4, u'-', tkSimpleExpressionOperator, G.Event<&TMultiElementParentHandler::HandleMinusOperator>());
  // "or" and "xor" are matched as reserved words and reported through the reserved-word operator
  // event.
  G.Words(s3, s4, {rwOr, rwXor}, tkSimpleExpressionOperator,
          G.Event<&TMultiElementParentHandler::HandleReservedWordAsOperator>());
  // After an operator the next term is parsed from s2, so "a + b or c" gives three term children.
  G.WsOpt(s4, s2);
}

// Term = UnaryTerm {ws? MulOp ws? UnaryTerm}; MulOp = "*" | "/" | "~" | "±" | "and" | "as" | "div" | "in" |
// "is" | "mod" | "shl" | "shr". The character operators do not consume exclusively, so that "/" may also
// begin a line comment on another path.
void CreateTermTransition(TGrammarBuilder& G) {
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State();
  // As in the simple expression, s2 is a separate loop target.
  G.Epsilon(G.Start, s2);
  G.Sub(s2, G.End, grUnaryTerm, Child(G));
  G.WsOpt(G.End, s3);
  // "±" is also read by the number grammar; as a term operator it sets the uncertainty of an
  // operand that is not a literal written with it.
  G.Char(s3, s4, u'*', tkTermOperator, G.Event<&TMultiElementParentHandler::HandleMultiplyOperator>(), ckConsume);
  G.Char(s3, s4, u'/', tkTermOperator, G.Event<&TMultiElementParentHandler::HandleFloatDivideOperator>(), ckConsume);
  G.Char(s3, s4, u'~', tkTermOperator, G.Event<&TMultiElementParentHandler::HandleUnitCastOperator>(), ckConsume);
  G.Char(s3, s4, cPlusMinus, tkTermOperator, G.Event<&TMultiElementParentHandler::HandleSetUncertaintyOperator>(),
         ckConsume);
  // Word operators use the Words helper and its default consumption, unlike the character
  // operators.
  G.Words(s3, s4, {rwAnd, rwAs, rwDiv, rwIn, rwIs, rwMod, rwShl, rwShr}, tkTermOperator,
          G.Event<&TMultiElementParentHandler::HandleReservedWordAsOperator>());
  // The loop returns to s2 for the next unary term.
  G.WsOpt(s4, s2);
}

// UnaryTerm = {UnaryOp ws?} Factor; UnaryOp = "+" | "-" | "not".
void CreateUnaryTermTransition(TGrammarBuilder& G) {
  // s2 is before an operator or the factor; s3 follows a unary operator.
  PParseState s2 = G.State(), s3 = G.State();
  G.Epsilon(G.Start, s2);
  // Unary operators repeat through s3 and back to s2, so "- -x" and "not not a" both parse.
  G.Char(s2, s3, u'+', tkUnaryOperator, G.Event<&TMultiElementParentHandler::HandleUnaryAddOperator>());
  G.Char(s2, s3, u'-', tkUnaryOperator, G.Event<&TMultiElementParentHandler::HandleUnaryMinusOperator>());
  G.Words(s2, s3, {rwNot}, tkUnaryOperator, G.Event<&TMultiElementParentHandler::HandleReservedWordAsOperator>());
  // The factor ends the unary term; without any operator the path is just s2 to End.
  G.Sub(s2, G.End, grFactor, Child(G));
  G.WsOpt(s3, s2);
}

// Factor = ["@" ws?] Designator | Array | QuotedString | Number | UnitString | "(" ws? Expression ws? ")".
void CreateFactorTransition(TGrammarBuilder& G) {
  // s6 follows "@", s7 is before the designator, and s2 through s5 form the parenthesised
  // expression.
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State(), s5 = G.State(), s6 = G.State(), s7 = G.State();
  // The address operator fires the factor handler's operator event and may only precede a
  // designator.
  G.Char(G.Start, s6, u'@', tkEnterCompoundExpression, G.Event<&TFactorHandler::HandleOperator>());
  G.WsOpt(s6, s7);
  // The empty move allows a designator without "@".
  G.Epsilon(G.Start, s7);
  G.Sub(s7, G.End, grDesignator, Child(G));
  // These alternatives are tried from Start in the order listed.
  for (TGrammarKind k : {grArray, grQuotedString, grNumber, grUnitString}) G.Sub(G.Start, G.End, k, Child(G));
  // A plain "(a)" can match here; "(a).b" or "(a)^" needs the designator's compound-expression
  // path, which demands a selector after the closing bracket.
  G.Char(G.Start, s2, u'(', tkEnterCompoundExpression);
  G.WsOpt(s2, s3);
  G.Sub(s3, s4, grExpression, Child(G));
  G.WsOpt(s4, s5);
  G.Char(s5, G.End, u')', tkExitCompoundExpression);
}

// Designator = ["inherited" ws?] Identifier {ws? Selector} | CompoundExpression ws? Selector {ws? Selector};
// Selector = "." ws? Identifier | "^" | "(" ws? [ExprList ws?] ")" | "[" ws? ExprList ws? "]".
void CreateDesignatorTransition(TGrammarBuilder& G) {
  // s3 follows "inherited", s4 is before the identifier, s5 is after an identifier or selector, s7
  // is before a selector, s6 is after a selector, s2 follows a compound expression, and s8 to s17
  // belong to the dot, index and call selectors.
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State(), s5 = G.State(), s6 = G.State(), s7 = G.State(),
              s8 = G.State(), s9 = G.State(), s10 = G.State(), s11 = G.State(), s12 = G.State(), s13 = G.State(),
              s14 = G.State(), s15 = G.State(), s16 = G.State(), s17 = G.State();
  const auto onIdentifier = G.Event<&TDesignatorHandler::HandleIdentifier>();
  // One guard serves both identifier positions, so the type-name words are accepted as names
  // before and after a dot.
  const PGuardData typeNames = G.Guard(TypeNameWords);
  G.Words(G.Start, s3, {rwInherited}, tkInherited, G.Event<&TDesignatorHandler::HandleInherited>());
  G.WsOpt(s3, s4);
  // Each identifier, the first and those after a dot, goes to HandleIdentifier.
  G.Sub(s4, s5, grIdentifier, onIdentifier, typeNames);
  G.WsOpt(s5, s7);
  G.Char(s7, s8, u'.', tkFracIdentifier);
  // "^", "(" and "[" use the marked-advance consume kind; the dot does not.
  G.Char(s7, s6, u'^', tkDereferenceSymbol, G.Event<&TDesignatorHandler::HandleDereferenceOperator>(),
         ckConsumeExclusiveMarkAdvance);
  G.WsOpt(s8, s9);
  // The member identifier after a dot goes to s6 like the other selectors.
  G.Sub(s9, s6, grIdentifier, onIdentifier, typeNames);
  G.Char(s7, s14, u'(', tkEnterParameters, {}, ckConsumeExclusiveMarkAdvance);
  G.WsOpt(s14, s15);
  // Call arguments go to HandleExpressionList, while index arguments below go to
  // HandlePropertyExpressionList.
  G.Sub(s15, s16, grExprList, G.Event<&TDesignatorHandler::HandleExpressionList>());
  G.WsOpt(s16, s17);
  G.Char(s17, s6, u')', tkExitParameters);
  // The Else fallback from s15 allows an empty call, as in "f()".
  G.Else(s15, s17);
  G.Char(s7, s10, u'[', tkEnterParameters, {}, ckConsumeExclusiveMarkAdvance);
  G.WsOpt(s10, s11);
  G.Sub(s11, s12, grExprList, G.Event<&TDesignatorHandler::HandlePropertyExpressionList>());
  G.WsOpt(s12, s13);
  G.Char(s13, s6, u']', tkExitParameters);
  // The empty move back to s5 lets selectors chain, as in "a.b[1]^(x)".
  G.Epsilon(s6, s5);
  // s2 leads only to s7, and s7 reaches End only through a selector, so a compound expression must
  // be followed by at least one, as in "(p)^".
  G.Sub(G.Start, s2, grCompoundExpression, G.Event<&TDesignatorHandler::HandleCompoundExpression>());
  G.WsOpt(s2, s7);
  // The plain path skips the inherited keyword.
  G.Epsilon(G.Start, s4);
  // A designator may end after its identifier or after any selector.
  G.Epsilon(s5, G.End);
}

// CompoundExpression = "(" ws? Expression ws? ")".
void CreateCompoundExpressionTransition(TGrammarBuilder& G) {
  // Used where a designator starts with a parenthesised expression.
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State(), s5 = G.State();
  G.Char(G.Start, s2, u'(', tkEnterCompoundExpression);
  G.WsOpt(s2, s3);
  G.Sub(s3, s4, grExpression, Child(G));
  G.WsOpt(s4, s5);
  G.Char(s5, G.End, u')', tkExitCompoundExpression);
}

// ExprList = Expression {ws? "," ws? Expression}.
void CreateExprListTransition(TGrammarBuilder& G) {
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State(), s5 = G.State();
  // An expression list needs at least one expression.
  G.Sub(G.Start, s2, grExpression, Child(G));
  G.WsOpt(s2, s3);
  // After a comma another expression is required, so a trailing comma does not complete the list.
  G.Char(s3, s4, u',', tkExpressionListSeperator);
  G.WsOpt(s4, s5);
  G.Sub(s5, s2, grExpression, Child(G));
  // The list ends through the Else fallback after any expression.
  G.Else(s2, G.End);
}

// Array = "[" ws? [Expression {ws? "," ws? Expression} ws?] "]".
void CreateArrayTransition(TGrammarBuilder& G) {
  // The same transitions serve grArray and grPropertyExpressionList; only the element type in the
  // table differs.
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State(), s5 = G.State(), s6 = G.State(), s7 = G.State();
  G.Char(G.Start, s2, u'[', tkEnterArray);
  G.WsOpt(s2, s3);
  // s4 follows an element and loops back after each comma-separated element.
  G.Sub(s3, s4, grExpression, Child(G));
  G.WsOpt(s4, s5);
  G.Char(s5, s6, u',', tkArrayFieldSeperator);
  G.WsOpt(s6, s7);
  G.Sub(s7, s4, grExpression, Child(G));
  G.Char(s5, G.End, u']', tkExitArray);
  // A closing bracket right after the opening one gives the empty array "[]".
  G.Char(s3, G.End, u']', tkExitArray);
}

// SubrangeType = Expression ws? ".." ws? Expression; CaseLabel = Expression [ws? ".." ws? Expression].
void CreateSubrangeTypeTransition(TGrammarBuilder& G) {
  // s2 follows the first expression; s4 and s5 follow the first and second dot.
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State(), s5 = G.State(), s6 = G.State();
  G.Sub(G.Start, s2, grExpression, Child(G));
  G.WsOpt(s2, s3);
  // The two dots are separate transitions with no white space between them, so ".." must be
  // written together.
  G.Char(s3, s4, u'.', tkSubRange1);
  G.Char(s4, s5, u'.', tkSubRange2);
  G.WsOpt(s5, s6);
  G.Sub(s6, G.End, grExpression, Child(G));
  // grSubrangeType and grCaseLabel share this function; only a case label may end after its first
  // expression, as in "1" versus "1..5".
  if (G.Kind == grCaseLabel) G.Epsilon(s2, G.End);
}

// CaseLabelList = CaseLabel {ws? "," ws? CaseLabel}.
void CreateCaseLabelListTransition(TGrammarBuilder& G) {
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State(), s5 = G.State();
  // The list needs at least one label and ends after any label.
  G.Sub(G.Start, s2, grCaseLabel, Child(G));
  G.WsOpt(s2, s3);
  G.Char(s3, s4, u',', tkCaseLabelSeperator);
  G.WsOpt(s4, s5);
  G.Sub(s5, s2, grCaseLabel, Child(G));
  G.Epsilon(s2, G.End);
}

// CaseSelector = CaseLabelList ws? ":" [ws? Statement].
void CreateCaseSelectorTransition(TGrammarBuilder& G) {
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State(), s5 = G.State(), s6 = G.State();
  // The empty move gives the selector a start distinct from Start.
  G.Epsilon(G.Start, s2);
  G.Sub(s2, s3, grCaseLabelList, Child(G));
  G.WsOpt(s3, s4);
  G.Char(s4, s5, u':', tkCaseSelectorColon);
  G.WsOpt(s5, s6);
  G.Sub(s6, G.End, grStatement, Child(G));
  // The statement after the colon is optional, so "1:" alone is a complete selector.
  G.Epsilon(s5, G.End);
}

// QualifiedIdentifier = Identifier {ws? "." ws? Identifier}, each accepting the type-name words.
void CreateQualifiedIdentifierTransition(TGrammarBuilder& G) {
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State();
  // The empty move keeps the loop target s2 apart from Start.
  G.Epsilon(G.Start, s2);
  G.Sub(s2, G.End, grIdentifier, Child(G), G.Guard(TypeNameWords));
  // After each part, white space and a dot lead back for the next, as in "A . B . C".
  G.WsOpt(G.End, s3);
  G.Char(s3, s4, u'.', tkFracIdentifier);
  G.WsOpt(s4, s2);
}

// ---- statements ---------------------------------------------------------------------------------

// A keyword that leaves nothing in the tree, or, with the child event, its reserved-word element.
PGuardData Keyword(TGrammarBuilder& G, PParseState From, PParseState To, TReservedWordKind Word,
                   CodeEval::TTransitionKind TK, TTransitionHandlerEvent E = {}) {
  // The guard data returned by Words is passed on; no caller here uses it.
  return G.Words(From, To, {Word}, TK, E);
}

// Statement tries these alternatives in this order, assignment first; its bare-designator form
// covers calls.
constexpr TGrammarKind cStatementAlternatives[] = {
    grAssignmentStatement, grInheritedStatement, grGotoStatement, grIfStmt,   grRepeatStmt,
    grWhileStmt,           grForStmt,            grWithStmt,      grTryExceptStmt, grTryFinallyStmt,
    grRaiseStmt,           grCompoundStmt,       grCaseStmt,
};

// Statement = Label {ws? Label} [ws? Alternative] | Alternative.
void CreateStatementTransition(TGrammarBuilder& G) {
  // s2 follows a label and s3 expects another label or a statement.
  PParseState s2 = G.State(), s3 = G.State();
  G.Sub(G.Start, s2, grLabel, Child(G));
  G.WsOpt(s2, s3);
  // Labels chain, as in "L1: L2: x := 1".
  G.Sub(s3, s2, grLabel, Child(G));
  for (PParseState from : {s3, G.Start})
    for (TGrammarKind k : cStatementAlternatives) G.Sub(from, G.End, k, Child(G));
  // Labels alone form a complete statement.
  G.Epsilon(s2, G.End);
}

// SimpleStatement and StructStmt: their alternatives, each on its own.
void CreateSimpleStatementTransition(TGrammarBuilder& G) {
  // The same three kinds as the head of cStatementAlternatives, offered on their own.
  for (TGrammarKind k : {grAssignmentStatement, grInheritedStatement, grGotoStatement}) G.Sub(G.Start, G.End, k, Child(G));
}
void CreateStructStmtTransition(TGrammarBuilder& G) {
  // The structured kinds of cStatementAlternatives, offered on their own.
  for (TGrammarKind k : {grIfStmt, grRepeatStmt, grWhileStmt, grForStmt, grWithStmt, grTryExceptStmt, grTryFinallyStmt,
                         grRaiseStmt, grCompoundStmt, grCaseStmt})
    G.Sub(G.Start, G.End, k, Child(G));
}

// StmtList: statements separated by at least one ";", which may also lead and trail.
void CreateStmtListTransition(TGrammarBuilder& G) {
  // s2 is before a statement, s3 after one and s5 after a semicolon.
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State(), s5 = G.State();
  G.Epsilon(G.Start, s2);
  G.Sub(s2, s3, grStatement, Child(G));
  G.WsOpt(s3, s4);
  G.Char(s4, s5, u';', tkSemiColon);
  G.WsOpt(s5, s2);
  // A semicolon may come where a statement is expected, so ";;a" and "a; ;b" are accepted.
  G.Char(s2, s5, u';', tkSemiColon);
  // The list may end after a statement or after a semicolon; for "a; b;" the path ends at s5.
  G.Epsilon(s3, G.End);
  G.Epsilon(s5, G.End);
}

// CompoundStmt = "begin" ws? [StmtList ws?] "end".
void CreateCompoundStmtTransition(TGrammarBuilder& G) {
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State(), s5 = G.State();
  Keyword(G, G.Start, s2, rwBegin, tkCompoundStmtBegin);
  G.WsOpt(s2, s3);
  G.Sub(s3, s4, grStmtList, Child(G));
  G.WsOpt(s4, s5);
  Keyword(G, s5, G.End, rwEnd, tkCompoundStmtEnd);
  // The empty move skips the statement list, so "begin end" is accepted.
  G.Epsilon(s3, s5);
}

// AssignmentStatement = Designator [ws? ":" ws? "=" ws? Expression]; a designator alone is a call.
void CreateAssignmentStatementTransition(TGrammarBuilder& G) {
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State(), s5 = G.State(), s6 = G.State(), s7 = G.State();
  // The designator goes to the assignment handler rather than the generic child event.
  G.Sub(G.Start, s2, grDesignator, G.Event<&TAssignmentStatementHandler::HandleDesignator>());
  G.WsOpt(s2, s3);
  // The colon and equal sign are separate transitions, each with its own kind.
  G.Char(s3, s4, u':', tkAssignmentOperatorColon);
  G.WsOpt(s4, s5);
  G.Char(s5, s6, u'=', tkAssignmentOperatorEqual);
  G.WsOpt(s6, s7);
  // The assigned expression goes to HandleExpression.
  G.Sub(s7, G.End, grExpression, G.Event<&TAssignmentStatementHandler::HandleExpression>());
  // Without an assignment operator the Else fallback ends the statement after the designator.
  G.Else(s2, G.End);
}

// A call is a designator alone, made a child like any sub-element.
void CreateCallStatementTransition(TGrammarBuilder& G) { G.Sub(G.Start, G.End, grDesignator, Child(G)); }

void CreateInheritedStatementTransition(TGrammarBuilder& G) {
  // With the child event the inherited keyword is kept as an element.
  Keyword(G, G.Start, G.End, rwInherited, tkInherited, Child(G));
}

// GotoStatement = "goto" ws? Identifier.
void CreateGotoStatementTransition(TGrammarBuilder& G) {
  PParseState s2 = G.State(), s3 = G.State();
  // The goto keyword fires no event, so only the target identifier becomes a child.
  Keyword(G, G.Start, s2, rwGoto, tkGotoStatement);
  G.WsOpt(s2, s3);
  G.Sub(s3, G.End, grIdentifier, Child(G));
}

// Label = Identifier ws? ":".
void CreateLabelTransition(TGrammarBuilder& G) {
  PParseState s2 = G.State(), s3 = G.State();
  // The label identifier takes no guard, so the type-name words are not accepted here.
  G.Sub(G.Start, s2, grIdentifier, Child(G));
  G.WsOpt(s2, s3);
  G.Char(s3, G.End, u':', tkLabelColon);
}

// IfStmt = "if" ws? Expression ws? "then" ws? Statement {ws? "else" ws? Statement}.
void CreateIfStmtTransition(TGrammarBuilder& G) {
  // s2 to s7 lead through condition, then keyword and then-statement; s8 to s10 serve the else
  // branch.
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State(), s5 = G.State(), s6 = G.State(), s7 = G.State(),
              s8 = G.State(), s9 = G.State(), s10 = G.State();
  Keyword(G, G.Start, s2, rwIf, tkIf);
  G.WsOpt(s2, s3);
  G.Sub(s3, s4, grExpression, Child(G));
  G.WsOpt(s4, s5);
  Keyword(G, s5, s6, rwThen, tkThen);
  G.WsOpt(s6, s7);
  // The then-statement reaches End, so an if without else is complete.
  G.Sub(s7, G.End, grStatement, Child(G));
  // Optional white space from End leads to "else", whose statement returns to End again.
  G.WsOpt(G.End, s8);
  Keyword(G, s8, s9, rwElse, tkElse);
  G.WsOpt(s9, s10);
  G.Sub(s10, G.End, grStatement, Child(G));
}

// CaseStmt = "case" ws? Expression ws? "of" ws? CaseSelector {ws? [";" ws?] CaseSelector} ws? [";" ws?]
// ["else" ws? StmtList ws?] "end".
void CreateCaseStmtTransition(TGrammarBuilder& G) {
  // s7 is before a selector, s8 after one, s9 before an optional semicolon, s11 before the next
  // selector or the else part, s12 to s14 belong to the else part and s15 is before "end".
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State(), s5 = G.State(), s6 = G.State(), s7 = G.State(),
              s8 = G.State(), s9 = G.State(), s10 = G.State(), s11 = G.State(), s12 = G.State(), s13 = G.State(),
              s14 = G.State(), s15 = G.State();
  Keyword(G, G.Start, s2, rwCase, tkCase);
  G.WsOpt(s2, s3);
  G.Sub(s3, s4, grExpression, Child(G));
  G.WsOpt(s4, s5);
  Keyword(G, s5, s6, rwOf, tkCaseOf);
  G.WsOpt(s6, s7);
  G.Sub(s7, s8, grCaseSelector, Child(G));
  G.WsOpt(s8, s9);
  G.Char(s9, s10, u';', tkSemiColon);
  G.WsOpt(s10, s11);
  // The case else keyword has its own transition kind, separate from the if statement's.
  Keyword(G, s11, s12, rwElse, tkCaseElse);
  G.WsOpt(s12, s13);
  G.Sub(s13, s14, grStmtList, Child(G));
  G.WsOpt(s14, s15);
  Keyword(G, s15, G.End, rwEnd, tkEnd);
  // Each further selector returns to s8, so "case x of 1: a; 2: b end" loops once.
  G.Sub(s11, s8, grCaseSelector, Child(G));
  // The empty move lets a selector follow without a semicolon between.
  G.Epsilon(s9, s11);
  // The empty move skips the else part and goes straight to "end".
  G.Epsilon(s11, s15);
}

// A keyword, a body and a closing part shared by repeat, while and with: Word ws? Sub ws? Word2 ws? Sub2.
void AddKeywordFrame(TGrammarBuilder& G, TReservedWordKind Open, CodeEval::TTransitionKind OpenKind,
                     TGrammarKind Body, TReservedWordKind Close, CodeEval::TTransitionKind CloseKind,
                     TGrammarKind Tail, bool OptionalBody) {
  // s3 is before the body, s5 before the closing keyword and s7 before the tail.
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State(), s5 = G.State(), s6 = G.State(), s7 = G.State();
  // The opening and closing keywords fire no events; only body and tail become children.
  Keyword(G, G.Start, s2, Open, OpenKind);
  G.WsOpt(s2, s3);
  G.Sub(s3, s4, Body, Child(G));
  G.WsOpt(s4, s5);
  Keyword(G, s5, s6, Close, CloseKind);
  G.WsOpt(s6, s7);
  G.Sub(s7, G.End, Tail, Child(G));
  // Only repeat passes true, allowing "repeat until x" with an empty body.
  if (OptionalBody) G.Epsilon(s3, s5);
}

// RepeatStmt = "repeat" ws? [StmtList ws?] "until" ws? Expression.
void CreateRepeatStmtTransition(TGrammarBuilder& G) {
  // The body is a statement list ending at "until".
  AddKeywordFrame(G, rwRepeat, tkRepeat, grStmtList, rwUntil, tkUntil, grExpression, true);
}
// WhileStmt = "while" ws? Expression ws? "do" ws? Statement.
void CreateWhileStmtTransition(TGrammarBuilder& G) {
  // The condition is the body and the statement after "do" is the tail.
  AddKeywordFrame(G, rwWhile, tkWhile, grExpression, rwDo, tkDo, grStatement, false);
}
// WithStmt = "with" ws? ExprList ws? "do" ws? Statement.
void CreateWithStmtTransition(TGrammarBuilder& G) {
  // The list of expressions precedes "do".
  AddKeywordFrame(G, rwWith, tkWith, grExprList, rwDo, tkDo, grStatement, false);
}

// ForStmt = "for" ws? Designator ws? ":=" ws? Expression ws? ("to" | "downto") ws? Expression ws? "do" ws?
// Statement.
void CreateForStmtTransition(TGrammarBuilder& G) {
  // Slots 0 and 1 are never read; the indexes match the state names of the other grammars.
  PParseState s[17];
  for (int i = 2; i <= 16; ++i) s[i] = G.State();
  Keyword(G, G.Start, s[2], rwFor, tkFor);
  G.WsOpt(s[2], s[3]);
  G.Sub(s[3], s[4], grDesignator, Child(G));
  G.WsOpt(s[4], s[5]);
  // ":" and "=" are adjacent transitions with no white space between.
  G.Char(s[5], s[6], u':', tkAssignmentOperatorColon);
  G.Char(s[6], s[7], u'=', tkAssignmentOperatorEqual);
  G.WsOpt(s[7], s[8]);
  G.Sub(s[8], s[9], grExpression, Child(G));
  G.WsOpt(s[9], s[10]);
  // "to" and "downto" both carry the child event, so the loop direction stays in the tree while
  // the other keywords of the loop do not.
  Keyword(G, s[10], s[11], rwTo, tkTo, Child(G));
  Keyword(G, s[10], s[11], rwDownto, tkDownTo, Child(G));
  G.WsOpt(s[11], s[12]);
  G.Sub(s[12], s[13], grExpression, Child(G));
  G.WsOpt(s[13], s[14]);
  Keyword(G, s[14], s[15], rwDo, tkDo);
  G.WsOpt(s[15], s[16]);
  G.Sub(s[16], G.End, grStatement, Child(G));
}

// TryExceptStmt = "try" ws? [StmtList ws?] "except" ws? ExceptPart "end"; ExceptPart = StmtList ws? |
// Handler {ws? Handler} ws? ["else" ws? Statement ws?] | nothing; Handler = "on" ws? Identifier ws?
// [":" ws? QualifiedIdentifier ws?] "do" ws? Statement.
void CreateTryExceptStmtTransition(TGrammarBuilder& G) {
  // s[7] starts the except part, s[8] to s[18] form one handler, s[19] follows a handler, s[20] to
  // s[22] form the else branch and s[23] is before "end".
  PParseState s[24];
  for (int i = 2; i <= 23; ++i) s[i] = G.State();
  Keyword(G, G.Start, s[2], rwTry, tkTryExceptTry);
  G.WsOpt(s[2], s[3]);
  G.Sub(s[3], s[4], grStmtList, Child(G));
  G.WsOpt(s[4], s[5]);
  Keyword(G, s[5], s[6], rwExcept, tkTryExceptExcept);
  G.WsOpt(s[6], s[7]);
  // The "on" keyword is kept as a child so each handler's start is marked in the tree.
  Keyword(G, s[7], s[8], rwOn, tkTryExceptOn, Child(G));
  G.WsOpt(s[8], s[9]);
  G.Sub(s[9], s[10], grIdentifier, Child(G));
  G.WsOpt(s[10], s[11]);
  // s[11] either takes ": Type" or skips it through the empty move at s[11].
  G.Char(s[11], s[12], u':', tkTryExceptColon);
  G.WsOpt(s[12], s[13]);
  G.Sub(s[13], s[14], grQualifiedIdentifier, Child(G));
  G.WsOpt(s[14], s[15]);
  Keyword(G, s[15], s[16], rwDo, tkTryExceptDo, Child(G));
  G.WsOpt(s[16], s[17]);
  G.Sub(s[17], s[18], grStatement, Child(G));
  G.WsOpt(s[18], s[19]);
  Keyword(G, s[19], s[20], rwElse, tkTryExceptElse, Child(G));
  G.WsOpt(s[20], s[21]);
  G.Sub(s[21], s[22], grStatement, Child(G));
  G.WsOpt(s[22], s[23]);
  Keyword(G, s[23], G.End, rwEnd, tkEnd);
  // An except part of plain statements goes from s[7] straight to s[22], bypassing the handlers.
  G.Sub(s[7], s[22], grStmtList, Child(G));
  // Skips ": Type", so "on E do x" is accepted.
  G.Epsilon(s[11], s[15]);
  // Another "on" after a handler loops back to s[8].
  Keyword(G, s[19], s[8], rwOn, tkTryExceptOn, Child(G));
  // An empty except part goes straight to "end".
  G.Epsilon(s[7], s[23]);
  // The try body may be empty.
  G.Epsilon(s[3], s[5]);
  // Handlers may be followed by "end" without an else branch.
  G.Epsilon(s[19], s[23]);
}

// TryFinallyStmt = "try" ws? [StmtList ws?] "finally" ws? [StmtList ws?] "end".
void CreateTryFinallyStmtTransition(TGrammarBuilder& G) {
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State(), s5 = G.State(), s6 = G.State(), s7 = G.State(),
              s8 = G.State(), s9 = G.State();
  // Its try keyword has a transition kind distinct from the try-except form.
  Keyword(G, G.Start, s2, rwTry, tkTryFinallyTry);
  G.WsOpt(s2, s3);
  G.Sub(s3, s4, grStmtList, Child(G));
  G.WsOpt(s4, s5);
  Keyword(G, s5, s6, rwFinally, tkTryFinallyFinally);
  G.WsOpt(s6, s7);
  G.Sub(s7, s8, grStmtList, Child(G));
  G.WsOpt(s8, s9);
  Keyword(G, s9, G.End, rwEnd, tkEnd);
  // The try and finally bodies may each be empty through these moves.
  G.Epsilon(s3, s5);
  G.Epsilon(s7, s9);
}

// RaiseStmt = "raise" [ws? Designator [ws? "at" ws? Designator]].
void CreateRaiseStmtTransition(TGrammarBuilder& G) {
  PParseState s2 = G.State(), s3 = G.State(), s4 = G.State(), s5 = G.State(), s6 = G.State(), s7 = G.State();
  // The raise keyword fires no event.
  Keyword(G, G.Start, s2, rwRaise, tkRaise);
  G.WsOpt(s2, s3);
  G.Sub(s3, s4, grDesignator, Child(G));
  G.WsOpt(s4, s5);
  Keyword(G, s5, s6, rwAt, tkAt);
  G.WsOpt(s6, s7);
  G.Sub(s7, G.End, grDesignator, Child(G));
  // "raise" alone re-raises; these moves allow ending after the keyword or after the first
  // designator.
  G.Epsilon(s2, G.End);
  G.Epsilon(s4, G.End);
}

// ---- declarations: parameters, headings and types -----------------------------------------------

// States s2 .. sN of a listing, by their number.
template <int N>
std::array<PParseState, N + 1> States(TGrammarBuilder& G) {
  // Value-initialised so slots 0 and 1 stay null; the size N + 1 makes s[N] valid, for example
  // States<4> gives five slots and fills s[2] to s[4].
  std::array<PParseState, N + 1> s{};
  for (int i = 2; i <= N; ++i) s[i] = G.State();
  return s;
}

// The identifier of a type name: reserved words of the type-name set are names here.
PTransition TypeName(TGrammarBuilder& G, PParseState From, PParseState To) {
  // The transition is returned, though the callers here ignore it.
  return G.Sub(From, To, grIdentifier, Child(G), G.Guard(TypeNameWords));
}

// IdentList = Identifier {ws? "," ws? Identifier}; QualifiedIdentList the same with qualified identifiers.
void CreateIdentListTransition(TGrammarBuilder& G) {
  // grIdentList and grQualifiedIdentList share this function; the item kind follows from G.Kind.
  const TGrammarKind item = G.Kind == grQualifiedIdentList ? grQualifiedIdentifier : grIdentifier;
  // Lists use the identifier-word guard rather than the type-name guard.
  const PGuardData words = G.Guard(IdentifierWords);
  auto s = States<4>(G);
  // The first item goes straight to End, and the loop from End adds more, so "a, b, c" ends after
  // c.
  G.Sub(G.Start, G.End, item, Child(G), words);
  G.WsOpt(G.End, s[2]);
  G.Char(s[2], s[3], u',', tkIdentlistSeperator);
  G.WsOpt(s[3], s[4]);
  G.Sub(s[4], G.End, item, Child(G), words);
}

// FormalParameters = "(" ws? [FormalParm ws?] {";" ws? [FormalParm ws?]} ")".
void CreateFormalParametersTransition(TGrammarBuilder& G) {
  // s3 is before a parameter, s5 before ")" or ";" and s6 after ";".
  auto s = States<6>(G);
  G.Char(G.Start, s[2], u'(', tkEnterFormalParameters);
  G.WsOpt(s[2], s[3]);
  G.Sub(s[3], s[4], grFormalParm, Child(G));
  G.WsOpt(s[4], s[5]);
  G.Char(s[5], G.End, u')', tkExitFormalParameters);
  G.Char(s[5], s[6], u';', tkFormalParamSeperator);
  G.WsOpt(s[6], s[3]);
  // The empty move lets a parameter be missing, so "()" and "(a: T;)" are accepted.
  G.Epsilon(s[3], s[5]);
}

// FormalParm = [("const" | "out" | "var") ws?] IdentList {ws? (":" ws? TypeName | "=" ws? Expression)}.
void CreateFormalParmTransition(TGrammarBuilder& G) {
  auto s = States<9>(G);
  // The modifier word is kept as a child; s[2] then needs white space or not before the list.
  G.Words(G.Start, s[2], {rwConst, rwOut, rwVar}, tkParameterModifier, Child(G));
  // The empty move skips the modifier.
  G.Epsilon(G.Start, s[3]);
  G.WsOpt(s[2], s[3]);
  // The identifier list ends at End, from which the type and default clauses loop.
  G.Sub(s[3], G.End, grIdentList, Child(G));
  G.WsOpt(G.End, s[4]);
  G.Char(s[4], s[5], u':', tkTypeSpec);
  G.WsOpt(s[5], s[6]);
  // The type returns to End, so "a: T" is complete and may still take "= value".
  TypeName(G, s[6], G.End);
  G.WsOpt(G.End, s[9]);
  // A default value also returns to End; "const a, b: Integer = 0" runs both clauses once.
  G.Char(s[9], s[7], u'=', tkParameterDefaultSpec);
  G.WsOpt(s[7], s[8]);
  G.Sub(s[8], G.End, grExpression, Child(G));
}

// FunctionHeading = ["class" ws] "function" ws Name ws? [FormalParameters ws?] ":" ws? TypeName;
// ProcedureHeading = ["class" ws] ("procedure" | "constructor" | "destructor") ws Name [ws? FormalParameters].
void CreateRoutineHeadingTransition(TGrammarBuilder& G) {
  // Each row ties a heading kind to its keyword and transition kind and says whether it takes
  // "class" and a result type.
  struct TRow {
    TGrammarKind Kind;
    TReservedWordKind Word;
    CodeEval::TTransitionKind WordKind;
    bool IsClass, IsFunction;
  };
  static constexpr TRow rows[] = {
      {grFunctionHeading, rwFunction, tkFunction, false, true},
      {grClassFunctionHeading, rwFunction, tkClassFunction, true, true},
      {grProcedureHeading, rwProcedure, tkProcedure, false, false},
      {grClassProcedureHeading, rwProcedure, tkClassProcedure, true, false},
      {grConstructorHeading, rwConstructor, tkConstructor, false, false},
      {grDestructorHeading, rwDestructor, tkDestructor, false, false},
  };
  // The lookup scans all rows and keeps the match for G.Kind.
  const TRow* row = nullptr;
  for (const TRow& r : rows)
    if (r.Kind == G.Kind) row = &r;
  // A kind outside the rows throws instead of building an empty grammar.
  if (row == nullptr) throw EInvalidOperation(SIncompleteMapping);
  PParseState from = G.Start;
  auto s = States<9>(G);
  // The class prefix needs real white space before the routine keyword.
  if (row->IsClass) {
    PParseState afterClass = G.State(), beforeWord = G.State();
    Keyword(G, G.Start, afterClass, rwClass, tkClassPredicator);
    G.Ws(afterClass, beforeWord);
    from = beforeWord;
  }
  // The routine keyword is kept as a child, so the element records which heading it is.
  Keyword(G, from, s[2], row->Word, row->WordKind, Child(G));
  // White space is required between keyword and name.
  G.Ws(s[2], s[3]);
  // The name is a qualified identifier, as in "TFoo.Bar", with the identifier-word guard.
  G.Sub(s[3], s[4], grQualifiedIdentifier, Child(G), G.Guard(IdentifierWords));
  G.WsOpt(s[4], s[5]);
  if (row->IsFunction) {
    // A function's parameter list is optional because of the empty move below; its result type is
    // not.
    G.Sub(s[5], s[6], grFormalParameters, Child(G));
    G.WsOpt(s[6], s[7]);
    G.Char(s[7], s[8], u':', tkFunctionTypeSpec);
    G.WsOpt(s[8], s[9]);
    TypeName(G, s[9], G.End);
    // Skips the parameters, so "function F: Integer" is accepted.
    G.Epsilon(s[4], s[6]);
  } else {
    // A procedure may end with its parameter list.
    G.Sub(s[5], G.End, grFormalParameters, Child(G));
    // Or right after its name, as in "procedure P".
    G.Epsilon(s[4], G.End);
  }
}

// ExportedHeading = Heading {ws? ";" ws? Heading} ws? ";".
void CreateExportedHeadingTransition(TGrammarBuilder& G) {
  auto s = States<5>(G);
  // Both heading kinds are tried from Start and after each ";".
  G.Sub(G.Start, s[2], grFunctionHeading, Child(G));
  G.Sub(G.Start, s[2], grProcedureHeading, Child(G));
  G.WsOpt(s[2], s[3]);
  G.Char(s[3], s[4], u';', tkSemiColon);
  G.WsOpt(s[4], s[5]);
  G.Sub(s[5], s[2], grFunctionHeading, Child(G));
  G.Sub(s[5], s[2], grProcedureHeading, Child(G));
  // The list ends through the Else fallback after a ";", so it must finish with one.
  G.Else(s[4], G.End);
}

// PropertyFormalParameters = "[" ws? FormalParm {ws? ";" ws? FormalParm} [ws? "]"].
void CreatePropertyFormalParametersTransition(TGrammarBuilder& G) {
  // s3 is before the first parameter, s4 after any parameter and s7 before a further one.
  auto s = States<7>(G);
  G.Char(G.Start, s[2], u'[', tkEnterFormalParameters);
  G.WsOpt(s[2], s[3]);
  G.Sub(s[3], s[4], grFormalParm, Child(G));
  G.WsOpt(s[4], s[5]);
  G.Char(s[5], s[6], u';', tkFormalParamSeperator);
  G.WsOpt(s[6], s[7]);
  // Each further parameter returns to s4.
  G.Sub(s[7], s[4], grFormalParm, Child(G));
  // Without "]" the Else fallback from s4 still ends the list.
  G.Else(s[4], G.End);
  G.Char(s[5], G.End, u']', tkExitFormalParameters);
}

// PropertyHeading = ["class" ws?] "property" ws Identifier ws? [PropertyFormalParameters ws?] ":" ws? TypeName
// [ws "read" ws Identifier] [ws "write" ws Identifier].
void CreatePropertyHeadingTransition(TGrammarBuilder& G) {
  // s[5] to s[7] handle the optional index parameters, s[8] to s[10] the type, s[11] to s[14] the
  // read clause and s[15] to s[18] the write clause.
  auto s = States<18>(G);
  const PGuardData words = G.Guard(IdentifierWords);
  PParseState from = G.Start;
  // Only grClassPropertyHeading adds the class prefix; both kinds share this function.
  if (G.Kind == grClassPropertyHeading) {
    PParseState s19 = G.State(), s20 = G.State();
    Keyword(G, G.Start, s19, rwClass, tkClassPredicator);
    G.WsOpt(s19, s20);
    from = s20;
  }
  // The property keyword is kept as a child.
  Keyword(G, from, s[2], rwProperty, tkProperty, Child(G));
  G.Ws(s[2], s[3]);
  G.Sub(s[3], s[4], grIdentifier, Child(G), words);
  G.WsOpt(s[4], s[5]);
  G.Sub(s[5], s[6], grPropertyFormalParameters, Child(G));
  G.WsOpt(s[6], s[7]);
  // The Else fallback skips the parameters, so "property P: T" is accepted.
  G.Else(s[5], s[7]);
  G.Char(s[7], s[8], u':', tkPropertyTypeSpec);
  G.WsOpt(s[8], s[9]);
  TypeName(G, s[9], s[10]);
  // Before "read" real white space is required.
  G.Ws(s[10], s[11]);
  Keyword(G, s[11], s[12], rwRead, tkRead, Child(G));
  G.Ws(s[12], s[13]);
  G.Sub(s[13], s[14], grIdentifier, Child(G), words);
  G.Ws(s[14], s[15]);
  Keyword(G, s[15], s[16], rwWrite, tkWrite, Child(G));
  G.Ws(s[16], s[17]);
  G.Sub(s[17], s[18], grIdentifier, Child(G), words);
  // Skips the read clause.
  G.Epsilon(s[10], s[14]);
  // Skips the write clause, so a heading may end right after its type.
  G.Epsilon(s[14], s[18]);
  G.Epsilon(s[18], G.End);
}

// Directive words that take no argument; "message" and "external" have their own paths.
constexpr TReservedWordKinds cPlainDirectiveWords{rwAbstract, rwCdecl,   rwDefault,     rwDynamic,  rwForward,
                                                  rwOverload, rwOverride, rwPascal,     rwRegister, rwReintroduce,
                                                  rwSafecall, rwStdcall,  rwVirtual};

// Directives = Directive ws? ";" {ws? Directive ws? ";"}; Directive = Word | "message" ws? Expression |
// "external" ws? Expression ws? ("index" | "name") ws? Expression.
void CreateProcedureDirectivesTransition(TGrammarBuilder& G) {
  // Plain, message and external words all fire the reserved-word event.
  const auto onWord = G.Event<&TProcedureDirectivesHandler::HandleReservedWord>();
  // s2 is before a directive, s3 after a complete one and s12 before its ";".
  auto s = States<12>(G);
  G.Epsilon(G.Start, s[2]);
  G.Words(s[2], s[3], cPlainDirectiveWords, tkDirective, onWord);
  G.Words(s[2], s[4], {rwMessage}, tkDirective, onWord);
  G.WsOpt(s[4], s[5]);
  // After "message" its expression leads to s3 like a plain word.
  G.Sub(s[5], s[3], grExpression, Child(G));
  G.Words(s[2], s[6], {rwExternal}, tkDirective, onWord);
  G.WsOpt(s[6], s[7]);
  G.Sub(s[7], s[8], grExpression, Child(G));
  G.WsOpt(s[8], s[9]);
  // "index" or "name" is kept as a child, unlike the other directive words.
  G.Words(s[9], s[10], {rwIndex, rwName}, tkDirective, Child(G));
  G.WsOpt(s[10], s[11]);
  // For "external 'lib' name 'f'" the path runs s6 to s11 and back to s3.
  G.Sub(s[11], s[3], grExpression, Child(G));
  G.WsOpt(s[3], s[12]);
  G.Char(s[12], G.End, u';', tkSemiColon);
  // After each ";" the loop may start another directive, as in "virtual; abstract;".
  G.WsOpt(G.End, s[2]);
}

// MethodList = Entry {ws? Entry}; Entry = Heading ws? ";" [ws? Directives], the directives restricted to the
// words of the heading's row.
struct TMethodListEntry {
  // The heading kind this entry matches.
  TGrammarKind Heading;
  TReservedWordKinds Directives;  // empty: no directive part
};
// The words a method may take; "default" and "forward" are left out.
constexpr TReservedWordKinds cMethodDirectiveWords{rwAbstract, rwCdecl,    rwDynamic,  rwOverload, rwOverride, rwPascal,
                                                   rwRegister, rwReintroduce, rwSafecall, rwStdcall, rwVirtual};
// Interface methods take only the calling-convention and overload words.
constexpr TReservedWordKinds cInterfaceDirectiveWords{rwCdecl, rwOverload, rwPascal, rwRegister, rwSafecall, rwStdcall};
// A method resolution takes no directive part and properties take only "default".
constexpr TMethodListEntry cClassMethodListEntries[] = {
    {grClassMethodResolution, {}},
    {grFunctionHeading, cMethodDirectiveWords},
    {grClassFunctionHeading, cMethodDirectiveWords},
    {grProcedureHeading, cMethodDirectiveWords + TReservedWordKinds{rwMessage}},
    {grClassProcedureHeading, cMethodDirectiveWords + TReservedWordKinds{rwMessage}},
    {grConstructorHeading, cMethodDirectiveWords},
    {grDestructorHeading, cMethodDirectiveWords},
    {grPropertyHeading, {rwDefault}},
    {grClassPropertyHeading, {rwDefault}},
};
// Interfaces offer no class, constructor or destructor headings.
constexpr TMethodListEntry cInterfaceMethodListEntries[] = {
    {grFunctionHeading, cInterfaceDirectiveWords},
    {grProcedureHeading, cInterfaceDirectiveWords},
    {grPropertyHeading, {rwDefault}},
};

// Each entry gets its own states so its directives can carry their own guard.
void AddMethodListTransitions(TGrammarBuilder& G, std::span<const TMethodListEntry> Entries) {
  PParseState s2 = G.State();
  G.Epsilon(G.Start, s2);
  for (const TMethodListEntry& e : Entries) {
    // a follows the heading, b the white space, c the ";" and d the white space before directives.
    PParseState a = G.State(), b = G.State(), c = G.State(), d = G.State();
    G.Sub(s2, a, e.Heading, Child(G));
    G.WsOpt(a, b);
    G.Char(b, c, u';', tkSemiColon);
    // The list may end after any entry's ";".
    G.Epsilon(c, G.End);
    // An entry with an empty word set skips the directive part.
    if (e.Directives.IsEmpty()) continue;
    G.WsOpt(c, d);
    // The guard limits the directive grammar to the entry's words, so a property accepts "default"
    // but not "virtual".
    G.Sub(d, G.End, grProcedureDirectives, Child(G), G.Guard(e.Directives));
  }
  // The loop back to s2 allows any number of entries.
  G.WsOpt(G.End, s2);
}
// Class members use the full entry table.
void CreateClassMethodListTransition(TGrammarBuilder& G) { AddMethodListTransitions(G, cClassMethodListEntries); }
// Interface members use the reduced table.
void CreateInterfaceMethodListTransition(TGrammarBuilder& G) { AddMethodListTransitions(G, cInterfaceMethodListEntries); }

// FieldList = Field {ws? Field}; Field = IdentList ws? ":" ws? TypeName ws? ";".
void CreateClassFieldListTransition(TGrammarBuilder& G) {
  // s2 is before a field and s9 after its ";".
  auto s = States<9>(G);
  G.Epsilon(G.Start, s[2]);
  G.Sub(s[2], s[3], grIdentList, Child(G));
  G.WsOpt(s[3], s[4]);
  G.Char(s[4], s[5], u':', tkTypeSpec);
  G.WsOpt(s[5], s[6]);
  TypeName(G, s[6], s[7]);
  G.WsOpt(s[7], s[8]);
  G.Char(s[8], s[9], u';', tkSemiColon);
  // After a field another may follow, or the list ends at s9.
  G.WsOpt(s[9], s[2]);
  G.Epsilon(s[9], G.End);
}

// ClassType = "class" ws? [Heritage ws?] Members {Visibility ws? Members} "end".
void CreateClassTypeTransition(TGrammarBuilder& G) {
  // s3 to s8 hold the optional heritage; s9 to s15 hold the member parts.
  auto s = States<15>(G);
  Keyword(G, G.Start, s[2], rwClass, tkClass);
  G.WsOpt(s[2], s[3]);
  G.Char(s[3], s[4], u'(', tkOpenClassHeritage);
  G.WsOpt(s[4], s[5]);
  G.Sub(s[5], s[6], grIdentList, Child(G));
  G.WsOpt(s[6], s[7]);
  G.Char(s[7], s[8], u')', tkCloseClassHeritage);
  G.WsOpt(s[8], s[9]);
  // The Else fallback skips the heritage, so "class end" is accepted.
  G.Else(s[3], s[9]);
  G.Sub(s[9], s[10], grClassFieldList, Child(G));
  G.WsOpt(s[10], s[11]);
  // Each member part may be skipped by the empty moves.
  G.Epsilon(s[9], s[11]);
  G.Sub(s[11], s[12], grClassMethodList, Child(G));
  G.WsOpt(s[12], s[13]);
  G.Epsilon(s[11], s[13]);
  G.Sub(s[13], s[14], grClassMethodResolutionList, Child(G));
  G.WsOpt(s[14], s[15]);
  G.Epsilon(s[13], s[15]);
  // A visibility word returns to s8, so another round of member parts follows.
  G.Words(s[15], s[8], {rwPrivate, rwProtected, rwPublic, rwPublished}, tkVisibility, Child(G));
  // The closing "end" is taken from s13.
  Keyword(G, s[13], G.End, rwEnd, tkStructTypeClosure);
}

// InterfaceType = "interface" ("(" ws? Identifier ws? ")" ws? | ws?) [InterfaceGUID ws?] [InterfaceMethodList ws?] "end".
void CreateInterfaceTypeTransition(TGrammarBuilder& G) {
  // s9 is before the optional GUID, s13 before the method list and s11 before "end".
  auto s = States<13>(G);
  Keyword(G, G.Start, s[2], rwInterface, tkInterface);
  G.WsOpt(s[2], s[3]);
  // The heritage bracket is taken straight from s2, while the path without it passes through s3.
  G.Char(s[2], s[4], u'(', tkOpenInterfaceHeritage);
  G.WsOpt(s[4], s[5]);
  G.Sub(s[5], s[6], grIdentifier, Child(G));
  G.WsOpt(s[6], s[7]);
  G.Char(s[7], s[8], u')', tkCloseInterfaceHeritage);
  G.WsOpt(s[8], s[9]);
  // Without heritage the path goes from s3 to s9.
  G.Epsilon(s[3], s[9]);
  G.Sub(s[9], s[12], grInterfaceGUID, Child(G));
  G.WsOpt(s[12], s[13]);
  // The GUID may be skipped.
  G.Epsilon(s[9], s[13]);
  G.Sub(s[13], s[10], grInterfaceMethodList, Child(G));
  G.WsOpt(s[10], s[11]);
  // The method list may be skipped, so "interface end" is accepted.
  G.Epsilon(s[13], s[11]);
  Keyword(G, s[11], G.End, rwEnd, tkStructTypeClosure);
}

// A bracketed, a parenthesised or a keyword-led construct: Open ws? Sub ws? Close.
void AddEnclosed(TGrammarBuilder& G, char16_t Open, CodeEval::TTransitionKind OpenKind, TGrammarKind Inner,
                 char16_t Close, CodeEval::TTransitionKind CloseKind) {
  // s2 follows the opening character and s5 precedes the closing one.
  auto s = States<5>(G);
  G.Char(G.Start, s[2], Open, OpenKind);
  G.WsOpt(s[2], s[3]);
  G.Sub(s[3], s[4], Inner, Child(G));
  G.WsOpt(s[4], s[5]);
  G.Char(s[5], G.End, Close, CloseKind);
}

// InterfaceGUID = "[" ws? Expression ws? "]".
void CreateInterfaceGUIDTransition(TGrammarBuilder& G) {
  // The GUID is any expression in brackets.
  AddEnclosed(G, u'[', tkOpenInterfaceGUID, grExpression, u']', tkCloseInterfaceGUID);
}
// EnumType = "(" ws? EnumTypeElementList ws? ")".
void CreateEnumTypeTransition(TGrammarBuilder& G) {
  // An enumeration is a bracketed list of elements.
  AddEnclosed(G, u'(', tkEnterEnumDeclaration, grEnumTypeElementList, u')', tkExitEnumDeclaration);
}

// MethodResolution = ("function" | "procedure") ws? QualifiedIdentifier ws? "=" ws? Identifier.
void CreateClassMethodResolutionTransition(TGrammarBuilder& G) {
  auto s = States<7>(G);
  // The kind word is kept as a child.
  G.Words(G.Start, s[2], {rwFunction, rwProcedure}, tkMethodResolveMeyhodType, Child(G));
  G.WsOpt(s[2], s[3]);
  G.Sub(s[3], s[4], grQualifiedIdentifier, Child(G));
  G.WsOpt(s[4], s[5]);
  G.Char(s[5], s[6], u'=', tkMethodResolveSpec);
  G.WsOpt(s[6], s[7]);
  // The target method is a plain identifier.
  G.Sub(s[7], G.End, grIdentifier, Child(G));
}

// EnumTypeElementList = EnumTypeElement {ws? "," ws? EnumTypeElement}.
void CreateEnumTypeElementListTransition(TGrammarBuilder& G) {
  auto s = States<5>(G);
  // An element list needs at least one element.
  G.Sub(G.Start, s[2], grEnumTypeElement, Child(G));
  G.WsOpt(s[2], s[3]);
  G.Char(s[3], s[4], u',', tkEmumElementListSeperator);
  G.WsOpt(s[4], s[5]);
  G.Sub(s[5], s[2], grEnumTypeElement, Child(G));
  // The list ends through the Else fallback after any element.
  G.Else(s[2], G.End);
}

// EnumTypeElement = Identifier [ws? "=" ws? Expression].
void CreateEnumTypeElementTransition(TGrammarBuilder& G) {
  auto s = States<5>(G);
  // Element names use the identifier-word guard.
  G.Sub(G.Start, s[2], grIdentifier, Child(G), G.Guard(IdentifierWords));
  G.WsOpt(s[2], s[3]);
  G.Char(s[3], s[4], u'=', tkEnumLabelInitEqualSign);
  G.WsOpt(s[4], s[5]);
  G.Sub(s[5], G.End, grExpression, Child(G));
  // Without "=" the element ends after its name.
  G.Else(s[2], G.End);
}

// SetType = "set" ws "of" ws QualifiedIdentifier.
void CreateSetTypeTransition(TGrammarBuilder& G) {
  auto s = States<5>(G);
  // Both keywords are kept as children, and white space is required around "of".
  Keyword(G, G.Start, s[2], rwSet, tkSet, Child(G));
  G.Ws(s[2], s[3]);
  Keyword(G, s[3], s[4], rwOf, tkOf, Child(G));
  G.Ws(s[4], s[5]);
  G.Sub(s[5], G.End, grQualifiedIdentifier, Child(G));
}

// RecType = "record" ws? [FieldList ws?] "end".
void CreateRecTypeTransition(TGrammarBuilder& G) {
  auto s = States<5>(G);
  Keyword(G, G.Start, s[2], rwRecord, tkRecord);
  G.WsOpt(s[2], s[3]);
  // A record's fields use the class field-list grammar.
  G.Sub(s[3], s[4], grClassFieldList, Child(G));
  G.WsOpt(s[4], s[5]);
  Keyword(G, s[5], G.End, rwEnd, tkEnd);
  // The empty move allows "record end".
  G.Epsilon(s[3], s[5]);
}

// A named type is a qualified identifier.
void CreateSimpleTypeTransition(TGrammarBuilder& G) { G.Sub(G.Start, G.End, grQualifiedIdentifier, Child(G)); }

void CreateTypeForwardDeclTransition(TGrammarBuilder& G) {
  // Only the word itself is matched, as in "TFoo = class".
  G.Words(G.Start, G.End, {rwClass, rwDispinterface, rwInterface}, tkForwardDeclTypes, Child(G));
}

// OrdinalType = EnumType | Identifier | SubrangeType.
void CreateOrdinalTypeTransition(TGrammarBuilder& G) {
  // Tried in this order; "1..5" fails as an identifier and is taken as a subrange.
  for (TGrammarKind k : {grEnumType, grIdentifier, grSubrangeType}) G.Sub(G.Start, G.End, k, Child(G));
}

// ArrayType = "array" ws? ["[" ws? OrdinalType ws? {"," ws? OrdinalType ws?} "]" ws?] "of" ws? Type.
void CreateArrayTypeTransition(TGrammarBuilder& G) {
  // s4 to s9 hold the dimensions; s10 to s13 hold "of" and the element type.
  auto s = States<13>(G);
  Keyword(G, G.Start, s[2], rwArray, tkArray);
  G.WsOpt(s[2], s[3]);
  G.Char(s[3], s[4], u'[', tkOpenArrayDimensions);
  G.WsOpt(s[4], s[5]);
  G.Sub(s[5], s[6], grOrdinalType, Child(G));
  G.WsOpt(s[6], s[7]);
  // The comma between dimensions reuses the opening transition kind.
  G.Char(s[7], s[8], u',', tkOpenArrayDimensions);
  G.WsOpt(s[8], s[9]);
  G.Char(s[7], s[10], u']', tkCloseArrayDimensions);
  G.WsOpt(s[10], s[11]);
  Keyword(G, s[11], s[12], rwOf, tkArrayOf);
  G.WsOpt(s[12], s[13]);
  G.Sub(s[13], G.End, grType, Child(G));
  // Skips the dimensions, so "array of T" is accepted.
  G.Epsilon(s[2], s[10]);
  // After a comma the next dimension returns to s5.
  G.Epsilon(s[9], s[5]);
}

// ClassRefType = "class" ws? "of" ws? QualifiedIdentifier.
void CreateClassRefTypeTransition(TGrammarBuilder& G) {
  auto s = States<5>(G);
  // Its keywords have transition kinds distinct from the class type's.
  Keyword(G, G.Start, s[2], rwClass, tkClassOfTypeClass);
  G.WsOpt(s[2], s[3]);
  Keyword(G, s[3], s[4], rwOf, tkClassOfTypeOf);
  G.WsOpt(s[4], s[5]);
  G.Sub(s[5], G.End, grQualifiedIdentifier, Child(G));
}

// PointerType = "^" ws? QualifiedIdentifier.
void CreatePointerTypeTransition(TGrammarBuilder& G) {
  auto s = States<3>(G);
  // The caret starts a pointer type.
  G.Char(G.Start, s[2], u'^', tkPointerType);
  G.WsOpt(s[2], s[3]);
  G.Sub(s[3], G.End, grQualifiedIdentifier, Child(G));
}

void CreateTypeTransition(TGrammarBuilder& G) {
  // Tried in this order; class, class reference and forward declaration all begin with "class".
  for (TGrammarKind k : {grClassType, grInterfaceType, grEnumType, grSetType, grRecType, grClassRefType, grPointerType,
                         grSimpleType, grTypeForwardDecl, grArrayType})
    G.Sub(G.Start, G.End, k, Child(G));
}

// TypeDecl = Identifier ws? "=" ws? Type.
void CreateTypeDeclTransition(TGrammarBuilder& G) {
  auto s = States<5>(G);
  // The declared name uses the identifier-word guard.
  G.Sub(G.Start, s[2], grIdentifier, Child(G), G.Guard(IdentifierWords));
  G.WsOpt(s[2], s[3]);
  G.Char(s[3], s[4], u'=', tkTypeSpec);
  G.WsOpt(s[4], s[5]);
  G.Sub(s[5], G.End, grType, Child(G));
}

// ---- declarations: sections, routines and units -------------------------------------------------

// TypeSection = "type" ws TypeDecl ws? ";" {ws? TypeDecl ws? ";"}.
void CreateTypeSectionTransition(TGrammarBuilder& G) {
  auto s = States<5>(G);
  // The "type" keyword needs real white space after it.
  Keyword(G, G.Start, s[2], rwType, tkType);
  G.Ws(s[2], s[3]);
  G.Sub(s[3], s[4], grTypeDecl, Child(G));
  G.WsOpt(s[4], s[5]);
  G.Char(s[5], G.End, u';', tkSemiColon);
  // After each ";" the loop from End adds another declaration.
  G.WsOpt(G.End, s[3]);
}

// VarSection and ConstSection = Word ws? Decl ws? ";" {ws? Decl ws? ";"}.
void AddSection(TGrammarBuilder& G, const TReservedWordKinds& Words, CodeEval::TTransitionKind WordKind,
                TGrammarKind Decl) {
  // s3 is before a declaration and s6 after its ";".
  auto s = States<6>(G);
  // The section word is kept as a child.
  G.Words(G.Start, s[2], Words, WordKind, Child(G));
  G.WsOpt(s[2], s[3]);
  G.Sub(s[3], s[4], Decl, Child(G));
  G.WsOpt(s[4], s[5]);
  G.Char(s[5], s[6], u';', tkSemiColon);
  G.Epsilon(s[6], G.End);
  // After a ";" the loop returns to s2, so another declaration follows.
  G.Epsilon(s[6], s[2]);
}
// "threadvar" and "var" share the var transition kind.
void CreateVarSectionTransition(TGrammarBuilder& G) { AddSection(G, {rwThreadvar, rwVar}, tkVar, grVarDecl); }
void CreateConstSectionTransition(TGrammarBuilder& G) { AddSection(G, {rwConst}, tkConst, grConstDecl); }

// VarDecl = IdentList ws? ":" ws? Rest; ConstDecl = Identifier [ws? ":" ws? | ws?] Rest; Rest = Type [ws? Rest] |
// "=" ws? Expression (a constant always ends with its value).
void CreateVarDeclTransition(TGrammarBuilder& G) {
  // s5 is before a type or a default and s6 after a type.
  auto s = States<8>(G);
  G.Sub(G.Start, s[2], grIdentList, Child(G));
  G.WsOpt(s[2], s[3]);
  G.Char(s[3], s[4], u':', tkTypeSpec);
  G.WsOpt(s[4], s[5]);
  G.Sub(s[5], s[6], grType, Child(G), G.Guard(TypeNameWords));
  // After a type, white space returns to s5 for another type or the default.
  G.WsOpt(s[6], s[5]);
  G.Char(s[5], s[7], u'=', tkVarDefaultSpec);
  G.WsOpt(s[7], s[8]);
  G.Sub(s[8], G.End, grExpression, Child(G));
  // A variable may end after its type.
  G.Epsilon(s[6], G.End);
}
void CreateConstDeclTransition(TGrammarBuilder& G) {
  auto s = States<8>(G);
  // A constant names one identifier, not a list.
  G.Sub(G.Start, s[2], grIdentifier, Child(G));
  G.WsOpt(s[2], s[3]);
  G.Char(s[3], s[4], u':', tkTypeSpec);
  G.WsOpt(s[4], s[5]);
  G.Sub(s[5], s[6], grType, Child(G), G.Guard(TypeNameWords));
  G.WsOpt(s[6], s[5]);
  G.Char(s[5], s[7], u'=', tkConstSpec);
  G.WsOpt(s[7], s[8]);
  G.Sub(s[8], G.End, grExpression, Child(G));
  // Skips the type, so "c = 5" runs s2, s6, s5, then "=" and the value.
  G.Epsilon(s[2], s[6]);
}

// LabelDeclSection = "label" ws? IdentList ws? ";".
void CreateLabelDeclSectionTransition(TGrammarBuilder& G) {
  auto s = States<5>(G);
  // The section takes an identifier list and a ";".
  Keyword(G, G.Start, s[2], rwLabel, tkLabelDeclSection);
  G.WsOpt(s[2], s[3]);
  G.Sub(s[3], s[4], grIdentList, Child(G));
  G.WsOpt(s[4], s[5]);
  G.Char(s[5], G.End, u';', tkSemiColon);
}

// DeclList = Item {ws? Item}; Item = TypeSection | VarSection | ConstSection | LabelDeclSection | RoutineDecl |
// (FunctionHeading | ProcedureHeading) ws? ";", the routine declarations by kind.
void CreateDeclSectionTransition(TGrammarBuilder& G) {
  // routines stays empty unless G.Kind is one of the two kinds below; grInterfaceDecl then gets
  // sections and headings only.
  std::span<const TGrammarKind> routines;
  static constexpr TGrammarKind cDeclSectionRoutines[] = {grProcedureDecl, grFunctionDecl};
  static constexpr TGrammarKind cImplementationRoutines[] = {grProcedureDecl, grFunctionDecl, grConstructorDecl,
                                                             grDestructorDecl};
  // A declaration section offers procedures and functions.
  if (G.Kind == grDeclSection) routines = cDeclSectionRoutines;
  // An implementation part also offers constructors and destructors.
  if (G.Kind == grImplementationDecl) routines = cImplementationRoutines;
  // Each call builds its own heading states h and h2.
  auto addAlternatives = [&](PParseState From, PParseState ListState) {
    for (TGrammarKind k : {grTypeSection, grVarSection, grConstSection, grLabelDeclSection})
      G.Sub(From, ListState, k, Child(G));
    for (TGrammarKind k : routines) G.Sub(From, ListState, k, Child(G));
    PParseState h = G.State(), h2 = G.State();
    // A heading alone must be followed by ";".
    G.Sub(From, h, grFunctionHeading, Child(G));
    G.Sub(From, h, grProcedureHeading, Child(G));
    G.WsOpt(h, h2);
    G.Char(h2, ListState, u';', tkSemiColon);
  };
  PParseState s2 = G.State(), s3 = G.State();
  // The first item starts at Start; later ones start after white space at s3.
  addAlternatives(G.Start, s2);
  // The list may end after any item.
  G.Epsilon(s2, G.End);
  G.WsOpt(s2, s3);
  addAlternatives(s3, s2);
}

// Block = [DeclSection ws?] CompoundStmt.
void CreateBlockTransition(TGrammarBuilder& G) {
  auto s = States<3>(G);
  // The declaration section is optional through the empty move below.
  G.Sub(G.Start, s[2], grDeclSection, Child(G));
  G.WsOpt(s[2], s[3]);
  G.Sub(s[3], G.End, grCompoundStmt, Child(G));
  G.Epsilon(G.Start, s[3]);
}

// RoutineDecl = Heading ws? ";" ws? Block ws? ";".
void CreateRoutineDeclTransition(TGrammarBuilder& G) {
  // Several routine kinds share this function; the heading follows from G.Kind.
  TGrammarKind heading;
  switch (G.Kind) {
    case grProcedureDecl: heading = grProcedureHeading; break;
    case grClassProcedureDecl: heading = grClassProcedureHeading; break;
    case grFunctionDecl: heading = grFunctionHeading; break;
    case grClassFunctionDecl: heading = grClassFunctionHeading; break;
    case grConstructorDecl: heading = grConstructorHeading; break;
    case grDestructorDecl: heading = grDestructorHeading; break;
    // A kind not in the switch throws before any transition is added.
    default: throw ENotImplemented(SNotImplemented);
  }
  auto s = States<7>(G);
  G.Sub(G.Start, s[2], heading, Child(G));
  G.WsOpt(s[2], s[3]);
  G.Char(s[3], s[4], u';', tkSemiColon);
  G.WsOpt(s[4], s[5]);
  G.Sub(s[5], s[6], grBlock, Child(G));
  G.WsOpt(s[6], s[7]);
  // The declaration ends with ";", as in "procedure P; begin end;".
  G.Char(s[7], G.End, u';', tkSemiColon);
}

// UsesClause = "uses" ws? QualifiedIdentList ws? ";".
void CreateUsesClauseTransition(TGrammarBuilder& G) {
  auto s = States<5>(G);
  Keyword(G, G.Start, s[2], rwUses, tkUsesClause);
  G.WsOpt(s[2], s[3]);
  // Units are named by qualified identifiers.
  G.Sub(s[3], s[4], grQualifiedIdentList, Child(G));
  G.WsOpt(s[4], s[5]);
  G.Char(s[5], G.End, u';', tkSemiColon);
}

// Section = Word [ws? UsesClause] [ws? Declarations].
void AddUnitSection(TGrammarBuilder& G, TReservedWordKind Word, CodeEval::TTransitionKind WordKind,
                    TGrammarKind Declarations) {
  // s4 is before the uses clause, s3 after it and s5 before the declarations.
  auto s = States<5>(G);
  Keyword(G, G.Start, s[2], Word, WordKind);
  G.WsOpt(s[2], s[4]);
  G.Sub(s[4], s[3], grUsesClause, Child(G));
  G.WsOpt(s[3], s[5]);
  G.Sub(s[5], G.End, Declarations, Child(G));
  // The empty move skips the uses clause.
  G.Epsilon(s[2], s[3]);
  // The section may end after its word or its uses clause.
  G.Epsilon(s[3], G.End);
}
void CreateInterfaceSectionTransition(TGrammarBuilder& G) {
  // The interface section uses the interface declaration kind.
  AddUnitSection(G, rwInterface, tkInterface, grInterfaceDecl);
}
void CreateImplementationSectionTransition(TGrammarBuilder& G) {
  // The implementation section uses its own kind, which allows constructor and destructor bodies.
  AddUnitSection(G, rwImplementation, tkImplementationSection, grImplementationDecl);
}

// InitSection = "end" ws? ".".
void CreateInitSectionTransition(TGrammarBuilder& G) {
  auto s = States<3>(G);
  // Only "end." is matched; no statements appear.
  Keyword(G, G.Start, s[2], rwEnd, tkEnd);
  G.WsOpt(s[2], s[3]);
  G.Char(s[3], G.End, u'.', tkEndDot);
}

// Unit = "unit" ws? Identifier ws? ";" ws? [InterfaceSection ws?] [ImplementationSection ws?] InitSection.
void CreateUnitTransition(TGrammarBuilder& G) {
  // s7 and s9 are before the optional sections and s11 is before the closing part.
  auto s = States<11>(G);
  Keyword(G, G.Start, s[2], rwUnit, tkUnit);
  G.WsOpt(s[2], s[3]);
  G.Sub(s[3], s[4], grIdentifier, Child(G));
  G.WsOpt(s[4], s[5]);
  G.Char(s[5], s[6], u';', tkSemiColon);
  G.WsOpt(s[6], s[7]);
  G.Sub(s[7], s[8], grInterfaceSection, Child(G));
  G.WsOpt(s[8], s[9]);
  G.Sub(s[9], s[10], grImplementationSection, Child(G));
  G.WsOpt(s[10], s[11]);
  G.Sub(s[11], G.End, grInitSection, Child(G));
  // These moves skip the interface section, the implementation section and the white space before
  // the end.
  G.Epsilon(s[6], s[8]);
  G.Epsilon(s[8], s[10]);
  G.Epsilon(s[10], s[11]);
}

// Matches nothing: method resolutions are written inside the method list of a class.
void CreateClassMethodResolutionListTransition(TGrammarBuilder&) {}

}  // namespace
}  // namespace CodeEval

namespace {

using namespace CodeEval;

// Which handler class a grammar kind gets.
enum THandlerKind : uint8_t {
  // hkAlways and hkSingleChildPassesUp are the two generic kinds that use the row's element type.
  hkIdentifier, hkReservedWord, hkQuotedString, hkNaturalNumber, hkNumber, hkWhiteSpace, hkDesignator,
  hkUnitString, hkDisplayUnitString, hkExpression, hkSimpleExpression, hkTerm, hkUnaryTerm, hkFactor,
  hkProcedureDirectives, hkAssignmentStatement, hkIfStatement, hkAlways, hkSingleChildPassesUp,
};

// One row of the table; several rows share a create event and tell apart by kind.
struct TGrammarTableEntry {
  TGrammarKind Kind;
  // The function that builds this kind's transitions.
  TGrammarCreateTransitionsEvent CreateEvent;
  // Selects the handler class in MakeHandler.
  THandlerKind Handler;
  TElementType ElementType;  // of the two generic handler kinds
};

// The grammar table: one row per grammar kind but the root kind.
constexpr TGrammarTableEntry cGrammarTable[] = {
    {grIdentifier, &CreateIdentifierTransition, hkIdentifier, etIdentifier},
    {grQualifiedIdentifier, &CreateQualifiedIdentifierTransition, hkSingleChildPassesUp, etQualifiedIdentifier},
    {grDesignator, &CreateDesignatorTransition, hkDesignator, etDesignator},
    {grQuotedString, &CreateQuotedStringTransition, hkQuotedString, etBoxedValueConst},
    {grNaturalNumber, &CreateNaturalNumberTransition, hkNaturalNumber, etBoxedValueConst},
    {grNumber, &CreateNumberTransition, hkNumber, etBoxedValueConst},
    {grWhiteSpace, &CreateWhiteSpaceTransition, hkWhiteSpace, etWhiteSpace},
    {grExpression, &CreateExpressionTransition, hkExpression, etExpression},
    {grCompoundExpression, &CreateCompoundExpressionTransition, hkSingleChildPassesUp, etCompoundExpression},
    {grFactor, &CreateFactorTransition, hkFactor, etFactor},
    {grExprList, &CreateExprListTransition, hkAlways, etExpressionList},
    {grArray, &CreateArrayTransition, hkAlways, etArray},
    {grPropertyExpressionList, &CreateArrayTransition, hkAlways, etPropertyExpressionList},
    {grTerm, &CreateTermTransition, hkTerm, etTerm},
    {grSimpleExpression, &CreateSimpleExpressionTransition, hkSimpleExpression, etSimpleExpression},
    {grUnaryTerm, &CreateUnaryTermTransition, hkUnaryTerm, etUnaryTerm},
    {grReservedWord, &CreateReservedWordTransition, hkReservedWord, etReservedWord},
    {grCaseLabel, &CreateSubrangeTypeTransition, hkAlways, etCaseLabel},
    {grCaseLabelList, &CreateCaseLabelListTransition, hkAlways, etCaseLabelList},
    {grCaseSelector, &CreateCaseSelectorTransition, hkAlways, etCaseSelector},
    {grSubrangeType, &CreateSubrangeTypeTransition, hkAlways, etSubrangeType},
    {grUnitString, &CreateUnitStringTransition, hkUnitString, etBoxedValueConst},
    {grDisplayUnitString, &CreateDisplayUnitStringTransition, hkDisplayUnitString, etScaledUnitString},
    {grIdentList, &CreateIdentListTransition, hkAlways, etIdentifierList},
    {grQualifiedIdentList, &CreateIdentListTransition, hkAlways, etIdentifierList},
    {grFormalParameters, &CreateFormalParametersTransition, hkAlways, etFormalParameters},
    {grFormalParm, &CreateFormalParmTransition, hkAlways, etFormalParameter},
    {grFunctionHeading, &CreateRoutineHeadingTransition, hkAlways, etFunctionHeading},
    {grClassFunctionHeading, &CreateRoutineHeadingTransition, hkAlways, etClassFunctionHeading},
    {grExportedHeading, &CreateExportedHeadingTransition, hkAlways, etExportedHeading},
    {grProcedureHeading, &CreateRoutineHeadingTransition, hkAlways, etProcedureHeading},
    {grClassProcedureHeading, &CreateRoutineHeadingTransition, hkAlways, etClassProcedureHeading},
    {grConstructorHeading, &CreateRoutineHeadingTransition, hkAlways, etConstructorHeading},
    {grDestructorHeading, &CreateRoutineHeadingTransition, hkAlways, etDestructorHeading},
    {grClassMethodList, &CreateClassMethodListTransition, hkAlways, etClassMethodList},
    {grPropertyFormalParameters, &CreatePropertyFormalParametersTransition, hkAlways, etPropertyFormalParameters},
    {grPropertyHeading, &CreatePropertyHeadingTransition, hkAlways, etPropertyHeading},
    {grClassPropertyHeading, &CreatePropertyHeadingTransition, hkAlways, etClassPropertyHeading},
    {grInterfaceType, &CreateInterfaceTypeTransition, hkAlways, etInterfaceType},
    {grInterfaceMethodList, &CreateInterfaceMethodListTransition, hkAlways, etInterfaceMethodList},
    {grEnumType, &CreateEnumTypeTransition, hkAlways, etEnumType},
    {grSetType, &CreateSetTypeTransition, hkAlways, etSetType},
    {grProcedureDirectives, &CreateProcedureDirectivesTransition, hkProcedureDirectives, etProcedureDirectives},
    {grClassFieldList, &CreateClassFieldListTransition, hkAlways, etClassFieldList},
    {grUsesClause, &CreateUsesClauseTransition, hkAlways, etUsesClause},
    {grClassType, &CreateClassTypeTransition, hkAlways, etClassType},
    {grTypeDecl, &CreateTypeDeclTransition, hkAlways, etTypeDecl},
    {grTypeSection, &CreateTypeSectionTransition, hkAlways, etTypeSection},
    {grInterfaceDecl, &CreateDeclSectionTransition, hkAlways, etInterfaceDecl},
    {grImplementationDecl, &CreateDeclSectionTransition, hkAlways, etImplementationDecl},
    {grInterfaceSection, &CreateInterfaceSectionTransition, hkAlways, etInterfaceSection},
    {grImplementationSection, &CreateImplementationSectionTransition, hkAlways, etImplementationSection},
    {grInitSection, &CreateInitSectionTransition, hkAlways, etInitSection},
    {grUnit, &CreateUnitTransition, hkAlways, etUnit},
    {grIfStmt, &CreateIfStmtTransition, hkIfStatement, etIfStmt},
    {grCaseStmt, &CreateCaseStmtTransition, hkAlways, etCaseStmt},
    {grRepeatStmt, &CreateRepeatStmtTransition, hkAlways, etRepeatStmt},
    {grWhileStmt, &CreateWhileStmtTransition, hkAlways, etWhileStmt},
    {grForStmt, &CreateForStmtTransition, hkAlways, etForStmt},
    {grWithStmt, &CreateWithStmtTransition, hkAlways, etWithStmt},
    {grTryExceptStmt, &CreateTryExceptStmtTransition, hkAlways, etTryExceptStmt},
    {grTryFinallyStmt, &CreateTryFinallyStmtTransition, hkAlways, etTryFinallyStmt},
    {grRaiseStmt, &CreateRaiseStmtTransition, hkAlways, etRaiseStmt},
    {grCompoundStmt, &CreateCompoundStmtTransition, hkAlways, etCompoundStmt},
    {grCallStatement, &CreateCallStatementTransition, hkAlways, etCallStatement},
    {grAssignmentStatement, &CreateAssignmentStatementTransition, hkAssignmentStatement, etAssignmentStatement},
    {grInheritedStatement, &CreateInheritedStatementTransition, hkAlways, etInheritedStatement},
    {grGotoStatement, &CreateGotoStatementTransition, hkAlways, etGotoStatement},
    {grLabel, &CreateLabelTransition, hkAlways, etLabel},
    {grBlock, &CreateBlockTransition, hkAlways, etBlock},
    {grProcedureDecl, &CreateRoutineDeclTransition, hkAlways, etProcedureDecl},
    {grClassProcedureDecl, &CreateRoutineDeclTransition, hkAlways, etProcedureDecl},
    {grFunctionDecl, &CreateRoutineDeclTransition, hkAlways, etFunctionDecl},
    {grClassFunctionDecl, &CreateRoutineDeclTransition, hkAlways, etFunctionDecl},
    {grConstructorDecl, &CreateRoutineDeclTransition, hkAlways, etConstructorDecl},
    {grDestructorDecl, &CreateRoutineDeclTransition, hkAlways, etDestructorDecl},
    {grSimpleStatement, &CreateSimpleStatementTransition, hkAlways, etSimpleStatement},
    {grStructStmt, &CreateStructStmtTransition, hkAlways, etStructStmt},
    {grStatement, &CreateStatementTransition, hkSingleChildPassesUp, etStatement},
    {grStmtList, &CreateStmtListTransition, hkSingleChildPassesUp, etStmtList},
    {grRecType, &CreateRecTypeTransition, hkAlways, etRecType},
    {grSimpleType, &CreateSimpleTypeTransition, hkAlways, etSimpleType},
    {grInterfaceGUID, &CreateInterfaceGUIDTransition, hkAlways, etInterfaceGUID},
    {grTypeForwardDecl, &CreateTypeForwardDeclTransition, hkAlways, etTypeForwardDecl},
    {grArrayType, &CreateArrayTypeTransition, hkAlways, etArrayType},
    {grOrdinalType, &CreateOrdinalTypeTransition, hkAlways, etOrdinalType},
    {grType, &CreateTypeTransition, hkAlways, etType},
    {grClassRefType, &CreateClassRefTypeTransition, hkAlways, etClassRefType},
    {grPointerType, &CreatePointerTypeTransition, hkAlways, etPointerType},
    {grClassMethodResolution, &CreateClassMethodResolutionTransition, hkAlways, etClassMethodResolution},
    {grClassMethodResolutionList, &CreateClassMethodResolutionListTransition, hkAlways, etClassMethodResolutionList},
    {grVarDecl, &CreateVarDeclTransition, hkAlways, etVarDecl},
    {grVarSection, &CreateVarSectionTransition, hkAlways, etVarSection},
    {grConstDecl, &CreateConstDeclTransition, hkAlways, etConstDecl},
    {grConstSection, &CreateConstSectionTransition, hkAlways, etConstSection},
    {grDeclSection, &CreateDeclSectionTransition, hkAlways, etDeclSection},
    {grLabelDeclSection, &CreateLabelDeclSectionTransition, hkAlways, etLabelDeclSection},
    {grEnumTypeElement, &CreateEnumTypeElementTransition, hkSingleChildPassesUp, etEnumTypeElement},
    {grEnumTypeElementList, &CreateEnumTypeElementListTransition, hkAlways, etEnumTypeElementList},
};

std::unique_ptr<TEventHandler> MakeHandler(TCodeParser& Parser, TCodeParsingOptions Options, const TGrammarTableEntry& Row) {
  // Every handler gets the parser's shared element allocator.
  TCodeElementRecordAllocater& elements = Parser.ConsolidatedElementRecordAllocater();
  // A reference to the parser's provider slot is passed, so handlers share the slot itself.
  TComPtr<IIdentifierInfoProvider>& provider = Parser.IdentifierInfoProviderSlot();
  // The exception option reaches the number, designator and unit-string handlers.
  const bool useExceptions = Options.Contains(goUseExceptions);
  switch (Row.Handler) {
    case hkIdentifier: return New<TIdentifierHandler>(elements, Parser.ReservedWordsRegister());
    case hkReservedWord: return New<TReservedWordHandler>(elements, Parser.ReservedWordsRegister());
    case hkQuotedString: return New<TQuotedStringHandler>(elements);
    case hkNaturalNumber: return New<TNaturalNumberHandler>(elements);
    case hkNumber:
      // Only the number handler also gets the currency preference.
      return New<TNumberHandler>(elements, provider, useExceptions, Options.Contains(goPreferCurrency));
    case hkWhiteSpace: return New<TWhiteSpaceHandler>(elements);
    case hkDesignator: return New<TDesignatorHandler>(elements, provider, useExceptions);
    case hkUnitString: return New<TUnitStringHandler>(elements, provider, useExceptions);
    case hkDisplayUnitString: return New<TDisplayUnitStringHandler>(elements, provider, useExceptions);
    case hkExpression: return New<TExpressionHandler>(elements);
    case hkSimpleExpression: return New<TSimpleExpressionHandler>(elements);
    case hkTerm: return New<TTermHandler>(elements);
    case hkUnaryTerm: return New<TUnaryTermHandler>(elements);
    case hkFactor: return New<TFactorHandler>(elements);
    case hkProcedureDirectives: return New<TProcedureDirectivesHandler>(elements);
    // The assignment handler receives a fixed true flag.
    case hkAssignmentStatement: return New<TAssignmentStatementHandler>(elements, true);
    case hkIfStatement: return New<TIFStatementHandler>(elements);
    // The generic handler builds the element type given by the row.
    case hkAlways: return New<TElementTypeMultiElementParentHandler>(elements, Row.ElementType);
    case hkSingleChildPassesUp:
      // The single-child variant also gets the row's element type.
      return New<TSingleElementTypeMultiElementParentHandler>(elements, Row.ElementType);
  }
  // Reached only for a handler value outside the listed cases.
  return nullptr;
}

}  // namespace

// Registers each table row in table order.
void RegisterGrammars(TCodeParser& Parser, TCodeParsingOptions CodeParsingOptions) {
  // A new handler is made for each row, so rows sharing a create event still get separate
  // handlers.
  for (const TGrammarTableEntry& row : cGrammarTable)
    Parser.RegisterGrammar(row.Kind, row.CreateEvent, MakeHandler(Parser, CodeParsingOptions, row));
}

}  // namespace Vesk
