// The mathematics functions: three wrapper classes whose body is a routine of one or two doubles that the
// registration hands over as its data. The routines check their results as the runtime's would trap:
// an invalid operation, a division by zero or an overflow leaves the expression as an exception
// ("CatchFloatE" turns it into a status).
#include <cmath>
#include <numbers>

#include "CodeEval/uclsExpressionObjects.h"
#include "CodeUnits/uclsSystemFunctionWrappers.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "Platform/Core/FloatMath.h"

namespace Vesk {

namespace {

using TNoParameterRoutine = double (*)();
using TOneParameterRoutine = double (*)(double);
using TTwoParameterRoutine = double (*)(double, double);

// Keeps the routine that the registration's data holds; deterministic, so constant calls fold.
template <class TRoutine>
class TEventExtendedFunction : public TExtendedFunctionValueProvider {
 public:
  using TExtendedFunctionValueProvider::GetValue;
  // Args.Data is cast back to the routine type, so each class must be registered only with a
  // routine of its own signature, as RegisterMathFunctions does by pairing cOneParameterClass with
  // cOneRows and cTwoParameterClass with cTwoRows.
  TEventExtendedFunction(const TFunctionClass& Cls, const TFunctionCreateArgs& Args)
      : TExtendedFunctionValueProvider(Cls, Args), FRoutine(reinterpret_cast<TRoutine>(Args.Data)) {}

