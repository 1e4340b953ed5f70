// The E-series calculator for scripts: series, nodes, value sets and their manager, the component
// configurations with their searches, the four electronics functions and the calculator's enumerations.
//
// Every member is one wrapper row; the registration walks one table in a fixed order in which each
// member takes the next name of the unit's name record (44 names) and the script types are obtained
// where the table says.
#pragma once

#include <cstdint>

#include "CodeUnits/uclsCodeUnitNames.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

namespace ElectronicsUtilsWrappers {
inline constexpr int32_t cRegistrationCount = 44;
}

// Points Info at the 44 member names.
void InitElectronicsUtilsRegNames(TRegInfo& Info);
// Registers the enumerations, the members (through RegisterElectronicsUtilsMembers) and the class
// reference type "TBaseComponentConfigurationClass".
void RegisterElectronicsUtilsWrappers(TIdentifierRegister& IdentifierRegister,
                                      TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info);
void RegisterElectronicsUtilsMembers(TIdentifierRegister& IdentifierRegister,
                                     TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info);

}  // namespace Vesk
