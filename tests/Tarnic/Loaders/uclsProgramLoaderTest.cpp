// Program files from tests/scripts run end to end through the program loader and the headless host:
// report targets and pages, the configuration text, script functions, and the exact errors of
// malformed files.
#include "Tarnic/Loaders/uclsProgramLoader.h"

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <spawn.h>
#include <csignal>
#include <chrono>
#include <filesystem>

#include <cstring>
#include <thread>

#include "LoadErrorTestSupport.h"
#include "LoaderTestSupport.h"
#include "Tarnic/Loaders/uclsHeadlessHost.h"
#include "Tarnic/ProcessItems/uclsAdoProcessItems.h"
#include "Tarnic/ProcessItems/uclsMSXMLProcessItems.h"
#include "Tarnic/ProcessItems/uclsRegistryProcessItems.h"
#include "Tarnic/ProcessItems/uclsWindowsFirewallProcessItems.h"
#include "Tarnic/ProcessItems/uclsSysUtilsProcessItems.h"
#include "Tarnic/uclsFileSelectionManager.h"
#include "Tarnic/uclsXMLScriptingGeneratedExpressionFunctions.h"
#include "TestTempDir.h"
#include "Utils/uclsHandleTable.h"
#include "TypeLibs/utlbNetFw.h"
#include "Platform/Core/ComObj.h"
#include "Utils/uclsFirewall.h"
#include "Utils/uclsRegistryStore.h"
#include "Utils/uclsWindowUtils.h"
#include "Utils/uclsSystemCalls.h"

namespace Vesk::LoaderTesting {
namespace {

using ::testing::ElementsAre;
using Testing::MatchesGlob;

std::string Script(const char* Leaf) { return std::string(MORVANE_SOURCE_DIR) + "/tests/scripts/" + Leaf; }

class ProgramFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    Root.R.AddLocal(u"Out"_us, Out.Ref(), Root.R.GetDataTypeInfo(u"Integer"_us), {sOk, sNoValue});
    // The script properties of tasks, as the script world registers them.
    Tarnic::TRegInfo Names;
    InitGeneratedRegNames(Names);
    RegisterGeneratedObjectFunctions(Root.R, *Root.STR, Names);
    SysUtils::TRegInfo SysUtilsNames;
    InitSysUtilsRegNames(SysUtilsNames);
    RegisterSysUtilsObjectFunctions(Root.R, *Root.STR, SysUtilsNames);
    RegisterAdoTypes(*Root.STR);
    Root.R.AddLocal(u"Dir"_us, Dir.Ref(), Root.R.GetDataTypeInfo(u"UnicodeString"_us), {sOk, sNoValue});
    TScriptLoaderServices S;
    S.RecProcessBlockInitializer =
        MakeInterfaced<TDefaultProcessBlockInitializer, IProcessBlockInitializer>(TComPtr<IShowStatus>());
    S.RecGlobalIdentifierRegister = &Root.R;
    S.RecSTR = Root.STR.get();
    S.RecProcessingStateControl = TComPtr<IProcessingStateControl>(Host.Get());
    S.RecTaskSelectionControl = TComPtr<ITaskSelectionControl>(Host.Get());
    S.RecReportServices = TComPtr<IReportServices>(Host.Get());
    Loader = New<TProgramLoader>(S);
    Loader->Init();
  }
  // "" when the file loads, else the messages of the raised exception chain.
  std::string Load(const char* Leaf) {
    try {
      Loader->Load(U(Script(Leaf)), U(std::string(MORVANE_SOURCE_DIR) + "/tests/scripts"), Output);
      return "";
    } catch (const Exception& E) {
      return Testing::ChainText(E);
    }
  }

  IdentRegTest::TRootRegister Root;
  Tarnic::Testing::TVariable Out;
  Tarnic::Testing::TVariable Dir;  // a directory for the scripts that work on files
  TMessageLoop MessageLoop;
  TComPtr<THeadlessHost> Host = New<THeadlessHost>(MessageLoop);
  std::unique_ptr<TProgramLoader> Loader;
  TProgramOutput Output;
};

// The simple statements of the core list in a program file.
TEST_F(ProgramFiles, SimpleStatementsRunInAProgramFile) {
  ASSERT_EQ(Load("simple-statements.xml"), "");
  Output.RecProgram->Execute();
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 21);
}

// Task statements in a program file: descriptions, a dependency read through its TaskInfo variable,
// the iterations over it, an assertion and the marks.
TEST_F(ProgramFiles, TaskStatementsRunInAProgramFile) {
  ASSERT_EQ(Load("task-statements.xml"), "");
  Output.RecProgram->Execute();
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 1234);  // Fetch, Check with its iteration, never Broken, AfterExecute
}

// The fixture's host shows no status, as a batch run: the statements still load and run.
TEST_F(ProgramFiles, StatusStatementsRunWhereNobodyShowsTheStatus) {
  ASSERT_EQ(Load("status-statements.xml"), "");
  Output.RecProgram->Execute();
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 20);
}

// A base body and an override that calls it, and a virtual function with a body in each class.
TEST_F(ProgramFiles, VirtualMethodsRunTheBodyOfTheObjectsClass) {
  ASSERT_EQ(Load("virtual-overrides.xml"), "");
  Output.RecProgram->Execute();
  // base, derived (inherited + own), derived through a base variable; the function of each class
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 1121275);
}

// Objects of the script's classes are raised and caught by class; one that nobody handles fails the
// run with its class name.
TEST_F(ProgramFiles, ScriptObjectsAreRaisedAndCaughtByTheirClass) {
  ASSERT_EQ(Load("raise-objects.xml"), "");
  try {
    Output.RecProgram->Execute();
    ADD_FAILURE() << "the last raise was not handled";
  } catch (const EScriptRaisedObject& E) {
    EXPECT_EQ(ToUTF8(E.Message()), "Raised object of class TBadInput");
  }
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 73);
}

// The condition of Task.Iterate.* is asked for each related task, once the variable holds it.
TEST_F(ProgramFiles, TheConditionOfATaskIterationNamesTheIteratedTask) {
  ASSERT_EQ(Load("task-iterate-condition.xml"), "");
  Output.RecProgram->Execute();
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 13);
}

TEST_F(ProgramFiles, AProgramReportsToItsTargetsAndKeepsItsConfiguration) {
  ASSERT_EQ(Load("report-targets.xml"), "");
  EXPECT_EQ(ToUTF8(Output.RecConfigText), " mode=fast\n level=2 ");
  ASSERT_EQ(Output.RecReportTargets->GetCount(), 2);
  EXPECT_EQ(ToUTF8(Output.RecReportTargets->GetDescription(0)), "Main page");
  EXPECT_EQ(ToUTF8(Output.RecReportTargets->GetDescription(1)), "Log");
  Output.RecProgram->Execute();
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 42);
  EXPECT_THAT(Host->ReportLines(0), ElementsAre("started", "state=done"));
  EXPECT_THAT(Host->ReportLines(1), ElementsAre("to the journal"));
  // The loader serves the next load; a second run reports afresh.
  ASSERT_EQ(Load("report-targets.xml"), "");
  Output.RecProgram->Execute();
  EXPECT_THAT(Host->ReportLines(0), ElementsAre("started", "state=done"));
}

TEST_F(ProgramFiles, MalformedFilesFailWithFileLineAndColumn) {
  const struct {
    const char* File;
    const char* Error;
  } Cases[] = {
      {"malformed-unknown-element.xml", "*malformed-unknown-element.xml*line 4*NoSuchStatement*"},
      {"malformed-duplicate-target.xml",
       "*malformed-duplicate-target.xml*line 5*Report target main already exists*"},
      {"malformed-config-after-body.xml", "*malformed-config-after-body.xml*line 4*Config*"},
      {"malformed-unclosed.xml", "*malformed-unclosed.xml*"},
      {"malformed-library-twice.xml",
       "*malformed-library-twice.xml*line 5*Could not load library file: \"*libs/first.xml\"*Library file "
       "already loaded*"},
      {"malformed-library-identifier-twice.xml",
       "*Could not load library file: \"*libs/second.xml\"*Library identifier already in use: \"FIRST\"*"},
      {"malformed-library-content.xml",
       "*malformed-library-content.xml*line 3*Could not load library file: \"*libs/malformed.xml\"*"
       "libs/malformed.xml*line 3*"},
      {"malformed-library-task.xml",
       "*malformed-library-task.xml*line 3*Could not load library file: \"*libs/tasks-unresolved.xml\"*"
       "Error handling end of \"Library\"*tasks-unresolved.xml\" on line 5 and column 13 | Task \"Vacuum\" "
       "is not "
       "implemented"},
      {"malformed-use-not-imported.xml",
       "*malformed-use-not-imported.xml*line 3*Library Nowhere not imported*"},
      {"malformed-free.xml",
       "Error handling start of \"Free\" of namespace \"urn:morvane:script\" in file \"*/tests/scripts/"
       "malformed-free.xml\" on line 5 and column 48 | Free: either a expression or a identifier should be "
       "supplied"},
      {"malformed-task-finalization.xml",
       "Error handling start of \"Task.Hint\" of namespace \"urn:morvane:script\" in file "
       "\"*malformed-task-finalization.xml\" on line 6 and column * | This operation is not allowed within "
       "the "
       "finalization part of a task"},
      {"no-such-file.xml", "Could not open program file: \"*no-such-file.xml\"*cannot find the file*"},
  };
  for (const auto& C : Cases) {
    EXPECT_THAT(Load(C.File), WrappedAs(C.Error)) << C.File;
    EXPECT_FALSE(Output.RecProgram) << C.File;
  }
  // A failed load leaves the loader usable.
  EXPECT_EQ(Load("report-targets.xml"), "");
}

TEST_F(ProgramFiles, ALoopRunsToItsEnd) {
  ASSERT_EQ(Load("loop.xml"), "");
  Output.RecProgram->Execute();
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 3003);  // the sum of (k * 3) mod 7 for k = 1..1000
  EXPECT_THAT(Host->ReportLines(0), ElementsAre("loop done"));
}

// Library parts run in import order around the program and are finalized in reverse order.
TEST_F(ProgramFiles, LibrariesInitializeAndFinalizeAroundTheProgram) {
  ASSERT_EQ(Load("libraries.xml"), "");
  Output.RecProgram->Execute();
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 12345);
}

// A failing initialization skips the program but still finalizes the libraries initialized before it.
TEST_F(ProgramFiles, AFailingInitializationStillFinalizesTheInitializedLibraries) {
  ASSERT_EQ(Load("library-init-fails.xml"), "");
  EXPECT_THROW(Output.RecProgram->Execute(), Exception);
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 15);
}

