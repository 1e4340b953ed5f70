/*
 * Reads the divider statement into a TDividerProcessItem whose root segment owns a tree of Segment
 * and Shared nodes. StartDividerBlock creates the item and the root and makes the root the current
 * node. Each Segment or Shared start appends a node under the current one and makes it current
 * until its end handler restores the previous state. Each Segment's size text is queued on the
 * block's list, and StartBlock compiles that queue once all segments are known, before the Block's
 * statements are read into the item's inner list.
 */
#include "Tarnic/Loaders/uclsDividerLoaders.h"

#include "IdentReg/uclsIdentifierRegister.h"
#include "Tarnic/Loaders/uclsLoaderElements.h"

namespace Vesk {

using namespace LoaderElements;

TDividerProcessItemXMLLoader::~TDividerProcessItemXMLLoader() = default;

void TDividerProcessItemXMLLoader::InitializeStates(TXMLStateHandler& H, TSubStateRecord& Sub) {
  // One Segment or Shared element; either holds any number of them.
  TSubStateRecord Spacing;
  // The Spacing sub-states serve both the DividerBlock and the bodies of Segment and Shared, which
  // is what lets nodes nest to any depth.
  H.CreateSubStates(Spacing);
  auto& S = FSegmentAttributes;
  TXmlAttributeList L =
      Attributes(H, std::pair{u"Spacing", &S.Spacing}, std::pair{u"Identifier", &S.Identifier});
  PXMLState To = Spacing.RecExit, Entry = nullptr, Exit = nullptr;
  H.ElementTransition(NsDividers, u"Segment"_us, L, Spacing.RecEntry, To, Entry, Exit,
                      TElementEvent::Of<&TDividerProcessItemXMLLoader::StartSegment>(this),
                      TElementEvent::Of<&TDividerProcessItemXMLLoader::EndSpacingObject>(this), {}, nullptr);
  H.SubStateTransition(Entry, Exit, Spacing, {sopOptional, sopRepeating});
  L = NoAttributes(H);
  // Entry and Exit were filled by the previous call, so they and To are reset before being reused
  // for Shared, which takes no attributes.
  To = Spacing.RecExit, Entry = nullptr, Exit = nullptr;
  H.ElementTransition(NsDividers, u"Shared"_us, L, Spacing.RecEntry, To, Entry, Exit,
                      TElementEvent::Of<&TDividerProcessItemXMLLoader::StartShared>(this),
                      TElementEvent::Of<&TDividerProcessItemXMLLoader::EndSpacingObject>(this), {}, nullptr);
  H.SubStateTransition(Entry, Exit, Spacing, {sopOptional, sopRepeating});

  // DividerBlock: one or more of them, then exactly one Block of statements.
  auto& D = FDividerBlockAttributes;
  L = Attributes(H, std::pair{u"Condition", &D.Condition}, std::pair{u"Starts", &D.Starts},
                 std::pair{u"Identifier", &D.Identifier}, std::pair{u"Ends", &D.Ends});
  To = Sub.RecExit, Entry = nullptr, Exit = nullptr;
  H.ElementTransition(NsDividers, u"DividerBlock"_us, L, Sub.RecEntry, To, Entry, Exit,
                      TElementEvent::Of<&TDividerProcessItemXMLLoader::StartDividerBlock>(this),
                      TElementEvent::Of<&TDividerProcessItemXMLLoader::EndDividerBlock>(this), {}, nullptr);
  PXMLState Segments = H.CreateState();
  H.SubStateTransition(Entry, Segments, Spacing, {sopRepeating});
  BodyPart(H, u"Block", NoAttributes(H), Segments, Exit, Sub,
           TElementEvent::Of<&TDividerProcessItemXMLLoader::StartBlock>(this), {}, {}, NsDividers);
}

void TDividerProcessItemXMLLoader::StartDividerBlock(TElementContext& Context) {
  const auto& A = FDividerBlockAttributes;
  // Saved here and restored last in EndDividerBlock, which leaves the other scopes in reverse
  // order first.
  FProcessBlockControl->EnterBackupScope(&FDividerBlockStackData, sizeof FDividerBlockStackData, {}, true);
  FProcessBlockControl->EnterPrivateItemsScope({spiIdentifierRegister, spiTempVariablesRegister});
  auto Starts = GetValueProviderFromAttribute(Context, A.Starts, bxExtended, RequiredAttribute);
  auto Ends = GetValueProviderFromAttribute(Context, A.Ends, bxExtended, OptionalAttribute);
  UnicodeString Identifier;
  const bool Named = Context.AttributeValue(A.Identifier, Identifier, OptionalAttribute) == arOk;
  // Starts is required and Ends is optional, both as extended values, and the root takes both.
  auto Root = New<TRootSegment>(std::move(Starts), std::move(Ends));
  // The raw pointer is taken before the root is moved into the item.
  TRootSegment* RootSegment = Root.get();
  // A named root is registered as a constant of the base segment type inside the block's private
  // scope.
  if (Named)
    FProcessBlockControl->GetIdentifierRegister()->AddConstant(
        Identifier, RootSegment,
        FProcessBlockControl->GetStructuredTypeIdentifierRegistration()->GetTBaseSegment(
            TBaseSegment::StaticClass()));
  auto Item = New<TDividerProcessItem>(FProcessBlockControl->GetProcessFlowControl(), std::move(Root));
  FDividerBlockStackData.RecProcessItem = Item.Get();
  AddProcessItem(Context, A.Condition, Item.Get());
  // Top-level nodes become children of the root, and the first one is appended with no tail yet.
  FSpacingStackData = {RootSegment, RootSegment, nullptr};
  FProcessBlockControl->EnterProcessItemTargetScope(Target(Item->InnerProcessItems()));
}

void TDividerProcessItemXMLLoader::EndDividerBlock(TElementContext&) {
  FProcessBlockControl->LeaveProcessItemTargetScope();
  FProcessBlockControl->LeavePrivateItemsScope(false);
  FProcessBlockControl->LeaveBackupScope(&FDividerBlockStackData, sizeof FDividerBlockStackData);
}

void TDividerProcessItemXMLLoader::LinkSpacingObject(TSpacingObject* Node, TBaseSegment* Segment) {
  // The tail is advanced before the state is saved, so when this node's element ends, the restored
  // state appends the next sibling after it. Example: under root R, Segment A saves {R, R, A}; A's
  // end restores that state, and Segment B is then appended after A.
  FSpacingStackData.RecSpacingObject->AppendChild(Node, FSpacingStackData.RecSpacingObjectTail);
  FSpacingStackData.RecSpacingObjectTail = Node;
  FProcessBlockControl->EnterBackupScope(&FSpacingStackData, sizeof FSpacingStackData, {}, false);
  FSpacingStackData.RecSpacingObject = Node;
  FSpacingStackData.RecSpacingObjectTail = nullptr;
  // Shared passes no segment, so segments inside a Shared keep the enclosing segment as their
  // parent.
  if (Segment) FSpacingStackData.RecSegment = Segment;
}

void TDividerProcessItemXMLLoader::StartSegment(TElementContext& Context) {
  const auto& A = FSegmentAttributes;
  UnicodeString Spacing, Identifier;
  Context.AttributeValue(A.Spacing, Spacing, RequiredAttribute);
  const bool Named = Context.AttributeValue(A.Identifier, Identifier, OptionalAttribute) == arOk;
  // The new segment's parent is the innermost enclosing Segment, or the root if there is none.
  TSegment* Segment = New<TSegment>(FSpacingStackData.RecSegment).release();
  LinkSpacingObject(Segment, Segment);  // the tree owns it from here
  PRegistrationBaseRecord Self = nullptr;
  if (Named)
    Self = FProcessBlockControl->GetIdentifierRegister()->AddConstant(
        Identifier, Segment,
        FProcessBlockControl->GetStructuredTypeIdentifierRegistration()->GetTSegment(
            TSegment::StaticClass()));
  // The size text is kept uncompiled, and the record, whose address stays stable in the deque, is
  // chained to the current block's list in document order.
  TDelayedSpacingExpressionRecord& R = FDelayedSpacingExpressionRecords.emplace_back();
  R.RecSegment = Segment;
  R.RecSpacingExpression = Spacing;
  R.RecSelfConstant = Self;
  auto& D = FDividerBlockStackData;
  if (D.DelayedSpacingExpressionTail) D.DelayedSpacingExpressionTail->RecNext = &R;
  else D.DelayedSpacingExpressionHead = &R;
  D.DelayedSpacingExpressionTail = &R;
}

void TDividerProcessItemXMLLoader::StartShared(TElementContext&) {
  LinkSpacingObject(New<TSharedSpacingObject>().release(), nullptr);
}

void TDividerProcessItemXMLLoader::EndSpacingObject(TElementContext&) {
  FProcessBlockControl->LeaveBackupScope(&FSpacingStackData, sizeof FSpacingStackData);
}

void TDividerProcessItemXMLLoader::StartBlock(TElementContext&) {
  TIdentifierRegister& Register = *FProcessBlockControl->GetIdentifierRegister();
  const PRegistrationBaseRecord SegmentType =
      FProcessBlockControl->GetStructuredTypeIdentifierRegistration()->GetTBaseSegment(
          TBaseSegment::StaticClass());
  RegisterSegmentFunctions(Register, SegmentType, false);
  {
    // A named segment's own functions can be called without qualifier in its size expression.
    struct TClearSelf {
      TIdentifierRegister& R;
      ~TClearSelf() { R.SetSelfRegistration(nullptr); }
    } ClearSelf{Register};
    // Before each text is compiled, Self is set to that record's own constant, which is null for
    // an unnamed segment; ClearSelf resets it when the block exits, including through an
    // exception.
    for (auto* R = FDividerBlockStackData.DelayedSpacingExpressionHead; R; R = R->RecNext) {
      Register.SetSelfRegistration(R->RecSelfConstant);
      R->RecSegment->SetSpacingVP(
          FProcessBlockControl->GetExpressionValueProvider(R->RecSpacingExpression.view(), bxExtended));
    }
  }
  // This registration runs only after every size expression is compiled, so none of those
  // expressions can use what it adds.
  RegisterSegmentFunctions(Register, SegmentType, true);
}

}  // namespace Vesk
