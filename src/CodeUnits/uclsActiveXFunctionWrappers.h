// The SafeArray functions: the OLE Automation array calls one to one as global script functions, plus
// "CreateSafeArrayFromStream", which copies a whole stream into a new byte array.
//
// A SafeArray reference is a typed pointer whose target type is tagSAFEARRAY; a bounds argument one
// whose target is tagSAFEARRAYBOUND. Anything else is refused before the array layer is called, and
// that layer itself refuses a pointer that is not a live array, so a script cannot reach other memory
// through these functions. API results are HRESULTs delivered as Int32 values.
#pragma once

#include <array>

#include "Platform/Core/Strings.h"
#include "Platform/Core/TypInfo.h"
#include "Platform/Variants/SafeArrays.h"
#include "CodeUnits/uclsCodeUnitNames.h"

VESK_DECLARE_TYPEINFO(Vesk::tagSAFEARRAY)
VESK_DECLARE_TYPEINFO(Vesk::tagSAFEARRAYBOUND)
VESK_DECLARE_TYPEINFO(Vesk::PSafeArray)

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;
class TStream;

namespace ActiveXFunctionWrappers {
inline constexpr int32_t cRegistrationCount = 21;
}  // namespace ActiveXFunctionWrappers

void InitActiveXFunctionRegNames(TRegInfo& Info);
void RegisterActiveXFunctionWrappers(TIdentifierRegister& IdentifierRegister, TStructuredTypeIdentifierRegistration& STR,
                                     const TRegInfo& Info);

// A new one-dimensional byte array (lower bound 0) holding the whole of Stream, read from its start.
// Raises when the stream delivers less than its size, and leaves no array behind when it raises.
PSafeArray CreateSafeArrayFromStream(TStream* Stream);

}  // namespace Vesk
