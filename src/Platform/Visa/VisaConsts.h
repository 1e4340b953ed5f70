// Message texts of the instrument library layer.
#pragma once

namespace Vesk::Visa {

// "%s": the library's path, then the loader's reason.
inline constexpr const char16_t* SVisaLibraryNotLoaded = u"The instrument library \"%s\" cannot be loaded: %s";
// "%s": the library's path, then the entry point.
inline constexpr const char16_t* SVisaEntryPointMissing = u"The instrument library \"%s\" has no entry point %s";

}  // namespace Vesk::Visa
