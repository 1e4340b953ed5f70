/*
 * Checks RunBatch end to end against a fake program: the exit code, the text written to the error
 * stream, the files saved for the reports and the shutdown request. RunBatch parses the arguments,
 * loads the program and, when asked, executes it, then saves each report page and may shut the
 * machine down. Each stage that fails has its own exit code and writes a message that names the
 * failing file. The fixture captures the error stream in memory, and the shutdown tests swap in a
 * backend that records requests.
 */
#include "Zolvane/uclsBatchRun.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestTempDir.h"
#include "Tarnic/uclsScriptStackTrace.h"
#include "Utils/uclsSysUtils.h"
#include "Utils/uclsUtilsExceptions.h"

namespace Vesk {
namespace {

// Its class name appears in the error texts that RunBatch writes, so the tests expect
// "ETestScriptError:".
VESK_EXCEPTION(ETestScriptError, Exception)

// Streams one RTF document into a page.
void StreamDocument(TRTFReportPage& Page, const std::string& Document) {
  // The read position in the text; the callback advances it until the whole text has been handed
  // over.
  struct TSource {
    const std::string* Text;
    std::size_t Pos;
  } source{&Document, 0};
  // The cookie carries the address of the local source, which stays alive for the whole StreamIn
  // call.
  TEditStream stream{reinterpret_cast<uintptr_t>(&source), 0,
                     [](uintptr_t Cookie, char* Buffer, int32_t Count, int32_t& Transferred) -> uint32_t {
                       auto& s = *reinterpret_cast<TSource*>(Cookie);
                       // At the end of the text n is 0, and a zero transfer ends the stream; the
                       // callback returns 0 to report no error.
                       const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(Count), s.Text->size() - s.Pos);
                       s.Text->copy(Buffer, n, s.Pos);
                       s.Pos += n;
                       Transferred = static_cast<int32_t>(n);
                       return 0;
                     }};
  Page.StreamIn(SF_RTF, stream);
  ASSERT_EQ(stream.Error, 0u);
}

// A program whose load and run fail on request and whose run writes one page per description.
class TFakeProgram final : public IBatchProgram {
 public:
  bool FailLoad = false;
  bool FailRun = false;
  // Runs in place of the script's statements when set.
  TComPtr<IProcessItem> Statement;
  std::vector<std::string> Calls;
  std::vector<UnicodeString> Descriptions{u"Main"_us};
  TInPlace<TStringDictionary> Variables;
  TBatchRunSettings LastSettings;

  void Load(const UnicodeString& FileName, const UnicodeString& LanguageCode) override {
    Calls.push_back("Load " + ToUTF8(FileName) + " " + ToUTF8(LanguageCode));
    // The call is recorded before the throw, so a failed load still shows in Calls.
    if (FailLoad) throw ETestScriptError(u"Unknown element \"Foo\" in prog.xml (line: 3, column: 5)"_us);
  }
  UnicodeString ConfigText() const override { return u"[Program]\nName=prog\n"_us; }
  TStringDictionary& CommandlineVariables() override { return Variables; }
  void Execute(const TBatchRunSettings& Settings) override {
    LastSettings = Settings;
    Calls.push_back(std::string("Execute") + (Settings.Debugging ? " debug" : "") + (Settings.Verbose ? " verbose" : "") +
                    (Settings.Simulation ? " simulate" : ""));
    // Pages are rebuilt on each Execute, so repeated runs in one test never pile up pages.
    FPages.clear();
    for (const UnicodeString& d : Descriptions) {
      FPages.push_back(New<TRTFReportPage>());
      StreamDocument(*FPages.back(), std::string(cRTFHeader) + "Lines of " + ToUTF8(d) + "}");
    }
    // The pages are written before the statement and before the run failure, so a failed run still
    // leaves pages to save.
    if (Statement) Statement->Execute();
    if (FailRun) throw ETestScriptError(u"Division by zero"_us);
  }
  int32_t ReportPageCount() const override { return static_cast<int32_t>(FPages.size()); }
  const TRTFReportPage& ReportPage(int32_t Index) const override { return *FPages.at(static_cast<std::size_t>(Index)); }
  UnicodeString ReportPageDescription(int32_t Index) const override { return Descriptions.at(static_cast<std::size_t>(Index)); }

 private:
  std::vector<std::unique_ptr<TRTFReportPage>> FPages;
};

class BatchRunTest : public Testing::TempDirTest {
 protected:
  TFakeProgram Program;
  std::string Errors;

