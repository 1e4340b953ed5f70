/*
 * Builds at load time a table from element type to the block list that handles it, plus an
 * optional else list, and at run time picks the list by a node's RecType. AddOnBlock fills the
 * table, GetElseBlock makes the fallback, and ExecuteCodeElement chooses between them.
 * AcquireCodeElement checks the provider's typed pointer before any node is read. The child
 * variant stores each child in its result cache in turn and runs the matching list for it.
 */
#include "Tarnic/ProcessItems/uclsCodeParserProcessItems.h"

#include "CodeEval/uclsScriptParseResults.h"
#include "Tarnic/uclsExceptions.h"

namespace Vesk {

namespace {
constexpr std::u16string_view SCodeElement = u"CodeElement";
constexpr const char16_t* SElementTypeUsedTwice = u"Elementtype is used multiple times";
}  // namespace

TBaseExamineProcessItem::TBaseExamineProcessItem(IProcessFlowControl* ProcessFlowControl,
                                                 TComPtr<IValueProvider> CodeElementVP)
    : FProcessFlowControl(ProcessFlowControl), FCodeElementVP(std::move(CodeElementVP)) {}

IProcessItemList* TBaseExamineProcessItem::AddOnBlock(const TElementTypes& ElementTypes) {
  // The whole set is checked before any slot is written, so a type given twice leaves the table as
  // it was.
  for (int32_t T = 0; T < cElementTypeCount; ++T)
    if (ElementTypes.Contains(static_cast<TElementType>(T)) && FElementTypeProcessItemLists[T])
      throw EXmlProcessItem(SElementTypeUsedTwice);
  POwnedProcessItemList List = New<TOwnedProcessItemList>(FProcessFlowControl);
  for (int32_t T = 0; T < cElementTypeCount; ++T)
    if (ElementTypes.Contains(static_cast<TElementType>(T))) FElementTypeProcessItemLists[T] = List.Get();
  // One list may fill several slots; the table holds plain pointers, and this vector holds the
  // counted reference that keeps the list alive.
  FProcessItemList.push_back(List);
  return List.Get();
}

TOwnedProcessItemList* TBaseExamineProcessItem::GetElseBlock() {
  if (!FElseBlock) FElseBlock = New<TOwnedProcessItemList>(FProcessFlowControl);
  return FElseBlock.Get();
}

TExecuteKind TBaseExamineProcessItem::ExecuteCodeElement(PCodeElement CodeElement) {
  // RecType indexes the table directly. With no block for the type and no else block, the node is
  // skipped and the state is ekNormal.
  TOwnedProcessItemList* List = FElementTypeProcessItemLists[CodeElement->RecType];
  if (!List) List = FElseBlock.Get();
  return List ? List->ExecuteItems() : ekNormal;
}

// A nil pointer names no node, and a node the script no longer holds is not read.
PCodeElement TBaseExamineProcessItem::AcquireCodeElement() {
  TTypedPointer P;
  if (FCodeElementVP->GetValue(P) != sOk || P.TypeInfo != TypeInfo<TCodeElement>() || !P.Pointer ||
      !ScriptParseResults::IsLive(static_cast<PCodeElement>(P.Pointer)))
    RaiseAcquireError(this, SCodeElement);
  return static_cast<PCodeElement>(P.Pointer);
}

void TCodeElementExamine::InternalExecute() { ExecuteCodeElement(AcquireCodeElement()); }

void TCodeElementExamineChildElements::InternalExecute() {
  PCodeElement Parent = AcquireCodeElement();
  TResultCache& Child = **FChildCodeElementRC;
  // Cleared before the loop and again after it, so the child variable holds a node only while the
  // children are being run.
  ClearResultCache(Child);
  for (PConsolidatedRecordLinkRecord L = Parent->RecChildLinks; L; L = L->RecNext) {
    // The child is handed to the script: it stays readable as long as its parent's result.
    ScriptParseResults::AddChild(Parent, L->RecItem);
    // The pointer is boxed with the code-element type info, which is what AcquireCodeElement later
    // demands when a nested examine reads this variable.
    StoreInBox<bxPointer>(Child.RecValue, TTypedPointer{L->RecItem, TypeInfo<TCodeElement>()});
    Child.RecValueStatus = sOk;
    ExecuteCodeElement(L->RecItem);
  }
  ClearResultCache(Child);
}

}  // namespace Vesk
