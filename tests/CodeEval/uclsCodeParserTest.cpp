#include "CodeEval/uclsCodeParser.h"

#include <gtest/gtest.h>

#include <memory>

#include "CodeEval/uclsExpressionReporter.h"
#include "CodeEval/ucstCodeParserMessages.h"
#include "CodeParserTestSupport.h"
#include "GrammarTestSupport.h"

namespace Vesk::CodeEval::Testing {
namespace {


// The test grammars stand in for grExpression (outer) and grTerm (inner), each with a recording handler.
TGrammarCreateTransitionsEvent GOuter = nullptr;
TGrammarCreateTransitionsEvent GInner = nullptr;

void RegisterTestGrammars(TCodeParser& Parser, TCodeParsingOptions Options) {
  RegisterGrammars(Parser, Options);
  auto* slot = &Parser.IdentifierInfoProviderSlot();
  if (GOuter != nullptr)
    Parser.RegisterGrammar(grExpression, GOuter,
                           New<TRecordingHandler>(Parser.ConsolidatedElementRecordAllocater(), slot));
  if (GInner != nullptr)
    Parser.RegisterGrammar(grTerm, GInner,
                           New<TRecordingHandler>(Parser.ConsolidatedElementRecordAllocater(), slot));
}

std::unique_ptr<TCodeParser> MakeParser(TGrammarCreateTransitionsEvent Outer, TGrammarCreateTransitionsEvent Inner = nullptr) {
  GOuter = Outer;
  GInner = Inner;
  return New<TCodeParser>(TCodeParsingOptions{}, &RegisterTestGrammars);
}

TRecordingHandler& HandlerOf(TCodeParser& Parser, TGrammarKind Kind) {
  return dynamic_cast<TRecordingHandler&>(*Parser.GrammarInfo(Kind).RecEventHandler);
}

std::u16string ResultText(const TParseResultHolder& R) {
  return R->RecParseResult == prSuccess ? ElementText(R->RecCodeElement) : u"<fail>";
}

// The worked example: F -a-> S (consume), S -b-> T (consume), S -> T (free ride).
void CreateWorkedExample(TGrammarBuilder& G) {
  const auto onChar = G.Event<&TRecordingHandler::HandleChar>();
  PParseState s = G.State();
  G.Char(G.Start, s, u'a', tkChar, onChar, ckConsume);
  G.Char(s, G.End, u'b', tkChar, onChar, ckConsume);
  G.Epsilon(s, G.End);
}

TEST(ParseEngine, WorkedExample) {
  auto parser = MakeParser(&CreateWorkedExample);
  const struct {
    std::u16string_view Text;
    std::u16string_view Expected;
  } cases[] = {{u"ab", u"ab"}, {u"a", u"a"}, {u"b", u"<fail>"}, {u"abb", u"<fail>"}, {u"", u"<fail>"}, {u"a b", u"<fail>"}};
  for (const auto& c : cases) {
    auto r = Parse(*parser, c.Text, grExpression, {poDisallowSurroundingWhiteSpace});
    EXPECT_EQ(ResultText(r), c.Expected) << std::string(c.Text.begin(), c.Text.end());
    EXPECT_EQ(r->RecResultCount, c.Expected == u"<fail>" ? 0 : 1);
  }
  auto& h = HandlerOf(*parser, grExpression);
  EXPECT_EQ(h.FStarts, h.FClears);  // every replay is cleared
}

void CreateEmpty(TGrammarBuilder& G) { G.Epsilon(G.Start, G.End); }
void CreateEndOfTextOnly(TGrammarBuilder& G) { G.Eof(G.Start, G.End); }

TEST(ParseEngine, EmptyTextSucceedsOnlyForGrammarsThatAcceptNothing) {
  auto parser = MakeParser(&CreateEmpty);
  EXPECT_EQ(Parse(*parser, u"", grExpression, {poDisallowSurroundingWhiteSpace})->RecParseResult, prSuccess);
  EXPECT_EQ(Parse(*parser, u"  ", grExpression)->RecParseResult, prSuccess);
  EXPECT_EQ(Parse(*parser, u"x", grExpression)->RecParseResult, prGeneralError);
  EXPECT_EQ(Parse(*parser, u"", grIdentifier)->RecParseResult, prGeneralError);
  // A grammar that only meets the end of the text is entered there, though it begins with no character.
  parser = MakeParser(&CreateEndOfTextOnly);
  EXPECT_EQ(Parse(*parser, u"", grExpression, {poDisallowSurroundingWhiteSpace})->RecParseResult, prSuccess);
  EXPECT_EQ(Parse(*parser, u"x", grExpression)->RecParseResult, prGeneralError);
}

// Characters beyond U+00FF, directly and through a sub-grammar that may be empty.
void CreateWideStart(TGrammarBuilder& G) {
  PParseState s = G.State();
  G.Sub(G.Start, s, grTerm);
  G.Char(s, G.End, u'\u2321', tkChar, G.Event<&TRecordingHandler::HandleChar>());
}
void CreateOptionalWide(TGrammarBuilder& G) {
  G.Epsilon(G.Start, G.End);
  G.Range(G.Start, G.End, u'\u2320', u'\u2320', tkChar, G.Event<&TRecordingHandler::HandleChar>());
}

TEST(ParseEngine, GrammarsAreEnteredWhateverCharacterTheyBeginWith) {
  auto parser = MakeParser(&CreateWideStart, &CreateOptionalWide);
  EXPECT_EQ(ResultText(Parse(*parser, u"\u2320\u2321", grExpression)), u"\u2321");
  EXPECT_EQ(ResultText(Parse(*parser, u"\u2321", grExpression)), u"\u2321");
  EXPECT_EQ(ResultText(Parse(*parser, u"\u2320", grTerm)), u"\u2320");
  EXPECT_EQ(ResultText(Parse(*parser, u"\u2322", grExpression)), u"<fail>");
}

TEST(ParseEngine, SurroundingWhiteSpaceOnlyWhenAllowed) {
  TCodeParser parser({});
  EXPECT_EQ(Parse(parser, u" abc ", grIdentifier, {poDisallowSurroundingWhiteSpace})->RecParseResult, prGeneralError);
  auto r = Parse(parser, u" {c} abc // done", grIdentifier);
  ASSERT_EQ(r->RecParseResult, prSuccess);
  EXPECT_EQ(ElementText(r->RecCodeElement), u"abc");
  EXPECT_EQ(r->RecEnterState, parser.GrammarInfo(grIdentifier).RecPublicStates[true].RecFromState);
}

// Two alternatives of equal length: the one recorded first wins.
void CreateTwoEqualAlternatives(TGrammarBuilder& G) {
  G.Char(G.Start, G.End, u'a', tkChar, G.Event<&TRecordingHandler::HandleChar>(), ckConsume);
  G.Char(G.Start, G.End, u'a', tkChar, {}, ckConsume);
}
void CreateTwoEqualAlternativesSwapped(TGrammarBuilder& G) {
  G.Char(G.Start, G.End, u'a', tkChar, {}, ckConsume);
  G.Char(G.Start, G.End, u'a', tkChar, G.Event<&TRecordingHandler::HandleChar>(), ckConsume);
}

TEST(ParseEngine, EqualSuccessesKeepTheFirstRecorded) {
  auto parser = MakeParser(&CreateTwoEqualAlternatives);
  EXPECT_EQ(ResultText(Parse(*parser, u"a", grExpression)), u"a");
  parser = MakeParser(&CreateTwoEqualAlternativesSwapped);
  EXPECT_EQ(ResultText(Parse(*parser, u"a", grExpression)), u"");
}

// Outer = Term {any character}: whatever the inner grammar leaves is taken by the outer one.
void CreateTermThenAnything(TGrammarBuilder& G) {
  PParseState s = G.State();
  G.Sub(G.Start, s, grTerm, G.Event<&TRecordingHandler::HandleElement>());
  G.Outside(s, s, {}, tkChar, {}, ckConsume);
  G.Epsilon(s, G.End);
}

// Inner: the empty text, or "a" and then "b" with the given consume kind, after which nothing goes on.
template <TConsumeKind BConsume>
void CreateEmptyOrAB(TGrammarBuilder& G) {
  PParseState s1 = G.State(), s2 = G.State();
  G.Epsilon(G.Start, G.End);
  G.Char(G.Start, s1, u'a', tkChar, {}, ckConsume);
  G.Char(s1, s2, u'b', tkChar, {}, BConsume);
}

TEST(ParseEngine, AdvanceMarkDiscardsAnEarlierSuccess) {
  auto parser = MakeParser(&CreateTermThenAnything, &CreateEmptyOrAB<ckConsume>);
  EXPECT_EQ(ResultText(Parse(*parser, u"abc", grExpression)), u"");
  parser = MakeParser(&CreateTermThenAnything, &CreateEmptyOrAB<ckConsumeExclusiveMarkAdvance>);
  EXPECT_EQ(ResultText(Parse(*parser, u"abc", grExpression)), u"<fail>");
  // Marking before the success leaves it standing.
  EXPECT_EQ(ResultText(Parse(*parser, u"x", grExpression)), u"");
}

// Inner: "a" or "ab", with events.
void CreateAOrAB(TGrammarBuilder& G) {
  const auto onChar = G.Event<&TRecordingHandler::HandleChar>();
  PParseState s1 = G.State();
  G.Char(G.Start, s1, u'a', tkChar, onChar, ckConsume);
  G.Epsilon(s1, G.End);
  G.Char(s1, G.End, u'b', tkChar, onChar, ckConsume);
}

TEST(ParseEngine, OnlyTheFurthestSuccessIsReplayed) {
  auto parser = MakeParser(&CreateTermThenAnything, &CreateAOrAB);
  EXPECT_EQ(ResultText(Parse(*parser, u"abc", grExpression)), u"ab");
  HandlerOf(*parser, grTerm).RejectText = u"ab";
  // The shorter success "a" would have been accepted, but it was not kept.
  EXPECT_EQ(ResultText(Parse(*parser, u"abc", grExpression)), u"<fail>");
  EXPECT_EQ(ResultText(Parse(*parser, u"ac", grExpression)), u"a");
}

TEST(ParseEngine, ChunkedInputGivesTheSameResultAndIndexes) {
  TCodeParser parser({});
  const std::vector<std::vector<std::u16string>> splits = {{u"abc$de"}, {u"ab", u"c", u"$de"}, {u"a", u"b", u"c", u"$", u"d", u"e", u""}};
  for (const auto& chunks : splits) {
    auto provider = MakeInterfaced<TChunkedProvider, IWideCharacterIndexProvider>(chunks, 5);
    TParseResultHolder r(parser, parser.ParseCode(provider.Get(), grIdentifier, {poRegisterBestMatchingPath}, nullptr));
    EXPECT_EQ(r->RecParseResult, prGeneralError);
    EXPECT_EQ(r->RecBestMatchingCharIndex, 7);  // "c", the last character an identifier path consumed
    ASSERT_GT(r->RecBestMatchingCount, 0);
    for (int32_t i = 0; i < r->RecBestMatchingCount; ++i)
      EXPECT_EQ(r->RecBestMatchingItems[i].RecTail->RecCharIndex, 7);
    // The trace-back reaches the first character of the text at the provider's start index.
    EXPECT_EQ(parser.TraceBackTransition(r->RecBestMatchingItems[0].RecTail)->RecCharIndex, 5);
  }
  for (const auto& chunks : {std::vector<std::u16string>{u"abcde"}, {u"ab", u"cde", u""}}) {
    auto provider = MakeInterfaced<TChunkedProvider, IWideCharacterIndexProvider>(chunks, 5);
    TParseResultHolder r(parser, parser.ParseCode(provider.Get(), grIdentifier, {}, nullptr));
    EXPECT_EQ(ResultText(r), u"abcde");
  }
}

TEST(ParseEngine, AnEmptyChunkBeforeMoreInputIsAnError) {
  TCodeParser parser({});
  auto provider = MakeInterfaced<TChunkedProvider, IWideCharacterIndexProvider>(std::vector<std::u16string>{u"", u"abc"}, 0);
  try {
    parser.ParseCode(provider.Get(), grIdentifier, {}, nullptr);
    FAIL() << "no exception";
  } catch (const CodeEval::EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), UnicodeString(SInvalidBuffer));
  }
  EXPECT_EQ(ResultText(Parse(parser, u"abc", grIdentifier)), u"abc");
}

