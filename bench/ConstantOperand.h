// Operands of process items made by hand in a benchmark, outside a loaded program.
#pragma once

#include "CodeEval/uclsExpressionObjects.h"

namespace Vesk::Bench {

// A constant operand, made as the expression engine makes a literal; the box is the caller's and is
// cleared here.
inline TComPtr<IValueProvider> Constant(TBoxedValue V) {
  TComPtr<IValueProvider> P = CreateConstantValueProvider(V)->GetValueProvider(false, V.VType);
  ClearBoxedValue(V);
  return P;
}

}  // namespace Vesk::Bench
