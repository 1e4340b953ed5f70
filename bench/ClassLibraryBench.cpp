// String lists and ini files against their standard-library peers: sorting 100,000 lines with the
// list's own comparison, and reading values of a 1,000-key ini file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Classes/IniFiles.h"
#include "Platform/Classes/StringLists.h"
#include "Platform/Core/Strings.h"

namespace {

using namespace Vesk;

// Lines of mixed case and length, the same for every run.
std::vector<UnicodeString> Lines(int Count) {
  std::mt19937 Random(47);
  std::uniform_int_distribution<int> Length(4, 24), Letter(0, 51);
  std::vector<UnicodeString> R;
  R.reserve(static_cast<std::size_t>(Count));
  for (int K = 0; K < Count; ++K) {
    std::u16string S;
    for (int N = Length(Random); N > 0; --N) {
      const int L = Letter(Random);
      S += static_cast<char16_t>(L < 26 ? u'a' + L : u'A' + L - 26);
    }
    R.emplace_back(S);
  }
  return R;
}

void BM_StringListSort(benchmark::State& state) {
  const auto Source = Lines(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    TInPlace<TStringList> List;
    for (const UnicodeString& S : Source) List.Add(S);
    state.ResumeTiming();
    List.Sort();
    benchmark::DoNotOptimize(List.Strings(0));
  }
}
BENCHMARK(BM_StringListSort)->Arg(100000)->Unit(benchmark::kMillisecond);

// The peer: std::stable_sort of the same lines with the list's collator (a new list compares by the
// locale, without regard to case).
void BM_StableSortPeer(benchmark::State& state) {
  const auto Source = Lines(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<UnicodeString> V = Source;
    state.ResumeTiming();
    std::stable_sort(V.begin(), V.end(), [](const UnicodeString& A, const UnicodeString& B) {
      return AnsiCompareText(A.view(), B.view()) < 0;
    });
    benchmark::DoNotOptimize(V.front());
  }
}
BENCHMARK(BM_StableSortPeer)->Arg(100000)->Unit(benchmark::kMillisecond);

// 10 sections of 100 keys.
struct TIniKeys {
  std::vector<UnicodeString> Sections, Names;
  TIniKeys() {
    for (int S = 0; S < 10; ++S)
      for (int K = 0; K < 100; ++K) {
        Sections.emplace_back(u"Section"_us + char16_t(u'A' + S));
        Names.emplace_back(u"Key"_us + U(std::to_string(K * 7919 % 1000)));
      }
  }
};

void BM_MemIniReadString(benchmark::State& state) {
  const TIniKeys Keys;
  TInPlace<TMemIniFile> Ini(UnicodeString{});
  for (std::size_t K = 0; K < Keys.Names.size(); ++K)
    Ini.WriteString(Keys.Sections[K], Keys.Names[K], u"value"_us);
  for (auto _ : state)
    for (std::size_t K = 0; K < Keys.Names.size(); ++K)
      benchmark::DoNotOptimize(Ini.ReadString(Keys.Sections[K], Keys.Names[K], UnicodeString{}));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Keys.Names.size()));
}
BENCHMARK(BM_MemIniReadString);

// The peer: one map from section and key to value, looked up with keys made beforehand.
void BM_UnorderedMapPeer(benchmark::State& state) {
  const TIniKeys Keys;
  std::unordered_map<std::u16string, UnicodeString> Map;
  std::vector<std::u16string> Lookups;
  for (std::size_t K = 0; K < Keys.Names.size(); ++K) {
    Lookups.push_back(std::u16string(Keys.Sections[K].view()) + u'\n' + std::u16string(Keys.Names[K].view()));
    Map.emplace(Lookups.back(), u"value"_us);
  }
  for (auto _ : state)
    for (const std::u16string& Key : Lookups) benchmark::DoNotOptimize(Map.find(Key)->second);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Lookups.size()));
}
BENCHMARK(BM_UnorderedMapPeer);

}  // namespace
