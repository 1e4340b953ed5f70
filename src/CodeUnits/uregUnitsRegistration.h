// The start-up registration of every code unit with the root identifier register, in one fixed order.
// The main form calls it once, on the main thread, right after it created the root register and bound
// the type catalogue to it; every script-visible name of the function library and of the script
// bindings is registered here.
#pragma once

#include <cstdint>

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

// A step that raises ends the sequence with ECodeUnitRegistration naming the code unit and the step
// (its inner exception is the step's own); the registrations of the earlier steps stay in place.
void RegisterAllCodeUnits(TIdentifierRegister& Register, TStructuredTypeIdentifierRegistration& STR);

// The number of steps of the sequence and how many of them register something in this build.
int32_t CodeUnitRegistrationSteps() noexcept;
int32_t BuiltCodeUnitRegistrationSteps() noexcept;

}  // namespace Vesk
