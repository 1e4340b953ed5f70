/*
 * Builds a Suspend process item and the resume handlers nested inside it as the script is read.
 * DeclareSuspendElement records one declaration's attribute handles in a heap object. It wires the
 * Suspend element and five kinds of resume handler, and hands that object to every event as
 * context data. StartSuspend creates the item and keeps a raw pointer to it in a field saved by a
 * backup scope. Each handler's start event builds a resume item, gives it to that Suspend and
 * points the target scope at the resume item's body. The matching end events leave the scopes in
 * reverse order.
 */
#include "Tarnic/Loaders/uclsSuspendXMLLoader.h"

#include "Tarnic/Loaders/uclsLoaderElements.h"
#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

using namespace TarnicMessages;

using LoaderElements::NsScript;

TSuspendXMLLoader::TSuspendXMLLoader(TComPtr<IProcessingStateControl> ProcessingStateControl)
    : FProcessingStateControl(std::move(ProcessingStateControl)) {}

TSuspendXMLLoader::~TSuspendXMLLoader() = default;

void TSuspendXMLLoader::InitializeStates(TXMLStateHandler& XMLStateHandler,
                                         TSubStateRecord& ProcessingSubState) {
  DeclareSuspendElement(XMLStateHandler, u"Suspend"_us, ProcessingSubState.RecEntry,
                        ProcessingSubState.RecExit, ProcessingSubState);
}

void TSuspendXMLLoader::DeclareSuspendElement(TXMLStateHandler& H, const UnicodeString& ElementName,
                                              PXMLState FromState, PXMLState ToState,
                                              TSubStateRecord& ProcessingSubState) {
  // Each declaration lives in its own heap object, so the pointer to it stays valid as event data
  // even when the vector reallocates.
  FDeclarations.push_back(std::make_unique<TDeclaration>());
  TDeclaration& D = *FDeclarations.back();
  const UnicodeString NoNamespace;
  TXmlAttributeList L;

  // The one list variable L is reused. Each InitAttributeList and FinalizeAttributeList pair
  // builds a fresh list, and the handles are kept in D.
  H.InitAttributeList(L);
  D.SuspendCondition = H.AddAttribute(L, u"Condition"_us, NoNamespace);
  H.FinalizeAttributeList(L);
  PXMLState To = ToState, Handlers = nullptr, HandlersExit = nullptr;
  // With opSingleIntermediate the Suspend has one inner state, Handlers, and the resume handlers
  // hang off that state.
  H.ElementTransition(NsScript, ElementName, L, FromState, To, Handlers, HandlersExit,
                      TElementEvent::Of<&TSuspendXMLLoader::StartSuspend>(this),
                      TElementEvent::Of<&TSuspendXMLLoader::EndSuspend>(this), {opSingleIntermediate}, &D);

  // Each handler goes from the Suspend's inner state back to it: any number, in any order.
  const auto Handler = [&](const char16_t* Name, TElementEvent Start) {
    PXMLState Back = Handlers, Entry = nullptr, Exit = nullptr;
    // The lambda captures L by reference, so each handler's attribute list must be finalized
    // before the lambda is called for it.
    H.ElementTransition(NsScript, UnicodeString(Name), L, Handlers, Back, Entry, Exit, Start,
                        TElementEvent::Of<&TSuspendXMLLoader::EndResume>(this), {}, &D);
    // The handler body accepts statements of the processing sub-state, optional and repeating, so
    // a handler may be empty.
    H.SubStateTransition(Entry, Exit, ProcessingSubState, {sopOptional, sopRepeating});
  };
  H.InitAttributeList(L);
  D.ResumeRequestCondition = H.AddAttribute(L, u"Condition"_us, NoNamespace);
  H.FinalizeAttributeList(L);
  Handler(u"Resume.ResumeRequest", TElementEvent::Of<&TSuspendXMLLoader::StartResumeRequest>(this));

  H.InitAttributeList(L);
  D.BreakRequestCondition = H.AddAttribute(L, u"Condition"_us, NoNamespace);
  D.IssueExit = H.AddAttribute(L, u"IssueExit"_us, NoNamespace);
  H.FinalizeAttributeList(L);
  Handler(u"Resume.BreakRequest", TElementEvent::Of<&TSuspendXMLLoader::StartBreakRequest>(this));

  H.InitAttributeList(L);
  D.TimedCondition = H.AddAttribute(L, u"Condition"_us, NoNamespace);
  D.Duration = H.AddAttribute(L, u"Duration"_us, NoNamespace);
  D.AbsoluteTime = H.AddAttribute(L, u"AbsoluteTime"_us, NoNamespace);
  H.FinalizeAttributeList(L);
  Handler(u"Resume.Timed", TElementEvent::Of<&TSuspendXMLLoader::StartTimed>(this));

  H.InitAttributeList(L);
  D.EventHandleCondition = H.AddAttribute(L, u"Condition"_us, NoNamespace);
  D.Handle = H.AddAttribute(L, u"Handle"_us, NoNamespace);
  H.FinalizeAttributeList(L);
  Handler(u"Resume.EventHandle", TElementEvent::Of<&TSuspendXMLLoader::StartEventHandle>(this));

  H.InitAttributeList(L);
  D.DirectoryChangeCondition = H.AddAttribute(L, u"Condition"_us, NoNamespace);
  D.HandleObject = H.AddAttribute(L, u"HandleObject"_us, NoNamespace);
  H.FinalizeAttributeList(L);
  Handler(u"Resume.DirectoryChange", TElementEvent::Of<&TSuspendXMLLoader::StartDirectoryChange>(this));
}

