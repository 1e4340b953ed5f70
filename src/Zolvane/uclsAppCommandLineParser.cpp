/*
 * Turns the command-line tokens into recorded options and parameters, then applies them to the
 * window in a fixed order. The base tokenizer calls HandleOptionID for each recognised option and
 * HandleParameter for each plain token. Between those calls, FCommandlineParserState holds what
 * the next plain token is taken as; HandleOptionID sets it from cOptionTable. Run wraps every
 * parse entry point: it resets the state before tokenizing and raises afterwards if an option is
 * still waiting for its argument. ApplyCommandLine then walks cApplySteps and acts on the parsed
 * result through TCommandLineHost.
 */
#include "Zolvane/uclsAppCommandLineParser.h"

#include <filesystem>

#include "Zolvane/ucstZolvaneMessages.h"

namespace Vesk {

// HandleOptionID looks rows up by position (cOptionTable[type]), so each row must sit at the index
// of its own Type; a row out of order would give an option another option's argument state.
const std::array<TOptionInfo, cOptionTypeCount> cOptionTable = {{
    {otExecute, u"Execute", stUnknown},
    {otStackInfo, u"StackInfo", stUnknown},
    {otCloseOnTerminate, u"CloseOnTerminate", stUnknown},
    {otShutdownWindowsOnTerminate, u"ShutDownOnTerminate", stUnknown},
    {otPause, u"Pause", stUnknown},
    {otSimulation, u"Simulation", stUnknown},
    {otDebugging, u"Debug", stUnknown},
    {otVerbose, u"Verbose", stUnknown},
    {otAltConfig, u"AltConfig", stAltConfigOptionContent},
    {otReportPath, u"ReportPath", stReportPathOptionContent},
    {otCloseAfterLoad, u"CloseAfterLoad", stUnknown},
    {otVar, u"Var", stExpectingVariableName},
    {otActivateReportTarget, u"ActivateReportTarget", stActivateReportTargetContent},
    {otLanguageCode, u"LanguageCode", stExpectingLanguageCodeContent},
    {otMapVolumeKey, u"MapVolumeKey", stUnknown},
}};

TAppCommandlineParser::TAppCommandlineParser(TStringDictionary& CommandlineVariables)
    : FCommandlineVariables(CommandlineVariables) {
  // Each text is registered with its enum value as the ID, and that ID comes back as OptionID in
  // HandleOptionID.
  for (const TOptionInfo& option : cOptionTable) AddOption(option.Text, option.Type);
}

template <class F>
void TAppCommandlineParser::Run(F&& Tokenize) {
  // Only the set of seen options and the state are reset here; values recorded by an earlier parse
  // stay.
  FProcessedOptionTypes = {};
  FCommandlineParserState = stUnknown;
  Tokenize();
  // For example, a command line ending in "-ReportPath" leaves the state at
  // stReportPathOptionContent, so this raises the incomplete-option error naming "-ReportPath".
  if (FCommandlineParserState != stUnknown) throw ECommandLine(SCmdLineIncompleteOption, {FLastOptionAsString});
}

void TAppCommandlineParser::Parse() {
  Run([&] { TOptionCommandlineParser::Parse(); });
}

void TAppCommandlineParser::ParseArguments(std::span<const UnicodeString> Arguments) {
  Run([&] { TOptionCommandlineParser::ParseArguments(Arguments); });
}

void TAppCommandlineParser::ParseArguments(int argc, const char* const* argv) {
  Run([&] { TOptionCommandlineParser::ParseArguments(argc, argv); });
}

void TAppCommandlineParser::Parse(const UnicodeString& CommandLine) {
  Run([&] { TOptionCommandlineParser::Parse(CommandLine); });
}

void TAppCommandlineParser::HandleOptionID(const UnicodeString& Option, int32_t OptionID) {
  // An option that arrives while the previous one still waits for its argument raises instead of
  // being taken as that argument; "-Var Name -Debug" raises for "-Var".
  if (FCommandlineParserState != stUnknown) throw ECommandLine(SCmdLineIncompleteOption, {FLastOptionAsString});
  const auto type = static_cast<TOptionType>(OptionID);
  FLastOption = type;
  // The duplicate check runs before anything is recorded, and otVar is never added to the set, so
  // repeated "-Var" options always pass.
  if (FProcessedOptionTypes.Contains(type)) throw ECommandLine(SCmdLineDuplicateOption, {Option});
  FLastOptionAsString = Option;
  FCommandlineParserState = cOptionTable[type].ArgumentState;
  // "Var" may be repeated, every other option appears once.
  if (type != otVar) FProcessedOptionTypes.Include(type);
}

void TAppCommandlineParser::HandleParameter(bool IsFirst, const UnicodeString& Parameter) {
  switch (FCommandlineParserState) {
    case stUnknown:
      // The program's own path is ignored, and so is every parameter after the program file.
      if (!IsFirst && !FHasFilename) {
        // For "app prog.x extra more", prog.x becomes the file, extra the extra parameter, and
        // "more" is dropped.
        FFilename = Parameter;
        FHasFilename = true;
      } else if (!IsFirst && !FHasExtraParameter) {
        FExtraParameter = Parameter;
        FHasExtraParameter = true;
      }
      return;
    case stAltConfigOptionContent:
      FAltConfigFilename = Parameter;
      FHasAltConfigFilename = true;
      break;
    case stReportPathOptionContent:
      FReportPath = Parameter;
      FHasReportPath = true;
      break;
    case stActivateReportTargetContent:
      FActivateReportTarget = Parameter;
      FHasActivateReportTarget = true;
      break;
    case stExpectingVariableName:
      FLastVariableName = Parameter;
      // The state moves to waiting for the content instead of back to stUnknown, so a variable
      // name left last on the line raises in Run.
      FCommandlineParserState = stExpectingVariableContent;
      return;
    case stExpectingVariableContent:
      FCommandlineParserState = stUnknown;
      // The state is cleared before SetValue is called; a true result from SetValue raises the
      // already-set error naming the variable.
      if (FCommandlineVariables.SetValue(FLastVariableName, Parameter, true))
        throw ECommandLine(SCmdLineVariableAlreadySet, {FLastVariableName});
      return;
    case stExpectingLanguageCodeContent:
      FLanguageCode = Parameter;
      FHasLanguageCode = true;
      break;
  }
  // The four cases that take one argument break to here, so that single argument returns the
  // parser to reading the program file.
  FCommandlineParserState = stUnknown;
}

namespace {

// The path is made absolute against the current directory and then normalised lexically; if
// absolute fails, the path as given is normalised instead. For example, "cfg/../a.ini" read in
// /home/x gives /home/x/a.ini.
UnicodeString ExpandFileName(const UnicodeString& FileName) {
  std::filesystem::path path(OSNameFromUnicode(FileName.view()));
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  return OSNameToUnicode((ec ? path : full).lexically_normal().string());
}

// One step of applying the command line: when Given holds, Apply runs; a step that NeedsProgram runs
// only when a program file was given; a step that Ends ends the sequence after it ran.
struct TApplyStep {
  bool (*Given)(const TAppCommandlineParser&);
  void (*Apply)(const TAppCommandlineParser&, TCommandLineHost&);
  bool NeedsProgram;
  bool Ends;
};

template <TOptionType Option>
bool Switched(const TAppCommandlineParser& p) {
  return p.GetOptionSwitch(Option);
}
template <TOptionType Option>
void Check(const TAppCommandlineParser&, TCommandLineHost& h) {
  h.CheckOption(Option);
}

// The row order is the order of application. All rows without NeedsProgram come first, so once a
// row that needs a program is reached with no file given, nothing later could run anyway.
constexpr TApplyStep cApplySteps[] = {
    {Switched<otMapVolumeKey>, [](const TAppCommandlineParser&, TCommandLineHost& h) { h.MapVolumeKey(); }, false, false},
    {Switched<otStackInfo>, [](const TAppCommandlineParser&, TCommandLineHost& h) { h.InstallScriptStackTrace(); }, false, false},
    {Switched<otPause>, Check<otPause>, false, false},
    {Switched<otSimulation>, Check<otSimulation>, false, false},
    {Switched<otDebugging>, Check<otDebugging>, false, false},
    {Switched<otVerbose>, Check<otVerbose>, false, false},
    {[](const TAppCommandlineParser& p) { return p.HasLanguageCode(); },
     [](const TAppCommandlineParser& p, TCommandLineHost& h) { h.SetLanguageCode(p.LanguageCode()); }, false, false},
    {[](const TAppCommandlineParser& p) { return p.HasFilename(); },
     [](const TAppCommandlineParser& p, TCommandLineHost& h) { h.LoadProgram(p.Filename()); }, true, false},
    {[](const TAppCommandlineParser& p) { return p.HasActivateReportTarget(); },
     [](const TAppCommandlineParser& p, TCommandLineHost& h) { h.ActivateReportTarget(p.ActivateReportTarget()); }, true, false},
    {[](const TAppCommandlineParser& p) { return p.HasAltConfigFilename(); },
     [](const TAppCommandlineParser& p, TCommandLineHost& h) { h.LoadConfigFile(ExpandFileName(p.AltConfigFilename())); }, true, false},
    {Switched<otCloseAfterLoad>, [](const TAppCommandlineParser&, TCommandLineHost& h) { h.Close(); }, true, true},
    {[](const TAppCommandlineParser& p) { return p.HasReportPath(); },
     [](const TAppCommandlineParser& p, TCommandLineHost& h) { h.SetReportPath(p.ReportPath()); }, true, false},
    {Switched<otCloseOnTerminate>, Check<otCloseOnTerminate>, true, false},
    {Switched<otShutdownWindowsOnTerminate>, Check<otShutdownWindowsOnTerminate>, true, false},
    {Switched<otExecute>, [](const TAppCommandlineParser&, TCommandLineHost& h) { h.StartExecution(); }, true, false},
};

}  // namespace

void ApplyCommandLine(const TAppCommandlineParser& Parser, TCommandLineHost& Host) {
  for (const TApplyStep& step : cApplySteps) {
    // Returning here rather than continuing relies on the ordering of cApplySteps described above.
    if (step.NeedsProgram && !Parser.HasFilename()) return;
    if (!step.Given(Parser)) continue;
    step.Apply(Parser, Host);
    // After CloseAfterLoad's Close, the report path, the terminate boxes and Execute are never
    // applied.
    if (step.Ends) return;
  }
}

}  // namespace Vesk
