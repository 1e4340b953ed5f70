// The access modes of the instruments as script constants: "TAccessMode" with "NO_LOCK" 0,
// "EXCLUSIVE_LOCK" 1, "SHARED_LOCK" 2 and "LOAD_CONFIG" 4 (the modes OpenResource and the VISA COM Open
// take; there is no value 3, and no "Low" or "High").
#pragma once

namespace Vesk {

class TIdentifierRegister;

void RegisterVisaEnumerations(TIdentifierRegister& Register);

}  // namespace Vesk
