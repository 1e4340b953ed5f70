/*
 * Registers the XML states and load events of the core script statements: loops, conditional
 * blocks, Choose, TryFinally, TryExcept, Raise, Breakpoint, flow-control commands, Case, Scope
 * with aliases, Object.Use, Objects.Use and Variable. Each InitializeStates declares an element's
 * attributes and its transitions out of the processing sub-state. At load time a Start event
 * builds a process item and adds it to the current target, under the element's Condition where it
 * has one. For a body it then enters a target scope so that nested statements go into the item's
 * list, and the matching End event leaves that scope. Loaders whose parts need the item keep it in
 * a field guarded by a backup scope, so elements of one kind can nest. Loop, handler and binding
 * variables are declared inside a private items scope, which is left after the body's target
 * scope.
 */
#include "Tarnic/Loaders/uclsCoreProcessItemXMLLoaders.h"

#include "CodeEval/uclsExpressionObjects.h"
#include "Tarnic/Loaders/uclsLoaderElements.h"
#include "Tarnic/Loaders/uclsProcessBlockXMLLoader.h"
#include "Tarnic/Loaders/ucstLoaderMessages.h"
#include "Tarnic/ProcessItems/uclsSuspendProcessItems.h"

namespace Vesk {

using namespace LoaderElements;
using namespace LoaderMessages;

// ---- ForLoop --------------------------------------------------------------------------------------

void TForLoopProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  TForLoopAttributes& A = FForLoopAttributes;
  BodyStatement(H, u"ForLoop",
                Attributes(H, std::pair{u"Indexer", &A.Indexer}, std::pair{u"From", &A.From},
                           std::pair{u"To", &A.ToAttrib}, std::pair{u"Reverse", &A.Reverse}),
                Sub, TElementEvent::Of<&TForLoopProcessItemXMLLoader::Start>(this),
                TElementEvent::Of<&TForLoopProcessItemXMLLoader::End>(this));
}

// The order of steps matters. The private scope is entered first and the indexer declared next,
// and only then are From and To parsed. The target scope comes last, so End can leave the scopes
// in the reverse order.
void TForLoopProcessItemXMLLoader::Start(TElementContext& Context) {
  const TForLoopAttributes& A = FForLoopAttributes;
  // The loop variable and the names of the body belong to the loop; From and To see the variable.
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
  // The indexer is a new Int32 temporary variable. Its name is required, and it is visible to the
  // body and to the From and To expressions.
  PPResultCache Indexer = GetTempVariableFromAttribute(
      Context, A.Indexer, FProcessBlockControl->GetStructuredTypeIdentifierRegistration()->GetBaseTypeType(bxInt32),
      RequiredAttribute);
  auto From = GetValueProviderFromAttribute(Context, A.From, bxInt32, RequiredAttribute);
  auto To = GetValueProviderFromAttribute(Context, A.ToAttrib, bxInt32, RequiredAttribute);
  // Reverse is false when the attribute is absent. Its value chooses the reverse or forward loop
  // class, and both take the same bounds and indexer.
  bool Reverse = false;
  Context.AttributeValue(A.Reverse, Reverse, OptionalAttribute);
  IProcessFlowControl* FlowControl = FProcessBlockControl->GetProcessFlowControl();
  TComPtr<TAbstractForLoopProcessItem> Item;
  if (Reverse) Item = New<TForReverseLoopProcessItem>(FlowControl, std::move(From), std::move(To), Indexer);
  else Item = New<TForLoopProcessItem>(FlowControl, std::move(From), std::move(To), Indexer);
  IProcessItemList* Body = Item->InnerProcessItems();
  // ForLoop declares no Condition attribute, so no condition handle is passed. Body was fetched
  // from the item beforehand so that the target scope can be pointed at it.
  AddProcessItem(Context, nullptr, Item.Get());
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Body));
}

// The target scope is left before the private scope, the reverse of the order in which Start
// entered them.
void TForLoopProcessItemXMLLoader::End(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
  FProcessBlockControl->LeavePrivateItemsScope(false);
}

// ---- WhileLoop, RepeatUntilLoop -------------------------------------------------------------------

template <class TLoopItem>
void TConditionalLoopProcessItemXMLLoader<TLoopItem>::InitializeStates(TXMLStateHandler& H,
                                                                       TSubStateRecord& Sub) {
  // FElementName is set per instantiation, and it is the only difference in the states registered
  // for the While and RepeatUntil loaders.
  BodyStatement(H, FElementName, Attributes(H, std::pair{u"Expression", &FExpression}), Sub,
                TElementEvent::Of<&TConditionalLoopProcessItemXMLLoader::Start>(this),
                TElementEvent::Of<&TConditionalLoopProcessItemXMLLoader::End>(this));
}

template <class TLoopItem>
void TConditionalLoopProcessItemXMLLoader<TLoopItem>::Start(TElementContext& Context) {
  // The Expression text is required. GetExpressionValueProvider turns it into a value provider
  // that prefers Boolean, and that provider becomes the loop item's condition.
  UnicodeString Text;
  Context.AttributeValue(FExpression, Text, RequiredAttribute);
  auto Condition = FProcessBlockControl->GetExpressionValueProvider(Text, bxBoolean);
  auto Item = New<TLoopItem>(FProcessBlockControl->GetProcessFlowControl(), std::move(Condition));
  IProcessItemList* Body = Item->InnerProcessItems();
  AddProcessItem(Context, nullptr, Item.Get());
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Body));
}

template <class TLoopItem>
void TConditionalLoopProcessItemXMLLoader<TLoopItem>::End(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
}

// The template's member definitions live only in this file. These two explicit instantiations are
// what make the While and RepeatUntil loaders usable elsewhere, and a further loop item type would
// need its own line here.
template class TConditionalLoopProcessItemXMLLoader<TWhileLoopProcessItem>;
template class TConditionalLoopProcessItemXMLLoader<TRepeatUntilLoopProcessItem>;

// ---- ConditionalBlock, Block ----------------------------------------------------------------------

void TConditionalBlockProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  const auto Start = TElementEvent::Of<&TConditionalBlockProcessItemXMLLoader::Start>(this);
  const auto End = TElementEvent::Of<&TConditionalBlockProcessItemXMLLoader::End>(this);
  // The event data is the address of the handle field rather than its value. Start reads the
  // handle through this address at load time, after Attributes has stored it.
  BodyStatement(H, u"ConditionalBlock",
                Attributes(H, std::pair{u"Expression", &FConditionalBlockAttributes.Expression}), Sub, Start,
                End, &FConditionalBlockAttributes.Expression);
  BodyStatement(H, u"Block", Attributes(H, std::pair{u"Condition", &FBlockAttributes.Condition}), Sub, Start,
                End, &FBlockAttributes.Condition);
}

void TConditionalBlockProcessItemXMLLoader::Start(TElementContext& Context) {
  // Both elements share the events; each carries the handle of its own condition attribute.
  const PXmlAttribute Condition = *static_cast<const PXmlAttribute*>(Context.Data());
  auto Item = New<TConditionalBlockProcessItem>(FProcessBlockControl->GetProcessFlowControl());
  IProcessItemList* Body = Item->InnerProcessItems();
  // The element's own attribute, Expression for ConditionalBlock or Condition for Block, becomes
  // the item's condition when it is added.
  AddProcessItem(Context, Condition, Item.Get());
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Body));
}

void TConditionalBlockProcessItemXMLLoader::End(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
}

// ---- Choose ---------------------------------------------------------------------------------------

void TChooseProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  TXmlAttributeList None = NoAttributes(H);
  PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
  H.ElementTransition(NsScript, u"Choose"_us, None, Sub.RecEntry, To, Entry, Exit,
                      TElementEvent::Of<&TChooseProcessItemXMLLoader::Start>(this),
                      TElementEvent::Of<&TChooseProcessItemXMLLoader::End>(this), {}, nullptr);
  const auto EndPart = TElementEvent::Of<&TChooseProcessItemXMLLoader::EndPart>(this);
  // When starts at Choose's entry state. BodyPart, given no target state, returns the state after
  // the repeated Whens, and Otherwise begins from that state.
  PXMLState AfterWhen =
      BodyPart(H, u"When", Attributes(H, std::pair{u"Expression", &FWhenAttributes.Expression}), Entry, nullptr,
               Sub, TElementEvent::Of<&TChooseProcessItemXMLLoader::StartWhen>(this), EndPart,
               {opOptional, opRepeating});
  // Both When and Otherwise are marked optional. Otherwise may appear at most once and must come
  // after every When.
  BodyPart(H, u"Otherwise", NoAttributes(H), AfterWhen, Exit, Sub,
           TElementEvent::Of<&TChooseProcessItemXMLLoader::StartOtherwise>(this), EndPart, {opOptional});
}

void TChooseProcessItemXMLLoader::Start(TElementContext& Context) {
  // The current Choose is saved before FProcessItem is replaced. A Choose nested in a When or
  // Otherwise body thus gets its outer item back at End.
  FProcessBlockControl->EnterBackupScope(&FProcessItem, sizeof FProcessItem, {}, false);
  auto Item = New<TChooseProcessItem>(FProcessBlockControl->GetProcessFlowControl());
  FProcessItem = Item.Get();
  AddProcessItem(Context, nullptr, Item.Get());
}

void TChooseProcessItemXMLLoader::End(TElementContext&) {
  FProcessBlockControl->LeaveBackupScope(&FProcessItem, sizeof FProcessItem);
}

void TChooseProcessItemXMLLoader::StartWhen(TElementContext& Context) {
  // Each When needs a Boolean Expression. AddWhen returns the list for that branch, and the
  // branch's statements load into it until EndPart.
  auto Condition = GetValueProviderFromAttribute(Context, FWhenAttributes.Expression, bxBoolean, RequiredAttribute);
  FProcessBlockControl->EnterProcessItemTargetScope(Target(FProcessItem->AddWhen(std::move(Condition))));
}

void TChooseProcessItemXMLLoader::StartOtherwise(TElementContext&) {
  FProcessBlockControl->EnterProcessItemTargetScope(Target(FProcessItem->OtherwiseProcessItems()));
}

void TChooseProcessItemXMLLoader::EndPart(TElementContext&) { FProcessBlockControl->LeaveProcessItemTargetScope(); }

// ---- TryFinally -----------------------------------------------------------------------------------

void TTryFinallyProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  TXmlAttributeList None = NoAttributes(H);
  PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
  H.ElementTransition(NsScript, u"TryFinally"_us, None, Sub.RecEntry, To, Entry, Exit,
                      TElementEvent::Of<&TTryFinallyProcessItemXMLLoader::Start>(this),
                      TElementEvent::Of<&TTryFinallyProcessItemXMLLoader::End>(this), {}, nullptr);
  const auto EndPart = TElementEvent::Of<&TTryFinallyProcessItemXMLLoader::EndPart>(this);
  // Try and Finally carry no options, so each appears exactly once, Try first. Each part points
  // the target scope at its own list of the item.
  PXMLState AfterTry = BodyPart(H, u"Try", NoAttributes(H), Entry, nullptr, Sub,
                                TElementEvent::Of<&TTryFinallyProcessItemXMLLoader::StartTry>(this), EndPart, {});
  BodyPart(H, u"Finally", NoAttributes(H), AfterTry, Exit, Sub,
           TElementEvent::Of<&TTryFinallyProcessItemXMLLoader::StartFinally>(this), EndPart, {});
}

void TTryFinallyProcessItemXMLLoader::Start(TElementContext& Context) {
  // The item is backed up as in Choose, so try statements can nest inside either part.
  FProcessBlockControl->EnterBackupScope(&FProcessItem, sizeof FProcessItem, {}, false);
  auto Item = New<TTryFinallyProcessItem>(FProcessBlockControl->GetProcessFlowControl());
  FProcessItem = Item.Get();
  AddProcessItem(Context, nullptr, Item.Get());
}

void TTryFinallyProcessItemXMLLoader::End(TElementContext&) {
  FProcessBlockControl->LeaveBackupScope(&FProcessItem, sizeof FProcessItem);
}

void TTryFinallyProcessItemXMLLoader::StartTry(TElementContext&) {
  FProcessBlockControl->EnterProcessItemTargetScope(Target(FProcessItem->TryProcessItems()));
}

