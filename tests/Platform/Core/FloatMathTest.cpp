/*
 * Checks that FloatAdd, FloatSub, FloatMul and FloatDiv return plain IEEE results but raise
 * EOverflow, EZeroDivide or EInvalidOp where a finite computation overflows, divides by zero or
 * has no defined value, while underflow and already special operands pass quietly. It also checks
 * that CheckFloat raises for a special result only when the inputs listed after it are ordinary.
 * RaisedBy turns each call into one TRaised value, so whole tables of cases can be compared in one
 * loop.
 */
#include "Platform/Core/FloatMath.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

#include "FloatTestSupport.h"
#include "Platform/Core/Exceptions.h"

namespace Vesk {
namespace {

using CoreTest::Inf;
using CoreTest::NaN;

// rNone means the call returned without throwing any of the three math exceptions.
enum TRaised { rNone, rOverflow, rZeroDivide, rInvalidOp };

// Which math exception Fn raises, checking its message on the way.
TRaised RaisedBy(const std::function<void()>& fn) {
  // Any other exception is not caught here, so it escapes RaisedBy and fails the test.
  try {
    fn();
  } catch (const EOverflow& e) {
    EXPECT_EQ(ToUTF8(e.Message()), "Floating point overflow");
    return rOverflow;
  } catch (const EZeroDivide& e) {
    EXPECT_EQ(ToUTF8(e.Message()), "Floating point division by zero");
    return rZeroDivide;
  } catch (const EInvalidOp& e) {
    EXPECT_EQ(ToUTF8(e.Message()), "Invalid floating point operation");
    return rInvalidOp;
  }
  return rNone;
}

TEST(FloatMathTest, OperationsRaiseWhereTheRuntimeTraps) {
  using Op = double (*)(double, double);
  // Each row gives one operation, its two operands and the outcome RaisedBy must report.
  const struct {
    Op Fn;
    double A, B;
    TRaised Expected;
  } cases[] = {
      {FloatAdd, 1, 2, rNone},
      {FloatAdd, DBL_MAX, DBL_MAX, rOverflow},
      {FloatSub, -DBL_MAX, DBL_MAX, rOverflow},
      {FloatMul, 1e200, 1e200, rOverflow},
      {FloatMul, 1e-200, 1e-200, rNone},  // underflow stays masked
      {FloatDiv, 1e300, 1e-300, rOverflow},
      {FloatDiv, 1, 0, rZeroDivide},
      {FloatDiv, -1, -0.0, rZeroDivide},
      {FloatDiv, 0, 0, rInvalidOp},
      {FloatDiv, Inf, Inf, rInvalidOp},
      {FloatMul, 0, Inf, rInvalidOp},
      {FloatAdd, Inf, -Inf, rInvalidOp},
      {FloatSub, Inf, Inf, rInvalidOp},
      // NaN and infinite operands pass through quietly
      {FloatAdd, NaN, 1, rNone},
      {FloatAdd, Inf, 1, rNone},
      {FloatMul, Inf, 2, rNone},
      {FloatDiv, Inf, 0, rNone},
      {FloatDiv, NaN, 0, rNone},
      {FloatDiv, 1, Inf, rNone},
  };
  // Streaming the operands names the failing row, since the function pointer prints as a bare
  // address.
  for (const auto& c : cases) EXPECT_EQ(RaisedBy([&] { c.Fn(c.A, c.B); }), c.Expected) << c.A << " " << c.B;
}

TEST(FloatMathTest, ResultsAreTheIeeeValues) {
  EXPECT_EQ(FloatAdd(1, 2), 3);
  EXPECT_EQ(FloatSub(1, 3), -2);
  EXPECT_EQ(FloatMul(1.5, 4), 6);
  EXPECT_EQ(FloatDiv(1, 4), 0.25);
  // 1e-400 lies below the smallest subnormal double, about 4.9e-324, so the product rounds to zero
  // without raising.
  EXPECT_EQ(FloatMul(1e-200, 1e-200), 0);
  // An infinite dividend gives an infinite quotient, with the sign set by the operands, and no
  // division-by-zero trap.
  EXPECT_EQ(FloatDiv(Inf, 0), Inf);
  EXPECT_EQ(FloatDiv(-Inf, 0), -Inf);
  EXPECT_TRUE(IsNan(FloatAdd(NaN, 1)));
  EXPECT_TRUE(IsInfinite(FloatAdd(-Inf, 1)));
  EXPECT_TRUE(IsFinite(FloatDiv(1, 3)));
}

TEST(FloatMathTest, CheckFloatRaisesForComputedSpecials) {
  EXPECT_EQ(CheckFloat(1.5), 1.5);
  // With no inputs listed, NaN counts as an invalid operation and an infinity of either sign
  // counts as overflow.
  EXPECT_EQ(RaisedBy([] { CheckFloat(NaN); }), rInvalidOp);
  EXPECT_EQ(RaisedBy([] { CheckFloat(-Inf); }), rOverflow);
  EXPECT_EQ(RaisedBy([] { CheckFloat(std::exp(1000.0), 1000.0); }), rOverflow);
  EXPECT_EQ(RaisedBy([] { CheckFloat(std::sqrt(-1.0), -1.0); }), rInvalidOp);
  EXPECT_EQ(RaisedBy([] { CheckFloat(std::exp(Inf), Inf); }), rNone);
  EXPECT_EQ(RaisedBy([] { CheckFloat(std::pow(1e200, 2.0), 1e200, 2.0); }), rOverflow);
  EXPECT_EQ(RaisedBy([] { CheckFloat(std::pow(NaN, 2.0), NaN, 2.0); }), rNone);
  // All three are math errors, so one handler catches them.
  EXPECT_THROW(FloatDiv(1, 0), EMathError);
  EXPECT_THROW(FloatDiv(0, 0), EMathError);
  EXPECT_THROW(FloatMul(DBL_MAX, 2), EMathError);
}

}  // namespace
}  // namespace Vesk
