// File selections over a directory tree in a temporary directory: templates of masks, expressions and
// name lists, what a walk keeps, tags, progress and abort, extended data, sorting and merging.
#include "Tarnic/uclsFileSelectionManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Tarnic/TarnicTestSupport.h"
#include "TestTempDir.h"

namespace Vesk {
namespace {

using Tarnic::Testing::Condition;
using Tarnic::Testing::Utf8;
using Tarnic::Testing::Value;

template <class F>
std::string Raised(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return Utf8(e.ClassName()) + ": " + e.what();
  }
  return "(nothing raised)";
}

// A value that a function computes when read.
class TLambdaValue : public TBaseValueProvider {
  VESK_CLASS(TLambdaValue, TBaseValueProvider)
  using TBaseValueProvider::GetValue;
  TLambdaValue(TBaseType VType, std::function<TProviderResult(TBoxedValue&)> F)
      : FVType(VType), FF(std::move(F)) {}
  TBaseType GetVType() override { return FVType; }
  TProviderResult GetValue(TBoxedValue& V) override { return FF(V); }

 private:
  TBaseType FVType;
  std::function<TProviderResult(TBoxedValue&)> FF;
};

TComPtr<IValueProvider> Kind(std::function<uint32_t()> F) {
  return TComPtr<IValueProvider>(New<TLambdaValue>(bxUInt32, [F](TBoxedValue& V) {
                                   StoreInBox<bxUInt32>(V, F());
                                   return sOk;
                                 }).Get());
}

class TRecordingProgress : public TInterfacedObject, public IFileSelectionProgress {
  VESK_CLASS(TRecordingProgress, TInterfacedObject)
  std::function<void(const char*, bool&)> OnProgress;
  int Files = 0, Directories = 0, NoBrowse = 0;
  void FileProgress(bool& Abort) override {
    ++Files;
    if (OnProgress) OnProgress("file", Abort);
  }
  void DirectoryProgress(bool& Abort) override {
    ++Directories;
    if (OnProgress) OnProgress("directory", Abort);
  }
  void DirectoryNoBrowseProgress(bool& Abort) override {
    ++NoBrowse;
    if (OnProgress) OnProgress("nobrowse", Abort);
  }
};

// The tree every test walks:
//   a.txt b.log .hidden src/{main.cpp util.h deep/{x.cpp notes.txt}} docs/readme.txt empty/
class FileSelectionTest : public Testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Files of the root come both before and after the directories, in creation order.
    WriteFile("b.log", "b.log");
    for (const char* D : {"src/deep", "docs", "empty"}) std::filesystem::create_directories(Dir / D);
    for (const char* F : {"a.txt", ".hidden", "src/main.cpp", "src/util.h", "src/deep/x.cpp",
                          "src/deep/notes.txt", "docs/readme.txt"})
      WriteFile(F, F);
    Root = Manager->AddRoot();
  }

  UnicodeString RootPath() const { return U(Dir.string()); }

  std::unique_ptr<TFileSelection> Walk(bool Extended = false, IFileSelectionProgress* Progress = nullptr) {
    return Manager->ProcessRootDirectory(Root, Extended, RootPath(), Progress);
  }

  // Every kept entry by relative path, sorted; directories end with "\".
  static std::vector<std::string> Entries(TFileSelection& S) {
    S.SetSorted(true);
    std::vector<std::string> R;
    std::function<void(TDirectoryRecord*, TFileRecord*)> Add = [&](TDirectoryRecord* D, TFileRecord* F) {
      for (; F; F = F->RecNext) R.push_back(Utf8(S.GetRelativeFilePath(F)));
      for (; D; D = D->RecNext) {
        R.push_back(Utf8(S.GetRelativeDirectoryPath(D)) + "\\");
        Add(D->RecFirstSubDirectory, D->RecFirstFile);
      }
    };
    Add(S.FirstDirectory(), S.FirstFile());
    return R;
  }

  std::unique_ptr<TFileSelectionManager> Manager = New<TFileSelectionManager>();
  TFileSelectionTemplate* Root = nullptr;
};

using TStrings = std::vector<std::string>;

