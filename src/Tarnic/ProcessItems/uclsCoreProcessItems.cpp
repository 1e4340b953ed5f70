/*
 * Implements the acquire-error helpers and the core statements: the condition test of the
 * conditional view, growth and flow state of item lists, flow-control routing of blocks, and
 * Choose. A flow command travels upwards. A list records the state mapped from the command and
 * passes the command to its parent, whose CheckFlowControl and ExecuteFlowControl decide whether
 * it is allowed and where it stops.
 */
#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"

#include "CodeEval/uclsExceptions.h"
#include "CodeEval/uclsOperatorClasses.h"
#include "CodeEval/ucstExpressionObjectsMessages.h"
#include "Platform/Core/SysUtils.h"
#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

using namespace TarnicMessages;

void RaiseAcquireError(const TObject* ProcessItem, std::u16string_view Name) {
  // A note of an operator without a routine belongs to this failure or to none: it must not name a
  // later one.
  DiscardOperatorPairFailure();
  throw EXmlProcessItem(SErrorAcquiring, {ProcessItem->ClassName(), UnicodeString(Name)});
}

void RaiseAcquireError(const TObject* ProcessItem, std::u16string_view Name, IValueProvider& Provider,
                       TBaseType Wanted, TProviderResult Result) {
  // When a failure note can be taken for Result, its reason becomes the message and the type names
  // are not given.
  if (UnicodeString Reason; TakeFailureNote(Result, Reason))
    throw EXmlProcessItem(SErrorAcquiringBecause, {ProcessItem->ClassName(), UnicodeString(Name), Reason});
  const TBaseType Has = Provider.GetVType();
  // Only a conversion failure between two different types, with a definite wanted type, names both
  // types. For example, eprConvertError for a string asked as bxBoolean gives SErrorConverting,
  // but the same result with Wanted bxVariant falls back to the plain acquire error.
  if (Result != eprConvertError || Has == Wanted || Wanted == bxVariant) RaiseAcquireError(ProcessItem, Name);
  throw EXmlProcessItem(SErrorConverting, {ProcessItem->ClassName(), UnicodeString(Name),
                                           TypeDescription(Has), TypeDescription(Wanted)});
}

void CheckLiveObject(const TObject* ProcessItem, const TObject* Object) {
  // Nil passes; only a non-nil pointer that is not a live object fails.
  if (Object && !TObject::IsLiveObject(Object))
    throw CodeEval::ESelfReference(CodeEval::SInstanceNotAssigned, {ProcessItem->ClassName()});
}

TObject* AcquireObject(const TObject* ProcessItem, std::u16string_view Name, IValueProvider& Provider) {
  TObject* Object = nullptr;
  AcquireValue(ProcessItem, Name, Provider, Object);
  CheckLiveObject(ProcessItem, Object);
  return Object;
}

// ---- bases ----------------------------------------------------------------------------------------

TComPtr<IProcessItem> TBaseConditionalProcessItem::ProcessItemInt(
    const TComPtr<IValueProvider>& ConditionVP) {
  // Without a condition the statement itself is added. With one, the condition is kept and the
  // view is returned, whose Execute runs ExecuteConditional; the view counts through this object.
  if (!ConditionVP) return TComPtr<IProcessItem>(static_cast<IProcessItem*>(this));
  FConditionVP = ConditionVP;
  return TComPtr<IProcessItem>(&FConditionalView);
}

void TBaseConditionalProcessItem::ExecuteConditional() {
  bool Value = false;
  // Anything but sOk fails, even a value delivered with a lossy string conversion.
  if (const TProviderResult R = FConditionVP->GetValue(Value); R != sOk)
    RaiseAcquireError(this, SCondition, *FConditionVP, bxBoolean, R);
  if (Value) InternalExecute();
}

void TMakeConditionalProcessItem::Execute() {
  bool Value = false;
  if (const TProviderResult R = FConditionVP->GetValue(Value); R != sOk)
    RaiseAcquireError(this, SCondition, *FConditionVP, bxBoolean, R);
  if (Value) FProcessItem->Execute();
}

// ---- item lists -----------------------------------------------------------------------------------

void TProcessItemList::AddItem(const TComPtr<IProcessItem>& Item) {
  // Grows by eight slots at a time. For example, the ninth AddItem on an 8-slot array resizes it
  // to 16, and the slots from FCount upwards stay null.
  if (FCount == Capacity()) FProcessItemArray.resize(static_cast<std::size_t>(FCount) + 8);
  FProcessItemArray[static_cast<std::size_t>(FCount)] = Item;
  ++FCount;
}

void TProcessItemList::CheckFlowControl(TFlowControl Command, bool& Allowed) {
  if (FProcessFlowControl) FProcessFlowControl->CheckFlowControl(Command, Allowed);
}

