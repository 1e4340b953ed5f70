// The utility function library: strings, dates, paths, numbers, decimals, quantities, system, process,
// locale, timer and link functions. Registered by the start-up sequence through its name record.
#pragma once

#include "CodeUnits/uclsCodeUnitNames.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

void InitUtilFunctionRegNames(TRegInfo& RegInfo);
void RegisterUtilFunctionWrappers(TIdentifierRegister& Register, TStructuredTypeIdentifierRegistration& STR,
                                  const TRegInfo& RegInfo);

}  // namespace Vesk
