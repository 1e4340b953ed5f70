// The process-block loader: turns the body of a program or library file into its block. It owns the
// element loaders of all statements, builds the whole body grammar once on the state handler, keeps the
// chain of load-time scopes while a file is read, implements IProcessBlockControl for its loaders and
// handles the declaration elements (types, constants, variables, routines, tasks, task categories)
// itself.
//
// One loader serves every file its owner reads: the grammar is built once, and after a failed load
// ResetToInitialState drops every scope of that load without finalizing it, so the next load starts
// clean.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Classes/Lists.h"
#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/uclsTaskServices.h"
#include "Tarnic/uintProcessingStateControl.h"

namespace Vesk {

class TDataClass;
class TValueStatusChecksItemRegister;

// Imports and uses of library files (the program and library loaders implement it).
class ILibraryServices {
 public:
  virtual void ImportLibrary(const UnicodeString& Identifier, const UnicodeString& Filename,
                             bool CheckMultipleFileOccurrences) = 0;
  virtual void UseLibrary(const UnicodeString& Identifier) = 0;

 protected:
  ~ILibraryServices() = default;
};

// Registers a finished routine (its body is the scope's item list) in Register. The engine's
// procedure and function blocks supply it.
class IRoutineRegistration {
 public:
  virtual PRegistrationBaseRecord RegisterRoutine(TIdentifierRegister& Register,
                                                  TProcedureProcessBlockScope& Scope) = 0;
  // The same for a property with its getter and setter bodies.
  virtual PRegistrationBaseRecord RegisterProperty(TIdentifierRegister& Register, TPropertyScope& Scope) = 0;

 protected:
  ~IRoutineRegistration() = default;
};

// Registers routines and properties as the engine calls them: a procedure body behind a procedure
// wrapper, a function body behind a function wrapper, virtual methods in their slots as well.
class TRoutineRegistration : public IRoutineRegistration {
 public:
  PRegistrationBaseRecord RegisterRoutine(TIdentifierRegister& Register,
                                          TProcedureProcessBlockScope& Scope) override;
  PRegistrationBaseRecord RegisterProperty(TIdentifierRegister& Register, TPropertyScope& Scope) override;
};

enum TScopeType : uint8_t {
  sctProgram,
  sctLibrary,
  sctProcedure,
  sctFunction,
  sctConstructor,
  sctImplementation,
  sctProcedureHeader,
  sctFunctionHeader,
  sctConstructorHeader,
  sctTask,
  sctProperty
};

enum TValueStatusCheckType : uint8_t { vscEmpty, vscDataLoss, vscError };

class TProcessBlockXMLLoader : public TNoRefCountObject, public IProcessBlockControl {
  VESK_CLASS(TProcessBlockXMLLoader, TNoRefCountObject)
  TProcessBlockXMLLoader(ILibraryServices* LibraryServices,
                         TStructuredTypeIdentifierRegistration* StructuredTypeIdentifierRegistration,
                         IRoutineRegistration* RoutineRegistration);
  ~TProcessBlockXMLLoader() override;
  HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  // The list owns the loader.
  void AddProcessItemXMLLoader(std::unique_ptr<TAbstractProcessItemXMLLoader> Loader);
  // The core statement loaders, in their fixed order (those that exist so far).
  void Init();
  // What the loaders that wait for or answer to the host are given; set before Init.
  void SetProcessingStateControl(TComPtr<IProcessingStateControl> Value) {
    FProcessingStateControl = std::move(Value);
  }
  void SetTaskSelectionControl(TComPtr<ITaskSelectionControl> Value) {
    FTaskSelectionControl = std::move(Value);
  }
  // For the Variable statement: the results a DisabledChecks attribute lets through, and a variable of
  // the current scope, declared at load time and known by name from there on.
  TProviderResults ReadDisabledChecks(TElementContext& Context, PXmlAttribute Attribute);
  PPResultCache NewStatementVariable(const UnicodeString& Identifier, PRegistrationBaseRecord TypeID,
                                     TProviderResults Accepted);

  // Build the body grammar between the two states; once, after every loader was added.
  void InitializeProgramStates(TXMLStateHandler& XMLStateHandler, PXMLState StartState, PXMLState EndState);
  void InitializeLibraryStates(TXMLStateHandler& XMLStateHandler, PXMLState StartState, PXMLState EndState);

  // The root scope takes IdentifierRegister (made for this load) and frees it.
  void StartProgram(std::unique_ptr<TIdentifierRegister> IdentifierRegister,
                    IScriptBlockLoadTarget* ProgramBlock, IReportTargetRegister* ReportTargetRegister);
  void EndProgram();
  void StartLibrary(std::unique_ptr<TIdentifierRegister> IdentifierRegister,
                    IScriptBlockLoadTarget* LibraryBlock, IReportTargetRegister* ReportTargetRegister);
  void EndLibrary();
  // Drops what an aborted load left.
  void ResetToInitialState() noexcept;

