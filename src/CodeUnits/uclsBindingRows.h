// What every binding unit of the code units shares: the registration row that pairs a position of the
// unit's name record with a wrapper's class record, and the helpers that spell parameter descriptions.
// Include only in binding units' .cpp files (it pulls in the template-heavy wrapper rows).
#pragma once

#include <cstdint>

#include "CodeEval/uclsWrapperRows.h"

namespace Vesk::Bindings {

// One registration: its 1-based position in the registration order and its class record.
struct TUtilRow {
  int16_t Position;
  const TFunctionClass* Class;
};

// Parameter descriptions: name, value type, declared type name, kind.
consteval TParameterInfo In(UnicodeString Name, TBaseType Kind, UnicodeString TypeName) {
  return TParameterInfo{Name, Kind, TypeName, pikInput, pmRequired};
}
consteval TParameterInfo Out(UnicodeString Name, TBaseType Kind, UnicodeString TypeName) {
  return TParameterInfo{Name, Kind, TypeName, pikOutput, pmRequired};
}
consteval TParameterInfo InOut(UnicodeString Name, TBaseType Kind, UnicodeString TypeName) {
  return TParameterInfo{Name, Kind, TypeName, pikInputOutput, pmRequired};
}
consteval TParameterInfo Str(UnicodeString Name) { return In(Name, bxUnicodeString, u"string"_us); }
// The receiver of a member: "Self", declared as its type.
consteval TParameterInfo Self(TBaseType Kind, UnicodeString TypeName) {
  return TParameterInfo{u"Self"_us, Kind, TypeName, pikSelf, pmRequired};
}

// Stores a value with status sOk into a by-reference variable (its old value released first).
template <TBaseType K, class V>
void StoreResult(TResultCache& Cache, const V& Value) {
  ClearResultCache(Cache);
  StoreInBox<K>(Cache.RecValue, Value);
  Cache.RecValueStatus = sOk;
}

}  // namespace Vesk::Bindings
