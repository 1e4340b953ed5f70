// The members of the database objects for scripts: connections, their errors and properties, fields,
// recordsets, commands and parameters, records, and the creator classes CoConnection, CoRecord_,
// CoCommand, CoRecordset and CoParameter. The objects are those of Platform/Ado, also the ones the
// database module's statements hand out. A receiver or an interface argument that is not the interface
// a member wraps is refused with the receiver or argument error; nothing is called through it.
#pragma once

#include "CodeUnits/uclsCodeUnitNames.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

// Points Info at the 159 member names, in registration order.
void InitAdoRegNames(TRegInfo& Info);
void RegisterAdoWrappers(TIdentifierRegister& IdentifierRegister, TStructuredTypeIdentifierRegistration& STR,
                         const TRegInfo& Info);

}  // namespace Vesk
