// "FileSelection.Create" run from a loaded program over 50,000 files with a two-level mask template
// (every directory, "*.txt" in each), beside the manager's own walk of the same tree with the same
// template, and find -name '*.txt'; then "FileSelection.Iterate" over the selection with one counting
// statement. Each program iteration ends with the selection freed by an owning iteration, so the
// create figure includes that (as a script pays it). The tree is made once in $MORVANE_BENCH_DIR (else
// the temporary directory): 100 directories with an inner one, 250 files in each, half of them ".txt".
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "CodeEval/uclsExpressionObjects.h"
#include "CodeUnits/uregUnitsRegistration.h"
#include "ConstantOperand.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "ProgramLoading.h"
#include "Tarnic/Loaders/uclsHeadlessHost.h"
#include "Tarnic/Loaders/uclsProgramLoader.h"
#include "Tarnic/ProcessItems/uclsFileManagementProcessItems.h"
#include "Tarnic/uclsFileSelectionManager.h"
#include "Tarnic/uclsXMLScriptingGeneratedExpressionFunctions.h"
#include "Utils/uclsMessageLoop.h"

namespace Vesk {
namespace {

namespace fs = std::filesystem;
using Bench::Constant;

constexpr int cFiles = 50000;
constexpr int cTxtFiles = cFiles / 2;

fs::path BenchRoot() {
  static const fs::path Root = [] {
    const char* Dir = std::getenv("MORVANE_BENCH_DIR");
    fs::path P = (Dir && *Dir ? fs::path(Dir) : fs::temp_directory_path()) / "morvane-fileselection-bench";
    fs::create_directories(P);
    return P;
  }();
  return Root;
}

const fs::path& Tree() {
  static const fs::path Root = [] {
    const fs::path P = BenchRoot() / "tree";
    const fs::path Done = BenchRoot() / "tree.done";  // beside the tree, which holds the files alone
    if (!fs::exists(Done)) {
      fs::remove_all(P);
      for (int D = 0; D < cFiles / 500; ++D)
        for (const char* Sub : {"", "/inner"}) {
          const fs::path Dir = P / ("d" + std::to_string(D) + Sub);
          fs::create_directories(Dir);
          for (int F = 0; F < 250; ++F)
            std::ofstream(Dir / ("f" + std::to_string(F) + (F % 2 ? ".txt" : ".bin")));
        }
      std::ofstream(Done) << "";
    }
    return P;
  }();
  return Root;
}

enum TProgramKind { pkEmpty, pkCreate, pkCreateAndIterate };

// The program: the walk, then (when asked) a counting iteration, and an owning iteration that frees the
// selection; the empty one runs only the statements around them, so that what a run of a program costs
// by itself (the report it begins and ends: its dispatch thread) can be told from the statements.
// The root is written with "/" (scripts may), so no escaping is needed.
std::string Program(TProgramKind Kind) {
  if (Kind == pkEmpty)
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<P:Program xmlns:P="urn:morvane:packages" xmlns="urn:morvane:script">
  <Variables><Variable Identifier="Count" Type="Integer"/></Variables>
  <Block>
    <Execute Statement="Count := 0"/>
    <Execute Statement="Out := Count"/>
  </Block>
</P:Program>
)";
  const bool Count = Kind == pkCreateAndIterate;
  std::string P = R"(<?xml version="1.0" encoding="UTF-8"?>
<P:Program xmlns:P="urn:morvane:packages" xmlns="urn:morvane:script"
    xmlns:F="urn:morvane:script-filemanagement">
  <Variables>
    <Variable Identifier="Sel" Type="TFileSelection"/>
    <Variable Identifier="Count" Type="Integer"/>
  </Variables>
  <Block>
    <F:FileSelection.Create Path="')" +
                  Tree().string() + R"('" FileSelection="Sel" ExtendedFileData="1 = 2">
      <F:Directory.MaskMatch Mask="*\"><F:File.MaskMatch Mask="*.txt"/></F:Directory.MaskMatch>
    </F:FileSelection.Create>
    <Execute Statement="Count := 0"/>
)";
  if (Count)
    P += R"(    <F:FileSelection.Iterate FileSelection="Sel" OwnsFileSelection="1 = 2">
      <F:File><Execute Statement="Count := Count + 1"/></F:File>
    </F:FileSelection.Iterate>
)";
  P += R"(    <F:FileSelection.Iterate FileSelection="Sel"/>
    <Execute Statement="Out := Count"/>
  </Block>
