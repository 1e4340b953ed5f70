// The grammar table, the expression, number and unit-string grammars and their handlers: text in,
// outcome and printed element tree out.
#include <gtest/gtest.h>

#include <algorithm>

#include "CodeEval/uclsExceptions.h"
#include "GrammarTestSupport.h"

namespace Vesk::CodeEval::Testing {
namespace {

struct TTreeCase {
  std::u16string_view Text;
  const char* Expected;  // "error", "ambiguous", or the printed tree
};

void Check(TGrammarKind Kind, std::initializer_list<TTreeCase> Cases, bool WithWorld = false) {
  TCodeParser parser({});
  auto world = MakeInterfaced<TSmallWorldProvider, IIdentifierInfoProvider>();
  for (const TTreeCase& c : Cases)
    EXPECT_EQ(ParseText(parser, c.Text, Kind, WithWorld ? world.Get() : nullptr), c.Expected) << Narrow(c.Text);
}

TEST(GrammarTable, EveryKindButTheRootHasACreateMethodAndItsOwnHandler) {
  TCodeParser parser({});
  std::vector<const TEventHandler*> seen;
  for (int k = 0; k < cGrammarKindCount; ++k) {
    const TGrammarInfoRecord& info = parser.GrammarInfo(static_cast<TGrammarKind>(k));
    if (k == grRoot) {
      EXPECT_EQ(info.RecCreateEvent, nullptr);
      EXPECT_EQ(info.RecEventHandler, nullptr);
      continue;
    }
    ASSERT_NE(info.RecCreateEvent, nullptr) << k;
    ASSERT_NE(info.RecEventHandler, nullptr) << k;
    for (const TEventHandler* h : seen) EXPECT_NE(h, info.RecEventHandler.get()) << k;
    seen.push_back(info.RecEventHandler.get());
  }
  EXPECT_TRUE(parser.GrammarInfo(grDesignator).RecEventHandler->InheritsFrom(TDesignatorHandler::StaticClass()));
  EXPECT_TRUE(parser.GrammarInfo(grNumber).RecEventHandler->InheritsFrom(TNumberHandler::StaticClass()));
}

TEST(ExpressionGrammar, OperatorsAndLevels) {
  Check(grExpression, {
      {u"a", "a"},
      {u"a < b", "Expr(a < b)"},
      {u"a<=b", "Expr(a <= b)"},
      {u"a <> b", "Expr(a <> b)"},
      {u"a >= b", "Expr(a >= b)"},
      {u"a = b", "Expr(a = b)"},
      {u"a < = b", "error"},
      {u"a =< b", "error"},
      {u"a => b", "error"},
      {u"a == b", "error"},
      {u"a < b = c", "Expr(a < b = c)"},
      {u"x in S and y is T", "Term(x in S and y is T)"},
      {u"a as T", "Term(a as T)"},
      {u"a div b mod c shl d shr e", "Term(a div b mod c shl d shr e)"},
      {u"a or b xor c", "Simple(a or b xor c)"},
      {u"- - x", "Unary(u- u- x)"},
      {u"+x", "Unary(u+ x)"},
      {u"not not x", "Unary(not not x)"},
      {u"a + b * c - d", "Simple(a + Term(b * c) - d)"},
      {u"a * (b + c)", "Term(a * Simple(b + c))"},
      {u"-a * b", "Term(Unary(u- a) * b)"},
      {u"2.5 \u00B1 0.1", "Term(d:25e-1 \u00B1 d:1e-1)"},
      {u"x\u00B10.1", "Term(x \u00B1 d:1e-1)"},
      {u"x ~ \u2320m\u2321", "error"},  // no provider: the unit symbol is unknown
      {u"a/b", "Term(a / b)"},
      {u"a // b", "a"},
      {u"a { note } * b", "Term(a * b)"},
      {u"'x' + 12", "Simple('x' + 12)"},
      {u"[]", "Array()"},
      {u"[1, 'a', [2]]", "Array(1 'a' Array(2))"},
      {u"@x", "Factor(@ x)"},
      {u"a andb", "error"},
      {u"a and", "error"},
      {u"", "error"},
  });
}

TEST(ExpressionGrammar, DesignatorsWithoutProvider) {
  Check(grExpression, {
      {u"f()", "f"},
      {u"f(1, 2)", "Des(f List(1 2))"},
      {u"f( )", "f"},
      {u"a[]", "error"},
      {u"a[1, 2]", "Des(a List(1 2))"},
      {u"a.b.c[1]", "Des(a b c List(1))"},
      {u"a . b", "Des(a b)"},
      {u"(a).b", "Des(a b)"},
      {u"(a)", "a"},
      {u"inherited Create(1)", "Des(inherited Create List(1))"},
      {u"inherited", "error"},
      {u"p^", "Des(p ^)"},
      {u"p^.x", "Des(p ^ x)"},
      {u"f(1", "error"},
      {u"read", "read"},     // reserved words of the type-name set are names in a designator
      {u"string", "string"},
      {u"begin", "error"},
      {u"BEGIN", "error"},
  });
}

// A level of one operand ends as soon as the text after the operand cannot go on in it, whatever
// follows: a blank and an operator of another level, a comment, a line end, the end of the text.
TEST(ExpressionGrammar, LevelsOfOneOperandEndWhereTheTextCannotGoOn) {
  Check(grExpression, {
      {u"a + b", "Simple(a + b)"},
      {u"a + b ", "Simple(a + b)"},
      {u"a\t* b", "Term(a * b)"},
      {u"a {c} * b", "Term(a * b)"},
      {u"a //c\n+ b", "Simple(a + b)"},
      {u"a\n+\nb", "Simple(a + b)"},
      {u"a  + b", "Simple(a + b)"},
      {u"a +b", "Simple(a + b)"},
      {u"a =b", "Expr(a = b)"},
      {u"(a) ", "a"},
      {u"f(a , b )", "Des(f List(a b))"},
      {u"a b", "error"},
      {u"a )", "error"},
      {u"a and b", "Term(a and b)"},
      {u"a andb", "error"},
      {u"a/ /b", "error"},
      {u"a //b", "a"},
      {u"a * b + c * d )", "error"},
      {u"a * b + c * d", "Simple(Term(a * b) + Term(c * d))"},
      {u"f(a, b * c , d)", "Des(f List(a Term(b * c) d))"},
  });
}

// Names and quoted texts are shared between the elements that spell them alike; none takes another's
// spelling, however many there are, and a text of known names and strings makes no string.
TEST(ExpressionGrammar, RepeatedNamesShareTheirStringsAndKeepTheirSpelling) {
  TCodeParser parser({});
  const UnicodeString text(u"Count + count * Count2 - count + Count + 'ab' + 'aB' + 'ab'"_us);
  const std::string tree = "Simple(Count + Term(count * Count2) - count + Count + 'ab' + 'aB' + 'ab')";
  EXPECT_EQ(ParseText(parser, text.view(), grExpression), tree);
  const uint64_t before = Detail::StringAllocations();
  PParsedExpression pe = parser.ParseCode(text, grExpression, {}, nullptr);
  EXPECT_EQ(Detail::StringAllocations(), before);
  EXPECT_EQ(TreeText(pe->RecCodeElement), tree);
  parser.FreeParsedExpression(pe);

  std::u16string many;
  std::string expected = "Simple(";
  for (int i = 0; i < 600; ++i) {
    const std::string name =
        (i % 2 ? "n" : "N") + std::to_string(i % 300) + std::string(static_cast<std::size_t>(i % 3), 'x');
    many += (i > 0 ? u" + " : u"") + std::u16string(name.begin(), name.end());
    expected += (i > 0 ? " + " : "") + name;
    const std::string quoted = "'" + name + std::string(static_cast<std::size_t>(i % 5) * 20, 'q') + "'";
    many += u" + " + std::u16string(quoted.begin(), quoted.end());
    expected += " + " + quoted;
  }
  EXPECT_EQ(ParseText(parser, many, grExpression), expected + ")");
}

// Names resolved through the provider: x, y variables of type T (whose member Bar takes an object),
// f(1 argument), Max(2), T a type, List with a default property Items, Width a member of self.
// "(" begins both a parenthesised factor and a designator's compound expression; the two paths share
// the inner parse, which would otherwise double with every level of nesting.
TEST(ExpressionGrammar, NestedParenthesesParseOnce) {
  const std::u16string deep = std::u16string(60, u'(') + u"a + b" + std::u16string(60, u')');
  const std::u16string deepRelation = std::u16string(60, u'(') + u"a < b" + std::u16string(60, u')');
  Check(grExpression, {
      {deep, "Simple(a + b)"},
      {deepRelation, "Expr(a < b)"},
      {u"((a < b)) = ((1 + 2) * 3)", "Expr(Expr(a < b) = Term(Simple(1 + 2) * 3))"},
      {deep + u".c", "Des(Simple(a + b) c)"},
      {u"((a)).b", "Des(a b)"},
      {u"((a))", "a"},
      {u"(a)[1] * (b)", "Term(Des(a List(1)) * b)"},
      {u"f((a), ((b)))", "Des(f List(a b))"},
  });
  Check(grExpression, {{u"((x as T)).Bar", "T<Bar>{Term(T<x> as T<T>!conv)}"}, {u"((x))", "T<x>"}}, true);
}

TEST(ExpressionGrammar, DesignatorsResolveThroughTheProvider) {
  Check(grExpression, {
      {u"x", "T<x>"},
      {u"x.Bar", "T<Bar>{T<x>}"},
      {u"f(1)", "T<f>List(1)"},
      {u"f(1, 2)", "error"},
      {u"f()", "error"},
      {u"f(1)(2)", "error"},  // a second argument list cannot be applied
      {u"T(x).Bar", "T<Bar>{T<x>}"},
      {u"T", "T<T>!conv"},
      {u"List[1]", "T<Items>{T<List>}List(1)"},
      {u"x[1]", "error"},  // T has no default property
      {u"Width", "T<Width>{T<Self>}"},
      {u"zzz", "error"},
      {u"(x as T).Bar", "T<Bar>{Term(T<x> as T<T>!conv)}"},
      {u"(x * T).Bar", "error"},
      {u"(x)", "T<x>"},
      {u"inherited", "error"},
      {u"p^", "error"},
      {u"Max(f(x), 2) + 1", "Simple(T<Max>List(T<f>List(T<x>) 2) + 1)"},
  }, true);
}

TEST(ExpressionGrammar, DesignatorErrorsRaiseWithUseExceptions) {
  TCodeParser parser({goUseExceptions});
  auto world = MakeInterfaced<TSmallWorldProvider, IIdentifierInfoProvider>();
  const struct {
    std::u16string_view Text;
    std::u16string_view Message;
  } cases[] = {
      {u"zzz", u"zzz: identifier not found"},
      {u"f(1, 2)", u"f: mismatching parameter count"},
      {u"x(1)", u"x: parameters not supported"},
      {u"x[1]", u"T: default property not supported"},
  };
  for (const auto& c : cases) {
    try {
      Parse(parser, c.Text, grExpression, {}, world.Get());
      ADD_FAILURE() << "no exception for " << Narrow(c.Text);
    } catch (const EDesignatorError& e) {
      EXPECT_EQ(e.Message().view(), c.Message);
    }
  }
  // The parser is usable after an aborted parse.
  EXPECT_EQ(ParseText(parser, u"x", grExpression, world.Get()), "T<x>");
}

// The engine shares work between invocations: a grammar entered again where its invocation already
// ended takes that success over, and a level that can only hand its text to one sub-grammar lets that
// invocation stand in for its own. Parses that register best-matching paths do neither, so both must
// give the same outcome and tree.
TEST(ExpressionGrammar, SharedInvocationsGiveTheTreesOfSeparateRuns) {
  TCodeParser parser({});
  auto world = MakeInterfaced<TSmallWorldProvider, IIdentifierInfoProvider>();
  const std::u16string_view texts[] = {
      u"x", u"x + y", u"x  +  y * 3", u"-x + not y", u"- x", u"@ x", u"x * (y + 1) / f(2)",
      u"Max( x , y ) - f( y ) <> 3", u"x {c} + {d} y", u"x // note\n+ y", u"(x) + (y)", u"((x)) * (y)",
      u"x[1] + y.Bar", u"x and y or x xor y", u"x div 2 mod 3 shl 1", u"x in [1, 2]", u"x = y", u"x <= y",
      u"1.5 + 2e3 - $FF", u"'a' + 'b''c' + #65", u"x +", u"+ +x", u"x y", u"f(x,)", u"(x", u"nil",
      u"(x < y)", u"((x)) < (2)", u"(1 < 2) = (x * y)", u"((x + 1) * 2 <= y)", u"f((x) * 2, (y < 3))",
      u"(x * )", u"x * y < 'a' + 1",
      // Names and brackets read at once, and where they must not be.
      u"(x).Bar", u"(x) .Bar", u"(x)^", u"(x) {c} .Bar", u"(x)//c\n.Bar", u"(x)(1)", u"(x)[1]", u"(x)/2",
      u"('a)') + x", u"(x {)} ) + y", u"(x)\n\t+ y", u"( x ) + (y).Bar", u"x.Bar(1)", u"x  .Bar", u"x\t+ y",
      u"x /y", u"x / y", u"x //c\n/ y", u"i / 2", u"inherited x", u"inheritedx + 1", u"Inherited + 1", u"x_1 + y2",
      u"not x", u"nil + x", u"x ^", u"(((x) + 1) * (y)) - f((x))", u"x /", u"x / ", u"1 /2 / 3", u"x //",
      u"x / /y", u"(x) //c", u"f(x) /y", u"(x / y).Bar", u"(x / y) + 1", u"(x //)\n).Bar", u"(x //)\n) + 1",
      u"(x / (y)) * 2",
      // Operators and the single blanks around them stepped over at once, and where they must not be.
      u"x - - - y", u"x * - -1", u"- - x", u"x +  y", u"x + {c} y", u"x + //c\n y", u"x + \n", u"x or y",
      u"f(x, y, z)", u"f( x , y )", u"x + 'a' - 1.5", u"x + ", u"x - ", u"x * / y", u"[1, 2] + x",
      u"x := y + 1; f(x, 2)",
      // A step that waits alone is examined without the queue; two that wait at once go through it.
      u"x+y-z*w", u"(x)+(y) - ((1))", u"'a' + f(x) + 12 + y", u"x + (y) ", u"Max(x, (y)) + 1",
  };
  for (TGrammarKind kind : {grExpression, grStmtList}) {
    for (std::u16string_view text : texts) {
      for (IIdentifierInfoProvider* provider : {static_cast<IIdentifierInfoProvider*>(nullptr), world.Get()}) {
        auto shared = Parse(parser, text, kind, {}, provider);
        auto separate = Parse(parser, text, kind, {poRegisterBestMatchingPath}, provider);
        ASSERT_EQ(shared->RecParseResult, separate->RecParseResult) << Narrow(text);
        if (shared->RecParseResult == prSuccess)
          EXPECT_EQ(TreeText(shared->RecCodeElement), TreeText(separate->RecCodeElement)) << Narrow(text);
      }
    }
  }
}

// "(" and "try" begin two alternatives that enter the same grammar at the same character; the
// callers join one invocation also in parses that register best-matching paths, so the elements such a
// parse builds at once grow with the nesting, not with 2^nesting.
TEST(ExpressionGrammar, BestMatchingParsesOfNestedAlternativesGrowWithTheDepth) {
  const struct {
    std::u16string_view Level;
    TGrammarKind Kind;
  } cases[] = {{u"(", grExpression}, {u"(", grStmtList}, {u"try x :", grStmtList}, {u"begin try ", grStmtList}};
  for (const auto& c : cases) {
    uint32_t taken[2];
    for (int depth : {4, 12}) {
      TCodeParser parser({});
      std::u16string text;
      for (int i = 0; i < depth; ++i) text += c.Level;
      auto r = Parse(parser, text + u"x", c.Kind, {poRegisterBestMatchingPath});
      EXPECT_EQ(r->RecParseResult, prGeneralError) << Narrow(text);
      taken[depth == 12] = parser.ConsolidatedElementRecordAllocater().TakenRecords();
    }
    EXPECT_LE(taken[1], 3 * std::max(taken[0], 1u)) << Narrow(c.Level) << " at depths 4 and 12";
  }
}

// After a case selector's colon, nested brackets are both a statement and the next case label, and
// the callers of a level come back to its character one after another, each once a level below has
// ended: more than the few invocations a state keeps at hand. They still share each level, so the
// names looked up (one per designator built) grow with the nesting, not with 2^nesting.
class TCountingWorld : public TSmallWorldProvider {
 public:
  TIdentifierInfoResult FindIdentifierInfo(TIdentifierInfoHandle Qualifier, const UnicodeString& Identifier,
                                           int32_t ParameterCount, TIdentifierInfoParameterKind Kind,
                                           TIdentifierInfoHandle& SelfInfo, TIdentifierInfoHandle& Info,
                                           bool& Consumes) override {
    ++Lookups;
    return TSmallWorldProvider::FindIdentifierInfo(Qualifier, Identifier, ParameterCount, Kind, SelfInfo, Info,
                                                   Consumes);
  }
  int Lookups = 0;
};

TEST(StatementGrammar, NestedBracketsAfterACaseSelectorGrowWithTheDepth) {
  int lookups[2];
  for (int depth : {5, 10}) {
    TCodeParser parser({});
    TComPtr<TCountingWorld> world = New<TCountingWorld>();
    std::u16string text = u"case x of 1: (x";
    for (int i = 0; i < depth; ++i) text += u"*((x";
    text += u"*(x)" + std::u16string(static_cast<std::size_t>(2 * depth), u')') + u" end";
    EXPECT_EQ(ParseText(parser, text, grStatement, world.Get()), "error") << Narrow(text);  // a label without its colon
    lookups[depth == 10] = world->Lookups;
  }
  EXPECT_LE(lookups[1], 3 * lookups[0]) << "at depths 5 and 10";
}

// The same with best-matching paths, where a level's callers come back after it ended: they take its
// success over and join it for the error report, so the elements and best-matching entries grow with
// the nesting, not with 2^nesting.
TEST(StatementGrammar, BestMatchingParsesAfterACaseSelectorGrowWithTheDepth) {
  uint32_t taken[2];
  int32_t entries[2];
  for (int depth : {3, 6}) {
    TCodeParser parser({});
    std::u16string text = u"case x of 1: ";
    for (int i = 0; i < depth; ++i) text += u"((p(";
    auto r = Parse(parser, text + u"x", grStatement, {poRegisterBestMatchingPath});
    EXPECT_EQ(r->RecParseResult, prGeneralError);
    taken[depth == 6] = parser.ConsolidatedElementRecordAllocater().TakenRecords();
    entries[depth == 6] = r->RecBestMatchingCount;
  }
  EXPECT_LE(taken[1], 3 * taken[0]) << "at depths 3 and 6";
  EXPECT_LE(entries[1], 3 * entries[0]) << "at depths 3 and 6";
}

// Where the text is read already (a caller that goes on only once an invocation before it has ended,
// as the next case label after a selector's statement does), the engine follows one alternative
// through every level to its end before the next comes to the same character. Nested brackets left open
// fail at every level, and each level's other alternative takes that failure over instead of running
// the levels below again: the invocations grow with the nesting, not with 2^nesting, also in parses
// that register best-matching paths.
TEST(StatementGrammar, OpenBracketsAfterACaseSelectorFailOnceAtEachLevel) {
  const struct {
    std::u16string_view Level;
    std::u16string_view Last;
    bool BestMatching;
  } cases[] = {
      {u"(", u"", false},       {u"(", u"", true},           {u"((p(", u"x", false},
      {u"((p(", u"x", true},    {u"(x.Bar*(", u"y", false},  {u"(T.Ba ((", u"", false},
      // Between a level's end and its other alternative's return the same grammar also ends on the
      // closed brackets inside, at other characters.
      {u"(6<(x)+", u"", false}, {u"(6<(x)+", u"", true},
  };
  for (const auto& c : cases) {
    uint32_t invocations[2];
    for (int depth : {4, 8}) {
      TCodeParser parser({});
      std::u16string text = u"case x of 1:";
      for (int i = 0; i < depth; ++i) text += c.Level;
      text += c.Last;
      TParseOptions options;
      if (c.BestMatching) options.Include(poRegisterBestMatchingPath);
      auto r = Parse(parser, text, grStatement, options);
      EXPECT_EQ(r->RecParseResult, prGeneralError) << Narrow(text);
      // The error report still reaches the end of the text.
      if (c.BestMatching)
        EXPECT_EQ(r->RecBestMatchingCharIndex, static_cast<int32_t>(text.size()) - 1) << Narrow(text);
      invocations[depth == 8] = parser.Invocations();
    }
    EXPECT_LE(invocations[1], 3 * invocations[0]) << Narrow(c.Level) << " at depths 4 and 8";
  }
}

// Tokens read from the text in one go must end the same wherever the provider cuts the text.
TEST(ExpressionGrammar, EveryCutOfTheTextGivesTheTreeOfTheWholeText) {
  TCodeParser parser({});
  auto world = MakeInterfaced<TSmallWorldProvider, IIdentifierInfoProvider>();
  const std::u16string_view texts[] = {
      u"x + y", u"x  +  y * 3", u" - x ", u"x {c} + {d} y", u"x // note\n+ y", u"x\t/y", u"f( x )+ y.Bar",
      u"Max(x, y) div 2", u"begin x := y; f(x) end", u"x andy", u"x and y", u"index + high", u"x +", u"x y",
      u"1.5 + 2e3 - $FF", u"x*12.5e-3", u"3 mod 20", u"1..2", u"1.", u"$", u"'a'+#65",
      u"(12<x)", u"x*y<3", u"2.5*'a b'", u"'it''s'#66'c' + 1.5..2",
      u"x - - - y", u"f(x, y, z) * - 2", u"x + //c\n y", u"x + ", u"x +  y",
      u"x+y-z*w", u"(x)+(y) - ((1))", u"'a' + f(x) + 12 + y", u"Max(x, (y)) + 1",
  };
  for (TGrammarKind kind : {grExpression, grStmtList}) {
    for (std::u16string_view text : texts) {
      auto whole = Parse(parser, text, kind, {}, world.Get());
      const std::string expected = whole->RecParseResult == prSuccess ? TreeText(whole->RecCodeElement)
                                                                         : ResultText(whole->RecParseResult);
      for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        for (bool emptyLast : {false, true}) {
          std::vector<std::u16string> chunks;
          for (std::u16string_view part : {text.substr(0, cut), text.substr(cut)})
            if (!part.empty()) chunks.emplace_back(part);
          if (emptyLast) chunks.emplace_back();
          auto provider = MakeInterfaced<TChunkedProvider, IWideCharacterIndexProvider>(chunks, 0);
          TParseResultHolder r(parser, parser.ParseCode(provider.Get(), kind, {}, world.Get()));
          const std::string got =
              r->RecParseResult == prSuccess ? TreeText(r->RecCodeElement) : ResultText(r->RecParseResult);
          EXPECT_EQ(got, expected) << Narrow(text) << " cut at " << cut << (emptyLast ? " with an empty last chunk" : "");
        }
      }
    }
  }
}

// A decimal number (which may also end before its ".") and a quoted string are read from the text in
// one go like an integer and a name: they open no invocation of their own.
TEST(ExpressionGrammar, DecimalsAndStringsOpenNoInvocation) {
  TCodeParser parser({});
  parser.SetFastPath(false);  // the engine's own invocations are counted
  auto world = MakeInterfaced<TSmallWorldProvider, IIdentifierInfoProvider>();
  const auto invocations = [&](std::u16string_view Text) {
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Parse(parser, Text, grExpression, {}, world.Get())->RecParseResult, prSuccess);
    return parser.Invocations();
  };
  EXPECT_EQ(invocations(u"12.5 + 'a b' * 3.25"), invocations(u"12 + x * 3"));
  EXPECT_EQ(invocations(u"Max(1.5, 'it''s')"), invocations(u"Max(1, x)"));
}

