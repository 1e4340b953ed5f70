// What the operator tests share: boxes, an operand node of a chosen static type, the integer limits.
#pragma once

#include <cstdio>
#include <limits>
#include <string>

#include "CodeEval/uclsExpressionObjects.h"
#include "ExpressionTestSupport.h"
#include "Utils/uclsUnitUtils.h"

namespace Vesk::CodeEval::Testing {

// Round-trip precision, so that a description tells neighbouring doubles apart.
inline std::string Num(double D) {
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, "%.17g", D);
  return Buf;
}

inline constexpr uint64_t cUInt64Max = std::numeric_limits<uint64_t>::max();
inline constexpr int64_t cInt64Max = std::numeric_limits<int64_t>::max();
inline constexpr int64_t cInt64Min = std::numeric_limits<int64_t>::min();
inline constexpr int32_t cInt32Min = std::numeric_limits<int32_t>::min();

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

// Static type = the box's own type (specialised binding) or Variant (generic binding).
inline TComPtr<TFixedNode> Node(const TBoxedValue& B, bool Generic = false, TProviderResult R = sOk) {
  return New<TFixedNode>(B, R, Generic ? bxVariant : B.VType);
}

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
