// Message texts of the instrument classes.
#pragma once

namespace Vesk::VisaStrings {

// The failing status as eight upper-case hexadecimal digits, then its text.
inline constexpr const char16_t* SVisaCallFailed = u"A call to VISA failed with error status 0x%.8x: %s";
inline constexpr const char16_t* SVisaUnknownError = u"Unknown error";

}  // namespace Vesk::VisaStrings
