// The tables of the arithmetic and bitwise operators, and the scaled-integer helpers of their
// Currency products and quotients.
#pragma once

#include "CodeEval/uclsOperatorFunctions.h"

namespace Vesk {

// A * B / C rounded to the nearest integer, ties to even, from the exact 128-bit product. C = 0 raises
// EDivByZero, a quotient beyond the Int64 range EIntOverflow.
int64_t MulDivRounded(int64_t A, int64_t B, int64_t C);
// The double nearest to A / B (ties to even). B = 0 raises EZeroDivide, also for A = 0.
double Int64Ratio(int64_t A, int64_t B);

const TBinaryOperatorTables& GetAddOperatorTables() noexcept;
const TBinaryOperatorTables& GetSubtractOperatorTables() noexcept;
const TBinaryOperatorTables& GetMultiplyOperatorTables() noexcept;
const TBinaryOperatorTables& GetFloatDivideOperatorTables() noexcept;
const TBinaryOperatorTables& GetDivOperatorTables() noexcept;
const TBinaryOperatorTables& GetModOperatorTables() noexcept;
const TBinaryOperatorTables& GetAndOperatorTables() noexcept;
const TBinaryOperatorTables& GetOrOperatorTables() noexcept;
const TBinaryOperatorTables& GetXorOperatorTables() noexcept;
const TBinaryOperatorTables& GetShlOperatorTables() noexcept;
const TBinaryOperatorTables& GetShrOperatorTables() noexcept;

}  // namespace Vesk
