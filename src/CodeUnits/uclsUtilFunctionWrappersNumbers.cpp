// The utility library's number parsing, integer mathematics, date decoding and random numbers.
//
// The text conversions raise the runtime's conversion errors for text that is no number of the type.
// Power10 and IntPower raise on overflow (floating point never traps here; the result is checked).
// The two decoding procedures need their by-reference variables read and written with the procedure's
// own messages, so they are classes of their own; everything else is a row.

#include <chrono>
#include <cmath>
#include <mutex>
#include <random>

#include "CodeUnits/uclsUtilFunctionWrappers.h"
#include "CodeUnits/uclsUtilFunctionWrappersRows.h"
#include "Platform/Core/FloatMath.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk::UtilFunctionWrappers {
namespace {

using TInt64Outcome = TRowResult<int64_t>;

// Opposite signs are no problem: the divisor is that of the magnitudes.
TInt64Outcome GreatestCommonDivisor(int64_t Value1, int64_t Value2) {
  // R is written by CalcGreatestCommonDivisor. Only a true answer makes R the result; a false
  // answer becomes eprOverFlow with the value 0.
  int64_t R = 0;
  if (!CalcGreatestCommonDivisor(Value1, Value2, R)) return {eprOverFlow, 0};
  return {sOk, R};
}
// The parameters keep the order K, then N. Whenever CalcCombinations answers false, the caller
// gets NoValue, not an error status.
TInt64Outcome Combinations(int64_t K, int64_t N) {
  int64_t R = 0;
  if (!CalcCombinations(K, N, R)) return TInt64Outcome::NoValue();
  return {sOk, R};
}
// These seven wrappers return plain values, with no outcome wrapper. Whatever the runtime's
// conversion raises for bad text leaves the row as an exception.
double StrToFloatF(UnicodeString S) { return StrToFloat(S.view()); }
Currency StrToCurrF(UnicodeString S) { return StrToCurr(S.view()); }
int32_t StrToIntF(UnicodeString S) { return StrToInt(S.view()); }
int64_t StrToInt64F(UnicodeString S) { return StrToInt64(S.view()); }
uint32_t StrToUIntF(UnicodeString S) { return StrToUInt(S.view()); }
uint64_t StrToUInt64F(UnicodeString S) { return StrToUInt64(S.view()); }
bool StrToBoolF(UnicodeString S) { return StrToBool(S.view()); }

// Computes Val times 10 to the power Power; for example, 2.5 with power 3 gives 2500. The product
// goes through CheckFloat along with the operand Val, as IntPower does, instead of being returned
// unchecked.
double Power10(double Val, int32_t Power) { return CheckFloat(Val * std::pow(10.0, Power), Val); }
// A zero base with a negative exponent divides by zero.
double IntPower(double Value, int32_t Exponent) {
  // Routed through FloatDiv so that a zero base with a negative exponent takes FloatDiv's
  // division-by-zero path. Calling std::pow here would instead quietly return an infinity.
  if (Value == 0 && Exponent < 0) return FloatDiv(1.0, 0.0);
  return CheckFloat(std::pow(Value, Exponent), Value);
}

// Every one of the four variables must first read as a Word. The first failure answers Invalid
// before decoding, so no variable is ever left half written.
TRowResult<bool> DecodeDateFullyF(double DateTime, TResultCache& Year, TResultCache& Month, TResultCache& Day,
                                   TResultCache& DOW) {
  uint16_t W = 0;
  for (TResultCache* C : {&Year, &Month, &Day, &DOW})
    if (!ReadWordVariable(*C, W)) return TRowResult<bool>::Invalid();
  // These are left uninitialised on purpose, because DecodeDateFully assigns all four before any
  // of them is stored.
  uint16_t Y, M, D, Dw;
  const bool Leap = DecodeDateFully(DateTime, Y, M, D, Dw);
  StoreResult<bxInt32>(Year, int32_t(Y));
  StoreResult<bxInt32>(Month, int32_t(M));
  StoreResult<bxInt32>(Day, int32_t(D));
  StoreResult<bxInt32>(DOW, int32_t(Dw));
  // The boolean that DecodeDateFully returns is the row's result. The four date parts travel back
  // only through the variables.
  return {sOk, Leap};
}

// ---- random numbers -----------------------------------------------------------------------------------

struct TRandomGenerator {
  // Serialises access to Engine, because the same generator object is shared by every caller of
  // the three random routines.
  std::mutex Lock;
  // Seeded once from std::random_device when the generator is first created. Randomize can reseed
  // it later.
  std::mt19937_64 Engine{std::random_device{}()};
};
// A function-local static: it is built on the first call, and C++ guarantees that this
// initialisation runs only once even when threads race to reach it.
TRandomGenerator& Generator() {
  static TRandomGenerator G;
  return G;
}
// Reseeds from the steady clock's tick count. Two calls within the same tick would therefore give
// the same sequence.
void Randomize() {
  auto& G = Generator();
  std::lock_guard L(G.Lock);
  G.Engine.seed(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}
// An empty or negative range has only 0.
int32_t Random(int32_t ARange) {
  // A range of 1 also answers 0, because 0 is its only value. The guard also keeps
  // uniform_int_distribution from being built with an upper bound below 0. For example, Random(6)
  // draws from 0 to 5.
  if (ARange <= 1) return 0;
  auto& G = Generator();
  std::lock_guard L(G.Lock);
  return std::uniform_int_distribution<int32_t>(0, ARange - 1)(G.Engine);
}
// Returns a double in [0, 1) built from 53 bits of the engine's output, drawn under the same lock
// as Random.
double Random01() {
  auto& G = Generator();
  std::lock_guard L(G.Lock);
  return std::generate_canonical<double, 53>(G.Engine);
}

// ---- the decoding procedures --------------------------------------------------------------------------

// DecodeDate and DecodeTime: the date-time, then Count variables that must hold Word values before
// the parts are written into them.
template <int Count, void (*Decode)(double, uint16_t (&)[4])>
class TDecodePartsProcedure final : public TProcessItemProcedure {
 public:
  using TProcessItemProcedure::TProcessItemProcedure;
  // Checks run before any work is done. Parameter 0 must read as a double, and then each
  // by-reference variable must hold a Word. Only after both checks pass are the parts decoded and
  // written back in order.
  void Execute() override {
    double V = 0;
    if (FParameters.empty() || FParameters[0]->GetValue(V) != sOk) RaiseInvalidParameterValue(0);
    uint16_t W = 0;
    for (int32_t K = 0; K < Count; ++K)
      if (!ReadWordVariable(**FByRefParameters[K], W)) RaiseInvalidOutputParameterValue(K);
    // The array is zeroed and sized for the larger case. The date decoder fills three slots and
    // the time decoder fills four, and Count decides how many are written back.
    uint16_t Parts[4] = {};
    Decode(V, Parts);
    for (int32_t K = 0; K < Count; ++K) StoreResult<bxInt32>(**FByRefParameters[K], int32_t(Parts[K]));
  }
};
// Adapts DecodeDate and DecodeTime to the single array signature that the procedure template
// expects.
void DecodeDateParts(double V, uint16_t (&P)[4]) { DecodeDate(V, P[0], P[1], P[2]); }
void DecodeTimeParts(double V, uint16_t (&P)[4]) { DecodeTime(V, P[0], P[1], P[2], P[3]); }
using TDecodeDateProcedure = TDecodePartsProcedure<3, &DecodeDateParts>;
using TDecodeTimeProcedure = TDecodePartsProcedure<4, &DecodeTimeParts>;

// ---- rows ---------------------------------------------------------------------------------------------

constexpr auto cW = u"Word"_us;
constexpr TParameterInfo cGCD[] = {In(u"Value1"_us, bxInt64, u"Int64"_us), In(u"Value2"_us, bxInt64, u"Int64"_us)};
constexpr TParameterInfo cComb[] = {In(u"K"_us, bxInt64, u"Int64"_us), In(u"N"_us, bxInt64, u"Int64"_us)};
constexpr TParameterInfo cS[] = {Str(u"S"_us)};
constexpr TParameterInfo cPower10[] = {In(u"val"_us, bxExtended, u"Extended"_us), In(u"power"_us, bxInt32, u"Integer"_us)};
constexpr TParameterInfo cIntPower[] = {In(u"Value"_us, bxExtended, u"Extended"_us),
                                              In(u"Exponent"_us, bxInt32, u"Integer"_us)};
// The variables are stored as bxInt32 but named with the Word type, and the procedure checks that
// each one holds a Word before writing to it.
constexpr TParameterInfo cDecodeDate[] = {In(u"DateTime"_us, bxExtended, u"TDateTime"_us), InOut(u"Year"_us, bxInt32, cW),
                                                InOut(u"Month"_us, bxInt32, cW), InOut(u"Day"_us, bxInt32, cW)};
constexpr TParameterInfo cDecodeDateFully[] = {In(u"DateTime"_us, bxExtended, u"TDateTime"_us),
                                                     InOut(u"Year"_us, bxInt32, cW), InOut(u"Month"_us, bxInt32, cW),
                                                     InOut(u"Day"_us, bxInt32, cW), InOut(u"DOW"_us, bxInt32, cW)};
constexpr TParameterInfo cDecodeTime[] = {In(u"DateTime"_us, bxExtended, u"TDateTime"_us), InOut(u"Hour"_us, bxInt32, cW),
                                                InOut(u"Min"_us, bxInt32, cW), InOut(u"Sec"_us, bxInt32, cW),
                                                InOut(u"MSec"_us, bxInt32, cW)};
constexpr TParameterInfo cRange[] = {In(u"ARange"_us, bxInt32, u"Integer"_us)};

constexpr uint8_t D = rfDeterministic;
constinit const auto cGCDRow = MakeWrapperRow(u"TGreatestCommonDivisorFunction"_us, cGCD, &GreatestCommonDivisor, D);
constinit const auto cCombRow = MakeWrapperRow(u"TCombinationsFunction"_us, cComb, &Combinations, D);
constinit const auto cStrToFloat = MakeWrapperRow(u"TStrToFloatFunction"_us, cS, &StrToFloatF, D);
constinit const auto cStrToCurr = MakeWrapperRow(u"TStrToCurrFunction"_us, cS, &StrToCurrF, D);
constinit const auto cStrToInt = MakeWrapperRow(u"TStrToIntFunction"_us, cS, &StrToIntF, D);
constinit const auto cStrToInt64 = MakeWrapperRow(u"TStrToInt64Function"_us, cS, &StrToInt64F, D);
constinit const auto cStrToUInt = MakeWrapperRow(u"TStrToUIntFunction"_us, cS, &StrToUIntF, D);
constinit const auto cStrToUInt64 = MakeWrapperRow(u"TStrToUInt64Function"_us, cS, &StrToUInt64F, D);
constinit const auto cStrToBool = MakeWrapperRow(u"TStrToBoolFunction"_us, cS, &StrToBoolF, D);
constinit const auto cPower10Row = MakeWrapperRow(u"TPower10Function"_us, cPower10, &Power10, D);
constinit const auto cIntPowerRow = MakeWrapperRow(u"TIntPowerFunction"_us, cIntPower, &IntPower, D);
// Built by hand rather than with MakeWrapperRow, because the procedure class handles its
// by-reference variables itself. The 4 matches cDecodeDate's four entries.
constinit const TFunctionClass cDecodeDateClass{u"TDecodeDateProcedure"_us, cDecodeDate, 4, false, bxVariant,
                                                &MakeFunction<TDecodeDateProcedure>};
constinit const auto cDecodeDateFullyRow = MakeWrapperRow(u"TDecodeDateFullyFunction"_us, cDecodeDateFully, &DecodeDateFullyF, D);
// The 5 matches the five entries of cDecodeTime: the date-time and four time parts.
constinit const TFunctionClass cDecodeTimeClass{u"TDecodeTimeProcedure"_us, cDecodeTime, 5, false, bxVariant,
                                                &MakeFunction<TDecodeTimeProcedure>};
// Unlike every other row in this file, the three random rows get no rfDeterministic flag, because
// their result differs from call to call.
constinit const auto cRandomize = MakeWrapperRow(u"TRandomizeProcedure"_us, &Randomize);
constinit const auto cRandom = MakeWrapperRow(u"TRandomFunction"_us, cRange, &Random);
constinit const auto cRandom01 = MakeWrapperRow(u"TRandomFunction01"_us, &Random01);

// Pairs numbers with classes. The two decoding procedures point straight at their own classes;
// every other entry points at the class inside a wrapper row.
constinit const TUtilRow cRows[] = {
    {183, &cGCDRow.Class},       {184, &cCombRow.Class},     {185, &cStrToFloat.Class},  {186, &cStrToCurr.Class},
    {187, &cStrToInt.Class},     {188, &cStrToInt64.Class},  {189, &cStrToUInt.Class},   {190, &cStrToUInt64.Class},
    {191, &cStrToBool.Class},    {192, &cPower10Row.Class},  {194, &cDecodeDateClass},   {195, &cDecodeDateFullyRow.Class},
    {196, &cDecodeTimeClass},    {214, &cIntPowerRow.Class}, {246, &cRandomize.Class},   {247, &cRandom.Class},
    {248, &cRandom01.Class},
};

}  // namespace

// The table is static, so the span returned here never dangles.
std::span<const TUtilRow> NumberRows() noexcept { return cRows; }

}  // namespace Vesk::UtilFunctionWrappers
