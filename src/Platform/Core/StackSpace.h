// How much of its native stack the calling thread has left, so that a script that recurses too deep
// ends in the system's EStackOverflow, which a script can catch, instead of a crash.
//
// The bounds of a thread's stack are read once per thread (pthread_getattr_np), so a check is a
// thread-local load and a compare. A check refuses when less than a reserve is left: the reserve is
// what one level of work between two checks may need at most (an expression evaluated, a statement
// run, the exception unwound and handled), an eighth of the stack but at least cMinStackReserve; on a
// large stack it also refuses past a fixed depth, so that a recursion without end fails quickly.
// The address of the current frame is the real stack pointer also under AddressSanitizer, whose
// larger frames come out of the same stack.
#pragma once

#include <cstddef>

#include "Platform/Core/Exceptions.h"

namespace Vesk {

// The runtime's exception of a stack that ran out, and its message.
VESK_EXCEPTION(EStackOverflow, EExternal)
inline constexpr const char16_t* SStackOverflow = u"Stack overflow";

inline constexpr std::size_t cMinStackReserve = std::size_t(1) << 20;

// True while more than the reserve is left to the calling thread (also where its bounds are unknown).
bool StackSpaceLeft() noexcept;
// Raises EStackOverflow ("Stack overflow") when StackSpaceLeft is false.
void CheckStackSpace();

}  // namespace Vesk
