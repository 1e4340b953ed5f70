// Message texts of the built-in function library and its start-up registration.
#pragma once

namespace Vesk::CodeUnits {
inline constexpr const char16_t* SRegistrationStepFailed =
    u"Registration of code unit %s (step %d) failed: %s";
inline constexpr const char16_t* SNameRecordExhausted = u"Name record of %s holds too few names (%d)";
inline constexpr const char16_t* SNameRecordNotConsumed =
    u"Name record of %s holds %d names, %d were registered";
inline constexpr const char16_t* SMatchesContextExpected =
    u"%s: the registration context is not a TMatchesContext";
inline constexpr const char16_t* SEnvironmentNameInvalid = u"Invalid environment variable name \"%s\"";
inline constexpr const char16_t* SObjectNotScriptOwned =
    u"%s: object of class \"%s\" is not owned by the script and cannot be freed";
// A class that has no constructor without arguments, made without any: what makes one instead.
inline constexpr const char16_t* SCreateNeedsArguments = u"%s cannot be created without arguments: call %s";
inline constexpr const char16_t* SCreateByOwner =
    u"%s cannot be created by a script: its objects come from %s";
inline constexpr const char16_t* SCreateAlternative = u" or ";
inline constexpr const char16_t* SBindingTableMismatch =
    u"%s: the members of %s fill %d positions instead of %d";
}  // namespace Vesk::CodeUnits
