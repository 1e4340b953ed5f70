// Branches on the element type of a node of a parse tree that a script got from its code parser: one
// block per set of element types and a fallback, for the node itself or for each of its children.
#pragma once

#include <vector>

#include "CodeEval/uclsCodeParserRecords.h"
#include "Platform/Core/Sets.h"
#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"

namespace Vesk {

class TBaseExamineProcessItem : public TBaseConditionalProcessItem {
  VESK_CLASS(TBaseExamineProcessItem, TBaseConditionalProcessItem)
  TBaseExamineProcessItem(IProcessFlowControl* ProcessFlowControl, TComPtr<IValueProvider> CodeElementVP);
  // A new block run for every type of ElementTypes; a type that has one already is a load error.
  IProcessItemList* AddOnBlock(const TElementTypes& ElementTypes);
  TOwnedProcessItemList* GetElseBlock();
  // Runs the block of the node's type, else the else block; the flow state it ended with.
  TExecuteKind ExecuteCodeElement(PCodeElement CodeElement);

 protected:
  // The node "Element" names: a live code element of the script, else the acquire error.
  PCodeElement AcquireCodeElement();

  TOwnedProcessItemList* FElementTypeProcessItemLists[cElementTypeCount] = {};
  IProcessFlowControl* FProcessFlowControl;
  POwnedProcessItemList FElseBlock;
  std::vector<POwnedProcessItemList> FProcessItemList;  // owns the On blocks
  TComPtr<IValueProvider> FCodeElementVP;
};

class TCodeElementExamine : public TBaseExamineProcessItem {
  VESK_CLASS(TCodeElementExamine, TBaseExamineProcessItem)
  using TBaseExamineProcessItem::TBaseExamineProcessItem;

 protected:
  void InternalExecute() override;
};

class TCodeElementExamineChildElements : public TBaseExamineProcessItem {
  VESK_CLASS(TCodeElementExamineChildElements, TBaseExamineProcessItem)
  TCodeElementExamineChildElements(IProcessFlowControl* ProcessFlowControl,
                                   TComPtr<IValueProvider> CodeElementVP, PPResultCache ChildCodeElementRC)
      : TBaseExamineProcessItem(ProcessFlowControl, std::move(CodeElementVP)),
        FChildCodeElementRC(ChildCodeElementRC) {}

 protected:
  void InternalExecute() override;

 private:
  PPResultCache FChildCodeElementRC;
};

}  // namespace Vesk
