// Messages of the code parser.
#pragma once

namespace Vesk {

// A grammar kind other than the root kind was registered without a create method.
inline constexpr const char16_t* SCreateTransitionsEventsCheckFailed = u"CreateTransitionsEvents check failed";
// A character provider announced more input but handed out an empty chunk.
inline constexpr const char16_t* SInvalidBuffer = u"Invalid buffer";
// ReservedWordTexts lists a word twice.
inline constexpr const char16_t* SReservedWordAlreadyRegistered = u"Reserved word already registered";
// ParseCode asked for the root kind, which has no grammar of its own.
inline constexpr const char16_t* SRootGrammarNotParsable = u"The root grammar kind cannot be parsed";
// ParseCode was called while a parse of the same parser was running (from a handler).
inline constexpr const char16_t* SParseAlreadyRunning = u"The code parser is already parsing a text";
// A create method entered the root kind, which has no grammar of its own.
inline constexpr const char16_t* SRootGrammarNotEnterable = u"The root grammar kind cannot be entered as a sub-grammar";
// A grammar's create method attached an event of a handler class the grammar kind does not have.
inline constexpr const char16_t* SGrammarHandlerMismatch = u"Grammar kind %d: its handler is a %s, not a %s";

// Designators that the identifier information provider cannot resolve; %s names the registration or the
// part as written.
inline constexpr const char16_t* SDesignatorNormalParametersNotSupported = u"%s: normal parameters not supported";
inline constexpr const char16_t* SDesignatorParamCountMismatch = u"%s: mismatching parameter count";
inline constexpr const char16_t* SDesignatorParametersNotSupported = u"%s: parameters not supported";
inline constexpr const char16_t* SDesignatorNoInheritedInstance = u"%s: no (inherited) instance found";
inline constexpr const char16_t* SDesignatorIdentifierNotFound = u"%s: identifier not found";
inline constexpr const char16_t* SDesignatorInstanceMismatch =
    u"%s: supplied instance type does not match with required instance type";
inline constexpr const char16_t* SDesignatorNoDefaultProperty = u"%s: default property not supported";
// A unit symbol the identifier information provider does not know.
inline constexpr const char16_t* SUnknownUnitSymbol = u"Unknown unit symbol: %s";
// Create methods called with a kind they do not build.
inline constexpr const char16_t* SNotImplemented = u"not implemented";
inline constexpr const char16_t* SIncompleteMapping = u"Incomplete mapping";

}  // namespace Vesk