// The plain characters of a string literal are one step of the parse path, however many: a literal of
// 20,000 characters holds about as many path steps as one of 1,000 (before, one step per character
// stayed held until the literal's end). A literal with character codes ("#10") is still read through the
// queue, one step per character. Either way the value is the one a parse that sees the literal in pieces
// makes (there the characters go one at a time through the queue).
TEST(ExpressionGrammar, AStringLiteralsPlainCharactersAreOneStep) {
  const std::u16string high(1, char16_t(0xD83D)), low(1, char16_t(0xDE00));
  const auto text = [&](std::size_t N, std::u16string_view Between) {
    std::u16string run;
    for (std::size_t i = 0; i < N; ++i)
      run += (i % 7 == 6 ? u'\u00E9' : static_cast<char16_t>(u'a' + i % 26));
    return u"x + '" + run + std::u16string(Between) + run + u"' + y";
  };
  struct TRow {
    std::size_t Length;
    std::u16string Between;  // what stands between two runs of plain characters
    bool OneStep;
  } rows[] = {{1000, u"", true},      {20000, u"", true},        {1000, u"''", true},
              {20000, u"''", true},   {20000, high + low, true}, {20000, u"'#10'", false},
              {20000, u"' + '", true}};
  uint32_t small = 0;
  for (const TRow& row : rows) {
    const std::u16string t = text(row.Length, row.Between);
    TCodeParser parser({});
    parser.SetFastPath(false);  // the engine's own path records are counted
    auto whole = Parse(parser, t, grExpression, {});
    ASSERT_EQ(whole->RecParseResult, prSuccess) << row.Length;
    if (row.Length == 1000 && row.Between.empty()) small = parser.PathRecordsTaken();
    if (row.OneStep)
      EXPECT_LT(parser.PathRecordsTaken(), small + 64) << row.Length << " " << Narrow(row.Between);
    const std::string expected = TreeText(whole->RecCodeElement);
    for (std::size_t cut : {std::size_t{5}, t.size() / 2, t.size() - 4}) {
      auto provider = MakeInterfaced<TChunkedProvider, IWideCharacterIndexProvider>(
          std::vector<std::u16string>{t.substr(0, cut), t.substr(cut)}, 0);
      TParseResultHolder r(parser, parser.ParseCode(provider.Get(), grExpression, {}, nullptr));
      ASSERT_EQ(r->RecParseResult, prSuccess);
      EXPECT_EQ(TreeText(r->RecCodeElement), expected) << row.Length << " cut at " << cut;
    }
  }
}

