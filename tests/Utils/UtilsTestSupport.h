// Small helpers shared by the utility tests.
#pragma once

#include <string>

#include "Platform/Core/Exceptions.h"

namespace Vesk::UtilsTest {

inline std::string Msg(const Exception& E) { return ToUTF8(E.Message()); }

}  // namespace Vesk::UtilsTest
