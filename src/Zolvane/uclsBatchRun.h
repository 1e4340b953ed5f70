// A run of the application without a window: the command line is applied through TBatchRunHost, the
// program is loaded and executed on the spot, errors go to standard error with the exception's class,
// message and script positions, the report pages are saved as RTF when a report directory was given,
// and the outcome becomes the process's exit code. No dialog waits for a person.
//
// "ShutDownOnTerminate" asks the shutdown backend (uclsSysUtils) to shut the machine down only after a
// run that succeeded with all its reports saved: a failed run keeps the machine up, so that someone can
// see what went wrong. A refused shutdown is reported and has an exit code of its own.
#pragma once

#include <cstdint>
#include <cstdio>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/Strings.h"
#include "Utils/uclsRichEditMultiTargetReporter.h"
#include "Zolvane/uclsAppCommandLineParser.h"
#include "Zolvane/uclsBatchHostVariables.h"

namespace Vesk {

// The process exit codes of a batch run.
enum TBatchExitCode : int {
  ecSuccess = 0,
  ecRunFailed = 1,
  ecCommandLineError = 2,
  ecLoadFailed = 3,      // the program or its configuration file
  ecShutdownFailed = 4,  // the run succeeded, the machine refused to shut down
};

// A run whose script did not stop within the grace after a stop signal: the worker still runs, so the
// process saves the pages as they stand and ends without tearing down what the worker uses.
VESK_EXCEPTION(ERunAbandoned, EAbort)

// What a batch run needs of the engine: load one program file, run it to its end, and hand out the
// report pages the run wrote (in target order, the pages complete once Execute has returned).
class IBatchProgram {
 public:
  // A failed load raises.
  virtual void Load(const UnicodeString& FileName, const UnicodeString& LanguageCode) = 0;
  // The configuration text of the loaded program file.
  virtual UnicodeString ConfigText() const = 0;
  // The dictionary that the "Var" options fill and scripts read as "CommandlineVariables".
  virtual TStringDictionary& CommandlineVariables() = 0;
  // A failed run raises the exception the script ended with; ERunAbandoned when the worker is left
  // running (the caller must then end the process without freeing the program).
  virtual void Execute(const TBatchRunSettings& Settings) = 0;
  virtual int32_t ReportPageCount() const = 0;
  virtual const TRTFReportPage& ReportPage(int32_t Index) const = 0;
  // The target's description: the page caption and the base of its file name.
  virtual UnicodeString ReportPageDescription(int32_t Index) const = 0;

 protected:
  ~IBatchProgram() = default;
};

class TBatchRunHost final : public TCommandLineHost {
 public:
  // Errors are written to ErrorOutput (standard error in the executable).
  TBatchRunHost(IBatchProgram& Program, std::FILE* ErrorOutput) : FProgram(Program), FErrorOutput(ErrorOutput) {}

  void MapVolumeKey() override {}
  void InstallScriptStackTrace() override;
  void CheckOption(TOptionType Option) override { FCheckedOptions.Include(Option); }
  void SetLanguageCode(const UnicodeString& LanguageCode) override { FLanguageCode = LanguageCode; }
  void LoadProgram(const UnicodeString& FileName) override;
  // Without a window there is no page to bring to the front.
  void ActivateReportTarget(const UnicodeString&) override {}
  // The file's text replaces the program's configuration; a file that cannot be read fails the load.
  void LoadConfigFile(const UnicodeString& FileName) override;
  void Close() override { FClosed = true; }
  void SetReportPath(const UnicodeString& Directory) override { FReportPath = Directory; }
  void StartExecution() override;

  TBatchExitCode ExitCode() const noexcept { return FExitCode; }
  bool Loaded() const noexcept { return FLoaded; }
  bool Executed() const noexcept { return FExecuted; }
  bool Closed() const noexcept { return FClosed; }
  bool OptionChecked(TOptionType Option) const noexcept { return FCheckedOptions.Contains(Option); }
  const UnicodeString& ConfigFileName() const noexcept { return FConfigFileName; }
  const UnicodeString& ConfigText() const noexcept { return FConfigText; }

  // Writes "Class: message" and the script positions of E, one per line.
  static void WriteError(std::FILE* Output, const Exception& E);

 private:
  void SaveReports();
  void ShutDown();
  // The report directory in full, with a trailing separator.
  UnicodeString ReportDirectory() const;

  IBatchProgram& FProgram;
  std::FILE* FErrorOutput;
  TOptionTypes FCheckedOptions;
  UnicodeString FFileName;
  UnicodeString FLanguageCode;
  UnicodeString FConfigFileName;
  UnicodeString FConfigText;
  UnicodeString FReportPath;
  TBatchExitCode FExitCode = ecSuccess;
  bool FLoaded = false;
  bool FExecuted = false;
  bool FClosed = false;
};

// The whole batch run over an argument vector (argv[0] the executable): parses the command line,
// applies it and returns the exit code. A command-line error is written to ErrorOutput with the usage.
int RunBatch(int argc, const char* const* argv, IBatchProgram& Program, std::FILE* ErrorOutput);

}  // namespace Vesk
