// The file-system statements against the system's own tools: "CopyFile" of a 256 MB file against cp,
// and "Directory.Iterate" over 50,000 files against find -type f. The files are made once, in
// $MORVANE_BENCH_DIR (else the temporary directory), and removed at the end.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CodeEval/uclsExpressionObjects.h"
#include "ConstantOperand.h"
#include "Tarnic/ProcessItems/uclsSysUtilsProcessItems.h"

namespace Vesk {
namespace {

namespace fs = std::filesystem;
using Bench::Constant;

// 256 << 20 is 268,435,456 bytes. BigFile writes it as 256 blocks of 1 << 20 bytes, so the size
// must stay a whole count of blocks.
constexpr std::size_t cCopySize = 256u << 20;
constexpr int cWalkFiles = 50000;

// The directory is worked out and created once, on the first call. Later calls return the same
// path even if MORVANE_BENCH_DIR changes.
fs::path BenchRoot() {
  static const fs::path Root = [] {
    const char* Dir = std::getenv("MORVANE_BENCH_DIR");
    fs::path P = (Dir && *Dir ? fs::path(Dir) : fs::temp_directory_path()) / "morvane-sysutils-bench";
    fs::create_directories(P);
    return P;
  }();
  return Root;
}

const fs::path& BigFile() {
  static const fs::path File = [] {
    const fs::path P = BenchRoot() / "big.bin";
    // A file found on disk is kept only if its size is exactly cCopySize. Otherwise the stream
    // truncates it and writes it anew.
    if (!fs::exists(P) || fs::file_size(P) != cCopySize) {
      std::ofstream Out(P, std::ios::binary);
      std::vector<char> Block(1 << 20);
      for (std::size_t I = 0; I < Block.size(); ++I) Block[I] = static_cast<char>(I * 131 + 7);
      for (std::size_t I = 0; I < cCopySize / Block.size(); ++I) {
        Block[0] = static_cast<char>(I);  // no two blocks alike
        Out.write(Block.data(), static_cast<std::streamsize>(Block.size()));
      }
    }
    return P;
  }();
  return File;
}

// 50,000 files in 100 directories of 500.
const fs::path& Tree() {
  static const fs::path Root = [] {
    const fs::path P = BenchRoot() / "tree";
    // The mark lies beside the tree, so that the tree holds the files alone.
    const fs::path Done = BenchRoot() / "tree.done";
    // The marker is written only after every file of every directory exists. A run cut short
    // leaves no marker, so the next run removes the partial tree and builds it again.
    if (!fs::exists(Done)) {
      fs::remove_all(P);
      for (int D = 0; D < cWalkFiles / 500; ++D) {
        const fs::path Sub = P / ("d" + std::to_string(D));
        fs::create_directories(Sub);
        for (int F = 0; F < 500; ++F) std::ofstream(Sub / ("file" + std::to_string(F) + ".txt")) << "x";
      }
      std::ofstream(Done) << "";
    }
    return P;
  }();
  return Root;
}

// Wraps a narrow path or pattern as a constant provider, the form in which the statements below
// take their arguments.
TComPtr<IValueProvider> Text(const std::string& S) {
  TBoxedValue V;
  V.SetUnicodeString(U(S));
  return Constant(V);
}
TComPtr<IValueProvider> Flag(bool B) {
  TBoxedValue V;
  V.VBoolean = B;
  V.VType = bxBoolean;
  return Constant(V);
}

// Counts its own executions. Attached as the per-file body of the directory iteration, it counts
// one for each file visited.
class TCount : public TInterfacedObject, public IProcessItem {
  VESK_CLASS(TCount, TInterfacedObject)
 public:
  void Execute() override { ++Count; }
  int64_t Count = 0;
};

void CopyFileStatement(benchmark::State& State) {
  const fs::path Target = BenchRoot() / "copy.bin";
  auto Item = New<TCopyFileProcessItem>(Text(BigFile().string()), Text(Target.string()), Flag(false));
  for (auto _ : State) Item->Execute();
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(cCopySize));
  fs::remove(Target);
}
// Real time is used because the work is disk I/O and, for cp, a child process whose CPU time is
// not this thread's.
BENCHMARK(CopyFileStatement)->Unit(benchmark::kMillisecond)->UseRealTime();

void CopyFileWithCp(benchmark::State& State) {
  const fs::path Target = BenchRoot() / "copy.bin";
  // Single quotes keep each path one shell word even when it holds spaces.
  const std::string Command = "cp '" + BigFile().string() + "' '" + Target.string() + "'";
  for (auto _ : State)
    if (std::system(Command.c_str()) != 0) State.SkipWithError("cp failed");
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(cCopySize));
  fs::remove(Target);
}
BENCHMARK(CopyFileWithCp)->Unit(benchmark::kMillisecond)->UseRealTime();

void DirectoryIterateStatement(benchmark::State& State) {
  TResultCache Info;
  PResultCache Slot = &Info;
  auto Item = New<TDirectoryIterateProcessItem>(nullptr, Text(Tree().string()), Flag(true), Text("*"), &Slot);
  auto Count = New<TCount>();
  Item->FileProcessItems()->AddItem(TComPtr<IProcessItem>(Count.Get()));
  for (auto _ : State) Item->Execute();
  // The tree root holds only the 100 subdirectories, so the count reaches 50,000 per pass only if
  // the walk descends into them. Count adds up over all passes: for example, 3 iterations must
  // give 150,000.
  if (Count->Count != static_cast<int64_t>(State.iterations()) * cWalkFiles)
    State.SkipWithError("files missed");
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * cWalkFiles);
}
BENCHMARK(DirectoryIterateStatement)->Unit(benchmark::kMillisecond)->UseRealTime();

void DirectoryIterateWithFind(benchmark::State& State) {
  // Sending find's list of 50,000 paths to /dev/null keeps printing them out of the measured time.
  const std::string Command = "find '" + Tree().string() + "' -type f >/dev/null";
  for (auto _ : State)
    if (std::system(Command.c_str()) != 0) State.SkipWithError("find failed");
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * cWalkFiles);
}
BENCHMARK(DirectoryIterateWithFind)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace Vesk
