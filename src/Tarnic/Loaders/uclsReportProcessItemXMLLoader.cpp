/*
 * Registers the report elements with the XML state handler and, when each element starts, builds
 * the matching reporter process item from its attributes and adds it under its Condition. Five of
 * the elements are empty and build one item each. Reporter.IterateTarget opens backup and
 * temporary-variable scopes on start, reserves four temporary slots for the item it builds, and
 * closes those scopes on end. Its optional Information and LabelValue children bind two
 * attribute-named read-only locals to those slots. They then send new process items into the
 * item's matching body list until EndChild restores the previous target and identifier scope.
 */
#include "Tarnic/Loaders/uclsReportProcessItemXMLLoader.h"

#include <string_view>

#include "Tarnic/Loaders/uclsLoaderElements.h"

namespace Vesk {

using namespace LoaderElements;

namespace {

// In the order of the markup kinds.
constexpr std::u16string_view cMarkupNames[cMarkupKindCount] = {
    u"Normal",  u"Header1", u"Header2", u"Header3", u"Header4",
    u"Header5", u"Header6", u"Comment", u"Error",   u"BulletList"};

}  // namespace

// Ties each element name to a transition from the processing sub-state's entry to its exit, so the
// handler runs the element's Start event when it meets the element while loading.
void TReportProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  const UnicodeString Ns(NsReport);
  // Declares an element that takes no body and has no end event: unlike the IterateTarget
  // children, no sub-state transition is attached to its inner states E and X.
  auto Empty = [&](const char16_t* Name, std::initializer_list<TDeclared> Declared, TElementEvent Start) {
    TXmlAttributeList L;
    Declare(H, L, Declared);
    PXMLState To = Sub.RecExit, E = nullptr, X = nullptr;
    // To is the state the transition leads to; E and X receive the element's inner states, which
    // nothing here uses further.
    H.ElementTransition(Ns, UnicodeString(Name), L, Sub.RecEntry, To, E, X, Start, {}, {opSingleIntermediate},
                        nullptr);
  };
  // Each pair stores the handle of a declared attribute into the named field, which the matching
  // Start method later reads through the element context.
  auto& I = FReporterInformationAttributes;
  Empty(u"Reporter.Information",
        {{&I.Condition, u"Condition"}, {&I.Markup, u"Markup"}, {&I.Text, u"Text"}, {&I.Target, u"Target"}},
        TElementEvent::Of<&TReportProcessItemXMLLoader::StartReporterInformation>(this));
  auto& E = FReporterErrorAttributes;
  Empty(u"Reporter.Error",
        {{&E.Condition, u"Condition"}, {&E.Markup, u"Markup"}, {&E.Text, u"Text"}, {&E.Target, u"Target"}},
        TElementEvent::Of<&TReportProcessItemXMLLoader::StartReporterError>(this));
  auto& LV = FReporterLabelValueAttributes;
  Empty(
      u"Reporter.LabelValue",
      {{&LV.Condition, u"Condition"}, {&LV.Target, u"Target"}, {&LV._Label, u"Label"}, {&LV.Value, u"Value"}},
      TElementEvent::Of<&TReportProcessItemXMLLoader::StartReporterLabelValue>(this));
  // Here the target attribute is called Identifier rather than Target.
  Empty(u"Reporter.DefaultTarget",
        {{&FReporterDefaultTargetAttributes.Condition, u"Condition"},
         {&FReporterDefaultTargetAttributes.Identifier, u"Identifier"}},
        TElementEvent::Of<&TReportProcessItemXMLLoader::StartReporterDefaultTarget>(this));
  Empty(u"Reporter.GetIterator",
        {{&FReporterGetIteratorAttributes.Condition, u"Condition"},
         {&FReporterGetIteratorAttributes.Target, u"Target"},
         {&FReporterGetIteratorAttributes.Iterator, u"Iterator"}},
        TElementEvent::Of<&TReportProcessItemXMLLoader::StartReporterGetIterator>(this));

