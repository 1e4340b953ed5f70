// The command-line tokenizer: splits a command line into plain parameters and options and hands each
// to a virtual handler. TOptionCommandlineParser keeps a table of known option names, each with a
// numeric id, and turns a recognised option into its id.
//
// Two inputs:
//   - the process's arguments as the C runtime hands them over (argv): each argument is one token.
//     "-Name" is always an option; "/Name" is an option only when Name is a registered option, so that
//     an absolute path stays a parameter. The first argument is the program's own path.
//   - one command-line text (Parse with a text), cut by a five-state machine: tokens are separated by
//     blanks only, a parameter may be double-quoted, an option starts with "-" or "/". There is no
//     escape: a double quote may appear only around a whole parameter.
// In both, HandleParameter's Flag is True until the first parameter has been handed over, so the
// program's path arrives with True; an option's value is simply the next token.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Platform/Classes/StringLists.h"
#include "Platform/Core/Objects.h"
#include "Platform/Core/Strings.h"
#include "Utils/uclsUtilsExceptions.h"

namespace Vesk {

// Messages of the tokenizer, raised as ECommandLine.
inline constexpr const char16_t* SCmdLineUnknownParameter = u"Unknown parameter: %s";
inline constexpr const char16_t* SCmdLineUnknownOption = u"Unknown option: %s";
inline constexpr const char16_t* SCmdLineUnexpectedInParameter = u"Unexpected character in commandline parameter: %s";
inline constexpr const char16_t* SCmdLineUnexpectedInOption = u"Unexpected character in commandline option parameter: %s";
inline constexpr const char16_t* SCmdLineSpaceExpected = u"space expected";
inline constexpr const char16_t* SCmdLineQuoteExpected = u"\" expected";
// An argument whose bytes are not UTF-8 (its text shows them replaced): converting it would name
// another file than the one given.
inline constexpr const char16_t* SCmdLineNotUtf8 = u"The argument is not UTF-8 text: %s";

class TCommandlineParser : public TObject {
  VESK_CLASS(TCommandlineParser, TObject)
  TCommandlineParser() = default;

  // Tokenizes the process's own arguments (as the C runtime received them), calling the handlers in
  // the order of the tokens. An exception of a handler ends the parse there.
  void Parse();
  // Tokenizes one command-line text with the five-state machine; errors raise ECommandLine at the
  // offending character, after the handlers of the earlier tokens have run.
  void Parse(const UnicodeString& CommandLine);
  // Tokenizes an argument vector, one token per argument, the first being the program's path.
  void ParseArguments(std::span<const UnicodeString> Arguments);
  // The same for the vector main() receives (UTF-8).
  void ParseArguments(int argc, const char* const* argv);

  // The process's arguments, read from the kernel's copy of the argument vector.
  static std::vector<UnicodeString> ProcessArguments();

  // The text or the arguments, joined by blanks, that the last Parse worked on.
  const UnicodeString& CommandLine() const noexcept { return FCommandLine; }

 protected:
  // Flag is True while no parameter has been handed over yet. The base ignores the first parameter
  // and refuses every other one with "Unknown parameter: %s".
  virtual void HandleParameter(bool Flag, const UnicodeString& Parameter);
  // The base refuses every option with "Unknown option: %s".
  virtual void HandleOption(const UnicodeString& Option);
  // Whether "/Name" in an argument vector is an option; the base knows none.
  virtual bool IsRegisteredOption(const UnicodeString& Name) const { return false; }

 private:
  UnicodeString FCommandLine;
};

class TOptionCommandlineParser : public TCommandlineParser {
  VESK_CLASS(TOptionCommandlineParser, TCommandlineParser)
  TOptionCommandlineParser();
  ~TOptionCommandlineParser() override;

  // Registers an option name with its id; a name registered twice (in any letter case) raises the
  // string list's duplicate error.
  void AddOption(const UnicodeString& Option, int32_t OptionID);

 protected:
  // Looks the option up without regard to case and hands its id to HandleOptionID; an unknown name
  // raises "Unknown option: %s".
  void HandleOption(const UnicodeString& Option) override;
  // Does nothing; subclasses act on the id.
  virtual void HandleOptionID(const UnicodeString& Option, int32_t OptionID) {}
  bool IsRegisteredOption(const UnicodeString& Name) const override;

 private:
  bool FindOption(const UnicodeString& Name, int32_t& OptionID) const;
  std::unique_ptr<TStringList> FOptionsList;
};

}  // namespace Vesk
