/*
 * Checks how command-line words become parser state and host calls. TRun feeds a word list to
 * TAppCommandlineParser and then passes the parsed result to ApplyCommandLine with a host that
 * records each call as text. The host calls must come in one fixed order whatever the order of the
 * words, and they stop early when there is no program file or when CloseAfterLoad is given. A
 * command-line error must be thrown as ECommandLine and must stop all host calls.
 */
#include "Zolvane/uclsAppCommandLineParser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Vesk {
namespace {

// Records the host calls as text, one per call.
class TRecordingHost final : public TCommandLineHost {
 public:
  std::vector<std::string> Calls;
  void MapVolumeKey() override { Calls.push_back("MapVolumeKey"); }
  void InstallScriptStackTrace() override { Calls.push_back("StackTrace"); }
  // The recorded name comes from the option table, not from the typed word, so "/verbose" is
  // recorded as "Check Verbose".
  void CheckOption(TOptionType Option) override { Calls.push_back("Check " + ToUTF8(UnicodeString(cOptionTable[Option].Text))); }
  void SetLanguageCode(const UnicodeString& Code) override { Calls.push_back("Language " + ToUTF8(Code)); }
  void LoadProgram(const UnicodeString& FileName) override { Calls.push_back("Load " + ToUTF8(FileName)); }
  void ActivateReportTarget(const UnicodeString& Id) override { Calls.push_back("Target " + ToUTF8(Id)); }
  void LoadConfigFile(const UnicodeString& FileName) override { Calls.push_back("Config " + ToUTF8(FileName)); }
  void Close() override { Calls.push_back("Close"); }
  void SetReportPath(const UnicodeString& Dir) override { Calls.push_back("ReportPath " + ToUTF8(Dir)); }
  void StartExecution() override { Calls.push_back("Execute"); }
};

struct TRun {
  // Declared before Parser so it is constructed first; the parser is built with a reference to it
  // and writes -Var pairs into it.
  TInPlace<TStringDictionary> Variables;
  TInPlace<TAppCommandlineParser> Parser{Variables};
  TRecordingHost Host;
  std::string Error;

