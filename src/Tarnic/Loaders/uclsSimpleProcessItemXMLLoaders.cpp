/*
 * Holds several small statement loaders and the enum registers that their attributes use. The
 * grouped loader passes its process block control to every loader it holds and initializes their
 * states in insertion order. Each of the other loaders declares one empty element through
 * EmptyStatement. At the start event, it reads the attribute handles stored during declaration and
 * adds one process item under the optional Condition. Breakpoint.CompileTime adds no item and acts
 * only while loading.
 */
#include "Tarnic/Loaders/uclsSimpleProcessItemXMLLoaders.h"

#include <csignal>

#include "Tarnic/Loaders/uclsLoaderElements.h"
#include "Tarnic/Loaders/ucstLoaderMessages.h"
#include "Tarnic/ProcessItems/uclsSuspendProcessItems.h"

VESK_ENUM_TYPEINFO(Vesk::TValueStatusCheckType, u"empty", u"dataloss", u"error")
VESK_ENUM_TYPEINFO(Vesk::TPercUseKind, u"OnlyValue", u"OnlyRelativeUncertainty", u"Both")

namespace Vesk {

using namespace LoaderElements;
using namespace LoaderMessages;

// ---- grouped loader -------------------------------------------------------------------------------

void TGroupedProcessItemXMLLoader::AddProcessItemXMLLoader(
    std::unique_ptr<TAbstractProcessItemXMLLoader> Loader) {
  // Loaders must be added before InitializeStates, since only the loaders held at that point get
  // states.
  FXMLLoaders.push_back(std::move(Loader));
}

void TGroupedProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  Init();
  for (auto& Loader : FXMLLoaders) {
    // The control is set before each loader declares its states, because the loaders' start events
    // call into it.
    Loader->SetProcessBlockControl(FProcessBlockControl);
    Loader->InitializeStates(H, Sub);
  }
}

void TGroupedProcessItemXMLLoader::SetProcessBlockControl(IProcessBlockControl* Value) {
  TAbstractProcessItemXMLLoader::SetProcessBlockControl(Value);
  // Keeps the held loaders in step when the control changes after they were added.
  for (auto& Loader : FXMLLoaders) Loader->SetProcessBlockControl(Value);
}

// ---- Execute --------------------------------------------------------------------------------------

void TExecuteStatementProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  TExecuteAttributes& A = FExecuteAttributes;
  EmptyStatement(H, u"Execute",
                 Attributes(H, std::pair{u"Statement", &A.Statement}, std::pair{u"Condition", &A.Condition}),
                 Sub, TElementEvent::Of<&TExecuteStatementProcessItemXMLLoader::Start>(this));
}

void TExecuteStatementProcessItemXMLLoader::Start(TElementContext& Context) {
  const TExecuteAttributes& A = FExecuteAttributes;
  // The statement read from the attribute is itself the process item; no wrapper is built.
  AddProcessItem(Context, A.Condition, GetStatementFromAttribute(Context, A.Statement, RequiredAttribute));
}

// ---- Pause ----------------------------------------------------------------------------------------

void TPauseXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  TPauseAttributes& A = FPauseAttributes;
  EmptyStatement(
      H, u"Pause",
      Attributes(H, std::pair{u"ExitCondition", &A.ExitCondition}, std::pair{u"Condition", &A.Condition}),
      Sub, TElementEvent::Of<&TPauseXMLLoader::Start>(this));
}

void TPauseXMLLoader::Start(TElementContext& Context) {
  const TPauseAttributes& A = FPauseAttributes;
  auto ExitCondition = GetValueProviderFromAttribute(Context, A.ExitCondition, bxBoolean, OptionalAttribute);
  IProcessFlowControl* FlowControl = nullptr;
  // Only a pause that can exit needs flow control, and the fcExit check raises SExitNotAllowed
  // where exiting is not permitted.
  if (ExitCondition) {
    FlowControl = FProcessBlockControl->GetProcessFlowControl();
    CheckCommand(FlowControl, fcExit, SExitNotAllowed);
  }
  // Without the host's events the pause could never end.
  if (!FProcessingStateControl) throw EXmlLoader(UnicodeString(SPauseNoProcessingState));
  // FlowControl stays null when no ExitCondition is given.
  auto Item = New<TPauseProcessItem>(std::move(ExitCondition), FProcessingStateControl, FlowControl);
  AddProcessItem(Context, A.Condition, Item.Get());
}

// ---- Free -----------------------------------------------------------------------------------------

void TFreeProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  TFreeAttributes& A = FFreeAttributes;
  EmptyStatement(H, u"Free",
                 Attributes(H, std::pair{u"Condition", &A.Condition}, std::pair{u"Expression", &A.Expression},
                            std::pair{u"Identifier", &A.Identifier}),
                 Sub, TElementEvent::Of<&TFreeProcessItemXMLLoader::Start>(this));
}

void TFreeProcessItemXMLLoader::Start(TElementContext& Context) {
  const TFreeAttributes& A = FFreeAttributes;
  auto Expression = GetValueProviderFromAttribute(Context, A.Expression, bxObject, OptionalAttribute);
  PPResultCache Identifier = GetLocalFromAttribute(Context, A.Identifier, OptionalAttribute);
  // Exactly one of Expression and Identifier is accepted: both present or both missing raises the
  // error.
  if (!Expression == !Identifier) throw EXmlLoader(UnicodeString(SFreeExpressionOrIdentifier));
  if (Expression)
    AddProcessItem(Context, A.Condition, New<TFreeProcessItemExpression>(std::move(Expression)).Get());
  else AddProcessItem(Context, A.Condition, New<TFreeProcessItemIdentifier>(Identifier).Get());
}

// ---- CreateDirectoryChangeObject ------------------------------------------------------------------

void TCreateDirectoryChangeObjectXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  TCreateDirectoryChangeObjectAttributes& A = FCreateDirectoryChangeObjectAttributes;
  EmptyStatement(
      H, u"CreateDirectoryChangeObject",
      Attributes(H, std::pair{u"Condition", &A.Condition}, std::pair{u"Directory", &A.Directory},
                 std::pair{u"WatchSubTree", &A.WatchSubTree}, std::pair{u"NotifyFilter", &A.NotifyFilter},
                 std::pair{u"HandleObjectIdentifier", &A.HandleObjectIdentifier}),
      Sub, TElementEvent::Of<&TCreateDirectoryChangeObjectXMLLoader::Start>(this));
}

void TCreateDirectoryChangeObjectXMLLoader::Start(TElementContext& Context) {
  const TCreateDirectoryChangeObjectAttributes& A = FCreateDirectoryChangeObjectAttributes;
  auto Directory = GetValueProviderFromAttribute(Context, A.Directory, bxUnicodeString, RequiredAttribute);
  auto WatchSubTree = GetValueProviderFromAttribute(Context, A.WatchSubTree, bxBoolean, RequiredAttribute);
  auto NotifyFilter = GetValueProviderFromAttribute(Context, A.NotifyFilter, bxUInt32, RequiredAttribute);
  // HandleObjectIdentifier must name a local, whose result cache is handed to the item.
  PPResultCache HandleObject = GetLocalFromAttribute(Context, A.HandleObjectIdentifier, RequiredAttribute);
  auto Item = New<TCreateDirectoryChangeObjectProcessItem>(std::move(Directory), std::move(WatchSubTree),
                                                           std::move(NotifyFilter), HandleObject);
  AddProcessItem(Context, A.Condition, Item.Get());
}

// ---- Breakpoint.CompileTime -----------------------------------------------------------------------

void TBreakpointCompileTimeProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  EmptyStatement(H, u"Breakpoint.CompileTime", NoAttributes(H), Sub,
                 TElementEvent::Of<&TBreakpointCompileTimeProcessItemXMLLoader::Start>(this));
}

// Acts at the element's start while loading and adds no process item.
void TBreakpointCompileTimeProcessItemXMLLoader::Start(TElementContext&) {
  // A trap without a tracer would end the process; a load without a debugger simply goes on.
  if (DebuggerAttached()) ::raise(SIGTRAP);
}

// ---- word registers -------------------------------------------------------------------------------

TValueStatusChecksItemRegister::TValueStatusChecksItemRegister()
    : TBaseEnumItemRegister(TypeInfo<TValueStatusCheckType>(), UnicodeString()) {}

void TValueStatusChecksItemRegister::AddToSet(void* SetValue, int64_t EnumValue) {
  // Ordinals 0 to 7 each set one bit of the one-byte set; for example, ordinal 2 sets bit 2, value
  // 4. Ordinals outside that range leave the set unchanged.
  if (EnumValue >= 0 && EnumValue <= 7) *static_cast<uint8_t*>(SetValue) |= uint8_t(1u << EnumValue);
}

TPercUseItemRegister::TPercUseItemRegister()
    : TBaseEnumItemRegister(TypeInfo<TPercUseKind>(), UnicodeString()) {}

// The ordinal from the register is stored directly as the enum value.
void TPercUseItemRegister::CopyToEnum(void* EnumValue, int64_t OrdValue) {
  *static_cast<TPercUseKind*>(EnumValue) = static_cast<TPercUseKind>(OrdValue);
}

}  // namespace Vesk
