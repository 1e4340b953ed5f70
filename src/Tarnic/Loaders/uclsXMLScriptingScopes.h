// Load-time scopes: while a program or library file is read, the process-block loader keeps a chain
// of scopes, innermost first. A scope answers what an element loader asks at its place in the file
// (which register declares and resolves names, which list receives the next statement, which locals
// manager holds slots, where temporaries come from, which result slot an Exit with result writes,
// how deep the item is nested) by holding the item itself or by passing the question to its parent.
// Each answer is computed once per scope and cached.
//
// Scopes live only while loading, on the loading thread; what survives them is what they produced:
// lists, slots and registrations.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "IdentReg/uclsDataClass.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "Platform/Core/Sets.h"
#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Tarnic/ProcessItems/uclsScriptBlocks.h"
#include "Tarnic/ProcessItems/uclsTaskBlocks.h"
#include "Tarnic/uclsLocalsManager.h"
#include "Tarnic/uclsXmlScriptingTaskInfo.h"
#include "Xml/uclsXMLStateHandler.h"

namespace Vesk {

class TFileSelectionManager;
class TScope;
class THeaderRegister;
class TTempVariablesRegister;
class TProcedureProcessBlockScope;

enum TScopeItem : uint8_t {
  iiProcessItemTarget,
  iiIdentifierRegister,
  iiHeaderRegister,
  iiTaskRegister,
  iiTempVariablesRegister,
  iiLocalsManager,
  iiTaskManager,
  iiTaskCategoryRegister,
  iiReturnRC,
  iiBlockNestingLevel
};
using TScopeItems = TSet<TScopeItem, 16>;

enum TScopePrivateItem : uint8_t {
  spiIdentifierRegister,
  spiTempVariablesRegister,
  spiProcessItemRegister,
  spiTaskRegister,
  spiTaskCategoryRegister,
  spiReturnRC
};
using TScopePrivateItems = TSet<TScopePrivateItem, 8>;
inline constexpr TScopePrivateItems AllScopePrivateItems{spiIdentifierRegister,   spiTempVariablesRegister,
                                                         spiProcessItemRegister,  spiTaskRegister,
                                                         spiTaskCategoryRegister, spiReturnRC};

enum TLibraryBlockFase : uint8_t {
  lbsStart,
  lbsAfterInitVariables,
  lbsInitialization,
  lbsInitializationPassed,
  lbsFinalization,
  lbsFinalizationPassed,
  lbsLibraryEnded
};

// Bytes of a loader's field saved across a nested element; called before they are put back.
using TReleaseProcedure = TXmlEvent<>;

// What the loaders need of the program or library block being loaded: its body, its locals and,
// for a library, where its parts and its exported registrations go. The engine's script blocks
// implement it; until they land, a test block does.
class IScriptBlockLoadTarget {
 public:
  // The list that receives the body of a program (unused for a library).
  virtual IProcessItemList* GetBodyItemList() = 0;
  virtual TLocalsManager* GetLocalsManager() = 0;
  // A library's initialization and finalization lists.
  virtual void SetInitializationList(const TComPtr<TProgramBlockItemList>& List) = 0;
  virtual void SetFinalizationList(const TComPtr<TProgramBlockItemList>& List) = 0;
  // A registration made at the top of a library, for the programs that use it.
  virtual void Import(PRegistrationBaseRecord Registration) = 0;
  // Keeps an item alive as long as the block; the block releases its references when freed.
  virtual void AddToRelease(const TComPtr<IReleaseReferences>& Item) = 0;
  // The block owns Item from now on.
  virtual void AddObjectToRelease(std::unique_ptr<TObject> Item) = 0;
  // The block frees the data classes declared in it.
  virtual void AddDataClassTypeToRelease(std::unique_ptr<TDataClass> DataClass) = 0;
  // The file's task manager and outermost task registers, made on first use; null where the block
  // holds no tasks. The factory makes the registers of nested blocks.
  virtual TTaskManager* GetTaskManager() { return nullptr; }
  virtual TTaskRegister* GetTaskRegister() { return nullptr; }
  virtual TTaskCategoryRegister* GetTaskCategoryRegister() { return nullptr; }
  virtual IScriptObjectManager* GetScriptObjectManager() { return nullptr; }

