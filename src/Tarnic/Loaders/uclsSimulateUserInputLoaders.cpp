#include "Tarnic/Loaders/uclsSimulateUserInputLoaders.h"

#include "Tarnic/Loaders/uclsLoaderElements.h"
#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

using namespace LoaderElements;

namespace {

constexpr const char16_t* NsSimulateUserInput = TarnicMessages::SSimulateUserInputNamespace;

// The element names of the key statements, which share one attribute list; the loader's Data tells
// them apart.
enum TKeyKind : uint8_t { kkDown, kkUp, kkPress };
constexpr uint8_t cKeyKinds[3] = {kkDown, kkUp, kkPress};
constexpr uint32_t VK_RETURN = 13;

}  // namespace

void TSimulateUserInputXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  using L = TSimulateUserInputXMLLoader;
  using std::pair;
  auto [Empty, Body] = ModuleStatements(H, Sub, this, NsSimulateUserInput);

  // The pattern elements: a "Window" holds any number of "Window"s.
  TSubStateRecord Windows;
  H.CreateSubStates(Windows);
  auto& W = FWindowAttributes;
  const TXmlAttributeList WindowList =
      Attributes(H, pair{u"WindowsHandle", &W.WindowsHandle}, pair{u"WindowClassMask", &W.WindowClassMask},
                 pair{u"WindowTextMask", &W.WindowTextMask}, pair{u"SkipChildren", &W.SkipChildren},
                 pair{u"Required", &W.Required}, pair{u"Handle", &W.Handle});
  const auto WindowElement = [&](PXMLState From, PXMLState To) {
    PXMLState Entry = nullptr, Exit = nullptr;
    TXmlAttributeList List = WindowList;
    H.ElementTransition(NsSimulateUserInput, u"Window"_us, List, From, To, Entry, Exit,
                        TElementEvent::Of<&L::StartWindow>(this), TElementEvent::Of<&L::EndWindow>(this), {},
                        nullptr);
    H.SubStateTransition(Entry, Exit, Windows, {sopOptional, sopRepeating});
  };
  WindowElement(Windows.RecEntry, Windows.RecExit);

  {
    auto& A = FMouseLeftClickAttributes;
    Empty(u"MouseLeftClick",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"BO", &A.BO}, pair{u"Handle", &A.Handle},
                     pair{u"XPos", &A.XPos}, pair{u"YPos", &A.YPos}),
          Event<&L::StartMouseLeftClick>);
  }
  {
    auto& A = FWaitForWindowAttributes;
    Empty(u"WaitForWindow",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Handle", &A.Handle}, pair{u"Timeout", &A.Timeout},
                     pair{u"Output", &A.Output}),
          Event<&L::StartWaitForWindow>);
  }
  {
    auto& A = FReportWindowTreeAttributes;
    Empty(u"ReportWindowTree",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Handle", &A.Handle},
                     pair{u"ReportHandle", &A.ReportHandle}, pair{u"Output", &A.Output}),
          Event<&L::StartReportWindowTree>);
  }
  {
    auto& A = FSetForegroundWindowAttributes;
    Empty(u"SetForegroundWindow", Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Handle", &A.Handle}),
          Event<&L::StartSetForegroundWindow>);
  }
  {
    auto& A = FCtrlVAttributes;
    Empty(u"CtrlV", Attributes(H, pair{u"Condition", &A.Condition}, pair{u"BO", &A.BO}, pair{u"Text", &A.Text}),
          Event<&L::StartCtrlV>);
  }
  {
    auto& A = FWaitAttributes;
    Empty(u"Wait", Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Time", &A.Time}), Event<&L::StartWait>);
  }
  {
    auto& A = FWaitForIdleTimeOutAttributes;
    Empty(u"WaitForIdleTimeOut",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Handle", &A.Handle}, pair{u"Time", &A.Time}),
          Event<&L::StartWaitForIdleTimeOut>);
  }
  {
    auto& A = FPasteToWindowAttributes;
    Empty(u"PasteToWindow",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Text", &A.Text}, pair{u"Handle", &A.Handle},
                     pair{u"Timeout", &A.Timeout}, pair{u"Output", &A.Output}),
          Event<&L::StartPasteToWindow>);
  }
  {
    auto& A = FCopyTextToClipboardAttributes;
    Empty(u"CopyTextToClipboard",
          Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Text", &A.Text}, pair{u"Sequence", &A.Sequence}),
          Event<&L::StartCopyTextToClipboard>);
  }
  Empty(u"Beep", Attributes(H, pair{u"Condition", &FBeepAttributes.Condition}), Event<&L::StartBeep>);
  {
    auto& A = FCreateBufferAttributes;
    Empty(u"CreateBuffer", Attributes(H, pair{u"Condition", &A.Condition}, pair{u"Identifier", &A.Identifier}),
          Event<&L::StartCreateBuffer>);
  }
  {
    auto& A = FSendBufferAttributes;
    Empty(u"SendBuffer", Attributes(H, pair{u"Condition", &A.Condition}, pair{u"BO", &A.BO}),
          Event<&L::StartSendBuffer>);
  }
  {
    auto& A = FKeyAttributes;
    const TXmlAttributeList KeyList =
        Attributes(H, pair{u"Condition", &A.Condition}, pair{u"BO", &A.BO}, pair{u"VK", &A.VK});
    const char16_t* const Names[3] = {u"KeyDown", u"KeyUp", u"KeyPress"};
    for (int K = 0; K < 3; ++K)
      EmptyStatement(H, Names[K], KeyList, Sub, TElementEvent::Of<&L::StartKey>(this),
                     const_cast<uint8_t*>(&cKeyKinds[K]), NsSimulateUserInput);
  }
  {
    auto& A = FTextAttributes;
    Empty(u"Text", Attributes(H, pair{u"Condition", &A.Condition}, pair{u"BO", &A.BO}, pair{u"Text", &A.Text}),
          Event<&L::StartText>);
  }
  {
    auto& A = FEnterAttributes;
    Empty(u"Enter", Attributes(H, pair{u"Condition", &A.Condition}, pair{u"BO", &A.BO}), Event<&L::StartEnter>);
  }

  // WindowIteration: match windows, Otherwise and AfterIteration; or statements that follow it.
  auto& I = FWindowIterationAttributes;
  TXmlAttributeList IterationList = Attributes(
      H, pair{u"Condition", &I.Condition}, pair{u"IsWindowVisible", &I.IsWindowVisible},
      pair{u"WindowClassname", &I.WindowClassname}, pair{u"WindowText", &I.WindowText},
      pair{u"ThreadID", &I.ThreadID}, pair{u"ProcessID", &I.ProcessID}, pair{u"Handle", &I.Handle},
      pair{u"FilterThreadID", &I.FilterThreadID}, pair{u"FilterShowingOnly", &I.FilterShowingOnly},
      pair{u"FilterActiveOnly", &I.FilterActiveOnly});
  PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
  H.ElementTransition(NsSimulateUserInput, u"WindowIteration"_us, IterationList, Sub.RecEntry, To, Entry, Exit,
                      TElementEvent::Of<&L::StartWindowIteration>(this),
                      TElementEvent::Of<&L::EndWindowIteration>(this), {}, nullptr);
  H.SubStateTransition(Entry, Exit, Sub, {sopOptional, sopRepeating});

  auto& M = FMatchWindowAttributes;
  const TXmlAttributeList MatchList =
      Attributes(H, pair{u"Condition", &M.Condition}, pair{u"AfterMatchCondition", &M.AfterMatchCondition});
  PXMLState Matched = H.CreateState();
  for (PXMLState From : {Entry, Matched}) {
    PXMLState Back = Matched, Inside = nullptr, InsideExit = nullptr;
    TXmlAttributeList List = MatchList;
    H.ElementTransition(NsSimulateUserInput, u"MatchWindow"_us, List, From, Back, Inside, InsideExit,
                        TElementEvent::Of<&L::StartMatchWindow>(this), TElementEvent::Of<&L::EndMatchWindow>(this),
                        {}, nullptr);
    PXMLState Pattern = H.CreateState();
    WindowElement(Inside, Pattern);
    BodyPart(H, u"Block", NoAttributes(H), Pattern, InsideExit, Sub, TElementEvent::Of<&L::StartBlock>(this), {},
             {}, NsSimulateUserInput);
  }
  PXMLState Otherwise = BodyPart(H, u"Otherwise", NoAttributes(H), Matched, nullptr, Sub,
                                 TElementEvent::Of<&L::StartOtherwise>(this), TElementEvent::Of<&L::EndBody>(this),
                                 {}, NsSimulateUserInput);
  BodyPart(H, u"AfterIteration", NoAttributes(H), Otherwise, Exit, Sub,
           TElementEvent::Of<&L::StartAfterIteration>(this), TElementEvent::Of<&L::EndBody>(this), {},
           NsSimulateUserInput);
}

