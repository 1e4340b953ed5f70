// The special doubles that the floating-point and conversion tests feed in.
#pragma once

#include <limits>

namespace Vesk::CoreTest {

inline constexpr double Inf = std::numeric_limits<double>::infinity();
inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace Vesk::CoreTest
