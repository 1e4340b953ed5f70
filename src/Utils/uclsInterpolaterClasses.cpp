/*
 * Implements the interpolaters on the shared list and tree. AddValue checks the key through the
 * virtual CheckKey, takes a zeroed node from the record pool and links it in. The outer EndUpdate
 * calls the virtual Rebuild, which balances the tree and, in the variants, stores in each node the
 * slope to its successor. GetValue hands the tree lookup a formula for the two neighbours. The
 * base uses both nodes directly; the variants follow the stored slope of the lower neighbour, in
 * the key or in its logarithm.
 */
#include "Utils/uclsInterpolaterClasses.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Core/FloatMath.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

namespace Detail {
void RaiseKeyExists(double Key) { throw EInterpolate(SInterpolateKeyExists, {Key}); }
}  // namespace Detail

double CheckedLn(double X) {
  if (X == 0.0) throw EZeroDivide(SysConst::SZeroDivide);
  return CheckFloat(std::log(X), X);
}

void TValueNodeRecordAllocater::InitRecord(void* Data) { std::memset(Data, 0, RecordSize()); }

TInterpolater::TInterpolater(uint32_t RecordSize)
    : TValueNodeRecordAllocater(std::max(RecordSize, cValueNodeSize), 65536, alNativeSize, plGlobal) {}

void TInterpolater::EndUpdate() {
  if (--FUpdateCnt == 0) Rebuild();
}

// A NaN has no place in the order of keys.
void TInterpolater::CheckKey(double Key) {
  if (std::isnan(Key)) throw EInvalidOp(SysConst::SInvalidOp);
}

void TInterpolater::AddValue(double Key, double Value) {
  // Appended nodes stay out of the tree until a rebuild, and lookups walk only the tree, so adding
  // requires an open update.
  if (FUpdateCnt <= 0) throw EInterpolate(SInterpolateNotUpdating);
  CheckKey(Key);
  auto N = static_cast<PValueNodeRecord>(New());
  N->RecKey = Key;
  N->RecValue = Value;
  try {
    FTree.Insert(N);
  } catch (...) {
    // Insert leaves a duplicate node unlinked, so it goes back to the pool before the exception
    // propagates.
    Release(N);
    throw;
  }
}

void TInterpolater::Rebuild() { FTree.RebuildTree(); }

bool TInterpolater::GetValue(double Key, double& Value) {
  return FTree.Lookup(Key, Value, [Key](auto* A, auto* B) { return Detail::LinearBetween(Key, A, B); });
}

TLineairInterpolater::TLineairInterpolater(uint32_t RecordSize) : TInterpolater(std::max(RecordSize, cValueNodeSlopeSize)) {}

void TLineairInterpolater::Rebuild() {
  TInterpolater::Rebuild();
  // The last node has no successor, so its slope keeps the zero from InitRecord. For example, keys
  // 1 and 3 with values 2 and 8 give slope 3.
  for (PValueNodeRecord N = FTree.FInOrderHead; N && N->RecNext; N = N->RecNext)
    N->RecSlope = FloatDiv(FloatSub(N->RecNext->RecValue, N->RecValue), FloatSub(N->RecNext->RecKey, N->RecKey));
}

bool TLineairInterpolater::GetValue(double Key, double& Value) {
  return FTree.Lookup(Key, Value, [Key](auto* A, auto*) {
    return Detail::AlongSlope(FloatSub(Key, A->RecKey), A);
  });
}

TLogKeyInterpolater::TLogKeyInterpolater() : TInterpolater(cValueNodeSlopeSize) {}

// Keys at or below 0 have no logarithm: refused when added, not turned into infinities later.
void TLogKeyInterpolater::CheckKey(double Key) {
  TInterpolater::CheckKey(Key);
  // Called only for its raising on 0 and on negative keys; the logarithm itself is discarded.
  CheckedLn(Key);
}

void TLogKeyInterpolater::Rebuild() {
  TInterpolater::Rebuild();
  for (PValueNodeRecord N = FTree.FInOrderHead; N && N->RecNext; N = N->RecNext)
    N->RecSlope = FloatDiv(FloatSub(N->RecNext->RecValue, N->RecValue),
                           FloatSub(CheckedLn(N->RecNext->RecKey), CheckedLn(N->RecKey)));
}

bool TLogKeyInterpolater::GetValue(double Key, double& Value) {
  return FTree.Lookup(Key, Value, [Key](auto* A, auto*) {
    // With keys 1 and e and values 0 and 1, the slope is 1, so the key sqrt(e) gives 0.5.
    return Detail::AlongSlope(FloatSub(CheckedLn(Key), CheckedLn(A->RecKey)), A);
  });
}

}  // namespace Vesk
