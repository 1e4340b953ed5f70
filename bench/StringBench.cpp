// Copying a shared string against copying a standard one.
#include <benchmark/benchmark.h>

#include <string>

#include "Platform/Core/Strings.h"

namespace {

// Both copy cases and the UTF-8 round trip use this one text, so their times all cover the same
// string.
const char16_t* kText = u"The quick brown fox jumps over the lazy dog, again and again.";

void BM_UnicodeStringCopy(benchmark::State& state) {
  Vesk::UnicodeString s(kText);
  for (auto _ : state) {
    // Each pass copies into a fresh local that is destroyed at the end of the pass, so the time is
    // one copy plus its release.
    Vesk::UnicodeString c = s;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_UnicodeStringCopy);

void BM_StdU16StringCopy(benchmark::State& state) {
  std::u16string s(kText);
  for (auto _ : state) {
    // The standard peer: a std::u16string copy duplicates the characters on every pass.
    std::u16string c = s;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_StdU16StringCopy);

void BM_UnicodeStringConcat(benchmark::State& state) {
  Vesk::UnicodeString a(u"left part "), b(u"right part");
  for (auto _ : state) {
    Vesk::UnicodeString c = a + b;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_UnicodeStringConcat);

void BM_Utf8RoundTrip(benchmark::State& state) {
  Vesk::UnicodeString s(kText);
  for (auto _ : state) {
    std::string u = Vesk::UnicodeToUTF8(s.view());
    // Passing the decoded result to DoNotOptimize keeps both conversions, to UTF-8 and back,
    // inside the timed pass.
    benchmark::DoNotOptimize(Vesk::UTF8ToUnicode(u));
  }
}
BENCHMARK(BM_Utf8RoundTrip);

}  // namespace
