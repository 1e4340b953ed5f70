// The run-time units of a loaded script: the bodies of script procedures and functions, and the
// program and library blocks that own a file's top-level locals, its task manager and registers, the
// objects that live as long as the file, and the references whose release breaks reference cycles.
//
// Bodies and the wrappers that call them refer to each other (a recursive function's body holds the
// call of itself); the script block's release container ends every such cycle when the block goes,
// by telling each registered list to drop its items before the references are released.
#pragma once

#include <memory>

#include "Platform/Classes/Lists.h"
#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Tarnic/uclsLocalsManager.h"
#include "Tarnic/uintScriptObjects.h"

namespace Vesk {

// The body of a script procedure, function, constructor or virtual method. Only Exit is allowed in
// it, and it ends the body.
class TProcedureBlockItemList : public TProcessItemList, public IProcessBlock {
  VESK_CLASS(TProcedureBlockItemList, TProcessItemList)
  TProcedureBlockItemList();

  void CheckFlowControl(TFlowControl Command, bool& Allowed) override;
  // IProcessBlock
  void Execute(TCallingParameters& Parameters) override;
  TParametersInfoArray GetParameterDefinitions() override { return FParameterDefinitions; }
  TBaseType GetResultType() override { return FResultType; }
  using TProcessItemList::Execute;

  // The loader declares the parameters in call order; a function's result (one only) is kept last.
  void AddParameterDefinition(const UnicodeString& Name, const UnicodeString& TypeName, TBaseType VType,
                              TProcessItemParameterKind Kind);
  void SetResultType(TBaseType Value) noexcept { FResultType = Value; }
  // Made on first use.
  TLocalsManager* LocalsManager();
  bool HasLocalsManager() const noexcept { return static_cast<bool>(FLocalsManager); }
  TReferenceTaker* ReferenceTaker() const noexcept { return FReferenceTaker.get(); }

 private:
  std::unique_ptr<TReferenceTaker> FReferenceTaker;
  TComPtr<TLocalsManager> FLocalsManager;
  TParametersInfoArray FParameterDefinitions;
  TBaseType FResultType = bxVariant;
  bool FHasResult = false;
};

// What a program and a library own at run time.
class TScriptBlock : public TInterfacedObject, public IObjectLifetimeManager {
  VESK_CLASS(TScriptBlock, TInterfacedObject)
  // DataClasses: the data classes the unit declares; not owned by this object.
  TScriptBlock(TComPtr<IScriptObjectManager> ScriptObjectManager, TObjectList* DataClasses);
  ~TScriptBlock() override;

  // IObjectLifetimeManager
  void AddToRelease(const TComPtr<IReleaseReferences>& Item) override;
  void AddObjectToRelease(std::unique_ptr<TObject> Item) override;
  void AddDataClassTypeToRelease(TDataClass* DataClassType) override;

  // Each made on first use.
  TLocalsManager* LocalsManager();
  TTaskManager* TaskManager();
  TTaskRegister* TaskRegister();
  TTaskCategoryRegister* TaskCategoryRegister();
  bool HasLocalsManager() const noexcept { return static_cast<bool>(FLocalsManager); }
  TObjectList* DataClasses() const noexcept { return FDataClasses; }

 protected:
  // Breaks the reference cycles and frees what the block owns, in the designed order.
  void ReleaseAll() noexcept;

  TComPtr<TLocalsManager> FLocalsManager;
  std::unique_ptr<TReleaseReferenceContainer> FReleaseReferenceContainer;
  std::unique_ptr<TObjectList> FItemsToFreeList;
  std::unique_ptr<TTaskManager> FTaskManager;
  TObjectList* FDataClasses;
  TComPtr<IScriptObjectManager> FScriptObjectManager;
  std::unique_ptr<TTaskRegister> FTaskRegister;
  std::unique_ptr<TTaskCategoryRegister> FTaskCategoryRegister;
};

class TLibraryBlock : public TScriptBlock, public ILibrary {
  VESK_CLASS(TLibraryBlock, TScriptBlock)
  // Identifiers: the library's register of exported names, owned from now on.
  TLibraryBlock(TComPtr<IScriptObjectManager> ScriptObjectManager,
                std::unique_ptr<TIdentifierRegister> Identifiers, TObjectList* DataClassesToFree);
  ~TLibraryBlock() override;

  // Adds one registration of another register to the exported names.
  void Import(PRegistrationBaseRecord Registration);
  TProcessItemList* InitializationBlockItemList() const noexcept {
    return FInitializationBlockItemList.Get();
  }
  void SetInitializationBlockItemList(TComPtr<TProcessItemList> Value) {
    FInitializationBlockItemList = std::move(Value);
  }
  TProcessItemList* FinalizationBlockItemList() const noexcept { return FFinalizationBlockItemList.Get(); }
  void SetFinalizationBlockItemList(TComPtr<TProcessItemList> Value) {
    FFinalizationBlockItemList = std::move(Value);
  }

  // ILibrary
  TIdentifierRegister* GetExportedIdentifiers() override { return FExportedIdentifiers.get(); }
  TTaskManager* GetExportedTaskManager() override { return FTaskManager.get(); }
  TTaskRegister* GetExportedTaskRegister() override { return FTaskRegister.get(); }
  TTaskCategoryRegister* GetExportedTaskCategoryRegister() override { return FTaskCategoryRegister.get(); }
  // Library variables keep their values from initialization to finalization.
  void Initialize() override;
  // Clears the library's variables afterwards, also when the finalization part raised.
  void Finalize() override;

 private:
  std::unique_ptr<TIdentifierRegister> FExportedIdentifiers;
  TComPtr<TProcessItemList> FInitializationBlockItemList;
  TComPtr<TProcessItemList> FFinalizationBlockItemList;
};

class TProgramBlock : public TScriptBlock, public IProcessItem {
  VESK_CLASS(TProgramBlock, TScriptBlock)
  explicit TProgramBlock(TComPtr<IScriptObjectManager> ScriptObjectManager);

  // The top-level locals are prepared and cleared around the run; an Exit ends the program.
  void Execute() override;
  TProcessBlockItemList* ProgramBlockItemList() const noexcept { return FProgramBlockItemList; }

 private:
  TProcessBlockItemList* FProgramBlockItemList;  // kept alive by the release container
};

}  // namespace Vesk
