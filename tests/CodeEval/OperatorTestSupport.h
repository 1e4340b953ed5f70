// What the operator tests share: an operand node of a chosen static type.
#pragma once

#include "CodeEval/uclsExpressionObjects.h"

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

}  // namespace Vesk::CodeEval::Testing
