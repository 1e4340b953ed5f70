// Format against snprintf for a typical report line, and the float and integer text on their own.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "Platform/Core/SysUtils.h"

namespace {

using namespace Vesk;

// Each round formats new numbers: the first round gives "Voltage=42 (3.14)" and the next
// "Voltage=43 (3.39)".
void BM_FormatLine(benchmark::State& state) {
  const UnicodeString name = u"Voltage";
  int32_t count = 42;
  double value = 3.14159;
  for (auto _ : state) {
    UnicodeString s = Format(u"%s=%d (%.2f)", {name, count, value});
    benchmark::DoNotOptimize(s);
    ++count;
    value += 0.25;
  }
}
BENCHMARK(BM_FormatLine);

// The std::string_view pattern picks the AnsiString overload of Format for the same line.
void BM_FormatLineAnsi(benchmark::State& state) {
  const AnsiString name = "Voltage";
  int32_t count = 42;
  double value = 3.14159;
  for (auto _ : state) {
    AnsiString s = Format(std::string_view("%s=%d (%.2f)"), {name, count, value});
    benchmark::DoNotOptimize(s);
    ++count;
    value += 0.25;
  }
}
BENCHMARK(BM_FormatLineAnsi);

// The peer writes into a fixed stack buffer, so it allocates nothing; both its result and the
// buffer go to DoNotOptimize so that neither write is dropped.
void BM_SnprintfLine(benchmark::State& state) {
  const char* name = "Voltage";
  int count = 42;
  double value = 3.14159;
  char buf[128];
  for (auto _ : state) {
    const int n = std::snprintf(buf, sizeof(buf), "%s=%d (%.2f)", name, count, value);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf);
    ++count;
    value += 0.25;
  }
}
BENCHMARK(BM_SnprintfLine);

// Growing the value by 0.01 % each round keeps its digits changing.
void BM_FloatToStr(benchmark::State& state) {
  double value = 1234.5678;
  for (auto _ : state) {
    UnicodeString s = FloatToStr(value);
    benchmark::DoNotOptimize(s);
    value *= 1.0001;
  }
}
BENCHMARK(BM_FloatToStr);

// The snprintf peer for FloatToStr, with 15 significant digits.
void BM_SnprintfG15(benchmark::State& state) {
  double value = 1234.5678;
  char buf[64];
  for (auto _ : state) {
    const int n = std::snprintf(buf, sizeof(buf), "%.15g", value);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf);
    value *= 1.0001;
  }
}
BENCHMARK(BM_SnprintfG15);

// The same text in every round, with both a fraction and an exponent.
void BM_StrToFloat(benchmark::State& state) {
  const UnicodeString text = u"1234.5678e-3";
  for (auto _ : state) benchmark::DoNotOptimize(StrToFloat(text));
}
BENCHMARK(BM_StrToFloat);

// v++ gives each round a different seven-digit number.
void BM_IntToStr(benchmark::State& state) {
  int64_t v = 1234567;
  for (auto _ : state) {
    UnicodeString s = IntToStr(v++);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_IntToStr);

}  // namespace
