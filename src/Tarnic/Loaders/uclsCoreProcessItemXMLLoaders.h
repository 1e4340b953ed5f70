// The loaders of the core statements: loops, blocks, exception handling, Choose and flow control. One
// loader object serves every occurrence of its elements; loaders that carry the item of an open outer
// element to its children save that field in a backup scope, so nested elements each see their own.
#pragma once

#include <vector>

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Tarnic/ProcessItems/uclsObjectUseProcessItems.h"
#include "Tarnic/uintProcessingStateControl.h"

namespace Vesk {

class TProcessBlockXMLLoader;

// Declares a variable of the current scope at load time; only its initial assignment is a statement.
class TVariableStatementProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TVariableStatementProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  explicit TVariableStatementProcessItemXMLLoader(TProcessBlockXMLLoader& ProcessBlockXMLLoader) noexcept
      : FProcessBlockXMLLoader(ProcessBlockXMLLoader) {}
  struct TVariableAttributes {
    PXmlAttribute Identifier = nullptr, TypeAttrib = nullptr, Init = nullptr, Condition = nullptr,
                  DisabledChecks = nullptr;
  };
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  TVariableAttributes FVariableAttributes;
  TProcessBlockXMLLoader& FProcessBlockXMLLoader;
};

class TForLoopProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TForLoopProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  struct TForLoopAttributes {
    PXmlAttribute Indexer = nullptr, From = nullptr, ToAttrib = nullptr, Reverse = nullptr;
  };
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  void End(TElementContext& Context);
  TForLoopAttributes FForLoopAttributes;
};

// WhileLoop and RepeatUntilLoop differ only in the item they build.
template <class TLoopItem>
class TConditionalLoopProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TConditionalLoopProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  explicit TConditionalLoopProcessItemXMLLoader(const char16_t* ElementName) noexcept
      : FElementName(ElementName) {}
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  void End(TElementContext& Context);
  const char16_t* FElementName;
  PXmlAttribute FExpression = nullptr;
};

class TWhileLoopProcessItemXMLLoader : public TConditionalLoopProcessItemXMLLoader<TWhileLoopProcessItem> {
  VESK_CLASS(TWhileLoopProcessItemXMLLoader, TConditionalLoopProcessItemXMLLoader<TWhileLoopProcessItem>)
  TWhileLoopProcessItemXMLLoader() noexcept : TConditionalLoopProcessItemXMLLoader(u"WhileLoop") {}
};

class TRepeatProcessItemXMLLoader : public TConditionalLoopProcessItemXMLLoader<TRepeatUntilLoopProcessItem> {
  VESK_CLASS(TRepeatProcessItemXMLLoader, TConditionalLoopProcessItemXMLLoader<TRepeatUntilLoopProcessItem>)
  TRepeatProcessItemXMLLoader() noexcept : TConditionalLoopProcessItemXMLLoader(u"RepeatUntilLoop") {}
};

// ConditionalBlock (condition attribute Expression) and Block (Condition).
class TConditionalBlockProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TConditionalBlockProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  struct TConditionalBlockAttributes {
    PXmlAttribute Expression = nullptr;
  };
  struct TBlockAttributes {
    PXmlAttribute Condition = nullptr;
  };
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  void End(TElementContext& Context);
  TConditionalBlockAttributes FConditionalBlockAttributes;
  TBlockAttributes FBlockAttributes;
};

class TChooseProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TChooseProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  struct TWhenAttributes {
    PXmlAttribute Expression = nullptr;
  };
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  void End(TElementContext& Context);
  void StartWhen(TElementContext& Context);
  void StartOtherwise(TElementContext& Context);
  void EndPart(TElementContext& Context);
  TWhenAttributes FWhenAttributes;
  TChooseProcessItem* FProcessItem = nullptr;  // not counted: the block holds the item
};

class TTryFinallyProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TTryFinallyProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  void End(TElementContext& Context);
  void StartTry(TElementContext& Context);
  void StartFinally(TElementContext& Context);
  void EndPart(TElementContext& Context);
  TTryFinallyProcessItem* FProcessItem = nullptr;  // not counted: the block holds the item
};

class TTryExceptProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TTryExceptProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  struct TOnAttributes {
    PXmlAttribute Identifier = nullptr, ClassType = nullptr;
  };
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  void End(TElementContext& Context);
  void StartTry(TElementContext& Context);
  void EndTry(TElementContext& Context);
  void StartOn(TElementContext& Context);
  void StartOtherwise(TElementContext& Context);
  void EndHandler(TElementContext& Context);
  TOnAttributes FOnAttributes;
  TTryExceptProcessItem* FProcessItem = nullptr;  // not counted: the block holds the item
};

class TRaiseProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TRaiseProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  struct TRaiseAttributes {
    PXmlAttribute Condition = nullptr, Expression = nullptr;
  };
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  TRaiseAttributes FRaiseAttributes;
};

class TBreakpointProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TBreakpointProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  struct TBreakpointAttributes {
    PXmlAttribute Condition = nullptr;
  };
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  TBreakpointAttributes FBreakpointAttributes;
};

