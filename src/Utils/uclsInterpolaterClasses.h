// Interpolaters: tables of key/value points that answer the value at any key between the smallest
// and the greatest by interpolation (never by extrapolation).
//
// Every interpolater is the record pool of its nodes. Nodes sit in a doubly linked list in ascending
// key order and in a binary search tree. Points are added between BeginUpdate and EndUpdate; keys
// added in ascending order are only appended to the list, and the outer EndUpdate rebuilds a balanced
// tree and, in the variants, the slopes. Lookups are meant for outside the update phases.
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

  // Links a new node (its key set) into list and tree; raises on a duplicate key, leaving the node
  // unlinked (the caller releases it).
  void Insert(TNode* N);
  void RebuildTree() noexcept {
    FRoot = FInOrderHead ? Build(FInOrderHead, FInOrderTail) : nullptr;
    FTailAddCount = 0;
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
  static TNode* Build(TNode* Head, TNode* Tail) noexcept;
  void Hang(TNode* N) noexcept;
};

[[noreturn]] void RaiseKeyExists(double Key);

template <class TNode>
void TInterpolationTree<TNode>::Find(double Key, TNode*& Equal, TNode*& A, TNode*& B) const noexcept {
  Equal = A = B = nullptr;
  if (Key != Key) return;  // a NaN lies between no keys
  for (TNode* N = FRoot; N;) {
    if (N->RecKey > Key) {
      B = N;
      N = N->RecLess;
    } else if (N->RecKey < Key) {
      A = N;
      N = N->RecMore;
    } else {
      Equal = N;
      return;
    }
  }
}

template <class TNode>
TNode* TInterpolationTree<TNode>::Build(TNode* Head, TNode* Tail) noexcept {
  TNode* Slow = Head;
  // Both steps stay inside Head .. Tail: Fast and its successor are before Tail.
  for (TNode* Fast = Head; Fast != Tail && Fast->RecNext != Tail;) {
    Fast = Fast->RecNext->RecNext;
    Slow = Slow->RecNext;
  }
  Slow->RecLess = Slow != Head ? Build(Head, Slow->RecPrevious) : nullptr;
  Slow->RecMore = Slow != Tail ? Build(Slow->RecNext, Tail) : nullptr;
  return Slow;
}

template <class TNode>
void TInterpolationTree<TNode>::Hang(TNode* N) noexcept {
  TNode** Link = &FRoot;
  while (*Link) Link = (*Link)->RecKey > N->RecKey ? &(*Link)->RecLess : &(*Link)->RecMore;
  *Link = N;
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
  // The appended nodes are not in the tree yet: many are rebuilt into a balanced tree, a few are hung
  // into the tree one by one, so that the walk below sees every key (a duplicate among the appended
  // ones is caught too) and the new node lands between its true neighbours.
  if (FTailAddCount > 5) {
    RebuildTree();
  } else if (FTailAddCount > 0) {
    TNode* First = FInOrderTail;
    for (int32_t i = 1; i < FTailAddCount; ++i) First = First->RecPrevious;
    for (TNode* X = First; X; X = X->RecNext) {
      X->RecLess = X->RecMore = nullptr;
      Hang(X);
    }
    FTailAddCount = 0;
  }
  TNode** Link = &FRoot;
  TNode *A = nullptr, *B = nullptr;
  while (*Link) {
    TNode* X = *Link;
    if (X->RecKey > N->RecKey) {
      B = X;
      Link = &X->RecLess;
    } else if (X->RecKey < N->RecKey) {
      A = X;
      Link = &X->RecMore;
    } else {
      RaiseKeyExists(N->RecKey);
    }
  }
  *Link = N;
  N->RecPrevious = A;
  N->RecNext = B;
  if (A)
    A->RecNext = N;
  else
    FInOrderHead = N;
  if (B)
    B->RecPrevious = N;
  else
    FInOrderTail = N;
}

// The straight line through the neighbours A and B, at Key.
template <class TNode>
double LinearBetween(double Key, const TNode* A, const TNode* B) {
  return FloatAdd(A->RecValue, FloatDiv(FloatMul(FloatSub(Key, A->RecKey), FloatSub(B->RecValue, A->RecValue)),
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