// Tasks of the program and of its library run in one run; the host selects every root, or those it names.
TEST_F(ProgramFiles, TasksOfTheProgramAndItsLibraryRunAsTheHostSelects) {
  ASSERT_EQ(Load("tasks.xml"), "");
  Output.RecProgram->Execute();
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 1352469);  // Init Clean, Backup, Report, execute them, AfterExecute
  Host->SetSelection({u"report"_us});
  ASSERT_EQ(Load("tasks.xml"), "");
  Output.RecProgram->Execute();
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 13569);  // every Init runs before the selection
  // A task name that no declaration fills fails when the file ends, naming the file's position.
  EXPECT_THAT(Load("malformed-task-missing.xml"),
              WrappedAs("Error handling end of \"Program\" of namespace \"urn:morvane:packages\" in file "
                        "\"*malformed-task-missing.xml\" on line 10 and column 13 | Task \"Archive\" is not "
                        "implemented"));
  EXPECT_FALSE(Output.RecProgram);
}

// ---- the file-system and process module ------------------------------------------------------------------

class SysUtilsProgramFiles : public ProgramFiles {
 protected:
  void SetUp() override {
    ProgramFiles::SetUp();
    Temp.SetUp();
    ClearResultCache(*Dir.Slot);
    Dir.Slot->RecValue.SetUnicodeString(U(Temp.Dir.string()));
    Dir.Slot->RecValueStatus = sOk;
    auto Backend = MakeInterfaced<TMemoryServiceBackend, IServiceBackend>();
    auto* B = static_cast<TMemoryServiceBackend*>(Backend.Get());
    B->AddService(u"Spooler"_us, {u"Print Spooler"_us, {}, SERVICE_RUNNING, {}});
    B->AddService(u"Fax"_us, {u"Fax"_us, {}, SERVICE_STOPPED, {u"Spooler"_us}});
    Previous = SetServiceBackend(Backend);
  }
  void TearDown() override {
    SetServiceBackend(Previous);
    Output = TProgramOutput();
    Temp.TearDown();
  }
  struct TTemp : Testing::TempDirTest {
    using TempDirTest::Dir;
    using TempDirTest::ReadFile;
    using TempDirTest::SetUp;
    using TempDirTest::TearDown;
    using TempDirTest::WriteFile;
    void TestBody() override {}
  } Temp;
  TComPtr<IServiceBackend> Previous;
};

TEST_F(SysUtilsProgramFiles, TheModuleRunsFromAProgramFile) {
  Temp.WriteFile("a.txt", "alpha");
  ASSERT_EQ(Load("sysutils/statements.xml"), "");
  Output.RecProgram->Execute();
  EXPECT_EQ(Temp.ReadFile("x/y/b.txt"), "alpha");
  EXPECT_THAT(Host->ReportLines(0), ElementsAre("copied", "missing", "directory y", "file b.txt", "processed",
                                                "report/17", "exit 3", "running", "dependent Fax"));
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 7);
}

TEST_F(SysUtilsProgramFiles, MalformedElementsFailToLoad) {
  const struct {
    const char* File;
    const char* Error;
  } Cases[] = {
      {"sysutils/malformed-create-process.xml",
       "*malformed-create-process.xml\" on line 4*CreateProcess: An ApplicationName or a CommandLine or both "
       "should be supplied"},
      {"sysutils/malformed-control.xml", "*malformed-control.xml\" on line 4*Control*"},
      {"sysutils/malformed-mask-order.xml", "*malformed-mask-order.xml\" on line 6*Block*"},
      {"sysutils/malformed-iterate-order.xml", "*malformed-iterate-order.xml\" on line 6*DirectoryBlock*"},
      // the element's variable is not seen after it
      {"sysutils/malformed-scope.xml", "*malformed-scope.xml\" on line 5*Volume*"},
  };
  for (const auto& C : Cases) {
    EXPECT_THAT(Load(C.File), WrappedAs(C.Error)) << C.File;
    EXPECT_FALSE(Output.RecProgram) << C.File;
  }
}

// ---- the file selection module -----------------------------------------------------------------------

// The programs of tests/scripts/filemanagement over a small tree in Dir.
class FileManagementProgramFiles : public SysUtilsProgramFiles {
 protected:
  void SetUp() override {
    SysUtilsProgramFiles::SetUp();
    Root.R.AddEnumerationConstants(TypeInfo<TExpressionMatchKind>(), true);
    for (const char* D : {"src/deep", "docs", "other"}) std::filesystem::create_directories(Temp.Dir / D);
    for (const char* F :
         {"a.txt", "b.log", "c.dat", "src/main.cpp", "src/util.h", "src/deep/x.cpp", "src/deep/y.txt",
          "docs/readme.txt", "docs/logo.png", "other/z.txt", "ma/x", "ma/Y/q", "mb/X", "mb/z"}) {
      std::filesystem::create_directories((Temp.Dir / F).parent_path());
      Temp.WriteFile(F, F);
    }
    std::filesystem::create_directory_symlink(".", Temp.Dir / "other/loop");
  }
  std::vector<std::string> RunLines(const char* Leaf) {
    if (std::string Error = Load(Leaf); !Error.empty()) return {"load: " + Error};
    Output.RecProgram->Execute();
    return Host->ReportLines(0);
  }
};

TEST_F(FileManagementProgramFiles, ATemplateOfListsMasksAndExpressionsSelectsAndTags) {
  EXPECT_THAT(RunLines("filemanagement/template.xml"),
              ElementsAre("file a.txt a", "file b.log ", "after ", "enter docs b", "file docs\\readme.txt a",
                          "after docs", "leave docs", "enter src ab", "file src\\main.cpp abc", "after src",
                          "enter src\\deep c", "file src\\deep\\x.cpp ", "file src\\deep\\y.txt ",
                          "after src\\deep", "leave deep", "leave src"));
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 6);  // src docs other ma mb, and deep below src
}

// Each program reports its lines, then ends normally or with the error given.
TEST_F(FileManagementProgramFiles, StatementsRunTheirBodiesAndFailWithTheSystemsErrors) {
  const struct {
    const char* File;
    std::vector<std::string> Lines;
    const char* Error;  // nullptr: the run ends normally
  } Cases[] = {
      // k = 1 makes a selection; k = 2 breaks the walk at its first file and the loop with it
      {"filemanagement/progress.xml",
       {"made", "after the loop"},
       "TFileSelectionIterateProcessItem: error acquiring FileSelection"},
      {"filemanagement/recursion.xml",
       {"outer a.txt", "inner a.txt", "inner back a.txt", "inner b.log", "outer back a.txt", "outer b.log",
        "freed"},
       "TFileSelectionIterateProcessItem: instance is not assigned"},
      {"filemanagement/merge.xml",
       {"AB x X", "tagged on A", "B z", "after files", "enter A Y", "A Y\\q", "after files", "leave A Y",
        "no tag after the statement", "B again X", "B again z"},
       "TFileSelectionIterateProcessItem: instance is not assigned"},
      // other/loop links to other itself
      {"filemanagement/cycle.xml", {"file z.txt"}, "*instance is not assigned*"},
      {"filemanagement/nested.xml",
       {"inner sees logo.png", "outer sees docs", "inner logo.png", "outer a.txt", "outer docs\\readme.txt"},
       nullptr},
      {"filemanagement/free-while-iterated.xml",
       {"file a.txt"},
       "TFreeProcessItemIdentifier: object of class TFileSelection is not owned by the script and cannot be "
       "released"},
      {"filemanagement/root-missing.xml",
       {"before"},
       "System Error.  Code: 3.\r\nThe system cannot find the path specified."},
  };
  for (const auto& C : Cases) {
    ASSERT_EQ(Load(C.File), "") << C.File;
    std::string Error;
    try {
      Output.RecProgram->Execute();
    } catch (const Exception& E) {
      Error = Testing::ChainText(E);
    }
    if (C.Error) EXPECT_THAT(Error, WrappedAs(C.Error)) << C.File;
    else EXPECT_EQ(Error, "") << C.File;
    EXPECT_EQ(Host->ReportLines(0), C.Lines) << C.File;
  }
}

TEST_F(FileManagementProgramFiles, ConsecutiveDirectoryElementsShareOneListUnlessAMatchSplitsThem) {
  EXPECT_THAT(RunLines("filemanagement/lists.xml"), ElementsAre("shared src one two", "split src one"));
}

TEST_F(FileManagementProgramFiles, MalformedElementsFailToLoadWithTheirPosition) {
  const struct {
    const char* File;
    const char* Error;
  } Cases[] = {
      {"filemanagement/malformed-tags-empty.xml",
       "*malformed-tags-empty.xml\" on line 6*Error parsing tags \"\""},
      {"filemanagement/malformed-tags-list.xml",
       "*malformed-tags-list.xml\" on line 6*Error parsing tags \"a,,b\""},
      {"filemanagement/malformed-tags-number.xml",
       "*malformed-tags-number.xml\" on line 6*Error parsing tags \"a, 2\""},
      // the entry's name is declared for the match expressions, not for the parameters
      {"filemanagement/malformed-info-in-parameter.xml",
       "*malformed-info-in-parameter.xml\" on line 6*Info*"},
      // file matches follow the directory matches of their level
      {"filemanagement/malformed-order.xml", "*malformed-order.xml\" on line 7*Directory*"},
      {"filemanagement/malformed-no-path.xml", "*malformed-no-path.xml\" on line 5*Path*"},
      {"filemanagement/malformed-selection-variable.xml",
       "*malformed-selection-variable.xml\" on line 5*FileSelection.Create: the variable \"Count\" cannot "
       "hold a "
       "file selection"},
  };
  for (const auto& C : Cases) {
    EXPECT_THAT(Load(C.File), WrappedAs(C.Error)) << C.File;
    EXPECT_FALSE(Output.RecProgram) << C.File;
  }
  // A failed load leaves the loader usable, also in the middle of a template.
  EXPECT_THAT(RunLines("filemanagement/lists.xml"), ElementsAre("shared src one two", "split src one"));
}

// ---- the database module --------------------------------------------------------------------------------