// ---- input statements ---------------------------------------------------------------------------------

void TSimulateUserInputXMLLoader::StartKey(TElementContext& C) {
  const auto& A = FKeyAttributes;
  auto BO = GetValueProviderFromAttribute(C, A.BO, bxObject, OptionalAttribute);
  auto VK = GetValueProviderFromAttribute(C, A.VK, bxUInt32, RequiredAttribute);
  TComPtr<TAbstractKeySendInputProcessItem> Item;
  switch (*static_cast<const uint8_t*>(C.Data())) {
    case kkDown: Item = New<TKeyDownProcessItem>(std::move(BO), std::move(VK)); break;
    case kkUp: Item = New<TKeyUpProcessItem>(std::move(BO), std::move(VK)); break;
    default: Item = New<TKeyPressProcessItem>(std::move(BO), std::move(VK)); break;
  }
  AddProcessItem(C, A.Condition, Item.Get());
}

void TSimulateUserInputXMLLoader::StartEnter(TElementContext& C) {
  const auto& A = FEnterAttributes;
  auto BO = GetValueProviderFromAttribute(C, A.BO, bxObject, OptionalAttribute);
  AddProcessItem(C, A.Condition, New<TStaticKeyPressProcessItem>(std::move(BO), VK_RETURN).Get());
}