 protected:
  TRoutine FRoutine;
};

class TNoParameterEventExtendedFunction : public TEventExtendedFunction<TNoParameterRoutine> {
  VESK_CLASS(TNoParameterEventExtendedFunction, TExtendedFunctionValueProvider)
  using TEventExtendedFunction::GetValue;
  using TEventExtendedFunction::TEventExtendedFunction;
  TProviderResult GetValue(double& Value) override {
    Value = FRoutine();
    return sOk;
  }
};

class TOneParameterEventExtendedFunction : public TEventExtendedFunction<TOneParameterRoutine> {
  VESK_CLASS(TOneParameterEventExtendedFunction, TExtendedFunctionValueProvider)
  using TEventExtendedFunction::GetValue;
  using TEventExtendedFunction::TEventExtendedFunction;
  // A failed read gives eInvalidParameter; exceptions raised by the routine, such as EZeroDivide
  // from Ln(0), pass on to the caller.
  TProviderResult GetValue(double& Value) override {
    double X;
    if (FParameters[0]->GetValue(X) != sOk) return eInvalidParameter;
    Value = FRoutine(X);
    return sOk;
  }
};

class TTwoParameterEventExtendedFunction : public TEventExtendedFunction<TTwoParameterRoutine> {
  VESK_CLASS(TTwoParameterEventExtendedFunction, TExtendedFunctionValueProvider)
  using TEventExtendedFunction::GetValue;
  using TEventExtendedFunction::TEventExtendedFunction;
  // X is read before Y; if either read fails, the call returns eInvalidParameter.
  TProviderResult GetValue(double& Value) override {
    double X, Y;
    if (FParameters[0]->GetValue(X) != sOk || FParameters[1]->GetValue(Y) != sOk) return eInvalidParameter;
    Value = FRoutine(X, Y);
    return sOk;
  }
};

constinit const TParameterInfo cOneParam[] = {{u"Param1"_us, bxExtended, u"Extended"_us, pikInput}};
constinit const TParameterInfo cTwoParams[] = {
    {u"Param1"_us, bxExtended, u"Extended"_us, pikInput},
    {u"Param2"_us, bxExtended, u"Extended"_us, pikInput},
};
// The parameter counts 0, 1 and 2 match the tables given with them.
constinit const TFunctionClass cNoParameterClass{
    u"TNoParameterEventExtendedFunction"_us,         nullptr, 0, true, bxExtended,
    &MakeFunction<TNoParameterEventExtendedFunction>};
constinit const TFunctionClass cOneParameterClass{
    u"TOneParameterEventExtendedFunction"_us,         cOneParam, 1, true, bxExtended,
    &MakeFunction<TOneParameterEventExtendedFunction>};
constinit const TFunctionClass cTwoParameterClass{
    u"TTwoParameterEventExtendedFunction"_us,         cTwoParams, 2, true, bxExtended,
    &MakeFunction<TTwoParameterEventExtendedFunction>};

constexpr double cPi = 3.141592653589793;

// A value outside the 64-bit range has no truncation (the conversion's invalid operation).
int64_t TruncInt64(double X) {
  // The negated test also catches NaN; 2.9 gives 2, -2.9 gives -2, and 1e19 raises EInvalidOp.
  if (!(X > -9223372036854775808.0 && X < 9223372036854775808.0)) throw EInvalidOp(SysConst::SInvalidOp);
  return static_cast<int64_t>(X);
}

// Both hand the result together with its inputs to CheckFloat and return what it returns.
double Checked1(double R, double X) { return CheckFloat(R, X); }
double Checked2(double R, double X, double Y) { return CheckFloat(R, X, Y); }
// Goes through FloatDiv, so a reciprocal of zero takes the checked division path.
double Reciprocal(double D) { return FloatDiv(1.0, D); }

double Abs(double X) { return std::fabs(X); }
double Pi() { return cPi; }
// Goes through TruncInt64, so values beyond the 64-bit range raise: Int(-2.7) gives -2.
double Int(double X) { return static_cast<double>(TruncInt64(X)); }
// The true ceiling of every value: no detour through a 32-bit integer, which wrapped beyond 2^31.
double Ceil(double X) { return Checked1(std::ceil(X), X); }
// Keeps the sign: Frac(-2.7) gives -0.7. std::trunc has no range limit, so no check is made.
double Frac(double X) { return X - std::trunc(X); }
double Exp(double X) { return Checked1(std::exp(X), X); }
double Cos(double X) { return Checked1(std::cos(X), X); }
double Sin(double X) { return Checked1(std::sin(X), X); }
// The logarithm of zero is a pole: the runtime divides by zero there.
double Ln(double X) {
  // Zero raises before log is called; a negative X goes to log and then to CheckFloat.
  if (X == 0.0) throw EZeroDivide(SysConst::SZeroDivide);
  return Checked1(std::log(X), X);
}
double ArcTan(double X) { return std::atan(X); }
double Sqrt(double X) { return Checked1(std::sqrt(X), X); }
// FloatMul rather than X * X, so the product goes through the checked multiplication.
double Sqr(double X) { return FloatMul(X, X); }
double Tan(double X) { return Checked1(std::tan(X), X); }
double ArcCos(double X) { return Checked1(std::acos(X), X); }
double ArcSin(double X) { return Checked1(std::asin(X), X); }
// Tan(0) is 0, so Cotan(0) reaches the checked division by zero in Reciprocal.
double Cotan(double X) { return Reciprocal(Tan(X)); }
double Secant(double X) { return Reciprocal(Cos(X)); }
double Cosecant(double X) { return Reciprocal(Sin(X)); }
double RadToDeg(double X) { return Checked1(X * (180.0 / cPi), X); }
double RadToGrad(double X) { return Checked1(X * (200.0 / cPi), X); }
// The conversions left unchecked scale by a factor below 1, so they cannot overflow; those passed
// through Checked1 scale by a factor above 1.
double RadToCycle(double X) { return X / (2.0 * cPi); }
double DegToRad(double X) { return X * (cPi / 180.0); }
double DegToGrad(double X) { return Checked1(X * (400.0 / 360.0), X); }
double DegToCycle(double X) { return X / 360.0; }
double GradToRad(double X) { return X * (cPi / 200.0); }
double GradToDeg(double X) { return X * (360.0 / 400.0); }
double GradToCycle(double X) { return X / 400.0; }
double CycleToRad(double X) { return Checked1(X * (2.0 * cPi), X); }
double CycleToDeg(double X) { return Checked1(X * 360.0, X); }
double CycleToGrad(double X) { return Checked1(X * 400.0, X); }
double Cosh(double X) { return Checked1(std::cosh(X), X); }
double Sinh(double X) { return Checked1(std::sinh(X), X); }
// Tanh, ArcTan and ArcSinh are defined for every finite input and stay in range, so they are not
// checked.
double Tanh(double X) { return std::tanh(X); }
double CotH(double X) { return Reciprocal(Tanh(X)); }
double SecH(double X) { return Reciprocal(Cosh(X)); }
double CscH(double X) { return Reciprocal(Sinh(X)); }
// Zero gives π/2 directly instead of dividing by it; a negative X gives a negative angle, as
// ArcCot(-1) gives -π/4.
double ArcCot(double X) { return X == 0.0 ? cPi / 2.0 : std::atan(1.0 / X); }
// ArcSec(0.5) takes acos(2), whose result CheckFloat receives.
double ArcSec(double X) { return ArcCos(Reciprocal(X)); }
double ArcCsc(double X) { return ArcSin(Reciprocal(X)); }
double ArcCosh(double X) { return Checked1(std::acosh(X), X); }
double ArcSinh(double X) { return std::asinh(X); }
double ArcTanh(double X) { return Checked1(std::atanh(X), X); }
double ArcCotH(double X) { return ArcTanh(Reciprocal(X)); }
double ArcSecH(double X) { return ArcCosh(Reciprocal(X)); }
double ArcCscH(double X) { return ArcSinh(Reciprocal(X)); }
double LnXP1(double X) { return Checked1(std::log1p(X), X); }
// Goes through Ln, so Log10(0) raises EZeroDivide; Log10(1000) is 3 up to rounding.
double Log10(double X) { return Ln(X) / std::numbers::ln10; }
double Log2(double X) { return Ln(X) / std::numbers::ln2; }
// Registered with two parameters as well; the second one is read and ignored.
double RadToDeg2(double X, double) { return RadToDeg(X); }
// 0 to a negative power raises EZeroDivide before pow is called; 0 to the power 0 gives pow's 1.
double Power(double X, double Y) {
  if (X == 0.0 && Y < 0.0) throw EZeroDivide(SysConst::SZeroDivide);
  return Checked2(std::pow(X, Y), X, Y);
}
// X is passed as atan2's first argument, so ArcTan2(1, 0) gives π/2.
double ArcTan2(double X, double Y) { return std::atan2(X, Y); }
double Hypot(double X, double Y) { return Checked2(std::hypot(X, Y), X, Y); }
// X is the base and Y the argument: LogN(2, 8) gives 3. A base of 1 makes Ln(X) zero, and the
// division goes through FloatDiv.
double LogN(double X, double Y) { return FloatDiv(Ln(Y), Ln(X)); }
// The larger value over the smaller, minus 1: RelativeD(3, 2) and RelativeD(2, 3) both give 0.5,
// and equal values give 0.
double RelativeD(double X, double Y) {
  return X > Y ? FloatSub(FloatDiv(X, Y), 1.0) : FloatSub(FloatDiv(Y, X), 1.0);
}

// One name and its routine; "Cot", "Sec" and "Csc" reuse the routines of "Cotan", "Secant" and
// "Cosecant".
struct TOneRow {
  UnicodeString Name;
  TOneParameterRoutine Routine;
};
// In registration order; "Pi" stands second, between "Abs" and "Int".
constinit const TOneRow cOneRows[] = {
    {u"Abs"_us, &Abs},
    {u"Int"_us, &Int},
    {u"Ceil"_us, &Ceil},
    {u"Frac"_us, &Frac},
    {u"Exp"_us, &Exp},
    {u"Cos"_us, &Cos},
    {u"Sin"_us, &Sin},
    {u"Ln"_us, &Ln},
    {u"ArcTan"_us, &ArcTan},
    {u"Sqrt"_us, &Sqrt},
    {u"Sqr"_us, &Sqr},
    {u"Tan"_us, &Tan},
    {u"ArcCos"_us, &ArcCos},
    {u"ArcSin"_us, &ArcSin},
    {u"Cotan"_us, &Cotan},
    {u"Secant"_us, &Secant},
    {u"Cosecant"_us, &Cosecant},
    {u"RadToDeg"_us, &RadToDeg},
    {u"RadToGrad"_us, &RadToGrad},
    {u"RadToCycle"_us, &RadToCycle},
    {u"DegToRad"_us, &DegToRad},
    {u"DegToGrad"_us, &DegToGrad},
    {u"DegToCycle"_us, &DegToCycle},
    {u"GradToRad"_us, &GradToRad},
    {u"GradToDeg"_us, &GradToDeg},
    {u"GradToCycle"_us, &GradToCycle},
    {u"CycleToRad"_us, &CycleToRad},
    {u"CycleToDeg"_us, &CycleToDeg},
    {u"CycleToGrad"_us, &CycleToGrad},
    {u"Cot"_us, &Cotan},
    {u"Sec"_us, &Secant},
    {u"Csc"_us, &Cosecant},
    {u"Cosh"_us, &Cosh},
    {u"Sinh"_us, &Sinh},
    {u"Tanh"_us, &Tanh},
    {u"CotH"_us, &CotH},
    {u"SecH"_us, &SecH},
    {u"CscH"_us, &CscH},
    {u"ArcCot"_us, &ArcCot},
    {u"ArcSec"_us, &ArcSec},
    {u"ArcCsc"_us, &ArcCsc},
    {u"ArcCosh"_us, &ArcCosh},
    {u"ArcSinh"_us, &ArcSinh},
    {u"ArcTanh"_us, &ArcTanh},
    {u"ArcCotH"_us, &ArcCotH},
    {u"ArcSecH"_us, &ArcSecH},
    {u"ArcCscH"_us, &ArcCscH},
    {u"LnXP1"_us, &LnXP1},
    {u"Log10"_us, &Log10},
    {u"Log2"_us, &Log2},
};
struct TTwoRow {
  UnicodeString Name;
  TTwoParameterRoutine Routine;
};
// "RadToDeg" appears here as well, so the name is registered in both a one- and a two-parameter
// form.
constinit const TTwoRow cTwoRows[] = {
    {u"RadToDeg"_us, &RadToDeg2}, {u"Power"_us, &Power}, {u"ArcTan2"_us, &ArcTan2},
    {u"Hypot"_us, &Hypot},        {u"LogN"_us, &LogN},   {u"RelativeD"_us, &RelativeD},
};

// The reverse of the cast in TEventExtendedFunction's constructor.
template <class TRoutine>
void* AsData(TRoutine Routine) noexcept {
  return reinterpret_cast<void*>(Routine);
}

}  // namespace

// PiDone puts "Pi" right after the first row, giving the order Abs, Pi, Int, Ceil and so on.
void RegisterMathFunctions(TIdentifierRegister& Register, TStructuredTypeIdentifierRegistration&) {
  bool PiDone = false;
  for (const TOneRow& Row : cOneRows) {
    Register.AddFunction(Row.Name, cOneParameterClass, nullptr, AsData(Row.Routine));
    if (!PiDone) {
      Register.AddFunction(u"Pi"_us, cNoParameterClass, nullptr, AsData(&Pi));
      PiDone = true;
    }
  }
  // All two-parameter names come after the one-parameter ones.
  for (const TTwoRow& Row : cTwoRows)
    Register.AddFunction(Row.Name, cTwoParameterClass, nullptr, AsData(Row.Routine));
}

}  // namespace Vesk