// The scripts under tests/scripts/ado get Db, the connection string of an empty database: a new SQLite
// file in the test's directory, or a new database on the PostgreSQL server that the suite starts
// (MORVANE_PG_CONNECTION_FILE; without it the PostgreSQL runs are skipped).
class AdoProgramFiles : public ProgramFiles, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ProgramFiles::SetUp();
    Temp.SetUp();
    UnicodeString Connection = u"Driver=SQLite3;Database=" + U(Temp.Path("db.sqlite"));
    if (std::string_view(GetParam()) == "PostgreSQL") {
      const char* File = std::getenv("MORVANE_PG_CONNECTION_FILE");
      if (!File) GTEST_SKIP() << "no PostgreSQL server (MORVANE_PG_CONNECTION_FILE)";
      std::ifstream In(File);
      const UnicodeString Server = U(std::string(std::istreambuf_iterator<char>(In), {}));
      static int Count = 0;
      Database = U("morvane_" + std::to_string(::getpid()) + "_" + std::to_string(++Count));
      Admin = CreateAdoConnection();
      Admin->Open(Server, {}, {}, 0);
      Variant Affected;
      Admin->Execute(u"CREATE DATABASE " + Database, Affected, Ado::adExecuteNoRecords);
      const auto At = Server.view().find(u"Database=postgres");
      Connection = UnicodeString(Server.view().substr(0, At)) + u"Database=" + Database +
                   UnicodeString(Server.view().substr(At + 17));
    }
    Root.R.AddLocal(u"Db"_us, Db.Ref(), Root.R.GetDataTypeInfo(u"UnicodeString"_us), {sOk, sNoValue});
    Db.Slot->RecValue.SetUnicodeString(Connection);
    Db.Slot->RecValueStatus = sOk;
  }
  void TearDown() override {
    Output = TProgramOutput();
    if (Admin) {
      Variant Affected;
      Admin->Execute(u"DROP DATABASE " + Database + u" WITH (FORCE)", Affected, Ado::adExecuteNoRecords);
    }
    Temp.TearDown();
  }
  // The message of what running the loaded program raised; "" when it ran to its end.
  std::string Run() {
    try {
      Output.RecProgram->Execute();
      return "";
    } catch (const Exception& E) {
      return Testing::ChainText(E);
    }
  }
  struct TTemp : Testing::TempDirTest {
    using TempDirTest::Path;
    using TempDirTest::SetUp;
    using TempDirTest::TearDown;
    void TestBody() override {}
  } Temp;
  Tarnic::Testing::TVariable Db;
  TComPtr<Connection> Admin;
  UnicodeString Database;
};

INSTANTIATE_TEST_SUITE_P(Databases, AdoProgramFiles, ::testing::Values("SQLite", "PostgreSQL"),
                         [](const auto& Info) { return std::string(Info.param); });

TEST_P(AdoProgramFiles, TheModuleReadsAndChangesADatabase) {
  ASSERT_EQ(Load("ado/statements.xml"), "");
  ASSERT_EQ(Run(), "");
  EXPECT_THAT(Host->ReportLines(0), ElementsAre("row 1", "amount 1.25", "after continue one", "row 2 null",
                                                "after continue three", "kept 1", "kept 4 O'Brien \"4\""));
}

TEST_P(AdoProgramFiles, ABodyThatRaisesAfterAddNewWritesNothing) {
  ASSERT_EQ(Load("ado/cancel.xml"), "");
  ASSERT_EQ(Run(), "");
  EXPECT_THAT(Host->ReportLines(0), ElementsAre("stopped", "one row"));
}

TEST_P(AdoProgramFiles, ARecursiveProcedureReentersARecordsetBlock) {
  ASSERT_EQ(Load("ado/recursion.xml"), "");
  ASSERT_EQ(Run(), "");
  // Each outer record: the inner walk (1, 2), then the outer record's own id again.
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 121122);
}

TEST_P(AdoProgramFiles, FailuresRaiseTheDatabasesErrorWithoutSecrets) {
  const struct {
    const char* File;
    const char* Error;
  } Cases[] = {
      {"ado/refused.xml", "*missing_table*(SQLSTATE *, native error *)"},
      {"ado/missing-field.xml",
       "Item cannot be found in the collection corresponding to the requested name or ordinal."},
      {"ado/failed-login.xml", "*NoSuchDriver*(SQLSTATE 01000, native error 0)"},
      {"ado/no-connection-string.xml", "Connection string error"},
  };
  for (const auto& C : Cases) {
    ASSERT_EQ(Load(C.File), "") << C.File;
    const std::string Error = Run();
    EXPECT_THAT(Error, WrappedAs(C.Error)) << C.File;
    EXPECT_EQ(Error.find("s3cr3t"), std::string::npos) << Error;
  }
}

TEST_P(AdoProgramFiles, ALongConnectionStringIsRefusedNotCut) {
  ASSERT_EQ(Load("ado/long-connection-string.xml"), "");
  EXPECT_THAT(Run(), WrappedAs("Arguments are of the wrong type, are out of acceptable range, or are in conflict "
                               "with one another."));
  EXPECT_THAT(Host->ReportLines(0), ElementsAre());
}

// Names past 255 characters (PostgreSQL cuts its identifiers to 63, so only SQLite holds such tables).
TEST_P(AdoProgramFiles, ANewRecordGoesIntoTheTableAndColumnOfItsWholeName) {
  if (std::string_view(GetParam()) != "SQLite") GTEST_SKIP() << "identifiers are cut by the server";
  ASSERT_EQ(Load("ado/long-names.xml"), "");
  ASSERT_EQ(Run(), "");
  EXPECT_THAT(Host->ReportLines(0), ElementsAre("one row where it belongs"));
}

TEST_P(AdoProgramFiles, AValueNoFieldCanHoldIsAnErrorAndNoValueChangesNothing) {
  ASSERT_EQ(Load("ado/setvalue.xml"), "");
  EXPECT_THAT(Run(), WrappedAs("Application uses a value of the wrong type for the current operation."));
  EXPECT_THAT(Host->ReportLines(0), ElementsAre("still kept"));
}

TEST_P(AdoProgramFiles, MalformedElementsFailToLoad) {
  const struct {
    const char* File;
    const char* Error;
  } Cases[] = {
      {"ado/malformed-no-fieldreference.xml",
       "*malformed-no-fieldreference.xml\" on line 6*TAdoProcessItemsXMLLoader: no fieldreference"},
      {"ado/malformed-no-recordset.xml",
       "*malformed-no-recordset.xml\" on line 5*TAdoProcessItemsXMLLoader: no recordset to get field from"},
      {"ado/malformed-no-command.xml",
       "*malformed-no-command.xml\" on line 6*TAdoProcessItemsXMLLoader: error acquiring Command"},
      // an element that builds nothing still needs its attributes
      {"ado/malformed-get-connection-object.xml",
       "*malformed-get-connection-object.xml\" on line 6*Identifier*"},
  };
  for (const auto& C : Cases) {
    EXPECT_THAT(Load(C.File), WrappedAs(C.Error)) << C.File;
    EXPECT_FALSE(Output.RecProgram) << C.File;
  }
}

// ---- the XML document module -----------------------------------------------------------------------------

class XmlProgramFiles : public SysUtilsProgramFiles {
 protected:
  // Runs the loaded program with Out = Selector; the message of what it raised, or "".
  std::string RunWith(int32_t Selector) {
    ClearResultCache(*Out.Slot);
    Out.Slot->RecValue.VInt32 = Selector;
    Out.Slot->RecValue.VType = bxInt32;
    Out.Slot->RecValueStatus = sOk;
    try {
      Output.RecProgram->Execute();
    } catch (const Exception& E) {
      return ToUTF8(E.ClassName()) + ": " + ToUTF8(E.Message());
    }
    return "";
  }
};

TEST_F(XmlProgramFiles, DocumentsAreBuiltSavedLoadedSelectedImportedAndTransformed) {
  Temp.WriteFile(
      "sheet.xml",
      "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      "<xsl:template match='/'><names><xsl:for-each select='//*'><xsl:value-of select='local-name()'/>"
      "<xsl:text> </xsl:text></xsl:for-each></names></xsl:template></xsl:stylesheet>");
  ASSERT_EQ(Load("xml/statements.xml"), "");
  Output.RecProgram->Execute();
  EXPECT_THAT(
      Host->ReportLines(0),
      ElementsAre("utf-8 42", "utf-16 \u20ac <&> \u0100", "windows-1252 a & b",
                  "<other><item xmlns:q=\"urn:q\" q:id=\"42\" plain=\"a &amp; b\">\u20ac &lt;&amp;&gt; "
                  "\u0100</item></other>\r\n",
                  "transformed root item empty "));
  // Indented, in the encoding asked for, with the declaration naming it.
  EXPECT_EQ(Temp.ReadFile("utf8.xml"),
            "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n<p:root xmlns:p=\"urn:p\">\r\n"
            "\t<item xmlns:q=\"urn:q\" q:id=\"42\" plain=\"a &amp; b\">\u20ac &lt;&amp;&gt; \u0100</item>\r\n"
            "\t<empty/>\r\n</p:root>\r\n");
  EXPECT_NE(Temp.ReadFile("ansi.xml").find("\x80 &lt;&amp;&gt; &#256;</item>"), std::string::npos);
  EXPECT_EQ(Temp.ReadFile("utf16.xml").substr(0, 4), std::string("\xFF\xFE<\0", 4));
}

TEST_F(XmlProgramFiles, RunTimeErrorsNameTheStatementAndKeepFilesWhole) {
  Temp.WriteFile("malformed.xml", "<r><a></r>");
  Temp.WriteFile("kept.xml", "<kept/>");
  ASSERT_EQ(Load("xml/errors.xml"), "");
  const struct {
    int32_t Selector;
    const char* Error;
  } Cases[] = {
      {0, ""},
      {1, "EXmlProcessItem: Error loading xml file \"*malformed.xml\""},
      // a document is not a processor: the statement never calls it as one
      {2, "EXmlProcessItem: TXSLProcessorTransformProcessItem: error acquiring Processor"},
      {3, "EOleSysError: Invalid XPath expression \"//[\"*"},
      {4, "EOSError: *"},
      // a variable without a value
      {5, "EXmlProcessItem: TNodeSetTextProcessItem: error acquiring Node"},
      {6, "EOleSysError: Unsupported encoding \"no-such-encoding\"."},
      {7, "EOleSysError: Property name is invalid."},
  };
  for (const auto& C : Cases) {
    const std::string Got = RunWith(C.Selector);
    EXPECT_TRUE(MatchesGlob(Got, C.Error)) << C.Selector << ": " << Got;
  }
  EXPECT_EQ(Temp.ReadFile("kept.xml"), "<kept/>");
  EXPECT_FALSE(std::filesystem::exists(Temp.Dir / "no"));
}

TEST_F(XmlProgramFiles, CreateElementNeedsANameOrANameExpression) {
  EXPECT_THAT(Load("xml/malformed-create-element.xml"),
              WrappedAs("*malformed-create-element.xml\" on line 7*NameExpression*"));
  EXPECT_FALSE(Output.RecProgram);
}

TEST_F(XmlProgramFiles, IterateChildsRunsTheHandlerOfEachChild) {
  Temp.WriteFile("doc.xml",
                 "<r xmlns:n='urn:n'><item id='1' n:flag='y' xml:lang='en' xmlns:m='urn:m'>one</item>loose"
                 "<n:item id='2'>two</n:item><other/><!--c--><item extra='x' id='3'>three</item><stop/>"
                 "<item id='4'>never</item></r>");
  ASSERT_EQ(Load("xml/iterate.xml"), "");
  Output.RecProgram->Execute();
  // The loose text has no handler and is skipped; Break ends the walk, not the program.
  EXPECT_THAT(Host->ReportLines(0), ElementsAre("item 1 one", "inner text two", "n:item", "other",
                                                "comment c", "item 3 three", "after"));
}

