// Masks run on every file of a file selection and every window title: MatchMask against POSIX fnmatch on
// the patterns both understand, over 10^5 names, and the path-keeping match of the text extracters
// against the plain one.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <random>
#include <string>
#include <vector>

#include "Masks/uclsAnsiMasks.h"
#include "Masks/uclsMasks.h"
#include "PeerRatio.h"

namespace {

using namespace Vesk;

constexpr int cNames = 100000;

// File-like names: 3 to 16 letters and digits, a third of them ".txt", the rest other extensions.
struct TNames {
  std::vector<std::string> Narrow;
  std::vector<UnicodeString> Wide;
  TNames() {
    std::mt19937 random(20261214);
    const char* const extensions[] = {".txt", ".txt", ".cpp", ".h", ".tx", ".text", ".txt.bak", ""};
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_-";
    for (int i = 0; i < cNames; ++i) {
      std::string name;
      const int length = 3 + int(random() % 14);
      for (int k = 0; k < length; ++k) name += alphabet[random() % (sizeof alphabet - 1)];
      name += extensions[random() % 8];
      Narrow.push_back(name);
      Wide.push_back(UnicodeString(std::u16string(name.begin(), name.end())));
    }
  }
};

const TNames& Names() {
  static const TNames names;
  return names;
}

const char* const cPatterns[] = {"*.txt", "a?c*"};

void BM_Fnmatch(benchmark::State& state) {
  const char* pattern = cPatterns[state.range(0)];
  const auto& names = Names().Narrow;
  int64_t matched = 0;
  for (auto _ : state)
    for (const std::string& n : names) matched += fnmatch(pattern, n.c_str(), 0) == 0;
  benchmark::DoNotOptimize(matched);
  state.SetItemsProcessed(state.iterations() * cNames);
  state.SetLabel(pattern);
}
BENCHMARK(BM_Fnmatch)->Arg(0)->Arg(1);

// Case-sensitive like fnmatch; the file selections' own options ([aoGroups, aoRepeatingGroup]) fold
// case and cost the same.
template <class CharT>
void MatchAll(benchmark::State& state, TAdvMatchOptions options) {
  const char* pattern = cPatterns[state.range(0)];
  TMaskAllocatersRecord m;
  CreateMaskAllocaters(m);
  PMaskState end = nullptr;
  PMaskState start = CompileMaskT<CharT>(std::basic_string<CharT>(pattern, pattern + std::char_traits<char>::length(pattern)),
                                         m, end, options, nullptr);
  int64_t matched = 0;
  for (auto _ : state) {
    if constexpr (sizeof(CharT) == 1) {
      for (const std::string& n : Names().Narrow) matched += MatchAnsiMask(start, n.c_str(), m) > mrPartialMatch;
    } else {
      for (const UnicodeString& n : Names().Wide) matched += MatchMask(start, n.c_str(), m) > mrPartialMatch;
    }
  }
  benchmark::DoNotOptimize(matched);
  ReleaseMask(start, m);
  state.SetItemsProcessed(state.iterations() * cNames);
  state.SetLabel(pattern);
}

void BM_MatchMask(benchmark::State& state) { MatchAll<char16_t>(state, {aoCaseSensitive}); }
BENCHMARK(BM_MatchMask)->Arg(0)->Arg(1);

void BM_MatchMaskFileSelectionOptions(benchmark::State& state) {
  MatchAll<char16_t>(state, {aoGroups, aoRepeatingGroup});
}
BENCHMARK(BM_MatchMaskFileSelectionOptions)->Arg(0)->Arg(1);

void BM_MatchAnsiMask(benchmark::State& state) { MatchAll<char>(state, {aoCaseSensitive}); }
BENCHMARK(BM_MatchAnsiMask)->Arg(0)->Arg(1);

// The same against fnmatch in one run: "ratio" is MatchMask's (or the 8-bit twin's) best round over
// fnmatch's; the options of a file selection fold case and fnmatch does not, so the case-sensitive
// options are the like-for-like ones.
template <class CharT>
void AgainstFnmatch(benchmark::State& state, TAdvMatchOptions options) {
  const char* pattern = cPatterns[state.range(0)];
  TMaskAllocatersRecord m;
  CreateMaskAllocaters(m);
  PMaskState end = nullptr;
  PMaskState start = CompileMaskT<CharT>(
      std::basic_string<CharT>(pattern, pattern + std::char_traits<char>::length(pattern)), m, end, options,
      nullptr);
  int64_t matched = 0, peerMatched = 0;
  Bench::RunAgainstPeer(
      state, cNames,
      [&] {
        if constexpr (sizeof(CharT) == 1) {
          for (const std::string& n : Names().Narrow)
            matched += MatchAnsiMask(start, n.c_str(), m) > mrPartialMatch;
        } else {
          for (const UnicodeString& n : Names().Wide)
            matched += MatchMask(start, n.c_str(), m) > mrPartialMatch;
        }
      },
      [&] {
        for (const std::string& n : Names().Narrow) peerMatched += fnmatch(pattern, n.c_str(), 0) == 0;
      });
  if (matched != peerMatched) state.SkipWithError("the mask and fnmatch disagree");
  ReleaseMask(start, m);
  state.SetLabel(pattern);
}

void BM_MatchMaskAgainstFnmatch(benchmark::State& state) {
  AgainstFnmatch<char16_t>(state, {aoCaseSensitive});
}
BENCHMARK(BM_MatchMaskAgainstFnmatch)->Arg(0)->Arg(1)->UseManualTime();

void BM_MatchAnsiMaskAgainstFnmatch(benchmark::State& state) {
  AgainstFnmatch<char>(state, {aoCaseSensitive});
}
BENCHMARK(BM_MatchAnsiMaskAgainstFnmatch)->Arg(0)->Arg(1)->UseManualTime();

// The path-keeping match reads the whole name and keeps every way it was consumed; the selection of the
// best path is the extracter's and is not included.
void BM_MatchMaskPath(benchmark::State& state) {
  const char* pattern = cPatterns[state.range(0)];
  TMaskAllocatersRecord m;
  CreateMaskAllocaters(m);
  PMaskState end = nullptr;
  PMaskState start = CompileMask(std::u16string(pattern, pattern + std::char_traits<char>::length(pattern)), m, end,
                                 {aoCaseSensitive});
  auto provider = MakeInterfaced<TWideCharacterIndexProvider, TWideCharacterIndexProvider>();
  int64_t matched = 0;
  for (auto _ : state)
    for (const UnicodeString& n : Names().Wide) {
      provider->Init(n);
      PCharacterStateVisit visits = nullptr;
      matched += MatchMaskPath(start, *provider, visits, m) > mrPartialMatch;
      m.RecCharacterStateVisit->ReleaseList(visits);
    }
  benchmark::DoNotOptimize(matched);
  ReleaseMask(start, m);
  state.SetItemsProcessed(state.iterations() * cNames);
  state.SetLabel(pattern);
}
BENCHMARK(BM_MatchMaskPath)->Arg(0)->Arg(1);

// Masks that once cost exponential or quadratic work: a match-all group of n empty alternatives on the
// empty value, and the path-keeping match of "*a*" over a text of n 'a's.
void BM_MatchMaskEmptyAlternatives(benchmark::State& state) {
  const auto bars = std::size_t(state.range(0));
  TMaskAllocatersRecord m;
  CreateMaskAllocaters(m);
  PMaskState end = nullptr;
  PMaskState start = CompileMask(u"[" + std::u16string(bars, u'|') + u"]", m, end, {aoGroups});
  int64_t matched = 0;
  for (auto _ : state) matched += MatchMask(start, u"", m) == mrMatchBounded;
  benchmark::DoNotOptimize(matched);
  ReleaseMask(start, m);
}
BENCHMARK(BM_MatchMaskEmptyAlternatives)->Arg(12)->Arg(14)->Arg(40)->Unit(benchmark::kMicrosecond);

// Under a root match-all: n empty alternatives over ten characters (counted, not told apart), and n
// different letters over a text that holds each twice (told apart: up to 2^n contexts).
void BM_MatchMaskRootAlternatives(benchmark::State& state) {
  const bool different = state.range(0) != 0;
  const auto n = int(state.range(1));
  std::u16string mask, text;
  for (int i = 0; i < n; ++i) {
    if (i > 0) mask += u'|';
    if (different) mask += char16_t(u'a' + i);
  }
  if (different)
    for (int i = 0; i < 2 * n; ++i) text += char16_t(u'a' + i % n);
  else
    text = u",,,,,,,,,,";
  TMaskAllocatersRecord m;
  CreateMaskAllocaters(m);
  PMaskState end = nullptr;
  PMaskState start = CompileMask(mask, m, end, {aoRootGroupMatchAll});
  const UnicodeString value(text);
  int64_t matched = 0;
  for (auto _ : state) matched += MatchMask(start, value.c_str(), m) > mrPartialMatch;
  benchmark::DoNotOptimize(matched);
  ReleaseMask(start, m);
}
BENCHMARK(BM_MatchMaskRootAlternatives)
    ->Args({0, 8})
    ->Args({0, 16})
    ->Args({0, 32})
    ->Args({1, 6})
    ->Args({1, 8})
    ->Unit(benchmark::kMicrosecond);

void BM_MatchMaskPathLongText(benchmark::State& state) {
  TMaskAllocatersRecord m;
  CreateMaskAllocaters(m);
  PMaskState end = nullptr;
  PMaskState start = CompileMask(u"*a*", m, end, {aoCaseSensitive});
  const UnicodeString text(std::u16string(std::size_t(state.range(0)), u'a'));
  auto provider = MakeInterfaced<TWideCharacterIndexProvider, TWideCharacterIndexProvider>();
  int64_t matched = 0;
  for (auto _ : state) {
    provider->Init(text);
    PCharacterStateVisit visits = nullptr;
    matched += MatchMaskPath(start, *provider, visits, m) > mrPartialMatch;
    PPathRecord best = SelectBestPath(visits);
    m.RecCharacterStateVisit->ReleaseList(visits);
    m.RecPath->DropReference(best);
  }
  benchmark::DoNotOptimize(matched);
  ReleaseMask(start, m);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MatchMaskPathLongText)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
