/*
 * Tests the command-line parsers through TRecordingParser, which registers three options and
 * records every handler call, so each case compares the recorded calls and the ECommandLine
 * message. Parse splits one text; ParseArguments takes argument vectors. The first token is the
 * program path and is reported as a parameter with Flag true. A last test starts the test binary
 * again with posix_spawn, so that the argument-free Parse reads a real process's arguments.
 */
#include "Utils/uclsCommandlineParser.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "TestTempDir.h"

extern char** environ;

namespace Vesk {
namespace {

enum { idExecute = 1, idVerbose = 2, idReport = 3 };

// Writes every handler call as one line: "P1:text" / "P0:text" for parameters, "O<id>:name" for options.
class TRecordingParser : public TOptionCommandlineParser {
 public:
  TRecordingParser() {
    AddOption(u"Execute", idExecute);
    AddOption(u"Verbose", idVerbose);
    AddOption(u"ReportPath", idReport);
  }
  std::vector<std::string> Calls;

 protected:
  // Flag is true only for the first token, the program path, as the expected calls show.
  void HandleParameter(bool Flag, const UnicodeString& Parameter) override {
    Calls.push_back(std::string(Flag ? "P1:" : "P0:") + ToUTF8(Parameter));
  }
  // Option keeps its spelling as written; the ID comes from the registered option it matches.
  void HandleOptionID(const UnicodeString& Option, int32_t OptionID) override {
    Calls.push_back("O" + std::to_string(OptionID) + ":" + ToUTF8(Option));
  }
};

using Calls = std::vector<std::string>;

struct TTextCase {
  const char* Text;
  Calls Expected;
  const char* Error;  // message of the ECommandLine, or null
};

TEST(CommandlineParser, TextTokenizer) {
  // Options start with '-' or '/' and match regardless of case; only spaces split tokens, so a tab
  // stays inside "a\tb", and "" is an empty parameter.
  const TTextCase cases[] = {
      {R"(C:\prog.exe -Execute "C:\my dir\p.xml")", {"P1:C:\\prog.exe", "O1:Execute", "P0:C:\\my dir\\p.xml"}, nullptr},
      {"prog /execute -EXECUTE", {"P1:prog", "O1:execute", "O1:EXECUTE"}, nullptr},
      {"prog  a\tb   -verbose", {"P1:prog", "P0:a\tb", "O2:verbose"}, nullptr},
      {"", {}, nullptr},
      {"   ", {}, nullptr},
      {R"("" x)", {"P1:", "P0:x"}, nullptr},
      {"prog -ReportPath out", {"P1:prog", "O3:ReportPath", "P0:out"}, nullptr},
      // Errors end the parse after the handlers of the earlier tokens.
      {R"(prog a"b)", {"P1:prog"}, "Unexpected character in commandline parameter: \""},
      {R"(prog -Exe"cute)", {"P1:prog"}, "Unexpected character in commandline option parameter: \""},
      {R"(prog "a"b)", {"P1:prog", "P0:a"}, "space expected"},
      {R"(prog "a"")", {"P1:prog", "P0:a"}, "space expected"},
      {R"(prog "open)", {"P1:prog"}, "\" expected"},
      {"prog -", {"P1:prog"}, "Unknown option: "},
      {"prog - x", {"P1:prog"}, "Unknown option: "},
      {"prog -Nope", {"P1:prog"}, "Unknown option: Nope"},
  };
  // A fresh parser for each case, so Calls holds that case's calls only.
  for (const TTextCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TRecordingParser p;
    std::string error;
    try {
      p.Parse(U(c.Text));
    } catch (const ECommandLine& e) {
      error = ToUTF8(e.Message());
    }
    EXPECT_EQ(p.Calls, c.Expected);
    EXPECT_EQ(error, c.Error ? c.Error : "");
  }
}

TEST(CommandlineParser, TextEndsAtZeroCharacter) {
  TRecordingParser p;
  // The length 8 includes the zero and the 'b' after it; the parse stops at the zero.
  p.Parse(UnicodeString(u"prog a\0b", 8));
  EXPECT_EQ(p.Calls, (Calls{"P1:prog", "P0:a"}));
}

// The base class takes the program path, but any further parameter or option throws.
TEST(CommandlineParser, BaseClassRefusesAllButTheProgramPath) {
  TCommandlineParser base;
  EXPECT_NO_THROW(base.Parse(u"prog"));
  try {
    base.Parse(u"prog extra");
    FAIL();
  } catch (const ECommandLine& e) {
    EXPECT_EQ(e.Message(), u"Unknown parameter: extra");
  }
  try {
    base.Parse(u"prog -x");
    FAIL();
  } catch (const ECommandLine& e) {
    EXPECT_EQ(e.Message(), u"Unknown option: x");
  }
}