void TSimulateUserInputXMLLoader::StartText(TElementContext& C) {
  const auto& A = FTextAttributes;
  auto BO = GetValueProviderFromAttribute(C, A.BO, bxObject, OptionalAttribute);
  auto Text = GetValueProviderFromAttribute(C, A.Text, bxUnicodeString, RequiredAttribute);
  AddProcessItem(C, A.Condition, New<TTextProcessItem>(std::move(BO), std::move(Text)).Get());
}

void TSimulateUserInputXMLLoader::StartCtrlV(TElementContext& C) {
  const auto& A = FCtrlVAttributes;
  auto BO = GetValueProviderFromAttribute(C, A.BO, bxObject, OptionalAttribute);
  auto Text = GetValueProviderFromAttribute(C, A.Text, bxUnicodeString, OptionalAttribute);
  AddProcessItem(C, A.Condition, New<TCtrlVProcessItem>(std::move(BO), std::move(Text)).Get());
}

void TSimulateUserInputXMLLoader::StartMouseLeftClick(TElementContext& C) {
  const auto& A = FMouseLeftClickAttributes;
  auto BO = GetValueProviderFromAttribute(C, A.BO, bxObject, OptionalAttribute);
  auto Handle = GetValueProviderFromAttribute(C, A.Handle, bxUInt64, OptionalAttribute);
  auto X = GetValueProviderFromAttribute(C, A.XPos, bxUInt32, OptionalAttribute);
  auto Y = GetValueProviderFromAttribute(C, A.YPos, bxUInt32, OptionalAttribute);
  AddProcessItem(
      C, A.Condition,
      New<TMouseLeftClickProcessItem>(std::move(BO), std::move(Handle), std::move(X), std::move(Y)).Get());
}

void TSimulateUserInputXMLLoader::StartCreateBuffer(TElementContext& C) {
  const auto& A = FCreateBufferAttributes;
  PPResultCache Identifier = GetLocalFromAttribute(C, A.Identifier, RequiredAttribute);
  AddProcessItem(C, A.Condition, New<TCreateBufferProcessItem>(Identifier).Get());
}

void TSimulateUserInputXMLLoader::StartSendBuffer(TElementContext& C) {
  const auto& A = FSendBufferAttributes;
  auto BO = GetValueProviderFromAttribute(C, A.BO, bxObject, OptionalAttribute);
  AddProcessItem(C, A.Condition, New<TSendBufferProcessItem>(std::move(BO)).Get());
}

void TSimulateUserInputXMLLoader::StartWait(TElementContext& C) {
  const auto& A = FWaitAttributes;
  auto Time = GetValueProviderFromAttribute(C, A.Time, bxUInt32, RequiredAttribute);
  AddProcessItem(C, A.Condition, New<TWaitProcessItem>(std::move(Time)).Get());
}

void TSimulateUserInputXMLLoader::StartBeep(TElementContext& C) {
  AddProcessItem(C, FBeepAttributes.Condition, New<TBeepProcessItem>().Get());
}

// ---- window statements --------------------------------------------------------------------------------

void TSimulateUserInputXMLLoader::StartWaitForIdleTimeOut(TElementContext& C) {
  const auto& A = FWaitForIdleTimeOutAttributes;
  auto Handle = GetValueProviderFromAttribute(C, A.Handle, bxUInt64, RequiredAttribute);
  auto Time = GetValueProviderFromAttribute(C, A.Time, bxUInt32, RequiredAttribute);
  AddProcessItem(C, A.Condition, New<TWaitForInputIdleProcessItem>(std::move(Handle), std::move(Time)).Get());
}

