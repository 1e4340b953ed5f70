// Case: labels in a search tree of ranges, checked for duplicates and overlaps while they are added.
//
// Labels given in ascending order are appended to a chain in constant time; any other order searches
// the tree of labels added since the last rebalancing. Once that chain or a search grows beyond
// cMaxUnbalancedDepth, the balanced tree and the new labels are merged into one sorted list and a new
// balanced tree is built from it, so the search depth stays bounded whatever the order of the labels.
#include <algorithm>

#include "Platform/Core/SysUtils.h"
#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"
#include "Tarnic/ucstTarnicMessages.h"

namespace Vesk {

using namespace TarnicMessages;

namespace {

constexpr int32_t cMaxUnbalancedDepth = 16;
constexpr uint32_t cCaseNodePageSize = 65536;
// At most 65,537 entries: the mapping must stay a small array.
constexpr int64_t cMaxMappingSpan = 65536;

// Less holds when CompareOptimizedOrdinalValues yields 0 and Greater when it yields 2; Insert
// tests for 1 where Low equals High, so 1 marks equal values.
inline bool Less(const TOptimizedOrdinalValue& A, const TOptimizedOrdinalValue& B) noexcept {
  return CompareOptimizedOrdinalValues(A, B) == 0;
}
inline bool Greater(const TOptimizedOrdinalValue& A, const TOptimizedOrdinalValue& B) noexcept {
  return CompareOptimizedOrdinalValues(A, B) == 2;
}

// Formats a label for the error messages; an IntType outside the four handled kinds gives an empty
// string.
UnicodeString OrdinalText(const TOptimizedOrdinalValue& V) {
  switch (V.IntType) {
    case itUInt32: return IntToStr(int64_t(V.VUInt32));
    case itUInt64: return UIntToStr(V.VUInt64);
    case itInt32: return IntToStr(int64_t(V.VInt32));
    case itInt64: return IntToStr(V.VInt64);
  }
  return {};
}

// The selector's value as an ordinal; false for a kind that is not one.
bool BoxedValueToOrdinal(const TBoxedValue& V, TOptimizedOrdinalValue& O) noexcept {
  int64_t Signed;
  switch (V.VType) {
    case bxUInt32:
      O.IntType = itUInt32;
      O.VUInt64 = V.VUInt32;
      return true;
    case bxUInt64:
      if (V.VUInt64 <= UINT32_MAX) {
        O.IntType = itUInt32;
        O.VUInt64 = V.VUInt64;
      } else {
        O.IntType = itUInt64;
        O.VUInt64 = V.VUInt64;
      }
      return true;
    case bxInt32: Signed = V.VInt32; break;
    case bxInt64: Signed = V.VInt64; break;
    case bxAnsiChar:
      O.IntType = itUInt32;
      // The cast through uint8_t maps characters above 127 to 128..255 instead of negative values.
      O.VUInt64 = static_cast<uint8_t>(V.VAnsiChar);
      return true;
    case bxWideChar:
      O.IntType = itUInt32;
      O.VUInt64 = V.VWideChar;
      return true;
    default: return false;
  }
  if (Signed >= 0 && Signed <= int64_t(UINT32_MAX)) {
    O.IntType = itUInt32;
    O.VUInt64 = static_cast<uint64_t>(Signed);
  } else {
    O.IntType = itInt64;
    O.VInt64 = Signed;
  }
  return true;
}

// The sorted list of Count nodes starting at Head as a balanced tree; Head moves past them.
PCaseLabelRangeNode BuildBalanced(PCaseLabelRangeNode& Head, int32_t Count) {
  // Head must start a RecNext chain of at least Count nodes. With Count 5, the first two nodes
  // form the less subtree, the third becomes the root, and the last two form the more subtree.
  if (Count <= 0) return nullptr;
  const int32_t LessCount = Count / 2;
  PCaseLabelRangeNode LessTree = BuildBalanced(Head, LessCount);
  PCaseLabelRangeNode Root = Head;
  Head = Head->RecNext;
  Root->RecLess = LessTree;
  Root->RecMore = BuildBalanced(Head, Count - LessCount - 1);
  return Root;
}

int32_t Depth(PCaseLabelRangeNode N) noexcept {
  return N ? 1 + std::max(Depth(N->RecLess), Depth(N->RecMore)) : 0;
}

}  // namespace

// Links every node of the subtree through RecNext in ascending order, returns the lowest node and
// sets Last to the highest. RecLess and RecMore are left as they were.
PCaseLabelRangeNode TCaseLabelRangeNode::InOrderHead(PCaseLabelRangeNode& Last) {
  // Iterative in-order walk with an explicit stack: an unbalanced chain can be long.
  std::vector<PCaseLabelRangeNode> Stack;
  PCaseLabelRangeNode Head = nullptr;
  Last = nullptr;
  PCaseLabelRangeNode N = this;
  while (N || !Stack.empty()) {
    while (N) {
      Stack.push_back(N);
      N = N->RecLess;
    }
    N = Stack.back();
    Stack.pop_back();
    if (Last) Last->RecNext = N;
    else Head = N;
    Last = N;
    N = N->RecMore;
  }
  // Ends the chain so that walks over RecNext stop at the highest node.
  if (Last) Last->RecNext = nullptr;
  return Head;
}

TCaseLabelRangeNodeAllocater::TCaseLabelRangeNodeAllocater(uint32_t MaxPageSize)
    : TRecordAllocater(sizeof(TCaseLabelRangeNode), MaxPageSize, alNativeSize, plGlobal,
                       TRecordFinalizer::Destroying<TCaseLabelRangeNode>()) {}

// New sets only the bounds, so the links and the list of a fresh node come from this
// value-initialization.
void TCaseLabelRangeNodeAllocater::InitRecord(void* Data) { ::new (Data) TCaseLabelRangeNode{}; }

PCaseLabelRangeNode TCaseLabelRangeNodeAllocater::New(const TOptimizedOrdinalValue& Low,
                                                      const TOptimizedOrdinalValue& High) {
  auto* N = static_cast<PCaseLabelRangeNode>(TRecordAllocater::New());
  N->RecLow = Low;
  N->RecHigh = High;
  return N;
}

TCaseProcessItem::TCaseProcessItem(IProcessFlowControl* ProcessFlowControl,
                                   TComPtr<IValueProvider> ExpressionValueProvider)
    : FProcessFlowControl(ProcessFlowControl),
      FExpressionValueProvider(std::move(ExpressionValueProvider)),
      FCaseLabelRangeNodeAllocater(Vesk::New<TCaseLabelRangeNodeAllocater>(cCaseNodePageSize)),
      FMappingView(this, &TCaseProcessItem::ExecuteMapping) {}

IProcessItemList* TCaseProcessItem::OtherwiseProcessItems() {
  // Created on first use and kept for later calls.
  if (!FOtherwiseProcessItems) FOtherwiseProcessItems = Vesk::New<TOwnedProcessItemList>(FProcessFlowControl);
  return FOtherwiseProcessItems.Get();
}

IProcessItemList* TCaseProcessItem::AddOn(const TOrdinalSelectionArray& Selection) {
  // All labels of one selection share this list, so each of them runs the same items.
  TComPtr<TProcessItemList> List = Vesk::New<TProcessItemList>(FProcessFlowControl);
  for (std::size_t I = 0; I < Selection.size(); ++I) {
    const TIntegerSelectionRecord& S = Selection[I];
    if (S.RecIntegerSelectionType == isStartRange && I + 1 < Selection.size() &&
        Selection[I + 1].RecIntegerSelectionType == isEndRange) {
      const TOptimizedOrdinalValue& Start = S.RecValue;
      const TOptimizedOrdinalValue& End = Selection[++I].RecValue;
      if (Greater(Start, End)) throw ETarnic(SCaseInvalidRange, {OrdinalText(Start), OrdinalText(End)});
      Insert(Start, End, List, false);
    } else if (S.RecIntegerSelectionType == isSingle) {
      Insert(S.RecValue, S.RecValue, List, true);
    } else {
      // A range start without its end (or an end alone): the selection is malformed.
      throw EXmlProcessItem(SInvalidOperation);
    }
  }
  return List.Get();
}

void TCaseProcessItem::Insert(const TOptimizedOrdinalValue& Low, const TOptimizedOrdinalValue& High,
                              const TComPtr<TProcessItemList>& List, bool SingleLabel) {
  // Single only chooses the wording of the error message; a range whose bounds are equal is
  // reported like a single label.
  const bool Single = SingleLabel || CompareOptimizedOrdinalValues(Low, High) == 1;
  // Called only when N's range meets [Low, High], that is, when High is not below N->RecLow and
  // Low is not above N->RecHigh. For example, existing 5..10 and new 8..12 give SCaseIntersects.
  auto Overlap = [&](PCaseLabelRangeNode N) {
    const bool NSingle = CompareOptimizedOrdinalValues(N->RecLow, N->RecHigh) == 1;
    if (Single) {
      if (NSingle) throw ETarnic(SCaseDuplicate, {OrdinalText(Low)});
      throw ETarnic(SCaseFitsBetween, {OrdinalText(Low), OrdinalText(N->RecLow), OrdinalText(N->RecHigh)});
    }
    if (NSingle) throw ETarnic(SCaseOverlaps, {OrdinalText(Low), OrdinalText(High), OrdinalText(N->RecLow)});
    throw ETarnic(SCaseIntersects,
                  {OrdinalText(Low), OrdinalText(High), OrdinalText(N->RecLow), OrdinalText(N->RecHigh)});
  };
  // The balanced tree.
  for (PCaseLabelRangeNode N = FOptimizedRootNode; N;) {
    // Both trees are searched because a new label must not meet any label already added, whichever
    // tree holds it.
    if (Less(High, N->RecLow)) N = N->RecLess;
    else if (!Greater(Low, N->RecHigh)) Overlap(N);
    else N = N->RecMore;
  }
  // The labels since the last rebalancing.
  if (!FRootNode) {
    FRootNode = FMaxNode = FCaseLabelRangeNodeAllocater->New(Low, High);
    FRootNode->RecProcessList = List;
    return;
  }
  // FMaxNode holds the highest range of the unbalanced tree, and any label above it becomes its
  // more child. Each such append lengthens the chain by one, and FMaxSearchDepth counts the
  // appends.
  if (Greater(Low, FMaxNode->RecHigh)) {
    PCaseLabelRangeNode Node = FCaseLabelRangeNodeAllocater->New(Low, High);
    Node->RecProcessList = List;
    FMaxNode->RecMore = Node;
    FMaxNode = Node;
    // Constant time: the chain is rebalanced once a search or GetProcessInt needs it.
    ++FMaxSearchDepth;
    return;
  }
  // Counts the nodes visited. A deep path triggers a rebalance, as does a long chain of ascending
  // appends.
  int32_t Steps = 0;
  PCaseLabelRangeNode* Link = &FRootNode;
  while (PCaseLabelRangeNode N = *Link) {
    ++Steps;
    if (Less(High, N->RecLow)) Link = &N->RecLess;
    else if (!Greater(Low, N->RecHigh)) Overlap(N);
    else Link = &N->RecMore;
  }
  // A label reaching this point lies below FMaxNode, so FMaxNode stays the highest.
  PCaseLabelRangeNode Node = FCaseLabelRangeNodeAllocater->New(Low, High);
  Node->RecProcessList = List;
  *Link = Node;
  if (FMaxSearchDepth > cMaxUnbalancedDepth || Steps > cMaxUnbalancedDepth) Rebalance();
}

void TCaseProcessItem::Rebalance() {
  // Nothing added since the last rebalancing, so the balanced tree is already complete.
  if (!FRootNode) return;
  PCaseLabelRangeNode LastA = nullptr, LastB = nullptr;
  PCaseLabelRangeNode A = FOptimizedRootNode ? FOptimizedRootNode->InOrderHead(LastA) : nullptr;
  PCaseLabelRangeNode B = FRootNode->InOrderHead(LastB);
  // Merge by low label.
  PCaseLabelRangeNode Head = nullptr;
  PCaseLabelRangeNode* Tail = &Head;
  int32_t Count = 0;
  while (A || B) {
    // Take refers to the cursor itself, so advancing it moves A or B. Ranges never overlap, so two
    // low labels are never equal.
    PCaseLabelRangeNode& Take = (!B || (A && Less(A->RecLow, B->RecLow))) ? A : B;
    *Tail = Take;
    Tail = &Take->RecNext;
    Take = Take->RecNext;
    ++Count;
  }
  *Tail = nullptr;
  FOptimizedRootNode = BuildBalanced(Head, Count);
  // Every label now sits in the balanced tree, so the chain and the depth count start over.
  FRootNode = FMaxNode = nullptr;
  FMaxSearchDepth = 0;
}

int32_t TCaseProcessItem::OptimizedDepth() const noexcept { return Depth(FOptimizedRootNode); }

TComPtr<IProcessItem> TCaseProcessItem::GetProcessInt(TCaseOptimalisationKind Optimalisation) {
  // Moves any pending labels into the balanced tree, which both InternalExecute and the mapping
  // below read.
  Rebalance();
  if (Optimalisation == coBTree || !FOptimizedRootNode)
    return TComPtr<IProcessItem>(static_cast<IProcessItem*>(this));
  PCaseLabelRangeNode Last = nullptr;
  PCaseLabelRangeNode Head = FOptimizedRootNode->InOrderHead(Last);
  int32_t Lowest = 0, Highest = 0;
  // The lowest and highest labels bound the array. For example, labels -3..-1 and 4 give Lowest -3
  // and Highest 4, so the array has 8 entries and value 4 sits at index 7.
  if (!OptimizedOrdinalToInt32(Head->RecLow, Lowest) || !OptimizedOrdinalToInt32(Last->RecHigh, Highest) ||
      int64_t(Highest) - int64_t(Lowest) > cMaxMappingSpan)
    throw EXmlProcessItem(SCaseMappingNotPossible);
  // InOrderHead reused the RecNext links only; the tree itself is unchanged.
  std::vector<TProcessItemList*> Mapping(static_cast<std::size_t>(int64_t(Highest) - Lowest + 1), nullptr);
  for (PCaseLabelRangeNode N = Head; N; N = N->RecNext) {
    int32_t L = 0, H = 0;
    if (!OptimizedOrdinalToInt32(N->RecLow, L) || !OptimizedOrdinalToInt32(N->RecHigh, H))
      throw EXmlProcessItem(SInvalidOperation);
    // Entries that no label covers stay null, and ExecuteMapping sends their values to
    // RunOtherwise.
    for (int64_t V = L; V <= H; ++V) Mapping[static_cast<std::size_t>(V - Lowest)] = N->RecProcessList.Get();
  }
  FMappingArray = std::move(Mapping);
  FMappingOffset = Lowest;
  FMappingMaxValue = Highest;
  // FMappingView calls ExecuteMapping when it runs.
  return TComPtr<IProcessItem>(&FMappingView);
}

void TCaseProcessItem::InternalExecute() {
  TBoxedValue V;
  const TProviderResult R = FExpressionValueProvider->GetValue(V);
  // A failed read may still have filled V, which is released before the error is raised.
  if (R != sOk) {
    if (HasValue(R)) ClearBoxedValue(V);
    RaiseAcquireError(this, SSelector);
  }
  TOptimizedOrdinalValue O;
  if (!BoxedValueToOrdinal(V, O)) {
    ClearBoxedValue(V);
    RaiseAcquireError(this, SSelector);
  }
  // Only the balanced tree is searched, so labels still in FRootNode are found only after a
  // Rebalance, which GetProcessInt performs.
  for (PCaseLabelRangeNode N = FOptimizedRootNode; N;) {
    if (Less(O, N->RecLow)) N = N->RecLess;
    else if (!Greater(O, N->RecHigh)) {
      N->RecProcessList->ExecuteItems();
      return;
    } else N = N->RecMore;
  }
  RunOtherwise();
}

void TCaseProcessItem::ExecuteMapping() {
  int32_t V = 0;
  AcquireValue(this, SSelector, *FExpressionValueProvider, V);
  // The bounds check comes before indexing, so values outside Lowest..Highest never touch the
  // array.
  if (V >= FMappingOffset && V <= FMappingMaxValue)
    if (TProcessItemList* List = FMappingArray[static_cast<std::size_t>(int64_t(V) - FMappingOffset)]) {
      List->ExecuteItems();
      return;
    }
  RunOtherwise();
}

}  // namespace Vesk