TEST(ExpressionGrammar, CaseLabelsAndQualifiedIdentifiers) {
  Check(grCaseLabel, {{u"1..5", "Label(1 5)"}, {u"1 .. 5", "Label(1 5)"}, {u"1. .5", "error"}, {u"a", "Label(a)"}});
  Check(grCaseLabelList, {{u"1, 3..5", "Labels(Label(1) Label(3 5))"}, {u"1,", "error"}});
  Check(grSubrangeType, {{u"1..5", "Range(1 5)"}, {u"1", "error"}});
  Check(grQualifiedIdentifier, {{u"a.b.c", "QId(a b c)"}, {u"a", "a"}, {u"System.string", "QId(System string)"},
                                {u"a.begin", "error"}});
}

TEST(NumberGrammar, Literals) {
  Check(grNumber, {
      {u"12", "12"},
      {u"5000000000", "u64:5000000000"},
      {u"$FF", "255"},
      {u"$ff", "255"},
      {u"$FFFFFFFFFFFFFFFF", "u64:18446744073709551615"},
      {u"$10000000000000000", "error"},
      {u"12.5", "d:125e-1"},
      {u"1.50", "d:15e-1"},
      {u"1e3", "d:1e3"},
      {u"1.5e-3", "d:15e-4"},
      {u"1.5E+3", "d:15e2"},
      {u"18446744073709551616", "d:18446744073709551616e0"},
      {u"1234567890123456789012345678901234567890", "d:12345678901234567890123456789012e8"},
      {u"2.5\u00B10.1", "q:25e-1\u00B11e-1[]"},
      {u"2.5\u00B10.1e-3", "q:25e-4\u00B11e-4[]"},  // the exponent scales value and uncertainty
      {u"2.5\u00B13%", "q:25e-1\u00B175e-3[]"},
      {u"1.5e3\u00B15%", "q:15e2\u00B175e0[]"},
      {u"5\u00B11", "q:5e0\u00B11e0[]"},
      {u"1.5e3\u00B15", "error"},
      {u"1.", "error"},
      {u"1E", "error"},
      {u"1x", "error"},
      {u"0x10", "error"},
      {u"1e99999999999999999999", "error"},
      {u"1e40000", "error"},
  });
}