  explicit TRun(std::vector<std::string> Args) {
    // The first word is the program's own path, as argv[0] would be; the parser only reads the
    // words after it.
    std::vector<UnicodeString> argv{u"/usr/bin/morvane"};
    for (const auto& a : Args) argv.push_back(U(a));
    // Only ECommandLine is caught; any other exception propagates and fails the test, so an empty
    // Error means parsing and applying both completed.
    try {
      Parser.ParseArguments(argv);
      ApplyCommandLine(Parser, Host);
    } catch (const ECommandLine& e) {
      Error = ToUTF8(e.Message());
    }
  }
};

using TCalls = std::vector<std::string>;

// The words are shuffled, and slash and dash prefixes are mixed, yet the expected calls keep one
// order: map key, stack trace, the switches, language, load, target, config, report path, the
// terminate switches, then execute.
TEST(AppCommandLine, OptionsApplyInTheWindowsOrderWhateverTheirOrderOnTheLine) {
  TRun run({"-Execute", "-ReportPath", "/tmp/reports", "-CloseOnTerminate", "/verbose", "-LanguageCode", "de-DE",
            "-ActivateReportTarget", "Main", "-StackInfo", "/home/u/program.xml", "-Pause", "-Simulation", "-Debug",
            "-ShutDownOnTerminate", "-MapVolumeKey", "-AltConfig", "/etc/alt.ini"});
  ASSERT_EQ(run.Error, "");
  EXPECT_EQ(run.Host.Calls,
            (TCalls{"MapVolumeKey", "StackTrace", "Check Pause", "Check Simulation", "Check Debug", "Check Verbose",
                    "Language de-DE", "Load /home/u/program.xml", "Target Main", "Config /etc/alt.ini",
                    "ReportPath /tmp/reports", "Check CloseOnTerminate", "Check ShutDownOnTerminate", "Execute"}));
}

TEST(AppCommandLine, WithoutAProgramFileOnlyTheFirstStepsApply) {
  // Without a program file every step from Load onward is dropped, so ReportPath, Execute and
  // AltConfig leave no call and only the Verbose check remains.
  TRun run({"-ReportPath", "/tmp/r", "-Execute", "-AltConfig", "a.ini", "-Verbose"});
  ASSERT_EQ(run.Error, "");
  EXPECT_EQ(run.Host.Calls, (TCalls{"Check Verbose"}));
}

TEST(AppCommandLine, CloseAfterLoadEndsBeforeExecution) {
  // Close takes the place of every step after Load, so Execute and ReportPath are never applied.
  TRun run({"p.xml", "-CloseAfterLoad", "-Execute", "-ReportPath", "/r"});
  ASSERT_EQ(run.Error, "");
  EXPECT_EQ(run.Host.Calls, (TCalls{"Load p.xml", "Close"}));
}

TEST(AppCommandLine, ParametersAndVariables) {
  // Option names match in any case ("-EXECUTE", "/var"), and a -Var value may contain spaces
  // because it is one whole word.
  TRun run({"-EXECUTE", "first.xml", "second.xml", "-Var", "A", "1", "/var", "B", "two words"});
  ASSERT_EQ(run.Error, "");
  EXPECT_TRUE(run.Parser.GetOptionSwitch(otExecute));
  // Var takes arguments, so it never reads as a set switch.
  EXPECT_FALSE(run.Parser.GetOptionSwitch(otVar));
  // Only the first plain word becomes the program file name.
  EXPECT_EQ(run.Parser.Filename(), u"first.xml");
  EXPECT_EQ(run.Variables.Count(), 2);
  EXPECT_EQ(run.Variables.GetNameValue(u"A"), u"1");
  EXPECT_EQ(run.Variables.GetNameValue(u"B"), u"two words");
  // A relative configuration name is loaded by its full path.
  TRun config({"p.xml", "-AltConfig", "conf/../alt.ini"});
  // The two calls are Load and then Config; "conf/../alt.ini" is resolved against the working
  // directory, so the ".." cancels "conf".
  ASSERT_EQ(config.Host.Calls.size(), 2u);
  EXPECT_EQ(config.Host.Calls[1], "Config " + (std::filesystem::current_path() / "alt.ini").string());
}

TEST(AppCommandLine, Errors) {
  struct TCase {
    std::vector<std::string> Args;
    std::string Error;
  } cases[] = {
      {{"-Bogus"}, "Unknown option: Bogus"},
      // The option as it was typed the second time.
      {{"-Execute", "-execute"}, "Duplicate parameter option: execute"},
      {{"-AltConfig"}, "Incomplete parameter option: AltConfig"},
      {{"-LanguageCode", "-Execute"}, "Incomplete parameter option: LanguageCode"},
      {{"-activateReportTarget", "/Execute"}, "Incomplete parameter option: activateReportTarget"},
      {{"-Var", "X"}, "Incomplete parameter option: Var"},
      {{"-Var", "X", "1", "-Var", "X", "2"}, "Parameter variable: \"X\" already set"},
      // An unregistered "/name" is a path, not an option.
      {{"/Bogus", "-ReportPath"}, "Incomplete parameter option: ReportPath"},
  };
  // Every error is thrown during ParseArguments, so ApplyCommandLine never runs and the host
  // records nothing.
  for (const auto& c : cases) {
    TRun run(c.Args);
    EXPECT_EQ(run.Error, c.Error) << c.Args[0];
    EXPECT_TRUE(run.Host.Calls.empty());
  }
  TRun kept({"-Var", "X", "1", "-Var", "X", "2"});
  EXPECT_EQ(kept.Variables.GetNameValue(u"X"), u"1");
  TRun path({"/Bogus"});
  EXPECT_EQ(path.Parser.Filename(), u"/Bogus");
}

TEST(AppCommandLine, OneLineTextIsTokenizedToo) {
  TInPlace<TStringDictionary> variables;
  TInPlace<TAppCommandlineParser> parser{variables};
  // The first token is taken as the program name and skipped, quotes join "C:\my files\p.xml" into
  // one token, and the backslashes stay as they are.
  parser.Parse(u"morvane.exe \"C:\\my files\\p.xml\" -Var N \"a b\" /Execute");
  EXPECT_EQ(parser.Filename(), u"C:\\my files\\p.xml");
  EXPECT_EQ(variables.GetNameValue(u"N"), u"a b");
  EXPECT_TRUE(parser.GetOptionSwitch(otExecute));
}

}  // namespace
}  // namespace Vesk