void TTryFinallyProcessItemXMLLoader::StartFinally(TElementContext&) {
  FProcessBlockControl->EnterProcessItemTargetScope(Target(FProcessItem->FinallyProcessItems()));
}

void TTryFinallyProcessItemXMLLoader::EndPart(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
}

// ---- TryExcept ------------------------------------------------------------------------------------

void TTryExceptProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  TXmlAttributeList None = NoAttributes(H);
  PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
  H.ElementTransition(NsScript, u"TryExcept"_us, None, Sub.RecEntry, To, Entry, Exit,
                      TElementEvent::Of<&TTryExceptProcessItemXMLLoader::Start>(this),
                      TElementEvent::Of<&TTryExceptProcessItemXMLLoader::End>(this), {}, nullptr);
  // EndTry only leaves the target scope. The On and Otherwise handlers use EndHandler instead,
  // because they also leave a private scope.
  PXMLState AfterTry = BodyPart(H, u"Try", NoAttributes(H), Entry, nullptr, Sub,
                                TElementEvent::Of<&TTryExceptProcessItemXMLLoader::StartTry>(this),
                                TElementEvent::Of<&TTryExceptProcessItemXMLLoader::EndTry>(this), {});
  PXMLState ExceptTo = Exit, ExceptEntry = nullptr, ExceptExit = nullptr;
  // Except has no attributes and no events. It only groups the handlers between the end of Try and
  // the TryExcept's exit state.
  H.ElementTransition(NsScript, u"Except"_us, None, AfterTry, ExceptTo, ExceptEntry, ExceptExit, {},
                      {}, {}, nullptr);
  const auto EndHandler = TElementEvent::Of<&TTryExceptProcessItemXMLLoader::EndHandler>(this);
  // The handlers are optional. There can be any number of On elements, followed by at most one
  // Otherwise.
  PXMLState AfterOn = BodyPart(H, u"On",
                               Attributes(H, std::pair{u"Identifier", &FOnAttributes.Identifier},
                                          std::pair{u"ClassType", &FOnAttributes.ClassType}),
                               ExceptEntry, nullptr, Sub, TElementEvent::Of<&TTryExceptProcessItemXMLLoader::StartOn>(this),
                               EndHandler, {opOptional, opRepeating});
  BodyPart(H, u"Otherwise", NoAttributes(H), AfterOn, ExceptExit, Sub,
           TElementEvent::Of<&TTryExceptProcessItemXMLLoader::StartOtherwise>(this), EndHandler, {opOptional});
}

void TTryExceptProcessItemXMLLoader::Start(TElementContext& Context) {
  FProcessBlockControl->EnterBackupScope(&FProcessItem, sizeof FProcessItem, {}, false);
  auto Item = New<TTryExceptProcessItem>(FProcessBlockControl->GetProcessFlowControl());
  FProcessItem = Item.Get();
  AddProcessItem(Context, nullptr, Item.Get());
}

void TTryExceptProcessItemXMLLoader::End(TElementContext&) {
  FProcessBlockControl->LeaveBackupScope(&FProcessItem, sizeof FProcessItem);
}

void TTryExceptProcessItemXMLLoader::StartTry(TElementContext&) {
  FProcessBlockControl->EnterProcessItemTargetScope(Target(FProcessItem->TryProcessItems()));
}

void TTryExceptProcessItemXMLLoader::EndTry(TElementContext&) { FProcessBlockControl->LeaveProcessItemTargetScope(); }

void TTryExceptProcessItemXMLLoader::StartOn(TElementContext& Context) {
  // The exception variable is known only inside its handler.
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
  UnicodeString Identifier, ClassType;
  Context.AttributeValue(FOnAttributes.Identifier, Identifier, RequiredAttribute);
  Context.AttributeValue(FOnAttributes.ClassType, ClassType, RequiredAttribute);
  // ClassType is resolved in the current identifier register. An unknown name gives a null record
  // and fails below, the same as a type that is not a class.
  PRegistrationBaseRecord Type = FProcessBlockControl->GetIdentifierRegister()->GetDataTypeInfo(ClassType);
  // A script's own class catches the objects of that class that a Raise carried.
  const bool DataClass = Type && Type->RecRegistrationType == cDataObjectTypeConst;
  // Only two kinds of record pass this check: a registered object type or a script data class.
  // Anything else fails the load with SNotAClassType naming the given ClassType.
  if (!Type || (Type->RecRegistrationType != ctqObjectType && !DataClass))
    throw EXmlLoader(SNotAClassType, {ClassType});
  // The variable gets the resolved type itself and is declared inside the handler's private scope.
  PPResultCache Variable = FProcessBlockControl->AddTempVariable(Identifier, Type);
  // The overload of CreateOnBlock matches the record kind checked above. A data class passes its
  // RecDataClass, and an object type passes its RecValue.
  IProcessItemList* List =
      DataClass
          ? FProcessItem->CreateOnBlock(Variable, reinterpret_cast<PDataObjectTypeRecord>(Type)->RecDataClass)
          : FProcessItem->CreateOnBlock(Variable, reinterpret_cast<PObjectTypeRecord>(Type)->RecValue);
  FProcessBlockControl->EnterProcessItemTargetScope(Target(List));
}

void TTryExceptProcessItemXMLLoader::StartOtherwise(TElementContext&) {
  // Otherwise declares no variable, so only the identifier register is made private. The private
  // scope is still needed because EndHandler leaves one for On and Otherwise alike.
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister});
  FProcessBlockControl->EnterProcessItemTargetScope(Target(FProcessItem->OtherwiseProcessItems()));
}

void TTryExceptProcessItemXMLLoader::EndHandler(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
  FProcessBlockControl->LeavePrivateItemsScope(false);
}

// ---- Raise, Breakpoint ----------------------------------------------------------------------------

void TRaiseProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  EmptyStatement(H, u"Raise",
                 Attributes(H, std::pair{u"Condition", &FRaiseAttributes.Condition},
                            std::pair{u"Expression", &FRaiseAttributes.Expression}),
                 Sub, TElementEvent::Of<&TRaiseProcessItemXMLLoader::Start>(this));
}