  // "Reporter.IterateTarget": an optional "Information" child, then an optional "LabelValue" child.
  TXmlAttributeList L;
  // Declared here rather than through Empty because this element has children and an end event.
  Declare(H, L,
          {{&FReporterIterateTargetAttributes.Condition, u"Condition"},
           {&FReporterIterateTargetAttributes.Iterator, u"Iterator"}});
  PXMLState To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
  // Entry and Exit receive the element's inner states, and the two children are chained between
  // them through Middle.
  H.ElementTransition(Ns, u"Reporter.IterateTarget"_us, L, Sub.RecEntry, To, Entry, Exit,
                      TElementEvent::Of<&TReportProcessItemXMLLoader::StartReporterIterateTarget>(this),
                      TElementEvent::Of<&TReportProcessItemXMLLoader::EndReporterIterateTarget>(this), {},
                      nullptr);
  // Middle separates the Information position from the LabelValue position, so an Information
  // child can only come before a LabelValue child.
  PXMLState Middle = H.CreateState();
  // Adds one child element from From to ChildTo. Inside the child, any number of statements of the
  // processing sub-state are accepted, so its body is a nested statement list.
  auto Child = [&](const char16_t* Name, std::initializer_list<TDeclared> Declared, PXMLState From,
                   PXMLState ChildTo, TElementEvent Start) {
    TXmlAttributeList CL;
    Declare(H, CL, Declared);
    PXMLState T = ChildTo, CE = nullptr, CX = nullptr;
    H.ElementTransition(Ns, UnicodeString(Name), CL, From, T, CE, CX, Start,
                        TElementEvent::Of<&TReportProcessItemXMLLoader::EndChild>(this), {}, nullptr);
    // sopOptional and sopRepeating let the child body hold zero or more statements.
    H.SubStateTransition(CE, CX, Sub, {sopOptional, sopRepeating});
    // This free move lets the child be skipped; without it the child would be mandatory.
    H.FreeMove(From, ChildTo);
  };
  Child(u"Information",
        {{&FInformationAttributes.Text, u"Text"}, {&FInformationAttributes.Markup, u"Markup"}}, Entry, Middle,
        TElementEvent::Of<&TReportProcessItemXMLLoader::StartInformation>(this));
  // With both children skipped, Entry reaches Exit by two free moves, so an empty
  // Reporter.IterateTarget is accepted.
  Child(u"LabelValue", {{&FLabelValueAttributes._Label, u"Label"}, {&FLabelValueAttributes.Value, u"Value"}},
        Middle, Exit, TElementEvent::Of<&TReportProcessItemXMLLoader::StartLabelValue>(this));
}

void TReportProcessItemXMLLoader::StartReporterInformation(TElementContext& C) {
  auto& A = FReporterInformationAttributes;
  int32_t Markup = mkNormal;
  // Any result other than arOk falls back to mkNormal. A given value is looked up in cMarkupNames,
  // whose order follows the markup kinds, so Header2 gives kind 2.
  if (C.AttributeValue(A.Markup, Markup, cMarkupNames, OptionalAttribute) != arOk) Markup = mkNormal;
  auto Text = GetValueProviderFromAttribute(C, A.Text, bxUnicodeString, RequiredAttribute);
  const int32_t Target = GetReportTargetFromAttribute(C, A.Target, OptionalAttribute);
  // The item writes through the reporter that the process block control supplies.
  auto Item = New<TReporterProcessItem>(ProcessBlockControl()->GetReporter(), Target,
                                        static_cast<TMarkupKind>(Markup), Text);
  // AddProcessItem places the item, guarded by the optional Condition, into the list named by the
  // current process-item target scope.
  AddProcessItem(C, A.Condition, Item.Get());
}

void TReportProcessItemXMLLoader::StartReporterError(TElementContext& C) {
  auto& A = FReporterErrorAttributes;
  auto Text = GetValueProviderFromAttribute(C, A.Text, bxUnicodeString, RequiredAttribute);
  const int32_t Target = GetReportTargetFromAttribute(C, A.Target, OptionalAttribute);
  // Same as Reporter.Information, except that the markup is fixed at mkError and the Markup
  // attribute is not read.
  auto Item = New<TReporterProcessItem>(ProcessBlockControl()->GetReporter(), Target, mkError, Text);
  AddProcessItem(C, A.Condition, Item.Get());
}

void TReportProcessItemXMLLoader::StartReporterLabelValue(TElementContext& C) {
  auto& A = FReporterLabelValueAttributes;
  const int32_t Target = GetReportTargetFromAttribute(C, A.Target, OptionalAttribute);
  auto Label = GetValueProviderFromAttribute(C, A._Label, bxUnicodeString, RequiredAttribute);
  auto Value = GetValueProviderFromAttribute(C, A.Value, bxUnicodeString, RequiredAttribute);
  auto Item = New<TLabelValueProcessItem>(ProcessBlockControl()->GetReporter(), Target, Label, Value);
  AddProcessItem(C, A.Condition, Item.Get());
}

void TReportProcessItemXMLLoader::StartReporterDefaultTarget(TElementContext& C) {
  auto& A = FReporterDefaultTargetAttributes;
  // Unlike the other report elements, the target is required here.
  const int32_t Target = GetReportTargetFromAttribute(C, A.Identifier, RequiredAttribute);
  auto Item = New<TReporterDefaultTargetProcessItem>(ProcessBlockControl()->GetReporter(), Target);
  AddProcessItem(C, A.Condition, Item.Get());
}

void TReportProcessItemXMLLoader::StartReporterGetIterator(TElementContext& C) {
  auto& A = FReporterGetIteratorAttributes;
  const int32_t Target = GetReportTargetFromAttribute(C, A.Target, RequiredAttribute);
  // The Iterator attribute must name a local, whose result cache is handed to the item.
  PPResultCache Iterator = GetLocalFromAttribute(C, A.Iterator, RequiredAttribute);
  auto Item = New<TReporterGetIteratorProcessItem>(ProcessBlockControl()->GetReporter(), Target, Iterator);
  AddProcessItem(C, A.Condition, Item.Get());
}