TEST_F(XmlProgramFiles, IterateChildsStrictAttributesAndUnexpectedElements) {
  const struct {
    const char* Document;
    const char* Error;
  } Cases[] = {
      // namespace declarations and the xml namespace's attributes need no mapping
      {"<r xmlns:m='urn:m'><item id='1' xml:lang='en' xml:space='preserve'/></r>", ""},
      {"<r><item id='1' bad='x'/></r>", "ETarnic: Atrribute \"bad\" was not expected"},
      {"<r xmlns:m='urn:m'><item id='1' m:x='x'/></r>",
       "ETarnic: Atrribute \"x\" of namespace \"urn:m\" was not expected"},
      {"<r><item/></r>", "ETarnic: Atrribute \"id\" is missing"},
      {"<r><zzz/></r>", "ETarnic: Element \"zzz\" was not expected"},
      {"<r xmlns:q='urn:q'><q:item id='1'/></r>",
       "ETarnic: Element \"item\" of namespace \"urn:q\" was not expected"},
  };
  for (int32_t I = 0; I < static_cast<int32_t>(std::size(Cases)); ++I)
    Temp.WriteFile("e" + std::to_string(I) + ".xml", Cases[I].Document);
  ASSERT_EQ(Load("xml/iterate-errors.xml"), "");
  for (int32_t I = 0; I < static_cast<int32_t>(std::size(Cases)); ++I) {
    const std::string Got = RunWith(I);
    EXPECT_TRUE(MatchesGlob(Got, Cases[I].Error)) << I << ": " << Got;
  }
  // Nothing loaded: no root, so no node to walk.
  EXPECT_EQ(RunWith(6), "EXmlProcessItem: TNodeIterateChildsProcessItem: error acquiring Element");
}

TEST_F(XmlProgramFiles, IterateChildsLoadErrors) {
  const struct {
    const char* File;
    const char* Error;
  } Cases[] = {
      {"xml/malformed-iterate-twice.xml",
       "*malformed-iterate-twice.xml\" on line 9*Element \"item\" is already registered*"},
      {"xml/malformed-attribute-twice.xml",
       "*malformed-attribute-twice.xml\" on line 10*Attribute \"id\" is already registered*"},
      {"xml/malformed-handler-order.xml",
       "*malformed-handler-order.xml\" on line 9*Unexpected start of element \"OnText\"*"},
      // a handler's variable is not seen after the statement
      {"xml/malformed-handler-scope.xml",
       "*malformed-handler-scope.xml\" on line 11*Code \"T\" could not be parsed*"},
  };
  for (const auto& C : Cases) {
    EXPECT_THAT(Load(C.File), WrappedAs(C.Error)) << C.File;
    EXPECT_FALSE(Output.RecProgram) << C.File;
  }
}

TEST_F(XmlProgramFiles, StreamFromPipeReadsWhatAChildWrites) {
  Temp.WriteFile("doc.xml", "<r><a>from the child</a></r>");
  ASSERT_EQ(Load("xml/pipe.xml"), "");
  const struct {
    int32_t Producer;
    const char* Error;
    const char* Report;  // null: nothing reported
  } Cases[] = {
      {0, "", "read <r><a>from the child</a></r>\r\n"},
      {1,
       "EXmlProcessItem: TDocumentStreamFromPipeProcessItem: the document read from the pipe is not "
       "well-formed*",
       nullptr},
      // still writing a second after the block: cut off
      {2,
       "EXmlProcessItem: TDocumentStreamFromPipeProcessItem: the writer of the pipe went on for more than a "
       "second*",
       nullptr},
      // nothing written: an empty document, no error
      {3, "", "read "},
      // the reader stops at the error and closes its end: the writer is not left blocked on a full pipe
      {4,
       "EXmlProcessItem: TDocumentStreamFromPipeProcessItem: the document read from the pipe is not "
       "well-formed*",
       nullptr},
  };
  for (const auto& C : Cases) {
    // Each run starts with empty report pages.
    const std::string Got = RunWith(C.Producer);
    EXPECT_TRUE(MatchesGlob(Got, C.Error)) << C.Producer << ": " << Got;
    if (C.Report) EXPECT_THAT(Host->ReportLines(0), ElementsAre(C.Report)) << C.Producer;
    else EXPECT_THAT(Host->ReportLines(0), ElementsAre()) << C.Producer;
  }
}

