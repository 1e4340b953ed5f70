// The common-shape reading against the engine: on every text both give the same outcome, the same
// tree, the same error report and the same raised message, with and without names resolved, with
// handlers that raise and with currency preferred; and the shapes it is for are read without the engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "GrammarTestSupport.h"
#include "ParseOutcomeSupport.h"

namespace Vesk::CodeEval::Testing {
namespace {

std::filesystem::path ExpressionCorpusPath() {
  if (const char* dir = std::getenv("MORVANE_BENCH_DIR")) return std::filesystem::path(dir) / "expressions-1mb.txt";
  return std::filesystem::path(MORVANE_SOURCE_DIR) / ".." / "shared" / "bench" / "expressions-1mb.txt";
}

// The names of the expression corpus as variables, and its functions of two arguments; the small
// world's names besides.
class TCorpusWorldProvider : public TSmallWorldProvider {
 public:
  TIdentifierInfoResult FindIdentifierInfo(TIdentifierInfoHandle Qualifier, const UnicodeString& Identifier,
                                           int32_t ParameterCount, TIdentifierInfoParameterKind Kind,
                                           TIdentifierInfoHandle& SelfInfo, TIdentifierInfoHandle& Info,
                                           bool& Consumes) override {
    const std::string name = Narrow(Identifier.view());
    static const std::map<std::string, bool> corpus = {
        {"Limit", false}, {"count", false}, {"Voltage", false}, {"i", false}, {"total", false},
        {"Result", false}, {"Name", false}, {"Copy", true}};
    const auto it = corpus.find(name);
    if (Qualifier != nullptr || it == corpus.end())
      return TSmallWorldProvider::FindIdentifierInfo(Qualifier, Identifier, ParameterCount, Kind, SelfInfo, Info,
                                                     Consumes);
    Consumes = false;
    Info = const_cast<char*>(it->first.c_str());
    if (it->second) return ParameterCount == 2 ? irsIdentifierFound : ireFoundParamCountMismatch;
    return ParameterCount == 0 ? irsIdentifierFound : ireFoundNoParamsSupported;
  }
};

struct TParsers {
  TCodeParser Plain{{}};
  TCodeParser Raising{{goUseExceptions}};
  TCodeParser Currency{{goPreferCurrency}};
  TComPtr<IIdentifierInfoProvider> World = MakeInterfaced<TCorpusWorldProvider, IIdentifierInfoProvider>();

