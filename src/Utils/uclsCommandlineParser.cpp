/*
 * Turns the process's arguments, or one command-line string, into calls to HandleParameter and
 * HandleOption. Arguments come from /proc/self/cmdline or from argc/argv, and each is checked to
 * be UTF-8 except the program's own path. The single-string form is split by a small state machine
 * that understands double quotes. In the base class the first parameter is accepted, any later
 * parameter raises, and every option raises. TOptionCommandlineParser keeps a sorted list of
 * option names whose object slots hold integer ids, and it hands each known option to
 * HandleOptionID.
 */
#include "Utils/uclsCommandlineParser.h"

#include <fstream>
#include <iterator>
#include <string>

#include "Platform/Core/SysUtils.h"

namespace Vesk {

namespace {

[[noreturn]] void CommandLineError(const char16_t* Msg, const UnicodeString& Arg) {
  throw ECommandLine(Msg, {Arg});
}

// One argument as the process received it. Only text that was UTF-8 comes back as the same bytes;
// any other would become another file name than the one given. The executable's own path is not read.
UnicodeString ArgumentText(std::string_view Bytes, bool OwnPath) {
  // Decoding and then re-encoding must give back the exact bytes, or SCmdLineNotUtf8 is raised;
  // with OwnPath the check is skipped.
  UnicodeString Arg = UTF8ToUnicode(Bytes);
  if (!OwnPath && UnicodeToUTF8(Arg.view()) != Bytes) CommandLineError(SCmdLineNotUtf8, Arg);
  return Arg;
}

}  // namespace

std::vector<UnicodeString> TCommandlineParser::ProcessArguments() {
  // The kernel keeps argv as NUL-terminated strings one after the other; an empty argument is an empty
  // string between two NULs.
  std::ifstream f("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<UnicodeString> args;
  std::size_t start = 0;
  // A trailing NUL ends the last argument without adding an empty one: "a\0\0b\0" yields "a", "",
  // "b". A file that cannot be read yields no arguments.
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    // args.empty() is true only for the first argument, the program's path.
    args.push_back(ArgumentText(std::string_view(raw).substr(start, end - start), args.empty()));
    start = end + 1;
  }
  return args;
}

void TCommandlineParser::Parse() {
  const std::vector<UnicodeString> args = ProcessArguments();
  ParseArguments(args);
}

void TCommandlineParser::ParseArguments(std::span<const UnicodeString> Arguments) {
  // FCommandLine becomes the arguments joined by single blanks, with no quoting added.
  FCommandLine = UnicodeString();
  for (std::size_t i = 0; i < Arguments.size(); ++i) {
    if (i) FCommandLine += u' ';
    FCommandLine += Arguments[i];
  }
  // Argument 0 always reaches HandleParameter, so it alone is passed with flag true; empty
  // arguments are also treated as parameters.
  bool flag = true;
  for (std::size_t i = 0; i < Arguments.size(); ++i) {
    const UnicodeString& arg = Arguments[i];
    // The first argument is the program's own path whatever it looks like (a login shell, for one,
    // puts "-" in front of it).
    if (i > 0 && arg.Length() > 0) {
      if (arg[0] == u'-') {
        HandleOption(arg.SubStr(1));
        continue;
      }
      // A slash starts an option only when the name is registered, so "/tmp/x" stays a parameter.
      if (arg[0] == u'/') {
        UnicodeString name = arg.SubStr(1);
        if (IsRegisteredOption(name)) {
          HandleOption(name);
          continue;
        }
      }
    }
    HandleParameter(flag, arg);
    flag = false;
  }
}

void TCommandlineParser::ParseArguments(int argc, const char* const* argv) {
  std::vector<UnicodeString> args;
  // Stops after argc entries or at the first null entry.
  for (int i = 0; i < argc && argv && argv[i]; ++i) args.push_back(ArgumentText(argv[i], i == 0));
  ParseArguments(args);
}

void TCommandlineParser::Parse(const UnicodeString& CommandLine) {
  FCommandLine = CommandLine;
  enum : uint8_t { stBetween, stParameter, stQuoted, stOption, stAfterQuote } state = stBetween;
  bool flag = true;
  const std::u16string_view text = CommandLine.view();
  std::size_t tokenStart = 0;
  auto token = [&](std::size_t end) { return UnicodeString(text.substr(tokenStart, end - tokenStart)); };
  auto parameter = [&](std::size_t end) {
    HandleParameter(flag, token(end));
    flag = false;
  };
  // The text ends at its first zero character, as the system's command line does.
  std::size_t length = text.find(u'\0');
  if (length == std::u16string_view::npos) length = text.size();
  // Tracing -v "a b" c gives HandleOption("v"), parameter "a b", then parameter "c"; runs of
  // blanks between tokens are skipped.
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t c = text[i];
    switch (state) {
      case stBetween:
        if (c == u' ') break;
        if (c == u'"') {
          state = stQuoted;
          tokenStart = i + 1;
        } else if (c == u'-' || c == u'/') {
          state = stOption;
          tokenStart = i + 1;
        } else {
          state = stParameter;
          tokenStart = i;
        }
        break;
      case stParameter:
        if (c == u' ') {
          parameter(i);
          state = stBetween;
        } else if (c == u'"') {
          // A quote inside a bare word or an option is rejected rather than opening a quoted part.
          CommandLineError(SCmdLineUnexpectedInParameter, UnicodeString(1, c));
        }
        break;
      case stQuoted:
        if (c == u'"') {
          parameter(i);
          state = stAfterQuote;
        }
        break;
      case stOption:
        if (c == u' ') {
          HandleOption(token(i));
          state = stBetween;
        } else if (c == u'"') {
          CommandLineError(SCmdLineUnexpectedInOption, UnicodeString(1, c));
        }
        break;
      case stAfterQuote:
        // A closing quote must be followed by a blank or the end of the text, so "a"b raises.
        if (c != u' ') throw ECommandLine(SCmdLineSpaceExpected);
        state = stBetween;
        break;
    }
  }
  // A token still open at the end is delivered, except an unclosed quote, which raises; a lone "-"
  // gives an empty option name.
  switch (state) {
    case stParameter: parameter(length); break;
    case stQuoted: throw ECommandLine(SCmdLineQuoteExpected);
    case stOption: HandleOption(token(length)); break;
    default: break;
  }
}

