// Inside the utility function library: the row tables of its files and the helpers they share.
// Include only in the unit's own .cpp files (it pulls in the template-heavy wrapper rows).
#pragma once

#include <span>

#include "CodeUnits/uclsBindingRows.h"

namespace Vesk::UtilFunctionWrappers {

using Bindings::In;
using Bindings::InOut;
using Bindings::Out;
using Bindings::StoreResult;
using Bindings::Str;
using Bindings::TUtilRow;

// The rows of each file, in any order; together they hold every position once.
std::span<const TUtilRow> StringRows() noexcept;
std::span<const TUtilRow> DateRows() noexcept;
std::span<const TUtilRow> PathRows() noexcept;
std::span<const TUtilRow> NumberRows() noexcept;
std::span<const TUtilRow> DecimalRows() noexcept;
std::span<const TUtilRow> SystemRows() noexcept;

// A Word argument travels as a UInt32 and must fit 16 bits.
constexpr bool IsWord(uint32_t V) noexcept { return V <= 0xFFFF; }
template <class... W>
constexpr bool AreWords(W... V) noexcept {
  return (IsWord(V) && ...);
}

// The Word value an in/out variable holds; False when it holds none.
bool ReadWordVariable(const TResultCache& Cache, uint16_t& Value);

}  // namespace Vesk::UtilFunctionWrappers