void TRaiseProcessItemXMLLoader::Start(TElementContext& Context) {
  UnicodeString Text;
  // With an Expression, the object it yields is raised, and no flow-control check is made.
  if (Context.AttributeValue(FRaiseAttributes.Expression, Text, OptionalAttribute) == arOk) {
    auto Item = New<TRaiseProcessItem>(FProcessBlockControl->GetExpressionValueProvider(Text, bxObject));
    AddProcessItem(Context, FRaiseAttributes.Condition, Item.Get());
    return;
  }
  // Without an Expression, the element re-raises. CheckCommand must accept fcReRaiseException at
  // this point, or the load fails with SReraiseNotAllowed. The Condition applies in both cases.
  IProcessFlowControl* FlowControl = FProcessBlockControl->GetProcessFlowControl();
  CheckCommand(FlowControl, fcReRaiseException, SReraiseNotAllowed);
  auto Item = New<TFlowControlProcessItem>(FlowControl, fcReRaiseException);
  AddProcessItem(Context, FRaiseAttributes.Condition, Item.Get());
}

void TBreakpointProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  EmptyStatement(H, u"Breakpoint", Attributes(H, std::pair{u"Condition", &FBreakpointAttributes.Condition}), Sub,
                 TElementEvent::Of<&TBreakpointProcessItemXMLLoader::Start>(this));
}

void TBreakpointProcessItemXMLLoader::Start(TElementContext& Context) {
  auto Item = New<TBreakpointProcessItem>();
  AddProcessItem(Context, FBreakpointAttributes.Condition, Item.Get());
}

// ---- flow control ---------------------------------------------------------------------------------

void TFlowControlXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  const auto Command = [&](const char16_t* Name, TCommand& C, TConditionAttributes& A, const char16_t* NotAllowed) {
    // Each FCommands entry receives its error message and its attribute record here. StartCommand
    // takes the command itself from the entry, so the entry passed for Break, Continue or Retry
    // decides what that element does.
    C.NotAllowed = NotAllowed;
    C.Attributes = &A;
    PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
    TXmlAttributeList L = Attributes(H, std::pair{u"Condition", &A.Condition});
    // The entry's address is the event data. Break, Continue and Retry share StartCommand and
    // differ only by that data.
    H.ElementTransition(NsScript, UnicodeString(Name), L,
                        Sub.RecEntry, To, Entry, Exit, TElementEvent::Of<&TFlowControlXMLLoader::StartCommand>(this),
                        {}, {opSingleIntermediate}, &C);
  };
  Command(u"Break", FCommands[0], FBreakAttributes, SBreakNotAllowed);
  EmptyStatement(H, u"Exit",
                 Attributes(H, std::pair{u"Condition", &FExitAttributes.Condition},
                            std::pair{u"Result", &FExitAttributes.Result}),
                 Sub, TElementEvent::Of<&TFlowControlXMLLoader::StartExit>(this));
  Command(u"Continue", FCommands[1], FContinueAttributes, SContinueNotAllowed);
  Command(u"Retry", FCommands[2], FRetryAttributes, SRetryNotAllowed);
  EmptyStatement(H, u"ExitOnAbortRequest",
                 Attributes(H, std::pair{u"Condition", &FExitOnAbortRequestAttributes.Condition}), Sub,
                 TElementEvent::Of<&TFlowControlXMLLoader::StartExitOnAbortRequest>(this));
}

void TFlowControlXMLLoader::StartCommand(TElementContext& Context) {
  const TCommand& C = *static_cast<const TCommand*>(Context.Data());
  IProcessFlowControl* FlowControl = FProcessBlockControl->GetProcessFlowControl();
  // The command is checked against the current flow control before any item is made, so a command
  // in the wrong place fails the load with the entry's message.
  CheckCommand(FlowControl, C.Command, C.NotAllowed);
  auto Item = New<TFlowControlProcessItem>(FlowControl, C.Command);
  AddProcessItem(Context, C.Attributes->Condition, Item.Get());
}

void TFlowControlXMLLoader::StartExitOnAbortRequest(TElementContext& Context) {
  IProcessFlowControl* FlowControl = FProcessBlockControl->GetProcessFlowControl();
  // The element is checked as an exit. It also needs a processing-state control, and without one
  // the load fails with SNoProcessingState.
  CheckCommand(FlowControl, fcExit, SExitNotAllowed);
  if (!FProcessingStateControl) throw EXmlLoader(UnicodeString(SNoProcessingState));
  auto Item = New<TExitOnAbortRequestProcessItem>(FlowControl, FProcessingStateControl);
  AddProcessItem(Context, FExitOnAbortRequestAttributes.Condition, Item.Get());
}

