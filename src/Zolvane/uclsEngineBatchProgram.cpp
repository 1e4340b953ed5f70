#include "Zolvane/uclsEngineBatchProgram.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>

#include "Tarnic/Loaders/uclsHeadlessHost.h"
#include "Tarnic/uclsProcessThread.h"
#include "Zolvane/uclsBatchSignals.h"
#include "Zolvane/uclsScriptWorld.h"
#include "Zolvane/ucstZolvaneMessages.h"

namespace Vesk {

TEngineBatchProgram::TEngineBatchProgram(TLoader Loader) : FLoader(std::move(Loader)) {}

namespace {

// What loading keeps for the run: the loader's objects outlive the loaded program.
struct TProgramFileLoading {
  TComPtr<THeadlessHost> Host;
  std::unique_ptr<TScriptWorld> World;
  TProgramOutput Output;

  ~TProgramFileLoading() {
    Output = {};
    World.reset();
    Host = nullptr;
  }

  TEngineBatchProgram::TLoadedProgram Load(const UnicodeString& FileName, TBatchReportServices& Reports,
                                           TBatchHostVariables& HostVariables) {
    if (!World) {
      Host = New<THeadlessHost>(Reports.MessageLoop());
      Host->SetResumeWhenPaused(true);
      TScriptWorldServices services;
      services.ProcessingStateControl = TComPtr<IProcessingStateControl>(Host.Get());
      services.TaskSelectionControl = TComPtr<ITaskSelectionControl>(Host.Get());
      services.ReportServices = TComPtr<IReportServices>(&Reports);
      World = New<TScriptWorld>(HostVariables, services);
    }
    Output = {};
    World->Load(FileName, Output);
    THeadlessHost* host = Host.Get();
    return {Output.RecProgram, Output.RecConfigText, [host] { host->Stop(); }};
  }
};

// How long a script has to stop after the first stop signal before the run is abandoned.
constexpr int32_t cStopGraceSeconds = 3;

void WriteStopLine(const UnicodeString& Line) {
  std::fputs(ToUTF8(Line).c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

TEngineBatchProgram::TLoader TEngineBatchProgram::ProgramFileLoader() {
  auto loading = std::make_shared<TProgramFileLoading>();
  return [loading](const UnicodeString& FileName, const UnicodeString&, TBatchReportServices& Reports,
                   TBatchHostVariables& HostVariables) -> TLoadedProgram {
    return loading->Load(FileName, Reports, HostVariables);
  };
}

void TEngineBatchProgram::Load(const UnicodeString& FileName, const UnicodeString& LanguageCode) {
  FRunner = nullptr;
  FStop = nullptr;
  FConfigText = UnicodeString();
  // Import paths read the language code while the program loads.
  FHostVariables.Loaded(FileName, LanguageCode);
  TLoadedProgram loaded = FLoader(FileName, LanguageCode, *FReports, FHostVariables);
  FRunner = std::move(loaded.Runner);
  FStop = std::move(loaded.Stop);
  FConfigText = std::move(loaded.ConfigText);
}

void TEngineBatchProgram::Execute(const TBatchRunSettings& Settings) {
  if (!FRunner) return;
  FHostVariables.Starting(Settings);
  // The run's objects go when it ends, also when it could not start; not when the worker was left
  // running on them.
  struct TEndRun {
    TBatchHostVariables& Host;
    bool Abandoned = false;
    ~TEndRun() {
      if (!Abandoned) Host.Ended();
    }
  } endRun{FHostVariables};
  // A signal that came while the program loaded: the run does not start.
  if (const int signal = TBatchStopSignals::Received()) {
    FHostVariables.SetAbortRequest(true);
    throw EAbort(SBatchStopped, {TBatchStopSignals::SignalName(signal)});
  }
  auto thread = New<TProcessThread>(true, FRunner, &FReports->MessageLoop());
  bool terminated = false;
  thread->SetOnTerminate([&](TProcessThread&) { terminated = true; });
  thread->Start();
  int stopSignal = 0;
  std::chrono::steady_clock::time_point graceEnd;
  while (!terminated) {
    FReports->MessageLoop().WaitForMessages(100);
    FReports->MessageLoop().ProcessMessages();
    if (!stopSignal && (stopSignal = TBatchStopSignals::Received()) != 0) {
      graceEnd = std::chrono::steady_clock::now() + std::chrono::seconds(cStopGraceSeconds);
      FHostVariables.SetAbortRequest(true);
      if (FStop) FStop();
      WriteStopLine(Format(SBatchStopping, {TBatchStopSignals::SignalName(stopSignal)}));
    } else if (stopSignal && !terminated && std::chrono::steady_clock::now() >= graceEnd) {
      // A script that never looks at the request (a loop without end) would keep the process alive:
      // the pages are saved as the worker left them and the process ends with the worker in it.
      const UnicodeString name = TBatchStopSignals::SignalName(stopSignal);
      WriteStopLine(Format(SBatchStopGraceOver, {cStopGraceSeconds, name}));
      endRun.Abandoned = true;
      (void)thread.release();
      throw ERunAbandoned(SBatchStopped, {name});
    }
  }
  thread->WaitFor();
  // The last batches of report text were posted before the worker ended.
  FReports->Flush();
  if (thread->FatalException()) std::rethrow_exception(thread->FatalException());
  // A script that stopped as it was asked to still did not end its work.
  if (stopSignal) throw EAbort(SBatchStopped, {TBatchStopSignals::SignalName(stopSignal)});
}

}  // namespace Vesk
