// The operating-system constants that scripts pass to the system's functions and bindings, under their
// SDK names: file attributes, move options, keystroke flags, virtual keys, change filters, firewall
// values, result codes, service states and rights, process-creation flags, show commands, access rights,
// XML node types and locale values.
#pragma once

#include <cstdint>

namespace Vesk {

class TIdentifierRegister;

// Registers every constant as an Int32 (values with the top bit set are negative, as COM results compare
// against them), but for "GENERIC_READ", a UInt32.
void RegisterWinConstants(TIdentifierRegister& Register);
// The number of constants RegisterWinConstants registers.
int32_t WinConstantCount() noexcept;

}  // namespace Vesk
