// The base of every element loader and what the block being loaded offers it.
//
// A loader declares its elements on the state handler once (InitializeStates) and, in their start and
// end events, reads attributes through the methods below, builds process items and adds them to the
// block through IProcessBlockControl. Names and expressions are resolved in the innermost load-time
// scope open at that moment. The methods catch nothing: an exception ends the element's event and,
// through the state handler, the load, which wraps it with the file position.
#pragma once

#include <cstdint>

#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsTypeIdentifierRegistration.h"
#include "Tarnic/Loaders/uclsXMLScriptingScopes.h"
#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Tarnic/uclsScriptStackTrace.h"
#include "Utils/uintReporter.h"
#include "Xml/uclsXMLStateHandler.h"

namespace Vesk {

// The report targets of the file being loaded.
class IReportTargetRegister : public virtual IInterface {
  VESK_INTERFACE(IReportTargetRegister, "{0E6A5C3B-7D21-4B8F-9C40-6A2E1F8D3B57}")
 public:
  virtual int32_t GetTargetIndex(const UnicodeString& Identifier) = 0;
  virtual TComPtr<IMultiTargetReporter> GetReporter() = 0;
};

// What the block being loaded offers its element loaders. The implementer is not counted through it.
class IProcessBlockControl : public virtual IInterface {
  VESK_INTERFACE(IProcessBlockControl, "{8B3D1F60-2A94-4C7E-B5D1-0F6E3A9C2847}")
 public:
  // The current scope's identifier register.
  virtual TIdentifierRegister* GetIdentifierRegister() = 0;
  virtual void LeavePrivateItemsScope(bool SkipFinalize) = 0;
  // Declarations made until it is left stay local to the element.
  virtual void EnterPrivateItemsScope(TScopePrivateItems ScopePrivateItems) = 0;
  // Appends to the current item target; with stack info the item records its script position while
  // it runs.
  virtual void AddProcessItem(const TComPtr<IProcessItem>& ProcessItem,
                              PScriptStackInfoRecord ScriptStackInfo) = 0;
  virtual PPResultCache GetLocal(const UnicodeString& QualifiedIdentifier) = 0;
  virtual PPResultCache GetLocal(const UnicodeString& QualifiedIdentifier, PRegistrationBaseRecord& DT) = 0;
  virtual TCodeParser& GetCodeParser() = 0;
  // The text compiled as a statement.
  virtual TComPtr<IProcessItem> GetStatement(std::u16string_view Code) = 0;
  virtual int32_t GetReportTargetIndex(const UnicodeString& Identifier) = 0;
  virtual TComPtr<IMultiTargetReporter> GetReporter() = 0;
  virtual void EnterTempVariablesScope() = 0;
  // A fresh temporary slot of the current scope, not registered under a name.
  virtual PPResultCache GetTemporaryVariable() = 0;
  // A fresh temporary slot registered as a read-only local that accepts only sOk.
  virtual PPResultCache AddTempVariable(const UnicodeString& Identifier, PRegistrationBaseRecord TypeID) = 0;
  virtual void LeaveTempVariablesScope() = 0;
  // True when the element lies in an allowed part of a task (1 Init, 2 AfterInit, 4 Execute); raises
  // otherwise.
  virtual bool CheckTaskFase(uint8_t AllowedTaskParts) = 0;
  // A task by name; a task declared further down is accepted, names left open fail when the block ends.
  virtual PPTaskClassRecord TaskReference(const UnicodeString& Identifier) = 0;
  // A declared category of the current scope or an enclosing one.
  virtual PTaskCategoryRecord GetTaskCategory(const UnicodeString& Name) = 0;
  virtual ITaskManager* GetTaskManager() = 0;
  // As CheckTaskFase, then the task object of the enclosing task.
  virtual TTask* GetTaskForFase(uint8_t AllowedTaskParts) = 0;
  // Selector 0: a temporary of the enclosing task's scope, registered there as a read-only local.
  virtual PPResultCache AddTaskTempVariable(uint8_t Selector, const UnicodeString& Identifier,
                                            PRegistrationBaseRecord TypeID) = 0;
  // The text compiled as an expression with VType as the preferred type.
  virtual TComPtr<IValueProvider> GetExpressionValueProvider(std::u16string_view Code, TBaseType VType) = 0;
  virtual PUnit GetUnit(const UnicodeString& QualifiedIdentifier) = 0;
  virtual TComPtr<ICodeElementServices> GetEvaluatedCode(const UnicodeString& Code, TGrammarKind GrammarKind,
                                                         TElementService RequestedService) = 0;
  virtual TComPtr<ICodeElementServices> GetLocalProvider(const UnicodeString& QualifiedIdentifier) = 0;
  // What Break, Exit and the like act on at the current place.
  virtual IProcessFlowControl* GetProcessFlowControl() = 0;
  // The result slot of the enclosing function or getter; null where there is none.
  virtual PPResultCache GetResultRC(PRegistrationBaseRecord& VT) = 0;
  virtual TStructuredTypeIdentifierRegistration* GetStructuredTypeIdentifierRegistration() = 0;
  virtual TBaseType GetVType(PRegistrationBaseRecord TypeID, PUnitString& UnitString) = 0;
  virtual void LeaveProcessItemTargetScope() = 0;
  // Items added until it is left go into ProcessItemTarget (the body of a loop, a handler, a branch).
  virtual void EnterProcessItemTargetScope(const TComPtr<IProcessItemList>& ProcessItemTarget) = 0;
  // Saves Size bytes at SourcePointer (zeroing them when Clear) until LeaveBackupScope.
  virtual void EnterBackupScope(void* SourcePointer, int32_t Size, TReleaseProcedure ReleaseProcedure,
                                bool Clear) = 0;
  virtual void LeaveBackupScope(void* TargetPointer, int32_t Size) = 0;
  // Lives as long as the loaded block, which releases its references when freed.
  virtual void AddToRelease(const TComPtr<IReleaseReferences>& Item) = 0;
  // The block's one file selection manager, made on the first request; the block frees it.
  virtual TFileSelectionManager* GetFileSelectionManager() = 0;
  virtual TUnitString DecodeUnitDisplayString(const UnicodeString& UnitS, int32_t& Exponent) = 0;
};

class TAbstractProcessItemXMLLoader : public TObject {
  VESK_CLASS(TAbstractProcessItemXMLLoader, TObject)
  TAbstractProcessItemXMLLoader() = default;
  ~TAbstractProcessItemXMLLoader() override = default;