void TSuspendXMLLoader::AddSuspendItem(const TComPtr<IProcessItem>& ProcessItem,
                                       PScriptStackInfoRecord ScriptStackInfo) {
  FProcessBlockControl->AddProcessItem(ProcessItem, ScriptStackInfo);
}

TComPtr<IValueProvider> TSuspendXMLLoader::Condition(TElementContext& Context, PXmlAttribute Attribute) {
  // Every condition is an optional boolean attribute, so a handle that is absent yields an empty
  // provider.
  return GetValueProviderFromAttribute(Context, Attribute, bxBoolean, OptionalAttribute);
}

void TSuspendXMLLoader::StartSuspend(TElementContext& Context) {
  // The condition is read from this Suspend's own declaration before the backup scope is entered.
  const auto ConditionVP = Condition(Context, Declaration(Context).SuspendCondition);
  // Saves the enclosing Suspend's item pointer, which EndSuspend restores. A Suspend nested in a
  // handler therefore does not capture the outer Suspend's later handlers.
  FProcessBlockControl->EnterBackupScope(&FProcessItem, sizeof FProcessItem, {}, false);
  auto Item =
      New<TSuspendProcessItem>(FProcessingStateControl, FProcessBlockControl->GetProcessFlowControl());
  FProcessItem = Item.Get();
  // Goes through the virtual hook, so a derived loader can place the item somewhere else.
  AddSuspendItem(Item->ProcessItemInt(ConditionVP), GetStackInfo(Context));
}

void TSuspendXMLLoader::EndSuspend(TElementContext&) {
  FProcessBlockControl->LeaveBackupScope(&FProcessItem, sizeof FProcessItem);
}

void TSuspendXMLLoader::AddResume(std::unique_ptr<TBaseResumeItem> Item) {
  // The body pointer is taken before the move, because Item is empty afterwards.
  IProcessItemList* Body = Item->ProcessItems();
  FProcessItem->AddResumeItem(std::move(Item));
  // Statements inside the handler element go into the resume item's body until EndResume.
  FProcessBlockControl->EnterProcessItemTargetScope(TComPtr<IProcessItemList>(Body));
}

void TSuspendXMLLoader::EndResume(TElementContext&) { FProcessBlockControl->LeaveProcessItemTargetScope(); }

void TSuspendXMLLoader::StartResumeRequest(TElementContext& Context) {
  auto ConditionVP = Condition(Context, Declaration(Context).ResumeRequestCondition);
  AddResume(New<TResumeRequestResumeItem>(
      std::move(ConditionVP), FProcessBlockControl->GetProcessFlowControl(), FProcessingStateControl));
}

void TSuspendXMLLoader::StartBreakRequest(TElementContext& Context) {
  const TDeclaration& D = Declaration(Context);
  auto ConditionVP = Condition(Context, D.BreakRequestCondition);
  auto IssueExit = GetValueProviderFromAttribute(Context, D.IssueExit, bxBoolean, OptionalAttribute);
  AddResume(New<TResumeBreakRequestResumeItem>(std::move(ConditionVP),
                                               FProcessBlockControl->GetProcessFlowControl(),
                                               FProcessingStateControl, std::move(IssueExit)));
}

void TSuspendXMLLoader::StartTimed(TElementContext& Context) {
  const TDeclaration& D = Declaration(Context);
  auto ConditionVP = Condition(Context, D.TimedCondition);
  auto Duration = GetValueProviderFromAttribute(Context, D.Duration, bxInt64, OptionalAttribute);
  auto AbsoluteTime = GetValueProviderFromAttribute(Context, D.AbsoluteTime, bxInt64, OptionalAttribute);
  // Exactly one of Duration and AbsoluteTime must be given. If both are absent, both negations are
  // true. If both are present, both are false. Either way the two sides are equal and the loader
  // raises. One present and one absent passes.
  if (!Duration == !AbsoluteTime) throw EXmlLoader(UnicodeString(SSuspendTimeOrDuration));
  AddResume(New<TTimedResumeItem>(std::move(ConditionVP), FProcessBlockControl->GetProcessFlowControl(),
                                  std::move(Duration), std::move(AbsoluteTime)));
}

void TSuspendXMLLoader::StartEventHandle(TElementContext& Context) {
  const TDeclaration& D = Declaration(Context);
  auto ConditionVP = Condition(Context, D.EventHandleCondition);
  // The handle and the directory-change handle object are required, unlike the optional
  // conditions.
  auto Handle = GetValueProviderFromAttribute(Context, D.Handle, bxInt64, RequiredAttribute);
  AddResume(New<THandleResumeItem>(std::move(ConditionVP), FProcessBlockControl->GetProcessFlowControl(),
                                   std::move(Handle)));
}

void TSuspendXMLLoader::StartDirectoryChange(TElementContext& Context) {
  const TDeclaration& D = Declaration(Context);
  auto ConditionVP = Condition(Context, D.DirectoryChangeCondition);
  auto HandleObject = GetValueProviderFromAttribute(Context, D.HandleObject, bxObject, RequiredAttribute);
  AddResume(New<TDirectoryChangeResumeItem>(
      std::move(ConditionVP), FProcessBlockControl->GetProcessFlowControl(), std::move(HandleObject)));
}

}  // namespace Vesk