 protected:
  ~IScriptBlockLoadTarget() = default;
};

enum TTaskBlockFase : uint8_t {
  tbsStart,
  tbsInit,
  tbsInitPassed,
  tbsAfterInit,
  tbsAfterInitPassed,
  tbsExecute,
  tbsExecutePassed,
  tbsFinalization,
  tbsFinalizationPassed
};

// Temporary slots lent to one element by the locals manager of its block; freeing the register gives
// them back, newest first, so sibling elements reuse the same slots.
class TTempVariablesRegister : public TObject {
  VESK_CLASS(TTempVariablesRegister, TObject)
  explicit TTempVariablesRegister(TLocalsManager* LocalsManager) noexcept : FLocalsManager(LocalsManager) {}
  ~TTempVariablesRegister() override;
  PPResultCache GetTemporaryVariable();

 private:
  TLocalsManager* FLocalsManager;
  PLocalsSlotRecord FTempVariablesSlotTail = nullptr;
};

// The procedure headers of one block that wait for their implementation, by (qualifier, name).
class THeaderRegister : public TObject {
  VESK_CLASS(THeaderRegister, TObject)
  struct THeaderScopeRegisterDataRecord {
    PRegistrationBaseRecord RecQualifier;
    UnicodeString RecIdentifier;
    TProcedureProcessBlockScope* RecScope;  // owned while set
  };
  THeaderRegister() = default;
  ~THeaderRegister() override;
  // The record of the key; Existed tells whether it was there already.
  THeaderScopeRegisterDataRecord& FindOrAdd(PRegistrationBaseRecord Qualifier,
                                            const UnicodeString& Identifier, bool& Existed);
  THeaderScopeRegisterDataRecord* Find(PRegistrationBaseRecord Qualifier, const UnicodeString& Identifier);
  // In the order the headers were declared.
  std::vector<THeaderScopeRegisterDataRecord>& Records() noexcept { return FRecords; }

 private:
  std::vector<THeaderScopeRegisterDataRecord> FRecords;
};

class TScope : public TObject {
  VESK_CLASS(TScope, TObject)
  explicit TScope(TScope* Parent) noexcept : FParent(Parent) {}
  ~TScope() override;

  TScope* Parent() const noexcept { return FParent; }
  IProcessItemList* ProcessItemTarget();
  TIdentifierRegister* IdentifierRegister();
  TLocalsManager* LocalsManager();
  THeaderRegister* HeaderRegister();
  TTempVariablesRegister* TempVariablesRegister();
  TTaskManager* TaskManager();
  TTaskRegister* TaskRegister();
  TTaskCategoryRegister* TaskCategoryRegister();
  int32_t BlockNestingLevel();
  // The result slot of the enclosing function or getter with its type; null (VT null) where there is
  // none.
  PPResultCache GetResultRC(PRegistrationBaseRecord& VT);
  bool HasVariablesToInit() { return GetHasVariablesToInit(); }

  // A parameter slot in the locals manager, registered under Identifier.
  PRegistrationBaseRecord NewParameter(const UnicodeString& Identifier,
                                       TProcessItemParameterKind ParameterKind, bool ReadOnly,
                                       PRegistrationBaseRecord TypeID, TBaseType VType,
                                       PUnitString UnitString, TProviderResults AllowedStatusses);
  // The result slot of a function or getter, registered as "Result".
  void AddResultLocal(PRegistrationBaseRecord TypeID);
  // A variable slot; the caller registers the name.
  PPResultCache NewVariable(const UnicodeString& Identifier, const TComPtr<ICodeElementServices>& InitialES,
                            bool OptimizeInitial, PRegistrationBaseRecord TypeID,
                            TProviderResults AllowedStatusses);
  // Files a finished header for its implementation in the nearest block's header register.
  void AddProcedureForImplementation(TProcedureProcessBlockScope* Scope);

  virtual void FinalizeScope() {}
  virtual void ReleaseInterfaces();
  virtual void AddVariableInitializations();

 protected:
  virtual PPResultCache DoGetResultRC(PRegistrationBaseRecord& VT);
  virtual int32_t DoGetBlockNestingLevel();
  virtual IProcessItemList* DoGetProcessItemTarget();
  virtual TIdentifierRegister* DoGetIdentifierRegister();
  virtual TLocalsManager* DoGetLocalsManager();
  virtual THeaderRegister* DoGetHeaderRegister();
  virtual TTempVariablesRegister* DoGetTempVariablesRegister();
  virtual TTaskManager* DoGetTaskManager();
  virtual TTaskRegister* DoGetTaskRegister();
  virtual TTaskCategoryRegister* DoGetTaskCategoryRegister();
  virtual bool GetHasVariablesToInit();
  [[noreturn]] void RaiseCouldNotMake(const char16_t* Item) const;