class XmlNamedPipe : public XmlProgramFiles {
 protected:
  // Each test's pipes live under a directory of its own: tests run side by side in other processes,
  // and one of them opens its pipe directory to another user for a while. That directory lies under the
  // system's temporary directory, not in the build tree: a checkout in a private directory (a 0700
  // home) would shut the other user out before the peer check is reached.
  void SetUp() override {
    XmlProgramFiles::SetUp();
    if (const char* Saved = std::getenv("MORVANE_TEST_TMP")) FSavedTestTmp = Saved;
    std::string Template = (std::filesystem::temp_directory_path() / "morvane-pipe-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(Template.data()), nullptr);
    FPipeRoot = Template;
    ::setenv("MORVANE_TEST_TMP", FPipeRoot.c_str(), 1);
  }
  void TearDown() override {
    if (FSavedTestTmp.empty()) ::unsetenv("MORVANE_TEST_TMP");
    else ::setenv("MORVANE_TEST_TMP", FSavedTestTmp.c_str(), 1);
    if (!FPipeRoot.empty()) {
      std::error_code Ignored;
      std::filesystem::remove_all(FPipeRoot, Ignored);
    }
    XmlProgramFiles::TearDown();
  }
  // Lets the other user, and only that user, pass through the pipe root (it is made 0700).
  void OpenPipeRootTo(uid_t User) { ASSERT_EQ(::chown(FPipeRoot.c_str(), User, User), 0); }
  std::string FSavedTestTmp;
  std::string FPipeRoot;
  std::string SocketPath() { return NamedPipeSocketPath(u"\\\\.\\pipe\\morvane-test"_us); }
  // Connects to the statement's socket as soon as it exists.
  static int ConnectWhenThere(const std::string& Path) {
    for (int Attempt = 0; Attempt < 4000; ++Attempt) {
      const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un A{};
      A.sun_family = AF_UNIX;
      std::strncpy(A.sun_path, Path.c_str(), sizeof A.sun_path - 1);
      if (::connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0) return Fd;
      ::close(Fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  uint64_t NewEvent() { return AddHandle(TEventObject::Create(true, false)); }
};

TEST_F(XmlNamedPipe, AWriterThreadSendsTheDocumentInThreeChunks) {
  ASSERT_EQ(Load("xml/named-pipe.xml"), "");
  const uint64_t Connected = NewEvent();
  const std::string Path = SocketPath();
  std::thread Writer([&] {
    const int Fd = ConnectWhenThere(Path);
    SetEventHandle(Connected);
    if (Fd < 0) return;
    for (const char* Chunk : {"<r><a>", "chunked", "</a></r>"}) {
      (void)!::send(Fd, Chunk, std::strlen(Chunk), MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(Fd);
  });
  EXPECT_EQ(RunWith(static_cast<int32_t>(Connected)), "");
  Writer.join();
  EXPECT_THAT(Host->ReportLines(0), ElementsAre("read <r><a>chunked</a></r>\r\n"));
  EXPECT_FALSE(std::filesystem::exists(Path));  // the socket goes with the statement
  CloseHandle(Connected);
}

TEST_F(XmlNamedPipe, AWriterThatKeepsItsEndOpenIsCutOffAsOnTheAnonymousPipe) {
  ASSERT_EQ(Load("xml/named-pipe.xml"), "");
  const uint64_t Connected = NewEvent();
  const std::string Path = SocketPath();
  const int Stop = ::eventfd(0, EFD_CLOEXEC);
  std::thread Writer([&] {
    const int Fd = ConnectWhenThere(Path);
    if (Fd >= 0) (void)!::send(Fd, "<r/>", 4, MSG_NOSIGNAL);
    SetEventHandle(Connected);
    // The end stays open until the test is done with the statement.
    pollfd P{Stop, POLLIN, 0};
    (void)::poll(&P, 1, 60000);
    if (Fd >= 0) ::close(Fd);
  });
  const std::string Got = RunWith(static_cast<int32_t>(Connected));
  const uint64_t One = 1;
  (void)!::write(Stop, &One, sizeof One);
  Writer.join();
  ::close(Stop);
  EXPECT_TRUE(MatchesGlob(Got,
                          "EXmlProcessItem: TDocumentStreamFromNamedPipeProcessItem: the writer of the pipe went "
                          "on for more than a second*"))
      << Got;
  CloseHandle(Connected);
}

TEST_F(XmlNamedPipe, NoWriterEndsNormallyWithAnEmptyDocument) {
  ASSERT_EQ(Load("xml/named-pipe.xml"), "");
  EXPECT_EQ(RunWith(0), "");
  EXPECT_THAT(Host->ReportLines(0), ElementsAre("read "));
}

TEST_F(XmlNamedPipe, APeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to act as another user";
  ASSERT_EQ(Load("xml/named-pipe.xml"), "");
  OpenPipeRootTo(65534);
  const uint64_t Done = NewEvent();
  const std::string Path = SocketPath();
  std::thread Other([&] {
    // The reader binds the name, then gives the socket its mode (0600), then listens: the way is
    // opened after its mode is set, and the other user connects once it listens.
    const auto Bound = [&] {
      std::error_code Ec;
      return (std::filesystem::status(Path, Ec).permissions() & std::filesystem::perms::all) ==
             (std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    };
    for (int Attempt = 0; Attempt < 4000 && !Bound(); ++Attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Open the way, so that only the peer check stands between the other user and the reader.
    ::chmod(std::filesystem::path(Path).parent_path().c_str(), 0755);
    ::chmod(Path.c_str(), 0666);
    const pid_t Child = ::fork();
    if (Child == 0) {
      if (::setgid(65534) != 0 || ::setgroups(0, nullptr) != 0 || ::setuid(65534) != 0) ::_exit(2);
      const int Fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un A{};
      A.sun_family = AF_UNIX;
      std::strncpy(A.sun_path, Path.c_str(), sizeof A.sun_path - 1);
      // The name is there once the reader binds it, and takes connections once it listens.
      int Connected = -1;
      for (int Attempt = 0; Attempt < 400; ++Attempt) {
        Connected = ::connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A);
        if (Connected == 0 || errno != ECONNREFUSED) break;
        ::usleep(5000);
      }
      if (Connected != 0) ::_exit(3);
      (void)!::send(Fd, "<intruder/>", 11, MSG_NOSIGNAL);
      ::_exit(0);
    }
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
    SetEventHandle(Done);
  });
  EXPECT_EQ(RunWith(static_cast<int32_t>(Done)), "");
  Other.join();
  ::chmod(std::filesystem::path(Path).parent_path().c_str(), 0700);
  EXPECT_THAT(Host->ReportLines(0), ElementsAre("read "));
  CloseHandle(Done);
}

TEST_F(XmlNamedPipe, PipeNamesOfAnotherFormAreRefused) {
  for (const char16_t* Name :
       {u"pipe", u"\\\\.\\pipe\\", u"\\\\.\\pipe\\a/b", u"\\\\server\\pipe\\a", u"\\\\.\\pipe\\.."}) {
    try {
      NamedPipeSocketPath(UnicodeString(Name));
      ADD_FAILURE() << ToUTF8(Name);
    } catch (const EOSError& E) {
      EXPECT_EQ(E.ErrorCode, 123u) << ToUTF8(Name);
    }
  }
}

class TFixedVariable : public TAbstractVariable {
  VESK_CLASS(TFixedVariable, TAbstractVariable)
 public:
  TFixedVariable(UnicodeString Name, UnicodeString Value)
      : TAbstractVariable(std::move(Name)), FValue(Value) {}
  bool GetValue(UnicodeString& Value) override {
    Value = FValue;
    return true;
  }
  UnicodeString FValue;
};

class LibraryPaths : public Testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Files.SetUp();
    Files.Loader->RegisterVariable(&Language);
    std::filesystem::create_directories(Path("en-GB"));
    std::filesystem::copy_file(Script("libs/first.xml"), Path("en-GB/first.xml"));
  }
  void TearDown() override {
    Files.Output = TProgramOutput();
    TempDirTest::TearDown();
  }
  std::string LoadProgram(const std::string& Imports) {
    WriteFile("program.xml",
              "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'><Imports>" + Imports +
                  "</Imports><Uses><Use Identifier='First'/></Uses>"
                  "<Block><Execute Statement='Out := Twice(21)'/></Block></P:Program>");
    try {
      Files.Loader->Load(Name("program.xml"), U(Dir.string()), Files.Output);
      return "";
    } catch (const Exception& E) {
      return Testing::ChainText(E);
    }
  }
  struct TFiles : ProgramFiles {
    using ProgramFiles::SetUp;
    void TestBody() override {}
    using ProgramFiles::Loader;
    using ProgramFiles::Out;
    using ProgramFiles::Output;
  } Files;
  TFixedVariable Language{u"LanguageCode"_us, u"en-GB"_us};
};

TEST_F(LibraryPaths, TheLanguageCodeNamesAFolderBelowTheProgram) {
  ASSERT_EQ(LoadProgram("<Import Identifier='First' Filename='|languagecode|\\first.xml'/>"), "");
  Files.Output.RecProgram->Execute();
  EXPECT_EQ(Files.Out.Slot->RecValue.VInt32, 425);  // 42, then the library's finalization
  // An unknown name or an unclosed bar leaves the path as written.
  EXPECT_THAT(LoadProgram("<Import Identifier='First' Filename='|Region|/first.xml'/>"),
              WrappedAs("*Could not load library file: \"*|Region|/first.xml\"*"));
  Language.FValue = u"../en-GB"_us;
  EXPECT_THAT(LoadProgram("<Import Identifier='First' Filename='|LanguageCode|/first.xml'/>"),
              WrappedAs("*Invalid language code: \"../en-GB\"*"));
}

TEST_F(LibraryPaths, AFileImportedAgainThroughALinkIsRefused) {
  std::filesystem::create_symlink(Path("en-GB/first.xml"), Path("link.xml"));
  EXPECT_THAT(LoadProgram("<Import Identifier='First' Filename='en-GB/first.xml'/>"
                          "<Import Identifier='Linked' Filename='link.xml'/>"),
              WrappedAs("*Could not load library file: \"*link.xml\"*Library file already loaded*"));
  // Without the check the same file loads under a second identifier.
  EXPECT_EQ(
      LoadProgram("<Import Identifier='First' Filename='en-GB/first.xml'/>"
                  "<Import Identifier='Linked' Filename='link.xml' CheckMultipleFileOccurrences='false'/>"),
      "");
}

TEST_F(LibraryPaths, AnImportOfADeviceOrAFolderIsRefusedWithItsPosition) {
  // Reading /dev/zero would never end.
  for (const char* Target : {"/dev/zero", "en-GB"})
    EXPECT_THAT(
        LoadProgram(std::string("<Import Identifier='First' Filename='") + Target + "'/>"),
        WrappedAs(std::string("*program.xml\" on line 1 and column *Could not load library file: \"*") +
                  Target + "\"*Not a regular file*"))
        << Target;
}

// A state machine in a loop: states by case-insensitive name, the last SetState of a body wins and the
// rest of the body still runs, a nested handler sets its outer handler's state, Break in a state ends
// the loop, and a handler without HandleStates just runs its body.
TEST_F(ProgramFiles, StateHandlersRunTheirStatesInALoop) {
  ASSERT_EQ(Load("statemanagement/statements.xml"), "");
  Output.RecProgram->Execute();
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 1827339);  // A (1, 8), B (2, inner X 7), C (3), C (3), then 9
  Output.RecProgram->Execute();                   // a second run starts at the initial state again
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 1827339);
}

TEST_F(ProgramFiles, StateHandlersThatCannotBeSettledFailToLoad) {
  const struct {
    const char* File;
    const char* Error;
  } Cases[] = {
      {"statemanagement/malformed-twice.xml",
       "*malformed-twice.xml\" on line 7*A state named \"A\" was already implemented"},
      {"statemanagement/malformed-initial.xml",
       "*end of \"HandleStates\"*malformed-initial.xml\" on line 7*A state named \"Start\" is not "
       "implemented"},
      {"statemanagement/malformed-setstate-unimplemented.xml",
       "*A state named \"Missing\" is not implemented"},
      {"statemanagement/malformed-handler.xml",
       "*malformed-handler.xml\" on line 6*A state handler named \"Nope\" could not be found"},
      {"statemanagement/malformed-outside.xml",
       "*malformed-outside.xml\" on line 4*SetState is only allowed within a StateHandler"},
      {"statemanagement/malformed-second.xml", "*malformed-second.xml\" on line 6*Invalid operation"},
  };
  for (const auto& C : Cases) {
    EXPECT_THAT(Load(C.File), WrappedAs(C.Error)) << C.File;
    EXPECT_FALSE(Output.RecProgram) << C.File;
  }
}

TEST_F(ProgramFiles, QuantitySetNeedsAQuantityVariableAndAFittingUnit) {
  const struct {
    const char* File;
    const char* Error;
  } Cases[] = {
      {"quantityutils/malformed-type.xml", "*malformed-type.xml\" on line 5*Mismatching type of local"},
      {"quantityutils/malformed-unit.xml",
       "*malformed-unit.xml\" on line 10*Unit \"m\" was expected instead of unit \"s\""},
      {"quantityutils/malformed-no-unit.xml", "*malformed-no-unit.xml\" on line 5*Unit*"},
  };
  for (const auto& C : Cases) {
    EXPECT_THAT(Load(C.File), WrappedAs(C.Error)) << C.File;
    EXPECT_FALSE(Output.RecProgram) << C.File;
  }
}

// A list built with LinkUp, walked with Iterate, sorted stably by MergeSort (the two objects of key 1
// keep their order, the last one ends the list), an empty list left alone without running its
// comparison, and a walk whose body unlinks each object still reaching the next.
TEST_F(ProgramFiles, LinkedListsAreBuiltWalkedAndSortedStably) {
  ASSERT_EQ(Load("linkedlist/statements.xml"), "");
  Output.RecProgram->Execute();
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 31212431);  // keys 3121 as built; ids 2, 4, 3, 1 once sorted
}

// Gives the host variable Out a value before a run.
void SetOut(Tarnic::Testing::TVariable& Out, int32_t Value) {
  ClearResultCache(*Out.Slot);
  Out.Slot->RecValue.VType = bxInt32;
  Out.Slot->RecValue.VInt32 = Value;
  Out.Slot->RecValueStatus = sOk;
}

// Divider blocks: segments laid out one after another from the start, a negative size counted as 0, a
// Shared group that takes no room and whose children get the enclosing segment as parent, children
// that add up from their parent's start without being fitted, size expressions that read other
// segments (also ones further down) and, unqualified, their own segment, and nested blocks.
TEST_F(ProgramFiles, DividerBlocksLayOutTheirSegments) {
  const struct {
    const char* File;
    int32_t Out;
  } Cases[] = {
      // Each digit is one check of the file that held, in order.
      {"dividers/spans.xml", 123456789},      // 0-2, 2-5, 5-10; three children; root size 10
      {"dividers/negative.xml", 123456},      // from 1: B 3-3 of size 0, C 3-6; root size 4 - 1
      {"dividers/shared.xml", 123456789},     // B 10-13, C 13-17, D 10-15; B's parent is the root
      {"dividers/nested.xml", 123456789},     // X 5-7, Y 7-27 (in Shared, parent P), Q 15-16
      {"dividers/expressions.xml", 1234},     // B = its ChildCount + 1 = 3, A = 2 * B = 6
      {"dividers/nested-blocks.xml", 12345},  // inner C 5-10 from the outer B's end; names reused after it
      {"dividers/rerun.xml", 12},             // a Break ends only the block; the loop runs it twice
  };
  for (const auto& C : Cases) {
    ASSERT_EQ(Load(C.File), "") << C.File;
    SetOut(Out, 0);
    Output.RecProgram->Execute();
    EXPECT_EQ(Out.Slot->RecValue.VInt32, C.Out) << C.File;
  }
}

// Each run lays the segments out anew, so a size read from a variable follows its current value.
TEST_F(ProgramFiles, ADividerBlockFollowsTheVariablesOfItsSizesAtEachRun) {
  ASSERT_EQ(Load("dividers/rerun.xml"), "");
  Output.RecProgram->Execute();
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 12);
  Output.RecProgram->Execute();  // the variables start again, and so does the layout
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 12);
}

