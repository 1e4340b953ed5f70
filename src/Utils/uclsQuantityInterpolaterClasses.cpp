/*
 * Stores interpolation nodes as records of the pooled allocator it derives from, zeroed on
 * allocation, links them into an interpolation tree, and interpolates between the nodes around a
 * key. AddValue is accepted only between BeginUpdate and EndUpdate, and the outermost EndUpdate
 * rebuilds the tree. The two variants then store in each node the slope to its successor, which
 * their Interpolate reads. By default base records end before the slope field, and the variants
 * ask for room for it.
 */
#include "Utils/uclsQuantityInterpolaterClasses.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Core/FloatMath.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {


// New nodes start zeroed, so their links are null and a last node's slope is 0.
void TQuantityNodeRecordAllocater::InitRecord(void* Data) { std::memset(Data, 0, RecordSize()); }

TQuantityInterpolater::TQuantityInterpolater(TUnitString KeyUnit, TUnitString ValueUnit, uint32_t RecordSize)
    : TQuantityNodeRecordAllocater(std::max(RecordSize, cQuantityNodeSize), 65536, alNativeSize, plGlobal),
      FKeyUnit(KeyUnit.RecValue),
      FValueUnit(ValueUnit.RecValue) {
  // Only an interpolater with a key or value unit registers with the unit register; otherwise
  // FUnitsRegistration stays null.
  if (FKeyUnit || FValueUnit)
    UnitRegister().RegisterCallback(FUnitsRegistration, [this](TUsedUnitStringsRegister& Registration) {
      Registration.Add(FKeyUnit);
      Registration.Add(FValueUnit);
    });
}

TQuantityInterpolater::~TQuantityInterpolater() { UnitRegister().UnRegisterCallback(FUnitsRegistration); }

void TQuantityInterpolater::EndUpdate() {
  // Nested updates rebuild once, when the outermost EndUpdate brings the count to zero.
  if (--FUpdateCnt == 0) Rebuild();
}

void TQuantityInterpolater::Rebuild() { FTree.RebuildTree(); }

void TQuantityInterpolater::CheckKey(double Key) {
  if (std::isnan(Key)) throw EInvalidOp(SysConst::SInvalidOp);
}

void TQuantityInterpolater::AddValue(const TQuantity& Key, const TQuantity& Value) {
  if (FUpdateCnt <= 0) throw EInterpolate(SInterpolateNotUpdating);
  CheckCompatibleUnits(Key.RecUnit, FKeyUnit);
  CheckCompatibleUnits(Value.RecUnit, FValueUnit);
  CheckKey(Key.RecValue);
  auto N = static_cast<PNode>(New());
  N->RecKey = Key.RecValue;
  N->RecValue = Value.RecValue;
  N->RecKeyUncertainty = Key.RecUncertainty;
  N->RecValueUncertainty = Value.RecUncertainty;
  // A node the tree refuses goes back to the pool before the exception continues.
  try {
    FTree.Insert(N);
  } catch (...) {
    Release(N);
    throw;
  }
}

bool TQuantityInterpolater::GetValue(const TQuantity& Key, TQuantity& Value) {
  CheckCompatibleUnits(Key.RecUnit, FKeyUnit);
  PNode E, A, B;
  FTree.Find(Key.RecValue, E, A, B);
  // When E is set, the interval starting at E answers. Keys 1, 2, 3 with values 10, 20, 40 asked
  // at 3 take A = 2 and B = 3, giving 20 + 1 · 20 = 40.
  if (E) {
    A = E;
    B = E->RecNext;
    if (B == nullptr) {
      // The greatest key: answered from the interval below it, where x = d_k gives B's own value.
      A = E->RecPrevious;
      B = E;
      if (A == nullptr) {
        Value = TQuantity(E->RecValue, E->RecValueUncertainty, FValueUnit);
        return true;
      }
    }
  }
  if (!A || !B) return false;
  double V, U;
  Interpolate(A, B, Key.RecValue, Key.RecUncertainty, V, U);
  Value = TQuantity(V, U, FValueUnit);
  return true;
}

bool TQuantityInterpolater::GetExtendedValue(double Key, double& Value) {
  return FTree.Lookup(Key, Value, [Key](auto* A, auto* B) { return Detail::LinearBetween(Key, A, B); });
}

namespace {
inline double Sq(double X) noexcept { return X * X; }
}  // namespace

