// The script properties of tasks, files, directories and selections, read from expressions.
#include "Tarnic/uclsXMLScriptingGeneratedExpressionFunctions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "IdentReg/IdentRegTestSupport.h"
#include "Tarnic/TarnicTestSupport.h"
#include "Tarnic/uclsFileSelectionManager.h"
#include "Tarnic/uclsXmlScriptingTaskInfo.h"
#include "TestTempDir.h"

namespace Vesk {
namespace {

using IdentRegTest::Evaluate;
using Tarnic::Testing::Utf8;

// The fixture holds a temporary directory with sub/data.csv of five bytes, the generated getter
// functions registered on Root, and a selection of the directories and files under Dir.
class GeneratedGetters : public Testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::create_directories(Dir / "sub");
    WriteFile("sub/data.csv", "1,2,3");
    Tarnic::TRegInfo Names;
    InitGeneratedRegNames(Names);
    // The same InitGeneratedRegNames list that the names test indexes is passed in for
    // registration.
    RegisterGeneratedObjectFunctions(Root.R, *Root.STR, Names);
    TFileSelectionTemplate* T = Manager->AddRoot();
    Manager->AddFileMaskMatch(Manager->AddDirectoryMaskMatch(T, {}, {}, u"*\\"_us), {}, {}, u"*"_us);
    Selection = Manager->ProcessRootDirectory(T, true, U(Dir.string()), nullptr);
  }

  template <class T>
  T Read(const char16_t* Code, TBaseType VType) {
    return Evaluate<T>(Root.R, UnicodeString(Code), VType);
  }
  // The message of what reading Code raises.
  std::string Fails(const char16_t* Code) {
    try {
      Read<UnicodeString>(Code, bxUnicodeString);
    } catch (const Exception& E) {
      return Utf8(E.ClassName()) + ": " + E.what();
    }
    return "(nothing raised)";
  }

  IdentRegTest::TRootRegister Root;
  std::unique_ptr<TFileSelectionManager> Manager = New<TFileSelectionManager>();
  std::unique_ptr<TFileSelection> Selection;
};

TEST_F(GeneratedGetters, NamesComeInRegistrationOrder) {
  Tarnic::TRegInfo Names;
  InitGeneratedRegNames(Names);
  EXPECT_EQ(Utf8(Names.RecNames[0]), "Description");
  EXPECT_EQ(Utf8(Names.RecNames[7]), "Path");
  EXPECT_EQ(Utf8(Names.RecNames[19]), "Directoryname");
  EXPECT_EQ(Utf8(Names.RecNames[26]), "IsEmpty");
}

TEST_F(GeneratedGetters, FilesDirectoriesAndSelectionsAnswerTheirMembers) {
  ASSERT_TRUE(Selection);
  // Both wrappers belong to the selection; pointing them at the first directory and its first file
  // makes sub and data.csv the active entries.
  TInPlace<TFileSelectionFile> File(Selection.get());
  TInPlace<TFileSelectionDirectory> Directory(Selection.get());
  Directory.SetActiveDirectory(Selection->FirstDirectory());
  File.SetActiveFile(Selection->FirstDirectory()->RecFirstFile);
  // The constants F, D and S bind the objects to their script types, so F.Path and the like
  // resolve to the generated getters.
  Root.R.AddConstant(u"F"_us, &File, Root.STR->GetTFile(TFile::StaticClass()));
  Root.R.AddConstant(u"D"_us, &Directory, Root.STR->GetTDirectory(TDirectory::StaticClass()));
  Root.R.AddConstant(u"S"_us, Selection.get(), Root.STR->GetTFileSelection(TFileSelection::StaticClass()));

  const std::string Base = Dir.string();
  struct {
    const char16_t* Code;
    std::string Expected;
  } Texts[] = {{u"F.Path", Base + "\\sub\\data.csv"},
               {u"F.Filename", "data.csv"},
               {u"F.Extension", ".csv"},
               {u"F.RelativePath", "sub\\data.csv"},
               {u"F.DirectoryPath", Base + "\\sub"},
               {u"F.RelativeDirectoryPath", "sub"},
               {u"D.Path", Base + "\\sub"},
               {u"D.Directoryname", "sub"},
               {u"D.RelativePath", "sub"}};
  for (auto& T : Texts)
    EXPECT_EQ(Utf8(Read<UnicodeString>(T.Code, bxUnicodeString)), T.Expected) << Utf8(T.Code);
  // data.csv holds 1,2,3, which is five bytes.
  EXPECT_EQ(Read<uint64_t>(u"F.FileSize", bxUInt64), 5u);
  EXPECT_EQ(Read<uint32_t>(u"F.Attributes", bxUInt32), 0x80u);
  EXPECT_EQ(Read<uint32_t>(u"D.Attributes", bxUInt32), 0x10u);
  // LastWriteTime must equal what the wrapper reports directly, while the creation and access
  // times are only checked to be nonzero.
  EXPECT_EQ(Read<uint64_t>(u"F.LastWriteTime", bxUInt64), File.LastWriteTime());
  EXPECT_GT(Read<uint64_t>(u"D.CreationTime", bxUInt64), 0u);
  EXPECT_GT(Read<uint64_t>(u"F.LastAccessTime", bxUInt64), 0u);
  EXPECT_TRUE(Read<bool>(u"S.HasExtendedFileData", bxBoolean));
  EXPECT_FALSE(Read<bool>(u"S.IsEmpty", bxBoolean));
}

TEST_F(GeneratedGetters, AMissingOrMistypedReceiverIsRefusedByName) {
  TInPlace<TFileSelectionDirectory> Directory(Selection.get());
  // A task wrapper with no instance, used as the Idle case.
  TInPlace<TTask> TaskWithoutInstance(nullptr);
  // Wrong is a directory registered under the file type, so the getter's class check refuses it.
  Root.R.AddConstant(u"Wrong"_us, &Directory, Root.STR->GetTFile(TFile::StaticClass()));
  Root.R.AddConstant(u"Nobody"_us, static_cast<TObject*>(nullptr), Root.STR->GetTTask(TTask::StaticClass()));
  Root.R.AddConstant(u"Idle"_us, &TaskWithoutInstance, Root.STR->GetTTask(TTask::StaticClass()));
  // The message names the generated getter class and the reason for refusing.
  EXPECT_EQ(Fails(u"Nobody.Description"),
            "ESelfReference: TTaskGetDescriptionFunction: instance is not assigned");
  EXPECT_EQ(
      Fails(u"Wrong.Path"),
      "ESelfReference: TFileGetPathFunction: instance is of class \"TFileSelectionDirectory\" instead of a "
      "subclass of \"TFile\"");
  // What the object's own getter raises passes through.
  EXPECT_EQ(Fails(u"Idle.Name"), "EXmlTaskManager: Invalid task");
  // The root directory of a selection keeps no extended data.
  Root.R.AddConstant(u"Top"_us, &Directory, Root.STR->GetTDirectory(TDirectory::StaticClass()));
  // This Directory was never given an active directory: Path yields Dir itself, while Attributes
  // raises the selection manager's error.
  EXPECT_EQ(Utf8(Read<UnicodeString>(u"Top.Path", bxUnicodeString)), Dir.string());
  try {
    Read<uint32_t>(u"Top.Attributes", bxUInt32);
    // ADD_FAILURE marks the case where no exception escaped.
    ADD_FAILURE() << "nothing raised";
  } catch (const EFileSelectionManager& E) {
    EXPECT_STREQ(E.what(), "Invalid operation: no active directory");
  }
}

}  // namespace
}  // namespace Vesk
