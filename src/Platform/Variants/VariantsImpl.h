// Internal helpers shared by the units of this folder.
#pragma once

#include <string_view>

#include "Platform/Variants/Variants.h"

namespace Vesk::Detail {

// The decimal rounded half to even to an integer (always fits: 96 bits).
__int128 DecimalToInteger(const TOleDecimal& d) noexcept;
// The decimal rounded half to even to four places; false when it is outside the Currency range.
bool DecimalToCurrency(const TOleDecimal& d, Currency& out) noexcept;

// Destroys an array now, or when its last lock goes (for owners that cannot wait).
void SafeArrayRelease(tagSAFEARRAY* psa) noexcept;

// Date text of VT_DATE values.
UnicodeString VarDateToText(double dt);
bool VarTextToDate(std::u16string_view s, double& dt) noexcept;

}  // namespace Vesk::Detail