namespace {

// The assignment into a function's result or a variable by the kind of its type.
TComPtr<IProcessItem> ResultAssignment(PPResultCache ResultRC, TComPtr<IValueProvider> Source, TBaseType VType,
                                       PUnitString Unit, TProviderResults Accepted = {sOk}) {
  using A = TVariableAssignmentProcessItemObject;
  // The assignment class is chosen from the base type. For example, bxInt64 gives
  // TInt64Assignment. Quantity types use the restricted-unit class when a unit is given. Any other
  // type, bxVariant included, falls to TVarTypeAssignment.
  switch (VType) {
#define VESK_RESULT_ASSIGNMENT(Kind, Class) \
  case Kind: return New<A::Class>(ResultRC, std::move(Source), Accepted);
    VESK_RESULT_ASSIGNMENT(bxBoolean, TBooleanAssignment)
    VESK_RESULT_ASSIGNMENT(bxUInt32, TUInt32Assignment)
    VESK_RESULT_ASSIGNMENT(bxUInt64, TUInt64Assignment)
    VESK_RESULT_ASSIGNMENT(bxInt32, TInt32Assignment)
    VESK_RESULT_ASSIGNMENT(bxInt64, TInt64Assignment)
    VESK_RESULT_ASSIGNMENT(bxCurrency, TCurrencyAssignment)
    VESK_RESULT_ASSIGNMENT(bxExtended, TExtendedAssignment)
    VESK_RESULT_ASSIGNMENT(bxAnsiChar, TAnsiCharAssignment)
    VESK_RESULT_ASSIGNMENT(bxWideChar, TWideCharAssignment)
    VESK_RESULT_ASSIGNMENT(bxAnsiString, TAnsiStringAssignment)
    VESK_RESULT_ASSIGNMENT(bxUnicodeString, TUnicodeStringAssignment)
    VESK_RESULT_ASSIGNMENT(bxObject, TObjectAssignment)
    VESK_RESULT_ASSIGNMENT(bxInterface, TInterfaceAssignment)
    VESK_RESULT_ASSIGNMENT(bxDecimal, TDecimalAssignment)
#undef VESK_RESULT_ASSIGNMENT
    case bxQuantity:
      // The restricted class receives a TUnitString built from Unit. Without a unit, the plain
      // quantity assignment is used.
      if (Unit) return New<A::TQuantityRestrictedUnitAssignment>(ResultRC, std::move(Source), Accepted, TUnitString{Unit});
      return New<A::TQuantityAssignment>(ResultRC, std::move(Source), Accepted);
    case bxDecimalQuantity:
      if (Unit)
        return New<A::TDecimalQuantityRestrictedUnitAssignment>(ResultRC, std::move(Source), Accepted,
                                                                TUnitString{Unit});
      return New<A::TDecimalQuantityAssignment>(ResultRC, std::move(Source), Accepted);
    default: return New<A::TVarTypeAssignment>(ResultRC, std::move(Source), Accepted);
  }
}

}  // namespace

void TFlowControlXMLLoader::StartExit(TElementContext& Context) {
  IProcessFlowControl* FlowControl = FProcessBlockControl->GetProcessFlowControl();
  CheckCommand(FlowControl, fcExit, SExitNotAllowed);
  PRegistrationBaseRecord ResultType = nullptr;
  // GetResultRC returns the slot of the enclosing function's result and sets ResultType to its
  // type. VType and Unit come from that type and steer how Result is parsed.
  PPResultCache ResultRC = FProcessBlockControl->GetResultRC(ResultType);
  PUnitString Unit = nullptr;
  const TBaseType VType = FProcessBlockControl->GetVType(ResultType, Unit);
  // Result is parsed before the slot is checked. A faulty Result expression therefore reports its
  // own error ahead of SExitWithResultNotAllowed.
  auto Result = GetValueProviderFromAttribute(Context, FExitAttributes.Result, VType, OptionalAttribute);
  // Without a Result the element is a plain exit, whether or not a result slot exists.
  if (!Result) {
    auto Item = New<TFlowControlProcessItem>(FlowControl, fcExit);
    AddProcessItem(Context, FExitAttributes.Condition, Item.Get());
    return;
  }
  // A Result needs a result slot. Where GetResultRC returned none, the load fails.
  if (!ResultRC) throw EXmlLoader(UnicodeString(SExitWithResultNotAllowed));
  // The assignment is built by the same type switch that Variable uses, with only sOk accepted.
  auto Item = New<TExitWithResultProcessItem>(FlowControl, ResultAssignment(ResultRC, std::move(Result), VType, Unit));
  AddProcessItem(Context, FExitAttributes.Condition, Item.Get());
}

// ---- StringLoop, Flags.Loop ----------------------------------------------------------------------

void TStringLoopProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  TStringLoopAttributes& A = FStringLoopAttributes;
  BodyStatement(H, u"StringLoop",
                Attributes(H, std::pair{u"Ansi", &A.Ansi}, std::pair{u"StringValue", &A.StringValue},
                           std::pair{u"CharacterIdentifier", &A.CharacterIdentifier},
                           std::pair{u"OrdinalIdentifier", &A.OrdinalIdentifier}),
                Sub, TElementEvent::Of<&TStringLoopProcessItemXMLLoader::Start>(this),
                TElementEvent::Of<&TStringLoopProcessItemXMLLoader::End>(this));
}

void TStringLoopProcessItemXMLLoader::Start(TElementContext& Context) {
  const TStringLoopAttributes& A = FStringLoopAttributes;
  TStructuredTypeIdentifierRegistration* Types = FProcessBlockControl->GetStructuredTypeIdentifierRegistration();
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
  // The order of declarations matters. The ordinal variable is declared before StringValue is
  // parsed and the character variable after it, and both are optional. The ordinal is UInt32.
  PPResultCache Ordinal =
      GetTempVariableFromAttribute(Context, A.OrdinalIdentifier, Types->GetBaseTypeType(bxUInt32), OptionalAttribute);
  // The text is parsed preferring UnicodeString even when Ansi is set. Ansi only changes the
  // character variable's type and the loop class.
  auto Text = GetValueProviderFromAttribute(Context, A.StringValue, bxUnicodeString, RequiredAttribute);
  bool Ansi = false;
  Context.AttributeValue(A.Ansi, Ansi, OptionalAttribute);
  // With Ansi the character variable is AnsiChar, and otherwise it is WideChar.
  PPResultCache Character = GetTempVariableFromAttribute(
      Context, A.CharacterIdentifier, Types->GetBaseTypeType(Ansi ? bxAnsiChar : bxWideChar), OptionalAttribute);
  IProcessFlowControl* FlowControl = FProcessBlockControl->GetProcessFlowControl();
  TComPtr<TAbstractStringLoopProcessItem> Item;
  if (Ansi) Item = New<TAnsiStringLoopProcessItem>(FlowControl, std::move(Text), Character, Ordinal);
  else Item = New<TStringLoopProcessItem>(FlowControl, std::move(Text), Character, Ordinal);
  IProcessItemList* Body = Item->InnerProcessItems();
  AddProcessItem(Context, nullptr, Item.Get());
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Body));
}

void TStringLoopProcessItemXMLLoader::End(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
  FProcessBlockControl->LeavePrivateItemsScope(false);
}

void TFlagsLoopProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  TFlagsLoopAttributes& A = FFlagsLoopAttributes;
  BodyStatement(H, u"Flags.Loop",
                Attributes(H, std::pair{u"Flags", &A.Flags}, std::pair{u"OrdinalIdentifier", &A.OrdinalIdentifier}),
                Sub, TElementEvent::Of<&TFlagsLoopProcessItemXMLLoader::Start>(this),
                TElementEvent::Of<&TFlagsLoopProcessItemXMLLoader::End>(this));
}

