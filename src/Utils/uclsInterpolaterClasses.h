// Interpolaters: tables of key/value points that answer the value at any key between the smallest
// and the greatest by interpolation (never by extrapolation).
//
// Every interpolater is the record pool of its nodes. Nodes sit in a doubly linked list in ascending
// key order and in a binary search tree. Points are added between BeginUpdate and EndUpdate; keys
// added in ascending order are only appended to the list, and the outer EndUpdate rebuilds a balanced
// tree and, in the variants, the slopes. Keys in any other order go into the tree, which stays
// balanced within a constant factor while it grows, so that every order costs O(log n) a key.
// Lookups are meant for outside the update phases.
//
// The quantity family (uclsQuantityInterpolaterClasses.h) shares the tree code below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/Core/FloatMath.h"
#include "Utils/uclsRecordAllocationUtils.h"
#include "Utils/uclsUtilsExceptions.h"

namespace Vesk {

inline constexpr const char16_t* SInterpolateNotUpdating = u"Interpolator is not in the updating mode";
inline constexpr const char16_t* SInterpolateKeyExists = u"Interpolation key %g already exists";

struct TValueNodeRecord;
using PValueNodeRecord = TValueNodeRecord*;
struct TValueNodeRecord {
  PValueNodeRecord RecMore;      // greater keys
  PValueNodeRecord RecLess;      // smaller keys
  PValueNodeRecord RecPrevious;  // the ordered list
  PValueNodeRecord RecNext;
  double RecKey;
  double RecValue;
  double RecSlope;  // only in nodes of the variants: the slope of the interval to RecNext
};
// Node sizes without and with the slope.
inline constexpr uint32_t cValueNodeSize = offsetof(TValueNodeRecord, RecSlope);
inline constexpr uint32_t cValueNodeSlopeSize = sizeof(TValueNodeRecord);

namespace Detail {

// The list and tree of an interpolater, over any node type with RecMore, RecLess, RecPrevious, RecNext
// and RecKey.
template <class TNode>
struct TInterpolationTree {
  TNode* FRoot = nullptr;
  TNode* FInOrderHead = nullptr;
  TNode* FInOrderTail = nullptr;
  int32_t FTailAddCount = 0;  // nodes appended to the list since the tree was last rebuilt
  uint32_t FTreeCount = 0;    // nodes in the tree: all but the appended ones

  // Links a new node (its key set) into list and tree; raises on a duplicate key, leaving the node
  // unlinked (the caller releases it).
  void Insert(TNode* N);
  void RebuildTree() noexcept {
    FTreeCount += uint32_t(FTailAddCount);
    FTailAddCount = 0;
    TNode* Head = FInOrderHead;
    FRoot = Build(Head, FTreeCount);
  }
  // The walk of a lookup: Equal is the node with Key, else A and B the nearest smaller and greater.
  void Find(double Key, TNode*& Equal, TNode*& A, TNode*& B) const noexcept;
  // The value at Key: a node's own value, else Between(A, B) of the neighbours; False outside the keys.
  template <class TBetween>
  bool Lookup(double Key, double& Value, TBetween Between) const {
    TNode *E, *A, *B;
    Find(Key, E, A, B);
    if (E) {
      Value = E->RecValue;
      return true;
    }
    if (!A || !B) return false;
    Value = Between(A, B);
    return true;
  }

 private:
  // No node lies deeper than twice log2 of the node count (see Hang), so none deeper than 64 while the
  // count fits 32 bits: a walk keeps its links in an array.
  static constexpr uint32_t cMaxDepth = 96;
  using TPath = TNode** [cMaxDepth];