// Break, Continue, Retry, Exit and ExitOnAbortRequest; whether each is allowed is decided by the flow
// control of the place where it stands, at load time.
class TFlowControlXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TFlowControlXMLLoader, TAbstractProcessItemXMLLoader)
  explicit TFlowControlXMLLoader(TComPtr<IProcessingStateControl> ProcessingStateControl)
      : FProcessingStateControl(std::move(ProcessingStateControl)) {}
  struct TConditionAttributes {
    PXmlAttribute Condition = nullptr;
  };
  using TBreakAttributes = TConditionAttributes;
  using TContinueAttributes = TConditionAttributes;
  using TRetryAttributes = TConditionAttributes;
  using TExitOnAbortRequestAttributes = TConditionAttributes;
  struct TExitAttributes {
    PXmlAttribute Condition = nullptr, Result = nullptr;
  };
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  // The data of Break, Continue and Retry: the command and its attributes.
  struct TCommand {
    TFlowControl Command;
    const char16_t* NotAllowed;
    TConditionAttributes* Attributes;
  };
  void StartCommand(TElementContext& Context);
  void StartExit(TElementContext& Context);
  void StartExitOnAbortRequest(TElementContext& Context);
  TBreakAttributes FBreakAttributes;
  TContinueAttributes FContinueAttributes;
  TExitAttributes FExitAttributes;
  TExitOnAbortRequestAttributes FExitOnAbortRequestAttributes;
  TComPtr<IProcessingStateControl> FProcessingStateControl;
  TRetryAttributes FRetryAttributes;
  TCommand FCommands[3] = {{fcBreak, nullptr, nullptr}, {fcContinue, nullptr, nullptr}, {fcRetry, nullptr, nullptr}};
};

class TStringLoopProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TStringLoopProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  struct TStringLoopAttributes {
    PXmlAttribute Ansi = nullptr, StringValue = nullptr, CharacterIdentifier = nullptr,
                  OrdinalIdentifier = nullptr;
  };
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  void End(TElementContext& Context);
  TStringLoopAttributes FStringLoopAttributes;
};

class TFlagsLoopProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TFlagsLoopProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  struct TFlagsLoopAttributes {
    PXmlAttribute Flags = nullptr, OrdinalIdentifier = nullptr;
  };
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  void End(TElementContext& Context);
  TFlagsLoopAttributes FFlagsLoopAttributes;
};

// The Case item is added at the end of its element, once every branch is known and the lookup form can
// be chosen.
class TCaseProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TCaseProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  struct TCaseAttributes {
    PXmlAttribute Expression = nullptr, Optimalisation = nullptr, OrdinalType = nullptr;
  };
  struct TOnAttributes {
    PXmlAttribute Select = nullptr;
  };
  struct TCaseStackRecord {
    TCaseProcessItem* RecProcessItem;  // held by FOpenItems until the element ends
    PScriptStackInfoRecord RecScriptStackInfo;
    TCaseOptimalisationKind RecOptimalisationKind;
    TOrdinalKind RecOrdinalKind;
  };
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  void End(TElementContext& Context);
  void StartOn(TElementContext& Context);
  void StartOtherwise(TElementContext& Context);
  void EndPart(TElementContext& Context);
  TCaseAttributes FCaseAttributes;
  TOnAttributes FOnAttributes;
  TCaseStackRecord FCaseStackRecord{};
  // The items of the open Case elements; a load that fails leaves its own behind until the next one.
  std::vector<TComPtr<TCaseProcessItem>> FOpenItems;
};

// A block with a register of its own and aliases to names of the enclosing scope.
class TScopeXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TScopeXMLLoader, TAbstractProcessItemXMLLoader)
  struct TAliasAttributes {
    PXmlAttribute Identifier = nullptr, RefersTo = nullptr;
  };
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  void End(TElementContext& Context);
  void StartAlias(TElementContext& Context);
  TAliasAttributes FAliasAttributes;
  TIdentifierRegister* FOuterScopeIdentifierRegister = nullptr;
};

// What Object.Use and the Object elements of Objects.Use share: an object checked against a class (or a
// class declared by a script) and bound to a variable.
class TObjectBindingXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TObjectBindingXMLLoader, TAbstractProcessItemXMLLoader)

 protected:
  struct TObjectAttributes {
    PXmlAttribute LocalVariable = nullptr, TypeAttrib = nullptr, Identifier = nullptr, Expression = nullptr;
  };
  struct TBinding {
    TComPtr<IValueProvider> Object;
    PPResultCache Variable = nullptr;
    TClass Class = nullptr;            // for a class
    TDataClass* DataClass = nullptr;  // for a class declared by a script
  };
  static void DeclareObjectAttributes(TXMLStateHandler& H, TXmlAttributeList& L, TObjectAttributes& A);
  TBinding ReadBinding(TElementContext& Context, const TObjectAttributes& A);
};

class TObjectUseProcessItemXMLLoader : public TObjectBindingXMLLoader {
  VESK_CLASS(TObjectUseProcessItemXMLLoader, TObjectBindingXMLLoader)
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  void End(TElementContext& Context);
  PXmlAttribute FCondition = nullptr;
  TObjectAttributes FObjectUseAttributes;
};

class TObjectsUseProcessItemXMLLoader : public TObjectBindingXMLLoader {
  VESK_CLASS(TObjectsUseProcessItemXMLLoader, TObjectBindingXMLLoader)
  struct TObjectsUseAttributes {
    PXmlAttribute Condition = nullptr;
  };
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  void Start(TElementContext& Context);
  void End(TElementContext& Context);
  void StartObject(TElementContext& Context);
  void StartBlock(TElementContext& Context);
  void EndBlock(TElementContext& Context);
  TObjectAttributes FObjectAttributes;
  TObjectsUseAttributes FObjectsUseAttributes;
  TObjectsUseProcessItem* FProcessItem = nullptr;  // not counted: the block holds the item
};

}  // namespace Vesk