void CreateCharsWithEvents(TGrammarBuilder& G) {
  PParseState s = G.State();
  G.Outside(G.Start, s, {{u' ', u' '}}, tkChar, G.Event<&TRecordingHandler::HandleChar>());
  G.Outside(s, s, {{u' ', u' '}}, tkChar, G.Event<&TRecordingHandler::HandleChar>());
  G.Else(s, G.End);
}

TEST(ParseEngine, AHandlerExceptionAbortsTheParseAndTheNextParseWorks) {
  auto parser = MakeParser(&CreateTermThenAnything, &CreateCharsWithEvents);
  HandlerOf(*parser, grTerm).ThrowOnChar = u'x';
  auto provider = MakeInterfaced<TTestIdentifierProvider, IIdentifierInfoProvider>();
  for (TParseOptions options : {TParseOptions{}, TParseOptions{poRegisterBestMatchingPath}}) {
    EXPECT_THROW(parser->ParseCode(UnicodeString(u"  abxcd  "), grExpression, options, provider.Get()),
                 CodeEval::EInvalidOperation);
    EXPECT_FALSE(parser->IdentifierInfoProviderSlot());
    auto r = Parse(*parser, u"abcd efg", grExpression, options, provider.Get());
    EXPECT_EQ(ResultText(r), u"abcd");
  }
  EXPECT_EQ(HandlerOf(*parser, grTerm).FStarts, HandlerOf(*parser, grTerm).FClears);
}