  // The balanced tree of the Count nodes of the list from Head on (the lower middle node at the root);
  // Head moves past them.
  static TNode* Build(TNode*& Head, uint32_t Count) noexcept;
  static uint32_t CountOf(TNode* Subtree) noexcept;
  // Puts the appended nodes into the tree.
  void HangAppended() noexcept;
  // The links walked from the root to the place of Key: Path[0 .. Depth - 1] lead to the nodes
  // above it, Path[Depth] is where it belongs. Equal: the node with that key; A and B the nearest
  // smaller and greater.
  uint32_t Walk(double Key, TPath& Path, TNode*& Equal, TNode*& A, TNode*& B) const noexcept;
  // Hangs N at Path[Depth] and, when it lies too deep for the node count, rebuilds the lowest subtree on
  // its path that is out of weight balance (N must be in the list already).
  void Hang(TNode* N, TPath& Path, uint32_t Depth) noexcept;
};

[[noreturn]] void RaiseKeyExists(double Key);

template <class TNode>
void TInterpolationTree<TNode>::Find(double Key, TNode*& Equal, TNode*& A, TNode*& B) const noexcept {
  Equal = A = B = nullptr;
  if (Key != Key) return;  // a NaN lies between no keys
  TPath Path;
  Walk(Key, Path, Equal, A, B);
}

template <class TNode>
TNode* TInterpolationTree<TNode>::Build(TNode*& Head, uint32_t Count) noexcept {
  if (!Count) return nullptr;
  const uint32_t LessCount = (Count - 1) / 2;
  TNode* Less = Build(Head, LessCount);
  TNode* Root = Head;
  Head = Head->RecNext;
  Root->RecLess = Less;
  Root->RecMore = Build(Head, Count - 1 - LessCount);
  return Root;
}

// The nodes of a subtree are consecutive in the list: its leftmost node up to its rightmost one.
template <class TNode>
uint32_t TInterpolationTree<TNode>::CountOf(TNode* Subtree) noexcept {
  if (!Subtree) return 0;
  TNode *First = Subtree, *Last = Subtree;
  while (First->RecLess) First = First->RecLess;
  while (Last->RecMore) Last = Last->RecMore;
  uint32_t Count = 1;
  for (; First != Last; First = First->RecNext) ++Count;
  return Count;
}

template <class TNode>
uint32_t TInterpolationTree<TNode>::Walk(double Key, TPath& Path, TNode*& Equal, TNode*& A,
                                         TNode*& B) const noexcept {
  Equal = A = B = nullptr;
  uint32_t Depth = 0;
  TNode** Link = const_cast<TNode**>(&FRoot);
  while (TNode* X = *Link) {
    Path[Depth++] = Link;
    if (X->RecKey > Key) {
      B = X;
      Link = &X->RecLess;
    } else if (X->RecKey < Key) {
      A = X;
      Link = &X->RecMore;
    } else {
      Equal = X;
      break;
    }
  }
  Path[Depth] = Link;
  return Depth;
}

// A scapegoat tree of weight 1 / sqrt(2): a new node deeper than log(count) / log(sqrt(2)), twice log2
// of the count, has an ancestor on its path whose subtree holds more than 1 / sqrt(2) of the nodes of
// the subtree above it. Rebuilding the lowest such subtree, balanced, costs its size, which the
// insertions that unbalanced it have paid for; afterwards no node lies deeper than that bound.
template <class TNode>
void TInterpolationTree<TNode>::Hang(TNode* N, TPath& Path, uint32_t Depth) noexcept {
  N->RecLess = N->RecMore = nullptr;
  *Path[Depth] = N;
  ++FTreeCount;
  // Too deep when 2 ^ Depth > count²; out of balance when 2 * child² > parent².
  if (Depth < 64 && (uint64_t(1) << Depth) <= uint64_t(FTreeCount) * FTreeCount) return;
  TNode* Child = N;
  uint64_t ChildCount = 1;
  for (uint32_t I = Depth; I-- > 0;) {
    TNode* Parent = *Path[I];
    const uint64_t ParentCount =
        ChildCount + 1 + CountOf(Parent->RecLess == Child ? Parent->RecMore : Parent->RecLess);
    if (2 * ChildCount * ChildCount > ParentCount * ParentCount || I == 0) {
      TNode* First = Parent;
      while (First->RecLess) First = First->RecLess;
      *Path[I] = Build(First, uint32_t(ParentCount));
      return;
    }
    Child = Parent;
    ChildCount = ParentCount;
  }
}

// The appended nodes hold the greatest keys: many are built into a balanced tree with the rest, a few
// are hung one by one.
template <class TNode>
void TInterpolationTree<TNode>::HangAppended() noexcept {
  if (uint32_t(FTailAddCount) >= FTreeCount) {
    RebuildTree();
    return;
  }
  TNode* First = FInOrderTail;
  for (int32_t i = 1; i < FTailAddCount; ++i) First = First->RecPrevious;
  FTailAddCount = 0;
  TPath Path;
  TNode *Equal, *A, *B;
  for (TNode* X = First; X; X = X->RecNext) Hang(X, Path, Walk(X->RecKey, Path, Equal, A, B));
}

template <class TNode>
void TInterpolationTree<TNode>::Insert(TNode* N) {
  if (FInOrderTail && N->RecKey > FInOrderTail->RecKey) {
    N->RecPrevious = FInOrderTail;
    FInOrderTail->RecNext = N;
    FInOrderTail = N;
    ++FTailAddCount;
    return;
  }
  // The appended nodes go into the tree first, so that the walk below sees every key (a duplicate
  // among the appended ones is caught too) and the new node lands between its true neighbours.
  if (FTailAddCount > 0) HangAppended();
  TPath Path;
  TNode *Equal, *A, *B;
  const uint32_t Depth = Walk(N->RecKey, Path, Equal, A, B);
  if (Equal) RaiseKeyExists(N->RecKey);
  N->RecPrevious = A;
  N->RecNext = B;
  if (A) A->RecNext = N;
  else FInOrderHead = N;
  if (B) B->RecPrevious = N;
  else FInOrderTail = N;
  Hang(N, Path, Depth);
}

// The straight line through the neighbours A and B, at Key.
template <class TNode>
double LinearBetween(double Key, const TNode* A, const TNode* B) {
  return FloatAdd(A->RecValue,
                  FloatDiv(FloatMul(FloatSub(Key, A->RecKey), FloatSub(B->RecValue, A->RecValue)),
                           FloatSub(B->RecKey, A->RecKey)));
}

// A's value plus the distance X from A along the slope kept in A.
template <class TNode>
double AlongSlope(double X, const TNode* A) {
  return FloatAdd(A->RecValue, FloatMul(X, A->RecSlope));
}

}  // namespace Detail

class TValueNodeRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TValueNodeRecordAllocater, TRecordAllocater)
  TValueNodeRecordAllocater(uint32_t RecordSize, uint32_t MaxPageSize, TRecordAlignment RecordAlignment,
                            TRecordPoolLevel PoolLevel)
      : TRecordAllocater(RecordSize, MaxPageSize, RecordAlignment, PoolLevel) {}

 protected:
  void InitRecord(void* Data) override;
};

