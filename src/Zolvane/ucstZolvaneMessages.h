// Message texts of the application shell.
#pragma once

namespace Vesk {

// Command-line options (uclsAppCommandLineParser), raised as ECommandLine.
inline constexpr const char16_t* SCmdLineIncompleteOption = u"Incomplete parameter option: %s";
inline constexpr const char16_t* SCmdLineDuplicateOption = u"Duplicate parameter option";
inline constexpr const char16_t* SCmdLineVariableAlreadySet = u"Parameter variable: \"%s\" already set";

}  // namespace Vesk
