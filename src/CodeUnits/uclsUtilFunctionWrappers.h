// The utility function library: 262 global functions and procedures of text, dates, paths, numbers,
// decimals and quantities, and the operating system, registered at start-up in one fixed order.
//
// Every script function is one wrapper row (CodeEval/uclsWrapperRows.h) in one of the unit's files
// (Strings, Dates, Paths, Numbers, Decimals, System); each row carries its position in the registration
// order, and RegisterUtilFunctionWrappers registers position 1 to 262 with the name the record holds at
// that position. Positions 1 to 221 are deterministic (but the two decoding procedures), the rest read
// the machine and are never folded.
#pragma once

#include <array>
#include <cstdint>

#include "Platform/Core/Strings.h"
#include "Platform/Core/DateTime.h"
#include "CodeUnits/uclsCodeUnitNames.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

namespace UtilFunctionWrappers {
// The number of registrations, and of names in the unit's name record.
inline constexpr int32_t cRegistrationCount = 262;
}  // namespace UtilFunctionWrappers

// Points Info at the 262 script names.
void InitUtilFunctionRegNames(TRegInfo& Info);
// Registers the 262 functions and procedures with their names from Info.
void RegisterUtilFunctionWrappers(TIdentifierRegister& IdentifierRegister, TStructuredTypeIdentifierRegistration& STR,
                                  const TRegInfo& Info);

// ---- the unit's own routines -----------------------------------------------------------------------

// Greatest common divisor of the absolute values (0 for 0 and 0). The magnitude of the smallest Int64
// has no Int64 form: gcd(MinInt64, 0) and gcd(MinInt64, MinInt64) answer False.
bool CalcGreatestCommonDivisor(int64_t A, int64_t B, int64_t& Value) noexcept;
// N over K as a reduced running fraction; False when K > N or when the count does not fit an Int64.
bool CalcCombinations(int64_t K, int64_t N, int64_t& Value) noexcept;

// The machine's host name (at most 15 characters, as a NetBIOS name is); False when it cannot be read.
bool GetComputerNameString(UnicodeString& Name);
// A UTC file time (100 ns since 1601) as a local date-time; raises EOSError when it cannot be converted.
TDateTime FileTimeToLocalDateTime(uint64_t FileTime);
// The first character of a locale item, or Default when the item is empty or longer than one character.
char16_t GetLocaleCharOrDefault(uint32_t Locale, uint32_t LocaleType, char16_t Default);

}  // namespace Vesk
