#include "Zolvane/uclsEngineBatchProgram.h"

#include <exception>
#include <filesystem>
#include <memory>

#include "Tarnic/Loaders/uclsHeadlessHost.h"
#include "Tarnic/uclsProcessThread.h"
#include "Zolvane/uclsScriptWorld.h"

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

  TComPtr<IProcessItem> Load(const UnicodeString& FileName, TBatchReportServices& Reports,
                             TBatchHostVariables& HostVariables) {
    if (!World) {
      Host = New<THeadlessHost>(Reports.MessageLoop());
      TScriptWorldServices services;
      services.ProcessingStateControl = TComPtr<IProcessingStateControl>(Host.Get());
      services.TaskSelectionControl = TComPtr<ITaskSelectionControl>(Host.Get());
      services.ReportServices = TComPtr<IReportServices>(&Reports);
      World = New<TScriptWorld>(HostVariables, services);
    }
    World->Load(FileName, Output);
    return Output.RecProgram;
  }
};

}  // namespace

TEngineBatchProgram::TLoader TEngineBatchProgram::ProgramFileLoader() {
  auto loading = std::make_shared<TProgramFileLoading>();
  return [loading](const UnicodeString& FileName, const UnicodeString&, TBatchReportServices& Reports,
                   TBatchHostVariables& HostVariables) {
    return loading->Load(FileName, Reports, HostVariables);
  };
}

void TEngineBatchProgram::Load(const UnicodeString& FileName, const UnicodeString& LanguageCode) {
  FRunner = nullptr;
  // Import paths read the language code while the program loads.
  FHostVariables.Loaded(FileName, LanguageCode);
  FRunner = FLoader(FileName, LanguageCode, *FReports, FHostVariables);
}

void TEngineBatchProgram::Execute(const TBatchRunSettings& Settings) {
  if (!FRunner) return;
  FHostVariables.Starting(Settings);
  auto thread = New<TProcessThread>(true, FRunner, &FReports->MessageLoop());
  bool terminated = false;
  thread->SetOnTerminate([&](TProcessThread&) { terminated = true; });
  thread->Start();
  while (!terminated) {
    FReports->MessageLoop().WaitForMessages(100);
    FReports->MessageLoop().ProcessMessages();
  }
  thread->WaitFor();
  // The last batches of report text were posted before the worker ended.
  FReports->Flush();
  FHostVariables.Ended();
  if (thread->FatalException()) std::rethrow_exception(thread->FatalException());
}

}  // namespace Vesk
