// What the operator tests share: an operand node of a chosen static type.
#pragma once

#include "CodeEval/uclsExpressionObjects.h"
#include "Utils/uclsUnitUtils.h"

namespace Vesk::CodeEval::Testing {

// A node of a given static type whose boxed getter serves a fixed box and status; counts its reads.
class TFixedNode : public TBaseValueProvider {
  VESK_CLASS(TFixedNode, TBaseValueProvider)
  using TBaseValueProvider::GetValue;
  TFixedNode(const TBoxedValue& V, TProviderResult R, TBaseType VType) : FStatus(R), FVType(VType) {
    if (HasValue(R)) CopyBoxedValue(FValue, V);
  }
  ~TFixedNode() override {
    if (HasValue(FStatus)) ClearBoxedValue(FValue);
  }
  TBaseType GetVType() override { return FVType; }
  TProviderResult GetValue(TBoxedValue& Value) override {
    ++Reads;
    if (HasValue(FStatus)) CopyBoxedValue(Value, FValue);
    return FStatus;
  }
  int Reads = 0;

 private:
  TBoxedValue FValue;
  TProviderResult FStatus;
  TBaseType FVType;
};

// Three units of a test file: B is A with a prefix (same base units), S another dimension. Each holds a
// count, so that the unit register's clean-up keeps them for the rest of the process.
struct TTestUnits {
  PUnitString A, B, S;
  TTestUnits(const char16_t* NameA, const char16_t* NameB, const char16_t* NameS) {
    TUnitRegister& R = UnitRegister();
    PUnit a = R.NewUnit(NameA, nullptr, {}, false, Kilo);
    PUnit s = R.NewUnit(NameS, nullptr, {}, false, Kilo);
    ++a->RecRefCount;
    ++s->RecRefCount;
    PUnit b = R.NewUnit(NameB, a->RecUnitString, {}, false, Kilo);
    ++b->RecRefCount;
    A = a->RecUnitString;
    B = b->RecUnitString;
    S = s->RecUnitString;
  }
};

}  // namespace Vesk::CodeEval::Testing
