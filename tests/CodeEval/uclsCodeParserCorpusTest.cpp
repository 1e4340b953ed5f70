// Whole-text checks of the parse engine against results recorded in data/CorpusParseResults.txt: a
// sample of the attribute-expression corpus parsed as expressions and as statements, and generated
// statements and expressions, many of them broken, parsed with best-matching paths. Each case is stored
// as the hash of its text and the hash of its printed outcome (tree, or error position and the distinct
// best matching paths), so that any change of the engine that changes a result shows here.
//
// MORVANE_RECORD_PARSE_RESULTS=1 rewrites the file from the engine as it stands (only after a change
// meant to alter results). The corpus is found through MORVANE_BENCH_DIR, else in shared/bench beside
// the source tree; without it the corpus cases are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "GrammarTestSupport.h"

namespace Vesk::CodeEval::Testing {
namespace {

const std::filesystem::path cSourceDir = std::filesystem::path(MORVANE_SOURCE_DIR);

std::filesystem::path RecordPath() { return cSourceDir / "tests" / "CodeEval" / "data" / "CorpusParseResults.txt"; }

std::filesystem::path CorpusPath() {
  if (const char* dir = std::getenv("MORVANE_BENCH_DIR")) return std::filesystem::path(dir) / "expressions-1mb.txt";
  return cSourceDir / ".." / "shared" / "bench" / "expressions-1mb.txt";
}

uint64_t Fnv(std::string_view S) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : S) h = (h ^ c) * 1099511628211ull;
  return h;
}

struct TCase {
  std::string Group;
  std::u16string Text;
  TGrammarKind Kind;
  TParseOptions Options;
};

// The outcome, the tree of a success, and for a parse with best-matching paths their position and, per
// distinct path, the character and transition kind of its last step and the grammar it ended in.
std::string Outcome(TCodeParser& Parser, const TCase& C) {
  auto r = Parse(Parser, C.Text, C.Kind, C.Options);
  std::string s = ResultText(r->RecParseResult);
  if (r->RecParseResult == prSuccess) s += " " + TreeText(r->RecCodeElement);
  if (C.Options.Contains(poRegisterBestMatchingPath)) {
    // Equal paths are listed once: callers that join one invocation share its paths.
    std::vector<std::string> paths;
    for (int32_t i = 0; i < r->RecBestMatchingCount; ++i) {
      const TMatchingInfo& m = r->RecBestMatchingItems[i];
      std::string p = " [" + std::to_string(m.RecTail->RecCharIndex) + ":" + std::to_string(static_cast<int>(m.RecTail->RecTransition->RecTransitionKind)) +
                      ":" + std::to_string(m.RecContext != nullptr ? static_cast<int>(m.RecContext->RecGrammar) : -1) + "]";
      if (std::find(paths.begin(), paths.end(), p) == paths.end()) paths.push_back(std::move(p));
    }
    s += " @" + std::to_string(r->RecBestMatchingCharIndex) + "#" + std::to_string(paths.size());
    for (const std::string& p : paths) s += p;
  }
  return s;
}

