// Message texts of the function library's code units.
#pragma once

namespace Vesk::CodeUnits {

inline constexpr const char16_t* SInvalidDateTime = u"'%s' is not a valid date and time";
inline constexpr const char16_t* SInvalidDateWeek = u"(%d, %d, %d) is not a valid DateWeek triplet";
// The date-time text of SInvalidDateTime shows a field it could not take from the value as this.
inline constexpr const char16_t* SUnknownField = u"?";
inline constexpr const char16_t* SNoRemoteActivation =
    u"Objects cannot be created on another machine (\"%s\"): remote activation is not available";
// A stream delivered fewer bytes than its size while a SafeArray was filled from it.
inline constexpr const char16_t* SStreamReadError = u"Error Message";
inline constexpr const char16_t* SStreamTooLarge = u"A stream of %d bytes does not fit a SafeArray";

}  // namespace Vesk::CodeUnits