  void EnterScope(TScope* Scope);
  void LeaveScope(bool SkipFinalize);
  TScope* Scope() const noexcept { return FScope; }
  bool OptimizeExpressions() const noexcept { return FOptimizeExpressions; }
  void SetOptimizeExpressions(bool Value) noexcept { FOptimizeExpressions = Value; }

  // ---- IProcessBlockControl ----
  TIdentifierRegister* GetIdentifierRegister() override { return FScope->IdentifierRegister(); }
  void LeavePrivateItemsScope(bool SkipFinalize) override { LeaveScope(SkipFinalize); }
  void EnterPrivateItemsScope(TScopePrivateItems ScopePrivateItems) override;
  void AddProcessItem(const TComPtr<IProcessItem>& ProcessItem,
                      PScriptStackInfoRecord ScriptStackInfo) override;
  PPResultCache GetLocal(const UnicodeString& QualifiedIdentifier) override;
  PPResultCache GetLocal(const UnicodeString& QualifiedIdentifier, PRegistrationBaseRecord& DT) override;
  TCodeParser& GetCodeParser() override { return GetIdentifierRegister()->CodeParser(); }
  TComPtr<IProcessItem> GetStatement(std::u16string_view Code) override;
  int32_t GetReportTargetIndex(const UnicodeString& Identifier) override;
  TComPtr<IMultiTargetReporter> GetReporter() override;
  void EnterTempVariablesScope() override { EnterPrivateItemsScope({spiTempVariablesRegister}); }
  PPResultCache GetTemporaryVariable() override {
    return FScope->TempVariablesRegister()->GetTemporaryVariable();
  }
  PPResultCache AddTempVariable(const UnicodeString& Identifier, PRegistrationBaseRecord TypeID) override;
  void LeaveTempVariablesScope() override { LeaveScope(false); }
  bool CheckTaskFase(uint8_t AllowedTaskParts) override;
  PPTaskClassRecord TaskReference(const UnicodeString& Identifier) override {
    return FScope->TaskRegister()->TaskReference(Identifier);
  }
  PTaskCategoryRecord GetTaskCategory(const UnicodeString& Name) override {
    return FScope->TaskCategoryRegister()->GetCategory(Name);
  }
  ITaskManager* GetTaskManager() override { return FScope->TaskManager(); }
  TTask* GetTaskForFase(uint8_t AllowedTaskParts) override;
  PPResultCache AddTaskTempVariable(uint8_t Selector, const UnicodeString& Identifier,
                                    PRegistrationBaseRecord TypeID) override;
  TComPtr<IValueProvider> GetExpressionValueProvider(std::u16string_view Code, TBaseType VType) override;
  PUnit GetUnit(const UnicodeString& QualifiedIdentifier) override {
    return GetIdentifierRegister()->GetUnit(QualifiedIdentifier);
  }
  TComPtr<ICodeElementServices> GetEvaluatedCode(const UnicodeString& Code, TGrammarKind GrammarKind,
                                                 TElementService RequestedService) override {
    return GetIdentifierRegister()->GetEvaluatedCode(Code, GrammarKind, RequestedService);
  }
  TComPtr<ICodeElementServices> GetLocalProvider(const UnicodeString& QualifiedIdentifier) override {
    return GetIdentifierRegister()->GetLocalProvider(QualifiedIdentifier);
  }
  IProcessFlowControl* GetProcessFlowControl() override {
    return FScope->ProcessItemTarget()->GetProcessFlowControl();
  }
  PPResultCache GetResultRC(PRegistrationBaseRecord& VT) override { return FScope->GetResultRC(VT); }
  TStructuredTypeIdentifierRegistration* GetStructuredTypeIdentifierRegistration() override {
    return FStructuredTypeIdentifierRegistration;
  }
  TBaseType GetVType(PRegistrationBaseRecord TypeID, PUnitString& UnitString) override {
    return GetIdentifierRegister()->GetVType(TypeID, UnitString);
  }
  void LeaveProcessItemTargetScope() override { LeaveScope(false); }
  void EnterProcessItemTargetScope(const TComPtr<IProcessItemList>& ProcessItemTarget) override;
  void EnterBackupScope(void* SourcePointer, int32_t Size, TReleaseProcedure ReleaseProcedure,
                        bool Clear) override;
  void LeaveBackupScope(void* TargetPointer, int32_t Size) override;
  void AddToRelease(const TComPtr<IReleaseReferences>& Item) override;
  TFileSelectionManager* GetFileSelectionManager() override;
  TUnitString DecodeUnitDisplayString(const UnicodeString& UnitS, int32_t& Exponent) override {
    return GetIdentifierRegister()->DecodeUnitDisplayString(UnitS, Exponent);
  }

 private:
  struct TAttributeLists;
  struct TDeclarationEvents;