  TScopeItems FValidItems;
  TScope* FParent;
  TComPtr<IProcessItemList> FProcessItemTarget;
  TIdentifierRegister* FIdentifierRegister = nullptr;
  TLocalsManager* FLocalsManager = nullptr;
  THeaderRegister* FHeaderRegister = nullptr;
  TTempVariablesRegister* FTempVariablesRegister = nullptr;
  TTaskManager* FTaskManager = nullptr;
  TTaskRegister* FTaskRegister = nullptr;
  TTaskCategoryRegister* FTaskCategoryRegister = nullptr;
  PPResultCache FResultRC = nullptr;
  PRegistrationBaseRecord FResultType = nullptr;
  TBaseType FResultBaseType = bxVariant;
  int32_t FBlockNestingLevel = 0;
};

// The body of an element: items go into the given list, one level deeper.
class TProcessItemTargetScope : public TScope {
  VESK_CLASS(TProcessItemTargetScope, TScope)
  TProcessItemTargetScope(TScope* Parent, const TComPtr<IProcessItemList>& ProcessItemTarget);
  void FinalizeScope() override;

 protected:
  int32_t DoGetBlockNestingLevel() override;
};

// A scope that owns the registers of its set instead of taking its parent's. Task registers come from
// the script object manager, which knows the libraries the file uses; without one of its own the
// scope asks the nearest enclosing scope that has one.
class TPrivateItemsScope : public TScope {
  VESK_CLASS(TPrivateItemsScope, TScope)
  TPrivateItemsScope(TScope* Parent, TScopePrivateItems ScopePrivateItems,
                     IScriptObjectManager* ScriptObjectManager = nullptr) noexcept
      : TScope(Parent), FScriptObjectManager(ScriptObjectManager), FScopePrivateItems(ScopePrivateItems) {}
  ~TPrivateItemsScope() override;
  TScopePrivateItems ScopePrivateItems() const noexcept { return FScopePrivateItems; }
  IScriptObjectManager* ScriptObjectManager() const noexcept;
  // Task names left open go to the enclosing register (or, outermost, to the used libraries); the
  // categories stay alive with the loaded block, since ExecuteTasks entries keep pointing at them.
  void FinalizeScope() override;

 protected:
  PPResultCache DoGetResultRC(PRegistrationBaseRecord& VT) override;
  TIdentifierRegister* DoGetIdentifierRegister() override;
  TTempVariablesRegister* DoGetTempVariablesRegister() override;
  TTaskRegister* DoGetTaskRegister() override;
  TTaskCategoryRegister* DoGetTaskCategoryRegister() override;
  // The program or library block the scope belongs to.
  IScriptBlockLoadTarget* ScriptBlockOf() const;

  IScriptObjectManager* FScriptObjectManager;
  TScopePrivateItems FScopePrivateItems;
  std::unique_ptr<TTaskRegister> FOwnedTaskRegister;
  std::unique_ptr<TTaskCategoryRegister> FOwnedTaskCategoryRegister;
};

// The body of a program, library or routine: nesting restarts at 0; headers wait here.
class TBasicProcessBlockScope : public TPrivateItemsScope {
  VESK_CLASS(TBasicProcessBlockScope, TPrivateItemsScope)
  using TPrivateItemsScope::TPrivateItemsScope;
  ~TBasicProcessBlockScope() override;
  // Headers still unimplemented are finalized, freed and reported.
  void FinalizeScope() override;

 protected:
  int32_t DoGetBlockNestingLevel() override { return 0; }
  THeaderRegister* DoGetHeaderRegister() override;
};

class TProcedureProcessBlockScope : public TBasicProcessBlockScope {
  VESK_CLASS(TProcedureProcessBlockScope, TBasicProcessBlockScope)
  TProcedureProcessBlockScope(TScope* Parent, TScopePrivateItems ScopePrivateItems,
                              TProcedureType ProcedureType);

  // Turns a plain routine into a method of a class or data class (adding "Self"), or raises for a
  // qualifier that is neither a namespace nor a class.
  void SetQualifiedIdentifier(PRegistrationBaseRecord Qualifier, const UnicodeString& Identifier,
                              TVirtualMethodSlot* VirtualMethodSlot);
  PRegistrationBaseRecord AddParameter(const UnicodeString& Identifier,
                                       TProcessItemParameterKind ParameterKind, bool ReadOnly,
                                       PRegistrationBaseRecord TypeID, TProviderResults AllowedStatusses);