// What cannot be read ends the run with the divider's errors; the statements before it have run.
TEST_F(ProgramFiles, DividerValuesThatCannotBeReadEndTheRun) {
  const struct {
    const char* File;
    int32_t Selector;  // the value of Out before the run
    const char* Error;
    int32_t Out;  // after the failed run
  } Cases[] = {
      {"dividers/circular.xml", 0, "Circulair call of \"Spacing\"", 1},
      {"dividers/own-size.xml", 0, "Circulair call of \"Spacing\"", 0},
      {"dividers/unaligned.xml", 0, "Invalid operation", 4},
      {"dividers/no-ends.xml", 1, "TRootSegment: error acquiring Ends", 1},
      {"dividers/no-ends.xml", 2, "TRootSegment: error acquiring Spacing", 2},
      {"dividers/no-ends.xml", 3, "TSegmentSpacingFunction: instance is not assigned", 3},
  };
  for (const auto& C : Cases) {
    ASSERT_EQ(Load(C.File), "") << C.File;
    SetOut(Out, C.Selector);
    try {
      Output.RecProgram->Execute();
      ADD_FAILURE() << C.File << " ran to its end";
    } catch (const Exception& E) {
      EXPECT_THAT(Testing::ChainText(E), WrappedAs((std::string("*") + C.Error + "*").c_str())) << C.File;
    }
    EXPECT_EQ(Out.Slot->RecValue.VInt32, C.Out) << C.File;
  }
  // Without an end the layout itself still works.
  ASSERT_EQ(Load("dividers/no-ends.xml"), "");
  SetOut(Out, 0);
  Output.RecProgram->Execute();
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 40);
}

TEST_F(ProgramFiles, MalformedDividerBlocksFailToLoad) {
  const struct {
    const char* File;
    const char* Error;
  } Cases[] = {
      {"dividers/malformed-no-starts.xml",
       "*malformed-no-starts.xml\" on line 4*Attribuut \"Starts\"*could not be found"},
      {"dividers/malformed-no-spacing.xml",
       "*start of \"Segment\"*on line 4*Attribuut \"Spacing\"*could not be found"},
      {"dividers/malformed-no-block.xml", "*on line 4*Unexpected end of element \"DividerBlock\"*"},
      {"dividers/malformed-no-segments.xml", "*on line 4*Unexpected start of element \"Block\"*"},
      {"dividers/malformed-outside.xml", "*on line 4*Unexpected start of element \"Segment\"*"},
      // Size expressions are compiled where the Block starts; positions are for its statements only.
      {"dividers/malformed-position-in-size.xml",
       "*start of \"Block\"*on line 4*Code \"A.Ends\" could not be parsed"},
      {"dividers/malformed-bad-size.xml", "*start of \"Block\"*on line 4*Code \"1 +\" could not be parsed"},
  };
  for (const auto& C : Cases) {
    EXPECT_THAT(Load(C.File), WrappedAs(C.Error)) << C.File;
    EXPECT_FALSE(Output.RecProgram) << C.File;
  }
}


// ---- the registry module ---------------------------------------------------------------------------------

// The bytes a value is written as, by data type and the value's type.
TEST(RegistryValueData, ValuesBecomeTheBytesOfTheirDataType) {
  auto Text = [](const char16_t* S) {
    TBoxedValue B;
    B.SetUnicodeString(UnicodeString(S));
    return B;
  };
  TBoxedValue True, MinusOne, Max, Unsigned64;
  True.VBoolean = true, True.VType = bxBoolean;
  MinusOne.VInt32 = -1, MinusOne.VType = bxInt32;
  Max.VInt64 = 4294967295, Max.VType = bxInt64;
  Unsigned64.VUInt64 = 4294967296, Unsigned64.VType = bxUInt64;
  TBoxedValue Ab = Text(u"ab"), Empty = Text(u"");
  const struct {
    const char* What;
    const TBoxedValue& Value;
    uint32_t Type;
    bool Written, Ansi;
    std::vector<uint8_t> Data;
  } Cases[] = {
      {"True as text", True, REG_SZ, true, true, {'T', 'r', 'u', 'e', 0}},
      {"empty text", Empty, REG_SZ, true, false, {}},
      {"text", Ab, REG_EXPAND_SZ, true, false, {'a', 0, 'b', 0, 0, 0}},
      {"-1 as DWORD", MinusOne, REG_DWORD, false, false, {}},
      {"4294967295 as DWORD", Max, REG_DWORD, true, false, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"2^32 as DWORD", Unsigned64, REG_DWORD, false, false, {}},
      {"text as binary", Ab, REG_BINARY, true, false, {'a', 0, 'b', 0}},
      {"UInt64 as binary", Unsigned64, REG_BINARY, false, false, {}},
      {"Int32 as binary", MinusOne, REG_BINARY, true, false, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& C : Cases) {
    std::vector<uint8_t> Data;
    bool Ansi = false;
    EXPECT_EQ(RegistryValueData(C.Value, C.Type, Data, Ansi), C.Written) << C.What;
    if (!C.Written) continue;
    EXPECT_EQ(Ansi, C.Ansi) << C.What;
    EXPECT_EQ(Data, C.Data) << C.What;
  }
  std::vector<uint8_t> Data;
  bool Ansi = false;
  EXPECT_THROW(RegistryValueData(MinusOne, REG_QWORD, Data, Ansi), EXmlProcessItem);
  ClearBoxedValue(Ab);
  ClearBoxedValue(Empty);
}

// The programs of tests/scripts/registry over a store in a temporary directory.
class RegistryProgramFiles : public ProgramFiles {
 protected:
  void SetUp() override {
    ProgramFiles::SetUp();
    Temp.SetUp();
    setenv("MORVANE_REGISTRY", Temp.Dir.c_str(), 1);
    std::filesystem::create_directories(Temp.Dir / "HKEY_CURRENT_USER/keys/Software/keys/Morvane");
  }
  void TearDown() override {
    Output = TProgramOutput();
    unsetenv("MORVANE_REGISTRY");
    Temp.TearDown();
  }
  // The type and bytes of a value of HKEY_CURRENT_USER\Software\Morvane.
  std::pair<uint32_t, std::vector<uint8_t>> Stored(const char16_t* Name) {
    uint64_t Key = 0;
    const UnicodeString Path(u"Software\\Morvane");
    EXPECT_EQ(RegOpenKeyExOS(HKEY_CURRENT_USER, &Path, KEY_QUERY_VALUE, Key), 0u);
    uint32_t Type = 0, Size = 0;
    EXPECT_EQ(RegQueryValueExOS(Key, UnicodeString(Name), Type, nullptr, Size), 0u);
    std::vector<uint8_t> Data(Size);
    EXPECT_EQ(RegQueryValueExOS(Key, UnicodeString(Name), Type, Data.data(), Size), 0u);
    RegCloseKeyOS(Key);
    return {Type, Data};
  }
  struct TTemp : Testing::TempDirTest {
    using TempDirTest::Dir;
    using TempDirTest::SetUp;
    using TempDirTest::TearDown;
    void TestBody() override {}
  } Temp;
};

TEST_F(RegistryProgramFiles, ValuesAreWrittenAndReadInTheirTypes) {
  ASSERT_EQ(Load("registry/values.xml"), "");
  const std::size_t Handles = HandleCount();
  Output.RecProgram->Execute();
  EXPECT_EQ(HandleCount(), Handles);  // every key closed
  EXPECT_THAT(Host->ReportLines(0), ElementsAre("flag True", "empty []", "max", "long"));
  // True went through the 8-bit call as "True" and its zero, and is kept as wide text.
  EXPECT_EQ(Stored(u"Flag"), (std::pair<uint32_t, std::vector<uint8_t>>{
                                 REG_SZ, {'T', 0, 'r', 0, 'u', 0, 'e', 0, 0, 0}}));
  EXPECT_EQ(Stored(u"Empty"), (std::pair<uint32_t, std::vector<uint8_t>>{REG_SZ, {}}));
  EXPECT_EQ(Stored(u"Max"), (std::pair<uint32_t, std::vector<uint8_t>>{REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}}));
  EXPECT_EQ(Stored(u"Bin"), (std::pair<uint32_t, std::vector<uint8_t>>{REG_BINARY, {'a', 0, 'b', 0}}));
  EXPECT_EQ(Stored(u"Long").second.size(), 1202u);
  // The skipped key's code, after the missing value had left Out without a value.
  EXPECT_EQ(Out.Slot->RecValueStatus, sOk);
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 2);
}

// Each failing statement ends the run with its error and closes the keys it opened; refused values
// write nothing.
TEST_F(RegistryProgramFiles, ValuesAndKeysThatCannotBeUsedEndTheRun) {
  ASSERT_EQ(Load("registry/values.xml"), "");
  Output.RecProgram->Execute();
  const struct {
    int32_t Selector;
    const char* Error;
  } Cases[] = {
      {1, "TRegistrySetValueProcessItem: error converting"},
      {2, "Unsupported datatype"},
      {3, "Unsupported datatype"},
      {4, "TRegistryGetValueProcessItem: error converting"},
      {5, "System Error.  Code: 234.*More data is available."},
      {6, "System Error.  Code: 5.*Access is denied."},
      {7, "System Error.  Code: 2.*The system cannot find the file specified."},
      {8, "System Error.  Code: 123.*"},
      {9, "TOpenKeyProcessItem: error acquiring SubKeyName"},
  };
  ASSERT_EQ(Load("registry/errors.xml"), "");
  const std::size_t Handles = HandleCount();
  for (const auto& C : Cases) {
    SetOut(Out, C.Selector);
    try {
      Output.RecProgram->Execute();
      ADD_FAILURE() << C.Selector << " ran to its end";
    } catch (const Exception& E) {
      EXPECT_THAT(Testing::ChainText(E), WrappedAs((std::string("*") + C.Error + "*").c_str())) << C.Selector;
    }
    EXPECT_EQ(HandleCount(), Handles) << C.Selector;
  }
  uint64_t Key = 0;
  const UnicodeString Path(u"Software\\Morvane");
  ASSERT_EQ(RegOpenKeyExOS(HKEY_CURRENT_USER, &Path, KEY_QUERY_VALUE, Key), 0u);
  uint32_t Type = 0, Size = 0;
  EXPECT_EQ(RegQueryValueExOS(Key, u"Negative"_us, Type, nullptr, Size), 2u);
  EXPECT_EQ(RegQueryValueExOS(Key, u"Q"_us, Type, nullptr, Size), 2u);
  RegCloseKeyOS(Key);
  EXPECT_EQ(Stored(u"Flag").second.size(), 10u);  // not "changed"
}

TEST_F(RegistryProgramFiles, AMissingValueLeavesTheVariableWithoutAValue) {
  ASSERT_EQ(Load("registry/missing.xml"), "");
  Output.RecProgram->Execute();
  EXPECT_EQ(Out.Slot->RecValueStatus, sNoValue);
  EXPECT_THAT(Host->ReportLines(0), ElementsAre("opened with 0"));
}

