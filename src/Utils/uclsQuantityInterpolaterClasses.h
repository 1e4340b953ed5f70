// Quantity interpolaters: keys and values are quantities with uncertainty and unit, and a result
// carries the first-order propagation of all five uncertainties (the two points' key and value
// uncertainties and the key's own). Keys and values must have units compatible with the
// interpolater's (EUnitMismatch); numbers are stored unconverted.
//
// The interpolater keeps its key and value units, so it reports them to the unit register's clean-up
// for as long as it lives.
#pragma once

#include "Utils/uclsInterpolaterClasses.h"
#include "Utils/uclsUnitUtils.h"
#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

namespace QuantityInterpolation {
struct TValueNodeRecord;
using PValueNodeRecord = TValueNodeRecord*;
struct TValueNodeRecord {
  PValueNodeRecord RecMore;
  PValueNodeRecord RecLess;
  PValueNodeRecord RecPrevious;
  PValueNodeRecord RecNext;
  double RecKey;
  double RecValue;
  double RecKeyUncertainty;
  double RecValueUncertainty;
  double RecSlope;  // only in nodes of the variants
};
}  // namespace QuantityInterpolation

inline constexpr uint32_t cQuantityNodeSize = offsetof(QuantityInterpolation::TValueNodeRecord, RecSlope);
inline constexpr uint32_t cQuantityNodeSlopeSize = sizeof(QuantityInterpolation::TValueNodeRecord);

class TQuantityNodeRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TQuantityNodeRecordAllocater, TRecordAllocater)
  TQuantityNodeRecordAllocater(uint32_t RecordSize, uint32_t MaxPageSize, TRecordAlignment RecordAlignment,
                               TRecordPoolLevel PoolLevel)
      : TRecordAllocater(RecordSize, MaxPageSize, RecordAlignment, PoolLevel) {}

 protected:
  void InitRecord(void* Data) override;
};

class TQuantityInterpolater : public TQuantityNodeRecordAllocater {
  VESK_CLASS(TQuantityInterpolater, TQuantityNodeRecordAllocater)
  using PNode = QuantityInterpolation::PValueNodeRecord;

  TQuantityInterpolater(TUnitString KeyUnit, TUnitString ValueUnit, uint32_t RecordSize = cQuantityNodeSize);
  ~TQuantityInterpolater() override;

  void BeginUpdate() noexcept { ++FUpdateCnt; }
  void EndUpdate();
  void AddValue(const TQuantity& Key, const TQuantity& Value);
  // The value at Key with its propagated uncertainty, in the value unit; False outside the keys. At
  // the greatest key itself the interval below it answers, so every key in the table is found.
  virtual bool GetValue(const TQuantity& Key, TQuantity& Value);
  // The numeric interpolation without units or uncertainties (Key taken in the key unit).
  virtual bool GetExtendedValue(double Key, double& Value);

 protected:
  virtual void Rebuild();
  virtual void CheckKey(double Key);
  // Value and uncertainty at key K (uncertainty UK) inside the interval A .. B.
  virtual void Interpolate(PNode A, PNode B, double K, double UK, double& V, double& U);
  // The linear formula, with the value from A's slope or from the two points.
  static void InterpolateLinear(PNode A, PNode B, double K, double UK, bool UseSlope, double& V, double& U);

  Detail::TInterpolationTree<QuantityInterpolation::TValueNodeRecord> FTree;
  int32_t FUpdateCnt = 0;
  PUnitString FKeyUnit;
  PUnitString FValueUnit;

 private:
  PUsedUnitStringsCallbackRecord FUnitsRegistration = nullptr;
};

class TLineairQuantityInterpolater : public TQuantityInterpolater {
  VESK_CLASS(TLineairQuantityInterpolater, TQuantityInterpolater)
  TLineairQuantityInterpolater(TUnitString KeyUnit, TUnitString ValueUnit, uint32_t RecordSize = cQuantityNodeSlopeSize);
  bool GetExtendedValue(double Key, double& Value) override;

 protected:
  void Rebuild() override;
  void Interpolate(PNode A, PNode B, double K, double UK, double& V, double& U) override;
};

// Linear in ln(key); GetExtendedValue stays linear in the key. Keys must be greater than 0.
class TLogKeyQuantityInterpolater : public TQuantityInterpolater {
  VESK_CLASS(TLogKeyQuantityInterpolater, TQuantityInterpolater)
  TLogKeyQuantityInterpolater(TUnitString KeyUnit, TUnitString ValueUnit);

 protected:
  void Rebuild() override;
  void CheckKey(double Key) override;
  void Interpolate(PNode A, PNode B, double K, double UK, double& V, double& U) override;
};

}  // namespace Vesk
