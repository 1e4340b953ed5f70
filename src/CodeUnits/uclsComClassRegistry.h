// The system's own COM-like classes, found by class id or programmatic id. There is no COM here: a
// script creates only classes that the system registered, in-process; remote activation does not exist.
#pragma once

#include <string_view>

#include "Platform/Core/Interfaces.h"
#include "Platform/Core/Strings.h"

namespace Vesk {

using TComClassFactory = TComPtr<IInterface> (*)();

// Registers (or replaces) the class ClassID under ProgID (may be empty). Safe from any thread.
void RegisterComClass(const TGUID& ClassID, const UnicodeString& ProgID, TComClassFactory Factory);
void UnregisterComClass(const TGUID& ClassID) noexcept;
// A GUID in braces, or the programmatic id of a registered class (case-insensitive): S_OK and its id;
// CO_E_CLASSSTRING for any other text.
HRESULT CLSIDFromString(std::u16string_view Text, TGUID& ClassID) noexcept;
// A new instance of a registered class; raises EOleSysError REGDB_E_CLASSNOTREG for an unknown id.
TComPtr<IInterface> CreateComObject(const TGUID& ClassID);

}  // namespace Vesk
