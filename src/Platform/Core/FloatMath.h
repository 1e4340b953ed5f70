// Checked floating-point operations.
//
// The processor never traps: each operation computes its IEEE result and then checks it, raising
// where the runtime would have trapped: EOverflow "Floating point overflow" when finite operands give
// an infinity, EZeroDivide "Floating point division by zero" for a finite non-zero number divided by
// zero, EInvalidOp "Invalid floating point operation" when non-NaN operands give a NaN (0/0, inf-inf,
// 0*inf). Quiet NaN and infinite operands pass through without raising, as they do in the runtime.
// Underflow stays masked: a result too small for a double is zero or subnormal.
#pragma once

#include <cmath>

namespace Vesk {

inline bool IsNan(double v) noexcept { return std::isnan(v); }
inline bool IsInfinite(double v) noexcept { return std::isinf(v); }
inline bool IsFinite(double v) noexcept { return std::isfinite(v); }

double FloatAdd(double a, double b);
double FloatSub(double a, double b);
double FloatMul(double a, double b);
double FloatDiv(double a, double b);

// Checks the result of a computation whose operands were finite (a library function, a conversion):
// a NaN raises EInvalidOp, an infinity EOverflow; otherwise the value is returned.
double CheckFloat(double result);
// The same for a result computed from one or two operands: raises only when the operands were not
// already NaN or infinite themselves.
double CheckFloat(double result, double operand);
double CheckFloat(double result, double a, double b);

}  // namespace Vesk
