// The 8-bit text functions that compare, convert, search and replace by the locale: the text is read in
// code page 1252 and compared or case-mapped by Unicode simple case mapping, as everywhere in the system.
#pragma once

#include "CodeUnits/uclsCodeUnitNames.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

void InitUtilFunctionAnsiRegNames(TRegInfo& RegInfo);
void RegisterUtilFunctionAnsiWrappers(TIdentifierRegister& Register,
                                      TStructuredTypeIdentifierRegistration& STR, const TRegInfo& RegInfo);

}  // namespace Vesk