// UTF-8 to UTF-16 (two- and three-byte forms); a byte outside a whole sequence stands for itself.
std::u16string Wide(const std::string& S) {
  std::u16string r;
  const auto byte = [&S](std::size_t i) { return i < S.size() ? static_cast<unsigned>(static_cast<unsigned char>(S[i])) : 0u; };
  const auto follows = [&byte](std::size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
  for (std::size_t i = 0; i < S.size(); ++i) {
    const unsigned b = byte(i);
    if (b >= 0xC0 && b < 0xE0 && follows(i + 1)) {
      r += static_cast<char16_t>(((b & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu));
      i += 1;
    } else if (b >= 0xE0 && b < 0xF0 && follows(i + 1) && follows(i + 2)) {
      r += static_cast<char16_t>(((b & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu));
      i += 2;
    } else {
      r += static_cast<char16_t>(b);
    }
  }
  return r;
}

// A small deterministic generator (the standard distributions differ between libraries).
class TGenerator {
 public:
  uint32_t Next(uint32_t Bound) {
    FState = FState * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(FState >> 33) % Bound;
  }
  std::string Pick(std::initializer_list<const char*> Items) { return Items.begin()[Next(static_cast<uint32_t>(Items.size()))]; }

  // Every draw is its own statement: the operands of + are evaluated in no fixed order.
  std::string Expression(int Depth) {
    std::string s = Operand(Depth);
    for (uint32_t n = Next(4); n > 0; --n) {
      s += Pick({" + ", "-", " * ", " / ", " div ", " mod ", " and ", " or ", " < ", " <= ", "<>", " = ", " shl ", " in ", " \u00B1 "});
      s += Operand(Depth);
    }
    return s;
  }
  std::string Operand(int Depth) {
    std::string s;
    switch (Depth > 2 ? Next(5) : Next(10)) {
      case 0: return Pick({"x", "Result", "_a1", "count", "Name", "nil", "index"});
      case 1: return Pick({"0", "42", "$FF", "12.5", "1e3", "3.25e-2", "007"});
      case 2: return Pick({"'abc'", "''", "'it''s'", "#65", "'a'#13#10'b'", "#$41", "'\u00E4\u20AC'", "{\u00E9}'x'"});
      case 3: s = Pick({"-", "not ", "+"}); return s + Operand(Depth + 1);
      case 4: return Pick({"x.y", "a^", "List[1]", "inherited Foo", "@x"});
      case 5: return "(" + Expression(Depth + 1) + ")";
      case 6:
        s = Pick({"f", "Max", "Copy"}) + "(" + Expression(Depth + 1);
        s += Pick({"", ", ", ","});
        s += Expression(Depth + 1);
        return s + ")";
      case 7: s = "[" + Expression(Depth + 1); return s + Pick({"", " .. 5", ", 2"}) + "]";
      case 8:
        s = Pick({"x", "y"}) + "[" + Expression(Depth + 1) + "]";
        return s + Pick({"", ".z", "^"});
      default: s = "{c}" + Operand(Depth + 1); return s + Pick({"", " // note\n", "\t"});
    }
  }
  std::string Statement(int Depth) {
    const std::string e = Expression(Depth + 1);
    std::string s;
    switch (Depth > 1 ? Next(3) : Next(9)) {
      case 0: s = Pick({"x", "Result", "a.b", "List[i]"}); return s + " := " + e;
      case 1: return Pick({"f(x)", "Exit", "inherited", "Foo.Bar(1, 2)"});
      case 2: return "goto L1";
      case 3:
        s = "if " + e + " then " + Statement(Depth + 1);
        if (Next(2) != 0) s += " else " + Statement(Depth + 1);
        return s;
      case 4: return "while " + e + " do " + Statement(Depth + 1);
      case 5: s = "for i := " + e + Pick({" to ", " downto "}); return s + "10 do " + Statement(Depth + 1);
      case 6:
        s = "begin " + Statement(Depth + 1) + "; ";
        s += Statement(Depth + 1);
        return s + " end";
      case 7: return "repeat " + Statement(Depth + 1) + " until " + e;
      default: return "case " + e + " of 1: " + Statement(Depth + 1) + "; 2, 3..4: x := 0 else y := 1 end";
    }
  }
  // Drops, doubles or replaces one character now and then.
  std::string Damage(std::string S) {
    if (S.empty() || Next(3) != 0) return S;
    const std::size_t at = Next(static_cast<uint32_t>(S.size()));
    switch (Next(3)) {
      case 0: S.erase(at, 1); break;
      case 1: S.insert(at, 1, S[at]); break;
      default: S[at] = Pick({"(", ")", ";", "'", "#", "$", "}", "."})[0]; break;
    }
    return S;
  }

 private:
  uint64_t FState = 0x2545F4914F6CDD1Dull;
};

std::vector<TCase> GeneratedCases() {
  std::vector<TCase> cases;
  TGenerator g;
  for (int i = 0; i < 250; ++i) {
    std::string statement = g.Statement(0);
    statement += g.Pick({"", ";", "; x := 1"});
    cases.push_back({"generated statement", Wide(g.Damage(statement)), grStmtList, {poRegisterBestMatchingPath}});
    cases.push_back({"generated expression", Wide(g.Damage(g.Expression(0))), grExpression, {poRegisterBestMatchingPath}});
    cases.push_back({"generated expression", Wide(g.Expression(0)), grExpression, {}});
  }
  return cases;
}

std::vector<TCase> CorpusCases() {
  std::vector<TCase> cases;
  std::ifstream in(CorpusPath());
  std::string line;
  for (int i = 0; std::getline(in, line); ++i) {
    if (i % 12 != 0) continue;
    cases.push_back({"corpus expression", Wide(line), grExpression, {}});
    if (i % 96 == 0) {
      cases.push_back({"corpus statement", Wide("Result := " + line + ";"), grStmtList, {}});
      cases.push_back({"corpus statement", Wide("if " + line + " <> 0 then begin x := 1; f(x) end else Exit"), grStmtList, {}});
    }
  }
  return cases;
}

// String literals longer than a token the engine reads at once was (64 steps), whose plain characters
// are read as runs: ASCII and not, doubled quotes, character codes and surrogate pairs between the runs,
// a NUL (which the string handler refuses), an operand after the literal, and unterminated literals and
// damaged texts in parses with best-matching paths.
std::vector<TCase> LongStringCases() {
  std::vector<TCase> cases;
  const auto run = [](std::size_t N, char16_t First, char16_t Second) {
    std::u16string s;
    for (std::size_t i = 0; i < N; ++i) s += i % 3 == 2 ? Second : First;
    return s;
  };
  const std::u16string lowSurrogate(1, char16_t(0xDC00)), highSurrogate(1, char16_t(0xD800));
  for (std::size_t n :
       {std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{200}, std::size_t{5000}}) {
    const std::u16string plain = run(n, u'a', u' ');
    const std::u16string wide = run(n, u'\u00E9', u'x');
    const std::u16string pieces[] = {
        u"'" + plain + u"'",
        u"'" + wide + u"'",
        u"'\u20AC" + plain + u"'",
        u"'" + plain + u"''" + wide + u"'#13#10'" + plain + u"'",
        u"'" + plain + u"\U0001F600" + plain + lowSurrogate + wide + u"'",
        u"'" + plain + std::u16string(1, u'\0') + plain + u"'",
        u"'" + plain + u"' + x",
        u"f('" + wide + u"', '" + plain + u"')",
    };
    for (const std::u16string& p : pieces) {
      cases.push_back({"long string expression", p, grExpression, {}});
      cases.push_back({"long string expression", p, grExpression, {poRegisterBestMatchingPath}});
      cases.push_back({"long string statement", u"x := " + p + u";", grStmtList, {}});
    }
    const std::u16string broken[] = {
        u"'" + plain,
        u"'" + wide + u"' +",
        u"'" + plain + u"'#",
        u"'" + plain + highSurrogate + u"x'",
        u"x + '" + wide + u"' y",
    };
    for (const std::u16string& b : broken) {
      cases.push_back({"long string expression", b, grExpression, {poRegisterBestMatchingPath}});
      cases.push_back({"long string statement", u"x := " + b, grStmtList, {poRegisterBestMatchingPath}});
    }
  }
  return cases;
}

std::map<uint64_t, uint64_t> ReadRecord() {
  std::map<uint64_t, uint64_t> record;
  std::ifstream in(RecordPath());
  uint64_t text = 0, outcome = 0;
  while (in >> std::hex >> text >> outcome) record[text] = outcome;
  return record;
}

void CheckAgainstRecord(const std::vector<TCase>& Cases) {
  TCodeParser parser({});
  static std::map<uint64_t, uint64_t> record = ReadRecord();
  const bool rewrite = std::getenv("MORVANE_RECORD_PARSE_RESULTS") != nullptr;
  // The first group written empties the file; the others add to it.
  static bool written = false;
  std::ofstream out;
  if (rewrite) out.open(RecordPath(), written ? std::ios::app : std::ios::trunc);
  written = written || rewrite;
  int missing = 0;
  for (const TCase& c : Cases) {
    const std::string text = std::to_string(c.Kind) + ":" + std::to_string(c.Options.Contains(poRegisterBestMatchingPath)) + ":" + Narrow(c.Text);
    const std::string outcome = Outcome(parser, c);
    if (rewrite) {
      out << std::hex << Fnv(text) << ' ' << Fnv(outcome) << '\n';
      continue;
    }
    auto it = record.find(Fnv(text));
    if (it == record.end()) {
      ++missing;
      continue;
    }
    EXPECT_EQ(it->second, Fnv(outcome)) << c.Group << ": " << Narrow(c.Text) << "\n  gives " << outcome;
  }
  EXPECT_EQ(missing, 0) << "cases without a recorded result";
}

TEST(ParseEngineRecord, GeneratedStatementsAndExpressions) { CheckAgainstRecord(GeneratedCases()); }

TEST(ParseEngineRecord, CorpusSample) {
  const std::vector<TCase> cases = CorpusCases();
  if (cases.empty()) GTEST_SKIP() << "corpus not found: " << CorpusPath();
  CheckAgainstRecord(cases);
}

TEST(ParseEngineRecord, LongStringLiterals) { CheckAgainstRecord(LongStringCases()); }

}  // namespace
}  // namespace Vesk::CodeEval::Testing
