// Script exceptions on the path of a batch run: a program file loaded and run as morvane runs it (the
// position trace installed, the program on the worker thread), each round 2,000 exceptions raised 200
// calls deep and caught at the top, against the same calls returning normally (PeerRatio.h). Rounds
// are timed in the processor time of the process, since the script runs on the worker thread.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "PeerRatio.h"
#include "Platform/Core/SysUtils.h"
#include "SmokeRun.h"
#include "Tarnic/uclsScriptStackTrace.h"
#include "Zolvane/uclsEngineBatchProgram.h"

namespace {

using namespace Vesk;

constexpr int cExceptions = 2000;
constexpr int cDepth = 200;

// Calls Down cDepth levels deep, cExceptions times, each call in a TryExcept; at the bottom the
// program raises, or returns as its peer does.
std::string Program(bool Raising) {
  return "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'>\n"
         "<Variables><Variable Identifier='Caught' Type='Integer'/></Variables>\n"
         "<Procedures>\n"
         "  <ProcedureHeader Identifier='Down'>\n"
         "    <Parameters><Parameter Identifier='n' Type='Integer'/></Parameters>\n"
         "  </ProcedureHeader>\n"
         "  <Implementation Identifier='Down'><Block><Choose>\n"
         "    <When Expression='n &gt; 1'><Execute Statement='Down(n - 1)'/></When>\n"
         "    <Otherwise>" +
         std::string(Raising ? "<Raise Expression=\"Exception.Create('deep')\"/>"
                             : "<Execute Statement='Caught := Caught - 1'/>") +
         "</Otherwise>\n"
         "  </Choose></Block></Implementation>\n"
         "</Procedures>\n"
         "<Block><Execute Statement='Caught := 0'/><ForLoop Indexer='i' From='1' To='" +
         std::to_string(cExceptions) +
         "'>\n"
         "  <TryExcept>\n"
         "    <Try><Execute Statement='Down(" +
         std::to_string(cDepth) +
         ")'/></Try>\n"
         "    <Except><On Identifier='E' ClassType='Exception'>\n"
         "      <Execute Statement='Caught := Caught + 1'/>\n"
         "    </On></Except>\n"
         "  </TryExcept>\n"
         "</ForLoop>\n"
         "<Raise Expression=\"Exception.Create('a call went wrong')\" Condition='Caught &lt;&gt; " +
         std::to_string(Raising ? cExceptions : -cExceptions) +
         "'/></Block>\n"
         "</P:Program>\n";
}

void BM_ScriptExceptionAgainstNormalReturn(benchmark::State& State) {
  std::string dir = (std::filesystem::temp_directory_path() / "ExceptionBench-XXXXXX").string();
  if (!::mkdtemp(dir.data())) return State.SkipWithError("no temporary directory");
  // As a batch run does before it loads: errors carry their script positions.
  InstallScriptStackTrace();
  TEngineBatchProgram raising(TEngineBatchProgram::ProgramFileLoader());
  TEngineBatchProgram returning(TEngineBatchProgram::ProgramFileLoader());
  for (const bool r : {true, false}) {
    const std::string file = dir + (r ? "/raising.xml" : "/returning.xml");
    std::ofstream(file) << Program(r);
    (r ? raising : returning).Load(U(file), u""_us);
  }
  std::filesystem::remove_all(dir);
  try {
    Bench::RunAgainstPeer(
        State, cExceptions, [&] { raising.Execute({}); }, [&] { returning.Execute({}); },
        Bench::ProcessSeconds);
  } catch (const Exception& E) {
    return State.SkipWithError(E.what());
  }
  State.SetItemsProcessed(State.iterations() * cExceptions);
}
BENCHMARK(BM_ScriptExceptionAgainstNormalReturn)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(Bench::FixedIterations(5));

}  // namespace
