// The command line of the application: a program file and options that set the check boxes, the
// language code, script variables, the configuration file and the report directory, choose a report
// page, and run the program and close (or shut the machine down) afterwards.
//
// TAppCommandlineParser collects what the command line says; ApplyCommandLine applies it in the fixed
// order of the window's first show, through TCommandLineHost (the window's side). Every option but
// "Var" may appear once; an option that takes an argument takes the next argument, whatever it is,
// unless it is an option itself.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "Platform/Core/Sets.h"
#include "Utils/uclsCommandlineParser.h"
#include "Utils/uclsStringHashIndex.h"

namespace Vesk {

enum TOptionType : uint8_t {
  otExecute,
  otStackInfo,
  otCloseOnTerminate,
  otShutdownWindowsOnTerminate,
  otPause,
  otSimulation,
  otDebugging,
  otVerbose,
  otAltConfig,
  otReportPath,
  otCloseAfterLoad,
  otVar,
  otActivateReportTarget,
  otLanguageCode,
  otMapVolumeKey
};
inline constexpr int cOptionTypeCount = otMapVolumeKey + 1;
using TOptionTypes = TSet<TOptionType>;

// What the next plain parameter is taken as.
enum TCommandlineParserState : uint8_t {
  stUnknown,  // the program file
  stAltConfigOptionContent,
  stReportPathOptionContent,
  stActivateReportTargetContent,
  stExpectingVariableName,
  stExpectingVariableContent,
  stExpectingLanguageCodeContent
};

// One option: its text on the command line and what its argument is read as (stUnknown: none).
struct TOptionInfo {
  TOptionType Type;
  const char16_t* Text;
  TCommandlineParserState ArgumentState;
};
extern const std::array<TOptionInfo, cOptionTypeCount> cOptionTable;

class TAppCommandlineParser : public TOptionCommandlineParser {
  VESK_CLASS(TAppCommandlineParser, TOptionCommandlineParser)
  // CommandlineVariables: the window's dictionary of "Var" pairs; not owned.
  explicit TAppCommandlineParser(TStringDictionary& CommandlineVariables);

  // Parses the process's own arguments, an argument vector (the first being the program's path), or
  // one command-line text. An option whose argument is missing at the end raises "Incomplete
  // parameter option: %s".
  void Parse();
  void ParseArguments(std::span<const UnicodeString> Arguments);
  void ParseArguments(int argc, const char* const* argv);
  void Parse(const UnicodeString& CommandLine);

  bool GetOptionSwitch(TOptionType OptionType) const noexcept { return FProcessedOptionTypes.Contains(OptionType); }

  bool HasFilename() const noexcept { return FHasFilename; }
  const UnicodeString& Filename() const noexcept { return FFilename; }
  // The first plain parameter after the program file (ignored by the parse; a batch run refuses it).
  bool HasExtraParameter() const noexcept { return FHasExtraParameter; }
  const UnicodeString& ExtraParameter() const noexcept { return FExtraParameter; }
  bool HasAltConfigFilename() const noexcept { return FHasAltConfigFilename; }
  const UnicodeString& AltConfigFilename() const noexcept { return FAltConfigFilename; }
  bool HasReportPath() const noexcept { return FHasReportPath; }
  const UnicodeString& ReportPath() const noexcept { return FReportPath; }
  bool HasActivateReportTarget() const noexcept { return FHasActivateReportTarget; }
  const UnicodeString& ActivateReportTarget() const noexcept { return FActivateReportTarget; }
  bool HasLanguageCode() const noexcept { return FHasLanguageCode; }
  const UnicodeString& LanguageCode() const noexcept { return FLanguageCode; }

 protected:
  void HandleParameter(bool IsFirst, const UnicodeString& Parameter) override;
  void HandleOptionID(const UnicodeString& Option, int32_t OptionID) override;

 private:
  template <class F>
  void Run(F&& Tokenize);

  UnicodeString FAltConfigFilename;
  TOptionTypes FProcessedOptionTypes;
  TOptionType FLastOption = otExecute;
  UnicodeString FLastOptionAsString;
  TCommandlineParserState FCommandlineParserState = stUnknown;
  UnicodeString FFilename;
  bool FHasFilename = false;
  bool FHasAltConfigFilename = false;
  bool FHasReportPath = false;
  UnicodeString FReportPath;
  UnicodeString FLastVariableName;
  TStringDictionary& FCommandlineVariables;
  bool FHasActivateReportTarget = false;
  UnicodeString FActivateReportTarget;
  bool FHasLanguageCode = false;
  UnicodeString FLanguageCode;
  bool FHasExtraParameter = false;
  UnicodeString FExtraParameter;
};

// What applying the command line asks of the main window.
class TCommandLineHost {
 public:
  // The volume-up key triggers Execute.
  virtual void MapVolumeKey() = 0;
  // Exceptions carry script positions; called before the program is loaded.
  virtual void InstallScriptStackTrace() = 0;
  // Checks the box of otPause ("Pause"), otSimulation ("Simulation mode"), otDebugging ("Debug mode"),
  // otVerbose ("Verbose logging"), otCloseOnTerminate ("Close after execute") or
  // otShutdownWindowsOnTerminate ("Close Windows after execute").
  virtual void CheckOption(TOptionType Option) = 0;
  // The host variable "LanguageCode".
  virtual void SetLanguageCode(const UnicodeString& LanguageCode) = 0;
  // Sets the file name and loads the program; a failed load raises.
  virtual void LoadProgram(const UnicodeString& FileName) = 0;
  // The report page whose target identifier equals Identifier (without regard to case) becomes active.
  virtual void ActivateReportTarget(const UnicodeString& Identifier) = 0;
  // FileName is already the full path.
  virtual void LoadConfigFile(const UnicodeString& FileName) = 0;
  virtual void Close() = 0;
  // Checks "Save report after execute" and sets the report directory.
  virtual void SetReportPath(const UnicodeString& Directory) = 0;
  virtual void StartExecution() = 0;

 protected:
  ~TCommandLineHost() = default;
};

// Applies a parsed command line in the window's order: volume key, stack information, the check boxes,
// the language code; then, only when a program file was given, loading it, the report target, the
// alternative configuration, closing after load (which ends the sequence), the report path, closing or
// shutting down on termination, and execution.
void ApplyCommandLine(const TAppCommandlineParser& Parser, TCommandLineHost& Host);

}  // namespace Vesk
