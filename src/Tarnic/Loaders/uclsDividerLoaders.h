// The loader of the divider statement. A DividerBlock's segments are all known only when its Block
// starts, so their size expressions are kept as text until then and compiled there, in document
// order, with every segment's name and "Spacing", "Parent" and "ChildCount" in scope; "Starts" and
// "Ends" are registered after that, for the statements of the Block only.
//
// The loader's stack data is saved around each DividerBlock (nested blocks collect their own size
// expressions) and around each Segment and Shared (nested segments append to their own parent).
#pragma once

#include <deque>

#include "Tarnic/Loaders/uclsProcessItemXMLLoader.h"
#include "Tarnic/ProcessItems/uclsDividerProcessItems.h"

namespace Vesk {

struct TDelayedSpacingExpressionRecord;
using PDelayedSpacingExpressionRecord = TDelayedSpacingExpressionRecord*;
struct TDelayedSpacingExpressionRecord {
  TSegment* RecSegment = nullptr;  // owned by its divider's tree
  UnicodeString RecSpacingExpression;
  PRegistrationBaseRecord RecSelfConstant = nullptr;  // the segment's name, null when it has none
  PDelayedSpacingExpressionRecord RecNext = nullptr;
};

struct TDividerBlockStackData {
  TDividerProcessItem* RecProcessItem = nullptr;
  PDelayedSpacingExpressionRecord DelayedSpacingExpressionHead = nullptr;
  PDelayedSpacingExpressionRecord DelayedSpacingExpressionTail = nullptr;
};

struct TSpacingStackData {
  TBaseSegment* RecSegment = nullptr;          // the parent of new segments
  TSpacingObject* RecSpacingObject = nullptr;  // the node new nodes are appended to
  TSpacingObject* RecSpacingObjectTail = nullptr;
};

class TDividerProcessItemXMLLoader : public TAbstractProcessItemXMLLoader {
  VESK_CLASS(TDividerProcessItemXMLLoader, TAbstractProcessItemXMLLoader)
  TDividerProcessItemXMLLoader() = default;
  ~TDividerProcessItemXMLLoader() override;
  void InitializeStates(TXMLStateHandler& XMLStateHandler, TSubStateRecord& ProcessingSubState) override;

 private:
  struct {
    PXmlAttribute Condition = nullptr, Starts = nullptr, Identifier = nullptr, Ends = nullptr;
  } FDividerBlockAttributes;
  struct {
    PXmlAttribute Spacing = nullptr, Identifier = nullptr;
  } FSegmentAttributes;

  void StartDividerBlock(TElementContext& Context);
  void EndDividerBlock(TElementContext& Context);
  void StartSegment(TElementContext& Context);
  void StartShared(TElementContext& Context);
  void EndSpacingObject(TElementContext& Context);
  void StartBlock(TElementContext& Context);
  // Appends Node to the current node and makes it the current one until its element ends.
  void LinkSpacingObject(TSpacingObject* Node, TBaseSegment* Segment);

  TDividerBlockStackData FDividerBlockStackData;
  TSpacingStackData FSpacingStackData;
  // The records live as long as the loader; a deque keeps their addresses.
  std::deque<TDelayedSpacingExpressionRecord> FDelayedSpacingExpressionRecords;
};

}  // namespace Vesk