void TSimulateUserInputXMLLoader::StartSetForegroundWindow(TElementContext& C) {
  const auto& A = FSetForegroundWindowAttributes;
  auto Handle = GetValueProviderFromAttribute(C, A.Handle, bxUInt64, RequiredAttribute);
  AddProcessItem(C, A.Condition, New<TSetForegroundWindowProcessItem>(std::move(Handle)).Get());
}

void TSimulateUserInputXMLLoader::StartWaitForWindow(TElementContext& C) {
  const auto& A = FWaitForWindowAttributes;
  auto Handle = GetValueProviderFromAttribute(C, A.Handle, bxUInt64, RequiredAttribute);
  auto TimeOut = GetValueProviderFromAttribute(C, A.Timeout, bxUInt32, RequiredAttribute);
  PPResultCache Output = GetLocalFromAttribute(C, A.Output, RequiredAttribute);
  AddProcessItem(C, A.Condition,
                 New<TWaitForWindowProcessItem>(std::move(Handle), std::move(TimeOut), Output).Get());
}

void TSimulateUserInputXMLLoader::StartPasteToWindow(TElementContext& C) {
  const auto& A = FPasteToWindowAttributes;
  auto Text = GetValueProviderFromAttribute(C, A.Text, bxUnicodeString, OptionalAttribute);
  auto Handle = GetValueProviderFromAttribute(C, A.Handle, bxUInt64, RequiredAttribute);
  auto TimeOut = GetValueProviderFromAttribute(C, A.Timeout, bxInt64, RequiredAttribute);
  PPResultCache Output = GetLocalFromAttribute(C, A.Output, OptionalAttribute);
  AddProcessItem(
      C, A.Condition,
      New<TPasteToWindowProcessItem>(std::move(Text), std::move(Handle), std::move(TimeOut), Output).Get());
}

void TSimulateUserInputXMLLoader::StartCopyTextToClipboard(TElementContext& C) {
  const auto& A = FCopyTextToClipboardAttributes;
  auto Text = GetValueProviderFromAttribute(C, A.Text, bxUnicodeString, RequiredAttribute);
  PPResultCache Sequence = GetLocalFromAttribute(C, A.Sequence, OptionalAttribute);
  AddProcessItem(C, A.Condition, New<TTextToClipboardProcessItem>(std::move(Text), Sequence).Get());
}

void TSimulateUserInputXMLLoader::StartReportWindowTree(TElementContext& C) {
  const auto& A = FReportWindowTreeAttributes;
  auto Handle = GetValueProviderFromAttribute(C, A.Handle, bxUInt64, RequiredAttribute);
  auto ReportHandle = GetValueProviderFromAttribute(C, A.ReportHandle, bxBoolean, OptionalAttribute);
  PPResultCache Output = GetLocalFromAttribute(C, A.Output, RequiredAttribute);
  AddProcessItem(C, A.Condition,
                 New<TReportWindowTreeProcessItem>(std::move(Handle), std::move(ReportHandle), Output).Get());
}

// ---- WindowIteration ----------------------------------------------------------------------------------

TIterateWindowsProcessItem& TSimulateUserInputXMLLoader::Iteration() const {
  // The grammar admits the parts only inside an iteration.
  return *FIterateWindowsProcessItem;
}

void TSimulateUserInputXMLLoader::StartWindowIteration(TElementContext& C) {
  const auto& A = FWindowIterationAttributes;
  IProcessBlockControl* B = FProcessBlockControl;
  if (!FIterateWindowsProcessItem) FAfterMatchConditions.clear();  // left over by a load that failed
  B->EnterBackupScope(&FIterateWindowsProcessItem, sizeof FIterateWindowsProcessItem, {}, false);
  B->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
  TStructuredTypeIdentifierRegistration* Types = B->GetStructuredTypeIdentifierRegistration();
  const auto Variable = [&](PXmlAttribute Attribute, TBaseType Type) {
    return GetTempVariableFromAttribute(C, Attribute, Types->GetBaseTypeType(Type), OptionalAttribute);
  };
  PPResultCache Visible = Variable(A.IsWindowVisible, bxBoolean);
  PPResultCache ClassName = Variable(A.WindowClassname, bxUnicodeString);
  PPResultCache Text = Variable(A.WindowText, bxUnicodeString);
  PPResultCache ThreadID = Variable(A.ThreadID, bxUInt32);
  PPResultCache ProcessID = Variable(A.ProcessID, bxUInt32);
  PPResultCache Handle = Variable(A.Handle, bxUInt32);
  auto FilterThreadID = GetValueProviderFromAttribute(C, A.FilterThreadID, bxInt64, OptionalAttribute);
  auto ShowingOnly = GetValueProviderFromAttribute(C, A.FilterShowingOnly, bxBoolean, OptionalAttribute);
  auto ActiveOnly = GetValueProviderFromAttribute(C, A.FilterActiveOnly, bxBoolean, OptionalAttribute);
  auto Item = New<TIterateWindowsProcessItem>(B->GetProcessFlowControl(), Handle, Visible, ClassName, Text,
                                              ThreadID, ProcessID, std::move(FilterThreadID), std::move(ActiveOnly),
                                              std::move(ShowingOnly));
  FIterateWindowsProcessItem = Item.Get();
  AddProcessItem(C, A.Condition, Item.Get());
}

