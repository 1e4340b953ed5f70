// Message texts of the XML reading layer.
#pragma once

namespace Vesk {
// The %s and %d markers in these texts are filled in the order they appear.
inline constexpr const char16_t* SXmlInvalidOperation = u"Invalid operation";
inline constexpr const char16_t* SXmlInvalidPrefix = u"Invalid prefix";
inline constexpr const char16_t* SXmlAlreadyInitialized = u"%s is already initialized";
inline constexpr const char16_t* SXmlNotInitialized = u"%s is not initialized";
inline constexpr const char16_t* SXmlUnexpectedStartElement = u"Unexpected start of element %s";
inline constexpr const char16_t* SXmlUnexpectedEndElement = u"Unexpected end of element %s";
// Joins two texts with nothing between them. A tail such as SXmlLocation or SXmlLocationInFile
// begins with its own space, so it reads on directly from the first text.
inline constexpr const char16_t* SXmlFatalError = u"%s%s";
inline constexpr const char16_t* SXmlLocation = u" on line %d and column %d";
// The location during a parse of a named file.
inline constexpr const char16_t* SXmlLocationInFile = u" in file \"%s\" on line %d and column %d";
// A quoted name, or a name with its namespace, for example "item" of namespace "urn:x", has the
// form of the element %s of the texts below.
inline constexpr const char16_t* SXmlDescription = u"\"%s\"";
inline constexpr const char16_t* SXmlDescriptionNamespace = u"\"%s\" of namespace \"%s\"";
// The last %s takes one of the three texts that follow, giving for example: Attribuut id on
// element "item" could not be found.
inline constexpr const char16_t* SXmlAttributeError = u"Attribuut %s on element %s %s";
inline constexpr const char16_t* SXmlAttributeNotFound = u"could not be found";
inline constexpr const char16_t* SXmlAttributeNotConverted = u"could not be converted";
inline constexpr const char16_t* SXmlAttributeNotExpected = u"was not expected";
inline constexpr const char16_t* SXmlElementStackError = u"Element stack error";
// The first %d is the element's count, the second the limit.
inline constexpr const char16_t* SXmlTooManyAttributes =
    u"The element has %d attributes; at most %d are accepted";
// The two %s sit together with no space between, the place of a name followed by a tail such as
// SXmlLocation. The endDocument text keeps only the tail.
inline constexpr const char16_t* SXmlErrorStartElement = u"Error handling start of %s%s";
inline constexpr const char16_t* SXmlErrorEndElement = u"Error handling end of %s%s";
inline constexpr const char16_t* SXmlErrorCharacters = u"Error handling characters of %s%s";
inline constexpr const char16_t* SXmlErrorEndDocument = u"Error handling endDocument%s";
inline constexpr const char16_t* SXmlElementMapper = u"Error TElementMapper";
inline constexpr const char16_t* SEnumerationTypeExpected = u"Enumeration type expected";
inline constexpr const char16_t* SAddToSetNotImplemented = u"Add to set not implemented";
inline constexpr const char16_t* SCopyToEnumNotImplemented = u"Copy to enum not implemented";
// The reader's own texts (libxml2 gives none for these).
inline constexpr const char16_t* SXmlReadFailed = u"The stream could not be read";
inline constexpr const char16_t* SXmlNoStream = u"No stream to parse";
inline constexpr const char16_t* SXmlUnknownException = u"Unknown exception";
// The %d is the nesting limit.
inline constexpr const char16_t* SXmlTooDeep = u"Elements are nested deeper than %d levels";
}  // namespace Vesk
