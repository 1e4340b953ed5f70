// The eighteen properties of a firewall rule (INetFwRule) for scripts, each readable and writable.
// A rule comes from the firewall module's statements; a receiver that is not a rule is refused with
// the receiver error.
#pragma once

#include "CodeUnits/uclsCodeUnitNames.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

// Points Info at the eighteen property names, in registration order.
void InitFireWallRegNames(TRegInfo& Info);
void RegisterFireWallWrappers(TIdentifierRegister& IdentifierRegister,
                              TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info);

}  // namespace Vesk