TEST_F(FileSelectionTest, AnEmptyTemplateListsTheRootOnlyAndSelectsNothing) {
  auto Progress = New<TRecordingProgress>();
  auto S = Walk(false, Progress.Get());
  ASSERT_TRUE(S);
  EXPECT_TRUE(S->IsEmpty());
  EXPECT_FALSE(S->HasExtendedFileData());
  EXPECT_EQ(Progress->Directories, 3);  // src, docs, empty: every root sub-directory, no deeper
  EXPECT_EQ(Progress->Files, 0);
}

TEST_F(FileSelectionTest, MasksSelectByNameAndCarryDirectoryNodesDeeper) {
  struct {
    const char* DirectoryMask;  // nullptr: the file mask applies at the root
    const char* FileMask;
    TStrings Expected;
  } Cases[] = {
      {nullptr, "*.txt", {"a.txt"}},
      {nullptr, "*", {".hidden", "a.txt", "b.log"}},
      // A directory mask is matched against the path below where the node became active, and retried.
      {"*\\", "*.cpp", {"src\\", "src\\main.cpp", "src\\deep\\", "src\\deep\\x.cpp"}},
      // src\ only begins to match deep paths: src is entered but its own files are not taken.
      {"src\\deep\\", "*", {"src\\", "src\\deep\\", "src\\deep\\notes.txt", "src\\deep\\x.cpp"}},
      // Scripts may write "/" as well.
      {"src/deep/", "*.cpp", {"src\\", "src\\deep\\", "src\\deep\\x.cpp"}},
      // Groups are on: either of two names. A matched directory with nothing kept below it is left out.
      {"(docs|src)\\", "*.txt", {"docs\\", "docs\\readme.txt"}},
      {"nothing\\", "*", {}},
  };
  for (auto& C : Cases) {
    Manager = New<TFileSelectionManager>();
    Root = Manager->AddRoot();
    TChildItemsDirectoryNode* Parent = Root;
    if (C.DirectoryMask) Parent = Manager->AddDirectoryMaskMatch(Root, {}, {}, U(C.DirectoryMask));
    Manager->AddFileMaskMatch(Parent, {}, {}, U(C.FileMask));
    auto S = Walk();
    ASSERT_TRUE(S);
    EXPECT_EQ(Entries(*S), C.Expected) << (C.DirectoryMask ? C.DirectoryMask : "") << " " << C.FileMask;
  }
}

TEST_F(FileSelectionTest, IncludeContinueOnMatchAndEnabledDecideWhatIsTaken) {
  // Excluding: a first item that matches *.log without including stops the later ones.
  TFileParameterValueProviders Exclude;
  Exclude.RecInclude = Value<bxBoolean>(false);
  Manager->AddFileMaskMatch(Root, Exclude, {}, u"*.log"_us);
  // A disabled item is skipped entirely.
  TFileParameterValueProviders Disabled;
  Disabled.RecEnabled = Value<bxBoolean>(false);
  Manager->AddFileMaskMatch(Root, Disabled, {}, u"*.txt"_us);
  Manager->AddFileMaskMatch(Root, {}, {}, u"?.*"_us);
  // A later match that does not include never undoes an inclusion.
  Manager->AddFileMaskMatch(Root, Exclude, {}, u"a.*"_us);
  auto S = Walk();
  EXPECT_EQ(Entries(*S), (TStrings{"a.txt"}));

  // Parameters are read when each walk starts: the same template walks differently.
  bool Enable = false;
  TFileParameterValueProviders Switch;
  Switch.RecEnabled = Condition([&] { return Enable; });
  Manager->AddFileMaskMatch(Root, Switch, {}, u"*.log"_us);
  EXPECT_EQ(Entries(*Walk()), (TStrings{"a.txt"}));
  Enable = true;
  EXPECT_EQ(Entries(*Walk()), (TStrings{"a.txt"}));  // the exclusion of *.log comes first and stops
}