TEST(ParseEngine, AHandlerCannotStartAParseOnItsOwnParser) {
  auto parser = MakeParser(&CreateCharsWithEvents);
  HandlerOf(*parser, grExpression).NestedParser = parser.get();
  EXPECT_THROW(parser->ParseCode(UnicodeString(u"abc"), grExpression, {}, nullptr), CodeEval::EInvalidOperation);
  HandlerOf(*parser, grExpression).NestedParser = nullptr;
  EXPECT_EQ(ResultText(Parse(*parser, u"abc", grExpression)), u"abc");
}

TEST(ParseEngine, TheProviderServesTheRunningParseOnly) {
  auto parser = MakeParser(&CreateCharsWithEvents);
  auto provider = MakeInterfaced<TTestIdentifierProvider, IIdentifierInfoProvider>();
  auto* impl = static_cast<TTestIdentifierProvider*>(provider.Get());
  EXPECT_EQ(ResultText(Parse(*parser, u"abc", grExpression, {}, provider.Get())), u"abc");
  EXPECT_EQ(impl->FAsked, 3);
  EXPECT_EQ(impl->RefCount(), 1);  // the parser kept no reference
  EXPECT_EQ(ResultText(Parse(*parser, u"abc", grExpression)), u"abc");
  EXPECT_EQ(impl->FAsked, 3);
}