TEST(NumberGrammar, CurrencyPreference) {
  TCodeParser parser({goPreferCurrency});
  const TTreeCase cases[] = {
      {u"1.5", "cur:15000"}, {u"12", "12"}, {u"1.23456", "d:123456e-5"}, {u"1e3", "d:1e3"},
      {u"922337203685477.5808", "d:9223372036854775808e-4"}, {u"922337203685477.5807", "cur:9223372036854775807"},
  };
  for (const TTreeCase& c : cases)
    EXPECT_EQ(ParseText(parser, c.Text, grNumber), c.Expected) << Narrow(c.Text);
}

// Value types and implied uncertainties of literals with units (half a unit of the last significant digit).
TEST(NumberGrammar, QuantitiesAndImpliedUncertainties) {
  Check(grNumber, {
      {u"9.81\u2320m\u00B7s\u207B\u00B2\u2321", "q:981e-2\u00B15e-3[m\u00B7s\u207B\u00B2]"},
      {u"5\u2320\u2321", "q:5e0\u00B15e-1[]"},
      {u"1.5\u2320km\u2321", "q:15e2\u00B15e1[m]"},
      {u"1.5\u2320km\u00B2\u2321", "q:15e5\u00B15e4[m\u00B2]"},
      {u"1200\u2320m\u2321", "q:12e2\u00B15e1[m]"},
      {u"1200.0\u2320m\u2321", "q:12e2\u00B15e-2[m]"},
      {u"0\u2320m\u2321", "q:0\u00B15e-1[m]"},
      {u"0.00\u2320m\u2321", "q:0\u00B15e-3[m]"},
      {u"2.0\u00B10.1\u2320m\u2321", "q:2e0\u00B11e-1[m]"},
      {u"2.0\u00B15%\u2320m\u2321", "q:2e0\u00B11e-1[m]"},
      {u"20\u2320\u00B0C\u2321", "error"},  // unknown to this provider
      {u"9.81 \u2320m\u2321", "error"},
      {u"5\u2320mmm\u2321", "error"},
      {u"5\u2320m\u00B3\u00B2\u2077\u2076\u2078\u2321", "error"},  // exponent 32768
      {u"5\u2320m\u00B3\u00B2\u2077\u2076\u2077\u2321", "q:5e0\u00B15e-1[m\u00B3\u00B2\u2077\u2076\u2077]"},
      {u"5\u2320m\u207B\u00B3\u00B2\u2077\u2076\u2078\u2321", "error"},  // exponent -32768
      // m⁴⁰⁰⁰⁰ by the literal's own product
      {u"5\u2320m\u00B2\u2070\u2070\u2070\u2070\u00B7m\u00B2\u2070\u2070\u2070\u2070\u2321", "error"},
      // Only the unit's total exponent has to lie within the range.
      {u"5\u2320m\u00B3\u00B2\u2077\u2076\u2077\u00B7m\u00B7m\u207B\u00B9\u2321",
       "q:5e0\u00B15e-1[m\u00B3\u00B2\u2077\u2076\u2077]"},
  }, true);
  Check(grNumber, {{u"5\u2320m\u2321", "error"}});  // without a provider no symbol is known
}

