// Throughput of TCodeParser::ParseCode on the attribute-expression corpus: every line parsed on its own,
// as the loader parses attributes, and one expression of about 100 KB (parse cost must grow linearly).
//
// Each line is parsed with the full expression grammar (BM_ParseCorpusLineByLine), and, for comparison
// with the engine's lexical layer alone, as a list of tokens (identifiers, natural numbers, quoted
// strings, operator and punctuation characters) separated by optional white space. Statements and a
// whole unit are built from the same lines; nested parentheses are the most ambiguous text found (a
// "(" begins a parenthesised factor and a designator's compound expression alike).
//
// The corpus is found through MORVANE_BENCH_DIR, else in shared/bench beside the source tree.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CodeEval/uclsCodeParser.h"

namespace Vesk::CodeEval {
namespace {

constexpr TCharSet cPunctuation = CharSetOf({{'(', '/'}});  // ( ) * + , - . /

// TokenList = Token {ws? Token}.
void CreateTokenList(TGrammarBuilder& G) {
  PParseState beforeToken = G.State();
  G.Epsilon(G.Start, beforeToken);
  G.Sub(beforeToken, G.End, grIdentifier, {}, G.Guard(IdentifierWords));  // "Name" is a reserved word
  G.Sub(beforeToken, G.End, grNaturalNumber);
  G.Sub(beforeToken, G.End, grQuotedString);
  G.Chars(beforeToken, G.End, cPunctuation);
  G.WsOpt(G.End, beforeToken);
}

void RegisterLexicalBenchGrammars(TCodeParser& Parser, TCodeParsingOptions Options) {
  RegisterGrammars(Parser, Options);
  Parser.RegisterGrammar(grExpression, &CreateTokenList,
                         New<TNullHandler>(Parser.ConsolidatedElementRecordAllocater()));
}

std::string CorpusPath() {
  if (const char* dir = std::getenv("MORVANE_BENCH_DIR")) return std::string(dir) + "/expressions-1mb.txt";
  return std::string(MORVANE_SOURCE_DIR) + "/../shared/bench/expressions-1mb.txt";
}

struct TCorpus {
  std::vector<UnicodeString> Lines;
  int64_t Bytes = 0;
};

const TCorpus& Corpus() {
  static const TCorpus corpus = [] {
    TCorpus c;
    std::ifstream in(CorpusPath());
    std::string line;
    while (std::getline(in, line)) {
      c.Bytes += static_cast<int64_t>(line.size()) + 1;
      c.Lines.push_back(UnicodeString(std::u16string(line.begin(), line.end())));  // the corpus is ASCII
    }
    return c;
  }();
  return corpus;
}

void ParseCorpusLineByLine(benchmark::State& state, TGrammarRegistration Registration) {
  const TCorpus& corpus = Corpus();
  if (corpus.Lines.empty()) {
    state.SkipWithError(("corpus not found: " + CorpusPath()).c_str());
    return;
  }
  TCodeParser parser({}, Registration);
  int64_t failed = 0;
  for (auto _ : state) {
    failed = 0;
    for (const UnicodeString& line : corpus.Lines) {
      PParsedExpression pe = parser.ParseCode(line, grExpression, {}, nullptr);
      failed += pe->RecParseResult != prSuccess;
      parser.FreeParsedExpression(pe);
    }
  }
  state.SetBytesProcessed(state.iterations() * corpus.Bytes);
  state.counters["lines"] = static_cast<double>(corpus.Lines.size());
  state.counters["failed"] = static_cast<double>(failed);
}
void BM_ParseCorpusLineByLine(benchmark::State& state) { ParseCorpusLineByLine(state, &RegisterGrammars); }
BENCHMARK(BM_ParseCorpusLineByLine)->Unit(benchmark::kMillisecond);

void BM_TokenizeCorpusLineByLine(benchmark::State& state) { ParseCorpusLineByLine(state, &RegisterLexicalBenchGrammars); }
BENCHMARK(BM_TokenizeCorpusLineByLine)->Unit(benchmark::kMillisecond);

// One expression of the given size: corpus lines joined with " + ". The cost per character stays flat
// once the retained path outgrows the caches (every step of a success is kept for its replay).
void BM_ParseOneLongExpression(benchmark::State& state) {
  const TCorpus& corpus = Corpus();
  if (corpus.Lines.empty()) {
    state.SkipWithError(("corpus not found: " + CorpusPath()).c_str());
    return;
  }
  // Joined in a growing buffer: appending to the string itself reallocates it to the exact length
  // every time, which the sanitizer builds' allocator turns into a copy of the whole text.
  std::u16string joined;
  for (std::size_t i = 0; std::int64_t(joined.size()) < state.range(0); ++i) {
    if (i > 0) joined += u" + ";
    joined += corpus.Lines[i % corpus.Lines.size()].view();
  }
  const UnicodeString text(joined);
  TCodeParser parser({});
  bool ok = true;
  for (auto _ : state) {
    PParsedExpression pe = parser.ParseCode(text, grExpression, {}, nullptr);
    ok = pe->RecParseResult == prSuccess;
    parser.FreeParsedExpression(pe);
  }
  if (!ok) state.SkipWithError("the long expression did not parse");
  state.SetBytesProcessed(state.iterations() * text.Length());
}
BENCHMARK(BM_ParseOneLongExpression)->Arg(1024)->Arg(10 * 1024)->Arg(100 * 1024)->Arg(400 * 1024)->Unit(benchmark::kMillisecond);

// Every line as the right-hand side of an assignment and as the condition of an if statement.
void BM_ParseStatementsLineByLine(benchmark::State& state) {
  const TCorpus& corpus = Corpus();
  if (corpus.Lines.empty()) {
    state.SkipWithError(("corpus not found: " + CorpusPath()).c_str());
    return;
  }
  std::vector<UnicodeString> statements;
  int64_t bytes = 0;
  for (const UnicodeString& line : corpus.Lines) {
    statements.push_back(u"Result := "_us + line + u";"_us);
    statements.push_back(u"if "_us + line + u" <> 0 then begin x := 1; f(x) end else Exit"_us);
  }
  for (const UnicodeString& s : statements) bytes += s.Length() + 1;
  TCodeParser parser({});
  int64_t failed = 0;
  for (auto _ : state) {
    failed = 0;
    for (const UnicodeString& s : statements) {
      PParsedExpression pe = parser.ParseCode(s, grStmtList, {}, nullptr);
      failed += pe->RecParseResult != prSuccess;
      parser.FreeParsedExpression(pe);
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_ParseStatementsLineByLine)->Unit(benchmark::kMillisecond);

// One unit of about the given size: a class type, and routines whose bodies use the corpus lines.
void BM_ParseUnit(benchmark::State& state) {
  const TCorpus& corpus = Corpus();
  if (corpus.Lines.empty()) {
    state.SkipWithError(("corpus not found: " + CorpusPath()).c_str());
    return;
  }
  UnicodeString text =
      u"unit Bench;\ninterface\nuses System.Classes;\ntype\n  TShape = class(TBase)\n  private\n    FWidth, FHeight: Integer;\n"
      u"  public\n    function Area(Scale: Double): Double; virtual;\n    property Width: Integer read FWidth write FWidth;\n"
      u"  end;\nconst Limit = 100;\nimplementation\n"_us;
  for (std::size_t i = 0; text.Length() < state.range(0); ++i) {
    const UnicodeString& line = corpus.Lines[i % corpus.Lines.size()];
    text += u"procedure Step"_us + UnicodeString(std::u16string(1, static_cast<char16_t>(u'A' + i % 26))) +
            u"(var x: Integer; const Name: string = 'n');\nvar Result, i: Double;\nbegin\n  Result := "_us + line +
            u";\n  for i := 1 to Limit do\n    if "_us + line + u" > 0 then x := x + 1 else Exit\nend;\n"_us;
  }
  text += u"end."_us;
  TCodeParser parser({});
  bool ok = true;
  for (auto _ : state) {
    PParsedExpression pe = parser.ParseCode(text, grUnit, {}, nullptr);
    ok = pe->RecParseResult == prSuccess;
    parser.FreeParsedExpression(pe);
  }
  if (!ok) state.SkipWithError("the unit did not parse");
  state.SetBytesProcessed(state.iterations() * text.Length());
}
BENCHMARK(BM_ParseUnit)->Arg(10 * 1024)->Arg(100 * 1024)->Unit(benchmark::kMillisecond);

// One string literal of the given length, as a program's attribute may hold a whole text: its time and
// the heap the parser keeps for it ("heap bytes/char": what one parse of it leaves in the parser's pools
// and the result, per character of the literal), the half that is not plain ASCII in a second run. A
// literal's plain characters are read as one run, so both figures stay flat from size to size.
void BM_ParseLongStringLiteral(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  std::u16string body(length, u'x');
  if (state.range(1) != 0)
    for (std::size_t i = 0; i < length; i += 2) body[i] = u'\u00E9';
  const UnicodeString text(u"'" + body + u"'");
  bool ok = true;
  double heapPerChar = 0;
  {
    // A fresh parser: what the pools grow to for this text is what one parse costs in memory.
    const std::size_t before = mallinfo2().uordblks;
    TCodeParser parser({});
    PParsedExpression pe = parser.ParseCode(text, grExpression, {}, nullptr);
    heapPerChar = static_cast<double>(mallinfo2().uordblks - before) / static_cast<double>(length);
    ok = pe->RecParseResult == prSuccess;
    parser.FreeParsedExpression(pe);
  }
  TCodeParser parser({});
  for (auto _ : state) {
    PParsedExpression pe = parser.ParseCode(text, grExpression, {}, nullptr);
    ok = ok && pe->RecParseResult == prSuccess;
    parser.FreeParsedExpression(pe);
  }
  if (!ok) state.SkipWithError("the string literal did not parse");
  state.SetBytesProcessed(state.iterations() * text.Length());
  state.counters["heap bytes/char"] = heapPerChar;
}
BENCHMARK(BM_ParseLongStringLiteral)
    ->Args({64 * 1024, 0})
    ->Args({1024 * 1024, 0})
    ->Args({9 * 1024 * 1024, 0})
    ->Args({9 * 1024 * 1024, 1})
    ->Unit(benchmark::kMillisecond);

// "((((x + y))))" nested to the given depth. "ns/level" stays flat from depth to depth while the cost
// grows linearly with the nesting.
void BM_ParseNestedParentheses(benchmark::State& state) {
  const auto depth = static_cast<std::size_t>(state.range(0));
  const UnicodeString text(std::u16string(depth, u'(') + u"x + y" + std::u16string(depth, u')'));
  TCodeParser parser({});
  bool ok = true;
  for (auto _ : state) {
    PParsedExpression pe = parser.ParseCode(text, grExpression, {}, nullptr);
    ok = pe->RecParseResult == prSuccess;
    parser.FreeParsedExpression(pe);
  }
  if (!ok) state.SkipWithError("the nested expression did not parse");
  state.SetBytesProcessed(state.iterations() * text.Length());
  state.counters["ns/level"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(depth) * 1e-9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseNestedParentheses)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Vesk::CodeEval