TEST_F(RegistryProgramFiles, MalformedElementsFailToLoad) {
  const struct {
    const char* File;
    const char* Error;
  } Cases[] = {
      {"registry/malformed-outside-key.xml", "*malformed-outside-key.xml\" on line 4*No super key processitem"},
      {"registry/malformed-data-type.xml", "*malformed-data-type.xml\" on line 4*DataType*"},
      {"registry/malformed-root.xml", "*malformed-root.xml\" on line 4*Root*"},
  };
  for (const auto& C : Cases) {
    EXPECT_THAT(Load(C.File), WrappedAs(C.Error)) << C.File;
    EXPECT_FALSE(Output.RecProgram) << C.File;
  }
}


// ---- the firewall module ---------------------------------------------------------------------------------

// The programs of tests/scripts/windowsfirewall over a firewall in memory of the test's own.
class FirewallProgramFiles : public ProgramFiles {
 protected:
  void SetUp() override {
    ProgramFiles::SetUp();
    RegisterFirewallTypes(*Root.STR);
    Previous = SetFirewallBackend(Backend);
  }
  void TearDown() override {
    Output = TProgramOutput();
    SetFirewallBackend(Previous);
  }
  std::vector<std::pair<uint64_t, TFirewallRuleData>> Rules() {
    std::vector<std::pair<uint64_t, TFirewallRuleData>> List;
    EXPECT_EQ(Backend->List(List), S_OK);
    return List;
  }
  TComPtr<IFirewallBackend> Backend = MakeInterfaced<TMemoryFirewallBackend, IFirewallBackend>();
  TComPtr<IFirewallBackend> Previous;
};

TEST_F(FirewallProgramFiles, RulesAreCreatedFoundAndIterated) {
  ASSERT_EQ(Load("windowsfirewall/rules.xml"), "");
  SetOut(Out, 0);
  Output.RecProgram->Execute();
  EXPECT_THAT(Host->ReportLines(0), ElementsAre("found", "missing", "second"));
  EXPECT_EQ(Out.Slot->RecValue.VInt32, 2);  // a continue on the first rule, a break on the second
  const auto List = Rules();
  ASSERT_EQ(List.size(), 3u);
  // Only a name: the firewall's defaults.
  const TFirewallRuleData& Plain = List[0].second;
  EXPECT_EQ(Plain.Name, u"Only name"_us);
  EXPECT_FALSE(Plain.Enabled);
  EXPECT_EQ(Plain.Protocol, 256);
  EXPECT_EQ(Plain.Direction, 1u);
  EXPECT_EQ(Plain.Action, 1u);
  EXPECT_EQ(Plain.LocalPorts, UnicodeString());
  EXPECT_EQ(Plain.RemoteAddresses, u"*"_us);
  EXPECT_TRUE(Plain.Interfaces.IsEmpty());
  const TFirewallRuleData& Web = List[1].second;
  EXPECT_TRUE(Web.Enabled);
  EXPECT_TRUE(Web.EdgeTraversal);
  EXPECT_EQ(Web.Description, u"web server"_us);
  EXPECT_EQ(Web.LocalPorts, u"80,443"_us);
  EXPECT_EQ(Web.Protocol, 6);
  EXPECT_EQ(Web.Direction, 2u);
  EXPECT_EQ(Web.Action, 0u);
  EXPECT_EQ(Web.Grouping, u"Servers"_us);
  EXPECT_EQ(Web.Profiles, 4);
  EXPECT_EQ(Web.SecureFlags, 1);
  EXPECT_EQ(Web.LocalUserOwner, u"me"_us);
  EXPECT_EQ(VarToStr(Web.Interfaces), u"eth0"_us);
  EXPECT_EQ(List[2].second.Name, u"Off"_us);
  EXPECT_FALSE(List[2].second.Enabled);
}

// An expression without a value ends the statement before the rule is added: an empty port list in
// its place would open every port.
TEST_F(FirewallProgramFiles, APropertyWithoutAValueAddsNoRule) {
  ASSERT_EQ(Load("windowsfirewall/failing.xml"), "");
  try {
    Output.RecProgram->Execute();
    ADD_FAILURE() << "ran to its end";
  } catch (const Exception& E) {
    EXPECT_THAT(Testing::ChainText(E), WrappedAs("*TCreateFirewallRuleProcessItem: error acquiring LocalPorts*"));
  }
  EXPECT_TRUE(Rules().empty());
}

TEST_F(FirewallProgramFiles, TheLoopVariableIsSeenOnlyInsideTheLoop) {
  EXPECT_THAT(Load("windowsfirewall/malformed-scope.xml"), WrappedAs("*malformed-scope.xml\" on line 5*Each*"));
  EXPECT_FALSE(Output.RecProgram);
}

// A rule found by name is the firewall's: changing it changes the firewall's rule, and a change the
// firewall refuses leaves it as it was.
TEST_F(FirewallProgramFiles, AFoundRuleIsLiveAndAMissingOneIsNil) {
  RegisterFirewallClasses();
  auto Rule = Supports<INetFwRule>(CreateComObject(NetFw::CLASS_NetFwRule));
  ASSERT_TRUE(Rule);
  auto Policy = Supports<INetFwPolicy2>(CreateComObject(NetFw::CLASS_NetFwPolicy2));
  ASSERT_TRUE(Policy);
  EXPECT_THROW(Policy->Rules()->Add(Rule.Get()), EOleSysError);  // no name
  Rule->put_Name(u"Mail"_us);
  Policy->Rules()->Add(Rule.Get());
  EXPECT_THROW(Policy->Rules()->Add(Rule.Get()), EOleSysError);  // once
  TComPtr<INetFwRule> Found;
  ASSERT_EQ(Policy->Rules()->Item(u"mail"_us, Found), S_OK);
  Found->put_Enabled(VARIANT_TRUE);
  EXPECT_TRUE(Rules()[0].second.Enabled);
  EXPECT_THROW(Found->put_Name(UnicodeString()), EOleSysError);
  EXPECT_EQ(Found->Name(), u"Mail"_us);
  EXPECT_EQ(Rules()[0].second.Name, u"Mail"_us);
  // Two objects of one rule: each sees the other's change and keeps it.
  TComPtr<INetFwRule> Again;
  ASSERT_EQ(Policy->Rules()->Item(u"MAIL"_us, Again), S_OK);
  Again->put_Protocol(6);  // ports belong to TCP and UDP
  Again->put_LocalPorts(u"25"_us);
  Found->put_Description(u"post"_us);
  EXPECT_EQ(Found->LocalPorts(), u"25"_us);
  EXPECT_EQ(Rules()[0].second.LocalPorts, u"25"_us);
  EXPECT_EQ(Rules()[0].second.Description, u"post"_us);
  // A rule removed from the firewall is an error to read or change.
  Policy->Rules()->Remove(u"mail"_us);
  EXPECT_THROW(Found->Name(), EOleSysError);
  EXPECT_THROW(Found->put_Enabled(VARIANT_FALSE), EOleSysError);
  EXPECT_EQ(Policy->Rules()->Item(u"post"_us, Found), NetFw::FW_E_RULE_NOT_FOUND);
  EXPECT_FALSE(Found);
}


// ---- the simulated-input module ---------------------------------------------------------------------------

TEST_F(ProgramFiles, SimulatedInputGrammarLoadsAndMalformedElementsDoNot) {
  EXPECT_EQ(Load("simulateuserinput/grammar.xml"), "");
  const struct {
    const char* File;
    const char* Error;
  } Cases[] = {
      // Otherwise and AfterIteration both follow the match windows.
      {"simulateuserinput/malformed-iteration-order.xml", "*malformed-iteration-order.xml\" on line 9*AfterIteration*"},
      {"simulateuserinput/malformed-handle-twice.xml", "*malformed-handle-twice.xml\" on line 7*"},
      {"simulateuserinput/malformed-key.xml", "*malformed-key.xml\" on line 4*VK*"},
  };
  for (const auto& C : Cases) {
    EXPECT_THAT(Load(C.File), WrappedAs(C.Error)) << C.File;
    EXPECT_FALSE(Output.RecProgram) << C.File;
  }
}

// Without a display, what needs one ends the run with the system's error; what does not runs.
TEST_F(ProgramFiles, SimulatedInputWithoutADisplay) {
  if (const char* D = std::getenv("DISPLAY"); D && *D) GTEST_SKIP() << "a display is there";
  ASSERT_EQ(Load("simulateuserinput/grammar.xml"), "");
  const struct {
    int32_t Selector;
    const char* Error;  // null: runs to its end
  } Cases[] = {
      {1, "System Error.  Code: 1459.*"},
      {3, "System Error.  Code: 1459.*"},
      {4, "TKeyPressProcessItem: error acquiring Key: 65536 is not a virtual key (0 to 65535)"},
      {5, "System Error.  Code: 1459.*"},
      {6, "System Error.  Code: 1459.*"},
      {8, nullptr},  // an empty text injects nothing
      {14, "TKeyPressProcessItem: error acquiring Key: 4294967295 is not a virtual key (0 to 65535)"},
      {15, "System Error.  Code: 1459.*"},
      {16, "System Error.  Code: 1459.*"},
  };
  for (const auto& C : Cases) {
    SetOut(Out, C.Selector);
    try {
      Output.RecProgram->Execute();
      EXPECT_EQ(C.Error, nullptr) << C.Selector << " ran to its end";
    } catch (const Exception& E) {
      ASSERT_NE(C.Error, nullptr) << Testing::ChainText(E);
      EXPECT_THAT(Testing::ChainText(E), WrappedAs((std::string("*") + C.Error + "*").c_str())) << C.Selector;
    }
  }
}

// The X client libraries open on first use; one that is there without its functions (a stand-in found
// first on the library path) is as good as none. This test binary runs again under such a library path
// (ChildEnvironment set), where the statements of Selectors must each fail with Error.
constexpr const char* cStandInSelectors = "MORVANE_STAND_IN_SELECTORS";
constexpr const char* cStandInError = "MORVANE_STAND_IN_ERROR";

