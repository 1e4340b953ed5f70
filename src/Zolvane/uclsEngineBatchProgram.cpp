#include "Zolvane/uclsEngineBatchProgram.h"

#include <exception>
#include <filesystem>
#include <memory>

#include "CodeUnits/uregUnitsRegistration.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Tarnic/Loaders/uclsHeadlessHost.h"
#include "Tarnic/Loaders/uclsProgramLoader.h"
#include "Tarnic/uclsFileSelectionManager.h"
#include "Tarnic/uclsXMLScriptingGeneratedExpressionFunctions.h"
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

  TComPtr<IProcessItem> Load(const UnicodeString& FileName, TBatchReportServices& Reports,
                             TBatchHostVariables& HostVariables) {
    if (!Loader) {
      HostVariables.Register(Globals);
      // After the host variables, as the window does: the properties of tasks, files, directories and
      // file selections, then the answers of directory match expressions.
      Tarnic::TRegInfo GeneratedNames;
      InitGeneratedRegNames(GeneratedNames);
      RegisterGeneratedObjectFunctions(Globals, *STR, GeneratedNames);
      Globals.AddEnumerationConstants(TypeInfo<TExpressionMatchKind>(), false);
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