void TFlagsLoopProcessItemXMLLoader::Start(TElementContext& Context) {
  const TFlagsLoopAttributes& A = FFlagsLoopAttributes;
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
  // Unlike StringLoop, the ordinal variable is required here. It is declared before the Flags
  // expression is parsed, which prefers UInt64.
  PPResultCache Ordinal = GetTempVariableFromAttribute(
      Context, A.OrdinalIdentifier,
      FProcessBlockControl->GetStructuredTypeIdentifierRegistration()->GetBaseTypeType(bxUInt32), RequiredAttribute);
  auto Flags = GetValueProviderFromAttribute(Context, A.Flags, bxUInt64, RequiredAttribute);
  auto Item = New<TFlagsLoopProcessItem>(FProcessBlockControl->GetProcessFlowControl(), std::move(Flags), Ordinal);
  IProcessItemList* Body = Item->InnerProcessItems();
  AddProcessItem(Context, nullptr, Item.Get());
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Body));
}

void TFlagsLoopProcessItemXMLLoader::End(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
  FProcessBlockControl->LeavePrivateItemsScope(false);
}

// ---- Case -----------------------------------------------------------------------------------------

void TCaseProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  // Case reads three attributes, and only Expression is required. There is no Condition attribute,
  // and the On and Otherwise parts follow the same layout as Choose.
  TXmlAttributeList L = Attributes(H, std::pair{u"Expression", &FCaseAttributes.Expression},
                                   std::pair{u"Optimalisation", &FCaseAttributes.Optimalisation},
                                   std::pair{u"OrdinalType", &FCaseAttributes.OrdinalType});
  PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
  H.ElementTransition(NsScript, u"Case"_us, L, Sub.RecEntry, To, Entry, Exit,
                      TElementEvent::Of<&TCaseProcessItemXMLLoader::Start>(this),
                      TElementEvent::Of<&TCaseProcessItemXMLLoader::End>(this), {}, nullptr);
  const auto EndPart = TElementEvent::Of<&TCaseProcessItemXMLLoader::EndPart>(this);
  PXMLState AfterOn = BodyPart(H, u"On", Attributes(H, std::pair{u"Select", &FOnAttributes.Select}), Entry, nullptr,
                               Sub, TElementEvent::Of<&TCaseProcessItemXMLLoader::StartOn>(this), EndPart,
                               {opOptional, opRepeating});
  BodyPart(H, u"Otherwise", NoAttributes(H), AfterOn, Exit, Sub,
           TElementEvent::Of<&TCaseProcessItemXMLLoader::StartOtherwise>(this), EndPart, {opOptional});
}

void TCaseProcessItemXMLLoader::Start(TElementContext& Context) {
  static constexpr std::u16string_view Optimalisations[] = {u"btree", u"integermapping"};
  static constexpr std::u16string_view OrdinalTypes[] = {u"integer", u"widechar", u"ansichar"};
  // The whole record is saved, so a nested Case restores the outer record's kinds, item and stack
  // info at End.
  FProcessBlockControl->EnterBackupScope(&FCaseStackRecord, sizeof FCaseStackRecord, {}, false);
  TCaseStackRecord& R = FCaseStackRecord;
  // The index found in each list is cast directly to the enum. The list order must therefore
  // follow the enum's order: "btree" is 0, which is coBTree, and "ansichar" is 2. Absent
  // attributes keep coBTree and okInteger.
  int32_t Index = 0;
  R.RecOptimalisationKind = coBTree;
  if (Context.AttributeValue(FCaseAttributes.Optimalisation, Index, Optimalisations, OptionalAttribute) == arOk)
    R.RecOptimalisationKind = static_cast<TCaseOptimalisationKind>(Index);
  R.RecOrdinalKind = okInteger;
  if (Context.AttributeValue(FCaseAttributes.OrdinalType, Index, OrdinalTypes, OptionalAttribute) == arOk)
    R.RecOrdinalKind = static_cast<TOrdinalKind>(Index);
  // No preferred type: the selector may be of any ordinal kind.
  auto Selector = GetValueProviderFromAttribute(Context, FCaseAttributes.Expression, TBaseType{}, RequiredAttribute);
  // FOpenItems holds each open Case item, because the record keeps only a raw pointer. Nested
  // Cases stack up in it and End pops them.
  FOpenItems.push_back(New<TCaseProcessItem>(FProcessBlockControl->GetProcessFlowControl(), std::move(Selector)));
  R.RecProcessItem = FOpenItems.back().Get();
  R.RecScriptStackInfo = nullptr;
  // The stack info is taken now so that the item added at End refers to the Case element's own
  // position.
  R.RecScriptStackInfo = GetStackInfo(Context);
}

void TCaseProcessItemXMLLoader::End(TElementContext&) {
  TCaseStackRecord& R = FCaseStackRecord;
  // The item is added to the current target only here, once every On part is known. GetProcessInt
  // receives the chosen optimisation kind.
  const TComPtr<TCaseProcessItem> Item = std::move(FOpenItems.back());
  FOpenItems.pop_back();
  FProcessBlockControl->AddProcessItem(Item->GetProcessInt(R.RecOptimalisationKind), R.RecScriptStackInfo);
  // The outer record is restored last. R refers to the field, so it must be read before this line.
  FProcessBlockControl->LeaveBackupScope(&FCaseStackRecord, sizeof FCaseStackRecord);
}

void TCaseProcessItemXMLLoader::StartOn(TElementContext& Context) {
  UnicodeString Select;
  Context.AttributeValue(FOnAttributes.Select, Select, RequiredAttribute);
  // The Select text is converted into an ordinal selection using the ordinal kind of the innermost
  // Case.
  TOrdinalSelectionArray Selection =
      FProcessBlockControl->GetIdentifierRegister()->GetOrdinalSelection(Select, FCaseStackRecord.RecOrdinalKind);
  // AddOn returns the list for this branch's statements.
  FProcessBlockControl->EnterProcessItemTargetScope(Target(FCaseStackRecord.RecProcessItem->AddOn(Selection)));
}