TEST(ParseEngine, TheRootKindCannotBeParsed) {
  TCodeParser parser({});
  EXPECT_THROW(parser.ParseCode(UnicodeString(u"x"), grRoot, {}, nullptr), CodeEval::EInvalidOperation);
}

TEST(ParseEngine, ParsingReusesItsRecords) {
  TCodeParser parser({});
  auto parseOnce = [&] { return ResultText(Parse(parser, u"'abc' ", grQuotedString)); };
  EXPECT_EQ(parseOnce(), u"abc");
  EXPECT_EQ(parseOnce(), u"abc");
  // A third parse finds every record it needs on the free lists: the pools do not grow.
  const uint32_t used = parser.ConsolidatedElementRecordAllocater().UsedRecords();
  EXPECT_EQ(parseOnce(), u"abc");
  EXPECT_EQ(parser.ConsolidatedElementRecordAllocater().UsedRecords(), used);
}

// The first parse of a text teaches the parser where ended invocations are worth remembering; the next
// parse then holds those successes, one element record more at its peak. That is all the state a parse
// leaves: once a parse learns nothing, the next one needs no record the one before did not.
TEST(ParseEngine, OnlyAParseThatLearnsMayMakeTheNextTakeMoreRecords) {
  TCodeParser parser({});
  const std::u16string_view text = u"case x of 2: y  :casdox of=_";
  TCodeElementRecordAllocater& elements = parser.ConsolidatedElementRecordAllocater();
  auto world = MakeInterfaced<TSmallWorldProvider, IIdentifierInfoProvider>();
  const auto parseInChunksOfOne = [&] {
    std::vector<std::u16string> chunks;
    for (char16_t c : text) chunks.emplace_back(1, c);
    TComPtr<TChunkedProvider> provider = New<TChunkedProvider>(std::move(chunks), 0);
    TParseResultHolder r(parser, parser.ParseCode(provider.Get(), grStatement, {poDisallowSurroundingWhiteSpace},
                                                  world.Get()));
    EXPECT_EQ(r->RecParseResult, prGeneralError);
  };
  parseInChunksOfOne();
  const uint32_t learnt = parser.RememberingStates();
  EXPECT_GT(learnt, 0u);
  const uint32_t afterFirst = elements.UsedRecords();
  parseInChunksOfOne();
  EXPECT_EQ(parser.RememberingStates(), learnt);
  EXPECT_EQ(elements.UsedRecords(), afterFirst + 1);  // the remembered success held while the rest ran
  const uint32_t afterSecond = elements.UsedRecords();
  for (int i = 0; i < 3; ++i) parseInChunksOfOne();
  EXPECT_EQ(elements.UsedRecords(), afterSecond);
  EXPECT_EQ(parser.RememberingStates(), learnt);
}

