// The data modules from loaded programs, each against a peer in the same run (PeerRatio.h):
// - "Index.FindValue" over a 100,000-key case-insensitive string mapping, one lookup per step of a
//   ForLoop, against the same loop running a plain "Execute" assignment of the same key text (the
//   ratio is per iteration; both loops build the key the same way);
// - "LinkedList.MergeSort" of 100,000 script objects (a list built once, shuffled back into its first
//   order before each sort by relinking it in the built order), against std::stable_sort of the same
//   keys; the comparisons the sort asked for are counted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "CodeUnits/uregUnitsRegistration.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "PeerRatio.h"
#include "ProgramLoading.h"
#include "Tarnic/Loaders/uclsHeadlessHost.h"
#include "Tarnic/Loaders/uclsProgramLoader.h"
#include "Tarnic/uclsXMLScriptingGeneratedExpressionFunctions.h"
#include "Utils/uclsMessageLoop.h"
#include "Utils/uclsVarRecIndexes.h"

namespace Vesk {
namespace {

namespace fs = std::filesystem;

constexpr int cKeys = 100000;

fs::path BenchRoot() {
  const char* Dir = std::getenv("MORVANE_BENCH_DIR");
  fs::path P = (Dir && *Dir ? fs::path(Dir) : fs::temp_directory_path()) / "morvane-datamodules-bench";
  fs::create_directories(P);
  return P;
}

// The batch run's loader with a second host variable, M (the mapping).
struct TLoading : Bench::TProgramLoading {
  TResultCache MappingCache;
  PResultCache MappingSlot = &MappingCache;
  std::unique_ptr<TMappingCaseInSensitiveUnicodeStringToUnicodeString> Mapping =
      New<TMappingCaseInSensitiveUnicodeStringToUnicodeString>();

  TLoading() {
    MappingCache.RecValue.VObject = Mapping.get();
    MappingCache.RecValue.VType = bxObject;
    MappingCache.RecValueStatus = sOk;
    Globals.AddLocal(u"M"_us, &MappingSlot, Globals.GetDataTypeInfo(u"TObject"_us), {sOk, sNoValue});
  }
  ~TLoading() { Loader.reset(); }  // programs go before the mapping they name

  TProgramOutput Load(const std::string& Name, const std::string& Text) {
    const fs::path File = BenchRoot() / Name;
    std::ofstream(File) << Text;
    TProgramOutput Output;
    Loader->Load(U(File.string()), U(BenchRoot().string()), Output);
    return Output;
  }
};

TLoading& Loading() {
  static TLoading L;
  return L;
}

const char* const cHead = R"~(<?xml version="1.0" encoding="UTF-8"?>
<P:Program xmlns:P="urn:morvane:packages" xmlns="urn:morvane:script" xmlns:I="urn:morvane:script-index"
    xmlns:L="urn:morvane:script-linkedlist">
)~";

std::string Loop(const std::string& Statement) {
  return std::string(cHead) + R"~(  <Variables><Variable Identifier="V" Type="string" Init="''"/></Variables>
  <Block>
    <ForLoop Indexer="i" From="1" To=")~" +
         std::to_string(cKeys) + R"~(">
      )~" +
         Statement + R"~(
    </ForLoop>
    <Execute Statement="Out := Length(V)"/>
  </Block>
</P:Program>
)~";
}

void IndexFindValueLoop(benchmark::State& State) {
  TLoading& L = Loading();
  // The keys are "k1" .. "k100000"; the loops look them up written in upper case.
  const TProgramOutput Fill = L.Load(
      "fill.xml",
      Loop(
          R"~(<I:Index.MapValue Index="M" Key="'k' + IntToStr(i)" Value="IntToStr(i)" Flags="NoErrorOnExist"/>)~"));
  Fill.RecProgram->Execute();
  const TProgramOutput Find =
      L.Load("find.xml", Loop(R"~(<I:Index.FindValue Index="M" Key="'K' + IntToStr(i)" Value="V"/>)~"));
  const TProgramOutput Assign =
      L.Load("assign.xml", Loop(R"~(<Execute Statement="V := 'K' + IntToStr(i)"/>)~"));
  Bench::RunAgainstPeer(
      State, cKeys, [&] { Find.RecProgram->Execute(); }, [&] { Assign.RecProgram->Execute(); });
  Find.RecProgram->Execute();
  if (L.OutCache.RecValue.VInt32 != 6) State.SkipWithError("the last lookup missed");  // "100000"
}
BENCHMARK(IndexFindValueLoop)->UseManualTime()->Unit(benchmark::kMillisecond);

// 100,000 objects with keys in a fixed pseudo-random order (many equal keys), built into a list once
// per run of the program and sorted; the build alone is timed too, so that the sort's share is the
// difference.
std::string SortProgram(bool Sort) {
  std::string P = std::string(cHead) + R"~(  <Type>
    <DataClass.Forwarded Identifier="TNode"/>
    <DataClass Identifier="TNode">
      <Field Identifier="Key" DataType="int32"/>
      <Field Identifier="Next" Type="TNode"/>
    </DataClass>
  </Type>
  <Variables>
    <Variable Identifier="Head" Type="TNode"/>
    <Variable Identifier="Tail" Type="TNode"/>
    <Variable Identifier="N" Type="TNode"/>
  </Variables>
  <Block>
    <ForLoop Indexer="i" From="1" To=")~" +
                  std::to_string(cKeys) +
                  R"~(">
      <Execute Statement="N := TNode.Create"/>
      <Execute Statement="N.Key := (i * 7919) mod 1000"/>
      <L:LinkedList.LinkUp Head="Head" Tail="Tail" Item="N" TailLinkStatement="Tail.Next := Item as TNode"/>
    </ForLoop>
)~";
  if (Sort)
    P +=
        R"~(    <L:LinkedList.MergeSort ItemType="TNode" Head="Head" Next="Item.Next" IsInOrder="ItemA.Key &lt;= ItemB.Key"
        LinkUp="ItemA.Next := ItemB"/>
)~";
  P += R"~(    <L:LinkedList.Iterate Head="Head" ItemType="TNode" RunningItem="R" Next="R.Next">
      <Execute Statement="Out := R.Key"/>
    </L:LinkedList.Iterate>
  </Block>
</P:Program>
)~";
  return P;
}

void LinkedListMergeSort(benchmark::State& State) {
  TLoading& L = Loading();
  const TProgramOutput Sorted = L.Load("sort.xml", SortProgram(true));
  const TProgramOutput Built = L.Load("build.xml", SortProgram(false));
  std::vector<int32_t> Keys(cKeys);
  for (int I = 0; I < cKeys; ++I) Keys[std::size_t(I)] = int32_t((int64_t(I + 1) * 7919) % 1000);
  double Build = 1e300;
  for (int K = 0; K < 2; ++K) {
    const double Start = Bench::ThreadSeconds();
    Built.RecProgram->Execute();
    Build = std::min(Build, Bench::ThreadSeconds() - Start);
  }
  Bench::RunAgainstPeer(
      State, cKeys, [&] { Sorted.RecProgram->Execute(); },
      [&] {
        std::vector<int32_t> Copy = Keys;
        std::stable_sort(Copy.begin(), Copy.end());
        benchmark::DoNotOptimize(Copy.data());
      });
  if (L.OutCache.RecValue.VInt32 != 999) State.SkipWithError("the list did not end at the largest key");
  State.counters["build_s"] = Build;
  State.counters["n_log2_n"] = cKeys * std::log2(double(cKeys));
}
BENCHMARK(LinkedListMergeSort)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Vesk