// Interpolates linearly between the two neighbouring keys.
class TInterpolater : public TValueNodeRecordAllocater {
  VESK_CLASS(TInterpolater, TValueNodeRecordAllocater)
  explicit TInterpolater(uint32_t RecordSize = cValueNodeSize);

  void BeginUpdate() noexcept { ++FUpdateCnt; }
  // The outer one rebuilds the tree (and the slopes).
  void EndUpdate();
  // Only while updating; a key present already raises "Interpolation key %g already exists".
  void AddValue(double Key, double Value);
  // False, Value unchanged, when Key lies outside the keys.
  virtual bool GetValue(double Key, double& Value);

 protected:
  virtual void Rebuild();
  // Refuses a key the variant cannot take (by raising); nothing is added then.
  virtual void CheckKey(double Key);

  Detail::TInterpolationTree<TValueNodeRecord> FTree;
  int32_t FUpdateCnt = 0;
};

// Linear with precomputed slopes.
class TLineairInterpolater : public TInterpolater {
  VESK_CLASS(TLineairInterpolater, TInterpolater)
  // RecordSize must leave room for the slope; a smaller one is raised to it.
  explicit TLineairInterpolater(uint32_t RecordSize = cValueNodeSlopeSize);
  bool GetValue(double Key, double& Value) override;

 protected:
  void Rebuild() override;
};

// Linear in the natural logarithm of the key; keys must be greater than 0.
class TLogKeyInterpolater : public TInterpolater {
  VESK_CLASS(TLogKeyInterpolater, TInterpolater)
  TLogKeyInterpolater();
  bool GetValue(double Key, double& Value) override;

 protected:
  void Rebuild() override;
  void CheckKey(double Key) override;
};

// ln X, raising EZeroDivide for 0 and EInvalidOp below, as the runtime's Ln does.
double CheckedLn(double X);

}  // namespace Vesk