TEST_F(FileSelectionTest, ListsMatchNamesWithoutAsciiCaseAndApplyOneLevelOnly) {
  TListDirectoryNode* List = Manager->AddDirectoryListMatch(Root);
  TListItemDirectoryNode* Src = Manager->AddDirectoryListItemMatch(List, {}, {}, u"SRC"_us);
  Manager->AddFileMaskMatch(Src, {}, {}, u"*.h"_us);
  // The same name twice: both entries apply, in declaration order.
  TListItemDirectoryNode* Again = Manager->AddDirectoryListItemMatch(List, {}, {}, u"src"_us);
  TListMatchFileItem* Files = Manager->AddFileListMatch(Again);
  Manager->AddFileListFile(Files, {}, {}, u"MAIN.CPP"_us);
  Manager->AddFileListFile(Files, {}, {}, u"x.cpp"_us);  // lies one level deeper: not reached
  // A list entry below a list entry is the second level.
  TListDirectoryNode* Inner = Manager->AddDirectoryListMatch(Src);
  Manager->AddFileMaskMatch(Manager->AddDirectoryListItemMatch(Inner, {}, {}, u"Deep"_us), {}, {},
                            u"*.txt"_us);
  EXPECT_EQ(Entries(*Walk()),
            (TStrings{"src\\", "src\\main.cpp", "src\\util.h", "src\\deep\\", "src\\deep\\notes.txt"}));
}

TEST_F(FileSelectionTest, ADirectoryIsKeptWhenSomethingBelowItIsOrAMatchAsksForIt) {
  TListDirectoryNode* List = Manager->AddDirectoryListMatch(Root);
  TDirectoryParameterValueProviders Always;
  Always.RecAlwaysIncludeDirectoryOnMatch = Value<bxBoolean>(true);
  Manager->AddDirectoryListItemMatch(List, Always, {}, u"empty"_us);
  Manager->AddFileMaskMatch(Manager->AddDirectoryListItemMatch(List, {}, {}, u"docs"_us), {}, {},
                            u"*.none"_us);
  EXPECT_EQ(Entries(*Walk()), (TStrings{"empty\\"}));
}

TEST_F(FileSelectionTest, ExpressionsReadTheEntryThroughTheManagersObjects) {
  // Match "docs" only, without retrying deeper; record what the file expression sees of each file.
  TBaseMatchDirectoryNode* Docs = Manager->AddDirectoryExpressionMatch(
      Root, {}, {},
      Kind([&] { return Manager->DirectoryObj()->Directoryname() == u"docs"_us ? mkMatchThis : mkNone; }));
  std::set<std::string> Seen;
  auto Record = Condition([&] {
    TFileSelectionManagerFile* F = Manager->FileObj();
    Seen.insert(Utf8(F->RelativePath()) + "|" + Utf8(F->RelativeDirectoryPath()) + "|" +
                Utf8(F->Extension()) + "|" + std::to_string(F->FileSize()));
    return F->Filename() == u"readme.txt"_us;
  });
  Manager->AddFileExpressionMatch(Docs, {}, {}, Record);
  // Files of the root are listed before and after sub-directories: their paths must be the root's.
  Manager->AddFileExpressionMatch(Root, {}, {}, Record);
  EXPECT_EQ(Entries(*Walk()), (TStrings{"docs\\", "docs\\readme.txt"}));
  EXPECT_EQ(Seen, (std::set<std::string>{".hidden||.hidden|7", "a.txt||.txt|5", "b.log||.log|5",
                                         "docs\\readme.txt|docs|.txt|15"}));
  // After the walk the objects describe nothing.
  EXPECT_EQ(Raised([&] { Manager->FileObj()->Path(); }),
            "EFileSelectionManager: Invalid operation: no active file");
  EXPECT_EQ(Raised([&] { Manager->DirectoryObj()->Directoryname(); }),
            "EFileSelectionManager: Invalid operation: no active directory");
}

