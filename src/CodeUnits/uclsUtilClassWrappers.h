// The script class library of the runtime classes: the members of objects, exceptions, COM persistence
// interfaces, streams, encodings and stream adapters that scripts call, and the typed binary read and
// write functions of every stream.
//
// Every member is one wrapper row (CodeEval/uclsWrapperRows.h). The registration walks one table of
// owner types in a fixed order; each owner holds a run of positions of the unit's name record, and the
// k-th name feeds the k-th registration. Owner types whose members are not bound yet keep their
// positions (with empty names), so that binding them later changes no other position.
#pragma once

#include <cstdint>

#include "CodeUnits/uclsCodeUnitNames.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

namespace UtilClassWrappers {
// The positions of the class library's name record, and the names of the stream extension.
inline constexpr int32_t cRegistrationCount = 437;
inline constexpr int32_t cStreamExtCount = 28;
// The positions that register a member today (the others wait for their owner types' bindings).
int32_t FilledPositionCount() noexcept;
// The 80-bit x87 image of a double (8 bytes of significand with its explicit leading bit, then the
// exponent biased by 16383 with the sign in the top bit); every NaN becomes the negative quiet NaN.
void DoubleToExtended80(double Value, uint8_t (&Bytes)[10]) noexcept;
}  // namespace UtilClassWrappers

// Points Info at the 437 member names (empty where an owner type is not bound yet).
void InitUtilClassRegNames(TRegInfo& Info);
// Registers the members of the class library with their names from Info.
void RegisterUtilClassWrappers(TIdentifierRegister& IdentifierRegister,
                               TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info);
// Points Info at the 28 names of the typed stream functions.
void InitStreamExtRegNames(TRegInfo& Info);
// Registers the 28 typed read and write functions on TStream.
void RegisterStreamExtWrappers(TIdentifierRegister& IdentifierRegister,
                               TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info);

}  // namespace Vesk
