// The identifier register: registering functions (start-up registers some two thousand names) and
// looking names up, half of them present and half not, as the parser does for every designator.
#include <benchmark/benchmark.h>

#include <vector>

#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Platform/Core/SysUtils.h"

using namespace Vesk;

namespace {

constinit const TParameterInfo cOneInt[] = {{u"X"_us, bxInt32, u"Int32"_us, pikInput}};
constinit const TFunctionClass cFunctionClass{u"TBenchFunction"_us, cOneInt, 1, true, bxInt32,
                                              &MakeFunction<TTypedFunctionValueProvider<bxInt32>>};

std::vector<UnicodeString> Names(const char16_t* Prefix, int Count) {
  std::vector<UnicodeString> V;
  V.reserve(Count);
  for (int i = 0; i < Count; ++i) V.push_back(UnicodeString(Prefix) + IntToStr(i));
  return V;
}

// 10^4 functions into a fresh root register that holds the standard types; making the register (its
// parser builds the grammar tables) and freeing it are timed apart, in BM_CreateRegister.
void BM_RegisterFunctions(benchmark::State& State) {
  const int Count = static_cast<int>(State.range(0));
  const std::vector<UnicodeString> Functions = Names(u"Function", Count);
  for (auto _ : State) {
    State.PauseTiming();
    auto R = New<TIdentifierRegister>(nullptr, TCodeParsingOptions{});
    auto STR = New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
    R->SetSTR(STR.get());
    State.ResumeTiming();
    for (const UnicodeString& N : Functions) R->AddFunction(N, cFunctionClass);
    benchmark::DoNotOptimize(R->Count());
    State.PauseTiming();
    R.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * Count);
}
BENCHMARK(BM_RegisterFunctions)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CreateRegister(benchmark::State& State) {
  for (auto _ : State) {
    TIdentifierRegister R(nullptr, {});
    auto STR = New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
    R.SetSTR(STR.get());
    benchmark::DoNotOptimize(R.Count());
  }
}
BENCHMARK(BM_CreateRegister)->Unit(benchmark::kMillisecond);

// 10^6 look-ups through the parser's entry point, alternating hits and misses.
void BM_LookUp(benchmark::State& State) {
  constexpr int Registered = 10000;
  TIdentifierRegister R(nullptr, {});
  const std::vector<UnicodeString> Functions = Names(u"Function", Registered);
  for (const UnicodeString& N : Functions) R.AddFunction(N, cFunctionClass);
  const std::vector<UnicodeString> Misses = Names(u"Missing", Registered);
  int64_t Found = 0;
  for (auto _ : State) {
    for (int i = 0; i < 1000000; ++i) {
      const UnicodeString& N = (i & 1) ? Misses[i % Registered] : Functions[i % Registered];
      TIdentifierInfoHandle Self = nullptr, Info = nullptr;
      bool Consumes = false;
      Found += IdentifierInfoFound(R.FindIdentifierInfo(nullptr, N, 1, ipkNormal, Self, Info, Consumes));
    }
  }
  benchmark::DoNotOptimize(Found);
  State.SetItemsProcessed(State.iterations() * 1000000);
}
BENCHMARK(BM_LookUp)->Unit(benchmark::kMillisecond);

}  // namespace