// Context records come back from the pool in later parses, while a state's slots may still name one
// from a parse before. An ended invocation is remembered only from a slot of the running parse: else
// its state would keep holding a success once the parse is over, one element tree more after every
// parse. The texts (found by fuzzing) make a record meet its old slot.
TEST(ParseEngine, AnEndedInvocationIsRememberedOnlyFromASlotOfTheRunningParse) {
  TCodeParser parser({goUseExceptions});
  TCodeElementRecordAllocater& elements = parser.ConsolidatedElementRecordAllocater();
  auto world = MakeInterfaced<TSmallWorldProvider, IIdentifierInfoProvider>();
  const auto parse = [&](std::u16string_view Text, TParseOptions Options, bool InChunksOfOne) {
    std::vector<std::u16string> chunks;
    if (InChunksOfOne)
      for (char16_t c : Text) chunks.emplace_back(1, c);
    else
      chunks.emplace_back(Text);
    TComPtr<TChunkedProvider> provider = New<TChunkedProvider>(std::move(chunks), 0);
    try {
      TParseResultHolder r(parser, parser.ParseCode(provider.Get(), grExpression, Options, world.Get()));
    } catch (const Exception&) {
    }
  };
  parse(std::u16string(u"((\x19") + std::u16string(3, u'\0') + u"\u06C7", {poDisallowSurroundingWhiteSpace}, false);
  parse(std::u16string_view(u"f((N\u00EF\u00EF\0\0", 8), {}, true);
  const TParseOptions bestMatching{poRegisterBestMatchingPath, poDisallowSurroundingWhiteSpace};
  uint32_t learnt;
  int parses = 0;
  do {
    learnt = parser.RememberingStates();
    parse(u"not(x xor x", bestMatching, false);
  } while (parser.RememberingStates() != learnt && ++parses < 8);
  const uint32_t used = elements.UsedRecords();
  for (int i = 0; i < 3; ++i) parse(u"not(x xor x", bestMatching, false);
  EXPECT_EQ(elements.UsedRecords(), used);
}

// Where a state's four slots hold running invocations, the next one takes over a slot in turn. The turn
// starts afresh in each parse: left over from the texts before, it changed which invocations stayed
// joinable, so a parse of a text that taught the parser nothing could be followed by one of the same
// text that did. Each text (found by fuzzing, in this order) is parsed until the parser learns nothing
// more; a parse after that must learn nothing either.
TEST(ParseEngine, WhatAParseLearnsDoesNotDependOnTheTextsBefore) {
  TCodeParser parser({});
  auto world = MakeInterfaced<TSmallWorldProvider, IIdentifierInfoProvider>();
  const std::u16string nul(1, u'\0');
  const std::u16string c13 = u"\u0013\u0013\u0013\u0013\u0013\u0013";
  const struct {
    std::u16string Text;
    TGrammarKind Kind;
    TParseOptions Options;
  } texts[] = {
      {u"((\u06C7", grExpression, {poRegisterBestMatchingPath}},
      {u"@((( \u0004((446444444444444444444444444444444444otl", grExpression, {poRegisterBestMatchingPath}},
      {u"((x + \t" + nul + u"(\u0004not x and (y or x)\u0099\u06D9)", grExpression, {poRegisterBestMatchingPath}},
      {u"case x of 1: {\u00B6\u008B)\u0004((T\u0004 \u0004(T(.(\u00A8T.Ba\u0004((T.Ba\u0004((.Ba;\u0004( "
       u"T.\u0099\u0098\u0099\u0099\u0099" + c13 + std::u16string(36, u'\0') + c13 + c13 + c13 +
           u"\u0099\u0099\u0099\u0099\u0099\u0099\u0099\u0099\u0099Bar\u001CB}ay[((((" + nul + u"and8\u0004(" + nul +
           u"(\u0004((" + nul + u"(\u0004(" + c13 + c13 + c13 + c13 + u"\u0013" + nul +
           u"+99\u0004\u0004((\u0002(99\u0013\u0013\u0013(x + y) * f((23+Widt9",
       grStatement, {}},
      {u"\u0004((p((x + y) * f(+ y) * f( f((x + y) * f(+ y) * f((2)+ y) * f(+ y) * f(2)+ y) + y) * f(+ y) * "
       u"fy) * f(+ o Bay) (+ o Bay) * f((2)",
       grExpression, {poRegisterBestMatchingPath}},
      {u"case x of 1: {y\u0004 \u0004((T\u0004 \u0004((T.((T.Ba\u0004((T.Ba\n((.Ba\u0004( T.Bar\u001CB}ay(((\u0001" + nul +
           u"+y) * f(+ y) * f( f((x  y) *(.Ba\u0004((T.Bar\u001C Iter\u001C Itemselse yy((T.",
       grStatement, {}},
  };
  for (const auto& t : texts) {
    const auto parseOnce = [&] {
      TParseResultHolder r(parser, parser.ParseCode(UnicodeString(t.Text.data(), t.Text.size()), t.Kind, t.Options,
                                                    world.Get()));
    };
    uint32_t learnt;
    int parses = 0;
    do {
      learnt = parser.RememberingStates();
      parseOnce();
    } while (parser.RememberingStates() != learnt && ++parses < 8);
    parseOnce();
    EXPECT_EQ(parser.RememberingStates(), learnt) << Narrow(t.Text);
  }
}