TEST_F(FileSelectionTest, ParametersAndExpressionsThatFailStopTheWalkNamingWhat) {
  struct {
    std::function<void()> Build;
    const char* Message;
  } Cases[] = {
      {[&] { Manager->AddDirectoryExpressionMatch(Root, {}, {}, Value<bxUInt32>(4)); },
       "EFileSelectionManager: TExpressionMatchDirectoryNode: error acquiring Expression"},
      {[&] { Manager->AddFileExpressionMatch(Root, {}, {}, Tarnic::Testing::NoValue(bxBoolean)); },
       "EFileSelectionManager: TExpressionMatchFileItem: error acquiring Expression"},
      {[&] {
         TFileParameterValueProviders P;
         P.RecInclude = Tarnic::Testing::NoValue(bxBoolean);
         Manager->AddFileMaskMatch(Root, P, {}, u"*"_us);
       },
       "EFileSelectionManager: TMaskMatchFileItem: error acquiring Include"},
      {[&] {
         TDirectoryParameterValueProviders P;
         P.RecTaggingEnabled = Tarnic::Testing::NoValue(bxBoolean);
         Manager->AddDirectoryListItemMatch(Manager->AddDirectoryListMatch(Root), P, {}, u"src"_us);
       },
       "EFileSelectionManager: TListDirectoryNode: error acquiring TaggingEnabled"},
  };
  for (auto& C : Cases) {
    Manager = New<TFileSelectionManager>();
    Root = Manager->AddRoot();
    C.Build();
    EXPECT_EQ(Raised([&] { Walk(); }), C.Message);
  }
  Manager = New<TFileSelectionManager>();
  Root = Manager->AddRoot();
  EXPECT_EQ(Raised([&] { Manager->ProcessRootDirectory(Root, false, u"/no/such/root"_us, nullptr); }),
            "EOSError: System Error.  Code: 3.\r\nThe system cannot find the path specified.");
}

TEST_F(FileSelectionTest, FilesAndDirectoriesShareTagPositionsInWalkOrder) {
  const int32_t Code = Root->TagIndex(u"Code"_us);
  const int32_t Text = Root->TagIndex(u"Text"_us);
  EXPECT_EQ(Root->TagIndex(u"CODE"_us), Code);  // the first spelling's index
  EXPECT_EQ(Root->TagCount(), 2);
  TBaseMatchDirectoryNode* Src = Manager->AddDirectoryMaskMatch(Root, {}, {Code}, u"src\\"_us);
  Manager->AddFileMaskMatch(Src, {}, {Code}, u"*.cpp"_us);
  Manager->AddFileMaskMatch(Src, {}, {Code, Text}, u"main.*"_us);
  Manager->AddFileMaskMatch(Src, {}, {}, u"*.h"_us);
  auto S = Walk();
  ASSERT_TRUE(S);
  // Records in walk order: main.cpp and util.h in listing order, then src itself (after its content).
  std::vector<std::pair<std::string, int32_t>> Tagged;
  for (TFileRecord* F = S->FirstDirectory()->RecFirstFile; F; F = F->RecNext)
    Tagged.emplace_back(Utf8(F->RecName), F->RecTagIndex);
  EXPECT_EQ(S->FirstDirectory()->RecTagIndex, 1);
  ASSERT_EQ(Tagged.size(), 2u);
  for (auto& [Name, Index] : Tagged) EXPECT_EQ(Index, Name == "util.h" ? -1 : 0) << Name;
  TBits* CodeBits = S->GetTagBits(u"code"_us);
  TBits* TextBits = S->GetTagBits(u"Text"_us);
  ASSERT_TRUE(CodeBits && TextBits);
  EXPECT_EQ(CodeBits->Size(), 2);
  EXPECT_TRUE(CodeBits->Bits(0) && CodeBits->Bits(1));
  EXPECT_EQ(TextBits->Size(), 1);  // grows only as far as its highest bit
  EXPECT_EQ(S->GetTagBits(u"Other"_us), nullptr);

  // The register lives while a selection holds it.
  TTagRegister* Register = Root->TagRegister();
  EXPECT_EQ(Register->RefCount(), 2);
  S.reset();
  EXPECT_EQ(Register->RefCount(), 1);
}

