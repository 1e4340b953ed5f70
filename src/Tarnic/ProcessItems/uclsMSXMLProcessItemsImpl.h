// What the files of the XML document module's statements share: reading values with the acquire error
// of their attribute, and writing variables. Included only by those files.
#pragma once

#include "Tarnic/ProcessItems/uclsCoreProcessItems.h"

namespace Vesk::MSXMLItems {

template <class T>
T Read(IValueProvider* VP, const TObject* Item, const char16_t* Name) {
  T Value{};
  if (!VP || VP->GetValue(Value) != sOk) RaiseAcquireError(Item, Name);
  return Value;
}

// The object of VP as interface I; a missing value or an object without I is the acquire error of Name.
template <class I>
TComPtr<I> ReadInterface(IValueProvider* VP, const TObject* Item, const char16_t* Name) {
  auto Result = Supports<I>(Read<TComPtr<IInterface>>(VP, Item, Name));
  if (!Result) RaiseAcquireError(Item, Name);
  return Result;
}

inline void Store(PPResultCache Variable, TBoxedValue Value) noexcept {
  TResultCache& C = **Variable;
  ClearResultCache(C);
  C.RecValue = Value;
  C.RecValueStatus = sOk;
}

inline void StoreInterface(PPResultCache Variable, IInterface* Value) noexcept {
  TBoxedValue V;
  V.SetInterface(Value);
  Store(Variable, V);
}

}  // namespace Vesk::MSXMLItems