  TProcedureBlockItemList* ProcessItemList() const noexcept { return FProcessItemList.Get(); }
  const UnicodeString& Identifier() const noexcept { return FIdentifier; }
  const UnicodeString& ImplementationIdentifier() const noexcept { return FImplementationIdentifier; }
  void SetImplementationIdentifier(const UnicodeString& Value) { FImplementationIdentifier = Value; }
  bool IsDeterministic() const noexcept { return FIsDeterministic; }
  void SetIsDeterministic(bool Value) noexcept { FIsDeterministic = Value; }
  PRegistrationBaseRecord Qualifier() const noexcept { return FQualifier; }
  TProcedureType ProcedureType() const noexcept { return FProcedureType; }
  TVirtualMethodSlot* VirtualMethodSlot() const noexcept { return FVirtualMethodSlot; }
  PRegistrationBaseRecord TypeID() const noexcept { return FResultType; }

 protected:
  TLocalsManager* DoGetLocalsManager() override { return FProcessItemList->LocalsManager(); }

 private:
  TComPtr<TProcedureBlockItemList> FProcessItemList;
  UnicodeString FIdentifier;
  UnicodeString FImplementationIdentifier;
  bool FIsDeterministic = false;
  PRegistrationBaseRecord FQualifier = nullptr;
  TProcedureType FProcedureType;
  TVirtualMethodSlot* FVirtualMethodSlot = nullptr;
};

// The body of a task: its parts come in the order Init, AfterInit, Execute, Finalization, each at most
// once, and each gets a fresh list on its first item. The scope makes the task's engine block, which
// takes each finished part.
class TTaskProcessBlockScope : public TBasicProcessBlockScope {
  VESK_CLASS(TTaskProcessBlockScope, TBasicProcessBlockScope)
  TTaskProcessBlockScope(TScope* Parent, const UnicodeString& Identifier);
  TTaskBlock* TaskBlock() const noexcept { return FTaskBlock.Get(); }
  const UnicodeString& Identifier() const noexcept { return FIdentifier; }
  TTaskBlockFase TaskBlockFase() const noexcept { return FTaskBlockFase; }
  void SetTaskBlockFase(TTaskBlockFase Value);

 protected:
  IProcessItemList* DoGetProcessItemTarget() override;
  TLocalsManager* DoGetLocalsManager() override { return FTaskBlock->LocalsManager(); }

 private:
  TComPtr<TTaskBlock> FTaskBlock;
  UnicodeString FIdentifier;
  TTaskBlockFase FTaskBlockFase = tbsStart;
  TComPtr<TOwnedProcessItemList> FFaseProcessItemList;
};

// A script property of a class or data class: its index parameters, and a getter and a setter body.
class TPropertyScope : public TPrivateItemsScope {
  VESK_CLASS(TPropertyScope, TPrivateItemsScope)
  struct TPropertyParameterDefinition {
    UnicodeString Identifier;
    PRegistrationBaseRecord TypeID;
  };
  explicit TPropertyScope(TScope* Parent) : TPrivateItemsScope(Parent, AllScopePrivateItems) {}
  // Raises for a qualifier that is neither a namespace nor a class or data class.
  void SetQualifiedIdentifier(PRegistrationBaseRecord Qualifier, const UnicodeString& Identifier,
                              PRegistrationBaseRecord TypeID);
  void AddDefinitionParameter(const UnicodeString& Identifier, PRegistrationBaseRecord TypeID) {
    FParameterDefinitions.push_back({Identifier, TypeID});
  }
  TProcedureBlockItemList* NewGetterProcessItemList();
  TProcedureBlockItemList* NewSetterProcessItemList();

  TProcedureBlockItemList* GetterProcessItemList() const noexcept { return FGetterProcessItemList.Get(); }
  TProcedureBlockItemList* SetterProcessItemList() const noexcept { return FSetterProcessItemList.Get(); }
  const std::vector<TPropertyParameterDefinition>& ParameterDefinitions() const noexcept {
    return FParameterDefinitions;
  }
  PRegistrationBaseRecord Qualifier() const noexcept { return FQualifier; }
  const UnicodeString& Identifier() const noexcept { return FIdentifier; }
  PRegistrationBaseRecord TypeID() const noexcept { return FTypeID; }
  bool IsDefault() const noexcept { return FIsDefault; }
  void SetIsDefault(bool Value) noexcept { FIsDefault = Value; }
  TPropertyType PropertyType() const noexcept { return FPropertyType; }

 protected:
  // The property itself holds no locals: its getter and setter do.
  TLocalsManager* DoGetLocalsManager() override { return nullptr; }

