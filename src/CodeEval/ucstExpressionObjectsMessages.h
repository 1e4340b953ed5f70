// Message texts of the expression objects (element services, value providers, wrappers, assignments).
#pragma once

namespace Vesk::CodeEval {

// Most texts below put a %s before a colon, so the first argument is what the message is about and
// the rest states the failure.
inline constexpr const char16_t* SNotALocal = u"%s: is not a local";
inline constexpr const char16_t* SDoesNotProvideAValue = u"%s: does not provide a value";
inline constexpr const char16_t* SCannotBeExecuted = u"%s: cannot be executed";
inline constexpr const char16_t* STypedMethodNotImplemented = u"%s: typed method not implemented";
inline constexpr const char16_t* STypedMethodNotOverriden = u"%s: typed method not overriden";
inline constexpr const char16_t* SErrorSetValueAsBoxedValue = u"%s: error SetValueAsBoxedValue";
inline constexpr const char16_t* SUnexpectedParameters = u"%s: unexpected parameters";
// Takes the name and then a %d count; the bracketed list names the three kinds of parameter
// service being counted.
inline constexpr const char16_t* SCannotInitializeWithParameterServices =
    u"%s: cannot initialized with %d parameter services (parameter, assignment value, instance)";
// Arguments in order: a name, the %d parameter count, then the parameter's two texts written as
// first(second).
inline constexpr const char16_t* SParameterNeedsAValue =
    u"%s: cannot be called with %d parameters, parameter %s(%s) needs a value";
// Builds an indexed name: with "Args" and 2 it gives "Args[2]".
inline constexpr const char16_t* SOpenParameterName = u"%s[%d]";
// Has no placeholder, so nothing is added to it when formatted.
inline constexpr const char16_t* SInvalidOperationPlain = u"Invalid operation";
inline constexpr const char16_t* SInvalidFunctionResult = u"%s: invalid function result";
// The %d is the parameter position; the two %s in parentheses share the "x: y" shape used by
// SByRefArgumentNotStored.
inline constexpr const char16_t* SInvalidParameterValue = u"%s: invalid value for parameter %d (%s: %s)";
inline constexpr const char16_t* SInvalidByRefParameter = u"%s: invalid byref parameter (%d): invalid operation";
inline constexpr const char16_t* SCouldNotAcquireInstance = u"%s: could not acquire instance";
inline constexpr const char16_t* SInstanceNotAssigned = u"%s: instance is not assigned";
inline constexpr const char16_t* SInstanceLacksInterface =
    u"%s: instance does not support the interface \"%s\"";
// Three arguments: the name, the class found, then the class it should descend from; SClassIsWrong
// uses the same order.
inline constexpr const char16_t* SInstanceOfWrongClass = u"%s: instance is of class \"%s\" instead of a subclass of \"%s\"";
inline constexpr const char16_t* SCouldNotAcquireClass = u"%s: could not acquire class";
inline constexpr const char16_t* SClassCannotBeNil = u"%s: class cannot be nil";
inline constexpr const char16_t* SClassIsWrong = u"%s: class is \"%s\" instead of subclass of a \"%s\"";
inline constexpr const char16_t* SCouldNotAcquireTypedPointer = u"%s: could not acquire typed pointer";
inline constexpr const char16_t* STypedPointerIsNil = u"%s: typed pointer is nil";
// The pointer type found comes before the one expected.
inline constexpr const char16_t* SWrongPointerType = u"%s: wrong pointer type \"%s\" instead of \"%s\"";
inline constexpr const char16_t* SPointerMissingType = u"%s: pointer is missing a type indication, \"%s\" was expected";
inline constexpr const char16_t* SProcedureMethodNotImplemented = u"%s: procedure method not implemented";
inline constexpr const char16_t* SProcedureCannotProvideAValue = u"%s: procedure cannot provide a value";
// Unlike most texts here it has no leading name: the class comes first, then the interface;
// SInterfaceLacksInterface takes only the interface.
inline constexpr const char16_t* SObjectLacksInterface =
    u"an object of class \"%s\" does not support the interface \"%s\"";
inline constexpr const char16_t* SInterfaceLacksInterface =
    u"the interface does not support the interface \"%s\"";
// Another message text goes after the colon.
inline constexpr const char16_t* SCouldNotRetrieveAValidValue = u"Could not retrieve a valid value: %s";
// Put before the message of an assignment that refused what a call left in an out or in-out argument.
inline constexpr const char16_t* SByRefArgumentNotStored =
    u"%s: parameter %d (%s: %s) cannot be stored in its variable: ";

}  // namespace Vesk::CodeEval
