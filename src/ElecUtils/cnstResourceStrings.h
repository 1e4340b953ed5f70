// Message texts of the E-series calculator.
#pragma once

namespace Vesk::ElecUtils {

// "%s": the class name.
inline constexpr const char16_t* SCreateViaOwner = u"Class %s can only be created via an owner";
inline constexpr const char16_t* SCombinationCountMismatch = u"Combination count should match base count";
inline constexpr const char16_t* SPredefinedValueSet = u"Cannot change a predefined value set";
inline constexpr const char16_t* SMatchNegative = u"Cannot match negative values";
inline constexpr const char16_t* SNotUpdating = u"Not in updating state";
inline constexpr const char16_t* SNoVariations = u"No variations";
inline constexpr const char16_t* SMissingValueSet = u"Missing valueset implementation";
// Our own: enumeration ordinals beyond their type's last value and missing objects never reach the
// fixed tables. "%s": the routine, then the argument, then the value.
inline constexpr const char16_t* SOrdinalOutOfRange = u"%s: %s %d is out of range";
inline constexpr const char16_t* SMissingArgument = u"%s: %s is not assigned";

}  // namespace Vesk::ElecUtils