  // Every parser, with and without the names resolved, as expression and as statement.
  void ExpectSame(std::u16string_view Text) {
    for (TCodeParser* p : {&Plain, &Raising, &Currency})
      for (IIdentifierInfoProvider* provider : {static_cast<IIdentifierInfoProvider*>(nullptr), World.Get()})
        for (TGrammarKind kind : {grExpression, grStatement})
          EXPECT_EQ(ParseOutcome::FastFullDifference(*p, Text, kind, {}, provider), "")
              << Narrow(Text) << " as " << (kind == grStatement ? "statement" : "expression")
              << (provider != nullptr ? " with names" : "");
  }
};

TEST(CommonShapes, CorpusTextsGiveTheEnginesOutcome) {
  std::ifstream in(ExpressionCorpusPath());
  if (!in) GTEST_SKIP() << "corpus not found: " << ExpressionCorpusPath();
  TParsers parsers;
  std::string line;
  int lines = 0;
  for (int i = 0; std::getline(in, line); ++i) {
    const std::u16string text(line.begin(), line.end());
    // Each line as an expression without names; a sample in every other way and as a statement.
    EXPECT_EQ(ParseOutcome::FastFullDifference(parsers.Plain, text, grExpression, {}, nullptr), "") << line;
    if (i % 16 == 0) {
      parsers.ExpectSame(text);
      parsers.ExpectSame(u"Result := " + text);
    }
    ++lines;
  }
  EXPECT_GT(lines, 20000);
  // The corpus is of the shapes read without the engine: nearly all of it is.
  EXPECT_GT(parsers.Plain.ShapesRead(), static_cast<uint64_t>(lines) * 9 / 10);
}

// Shapes at their edges, and texts just outside them that the engine must take whole: white space
// other than blanks, comments, selectors, exponents, character codes, reserved words, operators and
// words not read here, unknown names and wrong argument counts, brackets left open.
TEST(CommonShapes, EdgesAndNearMissesGiveTheEnginesOutcome) {
  TParsers parsers;
  const std::u16string_view texts[] = {
      u"x", u" x ", u"x := 1", u"x:=1", u"x : = 1", u"x: = 1", u"x :=", u":= 1", u"x := := 1", u"f(x)", u"f (x)",
      u"f()", u"f( )", u"f(x)(y)", u"f(x) (y)", u"Max(x, y)", u"Max(x,y)", u"Max(x , y)", u"Max(x, y, 1)", u"Max(x)",
      u"f(1, 2)", u"Copy('a', 1)", u"Copy(x, Max(1, f(2)))", u"x := x + (3 * 3) mod 7", u"Result := total + (0 * 3) mod 7",
      u"1", u"007", u"12.5", u"1.", u"1..2", u"1.5.2", u"1e3", u"1E3", u"3and y", u"3 and y", u"3 andy", u"x and(y)",
      u"x or y xor 1", u"x div y mod 2 shl 1 shr 3", u"x DIV y", u"x in y", u"x is T", u"x as T", u"not x",
      u"- x", u"- - 1", u"+x", u"x - -y", u"x--y", u"x * -y", u"x+-+1", u"a < b", u"a <= b", u"a <> b", u"a >= b",
      u"a > b", u"a = b", u"a < = b", u"a == b", u"a =< b", u"a => b", u"a < b = c", u"a<b", u"'a'", u"''",
      u"'it''s'", u"'a'#13", u"#65", u"'a", u"'a''", u"'\u00E4\u20AC'", u"'a' + 'b'", u"'a'+1", u"'a'b",
      u"(x)", u"((x))", u"(x", u"x)", u"(x).y", u"(x)^", u"x.y", u"x^", u"List[1]", u"[1]", u"@x", u"$FF",
      u"x // c", u"x //c\n+ y", u"x / y", u"x/y", u"x {c} + y", u"x\t+ y", u"x\n", u"x ~ y", u"2.5 \u00B1 0.1",
      u"Limit", u"Unknown", u"Unknown(1)", u"x(1)", u"T(x)", u"T", u"Width", u"index", u"Name", u"name := 1",
      u"string", u"begin", u"if x then y", u"x := y; z := 1", u"x;", u"inherited", u"inherited f(x)", u"goto L",
      u"L: x := 1", u"Exit", u"x y", u"x 1", u"", u" ", u"\u00E9", u"x\u00E9", u"_a1 + __", u"x1 * 2",
      u"((((((((((((((((((((((((((((((x))))))))))))))))))))))))))))))",
      u"1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1+1",
      u"18446744073709551615", u"18446744073709551616", u"4294967296", u"0.000000000000000000000000000000000001",
  };
  for (std::u16string_view t : texts) parsers.ExpectSame(t);
}

// The shapes of program attributes are answered without the engine, the others by it.
TEST(CommonShapes, TheCommonShapesAreReadWithoutTheEngine) {
  TCodeParser parser({});
  auto world = MakeInterfaced<TSmallWorldProvider, IIdentifierInfoProvider>();
  const struct {
    std::u16string_view Text;
    TGrammarKind Kind;
    bool Read;
  } cases[] = {
      {u"x := x + (3 * 3) mod 7", grStatement, true}, {u"f(x)", grStatement, true},
      {u"Max(x, 12.5) - 'a'", grExpression, true},    {u"x < 3", grExpression, true},
      {u"x.Bar", grExpression, false},                {u"x := 1 { note }", grStatement, false},
      {u"if x then y", grStatement, false},           {u"Unknown + 1", grExpression, false},
  };
  for (const auto& c : cases) {
    const uint64_t before = parser.ShapesRead();
    auto r = Parse(parser, c.Text, c.Kind, {}, world.Get());
    EXPECT_EQ(parser.ShapesRead() - before, c.Read ? 1u : 0u) << Narrow(c.Text);
  }
  // Options, and providers that serve the text in chunks, always go through the engine.
  const uint64_t before = parser.ShapesRead();
  Parse(parser, u"x", grExpression, {poRegisterBestMatchingPath});
  Parse(parser, u"x", grExpression, {poDisallowSurroundingWhiteSpace});
  auto chunks = MakeInterfaced<TChunkedProvider, IWideCharacterIndexProvider>(std::vector<std::u16string>{u"x + ", u"1"}, 0);
  TParseResultHolder r(parser, parser.ParseCode(chunks.Get(), grExpression, {}, nullptr));
  EXPECT_EQ(r->RecParseResult, prSuccess);
  EXPECT_EQ(parser.ShapesRead(), before);
}

// A parse read as a shape leaves the pools as the engine's does: once a text has been parsed, parsing
// it again takes no record more, whether it is read, rejected by a handler or raised from.
TEST(CommonShapes, AShapeReadHoldsNothingOnceFreed) {
  TCodeParser parser({goUseExceptions});
  auto world = MakeInterfaced<TSmallWorldProvider, IIdentifierInfoProvider>();
  TCodeElementRecordAllocater& elements = parser.ConsolidatedElementRecordAllocater();
  for (std::u16string_view text : {u"x := Max(x, f(1)) + (3 * 3) mod 7 - 'a''b'", u"Max(1)", u"x := Unknown"}) {
    const auto parse = [&] {
      try {
        TParseResultHolder r(parser, parser.ParseCode(UnicodeString(text), grStatement, {}, world.Get()));
      } catch (const Exception&) {
      }
    };
    parse();
    const uint32_t used = elements.UsedRecords();
    const std::size_t objects = TObject::LiveObjectCount();
    for (int i = 0; i < 3; ++i) parse();
    EXPECT_EQ(elements.UsedRecords(), used) << Narrow(text);
    EXPECT_EQ(TObject::LiveObjectCount(), objects) << Narrow(text);
  }
}

}  // namespace
}  // namespace Vesk::CodeEval::Testing
