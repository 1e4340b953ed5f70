// Script enumerations (result and option types of the function library, report markup, stream
// ownership, symbolic-link flags, file-stream modes, days and months), the nil constants and the
// calendar constants.
#pragma once

namespace Vesk {

class TIdentifierRegister;

void RegisterUtilEnumerations(TIdentifierRegister& Register);

}  // namespace Vesk