void TCaseProcessItemXMLLoader::StartOtherwise(TElementContext&) {
  FProcessBlockControl->EnterProcessItemTargetScope(
      Target(FCaseStackRecord.RecProcessItem->OtherwiseProcessItems()));
}

void TCaseProcessItemXMLLoader::EndPart(TElementContext&) { FProcessBlockControl->LeaveProcessItemTargetScope(); }

// ---- Scope ----------------------------------------------------------------------------------------

void TScopeXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  TXmlAttributeList None = NoAttributes(H);
  PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
  H.ElementTransition(NsScript, u"Scope"_us, None, Sub.RecEntry, To, Entry, Exit,
                      TElementEvent::Of<&TScopeXMLLoader::Start>(this), TElementEvent::Of<&TScopeXMLLoader::End>(this),
                      {}, nullptr);
  TXmlAttributeList L = Attributes(H, std::pair{u"Identifier", &FAliasAttributes.Identifier},
                                   std::pair{u"RefersTo", &FAliasAttributes.RefersTo});
  PXMLState AfterAlias = nullptr, AliasEntry = nullptr, AliasExit = nullptr;
  // Aliases are optional and repeating, and they must come before the Block.
  H.ElementTransition(NsScript, u"Alias"_us, L, Entry, AfterAlias, AliasEntry, AliasExit,
                      TElementEvent::Of<&TScopeXMLLoader::StartAlias>(this), {},
                      {opOptional, opRepeating, opSingleIntermediate, opCreateToState}, nullptr);
  // Block has no events, and Scope itself adds no process item. The statements of the Block
  // therefore load into the target that was current at Scope, and Scope only changes which names
  // are visible.
  BodyPart(H, u"Block", None, AfterAlias, Exit, Sub, {}, {}, {});
}

void TScopeXMLLoader::Start(TElementContext&) {
  // The register is captured before the private scope replaces it, so aliases resolve against the
  // names outside the Scope.
  FOuterScopeIdentifierRegister = FProcessBlockControl->GetIdentifierRegister();
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister});
}

void TScopeXMLLoader::End(TElementContext&) { FProcessBlockControl->LeavePrivateItemsScope(false); }

void TScopeXMLLoader::StartAlias(TElementContext& Context) {
  UnicodeString Identifier, RefersTo;
  Context.AttributeValue(FAliasAttributes.Identifier, Identifier, RequiredAttribute);
  Context.AttributeValue(FAliasAttributes.RefersTo, RefersTo, RequiredAttribute);
  // Aliases come before the Block, so no nested Scope has replaced the outer register yet.
  PRegistrationBaseRecord Found = nullptr;
  // RefersTo is searched for deeply as a qualified name. A failed search and a null result both
  // fail the load with SIdentifierNotFound.
  if (!FOuterScopeIdentifierRegister->FindQualifiedDeep(RefersTo, nullptr, Found) || !Found)
    throw EXmlLoader(SIdentifierNotFound, {RefersTo});
  // The alias goes into the private register entered at Start, so it disappears at End.
  FProcessBlockControl->GetIdentifierRegister()->AddAlias(Identifier, Found, nullptr);
}

// ---- Object.Use, Objects.Use ---------------------------------------------------------------------

void TObjectBindingXMLLoader::DeclareObjectAttributes(TXMLStateHandler& H, TXmlAttributeList& L,
                                                      TObjectAttributes& A) {
  // The caller must initialise the list before this call and finalise it afterwards. Object.Use
  // adds Condition to the same list, and Objects.Use does not.
  A.LocalVariable = H.AddAttribute(L, u"LocalVariable"_us, UnicodeString());
  A.TypeAttrib = H.AddAttribute(L, u"Type"_us, UnicodeString());
  A.Identifier = H.AddAttribute(L, u"Identifier"_us, UnicodeString());
  A.Expression = H.AddAttribute(L, u"Expression"_us, UnicodeString());
}

TObjectBindingXMLLoader::TBinding TObjectBindingXMLLoader::ReadBinding(TElementContext& Context,
                                                                       const TObjectAttributes& A) {
  TBinding B;
  // Expression and Type are required, and LocalVariable defaults to true when absent.
  B.Object = GetValueProviderFromAttribute(Context, A.Expression, bxObject, RequiredAttribute);
  bool LocalVariable = true;
  Context.AttributeValue(A.LocalVariable, LocalVariable, OptionalAttribute);
  PRegistrationBaseRecord Type = GetDataTypeInfoFromAttribute(Context, A.TypeAttrib, RequiredAttribute);
  // Exactly one of Class and DataClass is set, depending on the record kind. Any other type fails
  // the load with SClassTypeExpected.
  if (Type->RecRegistrationType == ctqObjectType)
    B.Class = reinterpret_cast<PObjectTypeRecord>(Type)->RecValue;
  else if (Type->RecRegistrationType == cDataObjectTypeConst)
    B.DataClass = reinterpret_cast<PDataObjectTypeRecord>(Type)->RecDataClass;
  else throw EXmlLoader(UnicodeString(SClassTypeExpected));
  // With LocalVariable true, Identifier declares a new temporary variable of Type in the caller's
  // private scope. With false, it names an existing local looked up by GetLocalFromAttribute.
  B.Variable = LocalVariable ? GetTempVariableFromAttribute(Context, A.Identifier, Type, RequiredAttribute)
                             : GetLocalFromAttribute(Context, A.Identifier, RequiredAttribute);
  return B;
}

void TObjectUseProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  TXmlAttributeList L;
  H.InitAttributeList(L);
  // The list is built by hand so that Condition can sit beside the shared object attributes.
  FCondition = H.AddAttribute(L, u"Condition"_us, UnicodeString());
  DeclareObjectAttributes(H, L, FObjectUseAttributes);
  H.FinalizeAttributeList(L);
  BodyStatement(H, u"Object.Use", L, Sub, TElementEvent::Of<&TObjectUseProcessItemXMLLoader::Start>(this),
                TElementEvent::Of<&TObjectUseProcessItemXMLLoader::End>(this));
}

