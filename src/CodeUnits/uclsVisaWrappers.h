// The instruments for scripts: the system's instrument classes (TVisaResourceManager, TVisaResource,
// TVisaEvent) and the VISA COM interfaces with the class functions of their three creator classes, 102
// members in one registration order.
//
// The COM members return the method's HRESULT as an Int32 and never raise on a failing one; every output
// is written after the call whatever the HRESULT (out arguments start as zero, empty or nil). An
// argument that cannot be read ends the call with an invalid parameter and nothing called or written.
#pragma once

#include <cstdint>

#include "CodeUnits/uclsCodeUnitNames.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

namespace VisaWrappers {
inline constexpr int32_t cRegistrationCount = 102;
}

// Points Info at the 102 member names.
void InitVisaRegNames(TRegInfo& Info);
void RegisterVisaWrappers(TIdentifierRegister& IdentifierRegister, TStructuredTypeIdentifierRegistration& STR,
                          const TRegInfo& Info);

}  // namespace Vesk
