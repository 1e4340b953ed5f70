// Message texts of the identifier register.
#pragma once

namespace Vesk::IdentReg {
// Placeholders in order: the name, the kind it was to be registered as, and the kind of the entry
// already holding that name. Kinds read as phrases with an article, like SKindType.
inline constexpr const char16_t* SDuplicateIdentifier = u"\"%s\" could not be registered as %s, %s with this name already exists";
// Takes the kind, the quoted name, the kind of the existing entry and then, as %d, an integer
// parameter count, in that order.
inline constexpr const char16_t* SMatchingSignature =
    u"Could register %s named \"%s\", %s with a matching signature (%d parameters) already exists";
// The single %s leads the sentence and names the item whose getter and setter parameter counts are
// compared.
inline constexpr const char16_t* SGetterSetterMismatch = u"%s: number of parameters of getter and setter don't match";
inline constexpr const char16_t* SInvalidOperation = u"Invalid operation";
// The first %s is the owner's kind phrase and the second its quoted name.
inline constexpr const char16_t* SDefaultPropertySupplied = u"A default property for %s named \"%s\" was already supplied";
inline constexpr const char16_t* SInvalidQualifiedIdentifier = u"Invalid qualified identifier: \"%s\"";
inline constexpr const char16_t* SUnexpectedQualifiedIdentifier = u"Unexpected qualified identifier format: \"%s\"";
// Placeholders: the kind being imported, its quoted name, and the kind of the entry that already
// holds that name.
inline constexpr const char16_t* SCouldNotImport = u"Could not import %s named \"%s\" already exists as %s";
inline constexpr const char16_t* SCodeNotParsed = u"Code \"%s\" could not be parsed";
inline constexpr const char16_t* SCodeNotEvaluated = u"Code \"%s\" could not be evaluated";
inline constexpr const char16_t* SExternalNotReferenced = u"External \"%s\" could not be referenced";
inline constexpr const char16_t* SSelectorNotParsed = u"Selector \"%s\" could not be parsed";
inline constexpr const char16_t* SSelectorNotEvaluated = u"Selector \"%s\" could not be evaluated";
inline constexpr const char16_t* SSelectorNotConstant = u"Expression of selector \"%s\" is not constant";
inline constexpr const char16_t* SSelectorNoValidValue = u"Expression of selector \"%s\" does not deliver a valid value";
// SRequestedNotFound and SRequestedFoundOther open alike; the second adds a third %s for the kind
// that was found instead.
inline constexpr const char16_t* SRequestedNotFound = u"Requested was %s named \"%s\", but it could not be found";
inline constexpr const char16_t* SRequestedFoundOther = u"Requested was %s named \"%s\", but %s with this name was found";
inline constexpr const char16_t* SReadOnlyLocal = u"%s: a read-only variable cannot be assigned";
inline constexpr const char16_t* SSharedRefState = u"Unable to set a shared reference in this state";
}  // namespace Vesk::IdentReg
namespace Vesk::IdentReg {
// Each enumeration message takes two strings: the enumeration's text or element first, then the
// type's name.
inline constexpr const char16_t* SEnumNotParsed = u"Enumeration elementlist \"%s\" of type \"%s\" could not be parsed";
inline constexpr const char16_t* SEnumNotEvaluated = u"Enumeration elementlist \"%s\" of type \"%s\" could not be evaluated";
inline constexpr const char16_t* SEnumNotConstant = u"Expression of enumeration \"%s\" of type \"%s\" is not constant";
inline constexpr const char16_t* SEnumNoValidValue = u"Expression of enumeration \"%s\" of type \"%s\" does not deliver a valid value";
inline constexpr const char16_t* SEnumNotIncreasing = u"Expression of enumeration \"%s\" of type \"%s\" does not deliver an increasing value";
inline constexpr const char16_t* SEnumOverflow = u"Expression of enumeration \"%s\" of type \"%s\" delivers an overflowing value";
inline constexpr const char16_t* SNotUnique = u"\"%s\" could not be registered as %s different %1:s already exists";
inline constexpr const char16_t* SRequestedTypeOther = u"Requested type \"%s\" could not be not found, instead %s with this name was found";
inline constexpr const char16_t* SInvalidUnitDisplayString = u"Invalid unit display string: \"%s\"";
}  // namespace Vesk::IdentReg
namespace Vesk::IdentReg {
// The trailing %s takes a verb phrase. SCannotBeExecuted, SCannotProvideValue and
// SCannotConsumeValue are worded to complete it.
inline constexpr const char16_t* SProvidedWhich = u"Provided was %s named \"%s\" which %s";
inline constexpr const char16_t* SCannotBeExecuted = u"cannot be executed";
inline constexpr const char16_t* SCannotProvideValue = u"cannot provide a value";
inline constexpr const char16_t* SCannotConsumeValue = u"cannot consume a value";
// Kind phrase first, then the quoted name.
inline constexpr const char16_t* SParametersIncorrect = u"Parameters where incorrectly supplied to %s named \"%s\"";
inline constexpr const char16_t* SSettingNeedsValue = u"When setting %s named \"%s\" a value should be provided";
// A kind phrase with its article, worded to fill a kind slot such as the first %s of
// SRequestedFoundOther.
inline constexpr const char16_t* SKindType = u"a type";
}  // namespace Vesk::IdentReg
namespace Vesk::IdentReg {
inline constexpr const char16_t* SInvalidConstantExpression = u"Invalid constant expression value: %s";
}  // namespace Vesk::IdentReg
namespace Vesk::IdentReg {
inline constexpr const char16_t* SNotSupportedAs = u"Identifier \"%s\" not supported as %s";
inline constexpr const char16_t* SConflictingUnitSymbol = u"Conflicting unit symbol or prefix";
// The first %s is the quoted name and the second, set off by commas, a description of what was
// looked for.
inline constexpr const char16_t* STypeNotFound = u"The \"%s\", %s, could not be found";
inline constexpr const char16_t* SUniquenessCheckFails = u"Requested was %s with the name \"%s\", but it's uniqueness check fails";
// The interface's name comes first, then the name of the ancestor that was searched for.
inline constexpr const char16_t* SNoAncestorNamed = u"Interface \"%s\" doesn't have a ancestor named \"%s\"";
inline constexpr const char16_t* SNoParent = u"Interface \"%s\" doesn't have a parent";
}  // namespace Vesk::IdentReg
namespace Vesk::IdentReg {
// Data classes, field managements and their expression nodes.
inline constexpr const char16_t* SInvalidVirtualMethodIndex = u"Invalid virtual method index";
// This message and the virtual method messages up to SSignatureDiffer take no arguments.
inline constexpr const char16_t* SInvalidVirtualMethodClass = u"Invalid virtual method class";
inline constexpr const char16_t* SVirtualMethodNotImplemented = u"Virtual method is not implemented";
inline constexpr const char16_t* SVirtualMethodAlreadyOverriden = u"Virtual method is already overriden";
inline constexpr const char16_t* SVirtualMethodNotMarked = u"Virtual method is not marked to be overriden";
inline constexpr const char16_t* SVirtualMethodAlreadySet = u"Virtual method is already set";
inline constexpr const char16_t* SFinalizationAlreadySet = u"Finalization virtual method already set";
inline constexpr const char16_t* SSignatureAlreadySet = u"Virtual method signature was already set";
inline constexpr const char16_t* SSignatureUnknown = u"Virtual method signature is unknown";
inline constexpr const char16_t* SSignatureDiffer = u"Virtual method signature differ";
// The first %s leads the sentence; the second appears inside the parentheses.
inline constexpr const char16_t* SErrorAcquiringValue = u"%s: error acquiring value (%s)";
inline constexpr const char16_t* SClassOfOnExistingClass = u"Class of identifier cannot be supplied on an existing class";
inline constexpr const char16_t* SOnlyDataObjectClassesVirtual =
    u"Virtual method \"%s\": only DataObjectClasses support virtual methods";
// Kind phrase for virtual method identifiers, worded like SKindType so it fits the same kind
// slots.
inline constexpr const char16_t* SKindVirtualMethod = u"a virtual method identifier";
// The data size of an object is a signed 32-bit number.
inline constexpr const char16_t* SDataSizeOverflow =
    u"Field \"%s\" of data class \"%s\" does not fit: the data of an object would exceed %d bytes";
// Field name first, then class name, in the same order as SDataSizeOverflow.
inline constexpr const char16_t* SDataClassLayoutInUse =
    u"Field \"%s\" of data class \"%s\" cannot be added: the layout of the class is in use already";
// Arguments: a leading %s, the index as %u, the quoted field name, and the element count as %u.
// Both numbers are formatted as unsigned.
inline constexpr const char16_t* SFieldIndexOutOfRange = u"%s: index %u is out of range for field \"%s\" of %u elements";
}  // namespace Vesk::IdentReg
