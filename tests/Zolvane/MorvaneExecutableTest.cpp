// The morvane executable run as a child process: what it writes, its exit code and the saved pages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TestTempDir.h"
#include "Zolvane/uclsBatchRun.h"

namespace Vesk {
namespace {

class MorvaneExecutable : public Testing::TempDirTest {
 protected:
  std::string Out, Err;

  // Runs morvane with Args (already quoted for the shell) and Environment (assignments before the
  // command) as a batch run, without a display; returns its exit code.
  int Run(const std::string& Args, const std::string& Environment = {}) {
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Environment +
                                "'" + MORVANE_EXECUTABLE + "' " + Args + " >'" + Path("out.txt") +
                                "' 2>'" + Path("err.txt") + "'";
    const int status = std::system(command.c_str());
    Out = ReadFile("out.txt");
    Err = ReadFile("err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // A program file of tests/scripts, copied into the test's directory so that what it writes stays there.
  std::string ScriptCopy(const char* Leaf) const {
    std::ifstream In(std::string(MORVANE_SOURCE_DIR) + "/tests/scripts/" + Leaf, std::ios::binary);
    WriteFile(Leaf, std::string(std::istreambuf_iterator<char>(In), {}));
    return Path(Leaf);
  }
  static std::string Example(const char* Leaf) { return std::string("'") + MORVANE_SOURCE_DIR + "/examples/" + Leaf + "'"; }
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

TEST_F(MorvaneExecutable, ScriptsRaiseAndCatchExceptionObjectsAndAnUnhandledOneFailsTheRun) {
  const std::string Program = ScriptCopy("class-exceptions.xml");
  EXPECT_EQ(Run("-Execute -CloseOnTerminate '" + Program + "' -ReportPath '" + Path("r") + "'"), ecRunFailed);
  EXPECT_EQ(Out, "");
  EXPECT_EQ(Err.rfind("The run of " + Program + " failed:\nException: left alone\n", 0), 0u) << Err;
  const std::string Page = ReadFile("r/Standard.rtf");
  EXPECT_NE(Page.find("caught Exception: boom"), std::string::npos) << Page;
  EXPECT_NE(Page.find("ancestor caught EConvertError"), std::string::npos) << Page;
  EXPECT_EQ(Page.find("not reached"), std::string::npos) << Page;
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

}  // namespace
}  // namespace Vesk