TEST(CommandlineParser, OptionsAreUniqueRegardlessOfCase) {
  TOptionCommandlineParser p;
  p.AddOption(u"Execute", 1);
  // A second option that differs only in case is refused by the option list.
  EXPECT_THROW(p.AddOption(u"EXECUTE", 2), EStringListError);
}

TEST(CommandlineParser, ArgumentVector) {
  struct TCase {
    std::vector<const char*> Args;
    Calls Expected;
    const char* Error;
  };
  const TCase cases[] = {
      // "/Name" is an option only when registered: absolute paths stay parameters.
      {{"/usr/bin/morvane", "-Execute", "/home/u/my dir/p.xml", "/verbose"},
       {"P1:/usr/bin/morvane", "O1:Execute", "P0:/home/u/my dir/p.xml", "O2:verbose"}, nullptr},
      {{"/usr/bin/morvane", "/tmp"}, {"P1:/usr/bin/morvane", "P0:/tmp"}, nullptr},
      // Quotes and blanks are ordinary characters inside one argument.
      {{"prog", "a\"b c", ""}, {"P1:prog", "P0:a\"b c", "P0:"}, nullptr},
      // The program path is a parameter whatever it looks like.
      {{"-sh", "-REPORTPATH", "-x"}, {"P1:-sh", "O3:REPORTPATH"}, "Unknown option: x"},
      {{"prog", "-"}, {"P1:prog"}, "Unknown option: "},
      {{}, {}, nullptr},
  };
  for (const TCase& c : cases) {
    TRecordingParser p;
    std::vector<UnicodeString> args;
    for (const char* a : c.Args) args.push_back(U(a));
    std::string error;
    try {
      p.ParseArguments(args);
    } catch (const ECommandLine& e) {
      error = ToUTF8(e.Message());
    }
    EXPECT_EQ(p.Calls, c.Expected);
    EXPECT_EQ(error, c.Error ? c.Error : "");
  }
}

TEST(CommandlineParser, ArgumentVectorOfMain) {
  // argc 3 leaves out the closing null, and CommandLine joins the arguments with spaces.
  const char* argv[] = {"prog", "-execute", "/x/y", nullptr};
  TRecordingParser p;
  p.ParseArguments(3, argv);
  EXPECT_EQ(p.Calls, (Calls{"P1:prog", "O1:execute", "P0:/x/y"}));
  EXPECT_EQ(p.CommandLine(), u"prog -execute /x/y");
}

// ---- a real child process --------------------------------------------------------------------------

constexpr const char* ChildOutputVariable = "MORVANE_CMDLINE_CHILD_OUT";

// Runs only inside the child that the test below starts: parses the process's own arguments and
// writes the calls to the file the parent named.
TEST(CommandlineParserChild, ParseOwnArguments) {
  const char* out = std::getenv(ChildOutputVariable);
  // Only the parent test sets this variable, so in a normal run this test skips.
  if (!out) GTEST_SKIP() << "runs only as the child of ProcessArgumentsOfAChild";
  TRecordingParser p;
  std::string error;
  try {
    p.Parse();
  } catch (const ECommandLine& e) {
    error = ToUTF8(e.Message());
  }
  std::ofstream f(out, std::ios::binary);
  // The program path differs from run to run: only its Flag is written.
  for (std::size_t i = 0; i < p.Calls.size(); ++i) f << (i == 0 ? p.Calls[i].substr(0, 3) : p.Calls[i]) << '\n';
  f << "E:" << error << '\n';
}

class CommandlineProcess : public Testing::TempDirTest {};

TEST_F(CommandlineProcess, ProcessArgumentsOfAChild) {
  const std::string outFile = Path("calls.txt");
  const std::string filterVar = "GTEST_FILTER=CommandlineParserChild.ParseOwnArguments";
  const std::string outVar = std::string(ChildOutputVariable) + "=" + outFile;
  std::vector<std::string> env;
  // Drops the GTEST_ variables and any output variable inherited from outside, so the child runs
  // only the filter and output file set below.
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (v.starts_with("GTEST_") || v.starts_with(ChildOutputVariable)) continue;
    env.emplace_back(v);
  }
  env.push_back(filterVar);
  env.push_back(outVar);
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  // On Linux this path is the running binary, so the child is this same test program.
  std::string exe = "/proc/self/exe";
  // The arguments cover a path with a blank and quotes, an upper-case "/VERBOSE", an unregistered
  // "/tmp" that stays a parameter, and a non-ASCII argument.
  std::vector<std::string> args = {"morvane", "-Execute", Path("my dir/p \"1\".xml"), "/VERBOSE", "/tmp", "ü"};
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout goes to /dev/null so its test output stays out of the parent's.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Exit status 0 means the child's test passed.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(ReadFile("calls.txt"), "P1:\nO1:Execute\nP0:" + Path("my dir/p \"1\".xml") +
                                       "\nO2:VERBOSE\nP0:/tmp\nP0:ü\nE:\n");
}

}  // namespace
}  // namespace Vesk
