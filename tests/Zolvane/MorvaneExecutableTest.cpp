// The morvane executable run as a child process: what it writes, its exit code and the saved pages.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "MailTestServers.h"
#include "Platform/Ado/Ado.h"
#include "TestTempDir.h"
#include "Visa/VisaTestSupport.h"
#include "Zolvane/uclsBatchRun.h"

namespace Vesk {
namespace {

class MorvaneExecutable : public Testing::TempDirTest {
 protected:
  std::string Out, Err;

  // Runs morvane with Args (already quoted for the shell) and Environment (assignments before the
  // command) as a batch run, without a display; returns its exit code.
  // Directory: where morvane starts, when not here.
  // Shell: shell commands before it ("ulimit -n 1024 && ").
  int Run(const std::string& Args, const std::string& Environment = {}, const std::string& Directory = {},
          const std::string& Shell = {}) {
    const std::string command = Shell + (Directory.empty() ? "" : "cd '" + Directory + "' && ") +
                                "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Environment + "'" +
                                MORVANE_EXECUTABLE + "' " + Args + " >'" + Path("out.txt") + "' 2>'" +
                                Path("err.txt") + "'";
    const int status = std::system(command.c_str());
    Out = ReadFile("out.txt");
    Err = ReadFile("err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string Scripts() { return std::string(MORVANE_SOURCE_DIR) + "/tests/scripts"; }
  // Runs a program file of tests/scripts, its pages saved under "r"; returns the exit code.
  int RunScript(const char* Leaf) {
    return Run("-Execute -CloseOnTerminate '" + Scripts() + "/" + Leaf + "' -ReportPath '" + Path("r") + "'");
  }
  // A program file of tests/scripts, copied into the test's directory so that what it writes stays there.
  std::string ScriptCopy(const char* Leaf) const {
    std::ifstream In(std::string(MORVANE_SOURCE_DIR) + "/tests/scripts/" + Leaf, std::ios::binary);
    WriteFile(Leaf, std::string(std::istreambuf_iterator<char>(In), {}));
    return Path(Leaf);
  }
  static std::string Example(const char* Leaf) { return std::string("'") + MORVANE_SOURCE_DIR + "/examples/" + Leaf + "'"; }
  // A program file of tests/scripts, quoted, and its path as the messages name it.
  static std::string Script(const char* Leaf) { return "'" + ScriptPath(Leaf) + "'"; }
  static std::string ScriptPath(const char* Leaf) {
    return std::string(MORVANE_SOURCE_DIR) + "/tests/scripts/" + Leaf;
  }
  // Starts morvane as a batch run with Args (one argument each), its output going to out.txt and
  // err.txt; returns its process id.
  pid_t Start(const std::vector<std::string>& Args) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      const std::string_view v(*e);
      if (!v.starts_with("DISPLAY=") && !v.starts_with("WAYLAND_DISPLAY=") &&
          !v.starts_with("QT_QPA_PLATFORM="))
        environment.emplace_back(v);
    }
    std::vector<char*> argv{const_cast<char*>(MORVANE_EXECUTABLE)}, envp;
    for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = Path("out.txt"), err = Path("err.txt");
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(o, 1);
      ::dup2(e, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    return pid;
  }
  // Waits until the process runs its program (its worker thread is there), at most a minute.
  static bool WaitForTheRun(pid_t Pid) {
    for (int i = 0; i < 600; ++i) {
      std::error_code ec;
      for (const auto& task :
           std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "morvane-run") return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // The options of a batch run of File (quoted) that saves its pages into "r".
  std::string BatchRun(const std::string& File) {
    return "-Execute -CloseOnTerminate " + File + " -ReportPath '" + Path("r") + "'";
  }
};

TEST_F(MorvaneExecutable, TheSampleProgramRunsAndSavesItsReport) {
  ASSERT_EQ(Run("-Execute -CloseOnTerminate " + Example("hello.xml") + " -ReportPath '" + Path("reports") + "'"), ecSuccess)
      << Err;
  EXPECT_EQ(Out, "");
  EXPECT_EQ(Err, "");
  const std::string page = ReadFile("reports/Greeting.rtf");
  EXPECT_EQ(page.rfind("{\\rtf1", 0), 0u) << page;
  EXPECT_NE(page.find("Hello from Morvane"), std::string::npos);
  EXPECT_NE(page.find("Done."), std::string::npos);
  EXPECT_EQ(page.back(), '}');
}

TEST_F(MorvaneExecutable, TheSystemModuleRunsWithTheFunctionLibrary) {
  WriteFile("work/a.txt", "");
  std::filesystem::create_directories(Path("work"));
  WriteFile("work/a.txt", "12345");
  const std::string Script = std::string("'") + MORVANE_SOURCE_DIR + "/tests/scripts/sysutils/morvane.xml'";
  ASSERT_EQ(Run("-Execute -CloseOnTerminate " + Script + " -ReportPath '" + Path("reports") + "'",
                "SYSUTILS_DIR='" + Path("work") + "' "),
            ecSuccess)
      << Err;
  EXPECT_EQ(ReadFile("work/out/b.txt"), "12345");
  const std::string Page = ReadFile("reports/SysUtils.rtf");
  for (const char* Expected : {"b.txt", "same time", "exit", "key", "value"})
    EXPECT_NE(Page.find(Expected), std::string::npos) << Expected << "\n" << Page;
  EXPECT_NE(Page.find("5"), std::string::npos) << Page;
}

TEST_F(MorvaneExecutable, TheFileSelectionModuleRunsWithTheFunctionLibrary) {
  std::filesystem::create_directories(Path("work/sub"));
  WriteFile("work/a.txt", "12345");
  WriteFile("work/sub/b.txt", "xy");
  WriteFile("work/sub/c.log", "abc");
  const std::string Script =
      std::string("'") + MORVANE_SOURCE_DIR + "/tests/scripts/filemanagement/morvane.xml'";
  ASSERT_EQ(Run("-Execute -CloseOnTerminate " + Script + " -ReportPath '" + Path("reports") + "'",
                "FILESELECTION_DIR='" + Path("work") + "' "),
            ecSuccess)
      << Err;
  const std::string Page = ReadFile("reports/FileSelections.rtf");
  for (const char* Expected : {"a.txt", "c.log", "top a.txt", "both a.txt", "both c.log",
                               "freed: TFileSelectionIterateProcessItem: instance is not assigned"})
    EXPECT_NE(Page.find(Expected), std::string::npos) << Expected << "\n" << Page;
  // b.txt is 2 bytes: the expression below the root leaves it out
  EXPECT_EQ(Page.find("b.txt"), std::string::npos) << Page;
}

// tests/scripts/ado/morvane.xml on an empty database: its rows on the report page, then the failure of its
// last statement with the database's own text (Refusal) at the statement's position.
class MorvaneDatabase : public MorvaneExecutable {
 protected:
  void RunTheDatabaseScript(const std::string& Connection, const char* Refusal);
  void RunTheBindingsScript(const std::string& Connection, const char* State);
};

void MorvaneDatabase::RunTheDatabaseScript(const std::string& Connection, const char* Refusal) {
  MorvaneDatabase& T = *this;
  const std::string Script = std::string("'") + MORVANE_SOURCE_DIR + "/tests/scripts/ado/morvane.xml'";
  EXPECT_EQ(T.Run("-Execute -CloseOnTerminate " + Script + " -ReportPath '" + T.Path("reports") + "'",
                  "ADO_CONNECTION='" + Connection + "' "),
            ecRunFailed)
      << T.Err;
  const std::string Page = T.ReadFile("reports/Ado.rtf");
  for (const char* Expected : {"person 1", "D'Arcy", "amount 12.5", "no name 2"})
    EXPECT_NE(Page.find(Expected), std::string::npos) << Expected << "\n" << Page;
  EXPECT_NE(T.Err.find("EOleException"), std::string::npos) << T.Err;
  EXPECT_NE(T.Err.find(Refusal), std::string::npos) << T.Err;
  EXPECT_NE(T.Err.find("morvane.xml (line: 49"), std::string::npos) << T.Err;
  EXPECT_EQ(T.Err.find("PWD="), std::string::npos) << T.Err;
}

TEST_F(MorvaneDatabase, TheModuleRunsWithTheConstantsOnSQLite) {
  RunTheDatabaseScript("Driver=SQLite3;Database=" + Path("db.sqlite"), "no such column: missing");
}

// On the server of the PostgreSQL fixture (tests/CMakeLists.txt), in a database made for the test.
TEST_F(MorvaneDatabase, TheModuleRunsWithTheConstantsOnPostgreSQL) {
  const char* File = std::getenv("MORVANE_PG_CONNECTION_FILE");
  if (!File) GTEST_SKIP() << "no PostgreSQL server (MORVANE_PG_CONNECTION_FILE)";
  std::ifstream In(File);
  const std::string Server(std::istreambuf_iterator<char>(In), {});
  const std::string Database = "morvane_run_" + std::to_string(::getpid());
  auto Admin = CreateAdoConnection();
  Admin->Open(U(Server), {}, {}, 0);
  Variant Affected;
  Admin->Execute(U("CREATE DATABASE " + Database), Affected, Ado::adExecuteNoRecords);
  const auto At = Server.find("Database=postgres");
  RunTheDatabaseScript(Server.substr(0, At) + "Database=" + Database + Server.substr(At + 17),
                       "column \"missing\" does not exist");
  Admin->Execute(U("DROP DATABASE " + Database + " WITH (FORCE)"), Affected, Ado::adExecuteNoRecords);
}

TEST_F(MorvaneExecutable, AScriptQueriesTheInstrumentSimulatorAndReportsItsReplies) {
  // The loopback instrument simulator answers on a thread of this test (a std::thread).
  Testing::TInstrumentSimulator Simulator;
  Simulator.SetStatusByte(16);
  ASSERT_EQ(Run("-Execute -CloseOnTerminate " + Script("visa/morvane.xml") + " -ReportPath '" + Path("reports") + "'",
                "VISA_RESOURCE='" + Simulator.Resource() + "' "),
            ecSuccess)
      << Err;
  const std::string Page = ReadFile("reports/Instrument.rtf");
  for (const char* Expected :
       {"Morvane,Simulator,0,1.0", "command VOLT", "1.5 V", "status byte", "16", "blob bytes\\tab\\cf10 8",
        "refused A call to VISA failed with error status 0xBFFF0015: Timeout expired before "
        "operation completed.",
        "no service request", "258"})
    EXPECT_NE(Page.find(Expected), std::string::npos) << Expected << "\n" << Page;
  EXPECT_EQ(Simulator.Received().front(), "*IDN?");
}

// The members of the database objects, called from expressions; the run ends at a saved file that was cut.
void MorvaneDatabase::RunTheBindingsScript(const std::string& Connection, const char* State) {
  std::filesystem::create_directories(Path("work"));
  {
    std::ofstream Cut(Path("work/cut.xml"), std::ios::binary);
    Cut << "<recordset version=\"1\"><fields><field name=\"id\"";
  }
  const std::string Script = std::string("'") + MORVANE_SOURCE_DIR + "/tests/scripts/ado/bindings.xml'";
  EXPECT_EQ(Run("-Execute -CloseOnTerminate " + Script + " -ReportPath '" + Path("reports") + "'",
                "ADO_CONNECTION='" + Connection + "' ADO_DIR='" + Path("work") + "' "),
            ecRunFailed)
      << Err;
  const std::string Page = ReadFile("reports/AdoBindings.rtf");
  for (const std::string& Expected :
       {std::string("state 1 errors 0"), std::string("parameters 4"), std::string("affected 3"),
        std::string("level 1"), std::string("level 2"), std::string("errors 1 state ") + State,
        std::string("native error set"), std::string("tables 1"), std::string("bof"),
        std::string("first D'Arcy'); DROP TABLE people; --"), std::string("null name"), std::string("integer 2"),
        std::string("numeric 1250"), std::string("at bof"), std::string("at eof"), std::string("filtered 2"),
        std::string("sorted first 4"), std::string("bookmark 3"), std::string("not found"), std::string("pages 2"),
        std::string("page 2 at 4"), std::string("rows read"), std::string("count 4"), std::string("batch wrote BOB"),
        std::string("clone 4"), std::string("no next"), std::string("seek: Seek is not available"),
        std::string("reopened 4")})
    EXPECT_NE(Page.find(Expected), std::string::npos) << Expected << "\n" << Page;
  EXPECT_EQ(Page.find("cut file opened"), std::string::npos) << Page;
  EXPECT_NE(Err.find("Recordset cannot be created. Source XML is incomplete or invalid."), std::string::npos) << Err;
  EXPECT_NE(Err.find("bindings.xml (line: 165"), std::string::npos) << Err;
}

TEST_F(MorvaneDatabase, TheObjectMembersRunOnSQLite) {
  RunTheBindingsScript("Driver=SQLite3;Database=" + Path("db.sqlite"), "HY000");
}

TEST_F(MorvaneDatabase, TheObjectMembersRunOnPostgreSQL) {
  const char* File = std::getenv("MORVANE_PG_CONNECTION_FILE");
  if (!File) GTEST_SKIP() << "no PostgreSQL server (MORVANE_PG_CONNECTION_FILE)";
  std::ifstream In(File);
  const std::string Server(std::istreambuf_iterator<char>(In), {});
  const std::string Database = "morvane_members_" + std::to_string(::getpid());
  auto Admin = CreateAdoConnection();
  Admin->Open(U(Server), {}, {}, 0);
  Variant Affected;
  Admin->Execute(U("CREATE DATABASE " + Database), Affected, Ado::adExecuteNoRecords);
  const auto At = Server.find("Database=postgres");
  RunTheBindingsScript(Server.substr(0, At) + "Database=" + Database + Server.substr(At + 17), "42703");
  Admin->Execute(U("DROP DATABASE " + Database + " WITH (FORCE)"), Affected, Ado::adExecuteNoRecords);
}

TEST_F(MorvaneExecutable, TheXmlDocumentModuleRunsWithTheFunctionLibrary) {
  std::filesystem::create_directories(Path("work"));
  const std::string Script = std::string("'") + MORVANE_SOURCE_DIR + "/tests/scripts/xml/morvane.xml'";
  ASSERT_EQ(Run("-Execute -CloseOnTerminate " + Script + " -ReportPath '" + Path("reports") + "'",
                "XML_DIR='" + Path("work") + "' "),
            ecSuccess)
      << Err;
  EXPECT_NE(ReadFile("work/list.xml").find("<item n=\"14\"/>"), std::string::npos) << ReadFile("work/list.xml");
  const std::string Page = ReadFile("reports/Xml.rtf");
  EXPECT_NE(Page.find("sum 42"), std::string::npos) << Page;
}

// Nothing libxml2 says reaches standard error on its own, a caught error leaves it empty; text XML
// cannot hold is refused where it is set, so that no file is written that the module cannot load.
TEST_F(MorvaneExecutable, XmlTextThatIsNotXmlIsRefusedAndLibxml2PrintsNothing) {
  std::filesystem::create_directories(Path("work"));
  EXPECT_EQ(Run(BatchRun(Script("xml/hostile.xml")), "XML_DIR='" + Path("work") + "' "), ecRunFailed) << Err;
  EXPECT_EQ(Err.find("I/O error"), std::string::npos) << Err;
  EXPECT_NE(Err.find("EOleSysError: The character U+0001 is not allowed in an XML document."), std::string::npos)
      << Err;
  EXPECT_NE(Err.find("hostile.xml (line: 28"), std::string::npos) << Err;
  const std::string Page = ReadFile("r/Xml.rtf");
  for (const char* Expected : {"not loaded", "refused: The character U+0000 is not allowed in an XML document."})
    EXPECT_NE(Page.find(Expected), std::string::npos) << Expected << "\n" << Page;
  EXPECT_EQ(ReadFile("work/first.xml").find("cut"), std::string::npos) << ReadFile("work/first.xml");
  EXPECT_FALSE(std::filesystem::exists(Path("work/second.xml")));
}

// What a saved document could not hold is refused where it is set, so that it loads again; a pipe is
// no file to load (and makes no wait); the writer's output errors are its own.
TEST_F(MorvaneExecutable, XmlDocumentsRefuseWhatTheyCouldNotLoadAgainAndLoadOnlyRegularFiles) {
  std::filesystem::create_directories(Path("work"));
  ASSERT_EQ(::mkfifo(Path("work/pipe.xml").c_str(), 0600), 0);
  ASSERT_EQ(Run(BatchRun(Script("xml/refusals.xml")), "XML_DIR='" + Path("work") + "' "), ecSuccess) << Err;
  const std::string Page = ReadFile("r/Xml.rtf");
  const std::string Output = "The output must be a stream, or empty for text (read back from output).";
  for (const std::string& Expected :
       {std::string(
            "instruction: EOleSysError: The processing instruction data \"a ?><injected evil=\"1\"/><?t b\" "
            "is not allowed in an XML document: it cannot contain \"?>\"."),
        std::string(
            "comment: The comment \"a -- b --\" is not allowed in an XML document: a comment cannot contain "
            "\"--\" or end in \"-\"."),
        std::string("target: \"XML\" cannot be the target of a processing instruction"),
        std::string("loaded again <r/>"), std::string("pipe not loaded"), "document output: " + Output,
        "text output: EOleSysError: " + Output})
    EXPECT_NE(Page.find(Expected), std::string::npos) << Expected << "\n" << Page;
  EXPECT_EQ(ReadFile("work/saved.xml").find("injected"), std::string::npos);
}

// Two runs that name the same pipe: the second is refused while the first holds it, and never takes
// the first run's socket away.
TEST_F(MorvaneExecutable, ANamedPipeInUseByAnotherRunIsRefused) {
  const char* Saved = std::getenv("MORVANE_TEST_TMP");
  const std::string Before = Saved ? Saved : "";
  ::setenv("MORVANE_TEST_TMP", Dir.c_str(), 1);
  ::setenv("PIPE_RELEASE", Path("release").c_str(), 1);
  const pid_t First = Start({"-Execute", "-CloseOnTerminate", ScriptPath("xml/named-pipe-busy.xml")});
  ::unsetenv("PIPE_RELEASE");
  if (Saved) ::setenv("MORVANE_TEST_TMP", Before.c_str(), 1);
  else ::unsetenv("MORVANE_TEST_TMP");
  const std::string Socket = Path("morvane-pipes-" + std::to_string(::geteuid()) + "/morvane-busy");
  for (int I = 0; I < 600 && !std::filesystem::exists(Socket); ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(std::filesystem::exists(Socket));
  // (The first run, successful and silent, shares out.txt and err.txt.)
  const int Second = Run(BatchRun(Script("xml/named-pipe-busy.xml")), "MORVANE_TEST_TMP='" + Dir.string() + "' ");
  EXPECT_EQ(Second, ecRunFailed) << Err;
  EXPECT_NE(Err.find("All pipe instances are busy."), std::string::npos) << Err;
  EXPECT_TRUE(std::filesystem::exists(Socket)) << "the first run's socket was taken away";
  WriteFile("release", "");
  int Status = 0;
  ASSERT_EQ(::waitpid(First, &Status, 0), First);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == ecSuccess) << Status;
}

TEST_F(MorvaneExecutable, AFileThatDoesNotLoadGivesItsPositionAndTheLoadCode) {
  WriteFile("bad.xml",
            "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'>\n"
            "  <Block>\n"
            "    <Nonsense/>\n"
            "  </Block>\n"
            "</P:Program>\n");
  EXPECT_EQ(Run("-Execute -CloseOnTerminate '" + Path("bad.xml") + "'"), ecLoadFailed);
  EXPECT_EQ(Out, "");
  EXPECT_EQ(Err.rfind("Loading " + Path("bad.xml") + " failed:\n", 0), 0u) << Err;
  // The element with its file and position, then the inner cause.
  EXPECT_NE(Err.find("Error handling start of \"Nonsense\" of namespace \"urn:morvane:script\" in file \"" +
                     Path("bad.xml") + "\" on line 3 and column 14\n"),
            std::string::npos)
      << Err;
  EXPECT_NE(Err.find("EUnexpectedElement: Unexpected start of element \"Nonsense\""), std::string::npos) << Err;
}

TEST_F(MorvaneExecutable, AFailedRunGivesItsScriptPositionAndStillSavesTheReport) {
  WriteFile("fail.xml",
            "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'\n"
            "           xmlns:R='urn:morvane:script-report'>\n"
            "  <Block>\n"
            "    <R:Reporter.Information Text=\"'before'\"/>\n"
            "    <R:Reporter.Information Text='IntToStr(1 div 0)'/>\n"
            "    <R:Reporter.Information Text=\"'after'\"/>\n"
            "  </Block>\n"
            "</P:Program>\n");
  EXPECT_EQ(Run("-Execute -CloseOnTerminate '" + Path("fail.xml") + "' -ReportPath '" + Path("r") + "'"), ecRunFailed);
  EXPECT_EQ(Out, "");
  EXPECT_EQ(Err, "The run of " + Path("fail.xml") + " failed:\nEDivByZero: Division by zero\n" + Path("fail.xml") +
                     " (line: 5, column: 53)\n");
  // The default target of a program without ReportTargets.
  const std::string page = ReadFile("r/Standard.rtf");
  EXPECT_NE(page.find("before"), std::string::npos) << page;
  EXPECT_EQ(page.find("after"), std::string::npos);
}

TEST_F(MorvaneExecutable, ScriptsReadTheHostVariables) {
  WriteFile("host.xml",
            "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'"
            " xmlns:R='urn:morvane:script-report'><Block>"
            "<R:Reporter.Information Text=\"LanguageCode + '|' + ScriptFilename + '|' + ReportingBase\"/>"
            "<R:Reporter.Information Text=\"'debugging'\" Condition='IsDebugging'/>"
            "<R:Reporter.Information Text=\"'simulating'\" Condition='IsSimulate'/>"
            "</Block></P:Program>");
  ASSERT_EQ(Run("-Execute -CloseOnTerminate -Debug -LanguageCode de-DE '" + Path("host.xml") + "' -ReportPath '" +
                Path("r") + "'"),
            ecSuccess)
      << Err;
  const std::string page = ReadFile("r/Standard.rtf");
  EXPECT_NE(page.find("de-DE|" + Path("host.xml") + "|" + Path("r")), std::string::npos) << page;
  EXPECT_NE(page.find("debugging"), std::string::npos);
  EXPECT_EQ(page.find("simulating"), std::string::npos);
}

TEST_F(MorvaneExecutable, ScriptsSeeTheFileSelectionNamesTheTaskEnumerationsAndTheObjectProperties) {
  WriteFile(
      "props.xml",
      "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'"
      " xmlns:R='urn:morvane:script-report'>"
      "<Variables><Variable Identifier='F' Type='TFile'/></Variables><Block>"
      "<R:Reporter.Information Text=\"'kind ' + IntToStr(TExpressionMatchKind.mkRetrySubDirectory)\"/>"
      "<R:Reporter.Information Text=\"'task ' + IntToStr(TTaskStatus.tsExecuted) + ' ' + "
      "IntToStr(TTaskStatus.High) + ' ' + IntToStr(TTaskKind.tkCategory) + ' ' + IntToStr(TTaskKind.Low)\"/>"
      "<R:Reporter.Information Text='F.Path'/>"
      "</Block></P:Program>");
  EXPECT_EQ(Run("-Execute -CloseOnTerminate '" + Path("props.xml") + "' -ReportPath '" + Path("r") + "'"), ecRunFailed);
  EXPECT_NE(Err.find("ESelfReference: TFileGetPathFunction: could not acquire instance\n"), std::string::npos) << Err;
  EXPECT_NE(ReadFile("r/Standard.rtf").find("kind 3"), std::string::npos);
  EXPECT_NE(ReadFile("r/Standard.rtf").find("task 6 6 1 0"), std::string::npos) << ReadFile("r/Standard.rtf");
}

// Nobody can resume a run from the command line: a Pause and a selection that waits for the user's
// resume go on at once instead of hanging the process.
TEST_F(MorvaneExecutable, PausesAndResumeRequestsDoNotWaitInABatchRun) {
  WriteFile("pause.xml",
            "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'"
            " xmlns:R='urn:morvane:script-report'>"
            "<Procedures><Task Identifier='A'><Block><R:Reporter.Information Text=\"'task ran'\"/></Block></Task>"
            "</Procedures><Block><Pause/>"
            "<ExecuteTasks><Task Identifier='A'/>"
            "<SelectionSuspend><Resume.ResumeRequest/></SelectionSuspend></ExecuteTasks>"
            "<Pause/><R:Reporter.Information Text=\"'done'\"/></Block></P:Program>");
  ASSERT_EQ(Run("-Execute -CloseOnTerminate '" + Path("pause.xml") + "' -ReportPath '" + Path("r") + "'"), ecSuccess)
      << Err;
  const std::string page = ReadFile("r/Standard.rtf");
  EXPECT_NE(page.find("task ran"), std::string::npos) << page;
  EXPECT_NE(page.find("done"), std::string::npos) << page;
}

TEST_F(MorvaneExecutable, TheLanguageCodeChoosesTheLibraryFolder) {
  std::filesystem::create_directories(Path("de-DE"));
  WriteFile("de-DE/texts.xml", "<P:Library xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'/>");
  WriteFile("lang.xml",
            "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'>"
            "<Imports><Import Identifier='Texts' Filename='|LanguageCode|/texts.xml'/></Imports>"
            "</P:Program>");
  EXPECT_EQ(Run("-Execute -CloseOnTerminate -LanguageCode de-DE '" + Path("lang.xml") + "'"), ecSuccess) << Err;
  // The default language has no folder here.
  EXPECT_EQ(Run("-Execute -CloseOnTerminate '" + Path("lang.xml") + "'"), ecLoadFailed);
  EXPECT_NE(Err.find("en-GB/texts.xml"), std::string::npos) << Err;
  EXPECT_EQ(Run("-Execute -CloseOnTerminate -LanguageCode ../de-DE '" + Path("lang.xml") + "'"), ecLoadFailed);
  EXPECT_NE(Err.find("Invalid language code: \"../de-DE\""), std::string::npos) << Err;
}

TEST_F(MorvaneExecutable, CommandLineErrorsGiveTheirCode) {
  EXPECT_EQ(Run("-Execute -CloseOnTerminate"), ecCommandLineError);
  EXPECT_NE(Err.find("usage: morvane"), std::string::npos) << Err;
  EXPECT_EQ(Run("-Execute -ReportPath"), ecCommandLineError);
  EXPECT_NE(Err.find("Incomplete parameter option: ReportPath"), std::string::npos) << Err;
}

TEST_F(MorvaneExecutable, ScriptsGetTheRunsObjectsAndTheAltConfigIsRead) {
  WriteFile(
      "objects.xml",
      "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'"
      " xmlns:R='urn:morvane:script-report'><P:Config>[Db]\nServer=local\n</P:Config><Block>"
      "<R:Reporter.Information Text=\"'variables'\" Condition='CommandlineVariables is TStringDictionary'/>"
      "<R:Reporter.Information Text=\"'input'\" Condition='InputStrings is TStrings'/>"
      "<R:Reporter.Information Text=\"'config'\" Condition='ConfigInifile is TCustomIniFile'/>"
      "<R:Reporter.Information Text=\"'event ' + IntToStr(DeviceArrivalEvent)\" "
      "Condition='DeviceArrivalEvent > 0'/>"
      "</Block></P:Program>");
  WriteFile("alt.ini", "; given on the command line\n[Db]\nServer=remote\n");
  ASSERT_EQ(Run("-Execute -CloseOnTerminate -Var Target x86 -AltConfig '" + Path("alt.ini") + "' '" +
                Path("objects.xml") + "' -ReportPath '" + Path("r") + "'"),
            ecSuccess)
      << Err;
  EXPECT_EQ(Err, "");
  const std::string page = ReadFile("r/Standard.rtf");
  for (const char* line : {"variables\\par", "input\\par", "config\\par", "event "})
    EXPECT_NE(page.find(line), std::string::npos) << line << "\n" << page;

  // A configuration that cannot be read stops before the run, naming the file.
  WriteFile("latin1.ini", "[Db]\nServer=\xE4\n");
  EXPECT_EQ(Run("-Execute -CloseOnTerminate -AltConfig '" + Path("latin1.ini") + "' '" + Path("objects.xml") +
                "' -ReportPath '" + Path("r2") + "'"),
            ecLoadFailed);
  EXPECT_EQ(Err.rfind("Loading the configuration file " + Path("latin1.ini") + " failed:\nEConfigFile: ", 0),
            0u)
      << Err;
  EXPECT_FALSE(std::filesystem::exists(Path("r2")));
  EXPECT_EQ(
      Run("-Execute -CloseOnTerminate -AltConfig '" + Path("none.ini") + "' '" + Path("objects.xml") + "'"),
      ecLoadFailed);
  EXPECT_NE(Err.find("EFOpenError: Cannot open file \"" + Path("none.ini") + "\""), std::string::npos) << Err;
}

TEST_F(MorvaneExecutable, ScriptsReachTheMaskFunctionsTheEnvironmentSafeArraysAndMatchKinds) {
  ASSERT_EQ(RunScript("builtins.xml"), ecSuccess) << Err;
  const std::string page = ReadFile("r/Standard.rtf");
  for (const char* line : {"matches\\par", "wide matches\\par", "ansi matches\\par",
                           "environment set by the script\\par", "array 1 1 0\\par", "match kinds 0 3\\par"})
    EXPECT_NE(page.find(line), std::string::npos) << line << "\n" << page;
}

// A program that does not load says why: the inner reason of a failed expression, the report of a parse
// that stopped, the real line of an XML error, the full path of a missing library.
TEST_F(MorvaneExecutable, LoadErrorsSayWhy) {
  const struct {
    const char* File;
    std::vector<std::string> Lines;
  } Cases[] = {
      {"malformed-expression-identifier.xml",
       {"ECodeParsing: Code \"IntToStr(Foo + 1)\" could not be parsed\n"
        "EDesignatorError: Foo: identifier not found\n"}},
      {"malformed-expression-arguments.xml",
       {"ECodeParsing: Code \"IntToStr(1, 2, 3)\" could not be parsed\n"
        "EDesignatorError: IntToStr: mismatching parameter count\n"}},
      {"malformed-expression-syntax.xml",
       {"ECodeParsingExt: Code \"IntToStr(1 +* 2)\" could not be parsed\n  This part seems valid:\n  "
        "IntToStr(1 +\n",
        "\n    operator: *, /, ~, div, mod, and, shl, shr, is\n"}},
      {"malformed-tag-mismatch.xml",
       {"Opening and ending tag mismatch: Block line 3 and Blok", "on line 5 and column"}},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(RunScript(C.File), ecLoadFailed) << C.File;
    for (const std::string& line : C.Lines)
      EXPECT_NE(Err.find(line), std::string::npos) << line << "\n" << Err;
  }

  std::string deep = "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'>";
  for (int i = 0; i < 300; ++i) deep += "<Block>";
  WriteFile("deep.xml", deep);
  EXPECT_EQ(Run("-Execute -CloseOnTerminate '" + Path("deep.xml") + "'"), ecLoadFailed);
  EXPECT_NE(Err.find("Elements are nested deeper than 256 levels"), std::string::npos) << Err;
  EXPECT_EQ(Err.find("XML_PARSE_HUGE"), std::string::npos) << Err;

  // Started from the program's directory with a relative path.
  EXPECT_EQ(Run("-Execute -CloseOnTerminate malformed-library-missing.xml", {}, Scripts()), ecLoadFailed);
  EXPECT_NE(Err.find("Could not load library file: \"" + Scripts() + "/libs/gone.xml\""), std::string::npos)
      << Err;
}

// A value that cannot be converted at run time names its type and the type wanted.
TEST_F(MorvaneExecutable, FailedConversionsNameBothTypes) {
  const struct {
    const char* File;
    const char* Error;
  } Cases[] = {
      {"failing-text-conversion.xml",
       "EXmlProcessItem: TReporterProcessItem: error acquiring Text: a value of type Object could not be "
       "converted to UnicodeString\n"},
      {"failing-condition-conversion.xml",
       "EXmlProcessItem: TReporterProcessItem: error acquiring Condition: a value of type Variant could not "
       "be "
       "converted to Boolean\n"},
      {"failing-loop-bound-conversion.xml",
       "EXmlProcessItem: TForLoopProcessItem: error acquiring From: a value of type Variant could not be "
       "converted to Int32\n"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(RunScript(C.File), ecRunFailed) << C.File;
    EXPECT_NE(Err.find(C.Error), std::string::npos) << Err;
  }
}

// An operator whose operands' value types have no routine names itself and those types, in a statement's
// error and in an assignment's, and a handler catches it.
TEST_F(MorvaneExecutable, AnOperatorWithoutARoutineForItsOperandsNamesThem) {
  EXPECT_EQ(RunScript("failing-operator-pair.xml"), ecRunFailed) << Err;
  const std::string Page = ReadFile("r/Standard.rtf");
  for (const char* Line :
       {"caught Could not retrieve a valid value: operator + is not defined for UnicodeString and Extended",
        "caught TReporterProcessItem: error acquiring Text: operator - is not defined for UnicodeString",
        "a 3"})
    EXPECT_NE(Page.find(Line), std::string::npos) << Line << "\n" << Page;
  EXPECT_EQ(Page.find("not reached"), std::string::npos) << Page;
  EXPECT_EQ(Err, "The run of " + ScriptPath("failing-operator-pair.xml") +
                     " failed:\nEXmlProcessItem: TReporterProcessItem: error acquiring Text: operator + is not "
                     "defined for UnicodeString and Extended\n" +
                     ScriptPath("failing-operator-pair.xml") + " (line: 25, column: 44)\n");
}

TEST_F(MorvaneExecutable, ShutDownOnTerminateAsksOnlyAfterASuccessfulRun) {
  // Under test the machine's backend refuses before it reaches the login manager; the variable is set
  // here again so that the refusal holds however this test is started.
  const std::string env = "MORVANE_TEST_TMP='" + Dir.string() + "' ";
  WriteFile("ok.xml",
            "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'><Block/></P:Program>");
  WriteFile("fails.xml",
            "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'"
            " xmlns:R='urn:morvane:script-report'><Block>"
            "<R:Reporter.Information Text='IntToStr(1 div 0)'/></Block></P:Program>");
  EXPECT_EQ(Run("-Execute -CloseOnTerminate -ShutDownOnTerminate '" + Path("fails.xml") + "'", env),
            ecRunFailed);
  EXPECT_EQ(Err.find("Shutting down"), std::string::npos) << Err;
  EXPECT_EQ(Run("-Execute -CloseOnTerminate -ShutDownOnTerminate '" + Path("ok.xml") + "'", env),
            ecShutdownFailed);
  EXPECT_EQ(Err,
            "Shutting down the machine after the run failed:\nEOSError: System Error.  Code: 5.\nAccess is "
            "denied.\n");
}

// A batch run never loads the desktop front end, nor the client libraries that only service, window and
// packet-filter questions need: the dynamic loader lists every library it opens.
TEST_F(MorvaneExecutable, ABatchRunLoadsNoQt) {
  ASSERT_EQ(Run("-Execute -CloseOnTerminate " + Example("hello.xml"), "LD_DEBUG=files "), ecSuccess) << Err;
  EXPECT_NE(Err.find("file=libc.so"), std::string::npos) << "the loader's list is there";
  // Nor the libraries that only window, bus and packet-filter questions need: they open on first use.
  for (const char* Unused : {"libQt", "libsystemd", "libX11", "libXtst", "libnftables"})
    EXPECT_EQ(Err.find(Unused), std::string::npos) << Unused << "\n" << Err;
}

// A display that is named but does not answer (a stale $DISPLAY) is no reason to lose the run: it runs
// without a window, and standard error says so and why.
TEST_F(MorvaneExecutable, ADisplayThatDoesNotAnswerRunsWithoutAWindow) {
  const std::string display = ":4711";
  if (std::filesystem::exists("/tmp/.X11-unix/X4711")) GTEST_SKIP() << "an X server runs at " << display;
  ASSERT_EQ(Run("-Execute -CloseOnTerminate " + Example("hello.xml") + " -ReportPath '" + Path("r") + "'",
                "DISPLAY=" + display + " "),
            ecSuccess)
      << Err;
  EXPECT_NE(ReadFile("r/Greeting.rtf").find("Hello from Morvane"), std::string::npos) << Err;
  const std::string desktop = std::filesystem::path(MORVANE_EXECUTABLE).parent_path() / "morvane-desktop";
  if (std::filesystem::exists(desktop))
    EXPECT_EQ(Err, "The display named by DISPLAY=" + display +
                       " does not answer: the program runs without a window\n");
}

// An X server over TCP that takes the connection and never replies (a loopback listener that accepts
// nothing): the check gives up in its own time, and the run goes on without a window.
TEST_F(MorvaneExecutable, ADisplayThatTakesTheConnectionAndNeverRepliesRunsWithoutAWindow) {
  const int Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(Listener, 0);
  int Display = -1;
  for (int N = 50; N < 100 && Display < 0; ++N) {
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Address.sin_port = htons(static_cast<uint16_t>(6000 + N));
    if (::bind(Listener, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0) Display = N;
  }
  if (Display < 0) {
    ::close(Listener);
    GTEST_SKIP() << "no X display port of 6050 to 6099 is free on the loopback";
  }
  ASSERT_EQ(::listen(Listener, 4), 0);
  const std::string Name = "127.0.0.1:" + std::to_string(Display);
  EXPECT_EQ(Run("-Execute -CloseOnTerminate " + Example("hello.xml") + " -ReportPath '" + Path("r") + "'",
                "DISPLAY=" + Name + " "),
            ecSuccess)
      << Err;
  ::close(Listener);
  EXPECT_NE(ReadFile("r/Greeting.rtf").find("Hello from Morvane"), std::string::npos) << Err;
  const std::string desktop = std::filesystem::path(MORVANE_EXECUTABLE).parent_path() / "morvane-desktop";
  if (std::filesystem::exists(desktop))
    EXPECT_EQ(Err, "The display named by DISPLAY=" + Name +
                       " does not answer: the program runs without a window\n");
}

// libnftables opened on first use, but there without its functions (a stand-in found first on the
// library path), is as good as none: the packet filter's backend refuses the change, as without the
// right to make it, and the script catches that.
TEST_F(MorvaneExecutable, ARuleWithoutAUsableNftablesLibraryIsRefused) {
  std::filesystem::create_directory(Path("libs"));
  std::filesystem::copy_file(MORVANE_LIBRARY_STAND_IN, Path("libs/libnftables.so.1"));
  ASSERT_EQ(Run("-Execute -CloseOnTerminate " + Script("windowsfirewall/without-nftables.xml") + " -ReportPath '" +
                    Path("r") + "'",
                "MORVANE_FIREWALL=nftables LD_LIBRARY_PATH='" + Path("libs") + "' "),
            ecSuccess)
      << Err;
  const std::string Page = ReadFile("r/Standard.rtf");
  EXPECT_NE(Page.find("refused: Access is denied.\\par"), std::string::npos) << Page;
}

// With a display the window's executable beside morvane takes over; where it is missing, the user is
// told so and the run counts as failed.
TEST_F(MorvaneExecutable, WithADisplayButNoWindowExecutableItSaysWhatIsMissing) {
  const std::filesystem::path Executable(MORVANE_EXECUTABLE);
  if (!std::filesystem::exists(Executable.parent_path() / "morvane-desktop"))
    GTEST_SKIP() << "built without the desktop front end";
  std::filesystem::create_directory(Path("alone"));
  std::filesystem::copy_file(Executable, Path("alone/morvane"));
  const std::string command = "QT_QPA_PLATFORM=offscreen '" + Path("alone/morvane") + "' -Execute " +
                              Example("hello.xml") + " >'" + Path("out.txt") + "' 2>'" + Path("err.txt") +
                              "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), ecRunFailed);
  EXPECT_EQ(ReadFile("out.txt"), "");
  EXPECT_EQ(ReadFile("err.txt"),
            "The window cannot be shown: " + Path("alone/morvane-desktop") + ": No such file or directory\n");
}

TEST_F(MorvaneExecutable, ScriptsRaiseAndCatchExceptionObjectsAndAnUnhandledOneFailsTheRun) {
  const std::string Program = ScriptCopy("class-exceptions.xml");
  EXPECT_EQ(Run("-Execute -CloseOnTerminate '" + Program + "' -ReportPath '" + Path("r") + "'"), ecRunFailed);
  EXPECT_EQ(Out, "");
  EXPECT_EQ(Err.rfind("The run of " + Program + " failed:\nException: left alone\n", 0), 0u) << Err;
  const std::string Page = ReadFile("r/Standard.rtf");
  EXPECT_NE(Page.find("caught Exception: boom"), std::string::npos) << Page;
  EXPECT_NE(Page.find("ancestor caught EConvertError"), std::string::npos) << Page;
  EXPECT_NE(Page.find("own class caught EOSError: os"), std::string::npos) << Page;
  EXPECT_EQ(Page.find("not reached"), std::string::npos) << Page;
}

TEST_F(MorvaneExecutable, ScriptsReadTheVarOptionsAndAnnotateAnImage) {
  const std::string Program = ScriptCopy("commandline-variables.xml");
  ASSERT_EQ(Run("-Execute -CloseOnTerminate -Var Target x86 -Var Mode fast '" + Program + "' -ReportPath '" +
                Path("r") + "'"),
            ecSuccess)
      << Err;
  EXPECT_EQ(Err, "");
  const std::string Page = ReadFile("r/Standard.rtf");
  for (const char* Line :
       {"count 2", "first Target=x86", "target x86", "found fast", "absent []",
        "refused: TObjectFreeProcedure: object of class \"TStringDictionary\" is not owned by the script",
        "range: TStringDictionary: index out of bounds (5)", "image 4x3"})
    EXPECT_NE(Page.find(Line), std::string::npos) << Line << "\n" << Page;
  const std::string Image = ReadFile("annotated.png");
  EXPECT_EQ(Image.substr(0, 8), "\x89PNG\r\n\x1A\n");
  EXPECT_NE(Image.find(std::string("tEXtTarget\0x86", 13)), std::string::npos);
}

TEST_F(MorvaneExecutable, ScriptsWriteTypedValuesToAFileAndReadThemBack) {
  const std::string Program = ScriptCopy("typed-stream-file.xml");
  ASSERT_EQ(Run("-Execute -CloseOnTerminate '" + Program + "' -ReportPath '" + Path("r") + "'"), ecSuccess)
      << Err;
  EXPECT_EQ(Err, "");
  // Int32, UInt16, Double, Int8 and a character: 4 + 2 + 8 + 1 + 2 bytes, little-endian.
  const std::string Bytes = ReadFile("typed.bin");
  EXPECT_EQ(Bytes, std::string("\xC0\x1D\xFE\xFF\xFF\xFF\x00\x00\x00\x00\x00\x00\x04\x40\x01Z\x00", 17));
  const std::string Page = ReadFile("r/Standard.rtf");
  EXPECT_NE(Page.find("written 17"), std::string::npos) << Page;
  EXPECT_NE(Page.find("read 17: -123456 65535 250 Z"), std::string::npos) << Page;
  EXPECT_NE(Page.find("flag set"), std::string::npos) << Page;
  EXPECT_NE(Page.find("at end 0 of 17"), std::string::npos) << Page;
}

TEST_F(MorvaneExecutable, ScriptsComposeSaveAndLoadAMailMessage) {
  std::filesystem::create_directories(Path("mail"));
  const std::string Program = Path("mail/compose.xml");
  {
    std::ifstream In(std::string(MORVANE_SOURCE_DIR) + "/tests/scripts/mail/compose.xml", std::ios::binary);
    WriteFile("mail/compose.xml", std::string(std::istreambuf_iterator<char>(In), {}));
  }
  ASSERT_EQ(Run("-Execute -CloseOnTerminate '" + Program + "' -ReportPath '" + Path("r") + "'"), ecSuccess)
      << Err;
  EXPECT_EQ(Err, "");
  const std::string Text = ReadFile("mail/message.eml");
  EXPECT_EQ(Text.rfind("From: Ann <ann@example.com>\r\nTo: bob@example.org, Carol <carol@example.net>\r\n", 0), 0u)
      << Text;
  EXPECT_NE(Text.find("\r\nSubject: Weekly report\r\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("\r\nX-Priority: 2 (High)\r\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("\r\n\r\nAll tests passed.\r\n"), std::string::npos) << Text;
  const std::string Page = ReadFile("r/Standard.rtf");
  EXPECT_NE(Page.find("subject Weekly report, to 2, parts 1"), std::string::npos) << Page;
}

TEST_F(MorvaneExecutable, ScriptsBuildWalkSaveAndReadXmlDocumentsThroughTheirMembers) {
  std::filesystem::create_directories(Path("xml"));
  {
    std::ifstream In(ScriptPath("xml/dom-bindings.xml"), std::ios::binary);
    WriteFile("xml/dom-bindings.xml", std::string(std::istreambuf_iterator<char>(In), {}));
  }
  ASSERT_EQ(Run(BatchRun("'" + Path("xml/dom-bindings.xml") + "'")), ecSuccess) << Err;
  EXPECT_EQ(Err, "");
  EXPECT_EQ(ReadFile("xml/built.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<list><item n=\"1\">a&amp;b</item><!--note--><item><leaf/></item></list>\r\n");
  const std::string Page = ReadFile("r/Standard.rtf");
  for (const char* Line : {"walked list item item leaf 4", "loaded", "first xml, item <item n=\"1\">a&amp;b</item>",
                           "broken", "handler 0", "parsed 0", "output <a b=\"1\"/>"})
    EXPECT_NE(Page.find(Line), std::string::npos) << Line << "\n" << Page;
}

// tests/scripts/mail/send.xml sends a message with an attachment to aiosmtpd in each of the three ways a
// connection can go; the server's store holds what arrived. The server's certificate is trusted through
// SSL_CERT_FILE; one made for another host is refused at the script's position.
TEST_F(MorvaneExecutable, ScriptsSendMailPlainWithStartTLSAndWithImplicitTLS) {
  if (!Testing::HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  ASSERT_TRUE(Testing::MakeTestCertificate(Dir.string(), "good", "IP:127.0.0.1,DNS:localhost"));
  ASSERT_TRUE(Testing::MakeTestCertificate(Dir.string(), "other", "DNS:elsewhere.test"));
  std::filesystem::create_directories(Path("store"));
  std::filesystem::create_directories(Path("mail"));
  const std::string Program = ScriptCopy("mail/send.xml");
  WriteFile("mail/data.txt", "attached data\n");
  const struct {
    const char* Mode;
    int UseTLS;
    const char* Tls;
  } Cases[] = {{"plain", 0, "no"}, {"starttls", 3, "yes"}, {"starttls", 2, "yes"}, {"tls", 1, "yes"}};
  for (const auto& C : Cases) {
    Testing::TSmtpdProcess Server(Dir.string(), C.Mode, Path("store"), Path("good.pem"), Path("good.key"));
    ASSERT_NE(Server.Port(), 0) << C.Mode;
    const std::string Env = "SMTP_PORT=" + std::to_string(Server.Port()) + " SMTP_TLS=" + std::to_string(C.UseTLS) +
                            " SSL_CERT_FILE='" + Path("good.pem") + "' ";
    ASSERT_EQ(Run(BatchRun("'" + Program + "'"), Env), ecSuccess) << C.Mode << "\n" << Err;
    const std::string Page = ReadFile("r/Standard.rtf");
    EXPECT_NE(Page.find("sent and disconnected"), std::string::npos) << Page;
  }
  std::vector<std::string> Stored;
  for (const auto& E : std::filesystem::directory_iterator(Path("store"))) {
    std::ifstream In(E.path(), std::ios::binary);
    Stored.emplace_back(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }
  ASSERT_EQ(Stored.size(), std::size(Cases));
  for (const auto& C : Cases) {
    const std::string Subject = "Subject: Report over mode " + std::to_string(C.UseTLS) + "\r\n";
    const auto It = std::find_if(Stored.begin(), Stored.end(),
                                 [&](const std::string& T) { return T.find(Subject) != std::string::npos; });
    ASSERT_NE(It, Stored.end()) << Subject;
    const std::string& T = *It;
    EXPECT_EQ(T.rfind("X-Envelope-From: ann@example.com\r\nX-Envelope-To: bob@example.org,carol@example.net\r\n"
                      "X-Envelope-TLS: " + std::string(C.Tls) + "\r\n", 0), 0u) << T;
    EXPECT_NE(T.find("\r\nAll tests passed.\r\n.a line that starts with a dot\r\n"), std::string::npos) << T;
    EXPECT_NE(T.find("Content-Disposition: attachment; filename=data.txt\r\n"), std::string::npos) << T;
    EXPECT_NE(T.find("YXR0YWNoZWQgZGF0YQo="), std::string::npos) << T;  // "attached data\n"
  }
  // A certificate made for another host: the run fails at the connect, and nothing is stored.
  Testing::TSmtpdProcess Other(Dir.string(), "tls", Path("store"), Path("other.pem"), Path("other.key"));
  ASSERT_NE(Other.Port(), 0);
  EXPECT_EQ(Run(BatchRun("'" + Program + "'"), "SMTP_PORT=" + std::to_string(Other.Port()) +
                                                   " SMTP_TLS=1 SSL_CERT_FILE='" + Path("other.pem") + "' "),
            ecRunFailed);
  EXPECT_NE(Err.find("The certificate of \"127.0.0.1\" was not accepted"), std::string::npos) << Err;
  EXPECT_NE(Err.find("send.xml (line: 32"), std::string::npos) << Err;
  EXPECT_EQ(Err.find("LeakSanitizer"), std::string::npos) << Err;  // the program's Finally freed its objects
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("store")), {}), std::ptrdiff_t(std::size(Cases)));
}

// tests/scripts/mail/send-to.xml sends to the address SMTP_TO through aiosmtpd in each of the three ways
// a connection can go: a non-ASCII domain arrives as IDNA A-labels; an address that would add ESMTP
// parameters, a non-ASCII local part (aiosmtpd offers no SMTPUTF8 here) and two addresses in one fail
// the run at the send, naming the address, and nothing arrives.
TEST_F(MorvaneExecutable, ScriptsSendToInternationalDomainsAndNeverSendAddressesAsCommands) {
  if (!Testing::HaveAiosmtpd()) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  ASSERT_TRUE(Testing::MakeTestCertificate(Dir.string(), "good", "IP:127.0.0.1,DNS:localhost"));
  std::filesystem::create_directories(Path("store"));
  std::filesystem::create_directories(Path("mail"));
  const std::string Program = ScriptCopy("mail/send-to.xml");
  const struct {
    const char* Mode;
    int UseTLS;
  } Modes[] = {{"plain", 0}, {"starttls", 3}, {"tls", 1}};
  const struct {
    const char* To;
    const char* Refusal;  // "": sent
  } Cases[] = {
      {"bob@b\u00FCcher.example", ""},
      {"eve@example.org> NOTIFY=NEVER ORCPT=rfc822;x",
       "Send: a recipient \"eve@example.org> NOTIFY=NEVER ORCPT=rfc822;x\" is not an address: it holds \"<\" "
       "or \">\""},
      {"j\u00F6rg@example.org",
       "Send: a recipient \"j\u00F6rg@example.org\" has a non-ASCII local part, and the server does not "
       "offer SMTPUTF8"},
      {"bob@example.org,eve@evil.example",
       "Send: a recipient \"bob@example.org,eve@evil.example\" is not an address: it holds \",\" in its "
       "domain (a domain label holds letters, digits and hyphens)"},
  };
  for (const auto& M : Modes) {
    Testing::TSmtpdProcess Server(Dir.string(), M.Mode, Path("store"), Path("good.pem"), Path("good.key"));
    ASSERT_NE(Server.Port(), 0) << M.Mode;
    for (const auto& C : Cases) {
      const std::string Env = "SMTP_PORT=" + std::to_string(Server.Port()) +
                              " SMTP_TLS=" + std::to_string(M.UseTLS) + " SSL_CERT_FILE='" +
                              Path("good.pem") + "' SMTP_TO='" + C.To + "' ";
      const int Code = Run(BatchRun("'" + Program + "'"), Env);
      if (!*C.Refusal) {
        EXPECT_EQ(Code, ecSuccess) << M.Mode << " " << C.To << "\n" << Err;
        continue;
      }
      EXPECT_EQ(Code, ecRunFailed) << M.Mode << " " << C.To;
      EXPECT_NE(Err.find(C.Refusal), std::string::npos) << M.Mode << "\n" << Err;
      EXPECT_NE(Err.find("send-to.xml (line: 25"), std::string::npos) << Err;
    }
  }
  std::vector<std::string> Stored;
  for (const auto& E : std::filesystem::directory_iterator(Path("store"))) {
    std::ifstream In(E.path(), std::ios::binary);
    Stored.emplace_back(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }
  ASSERT_EQ(Stored.size(), std::size(Modes));
  for (const std::string& T : Stored)
    EXPECT_EQ(T.rfind("X-Envelope-From: ann@example.com\r\nX-Envelope-To: bob@xn--bcher-kva.example\r\n", 0),
              0u)
        << T;
}

// An attachment from a FIFO without a writer: the run fails at once, naming the file, where it used to
// wait for a writer for ever.
TEST_F(MorvaneExecutable, AScriptThatAttachesAFifoFailsInsteadOfWaiting) {
  std::filesystem::create_directories(Path("mail"));
  const std::string Program = ScriptCopy("mail/attach-fifo.xml");
  ASSERT_EQ(::mkfifo(Path("mail/pipe").c_str(), 0600), 0);
  EXPECT_EQ(Run(BatchRun("'" + Program + "'")), ecRunFailed) << Err;
  EXPECT_NE(Err.find("Cannot attach \"" + Path("mail/pipe") + "\": it is not a regular file"),
            std::string::npos)
      << Err;
  EXPECT_NE(Err.find("attach-fifo.xml (line: 15"), std::string::npos) << Err;
  const std::string Page = ReadFile("r/Standard.rtf");
  EXPECT_NE(Page.find("attaching"), std::string::npos) << Page;
  EXPECT_EQ(Page.find("attached"), std::string::npos) << Page;
}

TEST_F(MorvaneExecutable, ScriptsFindStandardComponentCombinations) {
  const std::string Program = ScriptCopy("electronics-divider.xml");
  ASSERT_EQ(Run("-Execute -CloseOnTerminate '" + Program + "' -ReportPath '" + Path("r") + "'"), ecSuccess)
      << Err;
  EXPECT_EQ(Err, "");
  const std::string Page = ReadFile("r/Standard.rtf");
  // Two E24 values in series that make 1 kOhm exactly, the stock's 47 kOhm for 4.7 kOhm (error 9) and
  // 47 + 100 refined to 51 + 100 for 150.
  EXPECT_NE(Page.find("pair 1.8e2 + 8.2e2 = 1000, error 0"), std::string::npos) << Page;
  EXPECT_NE(Page.find("from stock 4.7e4 = 47000, error 9"), std::string::npos) << Page;
  EXPECT_NE(Page.find("refined 51 + 100 = 151"), std::string::npos) << Page;
}

TEST_F(MorvaneExecutable, ScriptsSortSaveAndReloadStringListsAndReadTypedConfigValues) {
  const std::string Program = ScriptCopy("string-lists-and-config.xml");
  WriteFile("alt.ini", "[Server]\nPort=8080\nName=alpha\nVerbose=1\nRatio=0.25\n");
  ASSERT_EQ(Run("-Execute -CloseOnTerminate -AltConfig '" + Path("alt.ini") + "' '" + Program + "' -ReportPath '" +
                Path("r") + "'"),
            ecSuccess)
      << Err;
  EXPECT_EQ(Err, "");
  // Saved as UTF-8 with its mark, sorted without regard to case.
  EXPECT_EQ(ReadFile("sorted.txt"), "\xEF\xBB\xBF" "Banana\r\ngr\xC3\xBC\xC3\x9F" "e\r\npear\r\n");
  const std::string Page = ReadFile("r/Standard.rtf");
  for (const char* Line : {"sorted Banana,", "pear in 65001", "input 3 first pear", "port 8080", "bad port -1",
                           "verbose", "ratio 25", "name alpha", "missing dflt", "not saved: EFCreateError"})
    EXPECT_NE(Page.find(Line), std::string::npos) << Line << "\n" << Page;
  // The configuration given stays as it was.
  EXPECT_EQ(ReadFile("alt.ini"), "[Server]\nPort=8080\nName=alpha\nVerbose=1\nRatio=0.25\n");
}

TEST_F(MorvaneExecutable, ScriptsKeepAnIniFileInItsCodePageAndCannotSmuggleSections) {
  const std::string Program = ScriptCopy("ini-round-trip.xml");
  WriteFile("settings.ini", "[Place]\r\nCity=Bogot\xE1\r\nVisits=1\r\n");
  ASSERT_EQ(Run(BatchRun("'" + Program + "'")), ecSuccess) << Err;
  EXPECT_EQ(ReadFile("settings.ini"), "[Place]\r\nCity=Bogot\xE1\r\nVisits=2\r\n\r\n");
  const std::string Page = ReadFile("r/Standard.rtf");
  for (const char* Line : {"city of 6", "refused: EIniFileException"})
    EXPECT_NE(Page.find(Line), std::string::npos) << Line << "\n" << Page;
}

// What another object owns is refused to the script's Free and stays usable by its owner (ASan would
// see a use after a free), then goes with the owner; a constructor of an ancestor makes the class given.
TEST_F(MorvaneExecutable, FreeRefusesWhatAnotherObjectOwns) {
  ASSERT_EQ(Run(BatchRun(Script("owned-objects.xml"))), ecSuccess) << Err;
  EXPECT_EQ(Err, "");
  const std::string Page = ReadFile("r/Standard.rtf");
  const std::string NotOwned = "\" is not owned by the script and cannot be freed";
  for (const std::string Line :
       {std::string("made TFileStream named ''"),
        "refused: TObjectFreeProcedure: object of class \"TMBCSEncoding" + NotOwned,
        std::string("stream reads abc"),
        "refused: TObjectFreeProcedure: object of class \"TMemoryStream" + NotOwned,
        std::string("adapter stream size 4"),
        std::string("gone with its adapter: TStreamGetSizeFunction: instance is not assigned")})
    EXPECT_NE(Page.find(Line), std::string::npos) << Line << "\n" << Page;
}

// Free of an object the script does not own is refused: the host's objects stay (ASan would see them
// used after a free at the end of the run) and the exception a handler holds is not freed twice.
TEST_F(MorvaneExecutable, FreeRefusesWhatTheScriptDoesNotOwn) {
  EXPECT_EQ(Run(BatchRun(Script("free-not-owned.xml"))), ecRunFailed) << Err;
  const std::string page = ReadFile("r/Standard.rtf");
  for (const char* line : {"kept variables", "kept input", "kept config", "still there", "kept exception"})
    EXPECT_NE(page.find(line), std::string::npos) << line << "\n" << page;
  EXPECT_EQ(Err,
            "The run of " + ScriptPath("free-not-owned.xml") +
                " failed:\nEXmlProcessItem: TFreeProcessItemExpression: object of class TStringList is not "
                "owned by the script and cannot be released\n" +
                ScriptPath("free-not-owned.xml") + " (line: 23, column: 85)\n");
}

// Objects a script cannot break: a reference to a freed object stays one after its address is reused,
// and Free is allowed only for what the script owns. Each program catches what it provokes and reports
// it; an uncaught last case fails the run with its position, and the pages are still saved.
TEST_F(MorvaneExecutable, FreedReferencesAndObjectsOwnedElsewhereAreTheSystemsErrors) {
  std::filesystem::create_directory(Path("walk"));
  WriteFile("walk/a.txt", "a");
  const std::string NotOwned = "\" is not owned by the script and cannot be freed";
  struct TCase {
    const char* Script;
    int Exit;
    std::vector<std::string> Lines;
    std::string Error;
  };
  const TCase Cases[] = {
      {"ownership/stale-references.xml", ecSuccess,
       {"stale differs from the new object", "stale use: TStringsAddFunction: instance is not assigned",
        "new count 0", "in list: TObjectFreeProcedure: object of class \"TStringList" + NotOwned,
        "list item count 1", "extracted and freed, list count 0",
        "gone with the list: TStringsAddFunction: instance is not assigned",
        "freed beside a string: TStringsAddFunction: instance is not assigned", "the new list still has 0",
        "freed in a list: TStringsAddFunction: instance is not assigned", "the newcomer is not in the list: -1"},
       ""},
      {"ownership/index-freed.xml", ecRunFailed,
       {"freed index: TIndexFindValueProcessItem: instance is not assigned"},
       "ESelfReference: TIndexFindValueProcessItem: instance is not assigned\n"},
      {"ownership/divider-free.xml", ecSuccess,
       {"segment: TObjectFreeProcedure: object of class \"TSegment" + NotOwned,
        "root: TObjectFreeProcedure: object of class \"TRootSegment" + NotOwned, "B ends 5 of 2"},
       ""},
      {"ownership/walk-free.xml", ecRunFailed,
       {"volume: TObjectFreeProcedure: object of class \"TVolumeInfo" + NotOwned,
        "file: TObjectFreeProcedure: object of class \"TDirectoryIterateInfo" + NotOwned, "still walking a.txt"},
       "EInvalidPointer: TObjectFreeProcedure: object of class \"TDirectoryIterateInfo" + NotOwned + "\n"},
      {"ownership/stream-argument.xml", ecSuccess, {"argument: TStreamCopyFromFunction: instance is not assigned"}, ""},
      {"ownership/part-free.xml", ecSuccess,
       {"canvas: TObjectFreeProcedure: object of class \"TCanvas" + NotOwned,
        "after: TObjectClassNameFunction: could not acquire class"},
       ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Script);
    EXPECT_EQ(Run(BatchRun(Script(C.Script)), "OWNERSHIP_DIR='" + Path("walk") + "' "), C.Exit) << Err;
    const std::string Page = ReadFile("r/Standard.rtf");
    for (const std::string& Line : C.Lines) EXPECT_NE(Page.find(Line), std::string::npos) << Line << "\n" << Page;
    if (C.Error.empty()) EXPECT_EQ(Err, "");
    else EXPECT_NE(Err.find("failed:\n" + C.Error + ScriptPath(C.Script) + " (line: "), std::string::npos) << Err;
  }
}

// "as" with an interface type casts from an interface, an indexed property, a function result, an
// argument and an object; a cast the value does not support names the class or interface, and a handler
// catches it; "is" answers by the interface.
TEST_F(MorvaneExecutable, InterfaceCastsAndIsTestsByInterface) {
  ASSERT_EQ(RunScript("interface-casts.xml"), ecSuccess) << Err;
  EXPECT_EQ(Err, "");
  const std::string Page = ReadFile("r/Standard.rtf");
  const std::string Lacks = " does not support the interface \"IXMLDOMElement\"";
  const std::string Present[] = {
      "interface #document",
      "indexed b 1",
      "result 0",
      "argument 0",
      "parsed 0 <p/>",
      "object assigned",
      "refused object: EInvalidAssignment: Could not retrieve a valid value: an object of class "
      "\"TStringList\"" +
          Lacks,
      "refused interface: EInvalidAssignment: Could not retrieve a valid value: the interface" + Lacks,
      "refused argument: EXmlProcessItem: TReporterProcessItem: error acquiring Text: an object of class "
      "\"TStringList\" does not support the interface \"ISAXContentHandler\"",
      "is node",
      "is list element",
      "is stream",
      "done"};
  for (const std::string& Line : Present)
    EXPECT_NE(Page.find(Line), std::string::npos) << Line << "\n" << Page;
  for (const char* Line : {"is element", "string list is stream", "nil is stream"})
    EXPECT_EQ(Page.find(Line), std::string::npos) << Line << "\n" << Page;
}

// Every statement that takes an object, handed one that was freed, gives the instance error naming the
// statement, and a handler catches it; one left uncaught fails the run with its page saved. (A freed file
// selection is in the file-selection module's own program.)
TEST_F(MorvaneExecutable, StatementsHandedAFreedObjectGiveTheInstanceError) {
  const struct {
    const char* Script;
    int Exit;
    std::vector<std::pair<const char*, const char*>> Cases;  // the script's label, the statement's class
  } Programs[] = {
      {"freed/simulateuserinput.xml",
       ecRunFailed,
       {{"Text", "TTextProcessItem"},
        {"KeyPress", "TKeyPressProcessItem"},
        {"KeyDown", "TKeyDownProcessItem"},
        {"KeyUp", "TKeyUpProcessItem"},
        {"Enter", "TStaticKeyPressProcessItem"},
        {"CtrlV", "TCtrlVProcessItem"},
        {"MouseLeftClick", "TMouseLeftClickProcessItem"},
        {"SendBuffer", "TSendBufferProcessItem"}}},
      {"freed/index.xml",
       ecSuccess,
       {{"MapValue", "TIndexMapValueProcessItem"}, {"FindValue", "TIndexFindValueProcessItem"}}},
      {"freed/linkedlist.xml",
       ecSuccess,
       {{"LinkUp Item", "TLinkedListLinkUpProcessItem"},
        {"Iterate Head", "TLinkedListIterateProcessItem"},
        {"Iterate Next", "TLinkedListIterateProcessItem"},
        {"MergeSort Head", "TLinkedListMergeSortProcessItem"},
        {"LinkUp Head", "TLinkedListLinkUpProcessItem"},
        {"MergeSort Next", "TLinkedListMergeSortProcessItem"}}},
      {"freed/core.xml",
       ecSuccess,
       {{"Free Expression", "TFreeProcessItemExpression"},
        {"Free Identifier", "TFreeProcessItemIdentifier"},
        {"Object.Use", "TObjectUseProcessItem"},
        {"Raise", "TRaiseProcessItem"},
        {"Resume.DirectoryChange", "TDirectoryChangeResumeItem"}}},
      {"freed/tasks.xml",
       ecSuccess,
       {{"AddDependency", "TTaskAddDependencyProcessItem"},
        {"AddReferencedDependency", "TTaskAddReferencedDependencyProcessItem"},
        {"ExecuteTasks", "TExecuteTasksProcessItem"}}},
  };
  for (const auto& P : Programs) {
    SCOPED_TRACE(P.Script);
    std::filesystem::remove_all(Path("r"));
    EXPECT_EQ(RunScript(P.Script), P.Exit) << Err;
    const std::string Page = ReadFile("r/Standard.rtf");
    for (const auto& [Label, Item] : P.Cases) {
      const std::string Line = std::string(Label) + " ESelfReference: " + Item + ": instance is not assigned";
      EXPECT_NE(Page.find(Line), std::string::npos) << Line << "\n" << Page;
    }
    EXPECT_NE(Page.find("all caught"), std::string::npos) << Page;
    if (P.Exit == ecSuccess) EXPECT_EQ(Err, "");
  }
  // The last statement of the first program is not caught.
  RunScript("freed/simulateuserinput.xml");
  EXPECT_NE(Err.find("failed:\nESelfReference: TTextProcessItem: instance is not assigned\n" +
                     ScriptPath("freed/simulateuserinput.xml") + " (line: 29,"),
            std::string::npos)
      << Err;
  EXPECT_EQ(ReadFile("r/Standard.rtf").find("not reached"), std::string::npos);
}

// The process information a start hands over is the script's: its Free closes the process handle (1,500
// starts, each freed, under a limit of 1,024 descriptors), a freed one is the instance error, and what
// the script never frees is released at the end of the run (LeakSanitizer sees no leak).
// A chain of tasks, each adding the next as a dependency in its Init part, runs from its far end, also
// when it is long; a dependency that would close a cycle is refused with both paths, and refused again
// when the script tries it once more, which ends the run at that statement.
TEST_F(MorvaneExecutable, ChainsOfTasksRunInDependencyOrderAndACycleIsRefused) {
  EXPECT_EQ(Run(BatchRun(Script("task-chain.xml"))), ecRunFailed) << Err;
  const std::string Collision =
      "Task \"Inner\" cannot depend on \"Outer\", because of the collision of \"Inner\" via "
      "\"Outer\\Middle\\Inner\" and \"Inner\"";
  EXPECT_EQ(Err.rfind("The run of " + ScriptPath("task-chain.xml") + " failed:\nEXmlTaskManager: " +
                          Collision + "\n" + ScriptPath("task-chain.xml") + " (line: 41, column: ",
                      0),
            0u)
      << Err;
  const std::string Page = ReadFile("r/Standard.rtf");
  EXPECT_NE(Page.find("order: Fetch Build Test Package Deploy"), std::string::npos) << Page;
  // The page writes each backslash of the paths doubled.
  std::string OnPage;
  for (char C : Collision) OnPage += C == '\\' ? std::string("\\\\") : std::string(1, C);
  EXPECT_NE(Page.find("refused: " + OnPage), std::string::npos) << Page;
  EXPECT_EQ(Page.find("not reached"), std::string::npos) << Page;

  // Task i executes as task N - i + 1: Count holds the number of tasks that executed before it.
  constexpr int N = 1500;
  std::string Chain =
      "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'"
      " xmlns:R='urn:morvane:script-report'>"
      "<Variables><Variable Identifier='Count' Type='Integer' Init='0'/></Variables><Procedures>";
  for (int I = 1; I <= N; ++I)
    Chain +=
        "<Task Identifier='T" + std::to_string(I) + "'>" +
        (I < N ? "<Init><Task.AddDependency Task='T" + std::to_string(I + 1) + "'/></Init>" : std::string()) +
        "<Block><Execute Statement='Count := Count + 1' Condition='Count = " + std::to_string(N - I) +
        "'/></Block></Task>";
  Chain +=
      "</Procedures><Block><ExecuteTasks><Task Identifier='T1'/></ExecuteTasks>"
      "<R:Reporter.Information Text=\"'count ' + IntToStr(Count)\"/></Block></P:Program>";
  WriteFile("chain.xml", Chain);
  ASSERT_EQ(Run(BatchRun("'" + Path("chain.xml") + "'")), ecSuccess) << Err;
  EXPECT_NE(ReadFile("r/Standard.rtf").find("count " + std::to_string(N)), std::string::npos);
}

TEST_F(MorvaneExecutable, StartedProcessesAreTheScriptsToFree) {
  EXPECT_EQ(Run(BatchRun(Script("ownership/process-free.xml")), "", "", "ulimit -n 1024 && "), ecSuccess) << Err;
  EXPECT_EQ(Err, "");
  const std::string Page = ReadFile("r/Standard.rtf");
  for (const char* Line : {"exit 4", "freed: TProcessInfoGetExitCodeFunction: could not acquire instance", "started 1500"})
    EXPECT_NE(Page.find(Line), std::string::npos) << Line << "\n" << Page;
}

TEST_F(MorvaneExecutable, EndlessRecursionIsAScriptExceptionAndDeepRecursionRuns) {
  EXPECT_EQ(Run(BatchRun(Script("stack-overflow.xml"))), ecRunFailed) << Err;
  const std::string page = ReadFile("r/Standard.rtf");
  EXPECT_NE(page.find("bounded 10000"), std::string::npos) << page;
  EXPECT_NE(page.find("caught deeper than 10000"), std::string::npos) << page;
  EXPECT_EQ(page.find("not reached"), std::string::npos) << page;
  // The positions of the innermost calls, cut short.
  const std::string head = "The run of " + ScriptPath("stack-overflow.xml") +
                           " failed:\nEStackOverflow: Stack overflow\n" + ScriptPath("stack-overflow.xml") +
                           " (line: ";
  EXPECT_EQ(Err.rfind(head, 0), 0u) << Err.substr(0, 2000);
  EXPECT_LT(Err.size(), 100000u);
  // Then the count of those left out, and the outermost positions down to the statement of the program
  // that began the recursion.
  const std::size_t cut = Err.find("\n...... ");
  ASSERT_NE(cut, std::string::npos) << Err.substr(0, 2000);
  EXPECT_EQ(std::count(Err.begin(), Err.begin() + std::ptrdiff_t(cut), '\n'), 51) << "head, error, 50 positions";
  const std::size_t leftOut = Err.find(" left out ......\n", cut);
  ASSERT_NE(leftOut, std::string::npos) << Err.substr(cut, 200);
  EXPECT_GT(std::stoi(Err.substr(cut + 8, leftOut - cut - 8)), 10000);
  EXPECT_EQ(std::count(Err.begin() + std::ptrdiff_t(leftOut), Err.end(), '\n'), 51) << "50 positions after";
  const std::string outermost = ScriptPath("stack-overflow.xml") + " (line: 37, column: 56)\n";
  EXPECT_EQ(Err.substr(Err.size() - outermost.size()), outermost) << Err.substr(Err.size() - 500);

  EXPECT_EQ(Run(BatchRun(Script("stack-overflow-task.xml"))), ecRunFailed) << Err;
  EXPECT_NE(Err.find("EStackOverflow: Stack overflow\n"), std::string::npos) << Err.substr(0, 2000);
  EXPECT_NE(ReadFile("r/Standard.rtf").find("started"), std::string::npos);
}

TEST_F(MorvaneExecutable, RunningOutOfMemoryIsAScriptException) {
  // Memory is made to run out early: AddressSanitizer refuses large blocks, otherwise the address
  // space is limited.
#if defined(__SANITIZE_ADDRESS__)
  const std::string limit =
      "ASAN_OPTIONS=\"$ASAN_OPTIONS:allocator_may_return_null=1:max_allocation_size_mb=64\" ";
  EXPECT_EQ(Run(BatchRun(Script("out-of-memory.xml")), limit), ecRunFailed) << Err;
#else
  EXPECT_EQ(Run(BatchRun(Script("out-of-memory.xml")), "sh -c 'ulimit -v 3000000; exec \"$0\" \"$@\"' "),
            ecRunFailed)
      << Err;
#endif
  const std::string page = ReadFile("r/Standard.rtf");
  EXPECT_NE(page.find("caught"), std::string::npos) << page;
  EXPECT_EQ(page.find("not reached"), std::string::npos) << page;
  // After the allocator's own warnings, where there are any.
  const std::string error = "The run of " + ScriptPath("out-of-memory.xml") +
                            " failed:\nEOutOfMemory: Out of memory\n" + ScriptPath("out-of-memory.xml") +
                            " (line: 13, column: 65)\n";
  ASSERT_GE(Err.size(), error.size()) << Err;
  EXPECT_EQ(Err.substr(Err.size() - error.size()), error);
}

TEST_F(MorvaneExecutable, ExpressionsDeeperThanTheLimitDoNotLoad) {
  const auto program = [](const std::string& Expression) {
    return "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'"
           " xmlns:R='urn:morvane:script-report'><Block>\n<R:Reporter.Information Text=\"" +
           Expression + "\"/></Block></P:Program>";
  };
  const auto repeat = [](const std::string& Part, int Count) {
    std::string s;
    for (int i = 0; i < Count; ++i) s += Part;
    return s;
  };
  const struct {
    std::string Expression;
    const char* Shown;  // null: the load fails
  } cases[] = {
      {repeat("'a'+", 1000) + "'b'", "ab\\par"},
      {"IntToStr(Length(" + repeat("'a'+", 1000) + "'b'))", "1001\\par"},
      {repeat("Trim(", 900) + "' c '" + repeat(")", 900), "c\\par"},
      // Brackets around one operand add no level.
      {repeat("(", 40000) + "'c'" + repeat(")", 40000), "c\\par"},
      {repeat("'a'+", 1100) + "'b'", nullptr},
      {repeat("'a'+", 40000) + "'b'", nullptr},
      {repeat("Trim(", 1100) + "'c'" + repeat(")", 1100), nullptr},
      {repeat("Trim(", 40000) + "'c'" + repeat(")", 40000), nullptr},
      {repeat("-", 40000) + "1", nullptr},
  };
  for (const auto& c : cases) {
    WriteFile("deep.xml", program(c.Expression));
    const int code = Run(BatchRun("'" + Path("deep.xml") + "'"));
    if (c.Shown) {
      EXPECT_EQ(code, ecSuccess) << Err.substr(0, 2000);
      EXPECT_NE(ReadFile("r/Standard.rtf").find(c.Shown), std::string::npos) << c.Shown;
    } else {
      EXPECT_EQ(code, ecLoadFailed) << c.Expression.substr(0, 20);
      EXPECT_NE(Err.find("Expression nested too deeply: more than 1024 levels"), std::string::npos)
          << Err.substr(0, 2000);
      // The attribute's element, on line 2.
      EXPECT_NE(Err.find("in file \"" + Path("deep.xml") + "\" on line 2 and column "), std::string::npos)
          << Err.substr(0, 2000);
    }
  }
}

TEST_F(MorvaneExecutable, ReportPagesOfOneFileNameAreAllSaved) {
  WriteFile("targets.xml",
            "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'"
            " xmlns:R='urn:morvane:script-report'><P:ReportTargets>"
            "<P:Target Identifier='T1' Description='A'/><P:Target Identifier='T2' Description='A'/>"
            "<P:Target Identifier='T3' Description='x/y'/><P:Target Identifier='T4' Description='x_y'/>"
            "<P:Target Identifier='T5' Description='A_2'/>"
            "</P:ReportTargets><Block>"
            "<R:Reporter.Information Target='T1' Text=\"'one'\"/><R:Reporter.Information Target='T2' "
            "Text=\"'two'\"/>"
            "<R:Reporter.Information Target='T3' Text=\"'three'\"/><R:Reporter.Information Target='T4' "
            "Text=\"'four'\"/>"
            "<R:Reporter.Information Target='T5' Text=\"'five'\"/>"
            "</Block></P:Program>");
  ASSERT_EQ(Run(BatchRun("'" + Path("targets.xml") + "'")), ecSuccess) << Err;
  // The later page of a name gets a number that no other page's name has.
  const struct {
    const char* File;
    const char* Text;
  } pages[] = {
      {"A.rtf", "one"}, {"A_3.rtf", "two"}, {"x_y.rtf", "three"}, {"x_y_2.rtf", "four"}, {"A_2.rtf", "five"}};
  for (const auto& p : pages) {
    const std::string page = ReadFile(std::string("r/") + p.File);
    EXPECT_NE(page.find(std::string(p.Text) + "\\par"), std::string::npos) << p.File << "\n" << page;
  }
  EXPECT_EQ(Err, "The report page \"A\" is saved as " + Path("r") +
                     "/A_3.rtf: another page of the run has its file name\n" +
                     "The report page \"x_y\" is saved as " + Path("r") +
                     "/x_y_2.rtf: another page of the run has its file name\n");
}

TEST_F(MorvaneExecutable, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  WriteFile("ok.xml",
            "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'><Block/></P:Program>");
  const std::string ok = "'" + Path("ok.xml") + "'";
  const struct {
    std::string Args;
    std::string Error;
  } cases[] = {
      {"-Execute -CloseOnTerminate '" + Path("fifo") + "'", "Loading " + Path("fifo") +
                                                                " failed:\nEFOpenError: Cannot open file \"" +
                                                                Path("fifo") + "\". Not a regular file.\n"},
      {"-Execute -CloseOnTerminate -AltConfig '" + Path("fifo") + "' " + ok,
       "Loading the configuration file " + Path("fifo") + " failed:\nEFOpenError: Cannot open file \"" +
           Path("fifo") + "\". Not a regular file.\n"},
      {"-Execute -CloseOnTerminate -AltConfig /dev/zero " + ok,
       "Loading the configuration file /dev/zero failed:\nEFOpenError: Cannot open file \"/dev/zero\". Not a "
       "regular file.\n"},
      {"-Execute -CloseOnTerminate -AltConfig '" + Dir.string() + "' " + ok,
       "Loading the configuration file " + Dir.string() + " failed:\nEFOpenError: Cannot open file \"" +
           Dir.string() + "\". Not a regular file.\n"},
      // Read to its end, though it states no size: its entries are separated by NULs, which no text has.
      {"-Execute -CloseOnTerminate -AltConfig /proc/self/environ " + ok,
       "Loading the configuration file /proc/self/environ failed:\nEConfigFile: The configuration file "
       "/proc/self/environ is not text in its encoding (UTF-8 unless a byte-order mark names another)\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.Args), ecLoadFailed) << c.Args;
    EXPECT_EQ(Err.substr(0, c.Error.size()), c.Error) << c.Args;
  }
}

TEST_F(MorvaneExecutable, CommandLineMistakesAreRefusedWithTheirReason) {
  WriteFile("ok.xml",
            "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'><Block/></P:Program>");
  WriteFile("file", "");
  const std::string ok = "'" + Path("ok.xml") + "'";
  const struct {
    std::string Args;
    int Code;
    std::string Error;
  } cases[] = {
      {"-Execute -ReportPath a -reportpath b " + ok, ecCommandLineError,
       "ECommandLine: Duplicate parameter option: reportpath\n"},
      {"-Execute -ReportPath '' " + ok, ecCommandLineError,
       "ECommandLine: The report directory given with ReportPath is empty\n"},
      {"-Execute " + ok + " second.xml", ecCommandLineError,
       "ECommandLine: More than one program file given: second.xml\n"},
      // Bytes of Latin-1, not UTF-8: shown replaced, never taken for another file.
      {"-Execute \"$(printf '\\351.xml')\"", ecCommandLineError,
       "ECommandLine: The argument is not UTF-8 text: \xEF\xBF\xBD.xml\n"},
      {"-Execute -ReportPath \"$(printf '" + Path("\\377") + "')\" " + ok, ecCommandLineError,
       "ECommandLine: The argument is not UTF-8 text: " + Path("\xEF\xBF\xBD") + "\n"},
      // A report directory that cannot be made says why.
      {"-Execute -CloseOnTerminate " + ok + " -ReportPath '" + Path("file/sub") + "'", ecRunFailed,
       "Creating the report directory " + Path("file/sub") + " failed:\nEOSError: System Error.  Code: 3.\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.Args), c.Code) << c.Args;
    EXPECT_EQ(Err.substr(0, c.Error.size()), c.Error) << c.Args;
    if (c.Code == ecCommandLineError) EXPECT_NE(Err.find("usage: morvane"), std::string::npos) << Err;
  }
}

TEST_F(MorvaneExecutable, AnElementWithTooManyAttributesIsALoadError) {
  const auto program = [](int Count, const char* Prefix) {
    std::string s = "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'>\n<Block";
    for (int i = 0; i < Count; ++i) s += std::string(" ") + Prefix + std::to_string(i) + "='x'";
    return s + "/></P:Program>";
  };
  const struct {
    int Count;
    const char* Prefix;
    const char* Error;  // null: the element gets as far as its attributes' meaning
  } cases[] = {
      {10000, "a", nullptr},
      {10001, "a", "The element has 10001 attributes; at most 10000 are accepted"},
      {10001, "xmlns:p", "The element has 10001 attributes; at most 10000 are accepted"},
  };
  for (const auto& c : cases) {
    WriteFile("many.xml", program(c.Count, c.Prefix));
    EXPECT_EQ(Run("-Execute -CloseOnTerminate '" + Path("many.xml") + "'"), ecLoadFailed);
    if (c.Error) {
      EXPECT_NE(Err.find(c.Error), std::string::npos) << Err.substr(0, 1000);
    } else {
      EXPECT_EQ(Err.find("attributes; at most"), std::string::npos) << Err.substr(0, 1000);
    }
    EXPECT_NE(Err.find("on line 2 and column"), std::string::npos) << Err.substr(0, 1000);
  }
}

// The first stop signal asks the script to stop: the run ends as a failed one with its pages saved.
TEST_F(MorvaneExecutable, AStopSignalEndsTheRunWithItsPagesSaved) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    const pid_t pid =
        Start({"-Execute", "-CloseOnTerminate", ScriptPath("stop-signal.xml"), "-ReportPath", Path("r")});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForTheRun(pid));
    ::kill(pid, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    Err = ReadFile("err.txt");
    ASSERT_TRUE(WIFEXITED(status)) << signal;
    EXPECT_EQ(WEXITSTATUS(status), ecRunFailed) << Err;
    const std::string name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
    EXPECT_EQ(Err, name +
                       " received: the script is asked to stop (a second signal ends the process at once)\n" +
                       "The run of " + ScriptPath("stop-signal.xml") +
                       " failed:\nEAbort: The run was stopped by " + name + "\n");
    const std::string page = ReadFile("r/Standard.rtf");
    EXPECT_NE(page.find("started"), std::string::npos) << page;
    EXPECT_EQ(page.find("not reached"), std::string::npos) << page;
    std::filesystem::remove_all(Path("r"));
  }
}

TEST_F(MorvaneExecutable, ASecondStopSignalEndsTheProcessAtOnce) {
  const pid_t pid = Start({"-Execute", "-CloseOnTerminate", ScriptPath("stop-signal-ignored.xml")});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForTheRun(pid));
  ::kill(pid, SIGTERM);
  // The first is seen by the main thread within a tenth of a second.
  for (int i = 0; i < 600 && ReadFile("err.txt").find("received") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << "\n" << ReadFile("err.txt");
}

// A script that never looks at the stop request gets a grace of three seconds; then its pages are saved
// as they stand and the process ends, although the worker still runs.
TEST_F(MorvaneExecutable, AScriptThatIgnoresTheStopSignalIsAbandonedAfterTheGrace) {
  const pid_t pid = Start(
      {"-Execute", "-CloseOnTerminate", ScriptPath("stop-signal-never-polled.xml"), "-ReportPath", Path("r")});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForTheRun(pid));
  // The first report is on its page before the signal comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(pid, SIGTERM);
  int status = 0;
  // Well within a minute; without the grace the process would run on.
  for (int i = 0; i < 600 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (::kill(pid, 0) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "still running a minute after the signal";
  }
  Err = ReadFile("err.txt");
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << Err;
  EXPECT_EQ(WEXITSTATUS(status), ecRunFailed) << Err;
  EXPECT_EQ(Err,
            "SIGTERM received: the script is asked to stop (a second signal ends the process at once)\n"
            "The script did not stop within 3 seconds of SIGTERM: the report pages are saved as they stand "
            "and the process ends\n"
            "The run of " + ScriptPath("stop-signal-never-polled.xml") +
                " failed:\nERunAbandoned: The run was stopped by SIGTERM\n");
  const std::string page = ReadFile("r/Standard.rtf");
  EXPECT_NE(page.find("started"), std::string::npos) << page;
  EXPECT_EQ(page.find("not reached"), std::string::npos) << page;
}

// Scripts make mappings with their constructors and work them with the index statements: options by
// case-insensitive name, the previous value, the kept value of a failed lookup, and a nil index as the
// statement's error at its position.
TEST_F(MorvaneExecutable, ScriptsMapAndFindValuesInTheMappingsTheyCreate) {
  EXPECT_EQ(Run(BatchRun(Script("index/mapping.xml"))), ecRunFailed) << Err;
  const std::string Page = ReadFile("r/Standard.rtf");
  for (const char* Line :
       {"distinct TMappingCaseInSensitiveUnicodeStringToUnicodeString", "new key", "twice: Key already exists",
        "replaced one", "found two", "missing, kept two", "lookup: [Could not find key ]", "square 49"})
    EXPECT_NE(Page.find(Line), std::string::npos) << Line << "\n" << Page;
  EXPECT_EQ(Err, "The run of " + ScriptPath("index/mapping.xml") +
                     " failed:\nEXmlProcessItem: TIndexFindValueProcessItem: error acquiring Index\n" +
                     ScriptPath("index/mapping.xml") + " (line: 46, column: 61)\n");
}

// The system's own utility classes as script objects: a quantity interpolater filled in its units (a key
// in another unit refused), a gain curve over counted samples, flags by name and a mask object that only
// its manager frees.
TEST_F(MorvaneExecutable, ScriptsFillAnInterpolaterAndUseTheUtilityClasses) {
  ASSERT_EQ(Run(BatchRun(Script("utilclasses/interpolaters.xml"))), ecSuccess) << Err;
  EXPECT_EQ(Err, "");
  const std::string Page = ReadFile("r/Standard.rtf");
  for (const char* Line : {"power at 1 s: 2000 mW", "power 2.0 W", "nothing beyond the table",
                           "refused: Unit \"s\" was expected instead of unit \"m\"", "gain sum 10 from 1 to 2",
                           "plain sum 5", "flags Red, Blue", "mask matches", "mask kept: EInvalidPointer"})
    EXPECT_NE(Page.find(Line), std::string::npos) << Line << "\n" << Page;
}

// A class that cannot be made without arguments says which arguments, or what hands its objects out.
TEST_F(MorvaneExecutable, AClassMadeWithoutArgumentsSaysWhatMakesOne) {
  ASSERT_EQ(Run(BatchRun(Script("utilclasses/create-without-arguments.xml"))), ecSuccess) << Err;
  const std::string Page = ReadFile("r/Standard.rtf");
  for (const char* Line :
       {"EInvalidOperation: TTextFileSlicer cannot be created without arguments: call "
        "TTextFileSlicer.Create(Filename: "
        "string; Encoding: TEncoding; EncapsulationType: TEncapsulationType)",
        "EInvalidOperation: TNamedTextFragment cannot be created by a script: its objects come from "
        "TTextFileSlicer.FindFragment",
        "EInvalidOperation: TMaskObject cannot be created by a script: its objects come from "
        "TMaskManager.NewObject",
        "EAbstractError: Cannot create an instance of abstract class TStream"})
    EXPECT_NE(Page.find(Line), std::string::npos) << Line << "\n" << Page;
}

// Quantity.Set propagates the uncertainties of the inputs it names, skips the derivative of an exact input,
// takes the unit of a typed variable, and leaves its target as it was when an input fails.
TEST_F(MorvaneExecutable, QuantitySetPropagatesUncertaintiesInQuadrature) {
  ASSERT_EQ(Run(BatchRun(Script("quantityutils/set.xml"))), ecSuccess) << Err;
  const std::string Page = ReadFile("r/Standard.rtf");
  for (const char* Line : {"product 6000 +- 500", "scaled -6000 +- 300", "exact", "typed 12", "failed: E",
                           "kept 6000"})
    EXPECT_NE(Page.find(Line), std::string::npos) << Line << "\n" << Page;
}

// Unit exponents never wrap: a product, quotient or power whose exponent leaves -32767..32767, also
// only in base units or by a power beyond a SmallInt, raises naming the unit, so that no unit check is
// bypassed; totals within the range stand.
TEST_F(MorvaneExecutable, UnitExponentsBeyondTheirRangeRaiseNamingTheUnit) {
  ASSERT_EQ(Run(BatchRun(Script("ranges/units.xml"))), ecSuccess) << Err;
  const std::string Page = ReadFile("r/Standard.rtf");
  const std::string Range = ": exponents lie within -32767 to 32767\\par";
  for (const std::string Line :
       {"product: EUnitUtils: Unit \"m\" cannot take exponent 32768" + Range,
        "quotient: EUnitUtils: Unit \"m\" cannot take exponent -32768" + Range,
        "power: EUnitUtils: Unit \"s\" cannot take exponent 40000" + Range,
        "power 2^15: EUnitUtils: Unit \"m\" cannot take exponent 32768" + Range,
        "power 2^16: EUnitUtils: Unit \"m\" cannot take exponent 131072" + Range,
        "power 2^31: EUnitUtils: Unit \"m\" cannot take exponent 2147483648" + Range,
        "power -2^31: EUnitUtils: Unit \"s\" cannot take exponent 2147483648" + Range,
        "base units: EUnitUtils: Unit \"m\" cannot take exponent 40000" + Range,
        "bypass: EUnitUtils: Unit \"m\" cannot take exponent 32768" + Range,
        "decimal: EUnitUtils: Unit \"m\" cannot take exponent 32768" + Range,
        std::string("edge 1 m\\'b3\\'b2\\u8311?\\u8310?\\u8311?\\par"),  // m³²⁷⁶⁷
        std::string("cancelled 2\\par"), std::string("literal total 2\\par")})
    EXPECT_NE(Page.find(Line), std::string::npos) << Line << "\n" << Page;
}

// Values beyond a double raise EOverflow instead of going on as infinities: an E-series match beyond the
// range, a decimal quantity's value and uncertainty taken as doubles, and a divider's positions (as the
// same addition in the script does); a tiny value held in an
// Extended variable reaches the E-series with its digits and its sign, as its literal does.
TEST_F(MorvaneExecutable, ValuesBeyondADoubleRaiseAndTinyOnesKeepTheirDigits) {
  ASSERT_EQ(Run(BatchRun(Script("ranges/doubles.xml"))), ecSuccess) << Err;
  const std::string Page = ReadFile("r/Standard.rtf");
  for (const char* Line :
       {"closest: EOverflow: Overflowed\\par", "more: EOverflow: Overflowed\\par", "less 1.5e+308\\par",
        "tiny 4.7 4.7e-40\\par", "negative: EElecUtilsInvalidValue: Cannot match negative values\\par",
        "sum: EOverflow: Floating point overflow\\par", "divider: EOverflow: Floating point overflow\\par",
        "within 125 50\\par", "quantity value: EOverflow: Overflowed\\par",
        "quantity uncertainty: EOverflow: Overflowed\\par"})
    EXPECT_NE(Page.find(Line), std::string::npos) << Line << "\n" << Page;
  EXPECT_EQ(Page.find("matched"), std::string::npos) << Page;
  EXPECT_EQ(Page.find("laid out"), std::string::npos) << Page;
}

// An out or in-out argument is stored into its variable as an assignment to it would store it: converted
// to the declared type (a Variant keeps the value as it is), or refused at the call with the assignment's
// error naming the parameter; the same for built-in functions and for a script's own procedures.
TEST_F(MorvaneExecutable, OutArgumentsAreStoredAsTheirVariablesDeclaredType) {
  ASSERT_EQ(Run(BatchRun(Script("arguments/out-into-typed.xml"))), ecSuccess) << Err;
  const std::string Page = ReadFile("r/Standard.rtf");
  const std::string Match =
      ": EInvalidAssignment: TSerieMatchNodeFunction: parameter 4 (MatchedValue: Decimal)";
  const std::string Lookup =
      ": EInvalidAssignment: TInterpolaterGetValueFunction: parameter 3 (Value: Extended)";
  const std::string Refused =
      " cannot be stored in its variable: Could not retrieve a valid value: conversion error\\par";
  for (const std::string Line :
       {std::string("extended 3.3\\par"), std::string("variant 3.3\\par"), "integer" + Match + Refused,
        "boolean" + Match + Refused, std::string("interpolated 2\\par"),
        "interpolated integer" + Lookup + Refused, "interpolated string" + Lookup + Refused,
        std::string("procedure 0.5\\par"), std::string("in-out 0.25\\par")})
    EXPECT_NE(Page.find(Line), std::string::npos) << Line << "\n" << Page;
  EXPECT_EQ(Page.find("stored\\par"), std::string::npos) << Page;
}

// A literal that its type cannot hold is refused at load, where it stands: a unit exponent beyond the
// range, written or reached by the literal's own product, fails the parse with its report as every
// malformed literal does; a number beyond a double raises, whether the parser or the reader of common
// shapes (a plain integer) reads it.
TEST_F(MorvaneExecutable, LiteralsBeyondTheirRangeAreRefusedAtLoad) {
  const struct {
    const char* File;
    const char* Column;
    const char* Error;
  } Cases[] = {
      {"ranges/malformed-unit-exponent.xml", "42",
       "\nECodeParsingExt: Code \"X := 1\u2320km\u207B\u00B3\u00B2\u2077\u2076\u2078\u2321\" could not be "
       "parsed\n"
       "  This part seems valid:\n"},
      {"ranges/malformed-unit-product.xml", "49",
       "\nECodeParsingExt: Code \"X := 1\u2320m\u00B2\u2070\u2070\u2070\u2070\u00B7s\u00B7m\u00B2\u2070\u2070"
       "\u2070\u2070\u2321\" could not be parsed\n  This part seems valid:\n"},
      {"ranges/malformed-number-beyond-double.xml", "37", "\nEOverflow: Overflowed\n"},
      {"ranges/malformed-integer-beyond-double.xml", "432", "\nEOverflow: Overflowed\n"},
      {"ranges/malformed-quantity-beyond-double.xml", "41", "\nEOverflow: Overflowed\n"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(Run(BatchRun(Script(C.File))), ecLoadFailed) << C.File << "\n" << Err;
    for (const std::string Part :
         {ScriptPath(C.File) + "\" on line 6 and column " + C.Column + "\n", std::string(C.Error)})
      EXPECT_NE(Err.find(Part), std::string::npos) << Part << "\n" << Err;
  }
}

// A rule that the firewall module found is read and changed through its properties; the change is the
// firewall's, and a lookup that found nothing leaves a nil rule, which the bindings refuse.
TEST_F(MorvaneExecutable, FirewallRuleBindingsReadAndChangeTheFirewallsRule) {
  EXPECT_EQ(Run(BatchRun(Script("windowsfirewall/bindings.xml"))), ecRunFailed) << Err;
  const std::string Page = ReadFile("r/Standard.rtf");
  for (const char* Line : {"name Web ports 80", "enabled", "direction 2", "each Web httpd 0", "disabled",
                           "missing -2147024894"})
    EXPECT_NE(Page.find(Line), std::string::npos) << Line << "\n" << Page;
  EXPECT_NE(Err.find("INetFwRuleGetProtocolFunction"), std::string::npos) << Err;
  EXPECT_NE(Err.find("(line: 23, column:"), std::string::npos) << Err;
}

// Values the firewall does not take are refused alike by the rules in memory and by the packet filter
// (in a network namespace of its own, where one can be made): a handler catches each refusal, which
// names the property and the value.
TEST_F(MorvaneExecutable, RefusedRuleValuesAreCaughtAlikeOnBothBackends) {
  std::vector<std::pair<const char*, std::string>> Backends{{"memory", ""}};
  if (std::system("unshare --net true >/dev/null 2>&1") == 0)
    Backends.emplace_back("nftables", "MORVANE_FIREWALL=nftables unshare --net ");
  for (const auto& [Name, Environment] : Backends) {
    std::filesystem::remove_all(Path("r"));
    ASSERT_EQ(Run(BatchRun(Script("windowsfirewall/refused-values.xml")), Environment), ecSuccess)
        << Name << Err;
    const std::string Page = ReadFile("r/Standard.rtf");
    for (const char* Line :
         {"ports refused: The firewall rule's LocalPorts cannot be \"1-2-3\"\\par",
          "action refused: The firewall rule's Action cannot be \"7\"\\par",
          "address refused: The firewall rule's RemoteAddresses cannot be \"1.2.3.4/33\"\\par",
          "kept Good\\par", "kept Zeros\\par"})
      EXPECT_NE(Page.find(Line), std::string::npos) << Name << ": " << Line << "\n" << Page;
    EXPECT_EQ(Page.find("kept Ports"), std::string::npos) << Name;
  }
}

// On the packet filter (in a network namespace of its own, where one can be made), a rule's change
// touches only its own nft rules: after the ruleset was listed, flushed and restored, which renumbers
// its handles, and after a second run made the table anew with rules of its own. The second run's
// rules stay; the first run's rules that vanished with the old table come back when changed.
TEST_F(MorvaneExecutable, AFirewallRulesChangeTouchesOnlyItsOwnRuleInThePacketFilter) {
  if (std::system("unshare --net true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no network namespace";
  std::filesystem::create_directories(Path("work"));
  const std::string Second = std::string("\"") + MORVANE_EXECUTABLE + "\" -Execute -CloseOnTerminate \"" +
                             ScriptPath("windowsfirewall/second-run.xml") + "\" -ReportPath \"" +
                             Path("second") + "\"";
  ASSERT_EQ(Run(BatchRun(Script("windowsfirewall/changes-after-restore.xml")),
                "FIREWALL_DIR='" + Path("work") + "' SECOND_RUN='" + Second +
                    "' MORVANE_FIREWALL=nftables unshare --net "),
            ecSuccess)
      << Err;
  const std::string Page = ReadFile("r/Standard.rtf");
  for (const char* Line : {"restored 0", "A off", "second run 0"})
    EXPECT_NE(Page.find(Line), std::string::npos) << Line << "\n" << Page;
  const auto Expect = [&](const char* File, const std::vector<std::pair<const char*, int>>& Blocks) {
    const std::string Rules = ReadFile(File);
    for (const auto& [Name, Port] : Blocks) {
      const std::string Comment = "drop comment \"" + std::string(Name) + "\"\n";
      std::size_t Found = 0;
      for (auto At = Rules.find(Comment); At != std::string::npos; At = Rules.find(Comment, At + 1)) ++Found;
      if (Port) {
        EXPECT_EQ(Found, 1u) << File << ": " << Name << "\n" << Rules;
        EXPECT_NE(Rules.find("tcp dport " + std::to_string(Port) + " " + Comment), std::string::npos)
            << File << ": " << Name << "\n"
            << Rules;
      } else {
        EXPECT_EQ(Found, 0u) << File << ": " << Name << "\n" << Rules;
      }
    }
  };
  Expect("work/mid.nft",
         {{"A", 0}, {"B", 7002}, {"C", 7003}, {"D", 7004}, {"E", 7005}, {"F", 7006}, {"G", 7007}});
  Expect("work/after.nft",
         {{"A", 0}, {"B", 7202}, {"C", 0}, {"G", 0}, {"X", 7101}, {"Y", 7102}, {"Z", 7103}});
}

// Entries of the registry store that are not of its layout end their statement with an error the
// script catches, with a code: a corrupt store for a values folder or a huge foreign file, a name that
// cannot be resolved for links, which are never followed out of the store.
TEST_F(MorvaneExecutable, RegistryEntriesOutsideTheLayoutAreCaughtWithTheirCodes) {
  namespace fs = std::filesystem;
  const fs::path Keys = fs::path(Path("store")) / "HKEY_CURRENT_USER/keys/Software/keys";
  fs::create_directories(Keys / "Folder/values");
  fs::create_directories(Keys / "Huge");
  WriteFile("store/HKEY_CURRENT_USER/keys/Software/keys/Huge/values", "not ours");
  fs::resize_file(Keys / "Huge/values", 2ull << 30);  // sparse
  fs::create_directories(Path("outside"));
  fs::create_directory_symlink(Path("outside"), Keys / "Linked");
  fs::create_directories(Keys / "LinkedValues");
  WriteFile("outside/values", "outside");
  fs::create_symlink(Path("outside/values"), Keys / "LinkedValues/values");
  ASSERT_EQ(Run(BatchRun(Script("registry/foreign.xml")), "MORVANE_REGISTRY='" + Path("store") + "' "),
            ecSuccess)
      << Err;
  const std::string Page = ReadFile("r/Standard.rtf");
  for (const char* Line :
       {"folder: EOSError 1009 System Error.  Code: 1009.", "The configuration registry database is corrupt.",
        "huge: EOSError 1009 ", "linked key: EOSError 1921 System Error.  Code: 1921.",
        "The name of the file cannot be resolved by the system.", "linked values: EOSError 1921 ", "done"})
    EXPECT_NE(Page.find(Line), std::string::npos) << Line << "\n" << Page;
  EXPECT_EQ(Page.find("not refused"), std::string::npos) << Page;
  EXPECT_EQ(ReadFile("outside/values"), "outside");
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("outside")), fs::directory_iterator()), 1);
}

// A script parses with a parser of its own and walks the result; a result given back twice is refused
// with the statement's position, and the parser freed at the end takes nothing else along.
TEST_F(MorvaneExecutable, CodeParserBindingsParseWalkAndRefuseAStaleResult) {
  EXPECT_EQ(Run(BatchRun(Script("codeparser/bindings.xml"))), ecRunFailed) << Err;
  const std::string page = ReadFile("r/Standard.rtf");
  for (const char* line :
       {"root QualifiedIdentifier a.b.c", "failed parse has no element", "freed element refused"})
    EXPECT_NE(page.find(line), std::string::npos) << line << "\n" << page;
  EXPECT_EQ(Err,
            "The run of " + ScriptPath("codeparser/bindings.xml") +
                " failed:\nESelfReference: TCodeParserFreeParsedExpressionProcedure: could not acquire typed "
                "pointer\n" +
                ScriptPath("codeparser/bindings.xml") + " (line: 25, column: 61)\n");
}

// The code element module branches on the element types of a tree the script parsed: the root, each
// child in order, nested examine elements; a nil element is the acquire error at its position.
TEST_F(MorvaneExecutable, CodeElementExamineBranchesOnElementTypes) {
  EXPECT_EQ(Run(BatchRun(Script("codeparser/examine.xml"))), ecRunFailed) << Err;
  const std::string page = ReadFile("r/Standard.rtf");
  std::size_t at = 0;
  for (const char* line : {"root is a name", "part a", "inner else Identifier", "part b",
                           "inner else Identifier", "part c", "inner else Identifier", "last c"}) {
    at = page.find(line, at);
    EXPECT_NE(at, std::string::npos) << line << "\n" << page;
  }
  EXPECT_EQ(page.find("not reached"), std::string::npos) << page;
  EXPECT_EQ(page.find("something else"), std::string::npos) << page;
  EXPECT_EQ(Err, "The run of " + ScriptPath("codeparser/examine.xml") +
                     " failed:\nEXmlProcessItem: TCodeElementExamine: error acquiring CodeElement\n" +
                     ScriptPath("codeparser/examine.xml") + " (line: 41, column: 56)\n");
}

TEST_F(MorvaneExecutable, CodeElementExamineLoadErrors) {
  const struct {
    const char* File;
    std::string Message;
  } Cases[] = {
      {"codeparser/malformed-examine-twice.xml",
       "line 7 and column 32\nEXmlProcessItem: Elementtype is used multiple times\n"},
      {"codeparser/malformed-examine-unknown.xml",
       "line 6 and column 47\nEXmlStateHandler: Attribuut \"ElementTypes\" on element \"On\" of namespace "
       "\"urn:morvane:script-codeparser\" could not be converted\n"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(Run(BatchRun(Script(C.File))), ecLoadFailed) << C.File << "\n" << Err;
    EXPECT_NE(Err.find("Error handling start of \"On\" of namespace \"urn:morvane:script-codeparser\""),
              std::string::npos)
        << Err;
    EXPECT_TRUE(Err.ends_with(C.Message)) << Err;
  }
}

// Break in an On block ends the enclosing loop after every child was visited; an element of a result
// given back is refused, never read.
TEST_F(MorvaneExecutable, CodeElementExamineBreaksTheEnclosingLoopAndRefusesAStaleElement) {
  EXPECT_EQ(Run(BatchRun(Script("codeparser/examine-flow.xml"))), ecRunFailed) << Err;
  const std::string page = ReadFile("r/Standard.rtf");
  const std::size_t x = page.find("round 1 part x");
  EXPECT_NE(x, std::string::npos) << page;
  EXPECT_NE(page.find("round 1 part y", x), std::string::npos) << page;
  EXPECT_EQ(page.find("round 2"), std::string::npos) << page;
  EXPECT_EQ(page.find("not reached"), std::string::npos) << page;
  EXPECT_EQ(Err, "The run of " + ScriptPath("codeparser/examine-flow.xml") +
                     " failed:\nEXmlProcessItem: TCodeElementExamine: error acquiring CodeElement\n" +
                     ScriptPath("codeparser/examine-flow.xml") + " (line: 26, column: 42)\n");
}

// What changes a file in place never goes through a link; a move onto another hard link of the source
// takes the source name away; a copy reads a file of /proc to its end; a handle past 32 bits that
// names nothing is the invalid-handle result; a program's command line past the system's limit says so.
TEST_F(MorvaneExecutable, FileStatementsMeetLinksHardLinksProcFilesAndLongValues) {
  std::filesystem::create_directories(Path("work"));
  for (const char* Leaf : {"target.txt", "a.txt", "h1.txt", "k1.txt"}) WriteFile(std::string("work/") + Leaf, Leaf);
  ::chmod(Path("work/target.txt").c_str(), 0644);
  ASSERT_EQ(::symlink("target.txt", Path("work/link.txt").c_str()), 0);
  ASSERT_EQ(::link(Path("work/h1.txt").c_str(), Path("work/h2.txt").c_str()), 0);
  ASSERT_EQ(::link(Path("work/k1.txt").c_str(), Path("work/k2.txt").c_str()), 0);
  struct stat TargetBefore {};
  ASSERT_EQ(::stat(Path("work/target.txt").c_str(), &TargetBefore), 0);
  ASSERT_EQ(Run(BatchRun(Script("sysutils/links-and-times.xml")), "SYSUTILS_DIR='" + Path("work") + "' "),
            ecSuccess)
      << Err;
  const std::string Page = ReadFile("r/LinksAndTimes.rtf");
  for (const char* Expected :
       {"attributes of the link: System Error.  Code: 50.", "times written back",
        "another creation time: System Error.  Code: 50.", "onto its own hard link: System Error.  Code: 183.",
        "waited 4294967295", "long command line: System Error.  Code: 206.\\'0d\\'0aThe command line is too long."})
    EXPECT_NE(Page.find(Expected), std::string::npos) << Expected << "\n" << Page;
  // The target of the link kept its mode and its time; the link got the time of its own.
  struct stat Target {}, Link {};
  ASSERT_EQ(::stat(Path("work/target.txt").c_str(), &Target), 0);
  ASSERT_EQ(::lstat(Path("work/link.txt").c_str(), &Link), 0);
  EXPECT_EQ(Target.st_mode & 07777, 0644u);
  EXPECT_EQ(Target.st_mtim.tv_sec, TargetBefore.st_mtim.tv_sec);
  EXPECT_EQ(Link.st_mtim.tv_sec, TargetBefore.st_mtim.tv_sec - 86400);
  EXPECT_FALSE(std::filesystem::exists(Path("work/h1.txt")));
  EXPECT_EQ(ReadFile("work/h2.txt"), "h1.txt");
  EXPECT_EQ(ReadFile("work/k1.txt"), "k1.txt");
  EXPECT_EQ(ReadFile("work/k2.txt"), "k1.txt");
  std::ifstream Version("/proc/version", std::ios::binary);
  const std::string Expected{std::istreambuf_iterator<char>(Version), {}};
  EXPECT_FALSE(Expected.empty());
  EXPECT_EQ(ReadFile("work/version.txt"), Expected);
}

// Every whole-file save against every kind of target, in a mount namespace of the run's own where a
// tmpfs holds the targets, device nodes among them: the machine's own /dev is never a target, so a save
// that regressed destroys nothing. As root, targets of other owners and modes, hard links, extended
// attributes, links to names that are not there, mount points, names another user planted in a shared
// folder and a disk without room; then, as another user, files of other owners, in folders that user
// may not write, in a shared folder and on a full disk. Where no such namespace can be made (not root),
// the test is skipped.
TEST_F(MorvaneExecutable, WholeFileSavesWriteIntoDevicesAndReadFifosAndReplaceOnlyRegularFiles) {
  namespace fs = std::filesystem;
  const std::string Work = Path("w");
  fs::create_directories(Work);
  fs::create_directories(Path("got"));
  fs::create_directories(Path("copy"));
  // The savers of save/targets.xml, the text each one's content holds, and the ending of its names.
  const struct {
    std::string Saver, Marker, Suffix;
  } Savers[] = {{"list", "marker-list", ""},
                {"dom", "<marker-dom>", ""},
                {"statement", "<marker-dom", ""},
                {"ini", "[marker-ini]", ""},
                {"image", "tEXtmarker-image", ""},
                {"mail", "Subject: marker-mail", ""},
                {"attachment", "marker-attachment", ""},
                {"stream", "marker-stream", ""},
                {"copy", "marker-copy", ""},
                {"page", "marker-page", ".rtf"}};
  // The Windows attributes a script gave the targets "attributes" (and the copies' source): system and
  // archive, kept where the system keeps them.
  const uint32_t Attributes = 36;
  const char* const AttributesName = "user.morvane.attributes";
  // A copy takes the mode of its source, which is larger than a page of memory, as the script's content.
  const mode_t SourceMode = 0640;
  const std::string CopySource = "marker-copy" + std::string(20000, 'y');
  constexpr uid_t User = 65534;
  // The refusals of what another user planted in a sticky folder that everyone may write, naming it.
  const std::string Shared = "\" is not followed: it is in a sticky folder that everyone may write";
  const std::string LinkRefused = "Access is denied. The link \"<S>.shared/link" + Shared,
                    DanglingRefused = "Access is denied. The link \"<S>.shared/dangling" + Shared,
                    StickyLinkRefused = "Access is denied. The link \"<S>.sticky/link" + Shared,
                    FileRefused =
                        "Access is denied. The file \"<S>.shared/file\" is not written: it is in a "
                        "sticky folder that everyone may write",
                    TheirsRefused =
                        "Access is denied. The file \"<S>.sticky/theirs\" is not written: it is in "
                        "a sticky folder that everyone may write";
  // A message is written as it is encoded, its length unknown before: a disk without room refuses it
  // only once its start is written over.
  const auto KnowsItsLength = [](const std::string& Saver) { return Saver != "mail"; };
  // Each kind of target: what the save says, or the reason its error gives (alternatives split by "|",
  // "<S>" standing for the saver's names), and what the name is after; for files, the mode and owner
  // they keep. A copy fails with the system's own message of its code, which names no file. A kind in a
  // folder of its own has no report page.
  struct TKind {
    const char* Kind;
    const char* Reason;  // nullptr: saved
    const char* After;
    const char* CopyReason = nullptr;
    mode_t Mode = 0;  // 0: not looked at
    uid_t Owner = 0;
    gid_t Group = 0;
  };
  const TKind Kinds[] = {
      {"regular", nullptr, "file"},
      {"missing", nullptr, "file"},
      {"link", nullptr, "link"},
      {"null", nullptr, "device"},
      {"full", "space", "device", "space"},
      {"link-null", nullptr, "link"},
      {"fifo", nullptr, "fifo"},
      {"nofifo", "It is a FIFO that no process reads.", "fifo", "The pipe has been ended."},
      {"socket", "It is neither a regular file, a character device nor a FIFO.", "socket", "not supported"},
      {"setuid", nullptr, "file", nullptr, 04755, 1000, 1000},
      {"private", nullptr, "file", nullptr, 0640, 1000, 1000},
      // The copy statement clears a read-only target's attribute, as it was designed to, and copies.
      {"readonly", "Access is denied.", "file", nullptr, 0444, 0, 0},
      {"hardlink", nullptr, "file"},
      {"attributes", nullptr, "file"},
      {"dangling", nullptr, "link"},
      {"astray", "cannot find the|No such file", "link", "cannot find the"},
      // A bind-mounted file, which no rename replaces, is written in place.
      {"mounted", nullptr, "file"},
      // In a sticky folder that everyone may write, what another user (1000) planted there is neither
      // followed nor written: a link, also one to a name that is not there, and a file.
      {"shared/link", LinkRefused.c_str(), "link", "Access is denied."},
      {"shared/dangling", DanglingRefused.c_str(), "link", "Access is denied."},
      {"shared/file", FileRefused.c_str(), "file", "Access is denied."},
      // A file written in place (of two names) on a disk without room for the new content keeps the old.
      {"nospace/hardlink", "space", "file", "space"},
  };
  // As the other user, in a folder of its own: another user's file is refused; its own file of a
  // group it is not in, its own file in a folder it may not write, a file of a sticky folder's owner
  // (root) and its own bind-mounted file are written in place and keep their owners; a new file in a
  // folder it may not write is refused naming the folder. What a third user (1000) planted in the
  // sticky folder is refused, and so is its own file on a disk without room, which keeps the old
  // content. No report page is named like these.
  const TKind UserKinds[] = {
      {"theirs", "Access is denied.", "file", "Access is denied.", 0644, 0, 0},
      {"group", nullptr, "file", nullptr, 0664, User, 0},
      {"locked/mine", nullptr, "file", nullptr, 0644, User, User},
      {"locked/new", "The folder \"<S>.locked\" may not be written.", nullptr, "Access is denied."},
      {"sticky/shared", nullptr, "file", nullptr, 0666, 0, 0},
      {"sticky/theirs", TheirsRefused.c_str(), "file", "Access is denied.", 0666, 1000, 1000},
      {"sticky/link", StickyLinkRefused.c_str(), "link", "Access is denied."},
      {"nospace/mine", "space", "file", "space", 0644, User, User},
      {"mounted", nullptr, "file", nullptr, 0644, User, User},
  };
  std::string KindList, UserKindList;
  for (const TKind& K : Kinds) KindList += std::string(KindList.empty() ? "" : ",") + K.Kind;
  for (const TKind& K : UserKinds) UserKindList += std::string(UserKindList.empty() ? "" : ",") + K.Kind;
  // What a reader of a FIFO takes as the end: no saver writes it.
  const std::string End = "<end of what the FIFO reader takes>";
  const pid_t Child = ::fork();
  if (Child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", Work.c_str(), "tmpfs", 0, "mode=0755") != 0)
      ::_exit(77);
    std::vector<pid_t> Readers;
    std::vector<std::string> Fifos;
    std::vector<int> Sockets;
    const auto Owned = [](const std::string& Name, uid_t Owner, gid_t Group, mode_t Mode) {
      return ::chown(Name.c_str(), Owner, Group) == 0 && ::chmod(Name.c_str(), Mode) == 0;
    };
    // A link that user Owner planted in Folder.
    const auto Planted = [](const std::string& Folder, const char* Leaf, const char* To, uid_t Owner) {
      const std::string Name = Folder + "/" + Leaf;
      return ::symlink(To, Name.c_str()) == 0 && ::lchown(Name.c_str(), Owner, Owner) == 0;
    };
    // A folder on a tmpfs of four pages, of which Fill takes what its files have left.
    const auto Small = [](const std::string& Folder) {
      return fs::create_directory(Folder) &&
             ::mount("tmpfs", Folder.c_str(), "tmpfs", 0, "size=16k,mode=0755") == 0;
    };
    const auto Fill = [](const std::string& Folder) {
      const int Fd = ::open((Folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      const std::string Page(4096, 'f');
      while (Fd >= 0 && ::write(Fd, Page.data(), Page.size()) > 0) {}
      const bool Full = errno == ENOSPC;
      ::close(Fd);
      return Fd >= 0 && Full;
    };
    // Name, bind-mounted from Name-source, both with "old".
    const auto Mounted = [](const std::string& Name, const std::string& Source) {
      std::ofstream(Name) << "old";
      std::ofstream(Source) << "old";
      return ::mount(Source.c_str(), Name.c_str(), nullptr, MS_BIND, nullptr) == 0;
    };
    std::ofstream(Work + "/copy.source") << CopySource;
    bool Made =
        Owned(Work + "/copy.source", 0, 0, SourceMode) &&
        ::setxattr((Work + "/copy.source").c_str(), AttributesName, &Attributes, sizeof Attributes, 0) == 0;
    for (const auto& S : Savers) {
      const auto Target = [&](const char* Kind) { return Work + "/" + S.Saver + "." + Kind + S.Suffix; };
      const auto Leaf = [&](const char* Kind) { return S.Saver + "." + Kind + S.Suffix; };
      for (const char* Kind :
           {"regular", "linked", "setuid", "private", "readonly", "hardlink", "attributes"})
        std::ofstream(Target(Kind)) << "old";
      Made =
          Made && ::symlink(Leaf("linked").c_str(), Target("link").c_str()) == 0 &&
          ::mknod(Target("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0 &&
          ::mknod(Target("full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0 &&
          ::symlink(Leaf("null").c_str(), Target("link-null").c_str()) == 0 &&
          ::mkfifo(Target("fifo").c_str(), 0600) == 0 && ::mkfifo(Target("nofifo").c_str(), 0600) == 0 &&
          Owned(Target("setuid"), 1000, 1000, 04755) && Owned(Target("private"), 1000, 1000, 0640) &&
          Owned(Target("readonly"), 0, 0, 0444) &&
          ::link(Target("hardlink").c_str(), Target("hardlink-other").c_str()) == 0 &&
          ::setxattr(Target("attributes").c_str(), AttributesName, &Attributes, sizeof Attributes, 0) == 0 &&
          ::symlink(Leaf("dangling-made").c_str(), Target("dangling").c_str()) == 0 &&
          ::symlink(("none/" + Leaf("astray")).c_str(), Target("astray").c_str()) == 0 &&
          Mounted(Target("mounted"), Target("mounted-source"));
      // The kinds in folders of their own, for the savers of the script.
      const std::string At = Work + "/" + S.Saver + ".";
      if (S.Saver != "page") {
        fs::create_directories(At + "shared");
        std::ofstream(At + "shared/victim") << "old";
        std::ofstream(At + "shared/file") << "old";
        Made = Made && Owned(At + "shared", 0, 0, 01777) && Owned(At + "shared/file", 1000, 1000, 0666) &&
               Planted(At + "shared", "link", "victim", 1000) &&
               Planted(At + "shared", "dangling", "made", 1000) && Small(At + "nospace");
        std::ofstream(At + "nospace/hardlink") << "old";
        Made = Made &&
               ::link((At + "nospace/hardlink").c_str(), (At + "nospace/hardlink-other").c_str()) == 0 &&
               Fill(At + "nospace");
      }
      const int Sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un Address{};
      Address.sun_family = AF_UNIX;
      const std::string SocketPath = Target("socket");
      Made = Made && Sock >= 0 && SocketPath.size() < sizeof Address.sun_path;
      if (Made) std::memcpy(Address.sun_path, SocketPath.c_str(), SocketPath.size() + 1);
      if (!Made || ::bind(Sock, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0)
        ::_exit(78);
      Sockets.push_back(Sock);
      // The reader holds the FIFO open for reading and writing, so that it is read all through the run.
      const std::string Got = Path("got/" + S.Saver);
      const pid_t Reader = ::fork();
      if (Reader == 0) {
        const int Fd = ::open(Target("fifo").c_str(), O_RDWR);
        std::string Text;
        char Chunk[65536];
        while (Fd >= 0 &&
               (Text.size() < End.size() || Text.compare(Text.size() - End.size(), End.size(), End) != 0)) {
          const ssize_t N = ::read(Fd, Chunk, sizeof Chunk);
          if (N <= 0) break;
          Text.append(Chunk, static_cast<std::size_t>(N));
        }
        std::ofstream(Got, std::ios::binary) << Text;
        ::_exit(0);
      }
      Readers.push_back(Reader);
      Fifos.push_back(Target("fifo"));
    }
    // The pages are saved among the targets, as the saver "page".
    const int Code =
        Run("-Execute -CloseOnTerminate " + Script("save/targets.xml") + " -ReportPath '" + Work + "'",
            "SAVE_DIR='" + Work + "' SAVE_KINDS='" + KindList + "' ", {}, "timeout 300 ");
    std::ofstream(Path("code.txt")) << Code;
    for (std::size_t I = 0; I < Readers.size(); ++I) {
      const int Fd = ::open(Fifos[I].c_str(), O_WRONLY);
      if (Fd >= 0 && ::write(Fd, End.data(), End.size()) == static_cast<ssize_t>(End.size()))
        ::waitpid(Readers[I], nullptr, 0);
      else ::kill(Readers[I], SIGKILL);
      ::close(Fd);
    }
    for (int Sock : Sockets) ::close(Sock);
    // What the namespace's tmpfs held after the run, since it goes with the namespace: the kind of each
    // name, and the mode, owner, links and Windows attributes of each file.
    std::string Listing, Files;
    const auto List = [&](const std::string& Folder, const std::string& Prefix) {
      for (const auto& E : fs::directory_iterator(Folder)) {
        struct stat St {};
        ::lstat(E.path().c_str(), &St);
        const std::string Leaf = Prefix + E.path().filename().string();
        if (S_ISDIR(St.st_mode)) continue;
        Listing += Leaf + ' ' +
                   (S_ISREG(St.st_mode)    ? "file"
                    : S_ISLNK(St.st_mode)  ? "link"
                    : S_ISCHR(St.st_mode)  ? "device"
                    : S_ISFIFO(St.st_mode) ? "fifo"
                    : S_ISSOCK(St.st_mode) ? "socket"
                                           : "other") +
                   '\n';
        if (!S_ISREG(St.st_mode)) continue;
        uint32_t Kept = 0;
        const bool HasKept = ::getxattr(E.path().c_str(), AttributesName, &Kept, sizeof Kept) == sizeof Kept;
        char Line[64];
        std::snprintf(Line, sizeof Line, " %o %u:%u %u %d\n", static_cast<unsigned>(St.st_mode & 07777),
                      static_cast<unsigned>(St.st_uid), static_cast<unsigned>(St.st_gid),
                      static_cast<unsigned>(St.st_nlink), HasKept ? static_cast<int>(Kept) : -1);
        Files += Leaf + Line;
        fs::create_directories(fs::path(Path("copy/" + Leaf)).parent_path());
        fs::copy_file(E.path(), Path("copy/" + Leaf));
      }
    };
    List(Work, "");
    for (const auto& S : Savers)
      for (const char* Folder : {".shared", ".nospace"})
        if (fs::exists(Work + "/" + S.Saver + Folder))
          List(Work + "/" + S.Saver + Folder, S.Saver + Folder + "/");

    // As the other user, in a folder of its own, with the saver "page" left out: pages go elsewhere. The
    // folder is under the system's temporary directory, where that user can reach it, on a tmpfs of the
    // namespace's own.
    std::string UserBase = (fs::temp_directory_path() / "saves-XXXXXX").string();
    if (!::mkdtemp(UserBase.data()) || ::chmod(UserBase.c_str(), 0755) != 0 ||
        ::mount("tmpfs", UserBase.c_str(), "tmpfs", 0, "mode=0755") != 0)
      ::_exit(79);
    WriteFile("user-home.txt", UserBase + "/u");
    const std::string Home = UserBase + "/u", Pages = UserBase + "/u-pages";
    fs::create_directories(Home + "/copy.locked");
    fs::create_directories(Pages);
    Made = Owned(Home, User, User, 0755) && Owned(Pages, User, User, 0755);
    std::ofstream(Home + "/copy.source") << CopySource;
    for (const auto& S : Savers) {
      if (S.Saver == "page") continue;
      const std::string At = Home + "/" + S.Saver + ".";
      fs::create_directories(At + "locked");
      fs::create_directories(At + "sticky");
      for (const char* Kind : {"theirs", "group", "locked/mine", "sticky/shared"})
        std::ofstream(At + Kind) << "old";
      for (const char* Kind : {"sticky/theirs", "sticky/victim"}) std::ofstream(At + Kind) << "old";
      Made = Made && Owned(At + "theirs", 0, 0, 0644) && Owned(At + "group", User, 0, 0664) &&
             Owned(At + "locked", 0, 0, 0755) && Owned(At + "locked/mine", User, User, 0644) &&
             Owned(At + "sticky", 0, 0, 01777) && Owned(At + "sticky/shared", 0, 0, 0666) &&
             Owned(At + "sticky/theirs", 1000, 1000, 0666) && Owned(At + "sticky/victim", User, User, 0644) &&
             Planted(At + "sticky", "link", "victim", 1000) && Small(At + "nospace");
      std::ofstream(At + "nospace/mine") << "old";
      Made = Made && Owned(At + "nospace/mine", User, User, 0644) && Fill(At + "nospace") &&
             Mounted(At + "mounted", At + "mounted-source") && Owned(At + "mounted", User, User, 0644) &&
             Owned(At + "mounted-source", User, User, 0644);
    }
    // The program and the script are handed over open, not by their paths inside the checkout, which
    // the other user may not reach.
    std::ifstream ScriptIn(ScriptPath("save/targets.xml"), std::ios::binary);
    std::ofstream(UserBase + "/targets.xml", std::ios::binary)
        << std::string(std::istreambuf_iterator<char>(ScriptIn), {});
    const int Executable = ::open(MORVANE_EXECUTABLE, O_RDONLY | O_CLOEXEC);
    const int UserOut = ::open((UserBase + "/user-err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int UserCode = -1;
    if (Made && Executable >= 0 && UserOut >= 0) {
      const pid_t AsUser = ::fork();
      if (AsUser == 0) {
        const std::string Dir = "SAVE_DIR=" + Home, KindsVar = "SAVE_KINDS=" + UserKindList,
                          HomeVar = "HOME=" + Home, Program = UserBase + "/targets.xml";
        const char* Argv[] = {"morvane",     "-Execute", "-CloseOnTerminate", Program.c_str(), "-ReportPath",
                              Pages.c_str(), nullptr};
        const char* Envp[] = {Dir.c_str(), KindsVar.c_str(), HomeVar.c_str(), "PATH=/usr/bin:/bin", nullptr};
        if (::dup2(UserOut, 1) < 0 || ::dup2(UserOut, 2) < 0 || ::setgroups(0, nullptr) != 0 ||
            ::setgid(User) != 0 || ::setuid(User) != 0)
          ::_exit(125);
        ::fexecve(Executable, const_cast<char* const*>(Argv), const_cast<char* const*>(Envp));
        ::_exit(126);
      }
      int Status = 0;
      if (::waitpid(AsUser, &Status, 0) == AsUser && WIFEXITED(Status)) UserCode = WEXITSTATUS(Status);
    }
    std::ofstream(Path("user-code.txt")) << UserCode;
    if (fs::exists(Pages + "/results.rtf"))
      fs::copy_file(Pages + "/results.rtf", Path("copy/user-results.rtf"));
    if (fs::exists(UserBase + "/user-err.txt"))
      fs::copy_file(UserBase + "/user-err.txt", Path("user-err.txt"));
    const std::string ListedBefore = Listing;
    List(Home, "u/");
    for (const auto& S : Savers)
      for (const char* Folder : {".locked", ".sticky", ".nospace"})
        if (fs::exists(Home + "/" + S.Saver + Folder))
          List(Home + "/" + S.Saver + Folder, "u/" + S.Saver + Folder + "/");
    // Written at once: _exit flushes no stream.
    WriteFile("kinds.txt", ListedBefore);
    WriteFile("user-kinds.txt", Listing.substr(ListedBefore.size()));
    WriteFile("files.txt", Files);
    ::umount2(UserBase.c_str(), MNT_DETACH);
    ::rmdir(UserBase.c_str());
    ::_exit(0);
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  if (WEXITSTATUS(Status) == 77) GTEST_SKIP() << "no mount namespace with a tmpfs of its own";
  ASSERT_EQ(WEXITSTATUS(Status), 0) << "the targets were not made";
  Err = ReadFile("err.txt");
  // Pages are not saved (to the full device, the FIFO without a reader, the socket, the read-only file
  // and through the link astray).
  EXPECT_EQ(ReadFile("code.txt"), std::to_string(ecRunFailed)) << ReadFile("err.txt");

  // Each saver's line of a kind: what the save says, or that it names the file and gives the reason.
  const auto CheckLine = [&](const std::string& Results, const std::string& Saver, const TKind& K,
                             const std::string& Folder) {
    const std::string Head = Saver + " " + K.Kind + " ";
    const std::size_t At = Results.find(Head);
    ASSERT_NE(At, std::string::npos) << Results;
    const std::string Line = Results.substr(At, Results.find("\\par", At) - At);
    const char* Reason = Saver == "copy" ? K.CopyReason : K.Reason;
    if (!Reason) {
      EXPECT_EQ(Line, Head + "ok");
      return;
    }
    if (Saver != "copy" && Saver != "page")
      EXPECT_NE(Line.find("\"" + Folder + "/" + Saver + "." + K.Kind + "\""), std::string::npos) << Line;
    std::string Expected = Reason;
    if (const std::size_t Names = Expected.find("<S>"); Names != std::string::npos)
      Expected.replace(Names, 3, Folder + "/" + Saver);
    bool Found = false;
    for (std::size_t From = 0; From <= Expected.size();) {
      const std::size_t Bar = std::min(Expected.find('|', From), Expected.size());
      Found = Found || Line.find(Expected.substr(From, Bar - From)) != std::string::npos;
      From = Bar + 1;
    }
    EXPECT_TRUE(Found) << Line << "\nwants: " << Reason;
  };
  // The mode, owner, links and Windows attributes of a file of the listing: "mode uid:gid links attributes"
  // (-1: none).
  const std::string Files = ReadFile("files.txt");
  const auto FileState = [&](const std::string& Leaf) {
    const std::string Head = "\n" + Leaf + " ";
    const std::size_t At = ("\n" + Files).find(Head);
    if (At == std::string::npos) return std::string("none");
    const std::size_t From = At + Head.size() - 1;
    return Files.substr(From, Files.find('\n', From) - From);
  };
  const auto State = [](mode_t Mode, uid_t Owner, gid_t Group, int Links, int Kept) {
    char Text[64];
    std::snprintf(Text, sizeof Text, "%o %u:%u %d %d", static_cast<unsigned>(Mode),
                  static_cast<unsigned>(Owner), static_cast<unsigned>(Group), Links, Kept);
    return std::string(Text);
  };
  const auto EndsWith = [](const std::string& Text, const std::string& End) {
    return Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
  };

  const std::string Results = ReadFile("copy/results.rtf");
  const std::string Listing = ReadFile("kinds.txt");
  std::vector<std::string> Expected{"results.rtf file", "copy.source file"};
  for (const auto& S : Savers) {
    const bool Copy = S.Saver == "copy";
    for (const char* Extra : {".linked", ".hardlink-other", ".dangling-made", ".mounted-source"})
      Expected.push_back(S.Saver + Extra + S.Suffix + " file");
    if (S.Saver != "page")
      for (const char* Extra : {".shared/victim", ".nospace/hardlink-other", ".nospace/filler"})
        Expected.push_back(S.Saver + Extra + " file");
    for (const auto& K : Kinds) {
      if (S.Saver == "page" && std::strchr(K.Kind, '/')) continue;
      SCOPED_TRACE(S.Saver + " " + K.Kind);
      const std::string Leaf = S.Saver + "." + K.Kind + S.Suffix;
      Expected.push_back(Leaf + " " + K.After);
      if (S.Saver == "page") {
        const std::string Failed = "Saving the report page \"page." + std::string(K.Kind) + "\" failed:\n";
        const std::size_t At = Err.find(Failed);
        if (!K.Reason) {
          EXPECT_EQ(At, std::string::npos) << Err;
          continue;
        }
        ASSERT_NE(At, std::string::npos) << Err;
        const std::string Line =
            Err.substr(At + Failed.size(), Err.find('\n', At + Failed.size()) - At - Failed.size());
        EXPECT_NE(Line.find("\"" + Work + "/" + Leaf + "\""), std::string::npos) << Line;
        CheckLine("page " + std::string(K.Kind) + " " + Line + "\\par", "page", K, Work);
        continue;
      }
      CheckLine(Results, S.Saver, K, Work);
    }
    // Files of other owners keep owner, group and set-id bits; a copy has its source's mode and Windows
    // attributes. A read-only file is as it was (the copy statement first makes it writable).
    SCOPED_TRACE(S.Saver);
    const int Kept = Copy ? static_cast<int>(Attributes) : -1;
    EXPECT_EQ(FileState(S.Saver + ".setuid" + S.Suffix),
              State(Copy ? SourceMode : 04755, 1000, 1000, 1, Kept));
    EXPECT_EQ(FileState(S.Saver + ".private" + S.Suffix),
              State(Copy ? SourceMode : 0640, 1000, 1000, 1, Kept));
    EXPECT_EQ(FileState(S.Saver + ".readonly" + S.Suffix),
              Copy ? State(SourceMode, 0, 0, 1, Kept) : State(0444, 0, 0, 1, -1));
    EXPECT_EQ(ReadFile("copy/" + S.Saver + ".readonly" + S.Suffix), Copy ? CopySource : "old");
    // The two names of a file are still one file; the attributes a script gave a file stay.
    EXPECT_TRUE(EndsWith(FileState(S.Saver + ".hardlink" + S.Suffix), " 2 " + std::to_string(Kept)))
        << FileState(S.Saver + ".hardlink" + S.Suffix);
    EXPECT_TRUE(EndsWith(FileState(S.Saver + ".attributes" + S.Suffix), " 1 36"))
        << FileState(S.Saver + ".attributes" + S.Suffix);
    // What a link planted in a shared folder names, and a file planted there, are as they were; so is
    // the file on the disk without room (the listing shows that the dangling link made nothing).
    if (S.Saver != "page") {
      EXPECT_EQ(ReadFile("copy/" + S.Saver + ".shared/victim"), "old");
      EXPECT_EQ(ReadFile("copy/" + S.Saver + ".shared/file"), "old");
      EXPECT_EQ(FileState(S.Saver + ".shared/file"), State(0666, 1000, 1000, 1, -1));
      if (KnowsItsLength(S.Saver)) EXPECT_EQ(ReadFile("copy/" + S.Saver + ".nospace/hardlink"), "old");
    }
    // The new content went where it belongs: into the regular files, the file a link names (also one
    // that was not there) and the FIFO's reader, whole.
    for (const std::string Leaf :
         {S.Saver + ".regular" + S.Suffix, S.Saver + ".missing" + S.Suffix, S.Saver + ".linked" + S.Suffix,
          S.Saver + ".setuid" + S.Suffix, S.Saver + ".private" + S.Suffix, S.Saver + ".hardlink" + S.Suffix,
          S.Saver + ".hardlink-other" + S.Suffix, S.Saver + ".attributes" + S.Suffix,
          S.Saver + ".dangling-made" + S.Suffix, S.Saver + ".mounted" + S.Suffix, std::string()}) {
      const std::string Text = Leaf.empty() ? ReadFile("got/" + S.Saver) : ReadFile("copy/" + Leaf);
      SCOPED_TRACE(Leaf.empty() ? S.Saver + " FIFO" : Leaf);
      EXPECT_NE(Text.find(S.Marker), std::string::npos) << Text.substr(0, 200);
      EXPECT_EQ(Text.rfind("old", 0), std::string::npos);
      if (S.Saver == "list") {
        EXPECT_EQ(Text.substr(0, 300002), std::string(300000, 'x') + "\r\n");
        EXPECT_NE(Text.find("marker-list\r\n", 300002), std::string::npos);
      }
    }
  }
  // Each name is of the kind it was, and no file of a save is left beside them.
  const auto Lines = [](const std::string& Text) {
    std::vector<std::string> Listed;
    for (std::size_t At = 0; At < Text.size();) {
      const std::size_t Line = Text.find('\n', At);
      Listed.push_back(Text.substr(At, Line - At));
      At = Line + 1;
    }
    std::sort(Listed.begin(), Listed.end());
    return Listed;
  };
  std::sort(Expected.begin(), Expected.end());
  EXPECT_EQ(Lines(Listing), Expected);

  // The other user's run.
  const std::string UserCode = ReadFile("user-code.txt");
  // 125: the child could not become the other user; 126: that user may not run the program (a build
  // made under a umask that gives others nothing).
  if (UserCode == "125" || UserCode == "126") GTEST_SKIP() << "cannot run the program as another user";
  ASSERT_EQ(UserCode, std::to_string(ecSuccess)) << ReadFile("user-err.txt");
  const std::string UserResults = ReadFile("copy/user-results.rtf");
  const std::string UserHome = ReadFile("user-home.txt");
  std::vector<std::string> UserExpected{"u/copy.source file"};
  for (const auto& S : Savers) {
    if (S.Saver == "page") continue;
    for (const char* Extra : {".sticky/victim", ".nospace/filler", ".mounted-source"})
      UserExpected.push_back("u/" + S.Saver + Extra + " file");
    EXPECT_EQ(ReadFile("copy/u/" + S.Saver + ".sticky/victim"), "old") << S.Saver;
    for (const auto& K : UserKinds) {
      SCOPED_TRACE(S.Saver + " as the other user " + K.Kind);
      CheckLine(UserResults, S.Saver, K, UserHome);
      const std::string Leaf = "u/" + S.Saver + "." + K.Kind;
      if (!K.After) continue;
      UserExpected.push_back(Leaf + " " + K.After);
      if (std::strcmp(K.After, "file") != 0) continue;
      EXPECT_EQ(FileState(Leaf), State(K.Mode, K.Owner, K.Group, 1, -1));
      if (!K.Reason)
        EXPECT_NE(ReadFile("copy/" + Leaf).find(S.Marker), std::string::npos) << ReadFile("copy/" + Leaf);
      else if (KnowsItsLength(S.Saver) || !std::strstr(K.Kind, "nospace"))
        EXPECT_EQ(ReadFile("copy/" + Leaf), "old");
    }
  }
  std::sort(UserExpected.begin(), UserExpected.end());
  EXPECT_EQ(Lines(ReadFile("user-kinds.txt")), UserExpected);
}

// A report page is saved under a file name of up to 255 bytes, the longest a directory holds; a longer
// one is refused with the system's reason, and the run fails.
TEST_F(MorvaneExecutable, AReportPageWhoseFileNameIsAsLongAsADirectoryHoldsIsSaved) {
  std::string Accents;
  for (int I = 0; I < 125; ++I) Accents += "\xC3\xA9";
  const std::string Descriptions[] = {std::string(245, 'a'), std::string(250, 'b'), std::string(251, 'c'),
                                      Accents, std::string(252, 'd')};
  std::string Program =
      "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'"
      " xmlns:R='urn:morvane:script-report'><P:ReportTargets>";
  for (std::size_t I = 0; I < std::size(Descriptions); ++I)
    Program += "<P:Target Identifier='T" + std::to_string(I) + "' Description='" + Descriptions[I] + "'/>";
  Program += "</P:ReportTargets><Block>";
  for (std::size_t I = 0; I < std::size(Descriptions); ++I)
    Program += "<R:Reporter.Information Target='T" + std::to_string(I) + "' Text=\"'page " +
               std::to_string(I) + "'\"/>";
  WriteFile("long.xml", Program + "</Block></P:Program>");
  ASSERT_EQ(Run(BatchRun("'" + Path("long.xml") + "'")), ecRunFailed) << Err;
  for (std::size_t I = 0; I + 1 < std::size(Descriptions); ++I) {
    const std::string Page = ReadFile("r/" + Descriptions[I] + ".rtf");
    EXPECT_NE(Page.find("page " + std::to_string(I) + "\\par"), std::string::npos) << Descriptions[I].size();
  }
  EXPECT_EQ(Err, "Saving the report page \"" + Descriptions[4] +
                     "\" failed:\nEFCreateError: Cannot create the report file \"" + Path("r") + "/" +
                     Descriptions[4] + ".rtf\": File name too long\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("r")), {}), 4);
}

// Names as long as a directory holds: a copy's temporary name and a page's numbered name (of two pages
// of one description) are shortened, at a character's start, so that they stay within 255 bytes.
TEST_F(MorvaneExecutable, CopiesAndNumberedReportPagesOfTheLongestNamesAreSaved) {
  std::string Accents;
  for (int I = 0; I < 125; ++I) Accents += "\xC3\xA9";
  const std::string Descriptions[] = {std::string(250, 'b'), std::string(251, 'c'), Accents};
  std::filesystem::create_directories(Path("c"));
  WriteFile("c/source", "copied");
  // Each copy's target name, whether it is there before, and whether the copy may replace it.
  const struct {
    std::string Leaf;
    bool There, FailIfExists;
  } Copies[] = {{std::string(234, 'k'), false, false},
                {std::string(255, 'm'), true, false},
                {std::string(255, 'n'), false, true},
                {Accents + "xxxxx", true, false}};
  std::string Program =
      "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'"
      " xmlns:R='urn:morvane:script-report' xmlns:S='urn:morvane:script-sysutils'><P:ReportTargets>";
  for (std::size_t I = 0; I < 2 * std::size(Descriptions); ++I)
    Program +=
        "<P:Target Identifier='T" + std::to_string(I) + "' Description='" + Descriptions[I / 2] + "'/>";
  Program += "</P:ReportTargets><Block>";
  for (std::size_t I = 0; I < 2 * std::size(Descriptions); ++I)
    Program += "<R:Reporter.Information Target='T" + std::to_string(I) + "' Text=\"'page " +
               std::to_string(I) + "'\"/>";
  for (const auto& C : Copies) {
    if (C.There) WriteFile("c/" + C.Leaf, "old");
    Program += "<S:CopyFile SourceFilename=\"'" + Path("c/source") + "'\" TargetFilename=\"'" +
               Path("c/" + C.Leaf) + "'\" FailIfExists='" + (C.FailIfExists ? "1 = 1" : "1 = 2") + "'/>";
  }
  WriteFile("long.xml", Program + "</Block></P:Program>");
  ASSERT_EQ(Run(BatchRun("'" + Path("long.xml") + "'")), ecSuccess) << Err;
  std::vector<std::string> Names;
  for (std::size_t I = 0; I < std::size(Descriptions); ++I) {
    SCOPED_TRACE(Descriptions[I].size());
    // The numbered name keeps what of the description fits before "_2.rtf", whole characters only.
    const std::string Numbered = Descriptions[I].substr(0, Descriptions[I] == Accents ? 248 : 249) + "_2.rtf";
    EXPECT_NE(ReadFile("r/" + Descriptions[I] + ".rtf").find("page " + std::to_string(2 * I) + "\\par"),
              std::string::npos);
    EXPECT_NE(ReadFile("r/" + Numbered).find("page " + std::to_string(2 * I + 1) + "\\par"),
              std::string::npos);
    EXPECT_NE(Err.find("The report page \"" + Descriptions[I] + "\" is saved as " + Path("r") + "/" +
                       Numbered + ": another page of the run has its file name\n"),
              std::string::npos)
        << Err;
    Names.push_back(Descriptions[I] + ".rtf");
    Names.push_back(Numbered);
  }
  for (const auto& C : Copies) {
    EXPECT_EQ(ReadFile("c/" + C.Leaf), "copied") << C.Leaf.size();
    Names.push_back(C.Leaf);
  }
  // Nothing else is in the folders: no temporary file is left.
  std::vector<std::string> Listed;
  for (const char* Folder : {"r", "c"})
    for (const auto& E : std::filesystem::directory_iterator(Path(Folder)))
      if (E.path().filename() != "source") Listed.push_back(E.path().filename().string());
  std::sort(Listed.begin(), Listed.end());
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Listed, Names);
}

// A page whose save waits for a FIFO's reader that never reads (more than the pipe holds is written)
// ends at the first stop signal: the save fails naming the page's file, and the run fails.
TEST_F(MorvaneExecutable, AStopSignalEndsAPagesSaveThatWaitsForAFifosReader) {
  std::filesystem::create_directories(Path("r"));
  ASSERT_EQ(::mkfifo(Path("r/Big.rtf").c_str(), 0600), 0);
  // Held open for reading all through the run, and never read.
  const int Reader = ::open(Path("r/Big.rtf").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(Reader, 0);
  const int Holds = ::fcntl(Reader, F_GETPIPE_SZ);
  WriteFile(
      "big.xml",
      "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'"
      " xmlns:R='urn:morvane:script-report'><P:ReportTargets><P:Target Identifier='Big' Description='Big'/>"
      "</P:ReportTargets><Block><R:Reporter.Information Target='Big' Text=\"StringOfChar('x', " +
          std::to_string(2 * Holds) + ")\"/></Block></P:Program>");
  const pid_t Pid = Start({"-Execute", "-CloseOnTerminate", Path("big.xml"), "-ReportPath", Path("r")});
  ASSERT_GT(Pid, 0);
  // The save has filled the pipe: it waits.
  int Queued = 0;
  for (int I = 0; I < 600 && (::ioctl(Reader, FIONREAD, &Queued) != 0 || Queued < Holds); ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GE(Queued, Holds);
  ::kill(Pid, SIGTERM);
  int Status = 0;
  for (int I = 0; I < 100 && ::waitpid(Pid, &Status, WNOHANG) == 0; ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::close(Reader);
  if (::kill(Pid, 0) == 0) {
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, &Status, 0);
    FAIL() << "still saving ten seconds after the signal";
  }
  Err = ReadFile("err.txt");
  ASSERT_TRUE(WIFEXITED(Status)) << Status << "\n" << Err;
  EXPECT_EQ(WEXITSTATUS(Status), ecRunFailed) << Err;
  EXPECT_NE(Err.find("Saving the report page \"Big\" failed:\nEWriteError: Cannot write the report file \"" +
                     Path("r") + "/Big.rtf\": Operation canceled\n"),
            std::string::npos)
      << Err;
}

// A process that ends while its script saves leaves no file of the save beside the target: ended at
// once by a second stop signal that comes while the new file is there (the process is stopped to make
// sure of it), or abandoned after the grace while its worker still saves. The new file, while it is
// there, grants no one more than the target (0640) will, and its name has a random part. (Abandoned,
// the process may end between two saves: that row can pass by chance, the other cannot.)
TEST_F(MorvaneExecutable, AProcessThatEndsDuringASaveLeavesNoFileBesideTheTarget) {
  namespace fs = std::filesystem;
  const std::string Target = Path("saves/target");
  // A message saved over and over: its new file is there while the 5 MB attachment is encoded into it.
  WriteFile("saves.xml",
            "<P:Program xmlns:P='urn:morvane:packages' xmlns='urn:morvane:script'><Variables>"
            "<Variable Identifier='Msg' Type='TIdMessage'/><Variable Identifier='Att' Type='TIdAttachment'/>"
            "<Variable Identifier='Content' Type='TStringStream'/></Variables><Block>"
            "<Execute Statement=\"Msg := TIdMessage.Create(ObjNil)\"/>"
            "<Execute Statement=\"Att := TIdAttachment.Create(Msg.MessageParts)\"/>"
            "<Execute Statement=\"Content := TStringStream.Create(StringOfChar('x', 5000000))\"/>"
            "<Execute Statement=\"Att.LoadFromStream(Content)\"/>"
            "<ForLoop Indexer='i' From='1' To='2000000000'>"
            "<Execute Statement=\"Msg.SaveToFile('" +
                Target + "', False)\"/></ForLoop></Block></P:Program>");
  const auto Beside = [&] {
    std::vector<std::string> Names;
    for (const auto& E : fs::directory_iterator(Path("saves")))
      if (E.path().filename() != "target") Names.push_back(E.path().filename().string());
    return Names;
  };
  for (const bool Second : {true, false}) {
    SCOPED_TRACE(Second ? "a second signal" : "abandoned after the grace");
    fs::remove_all(Path("saves"));
    fs::create_directories(Path("saves"));
    WriteFile("saves/target", "old");
    ASSERT_EQ(::chmod(Target.c_str(), 0640), 0);
    const pid_t Pid = Start({"-Execute", "-CloseOnTerminate", Path("saves.xml")});
    ASSERT_GT(Pid, 0);
    // A process that a failed check leaves running is ended.
    struct TEnd {
      pid_t Pid;
      ~TEnd() {
        if (::waitpid(Pid, nullptr, WNOHANG) == 0 && ::kill(Pid, SIGKILL) == 0) ::waitpid(Pid, nullptr, 0);
      }
    } End{Pid};
    // The signal comes once the saves go on one after the other.
    for (int I = 0; I < 600 && ReadFile("saves/target") == "old"; ++I)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_NE(ReadFile("saves/target"), "old");
    ::kill(Pid, SIGTERM);
    for (int I = 0; I < 600 && ReadFile("err.txt").find("received") == std::string::npos; ++I)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int Status = 0;
    if (Second) {
      // The script saves on for the grace: the process is stopped once a new file is there.
      std::vector<std::string> New;
      for (int I = 0; I < 20000 && New.empty(); ++I) {
        if (Beside().empty()) {
          std::this_thread::sleep_for(std::chrono::microseconds(100));
          continue;
        }
        ::kill(Pid, SIGSTOP);
        ASSERT_EQ(::waitpid(Pid, &Status, WUNTRACED), Pid);
        New = Beside();
        if (New.empty()) ::kill(Pid, SIGCONT);
      }
      ASSERT_EQ(New.size(), 1u);
      EXPECT_TRUE(New[0].size() == 16 && New[0].starts_with("target.~") &&
                  std::all_of(New[0].begin() + 8, New[0].end(), [](char C) { return std::isalnum(C) != 0; }))
          << New[0];
      struct stat St {};
      ASSERT_EQ(::stat(Path("saves/" + New[0]).c_str(), &St), 0);
      // 0600 while it fills, the target's mode once complete.
      EXPECT_EQ(St.st_mode & 07777 & ~0640u, 0u) << std::oct << St.st_mode;
      ::kill(Pid, SIGTERM);
      ::kill(Pid, SIGCONT);
    }
    ASSERT_EQ(::waitpid(Pid, &Status, 0), Pid);
    if (Second) EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGTERM) << Status;
    else EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == ecRunFailed) << Status;
    EXPECT_EQ(Beside(), std::vector<std::string>{});
    struct stat St {};
    ASSERT_EQ(::stat(Target.c_str(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 0640u);
  }
}

// A write into a pipe whose reader has gone is the stream's error, which the script catches, not the
// silent end of the process by SIGPIPE.
TEST_F(MorvaneExecutable, WritingIntoAPipeWithoutAReaderIsTheStreamsError) {
  ASSERT_EQ(Run(BatchRun(Script("xml/broken-pipe.xml"))), ecSuccess) << Err;
  const std::string Page = ReadFile("r/BrokenPipe.rtf");
  EXPECT_NE(Page.find("writing: EWriteError: Stream write error"), std::string::npos) << Page;
  EXPECT_NE(Page.find("done"), std::string::npos) << Page;
}

// A name that is not UTF-8 and a name holding U+FFFD in its place are two files to the script: each is
// copied and deleted by the name the walk gave, never the other one; the report shows the stand-in.
TEST_F(MorvaneExecutable, FileNamesThatAreNotUtf8RoundTrip) {
  std::filesystem::create_directories(Path("work/copies"));
  WriteFile("work/bad\xFF.txt", "byte");
  WriteFile("work/bad\xEF\xBF\xBD.txt", "replacement");
  ASSERT_EQ(Run(BatchRun(Script("sysutils/undecodable-names.xml")), "SYSUTILS_DIR='" + Path("work") + "' "),
            ecSuccess)
      << Err;
  EXPECT_FALSE(std::filesystem::exists(Path("work/bad\xFF.txt")));
  EXPECT_FALSE(std::filesystem::exists(Path("work/bad\xEF\xBF\xBD.txt")));
  EXPECT_EQ(ReadFile("work/copies/bad\xFF.txt"), "byte");
  EXPECT_EQ(ReadFile("work/copies/bad\xEF\xBF\xBD.txt"), "replacement");
  const std::string Page = ReadFile("r/Names.rtf");
  const std::size_t First = Page.find("found bad\\u-3?.txt");
  ASSERT_NE(First, std::string::npos) << Page;
  EXPECT_NE(Page.find("found bad\\u-3?.txt", First + 1), std::string::npos) << Page;
  EXPECT_NE(Page.find("done"), std::string::npos) << Page;
}

}  // namespace
}  // namespace Vesk
