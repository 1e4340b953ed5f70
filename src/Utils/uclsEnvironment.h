// The process environment as the system's scripts see it. Scripts change it ("SetEnvironmentVariable"),
// the system's functions read it and the processes it starts inherit it. It is a table of its own, kept
// under a lock and taken from the C library's environment once: the C library's environment is never
// written while threads run, because other threads read it without a lock.
#pragma once

#include <string>
#include <vector>

#include "Platform/Core/Strings.h"

namespace Vesk {

// False when Name cannot name a variable (empty, or holding "=" or a #0 character).
bool IsValidEnvironmentName(std::u16string_view Name) noexcept;

// The value of Name; false when it is not set.
bool GetEnvironmentValue(std::u16string_view Name, UnicodeString& Value);
// Sets or replaces Name; raises EOSError (ERROR_INVALID_PARAMETER) for a name that cannot be one, or a
// value holding a #0 character.
void SetEnvironmentValue(std::u16string_view Name, std::u16string_view Value);
// Removes Name; removing a variable that is not set does nothing. Raises as SetEnvironmentValue.
void RemoveEnvironmentValue(std::u16string_view Name);
// "NAME=value" lines (UTF-8) in name order, for a process that the system starts.
std::vector<std::string> EnvironmentBlock();

}  // namespace Vesk