void TCommandlineParser::HandleParameter(bool Flag, const UnicodeString& Parameter) {
  // Only the first parameter (Flag true) passes without effect.
  if (!Flag) CommandLineError(SCmdLineUnknownParameter, Parameter);
}

void TCommandlineParser::HandleOption(const UnicodeString& Option) { CommandLineError(SCmdLineUnknownOption, Option); }

// ---- TOptionCommandlineParser ----------------------------------------------------------------------

TOptionCommandlineParser::TOptionCommandlineParser() : FOptionsList(New<TStringList>()) {
  // Keeping the list sorted is what lets Find locate a name.
  FOptionsList->SetSorted(true);
  FOptionsList->SetDuplicates(dupError);
}

TOptionCommandlineParser::~TOptionCommandlineParser() = default;

void TOptionCommandlineParser::AddOption(const UnicodeString& Option, int32_t OptionID) {
  // The object slot carries the id itself, never a pointer to anything.
  FOptionsList->AddObject(Option, reinterpret_cast<TObject*>(static_cast<intptr_t>(OptionID)));
}

bool TOptionCommandlineParser::FindOption(const UnicodeString& Name, int32_t& OptionID) const {
  int32_t index = 0;
  if (!FOptionsList->Find(Name, index)) return false;
  OptionID = static_cast<int32_t>(reinterpret_cast<intptr_t>(FOptionsList->Objects(index)));
  return true;
}

bool TOptionCommandlineParser::IsRegisteredOption(const UnicodeString& Name) const {
  int32_t id = 0;
  return FindOption(Name, id);
}

void TOptionCommandlineParser::HandleOption(const UnicodeString& Option) {
  int32_t id = 0;
  // An unknown name raises before HandleOptionID is called.
  if (!FindOption(Option, id)) CommandLineError(SCmdLineUnknownOption, Option);
  HandleOptionID(Option, id);
}

}  // namespace Vesk