// Runs the child half with stand-ins for Libraries and Display as the display; its exit code.
int RunWithStandInLibraries(std::initializer_list<const char*> Libraries, const std::string& Display,
                            const std::string& Selectors, const std::string& Error) {
  std::string Template = (std::filesystem::temp_directory_path() / "morvane-stand-in-XXXXXX").string();
  if (!mkdtemp(Template.data())) return -1;
  const std::filesystem::path Dir(Template);
  for (const char* Name : Libraries) std::filesystem::copy_file(MORVANE_LIBRARY_STAND_IN, Dir / Name);
  std::vector<std::string> Environment;
  for (char** E = environ; *E; ++E) {
    const std::string_view V(*E);
    if (!V.starts_with("DISPLAY=") && !V.starts_with("LD_LIBRARY_PATH=") && !V.starts_with("GTEST_"))
      Environment.emplace_back(V);
  }
  Environment.push_back("DISPLAY=" + Display);
  Environment.push_back("LD_LIBRARY_PATH=" + Dir.string());
  Environment.push_back(std::string(cStandInSelectors) + "=" + Selectors);
  Environment.push_back(std::string(cStandInError) + "=" + Error);
  std::vector<char*> Envp;
  for (std::string& E : Environment) Envp.push_back(E.data());
  Envp.push_back(nullptr);
  std::string Self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string Filter = "--gtest_filter=ProgramFiles.SimulatedInputWithoutUsableXLibraries";
  char* Argv[] = {Self.data(), Filter.data(), nullptr};
  pid_t Child = 0;
  int Status = -1;
  if (posix_spawn(&Child, Self.c_str(), nullptr, nullptr, Argv, Envp.data()) == 0) waitpid(Child, &Status, 0);
  std::filesystem::remove_all(Dir);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

TEST_F(ProgramFiles, SimulatedInputWithoutUsableXLibraries) {
  const char* Selectors = std::getenv(cStandInSelectors);
  if (!Selectors) {
    // Whatever display is named, without libX11 there is none.
    EXPECT_EQ(RunWithStandInLibraries({"libX11.so.6", "libXtst.so.6"}, ":0", "1,3,5,6", "System Error.  Code: 1459.*"), 0);
    return;
  }
  const std::string Error = std::getenv(cStandInError);
  ASSERT_EQ(Load("simulateuserinput/grammar.xml"), "");
  for (const char* P = Selectors; *P;) {
    const int32_t Selector = static_cast<int32_t>(std::strtol(P, const_cast<char**>(&P), 10));
    if (*P == ',') ++P;
    SetOut(Out, Selector);
    try {
      Output.RecProgram->Execute();
      ADD_FAILURE() << Selector << " ran to its end";
    } catch (const Exception& E) {
      EXPECT_THAT(Testing::ChainText(E), WrappedAs(("*" + Error + "*").c_str())) << Selector;
    }
  }
}

}  // namespace
}  // namespace Vesk::LoaderTesting

namespace Vesk::LoaderTesting {
namespace {

// The statements against a small X client (tests/clients/XTestClient.cpp), on the display that
// xvfb-run gives the test; skipped without one.
// A line that matches a pattern of MatchesGlob.
auto Glob(std::string Pattern) {
  return ::testing::Truly([Pattern](const std::string& Line) { return MatchesGlob(Line, Pattern); });
}

class SimulatedInputOnX11 : public ProgramFiles {
 protected:
  void SetUp() override {
    if (const char* D = std::getenv("DISPLAY"); !D || !*D) GTEST_SKIP() << "no display";
    ProgramFiles::SetUp();
    Log = std::filesystem::temp_directory_path() / ("morvane-xclient-" + std::to_string(getpid()) + ".log");
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    FILE* LogFile = std::fopen(Log.c_str(), "w");
    ASSERT_TRUE(LogFile);
    posix_spawn_file_actions_adddup2(&Actions, fileno(LogFile), 1);
    char* Argv[] = {const_cast<char*>(MORVANE_X_TEST_CLIENT), nullptr};
    const int R = posix_spawn(&Client, MORVANE_X_TEST_CLIENT, &Actions, nullptr, Argv, environ);
    posix_spawn_file_actions_destroy(&Actions);
    std::fclose(LogFile);
    ASSERT_EQ(R, 0);
    for (int I = 0; I < 500 && LogLines().empty(); ++I) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_THAT(LogLines(), ::testing::Contains(Glob("ready *")));
  }
  void TearDown() override {
    if (Client > 0) {
      kill(Client, SIGTERM);
      waitpid(Client, nullptr, 0);
    }
    std::filesystem::remove(Log);
  }
  std::vector<std::string> LogLines() {
    std::ifstream F(Log);
    std::vector<std::string> Lines;
    for (std::string L; std::getline(F, L);) Lines.push_back(L);
    return Lines;
  }
  void Run(int32_t Selector) {
    SetOut(Out, Selector);
    Output.RecProgram->Execute();
  }
  std::filesystem::path Log;
  pid_t Client = 0;
};

TEST_F(SimulatedInputOnX11, TheIterationFindsTheClientByItsPatternAndReportsItsTree) {
  ASSERT_EQ(Load("simulateuserinput/grammar.xml"), "");
  Run(1);
  const auto Lines = Host->ReportLines(0);
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[0], "matched MorvaneTestClient Morvane client");
  EXPECT_THAT(Lines[1], Glob("<Window xmlns=\"urn:morvane:script-simulateuserinput\" "
                                    "WindowClassMask=\"MorvaneTestClient\" WindowTextMask=\"Morvane client\">"
                                    "<Window*WindowClassMask=\"MorvaneTestChild\" WindowTextMask=\"\"/></Window>*"));
}

// With a display but without a usable XTest library, injected input is refused as not supported.
TEST_F(SimulatedInputOnX11, WithoutAUsableXTestLibraryInputIsNotSupported) {
  EXPECT_EQ(RunWithStandInLibraries({"libXtst.so.6"}, std::getenv("DISPLAY"), "3", "System Error.  Code: 50.*"), 0);
}

TEST_F(SimulatedInputOnX11, TextIsTypedIntoTheFocusedWindow) {
  ASSERT_EQ(Load("simulateuserinput/grammar.xml"), "");
  Run(3);
  for (int I = 0; I < 200 && LogLines().size() < 3; ++I) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_THAT(LogLines(), ElementsAre(Glob("ready *"), "key Shift_L", "char A", "char b"));
}

TEST_F(SimulatedInputOnX11, CopiedTextIsOnTheClipboardAndTheSequenceAdvances) {
  ASSERT_EQ(Load("simulateuserinput/grammar.xml"), "");
  const uint32_t Before = GetClipboardSequenceNumberX();
  Run(5);
  EXPECT_GT(GetClipboardSequenceNumberX(), Before);
  std::string Pasted;
  if (FILE* P = popen("xclip -o -selection clipboard", "r")) {
    char Buffer[64];
    while (std::fgets(Buffer, sizeof Buffer, P)) Pasted += Buffer;
    pclose(P);
  }
  EXPECT_EQ(Pasted, "copied");
}

// A text larger than one request of the server (16 MiB on Xvfb) is handed over in parts, whole; so is
// one of a few parts to a reader of either form of the text.
TEST_F(SimulatedInputOnX11, ATextLargerThanOneRequestIsPastedWhole) {
  const auto Paste = [](const char* Target) {
    std::string Pasted;
    if (FILE* P = popen((std::string("xclip -o -selection clipboard -t ") + Target).c_str(), "r")) {
      char Buffer[1 << 16];
      for (std::size_t N; (N = std::fread(Buffer, 1, sizeof Buffer, P)) > 0;) Pasted.append(Buffer, N);
      pclose(P);
    }
    return Pasted;
  };
  // Lines that differ, so that a part sent twice or left out shows.
  const auto Lines = [](std::size_t Size, char16_t Accent) {
    std::u16string Text(Size, u' ');
    for (std::size_t I = 0; I < Size; ++I)
      Text[I] = I % 64 == 63 ? u'\n' : I % 64 == 0 ? Accent : char16_t(u'a' + (I / 64) % 26);
    return Text;
  };
  const std::u16string Large = Lines(17u << 20, u'#');
  uint32_t Sequence = 0;
  ASSERT_TRUE(PutTextOnClipboardX(UnicodeString(Large), Sequence));
  const std::string Pasted = Paste("UTF8_STRING");
  EXPECT_EQ(Pasted.size(), Large.size());
  EXPECT_TRUE(Pasted == ToUTF8(UnicodeString(Large)));

  const std::u16string Accented = Lines(3u << 20, u'\u00e9');
  ASSERT_TRUE(PutTextOnClipboardX(UnicodeString(Accented), Sequence));
  EXPECT_TRUE(Paste("UTF8_STRING") == ToUTF8(UnicodeString(Accented)));
  std::string Latin1;
  for (char16_t C : Accented) Latin1.push_back(static_cast<char>(C));
  EXPECT_TRUE(Paste("STRING") == Latin1);
}

}  // namespace
}  // namespace Vesk::LoaderTesting

namespace Vesk::LoaderTesting {
namespace {

TEST_F(SimulatedInputOnX11, ClicksKeysAndPastesReachTheClient) {
  ASSERT_EQ(Load("simulateuserinput/grammar.xml"), "");
  // The client's log once it holds Count lines (or after two seconds).
  const auto WaitFor = [&](std::size_t Count) {
    for (int I = 0; I < 200 && LogLines().size() < Count; ++I)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return LogLines();
  };
  // At a client point, then at the vertical centre of the client area (400 x 300), beside the child.
  Run(9);
  auto Lines = WaitFor(3);
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[1], "button 1 top 200 150");
  EXPECT_EQ(Lines[2], "button 1 top 20 150");
  Run(13);
  EXPECT_EQ(WaitFor(4).back(), "char a");
  Run(10);
  Lines = WaitFor(6);
  ASSERT_EQ(Lines.size(), 6u);
  EXPECT_EQ(Lines[4], "key Control_L");
  EXPECT_EQ(Lines[5], "ctrl v");
  std::string Pasted;
  if (FILE* P = popen("xclip -o -selection clipboard", "r")) {
    char Buffer[64];
    while (std::fgets(Buffer, sizeof Buffer, P)) Pasted += Buffer;
    pclose(P);
  }
  EXPECT_EQ(Pasted, "pasted");
}

// Values past the range of a key or of a window handle get the answer the statement gives any value
// that names no key or window, not a conversion error.
TEST_F(SimulatedInputOnX11, OutOfRangeKeysAndHandlesGetTheStatementsOwnAnswer) {
  ASSERT_EQ(Load("simulateuserinput/grammar.xml"), "");
  const auto ErrorOf = [&](int32_t Selector) -> std::string {
    try {
      Run(Selector);
    } catch (const Exception& E) {
      return Testing::ChainText(E);
    }
    return "(nothing raised)";
  };
  EXPECT_THAT(ErrorOf(14),
              WrappedAs("*TKeyPressProcessItem: error acquiring Key: 4294967295 is not a virtual key*"));
  EXPECT_THAT(ErrorOf(15), WrappedAs("*System Error.  Code: 1400.*"));
  EXPECT_EQ(ErrorOf(16), "(nothing raised)");
  EXPECT_EQ(Host->ReportLines(0).back(), "no window");
}

TEST_F(SimulatedInputOnX11, OtherwiseRunsForWindowsThatNoPatternMatches) {
  ASSERT_EQ(Load("simulateuserinput/grammar.xml"), "");
  Run(11);
  const auto Lines = Host->ReportLines(0);
  ASSERT_FALSE(Lines.empty());  // once per top-level window of the one pass
  EXPECT_THAT(Lines, ::testing::Each("otherwise"));
  Run(12);
  EXPECT_EQ(Host->ReportLines(0).back(), "no window");
}

}  // namespace
}  // namespace Vesk::LoaderTesting