// What a literal's digits make is worked out from the digits stored (leading zeros dropped, at most 33):
// the natural number up to its last value, and the last significant digit, also where digits are dropped.
TEST(NumberGrammar, DigitsDroppedOrBeyondTheStoredOnes) {
  Check(grNumber, {
      {u"18446744073709551615", "u64:18446744073709551615"},
      {u"00018446744073709551615", "u64:18446744073709551615"},
      {u"9999999999999999999", "u64:9999999999999999999"},
      {u"99999999999999999999", "d:99999999999999999999e0"},
      {u"000", "0"},
      {u"0.000", "d:0"},
      {u"4294967296", "u64:4294967296"},
      {u"100\u2320m\u2321", "q:1e2\u00B15e1[m]"},
      {u"0.0100\u2320m\u2321", "q:1e-2\u00B15e-5[m]"},
      {u"100.00\u2320m\u2321", "q:1e2\u00B15e-3[m]"},
      {u"1234567890123456789012345678901234000\u2320m\u2321", "q:12345678901234567890123456789012e5\u00B15e3[m]"},
      {u"123456789012345678901234567890123.45\u2320m\u2321", "q:12345678901234567890123456789012e1\u00B15e-1[m]"},
      {u"1234567890123456789012345678901\u033223450\u2320m\u2321", "q:12345678901234567890123456789012e4\u00B15e4[m]"},
      {u"000.0\u03325\u2320m\u2321", "q:5e-2\u00B15e-2[m]"},
  }, true);
}

