/*
 * Holds a script's executable blocks: procedure bodies, libraries and the main program. Locals
 * managers, the task manager and the registers are created on first request. A body with a locals
 * manager runs through it with its parameters, while a body without one runs its items directly.
 * Objects to free and references to release are collected in the block's containers and torn down
 * in a fixed order, with the reference container reset first.
 */
#include "Tarnic/ProcessItems/uclsScriptBlocks.h"

#include "Platform/Core/StackSpace.h"
#include "Tarnic/uclsRunBudget.h"

namespace Vesk {

// ---- procedure bodies ------------------------------------------------------------------------------

TProcedureBlockItemList::TProcedureBlockItemList()
    : TProcessItemList(nullptr), FReferenceTaker(New<TReferenceTaker>()) {}

// Only fcExit is allowed through a procedure body; for any other command Allowed stays as the
// caller set it.
void TProcedureBlockItemList::CheckFlowControl(TFlowControl Command, bool& Allowed) {
  if (Command == fcExit) Allowed = true;
}

void TProcedureBlockItemList::Execute(TCallingParameters& Parameters) {
  // Every call of a script routine comes here: a recursion without end stops here as a script
  // exception while the stack still has room to raise and handle it.
  CheckStackSpace();
  // Each call is also charged to the run budget.
  ChargeRunStep();
  // A body that never asked for a locals manager has no locals to set up, so its items run
  // directly.
  if (!FLocalsManager) {
    ExecuteItems();
    return;
  }
  // Recursion: the body is active already, so the nested activation gets caches of its own.
  if (FLocalsManager->EntranceCount() != 0) FLocalsManager->ExecuteReallocVariables(Parameters, this);
  else FLocalsManager->Execute(Parameters, this);
}

void TProcedureBlockItemList::AddParameterDefinition(const UnicodeString& Name, const UnicodeString& TypeName,
                                                     TBaseType VType, TProcessItemParameterKind Kind) {
  // Indexed by Kind: the first and third kinds both map to pikOutput.
  static constexpr TParameterKind cKind[] = {pikOutput, pikInput, pikOutput, pikInputOutput};
  TParameterInfo Info;
  Info.RecName = Name;
  Info.RecTypeName = TypeName;
  Info.RecTypeKind = VType;
  Info.RecParameterKind = cKind[Kind];
  Info.RecMandatoryKind = pmRequired;
  // A function's result stays the last definition, so that the arguments of a call are the ones before it.
  if (FHasResult) FParameterDefinitions.insert(FParameterDefinitions.end() - 1, std::move(Info));
  else FParameterDefinitions.push_back(std::move(Info));
  // FHasResult is set after the insert, so the result itself is appended: result, a, b defined in
  // that order give [a, b, result].
  if (Kind == pkResult) FHasResult = true;
}

TLocalsManager* TProcedureBlockItemList::LocalsManager() {
  // Created on first request; from then on, Execute runs the body through it.
  if (!FLocalsManager) FLocalsManager = New<TLocalsManager>();
  return FLocalsManager.Get();
}

// ---- script blocks ---------------------------------------------------------------------------------

TScriptBlock::TScriptBlock(TComPtr<IScriptObjectManager> ScriptObjectManager, TObjectList* DataClasses)
    : FReleaseReferenceContainer(New<TReleaseReferenceContainer>()),
      FItemsToFreeList(New<TObjectList>(true)),
      FDataClasses(DataClasses),
      FScriptObjectManager(std::move(ScriptObjectManager)) {}

TScriptBlock::~TScriptBlock() { ReleaseAll(); }

void TScriptBlock::ReleaseAll() noexcept {
  // The reference container is reset first, before the task objects and lists its references may
  // involve.
  FReleaseReferenceContainer.reset();
  FTaskRegister.reset();
  FTaskManager.reset();
  FLocalsManager.Reset();
  FTaskCategoryRegister.reset();
  FItemsToFreeList.reset();
}

void TScriptBlock::AddToRelease(const TComPtr<IReleaseReferences>& Item) {
  FReleaseReferenceContainer->TakeRef(Item);
}

void TScriptBlock::AddObjectToRelease(std::unique_ptr<TObject> Item) {
  // Add runs before release, so if Add throws, the unique_ptr still frees the object.
  FItemsToFreeList->Add(Item.get());
  Item.release();
}

// The list is the one passed to the constructor; a program block frees its own list through
// FItemsToFreeList.
void TScriptBlock::AddDataClassTypeToRelease(TDataClass* DataClassType) { FDataClasses->Add(DataClassType); }

TLocalsManager* TScriptBlock::LocalsManager() {
  if (!FLocalsManager) FLocalsManager = New<TLocalsManager>();
  return FLocalsManager.Get();
}

TTaskManager* TScriptBlock::TaskManager() {
  if (!FTaskManager) {
    FTaskManager = FScriptObjectManager->CreateTaskManager();
    // The manager's task blocks and the items that use them refer to each other.
    FReleaseReferenceContainer->TakeRef(static_cast<IReleaseReferences*>(FTaskManager.get()));
  }
  return FTaskManager.get();
}

TTaskRegister* TScriptBlock::TaskRegister() {
  // TaskRegister() calls TaskManager(), so asking for the register also creates the manager.
  if (!FTaskRegister) FTaskRegister = FScriptObjectManager->CreateTaskRegister(TaskManager(), nullptr);
  return FTaskRegister.get();
}

TTaskCategoryRegister* TScriptBlock::TaskCategoryRegister() {
  if (!FTaskCategoryRegister)
    FTaskCategoryRegister = FScriptObjectManager->CreateTaskCategoryRegister(nullptr);
  return FTaskCategoryRegister.get();
}

// ---- libraries -------------------------------------------------------------------------------------

TLibraryBlock::TLibraryBlock(TComPtr<IScriptObjectManager> ScriptObjectManager,
                             std::unique_ptr<TIdentifierRegister> Identifiers, TObjectList* DataClassesToFree)
    : TScriptBlock(std::move(ScriptObjectManager), DataClassesToFree),
      FExportedIdentifiers(std::move(Identifiers)) {}

TLibraryBlock::~TLibraryBlock() {
  // The reference container and the block lists go before the exported identifiers and ReleaseAll;
  // ReleaseAll's own reset of the container then finds it empty.
  FReleaseReferenceContainer.reset();
  FInitializationBlockItemList.Reset();
  FFinalizationBlockItemList.Reset();
  FExportedIdentifiers.reset();
  ReleaseAll();
}

void TLibraryBlock::Import(PRegistrationBaseRecord Registration) {
  FExportedIdentifiers->Import(Registration);
}

void TLibraryBlock::Initialize() {
  if (FInitializationBlockItemList) FInitializationBlockItemList->ExecuteItems();
}

void TLibraryBlock::Finalize() {
  // The guard deallocates the library's variables after the finalization items have run, even if
  // they raise.
  struct TClear {
    TLocalsManager* FLocals;
    ~TClear() {
      if (FLocals) FLocals->DeallocateVariables();
    }
  } Clear{FLocalsManager.Get()};
  if (FFinalizationBlockItemList) FFinalizationBlockItemList->ExecuteItems();
}

// ---- programs --------------------------------------------------------------------------------------

namespace {
// The program block's own list of data classes, made before the base is built.
TObjectList* NewDataClassList() { return New<TObjectList>(true).release(); }
}  // namespace

TProgramBlock::TProgramBlock(TComPtr<IScriptObjectManager> ScriptObjectManager)
    : TScriptBlock(std::move(ScriptObjectManager), NewDataClassList()) {
  // FItemsToFreeList takes the program's own data-class list, so the list is freed with the block.
  FItemsToFreeList->Add(FDataClasses);
  auto List = New<TProcessBlockItemList>();
  // FProgramBlockItemList is a plain pointer; the reference handed to the release container is
  // what holds the list for the block's lifetime.
  FProgramBlockItemList = List.Get();
  FReleaseReferenceContainer->TakeRef(static_cast<IReleaseReferences*>(List.Get()));
}

void TProgramBlock::Execute() {
  if (!FLocalsManager) {
    FProgramBlockItemList->ExecuteItems();
    return;
  }
  // The main program takes no arguments, so the locals manager gets an empty parameter set.
  TCallingParameters Empty;
  FLocalsManager->Execute(Empty, FProgramBlockItemList);
}

}  // namespace Vesk