  int Run(std::vector<std::string> Args) {
    std::vector<const char*> argv{"/usr/bin/morvane"};
    for (const auto& a : Args) argv.push_back(a.c_str());
    char* buffer = nullptr;
    std::size_t size = 0;
    // Errors go to a memory stream so the exact text can be compared.
    std::FILE* err = open_memstream(&buffer, &size);
    const int code = RunBatch(static_cast<int>(argv.size()), argv.data(), Program, err);
    // The stream is closed before buffer and size are read, because open_memstream updates them
    // only on flush or close; the buffer then belongs to the caller and is freed.
    std::fclose(err);
    Errors.assign(buffer, size);
    std::free(buffer);
    return code;
  }
};

TEST_F(BatchRunTest, SuccessfulRunSavesEveryPageAndSaysNothing) {
  Program.Descriptions = {u"Main"_us, u"../escape/Details"_us};
  EXPECT_EQ(Run({"-Execute", "-CloseOnTerminate", "-LanguageCode", "de", "-ReportPath", Path("reports"), "-Debug",
                 "-Simulation", "prog.xml"}),
            ecSuccess);
  EXPECT_EQ(Errors, "");
  // The language code is passed to Load, and only the switches given reach Execute, so there is no
  // "verbose".
  EXPECT_EQ(Program.Calls, (std::vector<std::string>{"Load prog.xml de", "Execute debug simulate"}));
  EXPECT_EQ(ReadFile("reports/Main.rtf"), std::string(cRTFHeader) + "Lines of Main}");
  // A description cannot lead the file out of the report directory.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir)) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  // Each of "..", "." and "/" becomes "_", so "../escape/Details" gives "___escape_Details.rtf"
  // inside reports, and nothing is written above Dir.
  EXPECT_EQ(files, (std::vector<std::string>{"Main.rtf", "___escape_Details.rtf", "reports"}));
}

// A relative report directory lies in the program file's folder, wherever the run starts from, as the
// window takes it; the script reads it in full.
TEST_F(BatchRunTest, ARelativeReportPathIsTakenInTheProgramsFolder) {
  const std::string program = Path("sub/prog.xml");
  EXPECT_EQ(Run({"-Execute", "-CloseOnTerminate", program, "-ReportPath", "out"}), ecSuccess) << Errors;
  EXPECT_EQ(ReadFile("sub/out/Main.rtf"), std::string(cRTFHeader) + "Lines of Main}");
  // The settings hold the resolved report directory, with a trailing separator.
  EXPECT_EQ(Program.LastSettings.ReportPath, U(Path("sub/out/")));
  // An absolute one stays as it is.
  EXPECT_EQ(Run({"-Execute", "-CloseOnTerminate", program, "-ReportPath", Path("abs")}), ecSuccess) << Errors;
  EXPECT_EQ(ReadFile("abs/Main.rtf"), std::string(cRTFHeader) + "Lines of Main}");
  EXPECT_EQ(Program.LastSettings.ReportPath, U(Path("abs/")));
}

TEST_F(BatchRunTest, FailedLoadStopsBeforeRunningAndReportsClassAndMessage) {
  Program.FailLoad = true;
  // ecLoadFailed comes with no Execute call, and the report directory is never created.
  EXPECT_EQ(Run({"-Execute", "-CloseOnTerminate", "-ReportPath", Path("reports"), "prog.xml"}), ecLoadFailed);
  EXPECT_EQ(Program.Calls, (std::vector<std::string>{"Load prog.xml "}));
  EXPECT_EQ(Errors, "Loading prog.xml failed:\n"
                    "ETestScriptError: Unknown element \"Foo\" in prog.xml (line: 3, column: 5)\n");
  EXPECT_FALSE(std::filesystem::exists(Path("reports")));
}

TEST_F(BatchRunTest, FailedRunIsReportedAndItsPagesAreStillSaved) {
  Program.FailRun = true;
  EXPECT_EQ(Run({"-Execute", "-CloseOnTerminate", "-ReportPath", Path("r"), "prog.xml"}), ecRunFailed);
  // The run error gives ecRunFailed, and the pages are still saved to the report directory.
  EXPECT_EQ(Errors, "The run of prog.xml failed:\nETestScriptError: Division by zero\n");
  EXPECT_EQ(ReadFile("r/Main.rtf"), std::string(cRTFHeader) + "Lines of Main}");
}

class TThrowingItem : public TInterfacedObject, public IProcessItem {
  VESK_CLASS(TThrowingItem, TInterfacedObject)
  void Execute() override { throw ETestScriptError(u"Index out of range"_us); }
};

// Wraps Item so that an exception passing through it records File, Line and Column in the script
// stack trace.
TComPtr<IProcessItem> At(const char16_t* File, int32_t Line, int32_t Column, TComPtr<IProcessItem> Item) {
  return TComPtr<IProcessItem>(New<TStackBuilderProcessItem>(std::move(Item), NewScriptStackInfo(File, Line, Column)).Get());
}

TEST_F(BatchRunTest, ARunErrorNamesItsScriptPositions) {
  // Positions are recorded only after the stack trace is installed.
  InstallScriptStackTrace();
  // The failing statement at line 7 inside a procedure called from line 3.
  auto inner = At(u"lib.xml", 7, 5, TComPtr<IProcessItem>(New<TThrowingItem>().Get()));
  Program.Statement = At(u"prog.xml", 3, 9, inner);
  EXPECT_EQ(Run({"-Execute", "-CloseOnTerminate", "prog.xml"}), ecRunFailed);
  // The innermost position comes first, then each caller outward.
  EXPECT_EQ(Errors, "The run of prog.xml failed:\n"
                    "ETestScriptError: Index out of range\n"
                    "lib.xml (line: 7, column: 5)\n"
                    "prog.xml (line: 3, column: 9)\n");
}

TEST_F(BatchRunTest, WithoutReportPathNothingIsSaved) {
  EXPECT_EQ(Run({"-Execute", "-CloseOnTerminate", "prog.xml"}), ecSuccess);
  // Without -ReportPath not even a directory is made in Dir.
  EXPECT_TRUE(std::filesystem::is_empty(Dir));
}

TEST_F(BatchRunTest, WithoutExecuteOrAfterCloseAfterLoadTheProgramIsOnlyLoaded) {
  EXPECT_EQ(Run({"prog.xml"}), ecSuccess);
  EXPECT_EQ(Program.Calls, (std::vector<std::string>{"Load prog.xml "}));
  Program.Calls.clear();
  EXPECT_EQ(Run({"-Execute", "-CloseAfterLoad", "prog.xml"}), ecSuccess);
  EXPECT_EQ(Program.Calls, (std::vector<std::string>{"Load prog.xml "}));
}

// Each case fails inside RunBatch before any load, so Calls is still empty after all four cases.
TEST_F(BatchRunTest, CommandLineErrorsGiveTheirOwnCodeAndTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"-Execute", "-ReportPath"},                       // missing argument
      {"-Execute", "-Execute", "prog.xml"},              // duplicate option
      {"-Var", "a", "1", "-Var", "a", "2", "prog.xml"},  // variable set twice
      {"-Execute", "-CloseOnTerminate"},                 // no program file
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(Run(args), ecCommandLineError);
    EXPECT_NE(Errors.find("ECommandLine: "), std::string::npos) << Errors;
    EXPECT_NE(Errors.find("usage: morvane"), std::string::npos);
  }
  EXPECT_TRUE(Program.Calls.empty());
}

