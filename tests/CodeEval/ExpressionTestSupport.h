// What the expression-object, operator and wrapper-row tests share: a box of a value, the text of a
// raised exception and a local variable's result cache.
#pragma once

#include <string>

#include "CodeEval/uclsExpressionObjects.h"

namespace Vesk::CodeEval::Testing {

// The caller owns the box (and clears it where its payload is managed).
template <TBaseType K>
TBoxedValue Box(const TNative<K>& V) {
  TBoxedValue B;
  StoreInBox<K>(B, V);
  return B;
}

inline std::string Msg(const Exception& E) { return ToUTF8(E.Message()); }

// The message of the E that Fn raises; "(nothing raised)" when it returns.
template <class E, class F>
std::string RaisedMessage(F&& Fn) {
  try {
    Fn();
  } catch (const E& X) {
    return Msg(X);
  }
  return "(nothing raised)";
}

// A local variable as the evaluator addresses it: a result cache reached through a slot.
struct TVariable {
  TResultCache Cache;
  TResultCache* Slot = &Cache;
  PPResultCache Address() { return &Slot; }
  ~TVariable() { ClearResultCache(Cache); }
  template <TBaseType K>
  void Set(const TNative<K>& V, TProviderResult R = sOk) {
    ClearResultCache(Cache);
    StoreInBox<K>(Cache.RecValue, V);
    Cache.RecValueStatus = R;
  }
};

}  // namespace Vesk::CodeEval::Testing