 private:
  TComPtr<TProcedureBlockItemList> FGetterProcessItemList, FSetterProcessItemList;
  PRegistrationBaseRecord FTypeID = nullptr;
  UnicodeString FIdentifier;
  PRegistrationBaseRecord FQualifier = nullptr;
  std::vector<TPropertyParameterDefinition> FParameterDefinitions;
  bool FIsDefault = false;
  TPropertyType FPropertyType = ptObjectProperty;
};

// The getter or setter body of a property: nesting restarts, its own locals and result boundary.
class TPropertyBaseItemScope : public TPrivateItemsScope {
  VESK_CLASS(TPropertyBaseItemScope, TPrivateItemsScope)
  TPropertyBaseItemScope(TPropertyScope* Parent, TProcedureBlockItemList* ProcessItemList);
  // An input parameter of the accessor, read-only.
  PRegistrationBaseRecord AddParameter(const UnicodeString& Identifier, PRegistrationBaseRecord TypeID,
                                       TProviderResults AllowedStatusses);
  TProcedureBlockItemList* ProcessItemList() const noexcept { return FProcessItemList; }

 protected:
  int32_t DoGetBlockNestingLevel() override { return 0; }
  TLocalsManager* DoGetLocalsManager() override { return FProcessItemList->LocalsManager(); }

 private:
  TProcedureBlockItemList* FProcessItemList;
};

class TPropertyGetterScope : public TPropertyBaseItemScope {
  VESK_CLASS(TPropertyGetterScope, TPropertyBaseItemScope)
  explicit TPropertyGetterScope(TPropertyScope* Parent)
      : TPropertyBaseItemScope(Parent, Parent->NewGetterProcessItemList()) {}
};

class TPropertySetterScope : public TPropertyBaseItemScope {
  VESK_CLASS(TPropertySetterScope, TPropertyBaseItemScope)
  explicit TPropertySetterScope(TPropertyScope* Parent)
      : TPropertyBaseItemScope(Parent, Parent->NewSetterProcessItemList()) {}
};

// The root of a program or library file: it owns the register made for this load.
class TScriptRootScope : public TBasicProcessBlockScope {
  VESK_CLASS(TScriptRootScope, TBasicProcessBlockScope)
  TScriptRootScope(std::unique_ptr<TIdentifierRegister> IdentifierRegister,
                   IScriptBlockLoadTarget* ScriptBlock);
  IScriptBlockLoadTarget* ScriptBlock() const noexcept { return FScriptBlock; }
  // The block's one file selection manager, made on the first request and freed with the block.
  TFileSelectionManager* GetFileSelectionManager();

 protected:
  TLocalsManager* DoGetLocalsManager() override { return FScriptBlock->GetLocalsManager(); }
  TTaskManager* DoGetTaskManager() override;
  TTaskRegister* DoGetTaskRegister() override;
  TTaskCategoryRegister* DoGetTaskCategoryRegister() override;
  IScriptBlockLoadTarget* FScriptBlock;

 private:
  TFileSelectionManager* FFileSelectionManager = nullptr;
};

class TProgramRootScope : public TScriptRootScope {
  VESK_CLASS(TProgramRootScope, TScriptRootScope)
  TProgramRootScope(std::unique_ptr<TIdentifierRegister> IdentifierRegister,
                    IScriptBlockLoadTarget* ProgramBlock);
};

// A library's body comes in parts; each part gets a fresh list on its first item.
class TLibraryRootScope : public TScriptRootScope {
  VESK_CLASS(TLibraryRootScope, TScriptRootScope)
  using TScriptRootScope::TScriptRootScope;
  TLibraryBlockFase BlockFase() const noexcept { return FBlockFase; }
  void SetBlockFase(TLibraryBlockFase Value);
  void AddVariableInitializations() override;

 protected:
  IProcessItemList* DoGetProcessItemTarget() override;

 private:
  void DropTarget() noexcept;
  void StoreList(bool Initialization);

  TLibraryBlockFase FBlockFase = lbsStart;
  TComPtr<TProgramBlockItemList> FFaseProcessItemList;
};

// Saves bytes of a loader's field (up to 16 inline) and puts them back exactly once, however the
// scope ends.
class TBackupScope : public TScope {
  VESK_CLASS(TBackupScope, TScope)
  TBackupScope(TScope* Parent, void* SourcePointer, int32_t Size, TReleaseProcedure ReleaseProcedure,
               bool Clear);
  ~TBackupScope() override;
  void Restore() noexcept;
  // Raises when the target or size differ from those saved.
  void CheckedRestore(void* TargetPointer, int32_t Size);
  void FinalizeScope() override { Restore(); }

 private:
  alignas(16) unsigned char FData[16];
  int32_t FSize;
  unsigned char* FDataP;
  TReleaseProcedure FReleaseProcedure;
  void* FSourcePointer;
  bool FRestored = false;
};

}  // namespace Vesk