void TSimulateUserInputXMLLoader::EndWindowIteration(TElementContext&) {
  FProcessBlockControl->LeavePrivateItemsScope(false);
  FProcessBlockControl->LeaveBackupScope(&FIterateWindowsProcessItem, sizeof FIterateWindowsProcessItem);
}

void TSimulateUserInputXMLLoader::StartMatchWindow(TElementContext& C) {
  const auto& A = FMatchWindowAttributes;
  IProcessBlockControl* B = FProcessBlockControl;
  B->EnterBackupScope(&FMatch, sizeof FMatch, {}, true);
  auto Condition = GetValueProviderFromAttribute(C, A.Condition, bxBoolean, OptionalAttribute);
  auto& After = FAfterMatchConditions.emplace_back();
  After.first = C.AttributeValue(A.AfterMatchCondition, After.second, OptionalAttribute) == arOk;
  B->EnterPrivateItemsScope({spiIdentifierRegister});
  FMatch.MatchWindow = Iteration().NewMatchWindow(std::move(Condition));
  B->EnterProcessItemTargetScope(TComPtr<IProcessItemList>(FMatch.MatchWindow));
}

void TSimulateUserInputXMLLoader::EndMatchWindow(TElementContext&) {
  IProcessBlockControl* B = FProcessBlockControl;
  B->LeaveProcessItemTargetScope();
  B->LeavePrivateItemsScope(false);
  FAfterMatchConditions.pop_back();
  B->LeaveBackupScope(&FMatch, sizeof FMatch);
}

void TSimulateUserInputXMLLoader::StartWindow(TElementContext& C) {
  const auto& A = FWindowAttributes;
  UnicodeString ClassMask, TextMask, Identifier;
  const bool UseClassMask = C.AttributeValue(A.WindowClassMask, ClassMask, OptionalAttribute) == arOk;
  const bool UseTextMask = C.AttributeValue(A.WindowTextMask, TextMask, OptionalAttribute) == arOk;
  auto Window = Iteration().NewMappedWindow(ClassMask, TextMask, UseClassMask, UseTextMask);
  C.AttributeValue(A.SkipChildren, Window->FSkipChildren, OptionalAttribute);
  C.AttributeValue(A.Required, Window->FRequired, OptionalAttribute);
  TMappedWindow* Made = Window.get();
  if (C.AttributeValue(A.WindowsHandle, Identifier, OptionalAttribute) == arOk)
    FProcessBlockControl->GetIdentifierRegister()->AddFunction(Identifier, cMatchWindowFunctionClass, nullptr,
                                                               nullptr, Made);
  if (FMatch.Window) FMatch.Window->AddChild(std::move(Window));
  else FMatch.MatchWindow->SetRootWindow(std::move(Window));
  FProcessBlockControl->EnterBackupScope(&FMatch.Window, sizeof FMatch.Window, {}, false);
  FMatch.Window = Made;
}

void TSimulateUserInputXMLLoader::EndWindow(TElementContext&) {
  FProcessBlockControl->LeaveBackupScope(&FMatch.Window, sizeof FMatch.Window);
}

void TSimulateUserInputXMLLoader::StartBlock(TElementContext&) {
  // Compiled here, after the patterns, so that it can call the functions their "WindowsHandle" declared.
  const auto& [Given, Text] = FAfterMatchConditions.back();
  if (Given) FMatch.MatchWindow->FAfterMatchCondition = FProcessBlockControl->GetExpressionValueProvider(Text.view(), bxBoolean);
}

void TSimulateUserInputXMLLoader::StartOtherwise(TElementContext&) {
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Iteration().GetOtherwiseProcessItems()));
}

void TSimulateUserInputXMLLoader::StartAfterIteration(TElementContext&) {
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Iteration().GetAfterIterationProcessItems()));
}

void TSimulateUserInputXMLLoader::EndBody(TElementContext&) { FProcessBlockControl->LeaveProcessItemTargetScope(); }

}  // namespace Vesk