  void InitializeBlockStates(TXMLStateHandler& H, PXMLState StartState, PXMLState EndState,
                             TScopeType ScopeType);
  void InitializeScopeTypeStates(TXMLStateHandler& H, PXMLState FromState, PXMLState ToState,
                                 TScopeType ScopeType);
  void DeclareTypeSection(TXMLStateHandler& H, PXMLState Inner, PXMLState Types);
  void EndRootScope();
  IScriptBlockLoadTarget* RootBlock() const noexcept;
  // A registration made directly in a library's root scope is exported by the library.
  void ImportIntoLibrary(TScope* Scope, PRegistrationBaseRecord Registration);
  // An optional constant unit-string expression (Value unchanged when absent).
  void GetConstExpressionValue(TElementContext& Context, PXmlAttribute Attribute, TUnitString& Value);

  // ---- declaration events ----
  void StartImport(TElementContext& Context);
  void StartUse(TElementContext& Context);
  void EndType(TElementContext& Context);
  void StartEnumeration(TElementContext& Context);
  void StartQuantity(TElementContext& Context);
  void StartDecimalQuantity(TElementContext& Context);
  void StartAlias(TElementContext& Context);
  void StartUnit(TElementContext& Context);
  void StartDataClassForwarded(TElementContext& Context);
  void StartDataClass(TElementContext& Context);
  void EndDataClass(TElementContext& Context);
  void StartVirtualMethod(TElementContext& Context);
  void StartField(TElementContext& Context);
  void StartFieldIndexed(TElementContext& Context);
  void StartConstant(TElementContext& Context);
  void StartVariable(TElementContext& Context);
  void EndVariables(TElementContext& Context);
  void StartParameter(TElementContext& Context);
  void StartRoutine(TElementContext& Context);
  void EndRoutine(TElementContext& Context);
  void StartImplementation(TElementContext& Context);
  void EndImplementation(TElementContext& Context);
  void StartLibraryInitialization(TElementContext& Context);
  void EndLibraryInitialization(TElementContext& Context);
  void StartLibraryFinalization(TElementContext& Context);
  void EndLibraryFinalization(TElementContext& Context);
  void StartProperty(TElementContext& Context);
  void EndProperty(TElementContext& Context);
  void StartPropertyParameter(TElementContext& Context);
  void StartGetter(TElementContext& Context);
  void StartSetter(TElementContext& Context);
  void EndAccessor(TElementContext& Context);
  void EnterAccessor(bool Getter, const UnicodeString& ValueName);
  TPropertyScope& CurrentPropertyScope();
  void StartCategoryDeclaration(TElementContext& Context);
  void EndCategoryDeclaration(TElementContext& Context);
  void StartCategoryTask(TElementContext& Context);
  void StartCategoryImport(TElementContext& Context);
  void StartTaskCategory(TElementContext& Context);
  void StartTask(TElementContext& Context);
  void EndTask(TElementContext& Context);
  void StartTaskPart(TElementContext& Context);
  void EndTaskPart(TElementContext& Context);
  TTaskProcessBlockScope* EnclosingTaskScope() const noexcept;
  void LeaveOpenPrivateItemsScope();
  TProcedureProcessBlockScope& CurrentRoutineScope();

  std::unique_ptr<TAttributeLists> FAttributes;
  std::unique_ptr<TValueStatusChecksItemRegister> FValueStatusChecksIndexer;
  std::vector<std::unique_ptr<TAbstractProcessItemXMLLoader>> FProcessItemXMLLoaders;
  std::vector<PDataObjectTypeRecord> FForwardedClassQueue;
  ILibraryServices* FLibraryServices;
  TStructuredTypeIdentifierRegistration* FStructuredTypeIdentifierRegistration;
  IRoutineRegistration* FRoutineRegistration;
  TComPtr<IProcessingStateControl> FProcessingStateControl;
  TComPtr<ITaskSelectionControl> FTaskSelectionControl;
  PTaskCategoryRecord FCategory = nullptr;
  IReportTargetRegister* FReportTargetRegister = nullptr;
  TScope* FScope = nullptr;
  TScope* FInitialScope = nullptr;
  TSubStateRecord FProcessingSubState;
  TSubStateRecord FProceduresSubstate;
  TDataClass* FDataClassType = nullptr;
  PDataObjectTypeRecord FDataClassTypeInfo = nullptr;
  bool FOptimizeExpressions = false;
};

// Fills a new process-block loader with its element loaders: the core ones here, the modules' in the
// initializer the application derives from it.
class IProcessBlockInitializer : public virtual IInterface {
  VESK_INTERFACE(IProcessBlockInitializer, "{4F2C8A61-9D3B-4E70-A5C8-1B6E0D27F935}")
 public:
  virtual void InitProcessBlockXMLLoader(TProcessBlockXMLLoader& Loader) = 0;
};

class TBasicProcessBlockInitializer : public TInterfacedObject, public IProcessBlockInitializer {
  VESK_CLASS(TBasicProcessBlockInitializer, TInterfacedObject)
  void InitProcessBlockXMLLoader(TProcessBlockXMLLoader& Loader) override { Loader.Init(); }
};

}  // namespace Vesk
