#include "Zolvane/uclsScriptWorld.h"

#include <filesystem>

#include "CodeUnits/uclsMatchesWrappers.h"
#include "CodeUnits/uregUnitsRegistration.h"
#include "Tarnic/ProcessItems/uclsAdoProcessItems.h"
#include "Tarnic/ProcessItems/uclsSysUtilsProcessItems.h"
#include "Tarnic/ProcessItems/uclsWindowsFirewallProcessItems.h"
#include "Tarnic/uclsFileSelectionManager.h"
#include "Tarnic/uclsTaskManager.h"
#include "Tarnic/uclsXMLScriptingGeneratedExpressionFunctions.h"

namespace Vesk {

TScriptWorld::TScriptWorld(TBatchHostVariables& HostVariables, const TScriptWorldServices& Services)
    : FSTR(New<TStructuredTypeIdentifierIdentifierRegisterRegistration>()) {
  FGlobals.SetSTR(FSTR.get());
  RegisterAllCodeUnits(FGlobals, *FSTR);
  FMatchesContext = NewMatchesContext();
  RegisterMatchesFunctions(FGlobals, FMatchesContext.get());
  SysUtils::TRegInfo sysUtilsNames;
  InitSysUtilsRegNames(sysUtilsNames);
  RegisterSysUtilsObjectFunctions(FGlobals, *FSTR, sysUtilsNames);
  RegisterAdoTypes(*FSTR);
  RegisterFirewallTypes(*FSTR);
  HostVariables.Register(FGlobals);
  // After the host variables, as the window does: the properties of tasks, files, directories and file
  // selections, then the answers of directory match expressions.
  Tarnic::TRegInfo generatedNames;
  InitGeneratedRegNames(generatedNames);
  RegisterGeneratedObjectFunctions(FGlobals, *FSTR, generatedNames);
  // A script compares a task's status or kind and a match answer with these, and may range over them
  // from Low to High.
  FGlobals.AddEnumerationConstants(TypeInfo<TExpressionMatchKind>(), true);
  FGlobals.AddEnumerationConstants(TypeInfo<TTaskStatus>(), true);
  FGlobals.AddEnumerationConstants(TypeInfo<TTaskKind>(), true);
  TScriptLoaderServices services;
  services.RecProcessBlockInitializer =
      MakeInterfaced<TDefaultProcessBlockInitializer, IProcessBlockInitializer>(
          Services.ShowStatus);
  services.RecGlobalIdentifierRegister = &FGlobals;
  services.RecSTR = FSTR.get();
  services.RecProcessingStateControl = Services.ProcessingStateControl;
  services.RecTaskSelectionControl = Services.TaskSelectionControl;
  services.RecReportServices = Services.ReportServices;
  FLoader = New<TProgramLoader>(services);
  FLoader->Init();
  FLanguageCode = New<TResultCacheVariable>(u"LanguageCode"_us, HostVariables.LanguageCodeCache());
  FLoader->RegisterVariable(FLanguageCode.get());
}

TScriptWorld::~TScriptWorld() {
  // The loader's items refer to the register's entries and the catalogue's types.
  FLoader.reset();
  FGlobals.SetSTR(nullptr);
}

void TScriptWorld::Load(const UnicodeString& FileName, TProgramOutput& Output) {
  Output = {};
  const std::filesystem::path path(OSNameFromUnicode(FileName.view()));
  FLoader->Load(FileName, OSNameToUnicode(path.parent_path().string()), Output);
}

}  // namespace Vesk
