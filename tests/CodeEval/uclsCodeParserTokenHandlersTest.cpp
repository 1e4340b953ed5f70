/*
 * Tests the lexical grammars of the code parser: quoted strings, identifiers, natural numbers,
 * reserved words, and white space with comments. Each test builds a TCodeParser, parses one text
 * against one grammar through the Parse helper, and checks either the result code or the text or
 * value of the element produced. Most tests run a table that pairs each input with its expected
 * outcome, using a sentinel or a zero type to mark inputs that must be refused. One test registers
 * an extra grExpression grammar to show that a guard lets a reserved word stand as an identifier.
 */
#include "CodeEval/uclsCodeParserTokenHandlers.h"

#include <gtest/gtest.h>

#include <memory>

#include "CodeParserTestSupport.h"

namespace Vesk::CodeEval::Testing {
namespace {

// Used only for gtest failure messages; each char16_t is cut down to a char, so text outside ASCII
// shows mangled.
std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

TEST(LexicalHandlers, QuotedStrings) {
  TCodeParser parser({});
  const struct {
    std::u16string_view Text;
    std::u16string_view Expected;  // <fail> when the text is no quoted string
  } cases[] = {
      {u"'It''s'", u"It's"},
      {u"'a'#13#10'b'", u"a\r\nb"},
      {u"#65", u"A"},
      {u"#$41#$61", u"Aa"},
      {u"''", u""},
      {u"''''", u"'"},
      {u"'it''s'#13#10'end'", u"it's\r\nend"},
      {u"#128512", u"\U0001F600"},
      {u"#1114111", u"\U0010FFFF"},
      {u"#55296", std::u16string_view(u"\xD800", 1)},  // a code of the surrogate range stays one code unit
      {u"#1114112", u"<fail>"},
      {u"#4294967296", u"<fail>"},
      {u"#18446744073709551616", u"<fail>"},
      {u"'\U0001F600'", u"\U0001F600"},
      {u"'\xDC00'", std::u16string_view(u"\xDC00", 1)},  // a lone low surrogate is an ordinary character
      {u"'\xD800x'", u"<fail>"},                          // a high surrogate needs its low one
      {u"'never closed", u"<fail>"},
      {u"'a' 'b'", u"<fail>"},
      {u"#", u"<fail>"},
  };
  for (const auto& c : cases) {
    // Surrounding white space is refused, so each text must be the literal alone; "'a' 'b'" cannot
    // succeed by stopping after the first string.
    auto r = Parse(parser, c.Text, grQuotedString, {poDisallowSurroundingWhiteSpace});
    // A failed parse is mapped to the sentinel so that successes and failures are checked by one
    // comparison. For example, "#1114112" is one past the top Unicode code point (1114111), so it
    // yields "<fail>", while "#128512" becomes a surrogate pair.
    const std::u16string got = r->RecParseResult == prSuccess ? ElementText(r->RecCodeElement) : u"<fail>";
    EXPECT_EQ(got, c.Expected) << Narrow(c.Text);
  }
}

TEST(LexicalHandlers, Identifiers) {
  TCodeParser parser({});
  EXPECT_EQ(ElementText(Parse(parser, u"x1_y", grIdentifier)->RecCodeElement), u"x1_y");
  EXPECT_EQ(ElementText(Parse(parser, u"_", grIdentifier)->RecCodeElement), u"_");
  // Builds a name of 2000 units, "n" followed by 1999 sevens, to show that an identifier of that
  // length is taken whole.
  const std::u16string longName = u"n" + std::u16string(1999, u'7');
  EXPECT_EQ(ElementText(Parse(parser, longName, grIdentifier)->RecCodeElement), longName);
  // A leading digit, a minus sign, a reserved word in any case, and letters outside ASCII are all
  // refused by grIdentifier.
  for (std::u16string_view text : {u"1x", u"x-y", u"nil", u"NIL", u"Begin", u"\u00e9t\u00e9"})
    EXPECT_EQ(Parse(parser, text, grIdentifier)->RecParseResult, prGeneralError) << Narrow(text);
}

// grExpression as an identifier that accepts the reserved word "nil".
void CreateIdentifierAcceptingNil(TGrammarBuilder& G) {
  // Parses one grIdentifier from start to end, records it through HandleElement, and passes a
  // guard that lists rwNil as the only reserved word let through.
  G.Sub(G.Start, G.End, grIdentifier, G.Event<&TRecordingHandler::HandleElement>(), G.Guard({rwNil}));
}

void RegisterNilGrammar(TCodeParser& Parser, TCodeParsingOptions Options) {
  RegisterGrammars(Parser, Options);
  // grExpression is registered after the default grammars, with a recording handler built on the
  // parser's consolidated record allocator.
  Parser.RegisterGrammar(grExpression, &CreateIdentifierAcceptingNil,
                         New<TRecordingHandler>(Parser.ConsolidatedElementRecordAllocater()));
}

TEST(LexicalHandlers, AReservedWordIsAnIdentifierOnlyWhereTheGuardAcceptsIt) {
  TCodeParser parser({}, &RegisterNilGrammar);
  for (std::u16string_view text : {u"nil", u"NIL", u"Nil"}) {
    // nil is accepted in every letter case, and the element keeps the text as it was written.
    auto r = Parse(parser, text, grExpression);
    ASSERT_EQ(r->RecParseResult, prSuccess) << Narrow(text);
    EXPECT_EQ(ElementText(r->RecCodeElement), text);  // the case as written
  }
  // The guard admits only rwNil, so another reserved word is still refused.
  EXPECT_EQ(Parse(parser, u"begin", grExpression)->RecParseResult, prGeneralError);
  // Plain grIdentifier, which has no such guard, still refuses nil.
  EXPECT_EQ(Parse(parser, u"nil", grIdentifier)->RecParseResult, prGeneralError);
}

TEST(LexicalHandlers, NaturalNumbers) {
  TCodeParser parser({});
  // 4294967295 is the largest bxUInt32, so one more moves the value to bxUInt64. 2^64
  // (18446744073709551616) and $10000000000000000 overflow and fail. A trailing letter or
  // underscore, a lone "$", or a non-hex digit also fails.
  const struct {
    std::u16string_view Text;
    TBaseType Type;  // 0: the text is no natural number
    uint64_t Value;
  } cases[] = {
      {u"0", bxUInt32, 0},
      {u"4294967295", bxUInt32, 4294967295u},
      {u"4294967296", bxUInt64, 4294967296u},
      {u"18446744073709551615", bxUInt64, 18446744073709551615u},
      {u"18446744073709551616", TBaseType(0), 0},
      {u"7", bxUInt32, 7},  // after an overflow the handler starts afresh
      {u"99999999999999999999999", TBaseType(0), 0},
      {u"$FFFFFFFFFFFFFFFF", bxUInt64, 18446744073709551615u},
      {u"$10000000000000000", TBaseType(0), 0},
      {u"$1f", bxUInt32, 31},
      {u"$1F_", TBaseType(0), 0},
      {u"1x", TBaseType(0), 0},
      {u"1_", TBaseType(0), 0},
      {u"$", TBaseType(0), 0},
      {u"$g", TBaseType(0), 0},
  };
  for (const auto& c : cases) {
    // White space is refused here as well, so "1x" cannot succeed by reading only "1".
    auto r = Parse(parser, c.Text, grNaturalNumber, {poDisallowSurroundingWhiteSpace});
    if (c.Type == 0) {
      EXPECT_EQ(r->RecParseResult, prGeneralError) << Narrow(c.Text);
      continue;
    }
    ASSERT_EQ(r->RecParseResult, prSuccess) << Narrow(c.Text);
    const TBoxedValue& v = r->RecCodeElement->RecBoxedValueConst->RecVarData;
    EXPECT_EQ(v.VType, c.Type) << Narrow(c.Text);
    // The value is read from the union member that matches the reported type.
    EXPECT_EQ(v.VType == bxUInt32 ? v.VUInt32 : v.VUInt64, c.Value) << Narrow(c.Text);
  }
}

TEST(LexicalHandlers, ReservedWordGrammarIgnoresCase) {
  TCodeParser parser({});
  for (std::u16string_view text : {u"begin", u"BEGIN", u"Begin"}) {
    auto r = Parse(parser, text, grReservedWord);
    ASSERT_EQ(r->RecParseResult, prSuccess) << Narrow(text);
    EXPECT_EQ(r->RecCodeElement->RecReservedWord, rwBegin);
  }
  // The grammar matches whole words only: a reserved word followed by a digit, an underscore or a
  // letter is refused.
  for (std::u16string_view text : {u"begin1", u"begin_", u"foo", u"beginx"})
    EXPECT_EQ(Parse(parser, text, grReservedWord)->RecParseResult, prGeneralError) << Narrow(text);
}

TEST(LexicalHandlers, WhiteSpaceAndComments) {
  TCodeParser parser({});
  const struct {
    std::u16string_view Text;
    // A line comment may end at LF or CR. An empty text fails, so at least one blank or comment is
    // needed. "(* *)" is not taken as a comment, and text after a comment makes the whole parse
    // fail.
    bool Valid;
  } cases[] = {{u"{a}{b} // c\r\n", true}, {u" \t\r\n", true},       {u"// to the end", true},
               {u"//x\n\r ", true},        {u"//x\r", true},          {u"{ never closed", false},
               {u"(* *)", false},          {u"", false},              {u"{a} x", false}};
  for (const auto& c : cases) {
    auto r = Parse(parser, c.Text, grWhiteSpace, {poDisallowSurroundingWhiteSpace});
    EXPECT_EQ(r->RecParseResult == prSuccess, c.Valid) << Narrow(c.Text);
    if (c.Valid) {
      EXPECT_EQ(r->RecCodeElement->RecType, etWhiteSpace);
    }
  }
}

}  // namespace
}  // namespace Vesk::CodeEval::Testing