  virtual void SetProcessBlockControl(IProcessBlockControl* Value) { FProcessBlockControl = Value; }
  // Declares the loader's elements between ProcessingSubState's entry and exit.
  virtual void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) {}
  IProcessBlockControl* ProcessBlockControl() const noexcept { return FProcessBlockControl; }

 protected:
  // Each reader returns its empty value (null, -1, or the read's own code) when the attribute is absent
  // and absence is allowed.
  TComPtr<IValueProvider> GetValueProviderFromAttribute(TElementContext& Context, PXmlAttribute Attribute,
                                                        TBaseType VType, TRaiseErrorTypes RaiseErrorTypes);
  TAttributeReturnValue GetConstExpressionValueFromAttribute(TElementContext& Context,
                                                             PXmlAttribute Attribute, UnicodeString& Value,
                                                             TRaiseErrorTypes RaiseErrorTypes);
  TAttributeReturnValue GetConstExpressionValueFromAttribute(TElementContext& Context,
                                                             PXmlAttribute Attribute, bool& Value,
                                                             TRaiseErrorTypes RaiseErrorTypes);
  TAttributeReturnValue GetConstExpressionValueFromAttribute(TElementContext& Context,
                                                             PXmlAttribute Attribute, TUnitString& Value,
                                                             TRaiseErrorTypes RaiseErrorTypes);
  TAttributeReturnValue GetConstExpressionValueFromAttribute(TElementContext& Context,
                                                             PXmlAttribute Attribute, TDecimal& Value,
                                                             TRaiseErrorTypes RaiseErrorTypes);
  PRegistrationBaseRecord GetDataTypeInfoFromAttribute(TElementContext& Context, PXmlAttribute Attribute,
                                                       TRaiseErrorTypes RaiseErrorTypes);
  PPResultCache GetLocalFromAttribute(TElementContext& Context, PXmlAttribute Attribute,
                                      TRaiseErrorTypes RaiseErrorTypes);
  PPResultCache GetLocalFromAttribute(TElementContext& Context, PXmlAttribute Attribute,
                                      PRegistrationBaseRecord& DT, TRaiseErrorTypes RaiseErrorTypes);
  // How an element declares its output variable.
  PPResultCache GetTempVariableFromAttribute(TElementContext& Context, PXmlAttribute Attribute,
                                             PRegistrationBaseRecord TypeID,
                                             TRaiseErrorTypes RaiseErrorTypes);
  PPResultCache GetTempVariableFromAttributeDefault(TElementContext& Context, PXmlAttribute Attribute,
                                                    PRegistrationBaseRecord TypeID,
                                                    const UnicodeString& DefaultIdentifier);
  TComPtr<IProcessItem> GetStatementFromAttribute(TElementContext& Context, PXmlAttribute Attribute,
                                                  TRaiseErrorTypes RaiseErrorTypes);
  int32_t GetReportTargetFromAttribute(TElementContext& Context, PXmlAttribute Attribute,
                                       TRaiseErrorTypes RaiseErrorTypes);
  PUnit GetUnitFromAttribute(TElementContext& Context, PXmlAttribute Attribute,
                             TRaiseErrorTypes RaiseErrorTypes);
  // The element's file position, or null while the position trace is off.
  PScriptStackInfoRecord GetStackInfo(TElementContext& Context);
  // ConditionAttribute (may be null) is an optional Boolean expression: a conditional item takes it into
  // its own conditional view, another item is wrapped to run only when it holds.
  void AddProcessItem(TElementContext& Context, PXmlAttribute ConditionAttribute,
                      TBaseProcessItem* ProcessItem);
  void AddProcessItem(TElementContext& Context, PXmlAttribute ConditionAttribute,
                      const TComPtr<IProcessItem>& ProcessItem);

  IProcessBlockControl* FProcessBlockControl = nullptr;

 private:
  template <class T>
  TAttributeReturnValue ReadConstant(TElementContext& Context, PXmlAttribute Attribute, TBaseType VType,
                                     T& Value, TRaiseErrorTypes RaiseErrorTypes);
  void AddConditioned(TElementContext& Context, const TComPtr<IProcessItem>& Item);
};

}  // namespace Vesk
