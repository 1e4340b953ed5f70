// What a user of the command line waits for, as whole processes against a peer process run in the
// same benchmark, interleaved (one of each per repetition), so that both see the same machine load:
//
//   BM_EmptyProgramProcess     morvane -Execute -CloseOnTerminate on a program with an empty body,
//                              against lua5.4 on an empty chunk;
//   BM_LoopProcess             morvane -Execute -CloseOnTerminate on ForLoop k := 1 to 10^7 with
//                              Total := Total + (k * 3) mod 7, against the same loop in lua5.4;
//   BM_BigProgramLoadProcess   morvane -CloseAfterLoad on big-program.xml, against xmllint --noout.
//
// Each figure is the CPU time (user + system) of the child, with its minor page faults and peak
// resident size; "x_<peer>_min" and "x_<peer>_median" are the ratios of the minima and of the medians.
// A peer that is not installed leaves its ratio out (scripts/setup.sh installs both).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BigProgramCorpus.h"
#include "PeerProcess.h"
#include "SmokeRun.h"

namespace Vesk {
namespace {

// Where the benchmark's temporary program file goes.
std::string TempDir() {
  const char* Dir = std::getenv("TMPDIR");
  return Dir && *Dir ? Dir : "/tmp";
}

// Runs Ours and Peer one after the other per repetition and reports both and their ratios.
void Compare(benchmark::State& State, const std::vector<std::string>& Ours,
             const std::vector<std::string>& Peer, const char* PeerName) {
  // A batch run: with a display morvane would show its window instead.
  for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(Name);
  std::vector<double> OurCpu, PeerCpu, OurFaults, OurRss, PeerFaults, PeerRss;
  for (auto _ : State) {
    const Bench::TProcessCost O = Bench::RunProcess(Ours);
    if (!O.Ran || O.ExitCode != 0) {
      State.SkipWithError("morvane did not run to a successful end");
      return;
    }
    OurCpu.push_back(O.CpuSeconds);
    OurFaults.push_back(double(O.MinorFaults));
    OurRss.push_back(double(O.PeakRssKiB));
    if (!Peer.empty()) {
      const Bench::TProcessCost P = Bench::RunProcess(Peer);
      if (P.Ran && P.ExitCode == 0) {
        PeerCpu.push_back(P.CpuSeconds);
        PeerFaults.push_back(double(P.MinorFaults));
        PeerRss.push_back(double(P.PeakRssKiB));
      }
    }
  }
  const Bench::TSpread O = Bench::SpreadOf(OurCpu);
  State.counters["cpu_ms_min"] = O.Min * 1e3;
  State.counters["cpu_ms_median"] = O.Median * 1e3;
  State.counters["faults"] = Bench::SpreadOf(OurFaults).Median;
  State.counters["peak_rss_MB"] = Bench::SpreadOf(OurRss).Median / 1024;
  if (PeerCpu.empty()) {
    State.SetLabel(std::string(PeerName) + " not installed: no ratio");
    return;
  }
  const Bench::TSpread P = Bench::SpreadOf(PeerCpu);
  const std::string Name(PeerName);
  State.counters[Name + "_cpu_ms_min"] = P.Min * 1e3;
  State.counters[Name + "_cpu_ms_median"] = P.Median * 1e3;
  State.counters[Name + "_faults"] = Bench::SpreadOf(PeerFaults).Median;
  State.counters[Name + "_peak_rss_MB"] = Bench::SpreadOf(PeerRss).Median / 1024;
  State.counters["x_" + Name + "_min"] = O.Min / P.Min;
  State.counters["x_" + Name + "_median"] = O.Median / P.Median;
}

// Writes a program file for the benchmark; "" when it cannot.
std::string WriteProgram(const char* Name, const std::string& Text) {
  const std::string File = TempDir() + "/morvane-bench-" + Name + "-" + std::to_string(getpid()) + ".xml";
  std::FILE* F = std::fopen(File.c_str(), "w");
  if (!F) return {};
  std::fputs(Text.c_str(), F);
  std::fclose(F);
  return File;
}

void BM_EmptyProgramProcess(benchmark::State& State) {
  const std::string File = WriteProgram(
      "empty", "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'><Block/></P:Program>\n");
  if (File.empty()) {
    State.SkipWithError("cannot write the empty program");
    return;
  }
  const std::string Lua = Bench::FindProgram({"/usr/bin/lua5.4", "/usr/local/bin/lua5.4"});
  std::vector<std::string> Peer;
  if (!Lua.empty()) Peer = {Lua, "-e", ""};
  Compare(State, {MORVANE_EXECUTABLE, "-Execute", "-CloseOnTerminate", File}, Peer, "lua");
  std::remove(File.c_str());
}
BENCHMARK(BM_EmptyProgramProcess)->Iterations(Bench::FixedIterations(25))->Unit(benchmark::kMillisecond);

void BM_LoopProcess(benchmark::State& State) {
  constexpr long long Count = 10'000'000;
  const std::string File = WriteProgram(
      "loop",
      "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'>"
      "<Variables><Variable Identifier='Total' Type='Integer' Init='0'/></Variables><Block>"
      "<ForLoop Indexer='k' From='1' To='" +
          std::to_string(Count) +
          "'><Execute Statement='Total := Total + (k * 3) mod 7'/></ForLoop></Block></P:Program>\n");
  if (File.empty()) {
    State.SkipWithError("cannot write the loop program");
    return;
  }
  Compare(State, {MORVANE_EXECUTABLE, "-Execute", "-CloseOnTerminate", File}, Bench::LuaLoopCommand(Count),
          "lua");
  std::remove(File.c_str());
}
BENCHMARK(BM_LoopProcess)->Iterations(Bench::FixedIterations(7))->Unit(benchmark::kMillisecond);

void BM_BigProgramLoadProcess(benchmark::State& State) {
  const std::string File = Bench::CorpusPath();
  if (access(File.c_str(), R_OK) != 0) {
    State.SkipWithError("big-program.xml not found");
    return;
  }
  const std::string Xmllint = Bench::FindProgram({"/usr/bin/xmllint", "/usr/local/bin/xmllint"});
  std::vector<std::string> Peer;
  if (!Xmllint.empty()) Peer = {Xmllint, "--noout", File};
  Compare(State, {MORVANE_EXECUTABLE, "-CloseAfterLoad", File}, Peer, "xmllint");
}
BENCHMARK(BM_BigProgramLoadProcess)->Iterations(Bench::FixedIterations(15))->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Vesk
