// The program loader: reads a program file (report targets, configuration text and the body) and
// hands back the runnable program with its report targets. One loader serves every load; its grammar
// is built once by Init.
#pragma once

#include <memory>

#include "Tarnic/Loaders/uclsProcessBlockXMLLoader.h"
#include "Tarnic/Loaders/uclsReportTargetManager.h"
#include "Tarnic/ProcessItems/uclsScriptBlocks.h"
#include "Tarnic/uclsTaskServices.h"
#include "Tarnic/uintProcessingStateControl.h"
#include "Tarnic/uintScriptObjects.h"
#include "Utils/uclsShowStatusUtils.h"

namespace Vesk {

struct TTaskAllocaters;

// What the host hands to the program loader.
struct TScriptLoaderServices {
  const TTaskAllocaters* RecTaskAllocaters = nullptr;
  TComPtr<IProcessBlockInitializer> RecProcessBlockInitializer;
  TIdentifierRegister* RecGlobalIdentifierRegister = nullptr;
  TStructuredTypeIdentifierRegistration* RecSTR = nullptr;
  TComPtr<IProcessingStateControl> RecProcessingStateControl;
  TComPtr<ITaskSelectionControl> RecTaskSelectionControl;
  TComPtr<IReportServices> RecReportServices;
};

// The core statement loaders, then those of the modules.
class TDefaultProcessBlockInitializer : public TBasicProcessBlockInitializer {
  VESK_CLASS(TDefaultProcessBlockInitializer, TBasicProcessBlockInitializer)
  TDefaultProcessBlockInitializer(TComPtr<IProcessingStateControl> ProcessingStateControl,
                                  TComPtr<IShowStatus> ShowStatus);
  void InitProcessBlockXMLLoader(TProcessBlockXMLLoader& Loader) override;

 private:
  TComPtr<IProcessingStateControl> FProcessingStateControl;
  TComPtr<IShowStatus> FShowStatus;
};

// What a load hands back.
struct TProgramOutput {
  UnicodeString RecConfigText;
  TComPtr<IProcessItem> RecProgram;
  TComPtr<IReportTargets> RecReportTargets;
};

// Runs a loaded program between BeginReport and EndReport of its reporter and releases the objects of
// its data classes afterwards, also when the program raised.
class TProgramWithLibraryBlock : public TInterfacedObject, public IProcessItem {
  VESK_CLASS(TProgramWithLibraryBlock, TInterfacedObject)
  TProgramWithLibraryBlock(TComPtr<TProgramBlock> Program, TComPtr<IMultiTargetReporter> Reporter);
  ~TProgramWithLibraryBlock() override;
  void Execute() override;

 private:
  TComPtr<TProgramBlock> FProgram;
  TComPtr<IMultiTargetReporter> FReporter;
};

class TProgramXMLLoader;

class TProgramLoader : public TXMLStateHandler, public ILibraryServices {
  VESK_CLASS(TProgramLoader, TXMLStateHandler)
  explicit TProgramLoader(const TScriptLoaderServices& LoaderServices);
  ~TProgramLoader() override;

  // Init must have built the grammar. Errors of the file arrive wrapped with file, line and column.
  void Load(const UnicodeString& Filename, const UnicodeString& BasePath, TProgramOutput& ProgramOutput);
  void Load(ISequentialStream* Stream, const UnicodeString& Filename, const UnicodeString& BasePath,
            TProgramOutput& ProgramOutput);

  bool OptimizeExpressions() const noexcept { return FOptimizeExpressions; }
  void SetOptimizeExpressions(bool Value);

  // ILibraryServices
  void ImportLibrary(const UnicodeString& Identifier, const UnicodeString& Filename,
                     bool CheckMultipleFileOccurrences) override;
  void UseLibrary(const UnicodeString& Identifier) override;

 protected:
  void InitializeStates(PXMLState StartState, PXMLState EndState) override;

 private:
  TScriptLoaderServices FServices;
  TRoutineRegistration FRoutineRegistration;
  std::unique_ptr<TProcessBlockXMLLoader> FProcessBlockXMLLoader;
  std::unique_ptr<TProgramXMLLoader> FProgramXMLLoader;
  bool FOptimizeExpressions = false;
};

}  // namespace Vesk