// An operand level that goes on after its first operand is opened only once that operand has
// succeeded; where the level then fails, or a caller waiting on it goes, every element its steps held
// must be given back. Each text is parsed until the parser learns nothing more; from then on the
// element records in use after a parse stay the same.
TEST(ParseEngine, DeferredOperandLevelsGiveTheirElementsBack) {
  TCodeParser parser({});
  parser.SetFastPath(false);  // the engine's own levels are watched
  TCodeElementRecordAllocater& elements = parser.ConsolidatedElementRecordAllocater();
  for (const std::u16string_view text : {u"x<(x<1)", u"x<(x<", u"x<(x<1)+(x<(x<2", u"(x<1)<(x<1)"}) {
    const auto parseOnce = [&] {
      TParseResultHolder r(parser, parser.ParseCode(UnicodeString(text), grExpression, {}, nullptr));
    };
    uint32_t learnt;
    do {
      learnt = parser.RememberingStates();
      parseOnce();
    } while (parser.RememberingStates() != learnt);
    const uint32_t used = elements.UsedRecords();
    for (int i = 0; i < 3; ++i) {
      parseOnce();
      EXPECT_EQ(elements.UsedRecords(), used) << Narrow(text) << " parse " << i;
    }
  }
}

// Outer: "x", or "(" then itself again and then ")" or "]": every "(" begins two alternatives that enter
// the grammar at the same character.
void CreateNestedTwoWays(TGrammarBuilder& G) {
  const auto onElement = G.Event<&TRecordingHandler::HandleElement>();
  G.Char(G.Start, G.End, u'x', tkChar, G.Event<&TRecordingHandler::HandleChar>(), ckConsume);
  for (const auto& [closing, kind] : {std::pair{u')', tkExitCompoundExpression}, std::pair{u']', tkExitArray}}) {
    PParseState open = G.State();
    PParseState inside = G.State();
    G.Char(G.Start, open, u'(', tkEnterCompoundExpression, {}, ckConsume);
    G.Sub(open, inside, grExpression, onElement);
    G.Char(inside, G.End, closing, kind, {}, ckConsume);
  }
}

