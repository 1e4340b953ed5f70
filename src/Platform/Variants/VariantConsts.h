// Message texts of the Variant and SAFEARRAY layer.
#pragma once

namespace Vesk {

// RaiseCast fills the two %s with the VarTypeAsText names of the source type and the target type,
// for example "OleStr" and "Integer".
inline constexpr const char16_t* SVarTypeCastError = u"Could not convert variant of type (%s) into type (%s)";
inline constexpr const char16_t* SVarInvalidOp = u"Invalid variant operation";
inline constexpr const char16_t* SVarOverflow = u"Variant overflow";
inline constexpr const char16_t* SVarInvalidArg = u"Invalid argument";
inline constexpr const char16_t* SVarBadType = u"Invalid variant type";
// Also raised when the number of indices differs from the array's dimension count, not only when
// an index falls outside its bounds.
inline constexpr const char16_t* SVarArrayBounds = u"Variant or safe array index out of bounds";
inline constexpr const char16_t* SVarArrayLocked = u"Variant or safe array is locked";
inline constexpr const char16_t* SVarNotArray = u"Variant is not an array";
// Raised for a bound pair that gives a negative count and when SafeArrayCreate returns null.
inline constexpr const char16_t* SVarArrayCreate = u"Error creating variant or safe array";
inline constexpr const char16_t* SVarOutOfMemory = u"Variant operation ran out memory";
inline constexpr const char16_t* SVarUnexpected = u"Unexpected variant error";

}  // namespace Vesk