</P:Program>
)";
  return P;
}

// The loader, with the runs of the three programs.
struct TLoading : Bench::TProgramLoading {
  void Run(benchmark::State& State, TProgramKind Kind) {
    const fs::path File = BenchRoot() / ("program" + std::to_string(Kind) + ".xml");
    std::ofstream(File) << Program(Kind);
    TProgramOutput Output;
    Loader->Load(U(File.string()), U(BenchRoot().string()), Output);
    for (auto _ : State) Output.RecProgram->Execute();
    if (Kind == pkCreateAndIterate && OutCache.RecValue.VInt32 != cTxtFiles)
      State.SkipWithError("files missed");
    State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * cFiles);
  }
};

TLoading& Loading() {
  static TLoading L;
  return L;
}

void EmptyProgram(benchmark::State& State) { Loading().Run(State, pkEmpty); }
BENCHMARK(EmptyProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

void FileSelectionCreateStatement(benchmark::State& State) { Loading().Run(State, pkCreate); }
BENCHMARK(FileSelectionCreateStatement)->Unit(benchmark::kMillisecond)->UseRealTime();

void FileSelectionCreateAndIterateStatements(benchmark::State& State) {
  Loading().Run(State, pkCreateAndIterate);
}
BENCHMARK(FileSelectionCreateAndIterateStatements)->Unit(benchmark::kMillisecond)->UseRealTime();

// The statement alone, made by hand with the same template, outside a program run (which begins and
// ends a report each time); the selection it makes is freed at once.
void FileSelectionCreateItem(benchmark::State& State) {
  auto Manager = New<TFileSelectionManager>();
  TFileSelectionTemplate* Root = Manager->AddRoot();
  Manager->AddFileMaskMatch(Manager->AddDirectoryMaskMatch(Root, {}, {}, u"*\\"_us), {}, {}, u"*.txt"_us);
  TBoxedValue Path, Extended;
  Path.SetUnicodeString(U(Tree().string()));
  Extended.VBoolean = false;
  Extended.VType = bxBoolean;
  TResultCache Selection, File, Directory;
  PResultCache SelectionSlot = &Selection, FileSlot = &File, DirectorySlot = &Directory;
  auto Item =
      New<TFileSelectionCreateProcessItem>(nullptr, Manager.get(), Root, Constant(Path), Constant(Extended),
                                           &SelectionSlot, &FileSlot, &DirectorySlot);
  for (auto _ : State) {
    Item->Execute();
    std::unique_ptr<TObject> Made(Selection.RecValue.VObject);
    ClearResultCache(Selection);
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * cFiles);
}
BENCHMARK(FileSelectionCreateItem)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same template built by hand and walked by the manager; the selection is freed at once.
void ManagerWalk(benchmark::State& State) {
  auto Manager = New<TFileSelectionManager>();
  TFileSelectionTemplate* Root = Manager->AddRoot();
  Manager->AddFileMaskMatch(Manager->AddDirectoryMaskMatch(Root, {}, {}, u"*\\"_us), {}, {}, u"*.txt"_us);
  const UnicodeString Path = U(Tree().string());
  for (auto _ : State)
    benchmark::DoNotOptimize(Manager->ProcessRootDirectory(Root, false, Path, nullptr).get());
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * cFiles);
}
BENCHMARK(ManagerWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

void FindNameTxt(benchmark::State& State) {
  const std::string Command = "find '" + Tree().string() + "' -name '*.txt' >/dev/null";
  for (auto _ : State)
    if (std::system(Command.c_str()) != 0) State.SkipWithError("find failed");
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * cFiles);
}
BENCHMARK(FindNameTxt)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace Vesk