// The mark U+0332 follows the digit it marks, as the formatter writes it.
TEST(NumberGrammar, SignificanceMarkFollowsItsDigit) {
  Check(grNumber, {
      {u"1200\u0332\u2320m\u2321", "q:12e2\u00B15e-1[m]"},
      {u"120\u03320\u2320m\u2321", "q:12e2\u00B15e0[m]"},
      {u"12\u033200\u2320m\u2321", "q:12e2\u00B15e1[m]"},
      {u"1\u0332.5\u2320m\u2321", "q:15e-1\u00B15e-1[m]"},
      {u"0.0\u03325\u2320m\u2321", "q:5e-2\u00B15e-2[m]"},  // a mark after a leading zero
      {u"12\u0332", "12"},  // without unit or uncertainty the mark changes nothing
      {u"1\u03322\u033200", "error"},  // one mark per literal
      {u"\u033212", "error"},
      {u"1.\u03325", "error"},
  }, true);
}

TEST(UnitStringGrammars, UnitAndDisplayUnitStrings) {
  Check(grUnitString, {
      {u"\u2320\u2321", "unit:[]"},
      {u"\u2320m\u00B7s\u207B\u00B2\u2321", "unit:[m\u00B7s\u207B\u00B2]"},
      {u"\u2320km\u2321", "error"},  // a prefix has no place in a unit string
      {u"\u2320xyz\u2321", "error"},
      {u"\u2320m", "error"},
      {u"\u2320m\u00B3\u00B2\u2077\u2076\u2077\u00B7m\u2321", "error"},  // m³²⁷⁶⁸
  }, true);
  Check(grDisplayUnitString, {
      {u"kg\u00B7m\u00B2", "scaled:[m\u00B2\u00B7kg]e3"},
      {u"km", "scaled:[m]e3"},
      {u"m\u00B7s\u207B\u00B9", "scaled:[m\u00B7s\u207B\u00B9]e0"},
      {u"ms\u207B\u00B9", "scaled:[s\u207B\u00B9]e3"},  // per millisecond
      {u"", "scaled:[]e0"},
      {u"m/s", "error"},
  }, true);
}

