// The script constructors of the key-to-value mappings: each concrete mapping class gets Create and
// nothing else; scripts hand the objects to the index statements and free them themselves.
#pragma once

#include "CodeUnits/uclsCodeUnitNames.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

// Points Info at the 18 names (every one "Create").
void InitVarRecIndexesRegNames(TRegInfo& Info);
// Registers the common base type, then one constructor per mapping class.
void RegisterVarRecIndexesWrappers(TIdentifierRegister& IdentifierRegister,
                                   TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info);

}  // namespace Vesk
