// Task runs of loaded programs whose tasks form one chain of dependencies, as the batch run executes
// them (loading is not timed; one iteration is one ExecuteTasks with every task initialized, ordered,
// executed and finalized):
// - TaskChainAddedInInit: N tasks, each adding the next as a dependency in its Init part, the first one
//   the only root;
// - TaskChainOfRoots: N root tasks listed in chain order, each adding the one before it in its Init
//   part, so that every dependency reaches a task that already requires others.
// Each task checks in its Execute part that it runs after all the tasks it requires; "ns/task" is the
// time per task and should stay about the same from 1,000 to 10,000 tasks.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "PeerRatio.h"
#include "ProgramLoading.h"

namespace Vesk {
namespace {

namespace fs = std::filesystem;

fs::path BenchRoot() {
  const char* Dir = std::getenv("MORVANE_BENCH_DIR");
  fs::path P = (Dir && *Dir ? fs::path(Dir) : fs::temp_directory_path()) / "morvane-taskchain-bench";
  fs::create_directories(P);
  return P;
}

Bench::TProgramLoading& Loading() {
  static Bench::TProgramLoading L;
  return L;
}

TProgramOutput Load(const std::string& Name, const std::string& Text) {
  const fs::path File = BenchRoot() / Name;
  std::ofstream(File) << Text;
  TProgramOutput Output;
  Loading().Loader->Load(U(File.string()), U(BenchRoot().string()), Output);
  return Output;
}

// Task i (1-based) executes as the Order-th task: Out counts the tasks executed before it.
std::string ChainTask(int I, int Required, int Order) {
  std::string T = "    <Task Identifier=\"T" + std::to_string(I) + "\">";
  if (Required) T += "<Init><Task.AddDependency Task=\"T" + std::to_string(Required) + "\"/></Init>";
  return T + "<Block><Execute Statement=\"Out := Out + 1\" Condition=\"Out = " + std::to_string(Order - 1) +
         "\"/></Block></Task>\n";
}

// Forward: T1 is the root and requires T2, which requires T3 ...; TN executes first.
// Of roots: T1 .. TN are roots in that order and Ti requires T(i-1); T1 executes first.
std::string ChainProgram(int N, bool OfRoots) {
  std::string P = R"~(<?xml version="1.0" encoding="UTF-8"?>
<P:Program xmlns:P="urn:morvane:packages" xmlns="urn:morvane:script">
  <Procedures>
)~";
  for (int I = 1; I <= N; ++I)
    P += OfRoots ? ChainTask(I, I - 1, I) : ChainTask(I, I < N ? I + 1 : 0, N - I + 1);
  P += "  </Procedures>\n  <Block>\n    <Execute Statement=\"Out := 0\"/>\n    <ExecuteTasks>\n";
  for (int I = 1; I <= (OfRoots ? N : 1); ++I)
    P += "      <Task Identifier=\"T" + std::to_string(I) + "\"/>\n";
  return P + "    </ExecuteTasks>\n  </Block>\n</P:Program>\n";
}

void RunChain(benchmark::State& State, bool OfRoots) {
  const int N = int(State.range(0));
  const TProgramOutput Program =
      Load(std::string(OfRoots ? "roots-" : "chain-") + std::to_string(N) + ".xml", ChainProgram(N, OfRoots));
  if (!Program.RecProgram) {
    State.SkipWithError("the program did not load");
    return;
  }
  double Seconds = 0;
  for (auto _ : State) {
    const double Start = Bench::ThreadSeconds();
    Program.RecProgram->Execute();
    const double Round = Bench::ThreadSeconds() - Start;
    State.SetIterationTime(Round);
    Seconds += Round;
    if (Loading().OutCache.RecValue.VInt32 != N) {
      State.SkipWithError("a task ran out of its dependency order");
      return;
    }
  }
  State.counters["ns/task"] = Seconds * 1e9 / (double(State.iterations()) * N);
}

void TaskChainAddedInInit(benchmark::State& State) { RunChain(State, false); }
void TaskChainOfRoots(benchmark::State& State) { RunChain(State, true); }

BENCHMARK(TaskChainAddedInInit)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(TaskChainOfRoots)->Arg(1000)->Arg(3000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Vesk