// With goUseExceptions only an unknown unit symbol raises (EUnitError naming it as written); an exponent
// beyond -32767..32767, written or reached by the literal's own product, fails the parse as it does
// without the option, so that the caller reports the literal that failed.
TEST(UnitStringGrammars, OnlyAnUnknownSymbolRaisesWithUseExceptions) {
  auto world = MakeInterfaced<TSmallWorldProvider, IIdentifierInfoProvider>();
  const struct {
    std::u16string_view Text;
    TGrammarKind Kind;
    std::u16string_view Message;  // empty: the parse fails without raising
  } Cases[] = {
      {u"\u2320xyz\u2321", grUnitString, u"Unknown unit symbol: xyz"},
      {u"5\u2320xyz\u2321", grNumber, u"Unknown unit symbol: xyz"},
      {u"\u2320m\u00B3\u00B2\u2077\u2076\u2078\u2321", grUnitString, u""},
      {u"5\u2320m\u00B3\u00B2\u2077\u2076\u2078\u2321", grNumber, u""},
      {u"5\u2320km\u207B\u00B3\u00B2\u2077\u2076\u2078\u2321", grNumber, u""},
      {u"km\u00B3\u00B2\u2077\u2076\u2078", grDisplayUnitString, u""},
      {u"\u2320m\u00B2\u2070\u2070\u2070\u2070\u00B7s\u00B7m\u00B2\u2070\u2070\u2070\u2070\u2321",
       grUnitString, u""},
      {u"5\u2320s\u207B\u00B3\u00B2\u2077\u2076\u2077\u00B7s\u207B\u00B9\u2321", grNumber, u""},
  };
  for (const bool UseExceptions : {true, false}) {
    TCodeParser parser(UseExceptions ? TCodeParsingOptions{goUseExceptions} : TCodeParsingOptions{});
    for (const auto& C : Cases) {
      try {
        const auto R = Parse(parser, C.Text, C.Kind, {}, world.Get());
        EXPECT_NE(R->RecParseResult, prSuccess) << Narrow(C.Text);
        EXPECT_TRUE(C.Message.empty() || !UseExceptions) << Narrow(C.Text) << ": no exception";
      } catch (const EUnitError& e) {
        EXPECT_TRUE(UseExceptions) << Narrow(C.Text);
        EXPECT_EQ(e.Message().view(), C.Message) << Narrow(C.Text);
      }
    }
  }
}

TEST(StatementGrammar, StatementsAndStructuredStatements) {
  Check(grStatement, {
      {u"x := 1", "Assign(x 1)"},
      {u"x : = 1", "Assign(x 1)"},
      {u"f(1)", "Call(Des(f List(1)))"},
      {u"for i:=1 to 3 do f(i)", "For(i 1 to 3 Call(Des(f List(i))))"},
      {u"for i := 3 downto 1 do x := i", "For(i 3 downto 1 Assign(x i))"},
      {u"for i: = 1 to 3 do f(i)", "error"},
      {u"begin end", "Begin()"},
      {u"begin ; ; end", "Begin(Stmts())"},
      {u"begin a; b; end", "Begin(Stmts(Call(a) Call(b)))"},
      {u"begin a b end", "error"},
      {u"L1: L2: x := 1", "Stmt(Lbl(L1) Lbl(L2) Assign(x 1))"},
      {u"L1:", "Lbl(L1)"},
      {u"goto L1", "Goto(L1)"},
      {u"goto begin", "error"},
      {u"if a then b else c else d", "If(a Call(b) Call(c) Call(d))"},
      {u"if a then if b then c else d", "If(a If(b Call(c) Call(d)))"},  // one parse: the else is the inner if's
      {u"case x of 1: a 2: b end", "Case(x Selector(Labels(Label(1)) Call(a)) Selector(Labels(Label(2)) Call(b)))"},
      {u"case x of 1: a; 2: b; else c; d end",
       "Case(x Selector(Labels(Label(1)) Call(a)) Selector(Labels(Label(2)) Call(b)) Stmts(Call(c) Call(d)))"},
      {u"case x of 1: end", "Case(x Selector(Labels(Label(1))))"},
      {u"try a except on E: EError do b on EOther do c else d end",
       "TryExcept(Call(a) on E EError do Call(b) on EOther do Call(c) else Call(d))"},
      {u"try a except on E: EError do b; on EOther do c else d end", "error"},
      {u"try a except end", "TryExcept(Call(a))"},
      {u"try except b end", "TryExcept(Call(b))"},
      {u"try a finally b end", "TryFinally(Call(a) Call(b))"},
      {u"raise", "Raise()"},
      {u"raise E", "Raise(E)"},
      {u"raise E at P", "Raise(E P)"},
      {u"inherited", "Inherited(inherited)"},
      {u"inherited Create", "Call(Des(inherited Create))"},
      {u"repeat x := x + 1 until x > 3", "Repeat(Assign(x Simple(x + 1)) Expr(x > 3))"},
      {u"while a do begin b; c end", "While(a Begin(Stmts(Call(b) Call(c))))"},
      {u"with a, b do c", "With(List(a b) Call(c))"},
      {u"", "error"},
  });
  Check(grStmtList, {{u"a; b", "Stmts(Call(a) Call(b))"}, {u"a", "Call(a)"}, {u"; a ;", "Call(a)"}});
  Check(grCallStatement, {{u"f(1)", "Call(Des(f List(1)))"}, {u"x := 1", "error"}});
  Check(grSimpleStatement, {{u"x := 1", "Simple(Assign(x 1))"}, {u"if a then b", "error"}});
  Check(grStructStmt, {{u"if a then b", "Struct(If(a Call(b)))"}, {u"x := 1", "error"}});
  Check(grCaseSelector, {{u"1, 3..5: x := 1", "Selector(Labels(Label(1) Label(3 5)) Assign(x 1))"},
                         {u"2:", "Selector(Labels(Label(2)))"}});
}