void TReportProcessItemXMLLoader::StartReporterIterateTarget(TElementContext& C) {
  IProcessBlockControl* B = ProcessBlockControl();
  // A nested iteration restores the outer one's item and slots when it ends.
  B->EnterBackupScope(&FReporterIterateTargetProcessItem, sizeof(FReporterIterateTargetProcessItem), {},
                      false);
  // The two backups are entered in this order and left in reverse order by
  // EndReporterIterateTarget.
  B->EnterBackupScope(&FIterateSlots, sizeof(FIterateSlots), {}, false);
  // The temporary variables taken below belong to this scope, which EndReporterIterateTarget
  // leaves first.
  B->EnterTempVariablesScope();
  auto Iterator = GetValueProviderFromAttribute(C, FReporterIterateTargetAttributes.Iterator, bxInterface,
                                                RequiredAttribute);
  // Four slots shared by the item and its children: the child bodies read them through the
  // read-only locals that EnterChild binds.
  FIterateSlots.Text = B->GetTemporaryVariable();
  FIterateSlots.Markup = B->GetTemporaryVariable();
  FIterateSlots.Label = B->GetTemporaryVariable();
  FIterateSlots.Value = B->GetTemporaryVariable();
  // This item is built on the process flow control rather than on the reporter.
  auto Item =
      New<TReporterIterateTargetProcessItem>(B->GetProcessFlowControl(), Iterator, FIterateSlots.Text,
                                             FIterateSlots.Markup, FIterateSlots.Label, FIterateSlots.Value);
  // Kept so that StartInformation and StartLabelValue can add their bodies to this item's lists.
  FReporterIterateTargetProcessItem = Item.Get();
  AddProcessItem(C, FReporterIterateTargetAttributes.Condition, Item.Get());
}

// Leaves the scopes in the reverse order of StartReporterIterateTarget. Each LeaveBackupScope
// takes the same address and size as its EnterBackupScope, so the earlier values come back.
void TReportProcessItemXMLLoader::EndReporterIterateTarget(TElementContext&) {
  IProcessBlockControl* B = ProcessBlockControl();
  B->LeaveTempVariablesScope();
  B->LeaveBackupScope(&FIterateSlots, sizeof(FIterateSlots));
  B->LeaveBackupScope(&FReporterIterateTargetProcessItem, sizeof(FReporterIterateTargetProcessItem));
}

// Both names are required. They become read-only locals in a private identifier scope, typed by
// looking up FirstType and SecondType in the register. The body's statements then go into Body
// until EndChild leaves both scopes.
void TReportProcessItemXMLLoader::EnterChild(TElementContext& C, PXmlAttribute First, PPResultCache FirstRC,
                                             const char16_t* FirstType, PXmlAttribute Second,
                                             PPResultCache SecondRC, const char16_t* SecondType,
                                             IProcessItemList* Body) {
  IProcessBlockControl* B = ProcessBlockControl();
  UnicodeString FirstName, SecondName;
  C.AttributeValue(First, FirstName, RequiredAttribute);
  C.AttributeValue(Second, SecondName, RequiredAttribute);
  // The private identifier-register scope limits the two names to this child body.
  B->EnterPrivateItemsScope({spiIdentifierRegister});
  TIdentifierRegister* R = B->GetIdentifierRegister();
  R->AddReadOnlyLocal(FirstName, FirstRC, R->GetDataTypeInfo(UnicodeString(FirstType)), nullptr, {sOk});
  R->AddReadOnlyLocal(SecondName, SecondRC, R->GetDataTypeInfo(UnicodeString(SecondType)), nullptr, {sOk});
  // From here until EndChild, new process items go into the item's body list instead of the
  // enclosing list.
  B->EnterProcessItemTargetScope(TComPtr<IProcessItemList>(Body));
}

void TReportProcessItemXMLLoader::StartInformation(TElementContext& C) {
  // The Text name binds to a UnicodeString local and the Markup name to a UInt32 local.
  EnterChild(C, FInformationAttributes.Text, FIterateSlots.Text, u"UnicodeString",
             FInformationAttributes.Markup, FIterateSlots.Markup, u"UInt32",
             FReporterIterateTargetProcessItem->InformationProcessItems());
}

void TReportProcessItemXMLLoader::StartLabelValue(TElementContext& C) {
  EnterChild(C, FLabelValueAttributes._Label, FIterateSlots.Label, u"UnicodeString",
             FLabelValueAttributes.Value, FIterateSlots.Value, u"UnicodeString",
             FReporterIterateTargetProcessItem->LabelValueProcessItems());
}

// Leaves the scopes that EnterChild opened, in reverse order: first the process-item target, then
// the private items scope.
void TReportProcessItemXMLLoader::EndChild(TElementContext&) {
  IProcessBlockControl* B = ProcessBlockControl();
  B->LeaveProcessItemTargetScope();
  B->LeavePrivateItemsScope(false);
}

}  // namespace Vesk