TEST_F(BatchRunTest, VarOptionsFillTheProgramsDictionary) {
  EXPECT_EQ(Run({"-Var", "Target", "x86", "-Var", "Empty", "", "prog.xml"}), ecSuccess) << Errors;
  ASSERT_EQ(Program.Variables.Count(), 2);
  // Names are looked up ignoring case, an empty value is allowed, and the names keep their
  // command-line order.
  EXPECT_EQ(ToUTF8(Program.Variables.GetNameValue(u"target"_us)), "x86");
  EXPECT_EQ(ToUTF8(Program.Variables.GetNames(1)), "Empty");
}

TEST_F(BatchRunTest, AltConfigReplacesTheProgramsConfiguration) {
  EXPECT_EQ(Run({"-Execute", "prog.xml"}), ecSuccess);
  // Without -AltConfig the run gets the program's own configuration text.
  EXPECT_EQ(ToUTF8(Program.LastSettings.ConfigText), "[Program]\nName=prog\n");
  WriteFile("alt.ini", "[Alt]\nName=alt\n");
  // A relative name is taken from the working directory.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(Dir);
  const int code = Run({"-Execute", "-AltConfig", "alt.ini", "prog.xml"});
  // The working directory is restored straight after the run, before the checks, so later tests
  // start from it.
  std::filesystem::current_path(cwd);
  EXPECT_EQ(code, ecSuccess) << Errors;
  EXPECT_EQ(ToUTF8(Program.LastSettings.ConfigText), "[Alt]\nName=alt\n");
}