TEST_F(FileSelectionTest, ProgressCallbacksCanAbortAndUnreadableDirectoriesAreReported) {
  Manager->AddFileMaskMatch(Manager->AddDirectoryMaskMatch(Root, {}, {}, u"*\\"_us), {}, {}, u"*"_us);
  for (const char* Where : {"file", "directory"}) {
    auto Progress = New<TRecordingProgress>();
    Progress->OnProgress = [&](const char* What, bool& Abort) { Abort = std::string(What) == Where; };
    EXPECT_EQ(Walk(false, Progress.Get()), nullptr) << Where;
  }
  // Below docs, directories nested beyond the longest path the system opens (also for root).
  const std::string Long(250, 'n');
  std::vector<int> Fds{::open(Path("docs").c_str(), O_RDONLY | O_DIRECTORY)};
  for (int Level = 0; Level < 18; ++Level) {
    ASSERT_EQ(::mkdirat(Fds.back(), Long.c_str(), 0755), 0);
    Fds.push_back(::openat(Fds.back(), Long.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(Fds.back(), 0);
  }
  auto Progress = New<TRecordingProgress>();
  std::vector<std::string> NoBrowse;
  Progress->OnProgress = [&](const char* What, bool&) {
    if (std::string(What) == "nobrowse") NoBrowse.push_back(Utf8(Manager->DirectoryObj()->RelativePath()));
  };
  auto S = Walk(false, Progress.Get());
  for (std::size_t Level = Fds.size() - 1; Level > 0; --Level) {
    ::close(Fds[Level]);
    ::unlinkat(Fds[Level - 1], Long.c_str(), AT_REMOVEDIR);
  }
  ::close(Fds[0]);
  ASSERT_TRUE(S);
  ASSERT_EQ(NoBrowse.size(), 1u);
  EXPECT_EQ(NoBrowse[0].rfind("docs\\" + Long + "\\", 0), 0u);
  EXPECT_EQ(Entries(*S), (TStrings{"docs\\", "docs\\readme.txt", "src\\", "src\\main.cpp", "src\\util.h",
                                   "src\\deep\\", "src\\deep\\notes.txt", "src\\deep\\x.cpp"}));
}

// Links to directories are entered, but a link back to a directory on the walk's own path (here the
// root, reached from src/deep and again through docs/alias) is not listed again.
TEST_F(FileSelectionTest, ALinkCycleEndsAndOtherDirectoryLinksAreEntered) {
  std::filesystem::create_directory_symlink("../..", Dir / "src/deep/up");
  std::filesystem::create_directory_symlink("../src/deep", Dir / "docs/alias");
  Manager->AddFileMaskMatch(Manager->AddDirectoryMaskMatch(Root, {}, {}, u"*\\"_us), {}, {}, u"*"_us);
  auto Progress = New<TRecordingProgress>();
  auto S = Walk(false, Progress.Get());
  ASSERT_TRUE(S);
  EXPECT_EQ(Entries(*S), (TStrings{"docs\\", "docs\\readme.txt", "docs\\alias\\", "docs\\alias\\notes.txt",
                                   "docs\\alias\\x.cpp", "src\\", "src\\main.cpp", "src\\util.h",
                                   "src\\deep\\", "src\\deep\\notes.txt", "src\\deep\\x.cpp"}));
  // The two links back are reported as directories once each and are not a failed listing.
  EXPECT_EQ(Progress->NoBrowse, 0);
  EXPECT_EQ(Progress->Directories, 7);  // src docs empty deep alias, and up below each of the last two
}

// A walk started from a progress callback of another, each showing its entry through objects of its
// own: the outer walk's tag positions go on where they were, and its file object still shows its entry.
TEST_F(FileSelectionTest, AWalkInsideAnotherKeepsItsOwnTagPositionsAndEntry) {
  Manager->AddFileMaskMatch(Root, {}, {Root->TagIndex(u"t"_us)}, u"*"_us);  // the three root files
  TFileSelectionTemplate* Inner = Manager->AddRoot();
  Manager->AddFileMaskMatch(Inner, {}, {Inner->TagIndex(u"i"_us)}, u"*"_us);  // docs/readme.txt
  auto OuterFile = New<TFileSelectionManagerFile>();
  auto OuterDirectory = New<TFileSelectionManagerDirectory>();
  auto InnerFile = New<TFileSelectionManagerFile>();
  auto InnerDirectory = New<TFileSelectionManagerDirectory>();
  auto Progress = New<TRecordingProgress>();
  std::unique_ptr<TFileSelection> InnerSelection;
  std::string Before, After;
  // At the last root file two outer records are tagged already.
  Progress->OnProgress = [&](const char* What, bool&) {
    if (std::string(What) != "file" || Progress->Files != 3) return;
    Before = Utf8(OuterFile->Filename());
    InnerSelection =
        Manager->ProcessRootDirectory(Inner, false, Name("docs"), nullptr, *InnerFile, *InnerDirectory);
    After = Utf8(OuterFile->Filename());
  };
  auto S =
      Manager->ProcessRootDirectory(Root, false, RootPath(), Progress.Get(), *OuterFile, *OuterDirectory);
  ASSERT_TRUE(S && InnerSelection);
  std::set<int32_t> Positions;
  for (TFileRecord* F = S->FirstFile(); F; F = F->RecNext) Positions.insert(F->RecTagIndex);
  EXPECT_EQ(Positions, (std::set<int32_t>{0, 1, 2}));
  ASSERT_TRUE(InnerSelection->FirstFile());
  EXPECT_EQ(InnerSelection->FirstFile()->RecTagIndex, 0);
  EXPECT_FALSE(Before.empty());
  EXPECT_EQ(After, Before);
}

TEST_F(FileSelectionTest, SelectionObjectsGiveTheirPathsAndExtendedData) {
  Manager->AddFileMaskMatch(Manager->AddDirectoryMaskMatch(Root, {}, {}, u"src\\"_us), {}, {}, u"*.cpp"_us);
  Manager->AddFileMaskMatch(Root, {}, {}, u"b.log"_us);
  ASSERT_EQ(::chmod(Path("b.log").c_str(), 0444), 0);
  for (bool Extended : {false, true}) {
    auto S = Walk(Extended);
    S->SetSorted(true);
    TInPlace<TFileSelectionFile> File(S.get());
    TInPlace<TFileSelectionDirectory> Directory(S.get());
    File.SetActiveFile(S->FirstFile());
    const std::string RootText = Dir.string();
    EXPECT_EQ(Utf8(File.Path()), RootText + "\\b.log");
    EXPECT_EQ(Utf8(File.RelativePath()), "b.log");
    EXPECT_EQ(Utf8(File.RelativeDirectoryPath()), "");
    EXPECT_EQ(Utf8(File.DirectoryPath()), RootText);
    EXPECT_EQ(Utf8(Directory.Path()), RootText);  // no active directory: the root
    EXPECT_EQ(Utf8(Directory.Directoryname()), "");
    Directory.SetActiveDirectory(S->FirstDirectory());
    File.SetActiveFile(S->FirstDirectory()->RecFirstFile);
    EXPECT_EQ(Utf8(File.Path()), RootText + "\\src\\main.cpp");
    EXPECT_EQ(Utf8(File.RelativePath()), "src\\main.cpp");
    EXPECT_EQ(Utf8(Directory.RelativePath()), "src");
    if (!Extended) {
      EXPECT_EQ(Raised([&] { File.FileSize(); }),
                "EFileSelectionManager: No extended file data in selection");
      continue;
    }
    EXPECT_TRUE(S->HasExtendedFileData());
    EXPECT_EQ(File.FileSize(), 12u);
    EXPECT_EQ(File.Attributes(), 0x80u);  // a plain file
    EXPECT_EQ(Directory.Attributes(), 0x10u);
    EXPECT_GT(File.LastWriteTime(), 116444736000000000u);  // after 1970
    File.SetActiveFile(S->FirstFile());
    EXPECT_EQ(File.Attributes(), 0x1u);  // nobody may write it
  }
}

TEST_F(FileSelectionTest, MergingPairsEqualNamesAndKeepsOneSidedSubtrees) {
  // A = {x, Y/in.txt}, B = {X, z}
  auto MakeTree = [&](const char* Name, std::vector<const char*> Files) {
    std::filesystem::create_directories(Dir / Name);
    for (const char* F : Files) {
      std::filesystem::create_directories((Dir / Name / F).parent_path());
      WriteFile(std::string(Name) + "/" + F, "");
    }
    return U((Dir / Name).string());
  };
  const UnicodeString PathA = MakeTree("A", {"x", "Y/in.txt"});
  const UnicodeString PathB = MakeTree("B", {"z", "X"});
  Manager->AddFileMaskMatch(Manager->AddDirectoryMaskMatch(Root, {}, {}, u"*\\"_us), {}, {}, u"*"_us);
  Manager->AddFileMaskMatch(Root, {}, {}, u"*"_us);
  auto SA = Manager->ProcessRootDirectory(Root, false, PathA, nullptr);
  auto SB = Manager->ProcessRootDirectory(Root, false, PathB, nullptr);
  auto M = Manager->MergeFileSelections(SA.get(), SB.get());
  EXPECT_TRUE(SA->Sorted() && SB->Sorted());
  std::vector<std::string> Pairs;
  for (TFileMatchRecord* F = M->FirstFile(); F; F = F->RecNext)
    Pairs.push_back((F->RecSourceA ? Utf8(F->RecSourceA->RecName) : "-") + "/" +
                    (F->RecSourceB ? Utf8(F->RecSourceB->RecName) : "-"));
  EXPECT_EQ(Pairs, (TStrings{"x/X", "-/z"}));
  TDirectoryMatchRecord* Y = M->FirstDirectory();
  ASSERT_TRUE(Y);
  EXPECT_EQ(Y->RecNext, nullptr);
  EXPECT_TRUE(Y->RecSourceA && !Y->RecSourceB);
  ASSERT_TRUE(Y->RecFirstFile);
  EXPECT_TRUE(Y->RecFirstFile->RecSourceA && !Y->RecFirstFile->RecSourceB);
}

TEST(FileSelectionParts, TagIndexesMergeSortedWithoutDuplicates) {
  struct {
    TTagIndexes Dest, Src, Expected;
  } Cases[] = {
      {{}, {2, 5}, {2, 5}}, {{1}, {}, {1}}, {{0, 1}, {1, 2}, {0, 1, 2}}, {{3, 7}, {1, 3, 9}, {1, 3, 7, 9}}};
  for (auto& C : Cases) {
    MergeTagIndexes(C.Dest, C.Src);
    EXPECT_EQ(C.Dest, C.Expected);
  }
}

TEST(FileSelectionParts, TemplatesAndListItemsAreNeverMatchedAndCountsAreChecked) {
  auto Manager = New<TFileSelectionManager>();
  TFileSelectionTemplate* Root = Manager->AddRoot();
  TListItemDirectoryNode* Item =
      Manager->AddDirectoryListItemMatch(Manager->AddDirectoryListMatch(Root), {}, {}, u"a"_us);
  TTagIndexes Tags;
  bool DoContinue = true, Always = false;
  TDirectoryNodeQueue Dirs;
  TMatchFileLinkQueue Files;
  for (TMatchDirectoryNode* Node :
       {static_cast<TMatchDirectoryNode*>(Root), static_cast<TMatchDirectoryNode*>(Item)})
    EXPECT_EQ(Raised([&] { Node->Match({}, u"a"_us, Tags, nullptr, Dirs, Files, DoContinue, Always); }),
              "EFileSelectionManager: Invalid operation");
  auto Register = New<TTagRegister>();
  EXPECT_EQ(Raised([&] { Register->ReleaseRef(); }), "EFileSelectionManager: Invalid reference count");
  int32_t Index = -1;
  EXPECT_FALSE(Register->HasTagIndex(u"a"_us, Index));
  EXPECT_EQ(Register->TagIndex(u"a"_us), 0);
  EXPECT_EQ(Register->TagIndex(u"\u00C4"_us), 1);
  EXPECT_EQ(Register->TagIndex(u"\u00E4"_us), 2);  // only a to z fold
  EXPECT_TRUE(Register->HasTagIndex(u"A"_us, Index));
  EXPECT_EQ(Index, 0);
}

}  // namespace
}  // namespace Vesk