TEST(DeclarationGrammars, ParametersHeadingsTypesSectionsAndUnits) {
  Check(grFormalParameters, {
      {u"(a, b: Integer; var c: string = 'x')", "Params(Parm(Ids(a b) Integer) Parm(var Ids(c) string 'x'))"},
      {u"()", "Params()"},
      {u"(;)", "Params()"},
  });
  Check(grFunctionHeading, {
      {u"function F(x: Integer): Integer", "FuncHead(function F Params(Parm(Ids(x) Integer)) Integer)"},
      {u"functionF", "error"},
  });
  Check(grProcedureHeading, {
      {u"procedure P", "ProcHead(procedure P)"},
  });
  Check(grClassFunctionHeading, {
      {u"class function F: T", "ClassFuncHead(function F T)"},
  });
  Check(grClassMethodList, {
      {u"procedure P; virtual; abstract;", "Methods(ProcHead(procedure P) Directives(virtual abstract))"},
      {u"procedure P; external 'x' name 'y';", "error"},
      {u"property P: T read F write G; default;", "Methods(PropHead(property P T read F write G) Directives(default))"},
  });
  Check(grClassType, {
      {u"class(TBase) private F: Integer; public procedure P; end", "Class(Ids(TBase) private Fields(Ids(F) Integer) public Methods(ProcHead(procedure P)))"},
  });
  Check(grInterfaceType, {
      {u"interface(IBase) end", "Interface(IBase)"},
      {u"interface (IBase) end", "error"},
  });
  Check(grType, {
      {u"array [1..10, Boolean] of Integer", "Type(ArrayType(Ordinal(Range(1 10)) Ordinal(Boolean) Type(SimpleType(Integer))))"},
      {u"array of T", "Type(ArrayType(Type(SimpleType(T))))"},
      {u"set of TEnum", "Type(SetType(set of TEnum))"},
      {u"^TRec", "Type(Pointer(TRec))"},
      {u"class of TObject", "Type(ClassOf(TObject))"},
      {u"record A, B: Integer; end", "Type(Record(Fields(Ids(A B) Integer)))"},
      {u"(a, b = 5, c)", "Type(Enum(EnumList(a EnumElem(b 5) c)))"},
      {u"array[1..2]of T", "Type(ArrayType(Ordinal(Range(1 2)) Type(SimpleType(T))))"},
      {u"class", "Type(Forward(class))"},
      {u"T", "Type(SimpleType(T))"},
  });
  Check(grTypeSection, {
      {u"type T = Integer; U = string;", "TypeSection(TypeDecl(T Type(SimpleType(Integer))) TypeDecl(U Type(SimpleType(string))))"},
      {u"typeT = Integer;", "error"},
  });
  Check(grVarSection, {
      {u"var a, b: Integer; c: string = 'x';", "VarSection(var VarDecl(Ids(a b) Type(SimpleType(Integer))) VarDecl(Ids(c) Type(SimpleType(string)) 'x'))"},
  });
  Check(grVarDecl, {
      {u"a: = 1", "VarDecl(Ids(a) 1)"},
  });
  Check(grConstSection, {
      {u"const X = 5; Y: Integer = 6;", "ConstSection(const ConstDecl(X 5) ConstDecl(Y Type(SimpleType(Integer)) 6))"},
      {u"const X: Integer;", "error"},
  });
  Check(grProcedureDecl, {
      {u"procedure P; begin end;", "ProcDecl(ProcHead(procedure P) Block(Begin()))"},
      {u"procedure P; var i: Integer; begin i := 1 end;", "ProcDecl(ProcHead(procedure P) Block(Decls(VarSection(var VarDecl(Ids(i) Type(SimpleType(Integer))))) Begin(Assign(i 1))))"},
  });
  Check(grFunctionDecl, {
      {u"function F: Integer; forward;", "error"},
  });
  Check(grDeclSection, {
      {u"function F: Integer;", "Decls(FuncHead(function F Integer))"},
  });
  Check(grUnit, {
      {u"unit U; interface implementation end.", "Unit(U InterfaceSection() ImplSection() Init())"},
      {u"unit U; end.", "Unit(U Init())"},
      {u"unit begin; end.", "error"},
  });
  Check(grIdentList, {
      {u"a, b, c", "Ids(a b c)"},
      {u"a, string", "error"},
  });
  Check(grQualifiedIdentList, {
      {u"a.b, c", "Ids(QId(a b) c)"},
  });
  Check(grEnumTypeElementList, {
      {u"a, b = 5, c", "EnumList(a EnumElem(b 5) c)"},
  });
  Check(grEnumTypeElement, {
      {u"a", "a"},
  });
}

// The shared create methods refuse a kind they do not build; the table never asks them to.
template <TGrammarKind SharedWith>
void RegisterWithSharedCreateMethod(TCodeParser& Parser, TCodeParsingOptions Options) {
  RegisterGrammars(Parser, Options);
  Parser.RegisterGrammar(grExpression, Parser.GrammarInfo(SharedWith).RecCreateEvent,
                         New<TElementTypeMultiElementParentHandler>(Parser.ConsolidatedElementRecordAllocater(),
                                                                                 etExpression));
}

TEST(DeclarationGrammars, SharedCreateMethodsRefuseOtherKinds) {
  try {
    TCodeParser parser({}, &RegisterWithSharedCreateMethod<grProcedureHeading>);
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message().view(), u"Incomplete mapping");
  }
  try {
    TCodeParser parser({}, &RegisterWithSharedCreateMethod<grProcedureDecl>);
    ADD_FAILURE() << "no exception";
  } catch (const ENotImplemented& e) {
    EXPECT_EQ(e.Message().view(), u"not implemented");
  }
}

}  // namespace
}  // namespace Vesk::CodeEval::Testing
