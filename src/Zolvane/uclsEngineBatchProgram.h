// The engine behind a batch run: the loaded program runs on the worker thread while the main thread
// serves the message loop, which carries the report text into the pages and ends the wait when the
// worker terminates.
#pragma once

#include <functional>

#include "IdentReg/uintProcessItemInterfaces.h"
#include "Zolvane/uclsBatchReportServices.h"
#include "Zolvane/uclsBatchRun.h"

namespace Vesk {

class TEngineBatchProgram final : public IBatchProgram {
 public:
  // Loads a program file with its libraries, registering its report targets through Reports, and
  // returns what the worker runs (library initialization, program, library finalization). What the
  // loader keeps alive between calls is freed before the message loop of Reports.
  // The host variables are registered in the loader's global register on its first load.
  struct TLoadedProgram {
    TLoadedProgram(TComPtr<IProcessItem> Runner, UnicodeString ConfigText = {},
                   std::function<void()> Stop = {})
        : Runner(std::move(Runner)), ConfigText(std::move(ConfigText)), Stop(std::move(Stop)) {}
    TComPtr<IProcessItem> Runner;
    UnicodeString ConfigText;  // the program file's configuration section
    // Sets the abort event the script's waits watch (the window's Stop); any thread. May be empty.
    std::function<void()> Stop;
  };
  using TLoader =
      std::function<TLoadedProgram(const UnicodeString& FileName, const UnicodeString& LanguageCode,
                                   TBatchReportServices& Reports, TBatchHostVariables& HostVariables)>;
  explicit TEngineBatchProgram(TLoader Loader);
  // The loader of program files: the global register with every code unit, the default statements,
  // a headless host for pause, stop and the task selection (every selectable root).
  static TLoader ProgramFileLoader();

  void Load(const UnicodeString& FileName, const UnicodeString& LanguageCode) override;
  UnicodeString ConfigText() const override { return FConfigText; }
  TStringDictionary& CommandlineVariables() override { return FHostVariables.CommandlineVariables(); }
  TBatchHostVariables& HostVariables() noexcept { return FHostVariables; }
  // A stop signal (TBatchStopSignals) asks the script to stop and fails the run.
  void Execute(const TBatchRunSettings& Settings) override;
  int32_t ReportPageCount() const override { return FReports->PageCount(); }
  const TRTFReportPage& ReportPage(int32_t Index) const override { return FReports->Page(Index); }
  UnicodeString ReportPageDescription(int32_t Index) const override { return FReports->Description(Index); }

 private:
  // First made, last gone: the reporter of the loaded program, and what the loader keeps, use it.
  TInPlace<TMessageLoop> FMessageLoop;
  TBatchHostVariables FHostVariables;
  TLoader FLoader;
  TComPtr<TBatchReportServices> FReports = New<TBatchReportServices>(FMessageLoop);
  TComPtr<IProcessItem> FRunner;
  std::function<void()> FStop;
  UnicodeString FConfigText;
};

}  // namespace Vesk