// The two callers of an inner level join one invocation, also where best-matching paths are registered
// for an error report: each level is built once, so the work grows with the depth, not with 2^depth.
// The report still goes on in both callers where the inner level could end.
TEST(ParseEngine, NestedAlternativesShareTheirInvocationAlsoForErrorReports) {
  auto parser = MakeParser(&CreateNestedTwoWays);
  TRecordingHandler& h = HandlerOf(*parser, grExpression);
  for (TParseOptions options : {TParseOptions{poDisallowSurroundingWhiteSpace},
                                TParseOptions{poDisallowSurroundingWhiteSpace, poRegisterBestMatchingPath}}) {
    for (int depth = 1; depth <= 14; ++depth) {
      const std::u16string open(static_cast<std::size_t>(depth), u'(');
      const std::u16string close(static_cast<std::size_t>(depth), u')');
      h.FStarts = 0;
      EXPECT_EQ(ResultText(Parse(*parser, open + u"x" + close, grExpression, options)), u"x");
      EXPECT_EQ(h.FStarts, depth + 1) << "levels built for depth " << depth;
      h.FStarts = 0;
      auto r = Parse(*parser, open + u"x", grExpression, options);
      EXPECT_EQ(r->RecParseResult, prGeneralError);
      EXPECT_EQ(h.FStarts, 1) << "levels built for depth " << depth;
      if (!options.Contains(poRegisterBestMatchingPath)) continue;
      EXPECT_EQ(r->RecBestMatchingCharIndex, depth);
      TMuliLineCodeReporter reporter;
      EXPECT_EQ(Narrow(reporter.ReportParsedExpression(*parser, r.Get()).view()),
                "This part seems valid:\r\n" + Narrow(open) +
                    "x\r\n\r\nAfter that, the following is expected:\r\n  closure of array: ]\r\n"
                    "  compound expression terminator: )\r\n");
    }
  }
}

// ---- construction -------------------------------------------------------------------------------

void RegisterAllButNumbers(TCodeParser& Parser, TCodeParsingOptions Options) {
  RegisterGrammars(Parser, Options);
  Parser.RegisterGrammar(grNumber, nullptr, nullptr);
}

TEST(GrammarConstruction, AKindWithoutCreateMethodFailsTheConstruction) {
  try {
    TCodeParser parser({}, &RegisterAllButNumbers);
    FAIL() << "no exception";
  } catch (const CodeEval::EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), UnicodeString(u"CreateTransitionsEvents check failed"));
  }
}

void CreateWithForeignEvent(TGrammarBuilder& G) {
  G.Char(G.Start, G.End, u'x', tkChar, G.Event<&TQuotedStringHandler::HandleChar>());
}

void RegisterForeignEvent(TCodeParser& Parser, TCodeParsingOptions Options) {
  RegisterGrammars(Parser, Options);
  Parser.RegisterGrammar(grExpression, &CreateWithForeignEvent,
                         New<TNullHandler>(Parser.ConsolidatedElementRecordAllocater()));
}

TEST(GrammarConstruction, AnEventOfAnotherHandlerClassFailsTheConstruction) {
  EXPECT_THROW(TCodeParser({}, &RegisterForeignEvent), EInvalidCast);
}

TEST(GrammarConstruction, EveryKindButRootHasACreateMethodAndAHandler) {
  TCodeParser parser({});
  for (int k = 0; k < cGrammarKindCount; ++k) {
    const TGrammarInfoRecord& info = parser.GrammarInfo(static_cast<TGrammarKind>(k));
    EXPECT_EQ(info.RecCreateEvent != nullptr, k != grRoot) << k;
    EXPECT_EQ(info.RecEventHandler != nullptr, k != grRoot) << k;
  }
}

struct TTransitionShape {
  TGuardKind Guard;
  char16_t Low;
  char16_t High;
  bool operator==(const TTransitionShape&) const = default;
};

std::vector<TTransitionShape> Outgoing(PParseState State) {
  std::vector<TTransitionShape> r;
  for (PTransition t = State->RecFirstTransition; t != nullptr; t = t->RecNextStateTransition)
    r.push_back({t->RecGuardKind, t->RecWideCharacter,
                 t->RecGuardKind == gkWideCharacterRange ? t->RecWideCharacterHigh : t->RecWideCharacter});
  return r;
}

