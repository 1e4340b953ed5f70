// The script world of a host, built once on the main thread: the root register with every code unit
// and the host variables, the program loader with its grammar and its "LanguageCode" path variable.
// The batch run and the desktop window build theirs through this class, each over its own services
// for pause, stop, the task selection, the report pages and the status display.
#pragma once

#include <memory>

#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Tarnic/Loaders/uclsProgramLoader.h"
#include "Zolvane/uclsBatchHostVariables.h"

namespace Vesk {

class TMatchesContext;

struct TScriptWorldServices {
  TComPtr<IProcessingStateControl> ProcessingStateControl;
  TComPtr<ITaskSelectionControl> TaskSelectionControl;
  TComPtr<IReportServices> ReportServices;
  TComPtr<IShowStatus> ShowStatus;  // null: status statements show nothing
};

class TScriptWorld : public TObject {
  VESK_CLASS(TScriptWorld, TObject)
  // HostVariables are registered in the root register; they must outlive the world.
  TScriptWorld(TBatchHostVariables& HostVariables, const TScriptWorldServices& Services);
  ~TScriptWorld() override;

  // Loads a program file with its libraries; the file's directory is the base of relative imports.
  // What the previous load handed back is released first. Errors arrive as the loader raises them.
  void Load(const UnicodeString& FileName, TProgramOutput& Output);
  TProgramLoader& Loader() noexcept { return *FLoader; }
  TIdentifierRegister& Globals() noexcept { return FGlobals; }

 private:
  // The pools of every compiled "Matches" mask; the functions bound with it die before it.
  std::unique_ptr<TMatchesContext> FMatchesContext;
  // Parse failures raise with their inner reason ("X: identifier not found"), so that an error says why.
  TIdentifierRegister FGlobals{nullptr, {goUseExceptions}};
  std::unique_ptr<TStructuredTypeIdentifierIdentifierRegisterRegistration> FSTR;
  std::unique_ptr<TResultCacheVariable> FLanguageCode;
  std::unique_ptr<TProgramLoader> FLoader;
};

}  // namespace Vesk
