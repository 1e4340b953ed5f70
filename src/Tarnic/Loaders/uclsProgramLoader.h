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

// Makes a file's task manager and registers over the libraries the file uses so far, so that their
// tasks take part in the file's runs and their names and categories are found. One per loaded file;
// the file's block keeps it.
class TScriptObjectManager : public TInterfacedObject, public IScriptObjectManager {
  VESK_CLASS(TScriptObjectManager, TInterfacedObject)
  // The pools outlive every manager and register made here.
  explicit TScriptObjectManager(const TTaskAllocaters& TaskAllocaters) noexcept
      : FTaskAllocaters(TaskAllocaters) {}
  void UseLibrary(TComPtr<ILibrary> Library) { FUsedLibraries.push_back(std::move(Library)); }

  std::unique_ptr<TTaskManager> CreateTaskManager() override;
  std::unique_ptr<TTaskRegister> CreateTaskRegister(TTaskManager* TaskManager,
                                                    TTaskRegister* ParentTaskRegister) override;
  std::unique_ptr<TTaskCategoryRegister> CreateTaskCategoryRegister(TTaskCategoryRegister* Parent) override;

 private:
  const TTaskAllocaters& FTaskAllocaters;
  std::vector<TComPtr<ILibrary>> FUsedLibraries;  // in order of use
};

// What the host hands to the program loader.
struct TScriptLoaderServices {
  // Null: the loader uses pools of its own, shared by every loader of the process.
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
  explicit TDefaultProcessBlockInitializer(TComPtr<IShowStatus> ShowStatus);
  void InitProcessBlockXMLLoader(TProcessBlockXMLLoader& Loader) override;

 private:
  TComPtr<IShowStatus> FShowStatus;
};

// What a load hands back.
struct TProgramOutput {
  UnicodeString RecConfigText;
  TComPtr<IProcessItem> RecProgram;
  TComPtr<IReportTargets> RecReportTargets;
};

// A value put into library paths between two bars, "|Name|".
class TAbstractVariable : public TObject {
  VESK_CLASS(TAbstractVariable, TObject)
  explicit TAbstractVariable(UnicodeString Name) : FName(std::move(Name)) {}
  const UnicodeString& Name() const noexcept { return FName; }
  // False when there is no value to put in.
  virtual bool GetValue(UnicodeString& Value) = 0;

 private:
  UnicodeString FName;
};

// The text of a result cache (character and string values only).
class TResultCacheVariable : public TAbstractVariable {
  VESK_CLASS(TResultCacheVariable, TAbstractVariable)
  TResultCacheVariable(UnicodeString Name, PResultCache ResultCache)
      : TAbstractVariable(std::move(Name)), FResultCache(ResultCache) {}
  bool GetValue(UnicodeString& Value) override;

 private:
  PResultCache FResultCache;
};

// Runs a loaded program: the libraries' initialization parts in import order, the program, then the
// finalization parts of the initialized libraries in reverse order, also when a part raised; all
// between BeginReport and EndReport, releasing the objects of the data classes afterwards.
class TProgramWithLibraryBlock : public TInterfacedObject, public IProcessItem {
  VESK_CLASS(TProgramWithLibraryBlock, TInterfacedObject)
  TProgramWithLibraryBlock(TComPtr<TProgramBlock> Program, std::vector<TComPtr<TLibraryBlock>> Libraries,
                           TComPtr<IMultiTargetReporter> Reporter);
  ~TProgramWithLibraryBlock() override;
  void Execute() override;

 private:
  void Run();
  TComPtr<TProgramBlock> FProgram;
  std::vector<TComPtr<TLibraryBlock>> FLibraries;
  TComPtr<IMultiTargetReporter> FReporter;
};

class TProgramXMLLoader;
class TLibraryLoader;

class TProgramLoader : public TXMLStateHandler, public ILibraryServices {
  VESK_CLASS(TProgramLoader, TXMLStateHandler)
  explicit TProgramLoader(const TScriptLoaderServices& LoaderServices);
  ~TProgramLoader() override;

  // Init must have built the grammar. Errors of the file arrive wrapped with file, line and column.
  void Load(const UnicodeString& Filename, const UnicodeString& BasePath, TProgramOutput& ProgramOutput);
  void Load(ISequentialStream* Stream, const UnicodeString& Filename, const UnicodeString& BasePath,
            TProgramOutput& ProgramOutput);

  // Adds a path variable; the caller keeps it. A variable named "LanguageCode" must hold a plain
  // language code.
  void RegisterVariable(TAbstractVariable* Variable);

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

  // The libraries of the program being loaded.
  struct TLoadedLibrary {
    UnicodeString Identifier;
    TComPtr<TLibraryBlock> Library;
    uint64_t Device = 0, Inode = 0;
    bool Checked = false;
  };
  UnicodeString ReplacePathVariables(const UnicodeString& Path);
  TLibraryBlock* GetLibrary(const UnicodeString& Identifier);
  void UseLibraryIn(TProcessBlockXMLLoader& Loader, std::vector<UnicodeString>& Used,
                    TScriptObjectManager& ObjectManager, const UnicodeString& Identifier);
  const TTaskAllocaters& TaskAllocaters() const noexcept;
  friend class TLibraryLoader;
  TLibraryLoader& LibraryLoader();
  std::unique_ptr<TLibraryLoader> FLibraryLoader;  // made with the first import
  std::vector<TAbstractVariable*> FVariables;
  std::vector<TLoadedLibrary> FLoaded;
  std::vector<UnicodeString> FUsed;  // in the file being parsed
  TComPtr<TScriptObjectManager> FObjectManager;
  UnicodeString FScriptBaseDir;
  TProgramBlock* FProgramBlock = nullptr;
  IReportTargetRegister* FReportTargetRegister = nullptr;
};

}  // namespace Vesk
