#include "Zolvane/uclsBatchRun.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "IdentReg/uclsExceptions.h"
#include "Platform/Classes/Streams.h"
#include "Platform/Core/SysUtils.h"
#include "Platform/Mail/Mail.h"
#include "Tarnic/uclsScriptStackTrace.h"
#include "Utils/uclsSysUtils.h"
#include "Utils/uclsUtilsExceptions.h"
#include "Zolvane/uclsBatchSignals.h"
#include "Zolvane/ucstZolvaneMessages.h"

namespace Vesk {

namespace {

void WriteLine(std::FILE* Output, const UnicodeString& Text) {
  std::string bytes = ToUTF8(Text);
  // Messages of operating-system errors break their lines the Windows way.
  std::erase(bytes, '\r');
  std::fwrite(bytes.data(), 1, bytes.size(), Output);
  std::fputc('\n', Output);
}

// Stem (a page's file name without ".rtf") numbered N: "stem_N.rtf", its last part shortened at a
// character's start where the whole would pass the longest name a directory holds.
UnicodeString NumberedReportFileName(const UnicodeString& Stem, int32_t N) {
  const std::string Ending = "_" + std::to_string(N) + ".rtf";
  const std::string Native = OSNameFromUnicode(Stem.view());
  const std::size_t Slash = Native.rfind('/');
  const std::size_t LeafAt = Slash == std::string::npos ? 0 : Slash + 1;
  const std::string_view Leaf =
      ShortenedName(std::string_view(Native).substr(LeafAt), NAME_MAX - Ending.size());
  return OSNameToUnicode(Native.substr(0, LeafAt) + std::string(Leaf) + Ending);
}

}  // namespace

UnicodeString TBatchRunHost::ReportDirectory() const {
  // A relative directory is taken in the program file's folder, as the window takes it: the same
  // command line puts the pages in one place whoever watches.
  namespace fs = std::filesystem;
  UnicodeString base;
  if (!FFileName.IsEmpty()) {
    const fs::path program = fs::absolute(fs::path(OSNameFromUnicode(FFileName.view())));
    base = OSNameToUnicode(program.parent_path().native()) + u"/"_us;
  }
  std::string directory =
      fs::absolute(fs::path(OSNameFromUnicode(GetFileNameFromBase(base, FReportPath).view())))
          .lexically_normal()
          .native();
  if (directory.empty() || directory.back() != '/') directory += '/';
  return OSNameToUnicode(directory);
}

void TBatchRunHost::WriteError(std::FILE* Output, const Exception& E) {
  WriteLine(Output, E.ClassName() + u": "_us + E.Message());
  // The report of a failed parse shows the code and where it stopped, indented under the error.
  if (const auto* parsing = dynamic_cast<const IdentReg::ECodeParsingExt*>(&E)) {
    std::string report;
    for (char c : ToUTF8(parsing->MultiLineMessage())) {
      if (c == '\r') continue;
      if (report.empty() || report.back() == '\n') report += "  ";
      report += c;
    }
    if (!report.empty()) {
      if (report.back() != '\n') report += '\n';
      std::fwrite(report.data(), 1, report.size(), Output);
    }
  }
  const UnicodeString trace = E.StackTrace();
  if (!trace.IsEmpty()) {
    // One position a line, with the line ends of this system.
    std::string bytes;
    for (char c : ToUTF8(trace))
      if (c != '\r') bytes += c;
    if (bytes.back() != '\n') bytes += '\n';
    std::fwrite(bytes.data(), 1, bytes.size(), Output);
  }
  if (const Exception* inner = E.InnerException()) WriteError(Output, *inner);
  std::fflush(Output);
}

void TBatchRunHost::InstallScriptStackTrace() { Vesk::InstallScriptStackTrace(); }

void TBatchRunHost::LoadProgram(const UnicodeString& FileName) {
  FFileName = FileName;
  try {
    FProgram.Load(FileName, FLanguageCode);
    FLoaded = true;
    FConfigText = FProgram.ConfigText();
  } catch (const Exception& e) {
    FExitCode = ecLoadFailed;
    WriteLine(FErrorOutput, Format(SBatchLoadFailed, {FileName}));
    WriteError(FErrorOutput, e);
    // Nothing after the load applies to a program that is not there.
    throw EAbort(u""_us);
  }
}

void TBatchRunHost::LoadConfigFile(const UnicodeString& FileName) {
  FConfigFileName = FileName;
  try {
    FConfigText = ReadConfigFile(FileName);
  } catch (const Exception& e) {
    // A configuration that was asked for and is not there would leave the run on another one unseen.
    FExitCode = ecLoadFailed;
    WriteLine(FErrorOutput, Format(SBatchConfigFailed, {FileName}));
    WriteError(FErrorOutput, e);
    throw EAbort(u""_us);
  }
}

void TBatchRunHost::StartExecution() {
  FExecuted = true;
  bool abandoned = false;
  try {
    TBatchRunSettings settings;
    settings.Debugging = FCheckedOptions.Contains(otDebugging);
    settings.Verbose = FCheckedOptions.Contains(otVerbose);
    settings.Simulation = FCheckedOptions.Contains(otSimulation);
    settings.Pause = FCheckedOptions.Contains(otPause);
    if (!FReportPath.IsEmpty()) settings.ReportPath = ReportDirectory();
    settings.ConfigText = FConfigText;
    FProgram.Execute(settings);
  } catch (const ERunAbandoned& e) {
    abandoned = true;
    FExitCode = ecRunFailed;
    WriteLine(FErrorOutput, Format(SBatchRunFailed, {FFileName}));
    WriteError(FErrorOutput, e);
  } catch (const Exception& e) {
    FExitCode = ecRunFailed;
    WriteLine(FErrorOutput, Format(SBatchRunFailed, {FFileName}));
    WriteError(FErrorOutput, e);
  } catch (const std::exception& e) {
    // Not one of the system's own (the worker turns running out of memory into one already): the run
    // still fails with its pages saved instead of ending the process.
    FExitCode = ecRunFailed;
    WriteLine(FErrorOutput, Format(SBatchRunFailed, {FFileName}));
    WriteLine(FErrorOutput, U(e.what()));
  }
  // Attachment files of the run's messages go with the run, also those of messages it never freed.
  RemoveTemporaryAttachmentFiles();
  // The pages of a failed run are saved too: they tell how far it came.
  if (!FReportPath.IsEmpty()) SaveReports();
  if (abandoned) {
    // The worker still runs on the program and its objects: nothing may be freed under it. A save it
    // has under way leaves no file beside its target.
    RemoveWholeFileTemporaries();
    std::fflush(nullptr);
    std::_Exit(FExitCode);
  }
  if (FExitCode == ecSuccess && FCheckedOptions.Contains(otShutdownWindowsOnTerminate)) ShutDown();
}

void TBatchRunHost::ShutDown() {
  try {
    // Five seconds' notice, applications are not forced closed.
    InitiateWindowsShutdown(SBatchShutdownMessage, 5, false);
  } catch (const Exception& e) {
    FExitCode = ecShutdownFailed;
    WriteLine(FErrorOutput, SBatchShutdownFailed);
    WriteError(FErrorOutput, e);
  }
}

void TBatchRunHost::SaveReports() {
  // Descriptions that differ can still give one file name ("x/y" and "x_y"): every page keeps a file
  // of its own, the later one under a numbered name that no other page of the run has.
  const int32_t count = FProgram.ReportPageCount();
  if (count == 0) return;
  std::error_code ec;
  const UnicodeString reportDirectory = ReportDirectory();
  const std::filesystem::path directory(OSNameFromUnicode(reportDirectory.view()));
  if (!std::filesystem::create_directories(directory, ec) && ec) {
    FExitCode = ecRunFailed;
    const std::u16string_view shown = reportDirectory.view();
    WriteLine(FErrorOutput,
              Format(SBatchReportPathFailed, {UnicodeString(shown.substr(0, shown.size() - 1))}));
    try {
      RaiseLastOSError(ec.value(), directory.c_str(), TOSOperation::osCreateDirectory);
    } catch (const Exception& e) {
      WriteError(FErrorOutput, e);
    }
    return;
  }
  std::vector<UnicodeString> bases;
  for (int32_t i = 0; i < count; ++i)
    bases.push_back(ReportFileName(reportDirectory, FProgram.ReportPageDescription(i)));
  std::vector<UnicodeString> saved;
  const auto used = [&](const UnicodeString& name) {
    return std::find(saved.begin(), saved.end(), name) != saved.end() ||
           std::find(bases.begin(), bases.end(), name) != bases.end();
  };
  for (int32_t i = 0; i < count; ++i) {
    const UnicodeString description = FProgram.ReportPageDescription(i);
    UnicodeString name = bases[std::size_t(i)];
    if (std::find(saved.begin(), saved.end(), name) != saved.end()) {
      // The name ends in ".rtf".
      const UnicodeString stem(name.view().substr(0, name.view().size() - 4));
      for (int32_t n = 2; used(name); ++n) name = NumberedReportFileName(stem, n);
      WriteLine(FErrorOutput, Format(SBatchReportRenamed, {description, name}));
    }
    saved.push_back(name);
    try {
      FProgram.ReportPage(i).SaveToFile(name);
    } catch (const Exception& e) {
      // Lost reports make the run a failed one, though the script itself ended well.
      FExitCode = ecRunFailed;
      WriteLine(FErrorOutput, Format(SBatchSaveFailed, {description}));
      WriteError(FErrorOutput, e);
    }
  }
}

int RunBatch(int argc, const char* const* argv, IBatchProgram& Program, std::FILE* ErrorOutput) {
  TInPlace<TAppCommandlineParser> parser{Program.CommandlineVariables()};
  try {
    parser.ParseArguments(argc, argv);
    if (!parser.HasFilename()) throw ECommandLine(SBatchNoProgram);
    // A second file is a mistake (a path with a blank, not quoted) that would otherwise go unseen.
    if (parser.HasExtraParameter()) throw ECommandLine(SBatchExtraParameter, {parser.ExtraParameter()});
    if (parser.HasReportPath() && parser.ReportPath().IsEmpty()) throw ECommandLine(SBatchEmptyReportPath);
  } catch (const Exception& e) {
    TBatchRunHost::WriteError(ErrorOutput, e);
    WriteLine(ErrorOutput, SBatchUsage);
    return ecCommandLineError;
  }
  // Errors of a batch run always carry their script positions.
  Vesk::InstallScriptStackTrace();
  TBatchRunHost host(Program, ErrorOutput);
  // From here on a stop signal fails the run with its pages saved, instead of losing them.
  TBatchStopSignals signals;
  try {
    ApplyCommandLine(parser, host);
  } catch (const EAbort&) {
    // The host has reported the failure already.
  } catch (const Exception& e) {
    TBatchRunHost::WriteError(ErrorOutput, e);
    return ecRunFailed;
  }
  return host.ExitCode();
}

}  // namespace Vesk