void TQuantityInterpolater::InterpolateLinear(PNode A, PNode B, double K, double UK, bool UseSlope, double& V,
                                              double& U) {
  const double X = K - A->RecKey, DK = B->RecKey - A->RecKey, DV = B->RecValue - A->RecValue;
  // With UseSlope false no RecSlope is read, which the base's default records do not hold; the
  // linear variant's stored slope equals DV / DK. For A(1, 10), B(2, 20) and K = 1.5: X = 0.5, DK
  // = 1, DV = 10, V = 15.
  V = CheckFloat(UseSlope ? A->RecValue + X * A->RecSlope : A->RecValue + X * DV / DK);
  const double DK2 = DK * DK;
  // Each term is a squared partial derivative of V times a squared uncertainty: −X·DV/DK² for B's
  // key, X/DK for B's value, DV/DK for K, X·DV/DK² − DV/DK for A's key and 1 − X/DK for A's value.
  // With only UK = 0.1 in the example above, U = 1.
  U = CheckFloat(std::sqrt(Sq(B->RecKeyUncertainty) * DV * DV * X * X / (DK2 * DK2) +
                           Sq(B->RecValueUncertainty) * X * X / DK2 + Sq(UK) * DV * DV / DK2 +
                           Sq(A->RecKeyUncertainty) * Sq(DV * X / DK2 - DV / DK) +
                           Sq(A->RecValueUncertainty) * Sq(1 - X / DK)));
}

void TQuantityInterpolater::Interpolate(PNode A, PNode B, double K, double UK, double& V, double& U) {
  InterpolateLinear(A, B, K, UK, false, V, U);
}

TLineairQuantityInterpolater::TLineairQuantityInterpolater(TUnitString KeyUnit, TUnitString ValueUnit, uint32_t RecordSize)
    : TQuantityInterpolater(KeyUnit, ValueUnit, std::max(RecordSize, cQuantityNodeSlopeSize)) {}

void TLineairQuantityInterpolater::Rebuild() {
  TQuantityInterpolater::Rebuild();
  // Every node but the last gets the slope to its successor.
  for (PNode N = FTree.FInOrderHead; N && N->RecNext; N = N->RecNext)
    N->RecSlope = FloatDiv(FloatSub(N->RecNext->RecValue, N->RecValue), FloatSub(N->RecNext->RecKey, N->RecKey));
}

void TLineairQuantityInterpolater::Interpolate(PNode A, PNode B, double K, double UK, double& V, double& U) {
  InterpolateLinear(A, B, K, UK, true, V, U);
}

bool TLineairQuantityInterpolater::GetExtendedValue(double Key, double& Value) {
  return FTree.Lookup(Key, Value, [Key](auto* A, auto*) {
    return Detail::AlongSlope(FloatSub(Key, A->RecKey), A);
  });
}

TLogKeyQuantityInterpolater::TLogKeyQuantityInterpolater(TUnitString KeyUnit, TUnitString ValueUnit)
    : TQuantityInterpolater(KeyUnit, ValueUnit, cQuantityNodeSlopeSize) {}

void TLogKeyQuantityInterpolater::CheckKey(double Key) {
  TQuantityInterpolater::CheckKey(Key);
  // Called only for its check; the logarithm is discarded.
  CheckedLn(Key);
}

void TLogKeyQuantityInterpolater::Rebuild() {
  TQuantityInterpolater::Rebuild();
  for (PNode N = FTree.FInOrderHead; N && N->RecNext; N = N->RecNext)
    N->RecSlope = FloatDiv(FloatSub(N->RecNext->RecValue, N->RecValue),
                           FloatSub(CheckedLn(N->RecNext->RecKey), CheckedLn(N->RecKey)));
}

void TLogKeyQuantityInterpolater::Interpolate(PNode A, PNode B, double K, double UK, double& V, double& U) {
  // Works in ln(key): keys 1 and 100 with values 0 and 2 give a slope of 2 / ln 100 ≈ 0.434, and
  // key 10 gives L = ln 10 ≈ 2.303 and V = 1.
  const double L = CheckedLn(K) - CheckedLn(A->RecKey), D = CheckedLn(B->RecKey) - CheckedLn(A->RecKey);
  const double DV = B->RecValue - A->RecValue, D2 = D * D;
  V = CheckFloat(A->RecValue + L * A->RecSlope);
  // The same propagation in ln(key), so each key uncertainty is divided by its key, since d ln k /
  // dk = 1/k.
  U = CheckFloat(std::sqrt(Sq(B->RecKeyUncertainty) * L * L * DV * DV / (Sq(B->RecKey) * D2 * D2) +
                           Sq(UK) * DV * DV / (K * K * D2) + Sq(B->RecValueUncertainty) * L * L / D2 +
                           Sq(A->RecKeyUncertainty) * Sq(DV * L / (A->RecKey * D2) - DV / (A->RecKey * D)) +
                           Sq(A->RecValueUncertainty) * Sq(1 - L / D)));
}

}  // namespace Vesk
