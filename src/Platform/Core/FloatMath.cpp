/*
 * Checked arithmetic: each operation computes its IEEE result and passes it, with its operands, to
 * CheckFloat. CheckFloat raises only when a non-finite result did not come from a NaN or infinite
 * operand. FloatDiv deals with a zero divisor itself, because a finite dividend over zero needs
 * its own exception.
 */
#include "Platform/Core/FloatMath.h"

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

namespace {

[[noreturn]] void RaiseInvalidOp() { throw EInvalidOp(SysConst::SInvalidOp); }
[[noreturn]] void RaiseOverflow() { throw EOverflow(SysConst::SOverflow); }

}  // namespace

double CheckFloat(double result) {
  if (std::isnan(result)) RaiseInvalidOp();
  if (std::isinf(result)) RaiseOverflow();
  return result;
}

double CheckFloat(double result, double operand) {
  if (std::isfinite(result)) return result;
  if (std::isnan(result)) {
    // Example: NaN + 1 gives NaN from a NaN operand and returns it unraised, while 1e308 * 10
    // turns finite operands into an infinity and raises EOverflow.
    if (!std::isnan(operand)) RaiseInvalidOp();
  } else if (std::isfinite(operand)) {
    RaiseOverflow();
  }
  return result;
}

double CheckFloat(double result, double a, double b) {
  if (std::isfinite(result)) return result;
  if (std::isnan(result)) {
    if (!std::isnan(a) && !std::isnan(b)) RaiseInvalidOp();
  } else if (std::isfinite(a) && std::isfinite(b)) {
    RaiseOverflow();
  }
  return result;
}

double FloatAdd(double a, double b) { return CheckFloat(a + b, a, b); }
double FloatSub(double a, double b) { return CheckFloat(a - b, a, b); }
double FloatMul(double a, double b) { return CheckFloat(a * b, a, b); }

double FloatDiv(double a, double b) {
  // A NaN dividend skips this branch and passes through CheckFloat unraised; 5/0 raises
  // EZeroDivide, 0/0 EInvalidOp, and inf/0 returns the infinity.
  if (b == 0 && !std::isnan(a)) {
    if (a == 0) RaiseInvalidOp();                       // 0/0
    if (std::isfinite(a)) throw EZeroDivide(SysConst::SZeroDivide);
    return a / b;                                       // inf/0 is an exact infinity
  }
  return CheckFloat(a / b, a, b);
}

}  // namespace Vesk