void TProcessItemList::ExecuteFlowControl(TFlowControl Command) {
  // A pending Exit wins over every later command.
  if (FExecuteKind == ekBreakExit) return;
  // cFlowControlExecuteKind is indexed by the command, so its order must match the order of
  // TFlowControl.
  FExecuteKind = cFlowControlExecuteKind[Command];
  if (FProcessFlowControl) FProcessFlowControl->ExecuteFlowControl(Command);
}

void TProcessItemList::ReleaseReferences() noexcept {
  // Moved out first: releasing an item may reach this list again.
  std::vector<TComPtr<IProcessItem>> Items = std::move(FProcessItemArray);
  // Items still holds the references and releases them when the function returns, after the list
  // is already empty and has no parent.
  FProcessItemArray.clear();
  FCount = 0;
  FProcessFlowControl = nullptr;
}

void TProcessBlockItemList::CheckFlowControl(TFlowControl Command, bool& Allowed) {
  // Every other command keeps the Allowed the caller passed in, since there is no parent to ask.
  if (Command == fcExit) Allowed = true;
}

// ---- blocks and flow-control statements -----------------------------------------------------------

void TAbstractFlowControlProcessItem::CheckFlowControl(TFlowControl Command, bool& Allowed) {
  if (FProcessFlowControl) FProcessFlowControl->CheckFlowControl(Command, Allowed);
}

void TAbstractFlowControlProcessItem::ExecuteFlowControl(TFlowControl Command) {
  if (FProcessFlowControl) FProcessFlowControl->ExecuteFlowControl(Command);
}

void TExitWithResultProcessItem::InternalExecute() {
  FAssignmentPI->Execute();
  FFlowControl->ExecuteFlowControl(fcExit);
}

TBlockProcessItem::TBlockProcessItem(IProcessFlowControl* ProcessFlowControl)
    : FInnerProcessItems(New<TOwnedProcessItemList>(ProcessFlowControl)) {}

TConditionalBlockProcessItem::TConditionalBlockProcessItem(IProcessFlowControl* ProcessFlowControl)
    : FInnerProcessItems(New<TOwnedProcessItemList>(ProcessFlowControl)) {}

TBaseConditionalBlockProcessItem::TBaseConditionalBlockProcessItem(IProcessFlowControl* ProcessFlowControl)
    : FInnerProcessItems(New<TOwnedProcessItemList>(ProcessFlowControl)) {}

TConditionalBreakableBlockProcessItem::TConditionalBreakableBlockProcessItem(
    IProcessFlowControl* ProcessFlowControl)
    : FInnerProcessItems(New<TOwnedProcessItemList>(this)), FProcessFlowControl(ProcessFlowControl) {}

void TConditionalBreakableBlockProcessItem::CheckFlowControl(TFlowControl Command, bool& Allowed) {
  switch (Command) {
    case fcBreak:
    case fcContinue: Allowed = true; break;
    case fcExit:
    case fcReRaiseException:
      if (FProcessFlowControl) FProcessFlowControl->CheckFlowControl(Command, Allowed);
      break;
    // Retry leaves Allowed unchanged, which refuses it unless the caller preset true.
    case fcRetry: break;
  }
}

void TConditionalBreakableBlockProcessItem::ExecuteFlowControl(TFlowControl Command) {
  // Break and Continue need nothing here: the inner list has already stopped with their state, and
  // the block simply returns.
  if ((Command == fcExit || Command == fcReRaiseException) && FProcessFlowControl)
    FProcessFlowControl->ExecuteFlowControl(Command);
}

// ---- Choose ---------------------------------------------------------------------------------------

IProcessItemList* TChooseProcessItem::AddWhen(TComPtr<IValueProvider> AConditionValueProvider) {
  TComPtr<TProcessItemList> List = New<TProcessItemList>(FProcessFlowControl);
  FWhenRecordArray.push_back({std::move(AConditionValueProvider), List});
  return List.Get();
}

IProcessItemList* TChooseProcessItem::OtherwiseProcessItems() {
  // Created on first use, so a Choose without Otherwise has no list to run.
  if (!FOtherwiseProcessItems) FOtherwiseProcessItems = New<TOwnedProcessItemList>(FProcessFlowControl);
  return FOtherwiseProcessItems.Get();
}

void TChooseProcessItem::InternalExecute() {
  for (const TWhenRecord& When : FWhenRecordArray) {
    bool Value = false;
    // Any result but sOk fails with a message of its own rather than the acquire error. The first
    // When that is true runs its list and ends the statement.
    if (When.RecConditionValueProvider->GetValue(Value) != sOk)
      throw EXmlProcessItem(SErrorAcquiringWhenCondition, {ClassName()});
    if (Value) {
      When.RecProcessList->ExecuteItems();
      return;
    }
  }
  // Runs only when no When condition was true, and only if an Otherwise list was created.
  if (FOtherwiseProcessItems) FOtherwiseProcessItems->ExecuteItems();
}

}  // namespace Vesk
