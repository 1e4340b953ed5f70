// The text-file slicer for scripts: a script opens a source file with named regions, reads and replaces
// the regions' text and writes the file back; TEncapsulationType names the marker style.
#pragma once

#include "CodeUnits/uclsCodeUnitNames.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

// Points Info at the 7 member names of the fragment and the slicer.
void InitCodeGenerationRegNames(TRegInfo& Info);
// The members, then the constants of TEncapsulationType with their Low and High aliases.
void RegisterCodeGenerationWrappers(TIdentifierRegister& IdentifierRegister,
                                    TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info);
void RegisterCodeGenerationClasses(TIdentifierRegister& IdentifierRegister,
                                   TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info);

}  // namespace Vesk
