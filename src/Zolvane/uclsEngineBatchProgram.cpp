#include "Zolvane/uclsEngineBatchProgram.h"

#include <exception>
#include <filesystem>
#include <memory>

#include "CodeUnits/uregUnitsRegistration.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Tarnic/Loaders/uclsHeadlessHost.h"
#include "Tarnic/Loaders/uclsProgramLoader.h"
#include "Tarnic/uclsProcessThread.h"

namespace Vesk {

TEngineBatchProgram::TEngineBatchProgram(TLoader Loader) : FLoader(std::move(Loader)) {}

namespace {

// What loading keeps for the run: the loader's objects outlive the loaded program.
struct TProgramFileLoading {
  TIdentifierRegister Globals{nullptr, {}};
  std::unique_ptr<TStructuredTypeIdentifierIdentifierRegisterRegistration> STR =
      New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  TComPtr<THeadlessHost> Host;
  std::unique_ptr<TResultCacheVariable> LanguageCode;
  std::unique_ptr<TProgramLoader> Loader;
  TProgramOutput Output;

  TProgramFileLoading() {
    Globals.SetSTR(STR.get());
    RegisterAllCodeUnits(Globals, *STR);
  }
  ~TProgramFileLoading() {
    Output = {};
    Loader.reset();
    Host = nullptr;
    Globals.SetSTR(nullptr);
  }

  TEngineBatchProgram::TLoadedProgram Load(const UnicodeString& FileName, TBatchReportServices& Reports,
                                           TBatchHostVariables& HostVariables) {
    if (!Loader) {
      HostVariables.Register(Globals);
      Host = New<THeadlessHost>(Reports.MessageLoop());
      TScriptLoaderServices services;
      services.RecProcessBlockInitializer = MakeInterfaced<TDefaultProcessBlockInitializer, IProcessBlockInitializer>(
          TComPtr<IProcessingStateControl>(Host.Get()), TComPtr<IShowStatus>());
      services.RecGlobalIdentifierRegister = &Globals;
      services.RecSTR = STR.get();
      services.RecProcessingStateControl = TComPtr<IProcessingStateControl>(Host.Get());
      services.RecTaskSelectionControl = TComPtr<ITaskSelectionControl>(Host.Get());
      services.RecReportServices = TComPtr<IReportServices>(&Reports);
      Loader = New<TProgramLoader>(services);
      Loader->Init();
      LanguageCode = New<TResultCacheVariable>(u"LanguageCode"_us, HostVariables.LanguageCodeCache());
      Loader->RegisterVariable(LanguageCode.get());
    }
    Output = {};
    const std::filesystem::path path(ToUTF8(FileName));
    Loader->Load(FileName, U(path.parent_path().string()), Output);
    return {Output.RecProgram, Output.RecConfigText};
  }
};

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
  FConfigText = UnicodeString();
  // Import paths read the language code while the program loads.
  FHostVariables.Loaded(FileName, LanguageCode);
  TLoadedProgram loaded = FLoader(FileName, LanguageCode, *FReports, FHostVariables);
  FRunner = std::move(loaded.Runner);
  FConfigText = std::move(loaded.ConfigText);
}

void TEngineBatchProgram::Execute(const TBatchRunSettings& Settings) {
  if (!FRunner) return;
  FHostVariables.Starting(Settings);
  // The run's objects go when it ends, also when it could not start.
  struct TEndRun {
    TBatchHostVariables& Host;
    ~TEndRun() { Host.Ended(); }
  } endRun{FHostVariables};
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
  if (thread->FatalException()) std::rethrow_exception(thread->FatalException());
}

}  // namespace Vesk
