// The constants of the database object model's enumerations, under ADO's names ("adCmdText",
// "adLockOptimistic", ...), for scripts that pass them to the database statements and bindings.
#pragma once

#include <cstdint>

namespace Vesk {

class TIdentifierRegister;

// Registers each constant as a global Int32 with ADO's value, in the order of ADO's enumerations; a
// constant whose value is negative in ADO is a UInt32 holding its 32-bit pattern (adCmdUnspecified is
// 4294967295), so that no constant is negative.
void RegisterAdoConstants(TIdentifierRegister& Register);
// The number of constants RegisterAdoConstants registers.
int32_t AdoConstantCount() noexcept;

}  // namespace Vesk
