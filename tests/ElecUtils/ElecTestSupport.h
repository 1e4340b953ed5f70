// Decimals from text and readable failure output for the E-series tests.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Platform/Core/Strings.h"
#include "Utils/uclsDecimalUtils.h"

namespace Vesk {

inline void PrintTo(const TDecimal& D, std::ostream* Os) {
  *Os << UnicodeToUTF8(DecimalToStrDefaultSeparators(D, 32, NormSigNoTrailingZero, false).view());
}

namespace ElecTest {
inline TDecimal Dec(std::u16string_view Text) {
  TDecimal D;
  EXPECT_TRUE(D.FromString(Text)) << "bad test value";
  return D;
}
}  // namespace ElecTest

}  // namespace Vesk