TEST(GrammarConstruction, CharacterPrimitives) {
  TCodeParser parser({});
  PParseState a = parser.NewState(), b = parser.NewState();
  parser.AddCharSetTransitions(a, b, tkChar, CharSetOf({{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}}), {}, ckConsume);
  EXPECT_EQ(Outgoing(a), (std::vector<TTransitionShape>{{gkWideCharacterRange, u'0', u'9'},
                                                         {gkWideCharacterRange, u'A', u'Z'},
                                                         {gkWideCharacter, u'_', u'_'},
                                                         {gkWideCharacterRange, u'a', u'z'}}));
  PParseState c = parser.NewState();
  EXPECT_EQ(parser.AddCharRangeTransition(c, b, tkChar, u'x', u'x', {}, ckConsume)->RecGuardKind, gkWideCharacter);

  PParseState d = parser.NewState();
  const TWideCharRangeRecord ranges[] = {{u'\'', u'\''}, {0xD800, 0xDBFF}};
  parser.AddCharsOutsideRangesTransitions(d, b, tkChar, ranges, {}, ckConsume);
  EXPECT_EQ(Outgoing(d), (std::vector<TTransitionShape>{{gkWideCharacterRange, 0, 0x26},
                                                         {gkWideCharacterRange, 0x28, 0xD7FF},
                                                         {gkWideCharacterRange, 0xDC00, 0xFFFF}}));

  PParseState e = parser.NewState();
  PTransition exit = parser.AddTransition(e, b, tkExitSubState, gkFreeRide, {}, ckNoConsume);
  EXPECT_EQ(e->RecFirstTransition, nullptr);
  EXPECT_EQ(exit->RecFromState, e);
  PTransition plain = parser.AddTransition(e, b, tkNone, gkFreeRide, {}, ckNoConsume);
  EXPECT_EQ(e->RecFirstTransition, plain);
  EXPECT_EQ(b->RecFirstIncommingTransition, plain);  // newest first
}

TEST(GrammarConstruction, SubGrammarLinksThreeTransitions) {
  TCodeParser parser({});
  PParseState a = parser.NewState(), b = parser.NewState();
  PGuardData guard = parser.NewGuardData({rwNil});
  PTransition enter = parser.AddSubGrammar(a, b, grIdentifier, {}, guard, tkFracIdentifier);
  const TStatesRecord& internal = parser.GrammarInfo(grIdentifier).RecInternalStates;
  EXPECT_EQ(enter->RecToState, internal.RecFromState);
  EXPECT_EQ(enter->RecGuardData, guard);
  EXPECT_EQ(enter->RecExitTransition->RecFromState, internal.RecToState);
  EXPECT_EQ(enter->RecExitTransition->RecToState, b);
  EXPECT_EQ(enter->RecConsolidatedTransition->RecGuardKind, gkConsolidated);
  EXPECT_EQ(enter->RecConsolidatedTransition->RecTransitionKind, tkFracIdentifier);
  EXPECT_EQ(Outgoing(a).size(), 2u);  // enter and consolidated; the exit leaves the grammar's end
  EXPECT_THROW(parser.AddSubGrammar(a, b, grRoot, {}, nullptr, tkNone), CodeEval::EInvalidOperation);
}

// Outer = recogniser of "in" | "index" {any character}.
void CreateInOrIndex(TGrammarBuilder& G) {
  PParseState s = G.State();
  G.Words(G.Start, s, {rwIn, rwIndex}, tkConsolidated, G.Event<&TRecordingHandler::HandleElement>());
  G.Outside(s, s, {}, tkChar, {}, ckConsume);
  G.Epsilon(s, G.End);
}

TEST(GrammarConstruction, ReservedWordRecogniser) {
  auto parser = MakeParser(&CreateInOrIndex);
  const struct {
    std::u16string_view Text;
    int Word;  // -1: refused
  } cases[] = {{u"in", rwIn},   {u"index", rwIndex}, {u"inx", -1},     {u"in1", -1},      {u"in_", -1},
               {u"In", -1},     {u"in (", rwIn},     {u"in(", rwIn},   {u"inde", -1},     {u"indexes", -1},
               {u"is", -1},     {u"index+1", rwIndex}};
  for (const auto& c : cases) {
    auto r = Parse(*parser, c.Text, grExpression, {poDisallowSurroundingWhiteSpace});
    const std::string text(c.Text.begin(), c.Text.end());
    if (c.Word < 0) {
      EXPECT_EQ(r->RecParseResult, prGeneralError) << text;
    } else {
      ASSERT_EQ(r->RecParseResult, prSuccess) << text;
      ASSERT_EQ(r->RecCodeElement->RecType, etReservedWord) << text;
      EXPECT_EQ(r->RecCodeElement->RecReservedWord, c.Word) << text;
    }
  }
}

TEST(GrammarConstruction, ParsersHaveSeparateNetworks) {
  auto first = New<TCodeParser>(TCodeParsingOptions{});
  TCodeParser second({});
  EXPECT_NE(first->GrammarInfo(grIdentifier).RecInternalStates.RecFromState,
            second.GrammarInfo(grIdentifier).RecInternalStates.RecFromState);
  first.reset();
  EXPECT_EQ(ResultText(Parse(second, u"abc", grIdentifier)), u"abc");
}

}  // namespace
}  // namespace Vesk::CodeEval::Testing