TEST_F(BatchRunTest, AConfigurationThatCannotBeReadFailsTheLoadBeforeTheRun) {
  WriteFile("bad.ini", "[Alt\n");
  const struct {
    const char* Leaf;
    std::string Error;
  } cases[] = {
      {"missing.ini", "EFOpenError: Cannot open file \"" + Path("missing.ini") + "\". "},
      {"bad.ini", "EConfigFile: The configuration file " + Path("bad.ini") +
                      " (line: 1, column: 5): the section name has no closing \"]\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Leaf);
    Program.Calls.clear();
    // Both cases load the program first and then fail on the configuration, before any Execute.
    EXPECT_EQ(Run({"-Execute", "-CloseOnTerminate", "-AltConfig", Path(c.Leaf), "prog.xml"}), ecLoadFailed);
    EXPECT_EQ(Program.Calls, (std::vector<std::string>{"Load prog.xml "}));
    EXPECT_EQ(Errors.rfind("Loading the configuration file " + Path(c.Leaf) + " failed:\n" + c.Error, 0), 0u)
        << Errors;
  }
}

// Records shutdown requests in place of the machine's backend, or refuses them.
class TShutdownRecorder : public TInterfacedObject, public IShutdownBackend {
 public:
  // The request is recorded before a refusal is raised, so a refused request still appears in
  // Calls.
  void Shutdown(const UnicodeString& Message, uint32_t Timeout, bool ForceAppsClosed) override {
    Calls.push_back(ToUTF8(Message) + "|" + std::to_string(Timeout) + "|" +
                    (ForceAppsClosed ? "force" : "ask"));
    if (Refuse) RaiseOSError(WinError::ERROR_ACCESS_DENIED);
  }
  std::vector<std::string> Calls;
  bool Refuse = false;
};

class BatchShutdownTest : public BatchRunTest {
 protected:
  void SetUp() override {
    BatchRunTest::SetUp();
    // Base setup runs first; the old backend is kept so TearDown can put it back.
    FPrevious = SetShutdownBackend(TComPtr<IShutdownBackend>(Recorder.Get()));
  }
  void TearDown() override {
    SetShutdownBackend(FPrevious);
    BatchRunTest::TearDown();
  }
  TComPtr<TShutdownRecorder> Recorder = New<TShutdownRecorder>();

 private:
  TComPtr<IShutdownBackend> FPrevious;
};

TEST_F(BatchShutdownTest, OnlyASuccessfulRunShutsTheMachineDown) {
  EXPECT_EQ(Run({"-Execute", "-CloseOnTerminate", "-ShutDownOnTerminate", "prog.xml"}), ecSuccess) << Errors;
  // One request with timeout 5 that asks to close applications rather than forcing them.
  EXPECT_EQ(Recorder->Calls, (std::vector<std::string>{"Morvane wants to shutdown|5|ask"}));

  Recorder->Calls.clear();
  Program.FailRun = true;
  EXPECT_EQ(Run({"-Execute", "-ShutDownOnTerminate", "prog.xml"}), ecRunFailed);
  Program.FailRun = false;
  Program.FailLoad = true;
  EXPECT_EQ(Run({"-Execute", "-ShutDownOnTerminate", "prog.xml"}), ecLoadFailed);
  Program.FailLoad = false;
  // Nor one whose reports could not be saved, nor one without the option or without execution.
  WriteFile("file", "");
  // An ordinary file named "file" is given as the report directory, so saving fails and the run
  // ends with ecRunFailed and no shutdown.
  EXPECT_EQ(Run({"-Execute", "-ShutDownOnTerminate", "-ReportPath", Path("file"), "prog.xml"}), ecRunFailed);
  EXPECT_EQ(Run({"-Execute", "prog.xml"}), ecSuccess);
  EXPECT_EQ(Run({"-ShutDownOnTerminate", "prog.xml"}), ecSuccess);
  EXPECT_TRUE(Recorder->Calls.empty());
}

TEST_F(BatchShutdownTest, ARefusedShutdownIsReportedWithItsOwnCode) {
  Recorder->Refuse = true;
  // The backend's OS error gives ecShutdownFailed, and the message states the stage and then the
  // error class and its text.
  EXPECT_EQ(Run({"-Execute", "-ShutDownOnTerminate", "prog.xml"}), ecShutdownFailed);
  EXPECT_EQ(Errors,
            "Shutting down the machine after the run failed:\nEOSError: System Error.  Code: 5.\nAccess is "
            "denied.\n");
}

}  // namespace
}  // namespace Vesk