void TObjectUseProcessItemXMLLoader::Start(TElementContext& Context) {
  // The private scope is entered before ReadBinding declares the bound variable, so that the
  // variable belongs to this statement's body.
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
  TBinding B = ReadBinding(Context, FObjectUseAttributes);
  IProcessFlowControl* FlowControl = FProcessBlockControl->GetProcessFlowControl();
  TComPtr<TConditionalBlockProcessItem> Item;
  // A non-null Class selects the object-type item, and otherwise the data-class item is used.
  if (B.Class) Item = New<TObjectUseProcessItem>(FlowControl, std::move(B.Object), B.Variable, B.Class);
  else Item = New<TDataObjectUseProcessItem>(FlowControl, std::move(B.Object), B.Variable, B.DataClass);
  IProcessItemList* Body = Item->InnerProcessItems();
  AddProcessItem(Context, FCondition, Item.Get());
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Body));
}

void TObjectUseProcessItemXMLLoader::End(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
  FProcessBlockControl->LeavePrivateItemsScope(false);
}

void TObjectsUseProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
  TXmlAttributeList L = Attributes(H, std::pair{u"Condition", &FObjectsUseAttributes.Condition});
  H.ElementTransition(NsScript, u"Objects.Use"_us, L, Sub.RecEntry, To, Entry, Exit,
                      TElementEvent::Of<&TObjectsUseProcessItemXMLLoader::Start>(this),
                      TElementEvent::Of<&TObjectsUseProcessItemXMLLoader::End>(this), {}, nullptr);
  TXmlAttributeList ObjectL;
  H.InitAttributeList(ObjectL);
  DeclareObjectAttributes(H, ObjectL, FObjectAttributes);
  H.FinalizeAttributeList(ObjectL);
  PXMLState AfterObjects = nullptr, ObjectEntry = nullptr, ObjectExit = nullptr;
  // Object is repeating and not marked optional, and its elements come before the Block. Each
  // Object is bound through StartObject and has no end event.
  H.ElementTransition(NsScript, u"Object"_us, ObjectL, Entry, AfterObjects, ObjectEntry, ObjectExit,
                      TElementEvent::Of<&TObjectsUseProcessItemXMLLoader::StartObject>(this), {},
                      {opRepeating, opSingleIntermediate, opCreateToState}, nullptr);
  // Only the Block part points the target scope at the item's inner list. The Object elements add
  // bindings and no statements.
  BodyPart(H, u"Block", NoAttributes(H), AfterObjects, Exit, Sub,
           TElementEvent::Of<&TObjectsUseProcessItemXMLLoader::StartBlock>(this),
           TElementEvent::Of<&TObjectsUseProcessItemXMLLoader::EndBlock>(this), {});
}

void TObjectsUseProcessItemXMLLoader::Start(TElementContext& Context) {
  FProcessBlockControl->EnterBackupScope(&FProcessItem, sizeof FProcessItem, {}, false);
  // One private scope covers every Object binding and the Block, so all the bound variables are
  // visible throughout the body.
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
  auto Item = New<TObjectsUseProcessItem>(FProcessBlockControl->GetProcessFlowControl());
  FProcessItem = Item.Get();
  AddProcessItem(Context, FObjectsUseAttributes.Condition, Item.Get());
}

void TObjectsUseProcessItemXMLLoader::End(TElementContext&) {
  // The private scope is left before the backup scope, the reverse of the order in which Start
  // entered them.
  FProcessBlockControl->LeavePrivateItemsScope(false);
  FProcessBlockControl->LeaveBackupScope(&FProcessItem, sizeof FProcessItem);
}

void TObjectsUseProcessItemXMLLoader::StartObject(TElementContext& Context) {
  TBinding B = ReadBinding(Context, FObjectAttributes);
  // Each binding goes to the innermost Objects.Use item, with the overload chosen by its class
  // kind.
  if (B.Class) FProcessItem->AddObject(std::move(B.Object), B.Variable, B.Class);
  else FProcessItem->AddDataObject(std::move(B.Object), B.Variable, B.DataClass);
}

void TObjectsUseProcessItemXMLLoader::StartBlock(TElementContext&) {
  FProcessBlockControl->EnterProcessItemTargetScope(Target(FProcessItem->InnerProcessItems()));
}

void TObjectsUseProcessItemXMLLoader::EndBlock(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
}

// ---- Variable -------------------------------------------------------------------------------------

void TVariableStatementProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  TVariableAttributes& A = FVariableAttributes;
  EmptyStatement(H, u"Variable",
                 Attributes(H, std::pair{u"Identifier", &A.Identifier}, std::pair{u"Type", &A.TypeAttrib},
                            std::pair{u"Init", &A.Init}, std::pair{u"DisabledChecks", &A.DisabledChecks},
                            std::pair{u"Condition", &A.Condition}),
                 Sub, TElementEvent::Of<&TVariableStatementProcessItemXMLLoader::Start>(this));
}

void TVariableStatementProcessItemXMLLoader::Start(TElementContext& Context) {
  const TVariableAttributes& A = FVariableAttributes;
  // The DisabledChecks value is read first. It affects both the declaration of the variable and
  // the assignment of its initial value.
  const TProviderResults Accepted = FProcessBlockXMLLoader.ReadDisabledChecks(Context, A.DisabledChecks);
  UnicodeString Identifier;
  Context.AttributeValue(A.Identifier, Identifier, RequiredAttribute);
  PRegistrationBaseRecord Type = GetDataTypeInfoFromAttribute(Context, A.TypeAttrib, OptionalAttribute);
  PUnitString Unit = nullptr;
  // Without a Type the variable is a Variant, and Init is parsed preferring Variant.
  const TBaseType VType = Type ? FProcessBlockControl->GetVType(Type, Unit) : bxVariant;
  // Init is parsed before the variable is declared on the next line.
  auto Init = GetValueProviderFromAttribute(Context, A.Init, VType, OptionalAttribute);
  PPResultCache Slot = FProcessBlockXMLLoader.NewStatementVariable(Identifier, Type, Accepted);
  // The declaration holds either way; the condition governs only the initial value.
  if (Init) AddProcessItem(Context, A.Condition, ResultAssignment(Slot, std::move(Init), VType, Unit, Accepted));
}

}  // namespace Vesk
