// An operating-system handle as scripts see it: for streams a file descriptor, for the handle table its
// number. One definition, shared by the streams and the system calls.
#pragma once

#include <cstdint>

namespace Vesk {

using THandle = uint64_t;
inline constexpr THandle INVALID_HANDLE_VALUE = ~THandle(0);

}  // namespace Vesk
