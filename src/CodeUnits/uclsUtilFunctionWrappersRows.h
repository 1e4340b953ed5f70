// Inside the utility function library: the row tables of its files and the helpers they share.
// Include only in the unit's own .cpp files (it pulls in the template-heavy wrapper rows).
#pragma once

#include <span>

#include "CodeEval/uclsWrapperRows.h"

namespace Vesk::UtilFunctionWrappers {

// One registration: its 1-based position in the registration order and its class record.
struct TUtilRow {
  int16_t Position;
  const TFunctionClass* Class;
};

// The rows of each file, in any order; together they hold every position once.
std::span<const TUtilRow> StringRows() noexcept;
std::span<const TUtilRow> DateRows() noexcept;
std::span<const TUtilRow> PathRows() noexcept;
std::span<const TUtilRow> NumberRows() noexcept;
std::span<const TUtilRow> DecimalRows() noexcept;
std::span<const TUtilRow> SystemRows() noexcept;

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

// A Word argument travels as a UInt32 and must fit 16 bits.
constexpr bool IsWord(uint32_t V) noexcept { return V <= 0xFFFF; }
template <class... W>
constexpr bool AreWords(W... V) noexcept {
  return (IsWord(V) && ...);
}

// Stores a value with status sOk into a by-reference variable (its old value released first).
template <TBaseType K, class V>
void StoreResult(TResultCache& Cache, const V& Value) {
  ClearResultCache(Cache);
  StoreInBox<K>(Cache.RecValue, Value);
  Cache.RecValueStatus = sOk;
}

// The Word value an in/out variable holds; False when it holds none.
bool ReadWordVariable(const TResultCache& Cache, uint16_t& Value);

}  // namespace Vesk::UtilFunctionWrappers
