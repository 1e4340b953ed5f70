// A program loader as the batch run has one, for benchmarks that run loaded programs: the function
// library, the script properties, a headless host, and the host variable Out (Integer). A benchmark
// adds its own host variables to Globals before it loads.
#pragma once

#include <memory>

#include "CodeUnits/uregUnitsRegistration.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "Tarnic/Loaders/uclsHeadlessHost.h"
#include "Tarnic/Loaders/uclsProgramLoader.h"
#include "Tarnic/uclsXMLScriptingGeneratedExpressionFunctions.h"
#include "Utils/uclsMessageLoop.h"

namespace Vesk::Bench {

struct TProgramLoading {
  TIdentifierRegister Globals{nullptr, {}};
  std::unique_ptr<TStructuredTypeIdentifierIdentifierRegisterRegistration> STR =
      New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  TInPlace<TMessageLoop> MessageLoop;
  TComPtr<THeadlessHost> Host;
  TResultCache OutCache;
  PResultCache OutSlot = &OutCache;
  std::unique_ptr<TProgramLoader> Loader;

  TProgramLoading() {
    Globals.SetSTR(STR.get());
    RegisterAllCodeUnits(Globals, *STR);
    Tarnic::TRegInfo Names;
    InitGeneratedRegNames(Names);
    RegisterGeneratedObjectFunctions(Globals, *STR, Names);
    Globals.AddLocal(u"Out"_us, &OutSlot, Globals.GetDataTypeInfo(u"Integer"_us), {sOk, sNoValue});
    Host = New<THeadlessHost>(MessageLoop);
    TScriptLoaderServices S;
    S.RecProcessBlockInitializer =
        MakeInterfaced<TDefaultProcessBlockInitializer, IProcessBlockInitializer>(TComPtr<IShowStatus>());
    S.RecGlobalIdentifierRegister = &Globals;
    S.RecSTR = STR.get();
    S.RecProcessingStateControl = TComPtr<IProcessingStateControl>(Host.Get());
    S.RecTaskSelectionControl = TComPtr<ITaskSelectionControl>(Host.Get());
    S.RecReportServices = TComPtr<IReportServices>(Host.Get());
    Loader = New<TProgramLoader>(S);
    Loader->Init();
  }
  ~TProgramLoading() { Loader.reset(); }
};

}  // namespace Vesk::Bench
