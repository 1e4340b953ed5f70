// Walking a directory tree with a file selection template, beside two plain walks of the same tree:
// a recursion over readdir that keeps the names it takes (the tight peer), and nftw (which also
// stats every entry).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <ftw.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Tarnic/uclsFileSelectionManager.h"

namespace Vesk {
namespace {

// 40 directories of two levels, 250 files each (10,000 files), half of them ".txt".
class TTree {
 public:
  // mkdtemp replaces the trailing XXXXXX in Template's buffer with a unique suffix and creates
  // that directory; Root keeps a copy of the path.
  TTree() {
    namespace fs = std::filesystem;
    std::string Template = (fs::temp_directory_path() / "morvane-bench-XXXXXX").string();
    Root = ::mkdtemp(Template.data());
    // Each D makes Root/dD and then Root/dD/inner, so 2 x 20 = 40 directories; an odd F gives
    // ".txt", so 125 of each directory's 250 files and 5,000 of the 10,000 files match.
    for (int D = 0; D < 20; ++D)
      for (const char* Sub : {"", "/inner"}) {
        const std::string Dir = Root + "/d" + std::to_string(D) + Sub;
        fs::create_directories(Dir);
        for (int F = 0; F < 250; ++F)
          std::ofstream(Dir + "/f" + std::to_string(F) + (F % 2 ? ".txt" : ".bin"));
      }
  }
  // Runs at program exit for the static in Tree() and removes every file made above.
  ~TTree() { std::filesystem::remove_all(Root); }
  std::string Root;
};

// Built on the first call only; every benchmark then walks the same tree.
const TTree& Tree() {
  static const TTree T;
  return T;
}

void BM_FileSelectionWalk(benchmark::State& State) {
  auto Manager = New<TFileSelectionManager>();
  TFileSelectionTemplate* Root = Manager->AddRoot();
  // The directory mask match hangs under Root and the file mask match hangs under it, with the
  // masks shown.
  Manager->AddFileMaskMatch(Manager->AddDirectoryMaskMatch(Root, {}, {}, u"*\\"_us), {}, {}, u"*.txt"_us);
  const UnicodeString Path = U(Tree().Root);
  int64_t Files = 0;
  for (auto _ : State) {
    // Each iteration walks the whole tree from Path, and DoNotOptimize keeps the result alive.
    auto Selection = Manager->ProcessRootDirectory(Root, false, Path, nullptr);
    benchmark::DoNotOptimize(Selection.get());
    ++Files;
  }
  // Counts all 10,000 files of each walk, not only the 5,000 taken, as both peers do, so items per
  // second compare across the three benchmarks.
  State.SetItemsProcessed(Files * 10000);
}
BENCHMARK(BM_FileSelectionWalk)->Unit(benchmark::kMillisecond);

// Returning 0 lets nftw go on; only regular files (FTW_F) whose path contains ".txt" are counted,
// in a counter kept across walks.
int CountTxt(const char* Path, const struct stat*, int Type, struct FTW*) {
  static int Count = 0;
  if (Type == FTW_F && std::strstr(Path, ".txt")) benchmark::DoNotOptimize(++Count);
  return 0;
}

// FTW_PHYS keeps nftw from following symbolic links, and 16 bounds how many directories it holds
// open at once.
void BM_NftwWalk(benchmark::State& State) {
  int64_t Files = 0;
  for (auto _ : State) {
    ::nftw(Tree().Root.c_str(), &CountTxt, 16, FTW_PHYS);
    ++Files;
  }
  State.SetItemsProcessed(Files * 10000);
}
BENCHMARK(BM_NftwWalk)->Unit(benchmark::kMillisecond);

void ReaddirWalk(const std::string& Dir, std::vector<std::string>& Taken) {
  DIR* D = ::opendir(Dir.c_str());
  if (!D) return;
  while (const dirent* E = ::readdir(D)) {
    // Skips "." and ".." only: a leading dot followed by the end of the name, or by a second dot
    // and then the end.
    if (E->d_name[0] == '.' && (!E->d_name[1] || (E->d_name[1] == '.' && !E->d_name[2]))) continue;
    const std::size_t N = std::strlen(E->d_name);
    // Directories are told apart by d_type alone, with no stat; N > 4 asks for a name longer than
    // ".txt", so "f1.txt" (N = 6) is compared from its third character.
    if (E->d_type == DT_DIR) ReaddirWalk(Dir + "/" + E->d_name, Taken);
    else if (N > 4 && std::strcmp(E->d_name + N - 4, ".txt") == 0) Taken.emplace_back(E->d_name, N);
  }
  ::closedir(D);
}

void BM_ReaddirWalk(benchmark::State& State) {
  int64_t Files = 0;
  for (auto _ : State) {
    // A fresh vector each iteration, so growing it and copying the names are part of the timed
    // cost.
    std::vector<std::string> Taken;
    ReaddirWalk(Tree().Root, Taken);
    benchmark::DoNotOptimize(Taken.data());
    ++Files;
  }
  State.SetItemsProcessed(Files * 10000);
}
BENCHMARK(BM_ReaddirWalk)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Vesk
